// The GAIKA natives on a fake world of squads over an empty map with four settlements' GAIKAs.
#include "ai/gaika_natives.h"

#include "ai/ai_game.h"
#include "ai/ai_hooks.h"
#include "ai/ai_map_test_util.h"
#include "ai/ai_scripts.h"
#include "ai/ai_types.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/squad_fake_world_test_util.h"
#include "ai/squad_natives.h"
#include "ai/squads.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace squadtest;

// The scripts recruiting runs through, reduced to fixed answers: EvalRecruit rates a squad by its
// own Eval and leaves target at 0, SendSquad agrees to every squad, and CalcMaxTake answers
// 100000, far above the strengths used here. The ai.ini entry gives each script the same parameter
// list as the script's first line.
const char* const kFiles[][2] = {
    {"data/ai/ai.ini",
     "[Scripts]\nEvalRecruit.zs=void, int *eval, Squad sq, GAIKA g, int *target\n"
     "SendSquad.zs=void, int *send, Squad sq, GAIKA g\nCalcMaxTake.zs=void, int *take, int player, int value\n"},
    {"data/ai/EvalRecruit.zs", "// void, int *eval, Squad sq, GAIKA g, int *target\neval = sq.Eval;\ntarget = 0;\n"},
    {"data/ai/SendSquad.zs", "// void, int *send, Squad sq, GAIKA g\nsend = 1;\n"},
    {"data/ai/CalcMaxTake.zs", "// void, int *take, int player, int value\ntake = 100000;\n"},
};

// Session port for a game without fog. A test puts it in place with a TZRPortScope; otherwise the
// fixture's own session answers.
struct TFogOff : IZRSession {
    bool IsFogOff() const override { return true; }
};

struct GaikaNatives : ::testing::Test {
    // The order matters: scripts and classes are set up before the scheduler starts, and the
    // settlements are added to the text map before BuildMap reads it. SetGlobalAI comes before any
    // Computer call, which asks the global AI for its GAIKA count.
    GaikaNatives() {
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
        text.AddSettlement(2, 6);
        text.AddSettlement(13, 2);
        auto ga = std::make_unique<CZRGlobalAI>();
        ga->BuildMap(text.input);
        SetGlobalAI(std::move(ga));
        CompileAllAIScripts();
    }
    // Takes the fake world out of the AI before the members are destroyed, as SetSquadWorld was
    // given a pointer to one of them.
    ~GaikaNatives() override {
        AIDoneGame();
        SetAIEnabled(false);
        SetSquadWorld(nullptr);
    }
    // Places a unit and returns its handle. The unit has to be stored first, because
    // AIOnObjectAdded gets nothing but the handle. Handles count up from 100, so none is used
    // twice within a test.
    uint16_t Add(const TZRSquadUnit& u) {
        const uint16_t h = next++;
        fake.units[h].u = u;
        AIOnObjectAdded(h);
        return h;
    }
    // Reads the squad id kept in the fake unit, so it is meant for handles that Add returned.
    TZRSquad* Sq(uint16_t h) { return GetSquadById(fake.units[h].squad); }
    uint16_t G(TPoint p) { return GetGlobalAI()->GetGAIKAAt(p.x, p.y); }
    // Gives player slot p a computer player. Slots count from 0 but the natives take player
    // numbers from 1, so Computer(0) is the player passed as 1 in the calls below.
    CZRAI* Computer(int32_t p) {
        auto* ai = new CZRAI(w.scheduler.get(), p, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "x", 1);
        GetWorld().State().players[p].ai = ai;
        ai->LoadVars();
        return ai;
    }
    // The views are not stored by GAIKA number: GAIKAMap turns the number into a position in
    // LAIKAs. Setting a priority can move views, so fetch the reference again afterwards instead
    // of keeping it.
    TZRLAIKA& ViewOf(CZRAI* ai, uint16_t g) { return ai->LAIKAs()[ai->GAIKAMap()[g]]; }

