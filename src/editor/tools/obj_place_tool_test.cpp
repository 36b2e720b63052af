#include "editor/tools/obj_place_tool.h"

#include "editor/tools/editor_world_test_support.h"
#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/explorer_notify.h"
#include "editor/tools/map_tools_dlg.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/select_tool.h"
#include "engine/core/log.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "session/presentation.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_services.h"
#include "game/buildings/teleport.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/cmd_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "randommap/rnd_map.h"
#include "support/test_world.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace obj_place_tool_test {

const char* const kClassFiles[][2] = {
    {"s/idle.zs", "// void, Obj this\nSleep(100000);\n"},
    {"classes/Unit.sc.xml",
     "<class id=\"Unit\" cpp_class=\"CZRUnit\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"50\" radius=\"20\" edittree_pos=\"Units/Footman\"/></class>"},
    {"classes/Archer.sc.xml", "<class id=\"Archer\" parent=\"Unit\" cpp_class=\"CZRUnit\"><properties "
                              "edittree_pos=\"/Units/Archer\"/></class>"},
    {"classes/Building.sc.xml", "<class id=\"Building\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method "
                                "sig=\"idle\" zs=\"s/idle.zs\"/>"
                                "<properties maxhealth=\"100\" radius=\"20\"/></class>"},
    {"classes/Hall.sc.xml",
     "<class id=\"Hall\" parent=\"Building\" cpp_class=\"CZRBuilding\">"
     "<properties radius=\"40\" is_central_building=\"1\" edittree_pos=\"Buildings/Green/Hall\"/></class>"},
    {"classes/House.sc.xml",
     "<class id=\"House\" parent=\"Building\" cpp_class=\"CZRBuilding\">"
     "<properties house_pop_bonus=\"5\" edittree_pos=\"Buildings/Green/House\"/></class>"},
    // A wall set of the green people: it stands with the green buildings.
    {"classes/GreenFence.sc.xml",
     "<class id=\"GreenFence\" parent=\"Building\" cpp_class=\"CZRBuilding\"><properties wall_set=\"Green fence\"/>"
     "</class>"},
    {"classes/Keep.sc.xml", "<class id=\"Keep\" parent=\"Building\" cpp_class=\"CZRBuilding\" entity=\"fp\">"
                            "<properties is_central_building=\"1\"/></class>"},
    {"classes/Teleport.sc.xml", "<class id=\"Teleport\" parent=\"Building\" "
                                "cpp_class=\"CZRTeleport\"><properties is_central_building=\"1\""
                                " radius=\"48\" edittree_pos=\"Caves/Cave\"/></class>"},
    {"classes/DarkCave.sc.xml",
     "<class id=\"DarkCave\" parent=\"Teleport\" cpp_class=\"CZRTeleport\"><properties "
     "edittree_pos=\"Caves/Dark\"/></class>"},
    {"classes/BaseShipyard.sc.xml",
     "<class id=\"BaseShipyard\" parent=\"Building\" cpp_class=\"CZRBuilding\">"
     "<properties radius=\"40\" is_central_building=\"1\"/></class>"},
    {"classes/Shipyard.sc.xml", "<class id=\"Shipyard\" parent=\"BaseShipyard\" cpp_class=\"CZRBuilding\"/>"},
    {"classes/Chest.sc.xml",
     "<class id=\"Chest\" cpp_class=\"CZRItemHolder\" entity=\"plain\"><method sig=\"idle\" "
     "zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"1\" radius=\"10\" edittree_pos=\"Items/Chest\"/></class>"},
    {"classes/Estate.sc.xml", "<class id=\"Estate\" parent=\"Building\" cpp_class=\"CZRBuilding\">"
                              "<properties importsettlement=\"Farm\" is_central_building=\"1\"/></class>"},
};

// One settlement template "Farm": a hall and a house 200 apart, drawn on a source map.
const char kTemplates[] =
    "<objects><settlement name=\"Farm\" population=\"5\" maxpopulation=\"20\" classoffirstbuilding=\"Hall\">"
    "<scriptobj class=\"Hall\" x=\"5000\" y=\"5000\"/><scriptobj class=\"House\" x=\"5200\" y=\"5000\"/>"
    "</settlement></objects>";

Entity g_Plain, g_Footprint;

