// A rectangular area of a window that draws itself and takes input.
//
// Views form a tree under their window's top view (or under a bitmap that accepts views); a
// parent owns its children and deletes them with itself, a removed child is the remover's. A view
// lives in its window's thread: every call that touches the tree, the geometry or the drawing
// state needs the window locked (the window thread holds the lock while it dispatches).
//
// Coordinates. A view's Bounds() is its own coordinate system: the top-left of the bounds is the
// point shown at the view's top-left corner, so scrolling moves the bounds (ScrollTo). A child's
// Frame() is given relative to the parent's visible top-left corner, not to the parent's scrolled
// content: children stay where they are when their parent scrolls (a field laid over a cell of a
// scrolled list is placed at the cell's top-left minus the list's bounds top-left).
// ConvertToParent() and ConvertFromParent() take the parent's own (scrolled) coordinates.
//
// Drawing. Every drawing call paints at once into the window's backing store, clipped to the
// view's visible area (its bounds within every ancestor, less its opaque children unless
// B_DRAW_ON_CHILDREN), to the region given to ConstrainClippingRegion and, inside Draw(), to the
// area being updated. What was drawn reaches the screen at the end of the window's current message,
// or at Flush()/Sync(); drawing from another thread that holds the lock is put on screen soon
// after. Invalidate() schedules an update: the area is erased with the view colour (or the view
// bitmap) and Draw() is called, parents before children. A view whose view colour is
// B_TRANSPARENT_COLOR is never erased: it draws over its parent's pixels.
//
// Hooks come in this order: AttachedToWindow() parent first, then the children's; AllAttached()
// children first, then the parent's; DetachedFromWindow() and AllDetached() likewise. Geometry
// changes are immediate: when a view is resized its children follow their resizing modes at once,
// then FrameMoved()/FrameResized() are called (parent first) on the views with B_FRAME_EVENTS.
#pragma once

#include <app/Handler.h>
#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/Rect.h>
#include <interface/Region.h>

#include <memory>
#include <vector>

class BBitmap;
class BCursor;
class BMessage;
class BScrollBar;
class BScrollView;
class BView;
class BWindow;

namespace BPrivate {
struct DrawState;
class ViewState;
void set_view_scroll_bar(BView* view, orientation direction, BScrollBar* bar);
// A view with scroll bars going away: they forget it (in ScrollBar.cpp).
void scroll_bar_target_gone(BScrollBar* bar, BView* target);
// The mouse wheel over a view: the nearest view from it up that has scroll bars scrolls, by
// notches; false when there is none (in ScrollBar.cpp).
bool scroll_by_wheel(BView* view, float dx, float dy);
} // namespace BPrivate

// Resizing modes: which parent edge each of the view's edges follows.
enum
{
	B_FOLLOW_NONE = 0,
	B_FOLLOW_ALL_SIDES = 0x1234,
	B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
	B_FOLLOW_LEFT = 0x0202,
	B_FOLLOW_RIGHT = 0x0404,
	B_FOLLOW_LEFT_RIGHT = 0x0204,
	B_FOLLOW_H_CENTER = 0x0808,
	B_FOLLOW_TOP = 0x1010,
	B_FOLLOW_BOTTOM = 0x3030,
	B_FOLLOW_TOP_BOTTOM = 0x1030,
	B_FOLLOW_V_CENTER = 0x2020,
};

// View flags.
enum
{
	B_FULL_UPDATE_ON_RESIZE = 0x80000000UL,
	B_WILL_DRAW = 0x20000000UL,
	B_PULSE_NEEDED = 0x10000000UL,
	B_NAVIGABLE_JUMP = 0x08000000UL,
	B_FRAME_EVENTS = 0x04000000UL,
	B_NAVIGABLE = 0x02000000UL,
	B_SUBPIXEL_PRECISE = 0x01000000UL,
	B_DRAW_ON_CHILDREN = 0x00800000UL,
	B_INPUT_METHOD_AWARE = 0x00400000UL,
	B_SUPPORTS_LAYOUT = 0x00100000UL,
	B_INVALIDATE_AFTER_LAYOUT = 0x00080000UL,
};

// Transit codes of MouseMoved().
enum
{
	B_ENTERED_VIEW = 0,
	B_INSIDE_VIEW = 1,
	B_EXITED_VIEW = 2,
	B_OUTSIDE_VIEW = 3,
};

// Event masks and their options.
enum
{
	B_POINTER_EVENTS = 0x00000001,
	B_KEYBOARD_EVENTS = 0x00000002,
};
enum
{
	B_LOCK_WINDOW_FOCUS = 0x00000001,
	B_SUSPEND_VIEW_FOCUS = 0x00000002,
	B_NO_POINTER_HISTORY = 0x00000004,
	B_FULL_POINTER_HISTORY = 0x00000008,
};

