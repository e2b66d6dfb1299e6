#include <interface/ListView.h>

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <support/List.h>

#include <algorithm>
#include <cmath>

namespace {

// The height a row takes in the list: its own and the pixel below it.
float
row_span(const BListItem* item)
{
	return std::max(0.0f, std::floor(item->Height())) + 1;
}

} // namespace

BListView::BListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode,
    uint32 flags)
    : BView(frame, name, resizingMode, flags), fListType(type)
{
	fTops.push_back(0);
	SetViewColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	SetLowColor(ViewColor());
}

BListView::BListView(BMessage* archive)
    : BView(BRect(0, 0, 99, 99), nullptr, B_FOLLOW_LEFT | B_FOLLOW_TOP,
          B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
      fListType(B_SINGLE_SELECTION_LIST)
{
	fTops.push_back(0);
	SetViewColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	SetLowColor(ViewColor());
	if (archive == nullptr)
		return;
	const char* name;
	if (archive->FindString("_name", &name) == B_OK)
		SetName(name);
	BRect frame;
	if (archive->FindRect("_frame", &frame) == B_OK) {
		MoveTo(frame.LeftTop());
		ResizeTo(frame.Width(), frame.Height());
	}
	int32 type;
	if (archive->FindInt32("_lv_type", &type) == B_OK)
		fListType = type == B_MULTIPLE_SELECTION_LIST ? B_MULTIPLE_SELECTION_LIST
		                                              : B_SINGLE_SELECTION_LIST;
	BMessage child;
	for (int32 i = 0; archive->FindMessage("_l_items", i, &child) == B_OK; i++) {
		BListItem* item = dynamic_cast<BListItem*>(instantiate_object(&child));
		if (item != nullptr)
			AddItem(item);
	}
	BMessage* message = new BMessage;
	if (archive->FindMessage("_msg", message) == B_OK)
		SetInvocationMessage(message);
	else
		delete message;
	message = new BMessage;
	if (archive->FindMessage("_2nd_msg", message) == B_OK)
		SetSelectionMessage(message);
	else
		delete message;
}

BListView::~BListView()
{
	for (BListItem* item : fItems)
		item->fList = nullptr;
	delete fSelectMessage;
}

BArchivable*
BListView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BListView"))
		return nullptr;
	return new BListView(archive);
}

B_REGISTER_ARCHIVABLE(BListView);

status_t
BListView::Archive(BMessage* into, bool deep) const
{
	status_t status = BArchivable::Archive(into, deep);
	if (status == B_OK && Name() != nullptr)
		status = into->AddString("_name", Name());
	if (status == B_OK)
		status = into->AddRect("_frame", Frame());
	if (status == B_OK)
		status = into->AddInt32("_lv_type", fListType);
	if (status == B_OK && deep) {
		for (BListItem* item : fItems) {
			BMessage child;
			// Rows that cannot be archived are left out.
			if (item->Archive(&child, true) == B_OK && child.HasString("class"))
				status = into->AddMessage("_l_items", &child);
			if (status != B_OK)
				break;
		}
	}
	if (status == B_OK && Message() != nullptr)
		status = into->AddMessage("_msg", Message());
	if (status == B_OK && fSelectMessage != nullptr)
		status = into->AddMessage("_2nd_msg", fSelectMessage);
	return status;
}

// #pragma mark - row geometry

void
BListView::_ValidateTops(int32 upTo) const
{
	int32 count = CountItems();
	if (upTo > count)
		upTo = count;
	if (fTopsValid >= upTo)
		return;
	fTops.resize(count + 1);
	float top = fTops[fTopsValid];
	for (int32 i = fTopsValid; i < upTo; i++) {
		top += row_span(fItems[i]);
		fTops[i + 1] = top;
	}
	fTopsValid = upTo;
	if (upTo == count)
		fTotalHeight = top;
}

