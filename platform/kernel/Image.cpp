// Program images on the dynamic loader: dl_iterate_phdr for the walk, dlopen/dlsym/dlclose for
// add-ons. The table maps each loaded object (by its load address and path) to a stable id.
#include <kernel/image.h>

#include <storage/PathRegistry.h>
#include <support/Errors.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ImageRecord
{
	image_id id;
	uintptr_t base;         // dlpi_addr
	const void* key;        // the first program header: unique per loaded object
	std::string path;       // as the loader knows it
	void* handle = nullptr; // our dlopen handle, while load_add_on counts
	int32 loads = 0;
	bool addOn = false;
	int32 sequence = 0;
};

struct ImageTable
{
	std::mutex lock;
	std::vector<ImageRecord> records;
	image_id nextId = 1;
	int32 nextSequence = 0;
};

// Never destroyed: add-ons may be unloaded while the process exits.
ImageTable&
table()
{
	static ImageTable* sTable = new ImageTable;
	return *sTable;
}

struct LoadedObject
{
	uintptr_t base;
	const void* key;
	std::string path;
	bool executable;
	void* text = nullptr;
	void* data = nullptr;
	int32 textSize = 0;
	int32 dataSize = 0;
};

std::string
executable_path()
{
	char path[B_PATH_NAME_LENGTH];
	ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
	if (length <= 0)
		return std::string();
	path[length] = '\0';
	return path;
}

int
collect_object(struct dl_phdr_info* info, size_t, void* data)
{
	auto* objects = static_cast<std::vector<LoadedObject>*>(data);
	LoadedObject object;
	object.base = info->dlpi_addr;
	object.key = info->dlpi_phdr;
	object.executable = objects->empty();
	if (object.executable)
		object.path = executable_path();
	else if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
		object.path = info->dlpi_name;
	else if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' &&
	         strchr(info->dlpi_name, '/') != nullptr) {
		char resolved[PATH_MAX];
		if (realpath(info->dlpi_name, resolved) != nullptr)
			object.path = resolved;
	}
	for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
		const ElfW(Phdr)& header = info->dlpi_phdr[i];
		if (header.p_type != PT_LOAD)
			continue;
		void* start = reinterpret_cast<void*>(info->dlpi_addr + header.p_vaddr);
		if ((header.p_flags & PF_X) != 0 && object.text == nullptr) {
			object.text = start;
			object.textSize = (int32)header.p_memsz;
		} else if ((header.p_flags & PF_W) != 0 && object.data == nullptr) {
			object.data = start;
			object.dataSize = (int32)header.p_memsz;
		}
	}
	// The vDSO and anything else without a file behind it is no image of ours.
	if (object.path.empty() && !object.executable)
		return 0;
	objects->push_back(std::move(object));
	return 0;
}

// Brings the table up to date with what is loaded now and returns the objects in load order
// with their records' ids. Called with the table's lock held.
std::vector<std::pair<LoadedObject, image_id>>
refresh(ImageTable& t)
{
	std::vector<LoadedObject> objects;
	dl_iterate_phdr(collect_object, &objects);

	// Records of objects no longer loaded go (unless our own handle keeps them, which cannot
	// happen while it is loaded).
	std::vector<ImageRecord> kept;
	for (ImageRecord& record : t.records) {
		bool loaded = false;
		for (const LoadedObject& object : objects) {
			if (object.key == record.key && object.base == record.base &&
			    (object.path == record.path || object.executable)) {
				loaded = true;
				break;
			}
		}
		if (loaded || record.loads > 0)
			kept.push_back(std::move(record));
	}
	t.records = std::move(kept);

	std::vector<std::pair<LoadedObject, image_id>> result;
	for (LoadedObject& object : objects) {
		ImageRecord* found = nullptr;
		for (ImageRecord& record : t.records) {
			if (record.key == object.key && record.base == object.base) {
				found = &record;
				break;
			}
		}
		if (found == nullptr) {
			ImageRecord record;
			record.id = t.nextId++;
			record.base = object.base;
			record.key = object.key;
			record.path = object.path;
			record.sequence = t.nextSequence++;
			t.records.push_back(std::move(record));
			found = &t.records.back();
		}
		result.emplace_back(std::move(object), found->id);
	}
	return result;
}

