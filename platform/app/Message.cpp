/*
 * A message is a command code (`what`) plus an ordered list of named fields, each of one type and
 * holding one or more items. The typed Add, Find and Replace methods turn values into plain bytes
 * and go through _AddItem, _FindItem (often by way of _FindFixed) and _ReplaceItem, which hold the
 * checks. Nested messages are kept as flattened bytes, so adding one runs it through MessageFormat
 * and finding one parses it again. Names are looked up by a scan of fFields while fields are few
 * and through fIndex afterwards; code that adds, removes, renames or moves a field must keep the
 * two in step.
 */
#include <app/Message.h>

#include <app/MessageField.h>
#include <app/MessageFormat.h>
#include <interface/GraphicsDefs.h>
#include <support/String.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

using BPrivate::MessageFormat;

namespace {

// Above this many fields a message looks names up through a hash index.
constexpr size_t kIndexThreshold = 12;
// The longest name that _AddItem and Rename accept, in bytes without the terminating zero. The
// bound is inclusive: 65535 bytes pass, 65536 give B_BAD_VALUE.
constexpr size_t kMaxNameLength = 0xffff;

// The items of this field form the specifier stack, and fCurrentSpecifier is an index into them.
const char kSpecifiersField[] = "specifiers";

} // namespace

// The cast picks the command constructor: a bare 0 would fit the `const BMessage*` constructor
// just as well, and the call would be ambiguous.
BMessage::BMessage() : BMessage((uint32)0) {}

// A current specifier of -1 means that there is none. The arena stays null unless the message is
// filled by _CopyFieldsFrom.
BMessage::BMessage(uint32 command) :
    what(command), fIndexed(false), fArena(nullptr), fCurrentSpecifier(-1), fDelivery(nullptr)
{
}

// The copy takes over the command, the fields and the specifier position but not the delivery
// state, which stays with the original. fIndexed starts out false because _Reserve decides, from
// the number of fields, whether the copy gets an index.
BMessage::BMessage(const BMessage& other) :
    what(other.what), fIndexed(false), fArena(nullptr),
    fCurrentSpecifier(other.fCurrentSpecifier), fDelivery(nullptr)
{
	_CopyFieldsFrom(other);
}

// The pointer is dereferenced at once, so it must not be null.
BMessage::BMessage(const BMessage* other) : BMessage(*other) {}

BMessage::~BMessage()
{
	_FreeFields();
	if (fDelivery != nullptr)
		BPrivate::free_delivery_info(fDelivery);
}

BMessage&
BMessage::operator=(const BMessage& other)
{
	// Besides saving work, the early return keeps the delivery state, which the rest of the method
	// would release.
	if (this == &other)
		return *this;
	// Build the copy first so that copying a message into one of its own nested parts, or
	// running out of memory, cannot leave a half-assigned message.
	BMessage copy(other);
	// After the swap `copy` owns the old fields, index and arena, and its destructor frees them on
	// return.
	_Swap(copy);
	// _Swap leaves fDelivery alone, so the state belonging to the old contents is still here and
	// has to be released by hand; the assigned message ends up without any.
	if (fDelivery != nullptr) {
		BPrivate::free_delivery_info(fDelivery);
		fDelivery = nullptr;
	}
	return *this;
}

// Exchanges contents without copying a field. fFields and fArena have to travel together, because
// the fields of a copied message lie in its arena. The delivery state is left out on purpose: each
// object keeps its own.
void
BMessage::_Swap(BMessage& other)
{
	std::swap(what, other.what);
	fFields.swap(other.fFields);
	fIndex.swap(other.fIndex);
	std::swap(fIndexed, other.fIndexed);
	std::swap(fArena, other.fArena);
	std::swap(fCurrentSpecifier, other.fCurrentSpecifier);
}

// The fields go before the arena, since those made by _CopyFieldsFrom lie inside it. The index is
// not touched and would refer to fields that are gone, so a caller that goes on using the message
// must reset it, as MakeEmpty does.
void
BMessage::_FreeFields()
{
	for (Field* field : fFields)
		Field::Destroy(field);
	fFields.clear();
	free(fArena);
	fArena = nullptr;
}

// A copy takes one arena for all its fields, each exactly as large as its items.
void
BMessage::_CopyFieldsFrom(const BMessage& other)
{
	// The first of two passes: add up the room that the second will hand out. Both must count the
	// same way, or the cursor would run past the end of the arena.
	size_t arenaSize = 0;
	for (const Field* field : other.fFields) {
		arenaSize += Field::CompactSize(
		    field->Name().size(), field->FixedSize(), field->ItemSize(), field->Count());
		// For fixed-size fields CompactSize was given the item size and count, so nothing is added
		// per item. Items of varying size need a block of their own, whose size depends on the
		// item.
		if (field->FixedSize())
			continue;
		for (uint32 i = 0; i < field->Count(); i++) {
			size_t size;
			field->ItemAt(i, &size);
			arenaSize += Field::ArenaBlockSize(size);
		}
	}
	// This comes before any field is added, because the loop below enters fields in the index only
	// if _Reserve has switched it on.
	_Reserve(other.fFields.size());
	// Without fields there is nothing to allocate. malloc(0) may return null, which the next test
	// would take for a lack of memory.
	if (arenaSize == 0)
		return;
	fArena = static_cast<char*>(malloc(arenaSize));
	if (fArena == nullptr)
		throw std::bad_alloc(); // as the copy of any standard container would
	char* cursor = fArena;
	// The second pass. `at` is where the field itself goes; the cursor is first moved behind that
	// part and then passed by address, so that CloneCompact can take the blocks for the items from
	// there and leave it at the start of the next field.
	for (const Field* field : other.fFields) {
		char* at = cursor;
		cursor += Field::CompactSize(
		    field->Name().size(), field->FixedSize(), field->ItemSize(), field->Count());
		fFields.push_back(Field::CloneCompact(*field, at, &cursor));
		if (fIndexed)
			_IndexInsert((uint32)fFields.size() - 1);
	}
}

// Prepares an empty message for this many fields.
void
BMessage::_Reserve(size_t fieldCount)
{
	fFields.reserve(fieldCount);
	if (fieldCount > kIndexThreshold) {
		// The size must be a power of two, because slots are found with `hash & (size - 1)`. With
		// 13 fields, 26 is rounded up to 32 slots; with 100 fields, 200 becomes 256. The zeros
		// mark empty slots.
		fIndex.assign(std::bit_ceil(fieldCount * 2), 0);
		fIndexed = true;
	}
}

// The index is an open-addressing table of the fields' places, with linear probing, at most
// half full. The hashes are keyed (Field::HashName), so no choice of names crowds it.
void
BMessage::_BuildIndex()
{
	// At least 32 slots are made, so that an index built for the 13th field does not have to grow
	// at once: it lasts up to 16 fields. The 17th needs 34 slots, which gives 64.
	fIndex.assign(std::bit_ceil(std::max<size_t>(fFields.size() * 2, 32)), 0);
	for (size_t i = 0; i < fFields.size(); i++)
		_IndexInsert((uint32)i);
	fIndexed = true;
}

