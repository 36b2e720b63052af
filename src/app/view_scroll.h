// view_scroll.h -- scrolling the map view with the mouse at a screen border or the arrow keys.
//
// An engine event hook watches mouse moves and arrow keys and keeps direction flags; while a flag
// is set a self-repeating delayed event (kScrollEvent, addressed to the map view window) moves
// the view by whole steps. Every change of the flags by the mouse and every first arrow key
// raises the serial the events carry: an event with another serial is stale and does nothing, so
// leaving the border stops the view at once even with an event already queued.
//
// Speed: slowest + (fastest - slowest) x the options' scroll speed percent / 100 pixels a
// second. The distance gathered since the last step, capped at the step maximum, is moved in
// multiples of the step alignment (rounded to the nearest one); the rest waits for the next
// event.
//
// Settings from "data/zrConst.ini" [Scroll]: "ScrollStepMax", "ScrollRefresh", "BorderWidth",
// "ScrollDelay", "StepAlignment"; a missing key keeps its default. The alignment is at least 4
// and a multiple of 4; the step maximum a multiple of the alignment, at least one alignment.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class CHashIni;
struct TEvent;

// The scroll event's code.
constexpr uint32_t kScrollEvent = 0x19a87453;

// Direction flags.
enum : uint32_t { kScrollDown = 1, kScrollUp = 2, kScrollRight = 4, kScrollLeft = 8 };

// What the hook needs of the program around it.
class IZRScrollHost {
public:
    virtual ~IZRScrollHost() = default;
    virtual uint32_t Now() = 0;
    // Posts the scroll event with the serial to the map view window after `delay` ms.
    virtual void PostScroll(uint32_t serial, uint32_t delay) = 0;
    // The map view window's view rectangle; false without a window.
    virtual bool GetViewRect(TRect* rect) = 0;
    // Draws the view at the new rectangle.
    virtual void MoveView(const TRect& rect) = 0;
    // The view locked by the scripts, or the zoom map shown.
    virtual bool IsLocked() = 0;
    // The desktop's focus window is the map view window.
    virtual bool ViewHasFocus() = 0;
    // The options' scroll speed, percent.
    virtual int32_t SpeedPercent() = 0;
    // The screen's size and the play area's offset on it.
    virtual void ScreenInfo(int32_t* width, int32_t* height, int32_t* offsetX, int32_t* offsetY) = 0;
};

struct TZRScrollSettings {
    int32_t stepMax = 64;
    int32_t refresh = 10;
    int32_t borderWidth = 3;
    int32_t delay = 10;
    int32_t alignment = 16;
    int32_t slowest = 512;
    int32_t fastest = 2048;
};

class CZRViewScroll {
public:
    explicit CZRViewScroll(IZRScrollHost* host = nullptr) : m_Host(host) {}
    void SetHost(IZRScrollHost* host) { m_Host = host; }

    // Reads [Scroll] of the constants (null: defaults kept).
    void ReadSettings(const CHashIni* constants);
    const TZRScrollSettings& Settings() const { return m_Settings; }
    TZRScrollSettings& MutableSettings() { return m_Settings; }

    // The hook: 0 consumes the event, 1 passes it on.
    int OnEvent(const TEvent& event);

    uint32_t Flags() const { return m_Flags; }
    uint32_t Serial() const { return m_Serial; }
    int32_t Accumulated() const { return m_Accumulated; }
    // Forgets the flags (a new game).
    void Reset();

private:
    int OnScrollEvent(const TEvent& event);

    IZRScrollHost* m_Host;
    TZRScrollSettings m_Settings;
    uint32_t m_Flags = 0;
    uint32_t m_Serial = 0;
    TPoint m_LastPos{0, 0};
    int32_t m_Accumulated = 0;
    uint32_t m_LastTime = 0;
};

// The program's scrolling: the state persists across games; the hook is installed while a game
// runs (StartViewScrolling from the interface's creation, StopViewScrolling at its end).
CZRViewScroll& GetViewScroll();
void StartViewScrolling();
void StopViewScrolling();
// The engine hook installed by StartViewScrolling.
int ScrollHook(TEvent* event, intptr_t* result);
