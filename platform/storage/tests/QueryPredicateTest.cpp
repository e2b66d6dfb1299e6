// The predicate language on its own: parsing, refusals, and evaluation over in-memory facts.
#include "storage/query/Pattern.h"
#include "storage/query/Predicate.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace kits::query;

namespace {

// One file's facts as a map from attribute name to value; "name", "size" … are the built-in
// fields under their query names.
class MapFacts : public FileFacts
{
public:
	std::map<std::string, Value> values;
	// Counts calls to Get, found or not, so a test can tell how many facts an evaluation asked
	// for.
	int reads = 0;

	// The field is ignored and the lookup goes by name alone, so built-in fields have to be stored
	// under the names a query uses for them. When nothing is found, out stays as it was and false
	// tells the evaluator that the file has no such value.
	bool Get(Field field, const std::string& attribute, Value* out) override
	{
		reads++;
		auto it = values.find(attribute);
		if (it == values.end())
			return false;
		*out = it->second;
		return true;
	}

	// No kind is set here, unlike in Int and Real, so this relies on a new Value being text. Like
	// the other two it returns the object itself, which lets a test chain its facts, and a second
	// call with the same key replaces the first value.
	MapFacts& Text(const std::string& key, const std::string& text)
	{
		Value v;
		v.text = text;
		values[key] = v;
		return *this;
	}
	MapFacts& Int(const std::string& key, int64 integer)
	{
		Value v;
		v.kind = Value::kInteger;
		v.integer = integer;
		values[key] = v;
		return *this;
	}
	MapFacts& Real(const std::string& key, double real)
	{
		Value v;
		v.kind = Value::kReal;
		v.real = real;
		values[key] = v;
		return *this;
	}
};

// Parses and evaluates in one step. ASSERT cannot be used in a function that returns a value, so a
// refused predicate is recorded by EXPECT and then answered with false. A row that expects false
// would still agree with that answer; the recorded failure is what shows the difference.
bool
matches(const char* predicate, MapFacts& facts)
{
	std::unique_ptr<Predicate> parsed;
	std::string error;
	EXPECT_EQ(Predicate::Parse(predicate, &parsed, &error), B_OK) << predicate << ": " << error;
	if (!parsed)
		return false;
	return parsed->Matches(facts);
}

} // namespace

