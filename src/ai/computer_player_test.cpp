// The computer players in a small world: the ai.ini numbering over a default and a profile
// folder, the AI variables and AIRun from scripts, the script slots, strategies, the LAIKA order,
// the script types, and the start, stop and saved form of the whole AI.
#include "ai/ai_game.h"
#include "ai/ai_scripts.h"
#include "ai/ai_types.h"
#include "ai/ai_world.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "engine/core/crc32.h"

#include "game/objects/sc_registry.h"
#include "game/world/state_hashes.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "object/threadable.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "session/basic_game.h"
#include "session/saved_game_file.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The default folder names Zeta, Alpha (twice), Mid and two variables; the profile folder "pro"
// (profile PRO) adds Beta and a third variable; ".hidden" is no profile.
const char* const kAIFiles[][2] = {
    {"data/ai/ai.ini",
     "[SquadStates]\nZeta=\nAlpha=\n[GAIKAStrat]\nMid=\n[EconomyScripts]\nAlpha=\n"
     "[Vars.Easy]\nV_b=3\n[Vars.Normal]\nV_a=0x21\nV_b=4\n[Vars.Hard]\nV_a=9\n"
     "[Scripts]\nMain.zs=void\nMid.zs=void, GAIKA gaika\nOnlyDefault.zs=void\nBoth.zs=void\n"
     "Consts.zs=void, int *r\nBits.zs=void, int *r, int player\nBroken.zs=void\nForever.zs=void\n"
     "Types.zs=void, int *r, Squad sq, int g\n"
     "Player.zs=void, int *r\n"
     "Masks.zs=void, int *r\n"},
    {"data/ai/pro/ai.ini", "[SquadStates]\nBeta=\n[Vars.Normal]\nV_c=7\n[Scripts]\nBoth.zs=void\n"},
    {"data/ai/.hidden/ai.ini", "[SquadStates]\nHidden=\n"},
    {"data/ai/Main.zs", "// void\nSleep(100000);\n"},
    {"data/ai/Mid.zs", "// void, GAIKA gaika\nSleep(1000);\n"},
    {"data/ai/Forever.zs", "// void\nfor (;;) Sleep(1000);\n"},
    {"data/ai/OnlyDefault.zs", "// void\nSetAIVar(AIGetPlayer(), V_c, 99);\n"},
    {"data/ai/Both.zs", "// void\nSetAIVar(AIGetPlayer(), V_c, 1);\n"},
    {"data/ai/pro/Both.zs", "// void\nSetAIVar(AIGetPlayer(), V_c, 2);\n"},
    {"data/ai/Masks.zs", "// void, int *r\nr = AI_ALL * 100 + AI_FRIENDLY * 10 + AI_STAYING;\n"},
    {"data/ai/Consts.zs", "// void, int *r\nr = Alpha * 1000 + Beta * 100 + Mid * 10 + Zeta + SS_IDLE + V_c * 10000;\n"},
    {"data/ai/Bits.zs",
     "// void, int *r, int player\nr = 0;\nif (AIVar(player, V_a, 5)) r += 1;\nif (AIVar(player, V_a, 1)) r += 2;\n"
     "if (AIVar(player, V_a, 32)) r += 4;\nif (AIVar(player, V_a, -1)) r += 8;\nSetAIVar(player, V_b, 3, true);\n"
     "SetAIVar(player, V_b, 40, true);\nr += 100 * AIVar(player, V_b) + 10000 * AIVar(17, V_b);\n"},
    {"data/ai/Broken.zs", "// void\nthis is no script\n"},
    {"data/ai/Types.zs", "// void, int *r, Squad sq, int g\nr = sq + GetGAIKA(g).ID * 100000;\n"},
    {"data/ai/Player.zs",
     "// void, int *r\nint m;\nm = 2;\nr = 0;\nif (CheckUEnabled(m, 1, -1, 3, true)) r = m;\n"
     "if (UType(3, true) == \"RPrinciple\") r += 100;\nif (!IsWaterLsa(70000)) r += 1000;\n"
     "r += 10000 * MilUnits(1) + 100000 * Ships(1, 0);\n"},
    {"data/ai/AIOTrain.zs", "// void, int nSetIdx, str UnitType, int nCount\nSleep(1);\n"},
};

struct ComputerPlayers : ::testing::Test {
    ComputerPlayers() {
        w.WriteFiles(kAIFiles);
        FillAIScriptModuleSlot();
        EXPECT_EQ(w.SetupScripts(), nullptr);
        EXPECT_EQ(w.RegisterClasses(), nullptr);
        RegisterComputerPlayerClass();
        w.StartScheduler();
        failed = CompileAllAIScripts();
    }
    ~ComputerPlayers() override {
        AIDoneGame();
        SetAIEnabled(false);
        SetAIAnnounceHook(nullptr);
    }

