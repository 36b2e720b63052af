/*
 * Keeps a tree of rectangles linked by parent and sibling pointers, and uses that order for
 * painting, hit testing and working out what shows. A change updates the fields first or last
 * depending on whether the old or new state must be repainted, marks the desktop's regions or
 * hover dirty and hands rectangles to its dirty list; painting comes later through DrawChildren.
 * Questions about a point go down from parent to child, while questions about visibility climb
 * from a window to the root, looking at the siblings above it on each level. A subtree shares one
 * desktop pointer, through which events reach the queue.
 */
#include "engine/graphics/window.h"

#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/rect_list.h"
#include "engine/graphics/window_system.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CWindow, CObject, "CWindow")

TRect16 IntersectRect16(const TRect16& a, const TRect16& b) {
    // Edges are inclusive, so {0,0,9,9} and {9,0,20,9} share the one-pixel column {9,0,9,9}.
    // Without a common pixel the crossed edges are replaced by kEmptyRect16, giving every miss the
    // same value.
    TRect16 r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    return Rect16Empty(r) ? kEmptyRect16 : r;
}

TRect16 BoundingRect16(const TRect16& a, const TRect16& b) {
    // An empty operand must not take part in the minimum and maximum: kEmptyRect16 (1,1,0,0)
    // joined with {10,10,20,20} would otherwise give {1,1,20,20}.
    if (Rect16Empty(a)) return b;
    if (Rect16Empty(b)) return a;
    return TRect16{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

uint32_t RectArea16(const TRect16& r) {
    if (Rect16Empty(r)) return 0;
    // {0,0,9,4} gives 10 x 5 = 50. The factors are unsigned because a product such as 50000 x
    // 50000 passes the signed 32-bit range.
    return static_cast<uint32_t>(int32_t{r.right} - r.left + 1) * static_cast<uint32_t>(int32_t{r.bottom} - r.top + 1);
}

TRect16 OffsetRect16(const TRect16& r, int32_t dx, int32_t dy) {
    // The sums are narrowed back to 16 bits, so the caller must keep the moved edges within the
    // int16_t range.
    return TRect16{static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy),
                   static_cast<int16_t>(r.right + dx), static_cast<int16_t>(r.bottom + dy)};
}

namespace window_detail {

bool Overlaps(const TRect16& a, const TRect16& b) { return !Rect16Empty(IntersectRect16(a, b)); }

}  // namespace window_detail

CWindow::CWindow(CWindow* parent, const TRect16* rect, uint32_t style) {
    if (rect) m_Rect = *rect;
    m_Style = style;
    // Starting with the update bit set makes the first drawing compute the cached pixel values.
    if (m_Style & WS_COLORAWARE) m_Style |= WS_COLORUPDATE;
    if (!parent) return;
    parent->LinkAtHead(this);
    // Virtual calls made during construction run CWindow's own versions; overrides of SetDesktop
    // or Invalidate in a derived class are not reached from here.
    SetDesktop(parent->m_Desktop);
    MarkTreeDirty();
    Invalidate(nullptr, 0);
}

// The loop over the children ends because each child's destructor removes it from this window,
// which moves m_FirstChild on. Nothing is invalidated here; whoever deletes a visible window
// arranges the repaint.
CWindow::~CWindow() {
    while (m_FirstChild) delete m_FirstChild;
    if (m_Parent) m_Parent->RemoveChild(this, 0);
    // Unlinking leaves m_Desktop set, so the queue can still be found at this point.
    if (CEventQueue* queue = EventQueue()) queue->ClearTarget(static_cast<CWindow*>(this));
    // A desktop clears its own field before this runs, so only tree members report.
    if (m_Desktop) m_Desktop->WindowGone(this);
}

CEventQueue* CWindow::EventQueue() const {
    if (!m_Desktop || !m_Desktop->WindowSystem()) return nullptr;
    return m_Desktop->WindowSystem()->Queue();
}

uint32_t CWindow::SystemTime() const {
    return m_Desktop && m_Desktop->WindowSystem() ? m_Desktop->WindowSystem()->GetTime() : 0;
}

void CWindow::MarkTreeDirty() {
    if (!m_Desktop) return;
    m_Desktop->MarkRegionsDirty();
    m_Desktop->MarkHoverDirty();
}

// The child must not be in any list, since its old links are overwritten without repairing its
// former neighbours. Setting the desktop and marking the tree dirty is left to the callers.
void CWindow::LinkAtHead(CWindow* child) {
    child->m_Parent = this;
    child->m_Prev = nullptr;
    child->m_Next = m_FirstChild;
    if (m_FirstChild) m_FirstChild->m_Prev = child;
    else m_LastChild = child;
    m_FirstChild = child;
}

void CWindow::LinkAtTail(CWindow* child) {
    child->m_Parent = this;
    child->m_Next = nullptr;
    child->m_Prev = m_LastChild;
    if (m_LastChild) m_LastChild->m_Next = child;
    else m_FirstChild = child;
    m_LastChild = child;
}

// The neighbours, or the parent's end pointers, are joined before the child's own links are
// cleared. m_Desktop stays as it was.
void CWindow::Unlink(CWindow* child) {
    if (child->m_Prev) child->m_Prev->m_Next = child->m_Next;
    else m_FirstChild = child->m_Next;
    if (child->m_Next) child->m_Next->m_Prev = child->m_Prev;
    else m_LastChild = child->m_Prev;
    child->m_Next = child->m_Prev = child->m_Parent = nullptr;
}

void CWindow::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    if (rect == m_Rect) return;
    const TRect16 old = m_Rect;
    m_Rect = rect;
    MarkTreeDirty();
    const int32_t dx = int32_t{rect.left} - old.left, dy = int32_t{rect.top} - old.top;
    if (moveChildren && (dx != 0 || dy != 0)) {
        // Children hold desktop coordinates and must be shifted by the same distance: a move from
        // left 10 to left 15 takes a child at 12 to 17. They are not invalidated themselves, as
        // drawing clips them to this window. Resizing at the right or bottom edge gives dx = dy =
        // 0 and leaves them in place.
        for (CWindow* c = m_FirstChild; c; c = c->m_Next) c->SetRect(OffsetRect16(c->m_Rect, dx, dy), 0, 1);
    }
    if (invalidate) {
        TRect16 parts[4];
        SplitRectAround(old, rect, &parts[0], &parts[1], &parts[2], &parts[3]);
        for (const TRect16& part : parts) {
            // Flag 0 matters: m_Rect is already the new rectangle, and clipping to it would
            // discard the pieces of the old area.
            if (!Rect16Empty(part)) Invalidate(&part, 0);
        }
        Invalidate(&rect, 0);
    }
}