    zrtest::CTestWorld w;
    CFakeWorld fake;
    aitest::TTextMap text{aitest::TTextMap::Fill(32, 16, '.')};
    uint16_t next = 100;
};

// A native called directly on a stack of its own; int references point at `cells`.
struct TCall {
    // Looks the native up by name, and by signature where several share a name, such as the
    // GAIKA::Eval forms. Without a signature the last entry of that name is taken, since the loop
    // does not stop at the first match. The stack works on `frame` inside this object, so a TCall
    // must not be copied or moved.
    explicit TCall(const char* name, const char* signature = nullptr) {
        st.base = frame;
        st.size = sizeof frame;
        for (const TZRAIPlayerNative& n : GetGAIKANatives())
            if (!std::strcmp(n.name, name) && (!signature || !std::strcmp(n.signature, signature))) native = n.native;
        EXPECT_NE(native, nullptr) << name;
        ref = RegisterScriptBlock(reinterpret_cast<uint8_t*>(cells), sizeof cells);
    }
    // The block refers to `cells`, so its registration must end with the object.
    ~TCall() { UnregisterScriptBlock(ref); }
    // Arguments are pushed in the order of the signature, and GAIKA parameters go through here
    // too, as plain numbers.
    TCall& Int(int32_t v) {
        st.PushI32(v);
        return *this;
    }
    // A bool takes one byte on the script stack, not four; pushing it as an int would shift the
    // arguments around it.
    TCall& Bool(bool v) {
        st.PushU8(v ? 1 : 0);
        return *this;
    }
    // Pushes a reference to cells[i]. The offset is in bytes: cell 2 is at 8.
    TCall& Cell(int32_t i) {
        st.PushRef(ScriptRef{ref, i * 4});
        return *this;
    }
    // Also fits natives that return a GAIKA, which comes back as an int.
    int32_t RunInt() {
        native(st, ScriptOperand{});
        return st.PopI32();
    }
    bool RunBool() {
        native(st, ScriptOperand{});
        return st.PopU8() != 0;
    }
    void Run() { native(st, ScriptOperand{}); }
    uint8_t frame[256] = {};
    int32_t cells[4] = {};
    uint16_t ref = 0;
    CScriptStack st;
    ScriptNative native = nullptr;
};

TEST_F(GaikaNatives, ExploredEverywhereOnceAllIsExplored) {
    CZRAI* ai = Computer(0);
    const int32_t count = TCall("GAIKACount").RunInt();
    ASSERT_GE(count, 5);
    // The explored flag belongs to a single view, so GAIKA 2 stays unexplored for the same player.
    ViewOf(ai, 1).flags |= 0x0002;
    EXPECT_TRUE(TCall("GAIKA::Explored").Int(1).Int(1).RunBool());
    EXPECT_FALSE(TCall("GAIKA::Explored").Int(2).Int(1).RunBool());
    TCall("GAIKA::Explore").Int(2).Int(1).Bool(true).Run();
    EXPECT_TRUE(TCall("GAIKA::Explored").Int(2).Int(1).RunBool());
    TCall("GAIKA::Explore").Int(2).Int(1).Bool(false).Run();
    // AIAllExplored looks at the map's slots, not at the flags the natives set in the views.
    EXPECT_FALSE(AIAllExplored());
    GetWorld().GetMap()->GetExploration()->ExploreAll();
    EXPECT_TRUE(AIAllExplored());
    // Starts at 1 because GAIKA 0 names no place. No view flags are set for most of these; the
    // explored map alone makes them count.
    for (int32_t g = 1; g < count; ++g) {
        EXPECT_TRUE(TCall("GAIKA::Explored").Int(g).Int(1).RunBool()) << g;
        EXPECT_TRUE(TCall("GAIKA::Revealed").Int(g).Int(1).RunBool()) << g;
    }
    // The count includes GAIKA 0, so the number equal to it is already one past the last record.
    EXPECT_FALSE(TCall("GAIKA::Explored").Int(count).Int(1).RunBool());
}

