/*
 * Builds an application-modal window around a text, an icon and one to three buttons, and turns
 * the first answer into a return value or an invoked message. The constructor creates the views
 * and _Layout sizes them; either Go() then shows the window. Clicks arrive in MessageReceived,
 * Escape and shortcut keys in DispatchMessage and closing in QuitRequested, and they all end in
 * _Answer, which acts once. A waiting Go() shares a semaphore and a result on its own stack with
 * the window's thread, so _Answer must write the result before it releases the semaphore.
 */
#include <interface/Alert.h>

#include <app/Invoker.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Screen.h>
#include <interface/View.h>

#include "interface/ControlLook.h"
#include "interface/ModalLoop.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum
{
	// Carried by each button's message with the button's index in "which"; MessageReceived reads
	// it back.
	kMsgButton = '_ALB',
};

// With an icon the text starts at kIconStrip + kIconSize + 4 = 66, without one at kMargin = 12.
const float kMargin = 12;
const float kIconStrip = 30;
const float kIconSize = 32;
const float kButtonGap = 8;
const float kTextWidth = 320;

// Our own icons, drawn at 32 x 32 with the painter: a blue disc with an "i", a light bulb, a
// yellow warning triangle, a red stop sign.
void
draw_alert_icon(BView* view, BRect r, alert_type type)
{
	// Saved and put back at the end, so the caller's colour survives the icon.
	rgb_color high = view->HighColor();
	BPoint c((r.left + r.right) / 2, (r.top + r.bottom) / 2);
	switch (type) {
	case B_INFO_ALERT:
		view->SetHighColor(32, 96, 200);
		view->FillEllipse(r);
		view->SetHighColor(16, 56, 140);
		view->StrokeEllipse(r);
		view->SetHighColor(255, 255, 255);
		view->FillEllipse(BRect(c.x - 2, r.top + 6, c.x + 2, r.top + 10));
		view->FillRect(BRect(c.x - 2, r.top + 13, c.x + 2, r.bottom - 6));
		view->FillRect(BRect(c.x - 4, r.top + 13, c.x + 1, r.top + 14));
		view->FillRect(BRect(c.x - 4, r.bottom - 7, c.x + 4, r.bottom - 6));
		break;
	case B_IDEA_ALERT: {
		BRect bulb(r.left + 6, r.top + 1, r.right - 6, r.bottom - 9);
		view->SetHighColor(255, 214, 40);
		view->FillEllipse(bulb);
		view->SetHighColor(176, 128, 0);
		view->StrokeEllipse(bulb);
		view->SetHighColor(255, 246, 190);
		view->FillEllipse(BRect(bulb.left + 5, bulb.top + 4, bulb.left + 10, bulb.top + 9));
		view->SetHighColor(120, 120, 128);
		view->FillRect(BRect(c.x - 5, r.bottom - 9, c.x + 5, r.bottom - 2));
		view->SetHighColor(80, 80, 88);
		view->StrokeLine(BPoint(c.x - 5, r.bottom - 6), BPoint(c.x + 5, r.bottom - 6));
		view->StrokeLine(BPoint(c.x - 3, r.bottom - 1), BPoint(c.x + 3, r.bottom - 1));
		break;
	}
	case B_WARNING_ALERT: {
		BPoint top(c.x, r.top + 1), left(r.left, r.bottom - 1), right(r.right, r.bottom - 1);
		view->SetHighColor(250, 200, 30);
		view->FillTriangle(top, left, right);
		view->SetHighColor(150, 100, 0);
		view->StrokeTriangle(top, left, right);
		view->SetHighColor(30, 30, 30);
		// The bar and the dot of the exclamation mark. For an icon spanning rows 12 to 43 they
		// cover rows 22 to 32 and 36 to 38.
		view->FillRect(BRect(c.x - 1, r.top + 10, c.x + 1, r.bottom - 11));
		view->FillRect(BRect(c.x - 1, r.bottom - 7, c.x + 1, r.bottom - 5));
		break;
	}
	case B_STOP_ALERT: {
		BPoint points[8];
		// The length cut from each corner. On a 31-unit side it leaves straight edges of 31 - 19 =
		// 12 and diagonals of about 13.4, close to a regular octagon.
		float a = 9.5f;
		float x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
		points[0] = BPoint(x0 + a, y0);
		points[1] = BPoint(x1 - a, y0);
		points[2] = BPoint(x1, y0 + a);
		points[3] = BPoint(x1, y1 - a);
		points[4] = BPoint(x1 - a, y1);
		points[5] = BPoint(x0 + a, y1);
		points[6] = BPoint(x0, y1 - a);
		points[7] = BPoint(x0, y0 + a);
		view->SetHighColor(210, 30, 30);
		view->FillPolygon(points, 8);
		view->SetHighColor(130, 10, 10);
		view->StrokePolygon(points, 8);
		view->SetHighColor(255, 255, 255);
		view->FillRect(BRect(r.left + 7, c.y - 2, r.right - 7, c.y + 2));
		break;
	}
	default:
		break;
	}
	view->SetHighColor(high);
}

