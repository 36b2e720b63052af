#include "editor/tools/wall_tool.h"

#include "editor/tools/editor_world_test_support.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_list.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_services.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/cmd_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "support/test_world.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two wall sets: "Oak" with two tower kinds, two segments that differ only in their marker, and
// a gate; "Lone" with a tower alone. "Reed" has pieces but no tower.
const char* const kWallClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nSleep(100000);\n"},
    {"classes/Building.sc.xml",
     "<class id='Building' cpp_class='CZRBuilding' entity='plain'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='100' radius='20'/></class>"},
    {"classes/Hall.sc.xml", "<class id='Hall' parent='Building' cpp_class='CZRBuilding'><properties "
                            "radius='40' is_central_building='1'/></class>"},
    {"classes/Tower.sc.xml", "<class id='Tower' parent='Building' cpp_class='CZRBuilding'/>"},
    {"classes/Wall.sc.xml", "<class id='Wall' parent='Building' cpp_class='CZRBuilding' entity='seg_n'/>"},
    {"classes/Gate.sc.xml", "<class id='Gate' parent='Building' cpp_class='CZRBuilding' entity='gate'/>"},
    {"classes/OakTower.sc.xml", "<class id='OakTower' parent='Tower' cpp_class='CZRBuilding' "
                                "entity='tower_n'><properties wall_set='Oak'/></class>"},
    {"classes/OakKeep.sc.xml", "<class id='OakKeep' parent='Tower' cpp_class='CZRBuilding' "
                               "entity='tower_s'><properties wall_set='Oak'/></class>"},
    {"classes/OakWallN.sc.xml",
     "<class id='OakWallN' parent='Wall' cpp_class='CZRBuilding'><properties wall_set='Oak'/></class>"},
    {"classes/OakWallS.sc.xml", "<class id='OakWallS' parent='Wall' cpp_class='CZRBuilding' "
                                "entity='seg_s'><properties wall_set='Oak'/></class>"},
    {"classes/OakGate.sc.xml",
     "<class id='OakGate' parent='Gate' cpp_class='CZRBuilding'><properties wall_set='Oak'/></class>"},
    {"classes/LoneTower.sc.xml", "<class id='LoneTower' parent='Tower' cpp_class='CZRBuilding' "
                                 "entity='tower_n'><properties wall_set='Lone'/></class>"},
    {"classes/ReedWall.sc.xml",
     "<class id='ReedWall' parent='Wall' cpp_class='CZRBuilding'><properties wall_set='Reed'/></class>"},
};

Entity g_Plain, g_SegN, g_SegS, g_Gate, g_TowerN, g_TowerS;

void MakeEntities() {
    g_Plain = Entity{};
    // Segments 128 long from west to east, their markers north or south of the middle.
    g_SegN = Entity{};
    g_SegN.points[0] = TEntityPoint{-64, 0, kWallEndPoint};
    g_SegN.points[1] = TEntityPoint{0, -20, kWallMarkerPoint};
    g_SegN.points[2] = TEntityPoint{64, 0, kWallEndPoint};
    g_SegN.pointCount = 3;
    g_SegS = g_SegN;
    g_SegS.points[1] = TEntityPoint{0, 20, kWallMarkerPoint};
    // A gate 96 long, with a third end point that is not one of its ends.
    g_Gate = Entity{};
    g_Gate.points[0] = TEntityPoint{-48, 0, kWallEndPoint};
    g_Gate.points[1] = TEntityPoint{48, 0, kWallEndPoint};
    g_Gate.points[2] = TEntityPoint{0, 0, kWallEndPoint};
    g_Gate.points[3] = TEntityPoint{0, -10, kWallMarkerPoint};
    g_Gate.points[4] = TEntityPoint{0, -30, kWallMarkerPoint};
    g_Gate.pointCount = 5;
    g_TowerN = Entity{};
    g_TowerN.points[0] = TEntityPoint{0, -40, kWallMarkerPoint};
    g_TowerN.pointCount = 1;
    g_TowerS = Entity{};
    g_TowerS.points[0] = TEntityPoint{0, 40, kWallMarkerPoint};
    g_TowerS.pointCount = 1;
}

