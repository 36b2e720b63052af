/*
 * Runs the game-level and diplomacy natives as scripts would, by compiling short script texts and
 * executing them against a small test world. Results come back through the environment, reported
 * errors and debug output through two sinks, and calls to the outside through fake ports that
 * record what they were asked. The fixture fills the module slots before the engine is set up and
 * undoes its process-wide state afterwards, since the world, the shell and the natives' own values
 * outlive a single test. A few tests skip the scripts and call the C++ helpers for the view, the
 * translations and the scores directly.
 */
#include "session/game_natives.h"

#include "engine/core/log.h"
#include "engine/files/text_table.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/queries/name_registry.h"
#include "game/queries/query_teardown.h"
#include "game/world/player.h"
#include "game/world/ports/commands.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/sound.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "script/environment.h"
#include "script/game/script_modules.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_errors.h"
#include "script/script_library.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "game/world/ports/session.h"
#include "session/presentation.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace game_natives_test {

// The sinks that fill these two lists are lambdas without captures, so the lists have to live
// outside the fixture. SetUp empties both, and some tests empty g_Errors again to count the
// reports of one step.
std::vector<std::string> g_Errors;
std::vector<std::string> g_Log;

// A file that cannot be opened gives an empty text and no failure here; the test then fails later,
// at the values its script should have written.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/tests/fixtures/game/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A view of 640 x 480 that moves where it is asked.
class CFakeView : public IZRMapView {
public:
    bool GetVisibleRect(TRect* rect) const override {
        *rect = view;
        return true;
    }
    // The rectangle is kept exactly as asked, with no clamping to the map, so a test sees the very
    // edges the natives computed.
    void ShowRect(const TRect& rect) override {
        view = rect;
        ++shown;
    }
    TRect view{0, 0, 639, 479};
    // Counts the moves, which tells a refused move from one that lands where the view already was.
    int shown = 0;
};

// Speed commands take effect at once, clamped as the command clamps them.
class CInstantSpeed : public IZRCmdClasses {
public:
    // The wanted speed is recorded before it is clamped, so a test can see that 0 was asked for
    // although the game ends up at 1. The list is mutable because the method is const.
    CZRCmdBase* MakeSetSpeed(int32_t speed) const override {
        sent.push_back(speed);
        GetBasicGame().SetSpeed(speed < kMinGameSpeed ? kMinGameSpeed : speed > kMaxGameSpeed ? kMaxGameSpeed : speed);
        return nullptr;
    }
    mutable std::vector<int32_t> sent;
};

// A presentation whose movie player plays the files it is told to and no other, and that records
// what it was asked.
class CNoMovies : public IZRPresentation {
public:
    void BeginMovie() override { steps.push_back("begin"); }
    // Answers true only for the one file named in playable. Both lists grow on a refused file too,
    // so the order of the steps can be checked for it as well.
    bool PlayMovie(const char* file) override {
        asked.push_back(file);
        steps.push_back("play");
        return file == playable;
    }
    std::vector<std::string> asked, steps;
    std::string playable;
};

class GameNatives : public ::testing::Test {
protected:
    // Slots first, then the engine, then the files, the map and the environment. The sinks come
    // last, so the lists start empty and hold only what the test itself causes.
    void SetUp() override {
        ResetScriptModuleSlots();
        FillGameScriptModuleSlots();
        ASSERT_EQ(world.SetupScripts(), nullptr);
        // One decimal value, one hexadecimal value and one that is no number: GetConst must read
        // them as 42, 16 and 0.
        world.WriteFile("data/zrConst.ini", "[GamePlay]\r\nAnswer=42\r\nHex=0x10\r\nWord=many\r\n");
        // These land under data/, from where scripts may be run.
        for (const char* f : {"count.zs", "add.zs", "sum.zs", "broken.zs"})
            world.WriteFile(std::string("data/fixtures/") + f, ReadFixture(f));
        // The same sum.zs also lies outside the data folders. Its text compiles, so a refusal to
        // run it can only come from where it lies.
        world.WriteFile("logs/sum.zs", ReadFixture("sum.zs"));
        // The corners are inclusive: 2047 is the last coordinate inside the map and 2048 the first
        // one outside.
        map = world.MakeMap(TRect{0, 0, 2047, 2047});
        CreateEnvironment();
        GetBasicGame();
        g_Errors.clear();
        g_Log.clear();
        oldErrors = SetScriptErrorSinkForTests([](const char* m) { g_Errors.emplace_back(m); });
        SetDebugOutputSink([](const char* text) { g_Log.emplace_back(text); });
    }
    // The sinks are taken out first, then the state the tests share is reset. The console belongs
    // to the world and not to the fixture, so its lines are cleared by hand; a later test that
    // searches them would otherwise find old ones.
    void TearDown() override {
        SetDebugOutputSink(nullptr);
        SetScriptErrorSinkForTests(oldErrors);
        DeleteEnvironment();
        ResetBasicGame();
        ResetGameNativesState();
        ResetScriptModuleSlots();
        GetWorld().Console().Clear();
    }

    // Runs script statements (a body without a signature line) to their end.
    void Exec(const std::string& text) {
        uint32_t size = 0;
        // The text has no signature line, so the return type is passed separately. A text that
        // does not compile gives null, and the compiler's messages then become the failure text.
        uint8_t* block = CompileScript(text.c_str(), "void", &size);
        ASSERT_NE(block, nullptr) << GetLastCompileMessages();
        // A null result means the script ran through without an error. Natives that make the
        // script wait cannot be tested this way; the test of ChangeMap and SaveAdventure steps an
        // interpreter by hand instead.
        EXPECT_EQ(RunScriptCodeArgs(block, nullptr, 0), nullptr);
        FreeCodeBlock(block);
    }
    // A key that no script has written reads as 0, so an expected 0 alone does not prove that the
    // script reached the line that writes it.
    static int32_t Int(const char* key) { return GetEnvironment()->ReadInt(key); }
    // Compares whole messages, so a changed word or full stop in a report fails the test.
    static bool Reported(const std::string& text) {
        for (const std::string& e : g_Errors)
            if (e == text) return true;
        return false;
    }
    // The pieces are joined before the search because one line of output may reach the sink in
    // several calls. Unlike Reported, it accepts the text anywhere in the output.
    static bool Logged(const std::string& text) {
        std::string all;
        for (const std::string& l : g_Log) all += l;
        return all.find(text) != std::string::npos;
    }

