#include "Canvas.h"

#include <interface/Font.h>
#include <interface/font/FontEngine.h>
#include <support/String.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace graphics_testing;

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontTest : public ::testing::Test
{
protected:
	void SetUp() override { BPrivate::pin_font_file(kDejaVuSans); }
	void TearDown() override { BPrivate::pin_font_file(nullptr); }
};

// Counts ink pixels that are neither white nor black.
int
grey_pixels(Canvas& c)
{
	int n = 0;
	for (int y = 0; y < c.height; y++) {
		for (int x = 0; x < c.width; x++) {
			rgb_color p = c.At(x, y);
			if (p != kWhite && p != kBlack)
				n++;
		}
	}
	return n;
}

} // namespace

TEST_F(FontTest, DefaultFontsAndPinnedFile)
{
	font_family family;
	font_style style;
	be_plain_font->GetFamilyAndStyle(&family, &style);
	EXPECT_STREQ(family, "DejaVu Sans");
	EXPECT_STREQ(style, "Book");
	EXPECT_EQ(be_plain_font->Size(), 12.0f);
	EXPECT_TRUE(be_bold_font->Face() & B_BOLD_FACE);
	be_fixed_font->GetFamilyAndStyle(&family, &style);
	EXPECT_STREQ(family, "DejaVu Sans Mono");
	EXPECT_EQ(BPrivate::font_file_for(*be_plain_font), kDejaVuSans);
	EXPECT_EQ(BPrivate::font_file_for(*be_fixed_font), kDejaVuSans);
}

TEST_F(FontTest, MetricsComeFromTheFaceAndScaleWithSize)
{
	BFont font;
	font_height h12, h24;
	font.GetHeight(&h12);
	// DejaVu Sans: ascender 1901 and descender 483 units of 2048.
	EXPECT_NEAR(h12.ascent, 12 * 1901 / 2048.0, 1e-3);
	EXPECT_NEAR(h12.descent, 12 * 483 / 2048.0, 1e-3);
	EXPECT_GE(h12.leading, 0);
	font.SetSize(24);
	font.GetHeight(&h24);
	EXPECT_FLOAT_EQ(h24.ascent, 2 * h12.ascent);
	EXPECT_FLOAT_EQ(h24.descent, 2 * h12.descent);
}

TEST_F(FontTest, WidthsAreAdditiveFractionalAndScale)
{
	BFont font;
	float a = font.StringWidth("a"), b = font.StringWidth("b"), ab = font.StringWidth("ab");
	EXPECT_GT(a, 0);
	EXPECT_NEAR(ab, a + b, 1e-4);
	EXPECT_NE(a, std::floor(a)); // unhinted, so fractional
	EXPECT_EQ(font.StringWidth(""), 0);
	EXPECT_EQ(font.StringWidth(nullptr), 0);
	EXPECT_NEAR(font.StringWidth("abc", 2), ab, 1e-4);
	BFont big(font);
	big.SetSize(36);
	EXPECT_NEAR(big.StringWidth("Corvale"), 3 * font.StringWidth("Corvale"), 1e-3);

	const char* strings[] = {"a", "ab", "abc"};
	int32 lengths[] = {1, 2, 3};
	float widths[3];
	font.GetStringWidths(strings, lengths, 3, widths);
	EXPECT_NEAR(widths[1], ab, 1e-4);

	float escapements[4];
	font.GetEscapements("a\xc3\xa9z", 4, escapements); // three characters, one of two bytes
	EXPECT_NEAR(escapements[0] * font.Size(), a, 1e-4);
	EXPECT_NEAR((escapements[0] + escapements[1] + escapements[2]) * 12,
		font.StringWidth("a\xc3\xa9z"), 1e-3);
	EXPECT_EQ(escapements[3], 0);

	// Digits share one advance, which the truncation tests rely on.
	EXPECT_NEAR(font.StringWidth("0"), font.StringWidth("7"), 1e-5);
}