    // A computer player of player index p, in the player's record.
    CZRAI* Add(int32_t p, uint16_t gaikas, std::string profile, uint16_t difficulty, int32_t settlements = 0) {
        auto* ai = new CZRAI(w.scheduler.get(), p, gaikas, std::move(profile), difficulty);
        GetWorld().State().players[p].ai = ai;
        ai->Start(settlements);
        return ai;
    }
    int32_t RunInt(int32_t player, const char* script, std::vector<int32_t> ints = {}) {
        int32_t r = -12345;
        EXPECT_EQ(RunAIIntScript(ResolveAIScriptName(player, script), player, &r, ints), nullptr) << script;
        return r;
    }

    zrtest::CTestWorld w;
    int32_t failed = 0;
};

TEST_F(ComputerPlayers, NamesAreNumberedOnceInByteOrderOverEveryFolder) {
    const TZRAINames& n = GetAINames();
    EXPECT_EQ(n.profiles, (std::vector<std::string>{"PRO"}));
    EXPECT_EQ(n.states, (std::vector<std::string>{"Alpha", "Beta", "Mid", "Zeta"}));
    EXPECT_EQ(n.vars, (std::vector<std::string>{"V_a", "V_b", "V_c"}));
    EXPECT_EQ(GetAIStateName(0), "SS_IDLE");
    EXPECT_EQ(GetAIStateName(2), "Beta");
    EXPECT_EQ(GetAIStateName(5), "?!?");
    EXPECT_EQ(GetAIVarName(3), "?!?");
    EXPECT_EQ(FindAIStateValue("Hidden"), -1);
    // The names are constants of the scripts.
    EXPECT_EQ(RunInt(0, "Consts.zs"), 1 * 1000 + 2 * 100 + 3 * 10 + 4 + 0 + 2 * 10000);
    // The mask constants, AI_ALL (0xFFFF) beyond the names' range among them.
    EXPECT_EQ(RunInt(0, "Masks.zs"), 0xFFFF * 100 + 3 * 10 + 4);
    // Broken.zs and the four order scripts this folder lacks failed; the rest are there.
    EXPECT_EQ(failed, 5);
    EXPECT_EQ(GetScriptLibrary().Find("data/ai/Broken.zs"), nullptr);
    EXPECT_NE(GetScriptLibrary().Find("data/ai/PRO/Both.zs"), nullptr);
    EXPECT_NE(GetScriptLibrary().Find("data/ai/AIOTrain.zs"), nullptr);
}

// A new game runs the computer players as the host of a network game says, whatever this
// computer's "Config.ini" holds; without the host's word the configuration holds, and a restored
// game keeps the switch its load set.
TEST_F(ComputerPlayers, ANewNetworkGameFollowsTheHostsSwitchOverTheConfiguration) {
    InstallComputerPlayerPort();
    struct {
        const char* config;
        int32_t host;
        bool fresh, before, after;
    } const cases[] = {
        {"1", 0, true, true, false},  {"0", 1, true, false, true},   {"1", -1, true, false, true},
        {"0", -1, true, true, false}, {"0", 1, false, false, false}, {"1", 0, false, true, true},
    };
    for (const auto& c : cases) {
        w.WriteFile("Config.ini", std::string("[system]\nAIEnabled=") + c.config + "\n");
        SetAIEnabled(c.before);
        GetWorld().Ports().ai->CompileAtGameStart(c.fresh, c.host);
        EXPECT_EQ(IsAIEnabled(), c.after) << "config " << c.config << ", host " << c.host << ", fresh " << c.fresh;
    }
    RemoveComputerPlayerPort();
}

// A map tried out from the editor shows its maker the AI scripts that do not compile, on the
// console; any other game only logs them.
TEST_F(ComputerPlayers, ACompileErrorReachesTheConsoleOnlyInATestRunFromTheEditor) {
    struct TConsole : IZRConsole {
        void Print(const char* line) override { lines.push_back(line); }
        std::vector<std::string> lines;
    } console;
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    EXPECT_FALSE(CompileAIScript("data/ai/Broken.zs", "void"));
    EXPECT_TRUE(console.lines.empty());
    GetBasicGame().localIsTestRun = 1;
    EXPECT_FALSE(CompileAIScript("data/ai/Broken.zs", "void"));
    EXPECT_TRUE(CompileAIScript("data/ai/Both.zs", "void"));
    ResetBasicGame();
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].rfind("Error compiling data/ai/Broken.zs: ", 0), 0u) << console.lines[0];
}

