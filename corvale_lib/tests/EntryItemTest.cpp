/*
 * Tests list rows that stand for file system entries and the columns that show their icon, stat
 * data and attributes. The fixture makes a file, a folder, a good and a broken link and a file
 * without permissions. The tests wrap these in KEntryItem rows and either ask for the cell of a
 * column or draw a row into an off-screen bitmap. Rows and cells keep text they have read, so some
 * tests change a file afterwards and expect the old text. The remaining tests cover column
 * defaults, archives, the icon column's menu and sorting.
 */
#include "corvale_lib/EntryItem.h"
#include "column_list/Header.h"
#include "corvale_lib/EntryColumns.h"
#include "corvale_lib/SizeFormat.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/View.h>
#include <storage/Entry.h>
#include <storage/MimeType.h>
#include <storage/Node.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Formats the expected time with the process's own locale and time zone, so the comparisons hold
// wherever the tests run.
std::string
local_time(time_t when)
{
	struct tm local;
	char text[64];
	localtime_r(&when, &local);
	strftime(text, sizeof(text), "%c", &local);
	return text;
}

// Uses the library's own formatter for sizes the test does not spell out, such as those of links.
std::string
short_size(int64 size)
{
	char text[kSizeTextLength];
	strfsizeshort(text, size);
	return text;
}

class EntryItemTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/entry-item-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fDir = pattern;
		// 1536 bytes are one and a half times 1024. The short form drops the fraction, so the
		// tests expect "1 K".
		std::ofstream(fDir + "/file.txt") << std::string(1536, 'x');
		// Set explicitly, because the mode of a newly created file depends on the umask. 0754
		// reads as rwxr-xr--.
		chmod((fDir + "/file.txt").c_str(), 0754);
		fs::create_directory(fDir + "/Folder");
		fs::create_symlink("file.txt", fDir + "/link");
		// The target does not exist, which tests a row whose entry can be read but not followed.
		fs::create_symlink("nowhere", fDir + "/broken");
		std::ofstream(fDir + "/untyped") << "\x01\x02\x03";
		chmod((fDir + "/untyped").c_str(), 0);
		// The header starts with three columns, so those a test adds later do not come first.
		for (int32 i = 0; i < 3; i++)
			fHeader.AddColumn(new KStatColumn(STAT_NAME, COLUMN_SELECTABLE, 0));
	}
	void TearDown() override
	{
		chmod((fDir + "/untyped").c_str(), 0644);
		fs::remove_all(fDir);
	}

	// Links are not followed: "link" gives the ref of the link itself, not that of file.txt.
	entry_ref Ref(const std::string& name)
	{
		entry_ref ref;
		BEntry(std::string(fDir + "/" + name).c_str()).GetRef(&ref);
		return ref;
	}

	// The text the row's cell shows for a stat column of kind.
	std::string StatText(KEntryItem* item, uint32 kind)
	{
		// Every call adds another column to fHeader, so each one asks for a new cell, and the
		// newest column is the last in the header.
		KStatColumn* column = new KStatColumn(kind, COLUMN_SELECTABLE, 0);
		fHeader.AddColumn(column);
		KStatCell* cell = dynamic_cast<KStatCell*>(item->CellForColumn(column));
		// A missing or foreign cell gives a marker text, so the comparison fails with a readable
		// message instead of a null pointer.
		return cell != nullptr ? cell->Text() : "<no cell>";
	}

	std::string fDir;
	KHeader fHeader;
};

} // namespace

