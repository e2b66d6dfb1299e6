// Drag and drop between two windows on the headless screen.
#include <interface/View.h>

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

#include <kernel/OS.h>

namespace {

// Starts a drag as soon as the mouse button goes down, either with an image or with a plain
// outline.
class Source : public BView
{
public:
	Source(BRect frame, bool withImage) :
	    BView(frame, "source", B_FOLLOW_NONE, 0), fWithImage(withImage)
	{
	}
	void MouseDown(BPoint where) override
	{
		BMessage message(B_SIMPLE_DATA);
		// A recognisable payload: the target reads it back, which shows that the contents
		// travelled and not just the code.
		message.AddInt32("indexes", 7);
		if (fWithImage) {
			// DragMessage() takes over the bitmap, so it must come from the heap and is not
			// deleted here. The message may live on the stack.
			BBitmap* image = new BBitmap(BRect(0, 0, 9, 9), B_RGB32);
			DragMessage(&message, image, B_OP_BLEND, BPoint(5, 5));
		} else {
			DragMessage(&message, BRect(where.x - 5, where.y - 5, where.x + 5, where.y + 5));
		}
	}

private:
	bool fWithImage;
};

// Notes what a drag does over it. Pointer moves without a drag are left out, so the list of
// transits holds only those of the drag.
class Target : public BView
{
public:
	Target(BRect frame) : BView(frame, "target", B_FOLLOW_NONE, 0) {}
	void MouseMoved(BPoint where, uint32 transit, const BMessage* drag) override
	{
		if (drag != nullptr) {
			transits.push_back(transit);
			dragWhat = drag->what;
		}
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what != B_SIMPLE_DATA) {
			BView::MessageReceived(message);
			return;
		}
		drops++;
		wasDropped = message->WasDropped();
		// Fetches the drop point in screen coordinates and, through the argument, the offset of
		// the pointer within the dragged image.
		dropPoint = message->DropPoint(&dropOffset);
		message->FindInt32("indexes", &index);
	}

	std::vector<uint32> transits;
	uint32 dragWhat = 0;
	int drops = 0;
	bool wasDropped = false;
	BPoint dropPoint, dropOffset;
	int32 index = 0;
};

} // namespace

TEST(DragAndDrop, TheMessageTravelsToTheViewUnderThePointerInAnotherWindow)
{
	for (bool withImage : {false, true}) {
		SCOPED_TRACE(withImage);
		kits_testing::HeadlessApp app(400, 200);
		BWindow* from = new BWindow(BRect(0, 0, 99, 99), "from", B_TITLED_WINDOW, 0);
		BWindow* to =
		    new BWindow(BRect(200, 0, 299, 99), "to", B_TITLED_WINDOW, B_WILL_ACCEPT_FIRST_CLICK);
		from->AddChild(new Source(BRect(0, 0, 99, 99), withImage));
		Target* target = new Target(BRect(10, 10, 89, 89));
		to->AddChild(target);
		to->Show();
		// Shown last, so that the source window is in front when the press comes.
		from->Show();
		ASSERT_TRUE(app.WaitUntilIdle());

		app.MoveTo(BPoint(50, 50));
		app.Press();
		app.MoveTo(BPoint(150, 50));
		if (withImage) { // the image follows the pointer, above everything, and lets it through
			// Two windows and the drag image. This point lies between the windows, so the image is
			// seen on its own there.
			EXPECT_EQ(app.Screen()->Stack().size(), 3u);
		}
		app.MoveTo(BPoint(250, 50));
		// The second, tiny move gives the target a transit of "inside" after the "entered" of the
		// first.
		app.MoveTo(BPoint(251, 51));
		app.Release();

		// The exact list: the release adds neither another move nor an exit.
		EXPECT_EQ(target->transits, (std::vector<uint32>{B_ENTERED_VIEW, B_INSIDE_VIEW}));
		EXPECT_EQ(target->dragWhat, (uint32)B_SIMPLE_DATA);
		EXPECT_EQ(target->drops, 1);
		EXPECT_TRUE(target->wasDropped);
		// The target starts at (210, 10) on the screen, so in its own coordinates the same point
		// would be (41, 41).
		EXPECT_EQ(target->dropPoint, BPoint(251, 51));
		EXPECT_EQ(target->index, 7);
		// The image must be gone after the drop, leaving the two windows.
		EXPECT_EQ(app.Screen()->Stack().size(), 2u);
		if (withImage) {
			EXPECT_EQ(target->dropOffset, BPoint(5, 5));
		}
	}
}

