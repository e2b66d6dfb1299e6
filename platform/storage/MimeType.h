// BMimeType: one file type, and the file-type database behind it.
//
// A BMimeType names a type ("image/png", or a supertype alone, "image") and answers what the
// desktop knows about it: the shared MIME-info database (through GIO) for descriptions,
// extensions, icon names and guesses; the layer's own database (storage/mime/MimeDatabase.h,
// under $XDG_DATA_HOME/corvale/mime) for attribute descriptions, preferred applications by
// signature, CMAP8 icons, and anything set through this class. Setters write the user's
// record of the type, creating it when needed (so a set type is installed).
//
// A type is installed when either database has it; a supertype when any installed type has
// it. Delete removes only the user's record: a type the system or the shipped definitions
// know stays installed. GetAttrInfo of a type without attribute descriptions of its own gives
// its supertype's (an "image/x-portable-pixmap" gets the width and height of "image").
//
// Plain value object, owned by its user; the database behind it may be used from any thread.
#pragma once

#include <storage/StorageDefs.h>
#include <support/SupportDefs.h>

#include <string>

class BBitmap;
class BMessage;
struct entry_ref;

enum icon_size
{
	B_LARGE_ICON = 32,
	B_MINI_ICON = 16
};

enum app_verb
{
	B_OPEN = 0
};

extern const char* B_APP_MIME_TYPE; // "application/x-vnd.Be-elfexecutable"
extern const char* B_ELF_APP_MIME_TYPE;
extern const char* B_FILE_MIME_TYPE; // "application/octet-stream"
extern const char* B_DIRECTORY_MIME_TYPE;
extern const char* B_SYMLINK_MIME_TYPE;
extern const char* B_VOLUME_MIME_TYPE;
extern const char* B_QUERY_MIME_TYPE;

class BMimeType
{
public:
	BMimeType();
	BMimeType(const char* type);
	virtual ~BMimeType();

	status_t SetTo(const char* type);
	void Unset();
	status_t InitCheck() const;

	// The type as given (case kept); null when not initialised.
	const char* Type() const;
	bool IsValid() const;
	bool IsSupertypeOnly() const;
	status_t GetSupertype(BMimeType* supertype) const;
	// Whether `type` is this type, a subtype of this supertype, or a subclass of it in the
	// shared database ("text/x-csrc" is contained in "text/plain").
	bool Contains(const BMimeType* type) const;

	bool operator==(const BMimeType& type) const;
	bool operator==(const char* type) const;

	bool IsInstalled() const;
	status_t Install();
	status_t Delete();

	// Descriptions into a buffer of B_MIME_TYPE_LENGTH bytes (cut to fit).
	status_t GetShortDescription(char* description) const;
	status_t GetLongDescription(char* description) const;
	status_t SetShortDescription(const char* description);
	status_t SetLongDescription(const char* description);

	// The attribute descriptions as the parallel arrays "attr:name", "attr:public_name",
	// "attr:type" (int32), "attr:viewable", "attr:editable" (bool), "attr:width",
	// "attr:alignment" (int32). B_ENTRY_NOT_FOUND when the type describes none.
	status_t GetAttrInfo(BMessage* info) const;
	status_t SetAttrInfo(const BMessage* info);

	// The signature of the preferred application, into B_MIME_TYPE_LENGTH bytes.
	status_t GetPreferredApp(char* signature, app_verb verb = B_OPEN) const;
	status_t SetPreferredApp(const char* signature, app_verb verb = B_OPEN);

	// File extensions without the dot under "extensions" (strings).
	status_t GetFileExtensions(BMessage* extensions) const;
	status_t SetFileExtensions(const BMessage* extensions);

	// The type's own icon, kept as CMAP8 data: 1024 bytes for B_LARGE_ICON, 256 for
	// B_MINI_ICON. The bitmap must be of the icon's size; GetIcon converts into its colour
	// space, SetIcon from it. A null icon removes it.
	status_t GetIcon(BBitmap* icon, icon_size which) const;
	status_t SetIcon(const BBitmap* icon, icon_size which);
	status_t GetIconData(uint8* bits, icon_size which) const;
	status_t SetIconData(const uint8* bits, icon_size which);

	// Names in the freedesktop icon theme ("image-png", generic "image-x-generic"), into
	// B_MIME_TYPE_LENGTH bytes; for the icon code that falls back on the desktop's icons.
	status_t GetIconName(char* name) const;
	status_t GetGenericIconName(char* name) const;

	static bool IsValid(const char* type);

	// By name only (the shared MIME-info globs); never reads the file. An unknown name gives
	// "application/octet-stream".
	static status_t GuessMimeType(const char* fileName, BMimeType* type);
	// By the entry itself: folders, links and volumes by their kind, files by name and, when
	// the name says nothing certain, by their first bytes (read once per file version, see
	// storage/mime/ContentSniffer.h; an empty file is "application/x-zerosize").
	static status_t GuessMimeType(const entry_ref* ref, BMimeType* type);
	// By content (and no name).
	static status_t GuessMimeType(const void* buffer, int32 length, BMimeType* type);

private:
	BMimeType(const BMimeType&) = delete;
	BMimeType& operator=(const BMimeType&) = delete;

	std::string fType;
	status_t fStatus;
};
