/*
 * Draws a single string, shortened on a copy when it is too wide, so that Text() and the preferred
 * size keep to the full string. A view colour set by the caller is remembered and wins over the
 * parent's at attachment.
 */
#include <interface/StringView.h>

#include "interface/ControlLook.h"

#include <cmath>

BStringView::BStringView(
    BRect frame, const char* name, const char* text, uint32 resizingMode, uint32 flags) :
    BView(frame, name, resizingMode, flags | B_WILL_DRAW), fText(text != nullptr ? text : ""),
    fAlign(B_ALIGN_LEFT), fViewColorSet(false)
{
}

BStringView::~BStringView() = default;

void
BStringView::SetViewColor(rgb_color color)
{
	fViewColorSet = true;
	BView::SetViewColor(color);
}

void
BStringView::AttachedToWindow()
{
	if (!fViewColorSet && Parent() != nullptr && Parent()->ViewColor() != B_TRANSPARENT_COLOR) {
		BView::SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
}

void
BStringView::Draw(BRect)
{
	if (fText.empty())
		return;
	rgb_color high = HighColor();
	BRect b = Bounds();
	// The text's own colour is the high colour; the background for its edges the view colour.
	BFont font;
	GetFont(&font);
	BString shown(fText.c_str());
	if (StringWidth(fText.c_str()) > b.Width() + 1)
		font.TruncateString(&shown, B_TRUNCATE_END, b.Width() + 1);
	// Measured after the cut, so alignment works on what is shown. Right aligned in a view ending
	// at 99, a width of 40 starts at x = 60.
	float width = StringWidth(shown.String());
	float x = b.left;
	if (fAlign == B_ALIGN_RIGHT)
		x = b.right + 1 - width;
	else if (fAlign == B_ALIGN_CENTER)
		x = b.left + floorf((b.Width() + 1 - width) / 2);
	font_height h;
	GetFontHeight(&h);
	// Centres the line's height; DrawString() takes the baseline, hence the ascent added below.
	float top = b.top + floorf((b.Height() + 1 - ceilf(h.ascent + h.descent)) / 2);
	if (ViewColor().alpha != 0)
		SetLowColor(ViewColor());
	DrawString(shown.String(), BPoint(x, top + ceilf(h.ascent)));
	SetHighColor(high);
}

void
BStringView::GetPreferredSize(float* width, float* height)
{
	if (width != nullptr)
		*width = BPrivate::label_width(this, fText.c_str());
	if (height != nullptr)
		*height = BPrivate::line_height(this) - 1;
}

// Null counts as empty, and setting the same text again causes no redraw.
void
BStringView::SetText(const char* text)
{
	std::string next = text != nullptr ? text : "";
	if (next == fText)
		return;
	fText = next;
	Invalidate();
}

void
BStringView::SetAlignment(alignment flag)
{
	if (flag == fAlign)
		return;
	fAlign = flag;
	Invalidate();
}
