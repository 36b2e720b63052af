// window_system.h -- the engine's connection to the system's windowing: the window system and
// its system windows.
//
// CWindowSystem owns the list of system windows (a new one goes to the head), runs the message
// pump and offers capture, keyboard focus, the modal system window, cursors, key state, the
// clock and display modes. The base answers every system question with "none" and pumps
// nothing; COSWindowSystem (os_window.h) does the real work. The application makes exactly one,
// after the event queue and before the first system window, and pumps once per main-loop pass.
//
// CSystemWindow is one top-level system window as the engine sees it: the back bitmap the
// desktop draws into, the engine area (the part of the client area the desktop covers; its
// left and top are the area's offset in the client area), the present region, and the engine
// events it sends to its desktop. Presenting copies only the given rectangles clipped to the
// present region; the copying itself is the subclass's PresentRects.
//
// Display modes are numbered from 1; 0 means no mode. A mode's bitmap type is a pixel type of
// bitmap.h (16 bits per pixel: 3).
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/object.h"
#include "engine/graphics/event_queue.h"

#include <cstdint>
#include <memory>

class CBitmap;
class CCursor;
class CDC;
class CPalette;
class CSystemWindow;

extern const char ERR_CREATINGWND[];

// Options of the window systems and system windows.
enum : uint32_t {
    OPT_BLOCKSCREENSAVER = 0x2000a,
    OPT_WRITERESOURCE = 0x2000b,
    OPT_PAINTSTHROUGHDESKTOP = 0x2000c,  // non-zero: paint events are redrawn by the desktop
    OPT_STYLE = 0x10001,
    OPT_MENUHANDLE = 0x10002,
    OPT_CLASSNAME = 0x20001,
    OPT_MENU = 0x20002,
    OPT_EXSTYLE = 0x20003,
    OPT_HANDLE = 0x20004,
    OPT_PARENTHANDLE = 0x20005,
    OPT_MENUTEXT = 0x20007,
    OPT_MENUCHECK = 0x20008,
    OPT_MENUENABLE = 0x20009,
    OPT_LARGEICON = 0x20018,
    OPT_INVALIDATE = 0x20019,
    OPT_SMALLICON = 0x2001a,
    OPT_IMEPOSITION = 0x2001b,
    OPT_IMECANCEL = 0x2001c,
};

constexpr uint16_t kNoDisplayMode = 0xFFFF;

class CWindowSystem : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    explicit CWindowSystem(CEventQueue* queue);
    CWindowSystem(const CWindowSystem&) = delete;
    CWindowSystem& operator=(const CWindowSystem&) = delete;
    // Deletes every system window, then cancels the window system's events.
    ~CWindowSystem() override;

    // One pass of the message loop: 0 when the program is asked to end, else 1.
    virtual int Pump() { return Update(); }
    // Without a record: sent at once, the result answered. With one: only filled; the time is
    // answered.
    virtual intptr_t SendSystemEvent(uint32_t code, intptr_t p1, intptr_t p2, TEvent* record);
    virtual void Quit() {}
    virtual CSystemWindow* CreateSystemWindow() { return nullptr; }
    // Unlinks and deletes the window; nothing when it is not in the list.
    virtual void DestroySystemWindow(CSystemWindow* window);
    virtual CSystemWindow* SystemWindowFromPoint(TPoint16 /*screenPoint*/) { return nullptr; }
    virtual CSystemWindow* SystemWindowUnderCursor(TPoint16* /*outPoint*/) { return nullptr; }
    virtual void ShowCursor() {}
    virtual void HideCursor() {}
    virtual void SetCaptureWindow(CSystemWindow* /*window*/) {}
    virtual CCursor* GetCursor() { return nullptr; }
    virtual void SetCursor(CCursor* /*cursor*/) {}
    virtual void SetModalSystemWindow(CSystemWindow* window) { m_ModalWindow = window; }
    virtual bool IsKeyDown(uint32_t /*virtualKey*/) { return false; }
    virtual CSystemWindow* GetFocusSystemWindow() { return nullptr; }
    virtual void SetFocusSystemWindow(CSystemWindow* /*window*/) {}
    virtual uint16_t GetCurrentMode() { return 0; }
    // 1 when the mode is in use afterwards, 0 when it could not be set.
    virtual int SetMode(uint16_t /*mode*/) { return 0; }
    // index + 1 when mode index + 1 exists, else 0: walk with NextMode(0), then the answers.
    virtual uint16_t NextMode(uint16_t /*index*/) { return 0; }
    virtual int GetModeInfo(uint16_t /*mode*/, int32_t* /*width*/, int32_t* /*height*/, int* /*type*/) { return 0; }
    // Milliseconds of the system's clock (32 bits, compared unsigned).
    virtual uint32_t GetTime() { return 0; }
    virtual void Beep() {}
    virtual void SetOption(uint32_t /*id*/, intptr_t /*value*/) {}
    // The system window whose system handle this is; null for 0 or when there is none.
    virtual CSystemWindow* FindSystemWindow(uintptr_t handle);

    // The idle call of every system window, then the queue delivers what is due (at most 100).
    int Update();

    CEventQueue* Queue() const { return m_Queue; }
    CSystemWindow* FirstWindow() const { return m_Windows; }
    CSystemWindow* ModalWindow() const { return m_ModalWindow; }
    bool AppActive() const { return m_AppActive != 0; }
    void SetAppActive(bool on) { m_AppActive = on ? 1 : 0; }
    void SetDefaultTarget(void* target, uint16_t kind) {
        m_DefaultTarget = target;
        m_DefaultTargetKind = kind;
    }

