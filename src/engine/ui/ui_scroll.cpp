/*
 * Keeps one clamped position and one thumb pixel offset in step while arrow clicks, track clicks,
 * thumb drags and range changes act on them. SetPos maps position to thumb and PositionFromThumb
 * maps back, both over the track that PlaceTrack derives, so the track has to be placed first.
 * m_State is 0 idle, 1 hot, 2 pressed but off the part, 3 pressed on it, 4 disabled, and m_HitPart
 * remembers what was pressed. User changes are notified before they are applied, and the bar
 * applies them itself only with AUTOMOVE.
 */
#include "engine/ui/ui_scroll.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CUIScroll, CUIControl, "CUIScroll")

CUIScroll::CUIScroll(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                     TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style | WS_TRANSPARENT, id, targetId, destroyCallback) {}

CUIScroll::~CUIScroll() { RunDestroyCallback(); }

int32_t CUIScroll::ThumbHeight() const { return m_Thumb ? m_Thumb->Height() : 0; }

// The end is the last pixel the thumb's leading edge may take: left 20, right 119 and a thumb 10
// wide give 20 to 110. A bar shorter than its thumb gets an end below its start.
void CUIScroll::PlaceTrack(const TRect16& rect, uint32_t style) {
    if (Vertical(style)) {
        m_TrackStart = rect.top;
        m_TrackEnd = static_cast<int16_t>(rect.bottom - ThumbHeight() + 1);
    } else {
        m_TrackStart = rect.left;
        m_TrackEnd = static_cast<int16_t>(rect.right - m_ThumbWidth + 1);
    }
}

// Callers add a page or step in 64 bits, so a sum past the 32-bit limits is clamped instead of
// wrapping. Needs m_Min <= m_Max, which SetRange keeps.
int32_t CUIScroll::Clamp(int64_t position) const {
    return static_cast<int32_t>(std::clamp<int64_t>(position, m_Min, m_Max));
}

int32_t CUIScroll::PositionFromThumb() const {
    const int64_t track = int64_t{m_TrackEnd} - m_TrackStart;
    // A track without length cannot tell positions apart, and dividing by it would fail, so the
    // current position stands.
    if (track == 0) return m_Pos;
    return static_cast<int32_t>(int64_t{m_Min} + (int64_t{m_ThumbPos} - m_TrackStart) * (int64_t{m_Max} - m_Min) / track);
}

void CUIScroll::SetPos(int32_t position, int redraw) {
    const int32_t pos = Clamp(position);
    int64_t range = int64_t{m_Max} - m_Min;
    // In an empty range pos equals m_Min, so the product is 0 and the divisor 1 leaves the thumb
    // at the track start.
    if (range == 0) range = 1;
    const int64_t thumb = m_TrackStart + (int64_t{m_TrackEnd} - m_TrackStart) * (int64_t{pos} - m_Min) / range;
    // Both are compared because a new range or track can move the thumb while the position stays
    // the same.
    if (pos == m_Pos && thumb == m_ThumbPos) return;
    m_Pos = pos;
    m_ThumbPos = static_cast<int16_t>(thumb);
    if (redraw) Invalidate(nullptr, 0);
}

void CUIScroll::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    if (m_Thumb) {
        // Uses the arguments because m_Rect and the stored style are still the old ones until the
        // base class runs; SetStyle does the same.
        PlaceTrack(rect, GetStyle());
        SetPos(m_Pos, 0);
    }
    CUIControl::SetRect(rect, invalidate, moveChildren);
}

void CUIScroll::SetStyle(uint32_t style, int redraw) {
    if (m_Thumb) {
        PlaceTrack(m_Rect, style);
        SetPos(m_Pos, 0);
    }
    CUIControl::SetStyle(style, redraw);
}

ErrName CUIScroll::SetParts(uint32_t backId, uint32_t forwardId, CBitmap* thumb, int32_t keyX, int32_t keyY,
                            const char* columns) {
    m_BackId = backId;
    m_ForwardId = forwardId;
    m_Thumb = thumb;
    if (!thumb || !columns) return ERR_BADPARAMS;
    const int columnCount = BuildColumnMap(columns, m_ColumnMap);
    // The image is a row of equal cells, one per column: 20 pixels and two columns make cells 10
    // wide.
    m_ThumbWidth = static_cast<int16_t>(thumb->Width() / columnCount);
    m_KeyColor = thumb->GetPixel(keyX, keyY);
    // The rectangle is unchanged; the call places track and thumb for the new cell size.
    SetRect(m_Rect, 0, 0);
    return nullptr;
}

