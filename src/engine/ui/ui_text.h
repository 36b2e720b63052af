// ui_text.h -- the one text control: a label, a one-line field, a multi-line editor with word
// wrap, or a number field, by its style bits.
//
// The text lives in a buffer of 16-bit characters that the creator gives and keeps; the
// control's interface with the rest of the program is UTF-8 (SetText, GetText). Lines end at
// hard breaks (10) and at soft breaks, which the wrapper stores in place of the space they
// replace (0xFFFF for 32, 0xFFFE for 0x3000); everything that hands text out turns them back.
// Every change goes through InsertText and ReplaceRange: the first checks the length (the text
// holds at most maximum length - 2 characters, leaving room for the terminator and the limit),
// records undo and normalises line ends (CR LF, LF CR, lone CR and lone LF all become 10); the
// second moves the text, rewraps the paragraphs it touched and notifies TN_CHANGED.
//
// Undo history: records packed one after another in a byte buffer of fixed size, each a link
// (signed 32-bit), start, end, removed count and the removed characters (16-bit), 16 + 2 x n
// bytes. Records before the redo position are the history, oldest first, each linked back to
// the one before (0 for the oldest); from the redo position on lie undone changes, in the order
// they are redone, each linked forward (0 for the last). Typed characters extend the newest
// record while they follow it; any other change, or a cursor move in between, starts a new
// record. A new record discards what could be redone. When the buffer is full the oldest
// records go first; the newest record is never dropped. A change that gets no room is made
// without a record, and the history is emptied: its records would no longer fit the text.
//
// SECURE fields draw a mask character for each character and never copy or cut their text.
#pragma once

#include "engine/graphics/font_glyph.h"
#include "engine/graphics/palette.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_template.h"

#include <cstdint>
#include <memory>

class CUIScroll;

constexpr uint32_t TS_SECURE = 0x10000;
constexpr uint32_t TS_TIGHTHSCROLL = 0x20000;
constexpr uint32_t TS_TIGHTVSCROLL = 0x40000;
constexpr uint32_t TS_SELECTION = 0x80000;
constexpr uint32_t TS_CURSOR = 0x100000;
constexpr uint32_t TS_CURSORVISIBLE = 0x200000;
constexpr uint32_t TS_EDIT = 0x580000;  // SELECTION, CURSOR and the editing bit 0x400000
constexpr uint32_t TS_MULTILINE = 0x800000;
constexpr uint32_t TS_ALIGN_LEFT = 0x1000000;
constexpr uint32_t TS_ALIGN_RIGHT = 0x2000000;
constexpr uint32_t TS_ALIGN_CENTER = 0x3000000;
constexpr uint32_t TS_NUMBER = 0x4000000;
constexpr uint32_t TS_AUTOWIDTH = 0x8000000;
constexpr uint32_t TS_UNDO = 0x20000000;
constexpr uint32_t TS_ALLOWTAB = 0x40000000;

constexpr uint32_t TN_CHANGED = 0x2babde1;
constexpr uint32_t TN_SELCHANGED = 0x2babde2;
constexpr uint32_t TN_CURSORMOVED = 0x2babde3;
constexpr uint32_t TN_ENTER = 0x2babde4;
constexpr uint32_t TN_ESCAPE = 0x2babde5;
constexpr uint32_t TN_FOCUSGAINED = 0x2babde6;
constexpr uint32_t TN_FOCUSLOST = 0x2babde7;
constexpr uint32_t TN_TOOLONG = 0x2babde8;
constexpr uint32_t TN_FILTERED = 0x2babde9;  // p1: the refused character
constexpr uint32_t TN_UP = 0x2babdea;
constexpr uint32_t TN_DOWN = 0x2babdeb;
constexpr uint32_t TN_BLINK = 0x2babdfe;  // the control's own timer, p1 the blink serial

constexpr uint32_t kTextBlinkInterval = 400;
// The buffer the clipboard keys copy through, in characters.
constexpr uint32_t kClipboardChars = 10240;

extern const char ERR_REALLOCFAILED[];
extern const char ERR_CANNOTUNDO[];
extern const char ERR_CANNOTREDO[];
extern const char ERR_NOFREEUNDOBUFFERSPACE[];

// The filter that UseDefaultCharFilter installs: "-" refuses the characters after it.
extern const char16_t kDefaultCharFilter[];

