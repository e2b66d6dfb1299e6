#include <gtest/gtest.h>

#include "app_frame/StandardPrefs.h"

#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A subclass the way the programs write theirs: typed members are the truth, fields only a
// transport.
class TestPrefs : public StandardPrefs
{
public:
	TestPrefs(const char* name = "test_settings") : StandardPrefs(name) {}

	void DefaultPrefs() override
	{
		width = 100;
		title = "untitled";
		padding = "";
	}
	status_t AfterLoading() override
	{
		afterLoadingCalls++;
		int32 value;
		if (FindInt32("width", &value) == B_OK)
			width = value;
		const char* text;
		if (FindString("title", &text) == B_OK)
			title = text;
		return B_OK;
	}
	status_t BeforeSaving() override
	{
		AddInt32("width", width);
		AddString("title", title.c_str());
		if (!padding.empty())
			AddString("padding", padding.c_str());
		return B_OK;
	}

	int32 width = -1;
	std::string title = "placeholder";
	std::string padding;
	int afterLoadingCalls = 0;
};

class StandardPrefsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		BPath path;
		ASSERT_EQ(B_OK, find_directory(B_USER_SETTINGS_DIRECTORY, &path, true));
		fFolder = path.Path();
		fFile = fFolder + "/test_settings";
		unlink(fFile.c_str());
	}
	void TearDown() override { unlink(fFile.c_str()); }

	static std::string Read(const std::string& path)
	{
		std::string contents;
		if (FILE* file = fopen(path.c_str(), "rb")) {
			char buffer[4096];
			size_t got;
			while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
				contents.append(buffer, got);
			fclose(file);
		}
		return contents;
	}
	static void Write(const std::string& path, const std::string& contents)
	{
		FILE* file = fopen(path.c_str(), "wb");
		ASSERT_NE(nullptr, file);
		fwrite(contents.data(), 1, contents.size(), file);
		fclose(file);
	}
	// Files in the settings folder besides the settings file (left-over temporaries).
	std::vector<std::string> Strays() const
	{
		std::vector<std::string> names;
		DIR* dir = opendir(fFolder.c_str());
		while (struct dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			if (name != "." && name != ".." && name != "test_settings")
				names.push_back(name);
		}
		closedir(dir);
		return names;
	}

	std::string fFolder;
	std::string fFile;
};

TEST_F(StandardPrefsTest, AMissingFileLeavesTheDefaults)
{
	TestPrefs prefs;
	EXPECT_EQ(B_ERROR, prefs.Load());
	EXPECT_EQ(0, prefs.afterLoadingCalls);
	EXPECT_EQ(100, prefs.width);
	EXPECT_EQ("untitled", prefs.title);

	BEntry entry;
	ASSERT_EQ(B_OK, prefs.GetPrefsFile(&entry));
	EXPECT_EQ(fFile, entry.FullPath());
	EXPECT_FALSE(entry.Exists());
}

TEST_F(StandardPrefsTest, RoundTripAndMissingFieldsKeepDefaults)
{
	{
		TestPrefs prefs;
		prefs.Load();
		prefs.width = 640;
		prefs.title = "mine";
		ASSERT_EQ(B_OK, prefs.Save());
	}
	TestPrefs loaded;
	EXPECT_EQ(B_OK, loaded.Load());
	EXPECT_EQ(1, loaded.afterLoadingCalls);
	EXPECT_EQ(640, loaded.width);
	EXPECT_EQ("mine", loaded.title);
	EXPECT_EQ(0u, loaded.what);

	// A file from an older version without "title".
	BMessage older;
	older.AddInt32("width", 320);
	std::string bytes(older.FlattenedSize(), '\0');
	ASSERT_EQ(B_OK, older.Flatten(bytes.data(), bytes.size()));
	Write(fFile, bytes);
	TestPrefs fromOlder;
	EXPECT_EQ(B_OK, fromOlder.Load());
	EXPECT_EQ(320, fromOlder.width);
	EXPECT_EQ("untitled", fromOlder.title);
}

