// BMessage: a command code and a set of named, typed, repeatable fields.
//
// The platform's one record type: events, batches between threads, archives and settings
// files are all messages. A field has a name, one type code and one or more items, kept in the
// order they were added; a name never holds two types. Items are stored compactly per field
// (app/MessageField.h) in chunks that never move, so a pointer handed out by FindData or
// FindString stays valid while other items are added; it goes stale when its item is replaced
// or an earlier item of its field is removed (the later ones move down), and when its own item
// or field is removed or the message is emptied, assigned or destroyed. Nested messages are
// kept in their flattened form and rebuilt by FindMessage.
//
// A message is owned by whoever created it (a looper owns the one it is dispatching) and is used
// by one thread at a time. Copies are deep and never carry the delivery state (who sent it,
// whether a reply is awaited): that belongs to the one message a looper delivered.
//
// The flattened form (Flatten/Unflatten) is described in app/MessageFormat.h. It is
// deterministic: the same fields added in the same order always give the same bytes.
#pragma once

#include <app/AppDefs.h>
#include <interface/Point.h>
#include <interface/Rect.h>
#include <storage/EntryRef.h>
#include <support/DataIO.h>
#include <support/SupportDefs.h>
#include <support/TypeConstants.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class BHandler;
class BString;
struct rgb_color;
class BLooper;
class BMessageQueue;
class BMessenger;
class BView;
class BWindow;

namespace BPrivate {
struct DeliveryInfo;
class MessageFormat;
// Frees the delivery state of a message; the message calls it from its destructor.
void free_delivery_info(DeliveryInfo* info);
} // namespace BPrivate

// Scripting specifier kinds (the "what" of each message in the "specifiers" field).
enum
{
	B_NO_SPECIFIER = 0,
	B_DIRECT_SPECIFIER = 1,
	B_INDEX_SPECIFIER,
	B_REVERSE_INDEX_SPECIFIER,
	B_RANGE_SPECIFIER,
	B_REVERSE_RANGE_SPECIFIER,
	B_NAME_SPECIFIER,
	B_ID_SPECIFIER,

	B_SPECIFIERS_END = 128,
};

// Deepest nesting of messages inside messages that the layer builds or accepts.
#define B_MESSAGE_MAX_NESTING 64

class BMessage
{
public:
	uint32 what;

	BMessage();
	explicit BMessage(uint32 command);
	// Four-character literals are ints, and a plain 0 would otherwise be ambiguous with the
	// pointer form.
	explicit BMessage(int32 command) : BMessage((uint32)command) {}
	BMessage(const BMessage& other);
	explicit BMessage(const BMessage* other);
	virtual ~BMessage();

	BMessage& operator=(const BMessage& other);

	// Field information. GetInfo by type walks the fields of that type (B_ANY_TYPE: all) in
	// insertion order; the name it returns points into the message.
	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
	status_t GetInfo(
	    const char* name, type_code* typeFound, int32* countFound, bool* fixedSize) const;
	status_t GetInfo(type_code typeRequested, int32 index, char** nameFound, type_code* typeFound,
	    int32* countFound = nullptr) const;
	status_t GetInfo(type_code typeRequested, int32 index, const char** nameFound,
	    type_code* typeFound, int32* countFound = nullptr) const;
	int32 CountNames(type_code type) const;
	bool IsEmpty() const;
	// A command of the platform's own ('_' first).
	bool IsSystem() const;
	void PrintToStream() const;

	status_t Rename(const char* oldName, const char* newName);

	// Delivery (implemented with the loopers and messengers).
	bool WasDelivered() const;
	bool IsSourceWaiting() const;
	bool IsSourceRemote() const;
	BMessenger ReturnAddress() const;
	const BMessage* Previous() const;
	bool WasDropped() const;
	BPoint DropPoint(BPoint* offset = nullptr) const;

	status_t SendReply(uint32 command, BHandler* replyTo = nullptr);
	status_t SendReply(
	    BMessage* reply, BHandler* replyTo = nullptr, bigtime_t timeout = B_INFINITE_TIMEOUT);
	status_t SendReply(BMessage* reply, BMessenger replyTo, bigtime_t timeout = B_INFINITE_TIMEOUT);
	status_t SendReply(BMessage* reply, BMessage* replyToReply,
	    bigtime_t sendTimeout = B_INFINITE_TIMEOUT, bigtime_t replyTimeout = B_INFINITE_TIMEOUT);

	// Flattening. Unflatten leaves the message unchanged when it fails (B_NOT_A_MESSAGE for
	// bytes that are not a message of this format, B_BAD_DATA for a damaged one).
	// Unflatten(const char*) trusts the buffer to hold the size its header announces; prefer
	// the sized form for data from outside the process.
	ssize_t FlattenedSize() const;
	status_t Flatten(char* buffer, ssize_t size) const;
	status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
	status_t Unflatten(const char* flatBuffer);
	status_t Unflatten(const char* flatBuffer, ssize_t size);
	status_t Unflatten(BDataIO* stream);

