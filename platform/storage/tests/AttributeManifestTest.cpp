// Attributes that leave the account: the manifest of overflowed values, the clear refusal
// where their store is not, compression before the size check, and corvale-attr.
#include <gtest/gtest.h>

#include <storage/AttributeStore.h>
#include <storage/Node.h>
#include <support/Errors.h>
#include <support/TypeConstants.h>

#include "testing/TestHome.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using BPrivate::AttributeStore;
using BPrivate::AttrTarget;
using BPrivate::XattrBackend;

namespace {

// A file system with room for small values only.
class SmallXattrs : public XattrBackend
{
public:
	int Set(int fd, const char* path, const char* name, const void* value, size_t size,
	    int flags) override
	{
		if (size > 1024)
			return -E2BIG;
		return XattrBackend::Set(fd, path, name, value, size, flags);
	}
};

// Runs the tool with an environment prefix; its standard output, and its exit code in *code.
std::string
tool(const std::string& environment, const std::string& arguments, int* code = nullptr)
{
	std::string command = environment + " " + KITS_ATTR_TOOL + " " + arguments + " 2>&1";
	std::string out;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return out;
	char buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		out.append(buffer, n);
	int status = pclose(pipe);
	if (code != nullptr)
		*code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return out;
}

std::string
noise(size_t size)
{
	std::string value(size, '\0');
	uint32 state = 12345;
	for (char& c : value) {
		state = state * 1103515245 + 12345;
		c = (char)(state >> 16);
	}
	return value;
}

TEST(AttributeManifestTest, OverflowedValuesAreListedAndRefusedClearlyElsewhere)
{
	std::string dir = kits_testing::make_temp_dir("manifest");
	std::string file = dir + "/file";
	fclose(fopen(file.c_str(), "w"));
	AttributeStore& store = AttributeStore::Default();
	SmallXattrs small;
	store.SetBackendForTesting(&small);
	std::string big = noise(3000);
	std::string text;
	while (text.size() < 2999)
		text += "the same words again and again ";
	text.resize(2999);
	text += '\0';
	{
		BNode node(file.c_str());
		ASSERT_EQ(3000, node.WriteAttr("big", B_RAW_TYPE, 0, big.data(), big.size()));
		// Compressed before the size check: stays in the file.
		ASSERT_EQ(3000, node.WriteAttr("text", B_STRING_TYPE, 0, text.data(), text.size()));
		ASSERT_EQ(3000, node.WriteAttr("gone", B_RAW_TYPE, 0, big.data(), big.size()));
		ASSERT_EQ(B_OK, node.RemoveAttr("gone"));
	}
	AttrTarget target;
	ASSERT_EQ(B_OK, target.SetTo(file.c_str()));
	EXPECT_EQ(1, store.CountOverflowValuesForTesting(target));
	store.SetBackendForTesting(nullptr);

	// Another account: a data folder of its own, so an empty overflow store.
	std::string elsewhere = "XDG_DATA_HOME=" + kits_testing::make_temp_dir("account");
	std::string listing = tool(elsewhere, "list " + file);
	EXPECT_NE(listing.find("big\tRAWT\t3000\tAttribute value is kept in another account's "
	                       "attribute store\n"),
	    std::string::npos)
	    << listing;
	EXPECT_NE(listing.find("text\tCSTR\t3000\n"), std::string::npos) << listing;
	EXPECT_EQ(listing.find("gone"), std::string::npos) << listing;

	// Bundled here, unbundled there: the value is readable in the other account.
	int code = -1;
	std::string out = tool("", "export " + file, &code);
	EXPECT_EQ(0, code) << out;
	EXPECT_NE(out.find("1 values bundled"), std::string::npos) << out;
	out = tool(elsewhere, "import " + file, &code);
	EXPECT_EQ(0, code) << out;
	EXPECT_NE(out.find("1 values imported"), std::string::npos) << out;
	listing = tool(elsewhere, "list " + file);
	EXPECT_NE(listing.find("big\tRAWT\t3000\n"), std::string::npos) << listing;
	EXPECT_EQ(listing.find("another account"), std::string::npos) << listing;
	EXPECT_EQ(access((file + ".corvale-attrs").c_str(), F_OK), -1);
	kits_testing::remove_tree(dir);
}

TEST(AttributeManifestTest, AReadOfAValueKeptElsewhereSaysSo)
{
	EXPECT_STREQ("Attribute value is kept in another account's attribute store",
	    strerror_status(B_ATTRIBUTE_NOT_HERE));
	EXPECT_NE(B_ATTRIBUTE_NOT_HERE, B_ENTRY_NOT_FOUND);
}

} // namespace
