// The about box: a borderless window laid over another window (one pixel larger on every side)
// whose only view, an XBackground named "_background_", shows the screen under it dimmed, with
// the program's texts and two links.
//
// The window deletes itself when it quits (a click outside the links, or losing activation).
// Link clicks ('kMeL', 'kWeB') are passed on to the target, a messenger (usually to the window
// the box was opened over), which opens the mail program or the web browser; the box holds no
// pointer to it. A box without a target (or whose target went away) opens them itself through
// the roster, on the author's addresses.
#pragma once

#include "widgets_extra/XBackground.h"

#include <app/Messenger.h>
#include <interface/Window.h>

class XWindow : public BWindow
{
public:
	XWindow(BRect frame, const char* title, BMessenger target);

	void MessageReceived(BMessage* message) override;
	void FrameResized(float width, float height) override;
	void FrameMoved(BPoint where) override;
	void WorkspaceActivated(int32 workspace, bool active) override;
	// Takes the snapshot before the box is on screen, so that its first drawing has it.
	void Show() override;

	// The mail program on a mail to the author; the web browser on the author's page (a
	// running one is sent 'NPOP' with "be:url").
	static status_t OpenMailer();
	static status_t OpenWebPage();

	XBackground* Background() const { return fBackground; }
	BMessenger Target() const { return fTarget; }

private:
	XBackground* fBackground;
	BMessenger fTarget;
};
