// BMenuItem and BSeparatorItem: content, drawing and invocation.
#include <interface/MenuItem.h>

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Menu.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include "interface/menu/MenuSession.h"

#include <cmath>

namespace {

// Left part of a column item (the mark), space before the shortcut, and the arrow's column.
constexpr float kMarkWidth = 20;
constexpr float kRowPadding = 8;
constexpr float kRightPadding = 10;
constexpr float kArrowWidth = 14;

} // namespace

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers) :
    BInvoker(message, nullptr), fLabel(label != nullptr ? label : ""), fShortcut(shortcut)
{
	// Without a shortcut the modifiers are dropped; with one, Command is added, so 'S' with
	// B_SHIFT_KEY stores Shift and Command.
	fModifiers = shortcut != 0 ? (modifiers | B_COMMAND_KEY) : 0;
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message) : BInvoker(message, nullptr)
{
	_SetSubmenu(submenu);
	if (submenu != nullptr && submenu->Name() != nullptr)
		fLabel = submenu->Name();
	if (submenu != nullptr && submenu->IsLabelFromMarked() && submenu->FindMarked() != nullptr)
		fLabel = submenu->FindMarked()->Label();
}

BMenuItem::~BMenuItem()
{
	// Leaves the menu first, so that it keeps no pointer to a dead item.
	if (fMenu != nullptr)
		fMenu->RemoveItem(this);
	BMenu* submenu = fSubmenu;
	// Both links are cut before the delete, so the submenu's destructor can't reach this
	// half-destroyed item through its fSuperitem.
	fSubmenu = nullptr;
	if (submenu != nullptr) {
		submenu->fSuperitem = nullptr;
		delete submenu;
	}
}

void
BMenuItem::_SetSubmenu(BMenu* submenu)
{
	fSubmenu = submenu;
	if (submenu != nullptr)
		submenu->fSuperitem = this;
}

void
BMenuItem::_SetMenu(BMenu* menu)
{
	fMenu = menu;
}

void
BMenuItem::SetLabel(const char* label)
{
	std::string text = label != nullptr ? label : "";
	if (text == fLabel)
		return;
	fLabel = text;
	if (fMenu != nullptr)
		fMenu->_ItemsChanged();
}

void
BMenuItem::SetEnabled(bool enabled)
{
	if (fEnabled == enabled)
		return;
	fEnabled = enabled;
	// The submenu's own flag is set directly, and IsEnabled() of the items below reads it on its
	// way up.
	if (fSubmenu != nullptr)
		fSubmenu->fEnabled = enabled;
	if (fMenu != nullptr && fMenu->Window() != nullptr)
		fMenu->Invalidate(fFrame);
}

bool
BMenuItem::IsEnabled() const
{
	if (!fEnabled)
		return false;
	// An item counts as enabled only if no menu on the way to the top is disabled, so disabling
	// one submenu also disables what is nested in it.
	for (BMenu* menu = fMenu; menu != nullptr; menu = menu->Supermenu()) {
		if (!menu->fEnabled)
			return false;
	}
	return true;
}

void
BMenuItem::SetMarked(bool marked)
{
	if (fMarked == marked)
		return;
	// Set before the menu is told, so that a label taken from the marked item is worked out from
	// the new state.
	fMarked = marked;
	if (fMenu != nullptr) {
		if (marked)
			fMenu->_Marked(this);
		if (fMenu->Window() != nullptr)
			fMenu->Invalidate(fFrame);
		if (fMenu->IsLabelFromMarked())
			fMenu->_UpdateSuperLabel();
	}
}

void
BMenuItem::SetTrigger(char trigger)
{
	fTrigger = trigger;
}

void
BMenuItem::SetShortcut(char shortcut, uint32 modifiers)
{
	fShortcut = shortcut;
	fModifiers = shortcut != 0 ? (modifiers | B_COMMAND_KEY) : 0;
	if (fMenu != nullptr)
		fMenu->_ItemsChanged();
}

char
BMenuItem::Shortcut(uint32* modifiers) const
{
	if (modifiers != nullptr)
		*modifiers = fModifiers;
	return fShortcut;
}

status_t
BMenuItem::SetTarget(BMessenger messenger)
{
	// An invalid messenger clears the flag, and Invoke() then goes back to the window that owns
	// the menu.
	fTargetSet = messenger.IsValid();
	return BInvoker::SetTarget(messenger);
}

status_t
BMenuItem::SetTarget(const BHandler* handler, const BLooper* looper)
{
	fTargetSet = handler != nullptr || looper != nullptr;
	return BInvoker::SetTarget(handler, looper);
}

// The window a menu's untargeted items send to: the bar's window, or the one that opened the
// pop-up.
static BWindow*
owner_window(BMenu* menu)
{
	BMenu* top = menu;
	while (top != nullptr && top->Supermenu() != nullptr)
		top = top->Supermenu();
	if (top == nullptr)
		return nullptr;
	// A bar's top menu sits in an ordinary window, which is the answer; one shown in a MenuWindow,
	// or in no window, is looked up by menu_owner_window().
	if (dynamic_cast<BPrivate::MenuWindow*>(top->Window()) == nullptr && top->Window() != nullptr)
		return top->Window();
	return BPrivate::menu_owner_window(top);
}

