/*
 * Reads and paints one row of an entry list. SetTo fixes ref and name, and the first drawing of
 * the icon cell fetches the icon. Update turns icon size and font into the row height and text
 * position that DrawCell relies on, so it has to run before drawing and again whenever the icon
 * size changes. Attribute texts are read on demand and kept by attribute name, while each
 * KStatCell formats its value when it is made and afterwards only draws it.
 */
#include "corvale_lib/EntryItem.h"

#include "column_list/Header.h"
#include "corvale_lib/EntryColumns.h"
#include "corvale_lib/SizeFormat.h"

#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <storage/Entry.h>
#include <storage/EntryLook.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <storage/fs_attr.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>


KEntryItem::KEntryItem(entry_ref* ref, icon_size size, int32 level) :
    KStretchItem((uint32)level, false)
{
	SetIconSize(size);
	SetTo(ref, true);
}

KEntryItem::KEntryItem(BEntry* entry, icon_size size, int32 level) :
    KStretchItem((uint32)level, false)
{
	SetIconSize(size);
	entry_ref ref;
	// Without a usable entry SetTo is not called, and the row stays nameless.
	if (entry != nullptr && entry->GetRef(&ref) == B_OK)
		SetTo(&ref, true);
}

KEntryItem::~KEntryItem() = default;

void
KEntryItem::SetTo(entry_ref* ref, bool deferIcon)
{
	KAbstractEntry::SetTo(ref);
	fName.SetTo(ref != nullptr && ref->name != nullptr ? ref->name : "");
	fIconLoaded = false;
	if (!deferIcon)
		FinishInit();
}

void
KEntryItem::FinishInit()
{
	GetTrackerIcon();
	// Set whatever the fetch gave, so a failed icon is not fetched again at each drawing.
	fIconLoaded = true;
}

void
KEntryItem::GetTrackerIcon()
{
	// Right after the row was classified, what that look showed is the node's state.
	struct stat st;
	bool bare;
	if (RecentLook(&st, &bare))
		fIconCache.CacheTrackerIcon(Ref(), fIconSize, st, bare);
	else
		fIconCache.CacheTrackerIcon(Ref(), fIconSize);
}

void
KEntryItem::SetIconSize(icon_size size)
{
	fIconSize = size;
	// Any other size counts as 0, which leaves a row 2 high after Update.
	if (size == B_LARGE_ICON)
		fIconDimension = 32;
	else if (size == B_MINI_ICON)
		fIconDimension = 16;
	else
		fIconDimension = 0;
}

void
KEntryItem::Update(BView*, const BFont* font)
{
	font_height height = {};
	if (font != nullptr)
		font->GetHeight(&height);
	// The row is as high as the icon plus one pixel above and below; the font does not raise it.
	// With a 16 pixel icon, ascent 9 and descent 3, the row is 18 high, the text 12, its top (16 -
	// 12) / 2 + 1 = 4 - 1 = 3 and the inset 3 + 3 = 6.
	SetHeight(fIconDimension + 2);
	fTextHeight = height.ascent + height.descent;
	fTextTop = (fIconDimension - fTextHeight) * 0.5f + 1;
	fTextInset = height.descent + fTextTop;
}

const char*
KEntryItem::AttrText(const char* attrName, BString* text)
{
	const char* cached;
	// Only values really read are cached. A "-" is not, so an attribute written later can still
	// appear.
	if (fAttrCache.FindString(attrName, &cached) == B_OK) {
		text->SetTo(cached);
		return text->String();
	}
	text->SetTo("-");
	// A node that lists no attribute holds none: the recent look answers, else one new look.
	struct stat st;
	bool bare;
	if ((RecentLook(&st, &bare) || BPrivate::look_at_entry(*Ref(), &st, &bare) == B_OK) && bare)
		return text->String();
	BNode node(Ref());
	attr_info info;
	// Attributes of any type other than string show as "-".
	if (node.InitCheck() != B_OK || node.GetAttrInfo(attrName, &info) != B_OK ||
	    info.type != B_STRING_TYPE || info.size < 0)
		return text->String();
	// Read no more than the value holds, and no more than a cell can show; always terminated.
	size_t length = (size_t)info.size < kMaxAttrTextLength ? (size_t)info.size : kMaxAttrTextLength;
	// A value of 10 bytes gets a buffer of 11, one of 9000 bytes is cut to 4096 plus the
	// terminator.
	std::unique_ptr<char[]> buffer(new char[length + 1]());
	ssize_t read = node.ReadAttr(attrName, B_STRING_TYPE, 0, buffer.get(), length);
	if (read < 0)
		return text->String();
	buffer[read] = '\0';
	text->SetTo(buffer.get());
	fAttrCache.AddString(attrName, text->String());
	return text->String();
}

