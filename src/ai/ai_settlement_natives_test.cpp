// The AI scripts' settlement, research and budget natives, called from scripts in a town world
// with real settlements: defences, broken buildings, independents, the town to supply, the
// barrack upgrade, repairs, upgrade variables from command params, and the gold budget kept in
// the environment store.
#include "ai/ai_scripts.h"
#include "ai/ai_settlement_natives.h"
#include "ai/ai_types.h"
#include "ai/global_ai_game.h"
#include "ai/kind_tests.h"

#include "game/buildings/gate_test_util.h"
#include "game/buildings/settlement_test_util.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/objects/item.h"
#include "game/objects/script_class.h"
#include "game/objects/cmd_registry.h"
#include "script/environment.h"
#include "script/game/env_natives.h"
#include "script/script_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace ai_settlement_natives_test_detail {

Entity g_EconomyGate;

// The computer players' script module joins the engine the town world sets up.
struct TAIModule {
    TAIModule() { FillAIScriptModuleSlot(); }
};

struct TEconomyTown : TAIModule, settlement_test_detail::TTown {
    TEconomyTown() {
        gatetest::SetGateEntity(g_EconomyGate, -48, 0, 48, 0);
        gatetest::ExtraEntities()["ecogate"] = &g_EconomyGate;
        const std::string central =
            "<method sig=\"idle\" zs=\"s/idle.zs\"/><method sig=\"halt\" zs=\"s/train.zs\"/>"
            "<properties maxhealth=\"1000\" is_central_building=\"1\"/>";
        gatetest::AddFiles(
            w,
            {{"eco/BaseTownhall.sc.xml",
              "<class id=\"BaseTownhall\" cpp_class=\"CZRBuilding\" entity=\"hall\">" + central + "</class>"},
             {"eco/Townhall.sc.xml",
              "<class id=\"Townhall\" parent=\"BaseTownhall\" cpp_class=\"CZRBuilding\"/>"},
             {"eco/BaseRuins.sc.xml",
              "<class id=\"BaseRuins\" cpp_class=\"CZRBuilding\" entity=\"hall\"><method "
              "sig=\"idle\" zs=\"s/idle.zs\"/><properties maxhealth=\"100\" "
              "is_central_building=\"1\" inventory_size=\"2\"/></class>"},
             {"eco/Barrack.sc.xml",
              "<class id=\"Barrack\" cpp_class=\"CZRBarrack\" entity=\"plain\">"
              "<method sig=\"idle\" zs=\"s/idle.zs\"/><method sig=\"train\" zs=\"s/train.zs\"/>"
              "<properties maxhealth=\"200\"/></class>"},
             {"eco/Gate.sc.xml",
              "<class id=\"Gate\" cpp_class=\"CZRGate\" entity=\"ecogate\"><method sig=\"idle\" "
              "zs=\"s/idle.zs\"/><method sig=\"lift\" zs=\"s/train.zs\"/>"
              "<properties maxhealth=\"400\"/></class>"}});
        ResetKindCache();
        CreateEnvironment()->Clear();
        GetWorld().State().mapName = "Eco";
        for (const char* name :
             {"Barrack Level 1", "Barrack Level 2", "GBarrack Level 3", "RBarrack Level 3"})
            w.commands.AddCmd(name)->SetMethod("train");
        CCmdDesc* smith = w.commands.AddCmd("Smithing");
        smith->SetParam("NamePlr, Smith, x, SetsSet, Other, y");
        smith->costGold = 300;
        CCmdDesc* walls = w.commands.AddCmd("Walls");
        walls->SetParam("Sets, A, b, NameSet, Walls, z");
        walls->costGold = 100;
        w.commands.AddCmd("Plain")->costFood = 10;
    }
    ~TEconomyTown() {
        SetGlobalAI(nullptr);
        CreateEnvironment()->Clear();
    }

