/*
 * Defines three kinds of list column: for a basic file property, for an attribute of a MIME type
 * and for the icon. They leave title, width and alignment to KColumn and keep only what they add
 * to it. Archive writes the base class's fields first and then its own; Instantiate checks the
 * class name and calls the constructor that reads them back. KStatColumn makes a KStatCell per
 * item, while KIconColumn adds its size choices to the popup menu and acts on them.
 */
#include "corvale_lib/EntryColumns.h"

#include "corvale_lib/AttrInfo.h"
#include "corvale_lib/EntryItem.h"

#include <app/Message.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>

#include <cstring>

namespace {

struct stat_kind_info
{
	uint32 kind;
	const char* title;
	float width;
	alignment align;
};

const stat_kind_info kStatKinds[] = {
    {STAT_NAME, "Name", 80, B_ALIGN_LEFT},
    {STAT_PATH, "Path", 100, B_ALIGN_LEFT},
    {STAT_SIZE, "Size", 70, B_ALIGN_RIGHT},
    {STAT_CREATED, "Created", 100, B_ALIGN_LEFT},
    {STAT_MODIFIED, "Modified", 100, B_ALIGN_LEFT},
    {STAT_ACCESSED, "Acceded", 100, B_ALIGN_LEFT},
    {STAT_PERMISSIONS, "Perms", 55, B_ALIGN_LEFT},
};

const int32 kIconColumnWidth = 34;

} // namespace

// #pragma mark - KStatColumn

KStatColumn::KStatColumn(uint32 kind, int32 flags, int32 action_flags, bool visible) :
    KColumn("", ENTRY_COLUMN_STAT, 100, flags, action_flags, B_ALIGN_LEFT, visible), fKind(kind)
{
	for (const stat_kind_info& info : kStatKinds) {
		if (info.kind == kind) {
			Init(info.title, info.width, info.align);
			return;
		}
	}
	Init("???", 30, B_ALIGN_LEFT);
}

// fKind stays 0 if the archive has no "stat_column::stat" field.
KStatColumn::KStatColumn(BMessage* archive) : KColumn(archive), fKind(0)
{
	int32 kind;
	if (archive->FindInt32("stat_column::stat", &kind) == B_OK)
		fKind = (uint32)kind;
}

status_t
KStatColumn::Archive(BMessage* into, bool deep) const
{
	status_t status = KColumn::Archive(into, deep);
	if (status == B_OK)
		status = into->AddInt32("stat_column::stat", (int32)fKind);
	return status;
}

BArchivable*
KStatColumn::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "KStatColumn"))
		return nullptr;
	return new KStatColumn(archive);
}

void
KStatColumn::Init(const char* title, float width, alignment align)
{
	SetName(title);
	SetWidth(width);
	SetAlignment(align);
}

// The cell is built from a KEntryItem; for another kind of item it is set to null and
// B_MISMATCHED_VALUES is returned.
status_t
KStatColumn::MakeCellForItem(KColumnListItem* item, KColumnListCell** cell)
{
	KEntryItem* entry = dynamic_cast<KEntryItem*>(item);
	if (entry == nullptr) {
		*cell = nullptr;
		return B_MISMATCHED_VALUES;
	}
	*cell = new KStatCell(entry, fKind, 0, true);
	return B_OK;
}

// #pragma mark - KAttrColumn

KAttrColumn::KAttrColumn(
    const char* mimeType, const char* attrName, int32 flags, int32 action_flags, bool visible) :
    KColumn(attrName, ENTRY_COLUMN_ATTR, 200, flags, action_flags | ACTION_SORT_ON_SELECT,
        B_ALIGN_LEFT, visible)
{
	SetTo(mimeType, attrName);
}

// Title, width and alignment are left to the base class: SetTo() is not called, so the MIME type's
// settings are not looked up again.
KAttrColumn::KAttrColumn(BMessage* archive) : KColumn(archive)
{
	const char* text;
	if (archive->FindString("attr_column::mime", &text) == B_OK)
		fMimeType.SetTo(text);
	if (archive->FindString("attr_column::attr", &text) == B_OK)
		fAttrName.SetTo(text);
}

status_t
KAttrColumn::Archive(BMessage* into, bool deep) const
{
	status_t status = KColumn::Archive(into, deep);
	if (status == B_OK)
		status = into->AddBool("column::visible", IsVisible());
	if (status == B_OK)
		status = into->AddInt32("column::flags", Flags());
	if (status == B_OK)
		status = into->AddInt32("column::action_flags", ActionFlags());
	if (status == B_OK)
		status = into->AddString("attr_column::mime", fMimeType.String());
	if (status == B_OK)
		status = into->AddString("attr_column::attr", fAttrName.String());
	return status;
}

