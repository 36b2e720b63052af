/*
 * Puts a question on the desktop and sends the answer as a posted event, so Show returns before
 * the player has decided. The object must come from new, as OnEvent ends its life with delete.
 */
#include "menus/confirm_dialog.h"

#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "menus/menu_frame.h"
#include "menus/title_ornaments.h"
#include "session/presentation.h"

#include <cstring>

const char CZRUIConfirm::s_ClassName[] = "CZRUIConfirm";

void* CZRUIConfirm::IsKindOf(const char* className) {
    if (className && std::strcmp(className, s_ClassName) == 0) return this;
    return CUITemplateDialog::IsKindOf(className);
}

CZRUIConfirm::CZRUIConfirm(CWindow* desktop, intptr_t userValue)
    : CUITemplateDialog(desktop, kEmptyRect16, 0), m_UserValue(userValue) {}

CZRUIConfirm::~CZRUIConfirm() {
    // The view takes the focus only if it lives on the same desktop as this dialog.
    CWindow* view = GetPresentation().GetViewFocusWindow();
    if (CDesktop* desktop = Desktop(); desktop && view && view->Desktop() == desktop) desktop->SetFocus(view);
}

ErrName CZRUIConfirm::LoadTemplate() { return LoadFromFile(kConfirmLayout, nullptr, nullptr, kUITypeTable); }

bool CZRUIConfirm::Show(const char* question, CWindow* target) {
    ModifyStyle(DLG_MODAL, 0, 0);
    if (CUITextW* text = GetControlAs<CUITextW>(kConfirmText)) text->SetText(question ? question : "", 0);
    // Comes after SetText, because the fit depends on the question just set.
    FitDialogToText(this, kConfirmText, kTitleOrnamentLeft, kTitleOrnamentRight);
    Open();
    if (CDesktop* desktop = Desktop()) desktop->SetFocus(this);
    CentreOnDesktop(this);
    m_Target = target;
    return HasStyle(DLG_OPEN);
}

intptr_t CZRUIConfirm::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // Only the two buttons directly on this dialog answer; other events go to the base class.
    if (event->code == BN_CLICK && source && source->Parent() == this &&
        (source->GetId() == kConfirmYes || source->GetId() == kConfirmNo)) {
        const intptr_t answer = source->GetId() == kConfirmYes ? 0 : 1;
        // Posted by the target itself: the dialog is gone when the answer arrives.
        if (m_Target) m_Target->PostEvent(m_Target, kConfirmAnswerEvent, answer, m_UserValue, 0);
        // The rectangle is a member, so the redraw is requested before the delete, after which
        // nothing here may be touched.
        if (CDesktop* desktop = Desktop()) desktop->Invalidate(&Rect(), 0);
        delete this;
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}
