/*
 * Reverses the bytes of typed values in place. The type code gives the width of the unit to swap,
 * and the action is weighed against the host's byte order to decide whether anything has to
 * change.
 */
#include <support/ByteOrder.h>

namespace {

// Size of one value of a swappable type, 0 for types that are never swapped, -1 when unknown.
int
swap_unit(type_code type)
{
	switch (type) {
	case B_INT16_TYPE:
	case B_UINT16_TYPE:
		return 2;
	case B_INT32_TYPE:
	case B_UINT32_TYPE:
	case B_FLOAT_TYPE:
	// For compound types the unit is one 4-byte component, so the length need only be a multiple
	// of 4, not of the whole structure.
	case B_RECT_TYPE:
	case B_POINT_TYPE:
	case B_SIZE_TYPE:
	case B_TIME_TYPE:
	case B_MIME_TYPE:
		return 4;
	case B_INT64_TYPE:
	case B_UINT64_TYPE:
	case B_DOUBLE_TYPE:
	case B_OFF_T_TYPE:
	case B_SIZE_T_TYPE:
	case B_SSIZE_T_TYPE:
	case B_POINTER_TYPE:
		return 8;
	case B_BOOL_TYPE:
	case B_CHAR_TYPE:
	case B_INT8_TYPE:
	case B_UINT8_TYPE:
	case B_STRING_TYPE:
	case B_MIME_STRING_TYPE:
	case B_ASCII_TYPE:
	case B_RAW_TYPE:
	case B_ANY_TYPE:
	case B_RGB_COLOR_TYPE:
	case B_PATTERN_TYPE:
	case B_COLOR_8_BIT_TYPE:
	case B_GRAYSCALE_8_BIT_TYPE:
	case B_MONOCHROME_1_BIT_TYPE:
	case B_RGB_32_BIT_TYPE:
	case B_LARGE_ICON_TYPE:
	case B_MINI_ICON_TYPE:
	case B_VECTOR_ICON_TYPE:
		return 0;
	default:
		return -1;
	}
}

} // namespace

bool
is_type_swapped(type_code type)
{
	return swap_unit(type) > 0;
}

status_t
swap_data(type_code type, void* data, size_t length, swap_action action)
{
	int unit = swap_unit(type);
	// Null data is accepted when the length is zero.
	if (unit < 0 || (data == nullptr && length > 0))
		return B_BAD_VALUE;
	if (unit == 0)
		return B_OK;
	// Checked before anything is changed: 6 bytes of B_INT32_TYPE leave a remainder of 2 and are
	// refused untouched.
	if (length % unit != 0)
		return B_BAD_VALUE;

	bool swap;
	switch (action) {
	case B_SWAP_HOST_TO_LENDIAN:
	case B_SWAP_LENDIAN_TO_HOST:
		// On a little-endian host this is 0, so the data stays as it is.
		swap = B_HOST_IS_BENDIAN;
		break;
	case B_SWAP_HOST_TO_BENDIAN:
	case B_SWAP_BENDIAN_TO_HOST:
		swap = B_HOST_IS_LENDIAN;
		break;
	case B_SWAP_ALWAYS:
		swap = true;
		break;
	default:
		return B_BAD_VALUE;
	}
	if (!swap)
		return B_OK;

	uint8* bytes = static_cast<uint8*>(data);
	for (size_t i = 0; i < length; i += unit) {
		if (unit == 2) {
			uint16 v;
			memcpy(&v, bytes + i, 2);
			v = __swap_int16(v);
			memcpy(bytes + i, &v, 2);
		} else if (unit == 4) {
			uint32 v;
			// Copying through a local avoids any alignment demand on the caller's data. Bytes 01
			// 02 03 04 become 04 03 02 01.
			memcpy(&v, bytes + i, 4);
			v = __swap_int32(v);
			memcpy(bytes + i, &v, 4);
		} else {
			uint64 v;
			memcpy(&v, bytes + i, 8);
			v = __swap_int64(v);
			memcpy(bytes + i, &v, 8);
		}
	}
	return B_OK;
}
