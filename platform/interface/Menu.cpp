// BMenu: items, layout, drawing and the dynamic build.
#include <interface/Menu.h>

#include <app/Message.h>
#include <interface/MenuItem.h>
#include <interface/Screen.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <support/List.h>

#include "interface/menu/MenuSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps an ordered list of items, gives each a frame, draws them and tracks the selected one. A
// change of the items marks the layout stale, and _Layout() recomputes sizes and frames when
// something next needs them, so code that reads a frame calls it first. In a menu window, changes
// also lead to a posted refit message, which resizes the window after the current message. A
// dynamic build runs in batches that post the next batch to themselves, with fDynamicRunning and
// fDynamicPosted preventing duplicate posts. A session is told before a menu is destroyed or an
// item's submenu is removed.
enum
{
	kMsgDynamicBatch = '_MDB', // the next batch of B_PROCESSING calls
	kMsgRefit = '_MRF',        // the items changed: lay out again, fit the menu window
};

constexpr float kMarkWidth = 20;
constexpr float kRowPadding = 8;
constexpr float kRightPadding = 10;
constexpr float kArrowWidth = 14;
constexpr float kShortcutGap = 24;
constexpr float kColumnItemPadding = 6; // above and below the content, together
constexpr float kRowItemPadding = 8;
constexpr float kSeparatorHeight = 9;
constexpr float kSeparatorWidth = 9;
// A dynamic build gives way to the window's other messages after this many calls or this long.
constexpr int32 kDynamicBatchCalls = 64;
// system_time() counts microseconds, so this is 4 ms.
constexpr bigtime_t kDynamicBatchTime = 4000;

} // namespace

