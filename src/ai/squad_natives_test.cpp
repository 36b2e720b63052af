// The squad and squad-list script functions and the AI debugging aids, on the squads' fake world
// with the computer players' script module: squad numbering and fields, one command for a squad's
// members, a hero's wish to join, list walks, GAIKA squad lists, training, the dumps.
#include "ai/ai_control_natives.h"
#include "ai/ai_debug_natives.h"
#include "ai/ai_game.h"
#include "ai/ai_hooks.h"
#include "ai/ai_map_test_util.h"
#include "ai/ai_scripts.h"
#include "ai/ai_settlement_natives.h"
#include "ai/ai_types.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/squad_fake_world_test_util.h"
#include "ai/squad_natives.h"
#include "ai/squads.h"

#include "engine/core/det_math.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "game/world/ports/view.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "script/builtin_types.h"
#include "script/script_compiler.h"
#include "script/script_string.h"
#include "game/world/ports/console.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "script/environment.h"
#include "script/game/env_natives.h"
#include "script/script_engine.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace squadtest;

// The fake world that also takes commands: each unit's queue of command methods (the running one
// first), and what the class of each unit offers.
class CCmdWorld : public CFakeWorld {
public:
    // Front element is the running command, the rest wait behind it. Tests write to it directly to
    // set up a unit in mid-command, and a handle that was never used gets an empty queue on first
    // access.
    std::map<uint16_t, std::vector<std::string>> queue;
    // Filled when a command comes with a point. A later command without one leaves the entry
    // alone, so after "move" then "train" the walk's target can still be read here.
    std::map<uint16_t, TPoint> movedTo;
    std::map<uint16_t, std::string> heirOf;  // a second class the unit's class derives from
    std::vector<uint16_t> detached;
    bool offersTrain = true;
    // The one place that HolderPlace reports for any unit in a holder, with radius 100; the
    // training test computes its expected walking point from these numbers.
    TPoint holderCentre{1000, 500};

    // With all false the running command survives and the waiting ones go: {idle, later} becomes
    // {idle}. The test for an empty queue matters, because begin() + 1 would then lie past the
    // end.
    void ClearCommands(uint16_t h, bool all) override {
        auto& q = queue[h];
        q.erase(q.begin() + (all || q.empty() ? 0 : 1), q.end());
    }
    // The name "nosuch" stands for a command that the unit's class lacks: it is refused and the
    // queue stays as it was. An accepted command goes to the back, so it runs at once only if the
    // queue was empty or the running one is killed afterwards. The target object is ignored, so
    // tests can't check it here.
    bool PushCommand(uint16_t h, const std::string& cmd, uint16_t, const TPoint* pt) override {
        if (cmd == "nosuch") return false;
        queue[h].push_back(cmd);
        if (pt) movedTo[h] = *pt;
        return true;
    }
    // Removing the front promotes the next command. Clearing with all false, pushing "attack" and
    // then killing the running one thus turns {idle, later} into {attack}, while a refused push
    // without the kill leaves {idle}.
    void KillRunning(uint16_t h) override {
        auto& q = queue[h];
        if (!q.empty()) q.erase(q.begin());
    }
    std::vector<std::string> QueuedCommands(uint16_t h) override { return queue[h]; }
    std::string CurrentCommand(uint16_t h) override { return queue[h].empty() ? std::string() : queue[h][0]; }
    // The switch is shared by all units, so a test that turns it off must turn it on again before
    // it checks another unit.
    bool OffersCommand(uint16_t, const std::string& cmd) override { return cmd == "train" && offersTrain; }
    // The count test comes before the indexing so that asking about a unit without a second class
    // doesn't insert an empty entry into heirOf.
    bool IsHeirOf(uint16_t h, const std::string& cls) override {
        return Unit(h).className == cls || (heirOf.count(h) && heirOf[h] == cls);
    }
    void DetachHero(uint16_t h) override { detached.push_back(h); }
    // A holder of 0xFFFF means the unit stands outside; the outputs are then left untouched, so a
    // caller must look at the result before it uses them.
    bool HolderPlace(uint16_t h, TPoint* centre, int32_t* radius) override {
        if (Unit(h).holder == 0xFFFF) return false;
        *centre = holderCentre;
        *radius = 100;
        return true;
    }
    // Ties food to the level to give sums that are easy to check: three soldiers of level 2 carry
    // 3 x 2 x 10 = 60, the number Nums.zs expects.
    int32_t Food(uint16_t h) override { return Unit(h).level * 10; }
};

class CConsoleLines : public IZRConsole {
public:
    std::vector<std::string> lines;
    void Print(const char* line) override { lines.push_back(line); }
};

// Keeps the selection as plain handles in the order they were added, so tests can check the order
// as well as the content, and can preset it by assigning to sel.
class CSelection : public IZRInterface {
public:
    std::vector<uint16_t> sel;
    std::vector<TNotification> notices;
    void Notify(const TNotification& n) override { notices.push_back(n); }
    void AddToSelection(CZRMapObj* o) override;
    void ClearSelection() override { sel.clear(); }
    std::vector<uint16_t> GetSelection() const override { return sel; }
};
void CSelection::AddToSelection(CZRMapObj* o) { sel.push_back(static_cast<uint16_t>(o->GetHandle())); }

// Virtual files for the fixture: the ini names the squad states, strategies, variables and script
// signatures, and the rest are the scripts. Nums, List, Set and Names add a different power of two
// to r for each group of checks that holds, so one number tells which group failed: 509 instead of
// 511 from Nums.zs means that the group worth 2 went wrong. A signature in the ini and the first
// line of its script have to agree.
const char* const kFiles[][2] = {
    {"data/ai/ai.ini",
     "[SquadStates]\nSS_ATTACK=\nSS_TRAIN=\nSS_ENTER=\n[GAIKAStrat]\nGS_HOLD=\n"
     "[Vars.Normal]\nAIMV_Mask=5\nV_Plain=5\nV_Zero=0\n"
     "[Scripts]\nGetGAIKAStrat.zs=void, int *strat, GAIKA g, int player\nNums.zs=void, int *r, Squad sq\nSet.zs=void, int *r, Squad sq\nSend.zs=void, int *r, Squad sq, int g\nList.zs=void, int *r, GAIKA g\nNames.zs=void, int *r\n"},
    {"data/ai/Nums.zs",
     "// void, int *r, Squad sq\npoint p;\npoint c;\npoint d;\nr = 0;\nif (GetSquad(3, 5) == 0x52) r += 1;\n"
     "if (GetSquad(3, 5).Player == 3 && GetSquad(3, 5).No == 5) r += 2;\n"
     "if (sq.TestFlags(0)) r += 4;\nif (sq.Size == 3 && sq.health == 600 && sq.food == 60) r += 8;\n"
     "p = GetSquad(5, 77).pos;\n"
     "if (GetSquad(5, 77).Size == 0 && p.x == -1 && p.y == -1 && !GetSquad(5, 77).TestFlags(0)) r += 16;\n"
     "if (NumSquads(17) == 0 && NumSquads(1) == 2) r += 32;\n"
     "if (sq.Count(\"Soldier\") == 3 && sq.Count(\"Hero\") == 0) r += 64;\n"
     "c = GetSquadCenter(1, 1);\nd = GetSquadCenter(1, 9);\n"
     "if (c.x == 500 && c.y == 500 && d.x == -1 && d.y == -1) r += 128;\n"
     "if (sq.Units.count == 3) r += 256;\n"},
    {"data/ai/List.zs",
     "// void, int *r, GAIKA g\nSquadList l;\nSquadList m;\nint n;\nr = 0;\nGAIKA::GetSquads(g, l);\n"
     "if (l.Size == 2 && l.Eval > 0) r += 1;\nn = 0;\nif (l.Rewind) { n = 1; while (l.Next) n += 1; }\n"
     "if (n == 2 && l.EOL && l.Size == 0 && l.Eval == 0 && l.Cur == 0) r += 2;\n"
     "l.Rewind;\nif (l.Size == 2) r += 4;\n"
     "GAIKA::GetSquads(g, l, AI_COMING, 1);\nif (!l.IsValid) r += 8;\n"
     "m.Add(GetSquad(1, 1));\nif (m.IsValid && m.Size == 1) r += 16;\n"},
    {"data/ai/Set.zs",
     "// void, int *r, Squad sq\nr = 0;\nsq.SetState(SS_TRAIN);\nif (sq.State == SS_TRAIN) r += 1;\n"
     "sq.SetState(SS_ATTACK, 0x30, 0x10);\nif (sq.State == SS_ATTACK && sq.GetFlags == 0x20) r += 2;\n"
     "sq.SetFlags(1, 0x20);\nif (sq.GetFlags == 1 && sq.TestFlags(1) && !sq.TestFlags(3)) r += 4;\n"
     "sq.Lock;\nif (sq.TestFlags(8)) r += 8;\nsq.Unlock;\nif (!sq.TestFlags(8)) r += 16;\n"
     "if (!sq.InHolder && !sq.HasFreedom && sq.AIDest == sq.DestGAIKA && sq.OrderDest == 0) r += 32;\n"
     "GetSquad(1, 99).SetState(SS_TRAIN, 1, 0);\nGetSquad(1, 99).Lock;\nif (GetSquad(1, 99).GetFlags == 0) r += 64;\n"},
    {"data/ai/Send.zs", "// void, int *r, Squad sq, int g\nsq.SendTo(GetGAIKA(g), 7);\nr = sq.OrderDest;\n"},
    {"data/ai/GetGAIKAStrat.zs", "// void, int *strat, GAIKA g, int player\nif (g.ID == 2) strat = GS_HOLD;\n"},
    {"data/ai/Names.zs",
     "// void, int *r\nr = 0;\nif (SS_STR(-3) == \"SS_IDLE\" && SS_STR(SS_TRAIN) == \"SS_TRAIN\") r += 1;\n"
     "if (GS_STR(0) == \"GS_NONE\" && LsaStr(70000) == \"ground\") r += 2;\n"},
};

