/*
 * Turns the text of a query into a tree of comparisons joined by && and ||, then tests files
 * against it. Parse runs the Parser over the text, sorts each node's operands by cost and records
 * which fields and attributes the terms mention. Matches walks the finished tree, asks FileFacts
 * for one value per term and stops as soon as the result is settled. The tree holds no "not": the
 * parser pushes negation down into the operators, so evaluation has only three node kinds to
 * handle.
 */
#include "storage/query/Predicate.h"

#include "storage/query/Pattern.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

namespace kits::query {

namespace {

// Deep enough for anything a person or a program writes; shallow enough that a hostile
// "((((((…" cannot exhaust the stack.
const int kMaxDepth = 200;

// The right-hand value of a comparison, kept in several readings at once, because the kind of the
// file's value is known only at evaluation.
struct Literal
{
	std::string text;    // the value with every escape resolved
	// For "a\*b" the text is a*b and the pattern a\*b, so the star stays an ordinary character
	// when matched.
	std::string pattern; // the value with wildcard escapes kept, for matching
	bool wildcard = false;
	bool isInteger = false;
	// Also set for integers, so that 5 can be compared with a real value.
	bool isReal = false;
	int64 integer = 0;
	double real = 0;
};

} // namespace

// One node of the tree. Field, attribute, operator and literal have meaning only for a kTerm;
// children only for the other two kinds, which the parser gives at least two.
struct Predicate::Node
{
	enum Kind
	{
		kAnd,
		kOr,
		kTerm
	} kind = kTerm;
	std::vector<std::unique_ptr<Node>> children;
	Field field = Field::kName;
	std::string attribute;
	Op op = Op::kEqual;
	Literal literal;
	// Filled in by order_by_cost; until then it says nothing about the subtree.
	int cost = 0;
};

namespace {

using Node = Predicate::Node;

enum class Token
{
	kEnd,
	kOpenParen,
	kCloseParen,
	kAnd,
	kOr,
	kNot,
	kOp,
	kString, // quoted
	kDate,   // %...%
	kWord,   // anything else unquoted
};

const char*
token_name(Token token)
{
	switch (token) {
	case Token::kEnd:
		return "the end";
	case Token::kOpenParen:
		return "'('";
	case Token::kCloseParen:
		return "')'";
	case Token::kAnd:
		return "'&&'";
	case Token::kOr:
		return "'||'";
	case Token::kNot:
		return "'!'";
	case Token::kOp:
		return "an operator";
	case Token::kString:
		return "a string";
	case Token::kDate:
		return "a date";
	case Token::kWord:
		return "a word";
	}
	return "?";
}

bool
is_word_char(char c)
{
	// Wildcards, backslashes and '-' are word characters, so *.txt or -5 needs no quotes.
	// Characters that begin operators are not, so name==a splits into three tokens without spaces.
	return c != '\0' && !strchr(" \t\r\n()\"'&|=!<>%", c);
}

// Query numbers are decimal: "010" is ten, never octal, and "0x10" is no number at all (strtod
// would read it as hexadecimal).
bool
parse_number(const std::string& text, Literal* literal)
{
	if (text.empty())
		return false;
	const char* start = text.c_str();
	const char* digits = start;
	while (isspace((unsigned char)*digits))
		digits++;
	if (*digits == '+' || *digits == '-')
		digits++;
	if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
		return false;
	char* end = nullptr;
	errno = 0;
	// Integers are tried first to keep all 64 bits. 9223372036854775808 is one too large, sets
	// errno and falls through to strtod, so it becomes a real only. Requiring the end of the text
	// refuses "12kb".
	long long integer = strtoll(start, &end, 10);
	if (errno == 0 && *end == '\0' && end != start) {
		literal->isInteger = true;
		literal->integer = integer;
		literal->isReal = true;
		literal->real = (double)integer;
		return true;
	}
	errno = 0;
	double real = strtod(start, &end);
	// strtod also accepts "inf" and "nan"; the finite test keeps them as plain text.
	if (errno == 0 && *end == '\0' && end != start && std::isfinite(real)) {
		literal->isReal = true;
		literal->real = real;
		return true;
	}
	return false;
}

time_t
local_midnight(time_t now, int dayOffset)
{
	struct tm parts;
	localtime_r(&now, &parts);
	parts.tm_hour = 0;
	parts.tm_min = 0;
	parts.tm_sec = 0;
	// mktime normalises an out-of-range day: day 1 with offset -1 becomes day 0, the last day of
	// the month before. With tm_isdst at -1 it works out daylight saving itself, so days of 23 or
	// 25 hours still give the right midnight.
	parts.tm_mday += dayOffset;
	parts.tm_isdst = -1;
	return mktime(&parts);
}

// The dates a query may hold between percent signs. Resolved once, when the predicate is
// parsed.
bool
parse_date(std::string text, int64* out)
{
	for (char& c : text)
		c = (char)tolower((unsigned char)c);
	while (!text.empty() && isspace((unsigned char)text.back()))
		text.pop_back();
	size_t first = text.find_first_not_of(" \t");
	if (first == std::string::npos)
		return false;
	text.erase(0, first);

	time_t now = time(nullptr);
	if (text == "now") {
		*out = now;
		return true;
	}
	if (text == "today") {
		*out = local_midnight(now, 0);
		return true;
	}
	if (text == "yesterday") {
		*out = local_midnight(now, -1);
		return true;
	}
	if (text == "tomorrow") {
		*out = local_midnight(now, 1);
		return true;
	}

	// Zeroed, so a date without a time means local midnight at the start of that day.
	struct tm parts = {};
	const char* rest = strptime(text.c_str(), "%Y-%m-%d", &parts);
	if (rest != nullptr) {
		if (*rest != '\0') {
			// The form with seconds goes first: the shorter one would stop after 12:30 in
			// "12:30:45" and the leftover would be refused.
			const char* more = strptime(rest, " %H:%M:%S", &parts);
			if (more == nullptr)
				more = strptime(rest, " %H:%M", &parts);
			if (more == nullptr || *more != '\0')
				return false;
		}
		parts.tm_isdst = -1;
		time_t when = mktime(&parts);
		if (when == (time_t)-1)
			return false;
		*out = when;
		return true;
	}

	// "<n> <unit>[s] ago" or "-<n> <unit>[s]" (also "+<n> …" for the future).
	char* end = nullptr;
	errno = 0;
	long long count = strtoll(text.c_str(), &end, 10);
	if (errno != 0 || end == text.c_str())
		return false;
	// A bare number is taken as the time itself, not as an offset from now.
	if (*end == '\0') {
		*out = count;
		return true;
	}
	// "3 days ago" gives count 3 and unit "days ago", cut to "days" and then "day", so the offset
	// is 3 * -86400 = -259200 seconds. "-3 days" reaches the same offset through its negative
	// count.
	std::string unit(end);
	size_t unitStart = unit.find_first_not_of(" \t");
	if (unitStart == std::string::npos)
		return false;
	unit.erase(0, unitStart);
	bool ago = false;
	if (unit.size() > 4 && unit.compare(unit.size() - 4, 4, " ago") == 0) {
		ago = true;
		unit.resize(unit.size() - 4);
		while (!unit.empty() && isspace((unsigned char)unit.back()))
			unit.pop_back();
	}
	if (!unit.empty() && unit.back() == 's')
		unit.pop_back();
	// Months and years have fixed lengths: "1 month ago" is 2592000 seconds back, whatever the
	// calendar says.
	static const struct
	{
		const char* name;
		int64 seconds;
	} kUnits[] = {{"second", 1}, {"sec", 1}, {"minute", 60}, {"min", 60}, {"hour", 3600},
	    {"day", 86400}, {"week", 7 * 86400}, {"month", 30 * 86400}, {"year", 365 * 86400}};
	for (const auto& entry : kUnits) {
		if (unit == entry.name) {
			// A count no time can reach is refused rather than wrapped.
			int64 offset;
			if (__builtin_mul_overflow(
			        (int64)count, ago ? -entry.seconds : entry.seconds, &offset) ||
			    __builtin_add_overflow((int64)now, offset, out))
				return false;
			return true;
		}
	}
	return false;
}

// A recursive-descent parser with one token of lookahead: fToken is the token not yet consumed,
// and each Parse method leaves it on the first token after its own part. A method that fails
// returns null, and the message waits in fError. The text is borrowed and must outlive the parser.
class Parser
{
public:
	explicit Parser(const char* text) : fText(text) { Advance(); }

