#include <interface/TextView.h>

#include <app/Clipboard.h>
#include <app/Message.h>
#include <display/Display.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool
is_continuation(char c)
{
	return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The code point starting at text (valid UTF-8).
uint32
code_at(const char* text, int32* length)
{
	const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
	if (s[0] < 0x80) {
		*length = 1;
		return s[0];
	}
	int32 n = (s[0] & 0xe0) == 0xc0 ? 2 : (s[0] & 0xf0) == 0xe0 ? 3 : 4;
	uint32 code = s[0] & (0x7f >> n);
	for (int32 i = 1; i < n; i++)
		code = (code << 6) | (s[i] & 0x3f);
	*length = n;
	return code;
}

bool
is_word_byte(char c)
{
	unsigned char u = static_cast<unsigned char>(c);
	return u >= 0x80 || isalnum(u) || u == '_';
}

} // namespace

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
    uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS), fTextRect(textRect)
{
	SetViewColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	SetLowColor(ViewColor());
	SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
	_Layout();
}

BTextView::~BTextView() = default;

// #pragma mark - metrics and layout

float
BTextView::_LineHeight() const
{
	BFont font;
	GetFont(&font);
	font_height h;
	font.GetHeight(&h);
	return std::ceil(h.ascent + h.descent + h.leading);
}

float
BTextView::_Ascent() const
{
	BFont font;
	GetFont(&font);
	font_height h;
	font.GetHeight(&h);
	return std::ceil(h.ascent);
}

float
BTextView::_Width(int32 start, int32 end) const
{
	// Tabs advance to the next tab stop; the rest is measured in runs.
	float x = 0;
	int32 run = start;
	for (int32 i = start; i <= end; i++) {
		if (i == end || fText[i] == '\t') {
			if (i > run)
				x += StringWidth(fText.data() + run, i - run);
			if (i < end)
				x = (std::floor(x / fTabWidth) + 1) * fTabWidth;
			run = i + 1;
		}
	}
	return x;
}

void
BTextView::_LayoutParagraphs(int32 from, int32 until, float top, std::vector<Line>* out) const
{
	float height = _LineHeight();
	float wrapWidth = fWrap && !fResizable ? std::max(10.0f, fTextRect.Width()) : -1;
	int32 length = TextLength();
	int32 start = from;
	for (;;) {
		const char* newline =
		    static_cast<const char*>(memchr(fText.data() + start, '\n', size_t(length - start)));
		int32 paragraphEnd = newline != nullptr ? int32(newline - fText.data()) : length;
		// Break the paragraph at the last space that fits (or mid-word when none does); widths
		// add up character by character, tabs going to their stops.
		int32 lineStart = start;
		for (;;) {
			out->push_back({lineStart, top, -1});
			top += height;
			if (wrapWidth < 0)
				break;
			// A short rest measured at once mostly fits.
			if (paragraphEnd - lineStart < 1024 && _Width(lineStart, paragraphEnd) <= wrapWidth)
				break;
			float x = 0;
			int32 i = lineStart, lastSpace = -1;
			bool over = false;
			while (i < paragraphEnd) {
				int32 next = _NextChar(i);
				if (fText[i] == '\t')
					x = (std::floor(x / fTabWidth) + 1) * fTabWidth;
				else
					x += StringWidth(fText.data() + i, next - i);
				if (x > wrapWidth) {
					over = true;
					break;
				}
				if (fText[i] == ' ')
					lastSpace = next;
				i = next;
			}
			if (!over)
				break;
			lineStart = lastSpace > lineStart ? lastSpace : std::max(i, _NextChar(lineStart));
		}
		if (newline == nullptr)
			break;
		start = paragraphEnd + 1;
		if (start >= until)
			break;
	}
}

void
BTextView::_Layout()
{
	fLines.clear();
	_LayoutParagraphs(0, INT32_MAX, 0, &fLines);
	_AutoResize();
	_FixScrollBars();
}

