// Text views and text controls driven like a user on the headless display: typing, the caret and
// selection by keys and mouse, undo, the clipboard, limits, resizing, the control's messages.
#include <interface/TextControl.h>
#include <interface/TextView.h>

#include <app/Application.h>
#include <app/Clipboard.h>
#include <app/Message.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// Codes the control test hands to its control; RecordingWindow picks them out by these values, and
// they must differ for the order of the two kinds to be checked.
const uint32 kModified = 'tmod';
const uint32 kInvoked = 'tinv';

// Collects the control's messages in arrival order. MessageReceived() runs on the window's thread
// and Take() on the test's, so both go through the mutex.
class RecordingWindow : public BWindow
{
public:
	RecordingWindow() : BWindow(BRect(0, 0, 399, 249), "text", B_TITLED_WINDOW, 0) {}
	void MessageReceived(BMessage* message) override
	{
		// The two recorded codes stop here; everything else must still reach BWindow, which
		// handles the window's own messages.
		if (message->what == kModified || message->what == kInvoked) {
			std::lock_guard<std::mutex> lock(mutex);
			seen.push_back(message->what);
			return;
		}
		BWindow::MessageReceived(message);
	}
	// Swapping hands over the messages and leaves the list empty, so each check sees just what
	// arrived since the previous Take().
	std::vector<uint32> Take()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<uint32> taken;
		taken.swap(seen);
		return taken;
	}
	// Separate from the window's lock, so Take() can be called without locking the window.
	std::mutex mutex;
	std::vector<uint32> seen;
};

// A shown window with one focused text view. The helpers lock the window around each access,
// because the window's thread edits the same view while handling input.
struct Fixture
{
	// Declared first so that it exists before the window is made and outlives it: the destructor
	// body quits the window before members are destroyed.
	kits_testing::HeadlessApp app{500, 300};
	RecordingWindow* window;
	BTextView* text;

	Fixture()
	{
		window = new RecordingWindow;
		// The frame is in the window's coordinates, the second rectangle in the view's own: text
		// is laid out 4 pixels in from the left and top edges.
		text = new BTextView(BRect(10, 10, 309, 109), "text", BRect(4, 4, 295, 95), B_FOLLOW_ALL);
		window->AddChild(text);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
		Focus();
	}
	~Fixture()
	{
		// Quit() wants the window locked. It also disposes of the attached text view, so nothing
		// is deleted here.
		window->Lock();
		window->Quit();
	}
	void Focus()
	{
		window->Lock();
		text->MakeFocus(true);
		window->Unlock();
	}
	std::string Text()
	{
		window->Lock();
		// Copied while still locked: the pointer is into the view's own storage, which a later
		// edit may change.
		std::string t = text->Text();
		window->Unlock();
		return t;
	}
	// Byte offsets, start then end; the two are equal when there is just a caret.
	std::pair<int32, int32> Selection()
	{
		window->Lock();
		int32 s, e;
		text->GetSelection(&s, &e);
		window->Unlock();
		return {s, e};
	}
	// Gives a screen point to click for a byte offset. PointAt() yields the top left of the
	// character there; one pixel right and half the line's height down keeps the click off the
	// line's edges.
	BPoint ScreenAt(int32 offset)
	{
		window->Lock();
		float height;
		BPoint p = text->PointAt(offset, &height);
		p = text->ConvertToScreen(p + BPoint(1, height / 2));
		window->Unlock();
		return p;
	}
	// Takes a plain function pointer, so the lambdas passed in must capture nothing. The whole
	// call runs under one lock, so the window thread can't act between its steps.
	void Run(void (*f)(BTextView*))
	{
		window->Lock();
		f(text);
		window->Unlock();
	}
};

} // namespace

