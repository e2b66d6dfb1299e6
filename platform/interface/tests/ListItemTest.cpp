#include <app/Message.h>
#include <interface/Font.h>
#include <interface/ListItem.h>
#include <interface/font/FontEngine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ListItemTest : public ::testing::Test
{
protected:
	void SetUp() override { BPrivate::pin_font_file(kDejaVuSans); }
	void TearDown() override { BPrivate::pin_font_file(nullptr); }
};

} // namespace

TEST_F(ListItemTest, UpdateTakesTheFontsLineHeight)
{
	BFont font;
	font.SetSize(12);
	font_height h;
	font.GetHeight(&h);
	BStringItem plain("x");
	plain.BListItem::Update(nullptr, &font);
	EXPECT_EQ(plain.Height(), std::ceil(h.ascent + h.descent + h.leading));

	// A string row adds its margins and is at least as wide as its text.
	BStringItem text("a fairly long label");
	text.Update(nullptr, &font);
	EXPECT_EQ(text.Height(), plain.Height() + 4);
	EXPECT_GE(text.Width(), font.StringWidth("a fairly long label"));
}

TEST_F(ListItemTest, StateFlagsAndTheLatchWithoutSubitems)
{
	BStringItem item("row", 3, false);
	EXPECT_EQ(item.OutlineLevel(), 3u);
	EXPECT_FALSE(item.IsExpanded());
	EXPECT_FALSE(item.IsSelected());
	EXPECT_TRUE(item.IsEnabled());
	EXPECT_FALSE(item.HasSubitems());
	item.SetHasSubitems(true);
	item.Select();
	item.SetEnabled(false);
	EXPECT_TRUE(item.HasSubitems());
	EXPECT_TRUE(item.IsSelected());
	EXPECT_FALSE(item.IsEnabled());
}

TEST_F(ListItemTest, StringItemArchivesItsTextAndState)
{
	BStringItem item("name with ünïcode", 2, false);
	item.Select();
	BMessage archive;
	ASSERT_EQ(item.Archive(&archive), B_OK);
	std::unique_ptr<BArchivable> object(instantiate_object(&archive));
	auto* copy = dynamic_cast<BStringItem*>(object.get());
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy->Text(), "name with ünïcode");
	EXPECT_EQ(copy->OutlineLevel(), 2u);
	EXPECT_FALSE(copy->IsExpanded());
	EXPECT_TRUE(copy->IsSelected());

	BMessage other;
	other.AddString("class", "BView");
	EXPECT_EQ(BStringItem::Instantiate(&other), nullptr);
}
