// A bitmap seen as a B_TRANSLATOR_BITMAP stream (TranslatorFormats.h): a translator reads an
// image from it, or writes one into it.
//
// The stream owns its bitmap (given or written) and deletes it, unless DetachBitmap gave it
// away; after that the stream is empty. Writing the header makes a new bitmap (refused when its
// size passes the decoders' bound); writes of pixel bytes then land in it. Used by one thread
// at a time.
#pragma once

#include <support/DataIO.h>
#include <translation/TranslatorFormats.h>

class BBitmap;

class BBitmapStream : public BPositionIO
{
public:
	explicit BBitmapStream(BBitmap* bitmap = nullptr);
	~BBitmapStream() override;

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	off_t Size() const;
	status_t SetSize(off_t size) override;
	status_t GetSize(off_t* size) const override;

	// Hands the bitmap to the caller, who then owns it. B_BAD_VALUE for a null argument,
	// B_ERROR when the stream holds no bitmap.
	status_t DetachBitmap(BBitmap** _bitmap);

	// For the roster: the held bitmap (still owned by the stream), and a finished bitmap to
	// hold instead of the current one (the stream takes it).
	const BBitmap* _Bitmap() const { return fBitmap; }
	void _SetBitmap(BBitmap* bitmap);

private:
	void _MakeHeader();

	BBitmap* fBitmap;
	TranslatorBitmap fHeader; // big-endian, as in the stream
	uint8 fPendingHeader[sizeof(TranslatorBitmap)];
	size_t fPendingLength; // header bytes written so far while no bitmap is held
	off_t fPosition;
	off_t fSize;
};