void
fill_info(const LoadedObject& object, const ImageRecord& record, image_info* info)
{
	memset(info, 0, sizeof *info);
	info->id = record.id;
	info->type =
	    object.executable ? B_APP_IMAGE : (record.addOn ? B_ADD_ON_IMAGE : B_LIBRARY_IMAGE);
	info->sequence = record.sequence;
	info->init_order = record.sequence;
	snprintf(info->name, sizeof info->name, "%s", object.path.c_str());
	struct stat st;
	if (!object.path.empty() && stat(object.path.c_str(), &st) == 0) {
		info->device = stable_device_id(st.st_dev);
		info->node = st.st_ino;
	} else {
		info->device = -1;
		info->node = -1;
	}
	info->text = object.text;
	info->data = object.data;
	info->text_size = object.textSize;
	info->data_size = object.dataSize;
}

ImageRecord*
record_of(ImageTable& t, image_id id)
{
	for (ImageRecord& record : t.records) {
		if (record.id == id)
			return &record;
	}
	return nullptr;
}

status_t
load_error(const char* message)
{
	if (message == nullptr)
		return B_NOT_AN_EXECUTABLE;
	if (strstr(message, "undefined symbol") != nullptr)
		return B_MISSING_SYMBOL;
	if (strstr(message, "cannot open shared object file") != nullptr)
		return B_MISSING_LIBRARY;
	return B_NOT_AN_EXECUTABLE;
}

} // namespace

status_t
get_next_image_info(team_id team, int32* cookie, image_info* info)
{
	if (cookie == nullptr || info == nullptr || *cookie < 0)
		return B_BAD_VALUE;
	if (team != 0 && team != current_team())
		return B_BAD_TEAM_ID;
	ImageTable& t = table();
	std::lock_guard<std::mutex> guard(t.lock);
	auto loaded = refresh(t);
	// The cookie is the sequence number after the last image given, so that a walk survives
	// images coming and going between calls.
	for (const auto& [object, id] : loaded) {
		const ImageRecord* record = record_of(t, id);
		if (record->sequence < *cookie)
			continue;
		fill_info(object, *record, info);
		*cookie = record->sequence + 1;
		return B_OK;
	}
	return B_BAD_VALUE;
}

status_t
get_image_info(image_id image, image_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	ImageTable& t = table();
	std::lock_guard<std::mutex> guard(t.lock);
	for (const auto& [object, id] : refresh(t)) {
		if (id == image) {
			fill_info(object, *record_of(t, id), info);
			return B_OK;
		}
	}
	return B_BAD_IMAGE_ID;
}

image_id
load_add_on(const char* path)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	struct stat st;
	if (stat(path, &st) != 0)
		return B_ENTRY_NOT_FOUND;
	if (!S_ISREG(st.st_mode))
		return B_NOT_AN_EXECUTABLE;
	// dlopen looks a name without a slash up in the library path; an add-on is a file.
	std::string file = path;
	if (file.find('/') == std::string::npos)
		file = "./" + file;

	// Outside the table's lock: the image's static constructors may walk the images.
	dlerror();
	void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr)
		return load_error(dlerror());
	ImageTable& t = table();
	std::unique_lock<std::mutex> guard(t.lock);
	struct link_map* map = nullptr;
	if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
	    map->l_name[0] == '\0') {
		// (An empty name is the executable itself, a program file that is already running.)
		guard.unlock();
		dlclose(handle);
		return B_NOT_AN_EXECUTABLE;
	}
	for (const auto& [object, id] : refresh(t)) {
		if (object.executable || object.base != map->l_addr)
			continue;
		ImageRecord* record = record_of(t, id);
		if (record->loads > 0) {
			// Already ours: the loader counted the second dlopen too (the image stays).
			record->loads++;
			guard.unlock();
			dlclose(handle);
			return id;
		}
		record->handle = handle;
		record->loads = 1;
		record->addOn = true;
		return id;
	}
	guard.unlock();
	dlclose(handle);
	return B_NOT_AN_EXECUTABLE;
}

