/*
 * Moves entries into a Trash under a free name, and turns presses, drops and resting drags on two
 * buttons into moves or messages. A drop on the Trash button calls move_to_trash for each ref. The
 * navigation button's MouseDown waits on the window's thread to tell a click from a long press: a
 * long press shows the menu at once, while a click only sets fClickPending and leaves the opening
 * to MouseUp. Its MouseMoved uses the same wait for a drag held still.
 */
#include "corvale_lib/TrackerButtons.h"

#include "corvale_lib/DirectoryMenu.h"

#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>
#include <storage/Volume.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// In microseconds, as snooze takes it: 0.3 seconds.
const bigtime_t kLongPress = 300000;
// Names tried before giving up on a Trash that somehow holds them all.
const int32 kMaxCopies = 100000;

// The longest name the file system of `folder` takes.
size_t
name_limit(const char* folder)
{
	long limit = pathconf(folder, _PC_NAME_MAX);
	// pathconf gives -1 on failure or when there is no fixed limit. Then, and for larger limits,
	// the cap leaves room for the terminator in a B_FILE_NAME_LENGTH buffer.
	if (limit <= 0 || limit > B_FILE_NAME_LENGTH - 1)
		limit = B_FILE_NAME_LENGTH - 1;
	return size_t(limit);
}

// name, or for copy >= 0 "<name> copy <copy>" with name cut (between characters) so that the
// whole fits in limit bytes.
std::string
candidate_name(const char* name, int32 copy, size_t limit)
{
	std::string base = name;
	std::string suffix;
	if (copy >= 0) {
		char text[32];
		snprintf(text, sizeof(text), " copy %d", int(copy));
		suffix = text;
	}
	if (base.size() + suffix.size() > limit) {
		size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
		// Bytes of the form 10xxxxxx continue a UTF-8 character. With a limit of 255 and the
		// 7-byte suffix " copy 0", keep starts at 248; if byte 248 is a continuation, keep steps
		// back to that character's first byte and the whole character is dropped.
		while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xc0) == 0x80)
			keep--;
		base.resize(keep);
	}
	return base + suffix;
}

BMessage
template_copy(const BMessage* message)
{
	return message != nullptr ? BMessage(*message) : BMessage();
}

} // namespace

status_t
move_to_trash(const entry_ref* ref, entry_ref* moved)
{
	if (ref == nullptr || ref->name == nullptr)
		return B_BAD_VALUE;
	BEntry entry(ref, false);
	status_t status = entry.InitCheck();
	if (status != B_OK)
		return status;
	if (!entry.Exists())
		return B_ENTRY_NOT_FOUND;
	BVolume volume(ref->device);
	BPath trash;
	if (volume.InitCheck() != B_OK ||
	    find_directory(B_TRASH_DIRECTORY, &trash, true, &volume) != B_OK)
		return B_ENTRY_NOT_FOUND;
	BDirectory folder(trash.Path());
	if ((status = folder.InitCheck()) != B_OK)
		return status;
	size_t limit = name_limit(trash.Path());
	// Each try is one rename that refuses to replace: a name taken meanwhile by someone else is
	// simply the next clash, never a lost file.
	for (int32 copy = -1; copy < kMaxCopies; copy++) {
		std::string name = candidate_name(ref->name, copy, limit);
		status = entry.MoveTo(&folder, name.c_str(), false);
		// Only a name clash leads to another try; success or a different error ends the loop. For
		// "notes" the names run "notes", "notes copy 0", "notes copy 1".
		if (status != B_FILE_EXISTS)
			break;
	}
	if (status == B_OK && moved != nullptr)
		entry.GetRef(moved);
	return status;
}

namespace {

entry_ref
boot_trash_ref()
{
	entry_ref ref;
	BPath path;
	if (find_directory(B_TRASH_DIRECTORY, &path, true) == B_OK)
		BEntry(path.Path(), false).GetRef(&ref);
	// Still unset, with a null name, when the Trash cannot be found; the constructor tests for
	// that before calling SetRef.
	return ref;
}

} // namespace

KTrashButton::KTrashButton(icon_size size, BMessage* message, uint32 resizingMode, uint32 flags) :
    KEntryButton("trash", nullptr, size, message, 0, true, resizingMode, flags)
{
	entry_ref trash = boot_trash_ref();
	if (trash.name != nullptr)
		SetRef(&trash);
}

