// os_window.h -- the window system and system windows over the platform's video layer.
//
// COSWindowSystem pumps the platform's notifications: every waiting one is handled in turn; a
// QUIT ends the pass with 0 and leaves the rest waiting; while a modal system window is set,
// mouse notifications for other windows are dropped. Each notification goes to the window
// procedure of its COSWindow, which turns it into engine events for the desktop (points in
// engine-area coordinates, x in the low and y in the high 16 bits).
//
// Presenting: the dirty rectangles of the 16-bit back bitmap, clipped to the present region,
// are uploaded into the window's frame texture, which is then shown whole with its top-left at
// the engine area's offset (the rest of the client area is black). A system window that goes
// full screen covers the screen and centres its engine area in it; the display's own mode never
// changes. Display modes are the display's sizes, each offered as a 16-bit (5-5-5) mode,
// because any display shows the 16-bit frames; there are no palette (8-bit) modes.
//
// A close request is sent to the desktop as EV_CLOSE; the window stays unless the answer is
// non-zero.
#pragma once

#include "engine/graphics/bitmap.h"
#include "engine/graphics/window_system.h"
#include "platform/video.h"

#include <memory>
#include <vector>

class COSWindow;

// A cursor made from one of the program's own cursor resources (platform/cursor_pictures.h),
// named by its resource name. The window system shows it as a colour cursor; a name that is not
// a resource shows the arrow.
class CWinCursor : public CCursor {
    ZR_DECLARE_CLASS()
public:
    explicit CWinCursor(const char* resource);
    const char* Resource() const { return m_Resource; }
    // Whether the name is one of the program's cursor resources.
    bool IsResource() const;

private:
    char m_Resource[64] = {};
};

class COSWindowSystem : public CWindowSystem {
    ZR_DECLARE_CLASS()
public:
    COSWindowSystem(CEventQueue* queue, std::unique_ptr<IVideo> video);
    ~COSWindowSystem() override;

    // 0 at a quit, and at every call once the program is to end (ProgramEnding: the end signals,
    // the window closed over a dialog), so that no loop around a dialog's loop keeps running.
    int Pump() override;
    void Quit() override;
    CSystemWindow* CreateSystemWindow() override;
    CSystemWindow* SystemWindowFromPoint(TPoint16 screenPoint) override;
    CSystemWindow* SystemWindowUnderCursor(TPoint16* outPoint) override;
    void ShowCursor() override;
    void HideCursor() override;
    void SetCaptureWindow(CSystemWindow* window) override;
    CCursor* GetCursor() override { return m_Cursor; }
    void SetCursor(CCursor* cursor) override;
    void SetModalSystemWindow(CSystemWindow* window) override;
    bool IsKeyDown(uint32_t virtualKey) override;
    CSystemWindow* GetFocusSystemWindow() override;
    void SetFocusSystemWindow(CSystemWindow* window) override;
    uint16_t GetCurrentMode() override { return m_CurrentMode; }
    int SetMode(uint16_t mode) override;
    uint16_t NextMode(uint16_t index) override;
    int GetModeInfo(uint16_t mode, int32_t* width, int32_t* height, int* type) override;
    // Real milliseconds, or with a frame clock the time when it was set plus frameMs for every
    // pump since.
    uint32_t GetTime() override;
    // Each pump is a frame of frameMs on a simulated clock (0: back to the real clock), so that a
    // run whose game plays on a simulated clock meets delayed interface events (a menu opened
    // through the queue, hover ticks, scrolling) after the same frames however fast frames are.
    void SetFrameClock(uint32_t frameMs);
    void SetOption(uint32_t id, intptr_t value) override;

    IVideo* Video() const { return m_Video.get(); }
    bool BlocksScreenSaver() const { return m_BlockScreenSaver != 0; }
    // The screen's size: the display's current mode.
    void ScreenSize(int32_t* width, int32_t* height);
    COSWindow* FindByVideoId(uint32_t id);

