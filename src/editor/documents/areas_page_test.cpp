#include "editor/documents/areas_page.h"

#include "editor/tools/editor_world_test_support.h"
#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/area_tools.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/view_projection.h"
#include "session/presentation.h"
#include "engine/ui/ui_text.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "object/handle_table.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using page_controls::Toggled;

const char* const kAreaClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Area.sc.xml", "<class id='Area' cpp_class='CZRArea'><method sig='idle' "
                            "zs='s/idle.zs'/><properties maxhealth='1'/></class>"},
    {"classes/AdvArea.sc.xml", "<class id='AdvArea' parent='Area' cpp_class='CZRAdvArea'/>"},
};

// A map with areas under an explorer whose areas branch is this page's.
class AreasPage : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<zrtest::CTestWorld>();
        ReleaseNameRegistries();
        editor_test::StartToolWorld(*w, commands, kAreaClasses);
        if (HasFatalFailure()) return;
        w->StartScheduler(1000, 32, false);
        desk = std::make_unique<editor_test::EditorDesktop>();
        InstallAreasPage();
    }
    void TearDown() override {
        desk->Clear();
        SetBranchBuilder(TExplorerBranch::Areas, nullptr);
        ExplorerNotifications() = TExplorerNotifications{};
        AreaList().clear();
        desk.reset();
        ReleaseNameRegistries();
        w.reset();
    }
    CZRAdvArea* Area(const char* name, const TRect& r) {
        auto* a = w->Spawn<CZRAdvArea>("AdvArea", TPoint{r.left, r.top});
        if (!a) return nullptr;
        a->SetRect(r);
        if (name) a->SetName(name);
        return a;
    }
    CUITreeBrowser* OpenExplorer() {
        CUIAdvExplorerDlg* ex = CreateAdvExplorer(0, 0, kExplorerLayout, 0);
        return ex ? ex->GetBrowser() : nullptr;
    }
    static std::vector<std::string> Texts(CUITreeBrowser* tree) {
        std::vector<std::string> out;
        auto* branch = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(tree, kAreasPath));
        if (!branch) return {"no branch"};
        for (CUITreeBrowseable* c = branch->FirstChildItem(); c; c = c->NextItem())
            out.push_back(c->GetText());
        return out;
    }
    static CUIAdvAreaPage* Open(CUITreeBrowser* tree, CZRArea* area) {
        auto* item = ZrCast<CUIAdvBrowseable>(
            FindBrowseableByPath(tree, MakeHandlePath(kAreasPath, area->GetHandle()).c_str()));
        if (!item) return nullptr;
        tree->SelectItem(item->Node());
        return ZrCast<CUIAdvAreaPage>(item->GetPage());
    }
    static void Click(CUIAdvAreaPage* page, uint32_t id) {
        if (auto* b = page->GetControlAs<CUIButton>(id); b && (b->GetStyle() & BS_TOGGLE))
            b->SetToggleState(b->ToggleState() ? 0 : 1, 1);
        page->SendEvent(page, BN_CLICK, id, 0);
    }
    static void Type(CUIAdvAreaPage* page, const char* text) {
        auto* field = page->GetControlAs<CUITextW>(kIdAreaName);
        ASSERT_NE(field, nullptr);
        field->SetText(text, 1);
        field->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
    }

    CCmdRegistry commands;
    std::unique_ptr<zrtest::CTestWorld> w;
    std::unique_ptr<editor_test::EditorDesktop> desk;
};

// The branch lists every area sorted by text; areas without a name are listed and named
// "Unnamed". A placed area comes in unnamed and sorted; a removed one goes.
TEST_F(AreasPage, BranchListsTheAreasSortedAndNamesTheUnnamed) {
    CZRAdvArea* zeta = Area("Zeta", TRect{100, 100, 400, 400});
    CZRAdvArea* blank = Area(nullptr, TRect{1000, 1000, 1400, 1400});
    Area("alpha", TRect{2000, 2000, 2400, 2400});
    ASSERT_TRUE(zeta && blank);
    CUITreeBrowser* tree = OpenExplorer();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"alpha", "Unnamed", "Zeta"}));
    EXPECT_EQ(blank->GetName(), "Unnamed");

    CZRAdvArea* placed = Area(nullptr, TRect{3000, 3000, 3399, 3399});
    placed->SetName("Placed");
    AddAreaItem(placed);
    EXPECT_EQ(placed->GetName(), "");
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"alpha", "Unnamed", "Unnamed", "Zeta"}));
    RemoveAreaItem(zeta);
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"alpha", "Unnamed", "Unnamed"}));
}

