#include "corvale/MultiListView.h"

#include "PaneTestSupport.h"
#include "corvale/UniversalListView.h"

using namespace pane_testing;

namespace {

class MultiTest : public PaneTest
{
protected:
	KMultiListView* ShowMulti()
	{
		fMulti = new KMultiListView(BRect(0, 0, 799, 499), "multi");
		Show(fMulti);
		return fMulti;
	}

	KUniversalListView* Pane(int32 index)
	{
		return dynamic_cast<KUniversalListView*>(fMulti->PaneAt(index));
	}

	KOutlineEntryListView* List(int32 index)
	{
		auto* single = dynamic_cast<KSingleListView*>(Pane(index)->InnerPane());
		return single != nullptr ? single->EntryList() : nullptr;
	}

	// The name of the folder pane index shows, "" for none.
	std::string Folder(int32 index)
	{
		entry_ref folder;
		Pane(index)->GetSelection(&folder, nullptr);
		return folder.name != nullptr ? folder.name : "";
	}

	std::string Selected(int32 index)
	{
		entry_ref folder, selected;
		BMessage selection;
		Pane(index)->GetSelection(&folder, &selection);
		return selection.FindRef("refs", &selected) == B_OK ? selected.name : "";
	}

	std::vector<std::string> Rows(int32 index) { return row_names(List(index)); }

	// Pane index shows the folder, listed, with those rows.
	bool Shows(int32 index, const std::string& folder, std::vector<std::string> rows)
	{
		return Folder(index) == folder && List(index)->CountPendingListings() == 0 &&
		       Rows(index) == rows;
	}

	bool Empty(int32 index) { return Folder(index).empty() && Rows(index).empty(); }

	// As the user does: the list announces it.
	void SelectIn(int32 index, const fs::path& path)
	{
		entry_ref ref = ref_of(path);
		Locked([&] { EXPECT_TRUE(user_select(List(index), ref)); });
	}

	void Invoke(int32 index, const fs::path& path)
	{
		entry_ref ref = ref_of(path);
		BMessage message(kPaneInvoked);
		message.AddRef("refs", &ref);
		Locked([&] { message.AddPointer("from_source", fMulti->PaneAt(index)); });
		Post(&message, fMulti);
	}

	void SetFolder(const fs::path& folder)
	{
		entry_ref ref = ref_of(folder);
		Locked([&] { fMulti->SetDirectory(&ref, false); });
	}

	// The folder of the last 'kSet' the window received.
	std::string LastSet()
	{
		std::vector<BMessage> sets = fWindow->Received(kPaneSetFolder);
		entry_ref ref;
		if (sets.empty() || sets.back().FindRef("refs", &ref) != B_OK)
			return "";
		return ref.name;
	}

	// Selection notices the window received for the entry.
	int32 SelectionsOf(const std::string& name)
	{
		int32 count = 0;
		for (const BMessage& message : fWindow->Received(kPaneSelectionChanged)) {
			entry_ref ref;
			if (message.FindRef("refs", &ref) == B_OK && name == ref.name)
				count++;
		}
		return count;
	}

	KMultiListView* fMulti = nullptr;
};

} // namespace

TEST_F(MultiTest, PanesFollowASelectionFiveLevelsDeepAndBackUp)
{
	fs::path level[6] = {fRoot};
	for (int i = 1; i <= 5; i++) {
		level[i] = level[i - 1] / ("l" + std::to_string(i));
		fs::create_directories(level[i]);
	}
	for (const fs::path& folder : level)
		touch(folder / "f");
	auto l = [&](int i) { return level[i].filename().string(); };
	auto rows = [&](int i) {
		return i < 5 ? std::vector<std::string>{"f", l(i + 1)} : std::vector<std::string>{"f"};
	};
	ShowMulti();
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return Shows(0, l(0), rows(0)) && LastSet() == l(0); }));
	Locked([&] { EXPECT_TRUE(Empty(1) && Empty(2)); });

	// Down by selection: each folder opens in the next pane.
	SelectIn(0, level[1]);
	ASSERT_TRUE(WaitFor([&] { return Shows(1, l(1), rows(1)); }));
	SelectIn(1, level[2]);
	ASSERT_TRUE(WaitFor([&] { return Shows(2, l(2), rows(2)); }));
	// In the last pane there is no pane further right: only the window hears of it.
	SelectIn(2, level[3]);
	ASSERT_TRUE(WaitFor([&] { return SelectionsOf(l(3)) == 1; }));
	Locked([&] { EXPECT_TRUE(Shows(2, l(2), rows(2))); });

	// Further down by opening in the last pane: the chain of parents moves left.
	for (int deepest = 3; deepest <= 5; deepest++) {
		SCOPED_TRACE(deepest);
		Invoke(2, level[deepest]);
		ASSERT_TRUE(WaitFor([&] {
			return Shows(2, l(deepest), rows(deepest)) &&
			       Shows(1, l(deepest - 1), rows(deepest - 1)) &&
			       Shows(0, l(deepest - 2), rows(deepest - 2)) && Selected(1) == l(deepest) &&
			       Selected(0) == l(deepest - 1);
		}));
		Locked([&] {
			EXPECT_EQ(LastSet(), l(deepest - 2));
			entry_ref shown;
			EXPECT_EQ(fMulti->GetSelection(&shown, nullptr), B_OK);
			EXPECT_STREQ(shown.name, l(deepest).c_str());
		});
	}
	// The selections the view made itself in the parents cleared nothing on their right.
	Locked([&] { EXPECT_TRUE(Shows(2, l(5), rows(5))); });

	// Back up one folder: the panes right of the first are emptied.
	SetFolder(level[3]);
	ASSERT_TRUE(WaitFor([&] { return Empty(1) && Empty(2) && LastSet() == l(3); }));
	// A file selected leaves the panes on its right as they are; the window hears of it.
	SelectIn(0, level[3] / "f");
	ASSERT_TRUE(WaitFor([&] { return SelectionsOf("f") == 1; }));
	Locked([&] { EXPECT_TRUE(Empty(1)); });
	// The folder the emptied pane showed before is listed again.
	SelectIn(0, level[4]);
	ASSERT_TRUE(WaitFor([&] { return Shows(1, l(4), rows(4)); }));
	SelectIn(1, level[5]);
	ASSERT_TRUE(WaitFor([&] { return Shows(2, l(5), rows(5)); }));
	// And up to the top.
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor(
	    [&] { return Shows(0, l(0), rows(0)) && Empty(1) && Empty(2) && LastSet() == l(0); }));
}

