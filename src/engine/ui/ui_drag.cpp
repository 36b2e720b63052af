/*
 * Turns queued mouse events into drags between the CDDSource and CDDTarget parts of windows.
 * DragEventFilter looks for a source while no drag runs and for a target while one does, then
 * passes it to OnMouse, which tracks the button and goes on to StartDrag, DragOver or EndDrag. The
 * filter, the cursor hook and the destructors of sources and targets share one global manager, set
 * by InitDragDrop and cleared by DoneDragDrop. DragLeave and DragEnter may end the drag, so m_Drag
 * is compared again after them.
 */
#include "engine/ui/ui_drag.h"

#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_system.h"

#include <cstdlib>
#include <new>

ZR_IMPLEMENT_CLASS(CDDObject, CObject, "CDDObject")

namespace ui_drag_detail {

CDDManager* g_Manager = nullptr;
CEventQueue* g_FilterQueue = nullptr;

void CursorHook(CCursor** cursor) {
    if (g_Manager) g_Manager->GetDragCursor(cursor);
}

// x is the low half and y the high half, both signed: 0xFFFF0005 gives x 5 and y -1.
TPoint16 PointFromParam(intptr_t p1) {
    const auto v = static_cast<uint32_t>(p1);
    return TPoint16{static_cast<int16_t>(v & 0xFFFF), static_cast<int16_t>(v >> 16)};
}

}  // namespace ui_drag_detail

CDDManager* GetDragManager() { return ui_drag_detail::g_Manager; }

ErrName InitDragDrop(CEventQueue* queue) {
    using namespace ui_drag_detail;
    // A second call first removes the earlier manager and its filter, so neither is left behind.
    DoneDragDrop();
    auto* manager = new (std::nothrow) CDDManager();
    if (!manager) return ERR_ALLOCFAIL;
    if (queue) {
        if (ErrName err = queue->AddFilter(DragEventFilter, 0)) {
            delete manager;
            return err;
        }
    }
    g_Manager = manager;
    g_FilterQueue = queue;
    SetDragCursorHook(CursorHook);
    return nullptr;
}

void DoneDragDrop() {
    using namespace ui_drag_detail;
    if (g_FilterQueue) g_FilterQueue->RemoveFilter(DragEventFilter);
    g_FilterQueue = nullptr;
    SetDragCursorHook(nullptr);
    CDDManager* manager = g_Manager;
    // Cleared before the delete, so a source or target destroyed along the way finds no manager
    // and returns at once.
    g_Manager = nullptr;
    delete manager;
}

CDDSource::~CDDSource() {
    CDDManager* m = ui_drag_detail::g_Manager;
    if (!m) return;
    // While EndDrag runs its callbacks the object is in m_Ending, not m_Drag; a null source there
    // makes EndDrag skip OnDropped and OnCancelled.
    if (m->m_Ending && m->m_Ending->source == this) m->m_Ending->source = nullptr;
    if (m->m_Drag && m->m_Drag->source == this) {
        CDDObject* drag = m->m_Drag;
        m->m_Drag = nullptr;
        // Otherwise the button would still count as held and the next move could start another
        // drag.
        m->m_Button = kDragButtonNone;
        delete drag;
    }
}

CDDTarget::~CDDTarget() {
    CDDManager* m = ui_drag_detail::g_Manager;
    if (!m) return;
    if (m->m_Ending && m->m_Ending->target == this) m->m_Ending->target = nullptr;
    if (m->m_Drag && m->m_Drag->target == this) {
        m->m_Drag->target = nullptr;
        m->m_Drag->accepted = 0;
    }
}

CDDManager::~CDDManager() {
    CDDObject* drag = m_Drag;
    m_Drag = nullptr;
    delete drag;
}

// The answer tells only whether the left bit was set, not whether the object was taken: with a
// drag already running, button 1 still answers 1.
int CDDManager::BeginDrag(CDDObject* object, uint32_t buttons) {
    if (!m_Drag && object && (buttons & 1)) {
        m_Drag = object;
        m_Button = kDragButtonLeft;
    }
    return static_cast<int>(buttons & 1);
}

CDDObject* CDDManager::StartDrag(CDDSource* source, TPoint16 point, uint32_t button) {
    if (m_Drag || !source) return m_Drag;
    CDDObject* object = source->CreateDragObject(point);
    if (!object) return nullptr;
    object->source = source;
    object->target = nullptr;
    object->startPoint = object->currentPoint = point;
    m_PressPoint = point;
    // The second test catches a drag begun from inside CreateDragObject: BeginDrag answers 1 but
    // keeps the earlier object, so the new one is deleted here.
    if (!BeginDrag(object, button) || m_Drag != object) {
        delete object;
        return m_Drag;
    }
    return m_Drag;
}

uint32_t CDDManager::DragOver(int moving, CDDTarget* target, TPoint16 point) {
    if (!moving || !m_Drag) return 0;
    CDDObject* drag = m_Drag;
    if (target != drag->target) {
        CDDTarget* old = drag->target;
        // No target is attached while DragLeave runs, so destroying the old one there does not
        // touch the drag.
        drag->target = nullptr;
        if (old) old->DragLeave(drag);
        if (m_Drag != drag) return 0;  // the leave ended the drag
        drag->target = target;
        if (target) target->DragEnter(drag);
        if (m_Drag != drag) return 0;
    }
    drag->currentPoint = point;
    drag->cursorOverride = nullptr;
    drag->accepted = drag->target ? static_cast<uint32_t>(drag->target->CanDrop(drag) != 0) : 0;
    return m_Drag == drag ? drag->accepted : 0;
}

