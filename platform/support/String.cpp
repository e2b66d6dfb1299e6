/*
 * Implements a byte string on top of std::string, with int32 offsets and lengths that count bytes,
 * not characters. The many overloads funnel into a few workers: inserting into the Insert() with a
 * source offset, searching into _Find() and _FindLast(), and replacing or removing text into
 * _Replace() and _ReplaceChar(). Arguments may point into the string's own bytes in many calls, so
 * those build a copy or a separate result first and then swap it in. Editing methods return a
 * reference so that calls can be chained. LockBuffer() and UnlockBuffer() must be called in pairs,
 * which fLocked enforces.
 */
#include <support/String.h>

#include <support/Debug.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Lets a null C string pass as an empty one, since std::string and the C string functions do not
// accept null.
const char*
safe(const char* string)
{
	return string != nullptr ? string : "";
}

// Length of string, at most maxLength bytes (a negative maxLength means no limit).
size_t
bounded_length(const char* string, int32 maxLength)
{
	if (string == nullptr || maxLength == 0)
		return 0;
	if (maxLength < 0)
		return strlen(string);
	// strnlen() does not read beyond the limit, so a buffer without a terminator is acceptable if
	// it holds maxLength bytes.
	return strnlen(string, maxLength);
}

// tolower() is defined only for unsigned char values and EOF, and a plain char above 0x7f may be
// negative, hence the cast. It works byte by byte, so in the C locale multi-byte UTF-8 characters
// stay as they are.
char
lower(char c)
{
	return static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

char
upper(char c)
{
	return static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

// Tests whether pattern's first length bytes stand at offset at. A length of 0 matches at any
// offset up to the end, which is why an empty prefix or suffix is accepted and an empty search
// string is found.
bool
match_at(const std::string& data, size_t at, const char* pattern, size_t length, bool ignoreCase)
{
	if (at + length > data.size())
		return false;
	if (!ignoreCase)
		return memcmp(data.data() + at, pattern, length) == 0;
	return strncasecmp(data.data() + at, pattern, length) == 0;
}

} // namespace

BString::BString() : fLocked(false) {}

BString::BString(const char* string) : fData(safe(string)), fLocked(false) {}

BString::BString(const char* string, int32 maxLength) :
    fData(safe(string), bounded_length(string, maxLength)), fLocked(false)
{
}

BString::BString(const BString& string) : fData(string.fData), fLocked(false) {}

// The lock flag belongs to each object and does not travel with the bytes.
BString::BString(BString&& string) noexcept : fData(std::move(string.fData)), fLocked(false)
{
	// A moved-from std::string holds unspecified contents; clearing it guarantees that the source
	// is empty.
	string.fData.clear();
}

BString::~BString() {}

int32
BString::CountChars() const
{
	// Every byte that does not continue a UTF-8 sequence starts a character.
	int32 count = 0;
	// For example "é" is stored as 0xc3 0xa9: 0xc3 & 0xc0 is 0xc0 and counts, 0xa9 & 0xc0 is 0x80
	// and does not, so the result is 1.
	for (unsigned char c : fData) {
		if ((c & 0xc0) != 0x80)
			count++;
	}
	return count;
}

uint32
BString::HashValue() const
{
	// FNV-1a: cheap, and stable across runs and processes.
	uint32 hash = 2166136261u;
	// Reading each byte as unsigned keeps bytes above 0x7f from being sign-extended into the upper
	// bits of the hash. The multiplication wraps modulo 2^32 by design, and an empty string
	// returns the starting value.
	for (unsigned char c : fData) {
		hash ^= c;
		hash *= 16777619u;
	}
	return hash;
}

BString&
BString::operator=(const BString& string)
{
	if (this != &string)
		fData = string.fData;
	return *this;
}

BString&
BString::operator=(BString&& string) noexcept
{
	if (this != &string) {
		fData = std::move(string.fData);
		string.fData.clear();
	}
	return *this;
}

BString&
BString::operator=(const char* string)
{
	return SetTo(string);
}

BString&
BString::operator=(char c)
{
	return SetTo(c, 1);
}

BString&
BString::SetTo(const char* string)
{
	// The argument may point into our own bytes.
	std::string copy(safe(string));
	fData.swap(copy);
	return *this;
}

BString&
BString::SetTo(const char* string, int32 maxLength)
{
	std::string copy(safe(string), bounded_length(string, maxLength));
	fData.swap(copy);
	return *this;
}

BString&
BString::SetTo(const BString& string)
{
	return *this = string;
}

// A negative maxLength means no limit. Passing the string itself is fine: either the assignment
// sees the same object and does nothing, or the shortened copy is complete before the swap.
BString&
BString::SetTo(const BString& string, int32 maxLength)
{
	if (maxLength < 0 || maxLength >= string.Length())
		return *this = string;
	std::string copy(string.fData, 0, maxLength);
	fData.swap(copy);
	return *this;
}

BString&
BString::SetTo(char c, int32 count)
{
	// A negative count would turn into a huge size, so it is taken as 0 and empties the string.
	fData.assign(count > 0 ? count : 0, c);
	return *this;
}

BString&
BString::Adopt(BString& from)
{
	if (&from != this) {
		fData = std::move(from.fData);
		from.fData.clear();
	}
	return *this;
}

// The source is emptied completely, even of bytes beyond maxLength: adopting "hello" with a limit
// of 2 leaves "he" here and nothing there. If from is this same string, the call just truncates
// it.
BString&
BString::Adopt(BString& from, int32 maxLength)
{
	Adopt(from);
	if (maxLength >= 0 && maxLength < Length())
		fData.resize(maxLength);
	return *this;
}

// Formats twice, first to measure and then to write. The old bytes stay until the final swap, so
// an argument may be this string's own text. A formatting error leaves the string empty.
BString&
BString::SetToFormat(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	va_list copy;
	// The measuring pass uses up its argument list, so it works on a copy and leaves args for the
	// writing pass.
	va_copy(copy, args);
	int length = vsnprintf(nullptr, 0, safe(format), copy);
	va_end(copy);
	if (length < 0) {
		fData.clear();
	} else {
		std::string text(length, '\0');
		// The size is length + 1 because vsnprintf() counts the terminator. That last zero lands
		// on the terminator std::string already keeps behind its data.
		vsnprintf(text.data(), length + 1, safe(format), args);
		fData.swap(text);
	}
	va_end(args);
	return *this;
}

// Cuts a range down to the part inside the string and returns false if nothing is left. In a
// string of 10 bytes, offset -2 with length 5 becomes offset 0 with length 3, and offset 6 with
// length 9 becomes length 4. On false the two arguments may already have been changed, so callers
// must not use them.
bool
BString::_Clip(int32& offset, int32& length) const
{
	if (length < 0 || offset >= Length())
		return false;
	if (offset < 0) {
		length += offset;
		offset = 0;
	}
	// Comparing with what remains after offset avoids an overflow in offset + length when length
	// is very large.
	if (length > Length() - offset)
		length = Length() - offset;
	return length > 0;
}

// An empty or out-of-range request clears the target, while copying onto itself leaves the string
// untouched.
BString&
BString::CopyInto(BString& into, int32 fromOffset, int32 length) const
{
	if (&into == this)
		return into;
	if (!_Clip(fromOffset, length))
		into.fData.clear();
	else
		into.fData.assign(fData, fromOffset, length);
	return into;
}

void
BString::CopyInto(char* into, int32 fromOffset, int32 length) const
{
	// Copies bytes only, without a terminating zero, as the caller sized the buffer.
	if (into == nullptr || !_Clip(fromOffset, length))
		return;
	memcpy(into, fData.data() + fromOffset, length);
}

BString&
BString::operator+=(const BString& string)
{
	return Append(string);
}

BString&
BString::operator+=(const char* string)
{
	return Append(string);
}

BString&
BString::operator+=(char c)
{
	fData.push_back(c);
	return *this;
}

BString&
BString::Append(const BString& string)
{
	fData.append(string.fData);
	return *this;
}

BString&
BString::Append(const char* string)
{
	return Append(string, -1);
}

// A negative or too large length means the whole argument.
BString&
BString::Append(const BString& string, int32 length)
{
	if (length < 0 || length > string.Length())
		length = string.Length();
	fData.append(string.fData, 0, length);
	return *this;
}

BString&
BString::Append(const char* string, int32 length)
{
	size_t n = bounded_length(string, length);
	// Null also gives 0 here, so no copy is ever made from a null pointer.
	if (n > 0) {
		std::string copy(string, n); // the argument may point into our own bytes
		fData.append(copy);
	}
	return *this;
}

BString&
BString::Append(char c, int32 count)
{
	if (count > 0)
		fData.append(count, c);
	return *this;
}

BString&
BString::Prepend(const BString& string)
{
	return Insert(string, 0);
}

BString&
BString::Prepend(const char* string)
{
	return Insert(string, 0);
}

BString&
BString::Prepend(const BString& string, int32 length)
{
	return Insert(string, length, 0);
}

BString&
BString::Prepend(const char* string, int32 length)
{
	return Insert(string, length, 0);
}

BString&
BString::Prepend(char c, int32 count)
{
	return Insert(c, count, 0);
}

BString&
BString::Insert(const char* string, int32 position)
{
	return Insert(string, 0, -1, position);
}

BString&
BString::Insert(const char* string, int32 length, int32 position)
{
	return Insert(string, 0, length, position);
}

// Inserts up to length bytes of the argument, starting at fromOffset; a negative length takes all
// the rest. Inserting "abcdef" with offset 2 and length 3 at position 1 of "XY" takes "cde" and
// gives "XcdeY". A negative position or offset changes nothing.
BString&
BString::Insert(const char* string, int32 fromOffset, int32 length, int32 position)
{
	if (string == nullptr || position < 0 || fromOffset < 0)
		return *this;
	size_t available = strlen(string);
	if (static_cast<size_t>(fromOffset) >= available)
		return *this;
	size_t n = available - fromOffset;
	if (length >= 0 && static_cast<size_t>(length) < n)
		n = length;
	std::string copy(string + fromOffset, n);
	// A position past the end is pulled back to it, because std::string::insert() throws there;
	// the text is then appended.
	fData.insert(std::min<size_t>(position, fData.size()), copy);
	return *this;
}

BString&
BString::Insert(const BString& string, int32 position)
{
	return Insert(string, 0, -1, position);
}

BString&
BString::Insert(const BString& string, int32 length, int32 position)
{
	return Insert(string, 0, length, position);
}

BString&
BString::Insert(const BString& string, int32 fromOffset, int32 length, int32 position)
{
	if (position < 0 || fromOffset < 0 || fromOffset >= string.Length())
		return *this;
	int32 n = string.Length() - fromOffset;
	if (length >= 0 && length < n)
		n = length;
	// The source may be this very string, so the piece is taken out before fData changes.
	std::string copy(string.fData, fromOffset, n);
	fData.insert(std::min<size_t>(position, fData.size()), copy);
	return *this;
}

BString&
BString::Insert(char c, int32 count, int32 position)
{
	if (count <= 0 || position < 0)
		return *this;
	fData.insert(std::min<size_t>(position, fData.size()), count, c);
	return *this;
}

// Only shortens, never pads: a newLength beyond the end keeps all bytes. With lazy set the spare
// capacity stays for later growth; otherwise the string asks for it to be released.
BString&
BString::Truncate(int32 newLength, bool lazy)
{
	if (newLength < 0)
		newLength = 0;
	if (newLength < Length())
		fData.resize(newLength);
	if (!lazy)
		fData.shrink_to_fit();
	return *this;
}

BString&
BString::Remove(int32 from, int32 length)
{
	if (_Clip(from, length))
		fData.erase(from, length);
	return *this;
}

BString&
BString::RemoveFirst(const BString& string)
{
	return RemoveFirst(string.String());
}

BString&
BString::RemoveFirst(const char* string)
{
	return _Replace(string, "", 1, 0, false, false);
}

BString&
BString::RemoveLast(const BString& string)
{
	return RemoveLast(string.String());
}

BString&
BString::RemoveLast(const char* string)
{
	return _Replace(string, "", 1, 0, false, true);
}

BString&
BString::RemoveAll(const BString& string)
{
	return RemoveAll(string.String());
}

// Goes through the string once without looking again at what it has joined: removing "ab" from
// "aabb" leaves "ab".
BString&
BString::RemoveAll(const char* string)
{
	return _Replace(string, "", INT32_MAX, 0, false, false);
}

BString&
BString::RemoveSet(const char* setOfCharsToRemove)
{
	if (setOfCharsToRemove == nullptr || *setOfCharsToRemove == '\0')
		return *this;
	std::string kept;
	kept.reserve(fData.size());
	for (char c : fData) {
		if (strchr(setOfCharsToRemove, c) == nullptr)
			kept.push_back(c);
	}
	fData.swap(kept);
	return *this;
}

// The range is passed by value to both calls, so each clips it in the same way and exactly the
// copied bytes are removed. Copying has to come first.
BString&
BString::MoveInto(BString& into, int32 from, int32 length)
{
	if (&into == this)
		return into;
	CopyInto(into, from, length);
	Remove(from, length);
	return into;
}

void
BString::MoveInto(char* into, int32 from, int32 length)
{
	// Returning here keeps the bytes in the string when there is nowhere to put them.
	if (into == nullptr)
		return;
	CopyInto(into, from, length);
	Remove(from, length);
}

BString&
BString::Trim()
{
	size_t start = 0;
	while (start < fData.size() && isspace(static_cast<unsigned char>(fData[start])))
		start++;
	size_t end = fData.size();
	// The bound is start, not 0, so a string of spaces alone ends with both at the same place and
	// becomes empty. For "  ab ", start stops at 2 and end at 4, leaving two bytes.
	while (end > start && isspace(static_cast<unsigned char>(fData[end - 1])))
		end--;
	fData = fData.substr(start, end - start);
	return *this;
}

// Compares all bytes, embedded zeros included, whereas the Compare() methods stop at the first
// zero.
bool
BString::operator==(const BString& string) const
{
	return fData == string.fData;
}

int
BString::Compare(const BString& string) const
{
	return strcmp(String(), string.String());
}

// The order is that of strcmp(), by unsigned byte value. A null argument compares equal to an
// empty string.
int
BString::Compare(const char* string) const
{
	return strcmp(String(), safe(string));
}

int
BString::Compare(const BString& string, int32 length) const
{
	// Without this test a negative length would become a huge limit for strncmp(). Comparing no
	// bytes counts as equal.
	return length <= 0 ? 0 : strncmp(String(), string.String(), length);
}

int
BString::Compare(const char* string, int32 length) const
{
	return length <= 0 ? 0 : strncmp(String(), safe(string), length);
}

int
BString::ICompare(const BString& string) const
{
	return strcasecmp(String(), string.String());
}

int
BString::ICompare(const char* string) const
{
	return strcasecmp(String(), safe(string));
}

int
BString::ICompare(const BString& string, int32 length) const
{
	return length <= 0 ? 0 : strncasecmp(String(), string.String(), length);
}

int
BString::ICompare(const char* string, int32 length) const
{
	return length <= 0 ? 0 : strncasecmp(String(), safe(string), length);
}

bool
BString::StartsWith(const char* prefix) const
{
	return match_at(fData, 0, safe(prefix), strlen(safe(prefix)), false);
}

bool
BString::EndsWith(const char* suffix) const
{
	size_t n = strlen(safe(suffix));
	// The size test must come before the subtraction. For "ab" and the suffix "abc", 2 - 3 wraps
	// around, and adding 3 in match_at() wraps back to 2, which would pass its bounds check and
	// read in front of the data.
	return n <= fData.size() && match_at(fData, fData.size() - n, safe(suffix), n, false);
}

bool
BString::IStartsWith(const char* prefix) const
{
	return match_at(fData, 0, safe(prefix), strlen(safe(prefix)), true);
}

bool
BString::IEndsWith(const char* suffix) const
{
	size_t n = strlen(safe(suffix));
	return n <= fData.size() && match_at(fData, fData.size() - n, safe(suffix), n, true);
}

// Tries each offset from fromOffset upwards and returns the first match, or B_ERROR. Looking for
// "an" in "banana" from offset 2 gives 3. A negative offset starts at 0, and one beyond the end
// finds nothing.
int32
BString::_Find(const char* string, int32 fromOffset, bool ignoreCase) const
{
	if (string == nullptr)
		return B_ERROR;
	if (fromOffset < 0)
		fromOffset = 0;
	size_t n = strlen(string);
	for (size_t at = fromOffset; at + n <= fData.size(); at++) {
		if (match_at(fData, at, string, n, ignoreCase))
			return static_cast<int32>(at);
	}
	return B_ERROR;
}

// Walks backwards from the last offset at which the text still fits. In "banana", searching for
// "an" before 4 starts at 4 - 2 = 2 and finds it at 1; before 6 it starts at 4 and finds it at 3.
int32
BString::_FindLast(const char* string, int32 beforeOffset, bool ignoreCase) const
{
	if (string == nullptr || beforeOffset < 0)
		return B_ERROR;
	int32 n = static_cast<int32>(strlen(string));
	// The whole match lies before beforeOffset.
	int32 start = std::min(beforeOffset, Length()) - n;
	// The offsets are signed so that the loop can end below 0. A pattern longer than the searched
	// part makes start negative, and the loop does not run.
	for (int32 at = start; at >= 0; at--) {
		if (match_at(fData, at, string, n, ignoreCase))
			return at;
	}
	return B_ERROR;
}

int32
BString::FindFirst(const BString& string) const
{
	return _Find(string.String(), 0, false);
}

int32
BString::FindFirst(const char* string) const
{
	return _Find(string, 0, false);
}

int32
BString::FindFirst(const BString& string, int32 fromOffset) const
{
	return _Find(string.String(), fromOffset, false);
}

int32
BString::FindFirst(const char* string, int32 fromOffset) const
{
	return _Find(string, fromOffset, false);
}

int32
BString::FindFirst(char c) const
{
	return FindFirst(c, 0);
}

int32
BString::FindFirst(char c, int32 fromOffset) const
{
	if (fromOffset < 0)
		fromOffset = 0;
	size_t at = fData.find(c, fromOffset);
	return at == std::string::npos ? B_ERROR : static_cast<int32>(at);
}

int32
BString::FindLast(const BString& string) const
{
	return _FindLast(string.String(), Length(), false);
}

int32
BString::FindLast(const char* string) const
{
	return _FindLast(string, Length(), false);
}

int32
BString::FindLast(const BString& string, int32 beforeOffset) const
{
	return _FindLast(string.String(), beforeOffset, false);
}

int32
BString::FindLast(const char* string, int32 beforeOffset) const
{
	return _FindLast(string, beforeOffset, false);
}

int32
BString::FindLast(char c) const
{
	return FindLast(c, Length());
}

int32
BString::FindLast(char c, int32 beforeOffset) const
{
	// With 0 the subtraction below would give -1, which std::string reads as "from the very end",
	// so the whole string would be searched.
	if (beforeOffset <= 0 || fData.empty())
		return B_ERROR;
	// rfind() includes its start position, so one is subtracted to keep the match before
	// beforeOffset. In "a/b/c", looking for '/' before 3 starts at 2 and finds 1.
	size_t at = fData.rfind(c, beforeOffset - 1);
	return at == std::string::npos ? B_ERROR : static_cast<int32>(at);
}

int32
BString::IFindFirst(const BString& string) const
{
	return _Find(string.String(), 0, true);
}

int32
BString::IFindFirst(const char* string) const
{
	return _Find(string, 0, true);
}

int32
BString::IFindFirst(const BString& string, int32 fromOffset) const
{
	return _Find(string.String(), fromOffset, true);
}

int32
BString::IFindFirst(const char* string, int32 fromOffset) const
{
	return _Find(string, fromOffset, true);
}

int32
BString::IFindLast(const BString& string) const
{
	return _FindLast(string.String(), Length(), true);
}

int32
BString::IFindLast(const char* string) const
{
	return _FindLast(string, Length(), true);
}

int32
BString::IFindLast(const BString& string, int32 beforeOffset) const
{
	return _FindLast(string.String(), beforeOffset, true);
}

int32
BString::IFindLast(const char* string, int32 beforeOffset) const
{
	return _FindLast(string, beforeOffset, true);
}

// Common worker for replacing and removing text, where removal passes an empty replacement. An
// empty pattern or a maxCount of zero or less changes nothing. With fromEnd it replaces just the
// last match, whatever maxCount says; its callers here pass 1.
BString&
BString::_Replace(const char* replaceThis, const char* withThis, int32 maxCount, int32 fromOffset,
    bool ignoreCase, bool fromEnd)
{
	if (replaceThis == nullptr || *replaceThis == '\0' || maxCount <= 0)
		return *this;
	// Copies first: both arguments may point into our own bytes.
	std::string pattern(replaceThis);
	std::string replacement(safe(withThis));
	if (fromEnd) {
		int32 at = _FindLast(pattern.c_str(), Length(), ignoreCase);
		// The match must begin at or after fromOffset. The separate test against 0 keeps a failed
		// search out even if fromOffset is negative.
		if (at >= fromOffset && at >= 0)
			fData.replace(at, pattern.size(), replacement);
		return *this;
	}
	std::string result;
	size_t at = fromOffset > 0 ? fromOffset : 0;
	if (at > fData.size())
		return *this;
	// Bytes before the starting offset are carried over unchanged; the loop then builds the rest.
	result.assign(fData, 0, at);
	int32 done = 0;
	while (at < fData.size()) {
		// A match moves at past the whole pattern and the replacement is not searched again, so
		// replacing "a" by "aa" in "ab" ends with "aab". Matches do not overlap: "aaa" with "aa"
		// replaced by "b" gives "ba". After maxCount replacements the remaining bytes are just
		// copied.
		if (done < maxCount && match_at(fData, at, pattern.c_str(), pattern.size(), ignoreCase)) {
			result.append(replacement);
			at += pattern.size();
			done++;
		} else {
			result.push_back(fData[at]);
			at++;
		}
	}
	fData.swap(result);
	return *this;
}

// Changes bytes in place, so the length stays the same. Direction decides which matches use up
// maxCount: the leftmost ones, or with fromEnd the rightmost. Even then fromOffset remains the
// lower bound. Ignoring case affects the search only; withThis is written exactly as given.
BString&
BString::_ReplaceChar(char replaceThis, char withThis, int32 maxCount, int32 fromOffset,
    bool ignoreCase, bool fromEnd)
{
	if (maxCount <= 0)
		return *this;
	if (fromOffset < 0)
		fromOffset = 0;
	auto matches = [&](char c) {
		return ignoreCase ? lower(c) == lower(replaceThis) : c == replaceThis;
	};
	int32 done = 0;
	if (fromEnd) {
		for (int32 i = Length() - 1; i >= fromOffset && done < maxCount; i--) {
			if (matches(fData[i])) {
				fData[i] = withThis;
				done++;
			}
		}
	} else {
		for (int32 i = fromOffset; i < Length() && done < maxCount; i++) {
			if (matches(fData[i])) {
				fData[i] = withThis;
				done++;
			}
		}
	}
	return *this;
}

BString&
BString::ReplaceFirst(char replaceThis, char withThis)
{
	return _ReplaceChar(replaceThis, withThis, 1, 0, false, false);
}

BString&
BString::ReplaceLast(char replaceThis, char withThis)
{
	return _ReplaceChar(replaceThis, withThis, 1, 0, false, true);
}

BString&
BString::ReplaceAll(char replaceThis, char withThis, int32 fromOffset)
{
	// INT32_MAX serves as "no limit", since positions in the string are int32 as well.
	return _ReplaceChar(replaceThis, withThis, INT32_MAX, fromOffset, false, false);
}

BString&
BString::Replace(char replaceThis, char withThis, int32 maxReplaceCount, int32 fromOffset)
{
	return _ReplaceChar(replaceThis, withThis, maxReplaceCount, fromOffset, false, false);
}

BString&
BString::ReplaceFirst(const char* replaceThis, const char* withThis)
{
	return _Replace(replaceThis, withThis, 1, 0, false, false);
}

BString&
BString::ReplaceLast(const char* replaceThis, const char* withThis)
{
	return _Replace(replaceThis, withThis, 1, 0, false, true);
}

BString&
BString::ReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset)
{
	return _Replace(replaceThis, withThis, INT32_MAX, fromOffset, false, false);
}

