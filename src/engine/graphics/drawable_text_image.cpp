/*
 * Draws an optional inner image and then a UTF-8 text over it, at the position and colour kept for
 * the current frame. Size, grid and frame selection are forwarded to the inner image, and
 * CurrentFrame reads the frame number back from it at each use, so nothing here can fall out of
 * step with it. Draw converts a frame's colour to a pixel once and keeps the result beside the
 * colour.
 */
#include "engine/graphics/drawable_text_image.h"

#include "engine/graphics/dc.h"
#include "engine/graphics/font_glyph.h"

#include <vector>

ZR_IMPLEMENT_CLASS(CTextImage, CImage, "CTextImage")

CTextImage::~CTextImage() {
    // The flag starts out true and applies to whichever font is held; Init and SetText consult it
    // too. A shared font needs SetOwnsFont(false) before it is replaced or this object ends.
    if (m_OwnsFont) delete m_Font;
}

// In a grid of 4 columns, row 1 and column 2 give 4 * 1 + 2 = 6.
int32_t CTextImage::CurrentFrame() {
    return m_Inner ? m_Inner->GetColumns() * m_Inner->GetRow() + m_Inner->GetColumn() : 0;
}

void CTextImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                      int32_t sourceY) {
    if (!dc) return;
    if (m_Inner) m_Inner->Draw(dc, x, y, width, height, sourceX, sourceY);
    const int32_t frame = CurrentFrame();
    if (frame < 0 || frame >= kTextImageFrames || !m_Font) return;
    TFrame& f = m_Frames[frame];
    if (f.pixel == 0xFFFFFFFF) dc->ColorToPixel(&f.color, &f.pixel);
    std::vector<char16_t> chars;
    std::vector<int32_t> starts;
    const int32_t n = LayoutUtf8(m_Font, m_Text.c_str(), -1, &chars, &starts);
    // The source offset shifts the text along with the image: x 100, position 10 and sourceX 30
    // put its origin at 80. A zero character ends the text early.
    for (int32_t i = 0; i < n && chars[i]; ++i)
        m_Font->DrawChar(dc, GlyphPen(int64_t{x} + f.position.x - sourceX, starts[i]), y + f.position.y - sourceY, chars[i],
                         f.pixel);
}

ErrName CTextImage::SetSize(int32_t width, int32_t height) {
    return m_Inner ? m_Inner->SetSize(width, height) : ERR_NOTIMPL;
}
ErrName CTextImage::SetFrame(int32_t column, int32_t row) {
    return m_Inner ? m_Inner->SetFrame(column, row) : ERR_NOTIMPL;
}
ErrName CTextImage::SetColumn(int32_t column) { return m_Inner ? m_Inner->SetColumn(column) : ERR_NOTIMPL; }
ErrName CTextImage::SetRow(int32_t row) { return m_Inner ? m_Inner->SetRow(row) : ERR_NOTIMPL; }
ErrName CTextImage::SetGrid(int32_t columns, int32_t rows) {
    return m_Inner ? m_Inner->SetGrid(columns, rows) : ERR_NOTIMPL;
}
ErrName CTextImage::SetProperty(uint32_t id, uintptr_t value) {
    return m_Inner ? m_Inner->SetProperty(id, value) : ERR_NOTIMPL;
}

void CTextImage::Init(const char* text, CGlyphFont* font, std::unique_ptr<CImage> inner) {
    m_Inner = std::move(inner);
    // Passing the font already held must not delete it, since it is stored again right after.
    if (font != m_Font && m_OwnsFont) delete m_Font;
    m_Font = font;
    m_Text = text ? text : "";
    for (TFrame& f : m_Frames) f = TFrame{};
}

void CTextImage::SetText(const char* text, CGlyphFont* font, int32_t count, const TPoint16* positions,
                         const TColor* colors) {
    if (font && font != m_Font) {
        if (m_OwnsFont) delete m_Font;
        m_Font = font;
    }
    if (text) m_Text = text;
    for (int32_t i = 0; i < count && i < kTextImageFrames; ++i) {
        if (positions) m_Frames[i].position = positions[i];
        if (colors) m_Frames[i].color = colors[i];
    }
}

void CTextImage::SetFrameStyle(TPoint16 position, const TColor& color) {
    const int32_t frame = CurrentFrame();
    if (frame < 0 || frame >= kTextImageFrames) return;
    m_Frames[frame].position = position;
    m_Frames[frame].color = color;
    // Marks the pixel as not converted, so the next Draw picks up the new colour.
    m_Frames[frame].pixel = 0xFFFFFFFF;
}

void CTextImage::CenterText() {
    if (!m_Inner || !m_Font) return;
    const int64_t textWidth = GetTextWidth(m_Font, m_Text.c_str(), -1);
    const int64_t lineHeight = m_Font->LineHeight();
    // A frame 200 wide and a text of 80 give x = 60; a text of 230 gives -15, so it overhangs both
    // sides evenly.
    const TPoint16 p{static_cast<int16_t>((m_Inner->GetWidth() - textWidth) / 2),
                     static_cast<int16_t>((m_Inner->GetHeight() - lineHeight) / 2)};
    for (TFrame& f : m_Frames) f.position = p;
}
