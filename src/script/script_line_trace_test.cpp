/*
 * Checks the script line trace by comparing whole output strings, both from FormatScriptLine,
 * which reads files, and from DumpLastScriptLines, which writes into the crash report. Records
 * reach the ring either by running compiled scripts or by direct calls with the addresses of dummy
 * bytes, and names reach the source table through the library or by direct registration. Ring,
 * table, library and report are global, so the fixture clears the first three and a test resets
 * the report before each dump it reads.
 */
#include "script/script_line_trace.h"

#include "engine/core/crash_report.h"
#include "engine/files/scratch_folder.h"
#include "script/script_compile.h"
#include "script/script_library.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace line_trace_test {

TEST(FormatScriptLine, FindsLinesWhateverTheirEnds) {
    CScratchFolder scratch;
    std::string lf39;
    for (int i = 1; i <= 39; ++i) lf39 += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(scratch.WriteFile("crlf.zs", "one\r\ntwo\r\nthree\r\nfour"));
    ASSERT_TRUE(scratch.WriteFile("lf39.zs", lf39));
    // Splits into "a", "b", an empty line, "d", another empty line and "e\tf\t". Two different
    // break characters in a row make one break, two equal ones make two.
    ASSERT_TRUE(scratch.WriteFile("mixed.zs", "a\n\rb\r\rd\n\ne\tf\t"));
    struct Case {
        const char* name;
        int32_t line;
        std::string want;
    } cases[] = {
        {"crlf.zs", 3, "crlf.zs(  3): three"},
        {"crlf.zs", 4, "crlf.zs(  4): four"},  // the last line needs no break
        {"crlf.zs", 5, "crlf.zs(  5): <can't find line ?!?>"},
        {"lf39.zs", 39, "lf39.zs( 39): line 39"},
        {"lf39.zs", 40, "lf39.zs( 40): <can't find line ?!?>"},
        {"lf39.zs", 0, "lf39.zs(  0): <can't find line ?!?>"},
        {"mixed.zs", 2, "mixed.zs(  2): b"},  // LF CR is one break
        {"mixed.zs", 3, "mixed.zs(  3): "},   // CR CR is two
        {"mixed.zs", 4, "mixed.zs(  4): d"},
        {"mixed.zs", 6, "mixed.zs(  6): e  f  "},  // tabs as two blanks
        {"missing.zs", 1, "missing.zs(  1): <cannot open file>"},
        {"lf39.zs", 1234, "lf39.zs(1234): <can't find line ?!?>"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatScriptLine(c.name, c.line), c.want) << c.name << " " << c.line;
    // A null name is answered before any file is opened, and the line number is dropped.
    EXPECT_EQ(FormatScriptLine(nullptr, 3), "<ID is NULL>");
}

class ScriptLineTrace : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ResetScriptLibrary();
        ResetScriptLineTrace();
    }
    // The source table is emptied here too, because some tests register blocks the library knows
    // nothing of. It goes after the library, whose entries own the names and texts the table
    // points to.
    void TearDown() override {
        ResetScriptLibrary();
        ResetScriptLineTrace();
        ResetScriptSources();
        ScriptFixture::TearDown();
    }
    static std::string Report() { return std::string(CrashReportText(), CrashReportLength()); }
};

TEST_F(ScriptLineTrace, EmptyTraceWritesTheHeadingOnly) {
    CrashReportReset();
    // The request is cut down to the records held, and the heading shows the reduced number: 0
    // here, not 30.
    DumpLastScriptLines(30);
    EXPECT_EQ(Report(), "\r\n--- [ Last 0 script lines executed] ---\r\n");
}

