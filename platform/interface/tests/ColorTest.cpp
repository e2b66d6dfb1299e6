/*
 * Checks the colour functions that the drawing code builds on: tinting, the interface colours, the
 * 8-bit palette with its inverse and inversion tables, and the constant patterns. The palette
 * tests hold the tables to each other, so a change to one palette entry has to be matched in the
 * tables derived from it.
 */
#include <interface/GraphicsDefs.h>
#include <interface/InterfaceDefs.h>

#include <gtest/gtest.h>

#include <set>

// Tints below 1 move a channel towards 255 and tints above 1 scale it towards 0, with values
// beyond either end giving white or black. Each result is rounded to a whole channel value, so a
// second tint starts from 240 and gives 255 - 15 * 0.385 = 249.2, hence 249.
TEST(Color, TintValues)
{
	const rgb_color panel = {216, 216, 216, 255};
	struct Case {
		float tint;
		uint8 expected;
	} cases[] = {
		{B_LIGHTEN_MAX_TINT, 255},
		{B_LIGHTEN_2_TINT, 240}, // 255 - 39 * 0.385 = 239.985
		{B_LIGHTEN_1_TINT, 232}, // 255 - 39 * 0.59 = 231.99
		{B_NO_TINT, 216},
		{B_DARKEN_1_TINT, 184}, // 216 * 0.853 = 184.248
		{B_DARKEN_2_TINT, 152}, // 216 * 0.705 = 152.28
		{B_DARKEN_3_TINT, 128}, // 216 * 0.593 = 128.088
		{B_DARKEN_4_TINT, 96},	// 216 * 0.445 = 96.12
		{B_DARKEN_MAX_TINT, 0},
		{-1.0f, 255},
		{7.0f, 0},
	};
	for (const Case& c : cases) {
		rgb_color t = tint_color(panel, c.tint);
		EXPECT_EQ(t.red, c.expected) << "tint " << c.tint;
		EXPECT_EQ(t.green, c.expected);
		EXPECT_EQ(t.blue, c.expected);
		EXPECT_EQ(t.alpha, 255);
	}
	// Rounding of halves goes up; alpha is kept.
	EXPECT_EQ(tint_color(make_color(1, 0, 255, 7), 1.5f), make_color(1, 0, 128, 7));
	// Twice B_LIGHTEN_2_TINT, as bevels do.
	EXPECT_EQ(tint_color(tint_color(panel, B_LIGHTEN_2_TINT), B_LIGHTEN_2_TINT),
		make_color(249, 249, 249));
}

TEST(Color, UiColors)
{
	EXPECT_EQ(ui_color(B_PANEL_BACKGROUND_COLOR), make_color(216, 216, 216));
	EXPECT_EQ(ui_color(B_KEYBOARD_NAVIGATION_COLOR), make_color(0, 0, 229));
	EXPECT_EQ(ui_color(B_DOCUMENT_BACKGROUND_COLOR), make_color(255, 255, 255));
	// A number that names no interface colour gives black.
	EXPECT_EQ(ui_color((color_which)77), make_color(0, 0, 0));
}

TEST(Palette, EveryColourFindsItselfAndTransparencyIsKept)
{
	const color_map* map = system_colors();
	ASSERT_EQ(map, system_colors());
	std::set<int> keys;
	for (int i = 0; i < 255; i++) {
		rgb_color c = map->color_list[i];
		// The table is indexed by the top five bits of each channel: (255, 0, 0) gives 31 << 10 =
		// 31744. Two entries with the same key could not both be found again.
		int key = ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3);
		EXPECT_TRUE(keys.insert(key).second) << "two entries share the 15-bit colour of " << i;
		EXPECT_EQ(map->index_map[key], i);
		EXPECT_EQ(index_for_color(c), i);
		EXPECT_EQ(c.alpha, 255);
	}
	EXPECT_EQ(map->color_list[B_TRANSPARENT_8_BIT], B_TRANSPARENT_32_BIT);
	EXPECT_EQ(index_for_color(B_TRANSPARENT_32_BIT), B_TRANSPARENT_8_BIT);
	// No key leads to the transparent index, so an ordinary colour cannot turn transparent by
	// rounding. The transparent colour therefore has to be recognised before the table is used.
	for (int key = 0; key < 32768; key++)
		ASSERT_NE(map->index_map[key], B_TRANSPARENT_8_BIT) << key;
	EXPECT_EQ(map->color_list[map->inversion_map[0]], make_color(255, 255, 255));
	EXPECT_EQ(map->inversion_map[B_TRANSPARENT_8_BIT], B_TRANSPARENT_8_BIT);
}

// The low three bits are dropped before the lookup: 100 and 102 both give 12, and 130 and 128 both
// give 16, so these inputs land on the key of the expected entry.
TEST(Palette, InverseTableFindsTheNearestColour)
{
	const color_map* map = system_colors();
	struct Case {
		rgb_color in;
		rgb_color out;
	} cases[] = {
		{{255, 0, 0, 255}, {255, 0, 0, 255}},
		{{250, 5, 3, 255}, {255, 0, 0, 255}},
		{{216, 216, 216, 255}, {216, 216, 216, 255}},
		{{0, 0, 229, 255}, {0, 0, 229, 255}},
		{{100, 100, 100, 255}, {102, 102, 102, 255}},
		{{130, 130, 130, 255}, {128, 128, 128, 255}},
	};
	for (const Case& c : cases)
		EXPECT_EQ(map->color_list[index_for_color(c.in)], c.out)
			<< (int)c.in.red << "," << (int)c.in.green << "," << (int)c.in.blue;
}

TEST(Pattern, Constants)
{
	// One bit stands for one pixel, set for the high colour and clear for the low one; 0xaa
	// alternates them.
	EXPECT_EQ(B_SOLID_HIGH.data[3], 0xff);
	EXPECT_EQ(B_SOLID_LOW.data[3], 0x00);
	EXPECT_EQ(B_MIXED_COLORS.data[0], 0xaa);
	EXPECT_NE(B_SOLID_HIGH, B_SOLID_LOW);
}
