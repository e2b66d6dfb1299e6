// Scroll bars and scroll views driven like a user: arrows (held down too), the thumb, the
// trough, the wheel; the target scrolled through its virtual ScrollTo.
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>

#include <app/Application.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// A tall document that records every scroll it is asked for.
class Document : public BView
{
public:
	explicit Document(BRect frame) : BView(frame, "document", B_FOLLOW_ALL, B_WILL_DRAW) {}
	void ScrollTo(BPoint where) override
	{
		scrolls.push_back(where);
		BView::ScrollTo(where);
	}
	void Draw(BRect update) override
	{
		for (float y = floorf(update.top / 20) * 20; y <= update.bottom; y += 20) {
			SetHighColor(((int)y / 20) % 2 ? 200 : 40, 80, 120);
			FillRect(BRect(update.left, y, update.right, y + 19));
		}
	}
	std::vector<BPoint> scrolls;
};

struct Fixture
{
	kits_testing::HeadlessApp app{400, 300};
	BWindow* window;
	Document* document;
	BScrollView* scrollView;
	BScrollBar* bar;

	Fixture()
	{
		window = new BWindow(BRect(0, 0, 299, 249), "scroll", B_TITLED_WINDOW, 0);
		document = new Document(BRect(10, 10, 209, 209));
		scrollView = new BScrollView("scoll_document", document, B_FOLLOW_ALL, B_WILL_DRAW,
		    true, true, B_FANCY_BORDER);
		window->AddChild(scrollView);
		bar = scrollView->ScrollBar(B_VERTICAL);
		bar->SetRange(0, 800);
		bar->SetProportion(0.2f);
		bar->SetSteps(10, 150);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	BRect Screen(BRect r)
	{
		window->Lock();
		BRect s = bar->ConvertToScreen(r);
		window->Unlock();
		return s;
	}
	static BPoint Middle(BRect r)
	{
		return BPoint(floorf((r.left + r.right) / 2), floorf((r.top + r.bottom) / 2));
	}
};

} // namespace

TEST(ScrollView, WrapsItsTargetWithBarsThatTargetIt)
{
	Fixture f;
	f.window->Lock();
	EXPECT_EQ(f.scrollView->Frame(), BRect(8, 8, 226, 226));
	EXPECT_EQ(f.document->Parent(), f.scrollView);
	EXPECT_EQ(f.document->Frame(), BRect(2, 2, 201, 201));
	BScrollBar* h = f.scrollView->ScrollBar(B_HORIZONTAL);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(h->Target(), f.document);
	EXPECT_EQ(f.bar->Target(), f.document);
	EXPECT_EQ(f.bar->Orientation(), B_VERTICAL);
	EXPECT_EQ(f.document->ScrollBar(B_VERTICAL), f.bar);
	EXPECT_EQ(f.bar->Frame(), BRect(202, 2, 216, 201));
	EXPECT_EQ(h->Frame(), BRect(2, 202, 201, 216));
	// Without a border the bars lie against the target.
	BView* plain = new BView(BRect(0, 0, 99, 49), "plain", B_FOLLOW_ALL, 0);
	BScrollView* bare = new BScrollView("bare", plain, 0, 0, false, true, B_NO_BORDER);
	EXPECT_EQ(bare->Frame(), BRect(0, 0, 114, 49));
	EXPECT_EQ(bare->ScrollBar(B_HORIZONTAL), nullptr);
	delete bare;
	f.window->Unlock();
}

TEST(ScrollBar, ArrowsStepAndRepeatWhileHeld)
{
	Fixture f;
	BRect down = f.Screen(f.bar->IncrementArrowFrame());
	BRect up = f.Screen(f.bar->DecrementArrowFrame());
	f.app.Click(Fixture::Middle(down));
	EXPECT_EQ(f.bar->Value(), 10);
	EXPECT_EQ(f.document->Bounds().top, 10);
	EXPECT_EQ(f.document->scrolls.back(), BPoint(0, 10));
	f.app.Click(Fixture::Middle(up));
	EXPECT_EQ(f.bar->Value(), 0);
	f.app.Click(Fixture::Middle(up)); // at the start already
	EXPECT_EQ(f.bar->Value(), 0);

	// Held down, the arrow repeats until released.
	f.app.MoveTo(Fixture::Middle(down));
	f.app.Press();
	bigtime_t limit = system_time() + 10000000;
	while (f.bar->Value() < 40 && system_time() < limit)
		f.app.WaitUntilIdle();
	f.app.Release();
	EXPECT_GE(f.bar->Value(), 40);
	float stopped = f.bar->Value();
	f.app.WaitUntilIdle();
	EXPECT_EQ(f.bar->Value(), stopped);
}