// Enters the field at `position`, starting at the slot its hash selects and walking on to the
// first empty one. The walk ends because at least half of the slots are free. Names are not
// compared, so the caller must know that this one is not in the index yet.
void
BMessage::_IndexInsert(uint32 position)
{
	size_t mask = fIndex.size() - 1;
	size_t slot = fFields[position]->Hash() & mask;
	while (fIndex[slot] != 0)
		slot = (slot + 1) & mask;
	// Positions are stored plus one, because 0 stands for an empty slot: the field at position 0
	// is entered as 1.
	fIndex[slot] = position + 1;
}

// Like _IndexInsert, but it compares names on its way and returns false, with the index unchanged,
// when another field already has this name. One walk thus serves as both the duplicate check and
// the insertion.
bool
BMessage::_IndexInsertUnique(uint32 position)
{
	const Field* field = fFields[position];
	uint32 hash = field->Hash();
	size_t mask = fIndex.size() - 1;
	size_t slot = hash & mask;
	for (; fIndex[slot] != 0; slot = (slot + 1) & mask) {
		const Field* other = fFields[fIndex[slot] - 1];
		// Comparing the hashes first spares most of the string comparisons; equal hashes alone do
		// not prove equal names.
		if (other->Hash() == hash && other->Name() == field->Name())
			return false;
	}
	fIndex[slot] = position + 1;
	return true;
}

// Empties the slot of the field at `position` and moves later entries of its probe run back,
// so that no search stops early at the hole.
void
BMessage::_IndexUnlink(uint32 position)
{
	// The field must be in the index, or the search below would not end. It is found through its
	// present hash and position, so this has to run before the field is renamed or taken out of
	// fFields.
	size_t mask = fIndex.size() - 1;
	size_t hole = fFields[position]->Hash() & mask;
	while (fIndex[hole] != position + 1)
		hole = (hole + 1) & mask;
	fIndex[hole] = 0;
	for (size_t slot = (hole + 1) & mask; fIndex[slot] != 0; slot = (slot + 1) & mask) {
		// `home` is the slot the entry would have without collisions. Say homes 5, 5, 7 and 6 were
		// put in slots 5, 6, 7 and 8, and slot 5 is emptied. The entry in 6 (home 5) moves to 5
		// and leaves the hole at 6; the one in 7 is at home and stays; the one in 8 (home 6) moves
		// to 6. The hole is now 8, and the run ends at the next empty slot.
		size_t home = fFields[fIndex[slot] - 1]->Hash() & mask;
		// The entry may fill the hole unless its home lies cyclically in (hole, slot].
		bool stays = hole < slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
		// An entry that stays must not be moved in front of its home: a search starts at the home
		// and would not see it there.
		if (stays)
			continue;
		// Only the slot changes; the stored position still names the same place in fFields.
		fIndex[hole] = fIndex[slot];
		fIndex[slot] = 0;
		hole = slot;
	}
}

BMessage::Field*
BMessage::_FindField(const char* name) const
{
	// A null name counts as not found. It must not reach the string_view constructor, which
	// measures the string.
	if (name == nullptr)
		return nullptr;
	return _FindField(std::string_view(name));
}

BMessage::Field*
BMessage::_FindField(std::string_view name) const
{
	// With few fields, comparing names in turn is enough and the name need not be hashed.
	if (!fIndexed) {
		for (Field* field : fFields) {
			if (BPrivate::names_equal(field->Name(), name))
				return field;
		}
		return nullptr;
	}
	int32 position = _FindPosition(name, Field::HashName(name));
	return position < 0 ? nullptr : fFields[position];
}

// Finds the place of a field from its pointer, or -1 if the message does not hold it. The index
// gives a quick answer, which is accepted only if it leads to this very object; otherwise the
// fields are compared one by one.
int32
BMessage::_PositionOf(const Field* field) const
{
	if (fIndexed) {
		int32 position = _FindPosition(field->Name(), field->Hash());
		if (position >= 0 && fFields[position] == field)
			return position;
	}
	for (size_t i = 0; i < fFields.size(); i++) {
		if (fFields[i] == field)
			return (int32)i;
	}
	return -1;
}

// Null when memory runs out.
BMessage::Field*
BMessage::_AddField(
    std::string_view name, type_code type, bool fixedSize, uint32 itemSize, uint32 capacity)
{
	// The new field is allocated on its own rather than in the arena, which is cut exactly to the
	// fields of a copy and has no room to spare. The caller must have made sure that the name is
	// new.
	Field* field =
	    Field::Create(name, Field::HashName(name), type, fixedSize, itemSize, capacity);
	if (field == nullptr)
		return nullptr;
	// The vector may throw while it grows. Until then nobody owns the field, so it is destroyed
	// here, and the exception becomes the null result that callers test for.
	try {
		fFields.push_back(field);
	} catch (const std::bad_alloc&) {
		Field::Destroy(field);
		return nullptr;
	}
	// The new field is already in fFields, so a rebuild enters it along with the others. With 32
	// slots, the 16th field is inserted (32 is not above 32), while the 17th makes 34 and causes a
	// rebuild.
	if (fIndexed) {
		if (fFields.size() * 2 > fIndex.size())
			_BuildIndex();
		else
			_IndexInsert((uint32)fFields.size() - 1);
	} else if (fFields.size() > kIndexThreshold) {
		// The 13th field is the first to go beyond the threshold. The index then stays in use even
		// if later removals bring the number down again.
		_BuildIndex();
	}
	return field;
}

void
BMessage::_RemoveField(Field* field)
{
	int32 position = _PositionOf(field);
	if (position < 0)
		return;
	// The index is corrected while fFields is still complete, because _IndexUnlink reads the
	// hashes of this field and its neighbours through their old positions.
	if (fIndexed) {
		_IndexUnlink((uint32)position);
		// The later fields move down one place.
		for (uint32& entry : fIndex) {
			// Entries are positions plus one. When position 3 goes, its own entry 4 is already
			// cleared, and entry 5 (position 4) becomes 4. Empty slots hold 0 and are not
			// affected.
			if (entry > (uint32)position + 1)
				entry--;
		}
	}
	// Erasing, rather than moving the last field into the gap, keeps the fields in the order that
	// GetInfo by index and PrintToStream show.
	fFields.erase(fFields.begin() + position);
	Field::Destroy(field);
}

// #pragma mark - information

status_t
BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
	return GetInfo(name, typeFound, countFound, nullptr);
}

status_t
BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound, bool* fixedSize) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	Field* field = _FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	// The three results are optional, and none of them is written when the call fails.
	if (typeFound != nullptr)
		*typeFound = field->type;
	if (countFound != nullptr)
		*countFound = (int32)field->Count();
	if (fixedSize != nullptr)
		*fixedSize = field->FixedSize();
	return B_OK;
}

