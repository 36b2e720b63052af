/*
 * Runs a dialog from its closed start to its deletion and keeps its children in place meanwhile.
 * Open and SaveLayout record the layout rectangles, and SetRect re-anchors the children against
 * them, whether the new size comes from a mouse drag or from the desktop of the dialog's own
 * window. A drag lives in m_DragMode and m_DragAnchor: the press sets them, moves update the
 * anchor, and the release or a lost capture ends it. Escape, Enter and the text-enter event all
 * end in PressButton.
 */
#include "engine/ui/ui_dialog.h"

#include "engine/graphics/desktop.h"
#include "engine/graphics/rect_list.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"

#include <new>

ZR_IMPLEMENT_CLASS(CUIDialog, CWindow, "CUIDialog")

namespace ui_dialog_detail {

int DialogHitTest(CSystemWindow* /*window*/, TPoint16 point, void* context) {
    auto* dialog = static_cast<CUIDialog*>(context);
    // A null context answers 0: the destructor and Close clear only the context and leave the
    // callback installed.
    return dialog ? dialog->HitMode(point, nullptr) : 0;
}

int16_t ClampToShort(int32_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// Drags one edge of a span by `delta`, the other edge staying: a span outside [minLength,
// maxLength] gets the nearer limit back by moving the dragged edge, and the drag anchor follows
// that edge. `far` is the right or bottom edge, else the left or top one.
void DragEdge(int32_t& edge, int32_t other, int32_t delta, bool far, int32_t minLength, int32_t maxLength,
              int32_t& anchor) {
    // Lengths count both edges, hence the + 1. With left 100, right 199, a delta of 601 and a
    // maximum of 300, the right edge becomes 800 and the length 701, so the edge is put back to
    // 100 + 300 - 1 = 399 and the anchor with it.
    edge += delta;
    const int32_t length = far ? edge - other + 1 : other - edge + 1;
    if (length <= maxLength && length >= minLength) return;
    const int32_t kept = length > maxLength ? maxLength : minLength;
    edge = far ? other + kept - 1 : other - kept + 1;
    anchor = edge;
}

}  // namespace ui_dialog_detail

CUIDialog::CUIDialog(CWindow* parent, const TRect16& rect, uint32_t style)
    : CWindow(parent, &rect, style), m_LayoutRect(rect) {
    ModifyStyle(0, DLG_OPEN, 1);
}

CUIDialog::~CUIDialog() {
    if (m_OwnerRef) *m_OwnerRef = nullptr;
    CSystemWindow* sw = m_Desktop ? m_Desktop->SystemWindow() : nullptr;
    // Cleared only when it names this dialog, because the system window's context may have been
    // set to something else since.
    if (sw && sw->HitTestContext() == static_cast<void*>(this)) sw->SetHitTest(sw->HitTestCallback(), nullptr);
}

void CUIDialog::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    if (rect == m_Rect) return;
    if (moveChildren) {
        const int32_t dx = int32_t{rect.left} - m_Rect.left, dy = int32_t{rect.top} - m_Rect.top;
        TRect16 newRect = rect;
        for (CWindow* c = m_LastChild; c;) {
            // Read before the send, because handling the event may unlink the child. The two
            // rectangles are passed by address, so a handler must use them during the call and not
            // keep the pointers.
            CWindow* prev = c->Prev();
            if (!UiSendEvent(this, c, EV_REANCHOR, reinterpret_cast<intptr_t>(&newRect),
                             reinterpret_cast<intptr_t>(&m_LayoutRect))) {
                c->SetRect(OffsetRect16(c->Rect(), dx, dy), 0, 1);
            }
            c = prev;
        }
        invalidate = 1;
    }
    // The children are already placed, so the base is told to leave them alone; otherwise they
    // would be moved twice.
    CWindow::SetRect(rect, invalidate, 0);
}

uint16_t CUIDialog::HitMode(TPoint16 /*point*/, CCursor** /*cursor*/) { return 0; }