// Sets up a small game with the fake world behind the squads and two settlements on a text map.
// Player numbers come in two kinds here: the C++ helpers take an index from 0, scripts a number
// from 1, so Made(units, 0) builds a squad of the scripts' player 1.
struct SquadNatives : ::testing::Test {
    // The order counts: the files are written before the scripts are compiled, and the squads'
    // world is set before a unit is announced. The global AI is built from the text map, whose 32
    // x 16 characters against a 2048 x 1024 map make 64 map units per character.
    SquadNatives() {
        w.WriteFiles(kFiles);
        FillAIScriptModuleSlot();
        EXPECT_EQ(w.SetupScripts(), nullptr);
        EXPECT_EQ(w.RegisterClasses(), nullptr);
        RegisterComputerPlayerClass();
        w.StartScheduler();
        SetSquadWorld(&fake);
        SetAIEnabled(true);
        w.NewWorldMap(2048, 1024);
        AIInitGame(TZRAIGameStart{}, false);
        text.AddSettlement(2, 2);
        text.AddSettlement(13, 6);
        auto ga = std::make_unique<CZRGlobalAI>();
        ga->BuildMap(text.input);
        SetGlobalAI(std::move(ga));
        EXPECT_EQ(CompileAllAIScripts(), 5);  // the five order scripts this folder lacks
        GetWorld().Ports().console.Install(&console);
        GetWorld().Ports().ui.Install(&ui);
    }
    // The ports and the squad code hold plain pointers to members of this fixture, which are
    // destroyed right after this body, so they are taken out here. The squad lists live outside
    // the fixture; without the reset, a test that fills the pool would leave none for the next
    // one.
    ~SquadNatives() override {
        GetWorld().Ports().console.Install(nullptr);
        GetWorld().Ports().ui.Install(nullptr);
        AIDoneGame();
        SetAIEnabled(false);
        SetSquadWorld(nullptr);
        ResetSquadLists();
    }
    // The fake's record has to exist before the hook runs, since the hook sorts the new unit into
    // a squad of its owner. Units added near each other can therefore share a squad; tests that
    // need a fixed membership fill fake.units themselves and call Made.
    uint16_t Add(const TZRSquadUnit& u) {
        const uint16_t h = next++;
        fake.units[h].u = u;
        AIOnObjectAdded(h);
        return h;
    }
    // Goes by the squad id kept in the fake unit, so it follows a unit that has been moved to
    // another squad, where a pointer taken earlier would still show the old one.
    TZRSquad* Sq(uint16_t h) { return GetSquadById(fake.units[h].squad); }
    // A fresh squad of player p holding the units, in order.
    TZRSquad* Made(const std::vector<uint16_t>& units, int32_t p = 0) {
        // Bypasses the sorting done for announced units: the squad gets exactly these members, and
        // their order decides who leads and how far a command reaches.
        TZRSquad* sq = GetArmy(p)->NewSquad();
        for (uint16_t h : units) sq->AddUnit(h);
        return sq;
    }
    // Needs the global AI, whose GAIKA count it passes on, so it can't be called before the
    // fixture's constructor has set that up. Until a test calls it, the player has no computer
    // player at all, which SendToQueuesAnOrder uses for its first step.
    CZRAI* Computer(int32_t p) {
        auto* ai = new CZRAI(w.scheduler.get(), p, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "x", 1);
        GetWorld().State().players[p].ai = ai;
        ai->LoadVars();
        return ai;
    }
    // Runs a script with r as its first argument and ints as the ones after it. The odd starting
    // value shows up in the failed comparison if a script stops before it writes r. An error is
    // reported with the collected log, but the test goes on.
    int32_t Run(const char* script, std::vector<int32_t> ints = {}) {
        int32_t r = -12345;
        const ErrName err = RunAIIntScript(std::string("data/ai/") + script, 0, &r, ints);
        if (err) {
            std::string log;
            for (const std::string& l : zrtest::g_LogLines) log += l;
            ADD_FAILURE() << script << ": " << err << "\n" << log;
        }
        return r;
    }

    zrtest::CTestWorld w;
    CCmdWorld fake;
    CConsoleLines console;
    CSelection ui;
    aitest::TTextMap text{aitest::TTextMap::Fill(32, 16, '.')};
    // Handles for fake units start at 100 and are handed out one by one; 9999 serves in the tests
    // as a handle that no unit has.
    uint16_t next = 100;
};

}  // namespace

// Numbering, fields, sums and the neutral answers of a value that names no squad, from a script.
TEST_F(SquadNatives, FieldsFromScripts) {
    // Three soldiers of level 2 at one point end up in one squad. Nums.zs relies on these numbers:
    // size 3, food 60, health 600 (200 each) and centre (500, 500).
    std::vector<uint16_t> hs;
    for (int i = 0; i < 3; ++i) {
        TZRSquadUnit u = Soldier({500, 500});
        u.level = 2;
        hs.push_back(Add(u));
    }
    TZRSquad* sq = Sq(hs[0]);
    ASSERT_NE(sq, nullptr);
    ASSERT_EQ(sq->Size(), 3u);
    // 511 is 1 + 2 + 4 + ... + 256, all nine groups. The first shows how an id is made:
    // GetSquad(3, 5) gives 5 x 16 + (3 - 1) = 0x52, whether or not that squad exists. TestFlags(0)
    // is true for a real squad but false for a missing one, and NumSquads(1) is 2 here although
    // the soldiers share one squad, which has index 1.
    EXPECT_EQ(Run("Nums.zs", {sq->id}), 511);
}

