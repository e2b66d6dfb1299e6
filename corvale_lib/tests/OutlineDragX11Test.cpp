// The outline list on a private Xvfb with another X client: files that client drags onto the
// list through XDND arrive as refs and move into the folder row under the drop; rows dragged out
// of the list over the client's window are offered to it as a text/uri-list.
#include "corvale_lib/EntryMover.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "corvale_lib/Pooler.h"

#include <app/Application.h>
#include <app/Message.h>
#include <display/x11/X11Display.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "testing/XvfbServer.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef CursorShape

namespace fs = std::filesystem;

namespace {

// Runs in the window's thread while the tests look on from their own, so everything it records for
// them is atomic.
class DropView : public KOutlineEntryListView
{
public:
	DropView()
	    : KOutlineEntryListView(BRect(0, 0, 299, 299), "outline", B_MINI_ICON, LIST_UNFOLD,
	          B_FOLLOW_ALL, B_WILL_DRAW)
	{
	}
	bool InitiateDrag(BPoint where, int32 index, bool wasSelected) override
	{
		// The base class decides whether a drag begins. The flag is only ever raised: a later call
		// that starts nothing must not hide a drag the test has yet to see.
		bool started = KOutlineEntryListView::InitiateDrag(where, index, wasSelected);
		dragging = dragging || started;
		return started;
	}
	void MessageReceived(BMessage* message) override
	{
		// Noted for dropped data only, before the base class gets the message and acts on it.
		if (message->what == B_SIMPLE_DATA && message->WasDropped())
			remote = message->IsSourceRemote();
		// The status is stored before the count goes up, so a test that sees the count change
		// reads the status that belongs to it. A message without a status counts as B_ERROR.
		if (message->what == kEntryDropDone) {
			status = message->GetInt32("status", B_ERROR);
			done++;
		}
		KOutlineEntryListView::MessageReceived(message);
	}
	std::atomic<bool> dragging{false};
	std::atomic<bool> remote{false};
	std::atomic<int32> status{B_ERROR};
	std::atomic<int32> done{0};
};

// Polls in the caller's thread: up to 20000 tries with a sleep of 1000 microseconds after each, so
// about 20 seconds before it gives up with false. The condition may act as well as look; the drag
// test sends pointer moves from inside it.
template <typename F>
bool
wait_until(F condition)
{
	for (int i = 0; i < 20000; i++) {
		if (condition())
			return true;
		snooze(1000);
	}
	return false;
}

// Looks only at the direct children of the root window and returns the first one with exactly this
// title, or None. A window nested deeper, as inside a window manager's frame, would not be found.
Window
find_window(::Display* dpy, const char* title)
{
	Window root, parent, *children = nullptr;
	unsigned int count = 0;
	Window found = None;
	XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count);
	for (unsigned int i = 0; i < count && found == None; i++) {
		char* name = nullptr;
		// Windows without a title are passed over. Xlib allocates the name, so it is freed whether
		// or not it matched.
		if (XFetchName(dpy, children[i], &name) && name != nullptr) {
			if (strcmp(name, title) == 0)
				found = children[i];
			XFree(name);
		}
	}
	if (children != nullptr)
		XFree(children);
	return found;
}

// Takes events off the queue until one has the wanted type and throws the others away, so events
// must be asked for in the order they arrive. XNextEvent blocks on an empty queue; asking XPending
// first keeps the time limit of wait_until in force.
bool
next_event(::Display* dpy, int type, XEvent* out)
{
	return wait_until([&] {
		while (XPending(dpy) > 0) {
			XNextEvent(dpy, out);
			if (out->type == type)
				return true;
		}
		return false;
	});
}

// Sends one XDND message of five values. Format 32 data is an array of long in Xlib, even where
// long has 64 bits. With an empty event mask the server delivers the event to the client that
// created the window, whatever that client has selected.
void
send_client(::Display* dpy, Window to, const char* type, long l0, long l1, long l2, long l3,
    long l4)
{
	XEvent e{};
	e.xclient.type = ClientMessage;
	e.xclient.window = to;
	e.xclient.message_type = XInternAtom(dpy, type, False);
	e.xclient.format = 32;
	long values[5] = {l0, l1, l2, l3, l4};
	for (int i = 0; i < 5; i++)
		e.xclient.data.l[i] = values[i];
	XSendEvent(dpy, to, False, NoEventMask, &e);
	XFlush(dpy);
}

} // namespace

