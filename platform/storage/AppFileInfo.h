// BAppFileInfo: what a program file says about itself: signature, file type, launch flags,
// version, the types it supports and its icons (its own and one per supported type).
//
// Reading takes the file's attributes first (as the platform writes them with the setters) and
// then the resources the build put into the program file (storage/Resources.h):
//   'MIMS' "BEOS:APP_SIG"        the signature, a string with its terminator
//   'MIMS' "BEOS:TYPE"           the file type of the program file itself
//   'APPF' "BEOS:APP_FLAGS"      uint32 launch flags (B_SINGLE_LAUNCH, B_MULTIPLE_LAUNCH, ...)
//   'APPV' "BEOS:APP_VERSION"    two version_info records: application, then system
//   'MSGG' "BEOS:FILE_TYPES"     a flattened message, its "types" strings
//   'ICON' "BEOS:L:STD_ICON"     32 x 32 CMAP8 (1024 bytes); "BEOS:L:<type>" for a type
//   'MICN' "BEOS:M:STD_ICON"     16 x 16 CMAP8 (256 bytes); "BEOS:M:<type>" for a type
// For a file that is no program, GetType is the node's type (BNodeInfo). Setters write the
// attributes (the program file's resources are made by the build). The file belongs to the
// caller and must outlive this object; one thread at a time.
#pragma once

#include <storage/File.h>
#include <storage/MimeType.h>
#include <storage/NodeInfo.h>

#include <memory>

class BBitmap;
class BMessage;
class BResources;

enum version_kind
{
	B_APP_VERSION_KIND = 0,
	B_SYSTEM_VERSION_KIND = 1,
};

// Values of version_info::variety.
enum
{
	B_VERSION_DEVELOPMENT = 0,
	B_VERSION_ALPHA,
	B_VERSION_BETA,
	B_VERSION_GAMMA,
	B_VERSION_GOLDEN_MASTER,
	B_VERSION_FINAL,
};

struct version_info
{
	uint32 major;
	uint32 middle;
	uint32 minor;
	uint32 variety;
	uint32 internal;
	char short_info[64];
	char long_info[256];
};

enum info_location
{
	B_USE_ATTRIBUTES = 0x1,
	B_USE_RESOURCES = 0x2,
	B_USE_BOTH_LOCATIONS = 0x3,
};

class BAppFileInfo : public BNodeInfo
{
public:
	BAppFileInfo();
	BAppFileInfo(BFile* file);
	~BAppFileInfo() override;

	status_t SetTo(BFile* file);

	// Into B_MIME_TYPE_LENGTH bytes. B_ENTRY_NOT_FOUND when the file has none.
	status_t GetType(char* type) const;
	status_t SetType(const char* type);
	status_t GetSignature(char* signature) const;
	status_t SetSignature(const char* signature);

	status_t GetAppFlags(uint32* flags) const;
	status_t SetAppFlags(uint32 flags);

	// "types" strings; the message is emptied first.
	status_t GetSupportedTypes(BMessage* types) const;
	status_t SetSupportedTypes(const BMessage* types);
	// Whether the program takes files of this type: listed itself, through its supertype
	// ("image" takes "image/png") or through "application/octet-stream" (everything).
	bool IsSupportedType(const char* type) const;
	// The same without the "application/octet-stream" catch-all.
	bool Supports(BMimeType* type) const;

	// The bitmap must be 32 x 32 (B_LARGE_ICON) or 16 x 16 (B_MINI_ICON); the icon is
	// converted into its colour space.
	status_t GetIcon(BBitmap* icon, icon_size which) const;
	status_t SetIcon(const BBitmap* icon, icon_size which);
	// The icon the program shows for files of a type it supports.
	status_t GetIconForType(const char* type, BBitmap* icon, icon_size which) const;
	status_t SetIconForType(const char* type, const BBitmap* icon, icon_size which);

	status_t GetVersionInfo(version_info* info, version_kind kind) const;
	status_t SetVersionInfo(const version_info* info, version_kind kind);

	void SetInfoLocation(info_location location);
	bool IsUsingAttributes() const;
	bool IsUsingResources() const;

private:
	// The bytes under a name: attribute first, then resource. B_ENTRY_NOT_FOUND if neither.
	status_t _Read(const char* name, type_code type, std::string* data) const;
	status_t _Write(const char* name, type_code type, const void* data, size_t length);
	status_t _GetIcon(const char* name, BBitmap* icon, icon_size which) const;
	status_t _SetIcon(const char* name, const BBitmap* icon, icon_size which);

	BFile* fFile;
	std::unique_ptr<BResources> fResources;
	info_location fWhere;
};