    // An engine cursor as a system cursor: a CWinCursor as the colour cursor of its resource;
    // 0 (the arrow) for none or for a picture that is not 8 bits per pixel; otherwise a kCursorSize square two-colour cursor where value 0 is black,
    // the key colour transparent and every other value white.
    uintptr_t MakeOSCursor(const CCursor* cursor);
    static constexpr int32_t kCursorSize = 32;

private:
    std::unique_ptr<IVideo> m_Video;
    uint32_t m_StartTick = 0;
    uint32_t m_FrameMs = 0;       // the frame clock's step; 0: the real clock
    uint32_t m_FrameClock = 0;    // the frame clock's time
    uint32_t m_BlockScreenSaver = 0;
    CCursor* m_Cursor = nullptr;
    uintptr_t m_CursorHandle = 0;
    int32_t m_CursorShown = 0;  // the display counter: the cursor shows while it is >= 0
    COSWindow* m_CaptureHolder = nullptr;
    std::vector<TVideoMode> m_Modes;
    uint16_t m_CurrentMode = 0;
};

// A new window system over SDL2 video, or null (the reason in *error) when it cannot start.
CWindowSystem* NewOSWindowSystem(CEventQueue* queue, const char** error);

// The application's single-instance check. The name is set by the application before the call.
extern const char* g_SingleInstanceName;
// 1 when another copy of the program already holds the name, else 0 (also when the check
// cannot be made: the program then runs as the only copy). Activating the other copy's window
// is not possible here; the application reports and leaves.
int CreateSingleInstanceMutex();
void CloseSingleInstanceMutex();
// A task-modal message box; answers the button pressed (1: OK). Without a display the text goes
// to stderr.
int ShowMessageBox(const char* caption, const char* text, uint32_t flags);

class COSWindow : public CSystemWindow {
    ZR_DECLARE_CLASS()
public:
    explicit COSWindow(COSWindowSystem* windowSystem);
    ~COSWindow() override;

    void Idle() override;
    ErrName Create() override;
    ErrName Destroy() override;
    ErrName GetText(char* buffer, uint32_t size) override;
    ErrName SetText(const char* text) override;
    ErrName SetRect(const TRect16& rect, int client) override;
    void PlaceAfter(CSystemWindow* window) override;
    bool IsMouseOver(TPoint16* point) override;
    int ShowCursor(int x) override;
    int HideCursor(int x) override;
    void SetCursor(CCursor* cursor) override;
    ErrName SetOption(uint32_t id, intptr_t value) override;
    ErrName GetOption(uint32_t id, intptr_t* value) override;
    uintptr_t Handle() const override { return m_Window ? m_Window->Id() : 0; }

    // Handles one notification of the window, as a window procedure.
    void WindowProc(const TVideoEvent& event);

    // 0 outside or not yet seen, 1 inside, 2 captured.
    uint16_t MouseState() const { return m_MouseState; }
    void SetMouseState(uint16_t state) { m_MouseState = state; }
    IVideoWindow* VideoWindow() const { return m_Window.get(); }
    // Pixels uploaded to the frame texture since the window was made.
    uint64_t UploadedPixels() const { return m_UploadedPixels; }
    uint32_t StyleWord() const { return m_StyleWord; }
    // Presents the engine area scaled to fill the client area (proportions kept) instead of at
    // its own size.
    void SetScaleToFit(bool on);

    // Style words of the system window (the bits the window system reads).
    static constexpr uint32_t kStylePopup = 0x80000000;    // no frame, not resizable
    static constexpr uint32_t kStyleSizeFrame = 0x40000;   // a frame the user can drag

protected:
    void PresentRects(const TRect16* rects, uint32_t count) override;

private:
    void Paint();
    TPoint16 EnginePoint(int32_t x, int32_t y) const;
    intptr_t PointParam(int32_t x, int32_t y) const;
    void MouseSeen() {
        if (m_MouseState == 0) m_MouseState = 1;
    }
    // Makes the engine area fit the client area: centred at its size in full screen, the
    // whole client area otherwise.
    TRect16 AreaInClient() const;

    COSWindowSystem* m_OS = nullptr;
    std::unique_ptr<IVideoWindow> m_Window;
    uintptr_t m_CursorHandle = 0;
    char m_Caption[128] = {};
    char m_ClassName[64] = "OSWndClass";
    uint32_t m_ExStyle = 0;
    uint32_t m_StyleWord = kStylePopup;
    uintptr_t m_ParentHandle = 0;
    uint16_t m_MouseState = 0;
    bool m_Composing = false;
    bool m_Presented = false;
    int32_t m_FrameType = 0, m_FrameWidth = 0, m_FrameHeight = 0;
    uint64_t m_UploadedPixels = 0;
    bool m_ScaleToFit = false;
};