void
BTextView::_Relayout(int32 start, int32 oldEnd, int32 newEnd)
{
	int32 count = CountLines();
	if (count == 0 || fResizable) {
		_Layout();
		return;
	}
	// From the start of the changed paragraph to the first old line that starts a paragraph
	// after the change: the lines from there on only move.
	int32 first = LineAt(start);
	while (first > 0 && fText[fLines[first].start - 1] != '\n')
		first--;
	int32 delta = newEnd - oldEnd;
	int32 reuse = first + 1;
	while (reuse < count
	       && !(fLines[reuse].start > oldEnd && fText[fLines[reuse].start + delta - 1] == '\n'))
		reuse++;
	int32 until = reuse < count ? fLines[reuse].start + delta : INT32_MAX;
	std::vector<Line> fresh;
	_LayoutParagraphs(fLines[first].start, until, fLines[first].top, &fresh);
	if (reuse < count) {
		float dy = fresh.back().top + _LineHeight() - fLines[reuse].top;
		for (int32 i = reuse; i < count; i++) {
			fLines[i].start += delta;
			fLines[i].top += dy;
		}
	}
	fLines.erase(fLines.begin() + first, fLines.begin() + reuse);
	fLines.insert(fLines.begin() + first, fresh.begin(), fresh.end());
	_FixScrollBars();
}

void
BTextView::_FixScrollBars()
{
	if (BScrollBar* bar = ScrollBar(B_VERTICAL)) {
		float total = TextHeight(0, CountLines() - 1) + fTextRect.top * 2;
		float visible = Bounds().Height() + 1;
		bar->SetRange(0, std::max(0.0f, total - visible));
		bar->SetProportion(total > 0 ? std::min(1.0f, visible / total) : 1.0f);
		bar->SetSteps(_LineHeight(), std::max(_LineHeight(), visible - _LineHeight()));
	}
}

int32
BTextView::_LineEnd(int32 line) const
{
	// The end of the line's text, before its newline.
	int32 end = line + 1 < CountLines() ? fLines[line + 1].start : TextLength();
	if (end > fLines[line].start && end <= TextLength() && fText[end - 1] == '\n')
		end--;
	return end;
}

float
BTextView::LineWidth(int32 lineIndex) const
{
	if (lineIndex < 0 || lineIndex >= CountLines())
		return 0;
	return _Width(fLines[lineIndex].start, _LineEnd(lineIndex));
}

float
BTextView::LineHeight(int32) const
{
	return _LineHeight();
}

float
BTextView::TextHeight(int32 startLine, int32 endLine) const
{
	startLine = std::max(startLine, int32(0));
	endLine = std::min(endLine, CountLines() - 1);
	if (endLine < startLine)
		return 0;
	return (endLine - startLine + 1) * _LineHeight();
}

float
BTextView::_LineLeft(int32 line) const
{
	if (fAlignment == B_ALIGN_LEFT || fResizable)
		return fTextRect.left;
	float slack = fTextRect.Width() - LineWidth(line);
	return fTextRect.left + (fAlignment == B_ALIGN_RIGHT ? slack : std::floor(slack / 2));
}

int32
BTextView::LineAt(int32 offset) const
{
	offset = std::clamp(offset, int32(0), TextLength());
	auto it = std::upper_bound(fLines.begin(), fLines.end(), offset,
	    [](int32 value, const Line& line) { return value < line.start; });
	return std::max(int32(0), int32(it - fLines.begin()) - 1);
}

int32
BTextView::LineAt(BPoint point) const
{
	float y = point.y - fTextRect.top;
	int32 line = int32(std::floor(y / _LineHeight()));
	return std::clamp(line, int32(0), CountLines() - 1);
}

BPoint
BTextView::PointAt(int32 offset, float* height) const
{
	offset = std::clamp(offset, int32(0), TextLength());
	int32 line = LineAt(offset);
	if (height != nullptr)
		*height = _LineHeight();
	return BPoint(_LineLeft(line) + _Width(fLines[line].start, offset),
	    fTextRect.top + fLines[line].top);
}

int32
BTextView::OffsetAt(BPoint point) const
{
	int32 line = LineAt(point);
	float x = point.x - _LineLeft(line);
	int32 end = _LineEnd(line);
	int32 offset = fLines[line].start;
	float left = 0;
	while (offset < end) {
		int32 next = _NextChar(offset);
		float right = _Width(fLines[line].start, next);
		// The nearer side of the character.
		if (x < (left + right) / 2)
			break;
		left = right;
		offset = next;
	}
	return offset;
}

int32
BTextView::OffsetAt(int32 line) const
{
	if (line < 0)
		return 0;
	if (line >= CountLines())
		return TextLength();
	return fLines[line].start;
}

// #pragma mark - characters and words

int32
BTextView::_NextChar(int32 offset) const
{
	int32 length = TextLength();
	if (offset >= length)
		return length;
	offset++;
	while (offset < length && is_continuation(fText[offset]))
		offset++;
	return offset;
}

