// The open and save panels driven like a user: clicks, keys and typed names on a headless
// screen, with the replies recorded by a looper standing for the panel's target.
#include <tracker/FilePanel.h>

#include "tracker/panel/PanelList.h"
#include "tracker/panel/PanelWindow.h"

#include <app/AppDefs.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/ScrollBar.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <storage/Path.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

using BPrivate::PanelItem;
using BPrivate::PanelList;
using BPrivate::PanelWindow;

namespace {

// The panel's target: keeps every message it gets.
class Recorder : public BLooper
{
public:
	// The looper's name only labels its thread; the messages start to flow once the fixture calls
	// Run.
	Recorder() : BLooper("recorder") {}
	void MessageReceived(BMessage* message) override
	{
		// This runs in the looper's own thread while Next and Count are called from the test's
		// thread, so fMessages is touched only with fLock held.
		std::lock_guard<std::mutex> lock(fLock);
		// The looper deletes the message once it is handled, so a copy is kept.
		fMessages.push_back(*message);
		fChanged.notify_all();
	}
	// The next message, waiting for it for a generous while (false: none came).
	bool Next(BMessage* message)
	{
		// The lock has to be a unique_lock because wait_for releases it while sleeping; otherwise
		// MessageReceived could not add the message being waited for.
		std::unique_lock<std::mutex> lock(fLock);
		// The condition is checked before sleeping as well, so a reply that came before this call
		// is returned at once and a notification sent earlier is not missed.
		if (!fChanged.wait_for(lock, std::chrono::seconds(20), [&] { return !fMessages.empty(); }))
			return false;
		*message = fMessages.front();
		// Taking from the front hands the messages out in the order of their arrival, each of them
		// once.
		fMessages.erase(fMessages.begin());
		return true;
	}
	// Counts what has arrived and was not yet taken by Next. It does not wait, so a test that
	// expects 0 lets the application become idle first if a message could still be on its way.
	size_t Count()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fMessages.size();
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<BMessage> fMessages;
};

// Creates the file or empties an existing one, then writes the text. The stream is a temporary
// that closes at the end of the statement, so the contents are written when the function returns.
// An empty text leaves a file of 0 bytes.
void
touch(const std::string& path, const char* text = "x")
{
	std::ofstream(path) << text;
}

// The full path of a ref, or an empty string when it cannot be resolved, so that a bad ref shows
// up as a failed comparison.
std::string
ref_path(const entry_ref& ref)
{
	BPath path(&ref);
	return path.InitCheck() == B_OK ? path.Path() : "";
}

// The middle of a rectangle given in the view's coordinates, as a screen point for the simulated
// mouse. Fractions are cut to whole pixels: screen edges at 0 and 99 give 49. The caller holds the
// lock of the view's window.
BPoint
center_of(BView* view, BRect r)
{
	r = view->ConvertToScreen(r);
	return BPoint(floorf((r.left + r.right) / 2), floorf((r.top + r.bottom) / 2));
}

// A headless screen, a recorder and a small folder tree for one test. The folder holds sub (with
// inner and deep.txt), a.txt of 4 bytes, b.png of 2 and c.txt of 1; the tests rely on these names
// and sizes for their sort orders. Tests declare the fixture before their panel, so the panel goes
// first and still finds the application and the recorder alive.
struct Fixture
{
	// Being the first member, the application is built before the recorder's looper is made and
	// destroyed after the destructor has quit it.
	kits_testing::HeadlessApp app{900, 700};
	Recorder* recorder;
	std::string dir;

	Fixture()
	{
		// Allocated with new because a looper deletes itself when it quits.
		recorder = new Recorder;
		recorder->Run();
		dir = kits_testing::make_temp_dir("panel");
		mkdir((dir + "/sub").c_str(), 0755);
		mkdir((dir + "/sub/inner").c_str(), 0755);
		touch(dir + "/a.txt", "aaaa");
		touch(dir + "/b.png", "bb");
		touch(dir + "/c.txt", "c");
		touch(dir + "/sub/deep.txt");
	}
	~Fixture()
	{
		// Quit must be called with the looper locked. It also deletes the recorder, so neither an
		// Unlock nor a delete may follow.
		recorder->Lock();
		recorder->Quit();
	}

