// Byte order of the host and swaps between host, little- and big-endian order.
//
// The host is little-endian on every machine the layer builds for, but callers write the
// conversion they mean (B_HOST_TO_BENDIAN_INT32 …) so that the code states the order of the data
// it reads. swap_data swaps arrays of typed values in place, for the formats that fix an order.
#pragma once

#include <support/SupportDefs.h>
#include <support/TypeConstants.h>

#include <cstring>

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define B_HOST_IS_LENDIAN 1
#define B_HOST_IS_BENDIAN 0
#else
#define B_HOST_IS_LENDIAN 0
#define B_HOST_IS_BENDIAN 1
#endif

typedef enum
{
	B_SWAP_HOST_TO_LENDIAN,
	B_SWAP_HOST_TO_BENDIAN,
	B_SWAP_LENDIAN_TO_HOST,
	B_SWAP_BENDIAN_TO_HOST,
	B_SWAP_ALWAYS
} swap_action;

inline uint16
__swap_int16(uint16 v)
{
	return __builtin_bswap16(v);
}
inline uint32
__swap_int32(uint32 v)
{
	return __builtin_bswap32(v);
}
inline uint64
__swap_int64(uint64 v)
{
	return __builtin_bswap64(v);
}
inline float
__swap_float(float v)
{
	uint32 bits;
	memcpy(&bits, &v, sizeof bits);
	bits = __builtin_bswap32(bits);
	memcpy(&v, &bits, sizeof bits);
	return v;
}
inline double
__swap_double(double v)
{
	uint64 bits;
	memcpy(&bits, &v, sizeof bits);
	bits = __builtin_bswap64(bits);
	memcpy(&v, &bits, sizeof bits);
	return v;
}

#define B_SWAP_INT16(v) __swap_int16(v)
#define B_SWAP_INT32(v) __swap_int32(v)
#define B_SWAP_INT64(v) __swap_int64(v)
#define B_SWAP_FLOAT(v) __swap_float(v)
#define B_SWAP_DOUBLE(v) __swap_double(v)

#if B_HOST_IS_LENDIAN
#define B_HOST_TO_LENDIAN_INT16(v) ((uint16)(v))
#define B_HOST_TO_LENDIAN_INT32(v) ((uint32)(v))
#define B_HOST_TO_LENDIAN_INT64(v) ((uint64)(v))
#define B_HOST_TO_LENDIAN_FLOAT(v) ((float)(v))
#define B_HOST_TO_LENDIAN_DOUBLE(v) ((double)(v))
#define B_HOST_TO_BENDIAN_INT16(v) __swap_int16(v)
#define B_HOST_TO_BENDIAN_INT32(v) __swap_int32(v)
#define B_HOST_TO_BENDIAN_INT64(v) __swap_int64(v)
#define B_HOST_TO_BENDIAN_FLOAT(v) __swap_float(v)
#define B_HOST_TO_BENDIAN_DOUBLE(v) __swap_double(v)
#else
#define B_HOST_TO_LENDIAN_INT16(v) __swap_int16(v)
#define B_HOST_TO_LENDIAN_INT32(v) __swap_int32(v)
#define B_HOST_TO_LENDIAN_INT64(v) __swap_int64(v)
#define B_HOST_TO_LENDIAN_FLOAT(v) __swap_float(v)
#define B_HOST_TO_LENDIAN_DOUBLE(v) __swap_double(v)
#define B_HOST_TO_BENDIAN_INT16(v) ((uint16)(v))
#define B_HOST_TO_BENDIAN_INT32(v) ((uint32)(v))
#define B_HOST_TO_BENDIAN_INT64(v) ((uint64)(v))
#define B_HOST_TO_BENDIAN_FLOAT(v) ((float)(v))
#define B_HOST_TO_BENDIAN_DOUBLE(v) ((double)(v))
#endif

// Swapping is its own inverse, so the reverse directions are the same operations.
#define B_LENDIAN_TO_HOST_INT16(v) B_HOST_TO_LENDIAN_INT16(v)
#define B_LENDIAN_TO_HOST_INT32(v) B_HOST_TO_LENDIAN_INT32(v)
#define B_LENDIAN_TO_HOST_INT64(v) B_HOST_TO_LENDIAN_INT64(v)
#define B_LENDIAN_TO_HOST_FLOAT(v) B_HOST_TO_LENDIAN_FLOAT(v)
#define B_LENDIAN_TO_HOST_DOUBLE(v) B_HOST_TO_LENDIAN_DOUBLE(v)
#define B_BENDIAN_TO_HOST_INT16(v) B_HOST_TO_BENDIAN_INT16(v)
#define B_BENDIAN_TO_HOST_INT32(v) B_HOST_TO_BENDIAN_INT32(v)
#define B_BENDIAN_TO_HOST_INT64(v) B_HOST_TO_BENDIAN_INT64(v)
#define B_BENDIAN_TO_HOST_FLOAT(v) B_HOST_TO_BENDIAN_FLOAT(v)
#define B_BENDIAN_TO_HOST_DOUBLE(v) B_HOST_TO_BENDIAN_DOUBLE(v)

// Swaps `length` bytes of values of `type` in place. Types of one byte, strings and raw data are
// left alone; an unknown type or a length that is not a whole number of values is B_BAD_VALUE.
status_t swap_data(type_code type, void* data, size_t length, swap_action action);

// Whether swap_data changes values of this type at all.
bool is_type_swapped(type_code type);
