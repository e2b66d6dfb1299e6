/*
 * Turns numeric codes and message items into short text. The name lookups search constant tables,
 * and a command without a name of its own falls back to the specifier names. For a message item,
 * sprint_data first finds it under the requested type, then a switch formats it, asking the
 * message again for typed values and reading the raw bytes for a few types. seewhat works apart
 * from the tables, on the bytes of one code.
 */
#include "app_frame/MessageNames.h"

#include <storage/Path.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

struct CodeName
{
	uint32 code;
	const char* name;
};

// The position in this array is the specifier's value, so the order must not change.
const char* const kSpecifierNames[] = {
    "B_NO_SPECIFIER",
    "B_DIRECT_SPECIFIER",
    "B_INDEX_SPECIFIER",
    "B_REVERSE_INDEX_SPECIFIER",
    "B_RANGE_SPECIFIER",
    "B_REVERSE_RANGE_SPECIFIER",
    "B_NAME_SPECIFIER",
    "B_ID_SPECIFIER",
};

const CodeName kCommandNames[] = {
    {'ARCV', "B_ARCHIVED_OBJECT"},
    {'DATA', "B_SIMPLE_DATA"},
    {'MNOT', "B_MESSAGE_NOT_UNDERSTOOD"},
    {'PCNT', "B_COUNT_PROPERTIES"},
    {'PCRT', "B_CREATE_PROPERTY"},
    {'PDEL', "B_DELETE_PROPERTY"},
    {'PEXE', "B_EXECUTE_PROPERTY"},
    {'PGET', "B_GET_PROPERTY"},
    {'PSET', "B_SET_PROPERTY"},
    {'RPLY', "B_REPLY"},
    {'SUIT', "B_GET_SUPPORTED_SUITES"},
    {'_ABR', "B_ABOUT_REQUESTED"},
    {'_QRQ', "B_QUIT_REQUESTED"},
    {'_RRC', "B_REFS_RECEIVED"},
};

const CodeName kTypeNames[] = {
    {'BOOL', "B_BOOL_TYPE"},
    {'BPNT', "B_POINT_TYPE"},
    {'BYTE', "B_INT8_TYPE"},
    {'CHAR', "B_CHAR_TYPE"},
    {'CLRB', "B_COLOR_8_BIT_TYPE"},
    {'CSTR', "B_STRING_TYPE"},
    {'DBLE', "B_DOUBLE_TYPE"},
    {'FLOT', "B_FLOAT_TYPE"},
    {'GRYB', "B_GRAYSCALE_8_BIT_TYPE"},
    {'LLNG', "B_INT64_TYPE"},
    {'LONG', "B_INT32_TYPE"},
    {'MIME', "B_MIME_TYPE"},
    {'MIMS', "B_MIME_STRING_TYPE"},
    {'MNOB', "B_MONOCHROME_1_BIT_TYPE"},
    {'MSGG', "B_MESSAGE_TYPE"},
    {'MSNG', "B_MESSENGER_TYPE"},
    {'OFFT', "B_OFF_T_TYPE"},
    {'OPTR', "B_OBJECT_TYPE"},
    {'PATN', "B_PATTERN_TYPE"},
    {'PNTR', "B_POINTER_TYPE"},
    {'RAWT', "B_RAW_TYPE"},
    {'RECT', "B_RECT_TYPE"},
    {'RGBB', "B_RGB_32_BIT_TYPE"},
    {'RGBC', "B_RGB_COLOR_TYPE"},
    {'RREF', "B_REF_TYPE"},
    {'SHRT', "B_INT16_TYPE"},
    {'SIZT', "B_SIZE_T_TYPE"},
    {'SSZT', "B_SSIZE_T_TYPE"},
    {'TIME', "B_TIME_TYPE"},
    {'UBYT', "B_UINT8_TYPE"},
    {'ULLG', "B_UINT64_TYPE"},
    {'ULNG', "B_UINT32_TYPE"},
    {'USHT', "B_UINT16_TYPE"},
};

// Takes the table by reference to keep its length, and compares at the full width of the argument:
// a value with bits above the low 32 matches nothing instead of being cut down to a known code.
template <size_t N>
const char*
find_name(const CodeName (&table)[N], unsigned long code)
{
	for (const CodeName& entry : table) {
		if (entry.code == code)
			return entry.name;
	}
	return nullptr;
}

// The buffer size sprint_data's callers provide.
constexpr size_t kDataBufferSize = 256;

// The path part of a flattened ref (see entry_ref_flatten), which FindRef has already checked.
const char*
flattened_ref_path(const void* data)
{
	// The leaf name starts 12 bytes in and the path follows its terminator. For the name "file"
	// the terminator is at offset 16 and the path at 17.
	const char* name = static_cast<const char*>(data) + 12;
	return name + strlen(name) + 1;
}

} // namespace

const char*
name_of_specifier(long specifier)
{
	if (specifier < 0 || specifier >= (long)B_COUNT_OF(kSpecifierNames))
		return "???";
	return kSpecifierNames[specifier];
}

const char*
name_of_command(long command)
{
	// Command codes are 32 bits wide, whether they came as signed or unsigned values.
	if (command >= (long)INT32_MIN && command <= (long)UINT32_MAX) {
		// The cast makes a sign-extended code comparable with the unsigned table entries; -1
		// becomes 0xffffffff, which matches none.
		if (const char* name = find_name(kCommandNames, (uint32)command))
			return name;
	}
	return name_of_specifier(command);
}

