// The example program run inside a host, as another program loads it: it finds its own
// resources among the host's images by its signature.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#ifndef FRAME_EXAMPLE_IMAGE
#error "FRAME_EXAMPLE_IMAGE names the example's image"
#endif

TEST(FrameExampleTest, InsideAHostItFindsItsOwnResources)
{
	std::string command = "FRAME_EXAMPLE_CLOSE=1 KITS_DISPLAY=headless '" ADDON_HOST "' '"
	    FRAME_EXAMPLE_IMAGE "' /tmp 2>&1";
	FILE* pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::string output;
	std::array<char, 256> buffer;
	while (fgets(buffer.data(), int(buffer.size()), pipe) != nullptr)
		output += buffer.data();
	int status = pclose(pipe);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
	EXPECT_NE(output.find("frame example: resources found, 3 icons"), std::string::npos) << output;
}