	// Makes a panel on the fixture's folder with the recorder as its target, shows it and waits
	// for the rows, so that callers can look up row positions straight away. A timeout is recorded
	// as a failure but the panel is still returned.
	std::unique_ptr<BFilePanel> Make(file_panel_mode mode, uint32 flavors, bool multiple = false,
	    BMessage* message = nullptr, BRefFilter* filter = nullptr)
	{
		BMessenger target(recorder);
		BEntry entry(dir.c_str());
		entry_ref ref;
		entry.GetRef(&ref);
		auto panel =
		    std::make_unique<BFilePanel>(mode, &target, &ref, flavors, multiple, message, filter);
		panel->Show();
		EXPECT_TRUE(Loaded(panel.get()));
		return panel;
	}

	// The cast is unchecked and relies on BFilePanel using a PanelWindow as its window. Callers
	// lock the window before they read its state.
	static PanelWindow* Window(BFilePanel* panel)
	{
		return static_cast<PanelWindow*>(panel->Window());
	}

	// Waits until the shown folder is read.
	bool Loaded(BFilePanel* panel)
	{
		// Times are in microseconds, so this gives the folder 20 seconds.
		bigtime_t limit = system_time() + 20000000;
		while (system_time() < limit) {
			if (!app.WaitUntilIdle())
				return false;
			PanelWindow* window = Window(panel);
			window->Lock();
			// IsLoading stays true until the node monitor is ready too, not just until the rows
			// are in. Files changed after Loaded returns are therefore seen as changes by the
			// panel.
			bool loading = window->IsLoading();
			window->Unlock();
			if (!loading)
				return true;
		}
		return false;
	}

	// Waits for a condition checked with the panel's window locked.
	template <class Check> bool Until(BFilePanel* panel, Check check)
	{
		// The check may run many times over up to 20 seconds, so it should only look at the state.
		// The lock is dropped between two rounds to let the window handle its messages, which is
		// what makes the condition come true.
		bigtime_t limit = system_time() + 20000000;
		while (system_time() < limit) {
			app.WaitUntilIdle();
			PanelWindow* window = Window(panel);
			window->Lock();
			bool done = check(window);
			window->Unlock();
			if (done)
				return true;
		}
		return false;
	}

	// The real names of the rows in the order of the list, copied under the lock so that they can
	// be compared after it is released.
	std::vector<std::string> Names(BFilePanel* panel)
	{
		PanelWindow* window = Window(panel);
		window->Lock();
		std::vector<std::string> names;
		for (int32 i = 0; i < window->List()->CountItems(); i++)
			names.push_back(window->List()->PanelItemAt(i)->Name());
		window->Unlock();
		return names;
	}

	// The row of a name as it is on disk, or -1 when the list does not have it.
	int32 IndexOf(BFilePanel* panel, const char* name)
	{
		std::vector<std::string> names = Names(panel);
		for (size_t i = 0; i < names.size(); i++) {
			if (names[i] == name)
				return int32(i);
		}
		return -1;
	}

	// A screen point on the named row, for a click. The name must be in the list; a missing one is
	// reported with the name itself.
	BPoint Row(BFilePanel* panel, const char* name)
	{
		int32 index = IndexOf(panel, name);
		EXPECT_GE(index, 0) << name;
		PanelWindow* window = Window(panel);
		window->Lock();
		PanelList* list = window->List();
		BRect frame = list->ItemFrame(index);
		// Cutting the row at 100 keeps the point near its left end however wide the window is:
		// with a left edge at 0 the click lands at x = 50.
		frame.right = 100;
		BPoint where = center_of(list, frame);
		window->Unlock();
		return where;
	}

	// The middle of the default button, or of the Cancel button when isDefault is false. The lock
	// is released before the caller clicks, since the window needs it to handle the click.
	BPoint Button(BFilePanel* panel, bool isDefault)
	{
		PanelWindow* window = Window(panel);
		window->Lock();
		BButton* button = isDefault ? window->DefaultButton() : window->CancelButton();
		BPoint where = center_of(button, button->Bounds());
		window->Unlock();
		return where;
	}

	// DirectoryPath returns a reference into the window, so the path is copied before the lock is
	// released.
	std::string Shown(BFilePanel* panel)
	{
		PanelWindow* window = Window(panel);
		window->Lock();
		std::string path = window->DirectoryPath();
		window->Unlock();
		return path;
	}