// The index counts only the fields of the requested type. With the fields a (int32), b (string)
// and c (int32), index 1 of B_INT32_TYPE is c, while index 1 of B_ANY_TYPE is b.
status_t
BMessage::GetInfo(type_code typeRequested, int32 index, const char** nameFound,
    type_code* typeFound, int32* countFound) const
{
	if (index < 0)
		return B_BAD_INDEX;
	int32 seen = 0;
	for (const Field* field : fFields) {
		if (typeRequested != B_ANY_TYPE && field->type != typeRequested)
			continue;
		if (seen++ != index)
			continue;
		// The name is handed out without a copy, so it should not be kept beyond a removal or
		// renaming of the field.
		if (nameFound != nullptr)
			*nameFound = field->NameCString();
		if (typeFound != nullptr)
			*typeFound = field->type;
		if (countFound != nullptr)
			*countFound = (int32)field->Count();
		return B_OK;
	}
	// B_BAD_TYPE means that no field matched at all, which includes asking an empty message for
	// B_ANY_TYPE. B_BAD_INDEX means that some matched, but not enough to reach the index.
	return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

// The same search for callers with a non-const pointer. The name must still not be written to: the
// index relies on the hash of the old one.
status_t
BMessage::GetInfo(type_code typeRequested, int32 index, char** nameFound, type_code* typeFound,
    int32* countFound) const
{
	const char* name = nullptr;
	status_t status = GetInfo(typeRequested, index, &name, typeFound, countFound);
	if (status == B_OK && nameFound != nullptr)
		*nameFound = const_cast<char*>(name);
	return status;
}

int32
BMessage::CountNames(type_code type) const
{
	if (type == B_ANY_TYPE)
		return (int32)fFields.size();
	int32 count = 0;
	for (const Field* field : fFields) {
		if (field->type == type)
			count++;
	}
	return count;
}

bool
BMessage::IsEmpty() const
{
	return fFields.empty();
}

bool
BMessage::IsSystem() const
{
	// A command is four characters packed into 32 bits, the first in the top byte. 0x5f414243 has
	// 0x5f there, the underscore, and so counts as a system message.
	return (what >> 24) == '_';
}

status_t
BMessage::Rename(const char* oldName, const char* newName)
{
	if (oldName == nullptr || newName == nullptr || strlen(newName) > kMaxNameLength)
		return B_BAD_VALUE;
	Field* field = _FindField(oldName);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	// This comes after the look-up, so that renaming a missing field to itself still reports
	// B_NAME_NOT_FOUND, and before the next one, which would find the field itself and report
	// B_NAME_IN_USE.
	if (strcmp(oldName, newName) == 0)
		return B_OK;
	if (_FindField(newName) != nullptr)
		return B_NAME_IN_USE;
	// The position does not change with the name, so it can be used to take the field out of the
	// index under the old hash and to enter it under the new one.
	int32 position = _PositionOf(field);
	std::string_view renamed(newName);
	if (fIndexed)
		_IndexUnlink((uint32)position);
	bool done = Field::SetName(fFields[position], renamed, Field::HashName(renamed));
	// This runs whether or not the name could be set: the field remains in the message either way
	// and has to be found again.
	if (fIndexed)
		_IndexInsert((uint32)position);
	return done ? B_OK : B_NO_MEMORY;
}

// #pragma mark - printing

namespace {

// Prints a code as four characters if it can be read that way, otherwise in hexadecimal:
// 0x41424344 gives 'ABCD', 1 gives 0x00000001.
void
print_code(uint32 code)
{
	char text[5];
	bool printable = true;
	for (int i = 0; i < 4; i++) {
		text[i] = (char)((code >> (24 - 8 * i)) & 0xff);
		// Bytes from 0x80 up are refused whether char is signed or not: they are either negative,
		// and so below 0x20, or above 0x7e.
		if (text[i] < 0x20 || text[i] > 0x7e)
			printable = false;
	}
	text[4] = '\0';
	if (printable)
		printf("'%s'", text);
	else
		printf("0x%08" PRIx32, code);
}

} // namespace

void
BMessage::PrintToStream() const
{
	_PrintToStream(0);
}

// `depth` is the nesting level: items are indented by (depth + 1) * 4 spaces and the closing brace
// by depth * 4. The opening line has no indent, because for a nested message it follows the
// "name[i] = " of the outer one.
void
BMessage::_PrintToStream(int depth) const
{
	printf("BMessage(");
	print_code(what);
	printf(") {\n");
	for (const Field* field : fFields) {
		for (uint32 i = 0; i < field->Count(); i++) {
			size_t itemSize;
			const char* data = field->ItemAt(i, &itemSize);
			printf("%*s%s[%" PRIu32 "] = ", (depth + 1) * 4, "", field->NameCString(), i);
			// In this switch `continue` goes on to the next item, while `break` leads to the
			// general line below, with type code and size. Types without a case and items that
			// cannot be decoded end there.
			switch (field->type) {
			case B_BOOL_TYPE:
				printf("bool(%s)\n", data[0] ? "true" : "false");
				continue;
			case B_INT8_TYPE:
				printf("int8(%d)\n", (int)*reinterpret_cast<const int8*>(data));
				continue;
			// Values are copied out instead of being read through a cast pointer, since the item's
			// bytes need not be aligned for the type.
			case B_INT16_TYPE: {
				int16 value;
				memcpy(&value, data, sizeof value);
				printf("int16(%d)\n", (int)value);
				continue;
			}
			case B_INT32_TYPE: {
				int32 value;
				memcpy(&value, data, sizeof value);
				printf("int32(%" PRId32 " or 0x%" PRIx32 ")\n", value, (uint32)value);
				continue;
			}
			case B_INT64_TYPE: {
				int64 value;
				memcpy(&value, data, sizeof value);
				printf("int64(%" PRId64 ")\n", value);
				continue;
			}
			case B_FLOAT_TYPE: {
				float value;
				memcpy(&value, data, sizeof value);
				printf("float(%.4f)\n", value);
				continue;
			}
			case B_DOUBLE_TYPE: {
				double value;
				memcpy(&value, data, sizeof value);
				printf("double(%.8f)\n", value);
				continue;
			}
			// The size includes the terminating zero that AddString stores, so "abc" is shown with
			// 4 bytes.
			case B_STRING_TYPE:
				printf("string(\"%s\", %zu bytes)\n", data, itemSize);
				continue;
			case B_POINT_TYPE: {
				BPoint value;
				memcpy(&value, data, sizeof value);
				printf("BPoint(x:%.1f, y:%.1f)\n", value.x, value.y);
				continue;
			}
			case B_RECT_TYPE: {
				BRect value;
				memcpy(&value, data, sizeof value);
				printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", value.left, value.top,
				    value.right, value.bottom);
				continue;
			}
			case B_POINTER_TYPE: {
				uint64 value;
				memcpy(&value, data, sizeof value);
				printf("pointer(0x%" PRIx64 ")\n", value);
				continue;
			}
			case B_REF_TYPE: {
				entry_ref ref;
				if (entry_ref_unflatten(&ref, data, itemSize) == B_OK) {
					printf("entry_ref(device:%" PRId32 ", directory:%" PRId64 ", name:\"%s\")\n",
					    (int32)ref.device, (int64)ref.directory, ref.name ? ref.name : "");
					continue;
				}
				break;
			}
			// A nested message is stored flattened, so it is parsed into a temporary one and
			// printed a level deeper.
			case B_MESSAGE_TYPE: {
				BMessage nested;
				if (nested.Unflatten(data, (ssize_t)itemSize) == B_OK) {
					nested._PrintToStream(depth + 1);
					continue;
				}
				break;
			}
			default:
				break;
			}
			printf("type ");
			print_code(field->type);
			printf(", %zu bytes\n", itemSize);
		}
	}
	printf("%*s}\n", depth * 4, "");
}

// #pragma mark - flattening

ssize_t
BMessage::FlattenedSize() const
{
	// The size limit is not applied here: Flatten can still refuse a message whose size this
	// returns.
	return (ssize_t)MessageFormat::FlattenedSize(*this);
}

