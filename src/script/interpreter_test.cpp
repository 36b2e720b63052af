/*
 * Builds small code blocks by hand with Asm, runs them in CInterpreter and checks what a slice
 * leaves behind: status, error name, instruction count, stack pointer and the raw bytes of the
 * frame. A block is shared, not copied: the interpreter marks executed opcodes in it, so it must
 * outlive the interpreters that run it. The save tests pass a waiting or half-run interpreter
 * through a memory port, directly or by way of CCompiledCodeStore, and load the bytes into a
 * default-constructed one. Reference mode, the script engine, the handle table and the script
 * blocks are process-wide state, so tests that switch modes put the mode back, and others reset
 * the tables before a load.
 */
#include "script/interpreter.h"

#include "engine/core/debug_trace.h"
#include "object/persist_stream_bin.h"
#include "script/code_store.h"
#include "script/script_errors.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace interpreter_test {

using namespace script_test;

class Interpreter : public ScriptFixture {};

uint16_t SleepFn() { return Fn("Sleep", {kTypeInt}); }

TEST_F(Interpreter, SleepWaitsForItsDelayThenFinishesOnTheNextSlice) {
    Asm a(16);
    a.IntConst(250);
    a.LCall(SleepFn(), 0);
    a.IntConst(7);
    a.End();
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    ASSERT_EQ(in.GetError(), nullptr);

    int32_t delay = 0;
    // Two instructions count, the constant and the latent call. The call that starts to wait ends
    // the slice long before the budget of 100.
    EXPECT_EQ(in.Run(100, &delay), 2u);
    EXPECT_EQ(delay, 250);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kRunning);
    EXPECT_TRUE(in.HasPendingLatentCall());
    EXPECT_EQ(in.Stack().sp, 5u);  // the argument and the first-entry byte

    delay = 0;
    in.Run(100, &delay);
    EXPECT_EQ(delay, 0);  // the re-entry does not ask for the delay again
    EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
    EXPECT_FALSE(in.HasPendingLatentCall());
    EXPECT_EQ(in.Stack().sp, 4u);
    // Sleep's four-byte argument and its state byte are both gone, so the constant 7 lands at
    // offset 0 and the stack pointer is 4.
    EXPECT_EQ(FrameI32(in, 0), 7);
}

TEST_F(Interpreter, AtomicEndlessLoopIsBrokenAtTenTimesTheBudget) {
    Asm a(8);
    a.EnterAS();
    uint32_t loop = a.Here();
    a.NullInstr();
    a.JumpTo(OP_JUMP, 0, loop);
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    uint32_t count = in.Run(15000, nullptr);
    // The loop never leaves its atomic section, so the budget of 15000 alone does not end the
    // slice. The count is pinned exactly, at 150011, so that any shift in where the cap is tested
    // shows up here.
    EXPECT_EQ(count, 10u * 15000 + 11);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kError);
    EXPECT_EQ(in.GetError(), ERR_INSTR_LIMITS);
    // The script has no instruction that leaves the section; the depth is back at zero because
    // breaking the section clears it.
    EXPECT_EQ(in.GetAtomicDepth(), 0);
    EXPECT_STREQ(DebugTraceLast(), "WARNING: Atomic section instruction limit exceeded! Breaking atomic section!!");
}

// A latent call that waits inside an atomic section is retried at once, and every wait lowers
// the slice's limit to its count; the ten-times cap stays where the slice began, so an endless
// loop of waits is broken like any other.
TEST_F(Interpreter, LatentWaitsInsideAnAtomicSectionAreBrokenAtTenTimesTheBudget) {
    Asm a(16);
    a.EnterAS();
    uint32_t loop = a.Here();
    a.IntConst(100);
    a.LCall(SleepFn(), 0);
    a.JumpTo(OP_JUMP, 0, loop);
    BlockPtr block = a.Build();
    // Both execution modes must stop at the same count, 1011 for a budget of 100. The mode is set
    // before the interpreter is built and run.
    for (bool reference : {false, true}) {
        CInterpreter::SetReferenceMode(reference);
        CInterpreter in(block.get(), nullptr, 0);
        int32_t delay = 0;
        uint32_t count = in.Run(100, &delay);
        EXPECT_EQ(count, 10u * 100 + 11) << reference;
        EXPECT_EQ(in.GetStatus(), CInterpreter::kError);
        EXPECT_EQ(in.GetError(), ERR_INSTR_LIMITS);
        EXPECT_EQ(in.GetAtomicDepth(), 0);
    }
    // The mode is static and would otherwise carry over into the tests that follow.
    CInterpreter::SetReferenceMode(false);
}

