// KEntryListPane: what every view showing the contents of one folder offers its window — the
// folder, the selection, the view settings, an option menu and the wiring of its messages —
// whatever kind of pane it is. A pane class derives from its view class first and from this
// second, so that MainView() finds the view.
//
// KPaneContainer: the box of a window that holds several panes (it owns them) and shows one at a
// time. KPaneInfoView: the bar beside a pane's horizontal scroll bar that shows its item count and
// opens the pane's pop-up menu. All three are used on their window's thread.
#pragma once

#include <interface/Box.h>
#include <support/List.h>
#include <support/String.h>

class BHandler;
class BMenu;
class BMenuItem;
class BMessage;
class BPopUpMenu;
struct entry_ref;

class KEntryListPane
{
public:
	explicit KEntryListPane(const char* name);
	virtual ~KEntryListPane();

	virtual BView* MainView();
	virtual status_t StoreInArchive(BMessage* archive);
	virtual status_t RestoreFromArchive(BMessage* archive);
	virtual void SetDirectory(entry_ref* folder, bool force = false) = 0;
	virtual void Reset() = 0;
	virtual status_t GetSelection(entry_ref* folder, BMessage* selection) = 0;
	virtual void SetSelection(BMessage* selection);
	virtual void Select(entry_ref* ref, bool extend);
	virtual void Attached();
	virtual void Detached();
	virtual BMenu* MakeOptionMenu();
	virtual void SetPaneSelectionMessage(BMessage* message);
	virtual void SetPaneInvocationMessage(BMessage* message);
	virtual void SetPaneTarget(BHandler* target);

	const char* Name() const { return fName != nullptr ? fName->String() : ""; }

private:
	BString* fName;
};

class KPaneContainer : public BBox
{
public:
	KPaneContainer(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	// Deletes every pane it holds, the shown one once.
	~KPaneContainer() override;

	void AttachedToWindow() override;
	void AllAttached() override;

	// False (the caller keeps the pane) for a pane that is no view or already held.
	bool AddPane(KEntryListPane* pane);
	bool SelectPane(int32 index);
	KEntryListPane* CurrentPane() const { return fCurrent; }
	int32 CurrentPaneIndex() const;
	int32 CountPanes() const { return fPanes.CountItems(); }
	KEntryListPane* PaneAt(int32 index) const { return (KEntryListPane*)fPanes.ItemAt(index); }

private:
	void FitCurrentPane();

	KEntryListPane* fCurrent = nullptr;
	BList fPanes;
};

class KPaneInfoView : public BView
{
public:
	// Moves the items of items (left empty, still the caller's) into the pop-up.
	KPaneInfoView(BRect frame, const char* name, BMenu* items = nullptr);
	~KPaneInfoView() override;

	void SetContents(int32 count);
	void AddContents(int32 count);
	void SetLabel(const char* label);
	const char* Label() const { return fLabel.String(); }
	int32 Contents() const { return fCount; }

	void AddItem(BMenuItem* item);
	void AddItem(BMenu* menu);
	void AddSeparatorItem(bool unlessRedundant = true);
	// Takes popUp over; the old one goes now, or when it closes if it is open.
	void SetPopUpMenu(BPopUpMenu* popUp);
	BPopUpMenu* PopUpMenu() const { return fPopUp; }

	void MouseDown(BPoint where) override;
	void Draw(BRect updateRect) override;

private:
	void MakeLabel();

	BPopUpMenu* fPopUp;
	BString fLabel;
	int32 fCount = 0;
};
