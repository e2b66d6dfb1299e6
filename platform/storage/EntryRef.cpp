/*
 * Keeps a ref's name as a heap copy of its own and turns refs into bytes and back. The flat form
 * is 4 bytes of device, 8 of directory, then the name and a path, each with a terminator.
 * Flattening asks the path registry for the path, and unflattening teaches it back, so a reader
 * can learn where the ref pointed.
 */
#include <storage/EntryRef.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Provided by the path registry; until it resolves a ref, the path part of a flattened ref is
// empty. Declared weak so that this file links on its own.
__attribute__((weak)) status_t kits_entry_ref_path(const entry_ref&, std::string*);
// An undefined weak function has a null address, which is what the tests before the calls look
// for.
__attribute__((weak)) void kits_entry_ref_learn_path(const entry_ref&, const char*);

entry_ref::entry_ref() : device((dev_t)-1), directory((ino_t)-1), name(nullptr) {}

entry_ref::entry_ref(dev_t device, ino_t dir, const char* name)
	:
	device(device),
	directory(dir),
	name(nullptr)
{
	// set_name frees the old name, so `name` has to be null before this call. A failed copy shows
	// only as a null name.
	set_name(name);
}

entry_ref::entry_ref(const entry_ref& ref)
	:
	device(ref.device),
	directory(ref.directory),
	name(nullptr)
{
	set_name(ref.name);
}

entry_ref::entry_ref(entry_ref&& ref) noexcept
	:
	device(ref.device),
	directory(ref.directory),
	name(ref.name)
{
	// The source gives up its name, or both destructors would free it.
	ref.name = nullptr;
}

entry_ref::~entry_ref()
{
	free(name);
}

// Null clears the name and counts as success; when memory runs out the name is left null.
status_t
entry_ref::set_name(const char* newName)
{
	free(name);
	name = nullptr;
	if (newName == nullptr)
		return B_OK;
	name = strdup(newName);
	return name ? B_OK : B_NO_MEMORY;
}

bool
entry_ref::operator==(const entry_ref& ref) const
{
	if (device != ref.device || directory != ref.directory)
		return false;
	// Two null names are equal, but a null name differs from an empty one.
	if (name == nullptr || ref.name == nullptr)
		return name == ref.name;
	return strcmp(name, ref.name) == 0;
}

entry_ref&
entry_ref::operator=(const entry_ref& ref)
{
	if (this != &ref) {
		device = ref.device;
		directory = ref.directory;
		set_name(ref.name);
	}
	return *this;
}

entry_ref&
entry_ref::operator=(entry_ref&& ref) noexcept
{
	if (this != &ref) {
		device = ref.device;
		directory = ref.directory;
		free(name);
		name = ref.name;
		ref.name = nullptr;
	}
	return *this;
}

namespace {

std::string
path_of(const entry_ref& ref)
{
	std::string path;
	if (kits_entry_ref_path == nullptr || kits_entry_ref_path(ref, &path) != B_OK)
		path.clear();
	return path;
}

} // namespace

ssize_t
entry_ref_flattened_size(const entry_ref& ref)
{
	size_t nameLength = ref.name ? strlen(ref.name) : 0;
	// For the name "a" and a path of 4 bytes this is 4 + 8 + 1 + 1 + 4 + 1 = 19.
	return (ssize_t)(4 + 8 + nameLength + 1 + path_of(ref).size() + 1);
}

ssize_t
entry_ref_flatten(const entry_ref& ref, void* buffer, size_t size)
{
	std::string path = path_of(ref);
	size_t nameLength = ref.name ? strlen(ref.name) : 0;
	// Worked out afresh, because the path may have changed since the caller asked for the size.
	size_t needed = 4 + 8 + nameLength + 1 + path.size() + 1;
	if (buffer == nullptr || size < needed)
		return B_BAD_VALUE;
	uint8* out = static_cast<uint8*>(buffer);
	uint32 device = (uint32)(int32)ref.device;
	uint64 directory = (uint64)(int64)ref.directory;
	// Low byte first, whatever the machine's own order: a device of 0x0102 is written as 02 01 00
	// 00.
	for (int i = 0; i < 4; i++)
		out[i] = (uint8)(device >> (8 * i));
	for (int i = 0; i < 8; i++)
		out[4 + i] = (uint8)(directory >> (8 * i));
	memcpy(out + 12, ref.name ? ref.name : "", nameLength + 1);
	memcpy(out + 12 + nameLength + 1, path.c_str(), path.size() + 1);
	return (ssize_t)needed;
}

status_t
entry_ref_unflatten(entry_ref* ref, const void* buffer, size_t size)
{
	// The smallest record is the 12 fixed bytes and two terminators.
	if (ref == nullptr || buffer == nullptr || size < 12 + 2)
		return B_BAD_VALUE;
	const uint8* in = static_cast<const uint8*>(buffer);
	uint32 device = 0;
	uint64 directory = 0;
	for (int i = 0; i < 4; i++)
		device |= (uint32)in[i] << (8 * i);
	for (int i = 0; i < 8; i++)
		directory |= (uint64)in[4 + i] << (8 * i);
	const char* name = reinterpret_cast<const char*>(in + 12);
	size_t rest = size - 12;
	// The search stays within the buffer, so a name without a terminator is refused instead of
	// being read past the end.
	const void* nameEnd = memchr(name, 0, rest);
	if (nameEnd == nullptr)
		return B_BAD_DATA;
	size_t nameLength = (size_t)(static_cast<const char*>(nameEnd) - name);
	const char* path = name + nameLength + 1;
	// In the 19-byte example rest is 7 and the name takes 2 with its terminator, which leaves 5
	// for the path.
	size_t pathRoom = rest - nameLength - 1;
	if (pathRoom == 0 || memchr(path, 0, pathRoom) == nullptr)
		return B_BAD_DATA;

	// An empty name comes back as null. The cast through int32 restores a device of -1.
	entry_ref result((dev_t)(int32)device, (ino_t)(int64)directory, nameLength ? name : nullptr);
	if (nameLength != 0 && result.name == nullptr)
		return B_NO_MEMORY;
	if (*path != '\0' && kits_entry_ref_learn_path != nullptr)
		kits_entry_ref_learn_path(result, path);
	*ref = std::move(result);
	return B_OK;
}
