/*
 * Exercises the byte-code tools on small hand-made blocks: the disassembler's text, the opcode
 * table, the emitter's jump patching and the verifier's verdicts. Blocks are assembled through
 * Asm, handed to VerifyCodeBlock or VerifyCodeBlockAt, and in two tests an interpreter then runs.
 * MakeGood builds the block that three verifier tests share: one runs it, one damages it, one asks
 * for its frame slots. Those tests address it by fixed code offsets, so a change to the order or
 * size of what MakeGood emits shifts the numbers in them too. The last test reads its blocks from
 * the fuzz corpus instead.
 */
#include "script/code_block.h"
#include "script/code_block_slots.h"

#include "object/persist_stream_bin.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace code_block_test {

using namespace script_test;

class CodeBlock : public ScriptFixture {};

// Takes ints so that numbers and character literals can stand in one list. Each is narrowed to a
// byte, so values must lie in 0 to 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

TEST_F(CodeBlock, DisassemblerLines) {
    // Operands are little-endian and follow the opcode byte: {10, 5, 1} is opcode 10 with native 5
    // + 1 * 256 = 261, and FC FF FF FF is -4. A byte of 138 is 10 with the executed mark 0x80
    // added, and 158 is 30 with the same mark.
    struct Case {
        std::vector<uint8_t> instr;
        // The full instruction length including the opcode byte, or 0 where the disassembler must
        // decline.
        uint32_t length;
        const char* text;
    } cases[] = {
        {Bytes({10, 5, 1}), 3, "CALL\t\tf:261\n"},
        {Bytes({138, 5, 1}), 3, "CALL\t\tf:261\n"},  // the executed mark is ignored
        {Bytes({11, 2, 0, 0xFC, 0xFF, 0xFF, 0xFF}), 7, "DBG_CALL\t\tf:2, st:-4\n"},
        {Bytes({12, 8, 0, 0, 0}), 5, "PUSH_A\t\tst:8\n"},
        {Bytes({13, 3, 0}), 3, "PUSH_E\t\tidx:3\n"},
        {Bytes({14, 5, 0}), 3, "CONS_V\t\tf:5\n"},
        {Bytes({15, 66, 1, 0xFF, 0xFF, 0xFF, 0xFF}), 7, "CONS_I\t\tf:322, -1\n"},
        {Bytes({16, 67, 1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 11, "CONS_F\t\tf:323, 1.500000\n"},
        {Bytes({17, 68, 1, 'h', 'i', 0}), 6, "CONS_S\t\tf:324, \"hi\"\n"},
        {Bytes({17, 68, 1, 0}), 4, "CONS_S\t\tf:324, \"\"\n"},
        {Bytes({18, 6, 0, 4, 0, 0, 0}), 7, "CONS_A\t\tf:6, st:4\n"},
        {Bytes({19, 6, 0, 2, 0}), 5, "CONS_E\t\tf:6, idx:2\n"},
        {Bytes({20, 0xF6, 0xFF, 0xFF, 0xFF}), 5, "JUMP\t\tcodeoff:-10\n"},
        {Bytes({21, 38, 0, 12, 0, 0, 0}), 7, "JFALSE\t\tf:38, codeoff:12\n"},
        {Bytes({22}), 1, "END\n"},
        {Bytes({23, 42, 0, 0, 0}), 5, "\n\tSRC_LINE - 42\n"},
        {Bytes({24, 69, 1, 1}), 4, "CONS_B\t\tf:325, true\n"},
        {Bytes({24, 69, 1, 0}), 4, "CONS_B\t\tf:325, false\n"},
        {Bytes({26, 6, 0}), 3, "DEREF\t\tf:6\n"},
        {Bytes({27}), 1, "NULL_INSTR\n"},
        {Bytes({28}), 1, "ENTERAS\n"},
        {Bytes({29}), 1, "LEAVEAS\n"},
        {Bytes({30, 1, 1, 1, 0}), 0, ""},
        {Bytes({158, 1, 1, 1, 0}), 0, ""},
        {Bytes({25}), 0, ""},
        {Bytes({64, 0, 0, 0, 0, 0, 0}), 0, ""},
        {Bytes({68, 0, 0, 0, 0, 0, 0}), 0, ""},
        {Bytes({9}), 0, ""},
        {Bytes({15, 66, 1, 0xFF}), 0, ""},  // runs past its bytes
        {Bytes({17, 68, 1, 'x'}), 0, ""},    // text without NUL
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(DisassembleInstruction(c.instr.data(), static_cast<uint32_t>(c.instr.size()), text), c.length)
            << int(c.instr[0]);
        // Where 0 is expected only the length is checked; the contents of the text are left open
        // for declined instructions.
        if (c.length) {
            EXPECT_EQ(text, c.text);
        }
    }
}

// Tries every byte value against a rule written out here independently of the table, so an opcode
// added to or dropped from the table must be changed here as well.
TEST_F(CodeBlock, EveryOpcodeInTheTableHasItsLayout) {
    for (int b = 0; b < 256; ++b) {
        const OpcodeInfo* info = GetOpcodeInfo(static_cast<uint8_t>(b));
        // The low seven bits are the opcode once the executed mark is taken off. Only 10 to 30
        // without 25 may carry the mark: 138 is known as a marked 10, while 192, a marked 64, is
        // not.
        int op = b & 0x7F;
        bool known = (op >= 10 && op <= 30 && op != 25) || (b >= 64 && b <= 68);
        if (b >= 0x80 && !(op >= 10 && op <= 30)) known = false;
        EXPECT_EQ(info != nullptr, known) << b;
        if (info) {
            // A marked byte must lead to the entry of its plain opcode, so looking up 138 gives an
            // entry whose code is 10.
            EXPECT_EQ(info->code, b >= 0x80 ? op : b);
        }
    }
    EXPECT_STREQ(GetOpcodeInfo(OP_PUSH_REF_VAR)->name, "PUSH_REF_VAR");
    // One opcode byte, two for the native and eight for the double make 11. The latent call has
    // one byte and two 16-bit operands, which make 5.
    EXPECT_EQ(OpLayoutLength(GetOpcodeInfo(OP_CONS_F)->layout), 11u);
    EXPECT_EQ(OpLayoutLength(GetOpcodeInfo(OP_LCALL)->layout), 5u);
}

// A sound block using every kind of operand; the verifier tests break one field at a time.
//  0 SRC_LINE 1           5 CONS_I int() 3        12 CONS_A int(int&) 0    19 CALL <(int,int)
// 22 JFALSE bool->bool 60 29 CONS_S str() "hi"    35 CALL ~str()           38 CONS_I int() 10
// 45 LCALL Sleep 0       50 PUSH_INT_VAR 0        57 CALL ~int()           60 END
struct GoodBlock {
    std::vector<uint8_t> bytes;
    // Code offsets in the table above count from here, so the byte for code offset 60 sits at 54 +
    // 60 = 114 of the vector.
    static constexpr uint32_t kCode = kCodeHeaderSize;
};

// The frame is 32 bytes with one int parameter n at offset 0. The code compares 3 < n and jumps to
// the END when that is false; otherwise it makes and destroys a text, sleeps for 10, then pushes n
// and destroys the copy. Each value pushed in the body is gone again before offset 60, because the
// jump arrives there with the parameter alone and both paths must bring the same slots.
GoodBlock MakeGood() {
    Asm a(32, 4);
    a.header.paramCount = 1;
    a.header.paramTypes[0] = kTypeInt;
    a.SrcLine(1);
    a.IntConst(3);
    // Copies n to the top of the frame: the 3 lies at offset 4 and the copy at 8, and the
    // comparison takes both.
    a.ConsA(TypeHandler(kTypeInt, 1), 0);
    a.Call(Fn("<", {kTypeInt, kTypeInt}));
    CCodeEmitter::Label skip = a.JFalse(TypeHandler(kTypeBool, 3));
    a.StrConst("hi");
    a.Call(TypeHandler(kTypeStr, 2));
    a.IntConst(10);
    a.LCall(Fn("Sleep", {kTypeInt}), 0);
    a.Op(OP_PUSH_INT_VAR);
    a.U16(0);
    a.I32(0);
    a.Call(TypeHandler(kTypeInt, 2));
    // The jump operand counts from the end of the jump instruction, so here it becomes 60 - 29 =
    // 31.
    a.Patch(skip, a.Here());
    a.End();
    // Pins the code size on which the hard-wired offsets of the other tests rest.
    EXPECT_EQ(a.Here(), 61u);
    BlockPtr b = a.Build();
    GoodBlock g;
    // Copied into a vector of exactly 54 + 61 = 115 bytes, so that tests can overwrite or shorten
    // it freely and its size matches the header's code size.
    g.bytes.assign(b.get(), b.get() + kCodeHeaderSize + a.Here());
    return g;
}

TEST_F(CodeBlock, VerifierAcceptsASoundBlockAndItRuns) {
    GoodBlock g = MakeGood();
    std::vector<uint8_t> starts;
    ASSERT_EQ(VerifyCodeBlock(g.bytes.data(), g.bytes.size(), GetScriptEngine(), &starts), nullptr);
    // Offset 45 is the latent call and 46 its operand. The end of the code, 61, is flagged as
    // well, so the answer holds one entry more than there are code bytes.
    EXPECT_TRUE(starts[45]);
    EXPECT_FALSE(starts[46]);
    EXPECT_TRUE(starts[61]);
    int32_t n = 5;  // 3 < n: the body runs
    ScriptArg arg = ScriptArg::Value(&n, 4);
    // The interpreter works on these very bytes and sets its marks in them, so the vector must
    // outlive it and must not be resized while it runs.
    CInterpreter in(g.bytes.data(), &arg, 1);
    int32_t delay = 0;
    // The first run stops at the Sleep and hands its 10 back through delay; the second carries on
    // behind the latent call and reaches the END.
    in.Run(100, &delay);
    EXPECT_EQ(delay, 10);
    in.Run(100, &delay);
    EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
    // Marked opcodes verify like unmarked ones.
    EXPECT_EQ(VerifyCodeBlock(g.bytes.data(), g.bytes.size(), GetScriptEngine()), nullptr);
    EXPECT_EQ(g.bytes[GoodBlock::kCode], OP_SRC_LINE | 0x80);
}

TEST_F(CodeBlock, VerifierRefusesEachKindOfBrokenBlock) {
    // Positions below 54 in the cases are header fields: parameter block size at 2, stack size at
    // 6, code size at 10, calls-latent flag at 14, parameter types from 20 and their count at 52.
    // Positions written as C + n are code. C + 25, for example, is the operand of the jump at 22,
    // where 30 leads to 29 + 30 = 59, inside the call at 57.
    const uint32_t C = GoodBlock::kCode;
    auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE32(b.data() + at, v); };
    auto set16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { StoreLE16(b.data() + at, v); };
    struct Case {
        const char* what;
        // Damages the block in place and may also shorten it.
        std::function<void(std::vector<uint8_t>&)> breakIt;
    } cases[] = {
        {"shorter than a header", [](std::vector<uint8_t>& b) { b.resize(53); }},
        {"block mark", [](std::vector<uint8_t>& b) { b[0] = 0xFE; }},
        {"debug flag", [](std::vector<uint8_t>& b) { b[1] = 1; }},
        {"code size beyond the block", [&](std::vector<uint8_t>& b) { set32(b, 10, 62); }},
        {"code size short of the block", [&](std::vector<uint8_t>& b) { set32(b, 10, 60); }},
        {"stack smaller than the parameters", [&](std::vector<uint8_t>& b) { set32(b, 6, 2); }},
        {"huge stack", [&](std::vector<uint8_t>& b) { set32(b, 6, 0x7FFFFFFF); }},
        {"parameter block unlike the parameters", [&](std::vector<uint8_t>& b) { set32(b, 2, 8); }},
        {"unknown parameter type", [&](std::vector<uint8_t>& b) { set16(b, 20, 50); }},
        {"parameter of no type", [&](std::vector<uint8_t>& b) { set16(b, 20, 0); }},
        {"type word with stray bits", [&](std::vector<uint8_t>& b) { set16(b, 20, 0x401); }},
        {"type in an unused slot", [&](std::vector<uint8_t>& b) { set16(b, 22, 1); }},
        {"17 parameters", [&](std::vector<uint8_t>& b) { set16(b, 52, 17); }},
        {"calls-latent flag missing", [&](std::vector<uint8_t>& b) { set32(b, 14, 0); }},
        {"unknown opcode", [&](std::vector<uint8_t>& b) { b[C + 60] = 25; }},
        {"opcode known only to the disassembler", [&](std::vector<uint8_t>& b) { b[C + 60] = OP_PUSH_E; }},
        {"marked optimised opcode", [&](std::vector<uint8_t>& b) { b[C + 60] = 64 | 0x80; }},
        {"instruction running past the code", [&](std::vector<uint8_t>& b) { b[C + 60] = OP_CALL; }},
        {"native index beyond the table", [&](std::vector<uint8_t>& b) { set16(b, C + 20, 4000); }},
        {"native slot without a native", [&](std::vector<uint8_t>& b) { set16(b, C + 20, 5 * kTypeStr + 4); }},
        {"negative frame offset", [&](std::vector<uint8_t>& b) { set32(b, C + 15, 0xFFFFFFFF); }},
        {"frame offset past the frame", [&](std::vector<uint8_t>& b) { set32(b, C + 15, 33); }},
        {"variable read past the frame", [&](std::vector<uint8_t>& b) { set32(b, C + 53, 29); }},
        {"jump into an instruction", [&](std::vector<uint8_t>& b) { set32(b, C + 25, 30); }},
        {"jump past the code", [&](std::vector<uint8_t>& b) { set32(b, C + 25, 40); }},
        {"jump before the code", [&](std::vector<uint8_t>& b) { set32(b, C + 25, 0xFFFFFF00); }},
        {"latent call without a state field", [&](std::vector<uint8_t>& b) { set16(b, C + 48, 0); }},
        {"text without its NUL", [&](std::vector<uint8_t>& b) {
             // The text instruction starts at 29 and its characters at 32, so the cut leaves it
             // without a single text byte. The header's code size is lowered along with it, so the
             // two sizes still agree.
             b.resize(C + 32);
             set32(b, 10, 32);
         }},
    };
    for (const Case& c : cases) {
        // A fresh block for every case, so that damage never adds up across cases.
        GoodBlock g = MakeGood();
        c.breakIt(g.bytes);
        EXPECT_EQ(VerifyCodeBlock(g.bytes.data(), g.bytes.size(), GetScriptEngine()), ERR_INVALIDFORMAT) << c.what;
    }
}

// The verifier types every frame slot: a value is stored, copied, tested or popped only as a
// value of its own type, so a text can never land in a slot whose destructor would not release
// it, and paths that meet bring the same slots.
TEST_F(CodeBlock, VerifierTypesFrameSlots) {
    const uint16_t strRef = kTypeStr | kTypeRef, intRef = kTypeInt | kTypeRef;
    struct Case {
        const char* what;
        bool sound;
        // Emits the code without its END, which the loop below appends. The frame has no
        // parameters, so the first value pushed lies at offset 0.
        std::function<void(Asm&)> body;
    } cases[] = {
        {"a text stored into a text variable", true,
         [&](Asm& a) {
             a.ConsV(TypeHandler(kTypeStr, 0));  // str s at 0
             a.PushA(0);
             a.StrConst("x");
             a.Call(Fn("=", {strRef, kTypeStr}));
             a.Call(TypeHandler(kTypeStr, 2));
         }},
        {"a text stored through the address of an int variable", false,
         [&](Asm& a) {
             // The two ints cover 8 bytes, as much as a text slot takes, so the refusal has to
             // come from the type and not from a lack of room.
             a.IntConst(0);  // int i at 0, then room the text would need
             a.IntConst(0);
             a.PushA(0);
             a.StrConst("x");
             a.Call(Fn("=", {strRef, kTypeStr}));
         }},
        {"an int stored over a text variable", false,
         [&](Asm& a) {
             // An int would fit into the 8 bytes of the text slot; it is refused because it would
             // overwrite a value that still has to be released.
             a.ConsV(TypeHandler(kTypeStr, 0));
             a.PushA(0);
             a.IntConst(7);
             a.Call(Fn("=", {intRef, kTypeInt}));
         }},
        {"an address into the middle of a slot", false,
         [&](Asm& a) {
             // The text fills offsets 0 to 7, so 4 lies within the slot but is not its start.
             a.ConsV(TypeHandler(kTypeStr, 0));
             a.PushA(4);
             a.IntConst(7);
             a.Call(Fn("=", {intRef, kTypeInt}));
         }},
        {"an address above the stack top", false,
         [&](Asm& a) {
             // The frame is 64 bytes, so offset 8 is in range, yet nothing has been pushed and no
             // slot starts there.
             a.PushA(8);
             a.StrConst("x");
             a.Call(Fn("=", {strRef, kTypeStr}));
         }},
        {"a text popped by the int destructor", false,
         [&](Asm& a) {
             // The int destructor would take 4 of the text's 8 bytes and release nothing.
             a.StrConst("x");
             a.Call(TypeHandler(kTypeInt, 2));
         }},
        {"an int slot copied as a text", false,
         [&](Asm& a) {
             // Again 8 bytes of ints in the place of one text: the copy needs a slot of the text
             // type, not just enough bytes.
             a.IntConst(1);
             a.IntConst(1);
             a.ConsA(TypeHandler(kTypeStr, 1), 0);
         }},
        {"a debug call stating a wrong stack effect", false,
         [&](Asm& a) {
             // The destructor takes one 4-byte int off the frame, which does not agree with the
             // stated -8.
             a.IntConst(1);
             a.DbgCall(TypeHandler(kTypeInt, 2), -8);
         }},
        {"paths meeting with other slots", false,
         [&](Asm& a) {
             // The condition is a constant true, but the verifier follows both ways out of the
             // test. The jump reaches the meeting point with an empty frame, the other path with a
             // text on it.
             a.ConsB(GetScriptEngine().boolConstNative, true);
             CCodeEmitter::Label skip = a.JFalse(TypeHandler(kTypeBool, 3));
             a.StrConst("x");
             a.Patch(skip, a.Here());
             a.NullInstr();
         }},
        {"paths meeting with the same slots", true,
         [&](Asm& a) {
             a.ConsB(GetScriptEngine().boolConstNative, true);
             CCodeEmitter::Label skip = a.JFalse(TypeHandler(kTypeBool, 3));
             a.StrConst("x");
             // Destroying the text before the meeting point brings this path back to the empty
             // frame that the jump arrives with.
             a.Call(TypeHandler(kTypeStr, 2));
             a.Patch(skip, a.Here());
             a.NullInstr();
         }},
        {"a function popping a text as an int", false,
         [&](Asm& a) {
             // The addition takes two ints, but below the int on top lies the text.
             a.StrConst("x");
             a.IntConst(1);
             a.Call(Fn("+", {kTypeInt, kTypeInt}));
         }},
    };
    for (const Case& c : cases) {
        Asm a(64);
        c.body(a);
        a.End();
        BlockPtr b = a.Build();
        EXPECT_EQ(VerifyCodeBlock(b.get(), kCodeHeaderSize + a.Here(), GetScriptEngine()),
                  c.sound ? nullptr : ERR_INVALIDFORMAT)
            << c.what;
    }
}

// The slots where an instruction starts: what a thread saved there must have on its frame.
TEST_F(CodeBlock, VerifierAnswersTheSlotsAtAnInstruction) {
    // The 3 and the copy of n are on the frame at 19. By 35 the comparison and the jump have used
    // them up, and the text takes offset 4 in their place.
    GoodBlock g = MakeGood();
    const ScriptFrameSlot param{kTypeInt, 0, 4};
    struct Case {
        uint32_t at;
        bool reached;
        std::vector<ScriptFrameSlot> slots;
    } cases[] = {
        {0, true, {param}},
        {19, true, {param, {kTypeInt, 4, 4}, {kTypeInt, 8, 4}}},
        {35, true, {param, {kTypeStr, 4, 8}}},
        {45, true, {param, {kTypeInt, 4, 4}}},  // the latent call, its argument on top
        {60, true, {param}},
        {46, false, {}},  // inside an instruction
    };
    for (const Case& c : cases) {
        // Both outputs start out wrong on purpose, with a made-up slot and the opposite flag, so a
        // verifier that leaves them untouched fails the case.
        std::vector<ScriptFrameSlot> slots{{1, 2, 3}};
        bool reached = !c.reached;
        EXPECT_EQ(VerifyCodeBlockAt(g.bytes.data(), g.bytes.size(), GetScriptEngine(), c.at, &slots, &reached), nullptr);
        EXPECT_EQ(reached, c.reached) << c.at;
        EXPECT_EQ(slots, c.slots) << c.at;
    }
    // Code after an END that no jump reaches is never walked.
    Asm a(16);
    a.End();
    a.IntConst(1);
    a.End();
    BlockPtr b = a.Build();
    bool reached = true;
    // Offset 1 is a proper instruction start behind the one-byte END. An unreached position is
    // reported through the flag and is no format error; the slots pointer may be null.
    EXPECT_EQ(VerifyCodeBlockAt(b.get(), kCodeHeaderSize + a.Here(), GetScriptEngine(), 1, nullptr, &reached), nullptr);
    EXPECT_FALSE(reached);
}

// The code is a null instruction at 0, a forward jump at 1, a backward jump at 6 and the END at
// 11. Each jump is 5 bytes long and its distance counts from its own end, which gives 11 - 6 = 5
// and 0 - 11 = -11.
TEST_F(CodeBlock, EmitterPatchesJumpsBackAndForward) {
    Asm a(8);
    uint32_t top = a.Here();
    a.NullInstr();
    CCodeEmitter::Label fwd = a.Jump();
    // The target is already known, so no label is needed. A plain jump has no native operand, and
    // the 0 passed for it does not reach the code.
    a.JumpTo(OP_JUMP, 0, top);
    a.Patch(fwd, a.Here());
    a.End();
    BlockPtr b = a.Build();
    const uint8_t* code = b.get() + kCodeHeaderSize;
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(code + 2)), 5);    // over the backward jump
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(code + 7)), -11);  // to offset 0 from offset 11
    // Building the block fills in the code size, and the calls-latent flag stays 0 since no latent
    // call was emitted.
    CodeBlockHeader h = ReadCodeBlockHeader(b.get());
    EXPECT_EQ(h.codeSize, 12u);
    EXPECT_EQ(h.mark, 0xFF);
    EXPECT_EQ(h.callsLatent, 0u);
    EXPECT_EQ(VerifyCodeBlock(b.get(), kCodeHeaderSize + 12, GetScriptEngine()), nullptr);
}

}  // namespace code_block_test

