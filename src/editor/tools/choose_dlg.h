// choose_dlg.h -- the chooser dialog: a caption over a list of text lines, from which the user
// picks one. Scripts open it through `_Choose` (dev_lists.h) and the environment listings through
// the world's editor port (editor_port.h); both wait until the user has decided.
//
// A row chosen in the list is the answer; a closing button (ids 0x10080..0x100FF) answers the
// empty text and leaves the dialog on the desktop until its owner deletes it.
//
// The dialog lives on the desktop (which owns it as a window); its owner holds a CZRChooser,
// which learns when the desktop deletes the dialog first. Without a desktop nobody could ever
// answer, so a chooser made then has answered "" at once and a script waiting for it goes on.
#pragma once

#include "engine/ui/ui_template_dialog.h"
#include "game/world/ports/editor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CUISList;
class CZRChooser;

constexpr char kChooseDlgTemplate[] = "Commonini/ChooseDlg.ini";
constexpr uint32_t kChooseDlgList = 12289;
// The longest row: a longer line goes on in the next row.
constexpr size_t kChooseRowMax = 126;

// The rows of an item text: lines broken at CR LF, LF CR, CR or LF (a break at the very end
// makes no empty row), each cut into rows of at most kChooseRowMax characters.
std::vector<std::string> SplitChooserRows(const char* items);

class CUIChooseDlg : public CUITemplateDialog {
public:
    // Loads the template, fills the list and opens at (100, 100)-(420, 580) on `desktop`.
    CUIChooseDlg(CWindow* desktop, const char* caption, const char* items);
    ~CUIChooseDlg() override;

    intptr_t OnEvent(TEvent* event) override;

    // Null until the user has decided.
    const std::optional<std::string>& GetChosen() const { return m_Chosen; }
    CUISList* GetList() const { return m_List; }
    void SetOwner(CZRChooser* owner) { m_Owner = owner; }

private:
    CUISList* m_List = nullptr;
    std::optional<std::string> m_Chosen;
    CZRChooser* m_Owner = nullptr;
};

// A chooser as its owner holds it.
class CZRChooser : public IZRChooser {
public:
    // On `desktop` (null: none, answered "" at once).
    CZRChooser(CWindow* desktop, const char* caption, const char* items);
    // Deletes the dialog when it is still there.
    ~CZRChooser() override;
    CZRChooser(const CZRChooser&) = delete;
    CZRChooser& operator=(const CZRChooser&) = delete;

    // The user has decided (or the dialog is gone).
    bool IsClosed() const override;
    // Deletes the dialog.
    void Close() override;
    // The chosen row, "" for a closing button or a dialog that is gone.
    std::string GetChoice() const;
    CUIChooseDlg* Dialog() const { return m_Dialog; }
    // The dialog tells its owner that it goes, with its answer if it had one.
    void DialogGone(const std::optional<std::string>& chosen) {
        m_Dialog = nullptr;
        m_Answer = chosen.value_or(std::string());
    }

private:
    CUIChooseDlg* m_Dialog = nullptr;
    std::optional<std::string> m_Answer;  // kept when the dialog goes
};
