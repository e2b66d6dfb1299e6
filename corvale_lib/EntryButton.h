// KEntryButton: a bitmap button standing for one entry. It shows the entry's Tracker icon (mini
// or large), follows the entry's attribute changes to keep that icon current when asked to
// watch, and sends its message with the entry's ref added under "refs".
//
// Lives in its window's view tree, on the window's thread. The watch is set up again at every
// attachment (a handler outside a looper cannot be watched for) and ends with the button.
#pragma once

#include "corvale_lib/NodeMonitorParser.h"
#include "layout/Button.h"

#include <interface/Bitmap.h>
#include <storage/EntryRef.h>
#include <storage/MimeType.h>

class KEntryButton : public KBitmapButton, public KNodeMonitorParser
{
public:
	KEntryButton(const char* name, entry_ref* ref, icon_size size, BMessage* message,
	    uint32 behavior, bool watch, uint32 resizingMode, uint32 flags);
	~KEntryButton() override;

	void SetRef(entry_ref* ref);
	// The entry's Tracker icon as the button's normal bitmap; a transparent one when the icon
	// cannot be had.
	void GetIcon();
	// -1 when the button does not watch, else the result of watching the entry's attributes.
	status_t StartWatching();

	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void AttrChanged(node_ref* node) override;
	status_t Invoke(BMessage* message = nullptr) override;

	entry_ref* Ref() { return &fRef; }
	void GetRef(entry_ref* ref) const { *ref = fRef; }
	icon_size IconSize() const { return fIconSize; }
	bool Watches() const { return fWatch; }

private:
	bool fWatch;
	entry_ref fRef;
	icon_size fIconSize;
};
