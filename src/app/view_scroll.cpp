/*
 * Keeps the map view moving while direction flags are set, through a chain of delayed events that
 * each post their successor. OnEvent turns mouse moves and arrow keys into flags and starts a
 * chain; OnScrollEvent moves the view by the distance due since the last step and posts the next
 * event with the same serial. A chain ends when its serial is outdated, the flags are empty or the
 * view is locked. The single instance from GetViewScroll is fed by a queue filter, which
 * StartViewScrolling adds and StopViewScrolling removes.
 */
#include "app/view_scroll.h"

#include "app/application.h"
#include "engine/core/hash_ini.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_system.h"

#include <algorithm>

namespace view_scroll_detail {

// Virtual keys of the arrows.
constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

// The key code sits in the upper 16 bits of p1. Other keys give 0, so a key press is ignored and a
// release clears no flag.
uint32_t ArrowFlag(const TEvent& event) {
    switch (static_cast<uint32_t>(event.p1) >> 16 & 0xFFFF) {
    case kVkLeft: return kScrollLeft;
    case kVkUp: return kScrollUp;
    case kVkRight: return kScrollRight;
    case kVkDown: return kScrollDown;
    default: return 0;
    }
}

bool g_HookInstalled = false;

}  // namespace view_scroll_detail

using namespace view_scroll_detail;

void CZRViewScroll::ReadSettings(const CHashIni* constants) {
    if (!constants) return;
    auto read = [constants](const char* key, int32_t* value) {
        int32_t v = 0;
        if (!constants->GetInt("Scroll", key, &v)) *value = v;
    };
    read("ScrollStepMax", &m_Settings.stepMax);
    read("ScrollRefresh", &m_Settings.refresh);
    read("BorderWidth", &m_Settings.borderWidth);
    read("ScrollDelay", &m_Settings.delay);
    read("StepAlignment", &m_Settings.alignment);
    // Clearing the two low bits rounds down to a multiple of 4, so 18 becomes 16. The lower bound
    // also keeps the divisions by the alignment away from zero.
    m_Settings.alignment = m_Settings.alignment < 4 ? 4 : (m_Settings.alignment & ~3);
    // Needs the final alignment: with 16, a maximum of 70 becomes 64, and one of 10 becomes 0 and
    // is raised to 16.
    m_Settings.stepMax = std::max(m_Settings.alignment, m_Settings.stepMax / m_Settings.alignment * m_Settings.alignment);
}

void CZRViewScroll::Reset() {
    m_Flags = 0;
    m_Accumulated = 0;
    // Events still queued from before carry the old serial and die on arrival.
    ++m_Serial;
}

int CZRViewScroll::OnScrollEvent(const TEvent& event) {
    // Returning before PostScroll is what ends a chain.
    if (!m_Host || m_Host->IsLocked() || m_Flags == 0 || static_cast<uint32_t>(event.p1) != m_Serial) return 0;
    const uint32_t now = m_Host->Now();
    const TZRScrollSettings& s = m_Settings;
    const int64_t speed = s.slowest + static_cast<int64_t>(s.fastest - s.slowest) * m_Host->SpeedPercent() / 100;
    // The unsigned time difference stays right when the clock wraps, and 64 bits hold the product
    // after a long pause.
    const int64_t gathered = m_Accumulated + speed * static_cast<int64_t>(now - m_LastTime) / 1000;
    m_Accumulated = static_cast<int32_t>(std::min<int64_t>(gathered, s.stepMax));
    // Rounds to the nearest multiple: 12 gathered pixels with alignment 16 give (12 + 8) / 16 * 16
    // = 16. The remainder of -4 is then taken off the next distance.
    const int32_t step = (m_Accumulated + s.alignment / 2) / s.alignment * s.alignment;
    m_Accumulated -= step;
    TRect view;
    if (step != 0 && m_Host->GetViewRect(&view)) {
        int32_t dx = 0, dy = 0;
        if (m_Flags & kScrollLeft) dx = -step;
        if (m_Flags & kScrollRight) dx = step;
        if (m_Flags & kScrollUp) dy = -step;
        if (m_Flags & kScrollDown) dy = step;
        view.left += dx, view.right += dx, view.top += dy, view.bottom += dy;
        m_Host->MoveView(view);
        m_LastTime = now;
    }
    // Posted even when the step was 0, or the chain would stop. A negative delay would turn into a
    // huge unsigned one, hence the bound of 0.
    m_Host->PostScroll(m_Serial, static_cast<uint32_t>(std::max(0, s.refresh)));
    return 1;
}

