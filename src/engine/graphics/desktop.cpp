/*
 * Routes the events of one system window into a window tree and redraws what changed. Input events
 * act at once on the hover, capture and focus pointers, while other changes set the hover or
 * region flag or add dirty rectangles. The idle event works these off in a fixed order: hover,
 * present region, rendering. Siblings run from the topmost window at the head to the bottom one at
 * the tail, and painting, trimming and region building rely on walking them towards the head. The
 * desktop keeps plain pointers to windows, so a window that dies has to pass through WindowGone.
 */
#include "engine/graphics/desktop.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/rect_list.h"
#include "engine/graphics/window_system.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CDesktop, CWindow, "CDesktop")

namespace desktop_detail {

// Hover notifications can change the tree, which marks the hover dirty again; one update at a
// time, process-wide (all desktops share the one main thread).
bool g_UpdatingHover = false;

TDragCursorHook g_DragCursorHook = nullptr;

bool Visible(CWindow* w) { return (w->GetStyle() & WS_VISIBLE) != 0; }

// x sits in the low 16 bits and y in the next 16, both read as signed, so points left of or above
// the origin survive: 0x000AFFFB gives (-5, 10).
TPoint16 PointFromParam(intptr_t p1) {
    return TPoint16{static_cast<int16_t>(p1 & 0xFFFF), static_cast<int16_t>((p1 >> 16) & 0xFFFF)};
}

// Cuts an edge band of r that q's clipped rectangle covers along a whole side.
void TrimBy(TRect16* r, const TRect16& q) {
    if (r->left >= q.left && r->right <= q.right) {
        // Edges are inclusive, so the cover's last row stays in r: (10, 20, 100, 120) under (0, 0,
        // 199, 49) gets top = 49. A fully covered (10, 10, 20, 20) gets top = 49 and then bottom =
        // 0, which makes it empty.
        if (q.top <= r->top && r->top < q.bottom) r->top = q.bottom;
        if (q.top < r->bottom && r->bottom <= q.bottom) r->bottom = q.top;
    }
    if (r->top >= q.top && r->bottom <= q.bottom) {
        if (q.left <= r->left && r->left < q.right) r->left = q.right;
        if (q.left < r->right && r->right <= q.right) r->right = q.left;
    }
}

// Visits q and, when r lies within it along one axis, its subtree in painting order.
void TrimVisit(TRect16* r, CWindow* q) {
    if (!Visible(q) || Rect16Empty(*r)) return;
    // A child may stick out of its parent; only the part inside can hide anything.
    const TRect16 clipped = q->Parent() ? IntersectRect16(q->Rect(), q->Parent()->Rect()) : q->Rect();
    if (Rect16Empty(clipped)) return;
    // A transparent window hides nothing itself, but its children may, so the walk goes on below.
    if (!(q->GetStyle() & WS_TRANSPARENT)) TrimBy(r, clipped);
    const bool alongX = r->left >= clipped.left && r->right <= clipped.right;
    const bool alongY = r->top >= clipped.top && r->bottom <= clipped.bottom;
    if (!alongX && !alongY) return;
    for (CWindow* c = q->LastChild(); c; c = c->Prev()) TrimVisit(r, c);
}

}  // namespace desktop_detail

void SetDragCursorHook(TDragCursorHook hook) { desktop_detail::g_DragCursorHook = hook; }

// The base class gets no parent and no desktop, so the desktop names itself as its own. Without a
// system window the tree still works, but the hover, region and render calls return early.
CDesktop::CDesktop(CSystemWindow* systemWindow)
    : CWindow(nullptr, nullptr, WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE) {
    m_Style |= DS_TRIMDIRTY;
    m_Desktop = this;
    m_SystemWindow = systemWindow;
    if (systemWindow) {
        m_WindowSystem = systemWindow->WindowSystem();
        systemWindow->GetRect(&m_Rect, 1);
        // Comes last, when the rectangle and the window system are in place for the first event.
        systemWindow->SetEventTarget(static_cast<CWindow*>(this), EVT_WINDOW);
    }
}

