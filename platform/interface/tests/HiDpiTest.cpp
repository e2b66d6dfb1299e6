// Windows on a headless screen of scale 2: the views keep their coordinates while the painter
// draws every pixel of theirs as a 2 x 2 block, text at twice the size, and the pointer's device
// pixels arrive halved.
#include <app/Application.h>
#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

constexpr int32 kScale = 2;
const BRect kFrame(10, 20, 129, 99); // the window, in screen (program) pixels
const char* kText = "Hg";

uint32
rgb(uint8 r, uint8 g, uint8 b)
{
	return 0xff000000u | (uint32)r << 16 | (uint32)g << 8 | b;
}

BFont
text_font(float size)
{
	BFont font(be_plain_font);
	font.SetSize(size);
	return font;
}

class Canvas : public BView
{
public:
	Canvas() : BView(kFrame.OffsetToCopy(0, 0), "canvas", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(255, 255, 255);
		SetLowColor(255, 255, 255);
	}
	void Draw(BRect) override
	{
		SetHighColor(255, 0, 0);
		FillRect(BRect(5, 5, 14, 9));
		SetHighColor(0, 0, 255);
		StrokeLine(BPoint(20, 30), BPoint(29, 30));
		SetPenSize(3);
		StrokeLine(BPoint(20, 40), BPoint(29, 40));
		SetPenSize(1);
		SetHighColor(0, 0, 0);
		SetFont(&font);
		DrawString(kText, BPoint(60, 40));
	}
	void MouseDown(BPoint where) override { downs.push_back(where); }

	BFont font = text_font(12);
	std::vector<BPoint> downs;
};

class HiDpiTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fApp = std::make_unique<kits_testing::HeadlessApp>(300, 200);
		fApp->Screen()->SetScale(kScale);
		fWindow = new BWindow(kFrame, "scaled", B_TITLED_WINDOW, 0);
		fCanvas = new Canvas;
		fWindow->AddChild(fCanvas);
		fWindow->Show();
		ASSERT_TRUE(fApp->WaitUntilIdle());
	}
	void TearDown() override
	{
		fWindow->Lock();
		fWindow->Quit();
		fApp.reset();
	}
	// The device pixel of the screen.
	uint32 Pixel(int32 x, int32 y) { return fApp->Screen()->PixelAt(x, y); }
	// Checks that, around the view rectangle `r` (inclusive, view coordinates), exactly its
	// doubled device pixels have the colour.
	void ExpectDoubled(BRect r, uint32 colour)
	{
		int32 left = (int32)(kFrame.left + r.left) * kScale;
		int32 top = (int32)(kFrame.top + r.top) * kScale;
		int32 right = (int32)(kFrame.left + r.right + 1) * kScale - 1;
		int32 bottom = (int32)(kFrame.top + r.bottom + 1) * kScale - 1;
		for (int32 y = top - 2; y <= bottom + 2; y++) {
			for (int32 x = left - 2; x <= right + 2; x++) {
				bool inside = x >= left && x <= right && y >= top && y <= bottom;
				SCOPED_TRACE(testing::Message() << "device pixel " << x << "," << y);
				if (inside)
					ASSERT_EQ(Pixel(x, y), colour);
				else
					ASSERT_EQ(Pixel(x, y), rgb(255, 255, 255));
			}
		}
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	BWindow* fWindow = nullptr;
	Canvas* fCanvas = nullptr;
};

TEST_F(HiDpiTest, ProgramsSeeTheirOwnPixels)
{
	EXPECT_EQ(fApp->Screen()->Scale(), kScale);
	EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 299, 199));
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(fWindow->Frame(), kFrame);
	EXPECT_EQ(fCanvas->Bounds(), kFrame.OffsetToCopy(0, 0));
	EXPECT_EQ(fCanvas->ConvertToScreen(BPoint(0, 0)), kFrame.LeftTop());
	fWindow->Unlock();
	// The backing store is at the device's resolution.
	display::Image all;
	ASSERT_EQ(fApp->Screen()->Capture(display::DisplayRect{0, 0, 300, 200}, false, &all), B_OK);
	EXPECT_EQ(all.width, 600);
	EXPECT_EQ(all.height, 400);
}

