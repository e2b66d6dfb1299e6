// The query walk over a fixture tree, checked against an independent walk.
#include "storage/query/VolumeWalk.h"

#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

using namespace kits::query;
namespace fs = std::filesystem;

namespace {

// The fixture's attributes are plain xattrs holding strings.
bool
read_string_attr(const std::string& path, const std::string& name, Value* value)
{
	// A value of more than 256 bytes makes lgetxattr fail, and the attribute then counts as
	// absent.
	char buffer[256];
	ssize_t got = lgetxattr(path.c_str(), ("user." + name).c_str(), buffer, sizeof buffer);
	if (got < 0)
		return false;
	value->kind = Value::kString;
	// The bytes come without a terminating null, so the length has to be passed along.
	value->text.assign(buffer, (size_t)got);
	return true;
}

// What the independent walk notes about one entry. The expected results are worked out from these
// facts alone, without the query code.
struct Fact
{
	std::string path;
	std::string name;
	bool isDirectory;
	bool isLink;
	int64 size;
	int64 modified;
	std::string keywords; // "" when absent
	bool hasKeywords;
};

// Builds a small tree for each test and offers two ways to list it: IndependentWalk through
// std::filesystem and Query through VolumeWalk. Both give paths that start with fRoot, so they can
// be compared directly.
class VolumeWalkTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fRoot = kits_testing::make_temp_dir("walk");
		File("README.txt", 10);
		File("readme.md", 2000);
		File("Photos/Holiday.JPG", 5000, "travel,sea");
		File("Photos/holiday.jpg", 100, "travel");
		File("Photos/2019/snow.png", 70000, "winter");
		File("Photos/2019/deep/er/still/leaf.txt", 1);
		File("Docs/report final.pdf", 123456);
		File("Docs/notes [draft].txt", 3);
		// The first letter takes two bytes in UTF-8, so the pattern ?mile.txt finds this file only
		// if ? stands for a character and not a byte.
		File("Docs/émile.txt", 42);
		fs::create_directories(fRoot + "/Empty");
		// The target is relative to Docs. A walk that followed the link would meet everything in
		// Photos a second time.
		symlink("../Photos", (fRoot + "/Docs/link-to-photos").c_str());
		// This time falls in September 2001. The other entries carry the time of the test run, so
		// a date before 2005 picks out readme.md alone.
		struct utimbuf old = {1000000000, 1000000000};
		utime((fRoot + "/readme.md").c_str(), &old);
		// Not every file system takes user attributes. The probe lets the cases that need them be
		// skipped instead of failing.
		fAttributesWork = setxattr(fRoot.c_str(), "user.probe", "x", 1, 0) == 0;
	}

	void TearDown() override { kits_testing::remove_tree(fRoot); }

	void File(const std::string& relative, size_t size, const char* keywords = nullptr)
	{
		std::string path = fRoot + "/" + relative;
		fs::create_directories(fs::path(path).parent_path());
		std::ofstream(path) << std::string(size, 'x');
		if (keywords)
			setxattr(path.c_str(), "user.META:keywords", keywords, strlen(keywords), 0);
	}

	std::vector<Fact> IndependentWalk()
	{
		std::vector<Fact> facts;
		// The iterator does not descend through links to folders by default and does not list
		// fRoot itself, and the walk under test has to do the same.
		for (const auto& entry : fs::recursive_directory_iterator(fRoot)) {
			Fact f;
			f.path = entry.path().string();
			f.name = entry.path().filename().string();
			f.isLink = entry.is_symlink();
			// is_directory follows links, so without the first condition the link to Photos would
			// count as a folder.
			f.isDirectory = !f.isLink && entry.is_directory();
			struct stat st;
			lstat(f.path.c_str(), &st);
			// Folders have a size of their own that depends on the file system. Taking it from
			// lstat lets size predicates treat them as the walk does.
			f.size = st.st_size;
			f.modified = st.st_mtime;
			Value v;
			f.hasKeywords = read_string_attr(f.path, "META:keywords", &v);
			f.keywords = f.hasKeywords ? v.text : "";
			facts.push_back(f);
		}
		return facts;
	}

	std::set<std::string> Query(const char* predicate)
	{
		std::unique_ptr<Predicate> parsed;
		std::string error;
		EXPECT_EQ(Predicate::Parse(predicate, &parsed, &error), B_OK) << error;
		std::set<std::string> found;
		// A predicate that does not parse has already failed the test above. The early return
		// keeps the walk from being given a null predicate.
		if (!parsed)
			return found;
		VolumeWalk walk(
		    std::shared_ptr<const Predicate>(std::move(parsed)), fRoot, read_string_attr, nullptr);
		EXPECT_EQ(walk.InitCheck(), B_OK);
		WalkMatch match;
		while (walk.Next(&match) == B_OK) {
			struct stat st;
			// The folder's path and its inode number are reported separately, so each match is
			// checked for the two naming the same folder.
			EXPECT_EQ(stat(match.folder.c_str(), &st), 0);
			EXPECT_EQ(st.st_ino, match.directory);
			found.insert(match.folder + "/" + match.name);
		}
		return found;
	}

	std::string fRoot;
	bool fAttributesWork = false;
};

} // namespace