	// Goes through the panel's public iterator. Rewind is needed since GetNextSelectedRef
	// continues where the last call stopped, and a second call of this helper would otherwise find
	// nothing.
	std::vector<std::string> Selected(BFilePanel* panel)
	{
		std::vector<std::string> names;
		panel->Rewind();
		entry_ref ref;
		while (panel->GetNextSelectedRef(&ref) == B_OK)
			names.push_back(ref.name);
		return names;
	}
};

// The paths in a reply, in the order they were added. Reading stops at the first index without a
// ref, so a message without refs gives an empty list.
std::vector<std::string>
refs_of(const BMessage& message)
{
	std::vector<std::string> paths;
	entry_ref ref;
	for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++)
		paths.push_back(ref_path(ref));
	return paths;
}

// Polls the application's windows for an alert that is on the screen, for up to 20 seconds, and
// returns nullptr when none shows up. The alert belongs to the application and may go away once
// one of its buttons is clicked, so the pointer is not to be used after that.
BAlert*
wait_for_alert(kits_testing::HeadlessApp& app)
{
	bigtime_t limit = system_time() + 20000000;
	while (system_time() < limit) {
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			BAlert* alert = dynamic_cast<BAlert*>(BPrivate::window_at(i));
			// An alert exists before it is shown; a hidden one could not be clicked yet.
			if (alert != nullptr && !alert->IsHidden()) {
				app.WaitUntilIdle();
				return alert;
			}
		}
		app.WaitUntilIdle();
	}
	return nullptr;
}

} // namespace

TEST(FilePanel, ListsFoldersFirstWithDimmedRowsForTheWrongFlavour)
{
	Fixture f;
	auto panel = f.Make(B_OPEN_PANEL, B_DIRECTORY_NODE);
	EXPECT_EQ(f.Names(panel.get()), (std::vector<std::string>{"sub", "a.txt", "b.png", "c.txt"}));
	PanelWindow* window = Fixture::Window(panel.get());
	window->Lock();
	// Row 0 is the folder sub, which a folder panel can choose. Row 1 is a.txt, which is listed
	// but disabled.
	EXPECT_TRUE(window->List()->PanelItemAt(0)->IsEnabled());
	EXPECT_FALSE(window->List()->PanelItemAt(1)->IsEnabled());
	// The count takes in the folder and the three dimmed files, not just the rows that can be
	// chosen.
	EXPECT_STREQ(window->StatusText(), "4 entries");
	EXPECT_STREQ(window->DefaultButton()->Label(), "Select");
	window->Unlock();
	EXPECT_TRUE(panel->IsShowing());
	// A panel never shown goes as cleanly.
	BFilePanel unshown(B_SAVE_PANEL);
	EXPECT_FALSE(unshown.IsShowing());
	EXPECT_EQ(unshown.PanelMode(), B_SAVE_PANEL);
}

TEST(FilePanel, OpensAFileByDoubleClickAndByTheDefaultButton)
{
	Fixture f;
	BMessage model('kTHH');
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE, false, &model);
	// A double click alone answers: the reply takes its what from the model and the panel hides
	// itself.
	f.app.DoubleClick(f.Row(panel.get(), "c.txt"));
	BMessage reply;
	ASSERT_TRUE(f.recorder->Next(&reply));
	EXPECT_EQ(reply.what, uint32('kTHH'));
	EXPECT_EQ(refs_of(reply), std::vector<std::string>{f.dir + "/c.txt"});
	EXPECT_FALSE(panel->IsShowing());

	// Shown again: a click and the default button.
	panel->Show();
	// Row positions are asked for only after the panel has finished loading again.
	ASSERT_TRUE(f.Loaded(panel.get()));
	f.app.Click(f.Row(panel.get(), "a.txt"));
	EXPECT_EQ(f.Selected(panel.get()), std::vector<std::string>{"a.txt"});
	f.app.Click(f.Button(panel.get(), true));
	ASSERT_TRUE(f.recorder->Next(&reply));
	EXPECT_EQ(refs_of(reply), std::vector<std::string>{f.dir + "/a.txt"});
}

TEST(FilePanel, OpensAFolderSelectedOrShown)
{
	Fixture f;
	BMessage model('kTHN');
	auto panel = f.Make(B_OPEN_PANEL, B_DIRECTORY_NODE, false, &model);
	// A dimmed file does nothing.
	f.app.DoubleClick(f.Row(panel.get(), "a.txt"));
	EXPECT_EQ(f.recorder->Count(), 0u);
	f.app.Click(f.Row(panel.get(), "sub"));
	f.app.Click(f.Button(panel.get(), true));
	BMessage reply;
	ASSERT_TRUE(f.recorder->Next(&reply));
	EXPECT_EQ(reply.what, uint32('kTHN'));
	EXPECT_EQ(refs_of(reply), std::vector<std::string>{f.dir + "/sub"});

	// Nothing selected: the shown folder.
	panel->Show();
	ASSERT_TRUE(f.Loaded(panel.get()));
	// The selection is cleared by hand because sub was chosen in the round before; with nothing
	// selected the default action falls back to the shown folder itself.
	Fixture::Window(panel.get())->Lock();
	Fixture::Window(panel.get())->List()->DeselectAll();
	Fixture::Window(panel.get())->Unlock();
	f.app.Key("\n");
	ASSERT_TRUE(f.recorder->Next(&reply));
	EXPECT_EQ(refs_of(reply), std::vector<std::string>{f.dir});
}

