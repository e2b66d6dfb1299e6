/*
 * Shows facts about a file system entry as rows of a column list and writes edits back to the
 * entry. A row's SetTo reads the entry and keeps a text for it, with sprint_data turning raw
 * attribute values into short strings; DrawCell then picks what to paint by the column's ID.
 * Selecting a KRecordItem marks an edit as pending, the next draw of its text cell puts a text
 * view there, and deselecting hands a changed text to SetText. KRStatItem has a SetText that
 * renames the entry, KAttrItem one that writes the attribute, so each keeps an entry_ref to find
 * its file again.
 */
#include "corvale_lib/InfoItems.h"

#include "app_frame/MessageNames.h"
#include "column_list/Column.h"
#include "corvale_lib/SizeFormat.h"
#include "corvale_lib/TrackerLaunch.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextView.h>
#include <interface/View.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <support/TypeConstants.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Counted in bytes without the closing zero, so a buffer given to cut_text or sprint_data needs
// room for at least 61.
const size_t kMaxValueText = 60;
const char* const kUnreadable = "what the hell is this ?";
// Attribute values larger than this are not read for a row (their text says what they are).
const off_t kMaxAttributeRead = 1 << 20;

// Cuts text to at most kMaxValueText bytes, never inside a UTF-8 character.
void
cut_text(char* buffer, const char* text, size_t length)
{
	size_t n = length < kMaxValueText ? length : kMaxValueText;
	if (n < length) {
		// Steps back while the first byte left out is a continuation byte. With a two-byte
		// character at offsets 59 and 60 of a longer text, n goes from 60 to 59 and the whole
		// character is dropped.
		while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
			n--;
	}
	memcpy(buffer, text, n);
	buffer[n] = '\0';
}

// Copies the value out, since data need not be aligned for T. Bytes beyond sizeof(T) are ignored;
// fewer make it fail with value untouched.
template <typename T>
bool
read_value(const void* data, size_t size, T* value)
{
	if (size < sizeof(T))
		return false;
	memcpy(value, data, sizeof(T));
	return true;
}

} // namespace

// Writes a short readable form of one raw value into buffer. Strings go straight to cut_text; the
// other types are first printed into text and cut at the end. Numbers are taken in the machine's
// own byte order.
void
sprint_data(char* buffer, long type, const void* data, size_t size)
{
	char text[256];
	text[0] = '\0';
	bool tooShort = false;
	switch (type) {
		case B_BOOL_TYPE:
			if (size >= 1)
				snprintf(text, sizeof(text), "%s", *static_cast<const uint8*>(data) ? "true" : "false");
			else
				tooShort = true;
			break;
		case B_INT8_TYPE: {
			int8 v;
			// Sets tooShort and prints in one step: v is used only if read_value filled it. The
			// other number cases work the same way.
			if ((tooShort = !read_value(data, size, &v)) == false)
				snprintf(text, sizeof(text), "%d", int(v));
			break;
		}
		case B_INT16_TYPE: {
			int16 v;
			if ((tooShort = !read_value(data, size, &v)) == false)
				snprintf(text, sizeof(text), "%d", int(v));
			break;
		}
		case B_INT32_TYPE: {
			int32 v;
			if ((tooShort = !read_value(data, size, &v)) == false)
				snprintf(text, sizeof(text), "%d", int(v));
			break;
		}
		case B_INT64_TYPE: {
			int64 v;
			if ((tooShort = !read_value(data, size, &v)) == false)
				snprintf(text, sizeof(text), "%" PRId64, v);
			break;
		}
		case B_FLOAT_TYPE: {
			float v;
			if ((tooShort = !read_value(data, size, &v)) == false)
				snprintf(text, sizeof(text), "%f", double(v));
			break;
		}
		case B_DOUBLE_TYPE: {
			double v;
			if ((tooShort = !read_value(data, size, &v)) == false)
				snprintf(text, sizeof(text), "%f", v);
			break;
		}
		case B_STRING_TYPE:
		case B_MIME_TYPE:
		case B_MIME_STRING_TYPE: {
			const char* s = static_cast<const char*>(data);
			// A stored string may lack its closing zero, so the search for the end stops at size.
			size_t length = strnlen(s, size);
			cut_text(buffer, s, length);
			return;
		}
		case B_MESSAGE_TYPE: {
			BMessage message;
			// The message is unpacked just to learn its what code; its fields are not shown.
			if (message.Unflatten(static_cast<const char*>(data), ssize_t(size)) != B_OK)
				snprintf(text, sizeof(text), "cannot unflatten BMessage");
			else
				snprintf(text, sizeof(text), "%.60s", name_of_command(message.what));
			break;
		}
		default:
			snprintf(text, sizeof(text), "%s", name_of_data_type(type));
			break;
	}
	// An int32 value of 2 bytes, for example, shows its type name followed by "(too short)" and no
	// number.
	if (tooShort)
		snprintf(text, sizeof(text), "%s (too short)", name_of_data_type(type));
	// snprintf already bounded the text; a very long number is cut to the value limit.
	cut_text(buffer, text, strlen(text));
}

