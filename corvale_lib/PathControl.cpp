/*
 * Turns a typed or dropped location into a message carrying a ref. A drop goes through the path
 * control's SetTo and then its Invoke, while typed text reaches Invoke directly; Invoke relies on
 * ResolvedPath, which reads relative text against the folder SetTo remembered. The panel's own
 * SetTo gives the same ref to the path control and the navigation button.
 */
#include "corvale_lib/PathControl.h"

#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/TrackerButtons.h"

#include <app/Message.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>

namespace {

const char* const kTrackerSignature = "application/x-vnd.Be-TRAK";

std::string
full_path(const entry_ref* ref)
{
	BEntry entry(ref, false);
	BPath path;
	return entry.GetPath(&path) == B_OK ? path.Path() : "";
}

} // namespace

KPathControl::KPathControl(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags) :
    BTextControl(frame, name, label, "", message, resizingMode, flags)
{
	ResizeToPreferred();
}

void
KPathControl::GetPreferredSize(float* width, float* height)
{
	// Asking for the size also moves the divider to 10 pixels past the label's width, so the text
	// area starts just after the label. The constructor's ResizeToPreferred comes through here
	// too.
	BTextControl::GetPreferredSize(width, height);
	SetDivider(StringWidth(Label() != nullptr ? Label() : "") + 10);
}

status_t
KPathControl::SetTo(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	std::string path = full_path(ref);
	SetText(path.c_str());
	BEntry entry(ref, false);
	// The entry is opened without following links, so a link to a folder does not count as one and
	// the base becomes the folder holding the link. When no parent can be read, the earlier base
	// stays.
	if (entry.IsDirectory()) {
		fBase = path;
	} else {
		BEntry parent;
		BPath folder;
		if (entry.GetParent(&parent) == B_OK && parent.GetPath(&folder) == B_OK)
			fBase = folder.Path();
	}
	return B_OK;
}

std::string
KPathControl::ResolvedPath() const
{
	std::string text = Text() != nullptr ? Text() : "";
	if (text.empty())
		return "";
	if (text == "~" || text.compare(0, 2, "~/") == 0) {
		BPath home;
		if (find_directory(B_USER_DIRECTORY, &home) != B_OK)
			return "";
		// Dropping just the "~" keeps the slash: with a home of /boot/home, "~/mail" gives
		// /boot/home/mail, and a bare "~" adds nothing. A text like "~mail" is not matched above
		// and counts as relative.
		return std::string(home.Path()) + text.substr(1);
	}
	if (text[0] == '/')
		return text;
	// Relative to the folder shown, never to the program's working folder.
	return fBase.empty() ? "" : fBase + "/" + text;
}

status_t
KPathControl::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = Message();
	if (message == nullptr)
		return B_BAD_VALUE;
	// The ref is added to a copy, so refs do not pile up in the control's own message over
	// repeated calls.
	BMessage copy(*message);
	std::string path = ResolvedPath();
	if (path.empty())
		return B_ENTRY_NOT_FOUND;
	BEntry entry(path.c_str(), false);
	status_t status = entry.InitCheck();
	if (status == B_OK && !entry.Exists())
		status = B_ENTRY_NOT_FOUND;
	entry_ref ref;
	if (status == B_OK)
		status = entry.GetRef(&ref);
	if (status != B_OK)
		return status;
	copy.AddRef("refs", &ref);
	return BTextControl::Invoke(&copy);
}

void
KPathControl::MessageReceived(BMessage* message)
{
	entry_ref ref;
	if (message->what != B_SIMPLE_DATA || message->FindRef("refs", &ref) != B_OK) {
		BTextControl::MessageReceived(message);
		return;
	}
	KAbstractEntry dropped(&ref);
	if (!dropped.HasContents()) {
		BEntry entry(&ref, false);
		BEntry parent;
		if (entry.GetParent(&parent) != B_OK || parent.GetRef(&ref) != B_OK)
			return;
	}
	SetTo(&ref);
	Invoke(nullptr);
}

KPathPanel::KPathPanel(
    BRect frame, const char* name, bool extend_window, uint32 resizingMode, uint32 flags) :
    wSimplePacker(frame, name, extend_window, resizingMode, flags, B_NO_BORDER)
{
	auto* openTrash = new BMessage('kOpn');
	openTrash->AddString("target", kTrackerSignature);
	fTrashButton =
	    new KTrashButton(B_MINI_ICON, openTrash, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	PackChild(fTrashButton, PACK_RIGHT, PACK_TOP, PACK_FILL_V, false, BPoint(2, 2));
	fNavigationButton = new KNavigationButton(
	    B_MINI_ICON, new BMessage('kOpn'), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	PackChild(fNavigationButton, PACK_RIGHT, PACK_TOP, PACK_FILL_V, false, BPoint(0, 2));
	fPathControl = new KPathControl(BRect(0, 0, 100, 25), "path",
	    "Location :", new BMessage('kOpn'), B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW | B_NAVIGABLE);
	PackChild(fPathControl, PACK_LEFT, PACK_TOP, PACK_FILL_H, true, BPoint(2, 3));
}

void
KPathPanel::SetTo(entry_ref* ref)
{
	fPathControl->SetTo(ref);
	fNavigationButton->SetRef(ref);
}
