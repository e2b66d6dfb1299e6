// BSymLink: a symbolic link, read without following it.
//
// ReadLink gives the link's text as stored; MakeLinkedPath resolves a relative text against
// the folder the link lives in (or a given one) and returns the length of the path it made.
// Used by one thread at a time.
#pragma once

#include <storage/Node.h>

class BPath;

class BSymLink : public BNode
{
public:
	BSymLink();
	BSymLink(const BSymLink& link);
	BSymLink(const entry_ref* ref);
	BSymLink(const BEntry* entry);
	BSymLink(const char* path);
	BSymLink(const BDirectory* dir, const char* path);
	~BSymLink() override;

	// Copies the link's text, NUL-terminated and cut to the buffer; returns its full length.
	ssize_t ReadLink(char* buffer, size_t size);

	ssize_t MakeLinkedPath(const char* dirPath, BPath* path);
	ssize_t MakeLinkedPath(const BDirectory* dir, BPath* path);

	bool IsAbsolute();

	BSymLink& operator=(const BSymLink& link);

private:
	status_t _ReadText(std::string* text);
};
