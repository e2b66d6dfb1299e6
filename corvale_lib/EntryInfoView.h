// KEntryInfoView: the information pane, an icon tile (KTileView) at its top left and the
// attribute list (KAttrListView) beside it, both showing one entry. It watches that entry's
// node: an attribute change rebuilds the list, a move or rename makes the tile and the rows
// follow the entry's new ref (so later edits reach it). Its "Options" menu toggles the list's
// mode bits, archived as "quillet::mode". Dragging its top-left corner inside a KSplitPane flips
// the split's posture.
//
// KTileView: the entry's large icon as a button-like tile. Pressing and releasing it posts 'kOpn'
// (open with Tracker) to the window; pressing and moving drags the entry, once per press.
#pragma once

#include <interface/View.h>
#include <storage/EntryRef.h>

class BEntry;
class BMenu;
class KAttrListView;
class KIconCache;

const uint32 kPrefsMessage = 'kPrf';
const uint32 kSetEntryMessage = 'kSet';
const uint32 kOpenMessage = 'kOpn';

class KTileView : public BView
{
public:
	KTileView(BRect frame, const char* name, unsigned long unused, unsigned long resizingMode,
	    unsigned long flags);
	~KTileView() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* message) override;

	status_t SetEntry(BEntry* entry);
	// The entry was moved: the same node under a new ref (the icon stays).
	void SetRef(const entry_ref& ref) { fRef = ref; }
	const entry_ref& Ref() const { return fRef; }
	int32 State() const { return fState; }

private:
	uint32 fUnused;
	int32 fState = 0;
	KIconCache* fIconCache;
	entry_ref fRef;
	bool fDragged = false;
};

class KEntryInfoView : public BView
{
public:
	KEntryInfoView(BRect frame, const char* name, unsigned long mode, unsigned long resizingMode,
	    unsigned long flags);
	~KEntryInfoView() override;

	virtual status_t StoreInArchive(BMessage* archive, bool deep) const;
	virtual status_t RestoreFromArchive(const BMessage* archive);
	virtual BMenu* MakeOptionMenu();
	virtual status_t GetSelection(entry_ref* ref, BMessage* message);
	virtual void NodeMonitoring(long opcode, BMessage* message);

	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* message) override;
	void GetPreferredSize(float* width, float* height) override;

	status_t SetEntry(BEntry* entry, bool force);
	void GetRef(entry_ref* ref) const { *ref = fRef; }
	KAttrListView* List() const { return fList; }
	KTileView* Tile() const { return fTile; }

private:
	void Watch();

	entry_ref fRef;
	KTileView* fTile;
	KAttrListView* fList;
	bool fCornerDrag = false;
	bool fWatching = false;
};