float
BListView::_Top(int32 index) const
{
	_ValidateTops(index);
	return fTops[index];
}

BRect
BListView::ItemFrame(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return BRect();
	_ValidateTops(index + 1);
	return BRect(Bounds().left, fTops[index], Bounds().right, fTops[index + 1] - 1);
}

int32
BListView::IndexOf(BPoint point) const
{
	int32 count = CountItems();
	if (count == 0 || point.y < 0)
		return -1;
	// Tops are brought up to date only as far as the point, in steps.
	while (fTopsValid < count && fTops[fTopsValid] <= point.y)
		_ValidateTops(std::min(count, fTopsValid + 256));
	// The last row whose top is at or above the point.
	auto it = std::upper_bound(fTops.begin(), fTops.begin() + fTopsValid + 1, point.y);
	int32 index = int32(it - fTops.begin()) - 1;
	return index < count ? index : -1;
}

int32
BListView::IndexOf(BListItem* item) const
{
	if (item == nullptr)
		return -1;
	int32 count = CountItems();
	int32 hint = item->fIndexHint;
	if (hint >= 0 && hint < count && fItems[hint] == item)
		return hint;
	// Rows move by inserts and removals mostly: look near the hint first.
	for (int32 d = 1; d <= 64; d++) {
		if (hint - d >= 0 && hint - d < count && fItems[hint - d] == item)
			return item->fIndexHint = hint - d;
		if (hint + d >= 0 && hint + d < count && fItems[hint + d] == item)
			return item->fIndexHint = hint + d;
	}
	for (int32 i = 0; i < count; i++) {
		if (fItems[i] == item)
			return item->fIndexHint = i;
	}
	return -1;
}

BListItem*
BListView::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fItems[index];
}

const BListItem**
BListView::Items() const
{
	return const_cast<const BListItem**>(fItems.data());
}

int32
BListView::_VisibleRows() const
{
	int32 first = IndexOf(BPoint(0, Bounds().top));
	int32 last = IndexOf(BPoint(0, Bounds().bottom));
	if (first < 0)
		return 1;
	if (last < 0)
		last = CountItems() - 1;
	return std::max(int32(1), last - first);
}

// #pragma mark - row storage

void
BListView::_UpdateItem(BListItem* item)
{
	if (Window() == nullptr)
		return;
	BFont font;
	GetFont(&font);
	item->Update(this, &font);
}

void
BListView::InsertRows(int32 at, BListItem* const* items, int32 count)
{
	if (count <= 0)
		return;
	for (int32 i = 0; i < count; i++) {
		items[i]->fList = this;
		_UpdateItem(items[i]);
		fTotalHeight += row_span(items[i]);
	}
	fItems.insert(fItems.begin() + at, items, items + count);
	fTops.resize(fItems.size() + 1);
	fTopsValid = std::min(fTopsValid, at);
	for (int32 i = 0; i < count; i++)
		items[i]->fIndexHint = at + i;
	if (fAnchor >= at)
		fAnchor += count;
	if (fLastSelected >= at)
		fLastSelected += count;
	if (fTrack.active && fTrack.index >= at)
		fTrack.index += count;
	fLastClickIndex = -1;
	bool selected = false;
	for (int32 i = 0; i < count; i++) {
		if (items[i]->IsSelected()) {
			selected = true;
			fSelectedCount++;
		}
	}
	_SelectionDirty();
	RowsChanged(at);
	if (selected)
		NotifySelectionChanged();
}

