// What the attribute worker process writes, shared with the tests that check it.
#pragma once

#include <support/SupportDefs.h>

#include <cstring>
#include <string>

struct ChurnAttribute
{
	const char* name;
	size_t size;
};

// In an ext4 inode's xattr space and beyond it.
const ChurnAttribute kChurnAttributes[] = {
    {"small", 100},
    {"medium", 2500},
    {"large", 20000},
    {"huge", 400000},
};

// The round number in the first eight bytes, then bytes that depend on it and the size, so
// a value mixed from two writes never checks out.
inline std::string
attribute_pattern(uint64 seed, size_t size)
{
	std::string value(size, '\0');
	uint64 state = seed * 0x9E3779B97F4A7C15ull + size;
	for (size_t i = 0; i < size; i++) {
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		value[i] = (char)state;
	}
	memcpy(value.data(), &seed, min_c(size, sizeof(seed)));
	return value;
}

// Whether a value is a whole pattern of some seed (given back in *seed).
inline bool
is_whole_pattern(const std::string& value, size_t size, uint64* seed)
{
	if (value.size() != size || size < sizeof(uint64))
		return false;
	memcpy(seed, value.data(), sizeof(*seed));
	return value == attribute_pattern(*seed, size);
}

inline uint64
writer_seed(const std::string& prefix, int index)
{
	uint64 hash = 1469598103934665603ull;
	for (char c : prefix)
		hash = (hash ^ (uint8)c) * 1099511628211ull;
	return hash + (uint64)index * 7919;
}