TEST(FilePanel, SelectsSeveral)
{
	Fixture f;
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE, true);
	f.app.Click(f.Row(panel.get(), "a.txt"));
	BPoint c = f.Row(panel.get(), "c.txt");
	f.app.MoveTo(c);
	// With Command held the click adds c.txt to the selection instead of replacing a.txt.
	f.app.Screen()->SetModifiers(B_COMMAND_KEY);
	f.app.Click(c);
	// Released before the default button is clicked, which is meant to be a plain click.
	f.app.Screen()->SetModifiers(0);
	EXPECT_EQ(f.Selected(panel.get()), (std::vector<std::string>{"a.txt", "c.txt"}));
	f.app.Click(f.Button(panel.get(), true));
	BMessage reply;
	ASSERT_TRUE(f.recorder->Next(&reply));
	// No message was given to the panel, so the reply carries the default code for opened files.
	EXPECT_EQ(reply.what, uint32(B_REFS_RECEIVED));
	EXPECT_EQ(refs_of(reply), (std::vector<std::string>{f.dir + "/a.txt", f.dir + "/c.txt"}));
}

TEST(FilePanel, FiltersWithARefFilter)
{
	// Lets folders and names ending in .png pass. It is declared before the panel, which keeps
	// only a pointer to it, and so outlives the panel.
	class PngOnly : public BRefFilter
	{
	public:
		bool Filter(const entry_ref* ref, BNode* node, struct stat* st, const char*) override
		{
			// Once a valid node was seen the flag stays true, whatever later calls bring.
			seenNode = seenNode || node->InitCheck() == B_OK;
			// The length is tested first so that the pointer never falls before the start of the
			// name. For "b.png" the length is 5 and the comparison starts at offset 1; a file
			// called just ".png" has length 4 and is left out.
			size_t length = strlen(ref->name);
			return S_ISDIR(st->st_mode) ||
			       (length > 4 && strcmp(ref->name + length - 4, ".png") == 0);
		}
		bool seenNode = false;
	} filter;
	Fixture f;
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE, false, nullptr, &filter);
	EXPECT_EQ(f.Names(panel.get()), (std::vector<std::string>{"sub", "b.png"}));
	EXPECT_TRUE(filter.seenNode);
	EXPECT_EQ(panel->RefFilter(), &filter);
	// Taking the filter away while the panel is shown brings back the two files it had held back.
	panel->SetRefFilter(nullptr);
	ASSERT_TRUE(f.Loaded(panel.get()));
	EXPECT_EQ(f.Names(panel.get()).size(), 4u);
}

TEST(FilePanel, SavesWithATypedName)
{
	Fixture f;
	BMessage model('kTHL');
	auto panel = f.Make(B_SAVE_PANEL, B_FILE_NODE, false, &model);
	// The bytes e2 80 a6 are the ellipsis in UTF-8. The title is compared again after the save to
	// see that the panel leaves it alone.
	panel->Window()->SetTitle("Save a snapshot as\xe2\x80\xa6");
	// Nothing was clicked before, so this also needs the name field of a save panel to have the
	// focus from the start.
	f.app.Type("shot.jpg");
	f.app.Key("\n");
	BMessage reply;
	ASSERT_TRUE(f.recorder->Next(&reply));
	EXPECT_EQ(reply.what, uint32('kTHL'));
	entry_ref directory;
	ASSERT_EQ(reply.FindRef("directory", &directory), B_OK);
	EXPECT_EQ(ref_path(directory), f.dir);
	const char* name = nullptr;
	ASSERT_EQ(reply.FindString("name", &name), B_OK);
	EXPECT_STREQ(name, "shot.jpg");
	EXPECT_FALSE(panel->IsShowing());
	f.app.WaitUntilIdle();
	// Enter must send one reply only, although both the field and the default button could react
	// to it.
	EXPECT_EQ(f.recorder->Count(), 0u);
	EXPECT_STREQ(panel->Window()->Title(), "Save a snapshot as\xe2\x80\xa6");

	// A typed name is not sent when the field loses the focus, and a file clicked in the list
	// gives its name to the field.
	panel->Show();
	ASSERT_TRUE(f.Loaded(panel.get()));
	PanelWindow* window = Fixture::Window(panel.get());
	window->Lock();
	// The focus is put in the field explicitly, so that the click on a row below takes it away
	// while a typed name is in it.
	window->NameField()->MakeFocus(true);
	window->Unlock();
	f.app.Type("other.jpg");
	f.app.Click(f.Row(panel.get(), "b.png"));
	f.app.WaitUntilIdle();
	EXPECT_EQ(f.recorder->Count(), 0u);
	window->Lock();
	EXPECT_STREQ(window->NameField()->Text(), "b.png");
	window->Unlock();
}

