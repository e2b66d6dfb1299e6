/*
 * Finds the icon for an entry or a type by trying sources from the most specific to the built-in
 * picture. An entry's type and kind are settled first; its own attribute icon and a program's
 * application icon are returned directly, without entering the cache. The rest goes through
 * cached_icon, which calls resolve on a miss and keeps the result by type, kind and size. The
 * cache is valid for one generation number, made of record changes and flushes, so invalidating it
 * means changing that number.
 */
#include "tracker/icons/IconLookup.h"

#include "storage/EntryLook.h"
#include "storage/mime/ContentSniffer.h"
#include "storage/mime/MimeDatabase.h"
#include "storage/mime/SharedMimeInfo.h"
#include "tracker/icons/GenericIcons.h"
#include "tracker/icons/IconTheme.h"

#include <storage/EntryRef.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>
#include <storage/Trash.h>
#include <support/TypeConstants.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <shared_mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unordered_map>
#include <vector>

namespace kits::icons {

namespace {

const char kLargeIconAttribute[] = "BEOS:L:STD_ICON";
const char kMiniIconAttribute[] = "BEOS:M:STD_ICON";
const char kSignatureAttribute[] = "BEOS:APP_SIG";

// Null while no source is installed; application_icon then goes straight to the record.
std::atomic<application_icon_source> sSource{nullptr};
std::atomic<uint64> sFlushes{0};

// What the cached icons were resolved under: this process's record changes and flushes.
uint64
current_generation()
{
	// Flushes count from bit 40 up, so the two counters do not mix while the record generation
	// stays below 2^40. One flush and generation 5 give 1099511627781.
	return kits::mime::Database::Generation() + (sFlushes.load() << 40);
}

using Icon = std::vector<uint8>;

// The generation covers the whole map: a change drops every icon at once, not single entries. The
// lock guards both fields.
struct Cache
{
	std::shared_mutex lock;
	uint64 generation = 0;
	std::unordered_map<std::string, std::shared_ptr<const Icon>> icons;
};

Cache&
cache()
{
	static Cache* sCache = new Cache;
	return *sCache;
}

size_t
icon_bytes(icon_size size)
{
	// The enum's value is the edge in pixels: 32 gives 1024 bytes, 16 gives 256.
	return (size_t)size * size;
}

std::string
lower(std::string text)
{
	for (char& c : text)
		c = (char)tolower((unsigned char)c);
	return text;
}

// Compares in lower case, so the literals here must be lower case too. The Trash kinds do not come
// from a type; tracker_icon_of picks them by path.
Kind
kind_of_type(const std::string& type)
{
	std::string key = lower(type);
	if (key == "application/x-vnd.be-directory")
		return Kind::Folder;
	if (key == "application/x-vnd.be-symlink")
		return Kind::Link;
	if (key == "application/x-vnd.be-query")
		return Kind::Query;
	if (key == "application/x-vnd.be-elfexecutable")
		return Kind::Program;
	if (key == "application/x-vnd.be-volume")
		return Kind::Volume;
	return Kind::File;
}

// On false the vector has been resized but holds no usable picture; the caller has to go on to
// another source.
bool
record_icon(const std::string& type, icon_size size, Icon* icon)
{
	if (type.empty())
		return false;
	icon->resize(icon_bytes(size));
	return BMimeType(type.c_str()).GetIconData(icon->data(), size) == B_OK;
}

bool
application_icon(const std::string& signature, const char* type, icon_size size, Icon* icon)
{
	if (signature.empty() || !BMimeType::IsValid(signature.c_str()))
		return false;
	icon->resize(icon_bytes(size));
	if (application_icon_source source = sSource.load()) {
		if (source(signature.c_str(), type, size, icon->data()))
			return true;
	}
	return record_icon(signature, size, icon);
}

std::vector<std::string>
theme_names(const std::string& type, Kind kind)
{
	switch (kind) {
	case Kind::TrashEmpty:
		return {"user-trash"};
	case Kind::TrashFull:
		return {"user-trash-full"};
	case Kind::Volume:
		return {"inode-mount-point", "drive-harddisk"};
	case Kind::Query:
		return {"folder-saved-search"};
	default:
		return kits::mime::system_icon_names(type);
	}
}

// Always yields a full picture of icon_bytes(size), since the generic icon at the end needs no
// file or record.
Icon
resolve(const std::string& type, Kind kind, icon_size size)
{
	Icon icon;
	// A Trash folder is looked up with the plain folder type, whose record or preferred
	// application would otherwise supply an ordinary folder's picture.
	bool trash = kind == Kind::TrashEmpty || kind == Kind::TrashFull;
	if (!trash && record_icon(type, size, &icon))
		return icon;
	char signature[B_MIME_TYPE_LENGTH];
	if (!trash && BMimeType(type.c_str()).GetPreferredApp(signature) == B_OK &&
	    application_icon(signature, type.c_str(), size, &icon))
		return icon;
	std::string file = IconTheme::Default().Find(theme_names(type, kind), (int)size);
	std::vector<uint8_t> rgba;
	if (!file.empty() && load_icon_file(file, (int)size, &rgba)) {
		icon.resize(icon_bytes(size));
		rgba_to_cmap8(rgba.data(), (int)size, icon.data());
		return icon;
	}
	const uint8* generic = generic_icon(kind, size);
	return Icon(generic, generic + icon_bytes(size));
}

void
cached_icon(const std::string& type, Kind kind, icon_size size, uint8* bits)
{
	Cache& c = cache();
	// A 16-pixel text file gets the key "text/plain\nfile\n16". The kind belongs in it because a
	// folder and both Trash states share one type.
	std::string key = lower(type);
	key += '\n';
	key += kind_name(kind);
	key += size == B_MINI_ICON ? "\n16" : "\n32";
	// Taken before resolving. If a record changes or a flush happens meanwhile, the icon is filed
	// under the old number and later lookups do not match it.
	uint64 generation = current_generation();
	{
		std::shared_lock<std::shared_mutex> guard(c.lock);
		if (c.generation == generation) {
			auto it = c.icons.find(key);
			if (it != c.icons.end()) {
				// Copied under the shared lock, as a writer may clear the map once it is released.
				memcpy(bits, it->second->data(), icon_bytes(size));
				return;
			}
		}
	}
	// Resolved without the lock: two threads may both resolve a new type, never block each
	// other's hits.
	auto icon = std::make_shared<const Icon>(resolve(type, kind, size));
	memcpy(bits, icon->data(), icon_bytes(size));
	std::unique_lock<std::shared_mutex> guard(c.lock);
	if (c.generation != generation) {
		c.icons.clear();
		c.generation = generation;
	}
	c.icons[key] = icon;
}

bool
own_icon(const BNode& node, icon_size size, uint8* bits)
{
	const char* name = size == B_LARGE_ICON ? kLargeIconAttribute : kMiniIconAttribute;
	type_code code = size == B_LARGE_ICON ? B_LARGE_ICON_TYPE : B_MINI_ICON_TYPE;
	// One byte more than the largest icon. Asking for size + 1 bytes shows up an attribute that is
	// too long: for a mini icon it reads as 257 bytes, not 256, and is refused.
	uint8 buffer[32 * 32 + 1];
	ssize_t length = node.ReadAttr(name, code, 0, buffer, icon_bytes(size) + 1);
	if (length != (ssize_t)icon_bytes(size))
		return false;
	memcpy(bits, buffer, icon_bytes(size));
	return true;
}

// Stops at the first real entry. A folder that can't be opened counts as empty.
bool
has_entries(const std::string& folder)
{
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return false;
	bool found = false;
	while (struct dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
			found = true;
			break;
		}
	}
	closedir(dir);
	return found;
}

bool
is_mount_root(const std::string& path, const struct stat& st)
{
	struct stat parent;
	// A parent on another device marks a mount point. The root is its own parent, so it is
	// recognised by the equal inode.
	std::string up = path == "/" ? path : path + "/..";
	return stat(up.c_str(), &parent) == 0 &&
	       (parent.st_dev != st.st_dev || parent.st_ino == st.st_ino);
}

// The type of a bare node, as BNodeInfo::GetType (or SniffType with `mayRead`) gives it. The
// path is resolved only for a sniff.
std::string
bare_type(const entry_ref& ref, const struct stat& st, bool mayRead)
{
	if (S_ISDIR(st.st_mode))
		return B_DIRECTORY_MIME_TYPE;
	if (!S_ISREG(st.st_mode))
		return B_FILE_MIME_TYPE;
	const char* leaf = ref.name != nullptr ? ref.name : "";
	char type[B_MIME_TYPE_LENGTH];
	// The name is asked before the contents, so a file with a telling name is never read here.
	if (guess_type_by_name(leaf, type, sizeof type))
		return type;
	std::string sniffed;
	std::string path;
	// An empty file is told by its size: no path to resolve.
	if (!kits::mime::cached_sniff(st, &sniffed) && mayRead &&
	    (st.st_size == 0 || path_for_ref(ref, &path) == B_OK))
		sniffed = kits::mime::sniff_file(path.c_str(), st, leaf);
	return sniffed.empty() ? B_FILE_MIME_TYPE : sniffed;
}

} // namespace

