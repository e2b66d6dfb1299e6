// KSlideShow: image files shown one after another, full screen on black, at a fixed interval
// (the window's pulse), centred at their own size; folders in the list are walked, into their
// subfolders, when asked. KSlideShowControl: the small floating window beside it with pause/play,
// stop, an optional about button and the interval slider, all aimed at the slide show.
//
// The slide show runs on its own window's thread (pulse, keys, mouse and the controller's
// messages); the controller only posts to it. The slide show's window owns the view; the view
// quits the controller when it goes.
#pragma once

#include <app/Message.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <storage/EntryRef.h>

#include <set>
#include <utility>
#include <vector>

class BBitmap;
class BEntry;
class KSlideShowControl;

enum {
	kSlideShowPause = 'kPos',
	kSlideShowContinue = 'kCTN',
	kSlideShowStop = 'kSTP',
	kSlideShowDelay = 'kSDl',
};

// Options: follow links, walk folders; control flags: an about button.
enum {
	kSlideShowFollowLinks = 4,
	kSlideShowWalkFolders = 8,
	kSlideShowAboutButton = 2,
};

class KSlideShow : public BView
{
public:
	KSlideShow(uint32 options, uint32 controlFlags);
	~KSlideShow() override;

	// Starts (or, on a started show, restarts) the show over refs, or over folder when refs
	// holds none; the slide show's window.
	BWindow* Go(entry_ref* folder, BMessage* refs, bigtime_t interval);
	// 0 when the entry was decoded and shown, -1 otherwise.
	int32 SetImage(BEntry* entry);
	void Pause();
	void Continue();
	void GameOver();
	int32 State() const { return fState; }
	const BBitmap* Bitmap() const { return fBitmap; }
	BPoint Origin() const { return fOrigin; }
	KSlideShowControl* Control() const { return fControl; }

	void MessageReceived(BMessage* message) override;
	void Draw(BRect update) override;
	void MouseDown(BPoint where) override;
	void WindowActivated(bool active) override;
	void KeyDown(const char* bytes, int32 count) override;
	void Pulse() override;

	virtual void Stop();
	virtual void AboutRequested();

private:
	// A folder being walked: its entries, read when it was entered, and the next one to take.
	struct folder_walk {
		std::vector<entry_ref> entries;
		size_t next = 0;
	};

	bool EnterFolder(BEntry* folder);

	uint32 fOptions;
	uint32 fControlFlags;
	std::vector<folder_walk> fFolders; // innermost last
	// Folders entered in this pass over the list (device, inode): each is walked once per pass.
	std::set<std::pair<dev_t, ino_t>> fVisited;
	BMessage fRefs;
	int32 fRefIndex = 0;
	BBitmap* fBitmap = nullptr;
	BPoint fOrigin;
	KSlideShowControl* fControl = nullptr;
	int32 fState = 0;
};

class KSlideShowControl : public BWindow
{
public:
	KSlideShowControl(BHandler* target, bigtime_t interval, bool aboutButton);
};
