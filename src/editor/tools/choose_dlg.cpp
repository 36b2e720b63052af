/*
 * Splits an item text into rows, shows them in a list dialog and hands back the picked row.
 * CUIChooseDlg keeps the decision in m_Chosen; CZRChooser reads it there and copies it to m_Answer
 * before deleting the dialog. The two point at each other, so whichever goes first must detach the
 * other: Close clears the owner before the delete, and otherwise the dialog's destructor calls
 * DialogGone.
 */
#include "editor/tools/choose_dlg.h"

#include "engine/core/log.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"

std::vector<std::string> SplitChooserRows(const char* items) {
    std::vector<std::string> rows;
    if (!items) return rows;
    const char* p = items;
    while (*p) {
        std::string row;
        while (*p && *p != '\n' && *p != '\r' && row.size() < kChooseRowMax) row += *p++;
        rows.push_back(std::move(row));
        // A break right after a full row is consumed in the same pass, so a line of exactly 126
        // characters adds no empty row.
        if (*p == '\n' || *p == '\r') {
            // A CR LF or LF CR pair is one break.
            if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) ++p;
            ++p;
        }
    }
    return rows;
}

CUIChooseDlg::CUIChooseDlg(CWindow* desktop, const char* caption, const char* items)
    : CUITemplateDialog(desktop, TRect16{100, 100, 420, 580}, 0) {
    // A failed load is only logged; the dialog still opens, and m_List may then be null.
    if (ErrName err = LoadFromFile(kChooseDlgTemplate, nullptr, nullptr, kUITypeTable))
        LogMessage("Could not load %s: %s", kChooseDlgTemplate, err);
    m_List = GetControlAs<CUISList>(kChooseDlgList);
    // The rows added below are StrDuplicate copies, which the list releases through this function.
    if (m_List) m_List->SetFreeItem(FreeItemText);
    Open();
    SetRect(TRect16{100, 100, 420, 580}, 1, 1);
    if (auto* title = GetControlAs<CUITextW>(kIdTitle)) title->SetText(caption ? caption : "", 1);
    if (m_List) {
        for (const std::string& row : SplitChooserRows(items))
            m_List->AddItem(StrDuplicate(row.c_str()), nullptr, 0, 0, m_List->ItemCount(), 0);
        m_List->SetItemCount(m_List->ItemCount(), 1);
    }
    ModifyStyle(WS_VISIBLE, 0, 1);
    if (desktop) desktop->BringChildToTop(this, 1);
}

CUIChooseDlg::~CUIChooseDlg() {
    if (m_Owner) m_Owner->DialogGone(m_Chosen);
}

intptr_t CUIChooseDlg::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    const uint32_t id = source ? source->GetId() : 0;
    if (event->code == LN_SELCHANGED && m_List && source == m_List) {
        const TListItem* item = m_List->Item(m_List->GetFirstSelected());
        if (item) m_Chosen = item->text ? item->text : "";
    } else if (event->code == BN_CLICK && id >= kIdCloseFirst && id <= kIdCloseLast) {
        // Returns without the base class handling the click, so the dialog stays on the desktop.
        m_Chosen = std::string();
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

CZRChooser::CZRChooser(CWindow* desktop, const char* caption, const char* items) {
    if (!desktop) {
        m_Answer = std::string();
        return;
    }
    m_Dialog = new CUIChooseDlg(desktop, caption, items);
    m_Dialog->SetOwner(this);
}

CZRChooser::~CZRChooser() { Close(); }

bool CZRChooser::IsClosed() const { return !m_Dialog || m_Dialog->GetChosen().has_value(); }

void CZRChooser::Close() {
    if (!m_Dialog) return;
    if (m_Dialog->GetChosen()) m_Answer = *m_Dialog->GetChosen();
    CUIChooseDlg* dialog = m_Dialog;
    m_Dialog = nullptr;
    // With the owner cleared, the destructor skips DialogGone and m_Answer keeps what was just
    // stored. If the user had not decided it stays unset, which GetChoice returns as "".
    dialog->SetOwner(nullptr);
    delete dialog;
}

std::string CZRChooser::GetChoice() const {
    if (m_Dialog && m_Dialog->GetChosen()) return *m_Dialog->GetChosen();
    return m_Answer.value_or(std::string());
}
