/*
 * Keeps a running value, its maximum and four strings, and paints them as a partly filled bar with
 * text. Status messages are unpacked into Update() or Reset(), and Update() passes on to SetTo(),
 * which stores the value. The value is stored unclamped and limited to the bar when drawn. Whether
 * the text goes above the bar or over it is decided anew from the current bounds each time, so a
 * resize needs just a redraw.
 */
#include <interface/StatusBar.h>

#include <app/Message.h>

#include "interface/ControlLook.h"

#include <algorithm>
#include <cmath>

BStatusBar::BStatusBar(
    BRect frame, const char* name, const char* label, const char* trailingLabel) :
    BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS),
    fLabel(label != nullptr ? label : ""), fTrailingLabel(trailingLabel != nullptr ? trailingLabel : ""),
    fMax(100), fCurrent(0), fBarHeight(12),
    fBarColor(tint_color(BPrivate::look_focus(), B_LIGHTEN_1_TINT)), fViewColorSet(false)
{
}

BStatusBar::~BStatusBar() = default;

// The flag stops AttachedToWindow() from replacing a colour the caller chose. That method calls
// BView::SetViewColor() directly so the flag stays clear and a later attachment can adopt the new
// parent's colour.
void
BStatusBar::SetViewColor(rgb_color color)
{
	fViewColorSet = true;
	BView::SetViewColor(color);
}

void
BStatusBar::AttachedToWindow()
{
	if (!fViewColorSet && Parent() != nullptr && Parent()->ViewColor() != B_TRANSPARENT_COLOR) {
		BView::SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
}

// With a line height of 16 and a bar of 12, 29 pixels are needed: a bounds height of 28 is enough,
// 27 is compact. GetPreferredSize() returns exactly that 28.
bool
BStatusBar::_Compact() const
{
	return Bounds().Height() + 1 < BPrivate::line_height(this) + fBarHeight + 1;
}

// In compact form the bar takes the full height and starts 4 past the label, or at the right edge
// if the label is too wide. Otherwise it sits at the bottom.
BRect
BStatusBar::BarFrame() const
{
	BRect b = Bounds();
	if (_Compact()) {
		float left = b.left;
		if (!fLabel.empty())
			left += BPrivate::label_width(this, fLabel.c_str()) + 4;
		left = std::min(left, b.right);
		return BRect(left, b.top, b.right, b.bottom);
	}
	float height = std::min(fBarHeight, b.Height() + 1);
	return BRect(b.left, b.bottom - height + 1, b.right, b.bottom);
}

void
BStatusBar::Draw(BRect)
{
	BRect b = Bounds();
	rgb_color base = ViewColor().alpha != 0 ? ViewColor() : BPrivate::look_panel();
	rgb_color high = HighColor();
	BRect bar = BarFrame();
	bool compact = _Compact();
	// The parts are joined without a separator, so any space between them must be in the strings.
	std::string left = fLabel + fText;
	std::string right = fTrailingText + fTrailingLabel;
	if (compact) {
		if (!fLabel.empty())
			BPrivate::draw_label(this, fLabel.c_str(), BRect(b.left, b.top, bar.left - 1, b.bottom),
			    B_ALIGN_LEFT, true, base);
		left = fText;
	} else {
		BRect line(b.left, b.top, b.right, bar.top - 1);
		float rightWidth = BPrivate::label_width(this, right.c_str());
		BRect leftArea = line;
		// The right text keeps its width and the left one gives way, 6 pixels apart: with the line
		// ending at 200 and a right text 50 wide, the left area ends at 144.
		leftArea.right = std::max(line.left, line.right - rightWidth - 6);
		BPrivate::draw_label(this, left.c_str(), leftArea, B_ALIGN_LEFT, true, base);
		BPrivate::draw_label(this, right.c_str(), line, B_ALIGN_RIGHT, true, base);
	}
	if (!bar.IsValid() || bar.Width() < 2 || bar.Height() < 2) {
		SetHighColor(high);
		return;
	}
	rgb_color trough = ui_color(B_DOCUMENT_BACKGROUND_COLOR);
	BRect inner = BPrivate::draw_sunken_frame(this, bar, base, trough, 0);
	// A maximum of 0 or less shows an empty bar and is never divided by.
	float fraction = fMax > 0 ? std::clamp(fCurrent / fMax, 0.0f, 1.0f) : 0;
	if (fraction > 0 && inner.IsValid()) {
		BRect filled = inner;
		// Counts in whole pixels: 100 pixels starting at 10 and a fraction of 0.25 fill 10 to 34.
		// A fraction that rounds to no pixels makes the rectangle invalid, and nothing is filled.
		filled.right = inner.left + roundf((inner.Width() + 1) * fraction) - 1;
		if (filled.IsValid()) {
			SetHighColor(fBarColor);
			FillRect(filled);
			SetHighColor(tint_color(fBarColor, B_LIGHTEN_1_TINT));
			StrokeLine(filled.LeftTop(), filled.RightTop());
		}
	}
	// Has to come after the fill, which would otherwise paint over the texts.
	if (compact && inner.IsValid()) {
		// The texts over the bar.
		BRect text = inner.InsetByCopy(3, 0);
		float rightWidth = BPrivate::label_width(this, right.c_str());
		BRect leftArea = text;
		leftArea.right = std::max(text.left, text.right - rightWidth - 6);
		BPrivate::draw_label(this, left.c_str(), leftArea, B_ALIGN_LEFT, true, B_TRANSPARENT_COLOR);
		BPrivate::draw_label(this, right.c_str(), text, B_ALIGN_RIGHT, true, B_TRANSPARENT_COLOR);
	}
	SetHighColor(high);
}

void
BStatusBar::FrameResized(float, float)
{
	Invalidate();
}

// The width never comes out below the current one, so sizing to it does not shrink the bar.
void
BStatusBar::GetPreferredSize(float* width, float* height)
{
	float w = BPrivate::label_width(this, (fLabel + fText).c_str()) +
	          BPrivate::label_width(this, (fTrailingText + fTrailingLabel).c_str()) + 12;
	if (width != nullptr)
		*width = std::max(w, Bounds().Width());
	if (height != nullptr)
		*height = BPrivate::line_height(this) + fBarHeight;
}

// Strings missing from the message stay null. Update() then keeps the old texts, while Reset()
// clears the labels.
void
BStatusBar::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case B_UPDATE_STATUS_BAR: {
		float delta = 0;
		message->FindFloat("delta", &delta);
		const char* text = nullptr;
		const char* trailing = nullptr;
		message->FindString("text", &text);
		message->FindString("trailing_text", &trailing);
		Update(delta, text, trailing);
		break;
	}
	case B_RESET_STATUS_BAR: {
		const char* label = nullptr;
		const char* trailing = nullptr;
		message->FindString("label", &label);
		message->FindString("trailing_label", &trailing);
		Reset(label, trailing);
		break;
	}
	default:
		BView::MessageReceived(message);
	}
}

