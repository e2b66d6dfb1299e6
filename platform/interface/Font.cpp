/*
 * Keeps a font as a plain description of names, size, angles and face bits, and hands that
 * description to the font engine's functions in BPrivate when something has to be measured. Style
 * name and face bits are tied together: setting a style derives the bits from its name, and
 * setting a face searches the family for a name that matches the bits. Widths, escapements and
 * truncation take one path, from UTF-8 to code points to one advance per character. The default
 * fonts start with built-in names and can later be rewritten in place from the desktop's settings.
 */
#include <interface/Font.h>

#include <interface/font/FontEngine.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Cuts a name that is too long without reporting it and always ends it with a zero. The capacity
// must be at least 1.
void
copy_name(char* to, const char* from, size_t capacity)
{
	strncpy(to, from, capacity - 1);
	to[capacity - 1] = '\0';
}

// Guesses the face bits from words inside the style name, ignoring case: "Bold Oblique" gives bold
// and italic, while "Book" matches nothing and becomes regular. Heavy and black styles count as
// bold. The style must not be null.
uint16
face_of_style(const char* style)
{
	uint16 face = 0;
	if (strcasestr(style, "bold") != nullptr || strcasestr(style, "heavy") != nullptr
		|| strcasestr(style, "black") != nullptr)
		face |= B_BOLD_FACE;
	if (strcasestr(style, "italic") != nullptr || strcasestr(style, "oblique") != nullptr)
		face |= B_ITALIC_FACE;
	if (strcasestr(style, "light") != nullptr)
		face |= B_LIGHT_FACE;
	if (strcasestr(style, "condensed") != nullptr)
		face |= B_CONDENSED_FACE;
	// Condensed alone does not stop a style from being regular, so "Condensed" gets both bits.
	if ((face & (B_BOLD_FACE | B_ITALIC_FACE | B_LIGHT_FACE)) == 0)
		face |= B_REGULAR_FACE;
	return face;
}

// The faces that pick a style; underscore, strike-out and the like are drawn on top.
constexpr uint16 kStyleFaces = B_BOLD_FACE | B_ITALIC_FACE | B_LIGHT_FACE | B_HEAVY_FACE
	| B_CONDENSED_FACE | B_REGULAR_FACE;

} // namespace

// Builds the default fonts without asking fontconfig, so loading the library stays cheap.
class BFontAccess
{
public:
	static BFont Make(const char* family, const char* style)
	{
		BFont font;
		copy_name(font.fFamily, family, sizeof font.fFamily);
		copy_name(font.fStyle, style, sizeof font.fStyle);
		font.fFace = face_of_style(style);
		return font;
	}
	// Replaces names, face and size only; spacing, angles and the other settings stay. Since the
	// object itself is changed, pointers to it remain good.
	static void SetDefault(BFont* font, const std::string& family, const std::string& style,
		float size)
	{
		copy_name(font->fFamily, family.c_str(), sizeof font->fFamily);
		copy_name(font->fStyle, style.c_str(), sizeof font->fStyle);
		font->fFace = face_of_style(style.c_str());
		font->fSize = size;
	}
};

namespace {

BFont
make_font(const char* family, const char* style)
{
	return BFontAccess::Make(family, style);
}

// These names are not looked up, so they need not be installed when the library loads.
BFont sPlain = make_font("DejaVu Sans", "Book");
BFont sBold = make_font("DejaVu Sans", "Bold");
BFont sFixed = make_font("DejaVu Sans Mono", "Book");

} // namespace

namespace BPrivate {

void
load_desktop_fonts()
{
	default_fonts fonts;
	// Without desktop settings the built-in fonts stay. Otherwise all three get the same size. No
	// lock is taken, so this has to run before other threads read the default fonts, and fonts
	// copied from them earlier keep their old values.
	if (!desktop_default_fonts(&fonts))
		return;
	BFontAccess::SetDefault(&sPlain, fonts.plainFamily, fonts.plainStyle, fonts.size);
	BFontAccess::SetDefault(&sBold, fonts.boldFamily, fonts.boldStyle, fonts.size);
	BFontAccess::SetDefault(&sFixed, fonts.fixedFamily, fonts.fixedStyle, fonts.size);
}

} // namespace BPrivate

