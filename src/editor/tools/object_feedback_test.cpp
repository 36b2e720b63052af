/*
 * Runs the placement preview against a headless game world with real classes, entities, terrain
 * and settlements. The fixture builds the world anew for each test; a test then lays out terrain
 * and blocked cells, makes objects and compares the answer, the message, the shading or the owner
 * with what the rules demand. Objects from Make belong to the test until they are added to a
 * preview, which deletes whatever it still lists when it goes. Halls put into a settlement stay
 * with the world. Distances in the cases are counted between class radii, so each limit is the
 * reach plus both radii.
 */
#include "editor/tools/object_feedback.h"

#include "editor/tools/editor_world_test_support.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_list.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_services.h"
#include "game/entity/entity.h"
#include "game/entity/zr_grid.h"
#include "game/map/footprints.h"
#include "game/map/terrain.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/queries/query.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/ports/visible.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "support/test_world.h"
#include "view/visible.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A class of another line is neither a feedback object nor a drawable; the feedback names itself.
TEST(ClassTree, FeedbackAndDrawableAreLinesOfTheirOwn) {
    // Uses no fixture, so the default constructor has to work without a test world being started.
    CZRComplexQuery q;
    EXPECT_EQ(q.IsKindOf(CZRObjectFeedback::s_ClassName), nullptr);
    EXPECT_EQ(q.IsKindOf(CZRVisible::s_ClassName), nullptr);
    EXPECT_STREQ(CZRObjectFeedback().GetClassName(), "CZRObjectFeedback");
}

