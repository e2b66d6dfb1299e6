/*
 * Checks the attribute list, and the information view around it, against real files in a temporary
 * folder. Some tests build rows directly through rows_of and look them up by label in a Rows
 * holder. Others put a KEntryInfoView in a window, mostly through Show, and poll with WaitFor,
 * because changes reach the view asynchronously. Once a window is shown, the test thread takes its
 * lock before touching the view. The shell helper lets outside tools write and read the same
 * attributes.
 */
#include "corvale_lib/AttrListView.h"
#include "corvale_lib/EntryInfoView.h"
#include "corvale_lib/InfoItems.h"
#include "corvale_lib/SizeFormat.h"
#include "thumbnail_lib/Thumbnail.h"

#include "column_list/Column.h"
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/TextView.h>
#include <interface/Window.h>
#include <storage/AppFileInfo.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/fs_attr.h>
#include <support/TypeConstants.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

// Owns the row items it is given and deletes them when it goes out of scope, so pointers got from
// Find or sizeRow must not outlive it. Pass it by pointer, as rows_of does; a copy would delete
// the same items twice.
struct Rows
{
	std::vector<KLabelItem*> items;
	KRecordItem* sizeRow = nullptr;
	bool wantsSize = false;
	~Rows()
	{
		for (KLabelItem* item : items)
			delete item;
	}
	std::vector<std::string> Labels() const
	{
		std::vector<std::string> labels;
		for (KLabelItem* item : items)
			labels.push_back(item->Label());
		return labels;
	}
	KLabelItem* Find(const std::string& label) const
	{
		// The first row with the label wins, so a later row with an equal label cannot be reached
		// this way.
		for (KLabelItem* item : items)
			if (label == item->Label())
				return item;
		return nullptr;
	}
	std::string Text(const std::string& label) const
	{
		KRecordItem* row = dynamic_cast<KRecordItem*>(Find(label));
		return row != nullptr ? row->Text() : "<none>";
	}
};

void
rows_of(const fs::path& path, uint32 mode, Rows* rows)
{
	// Passing false keeps the entry from being resolved through a symbolic link, so a link is
	// described itself and not its target.
	BEntry entry(path.c_str(), false);
	rows->items = attr_list_rows(&entry, mode, &rows->sizeRow, &rows->wantsSize);
}

// Runs a command through the system's shell and returns what it wrote to standard output. Standard
// error is captured only if the command redirects it, and the exit status is dropped, so callers
// judge by the text alone; a command that could not be started gives an empty string.
std::string
shell(const std::string& command)
{
	std::string out;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return out;
	char buffer[256];
	// A line longer than 255 characters arrives in several pieces, which the appending joins
	// again.
	while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
		out += buffer;
	pclose(pipe);
	return out;
}

class AttrListTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/attrlistXXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		// mkdtemp has put the real name into pattern by now. Resolving it to its canonical form
		// matters because tests compare these paths with the ones the rows show, which must not
		// differ by a link in the temporary path.
		fRoot = fs::canonical(pattern);
		fFile = fRoot / "file.txt";
		std::ofstream(fFile) << "data";
		// Fixes the permissions whatever the umask of the process running the tests.
		chmod(fFile.c_str(), 0644);
	}
	void TearDown() override
	{
		// Tests that never call Show leave this null. Quit must be called with the window locked,
		// and it destroys the window together with its views, so neither pointer may be used
		// afterwards.
		if (fWindow != nullptr) {
			fWindow->Lock();
			fWindow->Quit();
		}
		fs::remove_all(fRoot);
	}

	// A window holding an information view (of the given list mode) on path.
	void Show(const fs::path& path, uint32 mode)
	{
		fWindow = new BWindow(BRect(0, 0, 499, 399), "info", B_TITLED_WINDOW, 0);
		fView = new KEntryInfoView(fWindow->Bounds(), "info", mode, B_FOLLOW_ALL_SIDES, 0);
		fWindow->AddChild(fView);
		fWindow->Show();
		// The window has to settle before its lock is taken and the entry is set.
		ASSERT_TRUE(fApp.WaitUntilIdle());
		fWindow->Lock();
		BEntry entry(path.c_str(), false);
		fView->SetEntry(&entry, true);
		fWindow->Unlock();
	}

	// Waits, on the windows settling, until test holds under the window's lock (or a bound).
	bool WaitFor(const std::function<bool()>& test)
	{
		// Up to 2000 rounds with a 5000 microsecond pause after each failed one, so a condition
		// that never holds costs at least 10 seconds. The test runs with the window locked and
		// must not itself wait for something the window's thread has to do.
		for (int i = 0; i < 2000; i++) {
			if (!fApp.WaitUntilIdle())
				return false;
			fWindow->Lock();
			bool done = test();
			fWindow->Unlock();
			if (done)
				return true;
			snooze(5000);
		}
		return false;
	}

	// Reads the text of the first matching record row in the shown list. The caller must hold the
	// window's lock; WaitFor already does so for the test it runs.
	std::string ListText(const std::string& label)
	{
		KAttrListView* list = fView->List();
		for (int32 i = 0; i < list->CountItems(); i++) {
			KRecordItem* row = dynamic_cast<KRecordItem*>(list->ItemAt(i));
			if (row != nullptr && label == row->Label())
				return row->Text();
		}
		return "<none>";
	}

	// Declared first, so the application exists before a window is made and is destroyed after the
	// other members. TearDown has quit the window by then.
	kits_testing::HeadlessApp fApp{800, 600};
	fs::path fRoot, fFile;
	BWindow* fWindow = nullptr;
	KEntryInfoView* fView = nullptr;
};

} // namespace

TEST_F(AttrListTest, RowsOfEachKindOfEntry)
{
	fs::create_directory(fRoot / "folder");
	fs::create_symlink("file.txt", fRoot / "link");
	fs::create_symlink("nowhere", fRoot / "broken");
	fs::path program = fRoot / "program";
	std::ofstream(program) << "#!/bin/sh\n";
	{
		BFile file(program.c_str(), B_READ_WRITE);
		BAppFileInfo info(&file);
		version_info version = {};
		version.major = 2;
		snprintf(version.long_info, sizeof(version.long_info), "Program 2.0, for tests");
		ASSERT_EQ(info.SetVersionInfo(&version, B_APP_VERSION_KIND), B_OK);
	}
	const std::vector<std::string> stat = {"Size", "Perms", "Path", "Created", "Modification"};
	struct
	{
		fs::path path;
		uint32 mode;
		std::vector<std::string> extra;
		const char* extraText;
	} cases[] = {
	    {fFile, 0, {}, nullptr},
	    {fRoot / "folder", 0, {}, nullptr},
	    {fRoot / "link", 0, {"Link to"}, nullptr},
	    {fRoot / "broken", 0, {"Link to"}, nullptr},
	    {program, 0, {"Version"}, "Program 2.0, for tests"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path.string());
		Rows rows;
		rows_of(c.path, c.mode, &rows);
		std::vector<std::string> labels = rows.Labels();
		// The type rows (if the guessed type describes attributes) come after these.
		ASSERT_GE(labels.size(), 6 + c.extra.size());
		// For the program the expected start is "Name", the five stat labels and "Version", seven
		// in all, which matches the 6 + 1 demanded above. That check also keeps the range below
		// inside labels; whatever follows it is not compared.
		std::vector<std::string> expected = {"Name"};
		expected.insert(expected.end(), stat.begin(), stat.end());
		expected.insert(expected.end(), c.extra.begin(), c.extra.end());
		EXPECT_EQ(
		    std::vector<std::string>(labels.begin(), labels.begin() + expected.size()), expected);
		if (c.extraText != nullptr)
			EXPECT_EQ(rows.Text(c.extra[0]), c.extraText);
	}
	Rows folder;
	rows_of(fRoot / "folder", 0, &folder);
	EXPECT_EQ(folder.Text("Size"), "-");
	// The size row handed back separately is the same object as the one in the list, not a second
	// copy.
	EXPECT_EQ(folder.sizeRow, folder.Find("Size"));
	EXPECT_FALSE(folder.wantsSize);
	Rows computed;
	// With the folder size bit the row starts with a placeholder and wantsSize tells the caller
	// that a computation is still to be done. Without the bit the text is "-" and nothing is asked
	// for.
	rows_of(fRoot / "folder", kAttrListFolderSize, &computed);
	EXPECT_EQ(computed.Text("Size"), "calculating...");
	EXPECT_TRUE(computed.wantsSize);
	Rows link;
	rows_of(fRoot / "link", 0, &link);
	// The link was stored with the relative target "file.txt", yet the row shows it resolved
	// against the link's own folder. The broken link below shows that this does not depend on the
	// target existing.
	EXPECT_EQ(link.Text("Link to"), (fRoot / "file.txt").string());
	Rows broken;
	rows_of(fRoot / "broken", 0, &broken);
	EXPECT_EQ(broken.Text("Link to"), (fRoot / "nowhere").string());
}

