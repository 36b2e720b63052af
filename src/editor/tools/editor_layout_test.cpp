#include "editor/tools/editor_layout.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/tools/edit_game_desktop_test_support.h"
#include "editor/tools/map_tools_dlg.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_layout_test {

// A group's page: the player page's layout, whose name field (0x1002) takes the focus.
constexpr uint32_t kNameField = 0x1002;
class NamePage : public CUIAdvPropertyPage {
public:
    using CUIAdvPropertyPage::CUIAdvPropertyPage;
    void OnSectionChanged(const std::string&) override {}
    void ReadDocument() override {
        if (auto* name = GetControlAs<CUITextW>(kNameField)) name->SetText("Raiders", 1);
        CUIAdvPropertyPage::ReadDocument();
    }
};
class GroupItem : public CUIAdvBrowseable {
public:
    explicit GroupItem(const std::string& name) : CUIAdvBrowseable(name.c_str(), "editorini/AdvPlayer.ini", name.c_str(), true) {}
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override { return new NamePage(holder, this, 0); }
};

// A groups branch with the groups listed in `groups`, each with a page.
class GroupHooks : public IZREditorHooks {
public:
    void BuildBranch(TExplorerBranch branch, CUITreeBrowser* browser, CUIAdvBrowseable* parent) override {
        if (branch != TExplorerBranch::Groups) return;
        auto* node = RegisterTreeItem(new CUIAdvBrowseable("Groups", "", "groups", true));
        browser->AddItem(node, parent, kAddLastChild);
        for (const std::string& g : groups)
            browser->AddItem(RegisterTreeItem(new GroupItem(g)), node, kAddLastChild);
    }
    // The zoom map: a plain window that forgets itself when it goes.
    class Zoom : public CUITemplateDialog {
    public:
        Zoom(CWindow* desktop, CWindow** slot) : CUITemplateDialog(desktop, TRect16{700, 90, 980, 380}, WS_VISIBLE), m_Slot(slot) {}
        ~Zoom() override { *m_Slot = nullptr; }

    private:
        CWindow** m_Slot;
    };
    CWindow* ZoomMapWindow() override { return zoom; }
    void CreateZoomMap() override {
        if (!zoom) zoom = new Zoom(GetEditorUI().desktop, &zoom);
    }
    CWindow* zoom = nullptr;
    std::vector<std::string> groups{"12", "3", "45"};
};

struct LayoutDesk : editor_test::EditorDesktop {
    LayoutDesk() {
        SetEditorHooks(&hooks);
        ResetKeptEditorLayout();
    }
    ~LayoutDesk() {
        delete hooks.zoom;
        CloseMapToolsDialog();
        Clear();
        ResetKeptEditorLayout();
    }
    // What the next edit game does at its start: its windows are new.
    void NewEdit() {
        CloseAllAdvExplorers();
        DeleteAllTreeItems();
        FlushDeferredDeletes();
        ResetEditorWindowState();
        ResetExplorerCascade();
        CreateMapToolsDialog(env.desktop, TMapToolsSources{});
    }
    static std::string SelectedKey(CUIAdvExplorerDlg* e) {
        auto* item = ZrCast<CUITreeBrowseable>(e->GetBrowser()->GetSelected());
        return item ? item->GetKey() : std::string("<none>");
    }
    static void Select(CUIAdvExplorerDlg* e, const char* path) {
        auto* item = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), path));
        ASSERT_NE(item, nullptr) << path;
        e->GetBrowser()->SelectItem(item->Node());
    }
    GroupHooks hooks;
};

