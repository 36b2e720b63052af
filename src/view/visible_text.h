// visible_text.h -- CZRVisibleText, a short text at a fixed place of the map view, white with a
// dark outline, drawn above every other drawable (depth 100000). The console uses one per line;
// the game windows use them for the help line and the status line.
//
// The text is UTF-8, at most 255 bytes: a longer text is cut after its last whole character that
// ends within them. (x, y) is relative to the view rectangle's top-left corner; the rectangle the
// text covers follows the view, so the view never deletes the text when it moves. The covered
// rectangle spans two line heights whatever the number of lines (a third line draws outside it).
#pragma once

#include "view/map_view.h"
#include "view/visible.h"

#include <cstdint>

class CDC;
class CGlyphFont;

class CZRVisibleText : public CZRVisible {
public:
    static constexpr int32_t kDepth = 100000;
    static constexpr int32_t kMaxBytes = 255;
    enum : int32_t { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

    // Linked into the current view with an empty text and laid out.
    CZRVisibleText(int32_t x, int32_t y, CGlyphFont* font, int32_t alignment);
    ~CZRVisibleText() override;
    CZRVisibleText(const CZRVisibleText&) = delete;
    CZRVisibleText& operator=(const CZRVisibleText&) = delete;

    // Old rectangle marked, text stored (cut) and measured, laid out, new rectangle marked.
    void SetText(const char* text);
    void SetPosition(int32_t x, int32_t y, int32_t alignment);
    // The screen rectangle from the view's corner, the position and the alignment; re-sorts the
    // link.
    void UpdateLayout();
    // Draws the lines (split at line feeds) at a point of the context, one font height apart:
    // each in black one pixel down-right and up-left, then in white.
    void DrawText(CDC* dc, int32_t x, int32_t y);

    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
    // Lays out again (both rectangles marked) and answers false.
    bool UpdateViewCell() override;

    const char* GetText() const { return m_Text; }
    int32_t GetCharCount() const { return m_CharCount; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetLineHeight() const;
    CGlyphFont* GetFont() const { return m_Font; }

private:
    int32_t m_CharCount = 0;
    int32_t m_Width = 0;
    char m_Text[kMaxBytes + 1] = {};
    int32_t m_X, m_Y;
    int32_t m_Alignment;
    CGlyphFont* m_Font;
    CZRZBinLink m_Link;
};

// The length in bytes that a text keeps when it must fit `limit` bytes: the whole text when it
// fits, else up to its last whole UTF-8 character within the limit.
size_t CutUtf8(const char* text, size_t limit);