namespace {

// Class files of the preview tests: units, animals, a ship, buildings of every kind the rules
// tell apart, and a class without an entity.
const char* const kClassFiles[][2] = {
    {"s/idle.zs", "// void, Obj this\nSleep(100000);\n"},
    {"classes/Unit.sc.xml",
     "<class id=\"Unit\" cpp_class=\"CZRUnit\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"50\" radius=\"10\"/></class>"},
    {"classes/Animal.sc.xml", "<class id=\"Animal\" parent=\"Unit\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Wolf.sc.xml", "<class id=\"Wolf\" parent=\"Animal\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Eagle.sc.xml", "<class id=\"Eagle\" parent=\"Animal\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Ship.sc.xml",
     "<class id=\"Ship\" cpp_class=\"CZRUnit\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"50\" radius=\"20\" water_unit=\"1\"/></class>"},
    {"classes/Ghost.sc.xml",
     "<class id=\"Ghost\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Building.sc.xml",
     "<class id=\"Building\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"20\"/></class>"},
    {"classes/House.sc.xml",
     "<class id=\"House\" parent=\"Building\" cpp_class=\"CZRBuilding\"><properties snapdistance=\"16\"/></class>"},
    {"classes/Tower.sc.xml",
     "<class id=\"Tower\" parent=\"Building\" cpp_class=\"CZRBuilding\"><properties radius=\"30\"/></class>"},
    {"classes/Keep.sc.xml", "<class id=\"Keep\" parent=\"Building\" cpp_class=\"CZRBuilding\" entity=\"fp\"/>"},
    {"classes/Hall.sc.xml",
     "<class id=\"Hall\" parent=\"Building\" cpp_class=\"CZRBuilding\" entity=\"hall\">"
     "<properties radius=\"40\" is_central_building=\"1\"/></class>"},
    {"classes/Lodge.sc.xml",
     "<class id=\"Lodge\" parent=\"Building\" cpp_class=\"CZRBuilding\">"
     "<properties radius=\"40\" is_central_building=\"1\" is_single_building=\"1\"/></class>"},
    {"classes/BaseShipyard.sc.xml",
     "<class id=\"BaseShipyard\" parent=\"Building\" cpp_class=\"CZRBuilding\" entity=\"hall\">"
     "<properties radius=\"40\" is_central_building=\"1\"/></class>"},
    {"classes/Shipyard.sc.xml", "<class id=\"Shipyard\" parent=\"BaseShipyard\" cpp_class=\"CZRBuilding\"/>"},
    // A building outside the "Building" tree, as the demo's classes have them.
    {"classes/Bastion.sc.xml",
     "<class id=\"Bastion\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"20\"/></class>"},
};

// Globals because SetUp hands their addresses to the world, which must find them alive for the
// whole test.
Entity g_Plain, g_Hall, g_Footprint;

// Called at the start of each SetUp, so no test sees what an earlier one did to the entities.
void MakeEntities() {
    g_Plain = Entity{};
    g_Hall = Entity{};
    // Enter and exit points below and beside the hall; a marker point far above it.
    g_Hall.points[0] = TEntityPoint{0, 60, 1};
    g_Hall.points[1] = TEntityPoint{60, 0, 2};
    // Type 7 is neither enter (1) nor exit (2), so this point only has to lie in the view
    // rectangle and may stand over blocked cells.
    g_Hall.points[2] = TEntityPoint{0, -100, 7};
    g_Hall.pointCount = 3;
    g_Footprint = Entity{};
    // 3 x 3 cells round the footprint's origin cell.
    g_Footprint.footprint = std::make_shared<ZRGrid<16, 1>>(2048, 2048);
    // The steps of 16 are one cell each: x 992, 1008, 1024 and y 1008, 1024, 1040 set nine cells,
    // with 1008, 1024 in the middle.
    for (int32_t fx = 992; fx <= 1024; fx += 16)
        for (int32_t fy = 1008; fy <= 1040; fy += 16) g_Footprint.footprint->Set(fx, fy, 1);
}

// A headless game with real settlements on a 4096-unit map, a key state for Shift and a preview
// on the game's scheduler.
class ObjectFeedback : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before StartToolWorld, which receives pointers to the entities filled here.
        MakeEntities();
        w = std::make_unique<zrtest::CTestWorld>();
        w->WriteFile("data/zrConst.ini", zrtest::kGamePlayConstants);
        editor_test::StartToolWorld(*w, commands, kClassFiles, {{"plain", &g_Plain}, {"hall", &g_Hall}, {"fp", &g_Footprint}});
        // A failed ASSERT inside a helper returns only from that helper, so SetUp has to stop
        // itself before using a half-built world.
        if (HasFatalFailure()) return;
        InstallMapViewTerrain();
        w->StartScheduler(1000, 32, false);
        editor_test::StartGameServices();
        // ShiftHeld reads the key state through this window system, so a test presses Shift by
        // adding to keys.keysDown.
        SetEditorUI({&keys, nullptr, nullptr});
    }
    void TearDown() override {
        // The editor UI points at the fixture's keys member, so the pointer is dropped before the
        // fixture goes.
        SetEditorUI({});
        SetViewTerrain(nullptr);
        editor_test::EndToolWorld(w);
    }

    CZRScriptClass* Class(const char* name) { return GetSCRegistry()->FindClass(name); }
    // An object of the class for the player at the point (not listed).
    CZRMapObj* Make(const char* cls, TPoint p, int32_t player = 1) {
        CZRMapObj* o = PlaceNewObject(p, Class(cls), player);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        // Callers that go on to use the object assert on it themselves.
        EXPECT_NE(o, nullptr) << cls;
        return o;
    }
    // A settlement of the player with a central hall at the point.
    CZRSettlement* Town(int32_t index, int32_t player, TPoint p, const char* hall = "Hall") {
        TSettlementInit init;
        init.player = player;
        init.type = 1;
        init.maxPopulation = 10;
        init.holderCapacity = 2;
        init.maxGold = 1000;
        init.maxFood = 500;
        auto* s = static_cast<CZRSettlement*>(w->map->GetOrCreateSettlement(index, init));
        EXPECT_NE(s, nullptr);
        // Joining makes the hall the settlement's central building, on which both candidates of
        // the search depend. The hall stays on the map after the call; tests reach it through
        // GetCentralBuilding.
        if (s) s->AddBuilding(ZrCast<CZRBuilding>(Make(hall, p, player)));
        return s;
    }

    // Declared before keys, which takes its address; members are constructed in this order. The
    // world comes last and is therefore destroyed first.
    CEventQueue queue{16, 10};
    window_test::ClockWindowSystem keys{&queue};
    CCmdRegistry commands;
    std::unique_ptr<zrtest::CTestWorld> w;
};

std::string g_Debug;
// A plain function has no state of its own, so the text gathers in a global that the test clears
// first.
void CaptureDebug(const char* text) { g_Debug += text; }

// One row per rule: the object, where it stands and what lies there, and the answer with its
// message.
struct TRuleRow {
    const char* name;
    const char* cls;
    TPoint at;
    uint32_t terrain;  // under the object (0: land)
    bool blocked;      // the pass cells round the object
    bool shift;
    bool placeable;
    const char* message;
};