    CZRSettlement* Town(int32_t index, int32_t player, TPoint p, int32_t gold = 0) {
        CZRSettlement* s = Make(index, player, 1, 20, 50, gold, 100);
        Add(s, "Townhall", p);
        return s;
    }
    CZRBuilding* Add(CZRSettlement* s, const char* cls, TPoint p) {
        CZRBuilding* b = w.Spawn(cls, p, s->GetPlayer());
        s->AddBuilding(b);
        return b;
    }
    // Runs the body as an AI script of player index 0 ("void, int *r", r starting at 0).
    int32_t Eval(const std::string& body) {
        const std::string text = "// void, int *r\n" + body;
        const ErrName err =
            GetScriptLibrary().CompileAndStore("eco probe", text.c_str(), "void, int *r", true);
        EXPECT_EQ(err, nullptr) << (err ? err : "") << "\n" << body;
        int32_t r = -12345;
        EXPECT_EQ(RunAIIntScript("eco probe", 0, &r, {}), nullptr) << body;
        return r;
    }
    void SetEnv(const CZRSettlement* s, const char* name, int32_t v) {
        GetEnvironment()->WriteInt(BudgetKey(s, name).c_str(), v);
    }
    int32_t EnvOf(const CZRSettlement* s, const char* name) {
        return GetEnvironment()->ReadInt(BudgetKey(s, name).c_str());
    }
};

} // namespace ai_settlement_natives_test_detail

using ai_settlement_natives_test_detail::TEconomyTown;

TEST(AISettlementNatives, DefencesCountTowersGatesAndTheGarrison) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000});
    const std::string eval = "Settlement s;\ns = IdxToSet(0);\nr = s.EvalDefences;\n";
    EXPECT_EQ(t.Eval(eval), 0);
    t.Add(s, "Tower", {1200, 1000});
    EXPECT_EQ(t.Eval(eval), 300); // a tower, nobody inside and no barrack
    t.Add(s, "Gate", {1000, 1300});
    EXPECT_EQ(t.Eval(eval), 4300);
    t.Add(s, "Barrack", {800, 1000});
    EXPECT_EQ(t.Eval(eval), 5000); // a barrack counts as a garrison
    EXPECT_EQ(
        t.Eval(
            "Settlement s;\ns = IdxToSet(0);\nr = s.NumTowers * 100 + s.NumGates * 10 + s.NumGatesBroken;\n"),
        110);
    // An invalid settlement, and numbers outside the list.
    EXPECT_EQ(
        t.Eval(
            "Settlement s;\ns = IdxToSet(5);\nr = s.EvalDefences + SetToIdx(s) * 10 + MaxSetIdx() * 1000;\n"),
        -10 + t.w.map->GetSettlementCount() * 1000);
}

TEST(AISettlementNatives, AVeryBrokenBuildingHasLessThanAFiftiethOfItsHealth) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000});
    CZRBuilding* tower = t.Add(s, "Tower", {1200, 1000});
    tower->maxhealth = 1000;
    const std::string probe =
        "Settlement s;\ns = IdxToSet(0);\nif (s.FindBuilding(\"Tower\").IsVeryBroken) r = 1;\n";
    tower->SetHealth(49);
    EXPECT_EQ(t.Eval(probe), 1);
    tower->SetHealth(50);
    EXPECT_EQ(t.Eval(probe), 0);
}

TEST(AISettlementNatives, OwnersRelationsAndIndependents) {
    TEconomyTown t;
    t.Town(0, 14, {1000, 1000});
    t.Town(1, 15, {3000, 1000});
    t.Town(2, 3, {5000, 1000});
    GetWorld().State().players[1].SetRelation(GetWorld().State().players[3], kRelationAllied);
    const std::string probe =
        "if (IdxToSet(0).IsIndependent) r += 1;\nif (IdxToSet(1).IsIndependent) r += 2;\n"
        "if (IdxToSet(2).IsIndependent) r += 4;\n"
        "if (IdxToSet(2).IsOwn(4)) r += 100;\nif (IdxToSet(2).IsAlly(2)) r += 1000;\nif "
        "(IdxToSet(2).IsEnemy(1)) r += 10000;\n"
        "if (IdxToSet(2).IsEnemy(17)) r += 100000;\nif (IdxToSet(2).IsAlly(0)) r += 100000;\n"
        "r += IdxToSet(2).GetRel(4) * 1000000 + IdxToSet(2).GetRel(2) * 10000000;\n";
    EXPECT_EQ(t.Eval(probe), 3 + 100 + 1000 + 10000 + 1 * 1000000 + 2 * 10000000);
}

