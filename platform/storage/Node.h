// BNode: a file, folder or link, with its typed attributes.
//
// A node is opened from an entry without following a final link: a link is a node of its
// own, with its own attributes. The node keeps a descriptor open (read-only, or an O_PATH one
// when the file cannot be read) for as long as it is set. Attributes live in the layer's
// attribute store (storage/AttributeStore.h): typed extended attributes, with values the file
// system refuses kept in a per-user overflow store, so any value of any size can be written to
// any node the caller may write. Reads return the number of bytes copied; a missing attribute
// is B_ENTRY_NOT_FOUND. WriteAttr at offset 0 replaces the whole value; at a larger offset it
// patches the value in place, growing it as needed. Names are at most B_ATTR_NAME_LENGTH
// bytes of anything but NUL. Used by one thread at a time.
#pragma once

#include <storage/Statable.h>
#include <storage/StorageDefs.h>
#include <storage/fs_attr.h>

#include <string>
#include <vector>

class BDirectory;
class BEntry;
class BString;

class BNode : public BStatable
{
public:
	BNode();
	BNode(const entry_ref* ref);
	BNode(const BEntry* entry);
	BNode(const char* path);
	BNode(const BDirectory* dir, const char* path);
	BNode(const BNode& node);
	~BNode() override;

	status_t InitCheck() const;

	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const char* path);
	status_t SetTo(const BDirectory* dir, const char* path);
	void Unset();

	// An advisory lock of the whole node against other processes (B_BUSY when held elsewhere).
	status_t Lock();
	status_t Unlock();
	status_t Sync();

	ssize_t WriteAttr(
	    const char* name, type_code type, off_t offset, const void* buffer, size_t length);
	ssize_t ReadAttr(
	    const char* name, type_code type, off_t offset, void* buffer, size_t length) const;
	status_t RemoveAttr(const char* name);
	status_t RenameAttr(const char* oldName, const char* newName);
	status_t GetAttrInfo(const char* name, struct attr_info* info) const;
	// Fills a buffer of B_ATTR_NAME_LENGTH bytes with the next name; B_ENTRY_NOT_FOUND at
	// the end. The names are read at the first call after SetTo or RewindAttrs.
	status_t GetNextAttrName(char* buffer);
	status_t RewindAttrs();

	// A string attribute (B_STRING_TYPE, stored with its terminating NUL).
	status_t WriteAttrString(const char* name, const BString* data);
	status_t ReadAttrString(const char* name, BString* result) const;

	// A new descriptor of the node, owned by the caller (-1 on failure).
	int Dup();

	bool operator==(const BNode& node) const;
	bool operator!=(const BNode& node) const { return !(*this == node); }
	BNode& operator=(const BNode& node);

	// Layer-internal: the descriptor (-1 when unset) and the path the node was opened at.
	int FD() const { return fFd; }
	const std::string& FullPath() const { return fPath; }

protected:
	status_t _GetLocation(Location* location) const override;
	// For subclasses that open their own descriptor: adopts `fd` (an O_PATH one when
	// `pathOnly`) for the node at `path`.
	void _Adopt(int fd, const std::string& path, bool pathOnly);
	status_t _SetStatus(status_t status);

private:
	status_t _OpenPath(const std::string& path);

	int fFd;
	bool fPathOnly; // an O_PATH descriptor: the node could not be opened for reading
	std::string fPath;
	status_t fStatus;
	std::vector<std::string> fAttrNames;
	size_t fNextAttr;
	bool fAttrNamesRead;
	bool fLocked;
};
