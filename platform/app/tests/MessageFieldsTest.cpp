// The in-memory field API of BMessage: types, order, refusals, look-up, specifiers.
#include <app/Message.h>
#include <support/String.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<char> Bytes;

// Gives the flattened form in a buffer of exactly FlattenedSize() bytes, so two messages can be
// compared byte for byte, field order and layout included.
Bytes
flatten(const BMessage& message)
{
	Bytes bytes((size_t)message.FlattenedSize());
	EXPECT_EQ(message.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	return bytes;
}

TEST(MessageFields, EveryTypedAccessorGivesBackWhatWasAdded)
{
	BMessage message('tEST');
	entry_ref ref(3, 77, "leaf name");
	node_ref node(5, 1234567890123LL);
	BMessage nested('nEST');
	ASSERT_EQ(nested.AddString("inner", "value"), B_OK);
	int anchor = 0;
	// The zero in the middle shows that raw data goes by its given size: treated as a string, it
	// would end after three bytes.
	const uint8 raw[] = {1, 2, 3, 0, 5};

	// The values sit where a wrong width or sign would show: 200 does not fit a signed 8-bit
	// integer, 60000 a signed 16-bit one, 4000000000 a signed 32-bit one, and -(1LL << 40) needs
	// more than 32 bits. The floating-point values are exact in binary, so they can be compared
	// with ==.
	ASSERT_EQ(message.AddInt8("i8", -8), B_OK);
	ASSERT_EQ(message.AddUInt8("u8", 200), B_OK);
	ASSERT_EQ(message.AddInt16("i16", -16000), B_OK);
	ASSERT_EQ(message.AddUInt16("u16", 60000), B_OK);
	ASSERT_EQ(message.AddInt32("i32", -2000000000), B_OK);
	ASSERT_EQ(message.AddUInt32("u32", 4000000000u), B_OK);
	ASSERT_EQ(message.AddInt64("i64", -(1LL << 40)), B_OK);
	ASSERT_EQ(message.AddUInt64("u64", ~0ULL), B_OK);
	ASSERT_EQ(message.AddBool("bool", true), B_OK);
	ASSERT_EQ(message.AddFloat("float", 1.5f), B_OK);
	ASSERT_EQ(message.AddDouble("double", -2.25), B_OK);
	ASSERT_EQ(message.AddString("string", "hello"), B_OK);
	ASSERT_EQ(message.AddPoint("point", BPoint(1.5f, -2)), B_OK);
	ASSERT_EQ(message.AddRect("rect", BRect(1, 2, 3, 4)), B_OK);
	ASSERT_EQ(message.AddRef("ref", &ref), B_OK);
	ASSERT_EQ(message.AddNodeRef("node", &node), B_OK);
	// Only the address is stored, so the test compares the pointer itself and never needs what it
	// points to.
	ASSERT_EQ(message.AddPointer("pointer", &anchor), B_OK);
	ASSERT_EQ(message.AddMessage("message", &nested), B_OK);
	ASSERT_EQ(message.AddData("raw", B_RAW_TYPE, raw, sizeof raw), B_OK);

	EXPECT_EQ(BMessage(0).what, 0u);
	EXPECT_EQ(BMessage(B_QUIT_REQUESTED).what, (uint32)B_QUIT_REQUESTED);

	// Read back from a copy: copies are deep.
	BMessage copy(message);
	// Emptying the source before reading means that anything the copy still shared with it would
	// be lost or stale below.
	message.MakeEmpty();

	int8 i8;
	uint8 u8;
	int16 i16;
	uint16 u16;
	int32 i32;
	uint32 u32;
	int64 i64;
	uint64 u64;
	bool b;
	float f;
	double d;
	// This pointer and data below are not copies: they point into the message they were found in,
	// so copy has to outlive them and keep those fields unchanged.
	const char* s;
	BPoint p;
	BRect r;
	entry_ref refOut;
	node_ref nodeOut;
	void* ptr;
	BMessage nestedOut;
	const void* data;
	ssize_t size;
	ASSERT_EQ(copy.FindInt8("i8", &i8), B_OK);
	ASSERT_EQ(copy.FindUInt8("u8", &u8), B_OK);
	ASSERT_EQ(copy.FindInt16("i16", &i16), B_OK);
	ASSERT_EQ(copy.FindUInt16("u16", &u16), B_OK);
	ASSERT_EQ(copy.FindInt32("i32", &i32), B_OK);
	ASSERT_EQ(copy.FindUInt32("u32", &u32), B_OK);
	ASSERT_EQ(copy.FindInt64("i64", &i64), B_OK);
	ASSERT_EQ(copy.FindUInt64("u64", &u64), B_OK);
	ASSERT_EQ(copy.FindBool("bool", &b), B_OK);
	ASSERT_EQ(copy.FindFloat("float", &f), B_OK);
	ASSERT_EQ(copy.FindDouble("double", &d), B_OK);
	ASSERT_EQ(copy.FindString("string", &s), B_OK);
	ASSERT_EQ(copy.FindPoint("point", &p), B_OK);
	ASSERT_EQ(copy.FindRect("rect", &r), B_OK);
	ASSERT_EQ(copy.FindRef("ref", &refOut), B_OK);
	ASSERT_EQ(copy.FindNodeRef("node", &nodeOut), B_OK);
	ASSERT_EQ(copy.FindPointer("pointer", &ptr), B_OK);
	ASSERT_EQ(copy.FindMessage("message", &nestedOut), B_OK);
	ASSERT_EQ(copy.FindData("raw", B_RAW_TYPE, &data, &size), B_OK);

	EXPECT_EQ(i8, -8);
	EXPECT_EQ(u8, 200);
	EXPECT_EQ(i16, -16000);
	EXPECT_EQ(u16, 60000);
	EXPECT_EQ(i32, -2000000000);
	EXPECT_EQ(u32, 4000000000u);
	EXPECT_EQ(i64, -(1LL << 40));
	EXPECT_EQ(u64, ~0ULL);
	EXPECT_TRUE(b);
	EXPECT_EQ(f, 1.5f);
	EXPECT_EQ(d, -2.25);
	EXPECT_STREQ(s, "hello");
	EXPECT_EQ(p, BPoint(1.5f, -2));
	EXPECT_EQ(r, BRect(1, 2, 3, 4));
	EXPECT_EQ(refOut, ref);
	EXPECT_EQ(nodeOut, node);
	EXPECT_EQ(ptr, &anchor);
	EXPECT_EQ(nestedOut.what, 'nEST');
	EXPECT_STREQ(nestedOut.GetString("inner", ""), "value");
	// Asserted rather than expected, because the memcmp() below reads sizeof raw bytes from data
	// and must not run on a shorter item.
	ASSERT_EQ(size, (ssize_t)sizeof raw);
	EXPECT_EQ(memcmp(data, raw, sizeof raw), 0);
	// One name for each of the 19 Add calls on message; the field inside the nested message is not
	// counted.
	EXPECT_EQ(copy.CountNames(B_ANY_TYPE), 19);
	EXPECT_EQ(copy.what, 'tEST');

	// Diagnostics show every field, nested ones too.
	testing::internal::CaptureStdout();
	copy.PrintToStream();
	std::string printed = testing::internal::GetCapturedStdout();
	// Only fragments are looked for, so spacing and further details of the output may change. The
	// i64 value is -(1LL << 40) written out, and the nested message must show both its command and
	// its inner field.
	for (const char* expected :
	    {"BMessage('tEST')", "i64[0] = int64(-1099511627776)", "string[0] = string(\"hello\"",
	        "BMessage('nEST')", "inner[0]", "name:\"leaf name\"", "raw[0] = type 'RAWT', 5 bytes"})
		EXPECT_NE(printed.find(expected), std::string::npos) << expected << " in\n" << printed;
}

TEST(MessageFields, RepeatedItemsKeepInsertionOrderAndRemovalShiftsDown)
{
	BMessage message;
	for (int32 i = 0; i < 4; i++)
		ASSERT_EQ(message.AddInt32("n", i * 10), B_OK);
	// The items are 0, 10, 20, 30; taking out index 1 removes 10 and moves 20 and 30 down to
	// indices 1 and 2.
	ASSERT_EQ(message.RemoveData("n", 1), B_OK);
	int32 count = 0;
	type_code type = 0;
	ASSERT_EQ(message.GetInfo("n", &type, &count), B_OK);
	EXPECT_EQ(type, (type_code)B_INT32_TYPE);
	ASSERT_EQ(count, 3);
	const int32 expected[] = {0, 20, 30};
	for (int32 i = 0; i < 3; i++) {
		int32 value = -1;
		ASSERT_EQ(message.FindInt32("n", i, &value), B_OK);
		EXPECT_EQ(value, expected[i]);
	}
	// Three items are left, so 2 is the highest valid index. The field still exists, which is why
	// the error concerns the index and not the name.
	EXPECT_EQ(message.RemoveData("n", 3), B_BAD_INDEX);
	// Removing the last item removes the field.
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(message.RemoveData("n", 0), B_OK);
	// The loop removed index 0 each time because the remaining items move down. With the field
	// gone, the same call now fails on the name.
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(message.RemoveData("n", 0), B_NAME_NOT_FOUND);
}

TEST(MessageFields, AnotherTypeUnderAnExistingNameIsRefusedAndChangesNothing)
{
	BMessage message;
	ASSERT_EQ(message.AddBool("be:bgndimginfooffset", false), B_OK);
	// The size is taken before the refused calls and compared after them, so even a partly added
	// item or leftover padding would be noticed.
	ssize_t before = message.FlattenedSize();
	EXPECT_EQ(message.AddPoint("be:bgndimginfooffset", BPoint(3, 4)), B_BAD_TYPE);
	EXPECT_EQ(message.AddData("be:bgndimginfooffset", B_RAW_TYPE, "x", 1), B_BAD_TYPE);
	EXPECT_EQ(message.ReplaceInt32("be:bgndimginfooffset", 1), B_BAD_TYPE);
	type_code type = 0;
	int32 count = 0;
	ASSERT_EQ(message.GetInfo("be:bgndimginfooffset", &type, &count), B_OK);
	EXPECT_EQ(type, (type_code)B_BOOL_TYPE);
	EXPECT_EQ(count, 1);
	EXPECT_EQ(message.FlattenedSize(), before);

	// A fixed-size field takes only items of its size; the wildcard is no field type.
	ASSERT_EQ(message.AddData("fixed", B_RAW_TYPE, "abcd", 4), B_OK);
	// The first item, added with the default fixed-size setting, set the width to 4 bytes; 3 is
	// refused here and 5 in the replacement below.
	EXPECT_EQ(message.AddData("fixed", B_RAW_TYPE, "abc", 3), B_BAD_VALUE);
	EXPECT_EQ(message.ReplaceData("fixed", B_RAW_TYPE, "abcde", 5), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("any", B_ANY_TYPE, "a", 1), B_BAD_TYPE);
	// Known types keep their width whatever way they are added.
	EXPECT_EQ(message.AddData("short", B_INT32_TYPE, "ab", 2), B_BAD_VALUE);
	// The size of 2 leaves out the terminating zero. Passing false asks for a variable-size field,
	// so the refusal comes from the content and not from a width check.
	EXPECT_EQ(message.AddData("unterminated", B_STRING_TYPE, "ab", 2, false), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("not a message", B_MESSAGE_TYPE, "garbage", 7, false), B_BAD_VALUE);
	// Just the bool field and "fixed": a refused first item must not leave an empty field behind
	// under its name.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 2);
}

// Every Find form, with a sentinel output that must survive each kind of miss.
TEST(MessageFields, MissesReturnTheirCodeAndLeaveTheOutputUntouched)
{
	BMessage message;
	ASSERT_EQ(message.AddInt32("int", 1), B_OK);
	ASSERT_EQ(message.AddString("string", "s"), B_OK);

	struct Miss
	{
		const char* name;
		int32 index;
		status_t expected;
	};
	// "int" holds one item, so index 1 is just past the end and -1 lies below the start. "string"
	// has an item 0, so only its type can be at fault when an int32 is asked for.
	const Miss misses[] = {
	    {"missing", 0, B_NAME_NOT_FOUND},
	    {"int", 1, B_BAD_INDEX},
	    {"int", -1, B_BAD_INDEX},
	    {"string", 0, B_BAD_TYPE},
	};
	for (const Miss& miss : misses) {
		SCOPED_TRACE(std::string(miss.name) + " #" + std::to_string(miss.index));
		int32 i32 = 42;
		// The expected codes are written for FindInt32(). The other forms below are only required
		// to fail, since asking for an int64 at "int" #1 is wrong in both type and index.
		EXPECT_EQ(message.FindInt32(miss.name, miss.index, &i32), miss.expected);
		EXPECT_EQ(i32, 42);
		int64 i64 = 42;
		bool b = true;
		float f = 4.5f;
		BPoint p(7, 8);
		BRect r(1, 1, 2, 2);
		void* ptr = &i32;
		entry_ref ref(1, 2, "keep");
		// The sentinel has a command and a field, so a failed look-up that cleared or half filled
		// the output would show.
		BMessage nested('kEEP');
		ASSERT_EQ(nested.AddInt32("x", 1), B_OK);
		EXPECT_NE(message.FindInt64(miss.name, miss.index, &i64), B_OK);
		EXPECT_NE(message.FindBool(miss.name, miss.index, &b), B_OK);
		EXPECT_NE(message.FindFloat(miss.name, miss.index, &f), B_OK);
		EXPECT_NE(message.FindPoint(miss.name, miss.index, &p), B_OK);
		EXPECT_NE(message.FindRect(miss.name, miss.index, &r), B_OK);
		EXPECT_NE(message.FindPointer(miss.name, miss.index, &ptr), B_OK);
		EXPECT_NE(message.FindRef(miss.name, miss.index, &ref), B_OK);
		EXPECT_NE(message.FindMessage(miss.name, miss.index, &nested), B_OK);
		EXPECT_EQ(i64, 42);
		EXPECT_TRUE(b);
		EXPECT_EQ(f, 4.5f);
		EXPECT_EQ(p, BPoint(7, 8));
		EXPECT_EQ(r, BRect(1, 1, 2, 2));
		EXPECT_EQ(ptr, &i32);
		EXPECT_EQ(ref, entry_ref(1, 2, "keep"));
		EXPECT_EQ(nested.what, 'kEEP');
		EXPECT_TRUE(nested.HasInt32("x"));
	}
	const char* string = "untouched";
	EXPECT_EQ(message.FindString("int", &string), B_BAD_TYPE);
	EXPECT_STREQ(string, "untouched");
	// The address of a local serves as a sentinel that no look-up in the message could return.
	const void* data = &string;
	ssize_t size = 99;
	EXPECT_EQ(message.FindData("missing", B_ANY_TYPE, &data, &size), B_NAME_NOT_FOUND);
	EXPECT_EQ(data, &string);
	EXPECT_EQ(size, 99);
	type_code type = 'keep';
	int32 count = 99;
	EXPECT_EQ(message.GetInfo("missing", &type, &count), B_NAME_NOT_FOUND);
	EXPECT_EQ(type, (type_code)'keep');
	EXPECT_EQ(count, 99);
	// The wildcard finds any type.
	EXPECT_EQ(message.FindData("string", B_ANY_TYPE, &data, &size), B_OK);
	// The size of a string item includes its terminating zero: one character plus one byte.
	EXPECT_EQ(size, 2);
}

TEST(MessageFields, FoundStringsPointIntoTheMessageAndStayValidWhileOthersAreAdded)
{
	BMessage message;
	ASSERT_EQ(message.AddString("name", "first"), B_OK);
	const char* first = nullptr;
	ASSERT_EQ(message.FindString("name", &first), B_OK);
	// Grows both the items under "name" and the number of fields, so that storage which moves when
	// it grows would move here.
	for (int i = 0; i < 100; i++) {
		ASSERT_EQ(message.AddString("name", "more"), B_OK);
		ASSERT_EQ(message.AddInt32(("f" + std::to_string(i)).c_str(), i), B_OK);
	}
	const char* again = nullptr;
	ASSERT_EQ(message.FindString("name", 0, &again), B_OK);
	// Compares addresses, not text: the item must be in the same place as before the additions.
	EXPECT_EQ(first, again);
	EXPECT_STREQ(first, "first");

	ASSERT_EQ(message.ReplaceString("name", 0, "replaced"), B_OK);
	// Looked up afresh, because the promise about found pointers covers adding other items, not
	// replacing the item itself.
	ASSERT_EQ(message.FindString("name", &again), B_OK);
	EXPECT_STREQ(again, "replaced");
	BString text("kept");
	EXPECT_EQ(message.FindString("missing", &text), B_NAME_NOT_FOUND);
	EXPECT_STREQ(text.String(), "kept");
	ASSERT_EQ(message.FindString("name", 1, &text), B_OK);
	EXPECT_STREQ(text.String(), "more");
	ASSERT_EQ(message.AddString("bstring", BString("from a BString")), B_OK);
	ASSERT_EQ(message.ReplaceString("name", 1, BString("again")), B_OK);
	EXPECT_STREQ(message.GetString("bstring", ""), "from a BString");

	// Replacing an item with its own bytes works.
	ASSERT_EQ(message.ReplaceString("name", 0, again), B_OK);
	// The pointer passed in came from the look-up after the first replacement and refers to item
	// 0's own bytes, so the text has to be copied before the old storage is freed or overwritten.
	EXPECT_STREQ(message.GetString("name", ""), "replaced");
}

TEST(MessageFields, InformationByTypeAndIndexWalksFieldsInOrder)
{
	BMessage message('INFO');
	ASSERT_EQ(message.AddString("a", "1"), B_OK);
	ASSERT_EQ(message.AddInt32("b", 2), B_OK);
	ASSERT_EQ(message.AddString("c", "3"), B_OK);
	ASSERT_EQ(message.AddString("c", "4"), B_OK);

	// Names are counted, not items: "a" and "c" make 2, although "c" holds two strings.
	EXPECT_EQ(message.CountNames(B_STRING_TYPE), 2);
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
	EXPECT_EQ(message.CountNames(B_RECT_TYPE), 0);

	char* name = nullptr;
	type_code type = 0;
	int32 count = 0;
	// The index counts only fields of the requested type: among strings, "a" is 0 and "c" is 1.
	// With B_ANY_TYPE below, index 1 is "b" instead.
	ASSERT_EQ(message.GetInfo(B_STRING_TYPE, 1, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "c");
	EXPECT_EQ(count, 2);
	ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 1, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "b");
	EXPECT_EQ(type, (type_code)B_INT32_TYPE);
	// Two different failures: strings exist but only at indices 0 and 1, whereas no rect field
	// exists at all, so there the type is reported even for index 0.
	EXPECT_EQ(message.GetInfo(B_STRING_TYPE, 2, &name, &type), B_BAD_INDEX);
	EXPECT_EQ(message.GetInfo(B_RECT_TYPE, 0, &name, &type), B_BAD_TYPE);

	bool fixed = false;
	// A number has the same width in every item, while strings may differ in length, so the two
	// fields report opposite values.
	ASSERT_EQ(message.GetInfo("b", &type, &count, &fixed), B_OK);
	EXPECT_TRUE(fixed);
	ASSERT_EQ(message.GetInfo("a", &type, &count, &fixed), B_OK);
	EXPECT_FALSE(fixed);

	// Renaming keeps the field's place; a taken name is refused.
	EXPECT_EQ(message.Rename("a", "c"), B_NAME_IN_USE);
	ASSERT_EQ(message.Rename("a", "z"), B_OK);
	// Index 0 is still the renamed field. Removing it and adding it again would have put it after
	// "c".
	ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 0, &name, &type), B_OK);
	EXPECT_STREQ(name, "z");
	EXPECT_EQ(message.Rename("a", "y"), B_NAME_NOT_FOUND);

	ASSERT_EQ(message.RemoveName("c"), B_OK);
	EXPECT_EQ(message.RemoveName("c"), B_NAME_NOT_FOUND);
	message.MakeEmpty();
	EXPECT_TRUE(message.IsEmpty());
	// Emptying removes the fields but leaves the command code alone.
	EXPECT_EQ(message.what, 'INFO');
}

