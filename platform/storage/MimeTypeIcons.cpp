// The BBitmap forms of BMimeType's icons: CMAP8 data in the database, any colour space out.
#include <storage/MimeType.h>

#include <interface/Bitmap.h>

#include <cstring>
#include <vector>

status_t
BMimeType::GetIcon(BBitmap* icon, icon_size which) const
{
	if (icon == nullptr || icon->InitCheck() != B_OK)
		return B_BAD_VALUE;
	BRect bounds = icon->Bounds();
	if (which != B_LARGE_ICON && which != B_MINI_ICON)
		return B_BAD_VALUE;
	if ((int32)bounds.Width() + 1 != (int32)which || (int32)bounds.Height() + 1 != (int32)which)
		return B_BAD_VALUE;
	// The data is one palette byte per pixel with no row padding, so 32×32 takes 1024 bytes and
	// 16×16 takes 256.
	std::vector<uint8> bits((size_t)which * which);
	status_t status = GetIconData(bits.data(), which);
	if (status != B_OK)
		return status;
	// The rows are packed, so the stride passed is the icon's width. The bitmap converts from
	// CMAP8 to its own colour space.
	return icon->ImportBits(bits.data(), (int32)bits.size(), (int32)which, 0, B_CMAP8);
}

status_t
BMimeType::SetIcon(const BBitmap* icon, icon_size which)
{
	if (which != B_LARGE_ICON && which != B_MINI_ICON)
		return B_BAD_VALUE;
	// Null is handled before the bitmap is touched and passes on as null data. The size check
	// comes first, so a bad size fails even here.
	if (icon == nullptr)
		return SetIconData(nullptr, which);
	if (icon->InitCheck() != B_OK)
		return B_BAD_VALUE;
	BRect bounds = icon->Bounds();
	if ((int32)bounds.Width() + 1 != (int32)which || (int32)bounds.Height() + 1 != (int32)which)
		return B_BAD_VALUE;
	// Whatever the bitmap's space, the database keeps the palette form.
	BBitmap cmap8(BRect(0, 0, which - 1, which - 1), B_CMAP8);
	status_t status = cmap8.InitCheck();
	if (status == B_OK)
		status = cmap8.ImportBits(icon);
	if (status != B_OK)
		return status;
	std::vector<uint8> bits((size_t)which * which);
	const uint8* rows = static_cast<const uint8*>(cmap8.Bits());
	// A bitmap may pad its rows, while the stored form is packed, so each row is copied separately
	// using the two strides.
	for (int32 y = 0; y < (int32)which; y++)
		memcpy(bits.data() + (size_t)y * which, rows + (size_t)y * cmap8.BytesPerRow(), which);
	return SetIconData(bits.data(), which);
}
