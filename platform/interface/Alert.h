// BAlert: a small modal window with a text, an icon by its type and up to three buttons.
//
// Go() shows it and waits for a button; it returns the button's index (0 to 2), or -1 when the
// alert was closed otherwise (the application quitting). Called from a window's thread, only that
// window's message handling waits: it still draws its updates (see ModalLoop.h), and the other
// windows go on. Go(invoker) returns at once; the answer goes to the invoker as a copy of its
// message with "which" (int32). Either way the alert deletes itself when answered, and the
// invoker with it. Enter presses the default button (the last one), Escape the cancel button (the
// one labelled "Cancel", else the first of several), and each button's shortcut key presses it.
// The alert is centred over the screen. While it is shown the application's other windows take
// no input (it is modal to the application).
#pragma once

#include <interface/Window.h>

#include <string>

class BButton;
class BInvoker;

enum alert_type
{
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT,
};

class BAlert : public BWindow
{
public:
	BAlert(const char* title, const char* text, const char* button0,
	    const char* button1 = nullptr, const char* button2 = nullptr,
	    button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
	~BAlert() override;

	int32 Go();
	status_t Go(BInvoker* invoker);

	void SetShortcut(int32 index, char key);
	char Shortcut(int32 index) const;
	BButton* ButtonAt(int32 index) const;
	int32 CountButtons() const { return fButtonCount; }
	const char* Text() const { return fText.c_str(); }
	alert_type Type() const { return fType; }

	void MessageReceived(BMessage* message) override;
	void DispatchMessage(BMessage* message, BHandler* target) override;
	bool QuitRequested() override;

private:
	void _Layout();
	void _Answer(int32 index, bool quit);
	int32 _CancelIndex() const;

	std::string fText;
	alert_type fType;
	button_width fWidthMode;
	BButton* fButtons[3];
	char fShortcuts[3];
	int32 fButtonCount;
	BView* fBackground;
	BView* fTextView;
	// The synchronous caller's semaphore and answer; the asynchronous caller's invoker.
	sem_id fSem;
	int32* fResult;
	BInvoker* fInvoker;
	bool fAnswered;
};