TEST_F(EntryItemTest, StatColumnsTakeTheirTitleWidthAndAlignmentFromTheirKind)
{
	const struct
	{
		uint32 kind;
		const char* title;
		float width;
		alignment align;
	} kCases[] = {
	    {STAT_NAME, "Name", 80, B_ALIGN_LEFT},
	    {STAT_PATH, "Path", 100, B_ALIGN_LEFT},
	    {STAT_SIZE, "Size", 70, B_ALIGN_RIGHT},
	    {STAT_CREATED, "Created", 100, B_ALIGN_LEFT},
	    {STAT_MODIFIED, "Modified", 100, B_ALIGN_LEFT},
	    {STAT_ACCESSED, "Acceded", 100, B_ALIGN_LEFT},
	    {STAT_PERMISSIONS, "Perms", 55, B_ALIGN_LEFT},
	    {'zzzz', "???", 30, B_ALIGN_LEFT},
	};
	for (const auto& c : kCases) {
		// The final false creates the column hidden, which IsVisible() confirms below.
		KStatColumn column(c.kind, COLUMN_MOVABLE, ACTION_REDRAW_ON_SELECT, false);
		EXPECT_STREQ(column.Name(), c.title);
		EXPECT_EQ(column.Width(), c.width) << c.title;
		EXPECT_EQ(column.Alignment(), c.align) << c.title;
		// All stat columns share one ID, so the ID alone does not tell a size column from a date
		// column.
		EXPECT_EQ(column.ID(), (uint32)ENTRY_COLUMN_STAT);
		EXPECT_EQ(column.Flags(), COLUMN_MOVABLE);
		EXPECT_FALSE(column.IsVisible());
	}
}

TEST_F(EntryItemTest, EachStatColumnShowsItsTextForEveryKindOfEntry)
{
	// Filled with lstat(), not stat(), so the expected values for the links describe the links
	// themselves.
	struct stat file, folder, link, broken, untyped;
	ASSERT_EQ(lstat((fDir + "/file.txt").c_str(), &file), 0);
	ASSERT_EQ(lstat((fDir + "/Folder").c_str(), &folder), 0);
	ASSERT_EQ(lstat((fDir + "/link").c_str(), &link), 0);
	ASSERT_EQ(lstat((fDir + "/broken").c_str(), &broken), 0);
	ASSERT_EQ(lstat((fDir + "/untyped").c_str(), &untyped), 0);

	// An empty perms means that the permissions are not compared. That is used for the folder,
	// whose mode depends on the umask. The folder's size shows as "-", not as a number.
	const struct
	{
		const char* name;
		const struct stat* st;
		std::string size;
		std::string perms;
	} kEntries[] = {
	    {"file.txt", &file, "1 K", "rwxr-xr--"},
	    {"Folder", &folder, "-", ""},
	    {"link", &link, short_size(link.st_size), "rwxrwxrwx"},
	    {"broken", &broken, short_size(broken.st_size), "rwxrwxrwx"},
	    {"untyped", &untyped, "3 bytes", "---------"},
	};
	for (const auto& e : kEntries) {
		SCOPED_TRACE(e.name);
		entry_ref ref = Ref(e.name);
		KEntryItem item(&ref, B_MINI_ICON, 0);
		EXPECT_EQ(StatText(&item, STAT_NAME), e.name);
		// For a link this is the path of the link, not of what it points to.
		EXPECT_EQ(StatText(&item, STAT_PATH), fDir + "/" + e.name);
		EXPECT_EQ(StatText(&item, STAT_SIZE), e.size);
		EXPECT_EQ(StatText(&item, STAT_MODIFIED), local_time(e.st->st_mtime));
		EXPECT_EQ(StatText(&item, STAT_ACCESSED), local_time(e.st->st_atime));
		// The test has no creation time to compare with, so it checks only that some text other
		// than the "-" placeholder is shown.
		std::string created = StatText(&item, STAT_CREATED);
		EXPECT_NE(created, "-");
		EXPECT_FALSE(created.empty());
		if (!e.perms.empty())
			EXPECT_EQ(StatText(&item, STAT_PERMISSIONS), e.perms);
		// An unknown kind gives a dash with a space on each side, unlike the bare "-" used for a
		// value that is absent.
		EXPECT_EQ(StatText(&item, 'zzzz'), " - ");
	}
}