TEST(DragAndDrop, FilesDroppedByAnotherProgramArriveAsRefs)
{
	std::string folder = kits_testing::make_temp_dir("drop");
	for (const char* name : {"a picture.jpg", "b.txt"}) {
		FILE* f = fopen((folder + "/" + name).c_str(), "w");
		ASSERT_NE(f, nullptr);
		fclose(f);
	}

	kits_testing::HeadlessApp app(400, 200);
	BWindow* window = new BWindow(BRect(0, 0, 99, 99), "to", B_TITLED_WINDOW, 0);
	class Files : public BView
	{
	public:
		Files() : BView(BRect(0, 0, 99, 99), "files", B_FOLLOW_NONE, 0) {}
		void MouseMoved(BPoint, uint32 transit, const BMessage* drag) override
		{
			// Once set it stays set, so later transits of the same drag do not hide the entry.
			if (drag != nullptr)
				entered = entered || transit == B_ENTERED_VIEW;
		}
		void MessageReceived(BMessage* message) override
		{
			if (message->what != B_SIMPLE_DATA)
				return BView::MessageReceived(message);
			remote = message->IsSourceRemote();
			entry_ref ref;
			// Goes up through the indexes until one is missing, so the names keep the order in
			// which the refs were added.
			for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
				names.push_back(ref.name);
		}
		bool entered = false;
		bool remote = false;
		std::vector<std::string> names;
	};
	Files* files = new Files;
	window->AddChild(files);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	// Only this machine's files: no host, or localhost; escapes decoded; either line end.
	std::string list = "# from a file manager\r\n";
	// Of the five lines only this one and the localhost one may arrive. The comment, the web
	// address and the file on another host are dropped, and %20 must turn into the space of the
	// real file name.
	list += "file://" + folder + "/a%20picture.jpg\r\n";
	list += "https://example.org/x\r\n";
	list += "file://elsewhere" + folder + "/b.txt\r\n";
	list += "file://localhost" + folder + "/b.txt\n";
	app.Screen()->DropFromOutside(50, 50, list);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_TRUE(files->entered);
	EXPECT_TRUE(files->remote);
	EXPECT_EQ(files->names, (std::vector<std::string>{"a picture.jpg", "b.txt"}));

	// The files are looked up when the window takes the drop, never on the display's thread:
	// one that only comes while the window is busy is found.
	files->names.clear();
	// While the test holds the lock the window cannot take the drop, so the file can be created
	// after the drop was made.
	ASSERT_TRUE(window->Lock());
	app.Screen()->DropFromOutside(50, 50, "file://" + folder + "/later/c.txt\r\n");
	// The whole folder is missing at the moment of the drop. A lookup made then would fail, and
	// the list below would stay empty.
	ASSERT_EQ(mkdir((folder + "/later").c_str(), 0755), 0);
	FILE* later = fopen((folder + "/later/c.txt").c_str(), "w");
	ASSERT_NE(later, nullptr);
	fclose(later);
	// From here on the window can handle the drop, by which time the file exists.
	window->Unlock();
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(files->names, std::vector<std::string>{"c.txt"});
	window->Lock();
	window->Quit();
}

namespace {

// Holds its window in the middle of one dispatch until told to go on.
class Holder : public BView
{
public:
	Holder(sem_id inside, sem_id go) :
	    BView(BRect(0, 0, 9, 9), "holder", B_FOLLOW_NONE, 0), fInside(inside), fGo(go)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what != 'hold') {
			BView::MessageReceived(message);
			return;
		}
		// Tells the test that the handler is running, then blocks the window's thread until the
		// test releases the other semaphore.
		release_sem(fInside);
		acquire_sem(fGo);
	}

private:
	// Both belong to the test, which deletes them after the window has quit.
	sem_id fInside, fGo;
};

} // namespace

