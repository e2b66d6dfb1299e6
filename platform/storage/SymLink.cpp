/*
 * Reads the text of a symbolic link and builds paths from it. ReadLink, MakeLinkedPath and
 * IsAbsolute all get the text from _ReadText, which first checks that the node is initialised and
 * really is a link. Nothing is cached, so a later call reads the link again. Construction and
 * assignment are left to BNode.
 */
#include <storage/SymLink.h>

#include <storage/Directory.h>
#include <storage/Path.h>
#include <storage/StoragePrivate.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

BSymLink::BSymLink() {}

BSymLink::BSymLink(const BSymLink& link) : BNode(link) {}

BSymLink::BSymLink(const entry_ref* ref) : BNode(ref) {}

BSymLink::BSymLink(const BEntry* entry) : BNode(entry) {}

BSymLink::BSymLink(const char* path) : BNode(path) {}

BSymLink::BSymLink(const BDirectory* dir, const char* path) : BNode(dir, path) {}

BSymLink::~BSymLink() {}

BSymLink&
BSymLink::operator=(const BSymLink& link)
{
	BNode::operator=(link);
	return *this;
}

status_t
BSymLink::_ReadText(std::string* text)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	struct stat st;
	if (fstat(FD(), &st) != 0)
		return status_from_errno(errno);
	if (!S_ISLNK(st.st_mode))
		return B_BAD_VALUE;
	// An O_PATH descriptor of the link reads it with an empty path.
	std::string buffer(st.st_size > 0 ? (size_t)st.st_size + 1 : PATH_MAX, '\0');
	for (;;) {
		ssize_t length = readlinkat(FD(), "", buffer.data(), buffer.size());
		if (length < 0)
			return status_from_errno(errno);
		// readlinkat cuts silently, so a completely filled buffer may hold a cut text and is
		// doubled for another try. A 5-byte link starts with 6 bytes, and 5 < 6 ends the loop at
		// once.
		if ((size_t)length < buffer.size()) {
			buffer.resize(length);
			*text = std::move(buffer);
			return B_OK;
		}
		buffer.resize(buffer.size() * 2);
	}
}

ssize_t
BSymLink::ReadLink(char* buffer, size_t size)
{
	if (buffer == nullptr || size == 0)
		return B_BAD_VALUE;
	std::string text;
	status_t status = _ReadText(&text);
	if (status != B_OK)
		return status;
	// With size 4 and the text "abcdef", three bytes and the NUL are stored and 6 is returned; a
	// result of size or more therefore means the text was cut.
	size_t copied = min_c(text.size(), size - 1);
	memcpy(buffer, text.data(), copied);
	buffer[copied] = '\0';
	return (ssize_t)text.size();
}

ssize_t
BSymLink::MakeLinkedPath(const char* dirPath, BPath* path)
{
	if (dirPath == nullptr || path == nullptr)
		return B_BAD_VALUE;
	std::string text;
	status_t status = _ReadText(&text);
	if (status != B_OK)
		return status;
	if (text.empty())
		return B_BAD_VALUE;
	// An absolute text stands alone and dirPath is ignored; only a relative one is joined to it.
	status = text[0] == '/' ? path->SetTo(text.c_str()) : path->SetTo(dirPath, text.c_str());
	if (status != B_OK)
		return status;
	return (ssize_t)strlen(path->Path());
}

ssize_t
BSymLink::MakeLinkedPath(const BDirectory* dir, BPath* path)
{
	if (dir == nullptr || path == nullptr)
		return B_BAD_VALUE;
	if (dir->InitCheck() != B_OK)
		return B_NO_INIT;
	std::string folder = dir->FullPath();
	return MakeLinkedPath(folder.c_str(), path);
}

bool
BSymLink::IsAbsolute()
{
	std::string text;
	// A node that cannot be read, or is not a link, also gives false.
	return _ReadText(&text) == B_OK && !text.empty() && text[0] == '/';
}