TEST_F(ComputerPlayers, VariablesComeFromTheDifficultysSectionProfileFirst) {
    CZRAI* normal = Add(0, 4, "", 2);
    CZRAI* pro = Add(1, 4, "PRO", 2);
    CZRAI* easy = Add(2, 4, "PRO", 1);
    CZRAI* odd = Add(3, 4, "", 4);
    EXPECT_EQ(normal->Vars(), (std::vector<int32_t>{0x21, 4, 0}));
    EXPECT_EQ(pro->Vars(), (std::vector<int32_t>{0x21, 4, 7}));
    EXPECT_EQ(easy->Vars(), (std::vector<int32_t>{0, 3, 0}));
    EXPECT_EQ(odd->Vars(), (std::vector<int32_t>{0, 0, 0}));  // difficulty 4 loads nothing
    // Bit 5 of 0x21 is set, bit 1 not; bits outside 0..31 answer false and set nothing; player
    // 17 has no variables.
    EXPECT_EQ(RunInt(0, "Bits.zs", {1}), 1 + 100 * (4 | 8));
}

TEST_F(ComputerPlayers, AIRunFindsTheProfilesScriptFirstAndTheDefaultOtherwise) {
    CZRAI* plain = Add(0, 4, "", 2);
    CZRAI* pro = Add(1, 4, "PRO", 2);
    const std::pair<int32_t, const char*> runs[] = {{1, "Both.zs"}, {2, "Both.zs"}, {2, "OnlyDefault.zs"}, {2, "Nowhere.zs"}};
    std::vector<int32_t> seen;
    for (const auto& r : runs) {
        const std::string text = "// void\nAIRun(" + std::to_string(r.first) + ", \"" + r.second + "\");\n";
        ASSERT_EQ(GetScriptLibrary().CompileAndStore("probe", text.c_str(), "void", true), nullptr);
        ASSERT_EQ(GetScriptLibrary().Run("probe", nullptr, 0), nullptr);
        seen.push_back((r.first == 1 ? plain : pro)->Vars()[2]);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 99, 99}));  // an unknown script does nothing
}

TEST_F(ComputerPlayers, SlotsFollowTheGAIKAAndSettlementCounts) {
    CZRAI* ai = Add(4, 40, "", 2, 6);
    EXPECT_EQ(ai->GetMaxScripts(), 78u);
    EXPECT_EQ(ai->GetMaxThreads(), 79u);
    EXPECT_EQ(ai->StrategySlot(7), 39u);
    EXPECT_EQ(ai->EconomySlot(2), 74u);
    // Main.zs took slot 3; the strategy of GAIKA 7 runs in slot 39 and reads as none once ended.
    EXPECT_NE(ai->GetScriptThread(3), nullptr);
    const uint16_t mid = static_cast<uint16_t>(FindAIStateValue("Mid"));
    ai->SetGAIKAStrat(7, mid);
    EXPECT_NE(ai->GetScriptThread(39), nullptr);
    EXPECT_EQ(ai->GetGAIKAStrat(7), mid);
    w.Run(5000);
    EXPECT_EQ(ai->GetGAIKAStrat(7), 0);
    EXPECT_EQ(ai->LAIKAs()[7].strat, 0);
    ai->SetGAIKAStrat(7, mid);
    ai->SetGAIKAStrat(7, 0);  // stops it and starts nothing
    EXPECT_EQ(ai->GetScriptThread(39), nullptr);
    EXPECT_EQ(ai->GetGAIKAStrat(0), 0);
    // Every general slot 3..31 busy: no further script starts; 0..2 are never chosen.
    for (uint32_t s = 4; s < 32; ++s) EXPECT_EQ(ai->RunScript("Forever.zs", -1), static_cast<int32_t>(s));
    EXPECT_EQ(ai->RunScript("Forever.zs", -1), -1);
    EXPECT_EQ(ai->GetScriptThread(0), nullptr);
    EXPECT_EQ(ai->RunScript("Broken.zs", 0), -1);   // not compiled
    EXPECT_EQ(ai->RunScript("Forever.zs", 78), -1);  // beyond the slots
    // The execution AI steps every 500 ms on thread 1 and starts the order in slot 2.
    ai->GetExecutionAI().AddOrder(5, kOrderTrain, 0, 0, "Soldier", 1);
    const uint32_t step = ai->FindThread(CZRAI::kStepThread)->time;
    w.Run(step - 1);
    EXPECT_EQ(ai->GetExecutionAI().Orders()[0].kind, kOrderTrain);
    w.Run(step);
    EXPECT_EQ(ai->GetExecutionAI().Orders()[0].kind, kOrderFree);
    EXPECT_NE(ai->GetScriptThread(2), nullptr);
    EXPECT_EQ(ai->FindThread(CZRAI::kStepThread)->time, step + CZRAI::kStepInterval);
}