TEST_F(EntryItemTest, ACellKeepsTheTextOfItsFirstDrawing)
{
	entry_ref ref = Ref("file.txt");
	KEntryItem item(&ref, B_MINI_ICON, 0);
	EXPECT_EQ(StatText(&item, STAT_SIZE), "1 K");
	// 5000 bytes are nearly 4.9 K, so a cell that read the file again could not show "1 K" any
	// more.
	std::ofstream(fDir + "/file.txt") << std::string(5000, 'y');
	// The column StatText() has just added is the last one. Asking for its cell again must give
	// the text stored earlier.
	KStatColumn* size = (KStatColumn*)fHeader.ColumnAt(fHeader.CountColumns() - 1);
	EXPECT_STREQ(((KStatCell*)item.CellForColumn(size))->Text(), "1 K");
}

TEST_F(EntryItemTest, TimesAndPermissionsAreFormattedAndBounded)
{
	BString text;
	// Each octal digit gives three letters: 7 is rwx, 5 is r-x and 4 is r--.
	format_permissions(0754, &text);
	EXPECT_STREQ(text.String(), "rwxr-xr--");
	// The same string is passed again, so the function must replace its contents and not append to
	// them.
	format_permissions(0, &text);
	EXPECT_STREQ(text.String(), "---------");
	format_permissions(0777, &text);
	EXPECT_STREQ(text.String(), "rwxrwxrwx");
	// Zero is a valid time and is written as a date, not as a missing value.
	format_entry_time(0, &text);
	EXPECT_STREQ(text.String(), local_time(0).c_str());
	// A year that cannot be written in the room a date has.
	format_entry_time((time_t)INT64_MAX, &text);
	EXPECT_STREQ(text.String(), "-");
}

TEST_F(EntryItemTest, OnlyEntryRowsGetStatCells)
{
	KStatColumn column(STAT_SIZE, 0, 0);
	KStretchItem plain;
	// Starts as a non-null dummy, so the null check below proves that the method clears the
	// pointer when it fails.
	KColumnListCell* cell = (KColumnListCell*)1;
	// A KStretchItem is a row without an entry behind it, so it has no stat data to show.
	EXPECT_EQ(column.MakeCellForItem(&plain, &cell), B_MISMATCHED_VALUES);
	EXPECT_EQ(cell, nullptr);
}

TEST_F(EntryItemTest, AttributeValuesAreStringsReadOnceAndBounded)
{
	BNode node((fDir + "/file.txt").c_str());
	ASSERT_EQ(node.InitCheck(), B_OK);
	// sizeof counts the terminator, so six bytes are stored. The next attribute stores three bytes
	// without one and must still read as "abc".
	const char hello[] = "hello";
	node.WriteAttr("test:string", B_STRING_TYPE, 0, hello, sizeof(hello));
	// Without its terminator.
	node.WriteAttr("test:bare", B_STRING_TYPE, 0, "abc", 3);
	// Numbers and raw data are not converted to text: whatever they hold, the row shows "-".
	int32 number = 42;
	node.WriteAttr("test:int32", B_INT32_TYPE, 0, &number, sizeof(number));
	node.WriteAttr("test:raw", B_RAW_TYPE, 0, "raw", 3);
	double real = 1.5;
	node.WriteAttr("test:double", B_DOUBLE_TYPE, 0, &real, sizeof(real));
	// An attribute that exists with no bytes shows as empty text, which keeps it distinct from a
	// missing one, shown as "-".
	node.WriteAttr("test:empty", B_STRING_TYPE, 0, "", 0);
	// Three times the limit, so the row must cut the text to exactly kMaxAttrTextLength
	// characters.
	std::string huge(3 * kMaxAttrTextLength, 'h');
	node.WriteAttr("test:huge", B_STRING_TYPE, 0, huge.c_str(), huge.size());

	entry_ref ref = Ref("file.txt");
	KEntryItem item(&ref, B_MINI_ICON, 0);
	const struct
	{
		const char* attr;
		std::string text;
	} kCases[] = {
	    {"test:string", "hello"},
	    {"test:bare", "abc"},
	    {"test:int32", "-"},
	    {"test:raw", "-"},
	    {"test:double", "-"},
	    {"test:empty", ""},
	    {"test:missing", "-"},
	    {"test:huge", std::string(kMaxAttrTextLength, 'h')},
	};
	for (const auto& c : kCases) {
		BString text;
		EXPECT_EQ(std::string(item.AttrText(c.attr, &text)), c.text) << c.attr;
	}
	// Read once: a later change is not seen by this row.
	node.WriteAttr("test:string", B_STRING_TYPE, 0, "bye", 4);
	BString text;
	EXPECT_STREQ(item.AttrText("test:string", &text), "hello");
	const char* cached = nullptr;
	// The value that could not be shown as text was not entered in the row's cache either.
	EXPECT_EQ(item.AttrCache()->FindString("test:int32", &cached), B_NAME_NOT_FOUND);

	// Folders, links and broken links have no such attributes.
	for (const char* name : {"Folder", "link", "broken"}) {
		// file.txt does carry this attribute, so the "-" for "link" shows that the link's target
		// is not consulted.
		entry_ref other = Ref(name);
		KEntryItem row(&other, B_MINI_ICON, 0);
		EXPECT_STREQ(row.AttrText("test:string", &text), "-") << name;
	}
}