const BFont* be_plain_font = &sPlain;
const BFont* be_bold_font = &sBold;
const BFont* be_fixed_font = &sFixed;

BFont::BFont()
	: fSize(12.0f), fShear(90.0f), fRotation(0.0f), fFalseBoldWidth(0.0f),
	  fSpacing(B_CHAR_SPACING), fEncoding(B_UNICODE_UTF8), fFace(B_REGULAR_FACE), fFlags(0)
{
	copy_name(fFamily, "DejaVu Sans", sizeof fFamily);
	copy_name(fStyle, "Book", sizeof fStyle);
}

BFont::BFont(const BFont& font)
{
	*this = font;
}

// A null pointer gives the same font as the default constructor.
BFont::BFont(const BFont* font) : BFont()
{
	if (font != nullptr)
		*this = *font;
}

BFont&
BFont::operator=(const BFont& font)
{
	if (this == &font)
		return *this;
	memcpy(fFamily, font.fFamily, sizeof fFamily);
	memcpy(fStyle, font.fStyle, sizeof fStyle);
	fSize = font.fSize;
	fShear = font.fShear;
	fRotation = font.fRotation;
	fFalseBoldWidth = font.fFalseBoldWidth;
	fSpacing = font.fSpacing;
	fEncoding = font.fEncoding;
	fFace = font.fFace;
	fFlags = font.fFlags;
	return *this;
}

bool
BFont::operator==(const BFont& font) const
{
	// Names are compared as text, case included, and sizes and angles exactly, so two fonts that
	// would look alike can still differ here.
	return strcmp(fFamily, font.fFamily) == 0 && strcmp(fStyle, font.fStyle) == 0
		&& fSize == font.fSize && fShear == font.fShear && fRotation == font.fRotation
		&& fFalseBoldWidth == font.fFalseBoldWidth && fSpacing == font.fSpacing
		&& fEncoding == font.fEncoding && fFace == font.fFace && fFlags == font.fFlags;
}

status_t
BFont::SetFamilyAndStyle(const font_family family, const font_style style)
{
	if (family != nullptr && family[0] != '\0') {
		// The check comes before any field is written, so an unknown family leaves the font
		// unchanged. A null or empty family keeps the present one.
		if (!BPrivate::font_family_exists(family))
			return B_NAME_NOT_FOUND;
		copy_name(fFamily, family, sizeof fFamily);
	}
	// A missing style means "Regular". The style name is stored without checking that the family
	// has it.
	const char* name = style != nullptr && style[0] != '\0' ? style : "Regular";
	copy_name(fStyle, name, sizeof fStyle);
	// Only the bits that pick a style are replaced: an underscored bold font set to "Italic"
	// becomes underscored italic.
	fFace = (uint16)((fFace & ~kStyleFaces) | face_of_style(name));
	return B_OK;
}

status_t
BFont::SetFamilyAndFace(const font_family family, uint16 face)
{
	if (family != nullptr && family[0] != '\0') {
		if (!BPrivate::font_family_exists(family))
			return B_NAME_NOT_FOUND;
		copy_name(fFamily, family, sizeof fFamily);
	}
	// Must follow the change of family, because SetFace() searches the styles of the family now
	// stored.
	SetFace(face);
	return B_OK;
}

void
BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
	if (family != nullptr)
		copy_name(*family, fFamily, sizeof(font_family));
	if (style != nullptr)
		copy_name(*style, fStyle, sizeof(font_style));
}

void
BFont::SetSize(float size)
{
	// Zero, negative sizes and NaN all become 0, which GetEscapements() tests for before dividing.
	// Larger values, infinity included, stop at 10000.
	fSize = size > 0 && size == size ? std::min(size, 10000.0f) : 0.0f;
}