TEST_F(ComputerPlayers, RaisingAndLoweringALAIKAsPriorityKeepsArrivalOrder) {
    CZRAI* ai = Add(0, 6, "", 2);
    auto order = [&] {
        std::vector<uint16_t> o;
        for (const TZRLAIKA& l : ai->LAIKAs()) o.push_back(l.GAIKA);
        for (size_t g = 0; g < ai->GAIKAMap().size(); ++g) EXPECT_EQ(ai->LAIKAs()[ai->GAIKAMap()[g]].GAIKA, g);
        return o;
    };
    struct TStep {
        size_t position;
        int32_t priority;
        std::vector<uint16_t> expected;
    };
    const TStep steps[] = {
        {3, 5, {0, 3, 1, 2, 4, 5}},  // before every lower record
        {4, 5, {0, 3, 4, 1, 2, 5}},  // behind the equal one that came first
        {0, 9, {0, 3, 4, 1, 2, 5}},  // position 0 never moves
        {1, 1, {0, 4, 3, 1, 2, 5}},  // lowered behind the higher ones only
        {6, 9, {0, 4, 3, 1, 2, 5}},  // beyond the records
    };
    for (const TStep& s : steps) {
        ai->SetLAIKAPriority(s.position, s.priority);
        EXPECT_EQ(order(), s.expected) << s.position << " " << s.priority;
    }
    EXPECT_EQ(ai->LAIKAs()[1].flags, 1);
    EXPECT_EQ(ai->LAIKAs()[5].flags, 0);
    ai->LAIKAs()[5].flags = 0;
    ai->SetLAIKAPriority(5, ai->LAIKAs()[5].priority);  // the same value: not even the flag
    EXPECT_EQ(ai->LAIKAs()[5].flags, 0);
}

TEST_F(ComputerPlayers, TheScriptTypesConvertAndAFreedSquadListStaysFreed) {
    EXPECT_EQ(RunInt(0, "Types.zs", {0x123, 5}), 0x123 + 5 * 100000);
    // A SquadList variable starts as -1.
    CScriptStack st;
    uint8_t frame[16] = {};
    st.base = frame;
    st.size = sizeof frame;
    ASSERT_NE(GetScriptEngine().Native(5 * kTypeSquadList), nullptr);
    GetScriptEngine().Native(5 * kTypeSquadList)(st, ScriptOperand{});
    EXPECT_EQ(st.PopI32(), -1);
    // Destroying a copy frees the slot for all copies; the next list in that slot is another one.
    const int32_t first = AllocSquadList();
    const int32_t copy = first;
    SquadListAdd(first, 0x21);
    st.PushI32(copy);
    GetScriptEngine().Native(5 * kTypeSquadList + 2)(st, ScriptOperand{});
    EXPECT_EQ(GetSquadList(first), nullptr);
    const int32_t second = AllocSquadList();
    EXPECT_EQ(second % kSquadListPoolSize, first % kSquadListPoolSize);
    EXPECT_NE(second, first);
    EXPECT_FALSE(SquadListAdd(first, 0x31));
    ASSERT_NE(GetSquadList(second), nullptr);
    EXPECT_TRUE(GetSquadList(second)->empty());
    FreeSquadList(-1);
    FreeSquadList(first);  // stale: nothing
    EXPECT_NE(GetSquadList(second), nullptr);
}

// The player-wide natives as scripts call them: a reference written through, a text result.
TEST_F(ComputerPlayers, PlayerNativesRunFromScripts) {
    EXPECT_EQ(failed, 5);  // Broken.zs and four order scripts, as above
    EXPECT_EQ(RunInt(0, "Player.zs"), 10 + 100 + 1000);
}