TEST_F(Interpreter, BudgetEndsASliceOutsideAtomicSections) {
    Asm a(8);
    uint32_t loop = a.Here();
    a.NullInstr();
    a.JumpTo(OP_JUMP, 0, loop);
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    // Without an atomic section the budget is exact: 100 instructions run, and the script stays
    // runnable for another slice instead of failing.
    EXPECT_EQ(in.Run(100, nullptr), 100u);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kRunning);
}

TEST_F(Interpreter, KillScriptAbortsAndTheRunSaysSo) {
    Asm a(8);
    a.Call(Fn("KillScript", {}));
    a.IntConst(1);
    a.End();
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    in.Run(100, nullptr);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kAborted);
    // An abort is not an error: the status tells it, the error name stays null, and the stack has
    // been emptied. Only RunScriptCodeArgs turns the abort into an error name for its caller.
    EXPECT_EQ(in.GetError(), nullptr);
    EXPECT_EQ(in.Stack().sp, 0u);
    EXPECT_EQ(RunScriptCodeArgs(block.get(), nullptr, 0), ERR_SCRIPT_ABORTED);
}

TEST_F(Interpreter, RunToTheEndAnswersFailuresAndSuccess) {
    Asm ok(8);
    ok.IntConst(1);
    ok.End();
    BlockPtr good = ok.Build();
    // Null means success; a failure comes back as the error name itself, as the second half shows
    // with an opcode the interpreter does not accept.
    EXPECT_EQ(RunScriptCodeArgs(good.get(), nullptr, 0), nullptr);

    Asm bad(8);
    bad.Op(OP_PUSH_E);
    bad.U16(0);
    BlockPtr broken = bad.Build();
    EXPECT_EQ(RunScriptCodeArgs(broken.get(), nullptr, 0), ERR_INVALID_COP);
}

TEST_F(Interpreter, ZeroCodeSizeEndsAtOnce) {
    // The frame is empty and no instruction is emitted, not even an END, so the run must finish
    // without reading an opcode.
    Asm a(0);
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    EXPECT_EQ(in.Run(100, nullptr), 0u);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
}

// A script with one by-reference int parameter that dereferences it: {ptr() copy of slot 0,
// DEREF int}.
BlockPtr DerefParamScript() {
    // The second number is the size of the parameter area. A by-reference parameter takes six
    // bytes: two for the block handle and four for the byte offset in that block.
    Asm a(16, 6);
    a.header.returnType = 0;
    a.header.paramCount = 1;
    a.header.paramTypes[0] = kTypeInt | kTypeRef;
    // The copy of the pointer goes to offset 6, just above the parameter. DEREF then replaces it
    // with the int it points to, which is why the caller reads the result at offset 6.
    a.ConsA(GetScriptEngine().ptrCopyNative, 0);
    // Handler slots as these tests use them: 0 constructs a default value, 1 constructs a copy, 2
    // destroys, 3 tests for true, and 4 persists and may not be called by script code.
    a.Deref(TypeHandler(kTypeInt, 1));
    a.End();
    return a.Build();
}

