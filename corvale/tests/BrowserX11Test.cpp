// Corvale as a user starts it, on a private Xvfb: a window on the folder it was given, the
// three view modes switched from the keyboard (each draws differently; with CORVALE_SHOT_DIR
// set, their screenshots are kept there to be looked at), the entry dragged onto another program's
// window offers text/uri-list, and closing the last window ends the program.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/TestHome.h"
#include "testing/XvfbServer.h"

#ifndef CORVALE_LAUNCHER
#error "CORVALE_LAUNCHER names the program"
#endif

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string
shell(const std::string& command)
{
	std::string out;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return out;
	char buffer[256];
	while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
		out += buffer;
	pclose(pipe);
	return out;
}

pid_t
launch(const std::vector<std::string>& args)
{
	std::vector<std::string> words = {CORVALE_LAUNCHER};
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	pid_t pid = -1;
	if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
		return -1;
	return pid;
}

// The X window titled title once it is mapped (a bounded wait), or 0.
unsigned long
window_named(const std::string& title)
{
	for (int round = 0; round < 600; round++) {
		std::string id = shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
		if (!id.empty())
			return std::stoul(id.substr(0, id.find('\n')));
		usleep(50000);
	}
	return 0;
}

// The screen's pixels, as a checksum of a screenshot.
std::string
screen_sum(const std::string& keep = "")
{
	std::string file = keep.empty() ? kits_testing::test_home() + "/screen.png" : keep;
	shell("import -window root " + file + " 2>/dev/null");
	return shell("md5sum < " + file);
}

// Waits (boundedly) until the screen differs from before and then stays the same for a moment,
// that is until a change has been drawn completely.
std::string
changed_screen(const std::string& before)
{
	std::string now = before;
	for (int round = 0; round < 200 && now == before; round++) {
		usleep(50000);
		now = screen_sum();
	}
	for (int round = 0; round < 100; round++) {
		usleep(100000);
		std::string again = screen_sum();
		if (again == now)
			break;
		now = again;
	}
	return now;
}

bool
next_event(::Display* dpy, int type, XEvent* out)
{
	for (int i = 0; i < 10000; i++) {
		while (XPending(dpy) > 0) {
			XNextEvent(dpy, out);
			if (out->type == type)
				return true;
		}
		usleep(1000);
	}
	return false;
}

bool
exited(pid_t pid, int* status)
{
	for (int round = 0; round < 600; round++) {
		if (waitpid(pid, status, WNOHANG) == pid)
			return true;
		usleep(50000);
	}
	return false;
}

} // namespace

TEST(BrowserX11Test, ViewModesADragOutAndClosingTheLastWindowEndsTheProgram)
{
	for (const char* tool : {"Xvfb", "xdotool", "import"})
		if (!kits_testing::have_program(tool))
			GTEST_SKIP() << tool << " is missing";
	kits_testing::XvfbServer server(1024, 768);
	ASSERT_TRUE(server.Running()) << server.Why();
	fs::path root = kits_testing::make_temp_dir("x11");
	for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"})
		std::ofstream(root / name) << name;
	fs::create_directory(root / "delta");
	std::ofstream(root / "delta" / "inner.txt") << "inner";
	const char* shots = getenv("CORVALE_SHOT_DIR");

	pid_t pid = launch({root.string()});
	ASSERT_GT(pid, 0);
	unsigned long window = window_named(root.string());
	ASSERT_NE(window, 0ul);
	std::string screen = changed_screen(std::string());
	if (shots != nullptr)
		screen_sum(std::string(shots) + "/corvale-all-in-one.png");
	// "Splitted", "Multi", then back to "All in one": each looks different from the one before.
	const struct
	{
		const char* key;
		const char* name;
	} modes[] = {{"ctrl+2", "splitted"}, {"ctrl+3", "multi"}, {"ctrl+1", nullptr}};
	for (const auto& mode : modes) {
		SCOPED_TRACE(mode.key);
		shell("xdotool key --window " + std::to_string(window) + " " + mode.key);
		std::string now = changed_screen(screen);
		EXPECT_NE(now, screen);
		screen = now;
		if (shots != nullptr && mode.name != nullptr)
			screen_sum(std::string(shots) + "/corvale-" + mode.name + ".png");
	}

	// Another program's window that takes drops, right of the browser.
	::Display* other = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(other, nullptr);
	Window target = XCreateSimpleWindow(other, DefaultRootWindow(other), 750, 100, 200, 200, 0, 0, 0);
	long version = 5;
	XChangeProperty(other, target, XInternAtom(other, "XdndAware", False), XA_ATOM, 32,
	    PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
	XMapWindow(other, target);
	XSync(other, False);
	// The icon tile of the information pane, which drags the folder shown (the window opens at
	// 100, 100 and the tile sits at the left of the pane, under the path bar).
	shell("xdotool mousemove 125 178");
	shell("xdotool mousedown 1");
	for (int x = 128; x <= 800; x += x < 140 ? 3 : 40)
		shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(x < 140 ? 180 : 200));
	XEvent event;
	bool entered = false, offered = false;
	Atom enter = XInternAtom(other, "XdndEnter", False);
	Atom uriList = XInternAtom(other, "text/uri-list", False);
	while (!entered && next_event(other, ClientMessage, &event)) {
		if (event.xclient.message_type != enter)
			continue;
		entered = true;
		for (int i = 2; i <= 4; i++)
			offered |= Atom(event.xclient.data.l[i]) == uriList;
		if ((event.xclient.data.l[1] & 1) != 0) {
			// More than three types: the list is on the source window.
			Atom type;
			int format;
			unsigned long count, after;
			unsigned char* data = nullptr;
			XGetWindowProperty(other, Window(event.xclient.data.l[0]),
			    XInternAtom(other, "XdndTypeList", False), 0, 64, False, XA_ATOM, &type, &format,
			    &count, &after, &data);
			for (unsigned long i = 0; data != nullptr && i < count; i++)
				offered |= reinterpret_cast<Atom*>(data)[i] == uriList;
			if (data != nullptr)
				XFree(data);
		}
	}
	shell("xdotool mouseup 1");
	EXPECT_TRUE(entered);
	EXPECT_TRUE(offered);
	XCloseDisplay(other);

	// The close box of the last window: the program ends.
	shell("xdotool mousemove 10 700 click 1");
	::Display* dpy = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(dpy, nullptr);
	XEvent close = {};
	close.xclient.type = ClientMessage;
	close.xclient.window = Window(window);
	close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
	close.xclient.data.l[1] = CurrentTime;
	XSendEvent(dpy, Window(window), False, NoEventMask, &close);
	XFlush(dpy);
	int status = -1;
	bool ended = exited(pid, &status);
	EXPECT_TRUE(ended);
	if (!ended) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
	} else {
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	XCloseDisplay(dpy);
}
