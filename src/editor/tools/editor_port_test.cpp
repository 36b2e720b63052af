#include "editor/tools/editor_port.h"

#include "editor/tools/choose_dlg.h"
#include "editor/tools/save_dialogs.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <memory>

// Without a desktop nobody could answer a chooser: it counts as closed at once. (Choosers on a
// desktop: choose_dlg_test.cpp.)
TEST(EditorPort, AChooserWithoutADesktopCountsAsClosed) {
    InstallEditorPort();
    SetEditorUI({});
    std::unique_ptr<IZRChooser> c = GetWorld().Ports().editor->OpenChooser("Environment", "a\r\nb\r\n", 1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsClosed());
    c->Close();
    c.reset();
    RemoveEditorPort();
    EXPECT_FALSE(GetWorld().Ports().editor.IsInstalled());
}
