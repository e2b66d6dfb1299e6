#include "widgets_extra/XWindow.h"

#include <app/Message.h>

XWindow::XWindow(BRect frame, const char* title, BMessenger target)
    : BWindow(frame, title, B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
          B_ASYNCHRONOUS_CONTROLS),
      fBackground(nullptr),
      fTarget(target)
{
	fBackground = new XBackground(Bounds(), "_background_");
	AddChild(fBackground);
}

void
XWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMsgMailLink:
		case kMsgWebLink:
			fTarget.SendMessage(message);
			break;
		default:
			BWindow::MessageReceived(message);
	}
}

void
XWindow::FrameResized(float, float)
{
	fBackground->Invalidate();
}

void
XWindow::FrameMoved(BPoint)
{
}

void
XWindow::WorkspaceActivated(int32, bool)
{
}

void
XWindow::Show()
{
	if (IsHidden() && Lock()) {
		fBackground->CaptureScreen(B_MAIN_SCREEN_ID);
		Unlock();
	}
	BWindow::Show();
}
