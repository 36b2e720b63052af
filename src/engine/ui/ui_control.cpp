/*
 * Gives a control its part in the window tree: it reports to a target window, hands unhandled
 * input upwards and recomputes its rectangle when its dialog changes size. Notify picks the
 * target, then either sends through UiSendEvent, which brings back an answer, or posts. The store
 * and restore events set the layout rectangle that ReanchoredRect starts from, so one of them has
 * to follow a change that should become the new reference.
 */
#include "engine/ui/ui_control.h"

#include "engine/graphics/desktop.h"
#include "engine/graphics/window_system.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CUIControl, CWindow, "CUIControl")

namespace ui_control_detail {

bool g_NotifySwitch = false;

// A weight sum of 0 (weights set in code) would divide by zero: such an axis keeps its size
// and follows the dialog's top-left corner.
int32_t WeightSum(const TAlign& a) {
    const int32_t sum = int32_t{a.before} + a.size + a.after;
    return sum == 0 ? 1 : sum;
}

}  // namespace ui_control_detail

bool NotifySwitch() { return ui_control_detail::g_NotifySwitch; }
void SetNotifySwitch(bool on) { ui_control_detail::g_NotifySwitch = on; }

intptr_t UiSendEvent(CWindow* from, CWindow* to, uint32_t code, intptr_t p1, intptr_t p2) {
    if (!to) return 0;
    // A queue is reached through the source's desktop, so without a source the target's OnEvent is
    // called directly, even when the target is on a running desktop.
    CDesktop* desktop = from ? from->Desktop() : nullptr;
    if (desktop && desktop->WindowSystem() && desktop->WindowSystem()->Queue()) return from->SendEvent(to, code, p1, p2);
    TEvent e;
    e.targetKind = EVT_WINDOW;
    e.target = to;
    e.sourceKind = from ? EVS_WINDOW : EVS_NONE;
    e.source = from;
    e.code = code;
    e.p1 = p1;
    e.p2 = p2;
    return to->OnEvent(&e);
}

CUIControl::CUIControl(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                       TControlDestroyCallback destroyCallback)
    : CWindow(parent, &rect, style), m_Id(id), m_TargetId(targetId), m_LayoutRect(rect),
      m_DestroyCallback(destroyCallback) {}

CUIControl::~CUIControl() {
    m_HelpText.reset();
    RunDestroyCallback();
}

void CUIControl::RunDestroyCallback() {
    TControlDestroyCallback callback = m_DestroyCallback;
    // Cleared before the call, so when a derived destructor has already run the callback, the call
    // from ~CUIControl finds null.
    m_DestroyCallback = nullptr;
    if (callback) callback(this);
}

bool CUIControl::ContainsPoint(TPoint16 point) {
    if (GetStyle() & WS_INACTIVE) return false;
    return CWindow::ContainsPoint(point);
}

void CUIControl::SetHelpText(const char* text) {
    m_HelpText.reset();
    if (!text) return;
    const size_t n = std::strlen(text) + 1;
    m_HelpText = std::make_unique<char[]>(n);
    std::memcpy(m_HelpText.get(), text, n);
}

intptr_t CUIControl::Notify(uint32_t targetId, uint32_t code, intptr_t p1, intptr_t p2, int32_t delay) {
    if (ui_control_detail::g_NotifySwitch && delay != kNotifySend) return 0;
    CWindow* target = nullptr;
    if (targetId != 0) {
        target = FindChild(targetId);
        if (!target && m_Parent) target = m_Parent->FindChild(targetId);
    }
    if (!target) target = m_Parent;
    if (!target) return 0;
    if (delay == kNotifySend) return UiSendEvent(this, target, code, p1, p2);
    PostEvent(target, code, p1, p2, static_cast<uint32_t>(delay));
    return 0;
}

TRect16 CUIControl::ReanchoredRect(const TRect16& n, const TRect16& l) const {
    using ui_control_detail::WeightSum;
    // Both edges belong to a rectangle, but the + 1 of each width cancels in the difference. With
    // a layout of 100 to 299 and a new span of 100 to 399, dW is 299 - 199 = 100; weights 1, 0, 1
    // give dx = 100 x 1 / 2 = 50, and a control at 160 to 179 lands at 210 to 229.
    const int32_t dW = (int32_t{n.right} - n.left) - (int32_t{l.right} - l.left);
    const int32_t dH = (int32_t{n.bottom} - n.top) - (int32_t{l.bottom} - l.top);
    const int32_t sumH = WeightSum(m_HAlign), sumV = WeightSum(m_VAlign);
    const int32_t dx = int32_t{n.left} - l.left + dW * m_HAlign.before / sumH;
    const int32_t dy = int32_t{n.top} - l.top + dH * m_VAlign.before / sumV;
    TRect16 r = OffsetRect16(m_LayoutRect, dx, dy);
    r.right = static_cast<int16_t>(r.right + dW * m_HAlign.size / sumH);
    r.bottom = static_cast<int16_t>(r.bottom + dH * m_VAlign.size / sumV);
    return r;
}

intptr_t CUIControl::OnEvent(TEvent* event) {
    switch (event->code) {
    case EV_REANCHOR: {
        const auto* dialogNew = reinterpret_cast<const TRect16*>(event->p1);
        const auto* dialogLayout = reinterpret_cast<const TRect16*>(event->p2);
        // On 0 the dialog moves this window with its top-left corner instead; 1 tells it the
        // rectangle is already set.
        if (!dialogNew || !dialogLayout) return 0;
        SetRect(ReanchoredRect(*dialogNew, *dialogLayout), 0, 1);
        return 1;
    }
    case EV_ISCONTROL:
        return reinterpret_cast<intptr_t>(this);
    case EV_STORELAYOUT:
    case EV_RESTORELAYOUT:
        for (CWindow* c = m_FirstChild; c; c = c->Next()) {
            // Each child gets its own copy, since a handler may change the record, as the default
            // case does with the code.
            TEvent copy = *event;
            copy.target = c;
            c->OnEvent(&copy);
        }
        m_LayoutRect = m_Rect;
        return 0;
    default:
        // The caller's record is changed even without a parent, and the parent's answer is not
        // handed back.
        event->code += EV_PARENT_OFFSET;
        if (m_Parent) m_Parent->OnEvent(event);
        return 0;
    }
}

void CUIControl::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if (m_Parent) m_Parent->OnKey(code + EV_PARENT_OFFSET, keyHigh, keyLow);
}

void CUIControl::OnMouse(uint32_t code, TPoint16 point) {
    if (m_Parent) m_Parent->OnMouse(code + EV_PARENT_OFFSET, point);
}

void CUIControl::ReleaseCapture() {
    if (!m_Desktop || m_Desktop->GetCapture() != this) return;
    m_ReleasingCapture = true;
    m_Desktop->SetCapture(nullptr);
    m_ReleasingCapture = false;
}
