/*
 * Finds faces for fonts, measures characters and renders them into coverage bitmaps, with
 * fontconfig choosing the font files and FreeType reading and drawing them. One process-wide
 * Engine holds the opened faces and the caches of lookups and glyphs, and its single lock guards
 * them all. A text run goes through layout_text(), which measures it, then takes each character
 * from the font's own face, else from a fallback face, else as a drawn box. Rendered glyphs are
 * shared through the cache under a key of all that shapes them. The lock is not recursive, so code
 * that holds it must not call a function here that takes it.
 */
#include <interface/font/FontEngine.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>
#include <unordered_map>

namespace BPrivate {

namespace {

// Synthesised italic: x += 0.2 y (about 11 degrees), as most obliques slant.
constexpr double kSyntheticSlant = 0.2;
// Glyphs the cache may hold before it starts over.
constexpr size_t kGlyphBudget = 8192;

// An opened font file with what has been looked up in it so far. The engine keeps faces in fFaces
// and does not erase them, so plain Face pointers in the other caches and in glyph keys stay
// valid.
struct Face {
	FT_Face face = nullptr;
	std::string file;
	int index = 0;
	bool bold = false;	 // the face itself is bold
	bool italic = false; // the face itself slants
	std::unordered_map<uint32, FT_UInt> glyphIndex;
	std::unordered_map<FT_UInt, FT_Fixed> advance; // in font units (16.16 with NO_SCALE)
};

// Holds what decides a glyph's pixels, in whole numbers so that equal requests compare equal: size
// in 1/64 pixel, rotation in 1/64 degree, shear in 1/65536. A size of 12.5 is stored as 800 and a
// rotation of 30 degrees as 1920. The pen position is not part of it, so one bitmap serves
// everywhere in a text.
struct GlyphKey {
	Face* face;
	FT_UInt glyph;
	int32 size64;
	int32 rotation64;
	int32 shear64;
	uint8 flags; // 1 antialias, 2 embolden, 4 slant, 8/16/24 hinting (slight, medium, full)

	bool operator==(const GlyphKey& o) const
	{
		// A new field must be compared here, or two different glyphs would share one cache entry.
		// Leaving it out of the hash would merely cost collisions.
		return face == o.face && glyph == o.glyph && size64 == o.size64
			&& rotation64 == o.rotation64 && shear64 == o.shear64 && flags == o.flags;
	}
};

struct GlyphKeyHash {
	size_t operator()(const GlyphKey& k) const
	{
		size_t h = std::hash<const void*>()(k.face);
		h = h * 31 + k.glyph;
		h = h * 31 + (size_t)k.size64;
		h = h * 31 + (size_t)k.rotation64;
		h = h * 31 + (size_t)k.shear64;
		return h * 31 + k.flags;
	}
};

class Engine
{
public:
	static Engine& Get()
	{
		static Engine* engine = new Engine; // lives until exit; faces are shared by threads
		return *engine;
	}

	std::mutex lock;

	// Takes the lock itself. The keys of fResolved do not mention the pinned file, so entries made
	// before the change would go on naming the old face. Null or an empty path ends the pinning.
	void Pin(const char* path)
	{
		std::lock_guard<std::mutex> guard(lock);
		fPinned = path != nullptr ? path : "";
		fResolved.clear();
		fFallback.clear();
	}

	// The face for a font, and whether bold and slant must be synthesised. Called locked.
	Face* Resolve(const BFont& font, bool* embolden, bool* slant)
	{
		font_family family;
		font_style style;
		font.GetFamilyAndStyle(&family, &style);
		uint16 faceFlags = font.Face();
		// Size, rotation and shear are left out of the key because they do not affect which file
		// is chosen. The newlines keep family, style and flags from running into each other.
		std::string key = std::string(family) + "\n" + style + "\n" + std::to_string(faceFlags);
		auto found = fResolved.find(key);
		Face* face;
		if (found != fResolved.end()) {
			face = found->second;
		} else {
			face = _Match(family, style, faceFlags);
			fResolved[key] = face;
		}
		// Worked out on each call, since only the face is cached. Synthesis is asked for only when
		// the match lacks the trait: a bold request answered by a bold file must not be thickened
		// a second time.
		bool wantBold = (faceFlags & (B_BOLD_FACE | B_HEAVY_FACE)) != 0;
		bool wantItalic = (faceFlags & B_ITALIC_FACE) != 0;
		if (embolden != nullptr)
			*embolden = face != nullptr && wantBold && !face->bold;
		if (slant != nullptr)
			*slant = face != nullptr && wantItalic && !face->italic;
		return face;
	}

	// A face that has the character (the font's own first, then fontconfig's choice), with
	// its glyph index; null when no face has it. Called locked.
	Face* FaceFor(Face* primary, uint32 codePoint, FT_UInt* glyph)
	{
		if (primary != nullptr) {
			*glyph = GlyphIndex(primary, codePoint);
			// Index 0 is FreeType's answer for a character the face does not have.
			if (*glyph != 0)
				return primary;
		}
		// Fallbacks are remembered per character, whatever the primary font, so a bold and a plain
		// font share the same fallback face. A null result is stored too, which spares a new
		// fontconfig search each time an unknown character turns up.
		auto found = fFallback.find(codePoint);
		Face* face;
		if (found != fFallback.end()) {
			face = found->second;
		} else {
			face = _FallbackFace(codePoint);
			fFallback[codePoint] = face;
		}
		*glyph = face != nullptr ? GlyphIndex(face, codePoint) : 0;
		return *glyph != 0 ? face : nullptr;
	}

