// Types of the Translation Kit: translator ids and what the roster says about a translator and
// about the formats it reads and writes.
//
// Every translator of this layer is built in (one per image format, see codecs/Codec.h); ids
// are small positive numbers fixed for the life of the process.
#pragma once

#include <support/Errors.h>
#include <support/SupportDefs.h>

typedef unsigned long translator_id;

#define B_TRANSLATION_CURRENT_VERSION 0x0100
#define B_TRANSLATION_MIN_VERSION 0x0100

// What Identify finds in a stream: its type and group, which translator reads it and how well.
struct translator_info
{
	uint32 type;
	translator_id translator;
	uint32 group;
	float quality;
	float capability;
	char name[251];
	char MIME[251];
};

// A format a translator reads or writes.
struct translation_format
{
	uint32 type;
	uint32 group;
	float quality;
	float capability;
	char MIME[251];
	char name[251];
};