TEST(QueryPattern, WildcardsClassesAndEscapes)
{
	struct Case
	{
		const char* pattern;
		const char* text;
		bool match;
	} cases[] = {
	    {"*", "", true},
	    {"*", "anything", true},
	    {"a*b", "ab", true},
	    {"a*b", "aXXbYb", true},
	    {"a*b", "aXXbY", false},
	    {"?", "é", true}, // one code point, two bytes
	    {"??", "é", false},
	    {"*.[jJ][pP][gG]", "Holiday.JpG", true},
	    {"*.[jJ][pP][gG]", "Holiday.png", false},
	    {"[a-c]x", "bx", true},
	    {"[^a-c]x", "bx", false},
	    {"[!a-c]x", "dx", true},
	    {"[]]", "]", true},
	    {"\\*", "*", true},
	    {"\\*", "a", false},
	    {"a\\?", "a?", true},
	    {"[abc", "[abc", true}, // an unclosed class is literal
	    {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
	    {"*[rR][eE][aA][dD]*", "My_README.txt", true},
	};
	for (const Case& c : cases) {
		// Two matchers get the same rows, the ordinary one and the automaton behind the testing
		// hook, so they have to agree on details such as an escaped star, a ] placed first in a
		// class, or a ? that takes a whole code point.
		EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
		EXPECT_EQ(automaton_match_for_testing(c.pattern, c.text), c.match)
		    << "automaton: " << c.pattern << " vs " << c.text;
	}
	EXPECT_TRUE(has_wildcards("a*"));
	// An escaped star stands for itself and does not make the text a pattern.
	EXPECT_FALSE(has_wildcards("a\\*b"));
}

// A long pattern against a long value: greedy backtracking would take pattern × text steps
// (half a billion here); the work stays within a small multiple of text × pattern / 64.
TEST(QueryPattern, LongPatternsAgainstLongValuesAreBounded)
{
	const size_t kText = 256 * 1024, kPattern = 2048;
	std::string text(kText, 'a');
	struct Case
	{
		std::string pattern;
		bool match;
	} cases[] = {
	    {"*" + std::string(kPattern, 'a') + "b", false},
	    {"*" + std::string(kPattern, 'a'), true},
	    {"*" + std::string(kPattern / 2, '?') + "*" + std::string(kPattern / 2, 'a') + "*b", false},
	    {"*" + std::string(kPattern / 4, 'a') + "[b]" + "*", false},
	};
	for (const Case& c : cases) {
		uint64_t work = 0;
		EXPECT_EQ(wildcard_match(c.pattern, text, &work), c.match) << c.pattern.size();
		// For the first row the pattern has 2050 bytes, and 2050 / 64 + 2 is 34. The bound is then
		// 4 * 264194 + 64 + 262144 * 34 = 9969736 steps, about a fiftieth of the half billion that
		// pattern times text would give. The work is counted rather than timed, so a slow machine
		// does not change the result.
		uint64_t bound = 4 * (kText + c.pattern.size()) + 64 + kText * (c.pattern.size() / 64 + 2);
		EXPECT_LE(work, bound) << c.pattern.size();
	}
}

TEST(QueryPredicate, EvaluatesTermsOverOneFile)
{
	MapFacts facts;
	facts.Text("name", "Report 2024.txt")
	    .Int("size", 2048)
	    .Int("last_modified", 1700000000)
	    .Text("BEOS:TYPE", "text/plain")
	    .Text("META:email", "ann@example.org")
	    .Real("Media:Rating", 4.5)
	    .Int("VOVAR:Width", 640);

	struct Case
	{
		// All rows run against the one set of facts above. Integers and reals compare with each
		// other, as in size == 2048.0, and text compares by case: "report*" does not match "Report
		// 2024.txt".
		const char* predicate;
		bool match;
	} cases[] = {
	    {"name == \"Report 2024.txt\"", true}, {"name==\"report*\"", false},
	    {"name==\"*[rR][eE][pP][oO][rR][tT]*\"", true}, {"(name==\"*.txt\")&&(size>1024)", true},
	    {"(name==\"*.txt\")&&(size>4096)", false}, {"size>=2048 && size<=2048", true},
	    {"size == 2048.0", true}, {"size < -1", false}, {"size != 2048", false},
	    {"name==*.txt", true},                 // an unquoted word value
	    {"name=='Report 2024.txt'", true},     // single quotes
	    {"name==\"Report\\ 2024.txt\"", true}, // an escaped ordinary character
	    {"BEOS:TYPE==\"text/*\" || BEOS:TYPE==\"image/*\"", true},
	    {"BEOS:TYPE!=\"application/x-vnd.Be-directory\"", true},
	    {"META:email==\"*@example.org\"", true}, {"Media:Rating > 4", true},
	    {"Media:Rating > 4.6", false},
	    {"VOVAR:Width == \"640\"", true}, // a quoted number still compares as a number
	    {"VOVAR:Width == \"6*\"", true},  // a wildcard against a number matches its text
	    {"last_modified > 1600000000", true}, {"last_modified > %2030-01-01%", false},
	    {"last_modified < %now%", true}, {"last_modified > %3 days ago%", false},
	    {"!(size > 4096)", true}, {"!(name==\"*.txt\" || size < 10)", false},
	    {"name > \"Q\" && name < \"S\"", true},
	    // A missing attribute makes its term false under any operator, also when negated.
	    {"MAIL:subject != \"x\"", false}, {"!(MAIL:subject == \"x\")", false},
	    {"MAIL:subject == \"x\" || size == 2048", true}, {"((((size==2048))))", true},
	    {"size==2048&&name==\"*\"||MAIL:subject==\"x\"", true},
	    {"MAIL:subject==\"x\"||size==2048&&name==\"nope\"", false}, // && binds tighter
	};
	for (const Case& c : cases)
		EXPECT_EQ(matches(c.predicate, facts), c.match) << c.predicate;
}

// Numbers in a query are decimal, whatever leading zeros or prefixes they carry.
TEST(QueryPredicate, NumbersAreDecimal)
{
	MapFacts facts;
	// The values are chosen so that reading a number in another base would turn a result around.
	// 010 is 8 in octal, which is what Depth holds; 0x10 is 16, which is what Width holds; and
	// Ratio < 0x20 would be true if it meant 32. The hexadecimal rows still have to parse, since
	// matches() demands B_OK, but their terms come out false.
	facts.Int("size", 10).Int("Delta", -10).Int("Width", 16).Int("Depth", 8).Real("Ratio", 10.0);
	struct Case
	{
		const char* predicate;
		bool match;
	} cases[] = {
	    {"size == 010", true},
	    {"Depth == 010", false},
	    {"Delta == -010", true},
	    {"size == +10", true},
	    {"Width == 0x10", false},
	    {"Width == 0X10", false},
	    {"Depth == 0x1p3", false},
	    {"Ratio == 1e1", true},
	    {"Ratio == 010.0", true},
	    {"Ratio < 0x20", false},
	    {"size > 09", true},
	    {"size == \"010\"", true},
	};
	for (const Case& c : cases)
		EXPECT_EQ(matches(c.predicate, facts), c.match) << c.predicate;
}

TEST(QueryPredicate, MalformedPredicatesAreRefusedWithAMessage)
{
	const char* cases[] = {
	    "",
	    "   ",
	    "name",
	    "name ==",
	    "== \"x\"",
	    "name = \"x\"",
	    "name == \"unterminated",
	    "(name == \"x\"",
	    "name == \"x\")",
	    "name == \"x\" &&",
	    "&& name == \"x\"",
	    "name == \"x\" & size > 1",
	    "name == \"x\" size > 1",
	    "!",
	    "()",
	    "last_modified > %someday%",
	    "last_modified > %2024-01-01",
	    "name == x; rm -rf /",
	    "name == $(reboot)",
	    "size > 1 ||| size < 2",
	    // Dates out of any range a time can have.
	    "last_modified > %9223372036854775807 years ago%",
	    "last_modified > %-9223372036854775808 days ago%",
	    "last_modified > %9223372036854775807 seconds%",
	};
	for (const char* text : cases) {
		std::unique_ptr<Predicate> parsed;
		std::string error;
		EXPECT_EQ(Predicate::Parse(text, &parsed, &error), B_BAD_VALUE) << "'" << text << "'";
		// A refusal leaves the pointer null, so a caller cannot go on with half a predicate.
		EXPECT_EQ(parsed, nullptr) << text;
		EXPECT_FALSE(error.empty()) << text;
	}
	// With 100000 open parentheses and nothing else, the text is also unterminated. Looking for
	// "nested" in the message makes sure that the depth was what stopped the parser, not the end
	// of the text.
	std::string deep(100000, '(');
	std::unique_ptr<Predicate> parsed;
	std::string error;
	EXPECT_EQ(Predicate::Parse(deep.c_str(), &parsed, &error), B_BAD_VALUE);
	EXPECT_NE(error.find("nested"), std::string::npos) << error;
	// A null text is refused like an empty one.
	EXPECT_EQ(Predicate::Parse(nullptr, &parsed, &error), B_BAD_VALUE);
}

TEST(QueryPredicate, ErrorNamesTheOffset)
{
	std::unique_ptr<Predicate> parsed;
	std::string error;
	ASSERT_EQ(Predicate::Parse("size > 1 && name", &parsed, &error), B_BAD_VALUE);
	EXPECT_NE(error.find("operator"), std::string::npos) << error;
	// "size > 1 && name" is 16 characters long, so offset 16 is its end, the place where an
	// operator should have followed the name.
	EXPECT_NE(error.find("16"), std::string::npos) << error;
}

TEST(QueryPredicate, CheapTermsAreEvaluatedFirstAndUsesAreReported)
{
	// The name term is written last, yet it is the one that must be asked first. x.png fails
	// "*.jpg" and one false term settles a chain of &&, so both attribute terms can be skipped
	// although their values would match. The null in place of the error string shows that a caller
	// may do without the message.
	std::unique_ptr<Predicate> parsed;
	ASSERT_EQ(
	    Predicate::Parse("META:a==\"1\" && META:b==\"2\" && name==\"*.jpg\"", &parsed, nullptr),
	    B_OK);
	MapFacts facts;
	facts.Text("name", "x.png").Text("META:a", "1").Text("META:b", "2");
	EXPECT_FALSE(parsed->Matches(facts));
	EXPECT_EQ(facts.reads, 1); // the name settled it; no attribute was read
	EXPECT_TRUE(parsed->Uses(Field::kName));
	EXPECT_TRUE(parsed->Uses(Field::kAttribute));
	EXPECT_FALSE(parsed->Uses(Field::kSize));
	// Attributes lists the two META names and leaves the name field out, since that is a built-in
	// field.
	ASSERT_EQ(parsed->Attributes().size(), 2u);
	EXPECT_EQ(parsed->Attributes()[0], "META:a");

	// Each name once, in the order the predicate first names it.
	ASSERT_EQ(Predicate::Parse("META:b==1 || META:a==2 || META:b==3", &parsed, nullptr), B_OK);
	// META:b stays in front although META:a sorts before it, and its second use adds no entry.
	EXPECT_EQ(parsed->Attributes(), (std::vector<std::string>{"META:b", "META:a"}));
}
