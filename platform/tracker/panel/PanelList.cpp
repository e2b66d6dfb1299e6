/*
 * Draws the rows and column titles of a panel window and turns keys and clicks into calls on that
 * window. The rows and the header compute their columns with the same two functions, so titles and
 * values line up as long as both start from the list's width. A row measures itself in Update, and
 * DrawItem relies on the baseline kept there. Sorting and changing folders are left to
 * PanelWindow.
 */
#include "tracker/panel/PanelList.h"

#include "tracker/panel/PanelWindow.h"

#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ScrollBar.h>
#include <kernel/OS.h>
#include <storage/MimeType.h>
#include <storage/NodeInfo.h>
#include <support/String.h>

#include <string.h>
#include <time.h>

#include <cmath>

namespace BPrivate {

namespace {

const float kIconSize = 16;
const float kDateWidth = 130;
const float kSizeWidth = 80;

// A time that cannot be converted gives an empty string, so the row shows no date.
std::string
date_text(time_t when)
{
	struct tm local;
	if (localtime_r(&when, &local) == nullptr)
		return std::string();
	char text[64];
	strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
	return text;
}

// ASCII case folding is enough to find a row by its first letters.
bool
starts_with_folded(const char* name, const std::string& prefix)
{
	// A name shorter than the prefix ends in the zero test and does not match. "re" finds
	// "README", while bytes outside A to Z, such as those of UTF-8 letters, must be equal.
	for (size_t i = 0; i < prefix.size(); i++) {
		char a = name[i];
		if (a == '\0')
			return false;
		char b = prefix[i];
		if (a >= 'A' && a <= 'Z')
			a += 'a' - 'A';
		if (b >= 'A' && b <= 'Z')
			b += 'a' - 'A';
		if (a != b)
			return false;
	}
	return true;
}

} // namespace

// The date column keeps a fixed distance from the right edge: a width of 600 puts it at 470 and
// the size column at 390. Below a width of 250 it stays at 120, which leaves the size column at 40
// and some room for the name.
float
panel_date_column(float width)
{
	return std::max(width - kDateWidth, 120.0f);
}

float
panel_size_column(float width)
{
	return panel_date_column(width) - kSizeWidth;
}

// #pragma mark - PanelItem

PanelItem::PanelItem(const entry_ref& ref, const struct stat& st, bool isDir) :
    fRef(ref), fShown(panel_display_name(ref.name)), fIsDir(isDir), fMode(st.st_mode),
    fSize(st.st_size), fModified(st.st_mtime), fNode(st.st_ino)
{
}

// Defined here, where BBitmap is a complete type; the header just declares it, and the unique_ptr
// needs the full type to delete the icon.
PanelItem::~PanelItem() = default;

void
PanelItem::SetStat(const struct stat& st)
{
	fMode = st.st_mode;
	fSize = st.st_size;
	fModified = st.st_mtime;
}

// The row fits the taller of text and icon plus two pixels. With an ascent of 11 and a line of 14
// the height is 18 and the baseline (18 - 14) / 2 + 11 = 13. The height has to be set first, as
// the baseline is computed from it.
void
PanelItem::Update(BView* owner, const BFont* font)
{
	font_height height;
	font->GetHeight(&height);
	float line = ceilf(height.ascent + height.descent + height.leading);
	SetHeight(std::max(line, kIconSize) + 2);
	SetWidth(owner->Bounds().Width());
	fBaseline = floorf((Height() - line) / 2 + height.ascent);
}

void
PanelItem::DrawItem(BView* owner, BRect frame, bool complete)
{
	// The owner's colours are shared by all rows, so they are saved here and put back at the end.
	rgb_color low = owner->LowColor();
	rgb_color high = owner->HighColor();
	if (IsSelected() || complete) {
		rgb_color fill = IsSelected() ? ui_color(B_MENU_SELECTION_BACKGROUND_COLOR) : low;
		owner->SetHighColor(fill);
		owner->FillRect(frame);
		owner->SetLowColor(fill);
	}
	// The icon is looked up at the first draw, so rows that are not scrolled into view cost
	// nothing. The flag is set before the lookup, so a failure is not tried again at each redraw.
	if (!fIconTried) {
		fIconTried = true;
		fIcon.reset(new BBitmap(BRect(0, 0, kIconSize - 1, kIconSize - 1), B_CMAP8));
		if (BNodeInfo::GetTrackerIcon(&fRef, fIcon.get(), B_MINI_ICON) != B_OK)
			fIcon.reset();
	}
	if (fIcon) {
		// B_OP_OVER leaves out the icon's transparent pixels, so the selection colour shows
		// through; the mode goes back to copying for the text.
		owner->SetDrawingMode(B_OP_OVER);
		owner->DrawBitmap(fIcon.get(),
		    BPoint(frame.left + 4, floorf(frame.top + (frame.Height() - kIconSize) / 2) + 1));
		owner->SetDrawingMode(B_OP_COPY);
	}
	rgb_color text =
	    ui_color(IsSelected() ? B_MENU_SELECTED_ITEM_TEXT_COLOR : B_DOCUMENT_TEXT_COLOR);
	if (!IsEnabled())
		text = tint_color(ui_color(B_DOCUMENT_BACKGROUND_COLOR), B_DISABLED_LABEL_TINT);
	owner->SetHighColor(text);

	float width = owner->Bounds().Width();
	float sizeX = panel_size_column(width);
	float dateX = panel_date_column(width);
	float nameX = frame.left + 4 + kIconSize + 6;
	float y = frame.top + fBaseline;
	BFont font;
	owner->GetFont(&font);
	BString name(fShown.c_str());
	// Cutting in the middle keeps both the start of the name and its extension. Eight pixels stay
	// free before the size column.
	font.TruncateString(&name, B_TRUNCATE_MIDDLE, sizeX - nameX - 8);
	owner->DrawString(name.String(), BPoint(nameX, y));
	if (!fIsDir) {
		std::string size = panel_size_text(fSize);
		float w = owner->StringWidth(size.c_str());
		// Sizes are right-aligned: the text's width is taken off so that each ends 12 pixels
		// before the date column. Folders show no size.
		owner->DrawString(size.c_str(), BPoint(dateX - 12 - w, y));
	}
	owner->DrawString(date_text(fModified).c_str(), BPoint(dateX, y));
	owner->SetHighColor(high);
	owner->SetLowColor(low);
}

// #pragma mark - PanelList

PanelList::PanelList(BRect frame, PanelWindow* window, list_view_type type) :
    BListView(
        frame, "entries", type, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
    fPanelWindow(window)
{
}

void
PanelList::Draw(BRect updateRect)
{
	BListView::Draw(updateRect);
	if (CountItems() == 0 && !fEmptyText.empty()) {
		SetHighColor(tint_color(ui_color(B_DOCUMENT_TEXT_COLOR), B_LIGHTEN_1_TINT));
		BFont font;
		GetFont(&font);
		BString text(fEmptyText.c_str());
		font.TruncateString(&text, B_TRUNCATE_END, Bounds().Width() - 16);
		float w = StringWidth(text.String());
		DrawString(text.String(), BPoint(floorf((Bounds().Width() - w) / 2), 40));
	}
}

// The columns hang on the list's width, so a resize moves text in rows that were already visible
// and everything is drawn again.
void
PanelList::FrameResized(float width, float height)
{
	BListView::FrameResized(width, height);
	Invalidate();
}

void
PanelList::SetEmptyText(const char* text)
{
	fEmptyText = text != nullptr ? text : "";
	Invalidate();
}

// Text keys build up a prefix, and the first row from the top that starts with it is selected. "r"
// and "e" typed within the timeout search for "re"; after a longer pause "e" starts a new search.
// Without a match the selection stays. Arrows and Enter lie below 0x20 and go on to BListView, and
// keys held with Command or Control do too.
void
PanelList::KeyDown(const char* bytes, int32 numBytes)
{
	int32 modifiers = 0;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
		Window()->CurrentMessage()->FindInt32("modifiers", &modifiers);
	uint8 key = (uint8)bytes[0];
	if (key == B_BACKSPACE && numBytes == 1) {
		fPanelWindow->GoUp();
		return;
	}
	if (key >= 0x20 && key != 0x7f && !(modifiers & (B_COMMAND_KEY | B_CONTROL_KEY))) {
		bigtime_t now = system_time();
		if (now - fLastTyped > PanelWindow::sTypeAheadTimeout)
			fTyped.clear();
		fLastTyped = now;
		fTyped.append(bytes, numBytes);
		for (int32 i = 0; i < CountItems(); i++) {
			if (starts_with_folded(PanelItemAt(i)->Name(), fTyped)) {
				Select(i);
				ScrollToSelection();
				break;
			}
		}
		return;
	}
	BListView::KeyDown(bytes, numBytes);
}

// #pragma mark - PanelHeader

PanelHeader::PanelHeader(BRect frame, PanelWindow* window) :
    BView(frame, "header", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS),
    fPanelWindow(window)
{
	SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	SetLowColor(ui_color(B_PANEL_BACKGROUND_COLOR));
}

// The header also spans the list's scroll bar, so that width is taken off to get the list's own.
// The columns are tested from the right: with 600 left, x = 400 is below 470 but past 390 and
// gives 1.
int32
PanelHeader::ColumnAt(float x) const
{
	float width = Bounds().Width() - B_V_SCROLL_BAR_WIDTH;
	if (x >= panel_date_column(width))
		return 2;
	if (x >= panel_size_column(width))
		return 1;
	return 0;
}

void
PanelHeader::Draw(BRect)
{
	BRect bounds = Bounds();
	float width = bounds.Width() - B_V_SCROLL_BAR_WIDTH;
	float columns[3] = {bounds.left, panel_size_column(width), panel_date_column(width)};
	const char* titles[3] = {"Name", "Size", "Modified"};
	font_height height;
	GetFontHeight(&height);
	float y = floorf((bounds.Height() - height.ascent - height.descent) / 2 + height.ascent);
	for (int32 i = 0; i < 3; i++) {
		SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
		std::string title = titles[i];
		// The sorted column gets a small triangle, up for ascending and down for descending.
		if (fPanelWindow->SortColumn() == i)
			title += fPanelWindow->SortAscending() ? " \xe2\x96\xb4" : " \xe2\x96\xbe";
		// The name title starts at 26, as the names do: 4 pixels of margin, 16 of icon and 6 of
		// gap.
		float x = i == 0 ? columns[0] + 26 : columns[i] + 4;
		DrawString(title.c_str(), BPoint(x, y));
		if (i > 0) {
			SetHighColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_2_TINT));
			StrokeLine(
			    BPoint(columns[i] - 2, bounds.top + 3), BPoint(columns[i] - 2, bounds.bottom - 3));
		}
	}
	SetHighColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_2_TINT));
	StrokeLine(BPoint(bounds.left, bounds.bottom), BPoint(bounds.right, bounds.bottom));
}

void
PanelHeader::MouseDown(BPoint where)
{
	fPanelWindow->SortBy(ColumnAt(where.x));
	Invalidate();
}

void
PanelHeader::FrameResized(float, float)
{
	Invalidate();
}

} // namespace BPrivate
