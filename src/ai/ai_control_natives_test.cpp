// Computer players started, replaced and stopped by AI scripts (and by the game's own callers
// through the computer players' port), further scripts started with AIRun, and ScrollTo's steps
// of game time with the view moved only where the script's player sits.
#include "ai/ai_control_natives.h"
#include "ai/ai_game.h"
#include "ai/ai_scripts.h"
#include "ai/ai_types.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"

#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/ports/spells_view.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ai_control_natives_test_detail {

const char* const kControlFiles[][2] = {
    {"data/ai/ai.ini", "[Vars.Easy]\nV_a=1\n[Vars.Normal]\nV_a=2\n[Vars.Hard]\nV_a=3\n"
                       "[Scripts]\nMain.zs=void\nForever.zs=void\nProbe.zs=void, int "
                       "*r\nSelf.zs=void\nScroll.zs=void\nFar.zs=void\n"},
    {"data/ai/pro/ai.ini", "[Scripts]\nMain.zs=void\n"},
    {"data/ai/_Teuton/ai.ini", "[Scripts]\nMain.zs=void\n"},
    {"data/ai/Main.zs", "// void\nSleep(100000);\n"},
    {"data/ai/pro/Main.zs", "// void\nSleep(100000);\n"},
    {"data/ai/_Teuton/Main.zs", "// void\nSleep(100000);\n"},
    {"data/ai/Forever.zs", "// void\nfor (;;) Sleep(1000);\n"},
    {"data/ai/Probe.zs",
     "// void, int *r\nr = AIRun(\"\") * 1000 + AIRun(\"Forever.zs\") * 10 + AIRun(\"Nowhere.zs\");\n"},
    // Player 1's computer player hands itself over to the profile PRO from inside its script.
    {"data/ai/Self.zs", "// void\nAIStart(1, \"pro\", 3);\nSetAIVar(AIGetPlayer(), V_a, 99);\n"},
    {"data/ai/Far.zs", "// void\nScrollTo(Point(6000, 1000), 500);\nSetAIVar(AIGetPlayer(), V_a, 88);\n"},
    {"data/ai/Scroll.zs", "// void\nScrollTo(Point(1100, 1000), 1000);\nSetAIVar(AIGetPlayer(), V_a, 77);\n"},
};

// A view that records where it was centred and when.
class CScrollView : public CTestMapView {
public:
    explicit CScrollView(TPoint centre)
        : CTestMapView(TRect{centre.x - 400, centre.y - 300, centre.x + 400, centre.y + 300}) {}
    void CentreOn(TPoint p) override {
        SetVisibleRect(TRect{p.x - 400, p.y - 300, p.x + 400, p.y + 300});
        moves.emplace_back(GetWorld().GetGameTime(), p);
    }
    std::vector<std::pair<uint32_t, TPoint>> moves;
};

struct ControlWorld : ::testing::Test {
    ControlWorld() {
        w.WriteFiles(kControlFiles);
        FillAIScriptModuleSlot();
        EXPECT_EQ(w.SetupScripts(), nullptr);
        EXPECT_EQ(w.RegisterClasses(), nullptr);
        RegisterComputerPlayerClass();
        w.MakeMap(TRect{0, 0, 4095, 4095});
        w.StartScheduler();
        SetGlobalAI(BuildGlobalAI(*w.map));
        EXPECT_EQ(CompileAllAIScripts(), 5); // the five order scripts this folder does not hold
        GetWorld().State().localPlayer = 0;
        GetWorld().State().editor = false;
    }
    ~ControlWorld() override { AIDoneGame(); }

    // Runs the text as a script of player index p ("void"), to its end.
    void Run(int32_t p, const std::string& body) {
        const std::string text = "// void\n" + body;
        ASSERT_EQ(GetScriptLibrary().CompileAndStore("control probe", text.c_str(), "void", true), nullptr)
            << body;
        ASSERT_EQ(RunAIScriptNamed("control probe", p, nullptr, 0), nullptr) << body;
    }
    // "PROFILE/difficulty" of each player's computer player, "-" for none.
    std::string Players(int32_t count = 6) {
        std::string out;
        for (int32_t p = 0; p < count; ++p) {
            const CZRAI* ai = GetComputerPlayer(p);
            out += (out.empty() ? "" : " ") +
                   (ai ? ai->GetProfile() + "/" + std::to_string(ai->GetDifficulty()) : "-");
        }
        return out;
    }

    zrtest::CTestWorld w;
};

} // namespace ai_control_natives_test_detail

