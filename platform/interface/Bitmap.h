// A picture in memory: pixels of one colour space with their bounds.
//
// Rows are BytesPerRow() bytes apart, padded to a multiple of 4 bytes (so 16- and 32-pixel
// B_CMAP8 rows have no padding: a 32 x 32 icon is exactly 1024 bytes). New pixels are zero
// (B_BITMAP_CLEAR_TO_WHITE: white). A bitmap that accepts views is a drawing target: views
// added to it draw through an off-screen window into its pixels while the bitmap is locked
// (Lock/Unlock); deleting the bitmap deletes those views. Without views, the bitmap is plain
// memory owned by whoever made it, and Lock/Unlock guard it with a lock of its own.
//
// Archives (class "BBitmap") hold "_frame" (rect), "_cspace", "_bmflags", "_rowbytes" (int32) and
// the pixels: "_data" as they are, or "_zdata", zlib-compressed, when that is smaller (thumbnails
// kept in attributes stay small). An archive that does not describe a whole bitmap exactly is
// refused: the bitmap is invalid and Instantiate returns null.
#pragma once

#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>
#include <interface/painter/Surface.h>
#include <support/Archivable.h>

#include <memory>

class BView;
class BWindow;

enum {
	B_BITMAP_CLEAR_TO_WHITE = 0x00000001,
	B_BITMAP_ACCEPTS_VIEWS = 0x00000002,
	B_BITMAP_IS_AREA = 0x00000004,
	B_BITMAP_IS_LOCKED = 0x00000008 | B_BITMAP_IS_AREA,
	B_BITMAP_IS_CONTIGUOUS = 0x00000010 | B_BITMAP_IS_LOCKED,
	B_BITMAP_IS_OFFSCREEN = 0x00000020,
	B_BITMAP_NO_SERVER_LINK = 0x00000200,
};

#define B_ANY_BYTES_PER_ROW -1

namespace BPrivate {
class Painter;
struct BitmapLock;
} // namespace BPrivate

class BBitmap : public BArchivable
{
public:
	explicit BBitmap(BMessage* archive);
	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* into, bool deep = true) const override;

	BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
	BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
		bool needsContiguous = false);
	BBitmap(const BBitmap& source, uint32 flags);
	BBitmap(const BBitmap* source, bool acceptsViews = false, bool needsContiguous = false);
	virtual ~BBitmap();

	BBitmap(const BBitmap&) = delete;
	BBitmap& operator=(const BBitmap&) = delete;

	status_t InitCheck() const { return fInitStatus; }
	bool IsValid() const { return fInitStatus == B_OK; }

	BRect Bounds() const { return fBounds; }
	void* Bits() const { return fBits; }
	int32 BitsLength() const { return fBitsLength; }
	int32 BytesPerRow() const { return fBytesPerRow; }
	color_space ColorSpace() const { return fSpace; }
	uint32 Flags() const { return fFlags; }

	// Copies length bytes of data in dataSpace into the bits from byte offset on, converting
	// pixel by pixel when dataSpace differs from the bitmap's space. The data's rows are the
	// bitmap's width in dataSpace, padded to 4 bytes (so another bitmap's bits fit as they are).
	void SetBits(const void* data, int32 length, int32 offset, color_space dataSpace);

	// Copies (converting) rows of bytesPerRow bytes (B_ANY_BYTES_PER_ROW: the natural length),
	// from the top-left on.
	status_t ImportBits(const void* data, int32 length, int32 bytesPerRow, int32 offset,
		color_space dataSpace);
	// Copies (converting) the whole of source, which must have the same size.
	status_t ImportBits(const BBitmap* source);
	// Copies (converting) width x height pixels from source's point from to this bitmap's to.
	status_t ImportBits(const BBitmap* source, BPoint from, BPoint to, int32 width,
		int32 height);

	// Whether the bitmap accepts views; its views live in an off-screen window.
	void AddChild(BView* view);
	bool RemoveChild(BView* view);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	BView* FindView(BPoint point) const;

	bool Lock();
	void Unlock();
	bool IsLocked() const;

	// For the view side of the kit: the pixels as a drawing surface, and the off-screen window
	// the bitmap's views live in (null until a view is added).
	BPrivate::Surface _Surface() const;
	BWindow* _Window() const { return fWindow; }
	void _SetWindow(BWindow* window) { fWindow = window; }

private:
	void _Init(BRect bounds, color_space space, uint32 flags, int32 bytesPerRow);
	status_t _Unarchive(BMessage* archive);
	void _Convert(const uint8* data, int32 length, int32 dataBytesPerRow, color_space dataSpace,
		int32 offset);
	// Implemented by the view side (BitmapViews.cpp); the defaults serve bitmaps without views.
	void _DeleteViews();
	bool _LockWindow();
	void _UnlockWindow();
	bool _IsWindowLocked() const;

	BRect fBounds;
	color_space fSpace;
	uint32 fFlags;
	int32 fBytesPerRow;
	int32 fBitsLength;
	uint8* fBits;
	status_t fInitStatus;
	BWindow* fWindow;
	std::unique_ptr<BPrivate::BitmapLock> fLock;
};
