#include "storage/query/Pattern.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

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

namespace {

// Greedy matching with one backtrack point: the last `*` seen and the text position it had
// absorbed up to. Linear in practice, quadratic at worst: gives up (-1) after `budget` steps.
int
greedy_match(std::string_view pattern, std::string_view text, uint64_t budget, uint64_t* steps)
{
	size_t p = 0, t = 0;
	size_t starP = std::string_view::npos, starT = 0;
	while (t < text.size()) {
		if (++*steps > budget)
			return -1;
		if (p < pattern.size()) {
			char pc = pattern[p];
			if (pc == '*') {
				while (p < pattern.size() && pattern[p] == '*')
					p++;
				if (p == pattern.size())
					return 1;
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
			return 0;
		// Let the last star absorb one more character and try again.
		p = starP;
		next_char(text, starT);
		t = starT;
	}
	while (p < pattern.size() && pattern[p] == '*')
		p++;
	return p == pattern.size() ? 1 : 0;
}

// The pattern as an automaton: state j means "the first j atoms matched"; an atom takes state
// j to j + 1 on a character it accepts, a `*` before atom j keeps state j on any character.
// The states are bits, so one text character costs (atoms + 1) / 64 word operations.
class Automaton
{
public:
	explicit Automaton(std::string_view pattern) : fPattern(pattern)
	{
		fLoops.push_back(false);
		for (size_t p = 0; p < pattern.size();) {
			char pc = pattern[p];
			Atom atom;
			if (pc == '*') {
				fLoops.back() = true;
				p++;
				continue;
			}
			if (pc == '?') {
				atom.kind = Atom::kAny;
				p++;
			} else if (pc == '[') {
				size_t end = p;
				bool literal = false;
				match_class(pattern, end, 0, literal);
				if (literal) {
					atom.character = '[';
					p++;
				} else {
					atom.kind = Atom::kClass;
					atom.start = p;
					p = ClassEnd(p);
				}
			} else {
				if (pc == '\\' && p + 1 < pattern.size())
					p++;
				atom.character = next_char(pattern, p);
			}
			fAtoms.push_back(atom);
			fLoops.push_back(false);
		}
		fWords = (fAtoms.size() + 1 + 63) / 64;
		fLoopMask.assign(fWords, 0);
		for (size_t j = 0; j < fLoops.size(); j++) {
			if (fLoops[j])
				fLoopMask[j / 64] |= uint64_t(1) << (j % 64);
		}
		fAnyMask.assign(fWords, 0);
		for (size_t j = 0; j < fAtoms.size(); j++) {
			if (fAtoms[j].kind == Atom::kAny)
				fAnyMask[j / 64] |= uint64_t(1) << (j % 64);
			else if (fAtoms[j].kind == Atom::kClass)
				fClasses.push_back(j);
		}
	}

	bool Match(std::string_view text, uint64_t* work)
	{
		const size_t last = fAtoms.size();
		std::vector<uint64_t> states(fWords, 0), next(fWords, 0);
		states[0] = 1;
		for (size_t t = 0; t < text.size();) {
			if (fLoops[last] && (states[last / 64] >> (last % 64) & 1))
				return true; // a trailing `*` takes the rest
			const std::vector<uint64_t>& accepts = AcceptsOf(next_char(text, t));
			uint64_t carry = 0, any = 0;
			for (size_t w = 0; w < fWords; w++) {
				uint64_t advanced = states[w] & accepts[w];
				next[w] = (advanced << 1) | carry | (states[w] & fLoopMask[w]);
				carry = advanced >> 63;
				any |= next[w];
			}
			*work += fWords;
			states.swap(next);
			if (any == 0)
				return false;
		}
		return states[last / 64] >> (last % 64) & 1;
	}

private:
	struct Atom
	{
		enum Kind
		{
			kCharacter,
			kAny,
			kClass
		};
		Kind kind = kCharacter;
		uint32_t character = 0;
		size_t start = 0; // of a class: its `[`
	};

	size_t ClassEnd(size_t p) const
	{
		// The same scan as match_class: past a leading negation and a first `]`, to the `]`.
		size_t i = p + 1;
		if (i < fPattern.size() && (fPattern[i] == '^' || fPattern[i] == '!'))
			i++;
		bool first = true;
		while (i < fPattern.size() && (first || fPattern[i] != ']')) {
			first = false;
			if (fPattern[i] == '\\' && i + 1 < fPattern.size())
				i++;
			next_char(fPattern, i);
			if (i + 1 < fPattern.size() && fPattern[i] == '-' && fPattern[i + 1] != ']') {
				i++;
				if (fPattern[i] == '\\' && i + 1 < fPattern.size())
					i++;
				next_char(fPattern, i);
			}
		}
		return i + 1;
	}

	// Which atoms accept `c`, cached per character (up to a bound on the memory).
	const std::vector<uint64_t>& AcceptsOf(uint32_t c)
	{
		auto found = fCache.find(c);
		if (found != fCache.end())
			return found->second;
		std::vector<uint64_t>& accepts = fCache.size() * fWords < (1u << 20)
		                                     ? fCache[c]
		                                     : (fCache.erase(fSpare), fCache[fSpare = c]);
		accepts = fAnyMask;
		if (fLiterals.empty()) {
			for (size_t j = 0; j < fAtoms.size(); j++) {
				if (fAtoms[j].kind == Atom::kCharacter)
					fLiterals[fAtoms[j].character].push_back(j);
			}
		}
		auto literal = fLiterals.find(c);
		if (literal != fLiterals.end()) {
			for (size_t j : literal->second)
				accepts[j / 64] |= uint64_t(1) << (j % 64);
		}
		for (size_t j : fClasses) {
			size_t p = fAtoms[j].start;
			bool isLiteral = false;
			if (match_class(fPattern, p, c, isLiteral))
				accepts[j / 64] |= uint64_t(1) << (j % 64);
		}
		return accepts;
	}

	std::string_view fPattern;
	std::vector<Atom> fAtoms;
	std::vector<bool> fLoops; // per state
	size_t fWords = 1;
	std::vector<uint64_t> fLoopMask;
	std::vector<uint64_t> fAnyMask;
	std::vector<size_t> fClasses;
	std::unordered_map<uint32_t, std::vector<size_t>> fLiterals;
	std::unordered_map<uint32_t, std::vector<uint64_t>> fCache;
	uint32_t fSpare = UINT32_MAX;
};

} // namespace

bool
wildcard_match(std::string_view pattern, std::string_view text, uint64_t* work)
{
	uint64_t steps = 0;
	uint64_t budget = 4 * (uint64_t)(pattern.size() + text.size()) + 64;
	int greedy = greedy_match(pattern, text, budget, &steps);
	if (greedy < 0) {
		Automaton automaton(pattern);
		greedy = automaton.Match(text, &steps) ? 1 : 0;
	}
	if (work)
		*work += steps;
	return greedy == 1;
}

bool
automaton_match_for_testing(std::string_view pattern, std::string_view text)
{
	uint64_t steps = 0;
	return Automaton(pattern).Match(text, &steps);
}

} // namespace kits::query