BArchivable*
KAttrColumn::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "KAttrColumn"))
		return nullptr;
	return new KAttrColumn(archive);
}

// Takes the title, width and alignment from the MIME type's attribute list. If the type is not
// installed or does not list attrName, the column keeps what it has: when called from the
// constructor, the attribute name as title and a width of 200.
void
KAttrColumn::SetTo(const char* mimeType, const char* attrName)
{
	fMimeType.SetTo(mimeType != nullptr ? mimeType : "");
	fAttrName.SetTo(attrName != nullptr ? attrName : "");
	if (mimeType == nullptr || attrName == nullptr)
		return;
	BMimeType type(mimeType);
	if (!type.IsValid() || !type.IsInstalled())
		return;
	BMessage info;
	if (type.GetAttrInfo(&info) != B_OK)
		return;
	for (int32 index = 0;; index++) {
		extended_attr_info attr = {};
		// Starts from the column's own width and alignment, not from zeros.
		attr.width = (int32)Width();
		attr.alignment = Alignment();
		// A non-zero result is what ends the search when no name matches; the loop has no other
		// bound.
		if (extract_attr_info(&info, index, &attr) != 0)
			return;
		if (attr.name == nullptr || strcmp(attr.name, attrName) != 0)
			continue;
		if (attr.public_name != nullptr)
			SetName(attr.public_name);
		SetWidth(attr.width);
		// Only values in the range of left, right and centre are taken; another number keeps the
		// current alignment.
		if (attr.alignment >= B_ALIGN_LEFT && attr.alignment <= B_ALIGN_CENTER)
			SetAlignment((alignment)attr.alignment);
		return;
	}
}

status_t
KAttrColumn::MakeCellForItem(KColumnListItem*, KColumnListCell** cell)
{
	*cell = nullptr;
	return B_ERROR;
}

// #pragma mark - KIconColumn

KIconColumn::KIconColumn(const char* title, icon_size size, int32 flags, int32 action_flags,
    alignment align, bool visible) :
    KColumn(title, ENTRY_COLUMN_ICON, 32, flags, action_flags, align, visible),
    fIconSize(size)
{
	// Replaces the width of 32 just given to KColumn by kIconColumnWidth, 34, which serves both
	// icon sizes.
	SetIconSize(size);
}

KIconColumn::KIconColumn(BMessage* archive) : KColumn(archive), fIconSize(B_LARGE_ICON)
{
	int32 which;
	// Only the two sizes there are icons of; anything else keeps the large icons.
	if (archive->FindInt32("icon_column::which", &which) == B_OK &&
	    (which == B_MINI_ICON || which == B_LARGE_ICON))
		fIconSize = (icon_size)which;
	SetIconSize(fIconSize);
}

status_t
KIconColumn::Archive(BMessage* into, bool deep) const
{
	status_t status = KColumn::Archive(into, deep);
	if (status == B_OK)
		status = into->AddInt32("icon_column::which", (int32)fIconSize);
	return status;
}

BArchivable*
KIconColumn::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "KIconColumn"))
		return nullptr;
	return new KIconColumn(archive);
}

void
KIconColumn::SetIconSize(icon_size size)
{
	fIconSize = size;
	SetWidth(kIconColumnWidth);
}

// The items carry 'icon' messages with the size, which PopupMenuAction() reads back from the
// chosen one. The mark shows the size now in use.
void
KIconColumn::BuildPopupMenu(BPopUpMenu* menu)
{
	menu->AddSeparatorItem();
	const struct
	{
		const char* label;
		icon_size size;
	} kChoices[] = {{"Large icons", B_LARGE_ICON}, {"Mini icons", B_MINI_ICON}};
	for (const auto& choice : kChoices) {
		BMessage* message = new BMessage('icon');
		message->AddInt32("icon:size", (int32)choice.size);
		BMenuItem* item = new BMenuItem(choice.label, message);
		item->SetMarked(choice.size == fIconSize);
		menu->AddItem(item);
	}
}

// Returns false for a message that is not one of this column's choices. One without "icon:size"
// keeps the current size but still counts as handled.
bool
KIconColumn::PopupMenuAction(BMenuItem*, BMessage* message)
{
	if (message == nullptr || message->what != 'icon')
		return false;
	int32 size;
	if (message->FindInt32("icon:size", &size) == B_OK)
		fIconSize = (icon_size)size;
	SetWidth(kIconColumnWidth);
	return true;
}
