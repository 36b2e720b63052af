/*
 * Drives the map tools dialog on a test desktop and checks its tree, its panels, the stored
 * settings and the tool each selection leaves current. ToolsDesk resets the process-wide tool
 * state, opens the dialog and finds tree items by their display texts. Selecting an item makes it
 * ask a registered maker for a tool; the fakes log the request in g_Made and return a FakeTool
 * named after it, so a test can compare the request with the tool that became current. Tests that
 * expect the structure and area branches register the makers before opening the dialog.
 */
#include "editor/tools/map_tools_dlg.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/tool_wnd.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"
#include "session/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the fake makers were asked for, in order: "kind mode-or-list".
std::vector<std::string> g_Made;

// Joins the numbers with commas, so {1, 4, 5} gives "1,4,5". An empty list gives an empty string,
// which is why the eraser's request reads "decor " with a trailing space.
std::string ListText(const std::vector<int32_t>& list) {
    std::string s;
    for (int32_t v : list) s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

// Carries the text of the request that created it, which ToolsDesk::CurrentTool reads back to
// identify the tool.
class FakeTool : public CZRSizedBrush {
public:
    FakeTool(CWindow* view, std::string what) : CZRSizedBrush(view), name(std::move(what)) {}
    std::string name;
};

// Logs the request and gives the tool the same text, so g_Made and CurrentTool can be checked
// against one expected string.
CZRToolWnd* Made(CWindow* view, const std::string& what) {
    g_Made.push_back(what);
    return new FakeTool(view, what);
}

CZRToolWnd* MakeHeight(CWindow* v, int32_t mode) {
    return Made(v, "height " + std::to_string(mode));
}
CZRToolWnd* MakeTerrain(CWindow* v, const std::vector<int32_t>& l) {
    return Made(v, "terrain " + ListText(l));
}
CZRToolWnd* MakeDecor(CWindow* v, const std::vector<int32_t>& l) {
    return Made(v, "decor " + ListText(l));
}
CZRToolWnd* MakeSelection(CWindow* v) {
    return Made(v, "selection");
}
// Kind 2 yields a tool and other kinds yield null. The request is logged before that choice, so a
// test can tell a maker that failed from one that was not asked.
CZRToolWnd* MakeWall(CWindow* v, int32_t kind) {
    g_Made.push_back("wall " + std::to_string(kind));
    return kind == 2 ? new FakeTool(v, "wall 2") : nullptr;
}

// The class tree and the area tools as other tools add them.
void FillClasses(CUITreeBrowser*, CBrowseable* root) {
    // The root is itself a map tool item, so named groups can be made with CreateChild, while the
    // wall items go in through the browser.
    auto* tools = ZrCast<CZRMapToolItem>(root);
    CZRMapToolItem* structures = tools->CreateChild("Structures");
    CZRMapToolItem* gaul = structures->CreateChild("Stronghold (Gaul)");
    auto* browser = ZrCast<CUITreeBrowser>(root->GetBrowser());
    // Kind 2 is one MakeWall can build and kind 3 below is one it refuses, giving the tests both
    // outcomes under the same parent.
    browser->AddItem(RegisterTreeItem(new CZRWallToolItem("Wooden", nullptr, 2)), gaul, kAddLastChild);
    browser->AddItem(RegisterTreeItem(new CZRWallToolItem("Stone", nullptr, 3)), gaul, kAddLastChild);
}
void FillAreas(CUITreeBrowser* browser, CBrowseable* root) {
    browser->AddItem(RegisterTreeItem(new CUIPanelBrowseable("Areas", nullptr, false)), root, kAddLastChild);
}

// Lets a test choose the view window that the session layer reports.
class ViewPresentation : public IZRPresentation {
public:
    CWindow* GetViewFocusWindow() override { return view; }
    CWindow* view = nullptr;
};

// A small catalogue with the awkward cases built in: kinds 2 and 6 share group and name and must
// merge, kind 3 has no group, and Trees has two subgroups while Bushes has none.
TMapToolsSources Sources() {
    TMapToolsSources s;
    s.decorKinds = {
        {1, "Broadleaf tree", "Trees", "Leafy"},
        {2, "Thicket", "Bushes", ""},
        {3, "Cloud", "", ""}, // no group: not offered
        {4, "Oak", "Trees", "Leafy"},
        {5, "Pine", "Trees", "Conifers"},
        {6, "Thicket", "Bushes", ""},
    };
    // Each entry is index, type, name. Type 1 occurs at indices 0 and 3, so its branch must
    // collect entries that are not adjacent, and index 1 has type 0, which is listed on request
    // only.
    s.terrains = {{0, 1, "Meadow"}, {1, 0, "Nothing"}, {2, 4, "Deep water"}, {3, 1, "Field"}, {4, 6, "Road"}};
    return s;
}

// Holds the desktop, view and presentation for one test, plus shortcuts into the dialog. The tool
// state, settings, hooks and makers are global, so both the constructor and the destructor put
// them back to a known state.
struct ToolsDesk : editor_test::EditorDesktop {
    ToolsDesk() {
        // An earlier test may have left a current tool or changed sizes and densities, so both are
        // cleared before anything reads them.
        ResetToolState();
        ResetMapToolSettings();
        // The tree asks the hooks for the current tool; the makers are the test's own.
        InstallMapToolHooks();
        // Every maker starts out unset. Tests opt in through RegisterMakers or set single makers,
        // as the missing-maker test does.
        MapToolMakers() = TMapToolMakers{};
        g_Made.clear();
        view = new window_test::RecordingWindow(env.desktop, TRect16{0, 0, 1023, 767}, 0);
        presentation.view = view;
        SetPresentation(&presentation);
    }
    // The order matters: the current tool goes before the dialog whose panel may own it, and the
    // view is deleted last, once the presentation that hands it out has been withdrawn.
    ~ToolsDesk() {
        ResetToolState();
        CloseMapToolsDialog();
        Clear();
        SetPresentation(nullptr);
        RemoveMapToolHooks();
        MapToolMakers() = TMapToolMakers{};
        delete view;
    }
    void RegisterMakers() {
        TMapToolMakers& m = MapToolMakers();
        m.height = MakeHeight;
        m.terrain = MakeTerrain;
        m.decoration = MakeDecor;
        m.selection = MakeSelection;
        m.wall = MakeWall;
        m.fillClassTree = FillClasses;
        m.fillAreaTools = FillAreas;
    }
    // Refreshes both cached pointers, so the lookups below work on the newest dialog. They need
    // Open to have run, since browser is null until then.
    CZRMapToolsDlg* Open(const TMapToolsSources& s = Sources()) {
        dialog = CreateMapToolsDialog(env.desktop, s);
        browser = GetMapToolsBrowser();
        return dialog;
    }
    CUITreeBrowseable* Root() { return ZrCast<CUITreeBrowseable>(browser->GetRoot()); }
    // The item at a path of display texts below the root ("Decorations/Trees/Leafy"); a name
    // may hold "/" itself ("Height/Raise/lower").
    CUITreeBrowseable* At(const std::string& path) {
        // Walks down one level per round and takes the longest child name that fits at the current
        // offset. An empty path gives the root, and a name that matches nothing gives null.
        CUITreeBrowseable* item = Root();
        size_t from = 0;
        while (item && from < path.size()) {
            CUITreeBrowseable* next = nullptr;
            size_t nextFrom = 0;
            for (CUITreeBrowseable* c = item->FirstChildItem(); c; c = c->NextItem()) {
                const std::string name = c->GetText();
                const size_t end = from + name.size();
                // The name must end at the end of the path or at a slash, so "Tree" does not match
                // "Trees". In "Height/Raise/lower" the offset is 7 and "Raise/lower" ends at 18,
                // the path's length; a sibling called "Raise" would also fit but loses for being
                // shorter.
                if (path.compare(from, name.size(), name) == 0 && (end == path.size() || path[end] == '/') &&
                    end + 1 > nextFrom) {
                    next = c;
                    nextFrom = end + 1;
                }
            }
            item = next;
            // Skips the name and its slash. For "Height/Smooth" the offset goes from 0 to 7 and
            // then to 14, past the 13 characters, which ends the walk.
            from = nextFrom;
        }
        return item;
    }
    // A null item gives an empty list, so a missing branch shows up as a failed comparison and not
    // as a crash.
    std::vector<std::string> Children(CUITreeBrowseable* item) {
        std::vector<std::string> names;
        for (CUITreeBrowseable* c = item ? item->FirstChildItem() : nullptr; c; c = c->NextItem())
            names.push_back(c->GetText());
        return names;
    }
    std::string Indices(const std::string& path) {
        auto* item = ZrCast<CZRMapToolItem>(At(path));
        return item ? ListText(item->Indices()) : "<none>";
    }
    // Goes through the browser and not the item's own OnSelect, so the tree's fallback to the
    // default tool takes part. A failed assertion here leaves this helper only; the calling test
    // carries on.
    void Select(const std::string& path) {
        CUITreeBrowseable* item = At(path);
        ASSERT_NE(item, nullptr) << path;
        browser->SelectItem(item->Node());
    }
    std::string Selected() {
        auto* item = ZrCast<CUITreeBrowseable>(browser->GetSelected());
        return item ? item->GetText() : "";
    }
    // The cast relies on the fakes having made the current tool, so tests using this must register
    // no other makers.
    std::string CurrentTool() {
        auto* tool = static_cast<FakeTool*>(GetCurrentTool());
        return tool ? tool->name : "";
    }
    // The path must name an existing item that can hold a panel. The result is null while that
    // panel is closed, which tests use to see whether an item was left.
    CUIPanelDlg* Panel(const std::string& path) {
        return static_cast<CUIPanelBrowseable*>(At(path))->GetPanel();
    }
    // Hands the dialog the click event directly, with the control's id in p1, so no mouse position
    // or focus is involved.
    void Click(uint32_t id) {
        TEvent e;
        e.code = BN_CLICK;
        e.p1 = static_cast<intptr_t>(id);
        dialog->OnEvent(&e);
    }

    ViewPresentation presentation;
    CWindow* view = nullptr;
    CZRMapToolsDlg* dialog = nullptr;
    CUITreeBrowser* browser = nullptr;
};

// Also pins what happens at opening: which item ends up selected and which tool is current before
// the user does anything.
TEST(CZRMapToolsDlg, BuildsTheTreeInOrder) {
    ToolsDesk d;
    d.RegisterMakers();
    ASSERT_NE(d.Open(), nullptr);
    ASSERT_NE(d.browser, nullptr);
    EXPECT_STREQ(d.Root()->GetText(), "Tools");
    EXPECT_EQ(d.Children(d.Root()), (std::vector<std::string>{"Decorations", "Height", "Terrains",
                                                              "Structures", "Areas", "Edit objects"}));

    // Decorations by Group, SubGroup and Name; a kind without Group is not listed, a name met
    // twice is one item holding both kinds; the eraser comes last.
    EXPECT_EQ(d.Children(d.At("Decorations")),
              (std::vector<std::string>{"Trees", "Bushes", "Delete decorations"}));
    EXPECT_EQ(d.Children(d.At("Decorations/Trees")), (std::vector<std::string>{"Leafy", "Conifers"}));
    EXPECT_EQ(d.Children(d.At("Decorations/Trees/Leafy")),
              (std::vector<std::string>{"Broadleaf tree", "Oak"}));
    EXPECT_EQ(d.Children(d.At("Decorations/Bushes")), (std::vector<std::string>{"Thicket"}));
    // The top item has no kinds of its own, unlike the groups below it, which gather all kinds of
    // their branch. That is why selecting "Decorations" makes no tool while "Decorations/Trees"
    // does.
    EXPECT_EQ(d.Indices("Decorations"), "");
    EXPECT_EQ(d.Indices("Decorations/Trees"), "1,4,5");
    EXPECT_EQ(d.Indices("Decorations/Trees/Leafy"), "1,4");
    EXPECT_EQ(d.Indices("Decorations/Trees/Leafy/Oak"), "4");
    EXPECT_EQ(d.Indices("Decorations/Trees/Conifers/Pine"), "5");
    EXPECT_EQ(d.Indices("Decorations/Bushes"), "2,6");
    EXPECT_EQ(d.Indices("Decorations/Bushes/Thicket"), "2,6");
    // The kind without a group must not turn up at the root or directly under the decorations
    // either.
    EXPECT_EQ(d.At("Cloud"), nullptr);
    EXPECT_EQ(d.At("Decorations/Cloud"), nullptr);

    EXPECT_EQ(d.Children(d.At("Height")), (std::vector<std::string>{"Raise/lower", "Smooth", "Set height"}));

    // Terrain types in type order, each with its terrains; type 0 only with "InvalidTerrains".
    EXPECT_EQ(d.Children(d.At("Terrains")), (std::vector<std::string>{"Grass", "Water", "Roads"}));
    EXPECT_EQ(d.Children(d.At("Terrains/Grass")), (std::vector<std::string>{"Meadow", "Field"}));
    EXPECT_EQ(d.Indices("Terrains/Grass"), "0,3");
    EXPECT_EQ(d.Indices("Terrains/Grass/Field"), "3");
    EXPECT_EQ(d.Indices("Terrains/Water"), "2");
    EXPECT_EQ(d.Indices("Terrains"), "");

    // The other tools' branches come between "Terrains" and "Edit objects".
    EXPECT_EQ(d.Children(d.At("Structures/Stronghold (Gaul)")),
              (std::vector<std::string>{"Wooden", "Stone"}));
    EXPECT_NE(ZrCast<CZRMapToolItem>(d.At("Structures")), nullptr);

    // The root is expanded and selected; it makes no tool, so the default tool's item takes over.
    EXPECT_TRUE(d.Root()->Flags() & TIF_EXPANDED);
    EXPECT_EQ(d.Selected(), "Edit objects");
    EXPECT_EQ(d.CurrentTool(), "selection");
    // A panel exists only while its item is selected, so this confirms that the fallback really
    // selected the item and did more than make its tool.
    EXPECT_NE(d.Panel("Edit objects"), nullptr);
    EXPECT_EQ(GetDefaultToolItem(), d.At("Edit objects"));
}

// No makers are registered, because building the terrain branch needs none; the flag alone decides
// whether type 0 appears.
TEST(CZRMapToolsDlg, InvalidTerrainsAddTheInvalidType) {
    ToolsDesk d;
    TMapToolsSources s = Sources();
    s.invalidTerrains = true;
    d.Open(s);
    EXPECT_EQ(d.Children(d.At("Terrains")), (std::vector<std::string>{"Invalid", "Grass", "Water", "Roads"}));
    EXPECT_EQ(d.Indices("Terrains/Invalid/Nothing"), "1");
}

// Ninety kinds in one group exceed the list limit. The group keeps the first eighty in catalogue
// order, so its last index is 80, and kinds 81 to 90 can be reached through their own items only.
TEST(CZRMapToolsDlg, ItemsHoldAtMostEightyIndices) {
    ToolsDesk d;
    TMapToolsSources s;
    for (int32_t i = 1; i <= 90; ++i) s.decorKinds.push_back({i, "Stone " + std::to_string(i), "Stones", ""});
    d.Open(s);
    auto* stones = ZrCast<CZRMapToolItem>(d.At("Decorations/Stones"));
    ASSERT_NE(stones, nullptr);
    EXPECT_EQ(stones->Indices().size(), kMapToolItemListMax);
    EXPECT_EQ(stones->Indices().back(), 80);
    // Every kind still has its own item.
    EXPECT_EQ(d.Indices("Decorations/Stones/Stone 90"), "90");
}

// Checks the whole path from a selected item to the current tool, then the three other outcomes:
// fallback, failed maker and closed panel.
TEST(CZRMapToolsDlg, SelectingMakesTheItemsToolsThroughTheMakers) {
    ToolsDesk d;
    d.RegisterMakers();
    d.Open();
    // Opening already made the default tool, so that request is dropped from the log.
    g_Made.clear();
    const struct {
        const char* path;
        const char* made; // null: no maker runs and the tree falls back to the default tool
    } cases[] = {
        {"Height/Raise/lower", "height 1"},
        {"Height/Smooth", "height 3"},
        {"Height/Set height", "height 4"},
        {"Terrains/Grass", "terrain 0,3"},
        {"Terrains/Water/Deep water", "terrain 2"},
        {"Decorations/Trees/Leafy", "decor 1,4"},
        {"Decorations/Delete decorations", "decor "},
        {"Structures/Stronghold (Gaul)/Wooden", "wall 2"},
        {"Edit objects", "selection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        g_Made.clear();
        d.Select(c.path);
        // Stops the test here when no maker ran, since front() on an empty vector is undefined.
        ASSERT_FALSE(g_Made.empty());
        EXPECT_EQ(g_Made.front(), c.made);
        EXPECT_EQ(d.CurrentTool(), c.made);
        EXPECT_EQ(d.Selected(), d.At(c.path)->GetText());
        // The tool's owner is the item's panel (the holder for items without a template).
        auto* item = static_cast<CUIPanelBrowseable*>(d.At(c.path));
        // An item with a template path opens a panel of its own, and that panel owns the tool.
        // Without one the dialog is the owner.
        if (!item->GetIniPath().empty()) {
            EXPECT_NE(item->GetPanel(), nullptr);
            EXPECT_EQ(GetCurrentToolOwner(), item->GetPanel());
        } else {
            EXPECT_EQ(GetCurrentToolOwner(), d.dialog);
        }
    }

    // Items that make nothing: the groups, and a wall set whose tool cannot be made. The groups
    // fall back to the default tool; the wall set leaves no tool at all.
    for (const char* group : {"Decorations", "Terrains", "Height", "Structures"}) {
        SCOPED_TRACE(group);
        // Starts from a different tool each time; otherwise the selection tool left by the
        // previous group would hide a fallback that never happened.
        d.Select("Height/Smooth");
        g_Made.clear();
        d.Select(group);
        // The single entry shows that the group asked no maker itself and that the default tool
        // was made once.
        EXPECT_EQ(g_Made, (std::vector<std::string>{"selection"}));
        EXPECT_EQ(d.Selected(), "Edit objects");
    }
    g_Made.clear();
    d.Select("Structures/Stronghold (Gaul)/Stone");
    EXPECT_EQ(g_Made, (std::vector<std::string>{"wall 3"}));
    // A maker that ran and returned null clears the current tool and keeps the item selected,
    // unlike a group, which hands over to the default item.
    EXPECT_EQ(GetCurrentTool(), nullptr);
    EXPECT_EQ(d.Selected(), "Stone");

    // Leaving an item closes its panel.
    d.Select("Height/Raise/lower");
    ASSERT_NE(d.Panel("Height/Raise/lower"), nullptr);
    d.Select("Height/Smooth");
    EXPECT_EQ(d.Panel("Height/Raise/lower"), nullptr);
    EXPECT_NE(d.Panel("Height/Smooth"), nullptr);
}

// Distinguishes an unset maker, which leaves the tool as it is, from one that returns null, which
// clears it.
TEST(CZRMapToolsDlg, AMissingMakerLeavesTheCurrentToolAlone) {
    ToolsDesk d;
    MapToolMakers().selection = MakeSelection;
    d.Open();
    ASSERT_EQ(d.CurrentTool(), "selection");
    CZRToolWnd* before = GetCurrentTool();
    auto* raise = ZrCast<CZRMapToolItem>(d.At("Height/Raise/lower"));
    // Called on the item directly to bypass the tree, whose fallback would replace the tool and
    // hide what the item does by itself.
    raise->OnSelect();
    // The panel opens although no tool could be made, and OnDeselect closes it again.
    EXPECT_NE(raise->GetPanel(), nullptr);
    EXPECT_EQ(GetCurrentTool(), before);
    raise->OnDeselect();
    EXPECT_EQ(raise->GetPanel(), nullptr);
    // Through the tree the item ends on the default tool's item, which makes the tool anew.
    d.Select("Terrains/Grass/Meadow");
    EXPECT_EQ(d.Selected(), "Edit objects");
    EXPECT_EQ(d.CurrentTool(), "selection");
}

// The control has positions 0 to 4, yet its last position is stored as 5, while 2 is stored as 2.
// Showing a stored 5 must bring the control back to 4.
TEST(CZRMapToolsDlg, SizePositionFourIsStoredAsFive) {
    ToolsDesk d;
    d.RegisterMakers();
    d.Open();
    for (const char* path : {"Terrains/Grass", "Decorations/Trees", "Decorations/Delete decorations"}) {
        SCOPED_TRACE(path);
        // Each path starts from fresh settings, so the position 0 expected below does not depend
        // on the path before it.
        ResetMapToolSettings();
        d.Select(path);
        auto* size = ZrCast<CUIScroll>(d.Panel(path)->FindChild(kIdSizeControl));
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->Minimum(), 0);
        EXPECT_EQ(size->Maximum(), 4);
        EXPECT_EQ(size->Position(), 0);
        size->SetPos(4, 0);
        // Leaving the item is what stores the control's position; until then the settings keep the
        // old value.
        d.Select("Edit objects");
        const TMapToolSettings& s = MapToolSettings();
        // Searching backwards from offset 0 tests for a prefix: paths starting with "Terrains" use
        // the terrain size, the other two the decoration size.
        EXPECT_EQ(std::string(path).rfind("Terrains", 0) == 0 ? s.terrainSizePos : s.decorSizePos, 5);
        // Shown again clamped to the control's positions.
        d.Select(path);
        // Leaving closed the old panel, so the control has to be looked up again; the earlier
        // pointer belongs to the previous panel.
        size = ZrCast<CUIScroll>(d.Panel(path)->FindChild(kIdSizeControl));
        EXPECT_EQ(size->Position(), 4);
        size->SetPos(2, 0);
        d.Select("Edit objects");
        EXPECT_EQ(std::string(path).rfind("Terrains", 0) == 0 ? s.terrainSizePos : s.decorSizePos, 2);
    }
    // The decoration items and the eraser share one size.
    ResetMapToolSettings();
    d.Select("Decorations/Bushes");
    ZrCast<CUIScroll>(d.Panel("Decorations/Bushes")->FindChild(kIdSizeControl))->SetPos(3, 0);
    d.Select("Decorations/Delete decorations");
    EXPECT_EQ(
        ZrCast<CUIScroll>(d.Panel("Decorations/Delete decorations")->FindChild(kIdSizeControl))->Position(),
        3);
    // Terrain size is kept separately and must not follow the decoration size of 3.
    EXPECT_EQ(MapToolSettings().terrainSizePos, 0);
}

// Covers how typed text becomes a number, and that the number carries over between decoration
// items.
TEST(CZRMapToolsDlg, DensityIsReadAsADecimalNumber) {
    ToolsDesk d;
    d.RegisterMakers();
    d.Open();
    d.Select("Decorations/Trees");
    auto* density = ZrCast<CUITextW>(d.Panel("Decorations/Trees")->FindChild(kIdDensityText));
    ASSERT_NE(density, nullptr);
    char shown[16] = {};
    ASSERT_EQ(density->GetText(shown, sizeof shown), nullptr);
    // This is the default density, since the settings were reset and nothing has been typed yet.
    EXPECT_STREQ(shown, "25");
    const struct {
        const char* text;
        int32_t stored;
    } cases[] = {
        {"40", 40}, {"", 0}, {"-", 0}, {"abc", 0}, {"7x", 7}, {" -12", -12}, {"99999999999", INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        d.Select("Decorations/Trees");
        density = ZrCast<CUITextW>(d.Panel("Decorations/Trees")->FindChild(kIdDensityText));
        density->SetText(c.text, 0);
        d.Select("Edit objects");
        EXPECT_EQ(MapToolSettings().decorDensity, c.stored);
    }
    // A stored density comes back in the next decoration item's panel.
    d.Select("Decorations/Bushes");
    density = ZrCast<CUITextW>(d.Panel("Decorations/Bushes")->FindChild(kIdDensityText));
    density->SetText("60", 0);
    // Moves straight from one decoration item to another, so the old panel must store its 60
    // before the new panel reads the setting.
    d.Select("Decorations/Trees/Leafy");
    ASSERT_EQ(ZrCast<CUITextW>(d.Panel("Decorations/Trees/Leafy")->FindChild(kIdDensityText))
                  ->GetText(shown, sizeof shown),
              nullptr);
    EXPECT_STREQ(shown, "60");
}

// Closing only hides the dialog; the window and its tree survive and the command shows them again.
TEST(CZRMapToolsDlg, CloseButtonHidesAndSelectsTheDefaultTool) {
    ToolsDesk d;
    d.RegisterMakers();
    d.Open();
    d.Select("Height/Smooth");
    ASSERT_EQ(d.CurrentTool(), "height 3");
    ASSERT_TRUE(d.dialog->HasStyle(WS_VISIBLE));
    // Runs for both ends of the close id range. The tool is chosen anew each round because closing
    // switches to the default one.
    for (uint32_t close : {kIdCloseFirst, kIdCloseLast}) {
        SCOPED_TRACE(close);
        d.Select("Height/Smooth");
        d.Click(close);
        EXPECT_EQ(GetMapToolsDialog(), d.dialog) << "never deleted this way";
        EXPECT_FALSE(d.dialog->HasStyle(WS_VISIBLE));
        EXPECT_EQ(d.Selected(), "Edit objects");
        EXPECT_EQ(d.CurrentTool(), "selection");
        // The map tools command shows it again, tree and tool as they were.
        ASSERT_TRUE(RunEditorCommand(kCmdMapTools));
        EXPECT_TRUE(d.dialog->HasStyle(WS_VISIBLE));
        EXPECT_EQ(d.CurrentTool(), "selection");
    }
    // The title id is no close button.
    d.Click(kIdTitle);
    EXPECT_TRUE(d.dialog->HasStyle(WS_VISIBLE));
}

TEST(CZRMapToolsDlg, CollapseAndExpand) {
    ToolsDesk d;
    d.RegisterMakers();
    d.Open();
    // Rectangles are copied before the first click, so that expanding can be compared with the
    // exact starting layout.
    const TRect16 open = d.dialog->Rect();
    EXPECT_EQ(open.left, kMapToolsRect.left);
    EXPECT_EQ(open.top, kMapToolsRect.top);
    CWindow* frame = d.dialog->FindChild(kIdToolsFrame);
    ASSERT_NE(frame, nullptr);
    const TRect16 frameOpen = frame->Rect();
    ASSERT_NE(d.dialog->FindChild(kIdToolsPanelFrame), nullptr);

    // The same button toggles both ways: this click collapses the dialog and the later one expands
    // it.
    d.Click(kIdToolsCollapse);
    EXPECT_TRUE(d.dialog->IsCollapsed());
    EXPECT_EQ(d.dialog->Rect().bottom - d.dialog->Rect().top, kMapToolsCollapsedHeight);
    EXPECT_FALSE(d.dialog->FindChild(kIdToolsPanelFrame)->HasStyle(WS_VISIBLE));
    for (uint32_t id : {kIdToolsTreeLabel, kIdToolsPanelLabel, kIdToolsResize, kIdToolsCaption}) {
        ASSERT_NE(d.dialog->FindChild(id), nullptr) << id;
        EXPECT_TRUE(d.dialog->FindChild(id)->HasStyle(WS_DISABLED)) << id;
    }
    // The frame's bottom edge moves up by a fixed amount. Repeating the collapse must not apply
    // that shift a second time.
    EXPECT_EQ(frame->Rect().bottom, frameOpen.bottom - kMapToolsFrameShift);
    // Collapsing twice changes nothing.
    d.dialog->Collapse();
    EXPECT_EQ(d.dialog->Rect().bottom - d.dialog->Rect().top, kMapToolsCollapsedHeight);
    EXPECT_EQ(frame->Rect().bottom, frameOpen.bottom - kMapToolsFrameShift);
    // The keys still choose tools while collapsed.
    d.Select("Height/Smooth");
    EXPECT_NE(d.Panel("Height/Smooth"), nullptr);

    d.Click(kIdToolsCollapse);
    EXPECT_FALSE(d.dialog->IsCollapsed());
    EXPECT_EQ(d.dialog->Rect(), open);
    EXPECT_EQ(frame->Rect(), frameOpen);
    EXPECT_TRUE(d.dialog->FindChild(kIdToolsPanelFrame)->HasStyle(WS_VISIBLE));
    for (uint32_t id : {kIdToolsTreeLabel, kIdToolsPanelLabel, kIdToolsResize, kIdToolsCaption})
        EXPECT_FALSE(d.dialog->FindChild(id)->HasStyle(WS_DISABLED)) << id;
    // Expanding an open dialog must leave its size alone, just as a second collapse did.
    d.dialog->Expand();
    EXPECT_EQ(d.dialog->Rect(), open);
}

// Follows the global hooks through opening, closing, reopening and replacing the dialog.
TEST(CZRMapToolsDlg, HooksAnswerTheDialogUntilItCloses) {
    ToolsDesk d;
    d.RegisterMakers();
    EXPECT_EQ(GetEditorHooks().MapToolsDialog(), nullptr);
    d.Open();
    EXPECT_EQ(GetEditorHooks().MapToolsDialog(), d.dialog);
    EXPECT_EQ(GetEditorHooks().MapToolsBrowser(), d.browser);
    EXPECT_EQ(GetEditorHooks().DefaultToolItem(), d.At("Edit objects"));
    d.Select("Height/Set height");
    ASSERT_EQ(d.CurrentTool(), "height 4");

    // Closing lets go of the tool its panel owned.
    CloseMapToolsDialog();
    EXPECT_EQ(GetEditorHooks().MapToolsDialog(), nullptr);
    EXPECT_EQ(GetEditorHooks().MapToolsBrowser(), nullptr);
    EXPECT_EQ(GetEditorHooks().DefaultToolItem(), nullptr);
    EXPECT_EQ(GetCurrentTool(), nullptr);
    EXPECT_FALSE(d.OnDesktop(d.dialog));
    FlushDeferredDeletes();
    CloseMapToolsDialog(); // nothing left to close

    // A new dialog replaces an open one; the items of the old one stay with the registry.
    const size_t registeredBefore = RegisteredTreeItemCount();
    d.Open();
    const size_t registered = RegisteredTreeItemCount();
    // Counts the desktop's direct children, so a replaced dialog that stayed on the desktop would
    // raise the number by one.
    auto windows = [&] {
        size_t n = 0;
        for (CWindow* w = d.env.desktop->FirstChild(); w; w = w->Next()) ++n;
        return n;
    };
    const size_t before = windows();
    d.Open();
    EXPECT_EQ(GetMapToolsDialog(), d.dialog);
    EXPECT_EQ(windows(), before);
    EXPECT_EQ(RegisteredTreeItemCount() - registered, registered - registeredBefore);
    // The items going with the edit while the dialog stands leave no default item behind.
    DeleteAllTreeItems();
    EXPECT_EQ(GetDefaultToolItem(), nullptr);
}

} // namespace