void
BListView::InsertRowsAt(const int32* at, BListItem* const* items, int32 count)
{
	if (count <= 0)
		return;
	if (at[0] == at[count - 1]) {
		InsertRows(at[0], items, count);
		return;
	}
	BFont font;
	bool attached = Window() != nullptr;
	if (attached)
		GetFont(&font);
	bool selected = false;
	for (int32 i = 0; i < count; i++) {
		items[i]->fList = this;
		if (attached)
			items[i]->Update(this, &font);
		fTotalHeight += row_span(items[i]);
		if (items[i]->IsSelected()) {
			selected = true;
			fSelectedCount++;
		}
	}
	// Merged from the back, each old row moved once.
	int32 oldCount = CountItems();
	fItems.resize(size_t(oldCount + count));
	int32 source = oldCount;
	for (int32 i = count - 1; i >= 0; i--) {
		int32 place = at[i];
		int32 run = source - place;
		if (run > 0) {
			std::move_backward(fItems.begin() + place, fItems.begin() + source,
			    fItems.begin() + place + i + 1 + run);
			source = place;
		}
		fItems[size_t(place + i)] = items[i];
		items[i]->fIndexHint = place + i;
	}
	fTops.resize(fItems.size() + 1);
	fTopsValid = std::min(fTopsValid, at[0]);
	// An old index moves down by the rows added at or above it.
	auto shift = [&](int32& index) {
		if (index >= 0)
			index += int32(std::upper_bound(at, at + count, index) - at);
	};
	shift(fAnchor);
	shift(fLastSelected);
	if (fTrack.active)
		shift(fTrack.index);
	fLastClickIndex = -1;
	_SelectionDirty();
	RowsChanged(at[0]);
	if (selected)
		NotifySelectionChanged();
}

void
BListView::RemoveRows(int32 at, int32 count)
{
	if (count <= 0)
		return;
	bool selected = false;
	for (int32 i = at; i < at + count; i++) {
		fItems[i]->fList = nullptr;
		fItems[i]->fIndexHint = -1;
		fTotalHeight -= row_span(fItems[i]);
		if (fItems[i]->IsSelected()) {
			selected = true;
			fSelectedCount--;
		}
	}
	// Invalidate the rows' old place before the tops move.
	RowsChanged(at);
	fItems.erase(fItems.begin() + at, fItems.begin() + at + count);
	fTops.resize(fItems.size() + 1);
	fTopsValid = std::min(fTopsValid, at);
	auto shift = [&](int32& index) {
		if (index >= at + count)
			index -= count;
		else if (index >= at)
			index = -1;
	};
	shift(fAnchor);
	shift(fLastSelected);
	if (fTrack.active) {
		shift(fTrack.index);
		if (fTrack.index < 0)
			fTrack.active = false;
	}
	fLastClickIndex = -1;
	_SelectionDirty();
	RowsChanged(at);
	if (selected)
		NotifySelectionChanged();
}

void
BListView::RowsChanged(int32 fromIndex)
{
	if (Window() == nullptr)
		return;
	BRect bounds = Bounds();
	// Rows below the view need no tops: they are brought up to date only down to it.
	int32 from = std::min(fromIndex, CountItems());
	while (fTopsValid < from && fTops[fTopsValid] <= bounds.bottom)
		_ValidateTops(std::min(from, fTopsValid + 256));
	float top = fTopsValid >= from ? fTops[from] : bounds.bottom + 1;
	if (top <= bounds.bottom)
		Invalidate(BRect(bounds.left, std::max(top, bounds.top), bounds.right, bounds.bottom));
	_FixScrollBar();
}

void
BListView::_FixScrollBar()
{
	BScrollBar* bar = ScrollBar(B_VERTICAL);
	if (bar == nullptr)
		return;
	if (CountItems() == 0)
		fTotalHeight = 0;
	float total = fTotalHeight;
	float visible = Bounds().Height() + 1;
	float max = std::max(0.0f, total - visible);
	bar->SetRange(0, max);
	bar->SetProportion(total > 0 ? std::min(1.0f, visible / total) : 1.0f);
	float step = CountItems() > 0 ? std::max(1.0f, fItems[0]->Height() + 1) : 20;
	bar->SetSteps(step, std::max(step, visible - step));
}

