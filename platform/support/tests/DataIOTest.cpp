/*
 * Checks positioned and sequential access on two in-memory streams, one that grows as it is
 * written and one fixed over the caller's read-only bytes.
 */
#include <support/DataIO.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(MallocIO, WritesPastTheEndZeroFillTheGap)
{
	BMallocIO io;
	ASSERT_EQ(io.WriteAt(4, "ab", 2), 2);
	ASSERT_EQ(io.BufferLength(), 6u);
	const char expected[] = {0, 0, 0, 0, 'a', 'b'};
	EXPECT_EQ(memcmp(io.Buffer(), expected, 6), 0);
	// WriteAt leaves the stream position alone, which is why the test seeks to 6 before Write
	// appends.
	EXPECT_EQ(io.Position(), 0);
	EXPECT_EQ(io.Seek(0, SEEK_END), 6);
	EXPECT_EQ(io.Write("c", 1), 1);
	EXPECT_EQ(io.BufferLength(), 7u);
}

TEST(MemoryIO, ReadOnlyBufferRefusesWritesAndStopsAtItsEnd)
{
	const char data[] = "hello";
	BMemoryIO io(static_cast<const void*>(data), 5);
	char out[8] = {};
	EXPECT_EQ(io.Read(out, sizeof out), 5);
	EXPECT_STREQ(out, "hello");
	EXPECT_EQ(io.Read(out, 1), 0);
	EXPECT_EQ(io.WriteAt(0, "x", 1), B_NOT_ALLOWED);
	// The position is already 5 of 5, so an exact read fails where a plain Read returns 0.
	EXPECT_EQ(io.ReadExactly(out, 1), B_IO_ERROR);
	off_t size = 0;
	EXPECT_EQ(io.GetSize(&size), B_OK);
	EXPECT_EQ(size, 5);
}
