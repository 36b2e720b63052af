// editor_port.h -- the editor as the game reaches it (the world's editor port): chooser dialogs
// on the desktop the interface installed, and, while the editor edits a map, its own deletion of
// the objects that terrain edits leave misplaced (map_object_edit.h). Outside edit mode the game
// deletes them its own way.
#pragma once

#include "game/world/ports/editor.h"

class CZREditorPort : public IZREditor {
public:
    std::unique_ptr<IZRChooser> OpenChooser(const char* caption, const char* listText, uint32_t flags) override;
    bool DeleteMapObject(CZRMapObj* obj) override;

    void SetEditMode(bool on) { m_EditMode = on; }
    bool IsEditMode() const { return m_EditMode; }

private:
    bool m_EditMode = false;
};

// The process's editor port, in the world's port and out of it again (with it, the translation
// export that the developers' GenTransGame runs).
CZREditorPort& GetEditorPort();
void InstallEditorPort();
void RemoveEditorPort();

// The editor's question before the program closes (PromptSaveChanges, save_dialogs.h): 2 means
// cancel, 1 go on.
constexpr int kAskSaveCancel = 2;
int AskSaveChanges();
