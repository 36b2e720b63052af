// dialog_edit_dlg.h -- the developers' dialog template editor: the ".ini" templates of a folder
// in a list, the chosen one as text with a live preview of the dialog it describes, a jump
// between a control's line in the control list and its section (F2), saving (Ctrl+S), and new
// controls made from the control templates of "interface/" (".tml" files) next to an existing
// control. Scripts open it with `_DialogEditor` (folder "EditorIni/"), `_DialogEditor(str
// folder)` or `_de`, in the dialog editor's place (index 10) of the module list.
//
// The preview is built from the text in memory, so no file is written for it. Folders and paths
// stay inside the mounts (no "..", no leading "/", no backslash). Files of any length are read
// and saved whole.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CScriptEngine;
class CUISList;
class CUITextW;
struct TModuleNative;

constexpr char kDialogEditTemplate[] = "Commonini/DialogEdit.ini";
constexpr char kDialogEditDefaultFolder[] = "EditorIni/";
constexpr char kControlTemplateFolder[] = "interface/";
constexpr char kDialogEditButtonFont[] = "fonts/Tahoma14b.apf";
constexpr size_t kDialogEditModuleIndex = 10;

constexpr uint32_t kDlgEditList = 0x1000001;
constexpr uint32_t kDlgEditText = 0x2000001;
constexpr uint32_t kDlgEditPath = 0x3001;
constexpr uint32_t kDlgEditParent = 12290;
constexpr uint32_t kDlgEditSave = 0x2000006;
constexpr uint32_t kDlgEditJump = 0x2000007;
constexpr uint32_t kDlgEditRelative = 20482;
constexpr uint32_t kDlgEditDistance = 20483;
constexpr uint32_t kDlgEditPage = 20484;
constexpr uint32_t kDlgEditName = 20485;
constexpr uint32_t kDlgEditPlacement = 0x20100;  // radio group; button 0x201nn is placement nn - 1
constexpr uint32_t kDlgEditCreateFirst = 0x7000;
constexpr uint32_t kDlgEditCreateLast = 0x7FFF;
constexpr uint32_t kDlgEditRefresh = 0x18000013;

constexpr char kInsertFieldsMessage[] = "The 'Relative to' and 'Name' fields can't be empty!";
constexpr char kInsertExistsMessage[] = "A control with that name already exists!";
constexpr char kInsertFailedMessage[] = "Error inserting control - check if 'Relative to' field is spelled correctly";
constexpr char kNoTemplateMessage[] = "Could not open template file!";

// A new control next to an existing one.
struct TControlInsert {
    std::string name, relative;
    int32_t distance = 0;
    int32_t page = 0;
    int32_t placement = 1;  // 0 above, 1 below, 2 left, 3 right, 4 inside
};
// Inserts the control into the template text: its name in the control list after the relative
// control's line, its section (the control template's text, then its rectangle, alignment and
// id) before the section that follows the relative control's. Answers null with the text
// changed, or the message to show with the text unchanged.
const char* InsertControlText(std::string* text, const std::string& controlTemplate, const TControlInsert& insert);
// Where F2 moves the cursor from `cursor`: the start and end of what it selects; false when
// there is nowhere to go.
bool JumpTarget(const std::string& text, size_t cursor, size_t* start, size_t* end);

class CUIDialogEditDlg : public CUITemplateDialog {
public:
    enum { kBrowsing = 1, kEditing = 2 };

    // Loads the template, opens at (500, 80)-(1000, 690), lists the folder and adds a "Create"
    // button for every control template.
    CUIDialogEditDlg(CWindow* desktop, const std::string& folder);
    ~CUIDialogEditDlg() override;

    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;

    // Lists the ".ini" files of the folder; false (the list unchanged) when it cannot be listed.
    bool FillList(const std::string& folder);
    // Opens a template file (asking first about unsaved changes); false when it stays.
    bool OpenFile(const std::string& path);
    ErrName Save();
    void RebuildPreview();
    void Jump();
    // The "Create" button of the control template `name` (without ".tml").
    void InsertFromTemplate(const std::string& name);

    int32_t GetMode() const { return m_Mode; }
    bool IsModified() const { return m_Modified; }
    const std::string& GetPath() const { return m_Path; }
    std::string GetTitle() const;
    CUITemplateDialog* Preview() const { return m_Preview; }
    CUISList* List() const { return m_List; }
    CUITextW* Text() const { return m_Text; }
    size_t CreateButtonCount() const { return m_CreateButtons; }
    // The last message shown (for tools and tests).
    const std::string& LastMessage() const { return m_LastMessage; }

private:
    void UpdateTitle();
    void SetPathField(const std::string& text);
    std::string PathField() const;
    bool AskToSave();
    void Message(const char* text);
    void AddCreateButtons();

    std::string m_Path;
    int32_t m_Mode = kBrowsing;
    bool m_Modified = false;
    bool m_Loading = false;
    CUITemplateDialog* m_Preview = nullptr;
    CUISList* m_List = nullptr;
    CUITextW* m_Text = nullptr;
    CUITextW* m_Title = nullptr;
    CUITextW* m_PathField = nullptr;
    size_t m_CreateButtons = 0;
    std::string m_LastMessage;
};

// Opens the editor on the editor UI's desktop (null without one or for a refused folder).
CUIDialogEditDlg* OpenDialogEditor(const std::string& folder);

uint32_t RegisterDialogEditorFunctions(CScriptEngine& engine);
void FillDialogEditorModuleSlot();
const TModuleNative* GetDialogEditorNatives(size_t* count);