BMenu::BMenu(const char* title, menu_layout layout) :
    BView(BRect(0, 0, 9, 9), title, B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
{
	_Init(layout);
}

BMenu::BMenu(const char* title, float width, float height) :
    BView(BRect(0, 0, width, height), title, B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
{
	_Init(B_ITEMS_IN_MATRIX);
	fMatrixWidth = width;
	fMatrixHeight = height;
}

BMenu::BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags, menu_layout layout,
    bool resizeToFit) :
    BView(frame, name, resizingMode, flags | B_WILL_DRAW)
{
	_Init(layout);
	fResizeToFit = resizeToFit;
}

void
BMenu::_Init(menu_layout layout)
{
	fLayout = layout;
	SetViewColor(BPrivate::menu_background_color());
	SetLowColor(BPrivate::menu_background_color());
	SetFont(be_plain_font);
}

// The superitem drops its pointer first, so it is not left pointing at a destroyed menu. The items
// are moved to a local vector and lose fMenu before deletion, so nothing run by their destructors
// finds a half-deleted list here.
BMenu::~BMenu()
{
	BPrivate::MenuSession::MenuGoing(this);
	if (fSuperitem != nullptr && fSuperitem->fSubmenu == this)
		fSuperitem->fSubmenu = nullptr;
	std::vector<BMenuItem*> items;
	items.swap(fItems);
	for (BMenuItem* item : items) {
		item->fMenu = nullptr;
		delete item;
	}
}

// #pragma mark - items

bool
BMenu::_Insert(BMenuItem* item, int32 index)
{
	// An item belongs to one menu at a time, so one that still has a menu is refused. An index
	// equal to CountItems() appends.
	if (item == nullptr || item->fMenu != nullptr || index < 0 || index > CountItems())
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->_SetMenu(this);
	// A size measured earlier may come from another menu's font, so it is measured again here.
	item->fSizeValid = false;
	// A disabled item passes its state down to its submenu; SetEnabled() carries it the other way,
	// from menu to superitem.
	if (item->fSubmenu != nullptr && !item->fEnabled)
		item->fSubmenu->fEnabled = false;
	if (item->fMarked)
		_Marked(item);
	_ItemsChanged();
	return true;
}

bool
BMenu::AddItem(BMenuItem* item)
{
	return _Insert(item, CountItems());
}

bool
BMenu::AddItem(BMenuItem* item, int32 index)
{
	return _Insert(item, index);
}

bool
BMenu::AddItem(BMenuItem* item, BRect frame)
{
	if (fLayout != B_ITEMS_IN_MATRIX || item == nullptr)
		return false;
	// Matrix layout reads item frames and does not compute them, so the frame has to be set before
	// the insertion.
	item->fFrame = frame;
	return _Insert(item, CountItems());
}

bool
BMenu::AddItem(BMenu* submenu)
{
	return AddItem(submenu, CountItems());
}

bool
BMenu::AddItem(BMenu* submenu, int32 index)
{
	if (submenu == nullptr || submenu->fSuperitem != nullptr)
		return false;
	BMenuItem* item = new BMenuItem(submenu);
	if (!_Insert(item, index)) {
		// Both links are cut before the wrapper item is deleted, so after a failure the submenu
		// still exists and remains the caller's.
		item->fSubmenu = nullptr;
		submenu->fSuperitem = nullptr;
		delete item;
		return false;
	}
	return true;
}

bool
BMenu::AddList(BList* list, int32 index)
{
	if (list == nullptr || index < 0 || index > CountItems())
		return false;
	// Adding at index + i keeps the list's order. The first refused item ends the loop, and those
	// inserted before it stay in the menu.
	for (int32 i = 0; i < list->CountItems(); i++) {
		if (!_Insert(static_cast<BMenuItem*>(list->ItemAt(i)), index + i))
			return false;
	}
	return true;
}

bool
BMenu::AddSeparatorItem()
{
	return AddItem(new BSeparatorItem);
}

// Hands the item back without deleting it, so ownership passes to the caller. An index out of
// range gives null.
BMenuItem*
BMenu::RemoveItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	BMenuItem* item = fItems[index];
	if (item->fSubmenu != nullptr)
		BPrivate::MenuSession::MenuGoing(item->fSubmenu);
	// fSelected is an index, so it must follow its item: with row 5 selected, removing row 2 makes
	// it 4, and removing row 5 clears it to -1.
	if (fSelected == index)
		fSelected = -1;
	else if (fSelected > index)
		fSelected--;
	item->fSelected = false;
	fItems.erase(fItems.begin() + index);
	item->fMenu = nullptr;
	_ItemsChanged();
	return item;
}

bool
BMenu::RemoveItem(BMenuItem* item)
{
	return RemoveItem(IndexOf(item)) != nullptr;
}

bool
BMenu::RemoveItem(BMenu* submenu)
{
	int32 index = IndexOf(submenu);
	if (index < 0)
		return false;
	BMenuItem* item = RemoveItem(index);
	// The submenu stays the caller's.
	item->fSubmenu = nullptr;
	submenu->fSuperitem = nullptr;
	delete item;
	return true;
}

bool
BMenu::RemoveItems(int32 index, int32 count, bool deleteItems)
{
	if (index < 0 || count < 0 || index + count > CountItems())
		return false;
	for (int32 i = 0; i < count; i++) {
		// Later items move up after each removal, so the same index is used every time. Without
		// deleteItems the pointers are not returned, and the caller must already hold them.
		BMenuItem* item = RemoveItem(index);
		if (deleteItems)
			delete item;
	}
	return true;
}

BMenuItem*
BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fItems[index];
}

BMenu*
BMenu::SubmenuAt(int32 index) const
{
	BMenuItem* item = ItemAt(index);
	return item != nullptr ? item->Submenu() : nullptr;
}

int32
BMenu::IndexOf(const BMenuItem* item) const
{
	auto it = std::find(fItems.begin(), fItems.end(), item);
	return it == fItems.end() ? -1 : (int32)(it - fItems.begin());
}