TEST_F(SquadNatives, SettersFromScripts) {
    const uint16_t h = Add(Soldier({500, 500}));
    // 127 is all seven groups. SetState(SS_ATTACK, 0x30, 0x10) has to leave 0x20, so a bit named
    // in both masks ends up cleared. With flags at 1, TestFlags(1) holds and TestFlags(3) doesn't:
    // every bit asked for must be set. The last group writes to squad 99, which doesn't exist, and
    // reads 0 back.
    EXPECT_EQ(Run("Set.zs", {Sq(h)->id}), 127);
}

// SendTo queues a send order for the squad's computer player, unless the squad takes no orders;
// DelOrder cancels it.
TEST_F(SquadNatives, SendToQueuesAnOrder) {
    const uint16_t h = Add(Soldier({500, 500}));
    TZRSquad* sq = Sq(h);
    // Player 1 has no computer player yet, so there is nobody to take the order; the call must
    // simply come back without an error.
    Run("Send.zs", {sq->id, 2});
    CZRAI* ai = Computer(0);
    sq->flags = kSquadNoOrders;
    Run("Send.zs", {sq->id, 2});
    EXPECT_TRUE(ai->GetExecutionAI().Orders().empty());
    sq->flags = 0;
    Run("Send.zs", {sq->id, 2});
    ASSERT_EQ(ai->GetExecutionAI().Orders().size(), 1u);
    const TZRAIOrder& o = ai->GetExecutionAI().Orders()[0];
    EXPECT_EQ(o.kind, kOrderSendSquad);
    // The order names the squad by its index in the army, not by the id that scripts use: for
    // squad 1 of player 1 that is 1, not 0x10.
    EXPECT_EQ(o.first, sq->Index());
    EXPECT_EQ(o.second, 2);
    EXPECT_EQ(o.priority, 7);
    w.WriteFile("data/ai/Del.zs", "// void, Squad sq\nsq.DelOrder;\n");
    ASSERT_TRUE(CompileAIScript("data/ai/Del.zs", "void, Squad sq"));
    const int32_t id = sq->id;
    ScriptArg arg = ScriptArg::Value(&id, 4);
    // A pending order is no squad's order yet; once started it is.
    EXPECT_EQ(RunAIScriptNamed("data/ai/Del.zs", 0, &arg, 1), nullptr);
    EXPECT_EQ(ai->GetExecutionAI().Orders()[0].kind, kOrderSendSquad);
    InstallSquadAccess();
    // Ties the squad to entry 0 of the order list, as a started order would be. DelOrder finds its
    // order through this field, which is why the same call did nothing before. Cancelling marks
    // the entry as free and leaves it in place, so the positions of other orders would hold.
    sq->order = 0;
    EXPECT_EQ(RunAIScriptNamed("data/ai/Del.zs", 0, &arg, 1), nullptr);
    EXPECT_EQ(ai->GetExecutionAI().Orders()[0].kind, kOrderFree);
}

// SetCmd stops after the first hero; ClrCmd empties every queue; a squad that takes no orders
// keeps its state, flags and commands.
TEST_F(SquadNatives, OneCommandForTheMembersUpToTheFirstHero) {
    TZRSquadUnit hero = Soldier({500, 500});
    hero.objFlags = kAIObjHero;
    const uint16_t a = next++, b = next++, c = next++;
    fake.units[a].u = Soldier({500, 500});
    fake.units[b].u = hero;
    fake.units[c].u = Soldier({500, 500});
    // The order soldier, hero, soldier is the point: a is before the hero, b is the hero and c
    // comes after, so c shows where the command stops.
    TZRSquad* sq = Made({a, b, c});
    for (uint16_t h : {a, b, c}) fake.queue[h] = {"idle", "later"};
    sq->flags = kSquadLocked;
    const std::string attack = "attack";
    // Starts from the locked flag alone, sets 0x0010 and clears the lock, which leaves exactly
    // 0x0010. State and flags change for the squad as a whole, although c gets no command.
    SquadMembersCommand(sq, 7, 0x0010, kSquadLocked, &attack, 0xFFFF);
    // The running command is replaced at once; the queued ones are gone.
    EXPECT_EQ(fake.queue[a], std::vector<std::string>{"attack"});
    EXPECT_EQ(fake.queue[b], std::vector<std::string>{"attack"});
    EXPECT_EQ(fake.queue[c], (std::vector<std::string>{"idle", "later"}));
    EXPECT_EQ(sq->state, 7);
    EXPECT_EQ(sq->flags, 0x0010);

    // A command the class lacks: the member keeps its running command and nothing more.
    const std::string none = "nosuch";
    SquadMembersCommand(sq, 7, 0, 0, &none, 0xFFFF);
    EXPECT_EQ(fake.queue[a], std::vector<std::string>{"attack"});

    // With a null command the hero doesn't end the loop: c, which kept {idle, later} above, is
    // emptied too.
    SquadMembersCommand(sq, 8, 0, 0, nullptr, 0xFFFF);
    for (uint16_t h : {a, b, c}) EXPECT_TRUE(fake.queue[h].empty()) << h;

    fake.queue[a] = {"idle"};
    sq->flags = kSquadNoOrders;
    // The clear mask names the very flag that blocks the call. It must not lift itself: the flags
    // are looked at before anything is changed, so the state stays at 8 from the previous step.
    SquadMembersCommand(sq, 9, 0x0020, kSquadNoOrders, &attack, 0xFFFF);
    EXPECT_EQ(sq->state, 8);
    EXPECT_EQ(sq->flags, kSquadNoOrders);
    EXPECT_EQ(fake.queue[a], std::vector<std::string>{"idle"});
    // No squad: nothing, and no crash.
    SquadMembersCommand(nullptr, 1, 1, 1, &attack, 0xFFFF);
}

TEST_F(SquadNatives, EvalAttachWeighsTheHerosOwnSquad) {
    const uint16_t soldier = next++;
    fake.units[soldier].u = Soldier({500, 500});
    TZRSquad* target = Made({soldier});
    // A soldier is refused whatever his squad looks like, since the weight is for heroes.
    EXPECT_EQ(SquadEvalAttach(target, soldier, 30), 0);

    TZRSquadUnit h = Soldier({900, 500});
    h.objFlags = kAIObjHero;
    h.level = 10;
    const uint16_t hero = next++;
    fake.units[hero].u = h;
    // The hero goes in first so that he leads the squad. With the 19 soldiers m is 20, and level
    // 10 gives the factor 10 / 5 + 1 = 3.
    std::vector<uint16_t> army{hero};
    for (int i = 0; i < 19; ++i) {
        army.push_back(next);
        fake.units[next++].u = Soldier({900, 500});
    }
    TZRSquad* own = Made(army);
    ASSERT_EQ(own->Size(), 20u);
    // A squad smaller than n gets the bonus: 20 < 30 gives 90 x 3 = 270, while 20 against 20 gives
    // 1 x 3 = 3. A hero whose squad falls short of n is thus weighed far higher than one whose
    // squad just reaches it.
    EXPECT_EQ(SquadEvalAttach(target, hero, 30), (20 - 30 + 100) * 3);
    EXPECT_EQ(SquadEvalAttach(target, hero, 20), (20 - 20 + 1) * 3);
    // Heading elsewhere than the squad: 0; a value naming no squad: 0.
    own->DestGAIKA = 2;
    EXPECT_EQ(SquadEvalAttach(target, hero, 30), 0);
    EXPECT_EQ(SquadEvalAttach(nullptr, hero, 30), 0);
    EXPECT_EQ(SquadEvalAttach(target, 9999, 30), 0);
}

