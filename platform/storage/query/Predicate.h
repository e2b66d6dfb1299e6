// The query predicate language: parser and evaluator.
//
// A predicate is a boolean formula over the facts of one file:
//
//   term       := attribute op value
//   attribute  := name | size | last_modified | created | BEOS:TYPE | any attribute name
//   op         := == | != | < | > | <= | >=
//   value      := "quoted string" (backslash escapes) | 'quoted string' | number (decimal:
//                 "-1", "010", "2.5e3"; no octal or hexadecimal) | word
//               | %date%  (now, today, yesterday, tomorrow, "3 days ago", "-2 weeks",
//                          YYYY-MM-DD [HH:MM[:SS]], or seconds since the epoch)
//   formula    := term | ( formula ) | ! formula | formula && formula | formula || formula
//
// `&&` binds tighter than `||`. Strings compared with `==`/`!=` may hold the wildcards of
// storage/query/Pattern.h. Numeric attributes (size, times, integer and float attributes)
// compare numerically with a numeric value; strings compare byte-wise.
//
// A term on an attribute the file does not have is false, whatever its operator, and stays
// false under `!`: a negation is pushed down to the terms (`!(a == x)` is `a != x`), as an
// index-backed query would answer it. A predicate is parsed once and then only read, so one
// parsed predicate may be evaluated on several threads at once.
#pragma once

#include <support/SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

namespace kits::query {

enum class Field : uint8
{
	kName,     // the entry's leaf name
	kSize,     // st_size (int64)
	kModified, // modification time, seconds (int64)
	kCreated,  // birth time, seconds (int64); missing where the file system has none
	kType,     // the file's type: stored, else guessed from the name
	kAttribute // any other attribute, by name
};

enum class Op : uint8
{
	kEqual,
	kNotEqual,
	kLess,
	kGreater,
	kLessOrEqual,
	kGreaterOrEqual
};

// One value of a file, as the walker reads it.
struct Value
{
	enum Kind : uint8
	{
		kString,
		kInteger,
		kReal
	};
	Kind kind = kString;
	std::string text;
	int64 integer = 0;
	double real = 0;
};

// What the evaluator may ask about one file. Get returns false when the file has no such
// value (an attribute it does not carry, a birth time the file system does not keep).
class FileFacts
{
public:
	virtual ~FileFacts() = default;
	virtual bool Get(Field field, const std::string& attribute, Value* out) = 0;
};

class Predicate
{
public:
	~Predicate();

	// Parses `text`. On failure returns B_BAD_VALUE and, when `error` is given, a message
	// naming what is wrong and where ("expected an operator at offset 7").
	static status_t Parse(const char* text, std::unique_ptr<Predicate>* out, std::string* error);

	bool Matches(FileFacts& facts) const;

	// Whether any term reads this field; lets the walker skip work nobody asked for.
	bool Uses(Field field) const { return (fUsed & (1u << (unsigned)field)) != 0; }

	// Attribute names the predicate reads (Field::kAttribute terms), each once.
	const std::vector<std::string>& Attributes() const { return fAttributes; }

	struct Node;

private:
	Predicate();

	std::unique_ptr<Node> fRoot;
	uint32 fUsed = 0;
	std::vector<std::string> fAttributes;
};

} // namespace kits::query