// The loop ends only because a dying child unlinks itself from the list. Children go first, while
// this is still a complete CDesktop that can take their WindowGone calls.
CDesktop::~CDesktop() {
    while (m_FirstChild) delete m_FirstChild;
    // EV_DELETING clears the pointer beforehand, so a system window that is already going away is
    // not called here.
    if (m_SystemWindow) m_SystemWindow->SetEventTarget(nullptr, EVT_CANCELLED);
    // Has to follow the children: deleting the focus window posts EV_FOCUSDELETED to this desktop,
    // and that event must not outlive it.
    if (m_WindowSystem && m_WindowSystem->Queue()) m_WindowSystem->Queue()->ClearTarget(static_cast<CWindow*>(this));
    // The window part must not report the desktop to itself.
    m_Desktop = nullptr;
}

void CDesktop::Draw(CDC* dc, const TRect16& clip) {
    // The pixel value is looked up only after a colour change. MarkColorUpdate sets the bit again
    // on a palette change, because the desktop is itself WS_COLORAWARE.
    if (m_Style & WS_COLORUPDATE) {
        const TColor black{};
        dc->ColorToPixel(&black, &m_BackgroundPixel);
        m_Style &= ~WS_COLORUPDATE;
    }
    dc->FillRect(clip, m_BackgroundPixel);
}

// A modal window answers alone, and its answer may be null. Without one the result is never null,
// since the desktop stands in where no child is hit.
CWindow* CDesktop::GetCursorAt(TPoint16 point, CCursor** cursor) {
    if (m_Modal) return m_Modal->GetCursorAt(point, cursor);
    if (CWindow* w = CWindow::GetCursorAt(point, cursor)) return w;
    if (m_Style & (WS_SETCURSOR | WS_FORCECURSOR)) *cursor = m_Cursor;
    return this;
}

void CDesktop::SetModal(CWindow* window) {
    m_Modal = window;
    m_HoverDirty = 1;
    if (m_WindowSystem) m_WindowSystem->SetModalSystemWindow(window ? m_SystemWindow : nullptr);
}

void CDesktop::SetCapture(CWindow* window) {
    if (window == m_Capture) return;
    m_HoverDirty = 1;
    CWindow* old = m_Capture;
    // Stored before the old window is told, so a handler that asks GetCapture sees the new state.
    m_Capture = window;
    if (old) old->OnMouse(MN_CAPTURELOST, m_MousePos);
    // Releasing keeps the hover window: while the capture was held it was either the capture
    // window under the pointer or none, and it stays right. Clearing it would end the pressed
    // marks, so the second click of a double click on a button (which captures the mouse
    // while pressed) would arrive as a plain press.
    if (window && window != m_Hover) {
        CWindow* hover = m_Hover;
        m_Hover = nullptr;
        ClearPressed();
        if (hover) hover->OnMouse(MN_LEAVE, m_MousePos);
    }
    // Reads m_Capture instead of the argument, because a handler above may have changed the
    // capture again.
    if (m_WindowSystem) m_WindowSystem->SetCaptureWindow(m_Capture ? m_SystemWindow : nullptr);
}

void CDesktop::SetFocus(CWindow* window) {
    if (window == m_Focus) return;
    CWindow* old = m_Focus;
    m_Focus = window;
    // During both notifications this names the window that is losing the focus. Afterwards it
    // equals m_Focus, so after SetFocus(nullptr) a regained keyboard restores nothing.
    m_PreviousFocus = old;
    if (old) old->OnKey(EV_FOCUSLOST, 0, 0);
    if (window) window->OnKey(EV_FOCUSGAINED, 0, 0);
    m_PreviousFocus = m_Focus;
    if (m_Focus && m_WindowSystem) m_WindowSystem->SetFocusSystemWindow(m_SystemWindow);
}

