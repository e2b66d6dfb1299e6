/*
 * Pins down BString with literal inputs and results, from null arguments and clipped ranges to
 * searching, replacing, sorting, number formatting and direct buffer access. Length and offsets
 * count bytes, while CountChars counts UTF-8 characters. Editing calls return the string, so many
 * checks chain a change straight into String(). Searches give an offset, or B_ERROR when nothing
 * matches.
 */
#include <support/String.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(String, NullArgumentsAreEmptyStrings)
{
	BString s(nullptr);
	EXPECT_STREQ(s.String(), "");
	EXPECT_EQ(s.Length(), 0);
	// The casts select the const char* overloads.
	s.Append(static_cast<const char*>(nullptr)).Prepend(static_cast<const char*>(nullptr));
	s.Insert(static_cast<const char*>(nullptr), 0);
	EXPECT_STREQ(s.String(), "");
	s.SetTo("abc");
	s.SetTo(static_cast<const char*>(nullptr));
	EXPECT_STREQ(s.String(), "");
	EXPECT_TRUE(s == static_cast<const char*>(nullptr));
	// Searching for null is an error, whereas searching for "" succeeds at the given offset, as
	// the table in the Searching test shows.
	EXPECT_EQ(s.FindFirst(static_cast<const char*>(nullptr)), B_ERROR);
}

TEST(String, BuildingAndCutting)
{
	BString s("world");
	// Append takes just one of the three exclamation marks, and offset 6 is the position right
	// after "hello ".
	s.Prepend("hello ").Append("!!!", 1).Insert("big ", 6);
	EXPECT_STREQ(s.String(), "hello big world!");
	s.Insert('-', 3, 1000); // past the end appends
	EXPECT_STREQ(s.String(), "hello big world!---");
	// Remove(5, 4) cuts " big" and leaves "hello world!---"; Truncate(11) then drops the tail.
	s.Remove(5, 4).Truncate(11);
	EXPECT_STREQ(s.String(), "hello world");
	s.Remove(8, 100); // clipped to the end
	EXPECT_STREQ(s.String(), "hello wo");
	s.Remove(-3, 5); // clipped to the start: removes the first two bytes
	EXPECT_STREQ(s.String(), "llo wo");
	s.Truncate(-1);
	EXPECT_STREQ(s.String(), "");
	BString t("abc", 2);
	EXPECT_STREQ(t.String(), "ab");
	t.SetTo('x', 3);
	EXPECT_STREQ(t.String(), "xxx");
}

TEST(String, AppendingItselfAndReplacingWithAliasedArguments)
{
	BString s("ab");
	// The argument points into the string's own buffer, which may move as it grows, so the source
	// bytes have to survive the change.
	s.Append(s.String());
	EXPECT_STREQ(s.String(), "abab");
	s.Prepend(s);
	EXPECT_STREQ(s.String(), "abababab");
	// The source starts two bytes into the string's own text, so 6 of the 8 bytes remain.
	s.SetTo(s.String() + 2);
	EXPECT_STREQ(s.String(), "ababab");
	BString r("a-b-c");
	// Both dashes become "a-b-c" as it read before the call, giving a, a-b-c, b, a-b-c, c joined
	// together. Text already put in is not searched again.
	r.ReplaceAll("-", r.String()); // the replacement is the original text
	EXPECT_STREQ(r.String(), "aa-b-cba-b-cc");
}

