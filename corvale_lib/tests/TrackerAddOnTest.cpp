/*
 * Checks how add-ons are listed in a menu and how one is run on a feeder thread. The menu test
 * fills the add-on folders with files and compares labels, shortcuts and order. The run tests hand
 * an add-on file, a folder and a message to a feeder in a pool; the recording add-on writes what
 * it received to a report file, which the test reads back. Two semaphores carried in the message
 * let the last test keep an add-on running while it checks that the window still responds and how
 * the pool stops its feeders.
 */
#include "corvale_lib/TrackerAddOn.h"
#include "corvale_lib/DirectoryMenu.h"
#include "corvale_lib/Pooler.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <kernel/image.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

entry_ref
ref_of(const std::string& path)
{
	entry_ref ref;
	BEntry(path.c_str()).GetRef(&ref);
	return ref;
}

std::string
folder_of(directory_which which)
{
	BPath path;
	// An empty result means the folder could not be found; callers test for that before using it.
	return find_directory(which, &path) == B_OK ? std::string(path.Path()) + "/Tracker" : "";
}

// Gives the system add-on folder a private, empty Tracker folder: a tmpfs mounted in a mount
// namespace of this test process over the deepest folder of the path that exists, as long as
// that lies inside the install prefix's lib folder. False when that is not allowed here.
bool
private_system_addons(std::string* folder)
{
	*folder = folder_of(B_BEOS_ADDONS_DIRECTORY);
	if (folder->empty() || geteuid() != 0)
		return false;
	// Three steps up: for /p/lib/x/add-ons/Tracker this gives /p/lib.
	fs::path lib = fs::path(*folder).parent_path().parent_path().parent_path();
	fs::path existing = *folder;
	// A mount needs an existing folder, so this climbs until it finds one.
	while (!fs::exists(existing))
		existing = existing.parent_path();
	// Refuses a mount point that does not start with the lib path. If the climb went above lib, a
	// mount there would hide far more than the add-ons.
	if (existing.string().compare(0, lib.string().size(), lib.string()) != 0)
		return false;
	// The mounts are made private, recursively, before anything is mounted. A new namespace alone
	// may still pass mounts on to the one it was copied from, and the tmpfs would then appear for
	// the whole system.
	if (unshare(CLONE_NEWNS) != 0 ||
	    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		return false;
	if (mount("tmpfs", existing.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
		return false;
	// The tmpfs starts empty and hides what lay below the mount point, so the rest of the path has
	// to be made again inside it.
	fs::create_directories(*folder);
	return true;
}

int
image_count()
{
	int32 cookie = 0, count = 0;
	image_info info;
	// Team 0 stands for the calling team. Tests compare this count before and after a run to see
	// whether an add-on stayed loaded.
	while (get_next_image_info(0, &cookie, &info) == B_OK)
		count++;
	return count;
}

std::map<std::string, std::vector<std::string>>
read_report(const std::string& path)
{
	std::map<std::string, std::vector<std::string>> report;
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		// Splits at the first space only, so "thread 12 feeder" gives the key "thread" and the
		// value "12 feeder", and paths with spaces stay whole. Repeated keys such as "ref" collect
		// their values in file order.
		size_t space = line.find(' ');
		report[line.substr(0, space)].push_back(
		    space == std::string::npos ? "" : line.substr(space + 1));
	}
	return report;
}

class TrackerAddOnTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/addon-test-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fDir = pattern;
	}
	void TearDown() override { fs::remove_all(fDir); }

	// Runs the add-on file on a pool of its own and waits for its thread; the thread's result.
	int32 Run(const std::string& addOn, BMessage* message, KFeeder** ran = nullptr)
	{
		KPooler pool;
		entry_ref file = ref_of(addOn);
		entry_ref folder = ref_of(fDir);
		auto* feeder = new KInvokeTrackerAddOn(nullptr, &file, &folder, message, 10);
		pool.AddFeeder(feeder);
		// The thread id is taken right after AddFeeder(), which is expected to have started the
		// thread already.
		thread_id thread = feeder->Thread();
		status_t result = B_ERROR;
		EXPECT_GE(thread, 0);
		EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
		EXPECT_EQ(feeder->State(), kFeederFinished);
		// A finished feeder stays in the pool until CleanUp() takes it out, so its state can still
		// be read above.
		pool.CleanUp();
		EXPECT_EQ(pool.CountItems(), 0);
		// The caller that asks for this pointer only prints it as an address; by now the pool has
		// let go of the feeder.
		if (ran != nullptr)
			*ran = feeder;
		return result;
	}

	std::string fDir;
};

} // namespace

