// Drag and drop between the windows of the process.
//
// One drag at a time, kept here: the source window (where the buttons went down, so it receives
// every pointer event until release) moves the drag image and tells the window under the pointer
// with a kMsgDragMoved message; that window gives its views MouseMoved() with the drag message.
// At release the source sends kMsgDragDrop to the window under the pointer, which hands the
// message, marked as dropped, to the view there.
#include <interface/View.h>

#include <app/Message.h>
#include <app/MessageDelivery.h>
#include <display/Display.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include "interface/WindowPrivate.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BPrivate {

namespace {

struct DragState
{
	std::mutex lock;
	bool active = false;
	BWindow* source = nullptr;
	BWindow* over = nullptr;
	BMessage message;
	BPoint offset;
	std::unique_ptr<display::DisplayWindow> image;
	display::DisplayRect imageFrame;
	bool outline = false;
	// What other programs are offered: the dragged refs as a text/uri-list.
	std::string uriList;
	bool uriListMade = false;
};

DragState&
drag_state()
{
	static DragState* state = new DragState;
	return *state;
}

} // namespace

void
add_refs_from_uri_list(const std::string& uriList, BMessage* message)
{
	size_t start = 0;
	while (start < uriList.size()) {
		size_t end = uriList.find('\n', start);
		if (end == std::string::npos)
			end = uriList.size();
		std::string line = uriList.substr(start, end - start);
		start = end + 1;
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.empty() || line[0] == '#' || line.compare(0, 7, "file://") != 0)
			continue;
		// file://host/path: only this machine's files (no host, or localhost).
		std::string rest = line.substr(7);
		size_t slash = rest.find('/');
		if (slash == std::string::npos)
			continue;
		std::string host = rest.substr(0, slash);
		if (!host.empty() && host != "localhost")
			continue;
		std::string path;
		for (size_t i = slash; i < rest.size(); i++) {
			if (rest[i] == '%' && i + 2 < rest.size() && isxdigit((uint8)rest[i + 1]) &&
			    isxdigit((uint8)rest[i + 2])) {
				path += (char)strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16);
				i += 2;
			} else {
				path += rest[i];
			}
		}
		entry_ref ref;
		if (get_ref_for_path(path.c_str(), &ref) == B_OK)
			message->AddRef("refs", &ref);
	}
}

std::string
uri_list_from_refs(const BMessage& message)
{
	std::string list;
	entry_ref ref;
	for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++) {
		BPath path(&ref);
		if (path.InitCheck() != B_OK)
			continue;
		list += "file://";
		for (const char* p = path.Path(); *p != 0; p++) {
			uint8 c = (uint8)*p;
			if (isalnum(c) || strchr("/-._~", c) != nullptr) {
				list += (char)c;
			} else {
				char escaped[4];
				snprintf(escaped, sizeof(escaped), "%%%02X", c);
				list += escaped;
			}
		}
		list += "\r\n";
	}
	return list;
}

bool
drag_active_from(const BWindow* window)
{
	DragState& drag = drag_state();
	std::lock_guard<std::mutex> lock(drag.lock);
	return drag.active && drag.source == window;
}

void
forget_drags_of(BWindow* window)
{
	DragState& drag = drag_state();
	std::unique_ptr<display::DisplayWindow> image;
	{
		std::lock_guard<std::mutex> lock(drag.lock);
		if (drag.over == window)
			drag.over = nullptr;
		if (!drag.active || drag.source != window)
			return;
		display::DisplayWindow* source = display_window_of(window);
		if (!drag.uriList.empty() && source != nullptr)
			display::Display::Default()->DragOut(source, 0, 0, nullptr);
		if (drag.outline && source != nullptr)
			source->SetTrackingOutline(display::DisplayRect{});
		if (drag.over != nullptr) {
			BMessage exit(kMsgDragMoved);
			exit.AddBool("exit", true);
			exit.AddMessage("drag", &drag.message);
			int32 x = 0, y = 0;
			display::Display::Default()->GetPointer(&x, &y, nullptr);
			exit.AddPoint("screen_where", BPoint(x, y));
			post_to_window(drag.over, &exit);
		}
		image = std::move(drag.image);
		drag.active = false;
		drag.source = nullptr;
		drag.over = nullptr;
		drag.uriList.clear();
		drag.uriListMade = false;
		drag.message.MakeEmpty();
	}
}

} // namespace BPrivate

using BPrivate::drag_state;
using BPrivate::DragState;