int CountOf(CZRMapObj*, void* user) {
    return 1 + 0 * (user != nullptr);
}

class WallTool : public ::testing::Test {
protected:
    void SetUp() override {
        MakeEntities();
        w = std::make_unique<zrtest::CTestWorld>();
        w->WriteFile("data/zrConst.ini", zrtest::kGamePlayConstants);
        editor_test::StartToolWorld(*w, commands, kWallClasses, {{"plain", &g_Plain},
                                      {"seg_n", &g_SegN},
                                      {"seg_s", &g_SegS},
                                      {"gate", &g_Gate},
                                      {"tower_n", &g_TowerN},
                                      {"tower_s", &g_TowerS}});
        if (HasFatalFailure()) return;
        w->StartScheduler(1000, 32, false);
        editor_test::StartGameServices();
        ResetToolState();
        view = new window_test::RecordingWindow(env.desktop, TRect16{0, 0, 1023, 767}, 0);
        SetEditorUI({&env.ws, env.desktop, nullptr});
        SetEditorModified(false);
    }
    void TearDown() override {
        ResetToolState();
        SetEditorUI({});
        delete view;
        editor_test::EndToolWorld(w);
    }

    CZRScriptClass* Class(const char* name) { return GetSCRegistry()->FindClass(name); }
    // A settlement of the player with its central hall at the point.
    CZRSettlement* Town(int32_t index, int32_t player, TPoint p) {
        TSettlementInit init;
        init.player = player;
        init.type = 1;
        init.maxPopulation = 10;
        init.holderCapacity = 2;
        init.maxGold = 1000;
        init.maxFood = 500;
        auto* s = static_cast<CZRSettlement*>(w->map->GetOrCreateSettlement(index, init));
        EXPECT_NE(s, nullptr);
        if (s) s->AddBuilding(ZrCast<CZRBuilding>(PlaceNewObject(p, Class("Hall"), player)));
        return s;
    }
    CZRWallPlaceTool* Tool(const char* set) {
        auto* tool = new CZRWallPlaceTool(view, set);
        SetCurrentTool(nullptr, tool);
        return tool;
    }
    // The view point over a map point (flat map) and the map point the tool takes for it.
    static TPoint V(TPoint m) { return MapToViewPoint(m.x, m.y); }
    static TPoint Q(TPoint m) {
        const TPoint v = V(m);
        return CZRView::ScreenToMap(v.x, v.y);
    }
    static void MoveTo(CZRWallPlaceTool* t, TPoint m) { t->OnMove(V(m).x, V(m).y); }
    static void ClickAt(CZRWallPlaceTool* t, TPoint m) {
        MoveTo(t, m);
        t->OnLeftUp(V(m).x, V(m).y);
    }
    // The map objects of the class (and its heirs) on the map, previews left out.
    std::vector<CZRMapObj*> OnMap(const char* base) {
        auto* tool = ZrCast<CZRWallPlaceTool>(GetCurrentTool());
        std::deque<CZRMapObj*> all;
        w->map->EnumObjsInRect(&all, w->map->GetBounds(), 0xFFFFFFFFu, &CountOf, nullptr, 0);
        std::vector<CZRMapObj*> out;
        for (CZRMapObj* o : all)
            if (o->GetScriptClass() && o->GetScriptClass()->IsHeirOf(base) &&
                !(tool && tool->Preview().Contains(o)))
                out.push_back(o);
        return out;
    }
    static std::string ClassOf(const CZRMapObj* o) { return o ? o->GetScriptClass()->GetName() : "none"; }

