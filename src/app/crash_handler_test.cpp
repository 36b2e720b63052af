#include "app/crash_handler.h"

#include "app/run_logs.h"
#include "engine/core/crash_report.h"
#include "engine/core/profiler.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "session/saved_game_file.h"

#include "engine/core/map_symbols.h"
#include "engine/core/scope_trace.h"
#include "platform/crash_signals.h"
#include "platform/os_file.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_library.h"
#include "script/script_line_trace.h"
#include "script/script_compile.h"
#include "script/game/script_modules.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// Outside any namespace and never inlined, so that the map names them plainly.
__attribute__((noinline)) void CrashTestWriteToBadAddress(int value) {
    // Not null: the undefined-behaviour checks would catch a null store before the processor.
    auto* bad = reinterpret_cast<volatile int*>(uintptr_t{0x40});
    *bad = value;
}

__attribute__((noinline)) void CrashTestCaller(int value) {
    CrashTestWriteToBadAddress(value + 1);
    asm volatile("");  // keeps the call from becoming a jump, so our return address is on the stack
}

__attribute__((noinline)) void CrashTestTrap() { __builtin_trap(); }

// Runs off the stack; the volatile frame and flag keep it a real recursion.
volatile bool g_CrashTestDeeper = true;
__attribute__((noinline)) void CrashTestRecurse(int depth) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (g_CrashTestDeeper) CrashTestRecurse(depth + 1 + frame[0] * 0);
    frame[1] = 0;
}

