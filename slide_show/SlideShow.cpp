/*
 * Plays a list of refs as a full-screen picture show driven by the window's pulse. Go builds the
 * window and the floating controller on its first call and takes the first picture at once. While
 * the show runs, each Pulse looks for the next entry that decodes and has SetImage centre it and
 * ask for a redraw. fState is 0 before the first Go, 1 running and 2 paused. fFolders is a stack
 * of folder walks, finished before the list moves on.
 */
#include "slide_show/SlideShow.h"

#include "layout/Button.h"
#include "layout/Packer.h"

#include <app/Application.h>
#include <interface/Bitmap.h>
#include <interface/Screen.h>
#include <interface/Slider.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/Path.h>
#include <translation/TranslationUtils.h>

namespace {

// Attempts per pulse: a pulse may pass over this many entries that are not images.
const int kAttemptsPerPulse = 9;
// Folders deeper than this below a listed one are not entered (a guard for pathological trees).
const size_t kMaxFolderDepth = 256;

} // namespace

KSlideShow::KSlideShow(uint32 options, uint32 controlFlags)
    : BView(BRect(0, 0, 100, 100), "slide_show", B_FOLLOW_ALL, B_WILL_DRAW | B_PULSE_NEEDED),
      fOptions(options), fControlFlags(controlFlags)
{
	SetViewColor(0, 0, 0, 255);
}

KSlideShow::~KSlideShow()
{
	delete fBitmap;
	if (fControl != nullptr && fControl->Lock())
		fControl->Quit();
}

// The list is copied, so the caller's message need not outlive the call. A later call starts the
// show over in the same window, also from pause; interval counts only the first time.
BWindow*
KSlideShow::Go(entry_ref* folder, BMessage* refs, bigtime_t interval)
{
	fRefs = refs != nullptr ? *refs : BMessage();
	entry_ref first;
	if (fRefs.FindRef("refs", &first) != B_OK && folder != nullptr)
		fRefs.AddRef("refs", folder);
	fRefIndex = 0;
	fFolders.clear();
	fVisited.clear();
	BWindow* window = Window();
	if (fState == 0) {
		BRect screen = BScreen().Frame();
		window = new BWindow(screen, "slide_show", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0,
		    B_CURRENT_WORKSPACE);
		ResizeTo(screen.Width(), screen.Height());
		// The view has to be in its window before the controller is made: the slider aims at it
		// through SetTarget, which needs a handler that has a looper.
		window->AddChild(this);
		window->SetPulseRate(interval);
		// Everything that points at this view is made before its window runs: once it runs, a stop
		// may quit it (and delete the view) at any moment.
		fControl = new KSlideShowControl(this, interval, (fControlFlags & kSlideShowAboutButton) != 0);
		// Holding the lock across Show keeps the window's thread from pulsing or drawing until the
		// first picture is in place.
		window->Lock();
		fState = 1;
		Pulse();
		window->Show();
		window->Unlock();
		return window;
	}
	if (window != nullptr && window->Lock()) {
		fState = 1;
		Pulse();
		window->Unlock();
	}
	return window;
}

bool
KSlideShow::EnterFolder(BEntry* entry)
{
	if (fFolders.size() >= kMaxFolderDepth)
		return false;
	struct stat st;
	if (entry->GetStat(&st) != B_OK)
		return false;
	// A folder met again in this pass (through a link, or a link cycle) is not walked again.
	if (!fVisited.insert({st.st_dev, st.st_ino}).second)
		return false;
	BDirectory directory(entry);
	if (directory.InitCheck() != B_OK)
		return false;
	folder_walk walk;
	directory.Rewind();
	entry_ref ref;
	// The entries are read at once, so that no folder keeps a descriptor open while deeper ones
	// are walked.
	while (directory.GetNextRef(&ref) == B_OK)
		walk.entries.push_back(ref);
	fFolders.push_back(std::move(walk));
	return true;
}

// Entering a folder, leaving a finished one and passing over a non-image each use up an attempt,
// so a long run of them spreads over several pulses while the old picture stays. The end of the
// list also ends the pulse, so the last picture stays one interval longer before the first
// returns.
void
KSlideShow::Pulse()
{
	bool traverse = (fOptions & kSlideShowFollowLinks) != 0;
	bool walk = (fOptions & kSlideShowWalkFolders) != 0;
	for (int attempt = 0; fState == 1 && attempt < kAttemptsPerPulse; attempt++) {
		if (!fFolders.empty()) {
			folder_walk& folder = fFolders.back();
			if (folder.next >= folder.entries.size()) {
				fFolders.pop_back();
				continue;
			}
			// Copied out of the walk, since EnterFolder may grow fFolders and leave the reference
			// folder dangling.
			entry_ref ref = folder.entries[folder.next++];
			BEntry entry(&ref, traverse);
			if (walk && entry.IsDirectory()) {
				EnterFolder(&entry);
				continue;
			}
			if (SetImage(&entry) == 0)
				return;
			continue;
		}
		entry_ref ref;
		if (fRefs.FindRef("refs", fRefIndex, &ref) != B_OK) {
			fRefIndex = 0;
			fVisited.clear(); // a new pass over the list walks every folder again
			return;
		}
		// The index moves on before the try and back on failure: with picture, text, picture, the
		// text at 1 is removed and the second picture then sits at 1. A walked folder stays listed
		// for the next pass.
		fRefIndex++;
		BEntry entry(&ref, traverse);
		if (walk && entry.IsDirectory()) {
			EnterFolder(&entry);
			continue;
		}
		if (SetImage(&entry) == 0)
			return;
		// Not an image: dropped from the list, and the ref that moves into its place is next.
		fRefIndex--;
		fRefs.RemoveData("refs", fRefIndex);
	}
}