TEST_F(GaikaNatives, RevealedWithoutFogFollowsPresenceAlone) {
    CZRAI* ai = Computer(0);
    const uint16_t g = G({300, 300});
    ViewOf(ai, g).flags = 0x0002;
    EXPECT_TRUE(TCall("GAIKA::Revealed").Int(g).Int(1).RunBool());
    TFogOff fogOff;
    // From here to the end of the test the session says there is no fog, so the explored flag
    // alone no longer reveals the GAIKA. fogOff is declared first so that it outlives the scope.
    TZRPortScope<IZRSession> scope(GetWorld().Ports().session, &fogOff);
    EXPECT_FALSE(TCall("GAIKA::Revealed").Int(g).Int(1).RunBool());
    ViewOf(ai, g).flags = 0x0004;
    EXPECT_TRUE(TCall("GAIKA::Revealed").Int(g).Int(1).RunBool());
}

TEST_F(GaikaNatives, AnUnknownViewCountsItsRememberedEnemies) {
    CZRAI* ai = Computer(0);
    const TPoint home{300, 300};
    const uint16_t g = G(home);
    // Each soldier is worth 151, so the remembered 500 below cannot be mistaken for what really
    // stands there.
    Add(Soldier(home, 0));
    Add(Soldier(home, 1));  // an enemy of player 1 standing there
    TZRLAIKA& l = ViewOf(ai, g);
    // With fog on and neither flag set the view is unknown: asking for enemies (nRel 4) gives the
    // remembered 500 instead of the 151 present.
    l.flags = 0;
    l.enemies = 500;
    EXPECT_EQ(TCall("GAIKA::Eval", "int, GAIKA g, int nMove, int idPlayer, int nRel").Int(g).Int(0xFFFF).Int(1).Int(4).RunInt(), 500);
    // Own strength is not corrected; the known view counts what stands there.
    EXPECT_EQ(TCall("GAIKA::Eval", "int, GAIKA g, int nMove, int idPlayer, int nRel").Int(g).Int(0xFFFF).Int(1).Int(1).RunInt(), 151);
    {
        // This form splits the strength over three outputs in one call, and only the enemy one is
        // replaced by the remembered value.
        TCall c("GAIKA::Eval", "void, GAIKA g, int nMove, int idPlayer, int *own, int *ally, int *enemy");
        c.Int(g).Int(0xFFFF).Int(1).Cell(0).Cell(1).Cell(2).Run();
        EXPECT_EQ(c.cells[0], 151);
        EXPECT_EQ(c.cells[1], 0);
        EXPECT_EQ(c.cells[2], 500);
    }
    {
        TCall c("GAIKA::Count", "void, GAIKA g, int nMove, int idPlayer, int *own, int *ally, int *enemy");
        c.Int(g).Int(0xFFFF).Int(1).Cell(0).Cell(1).Cell(2).Run();
        EXPECT_EQ(c.cells[0], 1);
        EXPECT_EQ(c.cells[2], 1);  // counts what stands there, known or not
    }
    // The explored flag makes the view known, so the enemy answer drops from 500 to the 151
    // standing there, although l.enemies still holds 500.
    l.flags = 0x0002;
    EXPECT_EQ(TCall("GAIKA::Eval", "int, GAIKA g, int nMove, int idPlayer, int nRel").Int(g).Int(0xFFFF).Int(1).Int(4).RunInt(), 151);
    // Both soldiers count, 2 * 151 = 302, whoever owns them; movement mask 4 alone is enough to
    // include them.
    EXPECT_EQ(TCall("GAIKA::Eval", "int, GAIKA g, int nMove").Int(g).Int(4).RunInt(), 302);  // no player: all own
    EXPECT_TRUE(TCall("GAIKA::MilitaryPresence").Int(g).Int(1).RunBool());
    // Player 3 has no computer player, hence false despite the soldiers.
    EXPECT_FALSE(TCall("GAIKA::MilitaryPresence").Int(g).Int(3).RunBool());
}

