#include "app/crash_handler.h"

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
            CrashTestCaller(41);
            std::exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    std::string text = Report();
    ASSERT_FALSE(text.empty()) << "no report in " << m_Folder;
    const std::string rule(62, '-');
    ASSERT_EQ(text.compare(0, rule.size() + 2, rule + "\r\n"), 0);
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
            CrashTestCaller(1);
            std::exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    std::string text = Report();
    ASSERT_FALSE(text.empty());
    const std::string heading = "\r\n--- [ Last 30 script lines executed] ---\r\n";
    size_t at = text.find(heading);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(at, text.find("\nModules:\r\n"));
    // 60 lines ran; the last 30 begin with a whole run of the script's three lines.
    std::string lines = text.substr(at + heading.size());
    const std::string run = "data/ai/demo.zs(  1): int a = 1;\r\n"
                            "data/ai/demo.zs(  2):   int b = 2;\r\n"
                            "data/ai/demo.zs(  3): return a + b;\r\n";
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += run;
    EXPECT_EQ(lines.compare(0, ten.size(), ten), 0) << lines;
    EXPECT_EQ(lines.substr(ten.size()),
              "\r\n--------[ Script environment ]--------\r\n/Isle/Player1/gold = \"250\"\r\n");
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