TEST(TextView, TypingAndKeysEditAndSelect)
{
	Fixture f;
	f.app.Type("h\xc3\xa9llo world");
	EXPECT_EQ(f.Text(), "h\xc3\xa9llo world");
	// Each row starts from the state the row before it left, so rows can't be reordered. Offsets
	// count bytes: the typed text is 12 bytes long because é takes two, hence the first step left
	// ends at 11.
	struct Step
	{
		const char* key;
		uint32 modifiers;
		const char* text;
		std::pair<int32, int32> selection;
	} steps[] = {
	    {"\x1c", 0, "h\xc3\xa9llo world", {11, 11}},                 // left
	    {"\x1c", B_COMMAND_KEY, "h\xc3\xa9llo world", {7, 7}},       // a word left
	    {"\x1c", B_SHIFT_KEY, "h\xc3\xa9llo world", {6, 7}},         // extend by a character
	    {"\x08", 0, "h\xc3\xa9lloworld", {6, 6}},                    // Backspace removes it
	    {"\x01", 0, "h\xc3\xa9lloworld", {0, 0}},                    // Home
	    {"\x1d", 0, "h\xc3\xa9lloworld", {1, 1}},
	    {"\x1d", 0, "h\xc3\xa9lloworld", {3, 3}},                    // over the two bytes of é
	    {"\x08", 0, "hlloworld", {1, 1}},                            // é goes whole
	    {"\x7f", 0, "hloworld", {1, 1}},                             // Delete
	    {"\x04", B_SHIFT_KEY, "hloworld", {1, 8}},                   // Shift+End
	    {"a", B_COMMAND_KEY, "hloworld", {0, 8}},                    // select all
	    {"X", 0, "X", {1, 1}},                                       // typing replaces
	};
	for (const Step& step : steps) {
		f.app.Key(step.key, step.modifiers);
		// The key's code is printed so that a failure tells which row it came from.
		EXPECT_EQ(f.Text(), step.text) << int(step.key[0]);
		EXPECT_EQ(f.Selection(), step.selection) << int(step.key[0]);
	}
	// Up and down keep the column.
	f.Run([](BTextView* t) { t->SetText("abcdef\nab\nabcdef"); t->Select(5, 5); });
	// The lines start at 0, 7 and 10. From column 5 the caret can go no further than 9 on the
	// two-letter line.
	f.app.Key("\x1f");
	EXPECT_EQ(f.Selection(), std::make_pair(9, 9)); // the end of the short line
	// Down again gives 10 + 5 = 15, not 12: the column aimed for is still 5, though the short line
	// held the caret at column 2.
	f.app.Key("\x1f");
	EXPECT_EQ(f.Selection(), std::make_pair(15, 15));
	// The anchor stays at 15 while the moving end goes up to 9, so the range reads (9, 15).
	f.app.Key("\x1e", B_SHIFT_KEY);
	EXPECT_EQ(f.Selection(), std::make_pair(9, 15));
}

TEST(TextView, MouseClicksPlaceDoubleSelectsAWordTripleALine)
{
	Fixture f;
	f.Run([](BTextView* t) { t->SetText("one two three\nsecond line"); });
	f.app.Click(f.ScreenAt(5));
	EXPECT_EQ(f.Selection(), std::make_pair(5, 5));
	// Offset 9 is inside "three", which covers bytes 8 to 12; the end of the selection is one past
	// the last byte.
	f.app.DoubleClick(f.ScreenAt(9));
	EXPECT_EQ(f.Selection(), std::make_pair(8, 13));
	f.app.Click(f.ScreenAt(9)); // the third click in a row
	// The line's newline at 13 is part of the selection, so it ends at 14, where the second line
	// starts.
	EXPECT_EQ(f.Selection(), std::make_pair(0, 14));
	// A drag selects; Shift+click extends.
	BPoint from = f.ScreenAt(15), to = f.ScreenAt(18);
	f.app.Drag(from + BPoint(0, 0), to);
	EXPECT_EQ(f.Selection(), std::make_pair(15, 18));
	// Modifiers stay set on the display until changed, so they are put back to 0 right after the
	// click.
	f.app.Screen()->SetModifiers(B_SHIFT_KEY);
	f.app.Click(f.ScreenAt(22));
	f.app.Screen()->SetModifiers(0);
	EXPECT_EQ(f.Selection(), std::make_pair(15, 22));
	// The selection is the primary selection.
	std::string primary;
	ASSERT_EQ(f.app.Screen()->GetPrimary(&primary), B_OK);
	EXPECT_EQ(primary, "econd l");
}

