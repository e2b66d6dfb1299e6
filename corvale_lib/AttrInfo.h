// extended_attr_info: the description of one attribute of a file type, copied out of the message
// BMimeType::GetAttrInfo gives (one array field per property; element n of each describes the
// n-th attribute). The strings point into that message and live as long as it does.
#pragma once

#include <support/SupportDefs.h>

class BMessage;

struct extended_attr_info {
	const char* name;
	const char* public_name;
	int32 type;
	bool viewable;
	bool editable;
	int32 width;
	int32 alignment;
};

// Copies element index of each field into out: -1 (out untouched) when "attr:name" has no such
// element, else 0. A field without that element leaves its member as the caller set it.
int32 extract_attr_info(BMessage* info, int32 index, extended_attr_info* out);