TEST_F(Interpreter, DerefReadsThroughALiveHandleAndAbortsOnAFreedOne) {
    BlockPtr block = DerefParamScript();
    uint8_t object[8] = {};
    StoreLE32(object + 4, 42);
    uint16_t h = RegisterScriptBlock(object, sizeof object);
    // The reference names the block by handle and not by address, so the interpreter can tell when
    // the object behind it has gone.
    ScriptArg arg = ScriptArg::Ref({h, 4});

    CInterpreter live(block.get(), &arg, 1);
    ASSERT_EQ(live.GetError(), nullptr);
    live.Run(100, nullptr);
    EXPECT_EQ(live.GetStatus(), CInterpreter::kEnded);
    EXPECT_EQ(FrameI32(live, 6), 42);

    UnregisterScriptBlock(h);  // the object is gone
    // The argument still carries the released handle. The failure is expected from DEREF during
    // the run, and as an abort, unlike the bad offset below, which gives an error name.
    CInterpreter dead(block.get(), &arg, 1);
    dead.Run(100, nullptr);
    EXPECT_EQ(dead.GetStatus(), CInterpreter::kAborted);

    // An offset past the block's end yields no address either.
    uint16_t h2 = RegisterScriptBlock(object, sizeof object);
    // Offset 6 is inside the eight-byte object, but a four-byte int there would end at 10, so the
    // whole value has to fit and not just its first byte.
    ScriptArg past = ScriptArg::Ref({h2, 6});
    CInterpreter outside(block.get(), &past, 1);
    outside.Run(100, nullptr);
    EXPECT_EQ(outside.GetError(), ERR_STACK_BOUNDS);
    UnregisterScriptBlock(h2);
}