// A node without attributes answers "-" without being opened; what is written later, on a file or
// on a link (whose attributes are kept apart from it), is still found by a row that missed it.
TEST_F(EntryItemTest, MissingAttributesAreNotRememberedForFilesOrLinks)
{
	for (const char* name : {"untyped", "link"}) {
		entry_ref ref = Ref(name);
		KEntryItem row(&ref, B_MINI_ICON, 0);
		BString text;
		EXPECT_STREQ(row.AttrText("test:later", &text), "-") << name;
		// Opens the link itself, not its target, so the attribute written below belongs to the
		// link.
		BNode node(&ref);
		ASSERT_EQ(node.InitCheck(), B_OK) << name;
		// Four bytes are "now" with its terminator; WriteAttr() returns the number of bytes
		// written.
		ASSERT_EQ(node.WriteAttr("test:later", B_STRING_TYPE, 0, "now", 4), 4) << name;
		EXPECT_STREQ(row.AttrText("test:later", &text), "now") << name;
	}
}

TEST_F(EntryItemTest, AnAttributeColumnTakesItsLookFromTheFileType)
{
	// With no description to draw on, the column uses the attribute's own name as its title, a
	// width of 200 and left alignment.
	KAttrColumn unknown("application/x-vnd.corvale-no-such-type", "test:name", 0, 0);
	EXPECT_STREQ(unknown.Name(), "test:name");
	EXPECT_EQ(unknown.Width(), 200);
	EXPECT_EQ(unknown.Alignment(), B_ALIGN_LEFT);
	EXPECT_EQ(unknown.ID(), (uint32)ENTRY_COLUMN_ATTR);
	EXPECT_TRUE(unknown.SortOnSelect());
	KColumnListCell* cell = (KColumnListCell*)1;
	// A null row is answered with an error and a cleared cell pointer, not with a crash.
	EXPECT_EQ(unknown.MakeCellForItem(nullptr, &cell), B_ERROR);
	EXPECT_EQ(cell, nullptr);

	BMimeType type("application/x-vnd.corvale-test-person");
	ASSERT_EQ(type.Install(), B_OK);
	// Fields of the same name form arrays: the first value of each describes the first attribute,
	// the second value the second. "test:name" is deliberately second, so a lookup that used index
	// 0 would give width 50 instead of 120.
	BMessage info;
	info.AddString("attr:name", "test:other");
	info.AddString("attr:public_name", "Other");
	info.AddInt32("attr:type", B_STRING_TYPE);
	info.AddBool("attr:viewable", true);
	info.AddBool("attr:editable", true);
	info.AddInt32("attr:width", 50);
	info.AddInt32("attr:alignment", B_ALIGN_LEFT);
	info.AddString("attr:name", "test:name");
	info.AddString("attr:public_name", "Full name");
	info.AddInt32("attr:type", B_STRING_TYPE);
	info.AddBool("attr:viewable", true);
	info.AddBool("attr:editable", true);
	info.AddInt32("attr:width", 120);
	info.AddInt32("attr:alignment", B_ALIGN_RIGHT);
	ASSERT_EQ(type.SetAttrInfo(&info), B_OK);

	KAttrColumn known("application/x-vnd.corvale-test-person", "test:name", 0, 0);
	EXPECT_STREQ(known.Name(), "Full name");
	EXPECT_EQ(known.Width(), 120);
	EXPECT_EQ(known.Alignment(), B_ALIGN_RIGHT);
	// The type is known but does not describe this attribute, so the same defaults apply as for an
	// unknown type.
	KAttrColumn undescribed("application/x-vnd.corvale-test-person", "test:none", 0, 0);
	EXPECT_STREQ(undescribed.Name(), "test:none");
	EXPECT_EQ(undescribed.Width(), 200);
}

