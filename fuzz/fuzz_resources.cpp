// Reads arbitrary bytes as a resource container and as a file that may hold one (a resource
// file or an ELF program file with the resource section). Whatever the input, reading either
// fails or gives items that encode back to exactly the container's bytes.
#include <storage/resources/ResourceFormat.h>
#include <support/DataIO.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_resources: %s\n", what);
		abort();
	}
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<BPrivate::ResourceItem> items;
	if (BPrivate::decode_resources(data, size, &items)) {
		std::string again = BPrivate::encode_resources(items);
		check(again == std::string(reinterpret_cast<const char*>(data), size),
		    "a decoded container encodes to other bytes");
	}

	BMemoryIO file(static_cast<const void*>(data), size);
	BPrivate::ResourceFileKind kind;
	std::vector<BPrivate::ResourceItem> fromFile;
	status_t status = BPrivate::read_resource_file(&file, &kind, &fromFile);
	if (status == B_OK && kind == BPrivate::ResourceFileKind::Container)
		check(fromFile.size() == items.size(), "the file and the bytes disagree");
	if (status != B_OK)
		check(fromFile.empty(), "a failed read left items");
	return 0;
}
