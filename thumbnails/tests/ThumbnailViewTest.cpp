/*
 * Drives a thumbnail view with simulated pointer input and checks what it selects, reorders,
 * scrolls, draws and reports. Each test builds a Fixture, which fills the view with numbered
 * items, shows it in a window and waits for the application to settle. Input goes through the
 * headless application in screen coordinates, so the fixture first converts view points. Results
 * are read back mainly as item tags and recorded messages. The window has a thread of its own, so
 * the fixture's helpers lock it around their access to the view, and tests wait for idle before
 * checking what was drawn.
 */
#include "thumbnails/ThumbnailView.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>
#include <interface/Window.h>
#include <support/Locker.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "TestItem.h"
#include "testing/HeadlessApp.h"

namespace {

// A window that keeps the selection and invocation messages its thumbnail view sends it.
class RecordingWindow : public BWindow
{
public:
	// With B_WILL_ACCEPT_FIRST_CLICK a click on the inactive window reaches the view too, instead
	// of only activating the window.
	explicit RecordingWindow(BRect frame) :
	    BWindow(frame, "thumbnails", B_TITLED_WINDOW, B_WILL_ACCEPT_FIRST_CLICK)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'sel ' || message->what == 'inv ') {
			// The looper deletes a message once it has been handled, so a copy is kept.
			received.push_back(std::make_unique<BMessage>(*message));
			return;
		}
		BWindow::MessageReceived(message);
	}
	std::vector<std::unique_ptr<BMessage>> received; // under the window's lock
};

// A view of 400 by 300 pixels in a window at (100, 100); items of 96 by 96 pixels, four to a
// line (wrap width 390): item k of a line is at x = 96 k, lines are 97 pixels apart.
struct Fixture
{
	explicit Fixture(int count, list_view_type type = B_MULTIPLE_SELECTION_LIST,
	    BRect frame = BRect(0, 0, 400, 300), bool scrollBars = false) :
	    app(1000, 800)
	{
		window = new RecordingWindow(
		    BRect(100, 100, 100 + frame.Width() + 20, 100 + frame.Height() + 20));
		view = new KThumbnailView(frame, "grid", type, B_FOLLOW_NONE, B_WILL_DRAW);
		view->SetSelectionMessage(new BMessage('sel '));
		view->SetInvocationMessage(new BMessage('inv '));
		for (int i = 0; i < count; i++) {
			// Each item's tag is its index at creation, so after a move Order() reads as a
			// permutation of 0 to count - 1.
			items.push_back(new TestItem(96, 96, {200, 0, 0, 255}, i));
			view->AddItem(items.back(), -1);
		}
		if (scrollBars) {
			scroll = new BScrollView("scroll", view, B_FOLLOW_NONE, 0, true, true);
			window->AddChild(scroll);
		} else
			window->AddChild(view);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	~Fixture()
	{
		// Quit() must be called with the window locked. It deletes the window together with its
		// attached views, so the view is emptied while it still exists.
		window->Lock();
		view->MakeEmpty(true);
		window->Quit();
	}

	BPoint Screen(BPoint where)
	{
		window->Lock();
		BPoint p = view->ConvertToScreen(where);
		window->Unlock();
		return p;
	}
	// The centre of item i where the layout puts it.
	BPoint Centre(int32 i)
	{
		window->Lock();
		BRect frame = view->ItemFrame(i);
		window->Unlock();
		// Rounded down to a whole pixel: edges 0 and 95 have their middle at 47.5 and give 47.
		return BPoint(
		    std::floor((frame.left + frame.right) / 2), std::floor((frame.top + frame.bottom) / 2));
	}
	void Click(BPoint viewPoint, uint32 held = 0)
	{
		// The modifiers belong to this one click; they are reset afterwards so that the next one
		// starts plain.
		app.Screen()->SetModifiers(held);
		app.Click(Screen(viewPoint));
		app.Screen()->SetModifiers(0);
		app.WaitUntilIdle();
	}
	// Tags of the selection, most recent first.
	std::vector<int32> Selection()
	{
		window->Lock();
		std::vector<int32> tags;
		// CurrentSelection() ends the loop by returning null past the last selected item.
		for (long i = 0; KThumbnailItem* item = view->CurrentSelection(i); i++) {
			tags.push_back(static_cast<TestItem*>(item)->fTag);
			EXPECT_TRUE(item->IsSelected()) << static_cast<TestItem*>(item)->fTag;
		}
		// The selection list and the items' own marks are two records of one state. Counting marks
		// over the whole view catches an item that left the list but still looks selected.
		int marked = 0;
		for (int32 i = 0; i < view->CountItems(); i++)
			marked += view->ItemAt(i)->IsSelected() ? 1 : 0;
		EXPECT_EQ(marked, (int)tags.size()) << "marked items are the selection";
		window->Unlock();
		return tags;
	}
	// Tags of the items in grid order.
	std::vector<int32> Order()
	{
		window->Lock();
		std::vector<int32> tags;
		for (int32 i = 0; i < view->CountItems(); i++)
			tags.push_back(static_cast<TestItem*>(view->ItemAt(i))->fTag);
		window->Unlock();
		return tags;
	}
	// Takes the messages out: each call returns only those that came since the previous call, so a
	// test can also call it just to discard earlier ones. From each message carrying "indexes",
	// the first value alone is added to the vector.
	std::vector<uint32> Received(std::vector<int32>* indexes = nullptr)
	{
		window->Lock();
		std::vector<uint32> whats;
		for (auto& message : window->received) {
			whats.push_back(message->what);
			void* source = nullptr;
			EXPECT_EQ(message->FindPointer("source", &source), B_OK);
			EXPECT_EQ(source, static_cast<BView*>(view));
			int32 value;
			EXPECT_EQ(message->FindInt32("modifiers", &value), B_OK);
			if (indexes != nullptr && message->FindInt32("indexes", &value) == B_OK)
				indexes->push_back(value);
		}
		window->received.clear();
		window->Unlock();
		return whats;
	}

	// Declared first, so it is constructed before the window is made and destroyed after the
	// destructor's body has quit the window.
	kits_testing::HeadlessApp app;
	RecordingWindow* window;
	KThumbnailView* view;
	BScrollView* scroll = nullptr;
	std::vector<TestItem*> items;
};

} // namespace

