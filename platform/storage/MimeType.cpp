/*
 * Holds one checked type name with a status, and answers questions about it by asking two sources:
 * the layer's own Database and the shared MIME data behind the system_ functions. Descriptions
 * come from the layer's record first and the shared data second; preferred applications and icon
 * bits come from the record alone, and icon names from the shared data alone. Setters edit the
 * record through Database::Update(). The object keeps no copy of a record, so each getter looks it
 * up again. The static guesses all finish in SetTo(), so a guessed name passes the same check as
 * any other.
 */
#include <storage/MimeType.h>

#include <storage/EntryRef.h>
#include <storage/PathRegistry.h>

#include "storage/mime/ContentSniffer.h"
#include "storage/mime/MimeDatabase.h"
#include "storage/mime/SharedMimeInfo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kits::mime::Database;
using kits::mime::TypeRecord;

// This and the next constant hold the same text, so comparing types cannot tell them apart.
const char* B_APP_MIME_TYPE = "application/x-vnd.Be-elfexecutable";
const char* B_ELF_APP_MIME_TYPE = "application/x-vnd.Be-elfexecutable";
const char* B_FILE_MIME_TYPE = "application/octet-stream";
const char* B_DIRECTORY_MIME_TYPE = "application/x-vnd.Be-directory";
const char* B_SYMLINK_MIME_TYPE = "application/x-vnd.Be-symlink";
const char* B_VOLUME_MIME_TYPE = "application/x-vnd.Be-volume";
const char* B_QUERY_MIME_TYPE = "application/x-vnd.Be-query";

namespace {

// Bytes above 126 fail the range test, so non-ASCII names are refused.
bool
is_token_char(unsigned char c)
{
	// RFC 2045 token characters: printable ASCII without space and tspecials.
	return c > 32 && c < 127 && !strchr("()<>@,;:\\\"/[]?=", c);
}

// The caller's buffer must hold B_MIME_TYPE_LENGTH bytes: longer text is cut to leave room for the
// final NUL, and the cut is not reported.
status_t
copy_out(const std::string& text, char* buffer)
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	size_t length = std::min(text.size(), (size_t)B_MIME_TYPE_LENGTH - 1);
	memcpy(buffer, text.data(), length);
	buffer[length] = '\0';
	return B_OK;
}

// "image/png" gives "image"; a name without a slash is returned whole.
std::string
supertype_of(const std::string& type)
{
	size_t slash = type.find('/');
	return slash == std::string::npos ? type : type.substr(0, slash);
}

// One byte per pixel: 32 x 32 gives 1024 and 16 x 16 gives 256. Callers treat 0 as an unknown size
// and refuse it.
size_t
icon_bytes(icon_size which)
{
	return which == B_LARGE_ICON ? 1024 : which == B_MINI_ICON ? 256 : 0;
}