// Only clears pointers and sends the window nothing, as it is being destroyed. A role added to the
// desktop that stores a window needs its own line here.
int CDesktop::WindowGone(CWindow* window) {
    if (window == m_Focus) {
        m_Focus = nullptr;
        // Posted instead of sent, so it is handled after the deletion has finished.
        PostEvent(this, EV_FOCUSDELETED, 0, 0, 0);
    }
    if (window == m_PreviousFocus) m_PreviousFocus = nullptr;
    if (window == m_Capture) {
        m_Capture = nullptr;
        if (m_WindowSystem) m_WindowSystem->SetCaptureWindow(nullptr);
    }
    if (window == m_Modal) {
        m_Modal = nullptr;
        if (m_WindowSystem) m_WindowSystem->SetModalSystemWindow(nullptr);
    }
    if (window == m_Hover) {
        m_Hover = nullptr;
        ClearPressed();
    }
    m_Hidden.erase(std::remove(m_Hidden.begin(), m_Hidden.end(), window), m_Hidden.end());
    m_HoverDirty = 1;
    m_RegionsDirty = 1;
    return 1;
}

void CDesktop::HideWindows() {
    for (CWindow* c = m_FirstChild; c; c = c->Next()) {
        // Windows that were already hidden are left out, or ShowWindows would reveal them.
        if (!c->HasStyle(WS_VISIBLE)) continue;
        m_Hidden.push_back(c);
        c->ModifyStyle(0, WS_VISIBLE, 1);
    }
}

void CDesktop::ShowWindows() {
    // Back in the order they were hidden; each one's own rectangle is repainted.
    std::vector<CWindow*> hidden;
    // The member is emptied first, so a HideWindows called during the loop starts a fresh list.
    hidden.swap(m_Hidden);
    for (CWindow* c : hidden) c->ModifyStyle(WS_VISIBLE, 0, 1);
}

// force overrides a clear dirty flag but not the guard against nested updates.
void CDesktop::UpdateHover(int force) {
    if (!m_SystemWindow || (!m_HoverDirty && !force) || desktop_detail::g_UpdatingHover) return;
    desktop_detail::g_UpdatingHover = true;
    // Cleared before any notification, so that a change made by a handler shows up as a new mark.
    m_HoverDirty = 0;
    if (!m_MouseInside) {
        // With a capture, the hover window is the capture window or none, so MN_CAPTURELOST is the
        // one message sent and no MN_LEAVE follows.
        if (CWindow* capture = m_Capture) {
            m_Capture = nullptr;
            m_Hover = nullptr;
            capture->OnMouse(MN_CAPTURELOST, m_MousePos);
        } else if (CWindow* hover = m_Hover) {
            m_Hover = nullptr;
            hover->OnMouse(MN_LEAVE, m_MousePos);
        }
        ClearPressed();
        desktop_detail::g_UpdatingHover = false;
        return;
    }
    CCursor* cursor = nullptr;
    auto find = [&]() {
        // GetCursorAt writes to the cursor only where a window sets one, so each search starts
        // from the system window's own.
        cursor = m_SystemWindow->GetCursor();
        CWindow* w = GetCursorAt(m_MousePos, &cursor);
        if (m_Capture && w != m_Capture) {
            w = nullptr;
            cursor = m_SystemWindow->GetCursor();
        }
        return w;
    };
    CWindow* w = find();
    if (w != m_Hover) {
        if (CWindow* old = m_Hover) {
            m_Hover = nullptr;
            old->OnMouse(MN_LEAVE, m_MousePos);
            // The leave notification changed the tree: look again, once.
            if (m_HoverDirty) {
                w = find();
                m_HoverDirty = 0;
            }
        }
        // A mark set by this handler is kept and handled at the next idle event, which bounds the
        // work done in one call.
        if (w) w->OnMouse(MN_ENTER, m_MousePos);
        m_Hover = w;
        ClearPressed();
    }
    if (desktop_detail::g_DragCursorHook) desktop_detail::g_DragCursorHook(&cursor);
    // Set even when the hover window stayed the same, since the cursor can depend on the point
    // within it.
    m_SystemWindow->SetCursor(cursor);
    desktop_detail::g_UpdatingHover = false;
}

