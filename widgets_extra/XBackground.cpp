/*
 * Paints a tinted picture of the screen with the program's texts over it, and turns pointer
 * positions into link highlights and window messages. CaptureScreen replaces the snapshot and asks
 * for a redraw; Draw paints it and measures the two link rectangles. MouseMoved and MouseUp test
 * points against those rectangles, so the links respond only after a first Draw. DrawAll is a
 * separate path that paints at once.
 */
#include "widgets_extra/XBackground.h"

#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>

#include <thread>

const char* const kAboutVersion = "Version 1.0";
const char* const kAboutMotto = "Folders and pictures at a glance.";
const char* const kAboutAuthor = "Written by the Corvale developers";
const char* const kAboutMailAddress = "corvale@example.org";
const char* const kAboutWebAddress = "https://corvale.example.org/";
const char* const kAboutCredit = "Built on the Corvale kits.";

namespace {

const char* const kProgramName = "CORVALE";
const rgb_color kTint = {0, 0, 100, 255};
const rgb_color kTitle = {200, 200, 254, 255};
const rgb_color kText = {254, 254, 254, 255};
const rgb_color kLit = {200, 200, 254, 255};

const BPoint kMailPen(70, 118);
const BPoint kWebPen(70, 131);

} // namespace

// Right and bottom of -1 make both link rectangles empty, so no point hits them before Draw has
// measured the texts.
XBackground::XBackground(BRect frame, const char* name) :
    BView(frame, name, B_FOLLOW_ALL, B_WILL_DRAW), fSnapshot(nullptr), fDesktopTint(kTint),
    fMailRect(0, 0, -1, -1), fWebRect(0, 0, -1, -1), fHot(kHotNone)
{
	// The server then erases nothing before Draw, which avoids a flash but obliges Draw to cover
	// the whole bounds itself.
	SetViewColor(B_TRANSPARENT_32_BIT);
}

XBackground::~XBackground()
{
	delete fSnapshot;
}

void
XBackground::AttachedToWindow()
{
}

void
XBackground::MouseDown(BPoint)
{
}

void
XBackground::CaptureScreen(screen_id id)
{
	// Dropping the old picture first means a failed grab leaves null here, and Draw falls back to
	// the desktop's colour.
	delete fSnapshot;
	fSnapshot = nullptr;
	BScreen screen(id);
	BRect frame = ConvertToScreen(Bounds());
	BBitmap* snapshot = nullptr;
	status_t status;
	BLooper* caller = BLooper::LooperForThread(find_thread(nullptr));
	if (caller == nullptr || caller == Window()) {
		status = screen.GetBitmap(&snapshot, false, &frame);
	} else {
		// A window's thread (the one opening the box, before it is shown) would leave its own
		// window out of the picture: the one the box is laid over. A plain thread sees all.
		std::thread grabber([&] { status = screen.GetBitmap(&snapshot, false, &frame); });
		grabber.join();
	}
	if (status == B_OK)
		fSnapshot = snapshot;
	fDesktopTint = tint_color(screen.DesktopColor(), B_DARKEN_2_TINT);
	Invalidate();
}

void
XBackground::WindowActivated(bool active)
{
	if (active)
		CaptureScreen(B_MAIN_SCREEN_ID);
	else if (Window() != nullptr)
		Window()->PostMessage(B_QUIT_REQUESTED);
}