int32
BMenu::IndexOf(const BMenu* submenu) const
{
	for (int32 i = 0; i < CountItems(); i++) {
		if (fItems[i]->Submenu() == submenu && submenu != nullptr)
			return i;
	}
	return -1;
}

BMenuItem*
BMenu::FindItem(const char* label) const
{
	if (label == nullptr)
		return nullptr;
	// The search goes depth first: an item is tested before its submenu's contents, and those
	// before the next item, so the first match in that order wins.
	for (BMenuItem* item : fItems) {
		if (strcmp(item->Label(), label) == 0)
			return item;
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = item->Submenu()->FindItem(label))
				return found;
		}
	}
	return nullptr;
}

BMenuItem*
BMenu::FindItem(uint32 command) const
{
	for (BMenuItem* item : fItems) {
		if (item->Message() != nullptr && item->Message()->what == command)
			return item;
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = item->Submenu()->FindItem(command))
				return found;
		}
	}
	return nullptr;
}

status_t
BMenu::SetTargetForItems(BHandler* target)
{
	// A failure does not stop the loop; the remaining items still get the target, and the last
	// error is returned. Items inside submenus are not visited.
	status_t result = B_OK;
	for (BMenuItem* item : fItems) {
		status_t status = item->SetTarget(target);
		if (status != B_OK)
			result = status;
	}
	return result;
}

status_t
BMenu::SetTargetForItems(BMessenger messenger)
{
	status_t result = B_OK;
	for (BMenuItem* item : fItems) {
		status_t status = item->SetTarget(messenger);
		if (status != B_OK)
			result = status;
	}
	return result;
}

void
BMenu::SetEnabled(bool enabled)
{
	if (fEnabled == enabled)
		return;
	fEnabled = enabled;
	// The superitem's field is written directly, so that the item in the parent menu shows the
	// same state as this menu.
	if (fSuperitem != nullptr)
		fSuperitem->fEnabled = enabled;
	if (Window() != nullptr)
		Invalidate();
}

bool
BMenu::IsEnabled() const
{
	// A menu counts as enabled only if the whole chain of menus above it is enabled too.
	if (!fEnabled)
		return false;
	BMenu* super = Supermenu();
	return super == nullptr || super->IsEnabled();
}

void
BMenu::SetRadioMode(bool on)
{
	// Label from marked depends on radio mode: turning radio mode off ends it, and
	// SetLabelFromMarked(true) turns radio mode on.
	fRadioMode = on;
	if (!on)
		fLabelFromMarked = false;
}

void
BMenu::SetLabelFromMarked(bool on)
{
	fLabelFromMarked = on;
	if (on) {
		fRadioMode = true;
		_UpdateSuperLabel();
	}
}

BMenuItem*
BMenu::FindMarked() const
{
	for (BMenuItem* item : fItems) {
		if (item->IsMarked())
			return item;
	}
	return nullptr;
}

int32
BMenu::FindMarkedIndex() const
{
	return IndexOf(FindMarked());
}

BMenu*
BMenu::Supermenu() const
{
	return fSuperitem != nullptr ? fSuperitem->Menu() : nullptr;
}

bool
BMenu::AddDynamicItem(add_state)
{
	return false;
}

BMenuItem*
BMenu::SelectedItem() const
{
	return ItemAt(fSelected);
}

BPoint
BMenu::ScreenLocation()
{
	BMenu* super = Supermenu();
	if (fSuperitem == nullptr || super == nullptr || super->Window() == nullptr)
		return BPoint(0, 0);
	// A submenu opens just below its item when the parent is a row, and otherwise just right of
	// it.
	BRect frame = super->ConvertToScreen(fSuperitem->Frame());
	if (super->Layout() == B_ITEMS_IN_ROW)
		return BPoint(frame.left, frame.bottom + 1);
	return BPoint(frame.right + 1, frame.top - 1);
}