BString&
BString::Replace(
    const char* replaceThis, const char* withThis, int32 maxReplaceCount, int32 fromOffset)
{
	return _Replace(replaceThis, withThis, maxReplaceCount, fromOffset, false, false);
}

BString&
BString::IReplaceFirst(char replaceThis, char withThis)
{
	return _ReplaceChar(replaceThis, withThis, 1, 0, true, false);
}

BString&
BString::IReplaceLast(char replaceThis, char withThis)
{
	return _ReplaceChar(replaceThis, withThis, 1, 0, true, true);
}

BString&
BString::IReplaceAll(char replaceThis, char withThis, int32 fromOffset)
{
	return _ReplaceChar(replaceThis, withThis, INT32_MAX, fromOffset, true, false);
}

BString&
BString::IReplace(char replaceThis, char withThis, int32 maxReplaceCount, int32 fromOffset)
{
	return _ReplaceChar(replaceThis, withThis, maxReplaceCount, fromOffset, true, false);
}

BString&
BString::IReplaceFirst(const char* replaceThis, const char* withThis)
{
	return _Replace(replaceThis, withThis, 1, 0, true, false);
}

BString&
BString::IReplaceLast(const char* replaceThis, const char* withThis)
{
	return _Replace(replaceThis, withThis, 1, 0, true, true);
}

