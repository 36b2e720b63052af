// cmd_interface.h -- the lower bar: a row of buttons, one for each command the selection offers,
// centred with 4 pixels between buttons; a single cancel button while a command waits for its
// target. Rebuilt on every selection change and every 500 ms, unless a button is held down.
// Clicking a button or typing a command's shortcut hands the command to the controller.
#pragma once

#include "ingame/interface_wnd.h"

#include <string>
#include <vector>

class CCmdDesc;
class CUIButton;

constexpr uint32_t kCmdBarRebuildEvent = 0x17070000;
constexpr uint32_t kCmdBarRebuildMs = 500;
constexpr uint32_t kCmdButtonFirstId = 0x6000;
constexpr uint32_t kCmdCancelId = 0x7003;
constexpr uint32_t kCmdBarButtonGap = 4;
constexpr int32_t kCmdBarDefaultCapacity = 16;

class CZRCmdInterface : public CZRInterfaceWnd {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // `commands` is the controller's list of offered command indices (it outlives the bar).
    CZRCmdInterface(CWindow* parent, const TRect16& rect, const std::vector<int32_t>* commands, const char* templatePath);
    ~CZRCmdInterface() override;

    void Rebuild();
    void SetCapacity(int32_t capacity);
    void Execute(int32_t index);
    void ShortcutKey(char16_t character);
    void SetButtonsDisabled(bool disabled);

    void Open() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Whether the command may go now for the selection, with the reason when not.
    static bool IsAvailable(CCmdDesc* desc, std::string* reason);

    int32_t Count() const { return m_Count; }
    int32_t Capacity() const { return static_cast<int32_t>(m_Buttons.size()); }
    CUIButton* Button(int32_t i) const { return i >= 0 && i < m_Count ? m_Buttons[static_cast<size_t>(i)] : nullptr; }
    CCmdDesc* Command(int32_t i) const { return i >= 0 && i < m_Count ? m_Commands[static_cast<size_t>(i)] : nullptr; }
    CWindow* CancelButton() const;

protected:
    const char* HelpKey() const override { return "LowerInterfaceHelp"; }
    // Whether one of the bar's controls holds the mouse capture.
    virtual bool ButtonHeld() const;
    virtual bool CtrlHeld() const;

private:
    void RemoveButtons();
    void Hand(CCmdDesc* desc);

    const std::vector<int32_t>* m_List = nullptr;
    std::vector<CUIButton*> m_Buttons;
    std::vector<CCmdDesc*> m_Commands;
    int32_t m_Count = 0;
};