// The frozen registration order of the computer players' natives (their indices in compiled code).
TEST_F(ComputerPlayers, TheNativeTableIsFrozen) {
    std::vector<std::string> rows;
    for (const TZRAINativeRow& r : GetAINativeRows()) rows.push_back(std::string(r.name) + "|" + r.signature);
    ASSERT_GE(rows.size(), 40u);
    std::vector<std::string> settlementRows(rows.begin() + 40, rows.end());
    rows.resize(40);
    EXPECT_EQ(rows, (std::vector<std::string>{"GetGAIKA|", "GAIKA::ID|", "AIGetPlayer|int",
                                              "AIO_SendSquad|void, int nSquad, int nGAIKA, int nWeight",
                                              "AIO_Train|void, int nSetIdx, str UnitType, int nCount, int nWeight",
                                              "MilUnits|int, int idPlayer", "MilEval|int, int idPlayer",
                                              "AllyMilUnits|int, int idPlayer", "AllyMilEval|int, int idPlayer",
                                              "EnemyMilUnits|int, int idPlayer", "EnemyMilEval|int, int idPlayer",
                                              "Strongholds|int, int idPlayer", "AllyStrongholds|int, int idPlayer",
                                              "EnemyStrongholds|int, int idPlayer", "Villages|int, int idPlayer",
                                              "AllyVillages|int, int idPlayer", "EnemyVillages|int, int idPlayer",
                                              "Outposts|int, int idPlayer", "AllyOutposts|int, int idPlayer",
                                              "EnemyOutposts|int, int idPlayer", "Count|int, int idPlayer, str class",
                                              "AllyCount|int, int idPlayer, str class",
                                              "EnemyCount|int, int idPlayer, str class", "GAIKA::LSA|int, GAIKA gaika",
                                              "LSA|int, int x, int y", "LSA|int, point pt", "Obj::LSA|int, Obj obj",
                                              "CheckLsaPath|int, int lsaSrc, int lsaDst, int playerId",
                                              "Ships|int, int idPlayer, int lsa", "AllyShips|int, int idPlayer, int lsa",
                                              "EnemyShips|int, int idPlayer, int lsa",
                                              "ShipNeeds|int, int idPlayer, int lsa",
                                              "ClrShipNeeds|void, int idPlayer, int lsa",
                                              "IncShipNeeds|void, int idPlayer, int lsa", "IsWaterLsa|bool, int lsa",
                                              "UType|str, int nType, bool bRome", "UTech|str, int nType, bool bRome",
                                              "UTrainCmd|str, int nType, bool bRome", "UEnabled|bool, int mask, int bit",
                                              "CheckUEnabled|bool, int *mask, int idPlayer, int max, int nType, bool bRome"}));
    // Settlements, research and budgets, then the control of computer players.
    // The squad families follow these and pin their own rows (squad_natives_test.cpp).
    const std::vector<std::string> wantSettlement{
        "Settlement::UnitsInHolderEval|int, Settlement s", "Settlement::NumTowers|int, Settlement s",
        "Settlement::NumTowersBroken|int, Settlement s", "Settlement::NumGates|int, Settlement s",
        "Settlement::NumGatesBroken|int, Settlement s", "Settlement::EvalDefences|int, Settlement s",
        "Settlement::FindCatapultSpot|point, Settlement s, point pt", "Settlement::BestGate|Gate, Settlement s, point pt",
        "Settlement::OpenAllGates|void, Settlement s", "Settlement::IdleAllGates|void, Settlement s",
        "Building::IsVeryBroken|bool, Building b", "Settlement::CanBeCaptured|bool, Settlement s",
        "Settlement::IsStronghold|bool, Settlement s", "Settlement::IsGaulStronghold|bool, Settlement s",
        "Settlement::IsRomeStronghold|bool, Settlement s", "Settlement::IsVillage|bool, Settlement s",
        "Settlement::IsGaulVillage|bool, Settlement s", "Settlement::IsRomeVillage|bool, Settlement s",
        "Settlement::IsOutpost|bool, Settlement s", "Settlement::IsGaulOutpost|bool, Settlement s",
        "Settlement::IsRomeOutpost|bool, Settlement s", "Settlement::IsShipyard|bool, Settlement s",
        "Settlement::IsAlly|bool, Settlement s, int idPlayer", "Settlement::IsEnemy|bool, Settlement s, int idPlayer",
        "Settlement::IsOwn|bool, Settlement s, int idPlayer", "Settlement::IsIndependent|bool, Settlement s",
        "Settlement::GetRel|int, Settlement s, int idPlayer", "Settlement::MaxPopulation|int, Settlement s",
        "Settlement::BestToSupply|Settlement, Settlement s", "SettlementCount|int, point around, int dist, str class",
        "FindRuins|Obj, point around, int dist, int level", "Settlement::BestBarrack|Barrack, Settlement s, int nMinQueue",
        "Settlement::FindBuilding|Building, Settlement s, str base_class", "Building::IsBarrack|bool, Building b",
        "Building::IsGaulBarrack|bool, Building b", "Building::IsRomeBarrack|bool, Building b",
        "SetToIdx|int, Settlement pSet", "IdxToSet|Settlement, int nSetIdx", "MaxSetIdx|int",
        "Settlement::GetEconomyScript|int, Settlement s, int idPlayer", "Settlement::RunEconomyScript|void, Settlement s, int es",
        "Settlement::EconomyScript|int, Settlement s", "Settlement::GetGaika|GAIKA, Settlement s",
        "Settlement::CancelSupply|void, Settlement s", "Settlement::UpgradeBestBarrack|bool, Settlement s, int n",
        "Settlement::RepairAll|void, Settlement s", "Settlement::WaterLsa|int, Settlement set",
        "Settlement::LandLsa|int, Settlement set",
        "NearestStronghold|Settlement, point pt, int idPlayer, int fltPlayer",
        "NearestStronghold|Settlement, point pt, int idPlayer", "NearestStronghold|Settlement, point pt",
        "NearestSet|Settlement, point pt, str type, int idPlayer, int fltPlayer",
        "NearestSet|Settlement, point pt, str type, int idPlayer", "NearestSet|Settlement, point pt",
        "IsResearched|bool, Settlement set, str research", "IsResearched|bool, int idPlayer, str research",
        "IsResearching|bool, Settlement set, str research", "IsResearching|bool, int idPlayer, str research",
        "GetCmdCost|bool, str cmd, int *gold, int *food", "Settlement::CanAfford|bool, Settlement set, int gold, int food",
        "Settlement::CanAfford|bool, Settlement set, str cmd", "Settlement::CanAfford|bool, Settlement set, str cmd, int nCount",
        "Settlement::CanResearch|bool, Settlement set, str research", "Settlement::Research|void, Settlement set, str research",
        "Settlement::Reserve|int, Settlement set", "Settlement::StopReserving|void, Settlement set",
        "Settlement::ReserveFor|bool, Settlement set, str tech, int percent", "Settlement::GoldSpentOnArmy|int, Settlement set",
        "Settlement::SpentGoldOnArmy|void, Settlement set, int amount", "Settlement::GoldSpentOnTech|int, Settlement set",
        "Settlement::SpentGoldOnTech|void, Settlement set, int amount",
        "Settlement::CheckTechBudget|bool, Settlement set, str tech, int budget",
        "AIRun|int, str script", "AIExecCmd|void, Obj obj, str signature", "IsAIShow|bool", "ScrollTo|void, point pt, int ms",
        "AIH_UnitBuilt|void,       Unit unit", "ViewSlot|point", "AIAssist|void", "AIStart|void, int player",
        "AIStart|void, int player, str profile", "AIStart|void, int player, str profile, int difficulty",
        "AIStop|void, int player", "CheckLP|void", "SendSquadToLsaX|void", "GetMouseXY|void"};
    settlementRows.resize(std::min(settlementRows.size(), wantSettlement.size()));
    EXPECT_EQ(settlementRows, wantSettlement);
}