// Walks, a filter that admits nothing, Add making its list, from a script; GAIKA 1 holds the two
// squads of the settlement at (2, 2).
TEST_F(SquadNatives, ListsFromScripts) {
    const TPoint p = GetGlobalAI()->GetGAIKA(1).centre;
    std::vector<uint16_t> hs;
    // Eleven soldiers at one point are split into two squads, as the next line makes sure; the
    // script's walk and its sizes count on exactly two.
    for (int i = 0; i < 11; ++i) hs.push_back(Add(Soldier(p)));
    ASSERT_EQ(GetGlobalAI()->GetGAIKA(1).squads.size(), 2u);
    // 31 is all five groups. The walk counts 1 for Rewind and 1 for the single Next that succeeds.
    // The Next that fails leaves the cursor at the end, where Size, Eval and Cur are 0 though the
    // list still holds both squads; Rewind brings Size back to 2. A filter that admits nothing
    // leaves the variable without a list, and Add on a variable without one makes it.
    EXPECT_EQ(Run("List.zs", {1}), 31);
    // Every list the script made went with its variables.
    EXPECT_EQ(CountSquadLists(), 0);
}

TEST_F(SquadNatives, ListValuesThatNameNoListAnswerNeutrally) {
    const int32_t v = AllocSquadList();
    SquadListAdd(v, 0x10);
    // The number is kept after the list has been freed, as a second script variable would keep it.
    // It must not pass for a list in use.
    const int32_t stale = v;
    FreeSquadList(v);
    for (int32_t bad : {-1, stale, 5000, 1023}) {
        EXPECT_FALSE(SquadListRewind(bad)) << bad;
        EXPECT_FALSE(SquadListNext(bad)) << bad;
        // The end is the one answer here that isn't false or 0: a loop that runs until EOL has to
        // stop at once on a value without a list.
        EXPECT_TRUE(SquadListEOL(bad)) << bad;
        EXPECT_EQ(SquadListCur(bad), 0u) << bad;
        EXPECT_EQ(SquadListSize(bad), 0) << bad;
        EXPECT_EQ(SquadListTrain(bad, 1, 2, 5, 1, 0xFFFF), 0) << bad;
    }
    // GetSquads frees the old list first, also when nothing is found: the variable ends at -1.
    int32_t var = AllocSquadList();
    SquadListAdd(var, 0x10);
    // GAIKA 2 exists but holds no squad, and the call below asks for GAIKA 900, which doesn't
    // exist. Both must leave -1 and no list behind, so a script can tell an empty result by
    // IsValid.
    GAIKAGetSquads(2, &var, true, 0xFFFF, 1, 7);
    EXPECT_EQ(var, -1);
    EXPECT_EQ(CountSquadLists(), 0);
    GAIKAGetSquads(900, &var, false, 0, 0, 0);
    EXPECT_EQ(var, -1);
}

TEST_F(SquadNatives, AFullPoolLeavesAListVariableAtMinusOne) {
    // Takes every list of the pool, so Add in the script can't get one. The group worth 16, which
    // needs m to be valid with one squad, must then be missing; the other groups aren't looked at.
    for (int32_t i = 0; i < kSquadListPoolSize; ++i) ASSERT_GE(AllocSquadList(), 0);
    EXPECT_EQ(Run("List.zs", {1}) & 16, 0);
}

// Adds the environment that holds each player's "maxtrainlevel". The limit of 5 belongs to player
// number 1, which is owner index 0 of the units made here; no other player has one set.
struct SquadTraining : SquadNatives {
    SquadTraining() {
        CreateEnvironment();
        SetMaxTrainLevel(5);
    }
    ~SquadTraining() override { DeleteEnvironment(); }
    // Static so that the case table's lambdas, which capture nothing in order to fit a plain
    // function pointer, can call it.
    static void SetMaxTrainLevel(int32_t v) { GetEnvironment()->WriteInt(MakePlayerKey(1, "maxtrainlevel").c_str(), v); }
    // A unit of player 0 that is not announced (the test puts it into a squad itself).
    uint16_t Unit(int32_t level, std::vector<std::string> queue = {"idle"}) {
        TZRSquadUnit u = Soldier({500, 500});
        u.level = level;
        const uint16_t h = next++;
        fake.units[h].u = u;
        fake.queue[h] = std::move(queue);
        return h;
    }
    // Puts the units into one new squad and returns a list with just that squad. Training may move
    // units to other squads afterwards, so tests look squads up again through Sq.
    int32_t ListOf(const std::vector<uint16_t>& units) {
        const int32_t v = AllocSquadList();
        SquadListAdd(v, Made(units)->id);
        return v;
    }
};

TEST_F(SquadTraining, WhoMayTrain) {
    const uint16_t fit = Unit(2);
    EXPECT_TRUE(CanTrain(fit));
    struct TCase {
        const char* what;
        void (*change)(SquadTraining&, uint16_t);
    };
    // Each case spoils one thing in a unit that would otherwise be fit. Health 99 is just under
    // half of a soldier's 200. With a limit of 5, level 4 is already too high, because the level
    // must be below the limit minus 1. Owner 1 is player 2, who has no limit set.
    const TCase cases[] = {
        {"hurt below half", [](SquadTraining& t, uint16_t h) { t.fake.units[h].u.health = 99; }},
        {"level at the limit - 1", [](SquadTraining& t, uint16_t h) { t.fake.units[h].u.level = 4; }},
        {"a mage", [](SquadTraining& t, uint16_t h) { t.fake.heirOf[h] = "BaseMage"; }},
        {"no train command", [](SquadTraining& t, uint16_t) { t.fake.offersTrain = false; }},
        {"limit below 2", [](SquadTraining&, uint16_t) { SetMaxTrainLevel(1); }},
        {"another player's limit", [](SquadTraining& t, uint16_t h) { t.fake.units[h].u.owner = 1; }},
    };
    for (const TCase& c : cases) {
        const uint16_t h = Unit(2);
        c.change(*this, h);
        EXPECT_FALSE(CanTrain(h)) << c.what;
        // The command switch and the limit are shared, so both go back to normal before the next
        // case; otherwise it would fail for the previous case's reason.
        fake.offersTrain = true;
        SetMaxTrainLevel(5);
    }
    EXPECT_FALSE(CanTrain(9999));
}

TEST_F(SquadTraining, FewerTrainableThanStartOnStillSendsTheOthersToEnter) {
    // One of each kind: level 2 can train, level 4 is too high to train and stands outside, and
    // the third is as high but already in a holder.
    const uint16_t trainable = Unit(2), veteran = Unit(4), inside = Unit(4);
    fake.units[inside].u.holder = 7;
    const int32_t list = ListOf({trainable, veteran, inside});
    // One trainable unit is fewer than the 3 needed to start, so no training begins and that unit
    // keeps idling. The veteran is sent in and his squad takes the enter state 12; the one inside
    // is left alone. Having sent somebody makes the result 4.
    EXPECT_EQ(SquadListTrain(list, 11, 12, 5, 3, 0xFFFF), 4);
    EXPECT_EQ(fake.queue[veteran], std::vector<std::string>{"enter"});
    EXPECT_EQ(fake.queue[inside], std::vector<std::string>{"idle"});
    EXPECT_EQ(fake.queue[trainable], std::vector<std::string>{"idle"});
    EXPECT_EQ(Sq(veteran)->state, 12);
    // Nobody left to send: nothing decided.
    fake.units[veteran].u.holder = 7;
    EXPECT_EQ(SquadListTrain(list, 11, 12, 5, 3, 0xFFFF), 0);
}

