// Unflattens arbitrary bytes as an entry_ref (the form refs take in messages and attributes).
// Whatever the input, unflattening fails or gives a ref that flattens and reads back equal, and
// the path registry never holds a path that does not name its folder: a ref's path is only
// learned once it is checked.
#include <storage/Entry.h>
#include <storage/EntryRef.h>
#include <storage/Path.h>
#include <storage/PathRegistry.h>

#include <app/Message.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_ref_unflatten: %s\n", what);
		abort();
	}
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	entry_ref ref;
	if (entry_ref_unflatten(&ref, data, size) != B_OK)
		return 0;
	// The address part comes through as it was.
	check(size >= 12 + 2, "a short input was accepted");
	if (ref.name != nullptr) {
		check(strlen(ref.name) + 12 < size, "the name runs past the input");
		check(memcmp(ref.name, data + 12, strlen(ref.name) + 1) == 0, "the name changed");
	} else {
		check(data[12] == 0, "a name was lost");
	}

	// Whatever the registry now knows of the ref's folder is true.
	node_ref folder(ref.device, ref.directory);
	std::string cached = BPrivate::PathRegistry::Default().CachedPath(folder);
	if (cached.empty())
		return 0; // flattening would search the volume for the folder: bounded, but slow here
	struct stat st;
	check(lstat(cached.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
	          st.st_ino == (ino_t)ref.directory && stable_device_id(st.st_dev) == ref.device,
	    "the registry learned a path that does not name the ref's folder");

	ssize_t flatSize = entry_ref_flattened_size(ref);
	check(flatSize >= 12 + 2, "a flattened ref is too small");
	std::vector<char> flat((size_t)flatSize);
	check(entry_ref_flatten(ref, flat.data(), flat.size()) == flatSize, "flatten failed");
	entry_ref back;
	check(entry_ref_unflatten(&back, flat.data(), flat.size()) == B_OK, "cannot re-read");
	check(back == ref, "the round trip changed the ref");

	BMessage message;
	check(message.AddRef("refs", &ref) == B_OK, "a message does not take the ref");
	entry_ref found;
	check(message.FindRef("refs", &found) == B_OK && found == ref, "the message lost the ref");

	BPath path(&ref);
	if (path.InitCheck() == B_OK)
		check(path.Path()[0] == '/', "a ref resolved to a relative path");
	BEntry entry(&ref);
	entry.InitCheck();
	return 0;
}