// Case does not matter when types are compared, so "Image/PNG" equals "image/png", although fType
// keeps the spelling it was given.
bool
equal_types(const std::string& a, const std::string& b)
{
	return strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

BMimeType::BMimeType() : fStatus(B_NO_INIT) {}

BMimeType::BMimeType(const char* type) : fStatus(B_NO_INIT)
{
	SetTo(type);
}

BMimeType::~BMimeType() = default;

status_t
BMimeType::SetTo(const char* type)
{
	// Clearing first means a refused name leaves the object empty instead of holding its earlier
	// type.
	Unset();
	if (type == nullptr)
		return fStatus = B_BAD_VALUE;
	if (!IsValid(type))
		return fStatus = B_BAD_VALUE;
	fType = type;
	return fStatus = B_OK;
}

void
BMimeType::Unset()
{
	fType.clear();
	fStatus = B_NO_INIT;
}

status_t
BMimeType::InitCheck() const
{
	return fStatus;
}

const char*
BMimeType::Type() const
{
	// The pointer is into fType, so it must not be used after the next SetTo() or Unset(), or
	// after the object is gone.
	return fStatus == B_OK ? fType.c_str() : nullptr;
}

// Accepts one or two non-empty segments of token characters. In "image/png" the count reaches 5,
// restarts at the slash and ends at 3, so it passes. "/png" fails at the slash, "a/b/c" at the
// second slash, and "image/" at the end with a count of 0. The length limit leaves room for the
// NUL in a B_MIME_TYPE_LENGTH buffer.
bool
BMimeType::IsValid(const char* type)
{
	if (type == nullptr)
		return false;
	size_t length = strlen(type);
	if (length == 0 || length >= B_MIME_TYPE_LENGTH)
		return false;
	bool slash = false;
	size_t segment = 0;
	for (size_t i = 0; i < length; i++) {
		unsigned char c = (unsigned char)type[i];
		if (c == '/') {
			if (slash || segment == 0)
				return false;
			slash = true;
			segment = 0;
			continue;
		}
		if (!is_token_char(c))
			return false;
		segment++;
	}
	return segment > 0;
}

bool
BMimeType::IsValid() const
{
	return fStatus == B_OK && IsValid(fType.c_str());
}

bool
BMimeType::IsSupertypeOnly() const
{
	return fStatus == B_OK && fType.find('/') == std::string::npos;
}

status_t
BMimeType::GetSupertype(BMimeType* supertype) const
{
	if (supertype == nullptr)
		return B_BAD_VALUE;
	// Emptied before the checks, so after an error the caller does not find an old type in it.
	supertype->Unset();
	if (fStatus != B_OK)
		return fStatus;
	// A supertype has none above it, so asking is an error, not a way to get the same name back.
	if (IsSupertypeOnly())
		return B_BAD_VALUE;
	return supertype->SetTo(supertype_of(fType).c_str());
}

bool
BMimeType::Contains(const BMimeType* type) const
{
	if (type == nullptr || fStatus != B_OK || type->fStatus != B_OK)
		return false;
	if (equal_types(fType, type->fType))
		return true;
	// A bare supertype is settled by the text before the slash: "image" contains "image/png". The
	// shared database is asked only about full types, with the possible subclass as the first
	// argument.
	if (IsSupertypeOnly())
		return equal_types(fType, supertype_of(type->fType));
	return kits::mime::system_is_a(type->fType, fType);
}

bool
BMimeType::operator==(const BMimeType& type) const
{
	// Two uninitialised objects count as equal; an initialised one never equals an uninitialised
	// one.
	if (fStatus != B_OK || type.fStatus != B_OK)
		return fStatus != B_OK && type.fStatus != B_OK;
	return equal_types(fType, type.fType);
}

bool
BMimeType::operator==(const char* type) const
{
	// A null or malformed string gives an uninitialised object here, so it equals an uninitialised
	// type.
	BMimeType other(type);
	return *this == other;
}

bool
BMimeType::IsInstalled() const
{
	if (fStatus != B_OK)
		return false;
	// A record for this exact name settles the matter. Otherwise a supertype counts when either
	// source knows a type under it, and a full type is looked up in the shared data.
	if (Database::Default().Has(fType))
		return true;
	if (IsSupertypeOnly())
		return kits::mime::system_has_supertype(fType) || Database::Default().HasSupertype(fType);
	return kits::mime::system_has_type(fType);
}

status_t
BMimeType::Install()
{
	if (fStatus != B_OK)
		return fStatus;
	// A type known just to the shared data also gives B_FILE_EXISTS, and no record is written for
	// it.
	if (IsInstalled())
		return B_FILE_EXISTS;
	return Database::Default().Install(fType);
}

status_t
BMimeType::Delete()
{
	if (fStatus != B_OK)
		return fStatus;
	return Database::Default().Delete(fType);
}

status_t
BMimeType::GetShortDescription(char* description) const
{
	if (fStatus != B_OK)
		return fStatus;
	TypeRecord record;
	// A record may exist without this field, for example when only an icon was set. The shared
	// description is used then.
	if (Database::Default().Lookup(fType, &record) && record.shortDescription)
		return copy_out(*record.shortDescription, description);
	std::string system = kits::mime::system_description(fType);
	if (system.empty())
		return B_ENTRY_NOT_FOUND;
	return copy_out(system, description);
}

status_t
BMimeType::GetLongDescription(char* description) const
{
	if (fStatus != B_OK)
		return fStatus;
	TypeRecord record;
	// The search goes from the long text to the short text of the record, then to the shared
	// description, so a short description set by the user comes before the system's.
	if (Database::Default().Lookup(fType, &record)) {
		if (record.longDescription)
			return copy_out(*record.longDescription, description);
		if (record.shortDescription)
			return copy_out(*record.shortDescription, description);
	}
	std::string system = kits::mime::system_description(fType);
	if (system.empty())
		return B_ENTRY_NOT_FOUND;
	return copy_out(system, description);
}

status_t
BMimeType::SetShortDescription(const char* description)
{
	if (fStatus != B_OK)
		return fStatus;
	// Longer text is refused here, not cut, so what is stored fits the getter's buffer whole.
	if (description == nullptr || strlen(description) >= B_MIME_TYPE_LENGTH)
		return B_BAD_VALUE;
	// The callback changes one field and leaves the rest of the record as it was.
	return Database::Default().Update(
	    fType, [&](TypeRecord& r) { r.shortDescription = description; });
}

status_t
BMimeType::SetLongDescription(const char* description)
{
	if (fStatus != B_OK)
		return fStatus;
	if (description == nullptr || strlen(description) >= B_MIME_TYPE_LENGTH)
		return B_BAD_VALUE;
	return Database::Default().Update(
	    fType, [&](TypeRecord& r) { r.longDescription = description; });
}

status_t
BMimeType::GetPreferredApp(char* signature, app_verb verb) const
{
	if (fStatus != B_OK)
		return fStatus;
	TypeRecord record;
	if (!Database::Default().Lookup(fType, &record))
		return B_ENTRY_NOT_FOUND;
	auto it = record.preferredApps.find((int32)verb);
	// A missing entry and an empty signature look the same to the caller. The empty one can be
	// there because SetPreferredApp() stores it.
	if (it == record.preferredApps.end() || it->second.empty())
		return B_ENTRY_NOT_FOUND;
	return copy_out(it->second, signature);
}

status_t
BMimeType::SetPreferredApp(const char* signature, app_verb verb)
{
	if (fStatus != B_OK)
		return fStatus;
	// A signature must itself be a valid type name. Null and the empty string both skip the check
	// and are stored as an empty signature.
	if (signature != nullptr && *signature != '\0' && !IsValid(signature))
		return B_BAD_VALUE;
	std::string value = signature ? signature : "";
	// An empty signature is kept as such, so that it hides a shipped preference.
	return Database::Default().Update(
	    fType, [&](TypeRecord& r) { r.preferredApps[(int32)verb] = value; });
}

status_t
BMimeType::GetIconData(uint8* bits, icon_size which) const
{
	if (fStatus != B_OK)
		return fStatus;
	// `bits` must have room for this many bytes, 1024 or 256. The size check on the stored icon
	// below keeps the copy from reading past a shorter one.
	size_t size = icon_bytes(which);
	if (bits == nullptr || size == 0)
		return B_BAD_VALUE;
	TypeRecord record;
	if (!Database::Default().Lookup(fType, &record))
		return B_ENTRY_NOT_FOUND;
	const auto& icon = which == B_LARGE_ICON ? record.largeIcon : record.miniIcon;
	if (!icon || icon->size() != size)
		return B_ENTRY_NOT_FOUND;
	memcpy(bits, icon->data(), size);
	return B_OK;
}

status_t
BMimeType::SetIconData(const uint8* bits, icon_size which)
{
	if (fStatus != B_OK)
		return fStatus;
	size_t size = icon_bytes(which);
	if (size == 0)
		return B_BAD_VALUE;
	// Null removes the icon.
	return Database::Default().Update(fType, [&](TypeRecord& r) {
		// This must be a reference, because assigning to a copy would leave the record unchanged.
		auto& icon = which == B_LARGE_ICON ? r.largeIcon : r.miniIcon;
		if (bits == nullptr)
			icon.reset();
		else
			icon = std::vector<uint8>(bits, bits + size);
	});
}

status_t
BMimeType::GetIconName(char* name) const
{
	if (fStatus != B_OK)
		return fStatus;
	return copy_out(kits::mime::system_icon_name(fType), name);
}

status_t
BMimeType::GetGenericIconName(char* name) const
{
	if (fStatus != B_OK)
		return fStatus;
	std::string generic = kits::mime::system_generic_icon_name(fType);
	// Having no generic name is reported as an error, and the buffer is not written.
	if (generic.empty())
		return B_ENTRY_NOT_FOUND;
	return copy_out(generic, name);
}

status_t
BMimeType::GuessMimeType(const char* fileName, BMimeType* type)
{
	if (fileName == nullptr || type == nullptr)
		return B_BAD_VALUE;
	// Only the part after the last slash is matched, so "/tmp/a.b/photo.png" is judged as
	// "photo.png" and the dot in the folder name plays no part.
	const char* leaf = strrchr(fileName, '/');
	leaf = leaf ? leaf + 1 : fileName;
	return type->SetTo(kits::mime::guess_by_name(leaf, nullptr).c_str());
}

status_t
BMimeType::GuessMimeType(const void* buffer, int32 length, BMimeType* type)
{
	if (buffer == nullptr || length < 0 || type == nullptr)
		return B_BAD_VALUE;
	// A length of 0 is accepted. The null first argument tells the sniffer that there is no name
	// to go by.
	return type->SetTo(kits::mime::guess_by_data(nullptr, buffer, (size_t)length, nullptr).c_str());
}

status_t
BMimeType::GuessMimeType(const entry_ref* ref, BMimeType* type)
{
	if (ref == nullptr || type == nullptr)
		return B_BAD_VALUE;
	std::string path;
	status_t status = path_for_ref(*ref, &path);
	if (status != B_OK)
		return status;
	struct stat st;
	// lstat() does not follow a final link, so a link is reported as a link whatever it points to,
	// even when its target is gone.
	if (lstat(path.c_str(), &st) != 0)
		return status_from_errno(errno);
	if (S_ISLNK(st.st_mode))
		return type->SetTo(B_SYMLINK_MIME_TYPE);
	if (S_ISDIR(st.st_mode)) {
		// The root folder of a mount is a volume.
		struct stat parent;
		std::string up = path + "/..";
		// For "/mnt/disk" as a mount root, ".." lies on another device. "/" is its own parent, so
		// there the inode numbers match instead. If the parent cannot be read, the entry counts as
		// a plain folder.
		if (stat(up.c_str(), &parent) == 0 &&
		    (parent.st_dev != st.st_dev || parent.st_ino == st.st_ino))
			return type->SetTo(B_VOLUME_MIME_TYPE);
		return type->SetTo(B_DIRECTORY_MIME_TYPE);
	}
	// Pipes, sockets and devices get the general type without being opened, since opening a pipe
	// to read can block.
	if (!S_ISREG(st.st_mode))
		return type->SetTo(B_FILE_MIME_TYPE);

	const char* leaf = ref->name ? ref->name : path.c_str();
	bool certain = false;
	std::string byName = kits::mime::guess_by_name(leaf, &certain);
	// A certain match on the name ends the search here, which saves reading the file.
	if (certain)
		return type->SetTo(byName.c_str());

	std::string sniffed = kits::mime::sniff_file(path.c_str(), st, leaf);
	// When the contents give no answer, the uncertain guess from the name is still used.
	return type->SetTo(sniffed.empty() ? byName.c_str() : sniffed.c_str());
}
