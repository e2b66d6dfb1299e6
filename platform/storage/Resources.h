// BResources: the typed, numbered and named data a program file carries (icons, signature,
// launch flags, version, supported types), or a resource file of its own.
//
// A program file keeps them in an ELF section the build adds (see
// storage/resources/ResourceFormat.h); the whole set is read once, at SetTo, so later changes
// of the file do not show. A resource is found by type and id, or by type and name (the first
// of that type with that name). Pointers from LoadResource stay valid until that resource is
// replaced or removed, or the object is reset or deleted.
//
// Changes (AddResource, RemoveResource, WriteResource) are kept in memory; Sync writes them to
// a resource file (or an empty file, which becomes one); a program file's resources are made
// by the build and cannot be written (B_UNSUPPORTED). Read-only use from several threads at
// once is safe; changes need one thread at a time.
#pragma once

#include <kernel/image.h>
#include <storage/File.h>

#include <memory>
#include <vector>

struct entry_ref;

namespace BPrivate {
struct ResourceItem;
}

class BResources
{
public:
	BResources();
	// clobber: start with an empty set whatever the file holds (its resources are replaced
	// at Sync).
	BResources(const BFile* file, bool clobber = false);
	BResources(const char* path, bool clobber = false);
	BResources(const entry_ref* ref, bool clobber = false);
	virtual ~BResources();

	status_t SetTo(const BFile* file, bool clobber = false);
	status_t SetTo(const char* path, bool clobber = false);
	status_t SetTo(const entry_ref* ref, bool clobber = false);
	// The file of a loaded image, by id or by any address inside it.
	status_t SetToImage(image_id image, bool clobber = false);
	status_t SetToImage(const void* codeOrDataPointer, bool clobber = false);
	void Unset();
	// B_OK also for an empty set (a program without resources, or no file).
	status_t InitCheck() const;

	const BFile& File() const;

	const void* LoadResource(type_code type, int32 id, size_t* _size);
	const void* LoadResource(type_code type, const char* name, size_t* _size);
	status_t PreloadResourceType(type_code type = 0);

	status_t Sync();
	status_t MergeFrom(BFile* fromFile);
	status_t WriteTo(BFile* file);

	// Replaces a resource of the same type and id.
	status_t AddResource(
	    type_code type, int32 id, const void* data, size_t length, const char* name = nullptr);

	bool HasResource(type_code type, int32 id);
	bool HasResource(type_code type, const char* name);

	bool GetResourceInfo(int32 byIndex, type_code* typeFound, int32* idFound,
	    const char** nameFound, size_t* lengthFound);
	bool GetResourceInfo(type_code byType, int32 andIndex, int32* idFound, const char** nameFound,
	    size_t* lengthFound);
	bool GetResourceInfo(
	    type_code byType, int32 andID, const char** nameFound, size_t* lengthFound);
	bool GetResourceInfo(
	    type_code byType, const char* andName, int32* idFound, size_t* lengthFound);
	bool GetResourceInfo(const void* byPointer, type_code* typeFound, int32* idFound,
	    size_t* lengthFound, const char** nameFound);

	status_t RemoveResource(const void* resource);
	status_t RemoveResource(type_code type, int32 id);

	// Writes into / reads from a resource's data; writing past the end makes it longer.
	status_t WriteResource(type_code type, int32 id, const void* data, off_t offset, size_t length);
	status_t ReadResource(type_code type, int32 id, void* data, off_t offset, size_t length);

	// A copy the caller frees with free(), or null.
	void* FindResource(type_code type, int32 id, size_t* lengthFound);
	void* FindResource(type_code type, const char* name, size_t* lengthFound);

private:
	BResources(const BResources&) = delete;
	BResources& operator=(const BResources&) = delete;

	BPrivate::ResourceItem* _Find(type_code type, int32 id) const;
	BPrivate::ResourceItem* _Find(type_code type, const char* name) const;
	BPrivate::ResourceItem* _Find(const void* data) const;
	status_t _Read(bool clobber);

	BFile fFile;
	status_t fStatus;
	bool fProgramFile;
	bool fDirty;
	// Owned one by one so that data pointers survive changes to the list.
	std::vector<std::unique_ptr<BPrivate::ResourceItem>> fItems;
};