    window_test::DesktopEnv env{1024, 768};
    window_test::RecordingWindow* view = nullptr;
    CCmdRegistry commands;
    std::unique_ptr<zrtest::CTestWorld> w;
};

// The pieces come from the entities' points: the first two of kind 7 as the ends, the last of
// kind 8 as the marker; the sets come from "wall_set", each class by its kind.
TEST_F(WallTool, WallSetsAndPieces) {
    EXPECT_EQ(WallSetNames(), (std::vector<std::string>{"Lone", "Oak", "Reed"}));
    CZRWallPlaceTool* tool = Tool("Oak");
    ASSERT_EQ(tool->Towers().size(), 2u);
    EXPECT_EQ(tool->Towers()[0], Class("OakKeep"));
    EXPECT_EQ(tool->Towers()[1], Class("OakTower"));
    ASSERT_EQ(tool->Walls().size(), 2u);
    EXPECT_EQ(tool->Walls()[0].cls, Class("OakWallN"));
    ASSERT_EQ(tool->Gates().size(), 1u);
    const TWallPiece gate = tool->Gates()[0];
    EXPECT_EQ(gate.ends[0], (TPoint{-48, 0}));
    EXPECT_EQ(gate.ends[1], (TPoint{48, 0}));
    EXPECT_EQ(gate.marker, (TPoint{0, -30}));
    const TWallPiece tower = MakeWallPiece(Class("OakTower"));
    EXPECT_EQ(tower.ends[0], (TPoint{0, 0}));
    EXPECT_EQ(tower.marker, (TPoint{0, -40}));
}

// One item per wall set whose name begins with the prefix, each once under its parent; the
// items keep their set. Without a class tree the sets get a "Walls" branch of their own.
TEST_F(WallTool, WallSetItemsUnderTheirParent) {
    auto* tree = new CUITreeBrowser(env.desktop, TRect16{0, 0, 300, 400}, kTreeBrowserStyle, 1);
    auto* root = RegisterTreeItem(new CUIPanelBrowseable("Tools", nullptr, false));
    tree->AddItem(root, nullptr, kAddFirstChild);
    auto* green = RegisterTreeItem(new CUIPanelBrowseable("Stronghold", nullptr, false));
    tree->AddItem(green, root, kAddLastChild);
    AddWallSetItems(tree, green, "O");
    AddWallSetItems(tree, green, "O");
    AddWallSetItems(tree, green, "Lo");
    std::vector<std::string> sets;
    for (CUITreeBrowseable* c = green->FirstChildItem(); c; c = c->NextItem()) {
        auto* item = dynamic_cast<CZRWallSetItem*>(c);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->GetIniPath().c_str(), kPlaceDefenceLayout);
        sets.push_back(item->WallSet());
    }
    EXPECT_EQ(sets, (std::vector<std::string>{"Oak", "Lone"}));

    MapToolMakers() = TMapToolMakers{};
    RegisterWallToolMaker();
    ASSERT_NE(MapToolMakers().fillClassTree, nullptr);
    MapToolMakers().fillClassTree(tree, root);
    auto* walls = ZrCast<CUITreeBrowseable>(green->GetNextSibling());
    ASSERT_NE(walls, nullptr);
    EXPECT_STREQ(walls->GetText(), "Walls");
    int items = 0;
    for (CUITreeBrowseable* c = walls->FirstChildItem(); c; c = c->NextItem()) ++items;
    EXPECT_EQ(items, 3);
    // The wall kind of the dialog's items is the set's place among the names.
    CZRToolWnd* made = MapToolMakers().wall(view, 1);
    ASSERT_NE(ZrCast<CZRWallPlaceTool>(made), nullptr);
    EXPECT_EQ(ZrCast<CZRWallPlaceTool>(made)->WallSet(), "Oak");
    delete made;
    EXPECT_EQ(MapToolMakers().wall(view, 3), nullptr);
    MapToolMakers() = TMapToolMakers{};
    delete tree;
    DeleteAllTreeItems();
}

