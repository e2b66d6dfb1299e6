// The desktop bridge against fake default applications: desktop entries in this process's
// private XDG_DATA_HOME whose program writes its arguments to a file, chosen as defaults by
// a mimeapps.list in XDG_CONFIG_HOME; no system-wide entries (XDG_DATA_DIRS is emptied before
// GIO reads it: every test runs in a process of its own).
#include <app/AppDefs.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <storage/Entry.h>

#include "app/bridge/DesktopBridge.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kTracker = "application/x-vnd.Be-TRAK";
const char* const kMail = "application/x-vnd.Be-MAIL";
const char* const kBrowser = "application/x-vnd.Be-NPOS";

// A file that can't be opened gives an empty string, not an error, so a caller comparing contents
// sees a mismatch instead of an exception.
std::string
read_file(const std::string& path)
{
	std::ifstream file(path);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

// lstat() looks at the link itself, so a symbolic link counts as existing even when its target
// does not.
bool
exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// SetUp() turns each pair in fHandlers into a desktop entry and a default for its types. A test
// then goes through be_roster or a BMessenger, and Record() waits for the file that the launched
// script leaves in fRecords under the pair's id.
class BridgeTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::string home = kits_testing::test_home();
		fRecords = kits_testing::make_temp_dir("records");
		std::string system = kits_testing::make_temp_dir("system-data");
		setenv("XDG_DATA_DIRS", system.c_str(), 1);
		setenv("CORVALE_APP_PATH", system.c_str(), 1); // no Corvale installed
		// Both variables must be set by now, since building a std::string from a null getenv()
		// result is undefined.
		std::string data = getenv("XDG_DATA_HOME");
		std::string config = getenv("XDG_CONFIG_HOME");
		// mkdir() makes one level at a time, so the data directory has to come before its
		// applications subdirectory. The results are ignored, so a directory that is already there
		// does no harm.
		mkdir(data.c_str(), 0700);
		mkdir(config.c_str(), 0700);
		mkdir((data + "/applications").c_str(), 0700);
		// The fake application: records its arguments, one a line, then renames the record
		// into place (so a reader never sees half of it).
		fRecorder = fRecords + "/recorder";
		// The temporary stream closes at the end of the statement, so the script is complete on
		// disk before it is made executable and launched. Its first argument is the record's path;
		// the shift leaves just what came from the caller.
		std::ofstream(fRecorder)
		    << "#!/bin/sh\nout=\"$1\"; shift\n"
		       "printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
		chmod(fRecorder.c_str(), 0755);
		std::string defaults = "[Default Applications]\n";
		for (const auto& [id, types] : fHandlers) {
			// Exec passes the record path first and %U last, so the record holds exactly what %U
			// expanded to.
			std::ofstream(data + "/applications/" + id + ".desktop")
			    << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << fRecorder << " "
			    << fRecords << "/" << id << " %U\nMimeType=" << types << "\n";
			std::string list = types;
			size_t start = 0;
			// Each type in the list must end in ';': without one, find() returns npos, end + 1
			// wraps to 0 and the loop starts over. For "text/plain;" end is 10 and start becomes
			// 11, the size, which ends the loop after one line of defaults.
			while (start < list.size()) {
				size_t end = list.find(';', start);
				defaults += list.substr(start, end - start) + "=" + id + ".desktop\n";
				start = end + 1;
			}
		}
		std::ofstream(config + "/mimeapps.list") << defaults;
	}

	// The arguments the fake application got, once it ran.
	std::string Record(const std::string& id)
	{
		// The launched program runs on its own, so its record is polled for every 2 ms, for up to
		// 30 seconds. After a timeout the result is empty and the caller's comparison fails. A
		// record left by an earlier launch is returned at once, so it has to be removed before the
		// same handler is used again.
		std::string path = fRecords + "/" + id;
		bigtime_t deadline = system_time() + 30000000;
		while (!exists(path) && system_time() < deadline)
			snooze(2000);
		return read_file(path);
	}

	// The first string names the desktop entry and the record alike; the second is the MimeType
	// value, with ';' after each type.
	std::vector<std::pair<std::string, std::string>> fHandlers = {
	    {"fake-text", "text/plain;"},
	    {"fake-folder", "inode/directory;"},
	    {"fake-mail", "x-scheme-handler/mailto;"},
	    {"fake-web", "x-scheme-handler/https;"},
	};
	std::string fRecords;
	std::string fRecorder;
};

TEST_F(BridgeTest, TrackerOpensEntriesWithTheDefaultApplication)
{
	std::string file = fRecords + "/notes.txt";
	std::ofstream(file) << "text";
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(file.c_str(), &ref), B_OK);
	BMessage refs(B_REFS_RECEIVED);
	refs.AddRef("refs", &ref);
	// Launched with the message, as the programs do when Tracker is not reached otherwise.
	EXPECT_EQ(be_roster->Launch(kTracker, &refs), B_OK);
	// GIO hands local files to a %U handler as paths.
	EXPECT_EQ(Record("fake-text"), file + "\n");

	// A folder, without Corvale installed: the desktop's folder handler.
	ASSERT_EQ(get_ref_for_path(fRecords.c_str(), &ref), B_OK);
	BMessage folder(B_REFS_RECEIVED);
	folder.AddRef("refs", &ref);
	BMessenger tracker(kTracker);
	ASSERT_TRUE(tracker.IsValid());
	EXPECT_TRUE(be_roster->IsRunning(kTracker) || tracker.IsValid());
	EXPECT_EQ(tracker.SendMessage(&folder), B_OK);
	EXPECT_EQ(Record("fake-folder"), fRecords + "\n");
}