	std::unique_ptr<Node> ParseAll(std::string* error)
	{
		std::unique_ptr<Node> root = ParseOr(0);
		if (root && fToken != Token::kEnd)
			Fail(std::string("unexpected ") + token_name(fToken));
		// The error is checked even when a tree came back. In name==a "b the term is complete
		// before Advance meets the unterminated string, which only fError records.
		if (!fError.empty()) {
			if (error)
				*error = fError;
			return nullptr;
		}
		return root;
	}

private:
	void Fail(const std::string& what)
	{
		// The first error wins. A bad token is reported as kEnd, and the "expected … found the
		// end" that may follow would otherwise hide the real cause.
		if (fError.empty())
			fError = what + " at offset " + std::to_string(fTokenStart);
	}

	void Advance()
	{
		while (
		    fText[fPos] == ' ' || fText[fPos] == '\t' || fText[fPos] == '\n' || fText[fPos] == '\r')
			fPos++;
		fTokenStart = fPos;
		fValue.clear();
		fPattern.clear();
		char c = fText[fPos];
		// Read only when c is not the terminator, so the lookahead stays inside the text.
		char next = c ? fText[fPos + 1] : '\0';
		if (c == '\0') {
			fToken = Token::kEnd;
		} else if (c == '(') {
			fPos++;
			fToken = Token::kOpenParen;
		} else if (c == ')') {
			fPos++;
			fToken = Token::kCloseParen;
		} else if (c == '&' && next == '&') {
			fPos += 2;
			fToken = Token::kAnd;
		} else if (c == '|' && next == '|') {
			fPos += 2;
			// Two-character operators are tested before single ones, or "<=" would be read as '<'
			// and "!=" as a negation. A lone '=', '&' or '|' matches no branch and ends as an
			// unexpected character.
			fToken = Token::kOr;
		} else if ((c == '=' || c == '!' || c == '<' || c == '>') && next == '=') {
			fPos += 2;
			fToken = Token::kOp;
			fOp = c == '='   ? Op::kEqual
			      : c == '!' ? Op::kNotEqual
			      : c == '<' ? Op::kLessOrEqual
			                 : Op::kGreaterOrEqual;
		} else if (c == '<' || c == '>') {
			fPos++;
			fToken = Token::kOp;
			fOp = c == '<' ? Op::kLess : Op::kGreater;
		} else if (c == '!') {
			fPos++;
			fToken = Token::kNot;
		} else if (c == '"' || c == '\'') {
			ReadQuoted(c);
		} else if (c == '%') {
			size_t end = fPos + 1;
			while (fText[end] != '\0' && fText[end] != '%')
				end++;
			if (fText[end] != '%') {
				fToken = Token::kEnd;
				Fail("unterminated date");
				return;
			}
			fValue.assign(fText + fPos + 1, end - fPos - 1);
			fPos = end + 1;
			fToken = Token::kDate;
		} else if (is_word_char(c)) {
			size_t start = fPos;
			while (is_word_char(fText[fPos])) {
				if (fText[fPos] == '\\' && fText[fPos + 1] != '\0')
					fPos++;
				fPos++;
			}
			fPattern.assign(fText + start, fPos - start);
			for (size_t i = 0; i < fPattern.size(); i++) {
				if (fPattern[i] == '\\' && i + 1 < fPattern.size())
					i++;
				fValue += fPattern[i];
			}
			fToken = Token::kWord;
		} else {
			fToken = Token::kEnd;
			Fail(std::string("unexpected character '") + c + "'");
		}
	}