void
BMenu::_Marked(BMenuItem* item)
{
	if (!fRadioMode)
		return;
	// The flags are cleared directly, and only the items that lose their mark are redrawn here.
	for (BMenuItem* other : fItems) {
		if (other != item && other->fMarked) {
			other->fMarked = false;
			if (Window() != nullptr)
				Invalidate(other->fFrame);
		}
	}
}

void
BMenu::_UpdateSuperLabel()
{
	if (!fLabelFromMarked || fSuperitem == nullptr)
		return;
	BMenuItem* marked = FindMarked();
	if (marked != nullptr)
		fSuperitem->SetLabel(marked->Label());
}

void
BMenu::_ItemsChanged()
{
	fLayoutValid = false;
	if (Window() == nullptr)
		return;
	Invalidate();
	// A shown menu fits its window to the new items once the current message is done.
	if (dynamic_cast<BPrivate::MenuWindow*>(Window()) != nullptr && !fDynamicPosted &&
	    !fDynamicRunning) {
		fDynamicPosted = true;
		Window()->PostMessage(kMsgRefit, this);
	}
}

// #pragma mark - layout

float
BMenu::_ShortcutWidth(const BMenuItem* item) const
{
	// An item with a submenu reserves no shortcut space, even if it has a shortcut.
	if (item->fShortcut == 0 || item->fSubmenu != nullptr)
		return 0;
	return std::ceil(
	    StringWidth(BPrivate::shortcut_label(item->fShortcut, item->fModifiers).c_str()));
}

void
BMenu::_Layout()
{
	if (fLayoutValid)
		return;
	fLayoutValid = true;
	fHasSubmenus = false;
	float maxContent = 0, maxShortcut = 0;
	for (BMenuItem* item : fItems) {
		// Content sizes are cached per item, so a new layout measures only the items whose size
		// was invalidated.
		if (!item->fSizeValid) {
			item->GetContentSize(&item->fContentWidth, &item->fContentHeight);
			item->fSizeValid = true;
		}
		maxContent = std::max(maxContent, item->fContentWidth);
		if (fLayout == B_ITEMS_IN_COLUMN)
			maxShortcut = std::max(maxShortcut, _ShortcutWidth(item));
		if (item->fSubmenu != nullptr)
			fHasSubmenus = true;
	}
	font_height fh;
	GetFontHeight(&fh);
	float lineHeight = std::ceil(fh.ascent + fh.descent);

	switch (fLayout) {
	case B_ITEMS_IN_COLUMN: {
		fShortcutColumn = maxShortcut;
		// With content 100 wide and no shortcuts or submenus this gives 2 + 20 + 100 + 10 = 132,
		// and item frames run from 1 to 130. Content narrower than 40 counts as 40.
		float width = 2 + kMarkWidth + std::max(maxContent, 40.0f) + kRightPadding;
		if (maxShortcut > 0)
			width += kShortcutGap + maxShortcut;
		if (fHasSubmenus)
			width += kArrowWidth;
		width = std::ceil(width);
		float y = 2;
		for (BMenuItem* item : fItems) {
			bool separator = dynamic_cast<BSeparatorItem*>(item) != nullptr;
			float h = separator ? kSeparatorHeight
			                    : std::max(item->fContentHeight, lineHeight) + kColumnItemPadding;
			// Frames include their last coordinate, hence the - 1: with a line height of 14, h is
			// 20, the first row spans 2 to 21 and the next starts at 22.
			item->fFrame = BRect(1, y, width - 2, y + h - 1);
			y += h;
		}
		fPrefWidth = width;
		fPrefHeight = y + 2;
		break;
	}
	case B_ITEMS_IN_ROW: {
		float x = 0;
		float height = lineHeight + kRowItemPadding;
		for (BMenuItem* item : fItems)
			height = std::max(height, item->fContentHeight + kRowItemPadding);
		for (BMenuItem* item : fItems) {
			bool separator = dynamic_cast<BSeparatorItem*>(item) != nullptr;
			float w = separator ? kSeparatorWidth : item->fContentWidth + 2 * kRowPadding;
			// The bottom edge is height - 2, which leaves the last pixel line of the row below the
			// items.
			item->fFrame = BRect(x, 0, x + w - 1, height - 2);
			x += w;
		}
		fPrefWidth = std::max(x, 10.0f);
		fPrefHeight = height;
		break;
	}
	case B_ITEMS_IN_MATRIX: {
		// The given matrix size is a minimum: an item frame reaching past it enlarges the union
		// and so the preferred size.
		BRect all(0, 0, fMatrixWidth, fMatrixHeight);
		for (BMenuItem* item : fItems)
			all = all | item->fFrame;
		fPrefWidth = all.right + 1;
		fPrefHeight = all.bottom + 1;
		break;
	}
	}
}

