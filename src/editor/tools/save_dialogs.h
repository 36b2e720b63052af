// save_dialogs.h -- the editor's save, open and import dialogs, its questions, and the question
// before unsaved changes would be lost.
//
// The dialogs and message boxes live on the desktop the program installs (SetEditorUI); without
// one (a game without a window) no dialog opens and every question is answered Cancel, so nothing
// unsaved is ever lost by a question nobody could see. Tests install their own answers
// (SetEditorQuestionHook).
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <functional>

class CWindow;
class CWindowSystem;
class CZRUISaveLoadDlg;

extern const char kSaveDialogLayout[];         // "EditorIni/savedlg.ini"
extern const char kOpenDialogLayout[];         // "EditorIni/opendlg.ini"
extern const char kYesNoLayout[];              // "EditorIni/yesnomsgbox.ini"
extern const char kYesNoCancelLayout[];        // "EditorIni/yesnocancelmsgbox.ini"
extern const char kEditorMessageLayout[];      // "EditorIni/okmsgbox.ini"
// The message boxes' controls.
enum : uint32_t {
    kEditorBoxText = 100,
    kEditorBoxYes = 101,
    kEditorBoxNo = 102,
    kEditorBoxCancel = 103,
};
// Answers of the questions.
enum : int32_t { kAnswerYes = 0, kAnswerNo = 1, kAnswerCancel = 2 };
// PromptSaveChanges: go on (3) or stop what was about to happen (2).
enum : int32_t { kPromptStop = 2, kPromptGoOn = 3 };

struct TZREditorUI {
    CWindowSystem* windowSystem = nullptr;
    CWindow* desktop = nullptr;
    // Runs between two pumps of a modal loop (the frame of the program).
    std::function<void()> idle;
};
void SetEditorUI(const TZREditorUI& ui);
const TZREditorUI& GetEditorUI();

// The shown question or message: (layout, translated text) -> a kAnswer value. Null: the
// message boxes of the installed desktop.
using TZREditorQuestion = int32_t (*)(const char* layout, const char* text);
void SetEditorQuestionHook(TZREditorQuestion hook);

// The answer of a key released in a question box: the shortcut table's `yes` and `no` actions
// (with the modifiers held) answer Yes and No, Escape Cancel; -1 leaves the key to the box.
int32_t EditorQuestionKey(uint32_t key, uint32_t character);

// The yes/no/cancel box with the text translated through the game's text table; Cancel is the
// default, the keys as EditorQuestionKey says.
int32_t AskYesNoCancel(const char* text);
int32_t AskYesNo(const char* text);
void ShowEditorMessage(const char* text);

// In the editor with unsaved changes: "Do you want to save the changes?". Yes saves under the
// pack's name (a pack that takes no changes, the empty packs or a read-only one, opens the save
// dialog instead and stops), No goes on, Cancel stops. A save that fails is shown and stops.
// Without changes, or outside the editor, goes on at once.
int32_t PromptSaveChanges();

// The dialogs on the installed desktop (null without one). The import dialog runs modally.
CZRUISaveLoadDlg* OpenSaveDialog(const char* folder, const char* extension, bool quitAfter);
CZRUISaveLoadDlg* OpenLoadDialog(const char* folder, const char* extension);
void RunImportMapDialog(const char* folder, const char* extension, bool fromAdventure);