void MakeEntities() {
    g_Plain = Entity{};
    g_Footprint = Entity{};
    g_Footprint.footprint = std::make_shared<ZRGrid<16, 1>>(2048, 2048);
    for (int32_t fx = 992; fx <= 1024; fx += 16)
        for (int32_t fy = 1008; fy <= 1040; fy += 16) g_Footprint.footprint->Set(fx, fy, 1);
}

// The tool under test: view points are map points, the settings panel and the settlement
// templates are the test's.
class TestPlaceTool : public CZRObjPlaceTool {
public:
    using CZRObjPlaceTool::CZRObjPlaceTool;
    CWindow* SettingsPanel() const override { return nullptr; }
    RndMap* SettlementTemplates() const override { return templates; }
    RndMap* templates = nullptr;

protected:
    TPoint MapPointOf(TPoint p) const override { return p; }
};

std::vector<CZRMapObj*> g_AnnouncedHolders;
void RecordHolder(CZRMapObj* holder) {
    g_AnnouncedHolders.push_back(holder);
}

// A headless game with settlements on a 4096-unit map and a view window for the tools.
class ObjPlaceToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeEntities();
        ResetToolState();
        ResetObjPlaceSettings();
        SetEditorModified(false);
        g_AnnouncedHolders.clear();
        ExplorerNotifications().addItemHolder = RecordHolder;
        w = std::make_unique<zrtest::CTestWorld>();
        w->WriteFile("data/zrConst.ini", zrtest::kGamePlayConstants);
        editor_test::StartToolWorld(*w, commands, kClassFiles, {{"plain", &g_Plain}, {"fp", &g_Footprint}});
        if (HasFatalFailure()) return;
        w->StartScheduler(1000, 32, false);
        editor_test::StartGameServices();
        SetEditorUI({&env.ws, env.desktop, nullptr});
        view = new window_test::RecordingWindow(env.desktop, TRect16{0, 0, 639, 479}, 0);
    }
    void TearDown() override {
        ResetToolState();
        delete view;
        SetEditorUI({});
        ExplorerNotifications().addItemHolder = nullptr;
        SetEditorModified(false);
        editor_test::EndToolWorld(w);
    }

    CZRScriptClass* Class(const char* name) { return GetSCRegistry()->FindClass(name); }
    // A placement tool for the class, made current as the map tools dialog does.
    TestPlaceTool* Tool(const char* cls) {
        auto* t = new TestPlaceTool(view, Class(cls));
        SetCurrentTool(nullptr, t);
        return t;
    }
    void Click(CZRObjPlaceTool* t, TPoint p) {
        t->OnMove(p.x, p.y);
        t->OnLeftDown(p.x, p.y);
        t->OnLeftUp(p.x, p.y);
    }
    void Shift(bool on) {
        env.ws.keysDown.clear();
        if (on) env.ws.keysDown.push_back(kVirtualKeyShift);
    }
    // The placed (not previewed) objects of the class on the map, in grid order.
    std::vector<CZRMapObj*> Placed(const char* cls) {
        std::vector<CZRMapObj*> out;
        w->map->WalkSlots(TRectWalkShape{w->map->GetBounds()}, 0xFFFFFFFFu, [&](CZRGridObj* g) {
            CZRMapObj* o = CZRMapObj::FromGrid(g);
            auto* tool = ZrCast<CZRObjPlaceTool>(GetCurrentTool());
            if (o->GetScriptClass() == Class(cls) && !(tool && tool->Preview().Contains(o))) out.push_back(o);
            return false;
        });
        return out;
    }
    int32_t Settlements() {
        int32_t n = 0;
        for (int32_t i = 0; i < w->map->GetSettlementCount(); ++i) n += w->map->GetSettlement(i) != nullptr;
        return n;
    }
    static CZRSettlement* SettlementOf(CZRMapObj* o) {
        auto* b = ZrCast<CZRBuilding>(o);
        return b ? FindSettlement(b->GetSettlementHandle()) : nullptr;
    }

    window_test::DesktopEnv env;
    window_test::RecordingWindow* view = nullptr;
    CCmdRegistry commands;
    std::unique_ptr<zrtest::CTestWorld> w;
};

