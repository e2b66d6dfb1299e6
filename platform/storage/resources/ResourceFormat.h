// The resource container of program files: its byte layout and where it lives.
//
// A container is a little-endian byte string:
//   header   magic "KRSC", uint32 version (1), uint32 item count, uint32 total size
//   items    per item 24 bytes: uint32 type, int32 id, uint32 name offset, uint32 name length,
//            uint32 data offset, uint32 data size (offsets from the container's start)
//   then     the names (without terminators) and the data, each where its item says
// Reading accepts only what this layout allows: every offset and length lies inside the
// container, names hold no zero byte and no two items share type and id. Writing gives the items
// in order, names and data packed behind the table, so reading and writing again gives the same
// bytes.
//
// In a program file (an ELF executable or shared object) the container is the contents of the
// section named ".corvale.rsrc", which the build adds to the linked file (objcopy
// --add-section); it is not loaded into memory, only read from the file. Any other file that
// starts with the magic is a resource file of its own.
#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <vector>

class BPositionIO;

namespace BPrivate {

#define KITS_RESOURCE_SECTION ".corvale.rsrc"

const size_t kMaxResourceBytes = 64 << 20;

struct ResourceItem
{
	type_code type = 0;
	int32 id = 0;
	std::string name;
	std::string data;
};

// False (and `items` untouched) unless the bytes are exactly one well-formed container.
bool decode_resources(const void* bytes, size_t size, std::vector<ResourceItem>* items);
std::string encode_resources(const std::vector<ResourceItem>& items);

enum class ResourceFileKind
{
	Empty,     // a file of length 0
	Container, // a resource file of its own
	Program,   // an ELF file (with or without the section)
	Other,
};

// Reads the container of a file: a program file without the section, and an empty file, have
// no items. B_BAD_DATA for a container or section that does not decode, an ELF file whose
// headers lie outside the file, or one that is not little-endian (kind tells what was found).
// Containers above kMaxResourceBytes are refused before anything is read.
status_t read_resource_file(
    BPositionIO* file, ResourceFileKind* kind, std::vector<ResourceItem>* items);

} // namespace BPrivate