TEST_F(ScriptLineTrace, InterpreterRecordsExecutedLinesAndTheReportShowsThem) {
    // LF and CR LF are mixed on purpose of the count: the line numbers the compiler stores must
    // match those the finder derives from the same text, or the report would show the wrong line.
    const char* text = "int a = 1;\n\tint b = 2;\r\nif (a > 5) {\n  a = 3;\n}\nreturn a + b;";
    ASSERT_EQ(GetScriptLibrary().CompileAndStore("ai/test.zs", text, "int OUT", true), nullptr)
        << GetLastCompileMessages();
    int32_t zero = 0;
    ScriptArg arg = ScriptArg::Value(&zero, 4);
    ASSERT_EQ(GetScriptLibrary().Run("ai/test.zs", &arg, 1), nullptr);
    const uint8_t* block = GetScriptLibrary().Find("ai/test.zs")->code;

    // Line 4 is skipped by the condition.
    ASSERT_EQ(ScriptLineTraceCount(), 4u);
    const int32_t lines[] = {1, 2, 3, 6};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ScriptLineTraceRecord(i).block, block);
        EXPECT_EQ(ScriptLineTraceRecord(i).line, lines[i]);
    }

    // A block outside the library has no name.
    uint32_t size = 0;
    uint8_t* loose = CompileScript("int c = 4;", "void", &size);
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(RunScriptCodeArgs(loose, nullptr, 0), nullptr);
    // The ring still holds this block's address after the free. That is allowed because the dump
    // only compares the address with the table's keys.
    FreeCodeBlock(loose);

    CrashReportReset();
    DumpLastScriptLines(3);
    EXPECT_EQ(Report(),
              "\r\n--- [ Last 3 script lines executed] ---\r\n"
              "ai/test.zs(  3): if (a > 5) {\r\n"
              "ai/test.zs(  6): return a + b;\r\n"
              "<ID is NULL>\r\n");
    CrashReportReset();
    DumpLastScriptLines(30);
    EXPECT_NE(Report().find("--- [ Last 5 script lines executed] ---\r\nai/test.zs(  1): int a = 1;\r\n"
                            "ai/test.zs(  2):   int b = 2;\r\n"),
              std::string::npos)
        << Report();

    // A forced reload replaces the block: records of the old block lose their name.
    ASSERT_EQ(GetScriptLibrary().CompileAndStore("ai/test.zs", "return 9;", "int OUT", true), nullptr);
    CrashReportReset();
    DumpLastScriptLines(1);
    EXPECT_EQ(Report(), "\r\n--- [ Last 1 script lines executed] ---\r\n<ID is NULL>\r\n");
}

TEST_F(ScriptLineTrace, RingKeepsTheLatestRecords) {
    static const uint8_t blocks[2] = {};
    for (int32_t i = 1; i <= static_cast<int32_t>(kScriptLineTraceSize) + 10; ++i) RecordScriptLine(&blocks[i & 1], i);
    ASSERT_EQ(ScriptLineTraceCount(), kScriptLineTraceSize);
    EXPECT_EQ(ScriptLineTraceRecord(0).line, 11);
    EXPECT_EQ(ScriptLineTraceRecord(kScriptLineTraceSize - 1).line, static_cast<int32_t>(kScriptLineTraceSize) + 10);
    EXPECT_EQ(ScriptLineTraceRecord(kScriptLineTraceSize).line, 0);
}

// Sources whose text is missing or unreadable still print a line of their own.
TEST_F(ScriptLineTrace, NameTableSurvivesChurnAndMissingTexts) {
    static uint8_t blocks[64];
    static const char name[] = "x.zs";
    for (int round = 0; round < 3; ++round) {
        // From the second round on, odd blocks are replaced in place while even ones take up freed
        // entries and tombstones. The table stores bare pointers, so name and text must outlive
        // the entries; here they are static.
        for (uint8_t& b : blocks) RegisterScriptSource(&b, name, 4, "l1\nl2", 5);
        for (size_t i = 0; i < 64; i += 2) ForgetScriptSource(&blocks[i]);
    }
    RegisterScriptSource(&blocks[2], name, 4, nullptr, 0);
    RecordScriptLine(&blocks[0], 1);
    RecordScriptLine(&blocks[1], 2);
    RecordScriptLine(&blocks[2], 1);
    RecordScriptLine(&blocks[3], 3);
    CrashReportReset();
    DumpLastScriptLines(4);
    EXPECT_EQ(Report(),
              "\r\n--- [ Last 4 script lines executed] ---\r\n"
              "<ID is NULL>\r\n"
              "x.zs(  2): l2\r\n"
              "x.zs(  1): <cannot open file>\r\n"
              "x.zs(  3): <can't find line ?!?>\r\n");
}

