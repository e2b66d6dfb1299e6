// BClipboard: a named clipboard of MIME-typed data; be_clipboard is the desktop's.
//
// Data() is a message whose fields are named by MIME type and hold B_MIME_TYPE bytes
// ("text/plain" is UTF-8 text). Between Lock() and Unlock() the caller reads Data(), or clears
// it, fills it and Commit()s; Revert() gives back the last committed data. Clipboards with the
// same name share their data inside the process. The "system" clipboard (be_clipboard) is the
// display's clipboard too (the CLIPBOARD selection on X11): a commit offers the data to other
// programs, and Lock() takes up what another program copied since (its text/plain,
// text/uri-list and text/html), which counts as a change. Watchers get B_CLIPBOARD_CHANGED
// after each change seen.
#pragma once

#include <app/Messenger.h>
#include <support/SupportDefs.h>

#include <memory>
#include <string>

class BMessage;

enum
{
	B_CLIPBOARD_CHANGED = 'CLCH',
};

namespace BPrivate {
struct ClipboardShared;
}

class BClipboard
{
public:
	explicit BClipboard(const char* name, bool transient = false);
	virtual ~BClipboard();

	const char* Name() const;

	uint32 LocalCount() const { return fCount; }
	// The number of changes seen for this clipboard, by anyone.
	uint32 SystemCount() const;
	status_t StartWatching(BMessenger target);
	status_t StopWatching(BMessenger target);

	bool Lock();
	void Unlock();
	bool IsLocked() const;

	status_t Clear();
	status_t Commit();
	// failIfChanged: refuse (B_ERROR) when someone else changed the clipboard since Lock().
	status_t Commit(bool failIfChanged);
	status_t Revert();

	BMessenger DataSource() const;
	BMessage* Data() const;

private:
	BClipboard(const BClipboard&) = delete;
	BClipboard& operator=(const BClipboard&) = delete;

	std::shared_ptr<BPrivate::ClipboardShared> fShared;
	BMessage* fData;
	uint32 fCount = 0;
	int32 fLockDepth = 0;
};

extern BClipboard* be_clipboard;

namespace BPrivate {
// The text/plain bytes with invalid UTF-8 sequences replaced by U+FFFD.
void repair_utf8(const char* text, size_t length, std::string* out);
}
