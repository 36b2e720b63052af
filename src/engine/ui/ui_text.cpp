/*
 * Shows and edits wrapped text that lives in a buffer supplied by the caller through Create, which
 * has to run before the other methods have anything to work on. Keys, the clipboard and the undo
 * commands end in ReplaceRange, the one place that splices text and wraps the touched paragraphs
 * again; InsertText stands before it to check the length and record the change. Wrapping turns
 * blanks into soft break codes one for one, so positions stay valid and the text that goes out
 * gets its blanks back. Cursor, first line and offset then decide what Draw shows, and
 * UpdateScrollBars keeps the bars and the caret in step.
 */
#include "engine/ui/ui_text.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/text_encoding.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_spin_button.h"
#include "platform/clipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

ZR_IMPLEMENT_CLASS(CUITextW, CUIControl, "CUITextW")

const char ERR_REALLOCFAILED[] = "REALLOCFAILED";
const char ERR_CANNOTUNDO[] = "CANNOTUNDO";
const char ERR_CANNOTREDO[] = "CANNOTREDO";
// InsertText does not pass this on: it drops the history and still makes the edit.
const char ERR_NOFREEUNDOBUFFERSPACE[] = "NOFREEUNDOBUFFERSPACE";

// The first character is the mode and not part of the list: a minus refuses the characters after
// it, while another first character lets just those after it pass. A typed minus therefore gets
// through this filter.
const char16_t kDefaultCharFilter[] = u"-&|^%<>~@#$;";

