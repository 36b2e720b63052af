// desktop.h -- the root of a window tree and its bridge to one system window.
//
// The desktop receives every event its system window sends and routes it: mouse events to the
// capture window or the window under the pointer, keys and the wheel to the focus window, a
// modal window restricting both. It keeps the hover window in line with the pointer.
//
// Dirty rectangles (desktop coordinates) collect in a fixed list of kDirtyMax. A new rectangle
// is clipped by its window's ancestors, trimmed at its edges by opaque windows above it
// (TRIMDIRTY), then merged with every entry whose bounding box with it is smaller than the two
// areas together (so overlapping rectangles always merge); a full list merges the new rectangle
// with its last entry. Nothing is ever dropped.
//
// Rendering copies the list, redraws each rectangle through RenderRect (which descends into a
// child that covers more than half of it, so a large window hidden by a child is not drawn
// first) into the system window's back bitmap and hands the rectangles to the system window to
// present. The present region, the union of what visible windows cover, keeps presenting from
// copying pixels that no window owns.
//
// The desktop lives as long as its system window: it deletes itself when the system window
// reports that it is gone (EV_DELETING).
#pragma once

#include "engine/graphics/window.h"

#include <vector>

class CSystemWindow;
class CWindowSystem;

// Bits of the desktop's own style word.
enum : uint32_t {
    DS_TRIMDIRTY = 0x100,
    DS_FLASHDIRTY = 0x200,   // a frame around each redrawn rectangle (a debugging aid)
    DS_NORENDER = 0x400,
    DS_NOPRESENT = 0x800,    // render into the back bitmap but present nothing
    DS_LEFTPRESSED = 0x1000, // a left press was delivered since the hover window changed
    DS_RIGHTPRESSED = 0x2000,
    DS_FIXEDSIZE = 0x4000,   // keeps its size when the system window is resized
};

constexpr uint32_t kDirtyMax = 50;

// While a drag runs, the drag manager adjusts the cursor that the hover update chose; it
// installs this hook when it starts (null: no manager).
using TDragCursorHook = void (*)(CCursor** cursor);
void SetDragCursorHook(TDragCursorHook hook);
constexpr uint32_t kRegionMax = 50;

class CDesktop : public CWindow {
    ZR_DECLARE_CLASS()
public:
    explicit CDesktop(CSystemWindow* systemWindow);
    ~CDesktop() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    CWindow* GetCursorAt(TPoint16 point, CCursor** cursor) override;
    intptr_t OnEvent(TEvent* event) override;

    virtual void SetModal(CWindow* window);
    virtual CWindow* GetCapture() const { return m_Capture; }
    virtual void SetCapture(CWindow* window);
    virtual void UpdateHover(int force);
    virtual CWindow* GetFocus() const { return m_Focus; }
    virtual void SetFocus(CWindow* window);
    virtual void AddDirtyRect(TRect16 rect, CWindow* window, int flag);
    virtual void UpdateRegions(int force);
    virtual void Render();
    virtual void RenderRect(CDC* dc, TRect16 rect, CWindow* window);
    virtual void DrawWindowRect(CDC* dc, TRect16 rect, CWindow* window);
    // COLORUPDATE on every COLORAWARE window of the tree.
    virtual void MarkColorUpdate();
    // Drops the window from every role; returns 1.
    virtual int WindowGone(CWindow* window);
    // Hides every visible window of the desktop, remembering them; ShowWindows shows again those
    // that still exist (a window deleted meanwhile is forgotten). Windows made in between are
    // not touched. A second HideWindows before ShowWindows adds to the list.
    void HideWindows();
    void ShowWindows();

    CSystemWindow* SystemWindow() const { return m_SystemWindow; }
    CWindowSystem* WindowSystem() const { return m_WindowSystem; }
    CWindow* GetModal() const { return m_Modal; }
    CWindow* GetHover() const { return m_Hover; }
    CWindow* GetPreviousFocus() const { return m_PreviousFocus; }
    uint32_t DirtyCount() const { return m_DirtyCount; }
    const TRect16& DirtyAt(uint32_t i) const { return m_Dirty[i]; }
    uint32_t FrameCount() const { return m_FrameCount; }
    uint32_t RegionSerial() const { return m_RegionSerial; }
    bool HoverDirty() const { return m_HoverDirty != 0; }
    bool RegionsDirty() const { return m_RegionsDirty != 0; }
    void MarkHoverDirty() { m_HoverDirty = 1; }
    void MarkRegionsDirty() { m_RegionsDirty = 1; }
    TPoint16 MousePos() const { return m_MousePos; }
    // Whether the pointer is over the window now: MousePos is where it was last seen.
    bool MouseInside() const { return m_MouseInside != 0; }
    TPoint16 Scroll() const { return TPoint16{m_ScrollX, m_ScrollY}; }

private:
    // Whether keys and the wheel may reach the focus window under the modal window.
    bool ModalAllows() const;
    void HandleMouse(TEvent* event);
    void HandleResize();
    void ClearPressed() { m_Style &= ~(DS_LEFTPRESSED | DS_RIGHTPRESSED); }
    void TrimByWindowsAbove(TRect16* r, CWindow* window, int flag);
    void AddToRegion(TRect16* region, uint32_t* count, CWindow* window, const TRect16& clip);

    CSystemWindow* m_SystemWindow = nullptr;
    CWindowSystem* m_WindowSystem = nullptr;
    TRect16 m_Dirty[kDirtyMax] = {};
    uint32_t m_DirtyCount = 0;
    TRect16 m_Rendering[kDirtyMax] = {};
    uint32_t m_RenderingCount = 0;
    uint32_t m_FrameCount = 0xFFFFFFFF;
    CWindow* m_Hover = nullptr;
    CWindow* m_Capture = nullptr;
    CWindow* m_Focus = nullptr;
    CWindow* m_PreviousFocus = nullptr;
    CWindow* m_Modal = nullptr;
    uint32_t m_RegionSerial = 0xFFFFFFFF;
    uint32_t m_HoverDirty = 1;
    uint32_t m_RegionsDirty = 1;
    uint32_t m_BackgroundPixel = 0;
    TPoint16 m_MousePos{-1, -1};
    uint32_t m_MouseInside = 0;
    int16_t m_ScrollX = 0;
    int16_t m_ScrollY = 0;
    uint32_t m_FlashPixel = 0;
    std::vector<CWindow*> m_Hidden;
};