status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == nullptr || size < 0)
		return B_BAD_VALUE;
	// Write is not told how large the buffer is, so this check is what keeps it within bounds. A
	// larger buffer is accepted, and nothing has been written when the check fails.
	size_t needed = MessageFormat::FlattenedSize(*this);
	if (needed > MessageFormat::kMaxSize || (size_t)size < needed)
		return B_BAD_VALUE;
	MessageFormat::Write(*this, buffer);
	return B_OK;
}

status_t
BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	size_t needed = MessageFormat::FlattenedSize(*this);
	if (needed > MessageFormat::kMaxSize)
		return B_BAD_VALUE;
	// The message is flattened in memory first and goes to the stream in one call, so running out
	// of memory is noticed before the stream has received anything.
	std::unique_ptr<char[]> buffer(new (std::nothrow) char[needed]);
	if (!buffer)
		return B_NO_MEMORY;
	MessageFormat::Write(*this, buffer.get());
	status_t status = stream->WriteExactly(buffer.get(), needed);
	if (status != B_OK)
		return status;
	// The size is reported only once the whole message has been written.
	if (size != nullptr)
		*size = (ssize_t)needed;
	return B_OK;
}

status_t
BMessage::Unflatten(const char* flatBuffer)
{
	// Without a length argument the size is taken from the header. The caller must therefore pass
	// at least kHeaderSize readable bytes, and as many in all as the header announces.
	size_t size;
	status_t status = MessageFormat::PeekSize(flatBuffer, MessageFormat::kHeaderSize, &size);
	if (status != B_OK)
		return status;
	return MessageFormat::Read(flatBuffer, size, 1, this);
}

status_t
BMessage::Unflatten(const char* flatBuffer, ssize_t size)
{
	// A null buffer is let through only with size 0; it is then up to PeekSize to judge zero
	// bytes.
	if (size < 0 || (flatBuffer == nullptr && size > 0))
		return B_BAD_VALUE;
	size_t total;
	status_t status = MessageFormat::PeekSize(flatBuffer, (size_t)size, &total);
	if (status != B_OK)
		return status;
	// Bytes after the message are allowed (a buffer may be larger); missing ones are not.
	if (total > (size_t)size)
		return B_BAD_DATA;
	return MessageFormat::Read(flatBuffer, total, 1, this);
}

status_t
BMessage::Unflatten(BDataIO* stream)
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	char header[MessageFormat::kHeaderSize];
	size_t got = 0;
	status_t status = stream->ReadExactly(header, sizeof header, &got);
	if (status != B_OK) {
		// A stream that ends within the header is told apart by its first four bytes. If they are
		// missing or differ, this was no message; if they match, it was one that has been cut
		// short. `got` starts at 0, so a read that delivers nothing falls under the first case.
		if (got < 4 || memcmp(header, "KMSG", 4) != 0)
			return B_NOT_A_MESSAGE;
		return B_BAD_DATA;
	}
	size_t total;
	status = MessageFormat::PeekSize(header, sizeof header, &total);
	if (status != B_OK)
		return status;

	// The header's size is only a claim: grow the buffer as bytes actually arrive, so that a
	// short stream announcing a huge message costs no more memory than it holds.
	std::vector<char> buffer(header, header + sizeof header);
	// Each round asks for as much as has arrived so far, but for at least 64 KiB and at most for
	// what is missing. With a header of H bytes the buffer grows to H + 64 KiB, then 2H + 128 KiB,
	// then 4H + 256 KiB, until `total` is reached. What follows the message is left in the stream.
	while (buffer.size() < total) {
		size_t chunk = std::min(total - buffer.size(), std::max<size_t>(buffer.size(), 64 * 1024));
		size_t offset = buffer.size();
		buffer.resize(offset + chunk);
		got = 0;
		status = stream->ReadExactly(buffer.data() + offset, chunk, &got);
		// The header was in order, so a failure from here on counts as damaged data. This message
		// has not been changed yet.
		if (status != B_OK)
			return B_BAD_DATA;
	}
	return MessageFormat::Read(buffer.data(), buffer.size(), 1, this);
}

// #pragma mark - specifiers

status_t
BMessage::AddSpecifier(const char* property)
{
	if (property == nullptr)
		return B_BAD_VALUE;
	// The forms that take a property build a small message, whose command tells the kind of
	// specifier, and pass it to the last overload, which appends it to the stack.
	BMessage specifier(B_DIRECT_SPECIFIER);
	status_t status = specifier.AddString("property", property);
	return status == B_OK ? AddSpecifier(&specifier) : status;
}

status_t
BMessage::AddSpecifier(const char* property, int32 index)
{
	if (property == nullptr)
		return B_BAD_VALUE;
	BMessage specifier(B_INDEX_SPECIFIER);
	status_t status = specifier.AddString("property", property);
	if (status == B_OK)
		status = specifier.AddInt32("index", index);
	return status == B_OK ? AddSpecifier(&specifier) : status;
}

status_t
BMessage::AddSpecifier(const char* property, int32 index, int32 range)
{
	// Only the range is checked. The index is stored as it is, negative values included.
	if (property == nullptr || range < 0)
		return B_BAD_VALUE;
	BMessage specifier(B_RANGE_SPECIFIER);
	status_t status = specifier.AddString("property", property);
	if (status == B_OK)
		status = specifier.AddInt32("index", index);
	if (status == B_OK)
		status = specifier.AddInt32("range", range);
	return status == B_OK ? AddSpecifier(&specifier) : status;
}

status_t
BMessage::AddSpecifier(const char* property, const char* name)
{
	if (property == nullptr || name == nullptr)
		return B_BAD_VALUE;
	BMessage specifier(B_NAME_SPECIFIER);
	status_t status = specifier.AddString("property", property);
	if (status == B_OK)
		status = specifier.AddString("name", name);
	return status == B_OK ? AddSpecifier(&specifier) : status;
}

status_t
BMessage::AddSpecifier(const BMessage* specifier)
{
	if (specifier == nullptr)
		return B_BAD_VALUE;
	status_t status = AddMessage(kSpecifiersField, specifier);
	if (status != B_OK)
		return status;
	// The specifier just added becomes the current one: the first gets 0, the second 1. As popped
	// specifiers keep their place in the field, adding after a pop goes to the new end of the
	// field, not to the place after the current one.
	fCurrentSpecifier = (int32)_FindField(kSpecifiersField)->Count() - 1;
	return B_OK;
}

// Can also return to a specifier that was popped, because popping does not remove it.
status_t
BMessage::SetCurrentSpecifier(int32 index)
{
	Field* field = _FindField(kSpecifiersField);
	if (field == nullptr || field->type != B_MESSAGE_TYPE)
		return B_NAME_NOT_FOUND;
	if (index < 0 || (uint32)index >= field->Count())
		return B_BAD_INDEX;
	fCurrentSpecifier = index;
	return B_OK;
}

status_t
BMessage::GetCurrentSpecifier(
    int32* index, BMessage* specifier, int32* what, const char** property) const
{
	Field* field = _FindField(kSpecifiersField);
	// The index is checked against the field again, because RemoveData, RemoveName and the Replace
	// methods can change the field without adjusting fCurrentSpecifier.
	if (fCurrentSpecifier < 0 || field == nullptr || field->type != B_MESSAGE_TYPE ||
	    (uint32)fCurrentSpecifier >= field->Count())
		return B_BAD_SCRIPT_SYNTAX;
	size_t size;
	const char* item = field->ItemAt((uint32)fCurrentSpecifier, &size);
	if (specifier != nullptr) {
		// If the specifier cannot be unpacked, the method returns before any of the other results
		// is written.
		status_t status = specifier->Unflatten(item, (ssize_t)size);
		if (status != B_OK)
			return status;
	}
	if (index != nullptr)
		*index = fCurrentSpecifier;
	// Command and property are read straight from the flattened bytes, so callers that need only
	// these can pass a null `specifier` and save the unpacking.
	if (what != nullptr)
		*what = (int32)MessageFormat::PeekWhat(item);
	if (property != nullptr)
		*property = MessageFormat::FindFlatString(item, size, "property");
	return B_OK;
}

