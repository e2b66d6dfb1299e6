// DThumbnail: a preview set made from one decoded image — a thumbnail of at most 96 by 96 pixels,
// a 32 by 32 icon and a 16 by 16 mini icon, with the source's pixel size — and its storage in the
// image file's attributes ("VOVAR:Thumbnail", "BEOS:L:STD_ICON", "BEOS:M:STD_ICON",
// "VOVAR:Width", "VOVAR:Height"), and in the desktop's shared thumbnail cache.
//
// Sets are made on worker threads and drawn on window threads, so every operation takes the
// object's lock. The bitmaps that Bitmap(), Icon() and MiniIcon() return stay the object's and
// may only be used while the caller holds Lock(); GetBitmap() and its kin give copies instead.
#pragma once

#include <support/Locker.h>
#include <support/SupportDefs.h>

#include <memory>

class BBitmap;
class BNode;

class DThumbnail
{
public:
	static const long cThumbnailSize = 96;
	static const char* const cThumbnailAttributeName;
	static const char* const cIconAttributeName;
	static const char* const cMiniIconAttributeName;
	static const char* const cWidthAttributeName;
	static const char* const cHeightAttributeName;

	DThumbnail();
	DThumbnail(const BBitmap* source, bool dither);
	~DThumbnail();

	// Makes the whole set from source: the thumbnail in B_CMAP8 with error diffusion when dither,
	// else in B_RGB32.
	status_t SetTo(const BBitmap* source, bool dither);
	// Replaces the set by the stored thumbnail and size; the icons stay empty.
	status_t ReadFromAttributes(BNode* node);
	void Clear();
	status_t InitCheck() const { return fStatus; }

	bool Lock() { return fLock.Lock(); }
	void Unlock() { fLock.Unlock(); }

	const BBitmap* Bitmap() const;
	const BBitmap* Icon() const;
	const BBitmap* MiniIcon() const;
	BBitmap* GetBitmap() const;
	BBitmap* GetIcon() const;
	BBitmap* GetMiniIcon() const;
	int32 Width() const;
	int32 Height() const;

	status_t WriteThumbnailAttribute(BNode* node);
	status_t WriteIconAttribute(BNode* node);
	status_t WriteMiniIconAttribute(BNode* node);
	status_t WriteResolutionAttributes(BNode* node);

	// The desktop's thumbnail cache ($XDG_CACHE_HOME/thumbnails, shared with other programs):
	// the thumbnail of the file at path written as a PNG that names the file and its
	// modification time, and read back (scaled to fit 96 pixels) when it still matches the file.
	status_t WriteToDesktopCache(const char* path);
	status_t ReadFromDesktopCache(const char* path);

	// A new bitmap, the caller's, that fits size by size (see the .cpp); null when it cannot be
	// made.
	static BBitmap* MakeThumbnail(const BBitmap* source, long size, bool cmap8);
	static BBitmap* CopyBitmap(const BBitmap* source);

private:
	static bool ConvertedSource(const BBitmap** source, std::unique_ptr<BBitmap>* converted);
	status_t DoSetTo(const BBitmap* source, bool dither);
	status_t DoReadFromAttributes(BNode* node);
	status_t WriteSingleIconAttribute(BNode* node, const char* name, const BBitmap* icon,
	    float size, uint32 type);

	BBitmap* fThumbnail = nullptr;
	BBitmap* fIcon = nullptr;
	BBitmap* fMiniIcon = nullptr;
	int32 fWidth = 0;
	int32 fHeight = 0;
	status_t fStatus = B_NO_INIT;
	mutable BLocker fLock;
};
