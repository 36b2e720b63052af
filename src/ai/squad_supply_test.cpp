// A squad's food and its way to a hospital in a world of real settlements, stores, wagons and
// units: which wagon follows the leader, and which of the player's towns takes a hurt squad in.
#include "ai/ai_game.h"
#include "ai/ai_map_test_util.h"
#include "ai/ai_scripts.h"
#include "ai/ai_types.h"
#include "ai/global_ai_game.h"
#include "ai/squad_natives.h"
#include "ai/squad_world_game.h"
#include "ai/squads.h"

#include "game/buildings/settlement_test_util.h"
#include "game/buildings/gate.h"
#include "game/buildings/gate_test_util.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/cmd.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using settlement_test_detail::TTown;

namespace {

// The test world's wagon class with a "follow" command (an object target, as "unload").
const std::vector<std::pair<std::string, std::string>> kSupplyFiles = {
    {"classes/Trader.sc.xml",
     "<class id=\"Trader\" cpp_class=\"CZRWagon\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<method sig=\"unload\" zs=\"s/unload.zs\"/><method sig=\"follow\" zs=\"s/unload.zs\"/>"
     "<properties maxhealth=\"40\" sight=\"400\" radius=\"10\" max_load=\"30\"/></class>"},
    {"classes/TTent.sc.xml",
     "<class id=\"TTent\" cpp_class=\"CZRBuilding\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" is_central_building=\"1\"/></class>"},
    {"classes/BigTent.sc.xml",
     "<class id=\"BigTent\" altid=\"TTent\" cpp_class=\"CZRBuilding\" entity=\"hall\"><method sig=\"idle\" "
     "zs=\"s/idle.zs\"/><properties maxhealth=\"100\" is_central_building=\"1\"/></class>"},
    {"classes/TentHeir.sc.xml", "<class id=\"TentHeir\" parent=\"TTent\" cpp_class=\"CZRBuilding\"/>"},
};

// Fills the computer players' module slot before the world sets its script engine up.
struct TAIModule {
    TAIModule() { FillAIScriptModuleSlot(); }
};

struct TSupplyTown : TAIModule, TTown {
    TSupplyTown() : TTown("", kSupplyFiles) {
        w.StartScheduler();
        InstallGameSquadWorld();
        SetAIEnabled(true);
        AIInitGame(TZRAIGameStart{}, false);
    }
    ~TSupplyTown() {
        AIDoneGame();
        SetAIEnabled(false);
        SetSquadWorld(nullptr);
    }
    // A fresh squad of player p with the units.
    TZRSquad* SquadOf(const std::vector<CZRUnit*>& units, int32_t p = 0) {
        TZRSquad* sq = GetArmy(p)->NewSquad();
        for (CZRUnit* u : units) sq->AddUnit(static_cast<uint16_t>(u->GetHandle()));
        return sq;
    }
    // A settlement of player p with its town hall at `at` and `food` in store.
    CZRSettlement* Store(int32_t index, int32_t p, TPoint at, int32_t food) {
        CZRSettlement* s = Make(index, p, 1, 10, 50, 0, food);
        Hall(s, at);
        return s;
    }
    // The command running on the object, with its target ("" and 0xFFFF for none).
    static std::pair<std::string, uint16_t> Running(CZRUnit* u) {
        if (!u || u->GetCmdCount() == 0) return {"", 0xFFFF};
        auto* c = ZrCast<CZRCmdObject>(u->GetCommand(0));
        return {u->GetCommand(0)->GetMethod(), c ? c->target : 0xFFFF};
    }
};

// A free food wagon of player 0 in a civil squad 200 to the right of the leader, and a store
// farther on that way.
struct TWagonCase {
    int32_t storeFarther;  // the store's distance beyond the wagon's
    bool newWagon;
};

class SquadFood : public ::testing::TestWithParam<TWagonCase> {};

TEST_P(SquadFood, AStoreWinsUnlessItIs1200FartherThanAFreeWagon) {
    TSupplyTown t;
    const TPoint L{1000, 1000};
    CZRUnit* leader = t.Unit("Soldier", L, 0);
    TZRSquad* sq = t.SquadOf({leader});
    auto* wagon = ZrCast<CZRWagon>(t.Unit("Trader", {L.x + 200, L.y}, 0));
    ASSERT_NE(wagon, nullptr);
    wagon->SetType(kResourceFood);
    wagon->SetAmount(20);
    t.SquadOf({wagon})->flags |= kSquadCivil;
    CZRSettlement* store = t.Store(0, 0, {L.x + 200 + GetParam().storeFarther, L.y}, 300);

    ASSERT_TRUE(SquadSendFoodWagon(sq, 25, 5000));
    const uint16_t lh = static_cast<uint16_t>(leader->GetHandle());
    if (GetParam().newWagon) {
        EXPECT_NE(TSupplyTown::Running(wagon).first, "follow");
        EXPECT_EQ(store->GetWarehouse()->GetResource(kResourceFood), 300 - 25);
    } else {
        EXPECT_EQ(TSupplyTown::Running(wagon), std::make_pair(std::string("follow"), lh));
        EXPECT_EQ(store->GetWarehouse()->GetResource(kResourceFood), 300);
        EXPECT_EQ(SquadFoodComing(sq->id), 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, SquadFood, ::testing::Values(TWagonCase{1000, true}, TWagonCase{1199, true},
                                                                  TWagonCase{1200, false}, TWagonCase{1500, false}));

TEST(SquadFoodAlone, NothingToSendAnswersFalse) {
    TSupplyTown t;
    CZRUnit* leader = t.Unit("Soldier", {1000, 1000}, 0);
    TZRSquad* sq = t.SquadOf({leader});
    // A store with too little food, another player's store, and a wagon carrying more than asked.
    t.Store(0, 0, {1200, 1000}, 99);
    t.Store(1, 1, {1300, 1000}, 300);
    auto* wagon = ZrCast<CZRWagon>(t.Unit("Trader", {1100, 1000}, 0));
    wagon->SetType(kResourceFood);
    wagon->SetAmount(30);
    t.SquadOf({wagon})->flags |= kSquadCivil;
    EXPECT_FALSE(SquadSendFoodWagon(sq, 25, 5000));
    EXPECT_FALSE(SquadSendFoodWagon(nullptr, 25, 5000));
    // Out of range.
    wagon->SetAmount(20);
    EXPECT_FALSE(SquadSendFoodWagon(sq, 25, 50));
    EXPECT_TRUE(SquadSendFoodWagon(sq, 25, 500));
}

// Two towns of player 0 on open land (GAIKAs 1 and 2); the squad stands near town 0.
TEST(SquadHospital, ATownWhereTheEnemyIsTooStrongIsSkipped) {
    TSupplyTown t;
    aitest::TTextMap text{aitest::TTextMap::Fill(32, 16, '.')};
    text.AddSettlement(2, 2);
    text.AddSettlement(13, 6);
    auto ga = std::make_unique<CZRGlobalAI>();
    ga->BuildMap(text.input);
    SetGlobalAI(std::move(ga));
    CZRGlobalAI* g = GetGlobalAI();
    const TPoint c1 = g->GetGAIKA(1).centre, c2 = g->GetGAIKA(2).centre;
    t.Store(0, 0, c1, 300);
    CZRSettlement* far = t.Store(1, 0, c2, 300);

    std::vector<CZRUnit*> ours;
    for (int i = 0; i < 4; ++i) ours.push_back(t.Unit("Soldier", {c1.x + 100, c1.y + 100}, 0));
    TZRSquad* sq = t.SquadOf(ours);
    sq->GAIKAIn = 1;
    ASSERT_GT(sq->eval, 0);
    EXPECT_EQ(SquadNearestHospital(sq), 1);

    // An enemy squad staying in GAIKA 1 with more than 3/4 of the squad's strength.
    std::vector<CZRUnit*> theirs;
    for (int i = 0; i < 4; ++i) theirs.push_back(t.Unit("Soldier", {c1.x - 100, c1.y}, 1));
    TZRSquad* enemy = t.SquadOf(theirs, 1);
    enemy->GAIKAIn = enemy->DestGAIKA = 1;
    g->GetGAIKA(1).squads.push_back(enemy->id);
    ASSERT_GT(enemy->eval * 4, sq->eval * 3);
    EXPECT_EQ(SquadNearestHospital(sq), 2);

    // A town without room or food is no hospital.
    far->GetWarehouse()->SetResource(kResourceFood, 299);
    EXPECT_EQ(SquadNearestHospital(sq), 0);
    EXPECT_EQ(SquadNearestHospital(nullptr), 0);
    SetGlobalAI(nullptr);
}

// A tent town: its central building's class is "TTent" or has it as its other id; an heir of
// "TTent" is none, nor is a town hall or a settlement that does not exist.
TEST(SquadTents, ATeutonTentIsItsCentralBuildingsIdOrAltId) {
    TSupplyTown t;
    t.w.WriteFile("data/ai/Tent.zs", "// void, int *r, Settlement s\nr = 0;\nif (s.IsTeutonTent) r = 1;\n");
    ASSERT_TRUE(CompileAIScript("data/ai/Tent.zs", "void, int *r, Settlement s"));
    auto isTent = [&](CZRSettlement* s) {
        uint8_t value[6] = {};
        const uint16_t h = s ? static_cast<uint16_t>(s->GetHandle()) : 0xFFFF;
        value[0] = static_cast<uint8_t>(h & 0xFF);
        value[1] = static_cast<uint8_t>(h >> 8);
        int32_t r = -1;
        uint8_t cell[4] = {};
        const uint16_t ref = RegisterScriptBlock(cell, 4);
        const ScriptArg args[2] = {ScriptArg::Ref(ScriptRef{ref, 0}), ScriptArg::Value(value, 6)};
        EXPECT_EQ(RunAIScriptNamed("data/ai/Tent.zs", 0, args, 2), nullptr);
        UnregisterScriptBlock(ref);
        std::memcpy(&r, cell, 4);
        return r;
    };
    int32_t index = 0;
    auto town = [&](const char* cls) {
        CZRSettlement* s = t.Make(index, 0, 1, 10, 50);
        auto* b = new CZRBuilding(t.w.Class(cls), 1);
        b->StartScripts();
        b->SetPos({500 + 300 * index++, 500}, true, true);
        s->AddBuilding(b);
        EXPECT_EQ(s->GetCentralBuilding(), b) << cls;
        return s;
    };
    EXPECT_EQ(isTent(town("TTent")), 1);
    EXPECT_EQ(isTent(town("BigTent")), 1);
    EXPECT_EQ(isTent(town("TentHeir")), 0);
    EXPECT_EQ(isTent(town("TownHall")), 0);
    EXPECT_EQ(isTent(nullptr), 0);
}

Entity g_SquadWallGate;

// A wall at x 2000..2031 with its one gap at y 1936..2063 shut by a gate of the town east of it.
TEST(SquadGate, InsideAndOutsideCountEveryMember) {
    TSupplyTown t;
    GetWorld().SetPathfinder(new CZRTilePathfinder);
    g_SquadWallGate = Entity{};
    g_SquadWallGate.stateCount = 1;
    g_SquadWallGate.states[0].exists = true;
    gatetest::AddPoint(g_SquadWallGate, 0, -64, 5);
    gatetest::AddPoint(g_SquadWallGate, 0, 64, 5);
    gatetest::ExtraEntities()["squadwallgate"] = &g_SquadWallGate;
    gatetest::AddFiles(t.w, {{"extra/SquadWallGate.sc.xml",
                              "<class id=\"SquadWallGate\" cpp_class=\"CZRGate\" entity=\"squadwallgate\"><method "
                              "sig=\"idle\" zs=\"s/idle.zs\"/><properties maxhealth=\"400\" radius=\"40\"/></class>"}});
    ZRGridPass& pass = t.w.map->GetPassGrid();
    for (int32_t y = 0; y < 8192; y += 16) {
        if (y >= 1936 && y < 2064) continue;
        pass.Set(2000, static_cast<uint32_t>(y), 1);
        pass.Set(2016, static_cast<uint32_t>(y), 1);
    }
    TSettlementInit init;
    init.player = 0;
    init.scriptClass = t.w.Class("Hall");
    t.w.map->GetOrCreateSettlement(0, init);
    CZRBuilding* hall = t.w.Spawn("Hall", {2600, 2000}, 0);
    auto* gate = ZrCast<CZRGate>(t.w.Spawn("SquadWallGate", {2016, 2000}, 0));
    ASSERT_NE(gate, nullptr);
    hall->JoinSettlement(0);
    gate->JoinSettlement(0);
    t.w.Run(10);

    // A unit is in one squad at a time: each squad gets its own.
    auto in = [&] { return t.Unit("Military", {3000, 2400}, 0); };
    auto out = [&] { return t.Unit("Military", {1500, 2000}, 0); };
    TZRSquad* inside = t.SquadOf({in(), in()});
    TZRSquad* mixed = t.SquadOf({in(), out()});
    TZRSquad* outside = t.SquadOf({out(), out()});
    TZRSquad* empty = GetArmy(0)->NewSquad();
    struct TRow {
        const char* what;
        TZRSquad* sq;
        bool in, outs;
    } rows[] = {{"inside", inside, true, false}, {"mixed", mixed, false, false}, {"outside", outside, false, true},
                {"empty", empty, true, true},    {"none", nullptr, true, true}};
    for (const TRow& r : rows) {
        EXPECT_EQ(SquadAtGate(r.sq, gate, true), r.in) << r.what;
        EXPECT_EQ(SquadAtGate(r.sq, gate, false), r.outs) << r.what;
        EXPECT_FALSE(SquadAtGate(r.sq, nullptr, true)) << r.what;
        EXPECT_FALSE(SquadAtGate(r.sq, nullptr, false)) << r.what;
    }
    t.w.ClearObjects();
    GetWorld().SetPathfinder(nullptr);
}

}  // namespace
