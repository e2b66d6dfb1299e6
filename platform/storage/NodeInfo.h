// BNodeInfo: the file type and the icons of a node.
//
// GetType gives the type stored with the node ("BEOS:TYPE"); when none is stored it guesses,
// without reading the contents (so a folder listing stays cheap): folders are
// "application/x-vnd.Be-directory", links "application/x-vnd.Be-symlink", other files the type
// the shared MIME-info globs give their name, and a file whose content was already sniffed in
// this process (unchanged since) what the sniff found; otherwise it has no type
// (B_ENTRY_NOT_FOUND).
// SniffType is GetType that, where GetType knows nothing, reads the file's first bytes (the
// shared MIME-info magic, storage/mime/ContentSniffer.h): an empty file is
// "application/x-zerosize", an ELF program "application/x-vnd.Be-elfexecutable", a "#!" script
// or an extension-less PNG what the magic says. The rule: a window thread never sniffs while it lists many entries (it calls GetType);
// feeders and other worker threads call SniffType, and each file is read at most once per
// process (until it changes). Guesses are never written back.
//
// Icons: a node's own icons are the attributes "BEOS:L:STD_ICON" ('ICON', 32×32 CMAP8, 1024
// bytes) and "BEOS:M:STD_ICON" ('MICN', 16×16, 256 bytes), read and written by GetIcon and
// SetIcon (a null icon removes it). GetTrackerIcon gives the icon a file browser shows: the
// node's own icon, else the icon of its type (the type's record, its preferred application's
// icon for the type, the desktop's icon theme, the platform's generic icon of its kind);
// tracker/icons/IconLookup.h has the details. The static GetTrackerIcon is safe from any thread.
//
// The node belongs to the caller and must outlive this object. Used by one thread at a time.
#pragma once

#include <storage/MimeType.h>
#include <storage/Node.h>

class BBitmap;
struct entry_ref;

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
	// GetType, then the file's first bytes when that knows nothing (worker threads only, see
	// above).
	status_t SniffType(char* type) const;

	// The node's own icon into a bitmap of the icon's size (any colour space); B_ENTRY_NOT_FOUND
	// when it has none of that size.
	status_t GetIcon(BBitmap* icon, icon_size which = B_LARGE_ICON) const;
	status_t SetIcon(const BBitmap* icon, icon_size which = B_LARGE_ICON);
	status_t GetTrackerIcon(BBitmap* icon, icon_size which = B_LARGE_ICON) const;
	static status_t GetTrackerIcon(const entry_ref* ref, BBitmap* icon,
	    icon_size which = B_LARGE_ICON);

private:
	BNode* fNode;
	status_t fStatus;
};

// The type the shared MIME-info globs give a file name, or false when none matches.
bool guess_type_by_name(const char* name, char* type, size_t size);