BString&
BString::IReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset)
{
	return _Replace(replaceThis, withThis, INT32_MAX, fromOffset, true, false);
}

BString&
BString::IReplace(
    const char* replaceThis, const char* withThis, int32 maxReplaceCount, int32 fromOffset)
{
	return _Replace(replaceThis, withThis, maxReplaceCount, fromOffset, true, false);
}

BString&
BString::ReplaceSet(const char* setOfChars, char with)
{
	if (setOfChars == nullptr)
		return *this;
	for (char& c : fData) {
		if (strchr(setOfChars, c) != nullptr)
			c = with;
	}
	return *this;
}

// Each matching byte gets its own replacement, so runs are not merged: "a--b" with '-' replaced by
// "+" becomes "a++b". The replacement may have any length, which is why the text is rebuilt
// instead of changed in place.
BString&
BString::ReplaceSet(const char* setOfChars, const char* with)
{
	if (setOfChars == nullptr || *setOfChars == '\0')
		return *this;
	std::string replacement(safe(with));
	std::string result;
	for (char c : fData) {
		if (strchr(setOfChars, c) != nullptr)
			result.append(replacement);
		else
			result.push_back(c);
	}
	fData.swap(result);
	return *this;
}

// An index out of range returns 0, which looks the same as a zero byte stored in the string.
char
BString::ByteAt(int32 index) const
{
	if (index < 0 || index >= Length())
		return 0;
	return fData[index];
}