TEST_F(FontTest, InvalidUtf8IsTheReplacementCharacter)
{
	BFont font;
	float replacement = font.StringWidth("\xef\xbf\xbd");
	EXPECT_GT(replacement, 0);
	EXPECT_NEAR(font.StringWidth("\xff"), replacement, 1e-4);
	EXPECT_NEAR(font.StringWidth("\xc3"), replacement, 1e-4); // truncated sequence
	EXPECT_NEAR(font.StringWidth("\xed\xa0\x80"), 3 * replacement, 1e-4); // a surrogate
	EXPECT_NEAR(font.StringWidth("\xe0\x80\xaf"), 3 * replacement, 1e-4); // overlong

	std::vector<uint32> cps;
	BPrivate::decode_utf8("a\xf0\x9f\x98\x80z", -1, cps);
	ASSERT_EQ(cps.size(), 3u);
	EXPECT_EQ(cps[1], 0x1f600u);
}

TEST_F(FontTest, TruncationModes)
{
	BFont font;
	const char* digits = "0123456789";
	float room = font.StringWidth("0123") + font.StringWidth("\xe2\x80\xa6");
	struct Case {
		uint32 mode;
		const char* expected;
	} cases[] = {
		{B_TRUNCATE_END, "0123\xe2\x80\xa6"},
		{B_TRUNCATE_BEGINNING, "\xe2\x80\xa6" "6789"},
		{B_TRUNCATE_MIDDLE, "01\xe2\x80\xa6" "89"},
		{B_TRUNCATE_SMART, "01\xe2\x80\xa6" "89"},
	};
	for (const Case& c : cases) {
		std::string out = BPrivate::truncate_text(font, digits, c.mode, room + 0.01f);
		EXPECT_EQ(out, c.expected) << "mode " << c.mode;
		EXPECT_LE(font.StringWidth(out.c_str()), room + 0.01f);
	}
	// Text that fits is left alone; a width below the ellipsis leaves nothing.
	EXPECT_EQ(BPrivate::truncate_text(font, digits, B_TRUNCATE_END, 1000), digits);
	EXPECT_EQ(BPrivate::truncate_text(font, digits, B_TRUNCATE_MIDDLE, 1), "");
	// Multi-byte characters are never cut in half.
	std::string accents = BPrivate::truncate_text(font, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
		B_TRUNCATE_END, font.StringWidth("\xc3\xa9\xe2\x80\xa6") + 0.01f);
	EXPECT_EQ(accents, "\xc3\xa9\xe2\x80\xa6");

	// Smart truncation cuts where words meet.
	const char* path = "1111/2222/3333/4444";
	float width = font.StringWidth("1111/2222/33");
	std::string smart = BPrivate::truncate_text(font, path, B_TRUNCATE_SMART, width);
	EXPECT_EQ(smart, "1111/\xe2\x80\xa6/4444");
	EXPECT_LE(font.StringWidth(smart.c_str()), width);

	char out0[64], out1[64];
	char* outs[] = {out0, out1};
	const char* ins[] = {"0123456789", "01"};
	font.GetTruncatedStrings(ins, 2, B_TRUNCATE_END, room + 0.01f, outs);
	EXPECT_STREQ(out0, "0123\xe2\x80\xa6");
	EXPECT_STREQ(out1, "01");
}

TEST_F(FontTest, DrawStringAdvancesThePenOnTheBaseline)
{
	Canvas c(80, 20);
	BFont font;
	c.painter.State().font = font;
	BPoint end = c.painter.DrawString("Hg", -1, BPoint(5, 14));
	EXPECT_NEAR(end.x, 5 + font.StringWidth("Hg"), 1e-3);
	EXPECT_EQ(end.y, 14);
	font_height h;
	font.GetHeight(&h);
	BRect ink = c.InkBounds();
	ASSERT_TRUE(ink.IsValid());
	// H stands on the baseline (its bottom row is the one above y = 14); g descends below it.
	EXPECT_GE(ink.left, 5);
	EXPECT_LE(ink.right, end.x + 1);
	EXPECT_GE(ink.top, 14 - std::ceil(h.ascent) - 1);
	EXPECT_GT(ink.bottom, 14);
	EXPECT_LE(ink.bottom, 14 + std::ceil(h.descent) + 1);
	EXPECT_GT(grey_pixels(c), 0); // anti-aliased by default
}

TEST_F(FontTest, TextWithoutAntialiasingIsTwoColoured)
{
	Canvas c(80, 20);
	BFont font;
	font.SetSize(10);
	font.SetFlags(B_DISABLE_ANTIALIASING);
	c.painter.State().font = font;
	c.painter.DrawString("Link line", -1, BPoint(2, 14));
	EXPECT_TRUE(c.InkBounds().IsValid());
	EXPECT_EQ(grey_pixels(c), 0);
}

