/*
 * Reads and writes the values a program file carries about itself, each stored under a fixed name
 * and type code. SetTo binds the object to a file and must succeed first. Getters then pull raw
 * bytes through _Read, which picks between attributes and resources, and check size or form before
 * handing anything out. Setters check and encode their argument and end in _Write, except SetType,
 * which goes to the base class. The location set in fWhere steers both helpers. Icons share one
 * path whether they belong to the program or to a type it supports.
 */
#include <storage/AppFileInfo.h>

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <storage/Resources.h>
#include <storage/fs_attr.h>
#include <support/Errors.h>
#include <support/TypeConstants.h>

#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// These names are the stored format, shared by getter and setter: after a change to one, values
// already in files are no longer found.
const char kSignatureName[] = "BEOS:APP_SIG";
const char kTypeName[] = "BEOS:TYPE";
const char kFlagsName[] = "BEOS:APP_FLAGS";
const char kVersionName[] = "BEOS:APP_VERSION";
const char kSupportedTypesName[] = "BEOS:FILE_TYPES";
const type_code kFlagsType = 'APPF';
const type_code kVersionType = 'APPV';

// Attribute values of any size the layer allows; resources are at most this too.
const size_t kMaxValue = 64 * 1024;

// Stored strings may or may not carry a terminator, so the length stops at the first NUL or at the
// end of the data. Empty and overlong values fail and leave the output untouched.
bool
copy_string(const std::string& data, char* out)
{
	size_t length = strnlen(data.data(), data.size());
	if (length == 0 || length >= B_MIME_TYPE_LENGTH)
		return false;
	memcpy(out, data.data(), length);
	out[length] = '\0';
	return true;
}

std::string
icon_name(const char* what, icon_size which)
{
	return std::string(which == B_LARGE_ICON ? "BEOS:L:" : "BEOS:M:") + what;
}

// A type's icon, named by the type in lower case, as the type database spells it.
std::string
type_icon_name(const char* type, icon_size which)
{
	std::string lower = type;
	// The cast to unsigned char is needed because tolower is undefined for negative char values.
	// "image/PNG" with B_LARGE_ICON ends up as "BEOS:L:image/png".
	for (char& c : lower)
		c = (char)tolower((unsigned char)c);
	return icon_name(lower.c_str(), which);
}

type_code
icon_type(icon_size which)
{
	return which == B_LARGE_ICON ? B_LARGE_ICON_TYPE : B_MINI_ICON_TYPE;
}

} // namespace

BAppFileInfo::BAppFileInfo() : fFile(nullptr), fWhere(B_USE_BOTH_LOCATIONS) {}

BAppFileInfo::BAppFileInfo(BFile* file) : BAppFileInfo()
{
	SetTo(file);
}

BAppFileInfo::~BAppFileInfo() {}

status_t
BAppFileInfo::SetTo(BFile* file)
{
	// Dropped before the base class is asked, so a failed SetTo leaves no pointer to the previous
	// file. fWhere is not reset and carries over to the new file.
	fFile = nullptr;
	fResources.reset();
	status_t status = BNodeInfo::SetTo(file);
	if (status != B_OK)
		return status;
	fFile = file;
	// A file that holds no resources (a document, a damaged program) is still a node with
	// attributes.
	auto resources = std::make_unique<BResources>(file, false);
	if (resources->InitCheck() == B_OK)
		fResources = std::move(resources);
	return B_OK;
}

// An attribute that exists decides the result, even when it is too large or can't be read; the
// resource is tried only when the attribute is absent or attributes are switched off.
status_t
BAppFileInfo::_Read(const char* name, type_code type, std::string* data) const
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if ((fWhere & B_USE_ATTRIBUTES) != 0) {
		attr_info info;
		status_t status = fFile->GetAttrInfo(name, &info);
		if (status == B_OK) {
			// Bounds the allocation, since the size comes from the file: 65536 bytes pass, 65537
			// do not.
			if (info.size < 0 || (uint64)info.size > kMaxValue)
				return B_BAD_DATA;
			std::vector<char> buffer((size_t)info.size);
			ssize_t length = fFile->ReadAttr(name, type, 0, buffer.data(), buffer.size());
			if (length < 0)
				return (status_t)length;
			// Keeps the count really read, which can be less than the size asked for; callers
			// compare data.size() with what they expect.
			data->assign(buffer.data(), (size_t)length);
			return B_OK;
		}
		if (status != B_ENTRY_NOT_FOUND)
			return status;
	}
	if ((fWhere & B_USE_RESOURCES) != 0 && fResources != nullptr) {
		size_t size = 0;
		const void* bytes = fResources->LoadResource(type, name, &size);
		if (bytes != nullptr) {
			data->assign(static_cast<const char*>(bytes), size);
			return B_OK;
		}
	}
	return B_ENTRY_NOT_FOUND;
}