TEST(FilePanel, CancelsByButtonAndByEscape)
{
	Fixture f;
	BMessage model('kTHH');
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE, false, &model);
	panel->SetButtonLabel(B_CANCEL_BUTTON, "Never mind");
	f.app.Click(f.Button(panel.get(), false));
	BMessage reply;
	ASSERT_TRUE(f.recorder->Next(&reply));
	EXPECT_EQ(reply.what, uint32(B_CANCEL));
	// The cancel message has its own what; the one of the model travels in old_what, so a target
	// with several panels can tell which was cancelled.
	EXPECT_EQ(reply.GetInt32("old_what", 0), int32('kTHH'));
	EXPECT_FALSE(panel->IsShowing());

	panel->Show();
	ASSERT_TRUE(f.Loaded(panel.get()));
	f.app.Key("\x1b");
	ASSERT_TRUE(f.recorder->Next(&reply));
	EXPECT_EQ(reply.what, uint32(B_CANCEL));
	EXPECT_FALSE(panel->IsShowing());
	// Hiding after Escape must not send a second cancel message.
	EXPECT_EQ(f.recorder->Count(), 0u);
}

TEST(FilePanel, NavigatesIntoAndUpFolders)
{
	Fixture f;
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE);
	// In a file panel a double click on a folder enters it instead of sending it to the target.
	f.app.DoubleClick(f.Row(panel.get(), "sub"));
	ASSERT_TRUE(f.Loaded(panel.get()));
	EXPECT_EQ(f.Shown(panel.get()), f.dir + "/sub");
	EXPECT_EQ(f.Names(panel.get()), (std::vector<std::string>{"inner", "deep.txt"}));
	// Enter on a selected folder goes in as well.
	f.app.Click(f.Row(panel.get(), "inner"));
	f.app.Key("\n");
	ASSERT_TRUE(f.Loaded(panel.get()));
	EXPECT_EQ(f.Shown(panel.get()), f.dir + "/sub/inner");
	// Backspace goes up, with the folder left selected; so does Command-Up.
	f.app.Key("\b");
	ASSERT_TRUE(f.Loaded(panel.get()));
	EXPECT_EQ(f.Shown(panel.get()), f.dir + "/sub");
	EXPECT_EQ(f.Selected(panel.get()), std::vector<std::string>{"inner"});
	// 0x1e is the character of the up arrow key.
	f.app.Key("\x1e", B_COMMAND_KEY);
	ASSERT_TRUE(f.Loaded(panel.get()));
	EXPECT_EQ(f.Shown(panel.get()), f.dir);
	EXPECT_EQ(f.Selected(panel.get()), std::vector<std::string>{"sub"});
	// The folder menu lists the shown folder and its ancestors up to the root.
	PanelWindow* window = Fixture::Window(panel.get());
	window->Lock();
	BMenu* menu = window->FolderMenu();
	ASSERT_GT(menu->CountItems(), 1);
	EXPECT_STREQ(menu->ItemAt(0)->Label(), BPath(f.dir.c_str()).Leaf());
	EXPECT_STREQ(menu->ItemAt(menu->CountItems() - 1)->Label(), "/");
	// Item 0 is the shown folder, so item 1 is its parent.
	BMessage* go = menu->ItemAt(1)->Message();
	EXPECT_STREQ(go->GetString("path", ""),
	    BPath(f.dir.c_str()).Path() == f.dir ? f.dir.substr(0, f.dir.rfind('/')).c_str() : "");
	// Posting the item's message does what choosing the item would do, without opening the menu.
	// PostMessage sends a copy, so the item keeps its own message.
	window->PostMessage(go);
	window->Unlock();
	ASSERT_TRUE(f.Loaded(panel.get()));
	// The parent is all before the last slash: "/x/panel" gives "/x".
	EXPECT_EQ(f.Shown(panel.get()), f.dir.substr(0, f.dir.rfind('/')));
	EXPECT_EQ(f.Selected(panel.get()), std::vector<std::string>{BPath(f.dir.c_str()).Leaf()});
}