TEST(TextView, UndoAndRedoTheLastEdit)
{
	Fixture f;
	f.app.Type("abc");
	f.app.Type("def");
	f.app.Key("z", B_COMMAND_KEY);
	EXPECT_EQ(f.Text(), ""); // the typing was one edit
	// The same key undoes and then redoes: one edit is remembered, and a second press puts it
	// back.
	f.app.Key("z", B_COMMAND_KEY);
	EXPECT_EQ(f.Text(), "abcdef");
	EXPECT_EQ(f.Selection(), std::make_pair(0, 6)); // the text put back is selected
	// End drops the selection the redo left; otherwise the first Backspace would delete all six
	// letters.
	f.app.Key("\x04");
	f.app.Key("\x08");
	f.app.Key("\x08");
	EXPECT_EQ(f.Text(), "abcd");
	// Unlike a run of typing, each Backspace is an edit of its own, so just the "e" comes back.
	f.app.Key("z", B_COMMAND_KEY);
	EXPECT_EQ(f.Text(), "abcde");
	bool redo;
	f.window->Lock();
	// The state names the kind of edit remembered, here a deletion; the flag says it is now undone
	// and can be redone.
	EXPECT_EQ(f.text->UndoState(&redo), B_UNDO_CLEAR);
	EXPECT_TRUE(redo);
	f.window->Unlock();
}

TEST(TextView, CutCopyPasteThroughTheClipboard)
{
	Fixture f;
	f.app.Type("copy me");
	f.app.Key("a", B_COMMAND_KEY);
	f.app.Key("c", B_COMMAND_KEY);
	std::string offered;
	ASSERT_EQ(f.app.Screen()->GetClipboard("text/plain", &offered), B_OK);
	EXPECT_EQ(offered, "copy me");
	// Drops the selection so that the paste appends instead of replacing what was copied.
	f.app.Key("\x04");
	f.app.Key("v", B_COMMAND_KEY);
	EXPECT_EQ(f.Text(), "copy mecopy me");
	// Cuts "copy " with its space and leaves the caret at 0, where the next paste goes in.
	f.Run([](BTextView* t) { t->Select(0, 5); });
	f.app.Key("x", B_COMMAND_KEY);
	EXPECT_EQ(f.Text(), "mecopy me");
	// Another program's text, broken UTF-8 included, is pasted repaired.
	ASSERT_EQ(f.app.Screen()->SetClipboard({{"text/plain", "\xe2\x82!"}}), B_OK);
	// The two bytes begin a three-byte character that never ends; together they become one
	// replacement character, and the "!" after them survives.
	f.app.Key("v", B_COMMAND_KEY);
	EXPECT_EQ(f.Text(), "\xef\xbf\xbd!mecopy me");
	// A few megabytes in one paste.
	std::string big(4 << 20, 'x');
	// Each line is 80 letters and a newline, 81 bytes. The 4194304 bytes hold 51781 such lines and
	// a last one of 43 letters, 51782 in all.
	for (size_t i = 80; i < big.size(); i += 81)
		big[i] = '\n';
	ASSERT_EQ(f.app.Screen()->SetClipboard({{"text/plain", big}}), B_OK);
	// With wrapping off, the line count depends on the newlines alone and can be computed.
	f.Run([](BTextView* t) { t->SetWordWrap(false); });
	f.app.Key("a", B_COMMAND_KEY);
	f.app.Key("v", B_COMMAND_KEY);
	EXPECT_EQ(f.Text().size(), big.size());
	f.window->Lock();
	EXPECT_EQ(f.text->CountLines(), int32(big.size() / 81 + 1));
	// Wrapped, each line of 80 takes several.
	f.text->SetWordWrap(true);
	EXPECT_GT(f.text->CountLines(), int32(big.size() / 81 + 1));
	f.window->Unlock();
}