	// Scripting specifiers: each one is a message in the "specifiers" field; the current one is
	// the last added until PopSpecifier steps back.
	status_t AddSpecifier(const char* property);
	status_t AddSpecifier(const char* property, int32 index);
	status_t AddSpecifier(const char* property, int32 index, int32 range);
	status_t AddSpecifier(const char* property, const char* name);
	status_t AddSpecifier(const BMessage* specifier);
	status_t SetCurrentSpecifier(int32 index);
	status_t GetCurrentSpecifier(int32* index, BMessage* specifier = nullptr, int32* what = nullptr,
	    const char** property = nullptr) const;
	bool HasSpecifiers() const;
	status_t PopSpecifier();

	// Adding. An item of another type under an existing name gives B_BAD_TYPE; a fixed-size
	// field takes only items of its size (B_BAD_VALUE). Either way the message is unchanged.
	status_t AddRect(const char* name, BRect rect);
	status_t AddPoint(const char* name, BPoint point);
	status_t AddString(const char* name, const char* string);
	status_t AddString(const char* name, const BString& string);
	status_t AddInt8(const char* name, int8 value);
	status_t AddUInt8(const char* name, uint8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddUInt16(const char* name, uint16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddUInt32(const char* name, uint32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddUInt64(const char* name, uint64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddPointer(const char* name, const void* pointer);
	status_t AddColor(const char* name, rgb_color color);
	// Messenger items are stored in BMessenger's flattened form (app/Messenger.h).
	status_t AddMessenger(const char* name, BMessenger messenger);
	status_t AddRef(const char* name, const entry_ref* ref);
	status_t AddNodeRef(const char* name, const node_ref* ref);
	status_t AddMessage(const char* name, const BMessage* message);
	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
	    bool isFixedSize = true, int32 count = 1);

	// Removing. Later items of the field move down one index; a field whose last item goes is
	// removed.
	status_t RemoveData(const char* name, int32 index = 0);
	status_t RemoveName(const char* name);
	status_t MakeEmpty();

	// Finding. A missing name gives B_NAME_NOT_FOUND, a missing index B_BAD_INDEX, a field of
	// another type B_BAD_TYPE; in every failure the output is left untouched.
	status_t FindRect(const char* name, BRect* rect) const;
	status_t FindRect(const char* name, int32 index, BRect* rect) const;
	status_t FindPoint(const char* name, BPoint* point) const;
	status_t FindPoint(const char* name, int32 index, BPoint* point) const;
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index, const char** string) const;
	status_t FindString(const char* name, BString* string) const;
	status_t FindString(const char* name, int32 index, BString* string) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindUInt8(const char* name, uint8* value) const;
	status_t FindUInt8(const char* name, int32 index, uint8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindUInt16(const char* name, uint16* value) const;
	status_t FindUInt16(const char* name, int32 index, uint16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindUInt32(const char* name, uint32* value) const;
	status_t FindUInt32(const char* name, int32 index, uint32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindUInt64(const char* name, uint64* value) const;
	status_t FindUInt64(const char* name, int32 index, uint64* value) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindDouble(const char* name, int32 index, double* value) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	status_t FindColor(const char* name, rgb_color* color) const;
	status_t FindColor(const char* name, int32 index, rgb_color* color) const;
	status_t FindMessenger(const char* name, BMessenger* messenger) const;
	status_t FindMessenger(const char* name, int32 index, BMessenger* messenger) const;
	status_t FindRef(const char* name, entry_ref* ref) const;
	status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
	status_t FindNodeRef(const char* name, node_ref* ref) const;
	status_t FindNodeRef(const char* name, int32 index, node_ref* ref) const;
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;
	// B_ANY_TYPE finds the field whatever its type.
	status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
	status_t FindData(
	    const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const;

	// Replacing one item; the field keeps its type and position.
	status_t ReplaceRect(const char* name, BRect rect);
	status_t ReplaceRect(const char* name, int32 index, BRect rect);
	status_t ReplacePoint(const char* name, BPoint point);
	status_t ReplacePoint(const char* name, int32 index, BPoint point);
	status_t ReplaceString(const char* name, const char* string);
	status_t ReplaceString(const char* name, int32 index, const char* string);
	status_t ReplaceString(const char* name, const BString& string);
	status_t ReplaceString(const char* name, int32 index, const BString& string);
	status_t ReplaceInt8(const char* name, int8 value);
	status_t ReplaceInt8(const char* name, int32 index, int8 value);
	status_t ReplaceUInt8(const char* name, uint8 value);
	status_t ReplaceUInt8(const char* name, int32 index, uint8 value);
	status_t ReplaceInt16(const char* name, int16 value);
	status_t ReplaceInt16(const char* name, int32 index, int16 value);
	status_t ReplaceUInt16(const char* name, uint16 value);
	status_t ReplaceUInt16(const char* name, int32 index, uint16 value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceInt32(const char* name, int32 index, int32 value);
	status_t ReplaceUInt32(const char* name, uint32 value);
	status_t ReplaceUInt32(const char* name, int32 index, uint32 value);
	status_t ReplaceInt64(const char* name, int64 value);
	status_t ReplaceInt64(const char* name, int32 index, int64 value);
	status_t ReplaceUInt64(const char* name, uint64 value);
	status_t ReplaceUInt64(const char* name, int32 index, uint64 value);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceBool(const char* name, int32 index, bool value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceFloat(const char* name, int32 index, float value);
	status_t ReplaceDouble(const char* name, double value);
	status_t ReplaceDouble(const char* name, int32 index, double value);
	status_t ReplacePointer(const char* name, const void* pointer);
	status_t ReplacePointer(const char* name, int32 index, const void* pointer);
	status_t ReplaceColor(const char* name, rgb_color color);
	status_t ReplaceColor(const char* name, int32 index, rgb_color color);
	status_t ReplaceMessenger(const char* name, BMessenger messenger);
	status_t ReplaceMessenger(const char* name, int32 index, BMessenger messenger);
	status_t ReplaceRef(const char* name, const entry_ref* ref);
	status_t ReplaceRef(const char* name, int32 index, const entry_ref* ref);
	status_t ReplaceNodeRef(const char* name, const node_ref* ref);
	status_t ReplaceNodeRef(const char* name, int32 index, const node_ref* ref);
	status_t ReplaceMessage(const char* name, const BMessage* message);
	status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
	status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
	status_t ReplaceData(
	    const char* name, type_code type, int32 index, const void* data, ssize_t numBytes);

	bool HasRect(const char* name, int32 index = 0) const;
	bool HasPoint(const char* name, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasInt8(const char* name, int32 index = 0) const;
	bool HasUInt8(const char* name, int32 index = 0) const;
	bool HasInt16(const char* name, int32 index = 0) const;
	bool HasUInt16(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasUInt32(const char* name, int32 index = 0) const;
	bool HasInt64(const char* name, int32 index = 0) const;
	bool HasUInt64(const char* name, int32 index = 0) const;
	bool HasBool(const char* name, int32 index = 0) const;
	bool HasFloat(const char* name, int32 index = 0) const;
	bool HasDouble(const char* name, int32 index = 0) const;
	bool HasPointer(const char* name, int32 index = 0) const;
	bool HasColor(const char* name, int32 index = 0) const;
	bool HasMessenger(const char* name, int32 index = 0) const;
	bool HasRef(const char* name, int32 index = 0) const;
	bool HasNodeRef(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;
	bool HasData(const char* name, type_code type, int32 index = 0) const;

	// Convenience readers: the item, or the default when it cannot be found.
	int32 GetInt32(const char* name, int32 defaultValue) const;
	int64 GetInt64(const char* name, int64 defaultValue) const;
	bool GetBool(const char* name, bool defaultValue) const;
	float GetFloat(const char* name, float defaultValue) const;
	const char* GetString(const char* name, const char* defaultValue) const;

private:
	friend class BLooper;
	friend class BMessenger;
	friend class BMessageQueue;
	friend struct BPrivate::DeliveryInfo;
	friend class BView;
	friend class BWindow;
	friend class BPrivate::MessageFormat;

	struct Field;

	Field* _FindField(const char* name) const;
	Field* _FindField(std::string_view name) const;
	// The field's place in fFields, or -1.
	int32 _FindPosition(std::string_view name, uint32 hash) const;
	int32 _PositionOf(const Field* field) const;
	status_t _FindItem(
	    const char* name, type_code type, int32 index, const void** data, ssize_t* size) const;
	status_t _FindFixed(
	    const char* name, type_code type, int32 index, void* out, size_t size) const;
	status_t _AddItem(
	    const char* name, type_code type, const void* data, size_t size, bool fixedSize,
	    uint32 capacity = 1);
	Field* _AddField(
	    std::string_view name, type_code type, bool fixedSize, uint32 itemSize, uint32 capacity);
	status_t _ReplaceItem(
	    const char* name, type_code type, int32 index, const void* data, size_t size);
	void _RemoveField(Field* field);
	void _CopyFieldsFrom(const BMessage& other);
	void _BuildIndex();
	void _IndexInsert(uint32 position);
	// Inserts the field at `position` unless another of its name is there (then false).
	bool _IndexInsertUnique(uint32 position);
	void _IndexUnlink(uint32 position);
	void _FreeFields();
	void _Reserve(size_t fieldCount);
	void _Swap(BMessage& other);
	void _PrintToStream(int depth) const;

	// In insertion order; compact ones lie in fArena, full ones are allocations of their own.
	std::vector<Field*> fFields;
	// Name look-up once a message has many fields: a hash table of their places in fFields
	// plus one (0: empty), a power of two long and at most half full; small messages search
	// the list.
	std::vector<uint32> fIndex;
	bool fIndexed;
	// The fields (and long items) of an unflattened or copied message, in one allocation.
	char* fArena;
	int32 fCurrentSpecifier;

	BPrivate::DeliveryInfo* fDelivery;
};
