// Attributes written by real processes: a writer killed in the middle, two writers at once.
#include <gtest/gtest.h>

#include <storage/Node.h>
#include <support/TypeConstants.h>

#include "AttributeWorker.h"
#include "StorageTestSupport.h"
#include "testing/TestHome.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace storage_testing;

namespace {

std::string
worker_path()
{
	char self[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length <= 0)
		return std::string();
	self[length] = '\0';
	std::string path = self;
	return path.substr(0, path.rfind('/')) + "/storage_attr_worker";
}

// Starts the worker with its standard output on a pipe; the environment (and with it the
// private data folder, so the same overflow store) is inherited.
pid_t
start_worker(const std::vector<std::string>& arguments, FILE** output)
{
	int fds[2];
	if (pipe(fds) != 0)
		return -1;
	pid_t child = fork();
	if (child == 0) {
		dup2(fds[1], STDOUT_FILENO);
		close(fds[0]);
		close(fds[1]);
		std::string worker = worker_path();
		std::vector<char*> argv{const_cast<char*>(worker.c_str())};
		for (const std::string& argument : arguments)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(fds[1]);
	if (output != nullptr)
		*output = fdopen(fds[0], "r");
	else
		close(fds[0]);
	return child;
}

std::string
read_attribute(BNode& node, const char* name)
{
	attr_info info;
	if (node.GetAttrInfo(name, &info) != B_OK)
		return std::string();
	std::string value(info.size, '\0');
	ssize_t got = node.ReadAttr(name, B_RAW_TYPE, 0, value.data(), value.size());
	value.resize(got > 0 ? got : 0);
	return value;
}

TEST(AttributeProcessTest, AKilledWriterLeavesNoTornValue)
{
	ASSERT_EQ(0, access(worker_path().c_str(), X_OK)) << worker_path();
	std::string dir = kits_testing::make_temp_dir("killed");
	std::string file = dir + "/file";
	write_file(file);
	for (int kill = 0; kill < 4; kill++) {
		FILE* output = nullptr;
		pid_t child = start_worker({"churn", file}, &output);
		ASSERT_GT(child, 0);
		ASSERT_NE(nullptr, output);
		// Kill it after a few rounds, somewhere in the middle of the next one.
		char line[64];
		for (int round = 0; round < 2 + kill; round++)
			ASSERT_NE(nullptr, fgets(line, sizeof(line), output));
		::kill(child, SIGKILL);
		int status;
		waitpid(child, &status, 0);
		fclose(output);
		ASSERT_TRUE(WIFSIGNALED(status));

		BNode node(file.c_str());
		for (const ChurnAttribute& attribute : kChurnAttributes) {
			uint64 seed = 0;
			std::string value = read_attribute(node, attribute.name);
			EXPECT_TRUE(is_whole_pattern(value, attribute.size, &seed))
			    << attribute.name << " after kill " << kill;
			EXPECT_GE(seed, (uint64)(2 + kill) - 1);
		}
	}
	kits_testing::remove_tree(dir);
}

TEST(AttributeProcessTest, ConcurrentWritersLoseNothing)
{
	ASSERT_EQ(0, access(worker_path().c_str(), X_OK)) << worker_path();
	std::string dir = kits_testing::make_temp_dir("concurrent");
	std::string file = dir + "/file";
	write_file(file);
	const int kCount = 120;
	pid_t a = start_worker({"write", file, "A", std::to_string(kCount)}, nullptr);
	pid_t b = start_worker({"write", file, "B", std::to_string(kCount)}, nullptr);
	for (pid_t child : {a, b}) {
		int status;
		ASSERT_EQ(child, waitpid(child, &status, 0));
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(0, WEXITSTATUS(status));
	}
	BNode node(file.c_str());
	for (const char* prefix : {"A", "B"}) {
		for (int i = 0; i < kCount; i++) {
			std::string name = std::string(prefix) + "-" + std::to_string(i);
			uint64 seed = 0;
			EXPECT_TRUE(
			    is_whole_pattern(read_attribute(node, name.c_str()), i % 2 ? 20000 : 60, &seed))
			    << name;
			EXPECT_EQ(writer_seed(prefix, i), seed) << name;
		}
	}
	uint64 seed = 0;
	std::string shared = read_attribute(node, "shared");
	bool whole = is_whole_pattern(shared, 20000, &seed);
	EXPECT_TRUE(whole);
	EXPECT_TRUE(seed == writer_seed("A", kCount - 1) || seed == writer_seed("B", kCount - 1));
	kits_testing::remove_tree(dir);
}

// One name written by two processes, moving between the xattrs and the overflow store on
// every write: whichever write comes last, the name must never vanish.
TEST(AttributeProcessTest, OneNameMovingBetweenStoresNeverVanishes)
{
	ASSERT_EQ(0, access(worker_path().c_str(), X_OK)) << worker_path();
	std::string dir = kits_testing::make_temp_dir("flip");
	std::string file = dir + "/file";
	write_file(file);
	const int kCount = 80;
	pid_t a = start_worker({"flip", file, "A", std::to_string(kCount)}, nullptr);
	pid_t b = start_worker({"flip", file, "B", std::to_string(kCount)}, nullptr);
	for (pid_t child : {a, b}) {
		int status;
		ASSERT_EQ(child, waitpid(child, &status, 0));
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(0, WEXITSTATUS(status));
	}
	BNode node(file.c_str());
	uint64 seed = 0;
	EXPECT_TRUE(is_whole_pattern(read_attribute(node, "flipped"), 20000, &seed));
	EXPECT_TRUE(seed == writer_seed("A", kCount - 1) || seed == writer_seed("B", kCount - 1));
	kits_testing::remove_tree(dir);
}

// Processes patching their own eight bytes of one value, in the xattrs or in the overflow
// store: every last patch is there and the value keeps its size. (A write at offset 0
// replaces the whole value, so the first eight bytes are nobody's.)
TEST(AttributeProcessTest, ConcurrentPartialWritesKeepEveryUpdate)
{
	std::string dir = kits_testing::make_temp_dir("patch");
	const int kWriters = 8;
	const uint64 kRounds = 150;
	for (size_t size : {(size_t)(kWriters + 1) * 8, (size_t)20000}) {
		SCOPED_TRACE(size);
		std::string file = dir + "/file-" + std::to_string(size);
		write_file(file);
		{
			BNode node(file.c_str());
			std::string zeros(size, '\0');
			ASSERT_EQ((ssize_t)size, node.WriteAttr("patched", B_RAW_TYPE, 0, zeros.data(), size));
		}
		std::vector<pid_t> children;
		for (int writer = 0; writer < kWriters; writer++) {
			pid_t child = fork();
			ASSERT_GE(child, 0);
			if (child == 0) {
				BNode node(file.c_str());
				for (uint64 round = 1; round <= kRounds; round++) {
					if (node.WriteAttr("patched", B_RAW_TYPE, (writer + 1) * 8, &round, 8) != 8)
						_exit(3);
				}
				_exit(0);
			}
			children.push_back(child);
		}
		for (pid_t child : children) {
			int status;
			ASSERT_EQ(child, waitpid(child, &status, 0));
			ASSERT_TRUE(WIFEXITED(status));
			EXPECT_EQ(0, WEXITSTATUS(status));
		}
		BNode node(file.c_str());
		std::string value = read_attribute(node, "patched");
		ASSERT_EQ(size, value.size());
		for (int writer = 0; writer < kWriters; writer++) {
			uint64 last = 0;
			memcpy(&last, value.data() + (writer + 1) * 8, 8);
			EXPECT_EQ(kRounds, last) << "writer " << writer;
		}
	}
	kits_testing::remove_tree(dir);
}

// A name that always exists, moved between the xattrs and the overflow store by writers in
// other processes, never reads as missing.
TEST(AttributeProcessTest, AValueMovingBetweenStoresNeverReadsAsMissing)
{
	ASSERT_EQ(0, access(worker_path().c_str(), X_OK)) << worker_path();
	std::string dir = kits_testing::make_temp_dir("flip-read");
	std::string file = dir + "/file";
	write_file(file);
	{
		BNode node(file.c_str());
		std::string value = attribute_pattern(1, 60);
		ASSERT_EQ(60, node.WriteAttr("flipped", B_RAW_TYPE, 0, value.data(), value.size()));
	}
	const int kCount = 1500;
	std::vector<pid_t> writers;
	for (const char* prefix : {"A", "B"})
		writers.push_back(start_worker({"flip", file, prefix, std::to_string(kCount)}, nullptr));
	BNode node(file.c_str());
	int reads = 0, missing = 0, torn = 0;
	size_t running = writers.size();
	while (running > 0) {
		for (int i = 0; i < 50; i++) {
			char buffer[20000];
			ssize_t got = node.ReadAttr("flipped", B_RAW_TYPE, 0, buffer, sizeof(buffer));
			reads++;
			if (got < 0)
				missing++;
			else if (got != 60 && got != 20000)
				torn++;
		}
		for (pid_t& writer : writers) {
			int status;
			if (writer > 0 && waitpid(writer, &status, WNOHANG) == writer) {
				EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
				writer = -1;
				running--;
			}
		}
	}
	EXPECT_EQ(0, missing) << "of " << reads << " reads";
	EXPECT_EQ(0, torn) << "of " << reads << " reads";
	kits_testing::remove_tree(dir);
}

} // namespace
