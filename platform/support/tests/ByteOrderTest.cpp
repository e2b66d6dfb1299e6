/*
 * Checks the byte order macros and swap_data against known byte patterns; the expected values hold
 * on a little-endian host.
 */
#include <support/ByteOrder.h>

#include <gtest/gtest.h>

TEST(ByteOrder, ConversionsFollowTheNamedOrder)
{
	const uint8 big[4] = {0x12, 0x34, 0x56, 0x78};
	uint32 raw;
	// Copying the bytes keeps their order in memory, so raw is 0x78563412 on this host and only
	// the big-endian conversion has to swap it.
	memcpy(&raw, big, 4);
	EXPECT_EQ(B_BENDIAN_TO_HOST_INT32(raw), 0x12345678u);
	EXPECT_EQ(B_LENDIAN_TO_HOST_INT32(raw), 0x78563412u);
	EXPECT_EQ(B_HOST_TO_BENDIAN_INT16(uint16(0x1234)), 0x3412);
	EXPECT_EQ(B_SWAP_INT64(0x0102030405060708ull), 0x0807060504030201ull);
	EXPECT_EQ(B_SWAP_FLOAT(B_SWAP_FLOAT(1.25f)), 1.25f);
	EXPECT_EQ(B_SWAP_DOUBLE(B_SWAP_DOUBLE(-3.5)), -3.5);
}

TEST(ByteOrder, SwapDataByType)
{
	int32 values[2] = {1, 2};
	ASSERT_EQ(swap_data(B_INT32_TYPE, values, sizeof values, B_SWAP_ALWAYS), B_OK);
	EXPECT_EQ(values[0], 0x01000000);
	EXPECT_EQ(values[1], 0x02000000);
	// Host to little-endian is nothing on this host; host to big-endian swaps.
	ASSERT_EQ(swap_data(B_INT32_TYPE, values, sizeof values, B_SWAP_HOST_TO_LENDIAN), B_OK);
	EXPECT_EQ(values[0], 0x01000000);
	// This swap undoes the first one: 0x01000000 becomes 1 again.
	ASSERT_EQ(swap_data(B_INT32_TYPE, values, sizeof values, B_SWAP_HOST_TO_BENDIAN), B_OK);
	EXPECT_EQ(values[0], 1);

	char text[] = "abcd";
	EXPECT_EQ(swap_data(B_STRING_TYPE, text, 4, B_SWAP_ALWAYS), B_OK);
	EXPECT_STREQ(text, "abcd");
	// Six bytes are not a whole number of 4-byte values, so the call is refused.
	EXPECT_EQ(swap_data(B_INT32_TYPE, values, 6, B_SWAP_ALWAYS), B_BAD_VALUE);
	EXPECT_EQ(swap_data('what', values, 4, B_SWAP_ALWAYS), B_BAD_VALUE);
	EXPECT_TRUE(is_type_swapped(B_DOUBLE_TYPE));
	EXPECT_FALSE(is_type_swapped(B_RAW_TYPE));
}