// A wall of three segments and a gate from a first tower beside a town: every piece joins the
// town's settlement and takes its player; Ctrl turns the next piece into a gate and back
// without a move; "Auto" picks the tower whose marker lies nearest the town hall.
TEST_F(WallTool, WallJoinsTheFirstTowersSettlement) {
    CZRSettlement* town = Town(0, 2, TPoint{2000, 1700});
    ASSERT_NE(town, nullptr);
    CZRWallPlaceTool* tool = Tool("Oak");
    const TPoint start = Q(TPoint{2000, 2000});
    ClickAt(tool, TPoint{2000, 2000});
    ASSERT_TRUE(tool->IsStarted());
    EXPECT_EQ(tool->Settlement(), town);
    EXPECT_EQ(tool->WallEnd(), start);
    EXPECT_TRUE(IsEditorModified());

    // East, three segments: the far ends at 128, 256 and 384.
    for (int i = 1; i <= 3; ++i) {
        const TPoint to{start.x + 128 * i + 10, start.y};
        MoveTo(tool, to);
        ASSERT_NE(tool->SegmentPreview(), nullptr) << i;
        ASSERT_NE(tool->TowerPreview(), nullptr) << i;
        // The town lies north: the segment whose marker points north wins the tie.
        EXPECT_EQ(ClassOf(tool->SegmentPreview()), "OakWallN");
        EXPECT_EQ(ClassOf(tool->TowerPreview()), "OakTower");
        EXPECT_EQ(tool->TowerPreview()->GetPos(), (TPoint{start.x + 128 * i, start.y}));
        tool->OnLeftUp(V(to).x, V(to).y);
        EXPECT_EQ(tool->WallEnd(), (TPoint{start.x + 128 * i, start.y}));
    }
    const TPoint gateTo{start.x + 384 + 96, start.y};
    MoveTo(tool, gateTo);
    EXPECT_EQ(ClassOf(tool->SegmentPreview()), "OakWallN");
    tool->OnKey(EV_KEYDOWN, kVirtualKeyCtrl, 0);
    EXPECT_TRUE(CZRWallPlaceTool::GateMode());
    EXPECT_EQ(ClassOf(tool->SegmentPreview()), "OakGate");
    tool->OnKey(EV_KEYUP, kVirtualKeyCtrl, 0);
    EXPECT_EQ(ClassOf(tool->SegmentPreview()), "OakWallN");
    tool->OnKey(EV_KEYDOWN, kVirtualKeyCtrl, 0);
    tool->OnLeftUp(V(gateTo).x, V(gateTo).y);
    tool->OnKey(EV_KEYUP, kVirtualKeyCtrl, 0);
    // The right click ends the wall and lets go of a tower it snapped to.
    tool->OnRightUp(V(gateTo).x, V(gateTo).y);

    EXPECT_EQ(OnMap("Wall").size(), 3u);
    EXPECT_EQ(OnMap("Gate").size(), 1u);
    EXPECT_EQ(OnMap("Tower").size(), 5u);
    for (const char* kind : {"Wall", "Gate", "Tower"}) {
        for (CZRMapObj* o : OnMap(kind)) {
            auto* b = ZrCast<CZRBuilding>(o);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->GetSettlementHandle(), static_cast<uint16_t>(town->GetHandle())) << ClassOf(o);
            EXPECT_EQ(b->GetPlayer(), 2) << ClassOf(o);
        }
    }
    EXPECT_EQ(tool->Status(), "Player 3");
}