void
BMenu::GetPreferredSize(float* width, float* height)
{
	_Layout();
	// fPrefWidth and fPrefHeight count pixels, while view sizes are right minus left, one less:
	// 132 pixels are reported as 131.
	if (width != nullptr)
		*width = fPrefWidth - 1;
	if (height != nullptr)
		*height = fPrefHeight - 1;
}

void
BMenu::ResizeToPreferred()
{
	float w, h;
	GetPreferredSize(&w, &h);
	ResizeTo(w, h);
}

int32
BMenu::_ItemAt(BPoint where) const
{
	// The layout is brought up to date even from this const method, since stale frames would give
	// the wrong item. Where matrix frames overlap, the lowest index wins.
	const_cast<BMenu*>(this)->_Layout();
	for (int32 i = 0; i < CountItems(); i++) {
		if (fItems[i]->fFrame.Contains(where))
			return i;
	}
	return -1;
}

void
BMenu::_Select(int32 index)
{
	BMenuItem* item = ItemAt(index);
	// A separator cannot be selected; pointing at one clears the selection, as -1 does.
	if (item != nullptr && dynamic_cast<BSeparatorItem*>(item) != nullptr)
		index = -1;
	if (index == fSelected)
		return;
	if (BMenuItem* old = ItemAt(fSelected))
		old->Highlight(false);
	fSelected = index;
	if (BMenuItem* now = ItemAt(fSelected)) {
		now->Highlight(true);
		_ScrollToSelection();
	}
}

int32
BMenu::_NextSelectable(int32 from, int32 step) const
{
	int32 count = CountItems();
	if (count == 0)
		return -1;
	int32 index = from;
	for (int32 n = 0; n < count; n++) {
		// With nothing selected the search starts at the first or last item, depending on the
		// direction. Otherwise it wraps: with 4 items, from 0 and step -1, (-1 % 4 + 4) % 4 = 3.
		// The last try reaches the starting item again, and -1 means none can be selected.
		index = from < 0 && n == 0 ? (step > 0 ? 0 : count - 1)
		                           : ((index + step) % count + count) % count;
		BMenuItem* item = fItems[index];
		if (item->IsEnabled() && dynamic_cast<BSeparatorItem*>(item) == nullptr)
			return index;
	}
	return -1;
}

void
BMenu::_ScrollToSelection()
{
	BMenuItem* item = ItemAt(fSelected);
	if (item == nullptr || Window() == nullptr || fLayout != B_ITEMS_IN_COLUMN)
		return;
	BRect bounds = Bounds();
	BRect frame = item->fFrame;
	if (frame.top < bounds.top)
		ScrollTo(0, std::max(0.0f, frame.top - 2));
	else if (frame.bottom > bounds.bottom)
		ScrollTo(0, frame.bottom + 2 - bounds.Height());
}

// #pragma mark - hooks and drawing

void
BMenu::AttachedToWindow()
{
	BView::AttachedToWindow();
	// The menu may be attached anew at each opening, so its frames are recomputed each time.
	fLayoutValid = false;
	_Layout();
}