// #pragma mark - KLabelItem

KLabelItem::KLabelItem(const char* label, unsigned long outlineLevel, bool expanded)
    : KColumnListItem(uint32(outlineLevel), expanded), fLabel(label)
{
}

KLabelItem::KLabelItem(unsigned long outlineLevel, bool expanded)
    : KColumnListItem(uint32(outlineLevel), expanded)
{
}

// Leaves the high colour changed for a selected row; DrawCell, which calls this, puts it back.
void
KLabelItem::DrawLabel(const char* label, unsigned long, KColumn* column, BView* owner, BRect frame,
    bool)
{
	frame.InsetBy(2, 2);
	if (IsSelected())
		owner->SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	column->DrawAdjustedString(owner, frame, label);
}

void
KLabelItem::DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool complete)
{
	// The owner view is shared by all rows, so its colours are saved here and restored at the end;
	// otherwise the tint of column 1 would spread to whatever is drawn next.
	rgb_color low = owner->LowColor(), high = owner->HighColor();
	if (index == 1)
		owner->SetLowColor(tint_color(low, B_DARKEN_1_TINT));
	// KBitmapItem passes false because it has already filled the cell itself.
	if (complete)
		owner->FillRect(frame, B_SOLID_LOW);
	if (column->ID() == 'LABL')
		DrawLabel(Label(), index, column, owner, frame, complete);
	owner->SetLowColor(low);
	owner->SetHighColor(high);
}

void
KLabelItem::Update(BView* owner, const BFont* font)
{
	KColumnListItem::Update(owner, font);
}

// #pragma mark - KBitmapItem

KBitmapItem::KBitmapItem(
    const char* label, BBitmap* bitmap, unsigned long outlineLevel, bool expanded)
    : KLabelItem(label, outlineLevel, expanded), fBitmap(bitmap)
{
}

// The item owns the bitmap it was given, so the caller must not delete it or share it with another
// item.
KBitmapItem::~KBitmapItem()
{
	delete fBitmap;
}

void
KBitmapItem::DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool)
{
	rgb_color low = owner->LowColor(), high = owner->HighColor();
	if (index == 1)
		owner->SetLowColor(tint_color(low, B_DARKEN_1_TINT));
	owner->FillRect(frame, B_SOLID_LOW);
	if (column->ID() == 'TEXT') {
		if (fBitmap != nullptr) {
			// In this mode the bitmap's transparent pixels let the row's background show through.
			// The mode is set to B_OP_COPY afterwards, not to what it was before.
			owner->SetDrawingMode(B_OP_OVER);
			owner->DrawBitmap(fBitmap, frame.LeftTop());
			owner->SetDrawingMode(B_OP_COPY);
		}
		owner->SetLowColor(low);
		owner->SetHighColor(high);
		return;
	}
	// The colours go back before the base class draws, because it tints the current low colour
	// again: column 1 would otherwise be darkened twice.
	owner->SetLowColor(low);
	owner->SetHighColor(high);
	KLabelItem::DrawCell(index, column, owner, frame, false);
}

void
KBitmapItem::Update(BView* owner, const BFont* font)
{
	KLabelItem::Update(owner, font);
	// Bounds().Height() is one less than the number of pixel rows, so a bitmap 32 pixels high
	// gives 31 + 5 = 36.
	if (fBitmap != nullptr)
		SetHeight(fBitmap->Bounds().Height() + 5);
}

// #pragma mark - KRecordItem

KRecordItem::KRecordItem(
    const char* label, const char* text, bool editable, unsigned long outlineLevel, bool expanded)
    : KLabelItem(label, outlineLevel, expanded)
{
	Init();
	fText.SetTo(text);
	fEditable = editable;
}