namespace ui_text_detail {

// Raised by the constructor and lowered by the destructor, without a lock.
int32_t g_LiveCount = 0;

// An undo record starts with four 32-bit fields: 0 the link, 1 the start and 2 the end of the
// range in the text, 3 the number of saved characters, which follow at two bytes each. In a done
// record the link is the negative distance to the record before it, in an undone one the distance
// to the next; 0 ends the chain.
constexpr int32_t kRecordHeader = 16;
constexpr char16_t kMaskChar = u'*';

const TStyleWord kTextWords[] = {
    {"SECURE", TS_SECURE},           {"TIGHTHSCROLL", TS_TIGHTHSCROLL}, {"TIGHTVSCROLL", TS_TIGHTVSCROLL},
    {"SELECTION", TS_SELECTION},     {"CURSOR", TS_CURSOR},             {"CURSORVISIBLE", TS_CURSORVISIBLE},
    {"EDIT", TS_EDIT},               {"MULTILINE", TS_MULTILINE},       {"ALIGN_LEFT", TS_ALIGN_LEFT},
    {"ALIGN_RIGHT", TS_ALIGN_RIGHT}, {"ALIGN_CENTER", TS_ALIGN_CENTER}, {"NUMBER", TS_NUMBER},
    {"AUTOWIDTH", TS_AUTOWIDTH},     {"UNDO", TS_UNDO},                 {"ALLOWTAB", TS_ALLOWTAB},
};

// A soft break is a blank that wrapping has replaced, one code for the ordinary space and one for
// the wide space 0x3000, so Unsoft can bring the right one back.
bool IsSoft(char16_t c) { return c == kSoftLineBreak || c == kSoftLineBreak2; }
bool IsBreak(char16_t c) { return c == 10 || IsSoft(c); }
// A place where a line may wrap.
bool IsSpace(char16_t c) { return c == u' ' || c == 0x3000 || IsSoft(c); }
char16_t Unsoft(char16_t c) {
    if (c == kSoftLineBreak) return u' ';
    if (c == kSoftLineBreak2) return 0x3000;
    return c;
}

// Rectangle edges are inclusive: left 10 and right 19 make a width of 10.
int32_t Width(const TRect16& r) { return int32_t{r.right} - r.left + 1; }
int32_t Height(const TRect16& r) { return int32_t{r.bottom} - r.top + 1; }

// CR LF and LF CR become one line feed, a lone CR a line feed.
std::u16string NormaliseLineEnds(const char16_t* text, int32_t count) {
    std::u16string out;
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c == 13 || c == 10) {
            // Just the opposite character is swallowed, so CR LF CR LF gives two line feeds and LF
            // LF stays two.
            const char16_t other = c == 13 ? 10 : 13;
            if (i + 1 < count && text[i + 1] == other) ++i;
            out.push_back(10);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Compares addresses and never reads through the window it looks for, so it can be asked about a
// pointer whose window may be gone.
bool InTree(const CWindow* root, const CWindow* window) {
    if (root == window) return true;
    for (const CWindow* c = root->FirstChild(); c; c = c->Next()) {
        if (InTree(c, window)) return true;
    }
    return false;
}

}  // namespace ui_text_detail

const TStyleTable kTextStyleTable{ui_text_detail::kTextWords,
                                  static_cast<uint32_t>(std::size(ui_text_detail::kTextWords))};

int32_t CUITextW::LiveCount() { return ui_text_detail::g_LiveCount; }

// The control has no text until Create is called; the transparent style is forced here and again
// in SetStyle.
CUITextW::CUITextW(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                   TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style | WS_TRANSPARENT | TS_CURSORVISIBLE, id, targetId, destroyCallback) {
    ++ui_text_detail::g_LiveCount;
}

CUITextW::~CUITextW() {
    // Runs first, while the members of the control are still whole.
    RunDestroyCallback();
    if (m_Composing && m_Desktop && m_Desktop->SystemWindow()) m_Desktop->SystemWindow()->SetOption(OPT_IMECANCEL, 0);
    --ui_text_detail::g_LiveCount;
}

ErrName CUITextW::Create(char16_t* buffer, int32_t maximumLength, CGlyphFont* font, const char16_t* filter,
                         int32_t undoSize) {
    // The buffer is kept and not copied, so it must outlive its use by the control.
    if (!buffer || maximumLength < 1) return ERR_BADPARAMS;
    m_Text = buffer;
    m_Text[0] = 0;
    m_Length = 0;
    m_Breaks = 0;
    // InsertText and SetText refuse a length that reaches m_Limit, so a buffer of 10 characters
    // has a limit of 9 and takes a text of up to 8.
    m_Limit = maximumLength - 1;
    m_Font = font;
    // Without a font the metrics are 0 and the line height below becomes 1; it is used as a
    // divisor throughout, so it must not be 0.
    std::fill(std::begin(m_Metrics), std::end(m_Metrics), 0.0f);
    if (font) font->GetMetrics(m_Metrics);
    m_LineHeight = std::max(1, static_cast<int32_t>(std::lround(m_Metrics[0] + m_Metrics[4])));
    m_Filter = filter;
    m_NumberMin = 0;
    m_NumberMax = 100;
    m_Undo.reset();
    m_UndoSize = 0;
    // Undo storage is set up here alone. A field that gains TS_UNDO later has no buffer, and
    // InsertText then skips recording.
    if (GetStyle() & TS_UNDO) {
        if (undoSize < 0) return ERR_BADPARAMS;
        // The extra byte keeps the array non-empty for an undoSize of 0; m_UndoSize holds the size
        // that MakeRoom counts with.
        m_Undo.reset(new (std::nothrow) uint8_t[static_cast<size_t>(undoSize) + 1]);
        if (!m_Undo) return ERR_ALLOCFAIL;
        m_UndoSize = undoSize;
    }
    ClearHistory();
    const uint32_t style = GetStyle();
    if (style & TS_AUTOWIDTH) m_WrapWidth = ui_text_detail::Width(m_Rect);
    else m_TextWidth = m_WrapWidth;
    const int32_t width = ui_text_detail::Width(m_Rect);
    // Scrolls to where aligned text begins: with a wrap width of 300 and a box of 100, centred
    // text starts at offset 100 and right-aligned text at 200. The whole centre mask is compared
    // first, because a mask that shares the right bit would otherwise count as right-aligned.
    if ((style & TS_ALIGN_CENTER) == TS_ALIGN_CENTER) m_Offset = (m_WrapWidth - width) / 2;
    else if (style & TS_ALIGN_RIGHT) m_Offset = m_WrapWidth - width;
    else m_Offset = 0;
    m_Cursor = m_SelStart = m_SelEnd = 0;
    m_FirstLine = m_ReportedFirst = 0;
    UpdateCaret();
    // Without the focus nothing blinks yet; EV_FOCUSGAINED starts it later.
    if ((style & TS_CURSOR) && HasFocus()) StartBlinking();
    return nullptr;
}

bool CUITextW::HasFocus() const { return m_Desktop && m_Desktop->GetFocus() == this; }

bool CUITextW::KeyHeld(uint32_t virtualKey) const {
    return m_Desktop && m_Desktop->WindowSystem() && m_Desktop->WindowSystem()->IsKeyDown(virtualKey);
}

// ---- lines and positions ----

CUITextW::LineInfo CUITextW::LineAt(int32_t line) const {
    LineInfo info;
    if (!m_Text) return info;
    int32_t start = 0;
    for (int32_t k = 0; k < line && start < m_Length; ++k) {
        while (start < m_Length && !ui_text_detail::IsBreak(m_Text[start])) ++start;
        if (start < m_Length) ++start;
    }
    int32_t end = start;
    while (end < m_Length && !ui_text_detail::IsBreak(m_Text[end])) ++end;
    info.start = start;
    info.length = end - start;
    return info;
}

// Counts the breaks before the position, so a position on a break still belongs to the line it
// ends and the next position to the following line.
int32_t CUITextW::LineOf(int32_t position) const {
    int32_t line = 0;
    for (int32_t i = 0; i < position && i < m_Length; ++i) {
        if (ui_text_detail::IsBreak(m_Text[i])) ++line;
    }
    return line;
}

// Fills n + 1 entries per array, which the caller must provide. edges[i] is where the caret stands
// before character i and edges[n] the line's width; glyphs[i] is where the character is drawn.
// Without a font or after a failed layout all entries are 0.
void CUITextW::LinePositions(const char16_t* text, int32_t n, int32_t* edges, int32_t* glyphs) const {
    std::fill(edges, edges + n + 1, 0);
    if (glyphs) std::fill(glyphs, glyphs + n + 1, 0);
    if (!m_Font || n <= 0) return;
    std::u16string shown(text, static_cast<size_t>(n));
    // Measures the mask characters, so that caret, clicks and drawing match what a password field
    // shows.
    if (GetStyle() & TS_SECURE) std::fill(shown.begin(), shown.end(), ui_text_detail::kMaskChar);
    std::vector<int32_t> starts(static_cast<size_t>(n) + 1), ends(static_cast<size_t>(n) + 1);
    if (!m_Font->Layout(shown.c_str(), n, nullptr, nullptr, starts.data(), ends.data(), nullptr, n + 1)) return;
    // A tab moves everything after it on by the tab advance.
    int32_t shift = 0;
    // The shift grows after a tab's own entry is written: for a, tab, b the entries 0 and 1 stay
    // and the entries 2 and 3 move by m_TabAdvance.
    for (int32_t i = 0; i <= n; ++i) {
        edges[i] = (i == 0 ? 0 : ends[static_cast<size_t>(i)]) + shift;
        if (glyphs) glyphs[i] = starts[static_cast<size_t>(i)] + shift;
        if (i < n && text[i] == 9) shift += m_TabAdvance;
    }
}

int32_t CUITextW::LineWidth(int32_t line) const {
    const LineInfo li = LineAt(line);
    std::vector<int32_t> edges(static_cast<size_t>(li.length) + 1);
    LinePositions(m_Text + li.start, li.length, edges.data(), nullptr);
    return edges[static_cast<size_t>(li.length)];
}

// Places a line within the wrap width, not within the box; m_Offset does the scrolling. For a wrap
// width of 300 and a line of 100, centred gives 100 and right-aligned 200.
int32_t CUITextW::AlignOffset(int32_t lineWidth) const {
    const uint32_t style = GetStyle();
    if ((style & TS_ALIGN_CENTER) == TS_ALIGN_CENTER) return (m_WrapWidth - lineWidth) / 2;
    if (style & TS_ALIGN_RIGHT) return m_WrapWidth - lineWidth;
    return 0;
}

// The x values are text coordinates, before m_Offset and the box's left edge are applied. At the
// end of a line there is no character to measure, so right equals x.
void CUITextW::GetCharPos(int32_t position, int32_t* x, int32_t* line, int32_t* column, int32_t* right) const {
    position = std::clamp(position, 0, m_Length);
    const int32_t l = LineOf(position);
    const LineInfo li = LineAt(l);
    std::vector<int32_t> edges(static_cast<size_t>(li.length) + 1);
    LinePositions(m_Text + li.start, li.length, edges.data(), nullptr);
    const int32_t align = AlignOffset(edges[static_cast<size_t>(li.length)]);
    const int32_t c = position - li.start;
    const int32_t px = edges[static_cast<size_t>(c)] + align;
    if (x) *x = px;
    if (line) *line = l;
    if (column) *column = c;
    if (right) *right = c < li.length ? edges[static_cast<size_t>(c) + 1] + align : px;
}

int32_t CUITextW::PositionInLine(int32_t line, int32_t x) const {
    const LineInfo li = LineAt(std::clamp(line, 0, m_Breaks));
    std::vector<int32_t> edges(static_cast<size_t>(li.length) + 1);
    LinePositions(m_Text + li.start, li.length, edges.data(), nullptr);
    const int32_t local = x - AlignOffset(edges[static_cast<size_t>(li.length)]);
    int32_t best = 0;
    for (int32_t i = 1; i <= li.length; ++i) {
        // The strict comparison makes a tie go to the left: with edges 0, 8, 16 and x at 12, the
        // answer is 1.
        if (std::abs(edges[static_cast<size_t>(i)] - local) < std::abs(edges[static_cast<size_t>(best)] - local)) best = i;
    }
    return li.start + best;
}

int32_t CUITextW::PositionFromPoint(TPoint16 point) const {
    const int32_t dy = int32_t{point.y} - m_Rect.top;
    // Rounds down above the box too: with a line height of 16, dy -1 gives row -1, where plain
    // division would give 0. A drag above the top edge thus reaches earlier lines.
    const int32_t row = dy >= 0 ? dy / m_LineHeight : -((-dy + m_LineHeight - 1) / m_LineHeight);
    const int32_t line = std::clamp(m_FirstLine + row, 0, m_Breaks);
    return PositionInLine(line, int32_t{point.x} - m_Rect.left + m_Offset);
}

void CUITextW::WordAround(int32_t position, int32_t* start, int32_t* end) const {
    using ui_text_detail::IsBreak;
    using ui_text_detail::IsSpace;
    // A position with blanks or breaks on both sides yields an empty range, start equal to end.
    int32_t s = std::clamp(position, 0, m_Length), e = s;
    while (s > 0 && !IsSpace(m_Text[s - 1]) && !IsBreak(m_Text[s - 1])) --s;
    while (e < m_Length && !IsSpace(m_Text[e]) && !IsBreak(m_Text[e])) ++e;
    *start = s;
    *end = e;
}

int32_t CUITextW::WordStep(int32_t position, int direction) const {
    using ui_text_detail::IsSpace;
    // Forward skips the rest of the word and then the blanks, so in "ab cd" position 0 leads to 3;
    // backward skips blanks first and then the word, so 3 leads to 0. Soft breaks count as blanks,
    // but a line feed stops the run and takes a step of its own.
    int32_t p = position;
    if (direction > 0) {
        while (p < m_Length && !IsSpace(m_Text[p]) && m_Text[p] != 10) ++p;
        while (p < m_Length && IsSpace(m_Text[p])) ++p;
        if (p == position && p < m_Length) ++p;  // over a hard break
    } else {
        while (p > 0 && IsSpace(m_Text[p - 1])) --p;
        while (p > 0 && !IsSpace(m_Text[p - 1]) && m_Text[p - 1] != 10) --p;
        if (p == position && p > 0) --p;
    }
    return p;
}

void CUITextW::UpdateCaret() {
    // An empty rectangle means the caret is out of view, and drawing and blinking test for left <=
    // right. The rectangle depends on cursor, first line, offset and box, so it has to be worked
    // out again after a change to one of them.
    m_Caret = kEmptyRect16;
    if (!m_Text) return;
    int32_t x = 0, line = 0;
    GetCharPos(m_Cursor, &x, &line, nullptr, nullptr);
    const int32_t row = line - m_FirstLine;
    if (row < 0 || row * m_LineHeight > ui_text_detail::Height(m_Rect)) return;
    const int32_t left = m_Rect.left - m_Offset + x;
    const int32_t top = m_Rect.top + row * m_LineHeight;
    // The edges are inclusive, hence the - 1 below: a metric of 16 gives a width of 3 pixels, from
    // left to left + 2.
    const int32_t width = static_cast<int32_t>(m_Metrics[2] / 8) + 1;
    m_Caret = TRect16{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + width - 1),
                      static_cast<int16_t>(top + m_LineHeight - 1)};
}

