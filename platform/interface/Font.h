// A font: a face of a family at a size, with rotation, shear, spacing and rendering flags.
//
// BFont is a small value; copy it freely. Faces are found with fontconfig and rendered with
// FreeType through one process-wide engine whose glyph cache is shared by every thread (see
// font/FontEngine.h); measuring and drawing are safe from any thread. Text is UTF-8; invalid
// bytes count as U+FFFD, and a character the face lacks is taken from a fallback face that
// fontconfig names, else drawn as a box. The faces the suite uses by default are DejaVu Sans 12
// (be_plain_font), DejaVu Sans Bold 12 (be_bold_font) and DejaVu Sans Mono 12 (be_fixed_font).
// Asking for bold or italic of a family that has no such style synthesises it (emboldened
// outlines, a 0.2 shear).
//
// Metrics are the face's own, scaled to the size in points taken as pixels: ascent and descent
// are FreeType's scaled face ascender and descender, widths the sum of the glyphs' unhinted
// advances, so measurements are fractional and do not depend on the pixel grid.
#pragma once

#include <interface/Rect.h>
#include <support/SupportDefs.h>

class BString;

#define B_FONT_FAMILY_LENGTH 63
#define B_FONT_STYLE_LENGTH 63
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_STYLE_LENGTH + 1];

enum {
	B_CHAR_SPACING = 0,
	B_STRING_SPACING = 1,
	B_BITMAP_SPACING = 2,
	B_FIXED_SPACING = 3,
};

enum font_direction {
	B_FONT_LEFT_TO_RIGHT = 0,
	B_FONT_RIGHT_TO_LEFT = 1,
};

enum {
	B_DISABLE_ANTIALIASING = 0x00000001,
	B_FORCE_ANTIALIASING = 0x00000002,
};

enum {
	B_TRUNCATE_END = 0,
	B_TRUNCATE_BEGINNING = 1,
	B_TRUNCATE_MIDDLE = 2,
	B_TRUNCATE_SMART = 3,
};

enum {
	B_UNICODE_UTF8 = 0,
	B_ISO_8859_1 = 1,
};

enum {
	B_ITALIC_FACE = 0x0001,
	B_UNDERSCORE_FACE = 0x0002,
	B_NEGATIVE_FACE = 0x0004,
	B_OUTLINED_FACE = 0x0008,
	B_STRIKEOUT_FACE = 0x0010,
	B_BOLD_FACE = 0x0020,
	B_REGULAR_FACE = 0x0040,
	B_CONDENSED_FACE = 0x0080,
	B_LIGHT_FACE = 0x0100,
	B_HEAVY_FACE = 0x0200,
};

// Masks of BView::SetFont: which properties of the given font to take.
enum {
	B_FONT_FAMILY_AND_STYLE = 0x00000001,
	B_FONT_SIZE = 0x00000002,
	B_FONT_SHEAR = 0x00000004,
	B_FONT_ROTATION = 0x00000008,
	B_FONT_SPACING = 0x00000010,
	B_FONT_ENCODING = 0x00000020,
	B_FONT_FACE = 0x00000040,
	B_FONT_FLAGS = 0x00000080,
	B_FONT_FALSE_BOLD_WIDTH = 0x00000100,
	B_FONT_ALL = 0x000001ff,
};

// Flags of get_font_family / get_font_style.
enum {
	B_IS_FIXED = 0x00000001,
	B_HAS_TUNED_FONT = 0x00010000,
};

struct font_height {
	float ascent;
	float descent;
	float leading;
};

struct escapement_delta {
	float nonspace;
	float space;
};

struct edge_info {
	float left;
	float right;
};

class BFont
{
public:
	BFont();
	BFont(const BFont& font);
	BFont(const BFont* font);

	// Picks the family and style by name; B_NAME_NOT_FOUND leaves the font unchanged.
	status_t SetFamilyAndStyle(const font_family family, const font_style style);
	// Picks a style of the family (the current one when null) that has the face flags.
	status_t SetFamilyAndFace(const font_family family, uint16 face);
	void GetFamilyAndStyle(font_family* family, font_style* style) const;

	void SetSize(float size);
	void SetShear(float shear);		  // degrees, 45..135; 90 is upright
	void SetRotation(float rotation); // degrees counter-clockwise; 90 reads upward
	void SetFalseBoldWidth(float width);
	void SetSpacing(uint8 spacing);
	void SetEncoding(uint8 encoding);
	void SetFace(uint16 face);
	void SetFlags(uint32 flags);

	float Size() const { return fSize; }
	float Shear() const { return fShear; }
	float Rotation() const { return fRotation; }
	float FalseBoldWidth() const { return fFalseBoldWidth; }
	uint8 Spacing() const { return fSpacing; }
	uint8 Encoding() const { return fEncoding; }
	uint16 Face() const { return fFace; }
	uint32 Flags() const { return fFlags; }
	font_direction Direction() const { return B_FONT_LEFT_TO_RIGHT; }
	bool IsFixed() const;

	void GetHeight(font_height* height) const;
	// The box that holds every glyph of the face at this size, relative to the pen.
	BRect BoundingBox() const;

	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void GetStringWidths(const char* strings[], const int32 lengths[], int32 count,
		float widths[]) const;
	// Advances of the first count characters (not bytes), in ems (multiply by Size()).
	void GetEscapements(const char* string, int32 count, float escapements[]) const;
	void GetEscapements(const char* string, int32 count, escapement_delta* delta,
		float escapements[]) const;
	void GetEdges(const char* string, int32 count, edge_info edges[]) const;
	// True for each character that the face (or a fallback) can show.
	void GetHasGlyphs(const char* string, int32 count, bool hasGlyphs[]) const;

	// Shortens the text to fit the width, putting "…" where characters were taken out.
	void TruncateString(BString* inOut, uint32 mode, float width) const;
	void GetTruncatedStrings(const char* in[], int32 count, uint32 mode, float width,
		BString out[]) const;
	void GetTruncatedStrings(const char* in[], int32 count, uint32 mode, float width,
		char* out[]) const;

	BFont& operator=(const BFont& font);
	bool operator==(const BFont& font) const;
	bool operator!=(const BFont& font) const { return !(*this == font); }

	void PrintToStream() const;

private:
	friend class BFontAccess;

	font_family fFamily;
	font_style fStyle;
	float fSize;
	float fShear;
	float fRotation;
	float fFalseBoldWidth;
	uint8 fSpacing;
	uint8 fEncoding;
	uint16 fFace;
	uint32 fFlags;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

int32 count_font_families();
status_t get_font_family(int32 index, font_family* family, uint32* flags = nullptr);
int32 count_font_styles(font_family family);
status_t get_font_style(font_family family, int32 index, font_style* style,
	uint32* flags = nullptr);