// Covers are the higher siblings of the window and of each of its ancestors. With flag set, the
// window's own children count as well.
void CDesktop::TrimByWindowsAbove(TRect16* r, CWindow* window, int flag) {
    if (flag) {
        for (CWindow* c = window->LastChild(); c; c = c->Prev()) desktop_detail::TrimVisit(r, c);
    }
    for (CWindow* x = window; x && x->Parent(); x = x->Parent()) {
        for (CWindow* s = x->Prev(); s; s = s->Prev()) desktop_detail::TrimVisit(r, s);
    }
}

// A null window means the rectangle is taken as it is, with no clipping or trimming. With flag 0
// the checks start at the parent, so the window's own visibility and bounds are ignored. For the
// desktop itself that leaves nothing to clip or trim against.
void CDesktop::AddDirtyRect(TRect16 r, CWindow* window, int flag) {
    if (window) {
        for (CWindow* x = flag ? window : window->Parent(); x; x = x->Parent()) {
            if (!desktop_detail::Visible(x)) return;
            r = IntersectRect16(r, x->Rect());
        }
        if (m_Style & DS_TRIMDIRTY) TrimByWindowsAbove(&r, window, flag);
    }
    if (Rect16Empty(r)) return;
    for (;;) {
        for (uint32_t i = 0; i < m_DirtyCount;) {
            const TRect16 u = BoundingRect16(r, m_Dirty[i]);
            // Overlapping rectangles always merge (their box need not be smaller than the two
            // areas together when they overlap diagonally, but drawing the overlap twice is
            // never cheaper); others only when their box costs less than both.
            const bool overlap = !Rect16Empty(IntersectRect16(r, m_Dirty[i]));
            // Widened to 64 bits so that the sum cannot wrap. Two 10 x 10 neighbours have a box of
            // 200, equal to their sum, and stay apart.
            if (overlap || uint64_t{RectArea16(u)} < uint64_t{RectArea16(r)} + RectArea16(m_Dirty[i])) {
                // The last entry fills the gap, so the order of the list is not kept. The scan
                // restarts because the grown r may now reach entries it has already passed.
                m_Dirty[i] = m_Dirty[--m_DirtyCount];
                r = u;
                i = 0;
            } else {
                ++i;
            }
        }
        if (m_DirtyCount < kDirtyMax) break;
        // Full: the new rectangle takes the last entry with it, and the merge runs again.
        m_DirtyCount = kDirtyMax - 1;
        r = BoundingRect16(r, m_Dirty[kDirtyMax - 1]);
    }
    m_Dirty[m_DirtyCount++] = r;
}

// Works from the bottom up, a parent before its children. An externally drawn window thus cuts its
// area out of what lies below it, and windows above can add theirs back.
void CDesktop::AddToRegion(TRect16* region, uint32_t* count, CWindow* window, const TRect16& clip) {
    if (!desktop_detail::Visible(window)) return;
    const TRect16 q = IntersectRect16(window->Rect(), clip);
    if (window->GetStyle() & WS_EXTDRAWN) {
        if (!Rect16Empty(q)) SubtractRects(region, count, kRegionMax, &q, 1);
    } else {
        TRect16 opaque[kOpaqueRectRoom];
        uint32_t opaqueCount = kOpaqueRectRoom;
        // The count goes in as the room available and comes back as the number filled. A nonzero
        // result adds nothing for this window.
        if (!window->GetOpaqueRects(opaque, &opaqueCount)) {
            ClipRectList(opaque, &opaqueCount, clip);
            AddRectsDisjoint(region, count, kRegionMax, opaque, opaqueCount);
        }
    }
    if (Rect16Empty(q)) return;
    for (CWindow* c = window->LastChild(); c; c = c->Prev()) AddToRegion(region, count, c, q);
}

