// BStringView: one line of text, aligned in the view and cut to fit its width. Takes its parent's
// view colour on attachment unless its own was set. Used in its window's thread.
#pragma once

#include <interface/View.h>

#include <string>

class BStringView : public BView
{
public:
	BStringView(BRect frame, const char* name, const char* text,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
	~BStringView() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void GetPreferredSize(float* width, float* height) override;
	void SetViewColor(rgb_color color) override;
	using BView::SetViewColor;

	void SetText(const char* text);
	const char* Text() const { return fText.c_str(); }
	void SetAlignment(alignment flag);
	alignment Alignment() const { return fAlign; }

private:
	std::string fText;
	alignment fAlign;
	bool fViewColorSet;
};
