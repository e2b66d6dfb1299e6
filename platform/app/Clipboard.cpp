/*
 * Keeps one ClipboardShared per name and gives each BClipboard a private working copy of its data.
 * The outermost Lock takes up foreign changes from the display and refreshes the copy, the caller
 * edits it, and Commit publishes it, raises the change count, offers it to the display and tells
 * the watchers. The recursive `lock` is held from Lock to Unlock; `state` is taken inside it for
 * short accesses and released before messages are sent or the display is called.
 */
#include <app/Clipboard.h>

#include <app/Message.h>
#include <display/Display.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace BPrivate {

struct ClipboardShared
{
	std::string name;
	std::recursive_mutex lock;
	std::mutex state; // guards the fields below for readers that do not hold `lock`
	BMessage data;
	uint32 count = 0;
	std::vector<BMessenger> watchers;
	// What the display offered when we last looked (system clipboard): a change means another
	// program copied something.
	std::vector<display::ClipboardItem> seen;
};

// A broken sequence costs one U+FFFD for its lead byte and the continuation bytes read: E2 82 41
// becomes U+FFFD and "A", and the surrogate ED A0 80 (code 0xD800) a single U+FFFD.
void
repair_utf8(const char* text, size_t length, std::string* out)
{
	out->clear();
	out->reserve(length);
	const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
	// The smallest code that needs this many continuation bytes; C0 80 decodes to 0, below 0x80,
	// and so is overlong.
	static const uint32 kMin[] = {0, 0x80, 0x800, 0x10000};
	size_t i = 0;
	while (i < length) {
		unsigned char c = s[i];
		size_t need;
		uint32 code;
		if (c < 0x80) {
			out->push_back(char(c));
			i++;
			continue;
		} else if ((c & 0xe0) == 0xc0) {
			need = 1;
			code = c & 0x1f;
		} else if ((c & 0xf0) == 0xe0) {
			need = 2;
			code = c & 0x0f;
		} else if ((c & 0xf8) == 0xf0) {
			need = 3;
			code = c & 0x07;
		} else {
			out->append("\xef\xbf\xbd");
			i++;
			continue;
		}
		size_t have = 0;
		while (have < need && i + 1 + have < length && (s[i + 1 + have] & 0xc0) == 0x80) {
			code = (code << 6) | (s[i + 1 + have] & 0x3f);
			have++;
		}
		// Cut short, overlong, a surrogate or past U+10FFFF: one replacement for the bytes.
		if (have < need || code < kMin[need] || code > 0x10ffff
		    || (code >= 0xd800 && code <= 0xdfff)) {
			out->append("\xef\xbf\xbd");
			i += 1 + have;
			continue;
		}
		out->append(text + i, need + 1);
		i += need + 1;
	}
}

namespace {

std::mutex sRegistryLock;
// Weak, so the data and its count go with the last BClipboard of that name; the next one starts
// afresh.
std::map<std::string, std::weak_ptr<ClipboardShared>> sRegistry;

const char* const kForeignTypes[] = {"text/plain", "text/uri-list", "text/html"};

bool
is_system(const ClipboardShared& shared)
{
	return shared.name == "system";
}

// Sends from a copy of the list, since `state` is not recursive and StartWatching and StopWatching
// need it too.
void
notify(ClipboardShared& shared)
{
	std::vector<BMessenger> watchers;
	{
		std::lock_guard<std::mutex> guard(shared.state);
		watchers = shared.watchers;
	}
	for (BMessenger& target : watchers) {
		BMessage notice(B_CLIPBOARD_CHANGED);
		notice.AddString("be:clipboard", shared.name.c_str());
		target.SendMessage(&notice);
	}
}

// Takes up what another program put on the display's clipboard; true when it changed.
bool
take_foreign(ClipboardShared& shared)
{
	display::Display* screen = display::Display::Current();
	if (screen == nullptr || !is_system(shared))
		return false;
	// The types are asked for one by one: when the owner changes meanwhile (text/plain reads
	// differently at the end), ask again, so that one change is taken up as one.
	std::vector<display::ClipboardItem> offered;
	// After the fourth try the last set read is used, even if the text still changes.
	for (int attempt = 0; attempt < 4; attempt++) {
		offered.clear();
		for (const char* type : kForeignTypes) {
			std::string bytes;
			if (screen->GetClipboard(type, &bytes) == B_OK)
				offered.push_back({type, std::move(bytes)});
		}
		std::string again;
		bool hasText = screen->GetClipboard("text/plain", &again) == B_OK;
		// text/plain comes first in kForeignTypes, so if it was offered at all it is at index 0.
		bool hadText = !offered.empty() && offered[0].type == "text/plain";
		if (hasText == hadText && (!hasText || again == offered[0].data))
			break;
	}
	bool same = offered.size() == shared.seen.size();
	for (size_t i = 0; same && i < offered.size(); i++)
		same = offered[i].type == shared.seen[i].type && offered[i].data == shared.seen[i].data;
	if (same)
		return false;
	// Keeps the bytes as the display gave them, not the repaired text; otherwise invalid text
	// would look like a new change at every Lock.
	shared.seen = offered;
	BMessage data;
	for (const display::ClipboardItem& item : offered) {
		if (item.type == "text/plain") {
			std::string text;
			repair_utf8(item.data.data(), item.data.size(), &text);
			data.AddData(item.type.c_str(), B_MIME_TYPE, text.data(), ssize_t(text.size()));
		} else {
			data.AddData(item.type.c_str(), B_MIME_TYPE, item.data.data(), ssize_t(item.data.size()));
		}
	}
	std::lock_guard<std::mutex> guard(shared.state);
	shared.data = data;
	shared.count++;
	return true;
}

} // namespace
} // namespace BPrivate

