/*
 * Keeps the resources of a file in memory and writes them back as a whole. SetTo reads the items
 * into fItems through _Read; lookups and edits then touch only that list. Edits set fDirty, and
 * Sync encodes the list over the file, which it refuses for program files. A failed SetTo leaves
 * its error in fStatus, and AddResource and Sync return it. Pointers from LoadResource and names
 * from GetResourceInfo point into the items, so they last only until the item is replaced or
 * removed or the target changes.
 */
#include <storage/Resources.h>

#include <storage/Entry.h>
#include <storage/resources/ResourceFormat.h>
#include <support/Errors.h>

#include <cstdlib>
#include <cstring>

using BPrivate::ResourceFileKind;
using BPrivate::ResourceItem;

BResources::BResources() : fStatus(B_OK), fProgramFile(false), fDirty(false) {}

BResources::BResources(const BFile* file, bool clobber) : BResources()
{
	SetTo(file, clobber);
}

BResources::BResources(const char* path, bool clobber) : BResources()
{
	SetTo(path, clobber);
}

BResources::BResources(const entry_ref* ref, bool clobber) : BResources()
{
	SetTo(ref, clobber);
}

BResources::~BResources() {}

status_t
BResources::SetTo(const BFile* file, bool clobber)
{
	Unset();
	if (file == nullptr || file->InitCheck() != B_OK)
		return fStatus = B_BAD_VALUE;
	fFile = *file;
	if (fFile.InitCheck() != B_OK)
		return fStatus = fFile.InitCheck();
	return fStatus = _Read(clobber);
}

// Without clobber the file is opened read-only, so edits cannot be synced back to it; pass a BFile
// open for writing for that. No create flag is given, so the file must exist.
status_t
BResources::SetTo(const char* path, bool clobber)
{
	Unset();
	if (path == nullptr)
		return fStatus = B_BAD_VALUE;
	BFile file(path, clobber ? B_READ_WRITE : B_READ_ONLY);
	if (file.InitCheck() != B_OK)
		return fStatus = file.InitCheck();
	return SetTo(&file, clobber);
}

status_t
BResources::SetTo(const entry_ref* ref, bool clobber)
{
	Unset();
	if (ref == nullptr)
		return fStatus = B_BAD_VALUE;
	BFile file(ref, clobber ? B_READ_WRITE : B_READ_ONLY);
	if (file.InitCheck() != B_OK)
		return fStatus = file.InitCheck();
	return SetTo(&file, clobber);
}

status_t
BResources::SetToImage(image_id image, bool clobber)
{
	image_info info;
	status_t status = get_image_info(image, &info);
	if (status != B_OK) {
		// Unset sets fStatus to B_OK, so the error must be stored after it.
		Unset();
		return fStatus = status;
	}
	return SetTo(info.name, clobber);
}

status_t
BResources::SetToImage(const void* codeOrDataPointer, bool clobber)
{
	image_id image = BPrivate::image_for_address(codeOrDataPointer);
	if (image < 0) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	return SetToImage(image, clobber);
}

// Leaves a usable empty object: resources can be added without a file and saved with WriteTo,
// while Sync alone returns B_NO_INIT.
void
BResources::Unset()
{
	fFile.Unset();
	fItems.clear();
	fStatus = B_OK;
	fProgramFile = false;
	fDirty = false;
}

status_t
BResources::InitCheck() const
{
	return fStatus;
}

const BFile&
BResources::File() const
{
	return fFile;
}

status_t
BResources::_Read(bool clobber)
{
	ResourceFileKind kind;
	std::vector<ResourceItem> items;
	status_t status = BPrivate::read_resource_file(&fFile, &kind, &items);
	// The kind is noted even when clobbering, so that Sync still refuses a program file.
	fProgramFile = kind == ResourceFileKind::Program;
	if (clobber) {
		// Whatever was there goes at the next Sync.
		fDirty = true;
		return B_OK;
	}
	if (status != B_OK)
		return status;
	if (kind == ResourceFileKind::Other)
		return B_BAD_DATA;
	// Each item has its own allocation, so it stays in place when fItems grows. Held by value, a
	// short string would move with its item and pointers from LoadResource would dangle.
	for (ResourceItem& item : items)
		fItems.push_back(std::make_unique<ResourceItem>(std::move(item)));
	return B_OK;
}

ResourceItem*
BResources::_Find(type_code type, int32 id) const
{
	for (const auto& item : fItems) {
		if (item->type == type && item->id == id)
			return item.get();
	}
	return nullptr;
}

ResourceItem*
BResources::_Find(type_code type, const char* name) const
{
	if (name == nullptr)
		return nullptr;
	for (const auto& item : fItems) {
		if (item->type == type && item->name == name)
			return item.get();
	}
	return nullptr;
}

// Compares addresses, not contents: only a pointer to the first byte of an item's data, as
// LoadResource returns it, is found.
ResourceItem*
BResources::_Find(const void* data) const
{
	for (const auto& item : fItems) {
		if (data != nullptr && item->data.data() == data)
			return item.get();
	}
	return nullptr;
}