void
BFont::SetShear(float shear)
{
	// Clamping would let NaN through, and a NaN shear would make the font unequal to itself; it
	// becomes the upright 90 instead.
	fShear = shear == shear ? std::clamp(shear, 45.0f, 135.0f) : 90.0f;
}

void
BFont::SetRotation(float rotation)
{
	// The sign survives: 450 becomes 90 and -450 becomes -90. Infinity is caught first, since its
	// remainder would be NaN.
	fRotation = std::isfinite(rotation) ? std::fmod(rotation, 360.0f) : 0.0f;
}

void
BFont::SetFalseBoldWidth(float width)
{
	fFalseBoldWidth = width;
}

void
BFont::SetSpacing(uint8 spacing)
{
	fSpacing = spacing;
}

void
BFont::SetEncoding(uint8 encoding)
{
	fEncoding = encoding;
}

void
BFont::SetFace(uint16 face)
{
	// These two steps keep regular from standing beside a face that contradicts it: underscore
	// alone gains regular, while bold with regular becomes just bold.
	if ((face & kStyleFaces) == 0)
		face |= B_REGULAR_FACE;
	if (face & (B_BOLD_FACE | B_ITALIC_FACE | B_LIGHT_FACE | B_HEAVY_FACE))
		face &= (uint16)~B_REGULAR_FACE;
	fFace = face;
	// Name the family's style with these faces, else a name for the synthesised one.
	uint16 wanted = face & kStyleFaces;
	for (const std::string& style : BPrivate::font_styles(fFamily)) {
		// The style bits must match exactly, so a bold italic style does not serve a request for
		// bold. If several styles match, the first one listed is taken.
		if ((face_of_style(style.c_str()) & kStyleFaces) == wanted) {
			copy_name(fStyle, style.c_str(), sizeof fStyle);
			return;
		}
	}
	const char* name = "Regular";
	// The combined case has to be tested first, or bold italic would end as "Bold".
	if ((face & B_BOLD_FACE) && (face & B_ITALIC_FACE))
		name = "Bold Italic";
	else if (face & B_BOLD_FACE)
		name = "Bold";
	else if (face & B_ITALIC_FACE)
		name = "Italic";
	else if (face & B_LIGHT_FACE)
		name = "Light";
	copy_name(fStyle, name, sizeof fStyle);
}

void
BFont::SetFlags(uint32 flags)
{
	fFlags = flags;
}

bool
BFont::IsFixed() const
{
	return BPrivate::is_fixed(*this);
}

void
BFont::GetHeight(font_height* height) const
{
	BPrivate::font_height_of(*this, height);
}

BRect
BFont::BoundingBox() const
{
	return BPrivate::bounding_box_of(*this);
}

float
BFont::StringWidth(const char* string) const
{
	return StringWidth(string, -1);
}

float
BFont::StringWidth(const char* string, int32 length) const
{
	std::vector<uint32> codePoints;
	BPrivate::decode_utf8(string, length, codePoints);
	std::vector<float> advances(codePoints.size());
	BPrivate::advances_of(*this, codePoints.data(), (int32)codePoints.size(), advances.data());
	// Added up in double so that rounding errors do not gather over a long string.
	double width = 0;
	for (float a : advances)
		width += a;
	return (float)width;
}

void
BFont::GetStringWidths(const char* strings[], const int32 lengths[], int32 count,
	float widths[]) const
{
	if (strings == nullptr || widths == nullptr)
		return;
	// Without an array of lengths each string is measured whole.
	for (int32 i = 0; i < count; i++)
		widths[i] = StringWidth(strings[i], lengths != nullptr ? lengths[i] : -1);
}

void
BFont::GetEscapements(const char* string, int32 count, float escapements[]) const
{
	GetEscapements(string, count, nullptr, escapements);
}