void CDDManager::GetDragCursor(CCursor** cursor) {
    if (!m_Drag) return;
    // ~CDDTarget clears target but not cursorOverride, so the target test keeps an override from
    // outlasting the window that set it.
    if (m_Drag->target && m_Drag->cursorOverride) {
        *cursor = m_Drag->cursorOverride;
        return;
    }
    CCursor* chosen;
    if (!m_Drag->target) chosen = m_Drag->cursorNone ? m_Drag->cursorNone : m_DefaultNone;
    else if (m_Drag->accepted) chosen = m_Drag->cursorAccept ? m_Drag->cursorAccept : m_DefaultAccept;
    else chosen = m_Drag->cursorRefuse ? m_Drag->cursorRefuse : m_DefaultRefuse;
    if (chosen) *cursor = chosen;
}

// Needs a running drag, which OnMouse checks. m_Drag is cleared first, so the callbacks see no
// drag running.
void CDDManager::EndDrag() {
    CDDObject* drag = m_Drag;
    m_Drag = nullptr;
    // Callbacks may destroy the source or the target; their destructors clear the pointers in
    // the ending object, so nothing is called on a destroyed part.
    m_Ending = drag;
    const int taken = drag->target ? drag->target->Drop(drag) : 0;
    if (drag->source) {
        if (taken) drag->source->OnDropped(drag);
        else drag->source->OnCancelled(drag);
    }
    m_Ending = nullptr;
    delete drag;
}

void CDDManager::OnMouse(CDDSource* source, CDDTarget* target, uint32_t code, TPoint16 point, uint32_t time) {
    switch (code) {
    case EV_LBUTTONDOWN:
    case EV_RBUTTONDOWN:
        // The first button pressed owns the gesture; a second press changes neither the press
        // point nor the time.
        if (m_Button == kDragButtonNone) {
            m_Button = code == EV_LBUTTONDOWN ? kDragButtonLeft : kDragButtonRight;
            m_PressPoint = point;
            m_PressTime = time;
        }
        break;
    case EV_MOUSEMOVE: {
        if (m_Button == kDragButtonNone) break;
        if (m_Drag) {
            DragOver(1, target, point);
            break;
        }
        const int32_t dx = std::abs(int32_t{point.x} - m_PressPoint.x), dy = std::abs(int32_t{point.y} - m_PressPoint.y);
        // Waiting goes on only while all three are below their limits: 4 pixels after 1999 ms
        // waits, 5 pixels or 2000 ms goes on. The unsigned time difference stays right when the
        // clock wraps to zero.
        if (dx < m_XThreshold && dy < m_YThreshold && time - m_PressTime < m_TimeThreshold) break;
        // A failed start gives up the press, so later moves do not ask again; with no source at
        // all the button stays held and the next move tries anew.
        if (source && !StartDrag(source, m_PressPoint, m_Button)) m_Button = kDragButtonNone;
        break;
    }
    case EV_LBUTTONUP:
    case EV_RBUTTONUP: {
        const uint16_t side = code == EV_LBUTTONUP ? kDragButtonLeft : kDragButtonRight;
        if (m_Button == side) m_Button = kDragButtonNone;
        if (m_Button == kDragButtonNone && m_Drag) EndDrag();
        break;
    }
    default:
        break;
    }
}

int DragEventFilter(TEvent* e, intptr_t* /*result*/) {
    CDDManager* m = ui_drag_detail::g_Manager;
    if (!m || e->sourceKind != EVS_SYSTEM_WINDOW || e->targetKind != EVT_WINDOW || !e->target || !e->source) return 1;
    uint32_t code = e->code;
    if (code == EV_MOUSELEFT) code = EV_MOUSEMOVE;
    else if (code < 0x100 || code > 0x1FF) return 1;
    auto* window = static_cast<CWindow*>(e->target);
    auto* system = static_cast<CSystemWindow*>(e->source);
    TPoint16 point = ui_drag_detail::PointFromParam(e->p1);
    auto* desktop = dynamic_cast<CDesktop*>(window);
    if (desktop) {
        const TPoint16 scroll = desktop->Scroll();
        point.x = static_cast<int16_t>(point.x + scroll.x);
        point.y = static_cast<int16_t>(point.y + scroll.y);
    } else {
        desktop = window->Desktop();
    }
    if (code == EV_LBUTTONUP) {
        m->m_PressWindow = nullptr;
        // With m_PressWindow now null and no drag, the filter returns below before OnMouse sees
        // this release, so the button is reset here.
        if (!m->m_Drag) m->m_Button = kDragButtonNone;
    } else if (code == EV_LBUTTONDOWN) {
        m->m_PressWindow = system;
    }
    CWindowSystem* ws = desktop ? desktop->WindowSystem() : nullptr;
    // A press outside the modal system window is forgotten, so it cannot start a drag; one already
    // running goes on.
    if (ws && ws->ModalWindow() && m->m_PressWindow != ws->ModalWindow()) m->m_PressWindow = nullptr;
    if (!m->m_Drag && system != m->m_PressWindow) return 1;

    CWindow* asked = desktop && desktop->GetModal() ? desktop->GetModal() : window;
    CDDSource* source = nullptr;
    CDDTarget* target = nullptr;
    // A window without the wanted part gives null, which counts as no target or no source. The
    // source is asked at the press point, because the pointer may have left it before the
    // threshold was passed.
    if (m->m_Drag) target = dynamic_cast<CDDTarget*>(asked->GetDropTarget(point));
    else source = dynamic_cast<CDDSource*>(asked->GetDragSource(m->m_PressPoint));
    m->OnMouse(source, target, code, point, e->time);
    return 1;
}
