/*
 * Puts the editor's questions and its save, open and import dialogs on the installed desktop and
 * turns the answers into work for the game. Each question or message goes through Ask, which gives
 * it to the installed hook or else runs a modal message box. A name accepted in a dialog goes to
 * CZRUISaveLoadDlg::Accept, which imports at once but only posts a request for a save or a load.
 * The installed UI and the hook are shared by all functions here, so SetEditorUI has to come
 * before the first dialog.
 */
#include "editor/tools/save_dialogs.h"

#include "editor/documents/save_load_dlg.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/pack_files.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_template_loaders.h"
#include "ingame/action_table.h"
#include "session/game_loop.h"

#include <string>

const char kSaveDialogLayout[] = "EditorIni/savedlg.ini";
const char kOpenDialogLayout[] = "EditorIni/opendlg.ini";
const char kYesNoLayout[] = "EditorIni/yesnomsgbox.ini";
const char kYesNoCancelLayout[] = "EditorIni/yesnocancelmsgbox.ini";
const char kEditorMessageLayout[] = "EditorIni/okmsgbox.ini";

namespace save_dialogs_detail {

constexpr uint32_t kQuestionEscapeKey = 27;
TZREditorUI g_UI;
TZREditorQuestion g_Question = nullptr;

// The keys are the English sentences themselves, so without a main table the question is still
// readable.
const char* Translate(const char* key) {
    CTextTable* table = GetLanguageList()->GetMainTable();
    return table ? table->Translate(key) : key;
}


// Maps the box's control ids to answers: 101 gives Yes (0), 102 gives No (1), and whatever else
// ends the box gives Cancel (2).
int32_t Ask(const char* layout, const std::string& text) {
    LogMessage("Editor: %s", text.c_str());
    // The hook is asked before the window system is looked at, so tests get their answers without
    // a window.
    if (g_Question) return g_Question(layout, text.c_str());
    if (!g_UI.windowSystem) return kAnswerCancel;
    const int32_t id = RunMessageDialog(g_UI.windowSystem, layout, text.c_str(), kEditorBoxText, g_UI.idle, kUITypeTable,
                                        EditorQuestionKey);
    if (id == kEditorBoxYes) return kAnswerYes;
    if (id == kEditorBoxNo) return kAnswerNo;
    return kAnswerCancel;
}

// The dialog on the desktop, laid out, opened, filled and shown on top.
CZRUISaveLoadDlg* MakeDialog(const char* layout, const char* folder, const char* extension, bool open, bool import,
                             bool third) {
    if (!g_UI.desktop) return nullptr;
    auto* dialog = new CZRUISaveLoadDlg(g_UI.desktop, folder, extension, open, import, third, 0);
    if (ErrName err = dialog->LoadFromFile(layout, nullptr, nullptr, kUITypeTable)) LogMessage("Could not load %s: %s", layout, err);
    dialog->Open();
    dialog->FillFileListCtrl();
    dialog->ModifyStyle(WS_VISIBLE, 0, 1);
    g_UI.desktop->BringChildToTop(dialog, 1);
    return dialog;
}

}  // namespace save_dialogs_detail

// The table is looked up before Escape is tested, so a table that binds Escape to `yes` makes it
// answer Yes.
int32_t EditorQuestionKey(uint32_t key, uint32_t character) {
    // The modifiers held are part of the shortcut: read from the window system, none without one.
    const int32_t action = GetActionTable().LookupKey(EV_KEYUP, static_cast<int32_t>(key), static_cast<int32_t>(character),
                                                      save_dialogs_detail::g_UI.windowSystem);
    if (action == ACT_YES) return kEditorBoxYes;
    if (action == ACT_NO) return kEditorBoxNo;
    if (key == save_dialogs_detail::kQuestionEscapeKey) return kEditorBoxCancel;
    return -1;
}

void SetEditorUI(const TZREditorUI& ui) { save_dialogs_detail::g_UI = ui; }
const TZREditorUI& GetEditorUI() { return save_dialogs_detail::g_UI; }
void SetEditorQuestionHook(TZREditorQuestion hook) { save_dialogs_detail::g_Question = hook; }

int32_t AskYesNoCancel(const char* text) {
    using namespace save_dialogs_detail;
    return Ask(kYesNoCancelLayout, Translate(text ? text : ""));
}

int32_t AskYesNo(const char* text) {
    using namespace save_dialogs_detail;
    return Ask(kYesNoLayout, Translate(text ? text : ""));
}

// The answer is dropped. With neither a hook nor a window system the text only reaches the log.
void ShowEditorMessage(const char* text) {
    using namespace save_dialogs_detail;
    Ask(kEditorMessageLayout, Translate(text ? text : ""));
}

