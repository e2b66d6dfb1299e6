#include <app/Message.h>
#include <interface/Font.h>
#include <interface/ListItem.h>
#include <interface/font/FontEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ListItemTest : public ::testing::Test
{
protected:
	void SetUp() override { BPrivate::pin_font_file(kDejaVuSans); }
	void TearDown() override { BPrivate::pin_font_file(nullptr); }
};

// An item of N bytes of payload, filled with a pattern of its own.
template <size_t N>
class PayloadItem : public BListItem
{
public:
	explicit PayloadItem(uint8 seed)
	{
		for (size_t i = 0; i < N; i++)
			fBytes[i] = uint8(seed + i);
	}
	void DrawItem(BView*, BRect, bool) override {}
	bool Intact(uint8 seed) const
	{
		for (size_t i = 0; i < N; i++) {
			if (fBytes[i] != uint8(seed + i))
				return false;
		}
		return true;
	}

private:
	uint8 fBytes[N];
};

struct Made {
	BListItem* item;
	uint8 seed;
	size_t size;
	bool (*intact)(const BListItem*, uint8);
};

template <size_t N>
Made
make_payload(uint8 seed)
{
	return {new PayloadItem<N>(seed), seed, sizeof(PayloadItem<N>),
		[](const BListItem* item, uint8 s) {
			return static_cast<const PayloadItem<N>*>(item)->Intact(s);
		}};
}

} // namespace

TEST(ListItemMemory, ItemsMadeOnOneThreadAreDeletedOnAnother)
{
	// Thousands of items of sizes small and large (past what a slab holds), made on a thread
	// that then ends, deleted here in a shuffled order, with a few deleted by their maker: each
	// has room of its own, aligned for any object, and keeps its bytes until deleted. (The
	// sanitizer build also sees every slab go back to the heap.)
	std::vector<Made> made;
	std::thread maker([&] {
		std::vector<Made> early;
		for (int i = 0; i < 6000; i++) {
			uint8 seed = uint8(i * 37);
			switch (i % 4) {
				case 0: made.push_back(make_payload<1>(seed)); break;
				case 1: made.push_back(make_payload<200>(seed)); break;
				case 2: made.push_back(make_payload<1000>(seed)); break;
				default: made.push_back(make_payload<5000>(seed)); break;
			}
			if (i % 7 == 0)
				early.push_back(make_payload<40>(seed));
		}
		for (const Made& m : early) {
			ASSERT_TRUE(m.intact(m.item, m.seed));
			delete m.item;
		}
	});
	maker.join();
	std::vector<std::pair<uintptr_t, uintptr_t>> spans;
	for (const Made& m : made) {
		uintptr_t at = reinterpret_cast<uintptr_t>(m.item);
		EXPECT_EQ(at % 16, 0u);
		spans.push_back({at, at + m.size});
	}
	std::sort(spans.begin(), spans.end());
	for (size_t i = 1; i < spans.size(); i++)
		ASSERT_LE(spans[i - 1].second, spans[i].first) << "items overlap";
	std::shuffle(made.begin(), made.end(), std::mt19937(7));
	for (const Made& m : made) {
		ASSERT_TRUE(m.intact(m.item, m.seed));
		delete m.item;
	}
	// This thread's own items are as sound.
	std::unique_ptr<BListItem> own(new BStringItem("here"));
	EXPECT_STREQ(static_cast<BStringItem*>(own.get())->Text(), "here");
}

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
