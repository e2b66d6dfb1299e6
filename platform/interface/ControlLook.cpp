// The widgets' shared look: frames, wells, blocks, arrows and labels.
#include "interface/ControlLook.h"

#include <interface/Font.h>
#include <interface/View.h>
#include <support/String.h>

#include <cmath>
#include <cstring>

namespace BPrivate {

namespace {

// Saves the colours and pen of a view around a drawing helper.
class SavedPen
{
public:
	// Takes the view's state before changing anything, then sets the one-pixel pen and copy mode
	// the drawing helpers count on. The destructor puts the state back on every way out of a
	// function, early returns included.
	explicit SavedPen(BView* view) :
	    fView(view), fHigh(view->HighColor()), fLow(view->LowColor()), fSize(view->PenSize()),
	    fMode(view->DrawingMode())
	{
		view->SetPenSize(1);
		view->SetDrawingMode(B_OP_COPY);
	}
	~SavedPen()
	{
		fView->SetHighColor(fHigh);
		fView->SetLowColor(fLow);
		fView->SetPenSize(fSize);
		fView->SetDrawingMode(fMode);
	}

private:
	// Not owned. The destructor uses it again, so the view must outlive this object.
	BView* fView;
	rgb_color fHigh, fLow;
	float fSize;
	drawing_mode fMode;
};

// Leaves its colour behind as the view's high colour, so callers hold a SavedPen while they use
// it.
void
line(BView* view, float x0, float y0, float x1, float y1, rgb_color color)
{
	view->SetHighColor(color);
	view->StrokeLine(BPoint(x0, y0), BPoint(x1, y1));
}

// A rectangle's outline with its four corner pixels left out.
void
cut_outline(BView* view, BRect r, rgb_color color)
{
	// Each side starts and stops one pixel short: for a rectangle from 0 to 10 the top runs from x
	// = 1 to x = 9, and what lay under the corners still shows.
	line(view, r.left + 1, r.top, r.right - 1, r.top, color);
	line(view, r.left + 1, r.bottom, r.right - 1, r.bottom, color);
	line(view, r.left, r.top + 1, r.left, r.bottom - 1, color);
	line(view, r.right, r.top + 1, r.right, r.bottom - 1, color);
}

bool
is_continuation(char c)
{
	// In UTF-8 the bytes after the first one of a character have the form 10xxxxxx. wrap_text()
	// uses this to keep from cutting inside a character.
	return ((uint8)c & 0xc0) == 0x80;
}

} // namespace

rgb_color
look_panel()
{
	return ui_color(B_PANEL_BACKGROUND_COLOR);
}

rgb_color
look_text(bool enabled)
{
	rgb_color text = ui_color(B_CONTROL_TEXT_COLOR);
	// Disabled text is a tint of the panel grey and does not follow the control text colour.
	return enabled ? text : tint_color(look_panel(), B_DISABLED_LABEL_TINT);
}

rgb_color
look_focus()
{
	return ui_color(B_KEYBOARD_NAVIGATION_COLOR);
}

BRect
draw_button_frame(BView* view, BRect r, rgb_color base, uint32 flags)
{
	SavedPen saved(view);
	bool enabled = !(flags & kLookDisabled);
	// The extra rings are taken out of r itself, so a default button has a smaller face: of a
	// frame from 0 to 99 the label gets 4 to 95, against 2 to 97 without the flag.
	if (flags & kLookDefault) {
		cut_outline(view, r, tint_color(base, enabled ? B_DARKEN_4_TINT : B_DARKEN_2_TINT));
		r.InsetBy(1, 1);
		view->SetHighColor(tint_color(base, B_DARKEN_1_TINT));
		view->StrokeRect(r);
		r.InsetBy(1, 1);
	}
	rgb_color outline = tint_color(base, enabled ? B_DARKEN_3_TINT : B_DARKEN_2_TINT);
	// Focus recolours just this outline, not the default button's rings, and a disabled button
	// does not show it.
	if ((flags & kLookFocused) && enabled)
		outline = look_focus();
	cut_outline(view, r, outline);
	BRect face = r.InsetByCopy(1, 1);
	// A pressed button returns from this block, so pressing takes precedence over hovering.
	if (flags & kLookPressed) {
		rgb_color fill = tint_color(base, B_DARKEN_1_TINT);
		view->SetHighColor(fill);
		view->FillRect(face);
		line(view, face.left, face.top, face.right, face.top, tint_color(base, B_DARKEN_2_TINT));
		line(view, face.left, face.top, face.left, face.bottom, tint_color(base, B_DARKEN_2_TINT));
		return face.InsetByCopy(1, 1);
	}
	rgb_color fill = tint_color(base, enabled ? B_LIGHTEN_1_TINT : B_LIGHTEN_2_TINT);
	if ((flags & kLookHovered) && enabled)
		fill = tint_color(base, B_LIGHTEN_2_TINT);
	view->SetHighColor(fill);
	view->FillRect(face);
	rgb_color light = tint_color(base, B_LIGHTEN_MAX_TINT);
	rgb_color shade = tint_color(base, enabled ? B_DARKEN_1_TINT : B_NO_TINT);
	// The light lines stop one pixel early and the shaded ones start one pixel late, so the
	// top-right and bottom-left corners, where the two meet, keep the fill colour.
	line(view, face.left, face.top, face.right - 1, face.top, light);
	line(view, face.left, face.top, face.left, face.bottom - 1, light);
	line(view, face.left + 1, face.bottom, face.right, face.bottom, shade);
	line(view, face.right, face.top + 1, face.right, face.bottom, shade);
	return face.InsetByCopy(1, 1);
}

BRect
draw_sunken_frame(BView* view, BRect r, rgb_color base, rgb_color fill, uint32 flags)
{
	SavedPen saved(view);
	bool enabled = !(flags & kLookDisabled);
	rgb_color dark = tint_color(base, enabled ? B_DARKEN_2_TINT : B_DARKEN_1_TINT);
	rgb_color light = tint_color(base, B_LIGHTEN_2_TINT);
	// Outer edge: shade above and left, light below and right.
	line(view, r.left, r.top, r.right, r.top, dark);
	// The dark pair owns the top-right and bottom-left corners; the light pair therefore starts
	// one pixel in.
	line(view, r.left, r.top, r.left, r.bottom, dark);
	line(view, r.left + 1, r.bottom, r.right, r.bottom, light);
	line(view, r.right, r.top + 1, r.right, r.bottom, light);
	r.InsetBy(1, 1);
	rgb_color inner = (flags & kLookFocused) && enabled ? look_focus()
	                                                     : tint_color(base, enabled ? B_DARKEN_4_TINT : B_DARKEN_2_TINT);
	view->SetHighColor(inner);
	view->StrokeRect(r);
	r.InsetBy(1, 1);
	view->SetHighColor(fill);
	view->FillRect(r);
	// Two pixels are gone from each side by now: a well from 0 to 99 leaves 2 to 97 for its
	// contents.
	return r;
}

void
draw_raised_block(BView* view, BRect r, rgb_color base, uint32 flags)
{
	SavedPen saved(view);
	bool enabled = !(flags & kLookDisabled);
	rgb_color outline = (flags & kLookFocused) && enabled
	                        ? look_focus()
	                        : tint_color(base, enabled ? B_DARKEN_3_TINT : B_DARKEN_2_TINT);
	view->SetHighColor(outline);
	view->StrokeRect(r);
	r.InsetBy(1, 1);
	// Pressing drops the face to the plain base colour while the bevel around it stays as it was,
	// unlike in draw_button_frame().
	rgb_color face = tint_color(base, (flags & kLookPressed) ? B_NO_TINT : B_LIGHTEN_1_TINT);
	view->SetHighColor(face);
	view->FillRect(r);
	line(view, r.left, r.top, r.right - 1, r.top, tint_color(base, B_LIGHTEN_MAX_TINT));
	line(view, r.left, r.top, r.left, r.bottom - 1, tint_color(base, B_LIGHTEN_MAX_TINT));
	line(view, r.left + 1, r.bottom, r.right, r.bottom, tint_color(base, B_DARKEN_1_TINT));
	line(view, r.right, r.top + 1, r.right, r.bottom, tint_color(base, B_DARKEN_1_TINT));
}

void
draw_arrow(BView* view, BRect r, arrow_direction direction, rgb_color color)
{
	SavedPen saved(view);
	// A solid triangle of odd size centred in r, at most 7 pixels across.
	float size = floorf(std::min(r.Width(), r.Height()) * 0.5f);
	// Here size is half the length of the triangle's base and half is about half its depth. In a
	// rectangle from 0 to 6 both ways, size is 3, half is 1 and the centre is 3, so a down arrow
	// has its tip at (3, 4) and its base from (0, 2) to (6, 2).
	size = std::max(2.0f, std::min(size, 4.0f));
	float cx = floorf((r.left + r.right) / 2), cy = floorf((r.top + r.bottom) / 2);
	BPoint a, b, c;
	float half = floorf(size / 2);
	switch (direction) {
	case kArrowLeft:
		a = BPoint(cx - half, cy);
		b = BPoint(cx + half, cy - size);
		c = BPoint(cx + half, cy + size);
		break;
	case kArrowRight:
		a = BPoint(cx + half, cy);
		b = BPoint(cx - half, cy - size);
		c = BPoint(cx - half, cy + size);
		break;
	case kArrowUp:
		a = BPoint(cx, cy - half);
		b = BPoint(cx - size, cy + half);
		c = BPoint(cx + size, cy + half);
		break;
	case kArrowDown:
	default:
		a = BPoint(cx, cy + half);
		b = BPoint(cx - size, cy - half);
		c = BPoint(cx + size, cy - half);
		break;
	}
	view->SetHighColor(color);
	view->FillTriangle(a, b, c);
}

float
line_height(const BView* view)
{
	font_height h;
	view->GetFontHeight(&h);
	// The sum is rounded once, leading included; draw_label() instead centres its text by ascent
	// and descent alone.
	return ceilf(h.ascent + h.descent + h.leading);
}

float
label_width(const BView* view, const char* text)
{
	if (text == nullptr || text[0] == '\0')
		return 0;
	return ceilf(view->StringWidth(text));
}

BRect
draw_label(BView* view, const char* text, BRect rect, alignment align, bool enabled,
    rgb_color background)
{
	if (text == nullptr || text[0] == '\0' || !rect.IsValid())
		return BRect();
	SavedPen saved(view);
	BFont font;
	view->GetFont(&font);
	BString shown(text);
	// Both edges of a rectangle are pixels of it: one from 10 to 59 has a Width() of 49 but room
	// for 50. The same 1 comes back in the right alignment and in the height below.
	float available = rect.Width() + 1;
	if (view->StringWidth(text) > available)
		font.TruncateString(&shown, B_TRUNCATE_END, available);
	float width = view->StringWidth(shown.String());
	font_height h;
	font.GetHeight(&h);
	float x = rect.left;
	if (align == B_ALIGN_RIGHT)
		x = rect.right + 1 - width;
	else if (align == B_ALIGN_CENTER)
		x = rect.left + floorf((available - width) / 2);
	float textHeight = ceilf(h.ascent + h.descent);
	// With 20 pixels of height and 15 of text, the text starts 2 pixels down and the odd pixel
	// goes below it.
	float top = rect.top + floorf((rect.Height() + 1 - textHeight) / 2);
	float baseline = top + ceilf(h.ascent);
	// A background with zero alpha leaves the view's own low colour in use for the text.
	if (background.alpha != 0)
		view->SetLowColor(background);
	view->SetHighColor(look_text(enabled));
	view->DrawString(shown.String(), BPoint(x, baseline));
	return BRect(x, top, x + ceilf(width) - 1, top + textHeight - 1);
}

void
draw_focus_line(BView* view, float left, float right, float y)
{
	SavedPen saved(view);
	line(view, left, y, right, y, look_focus());
}

void
wrap_text(const BView* view, const char* text, float width, std::vector<std::string>* lines)
{
	lines->clear();
	if (text == nullptr)
		return;
	// A null text gives no lines, an empty one gives a single empty line, and a newline at the end
	// adds an empty last line.
	const char* paragraph = text;
	for (;;) {
		const char* end = strchr(paragraph, '\n');
		std::string rest(paragraph, end != nullptr ? (size_t)(end - paragraph) : strlen(paragraph));
		if (rest.empty())
			lines->push_back(std::string());
		while (!rest.empty()) {
			if (view->StringWidth(rest.c_str()) <= width) {
				lines->push_back(rest);
				break;
			}
			// The longest start that fits, broken after a space when there is one.
			size_t fit = 0, lastSpace = std::string::npos;
			// Tries ever longer starts, a whole character at a time, and remembers both the
			// longest that fits and the position just after its last space.
			for (size_t i = 1; i <= rest.size(); i++) {
				if (i < rest.size() && is_continuation(rest[i]))
					continue;
				if (view->StringWidth(rest.substr(0, i).c_str()) > width)
					break;
				fit = i;
				if (rest[i - 1] == ' ')
					lastSpace = i;
			}
			// Without a space the cut falls after the last character that fits. It is at least one
			// byte, so the loop moves on even when width is less than one character; the loop
			// below then stretches that byte to the whole character.
			size_t cut = lastSpace != std::string::npos ? lastSpace : std::max<size_t>(fit, 1);
			while (cut < rest.size() && is_continuation(rest[cut]))
				cut++;
			std::string piece = rest.substr(0, cut);
			while (!piece.empty() && piece.back() == ' ')
				piece.pop_back();
			lines->push_back(piece);
			rest.erase(0, cut);
			// Spaces at a break belong to neither line. With characters of equal width and room
			// for 8, "one two three" is cut after 8 bytes and gives "one two" and "three".
			while (!rest.empty() && rest[0] == ' ')
				rest.erase(0, 1);
		}
		if (end == nullptr)
			break;
		paragraph = end + 1;
	}
}

} // namespace BPrivate