void CDesktop::UpdateRegions(int force) {
    if ((!force && !m_RegionsDirty) || !m_SystemWindow) return;
    m_RegionsDirty = 0;
    TRect16 region[kRegionMax];
    uint32_t n = 0;
    // The desktop's own background belongs to no window: only what windows cover is presented.
    for (CWindow* c = m_LastChild; c; c = c->Prev()) AddToRegion(region, &n, c, m_Rect);
    // Windows use desktop coordinates, the present region those of the system window: with a
    // scroll of 100, x = 150 becomes 50.
    for (uint32_t i = 0; i < n; ++i) region[i] = OffsetRect16(region[i], -m_ScrollX, -m_ScrollY);
    m_SystemWindow->SetPresentRegion(region, n);
    // Starts at 0xFFFFFFFF, so the first update wraps it to 0.
    ++m_RegionSerial;
    SendEvent(this, EV_PRESENTREGION, static_cast<intptr_t>(m_RegionSerial), 0);
}

void CDesktop::Render() {
    if ((m_Style & DS_NORENDER) || m_RenderingCount || !m_SystemWindow || m_DirtyCount == 0) return;
    // Drawing may invalidate windows. Working on a copy lets those rectangles collect in m_Dirty
    // for the next call, and a nonzero m_RenderingCount turns away a nested Render.
    for (uint32_t i = 0; i < m_DirtyCount; ++i) m_Rendering[i] = m_Dirty[i];
    m_RenderingCount = m_DirtyCount;
    m_DirtyCount = 0;
    if (CDC* dc = m_SystemWindow->GetDC(1)) {
        // Windows go on drawing in desktop coordinates while the shifted origin maps them onto the
        // back bitmap; it is put back before the release.
        dc->OffsetOrigin(-m_ScrollX, -m_ScrollY);
        for (uint32_t i = 0; i < m_RenderingCount; ++i) {
            RenderRect(dc, m_Rendering[i], this);
            m_Rendering[i] = OffsetRect16(m_Rendering[i], -m_ScrollX, -m_ScrollY);
        }
        dc->OffsetOrigin(m_ScrollX, m_ScrollY);
        if (m_Style & DS_NOPRESENT) m_SystemWindow->ReleaseDC(dc, nullptr, 0);
        else m_SystemWindow->ReleaseDC(dc, m_Rendering, m_RenderingCount);
    }
    ++m_FrameCount;
    m_RenderingCount = 0;
}

// Looks for the topmost visible child that covers more than half of r, draws the up to four strips
// around it from w, and goes on inside the child. Exactly half is not enough: 100 < 2 * 50 fails.
// Higher windows over the child are not lost, because DrawWindowRect paints them afterwards.
void CDesktop::RenderRect(CDC* dc, TRect16 r, CWindow* w) {
    if (!w || Rect16Empty(r)) return;
    CWindow* c = w->FirstChild();
    while (c) {
        const TRect16 inner = IntersectRect16(r, c->Rect());
        if (desktop_detail::Visible(c) && !Rect16Empty(inner) && uint64_t{RectArea16(r)} < 2 * uint64_t{RectArea16(inner)}) {
            TRect16 parts[4];
            SplitRectAround(r, c->Rect(), &parts[0], &parts[1], &parts[2], &parts[3]);
            for (const TRect16& part : parts) RenderRect(dc, part, w);
            r = inner;
            w = c;
            c = w->FirstChild();
            continue;
        }
        c = c->Next();
    }
    DrawWindowRect(dc, r, w);
}