// ---- cursor, view and scroll bars ----

void CUITextW::SetCursor(int32_t position, int redraw, int extend) {
    // Without TS_CURSOR neither the cursor nor the selection moves, so SelectAll has no effect on
    // such a field either.
    if (!(GetStyle() & TS_CURSOR) || !m_Text) return;
    position = std::clamp(position, 0, m_Length);
    if (extend) {
        const int32_t oldStart = m_SelStart, oldEnd = m_SelEnd;
        // The selection end that sits at the cursor moves and the other is the anchor. With 5..8
        // selected and the cursor at 8, extending to 2 first gives 5..2 and then, swapped, 2..5
        // with the cursor at its start.
        if (m_SelStart == m_Cursor) m_SelStart = position;
        else m_SelEnd = position;
        if (m_SelStart > m_SelEnd) std::swap(m_SelStart, m_SelEnd);
        if (m_SelStart != oldStart || m_SelEnd != oldEnd) Notify(m_TargetId, TN_SELCHANGED, 0, 0, 0);
    } else {
        m_SelStart = m_SelEnd = position;
        Notify(m_TargetId, TN_SELCHANGED, 0, 0, 0);
    }
    m_Cursor = position;
    // A blink message already under way carries the old serial and will not toggle, so the cursor
    // stays visible right after a move.
    ++m_BlinkSerial;
    m_Style |= TS_CURSORVISIBLE;
    UpdateCaret();
    // Remembers the x the cursor should aim for on other lines. Vertical moves save this value and
    // put it back, since this call would replace it.
    GetCharPos(m_Cursor, &m_GoalX, nullptr, nullptr, nullptr);
    Notify(m_TargetId, TN_CURSORMOVED, 0, 0, 0);
    if (redraw) Invalidate(nullptr, 0);
}

void CUITextW::SelectAll() {
    // The first call sets the anchor at 0 and the second extends from it, leaving the cursor at
    // the end.
    SetCursor(0, 1, 0);
    SetCursor(m_Length, 1, 1);
}

void CUITextW::GoToLine(int32_t line, int32_t column, int redraw, int extend) {
    const LineInfo li = LineAt(std::clamp(line, 0, m_Breaks));
    SetCursor(li.start + std::clamp(column, 0, li.length), redraw, extend);
    EnsureVisible(m_Cursor, redraw);
}

void CUITextW::EnsureVisible(int32_t position, int redraw) {
    const int32_t width = ui_text_detail::Width(m_Rect);
    // Boxes of 32767 or more are not scrolled here.
    if (width < 32767 && m_Text) {
        int32_t x = 0, line = 0, right = 0;
        GetCharPos(position, &x, &line, nullptr, &right);
        const int32_t visible = std::max(1, ui_text_detail::Height(m_Rect) / m_LineHeight);
        if (line < m_FirstLine) m_FirstLine = line;
        else if (line >= m_FirstLine + visible) m_FirstLine = line - visible + 1;
        if (x < m_Offset) m_Offset = x;
        else if (right > m_Offset + width) m_Offset = right - width;
    }
    UpdateScrollBars(redraw);
}

void CUITextW::UpdateScrollBars(int redraw) {
    const uint32_t style = GetStyle();
    if (m_HBar) {
        const int32_t width = ui_text_detail::Width(m_Rect);
        int32_t lo = 0, hi = m_TextWidth;
        if (style & TS_TIGHTHSCROLL) hi = m_TextWidth - width;
        else if ((style & TS_ALIGN_CENTER) == TS_ALIGN_CENTER) lo = -m_WrapWidth, hi = m_WrapWidth;
        else if (style & TS_ALIGN_RIGHT) hi = m_WrapWidth;
        m_HBar->SetRange(lo, hi, 10, 1, redraw);
        // m_Offset is negative when centred or right-aligned text is narrower than the box, so the
        // bar gets 0 instead.
        m_HBar->SetPos(std::max(m_Offset, 0), redraw);
    }
    if (m_VBar) {
        const int32_t visible = std::max(1, ui_text_detail::Height(m_Rect) / m_LineHeight);
        const int32_t hi = (style & TS_TIGHTVSCROLL) ? m_Breaks - visible + 1 : m_Breaks;
        m_VBar->SetRange(0, hi, visible, 1, redraw);
        m_VBar->SetPos(m_FirstLine, redraw);
    }
    // A scrolled view is reported with the cursor message; m_ReportedFirst keeps this to one
    // message per change of the first line.
    if (m_FirstLine != m_ReportedFirst) {
        m_ReportedFirst = m_FirstLine;
        Notify(m_TargetId, TN_CURSORMOVED, 0, 0, 0);
    }
    if (redraw) Invalidate(nullptr, 0);
    UpdateCaret();
}

void CUITextW::SetColors(const TColor* text, const TColor* selectedText, const TColor* selection) {
    if (text) m_TextColor = *text;
    if (selectedText) m_SelTextColor = *selectedText;
    if (selection) m_SelColor = *selection;
    // Colours are turned into pixel values in Draw, where a device context is at hand; this flag
    // asks for it. A null argument above leaves that colour as it is.
    ModifyStyle(WS_COLORUPDATE, 0, 1);
}

int CUITextW::UseDefaultCharFilter() {
    // A filter given to Create stays in force, even an empty one, because just the pointer is
    // tested.
    if (m_Filter) return 0;
    m_Filter = kDefaultCharFilter;
    return 1;
}

// Starts a chain of delayed messages that OnEvent renews while the field has the cursor style and
// the focus. m_Blinking marks the chain as running, so that SetStyle and the focus event do not
// start a second one.
void CUITextW::StartBlinking() {
    m_Blinking = true;
    m_Style |= TS_CURSORVISIBLE;
    PostEvent(this, TN_BLINK, static_cast<intptr_t>(m_BlinkSerial), 0, kTextBlinkInterval);
}

void CUITextW::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    // The caret rectangle is kept in the same coordinates as the box, so it has to follow it.
    CUIControl::SetRect(rect, invalidate, moveChildren);
    UpdateCaret();
}

void CUITextW::SetStyle(uint32_t style, int redraw) {
    // Read before the base class changes the style; afterwards a newly given cursor style could
    // not be recognised.
    const bool hadCursor = (GetStyle() & TS_CURSOR) != 0;
    CUIControl::SetStyle(style | WS_TRANSPARENT, redraw);
    if (!hadCursor && (style & TS_CURSOR) && HasFocus() && !m_Blinking) StartBlinking();
    if (style & TS_AUTOWIDTH) MeasureWidest();
    UpdateScrollBars(redraw);
}

// ---- the editing core ----

void CUITextW::MeasureWidest() {
    if (!m_Text) return;
    // Measures whole paragraphs with their soft breaks read as blanks, so the result does not
    // depend on the current wrapping. The wrap width is the larger of box and text: a box of 200
    // with a widest paragraph of 260 gives 260, with one of 120 it gives 200.
    int32_t widest = 0;
    int32_t start = 0;
    // The <= lets an empty text, or the empty paragraph after a final line feed, pass through
    // once; start = end + 1 then ends the loop.
    while (start <= m_Length) {
        int32_t end = start;
        while (end < m_Length && m_Text[end] != 10) ++end;
        std::u16string line(m_Text + start, m_Text + end);
        for (char16_t& c : line) c = ui_text_detail::Unsoft(c);
        std::vector<int32_t> edges(line.size() + 1);
        LinePositions(line.c_str(), static_cast<int32_t>(line.size()), edges.data(), nullptr);
        widest = std::max(widest, edges.back());
        start = end + 1;
    }
    m_TextWidth = widest;
    const int32_t width = ui_text_detail::Width(m_Rect);
    m_WrapWidth = width < widest ? widest : width;
}