TEST(AISettlementNatives, ALoneTownSuppliesItselfAndNeighboursPickTheNearestOwnTown) {
    TEconomyTown t;
    t.Town(0, 0, {1000, 1000});
    t.Town(1, 1, {1600, 1000}); // nearer, but another owner's
    t.Town(2, 0, {5000, 5000});
    SetGlobalAI(BuildGlobalAI(*t.w.map));
    ASSERT_NE(GetGlobalAI(), nullptr);
    EXPECT_EQ(t.Eval("r = SetToIdx(IdxToSet(0).BestToSupply) + 10 * SetToIdx(IdxToSet(2).BestToSupply);\n"),
              0 + 20);
    // Without the map analysis no town has an area to supply.
    SetGlobalAI(nullptr);
    EXPECT_EQ(t.Eval("r = SetToIdx(IdxToSet(0).BestToSupply);\n"), -1);
    EXPECT_EQ(t.Eval("r = SetToIdx(NearestStronghold(Point(1500, 1000), 1)) * 10 + "
                     "SetToIdx(NearestStronghold(Point(1500, 1000)));\n"),
              0 * 10 + 1);
}

TEST(AISettlementNatives, TheBusiestBarrackIsUpgradedFirstInTheListOnTies) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000});
    CZRBuilding* first = t.Add(s, "Barrack", {1300, 1000});
    CZRBuilding* second = t.Add(s, "Barrack", {700, 1000});
    t.w.Run(10);
    const std::string upgrade = "r = IdxToSet(0).UpgradeBestBarrack(0);\n";
    // Idle barracks (their idle command alone in the queue): none is busier than 0.
    EXPECT_EQ(t.Eval(upgrade), 0);
    EXPECT_EQ(first->GetMethod(), "idle");
    EXPECT_EQ(second->GetMethod(), "idle");
    for (CZRBuilding* b : {first, second})
        for (int i = 0; i < 3; ++i) ASSERT_EQ(b->AddCommand(CZRCmd::Create(b, "train", 0), false), 1);
    EXPECT_EQ(t.Eval(upgrade), 1);
    EXPECT_EQ(first->GetCmdCount(), 4);
    EXPECT_EQ(second->GetCmdCount(), 3);
    ASSERT_NE(first->GetCommand(3)->GetDesc(), nullptr);
    EXPECT_EQ(first->GetCommand(3)->GetDesc()->GetName(), "Barrack Level 1");
    // A negative n, compared unsigned, admits none; the least busy barrack below the limit.
    EXPECT_EQ(t.Eval(upgrade + "r = IdxToSet(0).UpgradeBestBarrack(-1);\n"), 0);
    EXPECT_EQ(t.Eval("r = IdxToSet(0).BestBarrack(4) == IdxToSet(0).FindBuilding(\"Barrack\");\n"), 0);
}

TEST(AISettlementNatives, UpgradesAreReadFromTheFirstNameTripleOfTheCommandsParams) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 2, {1000, 1000});
    CZREnvironment* env = GetEnvironment();
    env->WriteString(MakePlayerKey(3, "Smith").c_str(), "researched");
    env->WriteString(MakeSettlementKey(s->id, "Walls").c_str(), "researching");
    const std::string probe =
        "Settlement s;\ns = IdxToSet(0);\n"
        "if (IsResearched(s, \"Smithing\")) r += 1;\nif (IsResearched(3, \"Smithing\")) r += 2;\n"
        "if (IsResearched(2, \"Smithing\")) r += 4;\nif (IsResearching(s, \"Walls\")) r += 8;\n"
        "if (IsResearching(3, \"Walls\")) r += 16;\nif (IsResearched(s, \"Nothing\")) r += 32;\n"
        "if (IsResearched(17, \"Smithing\") || IsResearched(0, \"Smithing\")) r += 64;\n"
        "if (IsResearched(s, \"Plain\")) r += 128;\n";
    // The player form cannot read a settlement variable; no such command or no triple: false.
    EXPECT_EQ(t.Eval(probe), 1 + 2 + 8);
    int32_t gold = 0;
    EXPECT_EQ(t.Eval("int g;\nint f;\nif (GetCmdCost(\"Smithing\", g, f)) r = g * 1000 + f;\n"
                     "if (GetCmdCost(\"Nothing\", g, f)) r = -1;\n"),
              300000);
    (void)gold;
}

