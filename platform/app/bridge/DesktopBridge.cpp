// The desktop bridge (see DesktopBridge.h).
#include "app/bridge/DesktopBridge.h"

#include <app/AppDefs.h>
#include <app/Roster.h>
#include <storage/Entry.h>
#include <storage/MountTable.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <storage/Path.h>
#include <storage/Trash.h>
#include <support/Errors.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {
namespace bridge {

namespace {

// Stands in for three platform applications by turning launches and messages addressed to them
// into GIO launches of the desktop's handlers. bridge_index maps a signature to a number from 1 to
// 3, which bridge_messenger stores as the looper token and bridge_send later switches on.
// bridge_launch works from the signature, taking arguments first and messages second. Both share
// tracker_message and browser_message, which end in open_paths, open_uri or empty_trash.
// Everything runs synchronously in the caller's thread and keeps no state between calls, so a
// status reflects work already attempted.
const char* const kSignatures[] = {
    "application/x-vnd.Be-TRAK",
    "application/x-vnd.Be-MAIL",
    "application/x-vnd.Be-NPOS",
};
enum
{
	// These numbers must stay in the order of kSignatures, because bridge_index returns the array
	// position plus one. Zero is left free to mean "not bridged".
	kTracker = 1,
	kMail = 2,
	kBrowser = 3
};

// Used for opening folders in open_folder; unrelated to kBrowser, which handles web addresses.
const char* const kBrowserSignature = "application/x-vnd.Zorbin-Corvale";

// Compares without regard to case and gives 0 for null or an unknown signature. For example, the
// mail signature matches at i = 1 and yields 2, which is kMail.
int32
bridge_index(const char* signature)
{
	if (signature == nullptr)
		return 0;
	for (int32 i = 0; i < 3; i++) {
		if (strcasecmp(signature, kSignatures[i]) == 0)
			return i + 1;
	}
	return 0;
}

// Passes all URIs to the handler in one launch. Failure to start gives B_LAUNCH_FAILED, a
// different code from "no handler", and open_file depends on that difference.
status_t
launch_app(GAppInfo* app, const std::vector<std::string>& uris)
{
	GList* list = nullptr;
	// The list owns these copies, so g_list_free_full has to release both the nodes and the
	// strings.
	for (const std::string& uri : uris)
		list = g_list_append(list, g_strdup(uri.c_str()));
	GError* error = nullptr;
	gboolean launched;
	// Without G_SPAWN_DO_NOT_REAP_CHILD the handler is started detached (nothing to reap).
	if (G_IS_DESKTOP_APP_INFO(app))
		launched = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), list, nullptr,
		    G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &error);
	else
		launched = g_app_info_launch_uris(app, list, nullptr, &error);
	g_list_free_full(list, g_free);
	if (error != nullptr) {
		fprintf(stderr, "desktop bridge: %s: %s\n", g_app_info_get_id(app), error->message);
		g_error_free(error);
	}
	if (!launched)
		return B_LAUNCH_FAILED;
	return B_OK;
}

status_t
launch_for_type(const char* type, const std::vector<std::string>& uris)
{
	// FALSE also accepts handlers that take just local file paths and not URIs. The returned
	// reference belongs to this function and is dropped after the launch.
	GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
	if (app == nullptr)
		return B_LAUNCH_FAILED_APP_NOT_FOUND;
	status_t status = launch_app(app, uris);
	g_object_unref(app);
	return status;
}

// The URI's scheme ("https" of "https://x"), or "" when it has none.
std::string
scheme_of(const std::string& uri)
{
	size_t colon = uri.find(':');
	if (colon == std::string::npos || colon == 0)
		return "";
	// A character outside the scheme alphabet before the colon means there is no scheme:
	// "/tmp/a:b" fails at the slash and gives "". The characters + - . are accepted from the
	// second position on.
	for (size_t i = 0; i < colon; i++) {
		char c = uri[i];
		if (!(isalnum(static_cast<unsigned char>(c)) || (i > 0 && strchr("+-.", c) != nullptr)))
			return "";
	}
	return uri.substr(0, colon);
}