bool
BMessage::HasSpecifiers() const
{
	Field* field = _FindField(kSpecifiersField);
	return fCurrentSpecifier >= 0 && field != nullptr && field->type == B_MESSAGE_TYPE &&
	       (uint32)fCurrentSpecifier < field->Count();
}

status_t
BMessage::PopSpecifier()
{
	if (fCurrentSpecifier < 0)
		return B_BAD_VALUE;
	// Only the index moves; the item stays in the field. With two specifiers it goes from 1 to 0
	// to -1, and a further call gives B_BAD_VALUE.
	fCurrentSpecifier--;
	return B_OK;
}

// #pragma mark - adding

status_t
BMessage::_AddItem(const char* name, type_code type, const void* data, size_t size, bool fixedSize,
    uint32 capacity)
{
	// Null data is accepted only together with size 0. The checks down to the look-up of the name
	// change nothing, so a refused item leaves the message as it was.
	if (name == nullptr || strlen(name) > kMaxNameLength || (data == nullptr && size != 0))
		return B_BAD_VALUE;
	// B_ANY_TYPE is the wildcard of the look-ups, so a field of that type could not be asked for
	// by its type.
	if (type == 0 || type == B_ANY_TYPE)
		return B_BAD_TYPE;
	if (size > MessageFormat::kMaxSize)
		return B_BAD_VALUE;
	const char* bytes = static_cast<const char*>(data);
	if (MessageFormat::CheckItem(type, bytes, size) != B_OK)
		return B_BAD_VALUE;
	// A nested message is parsed without a target, just to see that it is well formed and how deep
	// it goes. This message adds a level around it, hence the `depth + 1`.
	if (type == B_MESSAGE_TYPE) {
		int32 depth = 0;
		if (MessageFormat::Read(bytes, size, 1, nullptr, &depth) != B_OK)
			return B_BAD_VALUE;
		if (depth + 1 > B_MESSAGE_MAX_NESTING)
			return B_BAD_VALUE;
	}

	std::string_view fieldName(name);
	uint32 hash = Field::HashName(fieldName);
	int32 position = _FindPosition(fieldName, hash);
	if (position >= 0) {
		// The entry is bound by reference, so that a pointer changed by Append ends up in fFields
		// and not just in a local variable.
		Field*& field = fFields[position];
		// A name stands for one type, and for one item size if the field is fixed-size: a field of
		// 4-byte items refuses an item of 8. For an existing field `fixedSize` and `capacity` have
		// no effect.
		if (field->type != type)
			return B_BAD_TYPE;
		if (field->FixedSize() && field->ItemSize() != size)
			return B_BAD_VALUE;
		// Counts are handed out as int32, so a field must not grow beyond what that can express.
		if (field->Count() >= (uint32)INT32_MAX)
			return B_NO_MEMORY;
		return Field::Append(field, bytes, size) ? B_OK : B_NO_MEMORY;
	}
	// Only a new fixed-size field needs this check; for an existing one, the comparison of sizes
	// above has settled it. The size must also fit the 32 bits in which it is passed on.
	if (fixedSize && (size == 0 || size > UINT32_MAX))
		return B_BAD_VALUE;
	Field* field = _AddField(fieldName, type, fixedSize, (uint32)size, capacity);
	if (field == nullptr)
		return B_NO_MEMORY;
	// The new field is still empty. If its first item cannot be stored, the field is taken out
	// again, as a field without items would otherwise show up in GetInfo and CountNames.
	// RemoveData keeps to the same rule.
	if (!Field::Append(fFields.back(), bytes, size)) {
		_RemoveField(fFields.back());
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
    bool isFixedSize, int32 count)
{
	if (numBytes < 0)
		return B_BAD_VALUE;
	// The count says how many items the new field will hold: room for them is made at once
	// (within reason: it is only a hint).
	constexpr int32 kMostRoom = 256;
	// A count of 0 or less gives room for 1 item, 10 for 10, and 1000000 for 256. The field can
	// still take more items than that later.
	uint32 capacity = (uint32)std::clamp<int32>(count, 1, kMostRoom);
	return _AddItem(name, type, data, (size_t)numBytes, isFixedSize, capacity);
}

status_t
BMessage::AddRect(const char* name, BRect rect)
{
	// Left, top, right, bottom: FindRect reads the four floats back in this order.
	float values[4] = {rect.left, rect.top, rect.right, rect.bottom};
	return _AddItem(name, B_RECT_TYPE, values, sizeof values, true);
}

status_t
BMessage::AddPoint(const char* name, BPoint point)
{
	float values[2] = {point.x, point.y};
	return _AddItem(name, B_POINT_TYPE, values, sizeof values, true);
}

status_t
BMessage::AddString(const char* name, const char* string)
{
	if (string == nullptr)
		return B_BAD_VALUE;
	// The terminating zero is stored as part of the item, so that FindString can hand out a
	// pointer to the bytes as a C string. An empty string takes one byte.
	return _AddItem(name, B_STRING_TYPE, string, strlen(string) + 1, false);
}

// BString items keep everything up to the string's first zero byte, like the C string form.
status_t
BMessage::AddString(const char* name, const BString& string)
{
	return AddString(name, string.String());
}

// Defines one Add method per scalar type. `Type` has to be the same as for this code in the Find
// macro below, because _FindFixed compares the sizes.
#define KITS_ADD_SCALAR(Name, Type, Code)                                                          \
	status_t BMessage::Add##Name(const char* name, Type value)                                     \
	{                                                                                              \
		return _AddItem(name, Code, &value, sizeof value, true);                                   \
	}

KITS_ADD_SCALAR(Int8, int8, B_INT8_TYPE)
KITS_ADD_SCALAR(UInt8, uint8, B_UINT8_TYPE)
KITS_ADD_SCALAR(Int16, int16, B_INT16_TYPE)
KITS_ADD_SCALAR(UInt16, uint16, B_UINT16_TYPE)
KITS_ADD_SCALAR(Int32, int32, B_INT32_TYPE)
KITS_ADD_SCALAR(UInt32, uint32, B_UINT32_TYPE)
KITS_ADD_SCALAR(Int64, int64, B_INT64_TYPE)
KITS_ADD_SCALAR(UInt64, uint64, B_UINT64_TYPE)
KITS_ADD_SCALAR(Float, float, B_FLOAT_TYPE)
KITS_ADD_SCALAR(Double, double, B_DOUBLE_TYPE)
#undef KITS_ADD_SCALAR

status_t
BMessage::AddBool(const char* name, bool value)
{
	// Stored as one byte of 0 or 1, whatever the size of bool is.
	uint8 byte = value ? 1 : 0;
	return _AddItem(name, B_BOOL_TYPE, &byte, 1, true);
}

status_t
BMessage::AddPointer(const char* name, const void* pointer)
{
	// Pointers are widened to 64 bits, so that the item has the same size on every platform. Only
	// the address is stored, not what it points to.
	uint64 value = (uint64)(uintptr_t)pointer;
	return _AddItem(name, B_POINTER_TYPE, &value, sizeof value, true);
}

// Colours are their four bytes: red, green, blue, alpha.
status_t
BMessage::AddColor(const char* name, rgb_color color)
{
	const uint8 bytes[4] = {color.red, color.green, color.blue, color.alpha};
	return _AddItem(name, B_RGB_COLOR_TYPE, bytes, sizeof bytes, true);
}

namespace {

// Flattens into a buffer of just the right size. A size of 0 or less, or a second call that does
// not write exactly what the first announced, is a failure, and the callers then report
// B_BAD_VALUE.
bool
flatten_ref(const entry_ref* ref, std::vector<char>* out)
{
	ssize_t size = entry_ref_flattened_size(*ref);
	if (size <= 0)
		return false;
	out->resize((size_t)size);
	return entry_ref_flatten(*ref, out->data(), out->size()) == size;
}

// Packs the device into bytes 0 to 3 and the node into bytes 4 to 11, without the padding that a
// struct of the two could have. FindNodeRef takes them apart in the same way.
void
flatten_node_ref(const node_ref* ref, char out[12])
{
	int32 device = (int32)ref->device;
	int64 node = (int64)ref->node;
	memcpy(out, &device, 4);
	memcpy(out + 4, &node, 8);
}

} // namespace

status_t
BMessage::AddRef(const char* name, const entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	std::vector<char> flat;
	if (!flatten_ref(ref, &flat))
		return B_BAD_VALUE;
	// Refs contain a name and so differ in length, which rules out a fixed-size field.
	return _AddItem(name, B_REF_TYPE, flat.data(), flat.size(), false);
}

status_t
BMessage::AddNodeRef(const char* name, const node_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	char flat[12];
	flatten_node_ref(ref, flat);
	return _AddItem(name, B_NODE_REF_TYPE, flat, sizeof flat, true);
}

status_t
BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	// The message is stored as flattened bytes, so later changes to it do not show here. As
	// flattening is finished before a field is touched, a message can even be added to itself.
	size_t size = MessageFormat::FlattenedSize(*message);
	if (size > MessageFormat::kMaxSize)
		return B_BAD_VALUE;
	std::unique_ptr<char[]> flat(new (std::nothrow) char[size]);
	if (!flat)
		return B_NO_MEMORY;
	MessageFormat::Write(*message, flat.get());
	return _AddItem(name, B_MESSAGE_TYPE, flat.get(), size, false);
}

