/*
 * Shows a message box over a menu and leads on to another menu when its button is clicked.
 * ShowOkMessage creates the box, loads its layout, sets the text, centres it and makes it visible;
 * OnEvent later hides it and switches the menu frame.
 */
#include "menus/ok_message_box.h"

#include "engine/core/log.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "menus/main_menu.h"

intptr_t CZRUIOkMessage::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code == BN_CLICK && source && source->Parent() == this && source->GetId() == kOkMessageButton) {
        ModifyStyle(0, WS_VISIBLE, 1);
        // The switch takes this box with the old menu, so nothing of the box is touched
        // afterwards.
        if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SwitchMenu(m_Next ? m_Next() : new CZRUIMainMenu());
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

CZRUIOkMessage* ShowOkMessage(CWindow* menu, const std::string& text, std::function<CZRUIMenu*()> next) {
    if (!menu) return nullptr;
    auto* box = new CZRUIOkMessage(menu, std::move(next));
    if (ErrName e = box->LoadFromFile(kOkMessageLayout, nullptr, nullptr, kUITypeTable))
        LogMessage("Could not load %s: %s", kOkMessageLayout, e);
    if (CUITextW* t = box->GetControlAs<CUITextW>(kOkMessageText)) t->SetText(text.c_str(), 1);
    box->Open();
    TRect16 outer{}, inner{};
    menu->GetRect(&outer);
    box->GetRect(&inner);
    const int16_t w = static_cast<int16_t>(inner.right - inner.left), h = static_cast<int16_t>(inner.bottom - inner.top);
    // Relative to the menu: a 300 wide box in an 800 wide menu gets x = 250.
    const int16_t x = static_cast<int16_t>((outer.right - outer.left - w) / 2), y = static_cast<int16_t>((outer.bottom - outer.top - h) / 2);
    box->SetRect(TRect16{x, y, static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)}, 1, 1);
    box->ModifyStyle(WS_VISIBLE, 0, 1);
    LogMessage("Message: %s", text.c_str());
    return box;
}