// Gives direct write access to at least maxLength bytes; existing text is kept and a longer string
// is not cut. The pointer holds only until the string is resized or reassigned. Other methods here
// do not check fLocked, so the caller must leave the string alone until UnlockBuffer().
char*
BString::LockBuffer(int32 maxLength)
{
	ASSERT_WITH_MESSAGE(!fLocked, "BString::LockBuffer called on a locked buffer");
	fLocked = true;
	// The added bytes are zero, so that UnlockBuffer() with a negative length can find the end
	// even if the caller wrote no terminator into them.
	if (maxLength > Length())
		fData.resize(maxLength, '\0');
	return fData.data();
}

// A negative length ends the string at its first zero byte: after LockBuffer(10) on an empty
// string and writing "abc", the result has 3 bytes. A length beyond the buffer is limited to its
// size, so no unwritten tail is added.
BString&
BString::UnlockBuffer(int32 length)
{
	ASSERT_WITH_MESSAGE(fLocked, "BString::UnlockBuffer called without LockBuffer");
	fLocked = false;
	// The caller may have written a shorter string; look only inside the buffer for its end.
	size_t end =
	    length < 0 ? strnlen(fData.data(), fData.size()) : std::min<size_t>(length, fData.size());
	fData.resize(end);
	return *this;
}