void CUIScroll::UpdateParts() {
    const uint32_t style = GetStyle();
    if (!(style & (SBS_AUTODISABLE | SBS_AUTOHIDE))) return;
    const bool empty = m_Min == m_Max;
    uint32_t set = empty ? uint32_t{WS_DISABLED} : 0u, clear = empty ? 0u : uint32_t{WS_DISABLED};
    // Visibility changes only with AUTOHIDE, so with AUTODISABLE alone a bar its owner has hidden
    // stays hidden when the range fills.
    if (style & SBS_AUTOHIDE) {
        if (empty) clear |= WS_VISIBLE;
        else set |= WS_VISIBLE;
    }
    for (uint32_t id : {m_BackId, m_ForwardId, m_BackgroundId}) {
        // 0 names no part (Notify would take it for the parent).
        if (id == 0) continue;
        // The reply is the control's own pointer, asked for anew on each update so that the bar
        // keeps no pointer to its parts. A reply with another id is ignored.
        auto* part = reinterpret_cast<CUIControl*>(Notify(id, EV_ISCONTROL, 0, 0, kNotifySend));
        if (part && part->GetId() == id) part->ModifyStyle(set, clear, 1);
    }
    ModifyStyle(set, clear, 1);
}

void CUIScroll::SetRange(int32_t minimum, int32_t maximum, int32_t page, int32_t step, int redraw) {
    m_Min = minimum;
    m_Max = std::max(maximum, minimum);
    m_Page = page;
    m_Step = step;
    // Clamps the old position into the new range; the target is not notified of that change.
    SetPos(m_Pos, redraw);
    UpdateParts();
}

void CUIScroll::Draw(CDC* dc, const TRect16& /*clip*/) {
    // The disabled state is taken up when drawing, so State() follows a style change only after
    // the next draw.
    if (GetStyle() & WS_DISABLED) m_State = 4;
    else if (m_State == 4) m_State = 0;
    if (!m_Thumb) return;
    const int32_t sourceX = int32_t{m_ColumnMap[m_State]} * m_ThumbWidth;
    if (Vertical(GetStyle())) {
        dc->Blit(m_Thumb, m_Rect.left, m_ThumbPos, m_ThumbWidth, ThumbHeight(), sourceX, 0, m_KeyColor, nullptr);
    } else {
        dc->Blit(m_Thumb, m_ThumbPos, m_Rect.top, m_ThumbWidth, ThumbHeight(), sourceX, 0, m_KeyColor, nullptr);
    }
}

void CUIScroll::StepTo(int64_t position) {
    const int32_t pos = Clamp(position);
    if (pos == m_Pos) return;
    Notify(m_TargetId, SB_STEP, pos, m_Pos, 0);
    if (GetStyle() & SBS_AUTOMOVE) SetPos(pos, 1);
}

intptr_t CUIScroll::OnEvent(TEvent* event) {
    if (event->code == BN_CLICK && event->sourceKind == EVS_WINDOW && event->source) {
        // An unset arrow id is 0, so a sender with id 0 must not match it.
        const uint32_t sender = static_cast<CWindow*>(event->source)->GetId();
        if (sender != 0 && sender == m_BackId) StepTo(int64_t{m_Pos} - m_Step);
        else if (sender != 0 && sender == m_ForwardId) StepTo(int64_t{m_Pos} + m_Step);
    } else if (event->code == SB_REPEAT && static_cast<uint32_t>(event->p1) == m_RepeatSerial && m_State == 3) {
        // Only the newest serial counts, and only while the press is on its part. A repeat that
        // arrives in state 2 is dropped without posting another, which ends the chain.
        int64_t pos = m_Pos;
        if (m_HitPart == SCROLL_PART_BEFORE) pos -= m_Page;
        else if (m_HitPart == SCROLL_PART_AFTER) pos += m_Page;
        if (GetStyle() & SBS_AUTOREPEAT) PostEvent(this, SB_REPEAT, static_cast<intptr_t>(m_RepeatSerial), 0, m_RepeatInterval);
        StepTo(pos);
    }
    return CUIControl::OnEvent(event);
}