bool SameRect(const TRect16& a, const TRect16& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(EditorLayout, TheToggleHidesForTheRunTheCloseButtonForGood) {
    LayoutDesk d;
    struct Case {
        const char* name;
        bool byToggle;  // hidden by the window toggle, else by its own close button
        bool shownAfter;
    };
    const Case cases[] = {{"toggle", true, true}, {"close button", false, false}};
    for (const Case& c : cases) {
        d.NewEdit();
        CZRMapToolsDlg* tools = GetMapToolsDialog();
        ASSERT_NE(tools, nullptr);
        const TRect16 moved{40, 120, 343, 721};
        tools->SetRect(moved, 1, 1);
        if (c.byToggle) ToggleEditorWindows(kWndAll, true);
        else tools->SendEvent(tools, BN_CLICK, kIdCloseFirst, 0);
        ASSERT_FALSE(tools->HasStyle(WS_VISIBLE)) << c.name;
        SaveEditorLayout();
        EXPECT_EQ(KeptEditorLayout().toolsShown, c.shownAfter) << c.name;

        d.NewEdit();
        tools = GetMapToolsDialog();
        ASSERT_TRUE(tools->HasStyle(WS_VISIBLE));
        RestoreEditorLayout();
        EXPECT_EQ(tools->HasStyle(WS_VISIBLE), c.shownAfter) << c.name;
        EXPECT_TRUE(SameRect(tools->Rect(), moved)) << c.name;
    }
}

TEST(EditorLayout, AFoldedToolsDialogComesBackFoldedAndUnfoldsToItsHeight) {
    LayoutDesk d;
    d.NewEdit();
    CZRMapToolsDlg* tools = GetMapToolsDialog();
    ASSERT_NE(tools, nullptr);
    tools->SetRect(TRect16{10, 100, 312, 650}, 1, 1);
    tools->Collapse();
    const TRect16 folded = tools->Rect();
    SaveEditorLayout();
    EXPECT_TRUE(KeptEditorLayout().toolsCollapsed);
    EXPECT_EQ(KeptEditorLayout().toolsExpandedHeight, 550);

    d.NewEdit();
    tools = GetMapToolsDialog();
    RestoreEditorLayout();
    EXPECT_TRUE(tools->IsCollapsed());
    EXPECT_TRUE(SameRect(tools->Rect(), folded));
    tools->Expand();
    EXPECT_EQ(tools->Rect().bottom - tools->Rect().top, 550);
}

TEST(EditorLayout, ExplorersReopenWithTheirPlaceSelectionFocusAndCaret) {
    LayoutDesk d;
    d.NewEdit();
    CUIAdvExplorerDlg* one = OpenAdvExplorerDlg(-1, -1);
    CUIAdvExplorerDlg* two = OpenAdvExplorerDlg(-1, -1);
    CUIAdvExplorerDlg* three = OpenAdvExplorerDlg(-1, -1);
    ASSERT_TRUE(one && two && three);
    const TRect16 rects[] = {{5, 90, 743, 742}, {200, 110, 900, 700}, {30, 80, 768, 732}};
    one->SetRect(rects[0], 1, 1);
    two->SetRect(rects[1], 1, 1);
    three->SetRect(rects[2], 1, 1);
    LayoutDesk::Select(one, "CurMap/groups/12");
    LayoutDesk::Select(two, "CurMap/groups/45");
    LayoutDesk::Select(three, "CurMap/groups/3");
    // The second explorer's page has the focus in its name field, the caret after the third
    // character.
    ASSERT_NE(two->GetPage(), nullptr);
    auto* name = two->GetPage()->GetControlAs<CUITextW>(kNameField);
    ASSERT_NE(name, nullptr);
    auto* desktop = ZrCast<CDesktop>(d.env.desktop);
    // The press that starts a save, and the question before it, take the focus: the control that
    // had it before the press is kept. A focus moved to another window on purpose is not.
    desktop->SetFocus(name);
    NoteFocusBeforePress();
    desktop->SetFocus(GetMapToolsDialog());
    SaveEditorLayout();
    EXPECT_EQ(KeptEditorLayout().explorers[1].focusId, -1);
    desktop->SetFocus(nullptr);
    SaveEditorLayout();
    EXPECT_EQ(KeptEditorLayout().explorers[1].focusId, static_cast<int64_t>(kNameField));

    desktop->SetFocus(name);
    name->SetCursor(3, 1, 0);
    SaveEditorLayout();
    const TKeptEditorLayout k = KeptEditorLayout();
    ASSERT_EQ(k.explorers.size(), 3u);
    EXPECT_EQ(k.explorers[0].path, std::optional<std::string>("CurMap/groups/12"));
    EXPECT_EQ(k.explorers[0].focusId, -1);
    EXPECT_EQ(k.explorers[0].caret, -1);
    EXPECT_EQ(k.explorers[1].focusId, static_cast<int64_t>(kNameField));
    EXPECT_EQ(k.explorers[1].caret, 3);

    // Group 3 is gone in the new edit: that explorer opens without a selection.
    d.hooks.groups = {"12", "45"};
    d.NewEdit();
    RestoreEditorLayout();
    const std::vector<CUIAdvExplorerDlg*> open = OpenExplorers();
    ASSERT_EQ(open.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(SameRect(open[i]->Rect(), rects[i])) << i;
    EXPECT_EQ(LayoutDesk::SelectedKey(open[0]), "12");
    EXPECT_EQ(LayoutDesk::SelectedKey(open[1]), "45");
    EXPECT_EQ(LayoutDesk::SelectedKey(open[2]), "<none>");
    auto* focus = ZrCast<CUITextW>(ZrCast<CDesktop>(d.env.desktop)->GetFocus());
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(open[1]->GetPage(), nullptr);
    EXPECT_EQ(focus, open[1]->GetPage()->GetControlAs<CUITextW>(kNameField));
    EXPECT_EQ(focus->Cursor(), 3);

    // Kept again, the restored explorers give the same layout but for the item that is gone.
    SaveEditorLayout();
    const TKeptEditorLayout again = KeptEditorLayout();
    ASSERT_EQ(again.explorers.size(), 3u);
    EXPECT_EQ(again.explorers[0].path, k.explorers[0].path);
    EXPECT_EQ(again.explorers[1].path, k.explorers[1].path);
    EXPECT_EQ(again.explorers[2].path, std::nullopt);
    // A restore keeps the kept layout: the same again.
    RestoreEditorLayout();
    EXPECT_EQ(OpenExplorers().size(), 6u);
}

TEST(EditorLayout, TheZoomMapComesBackWhereItWasOrGoes) {
    LayoutDesk d;
    d.NewEdit();
    d.hooks.CreateZoomMap();
    const TRect16 at{600, 300, 880, 590};
    d.hooks.zoom->SetRect(at, 1, 1);
    SaveEditorLayout();
    EXPECT_TRUE(KeptEditorLayout().zoomMap);
    // The new edit has none: it is made again at its place.
    delete d.hooks.zoom;
    d.NewEdit();
    RestoreEditorLayout();
    ASSERT_NE(d.hooks.zoom, nullptr);
    EXPECT_TRUE(SameRect(d.hooks.zoom->Rect(), at));
    // Kept without one, a restore deletes the one there is.
    delete d.hooks.zoom;
    SaveEditorLayout();
    EXPECT_FALSE(KeptEditorLayout().zoomMap);
    d.hooks.CreateZoomMap();
    RestoreEditorLayout();
    EXPECT_EQ(d.hooks.zoom, nullptr);
}

TEST(EditorLayout, AKeptLayoutWithoutExplorersOpensNone) {
    LayoutDesk d;
    d.NewEdit();
    SaveEditorLayout();
    EXPECT_TRUE(KeptEditorLayout().explorers.empty());
    OpenAdvExplorerDlg(-1, -1);
    d.NewEdit();
    RestoreEditorLayout();
    EXPECT_TRUE(OpenExplorers().empty());
    // A restore is owed once after a mark.
    EXPECT_FALSE(RestorePendingEditorLayout());
    MarkEditorLayoutForRestore();
    EXPECT_TRUE(RestorePendingEditorLayout());
    EXPECT_FALSE(RestorePendingEditorLayout());
}

// A map test and back: the edit game and every window are made anew, and come back as they were.
class EditorLayoutTestRun : public editor_test::EditGameOnDesktop {
protected:
    void TearDown() override {
        ResetKeptEditorLayout();
        CloseAllAdvExplorers();
        EditGameOnDesktop::TearDown();
    }
};

TEST_F(EditorLayoutTestRun, TheWindowsComeBackAfterAMapTest) {
    ResetKeptEditorLayout();
    ASSERT_NE(StartEditor("Scenarios/Fordvale"), nullptr);
    CZRMapToolsDlg* tools = GetMapToolsDialog();
    ASSERT_NE(tools, nullptr);
    const TRect16 toolsAt{60, 90, 363, 691};
    tools->SetRect(toolsAt, 1, 1);
    CUIAdvExplorerDlg* explorer = OpenAdvExplorerDlg(-1, -1);
    ASSERT_NE(explorer, nullptr);
    const TRect16 explorerAt{100, 40, 838, 692};
    explorer->SetRect(explorerAt, 1, 1);
    LayoutDesk::Select(explorer, "CurMap");
    const std::string before = DescribeEditorWindows();
    // The toggle hid everything before the test.
    ToggleEditorWindows(kWndAll, true);

    ASSERT_EQ(StartTestGame(), nullptr);
    ASSERT_TRUE(GetShell().testRun);
    EXPECT_EQ(GetMapToolsDialog(), nullptr);
    EXPECT_TRUE(OpenExplorers().empty());
    ASSERT_EQ(ReturnToEditor(), nullptr);
    ASSERT_NE(GetEditGame(), nullptr);

    tools = GetMapToolsDialog();
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(SameRect(tools->Rect(), toolsAt));
    EXPECT_TRUE(tools->HasStyle(WS_VISIBLE));
    const std::vector<CUIAdvExplorerDlg*> open = OpenExplorers();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(SameRect(open[0]->Rect(), explorerAt));
    EXPECT_TRUE(open[0]->HasStyle(WS_VISIBLE));
    EXPECT_EQ(LayoutDesk::SelectedKey(open[0]), "CurMap");
    EXPECT_EQ(DescribeEditorWindows(), before);
    // The kept layout waits for the next test: a plain start of the editor restores nothing.
    EXPECT_FALSE(RestorePendingEditorLayout());
}

}  // namespace editor_layout_test