TEST_F(AttrListTest, VolumeRootShowsCapacityAndDevice)
{
	Rows rows;
	rows_of("/", 0, &rows);
	std::vector<std::string> labels = rows.Labels();
	ASSERT_GE(labels.size(), 4u);
	// On a volume root the two volume rows come between the name and the stat rows, which moves
	// "Size" from index 1 to index 3.
	EXPECT_EQ(labels[1], "Capacity");
	EXPECT_EQ(labels[2], "Device");
	EXPECT_EQ(labels[3], "Size");
	EXPECT_NE(rows.Text("Capacity").find(" used -- "), std::string::npos);
}

TEST_F(AttrListTest, ThumbnailAndIconsArePicturesAndForgedThumbnailsAreDropped)
{
	fs::path image = fRoot / "image.bin";
	std::ofstream(image) << "x";
	{
		// BRect bounds include both edges, so this bitmap is 200 by 100 pixels. The same rule is
		// behind the + 1 below: a picture 96 pixels wide has an integer width of 95.
		BBitmap source(BRect(0, 0, 199, 99), B_RGB32);
		memset(source.Bits(), 0x80, size_t(source.BitsLength()));
		DThumbnail thumbnail(&source, false);
		BNode node(image.c_str());
		ASSERT_EQ(thumbnail.WriteThumbnailAttribute(&node), B_OK);
		// The icon sizes fit one byte per pixel: 32 * 32 = 1024 for the large one and 16 * 16 =
		// 256 for the mini one. These give the bounds of 31 and 15 expected below.
		std::vector<uint8> icon(1024, 5), mini(256, 7), odd(100, 1);
		node.WriteAttr("BEOS:L:STD_ICON", 'ICON', 0, icon.data(), icon.size());
		node.WriteAttr("BEOS:M:STD_ICON", 'MICN', 0, mini.data(), mini.size());
		node.WriteAttr("BEOS:L:STD_ICONX", 'ICON', 0, odd.data(), odd.size());
	}
	Rows rows;
	rows_of(image, kAttrListPrivate, &rows);
	// Gives null both for a missing row and for a row that is not a picture, which is why an
	// ASSERT_NE comes before each use of the bitmap.
	auto picture = [&](const char* label) {
		KBitmapItem* row = dynamic_cast<KBitmapItem*>(rows.Find(label));
		return row != nullptr ? row->Bitmap() : nullptr;
	};
	ASSERT_NE(picture("VOVAR:Thumbnail"), nullptr);
	EXPECT_EQ(picture("VOVAR:Thumbnail")->Bounds().IntegerWidth() + 1, 96);
	ASSERT_NE(picture("BEOS:L:STD_ICON"), nullptr);
	EXPECT_EQ(picture("BEOS:L:STD_ICON")->Bounds(), BRect(0, 0, 31, 31));
	ASSERT_NE(picture("BEOS:M:STD_ICON"), nullptr);
	EXPECT_EQ(picture("BEOS:M:STD_ICON")->Bounds(), BRect(0, 0, 15, 15));
	// A name that only starts like an icon's is a text row.
	EXPECT_NE(dynamic_cast<KAttrItem*>(rows.Find("BEOS:L:STD_ICONX")), nullptr);

	// An archive of another class under the thumbnail's name: no row at all, nothing made.
	BMessage forged('ARCV');
	forged.AddString("class", "BWindow");
	forged.AddString("_name", "evil");
	// The buffer has exactly the flattened size, so the whole archive is stored and the row is
	// refused for its content, not for being cut short.
	std::vector<char> flat(size_t(forged.FlattenedSize()));
	forged.Flatten(flat.data(), ssize_t(flat.size()));
	BNode node(fFile.c_str());
	node.WriteAttr("VOVAR:Thumbnail", B_MESSAGE_TYPE, 0, flat.data(), flat.size());
	Rows forgedRows;
	rows_of(fFile, kAttrListPrivate, &forgedRows);
	EXPECT_EQ(forgedRows.Find("VOVAR:Thumbnail"), nullptr);
}

