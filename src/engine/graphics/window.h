// window.h -- the engine's own windows: a tree of rectangles inside one system window.
//
// The engine draws its whole interface itself. A CWindow has a rectangle in desktop
// coordinates (not relative to its parent), a style word, a parent and an ordered list of
// children: the first child is the top of the z-order. Painting runs from the last child to
// the first, hit testing from the first to the last. The root of every tree is a CDesktop
// (desktop.h), which owns the dirty rectangles and the hover, capture, focus and modal roles.
//
// Windows never draw on request: a change marks a rectangle dirty through the desktop, which
// later redraws dirty rectangles window by window into the back bitmap and presents them.
// Every change that can move the window under the pointer marks the desktop's hover dirty;
// changes of rectangles, visibility, EXTDRAWN and the tree's shape mark its regions dirty.
//
// A window owns its children. Deleting one deletes its subtree first, unlinks it, cancels
// every queued event aimed at it and tells the desktop (WindowGone), so no role and no queued
// event outlives it.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/object.h"
#include "engine/graphics/event_queue.h"

#include <cstdint>

class CCursor;
class CDC;
class CDesktop;

// Style bits common to all windows; bits from 0x10000 up belong to control types.
enum : uint32_t {
    WS_TRANSPARENT = 0x1,   // covers nothing: not used to trim, redrawn from an opaque ancestor
    WS_VISIBLE = 0x2,       // drawn and hit, with its children (templates write it as HIDDEN)
    WS_SETCURSOR = 0x4,     // the window's cursor is proposed before its children are asked
    WS_FORCECURSOR = 0x8,   // the window's cursor where no child lies under the point
    WS_COLORUPDATE = 0x10,  // colour-derived pixel values must be recomputed before drawing
    WS_COLORAWARE = 0x20,   // caches pixel values converted from colours
    WS_EXTDRAWN = 0x40,     // drawn by something else: cut out of the present region
    WS_INACTIVE = 0x100,    // never hit by the mouse (controls)
    WS_DISABLED = 0x200,
    WS_TABSTOP = 0x400,     // MODAL on dialogs
    WS_OWNWINDOW = 0x800,
    WS_OPEN = 0x1000,
};

// Mouse notifications of OnMouse besides the event codes.
enum : uint32_t {
    MN_ENTER = 1,
    MN_LEAVE = 2,
    MN_CAPTURELOST = 3,
};

constexpr TRect16 kEmptyRect16{1, 1, 0, 0};
// Room the region work gives: the working region and the opaque parts of one window.
constexpr uint32_t kVisibleRegionRoom = 128;
constexpr uint32_t kOpaqueRectRoom = 16;