TEST(TextView, LimitsFiltersAndReadOnlyText)
{
	Fixture f;
	f.Run([](BTextView* t) {
		t->DisallowChar('\n');
		t->SetMaxBytes(5);
	});
	// The newline is refused, two é make 4 bytes, and a third would need 6 of the 5 allowed, so it
	// is dropped whole.
	f.app.Type("\xc3\xa9\n\xc3\xa9\xc3\xa9");
	// Enter inserts nothing; the limit never splits a character.
	EXPECT_EQ(f.Text(), "\xc3\xa9\xc3\xa9");
	f.Run([](BTextView* t) {
		t->SetMaxBytes(100);
		t->Insert("a\xffz");
	});
	// The literal is split because "a" is a hex digit and would be read as part of the escape
	// before it.
	EXPECT_EQ(f.Text(), "\xc3\xa9\xc3\xa9" "a\xef\xbf\xbdz");
	// Read-only text is still selectable and copyable.
	f.Run([](BTextView* t) {
		// Being read-only stops the user's keys but not the program: the SetText() after it still
		// takes effect.
		t->MakeEditable(false);
		t->SetText("/boot/home");
	});
	f.app.Type("zz");
	f.app.Key("\x08");
	EXPECT_EQ(f.Text(), "/boot/home");
	// The slashes bound the word, so offset 2 selects bytes 1 to 4.
	f.app.DoubleClick(f.ScreenAt(2));
	f.app.Key("c", B_COMMAND_KEY);
	std::string offered;
	ASSERT_EQ(f.app.Screen()->GetClipboard("text/plain", &offered), B_OK);
	EXPECT_EQ(offered, "boot");
}

TEST(TextView, WrapsWordsAndResizesWithItsContainer)
{
	Fixture f;
	f.window->Lock();
	BTextView* t = f.text;
	t->SetTextRect(BRect(4, 4, 80, 95));
	t->SetText("alpha beta gamma delta epsilon");
	// More than one line is needed, or the loop below would check nothing.
	EXPECT_GT(t->CountLines(), 1);
	int32 wrapped = t->CountLines();
	(void)wrapped;
	// Lines break after spaces, never inside a word that fits.
	for (int32 i = 1; i < t->CountLines(); i++)
		EXPECT_EQ(t->Text()[t->OffsetAt(i) - 1], ' ');
	// Edits lay out again only what they touch: the lines come out as a fresh layout's.
	t->SetText("first paragraph here\nalpha beta gamma delta epsilon\nzeta eta theta\n\nlast");
	// Each edit replaces start to end with the insert, and works on the text the earlier ones
	// left. Equal offsets delete nothing; the range 50 to 200 runs past the text's end.
	struct
	{
		int32 start, end;
		const char* insert;
	} edits[] = {
	    {27, 27, "inserted words that wrap "}, {6, 16, ""}, {0, 0, "\n\n"},
	    {30, 45, "x\ny"}, {50, 200, ""}, {3, 3, "a\tb"},
	};
	for (const auto& edit : edits) {
		t->Delete(edit.start, edit.end);
		t->Insert(edit.start, edit.insert, int32(strlen(edit.insert)));
		// Same frame and text rectangle, but laid out from nothing: the reference for the view
		// that was edited step by step.
		BTextView fresh(t->Frame(), "fresh", t->TextRect(), 0);
		fresh.SetText(t->Text());
		// Stops here on a mismatch, since the loop below uses one count to index both views.
		ASSERT_EQ(t->CountLines(), fresh.CountLines()) << t->Text();
		for (int32 i = 0; i < t->CountLines(); i++)
			EXPECT_EQ(t->OffsetAt(i), fresh.OffsetAt(i)) << i << " in " << t->Text();
	}
	t->SetWordWrap(false);
	// The edits leave four newlines, two of them from the "\n\n" put at the front, so there are
	// five lines without wrapping.
	EXPECT_EQ(t->CountLines(), 5);

	BView* box = new BView(BRect(10, 150, 109, 179), "box", B_FOLLOW_NONE, 0);
	BTextView* edit = new BTextView(BRect(2, 2, 41, 21), "_edit_", BRect(2, 2, 37, 19),
	    B_FOLLOW_NONE);
	box->AddChild(edit);
	f.window->AddChild(box);
	// Ties the box's width to the text view's, so a change of text resizes both.
	edit->MakeResizable(true, box);
	float boxWidth = box->Bounds().Width();
	float width = edit->Bounds().Width();
	edit->SetText("a much longer name than before");
	float grown = edit->Bounds().Width() - width;
	EXPECT_GT(grown, 50);
	// The box must grow by the same amount as the view, even though it had spare room at the
	// right.
	EXPECT_EQ(box->Bounds().Width() - boxWidth, grown);
	f.window->Unlock();
}

