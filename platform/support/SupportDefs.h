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

#include <support/Errors.h>