	FT_UInt GlyphIndex(Face* face, uint32 codePoint)
	{
		auto it = face->glyphIndex.find(codePoint);
		if (it != face->glyphIndex.end())
			return it->second;
		// Zero is cached like any other index, so a missing character is looked up in the face
		// once.
		FT_UInt index = FT_Get_Char_Index(face->face, codePoint);
		face->glyphIndex[codePoint] = index;
		return index;
	}

	// Advance in font units of 1/65536 em... scaled by units per em at use.
	double AdvanceEm(Face* face, FT_UInt glyph)
	{
		auto it = face->advance.find(glyph);
		FT_Fixed units;
		if (it != face->advance.end()) {
			units = it->second;
		} else {
			// Unscaled advances do not depend on the size, so one cached value serves all sizes.
			// An advance of 1139 in a face of 2048 units per em gives about 0.556, which the
			// caller multiplies by the size. A failed query is remembered as zero width.
			if (FT_Get_Advance(face->face, glyph, FT_LOAD_NO_SCALE, &units) != 0)
				units = 0;
			face->advance[glyph] = units;
		}
		return (double)units / face->face->units_per_EM;
	}

	// The glyph of key; with a window, a glyph too large for the cache is rendered only where
	// it meets the window's region (null when it misses it), so that huge text clipped away
	// costs little more than its outlines.
	std::shared_ptr<const Glyph> Render(const GlyphKey& key, const GlyphWindow* window)
	{
		// The cache holds whole glyphs, so a hit is right for any window and the window need not
		// be looked at.
		auto it = fGlyphs.find(key);
		if (it != fGlyphs.end())
			return it->second;
		auto glyph = std::make_shared<Glyph>();
		// The slot belongs to the face and is overwritten by its next load, so it has to be turned
		// into a bitmap before the lock is released. A failed load gives an empty glyph that is
		// not cached.
		FT_GlyphSlot slot = _Load(key);
		if (slot == nullptr)
			return glyph;
		if (window != nullptr && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
			FT_BBox cbox;
			FT_Outline_Get_CBox(&slot->outline, &cbox);
			// The pixels the outline can touch, with a pixel to spare, from the pen's pixel.
			int64 l = (cbox.xMin >> 6) - 1, r = ((cbox.xMax + 63) >> 6) + 1;
			// FreeType's y grows up and the screen's grows down, so the top comes from yMax and
			// the bottom from yMin, both negated. In 1/64 pixel, yMax 640 gives t = -11 and yMin
			// -130 gives b = 4, each including the spare pixel.
			int64 t = -((cbox.yMax + 63) >> 6) - 1, b = -(cbox.yMin >> 6) + 1;
			// The box's area stands for the bytes a full bitmap would need, one per pixel. It is
			// compared in 64 bits because the box of a huge glyph may overflow 32.
			if ((uint64)(r - l) * (uint64)(b - t) > kGlyphCacheBudget / 8) {
				// A part depends on this window and pen position, which the key does not record,
				// so it must not go into the cache.
				_RenderPart(slot, key, *window, l, t, r, b, *glyph);
				if (glyph->width == 0)
					return nullptr;
				fRendered += glyph->coverage.size();
				return glyph;
			}
		}
		_Rasterise(slot, key, *glyph);
		size_t bytes = glyph->coverage.size();
		fRendered += bytes;
		// No single glyph may take more than an eighth of the byte budget, otherwise a few large
		// ones would keep pushing out all the small ones.
		if (bytes > kGlyphCacheBudget / 8)
			return glyph;
		// There is no eviction by age: when either limit would be passed, the whole cache is
		// dropped and refilled. Glyphs already handed out survive through their shared pointers.
		if (fGlyphs.size() >= kGlyphBudget || fGlyphBytes + bytes > kGlyphCacheBudget) {
			fGlyphs.clear();
			fGlyphBytes = 0;
		}
		fGlyphs[key] = glyph;
		fGlyphBytes += bytes;
		return glyph;
	}

	size_t RenderedBytes() const { return fRendered; }

	size_t GlyphBytes() const { return fGlyphBytes; }

	// Called locked. A pinned file makes its own family the whole answer, and that answer is not
	// stored in fFamilies, which keeps the machine's list for when the pin is lifted.
	std::vector<std::string> Families()
	{
		std::vector<std::string> names;
		if (_Pinned().empty() && fFamiliesKnown)
			return fFamilies;
		if (!_Pinned().empty()) {
			Face* face = _Open(_Pinned(), 0);
			if (face != nullptr && face->face->family_name != nullptr)
				names.push_back(face->face->family_name);
			return names;
		}
		if (!_InitFontconfig())
			return names;
		FcPattern* pattern = FcPatternCreate();
		FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
		FcFontSet* set = FcFontList(nullptr, pattern, objects);
		if (set != nullptr) {
			for (int i = 0; i < set->nfont; i++) {
				FcChar8* family = nullptr;
				// The string belongs to the font set, so it is copied into names before the set is
				// destroyed.
				if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
					names.push_back(reinterpret_cast<const char*>(family));
			}
			FcFontSetDestroy(set);
		}
		FcObjectSetDestroy(objects);
		FcPatternDestroy(pattern);
		// Several files share a family name, and unique() removes neighbours only, hence the sort
		// first.
		std::sort(names.begin(), names.end());
		names.erase(std::unique(names.begin(), names.end()), names.end());
		// The machine's fonts are read once per process; fontconfig's lists are slow to make.
		fFamilies = names;
		fFamiliesKnown = true;
		return names;
	}