KRecordItem::KRecordItem(unsigned long outlineLevel, bool expanded)
    : KLabelItem(outlineLevel, expanded)
{
	Init();
}

// Text still being edited is discarded here; it is written back on deselection alone.
KRecordItem::~KRecordItem()
{
	DropEditView();
}

void
KRecordItem::Init()
{
	fText.SetTo("");
	fEditView = nullptr;
	fEditPending = false;
	fEditable = true;
	fSelectable = true;
}

status_t
KRecordItem::SetTo(const char* label, const char* text, bool editable)
{
	SetLabel(label);
	// Assigned directly and not through SetText, which in the rows backed by a file would rename
	// the entry or write the attribute while the row is merely being filled.
	fText.SetTo(text);
	fEditable = editable;
	return 0;
}

status_t
KRecordItem::SetText(const char* text)
{
	fText.SetTo(text);
	return 0;
}

void
KRecordItem::DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool complete)
{
	rgb_color low = owner->LowColor(), high = owner->HighColor();
	if (index == 1 && !IsSelected())
		owner->SetLowColor(tint_color(low, B_DARKEN_1_TINT));
	owner->FillRect(frame, B_SOLID_LOW);
	if (column->ID() != 'TEXT') {
		owner->SetLowColor(low);
		owner->SetHighColor(high);
		KLabelItem::DrawCell(index, column, owner, frame, complete);
		return;
	}
	// An unselected row draws its shown text. A selected one leaves the text to the edit view,
	// made at the first draw after the selection, when the cell's frame and owner are known, and
	// resized to the cell at later draws.
	if (!IsSelected()) {
		BRect inner = frame.InsetByCopy(2, 2);
		column->DrawAdjustedString(owner, inner, ShownText());
	} else if (fEditPending) {
		// Cleared before the view is made, so that a later draw takes the branch below and does
		// not add a second one.
		fEditPending = false;
		fEditView = new BTextView(frame, "_edit_", BRect(0, 0, frame.Width(), frame.Height()),
		    B_FOLLOW_NONE, B_WILL_DRAW);
		fEditView->MakeResizable(true);
		fEditView->DisallowChar('\n');
		fEditView->MakeEditable(fEditable);
		// The view gets Text(), the full value, and not ShownText(), which may be cut: editing a
		// cut text would lose the rest on saving.
		fEditView->SetText(Text());
		owner->AddChild(fEditView);
		fEditView->MakeFocus(true);
	} else if (fEditView != nullptr) {
		fEditView->MoveTo(frame.LeftTop() - owner->Bounds().LeftTop());
		fEditView->ResizeTo(frame.Width(), frame.Height());
	}
	owner->SetLowColor(low);
	owner->SetHighColor(high);
}

void
KRecordItem::Update(BView* owner, const BFont* font)
{
	KLabelItem::Update(owner, font);
	SetHeight(Height() + 2);
	// Without an owner there is no font to measure with, and the width stays as the base class
	// left it.
	if (owner != nullptr)
		SetWidth(owner->StringWidth(Label()) + owner->StringWidth(Text()) + 50);
}

// Selecting just marks the edit as pending for DrawCell; deselecting saves the text and removes
// the view. If the row is deselected before it was ever drawn, there is no view and nothing to
// save.
void
KRecordItem::SelectionChanged()
{
	if (!fSelectable)
		return;
	if (IsSelected()) {
		fEditPending = true;
		return;
	}
	fEditPending = false;
	if (fEditView == nullptr)
		return;
	const char* edited = fEditView->Text();
	// An unchanged text is not saved, so merely selecting and leaving a row does not touch the
	// file.
	if (edited != nullptr && strcmp(edited, Text()) != 0) {
		BString copy(edited);
		// The result is not looked at: if a rename or write fails, the row keeps its old text and
		// shows that again.
		SetText(copy.String());
	}
	DropEditView();
}

// May be called with no view open. The view is taken out of its parent before it is deleted, as a
// view still attached must not be.
void
KRecordItem::DropEditView()
{
	if (fEditView == nullptr)
		return;
	if (fEditView->Parent() != nullptr)
		fEditView->RemoveSelf();
	delete fEditView;
	fEditView = nullptr;
}