TEST_F(StandardPrefsTest, SavingIsRepeatableAndDropsStrayFields)
{
	TestPrefs prefs;
	prefs.Load();
	prefs.width = 7;
	ASSERT_EQ(B_OK, prefs.Save());
	std::string first = Read(fFile);
	prefs.AddString("by hand", "never saved");
	ASSERT_EQ(B_OK, prefs.Save());
	EXPECT_EQ(first, Read(fFile));
	EXPECT_TRUE(Strays().empty());

	// Fields a subclass does not know stay in the message after loading.
	BMessage extra;
	extra.AddInt32("width", 9);
	extra.AddString("unknown", "kept");
	std::string bytes(extra.FlattenedSize(), '\0');
	ASSERT_EQ(B_OK, extra.Flatten(bytes.data(), bytes.size()));
	Write(fFile, bytes);
	TestPrefs loaded;
	ASSERT_EQ(B_OK, loaded.Load());
	EXPECT_TRUE(loaded.HasString("unknown"));
	ASSERT_EQ(B_OK, loaded.Save());
	TestPrefs again;
	ASSERT_EQ(B_OK, again.Load());
	EXPECT_FALSE(again.HasString("unknown"));
}

// Anything that is not a whole flattened message counts as no file: every truncation of a
// real one, garbage, an empty file, a folder in its place.
TEST_F(StandardPrefsTest, BrokenFilesAreTreatedAsMissing)
{
	TestPrefs writer;
	writer.Load();
	writer.width = 55;
	ASSERT_EQ(B_OK, writer.Save());
	std::string whole = Read(fFile);
	ASSERT_GT(whole.size(), 8u);
	for (size_t length = 0; length < whole.size(); length++) {
		Write(fFile, whole.substr(0, length));
		TestPrefs prefs;
		EXPECT_EQ(B_ERROR, prefs.Load()) << "truncated to " << length;
		EXPECT_EQ(100, prefs.width);
		EXPECT_EQ(0, prefs.afterLoadingCalls);
	}
	Write(fFile, "this is not a flattened message at all");
	TestPrefs garbage;
	EXPECT_EQ(B_ERROR, garbage.Load());

	unlink(fFile.c_str());
	ASSERT_EQ(0, mkdir(fFile.c_str(), 0700));
	TestPrefs folder;
	EXPECT_EQ(B_ERROR, folder.Load());
	EXPECT_EQ(B_ERROR, folder.Save());
	rmdir(fFile.c_str());
}

// A FIFO planted as the settings file must not hang the program at start: Load refuses it at
// once. (Were Load to wait on it, opening the write end below would set it free.)
TEST_F(StandardPrefsTest, AFifoIsRefusedWithoutWaiting)
{
	ASSERT_EQ(0, mkfifo(fFile.c_str(), 0600));
	std::promise<status_t> loaded;
	std::future<status_t> result = loaded.get_future();
	TestPrefs prefs;
	std::thread loader([&] { loaded.set_value(prefs.Load()); });
	bool finished = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
	if (!finished) {
		int writer = open(fFile.c_str(), O_WRONLY | O_NONBLOCK);
		if (writer >= 0)
			close(writer);
	}
	loader.join();
	EXPECT_TRUE(finished) << "Load waited on the FIFO";
	EXPECT_EQ(B_ERROR, result.get());
	EXPECT_EQ(100, prefs.width);
}

