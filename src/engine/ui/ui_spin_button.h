// ui_spin_button.h -- a small up/down control that reports value changes to its target, which
// applies them.
//
// A press on the up part reports +1, on the down part -1, then the report repeats every 200 ms
// while the pointer stays over the control, with a step that doubles at each repeat and a change
// of step / 100 + 1 (so 1 seven times, then 2, 3, 6, 11, 21, ...). The doubling stops at
// kSpinStepLimit, so a held button never overflows the step and keeps reporting its largest
// change. Dragging while pressed reports the distance moved up or left. A press outside both
// pressed images changes nothing but still redraws. Mouse events are not passed on.
//
// The control answers the class name of the control base.
#pragma once

#include "engine/ui/ui_control.h"

class CBitmap;

constexpr uint32_t SPIN_CHANGE = 0x1a000000;  // p1: the signed change
constexpr uint32_t SPIN_REPEAT = 0x1a000001;  // the control's own repeat timer

constexpr int16_t SPIN_PART_NONE = 0;
constexpr int16_t SPIN_PART_UP = 1;
constexpr int16_t SPIN_PART_DOWN = 2;

constexpr uint32_t kSpinRepeatDelay = 200;
constexpr int32_t kSpinStepLimit = 1 << 24;

class CUISpinButton : public CUIControl {
public:
    CUISpinButton(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                  TControlDestroyCallback destroyCallback = nullptr);
    ~CUISpinButton() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // The images are not owned; the key colour is the one the template's key point gave.
    void SetImages(CBitmap* buttons, CBitmap* upPressed, CBitmap* downPressed, uint32_t keyColor);

    int32_t Step() const { return m_Step; }
    int16_t PressedPart() const { return m_Part; }
    bool Pressing() const { return m_Pressing != 0; }
    CBitmap* ButtonsImage() const { return m_Buttons; }
    CBitmap* UpPressedImage() const { return m_UpPressed; }
    CBitmap* DownPressedImage() const { return m_DownPressed; }
    uint32_t KeyColor() const { return m_KeyColor; }

private:
    // Whether the image has a pixel other than the key colour at the point's offset from the
    // control's top-left corner.
    bool Opaque(CBitmap* image, TPoint16 point) const;
    void EndPress(bool restoreCapture);

    int32_t m_Step = 0;
    CBitmap* m_Buttons = nullptr;
    CBitmap* m_UpPressed = nullptr;
    CBitmap* m_DownPressed = nullptr;
    TPoint16 m_LastPoint{0, 0};
    uint32_t m_Pressing = 0;
    CWindow* m_SavedCapture = nullptr;
    uint32_t m_KeyColor = 0xFFFFFFFF;
    int16_t m_Part = SPIN_PART_NONE;
};