void
BView::DragMessage(BMessage* message, BRect dragRect, BHandler* replyTo)
{
	if (message == nullptr || fOwner == nullptr)
		return;
	BPoint pointer;
	uint32 buttons = 0;
	GetMouse(&pointer, &buttons, false);
	DragState& drag = drag_state();
	std::lock_guard<std::mutex> lock(drag.lock);
	if (buttons == 0 || drag.active)
		return;
	drag.active = true;
	drag.source = fOwner;
	drag.over = nullptr;
	drag.message = *message;
	drag.offset = pointer - dragRect.LeftTop();
	drag.outline = true;
	BRect screen = ConvertToScreen(dragRect);
	drag.imageFrame = BPrivate::display_rect(screen);
	fOwner->fDisplayWindow->SetTrackingOutline(drag.imageFrame);
}

void
BView::DragMessage(BMessage* message, BBitmap* image, BPoint offset, BHandler* replyTo)
{
	DragMessage(message, image, B_OP_COPY, offset, replyTo);
}

// One pixel of a drag image (B_RGB32 in memory: blue, green, red, alpha) with the opacity its
// drag mode gives it, in the fourth byte.
static uint32
drag_pixel(uint32 pixel, drawing_mode mode, color_space space)
{
	uint32 rgb = pixel & 0x00ffffff;
	const rgb_color t = B_TRANSPARENT_32_BIT;
	bool transparent = rgb == ((uint32)t.red << 16 | (uint32)t.green << 8 | t.blue);
	uint32 alpha = 255;
	switch (mode) {
	case B_OP_ALPHA:
		// An image without alpha of its own is opaque where it is not the transparent colour.
		alpha = space == B_RGBA32 || space == B_RGB32 ? pixel >> 24 : (transparent ? 0 : 255);
		break;
	case B_OP_BLEND:
		alpha = transparent ? 0 : 128;
		break;
	case B_OP_OVER:
		alpha = transparent ? 0 : 255;
		break;
	default:
		break;
	}
	return rgb | alpha << 24;
}

void
BView::DragMessage(
    BMessage* message, BBitmap* image, drawing_mode dragMode, BPoint offset, BHandler* replyTo)
{
	// The image is ours whatever happens.
	std::unique_ptr<BBitmap> owned(image);
	if (message == nullptr || fOwner == nullptr)
		return;
	if (owned == nullptr || !owned->IsValid()) {
		BRect rect(0, 0, 15, 15);
		BPoint pointer;
		GetMouse(&pointer, nullptr, false);
		BPoint at = pointer - offset;
		DragMessage(message, rect.OffsetToCopy(at.x, at.y), replyTo);
		return;
	}
	BPoint pointer;
	uint32 buttons = 0;
	GetMouse(&pointer, &buttons, false);
	DragState& drag = drag_state();
	std::lock_guard<std::mutex> lock(drag.lock);
	if (buttons == 0 || drag.active)
		return;
	drag.active = true;
	drag.source = fOwner;
	drag.over = nullptr;
	drag.message = *message;
	drag.offset = offset;
	drag.outline = false;

	// A window of its own that lets the pointer through, showing the picture composed over what
	// lies below by the drag mode: B_OP_ALPHA by the image's alpha, B_OP_BLEND half and half,
	// B_OP_OVER leaving out the transparent colour, anything else opaque.
	BPoint at = ConvertToScreen(pointer) - offset;
	BRect bounds = owned->Bounds();
	display::WindowAttributes a;
	a.frame = display::DisplayRect{
	    (int32)roundf(at.x), (int32)roundf(at.y), bounds.IntegerWidth() + 1,
	    bounds.IntegerHeight() + 1};
	a.decor = display::Decor::Menu;
	a.options = display::kNoInput | display::kAvoidFocus | display::kTranslucent;
	drag.imageFrame = a.frame;
	drag.image = display::Display::Default()->CreateWindow(a, nullptr);
	display::PixelBuffer pixels = drag.image->Buffer();
	BBitmap converted(bounds, B_RGB32);
	converted.ImportBits(owned.get());
	// On a scaled display each of the image's pixels is a block of the buffer.
	int32 scale = display::Display::Default()->Scale();
	for (int32 y = 0; y < pixels.height && y / scale <= bounds.IntegerHeight(); y++) {
		const uint32* src = (const uint32*)((const uint8*)converted.Bits() +
		                                    (size_t)(y / scale) * converted.BytesPerRow());
		uint32* dst = pixels.Row(y);
		int32 width = std::min(pixels.width, (bounds.IntegerWidth() + 1) * scale);
		for (int32 x = 0; x < width; x++)
			dst[x] = drag_pixel(src[x / scale], dragMode, owned->ColorSpace());
	}
	display::DisplayRect all{0, 0, a.frame.width, a.frame.height};
	drag.image->Flush(&all, 1);
	drag.image->Show();
}