TEST(AISettlementNatives, TheReservedShareOfArmySpendingIsHeldBack) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000}, 450);
    t.SetEnv(s, "Reserve", 50);
    t.SetEnv(s, "GoldSpentOnArmy", 1000);
    t.SetEnv(s, "ReservedAt", 600);
    GetEnvironment()->WriteString(BudgetKey(s, "ReserveFor").c_str(), "Smithing");
    EXPECT_EQ(t.Eval("r = IdxToSet(0).Reserve;\n"), 200);
    const std::string afford = "r = IdxToSet(0).CanAfford(300, 0);\n";
    EXPECT_EQ(t.Eval(afford), 0);
    s->AddResource(50, 0);
    EXPECT_EQ(t.Eval(afford), 1);
    // A free purchase and a purchase for food only do not see the reservation.
    EXPECT_EQ(t.Eval("r = IdxToSet(0).CanAfford(0, 100) + 10 * IdxToSet(0).CanAfford(0, 101);\n"), 1);
    // Another tech cannot take the reservation; the same tech with a new share keeps its start.
    EXPECT_EQ(t.Eval("r = IdxToSet(0).ReserveFor(\"Smithing\", 50);\n"), 1); // same share: nothing changes
    EXPECT_EQ(t.EnvOf(s, "ReservedAt"), 600);
    EXPECT_EQ(t.Eval("r = IdxToSet(0).ReserveFor(\"Walls\", 20);\n"), 0);
    EXPECT_EQ(t.EnvOf(s, "Reserve"), 50);
    EXPECT_EQ(GetEnvironment()->ReadString(BudgetKey(s, "ReserveFor").c_str()), "Smithing");
    t.Eval("IdxToSet(0).SpentGoldOnArmy(400);\nr = IdxToSet(0).ReserveFor(\"Smithing\", 80);\n");
    EXPECT_EQ(t.EnvOf(s, "Reserve"), 80);
    EXPECT_EQ(t.EnvOf(s, "ReservedAt"), 600);
    EXPECT_EQ(t.Eval("r = IdxToSet(0).Reserve;\n"), 80 * (1400 - 600) / 100);
    // The reservation's own tech is bought without deducting it.
    EXPECT_EQ(t.Eval("r = IdxToSet(0).CanAfford(\"Smithing\") + 10 * IdxToSet(0).CanAfford(\"Walls\");\n"),
              1);
    // A new reservation starts from the army spending of its time.
    t.Eval("IdxToSet(0).StopReserving;\nr = IdxToSet(0).ReserveFor(\"Walls\", 10);\n");
    EXPECT_EQ(t.EnvOf(s, "ReservedAt"), 1400);
    EXPECT_EQ(
        t.Eval("r = IdxToSet(0).ReserveFor(\"Nothing\", 10) + IdxToSet(5).ReserveFor(\"Walls\", 10);\n"), 0);
}

TEST(AISettlementNatives, BudgetSumsDoNotWrapIn32Bits) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000}, 500);
    t.SetEnv(s, "Reserve", 100);
    t.SetEnv(s, "GoldSpentOnArmy", 2000000000);
    t.SetEnv(s, "ReservedAt", -2000000000);
    // 4e9 held back: nothing can be bought, and the reserve reads as the largest int.
    EXPECT_EQ(t.Eval("r = IdxToSet(0).CanAfford(1, 0) + 10 * IdxToSet(0).CanAfford(\"Walls\");\n"), 0);
    EXPECT_EQ(t.Eval("r = IdxToSet(0).Reserve;\n"), INT32_MAX);
    t.SetEnv(s, "Reserve", 0);
    t.SetEnv(s, "GoldSpentOnTech", 2000000000);
    // (2e9 + 500 + 2e9 + 100) x 100 / 100 >= 2e9 + 100 only when summed in 64 bits.
    EXPECT_EQ(t.Eval("r = IdxToSet(0).CheckTechBudget(\"Walls\", 100);\n"), 1);
}