void CUITextW::WrapParagraph(int32_t start, int32_t end) {
    // Expects a range without hard or soft breaks. Soft breaks overwrite blanks, so the length
    // does not change.
    const int32_t n = end - start;
    if (n <= 0) return;
    std::vector<int32_t> x(static_cast<size_t>(n) + 1);
    LinePositions(m_Text + start, n, x.data(), nullptr);
    int32_t lineStart = start, lineX = 0, opportunity = -1;
    for (int32_t i = start; i < end; ++i) {
        // Breaks at the last blank once a character starts at or beyond the wrap width. With width
        // 40 and characters 8 wide, "abc def" has e at 40, so the blank at index 3 becomes the
        // break and d starts the next line. A word without a blank before it is left too long.
        if (x[static_cast<size_t>(i - start)] - lineX >= m_WrapWidth && opportunity >= 0) {
            m_Text[opportunity] = m_Text[opportunity] == 0x3000 ? kSoftLineBreak2 : kSoftLineBreak;
            ++m_Breaks;
            lineStart = opportunity + 1;
            lineX = x[static_cast<size_t>(lineStart - start)];
            opportunity = -1;
        }
        const char16_t c = m_Text[i];
        // A blank at the very start of a line is no place to break, as that would leave an empty
        // line.
        if ((c == u' ' || c == 0x3000) && i > lineStart) opportunity = i;
    }
}

void CUITextW::ReplaceRange(int32_t start, int32_t end, const char16_t* text, int32_t count) {
    using namespace ui_text_detail;
    // Neither checks the capacity nor records undo: the caller must know that the result fits the
    // buffer.
    end = std::clamp(end, 0, m_Length);
    start = std::clamp(start, 0, end);
    if (count < 0) count = text ? static_cast<int32_t>(std::char_traits<char16_t>::length(text)) : 0;
    // The breaks in the old range must be counted off before the move below overwrites them.
    for (int32_t i = start; i < end; ++i) {
        if (IsBreak(m_Text[i])) --m_Breaks;
    }
    // The + 1 carries the terminator along; source and target may overlap, hence memmove.
    std::memmove(m_Text + start + count, m_Text + end, sizeof(char16_t) * static_cast<size_t>(m_Length - end + 1));
    for (int32_t i = 0; i < count; ++i) {
        // Soft breaks in incoming text become blanks, since only wrapping may create them and keep
        // m_Breaks right.
        const char16_t c = Unsoft(text[i]);
        m_Text[start + i] = c;
        if (c == 10) ++m_Breaks;
    }
    m_Length += count - (end - start);
    // Has to come before the wrapping, which uses the width it sets.
    if (GetStyle() & TS_AUTOWIDTH) MeasureWidest();
    // The paragraphs the change touched lose their soft breaks and are wrapped again whole.
    int32_t first = start;
    while (first > 0 && m_Text[first - 1] != 10) --first;
    int32_t last = start + count;
    while (last < m_Length && m_Text[last] != 10) ++last;
    for (int32_t i = first; i < last; ++i) {
        if (IsSoft(m_Text[i])) {
            m_Text[i] = Unsoft(m_Text[i]);
            --m_Breaks;
        }
    }
    for (int32_t p = first; p <= last;) {
        int32_t q = p;
        while (q < last && m_Text[q] != 10) ++q;
        WrapParagraph(p, q);
        p = q + 1;
    }
    // Sent last, when text, length and break count agree again.
    Notify(m_TargetId, TN_CHANGED, 0, 0, 0);
}

ErrName CUITextW::InsertText(int32_t start, int32_t end, const char16_t* text, int32_t count, int ensureVisible,
                             bool typed) {
    // Stays 0 if the insertion fails or does nothing; Paste and TypeCharacter add it to the start
    // to place the cursor.
    m_LastInserted = 0;
    if (!m_Text) return ERR_BADPARAMS;
    start = std::clamp(start, 0, m_Length);
    end = std::clamp(end, 0, m_Length);
    if (start > end) std::swap(start, end);
    if (count < 0) count = text ? static_cast<int32_t>(std::char_traits<char16_t>::length(text)) : 0;
    if (!text) count = 0;
    if (start == end && count == 0) return nullptr;
    // Line ends are unified before the length is checked, so a CR LF pair counts as one character.
    const std::u16string added = ui_text_detail::NormaliseLineEnds(text, count);
    const int32_t n = static_cast<int32_t>(added.size());
    // Worked out in 64 bits so that a huge count cannot overflow. The text and the history are
    // untouched when the insertion is refused.
    if (int64_t{m_Length} - (end - start) + n >= m_Limit) {
        Notify(m_TargetId, TN_TOOLONG, 0, 0, 0);
        return ERR_BUFFEROVERFLOW;
    }
    if ((GetStyle() & TS_UNDO) && m_Undo) {
        if (typed && n == 1 && start == end) {
            // Characters typed in a row share one record: after abc typed at 5 it reads start 5,
            // end 8, and one undo removes all three. Undo, Redo and arrow moves set m_NewRecord,
            // which ends the run.
            if (!m_NewRecord && m_Current >= 0 && Field(m_Current, 2) == start) {
                SetField(m_Current, 2, start + 1);
            } else if (BeginRecord() == nullptr) {
                SetField(m_Current, 1, start);
                SetField(m_Current, 2, start + 1);
                m_NewRecord = false;
            } else {
                // Older records describe positions in the text before this change. If the change
                // cannot be recorded they would no longer fit, so the whole history goes.
                ClearHistory();
            }
        } else if (BeginRecord() == nullptr) {
            if (ResizeRecord(&m_Current, end - start)) {
                SetField(m_Current, 1, start);
                SetField(m_Current, 2, start + n);
                // The replaced characters must be saved before ReplaceRange overwrites them.
                std::memcpy(&m_Undo[static_cast<size_t>(m_Current + ui_text_detail::kRecordHeader)], m_Text + start,
                            sizeof(char16_t) * static_cast<size_t>(end - start));
            } else {
                ClearHistory();
            }
            m_NewRecord = true;
        } else {
            ClearHistory();
        }
    }
    ReplaceRange(start, end, added.data(), n);
    m_LastInserted = n;
    if (ensureVisible) UpdateScrollBars(1);
    return nullptr;
}

// ---- the undo buffer ----

int32_t CUITextW::Field(int32_t record, int index) const {
    int32_t v;
    // Copied bytewise because records need not lie on 4-byte boundaries: one saved character makes
    // a record of 18 bytes.
    std::memcpy(&v, &m_Undo[static_cast<size_t>(record + 4 * index)], 4);
    return v;
}

void CUITextW::SetField(int32_t record, int index, int32_t value) {
    std::memcpy(&m_Undo[static_cast<size_t>(record + 4 * index)], &value, 4);
}

int32_t CUITextW::RecordSize(int32_t record) const { return ui_text_detail::kRecordHeader + 2 * Field(record, 3); }

void CUITextW::ClearHistory() {
    // -1 means there is nothing to undo. Bytes from 0 to m_Redo hold the done changes, oldest
    // first, and those from m_Redo to m_Used the undone ones.
    m_Current = -1;
    m_Redo = 0;
    m_Used = 0;
    m_NewRecord = true;
}

int32_t CUITextW::UndoRecordCount() const {
    int32_t n = 0;
    for (int32_t r = 0; r < m_Redo; r += RecordSize(r)) ++n;
    return n;
}

int32_t CUITextW::RedoRecordCount() const {
    int32_t n = 0;
    for (int32_t r = m_Redo; r < m_Used; r += RecordSize(r)) ++n;
    return n;
}

bool CUITextW::MakeRoom(int32_t bytes, int32_t* keep) {
    // Makes space by dropping the oldest done records. A false result leaves the buffer as it was.
    const int32_t free = m_UndoSize - m_Used;
    if (free >= bytes) return true;
    if (bytes > m_UndoSize || m_Redo == 0 || m_Current < 0) return false;
    // Keep from the oldest record at or after the first byte that must go; never the current
    // record (nor the one being resized).
    const int32_t need = bytes - free;
    int32_t from = -1;
    // Walks back along the links while records still start late enough. With records at 0, 30 and
    // 60 and a need of 40, only 60 qualifies, so the first two are dropped and 60 bytes come free.
    for (int32_t r = m_Current; r >= need;) {
        from = r;
        const int32_t link = Field(r, 0);
        if (link == 0) break;
        r += link;
    }
    if (from < 0 || (keep && *keep < from)) return false;
    std::memmove(&m_Undo[0], &m_Undo[static_cast<size_t>(from)], static_cast<size_t>(m_Used - from));
    m_Used -= from;
    m_Redo -= from;
    m_Current -= from;
    if (keep) *keep -= from;
    // Links are distances and survive the move; just the new oldest record must lose its link to a
    // dropped one.
    SetField(0, 0, 0);
    return true;
}