TEST_F(SquadTraining, TrainingEndsWhenNoMoreThanStopOnAreLeft) {
    std::vector<uint16_t> hs;
    for (int i = 0; i < 4; ++i) hs.push_back(Unit(2, {"train"}));
    const int32_t list = ListOf(hs);
    // Four units are training and nStopOn is 5, so 4 <= 5 ends the training for the whole group,
    // and the "train" in their queues is replaced by "enter".
    EXPECT_EQ(SquadListTrain(list, 11, 12, 5, 1, 0xFFFF), 3);
    for (uint16_t h : hs) EXPECT_EQ(fake.queue[h], std::vector<std::string>{"enter"}) << h;
    // Above nStopOn with nobody trainable: training goes on untouched, nobody is sent.
    for (uint16_t h : hs) fake.queue[h] = {"train"};
    const int32_t again = ListOf(hs);
    // Now 4 > 3, so it doesn't end. Units that are already training don't count as trainable, so
    // there is nobody to start with either, and the result is 0.
    EXPECT_EQ(SquadListTrain(again, 11, 12, 3, 1, 0xFFFF), 0);
    for (uint16_t h : hs) EXPECT_EQ(fake.queue[h], std::vector<std::string>{"train"}) << h;
}

TEST_F(SquadTraining, StartingSendsTheTrainableToTrainInTheirOwnSquads) {
    const uint16_t a = Unit(2), b = Unit(2), old = Unit(4);
    const int32_t list = ListOf({a, b, old});
    // Two trainable units meet nStartOn = 2, so training starts. Both are detached first and then
    // share a squad of state 11, apart from the veteran, who is sent in with state 12. Without the
    // split, one squad would need both states at once.
    EXPECT_EQ(SquadListTrain(list, 11, 12, 5, 2, 0xFFFF), 1);
    EXPECT_EQ(fake.detached, (std::vector<uint16_t>{a, b}));
    EXPECT_EQ(fake.queue[a], std::vector<std::string>{"train"});
    EXPECT_EQ(fake.queue[old], std::vector<std::string>{"enter"});
    EXPECT_EQ(Sq(a)->state, 11);
    EXPECT_EQ(Sq(a), Sq(b));
    EXPECT_EQ(Sq(old)->state, 12);
    EXPECT_NE(Sq(old), Sq(a));
}

// Inside a holder the unit first walks to a point around the settlement: radius + 64..128 at a
// whole-degree angle, drawn in that order from the synchronised generator.
TEST_F(SquadTraining, SendToTrainFromAHolderWalksOutFirst) {
    const uint16_t h = Unit(2, {"idle", "later"});
    fake.units[h].u.holder = 7;
    // A copy by value, taken before the call: it foretells the draws without moving the game's own
    // generator. With the holder's radius of 100, r lies between 164 and 228, and an angle of 0
    // would give the point (1000 + r, 500).
    CLcgRandom copy = GetWorld().State().syncRandom;
    const int32_t r = 100 + copy.Random(64, 128);
    const int32_t a = copy.Random(0, 359);
    SendToTrain(h);
    EXPECT_EQ(fake.queue[h], (std::vector<std::string>{"move", "train"}));
    const TPoint expected{1000 + static_cast<int32_t>(ScaleCosDeg(r, a)), 500 + static_cast<int32_t>(ScaleSinDeg(r, a))};
    EXPECT_EQ(fake.movedTo[h], expected);
    // The next number from both generators must agree, which shows that SendToTrain drew exactly
    // twice. One draw more or less would put computers in a network game out of step.
    EXPECT_EQ(GetWorld().State().syncRandom.Random(0, 1000000), copy.Random(0, 1000000));
    // Already training: nothing changes.
    fake.queue[h] = {"idle", "waitarmytrain"};
    SendToTrain(h);
    EXPECT_EQ(fake.queue[h], (std::vector<std::string>{"idle", "waitarmytrain"}));
}

TEST_F(SquadNatives, DebugLines) {
    // The values follow the order of the ini: AIMV_Mask, V_Plain, V_Zero. The same 5 is printed in
    // two ways: the AIMV_ name gets hex and its set bits (5 = 1 + 4, so bits 0 and 2), the other a
    // plain number.
    Computer(0)->Vars() = {5, 5, 0};
    EXPECT_EQ(AIVarLines(1, ""), (std::vector<std::string>{"AIVars for player 1 (*):", "  AIMV_Mask = 0005 (0, 2)",
                                                           "  V_Plain = 5", "  V_Zero = 0"}));
    // The name AIMV_Mask contains "V_" too but isn't listed, so the text has to match at the start
    // of a name.
    EXPECT_EQ(AIVarLines(1, "V_"), (std::vector<std::string>{"AIVars for player 1 (V_*):", "  V_Plain = 5", "  V_Zero = 0"}));
    EXPECT_EQ(AIVarLines(3, ""), std::vector<std::string>{"No AI for player 3"});
    EXPECT_EQ(AIVarLines(17, ""), std::vector<std::string>{"No AI for player 17"});
    EXPECT_EQ(Run("Names.zs"), 3);

    const uint16_t h = Add(Soldier({500, 500}));
    TZRSquad* sq = Sq(h);
    sq->flags = 0x0108;
    // The number is looked up by name, because the ini lists its states without values; a fixed
    // number would break as soon as a state is added before this one.
    sq->state = static_cast<uint16_t>(FindAIStateValue("SS_TRAIN"));
    EXPECT_EQ(DumpSquadLine(sq->id),
              "Squad 1(1)[151/1], SrcGAIKA: " + std::to_string(sq->SrcGAIKA) + ", GAIKAIn " + std::to_string(sq->GAIKAIn) +
                  ", DestGAIKA " + std::to_string(sq->DestGAIKA) + ", AIOrderDest 0, State SS_TRAIN, Flags: 0108, "
                  "Strat: <none>");
    const TZRGAIKA& g1 = GetGlobalAI()->GetGAIKA(1);
    const std::vector<std::string> gaika = DumpGAIKALines(1);
    ASSERT_EQ(gaika.size(), 1u);
    EXPECT_EQ(gaika[0], "<unknown settlement type> GAIKA 1 at (" + std::to_string(g1.centre.x) + "," +
                            std::to_string(g1.centre.y) + "): squads: " + std::to_string(g1.squads.size()));
    EXPECT_TRUE(DumpGAIKALines(0).empty());
    EXPECT_TRUE(DumpGAIKALines(999).empty());

    EXPECT_EQ(DbgArmyLines(1), std::vector<std::string>{"Player 1 Army: "});
    EXPECT_EQ(DbgArmyLines(0), std::vector<std::string>{"Player 0 Army: "});
}

// The local natives are flagged so: a synchronised script that calls one in a network game is
// reported in the log.
TEST_F(SquadNatives, LocalNativesAreFlagged) {
    std::vector<std::string> local;
    // Walks the engine's registered functions instead of the tables, so it checks that the flag
    // survived the registration. Overloads appear once each under the same name.
    for (const ScriptFunctionRecord& r : GetScriptEngine().Functions())
        if (GetScriptEngine().IsLocalNative(r.nativeIndex)) local.push_back(r.name);
    for (const char* name : {"SelSquad", "SelSquadLeader", "SquadList::Select", "ViewGAIKA", "vg", "dp"})
        EXPECT_NE(std::find(local.begin(), local.end(), name), local.end()) << name;
    // These either change the game that all computers share or just print, and a computer player's
    // script may call them in a network game without a report.
    for (const char* name : {"Squad::Dump", "AIV", "GetSquad", "SquadList::Train"})
        EXPECT_EQ(std::find(local.begin(), local.end(), name), local.end()) << name;
}