TEST_F(FontTest, RotatedTextReadsUpward)
{
	Canvas c(60, 200);
	BFont font;
	font.SetSize(30);
	font.SetRotation(90);
	c.painter.State().font = font;
	float width = font.StringWidth("CORVALE");
	BPoint pen(40, width + 10);
	BPoint end = c.painter.DrawString("CORVALE", -1, pen);
	EXPECT_NEAR(end.x, pen.x, 1e-3);
	EXPECT_NEAR(end.y, pen.y - width, 1e-2);
	font_height h;
	font.GetHeight(&h);
	BRect ink = c.InkBounds();
	ASSERT_TRUE(ink.IsValid());
	// The letters' tops point left, toward smaller x; the text runs up from the pen.
	EXPECT_GT(ink.Height(), 3 * ink.Width());
	EXPECT_LE(ink.bottom, pen.y + 1);
	EXPECT_GE(ink.top, pen.y - width - 2);
	EXPECT_LT(ink.right, pen.x + 2); // capitals have no descent
	EXPECT_GE(ink.left, pen.x - std::ceil(h.ascent) - 1);
}

TEST_F(FontTest, SynthesisedFacesAndFallbackBox)
{
	BFont regular, bold, italic;
	bold.SetFace(B_BOLD_FACE);
	italic.SetFace(B_ITALIC_FACE);
	EXPECT_GT(bold.StringWidth("Corvale"), regular.StringWidth("Corvale"));
	EXPECT_NEAR(italic.StringWidth("Corvale"), regular.StringWidth("Corvale"), 1e-4);
	font_family family;
	font_style style;
	italic.GetFamilyAndStyle(&family, &style);
	EXPECT_STREQ(family, "DejaVu Sans");
	EXPECT_TRUE(italic.Face() & B_ITALIC_FACE);

	Canvas r(30, 20), i(30, 20);
	r.painter.State().font = regular;
	i.painter.State().font = italic;
	r.painter.DrawString("l", -1, BPoint(10, 15));
	i.painter.DrawString("l", -1, BPoint(10, 15));
	// The slanted stem reaches further right at its top.
	EXPECT_GT(i.InkBounds().right, r.InkBounds().right);

	// An unassigned code point has no glyph anywhere: a box of 0.6 em is drawn.
	const char* unassigned = "\xcd\xb8"; // U+0378
	bool has = true;
	regular.GetHasGlyphs(unassigned, 1, &has);
	EXPECT_FALSE(has);
	EXPECT_NEAR(regular.StringWidth(unassigned), 0.6f * 12, 1e-4);
	Canvas box(20, 20);
	box.painter.State().font = regular;
	box.painter.DrawString(unassigned, -1, BPoint(2, 15));
	EXPECT_TRUE(box.InkBounds().IsValid());
}

TEST_F(FontTest, FamiliesAndUnknownNames)
{
	BFont font;
	EXPECT_EQ(font.SetFamilyAndStyle("No Such Family 42", "Book"), B_NAME_NOT_FOUND);
	font_family family;
	font.GetFamilyAndStyle(&family, nullptr);
	EXPECT_STREQ(family, "DejaVu Sans");
	EXPECT_EQ(font.SetFamilyAndFace("DejaVu Sans Mono", B_REGULAR_FACE), B_OK);
	EXPECT_GE(count_font_families(), 1);
	EXPECT_EQ(get_font_family(count_font_families(), &family), B_BAD_VALUE);
	EXPECT_EQ(get_font_family(0, &family), B_OK);
}

TEST(Font, FixedFontIsFixedWithoutThePin)
{
	EXPECT_TRUE(be_fixed_font->IsFixed());
	EXPECT_NEAR(be_fixed_font->StringWidth("i"), be_fixed_font->StringWidth("W"), 1e-5);
	EXPECT_FALSE(be_plain_font->IsFixed());
	EXPECT_NE(BPrivate::font_file_for(*be_bold_font).find("Bold"), std::string::npos);
}

TEST_F(FontTest, GlyphCacheKeepsToItsBudget)
{
	// Every printable ASCII character at 400 pixels: nearly twice the budget in coverage.
	std::string text;
	for (char ch = '!'; ch <= '~'; ch++)
		text += ch;
	Canvas c(4, 4);
	c.painter.State().font.SetSize(400);
	c.painter.DrawString(text.c_str(), -1, BPoint(0, 2));
	EXPECT_LE(BPrivate::glyph_cache_bytes(), BPrivate::kGlyphCacheBudget);
}

