// ui_scroll.h -- the scroll bar of lists, trees, combo boxes and text controls.
//
// The bar itself is a track with a thumb cut from a bitmap; its arrow buttons and the
// background that draws the track are separate controls of the same dialog, linked only by id
// (their clicks reach the bar because their target id is the bar's). The value range is
// minimum .. maximum with a page (track clicks) and a step (arrow clicks); the thumb's leading
// edge runs from track start to track end in proportion to the position.
//
// Without AUTOMOVE the bar only notifies (p1 new position, p2 old) and its owner sets the
// position; with it the bar applies its own changes. A held click on the track keeps paging
// with AUTOREPEAT, through a timer event the bar posts to itself (tagged with a serial, as the
// button's). With AUTODISABLE or AUTOHIDE an empty range disables (and hides) the bar and its
// parts, and a non-empty one brings them back.
//
// Positions and pixel offsets are computed in 64 bits, so ranges that span all of the 32-bit
// numbers place the thumb without overflow.
#pragma once

#include "engine/ui/ui_button.h"

constexpr uint32_t SBS_AUTOMOVE = 0x10000;
constexpr uint32_t SBS_AUTOREPEAT = 0x20000;
constexpr uint32_t SBS_AUTODISABLE = 0x40000;
constexpr uint32_t SBS_VSCROLL = 0x80000;  // "HSCROLL" is 0
constexpr uint32_t SBS_AUTOHIDE = 0x100000;

constexpr uint32_t SB_PAGE = 0x23432301;       // a track click paged
constexpr uint32_t SB_STEP = 0x23432302;       // an arrow stepped, or the track repeat paged again
constexpr uint32_t SB_DRAG = 0x23432303;       // the thumb was dragged to a new position
constexpr uint32_t SB_ENDSCROLL = 0x23432304;  // released after a thumb drag or a press that moved off its part
constexpr uint32_t SB_REPEAT = 0x23432315;     // the bar's own repeat timer (p1 = serial)

constexpr int16_t SCROLL_PART_NONE = 0;
constexpr int16_t SCROLL_PART_BEFORE = 1;
constexpr int16_t SCROLL_PART_THUMB = 2;
constexpr int16_t SCROLL_PART_AFTER = 3;

class CUIScroll : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    // Always TRANSPARENT: the track is drawn by the background control.
    CUIScroll(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
              TControlDestroyCallback destroyCallback = nullptr);
    ~CUIScroll() override;

    // Both place the track for the new rectangle or style first.
    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    void SetStyle(uint32_t style, int redraw) override;
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Holds the position within the range and places the thumb; redraws when either changed
    // and redraw is set.
    virtual void SetPos(int32_t position, int redraw);

    // "BADPARAMS" without thumb image or column string (the ids and the image are stored
    // anyway). The thumb is one cell of the image, chosen by state through the column map.
    ErrName SetParts(uint32_t backId, uint32_t forwardId, CBitmap* thumb, int32_t keyX, int32_t keyY, const char* columns);
    // A maximum below the minimum is raised to it.
    void SetRange(int32_t minimum, int32_t maximum, int32_t page, int32_t step, int redraw);
    void SetBackgroundId(uint32_t id) { m_BackgroundId = id; }

    int32_t Minimum() const { return m_Min; }
    int32_t Maximum() const { return m_Max; }
    int32_t Position() const { return m_Pos; }
    int32_t Page() const { return m_Page; }
    int32_t Step() const { return m_Step; }
    int16_t TrackStart() const { return m_TrackStart; }
    int16_t TrackEnd() const { return m_TrackEnd; }
    int16_t ThumbPosition() const { return m_ThumbPos; }
    int16_t State() const { return m_State; }
    int16_t HitPart() const { return m_HitPart; }
    CBitmap* Thumb() const { return m_Thumb; }
    uint32_t BackId() const { return m_BackId; }
    uint32_t ForwardId() const { return m_ForwardId; }
    uint32_t BackgroundId() const { return m_BackgroundId; }
    void SetRepeat(uint32_t delay, uint32_t interval) {
        m_RepeatDelay = delay;
        m_RepeatInterval = interval;
    }

private:
    bool Vertical(uint32_t style) const { return (style & SBS_VSCROLL) != 0; }
    int32_t ThumbHeight() const;
    void PlaceTrack(const TRect16& rect, uint32_t style);
    int32_t Clamp(int64_t position) const;
    // The position the thumb's place stands for.
    int32_t PositionFromThumb() const;
    // A position change from an arrow or the repeat: notified, and applied with AUTOMOVE.
    void StepTo(int64_t position);
    void UpdateParts();

    int32_t m_Min = 0;
    int32_t m_Max = 100;
    int32_t m_Pos = 0;
    int32_t m_Page = 10;
    int32_t m_Step = 1;
    int16_t m_TrackStart = 0;
    int16_t m_TrackEnd = 0;
    int16_t m_ThumbPos = 0;
    uint32_t m_BackId = 0;
    uint32_t m_ForwardId = 0;
    uint32_t m_BackgroundId = 0;
    CBitmap* m_Thumb = nullptr;
    uint8_t m_ColumnMap[kColumnMapSize] = {};
    uint32_t m_KeyColor = 0xFFFFFFFF;
    int16_t m_ThumbWidth = 0;
    int16_t m_State = 0;
    int16_t m_HitPart = SCROLL_PART_NONE;
    int32_t m_GrabOffset = 0;
    uint32_t m_RepeatDelay = kButtonRepeatDelay;
    uint32_t m_RepeatInterval = kButtonRepeatInterval;
    uint32_t m_RepeatSerial = 0;
};
