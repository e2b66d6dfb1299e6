/*
 * Draws a frame whose top edge passes behind a label, which is either a text painted here or a
 * child view. Both kinds are measured by _TopInset(), and drawing, the inner frame and the
 * preferred size take their vertical room from it. Setting one kind of label drops the other, so
 * the two never exist together. The bounds of the last layout are kept so that a resize repaints
 * only the strips the border left or entered.
 */
#include <interface/Box.h>

#include <app/Message.h>

#include "interface/ControlLook.h"

#include <cmath>

namespace {
const float kLabelIndent = 10;
}

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border) :
    BView(frame, name, resizingMode, flags | B_WILL_DRAW), fBorder(border), fHasLabel(false),
    fLabelView(nullptr), fViewColorSet(false)
{
	fLastBounds = Bounds();
}

BBox::~BBox() = default;

void
BBox::SetViewColor(rgb_color color)
{
	// Marks the colour as chosen, which stops AttachedToWindow() from replacing it with the
	// parent's.
	fViewColorSet = true;
	BView::SetViewColor(color);
}

void
BBox::AttachedToWindow()
{
	if (!fViewColorSet && Parent() != nullptr && Parent()->ViewColor() != B_TRANSPARENT_COLOR) {
		// The base method is called directly so that an inherited colour does not count as chosen;
		// under another parent the box inherits again.
		BView::SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
	fLastBounds = Bounds();
}

float
BBox::_TopInset() const
{
	// Height() is the distance between the first and last row, so a view with rows 0 to 15 reports
	// 15 and takes up 16.
	if (fLabelView != nullptr)
		return fLabelView->Bounds().Height() + 1;
	if (fHasLabel && !fLabel.empty())
		return BPrivate::line_height(this);
	return 0;
}

BRect
BBox::InnerFrame() const
{
	float border = fBorder == B_FANCY_BORDER ? 2 : fBorder == B_PLAIN_BORDER ? 1 : 0;
	BRect r = Bounds().InsetByCopy(border, border);
	float top = _TopInset();
	// The label and the top border share the same rows, so the larger counts, not the sum: a 16
	// pixel label over a 2 pixel border moves the top down by 16.
	if (top > 0)
		r.top = Bounds().top + std::max(top, border);
	return r;
}

void
BBox::Draw(BRect)
{
	BRect b = Bounds();
	rgb_color base = ViewColor().alpha != 0 ? ViewColor() : BPrivate::look_panel();
	float labelHeight = _TopInset();
	// The border's top edge runs through the middle of the label.
	BRect edge = b;
	if (labelHeight > 0)
		edge.top = b.top + floorf(labelHeight / 2);
	rgb_color high = HighColor();
	if (fBorder == B_FANCY_BORDER) {
		rgb_color dark = tint_color(base, B_DARKEN_2_TINT);
		rgb_color light = tint_color(base, B_LIGHTEN_MAX_TINT);
		// One pixel smaller at the right and bottom, so that the light copy, shifted by one, ends
		// exactly on the view's edge.
		BRect outer = edge;
		outer.right -= 1;
		outer.bottom -= 1;
		SetHighColor(dark);
		StrokeRect(outer);
		SetHighColor(light);
		StrokeRect(outer.OffsetByCopy(1, 1));
		// Where the two meet at the corners the groove closes.
		SetHighColor(dark);
		// Each line is a single pixel. The light rectangle was drawn second, and its left and top
		// sides cut through the dark bottom and right sides at these two points.
		StrokeLine(BPoint(outer.left + 1, outer.bottom), BPoint(outer.left + 1, outer.bottom));
		StrokeLine(BPoint(outer.right, outer.top + 1), BPoint(outer.right, outer.top + 1));
	} else if (fBorder == B_PLAIN_BORDER) {
		SetHighColor(tint_color(base, B_DARKEN_2_TINT));
		StrokeRect(edge);
	}
	if (fLabelView == nullptr && fHasLabel && !fLabel.empty()) {
		// A label too long for the box is limited to the room between the indents, and a box
		// narrower than both indents gives 0 instead of a negative width.
		float width = std::min(BPrivate::label_width(this, fLabel.c_str()),
		    std::max(0.0f, b.Width() - 2 * kLabelIndent));
		BRect text(b.left + kLabelIndent, b.top, b.left + kLabelIndent + width - 1,
		    b.top + labelHeight - 1);
		// The gap in the border behind the label.
		SetHighColor(base);
		FillRect(text.InsetByCopy(-3, 0));
		BPrivate::draw_label(this, fLabel.c_str(), text, B_ALIGN_LEFT, true, base);
	}
	SetHighColor(high);
}

void
BBox::FrameResized(float, float)
{
	// The border moves with the edges: what was the old right and bottom strip, and the new
	// one, are drawn again.
	BRect b = Bounds();
	BRect old = fLastBounds;
	fLastBounds = b;
	float strip = 3;
	// Growing from a right edge of 99 to 149 repaints 96 to 149, which covers the old border;
	// shrinking to 79 repaints 76 to 79.
	Invalidate(BRect(std::min(old.right, b.right) - strip, b.top, b.right, b.bottom));
	Invalidate(BRect(b.left, std::min(old.bottom, b.bottom) - strip, b.right, b.bottom));
}

void
BBox::MessageReceived(BMessage* message)
{
	BView::MessageReceived(message);
}

void
BBox::GetPreferredSize(float* width, float* height)
{
	float border = fBorder == B_FANCY_BORDER ? 2 : fBorder == B_PLAIN_BORDER ? 1 : 0;
	float w = 2 * border, h = 2 * border + _TopInset();
	if (fLabelView != nullptr)
		w = std::max(w, fLabelView->Bounds().Width() + 2 * kLabelIndent);
	else if (fHasLabel)
		w = std::max(w, BPrivate::label_width(this, fLabel.c_str()) + 2 * kLabelIndent);
	if (width != nullptr)
		*width = w;
	if (height != nullptr)
		*height = h;
}

void
BBox::SetBorder(border_style border)
{
	if (border == fBorder)
		return;
	fBorder = border;
	Invalidate();
}

void
BBox::SetLabel(const char* label)
{
	// The box owns its label view, so a pointer obtained from LabelView() is dead after this call.
	if (fLabelView != nullptr) {
		fLabelView->RemoveSelf();
		delete fLabelView;
		fLabelView = nullptr;
	}
	fHasLabel = label != nullptr;
	fLabel = label != nullptr ? label : "";
	Invalidate();
}

status_t
BBox::SetLabel(BView* viewLabel)
{
	// This must come first: the SetLabel() call below deletes the current label view, which would
	// be the very view being set.
	if (viewLabel == fLabelView)
		return B_OK;
	// The cast selects the text overload; a bare nullptr would fit both.
	SetLabel((const char*)nullptr);
	fLabelView = viewLabel;
	if (viewLabel != nullptr) {
		if (viewLabel->Parent() != nullptr || viewLabel->Window() != nullptr)
			viewLabel->RemoveSelf();
		AddChild(viewLabel, ChildAt(0));
		_PlaceLabelView();
	}
	Invalidate();
	return B_OK;
}

void
BBox::_PlaceLabelView()
{
	if (fLabelView != nullptr)
		fLabelView->MoveTo(kLabelIndent, 0);
}