// Null data removes the attribute, and removing one that is absent counts as success. Resources
// are not touched, so after a removal a resource of the same name shows through in _Read if
// resources are in use.
status_t
BAppFileInfo::_Write(const char* name, type_code type, const void* data, size_t length)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if ((fWhere & B_USE_ATTRIBUTES) == 0)
		return B_UNSUPPORTED;
	if (data == nullptr) {
		status_t status = fFile->RemoveAttr(name);
		return status == B_ENTRY_NOT_FOUND ? B_OK : status;
	}
	ssize_t written = fFile->WriteAttr(name, type, 0, data, length);
	if (written < 0)
		return (status_t)written;
	// A short write is reported as an error, because a truncated value would fail the size checks
	// on reading.
	return (size_t)written == length ? B_OK : B_IO_ERROR;
}

// Only a missing type leads to the base class. A stored type that is empty or too long gives
// B_BAD_DATA instead.
status_t
BAppFileInfo::GetType(char* type) const
{
	if (type == nullptr)
		return B_BAD_VALUE;
	std::string data;
	status_t status = _Read(kTypeName, B_MIME_STRING_TYPE, &data);
	if (status == B_OK)
		return copy_string(data, type) ? B_OK : B_BAD_DATA;
	if (status != B_ENTRY_NOT_FOUND)
		return status;
	// No type of its own: what the node's type is (a guess by its name).
	return BNodeInfo::GetType(type);
}

status_t
BAppFileInfo::SetType(const char* type)
{
	if (type != nullptr && strlen(type) >= B_MIME_TYPE_LENGTH)
		return B_BAD_VALUE;
	return BNodeInfo::SetType(type);
}

status_t
BAppFileInfo::GetSignature(char* signature) const
{
	if (signature == nullptr)
		return B_BAD_VALUE;
	std::string data;
	status_t status = _Read(kSignatureName, B_MIME_STRING_TYPE, &data);
	if (status != B_OK)
		return status;
	return copy_string(data, signature) ? B_OK : B_BAD_DATA;
}

status_t
BAppFileInfo::SetSignature(const char* signature)
{
	if (signature == nullptr)
		return _Write(kSignatureName, B_MIME_STRING_TYPE, nullptr, 0);
	// The limit leaves room for the terminator, matching what copy_string accepts on the way back.
	// An empty signature is refused; null is the way to remove it.
	size_t length = strlen(signature);
	if (length == 0 || length >= B_MIME_TYPE_LENGTH)
		return B_BAD_VALUE;
	return _Write(kSignatureName, B_MIME_STRING_TYPE, signature, length + 1);
}

status_t
BAppFileInfo::GetAppFlags(uint32* flags) const
{
	if (flags == nullptr)
		return B_BAD_VALUE;
	std::string data;
	status_t status = _Read(kFlagsName, kFlagsType, &data);
	if (status != B_OK)
		return status;
	if (data.size() != sizeof(uint32))
		return B_BAD_DATA;
	memcpy(flags, data.data(), sizeof(uint32));
	return B_OK;
}

// Zero is stored as a value like any other and does not remove the attribute.
status_t
BAppFileInfo::SetAppFlags(uint32 flags)
{
	return _Write(kFlagsName, kFlagsType, &flags, sizeof flags);
}

status_t
BAppFileInfo::GetSupportedTypes(BMessage* types) const
{
	if (types == nullptr)
		return B_BAD_VALUE;
	std::string data;
	status_t status = _Read(kSupportedTypesName, B_MESSAGE_TYPE, &data);
	if (status != B_OK)
		return status;
	// Decoded into a local message, so the caller's message keeps its contents when reading or
	// decoding fails. Only the "types" strings are passed on.
	BMessage message;
	status = message.Unflatten(data.data(), (ssize_t)data.size());
	if (status != B_OK)
		return B_BAD_DATA;
	types->MakeEmpty();
	const char* type;
	for (int32 i = 0; message.FindString("types", i, &type) == B_OK; i++)
		types->AddString("types", type);
	return B_OK;
}

