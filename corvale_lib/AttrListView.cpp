/*
 * Builds the rows that describe one entry and keeps them current in a list view. build_rows goes
 * through the entry in display order and hands rows to a callback, so the same code fills a plain
 * vector or the view; picture attributes go to a second callback that adds its own rows. In the
 * view, SetEntry stops the running size walk, empties and refills the list, then may request a new
 * walk, whose answer arrives in MessageReceived. fRef and fSizeRow tie that answer to the folder
 * on show, and fSelectedLabel carries the selection across rebuilds.
 */
#include "corvale_lib/AttrListView.h"

#include "column_list/Column.h"
#include "column_list/ColumnListItem.h"
#include "corvale_lib/AttrInfo.h"
#include "corvale_lib/DirectorySize.h"
#include "corvale_lib/InfoItems.h"
#include "corvale_lib/SizeFormat.h"
#include "thumbnail_lib/Thumbnail.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <storage/AppFileInfo.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <storage/SymLink.h>
#include <storage/Volume.h>
#include <storage/fs_attr.h>
#include <storage/fs_info.h>
#include <support/TypeConstants.h>

#include <functional>
#include <memory>
#include <set>
#include <string.h>
#include <string>

namespace {

// The stored type: at most 239 bytes read into a zeroed buffer, so the text always ends.
const size_t kTypeBufferSize = 240;

typedef std::function<void(KLabelItem*)> row_sink;
// Returns true when the attribute must get no ordinary row, whether a picture row was added or the
// picture could not be read.
typedef std::function<bool(BNode*, const char*, const char*, attr_info*)> special_handler;

// Rows are allocated here and given away through add. special puts its rows in the same place,
// which keeps the attributes in order.
void
build_rows(BEntry* entry, uint32 mode, const row_sink& add, const special_handler& special,
    KRecordItem** sizeRow, bool* wantsSize)
{
	*sizeRow = nullptr;
	*wantsSize = false;
	BNode node(entry);
	add(new KRStatItem(entry, kStatName));

	if (entry->IsDirectory()) {
		BDirectory folder(entry);
		node_ref nref;
		if (folder.IsRootDirectory() && folder.GetNodeRef(&nref) == B_OK) {
			// The folder's own device: an empty volume still shows what it holds.
			BVolume volume(nref.device);
			if (volume.InitCheck() == B_OK) {
				char capacity[64], used[64], freeText[64];
				off_t total = volume.Capacity();
				off_t freeBytes = volume.FreeBytes();
				strfsizeshort(capacity, total);
				// Used space is derived: a capacity of 100 with 30 free gives 70 used.
				strfsizeshort(used, total - freeBytes);
				strfsizeshort(freeText, freeBytes);
				std::string text =
				    std::string(capacity) + " ( " + used + " used -- " + freeText + " free)";
				add(new KRecordItem("Capacity", text.c_str(), true));
				fs_info info;
				const char* device = "";
				if (fs_stat_dev(nref.device, &info) == B_OK)
					device = info.device_name;
				add(new KRecordItem("Device", device, true));
			}
		}
		KRecordItem* row;
		if ((mode & kAttrListFolderSize) != 0) {
			// A placeholder that MessageReceived overwrites in the same row once the walk reports.
			row = new KRecordItem("Size", "calculating...", true);
			*wantsSize = true;
		} else
			row = new KRecordItem("Size", "-", false);
		*sizeRow = row;
		add(row);
	} else
		add(new KRStatItem(entry, kStatSize));

	add(new KRStatItem(entry, kStatPerms));
	add(new KRStatItem(entry, kStatPath));
	add(new KRStatItem(entry, kStatCreated));
	add(new KRStatItem(entry, kStatModified));

	if (!entry->IsDirectory()) {
		if (entry->IsFile()) {
			BFile file(entry, B_READ_ONLY);
			BAppFileInfo appInfo(&file);
			version_info version;
			if (appInfo.InitCheck() == B_OK &&
			    appInfo.GetVersionInfo(&version, B_APP_VERSION_KIND) == B_OK) {
				// long_info is a fixed array, so the length is bounded by its size and does not
				// depend on finding a terminator.
				std::string text(
				    version.long_info, strnlen(version.long_info, sizeof(version.long_info)));
				add(new KRecordItem("Version", text.c_str(), true));
			}
		} else if (entry->IsSymLink()) {
			BSymLink link(entry);
			BEntry parentEntry;
			BDirectory parent;
			BPath target;
			// A relative target is joined to the folder that holds the link: docs in a link inside
			// /a/b gives /a/b/docs.
			if (entry->GetParent(&parent) == B_OK && link.MakeLinkedPath(&parent, &target) > 0)
				add(new KRecordItem("Link to", target.Path(), true));
		}
	}

	// Names dealt with by the type's descriptions, including pictures that could not be read, so
	// that the private pass below does not list them again.
	std::set<std::string> shown;
	char type[kTypeBufferSize];
	memset(type, 0, sizeof(type));
	BMessage descriptions;
	// The type must be read before it can be validated and looked up. If any step fails there is
	// no MIME type row and shown stays empty, so private mode lists BEOS:TYPE like other
	// attributes.
	if (node.InitCheck() == B_OK &&
	    node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, sizeof(type) - 1) > 0 &&
	    BMimeType::IsValid(type) && BMimeType(type).GetAttrInfo(&descriptions) == B_OK) {
		int32 count = 0;
		type_code code;
		if (descriptions.GetInfo("attr:name", &code, &count) == B_OK && count > 0) {
			add(new KRecordItem("MIME type", type, true));
			shown.insert("BEOS:TYPE");
			extended_attr_info described = {};
			for (int32 i = 0; extract_attr_info(&descriptions, i, &described) == 0; i++) {
				const char* name = described.name;
				if (name == nullptr)
					continue;
				const char* label = described.public_name != nullptr ? described.public_name : name;
				attr_info info;
				if (node.GetAttrInfo(name, &info) != B_OK) {
					if (described.type != B_STRING_TYPE)
						continue;
					// An empty value for the user to fill in.
					node.WriteAttr(name, B_STRING_TYPE, 0, "", 1);
					// GetAttrInfo failed and left nothing usable in info, so it is filled in to
					// match the one byte just written.
					info.type = B_STRING_TYPE;
					info.size = 1;
				}
				if (!special(&node, name, label, &info))
					add(new KAttrItem(entry, label, name, 0));
				shown.insert(name);
				described = extended_attr_info();
			}
		}
	}

