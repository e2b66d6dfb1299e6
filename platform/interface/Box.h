// BBox: a border around a group of views, with a label text or a label view set into its top
// edge. B_FANCY_BORDER is an etched groove, B_PLAIN_BORDER a single line, B_NO_BORDER none.
// Messages it does not handle (drops included) go up the view chain. Used in its window's thread.
#pragma once

#include <interface/View.h>

#include <string>

class BBox : public BView
{
public:
	BBox(BRect frame, const char* name = nullptr,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS,
	    border_style border = B_FANCY_BORDER);
	~BBox() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void FrameResized(float width, float height) override;
	void MessageReceived(BMessage* message) override;
	void GetPreferredSize(float* width, float* height) override;
	void SetViewColor(rgb_color color) override;
	using BView::SetViewColor;

	virtual void SetBorder(border_style border);
	border_style Border() const { return fBorder; }
	// A label text (null for none); replaces a label view.
	void SetLabel(const char* label);
	// A label view (taken over, added as a child at the top-left); replaces a label text.
	status_t SetLabel(BView* viewLabel);
	const char* Label() const { return fHasLabel ? fLabel.c_str() : nullptr; }
	BView* LabelView() const { return fLabelView; }
	// The area inside the border and below the label.
	BRect InnerFrame() const;

private:
	float _TopInset() const;
	void _PlaceLabelView();

	border_style fBorder;
	std::string fLabel;
	bool fHasLabel;
	BView* fLabelView;
	bool fViewColorSet;
	BRect fLastBounds;
};
