// What the window side of the kit shares between its files: the private messages, the event
// sink that turns display events into messages, the pulse clock and the display mappings.
#pragma once

#include <display/Display.h>
#include <interface/Rect.h>
#include <kernel/OS.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BWindow;

namespace BPrivate {

enum
{
	kMsgUpdate = '_UPD',    // draw the pending update
	kMsgFlush = '_FLS',     // put what was drawn on the screen
	kMsgUserFrame = '_UFR', // the window manager moved or resized the window: "frame"
	kMsgDragMoved = '_DMV', // a drag is over this window: "screen_where", "drag"; or "exit"
	kMsgDragDrop = '_DDP',  // a drop: "screen_where", "drag", "offset"; from another program
	                        // "remote" and "uri_list" (its text/uri-list, made refs on arrival)
};

// Posts a copy to the window of this process under a screen point; returns that window (for
// comparison only: it may be gone already) or null.
BWindow* post_to_window_at(int32 x, int32 y, BMessage* message);
// Adds an entry_ref under "refs" for every local file (file:// URI) of a text/uri-list. Looks
// the files up: never on the display's thread.
void add_refs_from_uri_list(const std::string& uriList, BMessage* message);

// The refs of a message as a text/uri-list of file:// URIs.
std::string uri_list_from_refs(const BMessage& message);

// Whether a drag started in this window is running.
bool drag_active_from(const BWindow* window);
// A window going away: a drag it started ends (its image goes, another program's offer is
// withdrawn), and a drag over it forgets it. Before its display window goes.
void forget_drags_of(BWindow* window);
// Posts a copy to a window if it still exists.
bool post_to_window(BWindow* window, BMessage* message);

// Called by the display on its delivering thread: makes a message of each event and posts it to
// the window; counts clicks. Never locks the window.
class WindowSink : public display::EventSink
{
public:
	explicit WindowSink(BWindow* window) : fWindow(window) {}
	void DeliverEvent(const display::Event& event) override;

private:
	BWindow* fWindow;
};

class PulseClock
{
public:
	static PulseClock& Default();
	void Set(BWindow* window, bigtime_t rate);
	void Remove(BWindow* window);
	// The window handled its pulse; the next one may be posted.
	void Handled(BWindow* window);

private:
	struct Entry
	{
		BWindow* window;
		bigtime_t rate;
		bigtime_t next;
		bool pending = false;
	};
	void Loop();

	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Entry> fEntries;
	std::thread fThread;
};

display::WindowAttributes display_attributes(const BWindow* window);

inline display::DisplayRect
display_rect(BRect frame)
{
	return display::DisplayRect{
	    (int32)frame.left, (int32)frame.top, (int32)frame.Width() + 1, (int32)frame.Height() + 1};
}

} // namespace BPrivate