    zrtest::CTestWorld world;
    CZRMap* map = nullptr;
    ScriptErrorSink oldErrors = nullptr;
};

// Uses no fixture: the engine is set up without a world, and both the engine and the slots are
// reset before and after, so neighbouring tests neither influence this one nor inherit from it.
TEST(GameNativesTable, TheNamesAndSignaturesInTheirFrozenOrder) {
    ResetScriptEngine();
    ResetScriptModuleSlots();
    FillGameScriptModuleSlots();
    ASSERT_EQ(SetupScriptEngine(nullptr), nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < GetScriptEngine().NativeCount(); ++i) {
        const std::string n = GetScriptEngine().Names()->NativeName(i);
        names.push_back(n);
    }
    // Gives the index of the first native with exactly this signature, or -1 when there is none.
    auto at = [&](const std::string& signature) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == signature) return static_cast<int64_t>(i);
        return int64_t{-1};
    };
    // The game module: 66 natives in a row, as registered.
    const char* const kGame[] = {
        "point ViewPos()", "void View(point, bool)", "void PlayMusic(str)", "void PlaySound(str)",
        "bool MusicPlaying()", "void SetSpeed(int)", "int GetSpeed()", "void TogglePause()", "bool _Run(str)",
        "void Run(str)", "void Run(str, int)", "void Run(str, int, int)", "void Run(str, int, int, int)",
        "void Run(str, int, int, int, int)", "void Run(str, int, int, int, int, int)",
        "void Settlement::Run(Settlement, str)", "int IRun(str)", "int IRun(str, int)", "int IRun(str, int, int)",
        "int IRun(str, int, int, int)", "int IRun(str, int, int, int, int)", "int IRun(str, int, int, int, int, int)",
        "void ToggleFPS()", "int GetConst(str)", "int rand(int)", "void BlockUserInput()", "void UnblockUserInput()",
        "void ExploreCircle(int, point, int)", "void ExploreArea(int, str)", "ObjList Party()", "int GetTime()",
        "void EndGame(int, bool)", "bool IsMultiplayer()", "int SelAvgLevel()", "int SelAvgFood()", "void LockView()",
        "void UnlockView()", "bool IsViewLocked()", "void StartViewFollow(Unit)", "void StopViewFollow()",
        "void StartViewFollow(NamedObj)", "void SetDifficulty(int)", "int GetDifficulty()", "rect GetMapRect()",
        "str MapName()", "void ChangeMap(str, str)", "void SetNextSeason(str)", "int GetTeamMilitaryScore(int)",
        "int GetTeamPowerScore(int)", "int GetTeamAchievementsScore(int)", "int GetTeamOverallScore(int)",
        "void SetWinLoseStatus(int, str, bool)", "void SetWinLoseStatus(str, bool)", "point GetVec(point, point, int)",
        "bool IsPassable(point)", "bool IsPassable3x3(point)", "int SelectionGold()", "int SelectionFood()",
        "bool NoTents()", "point RandomOffset(int)", "bool PlayMovie(str)", "str Translate(str)",
        "str Translatef(str, str)", "str Translatef(str, str, str)", "str Translatef(str, str, str, str)",
        "void SaveAdventure(str)"};
    // Catches a row lost or added while this list is edited, before the test even runs.
    static_assert(std::size(kGame) == 66);
    // The block is found by its first signature rather than by a fixed number, so natives
    // registered by earlier modules may change without touching this test. Within the block each
    // place is fixed.
    const int64_t first = at(kGame[0]);
    ASSERT_GE(first, 0);
    for (size_t i = 0; i < std::size(kGame); ++i) {
        // Keeps the index of the next line inside the list when the engine holds fewer natives
        // than expected.
        ASSERT_LT(first + static_cast<int64_t>(i), static_cast<int64_t>(names.size()));
        EXPECT_EQ(names[first + i], kGame[i]) << "game native " << i;
    }
    const char* const kDiplomacy[] = {
        "void DiplCeaseFire(int, int, bool)", "void DiplShareView(int, int, bool)",
        "void DiplShareControl(int, int, bool)", "void DiplShareSupport(int, int, bool)",
        "bool DiplGetCeaseFire(int, int)", "bool DiplGetShareView(int, int)", "bool DiplGetShareControl(int, int)",
        "bool DiplGetShareSupport(int, int)", "void ClearDiplomacy()", "void RecreateExploration()"};
    const int64_t diplomacy = at(kDiplomacy[0]);
    // The game module's last native stands at first + 65, so the diplomacy block has to start
    // somewhere after it; other modules may lie between the two.
    ASSERT_GT(diplomacy, first + 65);
    for (size_t i = 0; i < std::size(kDiplomacy); ++i) EXPECT_EQ(names[diplomacy + i], kDiplomacy[i]);

    // The natives that answer this computer's own state are local, the others are not.
    const char* const kLocal[] = {"point ViewPos()", "bool IsViewLocked()", "bool MusicPlaying()", "int SelAvgLevel()",
                                  "int SelAvgFood()", "int SelectionGold()", "int SelectionFood()",
                                  "str Translate(str)", "str Translatef(str, str)"};
    // Being local is a property of each native and not of the module: View and rand stand in the
    // same block as these and must not be local.
    for (const char* n : kLocal) EXPECT_TRUE(GetScriptEngine().IsLocalNative(static_cast<uint32_t>(at(n)))) << n;
    for (const char* n : {"int rand(int)", "void View(point, bool)", "bool DiplGetCeaseFire(int, int)"})
        EXPECT_FALSE(GetScriptEngine().IsLocalNative(static_cast<uint32_t>(at(n)))) << n;
    ResetScriptEngine();
    ResetScriptModuleSlots();
}