ErrName CUITextW::BeginRecord() {
    // A current record that neither removed nor inserted anything is used again, so empty steps do
    // not pile up.
    if (m_Current >= 0 && Field(m_Current, 3) == 0 && Field(m_Current, 1) == Field(m_Current, 2)) {
        m_Used = m_Redo = m_Current + ui_text_detail::kRecordHeader;
        return nullptr;
    }
    m_Used = m_Redo;  // a new change makes the undone ones unreachable
    if (!MakeRoom(ui_text_detail::kRecordHeader, nullptr)) return ERR_NOFREEUNDOBUFFERSPACE;
    // Read after MakeRoom, which may have moved all records down.
    const int32_t r = m_Used;
    SetField(r, 0, m_Current >= 0 ? m_Current - r : 0);
    SetField(r, 1, 0);
    SetField(r, 2, 0);
    SetField(r, 3, 0);
    m_Current = r;
    m_Used = m_Redo = r + ui_text_detail::kRecordHeader;
    return nullptr;
}

bool CUITextW::ResizeRecord(int32_t* record, int32_t count) {
    const int32_t oldSize = RecordSize(*record);
    const int32_t delta = 2 * count - 2 * Field(*record, 3);
    // MakeRoom can move the record itself, which is why its position comes in by pointer and is
    // read again below.
    if (delta > 0 && !MakeRoom(delta, record)) return false;
    const int32_t r = *record;
    const int32_t tail = r + oldSize;
    std::memmove(&m_Undo[static_cast<size_t>(tail + delta)], &m_Undo[static_cast<size_t>(tail)],
                 static_cast<size_t>(m_Used - tail));
    m_Used += delta;
    // Positions behind the record move with its tail: growing from 3 to 5 characters shifts them
    // by 4 bytes.
    if (m_Redo > r) m_Redo += delta;
    if (m_Current > r) m_Current += delta;
    // In an undone record the link leads forward across the resized text, so it changes by the
    // same amount; a backward link does not.
    if (r >= m_Redo && Field(r, 0) != 0) SetField(r, 0, Field(r, 0) + delta);
    SetField(r, 3, count);
    return true;
}

ErrName CUITextW::Undo() {
    if (!(GetStyle() & TS_UNDO) || !m_Undo || m_Redo == 0 || m_Current < 0) return ERR_CANNOTUNDO;
    // Swaps the text in the range with the text in the record. If X was typed at 1, the record has
    // start 1, end 2 and nothing saved; afterwards it holds X with end 1, which is what Redo needs
    // to swap it back.
    int32_t r = m_Current;
    const int32_t start = Field(r, 1), end = Field(r, 2), removed = Field(r, 3);
    // Has to be read before the resize and the new m_Redo change the answer.
    const bool redoFollows = m_Redo < m_Used;
    const std::u16string inserted(m_Text + start, m_Text + std::clamp(end, start, m_Length));
    const std::u16string restored(reinterpret_cast<const char16_t*>(&m_Undo[static_cast<size_t>(r + 16)]),
                                  static_cast<size_t>(removed));
    ReplaceRange(start, end, restored.data(), removed);
    if (ResizeRecord(&r, static_cast<int32_t>(inserted.size()))) {
        // Read after the resize, because MakeRoom may have made this the oldest record and set its
        // link to 0.
        const int32_t link = Field(r, 0);
        SetField(r, 2, start + removed);
        std::memcpy(&m_Undo[static_cast<size_t>(r + 16)], inserted.data(), sizeof(char16_t) * inserted.size());
        // The link changes direction here: from now on it leads to the next undone record, or is 0
        // if there is none.
        SetField(r, 0, redoFollows ? RecordSize(r) : 0);
        m_Redo = r;
        m_Current = link != 0 ? r + link : -1;
        SetCursor(start + removed, 1, 0);
    } else {
        // The change stays undone, but it and everything after it can no longer be redone.
        const int32_t link = Field(r, 0);
        m_Used = m_Redo = r;
        m_Current = link != 0 ? r + link : -1;
        SetCursor(start, 1, 0);
    }
    m_NewRecord = true;
    EnsureVisible(m_Cursor, 1);
    return nullptr;
}

ErrName CUITextW::Redo() {
    if (!(GetStyle() & TS_UNDO) || !m_Undo || m_Redo >= m_Used) return ERR_CANNOTREDO;
    int32_t r = m_Redo;
    const int32_t start = Field(r, 1), end = Field(r, 2), stored = Field(r, 3);
    const std::u16string replaced(m_Text + start, m_Text + std::clamp(end, start, m_Length));
    const std::u16string put(reinterpret_cast<const char16_t*>(&m_Undo[static_cast<size_t>(r + 16)]),
                             static_cast<size_t>(stored));
    // Both tests come before the text is touched, so a redo that cannot be done leaves text and
    // history alone.
    if (int64_t{m_Length} - static_cast<int64_t>(replaced.size()) + stored >= m_Limit) return ERR_CANNOTREDO;
    if (!ResizeRecord(&r, static_cast<int32_t>(replaced.size()))) return ERR_CANNOTREDO;
    ReplaceRange(start, end, put.data(), stored);
    SetField(r, 2, start + stored);
    std::memcpy(&m_Undo[static_cast<size_t>(r + 16)], replaced.data(), sizeof(char16_t) * replaced.size());
    // Back among the done records, the link leads to the previous one again. m_Current is already
    // adjusted if the resize moved things.
    SetField(r, 0, m_Current >= 0 ? m_Current - r : 0);
    m_Current = r;
    m_Redo = r + RecordSize(r);
    SetCursor(start + stored, 1, 0);
    m_NewRecord = true;
    EnsureVisible(m_Cursor, 1);
    return nullptr;
}

// ---- text in and out ----

ErrName CUITextW::SetText(const char* utf8, int redraw) {
    if (!m_Text) return ERR_BADPARAMS;
    if (!utf8) utf8 = "";
    // Counted before the line ends are unified, so a text with CR LF pairs is held to a stricter
    // limit than the stored result needs.
    const int32_t n = Utf8Length(utf8);
    if (n >= m_Limit) return ERR_BUFFEROVERFLOW;
    // The conversion buffer is kept between calls and replaced when it is too small: 100
    // characters ask for 116.
    if (m_ConvertCapacity < n + 16) {
        const int32_t capacity = n + 16;  // 2 x characters + 32 bytes
        m_Convert.reset(new (std::nothrow) char16_t[static_cast<size_t>(capacity)]);
        m_ConvertCapacity = m_Convert ? capacity : 0;
        if (!m_Convert) return ERR_REALLOCFAILED;
    }
    Utf8ToWide(m_Convert.get(), m_ConvertCapacity, utf8, -1);
    const std::u16string text = ui_text_detail::NormaliseLineEnds(m_Convert.get(), n);
    ReplaceRange(0, m_Length, text.data(), static_cast<int32_t>(text.size()));
    // Saved positions belong to the old text, so setting a text cannot be undone.
    ClearHistory();
    // Set directly and not through SetCursor, so it also works without TS_CURSOR and sends no
    // TN_SELCHANGED.
    m_Cursor = m_SelStart = m_SelEnd = 0;
    m_FirstLine = 0;
    UpdateScrollBars(redraw);
    return nullptr;
}

ErrName CUITextW::SetTextClearingUndo(const char16_t* text, int ensureVisible) {
    // Goes through InsertText, so unlike SetText it reports a text that is too long with
    // TN_TOOLONG. In that case the old text stays, but the history is still cleared and the cursor
    // still goes to the start.
    const ErrName err = InsertText(0, m_Length, text ? text : u"", -1, ensureVisible);
    ClearHistory();
    m_Cursor = m_SelStart = m_SelEnd = 0;
    m_FirstLine = 0;
    UpdateScrollBars(ensureVisible);
    return err;
}

ErrName CUITextW::GetText(char* out, uint32_t size) const {
    if (!out || size == 0) return ERR_BUFFEROVERFLOW;
    std::u16string plain(m_Text ? m_Text : u"", m_Text ? static_cast<size_t>(m_Length) : 0);
    // Line wraps are for display, so the caller gets the blanks they replaced.
    for (char16_t& c : plain) c = ui_text_detail::Unsoft(c);
    if (!WideToUtf8(out, static_cast<int32_t>(std::min<uint32_t>(size, 0x7FFFFFFF)), plain.c_str(), -1)) {
        out[size - 1] = 0;
        return ERR_BUFFEROVERFLOW;
    }
    return nullptr;
}

