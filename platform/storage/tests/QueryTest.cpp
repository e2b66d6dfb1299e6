// BQuery on a real volume: a fixture on the tmpfs at /dev/shm (a volume of its own, small
// enough to walk), typed attributes written through BNode, answers checked against an
// independent walk with our own attribute reads.
#include <storage/Query.h>

#include <app/Messenger.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <storage/PathRegistry.h>
#include <storage/Volume.h>
#include <support/String.h>
#include <support/TypeConstants.h>

#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What the independent walk learned about one file. width means something only where hasWidth is
// true, and an empty type means that no type is stored on the file.
struct FileFacts
{
	std::string path;
	std::string name;
	bool isDirectory;
	off_t size;
	std::string keywords;
	bool hasKeywords;
	int32 width;
	bool hasWidth;
	std::string type;
};

// Gives a test its own folder of known files on the /dev/shm volume. Run asks a BQuery,
// IndependentWalk reads the same files without one, and both speak of full paths, so their results
// can be compared directly.
class QueryTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		struct stat shm, root;
		// An equal st_dev means that /dev/shm is just a folder of the root volume, and a query
		// would then have to walk all of that.
		if (stat("/dev/shm", &shm) != 0 || stat("/", &root) != 0 || shm.st_dev == root.st_dev ||
		    access("/dev/shm", W_OK) != 0)
			GTEST_SKIP() << "no separate writable /dev/shm volume";
		// mkdtemp writes the final name over the X characters, so it needs an array it may change.
		char folder[] = "/dev/shm/corvale-query-XXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		fRoot = folder;
		// fDevice holds the number that BVolume is given later, which comes from stable_device_id
		// and not straight from stat.
		fDevice = stable_device_id(shm.st_dev);

		// The files differ in what they lack. BEACH2.JPG has no stored type, so its type has to
		// come from its name, while raw.dat has a stored type that its name does not suggest.
		// notes.txt holds two keywords in one string.
		File("notes.txt", 10, "work,todo");
		File("Photos/beach.jpg", 5000, "sea", 640, "image/jpeg");
		File("Photos/BEACH2.JPG", 300, "sea,sand", 1920);
		File("Photos/raw.dat", 77, nullptr, 0, "image/x-raw-thing");
		File("Docs/report.pdf", 12345, "work");
		File("Docs/deep/er/readme.md", 1);
		fs::create_directories(fRoot + "/Empty");
	}

	void TearDown() override
	{
		// TearDown also runs after a skip or a failed mkdtemp. fRoot is still empty then and there
		// is nothing to remove.
		if (!fRoot.empty())
			kits_testing::remove_tree(fRoot);
	}

	// Makes one file of the given size, with its parent folders. A null string or a width of 0
	// means that the attribute is not written at all, which is different from an empty value. The
	// asserts end this helper, not the test that called it.
	void File(const std::string& relative, size_t size, const char* keywords = nullptr,
	    int32 width = 0, const char* type = nullptr)
	{
		std::string path = fRoot + "/" + relative;
		fs::create_directories(fs::path(path).parent_path());
		// The stream is a temporary and closes at the end of the statement, so the bytes are in
		// the file before BNode opens it.
		std::ofstream(path) << std::string(size, 'x');
		BNode node(path.c_str());
		ASSERT_EQ(node.InitCheck(), B_OK);
		if (keywords) {
			// Strings are stored with their closing zero: "sea" takes 4 bytes, and WriteAttr has
			// to report all 4.
			ASSERT_EQ(
			    node.WriteAttr("META:keywords", B_STRING_TYPE, 0, keywords, strlen(keywords) + 1),
			    (ssize_t)strlen(keywords) + 1);
		}
		if (width) {
			ASSERT_EQ(node.WriteAttr("VOVAR:Width", B_INT32_TYPE, 0, &width, 4), 4);
		}
		if (type) {
			ASSERT_EQ(node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, strlen(type) + 1),
			    (ssize_t)strlen(type) + 1);
		}
	}

	// Gathers the facts of all entries below the fixture folder, without that folder itself. It
	// goes through std::filesystem, lstat and BNode, so a mistake in the query code does not
	// repeat itself in the expected answers.
	std::vector<FileFacts> IndependentWalk()
	{
		std::vector<FileFacts> all;
		for (const auto& entry : fs::recursive_directory_iterator(fRoot)) {
			FileFacts f;
			f.path = entry.path().string();
			f.name = entry.path().filename().string();
			// is_directory follows links, hence the second test: a link to a folder is not counted
			// as one.
			f.isDirectory = entry.is_directory() && !entry.is_symlink();
			struct stat st;
			lstat(f.path.c_str(), &st);
			f.size = st.st_size;
			BNode node(f.path.c_str());
			char buffer[256] = {};
			// At most 255 bytes go into a zeroed buffer of 256, so the text ends in a zero
			// whatever is stored.
			f.hasKeywords = node.ReadAttr("META:keywords", B_STRING_TYPE, 0, buffer, 255) > 0;
			f.keywords = buffer;
			f.hasWidth = node.ReadAttr("VOVAR:Width", B_INT32_TYPE, 0, &f.width, 4) == 4;
			char type[B_MIME_TYPE_LENGTH] = {};
			if (node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, sizeof type - 1) > 0)
				f.type = type;
			all.push_back(f);
		}
		return all;
	}

	// The query's answer inside the fixture (other programs may have files on the volume).
	std::set<std::string> Answer(BQuery& query)
	{
		// A set, so the order of the answers does not matter and a path returned twice counts
		// once.
		std::set<std::string> found;
		entry_ref ref;
		while (query.GetNextRef(&ref) == B_OK) {
			// The walk covers the whole volume: files of other tests may be gone by now. Only this
			// test's folder counts, and what is missing there shows in the comparison.
			BPath path(&ref);
			if (path.InitCheck() != B_OK)
				continue;
			std::string p = path.Path() ? path.Path() : "";
			// Comparing with the slash included keeps out the fixture folder itself and any
			// neighbour whose name merely begins the same way.
			if (p.compare(0, fRoot.size() + 1, fRoot + "/") == 0)
				found.insert(p);
		}
		return found;
	}

	// Asks one predicate of the fixture's volume with a new query. The expectations record a
	// failure and carry on, since this function has to return a value.
	std::set<std::string> Run(const char* predicate)
	{
		BQuery query;
		BVolume volume(fDevice);
		EXPECT_EQ(query.SetVolume(&volume), B_OK);
		EXPECT_EQ(query.SetPredicate(predicate), B_OK) << predicate << ": " << query.ErrorMessage();
		EXPECT_EQ(query.Fetch(), B_OK) << predicate;
		return Answer(query);
	}

	std::string fRoot;
	dev_t fDevice = -1;
};

} // namespace

