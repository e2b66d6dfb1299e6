// The main of every test executable: a private home, then GoogleTest.
#include <gtest/gtest.h>

#include "testing/TestHome.h"

int
main(int argc, char** argv)
{
	kits_testing::setup_test_home();
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