TEST_F(GameNatives, StateNativesAtTheirEdges) {
    world.Block(TRect{0, 0, 15, 2047});  // the first pass column
    // Starts from normal, so a refused SetDifficulty can be told from one that fell back to 0.
    GetBasicGame().difficulty = 1;
    Exec(ReadFixture("state.zs"));
    // The two rand keys and the offset keys are expected to stay 0 here.
    EXPECT_EQ(Int("rand1.bad"), 0);
    EXPECT_EQ(Int("rand0.bad"), 0);
    EXPECT_EQ(Int("offset0.x"), 0);
    EXPECT_EQ(Int("offset0.y"), 0);
    EXPECT_EQ(Int("const.answer"), 42);
    EXPECT_EQ(Int("const.hex"), 16);
    EXPECT_EQ(Int("const.missing"), 0);
    EXPECT_EQ(Int("const.text"), 0);
    EXPECT_EQ(Int("vec.x"), 6);
    EXPECT_EQ(Int("vec.y"), 8);
    EXPECT_EQ(Int("vec.same.x"), 0);  // equal points: no direction, no division by zero
    EXPECT_EQ(Int("vec.same.y"), 0);
    // For a difference of (-3, -4) the distance is 5, so a length of 10 gives 10 x -3 / 5 = -6 and
    // 10 x -4 / 5 = -8.
    EXPECT_EQ(Int("vec.back.x"), -6);  // (-3, -4): truncated toward zero
    EXPECT_EQ(Int("vec.back.y"), -8);
    EXPECT_EQ(Int("rect.right"), 2047);
    EXPECT_EQ(Int("rect.bottom"), 2047);
    EXPECT_EQ(Int("pass.edge"), 0);     // its left neighbour lies outside the map
    EXPECT_EQ(Int("pass.inside"), 0);   // its left neighbour is the blocked edge column
    EXPECT_EQ(Int("pass.clear"), 1);  // 16..18 lie in the clear second column
    EXPECT_EQ(Int("pass.outside"), 0);
    EXPECT_EQ(Int("pass.corner"), 1);
    EXPECT_EQ(Int("pass.beyond"), 0);
    EXPECT_EQ(Int("difficulty.bad"), 1);
    // The bad value is both reported and dropped: the difficulty read back one line earlier is
    // still the 1 set at the start.
    EXPECT_TRUE(Reported("SetDifficulty: The difficulties allowed are 0, 1 and 2 (easy/normal/hard)"));
    EXPECT_EQ(Int("difficulty.hard"), 2);
    EXPECT_EQ(Int("multiplayer"), 0);
}

// Nothing is blocked here, so only the map's edge decides. Around (1, 100) the x values run from 0
// to 2 and share the first 16-unit cell, which is clear. Around (0, 100) they start at -1, outside
// the map, and a single failing neighbour is enough for a no.
TEST_F(GameNatives, PassabilityOneUnitInsideTheLeftEdgeFollowsTheEdgeColumn) {
    Exec("EnvWriteInt(\"in\", IsPassable3x3(Point(1, 100))); EnvWriteInt(\"at\", IsPassable3x3(Point(0, 100)));");
    EXPECT_EQ(Int("in"), 1);
    EXPECT_EQ(Int("at"), 0);
}

// The scope puts the fake command maker into its port for the length of the test, so a speed
// change is visible to the script in its very next statement.
TEST_F(GameNatives, SpeedPauseAndTheFixedSpeed) {
    CInstantSpeed commands;
    TZRPortScope<IZRCmdClasses> scope(GetWorld().Ports().commands, &commands);
    GetBasicGame().SetSpeed(1500);
    // The first toggle keeps 1500 and slows the game to the lowest speed, 1. The second finds the
    // game paused and brings the kept 1500 back.
    Exec("TogglePause(); EnvWriteInt(\"paused\", GetSpeed()); TogglePause(); EnvWriteInt(\"back\", GetSpeed());");
    EXPECT_EQ(Int("paused"), 1);
    EXPECT_EQ(Int("back"), 1500);
    Exec("SetSpeed(0);");
    EXPECT_EQ(GetBasicGame().GetSpeed(), 1);
    // Settings that name a speed fix it.
    GetBasicGame().SetSpeed(1000);
    // With the lock set no command may be made at all, which is why the list of sent speeds is
    // emptied first: checking the speed alone would not show a command that was made and had no
    // effect.
    GetBasicGame().speedLocked = 1;
    commands.sent.clear();
    Exec("SetSpeed(3000);");
    EXPECT_TRUE(commands.sent.empty());
    EXPECT_EQ(GetBasicGame().GetSpeed(), 1000);
}

// At speed 1 the game counts as paused already, so the toggle tries to restore a kept speed. None
// has been kept since program start, so it sends 0 and the clamp makes that 1. This relies on
// ResetGameNativesState in TearDown, as a speed kept by another test would be sent instead.
TEST_F(GameNatives, TogglePauseBeforeAnyPauseSendsTheSpeedTheCommandRaisesToOne) {
    CInstantSpeed commands;
    TZRPortScope<IZRCmdClasses> scope(GetWorld().Ports().commands, &commands);
    GetBasicGame().SetSpeed(1);
    Exec("TogglePause();");
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(commands.sent[0], 0);
    EXPECT_EQ(GetBasicGame().GetSpeed(), 1);
}

TEST_F(GameNatives, StatusLinesForPlayersOneToEightOnly) {
    // Static because the hook is a lambda without captures. A static list keeps its contents if
    // the test is repeated, hence the clear that follows.
    static std::vector<std::pair<int32_t, std::string>> lines;
    lines.clear();
    GetBasicGame().hooks.setTeamStatusLine = [](int32_t p, const char* text, int32_t) { lines.emplace_back(p, text); };
    Exec(ReadFixture("status.zs"));
    ASSERT_EQ(lines.size(), 2u);
    // Scripts count players from 1, the hook from 0: player 1 arrives as 0 and player 8 as 7.
    EXPECT_EQ(lines[0], (std::pair<int32_t, std::string>{0, "first"}));
    EXPECT_EQ(lines[1], (std::pair<int32_t, std::string>{7, "last"}));
    // The two bad numbers in the script are reported and produce no line, as the count of two
    // lines above shows.
    EXPECT_EQ(std::count(g_Errors.begin(), g_Errors.end(), "SetWinLoseStatus: player should be between 1 and 8"), 2);
    lines.clear();
    Exec("SetWinLoseStatus(\"all\", false);");
    // The form with a name instead of a number reaches all eight players, one hook call for each.
    EXPECT_EQ(lines.size(), 8u);
}