void
BStatusBar::SetBarColor(rgb_color color)
{
	fBarColor = color;
	Invalidate();
}

void
BStatusBar::SetBarHeight(float height)
{
	fBarHeight = std::max(4.0f, roundf(height));
	Invalidate();
}

// Null clears the text here, whereas in SetTo() it keeps the old one.
void
BStatusBar::SetText(const char* text)
{
	fText = text != nullptr ? text : "";
	Invalidate();
}

void
BStatusBar::SetTrailingText(const char* text)
{
	fTrailingText = text != nullptr ? text : "";
	Invalidate();
}

// An infinite or NaN maximum is stored as 0, which draws an empty bar.
void
BStatusBar::SetMaxValue(float max)
{
	fMax = std::isfinite(max) ? max : 0;
	Invalidate();
}

void
BStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	SetTo(fCurrent + delta, text, trailingText);
}

// A value that is not finite is ignored, but the texts still apply. The value may pass the
// maximum: at 120 of 100 the bar is full, and an Update() of -30 brings it to 90.
void
BStatusBar::SetTo(float value, const char* text, const char* trailingText)
{
	if (std::isfinite(value))
		fCurrent = value;
	if (text != nullptr)
		fText = text;
	if (trailingText != nullptr)
		fTrailingText = trailingText;
	Invalidate();
}

// The maximum also returns to 100, so a caller with another one must set it again. Colour and bar
// height are kept.
void
BStatusBar::Reset(const char* label, const char* trailingLabel)
{
	fLabel = label != nullptr ? label : "";
	fTrailingLabel = trailingLabel != nullptr ? trailingLabel : "";
	fText.clear();
	fTrailingText.clear();
	fCurrent = 0;
	fMax = 100;
	Invalidate();
}