TEST_F(Interpreter, StackAccessOutsideTheFrameStopsTheScript) {
    // Each case emits one faulty instruction or sequence into a frame of the given size. The loop
    // below adds an END to all of them, so the cases for cut-off operands still have one byte
    // after them.
    struct Case {
        const char* what;
        uint32_t stack;
        void (*emit)(Asm&);
        ErrName error;
    } cases[] = {
        {"pop below the frame", 8, [](Asm& a) { a.Call(Fn("+", {kTypeInt, kTypeInt})); }, ERR_STACK_BOUNDS},
        {"push past the frame", 6,
         [](Asm& a) {
             a.IntConst(1);
             // The first int fills bytes 0 to 3; the second would need bytes 4 to 7 of a frame of
             // six.
             a.IntConst(2);
         },
         ERR_STACK_BOUNDS},
        {"frame offset past the frame", 8,
         [](Asm& a) {
             a.Op(OP_PUSH_INT_VAR);
             a.U16(0);
             // The offset itself is inside the frame of eight, but an int at 6 would end at 10.
             a.I32(6);
         },
         ERR_INVALIDFORMAT},
        {"negative frame offset", 8, [](Asm& a) { a.PushA(-1); }, ERR_INVALIDFORMAT},
        {"jump out of the code", 8, [](Asm& a) { a.JumpTo(OP_JUMP, 0, 100); }, ERR_INVALIDFORMAT},
        {"native outside the table", 8, [](Asm& a) { a.Call(4000); }, ERR_INVALIDFORMAT},
        {"persist handler slot", 8, [](Asm& a) { a.Call(TypeHandler(kTypeStr, 4)); }, ERR_INVALIDFORMAT},
        {"truncated operand", 8,
         [](Asm& a) {
             a.Op(OP_CONS_I);
             // The four-byte constant is missing. Only the single byte of END follows, so reading
             // the operand would run past the code.
             a.U16(0);
         },
         ERR_INVALIDFORMAT},
        {"text without its NUL", 8,
         [](Asm& a) {
             a.Op(OP_CONS_S);
             a.U16(GetScriptEngine().strConstNative);
             // No zero byte follows the x before the code ends, so the search for the end of the
             // text must stop at the code's size.
             a.U8('x');
         },
         ERR_INVALIDFORMAT},
        {"opcode 13", 8,
         [](Asm& a) {
             a.Op(OP_PUSH_E);
             a.U16(0);
         },
         ERR_INVALID_COP},
        {"opcode 25", 8, [](Asm& a) { a.U8(25); }, ERR_INVALID_COP},
        {"marked 64", 8, [](Asm& a) { a.U8(64 | 0x80); }, ERR_INVALID_COP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Asm a(c.stack);
        c.emit(a);
        a.End();
        BlockPtr block = a.Build();
        CInterpreter in(block.get(), nullptr, 0);
        in.Run(100, nullptr);
        EXPECT_EQ(in.GetStatus(), CInterpreter::kError);
        EXPECT_EQ(in.GetError(), c.error);
    }
}

TEST_F(Interpreter, ExecutedOpcodesAreMarkedAndStillRun) {
    Asm a(8);
    a.IntConst(5);
    a.End();
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    in.Run(100, nullptr);
    // The high bit is set in the block itself as an instruction runs. The second run below
    // therefore reads marked opcodes and must strip the bit before it dispatches.
    EXPECT_EQ(block.get()[kCodeHeaderSize], OP_CONS_I | 0x80);
    // The constant takes seven bytes, one for the opcode, two for the native index and four for
    // the value, so END sits at offset 7.
    EXPECT_EQ(block.get()[kCodeHeaderSize + 7], OP_END | 0x80);
    in.Reset();
    in.Run(100, nullptr);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
    EXPECT_EQ(FrameI32(in, 0), 5);
}

TEST_F(Interpreter, OptimisedOpcodesRunACountingLoop) {
    // int i = 0; while (i < 5) i += 1;
    Asm a(32);
    a.Op(OP_PUSH_INT0);
    a.U16(0);
    uint32_t loop = a.Here();
    a.Op(OP_PUSH_INT_VAR);
    a.U16(0);
    a.I32(0);
    a.IntConst(5);
    a.Call(Fn("<", {kTypeInt, kTypeInt}));
    a.Op(OP_JFALSE_BOOL);
    a.U16(0);
    // The jump is emitted by hand because its target is not known yet. The label keeps the place
    // of the four-byte operand and the offset just after it; the zero written next is a
    // placeholder until Patch fills it in.
    CCodeEmitter::Label done{a.Here(), a.Here() + 4};
    a.I32(0);
    a.PushA(0);
    a.IntConst(1);
    a.Call(Fn("+=", {kTypeInt | kTypeRef, kTypeInt}));
    // Without this pop each pass would leave another four bytes on the stack, and the loop would
    // start again at a different depth than it had on entry.
    a.Call(TypeHandler(kTypeInt, 2));  // drop the expression's value
    a.JumpTo(OP_JUMP, 0, loop);
    a.Patch(done, a.Here());
    // A zero int skips the next instruction.
    a.Op(OP_PUSH_INT0);
    a.U16(0);
    // The jump is seven bytes long and the atomic-section opcode after it is one, so the target is
    // the END. The zero pushed above makes the jump taken, and the atomic depth of 0 checked below
    // proves that the section was not entered.
    a.JumpTo(OP_JFALSE_INT, 0, a.Here() + 7 + 1);
    a.EnterAS();
    a.End();
    BlockPtr block = a.Build();
    // The static check must accept the short opcodes as well. The size passed to it counts the
    // header, while Here counts only the emitted code.
    ASSERT_EQ(VerifyCodeBlock(block.get(), a.Here() + kCodeHeaderSize, GetScriptEngine()), nullptr);
    CInterpreter in(block.get(), nullptr, 0);
    in.Run(1000, nullptr);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
    EXPECT_EQ(FrameI32(in, 0), 5);
    EXPECT_EQ(in.GetAtomicDepth(), 0);
    // Only i is left: the compared values, the results of the assignments and the tested zero have
    // all been popped.
    EXPECT_EQ(in.Stack().sp, 4u);
}

TEST_F(Interpreter, ArgumentsFillTheSlotsAndOutValuesComeBack) {
    // str OUT, int n, str s: the return slot takes s.
    Asm a(64, 8 + 4 + 8);
    a.header.returnType = kTypeStr | kTypeOut;
    a.header.paramCount = 2;
    a.header.paramTypes[0] = kTypeInt;
    a.header.paramTypes[1] = kTypeStr;
    a.PushA(0);
    a.ConsA(TypeHandler(kTypeStr, 1), 12);
    a.Call(Fn("=", {kTypeStr | kTypeRef, kTypeStr}));
    a.End();
    BlockPtr block = a.Build();
    int32_t n = 9;
    // The first argument fills the return slot, so a script with two parameters and an OUT return
    // value takes three arguments.
    ScriptArg args[] = {ScriptArg::Text("initial"), ScriptArg::Value(&n, 4), ScriptArg::Text("hello")};
    {
        CInterpreter in(block.get(), args, 3);
        ASSERT_EQ(in.GetError(), nullptr);
        EXPECT_EQ(FrameI32(in, 8), 9);
        in.Run(100, nullptr);
        ASSERT_EQ(in.GetStatus(), CInterpreter::kEnded);
        char out[16];
        EXPECT_EQ(in.GetReturnValue(out, sizeof out), nullptr);
        EXPECT_STREQ(out, "hello");
        char tiny[3];
        // "hello" needs six bytes with its terminator; a buffer of three gets an error, not a
        // shortened text.
        EXPECT_EQ(in.GetReturnValue(tiny, sizeof tiny), ERR_BADPARAMS);
        EXPECT_EQ(in.GetOutParam(1, out, sizeof out), ERR_BADPARAMS);  // not OUT
        EXPECT_EQ(in.GetOutParam(3, out, sizeof out), ERR_BADPARAMS);  // no such slot
    }
    // Destroying the interpreter released all its texts: those in the argument slots and the one
    // assigned by the script.
    EXPECT_EQ(ScriptStringLiveCount(), 0u);

    CInterpreter missing(block.get(), args, 2);
    EXPECT_EQ(missing.GetError(), ERR_BADPARAMS);
    EXPECT_EQ(missing.Run(100, nullptr), 0u);  // a script that could not start never runs
    EXPECT_EQ(missing.GetError(), ERR_BADPARAMS);
    // The value for n is given as two bytes where an int takes four. The count of arguments is
    // right here, so it is the size that is refused.
    ScriptArg shortValue[] = {ScriptArg::Text(""), ScriptArg::Value(&n, 2), ScriptArg::Text("")};
    CInterpreter narrow(block.get(), shortValue, 3);
    EXPECT_EQ(narrow.GetError(), ERR_BADPARAMS);
}

TEST_F(Interpreter, ResetDestroysEveryValueAndStartsOver) {
    Asm a(64);
    a.StrConst("one");
    a.StrConst("two");
    a.End();
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    in.Run(100, nullptr);
    // END leaves the locals in place, so both texts are still alive until Reset or the destructor
    // runs their handlers.
    EXPECT_EQ(ScriptStringLiveCount(), 2u);
    in.Reset();
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
    EXPECT_EQ(in.Stack().sp, 0u);
    EXPECT_EQ(in.Stack().chain, 0u);
    in.Run(100, nullptr);
    // A str value takes eight bytes, so "two" is at offset 8 again: the second run began from an
    // empty stack.
    EXPECT_EQ(FrameStr(in, 8), "two");
}

// Broken code that pops or rewrites a text through another type's handler: the pop faults
// before it reaches the text, the text stays in the chain and goes when the script stops. (The
// next push used to overwrite its link, and the text was never released again.)
TEST_F(Interpreter, PopsThatWouldTakeATextWithoutItsHandlerStopTheScript) {
    struct Case {
        const char* what;
        void (*emit)(Asm&);
    } cases[] = {
        {"int destructor", [](Asm& a) { a.DbgCall(TypeHandler(kTypeInt, 2), -4); }},
        {"int addition over the text",
         [](Asm& a) {
             // The addition takes eight bytes, but only four belong to the int pushed here. The
             // other four would be the upper half of the text's value.
             a.IntConst(1);
             a.Call(Fn("+", {kTypeInt, kTypeInt}));
         }},
        {"bool test", [](Asm& a) { a.JumpTo(OP_JFALSE, TypeHandler(kTypeBool, 3), 0); }},
    };
    // The reference and the fast execution must refuse the same pops, with the same error.
    for (int mode = 0; mode < 2; ++mode) {
        CInterpreter::SetReferenceMode(mode == 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == 0 ? " (reference)" : " (fast)"));
            Asm a(64);
            a.StrConst("kept");
            c.emit(a);
            a.IntConst(7);
            a.IntConst(8);
            a.End();
            BlockPtr block = a.Build();
            {
                CInterpreter in(block.get(), nullptr, 0);
                in.Run(100, nullptr);
                EXPECT_EQ(in.GetStatus(), CInterpreter::kError);
                EXPECT_EQ(in.GetError(), ERR_STACK_BOUNDS);
                // The text is still alive after the fault, while the interpreter exists, and is
                // released exactly once when the interpreter goes at the end of this scope.
                EXPECT_EQ(ScriptStringLiveCount(), 1u);
            }
            EXPECT_EQ(ScriptStringLiveCount(), 0u);
        }
    }
    CInterpreter::SetReferenceMode(false);
}

