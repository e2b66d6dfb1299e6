// The process-wide font engine: faces found with fontconfig, outlines and glyphs from FreeType.
//
// One engine serves every BFont and painter of the process. FreeType's objects are not
// thread-safe, so the engine runs them under one mutex; what it hands out (advances, rendered
// glyphs) is immutable and shared by reference count, and the glyph cache that keeps rendered
// glyphs is bounded (it forgets everything when it grows past its budget; glyphs in use stay
// alive through their references).
//
// Tests make metrics independent of the machine's fontconfig set-up with pin_font_file() (or
// the environment variable KITS_FONT_FILE, read once): every family and style then comes from
// that one file, bold and italic being synthesised.
#pragma once

#include <interface/Font.h>
#include <interface/Region.h>

#include <memory>
#include <string>
#include <vector>

namespace BPrivate {

// A rendered glyph: coverage 0..255, rows of width bytes, placed with its top-left pixel at
// (pen x + left, pen y + top) where the pen is the glyph's origin on the baseline (top is
// negative for glyphs above the baseline).
struct Glyph {
	int32 left = 0;
	int32 top = 0;
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> coverage;
};

// One character of laid-out text: where its origin is relative to the start pen, and its
// glyph (null for glyphs without pixels, such as spaces).
struct PlacedGlyph {
	float x;
	float y;
	std::shared_ptr<const Glyph> glyph;
};

// Decodes UTF-8; invalid or truncated sequences and surrogates become U+FFFD, one per bad byte.
// Stops at a NUL byte or after length bytes (length < 0: at the NUL).
void decode_utf8(const char* string, int32 length, std::vector<uint32>& codePoints,
	std::vector<int32>* byteOffsets = nullptr);

// The glyph cache keeps at most this many bytes of coverage; a glyph larger than an eighth of
// it (text of several hundred pixels) is rendered for each use instead of kept.
constexpr size_t kGlyphCacheBudget = size_t(4) << 20;
// The bytes of coverage the cache holds now.
size_t glyph_cache_bytes();
// The bytes of coverage rendered since the process started (for diagnostics and tests).
size_t rendered_glyph_bytes();

void pin_font_file(const char* path);
// Whether a font file is pinned (pin_font_file or KITS_FONT_FILE).
bool font_file_pinned();

// The desktop's default faces: fontconfig's "sans-serif" (plain and bold) and "monospace"
// families, at the size the user's fontconfig set-up asks for (pixelsize, or size in points at
// its dpi, 96 when it names none), 12 when it asks none. Nothing changes while a font file is
// pinned (tests keep DejaVu at 12) or when fontconfig cannot be asked. BApplication calls it.
struct default_fonts {
	std::string plainFamily, plainStyle, boldFamily, boldStyle, fixedFamily, fixedStyle;
	float size = 12;
};
bool desktop_default_fonts(default_fonts* out);
void load_desktop_fonts();

// How glyphs are rendered on the desktop: from the display's Xft.* resources, else the user's
// fontconfig set-up. Only a real desktop sets them (the X11 display at start); until then, and
// with a pinned font file, glyphs are antialiased without hinting.
enum font_hinting : uint8 { kHintNone = 0, kHintSlight, kHintMedium, kHintFull };
struct font_rendering {
	bool antialias = true;
	font_hinting hinting = kHintNone;
	// FC_RGBA_* sub-pixel order (recorded; glyphs are rendered in grey levels).
	int32 subpixel = 0;
};
// Xft.* values as the display found them (empty strings: not set); the result applied.
font_rendering desktop_font_rendering(const char* antialias, const char* hinting,
	const char* hintstyle, const char* rgba);
void set_font_rendering(const font_rendering& rendering);
font_rendering current_font_rendering();
// The file the default face resolves to (for diagnostics and tests).
std::string font_file_for(const BFont& font);

// The font's metrics and advances, in pixels at its size (advances unrotated).
void font_height_of(const BFont& font, font_height* height);
void advances_of(const BFont& font, const uint32* codePoints, int32 count, float* advances);
bool has_glyph(const BFont& font, uint32 codePoint);
bool is_fixed(const BFont& font);
BRect bounding_box_of(const BFont& font);

// Where laid-out text will be drawn: the start pen (x, y) on the surface, and the region of
// surface pixels that can show it. A glyph's pixels are placed from floor(x + glyph x + 0.5),
// floor(y + glyph y + 0.5), as the painter rounds them. penX, penY are for the engine's use.
struct GlyphWindow {
	float x = 0;
	float y = 0;
	const BRegion* region = nullptr;
	float penX = 0;
	float penY = 0;
};

// Lays out the text from the pen (0, 0): advances follow the rotation, and the delta is added
// to each advance of a space (U+0020) or non-space character. The end pen goes to *end.
// With a window, glyphs too large for the glyph cache are rendered only where they meet the
// window's region (their Glyph then holds just that part; monochrome glyphs are rendered whole
// when they meet it), and not at all when they miss it.
void layout_text(const BFont& font, const uint32* codePoints, int32 count,
	const escapement_delta* delta, std::vector<PlacedGlyph>& out, BPoint* end,
	const GlyphWindow* window = nullptr);

// Family and style names the machine offers (fontconfig's list, sorted), or the pinned file's.
std::vector<std::string> font_families();
std::vector<std::string> font_styles(const char* family);
bool font_family_exists(const char* family);

// Shortens text to width (see BFont::TruncateString).
std::string truncate_text(const BFont& font, const char* text, uint32 mode, float width);

} // namespace BPrivate