TEST(FilePanel, TypingSelectsByTheFirstLetters)
{
	Fixture f;
	// One hour, so that a slow run cannot split the two keys. "c" alone would stop at c.txt, which
	// sorts before cat.txt, and an "a" taken as a new search would go to a.txt; only "ca" as a
	// whole finds cat.txt.
	PanelWindow::sTypeAheadTimeout = 3600 * 1000000LL;
	touch(f.dir + "/cat.txt");
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE);
	f.app.Type("ca");
	EXPECT_EQ(f.Selected(panel.get()), std::vector<std::string>{"cat.txt"});
	// The value is static and shared by all panels, so it would otherwise carry over into the
	// tests that follow.
	PanelWindow::sTypeAheadTimeout = 1000000;
}

TEST(FilePanel, AsksBeforeReplacingAFile)
{
	Fixture f;
	auto panel = f.Make(B_SAVE_PANEL, B_FILE_NODE);
	panel->SetSaveText("a.txt");
	f.app.Key("\n");
	BAlert* alert = wait_for_alert(f.app);
	ASSERT_NE(alert, nullptr);
	// Cancel: nothing is sent and the panel stays.
	alert->Lock();
	// Button 0 is Cancel and button 1 is Replace.
	BPoint cancel = center_of(alert->ButtonAt(0), alert->ButtonAt(0)->Bounds());
	// The alert needs its own lock to handle the click, so it must be free by then.
	alert->Unlock();
	f.app.Click(cancel);
	f.app.WaitUntilIdle();
	EXPECT_EQ(f.recorder->Count(), 0u);
	EXPECT_TRUE(panel->IsShowing());

	// The refusal is not remembered: saving under the same name asks again, this time by way of
	// the button.
	f.app.Click(f.Button(panel.get(), true));
	alert = wait_for_alert(f.app);
	ASSERT_NE(alert, nullptr);
	alert->Lock();
	BPoint replace = center_of(alert->ButtonAt(1), alert->ButtonAt(1)->Bounds());
	EXPECT_STREQ(alert->ButtonAt(1)->Label(), "Replace");
	alert->Unlock();
	f.app.Click(replace);
	BMessage reply;
	ASSERT_TRUE(f.recorder->Next(&reply));
	// Without a model message a save is reported with the default code for save requests.
	EXPECT_EQ(reply.what, uint32(B_SAVE_REQUESTED));
	EXPECT_STREQ(reply.GetString("name", ""), "a.txt");
	EXPECT_FALSE(panel->IsShowing());
}

TEST(FilePanel, PointedAtAFileShowsItsFolderWithTheFileSelected)
{
	Fixture f;
	// Both modes share the navigation, but the save panel also has to put the file's name in its
	// field.
	for (file_panel_mode mode : {B_OPEN_PANEL, B_SAVE_PANEL}) {
		auto panel = f.Make(mode, B_FILE_NODE);
		panel->SetPanelDirectory((f.dir + "/sub/deep.txt").c_str());
		ASSERT_TRUE(f.Loaded(panel.get()));
		EXPECT_EQ(f.Shown(panel.get()), f.dir + "/sub");
		EXPECT_EQ(f.Selected(panel.get()), std::vector<std::string>{"deep.txt"});
		entry_ref shown;
		panel->GetPanelDirectory(&shown);
		EXPECT_EQ(ref_path(shown), f.dir + "/sub");
		if (mode == B_SAVE_PANEL) {
			PanelWindow* window = Fixture::Window(panel.get());
			window->Lock();
			EXPECT_STREQ(window->NameField()->Text(), "deep.txt");
			window->Unlock();
		}
		// By entry and by ref of a folder: shown with nothing selected.
		BEntry entry(f.dir.c_str());
		panel->SetPanelDirectory(&entry);
		ASSERT_TRUE(f.Loaded(panel.get()));
		EXPECT_EQ(f.Shown(panel.get()), f.dir);
	}
}

