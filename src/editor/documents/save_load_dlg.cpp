/*
 * Runs a modal file picker in which OK, Enter and a double click accept through OnOK, and the
 * dialog ends through Finish. FillFileListCtrl loads the folder's names into m_Names and the list,
 * a selection copies its name into the text field, and GetTypedName reads the name from there, so
 * a picked and a typed name take the same path. While OnOK returns false the dialog stays open.
 */
#include "editor/documents/save_load_dlg.h"

#include "editor/documents/pack_list.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"

CZRUISaveLoadDlg::CZRUISaveLoadDlg(CWindow* parent, const char* folder, const char* extension, bool open, bool import,
                                   bool third, int32_t fourth)
    : CUITemplateDialog(parent, TRect16{}, 0),
      m_Open(open),
      m_Import(import),
      m_Third(third),
      m_Fourth(fourth),
      m_Folder(folder ? folder : ""),
      m_Extension(extension ? extension : "") {
    // "maps" becomes "maps/", "maps/" stays, and an empty folder becomes "/". The empty test comes
    // first because back() needs at least one character.
    if (m_Folder.empty() || m_Folder.back() != '/') m_Folder += '/';
}

void CZRUISaveLoadDlg::Open() {
    ModifyStyle(DLG_MODAL, 0, 0);
    // The dialog's own opening gives the focus to its focus control, else to itself: the text
    // field is named so that typing goes into it.
    if (FindChild(kSaveLoadName)) SetFocusId(kSaveLoadName);
    CUITemplateDialog::Open();
}

void CZRUISaveLoadDlg::FillFileListCtrl() {
    auto* list = GetControlAs<CUISList>(kSaveLoadList);
    // The old entries go before m_Names is replaced below, since they point into the strings that
    // the assignment frees.
    if (list) list->RemoveItems(0, list->ItemCount(), 0);
    // The entries keep pointers into the names: the vector is filled before any is added.
    m_Names = ListFilesWithExtension(m_Folder.c_str(), m_Extension.c_str());
    if (!list) return;
    for (const std::string& name : m_Names) list->AddItem(name.c_str(), nullptr, 0, 0, list->ItemCount(), 0);
    if (list->ItemCount() > 0) list->EnsureVisible(0, 0, 1);
}

std::string CZRUISaveLoadDlg::GetTypedName() {
    auto* text = GetControlAs<CUITextW>(kSaveLoadName);
    if (!text) return std::string();
    char buffer[kSaveLoadNameMax + 1] = {};
    text->GetText(buffer, sizeof buffer);
    return buffer;
}

void CZRUISaveLoadDlg::Finish() {
    if (m_Import) {
        m_Done = true;
        return;
    }
    ModifyStyle(0, WS_VISIBLE, 1);
    Close(0);
}

intptr_t CZRUISaveLoadDlg::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    const uint32_t id = source ? source->GetId() : 0;
    // Only a click from a direct child ends the dialog; one from a control nested deeper falls
    // through to the template dialog. A direct child other than OK skips OnOK, so it leaves
    // without accepting.
    if (event->code == BN_CLICK && source && source->Parent() == this) {
        if (id == kSaveLoadOK && !OnOK()) return 0;
        Finish();
        return 0;
    }
    if (event->code == EV_TEXTENTER && id == kSaveLoadName) {
        if (OnOK()) Finish();
        return 0;
    }
    if (event->code == LN_DBLCLICKED && id == kSaveLoadList) {
        if (OnOK()) Finish();
        return 0;
    }
    if (event->code == LN_SELCHANGED && id == kSaveLoadList) {
        auto* list = GetControlAs<CUISList>(kSaveLoadList);
        const int32_t first = list ? list->GetFirstSelected() : -1;
        // A list row doubles as an index into m_Names, which holds because the names were appended
        // in the vector's order. No selection gives -1 and leaves the typed text alone.
        if (first >= 0 && static_cast<size_t>(first) < m_Names.size())
            if (auto* text = GetControlAs<CUITextW>(kSaveLoadName)) text->SetText(m_Names[first].c_str(), 1);
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRUISaveLoadDlg::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // Enter and Escape count also when a control passes them on.
    if (code == EV_KEYDOWN || code == EV_KEYDOWN + EV_PARENT_OFFSET) {
        const uint32_t key = keyHigh;
        if (key == kKeyEnter) {
            if (OnOK()) Finish();
            return;
        }
        if (key == kKeyEscape) {
            Finish();
            return;
        }
    }
    CUITemplateDialog::OnKey(code, keyHigh, keyLow);
}
