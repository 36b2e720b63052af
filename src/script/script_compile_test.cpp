/*
 * Compiles short scripts, runs the resulting blocks in the interpreter and compares what comes out
 * with fixed strings. Checks of behaviour go through Run, which joins the trace, a runtime error
 * and the int result, or else the compiler's messages, into one string, so one expected value
 * covers the whole outcome. Checks of the block itself call CompileScript or Disassembly and look
 * at the header and code without executing them. The engine, handle table, strings and blocks are
 * global, so the fixture resets them around each test and reroutes the debug trace into g_Trace.
 */
#include "script/script_compile.h"

#include "engine/core/debug_trace.h"
#include "engine/files/file.h"
#include "script/builtin_types.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "object/handle_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace compile_test {

// Global because the sink is a plain function with no context argument. Run clears it before it
// compiles, so the output of one case does not leak into the next.
std::string g_Trace;
void TraceSink(const char* text) { g_Trace += text; }

class ScriptCompile : public ::testing::Test {
protected:
    // Clears whatever earlier tests left behind before the engine is set up. A failed Setup is a
    // fatal failure, so the test body is then skipped. No module callbacks are passed, so scripts
    // see only what the engine registers by itself.
    void SetUp() override {
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        ASSERT_EQ(GetScriptEngine().Setup(nullptr, 0, nullptr), nullptr);
        g_Trace.clear();
        m_OldSink = SetDebugTraceSink(TraceSink);
    }
    // The resets run in the reverse order of SetUp. The buffer limit is put back to 0 here and not
    // in the test that sets it, so it cannot carry over even when that test ends early.
    void TearDown() override {
        SetDebugTraceSink(m_OldSink);
        SetScriptCodeBufferLimit(0);
        ResetScriptEngine();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
    }

    // Compiles and runs a script whose signature is "int OUT" (or the given one) and answers the
    // trace followed by "=" and the int result, or "error:" and the compiler's messages.
    std::string Run(const char* text, const char* signature = "int OUT") {
        uint32_t size = 0;
        g_Trace.clear();
        uint8_t* block = CompileScript(text, signature, &size);
        if (!block) return "error:" + GetLastCompileMessages();
        // The size answered by the compiler covers header and code together, so the two must add
        // up exactly.
        EXPECT_EQ(size, kCodeHeaderSize + ReadCodeBlockHeader(block).codeSize);
        // Each script that compiles is also put through the verifier, which answers null for a
        // good block. The check is not fatal, so the script still runs and its output is compared
        // as well.
        EXPECT_EQ(VerifyCodeBlock(block, size, GetScriptEngine()), nullptr) << text;
        CodeBlockHeader h = ReadCodeBlockHeader(block);
        std::string out;
        {
            // The inner scope destroys the interpreter before FreeCodeBlock releases the block it
            // was built on.
            ScriptArg args[1];
            int32_t zero = 0;
            args[0] = ScriptArg::Value(&zero, 4);
            // The low byte of the return word is the type and bit 0x200 marks an OUT result. A
            // plain "int" result gives 0x101, and 0x101 & 0x200 is 0, so no return slot is passed
            // and no "=" part is added.
            bool hasInt = (h.returnType & 0xFF) == kTypeInt && (h.returnType & 0x200);
            CInterpreter interp(block, args, hasInt ? 1 : 0);
            EXPECT_EQ(interp.GetError(), nullptr);
            int32_t interval = 0;
            interp.Run(1000000, &interval);
            out = g_Trace;
            // A runtime error is marked with "!" and comes after the trace written so far, which
            // keeps it apart from the "error:" of a failed compilation.
            if (interp.GetStatus() == CInterpreter::kError) out += std::string("!") + interp.GetError();
            if (hasInt) {
                int32_t result = 0;
                EXPECT_EQ(interp.GetReturnValue(&result, 4), nullptr);
                out += "=" + std::to_string(result);
            }
        }
        FreeCodeBlock(block);
        return out;
    }