	// Fills fValue and fPattern in step. The other kind of quote is an ordinary character inside,
	// and a backslash stands for the next character itself: \n is the letter n.
	void ReadQuoted(char quote)
	{
		size_t pos = fPos + 1;
		while (fText[pos] != '\0' && fText[pos] != quote) {
			char c = fText[pos];
			if (c == '\\' && fText[pos + 1] != '\0') {
				char escaped = fText[pos + 1];
				pos += 2;
				fValue += escaped;
				// Keep the escape in the pattern where it protects a wildcard.
				if (strchr("*?[]\\", escaped))
					fPattern += '\\';
				fPattern += escaped;
				continue;
			}
			fValue += c;
			fPattern += c;
			pos++;
		}
		if (fText[pos] != quote) {
			fToken = Token::kEnd;
			Fail("unterminated string");
			return;
		}
		fPos = pos + 1;
		fToken = Token::kString;
	}

	// The loosest level: a || b && c becomes an Or of a and the And of b and c. A chain makes one
	// flat node with many children, and a single operand is returned without a wrapper.
	std::unique_ptr<Node> ParseOr(int depth)
	{
		std::unique_ptr<Node> left = ParseAnd(depth);
		if (!left || fToken != Token::kOr)
			return left;
		auto node = std::make_unique<Node>();
		node->kind = Node::kOr;
		node->children.push_back(std::move(left));
		while (fToken == Token::kOr) {
			Advance();
			std::unique_ptr<Node> right = ParseAnd(depth);
			if (!right)
				return nullptr;
			node->children.push_back(std::move(right));
		}
		return node;
	}

