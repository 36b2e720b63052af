// tool_wnd.h -- the base of the editor's map tools and the sized brush.
//
// A tool is a transparent window laid over the map view window with its rectangle. It turns the
// engine's mouse events into tool operations in view coordinates, holds the mouse capture while
// a button is held and hands every key on to the map view. Exactly one tool is current:
// SetCurrentTool activates the new one and deletes the old one. When the old one is running one
// of its own handlers at the time, its deletion waits until that handler has returned.
//
// At most one mouse event is handled per view frame: a move in the frame of an earlier event
// (another move or a button) is dropped, so a burst of moves costs one tool update.
//
// The sized brush adds a square brush of sizes 0..4 drawn as an outline over the map, the keys
// "brushminus" and "brushplus", the map-region undo keys "undo" and "redo" (for brushes that
// push snapshots), and its size line in the status line. While a button is held it swallows
// keys, so a stroke is never undone while it runs.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/window.h"

#include <cstdint>

class CDC;
class CZRView;

class CZRToolWnd : public CWindow {
    ZR_DECLARE_CLASS()
public:
    // A child of the view window over its rectangle, transparent and visible.
    explicit CZRToolWnd(CWindow* viewWindow);
    ~CZRToolWnd() override;

    // The paint: the tool draws in view coordinates.
    void Draw(CDC* dc, const TRect16& clip) override;
    // Hands the key to the map view window.
    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    // Activate's own move comes back as an event and goes to OnMouse.
    intptr_t OnEvent(TEvent* event) override;

    virtual void Draw(CDC* dc) = 0;
    virtual void UpdateStatus() = 0;
    // Takes the focus and posts itself a move at the desktop's pointer, so it updates at once.
    virtual void Activate();
    virtual void ReadSettings(CWindow* panel) = 0;
    virtual void ShowSettings(CWindow* panel) = 0;
    virtual void OnMove(int32_t x, int32_t y) = 0;
    virtual void OnLeftDown(int32_t x, int32_t y) = 0;
    virtual void OnLeftDrag(int32_t x, int32_t y) = 0;
    virtual void OnLeftUp(int32_t x, int32_t y) = 0;
    virtual void OnRightDown(int32_t x, int32_t y) = 0;
    virtual void OnRightDrag(int32_t x, int32_t y) = 0;
    virtual void OnRightUp(int32_t x, int32_t y) = 0;
    virtual void OnLeftDouble(int32_t x, int32_t y) = 0;
    virtual void OnRightDouble(int32_t x, int32_t y) = 0;
    // The view scrolled under the pointer by (dx, dy): the current position follows, clamped to
    // the map, and goes to the drag or move operation as a move would.
    virtual void ScrollShift(int32_t dx, int32_t dy);
    virtual void OnReplaced(CZRToolWnd* next) { (void)next; }

    bool IsLeftHeld() const { return m_LeftHeld; }
    bool IsRightHeld() const { return m_RightHeld; }
    TPoint GetCurrentPos() const { return TPoint{m_X, m_Y}; }
    CWindow* GetViewWindow() const { return m_ViewWindow; }

protected:
    // The frame number the mouse filter compares: the view window's paints, one a frame also
    // when nothing in the view needed drawing.
    virtual uint32_t ViewFrame() const;
    // The view the tool lies over (null without one).
    CZRView* View() const;
    // The point clamped to the map's extent in view coordinates.
    TPoint ClampToMap(TPoint p) const;
    void MoveTo(TPoint p);

    CWindow* m_ViewWindow;
    bool m_LeftHeld = false;
    bool m_RightHeld = false;
    int32_t m_X = 0;
    int32_t m_Y = 0;
    CWindow* m_PreviousCapture = nullptr;

private:
    void TakeCapture();
    void ReleaseCapture();
};

// Marks the tool as running one of its handlers for the scope's life: a tool replaced meanwhile
// (SetCurrentTool) is deleted only when the outermost handler returns. The mouse handlers hold
// one; a tool's own event or key handler that may replace the tool holds one too.
class CZRToolHandlerScope {
public:
    explicit CZRToolHandlerScope(CZRToolWnd* tool);
    ~CZRToolHandlerScope();
    CZRToolHandlerScope(const CZRToolHandlerScope&) = delete;
    CZRToolHandlerScope& operator=(const CZRToolHandlerScope&) = delete;
};

// Makes the tool current (null: none) for the owner (the panel or dialog that made it); the old
// tool gets OnReplaced, loses the focus it still holds and is deleted.
void SetCurrentTool(CWindow* owner, CZRToolWnd* tool);
CZRToolWnd* GetCurrentTool();
CWindow* GetCurrentToolOwner();
// Back to no tool and no remembered frame (the edit mode's end; tests).
void ResetToolState();

// Lets the editor's bars reach the current tool (its status line); the program's start installs
// it, Remove takes it back.
void InstallMapToolHooks();
void RemoveMapToolHooks();

// Marks a view rectangle of the map view for redrawing.
void InvalidateMapViewRect(const TRect& rect);

class CZRSizedBrush : public CZRToolWnd {
public:
    static constexpr int32_t kMaxSize = 4;
    static constexpr uint32_t kOutlineColour = 0x7FFF;

    using CZRToolWnd::CZRToolWnd;

    void Draw(CDC* dc) override;
    using CZRToolWnd::Draw;
    void UpdateStatus() override;
    void OnMove(int32_t x, int32_t y) override;
    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void ReadSettings(CWindow* panel) override { (void)panel; }
    void ShowSettings(CWindow* panel) override { (void)panel; }
    void OnLeftDown(int32_t, int32_t) override {}
    void OnLeftDrag(int32_t, int32_t) override {}
    void OnLeftUp(int32_t, int32_t) override {}
    void OnRightDown(int32_t, int32_t) override {}
    void OnRightDrag(int32_t, int32_t) override {}
    void OnRightUp(int32_t, int32_t) override {}
    void OnLeftDouble(int32_t, int32_t) override {}
    void OnRightDouble(int32_t, int32_t) override {}

    // The brush's grid step in map units (0 in the base).
    virtual int32_t GetCellSize() const { return 0; }
    // Invalidates the old outline, takes the current position and size as the outline's and
    // invalidates the new one.
    virtual void MoveOutline();
    virtual void OnRedo();
    virtual void OnUndo();
    virtual int32_t GetSize() const { return m_Size; }

    int32_t GetBrushSize() const { return m_Size; }
    void SetBrushSize(int32_t size) { m_Size = size < 0 ? 0 : size > kMaxSize ? kMaxSize : size; }
    TPoint GetOutlinePos() const { return TPoint{m_OutlineX, m_OutlineY}; }
    void EnableUndo(bool on) { m_UndoEnabled = on; }

    // The map square the outline at view point (x, y) covers for a size and cell size: the
    // point's map position snapped to the nearest multiple of the cell, (size + 0.5) x cell on
    // each side (rounded down).
    static TRect OutlineMapRect(int32_t x, int32_t y, int32_t size, int32_t cell);

protected:
    // The view rectangle around the outline drawn at (x, y) with the size.
    TRect OutlineViewRect(int32_t x, int32_t y, int32_t size) const;
    // Redraws what the last undo or redo restored.
    void RedrawRestored();

    int32_t m_Size = 0;
    int32_t m_OutlineX = -1;
    int32_t m_OutlineY = -1;
    int32_t m_OutlineSize = 0;
    bool m_UndoEnabled = false;
};