TEST_F(ObjectFeedback, EveryRuleAnswersWithItsMessage) {
    // The middle of the map keeps the view rectangle's edges out of play. The one row elsewhere
    // puts a hall at y 3900, whose view row of about 2757 lies below the rectangle's bottom of
    // about 2609.
    const TPoint mid{2048, 2048};
    const TRuleRow rows[] = {
        {"shift places a building on deep water", "House", mid, 13, true, true, true, kFeedbackPlace},
        {"no entity", "Ghost", mid, 0, false, false, false, kFeedbackNoEntity},
        {"building on shallow water", "House", mid, 12, false, false, false, kFeedbackBuildingOnWater},
        {"building on deep water", "House", mid, 13, false, false, false, kFeedbackBuildingOnWater},
        {"building of a root class on shallow water", "Bastion", mid, 12, false, false, false,
         kFeedbackBuildingOnWater},
        {"building of a root class on deep water", "Bastion", mid, 13, false, false, false,
         kFeedbackBuildingOnWater},
        {"unit on deep water", "Unit", mid, 13, false, false, false, kFeedbackUnitOnDeepWater},
        {"unit wades in shallow water", "Unit", mid, 12, false, false, true, kFeedbackPlace},
        {"land animal on deep water", "Wolf", mid, 13, false, false, false, kFeedbackUnitOnDeepWater},
        {"eagle over deep water", "Eagle", mid, 13, false, false, true, kFeedbackPlace},
        {"ship on shallow water", "Ship", mid, 12, false, false, false, kFeedbackMustBeOnDeepWater},
        {"ship on land", "Ship", mid, 0, false, false, false, kFeedbackMustBeOnDeepWater},
        {"ship on deep water", "Ship", mid, 13, false, false, true, kFeedbackPlace},
        {"ship on deep water that is blocked", "Ship", mid, 13, true, false, false, kFeedbackUnitImpassable},
        {"unit on a blocked cell", "Unit", mid, 0, true, false, false, kFeedbackUnitImpassable},
        {"footprint on blocked cells", "Keep", mid, 0, true, false, false, kFeedbackBuildingImpassable},
        {"footprint on free ground, no settlement near", "Keep", mid, 0, false, false, false, kFeedbackTooFar},
        {"shipyard on deep water, alone", "Shipyard", mid, 13, true, false, true, kFeedbackPlace},
        {"central building alone", "Hall", mid, 0, false, false, true, kFeedbackPlace},
        {"hall whose points leave the map view", "Hall", TPoint{2048, 3900}, 0, false, false, false,
         kFeedbackPointsImpassable},
        {"house far from any settlement", "House", mid, 0, false, false, false, kFeedbackTooFar},
    };
    for (const TRuleRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one world, so terrain and blocked cells of the row before are wiped
        // first.
        w->map->GetTerrain()->GetTerrainGrid().Clear();
        w->map->GetPassGrid().Clear();
        w->SetTerrain(TRect{r.at.x - 128, r.at.y - 128, r.at.x + 128, r.at.y + 128}, r.terrain);
        // Wider than the Keep's footprint of three cells a side, so every cell of it is blocked,
        // and the cell under a unit as well.
        if (r.blocked) w->Block(TRect{r.at.x - 160, r.at.y - 160, r.at.x + 160, r.at.y + 160});
        keys.keysDown.clear();
        if (r.shift) keys.keysDown.push_back(kVirtualKeyShift);
        // A new preview for each row starts with a null message, so the text compared below can
        // only come from this row's test.
        CZRObjectFeedback preview(w->scheduler.get());
        CZRMapObj* o = Make(r.cls, r.at);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(preview.IsPlaceable(o), r.placeable);
        EXPECT_STREQ(preview.GetMessage(), r.message);
        // Deleted before the next row: a hall or shipyard left behind without a settlement would
        // be found as candidate A and refuse the next central building. The object was never
        // listed, so the preview does not delete it.
        delete o;
    }
}