TEST_F(Interpreter, FramesStartZeroFilled) {
    Asm a(32);
    a.ConsV(TypeHandler(kTypeFloat, 0));
    a.ConsV(TypeHandler(kTypeBool, 0));
    a.End();
    BlockPtr block = a.Build();
    for (int round = 0; round < 2; ++round) {
        CInterpreter in(block.get(), nullptr, 0);
        // Round 0 fills the frame with zeros and round 1 with 0x5A, so the second round fails if
        // Reset leaves old bytes behind.
        for (uint32_t i = 0; i < 32; ++i) in.Stack().base[i] = static_cast<uint8_t>(round * 0x5A);
        in.Reset();  // the frame is cleared again for the next run
        in.Run(100, nullptr);
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(in.Stack().base[i], 0) << i;
    }
}

// Three str locals, then Sleep: saved in the middle of the wait.
BlockPtr ThreeStringsThenSleep() {
    // Frame when Sleep waits: "alpha" at 0, the empty text at 8, the null value at 16, "gamma" at
    // 24, Sleep's argument at 32 and its state byte at 36, which makes the stack pointer 37. The
    // offsets in the save tests depend on this layout.
    Asm a(64);
    a.StrConst("alpha");
    a.StrConst("");
    a.ConsV(TypeHandler(kTypeStr, 0));
    a.StrConst("gamma");
    a.IntConst(100);
    a.LCall(SleepFn(), 0);
    a.End();
    return a.Build();
}