TEST_F(EntryItemTest, ColumnsComeBackFromTheirArchives)
{
	BMessage archive;
	KStatColumn stat(STAT_SIZE, COLUMN_RESIZABLE, 0);
	// 91 differs from the default of 70 for sizes, so getting it back proves that the width came
	// from the archive.
	stat.SetWidth(91);
	ASSERT_EQ(stat.Archive(&archive), B_OK);
	// An archive made by another column class must be refused with null.
	EXPECT_EQ(KIconColumn::Instantiate(&archive), nullptr);
	KStatColumn* statBack = dynamic_cast<KStatColumn*>(KStatColumn::Instantiate(&archive));
	ASSERT_NE(statBack, nullptr);
	EXPECT_EQ(statBack->Kind(), (uint32)STAT_SIZE);
	EXPECT_EQ(statBack->Width(), 91);
	EXPECT_EQ(statBack->Alignment(), B_ALIGN_RIGHT);
	// Instantiate() returns a new object that belongs to the caller.
	delete statBack;

	// The message is used again, and fields left from the stat column would mix with the new ones.
	archive.MakeEmpty();
	KAttrColumn attr("text/plain", "test:a", COLUMN_HIDDABLE, 0, false);
	ASSERT_EQ(attr.Archive(&archive), B_OK);
	KAttrColumn* attrBack = dynamic_cast<KAttrColumn*>(KAttrColumn::Instantiate(&archive));
	ASSERT_NE(attrBack, nullptr);
	EXPECT_STREQ(attrBack->AttrName(), "test:a");
	EXPECT_STREQ(attrBack->MimeType(), "text/plain");
	EXPECT_FALSE(attrBack->IsVisible());
	EXPECT_EQ(attrBack->Flags(), COLUMN_HIDDABLE);
	delete attrBack;

	// 16 gives mini icons; the other values tried, 24 and -1 among them, give large ones, so a
	// damaged archive still yields a usable column.
	const struct
	{
		int32 which;
		icon_size want;
	} kSizes[] = {{16, B_MINI_ICON}, {32, B_LARGE_ICON}, {24, B_LARGE_ICON}, {-1, B_LARGE_ICON}};
	for (const auto& c : kSizes) {
		archive.MakeEmpty();
		KIconColumn icon("", B_MINI_ICON, 0, 0);
		ASSERT_EQ(icon.Archive(&archive), B_OK);
		// Overwrites the stored size after archiving, which lets the test feed in values that no
		// icon column would write.
		archive.ReplaceInt32("icon_column::which", c.which);
		KIconColumn* back = dynamic_cast<KIconColumn*>(KIconColumn::Instantiate(&archive));
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->IconSize(), c.want) << c.which;
		EXPECT_EQ(back->Width(), 34);
		delete back;
	}
}

