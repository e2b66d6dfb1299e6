// corvale-attr: carries a file's attributes to where the overflow store is not.
//
// Values too large for a file's extended attributes live in the per-user overflow store; the
// file itself only lists them (its manifest). To copy such a file to another account or
// machine, `export` bundles those values into the file (one extended attribute, compressed) or,
// when the file system cannot hold it there, into a side file FILE.corvale-attrs next to it;
// copying tools that keep extended attributes (cp -a, rsync -X, tar --xattrs) or the side file
// then carry them. `import`, run where the copy arrived, stores the bundled values as
// attributes again and removes the bundle. `list` shows the attributes with type, size and
// whether their value can be read here.
//
//   corvale-attr export FILE...
//   corvale-attr import FILE...
//   corvale-attr list FILE...
#include <storage/AttributeStore.h>
#include <support/Errors.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace BPrivate;

namespace {

// Linux lets ordinary programs set extended attributes on files only in the "user." namespace.
const char kBundleName[] = "user.!c.bundle";
const char kBundleMagic[] = "KAB1";
const char kSideSuffix[] = ".corvale-attrs";

struct Value
{
	// The data is raw bytes; its length comes from the string's size, so zero bytes inside are
	// kept.
	std::string name;
	type_code type;
	std::string data;
};

// Appends the low bytes of value, highest first: 0x1234 in 4 bytes becomes 00 00 12 34.
void
put(std::string& out, uint64 value, int bytes)
{
	for (int i = bytes - 1; i >= 0; i--)
		out += (char)(value >> (8 * i));
}

// Reads back what put() wrote. If fewer bytes are left than asked for, it returns false and moves
// nothing.
bool
get(const std::string& in, size_t* at, int bytes, uint64* value)
{
	if (*at + bytes > in.size())
		return false;
	*value = 0;
	for (int i = 0; i < bytes; i++)
		*value = (*value << 8) | (uint8)in[(*at)++];
	return true;
}

// The bundle is the magic, the raw size in 8 bytes and a zlib stream. Each raw record holds the
// name's size (4 bytes), the name, the type (4), the data's size (8) and the data, so a one-letter
// name with 3 bytes of data takes 20 bytes. decode_bundle() depends on this exact order.
std::string
encode_bundle(const std::vector<Value>& values)
{
	std::string raw;
	for (const Value& value : values) {
		put(raw, value.name.size(), 4);
		raw += value.name;
		put(raw, value.type, 4);
		put(raw, value.data.size(), 8);
		raw += value.data;
	}
	// compressBound() is the worst case. compress2() then sets length to the bytes really used,
	// and the string is cut to that.
	uLongf length = compressBound(raw.size());
	std::string out(kBundleMagic);
	put(out, raw.size(), 8);
	size_t header = out.size();
	out.resize(header + length);
	if (compress2((Bytef*)out.data() + header, &length, (const Bytef*)raw.data(), raw.size(), 9) !=
	    Z_OK)
		return std::string();
	out.resize(header + length);
	return out;
}

bool
decode_bundle(const std::string& bundle, std::vector<Value>* values)
{
	if (bundle.compare(0, 4, kBundleMagic) != 0)
		return false;
	size_t at = 4;
	uint64 rawSize;
	// The claimed size is checked before memory is reserved for it. Deflate shrinks data by at
	// most about 1032 to 1, so 100 compressed bytes can claim no more than 103264.
	if (!get(bundle, &at, 8, &rawSize) || rawSize > (uint64)1 << 31 ||
	    rawSize > (uint64)(bundle.size() - at) * 1032 + 64)
		return false;
	std::string raw(rawSize, '\0');
	uLongf got = rawSize;
	if (uncompress((Bytef*)raw.data(), &got, (const Bytef*)bundle.data() + at, bundle.size() - at) !=
	        Z_OK ||
	    got != rawSize)
		return false;
	at = 0;
	while (at < raw.size()) {
		uint64 nameSize, type, dataSize;
		Value value;
		if (!get(raw, &at, 4, &nameSize) || at + nameSize > raw.size())
			return false;
		value.name = raw.substr(at, nameSize);
		at += nameSize;
		if (!get(raw, &at, 4, &type) || !get(raw, &at, 8, &dataSize) || at + dataSize > raw.size())
			return false;
		value.type = (type_code)type;
		value.data = raw.substr(at, dataSize);
		at += dataSize;
		// Records read before a damaged one stay in values, so a caller must ignore them when the
		// result is false.
		values->push_back(std::move(value));
	}
	return true;
}

bool
read_file(const std::string& path, std::string* data)
{
	FILE* file = fopen(path.c_str(), "rbe");
	if (file == nullptr)
		return false;
	char buffer[65536];
	size_t n;
	// fread() returns 0 both at the end and on an error; ferror() below tells them apart. The data
	// is appended, so the caller passes an empty string.
	while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
		data->append(buffer, n);
	bool ok = !ferror(file);
	fclose(file);
	return ok;
}

bool
write_file_atomically(const std::string& path, const std::string& data)
{
	// The temporary file is in the same directory, so rename() replaces the old file in one step
	// and a reader finds either the old contents or the new.
	std::string temporary = path + ".tmp";
	int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	// fsync() comes before the rename, so the final name does not get to point at data that is not
	// on disk yet.
	bool ok = write(fd, data.data(), data.size()) == (ssize_t)data.size() && fsync(fd) == 0;
	// close() stands on the left so that it runs even when the write failed.
	ok = close(fd) == 0 && ok;
	if (ok && rename(temporary.c_str(), path.c_str()) == 0)
		return true;
	unlink(temporary.c_str());
	return false;
}

std::string
type_name(type_code type)
{
	char text[5];
	for (int i = 0; i < 4; i++) {
		char c = (char)(type >> (24 - 8 * i));
		text[i] = c >= 0x20 && c < 0x7f ? c : '?';
	}
	text[4] = '\0';
	return text;
}

int
export_file(const char* path)
{
	AttrTarget target;
	status_t status = target.SetTo(path);
	AttributeStore& store = AttributeStore::Default();
	std::vector<std::string> names;
	if (status == B_OK)
		status = store.ListOverflowNames(target, &names);
	if (status != B_OK) {
		fprintf(stderr, "corvale-attr: %s: %s\n", path, strerror_status(status));
		return 1;
	}
	std::vector<Value> values;
	for (const std::string& name : names) {
		Value value{name, 0, {}};
		status = store.ReadValue(target, name.c_str(), &value.type, &value.data);
		// One unreadable value ends the export before anything is written, so no partial bundle is
		// made.
		if (status != B_OK) {
			fprintf(stderr, "corvale-attr: %s: \"%s\": %s\n", path, name.c_str(),
			    strerror_status(status));
			return 1;
		}
		values.push_back(std::move(value));
	}
	if (values.empty()) {
		printf("%s: no values outside the file\n", path);
		return 0;
	}
	std::string bundle = encode_bundle(values);
	// setxattr() follows symbolic links and would change the file pointed to, so a link's bundle
	// goes to a side file. After a success, a side file from an earlier export is removed as
	// outdated.
	if (!target.IsLink() && setxattr(path, kBundleName, bundle.data(), bundle.size(), 0) == 0) {
		unlink((std::string(path) + kSideSuffix).c_str());
		printf("%s: %zu values bundled into its extended attributes\n", path, values.size());
		return 0;
	}
	// These errors mean that the file system cannot hold the bundle here, and lead on to the side
	// file. Others, such as a missing permission, are reported.
	if (!target.IsLink() && errno != E2BIG && errno != ENOSPC && errno != ENOTSUP &&
	    errno != ERANGE) {
		fprintf(stderr, "corvale-attr: %s: %s\n", path, strerror(errno));
		return 1;
	}
	std::string side = std::string(path) + kSideSuffix;
	if (!write_file_atomically(side, bundle)) {
		fprintf(stderr, "corvale-attr: %s: %s\n", side.c_str(), strerror(errno));
		return 1;
	}
	printf("%s: %zu values bundled into %s\n", path, values.size(), side.c_str());
	return 0;
}

int
import_file(const char* path)
{
	AttrTarget target;
	status_t status = target.SetTo(path);
	if (status != B_OK) {
		fprintf(stderr, "corvale-attr: %s: %s\n", path, strerror_status(status));
		return 1;
	}
	std::string bundle;
	std::string side = std::string(path) + kSideSuffix;
	bool inXattr = false;
	// With a null buffer getxattr() returns only the size; the second call reads the value.
	ssize_t size = target.IsLink() ? -1 : getxattr(path, kBundleName, nullptr, 0);
	if (size >= 0) {
		bundle.resize(size);
		size = getxattr(path, kBundleName, bundle.data(), bundle.size());
		inXattr = size >= 0;
		// Emptied when the read failed, because read_file() appends to it.
		bundle.resize(size >= 0 ? size : 0);
	}
	if (!inXattr && !read_file(side, &bundle)) {
		printf("%s: nothing to import\n", path);
		return 0;
	}
	std::vector<Value> values;
	if (!decode_bundle(bundle, &values)) {
		fprintf(stderr, "corvale-attr: %s: the bundle is damaged\n", path);
		return 1;
	}
	AttributeStore& store = AttributeStore::Default();
	for (const Value& value : values) {
		ssize_t written = store.Write(
		    target, value.name.c_str(), value.type, 0, value.data.data(), value.data.size());
		// A failed write returns while the bundle is still in place, so the import can be run
		// again; values already stored are simply written once more.
		if (written < 0) {
			fprintf(stderr, "corvale-attr: %s: \"%s\": %s\n", path, value.name.c_str(),
			    strerror_status((status_t)written));
			return 1;
		}
	}
	if (inXattr)
		removexattr(path, kBundleName);
	else
		unlink(side.c_str());
	printf("%s: %zu values imported\n", path, values.size());
	return 0;
}

int
list_file(const char* path)
{
	AttrTarget target;
	status_t status = target.SetTo(path);
	AttributeStore& store = AttributeStore::Default();
	std::vector<std::string> names;
	if (status == B_OK)
		status = store.ListNames(target, &names);
	if (status != B_OK) {
		fprintf(stderr, "corvale-attr: %s: %s\n", path, strerror_status(status));
		return 1;
	}
	for (const std::string& name : names) {
		attr_info info;
		status = store.GetInfo(target, name.c_str(), &info);
		type_code type;
		std::string value;
		// Read apart from GetInfo(), so a value that is listed but cannot be read here still gets
		// its type and size, with the error as a fourth column.
		status_t read = store.ReadValue(target, name.c_str(), &type, &value);
		if (status != B_OK) {
			printf("%s\t?\t?\t%s\n", name.c_str(), strerror_status(status));
			continue;
		}
		printf("%s\t%s\t%lld", name.c_str(), type_name(info.type).c_str(), (long long)info.size);
		if (read != B_OK)
			printf("\t%s", strerror_status(read));
		printf("\n");
	}
	return 0;
}

} // namespace

int
main(int argc, char** argv)
{
	if (argc < 3 || (strcmp(argv[1], "export") != 0 && strcmp(argv[1], "import") != 0 &&
	                    strcmp(argv[1], "list") != 0)) {
		fprintf(stderr, "usage: corvale-attr export|import|list FILE...\n");
		return 2;
	}
	// Each file gives 0 or 1, so one failure makes the exit status 1 without stopping the files
	// after it.
	int failed = 0;
	for (int i = 2; i < argc; i++) {
		if (strcmp(argv[1], "export") == 0)
			failed |= export_file(argv[i]);
		else if (strcmp(argv[1], "import") == 0)
			failed |= import_file(argv[i]);
		else
			failed |= list_file(argv[i]);
	}
	return failed;
}