TEST(BlockLayout, StepsAndCounts) {
    const struct {
        const char* what;
        TPoint from, to;
        int32_t radius, spacingX, spacingY;
        TBlockLayout expected;
    } rows[] = {
        {"rightwards, one row", {1000, 1000}, {1300, 1000}, 20, 10, 10, {50, -50, 7, 1}},
        {"leftwards", {1000, 1000}, {700, 1000}, 20, 10, 10, {-50, -50, 7, 1}},
        {"short of one step", {1000, 1000}, {1049, 1049}, 20, 10, 10, {50, 50, 1, 1}},
        {"down and right", {1000, 1000}, {1100, 1120}, 20, 10, 20, {50, 60, 3, 3}},
        {"up and left", {1000, 1000}, {899, 880}, 20, 10, 20, {-50, -60, 3, 3}},
        {"a step of 0 across", {1000, 1000}, {1300, 1300}, 20, -40, 10, {0, 50, 1, 1}},
        {"a step of 0 down", {1000, 1000}, {1300, 1300}, 20, 10, -40, {50, 0, 1, 1}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const TBlockLayout l = ComputeBlockLayout(r.from, r.to, r.radius, r.spacingX, r.spacingY);
        EXPECT_EQ(l.stepX, r.expected.stepX);
        EXPECT_EQ(l.stepY, r.expected.stepY);
        EXPECT_EQ(l.columns, r.expected.columns);
        EXPECT_EQ(l.rows, r.expected.rows);
    }
}

TEST_F(ObjPlaceToolTest, ActivationMakesTheCursorObjectOffTheMapAndMovesFollowIt) {
    ObjPlaceSettings().player = 3;
    TestPlaceTool* t = Tool("Unit");
    CZRMapObj* cursor = t->GetCursorObject();
    ASSERT_NE(cursor, nullptr);
    EXPECT_FALSE(cursor->IsOnMap());
    EXPECT_TRUE(IsInCurrentPreview(cursor));
    t->OnMove(1500, 1500);
    EXPECT_EQ(cursor->GetPos(), (TPoint{1500, 1500}));
    EXPECT_EQ(ZrCast<CZRScriptObj>(cursor)->GetPlayer(), 3);
    EXPECT_EQ(EditorStatusText(), kFeedbackPlace);
}

TEST_F(ObjPlaceToolTest, ADragLaysOutABlockAndTheReleasePlacesIt) {
    TestPlaceTool* t = Tool("Unit");
    t->OnMove(1000, 1000);
    t->OnLeftDown(1000, 1000);
    t->OnLeftDrag(1300, 1000);
    ASSERT_EQ(t->GetBlock().size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(t->GetBlock()[i]->x, 1000 + 50 * static_cast<int32_t>(i));
        EXPECT_EQ(t->GetBlock()[i]->y, 1000);
    }
    // The cursor object waits off the map while the block is shown.
    EXPECT_FALSE(t->GetCursorObject()->IsOnMap());
    // Each move lays the block out anew.
    t->OnLeftDrag(700, 1000);
    ASSERT_EQ(t->GetBlock().size(), 7u);
    EXPECT_EQ(t->GetBlock()[1]->x, 950);
    EXPECT_EQ(t->GetBlock()[6]->x, 700);
    t->OnLeftUp(700, 1000);
    EXPECT_TRUE(t->GetBlock().empty());
    std::vector<int32_t> xs;
    for (CZRMapObj* o : Placed("Unit")) xs.push_back(o->x);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<int32_t>{700, 750, 800, 850, 900, 950, 1000}));
    // A fresh cursor object stands at the release point; the edit is marked.
    ASSERT_NE(t->GetCursorObject(), nullptr);
    EXPECT_EQ(t->GetCursorObject()->GetPos(), (TPoint{700, 1000}));
    EXPECT_TRUE(IsEditorModified());
}

TEST_F(ObjPlaceToolTest, ABlockHalfOnBlockedGroundPlacesThePassableHalf) {
    w->Block(TRect{1140, 900, 1400, 1100});
    TestPlaceTool* t = Tool("Unit");
    t->OnLeftDown(1000, 1000);
    t->OnLeftDrag(1300, 1000);
    const uint32_t last = t->GetBlock().back()->GetHandle();
    t->OnLeftUp(1300, 1000);
    std::vector<int32_t> xs;
    for (CZRMapObj* o : Placed("Unit")) xs.push_back(o->x);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<int32_t>{1000, 1050, 1100}));
    EXPECT_EQ(GetHandleObject(last), nullptr); // the refused ones are gone
    // The release point is blocked too: the cursor object was refused with them, and its
    // successor stands there, still a preview.
    EXPECT_TRUE(IsInCurrentPreview(t->GetCursorObject()));
}

