/*
 * Decides a regular file's type from its leading bytes and remembers the answer. sniff_file asks
 * cached_sniff first, settles empty files by their size, and only then opens and reads; remember
 * puts the result into a table shared by all threads. The mutex is held for table access alone,
 * never during a read, so two threads may sniff the same file at once and the later answer
 * replaces the earlier.
 */
#include "storage/mime/ContentSniffer.h"

#include "storage/mime/SharedMimeInfo.h"

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace kits::mime {

namespace {

const char kZeroSize[] = "application/x-zerosize";
const char kProgram[] = "application/x-vnd.Be-elfexecutable";
const size_t kSniffLength = 4096;
// Enough for the busiest listings; when full the oldest half of the answers goes.
const size_t kMaxAnswers = 1 << 17;

struct Key
{
	dev_t device;
	ino_t inode;
	bool operator==(const Key& other) const
	{
		return device == other.device && inode == other.inode;
	}
};

struct KeyHash
{
	size_t operator()(const Key& key) const
	{
		return std::hash<uint64_t>()((uint64_t)key.inode * 1000003u ^ (uint64_t)key.device);
	}
};

struct Answer
{
	off_t size;
	int64_t mtime;
	int64_t ctime;
	uint64_t order;
	std::string type;
};

std::mutex sLock;
// Never deleted, so static destruction at exit cannot take the table from a thread still using it.
std::unordered_map<Key, Answer, KeyHash>* sAnswers = new std::unordered_map<Key, Answer, KeyHash>;
uint64_t sOrder = 0;

int64_t
nanoseconds(const struct timespec& time)
{
	return (int64_t)time.tv_sec * 1000000000 + time.tv_nsec;
}

bool
same_version(const Answer& answer, const struct stat& st)
{
	return answer.size == st.st_size && answer.mtime == nanoseconds(st.st_mtim) &&
	       answer.ctime == nanoseconds(st.st_ctim);
}

void
remember(const struct stat& st, const std::string& type)
{
	std::lock_guard<std::mutex> guard(sLock);
	if (sAnswers->size() >= kMaxAnswers) {
		// With sOrder at 200000 the cut is 200000 - 65536 = 134464, and answers numbered below it
		// go. Every entry took its own number, so sOrder is at least the table's size and the
		// subtraction cannot wrap.
		uint64_t cut = sOrder - kMaxAnswers / 2;
		for (auto it = sAnswers->begin(); it != sAnswers->end();)
			it = it->second.order < cut ? sAnswers->erase(it) : std::next(it);
	}
	(*sAnswers)[Key{st.st_dev, st.st_ino}] =
	    Answer{st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), sOrder++, type};
}

bool
is_elf_program(const unsigned char* head, size_t length, mode_t mode)
{
	if (length < 4 ||
	    memcmp(head,
	        "\x7f"
	        "ELF",
	        4) != 0 ||
	    (mode & 0111) == 0)
		return false;
	// e_type fills bytes 16 and 17; a shorter head is judged by the magic and the execute bit
	// alone.
	if (length < 18)
		return true;
	// e_type, in the file's byte order: executables and position-independent ones, not the
	// object files and core dumps.
	unsigned type = head[5] == 2 ? (head[16] << 8 | head[17]) : (head[17] << 8 | head[16]);
	return type == 2 || type == 3;
}

} // namespace

std::string
sniff_file(const char* path, const struct stat& st, const char* name)
{
	std::string type;
	if (cached_sniff(st, &type))
		return type;
	if (st.st_size == 0) {
		remember(st, kZeroSize);
		return kZeroSize;
	}
	unsigned char head[kSniffLength];
	ssize_t got = -1;
	// O_NOFOLLOW refuses a symlink at the path, and O_NONBLOCK keeps the open from waiting on a
	// FIFO without a writer.
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
	if (fd >= 0) {
		struct stat opened;
		// Only the file that was asked about, and only regular files (never a FIFO or device).
		if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino)
			got = read(fd, head, sizeof head);
		close(fd);
	}
	if (got == 0)
		type = kZeroSize;
	else if (got > 0 && is_elf_program(head, (size_t)got, st.st_mode))
		type = kProgram;
	else if (got > 0)
		type = guess_by_data(name, head, (size_t)got, nullptr);
	// An empty type after a failed open or read is remembered too, so the file is not tried again
	// while that answer stands.
	remember(st, type);
	return type;
}

bool
cached_sniff(const struct stat& st, std::string* type)
{
	std::lock_guard<std::mutex> guard(sLock);
	auto it = sAnswers->find(Key{st.st_dev, st.st_ino});
	if (it == sAnswers->end() || !same_version(it->second, st))
		return false;
	*type = it->second.type;
	return true;
}

void
forget_sniffs()
{
	std::lock_guard<std::mutex> guard(sLock);
	sAnswers->clear();
}

} // namespace kits::mime