TEST(String, Searching)
{
	const BString s("abcabcABC");
	// The offset means different things in the two directions. FindFirst starts there, so "abc"
	// from 1 is found at 3. For FindLast it is the limit at which a match must have ended: with 4,
	// the "abc" at 3 would end at 6, so the answer is 0.
	struct
	{
		const char* what;
		int32 offset;
		int32 first;
		int32 last;
		int32 ifirst;
	} cases[] = {
	    // FindFirst(what, offset), FindLast(what, offset), IFindFirst(what, offset)
	    {"abc", 0, 0, B_ERROR, 0},
	    {"abc", 1, 3, B_ERROR, 3},
	    {"abc", 4, B_ERROR, 0, 6},
	    {"abc", 100, B_ERROR, 3, B_ERROR},
	    {"ABC", 0, 6, B_ERROR, 0},
	    {"cab", 0, 2, B_ERROR, 2},
	    {"", 2, 2, 2, 2},
	    {"abcabcABCx", 0, B_ERROR, B_ERROR, B_ERROR},
	};
	for (auto& c : cases) {
		// Adds the search text and offset to a failure message, since the rows share the same
		// three checks.
		SCOPED_TRACE(testing::Message() << c.what << " @" << c.offset);
		EXPECT_EQ(s.FindFirst(c.what, c.offset), c.first);
		EXPECT_EQ(s.FindLast(c.what, c.offset), c.last);
		EXPECT_EQ(s.IFindFirst(c.what, c.offset), c.ifirst);
	}
	EXPECT_EQ(s.FindLast("abc"), 3);
	EXPECT_EQ(s.IFindLast("abc"), 6);
	EXPECT_EQ(s.FindFirst('c'), 2);
	EXPECT_EQ(s.FindFirst('c', 3), 5);
	EXPECT_EQ(s.FindLast('a'), 3);
	// The 'a' at 3 ends at 4, past the limit of 3, so the one at 0 is found; with a limit of 0 not
	// even that one fits.
	EXPECT_EQ(s.FindLast('a', 3), 0);
	EXPECT_EQ(s.FindLast('a', 0), B_ERROR);
	EXPECT_EQ(s.FindFirst('z'), B_ERROR);
}

TEST(String, Replacing)
{
	BString s("one two one two one");
	// Each replacement works on a temporary copy, so s keeps its text for the next line.
	EXPECT_STREQ(BString(s).ReplaceFirst("one", "1").String(), "1 two one two one");
	EXPECT_STREQ(BString(s).ReplaceLast("one", "1").String(), "one two one two 1");
	EXPECT_STREQ(BString(s).ReplaceAll("one", "1").String(), "1 two 1 two 1");
	// The third argument of ReplaceAll is a start offset: from 1 on, the "one" at 0 is out of
	// reach.
	EXPECT_STREQ(BString(s).ReplaceAll("one", "1", 1).String(), "one two 1 two 1");
	// The third argument of Replace is a count instead, so two of the three matches go.
	EXPECT_STREQ(BString(s).Replace("one", "", 2).String(), " two  two one");
	EXPECT_STREQ(BString(s).IReplaceAll("ONE", "x").String(), "x two x two x");
	EXPECT_STREQ(BString("aaa").ReplaceAll("aa", "a").String(), "aa"); // no re-scan
	EXPECT_STREQ(BString("a.b.c").ReplaceAll('.', '/').String(), "a/b/c");
	EXPECT_STREQ(BString("a.b.c").ReplaceLast('.', '/').String(), "a.b/c");
	// Each byte found in the set is replaced by the whole second string, not by the byte at the
	// same place in it.
	EXPECT_STREQ(BString("a:b;c").ReplaceSet(":;", "--").String(), "a--b--c");
	EXPECT_STREQ(BString("abcabc").RemoveAll("b").String(), "acac");
	EXPECT_STREQ(BString("abcabc").RemoveLast("b").String(), "abcac");
	EXPECT_STREQ(BString("a-b_c").RemoveSet("-_").String(), "abc");
}