class CUITextW : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    // TRANSPARENT and CURSORVISIBLE are always set.
    CUITextW(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
             TControlDestroyCallback destroyCallback = nullptr);
    ~CUITextW() override;

    // Binds the buffer (maximumLength characters with the terminator; emptied) and the font.
    // The filter is not copied. With UNDO the history gets undoSize bytes. "BADPARAMS" without
    // buffer or for a maximum length below 2; "ALLOCFAIL" when the history cannot be had.
    ErrName Create(char16_t* buffer, int32_t maximumLength, CGlyphFont* font, const char16_t* filter, int32_t undoSize);

    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    void SetStyle(uint32_t style, int redraw) override;
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Replaces the text without undo (the history is emptied). "BUFFEROVERFLOW" (text kept) for
    // a text of the limit or more characters; "REALLOCFAILED" when it cannot be converted.
    ErrName SetText(const char* utf8, int redraw);
    // Replaces the text and empties the history; cursor and view to the start.
    ErrName SetTextClearingUndo(const char16_t* text, int ensureVisible);
    // UTF-8 with soft breaks as spaces; "BUFFEROVERFLOW" when it does not fit.
    ErrName GetText(char* out, uint32_t size) const;
    // The low byte of each character; "BUFFEROVERFLOW" when length >= size.
    ErrName GetTextBytes(char* out, uint32_t size) const;
    int32_t GetLineCount() const { return m_Breaks + 1; }

    void SetCursor(int32_t position, int redraw, int extend);
    void SelectAll();
    void GoToLine(int32_t line, int32_t column, int redraw, int extend);
    // Position of a character: x within its line (alignment included), line, column, and x of
    // its right edge (x itself for a line break or the end).
    void GetCharPos(int32_t position, int32_t* x, int32_t* line, int32_t* column, int32_t* right) const;
    void EnsureVisible(int32_t position, int redraw);
    void UpdateScrollBars(int redraw);
    // Null leaves a colour as it is.
    void SetColors(const TColor* text, const TColor* selectedText, const TColor* selection);
    // Installs kDefaultCharFilter when no filter is set (answers 1), else answers 0.
    int UseDefaultCharFilter();
    // NUMBER: the text read as a decimal, held within the range, written back and answered.
    // -1 without NUMBER.
    int32_t ClampNumber();
    void SetNumberRange(int32_t minimum, int32_t maximum) {
        m_NumberMin = minimum;
        m_NumberMax = maximum;
    }

    // Copy the selection with hard breaks as CR LF; "BUFFERTOOSMALL" with a cut, terminated
    // copy. Nothing without a selection, and nothing for a SECURE field.
    ErrName Copy(char16_t* out, uint32_t size) const;
    ErrName Cut(char16_t* out, uint32_t size);
    // Replaces the selection (or inserts at the cursor) through the undo path.
    ErrName Paste(const char16_t* text);
    ErrName Undo();
    ErrName Redo();

    // Typing, deleting and pasting: replaces start..end with count characters (-1: the text's
    // length). typed: a single character from the keyboard, which may extend the newest record.
    ErrName InsertText(int32_t start, int32_t end, const char16_t* text, int32_t count, int ensureVisible,
                       bool typed = false);

    const char16_t* Text() const { return m_Text; }
    CGlyphFont* Font() const { return m_Font; }
    int32_t NumberMin() const { return m_NumberMin; }
    int32_t NumberMax() const { return m_NumberMax; }
    uint32_t HScrollId() const { return m_HScrollId; }
    uint32_t VScrollId() const { return m_VScrollId; }
    int32_t Length() const { return m_Length; }
    int32_t Limit() const { return m_Limit; }
    int32_t Cursor() const { return m_Cursor; }
    int32_t SelectionStart() const { return m_SelStart; }
    int32_t SelectionEnd() const { return m_SelEnd; }
    int32_t FirstLine() const { return m_FirstLine; }
    int32_t Offset() const { return m_Offset; }
    int32_t WrapWidth() const { return m_WrapWidth; }
    int32_t TextWidth() const { return m_TextWidth; }
    int32_t LineHeight() const { return m_LineHeight; }
    void SetWrapWidth(int32_t width) { m_WrapWidth = width; }
    void SetScrollIds(uint32_t horizontal, uint32_t vertical) {
        m_HScrollId = horizontal;
        m_VScrollId = vertical;
    }
    void SetFilter(const char16_t* filter) { m_Filter = filter; }
    const TRect16& Caret() const { return m_Caret; }
    // Records in the history (before the redo position) and after it; for tests and tools.
    int32_t UndoRecordCount() const;
    int32_t RedoRecordCount() const;
    int32_t UndoBytesUsed() const { return m_Used; }

    // Live text controls in the process.
    static int32_t LiveCount();