void
KTrashButton::MessageReceived(BMessage* message)
{
	if (message->what != B_SIMPLE_DATA) {
		KEntryButton::MessageReceived(message);
		return;
	}
	entry_ref ref;
	for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
		move_to_trash(&ref); // an entry that cannot go stays where it is
	// MouseMoved highlights the button while a drag is over it; the drop ends that drag, so the
	// highlight is cleared here.
	Select(false);
}

void
KTrashButton::MouseMoved(BPoint where, uint32 transit, const BMessage* drag)
{
	if (!fTracking && drag != nullptr && drag->what == B_SIMPLE_DATA) {
		Select(transit != B_EXITED_VIEW && transit != B_OUTSIDE_VIEW);
		return;
	}
	KEntryButton::MouseMoved(where, transit, drag);
}

KNavigationButton::KNavigationButton(
    icon_size size, BMessage* message, uint32 resizingMode, uint32 flags) :
    KEntryButton("navigation", nullptr, size, message, 0, true, resizingMode, flags)
{
}

bool
KNavigationButton::HasParent()
{
	BEntry entry(Ref(), false);
	BEntry parent;
	return entry.InitCheck() == B_OK && entry.Exists() && entry.GetParent(&parent) == B_OK;
}

void
KNavigationButton::MouseDown(BPoint where)
{
	fClickPending = false;
	Select(true);
	snooze(kLongPress);
	BPoint now;
	uint32 buttons = 0;
	// Passing false leaves queued messages alone, so a release during the wait still arrives as
	// MouseUp afterwards. Let go after 0.1 seconds and buttons is 0 here, fClickPending is set,
	// and MouseUp then invokes the button if the entry has a parent.
	GetMouse(&now, &buttons, false);
	BEntry entry(Ref(), false);
	if (buttons != 0 && Bounds().Contains(now) && entry.InitCheck() == B_OK && entry.Exists()) {
		BMessage message = template_copy(Message());
		auto* menu = new KPopUpDirectoryMenu(Ref(), new BMessage(message),
		    DIR_MENU_PARENT | DIR_MENU_FOLDERS_ONLY | DIR_MENU_TRAVERSE_LINKS);
		BPoint at = ConvertToScreen(where) + BPoint(3, 0);
		BMenuItem* chosen = menu->Go(at, false, true, false);
		if (auto* item = dynamic_cast<KEntryMenuItem*>(chosen)) {
			message.AddRef("refs", item->Ref());
			KBitmapButton::Invoke(&message);
		}
		// The chosen item belongs to the menu, so its ref is used before the menu is deleted.
		delete menu;
	} else {
		fClickPending = true;
	}
	Select(false);
}

void
KNavigationButton::MouseUp(BPoint)
{
	bool click = fClickPending;
	fClickPending = false;
	if (click && HasParent())
		Invoke();
}

void
KNavigationButton::MouseMoved(BPoint where, uint32 transit, const BMessage* drag)
{
	if (drag == nullptr || drag->what != B_SIMPLE_DATA || transit != B_INSIDE_VIEW) {
		KEntryButton::MouseMoved(where, transit, drag);
		return;
	}
	snooze(kLongPress);
	BPoint now;
	uint32 buttons = 0;
	GetMouse(&now, &buttons, true);
	BEntry entry(Ref(), false);
	// A pointer that moved during the wait means the drag is passing over rather than resting, so
	// no menu opens.
	if (now != where || entry.InitCheck() != B_OK || !entry.Exists())
		return;
	fPressed = true;
	SetValue(1);
	auto* menu = new KPopUpDirectoryMenu(
	    Ref(), new BMessage(template_copy(Message())), DIR_MENU_PARENT | DIR_MENU_FOLDERS_ONLY);
	BMenuItem* chosen = menu->Go(ConvertToScreen(now) + BPoint(3, 0), false, true, false);
	if (auto* item = dynamic_cast<KEntryMenuItem*>(chosen)) {
		BDirectory folder(item->Ref());
		entry_ref ref;
		for (int32 i = 0; folder.InitCheck() == B_OK && drag->FindRef("refs", i, &ref) == B_OK;
		     i++) {
			BEntry dragged(&ref, false);
			dragged.MoveTo(&folder, nullptr, false); // a failed move leaves that entry alone
		}
	}
	delete menu;
	fPressed = false;
	SetValue(0);
}
