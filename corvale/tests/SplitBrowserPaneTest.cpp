#include "corvale/SplitBrowserPane.h"

#include "PaneTestSupport.h"
#include "corvale/MultiListView.h"
#include "corvale/UniversalListView.h"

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