std::string g_Log;
void KeepLog(const char* text) {
    g_Log += text;
}

// A refused placement says why on the status line, and the log keeps it: the reason of the
// refused object, not the message of the next cursor object that the click leaves behind.
TEST_F(ObjPlaceToolTest, ARefusedPlacementSaysWhyOnTheStatusLineAndInTheLog) {
    g_Log.clear();
    const DebugOutputSink before = SetDebugOutputSink(KeepLog);
    TestPlaceTool* t = Tool("Hall");
    Click(t, TPoint{2000, 2000});
    ASSERT_EQ(Placed("Hall").size(), 1u);
    EXPECT_EQ(g_Log.find("not placed"), std::string::npos);

    // A second town hall beside the first is refused; farther off one is placed.
    Click(t, TPoint{2150, 2000});
    EXPECT_EQ(Placed("Hall").size(), 1u);
    EXPECT_EQ(EditorStatusText(), kFeedbackTooNear);
    EXPECT_NE(g_Log.find("Editor: Hall not placed at (2150, 2000): Building is too near to existing settlement"),
              std::string::npos)
        << g_Log;
    Click(t, TPoint{3500, 3000});
    EXPECT_EQ(Placed("Hall").size(), 2u);

    // A block dragged from blocked ground back onto open ground: the release point is free, so
    // the next cursor object is placeable, but the line keeps the refused units' reason.
    w->Block(TRect{1140, 900, 1400, 1100});
    t = Tool("Unit");
    t->OnLeftDown(1300, 1000);
    t->OnLeftDrag(1000, 1000);
    ASSERT_EQ(t->GetBlock().size(), 7u);
    t->OnLeftUp(1000, 1000);
    EXPECT_EQ(Placed("Unit").size(), 3u);
    EXPECT_TRUE(t->Preview().IsPlaceable(t->GetCursorObject()));
    EXPECT_EQ(EditorStatusText(), kFeedbackUnitImpassable);
    EXPECT_NE(g_Log.find("Editor: 4 of 7 Unit not placed: Object is on impassable"), std::string::npos) << g_Log;
    // The next move shows the cursor object's own state again.
    t->OnMove(900, 1000);
    EXPECT_EQ(EditorStatusText(), t->Preview().GetMessage());
    SetDebugOutputSink(before);
}

TEST_F(ObjPlaceToolTest, AZeroStepBlockPlacesOneObject) {
    ObjPlaceSettings().spacingX = -40;
    TestPlaceTool* t = Tool("Unit");
    t->OnLeftDown(1000, 1000);
    t->OnLeftDrag(1300, 1200);
    EXPECT_EQ(t->GetBlock().size(), 1u);
    t->OnLeftUp(1300, 1200);
    EXPECT_EQ(Placed("Unit").size(), 1u);
}

TEST_F(ObjPlaceToolTest, ATownHallFoundsASettlementAndAHouseJoinsIt) {
    // Index 0 is taken by an empty entry's neighbour: the first free index is the hole.
    TSettlementInit init;
    init.player = 0;
    ASSERT_NE(w->map->GetOrCreateSettlement(1, init), nullptr);
    ObjPlaceSettings().player = 2;
    TestPlaceTool* t = Tool("Hall");
    Click(t, TPoint{2000, 2000});
    ASSERT_EQ(Placed("Hall").size(), 1u);
    CZRMapObj* hall = Placed("Hall")[0];
    CZRSettlement* s = SettlementOf(hall);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w->map->GetSettlement(0), static_cast<CZRSettlementBase*>(s));
    EXPECT_EQ(s->GetCentralBuilding(), hall);
    EXPECT_EQ(s->GetPlayer(), 2);
    const int32_t maxpop = s->maxpop;

    // A house of another player's tool joins it and turns the tool to the hall's player.
    ObjPlaceSettings().player = 5;
    t = Tool("House");
    Click(t, TPoint{2200, 2000});
    ASSERT_EQ(Placed("House").size(), 1u);
    CZRMapObj* house = Placed("House")[0];
    EXPECT_EQ(SettlementOf(house), s);
    EXPECT_EQ(s->maxpop, maxpop + 5);
    EXPECT_EQ(ObjPlaceSettings().player, 2);
    EXPECT_EQ(ZrCast<CZRScriptObj>(house)->GetPlayer(), 2);
    EXPECT_EQ(Settlements(), 2);

    // Far from any settlement a house is refused; with Shift it stands alone.
    Click(t, TPoint{3500, 2500});
    EXPECT_EQ(Placed("House").size(), 1u);
    Shift(true);
    Click(t, TPoint{3500, 2500});
    Shift(false);
    ASSERT_EQ(Placed("House").size(), 2u);
    for (CZRMapObj* o : Placed("House"))
        if (o != house) { EXPECT_EQ(SettlementOf(o), nullptr); }
}