void CWindow::SetStyle(uint32_t style, int redraw) {
    const uint32_t old = m_Style;
    if (style == old) return;
    if (m_Desktop) {
        // The exclusive or leaves just the changed bits: 0x2 to 0x42 changes WS_EXTDRAWN and
        // dirties the regions, while 0x2 to 0x202 touches the hover alone.
        if ((old ^ style) & (WS_VISIBLE | WS_EXTDRAWN)) m_Desktop->MarkRegionsDirty();
        m_Desktop->MarkHoverDirty();
    }
    // Hiding: the area is invalidated while the window still counts as visible, so it is
    // repainted from what lies beneath.
    if (redraw && (old & WS_VISIBLE) && !(style & WS_VISIBLE)) {
        Invalidate(nullptr, 0);
        m_Style = style;
        return;
    }
    // When showing, the style is stored before invalidating, so the window already counts as
    // visible.
    m_Style = style;
    if (redraw) Invalidate(nullptr, 0);
}

// The new parent must lie outside this window's own subtree, or the links would form a loop. With
// a null parent the window ends up unlinked and its deletion falls to the caller.
void CWindow::SetParent(CWindow* parent, int redraw) {
    if (parent == m_Parent) return;
    if (m_Parent) m_Parent->RemoveChild(this, redraw);
    if (!parent) return;
    parent->LinkAtHead(this);
    SetDesktop(parent->m_Desktop);
    MarkTreeDirty();
    if (redraw) Invalidate(nullptr, 0);
}

void CWindow::SetDesktop(CDesktop* desktop) {
    // Stopping here without visiting the children relies on the whole subtree already sharing this
    // desktop.
    if (desktop == m_Desktop) return;
    // The old desktop is told before the field changes; the recursion below makes every descendant
    // report in the same way.
    if (m_Desktop) m_Desktop->WindowGone(this);
    m_Desktop = desktop;
    for (CWindow* c = m_FirstChild; c; c = c->m_Next) c->SetDesktop(desktop);
}

CWindow* CWindow::FindChild(uint32_t id) {
    for (CWindow* c = m_FirstChild; c; c = c->m_Next) {
        if (c->GetId() == id) return c;
    }
    return nullptr;
}

