// opcodes.h -- the instruction set of compiled scripts, as one table.
//
// A code block is a 54-byte header followed by the code (all fields little-endian, unaligned,
// read and written only through le.h):
//
//   byte  0        1        2 .. 5        6 .. 9       10 .. 13    14 .. 17
//        +------+-------+-------------+------------+-----------+--------------+
//        | 0xFF | debug | param block | stack size | code size | calls latent |
//        +------+-------+-------------+------------+-----------+--------------+
//   byte 18 .. 19      20 .. 51                        52 .. 53    54 ..
//        +-----------+--------------------------------+-----------+-----------------+
//        | ret. type | 16 parameter type words (u16)  | par.count | code (code size) |
//        +-----------+--------------------------------+-----------+-----------------+
//
//   debug: always 0 (a debug area is never produced; blocks with 1 are refused).
//   param block: bytes of the return slot and the parameters at the frame's start.
//   stack size: bytes of the whole frame (variables and evaluation stack).
//   type words: bits 0..7 type id, 0x100 by reference, 0x200 OUT (slot 0 is the return slot).
//
// Instructions: one opcode byte, then its operands, packed:
//
//   layout        bytes                                        length
//   None          [op]                                         1
//   Native        [op][native u16]                             3
//   U16           [op][u16]                                    3
//   I32           [op][i32]                                    5
//   NativeU8      [op][native u16][u8]                         4
//   NativeU16     [op][native u16][u16]                        5
//   NativeI32     [op][native u16][i32]                        7
//   NativeF64     [op][native u16][f64]                        11
//   NativeStr     [op][native u16][chars ... NUL]              4 + length
//
// "native" indexes the engine's native table. An i32 operand is, by the opcode's role, a frame
// offset (from the frame's start), a jump offset (from the end of the jump instruction), or a
// plain value. The first execution of an opcode from 10 to 30 sets its bit 7 (the executed mark:
// 10 becomes 138); marked and unmarked opcodes mean the same, and nothing reads the mark but
// tools. Opcodes 64 to 68 replace an instruction of the same length in place and run without
// their (unused) native.
#pragma once

#include <cstdint>

enum class OpLayout : uint8_t { None, Native, U16, I32, NativeU8, NativeU16, NativeI32, NativeF64, NativeStr };

// What the i32 operand means.
enum class OpRole : uint8_t { Value, Frame, Jump };

// Flags: executable by the interpreter; its native must be a live table entry; printed by the
// disassembler.
enum : uint8_t { kOpExec = 1, kOpNative = 2, kOpDisasm = 4 };

// X(name, code, layout, i32 role, flags, disassembler format)
#define ZR_SCRIPT_OPCODES(X)                                                                          \
    X(CALL, 10, OpLayout::Native, OpRole::Value, kOpExec | kOpNative | kOpDisasm, "CALL\t\tf:%d\n")     \
    X(DBG_CALL, 11, OpLayout::NativeI32, OpRole::Value, kOpExec | kOpNative | kOpDisasm,            \
      "DBG_CALL\t\tf:%d, st:%d\n")                                                                 \
    X(PUSH_A, 12, OpLayout::I32, OpRole::Frame, kOpExec | kOpDisasm, "PUSH_A\t\tst:%d\n")            \
    X(PUSH_E, 13, OpLayout::U16, OpRole::Value, kOpDisasm, "PUSH_E\t\tidx:%d\n")                     \
    X(CONS_V, 14, OpLayout::Native, OpRole::Value, kOpExec | kOpNative | kOpDisasm, "CONS_V\t\tf:%d\n") \
    X(CONS_I, 15, OpLayout::NativeI32, OpRole::Value, kOpExec | kOpNative | kOpDisasm,              \
      "CONS_I\t\tf:%d, %d\n")                                                                      \
    X(CONS_F, 16, OpLayout::NativeF64, OpRole::Value, kOpExec | kOpNative | kOpDisasm,              \
      "CONS_F\t\tf:%d, %f\n")                                                                      \
    X(CONS_S, 17, OpLayout::NativeStr, OpRole::Value, kOpExec | kOpNative | kOpDisasm,              \
      "CONS_S\t\tf:%d, \"%s\"\n")                                                                  \
    X(CONS_A, 18, OpLayout::NativeI32, OpRole::Frame, kOpExec | kOpNative | kOpDisasm,              \
      "CONS_A\t\tf:%d, st:%d\n")                                                                   \
    X(CONS_E, 19, OpLayout::NativeU16, OpRole::Value, kOpDisasm, "CONS_E\t\tf:%d, idx:%d\n")         \
    X(JUMP, 20, OpLayout::I32, OpRole::Jump, kOpExec | kOpDisasm, "JUMP\t\tcodeoff:%d\n")            \
    X(JFALSE, 21, OpLayout::NativeI32, OpRole::Jump, kOpExec | kOpNative | kOpDisasm,               \
      "JFALSE\t\tf:%d, codeoff:%d\n")                                                              \
    X(END, 22, OpLayout::None, OpRole::Value, kOpExec | kOpDisasm, "END\n")                          \
    X(SRC_LINE, 23, OpLayout::I32, OpRole::Value, kOpExec | kOpDisasm, "\n\tSRC_LINE - %d\n")        \
    X(CONS_B, 24, OpLayout::NativeU8, OpRole::Value, kOpExec | kOpNative | kOpDisasm,               \
      "CONS_B\t\tf:%d, %s\n")                                                                      \
    X(DEREF, 26, OpLayout::Native, OpRole::Value, kOpExec | kOpNative | kOpDisasm, "DEREF\t\tf:%d\n") \
    X(NULL_INSTR, 27, OpLayout::None, OpRole::Value, kOpExec | kOpDisasm, "NULL_INSTR\n")            \
    X(ENTERAS, 28, OpLayout::None, OpRole::Value, kOpExec | kOpDisasm, "ENTERAS\n")                  \
    X(LEAVEAS, 29, OpLayout::None, OpRole::Value, kOpExec | kOpDisasm, "LEAVEAS\n")                  \
    X(LCALL, 30, OpLayout::NativeU16, OpRole::Value, kOpExec | kOpNative, "")                        \
    X(JFALSE_BOOL, 64, OpLayout::NativeI32, OpRole::Jump, kOpExec, "")                               \
    X(JFALSE_INT, 65, OpLayout::NativeI32, OpRole::Jump, kOpExec, "")                                \
    X(PUSH_INT0, 66, OpLayout::Native, OpRole::Value, kOpExec, "")                                   \
    X(PUSH_INT_VAR, 67, OpLayout::NativeI32, OpRole::Frame, kOpExec, "")                             \
    X(PUSH_REF_VAR, 68, OpLayout::NativeI32, OpRole::Frame, kOpExec, "")

enum ScriptOpcode : uint8_t {
#define ZR_OPCODE_ENUM(name, code, layout, role, flags, format) OP_##name = code,
    ZR_SCRIPT_OPCODES(ZR_OPCODE_ENUM)
#undef ZR_OPCODE_ENUM
};

constexpr uint8_t kOpExecutedMark = 0x80;

struct OpcodeInfo {
    const char* name;
    uint8_t code;
    OpLayout layout;
    OpRole role;
    uint8_t flags;
    const char* format;  // "" when the disassembler does not print the opcode
};

// The opcode an instruction byte stands for, with the executed mark taken off; null for a byte
// that is no opcode (a marked byte counts only for the markable opcodes 10 to 30).
const OpcodeInfo* GetOpcodeInfo(uint8_t byte);
// Fixed instruction length of a layout (NativeStr: 4, its shortest form).
uint32_t OpLayoutLength(OpLayout layout);
