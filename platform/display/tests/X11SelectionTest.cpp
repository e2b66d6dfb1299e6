// The X11 selections shared with another program (xclip): CLIPBOARD both ways, PRIMARY, and
// 1 MB texts, which travel in INCR chunks both ways.
#include <display/x11/X11Display.h>

#include <app/Clipboard.h>
#include <app/Message.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "testing/XvfbServer.h"

using display::X11Display;

namespace {

bool
have_xclip()
{
	// system() returns the shell's status, which is 0 only when the shell finds xclip on the PATH.
	return system("command -v xclip >/dev/null 2>&1") == 0;
}

// Runs a shell command on the test's display and returns its output.
std::string
run(const std::string& display, const std::string& command)
{
	std::string full = "DISPLAY=" + display + " " + command;
	// Only standard output comes through the pipe and the exit status is dropped, so a command
	// that fails shows up in the caller's comparison as missing text.
	FILE* pipe = popen(full.c_str(), "r");
	std::string out;
	if (pipe == nullptr)
		return out;
	char buffer[65536];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		out.append(buffer, n);
	pclose(pipe);
	return out;
}

// xclip -i leaves a process that owns the selection until another program takes it over.
void
give(const std::string& display, const std::string& selection, const std::string& file)
{
	std::string command = "DISPLAY=" + display + " xclip -selection " + selection + " -i " + file;
	// A fatal assertion returns only from this function: the calling test goes on and fails again
	// at its own wait.
	ASSERT_EQ(system(command.c_str()), 0);
}

// What another program offers, once it has taken the selection (it forks first).
std::string
wait_for_text(display::Display* screen, const std::string& unlike)
{
	// Twenty seconds, in microseconds.
	bigtime_t limit = system_time() + 20000000;
	std::string got;
	while (system_time() < limit) {
		// Until xclip takes over, GetClipboard answers from our own offer, so the caller passes
		// that text as unlike to have it passed over.
		if (screen->GetClipboard("text/plain", &got) == B_OK && got != unlike)
			return got;
	}
	return "(timed out)";
}

// The numbered lines make each stretch of the text different, so a lost, repeated or swapped chunk
// shows in a comparison.
std::string
big_text(size_t size)
{
	std::string text;
	text.reserve(size);
	for (size_t i = 0; text.size() < size; i++)
		text += "line " + std::to_string(i) + " caf\xc3\xa9\n";
	// The loop may overshoot by part of a line; the cut gives the exact byte count, even if it
	// splits the two-byte é.
	text.resize(size);
	return text;
}

} // namespace