status_t
open_folder(const std::string& path)
{
	entry_ref corvale;
	if (be_roster->FindApp(kBrowserSignature, &corvale) == B_OK) {
		BMessage refs(B_REFS_RECEIVED);
		entry_ref ref;
		if (get_ref_for_path(path.c_str(), &ref) == B_OK)
			refs.AddRef("refs", &ref);
		status_t status = be_roster->Launch(kBrowserSignature, &refs);
		// Launch has already delivered the refs when it reports B_ALREADY_RUNNING, so this counts
		// as success and the message must not be sent again.
		return status == B_ALREADY_RUNNING ? B_OK : status;
	}
	char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
	if (uri == nullptr)
		return B_BAD_VALUE;
	status_t status = launch_for_type("inode/directory", {uri});
	g_free(uri);
	return status;
}

// Tries the handler for the stored type, then the one for the type GIO reports. The second attempt
// happens just when the first found no handler; a handler that was found but failed to start ends
// the search with its error.
status_t
open_file(const std::string& path)
{
	char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
	if (uri == nullptr)
		return B_BAD_VALUE;
	std::vector<std::string> uris = {uri};
	g_free(uri);
	// The type stored with the file first, then what the shared MIME-info database says.
	status_t status = B_LAUNCH_FAILED_APP_NOT_FOUND;
	BNode node(path.c_str());
	BNodeInfo info(&node);
	char type[B_MIME_TYPE_LENGTH];
	if (node.InitCheck() == B_OK && info.InitCheck() == B_OK && info.GetType(type) == B_OK)
		status = launch_for_type(type, uris);
	if (status != B_LAUNCH_FAILED_APP_NOT_FOUND)
		return status;
	GFile* file = g_file_new_for_path(path.c_str());
	GFileInfo* fileInfo = g_file_query_info(
	    file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
	if (fileInfo != nullptr) {
		// The string belongs to fileInfo, so it must be used before the unref below.
		const char* guessed = g_file_info_get_content_type(fileInfo);
		if (guessed != nullptr)
			status = launch_for_type(guessed, uris);
		g_object_unref(fileInfo);
	}
	g_object_unref(file);
	return status;
}

std::vector<std::string>
paths_of(const BMessage& message)
{
	std::vector<std::string> paths;
	entry_ref ref;
	// Refs that can't be turned into a path are dropped, so callers have to cope with an empty
	// result.
	for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++) {
		BPath path(&ref);
		if (path.InitCheck() == B_OK)
			paths.push_back(path.Path());
	}
	return paths;
}

bool
is_trash_request(const BMessage& message)
{
	if (message.what != B_DELETE_PROPERTY)
		return false;
	BMessage specifier;
	int32 index = 0, what = 0;
	const char* property = nullptr;
	// The current specifier alone decides, and the property name is compared with case.
	if (message.GetCurrentSpecifier(&index, &specifier, &what, &property) != B_OK)
		return false;
	return property != nullptr && strcmp(property, "Trash") == 0;
}