TEST_F(QueryTest, PredicatesFindWhatAnIndependentWalkFinds)
{
	struct Case
	{
		const char* predicate;
		std::function<bool(const FileFacts&)> expected;
	} cases[] = {
	    {"name == \"*.[jJ][pP][gG]\"",
	        [](const FileFacts& f) {
		        // Two spellings are enough for the files of this fixture, though the pattern would
		        // also take .Jpg.
		        return f.name.ends_with(".jpg") || f.name.ends_with(".JPG");
	        }},
	    {"(size > 100) && (name != \"*.pdf\")",
	        [](const FileFacts& f) { return f.size > 100 && !f.name.ends_with(".pdf"); }},
	    {"META:keywords == \"*work*\"",
	        [](const FileFacts& f) {
		        return f.hasKeywords && f.keywords.find("work") != std::string::npos;
	        }},
	    {"VOVAR:Width >= 1000", [](const FileFacts& f) { return f.hasWidth && f.width >= 1000; }},
	    {"VOVAR:Width < 1000 || META:keywords == \"todo\"",
	        [](const FileFacts& f) { return (f.hasWidth && f.width < 1000); }},
	    {"BEOS:TYPE == \"image/*\"",
	        [](const FileFacts& f) {
		        // Stored types first, else a guess by name.
		        if (!f.type.empty())
			        return f.type.starts_with("image/");
		        return !f.isDirectory && (f.name.ends_with(".jpg") || f.name.ends_with(".JPG"));
	        }},
	    {"BEOS:TYPE == \"application/x-vnd.Be-directory\"",
	        [](const FileFacts& f) { return f.isDirectory; }},
	};
	std::vector<FileFacts> facts = IndependentWalk();
	for (const Case& c : cases) {
		std::set<std::string> expected;
		for (const FileFacts& f : facts) {
			if (c.expected(f))
				expected.insert(f.path);
		}
		EXPECT_EQ(Run(c.predicate), expected) << c.predicate;
	}
}