status_t
BMenuItem::Invoke(BMessage* message)
{
	BMessage* source = message != nullptr ? message : Message();
	if (source == nullptr)
		return B_BAD_VALUE;
	// Works on a copy, so neither the caller's message nor the item's own gathers fields from one
	// call to the next. A field that is already there keeps its value.
	BMessage copy(*source);
	if (!copy.HasInt32("index"))
		copy.AddInt32("index", fMenu != nullptr ? fMenu->IndexOf(this) : -1);
	if (!copy.HasPointer("source"))
		copy.AddPointer("source", this);
	if (!copy.HasInt64("when"))
		copy.AddInt64("when", system_time());
	// An explicit target is final: if it is gone, its error is returned and the window isn't
	// tried.
	if (fTargetSet)
		return BInvoker::Invoke(&copy);
	// Without a target the owning window comes first, then the application; with neither the
	// result is B_BAD_HANDLER.
	BWindow* window = owner_window(fMenu);
	BMessenger target;
	if (window != nullptr)
		target = BMessenger(nullptr, window);
	else if (be_app != nullptr)
		target = BMessenger(be_app);
	if (!target.IsValid())
		return B_BAD_HANDLER;
	return target.SendMessage(&copy);
}

// #pragma mark - content and drawing

void
BMenuItem::GetContentSize(float* width, float* height)
{
	BFont font(be_plain_font);
	if (fMenu != nullptr)
		fMenu->GetFont(&font);
	font_height fh;
	font.GetHeight(&fh);
	if (width != nullptr)
		*width = std::ceil(font.StringWidth(fLabel.c_str()));
	if (height != nullptr)
		*height = std::ceil(fh.ascent + fh.descent);
}

BRect
BMenuItem::Frame() const
{
	// fFrame is as old as the last layout, so the menu is asked to lay out first.
	if (fMenu != nullptr)
		fMenu->_Layout();
	return fFrame;
}

BPoint
BMenuItem::ContentLocation() const
{
	bool row = fMenu != nullptr && fMenu->Layout() == B_ITEMS_IN_ROW;
	float x = fFrame.left + (row ? kRowPadding : kMarkWidth);
	// Centres the content; Height() + 1 is the count of pixels. A frame from 0 to 19 with content
	// 13 high gives floor((20 - 13) / 2) = 3.
	float y = fFrame.top + std::floor((fFrame.Height() + 1 - fContentHeight) / 2);
	return BPoint(x, y);
}

void
BMenuItem::DrawContent()
{
	if (fMenu != nullptr)
		fMenu->DrawString(fLabel.c_str());
}

void
BMenuItem::Highlight(bool on)
{
	fSelected = on;
	if (fMenu != nullptr && fMenu->Window() != nullptr)
		fMenu->Invalidate(fFrame);
}

// "Ctrl+Shift+S": the platform's Command key is Ctrl here, Control is Alt, Option is Super.
std::string
BPrivate::shortcut_label(char shortcut, uint32 modifiers)
{
	std::string text;
	if (modifiers & B_COMMAND_KEY)
		text += "Ctrl+";
	if (modifiers & B_CONTROL_KEY)
		text += "Alt+";
	if (modifiers & B_OPTION_KEY)
		text += "Super+";
	if (modifiers & B_SHIFT_KEY)
		text += "Shift+";
	// Cast to unsigned, so that a plain char that is signed can't turn a high code negative. Space
	// has its own case because a blank after the plus sign would not show.
	switch ((uint8)shortcut) {
	case B_UP_ARROW:
		text += "\xe2\x86\x91";
		break;
	case B_DOWN_ARROW:
		text += "\xe2\x86\x93";
		break;
	case B_LEFT_ARROW:
		text += "\xe2\x86\x90";
		break;
	case B_RIGHT_ARROW:
		text += "\xe2\x86\x92";
		break;
	case B_ENTER:
		text += "Enter";
		break;
	case B_SPACE:
		text += "Space";
		break;
	case B_ESCAPE:
		text += "Esc";
		break;
	case B_TAB:
		text += "Tab";
		break;
	case B_BACKSPACE:
		text += "Backspace";
		break;
	case B_DELETE:
		text += "Del";
		break;
	default:
		if (shortcut >= 'a' && shortcut <= 'z')
			text += (char)(shortcut - 'a' + 'A');
		else if ((uint8)shortcut >= 0x20 && (uint8)shortcut < 0x7f)
			text += shortcut;
		else
			text += "?";
		break;
	}
	return text;
}