int32
BTextView::_PreviousChar(int32 offset) const
{
	if (offset <= 0)
		return 0;
	offset--;
	while (offset > 0 && is_continuation(fText[offset]))
		offset--;
	return offset;
}

int32
BTextView::_NextWord(int32 offset) const
{
	int32 length = TextLength();
	while (offset < length && !is_word_byte(fText[offset]))
		offset++;
	while (offset < length && is_word_byte(fText[offset]))
		offset++;
	return offset;
}

int32
BTextView::_PreviousWord(int32 offset) const
{
	while (offset > 0 && !is_word_byte(fText[offset - 1]))
		offset--;
	while (offset > 0 && is_word_byte(fText[offset - 1]))
		offset--;
	return offset;
}

void
BTextView::FindWord(int32 offset, int32* start, int32* end)
{
	offset = std::clamp(offset, int32(0), TextLength());
	int32 s = offset, e = offset;
	bool word = offset < TextLength() && is_word_byte(fText[offset]);
	if (!word && offset > 0 && is_word_byte(fText[offset - 1])) {
		word = true;
	}
	if (word) {
		while (s > 0 && is_word_byte(fText[s - 1]))
			s--;
		while (e < TextLength() && is_word_byte(fText[e]))
			e++;
	} else if (offset < TextLength()) {
		e = _NextChar(offset);
	}
	if (start != nullptr)
		*start = s;
	if (end != nullptr)
		*end = e;
}

// #pragma mark - text changes

std::string
BTextView::_Filter(const char* text, int32 length) const
{
	std::string repaired;
	BPrivate::repair_utf8(text, size_t(std::max(length, int32(0))), &repaired);
	// Text() is a C string: a NUL byte would hide the rest.
	repaired.erase(std::remove(repaired.begin(), repaired.end(), '\0'), repaired.end());
	if (fDisallowed.empty())
		return repaired;
	std::string kept;
	kept.reserve(repaired.size());
	for (size_t i = 0; i < repaired.size();) {
		int32 n;
		uint32 code = code_at(repaired.data() + i, &n);
		if (std::find(fDisallowed.begin(), fDisallowed.end(), code) == fDisallowed.end())
			kept.append(repaired, i, size_t(n));
		i += size_t(n);
	}
	return kept;
}

void
BTextView::InsertText(const char* text, int32 length, int32 offset)
{
	fText.insert(size_t(offset), text, size_t(length));
}

void
BTextView::DeleteText(int32 fromOffset, int32 toOffset)
{
	fText.erase(size_t(fromOffset), size_t(toOffset - fromOffset));
}

void
BTextView::_Replace(int32 start, int32 end, const std::string& given, undo_state kind)
{
	start = std::clamp(start, int32(0), TextLength());
	end = std::clamp(end, start, TextLength());
	// A range ending inside a character takes all of it.
	while (start > 0 && start < TextLength() && is_continuation(fText[start]))
		start--;
	while (end < TextLength() && is_continuation(fText[end]))
		end++;
	std::string text = given;
	// The limit cuts between characters.
	int64 room = int64(fMaxBytes) - (TextLength() - (end - start));
	if (int64(text.size()) > room) {
		size_t cut = size_t(std::max(room, int64(0)));
		while (cut > 0 && is_continuation(text[cut]))
			cut--;
		text.resize(cut);
	}
	if (start == end && text.empty())
		return;
	std::string removed = fText.substr(size_t(start), size_t(end - start));
	if (kind != B_UNDO_UNAVAILABLE) {
		// Typing on from where the last typing stopped is one edit.
		bool merge = kind == B_UNDO_TYPING && fUndo.kind == B_UNDO_TYPING && !fUndo.redo
		             && removed.empty()
		             && start == fUndo.offset + int32(fUndo.inserted.size());
		if (merge) {
			fUndo.inserted += text;
		} else {
			fUndo = Edit{kind, start, removed, text, false};
		}
	}
	_InvalidateSelection();
	if (end > start)
		DeleteText(start, end);
	if (!text.empty())
		InsertText(text.data(), int32(text.size()), start);
	_Relayout(start, end, start + int32(text.size()));
	_AutoResize();
	int32 caret = start + int32(text.size());
	fAnchor = fCaret = caret;
	fCaretX = -1;
	if (Window() != nullptr) {
		BRect bounds = Bounds();
		float top = PointAt(start).y;
		Invalidate(BRect(bounds.left, std::max(bounds.top, top), bounds.right, bounds.bottom));
		ScrollToOffset(caret);
	}
}

