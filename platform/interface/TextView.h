// BTextView: a view that shows and edits UTF-8 text.
//
// Offsets are byte offsets into the text and always fall between characters: text typed,
// pasted or set is repaired first (invalid sequences become U+FFFD), and a limit set with
// SetMaxBytes cuts it at a character boundary. Lines are laid out from the text rect's width
// (word wrapping) and kept as a table of line starts and tops. A click places the caret, a double
// click selects a word, a triple click a line, Shift extends; keys move by character, word
// (Command), line and page, Shift extends. Command+X/C/V/A/Z (or B_CUT, B_COPY, B_PASTE,
// B_SELECT_ALL, B_UNDO messages) cut, copy, paste, select all and undo the last edit (again:
// redo). The selection is offered as the primary selection (X11 PRIMARY), which a middle click
// pastes. A drop of text inserts it; other drops go to the parent view.
#pragma once

#include <interface/View.h>

#include <string>
#include <vector>

class BClipboard;

enum undo_state
{
	B_UNDO_UNAVAILABLE,
	B_UNDO_TYPING,
	B_UNDO_CUT,
	B_UNDO_PASTE,
	B_UNDO_CLEAR,
	B_UNDO_DROP,
};

class BTextView : public BView
{
public:
	BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BTextView() override;

	// View hooks.
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;
	void MessageReceived(BMessage* message) override;
	void FrameResized(float width, float height) override;
	void TargetedByScrollView(BScrollView* scrollView) override;
	void WindowActivated(bool active) override;
	void GetPreferredSize(float* width, float* height) override;

	// Text.
	void SetText(const char* text);
	void SetText(const char* text, int32 length);
	const char* Text() const { return fText.c_str(); }
	int32 TextLength() const { return int32(fText.size()); }
	void GetText(int32 offset, int32 length, char* buffer) const;
	uchar ByteAt(int32 offset) const;
	// At the selection (replacing it), or at an offset.
	void Insert(const char* text);
	void Insert(const char* text, int32 length);
	void Insert(int32 offset, const char* text, int32 length);
	void Delete();
	void Delete(int32 start, int32 end);

	// Selection and caret.
	void Select(int32 start, int32 end);
	void SelectAll();
	void GetSelection(int32* start, int32* end) const;
	void Highlight(int32, int32) {}

	// Cut, copy and paste go through the clipboard (be_clipboard when null).
	virtual void Cut(BClipboard* clipboard);
	virtual void Copy(BClipboard* clipboard);
	virtual void Paste(BClipboard* clipboard);
	void Clear();
	virtual bool AcceptsPaste(BClipboard* clipboard);
	// Undoes the last edit; called again, redoes it.
	virtual void Undo(BClipboard* clipboard);
	undo_state UndoState(bool* isRedo) const;

	// Geometry.
	void SetTextRect(BRect rect);
	BRect TextRect() const { return fTextRect; }
	int32 CountLines() const { return int32(fLines.size()); }
	int32 CurrentLine() const { return LineAt(fCaret); }
	void GoToLine(int32 lineIndex);
	int32 LineAt(int32 offset) const;
	int32 LineAt(BPoint point) const;
	BPoint PointAt(int32 offset, float* height = nullptr) const;
	int32 OffsetAt(BPoint point) const;
	int32 OffsetAt(int32 line) const;
	float LineWidth(int32 lineIndex = 0) const;
	float LineHeight(int32 lineIndex = 0) const;
	float TextHeight(int32 startLine, int32 endLine) const;
	void FindWord(int32 offset, int32* start, int32* end);
	void ScrollToOffset(int32 offset);
	void ScrollToSelection();

	// Behaviour.
	void MakeEditable(bool editable = true);
	bool IsEditable() const { return fEditable; }
	void MakeSelectable(bool selectable = true);
	bool IsSelectable() const { return fSelectable; }
	void SetWordWrap(bool wrap);
	bool DoesWordWrap() const { return fWrap; }
	void SetMaxBytes(int32 max);
	int32 MaxBytes() const { return fMaxBytes; }
	void DisallowChar(uint32 character);
	void AllowChar(uint32 character);
	void SetAlignment(alignment align);
	alignment Alignment() const { return fAlignment; }
	void SetTabWidth(float width);
	float TabWidth() const { return fTabWidth; }
	void SetAutoindent(bool state) { fAutoindent = state; }
	bool DoesAutoindent() const { return fAutoindent; }
	// The view's width (and the container's, by as much) follows the text; no wrapping then.
	void MakeResizable(bool resize, BView* resizeView = nullptr);
	bool IsResizable() const { return fResizable; }

protected:
	// Every change of the text goes through these two.
	virtual void InsertText(const char* text, int32 length, int32 offset);
	virtual void DeleteText(int32 fromOffset, int32 toOffset);

private:
	struct Line
	{
		int32 start;
		float top;
		float width;
	};
	struct Edit
	{
		undo_state kind = B_UNDO_UNAVAILABLE;
		int32 offset = 0;
		std::string removed;
		std::string inserted;
		bool redo = false;
	};

	void _Replace(int32 start, int32 end, const std::string& text, undo_state kind);
	std::string _Filter(const char* text, int32 length) const;
	void _Layout();
	void _LayoutParagraphs(int32 from, int32 until, float top, std::vector<Line>* out) const;
	void _Relayout(int32 start, int32 oldEnd, int32 newEnd);
	void _FixScrollBars();
	float _Width(int32 start, int32 end) const;
	float _LineLeft(int32 line) const;
	void _SetCaret(int32 anchor, int32 caret, bool scroll = true);
	int32 _NextChar(int32 offset) const;
	int32 _PreviousChar(int32 offset) const;
	int32 _NextWord(int32 offset) const;
	int32 _PreviousWord(int32 offset) const;
	int32 _LineEnd(int32 line) const;
	void _OfferPrimary();
	void _AutoResize();
	void _InvalidateSelection();
	float _LineHeight() const;
	float _Ascent() const;

	std::string fText;
	std::vector<Line> fLines;
	BRect fTextRect;
	int32 fAnchor = 0;
	int32 fCaret = 0;
	float fCaretX = -1; // the column kept while moving up and down
	bool fEditable = true;
	bool fSelectable = true;
	bool fWrap = true;
	bool fResizable = false;
	bool fAutoindent = false;
	BView* fContainer = nullptr;
	int32 fMaxBytes = INT32_MAX;
	std::vector<uint32> fDisallowed;
	alignment fAlignment = B_ALIGN_LEFT;
	float fTabWidth = 28;
	Edit fUndo;
	bool fTracking = false;
	int32 fClickKind = 1;
	int32 fClickStart = 0, fClickEnd = 0;
	bool fActive = false;
};