TEST_F(FontTest, NonFiniteRotationsLeaveThePenFinite)
{
	for (float rotation : {INFINITY, -INFINITY, NAN, 1e30f}) {
		BFont font;
		font.SetRotation(rotation);
		EXPECT_TRUE(std::isfinite(font.Rotation())) << rotation;
		Canvas c(40, 20);
		c.painter.State().font = font;
		BPoint end = c.painter.DrawString("ab", -1, BPoint(2, 15));
		EXPECT_TRUE(std::isfinite(end.x) && std::isfinite(end.y)) << rotation;
	}
}

TEST_F(FontTest, MeasuringFromManyThreads)
{
	BFont font;
	float expected = font.StringWidth("The quick brown fox");
	std::vector<std::thread> threads;
	std::vector<float> results(4);
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t] {
			BFont mine;
			mine.SetSize(12 + t % 2 * 0); // same size, different objects
			float w = 0;
			for (int k = 0; k < 200; k++)
				w = mine.StringWidth("The quick brown fox");
			Canvas c(200, 20);
			c.painter.State().font = mine;
			c.painter.DrawString("The quick brown fox", -1, BPoint(0, 15));
			results[t] = w;
		});
	}
	for (std::thread& t : threads)
		t.join();
	for (float r : results)
		EXPECT_EQ(r, expected);
}

TEST_F(FontTest, TruncateStringInPlace)
{
	BFont font;
	float room = font.StringWidth("0123") + font.StringWidth("\xe2\x80\xa6") + 0.01f;
	BString text("0123456789");
	font.TruncateString(&text, B_TRUNCATE_MIDDLE, room);
	EXPECT_STREQ(text.String(), "01\xe2\x80\xa6" "89");
	const char* ins[] = {"0123456789", "abc"};
	BString outs[2];
	font.GetTruncatedStrings(ins, 2, B_TRUNCATE_BEGINNING, room, outs);
	EXPECT_STREQ(outs[0].String(), "\xe2\x80\xa6" "6789");
	EXPECT_STREQ(outs[1].String(), "abc");
}

TEST_F(FontTest, TextInDrawingModesAndPalettes)
{
	BFont font;
	font.SetSize(20);
	font.SetFlags(B_DISABLE_ANTIALIASING);
	// Blending black text over white gives grey (127).
	Canvas blend(40, 30);
	blend.painter.State().font = font;
	blend.painter.State().mode = B_OP_BLEND;
	blend.painter.DrawString("H", -1, BPoint(5, 22));
	BRect ink = blend.InkBounds();
	ASSERT_TRUE(ink.IsValid());
	rgb_color c = blend.At((int)ink.left, (int)(ink.top + ink.bottom) / 2);
	EXPECT_EQ(c, make_color(127, 127, 127));

	// Into a palette canvas, text takes the high colour's palette index.
	Canvas cmap(40, 30, B_CMAP8);
	memset(cmap.pixels.data(), B_TRANSPARENT_8_BIT, cmap.pixels.size());
	cmap.painter.State().font = font;
	cmap.painter.State().mode = B_OP_OVER;
	cmap.painter.State().high = make_color(255, 0, 0);
	cmap.painter.DrawString("H", -1, BPoint(5, 22));
	int red = 0, other = 0;
	for (uint8 p : cmap.pixels) {
		if (p == index_for_color(make_color(255, 0, 0)))
			red++;
		else if (p != B_TRANSPARENT_8_BIT)
			other++;
	}
	EXPECT_GT(red, 20);
	EXPECT_EQ(other, 0);
}

TEST_F(FontTest, HugeTextIsRenderedOnlyWhereTheClippingShowsIt)
{
	// Forty glyphs at 10 000 pixels into a 200 x 100 surface: the first glyph covers the
	// surface, the others lie beyond it. Rendering each glyph whole would make hundreds of
	// megabytes of coverage; only the visible part may be made.
	Canvas c(200, 100);
	c.painter.State().font.SetSize(10000);
	size_t before = BPrivate::rendered_glyph_bytes();
	c.painter.DrawString("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", -1, BPoint(-1000, 80));
	size_t made = BPrivate::rendered_glyph_bytes() - before;
	EXPECT_LE(made, (size_t)4 * 200 * 100);
	// The visible corner of the first glyph is drawn.
	EXPECT_TRUE(c.InkBounds().IsValid());

	// Text entirely outside the clipping region makes nothing.
	before = BPrivate::rendered_glyph_bytes();
	c.painter.DrawString("MMMMMMMM", -1, BPoint(-100, 20000));
	EXPECT_EQ(BPrivate::rendered_glyph_bytes() - before, 0u);
}