TEST(AISettlementNatives, ATechBudgetOfZeroAllowsOnlyWhatTheReservationCovers) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000}, 1000);
    const std::string check = "r = IdxToSet(0).CheckTechBudget(\"Smithing\", 0);\n";
    EXPECT_EQ(t.Eval(check), 0);
    t.SetEnv(s, "GoldSpentOnArmy", 1000);
    EXPECT_EQ(t.Eval("r = IdxToSet(0).ReserveFor(\"Smithing\", 20);\n"), 1);
    t.Eval("IdxToSet(0).SpentGoldOnArmy(1000);\n");
    EXPECT_EQ(t.Eval("r = IdxToSet(0).Reserve;\n"), 200);
    EXPECT_EQ(t.Eval(check), 0); // 200 of 300
    t.Eval("IdxToSet(0).SpentGoldOnArmy(500);\n");
    EXPECT_EQ(t.Eval(check), 1); // 300 of 300
    // Without a reservation, a share of all gold: 8 % of (army 2500 + store 1000 + cost 300) is
    // 304, enough for 300; 7 % is not.
    t.Eval("IdxToSet(0).StopReserving;\n");
    EXPECT_EQ(t.Eval("r = IdxToSet(0).CheckTechBudget(\"Smithing\", 8) + 10 * "
                     "IdxToSet(0).CheckTechBudget(\"Smithing\", 7);\n"),
              1);
    t.Eval("IdxToSet(0).SpentGoldOnTech(50);\n");
    EXPECT_EQ(t.Eval("r = IdxToSet(0).GoldSpentOnTech + IdxToSet(0).GoldSpentOnArmy;\n"), 50 + 2500);
    EXPECT_EQ(t.Eval("r = IdxToSet(0).CheckTechBudget(\"Nothing\", 100);\n"), 0);
}

TEST(AISettlementNatives, AIExecCmdReplacesAnObjectsQueueOutsideTheEditorOnly) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000});
    CZRBuilding* b = t.Add(s, "Barrack", {1300, 1000});
    t.w.Run(10);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(b->AddCommand(CZRCmd::Create(b, "train", 0), false), 1);
    const CZRCmd* running = b->GetCommand(0);
    const std::string exec = "AIExecCmd(IdxToSet(0).FindBuilding(\"Barrack\"), "
                             "\"train\");\nAIExecCmd(IdxToSet(4).FindBuilding(\"Barrack\"), \"train\");\n";
    GetWorld().State().editor = true;
    t.Eval(exec);
    EXPECT_EQ(b->GetCmdCount(), 3);
    EXPECT_EQ(b->GetCommand(0), running);
    GetWorld().State().editor = false;
    t.Eval(exec);
    // The queued ones are dropped and the running one is cancelled: the new command runs alone.
    ASSERT_EQ(b->GetCmdCount(), 1);
    EXPECT_EQ(b->GetMethod(), "train");
    t.Eval("AIExecCmd(IdxToSet(0).FindBuilding(\"Barrack\"), \"nosuchmethod\");\n");
    EXPECT_EQ(b->GetCmdCount(), 1);
}

TEST(AISettlementNatives, RepairAllOrdersRepairsTheStoreCanPayLessTheReservedGold) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000}, 100);
    CZRBuilding* broken = t.Add(s, "Tower", {1200, 1000});
    CZRBuilding* whole = t.Add(s, "Tower", {800, 1000});
    CCmdDesc* repair = t.w.commands.FindCmd("repair");
    ASSERT_NE(repair, nullptr);
    repair->costGold = 50;
    t.w.Class("Tower")->AddSourceCmd(repair);
    t.w.Run(10);
    broken->Damage(broken->GetHealth());
    ASSERT_EQ(broken->GetDamageState(), kBuildingBroken);
    // 100 of the gold (100 and what the town produced since) are held back: the rest cannot pay 50.
    t.SetEnv(s, "Reserve", 10);
    t.SetEnv(s, "GoldSpentOnArmy", 1000);
    ASSERT_LT(s->GetResource(0), 150);
    auto repairs = [](const CZRBuilding* b) {
        int n = 0;
        for (int32_t i = 0; i < b->GetCmdCount(); ++i) n += b->GetCommand(i)->GetMethod() == "repair" ? 1 : 0;
        return n;
    };
    const int before = repairs(broken);
    t.Eval("IdxToSet(0).RepairAll;\n");
    EXPECT_EQ(repairs(broken), before) << s->GetResource(0);
    t.Eval("IdxToSet(0).StopReserving;\nIdxToSet(0).RepairAll;\n");
    EXPECT_EQ(repairs(broken), before + 1);
    EXPECT_EQ(repairs(whole), 0);
}