	if ((mode & kAttrListPrivate) != 0 && node.InitCheck() == B_OK) {
		char name[B_ATTR_NAME_LENGTH];
		node.RewindAttrs();
		std::vector<std::string> names;
		// The names are collected first, so that the reads made for each attribute do not run in
		// the middle of the directory's walk.
		while (node.GetNextAttrName(name) == B_OK)
			names.push_back(name);
		for (const std::string& attribute : names) {
			attr_info info;
			if (shown.count(attribute) != 0 || node.GetAttrInfo(attribute.c_str(), &info) != B_OK)
				continue;
			if (!special(&node, attribute.c_str(), attribute.c_str(), &info))
				add(new KAttrItem(entry, attribute.c_str(), attribute.c_str(), 0));
		}
	}
}

// Expects side * side bytes, one per pixel, and returns null on a short read or failed import. The
// caller owns the bitmap.
BBitmap*
read_icon(BNode* node, const char* name, off_t size, int32 side)
{
	std::unique_ptr<uint8[]> data(new uint8[size_t(size)]);
	if (node->ReadAttr(name, B_ANY_TYPE, 0, data.get(), size_t(size)) != ssize_t(size))
		return nullptr;
	// BRect includes both edges, so a side of 32 runs from 0 to 31. ImportBits converts the
	// palette bytes to 32 bits.
	BBitmap* bitmap = new BBitmap(BRect(0, 0, side - 1, side - 1), B_RGB32);
	if (bitmap->ImportBits(data.get(), int32(size), side, 0, B_CMAP8) != B_OK) {
		delete bitmap;
		return nullptr;
	}
	return bitmap;
}

} // namespace

BBitmap*
attr_list_picture(BNode* node, const char* name, bool* handled)
{
	*handled = false;
	if (strcmp(name, DThumbnail::cThumbnailAttributeName) == 0) {
		*handled = true;
		// The codec's checked read: a stored bitmap archive and nothing else.
		DThumbnail thumbnail;
		if (thumbnail.ReadFromAttributes(node) != B_OK)
			return nullptr;
		return thumbnail.GetBitmap();
	}
	attr_info info;
	if (node->GetAttrInfo(name, &info) != B_OK)
		return nullptr;
	// The size is part of the test: 32 * 32 is 1024 bytes, and 16 * 16 is 256 below. An icon
	// attribute of another size is not handled and gets an ordinary row.
	if (strcmp(name, "BEOS:L:STD_ICON") == 0 && info.size == 1024) {
		*handled = true;
		return read_icon(node, name, info.size, 32);
	}
	if (strcmp(name, "BEOS:M:STD_ICON") == 0 && info.size == 256) {
		*handled = true;
		return read_icon(node, name, info.size, 16);
	}
	return nullptr;
}