void
BMenu::DetachedFromWindow()
{
	BView::DetachedFromWindow();
}

void
BMenu::Draw(BRect updateRect)
{
	_Layout();
	rgb_color background = BPrivate::menu_background_color();
	SetHighColor(background);
	FillRect(updateRect);
	for (BMenuItem* item : fItems) {
		if (item->fFrame.Intersects(updateRect))
			_DrawItem(item);
	}
	if (fLayout != B_ITEMS_IN_ROW) {
		BRect bounds = Bounds();
		SetHighColor(BPrivate::menu_border_color());
		// The border stays in place while a long menu scrolls.
		StrokeRect(bounds);
	}
}

void
BMenu::_DrawItem(BMenuItem* item)
{
	// The saved state keeps colours or a font set by one item's Draw() from reaching the next item
	// or the border.
	PushState();
	item->Draw();
	PopState();
}

void
BMenu::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kMsgDynamicBatch:
		_RunDynamic();
		break;
	case kMsgRefit: {
		// Cleared first, so that a change made from here on can post another refit.
		fDynamicPosted = false;
		_Layout();
		if (auto* window = dynamic_cast<BPrivate::MenuWindow*>(Window())) {
			BRect screen = BScreen(window).Frame();
			BRect frame = window->Frame();
			float width = std::min(fPrefWidth, screen.Width() + 1);
			float height = std::min(fPrefHeight, screen.bottom + 1 - frame.top);
			// The window moves left when it would pass the screen's right edge: on a screen ending
			// at 1023, a menu 132 wide at 950 moves to 892. Its height is cut at the screen's
			// bottom.
			if (frame.left + width - 1 > screen.right)
				window->MoveTo(std::max(0.0f, screen.right + 1 - width), frame.top);
			window->ResizeTo(width - 1, height - 1);
		}
		Invalidate();
		break;
	}
	case B_MOUSE_WHEEL_CHANGED: {
		float dy = 0;
		message->FindFloat("be:wheel_delta_y", &dy);
		_Layout();
		// Never below zero, so the clamp range stays valid when the whole menu fits. One wheel
		// step moves 60 units.
		float max = std::max(0.0f, fPrefHeight - 1 - Bounds().Height());
		float y = std::clamp(Bounds().top + dy * 3 * 20, 0.0f, max);
		ScrollTo(0, y);
		break;
	}
	default:
		BView::MessageReceived(message);
		break;
	}
}

// #pragma mark - dynamic build

bool
BMenu::_StartDynamic()
{
	fDynamicRunning = AddDynamicItem(B_INITIAL_ADD);
	return fDynamicRunning;
}

void
BMenu::_StopDynamic()
{
	if (!fDynamicRunning)
		return;
	// Cleared before the abort call, so a nested call returns at once and B_ABORT is sent once per
	// build.
	fDynamicRunning = false;
	AddDynamicItem(B_ABORT);
}

void
BMenu::_RunDynamic()
{
	if (!fDynamicRunning || Window() == nullptr)
		return;
	bigtime_t start = system_time();
	// The flag is tested again on each pass because AddDynamicItem() may lead to _StopDynamic().
	// Time is checked between calls, so a single slow call can exceed the limit.
	for (int32 i = 0; i < kDynamicBatchCalls && fDynamicRunning; i++) {
		if (!AddDynamicItem(B_PROCESSING))
			fDynamicRunning = false;
		else if (system_time() - start > kDynamicBatchTime)
			break;
	}
	// A call in the loop may have closed the menu, leaving no window to post to.
	if (Window() == nullptr)
		return;
	// Fit the window to what was added, then let the window's other messages go first.
	if (!fDynamicPosted) {
		fDynamicPosted = true;
		Window()->PostMessage(kMsgRefit, this);
	}
	// Posted after the refit, so the window takes its new size before the next batch runs.
	if (fDynamicRunning)
		Window()->PostMessage(kMsgDynamicBatch, this);
}
