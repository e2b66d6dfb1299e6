// The icons a file browser shows: BNodeInfo::GetTrackerIcon's lookup and its cache.
//
// For an entry (its own node, a link is not followed):
//   1. the node's own icon attribute of the size ("BEOS:L:STD_ICON" 'ICON' 1024 bytes,
//      "BEOS:M:STD_ICON" 'MICN' 256 bytes); a program file ("application/x-vnd.Be-elfexecutable")
//      with a signature ("BEOS:APP_SIG") then gets its application's icon (step 3's seam);
//   2. the icon in the record of its type (storage/mime/MimeDatabase.h);
//   3. its type's preferred application's icon for the type: the application icon source when
//      one is installed (set_application_icon_source: the seam through which registered
//      applications' own icons, from their program files' resources, come in), else the icon
//      in the record of the application's signature (what registering an application writes);
//   4. the desktop's icon theme (tracker/icons/IconTheme.h) for the names the desktop gives
//      the type (GIO's icon names of its desktop type: a folder tries "inode-directory" then
//      "folder"), Trash folders "user-trash"/"user-trash-full", volumes "inode-mount-point"
//      then "drive-harddisk", queries "folder-saved-search";
//   5. the platform's generic icon of its kind (tracker/icons/GenericIcons.h).
// The kind: a freedesktop Trash "files" folder is the Trash (full when it holds an entry), the
// root folder of a mount a volume, other folders, links, queries and programs by their type,
// anything else a file. A file without a stored type and whose name says nothing has its
// first bytes sniffed when `mayRead` (worker threads), else it uses an earlier sniff or none.
//
// Steps 2–5 are resolved once per type name, kind and size and kept (a folder of 100 000
// entries walks the theme once per type, not per entry); a change to a type record in this
// process (BMimeType setters) drops the cache, as does flush_icon_cache (which also reads the
// theme and the environment again). Other processes' record changes and newly installed theme
// files show after a flush. Everything here is safe from any thread.
#pragma once

#include <storage/MimeType.h>

#include <string>
#include <sys/stat.h>

struct entry_ref;

namespace kits::icons {

// The tracker icon of `ref` into `bits` (size × size CMAP8 bytes).
status_t tracker_icon(const entry_ref& ref, icon_size size, uint8* bits, bool mayRead);
// The same from what a look at the entry showed (storage/EntryLook.h: its stat, and whether it
// is bare), for a caller that has just taken one: a bare file's icon then needs no file-system
// call (a sniff with `mayRead` aside), a folder's only its path.
status_t tracker_icon_of(const entry_ref& ref, const struct stat& st, bool bare, icon_size size,
    uint8* bits, bool mayRead);

// Steps 2–5 for a type alone (cached).
void type_icon(const char* type, icon_size size, uint8* bits);

// An application's icon for files of `type` (null: its own icon, for its program file) into
// `bits`; true when it has one. Called on any thread, without locks held.
typedef bool (*application_icon_source)(
    const char* signature, const char* type, icon_size size, uint8* bits);
void set_application_icon_source(application_icon_source source);

void flush_icon_cache();

} // namespace kits::icons

class BBitmap;

namespace BPrivate {

// BNodeInfo::GetTrackerIcon from what a look at the entry showed (see tracker_icon_of).
status_t get_tracker_icon(const entry_ref* ref, const struct stat& st, bool bare, BBitmap* icon,
    icon_size which);

} // namespace BPrivate