namespace crash_handler_test {

class CrashHandler : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        // A game an earlier test of this program loaded would head every report.
        CrashReportSetLastSavedGame(nullptr, 0);
        ASSERT_EQ(os::MakeTempFolder(&m_Folder), 0);
    }
    void TearDown() override { os::RemoveTree(m_Folder); }

    std::string Report() const {
        std::ifstream in(m_Folder + "/zr.log", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The labels must come in this order, each at the start of a line.
    static void ExpectInOrder(const std::string& text, const std::vector<std::string>& labels) {
        size_t at = 0;
        for (const std::string& label : labels) {
            size_t found = text.find("\n" + label, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << label << "\n" << text;
            at = found + 1;
        }
    }
    static std::string LineAfter(const std::string& text, const std::string& label) {
        size_t at = text.find("\n" + label);
        if (at == std::string::npos) return "";
        at += 1 + label.size();
        return text.substr(at, text.find("\r\n", at) - at);
    }

    std::string m_Folder;
};

TEST_F(CrashHandler, AccessViolationLeavesAReportWithResolvedNames) {
    EXPECT_EXIT(
        {
            CScopeTrace* trace = new CScopeTrace(65536);
            SetScopeTrace(trace);
            CScopeEntry outer("CZRGame::Load");
            CScopeEntry inner("Map.Load");
            if (!InstallCrashHandler(m_Folder.c_str())) std::exit(3);
            SetCrashPassOn(true);
            CrashTestCaller(41);
            std::exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    std::string text = Report();
    ASSERT_FALSE(text.empty()) << "no report in " << m_Folder;
    const std::string rule(62, '-');
    // No game: the build line alone comes before the system section.
    ASSERT_EQ(text.compare(0, 20 + rule.size() + 2, "Build number 1.009\r\n" + rule + "\r\n"), 0) << text.substr(0, 200);
    ExpectInOrder(text, {"-- System Information\r\n", "Date:", "EXE time stamp:", "Processor:", "CPU Descr:",
                         "CPU Speed:", "CPU Info:", "MMX Present:", "Oper. system:", "Version Info:", "Phys. Memory:",
                         "Memory In Use:", "Max Swap File:", "Free Swap File:", "Disk Free:", rule + "\r\n",
                         "-- Exception Information\r\n", "Module:", "Address:", "Function:", "Error:", "Remarks:",
                         "Context:", "CS:EIP:\r\n", "Registers:\r\n", "RAX=", "RBX=", "RCX=", "RDX=", "R8=", "R12=",
                         "Stack:\r\n", "Calls:\r\n", "Modules:\r\n"});

    EXPECT_EQ(LineAfter(text, "Module:        \t"), "app_tests");
    EXPECT_NE(LineAfter(text, "Function:      \t").find(" CrashTestWriteToBadAddress(int)+0x"), std::string::npos)
        << LineAfter(text, "Function:      \t");
    EXPECT_EQ(LineAfter(text, "Error:         \t"), "Access violation");
    EXPECT_EQ(LineAfter(text, "Remarks:       \t"), "Write to location 0000000000000040");
    EXPECT_EQ(LineAfter(text, "Context:       \t"), "JqbMain  :: CZRGame::Load  :: Map.Load ");

    // The call list starts at the failing function and finds its caller on the stack.
    std::string calls = text.substr(text.find("\nCalls:\r\n"));
    std::string fired = LineAfter(calls, "Calls:\r\n");
    EXPECT_NE(fired.find("CrashTestWriteToBadAddress(int)+0x"), std::string::npos) << fired;
    EXPECT_NE(fired.find(" (app_tests) --> exception fired here."), std::string::npos) << fired;
    EXPECT_NE(calls.find(" CrashTestCaller(int)+0x"), std::string::npos) << calls;

    // The program leads the module list.
    std::string modules = LineAfter(text, "Modules:\r\n");
    EXPECT_NE(modules.find("/app_tests "), std::string::npos) << modules;
    EXPECT_NE(modules.find(", loaded at 0x"), std::string::npos) << modules;
}

TEST_F(CrashHandler, TrapAndAbortAreNamed) {
    EXPECT_EXIT(
        {
            InstallCrashHandler(m_Folder.c_str());
            SetCrashPassOn(true);
            CrashTestTrap();
        },
        ::testing::KilledBySignal(SIGILL), "");
    std::string text = Report();
    EXPECT_EQ(LineAfter(text, "Error:         \t"), "Illegal instruction");
    EXPECT_EQ(LineAfter(text, "Remarks:       \t"), "none");
    EXPECT_EQ(LineAfter(text, "Context:       \t"), "none");  // no scope trace in this run
    EXPECT_NE(LineAfter(text, "Function:      \t").find(" CrashTestTrap()+0x"), std::string::npos);

    EXPECT_EXIT(
        {
            InstallCrashHandler(m_Folder.c_str());
            SetCrashPassOn(true);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    text = Report();
    EXPECT_EQ(LineAfter(text, "Error:         \t"), "Unknown exception");
    EXPECT_EQ(LineAfter(text, "Remarks:       \t"), "SIGABRT (signal 6)");
}

// Only the alternate stack lets the handler run at all here.
TEST_F(CrashHandler, StackOverflowIsReported) {
    EXPECT_EXIT(
        {
            InstallCrashHandler(m_Folder.c_str());
            SetCrashPassOn(true);
            CrashTestRecurse(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string text = Report();
    EXPECT_EQ(LineAfter(text, "Error:         \t"), "Stack overflow");
    EXPECT_NE(LineAfter(text, "Function:      \t").find(" CrashTestRecurse(int)+0x"), std::string::npos);
    EXPECT_NE(text.find("\nModules:\r\n"), std::string::npos);
}

// The script lines come from the ring the interpreter fills, with their text from the library,
// all read inside the signal handler; the environment's listing follows them.
TEST_F(CrashHandler, ReportShowsTheLastScriptLinesAndTheEnvironment) {
    EXPECT_EXIT(
        {
            ResetScriptLineTrace();
            if (SetupScriptEngine(nullptr)) std::exit(5);
            const char* text = "int a = 1;\r\n\tint b = 2;\r\nreturn a + b;\r\n";
            if (GetScriptLibrary().CompileAndStore("data/ai/demo.zs", text, "int OUT", true)) {
                std::fprintf(stderr, "%s", GetLastCompileMessages().c_str());
                std::exit(6);
            }
            int32_t zero = 0;
            ScriptArg arg = ScriptArg::Value(&zero, 4);
            for (int i = 0; i < 20; ++i)
                if (GetScriptLibrary().Run("data/ai/demo.zs", &arg, 1)) std::exit(7);
            CreateEnvironment()->WriteString("/Isle/Player1/gold", "250");
            if (!InstallCrashHandler(m_Folder.c_str())) std::exit(3);
            SetCrashPassOn(true);
            CrashTestCaller(1);
            std::exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    std::string text = Report();
    ASSERT_FALSE(text.empty());
    const std::string heading = "\r\n--- [ Last 60 script lines executed] ---\r\n";
    size_t at = text.find(heading);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(at, text.find("\nModules:\r\n"));
    // 60 lines ran, fewer than the 100 the report may show: all of them.
    std::string lines = text.substr(at + heading.size());
    const std::string run = "data/ai/demo.zs(  1): int a = 1;\r\n"
                            "data/ai/demo.zs(  2):   int b = 2;\r\n"
                            "data/ai/demo.zs(  3): return a + b;\r\n";
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += run;
    EXPECT_EQ(lines.compare(0, twenty.size(), twenty), 0) << lines;
    EXPECT_EQ(lines.substr(twenty.size()),
              "\r\n--------[ Script environment ]--------\r\n/Isle/Player1/gold = \"250\"\r\n");
}

// The game lines: none without a game, "Editor" in the editor, the clock, players and handles in a
// game, the saved game after a load.
TEST(CrashGameLines, EachStateGivesItsLines) {
    const char kFolder[] = "games/Marchlands";
    TCrashGameFacts editor;
    editor.game = editor.editor = true;
    editor.gameFolder = kFolder;
    TCrashGameFacts game;
    game.game = true;
    game.gameTime = 123450;
    game.humanPlayers = 3;
    game.syncHandles = 812;
    game.asyncHandles = 40;
    game.gameFolder = kFolder;
    game.mapName = "Vale";
    const struct {
        TCrashGameFacts facts;
        const char* saved;
        std::string want;
    } cases[] = {
        {TCrashGameFacts{}, nullptr, ""},
        {editor, nullptr, "Editor\r\nAdventure/scenario: games/Marchlands\r\n"},
        {game, nullptr,
         "Game time: 123450\r\nNumber of human players: 3\r\nSync handles 812, async handles 40\r\n"
         "Adventure/scenario: games/Marchlands\r\nCurrent map: Vale\r\n"},
        {game, "save/quick.sav",
         "Game time: 123450\r\nNumber of human players: 3\r\nSync handles 812, async handles 40\r\n"
         "Adventure/scenario: games/Marchlands\r\nCurrent map: Vale\r\n"
         "Last savegame loaded: save/quick.sav\r\nLast savegame loaded version: 117\r\n"
         "Savegame version of this build: " + std::to_string(kSavedGameVersion) + "\r\n"},
    };
    for (const auto& c : cases) {
        CrashReportSetLastSavedGame(c.saved, 117);
        CrashReportReset();
        CrashGameLines(c.facts);
        EXPECT_EQ(std::string(CrashReportText(), CrashReportLength()), c.want);
    }
    CrashReportSetLastSavedGame(nullptr, 0);
    int32_t version = 5;
    EXPECT_EQ(CrashReportLastSavedGame(&version), nullptr);
    CrashReportReset();

    // Without a game object the running process has no game lines to give.
    TCrashGameFacts none;
    none.game = true;
    GatherCrashGameFacts(&none);
    EXPECT_FALSE(none.game);
}

namespace {
ErrName FakeScreenshot(const char* path) {
    std::ofstream(path) << "BM picture";
    return nullptr;
}
ErrName FailingScreenshot(const char*) {
    CrashTestWriteToBadAddress(7);
    return nullptr;
}
void GameFacts(TCrashGameFacts* out) {
    *out = TCrashGameFacts{};
    out->game = true;
    out->gameTime = 9000;
    out->syncHandles = 12;
    out->gameFolder = "games/Marchlands";
}
// Gives the start of the facts, then faults: the rest of the game lines' step is skipped.
void FaultyFacts(TCrashGameFacts* out) {
    CrashReportPrintf("Game time: 1\r\n");
    (void)out;
    CrashTestWriteToBadAddress(3);
}
// Never returns: a step that hangs (a lock the failed code held, say).
void HangingFacts(TCrashGameFacts*) {
    for (;;) pause();
}
}  // namespace

// Without "NoException" the process ends with -1 after the report; the run folder is made, and
// the report, the profiler's report and the screen's picture land in it, copied to the global
// log path.
TEST_F(CrashHandler, ReportEndsTheProcessAndFillsTheRunFolder) {
    const std::string run = m_Folder + "/12-30-00";
    const std::string global = m_Folder + "/global/";
    ASSERT_EQ(os::MakeFolder(global), 0);
    EXPECT_EXIT(
        {
            if (chdir(m_Folder.c_str()) != 0) std::exit(2);
            InitMounts(kDefaultMountCapacity);
            if (MountOSFolder("", m_Folder.c_str())) std::exit(2);
            CreateProfiler();
            CProfiler::Get()->Start();
            ResetLogFolderName();
            AppendLogFolderName("12-30-00");
            SetGlobalLogPath(global.c_str());
            SetCrashProfilerReport("profile.log.xml");
            SetCrashScreenshot(FakeScreenshot);
            SetCrashGameFactsSource(GameFacts);
            CrashReportSetLastSavedGame("save/slot1.sav", 118);
            if (!InstallCrashHandler(run.c_str())) std::exit(3);
            CrashTestCaller(5);
            std::exit(4);
        },
        ::testing::ExitedWithCode(255), "");
    std::ifstream in(run + "/zr.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectInOrder("\n" + text, {"Build number 1.009\r\n", "Game time: 9000\r\n", "Number of human players: 1\r\n",
                                 "Sync handles 12, async handles 0\r\n", "Adventure/scenario: games/Marchlands\r\n",
                                 "Last savegame loaded: save/slot1.sav\r\n", "Last savegame loaded version: 118\r\n",
                                 "Savegame version of this build: ", "-- System Information\r\n",
                                 "-- Exception Information\r\n"});
    EXPECT_EQ(text.find("Current map:"), std::string::npos);
    std::ifstream shot(run + "/screen.bmp");
    EXPECT_TRUE(shot.good());
    std::ifstream copy(global + "12-30-00DEBUGzr.log", std::ios::binary);
    const std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copied, text);
    EXPECT_TRUE(std::ifstream(m_Folder + "/profile.log.xml").good());
    EXPECT_TRUE(std::ifstream(global + "12-30-00DEBUGprofile.log.xml").good());
}

// A fault inside a step ends that step only: the game lines stop where the fault struck, the
// sections after them are there, and a failing screenshot leaves the report on disk.
TEST_F(CrashHandler, AFaultInAStepSkipsTheRestOfThatStep) {
    EXPECT_EXIT(
        {
            SetCrashScreenshot(FailingScreenshot);
            SetCrashGameFactsSource(FaultyFacts);
            if (!InstallCrashHandler(m_Folder.c_str())) std::exit(3);
            CrashTestCaller(5);
            std::exit(4);
        },
        ::testing::ExitedWithCode(255), "");
    const std::string text = Report();
    const std::string start = "Build number 1.009\r\nGame time: 1\r\n" + std::string(62, '-');
    EXPECT_EQ(text.compare(0, start.size(), start), 0) << text.substr(0, 200);
    EXPECT_EQ(text.find("Number of human players"), std::string::npos);
    ExpectInOrder(text, {"-- System Information\r\n", "-- Exception Information\r\n", "Modules:\r\n"});
    EXPECT_EQ(LineAfter(text, "Error:         \t"), "Access violation");
}

// A step that hangs is given up when its time is over; the steps after it still run.
TEST_F(CrashHandler, AStepThatHangsIsGivenUp) {
    EXPECT_EXIT(
        {
            SetCrashStepTimeout(3);  // the system section alone takes a second (it times the processor)
            SetCrashGameFactsSource(HangingFacts);
            if (!InstallCrashHandler(m_Folder.c_str())) std::exit(3);
            CrashTestCaller(5);
            std::exit(4);
        },
        ::testing::ExitedWithCode(255), "");
    const std::string text = Report();
    EXPECT_EQ(text.compare(0, 20, "Build number 1.009\r\n"), 0) << text.substr(0, 200);
    ExpectInOrder(text, {"-- System Information\r\n", "-- Exception Information\r\n", "Modules:\r\n"});
}

TEST(CrashHandlerPaths, ReportAndMapLocations) {
    ASSERT_TRUE(InstallCrashHandler("/var/games/logs"));
    EXPECT_STREQ(CrashReportPath(), "/var/games/logs/zr.log");
    ASSERT_TRUE(InstallCrashHandler(nullptr));
    EXPECT_STREQ(CrashReportPath(), "./zr.log");
    EXPECT_FALSE(InstallCrashHandler(std::string(5000, 'a').c_str()));
    // The map is the program's own, written beside it by the build.
    std::string map = g_pMapFileLocation;
    ASSERT_GT(map.size(), 14u);
    EXPECT_EQ(map.substr(map.size() - 14), "/app_tests.map");
    // The other tests keep the sanitizers' own handlers.
    PlatformRemoveCrashSignals();
    SetMapFileLocation("");
}

} // namespace crash_handler_test