TEST_F(FontTest, ClippedLargeGlyphsKeepTheirPixels)
{
	// Glyphs too large for the cache, drawn through a clipping region of two rectangles, give the
	// pixels of the same text drawn unclipped, inside the region, and nothing outside it.
	struct Case {
		float rotation;
		drawing_mode mode;
		uint32 flags;
	} cases[] = {{0, B_OP_COPY, 0}, {30, B_OP_COPY, 0}, {0, B_OP_OVER, 0}, {70, B_OP_ALPHA, 0},
		{0, B_OP_COPY, B_DISABLE_ANTIALIASING}, {-20, B_OP_OVER, B_DISABLE_ANTIALIASING}};
	for (const Case& k : cases) {
		auto draw = [&](Canvas& canvas) {
			canvas.painter.State().font.SetSize(1100);
			canvas.painter.State().font.SetRotation(k.rotation);
			canvas.painter.State().font.SetFlags(k.flags);
			canvas.painter.State().mode = k.mode;
			canvas.painter.State().high = make_color(20, 40, 200, 160);
			canvas.painter.DrawString("Ag", -1, BPoint(60, 1000));
		};
		Canvas whole(1300, 1100), part(1300, 1100);
		draw(whole);
		BRegion clip;
		clip.Include(BRect(100, 150, 480, 420));
		clip.Include(BRect(650, 700, 1019, 989));
		part.painter.SetClipping(&clip);
		draw(part);
		int ink = 0;
		for (int32 y = 0; y < whole.height; y++) {
			for (int32 x = 0; x < whole.width; x++) {
				rgb_color expected = clip.Contains(x, y) ? whole.At(x, y) : kWhite;
				ASSERT_EQ(part.At(x, y), expected) << x << ", " << y << " at " << k.rotation;
				ink += expected != kWhite;
			}
		}
		EXPECT_GT(ink, 1000) << k.rotation;
	}
}

TEST_F(FontTest, TextOn32BitSurfacesFollowsTheModeRules)
{
	// Text on B_RGB32 (its own loops) and on B_RGB24 (the general per-pixel rules) gives the same
	// colours in the modes with loops of their own, and in one without.
	const int32 w = 60, h = 30;
	for (drawing_mode mode : {B_OP_COPY, B_OP_OVER, B_OP_ADD}) {
		std::vector<uint8> bits32(w * h * 4), bits24(w * h * 3);
		for (int32 i = 0; i < w * h; i++) {
			uint32 v = (uint32)i * 2654435761u;
			for (int32 ch = 0; ch < 3; ch++)
				bits32[i * 4 + ch] = bits24[i * 3 + ch] = (uint8)(v >> (ch * 8));
			bits32[i * 4 + 3] = 255;
		}
		BPrivate::Painter a(BPrivate::Surface(bits32.data(), w * 4, B_RGB32, w, h));
		BPrivate::Painter b(BPrivate::Surface(bits24.data(), w * 3, B_RGB24, w, h));
		for (BPrivate::Painter* p : {&a, &b}) {
			p->State().font.SetSize(20);
			p->State().mode = mode;
			p->State().high = make_color(200, 30, 90);
			p->State().low = make_color(10, 220, 120);
			p->DrawString("Ag", -1, BPoint(3, 22));
			p->State().high = make_color(5, 6, 7);
			p->DrawString("W", -1, BPoint(30, 20));
		}
		int changed = 0;
		for (int32 i = 0; i < w * h; i++) {
			for (int32 ch = 0; ch < 3; ch++) {
				ASSERT_EQ(bits32[i * 4 + ch], bits24[i * 3 + ch]) << mode << " at " << i;
				changed += bits24[i * 3 + ch] != (uint8)(((uint32)i * 2654435761u) >> (ch * 8));
			}
		}
		EXPECT_GT(changed, 100) << mode;
	}
}
