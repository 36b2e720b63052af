/*
 * Keeps a short outlined text at an offset from the view's corner and paints it line by line. A
 * change of text, position or view follows one path: mark the old rectangle, change the fields,
 * let UpdateLayout compute the new rectangle and bin place, mark the new one. Draw takes its
 * starting point from that rectangle, so the layout must be current before painting.
 */
#include "view/visible_text.h"

#include "engine/graphics/dc.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/text_encoding.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kOutlinePixel = 0;
constexpr uint32_t kTextPixel = 0x7FFF;

// UTF-8 continuation bytes have the bits 10xxxxxx: 0xA9 is one, the lead byte 0xC3 is not.
bool IsContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

int32_t CountChars(const char* begin, const char* end) {
    int32_t n = 0;
    for (const char* p = begin; p < end; ++p) n += IsContinuation(*p) ? 0 : 1;
    return n;
}

}  // namespace

// With limit 255 and a two-byte character at offsets 254 and 255, text[255] continues it, so the
// cut steps back to 254 and neither byte is kept.
size_t CutUtf8(const char* text, size_t limit) {
    const size_t length = std::strlen(text);
    if (length <= limit) return length;
    size_t cut = limit;
    // Byte `cut` is the first left out: when it continues a character, that character goes too.
    while (cut > 0 && IsContinuation(text[cut])) --cut;
    return cut;
}

CZRVisibleText::CZRVisibleText(int32_t x, int32_t y, CGlyphFont* font, int32_t alignment)
    : m_X(x), m_Y(y), m_Alignment(alignment), m_Font(font) {
    m_Width = m_Font ? GetTextWidth(m_Font, "", -1) + 2 : 0;
    // The link comes before the layout, because UpdateLayout sorts into a bin only when the link
    // is linked.
    m_Link.Link(this, kDepth, 0);
    UpdateLayout();
}

CZRVisibleText::~CZRVisibleText() {
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
    m_Link.Unlink();
}

int32_t CZRVisibleText::GetLineHeight() const {
    const int32_t h = m_Font ? m_Font->LineHeight() + 2 : 1;
    return std::max(h, 1);
}

void CZRVisibleText::SetText(const char* text) {
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
    // Null counts as an empty text. At most 255 bytes are kept, so the terminator still fits the
    // 256-byte buffer.
    const size_t keep = CutUtf8(text ? text : "", kMaxBytes);
    std::memcpy(m_Text, text ? text : "", keep);
    m_Text[keep] = 0;
    m_CharCount = Utf8Length(m_Text);
    m_Width = m_Font ? GetTextWidth(m_Font, m_Text, -1) + 2 : 0;
    UpdateLayout();
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
}

void CZRVisibleText::SetPosition(int32_t x, int32_t y, int32_t alignment) {
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
    m_X = x, m_Y = y, m_Alignment = alignment;
    UpdateLayout();
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
}

void CZRVisibleText::UpdateLayout() {
    TRect view{0, 0, -1, -1};
    GetWorld().Ports().view->GetVisibleRect(&view);
    const TPoint p{view.left + m_X, view.top + m_Y};
    m_VisPos = p;
    m_Link.x = p.x;
    m_Link.y = p.y;
    const int32_t h = GetLineHeight();
    // Edges are inclusive. The width already holds two outline pixels, so the rectangle spans
    // m_Width columns from p.x - 1; width 0 still gives one column.
    TRect r{p.x - 1, p.y - 1, p.x + std::max(m_Width, 1) - 2, p.y + 2 * h - 2};
    // A width of 102 moves the rectangle left by 102 when right-aligned and by 51 when centred.
    const int32_t shift = m_Alignment == kAlignRight ? m_Width : m_Alignment == kAlignCentre ? m_Width / 2 : 0;
    r.left -= shift;
    r.right -= shift;
    SetVisBounds(r);
    m_VisArea = r;
    if (CZRView* v = GetMapView(); v && m_Link.IsLinked()) v->SortIntoBin(&m_Link);
}

bool CZRVisibleText::UpdateViewCell() {
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
    UpdateLayout();
    GetWorld().Ports().view->InvalidateRect(m_VisBounds);
    return false;
}

void CZRVisibleText::DrawText(CDC* dc, int32_t x, int32_t y) {
    if (!m_Font) return;
    const int32_t height = m_Font->LineHeight();
    const char* line = m_Text;
    for (;;) {
        const char* end = std::strchr(line, '\n');
        if (!end) end = line + std::strlen(line);
        const int32_t chars = CountChars(line, end);
        if (chars > 0) {
            // The engine draws up to `chars` characters of a terminated text.
            DrawFontText(dc, m_Font, x + 1, y + 1, line, chars, kOutlinePixel);
            DrawFontText(dc, m_Font, x - 1, y - 1, line, chars, kOutlinePixel);
            // White goes last, so it covers the outline where the strokes overlap.
            DrawFontText(dc, m_Font, x, y, line, chars, kTextPixel);
        }
        // `end` stands on a line feed or on the terminator. An empty line draws nothing but still
        // moves y down.
        if (!*end) break;
        line = end + 1;
        y += height;
    }
}

void CZRVisibleText::Draw(CZRViewSurface& surface, CZRZBinLink*) {
    CDC* dc = surface.GetDC();
    if (!m_Font || !dc) return;
    const TRect& clip = surface.GetClipRect();
    const TRect& b = m_VisBounds;
    if (b.right < clip.left || b.left > clip.right || b.bottom < clip.top || b.top > clip.bottom) return;
    const TPoint o = surface.GetOrigin();
    // The clip rectangle is moved from view to context coordinates for this text, and the
    // context's own clip is put back afterwards.
    const TRect16 saved = dc->GetClipRect();
    dc->SetClipRect(TRect16{static_cast<int16_t>(clip.left - o.x), static_cast<int16_t>(clip.top - o.y),
                            static_cast<int16_t>(clip.right - o.x), static_cast<int16_t>(clip.bottom - o.y)});
    // Adding 1 undoes the outline margin of the rectangle, whose left edge already includes the
    // alignment shift.
    DrawText(dc, b.left + 1 - o.x, b.top + 1 - o.y);
    dc->SetClipRect(saved);
}