// Shift flips the tie-break between equally near pieces: the marker farther from the town wins.
TEST_F(WallTool, ShiftReversesTheTieBreak) {
    Town(0, 1, TPoint{2000, 1700});
    CZRWallPlaceTool* tool = Tool("Oak");
    ClickAt(tool, TPoint{2000, 2000});
    ASSERT_TRUE(tool->IsStarted());
    MoveTo(tool, TPoint{2200, 2000});
    EXPECT_EQ(ClassOf(tool->SegmentPreview()), "OakWallN");
    env.ws.keysDown = {kVirtualKeyShift};
    tool->OnKey(EV_KEYDOWN, kVirtualKeyShift, 0);
    env.ws.keysDown.clear();
    EXPECT_TRUE(tool->IsReversed());
    EXPECT_EQ(ClassOf(tool->SegmentPreview()), "OakWallS");
    EXPECT_EQ(tool->ChosenPiece()->cls, Class("OakWallS"));
    // East of the wall end the piece attaches by its first end, west of it by its second.
    EXPECT_EQ(tool->ChosenEnd(), 0);
    MoveTo(tool, TPoint{1800, 2000});
    EXPECT_EQ(tool->ChosenEnd(), 1);
    EXPECT_EQ(tool->TowerPreview()->GetPos(), (TPoint{tool->WallEnd().x - 128, tool->WallEnd().y}));
}

// An existing tower within 35 is reused: no tower preview, the tower is shaded by the preview,
// and a click continues there without building a tower. After a right click the next wall looks
// for a settlement again; a first tower that finds none (Shift) starts a wall that joins none.
TEST_F(WallTool, ExistingTowersAreReusedAndRightClickStartsAfresh) {
    CZRSettlement* town = Town(0, 3, TPoint{2000, 1700});
    auto* old = ZrCast<CZRBuilding>(PlaceNewObject(TPoint{2128, 2000}, Class("OakTower"), 3));
    ASSERT_NE(old, nullptr);
    old->JoinSettlement(0);
    CZRWallPlaceTool* tool = Tool("Oak");
    MoveTo(tool, TPoint{2140, 2010});
    EXPECT_EQ(tool->SnappedTower(), old);
    EXPECT_EQ(tool->TowerPreview(), nullptr);
    EXPECT_TRUE(tool->Preview().Contains(old));
    ClickAt(tool, TPoint{2140, 2010});
    EXPECT_TRUE(tool->IsStarted());
    EXPECT_EQ(tool->WallEnd(), (TPoint{2128, 2000}));
    EXPECT_EQ(tool->Settlement(), town);
    EXPECT_EQ(OnMap("Tower").size(), 1u);
    EXPECT_FALSE(tool->Preview().Contains(old));

    // A segment back to the west ends at the tower placed next.
    ClickAt(tool, TPoint{1990, 2000});
    EXPECT_EQ(OnMap("Tower").size(), 2u);
    EXPECT_EQ(OnMap("Wall").size(), 1u);

    // The right click ends the wall: the segment preview goes, the tool stays.
    MoveTo(tool, TPoint{1850, 2000});
    ASSERT_NE(tool->SegmentPreview(), nullptr);
    tool->OnRightUp(V(TPoint{1850, 2000}).x, V(TPoint{1850, 2000}).y);
    EXPECT_FALSE(tool->IsStarted());
    EXPECT_EQ(tool->Settlement(), nullptr);
    EXPECT_EQ(tool->SegmentPreview(), nullptr);
    EXPECT_EQ(GetCurrentTool(), tool);

    // Far from every settlement: refused, unless Shift; then the wall joins no settlement.
    MoveTo(tool, TPoint{3600, 3600});
    tool->OnLeftUp(V(TPoint{3600, 3600}).x, V(TPoint{3600, 3600}).y);
    EXPECT_FALSE(tool->IsStarted());
    EXPECT_EQ(tool->Status(), "Can't place");
    env.ws.keysDown = {kVirtualKeyShift};
    ClickAt(tool, TPoint{3600, 3600});
    env.ws.keysDown.clear();
    ASSERT_TRUE(tool->IsStarted());
    EXPECT_EQ(tool->Settlement(), nullptr);
    ClickAt(tool, TPoint{3740, 3600});
    for (CZRMapObj* o : OnMap("Wall")) {
        if (o->GetPos().x < 3000) continue;
        EXPECT_EQ(ZrCast<CZRBuilding>(o)->GetSettlementHandle(), 0xFFFF);
    }
}