std::vector<KLabelItem*>
attr_list_rows(BEntry* entry, uint32 mode, KRecordItem** sizeRow, bool* wantsSize)
{
	std::vector<KLabelItem*> rows;
	build_rows(
	    entry, mode, [&](KLabelItem* row) { rows.push_back(row); },
	    [&](BNode* node, const char* name, const char* label, attr_info*) {
		    bool handled;
		    BBitmap* picture = attr_list_picture(node, name, &handled);
		    if (picture != nullptr)
			    rows.push_back(new KBitmapItem(label, picture));
		    return handled;
	    },
	    sizeRow, wantsSize);
	return rows;
}

KAttrListView::KAttrListView(BRect frame, const char* name, unsigned long mode, list_view_type type,
    unsigned long resizingMode, unsigned long flags) :
    KColumnListView(frame, name, type, uint32(resizingMode), uint32(flags)),
    fMode(uint32(mode)), fSizeComputer(new KComputeDirectorySize)
{
	fLabelColumn = new KColumn("Attribut", 'LABL', 80, 0, 0, B_ALIGN_RIGHT, true);
	AddColumn(fLabelColumn);
	AddColumn(new KColumn(
	    "Value", 'TEXT', 60, COLUMN_SELECTABLE | COLUMN_MOVABLE, 0, B_ALIGN_LEFT, true));
}

KAttrListView::~KAttrListView()
{
	delete fSizeComputer;
	// Going from the end keeps the remaining indexes valid. RemoveItem only detaches the row, so
	// it is deleted here.
	for (int32 i = CountItems() - 1; i >= 0; i--)
		delete RemoveItem(i);
}

void
KAttrListView::AttachedToWindow()
{
	if (Parent() != nullptr) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
	KColumnListView::AttachedToWindow();
	// Only an attached view belongs to a looper that can deliver the result to it.
	fSizeComputer->SetTarget(this);
	fSizeComputer->SetMessage(new BMessage(kComputedSizeMessage));
}

void
KAttrListView::SetMode(uint32 mode)
{
	fMode = mode;
	// The link is not followed, so a rebuild still describes the link itself.
	BEntry entry(&fRef, false);
	SetEntry(&entry);
}

status_t
KAttrListView::SetEntry(BEntry* entry)
{
	// A walk for the folder shown before must never report into this list.
	fSizeComputer->KillThread();
	// Back to a narrow start, since AddItem only ever widens the column.
	fLabelColumn->SetWidth(50);
	for (int32 i = CountItems() - 1; i >= 0; i--)
		delete RemoveItem(i);
	// The row it pointed to has just been deleted; null also makes MessageReceived drop size
	// results.
	fSizeRow = nullptr;
	if (entry->GetRef(&fRef) != B_OK)
		fRef = entry_ref();

	// An entry that fails this check leaves the list empty, and the call still returns B_OK.
	if (entry->InitCheck() == B_OK) {
		bool wantsSize = false;
		build_rows(
		    entry, fMode, [this](KLabelItem* row) { AddItem(row); },
		    [this](BNode* node, const char* name, const char* label, attr_info* info) {
			    return HandleSpecialAttr(node, name, label, info);
		    },
		    &fSizeRow, &wantsSize);
		// Requested only after the rebuild, when fSizeRow already points to the row that will take
		// the result.
		if (wantsSize)
			fSizeComputer->RequestComputation(&fRef);
	}
	// No row took over the old selection, so its label is forgotten and cannot select a row in a
	// later rebuild.
	if (CurrentSelection() < 0)
		fSelectedLabel = "";
	Update();
	Invalidate();
	return B_OK;
}

void
KAttrListView::EntryMoved(const entry_ref& ref)
{
	// Stat and attribute rows are pointed at the new ref; rows of other kinds keep what they show.
	fRef = ref;
	BEntry entry(&ref, false);
	for (int32 i = 0; i < CountItems(); i++) {
		BListItem* item = ItemAt(i);
		if (KRStatItem* stat = dynamic_cast<KRStatItem*>(item))
			stat->SetTo(&entry);
		else if (KAttrItem* attribute = dynamic_cast<KAttrItem*>(item)) {
			// Label and name are copied first, because SetTo changes the very item they come from.
			std::string label = attribute->Label();
			std::string name = attribute->AttrName();
			attribute->SetTo(&entry, label.c_str(), name.c_str(), 0);
		}
	}
	Invalidate();
}