// The alert's background: the panel with a darker strip behind the icon, and the text.
class AlertView : public BView
{
public:
	AlertView(BRect frame, alert_type type) :
	    BView(frame, "alert", B_FOLLOW_ALL, B_WILL_DRAW), fType(type)
	{
		SetViewColor(BPrivate::look_panel());
		SetLowColor(BPrivate::look_panel());
	}

	// Only stores the lines and does not ask for a redraw; _Layout calls it from the constructor,
	// before the window is shown.
	void SetText(const std::vector<std::string>& lines, BPoint origin)
	{
		fLines = lines;
		fTextOrigin = origin;
	}

	void Draw(BRect) override
	{
		rgb_color base = BPrivate::look_panel();
		if (fType != B_EMPTY_ALERT) {
			// The inset leaves the outermost pixel to the outline stroked below. The strip covers
			// x 1 to 29 and the icon x 18 to 49, so the icon straddles the strip's right edge.
			BRect strip = Bounds().InsetByCopy(1, 1);
			strip.right = strip.left + kIconStrip - 2;
			SetHighColor(tint_color(base, B_DARKEN_1_TINT));
			FillRect(strip);
			draw_alert_icon(this,
			    BRect(kMargin + 6, kMargin, kMargin + 6 + kIconSize - 1, kMargin + kIconSize - 1),
			    fType);
		}
		// An edge of its own, for screens where nobody frames the window.
		SetHighColor(tint_color(base, B_DARKEN_3_TINT));
		StrokeRect(Bounds());
		SetHighColor(BPrivate::look_text(true));
		SetLowColor(base);
		font_height h;
		GetFontHeight(&h);
		float line = BPrivate::line_height(this);
		// DrawString takes the baseline, so the first line moves down by the ascent: with an
		// origin at 12 and an ascent of 9.4 the baseline is at 22.
		float y = fTextOrigin.y + ceilf(h.ascent);
		for (const std::string& text : fLines) {
			DrawString(text.c_str(), BPoint(fTextOrigin.x, y));
			y += line;
		}
	}

private:
	alert_type fType;
	std::vector<std::string> fLines;
	BPoint fTextOrigin;
};

} // namespace

// The frame given to BWindow is a placeholder; _Layout sets the real size and position, and needs
// the buttons and their labels to exist first.
BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
    const char* button2, button_width width, alert_type type) :
    BWindow(BRect(0, 0, 100, 50), title, B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
        B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE |
            B_ASYNCHRONOUS_CONTROLS),
    fText(text != nullptr ? text : ""), fType(type), fWidthMode(width), fButtons{},
    fShortcuts{}, fButtonCount(0), fBackground(nullptr), fTextView(nullptr), fSem(-1),
    fResult(nullptr), fInvoker(nullptr), fAnswered(false)
{
	fBackground = new AlertView(Bounds(), type);
	AddChild(fBackground);
	const char* labels[3] = {button0, button1, button2};
	for (int32 i = 0; i < 3; i++) {
		// The buttons come in order; a missing one ends the row.
		if (labels[i] == nullptr)
			break;
		BMessage* message = new BMessage(kMsgButton);
		message->AddInt32("which", i);
		char name[16];
		snprintf(name, sizeof(name), "_b%d_", (int)i);
		fButtons[i] = new BButton(BRect(0, 0, 10, 10), name, labels[i], message);
		fBackground->AddChild(fButtons[i]);
		fButtonCount++;
	}
	if (fButtonCount == 0) {
		// An alert always has a way out.
		fButtons[0] = new BButton(BRect(0, 0, 10, 10), "_b0_", "OK", new BMessage(kMsgButton));
		fButtons[0]->Message()->AddInt32("which", 0);
		fBackground->AddChild(fButtons[0]);
		fButtonCount = 1;
	}
	fButtons[fButtonCount - 1]->MakeDefault(true);
	fButtons[fButtonCount - 1]->MakeFocus(true);
	_Layout();
}