// Rectangle tracking.
enum
{
	B_TRACK_WHOLE_RECT = 0,
	B_TRACK_RECT_CORNER = 1,
};

// View bitmap options.
enum
{
	B_TILE_BITMAP_X = 0x00000001,
	B_TILE_BITMAP_Y = 0x00000002,
	B_TILE_BITMAP = 0x00000003,
};

class BView : public BHandler
{
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	~BView() override;

	// Hooks.
	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();
	virtual void Draw(BRect updateRect);
	virtual void DrawAfterChildren(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	virtual void Pulse();
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void WindowActivated(bool active);
	virtual void MakeFocus(bool focus = true);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void ResizeToPreferred();
	virtual void ScrollTo(BPoint where);
	virtual void SetFlags(uint32 flags);
	virtual void SetResizingMode(uint32 mode);
	virtual void Show();
	virtual void Hide();
	// Told by a scroll view that wraps this view (null when it lets go).
	virtual void TargetedByScrollView(BScrollView* scrollView);
	void MessageReceived(BMessage* message) override;

	// The tree.
	void AddChild(BView* child, BView* before = nullptr);
	bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* NextSibling() const;
	BView* PreviousSibling() const;
	BView* Parent() const { return fParent; }
	BWindow* Window() const { return fOwner; }
	// This view or a descendant with that name (depth first).
	BView* FindView(const char* name) const;

	// Geometry.
	BRect Bounds() const;
	BRect Frame() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	void ScrollBy(float dx, float dy);
	void ScrollTo(float x, float y) { ScrollTo(BPoint(x, y)); }
	BPoint LeftTop() const { return Bounds().LeftTop(); }
	uint32 ResizingMode() const { return fResizingMode; }
	uint32 Flags() const { return fFlags; }
	bool IsHidden() const;
	bool IsHidden(const BView* looking) const;

	BPoint ConvertToParent(BPoint point) const;
	void ConvertToParent(BPoint* point) const { *point = ConvertToParent(*point); }
	BRect ConvertToParent(BRect rect) const;
	void ConvertToParent(BRect* rect) const { *rect = ConvertToParent(*rect); }
	BPoint ConvertFromParent(BPoint point) const;
	void ConvertFromParent(BPoint* point) const { *point = ConvertFromParent(*point); }
	BRect ConvertFromParent(BRect rect) const;
	void ConvertFromParent(BRect* rect) const { *rect = ConvertFromParent(*rect); }
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertToScreen(BPoint* point) const { *point = ConvertToScreen(*point); }
	BRect ConvertToScreen(BRect rect) const;
	void ConvertToScreen(BRect* rect) const { *rect = ConvertToScreen(*rect); }
	BPoint ConvertFromScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const { *point = ConvertFromScreen(*point); }
	BRect ConvertFromScreen(BRect rect) const;
	void ConvertFromScreen(BRect* rect) const { *rect = ConvertFromScreen(*rect); }

	// Input.
	bool IsFocus() const;
	// The live pointer (view coordinates) and buttons, read from the display at once, so that a
	// hook polling in a loop sees the pointer move. The queue is left alone: whatever it holds is
	// older than the answer (checkMessageQueue is accepted for compatibility).
	void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
	// Pointer capture for the current button press: the view gets every pointer event until the
	// buttons are released, wherever the pointer goes (outside the window too).
	status_t SetMouseEventMask(uint32 mask, uint32 options = 0);
	// A lasting mask: every pointer (and, with B_KEYBOARD_EVENTS, key) event until cleared.
	status_t SetEventMask(uint32 mask, uint32 options = 0);
	uint32 EventMask();
	void BeginRectTracking(BRect rect, uint32 how = B_TRACK_WHOLE_RECT);
	void EndRectTracking();
	BScrollBar* ScrollBar(orientation direction) const;

	// Drag and drop between the windows of this process. While a button is down, a copy of the
	// message is dragged: the image (taken over; null for none) or an outline of dragRect follows
	// the pointer, offset being the pointer's place in the image. Views under the pointer, in any
	// window, get MouseMoved() with the message; at release the view under the pointer receives it
	// in MessageReceived() (unhandled drops travel up the chain), with WasDropped() true and
	// DropPoint() the screen point.
	void DragMessage(BMessage* message, BRect dragRect, BHandler* replyTo = nullptr);
	void DragMessage(BMessage* message, BBitmap* image, BPoint offset, BHandler* replyTo = nullptr);
	void DragMessage(BMessage* message, BBitmap* image, drawing_mode dragMode, BPoint offset,
	    BHandler* replyTo = nullptr);

	// Colours, state, font.
	virtual void SetViewColor(rgb_color color);
	void SetViewColor(uchar r, uchar g, uchar b, uchar a = 255);
	rgb_color ViewColor() const { return fViewColor; }
	virtual void SetHighColor(rgb_color color);
	void SetHighColor(uchar r, uchar g, uchar b, uchar a = 255);
	rgb_color HighColor() const;
	virtual void SetLowColor(rgb_color color);
	void SetLowColor(uchar r, uchar g, uchar b, uchar a = 255);
	rgb_color LowColor() const;
	virtual void SetDrawingMode(drawing_mode mode);
	drawing_mode DrawingMode() const;
	void SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc);
	void GetBlendingMode(source_alpha* srcAlpha, alpha_function* alphaFunc) const;
	virtual void SetPenSize(float size);
	float PenSize() const;
	void SetLineMode(
	    cap_mode lineCap, join_mode lineJoin, float miterLimit = B_DEFAULT_MITER_LIMIT);
	cap_mode LineCapMode() const;
	join_mode LineJoinMode() const;
	float LineMiterLimit() const;
	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;
	void SetFontSize(float size);
	void GetFontHeight(font_height* height) const;
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void MovePenTo(BPoint point);
	void MovePenTo(float x, float y) { MovePenTo(BPoint(x, y)); }
	void MovePenBy(float dx, float dy);
	BPoint PenLocation() const;
	void SetOrigin(BPoint origin);
	void SetOrigin(float x, float y) { SetOrigin(BPoint(x, y)); }
	BPoint Origin() const;
	void PushState();
	void PopState();