TEST_F(GameNatives, EndGameKeepsTheLocalPlayersTextAndRefusesPlayersOutsideOneToSixteen) {
    // The local player is stored 0-based, so 1 here is the script's player 2. That is why the text
    // for player 1 below is ignored.
    GetWorld().State().localPlayer = 1;
    Exec("EndGame(1, false, \"not mine\");");
    EXPECT_EQ(GetEndGameMessage(), "");
    Exec("EndGame(2, false, \"The ford is yours\");");
    EXPECT_EQ(GetEndGameMessage(), "The ford is yours");
    // The form without a text empties the message, so an earlier ending's words do not stay for
    // the dialog.
    Exec("EndGame(2, true);");
    EXPECT_EQ(GetEndGameMessage(), "");
    // 0, 17 and -1 lie just outside or below the range. Each is reported once, with or without a
    // text, and the message stays as it was.
    Exec("EndGame(0, true); EndGame(17, false); EndGame(-1, true, \"x\");");
    EXPECT_EQ(std::count(g_Errors.begin(), g_Errors.end(), "EndGame: player should be between 1 and 16"), 3);
    EXPECT_EQ(GetEndGameMessage(), "");
}

TEST_F(GameNatives, ExploreCircleForPlayersOneToSixteen) {
    CZRExploration* ex = map->GetExploration();
    // Player 16 shows its view to player 1: what 16 explores, 1 sees.
    Exec("DiplShareView(16, 1, true); ExploreCircle(0, Point(512, 512), 1000); ExploreCircle(17, Point(512, 512), 1000);");
    // Indexes on the C++ side are 0-based, so 0 is the script's player 1. Both calls with a number
    // outside 1 to 16 must have left the point dark.
    EXPECT_FALSE(ex->IsExplored(TPoint{512, 512}, 0));
    Exec("ExploreCircle(16, Point(512, 512), 1000);");
    // The exploration went to player 16 and to those it shares its view with, so the point is now
    // lit for player 1 without a call of its own.
    EXPECT_TRUE(ex->IsExplored(TPoint{512, 512}, 0));
    Exec("ExploreArea(1, \"Nowhere\");");
    EXPECT_TRUE(Reported("Could not find area named 'Nowhere' in function 'ExploreArea'. Check the spelling."));
}

TEST_F(GameNatives, DiplomacyOneWayWithItsChecksAndReset) {
    Exec(ReadFixture("diplomacy.zs"));
    EXPECT_EQ(Int("cf.1.2"), 1);
    // Relations run one way: the cease-fire from 1 to 2 given by the script says nothing about 2
    // to 1.
    EXPECT_EQ(Int("cf.2.1"), 0);
    EXPECT_EQ(Int("support.1.2"), 1);
    EXPECT_EQ(Int("control.1.2"), 1);
    // Switching support off must leave the other relations of the same pair alone, which the two
    // kept values below check.
    EXPECT_EQ(Int("support.off"), 0);
    EXPECT_EQ(Int("control.kept"), 1);
    EXPECT_EQ(Int("cf.kept"), 1);
    EXPECT_EQ(Int("view.0.1"), 0);
    EXPECT_EQ(Int("cf.self"), 1);  // a relation toward oneself never changes
    // After ClearDiplomacy a player still has its view and cease-fire toward itself, while those
    // toward others are gone. A reset that simply zeroed everything would fail here.
    EXPECT_EQ(Int("clear.view.3.3"), 1);
    EXPECT_EQ(Int("clear.cf.3.3"), 1);
    EXPECT_EQ(Int("clear.cf.3.4"), 0);
    EXPECT_EQ(Int("clear.cf.1.2"), 0);
    EXPECT_TRUE(Reported("Function DiplShareView: Player number should be between 1 and 16"));
    EXPECT_TRUE(Reported("Function DiplGetShareView: Player number should be between 1 and 16"));
    const auto& console = GetWorld().Console().Lines();
    // The report names only the function. The pair of numbers follows on the console, written as
    // the script passed them.
    EXPECT_NE(std::find(console.begin(), console.end(), "(called for players 1 and 17)"), console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "(called for players 0 and 1)"), console.end());
    // Player 17 is no record: player 1 shares nothing afterwards either.
    EXPECT_EQ(GetWorld().State().players[0].viewflags, 1u);
}

// Sharing is stored on both sides: the giver's viewflags name the players who see what it
// explores, and the receiver's sightMask names those whose view it is given. Switching it off
// changes who sees from now on, not what is already explored.
TEST_F(GameNatives, ShareViewOffKeepsWhatWasExplored) {
    CZRPlayer& one = GetWorld().State().players[0];
    CZRPlayer& two = GetWorld().State().players[1];
    Exec("DiplShareView(1, 2, true);");
    // Bit 0 stands for player index 0, the script's player 1.
    EXPECT_TRUE(two.sightMask & 1u);
    // The giver's flags serve as the mask of who gains the circle, so the point becomes explored
    // for index 1 as well.
    map->GetExploration()->ExploreCircle(512, 512, 1000, one.viewflags);
    ASSERT_TRUE(map->GetExploration()->IsExplored(TPoint{512, 512}, 1));
    Exec("DiplShareView(1, 2, false);");
    EXPECT_FALSE(two.sightMask & 1u);
    EXPECT_TRUE(map->GetExploration()->IsExplored(TPoint{512, 512}, 1));
    // Recreating the exploration rebuilds the local player's alone, from its objects (none here).
    Exec("RecreateExploration();");
    EXPECT_FALSE(map->GetExploration()->IsExplored(TPoint{512, 512}, 1));
}