TEST(String, ComparingAndSorting)
{
	EXPECT_TRUE(BString("abc") < BString("abd"));
	EXPECT_TRUE(BString("abc") == "abc");
	EXPECT_TRUE("abc" == BString("abc"));
	EXPECT_TRUE("abd" > BString("abc"));
	EXPECT_TRUE(BString("ab") < "abc");
	EXPECT_EQ(BString("Hello").ICompare("hELLO"), 0);
	// The length limits the comparison: "Hel" equals "Hel", but with four bytes 'l' sorts before
	// 'p'.
	EXPECT_EQ(BString("Hello").Compare("Help", 3), 0);
	EXPECT_LT(BString("Hello").Compare("Help", 4), 0);
	EXPECT_NE(BString("Hello").Compare("hello"), 0);
	EXPECT_TRUE(BString("Archive.ZIP").IEndsWith(".zip"));
	EXPECT_FALSE(BString("zip").EndsWith("a.zip"));

	std::vector<BString> names = {"b", "C", "a"};
	// Ignoring case puts "C" last; by byte value it would come first, as capitals precede small
	// letters in ASCII.
	std::sort(names.begin(), names.end(),
	    [](const BString& x, const BString& y) { return ICompare(x, y) < 0; });
	EXPECT_STREQ(names[0].String(), "a");
	EXPECT_STREQ(names[2].String(), "C");
}

TEST(String, StreamingNumbers)
{
	BString s;
	// The casts pick the stream overloads for values that do not fit an int32. Floating-point
	// numbers get two decimals, so 2/3 reads 0.67, and a bool is written as a word.
	s << "n=" << 42 << ' ' << int64(-5000000000LL) << ' ' << uint32(4000000000u) << ' ' << 1.5f
	  << ' ' << 2.0 / 3.0 << ' ' << true;
	EXPECT_STREQ(s.String(), "n=42 -5000000000 4000000000 1.50 0.67 true");
	BString f;
	f.SetToFormat("%s-%03d", "x", 7);
	EXPECT_STREQ(f.String(), "x-007");
}

TEST(String, LockBufferWritesInPlace)
{
	BString s("abc");
	char* buffer = s.LockBuffer(10);
	ASSERT_NE(buffer, nullptr);
	EXPECT_STREQ(buffer, "abc");
	// Ten digits and a terminator are written, so the size given to LockBuffer does not include
	// the terminator.
	strcpy(buffer, "0123456789");
	s.UnlockBuffer();
	EXPECT_EQ(s.Length(), 10);
	// UnlockBuffer without an argument takes the length from the first zero byte, here 2.
	s.LockBuffer(0)[2] = '\0';
	s.UnlockBuffer();
	EXPECT_STREQ(s.String(), "01");
	s.LockBuffer(5);
	// An explicit length overrides the terminator and cuts "01" to its first byte.
	s.UnlockBuffer(1);
	EXPECT_STREQ(s.String(), "0");
}

TEST(String, CaseEscapesAndCharacters)
{
	EXPECT_STREQ(BString("hELLO wORLD").Capitalize().String(), "Hello world");
	// The dash separates words too, so the x after it is capitalized.
	EXPECT_STREQ(BString("hELLO wORLD-x").CapitalizeEachWord().String(), "Hello World-X");
	EXPECT_STREQ(BString("AbC").ToLower().String(), "abc");
	EXPECT_STREQ(BString("AbC").ToUpper().String(), "ABC");
	BString escaped;
	escaped.CharacterEscape("a b\"c", " \"", '\\');
	EXPECT_STREQ(escaped.String(), "a\\ b\\\"c");
	escaped.CharacterDeescape('\\');
	EXPECT_STREQ(escaped.String(), "a b\"c");
	EXPECT_STREQ(BString("  x y \t\n").Trim().String(), "x y");
	BString utf("h\xc3\xa9llo");
	// The accented letter takes two bytes, hence 6 bytes but 5 characters.
	EXPECT_EQ(utf.Length(), 6);
	EXPECT_EQ(utf.CountChars(), 5);
	EXPECT_EQ(utf.ByteAt(100), 0);
	EXPECT_EQ(utf[0], 'h');
	BString into;
	// Offset 3 skips the h and the two-byte letter; the length of 100 is clipped to the three
	// bytes left.
	utf.CopyInto(into, 3, 100);
	EXPECT_STREQ(into.String(), "llo");
	BString moved;
	// Unlike CopyInto, this also removes the bytes from the source.
	utf.MoveInto(moved, 0, 1);
	EXPECT_STREQ(moved.String(), "h");
	EXPECT_STREQ(utf.String(), "\xc3\xa9llo");
}