TEST(ThumbnailViewTest, ClicksWithShiftAndCommandSelect)
{
	struct Step
	{
		int32 item; // -1: empty space right of the lines
		uint32 held;
		// Most recent first, as Selection() returns it: Shift on 5 and then 6 after a click on 1
		// gives 6, 5, 1, and taking 5 away leaves 6, 1.
		std::vector<int32> selection;
	};
	struct Case
	{
		const char* what;
		list_view_type type;
		std::vector<Step> steps;
	} cases[] = {
	    {"a click replaces the selection", B_MULTIPLE_SELECTION_LIST,
	        {{1, 0, {1}}, {5, 0, {5}}, {5, 0, {5}}}},
	    {"Shift adds and takes away", B_MULTIPLE_SELECTION_LIST,
	        {{1, 0, {1}}, {5, B_SHIFT_KEY, {5, 1}}, {6, B_SHIFT_KEY, {6, 5, 1}},
	            {5, B_SHIFT_KEY, {6, 1}}}},
	    {"Command is a plain click", B_MULTIPLE_SELECTION_LIST,
	        {{1, 0, {1}}, {2, B_COMMAND_KEY, {2}}}},
	    {"Control on an item is a press in empty space", B_MULTIPLE_SELECTION_LIST,
	        {{1, 0, {1}}, {2, B_CONTROL_KEY, {}}}},
	    {"empty space clears, with Shift keeps", B_MULTIPLE_SELECTION_LIST,
	        {{1, 0, {1}}, {-1, B_SHIFT_KEY, {1}}, {-1, 0, {}}}},
	    {"single selection ignores Shift and empty space", B_SINGLE_SELECTION_LIST,
	        {{1, 0, {1}}, {5, B_SHIFT_KEY, {5}}, {-1, 0, {5}}, {5, B_SHIFT_KEY, {5}}}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// A new fixture for each case, so no selection carries over from the one before.
		Fixture f(8, c.type);
		for (const Step& step : c.steps) {
			// Four items of 96 end at 384 and the view is 400 wide, so x = 395 lies inside the
			// view but on no item.
			f.Click(step.item < 0 ? BPoint(395, 50) : f.Centre(step.item), step.held);
			EXPECT_EQ(f.Selection(), step.selection);
		}
	}
}

TEST(ThumbnailViewTest, ReleaseOverAnItemSendsOneSelectionMessage)
{
	Fixture f(8);
	f.Click(f.Centre(2));
	std::vector<int32> indexes;
	// The press and release together give one message; a single click must not add an 'inv '.
	EXPECT_EQ(f.Received(&indexes), std::vector<uint32>{'sel '});
	EXPECT_EQ(indexes, std::vector<int32>{2});

	// Pressed on an item, released over empty space (no drag: the pointer is off the items).
	f.app.MoveTo(f.Screen(f.Centre(3)));
	// The press alone already selects item 3, but the message waits for a release over an item.
	// Received() emptied the record above, so anything found below would come from this press.
	f.app.Press();
	f.app.MoveTo(f.Screen(BPoint(395, 50)));
	f.app.Release();
	EXPECT_TRUE(f.Received().empty());
	EXPECT_EQ(f.Selection(), std::vector<int32>{3});
}

TEST(ThumbnailViewTest, DoubleClickInvokesOnlyASelectedItem)
{
	// Presses at one place count as one run of clicks however slowly they come.
	bigtime_t speed;
	get_click_speed(&speed);
	// The setting is in microseconds, so this is one hour. It is not part of the fixture, which is
	// why the old value is put back at the end.
	set_click_speed(3600 * 1000000LL);
	Fixture f(8);
	f.Click(f.Centre(4));
	f.Click(f.Centre(4));
	EXPECT_EQ(f.Received(), (std::vector<uint32>{'sel ', 'inv '}));

	// The second press of a double click finding the item unselected selects it.
	f.Click(f.Centre(5));
	f.window->Lock();
	f.view->MakeSelectionEmpty();
	f.window->Unlock();
	// Drops the 'sel ' of the first click on item 5, so that the next check sees the second press
	// only.
	f.Received();
	f.Click(f.Centre(5));
	EXPECT_EQ(f.Received(), std::vector<uint32>{'sel '});
	EXPECT_EQ(f.Selection(), std::vector<int32>{5});
	// Item 5 is selected again by now, so one more press in the same run of clicks invokes it.
	f.Click(f.Centre(5));
	std::vector<int32> indexes;
	EXPECT_EQ(f.Received(&indexes), std::vector<uint32>{'inv '});
	EXPECT_EQ(indexes, std::vector<int32>{5});
	set_click_speed(speed);
}

TEST(ThumbnailViewTest, RubberBandSelectsWhatItMeets)
{
	Fixture f(12);
	// Gives the band an earlier selection to replace: item 0 must be missing from the result.
	f.Click(f.Centre(0));
	// From empty space below the lines up to item 1's middle: columns 1 to 3 of every line.
	f.app.Drag(f.Screen(BPoint(395, 295)), f.Screen(BPoint(150, 50)));
	// The band spans x 150 to 395 and y 50 to 295. Column 0 ends at 96 and is missed, while the
	// lines starting at 0, 97 and 194 are all met. The tags are sorted because the test is about
	// which items are met, not in what order.
	std::vector<int32> selection = f.Selection();
	std::sort(selection.begin(), selection.end());
	EXPECT_EQ(selection, (std::vector<int32>{1, 2, 3, 5, 6, 7, 9, 10, 11}));
	EXPECT_EQ(f.view->TrackingMode(), 0);

	// With Shift the press keeps the selection, but what the band does not reach leaves it.
	f.Click(f.Centre(0));
	f.app.Screen()->SetModifiers(B_SHIFT_KEY);
	f.app.Drag(f.Screen(BPoint(395, 295)), f.Screen(BPoint(300, 250)));
	f.app.Screen()->SetModifiers(0);
	selection = f.Selection();
	std::sort(selection.begin(), selection.end());
	EXPECT_EQ(selection, (std::vector<int32>{11}));
}

TEST(ThumbnailViewTest, RubberBandPastTheTopAndLeftScrolls)
{
	Fixture f(40);
	f.window->Lock();
	// Forty items make ten lines, about 970 pixels, so at 300 there is room to scroll both up and
	// down.
	f.view->ScrollTo(30, 300);
	f.window->Unlock();
	f.app.WaitUntilIdle();
	BPoint start = f.Screen(BPoint(420, 500)); // empty space right of the lines
	BPoint above = f.Screen(BPoint(420, 280)); // 20 above the visible top
	f.app.Drag(start, above, 2);
	f.window->Lock();
	BRect bounds = f.view->Bounds();
	f.window->Unlock();
	// Only the direction is checked, not the distance. The pointer's x stayed inside the view, so
	// the left edge must not have moved.
	EXPECT_LT(bounds.top, 300);
	EXPECT_EQ(bounds.left, 30);

	// The view's top has changed, so both points are worked out from the new bounds. x = 10 lies
	// 20 pixels left of the visible edge at 30, and y stays the same.
	f.app.Drag(f.Screen(BPoint(420, bounds.top + 200)), f.Screen(BPoint(10, bounds.top + 200)), 2);
	f.window->Lock();
	EXPECT_LT(f.view->Bounds().left, 30);
	f.window->Unlock();
}

TEST(ThumbnailViewTest, DragStartsPastThreePixels)
{
	Fixture f(8);
	BPoint centre = f.Centre(1);
	f.app.MoveTo(f.Screen(centre));
	f.app.Press();
	// The limit holds for each axis, not for the distance: (3, 3) is about 4.2 pixels away and
	// starts no drag, while (4, 0) is nearer and does.
	f.app.MoveTo(f.Screen(centre + BPoint(3, 3)));
	EXPECT_EQ(f.view->TrackingMode(), 3);
	f.app.MoveTo(f.Screen(centre + BPoint(4, 0)));
	// Tracking mode 3 is the press still waiting to become a drag; it falls back to 0 once the
	// drag has begun.
	EXPECT_EQ(f.view->TrackingMode(), 0);
	f.app.Release();
	// The release is over item 1 itself, so the order stays.
	EXPECT_EQ(f.Order(), (std::vector<int32>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ThumbnailViewTest, DropOnItselfReorders)
{
	struct Case
	{
		const char* what;
		std::vector<int32> select; // in order; the last is dragged
		int32 onto;                // -1: empty space
		// Moved items land just before the item they are dropped on. For 0 and 1 onto 4, what
		// remains is 2, 3, 4 to 7, and 1, 0 goes in ahead of 4.
		std::vector<int32> order;
	} cases[] = {
	    // The drag lists the most recent first: 3 then 2.
	    {"third and fourth onto the first", {2, 3}, 0, {3, 2, 0, 1, 4, 5, 6, 7}},
	    {"first two onto the fifth", {0, 1}, 4, {2, 3, 1, 0, 4, 5, 6, 7}},
	    {"onto empty space: to the end", {1, 5}, -1, {0, 2, 3, 4, 6, 7, 5, 1}},
	    {"a selection wider than 300 pixels, dragged as an outline", {0, 1, 2, 3}, 7,
	        {4, 5, 6, 3, 2, 1, 0, 7}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Fixture f(8);
		// The first click is plain and replaces the selection; the others add to it with Shift.
		for (size_t i = 0; i < c.select.size(); i++)
			f.Click(f.Centre(c.select[i]), i == 0 ? 0 : B_SHIFT_KEY);
		BPoint to = c.onto < 0 ? BPoint(395, 250) : f.Centre(c.onto);
		// Pressed away from the last click, which would make it a double click.
		f.app.Drag(f.Screen(f.Centre(c.select.back()) + BPoint(20, 20)), f.Screen(to), 6);
		EXPECT_EQ(f.Order(), c.order);
		std::vector<int32> selection = f.Selection();
		// The selection lists the most recent item first, so the expected tags are the clicks in
		// reverse.
		std::vector<int32> want(c.select.rbegin(), c.select.rend());
		EXPECT_EQ(selection, want) << "moved items stay selected and in the selection";
	}
}

TEST(ThumbnailViewTest, WrapWidthFollowsTheView)
{
	// When the view shrinks, the wrap width follows at 10 less, but not below 500: 800 to 700
	// gives 690, while 800 to 450 gives 500 instead of 440. A wrap width that is already smaller
	// stays put, as 290 does at width 250.
	struct Case
	{
		float start;
		// When the view grows, a small gain is ignored: from a wrap width of 500, 515 changes
		// nothing, and from 290 neither does 310, which is 20 more. At 521 and 315 the gain is
		// over 20, and the wrap width becomes the full view width, without the 10 taken off.
		std::vector<std::pair<float, float>> resizes; // width, wrap width after
	} cases[] = {
	    {800, {{700, 690}}},
	    {800, {{450, 500}}},
	    {510, {{515, 500}, {521, 521}}},
	    {300, {{250, 290}, {310, 290}, {315, 315}}},
	};
	for (const Case& c : cases) {
		Fixture f(8, B_MULTIPLE_SELECTION_LIST, BRect(0, 0, c.start, 300));
		f.window->Lock();
		// The view follows no window edge, so enlarging the window must leave its wrap width
		// alone.
		f.window->ResizeTo(1000, 500);
		EXPECT_EQ(f.view->LayoutWidth(), c.start - 10);
		for (auto [width, wrap] : c.resizes) {
			SCOPED_TRACE(width);
			f.view->ResizeTo(width, 300);
			EXPECT_EQ(f.view->LayoutWidth(), wrap);
		}
		f.window->Unlock();
	}
}

TEST(ThumbnailViewTest, ChangesAboveOrInsideTheVisibleAreaAreRedrawn)
{
	Fixture f(40);
	f.window->Lock();
	// Lines are 97 pixels apart and 4 * 97 = 388.
	f.view->ScrollTo(0, 388); // line 4 at the top
	f.window->Unlock();
	f.app.WaitUntilIdle();
	// Adds up the items' draw counts and sets them to 0, so each call reports the draws since the
	// last one. The bare calls below only clear the counts.
	auto draws = [&] {
		f.window->Lock();
		int total = 0;
		for (int32 i = 0; i < f.view->CountItems(); i++) {
			total += static_cast<TestItem*>(f.view->ItemAt(i))->draws;
			static_cast<TestItem*>(f.view->ItemAt(i))->draws = 0;
		}
		f.window->Unlock();
		return total;
	};
	draws();
	// Above: everything seen moves one place.
	f.window->Lock();
	f.view->AddItem(new TestItem(96, 96, {0, 0, 200, 255}, 100), 0);
	f.view->InvalidateIfNeeded();
	f.window->Unlock();
	f.app.WaitUntilIdle();
	EXPECT_GT(draws(), 0);
	// Wholly below: laid out at once, nothing redrawn.
	f.window->Lock();
	f.view->ScrollTo(0, 0);
	f.window->Unlock();
	f.app.WaitUntilIdle();
	draws();
	f.window->Lock();
	f.view->AddItem(new TestItem(96, 96, {0, 0, 200, 255}, 101), -1);
	f.view->InvalidateIfNeeded();
	EXPECT_FALSE(f.view->NeedsUpdate());
	f.window->Unlock();
	f.app.WaitUntilIdle();
	EXPECT_EQ(draws(), 0);
}

TEST(ThumbnailViewTest, ScrollBarsOfAnEmptyAndAFullGrid)
{
	Fixture f(0, B_MULTIPLE_SELECTION_LIST, BRect(0, 0, 400, 300), true);
	f.window->Lock();
	f.view->UpdateThumbnail();
	BScrollBar* vertical = f.view->ScrollBar(B_VERTICAL);
	ASSERT_NE(vertical, nullptr);
	// An empty grid has no height to divide by, so the proportion must not come out as NaN, and
	// there is nothing to scroll.
	EXPECT_FALSE(std::isnan(vertical->Proportion()));
	float low, high;
	vertical->GetRange(&low, &high);
	EXPECT_EQ(high, 0);
	for (int i = 0; i < 40; i++)
		f.view->AddItem(new TestItem(96, 96), -1);
	f.view->UpdateThumbnail();
	vertical->GetRange(&low, &high);
	BRect bounds = f.view->Bounds();
	// The range ends where the grid's bottom meets the bottom of the view, and the proportion is
	// the visible share of the grid's height.
	EXPECT_EQ(high, f.view->GridBounds().bottom - bounds.Height());
	EXPECT_NEAR(vertical->Proportion(), bounds.Height() / f.view->GridBounds().bottom, 1e-4);
	f.view->ScrollToItem(30);
	EXPECT_TRUE(
	    f.view->Bounds().Contains(BPoint(f.view->ItemFrame(30).left, f.view->ItemFrame(30).top)));
	f.window->Unlock();
}

TEST(ThumbnailViewTest, BackgroundImageIsTiledAndSpacesTheItems)
{
	Fixture f(8);
	auto* tile = new BBitmap(BRect(0, 0, 15, 15), B_RGB32);
	for (int32 y = 0; y < 16; y++) {
		for (int32 x = 0; x < 16; x++) {
			uint8* p = static_cast<uint8*>(tile->Bits()) + y * tile->BytesPerRow() + 4 * x;
			// The bytes are in the order blue, green, red, alpha, so this tile is expected below
			// as 0x0a0adc.
			p[0] = 220, p[1] = 10, p[2] = 10, p[3] = 255; // blue
		}
	}
	f.window->Lock();
	f.view->SetViewBitmap(tile);
	// Spacing counts as part of every item's width, the last in a line included: three items would
	// take 3 * 136 = 408, more than 390, so eight items need four lines.
	EXPECT_EQ(f.view->ItemSpacing(), 40);
	EXPECT_FALSE(f.view->NeedsUpdate());
	// 96 + 40 wide: two to a line at 390.
	EXPECT_EQ(f.view->CountLines(), 4);
	BRect frame = f.view->ItemFrame(0);
	f.window->Unlock();
	f.app.WaitUntilIdle();
	// Item 0's content in red, its spacing and the space below the grid show the tiles.
	EXPECT_EQ(f.app.PixelAt(f.Screen(BPoint(40, 40))) & 0xffffff, 0xc80000u);
	// x = 110 falls between the item's 96 pixels and the next item at 136. The mask leaves only
	// the colour.
	EXPECT_EQ(f.app.PixelAt(f.Screen(BPoint(frame.left + 110, 40))) & 0xffffff, 0x0a0adcu);

	f.window->Lock();
	f.view->SetViewBitmap(nullptr);
	EXPECT_EQ(f.view->ItemSpacing(), 0);
	// Without the image the spacing is gone and four items fit on a line again.
	EXPECT_EQ(f.view->CountLines(), 2);
	f.window->Unlock();
}

TEST(ThumbnailViewTest, DropTargetIsShownOnlyWhileDraggedOver)
{
	Fixture f(8);
	f.items[6]->accepts = true;
	f.Click(f.Centre(1));
	BPoint from = f.Screen(f.Centre(1) + BPoint(20, 20));
	f.app.MoveTo(from);
	f.app.Press();
	// This move starts the drag. Item 5 does not accept drops, so the target appears only with the
	// next move, to item 6.
	f.app.MoveTo(f.Screen(f.Centre(5)));
	f.app.MoveTo(f.Screen(f.Centre(6)));
	f.window->Lock();
	EXPECT_EQ(f.view->DropTarget(), 6);
	// The target is shown by marking it selected although it is not in the view's selection, so
	// the mark has to go when the pointer leaves.
	EXPECT_TRUE(f.items[6]->IsSelected());
	f.window->Unlock();
	f.app.MoveTo(f.Screen(f.Centre(7)));
	f.window->Lock();
	EXPECT_EQ(f.view->DropTarget(), -1);
	EXPECT_FALSE(f.items[6]->IsSelected());
	f.window->Unlock();
	f.app.MoveTo(f.Screen(f.Centre(6)));
	f.app.Release();
	// Dropped before item 6; the target's borrowed look is gone.
	EXPECT_EQ(f.Order(), (std::vector<int32>{0, 2, 3, 4, 5, 1, 6, 7}));
	// Selection() also compares the marked items with the list, so a mark left on item 6 would
	// fail here.
	EXPECT_EQ(f.Selection(), std::vector<int32>{1});
	EXPECT_EQ(f.view->DropTarget(), -1);
}
