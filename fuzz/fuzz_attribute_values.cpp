// Attribute values and manifests as another program (or a damaged disk) may have left them in
// a file's extended attributes: a typed, possibly compressed value and the overflow manifest.
// Reading, describing and listing must answer, never crash or allocate without bound.
#include <storage/AttributeStore.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace BPrivate;

namespace {

// The file's xattrs come from the input: "user.a" then the manifest, split at the first byte's
// position.
class InputXattrs : public XattrBackend
{
public:
	std::string value, manifest;

	ssize_t Get(int, const char*, const char* name, void* out, size_t size) override
	{
		const std::string* data = nullptr;
		if (strcmp(name, "user.a") == 0)
			data = &value;
		else if (strcmp(name, "user.!c.o") == 0)
			data = &manifest;
		if (data == nullptr)
			return -ENODATA;
		if (out == nullptr || size == 0)
			return (ssize_t)data->size();
		if (size < data->size())
			return -ERANGE;
		memcpy(out, data->data(), data->size());
		return (ssize_t)data->size();
	}
	int Set(int, const char*, const char*, const void*, size_t, int) override { return -EROFS; }
	int Remove(int, const char*, const char*) override { return -EROFS; }
	ssize_t List(int, const char*, char* list, size_t size) override
	{
		static const char names[] = "user.a\0user.!c.o";
		if (list == nullptr || size == 0)
			return sizeof(names);
		if (size < sizeof(names))
			return -ERANGE;
		memcpy(list, names, sizeof(names));
		return sizeof(names);
	}
};

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static std::string file = [] {
		char path[] = "/tmp/fuzz-attr-XXXXXX";
		int fd = mkstemp(path);
		if (fd >= 0)
			close(fd);
		return std::string(path);
	}();
	if (size == 0)
		return 0;
	size_t split = std::min<size_t>(data[0] * 4, size - 1);
	static InputXattrs backend;
	backend.value.assign((const char*)data + 1, split);
	backend.manifest.assign((const char*)data + 1 + split, size - 1 - split);
	AttributeStore& store = AttributeStore::Default();
	store.SetBackendForTesting(&backend);
	AttrTarget target;
	if (target.SetTo(file.c_str()) == B_OK) {
		type_code type;
		std::string value;
		store.ReadValue(target, "a", &type, &value);
		std::vector<std::string> names;
		store.ListNames(target, &names);
		for (const std::string& name : names) {
			attr_info info;
			store.GetInfo(target, name.c_str(), &info);
		}
	}
	store.SetBackendForTesting(nullptr);
	return 0;
}