TEST_F(GaikaNatives, RecruitKeepsOrLowersTheAvailableStrength) {
    Computer(0);
    const uint16_t target = G({1700, 800});
    const uint16_t first = Add(Soldier({300, 300}, 0));
    Add(Soldier({300, 300}, 0));
    Add(Soldier({300, 800}, 0));
    ASSERT_GE(GetArmy(0)->Squads.size(), 3u);
    int32_t avail = 50;
    // 50 available is less than the minimum of 100, so nothing is recruited and the value stays as
    // it was.
    EXPECT_EQ(RecruitForGAIKA(target, 1, 100, 1000, &avail), 0);
    EXPECT_EQ(avail, 50);
    avail = 200;
    // The available strength only decides whether recruiting starts; it does not cap the result.
    // All 453 are taken with 200 available, and 200 - 453 is held at 0.
    EXPECT_EQ(RecruitForGAIKA(target, 1, 100, 1000, &avail), 3 * 151);
    EXPECT_EQ(avail, 0);  // never below 0
    avail = 1000;
    // nMax ends the recruiting but does not trim it: the result is 302, above the limit of 250,
    // and 1000 - 302 = 698 stays available.
    EXPECT_EQ(RecruitForGAIKA(target, 1, 100, 250, &avail), 2 * 151);  // stops once nMax is reached
    EXPECT_EQ(avail, 1000 - 2 * 151);
    // A squad that takes no orders is no candidate.
    Sq(first)->flags |= kSquadNoOrders;
    avail = 1000;
    // With the first soldier's squad out, the strength to be had falls from 453 to 151.
    EXPECT_EQ(RecruitForGAIKA(target, 1, 100, 1000, &avail), 151);
    // 849 is still available, so it is the lack of candidates that makes this 0: a total below
    // nMin is not recruited in part.
    EXPECT_EQ(RecruitForGAIKA(target, 1, 200, 1000, &avail), 0);  // 151 alone is below nMin
    // nMin is 0 here, so the answer comes from the player number and not from a minimum that was
    // missed.
    EXPECT_EQ(RecruitForGAIKA(target, 17, 0, 1000, &avail), 0);
    EXPECT_EQ(RecruitForGAIKA(target, 2, 0, 1000, &avail), 0);  // no computer player
}

TEST_F(GaikaNatives, CanExploreFromAnExploredNeighbour) {
    CZRAI* ai = Computer(0);
    const uint16_t g = G({300, 300});
    const std::vector<uint16_t> adj = GetGlobalAI()->GetGAIKA(g).adj;
    ASSERT_FALSE(adj.empty());
    EXPECT_FALSE(TCall("GAIKA::CanExplore").Int(g).Int(1).RunBool());
    ViewOf(ai, g).flags |= 0x0002;  // its own flag is not what counts
    EXPECT_FALSE(TCall("GAIKA::CanExplore").Int(g).Int(1).RunBool());
    // Uses the last neighbour, so the answer must come from going through the whole list and not
    // from its first entry.
    ViewOf(ai, adj.back()).flags |= 0x0002;
    EXPECT_TRUE(TCall("GAIKA::CanExplore").Int(g).Int(1).RunBool());
    EXPECT_FALSE(TCall("GAIKA::CanExplore").Int(g).Int(2).RunBool());  // another player's views
}