const char*
name_of_data_type(unsigned long type)
{
	const char* name = find_name(kTypeNames, type);
	return name != nullptr ? name : "unknown data type";
}

void
sprint_data(char* buffer, long type, BMessage* message, const char* name, long index)
{
	// Done before the checks, so that an early return leaves a valid empty string.
	buffer[0] = '\0';
	if (message == nullptr || name == nullptr || index < 0 || index > INT32_MAX)
		return;
	const type_code code = (type_code)type;
	const int32 item = (int32)index;
	const void* data;
	ssize_t size;
	// Establishes that the item exists under this type, and supplies the bytes and size that the
	// raw cases and the default use.
	if (message->FindData(name, code, item, &data, &size) != B_OK)
		return;

	const size_t n = kDataBufferSize;
	switch (code) {
	case B_BOOL_TYPE: {
		bool value;
		if (message->FindBool(name, item, &value) == B_OK)
			snprintf(buffer, n, "%s", value ? "true" : "false");
		return;
	}
	case B_POINT_TYPE: {
		BPoint value;
		if (message->FindPoint(name, item, &value) == B_OK)
			snprintf(buffer, n, "%.1f,%.1f", value.x, value.y);
		return;
	}
	case B_INT8_TYPE: {
		int8 value;
		if (message->FindInt8(name, item, &value) == B_OK)
			snprintf(buffer, n, "%d", (int)value);
		return;
	}
	case B_INT16_TYPE: {
		int16 value;
		if (message->FindInt16(name, item, &value) == B_OK)
			snprintf(buffer, n, "%d", (int)value);
		return;
	}
	case B_INT32_TYPE: {
		int32 value;
		if (message->FindInt32(name, item, &value) == B_OK)
			snprintf(buffer, n, "%" PRId32, value);
		return;
	}
	case B_INT64_TYPE: {
		int64 value;
		if (message->FindInt64(name, item, &value) == B_OK)
			snprintf(buffer, n, "%" PRId64, value);
		return;
	}
	case B_FLOAT_TYPE: {
		float value;
		if (message->FindFloat(name, item, &value) == B_OK)
			snprintf(buffer, n, "%f", value);
		return;
	}
	case B_DOUBLE_TYPE: {
		double value;
		if (message->FindDouble(name, item, &value) == B_OK)
			snprintf(buffer, n, "%f", value);
		return;
	}
	case B_STRING_TYPE: {
		const char* value;
		// At most 60 characters go between the brackets, so 61 characters lose the last one.
		if (message->FindString(name, item, &value) == B_OK)
			snprintf(buffer, n, "[%.60s]", value);
		return;
	}
	case B_MIME_TYPE: {
		// Raw bytes, not necessarily terminated.
		int length = size < 60 ? (int)size : 60;
		// The precision limits how far snprintf reads as well as what it writes, so no terminator
		// is needed; 70 bytes show as the first 60.
		snprintf(buffer, n, "%.*s", length, static_cast<const char*>(data));
		return;
	}
	case B_MESSAGE_TYPE: {
		BMessage nested;
		if (message->FindMessage(name, item, &nested) == B_OK)
			snprintf(buffer, n, "%.60s", name_of_command(nested.what));
		return;
	}
	case B_POINTER_TYPE: {
		void* value;
		if (message->FindPointer(name, item, &value) == B_OK)
			snprintf(buffer, n, "%p", value);
		return;
	}
	case B_RECT_TYPE: {
		BRect value;
		if (message->FindRect(name, item, &value) == B_OK)
			snprintf(
			    buffer, n, "%.1f,%.1f,%.1f,%.1f", value.left, value.top, value.right, value.bottom);
		return;
	}
	case B_RGB_COLOR_TYPE: {
		const uint8* rgba = static_cast<const uint8*>(data);
		// The four components are read straight from the item, so another size leaves the buffer
		// empty.
		if (size == 4)
			snprintf(buffer, n, "R%d G%d B%d A%d", rgba[0], rgba[1], rgba[2], rgba[3]);
		return;
	}
	case B_REF_TYPE: {
		entry_ref ref;
		if (message->FindRef(name, item, &ref) != B_OK)
			return;
		// Where the entry is now; the path the ref carries (where it was when it was added)
		// when the layer cannot resolve the ref.
		BPath path(&ref);
		const char* text = path.InitCheck() == B_OK ? path.Path() : flattened_ref_path(data);
		snprintf(buffer, n, "[%.60s]", text);
		return;
	}
	// Types without a case, B_UINT32_TYPE among them, show only their size and address.
	default:
		snprintf(buffer, n, "%d bytes at %p", (int)size, data);
		return;
	}
}

void
seewhat(unsigned long code, char* buffer)
{
	// Keeps the low 32 bits: 0x1414243ff is treated as 0x414243ff.
	uint32 value = (uint32)code;
	uint8 bytes[4];
	memcpy(bytes, &value, 4);
	for (int i = 0; i < 4; i++) {
		// One unprintable byte switches the whole result to hexadecimal, overwriting characters
		// already stored. On a little-endian machine 0x61620064 first stores 'd', then meets the
		// zero byte and becomes "64006261".
		if (bytes[i] < 0x20 || bytes[i] > 0x7e) {
			// Eight digits and the terminator make 9 bytes.
			snprintf(buffer, 9, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
			return;
		}
		buffer[i] = (char)bytes[i];
	}
	buffer[4] = '\0';
}
