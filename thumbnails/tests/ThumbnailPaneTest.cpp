/*
 * Runs a KThumbnailPaneView in a real BWindow under a headless app and checks what the user would
 * see and what ends up on disk. The PaneTest fixture builds app, window and pane; a test fills a
 * temporary folder, has the pane read it, then sends command messages or changes files. The pane
 * works on the window's thread while the test body runs on its own, so pane state is read under
 * the window lock, after waiting for the pending work to end. TestPane stands in for the two
 * dialogs and counts the calls, so no test blocks on an alert.
 */
#include "thumbnails/ThumbnailPaneView.h"

#include "corvale_lib/EntryListPane.h"
#include "thumbnails/ThumbnailView.h"

#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/StatusBar.h>
#include <interface/Window.h>
#include <storage/Directory.h>
#include <storage/Node.h>
#include <storage/fs_index.h>
#include <tracker/FilePanel.h>
#include <translation/TranslationUtils.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ThumbnailTestSupport.h"
#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

using namespace thumbpane_testing;

namespace {

class TestPane : public KThumbnailPaneView
{
public:
	TestPane() : KThumbnailPaneView(BRect(0, 0, 599, 399), "thumbs", B_FOLLOW_ALL, 0) {}
	// Answers from allowReplace instead of asking, and counts the call, so a test can prove both
	// that the question came up and that a refusal is respected.
	bool ConfirmReplaceIndex(const char*) override
	{
		confirmations++;
		return allowReplace;
	}
	void ShowMoveError() override { moveErrors++; }