void
BTextView::SetText(const char* text)
{
	SetText(text, text != nullptr ? int32(strlen(text)) : 0);
}

void
BTextView::SetText(const char* text, int32 length)
{
	std::string repaired = _Filter(text != nullptr ? text : "", text != nullptr ? length : 0);
	fUndo = Edit();
	_Replace(0, TextLength(), repaired, B_UNDO_UNAVAILABLE);
	fAnchor = fCaret = 0;
	if (Window() != nullptr) {
		ScrollTo(BPoint(0, 0));
		Invalidate();
	}
}

void
BTextView::GetText(int32 offset, int32 length, char* buffer) const
{
	if (buffer == nullptr)
		return;
	offset = std::clamp(offset, int32(0), TextLength());
	length = std::clamp(length, int32(0), TextLength() - offset);
	memcpy(buffer, fText.data() + offset, size_t(length));
	buffer[length] = '\0';
}

uchar
BTextView::ByteAt(int32 offset) const
{
	if (offset < 0 || offset >= TextLength())
		return 0;
	return uchar(fText[offset]);
}

void
BTextView::Insert(const char* text)
{
	Insert(text, text != nullptr ? int32(strlen(text)) : 0);
}

void
BTextView::Insert(const char* text, int32 length)
{
	if (text == nullptr)
		return;
	int32 start, end;
	GetSelection(&start, &end);
	_Replace(start, end, _Filter(text, length), B_UNDO_UNAVAILABLE);
}

void
BTextView::Insert(int32 offset, const char* text, int32 length)
{
	if (text == nullptr)
		return;
	// Offsets inside a character move to its start.
	offset = std::clamp(offset, int32(0), TextLength());
	while (offset > 0 && offset < TextLength() && is_continuation(fText[offset]))
		offset--;
	int32 start, end;
	GetSelection(&start, &end);
	std::string filtered = _Filter(text, length);
	int32 before = TextLength();
	_Replace(offset, offset, filtered, B_UNDO_UNAVAILABLE);
	int32 added = TextLength() - before;
	if (start >= offset)
		start += added;
	if (end >= offset)
		end += added;
	Select(start, end);
}

void
BTextView::Delete()
{
	int32 start, end;
	GetSelection(&start, &end);
	_Replace(start, end, std::string(), B_UNDO_UNAVAILABLE);
}

void
BTextView::Delete(int32 start, int32 end)
{
	_Replace(start, end, std::string(), B_UNDO_UNAVAILABLE);
}

void
BTextView::Clear()
{
	int32 start, end;
	GetSelection(&start, &end);
	if (fEditable && start != end)
		_Replace(start, end, std::string(), B_UNDO_CLEAR);
}

// #pragma mark - selection

void
BTextView::GetSelection(int32* start, int32* end) const
{
	if (start != nullptr)
		*start = std::min(fAnchor, fCaret);
	if (end != nullptr)
		*end = std::max(fAnchor, fCaret);
}

void
BTextView::_InvalidateSelection()
{
	if (Window() == nullptr)
		return;
	int32 start, end;
	GetSelection(&start, &end);
	float height;
	BPoint a = PointAt(start, &height);
	BPoint b = PointAt(end);
	BRect bounds = Bounds();
	Invalidate(BRect(bounds.left, a.y, bounds.right, b.y + height));
}

void
BTextView::_SetCaret(int32 anchor, int32 caret, bool scroll)
{
	auto snap = [this](int32 offset) {
		offset = std::clamp(offset, int32(0), TextLength());
		while (offset > 0 && offset < TextLength() && is_continuation(fText[offset]))
			offset--;
		return offset;
	};
	anchor = snap(anchor);
	caret = snap(caret);
	if (anchor == fAnchor && caret == fCaret)
		return;
	_InvalidateSelection();
	fAnchor = anchor;
	fCaret = caret;
	_InvalidateSelection();
	if (scroll)
		ScrollToOffset(fCaret);
}

void
BTextView::Select(int32 start, int32 end)
{
	if (start > end)
		std::swap(start, end);
	_SetCaret(start, end, false);
	fCaretX = -1;
}

void
BTextView::SelectAll()
{
	Select(0, TextLength());
	_OfferPrimary();
}