	// Called locked. Works like Families(), but remembers one list per family name as it was
	// spelled. An unknown family gives an empty list, which is remembered too.
	std::vector<std::string> Styles(const char* family)
	{
		std::vector<std::string> names;
		if (family != nullptr && _Pinned().empty()) {
			auto known = fStyles.find(family);
			if (known != fStyles.end())
				return known->second;
		}
		if (!_Pinned().empty()) {
			Face* face = _Open(_Pinned(), 0);
			if (face != nullptr && face->face->style_name != nullptr)
				names.push_back(face->face->style_name);
			return names;
		}
		if (family == nullptr || !_InitFontconfig())
			return names;
		FcPattern* pattern = FcPatternCreate();
		FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
		FcObjectSet* objects = FcObjectSetBuild(FC_STYLE, nullptr);
		FcFontSet* set = FcFontList(nullptr, pattern, objects);
		if (set != nullptr) {
			for (int i = 0; i < set->nfont; i++) {
				FcChar8* style = nullptr;
				if (FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch)
					names.push_back(reinterpret_cast<const char*>(style));
			}
			FcFontSetDestroy(set);
		}
		FcObjectSetDestroy(objects);
		FcPatternDestroy(pattern);
		std::sort(names.begin(), names.end());
		names.erase(std::unique(names.begin(), names.end()), names.end());
		fStyles[family] = names;
		return names;
	}

	// Whether fontconfig knows a family of that name (exactly, ignoring case).
	bool HasFamily(const char* family)
	{
		// Names are checked against fontconfig even while a file is pinned.
		std::string pinned;
		// With fPinned empty for a moment, Families() takes the fontconfig path. The second swap
		// puts the pin back. The caller's lock keeps other threads from seeing the gap.
		pinned.swap(fPinned);
		std::vector<std::string> families = Families();
		pinned.swap(fPinned);
		for (const std::string& name : families) {
			if (strcasecmp(name.c_str(), family) == 0)
				return true;
		}
		return false;
	}

private:
	Engine()
	{
		// Without a library _Open() gives no new face, so text is still laid out but comes out as
		// boxes.
		if (FT_Init_FreeType(&fLibrary) != 0)
			fLibrary = nullptr;
		// The environment variable pins a font file from the start, as Pin() does later.
		const char* pinned = getenv("KITS_FONT_FILE");
		if (pinned != nullptr && pinned[0] != '\0')
			fPinned = pinned;
	}

public:
	const std::string& _Pinned() const { return fPinned; }
	font_rendering fRendering;

	// Forgets every rendered glyph (the rendering settings changed). Called locked.
	void ForgetGlyphs()
	{
		// Faces, advances and glyph indices stay, since the rendering settings do not affect them.
		fGlyphs.clear();
		fGlyphBytes = 0;
	}

private:

public:
	bool _InitFontconfig()
	{
		if (!fFontconfigTried) {
			// Set before the attempt, so a failed initialisation is not tried again and each later
			// call returns false at once.
			fFontconfigTried = true;
			fFontconfig = FcInit() == FcTrue;
		}
		return fFontconfig;
	}