	std::unique_ptr<Node> ParseAnd(int depth)
	{
		std::unique_ptr<Node> left = ParseUnary(depth);
		if (!left || fToken != Token::kAnd)
			return left;
		auto node = std::make_unique<Node>();
		node->kind = Node::kAnd;
		node->children.push_back(std::move(left));
		while (fToken == Token::kAnd) {
			Advance();
			std::unique_ptr<Node> right = ParseUnary(depth);
			if (!right)
				return nullptr;
			node->children.push_back(std::move(right));
		}
		return node;
	}

	// Only '!' and '(' raise the depth, so a long flat chain is not limited. The limit also bounds
	// the height of the tree, and with it the recursion in Negate, order_by_cost, collect and
	// evaluate.
	std::unique_ptr<Node> ParseUnary(int depth)
	{
		if (depth > kMaxDepth) {
			Fail("predicate nested too deeply");
			return nullptr;
		}
		if (!fError.empty())
			return nullptr;
		if (fToken == Token::kNot) {
			Advance();
			std::unique_ptr<Node> operand = ParseUnary(depth + 1);
			if (!operand)
				return nullptr;
			// The '!' covers just the operand that follows: !a==1 && b==2 negates the first
			// comparison alone.
			Negate(operand.get());
			return operand;
		}
		if (fToken == Token::kOpenParen) {
			Advance();
			std::unique_ptr<Node> inner = ParseOr(depth + 1);
			if (!inner)
				return nullptr;
			if (fToken != Token::kCloseParen) {
				Fail(std::string("expected ')' but found ") + token_name(fToken));
				return nullptr;
			}
			Advance();
			return inner;
		}
		return ParseTerm();
	}