TEST_F(ObjectFeedback, OffTheMapAndOutOfBoundsAreRefused) {
    CZRObjectFeedback preview(w->scheduler.get());
    CZRMapObj* o = Make("Unit", TPoint{-1, -1});
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(preview.IsPlaceable(o));
    EXPECT_STREQ(preview.GetMessage(), kFeedbackPlace);  // off the map says nothing more

    // A position no move can give any more (the map shrank under it, say): out of map.
    o->x = 5000;
    o->y = 100;
    EXPECT_FALSE(preview.IsPlaceable(o));
    EXPECT_STREQ(preview.GetMessage(), kFeedbackOutOfMap);
    o->x = o->y = -1;

    // Shift places it all the same.
    keys.keysDown.push_back(kVirtualKeyShift);
    o->x = 5000;
    // Here x is 5000 and y is -1, so neither the map test nor the bounds test could pass; Shift
    // answers before both.
    EXPECT_TRUE(preview.IsPlaceable(o));
    // Back to the position SetPos last gave, because the lines above wrote the fields directly
    // without telling the map.
    o->x = -1;
    delete o;
}

TEST_F(ObjectFeedback, BuildingPointsMustStandOnPassableCells) {
    CZRObjectFeedback preview(w->scheduler.get());
    CZRMapObj* hall = Make("Hall", TPoint{2048, 2048});
    ASSERT_NE(hall, nullptr);
    // Shows that the hall is accepted on free ground, so the refusal below can only come from the
    // blocked cells.
    EXPECT_TRUE(preview.IsPlaceable(hall));
    // The enter point (60 view units below) lies over the map about 85 units further south.
    w->Block(TRect{2000, 2110, 2100, 2160});
    // The hall's row is 2048 * 181 / 256 = 1448; the enter point at 1508 maps back to y 1508 * 256
    // / 181, about 2133, inside the blocked strip from 2110 to 2160. The exit point, 60 to the
    // right, stays on free ground.
    EXPECT_FALSE(preview.IsPlaceable(hall));
    EXPECT_STREQ(preview.GetMessage(), kFeedbackPointsImpassable);
    // Marker points (kind 7) only have to show on the map, not on passable ground.
    w->map->GetPassGrid().Clear();
    // The marker's row is 1448 - 100 = 1348, which maps back to y of about 1907, so this strip
    // covers it and neither the enter nor the exit point.
    w->Block(TRect{2000, 1880, 2100, 1940});
    EXPECT_TRUE(preview.IsPlaceable(hall));
    delete hall;
}

TEST_F(ObjectFeedback, CentralBuildingsKeepAwayFromOtherSettlements) {
    CZRSettlement* s = Town(0, 1, TPoint{2000, 2000});
    ASSERT_NE(s, nullptr);
    CZRObjectFeedback preview(w->scheduler.get());

    // 400 apart less both radii (40 + 40): within 500.
    CZRMapObj* other = Make("Hall", TPoint{2400, 2000}, 2);
    EXPECT_FALSE(preview.IsPlaceable(other));
    EXPECT_STREQ(preview.GetMessage(), kFeedbackTooNear);
    // 581 less 80 = 501: beyond reach.
    other->SetPos(TPoint{2581, 2000}, true, true);
    // At x 2580 the distance would be exactly 500 and still refused, since the reach is inclusive.
    EXPECT_TRUE(preview.IsPlaceable(other));

    // A second central building of the same settlement does not push the first away.
    CZRBuilding* first = s->GetCentralBuilding();
    // An assert, because the calls below dereference the hall.
    ASSERT_NE(first, nullptr);
    auto* second = ZrCast<CZRBuilding>(Make("Hall", TPoint{2300, 2000}, 1));
    ASSERT_NE(second, nullptr);
    s->AddBuilding(second);  // now the settlement's central building
    ASSERT_EQ(s->GetCentralBuilding(), second);
    // The second hall is only 300 - 80 = 220 away, and sharing a settlement is what lets the first
    // one pass. The hall at 2581 belongs to no settlement but is 501 away and so plays no part.
    EXPECT_TRUE(preview.IsPlaceable(first));
    // A central building of no settlement at the same spot is too near to it.
    CZRMapObj* stray = Make("Hall", first->GetPos(), 1);
    // The second hall refuses the stray, again at distance 220. The first hall, on the same spot,
    // is no longer its settlement's centre and so is no candidate A.
    EXPECT_FALSE(preview.IsPlaceable(stray));
    EXPECT_STREQ(preview.GetMessage(), kFeedbackTooNear);
    delete stray;
    delete other;
}

