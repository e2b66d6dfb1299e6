// BStatusBar: a progress bar with texts. Above the bar, the label and the text at the left, the
// trailing text and the trailing label at the right; when the frame is too low for a line of text
// and the bar, the label goes left of the bar and the texts are drawn over it. Update() advances
// the value by a delta (the bar is full at MaxValue(); a maximum of 0 shows an empty bar), Reset()
// starts again at 0. Used in its window's thread.
#pragma once

#include <app/AppDefs.h>
#include <interface/View.h>

#include <string>

class BStatusBar : public BView
{
public:
	BStatusBar(BRect frame, const char* name, const char* label = nullptr,
	    const char* trailingLabel = nullptr);
	~BStatusBar() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void FrameResized(float width, float height) override;
	void GetPreferredSize(float* width, float* height) override;
	void MessageReceived(BMessage* message) override;
	void SetViewColor(rgb_color color) override;
	using BView::SetViewColor;

	virtual void SetBarColor(rgb_color color);
	rgb_color BarColor() const { return fBarColor; }
	virtual void SetBarHeight(float height);
	float BarHeight() const { return fBarHeight; }
	virtual void SetText(const char* text);
	const char* Text() const { return fText.c_str(); }
	virtual void SetTrailingText(const char* text);
	const char* TrailingText() const { return fTrailingText.c_str(); }
	virtual void SetMaxValue(float max);
	float MaxValue() const { return fMax; }
	float CurrentValue() const { return fCurrent; }
	const char* Label() const { return fLabel.c_str(); }
	const char* TrailingLabel() const { return fTrailingLabel.c_str(); }

	// Adds delta to the value; non-null texts replace the text and the trailing text.
	virtual void Update(float delta, const char* text = nullptr, const char* trailingText = nullptr);
	// Value 0, texts cleared, new labels (null: none).
	virtual void Reset(const char* label = nullptr, const char* trailingLabel = nullptr);
	virtual void SetTo(float value, const char* text = nullptr, const char* trailingText = nullptr);

	// Layout, in view coordinates.
	BRect BarFrame() const;

private:
	bool _Compact() const;

	std::string fLabel, fTrailingLabel, fText, fTrailingText;
	float fMax, fCurrent;
	float fBarHeight;
	rgb_color fBarColor;
	bool fViewColorSet;
};