// #pragma mark - removing

status_t
BMessage::RemoveData(const char* name, int32 index)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	Field* field = _FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (index < 0 || (uint32)index >= field->Count())
		return B_BAD_INDEX;
	field->Remove((uint32)index);
	// A field goes with its last item, so the name is then no longer found and can be used again
	// with another type.
	if (field->Count() == 0)
		_RemoveField(field);
	return B_OK;
}

status_t
BMessage::RemoveName(const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	Field* field = _FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	_RemoveField(field);
	return B_OK;
}

status_t
BMessage::MakeEmpty()
{
	// The command and the delivery state are kept. The index must be reset here because
	// _FreeFields leaves it alone: look-ups would otherwise follow entries to fields that no
	// longer exist.
	_FreeFields();
	fIndex.clear();
	fIndexed = false;
	fCurrentSpecifier = -1;
	return B_OK;
}

// #pragma mark - finding

status_t
BMessage::_FindItem(
    const char* name, type_code type, int32 index, const void** data, ssize_t* size) const
{
	// The Find and Has methods end up here, so they share these results, tested in this order:
	// null name, missing field, wrong type, index out of range. `data` and `size` are written only
	// on success.
	if (name == nullptr)
		return B_BAD_VALUE;
	Field* field = _FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || (uint32)index >= field->Count())
		return B_BAD_INDEX;
	// The pointer handed out leads to the field's own bytes, not to a copy, so it holds only until
	// the field is changed or removed.
	size_t itemSize;
	*data = field->ItemAt((uint32)index, &itemSize);
	if (size != nullptr)
		*size = (ssize_t)itemSize;
	return B_OK;
}

status_t
BMessage::_FindFixed(const char* name, type_code type, int32 index, void* out, size_t size) const
{
	if (out == nullptr)
		return B_BAD_VALUE;
	const void* data;
	ssize_t found;
	status_t status = _FindItem(name, type, index, &data, &found);
	if (status != B_OK)
		return status;
	// The type alone does not settle the size, since AddData lets the caller choose both. This
	// test keeps the copy below within the item and within `out`.
	if ((size_t)found != size)
		return B_BAD_DATA;
	// `out` is written only here, after every check has passed. The Get methods at the end rely on
	// this for their default values.
	memcpy(out, data, size);
	return B_OK;
}

status_t
BMessage::FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}

status_t
BMessage::FindData(
    const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const
{
	if (data == nullptr)
		return B_BAD_VALUE;
	return _FindItem(name, type, index, data, numBytes);
}

status_t
BMessage::FindRect(const char* name, BRect* rect) const
{
	return FindRect(name, 0, rect);
}

status_t
BMessage::FindRect(const char* name, int32 index, BRect* rect) const
{
	if (rect == nullptr)
		return B_BAD_VALUE;
	float values[4];
	status_t status = _FindFixed(name, B_RECT_TYPE, index, values, sizeof values);
	if (status == B_OK)
		rect->Set(values[0], values[1], values[2], values[3]);
	return status;
}

status_t
BMessage::FindPoint(const char* name, BPoint* point) const
{
	return FindPoint(name, 0, point);
}

status_t
BMessage::FindPoint(const char* name, int32 index, BPoint* point) const
{
	if (point == nullptr)
		return B_BAD_VALUE;
	float values[2];
	status_t status = _FindFixed(name, B_POINT_TYPE, index, values, sizeof values);
	if (status == B_OK)
		point->Set(values[0], values[1]);
	return status;
}

status_t
BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}

status_t
BMessage::FindString(const char* name, int32 index, const char** string) const
{
	if (string == nullptr)
		return B_BAD_VALUE;
	// The string is not copied: the pointer leads into this message and must not be used after the
	// field has changed. The BString forms give the caller a string of its own.
	const void* data;
	status_t status = _FindItem(name, B_STRING_TYPE, index, &data, nullptr);
	if (status == B_OK)
		*string = static_cast<const char*>(data);
	return status;
}

status_t
BMessage::FindString(const char* name, BString* string) const
{
	return FindString(name, 0, string);
}

status_t
BMessage::FindString(const char* name, int32 index, BString* string) const
{
	if (string == nullptr)
		return B_BAD_VALUE;
	const char* value;
	status_t status = FindString(name, index, &value);
	if (status == B_OK)
		string->SetTo(value);
	return status;
}

// Defines two Find methods per scalar type, one for the first item and one with an index. There is
// no conversion between types: a value added as int32 gives B_BAD_TYPE when it is looked up with
// FindInt64. A null `value` is caught in _FindFixed.
#define KITS_FIND_SCALAR(Name, Type, Code)                                                         \
	status_t BMessage::Find##Name(const char* name, Type* value) const                             \
	{                                                                                              \
		return _FindFixed(name, Code, 0, value, sizeof(Type));                                     \
	}                                                                                              \
	status_t BMessage::Find##Name(const char* name, int32 index, Type* value) const                \
	{                                                                                              \
		return _FindFixed(name, Code, index, value, sizeof(Type));                                 \
	}