BString&
BString::ToLower()
{
	for (char& c : fData)
		c = lower(c);
	return *this;
}

BString&
BString::ToUpper()
{
	for (char& c : fData)
		c = upper(c);
	return *this;
}

// Everything is lowered first, then the first byte is raised; the other order would undo the
// capital.
BString&
BString::Capitalize()
{
	ToLower();
	if (!fData.empty())
		fData[0] = upper(fData[0]);
	return *this;
}

// A word is a run of letters, and any other byte, digits included, starts a new one: "foo-BAR 2nd"
// becomes "Foo-Bar 2Nd".
BString&
BString::CapitalizeEachWord()
{
	bool wordStart = true;
	for (char& c : fData) {
		if (isalpha(static_cast<unsigned char>(c))) {
			c = wordStart ? upper(c) : lower(c);
			wordStart = false;
		} else {
			wordStart = true;
		}
	}
	return *this;
}

BString&
BString::CharacterEscape(const char* original, const char* setOfCharsToEscape, char escapeWith)
{
	SetTo(original);
	return CharacterEscape(setOfCharsToEscape, escapeWith);
}

// Puts escapeWith in front of each byte found in the set. The escape character itself is escaped
// only if the set contains it; include it when CharacterDeescape() must restore the text, since a
// lone backslash in "a\b" would otherwise be dropped there.
BString&
BString::CharacterEscape(const char* setOfCharsToEscape, char escapeWith)
{
	if (setOfCharsToEscape == nullptr || *setOfCharsToEscape == '\0')
		return *this;
	std::string result;
	for (char c : fData) {
		if (strchr(setOfCharsToEscape, c) != nullptr)
			result.push_back(escapeWith);
		result.push_back(c);
	}
	fData.swap(result);
	return *this;
}