// Persists the threads through a store in the order given; an id may occur more than once. The
// port belongs to the stream and dies with it, so the bytes are returned by value.
std::string SaveWithStore(std::vector<std::pair<const char*, CInterpreter*>> threads) {
    CCompiledCodeStore store;
    for (auto& [id, in] : threads) store.Register(id, in);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { store.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

TEST_F(Interpreter, StrChainSurvivesSaveAndLoad) {
    BlockPtr block = ThreeStringsThenSleep();
    std::string bytes;
    uint16_t handle;
    {
        CInterpreter in(block.get(), nullptr, 0);
        in.SetName("Unit.idle");
        int32_t delay = 0;
        in.Run(100, &delay);
        ASSERT_TRUE(in.HasPendingLatentCall());
        handle = in.GetStackHandle();
        bytes = SaveWithStore({{"lib/idle", &in}});
    }
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
    {
        CCompiledCodeStore store;
        CInterpreter in;
        // The loading side has to queue an interpreter under the saved id before Persist, because
        // the store restores into these objects.
        store.Queue("lib/idle", &in);
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        ASSERT_EQ(PersistCatch([&] { store.Persist(l); }), nullptr);
        EXPECT_EQ(in.GetStackHandle(), handle);
        EXPECT_STREQ(in.GetName(), "Unit.idle");
        EXPECT_EQ(FrameStr(in, 0), "alpha");
        // An empty text and a null one are different values and must both keep their kind through
        // the save.
        EXPECT_EQ(FrameStr(in, 8), "");
        EXPECT_EQ(LoadLE32(in.Stack().base + 16), 0u);  // the null value stays null
        EXPECT_EQ(FrameStr(in, 24), "gamma");
        EXPECT_EQ(ScriptStringLiveCount(), 3u);
        int32_t delay = 0;
        in.Run(100, &delay);
        EXPECT_EQ(delay, 0);
        EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
    }
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

TEST_F(Interpreter, TwoThreadsOnOneScriptSaveTheBlockOnce) {
    BlockPtr block = ThreeStringsThenSleep();
    CInterpreter a(block.get(), nullptr, 0), b(block.get(), nullptr, 0);
    a.Run(100, nullptr);
    // Three instructions bring b just past the null value, so the two threads stop at different
    // places in the shared block.
    b.Run(3, nullptr);
    std::string bytes = SaveWithStore({{"shared", &a}, {"shared", &b}});
    EXPECT_EQ(LoadLE32(bytes.data()), 1u);

    // Both originals are still alive and hold their stack handles, so the tables are emptied to
    // let the loaded frames take the same numbers.
    ResetHandleTable();
    ResetScriptBlocks();
    CCompiledCodeStore store;
    CInterpreter ra, rb;
    store.Queue("shared", &ra);
    store.Queue("shared", &rb);
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { store.Persist(l); }), nullptr);
    EXPECT_EQ(ra.GetCodeBlock(), rb.GetCodeBlock());
    // Threads with the same id are matched in order: the first one queued gets the state of the
    // first one registered. The different instruction pointers would show a swap.
    EXPECT_EQ(ra.GetIP(), a.GetIP());
    EXPECT_EQ(rb.GetIP(), b.GetIP());
    EXPECT_EQ(FrameStr(rb, 0), "alpha");
}

// The interpreter's own section, with its code, so that the byte offsets are known:
// SrcLine 0, SP 4, IP 8, LastIP 12, CO 16, CodeSize 20, StackSize 24, Status 28, OwnCode 29,
// StackHandle 33, AtomicSection 35, validcontext 37.
std::string SaveOwned(CInterpreter& in) {
    // Calls Persist on the interpreter itself, without a store, so the section starts at byte 0 of
    // the result. The code is part of it only when the interpreter owns its block.
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { in.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

TEST_F(Interpreter, LoadRefusesStateOutsideItsBounds) {
    BlockPtr original = ThreeStringsThenSleep();
    uint32_t blockSize = ReadCodeBlockHeader(original.get()).codeSize + kCodeHeaderSize;
    // The interpreter is about to own its block, and the original already belongs to a BlockPtr,
    // so it gets its own copy. AllocCodeBlock takes the size without the header, while blockSize
    // includes it.
    uint8_t* copy = AllocCodeBlock(blockSize - kCodeHeaderSize);
    std::memcpy(copy, original.get(), blockSize);
    std::string bytes;
    {
        CInterpreter in(copy, nullptr, 0);
        in.SetOwnsCode(true);
        in.Run(100, nullptr);
        bytes = SaveOwned(in);
    }
    // Returns a copy of the good bytes with one little-endian field replaced; for example, width 2
    // and 0xFFF0 write F0 and then FF. As each case changes one thing, its refusal points to one
    // check.
    auto with = [&](size_t at, uint32_t v, int width) {
        std::string b = bytes;
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
        return b;
    };
    const size_t code = 38;  // "Code" follows the properties (no context)
    // The saved frame starts at 38 + blockSize, after the code. In a str value the chain link is
    // at byte 4 and the type at byte 6, so + 12 is the link of the second value and + 22 the type
    // of the third. A chain head of 20 lies within the third value, which leaves "gamma" at 24 off
    // the chain.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"IP inside an instruction", with(8, 1, 4)},
        {"IP past the code", with(8, 1000, 4)},
        {"SP past the frame", with(4, 65, 4)},
        {"pending call not at IP", with(12, 0, 4)},
        {"chain head outside the used stack", with(16, 60, 4)},
        {"status 4", with(28, 4, 1)},
        {"frame under a synchronised handle", with(33, 17, 2)},
        {"code size unlike the block", with(20, 3, 4)},
        {"unknown opcode in the code", with(code + kCodeHeaderSize, 25, 1)},
        {"native index beyond the table", with(code + kCodeHeaderSize + 1, 4000, 2)},
        {"chain link pointing upward", with(38 + blockSize + 12, 0xFFF0, 2)},
        {"chained value of an unknown type", with(38 + blockSize + 22, 60, 2)},
        // Frames the code could never leave there: a text off the chain, one value short under
        // the waiting call's state.
        {"last text left off the chain", with(16, 20, 4)},
        {"stack pointer one value short", with(4, LoadLE32(bytes.data() + 4) - 4, 4)},
        {"truncated stream", bytes.substr(0, bytes.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInterpreter in;
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(c.bytes));
        // Any error name will do here; what counts is that the load fails and that the interpreter
        // then refuses to run.
        EXPECT_NE(PersistCatch([&] { in.Persist(l); }), nullptr);
        EXPECT_EQ(in.Run(100, nullptr), 0u);  // nothing half-loaded runs
    }
    // Failed loads must release the texts they had already created.
    EXPECT_EQ(ScriptStringLiveCount(), 0u);

    // The unchanged bytes still load and run to the end, so the refusals above come from the
    // altered fields and not from the way the stream was made.
    CInterpreter good;
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { good.Persist(l); }), nullptr);
    EXPECT_EQ(FrameStr(good, 24), "gamma");
    good.Run(100, nullptr);
    EXPECT_EQ(good.GetStatus(), CInterpreter::kEnded);
}

TEST_F(Interpreter, StoreRefusesAThreadWithoutItsCode) {
    BlockPtr block = ThreeStringsThenSleep();
    CInterpreter a(block.get(), nullptr, 0);
    a.Run(100, nullptr);
    std::string bytes = SaveWithStore({{"one", &a}});
    ResetHandleTable();
    ResetScriptBlocks();
    CCompiledCodeStore store;
    CInterpreter other;
    // The stream holds a block for "one" only, so the thread queued as "two" has no code to run
    // and the whole load fails.
    store.Queue("two", &other);
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    EXPECT_EQ(PersistCatch([&] { store.Persist(l); }), ERR_INVALIDFORMAT);
}

TEST_F(Interpreter, NestedRunsRestoreTheGlobals) {
    // The native and the module callback capture nothing, so what they share with the test has to
    // be static.
    static BlockPtr inner;
    static CInterpreter* seenInside = nullptr;
    Asm ia(8);
    ia.IntConst(1);
    ia.End();
    inner = ia.Build();
    // A native that runs another script to its end and looks at the globals afterwards.
    ScriptNative runner = [](CScriptStack&, const ScriptOperand&) -> int {
        EXPECT_EQ(RunScriptCodeArgs(inner.get(), nullptr, 0), nullptr);
        seenInside = GetCurrentInterpreter();
        return kNativeDone;
    };
    // The engine is set up anew with an extra module, and this must happen before the outer script
    // is built, because Fn looks up RunInner at that point.
    ResetScriptEngine();
    static ScriptNative s_runner;
    s_runner = runner;
    ScriptModuleCallback module = [](CScriptEngine& e) -> uint32_t {
        e.RegisterFunctionSig(s_runner, "RunInner", "void");
        return 0;
    };
    ASSERT_EQ(GetScriptEngine().Setup(&module, 1, nullptr), nullptr);
    Asm a(8);
    a.Call(Fn("RunInner", {}));
    a.End();
    BlockPtr outer = a.Build();
    int32_t delay = 5;
    CInterpreter in(outer.get(), nullptr, 0);
    in.Run(100, &delay);
    // The inner run made itself current and has ended by the time the native looks, so it must
    // have put the outer interpreter back and not just cleared the global. After the outermost run
    // the global is null.
    EXPECT_EQ(seenInside, &in);
    EXPECT_EQ(GetCurrentInterpreter(), nullptr);
    // The block is held by a static and would otherwise stay allocated after the test.
    inner.reset();
}

}  // namespace interpreter_test