ErrName CUITextW::GetTextBytes(char* out, uint32_t size) const {
    // The size includes the terminator: 5 characters need 6 bytes. Just the low byte of each
    // character is kept, which suits digits.
    if (static_cast<uint32_t>(m_Length) >= size) return ERR_BUFFEROVERFLOW;
    for (int32_t i = 0; i < m_Length; ++i) out[i] = static_cast<char>(ui_text_detail::Unsoft(m_Text[i]) & 0xFF);
    out[m_Length] = 0;
    return nullptr;
}

int32_t CUITextW::ClampNumber() {
    if (!(GetStyle() & TS_NUMBER) || !m_Text) return -1;
    int64_t value = 0;
    int32_t i = 0;
    while (i < m_Length && m_Text[i] == u' ') ++i;
    const bool negative = i < m_Length && m_Text[i] == u'-';
    if (negative) ++i;
    // Stops growing at 2 to the power of 40, so a long row of digits cannot overflow and still
    // clamps to the right end.
    for (; i < m_Length && m_Text[i] >= u'0' && m_Text[i] <= u'9'; ++i) value = std::min<int64_t>(value * 10 + (m_Text[i] - u'0'), int64_t{1} << 40);
    if (negative) value = -value;
    // std::clamp needs ordered bounds; if the maximum lies below the minimum, the minimum is used
    // for both.
    const int32_t clamped = static_cast<int32_t>(std::clamp<int64_t>(value, m_NumberMin, std::max(m_NumberMin, m_NumberMax)));
    SetNumber(clamped);
    return clamped;
}

void CUITextW::SetNumber(int64_t value) {
    const std::string text = std::to_string(value);
    // Uses SetText, so writing a number also clears the undo history and puts the cursor at the
    // start.
    SetText(text.c_str(), 1);
}

ErrName CUITextW::Copy(char16_t* out, uint32_t size) const {
    // Nothing selected is no error and leaves out untouched, so a caller that looks at the buffer
    // must have cleared it first.
    if (m_SelStart == m_SelEnd || !m_Text || !out || size == 0) return nullptr;
    // A password field never hands its text out.
    if (GetStyle() & TS_SECURE) return nullptr;
    uint32_t n = 0;
    for (int32_t i = m_SelStart; i < m_SelEnd; ++i) {
        const char16_t c = m_Text[i];
        // A line feed goes out as CR LF and needs two places, which are written together or not at
        // all. With size 4, two letters and a line feed fail, as the terminator would not fit.
        const uint32_t need = c == 10 ? 2 : 1;
        if (n + need >= size) {
            out[n] = 0;
            return ERR_BUFFERTOOSMALL;
        }
        if (c == 10) out[n++] = 13;
        out[n++] = c == 10 ? char16_t{10} : ui_text_detail::Unsoft(c);
    }
    out[n] = 0;
    return nullptr;
}

ErrName CUITextW::Cut(char16_t* out, uint32_t size) {
    // The password test is needed here as well: Copy returns success without copying, and the text
    // would then be deleted.
    if (m_SelStart == m_SelEnd || (GetStyle() & TS_SECURE)) return nullptr;
    // A selection that did not fit the buffer stays, so that nothing is lost.
    const ErrName err = Copy(out, size);
    if (err) return err;
    const int32_t start = m_SelStart;
    const ErrName removed = InsertText(m_SelStart, m_SelEnd, nullptr, 0, 0);
    if (removed) return removed;
    SetCursor(start, 1, 0);
    return nullptr;
}

ErrName CUITextW::Paste(const char16_t* text) {
    const int32_t start = m_SelStart;
    const ErrName err = InsertText(m_SelStart, m_SelEnd, text, -1, 1);
    if (err) return err;
    // Counts what was really inserted: a, CR LF, b has four characters but moves the cursor by
    // three.
    SetCursor(start + m_LastInserted, 1, 0);
    EnsureVisible(m_Cursor, 1);
    return nullptr;
}

// ---- keyboard ----

void CUITextW::MoveCursor(int32_t position, bool extend) {
    SetCursor(position, 1, extend ? 1 : 0);
    EnsureVisible(m_Cursor, 1);
}

void CUITextW::TypeCharacter(char16_t ch) {
    const int32_t start = m_SelStart;
    // Counts as typing only without a selection; replacing a selection gets an undo record of its
    // own. A refused character leaves the cursor where it was.
    if (InsertText(m_SelStart, m_SelEnd, &ch, 1, 1, m_SelStart == m_SelEnd) != nullptr) return;
    MoveCursor(start + m_LastInserted, false);
}