int CZRViewScroll::OnEvent(const TEvent& event) {
    if (!m_Host) return 1;
    switch (event.code) {
    case kScrollEvent: return OnScrollEvent(event);
    case EV_MOUSEMOVE: {
        int32_t w = 0, h = 0, ox = 0, oy = 0;
        m_Host->ScreenInfo(&w, &h, &ox, &oy);
        // The 16-bit cast keeps the sign: 0xFFFF is -1, a point left of the origin, not 65535.
        const int32_t x = static_cast<int16_t>(event.p1 & 0xFFFF) + ox;
        const int32_t y = static_cast<int16_t>(event.p1 >> 16 & 0xFFFF) + oy;
        const int32_t b = m_Settings.borderWidth;
        uint32_t flags = 0;
        if (x < b) flags |= kScrollLeft;
        if (x > w - b) flags |= kScrollRight;
        if (y < b) flags |= kScrollUp;
        if (y > h - b) flags |= kScrollDown;
        if (flags == 0) ++m_Serial;
        // Moving along the same border changes no flag, so the running chain and its gathered
        // distance go on undisturbed.
        if (flags != m_Flags) {
            m_Flags = flags;
            m_LastPos = TPoint{x, y};
            if (flags) {
                ++m_Serial;
                m_Host->PostScroll(m_Serial, static_cast<uint32_t>(std::max(0, m_Settings.delay)));
                m_LastTime = m_Host->Now();
                m_Accumulated = 0;
            }
        }
        return 1;
    }
    case EV_KEYDOWN: {
        const uint32_t flag = ArrowFlag(event);
        if (!flag || m_Host->IsLocked() || !m_Host->ViewHasFocus()) return 1;
        const bool wasIdle = m_Flags == 0;
        m_Flags |= flag;
        // A second arrow or a key repeat only joins the running chain; a second chain would move
        // the view twice as often.
        if (wasIdle) {
            ++m_Serial;
            m_Host->PostScroll(m_Serial, static_cast<uint32_t>(std::max(0, m_Settings.delay)));
            m_LastTime = m_Host->Now();
        }
        return 1;
    }
    case EV_KEYUP:
        // No new serial is needed: once the last flag is gone, the queued event finds none and
        // posts no successor.
        m_Flags &= ~ArrowFlag(event);
        return 1;
    default: return 1;
    }
}

CZRViewScroll& GetViewScroll() {
    static CZRViewScroll scroll;
    return scroll;
}

int ScrollHook(TEvent* event, intptr_t* /*result*/) { return GetViewScroll().OnEvent(*event); }

void StartViewScrolling() {
    GetViewScroll().ReadSettings(GetConstants());
    GetViewScroll().Reset();
    CWindowSystem* ws = GetAppWindowSystem();
    // The flag keeps a second start from adding the filter twice.
    if (ws && ws->Queue() && !g_HookInstalled) {
        ws->Queue()->AddFilter(ScrollHook, 40);
        g_HookInstalled = true;
    }
}

void StopViewScrolling() {
    CWindowSystem* ws = GetAppWindowSystem();
    if (ws && ws->Queue() && g_HookInstalled) ws->Queue()->RemoveFilter(ScrollHook);
    g_HookInstalled = false;
    GetViewScroll().Reset();
}
