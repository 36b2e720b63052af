// code_block.h -- compiled code blocks: header access, the emitter, the disassembler and the
// verifier. The layout and the instruction set are drawn in opcodes.h.
//
// Blocks live in memory-manager blocks of 54 + code size bytes (AllocCodeBlock / FreeCodeBlock)
// and stay writable, because the interpreter sets executed marks in them.
//
// Trust: blocks built by the compiler or by CCodeEmitter are well formed by construction. Blocks
// read from outside (saved games) are checked by VerifyCodeBlock before anything runs them;
// the interpreter also checks every operand it reads against the block and the frame, so even an
// unverified block cannot make it read or write outside them.
#pragma once

#include "engine/core/errors.h"
#include "script/opcodes.h"

#include <cstdint>
#include <string>
#include <vector>

class CScriptEngine;

constexpr uint32_t kCodeHeaderSize = 54;
constexpr uint8_t kCodeBlockMark = 0xFF;
// Frames above this size are refused from outside data; the compiler's frames are far smaller.
constexpr uint32_t kMaxScriptStackSize = 1u << 20;
// Code sizes above this are refused from outside data.
constexpr uint32_t kMaxScriptCodeSize = 16u << 20;

struct CodeBlockHeader {
    uint8_t mark = kCodeBlockMark;
    uint8_t debug = 0;
    uint32_t paramBlockSize = 0;
    uint32_t stackSize = 0;
    uint32_t codeSize = 0;
    uint32_t callsLatent = 0;
    uint16_t returnType = 0;
    uint16_t paramTypes[16] = {};
    uint16_t paramCount = 0;
};

CodeBlockHeader ReadCodeBlockHeader(const uint8_t* block);
void WriteCodeBlockHeader(uint8_t* block, const CodeBlockHeader& h);

// A block of 54 + codeSize bytes from the memory manager, or null.
uint8_t* AllocCodeBlock(uint64_t codeSize);
void FreeCodeBlock(uint8_t* block);

// Length of the instruction at `offset` of the code (executed marks ignored), or 0 when the byte
// is no opcode or the instruction does not fit inside the code.
uint32_t InstructionLength(const uint8_t* code, uint32_t codeSize, uint32_t offset);

// Writes one line for the instruction and answers its length; 0 for an opcode the disassembler
// does not print (25, 30, 64 to 68 and everything outside 10 to 29) or an instruction that runs
// past `avail` bytes.
uint32_t DisassembleInstruction(const uint8_t* instr, uint32_t avail, std::string& out);

// Checks a block from outside data: header fields, every instruction's opcode and operands,
// native indices against the engine's table, frame offsets against the frame, jump targets on
// instruction boundaries. Answers null or ERR_INVALIDFORMAT. With `starts`, also answers the
// instruction starts (one flag per code byte) for checking saved positions.
ErrName VerifyCodeBlock(const uint8_t* block, uint64_t blockSize, const CScriptEngine& engine,
                        std::vector<uint8_t>* starts = nullptr);

// Builds a code block: the header fields, then instructions appended one by one. Jumps are
// emitted with a placeholder and patched once their target is known. The compiler and the tests'
// assembler use it.
class CCodeEmitter {
public:
    struct Label {
        uint32_t operandAt = 0;  // code offset of the i32 jump operand
        uint32_t end = 0;        // code offset just after the jump instruction
    };

    CodeBlockHeader header;

    // Code offset of the next instruction.
    uint32_t Here() const { return static_cast<uint32_t>(m_Code.size()); }
    const std::vector<uint8_t>& Code() const { return m_Code; }

    void Op(ScriptOpcode op) { m_Code.push_back(op); }
    void U8(uint8_t v) { m_Code.push_back(v); }
    void U16(uint16_t v);
    void I32(int32_t v);
    void F64(double v);

    void Call(uint16_t native);
    void DbgCall(uint16_t native, int32_t stackEffect);
    void PushA(int32_t frameOffset);
    void ConsV(uint16_t native);
    void ConsI(uint16_t native, int32_t value);
    void ConsF(uint16_t native, double value);
    void ConsS(uint16_t native, const char* text);
    void ConsA(uint16_t native, int32_t frameOffset);
    void ConsB(uint16_t native, bool value);
    void Deref(uint16_t native);
    void End() { Op(OP_END); }
    void SrcLine(int32_t line);
    void NullInstr() { Op(OP_NULL_INSTR); }
    void EnterAS() { Op(OP_ENTERAS); }
    void LeaveAS() { Op(OP_LEAVEAS); }
    // A latent call; `stateSize` is the native's state block size (the operand holds it + 1).
    void LCall(uint16_t native, uint16_t stateSize);
    // Forward jumps: patch later with Patch.
    Label Jump();
    Label JFalse(uint16_t truthTest);
    // A jump of the given opcode (JUMP, JFALSE, JFALSE_BOOL, JFALSE_INT) to a known offset.
    void JumpTo(ScriptOpcode op, uint16_t native, uint32_t target);
    // Points the jump at `target` (a code offset).
    void Patch(const Label& label, uint32_t target);

    // The finished block (header written, code size and the calls-latent flag set), or null when
    // memory is short. The caller owns it (FreeCodeBlock).
    uint8_t* Finish();

private:
    std::vector<uint8_t> m_Code;
};
