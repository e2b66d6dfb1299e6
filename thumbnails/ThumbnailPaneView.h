// KThumbnailPaneView: the browser pane that shows one folder as a grid of thumbnails — a header
// row (reading progress, "Background" and "Snapshot" buttons), a separator, and the grid in a
// scroll view whose horizontal bar shares its row with the pane's information bar.
//
// The folder is read by a KThumbnailFeeder on the program's pool; batches carry a generation
// number so that those of an abandoned reading are dropped. After the reading the folder is
// watched and creations, removals and moves update the grid; the items those changes need, and
// the background image, are made on workers too, so the window thread never decodes an image or
// reads a thumbnail attribute. The "Thumbnail options" menu, the buttons, the shortcuts and drops
// are handled in MessageReceived. Everything here runs on the window's thread.
#pragma once

#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/NodeMonitorParser.h"
#include "layout/Packer.h"
#include "thumbnails/ThumbnailEntryItem.h"

#include <storage/EntryRef.h>
#include <storage/Path.h>
#include <support/String.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_map>

class BBitmap;
class BFilePanel;
class BNode;
class BScrollView;
class BStatusBar;
class KPaneInfoView;
class KThumbnailView;

enum
{
	kThumbnailBatch = 'kFad',
	kThumbnailOpen = 'kOpn',
	kThumbnailSelect = 'kSlc',
	kThumbnailCmdSetPreview = 'kTHC',
	kThumbnailCmdUpdateAttrs = 'kTHD',
	kThumbnailCmdNext = 'kTHE',
	kThumbnailCmdPrevious = 'kTHF',
	kThumbnailCmdSelectBackground = 'kTHG',
	kThumbnailCmdUseBackground = 'kTHH',
	kThumbnailCmdSelectionBackground = 'kTHI',
	kThumbnailCmdClearBackground = 'kTHJ',
	kThumbnailCmdSnapshot = 'kTHK',
	kThumbnailCmdSaveSnapshot = 'kTHL',
	kThumbnailCmdIndex = 'kTHM',
	kThumbnailCmdWriteIndex = 'kTHN',
	kThumbnailCmdKeywordsIndex = 'kTHO',
	// Internal: items made by a worker for node-monitor changes and drops, and a decoded
	// background image.
	kThumbnailChangedItems = 'kTcI',
	kThumbnailBackgroundLoaded = 'kTbg',
};

extern const char* const kBgndImgInfoAttr;     // "be:bgndimginfo"
extern const char* const kBgndImgInfoPathField; // "be:bgndimginfopath"

// "%s_thumbnail.jpg" for the folder name, the name shortened at a character boundary so that the
// whole fits a file name.
BString thumbnail_snapshot_name(const char* folderName);
// Character entities for & < > " ' (text and attribute values).
std::string html_escape(const char* text);
// Percent-encoding of every byte but the unreserved ones (letters, digits, - . _ ~), for href
// and src values.
std::string url_escape(const char* text);

class KThumbnailPaneView : public wSimplePacker, public KEntryListPane, public KNodeMonitorParser
{
public:
	KThumbnailPaneView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	~KThumbnailPaneView() override;

	void AttachedToWindow(bool first) override;
	void DetachedFromWindow() override;
	void AllAttached() override;
	void MessageReceived(BMessage* message) override;

	// KEntryListPane
	void SetDirectory(entry_ref* folder, bool force = false) override;
	void Reset() override;
	status_t GetSelection(entry_ref* folder, BMessage* selection) override;
	void Select(entry_ref* ref, bool extend) override;
	BMenu* MakeOptionMenu() override;
	void SetPaneSelectionMessage(BMessage* message) override;
	void SetPaneInvocationMessage(BMessage* message) override;
	void SetPaneTarget(BHandler* target) override;
	BView* MainView() override { return this; }

	int32 IndexOf(const entry_ref* ref, KThumbnailEntryItem** item = nullptr) const;
	KPaneInfoView* PaneInfoView() const { return fInfoView; }
	KThumbnailView* ThumbnailView() const { return fView; }
	BStatusBar* StatusBar() const { return fStatusBar; }
	const entry_ref& DirRef() const { return fDirRef; }
	const preview_info& PreviewInfo() const { return fPreviewInfo; }
	const BPath& BackgroundPath() const { return fBackgroundPath; }
	int32 Momentum() const { return fMomentum; }
	// Readings, item makers and image loads not yet answered; 0 once the pane is settled.
	int32 PendingWork() const { return fPendingWork; }
	bool Watching() const { return fWatching; }
	BFilePanel* SnapshotPanel() const { return fSnapshotPanel.get(); }
	BFilePanel* BackgroundPanel() const { return fBackgroundPanel.get(); }
	BFilePanel* IndexPanel() const { return fIndexPanel.get(); }