void
BListView::ItemDeleted(BListItem* item)
{
	int32 index = IndexOf(item);
	if (index < 0)
		return;
	// The item is half destroyed: only its pointer is used from here on.
	bool selected = item->fSelected;
	if (selected) {
		item->fSelected = false;
		fSelectedCount--;
	}
	RemoveRows(index, 1);
	if (selected)
		NotifySelectionChanged();
}

bool
BListView::AddItem(BListItem* item)
{
	return AddItem(item, CountItems());
}

bool
BListView::AddItem(BListItem* item, int32 atIndex)
{
	if (item == nullptr || atIndex < 0 || atIndex > CountItems() || item->fList != nullptr)
		return false;
	InsertRows(atIndex, &item, 1);
	return true;
}

bool
BListView::AddList(BList* newItems)
{
	return AddList(newItems, CountItems());
}

bool
BListView::AddList(BList* newItems, int32 atIndex)
{
	if (newItems == nullptr || atIndex < 0 || atIndex > CountItems())
		return false;
	BListItem** items = static_cast<BListItem**>(newItems->Items());
	for (int32 i = 0; i < newItems->CountItems(); i++) {
		if (items[i] == nullptr || items[i]->fList != nullptr)
			return false;
	}
	InsertRows(atIndex, items, newItems->CountItems());
	return true;
}

bool
BListView::AddItems(BListItem* const* items, const int32* indices, int32 count)
{
	if (count < 0 || (count > 0 && (items == nullptr || indices == nullptr)))
		return false;
	for (int32 i = 0; i < count; i++) {
		if (items[i] == nullptr || items[i]->fList != nullptr || indices[i] < 0
		    || indices[i] > CountItems() || (i > 0 && indices[i] < indices[i - 1]))
			return false;
	}
	std::vector<BListItem*> distinct(items, items + count);
	std::sort(distinct.begin(), distinct.end());
	if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end())
		return false;
	InsertRowsAt(indices, items, count);
	return true;
}

bool
BListView::RemoveItem(BListItem* item)
{
	int32 index = IndexOf(item);
	if (index < 0)
		return false;
	return RemoveItem(index) != nullptr;
}

BListItem*
BListView::RemoveItem(int32 index)
{
	BListItem* item = ItemAt(index);
	if (item == nullptr)
		return nullptr;
	RemoveRows(index, 1);
	return item;
}

bool
BListView::RemoveItems(int32 index, int32 count)
{
	if (index < 0 || count < 0 || index > CountItems())
		return false;
	count = std::min(count, CountItems() - index);
	RemoveRows(index, count);
	return true;
}

void
BListView::MakeEmpty()
{
	RemoveRows(0, CountItems());
	fAnchor = -1;
}

void
BListView::InvalidateItem(int32 index)
{
	if (Window() == nullptr || index < 0 || index >= CountItems())
		return;
	Invalidate(ItemFrame(index));
}

bool
BListView::SwapItems(int32 a, int32 b)
{
	if (a < 0 || b < 0 || a >= CountItems() || b >= CountItems())
		return false;
	if (a == b)
		return true;
	std::swap(fItems[a], fItems[b]);
	fItems[a]->fIndexHint = a;
	fItems[b]->fIndexHint = b;
	fTopsValid = std::min(fTopsValid, std::min(a, b));
	_SelectionDirty();
	RowsChanged(std::min(a, b));
	if (fItems[a]->IsSelected() || fItems[b]->IsSelected())
		NotifySelectionChanged();
	return true;
}

