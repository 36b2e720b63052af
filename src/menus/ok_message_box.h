// ok_message_box.h -- a message with an OK button over a menu (layout "menuini/okmsgbox.ini": the
// text 4097, the button 4352). OK switches the menu frame to a new main menu (or the menu the
// box was given), which takes the box with the menu it covers.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <functional>
#include <string>

class CZRUIMenu;

enum : uint32_t {
    kOkMessageText = 4097,
    kOkMessageButton = 4352,
};
constexpr const char kOkMessageLayout[] = "menuini/okmsgbox.ini";

class CZRUIOkMessage : public CUITemplateDialog {
public:
    explicit CZRUIOkMessage(CWindow* menu, std::function<CZRUIMenu*()> next = {})
        : CUITemplateDialog(menu, TRect16{}, 0), m_Next(std::move(next)) {}
    intptr_t OnEvent(TEvent* event) override;

private:
    std::function<CZRUIMenu*()> m_Next;
};

// Shows the text in a box centred over the menu; the box answered (null when the menu is null).
CZRUIOkMessage* ShowOkMessage(CWindow* menu, const std::string& text, std::function<CZRUIMenu*()> next = {});