// Covers the ways a script starts another one: Run with and without arguments, IRun with its
// result, and _Run. A name that is empty, refused or does not compile gives 0, and the calling
// script goes on.
TEST_F(GameNatives, RunningOtherScripts) {
    Exec(ReadFixture("scripts.zs"));
    EXPECT_EQ(Int("run.empty"), 0);
    EXPECT_FALSE(Logged("Cannot run"));  // an empty name logs nothing
    EXPECT_EQ(Int("count.runs"), 2);
    EXPECT_EQ(Int("run.add"), 5);
    EXPECT_EQ(Int("irun.add"), 42);
    // A script that fails to compile gives IRun's neutral 0, and the reason goes to the debug
    // output, not to the script errors.
    EXPECT_EQ(Int("irun.broken"), 0);
    EXPECT_TRUE(Logged("Error compiling data/fixtures/broken.zs: "));
    // ".." and folders other than the data folders are refused: nothing runs.
    EXPECT_EQ(Int("irun.outside"), 0);
    EXPECT_EQ(Int("irun.elsewhere"), 0);
    // The refusal is logged in the same form as a compile error, although the file exists and its
    // text is good.
    EXPECT_TRUE(Logged("Error compiling logs/sum.zs: "));

    // Run compiles once: a changed file changes nothing until _Run forces the name anew.
    world.WriteFile("data/fixtures/count.zs", "EnvWriteInt(\"count.runs\", 100);\n");
    // The count goes from 2 to 3 and not to 100, so the code compiled earlier was run again and
    // not the new text on disk.
    Exec("Run(\"data/fixtures/count.zs\");");
    EXPECT_EQ(Int("count.runs"), 3);
    Exec("EnvWriteInt(\"forced\", _Run(\"data/fixtures/count.zs\"));");
    EXPECT_EQ(Int("forced"), 0);  // the bare map has no script slots to start it in
    EXPECT_TRUE(Logged("Cannot run 'data/fixtures/count.zs' script"));
    // _Run gave 0 because it could not start the script, yet it had already compiled the new text.
    // The plain Run now uses that text, which writes 100.
    Exec("Run(\"data/fixtures/count.zs\");");
    EXPECT_EQ(Int("count.runs"), 100);
}

// The left edge is the centre less half of 639, that is 319, then rounded. Centre 324 gives 5 and
// so 4; 314 gives -5 and so -4, where rounding down would give -8; 327 gives exactly 8. The right
// edge is the rounded left plus 639, which keeps the width.
TEST(GameNativesView, TheLeftEdgeRoundsTowardZeroToAMultipleOfFour) {
    const TRect view{0, 0, 639, 479};
    struct Row {
        int32_t centreX, left, right;
    } const rows[] = {{324, 4, 643}, {314, -4, 635}, {319, 0, 639}, {320, 0, 639}, {327, 8, 647}};
    for (const Row& r : rows) {
        const TRect v = CenteredViewRect(view, TPoint{r.centreX, 240});
        EXPECT_EQ(v.left, r.left) << r.centreX;
        EXPECT_EQ(v.right, r.right) << r.centreX;
        // The top is not rounded to a multiple of 4: 240 less half of 479, which is 239, stays 1.
        EXPECT_EQ(v.top, 1);
        EXPECT_EQ(v.bottom, 480);
    }
}

TEST_F(GameNatives, ViewTakesTheBorderAndNothingOutside) {
    CFakeView view;
    TZRPortScope<IZRMapView> scope(GetWorld().Ports().view, &view);
    // Each point lies one unit outside on one axis. The lock must stay off as well as the view
    // unmoved, although both calls ask for it.
    Exec("View(Point(2048, 100), true); View(Point(100, -1), true);");
    EXPECT_EQ(view.shown, 0);
    EXPECT_EQ(GetBasicGame().viewLocked, 0);
    // The last point inside the map, since its bounds are inclusive. The rectangle may hang over
    // the edge: its right side ends at 2367.
    Exec("View(Point(2047, 2047), true);");
    EXPECT_EQ(view.shown, 1);
    EXPECT_EQ(GetBasicGame().viewLocked, 1);
    // Centred on (2047, 2047 x 181 / 256) of the flat map; the left edge 1728 is a multiple of 4.
    EXPECT_EQ(view.view.left, 1728);
    EXPECT_EQ(view.view.right, 2367);
    // 2047 x 181 / 256 is 1447 rounded down, and 1447 less 239 is 1208.
    EXPECT_EQ(view.view.top, 1208);
    Exec("ToggleFPS();");
    EXPECT_TRUE(IsFrameRateShown());
    // The second toggle is more than a check: the setting keeps its value between games, so this
    // leaves it off for the tests that follow.
    Exec("ToggleFPS();");
    EXPECT_FALSE(IsFrameRateShown());
    Exec("EnvWriteInt(\"locked\", IsViewLocked()); UnlockView(); EnvWriteInt(\"unlocked\", IsViewLocked());");
    EXPECT_EQ(Int("locked"), 1);
    EXPECT_EQ(Int("unlocked"), 0);
}

TEST_F(GameNatives, FollowingTheViewAndStoppingIt) {
    // The unit variable was never set, so the call is refused with the view locked and nothing
    // followed. The lock set just before must survive the refusal.
    Exec("Unit nobody; LockView(); StartViewFollow(nobody);");
    EXPECT_TRUE(Reported("Parameter #1 in function 'StartViewFollow' is uninitialized or invalid object."));
    EXPECT_EQ(GetBasicGame().viewLocked, 1);
    // 0xFFFF in this field means that nothing is followed.
    EXPECT_EQ(GetBasicGame().viewFollowHandle, 0xFFFF);
    GetBasicGame().viewFollowHandle = 123;
    Exec("StopViewFollow();");
    // Stopping gives up both things that following had taken: the lock and the handle.
    EXPECT_EQ(GetBasicGame().viewLocked, 0);
    EXPECT_EQ(GetBasicGame().viewFollowHandle, 0xFFFF);
}

TEST_F(GameNatives, FollowingANamedObjectWhoseUnitIsGoneKeepsTheLock) {
    // Creates the name in the registry without attaching a unit to it, which is the state a named
    // object is in once its unit has died.
    FindOrCreateNamedObj(GetNamedObjRegistry(), "Ghost");
    // Any handle other than 0xFFFF serves here. It shows that the failed call ends a running
    // follow and does not just leave the field alone.
    GetBasicGame().viewFollowHandle = 77;
    Exec("LockView(); StartViewFollow(GetNamedObj(\"Ghost\"));");
    EXPECT_TRUE(Reported("StartViewFollow: Named object is dead"));
    EXPECT_EQ(GetBasicGame().viewLocked, 1);
    EXPECT_EQ(GetBasicGame().viewFollowHandle, 0xFFFF);
    // The same call with the lock off: it must not switch the lock on either. Only the handle
    // changes when the object is dead.
    Exec("UnlockView(); StartViewFollow(GetNamedObj(\"Ghost\"));");
    EXPECT_EQ(GetBasicGame().viewLocked, 0);
    ReleaseAllQueries();
}

