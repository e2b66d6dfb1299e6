// The outline list on a private Xvfb, taking files that another X client drags onto it through
// XDND: they arrive as refs and move into the folder row under the drop.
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
#undef CursorShape

namespace fs = std::filesystem;

namespace {

class DropView : public KOutlineEntryListView
{
public:
	DropView()
	    : KOutlineEntryListView(BRect(0, 0, 299, 299), "outline", B_MINI_ICON, LIST_UNFOLD,
	          B_FOLLOW_ALL, B_WILL_DRAW)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_SIMPLE_DATA && message->WasDropped())
			remote = message->IsSourceRemote();
		if (message->what == kEntryDropDone) {
			status = message->GetInt32("status", B_ERROR);
			done++;
		}
		KOutlineEntryListView::MessageReceived(message);
	}
	std::atomic<bool> remote{false};
	std::atomic<int32> status{B_ERROR};
	std::atomic<int32> done{0};
};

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

Window
find_window(::Display* dpy, const char* title)
{
	Window root, parent, *children = nullptr;
	unsigned int count = 0;
	Window found = None;
	XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count);
	for (unsigned int i = 0; i < count && found == None; i++) {
		char* name = nullptr;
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

TEST(OutlineDragX11, FilesDraggedByAnotherClientMoveIntoTheFolderRowUnderTheDrop)
{
	kits_testing::XvfbServer server(800, 600);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	display::X11Display* x11 = display::X11Display::Open(server.Name().c_str());
	ASSERT_NE(x11, nullptr);
	display::Display::SetDefault(x11);
	std::promise<BApplication*> made;
	auto ready = made.get_future();
	std::thread loop([&made] {
		BApplication* app = new BApplication("application/x-vnd.corvale-drag-x11-test");
		made.set_value(app);
		app->Run();
		delete app;
	});
	BApplication* app = ready.get();
	main_pooler = new KPooler();

	fs::path root = fs::path(getenv("HOME")) / "drop";
	fs::create_directories(root / "box");
	fs::create_directories(root / "away");
	std::ofstream(root / "away" / "one two.txt") << "one";
	std::ofstream(root / "away" / "three") << "three";

	BWindow* window = new BWindow(BRect(100, 100, 399, 399), "outline drop", B_TITLED_WINDOW, 0);
	auto* view = new DropView();
	window->AddChild(view);
	window->Show();
	entry_ref folder;
	ASSERT_EQ(get_ref_for_path(root.c_str(), &folder), B_OK);
	window->Lock();
	view->SetDirectory(&folder, true);
	window->Unlock();
	BPoint box(-1, -1);
	ASSERT_TRUE(wait_until([&] {
		window->Lock();
		for (int32 i = 0; i < view->CountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(view->ItemAt(i));
			if (row != nullptr && strcmp(row->Name(), "box") == 0) {
				BRect frame = view->ConvertToScreen(view->ItemFrame(i));
				box = BPoint(frame.left + 60, floorf((frame.top + frame.bottom) / 2));
			}
		}
		window->Unlock();
		return box.x >= 0;
	}));

	// The other client: a window of its own owning the drag's selection.
	::Display* src = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(src, nullptr);
	Window target = None;
	ASSERT_TRUE(wait_until([&] {
		target = find_window(src, "outline drop");
		if (target == None)
			return false;
		XWindowAttributes attributes;
		return XGetWindowAttributes(src, target, &attributes) && attributes.map_state == IsViewable;
	}));
	Window source = XCreateSimpleWindow(src, DefaultRootWindow(src), 0, 0, 1, 1, 0, 0, 0);
	Atom uriList = XInternAtom(src, "text/uri-list", False);
	XSetSelectionOwner(src, XInternAtom(src, "XdndSelection", False), source, CurrentTime);
	send_client(src, target, "XdndEnter", source, 5L << 24, uriList, None, None);
	send_client(src, target, "XdndPosition", source, 0, (long(box.x) << 16) | long(box.y),
	    CurrentTime, XInternAtom(src, "XdndActionMove", False));
	XEvent e;
	ASSERT_TRUE(next_event(src, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(src, "XdndStatus", False));
	send_client(src, target, "XdndDrop", source, 0, CurrentTime, 0, 0);
	ASSERT_TRUE(next_event(src, SelectionRequest, &e));
	XSelectionRequestEvent request = e.xselectionrequest;
	EXPECT_EQ(request.target, uriList);
	std::string uris = "file://" + (root / "away").string() + "/one%20two.txt\r\nfile://"
	    + (root / "away" / "three").string() + "\r\n";
	XChangeProperty(src, request.requestor, request.property, uriList, 8, PropModeReplace,
	    (const unsigned char*)uris.data(), int(uris.size()));
	XEvent notify{};
	notify.xselection.type = SelectionNotify;
	notify.xselection.requestor = request.requestor;
	notify.xselection.selection = request.selection;
	notify.xselection.target = request.target;
	notify.xselection.property = request.property;
	notify.xselection.time = request.time;
	XSendEvent(src, request.requestor, False, 0, &notify);
	XFlush(src);
	ASSERT_TRUE(next_event(src, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(src, "XdndFinished", False));

	ASSERT_TRUE(wait_until([&] { return view->done.load() == 1; }));
	EXPECT_TRUE(view->remote.load());
	EXPECT_EQ(view->status.load(), B_OK);
	EXPECT_TRUE(fs::exists(root / "box" / "one two.txt"));
	EXPECT_TRUE(fs::exists(root / "box" / "three"));
	EXPECT_FALSE(fs::exists(root / "away" / "three"));
	XCloseDisplay(src);

	if (window->Lock())
		window->Quit();
	app->PostMessage(B_QUIT_REQUESTED);
	loop.join();
	delete main_pooler;
	main_pooler = nullptr;
	display::Display::SetDefault(nullptr);
}