void CUITextW::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // Keys that are fully handled return at once; the others reach the base class at the end, even
    // after they have moved the cursor or deleted text.
    const uint32_t style = GetStyle();
    const bool ctrl = KeyHeld(kVirtualKeyCtrl);
    const bool shift = KeyHeld(kVirtualKeyShift);
    const bool extend = shift && (style & TS_SELECTION);
    CSystemWindow* system = m_Desktop ? m_Desktop->SystemWindow() : nullptr;
    switch (code) {
    case EV_IMESTART: {
        m_Composing = true;
        const void* place[2] = {&m_Caret, nullptr};
        if (system) system->SetOption(OPT_IMEPOSITION, reinterpret_cast<intptr_t>(place));
        return;
    }
    case EV_IMEEND:
        m_Composing = false;
        return;
    case EV_FOCUSGAINED:
        // Sends the notification together with starting the blink chain; while a chain is still
        // running, neither happens again.
        if ((style & TS_CURSOR) && !m_Blinking) {
            StartBlinking();
            Notify(m_TargetId, TN_FOCUSGAINED, 0, 0, 0);
        }
        break;
    case EV_FOCUSLOST:
        // A field with TS_SELECTION gives up selection and cursor place when it loses the focus.
        if (style & TS_SELECTION) m_Cursor = m_SelStart = m_SelEnd = 0;
        m_Style &= ~TS_CURSORVISIBLE;
        UpdateCaret();
        Invalidate(nullptr, 0);
        Notify(m_TargetId, TN_FOCUSLOST, 0, 0, 0);
        if (m_Composing && system) system->SetOption(OPT_IMECANCEL, 0);
        m_Composing = false;
        return;
    default:
        break;
    }
    // Character events carry their code in keyLow, key events in keyHigh.
    const uint32_t key = code == EV_CHAR ? keyLow : keyHigh;
    if (key == 9 && ctrl && (code == EV_CHAR || code == EV_KEYDOWN || code == EV_KEYUP)) return;

    if (code == EV_CHAR && Editable()) {
        const auto ch = static_cast<char16_t>(keyLow);
        if (ch == 26) {
            Undo();
        } else if (ch == 25) {
            Redo();
        } else {
            // The minus sign counts as a digit here, so number fields take it at any place; the
            // value is brought into range by ClampNumber.
            const bool digit = (ch >= u'0' && ch <= u'9') || ch == u'-';
            const bool accepted = digit || (!(style & TS_NUMBER) && (ch == 9 || ch >= 32));
            // Without TS_ALLOWTAB a tab is not text and is left to the base class.
            if (ch == 9 && accepted && !(style & TS_ALLOWTAB)) {
                CUIControl::OnKey(code, keyHigh, keyLow);
                return;
            }
            if (accepted) {
                if (m_Filter && m_Filter[0]) {
                    const bool listed = std::char_traits<char16_t>::find(m_Filter + 1,
                                                                         std::char_traits<char16_t>::length(m_Filter + 1), ch) != nullptr;
                    const bool refuse = m_Filter[0] == u'-' ? listed : !listed;
                    if (refuse) {
                        Notify(m_TargetId, TN_FILTERED, ch, 0, 0);
                        return;
                    }
                }
                TypeCharacter(ch);
                return;
            }
        }
    } else if (code == EV_KEYDOWN) {
        const bool editable = Editable();
        const bool selection = m_SelStart != m_SelEnd;
        switch (keyHigh) {
        case 13:
            // With Ctrl held, or in a field of one line or for reading only, the key is reported
            // to the target instead of breaking the line.
            if ((style & TS_MULTILINE) && editable && !ctrl) TypeCharacter(10);
            else Notify(m_TargetId, TN_ENTER, 0, 0, 0);
            break;
        case 8:
            if (!editable) break;
            if (selection) {
                const int32_t start = m_SelStart;
                if (!InsertText(m_SelStart, m_SelEnd, nullptr, 0, 1)) MoveCursor(start, false);
            } else if (m_Cursor > 0) {
                const int32_t start = m_Cursor - 1;
                if (!InsertText(start, m_Cursor, nullptr, 0, 1)) MoveCursor(start, false);
            }
            break;
        case 46:
            // With Shift held the key means cut, which ApplyClipboardKey handles.
            if (!editable || shift) break;
            if (selection) {
                const int32_t start = m_SelStart;
                if (!InsertText(m_SelStart, m_SelEnd, nullptr, 0, 1)) MoveCursor(start, false);
            } else if (m_Cursor < m_Length) {
                const int32_t start = m_Cursor;
                if (!InsertText(start, start + 1, nullptr, 0, 1)) MoveCursor(start, false);
            }
            break;
        case 37:
        case 39: {
            const int direction = keyHigh == 39 ? 1 : -1;
            // Without extending, an arrow first folds a selection to the side it points to: 3..7
            // becomes 7 going right and 3 going left.
            if (extend || !selection) {
                int32_t target = m_Cursor + direction;
                if (ctrl && (style & TS_SELECTION)) target = WordStep(m_Cursor, direction);
                MoveCursor(target, extend);
            } else {
                MoveCursor(direction > 0 ? m_SelEnd : m_SelStart, false);
            }
            m_NewRecord = true;
            break;
        }
        case 38:
        case 40: {
            if (!((style & TS_MULTILINE) && editable)) Notify(m_TargetId, keyHigh == 38 ? TN_UP : TN_DOWN, 0, 0, 0);
            const int32_t line = LineOf(m_Cursor) + (keyHigh == 38 ? -1 : 1);
            if (line < 0 || line > m_Breaks) break;
            // Saved and restored around the move, so that passing a short line does not pull the
            // cursor left for good.
            const int32_t goal = m_GoalX;
            MoveCursor(PositionInLine(line, goal), extend);
            m_GoalX = goal;
            break;
        }
        case 33:
        case 34: {
            const int32_t visible = std::max(1, ui_text_detail::Height(m_Rect) / m_LineHeight);
            const int32_t row = LineOf(m_Cursor) - m_FirstLine;
            int32_t line;
            if (keyHigh == 33) {
                if (m_FirstLine == 0) {
                    line = 0;
                } else {
                    m_FirstLine = std::max(0, m_FirstLine - visible);
                    line = m_FirstLine + row;
                }
            } else {
                m_FirstLine = std::min(m_Breaks, m_FirstLine + visible);
                line = m_FirstLine + row;
            }
            const int32_t goal = m_GoalX;
            MoveCursor(PositionInLine(std::clamp(line, 0, m_Breaks), goal), extend);
            m_GoalX = goal;
            break;
        }
        case 36:
        case 35:
            if (ctrl) MoveCursor(keyHigh == 36 ? 0 : m_Length, extend);
            else MoveCursor(PositionInLine(LineOf(m_Cursor), keyHigh == 36 ? -32000 : 32000), extend);
            break;
        default:
            break;
        }
        // Deleting can leave fewer lines than the first visible one, so it is pulled back into
        // range.
        m_FirstLine = std::min(m_FirstLine, m_Breaks);
    } else if (code == EV_KEYUP) {
        if (keyHigh == 27) Notify(m_TargetId, TN_ESCAPE, 0, 0, 0);
        if (keyHigh == 9 && (style & TS_ALLOWTAB)) return;
    }
    CUIControl::OnKey(code, keyHigh, keyLow);
}

// ---- mouse ----

void CUITextW::OnMouse(uint32_t code, TPoint16 point) {
    // Giving up the capture causes these two messages itself; they must not be handled while that
    // is going on.
    if (ReleasingCapture() && (code == MN_CAPTURELOST || code == MN_LEAVE)) return;
    const uint32_t style = GetStyle();
    if (style & WS_DISABLED) {
        ReleaseCapture();
        CUIControl::OnMouse(code, point);
        return;
    }
    const bool shift = KeyHeld(kVirtualKeyShift);
    const bool captured = m_Desktop && m_Desktop->GetCapture() == this;
    const TRect16& r = m_Rect;
    const bool inside = point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
    switch (code) {
    case EV_LBUTTONDOWN:
        // While the field holds the capture it also hears clicks outside its box.
        if (!inside && HasFocus()) {
            // A click elsewhere gives the focus back to the window that had it, if it still exists.
            CWindow* back = m_SavedFocus && ui_text_detail::InTree(m_Desktop, m_SavedFocus) ? m_SavedFocus : nullptr;
            m_SavedFocus = nullptr;
            ReleaseCapture();
            m_Desktop->SetFocus(back);
            break;
        }
        if (!HasFocus()) {
            if (!(style & TS_CURSOR) || !m_Desktop) break;
            // Remembered before SetFocus replaces it, so that a later click outside can hand the
            // focus back.
            m_SavedFocus = m_Desktop->GetFocus();
            m_Desktop->SetFocus(this);
        }
        SetCursor(PositionFromPoint(point), 1, shift && (style & TS_SELECTION) ? 1 : 0);
        // Takes the x of the click itself and not of the character edge it snapped to, for later
        // moves up and down.
        m_GoalX = int32_t{point.x} - m_Rect.left + m_Offset;
        if (m_Desktop) m_Desktop->SetCapture(this);
        m_WordMode = false;
        break;
    case EV_LBUTTONDBL: {
        const int32_t pos = PositionFromPoint(point);
        int32_t s = 0, e = 0;
        WordAround(pos, &s, &e);
        // Selects the word if the cursor already stands in it or at its edge; otherwise the double
        // click just places the cursor.
        if (m_Cursor >= s && m_Cursor <= e && (style & TS_SELECTION)) {
            SetCursor(s, 1, 0);
            SetCursor(e, 1, 1);
        } else {
            SetCursor(pos, 1, 0);
        }
        m_WordAnchor = pos;
        if (m_Desktop) m_Desktop->SetCapture(this);
        m_WordMode = true;
        break;
    }
    case EV_MOUSEMOVE:
        if (!captured) break;
        if (m_WordMode) {
            const int32_t pos = PositionFromPoint(point);
            int32_t as = 0, ae = 0, ps = 0, pe = 0;
            WordAround(m_WordAnchor, &as, &ae);
            WordAround(pos, &ps, &pe);
            // Extends by whole words and keeps the first word selected both ways. In "one two
            // three", starting in two (4..7), a drag into three selects 4..13 and one into one
            // selects 0..7. The first of the two calls skips the redraw, as the second brings it.
            if (pos >= m_WordAnchor) {
                SetCursor(as, 0, 0);
                SetCursor(pe, 1, 1);
            } else {
                SetCursor(ae, 0, 0);
                SetCursor(ps, 1, 1);
            }
        } else {
            SetCursor(PositionFromPoint(point), 1, 1);
        }
        EnsureVisible(m_Cursor, 1);
        break;
    case EV_LBUTTONUP:
        ReleaseCapture();
        break;
    default:
        break;
    }
    CUIControl::OnMouse(code, point);
}

// ---- events and drawing ----

