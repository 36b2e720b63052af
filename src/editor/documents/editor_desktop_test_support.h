// editor_desktop_test_support.h -- the editor's windows on a test desktop: the shipped layouts,
// pictures and fonts mounted from the source tree, the editor's desktop installed, and
// everything the editor keeps between windows (explorers, pages, tree items, hidden windows)
// cleared before and after.
#pragma once

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_text.h"

#include <memory>
#include <string>

namespace editor_test {

struct EditorDesktop {
    explicit EditorDesktop(int16_t width = 1024, int16_t height = 768) : env(width, height) {
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("editorini/", content + "/editorini");
        MountOSFolder("menuini/", content + "/menuini");
        MountOSFolder("data/", content + "/data");
        MountOSFolder("EditorRes/", content + "/EditorRes");
        MountOSFolder("fonts/", content + "/local/english/fonts");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        SetEditorUI({&env.ws, env.desktop, nullptr});
        Clear();
    }
    ~EditorDesktop() {
        Clear();
        SetEditorUI({});
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
    }
    void Clear() {
        CloseAllAdvExplorers();
        DeleteAllTreeItems();
        FlushDeferredDeletes();
        SetEditorHooks(nullptr);
        ResetEditorWindowState();
        ResetExplorerCascade();
        SetEditorModified(false);
    }
    // Runs the queued events that are due `ms` from now.
    void Advance(uint32_t ms) {
        env.ws.now += ms;
        env.queue.DispatchDue(env.ws.now, 1000);
    }
    bool OnDesktop(const CWindow* window) const {
        for (CWindow* w = env.desktop->FirstChild(); w; w = w->Next())
            if (w == window) return true;
        return false;
    }

    window_test::DesktopEnv env;
};

// Types into the page's text field as the user does: the text, then the field's change notice.
inline void TypeInto(CUIDialog* page, uint32_t id, const char* text) {
    auto* field = page->GetControlAs<CUITextW>(id);
    ASSERT_NE(field, nullptr) << std::hex << id;
    field->SetText(text, 1);
    field->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
}
// The text of the page's text field ("" without one).
inline std::string TextOf(CUIDialog* page, uint32_t id) {
    char buffer[1024] = {};
    if (auto* t = page->GetControlAs<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
    return buffer;
}

}  // namespace editor_test