namespace code_block_test {

// The fuzz seeds are sound blocks of the current format; they run to their ends.
TEST_F(CodeBlock, FuzzSeedsVerifyAndRun) {
    const char* names[] = {"atomic_loop", "strings", "sleep", "count_loop", "param_str"};
    for (const char* name : names) {
        // The corpus is found through the source directory given at build time, so the test needs
        // the source tree at hand when it runs.
        std::string path = std::string(ZR_SOURCE_DIR) + "/fuzz/corpus/bytecode_fuzz/" + name;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<uint8_t> bytes(4096);
        // The buffer is offered at its full 4096 bytes and then cut to what was read, since the
        // verifier compares the block size with the header. A seed longer than that would be
        // truncated.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        EXPECT_EQ(VerifyCodeBlock(bytes.data(), bytes.size(), GetScriptEngine()), nullptr) << name;
    }
    // Saved interpreters (after the selector byte) load and finish their Sleep.
    for (const char* name : {"state_sleep", "state_string"}) {
        std::string path = std::string(ZR_SOURCE_DIR) + "/fuzz/corpus/bytecode_fuzz/" + name;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        // A string rather than a vector, because the memory port takes one and substr can drop the
        // leading byte. The file must hold at least that byte, or substr throws.
        std::string bytes(4096, '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        CInterpreter in;
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes.substr(1)));
        // Loading fills the empty interpreter and must succeed before it may run, hence the
        // assertion that ends the test on an error.
        ASSERT_EQ(PersistCatch([&] { in.Persist(l); }), nullptr) << name;
        // One run has to be enough to reach the end from the saved position; the delay is not
        // wanted, so null is passed for it.
        in.Run(100, nullptr);
        EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded) << name;
    }
}

}  // namespace code_block_test