// Crossing into the hashed look-up and out of it again must not lose or confuse fields.
TEST(MessageFields, ManyFieldsStayFindableThroughRenamesRemovalsAndCopies)
{
	BMessage message;
	const int kCount = 1000;
	for (int i = 0; i < kCount; i++)
		ASSERT_EQ(message.AddInt32(("field " + std::to_string(i)).c_str(), i), B_OK);
	// Removes 0, 3, ... 999, and the next loop renames 1, 4, ... 997. The rest keep their names,
	// so the checks below can tell the three groups apart by i % 3.
	for (int i = 0; i < kCount; i += 3)
		ASSERT_EQ(message.RemoveName(("field " + std::to_string(i)).c_str()), B_OK);
	for (int i = 1; i < kCount; i += 3)
		ASSERT_EQ(message.Rename(("field " + std::to_string(i)).c_str(),
		              ("renamed " + std::to_string(i)).c_str()),
		    B_OK);
	BMessage copy;
	// Assigned to an existing message rather than constructed from one, so the look-up has to work
	// in a target that was set up empty.
	copy = message;
	for (const BMessage* m : {&message, &copy}) {
		for (int i = 0; i < kCount; i++) {
			std::string plain = "field " + std::to_string(i);
			std::string renamed = "renamed " + std::to_string(i);
			int32 value = -1;
			if (i % 3 == 0) {
				EXPECT_FALSE(m->HasInt32(plain.c_str()));
			} else if (i % 3 == 1) {
				// The old name must stop matching as well; an entry left behind in the look-up
				// would still find the field.
				EXPECT_FALSE(m->HasInt32(plain.c_str()));
				ASSERT_EQ(m->FindInt32(renamed.c_str(), &value), B_OK);
				EXPECT_EQ(value, i);
			} else {
				ASSERT_EQ(m->FindInt32(plain.c_str(), &value), B_OK);
				EXPECT_EQ(value, i);
			}
		}
	}
	// The removal loop hits every third index from 0, rounded up: (1000 + 2) / 3 = 334, which
	// leaves 666. Renaming does not change the count.
	EXPECT_EQ(copy.CountNames(B_INT32_TYPE), kCount - (kCount + 2) / 3);
}

