/*
 * Checks in child processes that debugger() and a failed ASSERT_WITH_MESSAGE end the process with
 * their text on stderr.
 */
#include <support/Debug.h>

#include <gtest/gtest.h>

TEST(DebuggerDeathTest, AbortsWithItsMessage)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(debugger("KHeaderView::KHeaderView needs a concrete KColumnList"),
		"debugger: KHeaderView::KHeaderView needs a concrete KColumnList");
	EXPECT_DEATH(ASSERT_WITH_MESSAGE(1 + 1 == 3, "arithmetic is broken"), "arithmetic is broken");
}
