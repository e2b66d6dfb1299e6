#include "corvale/SplitBrowserPane.h"

#include "PaneTestSupport.h"
#include "corvale/MultiListView.h"
#include "column_list/Column.h"
#include "corvale/UniversalListView.h"

#include <algorithm>

using namespace pane_testing;

namespace {

class SplitTest : public PaneTest
{
protected:
	KOutlineEntryListView* Contents()
	{
		auto* single = dynamic_cast<KSingleListView*>(fSplit->Contents()->InnerPane());
		return single != nullptr ? single->EntryList() : nullptr;
	}

	std::string ContentsFolder()
	{
		entry_ref folder;
		fSplit->GetSelection(&folder, nullptr);
		return folder.name != nullptr ? folder.name : "";
	}

	bool ContentsShow(const std::string& folder, std::vector<std::string> rows)
	{
		return ContentsFolder() == folder && Contents()->CountPendingListings() == 0 &&
		       row_names(Contents()) == rows;
	}

	KDirectoryEntryItem* TreeRow(const std::string& name)
	{
		KOutlineEntryListView* tree = fSplit->Tree();
		for (int32 i = 0; i < tree->FullListCountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(tree->FullListItemAt(i));
			if (row != nullptr && name == row->Name())
				return row;
		}
		return nullptr;
	}

	KThumbnailListView* fSplit = nullptr;
};

} // namespace

TEST_F(SplitTest, TreeAndContentsKeptInStepWithSelectionsRenamesAndRemovals)
{
	fs::create_directories(fRoot / "x" / "y");
	fs::create_directories(fRoot / "w");
	touch(fRoot / "x" / "file");
	touch(fRoot / "top");
	fSplit = new KThumbnailListView(BRect(0, 0, 799, 499), "split");
	Show(fSplit);
	entry_ref root = ref_of(fRoot);
	Locked([&] { fSplit->SetDirectory(&root, false); });
	// The tree lists folders only; the contents pane everything.
	ASSERT_TRUE(WaitFor([&] {
		return ContentsShow(fRoot.filename().string(), {"top", "w", "x"}) &&
		       fSplit->Tree()->CountPendingListings() == 0 &&
		       row_names(fSplit->Tree()) == std::vector<std::string>{"w", "x"};
	}));

	// A folder selected in the tree is shown on the right; the window hears of it.
	entry_ref w = ref_of(fRoot / "w");
	Locked([&] { EXPECT_TRUE(user_select(fSplit->Tree(), w)); });
	ASSERT_TRUE(WaitFor([&] {
		return ContentsShow("w", {}) && fWindow->Received(kPaneSelectionChanged).size() == 1;
	}));

	// A folder opened on the right is shown there and unfolded in the tree, which lists it.
	Locked([&] { fSplit->SetDirectory(&root, false); });
	ASSERT_TRUE(WaitFor([&] {
		return ContentsShow(fRoot.filename().string(), {"top", "w", "x"});
	}));
	entry_ref x = ref_of(fRoot / "x");
	BMessage open(kPaneInvoked);
	open.AddRef("refs", &x);
	open.AddBool("content", true);
	Post(&open, fSplit);
	ASSERT_TRUE(WaitFor([&] {
		return ContentsShow("x", {"file", "y"}) && TreeRow("x") != nullptr &&
		       TreeRow("x")->IsExpanded() && TreeRow("y") != nullptr;
	}));
	// A file opened on the right goes to the window.
	entry_ref file = ref_of(fRoot / "x" / "file");
	BMessage openFile(kPaneInvoked);
	openFile.AddRef("refs", &file);
	openFile.AddBool("content", true);
	Post(&openFile, fSplit);
	Locked([&] {
		EXPECT_EQ(fWindow->Received(kPaneInvoked).size(), 1u);
		EXPECT_TRUE(ContentsShow("x", {"file", "y"}));
	});

	// Renamed while shown: both follow.
	fs::rename(fRoot / "x", fRoot / "x2");
	ASSERT_TRUE(WaitFor([&] {
		return ContentsShow("x2", {"file", "y"}) && TreeRow("x2") != nullptr &&
		       TreeRow("x") == nullptr;
	}));
	// Removed while shown: the contents pane is emptied, the tree loses the row.
	fs::remove_all(fRoot / "x2");
	ASSERT_TRUE(WaitFor([&] {
		return ContentsFolder().empty() && row_names(Contents()).empty() &&
		       TreeRow("x2") == nullptr && TreeRow("y") == nullptr;
	}));
	// Reset, the same folder is listed again in both.
	Locked([&] {
		fSplit->Reset();
		fSplit->SetDirectory(&root, false);
	});
	ASSERT_TRUE(WaitFor([&] {
		return ContentsShow(fRoot.filename().string(), {"top", "w"}) &&
		       row_names(fSplit->Tree()) == std::vector<std::string>{"w"};
	}));
}