// The idle wait reads each window's count of dispatched messages: one still being handled
// (a source's release, about to post the drop to another window) must not be counted yet, or
// the wait can end before the drop arrives.
TEST(DragAndDrop, AMessageCountsAsDispatchedOnlyOnceHandled)
{
	kits_testing::HeadlessApp app(400, 200);
	// Both start at zero, so each side waits until the other has released.
	sem_id inside = create_sem(0, "inside");
	sem_id go = create_sem(0, "go");
	BWindow* window = new BWindow(BRect(0, 0, 99, 99), "held", B_TITLED_WINDOW, 0);
	Holder* holder = new Holder(inside, go);
	window->AddChild(holder);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());

	uint64 before, probes, during, after;
	bool work, running;
	// Taken while the window is idle, as the count to compare with.
	ASSERT_TRUE(BPrivate::window_idle_state(window, &before, &probes, &work, &running));
	BMessage hold('hold');
	ASSERT_EQ(window->PostMessage(&hold, holder), B_OK);
	// Returns once the handler is inside its message. Without this the next reading could come
	// before the dispatch had begun and would prove nothing.
	ASSERT_EQ(acquire_sem(inside), B_OK);
	ASSERT_TRUE(BPrivate::window_idle_state(window, &during, &probes, &work, &running));
	EXPECT_EQ(during, before) << "counted while its handler still runs";
	// The handler must be let go before the idle wait, which could not end while the window is
	// held.
	release_sem(go);
	ASSERT_TRUE(app.WaitUntilIdle());
	ASSERT_TRUE(BPrivate::window_idle_state(window, &after, &probes, &work, &running));
	EXPECT_GT(after, before);
	window->Lock();
	window->Quit();
	delete_sem(inside);
	delete_sem(go);
}

// The first round closes the source window during its drag; the second makes a full drag with a
// new source, to show that nothing of the first is left over. The target window serves both
// rounds, so its count of drops runs on.
TEST(DragAndDrop, ASourceWindowQuittingMidDragEndsTheDrag)
{
	kits_testing::HeadlessApp app(400, 200);
	BWindow* to =
	    new BWindow(BRect(200, 0, 299, 99), "to", B_TITLED_WINDOW, B_WILL_ACCEPT_FIRST_CLICK);
	Target* target = new Target(BRect(10, 10, 89, 89));
	to->AddChild(target);
	to->Show();
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		BWindow* from = new BWindow(BRect(0, 0, 99, 99), "from", B_TITLED_WINDOW, 0);
		from->AddChild(new Source(BRect(0, 0, 99, 99), true));
		from->Show();
		ASSERT_TRUE(app.WaitUntilIdle());
		app.MoveTo(BPoint(50, 50));
		app.Press();
		app.MoveTo(BPoint(150, 50));
		if (round == 0) {
			// The source goes while the button is still down: its drag goes with it.
			ASSERT_TRUE(from->Lock());
			// The mouse button is still down and the image is on the screen when the window goes.
			from->Quit();
			ASSERT_TRUE(app.WaitUntilIdle());
			// Only the target's window is left: both the source window and the drag image are
			// gone.
			EXPECT_EQ(app.Screen()->Stack().size(), 1u);
			app.Release();
			EXPECT_EQ(target->drops, 0);
		} else {
			// A later drag runs as usual.
			app.MoveTo(BPoint(250, 50));
			app.Release();
			// The total over both rounds, so the first one contributed nothing.
			EXPECT_EQ(target->drops, 1);
			from->Lock();
			from->Quit();
		}
	}
}

namespace {

// Takes its neighbour away when a drag leaves it, as a drop zone dropping its marker does.
class Dropper : public BView
{
public:
	// Holds the address of the test's own pointer, so that clearing it after the deletion is
	// visible to the test.
	Dropper(BRect frame, BView** neighbour) :
	    BView(frame, "dropper", B_FOLLOW_NONE, 0), fNeighbour(neighbour)
	{
	}
	void MouseMoved(BPoint, uint32 transit, const BMessage* drag) override
	{
		// Acts only when a drag leaves, and the null check keeps a later exit from deleting the
		// view a second time.
		if (drag != nullptr && transit == B_EXITED_VIEW && *fNeighbour != nullptr) {
			(*fNeighbour)->RemoveSelf();
			delete *fNeighbour;
			*fNeighbour = nullptr;
		}
	}

private:
	BView** fNeighbour;
};

} // namespace

