// Fixture files for the thumbnail item and pane tests: images, stored thumbnails, refs.
#pragma once

#include "corvale_lib/Pooler.h"
#include "thumbnail_lib/Thumbnail.h"
#include "thumbnails/ThumbnailEntryItem.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Bitmap.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <support/DataIO.h>
#include <translation/BitmapStream.h>
#include <translation/TranslatorRoster.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace thumbpane_testing {

inline entry_ref
ref_of(const char* path)
{
	entry_ref ref;
	BEntry(path).GetRef(&ref);
	return ref;
}

inline void
write_text(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

// A width by height RGB32 picture with a gradient.
inline BBitmap*
make_picture(int32 width, int32 height)
{
	// BRect edges are inclusive, so a 4 pixel wide picture spans 0 to 3.
	auto* bitmap = new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32);
	for (int32 y = 0; y < height; y++) {
		// Rows are stepped by BytesPerRow(), since a bitmap's rows may be padded beyond 4 * width.
		auto* row = (uint8*)bitmap->Bits() + y * bitmap->BytesPerRow();
		for (int32 x = 0; x < width; x++) {
			// B_RGB32 stores blue first, so blue grows to the right, green grows downwards and red
			// stays at 128. With width 4 the blue values are 0, 63, 127 and 191; 255 is not
			// reached.
			row[4 * x] = uint8(x * 255 / width);
			row[4 * x + 1] = uint8(y * 255 / height);
			row[4 * x + 2] = 128;
			row[4 * x + 3] = 255;
		}
	}
	return bitmap;
}

inline void
write_jpeg(const std::string& path, int32 width, int32 height)
{
	// The stream owns the bitmap it is given and deletes it, so there is no delete here.
	BBitmapStream stream(make_picture(width, height));
	BMallocIO jpeg;
	BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &jpeg, 'JPEG');
	std::ofstream(path, std::ios::binary)
	    .write((const char*)jpeg.Buffer(), std::streamsize(jpeg.BufferLength()));
}

// Stores in path's attributes the thumbnail set of a width by height picture.
inline void
store_thumbnail(const std::string& path, int32 width, int32 height)
{
	std::unique_ptr<BBitmap> picture(make_picture(width, height));
	DThumbnail set(picture.get(), false);
	BNode node(path.c_str());
	set.WriteThumbnailAttribute(&node);
	set.WriteResolutionAttributes(&node);
}

inline std::string
flatten(const BMessage& message)
{
	std::string out(size_t(message.FlattenedSize()), '\0');
	message.Flatten(out.data(), ssize_t(out.size()));
	return out;
}

// A looper that keeps what a thumbnail feeder posts (the items deleted as they come).
class PostedItems
{
public:
	PostedItems() : fLooper(new BLooper("posted items"))
	{
		fHandler = new Sink(this);
		fLooper->AddHandler(fHandler);
		fLooper->Run();
	}
	~PostedItems()
	{
		// RemoveHandler() and Quit() both need the looper locked. Quit() also deletes the looper
		// and returns only once its thread has ended, so no message can reach the members
		// destroyed after this body.
		fLooper->Lock();
		fLooper->RemoveHandler(fHandler);
		delete fHandler;
		fLooper->Quit();
	}
	BHandler* Handler() { return fHandler; }
	// Waits until everything posted so far has been handled.
	void Idle() { BPrivate::wait_for_idle(BMessenger(fLooper), 20000000); }
	size_t ItemCount()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return items.size();
	}
	bool WaitForEnd()
	{
		std::unique_lock<std::mutex> guard(fLock);
		// The predicate covers an end message that came before the wait began. After 20 seconds
		// without one the result is false.
		return fChanged.wait_for(guard, std::chrono::seconds(20), [&] { return fEnded; });
	}

	// These three are filled on the looper's thread under fLock, so a test reads them directly
	// only after Idle() or WaitForEnd() has returned.
	std::vector<int32> batchSizes;
	std::vector<std::string> items;
	int32 momentum = -1;

private:
	class Sink : public BHandler
	{
	public:
		explicit Sink(PostedItems* owner) : BHandler("posted"), fOwner(owner) {}
		void MessageReceived(BMessage* message) override
		{
			std::lock_guard<std::mutex> guard(fOwner->fLock);
			if (message->what == 'kFad') {
				int32 count = 0;
				void* pointer;
				// count is both the index asked for and the tally: with three items, indexes 0 to
				// 2 succeed, 3 fails, and the batch size recorded is 3.
				while (message->FindPointer("items", count, &pointer) == B_OK) {
					auto* item = static_cast<KThumbnailEntryItem*>(pointer);
					// The message carries bare pointers and the receiver owns the items, so the
					// label is kept before the item is deleted.
					fOwner->items.push_back(item->Label());
					delete item;
					count++;
				}
				fOwner->batchSizes.push_back(count);
				message->FindInt32("momentum", &fOwner->momentum);
			} else if (message->what == 'kFxx') {
				fOwner->fEnded = true;
				fOwner->fChanged.notify_all();
			}
		}

	private:
		PostedItems* fOwner;
	};

	BLooper* fLooper;
	Sink* fHandler;
	std::mutex fLock;
	std::condition_variable fChanged;
	bool fEnded = false;
};

} // namespace thumbpane_testing
