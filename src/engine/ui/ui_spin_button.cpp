/*
 * Turns mouse presses on two image parts into signed SPIN_CHANGE notifications. OnMouse hit-tests
 * the pressed images, takes the capture, sends the first change and queues SPIN_REPEAT; OnEvent
 * then keeps the chain going by posting the next repeat itself. m_Pressing ties the two together:
 * drags, repeats and both ways of ending a press do nothing without it, and only EndPress resets
 * it.
 */
#include "engine/ui/ui_spin_button.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"

namespace ui_spin_button_detail {

bool InTree(const CWindow* root, const CWindow* window) {
    if (!root || !window) return false;
    for (const CWindow* w = window; w; w = w->Parent()) {
        if (w == root) return true;
    }
    return false;
}

}  // namespace ui_spin_button_detail

CUISpinButton::CUISpinButton(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                             TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style, id, targetId, destroyCallback) {}

CUISpinButton::~CUISpinButton() { RunDestroyCallback(); }

void CUISpinButton::SetImages(CBitmap* buttons, CBitmap* upPressed, CBitmap* downPressed, uint32_t keyColor) {
    m_Buttons = buttons;
    m_UpPressed = upPressed;
    m_DownPressed = downPressed;
    m_KeyColor = keyColor;
    Invalidate(nullptr, 0);
}

// With m_Rect starting at (100, 50), point (105, 52) tests pixel (5, 2). A missing image and
// kNoPixel both count as a miss.
bool CUISpinButton::Opaque(CBitmap* image, TPoint16 point) const {
    if (!image) return false;
    const uint32_t pixel = image->GetPixel(int32_t{point.x} - m_Rect.left, int32_t{point.y} - m_Rect.top);
    return pixel != kNoPixel && pixel != m_KeyColor;
}

void CUISpinButton::Draw(CDC* dc, const TRect16& /*clip*/) {
    if (m_Buttons) dc->Blit(m_Buttons, m_Rect.left, m_Rect.top, kWholeBitmap, kWholeBitmap, 0, 0, m_KeyColor, nullptr);
    CBitmap* pressed = m_Part == SPIN_PART_UP ? m_UpPressed : m_Part == SPIN_PART_DOWN ? m_DownPressed : nullptr;
    if (pressed) dc->Blit(pressed, m_Rect.left, m_Rect.top, kWholeBitmap, kWholeBitmap, 0, 0, m_KeyColor, nullptr);
}

void CUISpinButton::EndPress(bool restoreCapture) {
    // Cleared before the capture changes, so an MN_CAPTURELOST that arrives during SetCapture
    // finds no press and cannot enter here again.
    m_Pressing = 0;
    m_Part = SPIN_PART_NONE;
    // One repeat chain per press: a timer still queued from this press must not run into the
    // next one.
    if (CEventQueue* queue = EventQueue()) queue->CancelEvents(static_cast<CWindow*>(this), SPIN_REPEAT);
    Invalidate(nullptr, 0);
    if (restoreCapture && m_Desktop && m_Desktop->GetCapture() == this) {
        // The window that held the capture before the press may be gone by now.
        CWindow* saved = ui_spin_button_detail::InTree(m_Desktop, m_SavedCapture) ? m_SavedCapture : nullptr;
        m_Desktop->SetCapture(saved);
    }
    m_SavedCapture = nullptr;
}

void CUISpinButton::OnMouse(uint32_t code, TPoint16 point) {
    switch (code) {
    case EV_LBUTTONDOWN:
    case EV_LBUTTONDBL:
        if (m_Pressing) break;
        // The up image is tested first, so it wins wherever the two images overlap.
        if (Opaque(m_UpPressed, point)) {
            m_Step = 1;
            m_Part = SPIN_PART_UP;
        } else if (Opaque(m_DownPressed, point)) {
            m_Step = -1;
            m_Part = SPIN_PART_DOWN;
        } else {
            m_Part = SPIN_PART_NONE;
        }
        m_LastPoint = point;
        if (m_Part != SPIN_PART_NONE) {
            m_Pressing = 1;
            if (m_Desktop) {
                // Must be read before SetCapture, or the control would save itself as the previous
                // holder.
                m_SavedCapture = m_Desktop->GetCapture();
                m_Desktop->SetCapture(this);
            }
            Notify(m_TargetId, SPIN_CHANGE, m_Step, 0, 0);
            PostEvent(this, SPIN_REPEAT, 0, 0, kSpinRepeatDelay);
        }
        Invalidate(nullptr, 0);
        break;
    case EV_MOUSEMOVE:
        if (!m_Pressing) break;
        // Moving from (50, 40) to (48, 45) reports 90 - 93 = -3.
        Notify(m_TargetId, SPIN_CHANGE,
               (int32_t{m_LastPoint.x} + m_LastPoint.y) - (int32_t{point.x} + point.y), 0, 0);
        m_LastPoint = point;
        break;
    case EV_LBUTTONUP:
        if (m_Pressing) EndPress(true);
        break;
    case MN_CAPTURELOST:
        // Another window took the mouse: the release will never come here.
        if (m_Pressing) EndPress(false);
        break;
    default:
        break;
    }
}

intptr_t CUISpinButton::OnEvent(TEvent* event) {
    if (event->code != SPIN_REPEAT) return CUIControl::OnEvent(event);
    const TRect16& r = m_Rect;
    const bool inside = m_LastPoint.x >= r.left && m_LastPoint.x <= r.right && m_LastPoint.y >= r.top &&
                        m_LastPoint.y <= r.bottom;
    // Leaving the control ends the chain, as no further repeat is posted; coming back does not
    // restart it, though drags still report.
    if (!m_Pressing || !inside) return 0;
    // The added 1 keeps small steps from reporting zero after the integer division: step -256
    // gives -2 - 1 = -3.
    Notify(m_TargetId, SPIN_CHANGE, m_Step > 0 ? m_Step / 100 + 1 : m_Step / 100 - 1, 0, 0);
    // At 1 << 24 the step stays put and each repeat reports 167773.
    if (m_Step < kSpinStepLimit && m_Step > -kSpinStepLimit) m_Step *= 2;
    PostEvent(this, SPIN_REPEAT, 0, 0, kSpinRepeatDelay);
    return 0;
}
