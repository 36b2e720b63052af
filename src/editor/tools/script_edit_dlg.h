// script_edit_dlg.h -- the developers' script editor: the ".zs" files of one folder in a list,
// the chosen one as text, a check that compiles it against the signature its first line
// declares ("// <signature>"), and a run of a void script at once. Scripts open it with
// `_ScriptEditor` (folder "data/subai") or `_ScriptEditor(str folder)`, in the script editor's
// place (index 9) of the module list.
//
// The folder must stay inside the mounts (no "..", no leading "/", no backslash); another is
// refused with a log line and no window. Files of any length are read and saved whole: the text
// control's buffer grows to the file.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CScriptEngine;
class CUISList;
class CUITextW;
struct TModuleNative;

constexpr char kScriptEditTemplate[] = "data/interface/common/ScriptEdit.ini";
constexpr char kScriptEditDefaultFolder[] = "data/subai";
constexpr size_t kScriptEditModuleIndex = 9;
constexpr uint32_t kScriptEditList = 0x4001;
constexpr uint32_t kScriptEditText = 0x3001;
constexpr uint32_t kScriptEditMessages = 0x5001;
constexpr uint32_t kScriptEditCheck = 0x2001;
constexpr uint32_t kScriptEditSave = 0x2002;
constexpr uint32_t kScriptEditRun = 0x2003;
constexpr char kFirstLineMessage[] = "first line should contain \"// <script description>\"";

// The text of a text control as UTF-8, whole.
std::string GetControlText(const CUITextW* text);
// Puts `utf8` into the control, growing its buffer first when the text would not fit.
ErrName SetControlText(CUITextW* text, const std::string& utf8);

// What a check of a script text found.
struct TScriptCheck {
    bool ok = false;
    std::string message;      // "Compilation successful" or what went wrong
    int32_t line = -1;        // where compilation stopped (0-based line of the whole text), or -1
    int32_t column = -1;      // 0-based
    bool ran = false;
};
// Compiles the text after its first line against the signature the first line declares, and
// with `run` runs a void script at once.
TScriptCheck CheckScriptText(const std::string& text, bool run);

class CUIScriptEditDlg : public CUITemplateDialog {
public:
    // Loads the template, lists the folder's ".zs" files and opens at (100, 100)-(740, 580).
    CUIScriptEditDlg(CWindow* desktop, const std::string& folder);
    ~CUIScriptEditDlg() override = default;

    intptr_t OnEvent(TEvent* event) override;

    // Opens the list's item `index` (asking first about unsaved changes); false when it stays.
    bool OpenItem(int32_t index);
    // Saves the current file: null, "BADPARAMS" without one, or the file error.
    ErrName Save();
    // Checks (and with `run` runs) the text; the message goes to the messages control.
    TScriptCheck Check(bool run);

    const std::string& GetFolder() const { return m_Folder; }
    int32_t GetCurrent() const { return m_Current; }
    bool IsModified() const { return m_Modified; }
    std::string GetTitle() const;
    std::string CurrentPath() const;
    CUISList* List() const { return m_List; }
    CUITextW* Text() const { return m_Text; }
    CUITextW* Messages() const { return m_Messages; }

private:
    void UpdateTitle();
    std::string ItemName(int32_t index) const;
    // "Save changes?": false when the user cancels.
    bool AskToSave();

    std::string m_Folder;
    int32_t m_Current = -1;
    bool m_Modified = false;
    bool m_Loading = false;
    CUISList* m_List = nullptr;
    CUITextW* m_Text = nullptr;
    CUITextW* m_Title = nullptr;
    CUITextW* m_Messages = nullptr;
};

// Opens the editor on the editor UI's desktop (null without one or for a refused folder).
CUIScriptEditDlg* OpenScriptEditor(const std::string& folder);

uint32_t RegisterScriptEditorFunctions(CScriptEngine& engine);
void FillScriptEditorModuleSlot();
const TModuleNative* GetScriptEditorNatives(size_t* count);