TEST_F(HiDpiTest, ShapesCoverTheirDoubledPixels)
{
	ExpectDoubled(BRect(5, 5, 14, 9), rgb(255, 0, 0));
	ExpectDoubled(BRect(20, 30, 29, 30), rgb(0, 0, 255));
	// A pen of 3 covers rows 39..41 of the view: six device rows.
	ExpectDoubled(BRect(20, 39, 29, 41), rgb(0, 0, 255));
}

TEST_F(HiDpiTest, TextIsRenderedAtTwiceTheSizeNotEnlarged)
{
	// The same text drawn at scale 1 at twice the size, from twice the pen position, gives the
	// very same pixels: glyphs come from the font at the device's resolution.
	BRect bounds(0, 0, 239, 159);
	BBitmap reference(bounds, B_RGB32, true);
	ASSERT_EQ(reference.InitCheck(), B_OK);
	BView* view = new BView(bounds, "reference", B_FOLLOW_NONE, 0);
	reference.AddChild(view);
	ASSERT_TRUE(reference.Lock());
	view->SetHighColor(255, 255, 255);
	view->FillRect(bounds);
	view->SetHighColor(0, 0, 0);
	view->SetLowColor(255, 255, 255);
	BFont big = text_font(24);
	view->SetFont(&big);
	view->DrawString(kText, BPoint(120, 80));
	view->Sync();
	reference.Unlock();

	// Around the text (view pixels 55..119 x 20..55), away from the other shapes.
	int32 inked = 0, partial = 0;
	for (int32 y = 40; y < 112; y++) {
		const uint32* row =
		    (const uint32*)((const uint8*)reference.Bits() + (size_t)y * reference.BytesPerRow());
		for (int32 x = 110; x < 240; x++) {
			uint32 expected = row[x] | 0xff000000u;
			uint32 got = Pixel((int32)kFrame.left * kScale + x, (int32)kFrame.top * kScale + y);
			ASSERT_EQ(got, expected) << "at " << x << "," << y;
			if (expected != rgb(255, 255, 255))
				inked++;
			if (expected != rgb(255, 255, 255) && expected != rgb(0, 0, 0))
				partial++;
		}
	}
	EXPECT_GT(inked, 100);
	EXPECT_GT(partial, 10);
	// Crisp text is not made of 2 x 2 blocks: some anti-aliased pixel differs from its
	// neighbour in the same block.
	bool blocky = true;
	for (int32 y = 40; y + 1 < 112 && blocky; y += 2) {
		for (int32 x = 110; x + 1 < 240; x += 2) {
			uint32 a = Pixel((int32)kFrame.left * kScale + x, (int32)kFrame.top * kScale + y);
			uint32 b = Pixel((int32)kFrame.left * kScale + x + 1, (int32)kFrame.top * kScale + y);
			uint32 c = Pixel((int32)kFrame.left * kScale + x, (int32)kFrame.top * kScale + y + 1);
			if (a != b || a != c) {
				blocky = false;
				break;
			}
		}
	}
	EXPECT_FALSE(blocky);
	// The advance the program sees stays that of its own size.
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_NEAR(fCanvas->StringWidth(kText), big.StringWidth(kText) / 2, 1.0);
	fWindow->Unlock();
}

TEST_F(HiDpiTest, AClickAtDevicePixelsArrivesInTheViewsCoordinates)
{
	// View (30, 25) is screen (40, 45): device pixels (80..81, 90..91).
	struct
	{
		int32 x, y;
	} clicks[] = {{80, 90}, {81, 91}};
	for (auto& c : clicks) {
		fApp->Screen()->Click(c.x, c.y);
		ASSERT_TRUE(fApp->WaitUntilIdle());
	}
	ASSERT_TRUE(fWindow->Lock());
	ASSERT_EQ(fCanvas->downs.size(), 2u);
	EXPECT_EQ(fCanvas->downs[0], BPoint(30, 25));
	EXPECT_EQ(fCanvas->downs[1], BPoint(30, 25));
	BPoint where;
	uint32 buttons;
	fCanvas->GetMouse(&where, &buttons, false);
	EXPECT_EQ(where, BPoint(30, 25));
	fWindow->Unlock();
}