// Fields read from bytes (or copied) are laid out apart from added ones; renaming them to
// shorter, equal or longer names, replacing and removing their items, and adding to them must
// keep every other item where it was and give the bytes a message built by adding gives.
TEST(MessageFields, FieldsReadFromBytesRenameGrowAndShrinkLikeAddedOnes)
{
	// Types alternate by i % 3: int32, string, rect. Among the strings, odd numbers are short and
	// even ones long, so name7 holds "short" while name4 and name10 hold the long text.
	auto build = [](BMessage* m) {
		for (int i = 0; i < 40; i++) {
			std::string name = "name" + std::to_string(i);
			if (i % 3 == 0)
				m->AddInt32(name.c_str(), i);
			else if (i % 3 == 1)
				m->AddString(name.c_str(), i % 2 ? "short" : "a string longer than eight bytes");
			else
				m->AddRect(name.c_str(), BRect(i, i, i + 1, i + 1));
		}
	};
	// The same edits on a message built by adding and on ones read from bytes and copied.
	auto edit = [](BMessage* m) {
		EXPECT_EQ(m->Rename("name0", "n0"), B_OK);                      // shorter
		EXPECT_EQ(m->Rename("name1", "NAME1"), B_OK);                   // as long
		EXPECT_EQ(m->Rename("name2", "a much longer name for 2"), B_OK); // longer
		// This frees the name "name4", so the AddString() to "name4" further down creates a new
		// field and does not extend the renamed one.
		EXPECT_EQ(m->Rename("name4", "another longer name for 4"), B_OK);
		EXPECT_EQ(m->AddInt32("name3", 33), B_OK);
		EXPECT_EQ(m->AddString("name4", "grown"), B_OK);
		EXPECT_EQ(m->ReplaceString("name7", "replaced by a long string"), B_OK);
		EXPECT_EQ(m->AddString("name7", "x"), B_OK);
		// name7 holds the long replacement and "x" by now; removing item 0 must move the short
		// item down over a longer one.
		EXPECT_EQ(m->RemoveData("name7", 0), B_OK);
		EXPECT_EQ(m->RemoveName("name5"), B_OK);
		EXPECT_EQ(m->AddRect("name8", BRect(1, 2, 3, 4)), B_OK);
		// The order matters: the added rect has already made the field grow, so this rename meets
		// a different state from the plain renames above.
		EXPECT_EQ(m->Rename("name8", "eight, renamed after growing"), B_OK);
		EXPECT_EQ(m->AddInt32("new field", 1), B_OK);
	};
	BMessage expected;
	build(&expected);
	// Flattened before the edits, so the messages read from these bytes start where expected
	// started and then go through the same steps.
	Bytes flat = flatten(expected);
	edit(&expected);

	BMessage read;
	ASSERT_EQ(read.Unflatten(flat.data(), (ssize_t)flat.size()), B_OK);
	// Copied before read is edited, so both loop passes begin with unedited fields.
	BMessage copied(read);
	for (BMessage* m : {&read, &copied}) {
		// Pointers into fields the edits leave alone stay good throughout.
		const char* kept = nullptr;
		ASSERT_EQ(m->FindString("name10", &kept), B_OK);
		const void* rect = nullptr;
		ssize_t size = 0;
		ASSERT_EQ(m->FindData("name11", B_RECT_TYPE, &rect, &size), B_OK);
		// Unlike the two fields above, name4 is itself edited: its name gets longer, yet the
		// pointer to its item must stay valid.
		const char* renamedItem = nullptr;
		ASSERT_EQ(m->FindString("name4", &renamedItem), B_OK);
		edit(m);
		EXPECT_STREQ(kept, "a string longer than eight bytes");
		EXPECT_EQ(*static_cast<const BRect*>(rect), BRect(11, 11, 12, 12));
		const char* again = nullptr;
		ASSERT_EQ(m->FindString("another longer name for 4", &again), B_OK);
		EXPECT_EQ(again, renamedItem);
		// Equal bytes require the same fields, items and order, whichever way the message came
		// about. This catches differences that the single look-ups here would miss.
		EXPECT_EQ(flatten(*m), flatten(expected));
		EXPECT_FALSE(m->HasInt32("name0"));
		int32 value = 0;
		EXPECT_EQ(m->FindInt32("n0", &value), B_OK);
		// name3 started with the item 3, so the added 33 is at index 1.
		EXPECT_EQ(m->FindInt32("name3", 1, &value), B_OK);
		EXPECT_EQ(value, 33);
	}
}