// Called by the source window for each pointer event while its drag runs.
void
BWindow::_DragFromHere(BPoint screen, bool released)
{
	DragState& drag = drag_state();
	std::unique_lock<std::mutex> lock(drag.lock);
	if (!drag.active || drag.source != this)
		return;
	int32 x = (int32)roundf(screen.x), y = (int32)roundf(screen.y);
	display::DisplayRect frame = drag.imageFrame;
	frame.x = (int32)roundf(screen.x - drag.offset.x);
	frame.y = (int32)roundf(screen.y - drag.offset.y);
	drag.imageFrame = frame;
	if (drag.image != nullptr)
		drag.image->SetFrame(frame);
	else if (drag.outline)
		fDisplayWindow->SetTrackingOutline(frame);

	BMessage note(released ? BPrivate::kMsgDragDrop : BPrivate::kMsgDragMoved);
	note.AddPoint("screen_where", screen);
	note.AddMessage("drag", &drag.message);
	note.AddPoint("offset", drag.offset);
	BWindow* over = BPrivate::post_to_window_at(x, y, &note);
	// Outside every window of ours, the files go to whichever program is there.
	if (over == nullptr && drag.uriList.empty() && !drag.uriListMade) {
		drag.uriList = BPrivate::uri_list_from_refs(drag.message);
		drag.uriListMade = true;
	}
	if (!drag.uriList.empty()) {
		if (over == nullptr) {
			std::vector<display::ClipboardItem> offer{{"text/uri-list", drag.uriList}};
			if (released)
				display::Display::Default()->DropOut(fDisplayWindow.get(), x, y);
			else
				display::Display::Default()->DragOut(fDisplayWindow.get(), x, y, &offer);
		} else {
			display::Display::Default()->DragOut(fDisplayWindow.get(), x, y, nullptr);
			if (released)
				display::Display::Default()->DropOut(fDisplayWindow.get(), x, y);
		}
	}
	if (drag.over != nullptr && drag.over != over) {
		BMessage exit(BPrivate::kMsgDragMoved);
		exit.AddBool("exit", true);
		exit.AddMessage("drag", &drag.message);
		exit.AddPoint("screen_where", screen);
		BPrivate::post_to_window(drag.over, &exit);
	}
	drag.over = over;
	if (released) {
		drag.active = false;
		drag.source = nullptr;
		drag.over = nullptr;
		drag.image.reset();
		drag.uriList.clear();
		drag.uriListMade = false;
		if (drag.outline)
			fDisplayWindow->SetTrackingOutline(display::DisplayRect{});
		drag.message.MakeEmpty();
	}
}

void
BWindow::_HandleDragMoved(BMessage* message)
{
	BMessage drag;
	BPoint screen;
	if (message->FindMessage("drag", &drag) != B_OK ||
	    message->FindPoint("screen_where", &screen) != B_OK)
		return;
	BPoint where = ConvertFromScreen(screen);
	BView* under = nullptr;
	if (!message->GetBool("exit", false) && Bounds().Contains(where)) {
		under = fTopView->_ViewAt(where);
		if (under == fTopView)
			under = nullptr;
	}
	if (fDragOver != under && fDragOver != nullptr) {
		BView* old = fDragOver;
		fDragOver = nullptr;
		old->MouseMoved(where - old->_OriginInWindow(), B_EXITED_VIEW, &drag);
		// The hook may have removed the view the drag goes to.
		if (under != nullptr && IndexOf(under) < 0)
			under = nullptr;
	}
	if (under != nullptr) {
		uint32 transit = fDragOver == under ? B_INSIDE_VIEW : B_ENTERED_VIEW;
		fDragOver = under;
		under->MouseMoved(where - under->_OriginInWindow(), transit, &drag);
	}
}

void
BWindow::_HandleDrop(BMessage* message)
{
	BMessage drop;
	BPoint screen, offset;
	if (message->FindMessage("drag", &drop) != B_OK ||
	    message->FindPoint("screen_where", &screen) != B_OK)
		return;
	message->FindPoint("offset", &offset);
	// Another program's files, as the display brought them.
	const void* uris = nullptr;
	ssize_t size = 0;
	if (message->FindData("uri_list", B_RAW_TYPE, &uris, &size) == B_OK)
		BPrivate::add_refs_from_uri_list(std::string((const char*)uris, (size_t)size), &drop);
	fDragOver = nullptr;
	BPoint where = ConvertFromScreen(screen);
	BView* under = Bounds().Contains(where) ? fTopView->_ViewAt(where) : nullptr;
	BPrivate::DeliveryInfo* info = BPrivate::DeliveryInfo::Ensure(&drop);
	info->wasDropped = true;
	info->sourceRemote = message->GetBool("remote", false);
	info->delivered = true;
	info->dropX = screen.x;
	info->dropY = screen.y;
	info->dropOffsetX = offset.x;
	info->dropOffsetY = offset.y;
	BHandler* target = under != nullptr && under != fTopView ? (BHandler*)under : (BHandler*)this;
	target->MessageReceived(&drop);
}