// Removes what the folder holds, never following a link.
status_t
remove_contents(int folder)
{
	// closedir closes the descriptor it was given, so the stream gets a duplicate and folder stays
	// open for the unlinkat and openat calls below.
	DIR* dir = fdopendir(dup(folder));
	if (dir == nullptr)
		return status_from_errno(errno);
	status_t result = B_OK;
	// Names are collected before anything is removed, since changing a directory while reading it
	// can make readdir miss entries.
	std::vector<std::string> names;
	while (dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	closedir(dir);
	for (const std::string& name : names) {
		if (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
			continue;
		// Unlinking a directory reports EISDIR on Linux and EPERM under POSIX, so both lead to the
		// descent. A plain file refused with EPERM then fails the O_DIRECTORY open, and that error
		// is recorded.
		if (errno != EISDIR && errno != EPERM) {
			result = status_from_errno(errno);
			continue;
		}
		// Opening relative to folder with O_NOFOLLOW keeps the walk inside the tree even if the
		// name has become a symbolic link since the unlink attempt.
		int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (sub < 0) {
			result = status_from_errno(errno);
			continue;
		}
		status_t status = remove_contents(sub);
		close(sub);
		if (status != B_OK)
			result = status;
		// The subfolder must be emptied first, as AT_REMOVEDIR refuses one with contents. An entry
		// that has already vanished counts as removed.
		if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
			result = status_from_errno(errno);
	}
	return result;
}

status_t
empty_one(const std::string& trash)
{
	status_t result = B_OK;
	for (const char* part : {"files", "info", "expunged"}) {
		std::string path = trash + "/" + part;
		int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		// A part that can't be opened is passed over without changing the result, so a trash
		// lacking "expunged" still gives B_OK.
		if (folder < 0)
			continue;
		status_t status = remove_contents(folder);
		close(folder);
		if (status != B_OK)
			result = status;
	}
	return result;
}

status_t
tracker_message(const BMessage& message)
{
	if (is_trash_request(message))
		return empty_trash();
	if (message.what == B_REFS_RECEIVED) {
		std::vector<std::string> paths = paths_of(message);
		return paths.empty() ? B_BAD_VALUE : open_paths(paths);
	}
	if (message.what == B_ARGV_RECEIVED)
		return B_OK;
	return B_BAD_VALUE;
}

status_t
browser_message(const BMessage& message)
{
	if (message.what == 'NPOP') {
		const char* url = nullptr;
		if (message.FindString("be:url", &url) != B_OK || url == nullptr || *url == '\0')
			return B_BAD_VALUE;
		return open_uri(url, nullptr);
	}
	if (message.what == B_REFS_RECEIVED) {
		// Stays B_BAD_VALUE when no ref gives a usable path. Unlike open_paths, this loop stops at
		// the first failed launch.
		status_t result = B_BAD_VALUE;
		for (const std::string& path : paths_of(message)) {
			char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
			if (uri == nullptr)
				continue;
			// Naming "https" sends a file: URI to the web browser instead of to a handler for the
			// file scheme.
			result = open_uri(uri, "https");
			g_free(uri);
			if (result != B_OK)
				break;
		}
		return result;
	}
	return B_BAD_VALUE;
}

} // namespace

bool
is_bridged(const char* signature)
{
	return bridge_index(signature) != 0;
}

bool
bridge_messenger(const char* signature, BMessenger* messenger)
{
	int32 index = bridge_index(signature);
	if (index == 0)
		return false;
	// The index travels as the looper token, which is how bridge_send later knows which
	// application was addressed.
	messenger->SetTo(kBridgeTeam, index, B_PREFERRED_TOKEN);
	return true;
}

bool
is_bridge_target(const BMessenger& target)
{
	return target.Team() == kBridgeTeam && target.LooperToken() >= kTracker &&
	       target.LooperToken() <= kBrowser;
}

status_t
open_uri(const std::string& uri, const char* scheme)
{
	std::string own = scheme != nullptr ? scheme : scheme_of(uri);
	if (own.empty() || strcasecmp(own.c_str(), "http") == 0)
		own = "https";
	GAppInfo* app = g_app_info_get_default_for_uri_scheme(own.c_str());
	if (app == nullptr)
		return B_LAUNCH_FAILED_APP_NOT_FOUND;
	status_t status = launch_app(app, {uri});
	g_object_unref(app);
	return status;
}

// Continues past failures and returns the last one, so an error doesn't mean that nothing was
// opened. An empty list gives B_OK, which is why tracker_message checks for it beforehand.
status_t
open_paths(const std::vector<std::string>& paths)
{
	status_t result = B_OK;
	for (const std::string& path : paths) {
		struct stat st;
		if (stat(path.c_str(), &st) != 0) {
			result = B_ENTRY_NOT_FOUND;
			continue;
		}
		status_t status = S_ISDIR(st.st_mode) ? open_folder(path) : open_file(path);
		if (status != B_OK)
			result = status;
	}
	return result;
}

status_t
empty_trash()
{
	status_t result = B_OK;
	// Holds the trash folders already handled, so one reached through several mounts, or the home
	// one met again, is emptied once.
	std::set<std::string> done;
	std::string home;
	if (trash_folder("", true, false, &home) == B_OK) {
		done.insert(home);
		result = empty_one(home);
	}
	for (const MountEntry& mount : read_mount_table()) {
		if (mount.IsPseudo())
			continue;
		std::string trash;
		if (trash_folder(mount.mountPoint, false, false, &trash) != B_OK ||
		    !done.insert(trash).second)
			continue;
		status_t status = empty_one(trash);
		if (status != B_OK)
			result = status;
	}
	return result;
}

status_t
bridge_launch(const char* signature, const std::vector<std::string>& args,
    const std::vector<BMessage>& messages)
{
	int32 index = bridge_index(signature);
	status_t result = B_OK;
	switch (index) {
	case kTracker: {
		std::vector<std::string> paths;
		for (const std::string& arg : args) {
			// Arguments that aren't absolute paths, such as a leading program name, are ignored.
			if (!arg.empty() && arg[0] == '/')
				paths.push_back(arg);
		}
		if (!paths.empty())
			result = open_paths(paths);
		break;
	}
	case kMail: {
		// The platform's argument vectors are {"", "mailto:…"} or {"BeMail", "mailto:…"}.
		bool any = false;
		for (const std::string& arg : args) {
			if (strncasecmp(arg.c_str(), "mailto:", 7) != 0)
				continue;
			any = true;
			status_t status = open_uri(arg, "mailto");
			if (status != B_OK)
				result = status;
		}
		// With no mailto: argument, a bare "mailto:" still starts the mail handler.
		if (!any)
			result = open_uri("mailto:", "mailto");
		break;
	}
	case kBrowser: {
		// {"NetPositive", url}: the first argument names the program.
		for (const std::string& arg : args) {
			if (scheme_of(arg).empty() && strncasecmp(arg.c_str(), "www.", 4) != 0)
				continue;
			std::string uri = scheme_of(arg).empty() ? "https://" + arg : arg;
			status_t status = open_uri(uri, nullptr);
			if (status != B_OK)
				result = status;
		}
		break;
	}
	default:
		return B_LAUNCH_FAILED_APP_NOT_FOUND;
	}
	// Messages are handled even if an argument failed, and a later success doesn't clear an
	// earlier error. The mail program accepts no messages, so one sent to it gives B_BAD_VALUE.
	for (const BMessage& message : messages) {
		status_t status;
		if (index == kTracker)
			status = tracker_message(message);
		else if (index == kBrowser)
			status = browser_message(message);
		else
			status = B_BAD_VALUE;
		if (status != B_OK)
			result = status;
	}
	return result;
}

status_t
bridge_send(const BMessenger& target, const BMessage& message, BMessage* reply)
{
	if (!is_bridge_target(target))
		return B_BAD_PORT_ID;
	status_t status;
	switch (target.LooperToken()) {
	case kTracker:
		status = tracker_message(message);
		break;
	case kBrowser:
		status = browser_message(message);
		break;
	default:
		status = B_BAD_VALUE;
		break;
	}
	// Without a reply the caller gets the outcome directly. With one, the return value says just
	// that a reply was produced, and the outcome must be read from its "error" field.
	if (reply == nullptr)
		return status;
	*reply = BMessage(status == B_BAD_VALUE ? static_cast<uint32>(B_MESSAGE_NOT_UNDERSTOOD)
	                                        : static_cast<uint32>(B_REPLY));
	reply->AddInt32("error", status);
	return B_OK;
}

} // namespace bridge
} // namespace BPrivate
