/*
 * Checks that preferences survive the trip through the file "corvale_settings" and that the
 * settings menu follows the ones in memory. A KCorvalePrefs reads the file when it is made and
 * writes it in Save, so the tests make a second object to see what was stored. The file is shared
 * by name, so each test removes it before and after.
 */
#include "corvale/CorvalePrefs.h"

#include <interface/MenuItem.h>
#include <storage/Entry.h>
#include <storage/File.h>

#include <gtest/gtest.h>

#include <memory>

#include "testing/HeadlessApp.h"

namespace {

// StandardPrefs tells where the file lies. A file that is not there is fine, as the result of
// Remove is ignored.
void
remove_settings()
{
	StandardPrefs probe("corvale_settings");
	BEntry entry;
	if (probe.GetPrefsFile(&entry) == B_OK)
		entry.Remove();
}

} // namespace

TEST(CorvalePrefsTest, DefaultsWithoutAFileAndFieldsMissingFromOne)
{
	remove_settings();
	{
		KCorvalePrefs prefs;
		EXPECT_EQ(prefs.WindowFrame(), BRect(100, 100, 600, 400));
		EXPECT_EQ(prefs.ViewMode(), 0);
		EXPECT_EQ(prefs.InfoOrientation(), 0);
		EXPECT_TRUE(prefs.ListViewSettings().IsEmpty());
	}
	// A file with a frame and a view mode but no orientation.
	StandardPrefs probe("corvale_settings");
	BEntry entry;
	ASSERT_EQ(probe.GetPrefsFile(&entry), B_OK);
	BMessage written;
	written.AddRect("window_frame", BRect(10, 20, 310, 220));
	written.AddInt32("view_mode", 2);
	BFile file(&entry, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
	ASSERT_EQ(written.Flatten(&file), B_OK);
	// Closes the file before the preferences read it.
	file.Unset();
	KCorvalePrefs prefs;
	EXPECT_EQ(prefs.WindowFrame(), BRect(10, 20, 310, 220));
	EXPECT_EQ(prefs.ViewMode(), 2);
	// The missing field falls back to its default without disturbing the two that were read.
	EXPECT_EQ(prefs.InfoOrientation(), 0);
	remove_settings();
}

TEST(CorvalePrefsTest, NamedViewSettingsRoundTrip)
{
	remove_settings();
	{
		KCorvalePrefs prefs;
		BMessage first('arch'), second('arch');
		first.AddInt32("which", 1);
		second.AddInt32("which", 2);
		prefs.AddListViewSetting("photos", &first);
		// The same name again adds a second entry instead of replacing the first, so index 1 holds
		// the value 2.
		prefs.AddListViewSetting("photos", &second);
		// A null name is kept as "", at index 2.
		prefs.AddListViewSetting(nullptr, &first);
		prefs.SetInfoOrientation(1);
		ASSERT_EQ(prefs.Save(), B_OK);
	}
	KCorvalePrefs prefs;
	EXPECT_EQ(prefs.InfoOrientation(), 1);
	BMessage settings = prefs.ListViewSettings();
	const char* name;
	BMessage setting;
	ASSERT_EQ(settings.FindString("name", 1, &name), B_OK);
	EXPECT_STREQ(name, "photos");
	ASSERT_EQ(settings.FindMessage("setting", 1, &setting), B_OK);
	EXPECT_EQ(setting.GetInt32("which", 0), 2);
	ASSERT_EQ(settings.FindString("name", 2, &name), B_OK);
	EXPECT_STREQ(name, "");
	remove_settings();
}

TEST(CorvalePrefsTest, TheSettingsMenuListsWhatWasSavedWhenItOpens)
{
	remove_settings();
	kits_testing::HeadlessApp app(400, 300);
	main_prefs = new KCorvalePrefs;
	BMessage archive('arch');
	main_prefs->AddListViewSetting("music", &archive);
	KListViewSettingMenu menu("View settings", 'kPrf');
	// Called by hand in place of opening the menu, which fills it.
	menu.AttachedToWindow();
	ASSERT_EQ(menu.CountItems(), 3);
	EXPECT_STREQ(menu.ItemAt(0)->Label(), "Save current view settings");
	EXPECT_EQ(menu.ItemAt(0)->Message()->GetInt32("opcode", -1), 0);
	EXPECT_STREQ(menu.ItemAt(2)->Label(), "music settings");
	EXPECT_EQ(menu.ItemAt(2)->Message()->what, uint32('kPrf'));
	EXPECT_EQ(menu.ItemAt(2)->Message()->GetInt32("opcode", -1), 1);
	// A setting saved since is listed at the next opening, before any save to the file.
	main_prefs->AddListViewSetting("films", &archive);
	menu.AttachedToWindow();
	// Two fixed items and two settings: the menu was rebuilt, not added to.
	ASSERT_EQ(menu.CountItems(), 4);
	EXPECT_STREQ(menu.ItemAt(3)->Label(), "films settings");
	delete main_prefs;
	main_prefs = nullptr;
	remove_settings();
}