TEST_F(GaikaNatives, ViewsPrioritiesAndMAIKAs) {
    CZRAI* ai = Computer(0);
    TCall("GAIKA::SetPriority").Int(3).Int(1).Int(70).Run();
    EXPECT_EQ(TCall("GAIKA::GetPriority").Int(3).Int(1).RunInt(), 70);
    EXPECT_TRUE(TCall("GAIKA::Prioritized").Int(3).Int(1).RunBool());
    // The priority brings GAIKA 3 to position 1 of the views. LAIKA turns a position into a GAIKA
    // and GetLAIKA does the reverse, so the two must agree.
    EXPECT_EQ(TCall("LAIKA").Int(1).Int(1).RunInt(), 3);
    EXPECT_EQ(TCall("GAIKA::GetLAIKA").Int(3).Int(1).RunInt(), 1);
    // A position equal to the number of views is one past the end and answers 0.
    EXPECT_EQ(TCall("LAIKA").Int(1).Int(ai->LAIKAs().size()).RunInt(), 0);
    TCall("GAIKA::SetNoAttack").Int(2).Int(1).Bool(true).Run();
    TCall("GAIKA::SetControlFlag").Int(2).Int(1).Bool(true).Run();
    // The two setters own one bit each of 0x0030. Clearing the first must leave the second alone,
    // which the next checks show.
    EXPECT_EQ(ViewOf(ai, 2).flags & 0x0030, 0x0030);
    TCall("GAIKA::SetNoAttack").Int(2).Int(1).Bool(false).Run();
    EXPECT_FALSE(TCall("GAIKA::NoAttack").Int(2).Int(1).RunBool());
    EXPECT_TRUE(TCall("GAIKA::GetControlFlag").Int(2).Int(1).RunBool());

    auto& maikas = GetGlobalAI()->GetMAIKAs();
    // Drops records already there, so the sizes below count only what SetMAIKA adds.
    maikas.clear();
    // Two calls that must add nothing: one names the same GAIKA twice, the other GAIKA 0.
    TCall("SetMAIKA").Int(3).Int(3).Int(4).Run();
    TCall("SetMAIKA").Int(1).Int(0).Int(4).Run();
    EXPECT_TRUE(maikas.empty());
    TCall("SetMAIKA").Int(1).Int(3).Int(4).Run();
    ASSERT_EQ(maikas.size(), 1u);
    EXPECT_EQ(maikas[0], (TZRMAIKA{1, 3, 4}));
}

TEST_F(GaikaNatives, LookupsAndDistances) {
    const uint16_t g = G({300, 300});
    {
        TCall c("GetGAIKA", "GAIKA, int x, int y");
        EXPECT_EQ(c.Int(300).Int(300).RunInt(), g);
    }
    const TZRGAIKA& r = GetGlobalAI()->GetGAIKA(g);
    EXPECT_EQ(TCall("GAIKA::Neighbors").Int(g).RunInt(), static_cast<int32_t>(r.adj.size()));
    ASSERT_FALSE(r.adj.empty());
    EXPECT_EQ(TCall("GAIKA::Neighbor").Int(g).Int(0).RunInt(), r.adj[0]);
    // No unit has been added yet in this test, so the GAIKA is empty.
    EXPECT_TRUE(TCall("GAIKA::Empty").Int(g).RunBool());
    // An army above 4000 of an ally counts; below, or an enemy's, does not.
    EXPECT_EQ(TCall("GAIKA::GetDistToArmies").Int(g).Int(1).RunInt(), 32000);
    // A plain soldier is worth 151, far from the 4000 an army needs to count here; the raised
    // health lifts this one above it.
    TZRSquadUnit big = Soldier({1300, 300}, 0);
    big.health = big.maxhealth = 100000;
    Add(big);
    EXPECT_FALSE(TCall("GAIKA::Empty").Int(G({1300, 300})).RunBool());
    const int32_t d = TCall("GAIKA::GetDistToArmies").Int(g).Int(1).RunInt();
    // The exact distance depends on the map, so only finding an army at all is checked.
    EXPECT_LT(d, 32000);
    EXPECT_EQ(TCall("GAIKA::GetDistToArmies").Int(g).Int(2).RunInt(), 32000);  // player 2's enemy
}