    // Stays null until SetUp has swapped the sink. TearDown runs even after a fatal failure in
    // SetUp, and then hands this null on.
    DebugTraceSink m_OldSink = nullptr;
};

TEST_F(ScriptCompile, RunsTheGrammarsCases) {
    struct Case {
        const char* text;
        const char* expect;
    };
    // Some results pin down semantics. Division truncates toward zero, so -7 / 2 is -3 and -7 % 2
    // is -1. An assignment has no value, so "a = b = 4" is refused. The rect counts both edges:
    // from 1 to 5 is width 5 and from 2 to 9 is height 8, which gives 508. In the loop with the
    // bracketed section, "break" leaves at i == 3 after n was raised twice, which gives 23.
    const Case cases[] = {
        {"", "error:(1, 1): Missing return value.\n"},
        {"1 + 2 * 3", "=7"},
        {"(1 + 2) * 3;", "=9"},
        {"{ 7 - 10 }", "=-3"},
        {"{ 7 - 10; }", "=-3"},
        {"-7 / 2", "=-3"},
        {"-7 % 2", "=-1"},
        {"2 - 3 - 4", "=-5"},
        {"int a = 5; a * a", "=25"},
        {"int a, b = 3; a = b = 4; a + b", "error:(1, 24): Missing operand value for infix operator =.\n"},
        {"int a, b = 3; a = b; return a + b;", "=6"},
        {"int a = 1; a += 2 + 3; return a;", "=6"},
        {"int a = 1; a += 2 + 3", "=6"},
        {"int a = 1; return a + 1; a = 9;", "=2"},
        {"!1 == 2", "=1"},
        {"!(1 == 1)", "=0"},
        {"1 == 1 && !(2 == 3)", "=1"},
        {"true", "=1"},
        {"float f = 3; Int(f * 2.5)", "=7"},
        {"float f = 12.50; Int(f * 2)", "=25"},
        {"int i; int s; for (i = 0; i < 10; i += 1) s += i; return s;", "=45"},
        {"int i; int s; for (i = 0; ; i += 1) { if (i == 5) break; s += i; } return s;", "=10"},
        {"int i; int s; for (i = 0; i < 10; i += 1) { if (i % 2 == 0) continue; s += i; } return s;", "=25"},
        {"int i = 10; while i > 0 do i -= 3; return i;", "=-2"},
        {"int i = 0; while (i < 4) { int j; j = i; i = j + 1; } return i;", "=4"},
        {"int n = 0; int i = 0; while (1) { [ i += 1; if (i == 3) break; ] n += 1; } return n * 10 + i;", "=23"},
        {"if 1 == 2 then 3; else { return 4; } return 5;", "=4"},
        {"if (0) return 1; else if (1) return 2; return 3;", "=2"},
        {"point p = 0; 1", "error:(1, 11): Type point can not be constructed with this constant\n"},
        {"point p; p = Point(3, 4); return p.Len();", "=5"},
        // A member of a value variable resolves to the value form, which cannot be assigned.
        {"point p; p.x = 7; 1", "error:(1, 17): Operand 1 of = operator must be address\n"},
        {"point p; p = Point(3, 4); return point::x(p) * 10 + p.y;", "=34"},
        {"rect r; r.Set(1, 2, 5, 9); return r.width * 100 + r.height;", "=508"},
        {"str s = 'ab'; s = s + \"c\" + 1; Write(s); return StrLen(s);", "abc1=4"},
        {"str s; IsNull(s)", "=1"},
        {"Write(1); Write(2.5); Write(true); return 0;", "12.5000001=0"},
        {"int a = 3; { int a = 4; Write(a); } return a;", "4=3"},
        {"Write('x'); return 1;", "x=1"},
    };
    // A mismatch does not stop the loop. The script text is printed with it, because the line
    // number is the same for each case.
    for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expect) << "script: " << c.text;
}