// The list is rebuilt from its "types" strings alone, and one invalid type rejects it before
// anything is written. A message without types stores an empty list, whereas null removes the
// attribute.
status_t
BAppFileInfo::SetSupportedTypes(const BMessage* types)
{
	if (types == nullptr)
		return _Write(kSupportedTypesName, B_MESSAGE_TYPE, nullptr, 0);
	BMessage message;
	const char* type;
	for (int32 i = 0; types->FindString("types", i, &type) == B_OK; i++) {
		if (!BMimeType::IsValid(type))
			return B_BAD_VALUE;
		message.AddString("types", type);
	}
	std::vector<char> bytes((size_t)message.FlattenedSize());
	status_t status = message.Flatten(bytes.data(), (ssize_t)bytes.size());
	if (status != B_OK)
		return status;
	return _Write(kSupportedTypesName, B_MESSAGE_TYPE, bytes.data(), bytes.size());
}

namespace {

// Whether a listed type takes `type`: the same (ignoring case), or its supertype.
bool
takes(const char* listed, const char* type)
{
	if (strcasecmp(listed, type) == 0)
		return true;
	size_t length = strlen(listed);
	// "image" takes "image/png" because the character at index 5 is the slash, but not
	// "imagery/x", where it is an 'r'. The prefix comparison must come first: it proves type has
	// at least length characters, so the index stays within the string.
	return strchr(listed, '/') == nullptr && strncasecmp(listed, type, length) == 0 &&
	       type[length] == '/';
}

} // namespace

bool
BAppFileInfo::IsSupportedType(const char* type) const
{
	if (type == nullptr)
		return false;
	BMessage types;
	if (GetSupportedTypes(&types) != B_OK)
		return false;
	const char* listed;
	for (int32 i = 0; types.FindString("types", i, &listed) == B_OK; i++) {
		// A list holding only "application/octet-stream" gives true here for "image/png", while
		// Supports gives false.
		if (strcasecmp(listed, "application/octet-stream") == 0 || takes(listed, type))
			return true;
	}
	return false;
}

bool
BAppFileInfo::Supports(BMimeType* type) const
{
	if (type == nullptr || type->Type() == nullptr)
		return false;
	BMessage types;
	if (GetSupportedTypes(&types) != B_OK)
		return false;
	const char* listed;
	for (int32 i = 0; types.FindString("types", i, &listed) == B_OK; i++) {
		if (takes(listed, type->Type()))
			return true;
	}
	return false;
}

status_t
BAppFileInfo::_GetIcon(const char* name, BBitmap* icon, icon_size which) const
{
	if (icon == nullptr || icon->InitCheck() != B_OK ||
	    (which != B_LARGE_ICON && which != B_MINI_ICON))
		return B_BAD_VALUE;
	// Bounds are inclusive: a 32 pixel wide bitmap spans 0 to 31 and its Width() is 31, hence the
	// + 1. The icon_size value itself is the edge length in pixels.
	BRect bounds = icon->Bounds();
	if ((int32)bounds.Width() + 1 != (int32)which || (int32)bounds.Height() + 1 != (int32)which)
		return B_BAD_VALUE;
	std::string data;
	status_t status = _Read(name, icon_type(which), &data);
	if (status != B_OK)
		return status;
	// One byte per pixel without row padding: 32 * 32 = 1024 bytes or 16 * 16 = 256. ImportBits
	// reads that many bytes, so the size must be exact.
	if (data.size() != (size_t)which * which)
		return B_BAD_DATA;
	return icon->ImportBits(data.data(), (int32)data.size(), (int32)which, 0, B_CMAP8);
}

// The size is checked even for a removal, since it selects the type code. A null icon removes the
// stored one.
status_t
BAppFileInfo::_SetIcon(const char* name, const BBitmap* icon, icon_size which)
{
	if (which != B_LARGE_ICON && which != B_MINI_ICON)
		return B_BAD_VALUE;
	if (icon == nullptr)
		return _Write(name, icon_type(which), nullptr, 0);
	if (icon->InitCheck() != B_OK)
		return B_BAD_VALUE;
	BRect bounds = icon->Bounds();
	if ((int32)bounds.Width() + 1 != (int32)which || (int32)bounds.Height() + 1 != (int32)which)
		return B_BAD_VALUE;
	// Whatever colour space the caller's bitmap has, the stored form is CMAP8, so it is converted
	// in a temporary bitmap first.
	BBitmap cmap8(BRect(0, 0, which - 1, which - 1), B_CMAP8);
	status_t status = cmap8.InitCheck();
	if (status == B_OK)
		status = cmap8.ImportBits(icon);
	if (status != B_OK)
		return status;
	std::vector<uint8> bits((size_t)which * which);
	const uint8* rows = static_cast<const uint8*>(cmap8.Bits());
	// A bitmap row can be longer than its pixels. Copying only the pixels of each row gives the
	// packed layout that _GetIcon demands.
	for (int32 y = 0; y < (int32)which; y++)
		memcpy(bits.data() + (size_t)y * which, rows + (size_t)y * cmap8.BytesPerRow(), which);
	return _Write(name, icon_type(which), bits.data(), bits.size());
}

