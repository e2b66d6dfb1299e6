/*
 * Tests icon buttons bound to a file or folder, placed in a window of a headless application. They
 * cover an icon rewritten by another process, the ref a button puts in what it sends, and a
 * navigation button that treats a click and a long press differently. Buttons target a Receiver
 * looper, and Sent() first syncs with it, then hands over and clears what arrived. Once the window
 * is shown its own thread uses the button too, so the tests take the window's lock before they
 * change the button or read its bitmap.
 */
#include "corvale_lib/EntryButton.h"
#include "corvale_lib/DirectoryMenu.h"
#include "corvale_lib/TrackerButtons.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>
#include <interface/Menu.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/NodeInfo.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

// POSIX leaves this declaration to the program. It is passed on so that the spawned writer runs in
// the same environment as the test.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The false keeps BEntry from following a link. A file that does not exist still gets a ref as
// long as its folder exists, which the test of a missing icon relies on.
entry_ref
ref_of(const std::string& path)
{
	entry_ref ref;
	BEntry(path.c_str(), false).GetRef(&ref);
	return ref;
}

// Keeps what it is sent; Sync() returns once everything posted before it has been handled.
class Receiver : public BLooper
{
public:
	Receiver() : BLooper("receiver"), fSynced(create_sem(0, "synced")) { Run(); }
	~Receiver() override { delete_sem(fSynced); }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'sync') {
			release_sem(fSynced);
			return;
		}
		// Stores a copy, because the looper deletes the message once this method returns.
		got.push_back(*message);
	}
	bool Sync()
	{
		// Messages are handled in the order they were posted, so when 'sync' is reached the
		// earlier ones are already in got.
		PostMessage('sync');
		return acquire_sem_etc(fSynced, 1, B_RELATIVE_TIMEOUT, 10000000) == B_OK;
	}
	// Filled by the looper's thread and read by the test without a lock, so read it only after
	// Sync() and while nothing more is being sent.
	std::vector<BMessage> got;

private:
	sem_id fSynced;
};

// Says when an attribute change has been taken in.
class WatchedButton : public KEntryButton
{
public:
	WatchedButton(entry_ref* ref) :
	    KEntryButton("watched", ref, B_MINI_ICON, nullptr, 0, true, B_FOLLOW_NONE, B_WILL_DRAW),
	    fChanged(create_sem(0, "changed"))
	{
	}
	~WatchedButton() override { delete_sem(fChanged); }
	void AttrChanged(node_ref* node) override
	{
		// The base class handles the change first. Releasing before that would wake the test while
		// the button still had its old icon.
		KEntryButton::AttrChanged(node);
		release_sem(fChanged);
	}
	bool WaitForChange()
	{
		return acquire_sem_etc(fChanged, 1, B_RELATIVE_TIMEOUT, 10000000) == B_OK;
	}

private:
	sem_id fChanged;
};

// Compares byte by byte, which equals pixel by pixel for the 8-bit bitmaps used here. A null
// bitmap counts as a mismatch.
bool
all_pixels(const BBitmap* bitmap, uint8 value)
{
	if (bitmap == nullptr)
		return false;
	const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
	for (int32 i = 0; i < bitmap->BitsLength(); i++) {
		if (bits[i] != value)
			return false;
	}
	return true;
}

class EntryButtonTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Needs HOME to be set, since the path is built from it directly.
		fDir = std::string(getenv("HOME")) + "/buttons";
		fs::create_directories(fDir);
		// The application has to exist before the first window is created.
		fApp = std::make_unique<kits_testing::HeadlessApp>(400, 300);
		fWindow = new BWindow(BRect(20, 20, 220, 120), "buttons", B_TITLED_WINDOW, 0);
		fReceiver = new Receiver();
	}
	void TearDown() override
	{
		// The window goes first and takes its buttons with it, so none is left when their target
		// looper quits. Quit() needs the lock and destroys its object, hence no delete for either.
		if (fWindow->Lock())
			fWindow->Quit();
		fApp->WaitUntilIdle();
		if (fReceiver->Lock())
			fReceiver->Quit();
		fApp.reset();
		fs::remove_all(fDir);
	}

	void Show(KEntryButton* button)
	{
		button->SetTarget(fReceiver);
		fWindow->AddChild(button);
		fWindow->Show();
		// A fatal failure here leaves this helper but not the calling test, which goes on to its
		// next line.
		ASSERT_TRUE(fApp->WaitUntilIdle());
	}

	// The result is in screen coordinates, as the input and pixel calls of fApp expect. The view
	// may be asked for them only under its window's lock.
	BPoint Centre(BView* view)
	{
		fWindow->Lock();
		BRect bounds = view->Bounds();
		BPoint centre = view->ConvertToScreen(
		    BPoint((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2));
		fWindow->Unlock();
		return centre;
	}

	// The refs each message got since the last call.
	std::vector<std::vector<std::string>> Sent()
	{
		// Each inner list stands for one message: {{"shown"}} is one message with one ref, and an
		// empty outer list means that nothing was sent.
		EXPECT_TRUE(fReceiver->Sync());
		std::vector<std::vector<std::string>> sent;
		for (BMessage& message : fReceiver->got) {
			std::vector<std::string> names;
			entry_ref ref;
			for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++)
				names.push_back(ref.name);
			sent.push_back(names);
		}
		fReceiver->got.clear();
		return sent;
	}

	std::string fDir;
	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	BWindow* fWindow = nullptr;
	Receiver* fReceiver = nullptr;
};

} // namespace