void CUIScroll::OnMouse(uint32_t code, TPoint16 point) {
    // Messages caused by the bar's own ReleaseCapture would overwrite the state that the button
    // release has just chosen.
    if (ReleasingCapture() && (code == MN_CAPTURELOST || code == MN_LEAVE)) return;
    const uint32_t style = GetStyle();
    if ((style & WS_DISABLED) || !m_Thumb) {
        CUIControl::OnMouse(code, point);
        return;
    }
    const int16_t old = m_State;
    const bool vertical = Vertical(style);
    const int32_t along = vertical ? point.y : point.x;
    const int32_t half = (vertical ? ThumbHeight() : m_ThumbWidth) / 2;
    uint32_t pixel = kNoPixel;
    if (vertical) {
        pixel = m_Thumb->GetPixel(int32_t{point.x} - m_Rect.left, int32_t{point.y} - m_ThumbPos);
    } else if (int32_t{point.x} - m_ThumbPos < m_ThumbWidth) {
        // The cells of the other states follow to the right in the same image, hence the width
        // limit above.
        pixel = m_Thumb->GetPixel(int32_t{point.x} - m_ThumbPos, int32_t{point.y} - m_Rect.top);
    }
    int16_t part = SCROLL_PART_AFTER;
    // Key-coloured pixels count as track, split at the thumb's middle: with the thumb at 110 and
    // half 5, a pointer at 118 gives 113, which is after it.
    if (pixel != kNoPixel && pixel != m_KeyColor) part = SCROLL_PART_THUMB;
    else if (along - half < m_ThumbPos) part = SCROLL_PART_BEFORE;
    const int32_t h = along - half - m_ThumbPos;

    switch (code) {
    case MN_ENTER:
    case EV_MOUSEMOVE:
        if (m_State == 0 || m_State == 4) m_State = 1;
        if (m_State == 1 && m_HitPart == SCROLL_PART_NONE) m_HitPart = part;
        if (code == MN_ENTER) {
            if (m_State == 2 && part == m_HitPart) m_State = 3;
            else if (m_State == 3 && part != m_HitPart) m_State = 2;
            break;
        }
        // State 2 is included so that a captured drag goes on when the pointer is off the bar.
        if ((m_State == 2 || m_State == 3) && m_HitPart == SCROLL_PART_THUMB) {
            const int32_t lo = std::min(m_TrackStart, m_TrackEnd), hi = std::max(m_TrackStart, m_TrackEnd);
            // h is relative to the present thumb, so adding it back follows the pointer. Pressed
            // at 22 with the thumb at 20, the grab offset is -3; at 72 h is 47 and the thumb goes
            // to 70.
            m_ThumbPos = static_cast<int16_t>(std::clamp(int32_t{m_ThumbPos} + h - m_GrabOffset, lo, hi));
            Invalidate(nullptr, 0);
            const int32_t pos = PositionFromThumb();
            if (pos != m_Pos) {
                Notify(m_TargetId, SB_DRAG, pos, m_Pos, 0);
                // SetPos would place the thumb anew and could shift it: thumb 70 reads as 55, but
                // 55 maps back to 69.
                if (style & SBS_AUTOMOVE) m_Pos = pos;
            }
        }
        break;
    case MN_LEAVE:
        if (m_State == 1) {
            m_State = 0;
            m_HitPart = SCROLL_PART_NONE;
        } else if (m_State == 3) {
            m_State = 2;
        }
        break;
    case MN_CAPTURELOST:
        m_State = 0;
        m_HitPart = SCROLL_PART_NONE;
        break;
    case EV_LBUTTONDOWN:
    case EV_LBUTTONDBL:
        if (m_State != 1) break;
        m_State = 3;
        m_HitPart = part;
        m_GrabOffset = h;
        if (m_Desktop) m_Desktop->SetCapture(this);
        if (part == SCROLL_PART_BEFORE || part == SCROLL_PART_AFTER) {
            const int32_t pos = Clamp(int64_t{m_Pos} + (part == SCROLL_PART_BEFORE ? -int64_t{m_Page} : int64_t{m_Page}));
            if (pos != m_Pos) {
                Notify(m_TargetId, SB_PAGE, pos, m_Pos, 0);
                if (style & SBS_AUTOMOVE) SetPos(pos, 1);
            }
            if (style & SBS_AUTOREPEAT) {
                // A new serial makes timers left over from an earlier press stale.
                ++m_RepeatSerial;
                PostEvent(this, SB_REPEAT, static_cast<intptr_t>(m_RepeatSerial), 0, m_RepeatDelay);
            }
        }
        break;
    case EV_LBUTTONUP:
        // A track press released on its part has already been reported as SB_PAGE, so it sends no
        // SB_ENDSCROLL.
        if (m_State == 2 || (m_State == 3 && m_HitPart == SCROLL_PART_THUMB)) {
            m_HitPart = part;
            const int32_t pos = PositionFromThumb();
            Notify(m_TargetId, SB_ENDSCROLL, pos, m_Pos, 0);
            if (style & SBS_AUTOMOVE) m_Pos = pos;
        }
        Invalidate(nullptr, 0);
        m_State = m_State == 3 ? 1 : 0;
        ReleaseCapture();
        break;
    default:
        break;
    }
    if (m_State != old) Invalidate(nullptr, 0);
    CUIControl::OnMouse(code, point);
}