TEST_F(QueryTest, MalformedPredicatesAreRefusedAndNothingIsFetched)
{
	const char* bad[] = {"", "name ==", "(size > 1", "name == \"x\" && && size > 1", "size >> 4",
	    "name == \"a\" ; touch /tmp/pwned", "last_modified > %not a date%"};
	for (const char* predicate : bad) {
		BQuery query;
		BVolume volume(fDevice);
		ASSERT_EQ(query.SetVolume(&volume), B_OK);
		EXPECT_EQ(query.SetPredicate(predicate), B_BAD_VALUE) << predicate;
		EXPECT_STRNE(query.ErrorMessage(), "") << predicate;
		// The refused predicate must not stay behind in the query: fetching fails, and so does
		// asking for a result.
		EXPECT_NE(query.Fetch(), B_OK) << predicate;
		entry_ref ref;
		EXPECT_NE(query.GetNextRef(&ref), B_OK);
	}
	// Two characters of shell syntax in a predicate must stay plain text and start no command.
	EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

// Pushed strings are literal: wildcards and brackets in them match only themselves.
TEST_F(QueryTest, PushedStringsMatchOnlyThemselves)
{
	// This one is the decoy. If [1] were read as a class, it would match the 1 in photo1.jpg as
	// well as the bracketed name.
	File("Marks/photo1.jpg", 1);
	File("Marks/shot[1].jpg", 1);
	File("Marks/what?.txt", 1);
	File("Marks/star*.txt", 1);
	File("Marks/back\\slash.txt", 1);
	struct Case
	{
		const char* value;
		query_op op;
		bool caseInsensitive;
		std::set<std::string> expected;
	} cases[] = {
	    {"[1]", B_CONTAINS, false, {"shot[1].jpg"}},
	    {"?", B_CONTAINS, false, {"what?.txt"}},
	    {"*", B_CONTAINS, false, {"star*.txt"}},
	    {"star*.txt", B_EQ, false, {"star*.txt"}},
	    {"star*", B_BEGINS_WITH, true, {"star*.txt"}},
	    {"\\s", B_CONTAINS, false, {"back\\slash.txt"}},
	    {"T[1].JPG", B_ENDS_WITH, true, {"shot[1].jpg"}},
	};
	BVolume volume(fDevice);
	for (const Case& c : cases) {
		// A new query for each row, because one that has been fetched takes no further changes.
		BQuery query;
		ASSERT_EQ(query.PushAttr("name"), B_OK);
		ASSERT_EQ(query.PushString(c.value, c.caseInsensitive), B_OK);
		ASSERT_EQ(query.PushOp(c.op), B_OK);
		ASSERT_EQ(query.SetVolume(&volume), B_OK);
		ASSERT_EQ(query.Fetch(), B_OK) << c.value << ": " << query.ErrorMessage();
		std::set<std::string> expected;
		for (const std::string& name : c.expected)
			expected.insert(fRoot + "/Marks/" + name);
		std::set<std::string> found;
		for (const std::string& path : Answer(query)) {
			// "/Marks/" has 7 characters, hence the 7. Answer has already dropped what lies
			// outside the fixture; this narrows it to the files made above.
			if (path.compare(0, fRoot.size() + 7, fRoot + "/Marks/") == 0)
				found.insert(path);
		}
		EXPECT_EQ(found, expected) << c.value;
	}
}

TEST_F(QueryTest, LifecycleBuilderAndListingCalls)
{
	BQuery query;
	entry_ref ref;
	EXPECT_NE(query.GetNextRef(&ref), B_OK); // not fetched
	// Other test processes walk and fill the same volume at the same time: count a name that
	// only this process makes, so the two listings below see the same files.
	const std::string own = "lifecycle-" + std::to_string(getpid()) + ".txt";
	File(own, 3);
	const std::string predicate = "name == \"" + own + "\"";
	EXPECT_EQ(query.SetPredicate(predicate.c_str()), B_OK);
	EXPECT_EQ(query.Fetch(), B_NO_INIT); // no volume
	BVolume volume(fDevice);
	ASSERT_EQ(query.SetVolume(&volume), B_OK);
	EXPECT_EQ(query.TargetDevice(), fDevice);
	ASSERT_EQ(query.Fetch(), B_OK);
	// Once fetched, a query refuses a second fetch and a new predicate until Clear. The failed
	// fetch above did not count, since the same query could still be given its volume.
	EXPECT_EQ(query.Fetch(), B_NOT_ALLOWED);
	EXPECT_EQ(query.SetPredicate("size > 1"), B_NOT_ALLOWED);
	EXPECT_EQ(query.SetTarget(BMessenger()), B_UNSUPPORTED);

	// Counting must not use up the results: the loop below still has to find the entry.
	int32 count = query.CountEntries();
	EXPECT_EQ(count, 1);
	BEntry entry;
	bool sawOwn = false;
	while (query.GetNextEntry(&entry) == B_OK) {
		BPath path;
		ASSERT_EQ(entry.GetPath(&path), B_OK);
		sawOwn = sawOwn || std::string(path.Path()) == fRoot + "/" + own;
	}
	EXPECT_TRUE(sawOwn);
	// The loop above ran to the end, so without a rewind the next one would find nothing.
	ASSERT_EQ(query.Rewind(), B_OK);
	// Room for one dirent with the longest name. The loop asks for one entry at a time and stops
	// at any other return value.
	char buffer[sizeof(struct dirent) + B_FILE_NAME_LENGTH];
	struct dirent* dirent = reinterpret_cast<struct dirent*>(buffer);
	int32 dirents = 0;
	while (query.GetNextDirents(dirent, sizeof buffer, 1) == 1)
		dirents++;
	EXPECT_EQ(dirents, count);

	// The same predicate built from pushed terms.
	ASSERT_EQ(query.Clear(), B_OK);
	// Terms are pushed operands first: attribute, value, operator. B_EQ and its kin join the last
	// two items into one, so B_AND finds two finished comparisons to join.
	ASSERT_EQ(query.PushAttr("name"), B_OK);
	ASSERT_EQ(query.PushString("NOTES", true), B_OK);
	ASSERT_EQ(query.PushOp(B_BEGINS_WITH), B_OK);
	ASSERT_EQ(query.PushAttr("size"), B_OK);
	ASSERT_EQ(query.PushInt32(5), B_OK);
	ASSERT_EQ(query.PushOp(B_GT), B_OK);
	ASSERT_EQ(query.PushOp(B_AND), B_OK);
	BString text;
	ASSERT_EQ(query.GetPredicate(&text), B_OK);
	// Ignoring case is spelled out in the pattern, with n becoming [nN], and B_BEGINS_WITH adds
	// the star at the end. The number needs no quotes.
	EXPECT_STREQ(text.String(), "((\"name\"==\"[nN][oO][tT][eE][sS]*\")&&(\"size\">5))");
	ASSERT_EQ(query.SetVolume(&volume), B_OK);
	ASSERT_EQ(query.Fetch(), B_OK);
	EXPECT_EQ(Answer(query), (std::set<std::string>{fRoot + "/notes.txt"}));

	BQuery unbalanced;
	ASSERT_EQ(unbalanced.PushAttr("name"), B_OK);
	// The operator needs two operands and finds one.
	EXPECT_EQ(unbalanced.PushOp(B_EQ), B_BAD_VALUE);
}