	// Opens a face once per file and index; collections hold several faces in one file. The engine
	// owns the result, callers must not free it.
	Face* _Open(const std::string& file, int index)
	{
		std::string key = file + "#" + std::to_string(index);
		auto it = fFaces.find(key);
		if (it != fFaces.end())
			return it->second.get();
		if (fLibrary == nullptr)
			return nullptr;
		auto face = std::make_unique<Face>();
		if (FT_New_Face(fLibrary, file.c_str(), index, &face->face) != 0) {
			// The null entry marks a file that cannot be opened, so later requests return null
			// without touching the disk.
			fFaces[key] = nullptr;
			return nullptr;
		}
		// Code points are passed straight to FT_Get_Char_Index(), which reads them by the selected
		// character map.
		FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
		face->file = file;
		face->index = index;
		face->bold = (face->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
		face->italic = (face->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
		// Taken before the move, which leaves face empty.
		Face* result = face.get();
		fFaces[key] = std::move(face);
		return result;
	}

	Face* _Match(const char* family, const char* style, uint16 faceFlags)
	{
		// A pinned file answers for every family and style, so bold and italic then come from
		// synthesis unless the file has them itself.
		if (!_Pinned().empty())
			return _Open(_Pinned(), 0);
		if (!_InitFontconfig())
			return nullptr;
		FcPattern* pattern = FcPatternCreate();
		FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
		bool wantBold = (faceFlags & (B_BOLD_FACE | B_HEAVY_FACE)) != 0;
		bool wantItalic = (faceFlags & B_ITALIC_FACE) != 0;
		// The face flags win over the style name, which is used only when none of these flags is
		// set. Weight and slant are then both given: bold without italic asks for an upright bold
		// face. Heavy counts as bold, and bold wins over light.
		if (faceFlags & (B_BOLD_FACE | B_ITALIC_FACE | B_HEAVY_FACE | B_LIGHT_FACE | B_REGULAR_FACE)) {
			FcPatternAddInteger(pattern, FC_WEIGHT,
				wantBold ? FC_WEIGHT_BOLD
						 : (faceFlags & B_LIGHT_FACE ? FC_WEIGHT_LIGHT : FC_WEIGHT_REGULAR));
			FcPatternAddInteger(pattern, FC_SLANT, wantItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
		} else if (style != nullptr && style[0] != '\0') {
			FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
		}
		// FcFontMatch() expects both substitutions to have been done: first the user's and
		// system's rules, then defaults for whatever is still unset.
		FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
		FcDefaultSubstitute(pattern);
		FcResult result;
		FcPattern* match = FcFontMatch(nullptr, pattern, &result);
		Face* face = nullptr;
		if (match != nullptr) {
			FcChar8* file = nullptr;
			int index = 0;
			if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
				FcPatternGetInteger(match, FC_INDEX, 0, &index);
				// The file name points into match, so the face is opened before match is
				// destroyed.
				face = _Open(reinterpret_cast<const char*>(file), index);
			}
			FcPatternDestroy(match);
		}
		FcPatternDestroy(pattern);
		if (face == nullptr) {
			// Whatever happens to fontconfig, the suite's own default face is on the machine.
			face = _Open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
		}
		return face;
	}

	// Searches by character alone, without family, weight or slant, and also while a file is
	// pinned.
	Face* _FallbackFace(uint32 codePoint)
	{
		if (!_InitFontconfig())
			return nullptr;
		FcPattern* pattern = FcPatternCreate();
		FcCharSet* chars = FcCharSetCreate();
		FcCharSetAddChar(chars, codePoint);
		FcPatternAddCharSet(pattern, FC_CHARSET, chars);
		FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
		FcDefaultSubstitute(pattern);
		FcResult result;
		FcPattern* match = FcFontMatch(nullptr, pattern, &result);
		Face* face = nullptr;
		if (match != nullptr) {
			FcCharSet* has = nullptr;
			FcChar8* file = nullptr;
			int index = 0;
			// FcFontMatch() returns the nearest font even if it lacks the character, so the
			// result's own character set is checked before its file is opened.
			if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch
				&& FcCharSetHasChar(has, codePoint)
				&& FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
				FcPatternGetInteger(match, FC_INDEX, 0, &index);
				face = _Open(reinterpret_cast<const char*>(file), index);
			}
			FcPatternDestroy(match);
		}
		FcCharSetDestroy(chars);
		FcPatternDestroy(pattern);
		return face;
	}

	// Loads the glyph's outline, transformed and emboldened as the key says; null on failure.
	FT_GlyphSlot _Load(const GlyphKey& key)
	{
		FT_Face face = key.face->face;
		// At 72 dpi a point is a pixel, so size64 768 sets an em of 12 pixels. The zero width
		// means the same as the height.
		if (FT_Set_Char_Size(face, 0, key.size64, 72, 72) != 0)
			return nullptr;
		// rotation (counter-clockwise on screen = counter-clockwise in FreeType's y-up space),
		// then the shear of italics.
		double angle = key.rotation64 / 64.0 * M_PI / 180.0;
		double shear = key.shear64 / 65536.0 + ((key.flags & 4) ? kSyntheticSlant : 0.0);
		double c = std::cos(angle), s = std::sin(angle);
		// M = R * S with S = [1 shear; 0 1]
		FT_Matrix matrix;
		// FreeType takes 16.16 fixed point. An upright glyph with the synthetic slant alone gives
		// xx = 65536, xy = 13107, yx = 0 and yy = 65536: points move right by a fifth of their
		// height.
		matrix.xx = (FT_Fixed)std::lround(c * 65536);
		matrix.xy = (FT_Fixed)std::lround((c * shear - s) * 65536);
		matrix.yx = (FT_Fixed)std::lround(s * 65536);
		matrix.yy = (FT_Fixed)std::lround((s * shear + c) * 65536);
		FT_Set_Transform(face, &matrix, nullptr);
		bool antialias = (key.flags & 1) != 0;
		// Bits 3 and 4 of the flags hold the hinting. Kinds without a case below keep these flags,
		// which load the outline unhinted. Embedded bitmaps are refused throughout, as they could
		// not be rotated or emboldened.
		FT_Int32 load = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;
		switch ((key.flags >> 3) & 3) {
		case kHintSlight:
			load = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;
			break;
		case kHintMedium:
		case kHintFull:
			load = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL;
			break;
		}
		// Monochrome glyphs use the hinter made for them, whatever hinting was asked for.
		if (!antialias)
			load = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;
		FT_Error error = FT_Load_Glyph(face, key.glyph, load);
		// The transform stays with the face until changed, so it is reset before the error check,
		// on both paths.
		FT_Set_Transform(face, nullptr, nullptr);
		if (error != 0)
			return nullptr;
		FT_GlyphSlot slot = face->glyph;
		// The strength is 1/24 of the size in 1/64 pixel: at 24 pixels, 1536 / 24 = 64, one full
		// pixel. advances_of() widens by the same share, and the two should change together.
		if ((key.flags & 2) && slot->format == FT_GLYPH_FORMAT_OUTLINE)
			FT_Outline_Embolden(&slot->outline, key.size64 / 24);
		return slot;
	}

	// Renders the whole loaded glyph.
	void _Rasterise(FT_GlyphSlot slot, const GlyphKey& key, Glyph& out)
	{
		bool antialias = (key.flags & 1) != 0;
		if (FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
			return;
		const FT_Bitmap& bitmap = slot->bitmap;
		// bitmap_top counts upward from the baseline to the top row. Glyph::top counts downward,
		// so 9 becomes -9.
		_Take(bitmap, slot->bitmap_left, -slot->bitmap_top, out);
	}

	// Renders the part of the loaded glyph within its pixel box (l, t)..(r, b) (exclusive, from
	// the pen's pixel) that meets the window; leaves out empty when nothing does. Pixels come
	// out as the whole glyph's would: the outline only moves by whole pixels (monochrome glyphs
	// that meet the window are rendered whole).
	void _RenderPart(FT_GlyphSlot slot, const GlyphKey& key, const GlyphWindow& window, int64 l,
		int64 t, int64 r, int64 b, Glyph& out)
	{
		const BRegion* region = window.region;
		if (region == nullptr || region->CountRects() == 0)
			return;
		// Rounds the pen to its nearest pixel. box_glyph() rounds the same way, so both kinds of
		// glyph are clipped from the same place.
		float pxf = std::floor(window.x + window.penX + 0.5f);
		float pyf = std::floor(window.y + window.penY + 0.5f);
		// Written as a negated test so that NaN is refused as well. The limit keeps the conversion
		// to whole numbers defined.
		if (!(std::fabs(pxf) < (1 << 28)) || !(std::fabs(pyf) < (1 << 28)))
			return;
		int64 px = (int64)pxf, py = (int64)pyf;
		clipping_rect frame = region->FrameInt();
		// The glyph's box ends before r and b, while clipping rectangles include their last pixel,
		// hence the -1. With px 100, l -2, r 50 and a frame from 110 to 300, columns 110 to 149
		// remain.
		int64 wl = std::max<int64>(px + l, frame.left), wr = std::min<int64>(px + r - 1, frame.right);
		int64 wt = std::max<int64>(py + t, frame.top), wb = std::min<int64>(py + b - 1, frame.bottom);
		if (wl > wr || wt > wb)
			return;
		// The frame only bounds the region. A glyph can lie within the frame and still fall wholly
		// between the region's rectangles.
		if (!region->Intersects(clipping_rect{(int32)wl, (int32)wt, (int32)wr, (int32)wb}))
			return;
		bool antialias = (key.flags & 1) != 0;
		if (!antialias) {
			// FreeType's monochrome rasteriser decides dropouts from the whole bitmap it
			// draws into: a visible glyph is rendered whole so that its pixels stay the same.
			_Rasterise(slot, key, out);
			return;
		}
		int32 width = (int32)(wr - wl + 1), height = (int32)(wb - wt + 1);
		// The window's bottom-left corner becomes the outline's origin (FreeType's y grows up).
		FT_Outline_Translate(&slot->outline, (FT_Pos)(-(wl - px) * 64), (FT_Pos)((wb + 1 - py) * 64));
		FT_Bitmap bitmap = {};
		bitmap.width = (unsigned)width;
		bitmap.rows = (unsigned)height;
		bitmap.pitch = width;
		bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
		bitmap.num_grays = 256;
		// The buffer starts at zero because the rasteriser draws just the covered spans. A
		// positive pitch makes the first row the top one, as _Take() expects.
		std::vector<uint8> buffer((size_t)bitmap.pitch * height, 0);
		bitmap.buffer = buffer.data();
		if (FT_Outline_Get_Bitmap(fLibrary, &slot->outline, &bitmap) != 0)
			return;
		_Take(bitmap, (int32)(wl - px), (int32)(wt - py), out);
	}

	// Copies a FreeType bitmap into a glyph of one byte per pixel. Rows are taken one at a time
	// because the pitch may differ from the width.
	static void _Take(const FT_Bitmap& bitmap, int32 left, int32 top, Glyph& out)
	{
		out.left = left;
		out.top = top;
		out.width = (int32)bitmap.width;
		out.height = (int32)bitmap.rows;
		out.coverage.assign((size_t)out.width * out.height, 0);
		for (int32 y = 0; y < out.height; y++) {
			const uint8* row = bitmap.buffer + (ptrdiff_t)y * bitmap.pitch;
			uint8* to = out.coverage.data() + (size_t)y * out.width;
			if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
				memcpy(to, row, out.width);
				continue;
			}
			// Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: pixel 10
			// is in byte 1 under mask 0x20. They become 0 or 255, so users of the glyph need not
			// tell the two kinds apart.
			for (int32 x = 0; x < out.width; x++)
				to[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
		}
	}

	FT_Library fLibrary = nullptr;
	std::string fPinned;
	bool fFontconfigTried = false;
	bool fFontconfig = false;
	// Owns the faces, keyed by file and index; a null value is a file that failed to open.
	// fResolved and fFallback point into it, so erasing an entry would leave them and the glyph
	// keys dangling.
	std::map<std::string, std::unique_ptr<Face>> fFaces;
	std::map<std::string, Face*> fResolved;
	std::unordered_map<uint32, Face*> fFallback;
	bool fFamiliesKnown = false;
	std::vector<std::string> fFamilies;
	std::map<std::string, std::vector<std::string>> fStyles;
	std::unordered_map<GlyphKey, std::shared_ptr<const Glyph>, GlyphKeyHash> fGlyphs;
	size_t fGlyphBytes = 0;
	// A running total of bytes rendered, cached or not. Emptying the cache does not reset it,
	// unlike fGlyphBytes.
	size_t fRendered = 0;
};

float
clamp_size(float size)
{
	// The negated test sends NaN to zero together with zero and negative sizes. The upper bound
	// keeps size * 64 well within 32 bits.
	if (!(size > 0))
		return 0;
	return std::min(size, 10000.0f);
}

bool
antialiased(const BFont& font)
{
	return (font.Flags() & B_DISABLE_ANTIALIASING) == 0;
}

// A box for characters no face has: an outline of 0.6 em by 0.7 em on the baseline. With a
// window, only the part of a large box inside the window's frame is made (null: none of it).
std::shared_ptr<const Glyph>
box_glyph(float size, const GlyphWindow* window)
{
	auto glyph = std::make_shared<Glyph>();
	// At size 20 the box is 10 by 14 pixels, one pixel right of the pen. The minimums keep a
	// hollow middle at tiny sizes.
	int32 w = std::max(3, (int32)std::lround(size * 0.5f));
	int32 h = std::max(4, (int32)std::lround(size * 0.7f));
	int32 left = std::max(1, (int32)std::lround(size * 0.05f));
	// The part made, in the box's own pixels.
	int32 x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
	if (window != nullptr && window->region != nullptr
		&& (size_t)w * h > kGlyphCacheBudget / 8) {
		float px = std::floor(window->x + window->penX + 0.5f);
		float py = std::floor(window->y + window->penY + 0.5f);
		if (!(std::fabs(px) < (1 << 28)) || !(std::fabs(py) < (1 << 28)))
			return nullptr;
		clipping_rect f = window->region->FrameInt();
		// The box's top left pixel on the window: its rows end just above the baseline, so the top
		// is h rows over the pen. Subtracting it turns the region's frame into box pixels.
		int64 bx = (int64)px + left, by = (int64)py - h;
		x0 = (int32)std::max<int64>(0, f.left - bx);
		y0 = (int32)std::max<int64>(0, f.top - by);
		x1 = (int32)std::min<int64>(w - 1, f.right - bx);
		y1 = (int32)std::min<int64>(h - 1, f.bottom - by);
		if (window->region->CountRects() == 0 || x0 > x1 || y0 > y1)
			return nullptr;
	}
	glyph->left = left + x0;
	glyph->top = -h + y0;
	glyph->width = x1 - x0 + 1;
	glyph->height = y1 - y0 + 1;
	glyph->coverage.assign((size_t)glyph->width * glyph->height, 0);
	for (int32 y = y0; y <= y1; y++) {
		for (int32 x = x0; x <= x1; x++) {
			// x and y count in the whole box, so a clipped part shows the real edges and gets no
			// false border where it was cut.
			if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
				glyph->coverage[(size_t)(y - y0) * glyph->width + (x - x0)] = 255;
		}
	}
	return glyph;
}

// Advance in em of a character no face has: 12 pixels at size 20.
constexpr float kBoxAdvance = 0.6f;

} // namespace

void
decode_utf8(const char* string, int32 length, std::vector<uint32>& out,
	std::vector<int32>* offsets)
{
	out.clear();
	if (offsets != nullptr)
		offsets->clear();
	if (string == nullptr)
		return;
	const uint8* s = reinterpret_cast<const uint8*>(string);
	// A negative length means the string ends at its null byte. Otherwise length is an upper
	// limit, and an earlier null byte still ends it.
	size_t n = length < 0 ? strlen(string) : strnlen(string, (size_t)length);
	size_t i = 0;
	while (i < n) {
		uint8 c = s[i];
		// Each byte that does not start a valid sequence yields U+FFFD and moves on by one byte,
		// so decoding picks up again at the next good character. A string cut off after E2 82
		// gives two replacements.
		uint32 cp = 0xfffd;
		size_t len = 1;
		if (c < 0x80) {
			cp = c;
		} else if (c >= 0xc2 && c <= 0xf4) {
			size_t need = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
			uint32 v = c & (need == 2 ? 0x1f : need == 3 ? 0x0f : 0x07);
			size_t k = 1;
			// Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends
			// as 0x20AC. The loop stops early at the end of the string or at a byte of another
			// kind, and k then falls short of need.
			for (; k < need && i + k < n && (s[i + k] & 0xc0) == 0x80; k++)
				v = v << 6 | (s[i + k] & 0x3f);
			if (k == need) {
				bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
				bool bad = overlong || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff);
				if (!bad) {
					cp = v;
					len = need;
				}
			}
		}
		if (offsets != nullptr)
			offsets->push_back((int32)i);
		out.push_back(cp);
		i += len;
	}
	// The closing entry makes offsets one longer than out, so character i covers the bytes from
	// offsets[i] up to offsets[i + 1]. For a null string there is no such entry.
	if (offsets != nullptr)
		offsets->push_back((int32)n);
}

size_t
rendered_glyph_bytes()
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	return engine.RenderedBytes();
}

size_t
glyph_cache_bytes()
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	return engine.GlyphBytes();
}