// With an int result the first statement supplies the value if it is an expression. Declarations
// in front of it do not count as statements here, which is why "int a = 5; a * a" in the table
// above answers 25 while a call in front is an error.
TEST_F(ScriptCompile, ReturnRuleDependsOnTheSignature) {
    // Only a first statement can be the return value.
    EXPECT_EQ(Run("Write(3); 40 + 2"), "error:(1, 17): Semicolon not found after expression end.\n");
    // With a void signature the value is dropped, and since nothing was traced Run answers an
    // empty string.
    EXPECT_EQ(Run("40 + 2", "void"), "");
    EXPECT_EQ(Run("return 1;", "void"), "error:(1, 9): Unexpected return value.\n");
    EXPECT_EQ(Run("return;"), "error:(1, 7): No value in return statement.\n");
    // The call is the first statement and is therefore taken as the return value, but Write yields
    // nothing that could be converted to int. Column 10 is the end of the nine-character text.
    EXPECT_EQ(Run("Write(1);"), "error:(1, 10): Can not copy return value - no suitable conversion\n");
    // A return inside a branch does not satisfy the rule, even when the condition is the constant
    // 1. The message is placed at the end of the text, column 17.
    EXPECT_EQ(Run("if (1) return 2;"), "error:(1, 17): Missing return value.\n");
    EXPECT_EQ(Run("1 }"), "error:(1, 3): Closing } without corresponding opening.\n");
    EXPECT_EQ(Run("Write(1); }", "void"), "error:(1, 11): Closing } without correspond opening.\n");
}

TEST_F(ScriptCompile, ParametersAndByReferenceArguments) {
    // A non-OUT int result: slot 0 is a reference to the caller's place.
    uint32_t size = 0;
    // The names a and b come from the signature and are used in the script like variables.
    uint8_t* block = CompileScript("a * 10 + b", "int, int a, int b", &size);
    ASSERT_NE(block, nullptr) << GetLastCompileMessages();
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    EXPECT_EQ(h.returnType, 0x101);
    EXPECT_EQ(h.paramCount, 2);
    // The reference for the result takes 6 bytes and each int takes 4, so the block is 14 bytes.
    EXPECT_EQ(h.paramBlockSize, 6u + 4 + 4);
    FreeCodeBlock(block);

    // An int variable passed to an int* parameter: its CONS_A becomes PUSH_A.
    block = CompileScript("int a = 2; a += 5; return a;", "int OUT", &size);
    ASSERT_NE(block, nullptr);
    std::string text;
    const uint8_t* code = block + kCodeHeaderSize;
    uint32_t n = ReadCodeBlockHeader(block).codeSize;
    // Instructions differ in length, so the walk advances by the length the disassembler reports.
    // A length of 0 would keep it at the same offset forever, hence the fatal check.
    for (uint32_t at = 0; at < n;) {
        std::string line;
        uint32_t len = DisassembleInstruction(code + at, n - at, line);
        ASSERT_GT(len, 0u);
        text += line;
        at += len;
    }
    // Only this one line is searched for, so other changes in the generated code do not break the
    // test.
    EXPECT_NE(text.find("PUSH_A\t\tst:4\n"), std::string::npos) << text;
    FreeCodeBlock(block);

    // An operand taken by reference needs a place in memory, which a computed sum lacks. The error
    // is reported at column 24, the semicolon, because the operator is resolved after its right
    // operand has been read.
    EXPECT_EQ(Run("int a = 2; (a + 1) += 5; a"), "error:(1, 24): Operand 1 of += operator must be address\n");
    EXPECT_EQ(Run("StrCat('a', 'b'); 1"), "error:(1, 17): Param 1 of StrCat type mismatch: address is required.\n");
    EXPECT_EQ(Run("Point(1, 2) = Point(3, 4); 1"), "error:(1, 26): Operand 1 of = operator must be address\n");
}