void
BFont::GetEscapements(const char* string, int32 count, escapement_delta* delta,
	float escapements[]) const
{
	if (escapements == nullptr || count <= 0)
		return;
	std::vector<uint32> codePoints;
	BPrivate::decode_utf8(string, -1, codePoints);
	// The count is in characters, not bytes. If the string has fewer, the remaining entries are
	// still written, as 0.
	int32 n = std::min<int32>(count, (int32)codePoints.size());
	std::vector<float> advances(n);
	BPrivate::advances_of(*this, codePoints.data(), n, advances.data());
	for (int32 i = 0; i < count; i++) {
		if (i >= n || fSize <= 0) {
			escapements[i] = 0;
			continue;
		}
		// Escapements are fractions of the font size, and the delta is added before dividing: at
		// size 12 an advance of 6 gives 0.5, and with a delta of 1.2 it gives 0.6.
		float a = advances[i];
		if (delta != nullptr)
			a += codePoints[i] == ' ' ? delta->space : delta->nonspace;
		escapements[i] = a / fSize;
	}
}

void
BFont::GetEdges(const char* string, int32 count, edge_info edges[]) const
{
	if (edges == nullptr)
		return;
	for (int32 i = 0; i < count; i++)
		edges[i] = edge_info{0, 0};
}

void
BFont::GetHasGlyphs(const char* string, int32 count, bool hasGlyphs[]) const
{
	if (hasGlyphs == nullptr || count <= 0)
		return;
	std::vector<uint32> codePoints;
	BPrivate::decode_utf8(string, -1, codePoints);
	for (int32 i = 0; i < count; i++) {
		// The replacement character U+FFFD is reported as having no glyph, without asking the
		// font. Entries past the end of the string are false.
		hasGlyphs[i] = i < (int32)codePoints.size() && codePoints[i] != 0xfffd
			&& BPrivate::has_glyph(*this, codePoints[i]);
	}
}

void
BFont::GetTruncatedStrings(const char* in[], int32 count, uint32 mode, float width,
	char* out[]) const
{
	if (in == nullptr || out == nullptr)
		return;
	for (int32 i = 0; i < count; i++) {
		if (out[i] == nullptr)
			continue;
		// A null input, or a width too small for the ellipsis, comes out as an empty string.
		std::string result = BPrivate::truncate_text(*this, in[i], mode, width);
		// The caller gives each output room for its input plus three bytes (the ellipsis).
		memcpy(out[i], result.c_str(), result.size() + 1);
	}
}

void
BFont::PrintToStream() const
{
	printf("BFont(family: %s, style: %s, size: %.1f, shear: %.1f, rotation: %.1f, face: 0x%x, "
		   "flags: 0x%x)\n",
		fFamily, fStyle, fSize, fShear, fRotation, (unsigned)fFace, (unsigned)fFlags);
}

int32
count_font_families()
{
	return (int32)BPrivate::font_families().size();
}

status_t
get_font_family(int32 index, font_family* family, uint32* flags)
{
	std::vector<std::string> families = BPrivate::font_families();
	if (family == nullptr)
		return B_BAD_VALUE;
	if (index < 0 || index >= (int32)families.size())
		return B_BAD_VALUE;
	copy_name(*family, families[index].c_str(), sizeof(font_family));
	if (flags != nullptr) {
		// The family is tested through a temporary font in its "Regular" style, so the flag says
		// nothing about its other styles.
		BFont font;
		*flags = font.SetFamilyAndStyle(*family, nullptr) == B_OK && font.IsFixed() ? B_IS_FIXED
																				   : 0;
	}
	return B_OK;
}

int32
count_font_styles(font_family family)
{
	return (int32)BPrivate::font_styles(family).size();
}

status_t
get_font_style(font_family family, int32 index, font_style* style, uint32* flags)
{
	std::vector<std::string> styles = BPrivate::font_styles(family);
	if (style == nullptr || index < 0 || index >= (int32)styles.size())
		return B_BAD_VALUE;
	copy_name(*style, styles[index].c_str(), sizeof(font_style));
	if (flags != nullptr)
		*flags = 0;
	return B_OK;
}

// #pragma mark - truncation

