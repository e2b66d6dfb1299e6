/*
 * Tests the pane that swaps its inner pane when another kind is chosen, and checks what survives
 * the swap: folder, target, messages and saved settings. Commands are posted to the information
 * bar as the pop-up would send them, and the results are read with the window locked. Since
 * listing goes on after a command returns, the tests wait for Listed() before they look at rows or
 * selections.
 */
#include "corvale/UniversalListView.h"

#include "PaneTestSupport.h"
#include "corvale_lib/EntryColumns.h"
#include "thumbnails/ThumbnailPaneView.h"
#include "thumbnails/ThumbnailView.h"

#include <app/Handler.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>

using namespace pane_testing;

namespace {

class UniversalTest : public PaneTest
{
protected:
	void SetUp() override
	{
		PaneTest::SetUp();
		// These three entries are why the tests wait for Listed(3).
		for (const char* name : {"a", "b", "c"})
			touch(fRoot / name);
	}

	KUniversalListView* ShowPane(pane_type kind)
	{
		fPane = new KUniversalListView(
		    BRect(0, 0, 399, 299), "universal", kind, 0, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
		Show(fPane);
		return fPane;
	}

	// Returns before the folder is listed; wait for Listed() before using its rows.
	void SetFolder(const fs::path& folder)
	{
		entry_ref ref = ref_of(folder);
		Locked([&] { fPane->SetDirectory(&ref, false); });
	}

	// The inner pane holds count entries and is done listing.
	bool Listed(int32 count)
	{
		// The inner pane is looked up at each call because a change of kind replaces it. Both
		// conditions matter: a right count may still have work pending, and an idle pane may not
		// hold the expected rows. Call it with the window locked, as WaitFor does.
		if (auto* single = dynamic_cast<KSingleListView*>(fPane->InnerPane())) {
			KOutlineEntryListView* list = single->EntryList();
			return list->CountPendingListings() == 0 && list->FullListCountItems() == count;
		}
		auto* thumbnails = dynamic_cast<KThumbnailPaneView*>(fPane->InnerPane());
		return thumbnails != nullptr && thumbnails->PendingWork() == 0 &&
		       thumbnails->ThumbnailView()->CountItems() == count;
	}

	// Null while thumbnails are shown; the list and outline kinds both have an entry list.
	KOutlineEntryListView* List()
	{
		auto* single = dynamic_cast<KSingleListView*>(fPane->InnerPane());
		return single != nullptr ? single->EntryList() : nullptr;
	}

	entry_ref Folder()
	{
		entry_ref folder;
		fPane->GetSelection(&folder, nullptr);
		return folder;
	}

	int32 CountSelected()
	{
		BMessage selection;
		entry_ref folder;
		fPane->GetSelection(&folder, &selection);
		type_code type;
		// Stays 0 when the selection carries no refs.
		int32 count = 0;
		selection.GetInfo("refs", &type, &count);
		return count;
	}

	// Sends message as an item of the pane's pop-up does: to the information bar, whence it
	// travels up to the pane.
	void SendFromPopUp(BMessage* message)
	{
		BHandler* bar = nullptr;
		// The lock is released before Post, which waits for the window to go idle; the window
		// could not dispatch the message while the test held it.
		Locked([&] { bar = fPane->PaneInfoView(); });
		Post(message, bar);
	}

	void ChooseKind(pane_type kind)
	{
		BMessage choose(kPaneChooseKind);
		choose.AddInt32("pane_type", kind);
		SendFromPopUp(&choose);
	}

	KUniversalListView* fPane = nullptr;
};

// Keeps a copy of each message and passes none on. Once added to the window it runs in the
// window's thread, so received is read with the window locked.
class RecordingHandler : public BHandler
{
public:
	RecordingHandler() : BHandler("recorder") {}
	void MessageReceived(BMessage* message) override { received.push_back(*message); }
	std::vector<BMessage> received;
};

} // namespace

TEST_F(UniversalTest, SwitchingKindsKeepsFolderMessagesAndTargetButNotTheSelection)
{
	ShowPane(PANE_LIST);
	auto* target = new RecordingHandler();
	Locked([&] {
		fWindow->AddHandler(target);
		auto* selection = new BMessage(kPaneSelectionChanged);
		// The tag tells this message from a default one with the same code when it arrives at the
		// end.
		selection->AddString("tag", "mine");
		fPane->SetPaneSelectionMessage(selection);
		fPane->SetPaneTarget(target);
	});
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
	entry_ref a = ref_of(fRoot / "a"), b = ref_of(fRoot / "b");
	Locked([&] { fPane->Select(&b, false); });
	EXPECT_TRUE(fApp->WaitUntilIdle());

	// The kind shown already: nothing changes, the selection stays.
	KEntryListPane* inner = fPane->InnerPane();
	// An unchanged inner pointer afterwards shows that no swap took place.
	ChooseKind(PANE_LIST);
	Locked([&] {
		EXPECT_EQ(fPane->InnerPane(), inner);
		EXPECT_EQ(CountSelected(), 1);
	});

	// Goes into and out of every kind, and ends on PANE_LIST because List() below would be null
	// for thumbnails.
	for (pane_type kind : {PANE_THUMBNAILS, PANE_OUTLINE, PANE_LIST, PANE_THUMBNAILS, PANE_LIST}) {
		SCOPED_TRACE(kind);
		ChooseKind(kind);
		ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
		Locked([&] {
			EXPECT_EQ(fPane->PaneType(), kind);
			EXPECT_EQ(Folder(), ref_of(fRoot));
			EXPECT_EQ(CountSelected(), 0);
			// The item of the kind shown is the marked one.
			BPopUpMenu* popUp = fPane->PaneInfoView()->PopUpMenu();
			int32 marked = 0;
			for (int32 i = 0; i < popUp->CountItems(); i++) {
				BMenuItem* item = popUp->ItemAt(i);
				if (item->IsMarked()) {
					marked++;
					EXPECT_EQ(item->Message()->GetInt32("pane_type", -1), kind);
				}
			}
			EXPECT_EQ(marked, 1);
		});
	}
	// The program's own selection is not announced; the user's is, with the selection message
	// and to the target that came through every swap.
	Locked([&] { target->received.clear(); });
	Locked([&] { fPane->Select(&b, false); });
	EXPECT_TRUE(fApp->WaitUntilIdle());
	Locked([&] {
		EXPECT_EQ(CountSelected(), 1);
		EXPECT_TRUE(target->received.empty());
		// Moves the selection away from b, so that the click on b is a real change. Were this call
		// announced too, the first message received would name a and the ref check below would
		// fail.
		fPane->Select(&a, false);
		ASSERT_TRUE(user_select(List(), b));
	});
	ASSERT_TRUE(WaitFor([&] { return !target->received.empty(); }));
	Locked([&] {
		EXPECT_EQ(target->received.front().what, uint32(kPaneSelectionChanged));
		EXPECT_STREQ(target->received.front().GetString("tag", ""), "mine");
		entry_ref sent;
		EXPECT_EQ(target->received.front().FindRef("refs", &sent), B_OK);
		EXPECT_EQ(sent, b);
		// A handler must leave its looper before it is deleted.
		fWindow->RemoveHandler(target);
	});
	delete target;
}

// Builds the window by hand instead of calling Show(), because the target has to join the window
// before the pane does.
TEST_F(UniversalTest, APaneMadeBeforeItsWindowHandsItsTargetOnWhenAttached)
{
	auto* target = new RecordingHandler();
	fPane = new KUniversalListView(
	    BRect(0, 0, 399, 299), "universal", PANE_OUTLINE, 0, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	fPane->SetPaneTarget(target); // no looper yet
	fWindow = new RecordingWindow(&fSignal);
	Locked([&] {
		// This gives the target its looper; attaching the pane next is the moment at which it can
		// hand the target on.
		fWindow->AddHandler(target);
		fWindow->AddChild(fPane);
	});
	fWindow->Show();
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
	entry_ref c = ref_of(fRoot / "c");
	Locked([&] { ASSERT_TRUE(user_select(List(), c)); });
	ASSERT_TRUE(WaitFor([&] { return !target->received.empty(); }));
	Locked([&] {
		EXPECT_EQ(target->received.front().what, uint32(kPaneSelectionChanged));
		fWindow->RemoveHandler(target);
	});
	delete target;
}

TEST_F(UniversalTest, ASavedSettingIsNamedAfterTheFolderAndRestoresItsKind)
{
	ShowPane(PANE_THUMBNAILS);
	// Opcode 0 adds the pane's present setting to main_prefs; opcode 1, used further down, applies
	// the setting carried in the message.
	BMessage save(kPaneViewSettings);
	save.AddInt32("opcode", 0);
	// No folder shown yet: an empty name, never a name of another setting.
	SendFromPopUp(&save);
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
	SendFromPopUp(&save);
	BMessage settings = main_prefs->ListViewSettings();
	const char* name = nullptr;
	// Names and settings are parallel fields: index 0 is the save made without a folder, index 1
	// the one made after SetFolder.
	ASSERT_EQ(settings.FindString("name", 0, &name), B_OK);
	EXPECT_STREQ(name, "");
	ASSERT_EQ(settings.FindString("name", 1, &name), B_OK);
	EXPECT_EQ(name, fRoot.filename().string());
	BMessage setting;
	ASSERT_EQ(settings.FindMessage("setting", 1, &setting), B_OK);
	EXPECT_EQ(setting.GetInt32("universal_list_view::pane_type", -1), PANE_THUMBNAILS);

	// Leaves the saved kind, so that the restore has something to change back.
	ChooseKind(PANE_LIST);
	ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
	BMessage restore(kPaneViewSettings);
	restore.AddInt32("opcode", 1);
	restore.AddMessage("setting", &setting);
	SendFromPopUp(&restore);
	ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
	Locked([&] {
		EXPECT_EQ(fPane->PaneType(), PANE_THUMBNAILS);
		EXPECT_EQ(Folder(), ref_of(fRoot));
	});
}

TEST_F(UniversalTest, SettingsFromOlderOrDamagedArchivesKeepThePaneUsable)
{
	// A list pane's own archive, to build the cases from.
	ShowPane(PANE_LIST);
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
	BMessage own;
	Locked([&] { ASSERT_EQ(fPane->StoreInArchive(&own), B_OK); });
	BMessage oneColumn;
	{
		BMessage header;
		ASSERT_EQ(own.FindMessage("list_view::header", &header), B_OK);
		BMessage column;
		// Takes the second column and drops the rest, leaving a header with exactly one column
		// and, in oneColumn, no kind at all.
		ASSERT_EQ(header.FindMessage("header::column", 1, &column), B_OK);
		header.RemoveName("header::column");
		header.AddMessage("header::column", &column);
		oneColumn.AddMessage("list_view::header", &header);
	}
	BMessage noColumns;
	// A header without any column in it, for which the pane is expected to show its 7 default
	// columns.
	BMessage junk('junk');
	noColumns.AddMessage("list_view::header", &junk);
	noColumns.AddInt32("list_view::icon_size", 1 << 20);
	noColumns.AddInt32("universal_list_view::pane_type", PANE_OUTLINE);
	BMessage kindAsText(oneColumn);
	// The field has the right name but holds a string, so a lookup as int32 does not find it.
	kindAsText.AddString("universal_list_view::pane_type", "2");
	BMessage unknownKind;
	unknownKind.AddInt32("universal_list_view::pane_type", 7);

	// Each case starts from a known kind. A setting without a kind keeps the one shown (outline
	// stays outline), while the unknown number 7 ends in PANE_LIST. The column count tells whether
	// the archived header was used (1) or the defaults (7).
	const struct
	{
		const char* what;
		BMessage* setting;
		pane_type start;
		pane_type kind;
		int32 columns;
	} cases[] = {
	    {"older, no kind", &oneColumn, PANE_OUTLINE, PANE_OUTLINE, 1},
	    {"no usable column, huge icons", &noColumns, PANE_LIST, PANE_OUTLINE, 7},
	    {"kind of another type", &kindAsText, PANE_LIST, PANE_LIST, 1},
	    {"unknown kind", &unknownKind, PANE_OUTLINE, PANE_LIST, 7},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.what);
		ChooseKind(test.start);
		ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
		BMessage restore(kPaneViewSettings);
		restore.AddInt32("opcode", 1);
		restore.AddMessage("setting", test.setting);
		SendFromPopUp(&restore);
		ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
		Locked([&] {
			EXPECT_EQ(fPane->PaneType(), test.kind);
			auto* single = dynamic_cast<KSingleListView*>(fPane->InnerPane());
			ASSERT_NE(single, nullptr);
			EXPECT_EQ(single->EntryList()->CountColumns(), test.columns);
			// The 1 << 20 icon size of the second case must not get through either.
			EXPECT_EQ(single->EntryList()->IconSize(), B_MINI_ICON);
		});
	}
	// A restore message without a setting is ignored, and so is a kind message without a kind.
	KEntryListPane* inner = fPane->InnerPane();
	BMessage bare(kPaneViewSettings);
	bare.AddInt32("opcode", 1);
	SendFromPopUp(&bare);
	BMessage noKind(kPaneChooseKind);
	SendFromPopUp(&noKind);
	Locked([&] { EXPECT_EQ(fPane->InnerPane(), inner); });
}

// Two threads add settings to the same preferences at once; each name must still sit at the same
// index as its own setting.
TEST_F(UniversalTest, SavesFromThePaneAndFromAnotherThreadStayPaired)
{
	ShowPane(PANE_LIST);
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return Listed(3); }));
	BHandler* bar = nullptr;
	Locked([&] { bar = fPane->PaneInfoView(); });
	constexpr int kSaves = 200;
	std::thread other([] {
		BMessage mine('mine');
		mine.AddBool("t", true);
		for (int i = 0; i < kSaves; i++) {
			main_prefs->AddListViewSetting("t", &mine);
			// Reads while the window thread may be adding, so that copying is exercised against
			// writing too.
			BMessage copy = main_prefs->ListViewSettings();
		}
	});
	BMessage save(kPaneViewSettings);
	save.AddInt32("opcode", 0);
	// Posted without waiting for each one, unlike SendFromPopUp, so that the saves overlap those
	// of the other thread.
	for (int i = 0; i < kSaves; i++)
		fWindow->PostMessage(&save, bar);
	other.join();
	EXPECT_TRUE(fApp->WaitUntilIdle());
	BMessage settings = main_prefs->ListViewSettings();
	type_code type;
	int32 names = 0, archives = 0;
	settings.GetInfo("name", &type, &names);
	settings.GetInfo("setting", &type, &archives);
	// Saves under a repeated name add entries rather than replace them: 200 from each side make
	// 400.
	ASSERT_EQ(names, 2 * kSaves);
	ASSERT_EQ(archives, 2 * kSaves);
	for (int32 i = 0; i < names; i++) {
		const char* name = nullptr;
		BMessage setting;
		ASSERT_EQ(settings.FindString("name", i, &name), B_OK);
		ASSERT_EQ(settings.FindMessage("setting", i, &setting), B_OK);
		// The pane saves under the folder's name, which is never "t", and only the other thread's
		// settings hold the "t" flag. A name and setting from different saves would make the two
		// sides differ.
		EXPECT_EQ(std::string(name) == "t", setting.HasBool("t")) << i;
	}
}