// Positions are line and column, both counted from 1, with the column starting again on each line.
// Two messages in one case mean that an inner failure was reported first and the enclosing
// operator added its own. Limits show in the columns: nine nested loops fail at column 65, where
// the ninth "while" starts, so eight are accepted, and the long Write call fails at column 46,
// where its 17th argument starts.
TEST_F(ScriptCompile, GoldenErrorMessagesWithPositions) {
    struct Case {
        const char* text;
        const char* messages;
    };
    const Case cases[] = {
        {"int x = -1; x", "(1, 9): Constant expected after x=\n"},
        {"int x = 1.5; x", "(1, 9): Type int can not be constructed with this constant\n"},
        {"int x; int x; 1", "(1, 12): Variable already declared: x\n"},
        {"int;", "(1, 4): Identifier expected\n"},
        {"int abcdefghijklmnopqrstuvwxyz123456; 1", "(1, 5): Too long variable name: abcdefghijklmnopqrstuvwxyz123456\n"},
        {"int x 1", "(1, 7): Comma or semicolon expected.\n"},
        {"1 == !2", "(1, 6): Unexpected starting token for factor.\n(1, 6): Invalid operand after infix operator ==\n"},
        {"(1 + 2", "(1, 7): Missing right bracket.\n"},
        {"Foo(1)", "(1, 7): No matching function with name Foo\n"},
        {"1 +", "(1, 4): Unexpected starting token for factor.\n(1, 4): Invalid operand after infix operator +\n"},
        {"1 # 2", "(1, 3): Unknown character found\n"},
        {"'a\\q' == 'b'", "(1, 1): The token generator returned an error code (NOTVALIDCONST).\n"},
        {"int a; a = ;", "(1, 12): Unexpected starting token for factor.\n"},
        // A name that has functions, called with arguments none of them takes: the ones there are.
        {"Write(1, 2); 1",
         "(1, 12): No matching function with name Write; there are Write(int), Write(float), Write(pstr), Write(str)\n"},
        {"Write(1 2); 1", "(1, 9): Right bracket or comma expected\n"},
        {"Write(); 1", "(1, 8): No matching function with name Write; there are Write(int), Write(float), Write(pstr), Write(str)\n"},
        // A name that is no variable and no function, without arguments, was never declared; said
        // where it begins.
        {"int a; a = bb + 1; a", "(1, 12): Unknown variable bb\n"},
        {"int a;\n  a = a +\n   zz;", "(3, 4): Unknown variable zz\n(3, 6): Invalid operand after infix operator +\n"},
        {"StrLen(Write(1)); 1", "(1, 17): Parm 1 of function StrLen has no value.\n"},
        {"-'a'", "(1, 5): Prefix operator - can not be applied to type str\n"},
        {"1 = 2", "(1, 6): Operand 1 of = operator must be address\n"},
        {"Write(1) = 2", "(1, 13): Missing operand value for infix operator =.\n"},
        {"1.5 <= 2.5", "(1, 11): Infix operator <= can not be applied.\n"},
        {"point p; p.Foo", "(1, 15): No matching function with name point::Foo\n"},
        {"point p; p.", "(1, 12): Identifier expected after '.'\n"},
        {"if (1 then 2; 1", "(1, 7): Closing bracket of if expression not found\n"},
        {"if 1 2; 1", "(1, 6): then is expected after if expression\n"},
        {"while (1 do ; 1", "(1, 10): Closing bracket of while expression not found\n"},
        {"while 1 ; 1", "(1, 9): do is expected after while expression\n"},
        {"for 1; 1", "(1, 5): Error in 'for' header\n"},
        {"for (1 1; ;) ; 1", "(1, 8): ';' expected\n"},
        {"for (; ; 1 ; 1", "(1, 12): 'for' closing parenthesis not found\n"},
        {"for (; 1.5; ) ; 1", "(1, 15): float type can not be used as a condition\n"},
        {"if (1.5) 1; 1", "(1, 10): float type can not be used in if-then-else\n"},
        {"while (Write(1)) 1; 1", "(1, 18): Missing value or pointer in while-do expression.\n"},
        {"break; 1", "(1, 1): break and continue can't be used outside of loop body\n"},
        {"while (1) break 1", "(1, 17): Semicolon is expected after break/continue\n"},
        {"while(1)while(1)while(1)while(1)while(1)while(1)while(1)while(1)while(1);1",
         "(1, 65): Too much nested loops\n"},
        {"{ 1; ", "(1, 6): Right bracket } expected.\n"},
        {"[ 1; ", "(1, 6): Right bracket ] expected.\n"},
        {"point p; p[1]", "(1, 14): Index operator [ can not be applied.\n"},
        {"int a = 1; a[1", "(1, 15): Can't find closing symbol of [ operator.\n"},
        {"Write(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", "(1, 46): Too many parameters for function.\n"},
        {"Write(abcdefghijklmnopqrstuvwxyz123456)", "(1, 7): Too long identifier: abcdefghijklmnopqrstuvwxyz123456\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text), std::string("error:") + c.messages) << "script: " << c.text;
}

// A warning does not fail the compilation: the block runs, and the message can still be read
// afterwards. The empty trace shows that none of the skipped Write calls ran.
TEST_F(ScriptCompile, CodeAfterReturnIsSkippedWithAWarning) {
    EXPECT_EQ(Run("return 4; Write(1); { Write(2); } Write(3);"), "=4");
    // One warning stands for all three skipped statements. It is placed at the first of them,
    // column 11, right after "return 4; ".
    EXPECT_EQ(GetLastCompileMessages(), "(1, 11): Code after return operator - skipped.\n");
}

TEST_F(ScriptCompile, EqualLeastCostOverloadsAreAmbiguous) {
    // Two natives of one name and equal cost for an int argument (int -> float and int -> str
    // would differ, so two float overloads of an added name are used).
    ResetScriptEngine();
    // Setup calls this once the engine has been reset, since the fixture has already set it up
    // without callbacks.
    static const ScriptModuleCallback callbacks[] = {[](CScriptEngine& e) -> uint32_t {
        static const uint16_t f[] = {kTypeFloat};
        // The body takes its one argument off the stack, but it never runs here, because the only
        // script that names Twice does not compile.
        e.RegisterFunction([](CScriptStack& st, const ScriptOperand&) { st.PopF64(); return 0; }, "Twice", 0, 1, f);
        e.RegisterFunction([](CScriptStack& st, const ScriptOperand&) { st.PopF64(); return 0; }, "Twice", 0, 1, f);
        return 0;
    }};
    ASSERT_EQ(GetScriptEngine().Setup(callbacks, 1, nullptr), nullptr);
    // An ambiguous call gives two messages: the ambiguity, then the list of candidates. The list
    // does not merge equal signatures, so Twice(float) appears twice.
    EXPECT_EQ(Run("Twice(1); 1"), "error:(1, 9): Cannot resolve function call for Twice\n(1, 9): No matching "
                                 "function with name Twice; there are Twice(float), Twice(float)\n");
}

TEST_F(ScriptCompile, RunningOutOfCodeBufferFailsTheCompilation) {
    std::string text = "int a;";
    for (int i = 0; i < 300; ++i) text += " a = a + 1;";
    text += " return a;";
    // The first run uses the normal limit and proves that the script itself is valid, so the later
    // failure can only come from the limit. The result 300 also relies on "int a;" starting at 0.
    EXPECT_EQ(Run(text.c_str()), "=300");
    SetScriptCodeBufferLimit(2048);
    std::string r = Run(text.c_str());
    EXPECT_NE(r.find("Memory allocation fail."), std::string::npos) << r;
}

// Each block of the test nests along a different route: brackets, call arguments, chained
// assignments, if statements and braces. Each must end in a message at 5000 levels, while 100
// levels still compile.
TEST_F(ScriptCompile, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_NE(Run(parens.c_str()).find("Expression nested too deeply."), std::string::npos);
    std::string calls;
    for (int i = 0; i < 5000; ++i) calls += "abs(";
    calls += "1" + std::string(5000, ')');
    EXPECT_NE(Run(calls.c_str()).find("Expression nested too deeply."), std::string::npos);
    std::string assigns = "int a; ";
    for (int i = 0; i < 5000; ++i) assigns += "a = ";
    // Chained assignments nest to the right, since each "a = " needs the rest of the chain as its
    // operand.
    EXPECT_NE(Run((assigns + "1; 1").c_str()).find("Expression nested too deeply."), std::string::npos);
    std::string ifs;
    for (int i = 0; i < 5000; ++i) ifs += "if 1 then ";
    // The search text leaves out the first word, so the expression message and the statement
    // message both match.
    EXPECT_NE(Run((ifs + "; return 1;").c_str()).find("nested too deeply."), std::string::npos);
    std::string blocks = std::string(5000, '{') + std::string(5000, '}');
    // The signature is void because empty blocks yield no value, and an int result would bring in
    // a different error.
    EXPECT_NE(Run(blocks.c_str(), "void").find("Statements nested too deeply."), std::string::npos);
    // Moderate nesting compiles.
    EXPECT_EQ(Run((std::string(100, '(') + "2" + std::string(100, ')')).c_str()), "=2");
}

TEST_F(ScriptCompile, SignatureErrors) {
    uint32_t size = 0;
    // The messages, never standard output.
    testing::internal::CaptureStdout();
    // No type is called "nonsense", so parsing the signature already fails. There is no script
    // position to report, hence the message without one.
    EXPECT_EQ(CompileScript("1", "nonsense", &size), nullptr);
    EXPECT_EQ(GetLastCompileMessages(), "Can't parse parameter string.\n");
    // This signature parses, because ParseSignature does not compare parameter names. The
    // duplicate is refused later, with a message of its own.
    EXPECT_EQ(CompileScript("1", "void, int a, int a", &size), nullptr);
    EXPECT_EQ(GetLastCompileMessages(), "Params info incorrect.\n");
    // Reading the captured text also ends the capture, so this call is needed even though the text
    // is expected to be empty.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A variable may shadow a parameter.
    uint8_t* block = CompileScript("int a = 3; a", "int OUT, int a", &size);
    EXPECT_NE(block, nullptr);
    FreeCodeBlock(block);
}

}  // namespace compile_test

namespace compile_test {

// Lists a compiled block without running it: one line with the header values, then each
// instruction behind its byte offset in decimal, or "error:" and the messages. The offsets let a
// reader check jump targets against the listing.
std::string Disassembly(const char* text, const char* signature) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(text, signature, &size);
    if (!block) return "error:" + GetLastCompileMessages();
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    char head[128];
    std::snprintf(head, sizeof head, "params %u, stack %u, latent %u\n", h.paramBlockSize, h.stackSize, h.callsLatent);
    std::string out = head;
    const uint8_t* code = block + kCodeHeaderSize;
    for (uint32_t at = 0; at < h.codeSize;) {
        std::string line;
        uint32_t len = DisassembleInstruction(code + at, h.codeSize - at, line);
        // A length of 0 means the disassembler has no text for the instruction. The listing then
        // shows the opcode without its top bit and takes the length from InstructionLength, as in
        // "28: op 30", followed by offset 33. If that is 0 too, the next instruction cannot be
        // found and the listing stops.
        if (len == 0) {
            len = InstructionLength(code, h.codeSize, at);
            line = "op " + std::to_string(code[at] & 0x7F) + "\n";
            if (len == 0) break;
        }
        out += std::to_string(at) + ": " + line;
        at += len;
    }
    FreeCodeBlock(block);
    return out;
}

// Jump distances count from the end of the jump instruction. In the loop, the JFALSE at 12 is 7
// bytes long, so 19 + 75 leads to 94, the first instruction after the loop. The "break" JUMP at 77
// leads to 82 + 12, again 94, and the closing JUMP at 89 goes back to 94 - 89 = 5, the condition.
// The destructor f:57 therefore appears on both ways out of the body. Any change in instruction
// size shifts these numbers.
TEST_F(ScriptCompile, GoldenDisassembly) {
    // The return slot's address goes in front of the expression; "!" applies to the comparison.
    EXPECT_EQ(Disassembly("n > 1 && !(n == 3)", "bool OUT, int n"),
              "params 5, stack 24, latent 0\n"
              "0: \n\tSRC_LINE - 1\n"
              "5: PUSH_A\t\tst:0\n"
              "10: CONS_A\t\tf:6, st:1\n"
              "17: CONS_I\t\tf:322, 1\n"
              "24: DBG_CALL\t\tf:341, st:-7\n"
              "31: CONS_A\t\tf:6, st:1\n"
              "38: CONS_I\t\tf:322, 3\n"
              "45: DBG_CALL\t\tf:338, st:-7\n"
              "52: DBG_CALL\t\tf:363, st:0\n"
              "59: DBG_CALL\t\tf:364, st:-1\n"
              "66: DBG_CALL\t\tf:362, st:-7\n"
              "73: END\n");
    // A loop whose body declares a str: "break" destroys it before jumping out; a member of a
    // by-reference point resolves to the reference form and can be assigned.
    EXPECT_EQ(Disassembly("while (1) { str s = \"ab\"; if (StrLen(s) == 2) break; } pt.x = 3;", "void, point* pt"),
              "params 6, stack 22, latent 0\n"
              "0: \n\tSRC_LINE - 1\n"
              "5: CONS_I\t\tf:322, 1\n"
              "12: JFALSE\t\tf:8, codeoff:75\n"
              "19: \n\tSRC_LINE - 1\n"
              "24: CONS_S\t\tf:324, \"ab\"\n"
              "30: \n\tSRC_LINE - 1\n"
              "35: CONS_A\t\tf:56, st:6\n"
              "42: DBG_CALL\t\tf:379, st:-4\n"
              "49: CONS_I\t\tf:322, 2\n"
              "56: DBG_CALL\t\tf:338, st:-7\n"
              "63: JFALSE\t\tf:38, codeoff:12\n"
              "70: DBG_CALL\t\tf:57, st:-8\n"
              "77: JUMP\t\tcodeoff:12\n"
              "82: DBG_CALL\t\tf:57, st:-8\n"
              "89: JUMP\t\tcodeoff:-89\n"
              "94: \n\tSRC_LINE - 1\n"
              "99: CONS_A\t\tf:320, st:0\n"
              "106: DBG_CALL\t\tf:385, st:0\n"
              "113: CONS_I\t\tf:322, 3\n"
              "120: DBG_CALL\t\tf:334, st:-10\n"
              "127: END\n");
    // An atomic section, a latent call, a constant converted for its variable with a plain CALL.
    EXPECT_EQ(Disassembly("float f = 2; [ Sleep(5); ]", "void"),
              "params 0, stack 13, latent 1\n"
              "0: \n\tSRC_LINE - 1\n"
              "5: CONS_I\t\tf:322, 2\n"
              "12: CALL\t\tf:328\n"
              "15: ENTERAS\n"
              "16: \n\tSRC_LINE - 1\n"
              "21: CONS_I\t\tf:322, 5\n"
              "28: op 30\n"
              "33: LEAVEAS\n"
              "34: DBG_CALL\t\tf:17, st:-8\n"
              "41: END\n");
}

}  // namespace compile_test