TEST(MessageFields, NestedMessagesAreCopiesAndNestingIsBounded)
{
	BMessage inner('innr');
	ASSERT_EQ(inner.AddInt32("v", 1), B_OK);
	BMessage outer;
	ASSERT_EQ(outer.AddMessage("m", &inner), B_OK);
	// Changes the original after it was added. Item 0 must still say 1, while the second
	// AddMessage() stores the new value 2.
	ASSERT_EQ(inner.ReplaceInt32("v", 2), B_OK);
	ASSERT_EQ(outer.AddMessage("m", &inner), B_OK);
	BMessage found;
	ASSERT_EQ(outer.FindMessage("m", 0, &found), B_OK);
	EXPECT_EQ(found.GetInt32("v", 0), 1);
	ASSERT_EQ(outer.FindMessage("m", 1, &found), B_OK);
	EXPECT_EQ(found.GetInt32("v", 0), 2);
	// A message can be read back into itself.
	ASSERT_EQ(outer.FindMessage("m", 1, &outer), B_OK);
	// The source item lay inside the message being overwritten, so it has to be read out
	// completely before the old fields go. Afterwards outer is the inner message.
	EXPECT_EQ(outer.what, 'innr');

	BMessage chain('deep');
	int depth = 1;
	status_t status = B_OK;
	// Runs a little past the limit, so that without a bound the loop still ends, with status at
	// B_OK, and the checks below fail instead of the test hanging.
	while (depth < B_MESSAGE_MAX_NESTING + 5) {
		BMessage parent('deep');
		status = parent.AddMessage("child", &chain);
		if (status != B_OK)
			break;
		// Reached only after a successful add, so chain is always depth levels deep, counting
		// itself as 1. The add that would make B_MESSAGE_MAX_NESTING + 1 levels fails and leaves
		// depth at the limit.
		chain = parent;
		depth++;
	}
	EXPECT_EQ(status, B_BAD_VALUE);
	EXPECT_EQ(depth, B_MESSAGE_MAX_NESTING);
}

