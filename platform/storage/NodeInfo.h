// BNodeInfo: the file type of a node.
//
// GetType gives the type stored with the node ("BEOS:TYPE"); when none is stored it guesses,
// without reading the contents (so a folder listing stays cheap): folders are
// "application/x-vnd.Be-directory", links "application/x-vnd.Be-symlink", other files the type
// the shared MIME-info globs give their name; a name no glob knows has no type
// (B_ENTRY_NOT_FOUND). The guess is never written back. The node belongs to the caller and
// must outlive this object. Used by one thread at a time.
#pragma once

#include <storage/Node.h>

class BNodeInfo
{
public:
	BNodeInfo();
	BNodeInfo(BNode* node);
	virtual ~BNodeInfo();

	status_t SetTo(BNode* node);
	status_t InitCheck() const;

	// `type` holds at least B_MIME_TYPE_LENGTH bytes.
	status_t GetType(char* type) const;
	// Null removes the stored type.
	status_t SetType(const char* type);

private:
	BNode* fNode;
	status_t fStatus;
};

// The type the shared MIME-info globs give a file name, or false when none matches.
bool guess_type_by_name(const char* name, char* type, size_t size);