// Over a long game more blocks come and go than the table holds at once; a block registered
// again keeps one entry with the newer name.
TEST_F(ScriptLineTrace, ForgottenEntriesAreTakenAgain) {
    static uint8_t blocks[kScriptSourceSlots + 100];
    // Each pass frees its entry before the next one registers, so a single entry serves all 16484
    // blocks. If entries were not reused, the table would run out after 16384.
    for (uint8_t& b : blocks) {
        RegisterScriptSource(&b, "gone.zs", 7, "g", 1);
        ForgetScriptSource(&b);
    }
    RegisterScriptSource(&blocks[5], "a.zs", 4, "a1\na2", 5);
    // The block is already known, so its entry is overwritten and no second one is made. One
    // ForgetScriptSource below therefore removes it completely.
    RegisterScriptSource(&blocks[5], "b.zs", 4, "b1\nb2", 5);
    RegisterScriptSource(&blocks[6], "c.zs", 4, "c1", 2);
    RegisterScriptSource(&blocks[7], "d.zs", 4, "d1", 2);
    ForgetScriptSource(&blocks[6]);
    ForgetScriptSource(&blocks[5]);
    // Freed entries are taken last in, first out, so this gets back the one block 5 just gave up.
    RegisterScriptSource(&blocks[5], "e.zs", 4, "e1", 2);
    RecordScriptLine(&blocks[5], 1);
    RecordScriptLine(&blocks[6], 1);
    RecordScriptLine(&blocks[7], 1);
    RecordScriptLine(&blocks[8], 1);
    CrashReportReset();
    DumpLastScriptLines(4);
    EXPECT_EQ(Report(),
              "\r\n--- [ Last 4 script lines executed] ---\r\n"
              "e.zs(  1): e1\r\n"
              "<ID is NULL>\r\n"
              "d.zs(  1): d1\r\n"
              "<ID is NULL>\r\n");
}

namespace {
std::string g_SeenName;
// Native function that notes which script is calling it. It writes "(null)" when there is no name,
// so the second run below must really reach it to replace the name left by the first.
int RecordName(CScriptStack&, const ScriptOperand&) {
    const char* n = FindRunningScriptName();
    g_SeenName = n ? n : "(null)";
    return kNativeDone;
}
uint32_t RegisterRecordName(CScriptEngine& e) { return e.RegisterFunctionSig(RecordName, "SeeName", "void") ? 0 : 1; }
}  // namespace

TEST_F(ScriptLineTrace, NativesSeeTheRunningLibraryScript) {
    // Natives enter through the callbacks given to Setup, so the engine is set up again with this
    // module before any script calling SeeName is compiled.
    ResetScriptEngine();
    const ScriptModuleCallback modules[] = {RegisterRecordName};
    ASSERT_EQ(GetScriptEngine().Setup(modules, 1, nullptr), nullptr);
    EXPECT_EQ(FindRunningScriptName(), nullptr);
    ASSERT_EQ(GetScriptLibrary().CompileAndStore("seq/intro.zs", "SeeName();", "void", true), nullptr);
    ASSERT_EQ(GetScriptLibrary().Run("seq/intro.zs", nullptr, 0), nullptr);
    EXPECT_EQ(g_SeenName, "seq/intro.zs");
    uint32_t size = 0;
    // The same source compiled outside the library: an interpreter is running, but the library
    // holds no name for its block.
    uint8_t* loose = CompileScript("SeeName();", "void", &size);
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(RunScriptCodeArgs(loose, nullptr, 0), nullptr);
    FreeCodeBlock(loose);
    EXPECT_EQ(g_SeenName, "(null)");
}

}  // namespace line_trace_test
