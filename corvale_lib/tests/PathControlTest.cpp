/*
 * Drives a path panel in a real window and checks which entry refs it sends out. Each test gets a
 * fresh app, a window whose panel is set to one folder, and a separate looper that the path
 * control targets. Input goes in as typed keys or as a posted drop; the control's message lands in
 * the looper, and the test compares the paths collected there with the ones expected. The window's
 * lock is taken to read or change the control's text and given back before the test waits for the
 * window's thread.
 */
#include "corvale_lib/PathControl.h"
#include "corvale_lib/TrackerButtons.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

entry_ref
ref_of(const std::string& path)
{
	entry_ref ref;
	// False keeps a symbolic link as the entry itself instead of following it to its target.
	BEntry(path.c_str(), false).GetRef(&ref);
	return ref;
}

// Keeps the paths of the refs it is sent; Sync() returns once everything posted before it has
// been handled.
class Receiver : public BLooper
{
public:
	// Run() starts the thread that may release the semaphore, so the semaphore is created first,
	// in the initialiser list.
	Receiver() : BLooper("receiver"), fSynced(create_sem(0, "synced")) { Run(); }
	~Receiver() override { delete_sem(fSynced); }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'sync') {
			release_sem(fSynced);
			return;
		}
		entry_ref ref;
		std::string path = "(none)";
		if (message->FindRef("refs", &ref) == B_OK) {
			BPath found(&ref);
			path = found.InitCheck() == B_OK ? found.Path() : "?";
		}
		// A message without refs is kept as "(none)" and an unresolvable ref as "?", so an
		// unwanted message still makes the comparison in a test fail.
		got.push_back(path);
	}
	std::vector<std::string> Take()
	{
		PostMessage('sync');
		// Waits at most 10 seconds, so a stuck looper fails the test instead of hanging it. After
		// that, got is read and emptied without a lock, which relies on nothing new being sent
		// meanwhile.
		EXPECT_EQ(acquire_sem_etc(fSynced, 1, B_RELATIVE_TIMEOUT, 10000000), B_OK);
		std::vector<std::string> taken = got;
		got.clear();
		return taken;
	}
	std::vector<std::string> got;

private:
	sem_id fSynced;
};

class PathControlTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fHome = getenv("HOME");
		fDir = fHome + "/places";
		fs::create_directories(fDir + "/sub");
		fs::create_directories(fHome + "/docs");
		std::ofstream(fDir + "/file.txt") << "x";
		fApp = std::make_unique<kits_testing::HeadlessApp>(600, 300);
		fWindow = new BWindow(BRect(20, 20, 520, 120), "location", B_TITLED_WINDOW, 0);
		fPanel = new KPathPanel(BRect(0, 0, 499, 30), "panel", false, B_FOLLOW_LEFT_RIGHT, 0);
		fWindow->AddChild(fPanel);
		fReceiver = new Receiver();
		fPanel->PathControl()->SetTarget(fReceiver);
		fWindow->Show();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		entry_ref shown = ref_of(fDir);
		ASSERT_TRUE(fWindow->Lock());
		fPanel->SetTo(&shown);
		fWindow->Unlock();
	}
	void TearDown() override
	{
		// Quit() needs the looper locked and destroys it. The window goes before the receiver its
		// control targets, and both go before the app.
		if (fWindow->Lock())
			fWindow->Quit();
		fApp->WaitUntilIdle();
		if (fReceiver->Lock())
			fReceiver->Quit();
		fApp.reset();
		fs::remove_all(fDir);
	}

	// Types the text into the emptied field and presses Enter.
	void Enter(const std::string& text)
	{
		ASSERT_TRUE(fWindow->Lock());
		fPanel->PathControl()->SetText("");
		fPanel->PathControl()->TextView()->MakeFocus(true);
		// The window's thread needs this lock to handle the keys, so it is released before any are
		// typed.
		fWindow->Unlock();
		fApp->Type(text.c_str());
		fApp->Key("\n");
	}

	std::string fHome;
	std::string fDir;
	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	BWindow* fWindow = nullptr;
	KPathPanel* fPanel = nullptr;
	Receiver* fReceiver = nullptr;
};

} // namespace

TEST_F(PathControlTest, ShowsTheFolderAndItsLabelKeepsTenPixels)
{
	ASSERT_TRUE(fWindow->Lock());
	KPathControl* control = fPanel->PathControl();
	EXPECT_STREQ(control->Text(), fDir.c_str());
	EXPECT_EQ(*fPanel->NavigationButton()->Ref(), ref_of(fDir));
	EXPECT_STREQ(control->Label(), "Location :");
	control->ResizeToPreferred();
	EXPECT_NEAR(control->Divider(), control->StringWidth("Location :") + 10, 1); // whole pixels
	BMessage* trash = fPanel->TrashButton()->Message();
	ASSERT_NE(trash, nullptr);
	EXPECT_STREQ(trash->GetString("target", ""), "application/x-vnd.Be-TRAK");
	fWindow->Unlock();
}

TEST_F(PathControlTest, TypedPathsOpenWhatTheyLeadTo)
{
	struct Case
	{
		std::string typed;
		std::string opened; // "" when nothing may be sent
	} cases[] = {
	    {fDir + "/sub", fDir + "/sub"},
	    {"sub", fDir + "/sub"}, // from the folder shown
	    {"~", fHome},
	    {"~/docs", fHome + "/docs"},
	    {fDir + "/missing", ""}, // a folder that does not exist
	    {"/no/such/place", ""},
	    {"missing", ""},
	    {fDir + "/file.txt", fDir + "/file.txt"}, // a file opens as any entry does
	    {"", ""},
	};
	// The receiver only records, so the panel stays on the folder set in SetUp(). That is why
	// "sub", typed right after the full path of the same folder, still has to resolve to
	// places/sub and not to places/sub/sub.
	for (const Case& c : cases) {
		Enter(c.typed);
		std::vector<std::string> expected;
		if (!c.opened.empty())
			expected.push_back(c.opened);
		EXPECT_EQ(fReceiver->Take(), expected) << "typed \"" << c.typed << "\"";
	}
}

TEST_F(PathControlTest, ADroppedFileShowsAndOpensItsFolder)
{
	struct Case
	{
		std::string dropped;
		std::string opened;
	} cases[] = {
	    {fDir + "/file.txt", fDir},
	    {fDir + "/sub", fDir + "/sub"},
	};
	for (const Case& c : cases) {
		BMessage drop(B_SIMPLE_DATA);
		entry_ref ref = ref_of(c.dropped);
		drop.AddRef("refs", &ref);
		ASSERT_EQ(fWindow->PostMessage(&drop, fPanel->PathControl()), B_OK);
		ASSERT_TRUE(fApp->WaitUntilIdle());
		// Dropping places/file.txt must send places, the file's parent, while dropping places/sub
		// sends places/sub itself. Exactly one message may arrive for each drop.
		EXPECT_EQ(fReceiver->Take(), std::vector<std::string>{c.opened}) << c.dropped;
		ASSERT_TRUE(fWindow->Lock());
		EXPECT_STREQ(fPanel->PathControl()->Text(), c.opened.c_str());
		fWindow->Unlock();
	}
}
