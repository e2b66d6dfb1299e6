/*
 * Turns parallel message fields into one struct per index; a missing name marks the end, so
 * callers count up from 0 until they get -1.
 */
#include "corvale_lib/AttrInfo.h"

#include <app/Message.h>

int32
extract_attr_info(BMessage* info, int32 index, extended_attr_info* out)
{
	const char* name;
	if (info == nullptr || out == nullptr || info->FindString("attr:name", index, &name) != B_OK)
		return -1;
	out->name = name;
	const char* publicName;
	if (info->FindString("attr:public_name", index, &publicName) == B_OK)
		out->public_name = publicName;
	// value and flag are shared by several fields, so each is used only after its own find
	// succeeded.
	int32 value;
	if (info->FindInt32("attr:type", index, &value) == B_OK)
		out->type = value;
	bool flag;
	if (info->FindBool("attr:viewable", index, &flag) == B_OK)
		out->viewable = flag;
	if (info->FindBool("attr:editable", index, &flag) == B_OK)
		out->editable = flag;
	if (info->FindInt32("attr:width", index, &value) == B_OK)
		out->width = value;
	if (info->FindInt32("attr:alignment", index, &value) == B_OK)
		out->alignment = value;
	return 0;
}