// Paints from the nearest window that is not transparent up to the top of the tree, each step
// drawing over the one before.
void CDesktop::DrawWindowRect(CDC* dc, TRect16 r, CWindow* w) {
    if (!w || Rect16Empty(r)) return;
    while (w && (w->GetStyle() & WS_TRANSPARENT)) w = w->Parent();
    if (!w) {
        // Every ancestor is transparent, so nothing would erase the old pixels: fill them, then
        // start from the desktop.
        dc->SetClipRect(r);
        dc->FillRect(r, 0);
        w = this;
    }
    CWindow* x = w;
    while (x) {
        const TRect16 c = IntersectRect16(r, x->Rect());
        if (desktop_detail::Visible(x) && !Rect16Empty(c)) {
            // Set for each window anew, since drawing the previous one may have left another clip.
            dc->SetClipRect(c);
            x->Draw(dc, c);
            x->DrawChildren(dc, c);
            x->DrawOverlay(dc, c);
        }
        if (x->Prev()) {
            x = x->Prev();
            continue;
        }
        // Past the top sibling: the parent's overlay goes over its children, then the
        // parent's own siblings above it.
        CWindow* p = x->Parent();
        x = nullptr;
        for (; p; p = p->Parent()) {
            dc->SetClipRect(r);
            p->DrawOverlay(dc, r);
            if (p->Prev()) {
                x = p->Prev();
                break;
            }
        }
    }
    if (m_Style & DS_FLASHDIRTY) {
        dc->SetClipRect(r);
        dc->DrawPatternFrame(r, m_FlashPixel, 0xFFFF);
        // Alternates between two values, so a repeated redraw of the same place is visible.
        m_FlashPixel ^= 0xFF;
    }
}

void CDesktop::MarkColorUpdate() {
    // Pre-order without recursion: a window, then its children from the head.
    CWindow* w = this;
    while (w) {
        if (w->m_Style & WS_COLORAWARE) w->m_Style |= WS_COLORUPDATE;
        if (w->m_FirstChild) {
            w = w->m_FirstChild;
            continue;
        }
        while (w && w != this && !w->m_Next) w = w->m_Parent;
        // The climb stops at the desktop, which ends the walk without going on to its siblings.
        w = (w && w != this) ? w->m_Next : nullptr;
    }
}

bool CDesktop::ModalAllows() const {
    // Only the modal window and its direct children qualify; a focus two levels down gets no keys.
    return !m_Modal || m_Focus == m_Modal || (m_Focus && m_Focus->Parent() == m_Modal);
}

void CDesktop::HandleMouse(TEvent* e) {
    TPoint16 p = desktop_detail::PointFromParam(e->p1);
    p.x = static_cast<int16_t>(p.x + m_ScrollX);
    p.y = static_cast<int16_t>(p.y + m_ScrollY);
    m_MousePos = p;
    m_MouseInside = 1;
    CCursor* cursor = nullptr;
    CWindow* w = GetCursorAt(p, &cursor);
    if (m_Capture && w != m_Capture) w = nullptr;
    if (w != m_Hover) {
        if (m_Hover) m_Hover->OnMouse(MN_LEAVE, p);
        if (w) w->OnMouse(MN_ENTER, p);
        m_Hover = w;
        ClearPressed();
    }
    // The cursor found above is not applied here. The mark makes the next idle event run
    // UpdateHover, which sets it.
    m_HoverDirty = 1;
    uint32_t code = e->code;
    // A double click whose first press went to another window is a press of its own.
    if (code == EV_LBUTTONDBL && !(m_Style & DS_LEFTPRESSED)) code = EV_LBUTTONDOWN;
    if (code == EV_RBUTTONDBL && !(m_Style & DS_RIGHTPRESSED)) code = EV_RBUTTONDOWN;
    // The capture window gets the event even when the pointer is elsewhere and there is no hover
    // window.
    CWindow* target = m_Capture ? m_Capture : w;
    if (!target) return;
    target->OnMouse(code, p);
    // Recorded after delivery and kept when the button is released, so that the second click can
    // still find it.
    if (code == EV_LBUTTONDOWN) m_Style |= DS_LEFTPRESSED;
    if (code == EV_RBUTTONDOWN) m_Style |= DS_RIGHTPRESSED;
}

void CDesktop::HandleResize() {
    TRect16 s;
    m_SystemWindow->GetRect(&s, 1);
    if (m_Style & DS_FIXEDSIZE) {
        AddDirtyRect(m_Rect, this, 0);
    } else if (m_ScrollX != 0 || m_ScrollY != 0 || s.right - s.left != m_Rect.right - m_Rect.left ||
               s.bottom - s.top != m_Rect.bottom - m_Rect.top) {
        m_ScrollX = m_ScrollY = 0;
        SetRect(s, 0, 1);
        for (CWindow* c = m_FirstChild; c;) {
            // Read ahead, because the handler may delete the window.
            CWindow* next = c->Next();
            SendEvent(c, EV_DESKTOPRESIZED, 0, 0);
            c = next;
        }
        AddDirtyRect(s, this, 0);
    }
    UpdateRegions(0);
    Render();
}