TEST_F(ObjectFeedback, OtherBuildingsJoinTheNearestSettlementWithinReach) {
    CZRSettlement* s = Town(0, 2, TPoint{2000, 2000});
    ASSERT_NE(s, nullptr);
    struct TReachRow {
        const char* cls;
        int32_t dx;  // from the hall (radius 40)
        bool placeable;
    } rows[] = {
        {"House", 560, true},   // 560 - 40 - 20 = 500
        {"House", 561, false},  // 501
        {"Tower", 770, true},   // 770 - 40 - 30 = 700: towers reach further
        {"Tower", 771, false},
    };
    for (const TReachRow& r : rows) {
        SCOPED_TRACE(std::string(r.cls) + " at " + std::to_string(r.dx));
        // A fresh preview for each row, because a found settlement and player would otherwise
        // carry over into the rows that expect none.
        CZRObjectFeedback preview(w->scheduler.get());
        // The object starts with player 1 while the settlement belongs to player 2, so a handover
        // shows.
        auto* o = ZrCast<CZRScriptObj>(Make(r.cls, TPoint{2000 + r.dx, 2000}, 1));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(preview.IsPlaceable(o), r.placeable);
        if (r.placeable) {
            // Joining another player's settlement hands the building to that player.
            EXPECT_EQ(o->GetPlayer(), 2);
            EXPECT_EQ(preview.GetPlayerToGive(), 2);
            EXPECT_EQ(preview.GetSettlementFound(), s);
        } else {
            EXPECT_STREQ(preview.GetMessage(), kFeedbackTooFar);
            // A refused building keeps its own player; the handover comes only after a settlement
            // was found.
            EXPECT_EQ(o->GetPlayer(), 1);
            EXPECT_EQ(preview.GetPlayerToGive(), -1);
            EXPECT_EQ(preview.GetSettlementFound(), nullptr);
        }
        delete o;
    }

    // What a test found stays found when a later one finds nothing.
    CZRObjectFeedback preview(w->scheduler.get());
    // 200 - 40 - 20 = 140 from the hall, well within reach, and already of the settlement's
    // player.
    CZRMapObj* near = Make("House", TPoint{2200, 2000}, 2);
    // The positions are about 1802 apart, which leaves about 1742 between the radii, far beyond
    // 500.
    CZRMapObj* far = Make("House", TPoint{3500, 3000}, 1);
    EXPECT_TRUE(preview.IsPlaceable(near));
    EXPECT_EQ(preview.GetPlayerToGive(), -1);  // the same player: nothing to give
    EXPECT_EQ(preview.GetSettlementFound(), s);
    EXPECT_FALSE(preview.IsPlaceable(far));
    EXPECT_EQ(preview.GetSettlementFound(), s);
    // The free function makes the same search without a preview and gives the building found, here
    // the hall itself.
    EXPECT_EQ(FindNearestSettlementBuilding(near), s->GetCentralBuilding());
    EXPECT_EQ(FindNearestSettlementBuilding(far), nullptr);
    delete near;
    delete far;
    // A settlement deleted since is no longer handed out.
    w->map->DeleteSettlement(0);
    // The preview keeps only the handle, so after the deletion the lookup finds nothing. The
    // stored number itself has not changed.
    EXPECT_EQ(preview.GetSettlementFound(), nullptr);
}

TEST_F(ObjectFeedback, SingleBuildingSettlementsTakeNoOtherBuildings) {
    // A Lodge is a central building and a single building at once: new central buildings must keep
    // away from it, but it never becomes candidate B.
    ASSERT_NE(Town(0, 1, TPoint{2000, 2000}, "Lodge"), nullptr);
    CZRObjectFeedback preview(w->scheduler.get());
    CZRMapObj* house = Make("House", TPoint{2100, 2000}, 1);
    // The house is only 100 - 40 - 20 = 40 away, yet the answer is too far, because no settlement
    // in reach can take it.
    EXPECT_FALSE(preview.IsPlaceable(house));
    EXPECT_STREQ(preview.GetMessage(), kFeedbackTooFar);
    EXPECT_EQ(FindNearestSettlementBuilding(house), nullptr);
    delete house;
}

TEST_F(ObjectFeedback, ShipyardsSkipTheGroundRulesButNotTheSettlementRules) {
    ASSERT_NE(Town(0, 1, TPoint{2000, 2000}), nullptr);
    // Deep water and blocked cells under the yard would refuse an ordinary building before any
    // settlement is looked up.
    w->SetTerrain(TRect{2200, 1900, 2500, 2100}, 13);
    w->Block(TRect{2200, 1900, 2500, 2100});
    CZRObjectFeedback preview(w->scheduler.get());
    CZRMapObj* yard = Make("Shipyard", TPoint{2300, 2000}, 1);
    EXPECT_FALSE(preview.IsPlaceable(yard));
    // 300 - 40 - 40 = 220 is within reach of the town's hall. Getting this message shows that the
    // ground rules were passed over and the settlement rule still ran.
    EXPECT_STREQ(preview.GetMessage(), kFeedbackTooNear);
    delete yard;
}