void
BMenuItem::Draw()
{
	BMenu* menu = fMenu;
	if (menu == nullptr)
		return;
	bool enabled = IsEnabled();
	bool selected = fSelected && enabled;
	bool row = menu->Layout() == B_ITEMS_IN_ROW;
	rgb_color low = selected ? BPrivate::menu_highlight_color() : BPrivate::menu_background_color();
	rgb_color text = BPrivate::menu_text_color(selected, enabled);

	menu->PushState();
	BRegion clip(fFrame);
	menu->ConstrainClippingRegion(&clip);
	menu->SetDrawingMode(B_OP_COPY);
	menu->SetHighColor(low);
	menu->SetLowColor(low);
	menu->FillRect(fFrame);

	font_height fh;
	menu->GetFontHeight(&fh);
	// Centres ascent and descent together: a frame from 0 to 19 with ascent 10 and descent 3 gives
	// floor(27 / 2 + 0.5) = 14.
	float baseline =
	    fFrame.top + std::floor((fFrame.Height() + 1 + fh.ascent - fh.descent) / 2 + 0.5f);

	menu->SetHighColor(text);
	if (fMarked && !row) {
		// A check mark in the left column.
		float cx = fFrame.left + 6, cy = std::floor((fFrame.top + fFrame.bottom) / 2);
		// Spans 6 to 15 from the left edge, within the 20 of kMarkWidth, so it stays clear of the
		// content.
		menu->SetPenSize(2);
		menu->StrokeLine(BPoint(cx, cy), BPoint(cx + 3, cy + 3));
		menu->StrokeLine(BPoint(cx + 3, cy + 3), BPoint(cx + 9, cy - 4));
		menu->SetPenSize(1);
	}

	BPoint location = ContentLocation();
	menu->MovePenTo(location.x, baseline);
	// A state of its own, so colours or a font changed by a custom DrawContent() don't leak into
	// the shortcut and arrow.
	menu->PushState();
	DrawContent();
	menu->PopState();

	if (!row) {
		float right = fFrame.right - kRightPadding;
		// Room for the arrow is left in each item of a menu that has submenus, which keeps the
		// shortcuts lined up: a right edge of 200 gives 176, otherwise 190.
		if (menu->fHasSubmenus)
			right -= kArrowWidth;
		if (fShortcut != 0 && fSubmenu == nullptr) {
			std::string label = BPrivate::shortcut_label(fShortcut, fModifiers);
			float w = menu->StringWidth(label.c_str());
			menu->SetHighColor(text);
			menu->SetLowColor(low);
			menu->DrawString(label.c_str(), BPoint(std::floor(right - w), baseline));
		}
		if (fSubmenu != nullptr) {
			// With a right edge of 200 the arrow runs from 185 to 189, inside the column from 176
			// to 190 kept free above.
			float ax = fFrame.right - kRightPadding - 5;
			float ay = std::floor((fFrame.top + fFrame.bottom) / 2);
			menu->SetHighColor(text);
			menu->FillTriangle(BPoint(ax, ay - 4), BPoint(ax + 4, ay), BPoint(ax, ay + 4));
		}
	}
	menu->PopState();
}

// #pragma mark - BSeparatorItem

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr)
{
	// Calls the base by name, because this class's own SetEnabled() does nothing; the separator
	// thus stays disabled.
	BMenuItem::SetEnabled(false);
}

BSeparatorItem::~BSeparatorItem() = default;

void
BSeparatorItem::SetEnabled(bool)
{
}

void
BSeparatorItem::GetContentSize(float* width, float* height)
{
	if (width != nullptr)
		*width = 2;
	if (height != nullptr)
		*height = 2;
}

void
BSeparatorItem::Draw()
{
	BMenu* menu = Menu();
	if (menu == nullptr)
		return;
	BRect frame = Frame();
	menu->PushState();
	menu->SetHighColor(BPrivate::menu_background_color());
	menu->FillRect(frame);
	rgb_color base = BPrivate::menu_background_color();
	if (menu->Layout() == B_ITEMS_IN_ROW) {
		float x = std::floor((frame.left + frame.right) / 2);
		menu->SetHighColor(tint_color(base, B_DARKEN_2_TINT));
		menu->StrokeLine(BPoint(x, frame.top + 3), BPoint(x, frame.bottom - 3));
		menu->SetHighColor(tint_color(base, B_LIGHTEN_2_TINT));
		menu->StrokeLine(BPoint(x + 1, frame.top + 3), BPoint(x + 1, frame.bottom - 3));
	} else {
		// Dark line at y, light one just below: a frame from 10 to 17 puts them at 13 and 14.
		float y = std::floor((frame.top + frame.bottom) / 2);
		menu->SetHighColor(tint_color(base, B_DARKEN_2_TINT));
		menu->StrokeLine(BPoint(frame.left + 4, y), BPoint(frame.right - 4, y));
		menu->SetHighColor(tint_color(base, B_LIGHTEN_2_TINT));
		menu->StrokeLine(BPoint(frame.left + 4, y + 1), BPoint(frame.right - 4, y + 1));
	}
	menu->PopState();
}