status_t
unload_add_on(image_id image)
{
	ImageTable& t = table();
	void* handle = nullptr;
	{
		std::lock_guard<std::mutex> guard(t.lock);
		ImageRecord* record = record_of(t, image);
		if (record == nullptr || record->loads <= 0)
			return B_BAD_IMAGE_ID;
		if (--record->loads > 0)
			return B_OK;
		handle = record->handle;
		record->handle = nullptr;
		record->addOn = false;
	}
	// Outside the lock: the image's static destructors may call into the layer.
	status_t status = dlclose(handle) == 0 ? B_OK : B_ERROR;
	std::lock_guard<std::mutex> guard(t.lock);
	refresh(t);
	return status;
}

status_t
get_image_symbol(image_id image, const char* name, int32 symbolType, void** _location)
{
	if (name == nullptr || _location == nullptr)
		return B_BAD_VALUE;
	void* handle = nullptr;
	bool ownHandle = false;
	const void* key = nullptr;
	{
		ImageTable& t = table();
		std::lock_guard<std::mutex> guard(t.lock);
		ImageRecord* record = nullptr;
		bool executable = false;
		for (const auto& [object, id] : refresh(t)) {
			if (id == image) {
				record = record_of(t, id);
				executable = object.executable;
				break;
			}
		}
		if (record == nullptr)
			return B_BAD_IMAGE_ID;
		key = record->key;
		if (record->handle != nullptr) {
			handle = record->handle;
		} else {
			// An image the loader brought in by itself: a handle of our own for the look-up.
			handle = dlopen(executable ? nullptr : record->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
			ownHandle = true;
		}
	}
	if (handle == nullptr)
		return B_BAD_IMAGE_ID;

	status_t status = B_ENTRY_NOT_FOUND;
	dlerror();
	void* location = dlsym(handle, name);
	Dl_info where;
	ElfW(Sym)* symbol = nullptr;
	// Only what the image defines itself counts, not what its dependencies bring along.
	Dl_info self;
	if (location != nullptr &&
	    dladdr1(location, &where, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) != 0 &&
	    symbol != nullptr && dladdr(key, &self) != 0 && self.dli_fbase == where.dli_fbase) {
		int kind = ELF64_ST_TYPE(symbol->st_info);
		bool isText = kind == STT_FUNC || kind == STT_GNU_IFUNC;
		bool isData = kind == STT_OBJECT || kind == STT_TLS || kind == STT_COMMON;
		if ((symbolType == B_SYMBOL_TYPE_ANY && (isText || isData)) ||
		    (symbolType == B_SYMBOL_TYPE_TEXT && isText) ||
		    (symbolType == B_SYMBOL_TYPE_DATA && isData)) {
			*_location = location;
			status = B_OK;
		}
	}
	if (ownHandle)
		dlclose(handle);
	return status;
}

namespace BPrivate {

image_id
image_for_address(const void* address)
{
	Dl_info where;
	if (address == nullptr || dladdr(address, &where) == 0)
		return B_BAD_VALUE;
	ImageTable& t = table();
	std::lock_guard<std::mutex> guard(t.lock);
	for (const auto& [object, id] : refresh(t)) {
		Dl_info self;
		if (dladdr(object.key, &self) != 0 && self.dli_fbase == where.dli_fbase)
			return id;
	}
	return B_BAD_VALUE;
}

} // namespace BPrivate