TEST_F(BridgeTest, MailAndWebBrowserOpenTheDefaultHandlers)
{
	// The first argument stands for the program's name and does not reach the handler: the record
	// holds the mailto address alone.
	const char* mail[] = {"BeMail", "mailto:someone@example.org"};
	EXPECT_EQ(be_roster->Launch(kMail, 2, mail), B_OK);
	EXPECT_EQ(Record("fake-mail"), "mailto:someone@example.org\n");

	const char* web[] = {"NetPositive", "https://example.org/page"};
	EXPECT_EQ(be_roster->Launch(kBrowser, 2, web), B_OK);
	EXPECT_EQ(Record("fake-web"), "https://example.org/page\n");
	// Without this the second Record("fake-web") would find the old file and return the first page
	// before the new launch had written anything.
	unlink((fRecords + "/fake-web").c_str());

	BMessenger browser(kBrowser);
	ASSERT_TRUE(browser.IsValid());
	BMessage open('NPOP');
	open.AddString("be:url", "https://example.org/other");
	EXPECT_EQ(browser.SendMessage(&open), B_OK);
	EXPECT_EQ(Record("fake-web"), "https://example.org/other\n");
}

TEST_F(BridgeTest, AMissingHandlerIsAnError)
{
	std::string config = getenv("XDG_CONFIG_HOME");
	std::string data = getenv("XDG_DATA_HOME");
	// Removing the defaults list is not enough: the MimeType lines of the entries could still
	// offer them as handlers, so the entries go too.
	unlink((config + "/mimeapps.list").c_str());
	for (const auto& handler : fHandlers)
		unlink((data + "/applications/" + handler.first + ".desktop").c_str());
	const char* mail[] = {"", "mailto:someone@example.org"};
	EXPECT_NE(be_roster->Launch(kMail, 2, mail), B_OK);
	BMessage open('NPOP');
	open.AddString("be:url", "https://example.org/");
	EXPECT_NE(BMessenger(kBrowser).SendMessage(&open), B_OK);
	BMessage reply;
	// With a reply requested the send itself succeeds and the failure travels in the reply's
	// "error" field. The B_OK default makes a reply without that field fail the check.
	ASSERT_EQ(BMessenger(kBrowser).SendMessage(&open, &reply), B_OK);
	EXPECT_NE(reply.GetInt32("error", B_OK), B_OK);
	std::string file = fRecords + "/notes.txt";
	std::ofstream(file) << "text";
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(file.c_str(), &ref), B_OK);
	BMessage refs(B_REFS_RECEIVED);
	refs.AddRef("refs", &ref);
	EXPECT_NE(BMessenger(kTracker).SendMessage(&refs), B_OK);
	BMessage unknown('what');
	EXPECT_EQ(BMessenger(kTracker).SendMessage(&unknown), B_BAD_VALUE);
}

// Makes a Trash with one entry (and its record) in it.
void
fill_trash(const std::string& trash, const char* name)
{
	// Directories are made from the outside in; the parent of the Trash must already exist. The
	// entry is a folder holding a file and a link, so emptying has to recurse and yet remove the
	// link without entering /etc.
	mkdir(trash.c_str(), 0700);
	mkdir((trash + "/files").c_str(), 0700);
	mkdir((trash + "/info").c_str(), 0700);
	mkdir((trash + "/files/" + name).c_str(), 0700);
	std::ofstream(trash + "/files/" + name + "/inside") << "x";
	symlink("/etc", (trash + "/files/" + name + "/link").c_str());
	std::ofstream(trash + "/info/" + std::string(name) + ".trashinfo")
	    << "[Trash Info]\nPath=/" << name << "\nDeletionDate=2026-01-01T00:00:00\n";
}

// Checks for both names used with fill_trash(), so it serves either Trash. The files directory
// itself must remain: a Trash removed as a whole does not count as empty.
bool
is_empty_trash(const std::string& trash)
{
	return exists(trash + "/files") && !exists(trash + "/files/" + "a") &&
	       !exists(trash + "/files/b") && !exists(trash + "/info/a.trashinfo") &&
	       !exists(trash + "/info/b.trashinfo");
}

TEST_F(BridgeTest, DeletingTheTrashPropertyEmptiesEveryVolumesTrash)
{
	std::string home = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
	fill_trash(home, "a");
	std::string volume;
	std::string other;
	bool mounted = false;
	// The order matters: the process first gets a mount namespace of its own, then makes its
	// mounts private so that the tmpfs below does not spread to the outer one. If a step fails,
	// mounted stays false and just the home Trash is tested.
	if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
	    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
		volume = kits_testing::make_temp_dir("volume");
		mounted = mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
	}
	if (mounted) {
		// A volume's Trash carries the user id in its name, for example .Trash-0 for root.
		other = volume + "/.Trash-" + std::to_string(getuid());
		fill_trash(other, "b");
	}
	std::string outside = fRecords + "/kept";
	std::ofstream(outside) << "kept";

	BMessage empty(B_DELETE_PROPERTY);
	empty.AddSpecifier("Trash");
	EXPECT_EQ(BMessenger(kTracker).SendMessage(&empty), B_OK);
	EXPECT_TRUE(is_empty_trash(home));
	EXPECT_TRUE(exists("/etc/passwd")); // the link in the Trash was not followed
	EXPECT_TRUE(exists(outside));
	// The skip comes after the checks on the home Trash, so those count even where nothing can be
	// mounted.
	if (!mounted)
		GTEST_SKIP() << "no second volume: mounting a tmpfs needs root in a mount namespace";
	EXPECT_TRUE(is_empty_trash(other));
	umount(volume.c_str());
}

} // namespace