TEST_F(AttrListTest, FiftyAttributesOfMixedTypes)
{
	BNode node(fFile.c_str());
	std::map<std::string, std::string> expected;
	for (int i = 0; i < 50; i++) {
		char name[32];
		snprintf(name, sizeof(name), "test:attr%02d", i);
		// The remainder spreads the 50 attributes evenly, ten to each kind. For example, i = 13
		// gives 13 % 5 = 3, a large string of 20000 times 'n'.
		switch (i % 5) {
		case 0: {
			int32 value = i * 1000;
			node.WriteAttr(name, B_INT32_TYPE, 0, &value, sizeof(value));
			expected[name] = std::to_string(value);
			break;
		}
		case 1: {
			// The value lies beyond 32 bits, so cutting it to an int32 on the way would show. For
			// i = 1 it is 1099511627777.
			int64 value = (int64(1) << 40) + i;
			node.WriteAttr(name, B_INT64_TYPE, 0, &value, sizeof(value));
			expected[name] = std::to_string(value);
			break;
		}
		case 2: {
			std::string value = "text " + std::to_string(i);
			// The terminating zero is stored as part of the attribute, while the expected text is
			// without it.
			node.WriteAttr(name, B_STRING_TYPE, 0, value.c_str(), value.size() + 1);
			expected[name] = value;
			break;
		}
		case 3: {
			// Large: more than the file system keeps beside a file, so in the overflow store.
			std::string value(20000, char('a' + i % 26));
			node.WriteAttr(name, B_STRING_TYPE, 0, value.c_str(), value.size() + 1);
			expected[name] = value; // the row keeps it whole; only drawing cuts it
			break;
		}
		default: {
			std::vector<uint8> value(3000, uint8(i));
			node.WriteAttr(name, B_RAW_TYPE, 0, value.data(), value.size());
			// Raw data is shown by the name of its type, not by its bytes.
			expected[name] = "B_RAW_TYPE";
		}
		}
	}
	Rows rows;
	rows_of(fFile, kAttrListPrivate, &rows);
	// Comparing inside EXPECT_TRUE and cutting the printed text at 80 characters keeps a failure
	// on a 20000 character value readable.
	for (const auto& [name, text] : expected)
		EXPECT_TRUE(rows.Text(name) == text) << name << ": " << rows.Text(name).substr(0, 80);
	// Without the private bit none of them is listed.
	Rows plain;
	rows_of(fFile, 0, &plain);
	EXPECT_EQ(plain.Find("test:attr00"), nullptr);
}