	std::unique_ptr<Node> ParseTerm()
	{
		if (fToken != Token::kWord && fToken != Token::kString) {
			Fail(std::string("expected an attribute name but found ") + token_name(fToken));
			return nullptr;
		}
		auto node = std::make_unique<Node>();
		// Copied now because Advance clears fValue; the value below is copied before the next
		// Advance for the same reason. Wildcards in a name are ordinary characters.
		node->attribute = fValue;
		if (node->attribute.empty()) {
			Fail("empty attribute name");
			return nullptr;
		}
		if (node->attribute.size() > 255) {
			Fail("attribute name too long");
			return nullptr;
		}
		Advance();
		if (fToken != Token::kOp) {
			Fail(std::string("expected an operator but found ") + token_name(fToken));
			return nullptr;
		}
		node->op = fOp;
		Advance();

		Literal& literal = node->literal;
		switch (fToken) {
		case Token::kString:
		case Token::kWord:
			literal.text = fValue;
			literal.pattern = fPattern;
			literal.wildcard = has_wildcards(fPattern);
			// The result is not needed: text that is no number leaves the flags false and still
			// serves for string comparison.
			parse_number(fValue, &literal);
			break;
		case Token::kDate: {
			int64 when = 0;
			if (!parse_date(fValue, &when)) {
				Fail("unknown date \"" + fValue + "\"");
				return nullptr;
			}
			// The decimal seconds also serve as text, for an attribute whose value is a string.
			literal.text = std::to_string(when);
			literal.pattern = literal.text;
			literal.isInteger = literal.isReal = true;
			literal.integer = when;
			literal.real = (double)when;
			break;
		}
		default:
			Fail(std::string("expected a value but found ") + token_name(fToken));
			return nullptr;
		}
		Advance();

		const std::string& name = node->attribute;
		if (name == "name")
			node->field = Field::kName;
		else if (name == "size")
			node->field = Field::kSize;
		else if (name == "last_modified")
			node->field = Field::kModified;
		else if (name == "created")
			node->field = Field::kCreated;
		else if (name == "BEOS:TYPE")
			node->field = Field::kType;
		else
			node->field = Field::kAttribute;
		return node;
	}

	// Applies De Morgan's laws in place: !(name=="a" && size>10) becomes name!="a" || size<=10.
	// Calling it twice restores the node, so double negation works.
	static void Negate(Node* node)
	{
		switch (node->kind) {
		case Node::kAnd:
			node->kind = Node::kOr;
			break;
		case Node::kOr:
			node->kind = Node::kAnd;
			break;
		case Node::kTerm:
			switch (node->op) {
			case Op::kEqual:
				node->op = Op::kNotEqual;
				break;
			case Op::kNotEqual:
				node->op = Op::kEqual;
				break;
			case Op::kLess:
				node->op = Op::kGreaterOrEqual;
				break;
			case Op::kGreaterOrEqual:
				node->op = Op::kLess;
				break;
			case Op::kGreater:
				node->op = Op::kLessOrEqual;
				break;
			case Op::kLessOrEqual:
				node->op = Op::kGreater;
				break;
			}
			return;
		}
		for (auto& child : node->children)
			Negate(child.get());
	}