// The list in a window of its own on a private Xvfb, showing a folder of a few entries.
class OutlineDragX11 : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Without a server the test is skipped, not failed. TearDown runs even then, with the
		// pointers below still null.
		fServer = std::make_unique<kits_testing::XvfbServer>(800, 600);
		if (!fServer->Running())
			GTEST_SKIP() << fServer->Why();
		display::X11Display* x11 = display::X11Display::Open(fServer->Name().c_str());
		ASSERT_NE(x11, nullptr);
		// Set before the application and the window are made, so that they use the private server.
		display::Display::SetDefault(x11);
		std::promise<BApplication*> made;
		auto ready = made.get_future();
		// Run() blocks until the application quits, so the application is made, run and deleted in
		// a thread of its own. The promise hands its pointer over, and get() holds SetUp back
		// until it exists.
		fLoop = std::thread([&made] {
			BApplication* app = new BApplication("application/x-vnd.corvale-drag-x11-test");
			made.set_value(app);
			app->Run();
			delete app;
		});
		fApp = ready.get();
		main_pooler = new KPooler();

		fRoot = fs::path(getenv("HOME")) / "drop";
		fs::create_directories(fRoot / "box");
		fs::create_directories(fRoot / "away");
		// The space in this name has to travel as %20 in the URI, so the file is found only if the
		// list decodes it.
		std::ofstream(fRoot / "away" / "one two.txt") << "one";
		std::ofstream(fRoot / "away" / "three") << "three";

		fWindow = new BWindow(BRect(100, 100, 399, 399), "outline drop", B_TITLED_WINDOW, 0);
		fView = new DropView();
		fWindow->AddChild(fView);
		fWindow->Show();
		entry_ref folder;
		ASSERT_EQ(get_ref_for_path(fRoot.c_str(), &folder), B_OK);
		fWindow->Lock();
		fView->SetDirectory(&folder, true);
		fWindow->Unlock();
		// The listing runs on after SetDirectory returns. RowPoint gives -1 until the row is
		// there.
		ASSERT_TRUE(wait_until([&] { return RowPoint("away").x >= 0; }));

		// A second connection to the same server plays the other client.
		fOther = XOpenDisplay(fServer->Name().c_str());
		ASSERT_NE(fOther, nullptr);
		// Existing is not enough: the window must also be viewable before drags and pointer input
		// can be aimed at it.
		ASSERT_TRUE(wait_until([&] {
			fTarget = find_window(fOther, "outline drop");
			if (fTarget == None)
				return false;
			XWindowAttributes attributes;
			return XGetWindowAttributes(fOther, fTarget, &attributes)
			    && attributes.map_state == IsViewable;
		}));
	}
	// Also runs after a skip or a failed assertion in SetUp, hence the null checks. The window
	// goes first, then the application's thread, and only then the pooler and the display that
	// both may use.
	void TearDown() override
	{
		if (fOther != nullptr)
			XCloseDisplay(fOther);
		if (fWindow != nullptr && fWindow->Lock())
			fWindow->Quit();
		// The thread deletes the application once Run() returns. It has to be joined, since
		// destroying a joinable std::thread ends the process.
		if (fApp != nullptr) {
			fApp->PostMessage(B_QUIT_REQUESTED);
			fLoop.join();
		}
		delete main_pooler;
		main_pooler = nullptr;
		display::Display::SetDefault(nullptr);
	}

	// The screen point on the name of the row of that name, (-1, -1) while there is none.
	BPoint RowPoint(const char* name)
	{
		// The window is locked for the whole search, as rows come and go in its own thread.
		BPoint point(-1, -1);
		fWindow->Lock();
		for (int32 i = 0; i < fView->CountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(fView->ItemAt(i));
			if (row != nullptr && strcmp(row->Name(), name) == 0) {
				// XDND and XTest take whole pixels, so the middle of the row is rounded down: a
				// row from 116 to 131 gives 123.5 and so 123.
				BRect frame = fView->ConvertToScreen(fView->ItemFrame(i));
				point = BPoint(frame.left + 60, floorf((frame.top + frame.bottom) / 2));
			}
		}
		fWindow->Unlock();
		return point;
	}

	std::unique_ptr<kits_testing::XvfbServer> fServer;
	std::thread fLoop;
	BApplication* fApp = nullptr;
	fs::path fRoot;
	BWindow* fWindow = nullptr;
	DropView* fView = nullptr;
	::Display* fOther = nullptr;
	Window fTarget = None;
};