TEST_F(SquadNatives, SelectingASquadThroughItsFirstSelectedObject) {
    auto building = std::make_unique<CZRMapObj>(nullptr, 1);
    building->dwFlags |= kMapObjBuilding;
    auto u1 = std::make_unique<CZRMapObj>(nullptr, 1);
    auto u2 = std::make_unique<CZRMapObj>(nullptr, 1);
    u1->dwFlags |= kMapObjUnit;
    u2->dwFlags |= kMapObjUnit;
    // The same handle leads to both halves of the set-up: the interface port gets real map
    // objects, while the squad code reads the fake unit stored under that handle. The objects must
    // live until the last script has run.
    const uint16_t h1 = static_cast<uint16_t>(u1->GetHandle()), h2 = static_cast<uint16_t>(u2->GetHandle());
    fake.units[h1].u = Soldier({500, 500});
    fake.units[h2].u = Soldier({500, 500});
    Made({h1, h2});
    w.WriteFile("data/ai/Sel.zs", "// void\nSelSquad();\n");
    w.WriteFile("data/ai/Leader.zs", "// void\nSelSquadLeader();\n");
    ASSERT_TRUE(CompileAIScript("data/ai/Sel.zs", "void"));
    ASSERT_TRUE(CompileAIScript("data/ai/Leader.zs", "void"));

    // The building comes first, and it belongs to no squad, so the selection ends up empty
    // although h1 is selected as well. With h2 first, the building behind it doesn't matter.
    ui.sel = {static_cast<uint16_t>(building->GetHandle()), h1};
    EXPECT_EQ(RunAIScriptNamed("data/ai/Sel.zs", 0, nullptr, 0), nullptr);
    EXPECT_TRUE(ui.sel.empty());
    ui.sel = {h2, static_cast<uint16_t>(building->GetHandle())};
    EXPECT_EQ(RunAIScriptNamed("data/ai/Sel.zs", 0, nullptr, 0), nullptr);
    // The result follows the order of the squad, not that of the selection: h2 was selected, yet
    // h1 comes first. As first member he is also the one SelSquadLeader picks.
    EXPECT_EQ(ui.sel, (std::vector<uint16_t>{h1, h2}));
    ui.sel = {h2};
    EXPECT_EQ(RunAIScriptNamed("data/ai/Leader.zs", 0, nullptr, 0), nullptr);
    EXPECT_EQ(ui.sel, std::vector<uint16_t>{h1});
    // Nothing selected: nothing happens.
    ui.sel.clear();
    EXPECT_EQ(RunAIScriptNamed("data/ai/Sel.zs", 0, nullptr, 0), nullptr);
    EXPECT_TRUE(ui.sel.empty());
}

TEST_F(SquadNatives, PrioritiesAsNoticesForTheLocalComputerPlayer) {
    CZRAI* ai = Computer(0);
    w.WriteFile("data/ai/Dp.zs", "// void, int n\ndp(n);\n");
    ASSERT_TRUE(CompileAIScript("data/ai/Dp.zs", "void, int n"));
    const int32_t zero = 0, two = 2;
    ScriptArg arg = ScriptArg::Value(&zero, 4);
    EXPECT_EQ(RunAIScriptNamed("data/ai/Dp.zs", 0, &arg, 1), nullptr);
    // dp(0) asks for no places, so no notice may appear; dp(2) gives two.
    EXPECT_TRUE(ui.notices.empty());
    arg = ScriptArg::Value(&two, 4);
    EXPECT_EQ(RunAIScriptNamed("data/ai/Dp.zs", 0, &arg, 1), nullptr);
    ASSERT_EQ(ui.notices.size(), 2u);
    // The first notice belongs to entry 1 of the computer player's LAIKAs, not entry 0, and points
    // at the centre of that entry's GAIKA.
    const TPoint c = GetGlobalAI()->GetGAIKA(ai->LAIKAs()[1].GAIKA).centre;
    EXPECT_STREQ(ui.notices[0].type, "building attacked");
    EXPECT_STREQ(ui.notices[0].text, "GAIKA Priority");
    EXPECT_EQ(ui.notices[0].x, c.x);
    EXPECT_EQ(ui.notices[0].y, c.y);
}

// The frozen registration order of the squad, squad-list and debugging natives, right after the
// player-wide, settlement and control ones (their indices in compiled code).
TEST(SquadNativeTable, TheOrderIsFrozen) {
    std::vector<std::string> rows;
    // The signature is part of the row because several names, such as Squad::SetCmd, occur more
    // than once; by name alone, two swapped overloads would go unnoticed.
    for (const TZRAINativeRow& r : GetAINativeRows()) rows.push_back(std::string(r.name) + "|" + r.signature);
    // After the 40 base rows and the settlement and control families.
    const size_t first = 40 + GetAISettlementNatives().size() + GetAIControlNatives().size();
    ASSERT_GE(rows.size(), first);
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
    // Cuts off whatever follows these families, so natives appended later don't break the test.
    // With fewer rows the vector isn't padded, and the comparison shows what is missing.
    rows.resize(std::min<size_t>(rows.size(), 79));
    EXPECT_EQ(rows, (std::vector<std::string>{
        "NumSquads|int, int idPlayer",
        "GetSquad|Squad, int idPlayer, int nSquad",
        "Unit::GetSquad|Squad, Unit u",
        "Squad::Player|int, Squad sq",
        "Squad::No|int, Squad sq",
        "Squad::Eval|int, Squad sq",
        "Squad::State|int, Squad sq",
        "Squad::SetState|void, Squad sq, int nState",
        "Squad::Size|int, Squad sq",
        "Squad::SrcGAIKA|GAIKA, Squad sq",
        "Squad::DestGAIKA|GAIKA, Squad sq",
        "Squad::GAIKAIn|GAIKA, Squad sq",
        "Squad::Leader|Unit, Squad sq",
        "Squad::Units|ObjList, Squad sq",
        "Squad::SetState|void, Squad sq, int nState, int nSetFlags, int nClrFlags",
        "Squad::ClrCmd|void, Squad sq, int nState, int nSetFlags, int nClrFlags",
        "Squad::SetCmd|void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd",
        "Squad::SetCmd|void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, point pt",
        "Squad::SetCmd|void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, Obj obj",
        "Squad::SendTo|void, Squad sq, GAIKA g, int nPriority",
        "Squad::AIDest|GAIKA, Squad sq",
        "Squad::OrderDest|GAIKA, Squad sq",
        "Squad::DelOrder|void, Squad sq",
        "Squad::GetFlags|int, Squad sq",
        "Squad::TestFlags|bool, Squad sq, int nFlags",
        "Squad::SetFlags|void, Squad sq, int nSet, int nClr",
        "Squad::Lock|void, Squad sq",
        "Squad::Unlock|void, Squad sq",
        "Squad::LastFightTime|int, Squad sq",
        "Squad::InHolder|bool, Squad sq",
        "Squad::pos|point, Squad sq",
        "Squad::health|int, Squad sq",
        "Squad::maxhealth|int, Squad sq",
        "Squad::food|int, Squad sq",
        "Squad::FoodComing|int, Squad sq",
        "Squad::SendFoodWagon|bool, Squad sq, int nAmount, int nRange",
        "Squad::EvalAttach|int, Squad sq, Unit u, int n",
        "Squad::Count|int, Squad sq, str class",
        "Squad::HasFreedom|bool, Squad sq",
        "Gate::Inside|bool, Gate gate, Squad sq",
        "Gate::Outside|bool, Gate gate, Squad sq",
        "NearestHospital|GAIKA, Squad sq",
        "GetSquadCenter|point,      int nPlayerID, int nSquad",
        "SquadList::IsValid|bool, SquadList sl",
        "SquadList::EOL|bool, SquadList sl",
        "SquadList::Rewind|bool, SquadList sl",
        "SquadList::Next|bool, SquadList sl",
        "SquadList::Cur|Squad, SquadList sl",
        "SquadList::Size|int, SquadList sl",
        "SquadList::Eval|int, SquadList sl",
        "SquadList::Lock|void, SquadList sl",
        "SquadList::Unlock|void, SquadList sl",
        "SquadList::Add|void, SquadList *sl, Squad sq",
        "SquadList::Select|void, SquadList sl, int idPlayer",
        "GAIKA::GetSquads|void, GAIKA g, SquadList *sl",
        "GAIKA::GetSquads|void, GAIKA g, SquadList *sl, int nMove",
        "GAIKA::GetSquads|void, GAIKA g, SquadList *sl, int nMove, int idPlayer",
        "GAIKA::GetSquads|void, GAIKA g, SquadList *sl, int nMove, int idPlayer, int nRel",
        "Squadize|void, ObjList ol, SquadList *sl, int nState",
        "SquadList::Train|int, SquadList SL, int nTrainState, int nEnterState, int nStopOn, int nStartOn, Obj objEnter",
        "SelSquad|void",
        "SelSquad|void, int nPlayerID, int nSquad",
        "SelSquadLeader|void",
        "GAIKA::Dump|void, GAIKA g",
        "Squad::Dump|void, Squad sq",
        "SquadList::Dump|void, SquadList sl",
        "Breakpoint|void",
        "PrGAIKAStrat|void, GAIKA g, int idPlayer",
        "ViewGAIKA|GAIKA",
        "vg|void, int gaika",
        "SS_STR|str, int state",
        "GS_STR|str, int strat",
        "Settlement::IsTeutonTent|bool, Settlement s",
        "AIV|void, int idPlayer",
        "AIV|void, int idPlayer, str prefix",
        "DbgAI|void, int idPlayer",
        "DbgArmy|void, int idPlayer",
        "dp|void, int n",
        "LsaStr|str, int lsa"}));
}