status_t
tracker_icon(const entry_ref& ref, icon_size size, uint8* bits, bool mayRead)
{
	if (bits == nullptr || (size != B_LARGE_ICON && size != B_MINI_ICON))
		return B_BAD_VALUE;
	struct stat st;
	bool bare;
	status_t status = BPrivate::look_at_entry(ref, &st, &bare);
	if (status != B_OK)
		return status;
	return tracker_icon_of(ref, st, bare, size, bits, mayRead);
}

status_t
tracker_icon_of(const entry_ref& ref, const struct stat& st, bool bare, icon_size size,
    uint8* bits, bool mayRead)
{
	if (bits == nullptr || (size != B_LARGE_ICON && size != B_MINI_ICON))
		return B_BAD_VALUE;
	std::string type;
	std::unique_ptr<BNode> node;
	if (bare) {
		type = bare_type(ref, st, mayRead);
	} else {
		node = std::make_unique<BNode>(&ref);
		status_t status = node->InitCheck();
		if (status != B_OK)
			return status;
		// Comes before any type lookup, so an entry with its own icon costs no sniff.
		if (own_icon(*node, size, bits))
			return B_OK;
		BNodeInfo info(node.get());
		char stored[B_MIME_TYPE_LENGTH];
		status = mayRead ? info.SniffType(stored) : info.GetType(stored);
		type = status == B_OK ? stored : B_FILE_MIME_TYPE;
	}
	Kind kind = kind_of_type(type);
	if (S_ISDIR(st.st_mode)) {
		std::string path;
		status_t status = path_for_ref(ref, &path);
		if (status != B_OK)
			return status;
		std::string trash, top;
		// The leaf comparison spares most folders the fuller Trash test.
		if (BPrivate::path_leaf(path) == "files" &&
		    BPrivate::is_trash_files_folder(path, &trash, &top)) {
			// The folder is looked into on each call, so the full and empty pictures follow its
			// contents although both are cached.
			cached_icon(B_DIRECTORY_MIME_TYPE,
			    has_entries(path) ? Kind::TrashFull : Kind::TrashEmpty, size, bits);
			return B_OK;
		}
		// A folder with another stored type keeps that type's icon even at a mount root. The type
		// changes along with the kind so that the volume's record is consulted.
		if (kind == Kind::Folder && is_mount_root(path, st)) {
			type = B_VOLUME_MIME_TYPE;
			kind = Kind::Volume;
		}
	}
	if (kind == Kind::Program && node != nullptr) {
		char signature[B_MIME_TYPE_LENGTH];
		ssize_t length =
		    node->ReadAttr(kSignatureAttribute, B_MIME_STRING_TYPE, 0, signature, sizeof signature);
		if (length > 0) {
			// ReadAttr may fill the buffer to its last byte without a terminator; the index is
			// capped so the zero lands inside it.
			signature[std::min((size_t)length, sizeof signature - 1)] = '\0';
			Icon icon;
			if (application_icon(signature, nullptr, size, &icon)) {
				memcpy(bits, icon.data(), icon_bytes(size));
				return B_OK;
			}
		}
	}
	cached_icon(type, kind, size, bits);
	return B_OK;
}

void
type_icon(const char* type, icon_size size, uint8* bits)
{
	std::string name = type != nullptr ? type : B_FILE_MIME_TYPE;
	cached_icon(name, kind_of_type(name), size, bits);
}

void
set_application_icon_source(application_icon_source source)
{
	// Stored before the flush, so icons resolved under the new generation already use the new
	// source.
	sSource.store(source);
	flush_icon_cache();
}

void
flush_icon_cache()
{
	// The theme is reset before the counter moves. The other way round, a thread could resolve
	// from the old theme and file the result under the new generation.
	IconTheme::Default().Reset();
	sFlushes.fetch_add(1);
	Cache& c = cache();
	std::unique_lock<std::shared_mutex> guard(c.lock);
	c.icons.clear();
}

} // namespace kits::icons