KITS_FIND_SCALAR(Int8, int8, B_INT8_TYPE)
KITS_FIND_SCALAR(UInt8, uint8, B_UINT8_TYPE)
KITS_FIND_SCALAR(Int16, int16, B_INT16_TYPE)
KITS_FIND_SCALAR(UInt16, uint16, B_UINT16_TYPE)
KITS_FIND_SCALAR(Int32, int32, B_INT32_TYPE)
KITS_FIND_SCALAR(UInt32, uint32, B_UINT32_TYPE)
KITS_FIND_SCALAR(Int64, int64, B_INT64_TYPE)
KITS_FIND_SCALAR(UInt64, uint64, B_UINT64_TYPE)
KITS_FIND_SCALAR(Float, float, B_FLOAT_TYPE)
KITS_FIND_SCALAR(Double, double, B_DOUBLE_TYPE)
#undef KITS_FIND_SCALAR

status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}

status_t
BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	if (value == nullptr)
		return B_BAD_VALUE;
	uint8 byte;
	status_t status = _FindFixed(name, B_BOOL_TYPE, index, &byte, 1);
	// A byte other than 0 reads as true, not only the 1 that AddBool stores.
	if (status == B_OK)
		*value = byte != 0;
	return status;
}

status_t
BMessage::FindPointer(const char* name, void** pointer) const
{
	return FindPointer(name, 0, pointer);
}

status_t
BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
	if (pointer == nullptr)
		return B_BAD_VALUE;
	uint64 value;
	status_t status = _FindFixed(name, B_POINTER_TYPE, index, &value, sizeof value);
	if (status == B_OK)
		*pointer = (void*)(uintptr_t)value;
	return status;
}

status_t
BMessage::FindColor(const char* name, rgb_color* color) const
{
	return FindColor(name, 0, color);
}

status_t
BMessage::FindColor(const char* name, int32 index, rgb_color* color) const
{
	if (color == nullptr)
		return B_BAD_VALUE;
	// The bytes are in the order AddColor wrote them: red, green, blue, alpha.
	uint8 bytes[4];
	status_t status = _FindFixed(name, B_RGB_COLOR_TYPE, index, bytes, sizeof bytes);
	if (status == B_OK)
		color->set_to(bytes[0], bytes[1], bytes[2], bytes[3]);
	return status;
}

status_t
BMessage::FindRef(const char* name, entry_ref* ref) const
{
	return FindRef(name, 0, ref);
}

status_t
BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = _FindItem(name, B_REF_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	// Whatever the reason for which the bytes could not be decoded, the caller gets B_BAD_DATA.
	return entry_ref_unflatten(ref, data, (size_t)size) == B_OK ? B_OK : B_BAD_DATA;
}

status_t
BMessage::FindNodeRef(const char* name, node_ref* ref) const
{
	return FindNodeRef(name, 0, ref);
}

status_t
BMessage::FindNodeRef(const char* name, int32 index, node_ref* ref) const
{
	char flat[12];
	if (ref == nullptr)
		return B_BAD_VALUE;
	status_t status = _FindFixed(name, B_NODE_REF_TYPE, index, flat, sizeof flat);
	if (status != B_OK)
		return status;
	// The reverse of flatten_node_ref. The bytes are copied out because the node starts at offset
	// 4, where an int64 need not be aligned.
	int32 device;
	int64 node;
	memcpy(&device, flat, 4);
	memcpy(&node, flat + 4, 8);
	ref->device = (dev_t)device;
	ref->node = (ino_t)node;
	return B_OK;
}

status_t
BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}

status_t
BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = _FindItem(name, B_MESSAGE_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	// Unflatten parses into a new message before it swaps, so `message` may even be this one.
	return message->Unflatten(static_cast<const char*>(data), size);
}

// #pragma mark - replacing

status_t
BMessage::_ReplaceItem(const char* name, type_code type, int32 index, const void* data, size_t size)
{
	// Works only on an item that already exists: unlike _AddItem it creates neither a field nor an
	// item, so a missing name or an index equal to the count is an error. The old item stays as it
	// was when one of the checks fails.
	if (name == nullptr || (data == nullptr && size != 0) || size > MessageFormat::kMaxSize)
		return B_BAD_VALUE;
	if (type == 0 || type == B_ANY_TYPE)
		return B_BAD_TYPE;
	Field* field = _FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || (uint32)index >= field->Count())
		return B_BAD_INDEX;
	const char* bytes = static_cast<const char*>(data);
	// Fixed-size fields keep their item size when an item is replaced. In other fields the new
	// item may be shorter or longer than the old one.
	if (field->FixedSize() && field->ItemSize() != size)
		return B_BAD_VALUE;
	if (MessageFormat::CheckItem(type, bytes, size) != B_OK)
		return B_BAD_VALUE;
	// The same nesting check as in _AddItem; without it a replacement could bring in what adding
	// refuses.
	if (type == B_MESSAGE_TYPE) {
		int32 depth = 0;
		if (MessageFormat::Read(bytes, size, 1, nullptr, &depth) != B_OK ||
		    depth + 1 > B_MESSAGE_MAX_NESTING)
			return B_BAD_VALUE;
	}
	// `data` may point into the item being replaced; the field copes with that.
	return field->Replace((uint32)index, bytes, size) ? B_OK : B_NO_MEMORY;
}

status_t
BMessage::ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
	return ReplaceData(name, type, 0, data, numBytes);
}

status_t
BMessage::ReplaceData(
    const char* name, type_code type, int32 index, const void* data, ssize_t numBytes)
{
	if (numBytes < 0)
		return B_BAD_VALUE;
	return _ReplaceItem(name, type, index, data, (size_t)numBytes);
}

status_t
BMessage::ReplaceRect(const char* name, BRect rect)
{
	return ReplaceRect(name, 0, rect);
}

status_t
BMessage::ReplaceRect(const char* name, int32 index, BRect rect)
{
	float values[4] = {rect.left, rect.top, rect.right, rect.bottom};
	return _ReplaceItem(name, B_RECT_TYPE, index, values, sizeof values);
}

status_t
BMessage::ReplacePoint(const char* name, BPoint point)
{
	return ReplacePoint(name, 0, point);
}

status_t
BMessage::ReplacePoint(const char* name, int32 index, BPoint point)
{
	float values[2] = {point.x, point.y};
	return _ReplaceItem(name, B_POINT_TYPE, index, values, sizeof values);
}

status_t
BMessage::ReplaceString(const char* name, const char* string)
{
	return ReplaceString(name, 0, string);
}

status_t
BMessage::ReplaceString(const char* name, int32 index, const char* string)
{
	if (string == nullptr)
		return B_BAD_VALUE;
	// The terminating zero is counted here as in AddString, since FindString returns the stored
	// bytes as a C string.
	return _ReplaceItem(name, B_STRING_TYPE, index, string, strlen(string) + 1);
}

status_t
BMessage::ReplaceString(const char* name, const BString& string)
{
	return ReplaceString(name, 0, string.String());
}

status_t
BMessage::ReplaceString(const char* name, int32 index, const BString& string)
{
	return ReplaceString(name, index, string.String());
}

