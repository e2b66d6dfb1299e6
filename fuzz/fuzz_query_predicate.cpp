// Query predicates and wildcards from arbitrary bytes: the text before the first new line is
// a predicate (and a wildcard pattern), the rest a file's name and attribute values.
//   - parsing never crashes; a refusal always says why;
//   - a parsed predicate over a file that has no value at all is false (a term on a missing
//     value is false, also under negation);
//   - the greedy matcher and the automaton agree, and the work stays within its bound;
//   - a string pushed through BQuery::PushString matches only itself (B_EQ) and, inside
//     other text, B_CONTAINS finds it.
#include <storage/Query.h>
#include <support/String.h>

#include "storage/query/Pattern.h"
#include "storage/query/Predicate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace kits::query;

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_query_predicate: %s\n", what);
		abort();
	}
}

class Facts : public FileFacts
{
public:
	Facts(const std::string& name, bool present) : fName(name), fPresent(present) {}

	bool Get(Field field, const std::string& attribute, Value* out) override
	{
		if (!fPresent)
			return false;
		switch (field) {
		case Field::kName:
		case Field::kType:
		case Field::kAttribute:
			out->kind = Value::kString;
			out->text = fName;
			return true;
		case Field::kSize:
		case Field::kModified:
		case Field::kCreated:
			out->kind = Value::kInteger;
			out->integer = (int64)fName.size();
			return true;
		}
		return false;
	}

private:
	std::string fName;
	bool fPresent;
};

bool
evaluate(const std::string& predicate, const std::string& name)
{
	std::unique_ptr<Predicate> parsed;
	std::string error;
	check(Predicate::Parse(predicate.c_str(), &parsed, &error) == B_OK, "pushed terms refused");
	Facts facts(name, true);
	return parsed->Matches(facts);
}

void
check_pushed(const std::string& value)
{
	if (value.empty())
		return;
	for (int op = 0; op < 2; op++) {
		BQuery query;
		query.PushAttr("name");
		query.PushString(value.c_str(), false);
		check(query.PushOp(op == 0 ? B_EQ : B_CONTAINS) == B_OK, "push refused");
		BString text;
		check(query.GetPredicate(&text) == B_OK, "no predicate from pushed terms");
		std::string predicate = text.String();
		if (op == 0) {
			check(evaluate(predicate, value), "a pushed string does not match itself");
			check(!evaluate(predicate, value + "x"), "a pushed string matches more");
		} else {
			check(evaluate(predicate, "<" + value + ">"), "contains misses a pushed string");
		}
	}
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string input(reinterpret_cast<const char*>(data), size);
	size_t split = input.find('\n');
	std::string first = input.substr(0, split);
	std::string rest = split == std::string::npos ? std::string() : input.substr(split + 1);
	std::string text = first.substr(0, first.find('\0'));

	std::unique_ptr<Predicate> parsed;
	std::string error;
	if (Predicate::Parse(text.c_str(), &parsed, &error) == B_OK) {
		check(parsed != nullptr, "parsed without a predicate");
		Facts none(rest, false);
		check(!parsed->Matches(none), "a file without values matches");
		Facts some(rest, true);
		parsed->Matches(some);
	} else {
		check(!error.empty(), "refused without a message");
	}

	uint64_t work = 0;
	bool greedy = wildcard_match(first, rest, &work);
	check(greedy == automaton_match_for_testing(first, rest), "matchers disagree");
	uint64_t bound = 4 * (uint64_t)(first.size() + rest.size()) + 64 +
	                 (uint64_t)rest.size() * (first.size() / 64 + 2);
	check(work <= bound, "matching took more than its bound");

	check_pushed(rest.substr(0, rest.find('\0')));
	return 0;
}
