// What the platform reports about one attribute of a node.
#pragma once

#include <support/SupportDefs.h>

struct attr_info
{
	uint32 type; // the four-character type code the value was written with
	off_t size;  // in bytes
};