std::string SaveAI() {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { ZRAIPersist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

// Read as a current saved game's would be (the version its file head gives).
ErrName LoadAI(const std::string& bytes, uint32_t version = kSavedGameVersion) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    uint32_t& loaded = GetWorld().State().loadedVersion;
    const uint32_t kept = loaded;
    loaded = version;
    ErrName err = PersistCatch([&] { ZRAIPersist(s); });
    loaded = kept;
    return err;
}

TEST_F(ComputerPlayers, WithTheAIOffASaveHoldsOnlyTheTwoFlags) {
    SetAIEnabled(false);
    w.NewWorldMap(1024, 1024);
    AIInitGame(TZRAIGameStart{}, false);
    EXPECT_FALSE(IsAIInitted());
    EXPECT_EQ(GetGlobalAI(), nullptr);
    EXPECT_EQ(SaveAI(), std::string(8, '\0'));
}

// The squads' "Peaceful" and "Animal" classes are looked up once per class registry; a game's
// end forgets them, since the next game's registry may be allocated where this one was.
TEST_F(ComputerPlayers, AGamesEndForgetsTheCivilClassesItLookedUp) {
    SetAIEnabled(true);
    w.NewWorldMap(1024, 1024);
    AIInitGame(TZRAIGameStart{}, false);
    const CZRScriptClass* const some = reinterpret_cast<const CZRScriptClass*>(&w);
    AIWorld().civil = {GetSCRegistry(), some, some};
    AIDoneGame();
    EXPECT_EQ(AIWorld().civil.registry, nullptr);
    EXPECT_EQ(AIWorld().civil.peaceful, nullptr);
    EXPECT_EQ(AIWorld().civil.animal, nullptr);
}

TEST_F(ComputerPlayers, ASavedAIComesBackWhateverTheConfigurationSays) {
    SetAIEnabled(true);
    w.NewWorldMap(1024, 1024);
    TZRAIGameStart start;
    start.slots[1] = {true, "PRO", 2};
    start.slots[3] = {true, "", 2};  // no profile: no computer player
    start.slots[5] = {true, "default", 3};
    AIInitGame(start, false);
    ASSERT_TRUE(IsAIInitted());
    ASSERT_NE(GetGlobalAI(), nullptr);
    CZRAI* pro = GetComputerPlayer(1);
    ASSERT_NE(pro, nullptr);
    EXPECT_EQ(GetComputerPlayer(3), nullptr);
    ASSERT_NE(GetComputerPlayer(5), nullptr);
    w.Run(100);
    pro->Vars()[0] = -5;
    pro->GetExecutionAI().AddOrder(6, kOrderTrain, 2, 0, "Archer", 3);  // pending until the next step
    pro->GetExecutionAI().AddOrder(4, kOrderUpgrade, 1, 0);
    if (pro->LAIKAs().size() > 2) pro->SetLAIKAPriority(pro->LAIKAs().size() - 1, 8);
    const std::vector<int32_t> vars = pro->Vars();
    const std::vector<TZRLAIKA> laikas = pro->LAIKAs();
    const std::vector<uint16_t> gaikaMap = pro->GAIKAMap();
    const std::vector<TZRAIOrder> orders = pro->GetExecutionAI().Orders();
    const size_t gaikas = GetGlobalAI()->GetGAIKACount();
    const uint32_t step = pro->FindThread(CZRAI::kStepThread)->time;
    ASSERT_GT(step, w.Now());
    const std::string bytes = SaveAI();
    // The layout is pinned whole: a round trip through the same code cannot see a drift. The
    // script squad lists take 12 bytes a slot of the pool (all 1024 unused here).
    EXPECT_EQ(bytes.size(), 1108u + 1024u * 12u);
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), 0x7B4D9A3Eu);

    SetAIEnabled(false);  // as Config.ini might say now
    ASSERT_EQ(LoadAI(bytes), nullptr);
    EXPECT_TRUE(IsAIEnabled());
    EXPECT_TRUE(IsAIInitted());
    ASSERT_NE(GetGlobalAI(), nullptr);
    EXPECT_EQ(GetGlobalAI()->GetGAIKACount(), gaikas);
    CZRAI* back = GetComputerPlayer(1);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, pro);
    EXPECT_EQ(back->GetProfile(), "PRO");
    EXPECT_EQ(back->Vars(), vars);
    EXPECT_EQ(back->LAIKAs(), laikas);
    EXPECT_EQ(back->GAIKAMap(), gaikaMap);
    EXPECT_EQ(back->GetExecutionAI().Orders(), orders);
    EXPECT_EQ(back->GetExecutionAI().Orders()[0].unitClass, "Archer");
    EXPECT_EQ(GetComputerPlayer(3), nullptr);
    EXPECT_NE(GetComputerPlayer(5), nullptr);
    // It goes on: the pending train order starts at the step it was due at, which keeps the
    // player's phase.
    ASSERT_NE(back->FindThread(CZRAI::kStepThread), nullptr);
    EXPECT_EQ(back->FindThread(CZRAI::kStepThread)->time, step);
    w.Run(step);
    EXPECT_EQ(back->GetExecutionAI().Orders()[0].kind, kOrderFree);

    // A saved player in another player's slot fails the load and leaves no AI behind.
    std::string forged = bytes;
    const std::string marker = std::string("\x01\x00\x00\x00", 4) + "\x03\x00\x00\x00PRO";
    const size_t at = forged.find(marker);
    ASSERT_NE(at, std::string::npos);
    forged[at] = 2;
    EXPECT_STREQ(LoadAI(forged), ERR_INVALIDFORMAT);
    EXPECT_EQ(GetComputerPlayer(1), nullptr);
    EXPECT_EQ(GetGlobalAI(), nullptr);
}

