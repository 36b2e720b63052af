// view_window.h -- the window that shows the map view on the desktop.
//
// Its paint turns the view's dirty cells into rectangles and draws them. Uncovered and without
// children it draws straight into the desktop's back bitmap: the dirty rectangles merged three
// times, each drawn, and one rectangle -- their union, or the whole view after a move -- presented.
// Covered by another window it hands the rectangles to the desktop, which repaints them through
// Draw. While the desktop holds drawing (DS_NORENDER, set while a game starts) the dirty cells
// wait.
//
// Keys: Print Screen writes the desktop's picture as "screen%02d.bmp" with the next number whose
// file does not exist yet (earlier runs' pictures are kept). The health-bar key (the grave
// accent, virtual key 0xC0) with Ctrl cycles the mode 1 -> 3 -> 2 -> 1 (0 -> 2); a tap switches
// the bars off and back on; held longer than 500 ms the bars show only while it is held. Enter
// without Shift and Alt opens the chat line while the "Console" switch is on; with the developer
// switch "DebugKeys" on, releasing any other key without Shift, Alt and Ctrl runs the script
// bound to it. Every key event then goes to the zoom map and the in-game controller, and every
// mouse event to the controller, each through its hook when installed.
#pragma once

#include "engine/graphics/window.h"

#include <cstdint>
#include <string>

class CBitmap;
class CZRView;
class CZRTranslucentUnits;

constexpr uint32_t kVkHealthBars = 0xC0;
constexpr uint32_t kVkPrintScreen = 0x2C;
constexpr uint32_t kVkReturn = 13;
constexpr uint32_t kHealthBarHoldMs = 500;

// What the window hands on; each may be null.
struct TZRViewInputHooks {
    void (*onKey)(uint32_t code, uint32_t key, uint32_t flags) = nullptr;
    intptr_t (*onMouse)(uint32_t code, TPoint16 point, intptr_t param) = nullptr;
    // The zoom map's key handler, called before the controller's.
    void (*zoomMapKey)(uint32_t code, uint32_t key, uint32_t flags) = nullptr;
    // Opens the chat line; `ctrl` tells whether Ctrl was held.
    void (*openChat)(bool ctrl) = nullptr;
    // What takes drops on the view (the interface's items dragged onto the map), or null.
    CWindow* (*dropTarget)() = nullptr;
};
void SetViewInputHooks(const TZRViewInputHooks& hooks);
// The "Console" switch of [system] (on until the program says otherwise): Enter opens the chat.
void SetViewChatKey(bool on);

// Modifier keys as the window sees them (Ctrl, Shift, Alt); the window system's by default.
struct TZRModifiers {
    bool ctrl = false, shift = false, alt = false;
};

class CZRViewWindow : public CWindow {
    ZR_DECLARE_CLASS()
public:
    // Visible, over `rect` (desktop coordinates); the view is drawn there first. Takes the focus
    // when the desktop has none and goes to the bottom of the z-order.
    CZRViewWindow(CWindow* desktop, CZRView* view, const TRect16& rect);
    ~CZRViewWindow() override;

    // True when it drew or deferred drawing; false when nothing was dirty or nothing could draw.
    bool OnPaint();
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t key, uint32_t flags) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    CWindow* GetDropTarget(TPoint16 point) override;
    void BeginDraw();
    void EndDraw() {}
    void GetViewRect(TRect* out) const;

    CZRView* GetView() const { return m_View; }
    void SetTranslucentUnits(CZRTranslucentUnits* units) { m_Translucent = units; }
    int32_t FramesDrawn() const { return m_FramesDrawn; }
    int32_t Paints() const { return m_Paints; }
    // The rectangle the last direct paint presented (window coordinates).
    const TRect& LastPresented() const { return m_LastPresented; }
    bool LastPaintWasDirect() const { return m_LastDirect; }

    // The developers' aids: one black frame (the desktop is drawn again at once, the window
    // filling black), and the switches of the whole view drawn at every paint and of the painted
    // rectangles outlined; each toggle answers the new state.
    void RequestBlackFrame();
    static bool ToggleRedrawEveryFrame();
    static bool ToggleDirtyOutlines();

    // Test seams: the modifier keys and the clock (null: the window system's).
    static void SetModifierSource(TZRModifiers (*source)());
    static void SetClockSource(uint32_t (*source)());

private:
    bool DirectPaint(int32_t dx, int32_t dy);
    void RefreshObjectBounds();
    void TakeScreenshot();
    TZRModifiers Modifiers();
    uint32_t Now();

    CZRView* m_View;
    CZRTranslucentUnits* m_Translucent = nullptr;
    int32_t m_FramesDrawn = 0;
    int32_t m_Paints = 0;
    TRect m_LastPresented{0, 0, -1, -1};
    bool m_LastDirect = false;
};

// The window's shared state.
struct TZRViewWindowState {
    uint16_t followHandle = 0xFFFF;  // the object the camera follows
    int32_t screenshotCounter = 0;
    int32_t rememberedHealthMode = 1;
    bool healthKeyHeld = false;
    uint32_t healthKeyTime = 0;
    bool fillBlack = false;
    bool outlineRects = false;
    bool redrawEveryFrame = false;  // the whole view is dirty at every paint
};
TZRViewWindowState& ViewWindowState();
// Back to the start: no follow, counter 0, mode off and remembered 1.
void ResetViewWindowState();

// The next free "screen%02d.bmp" name from the counter (which moves past it); the name is
// checked with the file layer.
std::string NextScreenshotName();
// The desktop's picture as a new 15-bit bitmap (null without a back bitmap).
CBitmap* CopyScreen(CWindow* desktop);
