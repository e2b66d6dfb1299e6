// The BMessage forms of BMimeType: attribute descriptions and file extensions.
#include <storage/MimeType.h>

#include <app/Message.h>
#include <support/TypeConstants.h>

#include "storage/mime/MimeDatabase.h"
#include "storage/mime/SharedMimeInfo.h"

using kits::mime::AttrDescription;
using kits::mime::Database;
using kits::mime::TypeRecord;

// Looks up the type itself, then its supertype. A record holding an empty list still counts as
// found: it hides the supertype's list and gives B_OK with no fields.
status_t
BMimeType::GetAttrInfo(BMessage* info) const
{
	if (fStatus != B_OK)
		return fStatus;
	if (info == nullptr)
		return B_BAD_VALUE;
	TypeRecord record;
	bool found = Database::Default().Lookup(fType, &record) && record.attributes;
	if (!found && !IsSupertypeOnly()) {
		// For "text/plain" the slash is at 4, so the second lookup asks for "text".
		std::string super = fType.substr(0, fType.find('/'));
		found = Database::Default().Lookup(super, &record) && record.attributes;
	}
	// Emptied only after the argument checks, so a bad call leaves the message alone while a type
	// without descriptions clears it.
	info->MakeEmpty();
	if (!found)
		return B_ENTRY_NOT_FOUND;
	// The fields are parallel arrays: index i of each one belongs to the same attribute.
	// SetAttrInfo reads them back by that index, so every field is added for each attribute.
	for (const AttrDescription& a : *record.attributes) {
		info->AddString("attr:name", a.name.c_str());
		info->AddString("attr:public_name", a.publicName.c_str());
		info->AddInt32("attr:type", (int32)a.type);
		info->AddBool("attr:viewable", a.viewable);
		info->AddBool("attr:editable", a.editable);
		info->AddInt32("attr:width", a.width);
		info->AddInt32("attr:alignment", a.alignment);
	}
	return B_OK;
}

// An empty message is not the same as null: it stores an empty list, where null removes the stored
// one.
status_t
BMimeType::SetAttrInfo(const BMessage* info)
{
	if (fStatus != B_OK)
		return fStatus;
	// Null forgets the user's descriptions, so the shipped ones show again.
	std::vector<AttrDescription> attributes;
	if (info != nullptr) {
		for (int32 i = 0;; i++) {
			const char* name = nullptr;
			// The name drives the loop, and the first index without one ends the list. Other
			// fields are optional and leave the defaults of AttrDescription.
			if (info->FindString("attr:name", i, &name) != B_OK)
				break;
			AttrDescription a;
			a.name = name;
			const char* publicName = nullptr;
			a.publicName =
			    info->FindString("attr:public_name", i, &publicName) == B_OK ? publicName : name;
			int32 value;
			if (info->FindInt32("attr:type", i, &value) == B_OK)
				a.type = (type_code)value;
			bool flag;
			if (info->FindBool("attr:viewable", i, &flag) == B_OK)
				a.viewable = flag;
			if (info->FindBool("attr:editable", i, &flag) == B_OK)
				a.editable = flag;
			if (info->FindInt32("attr:width", i, &value) == B_OK)
				a.width = value;
			if (info->FindInt32("attr:alignment", i, &value) == B_OK)
				a.alignment = value;
			attributes.push_back(a);
		}
	}
	return Database::Default().Update(fType, [&](TypeRecord& r) {
		if (info == nullptr)
			r.attributes.reset();
		else
			r.attributes = attributes;
	});
}

status_t
BMimeType::GetFileExtensions(BMessage* extensions) const
{
	if (fStatus != B_OK)
		return fStatus;
	if (extensions == nullptr)
		return B_BAD_VALUE;
	TypeRecord record;
	std::vector<std::string> list;
	// The system's extensions are used only when the record has no list. A stored empty list ends
	// in B_ENTRY_NOT_FOUND without that fallback.
	if (Database::Default().Lookup(fType, &record) && record.extensions)
		list = *record.extensions;
	else
		list = kits::mime::system_extensions(fType);
	// Only this field is replaced; unlike GetAttrInfo, other fields in the caller's message
	// survive.
	extensions->RemoveName("extensions");
	if (list.empty())
		return B_ENTRY_NOT_FOUND;
	for (const std::string& e : list)
		extensions->AddString("extensions", e.c_str());
	return B_OK;
}

status_t
BMimeType::SetFileExtensions(const BMessage* extensions)
{
	if (fStatus != B_OK)
		return fStatus;
	std::vector<std::string> list;
	if (extensions != nullptr) {
		const char* e = nullptr;
		// One leading dot is dropped, so ".txt" is stored as "txt", and "tar.gz" stays as it is.
		for (int32 i = 0; extensions->FindString("extensions", i, &e) == B_OK; i++)
			list.push_back(*e == '.' ? e + 1 : e);
	}
	return Database::Default().Update(fType, [&](TypeRecord& r) {
		if (extensions == nullptr)
			r.extensions.reset();
		else
			r.extensions = list;
	});
}