// A view that starts without a visible rectangle (right is less than left) and keeps the points it
// was asked to centre on.
class CCentreView : public IZRMapView {
public:
    TRect rect{0, 0, -1, -1};
    std::vector<TPoint> centred;
    bool GetVisibleRect(TRect* r) const override {
        if (rect.right < rect.left) return false;
        *r = rect;
        return true;
    }
    void CentreOnMapPoint(TPoint p) override { centred.push_back(p); }
};

// The view's natives: the GAIKA under the view's centre (0 without a view), and vg scrolling to a
// GAIKA and dumping it.
TEST_F(SquadNatives, ViewingAGAIKA) {
    CCentreView view;
    // Declared after the view, so it is destroyed before it and the port is released while the
    // object still exists.
    TZRPortScope<IZRMapView> scope(GetWorld().Ports().view, &view);
    w.WriteFile("data/ai/View.zs", "// void, int *r\nr = ViewGAIKA.ID;\nvg(1);\nvg(0);\nvg(999);\n");
    ASSERT_TRUE(CompileAIScript("data/ai/View.zs", "void, int *r"));
    int32_t r = -1;
    ASSERT_EQ(RunAIIntScript("data/ai/View.zs", 0, &r, {}), nullptr);
    EXPECT_EQ(r, 0);
    const TPoint c1 = GetGlobalAI()->GetGAIKA(1).centre;
    // Of the three calls, vg(1) alone names a GAIKA: vg(0) and vg(999) neither scroll nor print,
    // so there is one point and one console line.
    EXPECT_EQ(view.centred, std::vector<TPoint>{c1});
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].rfind("<unknown settlement type> GAIKA 1 at ", 0), 0u) << console.lines[0];

    // The visible rectangle is in view coordinates, so the GAIKA's centre has to be converted
    // before a rectangle of 800 x 600 is laid around it. ViewGAIKA has to go back the other way to
    // arrive at GAIKA 1.
    const TPoint v = MapToViewPoint(c1.x, c1.y);
    view.rect = TRect{v.x - 400, v.y - 300, v.x + 400, v.y + 300};
    ASSERT_EQ(RunAIIntScript("data/ai/View.zs", 0, &r, {}), nullptr);
    EXPECT_EQ(r, 1);
}

// SquadList::Select touches the selection only for the local player's number, and selects only
// while the list's cursor is not at its end; SquadList::Dump leaves the cursor there.
TEST_F(SquadNatives, SelectingAndDumpingAList) {
    auto u1 = std::make_unique<CZRMapObj>(nullptr, 1);
    auto u2 = std::make_unique<CZRMapObj>(nullptr, 1);
    const uint16_t h1 = static_cast<uint16_t>(u1->GetHandle()), h2 = static_cast<uint16_t>(u2->GetHandle());
    fake.units[h1].u = Soldier({500, 500});
    fake.units[h2].u = Soldier({500, 500});
    TZRSquad* a = Made({h1});
    TZRSquad* b = Made({h2});
    w.WriteFile("data/ai/LSel.zs",
                "// void, int *r, Squad a, Squad b, int who\nSquadList l;\nl.Add(a);\nl.Add(b);\nl.Next;\n"
                "l.Select(who);\nl.Dump;\nr = 0;\nif (l.EOL) r = 1;\nl.Select(who);\n");
    ASSERT_TRUE(CompileAIScript("data/ai/LSel.zs", "void, int *r, Squad a, Squad b, int who"));
    int32_t r = -1;
    // A marker that belongs to no squad here: if Select did anything at all for player 2, even
    // just clearing, the 7 would be gone.
    ui.sel = {7};
    ASSERT_EQ(RunAIIntScript("data/ai/LSel.zs", 0, &r, {a->id, b->id, 2}), nullptr);
    EXPECT_EQ(ui.sel, std::vector<uint16_t>{7});  // not this computer's player
    // From the cursor to the end: squad b only.
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].rfind("Squad " + std::to_string(b->Index()) + "(1)", 0), 0u) << console.lines[0];
    EXPECT_EQ(r, 1);

    // For the local player: the first Select (cursor on b) selects every squad of the list from
    // its start; the second (cursor at the end) only clears.
    w.WriteFile("data/ai/LSel2.zs",
                "// void, int *r, Squad a, Squad b\nSquadList l;\nl.Add(a);\nl.Add(b);\nl.Next;\nl.Select(1);\n"
                "r = l.Size;\n");
    ASSERT_TRUE(CompileAIScript("data/ai/LSel2.zs", "void, int *r, Squad a, Squad b"));
    ASSERT_EQ(RunAIIntScript("data/ai/LSel2.zs", 0, &r, {a->id, b->id}), nullptr);
    EXPECT_EQ(ui.sel, (std::vector<uint16_t>{h1, h2}));
    // The same script as in the first run, now with the local player's number. Its first Select
    // fills the selection, Dump moves the cursor to the end, and the last Select finds nothing
    // there and leaves it empty.
    ASSERT_EQ(RunAIIntScript("data/ai/LSel.zs", 0, &r, {a->id, b->id, 1}), nullptr);
    EXPECT_TRUE(ui.sel.empty());
}

// Global because the sink is a lambda that captures nothing; the test that uses it clears it
// first.
std::vector<std::string> g_DebugLines;

