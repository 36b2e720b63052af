// confirm_dialog.h -- the yes-or-no question shown modally over whatever is on the screen.
//
// The owner makes it with new, loads its layout and calls Show; it never keeps a pointer,
// because the dialog deletes itself after the first answer. The answer is posted to the target
// as the dialog-closed event, so a target handles it like the closing of any dialog it opened:
// p1 0 for yes, 1 for no; p2 the user value given at construction.
#pragma once

#include "engine/core/object.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>

enum : uint32_t {
    kConfirmText = 0x1007F,
    kConfirmYes = 4098,
    kConfirmNo = 4099,
};
constexpr uint32_t kConfirmAnswerEvent = EV_DIALOGCLOSING;
constexpr const char kConfirmLayout[] = "menuini/confirm.ini";

class CZRUIConfirm : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // A closed dialog on the desktop.
    CZRUIConfirm(CWindow* desktop, intptr_t userValue);
    // The keyboard focus goes back to the game's map view when there is one.
    ~CZRUIConfirm() override;

    // The layout file with the engine's control types; its load error.
    using CUITemplateDialog::LoadTemplate;
    ErrName LoadTemplate();
    // Puts the question in, places the title ornaments, opens the dialog modally with the
    // desktop's focus and centres it on the desktop. True when it opened.
    bool Show(const char* question, CWindow* target);
    intptr_t OnEvent(TEvent* event) override;

    CWindow* Target() const { return m_Target; }
    intptr_t UserValue() const { return m_UserValue; }

private:
    CWindow* m_Target = nullptr;
    intptr_t m_UserValue = 0;
};
