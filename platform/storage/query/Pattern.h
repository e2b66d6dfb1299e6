// Wildcard patterns of the query language.
//
// `*` matches any run of characters, `?` one character, `[...]` one character of a class
// (ranges `a-z`, negation with a leading `^` or `!`), and a backslash makes the next character
// literal. Characters are UTF-8 code points, so `?` matches one letter of a non-ASCII name.
// Matching is case-sensitive: the case-insensitive searches files in the wild hold are written
// as classes (`[nN][aA][mM][eE]`). Free functions, no state; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kits::query {

// True when the text holds an unescaped `*`, `?` or `[`.
bool has_wildcards(std::string_view pattern);

// True when the whole of `text` matches `pattern`. The work is bounded: a greedy match that
// backtracks more than a few times the input's length gives way to a bit-parallel automaton
// over the pattern, O(text × pattern / 64) however the two are made. `work`, when given, adds
// the steps taken (for tests of that bound).
bool wildcard_match(std::string_view pattern, std::string_view text, uint64_t* work = nullptr);

// The automaton alone, which must agree with wildcard_match everywhere (for the fuzzer).
bool automaton_match_for_testing(std::string_view pattern, std::string_view text);

} // namespace kits::query