namespace BPrivate {

namespace {

// The three UTF-8 bytes of U+2026.
const char* const kEllipsis = "\xe2\x80\xa6";

bool
is_separator(uint32 c)
{
	return c == ' ' || c == '/' || c == '-' || c == '_' || c == '.' || c == ',' || c == '\t';
}

} // namespace

std::string
truncate_text(const BFont& font, const char* text, uint32 mode, float width)
{
	if (text == nullptr)
		return std::string();
	std::vector<uint32> codePoints;
	std::vector<int32> offsets;
	// One more offset than there are characters is needed: the last is the end of the text, which
	// lets bytes() cut up to n.
	decode_utf8(text, -1, codePoints, &offsets);
	int32 n = (int32)codePoints.size();
	std::vector<float> advances(n);
	advances_of(font, codePoints.data(), n, advances.data());
	// prefix[k]: width of the first k characters.
	std::vector<double> prefix(n + 1, 0.0);
	for (int32 i = 0; i < n; i++)
		prefix[i + 1] = prefix[i] + advances[i];
	std::string whole(text, offsets.back());
	// The small allowance keeps a text that fits exactly from being cut because of rounding.
	if (prefix[n] <= width + 1e-4)
		return whole;
	float ellipsis = font.StringWidth(kEllipsis);
	if (ellipsis > width)
		return std::string();
	// What is left for text beside the ellipsis. With characters and ellipsis all 10 wide and a
	// width of 50, room is 40 and "abcdef" keeps four characters.
	double room = width - ellipsis + 1e-4;
	auto bytes = [&](int32 from, int32 to) {
		return whole.substr(offsets[from], offsets[to] - offsets[from]);
	};
	auto width_of = [&](int32 from, int32 to) { return prefix[to] - prefix[from]; };

	switch (mode) {
	case B_TRUNCATE_BEGINNING: {
		int32 start = n;
		// Grows the kept end backwards while it fits; the example above gives the ellipsis and
		// then "cdef".
		while (start > 0 && width_of(start - 1, n) <= room)
			start--;
		return kEllipsis + bytes(start, n);
	}
	case B_TRUNCATE_MIDDLE:
	case B_TRUNCATE_SMART: {
		// Keep k characters, the front half (rounded up) and the back half.
		int32 best = 0;
		// Counts down from the largest possible k, so the first that fits keeps the most. In the
		// same example k = 5 is too wide and k = 4 keeps "ab" and "ef".
		for (int32 k = n - 1; k >= 0; k--) {
			int32 front = (k + 1) / 2, back = k / 2;
			if (width_of(0, front) + width_of(n - back, n) <= room) {
				best = k;
				break;
			}
		}
		int32 front = (best + 1) / 2, back = best / 2;
		if (mode == B_TRUNCATE_SMART && best > 0) {
			// Prefer cutting where words meet, as long as that keeps most of the text.
			int32 f = front, b = n - back;
			// Both cuts only move outwards, so the result cannot outgrow what already fitted. The
			// front then ends just after a separator and the back begins with one.
			while (f > 0 && !is_separator(codePoints[f - 1]))
				f--;
			while (b < n && !is_separator(codePoints[b]))
				b++;
			int32 keptFront = f > 0 ? f : front;
			int32 keptBack = b < n ? n - b : back;
			// With room for 10 characters of "src/main/util.cpp" the plain halves are "src/m" and
			// "l.cpp". Moving the cuts leaves "src/" and ".cpp", 8 characters, which is at least
			// 10 * 2 / 3 = 6, so they are used. Below that limit the plain halves stay.
			if (keptFront + keptBack >= best * 2 / 3 && keptFront + keptBack > 0) {
				front = keptFront;
				back = keptBack;
			}
		}
		return bytes(0, front) + kEllipsis + bytes(n - back, n);
	}
	case B_TRUNCATE_END:
	default: {
		int32 end = 0;
		// Takes characters from the front while the next one still fits; modes not named above are
		// handled this way too.
		while (end < n && width_of(0, end + 1) <= room)
			end++;
		return bytes(0, end) + kEllipsis;
	}
	}
}

} // namespace BPrivate