TEST_F(EntryButtonTest, AnIconWrittenByAnotherProcessIsShown)
{
	std::string file = fDir + "/picture";
	std::ofstream(file) << "x";
	entry_ref ref = ref_of(file);
	// The window owns the button once Show() has added it, so the tests do not delete it.
	auto* button = new WatchedButton(&ref);
	EXPECT_STREQ(button->Label(), "picture");
	Show(button);
	BPoint centre = Centre(button);
	uint32 before = fApp->PixelAt(centre);

	const uint8 kIndex = 35; // a colour of the palette's cube
	std::string index = std::to_string(kIndex);
	// The writer stores 256 bytes of the value kIndex, one per pixel of a 16 by 16 icon. The array
	// must end with a null pointer.
	const char* argv[] = {
	    ATTR_WRITER, file.c_str(), "BEOS:M:STD_ICON", "MICN", index.c_str(), "256", nullptr};
	pid_t child;
	ASSERT_EQ(
	    posix_spawn(&child, ATTR_WRITER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	// The exit status means something only if the child exited normally, so that is checked first.
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

	// Two waits are needed: one for the button to take in the change, one for the window to finish
	// drawing. A pixel read between them could still be the old one.
	ASSERT_TRUE(button->WaitForChange());
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_TRUE(all_pixels(button->OffBitmap(), kIndex));
	fWindow->Unlock();
	uint32 after = fApp->PixelAt(centre);
	EXPECT_NE(after, before);
	// Translates the palette index into the colour expected on screen. Red 51, green 102 and blue
	// 153 would pack to 0x336699; the mask drops the top byte of the pixel.
	rgb_color colour = system_colors()->color_list[kIndex];
	EXPECT_EQ(
	    after & 0xffffff, (uint32(colour.red) << 16) | (uint32(colour.green) << 8) | colour.blue);
}

TEST_F(EntryButtonTest, AButtonWithoutMessageSendsItsRefAndAMissingIconIsClear)
{
	// No such file is created, so the ref names an entry that does not exist.
	entry_ref missing = ref_of(fDir + "/gone");
	ASSERT_NE(missing.name, nullptr);
	auto* button =
	    new KEntryButton("plain", &missing, B_LARGE_ICON, nullptr, 0, false, B_FOLLOW_NONE, 0);
	EXPECT_EQ(button->StartWatching(), -1);
	ASSERT_NE(button->OffBitmap(), nullptr);
	EXPECT_EQ(button->OffBitmap()->Bounds(), BRect(0, 0, 31, 31));
	// BRect edges are inclusive: the bitmap's 0 to 31 is 32 pixels, and the button's 0 to 40 is
	// 41.
	EXPECT_EQ(button->Frame(), BRect(0, 0, 40, 40));
	BBitmap probe(BRect(0, 0, 31, 31), B_CMAP8);
	// Confirms that no icon can be had for this ref, so the transparent bitmap checked next is the
	// button's answer to that failure.
	ASSERT_NE(BNodeInfo::GetTrackerIcon(&missing, &probe, B_LARGE_ICON), B_OK);
	EXPECT_TRUE(all_pixels(button->OffBitmap(), B_TRANSPARENT_8_BIT));
	Show(button);
	ASSERT_TRUE(fWindow->Lock());
	button->Invoke();
	fWindow->Unlock();
	EXPECT_EQ(Sent(), (std::vector<std::vector<std::string>>{{"gone"}}));
}

TEST_F(EntryButtonTest, TheNavigationButtonOpensItsFolderOnAClickAndAMenuOnALongPress)
{
	fs::create_directories(fDir + "/shown/sub");
	entry_ref shown = ref_of(fDir + "/shown");
	auto* button =
	    new KNavigationButton(B_MINI_ICON, new BMessage('kOpn'), B_FOLLOW_NONE, B_WILL_DRAW);
	Show(button);
	ASSERT_TRUE(fWindow->Lock());
	// The window is already running, so the ref is changed under its lock.
	button->SetRef(&shown);
	fWindow->Unlock();
	BPoint centre = Centre(button);

	fApp->Click(centre);
	EXPECT_EQ(Sent(), (std::vector<std::vector<std::string>>{{"shown"}}));

	// Held: the folder menu opens; closed without a choice, the release sends nothing.
	fApp->MoveTo(centre);
	fApp->Press();
	int32 windows = BPrivate::count_windows();
	// More than one window means that the menu has opened beside the button's own.
	EXPECT_GT(windows, 1);
	fApp->Key("\x1b");
	fApp->Release();
	EXPECT_EQ(Sent(), (std::vector<std::vector<std::string>>{}));

	// Held again: the menu lists the folder above and the subfolders.
	fApp->Press();
	BMenu* menu = nullptr;
	for (int32 i = 0; i < BPrivate::count_windows() && menu == nullptr; i++) {
		BWindow* window = BPrivate::window_at(i);
		// Each other window is locked while its children are searched for the menu. Both loops
		// stop as soon as it is found.
		if (window != fWindow && window->Lock()) {
			for (int32 j = 0; j < window->CountChildren() && menu == nullptr; j++)
				menu = dynamic_cast<KPopUpDirectoryMenu*>(window->ChildAt(j));
			window->Unlock();
		}
	}
	ASSERT_NE(menu, nullptr);
	ASSERT_TRUE(menu->Window()->Lock());
	std::vector<std::string> labels;
	for (int32 i = 0; i < menu->CountItems(); i++)
		labels.push_back(menu->ItemAt(i)->Label());
	menu->Window()->Unlock();
	// The parent folder comes first, then the separator, whose label reads as an empty string
	// here, then the one subfolder.
	EXPECT_EQ(labels, (std::vector<std::string>{"buttons", "", "sub"}));
	fApp->Key("\x1b");
	fApp->Release();
	EXPECT_EQ(Sent(), (std::vector<std::vector<std::string>>{}));
}