TEST_F(ObjectFeedback, AnEmptyPreviewIsAllPlaceableAndTheFirstFailureSpeaks) {
    CZRObjectFeedback preview(w->scheduler.get());
    EXPECT_TRUE(preview.AllPlaceable());
    // Lies under the second unit only, so the first one added is accepted.
    w->SetTerrain(TRect{1000, 1000, 1100, 1100}, 13);
    preview.Add(Make("Unit", TPoint{2048, 2048}));
    preview.Add(Make("Unit", TPoint{1050, 1050}));
    // The third object would fail with another message, for want of an entity. The message checked
    // below thus shows that testing stopped at the second.
    preview.Add(Make("Ghost", TPoint{3000, 3000}));
    EXPECT_FALSE(preview.AllPlaceable());
    EXPECT_STREQ(preview.GetMessage(), kFeedbackUnitOnDeepWater);
}

TEST_F(ObjectFeedback, RefreshReshadesEvery200TimeUnitsAndFollowsTheMap) {
    CZRObjectFeedback preview(w->scheduler.get());
    CZRMapObj* o = Make("Unit", TPoint{2048, 2048}, 3);
    // Lives on the stack and goes before the preview does, so it has to be detached from the
    // object before the test ends.
    CZRVisibleEntity drawable;
    o->SetDrawable(&drawable);
    preview.Add(o);
    EXPECT_EQ(drawable.shading.opCount, 2);
    // Each operation kind takes one byte, the first one lowest. The low byte checked below is
    // therefore the lighten or red operation.
    EXPECT_EQ(drawable.shading.opKinds, (0u << 8) | 1u);  // lighten, then the player
    EXPECT_EQ(drawable.shading.values[0], 8);
    EXPECT_EQ(drawable.shading.values[1], 4);  // player 3 + 1

    preview.Start();
    // Blocked after the object was shaded, so the shading is out of date until the next refresh.
    w->Block(TRect{2040, 2040, 2056, 2056});
    // Run takes the time to reach, not a span: the first refresh is due at 200, so nothing may
    // change at 199.
    w->Run(199);
    EXPECT_EQ(drawable.shading.opKinds & 0xFF, 1u);  // not yet
    w->Run(200);
    EXPECT_EQ(drawable.shading.opKinds & 0xFF, 2u);  // red: on impassable
    EXPECT_EQ(drawable.shading.values[0], 8);
    EXPECT_EQ(drawable.shading.opCount, 2);
    w->map->GetPassGrid().Clear();
    // The second refresh is due at 400, so the freed cell still shows red at 399.
    w->Run(399);
    EXPECT_EQ(drawable.shading.opKinds & 0xFF, 2u);
    w->Run(400);
    EXPECT_EQ(drawable.shading.opKinds & 0xFF, 1u);

    // Taken out: the plain player shading alone, and the object lives on.
    preview.Remove(o, false);
    EXPECT_EQ(drawable.shading.opCount, 1);
    // The player operation has kind 0, so the kinds alone look like an empty shading; the count of
    // 1 above tells them apart.
    EXPECT_EQ(drawable.shading.opKinds, 0u);
    EXPECT_EQ(drawable.shading.values[0], 4);
    EXPECT_FALSE(preview.Contains(o));
    // Detached before the object is deleted, since the object does not own this drawable.
    o->SetDrawable(nullptr);
    delete o;
}

TEST_F(ObjectFeedback, AnUnknownThreadIsLoggedAndRefreshesNothing) {
    g_Debug.clear();
    DebugOutputSink old = SetDebugOutputSink(CaptureDebug);
    CZRObjectFeedback preview(w->scheduler.get());
    CZRMapObj* o = Make("Unit", TPoint{2048, 2048});
    CZRVisibleEntity drawable;
    o->SetDrawable(&drawable);
    preview.Add(o);
    // Would turn the shading red if any refresh ran.
    w->Block(TRect{2040, 2040, 2056, 2056});
    // Start is not called, so this entry with id 5, due after 10 time units, is the only one the
    // preview has.
    ASSERT_NE(preview.Schedule(5, 10), nullptr);
    // Long enough for two refreshes, had the unknown id led to one.
    w->Run(400);
    SetDebugOutputSink(old);
    EXPECT_NE(g_Debug.find("Invalid thread ID: 5"), std::string::npos) << g_Debug;
    EXPECT_EQ(drawable.shading.opKinds & 0xFF, 1u);  // still as added
    preview.Remove(o, false);
    o->SetDrawable(nullptr);
    delete o;
}