private:
    struct LineInfo {
        int32_t start = 0;
        int32_t length = 0;
    };
    bool Editable() const { return HasStyle(TS_EDIT); }
    bool HasFocus() const;
    bool KeyHeld(uint32_t virtualKey) const;
    LineInfo LineAt(int32_t line) const;
    int32_t LineOf(int32_t position) const;
    // Cell edges of a line: out[i] is where character i starts, out[n] the line's end; with
    // `glyphs`, where each glyph is drawn.
    void LinePositions(const char16_t* text, int32_t n, int32_t* edges, int32_t* glyphs) const;
    int32_t LineWidth(int32_t line) const;
    int32_t AlignOffset(int32_t lineWidth) const;
    // The character gap nearest to a point (desktop coordinates).
    int32_t PositionFromPoint(TPoint16 point) const;
    int32_t PositionInLine(int32_t line, int32_t x) const;
    void WordAround(int32_t position, int32_t* start, int32_t* end) const;
    int32_t WordStep(int32_t position, int direction) const;
    void UpdateCaret();
    void StartBlinking();
    void MeasureWidest();
    void WrapParagraph(int32_t start, int32_t end);
    void ReplaceRange(int32_t start, int32_t end, const char16_t* text, int32_t count);
    void DeleteOrInsert(int32_t start, int32_t end, const char16_t* text, int32_t count, bool typed);
    void TypeCharacter(char16_t ch);
    void MoveCursor(int32_t position, bool extend);
    void SetNumber(int64_t value);

    // The undo buffer.
    int32_t RecordSize(int32_t record) const;
    int32_t Field(int32_t record, int index) const;
    void SetField(int32_t record, int index, int32_t value);
    void ClearHistory();
    bool MakeRoom(int32_t bytes, int32_t* keep);
    ErrName BeginRecord();
    // Resizes a record to hold `count` removed characters; false when no room can be made.
    bool ResizeRecord(int32_t* record, int32_t count);
    // Swaps a record's stored characters with the text between its start and end.
    bool Exchange(int32_t* record);

    CGlyphFont* m_Font = nullptr;
    float m_Metrics[kGlyphFontMetrics] = {};
    int32_t m_LineHeight = 1;
    char16_t* m_Text = nullptr;
    int32_t m_Breaks = 0;
    int32_t m_Length = 0;
    int32_t m_Limit = 0;
    int32_t m_FirstLine = 0;
    int32_t m_WrapWidth = 32000;
    int32_t m_Offset = 0;
    uint32_t m_HScrollId = 0;
    uint32_t m_VScrollId = 0;
    CUIScroll* m_HBar = nullptr;
    CUIScroll* m_VBar = nullptr;
    TColor m_TextColor{0, 0, 0, 0};
    TColor m_SelTextColor{255, 255, 255, 0};
    TColor m_SelColor{0, 0, 0, 0};
    uint32_t m_TextPixel = 0;
    uint32_t m_SelTextPixel = 0;
    uint32_t m_SelPixel = 0;
    int32_t m_Cursor = 0;
    int32_t m_SelStart = 0;
    int32_t m_SelEnd = 0;
    int32_t m_GoalX = 0;
    bool m_WordMode = false;
    int32_t m_WordAnchor = 0;
    TRect16 m_Caret = TRect16{1, 1, 0, 0};
    uint32_t m_BlinkSerial = 0;
    const char16_t* m_Filter = nullptr;
    int32_t m_TabAdvance = 16;
    int32_t m_TextWidth = 0;
    bool m_Blinking = false;
    bool m_Composing = false;
    std::unique_ptr<uint8_t[]> m_Undo;
    int32_t m_UndoSize = 0;
    int32_t m_Current = -1;  // newest record that can be undone, -1 for none
    int32_t m_Redo = 0;
    int32_t m_Used = 0;
    bool m_NewRecord = true;
    int32_t m_NumberMin = 0;
    int32_t m_NumberMax = 100;
    CWindow* m_SavedFocus = nullptr;
    std::unique_ptr<char16_t[]> m_Convert;
    int32_t m_ConvertCapacity = 0;
    int32_t m_ReportedFirst = 0;  // the first line the last notification reported
    int32_t m_LastInserted = 0;   // characters the last InsertText put in, after normalising
};

// The clipboard in 16-bit characters over the platform's clipboard (UTF-8 at its boundary).
// Answers 1 when the clipboard took the text.
int CopyTextToClipboard(const char16_t* text);
// Empties the buffer, then copies at most size - 1 characters of the clipboard's text and
// terminates; answers whether text was read.
int PasteTextFromClipboard(char16_t* out, uint32_t size);
// The editing keys that the application's key hook gives the focused text control: Ctrl+C or
// Ctrl+Insert copy, Ctrl+X or Shift+Delete cut, Ctrl+V or Shift+Insert paste, Ctrl+A selects
// all. Answers whether the key was one of them and a text control had the focus.
bool ApplyClipboardKey(CWindow* focus, uint32_t virtualKey, bool ctrl, bool shift);

// Style words of the template types "TextW" and "EditW" beside the common ones.
extern const TStyleTable kTextStyleTable;
