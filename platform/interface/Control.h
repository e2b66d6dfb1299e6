// BControl: a view with a value and a label that sends its message when the user changes it.
//
// A control is a view (owned by its parent like any other) and an invoker: Invoke() sends a copy
// of its message to its target with "when" (int64), "source" (a pointer to the control) and
// "be:value" (int32, the value at the moment of invoking). Attached without a target, it targets
// its window. Setting the value or the label redraws the control. A disabled control ignores the
// mouse and the keyboard and leaves the keyboard navigation. On attachment a control takes its
// parent's view colour, unless its own was set (a control drawn over its parent sets
// B_TRANSPARENT_COLOR). Used in its window's thread with the window locked.
#pragma once

#include <app/Invoker.h>
#include <interface/View.h>

#include <string>

enum
{
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
	B_CONTROL_PARTIALLY_ON = 2,
};

class BControl : public BView, public BInvoker
{
public:
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
	    uint32 resizingMode, uint32 flags);
	~BControl() override;

	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void AllAttached() override;
	void AllDetached() override;
	void MessageReceived(BMessage* message) override;
	void MakeFocus(bool focus = true) override;
	// Space and Enter toggle the value and invoke; other keys go on as in BView.
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void WindowActivated(bool active) override;
	void SetViewColor(rgb_color color) override;
	using BView::SetViewColor;

	virtual void SetLabel(const char* label);
	const char* Label() const { return fHasLabel ? fLabel.c_str() : nullptr; }
	virtual void SetValue(int32 value);
	int32 Value() const { return fValue; }
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }

	status_t Invoke(BMessage* message = nullptr) override;
	void GetPreferredSize(float* width, float* height) override;
	void ResizeToPreferred() override;

protected:
	// Sets the value without redrawing.
	void SetValueNoUpdate(int32 value) { fValue = value; }
	bool IsFocusChanging() const { return fFocusChanging; }
	bool IsTracking() const { return fTracking; }
	void SetTracking(bool state) { fTracking = state; }
	// Whether the focus mark is to be drawn: focused in the active window.
	bool ShowsFocus() const;
	// A press on a mark (check box, radio button): shown pressed while the pointer stays
	// inside; the release tells whether it ended inside.
	void _PressMark(bool* pressed);
	void _TrackMark(BPoint where, uint32 transit, const BMessage* dragMessage, bool* pressed);
	bool _ReleaseMark(BPoint where, bool* pressed);

private:
	std::string fLabel;
	bool fHasLabel;
	int32 fValue;
	bool fEnabled;
	bool fTracking;
	bool fFocusChanging;
	bool fViewColorSet;
	bool fWasNavigable;
};
