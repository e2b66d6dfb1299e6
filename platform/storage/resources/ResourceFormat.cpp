/*
 * Converts between a list of typed resources and one packed block of bytes, and finds that block
 * in a file. read_resource_file looks at the first bytes to tell a bare container from an ELF
 * program, has find_section locate the block in the latter, and hands the bytes to
 * decode_resources. Decoding checks its result by running encode_resources over it, so the two
 * functions must change together.
 */
#include "ResourceFormat.h"

#include <support/DataIO.h>
#include <support/Errors.h>

#include <cstring>
#include <elf.h>
#include <set>
#include <utility>

namespace BPrivate {

namespace {

const char kMagic[4] = {'K', 'R', 'S', 'C'};
const uint32 kVersion = 1;
// The header is four 4-byte fields: magic, version, item count and total size. An item is six:
// type, id, name offset, name length, data offset and data size, with offsets counted from the
// start of the block.
const size_t kHeaderSize = 16;
const size_t kItemSize = 24;

uint32
get32(const uint8* at)
{
	// Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would
	// overflow an int. The bytes 10 01 00 00 (hex) give 0x110, or 272.
	return (uint32)at[0] | (uint32)at[1] << 8 | (uint32)at[2] << 16 | (uint32)at[3] << 24;
}

void
put32(std::string* out, uint32 value)
{
	char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
	out->append(bytes, 4);
}

bool
read_exactly(BPositionIO* file, off_t at, void* buffer, size_t size)
{
	// A short read counts as a failure, just like an error code.
	return file->ReadAt(at, buffer, size) == (ssize_t)size;
}

// The section's place in an ELF file of either class, from the section headers.
template <typename Ehdr, typename Shdr>
status_t
find_section(BPositionIO* file, off_t fileSize, off_t* offset, size_t* size, bool* found)
{
	*found = false;
	Ehdr header;
	if (fileSize < (off_t)sizeof header || !read_exactly(file, 0, &header, sizeof header))
		return B_BAD_DATA;
	if (header.e_shoff == 0)
		return B_OK; // no section headers: nothing to find
	if (header.e_shentsize != sizeof(Shdr))
		return B_BAD_DATA;
	// Subtracts rather than adds, so huge values cannot wrap around: in a file of 100 bytes, a
	// length of 20 at 90 fails because only 10 remain.
	auto inside = [fileSize](uint64 at, uint64 length) {
		return at <= (uint64)fileSize && length <= (uint64)fileSize - at;
	};
	uint64 count = header.e_shnum;
	uint64 names = header.e_shstrndx;
	if (!inside(header.e_shoff, sizeof(Shdr)))
		return B_BAD_DATA;
	Shdr first;
	if (!read_exactly(file, (off_t)header.e_shoff, &first, sizeof first))
		return B_BAD_DATA;
	// Files with many sections keep the real counts in the first header.
	if (count == 0)
		count = first.sh_size;
	if (names == SHN_XINDEX)
		names = first.sh_link;
	// Limiting count by division first keeps the product from overflowing and the vector below
	// from growing larger than the file.
	if (count > (uint64)fileSize / sizeof(Shdr) || !inside(header.e_shoff, count * sizeof(Shdr)))
		return B_BAD_DATA;
	if (names == SHN_UNDEF)
		return B_OK;
	if (names >= count)
		return B_BAD_DATA;
	std::vector<Shdr> sections(count);
	if (!read_exactly(file, (off_t)header.e_shoff, sections.data(), count * sizeof(Shdr)))
		return B_BAD_DATA;
	const Shdr& table = sections[names];
	if (table.sh_type == SHT_NOBITS || !inside(table.sh_offset, table.sh_size))
		return B_BAD_DATA;
	const size_t wanted = sizeof KITS_RESOURCE_SECTION; // with its terminator
	for (const Shdr& section : sections) {
		// A name too close to the end of the table to hold the wanted text and its terminator
		// cannot match, so it is passed over rather than treated as damage.
		if (section.sh_name >= table.sh_size || table.sh_size - section.sh_name < wanted)
			continue;
		char name[sizeof KITS_RESOURCE_SECTION];
		if (!read_exactly(file, (off_t)(table.sh_offset + section.sh_name), name, wanted))
			return B_BAD_DATA;
		if (memcmp(name, KITS_RESOURCE_SECTION, wanted) != 0)
			continue;
		// A NOBITS section occupies no bytes in the file, so there would be nothing to read.
		if (section.sh_type == SHT_NOBITS || !inside(section.sh_offset, section.sh_size))
			return B_BAD_DATA;
		*offset = (off_t)section.sh_offset;
		*size = (size_t)section.sh_size;
		*found = true;
		return B_OK;
	}
	return B_OK;
}

} // namespace

bool
decode_resources(const void* bytes, size_t size, std::vector<ResourceItem>* items)
{
	const uint8* data = static_cast<const uint8*>(bytes);
	if (data == nullptr || size < kHeaderSize || memcmp(data, kMagic, 4) != 0)
		return false;
	// The stored total must equal the size given, so both a truncated block and one with trailing
	// bytes are refused.
	if (get32(data + 4) != kVersion || get32(data + 12) != size)
		return false;
	uint32 count = get32(data + 8);
	// For a size of 100, (100 - 16) / 24 allows 3 items. Past this check, every table read in the
	// loop stays inside the block.
	if (count > (size - kHeaderSize) / kItemSize)
		return false;
	std::vector<ResourceItem> result;
	result.reserve(count);
	std::set<std::pair<type_code, int32>> seen;
	for (uint32 i = 0; i < count; i++) {
		const uint8* item = data + kHeaderSize + (size_t)i * kItemSize;
		uint32 nameOffset = get32(item + 8), nameLength = get32(item + 12);
		uint32 dataOffset = get32(item + 16), dataSize = get32(item + 20);
		if (nameOffset > size || nameLength > size - nameOffset || dataOffset > size ||
		    dataSize > size - dataOffset)
			return false;
		ResourceItem entry;
		entry.type = get32(item);
		entry.id = (int32)get32(item + 4);
		entry.name.assign(reinterpret_cast<const char*>(data) + nameOffset, nameLength);
		if (entry.name.find('\0') != std::string::npos)
			return false;
		// Type and id together form the key: the same id may occur under two types, but a repeated
		// pair fails the whole block.
		if (!seen.insert({entry.type, entry.id}).second)
			return false;
		entry.data.assign(reinterpret_cast<const char*>(data) + dataOffset, dataSize);
		result.push_back(std::move(entry));
	}
	// Only the canonical layout: names and data packed in item order behind the table.
	if (encode_resources(result) != std::string(reinterpret_cast<const char*>(data), size))
		return false;
	*items = std::move(result);
	return true;
}

std::string
encode_resources(const std::vector<ResourceItem>& items)
{
	// Names and data start right behind the table. One item with the name "ab" and 5 bytes of data
	// puts the name at 16 + 24 = 40, the data at 42 and the total at 47.
	size_t offset = kHeaderSize + items.size() * kItemSize;
	size_t total = offset;
	for (const ResourceItem& item : items)
		total += item.name.size() + item.data.size();
	std::string out(kMagic, 4);
	put32(&out, kVersion);
	put32(&out, (uint32)items.size());
	put32(&out, (uint32)total);
	for (const ResourceItem& item : items) {
		put32(&out, item.type);
		put32(&out, (uint32)item.id);
		put32(&out, (uint32)offset);
		put32(&out, (uint32)item.name.size());
		offset += item.name.size();
		put32(&out, (uint32)offset);
		put32(&out, (uint32)item.data.size());
		offset += item.data.size();
	}
	for (const ResourceItem& item : items) {
		out += item.name;
		out += item.data;
	}
	return out;
}

status_t
read_resource_file(BPositionIO* file, ResourceFileKind* kind, std::vector<ResourceItem>* items)
{
	*kind = ResourceFileKind::Other;
	// Cleared first, so the list is empty on every error return; decode_resources fills it only on
	// success.
	items->clear();
	if (file == nullptr)
		return B_BAD_VALUE;
	off_t fileSize = 0;
	status_t status = file->GetSize(&fileSize);
	if (status != B_OK)
		return status;
	if (fileSize == 0) {
		*kind = ResourceFileKind::Empty;
		return B_OK;
	}
	unsigned char ident[EI_NIDENT] = {};
	ssize_t got = file->ReadAt(0, ident, sizeof ident);
	if (got < 0)
		return (status_t)got;

	off_t offset = 0;
	size_t size = 0;
	// The kind is set before the contents are checked, so B_BAD_DATA can come back together with
	// Container or Program.
	if (got >= 4 && memcmp(ident, kMagic, 4) == 0) {
		*kind = ResourceFileKind::Container;
		offset = 0;
		if ((uint64)fileSize > kMaxResourceBytes)
			return B_BAD_DATA;
		size = (size_t)fileSize;
	} else if (got == (ssize_t)sizeof ident && memcmp(ident, ELFMAG, SELFMAG) == 0) {
		*kind = ResourceFileKind::Program;
		if (ident[EI_DATA] != ELFDATA2LSB)
			return B_BAD_DATA;
		bool found = false;
		if (ident[EI_CLASS] == ELFCLASS64)
			status = find_section<Elf64_Ehdr, Elf64_Shdr>(file, fileSize, &offset, &size, &found);
		else if (ident[EI_CLASS] == ELFCLASS32)
			status = find_section<Elf32_Ehdr, Elf32_Shdr>(file, fileSize, &offset, &size, &found);
		else
			status = B_BAD_DATA;
		// A program without the section is no error: it returns B_OK with an empty list.
		if (status != B_OK || !found)
			return status;
		// The limit applies before the buffer is allocated, since the size comes from the file.
		if (size > kMaxResourceBytes)
			return B_BAD_DATA;
	} else {
		return B_OK;
	}
	std::string bytes(size, '\0');
	if (!read_exactly(file, offset, bytes.data(), size))
		return B_BAD_DATA;
	// An empty section ends here at the latest as B_BAD_DATA, being shorter than the header.
	return decode_resources(bytes.data(), bytes.size(), items) ? B_OK : B_BAD_DATA;
}

} // namespace BPrivate
