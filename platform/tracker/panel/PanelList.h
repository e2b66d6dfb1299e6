// The rows of a panel window and the views that show them: PanelItem (one entry: icon, name,
// size, date), PanelList (the list, with typing to select, Backspace to go up and a message
// drawn over an empty list) and PanelHeader (the column titles; a click sorts).
#pragma once

#include <interface/ListItem.h>
#include <interface/ListView.h>
#include <interface/View.h>
#include <storage/EntryRef.h>

#include <sys/stat.h>

#include <memory>
#include <string>

class BBitmap;

namespace BPrivate {

class PanelWindow;

// The x positions where the size and date columns start, for a list of the given width.
float panel_size_column(float width);
float panel_date_column(float width);

class PanelItem : public BListItem
{
public:
	PanelItem(const entry_ref& ref, const struct stat& st, bool isDir);
	~PanelItem() override;

	void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	void Update(BView* owner, const BFont* font) override;

	const entry_ref& Ref() const { return fRef; }
	const char* Name() const { return fRef.name; }
	const std::string& ShownName() const { return fShown; }
	bool IsDirectory() const { return fIsDir; }
	bool IsLink() const { return S_ISLNK(fMode); }
	off_t Size() const { return fSize; }
	time_t Modified() const { return fModified; }
	ino_t Node() const { return fNode; }
	// The entry was written to or changed mode: its size and date follow.
	void SetStat(const struct stat& st);

private:
	entry_ref fRef;
	std::string fShown;
	bool fIsDir;
	mode_t fMode;
	off_t fSize;
	time_t fModified;
	ino_t fNode;
	std::unique_ptr<BBitmap> fIcon;
	bool fIconTried = false;
	float fBaseline = 0;
};

class PanelList : public BListView
{
public:
	PanelList(BRect frame, PanelWindow* window, list_view_type type);

	void Draw(BRect updateRect) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void FrameResized(float width, float height) override;

	// Written over the list while it is empty (an unreadable folder's error).
	void SetEmptyText(const char* text);
	const std::string& EmptyText() const { return fEmptyText; }

	PanelItem* PanelItemAt(int32 index) const { return static_cast<PanelItem*>(ItemAt(index)); }

private:
	PanelWindow* fPanelWindow;
	std::string fEmptyText;
	std::string fTyped;
	bigtime_t fLastTyped = 0;
};

class PanelHeader : public BView
{
public:
	PanelHeader(BRect frame, PanelWindow* window);

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void FrameResized(float width, float height) override;

	// The column at x (0 name, 1 size, 2 date).
	int32 ColumnAt(float x) const;

private:
	PanelWindow* fPanelWindow;
};

} // namespace BPrivate