protected:
    friend class CSystemWindow;
    CEventQueue* m_Queue = nullptr;
    CSystemWindow* m_Windows = nullptr;
    void* m_DefaultTarget = nullptr;
    uint16_t m_DefaultTargetKind = EVT_DEFAULT;
    CSystemWindow* m_ModalWindow = nullptr;
    uint32_t m_AppActive = 1;
};

// The smallest mode of the type at least width x height (of equal sizes the last one listed);
// kNoDisplayMode when there is none.
uint16_t FindDisplayMode(CWindowSystem* windowSystem, int32_t width, int32_t height, int bitmapType);

// Hit-test callback of a system window: a border code for the engine point.
using THitTest = int (*)(CSystemWindow* window, TPoint16 point, void* context);

class CSystemWindow : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // Linked at the head of the window system's list.
    explicit CSystemWindow(CWindowSystem* windowSystem);
    CSystemWindow(const CSystemWindow&) = delete;
    CSystemWindow& operator=(const CSystemWindow&) = delete;
    // Cancels the window's events, tells its desktop it is gone (EV_DELETING, the desktop
    // deletes itself), frees the back bitmap and the region, and leaves the list.
    ~CSystemWindow() override;

    // Sends the idle event to the event target.
    virtual void Idle();
    virtual intptr_t SendEvent(uint32_t code, intptr_t p1, intptr_t p2, TEvent* record);
    // -1: the current display mode's type; 0: no back bitmap. "ALLOCFAIL" (and no bitmap) when
    // it cannot be made.
    virtual ErrName SetBitmapType(int type);
    virtual ErrName Create() { return nullptr; }
    // Frees the back bitmap and sends EV_OSWINDOWDESTROYED.
    virtual ErrName Destroy();
    virtual void ScreenToClient(TPoint16* point);
    virtual void ClientToScreen(TPoint16* point);
    virtual ErrName GetText(char* buffer, uint32_t size);
    virtual ErrName SetText(const char* /*text*/) { return nullptr; }
    // client: the engine area at (0, 0); otherwise the outer rectangle.
    virtual void GetRect(TRect16* out, int client);
    virtual ErrName SetRect(const TRect16& rect, int client);
    virtual void PlaceAfter(CSystemWindow* /*window*/) {}
    virtual void SetScrollSize(int32_t /*width*/, int32_t /*height*/) {}
    virtual void SetScrollPos(int32_t /*x*/, int32_t /*y*/) {}
    // backBuffer 1: a memory context over the back bitmap (null without one). The base has no
    // context that draws straight onto the window.
    virtual CDC* GetDC(int backBuffer);
    // Deletes the context; for the back-buffer context the rectangles (engine-area
    // coordinates) are presented, clipped to the present region.
    virtual void ReleaseDC(CDC* dc, const TRect16* rects, uint32_t count);
    virtual ErrName SetPresentRegion(const TRect16* rects, uint32_t count);
    // Copies entries into the back bitmap's palette and sends EV_PALETTECHANGED.
    virtual ErrName SetPalette(CPalette* palette, uint32_t targetIndex, uint32_t sourceIndex, int32_t count);
    virtual ErrName GetPalette(CPalette* /*palette*/) { return ERR_UNKNOWN; }
    virtual bool IsMouseOver(TPoint16* point);
    virtual int ShowCursor(int /*x*/) { return 0; }
    virtual int HideCursor(int /*x*/) { return 0; }
    virtual CCursor* GetCursor() { return m_Cursor; }
    virtual void SetCursor(CCursor* /*cursor*/) {}
    virtual ErrName SetOption(uint32_t /*id*/, intptr_t /*value*/) { return nullptr; }
    // Leaves *value untouched for options it does not know.
    virtual ErrName GetOption(uint32_t /*id*/, intptr_t* /*value*/) { return nullptr; }
    // The system handle FindSystemWindow matches; 0 without one.
    virtual uintptr_t Handle() const { return 0; }

    void SetEventTarget(void* target, uint16_t kind) {
        m_EventTarget = target;
        m_EventTargetKind = kind;
    }
    void* EventTarget() const { return m_EventTarget; }
    CWindowSystem* WindowSystem() const { return m_WindowSystem; }
    CSystemWindow* Next() const { return m_Next; }
    CBitmap* BackBitmap() const { return m_BackBitmap.get(); }
    const TRect16& EngineArea() const { return m_Rect; }
    bool FullScreen() const { return m_FullScreen != 0; }
    void SetFullScreenFlag(bool on) { m_FullScreen = on ? 1 : 0; }
    void SetFreeAfterPresent(bool on) { m_FreeAfterPresent = on ? 1 : 0; }
    // Null: everything is presented.
    const TRect16* PresentRegion(uint32_t* count) const {
        *count = m_PresentCount;
        return m_PresentRegion.get();
    }
    void SetHitTest(THitTest hitTest, void* context) {
        m_HitTest = hitTest;
        m_HitTestContext = context;
    }
    void GetSizeLimits(int32_t* minW, int32_t* minH, int32_t* maxW, int32_t* maxH) const {
        *minW = m_MinWidth, *minH = m_MinHeight, *maxW = m_MaxWidth, *maxH = m_MaxHeight;
    }
    // The tracking limits a window made afterwards (Create) is given.
    void SetSizeLimits(int16_t minW, int16_t minH, int16_t maxW, int16_t maxH) {
        m_MinWidth = minW, m_MinHeight = minH, m_MaxWidth = maxW, m_MaxHeight = maxH;
    }
    THitTest HitTestCallback() const { return m_HitTest; }
    void* HitTestContext() const { return m_HitTestContext; }
    uint32_t BackDcTime() const { return m_BackDcTime; }

