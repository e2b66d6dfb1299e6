#include "storage/query/Pattern.h"

#include <cstdint>

namespace kits::query {

namespace {

// Decodes one UTF-8 code point at `i` and advances past it. A malformed byte counts as one
// character of its own value, so broken names still match `?` and `*`.
uint32_t
next_char(std::string_view s, size_t& i)
{
	unsigned char c = (unsigned char)s[i];
	int length = c < 0x80           ? 1
	             : (c >> 5) == 0x6  ? 2
	             : (c >> 4) == 0xe  ? 3
	             : (c >> 3) == 0x1e ? 4
	                                : 0;
	if (length <= 1 || i + length > s.size()) {
		i++;
		return c;
	}
	uint32_t value = c & (0xff >> (length + 1));
	for (int k = 1; k < length; k++) {
		unsigned char more = (unsigned char)s[i + k];
		if ((more & 0xc0) != 0x80) {
			i++;
			return c;
		}
		value = (value << 6) | (more & 0x3f);
	}
	i += length;
	return value;
}

// Matches one character against the class that starts after the `[` at `p`. On success
// returns true and sets `p` past the closing `]`. A class without its closing bracket is
// taken as a literal `[` (sets `literal`).
bool
match_class(std::string_view pattern, size_t& p, uint32_t c, bool& literal)
{
	size_t i = p + 1;
	bool negate = false;
	if (i < pattern.size() && (pattern[i] == '^' || pattern[i] == '!')) {
		negate = true;
		i++;
	}
	bool matched = false;
	bool first = true;
	while (i < pattern.size() && (first || pattern[i] != ']')) {
		first = false;
		if (pattern[i] == '\\' && i + 1 < pattern.size())
			i++;
		uint32_t low = next_char(pattern, i);
		uint32_t high = low;
		if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
			i++;
			if (pattern[i] == '\\' && i + 1 < pattern.size())
				i++;
			high = next_char(pattern, i);
		}
		if (c >= low && c <= high)
			matched = true;
	}
	if (i >= pattern.size()) {
		literal = true;
		return false;
	}
	literal = false;
	p = i + 1;
	return matched != negate;
}

} // namespace

bool
has_wildcards(std::string_view pattern)
{
	for (size_t i = 0; i < pattern.size(); i++) {
		char c = pattern[i];
		if (c == '\\')
			i++;
		else if (c == '*' || c == '?' || c == '[')
			return true;
	}
	return false;
}

bool
wildcard_match(std::string_view pattern, std::string_view text)
{
	// Greedy matching with one backtrack point: the last `*` seen and the text position it
	// had absorbed up to. Linear in practice, quadratic at worst.
	size_t p = 0, t = 0;
	size_t starP = std::string_view::npos, starT = 0;
	while (t < text.size()) {
		if (p < pattern.size()) {
			char pc = pattern[p];
			if (pc == '*') {
				while (p < pattern.size() && pattern[p] == '*')
					p++;
				if (p == pattern.size())
					return true;
				starP = p;
				starT = t;
				continue;
			}
			size_t tNext = t;
			uint32_t c = next_char(text, tNext);
			if (pc == '?') {
				p++;
				t = tNext;
				continue;
			}
			if (pc == '[') {
				size_t pNext = p;
				bool literal = false;
				if (match_class(pattern, pNext, c, literal)) {
					p = pNext;
					t = tNext;
					continue;
				}
				if (literal && c == '[') {
					p++;
					t = tNext;
					continue;
				}
			} else {
				size_t pNext = p;
				if (pc == '\\' && p + 1 < pattern.size())
					pNext++;
				uint32_t want = next_char(pattern, pNext);
				if (want == c) {
					p = pNext;
					t = tNext;
					continue;
				}
			}
		}
		if (starP == std::string_view::npos)
			return false;
		// Let the last star absorb one more character and try again.
		p = starP;
		next_char(text, starT);
		t = starT;
	}
	while (p < pattern.size() && pattern[p] == '*')
		p++;
	return p == pattern.size();
}

} // namespace kits::query