TEST_F(ObjPlaceToolTest, CavesArePlacedInPairs) {
    TestPlaceTool* t = Tool("Teleport");
    Click(t, TPoint{1000, 1000});
    CZRTeleport* first = t->GetWaitingCave();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SettlementOf(first), nullptr);
    EXPECT_EQ(EditorStatusText(), kPlaceOtherCaveSide);

    // Another cave class takes the waiting side over.
    TestPlaceTool* dark = Tool("DarkCave");
    EXPECT_EQ(dark->GetWaitingCave(), first);
    EXPECT_EQ(GetHandleObject(first->GetHandle()), static_cast<CHandleObject*>(first));
    Click(dark, TPoint{3000, 2500});
    EXPECT_EQ(dark->GetWaitingCave(), nullptr);
    ASSERT_EQ(Placed("DarkCave").size(), 1u);
    auto* second = ZrCast<CZRTeleport>(Placed("DarkCave")[0]);
    EXPECT_EQ(second->GetDestination(), first->GetHandle());
    EXPECT_EQ(first->GetDestination(), second->GetHandle());
    ASSERT_NE(SettlementOf(first), nullptr);
    ASSERT_NE(SettlementOf(second), nullptr);
    EXPECT_NE(SettlementOf(first), SettlementOf(second));
    // The new side founded first.
    EXPECT_EQ(w->map->GetSettlement(0), static_cast<CZRSettlementBase*>(SettlementOf(second)));

    // A waiting side goes when a tool of another kind follows.
    Click(dark, TPoint{1500, 2500});
    CZRTeleport* lonely = dark->GetWaitingCave();
    ASSERT_NE(lonely, nullptr);
    const uint32_t h = lonely->GetHandle();
    Tool("House");
    EXPECT_EQ(GetHandleObject(h), nullptr);
    EXPECT_EQ(Placed("DarkCave").size(), 1u);
}

TEST_F(ObjPlaceToolTest, AShipyardNearAnEdgeIsRefusedEvenWithShift) {
    Shift(true);
    TestPlaceTool* t = Tool("Shipyard");
    const struct {
        TPoint at;
        bool placed;
    } rows[] = {{{1023, 2000}, false}, {{2000, 1023}, false}, {{3072, 2000}, false}, {{1024, 2000}, true}};
    size_t placed = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.at.x) + "," + std::to_string(r.at.y));
        Click(t, r.at);
        placed += r.placed;
        EXPECT_EQ(Placed("Shipyard").size(), placed);
    }
    // The bottom edge (beyond what a view point reaches on this map), tested directly.
    CZRMapObj* yard = PlaceNewObject(TPoint{2000, 3072}, Class("Shipyard"), 0);
    EXPECT_FALSE(t->Preview().IsPlaceable(yard));
    yard->SetPos(TPoint{2000, 3071}, true, true);
    EXPECT_TRUE(t->Preview().IsPlaceable(yard));
    DeleteMapObject(yard);
}

TEST_F(ObjPlaceToolTest, AnItemHolderIsAnnouncedToTheExplorers) {
    TestPlaceTool* t = Tool("Chest");
    Click(t, TPoint{1200, 1200});
    ASSERT_EQ(Placed("Chest").size(), 1u);
    EXPECT_EQ(g_AnnouncedHolders, std::vector<CZRMapObj*>{Placed("Chest")[0]});
}