TEST_F(AttrListTest, LiveUpdatesFromAnotherProcessAndEditsReadByGetfattr)
{
	if (shell("command -v setfattr getfattr").empty())
		GTEST_SKIP() << "setfattr/getfattr (package attr) are missing";
	Show(fFile, kAttrListPrivate);
	// Another process writes the comment under its mirrored name: the list is rebuilt.
	shell("setfattr -n user.xdg.comment -v 'from outside' '" + fFile.string() + "'");
	// The attribute written as user.xdg.comment appears in the list as META:comment, so this
	// covers both the name mapping and the notice of a change made elsewhere.
	ASSERT_TRUE(WaitFor([&] { return ListText("META:comment") == "from outside"; }));

	// An edit of the row written back, read by the other tool under the mirrored name.
	fWindow->Lock();
	KAttrListView* list = fView->List();
	KAttrItem* comment = nullptr;
	// Looks the row up by its attribute name, which need not be the label the list shows.
	for (int32 i = 0; i < list->CountItems(); i++)
		if (KAttrItem* row = dynamic_cast<KAttrItem*>(list->ItemAt(i)))
			if (strcmp(row->AttrName(), "META:comment") == 0)
				comment = row;
	ASSERT_NE(comment, nullptr);
	EXPECT_EQ(comment->SetText("edited here"), B_OK);
	fWindow->Unlock();
	// With --only-values the tool prints the bare value, without a name or a line end, so the
	// output can be compared whole.
	EXPECT_EQ(shell("getfattr --only-values -n user.xdg.comment '" + fFile.string() + "'"),
	    "edited here");
}

TEST_F(AttrListTest, FollowsRenamesAndSurvivesRemoval)
{
	Show(fFile, 0);
	fWindow->Lock();
	// The address of the first row serves as the mark of a rebuild: as long as it stays the same,
	// the list has kept its items.
	BListItem* firstRow = fView->List()->ItemAt(0);
	// The same entry again without force: no rebuild.
	BEntry same(fFile.c_str(), false);
	fView->SetEntry(&same, false);
	EXPECT_EQ(fView->List()->ItemAt(0), firstRow);
	fWindow->Unlock();
	fs::path moved = fRoot / "moved.txt";
	fs::rename(fFile, moved);
	ASSERT_TRUE(WaitFor([&] {
		// A new entry_ref has a null name, so the name is checked before strcmp in case GetRef
		// leaves it unset.
		entry_ref ref;
		fView->GetRef(&ref);
		return ref.name != nullptr && strcmp(ref.name, "moved.txt") == 0;
	}));
	fWindow->Lock();
	EXPECT_EQ(fView->List()->ItemAt(0), firstRow); // followed, not rebuilt
	EXPECT_STREQ(fView->List()->Ref().name, "moved.txt");
	// The rows were kept, but the text of the path row has moved along with the file.
	EXPECT_EQ(ListText("Path"), moved.string());
	// The name row edits the entry under its new name.
	KRStatItem* name = dynamic_cast<KRStatItem*>(fView->List()->ItemAt(0));
	ASSERT_NE(name, nullptr);
	// Setting the text of the name row renames the file on disk, which only works if the row
	// already refers to the moved entry.
	EXPECT_EQ(name->SetText("again.txt"), B_OK);
	fWindow->Unlock();
	EXPECT_TRUE(fs::exists(fRoot / "again.txt"));

	fs::remove(fRoot / "again.txt");
	ASSERT_TRUE(fApp.WaitUntilIdle());
	fWindow->Lock();
	// Removing the file must not empty the list; its rows stay.
	EXPECT_GT(fView->List()->CountItems(), 0);
	fWindow->Unlock();
}

