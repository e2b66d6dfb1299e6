// The rows of the information lists: two cells each, a label ('LABL' column) and a value
// ('TEXT' column). KLabelItem draws a label; KBitmapItem a label and a bitmap; KRecordItem a
// label and a text that becomes an inline text field while the row is selected, so that values
// can be copied and, where allowed, edited; KRStatItem shows one stat property of an entry (its
// name can be edited: a rename); KAttrItem one attribute (string attributes can be edited).
//
// A row keeps the whole value; only what is drawn is cut. Rows are used on the window's thread;
// an edit field is a child of the list view, owned by its row while it exists.
#pragma once

#include "column_list/ColumnListItem.h"

#include <storage/EntryRef.h>
#include <support/String.h>

class BBitmap;
class BEntry;
class BTextView;

// The room the value texts need, terminator included (a value text is at most 60 characters).
const size_t kValueTextLength = 64;

// The text of size bytes of attribute data of the given type: numbers in full, strings cut to
// 60 characters, messages by the name of their command, other types by their type's name.
// Reads no further than size; a value shorter than its type is named as "too short".
void sprint_data(char* buffer, long type, const void* data, size_t size);

class KLabelItem : public KColumnListItem
{
public:
	KLabelItem(const char* label, unsigned long outlineLevel = 0, bool expanded = true);
	KLabelItem(unsigned long outlineLevel = 0, bool expanded = true);

	virtual void DrawLabel(const char* label, unsigned long index, KColumn* column, BView* owner,
	    BRect frame, bool complete);
	void DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool complete) override;
	void Update(BView* owner, const BFont* font) override;

	void SetLabel(const char* label) { fLabel.SetTo(label); }
	const char* Label() const { return fLabel.String(); }

private:
	BString fLabel;
};

class KBitmapItem : public KLabelItem
{
public:
	KBitmapItem(const char* label, BBitmap* bitmap, unsigned long outlineLevel = 0,
	    bool expanded = true);
	~KBitmapItem() override;

	void DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool complete) override;
	void Update(BView* owner, const BFont* font) override;
	const BBitmap* Bitmap() const { return fBitmap; }

private:
	BBitmap* fBitmap;
};

class KRecordItem : public KLabelItem
{
public:
	KRecordItem(const char* label, const char* text, bool editable, unsigned long outlineLevel = 0,
	    bool expanded = true);
	KRecordItem(unsigned long outlineLevel = 0, bool expanded = true);
	~KRecordItem() override;

	virtual void Init();
	virtual status_t SetTo(const char* label, const char* text, bool editable);
	virtual status_t SetText(const char* text);

	void DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool complete) override;
	void Update(BView* owner, const BFont* font) override;
	void SelectionChanged() override;

	void set_text(const char* text) { fText.SetTo(text); }
	const char* Text() const { return fText.String(); }
	bool IsEditable() const { return fEditable; }
	void MakeEditable(bool editable) { fEditable = editable; }
	bool IsSelectable() const { return fSelectable; }
	void MakeSelectable(bool selectable) { fSelectable = selectable; }
	BTextView* EditView() const { return fEditView; }

protected:
	// What the value cell shows (the text itself, unless a row cuts it for showing).
	virtual const char* ShownText() const { return Text(); }

private:
	void DropEditView();

	BString fText;
	bool fEditable = true;
	bool fSelectable = true;
	BTextView* fEditView = nullptr;
	bool fEditPending = false;
};

enum {
	kStatName = 'name',
	kStatPath = 'path',
	kStatSize = 'size',
	kStatPerms = 'perm',
	kStatCreated = 'ctme',
	kStatModified = 'mtme',
	kStatAccessed = 'atme',
};

class KRStatItem : public KRecordItem
{
public:
	KRStatItem(BEntry* entry, unsigned long kind, unsigned long outlineLevel = 0,
	    bool expanded = true);

	virtual status_t SetTo(BEntry* entry);
	using KRecordItem::SetTo;
	status_t SetText(const char* text) override;
	const entry_ref* Ref() const { return &fRef; }
	uint32 Kind() const { return fKind; }

private:
	entry_ref fRef;
	uint32 fKind;
};

class KAttrItem : public KRecordItem
{
public:
	KAttrItem(unsigned long outlineLevel = 0, bool expanded = true);
	KAttrItem(BEntry* entry, const char* label, const char* attribute, long unused,
	    unsigned long outlineLevel = 0, bool expanded = true);

	virtual status_t SetTo(BEntry* entry, const char* label, const char* attribute, long unused);
	using KRecordItem::SetTo;
	status_t SetText(const char* text) override;
	void DrawLabel(const char* label, unsigned long index, KColumn* column, BView* owner,
	    BRect frame, bool complete) override;
	void SelectCell(uint32 index, KColumn* column, BView* owner, BRect frame,
	    BPoint where) override;

	const char* AttrName() const { return fAttribute; }
	bool IsLink() const { return fLink; }

protected:
	const char* ShownText() const override { return fShown.String(); }

private:
	entry_ref fRef;
	BString fShown;
	char fAttribute[256] = "";
	bool fLink = false;
};