TEST_F(EntryItemTest, TheIconColumnMenuSwitchesSizesAndStays34PixelsWide)
{
	KIconColumn column("", B_LARGE_ICON, 0, 0);
	EXPECT_EQ(column.Width(), 34);
	EXPECT_EQ(column.ID(), (uint32)ENTRY_COLUMN_ICON);
	BPopUpMenu menu("m");
	column.BuildPopupMenu(&menu);
	ASSERT_EQ(menu.CountItems(), 3);
	EXPECT_STREQ(menu.ItemAt(1)->Label(), "Large icons");
	EXPECT_TRUE(menu.ItemAt(1)->IsMarked());
	EXPECT_STREQ(menu.ItemAt(2)->Label(), "Mini icons");
	EXPECT_FALSE(menu.ItemAt(2)->IsMarked());
	// True means that the column handled the message. The size changes but the width stays at 34,
	// so the columns beside it do not move.
	EXPECT_TRUE(column.PopupMenuAction(menu.ItemAt(2), menu.ItemAt(2)->Message()));
	EXPECT_EQ(column.IconSize(), B_MINI_ICON);
	EXPECT_EQ(column.Width(), 34);
	BMessage other('othr');
	// A message the column does not know is refused, and the null item that comes with it does no
	// harm.
	EXPECT_FALSE(column.PopupMenuAction(nullptr, &other));
}

TEST_F(EntryItemTest, RowsSortByNameIgnoringCase)
{
	entry_ref a = Ref("file.txt"), b = Ref("Folder");
	KEntryItem file(&a, B_MINI_ICON, 0), folder(&b, B_MINI_ICON, 0);
	KStatColumn size(STAT_SIZE, 0, 0);
	// Ignoring case, "file.txt" comes before "Folder" because i precedes o. Comparing bytes would
	// put the capital F first. The size column passed in does not change the order.
	EXPECT_LT(file.Compare(&size, &folder), 0);
	EXPECT_GT(folder.Compare(nullptr, &file), 0);
	KStretchItem plain;
	// A row that is not an entry compares as equal instead of being cast to the wrong type.
	EXPECT_EQ(file.Compare(&size, &plain), 0);
	EXPECT_STREQ(file.Name(), "file.txt");
	EXPECT_TRUE(folder.IsDirectory());
}