using ai_control_natives_test_detail::ControlWorld;
using ai_control_natives_test_detail::CScrollView;
namespace {
std::string g_Debug;
}

TEST_F(ControlWorld, AIStartChecksPlayerProfileAndDifficultyBeforeTouchingAnyPlayer) {
    // A lower-case profile the list holds; the list's name is kept, in upper case.
    Run(0, "AIStart(2, \"pro\");\nAIStart(3, \"Pro\", 1);\nAIStart(4);\n");
    EXPECT_EQ(Players(), "- PRO/2 PRO/1 /2 - -");
    CZRAI* second = GetComputerPlayer(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Vars(), (std::vector<int32_t>{2}));
    // Player 0 and 17, a profile the list does not hold, difficulties 0 and 4: nothing.
    Run(0, "AIStart(0);\nAIStart(17, \"pro\");\nAIStart(5, \"nobody\");\nAIStart(5, \"pro\", 4);\n"
           "AIStart(6, \"pro\", 0);\nAIStop(0);\nAIStop(17);\n");
    EXPECT_EQ(Players(), "- PRO/2 PRO/1 /2 - -");
    EXPECT_EQ(GetComputerPlayer(1), second);
    // Started again: a new computer player that keeps its profile and difficulty unless given.
    Run(0, "AIStart(3);\nAIStart(2, \"pro\", 3);\nAIStop(4);\n");
    EXPECT_EQ(Players(), "- PRO/3 PRO/1 - - -");
}

TEST_F(ControlWorld, AComputerPlayerReplacedFromItsOwnScriptStopsThereAndTheNewOneRuns) {
    CZRAI* old =
        new CZRAI(w.scheduler.get(), 0, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "", 2);
    GetWorld().State().players[0].ai = old;
    old->Start(0);
    ASSERT_GE(old->RunScript("Self.zs", -1), 0);
    w.Run(100);
    CZRAI* now = GetComputerPlayer(0);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(Players(1), "PRO/3");
    // The rest of the old script never ran: the new player's variables are its own.
    EXPECT_EQ(now->Vars(), (std::vector<int32_t>{3}));
    w.Run(1000);
}

TEST_F(ControlWorld, AIRunStartsTheRunningPlayersScriptsAndTellsWhatCannotRun) {
    g_Debug.clear();
    const DebugOutputSink old = SetDebugOutputSink([](const char* text) { g_Debug += text; });
    int32_t r = 0;
    // No computer player: both lines and -1 for each.
    ASSERT_EQ(RunAIIntScript("data/ai/Probe.zs", 0, &r, {}), nullptr);
    EXPECT_EQ(r, -1000 - 10 - 1);
    CZRAI* ai = new CZRAI(w.scheduler.get(), 0, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "", 2);
    GetWorld().State().players[0].ai = ai;
    ai->Start(0);
    ASSERT_EQ(RunAIIntScript("data/ai/Probe.zs", 0, &r, {}), nullptr);
    // Main.zs holds slot 3, Forever.zs takes 4.
    EXPECT_EQ(r, -1000 + 40 - 1);
    int32_t cannot = 0;
    for (const std::string& line : GetWorld().Console().Lines())
        cannot += line == "Cannot run '' script" ? 1 : 0;
    EXPECT_EQ(cannot, 2);
    SetDebugOutputSink(old);
    EXPECT_NE(g_Debug.find("\r\nCannot run 'Nowhere.zs' script"), std::string::npos) << g_Debug;
    EXPECT_NE(g_Debug.find("\r\nCannot run '' script"), std::string::npos) << g_Debug;
}

TEST_F(ControlWorld, ScrollToStepsAtMost50MsAndMovesTheViewOnlyForTheLocalPlayer) {
    for (int32_t local : {0, 1}) {
        CScrollView view(MapToViewPoint(1000, 1000));
        GetWorld().State().localPlayer = local;
        AIStopPlayer(0);
        CZRAI* ai =
            new CZRAI(w.scheduler.get(), 0, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "", 2);
        GetWorld().State().players[0].ai = ai;
        ai->Start(0);
        const uint32_t start = GetWorld().GetGameTime();
        ASSERT_GE(ai->RunScript("Scroll.zs", -1), 0);
        w.Run(start + 999);
        EXPECT_EQ(ai->Vars()[0], 2) << local; // still scrolling
        w.Run(start + 1000);
        EXPECT_EQ(ai->Vars()[0], 77) << local;
        if (local != 0) {
            EXPECT_TRUE(view.moves.empty());
            continue;
        }
        // 100 view units in 20 steps of 50 ms, the last onto the target.
        const TPoint from = MapToViewPoint(1000, 1000), to = MapToViewPoint(1100, 1000);
        ASSERT_EQ(view.moves.size(), 20u);
        for (size_t i = 0; i < view.moves.size(); ++i) {
            EXPECT_EQ(view.moves[i].first, start + 50 * (i + 1)) << i;
            EXPECT_EQ(view.moves[i].second.x, from.x + 5 * static_cast<int32_t>(i + 1)) << i;
            EXPECT_EQ(view.moves[i].second.y, to.y) << i;
        }
    }
}