// #pragma mark - KRStatItem

namespace {

// Null stands for an unknown kind, which makes KRStatItem::SetTo refuse it.
const char*
stat_label(uint32 kind)
{
	switch (kind) {
		case kStatName:
			return "Name";
		case kStatPath:
			return "Path";
		case kStatSize:
			return "Size";
		case kStatPerms:
			return "Perms";
		case kStatCreated:
			return "Created";
		case kStatModified:
			return "Modification";
		case kStatAccessed:
			return "Access";
		default:
			return nullptr;
	}
}

// Writes the time in the locale's own format, or "-" if it is unknown, cannot be converted or does
// not fit. After strftime returns 0 the buffer's content is undefined, hence the new write.
void
format_time(char* buffer, size_t size, time_t when, bool known)
{
	struct tm local;
	if (!known || localtime_r(&when, &local) == nullptr || strftime(buffer, size, "%c", &local) == 0)
		snprintf(buffer, size, "-");
}

} // namespace

KRStatItem::KRStatItem(BEntry* entry, unsigned long kind, unsigned long outlineLevel, bool expanded)
    : KRecordItem(outlineLevel, expanded), fKind(uint32(kind))
{
	Init();
	SetTo(entry);
}

status_t
KRStatItem::SetTo(BEntry* entry)
{
	const char* label = stat_label(fKind);
	if (label == nullptr || entry == nullptr)
		return -1;
	// Kept so that SetText can find the entry again later; the BEntry itself is not held.
	entry->GetRef(&fRef);
	struct stat st;
	bool haveStat = entry->GetStat(&st) == B_OK;
	char text[B_PATH_NAME_LENGTH + 64];
	text[0] = '\0';
	bool editable = false;
	switch (fKind) {
		case kStatName:
			snprintf(text, sizeof(text), "%s", fRef.name != nullptr ? fRef.name : "");
			editable = true;
			break;
		case kStatPath: {
			BPath path;
			if (entry->GetPath(&path) == B_OK)
				snprintf(text, sizeof(text), "%s", path.Path());
			break;
		}
		case kStatSize:
			strfsize(text, haveStat ? int64(st.st_size) : 0, 0);
			break;
		case kStatPerms:
			if (!haveStat) {
				snprintf(text, sizeof(text), "-");
			} else {
				const char* letters = "rwxrwxrwx";
				for (int i = 0; i < 9; i++)
					text[i] = (st.st_mode & (0400 >> i)) != 0 ? letters[i] : '-';
				text[9] = '\0';
			}
			break;
		case kStatCreated: {
			time_t created = 0;
			bool known = entry->GetCreationTime(&created) == B_OK;
			format_time(text, 40, created, known);
			break;
		}
		case kStatModified:
			format_time(text, 40, haveStat ? st.st_mtime : 0, haveStat);
			break;
		case kStatAccessed:
			format_time(text, 40, haveStat ? st.st_atime : 0, haveStat);
			break;
	}
	KRecordItem::SetTo(label, text, editable);
	return 0;
}

// Renames the entry on disk and then updates the row. Rows of other kinds return -1, and a failed
// rename leaves both fRef and the text as they were.
status_t
KRStatItem::SetText(const char* text)
{
	BEntry entry(&fRef, false);
	if (entry.InitCheck() != B_OK || !entry.Exists())
		return B_ENTRY_NOT_FOUND;
	if (fKind != kStatName)
		return -1;
	// A name, never a path: a "/" would move the entry elsewhere.
	if (text == nullptr || text[0] == '\0' || strchr(text, '/') != nullptr)
		return B_BAD_VALUE;
	// With false, a name already taken in the folder makes the rename fail instead of replacing
	// that entry.
	status_t status = entry.Rename(text, false);
	if (status != B_OK)
		return status;
	// The ref has to follow the new name, or the next edit would look for the old one and end with
	// B_ENTRY_NOT_FOUND.
	entry.GetRef(&fRef);
	set_text(fRef.name);
	return 0;
}

// #pragma mark - KAttrItem

KAttrItem::KAttrItem(unsigned long outlineLevel, bool expanded) : KRecordItem(outlineLevel, expanded)
{
}

KAttrItem::KAttrItem(BEntry* entry, const char* label, const char* attribute, long unused,
    unsigned long outlineLevel, bool expanded)
    : KRecordItem(outlineLevel, expanded)
{
	SetTo(entry, label, attribute, unused);
}

