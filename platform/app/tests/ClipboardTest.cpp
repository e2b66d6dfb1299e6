// Clipboards: shared data by name, commit and revert, counts, watchers, the desktop's clipboard
// through the display (headless here; under X11 in interface's x11 tests), repaired UTF-8.
#include "LooperTestSupport.h"

#include <app/Clipboard.h>
#include <app/Message.h>
#include <display/headless/HeadlessDisplay.h>

#include <string>

using namespace looper_testing;

namespace {

std::string
text_of(BClipboard& clipboard)
{
	const void* data;
	ssize_t size;
	if (clipboard.Data()->FindData("text/plain", B_MIME_TYPE, &data, &size) != B_OK)
		return "(none)";
	return std::string(static_cast<const char*>(data), size_t(size));
}

void
put_text(BClipboard& clipboard, const std::string& text)
{
	ASSERT_TRUE(clipboard.Lock());
	clipboard.Clear();
	clipboard.Data()->AddData("text/plain", B_MIME_TYPE, text.data(), ssize_t(text.size()));
	EXPECT_EQ(clipboard.Commit(), B_OK);
	clipboard.Unlock();
}

} // namespace

TEST(Clipboard, NamedClipboardsShareCommittedData)
{
	BClipboard one("test-share"), two("test-share"), other("test-other");
	EXPECT_STREQ(one.Name(), "test-share");
	EXPECT_EQ(one.Data(), nullptr); // only while locked
	put_text(one, "first");
	EXPECT_EQ(two.SystemCount(), 1u);
	ASSERT_TRUE(two.Lock());
	EXPECT_EQ(text_of(two), "first");
	// Changes are seen by others only once committed; Revert drops them.
	two.Clear();
	two.Data()->AddData("text/plain", B_MIME_TYPE, "draft", 5);
	EXPECT_EQ(two.Revert(), B_OK);
	EXPECT_EQ(text_of(two), "first");
	two.Unlock();
	ASSERT_TRUE(other.Lock());
	EXPECT_EQ(text_of(other), "(none)");
	other.Unlock();

	// Commit(true) refuses when someone committed since Lock().
	ASSERT_TRUE(two.Lock());
	put_text(one, "second");
	EXPECT_EQ(two.Commit(true), B_ERROR);
	EXPECT_EQ(two.Commit(false), B_OK);
	two.Unlock();
	EXPECT_EQ(one.SystemCount(), 3u);
	EXPECT_EQ(one.Clear(), B_NOT_ALLOWED);
}

TEST(Clipboard, TheSystemClipboardIsTheDisplaysAndTellsWatchers)
{
	auto* screen = new display::HeadlessDisplay(200, 100);
	display::Display::SetDefault(screen);
	Log log;
	auto* watcher = new RecordingLooper(&log, "watcher");
	watcher->Run();
	ASSERT_EQ(be_clipboard->StartWatching(BMessenger(watcher)), B_OK);
	EXPECT_STREQ(be_clipboard->Name(), "system");

	uint32 count = be_clipboard->SystemCount();
	put_text(*be_clipboard, "copied here");
	std::string offered;
	ASSERT_EQ(screen->GetClipboard("text/plain", &offered), B_OK);
	EXPECT_EQ(offered, "copied here");
	ASSERT_TRUE(log.WaitFor(1));
	// Reading back our own data is no change.
	ASSERT_TRUE(be_clipboard->Lock());
	EXPECT_EQ(text_of(*be_clipboard), "copied here");
	be_clipboard->Unlock();
	EXPECT_EQ(be_clipboard->SystemCount(), count + 1);

	// Another program copies broken UTF-8: it is taken up, repaired, and counted.
	ASSERT_EQ(screen->SetClipboard({{"text/plain", "caf\xc3 ok\xff"}}), B_OK);
	ASSERT_TRUE(be_clipboard->Lock());
	EXPECT_EQ(text_of(*be_clipboard), "caf\xef\xbf\xbd ok\xef\xbf\xbd");
	be_clipboard->Unlock();
	EXPECT_EQ(be_clipboard->SystemCount(), count + 2);
	ASSERT_TRUE(log.WaitFor(1));
	EXPECT_EQ(log.Joined(), "watcher:CLCH watcher:CLCH");

	EXPECT_EQ(be_clipboard->StopWatching(BMessenger(watcher)), B_OK);
	EXPECT_EQ(be_clipboard->StopWatching(BMessenger(watcher)), B_BAD_VALUE);
	quit_looper(watcher);
	display::Display::SetDefault(nullptr);
}

TEST(Clipboard, RepairsInvalidUtf8WithoutSplittingCharacters)
{
	struct
	{
		const char* in;
		const char* out;
	} cases[] = {
	    {"plain", "plain"},
	    {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
	    {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},       // outside the BMP
	    {"a\xe2\x82", "a\xef\xbf\xbd"},                  // cut short at the end
	    {"\xe2\x82z", "\xef\xbf\xbdz"},                  // cut short before a letter
	    {"\xc0\xaf", "\xef\xbf\xbd"},                    // overlong
	    {"\xed\xa0\x80", "\xef\xbf\xbd"},                // a surrogate
	    {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd"},        // stray continuation bytes
	    {"\xf8\x88\x80\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
	};
	for (const auto& c : cases) {
		std::string out;
		BPrivate::repair_utf8(c.in, strlen(c.in), &out);
		EXPECT_EQ(out, c.out) << c.in;
	}
}