bool
BListView::MoveItem(int32 from, int32 to)
{
	if (from < 0 || to < 0 || from >= CountItems() || to >= CountItems())
		return false;
	if (from == to)
		return true;
	if (from < to)
		std::rotate(fItems.begin() + from, fItems.begin() + from + 1, fItems.begin() + to + 1);
	else
		std::rotate(fItems.begin() + to, fItems.begin() + from, fItems.begin() + from + 1);
	int32 low = std::min(from, to);
	int32 high = std::max(from, to);
	bool selected = false;
	for (int32 i = low; i <= high; i++) {
		fItems[i]->fIndexHint = i;
		selected = selected || fItems[i]->IsSelected();
	}
	fTopsValid = std::min(fTopsValid, low);
	_SelectionDirty();
	RowsChanged(low);
	if (selected)
		NotifySelectionChanged();
	return true;
}

bool
BListView::ReplaceItem(int32 index, BListItem* item)
{
	if (item == nullptr || item->fList != nullptr || index < 0 || index >= CountItems())
		return false;
	fBatch++;
	RemoveRows(index, 1);
	InsertRows(index, &item, 1);
	fBatch--;
	if (fSelectionPending)
		NotifySelectionChanged();
	return true;
}

void
BListView::SortItems(int (*compare)(const void*, const void*))
{
	if (compare == nullptr || CountItems() < 2)
		return;
	auto less = [compare](BListItem* const& a, BListItem* const& b) { return compare(&a, &b) < 0; };
	// Rows already in order (the caller may have ordered them itself) stay as they are: one
	// pass instead of a sort and its buffer.
	if (!std::is_sorted(fItems.begin(), fItems.end(), less))
		std::stable_sort(fItems.begin(), fItems.end(), less);
	bool selected = false;
	for (int32 i = 0; i < CountItems(); i++) {
		fItems[i]->fIndexHint = i;
		selected = selected || fItems[i]->IsSelected();
	}
	fTopsValid = 0;
	fAnchor = -1;
	fLastSelected = -1;
	_SelectionDirty();
	RowsChanged(0);
	if (selected)
		NotifySelectionChanged();
}

void
BListView::DoForEach(bool (*func)(BListItem* item))
{
	if (func == nullptr)
		return;
	for (int32 i = 0; i < CountItems(); i++) {
		if (func(fItems[i]))
			break;
	}
}

void
BListView::DoForEach(bool (*func)(BListItem* item, void* arg), void* arg)
{
	if (func == nullptr)
		return;
	for (int32 i = 0; i < CountItems(); i++) {
		if (func(fItems[i], arg))
			break;
	}
}

// #pragma mark - selection

void
BListView::SetListType(list_view_type type)
{
	if (type == fListType)
		return;
	fListType = type;
	if (type == B_SINGLE_SELECTION_LIST) {
		int32 first = CurrentSelection(0);
		if (first >= 0)
			DeselectExcept(first, first);
	}
}

void
BListView::_SelectionDirty() const
{
	fSelectionValid = false;
	fCursorNth = -1;
}

int32
BListView::CurrentSelection(int32 index) const
{
	if (index < 0)
		return -1;
	int32 count = CountItems();
	if (!fSelectionValid) {
		fFirstSelected = -1;
		for (int32 i = 0; i < count; i++) {
			if (fItems[i]->IsSelected()) {
				fFirstSelected = i;
				break;
			}
		}
		fSelectionValid = true;
		fCursorNth = -1;
	}
	if (fFirstSelected < 0)
		return -1;
	int32 nth = 0;
	int32 at = fFirstSelected;
	// A walk over the selection asks for 0, 1, 2...: go on from the last answer.
	if (fCursorNth >= 0 && fCursorNth <= index) {
		nth = fCursorNth;
		at = fCursorIndex;
	}
	while (at < count) {
		if (fItems[at]->IsSelected()) {
			if (nth == index) {
				fCursorNth = nth;
				fCursorIndex = at;
				return at;
			}
			nth++;
		}
		at++;
	}
	return -1;
}

bool
BListView::IsItemSelected(int32 index) const
{
	BListItem* item = ItemAt(index);
	return item != nullptr && item->IsSelected();
}