const void*
BResources::LoadResource(type_code type, int32 id, size_t* _size)
{
	ResourceItem* item = _Find(type, id);
	if (item == nullptr)
		return nullptr;
	if (_size != nullptr)
		*_size = item->data.size();
	return item->data.data();
}

const void*
BResources::LoadResource(type_code type, const char* name, size_t* _size)
{
	ResourceItem* item = _Find(type, name);
	if (item == nullptr)
		return nullptr;
	if (_size != nullptr)
		*_size = item->data.size();
	return item->data.data();
}

status_t
BResources::PreloadResourceType(type_code type)
{
	// Everything is in memory from the start.
	return fStatus;
}

status_t
BResources::Sync()
{
	if (fStatus != B_OK)
		return fStatus;
	if (fFile.InitCheck() != B_OK)
		return B_NO_INIT;
	// This test stands before the one for program files, so Sync of an unchanged program file
	// succeeds.
	if (!fDirty)
		return B_OK;
	if (fProgramFile)
		return B_UNSUPPORTED;
	if (!fFile.IsWritable())
		return B_NOT_ALLOWED;
	std::vector<ResourceItem> items;
	for (const auto& item : fItems)
		items.push_back(*item);
	std::string bytes = BPrivate::encode_resources(items);
	ssize_t written = fFile.WriteAt(0, bytes.data(), bytes.size());
	if (written < 0)
		return (status_t)written;
	if ((size_t)written != bytes.size())
		return B_IO_ERROR;
	// Cuts off the rest of a longer old file: 600 new bytes over 900 old ones would leave 300
	// stale at the end. fDirty is cleared only after this, so after a failure the next Sync writes
	// everything again.
	status_t status = fFile.SetSize((off_t)bytes.size());
	if (status == B_OK)
		fDirty = false;
	return status;
}