// A 10 x 6 rectangle turned circular has radius 5 around its middle, and back a 10 x 10 square
// around the same centre; the adventure link survives every apply.
TEST_F(AreasPage, ShapeConversionKeepsTheExit) {
    CZRAdvArea* a = Area("Gate", TRect{100, 100, 109, 105});
    ASSERT_NE(a, nullptr);
    a->SetExit("Lowlands", "Ford");
    CUITreeBrowser* tree = OpenExplorer();
    CUIAdvAreaPage* page = Open(tree, a);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Toggled(page, kIdAreaRectangular));
    EXPECT_FALSE(Toggled(page, kIdAreaCircular));

    Click(page, kIdAreaCircular);
    EXPECT_FALSE(page_controls::Toggled(page, kIdAreaRectangular));
    page->Flush();
    ASSERT_TRUE(a->IsCircular());
    EXPECT_EQ(a->GetCircle().x, 104);
    EXPECT_EQ(a->GetCircle().y, 102);
    EXPECT_EQ(a->GetCircle().r, 5);
    EXPECT_EQ(a->GetName(), "Gate");

    Click(page, kIdAreaRectangular);
    page->Flush();
    ASSERT_FALSE(a->IsCircular());
    const TRect square = a->GetRect().GetBounds();
    EXPECT_EQ(square.right - square.left + 1, 10);
    EXPECT_EQ(square.bottom - square.top + 1, 10);
    EXPECT_EQ(a->GetCenter(), (TPoint{104, 102}));
    EXPECT_EQ(a->GetNextMap(), "Lowlands");
    EXPECT_EQ(a->GetTargetArea(), "Ford");
    EXPECT_TRUE(IsEditorModified());

    // The page shows the centre.
    char centre[32] = {};
    page->GetControlAs<CUITextW>(kIdAreaCentre)->GetText(centre, sizeof centre);
    page->ReadDocument();
    page->GetControlAs<CUITextW>(kIdAreaCentre)->GetText(centre, sizeof centre);
    EXPECT_STREQ(centre, "104,102");
}

// Renaming shows the typed name in the tree at once, keeps the branch sorted, and an empty name
// shows as "Unnamed"; the apply writes the name.
TEST_F(AreasPage, RenamingKeepsTheBranchSorted) {
    CZRAdvArea* b = Area("Beta", TRect{100, 100, 400, 400});
    Area("Delta", TRect{1000, 1000, 1400, 1400});
    CUITreeBrowser* tree = OpenExplorer();
    CUIAdvAreaPage* page = Open(tree, b);
    ASSERT_NE(page, nullptr);
    Type(page, "Omega");
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"Delta", "Omega"}));
    page->Flush();
    EXPECT_EQ(b->GetName(), "Omega");
    EXPECT_NE(FindAreaByName("Omega"), nullptr);
    Type(page, "");
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"Delta", "Unnamed"}));
}

// The delete button takes the area off the map and out of the branch.
TEST_F(AreasPage, DeleteButtonRemovesTheArea) {
    CZRAdvArea* a = Area("Doomed", TRect{100, 100, 400, 400});
    Area("Kept", TRect{1000, 1000, 1400, 1400});
    const uint32_t handle = a->GetHandle();
    CUITreeBrowser* tree = OpenExplorer();
    CUIAdvAreaPage* page = Open(tree, a);
    ASSERT_NE(page, nullptr);
    SetEditorModified(false);
    Click(page, kIdAreaDelete);
    FlushDeferredDeletes();
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(GetHandleObject(handle), nullptr);
    EXPECT_EQ(FindAreaByName("Doomed"), nullptr);
    EXPECT_TRUE(IsEditorModified());
    ASSERT_EQ(AreaList().size(), 1u);
}

class ViewPresentation : public IZRPresentation {
public:
    CWindow* GetViewFocusWindow() override { return view; }
    CWindow* view = nullptr;
};

// With a map view the page makes the area editing tool current and has it edit its area; the
// delete button then deletes through the tool, and an area the tool only hovers is let go of.
TEST_F(AreasPage, ThePageEditsItsAreaWithTheAreaTool) {
    auto* view = new window_test::RecordingWindow(desk->env.desktop, TRect16{0, 0, 1023, 767}, 0);
    ViewPresentation presentation;
    presentation.view = view;
    SetPresentation(&presentation);
    CZRAdvArea* a = Area("First", TRect{100, 100, 400, 400});
    CZRAdvArea* b = Area("Second", TRect{1000, 1000, 1400, 1400});
    CUITreeBrowser* tree = OpenExplorer();
    CUIAdvAreaPage* page = Open(tree, a);
    ASSERT_NE(page, nullptr);
    CZREditAreaToolWnd* tool = CurrentEditAreaTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->Selected(), a);
    EXPECT_EQ(tool->Handles().size(), 9u);

    // The tool hovers the second area while the first is selected; the second's page deletes it.
    const TPoint over = MapToViewPoint(1200, 1200);
    tool->OnMove(over.x, over.y);
    ASSERT_EQ(tool->Hovered(), b);
    page = Open(tree, b);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(tool->Selected(), b);
    tool->SelectArea(a);
    tool->OnMove(over.x, over.y);
    ASSERT_EQ(tool->Hovered(), b);
    Click(page, kIdAreaDelete);
    FlushDeferredDeletes();
    EXPECT_EQ(tool->Hovered(), nullptr);
    EXPECT_EQ(tool->Selected(), a);
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"First"}));

    // The first through the tool.
    page = Open(tree, a);
    ASSERT_NE(page, nullptr);
    Click(page, kIdAreaDelete);
    FlushDeferredDeletes();
    EXPECT_EQ(tool->Selected(), nullptr);
    EXPECT_TRUE(AreaList().empty());
    EXPECT_TRUE(Texts(tree).empty());
    ResetToolState();
    SetPresentation(nullptr);
    delete view;
}

} // namespace