// A computer player's script is synchronised: in a network game its call of a local native is
// reported in the log; outside one it is not.
TEST_F(SquadNatives, ALocalNativeCalledByAnAIScriptInANetworkGameIsLogged) {
    w.WriteFile("data/ai/Local.zs", "// void\nSelSquad();\nAIV(1);\n");
    ASSERT_TRUE(CompileAIScript("data/ai/Local.zs", "void"));
    g_DebugLines.clear();
    const DebugOutputSink old = SetDebugOutputSink([](const char* t) { g_DebugLines.emplace_back(t); });
    // Joins the pieces before searching, since one message may reach the sink in several parts.
    auto logged = [] {
        std::string all;
        for (const std::string& l : g_DebugLines) all += l;
        return all;
    };
    EXPECT_EQ(RunAIScriptNamed("data/ai/Local.zs", 0, nullptr, 0), nullptr);
    EXPECT_EQ(logged().find("local native"), std::string::npos) << logged();
    SetScriptNetworkGameQuery([] { return true; });
    EXPECT_EQ(RunAIScriptNamed("data/ai/Local.zs", 0, nullptr, 0), nullptr);
    // The query and the old sink go back before the last checks, so later tests aren't treated as
    // a network game and don't write into this list.
    SetScriptNetworkGameQuery(nullptr);
    SetDebugOutputSink(old);
    EXPECT_NE(logged().find("Synchronised script calls the local native void SelSquad()"), std::string::npos) << logged();
    EXPECT_EQ(logged().find("AIV"), std::string::npos) << logged();
}

TEST_F(SquadNatives, PrGAIKAStratNamesTheDecisionScriptsAnswer) {
    // The decision script sets GS_HOLD for GAIKA 2 and leaves its output untouched for GAIKA 1;
    // that untouched value is printed as SS_IDLE. The third call asks for player 0, which is out
    // of range, and prints no line.
    w.WriteFile("data/ai/Pr.zs", "// void\nPrGAIKAStrat(GetGAIKA(2), 1);\nPrGAIKAStrat(GetGAIKA(1), 1);\nPrGAIKAStrat(GetGAIKA(1), 0);\n");
    ASSERT_TRUE(CompileAIScript("data/ai/Pr.zs", "void"));
    EXPECT_EQ(RunAIScriptNamed("data/ai/Pr.zs", 0, nullptr, 0), nullptr);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"GetGAIKAStrat for GAIKA 2 is GS_HOLD",
                                                       "GetGAIKAStrat for GAIKA 1 is SS_IDLE"}));
}

// Every squad, list and debugging native called with values that name nothing: squads that do
// not exist, a stale list, a GAIKA and players out of range, objects that are gone. Each answers
// its neutral value (those that only compute from the value, or name a number, are left out of
// the answer's check), pops exactly its arguments, and no real squad changes.
TEST_F(SquadNatives, ValuesThatNameNothingAnswerNeutrally) {
    const uint16_t real = Add(Soldier({500, 500}));
    TZRSquad* sq = Sq(real);
    // Values that no native would leave by chance, compared at the end to show that the one real
    // squad wasn't touched.
    sq->state = 3;
    sq->flags = 0x0100;
    const std::set<std::string> computes = {"GetSquad", "Squad::Player", "Squad::No", "SquadList::EOL",
                                            "SS_STR",   "GS_STR",        "LsaStr"};
    // Four ways to name no squad: 0, an index far past the army (0x0FF1 is index 255 of player 2),
    // a value above 0xFFFF, and a negative one.
    for (const int32_t badSquad : {0, 0x0FF1, 0x12345, -5}) {
        const int32_t stale = AllocSquadList();
        FreeSquadList(stale);
        for (const auto* rows : {&GetSquadNatives(), &GetSquadListNatives(), &GetAIDebugNatives()})
            for (const TZRAIFlaggedNative& n : *rows) {
                const ScriptFunctionRecord* rec = nullptr;
                // Looks for the name and the function together, because overloads share a name.
                // The record supplies the parameter types from which the arguments are built.
                for (const ScriptFunctionRecord& r : GetScriptEngine().Functions())
                    if (n.name == std::string(r.name) && GetScriptEngine().Native(r.nativeIndex) == n.native) rec = &r;
                ASSERT_NE(rec, nullptr) << n.name << " " << n.signature;
                const std::string what = std::string(n.name) + " (" + n.signature + ") squad " + std::to_string(badSquad);
                uint8_t frame[512] = {};
                CScriptStack st;
                st.base = frame;
                st.size = sizeof frame;
                // Four bytes that stand for the script's SquadList variable, for parameters passed
                // by reference. They are filled anew for each native, because GetSquads and its
                // like write to the variable.
                uint8_t cell[4];
                std::memcpy(cell, &stale, 4);
                const uint16_t ref = RegisterScriptBlock(cell, 4);
                for (uint16_t i = 0; i < rec->paramCount; ++i) {
                    const uint16_t t = rec->paramTypes[i];
                    // Tested before the switch, because a reference type carries this bit on top
                    // of its base type and would match none of the cases.
                    if (t & kTypeRef) {
                        st.PushRef(ScriptRef{ref, 0});
                        continue;
                    }
                    switch (t) {
                    case kTypeSquad: st.PushI32(badSquad); break;
                    case kTypeGAIKA: st.PushI32(999); break;
                    case kTypeSquadList: st.PushI32(stale); break;
                    // 17 is one past the last player number, so every int that means a player is
                    // out of range; as a state, flag or count it is just some number.
                    case kTypeInt: st.PushI32(17); break;
                    case kTypeBool: st.PushU8(0); break;
                    case kTypePoint: PushScriptPoint(st, TPoint{0, 0}); break;
                    case kTypeStr: PushScriptStr(st, NewScriptString("")); break;
                    case kTypeObjList: PushObjListValue(st, nullptr); break;
                    default: st.PushRef(ScriptRef{0xFFFF, 0}); break;  // Obj, Unit, Gate, Settlement
                    }
                }
                n.native(st, ScriptOperand{});
                ASSERT_FALSE(st.fault) << what;
                const bool check = !computes.count(n.name);
                // Popping the result by its declared type is half of the check: a native that
                // pushes another size, or leaves an argument behind, makes sp differ from 0 below.
                switch (rec->returnType) {
                case 0: break;
                case kTypeInt:
                case kTypeSquad:
                case kTypeGAIKA: {
                    const int32_t v = st.PopI32();
                    if (check) {
                        EXPECT_EQ(v, 0) << what;
                    }
                    break;
                }
                case kTypeBool: {
                    const uint8_t v = st.PopU8();
                    if (check) {
                        EXPECT_EQ(v, 0) << what;
                    }
                    break;
                }
                case kTypePoint: EXPECT_EQ(PopScriptPoint(st), (TPoint{-1, -1})) << what; break;
                case kTypeStr: {
                    ScriptStringBlock* b = PopScriptStr(st);
                    if (check) {
                        EXPECT_STREQ(ScriptStringText(b), "") << what;
                    }
                    // The popped string is this test's to give back; the text has to be read
                    // before that.
                    ReleaseScriptString(b);
                    break;
                }
                case kTypeObjList: {
                    ScriptListArg l(st);
                    EXPECT_TRUE(l.list && l.list->Handles().empty()) << what;
                    break;
                }
                // What is left are object references, such as the leader of a squad: none is the
                // handle 0xFFFF, not 0.
                default: EXPECT_EQ(st.PopRef().handle, 0xFFFF) << what; break;
                }
                EXPECT_EQ(st.sp, 0u) << what;
                UnregisterScriptBlock(ref);
            }
        // Drops the lists that natives may have made during this round, so the next one starts
        // with an empty pool.
        ResetSquadLists();
    }
    EXPECT_EQ(sq->state, 3);
    EXPECT_EQ(sq->flags, 0x0100);
    EXPECT_EQ(sq->Size(), 1u);
}