// A settings file kept elsewhere through a link: saving keeps the link and writes the file it
// points at, also when that file does not exist yet (a dangling link).
TEST_F(StandardPrefsTest, SavingThroughALinkKeepsTheLink)
{
	const std::string kept = fFolder + "/kept_settings";
	struct Case
	{
		const char* label;
		std::string linkTarget;
		bool targetExists;
	} cases[] = {
	    {"a dangling relative link", "kept_settings", false},
	    {"a dangling absolute link", kept, false},
	    {"a link to an existing file", "kept_settings", true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		unlink(kept.c_str());
		unlink(fFile.c_str());
		if (c.targetExists)
			Write(kept, "old");
		ASSERT_EQ(0, symlink(c.linkTarget.c_str(), fFile.c_str()));
		TestPrefs prefs;
		prefs.width = 77;
		ASSERT_EQ(B_OK, prefs.Save());
		struct stat st;
		ASSERT_EQ(0, lstat(fFile.c_str(), &st));
		EXPECT_TRUE(S_ISLNK(st.st_mode));
		ASSERT_EQ(0, lstat(kept.c_str(), &st));
		EXPECT_TRUE(S_ISREG(st.st_mode));
		TestPrefs loaded;
		EXPECT_EQ(B_OK, loaded.Load());
		EXPECT_EQ(77, loaded.width);
	}
	unlink(kept.c_str());
}

// A save that fails half-way (the file size limit stands in for a full disk) keeps the old
// settings whole and leaves no temporary file behind.
TEST_F(StandardPrefsTest, AFailedSaveKeepsTheOldFile)
{
	TestPrefs prefs;
	prefs.Load();
	prefs.width = 1;
	ASSERT_EQ(B_OK, prefs.Save());
	std::string before = Read(fFile);

	prefs.padding.assign(64 * 1024, 'p');
	struct rlimit saved;
	ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
	struct sigaction ignore = {}, previous;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ignore, &previous);
	struct rlimit small = saved;
	small.rlim_cur = 4096;
	ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
	status_t status = prefs.Save();
	setrlimit(RLIMIT_FSIZE, &saved);
	sigaction(SIGXFSZ, &previous, nullptr);

	EXPECT_NE(B_OK, status);
	EXPECT_EQ(before, Read(fFile));
	EXPECT_TRUE(Strays().empty());
	TestPrefs loaded;
	EXPECT_EQ(B_OK, loaded.Load());
	EXPECT_EQ(1, loaded.width);
}

// A folder nobody may write: immutable (which binds root too) where the file system allows
// it, else without write permission.
TEST_F(StandardPrefsTest, AnUnwritableFolderFailsWithMinusOne)
{
	TestPrefs prefs;
	prefs.Load();
	ASSERT_EQ(B_OK, prefs.Save());
	std::string before = Read(fFile);
	prefs.width = 2;

	int fd = open(fFolder.c_str(), O_RDONLY | O_DIRECTORY);
	ASSERT_GE(fd, 0);
	int flags = 0;
	bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
	if (immutable) {
		int locked = flags | FS_IMMUTABLE_FL;
		immutable = ioctl(fd, FS_IOC_SETFLAGS, &locked) == 0;
	}
	if (!immutable && geteuid() == 0) {
		close(fd);
		GTEST_SKIP() << "cannot make a folder unwritable for root here";
	}
	if (!immutable)
		chmod(fFolder.c_str(), 0500);
	status_t status = prefs.Save();
	if (immutable)
		ioctl(fd, FS_IOC_SETFLAGS, &flags);
	else
		chmod(fFolder.c_str(), 0700);
	close(fd);
	EXPECT_EQ(B_ERROR, status);
	EXPECT_EQ(before, Read(fFile));
}

TEST_F(StandardPrefsTest, SavesAndUpdatesFromSeveralThreads)
{
	TestPrefs prefs;
	prefs.Load();
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&prefs, t] {
			for (int i = 0; i < 5; i++) {
				prefs.Lock();
				prefs.width = t * 100 + i;
				prefs.Unlock();
				EXPECT_EQ(B_OK, prefs.Save());
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	TestPrefs loaded;
	ASSERT_EQ(B_OK, loaded.Load());
	EXPECT_EQ(4, loaded.width % 100);
	EXPECT_TRUE(Strays().empty());
}

} // namespace
