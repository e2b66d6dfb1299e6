/*
 * Sets up and inspects test fixtures with plain POSIX and stdio calls, so what a test compares
 * against does not come from the storage classes it checks. The helpers share no state. A file
 * that cannot be opened aborts when writing but reads as empty.
 */
#include "StorageTestSupport.h"

#include "testing/TestHome.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace storage_testing {

void
write_file(const std::string& path, const std::string& contents)
{
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr) {
		perror(path.c_str());
		abort();
	}
	fwrite(contents.data(), 1, contents.size(), file);
	fclose(file);
}

std::string
read_file(const std::string& path)
{
	std::string contents;
	FILE* file = fopen(path.c_str(), "rb");
	if (file == nullptr)
		return contents;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
		contents.append(buffer, got);
	fclose(file);
	return contents;
}

bool
exists(const std::string& path)
{
	struct stat st;
	// lstat does not follow links, so a dangling link still counts as existing.
	return lstat(path.c_str(), &st) == 0;
}

int
run(const std::vector<std::string>& arguments)
{
	pid_t child = fork();
	if (child < 0)
		return -1;
	if (child == 0) {
		std::vector<char*> argv;
		for (const std::string& argument : arguments)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		int null = open("/dev/null", O_WRONLY);
		if (null >= 0) {
			dup2(null, STDOUT_FILENO);
			dup2(null, STDERR_FILENO);
		}
		execvp(argv[0], argv.data());
		// Reached only when execvp fails: the caller then gets 127, and _exit skips the exit
		// handlers inherited from the test process.
		_exit(127);
	}
	int status = 0;
	if (waitpid(child, &status, 0) != child)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string
other_volume_folder()
{
	struct stat home, shm;
	if (stat(kits_testing::test_home().c_str(), &home) != 0 || stat("/dev/shm", &shm) != 0 ||
	    home.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
		return std::string();
	// mkdtemp fills in the X's in place, so this must be a writable array. The caller removes the
	// folder.
	char templ[] = "/dev/shm/kits-storage-XXXXXX";
	if (mkdtemp(templ) == nullptr)
		return std::string();
	return templ;
}

} // namespace storage_testing