CWindow* CUIDialog::GetCursorAt(TPoint16 point, CCursor** cursor) {
    // The border is asked before the children, so a handle wins over a control lying under the
    // same point.
    if (HitMode(point, cursor) != 0) return this;
    return CWindow::GetCursorAt(point, cursor);
}

void CUIDialog::Open() {
    m_LayoutRect = m_Rect;
    for (CWindow* c = m_FirstChild; c;) {
        CWindow* next = c->Next();
        UiSendEvent(this, c, EV_STORELAYOUT, 0, 0);
        c = next;
    }
    Invalidate(nullptr, 0);
    if (m_Desktop && (GetStyle() & DLG_MODAL)) {
        m_Desktop->SetModal(this);
        // A modal dialog takes the focus itself only when no focus id is set; an id that matches
        // no child leaves the focus as it was.
        if (m_FocusId == 0) m_Desktop->SetFocus(this);
    }
    if (m_Desktop && m_FocusId != 0) {
        if (CWindow* focus = FindChild(m_FocusId)) m_Desktop->SetFocus(focus);
    }
    ModifyStyle(DLG_OPEN, 0, 1);
}

void CUIDialog::SaveLayout() {
    m_LayoutRect = m_Rect;
    for (CWindow* c = m_FirstChild; c;) {
        CWindow* next = c->Next();
        // CUIControl handles this code exactly like EV_STORELAYOUT: the current rectangle becomes
        // the layout, and nothing moves.
        UiSendEvent(this, c, EV_RESTORELAYOUT, 0, 0);
        c = next;
    }
}

intptr_t CUIDialog::Close(intptr_t result) {
    CSystemWindow* sw = m_Desktop ? m_Desktop->SystemWindow() : nullptr;
    if ((GetStyle() & DLG_OWNWINDOW) && sw && sw->WindowSystem()) {
        // Cleared first, so that a hit test during the teardown does not reach the dying dialog.
        // On this path the parent is not asked and the result goes unused.
        sw->SetHitTest(sw->HitTestCallback(), nullptr);
        // Deletes the desktop and with it this dialog.
        sw->WindowSystem()->DestroySystemWindow(sw);
        return 0;
    }
    // Kept in locals because the members are gone after the delete, while the search for the next
    // modal sibling still needs both.
    CWindow* parent = m_Parent;
    CDesktop* desktop = m_Desktop;
    if (parent) {
        if (intptr_t refused = UiSendEvent(this, parent, EV_DIALOGCLOSING, result, 0)) return refused;
    }
    Invalidate(nullptr, 0);
    delete this;
    if (!parent || !desktop) return 0;
    for (CWindow* c = parent->FirstChild(); c; c = c->Next()) {
        if (c->GetStyle() & DLG_MODAL) {
            desktop->SetModal(c);
            break;
        }
    }
    return 0;
}

ErrName CUIDialog::DetachToOwnWindow(CSystemWindow* systemWindow) {
    if (!systemWindow) return ERR_BADPARAMS;
    // The desktop is made first, so a failure leaves the dialog where it was.
    auto* desktop = new (std::nothrow) CDesktop(systemWindow);
    if (!desktop) return ERR_NOTENOUGHMEM;
    if (m_Parent) m_Parent->RemoveChild(this, 1);
    desktop->AddChild(this, 0);
    TRect16 whole;
    desktop->GetRect(&whole);
    // The children keep their coordinates here, and the layout rectangle stays the old one; the
    // next resize that moves children re-anchors the controls from it.
    SetRect(whole, 1, 0);
    systemWindow->SetHitTest(ui_dialog_detail::DialogHitTest, this);
    systemWindow->SetSizeLimits(m_MinWidth, m_MinHeight, m_MaxWidth, m_MaxHeight);
    ModifyStyle(DLG_OWNWINDOW, 0, 0);
    Invalidate(nullptr, 0);
    desktop->UpdateRegions(1);
    desktop->Render();
    return systemWindow->Create();
}

void CUIDialog::ModifyControlStyle(uint32_t id, uint32_t set, uint32_t clear, int redraw) {
    if (CWindow* c = FindChild(id)) c->ModifyStyle(set, clear, redraw);
}