void
BListView::_SetSelected(int32 index, bool selected, bool* changed)
{
	BListItem* item = fItems[index];
	if (item->IsSelected() == selected)
		return;
	if (selected) {
		item->Select();
		fSelectedCount++;
	} else {
		item->Deselect();
		fSelectedCount--;
	}
	*changed = true;
	InvalidateItem(index);
}

void
BListView::Select(int32 index, bool extend)
{
	Select(index, index, extend);
}

void
BListView::Select(int32 from, int32 to, bool extend)
{
	if (from > to)
		std::swap(from, to);
	if (from < 0 || to >= CountItems())
		return;
	if (fListType == B_SINGLE_SELECTION_LIST) {
		from = to;
		extend = false;
	}
	bool changed = false;
	if (!extend) {
		// Rows selected outside the range: stop once all selected rows were seen.
		int32 count = CountItems();
		int32 seen = 0, total = fSelectedCount;
		for (int32 i = CurrentSelection(0); i >= 0 && i < count && seen < total; i++) {
			if (!fItems[i]->IsSelected())
				continue;
			seen++;
			if (i < from || i > to)
				_SetSelected(i, false, &changed);
		}
	}
	int32 first = extend ? CurrentSelection(0) : -1;
	for (int32 i = from; i <= to; i++)
		_SetSelected(i, true, &changed);
	fLastSelected = to;
	if (changed) {
		_SelectionDirty();
		// The first selected row is known: no walk from the top for the next look-up.
		fFirstSelected = first < 0 ? from : std::min(first, from);
		fSelectionValid = true;
		NotifySelectionChanged();
	}
}

void
BListView::Deselect(int32 index)
{
	if (index < 0 || index >= CountItems())
		return;
	bool changed = false;
	_SetSelected(index, false, &changed);
	if (changed) {
		_SelectionDirty();
		NotifySelectionChanged();
	}
}

void
BListView::DeselectAll()
{
	DeselectExcept(-1, -1);
}

void
BListView::DeselectExcept(int32 exceptFrom, int32 exceptTo)
{
	bool changed = false;
	int32 count = CountItems();
	int32 seen = 0, total = fSelectedCount;
	for (int32 i = CurrentSelection(0); i >= 0 && i < count && seen < total; i++) {
		if (!fItems[i]->IsSelected())
			continue;
		seen++;
		if (i < exceptFrom || i > exceptTo)
			_SetSelected(i, false, &changed);
	}
	if (changed) {
		_SelectionDirty();
		NotifySelectionChanged();
	}
}

void
BListView::ScrollToSelection()
{
	int32 index = CurrentSelection(0);
	if (index < 0)
		return;
	BRect frame = ItemFrame(index);
	BRect bounds = Bounds();
	if (frame.top < bounds.top)
		ScrollTo(BPoint(bounds.left, frame.top));
	else if (frame.bottom > bounds.bottom)
		ScrollTo(BPoint(bounds.left, std::max(0.0f, frame.bottom - bounds.Height())));
}

void
BListView::NotifySelectionChanged()
{
	if (fBatch > 0) {
		fSelectionPending = true;
		return;
	}
	fSelectionPending = false;
	SelectionChanged();
	// Sent whatever the hook does: subclasses may override it with nothing.
	if (fSelectMessage != nullptr)
		Invoke(fSelectMessage);
}

void
BListView::SelectionChanged()
{
}

// #pragma mark - messages

void
BListView::SetSelectionMessage(BMessage* message)
{
	if (message == fSelectMessage)
		return;
	delete fSelectMessage;
	fSelectMessage = message;
}

void
BListView::SetInvocationMessage(BMessage* message)
{
	SetMessage(message);
}

uint32
BListView::SelectionCommand() const
{
	return fSelectMessage != nullptr ? fSelectMessage->what : 0;
}