// Every native with GAIKAs and players that name nothing: the neutral answer, its own arguments
// popped, and nothing written but the outputs.
TEST_F(GaikaNatives, ValuesThatNameNothingAnswerNeutrally) {
    CZRAI* ai = Computer(0);
    // Compared with the views at the end, to show that no call changed a flag, a priority or the
    // order.
    const std::vector<TZRLAIKA> before = ai->LAIKAs();
    const int32_t count = static_cast<int32_t>(GetGlobalAI()->GetGAIKACount());
    struct TBad {
        int32_t g, p;
    };
    // The first four pair a bad GAIKA with a good player, the last three a good GAIKA with a bad
    // player. 0 and 17 lie just outside 1..16, while -1 and 70000 do not fit a uint16_t and must
    // not be cut down to a valid number.
    for (const TBad bad : {TBad{0, 1}, TBad{count, 1}, TBad{-1, 1}, TBad{70000, 1}, TBad{2, 0}, TBad{2, 17}, TBad{2, -3}}) {
        for (const TZRAIPlayerNative& n : GetGAIKANatives()) {
            const ScriptFunctionRecord* rec = nullptr;
            // The native table has only the signature text, so the types come from the script
            // engine's record. Name and function are both compared because several natives share a
            // name.
            for (const ScriptFunctionRecord& f : GetScriptEngine().Functions())
                if (n.name == std::string(f.name) && GetScriptEngine().Native(f.nativeIndex) == n.native) rec = &f;
            ASSERT_NE(rec, nullptr) << n.name << " " << n.signature;
            const std::string name = n.name;
            // Those that look at a GAIKA only, or at every player, answer for a good GAIKA.
            const bool gaikaOnly = name == "GAIKA::Empty" || name == "GAIKA::Type" || name == "GAIKA::Center" ||
                                   name == "GAIKA::Neighbors" || name == "GAIKA::Neighbor" || name == "GetGaikaCenter" ||
                                   name == "GAIKA::settlement" || name == "GAIKACount" || name == "GetGAIKA" ||
                                   name == "GAIKA::GetDestPoint" || (name == "GAIKA::Eval" && rec->paramCount == 2) ||
                                   name == "GAIKA::GetDistToArmies" || name == "DumpMAIKA";
            if (gaikaOnly && bad.g == 2) continue;
            const std::string what = name + " (" + n.signature + ") g " + std::to_string(bad.g) + " p " + std::to_string(bad.p);
            uint8_t frame[512] = {};
            CScriptStack st;
            st.base = frame;
            st.size = sizeof frame;
            // 7 is not a neutral answer, so an output that was written can be told from one left
            // alone.
            int32_t cells[8] = {7, 7, 7, 7, 7, 7, 7, 7};
            const uint16_t ref = RegisterScriptBlock(reinterpret_cast<uint8_t*>(cells), sizeof cells);
            // The parameters' names say what each takes.
            std::vector<std::string> names;
            // Cuts the signature at its commas, skipping the return type before the first one. In
            // "void, GAIKA g, int *own" the last part is " int *own", and what follows its last
            // space or star is "own".
            for (size_t at = std::string(n.signature).find(','); at != std::string::npos;) {
                const size_t next = std::string(n.signature).find(',', at + 1);
                std::string part = std::string(n.signature).substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
                names.push_back(part.substr(part.find_last_of(" *") + 1));
                at = next;
            }
            ASSERT_EQ(names.size(), rec->paramCount) << what;
            int32_t nextCell = 0;
            for (uint16_t i = 0; i < rec->paramCount; ++i) {
                const uint16_t t = rec->paramTypes[i];
                const std::string& pn = names[i];
                // Each reference parameter gets a cell of its own, four bytes after the previous
                // one; nextCell ends up as the number of outputs to check.
                if (t & kTypeRef) {
                    st.PushRef(ScriptRef{ref, 4 * nextCell++});
                    continue;
                }
                int32_t v = 0;
                // Picks the argument by name, and by type for GAIKAs. The masks are 0xFFFF and
                // nMax is 1000 so that the bad number is what decides the answer; what is not
                // listed stays 0.
                if (pn == "idPlayer" || pn == "player") v = bad.p;
                else if (pn == "nMove" || pn == "nRel") v = 0xFFFF;
                else if (pn == "x" || pn == "y") v = -5;
                else if (pn == "nMax") v = 1000;
                else if (t == kTypeGAIKA || pn == "idx" || pn == "nGaika") v = bad.g;
                // Each type has its own size on the stack, so each needs its matching push. Bools
                // are passed as true so that a setter that wrongly goes through leaves a visible
                // change.
                switch (t) {
                case kTypeGAIKA:
                case kTypeInt: st.PushI32(v); break;
                case kTypeBool: st.PushU8(1); break;
                case kTypePoint: PushScriptPoint(st, TPoint{-5, -5}); break;
                case kTypeStr: PushScriptStr(st, NewScriptString("Soldier")); break;
                default: st.PushRef(ScriptRef{0xFFFF, 0}); break;
                }
            }
            n.native(st, ScriptOperand{});
            ASSERT_FALSE(st.fault) << what;
            // The result has to be popped by its own type as well, or the check for an empty stack
            // below would fail.
            switch (rec->returnType) {
            case 0: break;
            case kTypeInt:
            case kTypeGAIKA: {
                const int32_t v = st.PopI32();
                if (name == "GAIKA::GetDistToArmies") {
                    EXPECT_EQ(v, 32000) << what;
                } else if (name != "GAIKACount") {
                    EXPECT_EQ(v, 0) << what;
                }
                break;
            }
            case kTypeBool: EXPECT_EQ(st.PopU8(), name == "GAIKA::Empty" ? 1 : 0) << what; break;  // no GAIKA is empty
            case kTypePoint: EXPECT_EQ(PopScriptPoint(st), (TPoint{0, 0})) << what; break;
            // The remaining return types are references, where handle 0xFFFF means none.
            default: EXPECT_EQ(st.PopRef().handle, 0xFFFF) << what; break;
            }
            // An empty stack shows that the native removed exactly its own arguments.
            EXPECT_EQ(st.sp, 0u) << what;
            for (int32_t c = 0; c < nextCell; ++c) {
                // Outputs are set to 0, with two exceptions: GetDistToPlayers writes -1, and
                // Recruit leaves its available strength untouched at 7.
                const int32_t want = name == "GAIKA::GetDistToPlayers" ? -1 : name == "GAIKA::Recruit" ? 7 : 0;
                EXPECT_EQ(cells[c], want) << what << " cell " << c;
            }
            UnregisterScriptBlock(ref);
        }
    }
    EXPECT_EQ(ai->LAIKAs(), before);
    EXPECT_TRUE(GetGlobalAI()->GetMAIKAs().empty());
}

