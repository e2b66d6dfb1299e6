// KAttrListView: the two-column list ("Attribut", "Value") of everything known about one entry:
// its stat data, a volume root's capacity and device, its version or link target, its MIME type,
// the attributes its type describes (thumbnail and standard icons as pictures) and, in mode
// kAttrListPrivate, every other attribute under its internal name. The rows are rebuilt on each
// SetEntry/SetMode; the selected row survives a rebuild by its label. A folder's size is walked
// on the size computer's thread; its result ('cdsz') is shown only when it names the folder
// shown now (a rebuild cancels the walk under way).
//
// attr_list_rows makes the same rows without a view (tests, and the view fills itself from it).
#pragma once

#include "column_list/ColumnListView.h"

#include <storage/EntryRef.h>
#include <support/String.h>

#include <vector>

class BEntry;
class BNode;
class KColumn;
class KComputeDirectorySize;
class KLabelItem;
class KRecordItem;
struct attr_info;

enum
{
	kAttrListFolderSize = 1,
	kAttrListPublicName = 2,
	kAttrListPrivate = 4,
};

const uint32 kComputedSizeMessage = 'cdsz';

// The rows that entry gets in mode; *sizeRow is the "Size" row of a folder (null for others),
// *wantsSize whether the folder size should be computed for it. The caller owns the rows.
std::vector<KLabelItem*> attr_list_rows(
    BEntry* entry, uint32 mode, KRecordItem** sizeRow, bool* wantsSize);

// The picture of a thumbnail or standard-icon attribute, or null: *handled tells whether name is
// one of those (a broken thumbnail is handled, with no picture).
BBitmap* attr_list_picture(BNode* node, const char* name, bool* handled);

class KAttrListView : public KColumnListView
{
public:
	KAttrListView(BRect frame, const char* name, unsigned long mode, list_view_type type,
	    unsigned long resizingMode, unsigned long flags);
	~KAttrListView() override;

	virtual bool AddItem(KLabelItem* item);
	using BListView::AddItem;
	virtual bool HandleSpecialAttr(
	    BNode* node, const char* name, const char* label, attr_info* info);

	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void GetPreferredSize(float* width, float* height) override;
	void SelectionChanged() override;
	void MouseDown(BPoint where) override;
	bool InitiateDrag(BPoint where, int32 index, bool wasSelected) override;
	void DrawItem(BListItem* item, BRect frame, bool complete = false) override;
	using KColumnList::DrawItem;
	status_t Invoke(BMessage* message = nullptr) override;

	void SetMode(uint32 mode);
	uint32 Mode() const { return fMode; }
	status_t SetEntry(BEntry* entry);
	// The shown entry was moved or renamed: the rows follow it without a rebuild.
	void EntryMoved(const entry_ref& ref);
	const entry_ref& Ref() const { return fRef; }
	KRecordItem* SizeRow() const { return fSizeRow; }
	const char* SelectedLabel() const { return fSelectedLabel.String(); }

private:
	uint32 fMode;
	entry_ref fRef;
	BString fSelectedLabel;
	KComputeDirectorySize* fSizeComputer;
	KRecordItem* fSizeRow = nullptr;
	KColumn* fLabelColumn;
};