	bool allowReplace = true;
	int confirmations = 0;
	int moveErrors = 0;
};

// A file that cannot be opened gives an empty string, not an error, so callers compare with known
// text or check for emptiness first.
std::string
read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool
exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// The window must be gone before the app member is destroyed; the destructor body sees to that,
// since members are destroyed only after it has run.
struct PaneTest : ::testing::Test
{
	PaneTest() : app(1000, 800)
	{
		// The pooler is a global shared by the tests of one run: the first fixture makes it, and
		// later ones find it set and leave it alone.
		if (main_pooler == nullptr)
			main_pooler = new KPooler();
		window = new BWindow(BRect(50, 50, 650, 450), "pane", B_TITLED_WINDOW, 0);
		pane = new TestPane();
		window->AddChild(pane);
		window->Show();
		// EXPECT rather than ASSERT, because ASSERT contains a return statement that a constructor
		// does not allow.
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	~PaneTest() override
	{
		// Quit must be called with the window locked. It gives up the lock and deletes the window
		// along with its attached views, so neither an Unlock nor a delete of the pane may follow.
		window->Lock();
		window->Quit();
		app.WaitUntilIdle();
	}

	// Polls a condition on the window thread's state until it holds (a hang guard only).
	bool WaitFor(const std::function<bool()>& condition)
	{
		// With a snooze of 1 ms per round, 20000 rounds give a condition at least 20 seconds
		// before the wait fails. The condition runs with the window locked, so it may touch views
		// and call Item() directly.
		for (int i = 0; i < 20000; i++) {
			app.WaitUntilIdle();
			window->Lock();
			bool done = condition();
			window->Unlock();
			if (done)
				return true;
			snooze(1000);
		}
		return false;
	}
	bool Settled()
	{
		// Both parts are needed: during a reload the pane is not watching yet, and previews may
		// still be pending after the folder's entries have been read.
		return WaitFor([&] { return pane->PendingWork() == 0 && pane->Watching(); });
	}
	void Show(const std::string& folder)
	{
		entry_ref ref = ref_of(folder.c_str());
		window->Lock();
		pane->SetDirectory(&ref, false);
		window->Unlock();
		// On a timeout ASSERT_TRUE returns from Show only; the calling test records the failure
		// but carries on.
		ASSERT_TRUE(Settled());
	}
	void Post(BMessage* message)
	{
		// PostMessage sends a copy, so the caller keeps its message and can post the same one
		// again, as several tests do.
		window->PostMessage(message, pane);
		app.WaitUntilIdle();
	}
	// Gives the labels in grid order, which is what the tests on appending and renaming rely on.
	// It takes the lock itself and copies the text, so the result stays usable after unlocking.
	std::vector<std::string> Labels()
	{
		std::vector<std::string> out;
		window->Lock();
		for (int32 i = 0; i < pane->ThumbnailView()->CountItems(); i++)
			out.push_back(
			    static_cast<KThumbnailEntryItem*>(pane->ThumbnailView()->ItemAt(i))->Label());
		window->Unlock();
		return out;
	}
	// Does not lock: the caller must hold the window lock, and may use the returned item only as
	// long as it does, since the window thread can remove items. Returns null when no label
	// matches, and the first match otherwise.
	KThumbnailEntryItem* Item(const char* label)
	{
		for (int32 i = 0; i < pane->ThumbnailView()->CountItems(); i++) {
			auto* item = static_cast<KThumbnailEntryItem*>(pane->ThumbnailView()->ItemAt(i));
			if (strcmp(item->Label(), label) == 0)
				return item;
		}
		return nullptr;
	}
	size_t Count()
	{
		window->Lock();
		size_t n = size_t(pane->ThumbnailView()->CountItems());
		window->Unlock();
		return n;
	}

	// Keeps the ref alive for the whole test and returns its address. A deque is used because
	// push_back leaves references to its earlier elements valid, while a vector could move them.
	const entry_ref* R(const std::string& path)
	{
		keptRefs.push_back(ref_of(path.c_str()));
		return &keptRefs.back();
	}

	std::deque<entry_ref> keptRefs;
	kits_testing::HeadlessApp app;
	BWindow* window;
	TestPane* pane;
	// Every test starts with an empty folder of its own, as gtest builds a new fixture object for
	// each one.
	std::string dir = kits_testing::make_temp_dir("pane");
};

TEST_F(PaneTest, FolderOfImagesNonImagesAndABrokenOne)
{
	// The grid must show 5 new images, 4 files with a stored thumbnail, 2 texts and 1 broken
	// image: 5 + 4 + 2 + 1 = 12. An entry without a picture still takes a cell and still counts as
	// done in the status bar.
	for (int i = 0; i < 5; i++)
		write_jpeg(dir + "/new" + std::to_string(i) + ".jpg", 120, 90);
	for (int i = 0; i < 4; i++) {
		// The content is plain text, so any thumbnail shown for these files can only come from the
		// stored attribute, not from decoding the file.
		write_text(dir + "/stored" + std::to_string(i), "no image data");
		store_thumbnail(dir + "/stored" + std::to_string(i), 96, 72);
	}
	write_text(dir + "/a.txt", "text");
	write_text(dir + "/b.txt", "text");
	// The space after the last escape matters: 'c' is a hex digit and would otherwise be read as
	// part of the escape.
	write_text(dir + "/broken.jpg", "\xFF\xD8\xFF\xE0 cut short");
	Show(dir);
	window->Lock();
	EXPECT_EQ(pane->ThumbnailView()->CountItems(), 12);
	EXPECT_STREQ(pane->StatusBar()->TrailingText(), "12 / 12");
	EXPECT_EQ(pane->StatusBar()->MaxValue(), 12);
	EXPECT_EQ(pane->StatusBar()->CurrentValue(), 12);
	EXPECT_EQ(pane->PaneInfoView()->Contents(), 12);
	EXPECT_TRUE(Item("stored2")->AttrUpToDate());
	EXPECT_EQ(Item("stored2")->Width(), 105);
	// The standard mode writes a new thumbnail at once.
	EXPECT_TRUE(Item("new3.jpg")->HasNewThumbnail());
	EXPECT_TRUE(Item("new3.jpg")->AttrUpToDate());
	EXPECT_TRUE(Item("a.txt")->HasIcon());
	EXPECT_FALSE(Item("broken.jpg")->HasPreview());
	window->Unlock();
	// Looks at the file itself, to show that the thumbnail reached the disk and was not merely
	// marked as written in the item.
	BNode node((dir + "/new3.jpg").c_str());
	attr_info info;
	EXPECT_EQ(node.GetAttrInfo(DThumbnail::cThumbnailAttributeName, &info), B_OK);
}

TEST_F(PaneTest, SwitchingFoldersDropsTheEarlierReading)
{
	std::string a = kits_testing::make_temp_dir("a"), b = kits_testing::make_temp_dir("b");
	for (int i = 0; i < 20; i++)
		write_jpeg(a + "/a" + std::to_string(i) + ".jpg", 64, 48);
	for (int i = 0; i < 3; i++)
		write_text(b + "/b" + std::to_string(i), "x");
	entry_ref ra = ref_of(a.c_str()), rb = ref_of(b.c_str());
	window->Lock();
	pane->SetDirectory(&ra, false);
	// Unlocking between the two calls lets the window thread handle messages of the first reading,
	// but the test does not wait for it to finish. Anything of folder a that arrives late must be
	// dropped.
	window->Unlock();
	window->Lock();
	pane->SetDirectory(&rb, false);
	window->Unlock();
	ASSERT_TRUE(Settled());
	std::vector<std::string> labels = Labels();
	ASSERT_EQ(labels.size(), 3u);
	for (const std::string& label : labels)
		EXPECT_EQ(label[0], 'b');
}

TEST_F(PaneTest, AnEndOfAnEarlierReadingIsIgnored)
{
	write_text(dir + "/one", "x");
	Show(dir);
	entry_ref ref = ref_of(dir.c_str());
	// The lock is held from here to the last check, so the window thread cannot handle anything
	// from the new reading in between and the state checked is exact.
	window->Lock();
	int32 old = pane->Momentum();
	// A reload whose feeder has not ended yet, and a late end of the reading before it.
	pane->SetDirectory(&ref, true);
	BMessage stale(kContentsEnd);
	stale.AddInt32("error", B_OK);
	stale.AddRef("dir", &ref);
	stale.AddInt32("momentum", old);
	// Called directly instead of posted, so the stale end is handled now, ahead of whatever the
	// new feeder has queued.
	pane->MessageReceived(&stale);
	EXPECT_FALSE(pane->Watching());
	// The one piece of work is the reload itself. Had the stale end been accepted, the pane would
	// have taken the reload for finished.
	EXPECT_EQ(pane->PendingWork(), 1);
	window->Unlock();
	ASSERT_TRUE(Settled());
	EXPECT_EQ(Count(), 1u);
}

TEST_F(PaneTest, LiveCreationRemovalRenameAndMoves)
{
	std::string other = kits_testing::make_temp_dir("other");
	write_text(dir + "/one", "x");
	write_text(dir + "/two", "x");
	write_text(other + "/incoming", "x");
	Show(dir);
	// Showing the same folder again keeps watching it.
	Show(dir);
	write_jpeg(dir + "/three.jpg", 50, 50);
	ASSERT_TRUE(WaitFor([&] { return pane->ThumbnailView()->CountItems() == 3; }));
	EXPECT_EQ(Labels().back(), "three.jpg");
	// Each change is waited for before the next is made, so every count belongs to one change. The
	// renames between folders need both on the same volume, as rename() fails across volumes.
	ASSERT_EQ(rename((dir + "/one").c_str(), (dir + "/uno").c_str()), 0);
	ASSERT_TRUE(WaitFor([&] { return Item("uno") != nullptr; }));
	// A renamed entry keeps its place in the grid instead of moving to the end.
	EXPECT_EQ(Labels(), (std::vector<std::string>{"uno", "two", "three.jpg"}));
	ASSERT_EQ(unlink((dir + "/two").c_str()), 0);
	ASSERT_TRUE(WaitFor([&] { return pane->ThumbnailView()->CountItems() == 2; }));
	// Moving a file out of the folder must act like a removal, and moving one in, below, like a
	// creation at the end of the grid.
	ASSERT_EQ(rename((dir + "/uno").c_str(), (other + "/uno").c_str()), 0);
	ASSERT_TRUE(WaitFor([&] { return pane->ThumbnailView()->CountItems() == 1; }));
	ASSERT_EQ(rename((other + "/incoming").c_str(), (dir + "/incoming").c_str()), 0);
	ASSERT_TRUE(WaitFor([&] { return pane->ThumbnailView()->CountItems() == 2; }));
	EXPECT_EQ(Labels(), (std::vector<std::string>{"three.jpg", "incoming"}));
	window->Lock();
	EXPECT_EQ(pane->PaneInfoView()->Contents(), 2);
	window->Unlock();
}

TEST_F(PaneTest, BackgroundFoundByLeafSetReplacedAndCleared)
{
	write_jpeg(dir + "/bg.jpg", 40, 40);
	write_jpeg(dir + "/other.jpg", 30, 30);
	{
		BNode folder(dir.c_str());
		// The recorded folder does not exist; only the leaf "bg.jpg" matches a file here. The pane
		// must find that file and report its real path.
		ASSERT_EQ(KThumbnailPaneView::SetBgndImgInfoPath(&folder, "/nowhere/at/all/bg.jpg"), B_OK);
		BMessage record;
		const char* path;
		ASSERT_EQ(KThumbnailPaneView::GetBgndImgInfo(&folder, &record, &path), B_OK);
		// The fallback 0 differs from the expected 3, so a record without this field fails the
		// check.
		EXPECT_EQ(record.GetInt32("be:bgndimginfomode", 0), 3);
	}
	Show(dir);
	window->Lock();
	EXPECT_NE(pane->ThumbnailView()->ViewBitmap(), nullptr);
	EXPECT_STREQ(pane->BackgroundPath().Path(), (dir + "/bg.jpg").c_str());
	window->Unlock();

	BMessage use(kThumbnailCmdUseBackground);
	use.AddRef("refs", R(dir + "/other.jpg"));
	Post(&use);
	// Loading the new background counts as pending work, so the record is read only after that has
	// ended.
	ASSERT_TRUE(WaitFor([&] { return pane->PendingWork() == 0; }));
	{
		BNode folder(dir.c_str());
		BMessage record;
		const char* path;
		ASSERT_EQ(KThumbnailPaneView::GetBgndImgInfo(&folder, &record, &path), B_OK);
		EXPECT_STREQ(path, (dir + "/other.jpg").c_str());
		EXPECT_EQ(record.GetInt32("be:bgndimginfomode", 0), 3);
	}
	// Not a regular file: refused at once.
	window->Lock();
	entry_ref folderRef = ref_of(dir.c_str());
	EXPECT_EQ(pane->LoadBgnImg(&folderRef), B_ERROR);
	window->Unlock();

	BMessage clear(kThumbnailCmdClearBackground);
	Post(&clear);
	window->Lock();
	EXPECT_EQ(pane->ThumbnailView()->ViewBitmap(), nullptr);
	window->Unlock();
	BNode folder(dir.c_str());
	attr_info info;
	// Clearing must remove the record from the folder as well as the picture from the view. bg.jpg
	// is still there, so the reload below also shows that the file alone does not bring a
	// background back.
	EXPECT_NE(folder.GetAttrInfo(kBgndImgInfoAttr, &info), B_OK);
	entry_ref ref = ref_of(dir.c_str());
	window->Lock();
	pane->SetDirectory(&ref, true);
	window->Unlock();
	ASSERT_TRUE(Settled());
	window->Lock();
	EXPECT_EQ(pane->ThumbnailView()->ViewBitmap(), nullptr);
	window->Unlock();
}

TEST_F(PaneTest, ForcedPreviewsAreWrittenOnlyOnRequest)
{
	write_jpeg(dir + "/p.jpg", 200, 100);
	write_text(dir + "/t.txt", "x");
	Show(dir);
	BNode node((dir + "/p.jpg").c_str());
	// Showing the folder has already written a thumbnail. It is removed so that one found later
	// can only come from the update command.
	node.RemoveAttr(DThumbnail::cThumbnailAttributeName);
	BMessage mode(kThumbnailCmdSetPreview);
	mode.AddBool("dither", false);
	mode.AddInt32("options", kPreviewIgnoreStored);
	Post(&mode);
	ASSERT_TRUE(Settled());
	attr_info info;
	EXPECT_NE(node.GetAttrInfo(DThumbnail::cThumbnailAttributeName, &info), B_OK);
	window->Lock();
	// The forced preview exists in memory but is not on disk, and the item has to know this, or
	// the update below would have nothing to write.
	EXPECT_FALSE(Item("p.jpg")->AttrUpToDate());
	window->Unlock();
	BMessage update(kThumbnailCmdUpdateAttrs);
	Post(&update);
	window->Lock();
	EXPECT_TRUE(Item("p.jpg")->AttrUpToDate());
	window->Unlock();
	DThumbnail back;
	ASSERT_EQ(back.ReadFromAttributes(&node), B_OK);
	// 200 by 100 is the size p.jpg was written with.
	EXPECT_EQ(back.Width(), 200);
	EXPECT_EQ(back.Height(), 100);
	BNode text((dir + "/t.txt").c_str());
	// The text file has no picture of its own, so the update must not store one for it.
	EXPECT_NE(text.GetAttrInfo(DThumbnail::cThumbnailAttributeName, &info), B_OK);
}

TEST_F(PaneTest, SnapshotNamesAndFile)
{
	EXPECT_STREQ(thumbnail_snapshot_name("pictures").String(), "pictures_thumbnail.jpg");
	// A long name of two-byte characters is cut between characters to fit.
	std::string longName;
	for (int i = 0; i < 200; i++)
		longName += "\xC3\xA9";
	BString cut = thumbnail_snapshot_name(longName.c_str());
	// The 200 characters take 400 bytes. With a name limit of 255 bytes, the 14-byte suffix leaves
	// 241; whole two-byte characters fill 240 of them, giving 254 in total. A cut at 241 would
	// split a character, which the check for an even length catches.
	EXPECT_LE(cut.Length(), B_FILE_NAME_LENGTH - 1);
	EXPECT_TRUE(cut.EndsWith("_thumbnail.jpg"));
	EXPECT_EQ((cut.Length() - 14) % 2, 0);

	write_jpeg(dir + "/p.jpg", 80, 60);
	Show(dir);
	std::string out = kits_testing::make_temp_dir("snap");
	write_text(out + "/secret", "keep");
	// The chosen name is already a link to another file. Saving must replace the link itself and
	// leave its target unchanged.
	ASSERT_EQ(symlink((out + "/secret").c_str(), (out + "/shot.jpg").c_str()), 0);
	BMessage save(kThumbnailCmdSaveSnapshot);
	save.AddRef("directory", R(out));
	save.AddString("name", "shot.jpg");
	Post(&save);
	EXPECT_EQ(read_file(out + "/secret"), "keep");
	struct stat st;
	// lstat is needed here: stat would follow a link that was still there and report its regular
	// target.
	ASSERT_EQ(lstat((out + "/shot.jpg").c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmapFile((out + "/shot.jpg").c_str()));
	EXPECT_NE(back, nullptr);
	// Nothing else is left in the folder (no temporary file).
	BDirectory folder(out.c_str());
	// The two entries are "secret" and "shot.jpg"; CountEntries leaves out "." and "..".
	EXPECT_EQ(folder.CountEntries(), 2);
}

TEST_F(PaneTest, SnapshotSavedThroughTheFilePanel)
{
	// The folder has a fixed name because the panel's proposed file name is built from it.
	std::string pictures = dir + "/pictures";
	ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
	write_jpeg(pictures + "/p.jpg", 80, 60);
	Show(pictures);
	BMessage snapshot(kThumbnailCmdSnapshot);
	Post(&snapshot);
	BFilePanel* panel = pane->SnapshotPanel();
	ASSERT_NE(panel, nullptr);
	ASSERT_TRUE(WaitFor([&] { return panel->IsShowing(); }));
	panel->Window()->Lock();
	EXPECT_STREQ(panel->Window()->Title(), "Save a snapshot as\xe2\x80\xa6");
	panel->Window()->Unlock();
	// Return accepts the panel with the name it proposes, so the test types none.
	app.Key("\n");
	ASSERT_TRUE(WaitFor([&] { return exists(pictures + "/pictures_thumbnail.jpg"); }));
	// The file may appear before the panel has finished closing, so wait once more before checking
	// both.
	app.WaitUntilIdle();
	std::unique_ptr<BBitmap> back(
	    BTranslationUtils::GetBitmapFile((pictures + "/pictures_thumbnail.jpg").c_str()));
	EXPECT_NE(back, nullptr);
	EXPECT_FALSE(panel->IsShowing());
}

std::string
url_unescape(const std::string& s)
{
	std::string out;
	for (size_t i = 0; i < s.size(); i++) {
		// An escape needs two characters after the '%'; a cut-off one at the end is copied as it
		// stands. In "100%25.jpg" the digits "25" are hex for 37, the code of '%', so the result
		// is "100%.jpg". Two characters that are not hex make stoi throw.
		if (s[i] == '%' && i + 2 < s.size() + 0) {
			out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
			i += 2;
		} else
			out += s[i];
	}
	return out;
}

// The values of every attr="..." in the page, in order.
std::vector<std::string>
attribute_values(const std::string& page, const std::string& attr)
{
	std::vector<std::string> out;
	std::string key = attr + "=\"";
	for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
		size_t start = at + key.size();
		// The value ends at the next quote, so a quote in a name that was not escaped would cut
		// the value short and fail the comparison with the real names.
		out.push_back(page.substr(start, page.find('"', start) - start));
	}
	return out;
}

TEST_F(PaneTest, HtmlIndexEscapesNamesAndRowsOfSix)
{
	// These names hold characters with a meaning in HTML or in a URL: angle brackets, quote,
	// ampersand, space, hash and percent sign.
	std::vector<std::string> names = {"<script>alert(1).jpg", "a\"b.jpg", "x & y.jpg",
	    "with space.jpg", "#hash.jpg", "100%.jpg"};
	// Seven plain names, plain0 to plain6, bring the total to 13: two full rows of six and a third
	// with one cell.
	for (int i = 0; names.size() < 13; i++)
		names.push_back("plain" + std::to_string(i) + ".jpg");
	for (const std::string& name : names)
		write_jpeg(dir + "/" + name, 40, 30);
	// It is shown in the grid with an icon only, so it must get neither a cell in the page nor a
	// file in ".thumbnails".
	write_text(dir + "/icon.txt", "x");
	Show(dir);
	BMessage index(kThumbnailCmdWriteIndex);
	Post(&index);
	std::string page = read_file(dir + "/thumbnails.html");
	ASSERT_FALSE(page.empty());
	EXPECT_EQ(page.find("<script"), std::string::npos);
	// rfind from position 0 can match only at the very start, so this is a "starts with" test.
	EXPECT_EQ(page.rfind("<HTML>\n<BODY>\n<TABLE>\n", 0), 0u);
	auto count = [&](const std::string& what) {
		size_t n = 0;
		for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
			n++;
		return n;
	};
	EXPECT_EQ(count("<TR>\n"), 3u);
	EXPECT_EQ(count("</TR>\n"), 3u);
	EXPECT_EQ(count("<TD>\n"), 13u);
	std::vector<std::string> hrefs = attribute_values(page, "HREF");
	std::vector<std::string> srcs = attribute_values(page, "SRC");
	ASSERT_EQ(hrefs.size(), 13u);
	ASSERT_EQ(srcs.size(), 13u);
	std::vector<std::string> linked, sources;
	for (size_t i = 0; i < hrefs.size(); i++) {
		// Only letters, digits, "-._~", '/' and the '%' of an escape may appear. Any other byte
		// has to be escaped, which keeps both the HTML attribute and the URL intact.
		for (char c : hrefs[i] + srcs[i])
			EXPECT_TRUE(isalnum((unsigned char)c) || strchr("-._~%/", c)) << hrefs[i];
		linked.push_back(url_unescape(hrefs[i]));
		sources.push_back(url_unescape(srcs[i]));
		EXPECT_EQ(sources.back(), ".thumbnails/" + linked.back());
		EXPECT_TRUE(exists(dir + "/.thumbnails/" + linked.back())) << linked.back();
	}
	std::vector<std::string> sorted = names;
	// Both lists are sorted because the page follows the grid's order, which need not be that of
	// the names. Equal lists mean that each image is linked exactly once.
	std::sort(sorted.begin(), sorted.end());
	std::sort(linked.begin(), linked.end());
	EXPECT_EQ(linked, sorted);
	EXPECT_FALSE(exists(dir + "/.thumbnails/icon.txt"));
	// Shown folder as destination: no links beside the page.
	struct stat st;
	ASSERT_EQ(lstat((dir + "/plain0.jpg").c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	// Replacing asks first.
	pane->allowReplace = false;
	write_text(dir + "/thumbnails.html", "old");
	Post(&index);
	// The count covers the whole test, so 1 also shows that the first export, with no page there
	// yet, did not ask.
	EXPECT_EQ(pane->confirmations, 1);
	EXPECT_EQ(read_file(dir + "/thumbnails.html"), "old");
}

TEST_F(PaneTest, HtmlIndexElsewhereLinksEntriesAndNeverFollowsPlantedLinks)
{
	write_jpeg(dir + "/p.jpg", 40, 30);
	write_jpeg(dir + "/bg.jpg", 20, 20);
	Show(dir);
	BMessage use(kThumbnailCmdUseBackground);
	use.AddRef("refs", R(dir + "/bg.jpg"));
	Post(&use);
	// The page names the background only if the pane has one, so the export must not start before
	// the picture is loaded.
	ASSERT_TRUE(WaitFor([&] { return pane->ThumbnailView()->ViewBitmap() != nullptr; }));

	std::string out = kits_testing::make_temp_dir("out");
	std::string victim = kits_testing::make_temp_dir("victim");
	write_text(victim + "/file", "precious");
	ASSERT_EQ(symlink((victim + "/file").c_str(), (out + "/thumbnails.html").c_str()), 0);
	BMessage index(kThumbnailCmdWriteIndex);
	// A folder in "refs" is the destination; without it, as in the test above, the page goes into
	// the shown folder.
	index.AddRef("refs", R(out));
	pane->allowReplace = true;
	// The replacement is allowed here, so it is the writing itself that must leave the link's
	// target alone.
	Post(&index);
	EXPECT_EQ(read_file(victim + "/file"), "precious");
	struct stat st;
	ASSERT_EQ(lstat((out + "/thumbnails.html").c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	std::string page = read_file(out + "/thumbnails.html");
	EXPECT_NE(page.find("<BODY background=\".thumbnails/bg.jpg\">\n"), std::string::npos);
	// The page links to bare names, so with another destination each entry needs a link beside the
	// page for them to resolve.
	ASSERT_EQ(lstat((out + "/p.jpg").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	ASSERT_EQ(lstat((out + "/.thumbnails/bg.jpg").c_str(), &st), 0);

	// A link planted at ".thumbnails" stops the export: nothing is written through it.
	std::string out2 = kits_testing::make_temp_dir("out2");
	ASSERT_EQ(symlink(victim.c_str(), (out2 + "/.thumbnails").c_str()), 0);
	BMessage index2(kThumbnailCmdWriteIndex);
	index2.AddRef("refs", R(out2));
	Post(&index2);
	EXPECT_FALSE(exists(out2 + "/thumbnails.html"));
	EXPECT_FALSE(exists(victim + "/p.jpg"));
}

TEST_F(PaneTest, KeywordsIndexIsCreated)
{
	Show(dir);
	BMessage create(kThumbnailCmdKeywordsIndex);
	Post(&create);
	entry_ref ref = ref_of(dir.c_str());
	index_info info;
	// An index belongs to a volume and not to a folder, so it is looked up by the device of the
	// ref.
	ASSERT_EQ(fs_stat_index(ref.device, "meta:keywords", &info), B_OK);
	EXPECT_EQ(info.type, (uint32)B_STRING_TYPE);
	Post(&create); // again: no change, no failure
}

TEST_F(PaneTest, DroppedFilesAreMovedInWithoutReplacing)
{
	std::string from = kits_testing::make_temp_dir("from");
	write_text(dir + "/first", "x");
	ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
	write_text(dir + "/clash", "mine");
	write_text(from + "/clash", "theirs");
	write_text(from + "/new1", "x");
	write_text(from + "/intosub", "x");
	Show(dir);

	// Into empty space: moved into the shown folder and added; a clash is reported and both
	// files stay; a file already here is skipped.
	BMessage drop(B_SIMPLE_DATA);
	drop.AddRef("refs", R(from + "/new1"));
	drop.AddRef("refs", R(from + "/clash"));
	drop.AddRef("refs", R(dir + "/first"));
	window->Lock();
	// The point lies far outside the 600 by 400 pane, so it hits no item and counts as empty
	// space.
	pane->ReceivedSimpleData(&drop, BPoint(5000, 5000));
	window->Unlock();
	ASSERT_TRUE(WaitFor([&] { return Item("new1") != nullptr && pane->PendingWork() == 0; }));
	// Only the clash counts as an error; "first", which is already in this folder, is passed over
	// silently.
	EXPECT_EQ(pane->moveErrors, 1);
	EXPECT_EQ(read_file(dir + "/clash"), "mine");
	EXPECT_EQ(read_file(from + "/clash"), "theirs");
	EXPECT_TRUE(exists(dir + "/new1"));
	// The four are first, sub, clash and new1.
	EXPECT_EQ(Count(), 4u);

	// Onto the folder item: moved into that folder, the grid unchanged.
	window->Lock();
	pane->ThumbnailView()->UpdateThumbnail();
	int32 index = pane->IndexOf(R(dir + "/sub"));
	BRect frame = pane->ThumbnailView()->ItemFrame(index);
	BMessage onFolder(B_SIMPLE_DATA);
	onFolder.AddRef("refs", R(from + "/intosub"));
	KThumbnailEntryItem* sub = Item("sub");
	BRect picture = sub->PictureRect(frame);
	// Aims 16 pixels inside the picture's corner, since the item's frame is larger than its
	// picture and a drop beside the picture might not count as one on the folder.
	pane->ReceivedSimpleData(&onFolder, BPoint(picture.left + 16, picture.top + 16));
	window->Unlock();
	EXPECT_TRUE(exists(dir + "/sub/intosub"));
	ASSERT_TRUE(Settled());
	EXPECT_EQ(Count(), 4u);
	EXPECT_EQ(pane->moveErrors, 1);
}

TEST_F(PaneTest, NextAndPreviousItemAndTheirShortcuts)
{
	write_text(dir + "/a", "x");
	write_text(dir + "/b", "x");
	Show(dir);
	auto selected = [&]() -> std::string {
		window->Lock();
		auto* item = static_cast<KThumbnailEntryItem*>(pane->ThumbnailView()->CurrentSelection(0));
		std::string label = item != nullptr ? item->Label() : "";
		window->Unlock();
		return label;
	};
	BMessage previous(kThumbnailCmdPrevious), next(kThumbnailCmdNext);
	// With nothing selected, Previous does nothing, while Next below selects the first item.
	Post(&previous);
	EXPECT_EQ(selected(), "");
	Post(&next);
	// The names are taken from the grid, because the order in which a folder is read is not
	// guaranteed to be alphabetical.
	std::string first = Labels()[0], second = Labels()[1];
	EXPECT_EQ(selected(), first);
	Post(&next);
	EXPECT_EQ(selected(), second);
	Post(&next); // on the last: nothing
	EXPECT_EQ(selected(), second);
	Post(&previous);
	EXPECT_EQ(selected(), first);
	Post(&previous);
	EXPECT_EQ(selected(), first);

	window->Lock();
	EXPECT_TRUE(window->HasShortcut('N', 0));
	EXPECT_TRUE(window->HasShortcut('P', 0));
	// RemoveSelf only detaches the pane; the test then owns it and may add it again or delete it.
	pane->RemoveSelf();
	EXPECT_FALSE(window->HasShortcut('N', 0));
	EXPECT_FALSE(window->HasShortcut('P', 0));
	// A window that has its own Command-N keeps it through a pane's coming and going.
	window->AddShortcut('N', 0, new BMessage('mine'));
	window->AddChild(pane);
	EXPECT_TRUE(window->HasShortcut('P', 0));
	pane->RemoveSelf();
	delete pane;
	pane = nullptr;
	EXPECT_TRUE(window->HasShortcut('N', 0));
	EXPECT_FALSE(window->HasShortcut('P', 0));
	// Puts a live pane back, so the fixture's pointer is valid again and the window deletes the
	// pane when it quits.
	pane = new TestPane();
	window->AddChild(pane);
	window->Unlock();
}

// A window with a File menu whose "New folder" has Command-N, as the browser's has.
class MenuWindow : public BWindow
{
public:
	MenuWindow() : BWindow(BRect(50, 50, 650, 450), "menu", B_TITLED_WINDOW, 0)
	{
		auto* bar = new BMenuBar(BRect(0, 0, 600, 20), "bar");
		auto* file = new BMenu("File");
		// Once the bar is attached to the window, the item's 'N' is handled as Command-N by the
		// window.
		file->AddItem(new BMenuItem("New folder", new BMessage('nfld'), 'N'));
		bar->AddItem(file);
		AddChild(bar);
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'nfld') {
			newFolders++;
			return;
		}
		BWindow::MessageReceived(message);
	}
	int newFolders = 0;
};

// Does its own setup instead of using PaneTest, as it needs MenuWindow in place of the plain
// window.
TEST(PaneShortcuts, NewFolderKeepsCommandNAndCommandPStepsBack)
{
	kits_testing::HeadlessApp app(1000, 800);
	if (main_pooler == nullptr)
		main_pooler = new KPooler();
	std::string dir = kits_testing::make_temp_dir("keys");
	write_text(dir + "/a", "x");
	write_text(dir + "/b", "x");
	auto* window = new MenuWindow();
	auto* pane = new TestPane();
	// Leaves room for the menu bar, which ends at 20.
	pane->MoveTo(0, 30);
	window->AddChild(pane);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	entry_ref ref = ref_of(dir.c_str());
	window->Lock();
	pane->SetDirectory(&ref, false);
	window->Unlock();
	for (int i = 0; i < 20000; i++) {
		app.WaitUntilIdle();
		window->Lock();
		bool done = pane->PendingWork() == 0 && pane->Watching();
		window->Unlock();
		if (done)
			break;
		snooze(1000);
	}
	BMessage next(kThumbnailCmdNext);
	// Two steps select the second and last item, so Command-P has somewhere to go back to. A
	// further Next would change nothing there, so it is the newFolders count that shows who got
	// Command-N.
	window->PostMessage(&next, pane);
	window->PostMessage(&next, pane);
	app.WaitUntilIdle();
	app.Key("n", B_COMMAND_KEY);
	app.Key("p", B_COMMAND_KEY);
	window->Lock();
	EXPECT_EQ(window->newFolders, 1);
	// Command-N went to the menu, Command-P to the pane: the first item is selected again.
	EXPECT_EQ(pane->ThumbnailView()->KThumbnail::IndexOf(pane->ThumbnailView()->CurrentSelection(0)), 0);
	window->Quit();
	app.WaitUntilIdle();
}

} // namespace