BString&
BString::CharacterDeescape(const char* original, char escapeChar)
{
	SetTo(original);
	return CharacterDeescape(escapeChar);
}

BString&
BString::CharacterDeescape(char escapeChar)
{
	std::string result;
	for (size_t i = 0; i < fData.size(); i++) {
		// Skips the escape character and takes the next byte literally, even if that is another
		// escape: two backslashes yield one. An escape at the very end has nothing to protect and
		// is dropped.
		if (fData[i] == escapeChar && i + 1 < fData.size())
			i++;
		else if (fData[i] == escapeChar)
			continue;
		result.push_back(fData[i]);
	}
	fData.swap(result);
	return *this;
}

BString&
BString::operator<<(const char* string)
{
	return Append(string);
}

BString&
BString::operator<<(const BString& string)
{
	return Append(string);
}

BString&
BString::operator<<(char c)
{
	fData.push_back(c);
	return *this;
}

BString&
BString::operator<<(bool value)
{
	return Append(value ? "true" : "false");
}

BString&
BString::operator<<(int value)
{
	fData.append(std::to_string(value));
	return *this;
}

BString&
BString::operator<<(unsigned int value)
{
	fData.append(std::to_string(value));
	return *this;
}

BString&
BString::operator<<(long value)
{
	fData.append(std::to_string(value));
	return *this;
}