// The GAIKA family is registered after the debugging aids (the unit tactics follow it), in a
// frozen order (indices in compiled code).
TEST(GaikaNativeTable, RegisteredAfterTheDebugAidsInItsOrder) {
    const std::vector<TZRAINativeRow>& rows = GetAINativeRows();
    const std::vector<TZRAIPlayerNative>& mine = GetGAIKANatives();
    ASSERT_GE(rows.size(), mine.size());
    // Finds the start of the family by its first name, so rows registered before it do not matter
    // here.
    size_t first = 0;
    while (first < rows.size() && std::string(rows[first].name) != "GAIKACount") ++first;
    // Also stops the test when the name was not found: first is then rows.size(), and reading
    // rows[first] would run past the end.
    ASSERT_LE(first + mine.size(), rows.size());
    EXPECT_EQ(std::string(rows[first].name) + "|" + rows[first].signature, "GAIKACount|int");
    const TZRAINativeRow& last = rows[first + mine.size() - 1];
    EXPECT_EQ(std::string(last.name) + "|" + last.signature, "GAIKA::ControlledNeighbors|int, GAIKA g, int player");
    EXPECT_EQ(std::string(rows[first + mine.size()].name), "Unit::BestTargetInGAIKA");
    // Adding or removing a native changes this count and must come with a change here.
    EXPECT_EQ(mine.size(), 51u);
    // Compares names only, so two natives of the same name changing places would not show up here.
    for (size_t i = 0; i < mine.size(); ++i) EXPECT_STREQ(rows[first + i].name, mine[i].name) << i;
}

}  // namespace