void
BTextView::_OfferPrimary()
{
	int32 start, end;
	GetSelection(&start, &end);
	display::Display* screen = display::Display::Current();
	if (start == end || screen == nullptr || !fSelectable)
		return;
	screen->SetPrimary(fText.substr(size_t(start), size_t(end - start)));
}

void
BTextView::ScrollToOffset(int32 offset)
{
	if (Window() == nullptr || fResizable)
		return;
	float height;
	BPoint p = PointAt(offset, &height);
	BRect bounds = Bounds();
	float x = bounds.left, y = bounds.top;
	if (p.x < bounds.left)
		x = std::max(0.0f, p.x - bounds.Width() / 3);
	else if (p.x + 1 > bounds.right)
		x = p.x + 1 - bounds.Width() + bounds.Width() / 3;
	if (p.y < bounds.top)
		y = p.y;
	else if (p.y + height > bounds.bottom + 1)
		y = p.y + height - bounds.Height() - 1;
	if (x != bounds.left || y != bounds.top)
		ScrollTo(BPoint(x, y));
}

void
BTextView::ScrollToSelection()
{
	ScrollToOffset(fCaret);
}

void
BTextView::GoToLine(int32 lineIndex)
{
	int32 offset = OffsetAt(std::clamp(lineIndex, int32(0), CountLines() - 1));
	Select(offset, offset);
	ScrollToOffset(offset);
}

// #pragma mark - clipboard and undo

void
BTextView::Copy(BClipboard* clipboard)
{
	if (clipboard == nullptr)
		clipboard = be_clipboard;
	int32 start, end;
	GetSelection(&start, &end);
	if (start == end || !clipboard->Lock())
		return;
	clipboard->Clear();
	clipboard->Data()->AddData("text/plain", B_MIME_TYPE, fText.data() + start, end - start);
	clipboard->Commit();
	clipboard->Unlock();
}

void
BTextView::Cut(BClipboard* clipboard)
{
	if (!fEditable)
		return;
	int32 start, end;
	GetSelection(&start, &end);
	if (start == end)
		return;
	Copy(clipboard);
	_Replace(start, end, std::string(), B_UNDO_CUT);
}

bool
BTextView::AcceptsPaste(BClipboard* clipboard)
{
	if (!fEditable)
		return false;
	if (clipboard == nullptr)
		clipboard = be_clipboard;
	bool has = false;
	if (clipboard->Lock()) {
		has = clipboard->Data()->HasData("text/plain", B_MIME_TYPE);
		clipboard->Unlock();
	}
	return has;
}

void
BTextView::Paste(BClipboard* clipboard)
{
	if (!fEditable)
		return;
	if (clipboard == nullptr)
		clipboard = be_clipboard;
	if (!clipboard->Lock())
		return;
	const void* data;
	ssize_t size;
	std::string text;
	if (clipboard->Data()->FindData("text/plain", B_MIME_TYPE, &data, &size) == B_OK)
		text = _Filter(static_cast<const char*>(data), int32(size));
	clipboard->Unlock();
	if (text.empty())
		return;
	int32 start, end;
	GetSelection(&start, &end);
	_Replace(start, end, text, B_UNDO_PASTE);
}

undo_state
BTextView::UndoState(bool* isRedo) const
{
	if (isRedo != nullptr)
		*isRedo = fUndo.redo;
	return fUndo.kind;
}

void
BTextView::Undo(BClipboard*)
{
	if (fUndo.kind == B_UNDO_UNAVAILABLE || !fEditable)
		return;
	Edit edit = fUndo;
	// Put back what the edit removed; the edit then becomes its own opposite.
	_Replace(edit.offset, edit.offset + int32(edit.inserted.size()), edit.removed,
	    B_UNDO_UNAVAILABLE);
	fUndo = Edit{edit.kind, edit.offset, edit.inserted, edit.removed, !edit.redo};
	Select(edit.offset, edit.offset + int32(edit.removed.size()));
}

// #pragma mark - behaviour

void
BTextView::MakeEditable(bool editable)
{
	fEditable = editable;
	if (Window() != nullptr)
		Invalidate();
}

void
BTextView::MakeSelectable(bool selectable)
{
	fSelectable = selectable;
	if (!selectable)
		Select(fCaret, fCaret);
}

void
BTextView::SetWordWrap(bool wrap)
{
	fWrap = wrap;
	_Layout();
	if (Window() != nullptr)
		Invalidate();
}