status_t
BListView::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = Message();
	if (message == nullptr)
		return B_BAD_VALUE;
	if (!Messenger().IsValid() && Window() != nullptr)
		SetTarget(Window());
	BMessage copy(*message);
	if (!copy.HasInt64("when"))
		copy.AddInt64("when", system_time());
	if (!copy.HasPointer("source"))
		copy.AddPointer("source", static_cast<BView*>(this));
	for (int32 i = 0, index; (index = CurrentSelection(i)) >= 0; i++)
		copy.AddInt32("index", index);
	return BInvoker::Invoke(&copy);
}

// #pragma mark - view hooks

void
BListView::AttachedToWindow()
{
	BView::AttachedToWindow();
	if (!Messenger().IsValid())
		SetTarget(Window());
	BFont font;
	GetFont(&font);
	fTotalHeight = 0;
	for (BListItem* item : fItems) {
		item->Update(this, &font);
		fTotalHeight += row_span(item);
	}
	fTopsValid = 0;
	_FixScrollBar();
}

void
BListView::FrameResized(float width, float height)
{
	BView::FrameResized(width, height);
	// Rows take the view's width.
	if (Window() != nullptr) {
		for (BListItem* item : fItems)
			item->SetWidth(std::max(item->Width(), width));
	}
	_FixScrollBar();
}

void
BListView::TargetedByScrollView(BScrollView* scrollView)
{
	BView::TargetedByScrollView(scrollView);
	_FixScrollBar();
}

void
BListView::MakeFocus(bool focus)
{
	if (focus == IsFocus())
		return;
	BView::MakeFocus(focus);
}

void
BListView::GetPreferredSize(float* width, float* height)
{
	float w = 0;
	for (BListItem* item : fItems)
		w = std::max(w, item->Width());
	if (width != nullptr)
		*width = std::max(w, 20.0f);
	if (height != nullptr)
		*height = std::max(_Top(CountItems()), 20.0f);
}

void
BListView::Draw(BRect updateRect)
{
	int32 count = CountItems();
	if (count == 0)
		return;
	int32 index = IndexOf(BPoint(0, std::max(0.0f, updateRect.top)));
	if (index < 0)
		return;
	for (; index < count; index++) {
		BRect frame = ItemFrame(index);
		if (frame.top > updateRect.bottom)
			break;
		DrawItem(fItems[index], frame, false);
	}
}

void
BListView::DrawItem(BListItem* item, BRect itemRect, bool complete)
{
	item->DrawItem(this, itemRect, complete);
}

bool
BListView::InitiateDrag(BPoint, int32, bool)
{
	return false;
}

void
BListView::MouseDown(BPoint where)
{
	BMessage* current = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	int32 mods = 0, clicks = 1;
	if (current != nullptr) {
		current->FindInt32("modifiers", &mods);
		current->FindInt32("clicks", &clicks);
	}
	if (Flags() & B_NAVIGABLE)
		MakeFocus(true);
	int32 index = IndexOf(where);
	fTrack = Track();
	if (index < 0) {
		if ((mods & (B_SHIFT_KEY | B_COMMAND_KEY)) == 0)
			DeselectAll();
		fLastClickIndex = -1;
		return;
	}
	BListItem* item = fItems[index];
	if (!item->IsEnabled())
		return;
	if (clicks >= 2 && index == fLastClickIndex && item->IsSelected()) {
		fLastClickIndex = -1;
		Invoke();
		return;
	}
	fLastClickIndex = index;
	fTrack.active = true;
	fTrack.index = index;
	fTrack.where = where;
	fTrack.modifiers = mods;
	fTrack.wasSelected = item->IsSelected();
	SetMouseEventMask(B_POINTER_EVENTS);
	// The press changes the selection at the release, or when no drag starts: InitiateDrag
	// sees the selection as it was before the press.
}