void CWindow::DrawChildren(CDC* dc, const TRect16& clip) {
    for (CWindow* c = m_LastChild; c; c = c->m_Prev) {
        // Skipping a hidden child skips its whole subtree, whatever the styles of its descendants.
        if (!(c->GetStyle() & WS_VISIBLE)) continue;
        const TRect16 inner = IntersectRect16(clip, c->m_Rect);
        if (Rect16Empty(inner)) continue;
        dc->SetClipRect(inner);
        c->Draw(dc, inner);
        c->DrawChildren(dc, inner);
        c->DrawOverlay(dc, inner);
    }
    // Restoring the clip is what lets the caller's DrawOverlay, which runs right after this
    // returns, draw within its own rectangle instead of the last child's.
    dc->SetClipRect(clip);
}

void CWindow::Invalidate(const TRect16* rect, int flag) {
    if (m_Desktop) m_Desktop->AddDirtyRect(rect ? *rect : m_Rect, this, flag);
}

bool CWindow::ContainsPoint(TPoint16 p) {
    return (GetStyle() & WS_VISIBLE) && p.x >= m_Rect.left && p.x <= m_Rect.right && p.y >= m_Rect.top &&
           p.y <= m_Rect.bottom;
}

CWindow* CWindow::ChildFromPoint(TPoint16 p) {
    for (CWindow* c = m_FirstChild; c; c = c->m_Next) {
        if (c->ContainsPoint(p)) return c;
    }
    return nullptr;
}

CWindow* CWindow::WindowFromPoint(TPoint16 p) {
    if (!ContainsPoint(p)) return nullptr;
    CWindow* c = ChildFromPoint(p);
    if (!c) return this;
    CWindow* w = c->WindowFromPoint(p);
    // An override may answer null for a point its ContainsPoint accepted; the child itself is
    // taken then.
    return w ? w : c;
}

bool CWindow::IsUnobscured(const TRect16* rect) {
    const TRect16 r = rect ? IntersectRect16(m_Rect, *rect) : m_Rect;
    // Each level tests the siblings above by their full rectangles, opaque or not, so the answer
    // can be false where GetVisibleRegion would still find everything showing. This window's own
    // visibility and its children are not looked at.
    for (CWindow* w = this; w->m_Parent; w = w->m_Parent) {
        for (CWindow* s = w->m_Prev; s; s = s->m_Prev) {
            if ((s->GetStyle() & WS_VISIBLE) && window_detail::Overlaps(s->m_Rect, r)) return false;
        }
        CWindow* p = w->m_Parent;
        if (!(p->GetStyle() & WS_VISIBLE) || !RectInside(r, p->m_Rect)) return false;
    }
    return true;
}

ErrName CWindow::GetVisibleRegion(TRect16* out, uint32_t* count, const TRect16* clip) {
    TRect16 region[kVisibleRegionRoom];
    uint32_t n = 0;
    const TRect16 start = clip ? IntersectRect16(m_Rect, *clip) : m_Rect;
    if (!Rect16Empty(start)) region[n++] = start;
    CWindow* w = this;
    for (;;) {
        for (CWindow* s = w->m_Prev; s; s = s->m_Prev) {
            if (!(s->GetStyle() & WS_VISIBLE)) continue;
            TRect16 opaque[kOpaqueRectRoom];
            uint32_t opaqueCount = kOpaqueRectRoom;
            // A sibling that reports an error instead of its opaque parts is treated as hiding
            // nothing.
            if (s->GetOpaqueRects(opaque, &opaqueCount)) continue;
            // Subtracting can add rectangles: cutting {3,3,5,5} out of {0,0,9,9} leaves four
            // pieces, which is why the working list can run full.
            if (ErrName err = SubtractRects(region, &n, kVisibleRegionRoom, opaque, opaqueCount)) return err;
        }
        CWindow* p = w->m_Parent;
        if (!p) break;
        if (!(p->GetStyle() & WS_VISIBLE)) {
            *count = 0;
            // A hidden ancestor is a successful answer with no rectangles, not an error.
            return nullptr;
        }
        ClipRectList(region, &n, p->m_Rect);
        w = p;
    }
    // At the root: only the part inside the system window's client area shows.
    if (m_Desktop && w == m_Desktop && m_Desktop->SystemWindow()) {
        TRect16 client;
        m_Desktop->SystemWindow()->GetRect(&client, 1);
        const TPoint16 scroll = m_Desktop->Scroll();
        // The scroll position moves the client area into desktop coordinates: {0,0,799,599}
        // scrolled by (0,100) becomes {0,100,799,699}.
        ClipRectList(region, &n, OffsetRect16(client, scroll.x, scroll.y));
    }
    return MergeRectsToBands(region, n, out, count);
}