TEST_F(ControlWorld, ScrollToAFarPointJumpsWhenTheTimeIsUp) {
    CScrollView view(MapToViewPoint(1000, 1000));
    CZRAI* ai = new CZRAI(w.scheduler.get(), 0, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "", 2);
    GetWorld().State().players[0].ai = ai;
    ai->Start(0);
    const uint32_t start = GetWorld().GetGameTime();
    ASSERT_GE(ai->RunScript("Far.zs", -1), 0);
    w.Run(start + 499);
    EXPECT_TRUE(view.moves.empty());
    w.Run(start + 500);
    EXPECT_EQ(ai->Vars()[0], 88);
    ASSERT_EQ(view.moves.size(), 1u);
    EXPECT_EQ(view.moves[0].first, start + 500);
    EXPECT_EQ(view.moves[0].second.x, 6000);
}

TEST_F(ControlWorld, TheGameStartsAComputerPlayerThroughThePortForADisasterOrADroppedPlayer) {
    InstallComputerPlayerPort();
    IZRGlobalSpellsView spells;
    EXPECT_FALSE(spells.IsComputerPlayerRunning(14));
    spells.StartComputerPlayer(14, "_Teuton", 3);
    EXPECT_TRUE(spells.IsComputerPlayerRunning(14));
    EXPECT_EQ(GetComputerPlayer(14)->GetProfile(), "_TEUTON");
    EXPECT_EQ(GetComputerPlayer(14)->GetDifficulty(), 3);
    // A dropped player: the default scripts at the normal difficulty.
    EXPECT_TRUE(GetWorld().Ports().ai->StartPlayerAI(5, nullptr, 0));
    EXPECT_EQ(Players(), "- - - - - /2");
    // No map analysis: no computer player can start.
    SetGlobalAI(nullptr);
    EXPECT_FALSE(GetWorld().Ports().ai->StartPlayerAI(4, nullptr, 0));
    RemoveComputerPlayerPort();
}

namespace ai_control_natives_test_detail {

class CMouseInterface : public IZRInterface {
public:
    bool GetMouseScreenPos(TPoint* out) const override {
        *out = TPoint{12, 34};
        return true;
    }
};

} // namespace ai_control_natives_test_detail

TEST_F(ControlWorld, TheLocalAidsReadThisComputersViewMouseAndPlayer) {
    CScrollView view(TPoint{1000, 707});
    ai_control_natives_test_detail::CMouseInterface mouse;
    TZRPortScope<IZRInterface> scope(GetWorld().Ports().ui, &mouse);
    CZRAI* second =
        new CZRAI(w.scheduler.get(), 0, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "", 2);
    GetWorld().State().players[0].ai = second;
    second->Start(0);
    Run(0, "point p;\np = ViewSlot();\nSetAIVar(1, V_a, p.x * 100 + p.y);\nif (IsAIShow()) SetAIVar(1, V_a, "
           "AIVar(1, V_a) + 10000);\n"
           "GetMouseXY();\nCheckLP();\nSendSquadToLsaX();\n");
    EXPECT_EQ(second->Vars()[0], 10000 + 7 * 100 + 5); // (1000, 707) / 128
    GetWorld().State().localPlayer = 3;
    Run(0, "if (IsAIShow()) SetAIVar(1, V_a, 0);\n");
    EXPECT_EQ(second->Vars()[0], 10705);
    const std::vector<std::string>& lines = GetWorld().Console().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Mouse at 12 : 34"), lines.end());
    // Each of them is marked local: a network game notes their use.
    size_t local = 0;
    for (const ScriptFunctionRecord& f : GetScriptEngine().Functions())
        for (const char* name :
             {"IsAIShow", "ViewSlot", "AIAssist", "CheckLP", "SendSquadToLsaX", "GetMouseXY"})
            if (std::string(f.name) == name && GetScriptEngine().IsLocalNative(f.nativeIndex)) ++local;
    EXPECT_EQ(local, 6u);
}
