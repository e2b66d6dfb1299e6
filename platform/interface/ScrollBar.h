// BScrollBar: scrolls its target view along one axis. The value is the target's scroll position
// on that axis, kept within the range; setting it calls ValueChanged(), which scrolls the target
// through its virtual ScrollTo(); when the target scrolls by other means the bar follows without
// calling it back. The arrows step by the small step, clicks in the trough page by the big step
// toward the pointer, the thumb is dragged; holding a button on an arrow or the trough repeats.
// The mouse wheel over the bar or over a view it targets scrolls by three small steps a notch.
// The thumb's length shows the proportion (visible / whole, kept within 0..1; 0 for unknown).
// Used in its window's thread.
#pragma once

#include <interface/View.h>

#include <memory>
#include <string>

class BMessageRunner;
class BScrollBar;

namespace BPrivate {
// The target scrolled to value by other means: the bar shows it.
void scroll_bar_follow(BScrollBar* bar, float value);
} // namespace BPrivate

#define B_V_SCROLL_BAR_WIDTH 14.0f
#define B_H_SCROLL_BAR_HEIGHT 14.0f

class BScrollBar : public BView
{
public:
	BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
	    orientation direction);
	~BScrollBar() override;

	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void Draw(BRect updateRect) override;
	void FrameResized(float width, float height) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MessageReceived(BMessage* message) override;
	void GetPreferredSize(float* width, float* height) override;

	void SetValue(float value);
	float Value() const { return fValue; }
	// Called when the value changes; scrolls the target.
	virtual void ValueChanged(float newValue);
	void SetProportion(float proportion);
	float Proportion() const { return fProportion; }
	void SetRange(float min, float max);
	void GetRange(float* min, float* max) const;
	void SetSteps(float smallStep, float bigStep);
	void GetSteps(float* smallStep, float* bigStep) const;
	void SetTarget(BView* target);
	// The view of that name in the bar's window (or, not yet attached, found at attachment).
	void SetTarget(const char* targetName);
	BView* Target() const { return fTarget; }
	orientation Orientation() const { return fOrientation; }

	// Layout along the bar, in view coordinates.
	BRect ThumbFrame() const;
	BRect DecrementArrowFrame() const;
	BRect IncrementArrowFrame() const;

private:
	friend void BPrivate::scroll_bar_target_gone(BScrollBar*, BView*);
	friend void BPrivate::scroll_bar_follow(BScrollBar*, float);
	enum Part
	{
		kNone,
		kDecrement,
		kIncrement,
		kPageUp,
		kPageDown,
		kThumb,
	};
	float _Primary(BPoint p) const { return fOrientation == B_HORIZONTAL ? p.x : p.y; }
	float _Length() const;
	float _ArrowLength() const;
	void _TroughBounds(float* start, float* end) const;
	float _ThumbLength() const;
	void _Step();
	void _StopRepeat();
	void _Follow(float value);

	BView* fTarget;
	std::string fTargetName;
	orientation fOrientation;
	float fMin, fMax, fValue;
	float fProportion;
	float fSmallStep, fBigStep;
	Part fPressed;
	float fGrab;   // where the pointer holds the thumb, from the thumb's start
	float fPointer; // the pointer along the bar while paging
	std::unique_ptr<BMessageRunner> fRepeater;
	int32 fRepeatTicks;
};