TEST_F(ObjPlaceToolTest, AnImportedSettlementStampsTheWholeTemplate) {
    w->WriteFile("data/tpl.obj.xml", kTemplates);
    RndMap templates;
    ASSERT_EQ(templates.ImportSettlements("data/tpl.obj.xml", "data/none.grid"), nullptr);
    ASSERT_EQ(templates.FindTemplate("Farm"), 0);
    ObjPlaceSettings().player = 1;
    TestPlaceTool* t = Tool("Estate");
    t->templates = &templates;
    t->OnMove(2000, 2000);
    CZRMapObj* cursor = t->GetCursorObject();
    Click(t, TPoint{2000, 2000});
    EXPECT_EQ(Placed("Hall").size(), 1u);
    EXPECT_EQ(Placed("House").size(), 1u);
    EXPECT_TRUE(Placed("Estate").empty());
    ASSERT_EQ(Settlements(), 1);
    EXPECT_EQ(static_cast<CZRSettlement*>(w->map->GetSettlement(0))->GetPlayer(), 1);
    // The cursor object is the same one, still a preview.
    EXPECT_EQ(t->GetCursorObject(), cursor);
    EXPECT_TRUE(IsInCurrentPreview(cursor));
    EXPECT_TRUE(IsEditorModified());

    // A template the templates do not have: nothing is placed and the cursor object stays.
    TestPlaceTool* missing = Tool("Estate");
    RndMap other;
    ASSERT_EQ(other.ImportSettlements("data/none.obj.xml", "data/none.grid") == nullptr, false);
    missing->templates = &other;
    missing->OnMove(3000, 2000);
    cursor = missing->GetCursorObject();
    Click(missing, TPoint{3000, 2000});
    EXPECT_EQ(Placed("Hall").size(), 1u);
    EXPECT_TRUE(Placed("Estate").empty());
    EXPECT_EQ(missing->GetCursorObject(), cursor);

    // Without templates the class is placed as the central building it is.
    missing->templates = nullptr;
    Click(missing, TPoint{3000, 2000});
    ASSERT_EQ(Placed("Estate").size(), 1u);
    EXPECT_NE(SettlementOf(Placed("Estate")[0]), nullptr);
}

TEST_F(ObjPlaceToolTest, PreviewsGoAroundASaveAndComeBack) {
    TestPlaceTool* t = Tool("Unit");
    t->OnMove(900, 900);
    t->OnLeftDown(1000, 1000);
    t->OnLeftDrag(1100, 1000);
    ASSERT_EQ(t->GetBlock().size(), 3u);
    t->HidePreviews();
    int32_t onMap = 0;
    w->map->WalkSlots(TRectWalkShape{w->map->GetBounds()}, 0xFFFFFFFFu, [&](CZRGridObj*) {
        ++onMap;
        return false;
    });
    EXPECT_EQ(onMap, 0);
    EXPECT_EQ(t->GetCursorObject(), nullptr);
    t->ShowPreviews();
    ASSERT_EQ(t->GetBlock().size(), 3u);
    EXPECT_EQ(t->GetBlock()[2]->GetPos(), (TPoint{1100, 1000}));
    // The cursor object was off the map during the drag: none comes back, and the release
    // makes the next one.
    EXPECT_EQ(t->GetCursorObject(), nullptr);
    t->OnLeftUp(1100, 1000);
    EXPECT_EQ(Placed("Unit").size(), 3u);
    ASSERT_NE(t->GetCursorObject(), nullptr);

    // A hovering cursor object comes back where it was.
    t->OnMove(1500, 1600);
    t->HidePreviews();
    t->ShowPreviews();
    ASSERT_NE(t->GetCursorObject(), nullptr);
    EXPECT_EQ(t->GetCursorObject()->GetPos(), (TPoint{1500, 1600}));
    EXPECT_TRUE(t->GetBlock().empty());
}

class ViewPresentation : public IZRPresentation {
public:
    CWindow* GetViewFocusWindow() override { return view; }
    CWindow* view = nullptr;
};

// The item below the root at a path of display texts, or null.
CUITreeBrowseable* ItemAt(CUITreeBrowser* browser, const std::vector<std::string>& path) {
    auto* item = ZrCast<CUITreeBrowseable>(browser->GetRoot());
    for (const std::string& part : path) {
        CUITreeBrowseable* next = nullptr;
        for (CUITreeBrowseable* c = item ? item->FirstChildItem() : nullptr; c && !next; c = c->NextItem())
            if (part == c->GetText()) next = c;
        item = next;
    }
    return item;
}