void
pin_font_file(const char* path)
{
	Engine::Get().Pin(path);
}

bool
font_file_pinned()
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	return !engine._Pinned().empty();
}

namespace {

// The family and style fontconfig gives a generic name (with a weight), and the size the
// user's configuration asks for (0: none).
bool
match_generic(const char* generic, int weight, std::string* family, std::string* style,
	float* size)
{
	// The caller holds the engine's lock and has initialised fontconfig. family and style are
	// written only when both were found.
	FcPattern* pattern = FcPatternCreate();
	FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
	FcPatternAddInteger(pattern, FC_WEIGHT, weight);
	FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
	if (size != nullptr) {
		// Only what the configuration set: FcDefaultSubstitute's 12 points are no preference.
		double pixels = 0, points = 0, dpi = 96;
		// If the configuration names no resolution, dpi stays 96. A pixel size wins over a point
		// size; 11 points at 96 dpi become about 14.67 pixels.
		FcPatternGetDouble(pattern, FC_DPI, 0, &dpi);
		if (FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixels) == FcResultMatch && pixels > 0)
			*size = (float)pixels;
		else if (FcPatternGetDouble(pattern, FC_SIZE, 0, &points) == FcResultMatch && points > 0)
			*size = (float)(points * dpi / 72.0);
	}
	FcDefaultSubstitute(pattern);
	FcResult result;
	FcPattern* match = FcFontMatch(nullptr, pattern, &result);
	FcPatternDestroy(pattern);
	if (match == nullptr)
		return false;
	FcChar8* name = nullptr;
	FcChar8* styleName = nullptr;
	bool found = FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch
		&& FcPatternGetString(match, FC_STYLE, 0, &styleName) == FcResultMatch;
	if (found) {
		*family = reinterpret_cast<const char*>(name);
		*style = reinterpret_cast<const char*>(styleName);
	}
	FcPatternDestroy(match);
	return found;
}

} // namespace

