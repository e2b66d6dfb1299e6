/*
 * Checks that moving entries to the Trash keeps what is already there, uses the Trash of the
 * entry's own volume, and that the Trash button reacts to drags. The tests put real files into the
 * home Trash and compare names and contents after the move. The volume test needs a second file
 * system, which a helper mounts or finds in /dev/shm; without one, only the home half is checked.
 * Drops are posted to the button in a shown window, while the highlight test calls the button
 * directly.
 */
#include "corvale_lib/TrackerButtons.h"

#include <app/Message.h>
#include <interface/Window.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

entry_ref
ref_of(const std::string& path)
{
	entry_ref ref;
	BEntry(path.c_str(), false).GetRef(&ref);
	return ref;
}

std::string
contents(const std::string& path)
{
	// A missing file reads as an empty string, so comparing with non-empty text also shows that
	// the file exists.
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string
home_trash()
{
	BPath path;
	// True asks for the folder to be created when it is missing, so tests can write into it at
	// once.
	return find_directory(B_TRASH_DIRECTORY, &path, true) == B_OK ? path.Path() : "";
}

dev_t
device_of(const std::string& path)
{
	struct stat st;
	// A path that cannot be examined gives -1 in place of a device number.
	return stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// A folder on a volume other than the home folder's: a tmpfs mounted in a mount namespace of
// this test process when allowed, else one in /dev/shm when that is another volume.
std::string
second_volume(bool* mounted)
{
	*mounted = false;
	std::string home = getenv("XDG_DATA_HOME");
	// The order counts: a private copy of the mount table first, then no propagation out of it,
	// and only then the tmpfs. If a step fails, the code goes on to try /dev/shm.
	if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
	    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
		char pattern[] = "/tmp/trash-volume-XXXXXX";
		if (mkdtemp(pattern) != nullptr &&
		    mount("tmpfs", pattern, "tmpfs", 0, "size=4m,mode=0755") == 0) {
			*mounted = true;
			return pattern;
		}
	}
	char pattern[] = "/dev/shm/trash-volume-XXXXXX";
	// The devices are compared first, so no folder is made when /dev/shm would not serve as a
	// second volume.
	if (device_of("/dev/shm") != device_of(home) && mkdtemp(pattern) != nullptr)
		return pattern;
	return "";
}

class TrashTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Beside the test home, so on the home Trash's volume.
		fDir = std::string(getenv("HOME")) + "/work";
		fs::create_directories(fDir);
		fTrash = home_trash();
		ASSERT_FALSE(fTrash.empty());
	}

	std::string fDir;
	std::string fTrash;
};

} // namespace

TEST_F(TrashTest, AClashTakesTheFirstFreeCopyNameAndReplacesNothing)
{
	// With "note" and "note copy 0" both taken, the number goes up to 1, and the new file becomes
	// "note copy 1".
	std::ofstream(fTrash + "/note") << "old";
	std::ofstream(fTrash + "/note copy 0") << "older";
	std::ofstream(fDir + "/note") << "new";
	entry_ref ref = ref_of(fDir + "/note"), moved;
	ASSERT_EQ(move_to_trash(&ref, &moved), B_OK);
	EXPECT_STREQ(moved.name, "note copy 1");
	EXPECT_EQ(contents(fTrash + "/note copy 1"), "new");
	EXPECT_EQ(contents(fTrash + "/note"), "old");
	EXPECT_EQ(contents(fTrash + "/note copy 0"), "older");
	EXPECT_FALSE(fs::exists(fDir + "/note"));

	// A name as long as the file system allows still finds a free name when it clashes.
	std::string longName(255, 'x');
	// Two files with the same 255 character name come from different folders. The second one
	// clashes, and adding " copy 0" would make 262 characters, so the name has to be shortened;
	// the test therefore takes the name from moved.
	for (const char* text : {"first", "second"}) {
		fs::create_directories(fDir + "/" + text);
		std::ofstream(fDir + "/" + text + "/" + longName) << text;
		entry_ref clash = ref_of(fDir + "/" + text + "/" + longName);
		EXPECT_EQ(move_to_trash(&clash, &moved), B_OK) << text;
		EXPECT_EQ(contents(fTrash + "/" + moved.name), text);
		EXPECT_FALSE(fs::exists(fDir + "/" + text + "/" + longName));
	}
}