intptr_t CDesktop::OnEvent(TEvent* e) {
    const uint32_t code = e->code;
    switch (EventKind(code)) {
    case EV_IDLE:
        // The order matters: hover handlers may change the tree, and the region has to be current
        // before Render presents through it.
        UpdateHover(0);
        UpdateRegions(0);
        Render();
        break;
    case EV_MOUSE:
        HandleMouse(e);
        break;
    case EV_KEY:
        if (m_Focus && ModalAllows()) {
            m_Focus->OnKey(code, static_cast<uint32_t>((e->p1 >> 16) & 0xFFFF), static_cast<uint32_t>(e->p1 & 0xFFFF));
        }
        break;
    case EV_PAINT: {
        if (!m_SystemWindow) break;
        CBitmap* back = m_SystemWindow->BackBitmap();
        // A back bitmap with pixels already holds the picture, so a redraw is needed only if the
        // system window asks for it.
        if (back && back->PixelsHandle()) {
            intptr_t redraws = 0;
            m_SystemWindow->GetOption(OPT_PAINTSTHROUGHDESKTOP, &redraws);
            if (redraws == 0) break;
        }
        // Here the high half holds x and the low half y, the reverse of mouse events.
        const TRect16 r{static_cast<int16_t>(((e->p1 >> 16) & 0xFFFF) + m_ScrollX),
                        static_cast<int16_t>((e->p1 & 0xFFFF) + m_ScrollY),
                        static_cast<int16_t>(((e->p2 >> 16) & 0xFFFF) + m_ScrollX),
                        static_cast<int16_t>((e->p2 & 0xFFFF) + m_ScrollY)};
        AddDirtyRect(r, this, 0);
        UpdateRegions(0);
        Render();
        break;
    }
    case EV_PALETTECHANGED:
        MarkColorUpdate();
        AddDirtyRect(m_Rect, this, 0);
        break;
    case EV_MOVED:
        if (m_SystemWindow) HandleResize();
        break;
    case EV_DELETING:
        // The destructor must not call into the vanishing system window. Nothing may touch a
        // member after the delete, hence the direct return.
        m_SystemWindow = nullptr;
        delete this;
        return 0;
    case EV_MOUSELEFT:
        m_MouseInside = 0;
        UpdateHover(1);
        break;
    case EV_KBFOCUSGAINED:
        if (m_PreviousFocus && !m_Focus) {
            m_Focus = m_PreviousFocus;
            // The 1 tells the window that the keyboard came back to the system window; SetFocus
            // passes 0.
            m_Focus->OnKey(EV_FOCUSGAINED, 1, 0);
            m_PreviousFocus = nullptr;
        }
        break;
    case EV_KBFOCUSLOST:
        // Only a focus that exists is remembered: a second loss must not forget the first.
        if (m_Focus) {
            CWindow* focus = m_Focus;
            m_PreviousFocus = focus;
            m_Focus = nullptr;
            focus->OnKey(EV_FOCUSLOST, 1, 0);
        }
        break;
    case EV_SCROLL:
    case EV_SCROLLSENT: {
        const int16_t x = static_cast<int16_t>(e->p1 & 0xFFFF), y = static_cast<int16_t>(e->p2 & 0xFFFF);
        if (x != m_ScrollX || y != m_ScrollY) {
            m_ScrollX = x;
            m_ScrollY = y;
            // The present region is kept in system-window coordinates, so it moves too.
            m_RegionsDirty = 1;
            AddDirtyRect(m_Rect, this, 0);
            UpdateRegions(0);
            Render();
        }
        break;
    }
    case EV_WHEEL:
        if (m_Focus && ModalAllows()) SendEvent(m_Focus, code, e->p1, e->p2);
        break;
    default:
        break;
    }
    return 0;
}
