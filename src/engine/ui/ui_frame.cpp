/*
 * Draws three kinds of frame controls: a bitmap stretched in nine parts, a plain fill with one or
 * two outlines, and a patch that darkens what is already painted. The setters store the image or
 * colours and prepare what Draw needs, such as cut dividers or a request to convert colours. Draw
 * then works from that stored state. Rectangles include their right and bottom edges, so widths
 * and heights are turned into coordinates with a - 1.
 */
#include "engine/ui/ui_frame.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/rect_list.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CUIFrame, CUIControl, "CUIFrame")
ZR_IMPLEMENT_CLASS(CUIBkgnd, CUIControl, "CUIBkgnd")
ZR_IMPLEMENT_CLASS(CUIDarkFrame, CUIControl, "CUIDarkFrame")

namespace ui_frame_detail {

// Clamps instead of wrapping: 40000 becomes 32767, where a bare cast would turn negative.
int16_t ToShort(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Cuts a pair of dividers (the first part and the centre) to the size of the source.
void CutDividers(int32_t size, int32_t first, int32_t centre, int16_t* outFirst, int16_t* outCentre) {
    // Keeps first + centre within size, so the last part is never negative. For size 20, first 8
    // and centre 15 become 8 and 12, leaving 0; first 25 becomes 20 with centre 0.
    first = std::max(first, 0);
    centre = std::max(centre, 0);
    if (first >= size) {
        first = size;
        centre = 0;
    }
    if (first + centre > size) centre = size - first;
    *outFirst = ToShort(first);
    *outCentre = ToShort(centre);
}

}  // namespace ui_frame_detail

// ---- frame ----

CUIFrame::CUIFrame(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                   TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style, id, targetId, destroyCallback) {}

CUIFrame::~CUIFrame() { RunDestroyCallback(); }

// The bitmap holds rowCount rows of equal height, one above the other, and Draw shows one of them.
// The pointer is kept for Draw, so the bitmap must outlive its use here. A null bitmap makes Draw
// paint nothing.
void CUIFrame::SetImage(CBitmap* bitmap, int32_t keyX, int32_t keyY, int32_t rowCount, int32_t leftWidth,
                        int32_t centreWidth, int32_t topHeight, int32_t centreHeight) {
    using namespace ui_frame_detail;
    m_Bitmap = bitmap;
    m_KeyColor = bitmap ? bitmap->GetPixel(keyX, keyY) : kNoPixel;
    // At least 1, because it divides the height below and the row number in SetRow.
    m_RowCount = ToShort(std::max(rowCount, 1));
    m_Row = 0;
    if (bitmap) {
        m_BitmapWidth = bitmap->Width();
        m_RowHeight = static_cast<int16_t>(bitmap->Height() / m_RowCount);
        TRect16 r = m_Rect;
        // right == left - 1 is a width of zero, and only then does the bitmap give the size: left
        // 10 and width 32 turn right from 9 into 41. The height is treated the same way on its
        // own.
        if (r.right == r.left - 1) r.right = static_cast<int16_t>(r.left + m_BitmapWidth - 1);
        if (r.bottom == r.top - 1) r.bottom = static_cast<int16_t>(r.top + m_RowHeight - 1);
        SetRect(r, 1, 1);
    }
    // Must follow the size assignments above, since the dividers are cut to one row of the new
    // image, not to the whole bitmap.
    CutDividers(m_BitmapWidth, leftWidth, centreWidth, &m_LeftWidth, &m_CentreWidth);
    CutDividers(m_RowHeight, topHeight, centreHeight, &m_TopHeight, &m_CentreHeight);
    Invalidate(nullptr, 0);
}

void CUIFrame::SetRow(int32_t row, int redraw) {
    // Wraps in both directions. With 4 rows, 5 gives 1, and -1 leaves the remainder -1, which
    // becomes 3.
    int32_t r = row % m_RowCount;
    if (r < 0) r += m_RowCount;
    // The row is kept even without redraw, so the next drawing shows it.
    const bool changed = r != m_Row;
    m_Row = static_cast<int16_t>(r);
    if (redraw && changed) Invalidate(nullptr, 0);
}

void CUIFrame::Draw(CDC* dc, const TRect16& /*clip*/) {
    if (!m_Bitmap) return;
    const int32_t top = int32_t{m_Row} * m_RowHeight;
    const TRect16 source{0, static_cast<int16_t>(top), static_cast<int16_t>(m_BitmapWidth - 1),
                         static_cast<int16_t>(top + m_RowHeight - 1)};
    dc->DrawNinePart(m_Rect, m_Bitmap, source, m_LeftWidth, m_CentreWidth, m_TopHeight, m_CentreHeight, m_KeyColor,
                     nullptr);
}

intptr_t CUIFrame::OnEvent(TEvent* event) {
    switch (event->code) {
    case FRAME_SHOW:
        ModifyStyle(WS_VISIBLE, 0, 1);
        return 0;
    case FRAME_HIDE:
        ModifyStyle(0, WS_VISIBLE, 1);
        return 0;
    // Changes the order among the parent's children, so a frame without a parent has nothing to
    // do.
    case FRAME_TO_TOP:
        if (m_Parent) m_Parent->BringChildToTop(this, 1);
        return 0;
    default:
        return CUIControl::OnEvent(event);
    }
}

// ---- background ----

CUIBkgnd::CUIBkgnd(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                   TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style, id, targetId, destroyCallback) {}

CUIBkgnd::~CUIBkgnd() { RunDestroyCallback(); }

void CUIBkgnd::SetTemplateColors(const TColor* fill, const TColor* outerTopLeft, const TColor* outerBottomRight,
                                 const TColor* innerTopLeft, const TColor* innerBottomRight) {
    if (fill) {
        m_Colors[kFill] = *fill;
        m_HasFill = 1;
        ModifyStyle(0, WS_TRANSPARENT, 0);
    } else {
        ModifyStyle(WS_TRANSPARENT, 0, 0);
    }
    if (outerTopLeft) {
        // The top-left colour first goes to both sides, then a bottom-right colour replaces its
        // half. In the other order it would be overwritten. With both null, the earlier outline
        // stays.
        m_Colors[kOuterTopLeft] = m_Colors[kOuterBottomRight] = *outerTopLeft;
        m_HasOuter = 1;
    }
    if (outerBottomRight) {
        m_Colors[kOuterBottomRight] = *outerBottomRight;
        m_HasOuter = 1;
    }
    if (innerTopLeft) {
        m_Colors[kInnerTopLeft] = m_Colors[kInnerBottomRight] = *innerTopLeft;
        m_HasInner = 1;
    }
    if (innerBottomRight) {
        m_Colors[kInnerBottomRight] = *innerBottomRight;
        m_HasInner = 1;
    }
}

// Unlike SetTemplateColors, this also asks Draw to convert the colours again and repaints; colours
// stored without that flag do not reach m_Pixels.
void CUIBkgnd::SetColors(const TColor* fill, const TColor* outerTopLeft, const TColor* outerBottomRight,
                         const TColor* innerTopLeft, const TColor* innerBottomRight) {
    SetTemplateColors(fill, outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight);
    ModifyStyle(WS_COLORUPDATE, 0, 0);
    Invalidate(nullptr, 0);
}

void CUIBkgnd::Draw(CDC* dc, const TRect16& /*clip*/) {
    // Converting needs the drawing context, so it waits until Draw; m_Pixels then serves later
    // drawings until the flag is set again.
    if (m_Style & WS_COLORUPDATE) {
        auto same = [](const TColor& a, const TColor& b) {
            return a.blue == b.blue && a.green == b.green && a.red == b.red;
        };
        if (m_HasFill) dc->ColorToPixel(&m_Colors[kFill], &m_Pixels[kFill]);
        if (m_HasOuter) {
            dc->ColorToPixel(&m_Colors[kOuterTopLeft], &m_Pixels[kOuterTopLeft]);
            if (same(m_Colors[kOuterTopLeft], m_Colors[kOuterBottomRight])) m_Pixels[kOuterBottomRight] = m_Pixels[kOuterTopLeft];
            else dc->ColorToPixel(&m_Colors[kOuterBottomRight], &m_Pixels[kOuterBottomRight]);
        }
        if (m_HasInner) {
            dc->ColorToPixel(&m_Colors[kInnerTopLeft], &m_Pixels[kInnerTopLeft]);
            dc->ColorToPixel(&m_Colors[kInnerBottomRight], &m_Pixels[kInnerBottomRight]);
        }
        // Drawing must not mark the window dirty again.
        m_Style &= ~WS_COLORUPDATE;
    }
    // The fill covers the whole rectangle, so it has to come before the outlines.
    if (m_HasFill) dc->FillRect(m_Rect, m_Pixels[kFill]);
    if (m_HasOuter) dc->DrawRect(m_Rect, m_Pixels[kOuterTopLeft], m_Pixels[kOuterBottomRight]);
    if (m_HasInner) {
        // One pixel inside the outer outline: 0 to 99 becomes 1 to 98.
        const TRect16 inner{static_cast<int16_t>(m_Rect.left + 1), static_cast<int16_t>(m_Rect.top + 1),
                            static_cast<int16_t>(m_Rect.right - 1), static_cast<int16_t>(m_Rect.bottom - 1)};
        dc->DrawRect(inner, m_Pixels[kInnerTopLeft], m_Pixels[kInnerBottomRight]);
    }
}

// ---- dark frame ----

CUIDarkFrame::CUIDarkFrame(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                           TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style | WS_TRANSPARENT, id, targetId, destroyCallback) {}

// Halves the brightness of the pixels already in the target bitmap. It works on its own result if
// run twice, giving a quarter, so what lies behind must be painted anew before each drawing.
void CUIDarkFrame::Draw(CDC* dc, const TRect16& /*clip*/) {
    CBitmap* bitmap = dc->GetBitmap();
    // The shift and mask below fit 16-bit 555 pixels only; other formats are left as they are.
    if (!bitmap || bitmap->Type() != PIXEL_555) return;
    TRect16 area = IntersectRect16(m_Rect, dc->GetClipRect());
    if (Rect16Empty(area)) return;
    const TPoint16 origin = dc->GetOrigin();
    // The origin moves the clipped area into bitmap coordinates, and the second cut keeps the
    // direct writes below inside the bitmap.
    area = IntersectRect16(OffsetRect16(area, origin.x, origin.y), bitmap->GetBounds());
    if (Rect16Empty(area)) return;
    uint8_t* base = bitmap->Lock();
    if (!base) return;
    for (int32_t y = area.top; y <= area.bottom; ++y) {
        for (int32_t x = area.left; x <= area.right; ++x) {
            uint8_t* p = bitmap->AddressIn(base, x, y);
            // Halves all three 5-bit channels at once. The shift pushes the lowest bit of one
            // channel into the top of the next, and the mask clears those places, bits 4 and 9:
            // 0x7fff becomes 0x3fff, then 0x3def, which is 15 in each channel instead of 31.
            const uint32_t v = ((uint32_t{p[0]} | uint32_t{p[1]} << 8) >> 1) & 0x7def;
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
    }
    // The returns above all come before a successful Lock, so this one Unlock is enough.
    bitmap->Unlock();
}