TEST(AISettlementNatives, GatesOpenOnlyWhileTheOpenCommandExistsAndIdleAgainOnRequest) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000});
    CZRBuilding* west = t.Add(s, "Gate", {700, 1000});
    CZRBuilding* east = t.Add(s, "Gate", {1300, 1000});
    t.w.Run(10);
    // No "opengate" command: nothing is ordered.
    t.Eval("IdxToSet(0).OpenAllGates;\n");
    EXPECT_EQ(west->GetMethod(), "idle");
    t.w.commands.AddCmd("opengate")->SetMethod("lift");
    t.Eval("IdxToSet(0).OpenAllGates;\n");
    EXPECT_EQ(west->GetMethod(), "lift");
    EXPECT_EQ(east->GetMethod(), "lift");
    // The gate nearest the point, its health counted in (a fifth of 400 is 80).
    EXPECT_EQ(t.Eval("r = IdxToSet(0).BestGate(Point(1200, 1000)) == IdxToSet(0).FindBuilding(\"Gate\");\n"),
              0);
    t.Eval("IdxToSet(0).IdleAllGates;\n");
    for (CZRBuilding* g : {west, east}) {
        EXPECT_EQ(g->GetMethod(), "idle");
        EXPECT_LE(g->GetCmdCount(), 1);
    }
}

TEST(AISettlementNatives, NearestSettlementsOfAKindAndOwner) {
    TEconomyTown t;
    t.Town(0, 0, {1000, 1000});
    t.Town(1, 1, {2000, 1000});
    CZRSettlement* bare = t.Make(2, 2, 2, 10, 20); // no central building
    (void)bare;
    // Without a class named "Building" any settlement with a central building counts.
    EXPECT_EQ(t.Eval("r = SetToIdx(NearestSet(Point(1900, 1000)));\n"), 1);
    EXPECT_EQ(t.Eval("r = SetToIdx(NearestSet(Point(1900, 1000), \"Townhall\", 1));\n"), 0);
    // Enemies of player 1 (filter 4); player 17 matches nobody, player 0 anybody.
    EXPECT_EQ(t.Eval("r = SetToIdx(NearestStronghold(Point(900, 1000), 1, 4));\n"), 1);
    EXPECT_EQ(t.Eval("r = SetToIdx(NearestStronghold(Point(900, 1000), 17, 7));\n"), -1);
    EXPECT_EQ(t.Eval("r = SetToIdx(NearestStronghold(Point(1900, 1000), 0, 0));\n"), 1);
    EXPECT_EQ(t.Eval("r = SettlementCount(Point(1500, 1000), 600, \"Townhall\") * 10 + "
                     "SettlementCount(Point(1500, 1000), 500, \"Townhall\");\n"),
              20);
}

TEST(AISettlementNatives, RuinsAreDrawnInListOrderWithTheSynchronisedGenerator) {
    TEconomyTown t;
    struct TRuin {
        TPoint at;
        bool item;
        int32_t minlevel;
    };
    // Within 2000 of (1000, 1000) at level 3: the second and the fourth; the first asks level 5,
    // the third holds nothing, the fifth stands too far.
    const TRuin ruins[] = {{{1200, 1000}, true, 5},
                           {{1400, 1000}, true, 3},
                           {{1600, 1000}, false, 0},
                           {{1000, 1800}, true, 0},
                           {{4000, 1000}, true, 0}};
    for (int32_t i = 0; i < 5; ++i) {
        CZRSettlement* s = t.Make(i, 14, 1, 0, 0);
        CZRBuilding* c = t.Add(s, "BaseRuins", ruins[i].at);
        if (ruins[i].item) { ASSERT_TRUE(c->AddItem(new CZRItem("relic"))); }
        GetEnvironment()->WriteInt(MakeBuildingKey(s->id, c->GetHandle(), "minlevel").c_str(),
                                   ruins[i].minlevel);
    }
    std::set<int32_t> outcomes;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 77u}) {
        GetWorld().State().syncRandom.SetSeed(seed);
        CLcgRandom expected = GetWorld().State().syncRandom;
        int32_t want = -1;
        for (int32_t i : {1, 3})
            if (expected.Random(0, 1) == 1) want = i;
        const int32_t x =
            t.Eval("Obj o;\no = FindRuins(Point(1000, 1000), 2000, 3);\nr = -1;\nif (o) r = o.pos.x;\n");
        // Two draws and no more, whichever ruin they chose.
        EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), expected.GetSeed()) << seed;
        EXPECT_EQ(x, want < 0 ? -1 : ruins[want].at.x) << seed;
        outcomes.insert(x);
    }
    EXPECT_GE(outcomes.size(), 2u); // the seeds tried do not all draw alike
}