ErrName CWindow::GetOpaqueRects(TRect16* out, uint32_t* count) {
    out[0] = m_Rect;
    *count = 1;
    return nullptr;
}

CWindow* CWindow::GetCursorAt(TPoint16 p, CCursor** cursor) {
    // A child asked later may overwrite this proposal. If no window on the path proposes one,
    // *cursor keeps the caller's value, so it must be set beforehand.
    if (HasStyle(WS_SETCURSOR)) *cursor = m_Cursor;
    if (CWindow* c = ChildFromPoint(p)) return c->GetCursorAt(p, cursor);
    if (HasStyle(WS_FORCECURSOR)) *cursor = m_Cursor;
    return this;
}

CWindow* CWindow::GetDragSource(TPoint16 p) {
    // Only the topmost child under the point is asked, and a window without one answers null; a
    // class that can be dragged has to override this.
    CWindow* c = ChildFromPoint(p);
    return c ? c->GetDragSource(p) : nullptr;
}

CWindow* CWindow::GetDropTarget(TPoint16 p) {
    for (CWindow* c = m_FirstChild; c; c = c->m_Next) {
        if (!c->ContainsPoint(p)) continue;
        // Unlike the search for a drag source, a refusal here lets the next lower sibling under
        // the point be asked.
        if (CWindow* t = c->GetDropTarget(p)) return t;
    }
    return nullptr;
}

void CWindow::AddChild(CWindow* child, int redraw) {
    if (!child || child->m_Parent) return;
    LinkAtHead(child);
    child->SetDesktop(m_Desktop);
    MarkTreeDirty();
    if (redraw) child->Invalidate(nullptr, 0);
}

int CWindow::RemoveChild(CWindow* child, int redraw) {
    if (!child || child->m_Parent != this) return 0;
    MarkTreeDirty();
    // This has to come before Unlink, which clears the links by which ancestors and covering
    // siblings are found. The removed child is not deleted; it now belongs to the caller.
    if (redraw) child->Invalidate(nullptr, 0);
    Unlink(child);
    return 1;
}

int CWindow::BringChildToTop(CWindow* child, int redraw) {
    if (!RemoveChild(child, 0)) return 0;
    LinkAtHead(child);
    // Within the same desktop this returns at once, so restacking does not report the window as
    // gone.
    child->SetDesktop(m_Desktop);
    MarkTreeDirty();
    if (redraw) child->Invalidate(nullptr, 0);
    return 1;
}

int CWindow::SendChildToBottom(CWindow* child, int redraw) {
    if (!RemoveChild(child, 0)) return 0;
    LinkAtTail(child);
    child->SetDesktop(m_Desktop);
    MarkTreeDirty();
    if (redraw) child->Invalidate(nullptr, 0);
    return 1;
}

void CWindow::PostEvent(CWindow* target, uint32_t code, intptr_t p1, intptr_t p2, uint32_t delay) {
    CEventQueue* queue = EventQueue();
    // A non-null queue implies a desktop, which makes the second test valid. Without a system
    // window the event is dropped silently.
    if (!queue || !m_Desktop->SystemWindow()) return;
    TEvent e;
    e.targetKind = EVT_WINDOW;
    e.target = target;
    e.sourceKind = EVS_WINDOW;
    e.source = static_cast<CWindow*>(this);
    e.code = code;
    e.p1 = p1;
    e.p2 = p2;
    e.time = SystemTime();
    // Posted at time 1000 with delay 250, the event is due at 1250.
    e.due = e.time + delay;
    e.serial = NextPostSerial();
    queue->Post(e);
}

intptr_t CWindow::SendEvent(CWindow* target, uint32_t code, intptr_t p1, intptr_t p2) {
    CEventQueue* queue = EventQueue();
    if (!queue) return 0;
    TEvent e;
    e.targetKind = EVT_WINDOW;
    e.target = target;
    e.sourceKind = EVS_WINDOW;
    e.source = static_cast<CWindow*>(this);
    e.code = code;
    e.p1 = p1;
    e.p2 = p2;
    e.time = e.due = SystemTime();
    e.serial = 0;
    // The event lives on this stack frame, so its address is valid only until Send returns.
    return queue->Send(&e);
}