// Moving from the dropper to its neighbour makes the dropper delete the very view the drag is
// about to enter. The window must notice that the view has gone before it tells it of the entry.
TEST(DragAndDrop, AViewLeftByADragMayRemoveTheViewItGoesTo)
{
	kits_testing::HeadlessApp app(400, 200);
	BWindow* from = new BWindow(BRect(0, 0, 99, 99), "from", B_TITLED_WINDOW, 0);
	from->AddChild(new Source(BRect(0, 0, 99, 99), false));
	BWindow* to =
	    new BWindow(BRect(200, 0, 299, 99), "to", B_TITLED_WINDOW, B_WILL_ACCEPT_FIRST_CLICK);
	BView* neighbour = new Target(BRect(50, 0, 99, 99));
	to->AddChild(new Dropper(BRect(0, 0, 49, 99), &neighbour));
	to->AddChild(neighbour);
	to->Show();
	from->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	app.MoveTo(BPoint(50, 50));
	app.Press();
	// The target window starts at x 200, so 220 is column 20, in the dropper (0 to 49), and 270 is
	// column 70, where the neighbour was (50 to 99).
	app.MoveTo(BPoint(220, 50));
	app.MoveTo(BPoint(270, 50));
	app.Release();
	EXPECT_EQ(neighbour, nullptr);
	to->Lock();
	// The view is also out of the window's tree, not merely forgotten by the test's pointer.
	EXPECT_EQ(to->FindView("target"), nullptr);
	to->Quit();
	from->Lock();
	from->Quit();
}

namespace {

// Drags a 10 x 10 image: white, with a fully transparent left half for B_OP_ALPHA.
class ImageSource : public BView
{
public:
	ImageSource(BRect frame, drawing_mode mode) :
	    BView(frame, "source", B_FOLLOW_NONE, 0), fMode(mode)
	{
	}
	void MouseDown(BPoint) override
	{
		BBitmap* image = new BBitmap(BRect(0, 0, 9, 9), B_RGB32);
		uint32* bits = (uint32*)image->Bits();
		// BytesPerRow() / 4 is the row length in pixels, which may be more than 10 if rows are
		// padded. Both halves are white and differ only in the top byte, the alpha: 0 on the left,
		// 255 on the right.
		for (int32 y = 0; y < 10; y++) {
			for (int32 x = 0; x < 10; x++)
				bits[y * image->BytesPerRow() / 4 + x] = x < 5 ? 0x00ffffff : 0xffffffff;
		}
		BMessage message(B_SIMPLE_DATA);
		// With an offset of (0, 0) the image's top left corner sits at the pointer, which makes
		// its place on the screen easy to work out.
		DragMessage(&message, image, fMode, BPoint(0, 0));
	}

private:
	drawing_mode fMode;
};

} // namespace

TEST(DragAndDrop, TheImageIsComposedByItsDragMode)
{
	struct Case
	{
		drawing_mode mode;
		// Alpha shows the black view through the clear half. Blend takes the mean of white and
		// black, 0x80, and copy shows plain white; neither looks at the alpha, so their halves are
		// equal.
		uint32 left, right; // what shows at the image's left and right half over black
	} cases[] = {{B_OP_ALPHA, 0x000000, 0xffffff}, {B_OP_BLEND, 0x808080, 0x808080},
	    {B_OP_COPY, 0xffffff, 0xffffff}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.mode);
		kits_testing::HeadlessApp app(400, 200);
		BWindow* window = new BWindow(BRect(0, 0, 199, 99), "from", B_TITLED_WINDOW, 0);
		BView* source = new ImageSource(BRect(0, 0, 199, 99), c.mode);
		// A black background, so that whatever the image adds can be read straight from the
		// pixels.
		source->SetViewColor(0, 0, 0);
		window->AddChild(source);
		window->Show();
		ASSERT_TRUE(app.WaitUntilIdle());
		app.MoveTo(BPoint(20, 20));
		app.Press();
		// The image now covers 100 to 109 across and 50 to 59 down, so x 102 is in its left half
		// and x 107 in its right. The pixels are read before the release, while the image is still
		// shown.
		app.MoveTo(BPoint(100, 50));
		EXPECT_EQ(app.PixelAt(BPoint(102, 55)) & 0xffffff, c.left);
		EXPECT_EQ(app.PixelAt(BPoint(107, 55)) & 0xffffff, c.right);
		app.Release();
	}
}
