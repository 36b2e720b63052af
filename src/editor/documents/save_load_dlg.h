// save_load_dlg.h -- the editor's save, open and import dialog: a modal template dialog that
// knows a folder and a file extension and lists the folder's files of that extension without it
// (list 4100); the user picks one or types a name (text field 4102) and accepts with OK (4097),
// Enter or a double click, or leaves with Escape or any other button.
//
// What accepting does is the editor's (OnOK, save_dialogs.cpp): open a pack, save under a name
// or import another pack's maps. The save and open dialogs delete themselves when they close;
// the import dialog only marks itself done, and its runner deletes it.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
    kSaveLoadOK = 4097,
    kSaveLoadList = 4100,
    kSaveLoadName = 4102,
};
// The longest name the text field gives.
constexpr uint32_t kSaveLoadNameMax = 512;

class CZRUISaveLoadDlg : public CUITemplateDialog {
public:
    // `folder` gets a "/" when it lacks one. `third`: a save dialog quits the program after
    // saving; an import dialog imports from an adventure (else a scenario).
    CZRUISaveLoadDlg(CWindow* parent, const char* folder, const char* extension, bool open, bool import, bool third,
                     int32_t fourth);

    // Modal, the text field takes the focus, then the template dialog opens.
    void Open() override;
    // The list holds the folder's names of the extension, scrolled to the first.
    void FillFileListCtrl();
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;

    // Accepts the typed name (save_dialogs.cpp); true when the dialog may close.
    bool OnOK();
    bool Accept(const std::string& text);

    const std::string& GetFolder() const { return m_Folder; }
    const std::string& GetExtension() const { return m_Extension; }
    bool IsOpenDialog() const { return m_Open; }
    bool IsImportDialog() const { return m_Import; }
    bool GetThirdFlag() const { return m_Third; }
    bool IsDone() const { return m_Done; }
    const std::vector<std::string>& GetNames() const { return m_Names; }
    // The text field's text (Windows-1252), empty without one.
    std::string GetTypedName();

private:
    // The dialog ends: the import dialog marks itself done, the others close and delete
    // themselves (do not touch the object afterwards).
    void Finish();

    std::vector<std::string> m_Names;  // the list's texts: the entries point into them
    bool m_Open;
    bool m_Import;
    bool m_Third;
    int32_t m_Fourth;
    int32_t m_Unused = -1;
    std::string m_Folder;
    std::string m_Extension;
    bool m_Done = false;
};