void
BTextView::SetMaxBytes(int32 max)
{
	fMaxBytes = std::max(max, int32(0));
	if (TextLength() > fMaxBytes) {
		int32 cut = fMaxBytes;
		while (cut > 0 && is_continuation(fText[cut]))
			cut--;
		_Replace(cut, TextLength(), std::string(), B_UNDO_UNAVAILABLE);
	}
}

void
BTextView::DisallowChar(uint32 character)
{
	if (std::find(fDisallowed.begin(), fDisallowed.end(), character) == fDisallowed.end())
		fDisallowed.push_back(character);
}

void
BTextView::AllowChar(uint32 character)
{
	fDisallowed.erase(
	    std::remove(fDisallowed.begin(), fDisallowed.end(), character), fDisallowed.end());
}

void
BTextView::SetAlignment(alignment align)
{
	fAlignment = align;
	if (Window() != nullptr)
		Invalidate();
}

void
BTextView::SetTabWidth(float width)
{
	fTabWidth = std::max(width, 1.0f);
	_Layout();
	if (Window() != nullptr)
		Invalidate();
}

void
BTextView::SetTextRect(BRect rect)
{
	fTextRect = rect;
	_Layout();
	if (Window() != nullptr)
		Invalidate();
}

void
BTextView::MakeResizable(bool resize, BView* resizeView)
{
	fResizable = resize;
	fContainer = resize ? resizeView : nullptr;
	_Layout();
}

void
BTextView::_AutoResize()
{
	if (!fResizable)
		return;
	float width = 0;
	for (int32 i = 0; i < CountLines(); i++)
		width = std::max(width, LineWidth(i));
	// The text rect keeps its left margin and gets a pixel for the caret.
	float margin = fTextRect.left;
	float wanted = std::ceil(width + 2 * margin + 2);
	float current = Bounds().Width() + 1;
	fTextRect.right = fTextRect.left + std::max(width + 1, 2.0f);
	if (wanted == current)
		return;
	float delta = wanted - current;
	ResizeBy(delta, 0);
	if (fContainer != nullptr)
		fContainer->ResizeBy(delta, 0);
}

// #pragma mark - view hooks

void
BTextView::AttachedToWindow()
{
	BView::AttachedToWindow();
	_Layout();
}

void
BTextView::FrameResized(float width, float height)
{
	BView::FrameResized(width, height);
	if (fWrap && !fResizable) {
		_Layout();
		Invalidate();
	}
}

void
BTextView::TargetedByScrollView(BScrollView* scrollView)
{
	BView::TargetedByScrollView(scrollView);
	_FixScrollBars();
}

void
BTextView::WindowActivated(bool active)
{
	BView::WindowActivated(active);
	fActive = active;
	_InvalidateSelection();
}

void
BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	if (Window() != nullptr)
		_InvalidateSelection();
}

void
BTextView::GetPreferredSize(float* width, float* height)
{
	float w = 0;
	for (int32 i = 0; i < CountLines(); i++)
		w = std::max(w, LineWidth(i));
	if (width != nullptr)
		*width = std::ceil(w + 2 * fTextRect.left + 2);
	if (height != nullptr)
		*height = std::ceil(TextHeight(0, CountLines() - 1) + 2 * fTextRect.top);
}

void
BTextView::Draw(BRect updateRect)
{
	float lineHeight = _LineHeight();
	float ascent = _Ascent();
	int32 first = LineAt(BPoint(0, updateRect.top));
	int32 start, end;
	GetSelection(&start, &end);
	rgb_color high = HighColor();
	rgb_color low = LowColor();
	rgb_color mark = tint_color(low, B_DARKEN_2_TINT);
	for (int32 line = first; line < CountLines(); line++) {
		float top = fTextRect.top + fLines[line].top;
		if (top > updateRect.bottom)
			break;
		int32 lineStart = fLines[line].start;
		int32 lineEnd = _LineEnd(line);
		float left = _LineLeft(line);
		// The selection's part of the line.
		if (start != end && fSelectable && start <= lineEnd
		    && end >= lineStart && !(end == lineStart && line > 0 && start < lineStart)) {
			int32 s = std::max(start, lineStart);
			int32 e = std::min(end, lineEnd);
			float x0 = left + _Width(lineStart, s);
			float x1 = left + _Width(lineStart, e);
			// A selected newline shows to the right edge.
			if (end > lineEnd && lineEnd < TextLength())
				x1 = std::max(x1, fTextRect.right);
			SetHighColor(mark);
			FillRect(BRect(x0, top, x1 - 1, top + lineHeight - 1));
		}
		SetHighColor(high);
		SetLowColor(low);
		// Runs between tabs, each at its place.
		int32 run = lineStart;
		for (int32 i = lineStart; i <= lineEnd; i++) {
			if (i == lineEnd || fText[i] == '\t') {
				if (i > run) {
					SetLowColor(low);
					DrawString(fText.data() + run, i - run,
					    BPoint(left + _Width(lineStart, run), top + ascent));
				}
				run = i + 1;
			}
		}
	}
	// The caret.
	if (start == end && fEditable && IsFocus()) {
		float height;
		BPoint p = PointAt(fCaret, &height);
		SetHighColor(high);
		StrokeLine(BPoint(p.x, p.y), BPoint(p.x, p.y + height - 1));
	}
	SetHighColor(high);
	SetLowColor(low);
}

