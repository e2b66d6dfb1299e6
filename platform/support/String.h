// BString: a plain, owned, byte string.
//
// The string owns its bytes and always ends in a zero, so String() is never null (an empty
// string gives ""). Offsets and lengths are in bytes; CountChars counts UTF-8 characters. Null
// arguments are treated as empty strings, and offsets or lengths outside the string are clipped
// to it, so that text handling never reads past the end. A BString is used by one thread at a
// time; copies are independent.
//
// LockBuffer(maxLength) hands out the bytes for writing in place: the caller writes at most
// maxLength bytes plus the zero, then UnlockBuffer(length) fixes the length (strlen when -1).
// Between the two, only UnlockBuffer may be called.
#pragma once

#include <support/SupportDefs.h>

#include <string>

class BString
{
public:
	BString();
	BString(const char* string);
	BString(const char* string, int32 maxLength);
	BString(const BString& string);
	BString(BString&& string) noexcept;
	~BString();

	const char* String() const { return fData.c_str(); }
	int32 Length() const { return static_cast<int32>(fData.size()); }
	int32 CountChars() const;
	bool IsEmpty() const { return fData.empty(); }
	uint32 HashValue() const;

	// Assignment.
	BString& operator=(const BString& string);
	BString& operator=(BString&& string) noexcept;
	BString& operator=(const char* string);
	BString& operator=(char c);

	BString& SetTo(const char* string);
	BString& SetTo(const char* string, int32 maxLength);
	BString& SetTo(const BString& string);
	BString& SetTo(const BString& string, int32 maxLength);
	BString& SetTo(char c, int32 count);
	// Takes the other string's bytes and leaves it empty.
	BString& Adopt(BString& from);
	BString& Adopt(BString& from, int32 maxLength);
	BString& SetToFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

	BString& CopyInto(BString& into, int32 fromOffset, int32 length) const;
	void CopyInto(char* into, int32 fromOffset, int32 length) const;

	// Appending, prepending, inserting.
	BString& operator+=(const BString& string);
	BString& operator+=(const char* string);
	BString& operator+=(char c);

	BString& Append(const BString& string);
	BString& Append(const char* string);
	BString& Append(const BString& string, int32 length);
	BString& Append(const char* string, int32 length);
	BString& Append(char c, int32 count);

	BString& Prepend(const BString& string);
	BString& Prepend(const char* string);
	BString& Prepend(const BString& string, int32 length);
	BString& Prepend(const char* string, int32 length);
	BString& Prepend(char c, int32 count);

	// An insert position past the end appends; a negative one is refused.
	BString& Insert(const char* string, int32 position);
	BString& Insert(const char* string, int32 length, int32 position);
	BString& Insert(const char* string, int32 fromOffset, int32 length, int32 position);
	BString& Insert(const BString& string, int32 position);
	BString& Insert(const BString& string, int32 length, int32 position);
	BString& Insert(const BString& string, int32 fromOffset, int32 length, int32 position);
	BString& Insert(char c, int32 count, int32 position);

	// Removing.
	BString& Truncate(int32 newLength, bool lazy = true);
	BString& Remove(int32 from, int32 length);
	BString& RemoveFirst(const BString& string);
	BString& RemoveFirst(const char* string);
	BString& RemoveLast(const BString& string);
	BString& RemoveLast(const char* string);
	BString& RemoveAll(const BString& string);
	BString& RemoveAll(const char* string);
	BString& RemoveSet(const char* setOfCharsToRemove);
	BString& MoveInto(BString& into, int32 from, int32 length);
	void MoveInto(char* into, int32 from, int32 length);
	// Removes leading and trailing white space.
	BString& Trim();

	// Comparing: byte order (strcmp), ICompare ignoring ASCII case.
	bool operator<(const BString& string) const { return Compare(string) < 0; }
	bool operator<=(const BString& string) const { return Compare(string) <= 0; }
	bool operator==(const BString& string) const;
	bool operator>=(const BString& string) const { return Compare(string) >= 0; }
	bool operator>(const BString& string) const { return Compare(string) > 0; }
	bool operator!=(const BString& string) const { return !(*this == string); }

	bool operator<(const char* string) const { return Compare(string) < 0; }
	bool operator<=(const char* string) const { return Compare(string) <= 0; }
	bool operator==(const char* string) const { return Compare(string) == 0; }
	bool operator>=(const char* string) const { return Compare(string) >= 0; }
	bool operator>(const char* string) const { return Compare(string) > 0; }
	bool operator!=(const char* string) const { return Compare(string) != 0; }

	int Compare(const BString& string) const;
	int Compare(const char* string) const;
	int Compare(const BString& string, int32 length) const;
	int Compare(const char* string, int32 length) const;
	int ICompare(const BString& string) const;
	int ICompare(const char* string) const;
	int ICompare(const BString& string, int32 length) const;
	int ICompare(const char* string, int32 length) const;

	bool StartsWith(const char* prefix) const;
	bool EndsWith(const char* suffix) const;
	bool IStartsWith(const char* prefix) const;
	bool IEndsWith(const char* suffix) const;

