// The about box's only view: a snapshot of the screen under it, dimmed with a blue tint, with the
// program's name, version, motto, author, two links (e-mail and web) that light up under the
// pointer, and a credit line.
//
// Lives in its window's thread. The snapshot is the view's own (deleted with it); it is taken
// before the window is first shown and again when the window becomes active (the window does not
// see itself in it), and the view is redrawn after each capture. A click on a link sends the
// window 'kMeL' or 'kWeB'; a click elsewhere, or the window losing activation, sends it
// B_QUIT_REQUESTED.
#pragma once

#include <interface/Screen.h>
#include <interface/View.h>

class BBitmap;

enum
{
	kMsgMailLink = 'kMeL',
	kMsgWebLink = 'kWeB',
};

// The texts of the box, and the author's addresses the links stand for.
extern const char* const kAboutVersion;
extern const char* const kAboutMotto;
extern const char* const kAboutAuthor;
extern const char* const kAboutMailAddress;
extern const char* const kAboutWebAddress;
extern const char* const kAboutCredit;

class XBackground : public BView
{
public:
	// Which link is lit.
	enum
	{
		kHotNone = 'none',
		kHotMail = 'kmel',
		kHotWeb = 'kweb',
	};

	XBackground(BRect frame, const char* name);
	~XBackground() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
	void WindowActivated(bool active) override;

	// Grabs what the screen shows under the view (without the cursor) and redraws.
	void CaptureScreen(screen_id id);
	// The snapshot at the view's frame moved by offset, then DrawText(), at once.
	void DrawAll(BPoint offset);
	virtual void DrawText();

	const BBitmap* Snapshot() const { return fSnapshot; }
	rgb_color DesktopTint() const { return fDesktopTint; }
	BRect MailRect() const { return fMailRect; }
	BRect WebRect() const { return fWebRect; }
	uint32 Hot() const { return fHot; }

private:
	void _DrawLink(uint32 which, rgb_color color);

	BBitmap* fSnapshot;
	rgb_color fDesktopTint;
	BRect fMailRect;
	BRect fWebRect;
	uint32 fHot;
};