TEST(FilePanel, FollowsTheFolderThroughTheNodeMonitor)
{
	Fixture f;
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE);
	// The panel has finished loading, so these three changes can reach the list only through the
	// node monitor: an arrival, a rename that takes one name away and brings another, and a
	// removal.
	touch(f.dir + "/new.txt");
	rename((f.dir + "/c.txt").c_str(), (f.dir + "/d.txt").c_str());
	unlink((f.dir + "/a.txt").c_str());
	std::vector<std::string> expected{"sub", "b.png", "d.txt", "new.txt"};
	// Names locks the window a second time inside the check. This works because a looper's lock
	// can be taken again by the thread that holds it.
	EXPECT_TRUE(f.Until(panel.get(), [&](PanelWindow*) {
		return f.Names(panel.get()) == expected;
	})) << testing::PrintToString(f.Names(panel.get()));
}

TEST(FilePanel, AnUnreadableFolderShowsAnError)
{
	Fixture f;
	auto panel = f.Make(B_OPEN_PANEL, B_DIRECTORY_NODE);
	// Neither gone nor deeper exists, so reading this folder has to fail.
	std::string gone = f.dir + "/gone/deeper";
	panel->SetPanelDirectory((gone + "/").c_str());
	ASSERT_TRUE(f.Loaded(panel.get()));
	PanelWindow* window = Fixture::Window(panel.get());
	window->Lock();
	EXPECT_NE(window->LoadStatus(), B_OK);
	EXPECT_NE(std::string(window->StatusText()).find("Cannot read"), std::string::npos)
	    << window->StatusText();
	EXPECT_NE(window->List()->EmptyText().find("cannot be read"), std::string::npos);
	// The shown folder of a folder panel cannot be chosen when it cannot be read.
	EXPECT_FALSE(window->DefaultButton()->IsEnabled());
	window->Unlock();

	// Root may read a folder whatever its mode, so the permission error can only be produced for
	// other users.
	if (geteuid() != 0) {
		std::string locked = f.dir + "/locked";
		mkdir(locked.c_str(), 0);
		panel->SetPanelDirectory(locked.c_str());
		ASSERT_TRUE(f.Loaded(panel.get()));
		window->Lock();
		EXPECT_EQ(window->LoadStatus(), B_PERMISSION_DENIED);
		window->Unlock();
		// Mode 0 would also keep a recursive removal of the tree from opening this folder.
		chmod(locked.c_str(), 0755);
	}
}

TEST(FilePanel, AFolderOfManyEntriesArrivesInSortedBatches)
{
	Fixture f;
	std::string big = f.dir + "/big";
	mkdir(big.c_str(), 0755);
	const int32 kCount = 20000;
	for (int32 i = 0; i < kCount; i++) {
		char name[32];
		// 7919 has no factor in common with 20000, so each number below 20000 comes up exactly
		// once, out of order: 00000, 07919, 15838, 03757 and so on. Padding to five digits makes
		// the order of the names the order of the numbers.
		snprintf(name, sizeof(name), "%05d", (int)((i * 7919) % kCount));
		int fd = open((big + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
		close(fd);
	}
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE);
	panel->SetPanelDirectory(big.c_str());
	ASSERT_TRUE(f.Loaded(panel.get()));
	std::vector<std::string> names = f.Names(panel.get());
	// The exact count shows that no row is lost or listed twice between the batches.
	ASSERT_EQ(names.size(), size_t(kCount));
	EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
	// Sorting by size then reverses on a second click of the same column.
	PanelWindow* window = Fixture::Window(panel.get());
	window->Lock();
	// Column 0 is the name, by which the list is already sorted, so this call reverses the order.
	window->SortBy(0);
	window->Unlock();
	names = f.Names(panel.get());
	EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));
}