TEST(AISettlementNatives, CancelSupplySendsStopTributeToTheCentralBuildingWhenTheCommandExists) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 3, {1000, 1000});
    t.w.Run(10);
    t.Eval("IdxToSet(0).CancelSupply;\nIdxToSet(7).CancelSupply;\n");
    EXPECT_EQ(s->GetCentralBuilding()->GetMethod(), "idle");
    t.w.commands.AddCmd("stoptribute")->SetMethod("halt");
    t.Eval("IdxToSet(0).CancelSupply;\n");
    EXPECT_EQ(s->GetCentralBuilding()->GetMethod(), "halt");
}

// GAIKA::GetDestPoint: a town without gates is its centre; with a gate, 450 beyond it on the line
// from the centre when that point stays in the GAIKA, else the gate; a gate on the centre is it.
TEST(AISettlementNatives, GAIKADestPointOfATown) {
    TEconomyTown t;
    CZRSettlement* s = t.Town(0, 0, {1000, 1000});
    SetGlobalAI(BuildGlobalAI(*t.w.map));
    ASSERT_NE(GetGlobalAI(), nullptr);
    const TPoint c = s->GetCenter();
    const uint16_t g = GetGlobalAI()->GetGAIKAAt(c.x, c.y);
    ASSERT_NE(g, 0);
    const std::string probe = "Unit u;\npoint p;\np = GAIKA::GetDestPoint(GetGAIKA(" + std::to_string(g) +
                              "), u);\nr = p.x * 10000 + p.y;\n";
    EXPECT_EQ(t.Eval(probe), c.x * 10000 + c.y);
    t.Add(s, "Gate", {c.x + 300, c.y});
    const bool inside = GetGlobalAI()->GetGAIKAAt(c.x + 750, c.y) == g;
    EXPECT_EQ(t.Eval(probe), (inside ? c.x + 750 : c.x + 300) * 10000 + c.y);
    t.Add(s, "Gate", c);  // nearer to the centre, and on it
    EXPECT_EQ(t.Eval(probe), c.x * 10000 + c.y);
    EXPECT_EQ(t.Eval("Unit u;\npoint p;\np = GAIKA::GetDestPoint(GetGAIKA(0), u);\nr = p.x * 10000 + p.y;\n"), 0);
}

// GAIKA::GetDistToPlayers: the nearest town of the player and of its enemies from the GAIKA's
// centre; no ally gives -1.
TEST(AISettlementNatives, GAIKADistancesToTowns) {
    TEconomyTown t;
    CZRSettlement* own = t.Town(0, 0, {1000, 1000});
    CZRSettlement* enemy = t.Town(1, 1, {3000, 1000});
    t.Town(2, 1, {5000, 1000});
    SetGlobalAI(BuildGlobalAI(*t.w.map));
    ASSERT_NE(GetGlobalAI(), nullptr);
    const uint16_t g = GetGlobalAI()->GetGAIKAAt(1000, 1000);
    const TPoint m = GetGlobalAI()->GetGAIKA(g).centre;
    auto dist = [&](TPoint p) {
        return static_cast<int32_t>(std::sqrt(static_cast<double>(int64_t{p.x - m.x} * (p.x - m.x) + int64_t{p.y - m.y} * (p.y - m.y))));
    };
    const std::string probe = "int o;\nint a;\nint e;\nGAIKA::GetDistToPlayers(GetGAIKA(" + std::to_string(g) +
                              "), 1, o, a, e);\nr = o * 100000 + e * 10 + (a == -1);\n";
    EXPECT_EQ(t.Eval(probe), dist(own->GetCenter()) * 100000 + dist(enemy->GetCenter()) * 10 + 1);
    EXPECT_EQ(t.Eval("int o;\nint a;\nint e;\nGAIKA::GetDistToPlayers(GetGAIKA(0), 1, o, a, e);\nr = o + a + e;\n"), -3);
}
