/*
 * Ties the dimmed view to a window and routes its link messages: to the target while that is
 * valid, otherwise to OpenMailer or OpenWebPage. Show captures the screen before the window
 * appears.
 */
#include "widgets_extra/XWindow.h"

#include <app/Message.h>
#include <app/Roster.h>

#include <string>

namespace {

const char* const kMailSignature = "application/x-vnd.Be-MAIL";
const char* const kWebSignature = "application/x-vnd.Be-NPOS";

} // namespace

status_t
XWindow::OpenMailer()
{
	std::string url = std::string("mailto:") + kAboutMailAddress;
	const char* args[] = {"BeMail", url.c_str()};
	return be_roster->Launch(kMailSignature, 2, args);
}

status_t
XWindow::OpenWebPage()
{
	// A messenger built from a signature is valid only if such an application is running;
	// otherwise the browser is launched with the address.
	BMessenger browser(kWebSignature);
	if (browser.IsValid()) {
		BMessage open('NPOP');
		open.AddString("be:url", kAboutWebAddress);
		return browser.SendMessage(&open);
	}
	const char* args[] = {"NetPositive", kAboutWebAddress};
	return be_roster->Launch(kWebSignature, 2, args);
}

XWindow::XWindow(BRect frame, const char* title, BMessenger target) :
    BWindow(frame, title, B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_ASYNCHRONOUS_CONTROLS),
    fBackground(nullptr), fTarget(target)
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
		if (fTarget.IsValid())
			fTarget.SendMessage(message);
		else if (message->what == kMsgMailLink)
			OpenMailer();
		else
			OpenWebPage();
		break;
	default:
		BWindow::MessageReceived(message);
	}
}

void
XWindow::FrameResized(float, float)
{
	// The credit line and border are placed from the bounds, so the whole view is redrawn, not
	// just the newly exposed part.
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