// A piece that turns round at the wall end (the other end attached) moves its previews with it:
// the segment is placed where it was shown, and the wall end follows to its far end.
TEST_F(WallTool, APieceTurnedRoundMovesItsPreviews) {
    Town(0, 1, TPoint{2000, 1700});
    CZRWallPlaceTool* tool = Tool("Oak");
    ClickAt(tool, TPoint{2000, 2000});
    ASSERT_TRUE(tool->IsStarted());
    const TPoint start = tool->WallEnd();
    MoveTo(tool, TPoint{2200, 2000});
    ASSERT_NE(tool->SegmentPreview(), nullptr);
    EXPECT_EQ(tool->ChosenEnd(), 0);
    const CZRScriptClass* eastClass = tool->ChosenPiece()->cls;
    MoveTo(tool, TPoint{1800, 2000});
    ASSERT_EQ(tool->ChosenPiece()->cls, eastClass);
    EXPECT_EQ(tool->ChosenEnd(), 1);
    ASSERT_NE(tool->SegmentPreview(), nullptr);
    EXPECT_EQ(tool->SegmentPreview()->GetPos(), (TPoint{start.x - 64, start.y}));
    EXPECT_EQ(tool->TowerPreview()->GetPos(), (TPoint{start.x - 128, start.y}));
    tool->OnLeftUp(V(TPoint{1800, 2000}).x, V(TPoint{1800, 2000}).y);
    EXPECT_EQ(tool->WallEnd(), (TPoint{start.x - 128, start.y}));
    ASSERT_EQ(OnMap("Wall").size(), 1u);
    EXPECT_EQ(OnMap("Wall")[0]->GetPos(), (TPoint{start.x - 64, start.y}));
}

// When no piece fits a move (gate mode in a set without gates), the piece chosen before stays
// chosen with its previews, and a click places it.
TEST_F(WallTool, ThePieceChosenBeforeStaysWhenNoneFits) {
    w->WriteFile("classes/ElmTower.sc.xml", "<class id='ElmTower' parent='Tower' cpp_class='CZRBuilding' "
                                            "entity='tower_n'><properties wall_set='Elm'/></class>");
    w->WriteFile("classes/ElmWall.sc.xml",
                 "<class id='ElmWall' parent='Wall' cpp_class='CZRBuilding'><properties wall_set='Elm'/></class>");
    ASSERT_EQ(GetSCRegistry()->AddClass("classes/ElmTower.sc.xml"), nullptr);
    ASSERT_EQ(GetSCRegistry()->AddClass("classes/ElmWall.sc.xml"), nullptr);
    ASSERT_EQ(GetSCRegistry()->ResolveParents(), nullptr);
    Town(0, 1, TPoint{2000, 1700});
    CZRWallPlaceTool* tool = Tool("Elm");
    ASSERT_TRUE(tool->Gates().empty());
    ClickAt(tool, TPoint{2000, 2000});
    ASSERT_TRUE(tool->IsStarted());
    const TPoint start = tool->WallEnd();
    MoveTo(tool, TPoint{2200, 2000});
    ASSERT_NE(tool->SegmentPreview(), nullptr);
    tool->OnKey(EV_KEYDOWN, kVirtualKeyCtrl, 0);
    EXPECT_TRUE(CZRWallPlaceTool::GateMode());
    ASSERT_NE(tool->ChosenPiece(), nullptr);
    EXPECT_EQ(ClassOf(tool->SegmentPreview()), "ElmWall");
    ASSERT_NE(tool->TowerPreview(), nullptr);
    tool->OnLeftUp(V(TPoint{2200, 2000}).x, V(TPoint{2200, 2000}).y);
    tool->OnKey(EV_KEYUP, kVirtualKeyCtrl, 0);
    EXPECT_EQ(tool->WallEnd(), (TPoint{start.x + 128, start.y}));
    EXPECT_EQ(OnMap("Wall").size(), 1u);
    EXPECT_EQ(OnMap("Tower").size(), 2u);
}

