/*
 * Shows one entry's icon on a button and refreshes it when the entry's attributes change. SetRef
 * stores the ref, fetches the icon and starts the watch; when the button joins a window the watch
 * is started again, as a looper is needed to receive the notices. A change arrives at AttrChanged,
 * which fetches the icon again and redraws. Invoke adds the ref to what is sent.
 */
#include "corvale_lib/EntryButton.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/GraphicsDefs.h>
#include <storage/Entry.h>
#include <storage/NodeInfo.h>
#include <storage/NodeMonitor.h>

#include <cstring>

namespace {

BRect
button_frame(icon_size size)
{
	return size == B_LARGE_ICON ? BRect(0, 0, 40, 40) : BRect(0, 0, 40, 20);
}

} // namespace

KEntryButton::KEntryButton(const char* name, entry_ref* ref, icon_size size, BMessage* message,
    uint32 behavior, bool watch, uint32 resizingMode, uint32 flags) :
    KBitmapButton(
        button_frame(size), name, "", nullptr, nullptr, message, behavior, resizingMode, flags),
    fWatch(watch), fIconSize(size)
{
	if (fWatch)
		AddFilter(new KNodeMonitorFilter());
	if (ref != nullptr)
		SetRef(ref);
}

KEntryButton::~KEntryButton()
{
	stop_watching(this, Looper());
}

void
KEntryButton::SetRef(entry_ref* ref)
{
	if (ref == nullptr)
		return;
	// The watch on the old entry must end before the new one starts, or its changes would go on
	// refreshing this button.
	if (fWatch && Looper() != nullptr)
		stop_watching(this, Looper());
	SetLabel(ref->name != nullptr ? ref->name : "");
	fRef = *ref;
	GetIcon();
	StartWatching();
}

void
KEntryButton::GetIcon()
{
	// A BRect includes both edges, so 31 gives 32 pixels and 15 gives 16.
	float side = fIconSize == B_LARGE_ICON ? 31 : 15;
	auto* bitmap = new BBitmap(BRect(0, 0, side, side), B_CMAP8);
	if (bitmap->InitCheck() != B_OK) {
		delete bitmap;
		SetBitmap(nullptr, 0);
		return;
	}
	// Cleared first: a ref with no icon to be had shows nothing rather than stray pixels.
	memset(bitmap->Bits(), B_TRANSPARENT_8_BIT, size_t(bitmap->BitsLength()));
	if (BNodeInfo::GetTrackerIcon(&fRef, bitmap, fIconSize) != B_OK)
		memset(bitmap->Bits(), B_TRANSPARENT_8_BIT, size_t(bitmap->BitsLength()));
	SetBitmap(bitmap, 0);
}

status_t
KEntryButton::StartWatching()
{
	if (!fWatch)
		return -1;
	BEntry entry(&fRef);
	node_ref node;
	status_t status = entry.GetNodeRef(&node);
	if (status != B_OK)
		return status;
	return watch_node(&node, B_WATCH_ATTR, this, Looper());
}

void
KEntryButton::AttachedToWindow()
{
	KBitmapButton::AttachedToWindow();
	if (fWatch)
		StartWatching();
}

void
KEntryButton::DetachedFromWindow()
{
	// The watch names this looper; the next attachment watches again.
	stop_watching(this, Looper());
	KBitmapButton::DetachedFromWindow();
}

void
KEntryButton::AttrChanged(node_ref*)
{
	GetIcon();
	Invalidate();
}

status_t
KEntryButton::Invoke(BMessage* message)
{
	BMessage copy;
	if (message != nullptr)
		copy = *message;
	else if (Message() != nullptr)
		copy = *Message();
	// Added to a copy, so that the stored message does not gather one more ref with each click.
	copy.AddRef("refs", &fRef);
	return KBitmapButton::Invoke(&copy);
}