TEST(FilePanel, NamesOfAnyBytesAreShownSafely)
{
	// Each byte that is not part of valid UTF-8 gets its own replacement character: a three-byte
	// sequence cut after two gives two, an overlong slash two and an encoded surrogate three.
	// Control characters such as tab and newline are replaced too, while valid text stays as it
	// is.
	struct Case
	{
		const char* name;
		const char* shown;
	} cases[] = {
	    {"plain.txt", "plain.txt"},
	    {"caf\xc3\xa9", "caf\xc3\xa9"},
	    {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
	    {"tab\there\n", "tab\xef\xbf\xbdhere\xef\xbf\xbd"},
	    {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},
	    {"over\xc0\xaf", "over\xef\xbf\xbd\xef\xbf\xbd"},
	    {"sur\xed\xa0\x80", "sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(BPrivate::panel_display_name(c.name), c.shown) << c.name;

	Fixture f;
	touch(f.dir + "/bad\xff\x01name");
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE);
	// The row is looked up by the raw bytes, since Names returns the names on disk and not the
	// text drawn.
	f.app.DoubleClick(f.Row(panel.get(), "bad\xff\x01name"));
	BMessage reply;
	ASSERT_TRUE(f.recorder->Next(&reply));
	// Replacement is for display only; the reply must carry the original bytes or the file could
	// not be opened.
	EXPECT_EQ(refs_of(reply), std::vector<std::string>{f.dir + "/bad\xff\x01name"});
}

TEST(FilePanel, SizeTexts)
{
	EXPECT_EQ(BPrivate::panel_size_text(0), "0 bytes");
	// One byte is the only singular.
	EXPECT_EQ(BPrivate::panel_size_text(1), "1 byte");
	// Units are steps of 1024: 1536 / 1024 = 1.5.
	EXPECT_EQ(BPrivate::panel_size_text(1536), "1.5 KiB");
	EXPECT_EQ(BPrivate::panel_size_text(5LL << 30), "5.0 GiB");
}

TEST(FilePanel, ModalAndKeptShowingWhenNotHiddenWhenDone)
{
	Fixture f;
	BMessenger target(f.recorder);
	BEntry entry(f.dir.c_str());
	entry_ref ref;
	entry.GetRef(&ref);
	// The last two arguments make the panel modal and keep it from hiding when a choice is made.
	BFilePanel panel(
	    B_OPEN_PANEL, &target, &ref, B_FILE_NODE, false, nullptr, nullptr, true, false);
	EXPECT_EQ(panel.Window()->Feel(), B_MODAL_APP_WINDOW_FEEL);
	panel.Show();
	ASSERT_TRUE(f.Loaded(&panel));
	// Two rounds show that the panel still answers after its first reply.
	for (const char* name : {"a.txt", "c.txt"}) {
		f.app.DoubleClick(f.Row(&panel, name));
		BMessage reply;
		ASSERT_TRUE(f.recorder->Next(&reply));
		EXPECT_EQ(refs_of(reply), std::vector<std::string>{f.dir + "/" + name});
		EXPECT_TRUE(panel.IsShowing());
	}
	panel.Hide();
	EXPECT_FALSE(panel.IsShowing());
}

TEST(FilePanel, AClickOnAColumnTitleSortsByItAndASecondReverses)
{
	Fixture f;
	auto panel = f.Make(B_OPEN_PANEL, B_FILE_NODE);
	PanelWindow* window = Fixture::Window(panel.get());
	window->Lock();
	BView* header = window->FindView("header");
	ASSERT_NE(header, nullptr);
	// The columns are laid out in the header's width less that of the scroll bar, so the same
	// width has to be passed to find where the size column starts.
	float width = header->Bounds().Width() - B_V_SCROLL_BAR_WIDTH;
	BPoint size = header->ConvertToScreen(BPoint(
	    floorf(BPrivate::panel_size_column(width) + 10), floorf(header->Bounds().Height() / 2)));
	window->Unlock();
	f.app.Click(size);
	// Sizes 1, 2 and 4 in rising order; the folder stays on top whatever the column.
	EXPECT_EQ(f.Names(panel.get()), (std::vector<std::string>{"sub", "c.txt", "b.png", "a.txt"}));
	// New entries take their place in the order, and move as they are written to.
	touch(f.dir + "/m.txt", "");
	// The new file has 0 bytes and goes before c.txt with its 1 byte.
	EXPECT_TRUE(f.Until(panel.get(), [&](PanelWindow*) {
		return f.Names(panel.get()) ==
		       std::vector<std::string>{"sub", "m.txt", "c.txt", "b.png", "a.txt"};
	}));
	// The same file is rewritten in place, so its name does not change and only its size does.
	// With 3 bytes it belongs between b.png with 2 and a.txt with 4.
	touch(f.dir + "/m.txt", "xyz");
	EXPECT_TRUE(f.Until(panel.get(), [&](PanelWindow*) {
		return f.Names(panel.get()) ==
		       std::vector<std::string>{"sub", "c.txt", "b.png", "m.txt", "a.txt"};
	}));
	// The second click turns the sizes round to 4, 3, 2, 1, but the folder is not moved to the
	// end.
	f.app.Click(size);
	EXPECT_EQ(f.Names(panel.get()),
	    (std::vector<std::string>{"sub", "a.txt", "m.txt", "b.png", "c.txt"}));
}