TEST_F(HiDpiTest, CopyBitsMovesWholeBlocks)
{
	// CopyBits in view coordinates moves the doubled pixels.
	ASSERT_TRUE(fWindow->Lock());
	fCanvas->CopyBits(BRect(5, 5, 14, 9), BRect(5, 50, 14, 54));
	fCanvas->Sync();
	fWindow->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ExpectDoubled(BRect(5, 50, 14, 54), rgb(255, 0, 0));
}

TEST_F(HiDpiTest, ScrollingAViewShowsItsContentMovedByWholeBlocks)
{
	// Bands of 10 rows, red and green by turns, in the view's own coordinates.
	class Bands : public BView
	{
	public:
		Bands() : BView(BRect(0, 0, 39, 39), "bands", B_FOLLOW_NONE, B_WILL_DRAW) {}
		void Draw(BRect update) override
		{
			for (int32 band = 0; band < 20; band++) {
				SetHighColor(band % 2 ? 0 : 255, band % 2 ? 255 : 0, 0);
				FillRect(BRect(0, band * 10, 39, band * 10 + 9) & update);
			}
		}
	};
	ASSERT_TRUE(fWindow->Lock());
	Bands* bands = new Bands;
	fCanvas->AddChild(bands);
	bands->MoveTo(70, 0);
	fWindow->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(fWindow->Lock());
	bands->ScrollBy(0, 5); // the old pixels move up; a strip at the bottom is drawn
	fWindow->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// View row r (window row r) now shows content row r + 5.
	for (int32 row = 0; row < 40; row++) {
		uint32 expected = (row + 5) / 10 % 2 ? rgb(0, 255, 0) : rgb(255, 0, 0);
		for (int32 dy = 0; dy < kScale; dy++) {
			int32 y = ((int32)kFrame.top + row) * kScale + dy;
			for (int32 x = ((int32)kFrame.left + 70) * kScale;
			     x < ((int32)kFrame.left + 110) * kScale; x += 7)
				ASSERT_EQ(Pixel(x, y), expected) << "view row " << row << ", device " << x << ","
				                                 << y;
		}
	}
}

TEST(HiDpiScale, TheSettingsAndTheScreensDpiChooseTheScale)
{
	struct
	{
		const char* kits;
		const char* gdk;
		double dpi;
		int32 scale;
	} cases[] = {
	    {nullptr, nullptr, 0, 1},
	    {nullptr, nullptr, 96, 1},
	    {nullptr, nullptr, 120, 1},
	    {nullptr, nullptr, 144, 2},
	    {nullptr, nullptr, 192, 2},
	    {nullptr, nullptr, 288, 3},
	    {"2", nullptr, 96, 2},
	    {nullptr, "3", 96, 3},
	    {"1", "2", 192, 1}, // the kits' own setting first
	    {"", "2", 96, 2},   // empty is unset
	    {"x", nullptr, 144, 2},
	    {"9", nullptr, 96, 4},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(testing::Message() << (c.kits ? c.kits : "-") << " " << (c.gdk ? c.gdk : "-")
		                                << " " << c.dpi);
		c.kits != nullptr ? setenv("KITS_SCALE", c.kits, 1) : unsetenv("KITS_SCALE");
		c.gdk != nullptr ? setenv("GDK_SCALE", c.gdk, 1) : unsetenv("GDK_SCALE");
		EXPECT_EQ(display::scale_from_environment(c.dpi), c.scale);
	}
	unsetenv("KITS_SCALE");
	unsetenv("GDK_SCALE");
}

} // namespace
