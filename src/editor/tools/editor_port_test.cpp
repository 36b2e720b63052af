#include "editor/tools/editor_port.h"

#include "editor/tools/choose_dlg.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class Desktop : public IChooseDlgDesktop {
public:
    void Show(CUIChooseDlg* d) override { shown.push_back(d); }
    void Hide(CUIChooseDlg* d) override { std::erase(shown, d); }
    std::vector<CUIChooseDlg*> shown;
};

}  // namespace

// Through the world's port a chooser goes onto the installed desktop until it is destroyed;
// without a desktop it counts as closed at once.
TEST(EditorPort, ChoosersShowOnTheDesktopOrCountAsClosed) {
    InstallEditorPort();
    Desktop desktop;
    SetChooseDlgDesktop(&desktop);
    std::unique_ptr<IZRChooser> c = GetWorld().Ports().editor->OpenChooser("Environment", "/a = \"1\"\r\n", 1);
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0]->GetCaption(), "Environment");
    EXPECT_EQ(desktop.shown[0]->GetListText(), "/a = \"1\"\r\n");
    EXPECT_FALSE(c->IsClosed());
    desktop.shown[0]->OnUserClose();
    EXPECT_TRUE(c->IsClosed());
    c.reset();
    EXPECT_TRUE(desktop.shown.empty());

    SetChooseDlgDesktop(nullptr);
    c = GetWorld().Ports().editor->OpenChooser("Environment", "", 1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsClosed());
    c.reset();
    RemoveEditorPort();
    EXPECT_FALSE(GetWorld().Ports().editor.IsInstalled());
}