intptr_t CUITextW::OnEvent(TEvent* event) {
    const uint32_t style = GetStyle();
    switch (event->code) {
    case EV_STORELAYOUT:
        // Looks up the scroll bars by id and takes an answer only if it is a control with that
        // very id and a CUIScroll; otherwise the pointer becomes null and the bar is left out.
        for (auto [id, bar] : {std::pair<uint32_t, CUIScroll**>{m_HScrollId, &m_HBar}, {m_VScrollId, &m_VBar}}) {
            if (id == 0) continue;
            auto* control = reinterpret_cast<CUIControl*>(Notify(id, EV_ISCONTROL, 0, 0, kNotifySend));
            *bar = control && control->GetId() == id ? dynamic_cast<CUIScroll*>(control) : nullptr;
            if (*bar) (*bar)->ModifyStyle(SBS_AUTOMOVE | SBS_AUTODISABLE, 0, 0);
        }
        break;
    case EV_WHEEL:
        m_FirstLine = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_FirstLine} - event->p2, 0, m_Breaks));
        UpdateScrollBars(1);
        break;
    case TN_BLINK:
        if ((style & TS_CURSOR) && HasFocus()) {
            // The chain always continues with the current serial, but the cursor toggles only if
            // the message carried it too. After a move the first message therefore just renews the
            // chain.
            PostEvent(this, TN_BLINK, static_cast<intptr_t>(m_BlinkSerial), 0, kTextBlinkInterval);
            if (static_cast<uint32_t>(event->p1) == m_BlinkSerial) {
                if (m_SelStart != m_SelEnd) m_Style |= TS_CURSORVISIBLE;
                else m_Style ^= TS_CURSORVISIBLE;
                if (m_Caret.left <= m_Caret.right) Invalidate(&m_Caret, 0);
            }
        } else {
            // The chain ends here, and clearing the flag lets the next focus event start a new
            // one.
            m_Blinking = false;
        }
        break;
    case SPIN_CHANGE:
        if (style & TS_NUMBER) {
            int64_t value = 0;
            char digits[24];
            // A text of 24 characters or more does not fit and counts as 0.
            if (GetTextBytes(digits, sizeof digits) == nullptr) value = std::strtoll(digits, nullptr, 10);
            SetNumber(std::clamp<int64_t>(value + event->p1, m_NumberMin, std::max(m_NumberMin, m_NumberMax)));
        }
        break;
    case SB_PAGE:
    case SB_STEP:
    case SB_DRAG:
    case SB_ENDSCROLL:
        if (event->sourceKind == EVS_WINDOW && event->source) {
            if (m_HBar && event->source == static_cast<CWindow*>(m_HBar)) m_Offset = static_cast<int32_t>(event->p1);
            else if (m_VBar && event->source == static_cast<CWindow*>(m_VBar))
                m_FirstLine = std::clamp(static_cast<int32_t>(event->p1), 0, m_Breaks);
        }
        UpdateScrollBars(1);
        break;
    default:
        break;
    }
    return CUIControl::OnEvent(event);
}

void CUITextW::Draw(CDC* dc, const TRect16& /*clip*/) {
    const uint32_t style = GetStyle();
    if ((style & WS_DISABLED) || !m_Font || !m_Text) return;
    // The pixel values are worked out once after a colour change, and clearing the flag saves the
    // work on later draws.
    if (style & WS_COLORUPDATE) {
        dc->ColorToPixel(&m_TextColor, &m_TextPixel);
        dc->ColorToPixel(&m_SelTextColor, &m_SelTextPixel);
        dc->ColorToPixel(&m_SelColor, &m_SelPixel);
        m_Style &= ~uint32_t{WS_COLORUPDATE};
    }
    // One row more than fits, for a line cut by the lower edge: a height of 50 with lines of 16
    // gives 4 rows.
    const int32_t rows = ui_text_detail::Height(m_Rect) / m_LineHeight + 1;
    const bool secure = (style & TS_SECURE) != 0;
    std::vector<int32_t> edges, glyphs;
    for (int32_t k = 0; k < rows && m_FirstLine + k <= m_Breaks; ++k) {
        const LineInfo li = LineAt(m_FirstLine + k);
        edges.assign(static_cast<size_t>(li.length) + 1, 0);
        glyphs.assign(static_cast<size_t>(li.length) + 1, 0);
        LinePositions(m_Text + li.start, li.length, edges.data(), glyphs.data());
        const int32_t x0 = m_Rect.left - m_Offset + AlignOffset(edges[static_cast<size_t>(li.length)]);
        const int32_t y = m_Rect.top + k * m_LineHeight;
        // Cuts the selection down to this line: 3..12 on a line with start 5 and length 4 gives
        // 0..4. On a line outside the selection s is not below e, and nothing is filled.
        const int32_t s = std::max(m_SelStart, li.start) - li.start;
        const int32_t e = std::min(m_SelEnd, li.start + li.length) - li.start;
        if (s < e) {
            dc->FillRect(TRect16{static_cast<int16_t>(x0 + edges[static_cast<size_t>(s)]), static_cast<int16_t>(y),
                                 static_cast<int16_t>(x0 + edges[static_cast<size_t>(e)] - 1),
                                 static_cast<int16_t>(y + m_LineHeight - 1)},
                         m_SelPixel);
        }
        for (int32_t i = 0; i < li.length; ++i) {
            const char16_t c = m_Text[li.start + i];
            // Tabs and breaks take part in the positions but have no glyph.
            if (c == 9 || c == 10 || ui_text_detail::IsSoft(c)) continue;
            const bool selected = i >= s && i < e;
            m_Font->DrawChar(dc, x0 + glyphs[static_cast<size_t>(i)], y, secure ? ui_text_detail::kMaskChar : c,
                             selected ? m_SelTextPixel : m_TextPixel);
        }
    }
    if ((style & TS_CURSOR) && (style & TS_CURSORVISIBLE) && m_SelStart == m_SelEnd && HasFocus() &&
        m_Caret.left <= m_Caret.right) {
        dc->FillRect(m_Caret, m_TextPixel);
    }
}

// ---- the clipboard ----

int CopyTextToClipboard(const char16_t* text) {
    if (!text) return 0;
    const size_t n = std::char_traits<char16_t>::length(text);
    // Hard breaks leave as CR LF; the clipboards of this system expect a bare LF.
    std::u16string plain;
    plain.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // A CR is dropped only in front of an LF; a lone one stays.
        if (text[i] == 13 && i + 1 < n && text[i + 1] == 10) continue;
        plain.push_back(text[i]);
    }
    // Three bytes per UTF-16 unit are enough: a single unit needs at most 3 in UTF-8, and a
    // surrogate pair needs 4 for two units.
    std::string utf8(plain.size() * 3 + 1, '\0');
    if (!WideToUtf8(utf8.data(), static_cast<int32_t>(utf8.size()), plain.c_str(), -1)) return 0;
    utf8.resize(std::strlen(utf8.c_str()));
    return GetClipboard()->SetText(utf8.c_str()) ? 1 : 0;
}

int PasteTextFromClipboard(char16_t* out, uint32_t size) {
    if (!out || size == 0) return 0;
    // Leaves a valid empty string if the clipboard has no text.
    out[0] = 0;
    std::string utf8;
    if (!GetClipboard()->GetText(&utf8)) return 0;
    // Cuts a longer text to size - 1 characters, so the terminator below has room.
    const int32_t count = std::min<int64_t>(Utf8Length(utf8.c_str()), int64_t{size} - 1);
    Utf8ToWide(out, static_cast<int32_t>(std::min<uint32_t>(size, 0x7FFFFFFF)), utf8.c_str(), utf8.size(), count);
    out[count] = 0;
    return 1;
}

// Returns true once a key is recognised as a clipboard command for a text field, even if nothing
// was copied or pasted.
bool ApplyClipboardKey(CWindow* focus, uint32_t virtualKey, bool ctrl, bool shift) {
    auto* text = dynamic_cast<CUITextW*>(focus);
    if (!text) return false;
    const bool copy = ctrl && (virtualKey == 'C' || virtualKey == 45);
    const bool cut = (ctrl && virtualKey == 'X') || (shift && virtualKey == 46);
    const bool paste = (ctrl && virtualKey == 'V') || (shift && virtualKey == 45);
    const bool all = ctrl && virtualKey == 'A';
    if (!copy && !cut && !paste && !all) return false;
    const bool editable = text->HasStyle(TS_EDIT);
    // Zero-filled, because Copy and Cut leave the buffer alone when nothing is selected or the
    // field is a password field; the tests of buffer[0] then keep the clipboard from being
    // overwritten.
    std::vector<char16_t> buffer(kClipboardChars, 0);
    // A cut in a field for reading only is treated as a copy.
    if (copy || (cut && !editable)) {
        if (text->Copy(buffer.data(), kClipboardChars) == nullptr && buffer[0]) CopyTextToClipboard(buffer.data());
    } else if (cut) {
        if (text->Cut(buffer.data(), kClipboardChars) == nullptr && buffer[0]) CopyTextToClipboard(buffer.data());
    } else if (paste) {
        // Only a field the user may type in takes a paste.
        if (editable && PasteTextFromClipboard(buffer.data(), kClipboardChars)) text->Paste(buffer.data());
    } else {
        text->SelectAll();
    }
    return true;
}