// The chat closes (BeginMovie) before the game pauses for the movie, and the game runs again
// afterwards whether the movie played or not.
TEST_F(GameNatives, AMovieThatCannotPlayAnswersFalse) {
    CNoMovies presentation;
    presentation.playable = "movies/intro.ogv";
    SetPresentation(&presentation);
    Exec("EnvWriteInt(\"played\", PlayMovie(\"movies/none.ogv\")); EnvWriteInt(\"shown\", PlayMovie(\"movies/intro.ogv\"));");
    // The presentation is a local object, so it is taken out right after the script and before any
    // check.
    SetPresentation(nullptr);
    EXPECT_EQ(Int("played"), 0);
    EXPECT_EQ(Int("shown"), 1);
    EXPECT_EQ(presentation.asked, (std::vector<std::string>{"movies/none.ogv", "movies/intro.ogv"}));
    // Each movie has its own begin before its play, the one that could not play included.
    EXPECT_EQ(presentation.steps, (std::vector<std::string>{"begin", "play", "begin", "play"}));
    EXPECT_FALSE(GetBasicGame().IsPaused());
}

TEST_F(GameNatives, MapChangesAndSavesOnlyInAdventures) {
    // Outside an adventure both natives report and return at once, so this script runs through
    // without waiting.
    Exec("ChangeMap(\"Elsewhere\", \"Gate\"); SaveAdventure(\"slot1\");");
    EXPECT_TRUE(Reported("ChangeMap: Maps can be changed only in adventure mode"));
    EXPECT_TRUE(Reported("SaveAdventure called in a non-adventure game!"));
    GetBasicGame().adventure = true;
    // Each pair is a map's id and the name scripts use for it. ChangeMap looks up the name, and
    // the dump of an unknown one prints both halves.
    GetBasicGame().mapTable = {{"m1", "First"}, {"m2", "Second"}};
    g_Errors.clear();
    Exec("ChangeMap(\"Third\", \"Gate\"); EnvWriteInt(\"after\", 1); SaveAdventure(\"../x\");");
    EXPECT_TRUE(Reported("ChangeMap: No map is named Third"));
    EXPECT_TRUE(Logged("Map Third not found, dumping all maps:"));
    EXPECT_TRUE(Logged("\tm1->First"));
    EXPECT_TRUE(Logged("\tm2->Second"));
    EXPECT_EQ(Int("after"), 1);  // the script went on at once
    // The name is rejected before any request is made, so the script ends here and does not wait
    // for a save.
    EXPECT_TRUE(Reported("SaveAdventure: '../x' is no plain file name"));
    // Folder separators, a drive colon, a leading dot, an empty name, one of 65 letters and a
    // semicolon. Each must give exactly one report, hence the cleared list, and must leave no save
    // request behind.
    for (const std::string& bad : std::vector<std::string>{"a/b", "a\\b", "c:x", ".hidden", "", std::string(65, 'a'), "semi;colon"}) {
        g_Errors.clear();
        Exec("SaveAdventure(\"" + bad + "\");");
        EXPECT_EQ(g_Errors.size(), 1u) << bad;
        EXPECT_FALSE(GetShell().saveRequest) << bad;
    }
}

// The tables are asked in a fixed order, and a table that gives the key back counts as having no
// entry. "both" is in the two files with different results to show which one wins, while "story"
// and "tale" are only in the adventure's.
TEST_F(GameNatives, TheGameTableWinsAndTheAdventureTableFillsIn) {
    world.WriteFile("game.loc.xml",
                    "<translationtable><translationtableentry text=\"both\" result=\"game text\"/>"
                    "<translationtableentry text=\"greet\" result=\"Hello %s1 and %s2\"/></translationtable>");
    world.WriteFile("adventure.loc.xml",
                    "<translationtable><translationtableentry text=\"both\" result=\"adventure text\"/>"
                    "<translationtableentry text=\"story\" result=\"once upon a time\"/>"
                    "<translationtableentry text=\"tale\" result=\"a tale of %s1\"/></translationtable>");
    CTextTable game, adventure;
    ASSERT_EQ(game.LoadFile("game.loc.xml"), nullptr);
    ASSERT_EQ(adventure.LoadFile("adventure.loc.xml"), nullptr);
    EXPECT_EQ(TranslateText(&game, &adventure, "both", ""), "game text");
    EXPECT_EQ(TranslateText(&game, &adventure, "story", ""), "once upon a time");
    EXPECT_EQ(TranslateText(&game, &adventure, "nowhere", ""), "nowhere");
    EXPECT_EQ(TranslateText(nullptr, nullptr, "nowhere", ""), "nowhere");
    EXPECT_EQ(TranslateFormat(&game, &adventure, "greet", {"Ann", "Bo"}), "Hello Ann and Bo");
    // The game table has no "tale" and gives the key back, so the adventure table formats it with
    // the same parameters.
    EXPECT_EQ(TranslateFormat(&game, &adventure, "tale", {"Ann"}), "a tale of Ann");
    // Without tables the formatting form gives an empty text, where TranslateText above gives the
    // key.
    EXPECT_EQ(TranslateFormat(nullptr, nullptr, "tale", {"Ann"}), "");
}

TEST_F(GameNatives, TeamScoresAreTheTeamsAverages) {
    auto& players = GetWorld().State().players;
    for (int i : {0, 1}) players[i].allied = 1;
    // An alliance has to be set in both directions. Adding the bit to the current relation keeps
    // the others the players already have.
    players[0].SetRelation(players[1], players[0].GetRelation(1) | kRelationAllied);
    players[1].SetRelation(players[0], players[1].GetRelation(0) | kRelationAllied);
    GetBasicGame().Stats().GetRecord(0).gold = 1000;
    GetBasicGame().Stats().GetRecord(1).gold = 2500;
    // Player 3 has no allies and gold that would lift the others' average clearly, so a wrong team
    // shows at once: 5000 / 500 = 10.
    GetBasicGame().Stats().GetRecord(2).gold = 5000;
    Exec("EnvWriteInt(\"t1\", GetTeamAchievementsScore(1)); EnvWriteInt(\"t2\", GetTeamAchievementsScore(2));"
         "EnvWriteInt(\"t3\", GetTeamAchievementsScore(3)); EnvWriteInt(\"t0\", GetTeamAchievementsScore(0));"
         "EnvWriteInt(\"t17\", GetTeamOverallScore(17));");
    EXPECT_EQ(Int("t1"), 3);  // (2 + 5) / 2
    EXPECT_EQ(Int("t2"), 3);
    EXPECT_EQ(Int("t3"), 10);
    // 0 and 17 are script numbers just outside 1 to 16, which give 0 and not another player's
    // team.
    EXPECT_EQ(Int("t0"), 0);
    EXPECT_EQ(Int("t17"), 0);
}