bool
KAttrListView::AddItem(KLabelItem* item)
{
	if (!BListView::AddItem(item))
		return false;
	// The base class has already inserted the row, so IndexOf can find it. If two rows share the
	// label, the later one ends up selected.
	if (fSelectedLabel.Length() > 0 && fSelectedLabel == item->Label())
		Select(IndexOf(item), false);
	float width = StringWidth(item->Label());
	// The extra 10 is added only when a label does not fit: from 50, a label of 90 widens the
	// column to 100, and one of 95 then changes nothing.
	if (width > fLabelColumn->Width())
		fLabelColumn->SetWidth(width + 10);
	return true;
}

bool
KAttrListView::HandleSpecialAttr(BNode* node, const char* name, const char* label, attr_info*)
{
	bool handled;
	BBitmap* picture = attr_list_picture(node, name, &handled);
	// Going through AddItem gives picture rows the same selection and column width handling as the
	// others.
	if (picture != nullptr)
		AddItem(new KBitmapItem(label, picture));
	return handled;
}

void
KAttrListView::MessageReceived(BMessage* message)
{
	if (message->what != kComputedSizeMessage) {
		KColumnListView::MessageReceived(message);
		return;
	}
	// Only the result for the folder shown now.
	entry_ref folder;
	// Stopping a walk does not take back a result already in the message queue, so the folder it
	// names is compared as well.
	if (fSizeRow == nullptr || message->FindRef("folder", &folder) != B_OK || folder != fRef)
		return;
	int64 total = 0;
	int32 count = 0;
	if (KComputeDirectorySize::ExtractResult(message, &total, &count) != B_OK)
		return;
	char text[128];
	strfsize(text, total, count);
	fSizeRow->SetTo("Size", text, true);
	int32 index = IndexOf(fSizeRow);
	if (index >= 0)
		InvalidateItem(index);
}

void
KAttrListView::SelectionChanged()
{
	KColumnListView::SelectionChanged();
	int32 index = CurrentSelection();
	// Losing the selection leaves the label alone, which lets it outlast the emptying of the list
	// in SetEntry.
	if (index >= 0)
		if (KLabelItem* row = dynamic_cast<KLabelItem*>(ItemAt(index)))
			fSelectedLabel = row->Label();
}

void
KAttrListView::MouseDown(BPoint where)
{
	int32 index = IndexOf(where);
	// Taken before the base class handles the press, which may itself select the row. A first
	// press therefore only selects.
	bool wasSelected = index >= 0 && ItemAt(index)->IsSelected();
	if (wasSelected) {
		// A press on the row already selected: its cell may act (mail and web addresses).
		KColumn* column = ColumnAt(where, 0);
		KColumnListItem* row = dynamic_cast<KColumnListItem*>(ItemAt(index));
		if (column != nullptr && row != nullptr) {
			// The cell is the row's frame cut to the left and right borders of the column under
			// the pointer.
			BRect cell = ItemFrame(index);
			cell.left = column->LeftBorder();
			cell.right = column->RightBorder();
			row->SelectCell(uint32(IndexOfColumn(column)), column, this, cell, where);
		}
	}
	KColumnListView::MouseDown(where);
}

bool
KAttrListView::InitiateDrag(BPoint, int32, bool)
{
	return false;
}

status_t
KAttrListView::Invoke(BMessage*)
{
	// Invoking a row sends no message.
	return B_OK;
}

void
KAttrListView::DrawItem(BListItem* item, BRect frame, bool complete)
{
	// One pixel less at top and bottom leaves a gap between neighbouring rows.
	frame.top += 1;
	frame.bottom -= 1;
	KColumnListView::DrawItem(item, frame, complete);
}

void
KAttrListView::GetPreferredSize(float* width, float* height)
{
	BFont font;
	GetFont(&font);
	float widest = 0;
	float total = 0;
	for (int32 i = 0; i < CountItems(); i++) {
		BListItem* item = ItemAt(i);
		// Width and height are read only after Update has measured the item with the current font.
		item->Update(this, &font);
		if (item->Width() > widest)
			widest = item->Width();
		// Each row takes one pixel more than its height: three rows of 15 add up to 48.
		total += item->Height() + 1;
	}
	float right = 0;
	if (CountColumns() > 0)
		right = ColumnAt(CountColumns() - 1)->RightBorder();
	*width = right + widest;
	*height = total;
}