class CWindow : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // Linked at the head of the parent's children (topmost), on the parent's desktop; its
    // whole rectangle is invalidated. Without a rectangle it gets the empty one. A window made
    // without a parent (a desktop) stays unlinked.
    CWindow(CWindow* parent, const TRect16* rect, uint32_t style);
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    ~CWindow() override;

    virtual void GetRect(TRect16* out) const { *out = m_Rect; }
    virtual void SetRect(const TRect16& rect, int invalidate, int moveChildren);
    virtual uint32_t GetStyle() const { return m_Style; }
    virtual void SetStyle(uint32_t style, int redraw);
    virtual void SetParent(CWindow* parent, int redraw);
    virtual void SetDesktop(CDesktop* desktop);
    virtual uint32_t GetId() const { return 0; }
    // The first direct child (from the top) with that id; grandchildren are not searched.
    virtual CWindow* FindChild(uint32_t id);
    virtual void Draw(CDC* /*dc*/, const TRect16& /*clip*/) {}
    // Called after the window's children are drawn.
    virtual void DrawOverlay(CDC* /*dc*/, const TRect16& /*clip*/) {}
    virtual void DrawChildren(CDC* dc, const TRect16& clip);
    // Null: the whole rectangle. flag 1: the window's own rectangle clips and its own children
    // may hide parts; 0: only the ancestors clip and only windows above this one hide.
    virtual void Invalidate(const TRect16* rect, int flag);
    // Visible and the point inside the rectangle (borders included).
    virtual bool ContainsPoint(TPoint16 point);
    virtual CWindow* ChildFromPoint(TPoint16 point);
    virtual CWindow* WindowFromPoint(TPoint16 point);
    // The rectangle (or the whole window) is not overlapped by any visible window above it
    // and lies inside every ancestor, all of them visible.
    virtual bool IsUnobscured(const TRect16* rect);
    // The visible part of the window, in bands; *count holds the capacity on entry and the
    // number written on return. "BUFFERTOOSMALL" when the working region or the list overflows.
    virtual ErrName GetVisibleRegion(TRect16* out, uint32_t* count, const TRect16* clip);
    // The opaque parts; callers give room for kOpaqueRectRoom.
    virtual ErrName GetOpaqueRects(TRect16* out, uint32_t* count);
    // The window that answers for the point; the cursor it proposes is written to *cursor.
    virtual CWindow* GetCursorAt(TPoint16 point, CCursor** cursor);
    virtual intptr_t OnEvent(TEvent* /*event*/) { return 0; }
    virtual void OnKey(uint32_t /*code*/, uint32_t /*keyHigh*/, uint32_t /*keyLow*/) {}
    virtual void OnMouse(uint32_t /*code*/, TPoint16 /*point*/) {}
    virtual CWindow* GetDragSource(TPoint16 point);
    virtual CWindow* GetDropTarget(TPoint16 point);

    bool HasStyle(uint32_t mask) const { return (GetStyle() & mask) == mask; }
    void ModifyStyle(uint32_t set, uint32_t clear, int redraw) { SetStyle((GetStyle() & ~clear) | set, redraw); }
    bool IsChild(const CWindow* window) const { return window && window->m_Parent == this; }
    // The child must have no parent.
    void AddChild(CWindow* child, int redraw);
    // 0 when the child is null or not a child of this window.
    int RemoveChild(CWindow* child, int redraw);
    int BringChildToTop(CWindow* child, int redraw);
    int SendChildToBottom(CWindow* child, int redraw);
    // Queues an event from this window; nothing without a queue on the desktop's system.
    void PostEvent(CWindow* target, uint32_t code, intptr_t p1, intptr_t p2, uint32_t delay);
    // Delivers at once; 0 without a queue.
    intptr_t SendEvent(CWindow* target, uint32_t code, intptr_t p1, intptr_t p2);

    CDesktop* Desktop() const { return m_Desktop; }
    CWindow* Parent() const { return m_Parent; }
    CWindow* Next() const { return m_Next; }
    CWindow* Prev() const { return m_Prev; }
    CWindow* FirstChild() const { return m_FirstChild; }
    CWindow* LastChild() const { return m_LastChild; }
    const TRect16& Rect() const { return m_Rect; }
    CCursor* Cursor() const { return m_Cursor; }
    void SetCursorField(CCursor* cursor) { m_Cursor = cursor; }

protected:
    friend class CDesktop;
    // The queue events go through: the desktop's window system's, or null.
    CEventQueue* EventQueue() const;
    uint32_t SystemTime() const;
    void MarkTreeDirty();  // regions and hover
    void LinkAtHead(CWindow* child);
    void LinkAtTail(CWindow* child);
    void Unlink(CWindow* child);

    CDesktop* m_Desktop = nullptr;
    CWindow* m_Parent = nullptr;
    TRect16 m_Rect = kEmptyRect16;
    CWindow* m_Next = nullptr;
    CWindow* m_Prev = nullptr;
    CWindow* m_FirstChild = nullptr;
    CWindow* m_LastChild = nullptr;
    uint32_t m_Style = 0;
    CCursor* m_Cursor = nullptr;
};

// Rectangle helpers the tree and the desktop share.
TRect16 IntersectRect16(const TRect16& a, const TRect16& b);
TRect16 BoundingRect16(const TRect16& a, const TRect16& b);
// (right - left + 1) x (bottom - top + 1); 0 for an empty rectangle.
uint32_t RectArea16(const TRect16& r);
TRect16 OffsetRect16(const TRect16& r, int32_t dx, int32_t dy);