TEST_F(TrackerAddOnTest, AddOnsOfBothFoldersAreSortedWithTheirShortcuts)
{
	std::string user = folder_of(B_USER_ADDONS_DIRECTORY);
	ASSERT_FALSE(user.empty());
	fs::create_directories(user);
	// The files are empty, so the menu has to list entries by name without looking at their
	// contents. A trailing hyphen and letter become the shortcut: "Delta-d" gives the label Delta
	// with the key d, and "-Q" an empty label with Q.
	std::ofstream(user + "/gamma");
	std::ofstream(user + "/Delta-d");
	std::ofstream(user + "/-Q");
	fs::create_symlink(fDir + "/nowhere", user + "/Broken-B");
	std::string system;
	bool withSystem = private_system_addons(&system);
	if (withSystem) {
		std::ofstream(system + "/alpha");
		std::ofstream(system + "/Beta-Z");
	}

	BMessage templ('kAdd');
	KTrackerAddOnMenu menu("Add-Ons", &templ);
	struct Expected
	{
		const char* label;
		char shortcut;
		std::string file;
	};
	// The order ignores case and mixes both folders: "", alpha, Beta, Delta, gamma. Comparing by
	// character code would put Beta and Delta before alpha.
	std::vector<Expected> expected = {
	    {"", 'Q', user + "/-Q"},
	    {"Delta", 'd', user + "/Delta-d"},
	    {"gamma", 0, user + "/gamma"},
	};
	// The two system entries belong between "" and Delta, at positions 1 and 2.
	if (withSystem) {
		expected.insert(expected.begin() + 1, {"alpha", 0, system + "/alpha"});
		expected.insert(expected.begin() + 2, {"Beta", 'Z', system + "/Beta-Z"});
	}
	ASSERT_EQ(menu.CountItems(), int32(expected.size())); // the dangling link is left out
	for (size_t i = 0; i < expected.size(); i++) {
		auto* item = dynamic_cast<KEntryMenuItem*>(menu.ItemAt(int32(i)));
		ASSERT_NE(item, nullptr);
		EXPECT_STREQ(item->Label(), expected[i].label);
		uint32 modifiers = 0;
		EXPECT_EQ(item->Shortcut(&modifiers), expected[i].shortcut) << expected[i].label;
		if (expected[i].shortcut != 0) {
			EXPECT_EQ(
			    modifiers & (B_COMMAND_KEY | B_OPTION_KEY), uint32(B_COMMAND_KEY | B_OPTION_KEY));
		}
		EXPECT_EQ(*item->Ref(), ref_of(expected[i].file));
		ASSERT_NE(item->Message(), nullptr);
		EXPECT_EQ(item->Message()->what, uint32('kAdd'));
	}

	// Built again, it shows what is there then.
	fs::remove(user + "/gamma");
	menu.BuildMenu();
	// One item fewer, not a longer list, shows that a rebuild drops the old items before it adds
	// the new ones.
	EXPECT_EQ(menu.CountItems(), int32(expected.size()) - 1);
	if (withSystem)
		umount(fs::path(system).parent_path().c_str());
	if (!withSystem)
		GTEST_SKIP() << "the system add-on folder was not checked: a private one needs root and a "
		                "mount namespace";
}

TEST_F(TrackerAddOnTest, AnAddOnGetsTheFolderAndTheSelectionOnAFeederThread)
{
	std::ofstream(fDir + "/one");
	std::ofstream(fDir + "/two");
	std::string report = fDir + "/report";
	BMessage selection(B_REFS_RECEIVED);
	entry_ref one = ref_of(fDir + "/one"), two = ref_of(fDir + "/two");
	selection.AddRef("refs", &one);
	selection.AddRef("refs", &two);
	// The extra field travels with the selection and tells the recording add-on where to write.
	selection.AddString("report", report.c_str());
	int images = image_count();
	KFeeder* feeder = nullptr;
	EXPECT_EQ(Run(RECORDING_ADDON, &selection, &feeder), B_OK);
	EXPECT_EQ(image_count(), images); // unloaded again

	auto got = read_report(report);
	EXPECT_EQ(got["folder"], std::vector<std::string>{fDir});
	char what[16];
	snprintf(what, sizeof(what), "%08x", unsigned(B_REFS_RECEIVED));
	EXPECT_EQ(got["what"], std::vector<std::string>{what});
	// The refs have to arrive in the order in which they were added.
	EXPECT_EQ(got["ref"], (std::vector<std::string>{fDir + "/one", fDir + "/two"}));
	char pointer[32];
	snprintf(pointer, sizeof(pointer), "%p", static_cast<void*>(feeder));
	// The add-on's third argument is the feeder that runs it, compared here by its printed
	// address.
	EXPECT_EQ(got["reserved"], std::vector<std::string>{pointer});
	ASSERT_EQ(got["thread"].size(), 1u);
	std::istringstream thread(got["thread"][0]);
	int id = 0;
	std::string name;
	thread >> id >> name;
	// find_thread(nullptr) is the calling thread, so the add-on must have run on some other one.
	EXPECT_NE(id, find_thread(nullptr));
	EXPECT_EQ(name, "feeder");
}