TEST_F(TrashTest, DroppedEntriesGoToTheTrashOfTheirOwnVolume)
{
	bool mounted = false;
	// Comes before the app and the window are created. unshare() changes the mount namespace of
	// the calling thread and of threads started later, and the window's thread must see the tmpfs
	// to handle the drop.
	std::string volume = second_volume(&mounted);
	kits_testing::HeadlessApp app(400, 300);
	BWindow* window = new BWindow(BRect(10, 10, 200, 100), "trash", B_TITLED_WINDOW, 0);
	auto* button = new KTrashButton(
	    B_MINI_ICON, new BMessage('kOpn'), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	window->AddChild(button);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(*button->Ref(), ref_of(fTrash));

	// The home file clashes on purpose, so one drop covers both the renaming and the choice of
	// volume.
	std::ofstream(fTrash + "/here") << "old";
	std::ofstream(fDir + "/here") << "home";
	BMessage drop(B_SIMPLE_DATA);
	entry_ref here = ref_of(fDir + "/here");
	drop.AddRef("refs", &here);
	if (!volume.empty()) {
		std::ofstream(volume + "/there") << "away";
		entry_ref there = ref_of(volume + "/there");
		drop.AddRef("refs", &there);
	}
	ASSERT_EQ(window->PostMessage(&drop, button), B_OK);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(contents(fTrash + "/here"), "old");
	EXPECT_EQ(contents(fTrash + "/here copy 0"), "home");
	EXPECT_FALSE(fs::exists(fDir + "/here"));
	ASSERT_TRUE(window->Lock());
	window->Quit();
	// The home half has been checked by now; only the checks on the second volume are skipped.
	if (volume.empty())
		GTEST_SKIP() << "no second volume: a tmpfs needs root in a mount namespace, and /dev/shm "
		                "is on the home volume here";
	// A volume's own Trash lies at its top and carries the user id: for user 1000, "there" ends up
	// in .Trash-1000/files.
	std::string other = volume + "/.Trash-" + std::to_string(getuid()) + "/files/there";
	if (!mounted) // /dev/shm: its Trash is at its mount point
		other = "/dev/shm/.Trash-" + std::to_string(getuid()) + "/files/there";
	EXPECT_EQ(contents(other), "away");
	EXPECT_FALSE(fs::exists(volume + "/there"));
	EXPECT_FALSE(fs::exists(fTrash + "/there"));
	// Unmounted first, because the folder cannot be removed while it is a mount point.
	if (mounted)
		umount(volume.c_str());
	fs::remove_all(volume);
	if (!mounted) { // the shared /dev/shm Trash keeps everything else it holds
		fs::remove(other);
		// Two steps up from files/there is the Trash folder itself, whose info folder holds the
		// record that belongs to the file just removed.
		fs::remove(fs::path(other).parent_path().parent_path() / "info" / "there.trashinfo");
	}
}

TEST_F(TrashTest, ADragOverTheButtonHighlightsIt)
{
	kits_testing::HeadlessApp app(400, 300);
	BWindow* window = new BWindow(BRect(10, 10, 200, 100), "trash", B_TITLED_WINDOW, 0);
	auto* button = new KTrashButton(
	    B_MINI_ICON, new BMessage('kOpn'), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	window->AddChild(button);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	// Neither message carries refs, so the highlight has to depend on the kind of message alone.
	BMessage files(B_SIMPLE_DATA), text(B_MIME_DATA);
	struct Step
	{
		uint32 transit;
		const BMessage* drag;
		bool pressed;
	} steps[] = {
	    {B_ENTERED_VIEW, &files, true}, {B_INSIDE_VIEW, &files, true},
	    {B_EXITED_VIEW, &files, false},
	    {B_ENTERED_VIEW, &text, false}, // not entries: nothing to throw away
	};
	ASSERT_TRUE(window->Lock());
	for (const Step& step : steps) {
		// Called directly with the window locked, as the window's thread would call it, so no real
		// drag is needed.
		button->MouseMoved(BPoint(5, 5), step.transit, step.drag);
		EXPECT_EQ(button->IsPressed(), step.pressed) << step.transit;
	}
	window->Quit();
}
