// ui_button.h -- push, toggle, tri-state and auto-repeat buttons drawn from one bitmap cut
// into cells (CUIButton) or through a drawable image (CUIImgButton).
//
// States: 0 normal, 1 hot (the mouse is over it), 2 pressed with the mouse outside, 3 pressed
// with the mouse inside. A press takes the mouse capture; the release inside (state 3) is the
// click, a release outside (state 2) is none. A pressed button that the mouse leaves and enters
// again is still pressed. The picture's column comes from the column map by visual state (4,
// the disabled column, whenever DISABLED is set), its row from the toggle state.
//
// Auto-repeat is a timer event the button posts to itself, tagged with the press serial so
// that a timer of an earlier press is ignored: the first click comes after the repeat delay,
// the next ones every repeat interval while the button stays pressed inside; leaving the button
// ends the chain for that press.
#pragma once

#include "engine/ui/ui_control.h"

class CBitmap;
class CImage;

// Style bits of buttons.
constexpr uint32_t BS_AUTOREPEAT = 0x1000000;
constexpr uint32_t BS_TOGGLE = 0x2000000;
constexpr uint32_t BS_MOVETOHEAD = 0x4000000;
constexpr uint32_t BS_DBLCLICK = 0x8000000;
constexpr uint32_t BS_TRISTATE = 0x10000000;
constexpr uint32_t BS_AUTOTEXTOFFSET = 0x20000000;  // image buttons: centre the text image once

// Notifications (p1, p2): click (id, toggle state), the repeat timer (press serial, 0), state
// change (new, old), double-click (id, toggle state).
constexpr uint32_t BN_CLICK = 0x12345604;
constexpr uint32_t BN_REPEAT = 0x12345605;
constexpr uint32_t BN_STATE = 0x12345606;
constexpr uint32_t BN_DBLCLICK = 0x12345607;

constexpr int16_t BUTTON_NORMAL = 0;
constexpr int16_t BUTTON_HOT = 1;
constexpr int16_t BUTTON_PRESSED_OUTSIDE = 2;
constexpr int16_t BUTTON_PRESSED = 3;
constexpr int16_t BUTTON_DISABLED_VISUAL = 4;

constexpr uint32_t kButtonRepeatDelay = 1000;
constexpr uint32_t kButtonRepeatInterval = 300;
constexpr int kColumnMapSize = 5;

// Builds the column map of a column string, walked from its last character to its first: a
// digit d is column d - 1, any other character its upper-case letter minus "A"; position i
// (i < 5) gives visual state i its column, the rest of the map stays 0. Answers the number of
// columns: the largest column named anywhere in the string plus one, at least 1.
int BuildColumnMap(const char* columns, uint8_t map[kColumnMapSize]);

class CUIButton : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CUIButton(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
              TControlDestroyCallback destroyCallback = nullptr);
    ~CUIButton() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    // Beside the control's own test: with an image and a key colour, only the image's
    // non-key pixels of the first column hit.
    bool ContainsPoint(TPoint16 point) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // The toggle state modulo the count; invalidated when redraw is set and it changed.
    virtual void SetToggleState(int32_t state, int redraw);

    // The bitmap is not owned. The key colour is its pixel at (keyX, keyY) (none outside it).
    // A zero-width or zero-height control grows to one cell; TRANSPARENT follows the key colour
    // and whether the control is exactly one cell large.
    void SetImage(CBitmap* bitmap, int32_t keyX, int32_t keyY, const char* columns, int32_t toggleCount);

    int16_t State() const { return m_State; }
    int16_t ToggleState() const { return m_ToggleState; }
    int16_t ToggleCount() const { return m_ToggleCount; }
    const uint8_t* ColumnMap() const { return m_ColumnMap; }
    uint32_t KeyColor() const { return m_KeyColor; }
    int16_t CellWidth() const { return m_CellWidth; }
    int16_t CellHeight() const { return m_CellHeight; }
    CBitmap* Image() const { return m_Image; }
    // Drops the reference to the bitmap (an image button draws through its drawable image).
    void ForgetImage() { m_Image = nullptr; }
    uint32_t PressSerial() const { return m_PressSerial; }
    void SetRepeat(uint32_t delay, uint32_t interval) {
        m_RepeatDelay = delay;
        m_RepeatInterval = interval;
    }

protected:
    // The visual state: 4 while DISABLED, else the state.
    int VisualState() const;
    void ResetPressState();

    int16_t m_State = BUTTON_NORMAL;
    uint8_t m_ColumnMap[kColumnMapSize] = {};
    CBitmap* m_Image = nullptr;
    uint32_t m_KeyColor = 0xFFFFFFFF;
    int16_t m_CellWidth = 0;
    int16_t m_CellHeight = 0;
    uint32_t m_RepeatDelay = kButtonRepeatDelay;
    uint32_t m_RepeatInterval = kButtonRepeatInterval;
    uint32_t m_PressSerial = 0;
    uint32_t m_DoubleClickPress = 0;
    int16_t m_ToggleCount = 1;
    int16_t m_ToggleState = 0;
};

class CUIImgButton : public CUIButton {
    ZR_DECLARE_CLASS()
public:
    CUIImgButton(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                 TControlDestroyCallback destroyCallback = nullptr);
    ~CUIImgButton() override;

    void Draw(CDC* dc, const TRect16& clip) override;

    // The image is not owned; its rows are the toggle states, its frame size the cell size.
    void SetImage(CImage* image, const char* columns);
    CImage* DrawnImage() const { return m_DrawnImage; }

private:
    CImage* m_DrawnImage = nullptr;
};