void
KEntryItem::DrawCell(uint32 position, KColumn* column, BView* view, BRect rect, bool complete)
{
	rgb_color low = view->LowColor();
	rgb_color high = view->HighColor();

	if (complete) {
		view->FillRect(rect, B_SOLID_LOW);
		// The highlight covers only the text band of the column at position 1. Its colours stay
		// set for the text drawn below and are put back at the end.
		if (position == 1 && IsSelected()) {
			view->SetLowColor(tint_color(low, B_DARKEN_3_TINT));
			view->SetHighColor(tint_color(high, B_LIGHTEN_MAX_TINT));
			view->FillRect(BRect(rect.left, rect.top + fTextTop, rect.right,
			                   rect.top + fTextTop + fTextHeight),
			    B_SOLID_LOW);
		}
	}

	switch (column->ID()) {
	case ENTRY_COLUMN_ICON: {
		if (!fIconLoaded)
			FinishInit();
		KIconColumn* iconColumn = dynamic_cast<KIconColumn*>(column);
		// The column decides the icon size. A change needs a new icon and a new Update, because
		// row height and text position derive from the size.
		if (iconColumn != nullptr && iconColumn->IconSize() != fIconSize) {
			SetIconSize(iconColumn->IconSize());
			GetTrackerIcon();
			BFont font;
			view->GetFont(&font);
			Update(view, &font);
		}
		view->SetDrawingMode(B_OP_OVER);
		fIconCache.DrawIcon(view, BPoint(rect.left + 1, rect.top + 1), IsSelected(), false);
		view->SetDrawingMode(B_OP_COPY);
		float width = rect.right - rect.left;
		// The column grows by what the cell lacks: a 32 pixel icon needs 34, so a cell 20 wide
		// adds 14.
		if (fIconDimension + 2 > width) {
			column->SetWidth(column->Width() + fIconDimension + 2 - width);
			// The row's header is the one of the column list drawing it.
			if (Header() != nullptr)
				Header()->Update();
		}
		break;
	}
	case ENTRY_COLUMN_NAME:
		column->DrawAdjustedString(view, rect.InsetByCopy(3, fTextInset), Name());
		break;
	case ENTRY_COLUMN_ATTR: {
		KAttrColumn* attrColumn = dynamic_cast<KAttrColumn*>(column);
		BString text("-");
		if (attrColumn != nullptr)
			AttrText(attrColumn->AttrName(), &text);
		column->DrawAdjustedString(view, rect.InsetByCopy(3, fTextInset), text.String());
		break;
	}
	default:
		// The stat cells draw their text on the bottom of what they are given: given the
		// name's inset, their text stands on the name's baseline instead of below it.
		KStretchItem::DrawCell(position, column, view, rect.InsetByCopy(0, fTextInset), complete);
		break;
	}

	view->SetLowColor(low);
	view->SetHighColor(high);
}

// The column is ignored: rows sort by name without regard to case, and a row of another type
// compares as equal.
int32
KEntryItem::Compare(KColumn*, BListItem* other)
{
	KEntryItem* entry = dynamic_cast<KEntryItem*>(other);
	if (entry == nullptr)
		return 0;
	return strcasecmp(Name(), entry->Name());
}

// #pragma mark - KStatCell

KStatCell::KStatCell(KEntryItem* item, uint32 kind, uint32, bool) :
    fItem(item), fKind(kind), fText(new BString)
{
	// The value is read here, so the row must already have its ref and name.
	Init();
}

KStatCell::~KStatCell()
{
	delete fText;
}

void
format_entry_time(time_t when, BString* text)
{
	struct tm local;
	char buffer[41];
	// strftime gives 0 when the text does not fit, and the buffer is then not usable.
	if (localtime_r(&when, &local) == nullptr ||
	    strftime(buffer, sizeof(buffer), "%c", &local) == 0)
		text->SetTo("-");
	else
		text->SetTo(buffer);
}

void
format_permissions(mode_t mode, BString* text)
{
	char letters[] = "---------";
	const mode_t bits[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
	const char names[] = "rwx";
	// The bits run from owner read to others execute, so i % 3 picks r, w or x: 0640 gives
	// "rw-r-----". Bits above these nine are not shown.
	for (int32 i = 0; i < 9; i++) {
		if ((mode & bits[i]) != 0)
			letters[i] = names[i % 3];
	}
	text->SetTo(letters);
}

void
KStatCell::Init()
{
	// For a symbolic link the values are those of the link, not of its target.
	BEntry entry(fItem->Ref(), false);
	switch (fKind) {
	case STAT_NAME:
		fText->SetTo(fItem->Name());
		break;
	case STAT_PATH: {
		BPath path(&entry);
		fText->SetTo(path.InitCheck() == B_OK && path.Path() != nullptr ? path.Path() : "");
		break;
	}
	case STAT_SIZE: {
		off_t size;
		// A directory shows "-" without its size being asked for.
		if (fItem->IsDirectory())
			fText->SetTo("-");
		else if (entry.GetSize(&size) == B_OK) {
			char buffer[kSizeTextLength];
			strfsizeshort(buffer, size);
			fText->SetTo(buffer);
		} else
			fText->SetTo("-");
		break;
	}
	case STAT_CREATED:
	case STAT_MODIFIED:
	case STAT_ACCESSED: {
		time_t when;
		status_t status = fKind == STAT_CREATED    ? entry.GetCreationTime(&when)
		                  : fKind == STAT_MODIFIED ? entry.GetModificationTime(&when)
		                                           : entry.GetAccessTime(&when);
		if (status == B_OK)
			format_entry_time(when, fText);
		else
			fText->SetTo("-");
		break;
	}
	case STAT_PERMISSIONS: {
		mode_t mode;
		if (entry.GetPermissions(&mode) == B_OK)
			format_permissions(mode, fText);
		else
			fText->SetTo("-");
		break;
	}
	default:
		fText->SetTo(" - ");
		break;
	}
}

void
KStatCell::DrawCell(uint32, KColumn* column, BView* view, BRect rect, bool)
{
	column->DrawAdjustedString(view, rect, Text());
}