TEST_F(AttrListTest, FolderSizeOnlyForTheFolderShown)
{
	fs::create_directory(fRoot / "a");
	fs::create_directory(fRoot / "b");
	std::ofstream(fRoot / "a" / "one") << std::string(1000, 'x');
	std::ofstream(fRoot / "b" / "two") << std::string(3000, 'y');
	std::ofstream(fRoot / "b" / "three") << std::string(3000, 'y');
	Show(fRoot / "a", kAttrListFolderSize);
	fWindow->Lock();
	BEntry b((fRoot / "b").c_str(), false);
	// Turns to the second folder right after the first one was shown, when the size of the first
	// may still be under way.
	fView->SetEntry(&b, false);
	fWindow->Unlock();
	ASSERT_TRUE(WaitFor([&] { return ListText("Size") != "calculating..."; }));
	fWindow->Lock();
	std::string shown = ListText("Size");
	// A late result for another folder changes nothing.
	BMessage stale(kComputedSizeMessage);
	stale.AddInt64("total", 1000);
	stale.AddInt32("count", 1);
	entry_ref a;
	BEntry((fRoot / "a").c_str()).GetRef(&a);
	stale.AddRef("folder", &a);
	fWindow->PostMessage(&stale, fView->List());
	// The window's thread can deliver the message only once the lock is released.
	fWindow->Unlock();
	ASSERT_TRUE(fApp.WaitUntilIdle());
	fWindow->Lock();
	EXPECT_EQ(ListText("Size"), shown);
	char bText[128];
	// 6000 is the two files of 3000 bytes in b; the 1000 bytes of a must not appear.
	strfsize(bText, 6000, 2);
	EXPECT_EQ(shown, bText);
	fWindow->Unlock();
}

TEST_F(AttrListTest, OptionMenuTogglesTheModeAndArchives)
{
	BNode(fFile.c_str()).WriteAttr("test:x", B_INT32_TYPE, 0, "abcd", 4);
	Show(fFile, 3);
	fWindow->Lock();
	int32 first = fView->List()->CountItems();
	// The caller owns the menu that MakeOptionMenu returns, and its items die with it, so
	// privateItem is valid only as long as menu.
	std::unique_ptr<BMenu> menu(fView->MakeOptionMenu());
	ASSERT_EQ(menu->CountItems(), 3);
	BMenuItem* privateItem = menu->ItemAt(2);
	EXPECT_STREQ(privateItem->Label(), "Display private attributs");
	EXPECT_FALSE(privateItem->IsMarked());
	// The first round sets the private bit and marks the item; the second clears both. The row
	// count therefore rises above first and then returns to it.
	for (int round = 0; round < 2; round++) {
		BMessage toggle(kPrefsMessage);
		toggle.AddInt32("opcode", kAttrListPrivate);
		// A chosen menu item adds itself as "source" to its message. This message is made by hand,
		// so the pointer must be added for the view to find the item to mark.
		toggle.AddPointer("source", privateItem);
		fView->MessageReceived(&toggle);
		EXPECT_EQ(privateItem->IsMarked(), round == 0);
		if (round == 0)
			EXPECT_GT(fView->List()->CountItems(), first);
	}
	EXPECT_EQ(fView->List()->CountItems(), first);
	BMessage archive;
	fView->StoreInArchive(&archive, true);
	// Two toggles cancel out, so the stored mode is the 3 that the view was made with. Restoring
	// from an archive without that field gives mode 0 and does not keep the old one.
	EXPECT_EQ(archive.GetInt32("quillet::mode", -1), 3);
	BMessage empty;
	fView->RestoreFromArchive(&empty);
	EXPECT_EQ(fView->List()->Mode(), 0u);
	fWindow->Unlock();
}

namespace {

// A window that counts the open requests its views post.
class OpenCountingWindow : public BWindow
{
public:
	OpenCountingWindow() : BWindow(BRect(50, 50, 449, 349), "tile", B_TITLED_WINDOW, 0) {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kOpenMessage) {
			fOpens++;
			const char* target = nullptr;
			if (message->FindString("target", &target) == B_OK)
				fTarget = target;
			return;
		}
		BWindow::MessageReceived(message);
	}
	std::atomic<int> fOpens{0};
	std::string fTarget;
};

} // namespace

