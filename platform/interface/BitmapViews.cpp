// The view side of BBitmap: a bitmap that accepts views keeps them in an off-screen window that
// never runs; its lock is the bitmap's lock, and the views draw straight into the bitmap's pixels.
#include <interface/Bitmap.h>

#include <interface/View.h>
#include <interface/Window.h>
#include <support/Debug.h>

void
BBitmap::AddChild(BView* view)
{
	if (view == nullptr)
		return;
	if (!(fFlags & B_BITMAP_ACCEPTS_VIEWS))
		debugger("BBitmap::AddChild: the bitmap does not accept views");
	if (fWindow == nullptr) {
		fWindow = new BWindow(this);
		// The window is locked by whoever locks the bitmap; the caller may hold no lock yet.
	}
	bool locked = fWindow->Lock();
	fWindow->AddChild(view);
	if (locked)
		fWindow->Unlock();
}

bool
BBitmap::RemoveChild(BView* view)
{
	if (fWindow == nullptr)
		return false;
	bool locked = fWindow->Lock();
	bool removed = fWindow->RemoveChild(view);
	if (locked)
		fWindow->Unlock();
	return removed;
}

int32
BBitmap::CountChildren() const
{
	return fWindow != nullptr ? fWindow->CountChildren() : 0;
}

BView*
BBitmap::ChildAt(int32 index) const
{
	return fWindow != nullptr ? fWindow->ChildAt(index) : nullptr;
}

BView*
BBitmap::FindView(const char* name) const
{
	return fWindow != nullptr ? fWindow->FindView(name) : nullptr;
}

BView*
BBitmap::FindView(BPoint point) const
{
	return fWindow != nullptr ? fWindow->FindView(point) : nullptr;
}

void
BBitmap::_DeleteViews()
{
	BWindow* window = fWindow;
	if (window == nullptr)
		return;
	// Quitting a looper that never ran deletes it, its views with it.
	window->Lock();
	window->Quit();
	fWindow = nullptr;
}

bool
BBitmap::_LockWindow()
{
	return fWindow->Lock();
}

void
BBitmap::_UnlockWindow()
{
	fWindow->Unlock();
}

bool
BBitmap::_IsWindowLocked() const
{
	return fWindow->IsLocked();
}
