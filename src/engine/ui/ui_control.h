// ui_control.h -- the base of every UI control: a window with an id, a notification target,
// user data, a help text and a rule that re-anchors it when its dialog is resized.
//
// Notifications: a control reports to the window its target id names (a child of its own, else
// a sibling or itself, else its parent; id 0 is the parent), sent at once or posted. While the
// process-wide notification switch is on (an editor filling its dialogs turns it on), only sent
// notifications go out.
//
// Pass-on: whatever a control does not handle goes to its parent with EV_PARENT_OFFSET added
// to the code -- keys and mouse calls as calls, events in the record itself -- so a dialog sees
// 0x8111 for a press its direct child passed up and 0x111 + 2 x 0x8000 for one from a grandchild.
//
// Re-anchoring: when the dialog's width changes by d, the control's left edge moves by
// d x left / sum and its width grows by d x width / sum of its three horizontal weights (left
// margin, width, right margin); heights likewise. Both rectangles are the ones stored when the
// dialog last saved its layout, so repeated resizes never accumulate rounding errors and
// returning to the layout size returns every control exactly to its layout rectangle.
#pragma once

#include "engine/graphics/event_codes.h"
#include "engine/graphics/window.h"

#include <cstdint>
#include <memory>

class CUIControl;

using TControlDestroyCallback = void (*)(CUIControl* control);

// The delay that makes Notify send instead of post.
constexpr int32_t kNotifySend = -1;

// The global notification switch; off at start.
bool NotifySwitch();
void SetNotifySwitch(bool on);

// Weights of one axis: margin before, size, margin after.
struct TAlign {
    int16_t before = 0;
    int16_t size = 0;
    int16_t after = 1;
};

class CUIControl : public CWindow {
    ZR_DECLARE_CLASS()
public:
    CUIControl(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
               TControlDestroyCallback destroyCallback);
    // Calls the destroy callback (which gives back what the loader took), then the window's.
    // Every derived destructor calls RunDestroyCallback first, so the callback sees the control
    // as its own class while its fields are still alive.
    ~CUIControl() override;

    uint32_t GetId() const override { return m_Id; }
    // Never for an INACTIVE control.
    bool ContainsPoint(TPoint16 point) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Null when there is none.
    virtual const char* GetHelpText() const { return m_HelpText ? m_HelpText.get() : nullptr; }
    // Keeps a copy; null removes it.
    virtual void SetHelpText(const char* text);
    // delay kNotifySend: sent, the target's answer returned; otherwise posted (0 = at the next
    // dispatch) and 0 returned. 0 without a target, and for posts while the switch is on.
    virtual intptr_t Notify(uint32_t targetId, uint32_t code, intptr_t p1, intptr_t p2, int32_t delay);

    void SetId(uint32_t id) { m_Id = id; }
    uint32_t TargetId() const { return m_TargetId; }
    void SetTargetId(uint32_t id) { m_TargetId = id; }
    intptr_t UserData() const { return m_UserData; }
    void SetUserData(intptr_t value) { m_UserData = value; }
    const TAlign& HAlign() const { return m_HAlign; }
    const TAlign& VAlign() const { return m_VAlign; }
    void SetAlign(const TAlign& horizontal, const TAlign& vertical) {
        m_HAlign = horizontal;
        m_VAlign = vertical;
    }
    const TRect16& LayoutRect() const { return m_LayoutRect; }
    void SetDestroyCallback(TControlDestroyCallback callback) { m_DestroyCallback = callback; }

protected:
    // Calls the destroy callback once; later calls do nothing.
    void RunDestroyCallback();
    // The rectangle for the dialog's new rectangle, from the layout rectangles.
    TRect16 ReanchoredRect(const TRect16& dialogNew, const TRect16& dialogLayout) const;
    // Releases the desktop's capture when this control holds it, without treating the capture
    // loss (and the leave) that the release reports back as the user's.
    void ReleaseCapture();
    bool ReleasingCapture() const { return m_ReleasingCapture; }

    uint32_t m_Id = 0;
    uint32_t m_TargetId = 0;
    intptr_t m_UserData = 0;
    TAlign m_HAlign;
    TAlign m_VAlign;
    TRect16 m_LayoutRect = kEmptyRect16;
    TControlDestroyCallback m_DestroyCallback = nullptr;
    std::unique_ptr<char[]> m_HelpText;

private:
    bool m_ReleasingCapture = false;
};

// Sends an event from one window to another: through the queue when there is one, straight to
// the target's OnEvent when the windows are not on a running window system yet.
intptr_t UiSendEvent(CWindow* from, CWindow* to, uint32_t code, intptr_t p1, intptr_t p2);