TEST_F(TrackerAddOnTest, AFileThatRunsNothingEndsItsFeederAndUnloads)
{
	std::ofstream(fDir + "/text") << "not an add-on";
	int images = image_count();
	BMessage selection(B_REFS_RECEIVED);
	struct Case
	{
		std::string file;
		const char* why;
	} cases[] = {
	    {fDir + "/text", "not a shared object"},
	    {PLAIN_IMAGE, "no process_refs"},
	    {fDir + "/missing", "no file"},
	};
	for (const Case& c : cases) {
		// Run() has already checked that the thread ended and that the feeder finished. Here the
		// thread's result must be an error, which is a negative value.
		EXPECT_LT(Run(c.file, &selection), 0) << c.why;
		// Matters most for the image that loads but has no process_refs: it must be unloaded
		// although nothing in it ran.
		EXPECT_EQ(image_count(), images) << c.why;
	}
}

TEST_F(TrackerAddOnTest, AnAddOnThatDoesNotReturnLeavesTheWindowsFree)
{
	kits_testing::HeadlessApp app(400, 300);
	BWindow* window = new BWindow(BRect(10, 10, 200, 100), "browser", B_TITLED_WINDOW, 0);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());

	// Both start at 0: the add-on releases "started" when it is entered and then blocks on "hold"
	// until the test releases that one.
	sem_id started = create_sem(0, "started");
	sem_id hold = create_sem(0, "hold");
	std::string report = fDir + "/report";
	BMessage selection(B_REFS_RECEIVED);
	selection.AddInt32("started", started);
	selection.AddInt32("hold", hold);
	selection.AddString("report", report.c_str());
	auto pool = std::make_unique<KPooler>();
	entry_ref file = ref_of(RECORDING_ADDON), folder = ref_of(fDir);
	// As the browser starts it: no owner, from the window's thread.
	KFeeder* feeder = new KInvokeTrackerAddOn(nullptr, &file, &folder, &selection, 10);
	ASSERT_TRUE(window->Lock());
	pool->AddFeeder(feeder);
	window->Unlock();
	ASSERT_EQ(acquire_sem_etc(started, 1, B_RELATIVE_TIMEOUT, 10000000), B_OK);

	// The add-on holds its feeder thread: the window goes on, and stopping the window's own
	// feeders does not wait for it.
	EXPECT_TRUE(app.WaitUntilIdle());
	ASSERT_TRUE(window->Lock());
	// Stops only feeders owned by this window. This feeder was made with a null owner, so the call
	// must return while it is still running.
	pool->StopAll(window);
	window->Unlock();
	EXPECT_EQ(feeder->State(), kFeederRunning);
	// The add-on opens its report only after the wait on "hold", so the file cannot exist yet.
	EXPECT_FALSE(fs::exists(report));

	// The end of the program waits for it.
	thread_id thread = feeder->Thread();
	// Released before StopAll(nullptr), which waits for this feeder and would otherwise never
	// return.
	release_sem(hold);
	pool->StopAll(nullptr);
	EXPECT_EQ(pool->CountItems(), 0);
	status_t result;
	wait_for_thread(thread, &result); // gone already when the pool waited for it
	// The report shows that the add-on got past its wait and was not simply killed.
	EXPECT_TRUE(fs::exists(report));
	// Deleted only after the add-on's thread has ended, since it uses both.
	delete_sem(started);
	delete_sem(hold);
	ASSERT_TRUE(window->Lock());
	window->Quit();
}
