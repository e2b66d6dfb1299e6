#include "widgets_extra/DropZone.h"

#include <app/Application.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/HeadlessApp.h"

namespace {

constexpr uint32 kYellow = 0xfafa00;
constexpr uint32 kBlack = 0x000000;
// Long enough that the thread makes exactly one step by itself (a stop wakes it at once).
constexpr bigtime_t kOneStepOnly = 3600LL * 1000000;

// A drop zone that tells each step of its animator.
class CountingZone : public DropZone
{
public:
	CountingZone(BRect frame, int border, int crossLine, bigtime_t delay) :
	    DropZone(frame, "zone", border, crossLine, delay, B_FOLLOW_NONE, 0),
	    steps(create_sem(0, "steps"))
	{
	}
	~CountingZone() override
	{
		Halt();
		delete_sem(steps);
	}
	void Anim() override
	{
		DropZone::Anim();
		release_sem(steps);
	}
	bool WaitStep() { return acquire_sem_etc(steps, 1, B_RELATIVE_TIMEOUT, 10000000) == B_OK; }

	sem_id steps;
};

// A window at (100, 100) holding one zone at its top-left corner.
struct Fixture
{
	Fixture(BRect frame = BRect(0, 0, 100, 60), int border = 5, int crossLine = 5,
	    bigtime_t delay = kOneStepOnly) :
	    app(800, 600)
	{
		window = new BWindow(BRect(100, 100, 100 + std::max(200.0f, frame.right + 20),
		                         100 + std::max(150.0f, frame.bottom + 20)),
		    "zone", B_TITLED_WINDOW, 0);
		BView* back = new BView(window->Bounds(), "back", B_FOLLOW_ALL, B_WILL_DRAW);
		back->SetViewColor(255, 255, 255);
		window->AddChild(back);
		zone = new CountingZone(frame, border, crossLine, delay);
		back->AddChild(zone);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	~Fixture()
	{
		window->Lock();
		window->Quit();
	}
	// Starts the march and waits for the thread's first step.
	void Start()
	{
		window->Lock();
		EXPECT_TRUE(zone->StartDropping());
		window->Unlock();
		EXPECT_TRUE(zone->WaitStep());
	}
	float Phase()
	{
		window->Lock();
		float phase = zone->Phase();
		window->Unlock();
		return phase;
	}
	uint32 Pixel(float x, float y) { return app.PixelAt(BPoint(100 + x, 100 + y)) & 0xffffff; }

	kits_testing::HeadlessApp app;
	BWindow* window;
	CountingZone* zone;
};

bool
ThreadAlive(thread_id thread)
{
	thread_info info;
	return get_thread_info(thread, &info) == B_OK;
}

} // namespace

TEST(DropZoneTest, CrossLineFiveGivesItsPenAndStripeImages)
{
	Fixture f;
	EXPECT_EQ(f.zone->CrossLineSize(), 5);
	EXPECT_EQ(f.zone->PenSize(), 8);
	EXPECT_EQ(f.zone->HorizontalBitmap()->Bounds(), BRect(0, 0, 640, 40));
	EXPECT_EQ(f.zone->VerticalBitmap()->Bounds(), BRect(0, 0, 40, 640));
	EXPECT_EQ(f.zone->Phase(), 0);
	EXPECT_FALSE(f.zone->IsDropping());
}

TEST(DropZoneTest, PhaseCyclesFromFourCrossLinesDownToZero)
{
	Fixture f;
	f.Start();
	EXPECT_EQ(f.Phase(), 20);
	for (int expected = 19; expected >= 0; expected--) {
		f.zone->Anim();
		ASSERT_EQ(f.Phase(), expected);
	}
	f.zone->Anim();
	EXPECT_EQ(f.Phase(), 20);
}

TEST(DropZoneTest, AStepWhileNotDroppingChangesNothing)
{
	Fixture f;
	f.zone->Anim();
	EXPECT_TRUE(f.zone->WaitStep());
	EXPECT_EQ(f.Phase(), 0);
	f.Start();
	f.window->Lock();
	EXPECT_FALSE(f.zone->StopDropping());
	f.window->Unlock();
	f.zone->Anim();
	EXPECT_EQ(f.Phase(), 20);
}

TEST(DropZoneTest, StartingTwiceRunsOneThreadAndStoppingIdleStaysStopped)
{
	Fixture f;
	f.window->Lock();
	EXPECT_FALSE(f.zone->StopDropping());
	EXPECT_FALSE(f.zone->IsRunning());
	EXPECT_TRUE(f.zone->StartDropping());
	thread_id first = f.zone->Thread();
	EXPECT_GT(first, 0);
	EXPECT_TRUE(f.zone->StartDropping());
	EXPECT_EQ(f.zone->Thread(), first);
	EXPECT_FALSE(f.zone->ToggleDropping());
	EXPECT_EQ(f.zone->Thread(), 0);
	// Started again at once: the stopped thread is waited for, never left beside the new one.
	EXPECT_TRUE(f.zone->ToggleDropping());
	EXPECT_FALSE(ThreadAlive(first));
	f.window->Unlock();
}

TEST(DropZoneTest, BandsAndBoxCoverTheirAreas)
{
	Fixture f;
	// The inner box: black, inset by the band.
	f.window->Lock();
	EXPECT_EQ(f.zone->ChildAt(0)->Frame(), BRect(5, 5, 95, 55));
	f.window->Unlock();
	EXPECT_EQ(f.Pixel(50, 30), kBlack);
	// Each band holds both colours of the tape; the white background starts right after it.
	struct Band
	{
		BRect area;
	} bands[] = {{BRect(0, 0, 100, 4)}, {BRect(0, 56, 100, 60)}, {BRect(0, 6, 4, 54)},
	    {BRect(96, 6, 100, 54)}};
	for (const Band& band : bands) {
		int yellow = 0, black = 0, other = 0;
		for (float y = band.area.top; y <= band.area.bottom; y++) {
			for (float x = band.area.left; x <= band.area.right; x++) {
				uint32 p = f.Pixel(x, y);
				yellow += p == kYellow;
				black += p == kBlack;
				other += p != kYellow && p != kBlack;
			}
		}
		EXPECT_GT(yellow, 0) << band.area.left << "," << band.area.top;
		EXPECT_GT(black, 0) << band.area.left << "," << band.area.top;
		EXPECT_LT(other, (yellow + black) / 4) << band.area.left << "," << band.area.top;
	}
	EXPECT_EQ(f.Pixel(101, 30), 0xffffffu);
	EXPECT_EQ(f.Pixel(50, 61), 0xffffffu);
}

// Stripes are 45° lines 20 pixels apart: at phase p a pixel (x, y) of any band is in the middle
// of a black stripe when x - y + p = 15 (mod 20) and in the middle of a yellow one at 5; 0 when
// it is near an edge of a stripe.
uint32
Middle(float x, float y, float phase)
{
	int k = (((int)(x - y + phase)) % 20 + 20) % 20;
	return k == 15 ? 0xff000000 : k == 5 ? 0xfffafa00 : 0;
}

// Checks every pixel of area that lies in the middle of a stripe; returns how many there were.
int
CheckStripes(Fixture& f, BRect area, float phase)
{
	int checked = 0;
	for (float y = area.top; y <= area.bottom; y++) {
		for (float x = area.left; x <= area.right; x++) {
			uint32 expected = Middle(x, y, phase);
			if (expected == 0)
				continue;
			checked++;
			EXPECT_EQ(f.Pixel(x, y), expected & 0xffffff)
			    << "phase " << phase << " at " << x << "," << y;
			if (f.Pixel(x, y) != (expected & 0xffffff))
				return checked;
		}
	}
	return checked;
}

TEST(DropZoneTest, StripesMarchRightOnTopAndBottomAndUpOnTheSides)
{
	Fixture f;
	f.Start(); // phase 20
	BRect bands[] = {
	    BRect(0, 0, 100, 4), BRect(0, 56, 100, 60), BRect(0, 6, 4, 54), BRect(96, 6, 100, 54)};
	for (float phase : {20.0f, 15.0f}) {
		while (f.Phase() != phase)
			f.zone->Anim();
		ASSERT_TRUE(f.app.WaitUntilIdle());
		for (BRect band : bands)
			EXPECT_GT(CheckStripes(f, band, phase), 0);
	}
	// Five steps later the black stripe that crossed the top row at x = 17 crosses it at 22,
	// and the one that crossed the left column at y = 27 crosses it at 22.
	EXPECT_EQ(f.Pixel(22, 2), kBlack);
	EXPECT_EQ(f.Pixel(12, 2), kYellow);
	EXPECT_EQ(f.Pixel(2, 22), kBlack);
	EXPECT_EQ(f.Pixel(2, 32), kYellow);
}

TEST(DropZoneTest, LeavingTheWindowEndsTheThreadBeforeTheViewGoes)
{
	Fixture f(BRect(0, 0, 100, 60), 5, 5, 1000);
	f.Start();
	thread_id thread = f.zone->Thread();
	ASSERT_TRUE(ThreadAlive(thread));
	f.window->Lock();
	// The thread waits for the lock this thread holds: the wait for it must not deadlock.
	ASSERT_TRUE(f.zone->RemoveSelf());
	EXPECT_FALSE(ThreadAlive(thread));
	EXPECT_FALSE(f.zone->IsRunning());
	EXPECT_FALSE(f.zone->IsDropping());
	f.window->Unlock();
	float phase = f.zone->Phase();
	// Detached, no step changes anything any more.
	f.zone->Anim();
	EXPECT_EQ(f.zone->Phase(), phase);
	delete f.zone;
}

TEST(DropZoneTest, DeletingARunningZoneOrItsWindowEndsTheThread)
{
	for (bool wholeWindow : {false, true}) {
		Fixture f(BRect(0, 0, 100, 60), 5, 5, 1000);
		f.Start();
		thread_id thread = f.zone->Thread();
		ASSERT_TRUE(ThreadAlive(thread));
		f.window->Lock();
		if (wholeWindow) {
			f.window->Quit();
			f.window = new BWindow(BRect(0, 0, 10, 10), "other", B_TITLED_WINDOW, 0);
		} else {
			delete f.zone;
			f.window->Unlock();
		}
		EXPECT_FALSE(ThreadAlive(thread)) << (wholeWindow ? "window" : "view");
	}
}

TEST(DropZoneTest, PartialRedrawsFarFromThePatternsOriginKeepTheStripes)
{
	// Areas whose corner lies far from the pattern's origin (along the top band past half a
	// tile, in the bottom and right bands 11 pixels past a period) and that reach far enough
	// from it that an unreduced offset would read past the stripe image.
	Fixture f(BRect(0, 0, 600, 140), 30, 5);
	BRect parts[] = {BRect(170, 0, 600, 29), BRect(0, 111, 600, 140), BRect(571, 31, 600, 109)};
	f.window->Lock();
	for (BRect part : parts) {
		f.zone->SetHighColor(255, 255, 255);
		f.zone->FillRect(part);
		f.zone->Invalidate(part);
		f.window->UpdateIfNeeded();
	}
	f.window->Unlock();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	for (BRect part : parts)
		EXPECT_GT(CheckStripes(f, part, 0), 0);
}