status_t
BAppFileInfo::GetIcon(BBitmap* icon, icon_size which) const
{
	return _GetIcon(icon_name("STD_ICON", which).c_str(), icon, which);
}

status_t
BAppFileInfo::SetIcon(const BBitmap* icon, icon_size which)
{
	return _SetIcon(icon_name("STD_ICON", which).c_str(), icon, which);
}

// A null type means the program's own icon; the setter below follows the same rule.
status_t
BAppFileInfo::GetIconForType(const char* type, BBitmap* icon, icon_size which) const
{
	if (type == nullptr)
		return GetIcon(icon, which);
	if (!BMimeType::IsValid(type))
		return B_BAD_VALUE;
	return _GetIcon(type_icon_name(type, which).c_str(), icon, which);
}

status_t
BAppFileInfo::SetIconForType(const char* type, const BBitmap* icon, icon_size which)
{
	if (type == nullptr)
		return SetIcon(icon, which);
	if (!BMimeType::IsValid(type))
		return B_BAD_VALUE;
	return _SetIcon(type_icon_name(type, which).c_str(), icon, which);
}

status_t
BAppFileInfo::GetVersionInfo(version_info* info, version_kind kind) const
{
	if (info == nullptr || (kind != B_APP_VERSION_KIND && kind != B_SYSTEM_VERSION_KIND))
		return B_BAD_VALUE;
	std::string data;
	status_t status = _Read(kVersionName, kVersionType, &data);
	if (status != B_OK)
		return status;
	// With 20 bytes of numbers and 64 + 256 of text, a record takes 340 bytes: the application's
	// starts at 0, the system's at 340, and the whole value must be 680. The check on kind above
	// keeps the offset within it.
	size_t at = (size_t)kind * sizeof(version_info);
	if (data.size() != 2 * sizeof(version_info))
		return B_BAD_DATA;
	memcpy(info, data.data() + at, sizeof *info);
	// The text comes from the file and may lack a terminator, so the last byte of each field is
	// forced to zero.
	info->short_info[sizeof info->short_info - 1] = '\0';
	info->long_info[sizeof info->long_info - 1] = '\0';
	return B_OK;
}

// Both records share one value, so the other kind is read back and written along with the new one.
// That copy may come from the resources, which then puts it into the attribute too. Null info
// zeroes just the chosen record.
status_t
BAppFileInfo::SetVersionInfo(const version_info* info, version_kind kind)
{
	if (kind != B_APP_VERSION_KIND && kind != B_SYSTEM_VERSION_KIND)
		return B_BAD_VALUE;
	version_info both[2];
	// Zeros stand in for the other record when no value of the right size is stored.
	memset(both, 0, sizeof both);
	std::string data;
	if (_Read(kVersionName, kVersionType, &data) == B_OK && data.size() == sizeof both)
		memcpy(both, data.data(), sizeof both);
	if (info != nullptr)
		both[kind] = *info;
	else
		memset(&both[kind], 0, sizeof both[kind]);
	return _Write(kVersionName, kVersionType, both, sizeof both);
}

// Unknown bits are masked off, and a value with no known bit leaves the setting as it was: 0x5
// selects attributes only, 0x4 changes nothing.
void
BAppFileInfo::SetInfoLocation(info_location location)
{
	if ((location & B_USE_BOTH_LOCATIONS) != 0)
		fWhere = (info_location)(location & B_USE_BOTH_LOCATIONS);
}

bool
BAppFileInfo::IsUsingAttributes() const
{
	return (fWhere & B_USE_ATTRIBUTES) != 0;
}

bool
BAppFileInfo::IsUsingResources() const
{
	return (fWhere & B_USE_RESOURCES) != 0;
}