BAlert::~BAlert()
{
	// The alert owns the invoker handed to Go(invoker), and deletes it even when no answer was
	// sent.
	delete fInvoker;
}

void
BAlert::_Layout()
{
	BView* v = fBackground;
	float textLeft = fType != B_EMPTY_ALERT ? kIconStrip + kIconSize + 4 : kMargin;
	// Button widths.
	float widths[3] = {};
	float heights = 0;
	float widest = 0;
	for (int32 i = 0; i < fButtonCount; i++) {
		float w, h;
		fButtons[i]->GetPreferredSize(&w, &h);
		float labelOnly = BPrivate::label_width(fButtons[i], fButtons[i]->Label()) + 20;
		widths[i] = fWidthMode == B_WIDTH_FROM_LABEL ? labelOnly : w;
		widest = std::max(widest, widths[i]);
		heights = std::max(heights, h);
	}
	if (fWidthMode == B_WIDTH_FROM_WIDEST) {
		for (int32 i = 0; i < fButtonCount; i++)
			widths[i] = widest;
	}
	float buttonsWidth = 0;
	for (int32 i = 0; i < fButtonCount; i++)
		buttonsWidth += ceilf(widths[i]) + 1 + (i > 0 ? kButtonGap : 0);
	// The text wraps at a comfortable width, wider when the buttons need it.
	float textWidth = std::max(kTextWidth, buttonsWidth - (textLeft - kMargin));
	std::vector<std::string> lines;
	BPrivate::wrap_text(v, fText.c_str(), textWidth, &lines);
	float longest = 0;
	for (const std::string& line : lines)
		longest = std::max(longest, v->StringWidth(line.c_str()));
	float contentWidth = std::max(ceilf(longest), 180.0f);
	float width = std::max(textLeft + contentWidth + kMargin, kMargin + buttonsWidth + kMargin);
	float lineH = BPrivate::line_height(v);
	float textHeight = std::max(lineH * (float)lines.size(),
	    fType != B_EMPTY_ALERT ? kIconSize : 0.0f);
	float buttonsTop = kMargin + textHeight + kMargin;
	float height = buttonsTop + heights + kMargin;
	static_cast<AlertView*>(v)->SetText(lines, BPoint(textLeft, kMargin));
	// A frame's width is one less than its pixel count, hence the - 1. The background follows all
	// sides and grows with the window.
	ResizeTo(ceilf(width) - 1, ceilf(height) - 1);
	// The buttons, right-aligned, the default one last.
	float x = ceilf(width) - kMargin;
	// Placed from the right edge inwards. In a window 258 pixels wide, two buttons of width 75 go
	// to x = 170 and x = 86, leaving the 8 pixels of kButtonGap between them.
	for (int32 i = fButtonCount - 1; i >= 0; i--) {
		float w = ceilf(widths[i]);
		fButtons[i]->ResizeTo(w, heights);
		fButtons[i]->MoveTo(x - w - 1, buttonsTop);
		fButtons[i]->SetResizingMode(B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
		x -= w + 1 + kButtonGap;
	}
	// Centred over the screen.
	BRect screen = BScreen().Frame();
	// Frame() must already have its final size here. On a screen frame from 0 to 1919, an alert of
	// width 257 goes to x = 831.
	MoveTo(roundf(screen.left + (screen.Width() - Frame().Width()) / 2),
	    roundf(screen.top + (screen.Height() - Frame().Height()) / 2));
}

// Waits for the answer. The result stays -1 unless _Answer stores a button's index.
int32
BAlert::Go()
{
	int32 result = -1;
	sem_id sem = create_sem(0, "alert");
	if (sem < 0) {
		if (Lock())
			Quit();
		return -1;
	}
	BWindow* caller = BPrivate::window_of_current_thread();
	if (!Lock()) {
		delete_sem(sem);
		return -1;
	}
	// Set under the lock and before Show(), so no answer can be handled while they are still
	// empty. After Unlock() the alert may already be gone, so only local variables are used from
	// there on.
	fSem = sem;
	fResult = &result;
	Show();
	Unlock();
	BPrivate::wait_keeping_window(sem, caller);
	delete_sem(sem);
	return result;
}

status_t
BAlert::Go(BInvoker* invoker)
{
	if (!Lock())
		return B_ERROR;
	// From here the alert owns the invoker; when the lock fails it is not taken over. fSem stays
	// -1, so _Answer has nobody to wake.
	fInvoker = invoker;
	Show();
	Unlock();
	return B_OK;
}

// A key of 0 removes the shortcut. An index without a button is stored but has no effect, since
// DispatchMessage looks only at existing buttons.
void
BAlert::SetShortcut(int32 index, char key)
{
	if (index >= 0 && index < 3)
		fShortcuts[index] = key;
}

char
BAlert::Shortcut(int32 index) const
{
	return index >= 0 && index < 3 ? fShortcuts[index] : 0;
}

BButton*
BAlert::ButtonAt(int32 index) const
{
	return index >= 0 && index < fButtonCount ? fButtons[index] : nullptr;
}

int32
BAlert::_CancelIndex() const
{
	for (int32 i = 0; i < fButtonCount; i++) {
		const char* label = fButtons[i]->Label();
		if (label != nullptr && strcasecmp(label, "Cancel") == 0)
			return i;
	}
	// There is at least one button, so the index is valid; a lone button also answers to Escape.
	return fButtonCount > 1 ? 0 : fButtonCount - 1;
}

void
BAlert::DispatchMessage(BMessage* message, BHandler* target)
{
	// Looks at keys before the focused view gets them. Only single-byte keys count, so a
	// multi-byte UTF-8 character passes on to BWindow, as does Enter.
	if (message->what == B_KEY_DOWN && !fAnswered) {
		const char* bytes = "";
		message->FindString("bytes", &bytes);
		if (bytes[0] != '\0' && bytes[1] == '\0') {
			char key = bytes[0];
			// Tested before the shortcuts, so Escape cannot be reassigned. _Answer may destroy the
			// alert, so each branch returns straight after it.
			if (key == B_ESCAPE) {
				_Answer(_CancelIndex(), true);
				return;
			}
			for (int32 i = 0; i < fButtonCount; i++) {
				// Case is ignored. The cast to uint8 matters because tolower is undefined for
				// negative char values.
				if (fShortcuts[i] != 0 && tolower((uint8)fShortcuts[i]) == tolower((uint8)key)) {
					_Answer(i, true);
					return;
				}
			}
		}
	}
	BWindow::DispatchMessage(message, target);
}

void
BAlert::MessageReceived(BMessage* message)
{
	if (message->what == kMsgButton) {
		int32 which = -1;
		message->FindInt32("which", &which);
		_Answer(which, true);
		return;
	}
	BWindow::MessageReceived(message);
}

bool
BAlert::QuitRequested()
{
	// Closed without an answer (the application is quitting).
	_Answer(-1, false);
	return true;
}

void
BAlert::_Answer(int32 index, bool quit)
{
	// A second click or key may already be queued when the first is handled; only the first
	// counts.
	if (fAnswered)
		return;
	fAnswered = true;
	if (fInvoker != nullptr && index >= 0) {
		BMessage* message = fInvoker->Message();
		if (message != nullptr) {
			BMessage copy(*message);
			// Adding to an existing name would append a second value, and a reader would still
			// find the old one first. The invoker's own message stays unchanged.
			copy.RemoveName("which");
			copy.AddInt32("which", index);
			fInvoker->Invoke(&copy);
		}
	}
	// Copied to a local because Quit() destroys the alert, while the semaphore is still needed
	// afterwards.
	sem_id sem = fSem;
	if (fResult != nullptr)
		*fResult = index;
	fResult = nullptr;
	fSem = -1;
	if (quit)
		Quit();
	// The caller may go on now; nothing of the alert is touched after this.
	if (sem >= 0)
		release_sem(sem);
}