TEST_F(VolumeWalkTest, PredicatesFindWhatAnIndependentWalkFinds)
{
	struct Case
	{
		const char* predicate;
		std::function<bool(const Fact&)> expected;
		bool needsAttributes;
	} cases[] = {
	    {"name == \"*.txt\"", [](const Fact& f) { return f.name.ends_with(".txt"); }, false},
	    {"name == \"*.[jJ][pP][gG]\"",
	        [](const Fact& f) {
		        std::string n = f.name;
		        for (char& c : n)
			        c = (char)tolower(c);
		        return n.ends_with(".jpg");
	        },
	        false},
	    {"name == \"[rR][eE][aA][dD][mM][eE]*\" && size < 100",
	        [](const Fact& f) {
		        // README.txt with 10 bytes passes and readme.md with 2000 does not, so both halves
		        // of the condition matter.
		        return (f.name.starts_with("README") || f.name.starts_with("readme")) &&
		               f.size < 100;
	        },
	        false},
	    {"size > 1000 && !(name == \"*.pdf\")",
	        [](const Fact& f) { return f.size > 1000 && !f.name.ends_with(".pdf"); }, false},
	    {"last_modified < %2005-01-01%",
	        [](const Fact& f) { return f.modified < 1104537600 + 86400; }, false},
	    {"name == \"notes \\[draft\\].txt\"",
	        [](const Fact& f) { return f.name == "notes [draft].txt"; }, false},
	    {"name == \"?mile.txt\"", [](const Fact& f) { return f.name == "émile.txt"; }, false},
	    {"name == \"*\"", [](const Fact&) { return true; }, false},
	    {"name == \"nothing-here\"", [](const Fact&) { return false; }, false},
	    {"META:keywords == \"*travel*\"",
	        [](const Fact& f) {
		        return f.hasKeywords && f.keywords.find("travel") != std::string::npos;
	        },
	        true},
	    {"META:keywords != \"travel\" || name == \"Empty\"",
	        [](const Fact& f) {
		        // An entry without the attribute does not match "!=". Holiday.JPG and snow.png
		        // match by their keywords, and Empty only by its name.
		        return (f.hasKeywords && f.keywords != "travel") || f.name == "Empty";
	        },
	        true},
	};
	std::vector<Fact> facts = IndependentWalk();
	for (const Case& c : cases) {
		if (c.needsAttributes && !fAttributesWork)
			continue;
		std::set<std::string> expected;
		for (const Fact& f : facts) {
			if (c.expected(f))
				expected.insert(f.path);
		}
		EXPECT_EQ(Query(c.predicate), expected) << c.predicate;
	}
	// The link to a folder is listed but not followed: snow.png is found once.
	std::set<std::string> snow = Query("name == \"snow.png\"");
	// Going through the link would add a second path below Docs/link-to-photos, and the set would
	// then hold two.
	EXPECT_EQ(snow.size(), 1u);
}