	// Searching: the byte offset of the match, or B_ERROR (-1). A match FindLast finds lies
	// entirely before beforeOffset.
	int32 FindFirst(const BString& string) const;
	int32 FindFirst(const char* string) const;
	int32 FindFirst(const BString& string, int32 fromOffset) const;
	int32 FindFirst(const char* string, int32 fromOffset) const;
	int32 FindFirst(char c) const;
	int32 FindFirst(char c, int32 fromOffset) const;

	int32 FindLast(const BString& string) const;
	int32 FindLast(const char* string) const;
	int32 FindLast(const BString& string, int32 beforeOffset) const;
	int32 FindLast(const char* string, int32 beforeOffset) const;
	int32 FindLast(char c) const;
	int32 FindLast(char c, int32 beforeOffset) const;

	int32 IFindFirst(const BString& string) const;
	int32 IFindFirst(const char* string) const;
	int32 IFindFirst(const BString& string, int32 fromOffset) const;
	int32 IFindFirst(const char* string, int32 fromOffset) const;
	int32 IFindLast(const BString& string) const;
	int32 IFindLast(const char* string) const;
	int32 IFindLast(const BString& string, int32 beforeOffset) const;
	int32 IFindLast(const char* string, int32 beforeOffset) const;

	// Replacing.
	BString& ReplaceFirst(char replaceThis, char withThis);
	BString& ReplaceLast(char replaceThis, char withThis);
	BString& ReplaceAll(char replaceThis, char withThis, int32 fromOffset = 0);
	BString& Replace(char replaceThis, char withThis, int32 maxReplaceCount, int32 fromOffset = 0);
	BString& ReplaceFirst(const char* replaceThis, const char* withThis);
	BString& ReplaceLast(const char* replaceThis, const char* withThis);
	BString& ReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset = 0);
	BString& Replace(
	    const char* replaceThis, const char* withThis, int32 maxReplaceCount, int32 fromOffset = 0);

	BString& IReplaceFirst(char replaceThis, char withThis);
	BString& IReplaceLast(char replaceThis, char withThis);
	BString& IReplaceAll(char replaceThis, char withThis, int32 fromOffset = 0);
	BString& IReplace(char replaceThis, char withThis, int32 maxReplaceCount, int32 fromOffset = 0);
	BString& IReplaceFirst(const char* replaceThis, const char* withThis);
	BString& IReplaceLast(const char* replaceThis, const char* withThis);
	BString& IReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset = 0);
	BString& IReplace(
	    const char* replaceThis, const char* withThis, int32 maxReplaceCount, int32 fromOffset = 0);

	BString& ReplaceSet(const char* setOfChars, char with);
	BString& ReplaceSet(const char* setOfChars, const char* with);

	// Character access; out of range gives 0.
	char operator[](int32 index) const { return ByteAt(index); }
	char ByteAt(int32 index) const;

	// Writing in place (see the class comment).
	char* LockBuffer(int32 maxLength);
	BString& UnlockBuffer(int32 length = -1);

	// Case (ASCII letters only).
	BString& ToLower();
	BString& ToUpper();
	BString& Capitalize();
	BString& CapitalizeEachWord();

	// Escaping: puts escapeWith before each character of the set; removes every escapeChar and
	// keeps the character it escaped.
	BString& CharacterEscape(const char* original, const char* setOfCharsToEscape, char escapeWith);
	BString& CharacterEscape(const char* setOfCharsToEscape, char escapeWith);
	BString& CharacterDeescape(const char* original, char escapeChar);
	BString& CharacterDeescape(char escapeChar);

	// Appending text forms of values. Floating-point values get two decimals.
	BString& operator<<(const char* string);
	BString& operator<<(const BString& string);
	BString& operator<<(char c);
	BString& operator<<(bool value);
	BString& operator<<(int value);
	BString& operator<<(unsigned int value);
	BString& operator<<(long value);
	BString& operator<<(unsigned long value);
	BString& operator<<(long long value);
	BString& operator<<(unsigned long long value);
	BString& operator<<(float value);
	BString& operator<<(double value);

private:
	// Clips [offset, offset + length) to the string; false when nothing of it is inside.
	bool _Clip(int32& offset, int32& length) const;
	int32 _Find(const char* string, int32 fromOffset, bool ignoreCase) const;
	int32 _FindLast(const char* string, int32 beforeOffset, bool ignoreCase) const;
	BString& _Replace(const char* replaceThis, const char* withThis, int32 maxCount,
	    int32 fromOffset, bool ignoreCase, bool fromEnd);
	BString& _ReplaceChar(char replaceThis, char withThis, int32 maxCount, int32 fromOffset,
	    bool ignoreCase, bool fromEnd);

	std::string fData;
	bool fLocked;
};

bool operator<(const char* a, const BString& b);
bool operator<=(const char* a, const BString& b);
bool operator==(const char* a, const BString& b);
bool operator>(const char* a, const BString& b);
bool operator>=(const char* a, const BString& b);
bool operator!=(const char* a, const BString& b);

// Comparison functions in the shapes sort helpers take: by reference and by pointer.
int Compare(const BString& a, const BString& b);
int ICompare(const BString& a, const BString& b);
int Compare(const BString* a, const BString* b);
int ICompare(const BString* a, const BString* b);
