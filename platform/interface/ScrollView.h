// BScrollView: wraps a target view with a border and the scroll bars it owns. The scroll view
// takes the target's place (its frame is the target's grown by the border and the bars), the
// target becomes its child inside the border, and the bars target it. Used in its window's
// thread; the scroll view owns the target and the bars as its children.
#pragma once

#include <interface/View.h>

class BScrollBar;

class BScrollView : public BView
{
public:
	BScrollView(const char* name, BView* target, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = 0, bool horizontal = false, bool vertical = false,
	    border_style border = B_FANCY_BORDER);
	~BScrollView() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void FrameResized(float width, float height) override;
	void MessageReceived(BMessage* message) override;
	void GetPreferredSize(float* width, float* height) override;

	BScrollBar* ScrollBar(orientation direction) const;
	// The target, while it is still the scroll view's child.
	BView* Target() const;
	virtual void SetBorder(border_style border);
	border_style Border() const { return fBorder; }
	// The border drawn in the focus colour (the target has the keyboard focus).
	virtual status_t SetBorderHighlighted(bool highlighted);
	bool IsBorderHighlighted() const { return fHighlighted; }

private:
	static float _BorderSize(border_style border);
	bool _HasChild(const BView* view) const;

	BView* fTarget;
	BScrollBar* fHorizontal;
	BScrollBar* fVertical;
	border_style fBorder;
	bool fHighlighted;
};
