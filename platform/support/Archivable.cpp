/*
 * Keeps one process-wide list of class names and the functions that rebuild them, and searches it
 * for the names stored in a message. ArchivableRegistration objects add their entry when
 * constructed and remove it when destroyed. Look-ups turn an address into the load base of its
 * image and prefer entries from that image. Archive() writes the demangled class name, which has
 * to match the registered spelling exactly for the object to be found again.
 */
#include <support/Archivable.h>

#include <app/Message.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

struct Entry
{
	std::string name;
	instantiation_func function;
	// The load address of the image the registration lives in.
	const void* image;
	// Identifies the entry for removal, so registrations sharing a name can come and go
	// separately.
	const BPrivate::ArchivableRegistration* owner;
};

struct Registry
{
	// Held only while entries is read or changed. Instantiation functions are called after it is
	// released, so they may do look-ups themselves.
	std::mutex lock;
	std::vector<Entry> entries;
};

// Never destroyed: images may unregister while the process exits, after this library's own
// static objects are gone.
Registry&
registry()
{
	// Built on first use, so registrations made during static initialisation work whatever the
	// order.
	static Registry* sRegistry = new Registry;
	return *sRegistry;
}

// Null when the address lies in no loaded image; lookup() then skips its first pass.
const void*
image_of(const void* address)
{
	Dl_info info;
	if (address == nullptr || dladdr(address, &info) == 0)
		return nullptr;
	return info.dli_fbase;
}

instantiation_func
lookup(const char* name, const void* callerImage)
{
	if (name == nullptr)
		return nullptr;
	Registry& r = registry();
	std::lock_guard<std::mutex> guard(r.lock);
	if (callerImage != nullptr) {
		for (const Entry& entry : r.entries) {
			if (entry.image == callerImage && entry.name == name)
				return entry.function;
		}
	}
	// Reached when the caller's image has no match. Among duplicates, the earliest registration
	// wins.
	for (const Entry& entry : r.entries) {
		if (entry.name == name)
			return entry.function;
	}
	return nullptr;
}

// With "class" holding Derived then Base and only Base registered, this returns Base's function.
instantiation_func
lookup_archive(BMessage* archive, const void* callerImage)
{
	if (archive == nullptr)
		return nullptr;
	const char* name;
	for (int32 i = 0; archive->FindString("class", i, &name) == B_OK; i++) {
		if (instantiation_func function = lookup(name, callerImage))
			return function;
	}
	return nullptr;
}

std::string
demangled(const char* mangled)
{
	int status = 0;
	char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
	if (status != 0 || name == nullptr)
		return mangled;
	std::string result(name);
	// The demangler allocates the name with malloc, so it is copied and then freed.
	free(name);
	// Classes in unnamed namespaces are named without that part: nothing else could name
	// them in a registration.
	static const std::string kAnonymous = "(anonymous namespace)::";
	// Removes each occurrence: "a::(anonymous namespace)::B" becomes "a::B".
	for (size_t at; (at = result.find(kAnonymous)) != std::string::npos;)
		result.erase(at, kAnonymous.size());
	return result;
}

} // namespace

BArchivable::BArchivable() {}

BArchivable::BArchivable(BMessage* from) {}

BArchivable::~BArchivable() {}

status_t
BArchivable::Archive(BMessage* into, bool deep) const
{
	if (into == nullptr)
		return B_BAD_VALUE;
	// Since the class is polymorphic, typeid gives the object's dynamic type even from this base
	// method.
	std::string name = demangled(typeid(*this).name());
	// An object with two archivable faces may pass here twice for the same archive.
	const char* existing;
	for (int32 i = 0; into->FindString("class", i, &existing) == B_OK; i++) {
		if (name == existing)
			return B_OK;
	}
	return into->AddString("class", name.c_str());
}

BArchivable*
BArchivable::Instantiate(BMessage* from)
{
	return nullptr;
}

status_t
BArchivable::Perform(perform_code code, void* argument)
{
	return B_ERROR;
}

// Accepts a match at any position, so names of base classes in the field pass too.
bool
validate_instantiation(BMessage* from, const char* className)
{
	if (from == nullptr || className == nullptr)
		return false;
	const char* name;
	for (int32 i = 0; from->FindString("class", i, &name) == B_OK; i++) {
		if (strcmp(name, className) == 0)
			return true;
	}
	return false;
}

namespace BPrivate {

BArchivable*
instantiate_object_in_image(BMessage* from, const void* addressInImage)
{
	instantiation_func function = lookup_archive(from, image_of(addressInImage));
	return function != nullptr ? function(from) : nullptr;
}

instantiation_func
find_instantiation_func_in_image(const char* className, const void* addressInImage)
{
	return lookup(className, image_of(addressInImage));
}

instantiation_func
find_instantiation_func_in_image(BMessage* archive, const void* addressInImage)
{
	return lookup_archive(archive, image_of(addressInImage));
}

ArchivableRegistration::ArchivableRegistration(const char* className, instantiation_func function)
{
	if (className == nullptr || function == nullptr)
		return;
	Registry& r = registry();
	std::lock_guard<std::mutex> guard(r.lock);
	// The object's own address identifies its image, which works because registrations are static
	// objects.
	r.entries.push_back(Entry{className, function, image_of(this), this});
}

ArchivableRegistration::~ArchivableRegistration()
{
	Registry& r = registry();
	std::lock_guard<std::mutex> guard(r.lock);
	for (auto it = r.entries.begin(); it != r.entries.end();) {
		if (it->owner == this)
			it = r.entries.erase(it);
		else
			++it;
	}
}

} // namespace BPrivate