status_t
KAttrItem::SetTo(BEntry* entry, const char* label, const char* attribute, long)
{
	snprintf(fAttribute, sizeof(fAttribute), "%s", attribute != nullptr ? attribute : "");
	if (entry != nullptr)
		entry->GetRef(&fRef);
	// Both texts start as the placeholder and keep it when the node cannot be opened or the
	// attribute is absent, empty or unreadable. SelectCell compares against it so as not to launch
	// it.
	BString text(kUnreadable);
	BString shown(kUnreadable);
	bool editable = false;
	BNode node(&fRef);
	attr_info info;
	if (node.InitCheck() == B_OK && node.GetAttrInfo(fAttribute, &info) == B_OK) {
		// Other types are shown but not edited, because SetText writes a string.
		editable = info.type == B_STRING_TYPE;
		if (info.size > 0 && info.size <= kMaxAttributeRead) {
			std::vector<char> data(static_cast<size_t>(info.size));
			ssize_t read = node.ReadAttr(fAttribute, info.type, 0, data.data(), data.size());
			if (read > 0) {
				char value[kValueTextLength];
				sprint_data(value, long(info.type), data.data(), size_t(read));
				shown.SetTo(value);
				// String rows keep their whole value, for editing and for launching.
				if (info.type == B_STRING_TYPE)
					text.SetTo(std::string(data.data(), strnlen(data.data(), size_t(read))).c_str());
				else
					text.SetTo(value);
			}
		} else if (info.size > kMaxAttributeRead) {
			char value[kValueTextLength];
			snprintf(value, sizeof(value), "%s (%lld bytes)", name_of_data_type(long(info.type)),
			    (long long)info.size);
			shown.SetTo(value);
			text.SetTo(value);
			// The text is now a description of the value; saving an edit of it would overwrite the
			// real data.
			editable = false;
		}
	}
	fLink = strcmp(fAttribute, "META:email") == 0 || strcmp(fAttribute, "META:url") == 0;
	fShown = shown;
	KRecordItem::SetTo(label, text.String(), editable);
	return B_OK;
}

// Writes the attribute as a string, creating it if it does not exist; one of another type is
// refused with -1. A null text counts as empty.
status_t
KAttrItem::SetText(const char* text)
{
	BNode node(&fRef);
	if (node.InitCheck() != B_OK)
		return node.InitCheck();
	attr_info info;
	if (node.GetAttrInfo(fAttribute, &info) == B_OK && info.type != B_STRING_TYPE)
		return -1;
	if (text == nullptr)
		text = "";
	// The closing zero is stored too: "abc" is written as 4 bytes.
	ssize_t written = node.WriteAttr(fAttribute, B_STRING_TYPE, 0, text, strlen(text) + 1);
	if (written != ssize_t(strlen(text) + 1))
		return written < 0 ? status_t(written) : B_ERROR;
	set_text(text);
	char value[kValueTextLength];
	// The shown text is cut again just as in SetTo, while the row's own text stays whole.
	sprint_data(value, B_STRING_TYPE, text, strlen(text) + 1);
	fShown.SetTo(value);
	return 0;
}

void
KAttrItem::DrawLabel(const char* label, unsigned long index, KColumn* column, BView* owner,
    BRect frame, bool complete)
{
	if (!fLink) {
		KRecordItem::DrawLabel(label, index, column, owner, frame, complete);
		return;
	}
	BFont saved;
	owner->GetFont(&saved);
	BFont italic(saved);
	italic.SetFace(B_ITALIC_FACE);
	owner->SetFont(&italic);
	KRecordItem::DrawLabel(label, index, column, owner, frame, complete);
	owner->SetFont(&saved);
}

// A click in the label column of a link row opens its value in the mailer or browser. It passes
// Text() and not the shown text, since an address of 80 bytes is shown with at most 60.
void
KAttrItem::SelectCell(uint32, KColumn* column, BView*, BRect, BPoint)
{
	if (column == nullptr || column->ID() != 'LABL' || Text()[0] == '\0'
	    || strcmp(Text(), kUnreadable) == 0)
		return;
	if (strcmp(fAttribute, "META:email") == 0)
		launch_mailer(Text());
	else if (strcmp(fAttribute, "META:url") == 0)
		launch_web_browser(Text());
}