TEST(X11Selection, ClipboardAndPrimaryWithAnotherProgram)
{
	if (!have_xclip())
		GTEST_SKIP() << "xclip is not installed";
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	std::unique_ptr<display::Display> screen(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(screen, nullptr);

	// Copied here, pasted there.
	ASSERT_EQ(screen->SetClipboard({{"text/plain", "from the kits \xc3\xa9"}}), B_OK);
	// This thread blocks on the pipe meanwhile, so the display's event thread has to answer
	// xclip's request.
	EXPECT_EQ(run(server.Name(), "xclip -selection clipboard -o"), "from the kits \xc3\xa9");
	ASSERT_EQ(screen->SetPrimary("selected words"), B_OK);
	EXPECT_EQ(run(server.Name(), "xclip -selection primary -o"), "selected words");
	std::string got;
	// We still own PRIMARY here, so this reads back the stored offer and converts nothing through
	// the server.
	ASSERT_EQ(screen->GetPrimary(&got), B_OK);
	EXPECT_EQ(got, "selected words");

	// Copied there, pasted here.
	std::string file = std::string(getenv("HOME")) + "/small.txt";
	FILE* out = fopen(file.c_str(), "w");
	ASSERT_NE(out, nullptr);
	fputs("from xclip", out);
	fclose(out);
	give(server.Name(), "clipboard", file);
	EXPECT_EQ(wait_for_text(screen.get(), "from the kits \xc3\xa9"), "from xclip");
	// Taking the selection back ends the xclip process.
	ASSERT_EQ(screen->SetClipboard({{"text/plain", "back"}}), B_OK);
}

TEST(X11Selection, OneMegabyteTravelsInChunksBothWays)
{
	if (!have_xclip())
		GTEST_SKIP() << "xclip is not installed";
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	std::unique_ptr<display::Display> screen(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(screen, nullptr);
	std::string text = big_text(1 << 20);

	// 1 << 20 is 1048576 bytes and a chunk holds at most 256 KiB (262144), so this takes at least
	// four chunks and then the empty one that ends the transfer.
	ASSERT_EQ(screen->SetClipboard({{"text/plain", text}}), B_OK);
	std::string pasted = run(server.Name(), "xclip -selection clipboard -o");
	EXPECT_EQ(pasted.size(), text.size());
	// Compared as a bool, so a failure does not print two texts of a megabyte each.
	EXPECT_TRUE(pasted == text);

	// Differs from text in length (1048593 bytes) and in its first byte, so our own earlier offer
	// cannot pass for xclip's.
	std::string other = big_text((1 << 20) + 17);
	other[0] = 'L';
	std::string file = std::string(getenv("HOME")) + "/big.txt";
	FILE* out = fopen(file.c_str(), "w");
	ASSERT_NE(out, nullptr);
	fwrite(other.data(), 1, other.size(), out);
	fclose(out);
	give(server.Name(), "clipboard", file);
	std::string got = wait_for_text(screen.get(), text);
	EXPECT_EQ(got.size(), other.size());
	EXPECT_TRUE(got == other);
	ASSERT_EQ(screen->SetClipboard({{"text/plain", "back"}}), B_OK);
}

TEST(X11Selection, TheApplicationClipboardIsTheDesktops)
{
	if (!have_xclip())
		GTEST_SKIP() << "xclip is not installed";
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	display::Display* screen = X11Display::Open(server.Name().c_str());
	ASSERT_NE(screen, nullptr);
	display::Display::SetDefault(screen);
	ASSERT_TRUE(be_clipboard->Lock());
	be_clipboard->Clear();
	// 9 is the length of "kits text" without its terminating zero, which must not reach the other
	// program.
	be_clipboard->Data()->AddData("text/plain", B_MIME_TYPE, "kits text", 9);
	EXPECT_EQ(be_clipboard->Commit(), B_OK);
	be_clipboard->Unlock();
	EXPECT_EQ(run(server.Name(), "xclip -selection clipboard -o"), "kits text");

	std::string file = std::string(getenv("HOME")) + "/other.txt";
	FILE* out = fopen(file.c_str(), "w");
	ASSERT_NE(out, nullptr);
	fputs("other program", out);
	fclose(out);
	// Read after our own Commit and before xclip takes over, so that the difference below counts
	// only xclip's change.
	uint32 count = be_clipboard->SystemCount();
	give(server.Name(), "clipboard", file);
	// Taken up at the next lock once xclip owns the selection (it forks first).
	bigtime_t limit = system_time() + 20000000;
	std::string got;
	while (got != "other program" && system_time() < limit) {
		ASSERT_TRUE(be_clipboard->Lock());
		const void* data;
		ssize_t size;
		// The data pointer belongs to the clipboard's message, so the bytes are copied while the
		// lock is held.
		if (be_clipboard->Data()->FindData("text/plain", B_MIME_TYPE, &data, &size) == B_OK)
			got.assign(static_cast<const char*>(data), size_t(size));
		be_clipboard->Unlock();
	}
	EXPECT_EQ(got, "other program");
	// The loop may have locked many times, but one change of owner must count once.
	EXPECT_EQ(be_clipboard->SystemCount(), count + 1);
	ASSERT_EQ(screen->SetClipboard({{"text/plain", "back"}}), B_OK);
	display::Display::SetDefault(nullptr);
}