TEST_F(SplitTest, AViewNeverShownFreesItsPanes)
{
	// Checked by the leak checker of the sanitizer build.
	delete new KThumbnailListView(BRect(0, 0, 399, 299), "split");
	delete new KMultiListView(BRect(0, 0, 399, 299), "multi");
}

// The panes replace what the window showed before, as the browser's view modes do: every list
// header is painted whole over it, its heads standing over their columns' cells.
TEST_F(SplitTest, ListHeadersOfSplitAndMultiPanesArePaintedOverWhatWasShownBefore)
{
	const rgb_color kStale = {250, 0, 0, 255};
	struct
	{
		const char* name;
		std::function<BView*()> make;
		std::function<std::vector<KEntryListPane*>(BView*)> panes;
	} cases[] = {
	    {"split", [] { return new KThumbnailListView(BRect(0, 0, 799, 499), "split"); },
	        [](BView* view) {
		        return std::vector<KEntryListPane*>{
		            static_cast<KThumbnailListView*>(view)->Contents()->InnerPane()};
	        }},
	    {"multi", [] { return new KMultiListView(BRect(0, 0, 799, 499), "multi"); },
	        [](BView* view) {
		        auto* multi = static_cast<KMultiListView*>(view);
		        std::vector<KEntryListPane*> panes;
		        for (int32 i = 0; i < multi->CountListPanes(); i++)
			        panes.push_back(
			            static_cast<KUniversalListView*>(multi->PaneAt(i))->InnerPane());
		        return panes;
	        }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto* stale = new BView(BRect(0, 0, 799, 499), "stale", B_FOLLOW_ALL, B_WILL_DRAW);
		stale->SetViewColor(kStale);
		Show(stale);
		BView* pane = c.make();
		Locked([&] {
			stale->RemoveSelf();
			delete stale;
			pane->ResizeTo(fWindow->Bounds().Width(), fWindow->Bounds().Height());
			fWindow->AddChild(pane);
		});
		ASSERT_TRUE(fApp->WaitUntilIdle());
		Locked([&] {
			for (KEntryListPane* inner : c.panes(pane)) {
				auto* single = dynamic_cast<KSingleListView*>(inner);
				ASSERT_NE(single, nullptr);
				KAttrHeaderView* header = single->HeaderView();
				KOutlineEntryListView* list = single->EntryList();
				// Header and rows share their horizontal coordinates.
				EXPECT_EQ(
				    header->ConvertToScreen(BPoint(0, 0)).x, list->ConvertToScreen(BPoint(0, 0)).x);
				rgb_color face = header->HeadColor();
				rgb_color line = tint_color(face, B_DARKEN_4_TINT);
				auto rgb = [](rgb_color c) { return uint32(c.red) << 16 | c.green << 8 | c.blue; };
				BRect bounds = header->Bounds();
				// A row above the labels: each head's outer left line, then its face; a head
				// starts where the one before it ended (the first at 0) and ends one past its
				// column's right border.
				auto at = [&](float x) {
					return fApp->PixelAt(header->ConvertToScreen(BPoint(x, 3))) & 0xffffff;
				};
				float left = 0;
				for (int32 i = 0; i < list->CountColumns() && left < bounds.right; i++) {
					KColumn* column = list->ColumnAt(i);
					if (!column->IsVisible())
						continue;
					EXPECT_EQ(at(left), rgb(line)) << column->Name();
					float right = std::min(column->RightBorder() - 1, bounds.right);
					for (float x = left + 2; x < right; x++)
						ASSERT_EQ(at(x), rgb(face)) << column->Name() << " at " << x;
					left = column->RightBorder() + 1;
				}
			}
		});
		fWindow->Lock();
		thread_id thread = fWindow->Thread();
		fWindow->Quit();
		wait_for_thread(thread, nullptr);
		fWindow = nullptr;
	}
}
