// builtin_types.h -- the language's own value types and functions.
//
// RegisterBuiltinScriptTypes is the first registration of every set-up. Its natives take their
// indices from slot 320 in a fixed order (ptr(), ~ptr(), the four constant constructors, then
// the functions and conversions in the order of the table in builtin_types.cpp); compiled code
// names natives by index, so that order is frozen: append, never insert or reorder.
#pragma once

#include "script/script_string.h"
#include "script/script_value.h"

#include <cstdint>

class CScriptEngine;

enum : uint16_t {
    kTypeInt = 1,
    kTypeFloat = 3,
    kTypePoint = 6,
    kTypeBool = 7,
    kTypeRect = 8,
    kTypePstr = 10,
    kTypeStr = 11,
};

constexpr uint32_t kStrValueSize = 8;
constexpr uint32_t kPstrValueSize = 256;

// Registers everything; answers the built-ins' stamp.
uint32_t RegisterBuiltinScriptTypes(CScriptEngine& engine);
// The stamp: the sum of the character codes of the built-ins' date text, modulo 0x10000000.
uint32_t BuiltinScriptStamp();

// str values for the natives of every module. PushScriptStr takes over the caller's reference
// to `block` (null pushes the empty value) and links the value; PopScriptStr unlinks and pops a
// value and hands its reference to the caller, who must release it.
void PushScriptStr(CScriptStack& stack, ScriptStringBlock* block);
ScriptStringBlock* PopScriptStr(CScriptStack& stack);

// The handlers that the object types register for their 6-byte handle values: push the null
// value {0xFFFF, 0}; pop a value and a reference and store the value where the reference points.
int ScriptHandleNullCons(CScriptStack& stack, const ScriptOperand& op);
int ScriptHandleAssign(CScriptStack& stack, const ScriptOperand& op);

// Built-in natives that the interpreter may run inline instead of calling them; each inline form
// must give exactly the native's result. kBuiltinNone for every other native.
enum ScriptBuiltinOp : uint8_t {
    kBuiltinNone,
    kBuiltinIntAddAssign, kBuiltinIntSubAssign, kBuiltinIntAdd, kBuiltinIntSub, kBuiltinIntMul,
    kBuiltinIntDiv, kBuiltinIntRem, kBuiltinIntNeg, kBuiltinIntAbs, kBuiltinIntAssign,
    kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe,
    kBuiltinIntCons, kBuiltinIntCopy, kBuiltinIntDestroy, kBuiltinIntTruth, kBuiltinIntConst,
    kBuiltinBoolCons, kBuiltinBoolCopy, kBuiltinBoolDestroy, kBuiltinBoolTruth, kBuiltinBoolConst,
    kBuiltinBoolAssign, kBuiltinBoolNot, kBuiltinBoolAnd, kBuiltinBoolOr, kBuiltinBoolXor, kBuiltinBoolToInt,
    kBuiltinFloatDestroy, kBuiltinPointDestroy,
    kBuiltinStrCopy, kBuiltinStrGetChr, kBuiltinStrLen, kBuiltinStrConst, kBuiltinStrConcat, kBuiltinIntToStr,
};
ScriptBuiltinOp GetScriptBuiltinOp(ScriptNative native);
// The decimal text of an int as "%d" writes it (the int-to-str conversion's text), written to end
// at `end` (at least 11 bytes after the buffer's start); answers where it starts.
char* FormatScriptInt(int32_t v, char* end);