void
BTextView::MouseDown(BPoint where)
{
	if (Flags() & B_NAVIGABLE || fEditable)
		MakeFocus(true);
	BMessage* current = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	int32 mods = 0, clicks = 1, buttons = B_PRIMARY_MOUSE_BUTTON;
	if (current != nullptr) {
		current->FindInt32("modifiers", &mods);
		current->FindInt32("clicks", &clicks);
		current->FindInt32("buttons", &buttons);
	}
	int32 offset = OffsetAt(where);
	if (buttons == B_TERTIARY_MOUSE_BUTTON) {
		// The X way: the primary selection pasted at the pointer.
		display::Display* screen = display::Display::Current();
		std::string text;
		if (fEditable && screen != nullptr && screen->GetPrimary(&text) == B_OK) {
			_Replace(offset, offset, _Filter(text.data(), int32(text.size())), B_UNDO_PASTE);
		}
		return;
	}
	if (!fSelectable) {
		_SetCaret(offset, offset);
		return;
	}
	fClickKind = clicks >= 3 ? 3 : clicks;
	if (fClickKind == 2) {
		FindWord(offset, &fClickStart, &fClickEnd);
	} else if (fClickKind == 3) {
		int32 line = LineAt(offset);
		fClickStart = fLines[line].start;
		fClickEnd = line + 1 < CountLines() ? fLines[line + 1].start : TextLength();
	} else {
		fClickStart = fClickEnd = offset;
	}
	if ((mods & B_SHIFT_KEY) != 0 && fClickKind == 1) {
		_SetCaret(fAnchor, offset);
	} else {
		_SetCaret(fClickStart, fClickEnd);
	}
	fCaretX = -1;
	fTracking = true;
	SetMouseEventMask(B_POINTER_EVENTS);
}

void
BTextView::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!fTracking)
		return;
	int32 offset = OffsetAt(where);
	if (fClickKind == 1) {
		_SetCaret(fAnchor, offset);
		return;
	}
	int32 s, e;
	if (fClickKind == 2) {
		FindWord(offset, &s, &e);
	} else {
		int32 line = LineAt(offset);
		s = fLines[line].start;
		e = line + 1 < CountLines() ? fLines[line + 1].start : TextLength();
	}
	// Whole words (or lines) from the first clicked to the one under the pointer.
	if (s < fClickStart)
		_SetCaret(fClickEnd, s);
	else
		_SetCaret(fClickStart, std::max(e, fClickEnd));
}

void
BTextView::MouseUp(BPoint)
{
	if (!fTracking)
		return;
	fTracking = false;
	_OfferPrimary();
}