protected:
    friend class CWindowSystem;
    // Copies the rectangles (engine-area coordinates, inside the back bitmap) of the back
    // bitmap to the screen. The base has no screen.
    virtual void PresentRects(const TRect16* /*rects*/, uint32_t /*count*/) {}
    // Clips the rectangles to the present region into a work list and presents it.
    void PresentClipped(const TRect16* rects, uint32_t count);

    CWindowSystem* m_WindowSystem = nullptr;
    CSystemWindow* m_Next = nullptr;
    uint32_t m_FullScreen = 1;
    TRect16 m_Rect{0, 0, -1, -1};
    TRect16 m_OuterRect{0, 0, -1, -1};
    std::unique_ptr<CBitmap> m_BackBitmap;
    uint32_t m_FreeAfterPresent = 0;
    void* m_EventTarget = nullptr;
    uint16_t m_EventTargetKind = EVT_DEFAULT;
    THitTest m_HitTest = nullptr;
    int16_t m_MinWidth = 0, m_MinHeight = 0;
    int16_t m_MaxWidth = 32000, m_MaxHeight = 32000;
    uint32_t m_CreateTime = 0;
    uint32_t m_ScreenDcTime = 0, m_BackDcTime = 0;
    uint32_t m_ScreenDcAcquired = 0, m_BackDcAcquired = 0;
    void* m_HitTestContext = nullptr;
    std::unique_ptr<TRect16[]> m_PresentRegion;
    uint32_t m_PresentCount = 0;
    int16_t m_HScrollRange = 0, m_VScrollRange = 0;
    CCursor* m_Cursor = nullptr;
};