bool
desktop_default_fonts(default_fonts* out)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	if (!engine._Pinned().empty() || !engine._InitFontconfig())
		return false;
	// Filled aside, so that out stays untouched unless all three matches succeed.
	default_fonts fonts;
	float size = 0;
	if (!match_generic("sans-serif", FC_WEIGHT_REGULAR, &fonts.plainFamily, &fonts.plainStyle,
			&size)
		|| !match_generic("sans-serif", FC_WEIGHT_BOLD, &fonts.boldFamily, &fonts.boldStyle,
			nullptr)
		|| !match_generic("monospace", FC_WEIGHT_REGULAR, &fonts.fixedFamily, &fonts.fixedStyle,
			nullptr))
		return false;
	// A size of 0 (none configured) or an extreme one fails the test and leaves the default in
	// place. Others go to the nearest half pixel: 14.67 becomes 14.5.
	if (size >= 4 && size <= 200)
		fonts.size = std::round(size * 2) / 2;
	*out = fonts;
	return true;
}

// Only works the settings out; set_font_rendering() puts them into use. Later sources overwrite
// earlier ones, and a null or empty argument leaves what fontconfig said.
font_rendering
desktop_font_rendering(const char* antialias, const char* hinting, const char* hintstyle,
	const char* rgba)
{
	font_rendering rendering;
	// fontconfig's view first (what the user's fonts.conf and the system's say) ...
	Engine& engine = Engine::Get();
	{
		std::lock_guard<std::mutex> guard(engine.lock);
		if (engine._InitFontconfig()) {
			FcPattern* pattern = FcPatternCreate();
			FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
			FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
			FcDefaultSubstitute(pattern);
			FcResult result;
			FcPattern* match = FcFontMatch(nullptr, pattern, &result);
			FcPatternDestroy(pattern);
			if (match != nullptr) {
				FcBool b;
				int i;
				if (FcPatternGetBool(match, FC_ANTIALIAS, 0, &b) == FcResultMatch)
					rendering.antialias = b;
				bool hint = true;
				if (FcPatternGetBool(match, FC_HINTING, 0, &b) == FcResultMatch)
					hint = b;
				if (FcPatternGetInteger(match, FC_HINT_STYLE, 0, &i) == FcResultMatch)
					rendering.hinting = (font_hinting)std::clamp(i, 0, 3);
				// Hinting switched off beats any hint style, so this comes after the style is
				// read.
				if (!hint)
					rendering.hinting = kHintNone;
				if (FcPatternGetInteger(match, FC_RGBA, 0, &i) == FcResultMatch)
					rendering.subpixel = i;
				FcPatternDestroy(match);
			}
		}
	}
	// ... then the desktop's Xft resources, which toolkits prefer.
	auto boolean = [](const char* v, bool* out) {
		// An absent value leaves the setting alone, but any other unrecognised text counts as
		// false.
		if (v == nullptr || *v == '\0')
			return;
		*out = strcasecmp(v, "true") == 0 || strcasecmp(v, "on") == 0 || strcasecmp(v, "yes") == 0
			|| strcmp(v, "1") == 0;
	};
	boolean(antialias, &rendering.antialias);
	if (hintstyle != nullptr && *hintstyle != '\0') {
		// The position in the table is the value stored, as with fontconfig's own hint style
		// numbers, so the order must not change.
		static const char* const kStyles[] = {"hintnone", "hintslight", "hintmedium", "hintfull"};
		for (int i = 0; i < 4; i++) {
			if (strcasecmp(hintstyle, kStyles[i]) == 0)
				rendering.hinting = (font_hinting)i;
		}
	}
	bool hint = true;
	if (hinting != nullptr && *hinting != '\0') {
		boolean(hinting, &hint);
		if (!hint)
			rendering.hinting = kHintNone;
	}
	if (rgba != nullptr && *rgba != '\0') {
		// The indices follow fontconfig's FC_RGBA numbers, so both sources store subpixel alike:
		// "rgb" is 1 and "none" is 5.
		static const char* const kOrders[] = {"unknown", "rgb", "bgr", "vrgb", "vbgr", "none"};
		for (int i = 0; i < 6; i++) {
			if (strcasecmp(rgba, kOrders[i]) == 0)
				rendering.subpixel = i;
		}
	}
	return rendering;
}