	const char* fText;
	size_t fPos = 0;
	size_t fTokenStart = 0;
	Token fToken = Token::kEnd;
	Op fOp = Op::kEqual;
	// Value and pattern belong to the current token; Advance clears both. For a date the pattern
	// stays empty.
	std::string fValue;
	std::string fPattern;
	std::string fError;
};

// Ranks, not measured times; only their order matters.
int
field_cost(Field field)
{
	switch (field) {
	case Field::kName:
		return 0;
	case Field::kSize:
	case Field::kModified:
	case Field::kCreated:
		return 1;
	case Field::kType:
		return 2;
	case Field::kAttribute:
		return 3;
	}
	return 3;
}

// Orders the operands of every && and || cheapest first, so that a name test can settle a
// file before any attribute is read. Terms have no side effects, so the order is free.
int
order_by_cost(Node* node)
{
	if (node->kind == Node::kTerm) {
		node->cost = field_cost(node->field);
		return node->cost;
	}
	int cost = 0;
	// Children are costed before the sort, which reads their cost. A group takes its dearest
	// operand's cost: in author=="x" && (name=="a" || size>5) the group costs 1 and is tested
	// before the attribute, which costs 3.
	for (auto& child : node->children)
		cost = std::max(cost, order_by_cost(child.get()));
	// Stable, so operands of equal cost keep the order they were written in.
	std::stable_sort(node->children.begin(), node->children.end(),
	    [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
		    return a->cost < b->cost;
	    });
	node->cost = cost;
	return cost;
}

// Gathers what the terms will ask for: a bit per field, numbered by the Field value, and each
// attribute name once, in the order the tree is walked.
void
collect(const Node* node, uint32* used, std::vector<std::string>* attributes,
    std::unordered_set<std::string>* seen)
{
	if (node->kind == Node::kTerm) {
		*used |= 1u << (unsigned)node->field;
		if (node->field == Field::kAttribute && seen->insert(node->attribute).second)
			attributes->push_back(node->attribute);
		return;
	}
	for (const auto& child : node->children)
		collect(child.get(), used, attributes, seen);
}

template <typename T>
bool
compare(Op op, T a, T b)
{
	switch (op) {
	case Op::kEqual:
		return a == b;
	case Op::kNotEqual:
		return a != b;
	case Op::kLess:
		return a < b;
	case Op::kGreater:
		return a > b;
	case Op::kLessOrEqual:
		return a <= b;
	case Op::kGreaterOrEqual:
		return a >= b;
	}
	return false;
}

// Wildcards count only for == and !=. The ordering operators compare bytes with the resolved text,
// so name<"b*" treats the star as a character. The sign of the comparison is then tested against 0
// with the same operator.
bool
match_text(Op op, const Literal& literal, const std::string& text)
{
	if ((op == Op::kEqual || op == Op::kNotEqual) && literal.wildcard) {
		bool matched = wildcard_match(literal.pattern, text);
		return op == Op::kEqual ? matched : !matched;
	}
	int order = text.compare(literal.text);
	return compare(op, order, 0);
}

// A value that cannot be had makes the term false whatever the operator. As negation only swaps
// operators, both x==1 and !(x==1) fail for a file without x.
bool
evaluate_term(const Node* node, FileFacts& facts)
{
	Value value;
	if (!facts.Get(node->field, node->attribute, &value))
		return false;
	const Literal& literal = node->literal;
	switch (value.kind) {
	case Value::kString:
		return match_text(node->op, literal, value.text);
	case Value::kInteger:
		// Integers are compared exactly where possible, since a double cannot hold every integer
		// above 2^53. The real path serves literals such as 1.5.
		if (literal.isInteger)
			return compare(node->op, value.integer, literal.integer);
		if (literal.isReal)
			return compare(node->op, (double)value.integer, literal.real);
		// "*" and friends against a number match its decimal text.
		if (literal.wildcard)
			return match_text(node->op, literal, std::to_string(value.integer));
		return false;
	case Value::kReal:
		if (literal.isReal)
			return compare(node->op, value.real, literal.real);
		return false;
	}
	return false;
}

// Stops at the first operand that settles the node, so with the operands sorted by cost the dearer
// facts are often never requested.
bool
evaluate(const Node* node, FileFacts& facts)
{
	switch (node->kind) {
	case Node::kTerm:
		return evaluate_term(node, facts);
	case Node::kAnd:
		for (const auto& child : node->children) {
			if (!evaluate(child.get(), facts))
				return false;
		}
		return true;
	case Node::kOr:
		for (const auto& child : node->children) {
			if (evaluate(child.get(), facts))
				return true;
		}
		return false;
	}
	return false;
}

} // namespace

Predicate::Predicate() = default;
// Defined here, where Node is a complete type, because destroying the tree needs its definition.
Predicate::~Predicate() = default;

// On failure returns B_BAD_VALUE and leaves *out as it was; error may be null.
status_t
Predicate::Parse(const char* text, std::unique_ptr<Predicate>* out, std::string* error)
{
	if (text == nullptr || out == nullptr) {
		if (error)
			*error = "no predicate";
		return B_BAD_VALUE;
	}
	Parser parser(text);
	std::unique_ptr<Node> root = parser.ParseAll(error);
	if (!root)
		return B_BAD_VALUE;
	std::unique_ptr<Predicate> predicate(new Predicate);
	// Runs before collect, so the attribute names are listed in the order of the sorted tree.
	order_by_cost(root.get());
	std::unordered_set<std::string> seen;
	collect(root.get(), &predicate->fUsed, &predicate->fAttributes, &seen);
	predicate->fRoot = std::move(root);
	*out = std::move(predicate);
	return B_OK;
}

bool
Predicate::Matches(FileFacts& facts) const
{
	// evaluate dereferences the root, so the predicate must be one that Parse has filled in.
	return evaluate(fRoot.get(), facts);
}

} // namespace kits::query