	// Background record of a folder.
	static status_t GetBgndImgInfo(BNode* folder, BMessage* record, const char** path);
	static status_t SetBgndImgInfoPath(BNode* folder, const char* path);
	// Shows image (a regular file) tiled behind the grid and records it in the folder once it
	// has been decoded on a worker; B_ERROR at once for anything but a regular file.
	status_t LoadBgnImg(entry_ref* image);

	// The commands' actions, as the file panels' replies reach them.
	// Renders the grid first, then writes it to a temporary file renamed over directory/name.
	status_t SaveSnapshot(const entry_ref* directory, const char* name);
	// The HTML index and its ".thumbnails" folder in destination (the shown folder when null).
	status_t WriteHtmlIndex(const entry_ref* destination);
	// Moves the refs of a drop at where (grid coordinates) into the folder.
	void ReceivedSimpleData(BMessage* message, BPoint where);

protected:
	// Asks whether an existing "thumbnails.html" may be replaced (an alert by default).
	virtual bool ConfirmReplaceIndex(const char* path);
	// Tells the user a move failed (an alert by default, waited for).
	virtual void ShowMoveError();
	// The file panels (made on first use, kept, aimed at the pane); their replies come back as
	// 'kTHL', 'kTHH' and 'kTHN'.
	virtual void ShowSnapshotPanel(const char* proposedName);
	virtual void ShowBackgroundPanel();
	virtual void ShowIndexPanel(const entry_ref* startFolder);

	// KNodeMonitorParser
	void EntryCreated(entry_ref ref) override;
	void EntryRemoved(int64 node, node_ref directory) override;
	void EntryMoved(int64 node, entry_ref ref, node_ref toDirectory, node_ref fromDirectory) override;

private:
	void StopWork();
	void EmptyGrid();
	std::vector<KThumbnailEntryItem*> TakeItems(BMessage* message);
	void ReceiveBatch(BMessage* message);
	void ReceiveEnd(BMessage* message);
	void ReceiveChangedItems(BMessage* message);
	void ReceiveBackground(BMessage* message);
	void MakeItemsFor(std::vector<entry_ref> refs, int32 index, int32 replaceNode = -1);
	void LoadBackgroundAsync(const BPath& path, bool record);
	void StepSelection(int32 delta);
	void SetPreviewMode(BMessage* message);
	void UpdateAttributes();
	void ClearBackground();
	void AddItemIndexed(KThumbnailEntryItem* item, int32 index);
	void ForgetItem(KThumbnailEntryItem* item);
	KThumbnailEntryItem* ItemForNode(int64 node) const;
	void RebuildNodeIndex();

	KThumbnailView* fView;
	BScrollView* fScrollView;
	KPaneInfoView* fInfoView;
	BStatusBar* fStatusBar;
	int32 fExpectedCount = 0;
	int32 fReceivedCount = 0;
	preview_info fPreviewInfo;
	int32 fMomentum = 0;
	entry_ref fDirRef;
	node_ref fDirNode;
	std::unique_ptr<BFilePanel> fSnapshotPanel;
	std::unique_ptr<BFilePanel> fBackgroundPanel;
	std::unique_ptr<BFilePanel> fIndexPanel;
	BPath fBackgroundPath;
	KAbstractEntry fDirEntry;
	BHandler* fPaneTarget = nullptr;

	bool fWatching = false;
	bool fHasDir = false;
	int32 fPendingWork = 0;
	// The shortcuts this pane added to its window (and only those are removed again).
	bool fAddedNext = false;
	bool fAddedPrevious = false;
	BWindow* fShortcutWindow = nullptr;
	// Node -> item of the grid, and the nodes whose items a worker is making.
	std::unordered_map<int64, KThumbnailEntryItem*> fByNode;
	std::set<int64> fPendingNodes;
	std::shared_ptr<KThumbnailInFlight> fInFlight;
};