// Three allies of military 10, 10 and 11 average 10 (31 / 3 rounded down); a member who left
// counts with the power score its record kept; a player without allies is its own team; and
// reading the scores stores nothing in the records.
TEST_F(GameNatives, TeamScoresRoundDownAndStoreNothing) {
    auto& players = GetWorld().State().players;
    // Each of the three is allied with both others, so the team is the same whichever member is
    // asked for.
    for (int i : {0, 1, 2}) {
        players[i].allied = 1;
        players[i].status = kPlayerInGame;
        for (int j : {0, 1, 2})
            if (i != j) players[i].SetRelation(players[j], players[i].GetRelation(j) | kRelationAllied);
    }
    players[3].status = kPlayerInGame;
    CZRGameStats& stats = GetBasicGame().Stats();
    stats.GetRecord(2).damage_inflicted = 100;  // (0 + 100 + 1000) * 100 / 10000 = 11
    stats.GetRecord(3).damage_inflicted = 100;
    // With no damage the formula leaves its fixed 1000: 1000 x 100 / 10000 = 10.
    ASSERT_EQ(MemberMilitaryScore(GetBasicGame(), 0), 10u);
    ASSERT_EQ(MemberMilitaryScore(GetBasicGame(), 2), 11u);
    EXPECT_EQ(CalcTeamMilitaryScore(0), 10);
    EXPECT_EQ(CalcTeamMilitaryScore(3), 11);  // alone: its own score
    EXPECT_EQ(CalcTeamAchievementsScore(3), 0);

    // Player 1 leaves with 60 stored; the others hold nothing on the map (power 0 while they play).
    stats.GetRecord(0).poser_score = 99;
    stats.GetRecord(1).poser_score = 60;
    // From here the stored 60 counts for player index 1, as it no longer has the status of a
    // player in the game.
    players[1].status = 2;
    EXPECT_EQ(CalcTeamPowerScore(0), 20);  // (0 + 60 + 0) / 3
    EXPECT_EQ(CalcTeamPowerScore(3), 0);
    EXPECT_EQ(stats.GetRecord(0).poser_score, 99u);  // the display's computation is not stored
    EXPECT_EQ(stats.GetRecord(1).poser_score, 60u);
    // Overall: gold / 500 + power * military / 100 per member.
    stats.GetRecord(1).gold = 5000;
    // Gold gives 5000 / 500 = 10 and the scores give 60 x 10 / 100 = 6, so 16 together.
    EXPECT_EQ(MemberOverallScore(GetBasicGame(), 1), 10 + 60 * 10 / 100);
    // The other two have neither gold nor power and add 0, so the team's average is 16 / 3 = 5.
    EXPECT_EQ(CalcTeamOverallScore(0), (0 + 16 + 0) / 3);
    // A synchronised update stores what the player holds now.
    EXPECT_EQ(GetBasicGame().UpdatePowerScore(0), 0u);
    // Unlike the reading functions, UpdatePowerScore writes its result: the 99 that survived all
    // the calls above is now 0.
    EXPECT_EQ(stats.GetRecord(0).poser_score, 0u);
}

TEST_F(GameNatives, PartyIsANewListOfTheGamesParty) {
    GetWorld().State().partyList = {12, 40, 7};
    // Clearing the first list must change neither the second nor the game's own party, which would
    // happen if the native handed out a shared list.
    Exec("ObjList a; ObjList b; a = Party(); b = Party(); a.Clear(); EnvWriteInt(\"a\", a.count);"
         "EnvWriteInt(\"b\", b.count);");
    EXPECT_EQ(Int("a"), 0);
    EXPECT_EQ(Int("b"), 3);
    EXPECT_EQ(GetWorld().State().partyList.size(), 3u);
    // The party list belongs to the world, and TearDown does not empty it.
    GetWorld().State().partyList.clear();
}

// The adventure's travel requests, recorded.
class CTravel : public IZRSession {
public:
    // Only notes the request and changes no map, so the script that asked can be stepped further.
    void ChangeAdventureMap(const std::string& nextMap, const std::string& targetArea) override {
        requests.emplace_back(nextMap, targetArea);
    }
    std::vector<std::pair<std::string, std::string>> requests;
};

