// ui_dialog.h -- the container of controls: a window that opens and closes, may be modal, is
// moved and resized with the mouse, presses its Escape and Enter buttons, re-anchors its
// controls when resized, and can move into a system window of its own.
//
// Order of operations: a dialog is made closed; Open stores the layout (its rectangle and every
// control's), takes modality and focus and sets OPEN; Close lets the parent refuse (a non-zero
// answer to EV_DIALOGCLOSING), then deletes the dialog and hands modality to the first modal
// sibling. A resize sends each child EV_REANCHOR with the new rectangle and the layout
// rectangle; a child that does not re-anchor (not a control) is moved with the top-left corner.
//
// Moving and resizing follow HitMode, the border code under the pointer: 1 left, 2 right, 4 top,
// 8 bottom edge, their sums for corners, 21 move. The base dialog has no borders (0);
// dialogs with handles answer their own.
#pragma once

#include "engine/ui/ui_control.h"

constexpr uint32_t DLG_MODAL = 0x400;
constexpr uint32_t DLG_OWNWINDOW = 0x800;
constexpr uint32_t DLG_OPEN = 0x1000;

constexpr uint16_t HIT_LEFT = 1;
constexpr uint16_t HIT_RIGHT = 2;
constexpr uint16_t HIT_TOP = 4;
constexpr uint16_t HIT_BOTTOM = 8;
constexpr uint16_t HIT_MOVE = 21;

constexpr uint32_t kKeyEscape = 27;
constexpr uint32_t kKeyEnter = 13;
// Sizes a dialog made without template limits may be given by the mouse.
constexpr int16_t kDialogMinSize = 0;
constexpr int16_t kDialogMaxSize = 32000;

class CSystemWindow;

class CUIDialog : public CWindow {
    ZR_DECLARE_CLASS()
public:
    // Made closed (OPEN cleared); the layout rectangle is the given one.
    CUIDialog(CWindow* parent, const TRect16& rect, uint32_t style);
    // Clears the owner's reference and the system window's hit test when it names this dialog.
    ~CUIDialog() override;

    // Without moveChildren the children stay where they are.
    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    CWindow* GetCursorAt(TPoint16 point, CCursor** cursor) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    virtual void Open();
    virtual void SaveLayout();
    // 0 once the dialog is closed (and deleted: do not touch it afterwards); the parent's
    // non-zero answer when it refuses, with the dialog still open.
    virtual intptr_t Close(intptr_t result);
    // "BADPARAMS" without a system window, "NOTENOUGHMEM" when no desktop can be made for it.
    virtual ErrName DetachToOwnWindow(CSystemWindow* systemWindow);
    // The border code under the point (0 = none).
    virtual uint16_t HitMode(TPoint16 point, CCursor** cursor);
    virtual void ModifyControlStyle(uint32_t id, uint32_t set, uint32_t clear, int redraw);
    // The direct child with that id when it is of the class (a class-name constant), else null.
    virtual CWindow* GetControl(uint32_t id, const char* className);

    template <class T> T* GetControlAs(uint32_t id) {
        CWindow* w = GetControl(id, T::s_ClassName);
        return w ? ZrCast<T>(w) : nullptr;
    }

    int16_t MinWidth() const { return m_MinWidth; }
    int16_t MinHeight() const { return m_MinHeight; }
    int16_t MaxWidth() const { return m_MaxWidth; }
    int16_t MaxHeight() const { return m_MaxHeight; }
    const TRect16& LayoutRect() const { return m_LayoutRect; }
    uint16_t DragMode() const { return m_DragMode; }
    // The variable is set to null when the dialog is deleted.
    void SetOwnerRef(CUIDialog** ref) { m_OwnerRef = ref; }
    uint32_t FocusId() const { return m_FocusId; }
    uint32_t EscId() const { return m_EscId; }
    uint32_t EnterId() const { return m_EnterId; }
    void SetFocusId(uint32_t id) { m_FocusId = id; }
    void SetEscId(uint32_t id) { m_EscId = id; }
    void SetEnterId(uint32_t id) { m_EnterId = id; }
    void SetSizeLimits(int16_t minWidth, int16_t minHeight, int16_t maxWidth, int16_t maxHeight) {
        m_MinWidth = minWidth, m_MinHeight = minHeight, m_MaxWidth = maxWidth, m_MaxHeight = maxHeight;
    }

protected:
    // Posts the click of the button with that id (Escape, Enter) to the button's target.
    void PressButton(uint32_t id);
    void BringToTop();

    TRect16 m_LayoutRect = kEmptyRect16;
    uint16_t m_DragMode = 0;
    CUIDialog** m_OwnerRef = nullptr;
    uint32_t m_FocusId = 0;
    uint32_t m_EscId = 0;
    uint32_t m_EnterId = 0;
    int16_t m_MinWidth = kDialogMinSize;
    int16_t m_MinHeight = kDialogMinSize;
    int16_t m_MaxWidth = kDialogMaxSize;
    int16_t m_MaxHeight = kDialogMaxSize;
    TPoint16 m_DragAnchor{0, 0};
};