BString&
BString::operator<<(unsigned long value)
{
	fData.append(std::to_string(value));
	return *this;
}

BString&
BString::operator<<(long long value)
{
	fData.append(std::to_string(value));
	return *this;
}

BString&
BString::operator<<(unsigned long long value)
{
	fData.append(std::to_string(value));
	return *this;
}

BString&
BString::operator<<(float value)
{
	return *this << static_cast<double>(value);
}

// Writes two decimals, rounded: 3.14159 gives "3.14" and 2 gives "2.00". Floats come through here
// too.
BString&
BString::operator<<(double value)
{
	char text[64];
	snprintf(text, sizeof text, "%.2f", value);
	return Append(text);
}

// The operands are swapped, because the comparison is a method of the right-hand string: a < b
// holds exactly when b compares greater than a. The operators below turn their signs around in the
// same way.
bool
operator<(const char* a, const BString& b)
{
	return b.Compare(a) > 0;
}

bool
operator<=(const char* a, const BString& b)
{
	return b.Compare(a) >= 0;
}

bool
operator==(const char* a, const BString& b)
{
	return b.Compare(a) == 0;
}

bool
operator>(const char* a, const BString& b)
{
	return b.Compare(a) < 0;
}

bool
operator>=(const char* a, const BString& b)
{
	return b.Compare(a) <= 0;
}

bool
operator!=(const char* a, const BString& b)
{
	return b.Compare(a) != 0;
}

int
Compare(const BString& a, const BString& b)
{
	return a.Compare(b);
}

int
ICompare(const BString& a, const BString& b)
{
	return a.ICompare(b);
}

// Both pointers must be valid, as they are dereferenced at once. They point to the strings
// themselves, unlike the arguments of a BList::SortItems() comparator, which point to list slots
// holding such pointers.
int
Compare(const BString* a, const BString* b)
{
	return a->Compare(*b);
}

int
ICompare(const BString* a, const BString* b)
{
	return a->ICompare(*b);
}
