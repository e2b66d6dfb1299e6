// The flattened form of BMessage: exact round trips, determinism, and refusal of damaged input.
#include <app/Message.h>
#include <app/MessageFormat.h>
#include <interface/GraphicsDefs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

typedef std::vector<char> Bytes;

Bytes
flatten(const BMessage& message)
{
	Bytes bytes((size_t)message.FlattenedSize());
	EXPECT_EQ(message.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	return bytes;
}

struct FieldCase
{
	const char* label;
	std::function<status_t(BMessage&)> add;
	std::function<void(const BMessage&)> check;
};

int gAnchor;

const std::vector<FieldCase>&
field_cases()
{
	static const std::vector<FieldCase> cases = {
	    {"int8", [](BMessage& m) { return m.AddInt8("v", -5); },
	        [](const BMessage& m) {
		        int8 v = 0;
		        ASSERT_EQ(m.FindInt8("v", &v), B_OK);
		        EXPECT_EQ(v, -5);
	        }},
	    {"uint8", [](BMessage& m) { return m.AddUInt8("v", 250); },
	        [](const BMessage& m) {
		        uint8 v = 0;
		        ASSERT_EQ(m.FindUInt8("v", &v), B_OK);
		        EXPECT_EQ(v, 250);
	        }},
	    {"int16", [](BMessage& m) { return m.AddInt16("v", -300); },
	        [](const BMessage& m) {
		        int16 v = 0;
		        ASSERT_EQ(m.FindInt16("v", &v), B_OK);
		        EXPECT_EQ(v, -300);
	        }},
	    {"uint16", [](BMessage& m) { return m.AddUInt16("v", 65000); },
	        [](const BMessage& m) {
		        uint16 v = 0;
		        ASSERT_EQ(m.FindUInt16("v", &v), B_OK);
		        EXPECT_EQ(v, 65000);
	        }},
	    {"int32 repeated",
	        [](BMessage& m) {
		        status_t s = B_OK;
		        for (int32 i = 0; i < 5 && s == B_OK; i++)
			        s = m.AddInt32("v", i - 2);
		        return s;
	        },
	        [](const BMessage& m) {
		        for (int32 i = 0; i < 5; i++) {
			        int32 v = 99;
			        ASSERT_EQ(m.FindInt32("v", i, &v), B_OK);
			        EXPECT_EQ(v, i - 2);
		        }
		        EXPECT_FALSE(m.HasInt32("v", 5));
	        }},
	    {"uint32", [](BMessage& m) { return m.AddUInt32("v", 0xdeadbeef); },
	        [](const BMessage& m) {
		        uint32 v = 0;
		        ASSERT_EQ(m.FindUInt32("v", &v), B_OK);
		        EXPECT_EQ(v, 0xdeadbeef);
	        }},
	    {"int64", [](BMessage& m) { return m.AddInt64("v", -(1LL << 50) - 3); },
	        [](const BMessage& m) {
		        int64 v = 0;
		        ASSERT_EQ(m.FindInt64("v", &v), B_OK);
		        EXPECT_EQ(v, -(1LL << 50) - 3);
	        }},
	    {"uint64", [](BMessage& m) { return m.AddUInt64("v", 0x8000000000000001ULL); },
	        [](const BMessage& m) {
		        uint64 v = 0;
		        ASSERT_EQ(m.FindUInt64("v", &v), B_OK);
		        EXPECT_EQ(v, 0x8000000000000001ULL);
	        }},
	    {"bool",
	        [](BMessage& m) {
		        status_t s = m.AddBool("v", true);
		        return s == B_OK ? m.AddBool("v", false) : s;
	        },
	        [](const BMessage& m) {
		        bool a = false, b = true;
		        ASSERT_EQ(m.FindBool("v", 0, &a), B_OK);
		        ASSERT_EQ(m.FindBool("v", 1, &b), B_OK);
		        EXPECT_TRUE(a);
		        EXPECT_FALSE(b);
	        }},
	    {"float", [](BMessage& m) { return m.AddFloat("v", -0.125f); },
	        [](const BMessage& m) {
		        float v = 0;
		        ASSERT_EQ(m.FindFloat("v", &v), B_OK);
		        EXPECT_EQ(v, -0.125f);
	        }},
	    {"double", [](BMessage& m) { return m.AddDouble("v", 1e300); },
	        [](const BMessage& m) {
		        double v = 0;
		        ASSERT_EQ(m.FindDouble("v", &v), B_OK);
		        EXPECT_EQ(v, 1e300);
	        }},
	    {"strings",
	        [](BMessage& m) {
		        status_t s = m.AddString("v", "");
		        return s == B_OK ? m.AddString("v", "a longer string, with UTF-8: \xc3\xa9") : s;
	        },
	        [](const BMessage& m) {
		        EXPECT_STREQ(m.GetString("v", "x"), "");
		        const char* s = nullptr;
		        ASSERT_EQ(m.FindString("v", 1, &s), B_OK);
		        EXPECT_STREQ(s, "a longer string, with UTF-8: \xc3\xa9");
	        }},
	    {"point", [](BMessage& m) { return m.AddPoint("v", BPoint(-1.5f, 1e6f)); },
	        [](const BMessage& m) {
		        BPoint v;
		        ASSERT_EQ(m.FindPoint("v", &v), B_OK);
		        EXPECT_EQ(v, BPoint(-1.5f, 1e6f));
	        }},
	    {"rect", [](BMessage& m) { return m.AddRect("v", BRect(0, 1, 99.5f, -4)); },
	        [](const BMessage& m) {
		        BRect v;
		        ASSERT_EQ(m.FindRect("v", &v), B_OK);
		        EXPECT_EQ(v, BRect(0, 1, 99.5f, -4));
	        }},
	    {"ref",
	        [](BMessage& m) {
		        entry_ref ref(7, 123456789012LL, "photo.jpg");
		        return m.AddRef("refs", &ref);
	        },
	        [](const BMessage& m) {
		        entry_ref ref;
		        ASSERT_EQ(m.FindRef("refs", &ref), B_OK);
		        EXPECT_EQ(ref, entry_ref(7, 123456789012LL, "photo.jpg"));
	        }},
	    {"node_ref",
	        [](BMessage& m) {
		        node_ref ref(9, 1LL << 40);
		        return m.AddNodeRef("v", &ref);
	        },
	        [](const BMessage& m) {
		        node_ref ref;
		        ASSERT_EQ(m.FindNodeRef("v", &ref), B_OK);
		        EXPECT_EQ(ref, node_ref(9, 1LL << 40));
	        }},
	    {"colour",
	        [](BMessage& m) {
		        rgb_color color;
		        status_t s = m.AddColor("v", color.set_to(1, 2, 3, 4));
		        return s == B_OK ? m.ReplaceColor("v", 0, color.set_to(10, 20, 30, 40)) : s;
	        },
	        [](const BMessage& m) {
		        rgb_color color;
		        color.set_to(0, 0, 0, 0);
		        ASSERT_EQ(m.FindColor("v", &color), B_OK);
		        EXPECT_EQ(color.red, 10);
		        EXPECT_EQ(color.green, 20);
		        EXPECT_EQ(color.blue, 30);
		        EXPECT_EQ(color.alpha, 40);
		        EXPECT_TRUE(m.HasColor("v"));
	        }},
	    {"pointer", [](BMessage& m) { return m.AddPointer("v", &gAnchor); },
	        [](const BMessage& m) {
		        void* v = nullptr;
		        ASSERT_EQ(m.FindPointer("v", &v), B_OK);
		        EXPECT_EQ(v, &gAnchor);
	        }},
	    {"nested messages",
	        [](BMessage& m) {
		        BMessage inner('innr');
		        inner.AddString("column::name", "Name");
		        BMessage deeper('deep');
		        deeper.AddInt32("x", 3);
		        inner.AddMessage("deeper", &deeper);
		        status_t s = m.AddMessage("v", &inner);
		        BMessage empty;
		        return s == B_OK ? m.AddMessage("v", &empty) : s;
	        },
	        [](const BMessage& m) {
		        BMessage inner, deeper, empty('keep');
		        ASSERT_EQ(m.FindMessage("v", 0, &inner), B_OK);
		        EXPECT_EQ(inner.what, 'innr');
		        EXPECT_STREQ(inner.GetString("column::name", ""), "Name");
		        ASSERT_EQ(inner.FindMessage("deeper", &deeper), B_OK);
		        EXPECT_EQ(deeper.GetInt32("x", 0), 3);
		        ASSERT_EQ(m.FindMessage("v", 1, &empty), B_OK);
		        EXPECT_EQ(empty.what, 0u);
		        EXPECT_TRUE(empty.IsEmpty());
	        }},
	    {"raw data, fixed and variable",
	        [](BMessage& m) {
		        const char bytes[] = {0, 1, 2, 3};
		        status_t s = m.AddData("fixed", 'ICON', bytes, 4, true);
		        if (s == B_OK)
			        s = m.AddData("fixed", 'ICON', bytes, 4, true);
		        if (s == B_OK)
			        s = m.AddData("var", B_RAW_TYPE, bytes, 0, false);
		        return s == B_OK ? m.AddData("var", B_RAW_TYPE, bytes, 3, false) : s;
	        },
	        [](const BMessage& m) {
		        bool fixed = false;
		        type_code type = 0;
		        int32 count = 0;
		        ASSERT_EQ(m.GetInfo("fixed", &type, &count, &fixed), B_OK);
		        EXPECT_EQ(type, (type_code)'ICON');
		        EXPECT_EQ(count, 2);
		        EXPECT_TRUE(fixed);
		        const void* data;
		        ssize_t size = -1;
		        ASSERT_EQ(m.FindData("var", B_RAW_TYPE, 0, &data, &size), B_OK);
		        EXPECT_EQ(size, 0);
		        ASSERT_EQ(m.FindData("var", B_RAW_TYPE, 1, &data, &size), B_OK);
		        ASSERT_EQ(size, 3);
		        EXPECT_EQ(memcmp(data, "\0\1\2", 3), 0);
	        }},
	    {"specifiers",
	        [](BMessage& m) {
		        status_t s = m.AddSpecifier("Trash");
		        return s == B_OK ? m.AddSpecifier("Entry", (int32)4) : s;
	        },
	        [](const BMessage& m) {
		        int32 index = -1, what = 0;
		        const char* property = nullptr;
		        ASSERT_EQ(m.GetCurrentSpecifier(&index, nullptr, &what, &property), B_OK);
		        EXPECT_EQ(index, 1);
		        EXPECT_EQ(what, B_INDEX_SPECIFIER);
		        EXPECT_STREQ(property, "Entry");
	        }},
	};
	return cases;
}

// Each field type alone, and all of them together, survive flatten and unflatten and come back
// as the same bytes.
TEST(MessageFlatten, EveryFieldTypeRoundTripsExactly)
{
	BMessage all('ALL ');
	for (const FieldCase& c : field_cases()) {
		SCOPED_TRACE(c.label);
		BMessage message('kOpn');
		ASSERT_EQ(c.add(message), B_OK);
		Bytes bytes = flatten(message);
		BMessage back;
		ASSERT_EQ(back.Unflatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
		EXPECT_EQ(back.what, 'kOpn');
		c.check(back);
		EXPECT_EQ(flatten(back), bytes);

		BMessage wrapper;
		ASSERT_EQ(wrapper.AddMessage(c.label, &message), B_OK);
		ASSERT_EQ(all.AddMessage("cases", &wrapper), B_OK);
	}
	Bytes bytes = flatten(all);
	BMallocIO stream;
	ssize_t written = 0;
	ASSERT_EQ(all.Flatten(&stream, &written), B_OK);
	ASSERT_EQ(written, (ssize_t)bytes.size());
	ASSERT_EQ(stream.Seek(0, SEEK_SET), 0);
	BMessage back;
	ASSERT_EQ(back.Unflatten(&stream), B_OK);
	EXPECT_EQ(flatten(back), bytes);
	int32 index = 0;
	for (const FieldCase& c : field_cases()) {
		SCOPED_TRACE(c.label);
		BMessage wrapper, message;
		ASSERT_EQ(back.FindMessage("cases", index++, &wrapper), B_OK);
		ASSERT_EQ(wrapper.FindMessage(c.label, &message), B_OK);
		c.check(message);
	}
}

TEST(MessageFlatten, EqualMessagesGiveEqualBytes)
{
	auto build = [] {
		BMessage message('sett');
		message.AddRect("window_frame", BRect(10, 20, 610, 420));
		message.AddInt32("view_mode", 2);
		message.AddString("name", "All in one");
		BMessage setting;
		setting.AddBool("column::visible", true);
		setting.AddFloat("column::width", 120.0f);
		message.AddMessage("setting", &setting);
		return message;
	};
	BMessage first = build();
	BMessage second = build();
	Bytes bytes = flatten(first);
	EXPECT_EQ(flatten(first), bytes);
	EXPECT_EQ(flatten(second), bytes);
	EXPECT_EQ(flatten(BMessage(first)), bytes);

	// A message that went through removal and re-adding is equal to a fresh one.
	BMessage edited = build();
	ASSERT_EQ(edited.AddInt32("temporary", 1), B_OK);
	ASSERT_EQ(edited.RemoveName("temporary"), B_OK);
	EXPECT_EQ(flatten(edited), bytes);
}

TEST(MessageFlatten, AStreamHoldsMessagesBackToBack)
{
	BMessage a('aaaa'), b('bbbb');
	a.AddString("s", "first");
	b.AddInt64("n", 1LL << 40);
	BMallocIO stream;
	ASSERT_EQ(a.Flatten(&stream), B_OK);
	ASSERT_EQ(b.Flatten(&stream), B_OK);
	stream.Seek(0, SEEK_SET);
	BMessage readA, readB;
	ASSERT_EQ(readA.Unflatten(&stream), B_OK);
	ASSERT_EQ(readB.Unflatten(&stream), B_OK);
	EXPECT_EQ(readA.what, 'aaaa');
	EXPECT_STREQ(readA.GetString("s", ""), "first");
	EXPECT_EQ(readB.GetInt64("n", 0), 1LL << 40);

	char small[8];
	EXPECT_EQ(a.Flatten(small, sizeof small), B_BAD_VALUE);
}

// The reference message for the damage table; its layout is spelt out so that the table can
// hit exact places:
//   0 header (24 bytes)
//  24 field "n": type 'LONG', flags 1, 0, name length 1, count 1, "n", item size 4, value
//  45 field "s": type 'CSTR', flags 0, 0, name length 1, count 1, "s", size 3, "ab\0"
//  65 end
Bytes
reference_bytes()
{
	BMessage message('base');
	EXPECT_EQ(message.AddInt32("n", 1), B_OK);
	EXPECT_EQ(message.AddString("s", "ab"), B_OK);
	Bytes bytes = flatten(message);
	EXPECT_EQ(bytes.size(), 65u);
	return bytes;
}

void
put32(Bytes& bytes, size_t offset, uint32 value)
{
	for (int i = 0; i < 4; i++)
		bytes[offset + i] = (char)(value >> (8 * i));
}

// The outer message of one variable-size field "c" of the given type holding `item`.
Bytes
wrap(const Bytes& item, type_code type = B_MESSAGE_TYPE)
{
	const size_t head = 24 + 12 + 1 + 4;
	Bytes out(head + item.size());
	memcpy(out.data(), "KMSG\1\0\0\0", 8);
	put32(out, 8, (uint32)out.size());
	put32(out, 12, 'wrap');
	put32(out, 16, (uint32)-1);
	put32(out, 20, 1);
	put32(out, 24, type);
	out[28] = 0;
	out[29] = 0;
	out[30] = 1;
	out[31] = 0;
	put32(out, 32, 1);
	out[36] = 'c';
	put32(out, 37, (uint32)item.size());
	if (!item.empty())
		memcpy(out.data() + head, item.data(), item.size());
	return out;
}

// Expects `bytes` to be refused with `expected` by both unflatten forms, leaving the target
// message as it was.
void
expect_refused(const Bytes& bytes, status_t expected)
{
	BMessage target('orig');
	target.AddInt32("keep", 7);
	EXPECT_EQ(target.Unflatten(bytes.data(), (ssize_t)bytes.size()), expected);
	BMemoryIO stream(static_cast<const void*>(bytes.data()), bytes.size());
	EXPECT_EQ(target.Unflatten(&stream), expected);
	EXPECT_EQ(target.what, 'orig');
	EXPECT_EQ(target.GetInt32("keep", 0), 7);
	EXPECT_EQ(target.CountNames(B_ANY_TYPE), 1);
}

TEST(MessageFlatten, EveryTruncationOfARealMessageIsRefused)
{
	BMessage message('kFad');
	for (const FieldCase& c : field_cases()) {
		BMessage one;
		ASSERT_EQ(c.add(one), B_OK) << c.label;
		ASSERT_EQ(message.AddMessage(c.label, &one), B_OK) << c.label;
	}
	Bytes bytes = flatten(message);
	for (size_t length = 0; length < bytes.size(); length++) {
		SCOPED_TRACE(length);
		Bytes cut(bytes.begin(), bytes.begin() + length);
		expect_refused(cut, length < 4 ? (status_t)B_NOT_A_MESSAGE : (status_t)B_BAD_DATA);
	}
}

TEST(MessageFlatten, ADuplicateNameAmongManyFieldsIsRefused)
{
	// Enough fields for the name index; one name made equal to an earlier or a later one, and
	// a pair of names that differ in their last byte only, which must both be kept.
	BMessage message('many');
	for (int32 i = 0; i < 40; i++) {
		char name[8];
		snprintf(name, sizeof name, "f%02d", (int)i);
		message.AddInt32(name, i);
	}
	Bytes bytes = flatten(message);
	auto at = [&](const char* name) {
		return std::search(bytes.begin(), bytes.end(), name, name + 3) - bytes.begin();
	};
	for (auto [from, to] : {std::pair{"f27", "f03"}, std::pair{"f00", "f39"},
	         std::pair{"f20", "f21"}}) {
		SCOPED_TRACE(from);
		Bytes damaged = bytes;
		memcpy(damaged.data() + at(from), to, 3);
		expect_refused(damaged, B_BAD_DATA);
	}
	BMessage back;
	ASSERT_EQ(back.Unflatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	int32 value = -1;
	EXPECT_EQ(back.FindInt32("f21", &value), B_OK);
	EXPECT_EQ(value, 21);
}

TEST(MessageFlatten, DamagedInputsAreRefused)
{
	struct Damage
	{
		const char* label;
		std::function<void(Bytes&)> apply;
		status_t expected;
	};
	const Damage damages[] = {
	    {"bad magic", [](Bytes& b) { b[0] = 'X'; }, B_NOT_A_MESSAGE},
	    {"unknown version", [](Bytes& b) { b[4] = 2; }, B_NOT_A_MESSAGE},
	    {"reserved header flags", [](Bytes& b) { b[6] = 1; }, B_BAD_DATA},
	    {"total size too small", [](Bytes& b) { put32(b, 8, 64); }, B_BAD_DATA},
	    {"total size past the end", [](Bytes& b) { put32(b, 8, 66); }, B_BAD_DATA},
	    {"total size below a header", [](Bytes& b) { put32(b, 8, 3); }, B_BAD_DATA},
	    {"total size beyond the limit", [](Bytes& b) { put32(b, 8, 0xffffffff); }, B_BAD_DATA},
	    {"specifier index below -1", [](Bytes& b) { put32(b, 16, (uint32)-2); }, B_BAD_DATA},
	    {"field count too high", [](Bytes& b) { put32(b, 20, 3); }, B_BAD_DATA},
	    {"field count huge", [](Bytes& b) { put32(b, 20, 0xffffffff); }, B_BAD_DATA},
	    {"field count too low", [](Bytes& b) { put32(b, 20, 1); }, B_BAD_DATA},
	    {"type code zero", [](Bytes& b) { put32(b, 24, 0); }, B_BAD_DATA},
	    {"wildcard type code", [](Bytes& b) { put32(b, 24, B_ANY_TYPE); }, B_BAD_DATA},
	    {"int32 of the wrong width", [](Bytes& b) { put32(b, 24, B_INT16_TYPE); }, B_BAD_DATA},
	    {"unknown field flags", [](Bytes& b) { b[28] = 3; }, B_BAD_DATA},
	    {"reserved field byte", [](Bytes& b) { b[29] = 1; }, B_BAD_DATA},
	    {"name length past the end", [](Bytes& b) { b[30] = (char)0xff; }, B_BAD_DATA},
	    {"zero byte in a name", [](Bytes& b) { b[36] = 0; }, B_BAD_DATA},
	    {"duplicate name", [](Bytes& b) { b[57] = 'n'; }, B_BAD_DATA},
	    {"item count zero", [](Bytes& b) { put32(b, 32, 0); }, B_BAD_DATA},
	    {"item count huge", [](Bytes& b) { put32(b, 32, 0x40000000); }, B_BAD_DATA},
	    {"fixed item size zero", [](Bytes& b) { put32(b, 37, 0); }, B_BAD_DATA},
	    {"fixed item size past the end", [](Bytes& b) { put32(b, 37, 0x7fffffff); }, B_BAD_DATA},
	    {"string count huge", [](Bytes& b) { put32(b, 53, 0xffffffff); }, B_BAD_DATA},
	    {"string length past the end", [](Bytes& b) { put32(b, 58, 4); }, B_BAD_DATA},
	    {"string length huge", [](Bytes& b) { put32(b, 58, 0xfffffff0); }, B_BAD_DATA},
	    {"string without its zero", [](Bytes& b) { b[64] = 'c'; }, B_BAD_DATA},
	    {"trailing bytes inside the total",
	        [](Bytes& b) {
		        b.push_back(0);
		        put32(b, 8, 66);
	        },
	        B_BAD_DATA},
	    {"nested garbage", [](Bytes& b) { b = wrap(Bytes(40, 'x')); }, B_BAD_DATA},
	    {"nested truncated message",
	        [](Bytes& b) {
		        Bytes inner = reference_bytes();
		        inner.pop_back();
		        b = wrap(inner);
	        },
	        B_BAD_DATA},
	};
	for (const Damage& damage : damages) {
		SCOPED_TRACE(damage.label);
		Bytes bytes = reference_bytes();
		damage.apply(bytes);
		expect_refused(bytes, damage.expected);
	}
	// The table's starting point itself is fine.
	BMessage message;
	Bytes bytes = reference_bytes();
	EXPECT_EQ(message.Unflatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	EXPECT_EQ(message.Unflatten(bytes.data()), B_OK);
}

TEST(MessageFlatten, NestingDeeperThanTheLimitIsRefused)
{
	BMessage chain('leaf');
	for (int depth = 1; depth < B_MESSAGE_MAX_NESTING; depth++) {
		BMessage parent('node');
		ASSERT_EQ(parent.AddMessage("c", &chain), B_OK);
		chain = parent;
	}
	Bytes deepest = flatten(chain);
	BMessage back;
	ASSERT_EQ(back.Unflatten(deepest.data(), (ssize_t)deepest.size()), B_OK);
	expect_refused(wrap(deepest), B_BAD_DATA);
}

// A stream that announces a huge message but ends early must fail without first allocating
// what the header claims.
TEST(MessageFlatten, AShortStreamWithAHugeClaimFailsCleanly)
{
	Bytes bytes = reference_bytes();
	put32(bytes, 8, 200u << 20);
	expect_refused(bytes, B_BAD_DATA);
}

// Names picked so that a hash anyone can compute (the standard library's) puts them all in one
// home slot of the index an unflattened message of that many fields gets must still spread:
// with them crowded, each look-up walks the whole run and unflattening takes quadratic time.
TEST(MessageFlatten, ChosenNamesDoNotCrowdTheFieldIndex)
{
	const size_t count = 2000;
	const size_t mask = 4096 - 1; // the index of 2 000 fields: a power of two, half full at most
	std::vector<std::string> names;
	for (uint64 i = 0; names.size() < count; i++) {
		std::string name = "k" + std::to_string(i);
		if ((std::hash<std::string_view>()(name) & mask) == 0)
			names.push_back(name);
	}
	BMessage message('crwd');
	for (const std::string& name : names)
		ASSERT_EQ(message.AddInt32(name.c_str(), 1), B_OK);
	Bytes bytes = flatten(message);
	BMessage back;
	ASSERT_EQ(back.Unflatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	for (const BMessage* m : {&message, &back}) {
		size_t probes = 0;
		for (const std::string& name : names)
			probes += BPrivate::MessageFormat::IndexProbes(*m, name.c_str());
		// A half-full table with spread hashes needs about 1.5 probes per look-up; crowded
		// names need count / 2.
		EXPECT_LT(probes, 4 * count);
	}
}

} // namespace