TEST_F(AttrListTest, TileOpensOnAClickAndNotAfterADrag)
{
	// This test needs its own window class, so it does not use Show or fWindow, and TearDown will
	// not close the window; the Quit at the end does.
	OpenCountingWindow* window = new OpenCountingWindow;
	KEntryInfoView* view = new KEntryInfoView(window->Bounds(), "info", 0, B_FOLLOW_ALL_SIDES, 0);
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(fApp.WaitUntilIdle());
	window->Lock();
	BEntry entry(fFile.c_str(), false);
	view->SetEntry(&entry, true);
	// Clicks are given in screen coordinates, so the point is converted while the window is locked
	// and its views can be asked.
	BPoint center = view->Tile()->ConvertToScreen(BPoint(20, 20));
	window->Unlock();

	fApp.Click(center);
	ASSERT_TRUE(fApp.WaitUntilIdle());
	EXPECT_EQ(window->fOpens.load(), 1);
	EXPECT_EQ(window->fTarget, "application/x-vnd.Be-TRAK");

	// Pressing and moving drags the entry instead of opening it.
	fApp.Drag(center, center + BPoint(200, 150), 40);
	ASSERT_TRUE(fApp.WaitUntilIdle());
	// The count still includes the earlier click, so 1 means that the drag added no request.
	EXPECT_EQ(window->fOpens.load(), 1);
	window->Lock();
	EXPECT_EQ(view->Tile()->State(), 0);
	window->Quit();
}

TEST_F(AttrListTest, AnEditInPlaceIsWrittenWhenAnotherRowIsSelected)
{
	if (shell("command -v getfattr").empty())
		GTEST_SKIP() << "getfattr (package attr) is missing";
	BNode(fFile.c_str()).WriteAttr("META:comment", B_STRING_TYPE, 0, "old", 4);
	Show(fFile, kAttrListPrivate);
	ASSERT_TRUE(fApp.WaitUntilIdle());
	fWindow->Lock();
	KAttrListView* list = fView->List();
	int32 index = -1;
	for (int32 i = 0; i < list->CountItems(); i++)
		if (KAttrItem* row = dynamic_cast<KAttrItem*>(list->ItemAt(i)))
			if (strcmp(row->AttrName(), "META:comment") == 0)
				index = i;
	ASSERT_GE(index, 0);
	BRect frame = list->ItemFrame(index);
	// Column 1 holds the values. The point lies 20 to the right of its border and halfway down the
	// row, so the click meets the text and not an edge.
	float valueX = list->ColumnAt(1)->LeftBorder() + 20;
	BPoint value = list->ConvertToScreen(BPoint(valueX, (frame.top + frame.bottom) / 2));
	BRect nameFrame = list->ItemFrame(0);
	BPoint name = list->ConvertToScreen(BPoint(valueX, (nameFrame.top + nameFrame.bottom) / 2));
	fWindow->Unlock();

	fApp.Click(value);
	// Keys go to the view with the focus, so the edit view must exist and have it before anything
	// is typed.
	ASSERT_TRUE(WaitFor([&] {
		KRecordItem* row = dynamic_cast<KRecordItem*>(fView->List()->ItemAt(index));
		return row != nullptr && row->EditView() != nullptr && row->EditView()->IsFocus();
	}));
	fApp.Key("\x04"); // to the end of the text
	fApp.Type(" and new");
	fApp.Key("\n"); // inserts nothing
	ASSERT_TRUE(fApp.WaitUntilIdle());
	// Clicking the value of the first row selects another row, and this ends the edit and writes
	// it.
	fApp.Click(name);
	ASSERT_TRUE(WaitFor([&] { return ListText("META:comment") == "old and new"; }));
	EXPECT_EQ(shell("getfattr --only-values -n user.xdg.comment '" + fFile.string() + "'"),
	    "old and new");
}