void
XBackground::Draw(BRect)
{
	BRect bounds = Bounds();
	SetDrawingMode(B_OP_COPY);
	if (fSnapshot != nullptr) {
		DrawBitmap(fSnapshot, BPoint(0, 0));
	} else {
		// Nothing captured (no screen to read): the desktop's colour stands in.
		SetHighColor(BScreen().DesktopColor());
		FillRect(bounds);
	}

	// Blending averages with what is already there: (200, 0, 0) under kTint (0, 0, 100) becomes
	// (100, 0, 50).
	SetDrawingMode(B_OP_BLEND);
	SetHighColor(kTint);
	FillRect(bounds);
	FillRect(BRect(bounds.left, bounds.top, bounds.left + 50, bounds.bottom), B_SOLID_LOW);

	BFont font;
	GetFont(&font);
	font.SetSize(50);
	font.SetRotation(90);
	font.SetFlags(0);
	SetFont(&font, B_FONT_SIZE | B_FONT_ROTATION | B_FONT_FLAGS);
	SetHighColor(kTitle);
	SetDrawingMode(B_OP_OVER);
	// Rotated by 90 degrees the text runs upwards, so starting at its width plus 4 makes it end 4
	// pixels below the top.
	DrawString(kProgramName, BPoint(50, StringWidth(kProgramName) + 4));

	font.SetSize(30);
	font.SetRotation(0);
	SetFont(&font, B_FONT_SIZE | B_FONT_ROTATION);
	SetHighColor(kText);
	SetDrawingMode(B_OP_BLEND);
	FillRect(BRect(50, 0, bounds.right, 40));
	SetDrawingMode(B_OP_OVER);
	DrawString(kAboutVersion, BPoint(60, 30));

	SetFontSize(15);
	DrawString(kAboutMotto, BPoint(60, 70));
	DrawString(kAboutAuthor, BPoint(70, 100));

	font.SetSize(10);
	font.SetFlags(B_DISABLE_ANTIALIASING);
	SetFont(&font, B_FONT_SIZE | B_FONT_FLAGS);
	DrawString(kAboutMailAddress, kMailPen);
	// Measured while the 10-point font is set. The two areas do not overlap: y = 118 belongs to
	// the mail link, 119 to the web link.
	fMailRect = BRect(70, 106, 70 + StringWidth(kAboutMailAddress), 118);
	DrawString(kAboutWebAddress, kWebPen);
	fWebRect = BRect(70, 119, 70 + StringWidth(kAboutWebAddress), 131);
	DrawString(kAboutCredit, BPoint(60, bounds.bottom - 5));

	SetDrawingMode(B_OP_BLEND);
	StrokeRect(bounds, B_SOLID_LOW);

	SetDrawingMode(B_OP_COPY);
	Sync();
	// Set last, so the first Draw fills the left strip and border with the view's initial low
	// colour, and later ones blend kTint there a second time: (100, 0, 50) becomes (50, 0, 75).
	SetLowColor(kTint);
}

// Relies on the 10-point font without antialiasing that MouseMoved sets: the same glyph pixels are
// then fully overwritten, with no fringe of the old colour.
void
XBackground::_DrawLink(uint32 which, rgb_color color)
{
	SetDrawingMode(B_OP_OVER);
	SetHighColor(color);
	if (which == kHotMail)
		DrawString(kAboutMailAddress, kMailPen);
	else if (which == kHotWeb)
		DrawString(kAboutWebAddress, kWebPen);
	SetDrawingMode(B_OP_COPY);
}

void
XBackground::MouseMoved(BPoint where, uint32, const BMessage*)
{
	BFont font;
	GetFont(&font);
	font.SetSize(10);
	font.SetRotation(0);
	font.SetFlags(B_DISABLE_ANTIALIASING);
	SetFont(&font, B_FONT_SIZE | B_FONT_ROTATION | B_FONT_FLAGS);
	uint32 under = kHotNone;
	if (fMailRect.Contains(where))
		under = kHotMail;
	else if (fWebRect.Contains(where))
		under = kHotWeb;
	if (under == fHot)
		return;
	if (fHot != kHotNone)
		_DrawLink(fHot, kText);
	if (under != kHotNone)
		_DrawLink(under, kLit);
	fHot = under;
}

void
XBackground::MouseUp(BPoint where)
{
	BWindow* window = Window();
	if (window == nullptr)
		return;
	if (fMailRect.Contains(where))
		window->PostMessage(kMsgMailLink);
	else if (fWebRect.Contains(where))
		window->PostMessage(kMsgWebLink);
	else
		window->PostMessage(B_QUIT_REQUESTED);
}

// The source rectangle is shifted, not the target: with offset (30, 20) snapshot pixel (30, 20)
// lands at the view's (0, 0), which is what the window will cover after that move.
void
XBackground::DrawAll(BPoint offset)
{
	SetDrawingMode(B_OP_COPY);
	if (fSnapshot != nullptr)
		DrawBitmapAsync(fSnapshot, Bounds().OffsetByCopy(offset.x, offset.y), Bounds());
	DrawText();
	Sync();
}

void
XBackground::DrawText()
{
	BRect bounds = Bounds();
	SetFontSize(70);
	SetDrawingMode(B_OP_BLEND);
	SetHighColor(0, 200, 0);
	FillRect(bounds);
	SetDrawingMode(B_OP_OVER);
	SetHighColor(0, 50, 0);
	DrawString(kProgramName, BPoint(20, 70));
	SetHighColor(kText);
	DrawString(kProgramName, BPoint(10, 60));
	SetDrawingMode(B_OP_COPY);
}