void
BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	BMessage* current = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	int32 mods = 0;
	if (current != nullptr)
		current->FindInt32("modifiers", &mods);
	bool shift = (mods & B_SHIFT_KEY) != 0;
	bool command = (mods & B_COMMAND_KEY) != 0;
	int32 start, end;
	GetSelection(&start, &end);
	auto move = [&](int32 to) {
		if (!fSelectable)
			shift = false;
		if (shift)
			_SetCaret(fAnchor, to);
		else
			_SetCaret(to, to);
		if (shift)
			_OfferPrimary();
	};
	if (command && numBytes == 1) {
		switch (bytes[0]) {
			case 'x':
				Cut(be_clipboard);
				return;
			case 'c':
				Copy(be_clipboard);
				return;
			case 'v':
				Paste(be_clipboard);
				return;
			case 'a':
				if (fSelectable)
					SelectAll();
				return;
			case 'z':
				Undo(be_clipboard);
				return;
		}
	}
	char c = numBytes == 1 ? bytes[0] : 0;
	int32 line = LineAt(fCaret);
	switch (c) {
		case B_LEFT_ARROW:
			fCaretX = -1;
			if (start != end && !shift)
				move(start);
			else
				move(command ? _PreviousWord(fCaret) : _PreviousChar(fCaret));
			return;
		case B_RIGHT_ARROW:
			fCaretX = -1;
			if (start != end && !shift)
				move(end);
			else
				move(command ? _NextWord(fCaret) : _NextChar(fCaret));
			return;
		case B_UP_ARROW:
		case B_DOWN_ARROW:
		case B_PAGE_UP:
		case B_PAGE_DOWN: {
			if (fCaretX < 0)
				fCaretX = PointAt(fCaret).x;
			int32 page = std::max(int32(1), int32(Bounds().Height() / _LineHeight()));
			int32 step = c == B_UP_ARROW ? -1 : c == B_DOWN_ARROW ? 1 : c == B_PAGE_UP ? -page : page;
			int32 target = line + step;
			float x = fCaretX;
			if (target < 0) {
				move(0);
			} else if (target >= CountLines()) {
				move(TextLength());
			} else {
				move(OffsetAt(BPoint(x, fTextRect.top + fLines[target].top + 1)));
			}
			fCaretX = x;
			return;
		}
		case B_HOME:
			fCaretX = -1;
			move(command ? 0 : fLines[line].start);
			return;
		case B_END:
			fCaretX = -1;
			move(command ? TextLength() : _LineEnd(line));
			return;
		case B_BACKSPACE:
			if (!fEditable)
				return;
			if (start != end)
				_Replace(start, end, std::string(), B_UNDO_CLEAR);
			else if (start > 0)
				_Replace(command ? _PreviousWord(start) : _PreviousChar(start), start,
				    std::string(), B_UNDO_CLEAR);
			return;
		case B_DELETE:
			if (!fEditable)
				return;
			if (start != end)
				_Replace(start, end, std::string(), B_UNDO_CLEAR);
			else if (start < TextLength())
				_Replace(start, command ? _NextWord(start) : _NextChar(start), std::string(),
				    B_UNDO_CLEAR);
			return;
		case B_ESCAPE:
		case B_INSERT:
		case B_FUNCTION_KEY:
			return;
		case B_TAB:
			if (!fEditable || std::find(fDisallowed.begin(), fDisallowed.end(), uint32('\t'))
			                      != fDisallowed.end()) {
				BView::KeyDown(bytes, numBytes);
				return;
			}
			break;
		default:
			break;
	}
	if (!fEditable || command || numBytes <= 0)
		return;
	if (numBytes == 1 && uchar(c) < 0x20 && c != '\n' && c != '\t')
		return;
	std::string text = _Filter(bytes, numBytes);
	if (text == "\n" && fAutoindent) {
		int32 s = fLines[line].start, e = s;
		while (e < start && (fText[e] == ' ' || fText[e] == '\t'))
			e++;
		text += fText.substr(size_t(s), size_t(e - s));
	}
	if (text.empty())
		return;
	_Replace(start, end, text, B_UNDO_TYPING);
}

void
BTextView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_CUT:
			Cut(be_clipboard);
			return;
		case B_COPY:
			Copy(be_clipboard);
			return;
		case B_PASTE:
			Paste(be_clipboard);
			return;
		case B_SELECT_ALL:
			if (fSelectable)
				SelectAll();
			return;
		case B_UNDO:
			Undo(be_clipboard);
			return;
		default:
			break;
	}
	if (message->WasDropped()) {
		const void* data;
		ssize_t size;
		if (fEditable
		    && message->FindData("text/plain", B_MIME_TYPE, &data, &size) == B_OK) {
			BPoint where = ConvertFromScreen(message->DropPoint());
			int32 offset = OffsetAt(where);
			_Replace(offset, offset, _Filter(static_cast<const char*>(data), int32(size)),
			    B_UNDO_DROP);
			return;
		}
		// Not text: the view it lies in decides (a text control, a path bar).
		if (Parent() != nullptr) {
			Parent()->MessageReceived(message);
			return;
		}
	}
	BView::MessageReceived(message);
}