TEST_F(ComputerPlayers, EightComputerPlayersStepAndWakeOnTicksOfTheirOwn) {
    // Ticks of 150 ms, as the game runs them; the steps come every 500 ms.
    constexpr uint32_t kTick = 150;
    SetAIEnabled(true);
    w.NewWorldMap(1024, 1024);
    TZRAIGameStart start;
    for (int32_t p = 0; p < 8; ++p) start.slots[p] = {true, "default", 2};
    AIInitGame(start, false);
    const uint32_t begin = w.Now();
    std::vector<uint32_t> steps, mains;
    for (int32_t p = 0; p < 8; ++p) {
        CZRAI* ai = GetComputerPlayer(p);
        ASSERT_NE(ai, nullptr);
        const ThreadEntry* step = ai->FindThread(CZRAI::kStepThread);
        const ThreadEntry* main = ai->FindThread(kScriptThreadIdBase + CZRAI::kFirstFreeSlot);
        ASSERT_NE(step, nullptr);
        ASSERT_NE(main, nullptr);
        steps.push_back(static_cast<uint32_t>(step->time));
        mains.push_back(static_cast<uint32_t>(main->time));
    }
    // The main scripts wake within the first cycle, each on a tick of its own: what they repeat
    // every 500 ms, 2 s or 12 s never comes for two players on one tick.
    std::set<uint32_t> mainTicks;
    for (uint32_t at : mains) {
        EXPECT_LT(at - begin, CZRAI::kPhaseCycle);
        mainTicks.insert(at / kTick);
    }
    EXPECT_EQ(mainTicks.size(), 8u);
    // Each player steps with its main script (the step first), so that an order a round adds
    // waits a whole step. Over two cycles the 48 steps fall on every tick, at most three on one.
    const uint32_t from = begin + 7 * kTick, to = from + 2 * CZRAI::kPhaseCycle;
    std::map<uint32_t, int> perTick;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i], mains[i]) << "player " << i;
        for (uint32_t at = steps[i]; at < to; at += CZRAI::kStepInterval)
            if (at >= from) ++perTick[at / kTick];
    }
    EXPECT_EQ(perTick.size(), 2 * CZRAI::kPhaseCycle / kTick);
    for (const auto& [tick, count] : perTick) EXPECT_LE(count, 3) << "tick " << tick;
    // A computer player started later in the game takes the same place in the cycle.
    w.Run(begin + 7777);
    ASSERT_TRUE(AIStartPlayer(3, nullptr, 0));
    CZRAI* late = GetComputerPlayer(3);
    ASSERT_NE(late, nullptr);
    const uint32_t lateMain = static_cast<uint32_t>(late->FindThread(kScriptThreadIdBase + CZRAI::kFirstFreeSlot)->time);
    EXPECT_GE(lateMain, w.Now());
    EXPECT_EQ((lateMain - mains[3]) % CZRAI::kPhaseCycle, 0u);
    EXPECT_EQ((static_cast<uint32_t>(late->FindThread(CZRAI::kStepThread)->time) - steps[3]) % CZRAI::kStepInterval, 0u);
}