TEST_F(ObjectFeedback, RemoveTouchesOnlyListedObjectsAndDestructionDeletesTheRest) {
    CZRMapObj* outsider = Make("Unit", TPoint{1000, 1000});
    // Objects are followed by handle, because a pointer cannot tell whether its object has been
    // deleted.
    const uint32_t outsiderHandle = outsider->GetHandle();
    uint32_t keptHandle = 0, leftHandle = 0;
    CZRMapObj* kept = nullptr;
    {
        // Held in a block of its own, so the preview is destroyed at the closing brace and the
        // checks after it see what its destructor did.
        auto preview = std::make_unique<CZRObjectFeedback>(w->scheduler.get());
        CZRMapObj* gone = preview->CreateAt(TPoint{1200, 1200}, Class("Unit"), 1);
        kept = preview->CreateAt(TPoint{1300, 1300}, Class("Unit"), 1);
        CZRMapObj* left = preview->CreateAt(TPoint{1400, 1400}, Class("Unit"), 1);
        ASSERT_TRUE(gone && kept && left);
        // Without a class nothing is made, and nothing is listed either: the count below is 1 with
        // only the third object left.
        EXPECT_EQ(preview->CreateAt(TPoint{1, 1}, nullptr, 1), nullptr);
        keptHandle = kept->GetHandle();
        leftHandle = left->GetHandle();
        EXPECT_TRUE(IsInCurrentPreview(left));
        EXPECT_FALSE(IsInCurrentPreview(outsider));

        preview->Remove(outsider, true);  // not listed: nothing happens
        EXPECT_EQ(GetHandleObject(outsiderHandle), static_cast<CHandleObject*>(outsider));
        // Read before the removal, which deletes the object.
        const uint32_t goneHandle = gone->GetHandle();
        preview->Remove(gone, true);
        EXPECT_EQ(GetHandleObject(goneHandle), nullptr);
        preview->Remove(kept, false);
        EXPECT_EQ(preview->GetObjects().size(), 1u);
    }
    // False for any object now, since the destructor cleared the current list.
    EXPECT_FALSE(IsInCurrentPreview(kept));
    // Still listed when the preview went, so it was deleted with it; the one taken out without
    // deletion lives on and is the test's to delete.
    EXPECT_EQ(GetHandleObject(leftHandle), nullptr);
    EXPECT_EQ(GetHandleObject(keptHandle), static_cast<CHandleObject*>(kept));
    delete kept;
    delete outsider;
}

TEST_F(ObjectFeedback, MoveToSnapsToTheClassGridAndSetPlayerOfAllGivesEveryObject) {
    CZRObjectFeedback preview(w->scheduler.get());
    // Both objects stay listed and are deleted by the preview at the end of the test.
    CZRMapObj* house = preview.CreateAt(TPoint{100, 100}, Class("House"), 1);
    CZRMapObj* unit = preview.CreateAt(TPoint{100, 100}, Class("Unit"), 1);
    ASSERT_TRUE(house && unit);
    const struct {
        CZRMapObj* obj;
        TPoint to, expected;
    } rows[] = {
        {house, {1037, 2047}, {1024, 2032}},  // snapdistance 16
        {house, {15, 31}, {0, 16}},
        {unit, {1037, 2047}, {1037, 2047}},  // no snapdistance: 1
    };
    for (const auto& r : rows) {
        // Snapping cuts down to the grid and does not round: 2047 / 16 is 127, which gives 2032
        // although 2048 is nearer.
        preview.MoveTo(r.obj, r.to);
        EXPECT_EQ(r.obj->x, r.expected.x);
        EXPECT_EQ(r.obj->y, r.expected.y);
    }
    preview.SetPlayerOfAll(4);
    // The house and the unit are both script objects, so the cast is used without a null check.
    for (CZRMapObj* o : preview.GetObjects()) EXPECT_EQ(ZrCast<CZRScriptObj>(o)->GetPlayer(), 4);
}

}  // namespace
