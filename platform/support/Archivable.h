// BArchivable: objects that can be stored in a message and rebuilt from it by class name.
//
// Archive() records the object's state in a message; the base adds the string field "class"
// holding the name of the object's most-derived class (the C++ name as the compiler's demangler
// spells it, named namespaces included, unnamed ones left out). Subclasses call the base first and
// then add their own fields. A class that can be rebuilt provides `static BArchivable*
// Instantiate(BMessage*)` and registers it under its name with B_REGISTER_ARCHIVABLE at namespace
// scope in one of its source files.
//
// The registry is kept per program image (the executable, the kits library, each add-on): a
// registration remembers the image it lives in and goes away with it when that image is
// unloaded. Look-ups try the calling image first, then every other, so two programs loaded in
// one process may register classes of the same name without meeting. The registry is
// thread-safe; archiving itself follows the thread rules of the archived object.
#pragma once

#include <support/SupportDefs.h>

class BMessage;

class BArchivable
{
public:
	BArchivable();
	explicit BArchivable(BMessage* from);
	virtual ~BArchivable();

	virtual status_t Archive(BMessage* into, bool deep = true) const;
	// The base class is never rebuilt on its own: null.
	static BArchivable* Instantiate(BMessage* from);

	virtual status_t Perform(perform_code code, void* argument);
};

typedef BArchivable* (*instantiation_func)(BMessage*);

namespace BPrivate {
// The look-ups, starting in the image that holds `addressInImage`.
BArchivable* instantiate_object_in_image(BMessage* from, const void* addressInImage);
instantiation_func find_instantiation_func_in_image(
    const char* className, const void* addressInImage);
instantiation_func find_instantiation_func_in_image(BMessage* archive, const void* addressInImage);
} // namespace BPrivate

// The look-ups below are compiled into each caller's image (internal linkage), so that they
// know which image is asking even when the call is a tail call.

// Rebuilds the object an archive describes: the first name of its "class" field (most-derived
// first) that has a registered function decides. Null for a null message, a message without
// "class", or names nobody registered.
static inline BArchivable*
instantiate_object(BMessage* from)
{
	return BPrivate::instantiate_object_in_image(
	    from, reinterpret_cast<const void*>(&instantiate_object));
}

// True when the archive's "class" field names `className`.
bool validate_instantiation(BMessage* from, const char* className);

// The function registered for a class name (the caller's image first), or null.
static inline instantiation_func
find_instantiation_func(const char* className)
{
	return BPrivate::find_instantiation_func_in_image(
	    className, reinterpret_cast<const void*>(&instantiate_object));
}

// The same for the names of an archive's "class" field, in order.
static inline instantiation_func
find_instantiation_func(BMessage* archive)
{
	return BPrivate::find_instantiation_func_in_image(
	    archive, reinterpret_cast<const void*>(&instantiate_object));
}

namespace BPrivate {

// One entry of the class registry, alive as long as the static object that holds it.
class ArchivableRegistration
{
public:
	ArchivableRegistration(const char* className, instantiation_func function);
	~ArchivableRegistration();

private:
	ArchivableRegistration(const ArchivableRegistration&) = delete;
	ArchivableRegistration& operator=(const ArchivableRegistration&) = delete;
};

} // namespace BPrivate

#define B_ARCHIVABLE_CONCAT2(a, b) a##b
#define B_ARCHIVABLE_CONCAT(a, b) B_ARCHIVABLE_CONCAT2(a, b)

// Registers ClassName::Instantiate under the class's name (as written, namespaces included).
#define B_REGISTER_ARCHIVABLE(ClassName) B_REGISTER_ARCHIVABLE_AS(ClassName, #ClassName)

// Registers ClassName::Instantiate under another name.
#define B_REGISTER_ARCHIVABLE_AS(ClassName, name)                                                  \
	static ::BPrivate::ArchivableRegistration B_ARCHIVABLE_CONCAT(                                 \
	    sArchivableRegistration, __COUNTER__)(name, &ClassName::Instantiate)