void
BListView::_ApplyPress()
{
	int32 index = fTrack.index;
	int32 mods = fTrack.modifiers;
	fTrack.active = false;
	if (index < 0 || index >= CountItems())
		return;
	BListItem* item = fItems[index];
	bool multiple = fListType == B_MULTIPLE_SELECTION_LIST;
	if (multiple && (mods & B_SHIFT_KEY) != 0) {
		int32 anchor = fAnchor >= 0 ? fAnchor : index;
		Select(anchor, index, (mods & B_COMMAND_KEY) != 0);
		fAnchor = anchor;
	} else if (multiple && (mods & B_COMMAND_KEY) != 0) {
		if (item->IsSelected())
			Deselect(index);
		else
			Select(index, true);
		fAnchor = index;
	} else {
		Select(index);
		fAnchor = index;
	}
}

void
BListView::MouseMoved(BPoint where, uint32, const BMessage* dragMessage)
{
	if (!fTrack.active || fTrack.dragTried || dragMessage != nullptr)
		return;
	uint32 buttons = 0;
	BMessage* current = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	if (current != nullptr)
		current->FindInt32("buttons", reinterpret_cast<int32*>(&buttons));
	if (buttons == 0 || where == fTrack.where)
		return;
	fTrack.dragTried = true;
	if (InitiateDrag(fTrack.where, fTrack.index, fTrack.wasSelected))
		fTrack.active = false;
	else if (fTrack.active)
		_ApplyPress();
}

void
BListView::MouseUp(BPoint)
{
	if (fTrack.active)
		_ApplyPress();
}

void
BListView::_MoveSelectionTo(int32 index, bool extend)
{
	int32 count = CountItems();
	if (count == 0)
		return;
	index = std::clamp(index, int32(0), count - 1);
	if (extend && fListType == B_MULTIPLE_SELECTION_LIST) {
		int32 anchor = fAnchor >= 0 ? fAnchor : index;
		Select(anchor, index, false);
		fAnchor = anchor;
		fLastSelected = index;
	} else {
		Select(index);
		fAnchor = index;
	}
	BRect frame = ItemFrame(index);
	BRect bounds = Bounds();
	if (frame.top < bounds.top)
		ScrollTo(BPoint(bounds.left, frame.top));
	else if (frame.bottom > bounds.bottom)
		ScrollTo(BPoint(bounds.left, std::max(0.0f, frame.bottom - bounds.Height())));
}

void
BListView::KeyDown(const char* bytes, int32 numBytes)
{
	BMessage* current = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	int32 mods = 0;
	if (current != nullptr)
		current->FindInt32("modifiers", &mods);
	bool shift = (mods & B_SHIFT_KEY) != 0;
	int32 at = fLastSelected >= 0 && IsItemSelected(fLastSelected) ? fLastSelected
	                                                               : CurrentSelection(0);
	int32 count = CountItems();
	switch (numBytes == 1 ? bytes[0] : 0) {
		case B_UP_ARROW:
			_MoveSelectionTo(at < 0 ? count - 1 : at - 1, shift);
			break;
		case B_DOWN_ARROW:
			_MoveSelectionTo(at < 0 ? 0 : at + 1, shift);
			break;
		case B_HOME:
			_MoveSelectionTo(0, shift);
			break;
		case B_END:
			_MoveSelectionTo(count - 1, shift);
			break;
		case B_PAGE_UP:
			_MoveSelectionTo((at < 0 ? 0 : at) - _VisibleRows(), shift);
			break;
		case B_PAGE_DOWN:
			_MoveSelectionTo((at < 0 ? 0 : at) + _VisibleRows(), shift);
			break;
		case B_ENTER:
		case B_SPACE:
			if (CurrentSelection(0) >= 0)
				Invoke();
			break;
		default:
			if ((mods & B_COMMAND_KEY) != 0 && numBytes == 1 && bytes[0] == 'a'
			    && fListType == B_MULTIPLE_SELECTION_LIST && count > 0) {
				Select(0, count - 1);
				break;
			}
			BView::KeyDown(bytes, numBytes);
	}
}