namespace {

// Drags a message from a patch of its own when pressed.
class Source : public BView
{
public:
	explicit Source(BRect frame) : BView(frame, "source", B_FOLLOW_NONE, B_WILL_DRAW) {}
	void MouseDown(BPoint) override
	{
		// A copy is dragged, so the message set by the test stays as it was.
		BMessage drag(message);
		DragMessage(&drag, Bounds());
	}
	BMessage message;
};

// Counts dropped B_SIMPLE_DATA messages and passes everything else to BTextControl, so a drop of
// text takes the normal path.
class Control : public BTextControl
{
public:
	Control(BRect frame) : BTextControl(frame, "path", "Path:", "start", new BMessage(kInvoked)) {}
	void MessageReceived(BMessage* message) override
	{
		if (message->WasDropped() && message->what == B_SIMPLE_DATA) {
			drops++;
			return;
		}
		BTextControl::MessageReceived(message);
	}
	int32 drops = 0;
};

} // namespace

TEST(TextControl, SendsModificationsInvokesOnEnterAndFocusLossAndTakesDrops)
{
	kits_testing::HeadlessApp app{500, 300};
	RecordingWindow* window = new RecordingWindow;
	Control* control = new Control(BRect(10, 10, 309, 35));
	control->SetModificationMessage(new BMessage(kModified));
	// Has no invocation message; it is there to take the focus away from the first control.
	BTextControl* other = new BTextControl(BRect(10, 50, 309, 75), "other", nullptr, "", nullptr);
	Source* source = new Source(BRect(10, 100, 49, 139));
	window->AddChild(control);
	window->AddChild(other);
	window->AddChild(source);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	EXPECT_STREQ(control->TextView()->Text(), "start");
	EXPECT_EQ(control->TextView()->Parent(), control);
	// Screen positions are worked out under the lock, so the clicks and drags below can run
	// without it.
	BRect field = control->TextView()->ConvertToScreen(control->TextView()->Bounds());
	BRect otherField = other->TextView()->ConvertToScreen(other->TextView()->Bounds());
	BPoint sourcePoint = source->ConvertToScreen(BPoint(20, 20));
	window->Unlock();
	BPoint inField(field.left + 30, (field.top + field.bottom) / 2);

	app.Click(inField);
	// End puts the caret after "start" wherever in the field the click landed.
	app.Key("\x04");
	app.Type("ed");
	EXPECT_STREQ(control->Text(), "started");
	// One modification message for each character typed.
	EXPECT_EQ(window->Take(), (std::vector<uint32>{kModified, kModified}));
	app.Key("\n");
	EXPECT_EQ(window->Take(), std::vector<uint32>{kInvoked});
	EXPECT_STREQ(control->Text(), "started"); // Enter inserts nothing
	// Focus lost without a change: nothing; after a change: invoked.
	app.Click(BPoint(otherField.left + 5, otherField.top + 5));
	// Enter has already reported "started", so leaving the field has nothing new to send.
	EXPECT_TRUE(window->Take().empty());
	app.Click(inField);
	app.Type("!");
	app.Click(BPoint(otherField.left + 5, otherField.top + 5));
	EXPECT_EQ(window->Take(), (std::vector<uint32>{kModified, kInvoked}));

	// A drop of entries on the field reaches the control; a drop of text is typed in.
	source->message = BMessage(B_SIMPLE_DATA);
	source->message.AddString("refs", "not really a ref");
	app.Drag(sourcePoint, inField);
	EXPECT_EQ(control->drops, 1);
	source->message = BMessage(B_MIME_DATA);
	source->message.AddData("text/plain", B_MIME_TYPE, "/x", 2);
	app.Drag(sourcePoint, inField);
	// Still 1: the text went into the field and did not reach the drop counter.
	EXPECT_EQ(control->drops, 1);
	// Searched for anywhere, since where it lands depends on the drop point.
	EXPECT_NE(std::string(control->Text()).find("/x"), std::string::npos);
	window->Lock();
	window->Quit();
}