std::vector<std::string> ChildTexts(CUITreeBrowseable* item) {
    std::vector<std::string> out;
    for (CUITreeBrowseable* c = item ? item->FirstChildItem() : nullptr; c; c = c->NextItem())
        out.push_back(c->GetText());
    return out;
}

bool Shown(CWindow* panel, uint32_t id) {
    CWindow* c = panel ? panel->FindChild(id) : nullptr;
    return c && c->HasStyle(WS_VISIBLE);
}

// The class branch in the map tools dialog, and the tools its items make with the shipped panel.
TEST_F(ObjPlaceToolTest, TheClassBranchMakesToolsWithTheirPanel) {
    auto desk = std::make_unique<editor_test::EditorDesktop>();
    auto* toolsView = new window_test::RecordingWindow(desk->env.desktop, TRect16{0, 0, 1023, 767}, 0);
    ViewPresentation presentation;
    presentation.view = toolsView;
    SetPresentation(&presentation);
    MapToolMakers() = TMapToolMakers{};
    InstallMapToolHooks();
    ASSERT_NE(CreateMapToolsDialog(desk->env.desktop, TMapToolsSources{}), nullptr);
    CUITreeBrowser* browser = GetMapToolsBrowser();
    ASSERT_NE(browser, nullptr);

    // Sorted by the path as written ("/Units/Archer" before "Buildings/..."), then one leading
    // "/" skipped; classes without a path stand nowhere. The area tools follow the classes.
    EXPECT_EQ(ChildTexts(ItemAt(browser, {})),
              (std::vector<std::string>{"Decorations", "Height", "Terrains", "Units", "Buildings", "Caves",
                                        "Items", "Area", "Edit objects"}));
    EXPECT_EQ(ChildTexts(ItemAt(browser, {"Buildings", "Green"})),
              (std::vector<std::string>{"Hall", "House", "Green fence"}));
    EXPECT_EQ(ChildTexts(ItemAt(browser, {"Caves"})), (std::vector<std::string>{"Cave", "Dark"}));
    EXPECT_EQ(ChildTexts(ItemAt(browser, {"Units"})), (std::vector<std::string>{"Archer", "Footman"}));
    auto* archer = dynamic_cast<CZRObjPlaceItem*>(ItemAt(browser, {"Units", "Archer"}));
    ASSERT_NE(archer, nullptr);
    EXPECT_EQ(archer->GetClass(), Class("Archer"));
    EXPECT_EQ(dynamic_cast<CZRObjPlaceItem*>(ItemAt(browser, {"Units"}))->GetClass(), nullptr);

    // A unit class: the block controls and the player list, the settings written into them.
    ObjPlaceSettings().player = 4;
    ObjPlaceSettings().spacingX = 30;
    browser->SelectItem(archer->Node());
    auto* tool = ZrCast<CZRObjPlaceTool>(GetCurrentTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetClass(), Class("Archer"));
    CWindow* panel = tool->SettingsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, archer->GetPanel());
    EXPECT_TRUE(Shown(panel, kIdPlaceSpacingX));
    EXPECT_TRUE(Shown(panel, kIdPlacePlayers));
    auto* players = ZrCast<CUIComboBox>(panel->FindChild(kIdPlacePlayers));
    ASSERT_NE(players, nullptr);
    EXPECT_EQ(players->GetSelection(), 4);
    char text[16] = {};
    ZrCast<CUITextW>(panel->FindChild(kIdPlaceSpacingX))->GetText(text, sizeof text);
    EXPECT_STREQ(text, "30");
    // What the panel shows is read back: text that is no number reads as 0.
    ZrCast<CUITextW>(panel->FindChild(kIdPlaceSpacingY))->SetText("wide", 1);
    players->SetSelection(7, 1);
    tool->ReadSettings(panel);
    EXPECT_EQ(ObjPlaceSettings().player, 7);
    EXPECT_EQ(ObjPlaceSettings().spacingY, 0);
    // Writing back leaves a field that reads as the value as it is.
    tool->ShowSettings(panel);
    ZrCast<CUITextW>(panel->FindChild(kIdPlaceSpacingY))->GetText(text, sizeof text);
    EXPECT_STREQ(text, "wide");
    ObjPlaceSettings().spacingY = 12;
    tool->ShowSettings(panel);
    ZrCast<CUITextW>(panel->FindChild(kIdPlaceSpacingY))->GetText(text, sizeof text);
    EXPECT_STREQ(text, "12");

    // A building that joins a settlement: no block controls and no player list; a central one
    // shows the player list.
    browser->SelectItem(ItemAt(browser, {"Buildings", "Green", "House"})->Node());
    tool = ZrCast<CZRObjPlaceTool>(GetCurrentTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_FALSE(Shown(tool->SettingsPanel(), kIdPlaceSpacingX));
    EXPECT_FALSE(Shown(tool->SettingsPanel(), kIdPlacePlayers));
    // A house placed by a settlement of player 3 joins it: the panel's player turns to 3.
    TSettlementInit init;
    init.player = 3;
    ASSERT_NE(w->map->GetOrCreateSettlement(0, init), nullptr);
    auto* town = ZrCast<CZRBuilding>(PlaceNewObject(CZRView::ScreenToMap(1500, 1000), Class("Hall"), 3));
    ASSERT_NE(town, nullptr);
    town->JoinSettlement(0);
    tool->OnMove(1600, 1000);
    tool->OnLeftDown(1600, 1000);
    tool->OnLeftUp(1600, 1000);
    EXPECT_EQ(ObjPlaceSettings().player, 3);
    EXPECT_EQ(ZrCast<CUIComboBox>(tool->SettingsPanel()->FindChild(kIdPlacePlayers))->GetSelection(), 3);
    browser->SelectItem(ItemAt(browser, {"Buildings", "Green", "Hall"})->Node());
    tool = ZrCast<CZRObjPlaceTool>(GetCurrentTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_FALSE(Shown(tool->SettingsPanel(), kIdPlaceSpacingX));
    EXPECT_TRUE(Shown(tool->SettingsPanel(), kIdPlacePlayers));

    // A right click hands over to the selection tool.
    tool->OnRightDown(10, 10);
    EXPECT_EQ(ZrCast<CZRObjPlaceTool>(GetCurrentTool()), nullptr);
    EXPECT_STREQ(ZrCast<CUITreeBrowseable>(browser->GetSelected())->GetText(), "Edit objects");

    ResetToolState();
    CloseMapToolsDialog();
    RemoveMapToolHooks();
    MapToolMakers() = TMapToolMakers{};
    SetPresentation(nullptr);
    delete toolsView;
    desk.reset();
    SetEditorUI({&env.ws, env.desktop, nullptr});
}

TEST_F(ObjPlaceToolTest, ThePlacedFootprintIsMarkedOverItsOwnRectangle) {
    TestPlaceTool* t = Tool("Keep");
    Click(t, TPoint{2000, 2000});
    ASSERT_EQ(Placed("Keep").size(), 1u);
    CZRMapObj* keep = Placed("Keep")[0];
    const int32_t* b = g_Footprint.footprintBounds;
    // The footprint rows run upwards: its rectangle flips round the object's base.
    const TRect r = SetPlacedFootprintPass(keep);
    EXPECT_EQ(r.left, 2000 + b[0] - 1016);
    EXPECT_EQ(r.right, 2000 + b[2] - 1016);
    EXPECT_EQ(r.top, 2000 + 1032 - b[3]);
    EXPECT_EQ(r.bottom, 2000 + 1032 - b[1]);
    EXPECT_LT(r.left, r.right);
    EXPECT_TRUE(w->map->GetPassGrid().Get(2000, 2000));
    EXPECT_FALSE(w->map->GetPassGrid().Get(2300, 2000));
    // Without a footprint: nothing.
    CZRMapObj* unit = PlaceNewObject(TPoint{2600, 2600}, Class("Unit"), 0);
    const TRect none = SetPlacedFootprintPass(unit);
    EXPECT_EQ(none.left, 0);
    EXPECT_EQ(none.right, -1);
    EXPECT_FALSE(w->map->GetPassGrid().Get(2600, 2600));
    EXPECT_EQ(SetPlacedFootprintPass(nullptr).right, -1);
    DeleteMapObject(unit);
}

} // namespace obj_place_tool_test