TEST(ScrollBar, TheThumbDragsAndTheTroughPages)
{
	Fixture f;
	BRect thumb = f.Screen(f.bar->ThumbFrame());
	BRect down = f.Screen(f.bar->IncrementArrowFrame());
	// A click in the trough below the thumb pages down by the big step.
	f.app.Click(BPoint(Fixture::Middle(thumb).x, down.top - 3));
	EXPECT_EQ(f.bar->Value(), 150);
	thumb = f.Screen(f.bar->ThumbFrame());
	f.app.Click(BPoint(Fixture::Middle(thumb).x, thumb.top - 3));
	EXPECT_EQ(f.bar->Value(), 0);

	// The thumb follows the pointer; the far end is the maximum.
	thumb = f.Screen(f.bar->ThumbFrame());
	BPoint grab = Fixture::Middle(thumb);
	f.app.Drag(grab, BPoint(grab.x, grab.y + 1000));
	EXPECT_EQ(f.bar->Value(), 800);
	EXPECT_EQ(f.document->Bounds().top, 800);
	thumb = f.Screen(f.bar->ThumbFrame());
	grab = Fixture::Middle(thumb);
	f.app.Drag(grab, BPoint(grab.x + 30, grab.y - 2000));
	EXPECT_EQ(f.bar->Value(), 0);
}

TEST(ScrollBar, FollowsItsTargetAndATargetSetLater)
{
	Fixture f;
	f.window->Lock();
	f.document->ScrollTo(BPoint(0, 120));
	EXPECT_EQ(f.bar->Value(), 120);
	size_t scrolls = f.document->scrolls.size();
	f.bar->SetValue(120); // no change, no scroll
	EXPECT_EQ(f.document->scrolls.size(), scrolls);
	// Out of the range: kept within it.
	f.bar->SetValue(5000);
	EXPECT_EQ(f.bar->Value(), 800);
	f.bar->SetProportion(3); // a document smaller than its view
	EXPECT_EQ(f.bar->Proportion(), 1);

	BView* other = new BView(BRect(0, 0, 49, 49), "other", B_FOLLOW_NONE, 0);
	f.window->AddChild(other);
	other->ScrollTo(BPoint(0, 33));
	BScrollBar* loose = new BScrollBar(BRect(250, 0, 264, 100), "loose", nullptr, 0, 100,
	    B_VERTICAL);
	f.window->AddChild(loose);
	loose->SetTarget(other);
	EXPECT_EQ(loose->Value(), 33);
	loose->SetValue(50);
	EXPECT_EQ(other->Bounds().top, 50);
	// The target going away leaves the bar without one.
	other->RemoveSelf();
	delete other;
	EXPECT_EQ(loose->Target(), nullptr);
	loose->SetValue(10);
	f.window->Unlock();
}

TEST(ScrollBar, TheWheelScrollsTheViewUnderThePointer)
{
	Fixture f;
	f.app.MoveTo(BPoint(100, 100)); // over the document
	f.app.Screen()->Wheel(0, 2);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(f.bar->Value(), 60); // two notches of three small steps
	f.app.Screen()->Wheel(0, -1);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(f.bar->Value(), 30);
	// Over the bar itself.
	BRect thumb = f.Screen(f.bar->ThumbFrame());
	f.app.MoveTo(BPoint(thumb.left + 2, thumb.bottom + 2));
	f.app.Screen()->Wheel(0, 1);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(f.bar->Value(), 60);
	// Over a child of the target: the wheel goes up to the view with the bars.
	f.window->Lock();
	f.document->AddChild(new BView(BRect(0, 0, 49, 49), "child", B_FOLLOW_NONE, 0));
	f.window->Unlock();
	f.app.MoveTo(BPoint(20, 20));
	f.app.Screen()->Wheel(0, 1);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(f.bar->Value(), 90);
}
