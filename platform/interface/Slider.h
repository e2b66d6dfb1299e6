// BSlider: a value between two limits chosen by dragging a thumb along a bar, by a click on the
// bar (the thumb jumps there) or by the arrow keys (by the key increment; Home and End go to the
// limits). While the thumb is dragged the modification message is sent at each change; at the
// release, and after each key, the control is invoked. Both messages carry "be:value", "when" and
// "source". The layout fits the frame: label above, limit labels below when there is room, else
// the limit labels beside the bar on its line. Horizontal only. Used in its window's thread.
#pragma once

#include <interface/Control.h>

#include <memory>
#include <string>

enum hash_mark_location
{
	B_HASH_MARKS_NONE = 0,
	B_HASH_MARKS_TOP = 1,
	B_HASH_MARKS_LEFT = 1,
	B_HASH_MARKS_BOTTOM = 2,
	B_HASH_MARKS_RIGHT = 2,
	B_HASH_MARKS_BOTH = 3,
};

enum thumb_style
{
	B_BLOCK_THUMB,
	B_TRIANGLE_THUMB,
};

class BSlider : public BControl
{
public:
	BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
	    int32 maxValue, thumb_style thumbType = B_BLOCK_THUMB,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);
	~BSlider() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void FrameResized(float width, float height) override;
	void GetPreferredSize(float* width, float* height) override;
	// Kept within the limits.
	void SetValue(int32 value) override;

	virtual void SetLimitLabels(const char* minLabel, const char* maxLabel);
	const char* MinLimitLabel() const;
	const char* MaxLimitLabel() const;
	virtual void SetHashMarks(hash_mark_location where);
	hash_mark_location HashMarks() const { return fHashMarks; }
	virtual void SetHashMarkCount(int32 count);
	int32 HashMarkCount() const { return fHashMarkCount; }
	virtual void SetStyle(thumb_style style);
	thumb_style Style() const { return fStyle; }
	virtual void SetBarColor(rgb_color color);
	rgb_color BarColor() const { return fBarColor; }
	virtual void UseFillColor(bool useFill, const rgb_color* color = nullptr);
	bool FillColor(rgb_color* color) const;
	virtual void SetBarThickness(float thickness);
	float BarThickness() const { return fBarThickness; }
	void SetLimits(int32 minimum, int32 maximum);
	void GetLimits(int32* minimum, int32* maximum) const;
	void SetKeyIncrementValue(int32 increment);
	int32 KeyIncrementValue() const { return fKeyIncrement; }
	// Takes ownership; null for none.
	virtual status_t SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const { return fModificationMessage.get(); }
	// The thumb's place between the limits, 0 to 1.
	float Position() const;
	void SetPosition(float position);

	// Layout, in view coordinates.
	BRect BarFrame() const;
	BRect HashMarksFrame() const;
	BRect ThumbFrame() const;
	int32 ValueForPoint(BPoint where) const;

private:
	struct Layout
	{
		BRect label, bar, hashTop, hashBottom, minLabel, maxLabel;
	};
	Layout _Layout() const;
	void _ChangeByUser(int32 value);
	void _SendModification();

	int32 fMin, fMax;
	thumb_style fStyle;
	hash_mark_location fHashMarks;
	int32 fHashMarkCount;
	std::string fMinLabel, fMaxLabel;
	bool fHasLimitLabels;
	rgb_color fBarColor;
	bool fUseFill;
	rgb_color fFillColor;
	float fBarThickness;
	int32 fKeyIncrement;
	std::unique_ptr<BMessage> fModificationMessage;
	float fGrabOffset;
	bool fDragging;
};