void
set_font_rendering(const font_rendering& rendering)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	engine.fRendering = rendering;
	engine.ForgetGlyphs();
}

font_rendering
current_font_rendering()
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	return engine.fRendering;
}

std::string
font_file_for(const BFont& font)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	Face* face = engine.Resolve(font, nullptr, nullptr);
	return face != nullptr ? face->file : std::string();
}

void
font_height_of(const BFont& font, font_height* height)
{
	if (height == nullptr)
		return;
	*height = font_height{0, 0, 0};
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	Face* face = engine.Resolve(font, nullptr, nullptr);
	float size = clamp_size(font.Size());
	if (face == nullptr || size == 0)
		return;
	FT_Face f = face->face;
	double em = f->units_per_EM;
	// Metrics are in font units. The descender is negative below the baseline and is turned
	// positive here.
	double ascent = f->ascender / em * size;
	double descent = -f->descender / em * size;
	// The line gap is what the line height leaves over: height 2600, ascender 1900 and descender
	// -500 leave 200 units. Some faces give a negative gap, which is raised to zero below.
	double leading = (f->height - f->ascender + f->descender) / em * size;
	height->ascent = (float)ascent;
	height->descent = (float)descent;
	height->leading = (float)std::max(0.0, leading);
}

// Takes the lock itself, so it must not be called with it held. Writes count widths along the
// baseline, before any rotation.
void
advances_of(const BFont& font, const uint32* codePoints, int32 count, float* advances)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	bool embolden;
	Face* primary = engine.Resolve(font, &embolden, nullptr);
	float size = clamp_size(font.Size());
	for (int32 i = 0; i < count; i++) {
		FT_UInt glyph;
		Face* face = engine.FaceFor(primary, codePoints[i], &glyph);
		double em = face != nullptr ? engine.AdvanceEm(face, glyph) : kBoxAdvance;
		double advance = em * size;
		if (embolden && face != nullptr)
			advance += size / 24.0;
		// Rounding each advance keeps every pen step a whole number of pixels.
		if (font.Spacing() == B_BITMAP_SPACING)
			advance = std::round(advance);
		advances[i] = (float)advance;
	}
}

