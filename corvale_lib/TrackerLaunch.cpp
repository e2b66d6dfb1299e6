/*
 * Hands an address to the user's mail program and a URL to the web browser, launching the program
 * when needed. Both functions report B_ALREADY_RUNNING from the roster as success.
 */
#include "corvale_lib/TrackerLaunch.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <storage/MimeType.h>

#include <cstdio>
#include <string>

namespace {

const char* const kMailSignature = "application/x-vnd.Be-MAIL";
const char* const kBrowserSignature = "application/x-vnd.Be-NPOS";

} // namespace

status_t
launch_mailer(const char* address)
{
	if (address == nullptr || be_roster == nullptr)
		return B_BAD_VALUE;
	std::string url = std::string("mailto:") + address;
	char signature[B_MIME_TYPE_LENGTH] = "";
	BMimeType email("text/x-email");
	// The signature starts out empty, so a failed lookup and a blank answer both end in the
	// built-in mail signature.
	if (email.GetPreferredApp(signature) != B_OK || signature[0] == '\0')
		snprintf(signature, sizeof(signature), "%s", kMailSignature);
	const char* args[] = {"", url.c_str()};
	status_t status = be_roster->Launch(signature, 2, args);
	// A running mail program that took the address already has it.
	return status == B_ALREADY_RUNNING ? B_OK : status;
}

status_t
launch_web_browser(const char* url)
{
	if (url == nullptr || be_roster == nullptr)
		return B_BAD_VALUE;
	BMessenger browser(kBrowserSignature);
	if (browser.IsValid()) {
		BMessage open('NPOP');
		open.AddString("be:url", url);
		// The cast picks the reply-handler overload; a bare nullptr would also match the one
		// taking a reply message.
		return browser.SendMessage(&open, static_cast<BHandler*>(nullptr));
	}
	const char* args[] = {"NetPositive", url};
	status_t status = be_roster->Launch(kBrowserSignature, 2, args);
	return status == B_ALREADY_RUNNING ? B_OK : status;
}
