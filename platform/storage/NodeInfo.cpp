/*
 * Finds a node's MIME type by going from the cheapest source to the dearest: the stored attribute,
 * the kind of node, its name, an earlier sniff, and for SniffType alone the file's contents. SetTo
 * borrows the node and records whether it was usable, and the type methods rely on that status
 * before using the pointer. SetType changes the stored attribute only, which GetType then prefers
 * over its guesses.
 */
#include <storage/NodeInfo.h>

#include <storage/StoragePrivate.h>

#include "storage/mime/ContentSniffer.h"
#include <support/TypeConstants.h>

#include <cstring>
#include <string>
#include <gio/gio.h>

static const char kTypeAttribute[] = "BEOS:TYPE";

BNodeInfo::BNodeInfo() : fNode(nullptr), fStatus(B_NO_INIT) {}

BNodeInfo::BNodeInfo(BNode* node) : fNode(nullptr), fStatus(B_NO_INIT)
{
	SetTo(node);
}

BNodeInfo::~BNodeInfo() {}

status_t
BNodeInfo::SetTo(BNode* node)
{
	// Cleared first, so a failed SetTo never leaves the previous node attached.
	fNode = nullptr;
	if (node == nullptr)
		return fStatus = B_BAD_VALUE;
	if (node->InitCheck() != B_OK)
		return fStatus = node->InitCheck();
	fNode = node;
	return fStatus = B_OK;
}

status_t
BNodeInfo::InitCheck() const
{
	return fStatus;
}

status_t
BNodeInfo::GetType(char* type) const
{
	if (type == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	ssize_t length =
	    fNode->ReadAttr(kTypeAttribute, B_MIME_STRING_TYPE, 0, type, B_MIME_TYPE_LENGTH);
	if (length > 0) {
		// Terminates values stored without a NUL. "text/html" with its NUL has length 10, so index
		// 10 is set; a value that fills the buffer loses its last byte instead.
		type[min_c((size_t)length, (size_t)B_MIME_TYPE_LENGTH - 1)] = '\0';
		// An empty stored type counts as none and falls through to the guesses.
		if (type[0] != '\0')
			return B_OK;
	}
	// Only a missing attribute leads to guessing; other read errors go to the caller.
	if (length < 0 && length != B_ENTRY_NOT_FOUND)
		return (status_t)length;

	struct stat st;
	status_t status = fNode->GetStat(&st);
	if (status != B_OK)
		return status;
	const char* guess = nullptr;
	if (S_ISDIR(st.st_mode))
		guess = "application/x-vnd.Be-directory";
	else if (S_ISLNK(st.st_mode))
		guess = "application/x-vnd.Be-symlink";
	if (guess != nullptr) {
		strcpy(type, guess);
		return B_OK;
	}
	std::string name = BPrivate::path_leaf(fNode->FullPath());
	if (S_ISREG(st.st_mode) && guess_type_by_name(name.c_str(), type, B_MIME_TYPE_LENGTH))
		return B_OK;
	std::string sniffed;
	// The size must be below the limit to leave room for the NUL that strcpy adds; a longer type
	// counts as not found.
	if (S_ISREG(st.st_mode) && kits::mime::cached_sniff(st, &sniffed) && !sniffed.empty() &&
	    sniffed.size() < B_MIME_TYPE_LENGTH) {
		strcpy(type, sniffed.c_str());
		return B_OK;
	}
	type[0] = '\0';
	return B_ENTRY_NOT_FOUND;
}

status_t
BNodeInfo::SniffType(char* type) const
{
	// GetType also checks the buffer and the status, so a null buffer or an unset object returns
	// here.
	status_t status = GetType(type);
	if (status != B_ENTRY_NOT_FOUND)
		return status;
	struct stat st;
	status = fNode->GetStat(&st);
	if (status != B_OK)
		return status;
	// Reading a FIFO or a device could block or have effects, so only regular files are sniffed.
	if (!S_ISREG(st.st_mode))
		return B_ENTRY_NOT_FOUND;
	std::string name = BPrivate::path_leaf(fNode->FullPath());
	std::string sniffed = kits::mime::sniff_file(fNode->FullPath().c_str(), st, name.c_str());
	if (sniffed.empty() || sniffed.size() >= B_MIME_TYPE_LENGTH)
		return B_ENTRY_NOT_FOUND;
	strcpy(type, sniffed.c_str());
	return B_OK;
}

status_t
BNodeInfo::SetType(const char* type)
{
	if (fStatus != B_OK)
		return fStatus;
	if (type == nullptr) {
		status_t status = fNode->RemoveAttr(kTypeAttribute);
		// Removing a type that was not stored counts as success, since the result is the same.
		return status == B_ENTRY_NOT_FOUND ? B_OK : status;
	}
	size_t length = strlen(type);
	// With its NUL the type must fit in B_MIME_TYPE_LENGTH bytes, the size GetType reads back.
	if (length >= B_MIME_TYPE_LENGTH)
		return B_BAD_VALUE;
	ssize_t written = fNode->WriteAttr(kTypeAttribute, B_MIME_STRING_TYPE, 0, type, length + 1);
	return written < 0 ? (status_t)written : B_OK;
}

bool
guess_type_by_name(const char* name, char* type, size_t size)
{
	if (name == nullptr || name[0] == '\0' || type == nullptr || size == 0)
		return false;
	// A listing asks about each name a few times in a row (its row's kind, then its icon): the
	// last answer of the thread is kept for the next question.
	thread_local std::string lastName;
	thread_local std::string lastType;
	thread_local bool lastFound = false;
	// An empty lastName means nothing is cached yet; empty names were refused above. Misses are
	// cached as well, through lastFound.
	if (!lastName.empty() && lastName == name) {
		if (!lastFound || lastType.size() >= size)
			return false;
		memcpy(type, lastType.c_str(), lastType.size() + 1);
		return true;
	}
	gboolean uncertain = FALSE;
	// GIO's guess from the name alone reads nothing; on Linux its content types are MIME types.
	gchar* guess = g_content_type_guess(name, nullptr, 0, &uncertain);
	// An uncertain "application/octet-stream" is GIO's answer for an unknown name, so it counts as
	// no match. Other uncertain guesses are accepted.
	bool found = guess != nullptr &&
	             !(uncertain && strcmp(guess, "application/octet-stream") == 0);
	// Stored before the size check, so a call with too small a buffer still caches the full answer
	// for a later, larger one.
	lastName = name;
	lastType = found ? guess : "";
	lastFound = found;
	g_free(guess);
	if (!found || lastType.size() >= size)
		return false;
	memcpy(type, lastType.c_str(), lastType.size() + 1);
	return true;
}