TEST_F(AttrListTest, DescribedAttributesByPublicNameAndMissingStringsGained)
{
	const char* type = "application/x-vnd.quillet-test-card";
	BMimeType mime(type);
	ASSERT_EQ(mime.Install(), B_OK);
	BMessage info;
	struct
	{
		const char* name;
		const char* label;
		int32 type;
	} described[] = {
	    {"test:title", "Title", B_STRING_TYPE},
	    {"META:email", "E-mail", B_STRING_TYPE},
	    {"test:count", "Count", B_INT32_TYPE},
	};
	// Each round adds one value to each of the three fields, so values with the same index
	// describe one attribute.
	for (const auto& d : described) {
		info.AddString("attr:name", d.name);
		info.AddString("attr:public_name", d.label);
		info.AddInt32("attr:type", d.type);
	}
	ASSERT_EQ(mime.SetAttrInfo(&info), B_OK);
	BNode node(fFile.c_str());
	node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, strlen(type) + 1);
	// 15 is the 14 characters of the text and its terminating zero.
	node.WriteAttr("META:email", B_STRING_TYPE, 0, "me@example.org", 15);

	Rows rows;
	rows_of(fFile, kAttrListPrivate, &rows);
	std::vector<std::string> labels = rows.Labels();
	// Skips "Name" and the five stat rows, leaving the rows that come from the type and the
	// private attributes.
	std::vector<std::string> tail(labels.begin() + 6, labels.end());
	// The missing string is gained (empty); the missing int32 is skipped; the type's own
	// attribute is not listed again among the private ones.
	EXPECT_EQ(tail, (std::vector<std::string>{"MIME type", "Title", "E-mail"}));
	EXPECT_EQ(rows.Text("MIME type"), type);
	EXPECT_EQ(rows.Text("Title"), "");
	attr_info gained;
	// The gained string must exist on the file itself, not just as a row in the list.
	EXPECT_EQ(node.GetAttrInfo("test:title", &gained), B_OK);
	KAttrItem* email = dynamic_cast<KAttrItem*>(rows.Find("E-mail"));
	ASSERT_NE(email, nullptr);
	EXPECT_TRUE(email->IsLink());
	EXPECT_EQ(rows.Text("E-mail"), "me@example.org");
}

TEST_F(AttrListTest, AnOverlongStoredTypeIsCutAndEnds)
{
	std::string type = "text/" + std::string(400, 'x');
	// Stores 405 characters without a terminating zero, so the reader has to bound the text and
	// end it by itself.
	BNode(fFile.c_str()).WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type.data(), type.size());
	Rows rows;
	rows_of(fFile, kAttrListPrivate, &rows);
	EXPECT_NE(rows.Find("Name"), nullptr);
	EXPECT_LT(rows.Text("MIME type").size(), 240u);
}

TEST_F(AttrListTest, AnEmptyVolumeRootShowsItsCapacity)
{
	fs::path mountPoint = fRoot / "volume";
	fs::create_directory(mountPoint);
	if (shell(
	        "mount -t tmpfs -o size=4m quillet-test '" + mountPoint.string() + "' 2>&1 && echo ok")
	        .find("ok") == std::string::npos)
		GTEST_SKIP() << "cannot mount a tmpfs here";
	Rows rows;
	rows_of(mountPoint, 0, &rows);
	// Unmounts before the first assertion, since a failing ASSERT leaves the test and TearDown
	// would then find the volume still mounted.
	shell("umount '" + mountPoint.string() + "'");
	std::vector<std::string> labels = rows.Labels();
	ASSERT_GE(labels.size(), 3u);
	EXPECT_EQ(labels[1], "Capacity");
	EXPECT_EQ(labels[2], "Device");
	// The device is shown under the source name given to the mount command above.
	EXPECT_EQ(rows.Text("Device"), "quillet-test");
	EXPECT_NE(rows.Text("Capacity").find("4"), std::string::npos) << rows.Text("Capacity");
}