CWindow* CUIDialog::GetControl(uint32_t id, const char* className) {
    CWindow* c = FindChild(id);
    return c && c->IsKindOf(className) ? c : nullptr;
}

void CUIDialog::PressButton(uint32_t id) {
    if (id == 0) return;
    // Delay 0 posts the click, so the key or text handler is not interrupted by what the target
    // does with it, such as closing this dialog.
    if (CUIButton* button = GetControlAs<CUIButton>(id)) button->Notify(button->TargetId(), BN_CLICK, id, button->ToggleState(), 0);
}

void CUIDialog::BringToTop() {
    if (m_Parent && m_Prev) m_Parent->BringChildToTop(this, 1);
}

void CUIDialog::OnMouse(uint32_t code, TPoint16 point) {
    using ui_dialog_detail::ClampToShort;
    using ui_dialog_detail::DragEdge;
    switch (code) {
    case EV_LBUTTONDOWN:
        m_DragAnchor = point;
        if (m_Desktop) m_Desktop->SetFocus(this);
        m_DragMode = HitMode(point, nullptr);
        if (m_DragMode != 0 && m_Desktop) m_Desktop->SetCapture(this);
        BringToTop();
        break;
    case EV_LBUTTONDOWN + EV_PARENT_OFFSET:
        BringToTop();
        break;
    case EV_MOUSEMOVE: {
        if (m_DragMode == 0) break;
        const int32_t sx = int32_t{point.x} - m_DragAnchor.x, sy = int32_t{point.y} - m_DragAnchor.y;
        int32_t left = m_Rect.left, top = m_Rect.top, right = m_Rect.right, bottom = m_Rect.bottom;
        int32_t anchorX = point.x, anchorY = point.y;
        // Compared as a whole before the single bits, because 21 also contains HIT_LEFT (1) and
        // HIT_TOP (4) and would otherwise drag the top-left corner.
        if (m_DragMode == HIT_MOVE) {
            left += sx, right += sx, top += sy, bottom += sy;
        } else {
            if (m_DragMode & HIT_TOP) DragEdge(top, bottom, sy, false, m_MinHeight, m_MaxHeight, anchorY);
            if (m_DragMode & HIT_BOTTOM) DragEdge(bottom, top, sy, true, m_MinHeight, m_MaxHeight, anchorY);
            if (m_DragMode & HIT_LEFT) DragEdge(left, right, sx, false, m_MinWidth, m_MaxWidth, anchorX);
            if (m_DragMode & HIT_RIGHT) DragEdge(right, left, sx, true, m_MinWidth, m_MaxWidth, anchorX);
        }
        SetRect(TRect16{ClampToShort(left), ClampToShort(top), ClampToShort(right), ClampToShort(bottom)}, 1, 1);
        m_DragAnchor = TPoint16{ClampToShort(anchorX), ClampToShort(anchorY)};
        break;
    }
    case EV_LBUTTONUP:
        if (m_Desktop && m_Desktop->GetCapture() == this) m_Desktop->SetCapture(nullptr);
        m_DragMode = 0;
        break;
    case MN_CAPTURELOST:
        m_DragMode = 0;
        break;
    default:
        break;
    }
}

void CUIDialog::OnKey(uint32_t code, uint32_t keyHigh, uint32_t /*keyLow*/) {
    if (code != EV_KEYUP && code != EV_KEYUP + EV_PARENT_OFFSET) return;
    if (keyHigh == kKeyEscape) PressButton(m_EscId);
    else if (keyHigh == kKeyEnter) PressButton(m_EnterId);
}

intptr_t CUIDialog::OnEvent(TEvent* event) {
    if (event->code == EV_DESKTOPRESIZED && (GetStyle() & DLG_OWNWINDOW) && m_Desktop) {
        TRect16 whole;
        m_Desktop->GetRect(&whole);
        SetRect(whole, 0, 1);
    } else if (event->code == EV_TEXTENTER) {
        PressButton(m_EnterId);
    }
    return 0;
}
