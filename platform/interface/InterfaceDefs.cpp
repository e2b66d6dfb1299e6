#include <interface/InterfaceDefs.h>

#include <cmath>

namespace {

uint8
tint_component(uint8 c, float tint)
{
	float value = tint < 1.0f ? 255.0f - (255.0f - c) * tint : c * (2.0f - tint);
	// Round halves up; the small bias keeps products such as 216 * 0.853 = 184.248 from
	// depending on how the float product rounds in the last bit.
	value = std::floor(value + 0.5f + 1e-4f);
	return (uint8)(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

rgb_color
tint_color(rgb_color color, float tint)
{
	if (!(tint >= 0.0f)) // also NaN
		tint = 0.0f;
	if (tint > 2.0f)
		tint = 2.0f;
	if (tint == 1.0f)
		return color;
	return make_color(tint_component(color.red, tint), tint_component(color.green, tint),
		tint_component(color.blue, tint), color.alpha);
}

// The desktop's colours: the classic light grey panels (216, 216, 216) with black text, white
// documents, a yellow active window tab, the slate blue desktop, and the saturated blue of
// keyboard navigation (0, 0, 229) for focus marks and selected labels. Every one of them is also a
// colour of the system palette or one of its 15-bit neighbours.
rgb_color
ui_color(color_which which)
{
	switch (which) {
	case B_PANEL_BACKGROUND_COLOR:
	case B_MENU_BACKGROUND_COLOR:
		return make_color(216, 216, 216);
	case B_WINDOW_TAB_COLOR:
		return make_color(255, 203, 0);
	case B_KEYBOARD_NAVIGATION_COLOR:
		return make_color(0, 0, 229);
	case B_DESKTOP_COLOR:
		return make_color(51, 102, 152);
	case B_MENU_SELECTION_BACKGROUND_COLOR:
		return make_color(152, 152, 152);
	case B_MENU_ITEM_TEXT_COLOR:
	case B_MENU_SELECTED_ITEM_TEXT_COLOR:
	case B_MENU_SELECTED_BORDER_COLOR:
	case B_PANEL_TEXT_COLOR:
	case B_DOCUMENT_TEXT_COLOR:
	case B_CONTROL_TEXT_COLOR:
	case B_CONTROL_BORDER_COLOR:
	case B_NAVIGATION_PULSE_COLOR:
	case B_SHADOW_COLOR:
	case B_TOOLTIP_TEXT_COLOR:
	case B_WINDOW_TEXT_COLOR:
		return make_color(0, 0, 0);
	case B_DOCUMENT_BACKGROUND_COLOR:
	case B_SHINE_COLOR:
		return make_color(255, 255, 255);
	case B_CONTROL_BACKGROUND_COLOR:
		return make_color(245, 245, 245);
	case B_CONTROL_HIGHLIGHT_COLOR:
		return make_color(102, 152, 204);
	case B_TOOLTIP_BACKGROUND_COLOR:
		return make_color(255, 255, 208);
	case B_WINDOW_INACTIVE_TAB_COLOR:
		return make_color(232, 232, 232);
	case B_WINDOW_INACTIVE_TEXT_COLOR:
		return make_color(80, 80, 80);
	case B_SUCCESS_COLOR:
		return make_color(0, 153, 0);
	case B_FAILURE_COLOR:
		return make_color(204, 0, 0);
	default:
		return make_color(0, 0, 0);
	}
}

rgb_color
keyboard_navigation_color()
{
	return ui_color(B_KEYBOARD_NAVIGATION_COLOR);
}
