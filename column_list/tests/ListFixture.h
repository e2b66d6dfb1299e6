// A window on the headless screen holding a column list packed under its header view, with rows
// of four integer keys that fill each cell with the colour of its column.
#pragma once

#include "column_list/Column.h"
#include "column_list/ColumnListItem.h"
#include "column_list/ColumnListView.h"
#include "column_list/HeaderView.h"
#include "layout/Packer.h"

#include <app/Application.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include "testing/HeadlessApp.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace colview_test {

inline const rgb_color kCellColours[4] = {
    {200, 0, 0, 255}, {0, 160, 0, 255}, {0, 0, 220, 255}, {120, 120, 0, 255}};

// A row with a key per column (the column's ID is the key's index) and a name for orders.
class Row : public KColumnListItem
{
public:
	Row(int id, std::vector<int> keys, uint32 level = 0, bool expanded = true) :
	    KColumnListItem(level, expanded), id(id), keys(std::move(keys))
	{
	}
	void DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool) override
	{
		frames.push_back(frame);
		owner->SetHighColor(kCellColours[column->ID() % 4]);
		owner->FillRect(frame);
		(void)index;
	}
	int32 Compare(KColumn* column, BListItem* other) override
	{
		auto* row = static_cast<Row*>(other);
		int k = column == nullptr ? 0 : int(column->ID());
		compares++;
		return keys[k] - row->keys[k];
	}
	bool SortKey(KColumn* column, int64* key) override
	{
		if (!givesKeys)
			return false;
		*key = keys[column == nullptr ? 0 : column->ID()];
		return true;
	}
	int id;
	// Whether the row gives its keys for sorting, or leaves the list to compare rows.
	bool givesKeys = false;
	// Calls of Compare on any row (the window's thread only).
	static inline int compares = 0;
	std::vector<int> keys;
	std::vector<BRect> frames;
};

inline KColumn*
make_column(const char* name, uint32 id, float width, int32 flags,
    int32 actions = ACTION_SORT_ON_SELECT, alignment align = B_ALIGN_LEFT)
{
	return new KColumn(name, id, width, flags, actions, align, true);
}

const int32 kAll = COLUMN_SELECTABLE | COLUMN_MOVABLE | COLUMN_RESIZABLE | COLUMN_HIDDABLE;

// The packer sits at packerLeft in a window wider than it, so that the pointer can pass either
// end of the header while staying in the window.
struct Fixture
{
	explicit Fixture(bool outline = false, float packerLeft = 0, float packerWidth = 400) :
	    app(900, 600)
	{
		window = new BWindow(BRect(0, 0, packerLeft + packerWidth + 100, 300), "columns",
		    B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_WILL_ACCEPT_FIRST_CLICK);
		if (outline) {
			outlineList = new KOutlineColumnListView(
			    BRect(0, 0, 100, 100), "list", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL, B_WILL_DRAW);
			list = outlineList;
			view = outlineList;
		} else {
			flatList = new KColumnListView(
			    BRect(0, 0, 100, 100), "list", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL, B_WILL_DRAW);
			list = flatList;
			view = flatList;
		}
		packer = pack_column_list(BRect(packerLeft, 0, packerLeft + packerWidth - 1, 299), "packer",
		    list, true, true, B_NO_BORDER);
		header = list->HeaderView();
	}
	// Adds columns and rows, then shows the window.
	void Show()
	{
		// The panel under the packer, as a program's main view is.
		BView* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL, B_WILL_DRAW);
		panel->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		window->AddChild(panel);
		panel->AddChild(packer);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	~Fixture()
	{
		// The rows are not the list's.
		window->Lock();
		std::vector<BListItem*> rows;
		if (outlineList != nullptr) {
			for (int32 i = 0; i < outlineList->FullListCountItems(); i++)
				rows.push_back(outlineList->FullListItemAt(i));
		} else {
			for (int32 i = 0; i < flatList->CountItems(); i++)
				rows.push_back(flatList->ItemAt(i));
		}
		dynamic_cast<BListView*>(view)->MakeEmpty();
		window->Quit();
		app.WaitUntilIdle();
		for (BListItem* row : rows)
			delete row;
	}
	template <typename F> auto Locked(F f)
	{
		window->Lock();
		struct Unlocker
		{
			BWindow* w;
			~Unlocker() { w->Unlock(); }
		} unlock{window};
		return f();
	}
	// A header point on the screen.
	BPoint OnHeader(float x, float y = 5)
	{
		return Locked([&] { return header->ConvertToScreen(BPoint(x, y)); });
	}
	BPoint OnList(float x, float y)
	{
		return Locked([&] { return view->ConvertToScreen(BPoint(x, y)); });
	}
	std::vector<int> Order()
	{
		return Locked([&] {
			std::vector<int> ids;
			auto* listView = dynamic_cast<BListView*>(view);
			for (int32 i = 0; i < listView->CountItems(); i++)
				ids.push_back(static_cast<Row*>(listView->ItemAt(i))->id);
			return ids;
		});
	}
	std::vector<std::string> Names()
	{
		return Locked([&] {
			std::vector<std::string> names;
			for (int32 i = 0; i < list->CountColumns(); i++)
				names.push_back(list->ColumnAt(i)->Name());
			return names;
		});
	}

	kits_testing::HeadlessApp app;
	BWindow* window;
	KColumnList* list;
	BView* view;
	KColumnListView* flatList = nullptr;
	KOutlineColumnListView* outlineList = nullptr;
	wSimplePacker* packer;
	KHeaderView* header;
};

} // namespace colview_test