TEST_F(ComputerPlayers, APlayerWhoseGameIsOverLosesItsComputerPlayerAndTheOthersPlayOn) {
    SetAIEnabled(true);
    w.NewWorldMap(1024, 1024);
    TZRAIGameStart start;
    start.slots[1] = {true, "PRO", 2};
    start.slots[5] = {true, "default", 3};
    AIInitGame(start, false);
    ASSERT_NE(GetComputerPlayer(1), nullptr);
    w.Run(600);
    AIDeletePlayer(1);
    AIDeletePlayer(1);   // already gone
    AIDeletePlayer(3);   // never had one
    AIDeletePlayer(-1);  // no player
    AIDeletePlayer(16);
    EXPECT_EQ(GetComputerPlayer(1), nullptr);
    ASSERT_NE(GetComputerPlayer(5), nullptr);
    w.Run(w.Now() + 1200);
    // The saved game holds the one left.
    ASSERT_EQ(LoadAI(SaveAI()), nullptr);
    EXPECT_EQ(GetComputerPlayer(1), nullptr);
    EXPECT_NE(GetComputerPlayer(5), nullptr);
}

TEST_F(ComputerPlayers, ObjectsPlacedBeforeTheAIStartsAreAnnouncedOnceInOrder) {
    static std::vector<uint16_t> announced;
    announced.clear();
    SetAIAnnounceHook([](uint16_t h) { announced.push_back(h); });
    std::vector<std::unique_ptr<CZRThreadable>> objects;
    for (int i = 0; i < 3; ++i) objects.push_back(std::make_unique<CZRThreadable>(w.scheduler.get(), true, true));
    const uint16_t h0 = static_cast<uint16_t>(objects[0]->GetHandle()), h1 = static_cast<uint16_t>(objects[1]->GetHandle()),
                   h2 = static_cast<uint16_t>(objects[2]->GetHandle());
    AIAnnounceObject(h2);
    AIAnnounceObject(h0);
    AIAnnounceObject(h1);
    objects[0].reset();  // gone before the AI starts: skipped
    EXPECT_EQ(GetAIPendingObjects().size(), 3u);
    EXPECT_TRUE(announced.empty());
    SetAIEnabled(true);
    w.NewWorldMap(1024, 1024);
    AIInitGame(TZRAIGameStart{}, false);
    EXPECT_EQ(announced, (std::vector<uint16_t>{h2, h1}));
    EXPECT_TRUE(GetAIPendingObjects().empty());
    AIAnnounceObject(h1);
    EXPECT_EQ(announced.size(), 3u);
    // The editor never builds a global AI.
    AIInitGame(TZRAIGameStart{}, true);
    EXPECT_EQ(GetGlobalAI(), nullptr);
    EXPECT_FALSE(IsAIInitted());
}

}  // namespace