TEST_F(VolumeWalkTest, StreamsRewindsAndRefusesABadRoot)
{
	std::unique_ptr<Predicate> parsed;
	ASSERT_EQ(Predicate::Parse("name == \"*\"", &parsed, nullptr), B_OK);
	std::shared_ptr<const Predicate> all(std::move(parsed));
	// The predicate looks only at names, so no attribute reader is passed.
	VolumeWalk walk(all, fRoot, nullptr, nullptr);
	ASSERT_EQ(walk.InitCheck(), B_OK);
	WalkMatch match;
	int count = 0;
	while (walk.Next(&match) == B_OK)
		count++;
	// A finished walk has to keep answering that nothing is left until it is rewound.
	EXPECT_EQ(walk.Next(&match), B_ENTRY_NOT_FOUND);
	walk.Rewind();
	int again = 0;
	while (walk.Next(&match) == B_OK)
		again++;
	EXPECT_EQ(again, count);
	EXPECT_EQ(count, (int)IndependentWalk().size());

	EXPECT_EQ(
	    VolumeWalk(all, fRoot + "/README.txt", nullptr, nullptr).InitCheck(), B_NOT_A_DIRECTORY);
	EXPECT_EQ(VolumeWalk(all, fRoot + "/missing", nullptr, nullptr).InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(VolumeWalk(all, "relative", nullptr, nullptr).InitCheck(), B_BAD_VALUE);
}

// Deeper than any fixed limit and than the descriptors a process may hold: the walk reaches
// the bottom (the old walk stopped silently at 512 levels).
TEST_F(VolumeWalkTest, WalksAnyDepth)
{
	const int kDepth = 1100;
	std::string deep = fRoot + "/deep";
	ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
	// Goes down one folder at a time through descriptors, closing each parent once its child is
	// open, so the setup holds few descriptors at any depth.
	int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
	ASSERT_GE(fd, 0);
	for (int i = 0; i < kDepth; i++) {
		ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
		// True for 0, 100 and so on up to 1000, which makes 11 side files.
		if (i % 100 == 0) {
			int side = openat(fd, "side.txt", O_CREAT | O_WRONLY, 0644);
			close(side);
		}
		int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
		close(fd);
		ASSERT_GE(next, 0);
		fd = next;
	}
	close(fd);
	std::string bottom = deep;
	for (int i = 0; i < kDepth; i++)
		bottom += "/d";
	std::ofstream(bottom + "/bottom.txt") << "x";

	std::unique_ptr<Predicate> parsed;
	ASSERT_EQ(Predicate::Parse("name == \"*.txt\"", &parsed, nullptr), B_OK);
	VolumeWalk walk(std::shared_ptr<const Predicate>(std::move(parsed)), deep, nullptr, nullptr);
	ASSERT_EQ(walk.InitCheck(), B_OK);
	WalkMatch match;
	std::vector<std::string> found;
	while (walk.Next(&match) == B_OK)
		found.push_back(match.folder + "/" + match.name);
	EXPECT_TRUE(walk.Complete());
	// 1100 / 100 gives the 11 side files, and bottom.txt makes 12.
	EXPECT_EQ(found.size(), (size_t)kDepth / 100 + 1);
	EXPECT_NE(std::find(found.begin(), found.end(), bottom + "/bottom.txt"), found.end());
	// Counts the entries below the start folder, not the folder itself: 1100 folders, 11 side
	// files and bottom.txt make 1112.
	EXPECT_EQ(walk.Visited(), kDepth + kDepth / 100 + 1);
}

TEST_F(VolumeWalkTest, NeverEntersAnotherMount)
{
	// In a child with a mount namespace of its own (needs the privilege; skipped without),
	// mount a file system and a bind mount of the tree inside the tree.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// Making the mounts private, recursively, keeps what is mounted below from spreading to
		// the system outside. Status 77 tells the parent to skip.
		if (unshare(CLONE_NEWNS) != 0 ||
		    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
			_exit(77);
		std::string other = fRoot + "/Empty";
		std::string bind = fRoot + "/Docs";
		// The tmpfs has a device number of its own, but the bind mount shares the tree's, so
		// comparing device numbers alone would not reveal it.
		if (mount("tmpfs", other.c_str(), "tmpfs", 0, nullptr) != 0 ||
		    mount(fRoot.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0)
			_exit(77);
		std::ofstream(other + "/inside-tmpfs.txt") << "x";
		std::unique_ptr<Predicate> parsed;
		if (Predicate::Parse("name == \"*\"", &parsed, nullptr) != B_OK)
			_exit(1);
		VolumeWalk walk(
		    std::shared_ptr<const Predicate>(std::move(parsed)), fRoot, nullptr, nullptr);
		WalkMatch match;
		int snow = 0;
		while (walk.Next(&match) == B_OK) {
			if (match.name == "inside-tmpfs.txt")
				_exit(2);
			snow += match.name == "snow.png";
		}
		// Entering the bind mount would find snow.png again below Docs/Photos, making the count 2.
		// _exit also keeps the child from running TearDown, which would delete the tree the parent
		// still uses.
		_exit(snow == 1 ? 0 : 3);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	// A child killed by a signal has no exit status and has to fail the test, not pass as a skip.
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 77)
		GTEST_SKIP() << "cannot make a mount namespace here";
	EXPECT_EQ(WEXITSTATUS(status), 0) << "2: went into the tmpfs, 3: walked the bind mount";
}