TEST_F(GameNatives, ChangeMapAndSaveAdventureWaitForTheirRequests) {
    CTravel travel;
    TZRPortScope<IZRSession> scope(GetWorld().Ports().session, &travel);
    // No player profile: the save goes to the default profile's folder, whatever profile host an
    // earlier test of the process left installed.
    struct TNoProfile {
        // The exchange takes the host function out and keeps it in one step. The destructor puts
        // it back on every way out of the test, a failed ASSERT included.
        std::string (*kept)() = std::exchange(GetShell().host.profileFolder, nullptr);
        ~TNoProfile() { GetShell().host.profileFolder = kept; }
    } noProfile;
    GetBasicGame().adventure = true;
    GetBasicGame().mapTable = {{"m1", "First"}, {"m2", "Second"}};
    uint32_t size = 0;
    // Compiled here and not through Exec because both natives make the script wait, and the test
    // has to look at the state between the steps.
    uint8_t* block = CompileScript("ChangeMap(\"Second\", \"Gate\"); SaveAdventure(\"slot1\"); EnvWriteInt(\"done\", 1);",
                                   "void", &size);
    ASSERT_NE(block, nullptr);
    {
        // The inner scope ends the interpreter before the code block it runs is freed.
        CInterpreter in(block, nullptr, 0);
        int32_t interval = 0;
        in.Run(1000, &interval);
        EXPECT_EQ(in.GetStatus(), CInterpreter::kRunning);
        // ChangeMap makes its request and then leaves the script running with a wait of 2500, so
        // the statements after it have not run yet.
        EXPECT_EQ(interval, 2500);
        ASSERT_EQ(travel.requests.size(), 1u);
        // The script names the map "Second"; the session is given its id, m2.
        EXPECT_EQ(travel.requests[0], (std::pair<std::string, std::string>{"m2", "Gate"}));
        in.Run(1000, &interval);  // the map change is done: on to the save, which is asked for
        EXPECT_EQ(in.GetStatus(), CInterpreter::kRunning);
        EXPECT_EQ(interval, 500);
        EXPECT_TRUE(GetShell().saveRequest);
        // The plain name from the script is completed with the default profile's folder and the
        // ending .adv.
        EXPECT_EQ(GetShell().requestName, "profiles/default/slot1.adv");
        in.Run(1000, &interval);  // still pending: asked again
        EXPECT_EQ(in.GetStatus(), CInterpreter::kRunning);
        EXPECT_EQ(Int("done"), 0);
        // SaveAdventure waits for this flag to fall. Clearing it here plays the game loop's part
        // and lets the script reach its last line.
        GetShell().saveRequest = false;  // the game loop saved
        in.Run(1000, &interval);
        EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
        EXPECT_EQ(Int("done"), 1);
        // Still one request after four runs: when the script is resumed, the native does not ask
        // for the same map change again.
        EXPECT_EQ(travel.requests.size(), 1u);
    }
    FreeCodeBlock(block);
    // The shell outlives the test and still holds the name of the save.
    ResetShell();
}

// Sounds, input blocking and peers, recorded.
class CMedia : public IZRSound, public IZRInterface, public IZRNetwork {
public:
    // Joins the arguments in their order into one text, so a test compares a whole call at once.
    bool CreateSound(const char* name, int32_t priority, int32_t channelType, int32_t x, int32_t y, uint32_t flags,
                     int32_t volumePercent) override {
        sounds.push_back(std::string(name) + " " + std::to_string(priority) + " " + std::to_string(channelType) + " " +
                         std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(flags) + " " +
                         std::to_string(volumePercent));
        return true;
    }
    // Only channel type 1 can be playing, the one PlayMusic uses, so MusicPlaying has to ask about
    // that very channel to get a yes.
    bool IsChannelPlaying(int32_t channelType) const override { return channelType == 1 && music; }
    void BlockUserInput(bool block, bool hide) override { blocks.emplace_back(block, hide); }
    bool HasConnectedPeers() const override { return peers; }
    std::vector<std::string> sounds;
    std::vector<std::pair<bool, bool>> blocks;
    bool music = false, peers = false;
};

TEST_F(GameNatives, MusicSoundsInputAndPeersGoThroughTheirPorts) {
    CMedia media;
    // One object stands behind three ports, each through its own base class.
    TZRPortScope<IZRSound> sound(GetWorld().Ports().sound, &media);
    TZRPortScope<IZRInterface> ui(GetWorld().Ports().ui, &media);
    TZRPortScope<IZRNetwork> network(GetWorld().Ports().network, &media);
    Exec("PlayMusic(\"\"); PlaySound(\"\"); PlayMusic(\"theme\"); PlaySound(\"bell\");"
         "EnvWriteInt(\"music\", MusicPlaying()); EnvWriteInt(\"multi\", IsMultiplayer());");
    // The two empty names make no call at all. Music goes out with priority 500 on channel type 1,
    // a sound with 300 on channel type 6, both with -1 for each coordinate and a volume of 100.
    EXPECT_EQ(media.sounds, (std::vector<std::string>{"theme 500 1 -1 -1 0 100", "bell 300 6 -1 -1 0 100"}));
    EXPECT_EQ(Int("music"), 0);
    EXPECT_EQ(Int("multi"), 0);
    media.music = media.peers = true;
    Exec("EnvWriteInt(\"music\", MusicPlaying()); EnvWriteInt(\"multi\", IsMultiplayer());"
         "BlockUserInput(); UnblockUserInput();");
    EXPECT_EQ(Int("music"), 1);
    EXPECT_EQ(Int("multi"), 1);
    // The first value says whether input is blocked; the second is true in both calls, for the
    // release as well.
    EXPECT_EQ(media.blocks, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
}

TEST_F(GameNatives, SeasonsMapNameAndTheViewsCentre) {
    GetBasicGame().mapName = "Fordvale";
    GetBasicGame().nextSeason = 0;
    Exec("SetNextSeason(\"summer\"); EnvWriteString(\"map\", MapName());");
    // "summer" must not set any of the three seasons listed below.
    EXPECT_EQ(GetBasicGame().nextSeason, 0);
    EXPECT_EQ(GetEnvironment()->ReadString("map"), "Fordvale");
    const struct {
        const char* name;
        int32_t season;
    } seasons[] = {{"Spring", 1}, {"AUTUMN", 2}, {"winter", 3}};
    for (const auto& s : seasons) {
        Exec(std::string("SetNextSeason(\"") + s.name + "\");");
        EXPECT_EQ(GetBasicGame().nextSeason, s.season) << s.name;
    }
    CFakeView view;
    TZRPortScope<IZRMapView> scope(GetWorld().Ports().view, &view);
    Exec("View(Point(1000, 1200), false); EnvWriteInt(\"x\", ViewPos().x); EnvWriteInt(\"y\", ViewPos().y);");
    // Moving the view loses a little: 1000 - 319 = 681 is rounded to 680, and 1200 x 181 / 256 is
    // cut to 848. The way back therefore need not give the same point, and 2 units are allowed.
    EXPECT_NEAR(Int("x"), 1000, 2);
    EXPECT_NEAR(Int("y"), 1200, 2);
}

TEST_F(GameNatives, NoTentsIsComputedPerMap) {
    Exec("EnvWriteInt(\"none\", NoTents());");
    EXPECT_EQ(Int("none"), 1);
    // Drops the kept answer, so the second call has to look at the map again, which still holds no
    // tent.
    ResetTentsCache();
    Exec("EnvWriteInt(\"again\", NoTents());");
    EXPECT_EQ(Int("again"), 1);
}

}  // namespace game_natives_test
