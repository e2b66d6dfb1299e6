// The per-volume registry of declared indices.
#include <storage/fs_index.h>

#include <storage/PathRegistry.h>
#include <support/TypeConstants.h>

#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the names as a set, so callers compare contents without depending on the order the
// directory yields them.
std::set<std::string>
list(dev_t device)
{
	std::set<std::string> names;
	DIR* dir = fs_open_index_dir(device);
	EXPECT_NE(dir, nullptr);
	while (struct dirent* entry = fs_read_index_dir(dir))
		names.insert(entry->d_name);
	EXPECT_EQ(fs_close_index_dir(dir), B_OK);
	return names;
}

} // namespace

namespace {

// Two mounted volumes: the one of the test's home and the one of /proc.
dev_t
device_of(const char* path)
{
	struct stat st;
	EXPECT_EQ(stat(path, &st), 0);
	// Every device number used as a volume key goes through this conversion, since the raw st_dev
	// is not what the index calls are given here.
	return stable_device_id(st.st_dev);
}

} // namespace

TEST(FsIndex, CreatingTwiceChangesNothingAndVolumesAreApart)
{
	const dev_t device = device_of(kits_testing::test_home().c_str()), other = device_of("/proc");
	ASSERT_NE(device, other);
	// An exact match, so it holds only while nothing else is declared on this volume; the removal
	// at the end of the test restores that state.
	EXPECT_EQ(list(device), (std::set<std::string>{"name", "size", "last_modified"}));

	ASSERT_EQ(fs_create_index(device, "meta:keywords", B_STRING_TYPE, 0), B_OK);
	// The type differs on purpose: both calls return B_OK, so only the stored type can show which
	// creation won.
	ASSERT_EQ(fs_create_index(device, "meta:keywords", B_INT32_TYPE, 0), B_OK);
	index_info info;
	ASSERT_EQ(fs_stat_index(device, "meta:keywords", &info), B_OK);
	EXPECT_EQ(info.type, (uint32)B_STRING_TYPE); // the second creation kept the first
	EXPECT_EQ(list(device).count("meta:keywords"), 1u);
	EXPECT_EQ(list(other).count("meta:keywords"), 0u);

	// Another process sees it.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		index_info seen;
		// The child reports through its exit status, because a failed expectation there would not
		// reach the parent; _exit also skips the exit handlers inherited from the test runner.
		_exit(fs_stat_index(device, "meta:keywords", &seen) == B_OK ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

	ASSERT_EQ(fs_remove_index(device, "meta:keywords"), B_OK);
	EXPECT_EQ(fs_remove_index(device, "meta:keywords"), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(fs_stat_index(device, "meta:keywords", &info), B_ENTRY_NOT_FOUND);
}

TEST(FsIndex, BuiltInsBadNamesAndUnknownVolumes)
{
	const dev_t device = device_of(kits_testing::test_home().c_str());
	index_info info;
	ASSERT_EQ(fs_stat_index(device, "size", &info), B_OK);
	EXPECT_EQ(info.type, (uint32)B_INT64_TYPE);
	// Built-ins are asymmetric: declaring one again succeeds like any repeated creation, but
	// removing one is refused.
	EXPECT_EQ(fs_create_index(device, "name", B_STRING_TYPE, 0), B_OK);
	EXPECT_EQ(fs_remove_index(device, "name"), B_NOT_ALLOWED);

	// Made of plain letters, so length is the only reason to reject it.
	std::string tooLong(300, 'k');
	const char* bad[] = {"", "line\nbreak", "tab\there", tooLong.c_str()};
	for (const char* name : bad) {
		EXPECT_EQ(fs_create_index(device, name, B_STRING_TYPE, 0), B_BAD_VALUE) << name;
		EXPECT_EQ(errno, EINVAL);
	}
	EXPECT_EQ(fs_create_index(device, nullptr, B_STRING_TYPE, 0), B_BAD_VALUE);
	// The name is valid here, so the refusal comes from the device number.
	EXPECT_EQ(fs_create_index(1234567, "meta:keywords", B_STRING_TYPE, 0), B_BAD_VALUE);
	EXPECT_EQ(fs_open_index_dir(1234567), nullptr);
	EXPECT_EQ(fs_read_index_dir(nullptr), nullptr);
	EXPECT_EQ(fs_close_index_dir(nullptr), B_BAD_VALUE);
}
