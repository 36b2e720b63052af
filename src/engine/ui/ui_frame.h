// ui_frame.h -- the picture parts of dialogs: nine-part frames cut from one row of a bitmap
// (CUIFrame), filled rectangles with up to two raised or sunken borders (CUIBkgnd), and
// rectangles that darken what lies beneath them (CUIDarkFrame).
//
// None of them takes the mouse for itself: a frame is never hit, the others pass everything
// on to their dialog as every control does. Bitmaps are not owned.
#pragma once

#include "engine/graphics/palette.h"
#include "engine/ui/ui_control.h"

class CBitmap;

// Events a frame answers.
constexpr uint32_t FRAME_SHOW = 0x8008000;
constexpr uint32_t FRAME_HIDE = 0x8008001;
constexpr uint32_t FRAME_TO_TOP = 0x8008002;  // the parent brings the frame to the top of its children

class CUIFrame : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CUIFrame(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
             TControlDestroyCallback destroyCallback = nullptr);
    ~CUIFrame() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    bool ContainsPoint(TPoint16 /*point*/) override { return false; }
    intptr_t OnEvent(TEvent* event) override;

    // Row `row` modulo the count becomes current; the frame is redrawn when redraw is set and
    // the row changed.
    virtual void SetRow(int32_t row, int redraw);

    // The dividers are cut to the bitmap: a left width that reaches the bitmap width becomes
    // the whole width with no centre, and left + centre never passes the width (heights
    // likewise against the row height). A zero-size control grows to the bitmap's size.
    void SetImage(CBitmap* bitmap, int32_t keyX, int32_t keyY, int32_t rowCount, int32_t leftWidth,
                  int32_t centreWidth, int32_t topHeight, int32_t centreHeight);

    int16_t Row() const { return m_Row; }
    int16_t RowCount() const { return m_RowCount; }
    int16_t LeftWidth() const { return m_LeftWidth; }
    int16_t CentreWidth() const { return m_CentreWidth; }
    int16_t TopHeight() const { return m_TopHeight; }
    int16_t CentreHeight() const { return m_CentreHeight; }
    uint32_t KeyColor() const { return m_KeyColor; }
    CBitmap* Bitmap() const { return m_Bitmap; }

private:
    int16_t m_RowCount = 1;
    int16_t m_Row = 0;
    int16_t m_LeftWidth = 0;
    int16_t m_CentreWidth = 0;
    int16_t m_TopHeight = 0;
    int16_t m_CentreHeight = 0;
    CBitmap* m_Bitmap = nullptr;
    uint32_t m_KeyColor = 0xFFFFFFFF;
    int16_t m_BitmapWidth = 0;
    int16_t m_RowHeight = 0;
};

class CUIBkgnd : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CUIBkgnd(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
             TControlDestroyCallback destroyCallback = nullptr);
    ~CUIBkgnd() override;

    void Draw(CDC* dc, const TRect16& clip) override;

    // Each colour may be null (not given). A fill makes the background opaque, no fill
    // transparent; an outer or inner top-left colour sets both colours of its border, the
    // bottom-right one then overrides the second. Marks the pixels for conversion and redraws.
    void SetColors(const TColor* fill, const TColor* outerTopLeft, const TColor* outerBottomRight,
                   const TColor* innerTopLeft, const TColor* innerBottomRight);
    // The same for the template loader, which has set COLORUPDATE and COLORAWARE itself.
    void SetTemplateColors(const TColor* fill, const TColor* outerTopLeft, const TColor* outerBottomRight,
                           const TColor* innerTopLeft, const TColor* innerBottomRight);

    bool HasFill() const { return m_HasFill != 0; }
    bool HasOuterBorder() const { return m_HasOuter != 0; }
    bool HasInnerBorder() const { return m_HasInner != 0; }

private:
    enum { kFill, kOuterTopLeft, kOuterBottomRight, kInnerTopLeft, kInnerBottomRight, kColorCount };
    uint32_t m_HasFill = 0;
    uint32_t m_HasOuter = 0;
    uint32_t m_HasInner = 0;
    TColor m_Colors[kColorCount];
    uint32_t m_Pixels[kColorCount] = {};
};

class CUIDarkFrame : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    // Always TRANSPARENT: what lies beneath is drawn first, then darkened.
    CUIDarkFrame(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                 TControlDestroyCallback destroyCallback = nullptr);

    // Halves every channel of the 5-5-5 pixels beneath; other pixel types stay unchanged.
    void Draw(CDC* dc, const TRect16& clip) override;
};