	// Clipping (view coordinates); null lifts the constraint of the current state.
	void ConstrainClippingRegion(BRegion* region);
	void GetClippingRegion(BRegion* region) const;

	// View bitmap: painted by the window instead of the view colour before Draw().
	void SetViewBitmap(const BBitmap* bitmap, BRect srcRect, BRect dstRect,
	    uint32 followFlags = B_FOLLOW_TOP | B_FOLLOW_LEFT, uint32 options = B_TILE_BITMAP);
	void SetViewBitmap(const BBitmap* bitmap, uint32 followFlags = B_FOLLOW_TOP | B_FOLLOW_LEFT,
	    uint32 options = B_TILE_BITMAP);
	void ClearViewBitmap();

	// Updates.
	void Invalidate();
	void Invalidate(BRect rect);
	void Invalidate(const BRegion* region);
	void Flush() const;
	void Sync() const;

	// Drawing.
	void StrokeLine(BPoint toPoint, ::pattern p = B_SOLID_HIGH);
	void StrokeLine(BPoint start, BPoint end, ::pattern p = B_SOLID_HIGH);
	void StrokeRect(BRect rect, ::pattern p = B_SOLID_HIGH);
	void FillRect(BRect rect, ::pattern p = B_SOLID_HIGH);
	void StrokeRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
	void FillRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
	void StrokeEllipse(BRect rect, ::pattern p = B_SOLID_HIGH);
	void StrokeEllipse(BPoint center, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
	void FillEllipse(BRect rect, ::pattern p = B_SOLID_HIGH);
	void FillEllipse(BPoint center, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
	void StrokeArc(BRect rect, float startAngle, float arcAngle, ::pattern p = B_SOLID_HIGH);
	void StrokeArc(BPoint center, float xRadius, float yRadius, float startAngle, float arcAngle,
	    ::pattern p = B_SOLID_HIGH);
	void FillArc(BRect rect, float startAngle, float arcAngle, ::pattern p = B_SOLID_HIGH);
	void FillArc(BPoint center, float xRadius, float yRadius, float startAngle, float arcAngle,
	    ::pattern p = B_SOLID_HIGH);
	void StrokeTriangle(BPoint a, BPoint b, BPoint c, ::pattern p = B_SOLID_HIGH);
	void StrokeTriangle(BPoint a, BPoint b, BPoint c, BRect bounds, ::pattern p = B_SOLID_HIGH);
	void FillTriangle(BPoint a, BPoint b, BPoint c, ::pattern p = B_SOLID_HIGH);
	void FillTriangle(BPoint a, BPoint b, BPoint c, BRect bounds, ::pattern p = B_SOLID_HIGH);
	void StrokePolygon(
	    const BPoint* points, int32 count, bool closed = true, ::pattern p = B_SOLID_HIGH);
	void FillPolygon(const BPoint* points, int32 count, ::pattern p = B_SOLID_HIGH);
	void FillRegion(BRegion* region, ::pattern p = B_SOLID_HIGH);
	void InvertRect(BRect rect);
	void DrawBitmap(const BBitmap* bitmap);
	void DrawBitmap(const BBitmap* bitmap, BPoint where);
	void DrawBitmap(const BBitmap* bitmap, BRect dstRect);
	void DrawBitmap(const BBitmap* bitmap, BRect srcRect, BRect dstRect);
	void DrawBitmapAsync(const BBitmap* bitmap);
	void DrawBitmapAsync(const BBitmap* bitmap, BPoint where);
	void DrawBitmapAsync(const BBitmap* bitmap, BRect dstRect);
	void DrawBitmapAsync(const BBitmap* bitmap, BRect srcRect, BRect dstRect);
	void DrawChar(char c);
	void DrawChar(char c, BPoint where);
	void DrawString(const char* string, const escapement_delta* delta = nullptr);
	void DrawString(const char* string, BPoint where, const escapement_delta* delta = nullptr);
	void DrawString(const char* string, int32 length, const escapement_delta* delta = nullptr);
	void DrawString(
	    const char* string, int32 length, BPoint where, const escapement_delta* delta = nullptr);
	// Copies pixels of this view from src to dst (view coordinates), whatever the drawing mode.
	void CopyBits(BRect src, BRect dst);
	// Lines of their own colours, collected and drawn together at EndLineArray().
	void BeginLineArray(int32 count);
	void AddLine(BPoint start, BPoint end, rgb_color color);
	void EndLineArray();

private:
	friend class BWindow;
	friend class BBitmap;
	friend class BPrivate::ViewState;
	friend void BPrivate::set_view_scroll_bar(BView*, orientation, BScrollBar*);

	void _Attach(BWindow* window);
	void _Detach();
	void _CallAllAttached();
	void _CallDetached();
	void _CallAllDetached();
	void _SetOwner(BWindow* window);
	// Moves and resizes by deltas; children follow their resizing modes.
	void _SetFrame(BRect frame, bool notify);
	void _ParentResized(float dx, float dy);
	void _NotifyGeometry();
	void _ClearPendingGeometry();
	void _InvalidateInParent(BRect frameInParent);
	// Where this view's (0, 0) lies in window coordinates, and its visible area there.
	BPoint _OriginInWindow() const;
	BPoint _VisibleLeftTopInWindow() const;
	BRect _VisibleInWindow() const;
	bool _IsVisibleInWindow() const;
	void _ClipRegion(BRegion* region) const; // window coordinates
	BView* _ViewAt(BPoint windowPoint);
	BPrivate::DrawState* _PrepareDrawing();
	void _DrawingClip(BRegion* clip);
	bool _FillCoversPendingErase(BRect rect, const ::pattern& p);
	void _DoneDrawing();
	void _Erase(const BRegion& area);
	void _Draw(const BRegion& update);
	// Whether any view of the branch wants pulses.
	bool _DeliverPulse();
	bool _AnyChildWantsPulse() const;
	void _WindowActivated(bool active);
	void _StateChanged();
	bool _HasTransparentViewColor() const;

	BView* fParent;
	BWindow* fOwner;
	std::vector<BView*> fChildren;

	BRect fFrame;         // in the parent's visible coordinates
	BPoint fScrollOrigin; // Bounds().LeftTop()
	uint32 fResizingMode;
	uint32 fFlags;
	int32 fShowLevel;

	rgb_color fViewColor;
	std::unique_ptr<BBitmap> fViewBitmap;
	BRect fViewBitmapSource;
	BRect fViewBitmapDest;
	uint32 fViewBitmapFollow;
	uint32 fViewBitmapOptions;

	std::unique_ptr<BPrivate::ViewState> fState;

	uint32 fEventMask;
	uint32 fEventOptions;
	BScrollBar* fHorizontalScrollBar;
	BScrollBar* fVerticalScrollBar;
	bool fAttached;
	// Attached, its AllAttached() still to come: children added meanwhile hear theirs with it.
	bool fAllAttachedPending = false;
	enum
	{
		kMoved = 1,
		kResized = 2
	};
	uint32 fPendingGeometry;
	struct Line
	{
		BPoint start, end;
		rgb_color color;
	};
	std::vector<Line> fLines;
	bool fInLineArray = false;
};

namespace BPrivate {

// Set by the scroll bars: called when a view scrolls so that the bars targeting it follow.
typedef void (*scroll_bar_follow_hook)(BScrollBar* bar, float value);
void set_scroll_bar_follow_hook(scroll_bar_follow_hook hook);
// For the scroll bars: which bar targets a view in a direction.
void set_view_scroll_bar(BView* view, orientation direction, BScrollBar* bar);

} // namespace BPrivate