int32
KSlideShow::SetImage(BEntry* entry)
{
	BPath path;
	if (entry == nullptr || entry->GetPath(&path) != B_OK)
		return -1;
	BBitmap* bitmap = BTranslationUtils::GetBitmapFile(path.Path());
	if (bitmap == nullptr)
		return -1;
	if (fControl != nullptr && fControl->Lock()) {
		fControl->SetTitle(path.Leaf());
		fControl->Unlock();
	}
	delete fBitmap;
	fBitmap = bitmap;
	BWindow* window = Window();
	if (window != nullptr && window->Lock()) {
		// Bounds are one less than the pixel count: on 800 by 600, a 1000 by 700 picture gives
		// (799 - 999) * 0.5 = -100 and (599 - 699) * 0.5 = -50, so its middle shows.
		BRect bounds = Bounds(), frame = bitmap->Bounds();
		fOrigin = BPoint((bounds.Width() - frame.Width()) * 0.5f,
		    (bounds.Height() - frame.Height()) * 0.5f);
		Invalidate();
		window->Unlock();
	}
	return 0;
}

void
KSlideShow::Pause()
{
	fState = 2;
}

void
KSlideShow::Continue()
{
	if (fState == 2)
		fState = 1;
}

void
KSlideShow::GameOver()
{
	fRefIndex = 0;
}

void
KSlideShow::Draw(BRect)
{
	if (fBitmap != nullptr)
		DrawBitmap(fBitmap, fOrigin);
}

void
KSlideShow::MouseDown(BPoint)
{
	if (fControl != nullptr && fControl->Lock()) {
		fControl->Minimize(false);
		fControl->Unlock();
	}
}

void
KSlideShow::WindowActivated(bool active)
{
	// Key presses go to the focus view, so without this Escape would not reach KeyDown.
	MakeFocus(active);
}

void
KSlideShow::KeyDown(const char* bytes, int32 count)
{
	if (count >= 1 && bytes[0] == 27)
		Stop();
}

void
KSlideShow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kSlideShowPause:
			// The pause/play button sends this one message for both, so it toggles here, unlike
			// Pause().
			if (fState == 1)
				fState = 2;
			else if (fState == 2)
				fState = 1;
			break;
		case kSlideShowContinue:
			Continue();
			break;
		case kSlideShowDelay: {
			int32 value;
			// The slider's value is in microseconds, the unit SetPulseRate takes: 500000 is two
			// pulses a second.
			if (message->FindInt32("be:value", &value) == B_OK && Window() != nullptr)
				Window()->SetPulseRate(value);
			break;
		}
		case kSlideShowStop:
			Stop();
			break;
		case B_ABOUT_REQUESTED:
			AboutRequested();
			break;
		default:
			BView::MessageReceived(message);
			break;
	}
}

void
KSlideShow::Stop()
{
	BWindow* window = Window();
	// Quit deletes the window and this view with it, so no member may be touched after Stop.
	if (window != nullptr && window->Lock())
		window->Quit();
}

void
KSlideShow::AboutRequested()
{
	if (be_app != nullptr) {
		BMessage about(B_ABOUT_REQUESTED);
		be_app->PostMessage(&about, be_app);
	}
}

KSlideShowControl::KSlideShowControl(BHandler* target, bigtime_t interval, bool aboutButton)
    : BWindow(BRect(100, 500, 100, 500), "Controler", B_FLOATING_WINDOW,
          B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE)
{
	auto* packer = new wSimplePacker(Bounds(), "w", true, B_FOLLOW_ALL, 0, B_NO_BORDER);
	AddChild(packer);
	auto button = [&](const char* name, uint32 what, const char* picture0, const char* picture1,
	                  uint32 behavior, BPoint margin) {
		auto* b = new KBitmapButton(BRect(0, 0, 25, 25), name, name, nullptr, nullptr,
		    new BMessage(what), behavior, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
		b->SetBitmapFromResource('MICN', picture0, 0);
		if (picture1 != nullptr)
			b->SetBitmapFromResource('MICN', picture1, 1);
		b->SetTarget(target);
		packer->PackChild(b, PACK_LEFT, PACK_TOP, 0, false, margin);
	};
	if (aboutButton)
		button("about", B_ABOUT_REQUESTED, "ICON:M:ABOUT", nullptr, 0, BPoint(2, 2));
	button("pause/play", kSlideShowPause, "ICON:M:PAUSE", "ICON:M:PLAY", 1, BPoint(2, 2));
	button("stop", kSlideShowStop, "ICON:M:STOP", nullptr, 0, BPoint(0, 2));
	auto* slider = new BSlider(BRect(0, 0, 100, 10), "delay", "", new BMessage(kSlideShowDelay),
	    500000, 5000000, B_TRIANGLE_THUMB, B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	slider->SetLimitLabels("fast", "slow");
	slider->SetHashMarks(B_HASH_MARKS_TOP);
	slider->SetHashMarkCount(10);
	slider->SetValue(int32(interval));
	slider->SetTarget(target);
	packer->PackChild(slider, PACK_LEFT, PACK_TOP, 0, false, BPoint(0, 0));
	BRect screen = BScreen().Frame();
	MoveTo(5, screen.bottom - 50);
	// Comes last because Show starts the window's thread, which should find the children in place.
	Show();
}