// A set without towers offers and places nothing and says so; a set without pieces of the kind
// asked for places its first tower, then nothing more.
TEST_F(WallTool, IncompleteSetsPlaceNothingAndSaySo) {
    Town(0, 1, TPoint{2000, 1700});
    CZRWallPlaceTool* reed = Tool("Reed");
    ClickAt(reed, TPoint{2000, 2000});
    EXPECT_FALSE(reed->IsStarted());
    EXPECT_EQ(reed->TowerPreview(), nullptr);
    EXPECT_EQ(reed->Status(), kWallStatusNoTowers);
    EXPECT_TRUE(OnMap("Wall").empty());

    CZRWallPlaceTool* lone = Tool("Lone");
    ClickAt(lone, TPoint{2000, 2000});
    ASSERT_TRUE(lone->IsStarted());
    MoveTo(lone, TPoint{2200, 2000});
    EXPECT_EQ(lone->SegmentPreview(), nullptr);
    EXPECT_EQ(lone->TowerPreview(), nullptr);
    EXPECT_EQ(lone->ChosenPiece(), nullptr);
    EXPECT_EQ(lone->Status(), kWallStatusNoPieces);
    lone->OnLeftUp(V(TPoint{2200, 2000}).x, V(TPoint{2200, 2000}).y);
    EXPECT_EQ(OnMap("Tower").size(), 1u);
    EXPECT_EQ(lone->WallEnd(), Q(TPoint{2000, 2000}));
}

// Around a save the previews leave the map and come back where they were; a map change ends the
// wall as well.
TEST_F(WallTool, PreviewsLeaveTheMapAroundASave) {
    Town(0, 1, TPoint{2000, 1700});
    CZRWallPlaceTool* tool = Tool("Oak");
    ClickAt(tool, TPoint{2000, 2000});
    MoveTo(tool, TPoint{2200, 2000});
    ASSERT_NE(tool->SegmentPreview(), nullptr);
    const TPoint towerAt = tool->TowerPreview()->GetPos();
    const size_t onMap = OnMap("Building").size();
    tool->HidePreviews(false);
    EXPECT_EQ(tool->SegmentPreview(), nullptr);
    EXPECT_EQ(tool->TowerPreview(), nullptr);
    EXPECT_TRUE(tool->Preview().GetObjects().empty());
    EXPECT_EQ(OnMap("Building").size(), onMap);
    tool->ShowPreviews();
    ASSERT_NE(tool->TowerPreview(), nullptr);
    EXPECT_EQ(tool->TowerPreview()->GetPos(), towerAt);
    EXPECT_NE(tool->SegmentPreview(), nullptr);
    EXPECT_TRUE(tool->IsStarted());
    tool->HidePreviews(true);
    EXPECT_FALSE(tool->IsStarted());
    EXPECT_EQ(tool->Settlement(), nullptr);
}

// "Auto": the tower kind whose marker lies nearest the town hall; the keep (marker south) wins
// south of the wall, the tower (marker north) north of it.
TEST_F(WallTool, AutoPicksTheTowerWhoseMarkerFacesTheTown) {
    Town(0, 1, TPoint{2000, 2400});
    CZRWallPlaceTool* tool = Tool("Oak");
    ClickAt(tool, TPoint{2000, 2000});
    ASSERT_TRUE(tool->IsStarted());
    MoveTo(tool, TPoint{2200, 2000});
    EXPECT_EQ(ClassOf(tool->TowerPreview()), "OakKeep");
    EXPECT_EQ(ClassOf(tool->SegmentPreview()), "OakWallS");
}

} // namespace
