// The file types that come with the layer, with the attribute descriptions a user expects.
//
// Shipped types:
//   application/x-vnd.Be-query        saved queries; predicate in "_trk/qrystr"
//   application/x-vnd.Be-directory    folders
//   application/x-vnd.Be-symlink      symbolic links
//   application/x-vnd.Be-volume       volumes (the root folder of a mount)
//   application/x-vnd.Be-elfexecutable programs; signature in "BEOS:APP_SIG"
//   application/octet-stream          any file
//   image (supertype) and image/jpeg, image/png, image/gif, image/webp, image/tiff, image/bmp
//                                     with "VOVAR:Width" and "VOVAR:Height" (int32), which the
//                                     thumbnail codec writes
//   text/x-email                      mail: "MAIL:subject", "MAIL:from", "MAIL:to", "MAIL:cc",
//                                     "MAIL:reply", "MAIL:when", "MAIL:priority",
//                                     "MAIL:status", "MAIL:name"; preferred application the
//                                     mail program
//   application/x-person              people: "META:name", "META:nickname", "META:company",
//                                     "META:address", "META:city", "META:state", "META:zip",
//                                     "META:country", "META:phone", "META:hphone",
//                                     "META:wphone", "META:fax", "META:email", "META:url",
//                                     "META:group"
//   application/x-vnd.Be-bookmark     web bookmarks: "META:title", "META:url", "META:keyw"
// Descriptions of the system types come from the shared MIME-info database when ours are
// not set; ours here are for the types that database does not have.
#include "storage/mime/MimeDatabase.h"

#include <support/TypeConstants.h>

namespace kits::mime {

namespace {

// Alignments of the interface kit, by value.
const int32 kLeft = 0;
const int32 kRight = 1;

AttrDescription
attr(const char* name, const char* publicName, type_code type, bool editable, int32 width,
    int32 alignment = kLeft, bool viewable = true)
{
	AttrDescription a;
	a.name = name;
	a.publicName = publicName;
	a.type = type;
	a.viewable = viewable;
	a.editable = editable;
	a.width = width;
	a.alignment = alignment;
	return a;
}

TypeRecord
type(const char* name, const char* shortDescription, const char* longDescription,
    std::vector<AttrDescription> attributes = {})
{
	TypeRecord record;
	record.type = name;
	if (shortDescription)
		record.shortDescription = shortDescription;
	if (longDescription)
		record.longDescription = longDescription;
	if (!attributes.empty())
		record.attributes = std::move(attributes);
	return record;
}

std::vector<AttrDescription>
image_attributes()
{
	return {
	    attr("VOVAR:Width", "Width", B_INT32_TYPE, false, 50, kRight),
	    attr("VOVAR:Height", "Height", B_INT32_TYPE, false, 50, kRight),
	};
}

std::vector<TypeRecord>
make_shipped()
{
	std::vector<TypeRecord> types;
	types.push_back(type("application/x-vnd.Be-query", "Query", "Saved query",
	    {attr("_trk/qrystr", "Query", B_STRING_TYPE, false, 200)}));
	types.push_back(type("application/x-vnd.Be-directory", "Folder", "Folder"));
	types.push_back(type("application/x-vnd.Be-symlink", "Symbolic link", "Symbolic link"));
	types.push_back(type("application/x-vnd.Be-volume", "Volume", "Volume"));
	types.push_back(type("application/x-vnd.Be-elfexecutable", "Application", "Executable program",
	    {attr("BEOS:APP_SIG", "Signature", B_MIME_STRING_TYPE, false, 200)}));
	types.push_back(type("application/octet-stream", "Generic file", "Generic file"));

	TypeRecord image = type("image", "Image", "Image", image_attributes());
	types.push_back(image);
	for (const char* name :
	    {"image/jpeg", "image/png", "image/gif", "image/webp", "image/tiff", "image/bmp"})
		types.push_back(type(name, nullptr, nullptr, image_attributes()));

	TypeRecord mail = type("text/x-email", "E-mail", "E-mail message",
	    {
	        attr("MAIL:subject", "Subject", B_STRING_TYPE, true, 200),
	        attr("MAIL:from", "From", B_STRING_TYPE, true, 150),
	        attr("MAIL:to", "To", B_STRING_TYPE, true, 150),
	        attr("MAIL:cc", "Cc", B_STRING_TYPE, true, 150),
	        attr("MAIL:reply", "Reply To", B_STRING_TYPE, true, 150),
	        attr("MAIL:when", "When", B_TIME_TYPE, false, 120),
	        attr("MAIL:priority", "Priority", B_STRING_TYPE, true, 60),
	        attr("MAIL:status", "Status", B_STRING_TYPE, true, 60),
	        attr("MAIL:name", "Name", B_STRING_TYPE, true, 120),
	    });
	mail.preferredApps[0] = "application/x-vnd.Be-MAIL";
	types.push_back(mail);

	types.push_back(type("application/x-person", "Person", "Contact information",
	    {
	        attr("META:name", "Contact Name", B_STRING_TYPE, true, 120),
	        attr("META:nickname", "Nickname", B_STRING_TYPE, true, 80),
	        attr("META:company", "Company", B_STRING_TYPE, true, 120),
	        attr("META:address", "Address", B_STRING_TYPE, true, 150),
	        attr("META:city", "City", B_STRING_TYPE, true, 90),
	        attr("META:state", "State", B_STRING_TYPE, true, 50),
	        attr("META:zip", "Zip", B_STRING_TYPE, true, 50),
	        attr("META:country", "Country", B_STRING_TYPE, true, 90),
	        attr("META:phone", "Phone", B_STRING_TYPE, true, 90),
	        attr("META:hphone", "Home Phone", B_STRING_TYPE, true, 90),
	        attr("META:wphone", "Work Phone", B_STRING_TYPE, true, 90),
	        attr("META:fax", "Fax", B_STRING_TYPE, true, 90),
	        attr("META:email", "E-mail", B_STRING_TYPE, true, 150),
	        attr("META:url", "URL", B_STRING_TYPE, true, 150),
	        attr("META:group", "Group", B_STRING_TYPE, true, 90),
	    }));

	types.push_back(type("application/x-vnd.Be-bookmark", "Bookmark", "Web bookmark",
	    {
	        attr("META:title", "Title", B_STRING_TYPE, true, 150),
	        attr("META:url", "URL", B_STRING_TYPE, true, 200),
	        attr("META:keyw", "Keywords", B_STRING_TYPE, true, 120),
	    }));
	return types;
}

} // namespace

const std::vector<TypeRecord>&
shipped_types()
{
	static const std::vector<TypeRecord>* sTypes = new std::vector<TypeRecord>(make_shipped());
	return *sTypes;
}

} // namespace kits::mime