using BPrivate::ClipboardShared;

namespace {
// Must stay below sRegistry and its lock in this file: its constructor uses them during static
// initialization.
BClipboard sSystemClipboard("system");
}

BClipboard* be_clipboard = &sSystemClipboard;

BClipboard::BClipboard(const char* name, bool) : fData(new BMessage)
{
	std::string key = name != nullptr ? name : "system";
	std::lock_guard<std::mutex> guard(BPrivate::sRegistryLock);
	// Null both for a new name and for one whose last clipboard is gone; either way a new entry is
	// made.
	fShared = BPrivate::sRegistry[key].lock();
	if (fShared == nullptr) {
		fShared = std::make_shared<ClipboardShared>();
		fShared->name = key;
		BPrivate::sRegistry[key] = fShared;
	}
}

BClipboard::~BClipboard()
{
	// Gives back each level still held, or other clipboards of this name would wait forever.
	while (fLockDepth > 0)
		Unlock();
	delete fData;
}

const char*
BClipboard::Name() const
{
	return fShared->name.c_str();
}

uint32
BClipboard::SystemCount() const
{
	std::lock_guard<std::mutex> guard(fShared->state);
	return fShared->count;
}

status_t
BClipboard::StartWatching(BMessenger target)
{
	if (!target.IsValid())
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(fShared->state);
	// Duplicates are not filtered: a target added twice gets two notices and needs two
	// StopWatching calls.
	fShared->watchers.push_back(target);
	return B_OK;
}

status_t
BClipboard::StopWatching(BMessenger target)
{
	std::lock_guard<std::mutex> guard(fShared->state);
	auto& list = fShared->watchers;
	auto it = std::find(list.begin(), list.end(), target);
	if (it == list.end())
		return B_BAD_VALUE;
	list.erase(it);
	return B_OK;
}

bool
BClipboard::Lock()
{
	fShared->lock.lock();
	// Only the outermost call refreshes; a nested Lock would otherwise throw away uncommitted
	// edits.
	if (fLockDepth++ == 0) {
		bool changed = BPrivate::take_foreign(*fShared);
		{
			std::lock_guard<std::mutex> guard(fShared->state);
			*fData = fShared->data;
			fCount = fShared->count;
		}
		if (changed)
			BPrivate::notify(*fShared);
	}
	return true;
}

void
BClipboard::Unlock()
{
	if (fLockDepth <= 0)
		return;
	// Lowered before the release, as another thread may enter Lock and change it right after.
	fLockDepth--;
	fShared->lock.unlock();
}

bool
BClipboard::IsLocked() const
{
	return fLockDepth > 0;
}

BMessage*
BClipboard::Data() const
{
	return IsLocked() ? fData : nullptr;
}

BMessenger
BClipboard::DataSource() const
{
	return BMessenger();
}

status_t
BClipboard::Clear()
{
	if (!IsLocked())
		return B_NOT_ALLOWED;
	// Empties the working copy only; until Commit, Revert can still bring the shared data back.
	fData->MakeEmpty();
	return B_OK;
}

status_t
BClipboard::Revert()
{
	if (!IsLocked())
		return B_NOT_ALLOWED;
	std::lock_guard<std::mutex> guard(fShared->state);
	*fData = fShared->data;
	return B_OK;
}

status_t
BClipboard::Commit()
{
	return Commit(false);
}

status_t
BClipboard::Commit(bool failIfChanged)
{
	if (!IsLocked())
		return B_NOT_ALLOWED;
	std::vector<display::ClipboardItem> items;
	{
		std::lock_guard<std::mutex> guard(fShared->state);
		if (failIfChanged && fShared->count != fCount)
			return B_ERROR;
		fShared->data = *fData;
		// Both counts move together, from 4 to 5 say, so a second Commit(true) under the same lock
		// does not mistake the first for someone else's change.
		fCount = ++fShared->count;
		// Only B_MIME_TYPE fields are offered to the display; others are still shared inside the
		// process.
		for (int32 i = 0;; i++) {
			const char* name;
			type_code type;
			if (fData->GetInfo(B_MIME_TYPE, i, &name, &type) != B_OK)
				break;
			const void* bytes;
			ssize_t size;
			if (fData->FindData(name, B_MIME_TYPE, &bytes, &size) == B_OK)
				items.push_back({name, std::string(static_cast<const char*>(bytes), size_t(size))});
		}
	}
	if (BPrivate::is_system(*fShared)) {
		if (display::Display* screen = display::Display::Current())
			screen->SetClipboard(items);
		// What we offer is not a foreign change when read back.
		std::vector<display::ClipboardItem> seen;
		// Built in kForeignTypes order because take_foreign compares by index: html committed
		// before plain text is still stored as plain, html. Other types are left out, as they are
		// never read back.
		for (const char* type : BPrivate::kForeignTypes) {
			for (const display::ClipboardItem& item : items) {
				if (item.type == type)
					seen.push_back(item);
			}
		}
		std::lock_guard<std::mutex> guard(fShared->state);
		fShared->seen = seen;
	}
	BPrivate::notify(*fShared);
	return B_OK;
}
