// The look of the kit's widgets, in one place: a light grey panel, edges bevelled by tints of the
// colour below, and a blue mark for keyboard focus. Every control draws its frame, boxes, arrows
// and labels through these functions, so that all of them share one set of shades.
//
// Private to the interface kit. The functions draw into the given view with its window locked and
// leave its high and low colours, pen size and drawing mode as they found them.
#pragma once

#include <interface/GraphicsDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/Rect.h>

#include <string>
#include <vector>

class BView;

namespace BPrivate {

enum
{
	kLookPressed = 0x01,
	kLookDisabled = 0x02,
	kLookFocused = 0x04,
	kLookDefault = 0x08,
	kLookHovered = 0x10,
};

enum arrow_direction
{
	kArrowLeft,
	kArrowRight,
	kArrowUp,
	kArrowDown,
};

// The panel grey and the colours derived from it.
rgb_color look_panel();
rgb_color look_text(bool enabled);
rgb_color look_focus();

// A push button's frame and face in rect: a dark outline with cut corners, a light top-left edge
// and a shaded bottom-right one (swapped and darker when pressed); a default button gets a second,
// darker ring outside the outline. Returns the face left inside for the label.
BRect draw_button_frame(BView* view, BRect rect, rgb_color base, uint32 flags);
// A sunken well (check box, text field, trough, progress bar).
BRect draw_sunken_frame(BView* view, BRect rect, rgb_color base, rgb_color fill, uint32 flags);
// A raised, bevelled block (slider and scroll bar thumbs).
void draw_raised_block(BView* view, BRect rect, rgb_color base, uint32 flags);
void draw_arrow(BView* view, BRect rect, arrow_direction direction, rgb_color color);
// Text in the view's font, vertically centred on rect, aligned in it, cut to fit its width (with
// an ellipsis). Returns the rectangle the drawn text takes.
BRect draw_label(BView* view, const char* text, BRect rect, alignment align, bool enabled,
    rgb_color background);
// The keyboard focus mark: a blue line under a label.
void draw_focus_line(BView* view, float left, float right, float y);

// The height of one line of text in the view's font (ascent + descent + leading, rounded up).
float line_height(const BView* view);
float label_width(const BView* view, const char* text);

// A text's lines broken at '\n' and between words to fit width (a word longer than width takes
// a line of its own, cut at a character).
void wrap_text(const BView* view, const char* text, float width, std::vector<std::string>* lines);

} // namespace BPrivate