TEST_F(EntryItemTest, DrawingSelectedRowsAndSwitchingIconSizes)
{
	entry_ref ref = Ref("Folder");
	KEntryItem item(&ref, B_LARGE_ICON, 0);
	item.SetHeader(&fHeader);
	// The icon is read at the first drawing, so creating a row does not load it.
	EXPECT_FALSE(item.IconLoaded());
	// The column is set to mini although the row was created large: drawing the cell must bring
	// the row in line with the column.
	KIconColumn* icon = new KIconColumn("", B_MINI_ICON, 0, 0);
	KColumn* name = new KColumn("Name", ENTRY_COLUMN_NAME, 100, 0, 0, B_ALIGN_LEFT, true);
	fHeader.AddColumn(icon);
	fHeader.AddColumn(name);

	BBitmap bitmap(BRect(0, 0, 199, 39), B_RGB32, true);
	BView* view = new BView(bitmap.Bounds(), "rows", 0, 0);
	bitmap.AddChild(view);
	// Drawing through a view of the bitmap requires the bitmap's lock.
	ASSERT_TRUE(bitmap.Lock());
	item.Update(view, be_plain_font);
	// The 32 pixels of a large icon plus 2.
	EXPECT_EQ(item.Height(), 34);
	font_height height;
	be_plain_font->GetHeight(&height);
	EXPECT_FLOAT_EQ(item.TextHeight(), height.ascent + height.descent);
	// Centres the text on the icon, one pixel further down. With a text height of 12 this is (32 -
	// 12) * 0.5 + 1 = 11.
	EXPECT_FLOAT_EQ(item.TextTop(), (32 - item.TextHeight()) * 0.5f + 1);
	EXPECT_FLOAT_EQ(item.TextInset(), height.descent + item.TextTop());

	rgb_color white = {255, 255, 255, 255};
	view->SetLowColor(white);
	view->SetHighColor(0, 0, 0);
	view->SetFont(be_plain_font);
	// The green ground tells three results apart afterwards: green was not touched, white was
	// cleared, and the darker tint is the selection band.
	view->SetHighColor(0, 255, 0);
	view->FillRect(view->Bounds());
	view->SetHighColor(0, 0, 0);
	item.Select();
	// Position 0: no band even when selected; position 1: a band on a complete drawing only.
	item.DrawCell(0, icon, view, BRect(0, 0, 33, 33), true);
	EXPECT_TRUE(item.IconLoaded());
	EXPECT_EQ(item.IconSize(), B_MINI_ICON);
	// The row is now 16 + 2 pixels high, because drawing switched it to the column's mini size.
	EXPECT_EQ(item.Height(), 18);
	EXPECT_EQ(icon->Width(), 34);
	// The same cell is drawn twice side by side, first incompletely and then completely, so that
	// one bitmap shows both results.
	item.DrawCell(1, name, view, BRect(40, 0, 139, 17), false);
	item.DrawCell(1, name, view, BRect(140, 0, 199, 17), true);
	// Waits until the drawing has reached the bitmap. Its bits could be incomplete without this.
	view->Sync();
	bitmap.Unlock();

	// B_RGB32 stores a pixel as blue, green, red and a fourth byte, so red is p[2]. Rows are
	// BytesPerRow() apart, and the alpha is fixed at 255 so that colours compare equal.
	auto pixel = [&](int32 x, int32 y) {
		const uint8* p = (const uint8*)bitmap.Bits() + y * bitmap.BytesPerRow() + x * 4;
		return rgb_color{p[2], p[1], p[0], 255};
	};
	rgb_color band = tint_color(white, B_DARKEN_3_TINT);
	// Taken after the drawing, because the text position changes with the icon size.
	int32 y = (int32)(item.TextTop() + 1);
	EXPECT_EQ(pixel(198, y), band);
	EXPECT_EQ(pixel(138, y), (rgb_color{0, 255, 0, 255})) << "untouched by an incomplete drawing";
	EXPECT_EQ(pixel(30, y), white) << "the first cell is cleared, not banded";
	// The band was painted, yet the view's low colour must be restored, or the next cell would be
	// drawn on a tinted ground.
	EXPECT_EQ(view->LowColor(), white);
}

TEST_F(EntryItemTest, AnIconCellTooNarrowForItsIconWidensItsColumn)
{
	entry_ref ref = Ref("file.txt");
	KEntryItem item(&ref, B_LARGE_ICON, 0);
	item.SetHeader(&fHeader);
	KIconColumn* icon = new KIconColumn("", B_LARGE_ICON, 0, 0);
	fHeader.AddColumn(icon);
	BBitmap bitmap(BRect(0, 0, 63, 39), B_RGB32, true);
	BView* view = new BView(bitmap.Bounds(), "rows", 0, 0);
	bitmap.AddChild(view);
	ASSERT_TRUE(bitmap.Lock());
	item.Update(view, be_plain_font);
	// This rectangle has a width of 20, which is 14 short of the 34 the icon column needs.
	item.DrawCell(0, icon, view, BRect(0, 0, 20, 33), true);
	bitmap.Unlock();
	// The column grows by the missing amount: 34 + 14 = 48. The icon is still loaded during this
	// same drawing.
	EXPECT_EQ(icon->Width(), 34 + (34 - 20));
	EXPECT_TRUE(item.IconLoaded());
	EXPECT_EQ(item.IconCache()->IconWidth(), 32);
}