int32_t PromptSaveChanges() {
    CZREditGame* game = GetEditGame();
    if (!game || !IsEditorModified()) return kPromptGoOn;
    const int32_t answer = AskYesNoCancel("Do you want to save the changes?");
    // The modified flag stays set after No, so a later prompt asks again.
    if (answer == kAnswerNo) return kPromptGoOn;
    if (answer != kAnswerYes) return kPromptStop;
    if (game->NeedsNewName()) {
        // The empty packs start every new document; a read-only pack takes nothing.
        OpenSaveDialog(game->adventure ? kAdventurePackFolder : kScenarioPackFolder, kPackExtension, false);
        // Stops even though the user said Yes: the name is still to be typed, and the caller must
        // not drop the document before then.
        return kPromptStop;
    }
    // Unlike Accept, this saves at once, because the caller replaces the document as soon as it is
    // told to go on.
    if (ErrName err = game->SaveAs(game->GetPackName().c_str())) {
        LogMessage("Saving %s failed (%s)", game->GetPackName().c_str(), err);
        ShowEditorMessage("Error saving scenario/adventure file");
        return kPromptStop;
    }
    return kPromptGoOn;
}

bool CZRUISaveLoadDlg::OnOK() { return Accept(GetTypedName()); }

// True means the dialog is finished, false keeps it open with the typed name for another try.
bool CZRUISaveLoadDlg::Accept(const std::string& text) {
    if (text.empty()) return false;
    if (!IsPlainPackName(text.c_str())) {
        ShowEditorMessage("A name may not hold \"/\", \"\\\", \"..\" or control characters.");
        return false;
    }
    // Import dialogs are made with the open flag set too, so this test has to come before
    // IsOpenDialog, or the import would become a load.
    if (IsImportDialog()) {
        if (ErrName err = ImportMapsFromPack(text.c_str(), GetThirdFlag())) {
            LogMessage("Importing the maps of %s failed (%s)", text.c_str(), err);
            ShowEditorMessage("The maps could not be imported.");
        }
        // A failed import ends the dialog as well, after its message.
        return true;
    }
    // The folder ends in a slash: "scenarios/" and "Hills" give "scenarios/Hills". The requests
    // take this path without an extension, which is added only to look for an existing file.
    std::string path = GetFolder() + text;
    if (IsOpenDialog()) {
        if (PromptSaveChanges() == kPromptStop) return false;
        RequestLoadGame(path.c_str());
    } else {
        const std::string file = path + "." + GetExtension();
        if (FileExists(file.c_str())) {
            const char* question = "Do you want to replace the existing file '%s1'?";
            std::string shown = question;
            if (CTextTable* table = GetLanguageList()->GetMainTable()) {
                char buffer[1024] = {};
                shown = table->Translatef(buffer, sizeof buffer, question, {text});
            } else if (const size_t at = shown.find("%s1"); at != std::string::npos) {
                shown.replace(at, 3, text);
            }
            // Asked through Ask because the text is already translated and holds the name;
            // AskYesNo would look it up in the table again.
            if (save_dialogs_detail::Ask(kYesNoLayout, shown) != kAnswerYes) return false;
        }
        RequestSaveGame(path.c_str());
        // For a save dialog the third flag is quitAfter. It is set after the questions, so a
        // refused replacement does not leave the program.
        if (GetThirdFlag()) GetShell().leaveRequest = true;
    }
    // The request stands even if the name could not be stored.
    if (ErrName err = StoreLastMap(path.c_str())) LogMessage("The last pack was not remembered (%s)", err);
    return true;
}

CZRUISaveLoadDlg* OpenSaveDialog(const char* folder, const char* extension, bool quitAfter) {
    return save_dialogs_detail::MakeDialog(kSaveDialogLayout, folder, extension, false, false, quitAfter);
}

CZRUISaveLoadDlg* OpenLoadDialog(const char* folder, const char* extension) {
    return save_dialogs_detail::MakeDialog(kOpenDialogLayout, folder, extension, true, false, false);
}

void RunImportMapDialog(const char* folder, const char* extension, bool fromAdventure) {
    using namespace save_dialogs_detail;
    CZRUISaveLoadDlg* dialog = MakeDialog(kOpenDialogLayout, folder, extension, true, true, fromAdventure);
    if (!dialog) return;
    // Ends when the dialog is done or Pump returns false. The import dialog only marks itself done
    // and does not close itself, so it is hidden and deleted here.
    while (!dialog->IsDone() && g_UI.windowSystem && g_UI.windowSystem->Pump())
        if (g_UI.idle) g_UI.idle();
    dialog->ModifyStyle(0, WS_VISIBLE, 1);
    delete dialog;
}