TEST(MessageFields, SpecifiersStackUpAndPopBack)
{
	BMessage message(B_DELETE_PROPERTY);
	EXPECT_FALSE(message.HasSpecifiers());
	int32 index = 99;
	// Without specifiers the call fails and, like the field look-ups, leaves its output alone.
	EXPECT_EQ(message.GetCurrentSpecifier(&index), B_BAD_SCRIPT_SYNTAX);
	EXPECT_EQ(index, 99);

	ASSERT_EQ(message.AddSpecifier("Trash"), B_OK);
	// The cast makes the argument an exact int32, which selects the index form; the three calls
	// produce a direct, an index and a name specifier.
	ASSERT_EQ(message.AddSpecifier("Window", (int32)3), B_OK);
	ASSERT_EQ(message.AddSpecifier("View", "pane"), B_OK);
	EXPECT_TRUE(message.HasSpecifiers());

	struct Expected
	{
		int32 what;
		const char* property;
	};
	// In reverse order of adding, since the specifier added last is the current one.
	const Expected expected[] = {
	    {B_NAME_SPECIFIER, "View"}, {B_INDEX_SPECIFIER, "Window"}, {B_DIRECT_SPECIFIER, "Trash"}};
	for (int i = 0; i < 3; i++) {
		BMessage specifier;
		int32 what = 0;
		const char* property = nullptr;
		ASSERT_EQ(message.GetCurrentSpecifier(&index, &specifier, &what, &property), B_OK);
		// Three specifiers have the indices 0 to 2, so the current one goes 2, 1, 0 as they are
		// popped.
		EXPECT_EQ(index, 2 - i);
		EXPECT_EQ(what, expected[i].what);
		EXPECT_STREQ(property, expected[i].property);
		EXPECT_EQ(specifier.what, (uint32)expected[i].what);
		EXPECT_STREQ(specifier.GetString("property", ""), expected[i].property);
		// Popped at the end of the pass, after the checks on the specifier that was current.
		ASSERT_EQ(message.PopSpecifier(), B_OK);
	}
	EXPECT_FALSE(message.HasSpecifiers());
	EXPECT_EQ(message.PopSpecifier(), B_BAD_VALUE);
	type_code type = 0;
	int32 count = 0;
	// Popping only moves the current position: the three specifiers remain stored in the field,
	// even though HasSpecifiers() now says there are none.
	ASSERT_EQ(message.GetInfo("specifiers", &type, &count), B_OK);
	EXPECT_EQ(type, (type_code)B_MESSAGE_TYPE);
	EXPECT_EQ(count, 3);
}

} // namespace