TEST_F(MultiTest, AFolderRenamedOrRemovedWhileShownInAMiddlePane)
{
	fs::create_directories(fRoot / "a" / "b" / "c");
	ShowMulti();
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return Shows(0, fRoot.filename().string(), {"a"}); }));
	SelectIn(0, fRoot / "a");
	ASSERT_TRUE(WaitFor([&] { return Shows(1, "a", {"b"}); }));
	SelectIn(1, fRoot / "a" / "b");
	ASSERT_TRUE(WaitFor([&] { return Shows(2, "b", {"c"}); }));

	// Renamed: the middle pane shows it under its new name, its child still selected.
	fs::rename(fRoot / "a", fRoot / "a2");
	ASSERT_TRUE(WaitFor([&] {
		return Shows(1, "a2", {"b"}) && Selected(1) == "b" &&
		       Rows(0) == std::vector<std::string>{"a2"};
	}));
	Locked([&] { EXPECT_TRUE(Shows(2, "b", {"c"})); });

	// Removed: it and the panes on its right are emptied; the pane on its left lost its row.
	fs::remove_all(fRoot / "a2");
	ASSERT_TRUE(WaitFor([&] { return Empty(1) && Empty(2) && Rows(0).empty(); }))
	    << "pane 1 '" << Folder(1) << "' " << Rows(1).size() << " rows, pane 2 '" << Folder(2)
	    << "' " << Rows(2).size() << " rows, pane 0 " << Rows(0).size() << " rows";
	Locked([&] { EXPECT_EQ(Folder(0), fRoot.filename().string()); });
}

TEST_F(MultiTest, PanesAreAddedHiddenAndRemovedAndStalePointersIgnored)
{
	touch(fRoot / "file");
	ShowMulti();
	BMessage add(kPaneAdd);
	add.AddInt32("pane_type", PANE_THUMBNAILS);
	Post(&add, fMulti);
	KEntryListPane* first = nullptr;
	KEntryListPane* second = nullptr;
	Locked([&] {
		ASSERT_EQ(fMulti->CountListPanes(), 4);
		EXPECT_EQ(Pane(3)->PaneType(), PANE_THUMBNAILS);
		first = fMulti->PaneAt(0);
		second = fMulti->PaneAt(1);
		EXPECT_EQ(fMulti->FirstPane(), first);
	});

	// Hidden: collapsed, still in the list.
	BMessage hide(kPaneHide);
	hide.AddPointer("pane_source", second);
	Post(&hide, fMulti);
	Locked([&] {
		EXPECT_EQ(fMulti->CountListPanes(), 4);
		EXPECT_LT(second->MainView()->Frame().Width(), 12);
	});

	// Removed from its own pop-up (the list pane first, then the thumbnail pane): the next pane
	// becomes the first.
	KEntryListPane* thumbnails = nullptr;
	Locked([&] { thumbnails = fMulti->PaneAt(3); });
	for (KEntryListPane* gone : {first, thumbnails}) {
		BMessage remove(kPaneRemove);
		remove.AddPointer("pane_source", gone);
		BHandler* bar = nullptr;
		Locked([&] { bar = dynamic_cast<KUniversalListView*>(gone)->PaneInfoView(); });
		Post(&remove, bar);
	}
	Locked([&] {
		EXPECT_EQ(fMulti->CountListPanes(), 2);
		EXPECT_EQ(fMulti->FirstPane(), second);
		EXPECT_EQ(fMulti->IndexOfPane(first), -1);
		EXPECT_EQ(fMulti->IndexOfPane(thumbnails), -1);
	});

	// Messages naming the removed pane, or none, change nothing.
	entry_ref file = ref_of(fRoot / "file");
	for (uint32 what : {kPaneRemove, kPaneHide}) {
		BMessage stale(what);
		stale.AddPointer("pane_source", first);
		Post(&stale, fMulti);
		BMessage none(what);
		none.AddPointer("pane_source", nullptr);
		Post(&none, fMulti);
	}
	for (uint32 what : {kPaneSelectionChanged, kPaneInvoked}) {
		BMessage stale(what);
		stale.AddRef("refs", &file);
		stale.AddPointer("from_source", first);
		Post(&stale, fMulti);
	}
	Locked([&] {
		EXPECT_EQ(fMulti->CountListPanes(), 2);
		EXPECT_TRUE(fWindow->Received(kPaneSelectionChanged).empty());
		EXPECT_TRUE(fWindow->Received(kPaneInvoked).empty());
	});
	// A file opened in a pane goes to the window.
	BMessage open(kPaneInvoked);
	open.AddRef("refs", &file);
	Locked([&] { open.AddPointer("from_source", fMulti->PaneAt(0)); });
	Post(&open, fMulti);
	Locked([&] { EXPECT_EQ(fWindow->Received(kPaneInvoked).size(), 1u); });
}