status_t
BResources::MergeFrom(BFile* fromFile)
{
	if (fromFile == nullptr)
		return B_BAD_VALUE;
	BResources other(fromFile, false);
	if (other.InitCheck() != B_OK)
		return other.InitCheck();
	// An item whose type and id are already present replaces the old one. If one add fails, those
	// merged before it stay.
	for (const auto& item : other.fItems) {
		status_t status = AddResource(
		    item->type, item->id, item->data.data(), item->data.size(), item->name.c_str());
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t
BResources::WriteTo(BFile* file)
{
	if (file == nullptr || file->InitCheck() != B_OK)
		return B_BAD_VALUE;
	// The object moves over to this file, and later calls of Sync write here.
	fFile = *file;
	if (fFile.InitCheck() != B_OK)
		return fFile.InitCheck();
	ResourceFileKind kind;
	std::vector<ResourceItem> ignored;
	BPrivate::read_resource_file(&fFile, &kind, &ignored);
	fProgramFile = kind == ResourceFileKind::Program;
	fStatus = B_OK;
	// Set even when nothing was edited, or Sync would return without writing.
	fDirty = true;
	return Sync();
}

status_t
BResources::AddResource(type_code type, int32 id, const void* data, size_t length, const char* name)
{
	if (fStatus != B_OK)
		return fStatus;
	if ((data == nullptr && length > 0) || length > BPrivate::kMaxResourceBytes)
		return B_BAD_VALUE;
	// The new item is complete before an old one is let go, so data and name may point into the
	// item being replaced, as the name passed by WriteResource does.
	auto item = std::make_unique<ResourceItem>();
	item->type = type;
	item->id = id;
	item->name = name != nullptr ? name : "";
	if (length > 0)
		item->data.assign(static_cast<const char*>(data), length);
	for (auto& existing : fItems) {
		if (existing->type == type && existing->id == id) {
			existing = std::move(item);
			fDirty = true;
			return B_OK;
		}
	}
	fItems.push_back(std::move(item));
	fDirty = true;
	return B_OK;
}

bool
BResources::HasResource(type_code type, int32 id)
{
	return _Find(type, id) != nullptr;
}

bool
BResources::HasResource(type_code type, const char* name)
{
	return _Find(type, name) != nullptr;
}

// Indexes follow the order of the list. Removing an item moves the later ones down by one, so a
// loop that removes should run from the highest index to 0.
bool
BResources::GetResourceInfo(int32 byIndex, type_code* typeFound, int32* idFound,
    const char** nameFound, size_t* lengthFound)
{
	if (byIndex < 0 || (size_t)byIndex >= fItems.size())
		return false;
	const ResourceItem& item = *fItems[byIndex];
	if (typeFound != nullptr)
		*typeFound = item.type;
	if (idFound != nullptr)
		*idFound = item.id;
	if (nameFound != nullptr)
		*nameFound = item.name.c_str();
	if (lengthFound != nullptr)
		*lengthFound = item.data.size();
	return true;
}

// andIndex counts only items of this type: in a list of types A, B, A, index 1 of A is the third
// item. A negative index finds nothing.
bool
BResources::GetResourceInfo(
    type_code byType, int32 andIndex, int32* idFound, const char** nameFound, size_t* lengthFound)
{
	int32 index = 0;
	for (const auto& item : fItems) {
		if (item->type != byType)
			continue;
		if (index++ == andIndex) {
			if (idFound != nullptr)
				*idFound = item->id;
			if (nameFound != nullptr)
				*nameFound = item->name.c_str();
			if (lengthFound != nullptr)
				*lengthFound = item->data.size();
			return true;
		}
	}
	return false;
}

// The number is an id here, not an index; only the missing idFound parameter tells this overload
// from the one above.
bool
BResources::GetResourceInfo(
    type_code byType, int32 andID, const char** nameFound, size_t* lengthFound)
{
	ResourceItem* item = _Find(byType, andID);
	if (item == nullptr)
		return false;
	if (nameFound != nullptr)
		*nameFound = item->name.c_str();
	if (lengthFound != nullptr)
		*lengthFound = item->data.size();
	return true;
}

bool
BResources::GetResourceInfo(
    type_code byType, const char* andName, int32* idFound, size_t* lengthFound)
{
	ResourceItem* item = _Find(byType, andName);
	if (item == nullptr)
		return false;
	if (idFound != nullptr)
		*idFound = item->id;
	if (lengthFound != nullptr)
		*lengthFound = item->data.size();
	return true;
}

bool
BResources::GetResourceInfo(const void* byPointer, type_code* typeFound, int32* idFound,
    size_t* lengthFound, const char** nameFound)
{
	ResourceItem* item = _Find(byPointer);
	if (item == nullptr)
		return false;
	if (typeFound != nullptr)
		*typeFound = item->type;
	if (idFound != nullptr)
		*idFound = item->id;
	if (lengthFound != nullptr)
		*lengthFound = item->data.size();
	if (nameFound != nullptr)
		*nameFound = item->name.c_str();
	return true;
}

status_t
BResources::RemoveResource(const void* resource)
{
	ResourceItem* item = _Find(resource);
	if (item == nullptr)
		return B_BAD_VALUE;
	return RemoveResource(item->type, item->id);
}

status_t
BResources::RemoveResource(type_code type, int32 id)
{
	for (auto it = fItems.begin(); it != fItems.end(); ++it) {
		if ((*it)->type == type && (*it)->id == id) {
			fItems.erase(it);
			fDirty = true;
			return B_OK;
		}
	}
	return B_BAD_VALUE;
}

status_t
BResources::WriteResource(type_code type, int32 id, const void* data, off_t offset, size_t length)
{
	ResourceItem* item = _Find(type, id);
	if (item == nullptr)
		return B_BAD_VALUE;
	if (offset < 0 || (data == nullptr && length > 0) ||
	    (uint64)offset + length > BPrivate::kMaxResourceBytes)
		return B_BAD_VALUE;
	// A new buffer, so that pointers handed out before stay readable until replaced.
	std::string changed = item->data;
	// Writing past the end grows the resource and fills the gap with zeros; writing never shrinks
	// it. Two bytes written at offset 6 of a 4-byte resource make it 8 long, with bytes 4 and 5
	// zero.
	if (changed.size() < (size_t)offset + length)
		changed.resize((size_t)offset + length, '\0');
	if (length > 0)
		memcpy(changed.data() + offset, data, length);
	return AddResource(type, id, changed.data(), changed.size(), item->name.c_str());
}

status_t
BResources::ReadResource(type_code type, int32 id, void* data, off_t offset, size_t length)
{
	ResourceItem* item = _Find(type, id);
	if (item == nullptr)
		return B_BAD_VALUE;
	if (offset < 0 || (data == nullptr && length > 0) || (uint64)offset > item->data.size())
		return B_BAD_VALUE;
	// The offset check above keeps this from wrapping below zero. A read past the end is cut short
	// without notice: 5 bytes asked for at offset 8 of 10 copy 2.
	size_t available = item->data.size() - (size_t)offset;
	size_t copied = length < available ? length : available;
	if (copied > 0)
		memcpy(data, item->data.data() + offset, copied);
	return B_OK;
}

namespace {

void*
copy_of(const ResourceItem* item, size_t* lengthFound)
{
	if (item == nullptr)
		return nullptr;
	// malloc(0) may return null, which would look like a missing resource, so an empty one gets
	// one byte. The caller must free the copy.
	void* copy = malloc(item->data.size() > 0 ? item->data.size() : 1);
	if (copy == nullptr)
		return nullptr;
	memcpy(copy, item->data.data(), item->data.size());
	if (lengthFound != nullptr)
		*lengthFound = item->data.size();
	return copy;
}

} // namespace

// Unlike the pointer from LoadResource, the copy outlives the item, and RemoveResource does not
// recognise it.
void*
BResources::FindResource(type_code type, int32 id, size_t* lengthFound)
{
	return copy_of(_Find(type, id), lengthFound);
}

void*
BResources::FindResource(type_code type, const char* name, size_t* lengthFound)
{
	return copy_of(_Find(type, name), lengthFound);
}