// The test plays the XDND source: it enters, gives a position, waits for the status, drops, serves
// the data and waits for the finish. Each wait keeps the two sides in step.
TEST_F(OutlineDragX11, FilesDraggedByAnotherClientMoveIntoTheFolderRowUnderTheDrop)
{
	BPoint box = RowPoint("box");
	// Never mapped; it only owns the selection and receives the replies.
	Window source = XCreateSimpleWindow(fOther, DefaultRootWindow(fOther), 0, 0, 1, 1, 0, 0, 0);
	Atom uriList = XInternAtom(fOther, "text/uri-list", False);
	// Owned before the drag enters, because the list fetches the data from the owner of this
	// selection.
	XSetSelectionOwner(fOther, XInternAtom(fOther, "XdndSelection", False), source, CurrentTime);
	// The top byte carries the protocol version, 5. The lowest bit stays clear, which says that
	// the types offered, here just one, are all in the message itself.
	send_client(fOther, fTarget, "XdndEnter", source, 5L << 24, uriList, None, None);
	// The screen point is packed into one value, x in the upper 16 bits and y in the lower: (160,
	// 140) becomes 160 * 65536 + 140 = 10485900.
	send_client(fOther, fTarget, "XdndPosition", source, 0, (long(box.x) << 16) | long(box.y),
	    CurrentTime, XInternAtom(fOther, "XdndActionMove", False));
	XEvent e;
	ASSERT_TRUE(next_event(fOther, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(fOther, "XdndStatus", False));
	send_client(fOther, fTarget, "XdndDrop", source, 0, CurrentTime, 0, 0);
	ASSERT_TRUE(next_event(fOther, SelectionRequest, &e));
	XSelectionRequestEvent request = e.xselectionrequest;
	EXPECT_EQ(request.target, uriList);
	std::string uris = "file://" + (fRoot / "away").string() + "/one%20two.txt\r\nfile://"
	    + (fRoot / "away" / "three").string() + "\r\n";
	// The property must be filled before the SelectionNotify below, which tells the list that it
	// can read it.
	XChangeProperty(fOther, request.requestor, request.property, uriList, 8, PropModeReplace,
	    (const unsigned char*)uris.data(), int(uris.size()));
	XEvent notify{};
	notify.xselection.type = SelectionNotify;
	notify.xselection.requestor = request.requestor;
	notify.xselection.selection = request.selection;
	notify.xselection.target = request.target;
	notify.xselection.property = request.property;
	notify.xselection.time = request.time;
	XSendEvent(fOther, request.requestor, False, 0, &notify);
	XFlush(fOther);
	ASSERT_TRUE(next_event(fOther, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(fOther, "XdndFinished", False));

	// XdndFinished ends the exchange between the clients, while the move reports its end
	// separately. Both files belong to one move, so one report is expected.
	ASSERT_TRUE(wait_until([&] { return fView->done.load() == 1; }));
	EXPECT_TRUE(fView->remote.load());
	EXPECT_EQ(fView->status.load(), B_OK);
	EXPECT_TRUE(fs::exists(fRoot / "box" / "one two.txt"));
	EXPECT_TRUE(fs::exists(fRoot / "box" / "three"));
	// Gone from its old folder, so it was moved and not copied.
	EXPECT_FALSE(fs::exists(fRoot / "away" / "three"));
}

// The roles are swapped: the list is the source, driven by real pointer input through XTest, and
// the test answers as the target.
TEST_F(OutlineDragX11, RowsDraggedOutAreOfferedToAnotherClientAsURIs)
{
	// The other client's window, ready to take drops.
	Window aware = XCreateSimpleWindow(
	    fOther, DefaultRootWindow(fOther), 500, 100, 200, 200, 0, 0, 0);
	// A long because the property has format 32. Its value is the highest XDND version the window
	// supports.
	long version = 5;
	XChangeProperty(fOther, aware, XInternAtom(fOther, "XdndAware", False), XA_ATOM, 32,
	    PropModeReplace, (const unsigned char*)&version, 1);
	XMapWindow(fOther, aware);
	XSync(fOther, False);
	ASSERT_TRUE(wait_until([&] {
		XWindowAttributes attributes;
		return XGetWindowAttributes(fOther, aware, &attributes)
		    && attributes.map_state == IsViewable;
	}));
	Atom uriList = XInternAtom(fOther, "text/uri-list", False);

	BPoint away = RowPoint("away");
	fWindow->Lock();
	// IndexOf wants a point in the view, so the row's height on the screen is converted back. The
	// row is selected before the press so that it is what the drag carries.
	fView->Select(fView->IndexOf(BPoint(10, fView->ConvertFromScreen(away).y)));
	fWindow->Unlock();
	::Display* input = XOpenDisplay(fServer->Name().c_str());
	ASSERT_NE(input, nullptr);
	// Screen -1 means the one the pointer is on. The pointer has to be over the row before the
	// button goes down.
	XTestFakeMotionEvent(input, -1, int(away.x), int(away.y), CurrentTime);
	XTestFakeButtonEvent(input, 1, True, CurrentTime);
	XFlush(input);
	// Moves until the list has started its drag (a move that comes with the press may be
	// merged into the next one).
	int step = 0;
	ASSERT_TRUE(wait_until([&] {
		if (fView->dragging.load())
			return true;
		// Alternates between 11 and 10 pixels to the right, because a move to the point where the
		// pointer already is would make no event.
		XTestFakeMotionEvent(input, -1, int(away.x) + 10 + (++step % 2), int(away.y), CurrentTime);
		XFlush(input);
		return false;
	}));
	XEvent e;
	bool entered = false;
	// Both points lie inside the other window, which covers 500 to 699 across and 100 to 299 down.
	// After each move the messages are read up to a position, so the event kept in e is one from
	// the drag.
	for (int x : {560, 600}) {
		XTestFakeMotionEvent(input, -1, x, 200, CurrentTime);
		XFlush(input);
		while (next_event(fOther, ClientMessage, &e)) {
			if (e.xclient.message_type == XInternAtom(fOther, "XdndEnter", False)) {
				entered = true;
				EXPECT_EQ((Atom)e.xclient.data.l[2], uriList);
			}
			if (e.xclient.message_type == XInternAtom(fOther, "XdndPosition", False))
				break;
		}
	}
	ASSERT_TRUE(entered);
	// The first value of these messages names the source window, which is where the answers go.
	Window source = (Window)e.xclient.data.l[0];
	// The 1 accepts the drop. It is sent before the button is released, since a source drops only
	// on a target that has accepted.
	send_client(fOther, source, "XdndStatus", aware, 1, 0, 0,
	    XInternAtom(fOther, "XdndActionCopy", False));
	XTestFakeButtonEvent(input, 1, False, CurrentTime);
	XFlush(input);
	bool dropped = false;
	// Positions still in the queue are passed over.
	while (!dropped && next_event(fOther, ClientMessage, &e))
		dropped = e.xclient.message_type == XInternAtom(fOther, "XdndDrop", False);
	ASSERT_TRUE(dropped);
	Atom property = XInternAtom(fOther, "KITS_TEST_DROP", False);
	// Asks the list for its data, to be left in this property on the other client's window.
	XConvertSelection(fOther, XInternAtom(fOther, "XdndSelection", False), uriList, property,
	    aware, CurrentTime);
	XFlush(fOther);
	ASSERT_TRUE(next_event(fOther, SelectionNotify, &e));
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	ASSERT_EQ(XGetWindowProperty(fOther, aware, property, 0, 65536, True, AnyPropertyType, &type,
	              &format, &count, &after, &data),
	    Success);
	std::string offered(data != nullptr ? (const char*)data : "", count);
	if (data != nullptr)
		XFree(data);
	EXPECT_EQ(offered, "file://" + (fRoot / "away").string() + "\r\n");
	// Tells the list that the data has been taken, so that it can end the drag.
	send_client(fOther, source, "XdndFinished", aware, 1, 0, 0, 0);
	XCloseDisplay(input);
	// Nothing was moved: the other client only got the names.
	EXPECT_TRUE(fs::is_directory(fRoot / "away"));
}