bool
has_glyph(const BFont& font, uint32 codePoint)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	Face* primary = engine.Resolve(font, nullptr, nullptr);
	FT_UInt glyph;
	return engine.FaceFor(primary, codePoint, &glyph) != nullptr;
}

bool
is_fixed(const BFont& font)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	Face* face = engine.Resolve(font, nullptr, nullptr);
	return face != nullptr && FT_IS_FIXED_WIDTH(face->face);
}

BRect
bounding_box_of(const BFont& font)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	Face* face = engine.Resolve(font, nullptr, nullptr);
	float size = clamp_size(font.Size());
	if (face == nullptr || size == 0)
		return BRect();
	const FT_BBox& box = face->face->bbox;
	double em = face->face->units_per_EM;
	// The y values are negated and swapped because the screen's y grows down: yMax becomes the top
	// edge.
	return BRect(box.xMin / em * size, -box.yMax / em * size, box.xMax / em * size,
		-box.yMin / em * size);
}

void
layout_text(const BFont& font, const uint32* codePoints, int32 count,
	const escapement_delta* delta, std::vector<PlacedGlyph>& out, BPoint* end,
	const GlyphWindow* window)
{
	out.clear();
	std::vector<float> advances(count);
	// Done before the lock is taken below, as advances_of() locks too and would otherwise block
	// forever.
	advances_of(font, codePoints, count, advances.data());

	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	bool embolden, slant;
	Face* primary = engine.Resolve(font, &embolden, &slant);
	float size = clamp_size(font.Size());
	double angle = font.Rotation() * M_PI / 180.0;
	double c = std::cos(angle), s = std::sin(angle);
	// Shear is given as the angle of vertical strokes: 90 is upright.
	double shearAngle = std::clamp((double)font.Shear(), 45.0, 135.0);
	// Turns the stroke angle into a sideways shift per unit of height: 90 gives 0, 80 about 0.18
	// and 45 gives 1. The clamp keeps the tangent within -1 to 1.
	double shear = std::tan((90.0 - shearAngle) * M_PI / 180.0);
	// The desktop's rendering settings; a pinned font file keeps the engine's own.
	font_rendering rendering;
	if (engine._Pinned().empty())
		rendering = engine.fRendering;
	// Distance along the unrotated baseline. It is turned into x and y for each glyph, so rounding
	// errors do not build up from one glyph to the next.
	double penX = 0;
	for (int32 i = 0; i < count; i++) {
		float advance = advances[i];
		if (delta != nullptr)
			advance += codePoints[i] == ' ' ? delta->space : delta->nonspace;
		// Screen y grows downward: a counter-clockwise rotation moves the pen up.
		PlacedGlyph placed = {(float)(penX * c), (float)(-penX * s), nullptr};
		FT_UInt glyph;
		Face* face = engine.FaceFor(primary, codePoints[i], &glyph);
		if (size > 0) {
			if (face == nullptr) {
				// Spaces and control characters without a face draw no box, but still move the pen
				// by their advance.
				if (codePoints[i] > ' ') {
					GlyphWindow at;
					if (window != nullptr) {
						at = *window;
						at.penX = placed.x;
						at.penY = placed.y;
					}
					placed.glyph = box_glyph(size, window != nullptr ? &at : nullptr);
				}
			} else {
				// Bold and slant were worked out for the primary face, so a fallback face is drawn
				// without them. The hinting value is shifted into bits 3 and 4, where _Load()
				// reads it.
				GlyphKey key = {face, glyph, (int32)std::lround(size * 64),
					(int32)std::lround(std::fmod(font.Rotation(), 360.0) * 64),
					(int32)std::lround(shear * 65536),
					(uint8)((antialiased(font) && rendering.antialias ? 1 : 0)
						| (embolden && face == primary ? 2 : 0)
						| (slant && face == primary ? 4 : 0) | (rendering.hinting << 3))};
				// A copy per glyph, since clipping needs this glyph's own pen position in the
				// caller's window.
				GlyphWindow at;
				if (window != nullptr) {
					at = *window;
					at.penX = placed.x;
					at.penY = placed.y;
				}
				auto rendered = engine.Render(key, window != nullptr ? &at : nullptr);
				if (rendered != nullptr && rendered->width > 0 && rendered->height > 0)
					placed.glyph = rendered;
			}
		}
		// Added even without an image, so out[i] belongs to codePoints[i].
		out.push_back(std::move(placed));
		penX += advance;
	}
	if (end != nullptr)
		*end = BPoint((float)(penX * c), (float)(-penX * s));
}

std::vector<std::string>
font_families()
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	return engine.Families();
}

std::vector<std::string>
font_styles(const char* family)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	return engine.Styles(family);
}

bool
font_family_exists(const char* family)
{
	Engine& engine = Engine::Get();
	std::lock_guard<std::mutex> guard(engine.lock);
	return engine.HasFamily(family);
}

} // namespace BPrivate