// Defines two Replace methods per scalar type; the one without an index replaces the first item.
#define KITS_REPLACE_SCALAR(Name, Type, Code)                                                      \
	status_t BMessage::Replace##Name(const char* name, Type value)                                 \
	{                                                                                              \
		return _ReplaceItem(name, Code, 0, &value, sizeof value);                                  \
	}                                                                                              \
	status_t BMessage::Replace##Name(const char* name, int32 index, Type value)                    \
	{                                                                                              \
		return _ReplaceItem(name, Code, index, &value, sizeof value);                              \
	}

KITS_REPLACE_SCALAR(Int8, int8, B_INT8_TYPE)
KITS_REPLACE_SCALAR(UInt8, uint8, B_UINT8_TYPE)
KITS_REPLACE_SCALAR(Int16, int16, B_INT16_TYPE)
KITS_REPLACE_SCALAR(UInt16, uint16, B_UINT16_TYPE)
KITS_REPLACE_SCALAR(Int32, int32, B_INT32_TYPE)
KITS_REPLACE_SCALAR(UInt32, uint32, B_UINT32_TYPE)
KITS_REPLACE_SCALAR(Int64, int64, B_INT64_TYPE)
KITS_REPLACE_SCALAR(UInt64, uint64, B_UINT64_TYPE)
KITS_REPLACE_SCALAR(Float, float, B_FLOAT_TYPE)
KITS_REPLACE_SCALAR(Double, double, B_DOUBLE_TYPE)
#undef KITS_REPLACE_SCALAR

status_t
BMessage::ReplaceBool(const char* name, bool value)
{
	return ReplaceBool(name, 0, value);
}

status_t
BMessage::ReplaceBool(const char* name, int32 index, bool value)
{
	uint8 byte = value ? 1 : 0;
	return _ReplaceItem(name, B_BOOL_TYPE, index, &byte, 1);
}

status_t
BMessage::ReplacePointer(const char* name, const void* pointer)
{
	return ReplacePointer(name, 0, pointer);
}

status_t
BMessage::ReplacePointer(const char* name, int32 index, const void* pointer)
{
	// The same 64-bit form as in AddPointer, so the size matches that of the existing items.
	uint64 value = (uint64)(uintptr_t)pointer;
	return _ReplaceItem(name, B_POINTER_TYPE, index, &value, sizeof value);
}

status_t
BMessage::ReplaceColor(const char* name, rgb_color color)
{
	return ReplaceColor(name, 0, color);
}

status_t
BMessage::ReplaceColor(const char* name, int32 index, rgb_color color)
{
	const uint8 bytes[4] = {color.red, color.green, color.blue, color.alpha};
	return _ReplaceItem(name, B_RGB_COLOR_TYPE, index, bytes, sizeof bytes);
}

status_t
BMessage::ReplaceRef(const char* name, const entry_ref* ref)
{
	return ReplaceRef(name, 0, ref);
}

status_t
BMessage::ReplaceRef(const char* name, int32 index, const entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	std::vector<char> flat;
	if (!flatten_ref(ref, &flat))
		return B_BAD_VALUE;
	return _ReplaceItem(name, B_REF_TYPE, index, flat.data(), flat.size());
}

status_t
BMessage::ReplaceNodeRef(const char* name, const node_ref* ref)
{
	return ReplaceNodeRef(name, 0, ref);
}

status_t
BMessage::ReplaceNodeRef(const char* name, int32 index, const node_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	char flat[12];
	flatten_node_ref(ref, flat);
	// Twelve packed bytes as in AddNodeRef; any other size would be refused by the fixed-size
	// field.
	return _ReplaceItem(name, B_NODE_REF_TYPE, index, flat, sizeof flat);
}

status_t
BMessage::ReplaceMessage(const char* name, const BMessage* message)
{
	return ReplaceMessage(name, 0, message);
}

status_t
BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	// The new contents are flattened completely before the old item is touched, so `message` may
	// be this message itself.
	size_t size = MessageFormat::FlattenedSize(*message);
	if (size > MessageFormat::kMaxSize)
		return B_BAD_VALUE;
	std::unique_ptr<char[]> flat(new (std::nothrow) char[size]);
	if (!flat)
		return B_NO_MEMORY;
	MessageFormat::Write(*message, flat.get());
	return _ReplaceItem(name, B_MESSAGE_TYPE, index, flat.get(), size);
}

// #pragma mark - testing

bool
BMessage::HasData(const char* name, type_code type, int32 index) const
{
	// The status is reduced to yes or no, so a missing name, another type and an index out of
	// range look the same. B_ANY_TYPE asks for an item of whatever type.
	const void* data;
	return _FindItem(name, type, index, &data, nullptr) == B_OK;
}

// Defines one typed test per line below. Only the type is compared, not the item size, so an item
// can exist here and still be refused by the matching Find method with B_BAD_DATA.
#define KITS_HAS(Name, Code)                                                                       \
	bool BMessage::Has##Name(const char* name, int32 index) const                                  \
	{                                                                                              \
		return HasData(name, Code, index);                                                         \
	}

KITS_HAS(Rect, B_RECT_TYPE)
KITS_HAS(Point, B_POINT_TYPE)
KITS_HAS(String, B_STRING_TYPE)
KITS_HAS(Int8, B_INT8_TYPE)
KITS_HAS(UInt8, B_UINT8_TYPE)
KITS_HAS(Int16, B_INT16_TYPE)
KITS_HAS(UInt16, B_UINT16_TYPE)
KITS_HAS(Int32, B_INT32_TYPE)
KITS_HAS(UInt32, B_UINT32_TYPE)
KITS_HAS(Int64, B_INT64_TYPE)
KITS_HAS(UInt64, B_UINT64_TYPE)
KITS_HAS(Bool, B_BOOL_TYPE)
KITS_HAS(Float, B_FLOAT_TYPE)
KITS_HAS(Double, B_DOUBLE_TYPE)
KITS_HAS(Pointer, B_POINTER_TYPE)
KITS_HAS(Color, B_RGB_COLOR_TYPE)
KITS_HAS(Messenger, B_MESSENGER_TYPE)
KITS_HAS(Ref, B_REF_TYPE)
KITS_HAS(NodeRef, B_NODE_REF_TYPE)
KITS_HAS(Message, B_MESSAGE_TYPE)
#undef KITS_HAS

int32
BMessage::GetInt32(const char* name, int32 defaultValue) const
{
	// The status can be ignored because a failed look-up leaves `value` alone. The default is thus
	// returned for a missing name as well as for a field of another type. The other Get methods
	// work the same way.
	int32 value = defaultValue;
	FindInt32(name, &value);
	return value;
}

int64
BMessage::GetInt64(const char* name, int64 defaultValue) const
{
	int64 value = defaultValue;
	FindInt64(name, &value);
	return value;
}

bool
BMessage::GetBool(const char* name, bool defaultValue) const
{
	bool value = defaultValue;
	FindBool(name, &value);
	return value;
}

float
BMessage::GetFloat(const char* name, float defaultValue) const
{
	float value = defaultValue;
	FindFloat(name, &value);
	return value;
}

const char*
BMessage::GetString(const char* name, const char* defaultValue) const
{
	// The result is either a pointer into this message, valid until the field changes, or the
	// caller's own default pointer, which may be null.
	const char* value = defaultValue;
	FindString(name, &value);
	return value;
}
