// Basic types of the platform layer.
//
// Fixed-width integers, status_t, bigtime_t and the small helpers every kit uses. Devices and
// inodes keep the system's dev_t and ino_t; the device numbers the layer hands out are stable
// 32-bit ids (see storage), so they travel as int32 in messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef volatile int32 vint32;
typedef volatile int64 vint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef int64 nanotime_t;
typedef uint32 type_code;
typedef uint32 perform_code;

typedef unsigned char uchar;
typedef unsigned short unichar;

#ifndef B_INFINITE_TIMEOUT
#define B_INFINITE_TIMEOUT ((bigtime_t)INT64_MAX)
#endif

#define min_c(a, b) ((a) > (b) ? (b) : (a))
#define max_c(a, b) ((a) > (b) ? (a) : (b))

#define B_COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))

// Symbols of the platform layer that programs and add-ons link against.
#define _EXPORT __attribute__((visibility("default")))
#define _IMPORT

// Atomic operations on aligned 32- and 64-bit words, sequentially consistent. Each one but
// atomic_get returns the value the word held before the operation, so that of several threads
// changing a counter exactly one sees it pass a given value. atomic_test_and_set stores newValue
// only when the word equals testAgainst.
inline int32
atomic_add(vint32* value, int32 addValue)
{
	return __atomic_fetch_add(value, addValue, __ATOMIC_SEQ_CST);
}
inline int32
atomic_and(vint32* value, int32 andValue)
{
	return __atomic_fetch_and(value, andValue, __ATOMIC_SEQ_CST);
}
inline int32
atomic_or(vint32* value, int32 orValue)
{
	return __atomic_fetch_or(value, orValue, __ATOMIC_SEQ_CST);
}
inline int32
atomic_set(vint32* value, int32 newValue)
{
	return __atomic_exchange_n(value, newValue, __ATOMIC_SEQ_CST);
}
inline int32
atomic_test_and_set(vint32* value, int32 newValue, int32 testAgainst)
{
	__atomic_compare_exchange_n(
	    value, &testAgainst, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	return testAgainst;
}
inline int32
atomic_get(vint32* value)
{
	return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

inline int64
atomic_add64(vint64* value, int64 addValue)
{
	return __atomic_fetch_add(value, addValue, __ATOMIC_SEQ_CST);
}
inline int64
atomic_and64(vint64* value, int64 andValue)
{
	return __atomic_fetch_and(value, andValue, __ATOMIC_SEQ_CST);
}
inline int64
atomic_or64(vint64* value, int64 orValue)
{
	return __atomic_fetch_or(value, orValue, __ATOMIC_SEQ_CST);
}
inline int64
atomic_set64(vint64* value, int64 newValue)
{
	return __atomic_exchange_n(value, newValue, __ATOMIC_SEQ_CST);
}
inline int64
atomic_test_and_set64(vint64* value, int64 newValue, int64 testAgainst)
{
	__atomic_compare_exchange_n(
	    value, &testAgainst, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	return testAgainst;
}
inline int64
atomic_get64(vint64* value)
{
	return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

#include <support/Errors.h>
