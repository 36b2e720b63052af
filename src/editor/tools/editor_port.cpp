/*
 * Connects the editor to the world's editor port and the translation export, and answers the
 * game's calls for choosers, object deletion and the closing question.
 */
#include "editor/tools/editor_port.h"

#include "editor/tools/choose_dlg.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/translation_export.h"
#include "ingame/dev_natives.h"
#include "game/world/world.h"

std::unique_ptr<IZRChooser> CZREditorPort::OpenChooser(const char* caption, const char* listText, uint32_t flags) {
    (void)flags;
    return std::make_unique<CZRChooser>(GetEditorUI().desktop, caption, listText);
}

bool CZREditorPort::DeleteMapObject(CZRMapObj* obj) {
    // False means the object was left untouched and the caller must delete it.
    if (!m_EditMode) return false;
    ::DeleteMapObject(obj);
    return true;
}

CZREditorPort& GetEditorPort() {
    static CZREditorPort s_Port;
    return s_Port;
}

void InstallEditorPort() {
    GetWorld().Ports().editor.Install(&GetEditorPort());
    SetGameTranslationExport(ExportGameTranslation);
}
void RemoveEditorPort() {
    SetGameTranslationExport(nullptr);
    GetWorld().Ports().editor.Remove(&GetEditorPort());
}

// Every answer except kPromptStop lets the program go on.
int AskSaveChanges() { return PromptSaveChanges() == kPromptStop ? kAskSaveCancel : 1; }
