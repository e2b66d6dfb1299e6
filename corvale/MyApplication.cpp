/*
 * Opens one browser window for each usable argument or ref, whether from launch or an open
 * message, and falls back to the home folder when none produced a window. All three routes end in
 * OpenWindow. The add-on windows further down are counted in their session from construction to
 * destruction, so the last one gone can wake the waiting call.
 */
#include "corvale/MyApplication.h"

#include "corvale/CorvalePrefs.h"
#include "corvale/MyWindow.h"
#include "corvale_lib/EntryInfoView.h"

#include <app/Message.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>

MyApplication::MyApplication() : StandardApp(kCorvaleSignature, true) {}

void
MyApplication::OpenWindow(BEntry* entry)
{
	AddMainWindow(new MyWindow("corvale_window", entry, B_MINI_ICON));
}

void
MyApplication::ArgvReceived(int32 argc, char** argv)
{
	for (int32 i = 1; i < argc; i++) {
		BEntry entry(argv[i], false);
		if (entry.InitCheck() == B_OK)
			OpenWindow(&entry);
	}
}

void
MyApplication::RefsReceived(BMessage* message)
{
	type_code type;
	int32 count = 0;
	if (message->GetInfo("refs", &type, &count) != B_OK || type != B_REF_TYPE)
		return;
	for (int32 i = 0; i < count; i++) {
		entry_ref ref;
		if (message->FindRef("refs", i, &ref) != B_OK)
			continue;
		BEntry entry(&ref, false);
		if (entry.InitCheck() == B_OK)
			OpenWindow(&entry);
	}
}

void
MyApplication::ReadyToRun()
{
	// The launch's arguments and refs are delivered before ReadyToRun, so zero windows means none
	// of them opened one.
	if (CountWindows() != 0)
		return;
	BPath home;
	if (find_directory(B_USER_DIRECTORY, &home) != B_OK)
		return;
	BEntry entry(home.Path(), false);
	OpenWindow(&entry);
}

void
MyApplication::MessageReceived(BMessage* message)
{
	if (message->what == kOpenMessage)
		RefsReceived(message);
	else
		StandardApp::MessageReceived(message);
}

void
MyApplication::Quit()
{
	if (main_prefs != nullptr)
		main_prefs->Save();
	BApplication::Quit();
}

// #pragma mark - add-on windows

void
addon_session::Release(thread_id thread)
{
	// fetch_sub returns the count before the drop, so the last holder sees 1. The thread is stored
	// before the release, so the woken call finds it set.
	if (windows.fetch_sub(1) == 1) {
		last_thread.store(thread);
		release_sem(lock);
	}
}

AddOnWindow::AddOnWindow(const char* name, BEntry* entry, icon_size size, addon_session* session)
    : MyWindow(name, entry, size), fSession(session)
{
	if (fSession != nullptr)
		fSession->windows.fetch_add(1);
	Show();
}

void
AddOnWindow::Quit()
{
	MyWindow::Quit();
}

AddOnWindow::~AddOnWindow()
{
	// Only the window whose count reaches zero releases its call; it runs on its own thread,
	// which the call waits for before it goes on.
	if (fSession != nullptr)
		fSession->Release(Thread());
}
