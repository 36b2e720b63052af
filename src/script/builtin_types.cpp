/*
 * Implements the value types of the script language (int, float, bool, point, rect, pstr, str) and
 * their operators, conversions and functions, as handlers that work on a script's value stack. A
 * handler pops its arguments last to first, pushes its result and returns a status that tells the
 * interpreter to go on, call again or abort. Assignments and other changes to variables go through
 * a script reference, which may resolve to nothing. A str on the stack or in a variable is an
 * index that owns one reference to a shared text block. RegisterBuiltinScriptTypes hands the
 * tables near the end to the engine, and GetScriptBuiltinOp maps handlers to operation codes.
 */
#include "script/builtin_types.h"

#include "engine/core/debug_trace.h"
#include "engine/core/det_math.h"
#include "engine/core/isqrt.h"
#include "object/persist_stream.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_errors.h"

#include <cstdio>
#include <cstring>
#include <string>

// Integer arithmetic of scripts wraps modulo 2^32 on every computer: sums, differences and
// products go through uint32_t, and the one quotient that does not fit (the smallest int
// divided by -1) is defined as the smallest int with remainder 0 instead of trapping.

namespace {

// Has no positive counterpart in 32 bits, so division, negation and float truncation each need a
// rule for it.
constexpr int32_t kIntMin = INT32_MIN;

int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Subtracting from an unsigned 0 avoids signed overflow; kIntMin comes back as itself.
int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// b must not be 0.
int32_t SafeDiv(int32_t a, int32_t b) { return (a == kIntMin && b == -1) ? kIntMin : a / b; }
// Any value divided by -1 leaves 0, so testing b alone covers kIntMin without computing a % b,
// which would overflow. Otherwise the sign follows the dividend: -7 and 3 give -1. As in SafeDiv,
// b must not be 0.
int32_t SafeRem(int32_t a, int32_t b) { return (b == -1) ? 0 : a % b; }

// Truncation of a double toward zero; NaN and values outside the int range give the smallest
// int, as the x86 conversion instruction does, identically everywhere.
int32_t TruncToInt(double v) {
    // Written as a negated range test because NaN fails both comparisons and so lands here too.
    // The lower bound is one below kIntMin since -2147483648.5 still truncates to a valid int.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return kIntMin;
    return static_cast<int32_t>(v);
}

// The sum is taken modulo 2^32, so it is the true square only while x*x + y*y stays below that.
// Equal sides of 46340 still fit, giving 4294791200. Unsigned arithmetic keeps larger inputs
// defined and equal on every computer.
uint32_t SquaredLength(int32_t x, int32_t y) {
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    return ux * ux + uy * uy;
}

// Two ints in the order the stack and script variables hold them: x at byte 0, y at byte 4.
struct Point {
    int32_t x, y;
};
// Left, top, right, bottom, in stack and variable order at bytes 0, 4, 8 and 12. Right and bottom
// belong to the rectangle, as PointInRect and RectWidth assume. Right below left or bottom below
// top means empty to AddRects.
struct Rect {
    int32_t l, t, r, b;
};

// Pushes x first, so that it lies at the lower address and the pushed bytes match what StorePoint
// writes to a variable.
void PushPoint(CScriptStack& st, Point p) {
    st.PushI32(p.x);
    st.PushI32(p.y);
}
// The mirror of PushPoint: y lies on top and has to come off first.
Point PopPoint(CScriptStack& st) {
    Point p;
    p.y = st.PopI32();
    p.x = st.PopI32();
    return p;
}
// Reads byte by byte as little endian, so p needs no alignment and the result does not depend on
// the computer. The caller must have checked that 8 bytes are there.
Point LoadPoint(const uint8_t* p) {
    return {static_cast<int32_t>(LoadLE32(p)), static_cast<int32_t>(LoadLE32(p + 4))};
}
void StorePoint(uint8_t* p, Point v) {
    StoreLE32(p, static_cast<uint32_t>(v.x));
    StoreLE32(p + 4, static_cast<uint32_t>(v.y));
}
// Field order must stay l, t, r, b: RectCopy moves the 16 bytes between variable and stack
// unchanged, and RectSet reads four separately pushed ints as one rect.
void PushRect(CScriptStack& st, Rect r) {
    st.PushI32(r.l);
    st.PushI32(r.t);
    st.PushI32(r.r);
    st.PushI32(r.b);
}
Rect PopRect(CScriptStack& st) {
    Rect r;
    r.b = st.PopI32();
    r.r = st.PopI32();
    r.t = st.PopI32();
    r.l = st.PopI32();
    return r;
}
void StoreRect(uint8_t* p, Rect r) {
    StoreLE32(p, static_cast<uint32_t>(r.l));
    StoreLE32(p + 4, static_cast<uint32_t>(r.t));
    StoreLE32(p + 8, static_cast<uint32_t>(r.r));
    StoreLE32(p + 12, static_cast<uint32_t>(r.b));
}
// Writes exactly 0 or 1, so bools made here have a single representation of true.
void PushBool(CScriptStack& st, bool v) { st.PushU8(v ? 1 : 0); }

// The copy constructors' source: `n` bytes at the operand, or a stack fault.
const uint8_t* CopySource(CScriptStack& st, const ScriptOperand& op, uint32_t n) {
    const uint8_t* p = OperandBytes(op, n);
    if (!p) st.fault = true;
    return p;
}

// Copy constructor for types that are plain bytes without ownership. On a bad operand CopySource
// has already set the fault and nothing is pushed; the status is still done, so the fault flag
// carries the failure.
int CopyBytes(CScriptStack& st, const ScriptOperand& op, uint32_t n) {
    if (const uint8_t* p = CopySource(st, op, n)) st.PushBytes(p, n);
    return kNativeDone;
}

// pstr: u8 length, then up to 255 characters.
std::string PstrText(const uint8_t* v) { return std::string(reinterpret_cast<const char*>(v + 1), v[0]); }
void PushPstr(CScriptStack& st, const char* text, size_t n) {
    // The length must fit the one-byte prefix; longer text is cut to its first 255 characters
    // here. PstrArgHook refuses such text before it gets this far.
    if (n > 255) n = 255;
    if (uint8_t* p = st.Reserve(kPstrValueSize)) {
        // Clears the whole slot first, so the bytes behind a short text are zeros instead of
        // leftovers from earlier stack use.
        std::memset(p, 0, kPstrValueSize);
        p[0] = static_cast<uint8_t>(n);
        std::memcpy(p + 1, text, n);
    }
}

// ---- type handlers ----

int IntCons(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(0);
    return kNativeDone;
}
// The operand locates the variable; its 4 bytes are already in stack format and can be pushed as
// they are.
int IntCopy(CScriptStack& st, const ScriptOperand& op) { return CopyBytes(st, op, 4); }
int IntDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(4);
    return kNativeDone;
}
// A truth handler consumes the value and returns the answer itself, 1 or 0, instead of a native
// status.
int IntTruth(CScriptStack& st, const ScriptOperand&) { return st.PopI32() != 0; }

// Declared without a value, a float, a bool or a pstr's characters hold zeros, never what the
// slot held before.
int FloatCons(CScriptStack& st, const ScriptOperand&) {
    st.PushZeros(8);
    return kNativeDone;
}
// Moves the 8 bytes unchanged, without interpreting them as a number, so the bit pattern is kept
// exactly.
int FloatCopy(CScriptStack& st, const ScriptOperand& op) { return CopyBytes(st, op, 8); }
int FloatDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(8);
    return kNativeDone;
}

int BoolCons(CScriptStack& st, const ScriptOperand&) {
    st.PushZeros(1);
    return kNativeDone;
}
// Reads one byte and pushes it as 0 or 1, so a variable that holds another nonzero byte still
// yields a plain true.
int BoolCopy(CScriptStack& st, const ScriptOperand& op) {
    if (const uint8_t* p = CopySource(st, op, 1)) PushBool(st, *p != 0);
    return kNativeDone;
}
int BoolDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(1);
    return kNativeDone;
}
// As with IntTruth, the value is popped and the return value is the truth, not a status.
int BoolTruth(CScriptStack& st, const ScriptOperand&) { return st.PopU8() != 0; }

int PointCons(CScriptStack& st, const ScriptOperand&) {
    st.PushZeros(8);
    return kNativeDone;
}
int PointCopy(CScriptStack& st, const ScriptOperand& op) { return CopyBytes(st, op, 8); }
int PointDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(8);
    return kNativeDone;
}

int RectCons(CScriptStack& st, const ScriptOperand&) {
    st.PushZeros(16);
    return kNativeDone;
}
int RectCopy(CScriptStack& st, const ScriptOperand& op) { return CopyBytes(st, op, 16); }
int RectDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(16);
    return kNativeDone;
}

int PstrCons(CScriptStack& st, const ScriptOperand&) {
    st.PushZeros(kPstrValueSize);
    return kNativeDone;
}
// Copies the full fixed-size slot, including the unused characters behind the text; PstrAssign, in
// contrast, writes only the used part.
int PstrCopy(CScriptStack& st, const ScriptOperand& op) { return CopyBytes(st, op, kPstrValueSize); }
int PstrDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(kPstrValueSize);
    return kNativeDone;
}

// An undeclared value is the null str, which has no block. It still goes through PushScriptStr,
// because the value must be linked into the stack's chain like any other str.
int StrCons(CScriptStack& st, const ScriptOperand&) {
    PushScriptStr(st, nullptr);
    return kNativeDone;
}
// Copying a str shares the block: the new stack value gets its own reference, to be given back by
// StrDestroy or by the native that pops it. Pushing the index without adding the reference would
// release the block once too often.
int StrCopy(CScriptStack& st, const ScriptOperand& op) {
    const uint8_t* p = CopySource(st, op, 4);
    if (!p) return kNativeDone;
    ScriptStringBlock* b = ScriptStringFromIndex(LoadLE32(p));
    ScriptStringBlock* held = AddScriptStringRef(b);
    // A null str is fine and stays null. A block that exists but could not take another reference
    // ends the script, since a copy without a reference must not reach the stack.
    if (b && !held) return kNativeAbort;
    PushScriptStr(st, held);
    return kNativeDone;
}
int StrDestroy(CScriptStack& st, const ScriptOperand&) {
    // The pop unlinks the value from the chain and hands over its reference, which is then
    // released. A plain Drop would leave both behind.
    ReleaseScriptString(PopScriptStr(st));
    return kNativeDone;
}

// Section "StringRef": "size" (u16, the block's total size, 0 for none) and "data" (size - 5
// bytes: the characters and the NUL).
ErrName StrPersist(CScriptStack& st, uint32_t valueEnd, CZRPersistStream& s) {
    // valueEnd is the offset just past the value, counted from the stack's base. The check
    // guarantees that the 4 bytes before it lie inside the stack memory.
    if (valueEnd < kStrValueSize || valueEnd > st.size) return ERR_INVALIDFORMAT;
    uint8_t* v = st.base + valueEnd - kStrValueSize;
    CZRPersistSection section(s, "StringRef");
    if (!s.IsLoading) {
        // Saves the text, not the block index, because an index has a meaning only in the running
        // program. With 5 header bytes, "abc" has size 9 and writes 4 bytes of data: three
        // characters and the NUL.
        ScriptStringBlock* b = ScriptStringFromIndex(LoadLE32(v));
        uint16_t size = b ? b->totalSize : 0;
        s.PersistWord(size, "size");
        if (size) s.PersistMemory(b->Text(), size - 5u, "data");
        return nullptr;
    }
    StoreLE32(v, 0);  // no block until one is read
    uint16_t size = 0;
    s.PersistWord(size, "size");
    if (size == 0) return nullptr;
    // The smallest block is 5 header bytes plus the NUL, so a size from 1 to 5 cannot come from a
    // valid save and would make the lengths below wrong.
    if (size < 6) return ERR_INVALIDFORMAT;
    ScriptStringBlock* b = ReallocScriptString(nullptr, size);
    if (!b) return ERR_ALLOCFAIL;
    // Until the index is stored, this function alone owns the new block. A read that throws must
    // therefore release it here; the variable still holds 0.
    try {
        s.PersistMemory(b->Text(), size - 5u, "data");
    } catch (...) {
        ReleaseScriptString(b);
        throw;
    }
    // From here the variable owns the block's reference.
    StoreLE32(v, b->index);
    b->Text()[size - 6u] = 0;  // the text ends inside the block whatever the stream held
    // Has to follow the line that writes the closing NUL, so that the text is known to end inside
    // the block.
    RecountScriptString(b);
    return nullptr;
}

// Turns text from the host into a pstr argument. Text over 255 characters is refused instead of
// cut, so the caller learns that it does not fit.
bool PstrArgHook(CScriptStack& st, const char* text) {
    size_t n = std::strlen(text);
    if (n > 255) return false;
    PushPstr(st, text, n);
    return !st.fault;
}
bool PstrResultHook(const uint8_t* v, uint32_t avail, std::string& out) {
    // The length byte must be readable before it is used, and then the characters it promises. For
    // v[0] = 4 at least 5 bytes must be available.
    if (avail < 1 || avail < 1u + v[0]) return false;
    out = PstrText(v);
    return true;
}
// The new block's reference passes to the pushed value. If the push faults, PushScriptStr has
// released it already, so nothing is left to clean up here.
bool StrArgHook(CScriptStack& st, const char* text) {
    ScriptStringBlock* b = NewScriptString(text);
    if (!b) return false;
    PushScriptStr(st, b);
    return !st.fault;
}
bool StrResultHook(const uint8_t* v, uint32_t avail, std::string& out) {
    if (avail < 4) return false;
    // Only reads the block to copy its text out; the value keeps its reference and still has to be
    // destroyed by whoever holds it.
    ScriptStringBlock* b = ScriptStringFromIndex(LoadLE32(v));
    out.assign(ScriptStringText(b), ScriptStringLength(b));
    return true;
}

// ---- constant constructors and reference hooks ----

int IntConst(CScriptStack& st, const ScriptOperand& op) {
    // Basic constants travel inside the operand itself rather than in a variable, so there is no
    // address to resolve and nothing to fault on before the push.
    st.PushI32(op.i);
    return kNativeDone;
}
int FloatConst(CScriptStack& st, const ScriptOperand& op) {
    st.PushF64(op.f);
    return kNativeDone;
}
int StrConst(CScriptStack& st, const ScriptOperand& op) {
    // An operand without text counts as the empty text. A new block is asked for at each
    // execution, and the pushed value owns its reference.
    PushScriptStr(st, NewScriptString(op.s ? op.s : ""));
    return kNativeDone;
}
int BoolConst(CScriptStack& st, const ScriptOperand& op) {
    PushBool(st, op.b != 0);
    return kNativeDone;
}
// A script reference is copied as plain bytes with no count kept, so copying or dropping one does
// not affect the variable it names.
int PtrCopy(CScriptStack& st, const ScriptOperand& op) { return CopyBytes(st, op, kScriptRefSize); }
int PtrDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(kScriptRefSize);
    return kNativeDone;
}

// ---- functions ----

int Sleep(CScriptStack& st, const ScriptOperand&) {
    // Sleep is latent: a flag byte lies on top of its argument and tells the first call from the
    // later one. The arguments stay on the stack between the two calls, so this call may only look
    // at them.
    const uint8_t* first = st.Top(1);
    if (!first) return kNativeAbort;
    if (*first) {
        // Top(5) reaches below the flag byte to the 4-byte int. Sleep(200) thus stores 200 as the
        // interval until the next call.
        if (const uint8_t* ms = st.Top(5)) {
            if (int32_t* target = GetCallIntervalTarget()) *target = static_cast<int32_t>(LoadLE32(ms));
        }
        return kNativeAgain;
    }
    // The second call finds the flag cleared: the wait is over. The flag and the time come off
    // now, leaving the stack as if an ordinary native had returned.
    st.Drop(1);
    st.PopI32();
    return kNativeDone;
}
// Aborting is the whole effect: the status ends the calling script, and the stack is left
// untouched here.
int KillScript(CScriptStack&, const ScriptOperand&) { return kNativeAbort; }

int IntToFloat(CScriptStack& st, const ScriptOperand&) {
    // A double represents every 32-bit int exactly, so this conversion loses nothing.
    st.PushF64(static_cast<double>(st.PopI32()));
    return kNativeDone;
}

// op= on an int variable: answers the new value (0 when the reference has no variable).
template <int32_t (*F)(int32_t, int32_t)> int IntAssignOp(CScriptStack& st, const ScriptOperand&) {
    // The reference was pushed before the value, so the value comes off first. Both are popped
    // before the reference is resolved, which keeps the stack balanced even when there is no
    // variable.
    int32_t v = st.PopI32();
    ScriptRef ref = st.PopRef();
    int32_t result = 0;
    if (uint8_t* p = ResolveScriptRef(ref, 4)) {
        result = F(static_cast<int32_t>(LoadLE32(p)), v);
        StoreLE32(p, static_cast<uint32_t>(result));
    }
    st.PushI32(result);
    return kNativeDone;
}

// Shared body of the int operators that cannot fail. The right operand is on top; swapping the two
// pops would turn 5 - 3 into -2.
template <int32_t (*F)(int32_t, int32_t)> int IntBinary(CScriptStack& st, const ScriptOperand&) {
    int32_t b = st.PopI32();
    int32_t a = st.PopI32();
    st.PushI32(F(a, b));
    return kNativeDone;
}

int IntNeg(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(WrapNeg(st.PopI32()));
    return kNativeDone;
}

int IntAssign(CScriptStack& st, const ScriptOperand&) {
    int32_t v = st.PopI32();
    // Without a variable the value is dropped silently. The assignment pushes no result, in
    // agreement with its return type 0 in the table.
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 4)) StoreLE32(p, static_cast<uint32_t>(v));
    return kNativeDone;
}

int IntDiv(CScriptStack& st, const ScriptOperand&) {
    int32_t b = st.PopI32();
    int32_t a = st.PopI32();
    // Division by zero reports an error but lets the script run on with the dividend as the
    // result: 7 / 0 answers 7. The test must come before SafeDiv, which requires a nonzero
    // divisor.
    if (b == 0) {
        ReportScriptError("Division by zero");
        st.PushI32(a);
    } else {
        st.PushI32(SafeDiv(a, b));
    }
    return kNativeDone;
}

int IntRem(CScriptStack& st, const ScriptOperand&) {
    int32_t b = st.PopI32();
    int32_t a = st.PopI32();
    if (b == 0) {
        ReportScriptError("Division by zero");
        // Unlike IntDiv, which answers the dividend, the remainder by zero is 0 after the error
        // report.
        st.PushI32(0);
    } else {
        st.PushI32(SafeRem(a, b));
    }
    return kNativeDone;
}

// Pops in the same order as IntBinary, so F sees the operands as written: 2 < 5 calls F(2, 5).
template <bool (*F)(int32_t, int32_t)> int IntCompare(CScriptStack& st, const ScriptOperand&) {
    int32_t b = st.PopI32();
    int32_t a = st.PopI32();
    PushBool(st, F(a, b));
    return kNativeDone;
}

int IntAbs(CScriptStack& st, const ScriptOperand&) {
    int32_t a = st.PopI32();
    // The smallest int has no positive counterpart and stays negative: WrapNeg returns it
    // unchanged.
    st.PushI32(a < 0 ? WrapNeg(a) : a);
    return kNativeDone;
}

int WriteInt(CScriptStack& st, const ScriptOperand&) {
    DebugTrace("%ld", static_cast<long>(st.PopI32()));
    return kNativeDone;
}

// Division goes through here as well and has no zero check, unlike the int version: the
// floating-point result is pushed and no script error is reported.
template <double (*F)(double, double)> int FloatBinary(CScriptStack& st, const ScriptOperand&) {
    double b = st.PopF64();
    double a = st.PopF64();
    st.PushF64(F(a, b));
    return kNativeDone;
}
int FloatNeg(CScriptStack& st, const ScriptOperand&) {
    st.PushF64(-st.PopF64());
    return kNativeDone;
}
int FloatAssign(CScriptStack& st, const ScriptOperand&) {
    // Moves the value as raw bytes, so the variable receives exactly the stored pattern, and p
    // needs no alignment for a double.
    uint8_t v[8];
    st.PopBytes(v, 8);
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 8)) std::memcpy(p, v, 8);
    return kNativeDone;
}
// Comparisons follow the floating-point rules: with a NaN operand ==, < and > are false and != is
// true. The table registers no <= or >= for floats.
template <bool (*F)(double, double)> int FloatCompare(CScriptStack& st, const ScriptOperand&) {
    double b = st.PopF64();
    double a = st.PopF64();
    PushBool(st, F(a, b));
    return kNativeDone;
}
int FloatSqrt(CScriptStack& st, const ScriptOperand&) {
    st.PushF64(DetSqrt(st.PopF64()));
    return kNativeDone;
}
int FloatInt(CScriptStack& st, const ScriptOperand&) {
    // Rounds toward zero, so 2.9 gives 2 and -2.9 gives -2. TruncToInt handles values that do not
    // fit, where a bare cast would be undefined.
    st.PushI32(TruncToInt(st.PopF64()));
    return kNativeDone;
}
int WriteFloat(CScriptStack& st, const ScriptOperand&) {
    DebugTrace("%f", st.PopF64());
    return kNativeDone;
}

int BoolToPstr(CScriptStack& st, const ScriptOperand&) {
    const char* t = st.PopU8() ? "true" : "false";
    PushPstr(st, t, std::strlen(t));
    return kNativeDone;
}
int BoolToInt(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(st.PopU8() ? 1 : 0);
    return kNativeDone;
}
int IntToStr(CScriptStack& st, const ScriptOperand&) {
    // The decimal text as "%d" writes it, without the formatter: this conversion sits in many
    // string-building loops.
    char text[16];
    // Digits are written backward from the end of the buffer. The longest text, -2147483648, has
    // 11 characters and so fits into 16; no NUL is needed because the length is passed on.
    char* end = text + sizeof text;
    char* p = FormatScriptInt(st.PopI32(), end);
    ScriptStringBlock* b = NewScriptStringN(p, static_cast<size_t>(end - p));
    if (!b) return kNativeAbort;
    PushScriptStr(st, b);
    return kNativeDone;
}
int BoolAssign(CScriptStack& st, const ScriptOperand&) {
    uint8_t v = st.PopU8();
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 1)) *p = v;
    return kNativeDone;
}
int BoolNot(CScriptStack& st, const ScriptOperand&) {
    PushBool(st, st.PopU8() == 0);
    return kNativeDone;
}
// Both operands are already on the stack, so && and || do not skip the evaluation of the right one
// here. Each byte is reduced to true or false first, which lets ^ compare them with !=.
template <bool (*F)(bool, bool)> int BoolBinary(CScriptStack& st, const ScriptOperand&) {
    bool b = st.PopU8() != 0;
    bool a = st.PopU8() != 0;
    PushBool(st, F(a, b));
    return kNativeDone;
}

int PstrToStr(CScriptStack& st, const ScriptOperand&) {
    uint8_t v[kPstrValueSize];
    // The pstr is taken off into a local copy first. Its characters need no NUL, because the
    // length byte is passed along with them.
    st.PopBytes(v, kPstrValueSize);
    PushScriptStr(st, NewScriptStringN(reinterpret_cast<const char*>(v + 1), v[0]));
    return kNativeDone;
}
int WritePstr(CScriptStack& st, const ScriptOperand&) {
    uint8_t v[kPstrValueSize];
    st.PopBytes(v, kPstrValueSize);
    DebugTrace("%s", PstrText(v).c_str());
    return kNativeDone;
}
int WriteStr(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* b = PopScriptStr(st);
    // The text belongs to the block, so it must be printed before the reference is released.
    DebugTrace("%s", ScriptStringText(b));
    ReleaseScriptString(b);
    return kNativeDone;
}
int PstrAssign(CScriptStack& st, const ScriptOperand&) {
    uint8_t v[kPstrValueSize];
    st.PopBytes(v, kPstrValueSize);
    // Resolves and writes only the length byte and the used characters. For "abc" that is 4 bytes;
    // the rest of the variable keeps what it held, which no reader sees since the length governs.
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 1u + v[0])) std::memcpy(p, v, 1u + v[0]);
    return kNativeDone;
}

// Replaces the str variable's block by `b` (whose reference the variable takes over); without a
// variable the reference is released.
void StoreStrVariable(ScriptRef ref, ScriptStringBlock* b) {
    // The incoming reference is already counted apart from the variable's own. Assigning a str to
    // itself is therefore sound: releasing the variable's old reference leaves the block alive
    // through b.
    uint8_t* p = ResolveScriptRef(ref, 4);
    if (!p) {
        ReleaseScriptString(b);
        return;
    }
    ReleaseScriptString(ScriptStringFromIndex(LoadLE32(p)));
    StoreLE32(p, ScriptStringIndex(b));
}

int StrAssign(CScriptStack& st, const ScriptOperand&) {
    // Must be a separate statement before PopRef: the value lies above the reference. Its
    // reference moves straight into the variable, so there is neither an added reference nor a
    // release here.
    ScriptStringBlock* b = PopScriptStr(st);
    StoreStrVariable(st.PopRef(), b);
    return kNativeDone;
}

// strcmp promises only the sign of its result. Reducing it to -1, 0 or 1 gives scripts the same
// number with every C library.
int CompareBytes(const char* a, const char* b) {
    int c = std::strcmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Popping hands over both references, so both are released, and only after the comparison has read
// the texts. The order is by unsigned byte value, as strcmp defines it, and case matters.
int StrCmp(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* b = PopScriptStr(st);
    ScriptStringBlock* a = PopScriptStr(st);
    st.PushI32(CompareBytes(ScriptStringText(a), ScriptStringText(b)));
    ReleaseScriptString(a);
    ReleaseScriptString(b);
    return kNativeDone;
}

int StrCat(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* b = PopScriptStr(st);
    ScriptRef ref = st.PopRef();
    if (uint8_t* p = ResolveScriptRef(ref, 4)) {
        ScriptStringBlock* old = ScriptStringFromIndex(LoadLE32(p));
        uint32_t la = ScriptStringLength(old), lb = ScriptStringLength(b);
        // 5 header bytes, the characters and the NUL: appending "cde" to "ab" needs 2 + 3 + 6 =
        // 11. The sum is done in 64 bits and must stay within 0xFFFF, since the block's total size
        // is a 16-bit value.
        uint64_t need = uint64_t{la} + lb + 6;
        ScriptStringBlock* grown = nullptr;
        if (need <= 0xFFFF) {
            // The text is extended in place only if the variable is the sole owner and the block
            // is large enough. With other owners a write into the block would change their strings
            // too, so that case goes through ReallocScriptString even when the size would do.
            if (!old) grown = ReallocScriptString(nullptr, static_cast<uint32_t>(need));
            else if (old->refCount == 1 && need <= old->totalSize) grown = old;
            else grown = ReallocScriptString(old, static_cast<uint32_t>(need));
        }
        // Without memory (or beyond the longest text) the variable keeps its old text.
        if (grown) {
            // la and lb were read before any reallocation, so they still describe the old texts.
            // When a variable is appended to itself, b holds a second reference, which rules out
            // the in-place path above.
            std::memmove(grown->Text() + la, ScriptStringText(b), lb);
            grown->Text()[la + lb] = 0;
            grown->length = static_cast<uint16_t>(la + lb);
            StoreLE32(p, grown->index);
        }
    }
    // b was only read, never stored, so its reference goes back on every path, including the one
    // without a variable.
    ReleaseScriptString(b);
    return kNativeDone;
}

int ParseStr(CScriptStack& st, const ScriptOperand&) {
    // Cuts the first comma-separated item off a text: the item is returned and the remainder goes
    // into the referenced variable, ready for the next call. The reference is the last parameter
    // and so lies on top.
    ScriptRef ref = st.PopRef();
    ScriptStringBlock* a = PopScriptStr(st);
    const char* text = ScriptStringText(a);
    uint32_t len = ScriptStringLength(a);
    uint32_t i = 0;
    while (i < len && text[i] == ' ') ++i;
    // The search covers what remains after the leading blanks. For "  ab , cd" i is 2 and the
    // comma is at 5; the item's end then moves back from 5 to 4, giving "ab". Only spaces are
    // trimmed.
    const char* comma = static_cast<const char*>(std::memchr(text + i, ',', len - i));
    uint32_t end = comma ? static_cast<uint32_t>(comma - text) : len;
    uint32_t itemEnd = end;
    while (itemEnd > i && text[itemEnd - 1] == ' ') --itemEnd;
    ScriptStringBlock* item = NewScriptStringN(text + i, itemEnd - i);
    // The rest starts just behind the comma and keeps its blanks, here " cd"; the next call skips
    // them. Without a comma the rest becomes empty, which is how a loop over the items finds its
    // end.
    ScriptStringBlock* rest = comma ? NewScriptStringN(comma + 1, len - end - 1) : NewScriptString("");
    StoreStrVariable(ref, rest);
    // Released last: both pieces are copied out of this block, and the variable just overwritten
    // is often the very one it came from.
    ReleaseScriptString(a);
    PushScriptStr(st, item);
    return kNativeDone;
}

int StrConcat(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* b = PopScriptStr(st);
    ScriptStringBlock* a = PopScriptStr(st);
    ScriptStringBlock* r = ConcatScriptStrings(a, b);
    // A failed concatenation ends the script instead of pushing a null str that would pass for a
    // result.
    if (!r) return kNativeAbort;
    PushScriptStr(st, r);
    return kNativeDone;
}

int FindChrPos(CScriptStack& st, const ScriptOperand&) {
    // Only the low 8 bits of the int count, so a character above 127 is found by its negative
    // GetChr value as well as by its positive code.
    char c = static_cast<char>(st.PopI32());
    ScriptStringBlock* s = PopScriptStr(st);
    const char* text = ScriptStringText(s);
    const void* hit = std::memchr(text, c, ScriptStringLength(s));
    // Positions count from 0, with -1 for no match. In "a,b" the comma is at 1. The offset must be
    // computed before the block is released.
    st.PushI32(hit ? static_cast<int32_t>(static_cast<const char*>(hit) - text) : -1);
    ReleaseScriptString(s);
    return kNativeDone;
}

// Positions 0..length-1 answer the character, any other position 0.
int GetChr(CScriptStack& st, const ScriptOperand&) {
    int32_t pos = st.PopI32();
    ScriptStringBlock* s = PopScriptStr(st);
    int32_t v = 0;
    // The sign test comes before the unsigned comparison. Characters are answered as signed bytes
    // on every platform, so the byte 0xE9 gives -23, not 233.
    if (pos >= 0 && static_cast<uint32_t>(pos) < ScriptStringLength(s))
        v = static_cast<signed char>(ScriptStringText(s)[pos]);
    st.PushI32(v);
    ReleaseScriptString(s);
    return kNativeDone;
}

int IsNull(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* s = PopScriptStr(st);
    // Tests for a missing block, not for an empty text: a block holding no characters is not null.
    PushBool(st, s == nullptr);
    ReleaseScriptString(s);
    return kNativeDone;
}

int StrLen(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* s = PopScriptStr(st);
    st.PushI32(static_cast<int32_t>(ScriptStringLength(s)));
    ReleaseScriptString(s);
    return kNativeDone;
}

// A start below 0 counts from 0, a start beyond the text gives the empty text.
int StrMid(CScriptStack& st, const ScriptOperand&) {
    int32_t count = st.PopI32();
    int32_t start = st.PopI32();
    ScriptStringBlock* s = PopScriptStr(st);
    uint32_t len = ScriptStringLength(s);
    // A negative start is raised to 0 without shortening count, so start -2 and count 3 give the
    // first three characters.
    uint32_t from = start < 0 ? 0u : static_cast<uint32_t>(start);
    if (from > len) from = len;
    uint32_t n = count < 0 ? 0u : static_cast<uint32_t>(count);
    // from is at most len by now, so the subtraction cannot go below 0. For "abcdef", start 3 and
    // count 10 leave n = 3 and the result "def".
    if (n > len - from) n = len - from;
    // Copies out of the source block, so the source may be released only after this line.
    ScriptStringBlock* r = NewScriptStringN(ScriptStringText(s) + from, n);
    ReleaseScriptString(s);
    if (!r) return kNativeAbort;
    PushScriptStr(st, r);
    return kNativeDone;
}

// The C library's leading-integer rules (blanks, a sign, digits), saturated to the int range.
int32_t ParseLeadingInt(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool neg = false;
    // The comparison is made on the character before p moves on, so a plus sign is skipped and
    // leaves neg false. One sign at most is accepted: "--5" gives 0.
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Capping at every digit keeps v small enough that the 64-bit product cannot overflow,
        // however long the number. The cap is one above the largest int, so that "-2147483648"
        // still comes out exact; the positive case is cut to 2147483647 below.
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

int Str2Int(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* s = PopScriptStr(st);
    // Text that does not start with a number answers 0 and trailing characters are ignored:
    // "12abc" gives 12.
    st.PushI32(ParseLeadingInt(ScriptStringText(s)));
    ReleaseScriptString(s);
    return kNativeDone;
}

// One body serves == and !=: the comparison result is matched against Equal. Strings are compared
// by content and case, so two separate blocks with the same text are equal.
template <bool Equal> int StrEquality(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* b = PopScriptStr(st);
    ScriptStringBlock* a = PopScriptStr(st);
    bool same = std::strcmp(ScriptStringText(a), ScriptStringText(b)) == 0;
    PushBool(st, same == Equal);
    ReleaseScriptString(a);
    ReleaseScriptString(b);
    return kNativeDone;
}

int MakePoint(CScriptStack& st, const ScriptOperand&) {
    // The arguments already lie on the stack in point layout, so popping and pushing them again
    // leaves the same 8 bytes.
    int32_t y = st.PopI32();
    int32_t x = st.PopI32();
    PushPoint(st, {x, y});
    return kNativeDone;
}

// A reference to a field of the referenced value.
template <int32_t Offset> int FieldRef(CScriptStack& st, const ScriptOperand&) {
    ScriptRef r = st.PopRef();
    // Moves the reference by a byte offset without resolving it, so a reference to nothing passes
    // through and is noticed by the native that uses it. With Offset 4, a point reference becomes
    // an int reference to its y.
    r.offset = WrapAdd(r.offset, Offset);
    st.PushRef(r);
    return kNativeDone;
}

// The by-value form of x and y, for points that are no variable. It consumes the whole point,
// while FieldRef yields something assignable.
template <int Index> int PointField(CScriptStack& st, const ScriptOperand&) {
    Point p = PopPoint(st);
    st.PushI32(Index == 0 ? p.x : p.y);
    return kNativeDone;
}

int PointSet(CScriptStack& st, const ScriptOperand&) {
    int32_t y = st.PopI32();
    int32_t x = st.PopI32();
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 8)) StorePoint(p, {x, y});
    // The new point is the result whether or not the reference had a variable to write to.
    PushPoint(st, {x, y});
    return kNativeDone;
}

int PointSetLen(CScriptStack& st, const ScriptOperand&) {
    int32_t len = st.PopI32();
    uint8_t* p = ResolveScriptRef(st.PopRef(), 8);
    if (!p) return kNativeDone;
    Point v = LoadPoint(p);
    // The length is a whole number and at most 65535, so the divisor below is neither negative nor
    // -1.
    int32_t d = static_cast<int32_t>(ISqrt(SquaredLength(v.x, v.y)));
    // A zero vector has no direction, so it gets (0, len). Otherwise each side is multiplied
    // before it is divided, to keep precision: (3, 4) with len 10 has d = 5 and becomes (6, 8).
    // Products wrap, and quotients truncate toward zero.
    if (d == 0) v = {0, len};
    else v = {WrapMul(len, v.x) / d, WrapMul(len, v.y) / d};
    StorePoint(p, v);
    return kNativeDone;
}

int PointLen(CScriptStack& st, const ScriptOperand&) {
    Point v = PopPoint(st);
    st.PushI32(static_cast<int32_t>(ISqrt(SquaredLength(v.x, v.y))));
    return kNativeDone;
}

// The angle factor is the game's own constant, slightly off pi/180; rotated points depend on it.
int PointRot(CScriptStack& st, const ScriptOperand&) {
    int32_t degrees = st.PopI32();
    uint8_t* p = ResolveScriptRef(st.PopRef(), 8);
    if (!p) return kNativeDone;
    Point v = LoadPoint(p);
    double a = degrees * 0.017453292519444445;
    // Uses the project's own sine and cosine instead of the C library's, whose last digits can
    // differ between platforms and would then change the truncated coordinates.
    double c = DetCos(a), s = DetSin(a);
    // Both old coordinates are kept, since each new one depends on both. A positive angle turns +x
    // toward -y: at 90 degrees (10, 0) moves to about (0, -10). Results are truncated, not
    // rounded.
    double x = v.x, y = v.y;
    StorePoint(p, {TruncToInt(c * x + y * s), TruncToInt(c * y - x * s)});
    return kNativeDone;
}

int PointInRect(CScriptStack& st, const ScriptOperand&) {
    Rect r = PopRect(st);
    Point v = PopPoint(st);
    // All four edges count as inside, in keeping with the + 1 in RectWidth.
    PushBool(st, r.l <= v.x && v.x <= r.r && r.t <= v.y && v.y <= r.b);
    return kNativeDone;
}

int PointIntoRect(CScriptStack& st, const ScriptOperand&) {
    Rect r = PopRect(st);
    uint8_t* p = ResolveScriptRef(st.PopRef(), 8);
    if (!p) return kNativeDone;
    Point v = LoadPoint(p);
    // Clamps to the edges, which are themselves inside. The order matters for an inverted
    // rectangle: with l = 10 and r = 5 the right edge is applied last and x is 5.
    if (v.x < r.l) v.x = r.l;
    if (v.x > r.r) v.x = r.r;
    if (v.y < r.t) v.y = r.t;
    if (v.y > r.b) v.y = r.b;
    StorePoint(p, v);
    return kNativeDone;
}

int PointDist(CScriptStack& st, const ScriptOperand&) {
    Point b = PopPoint(st);
    Point a = PopPoint(st);
    // For (1, 2) and (4, 6) the differences are -3 and -4, the sum of squares 25 and the result 5.
    // The order of the points does not matter, as the differences are squared.
    st.PushI32(static_cast<int32_t>(ISqrt(SquaredLength(WrapSub(a.x, b.x), WrapSub(a.y, b.y)))));
    return kNativeDone;
}

// Applies F to x and y separately; with the wrapping OpAdd or OpSub no coordinate can trap.
template <int32_t (*F)(int32_t, int32_t)> int PointBinary(CScriptStack& st, const ScriptOperand&) {
    Point b = PopPoint(st);
    Point a = PopPoint(st);
    PushPoint(st, {F(a.x, b.x), F(a.y, b.y)});
    return kNativeDone;
}

int PointMul(CScriptStack& st, const ScriptOperand&) {
    int32_t k = st.PopI32();
    Point a = PopPoint(st);
    PushPoint(st, {WrapMul(a.x, k), WrapMul(a.y, k)});
    return kNativeDone;
}

int PointDiv(CScriptStack& st, const ScriptOperand&) {
    int32_t k = st.PopI32();
    Point a = PopPoint(st);
    // One check covers both coordinates. As in IntDiv, the error is reported and the dividend,
    // here the whole point, is the result.
    if (k == 0) {
        ReportScriptError("Division by zero");
        PushPoint(st, a);
    } else {
        PushPoint(st, {SafeDiv(a.x, k), SafeDiv(a.y, k)});
    }
    return kNativeDone;
}

int PointAssign(CScriptStack& st, const ScriptOperand&) {
    Point v = PopPoint(st);
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 8)) StorePoint(p, v);
    return kNativeDone;
}

template <bool Equal> int PointEquality(CScriptStack& st, const ScriptOperand&) {
    Point b = PopPoint(st);
    Point a = PopPoint(st);
    // One body for both operators: with Equal false it answers true as soon as either coordinate
    // differs.
    PushBool(st, (a.x == b.x && a.y == b.y) == Equal);
    return kNativeDone;
}

template <int Field> int RectField(CScriptStack& st, const ScriptOperand&) {
    Rect r = PopRect(st);
    // The array order fixes what the table's template arguments mean: 0 left, 1 top, 2 right, 3
    // bottom.
    const int32_t f[4] = {r.l, r.t, r.r, r.b};
    st.PushI32(f[Field]);
    return kNativeDone;
}

int RectWidth(CScriptStack& st, const ScriptOperand&) {
    Rect r = PopRect(st);
    // Both edges belong to the rectangle, hence the + 1: left 0 and right 8191 give 8192, and
    // equal edges give 1.
    st.PushI32(WrapAdd(WrapSub(r.r, r.l), 1));
    return kNativeDone;
}
int RectHeight(CScriptStack& st, const ScriptOperand&) {
    Rect r = PopRect(st);
    st.PushI32(WrapAdd(WrapSub(r.b, r.t), 1));
    return kNativeDone;
}

int RectSet(CScriptStack& st, const ScriptOperand&) {
    // The script passes four separate ints, but pushed in the order left, top, right, bottom they
    // are byte for byte a rect, so one PopRect takes them all.
    Rect r = PopRect(st);
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 16)) StoreRect(p, r);
    return kNativeDone;
}

int RectCenter(CScriptStack& st, const ScriptOperand&) {
    Rect r = PopRect(st);
    // The halves truncate toward zero: edges 0 and 9 give 4, edges -3 and 0 give -1. The sum is
    // formed first and wraps if it leaves the int range.
    PushPoint(st, {WrapAdd(r.l, r.r) / 2, WrapAdd(r.t, r.b) / 2});
    return kNativeDone;
}

int IntersectRects(CScriptStack& st, const ScriptOperand&) {
    Rect b = PopRect(st);
    Rect a = PopRect(st);
    // Takes the larger of the left and top edges and the smaller of the right and bottom ones.
    // Rectangles that do not meet give an inverted result, such as left 20 and right 10 for 0..10
    // and 20..30, which AddRects recognizes as empty.
    PushRect(st, {a.l > b.l ? a.l : b.l, a.t > b.t ? a.t : b.t, a.r < b.r ? a.r : b.r, a.b < b.b ? a.b : b.b});
    return kNativeDone;
}

int AddRects(CScriptStack& st, const ScriptOperand&) {
    Rect b = PopRect(st);
    Rect a = PopRect(st);
    // The bounding box must not be stretched by an empty rectangle, so an empty operand yields the
    // other one unchanged. If both are empty, a is the answer.
    if (b.r < b.l || b.b < b.t) PushRect(st, a);
    else if (a.r < a.l || a.b < a.t) PushRect(st, b);
    else PushRect(st, {a.l < b.l ? a.l : b.l, a.t < b.t ? a.t : b.t, a.r > b.r ? a.r : b.r, a.b > b.b ? a.b : b.b});
    return kNativeDone;
}

int RectAssign(CScriptStack& st, const ScriptOperand&) {
    Rect r = PopRect(st);
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), 16)) StoreRect(p, r);
    return kNativeDone;
}

template <bool Equal> int RectEquality(CScriptStack& st, const ScriptOperand&) {
    Rect b = PopRect(st);
    Rect a = PopRect(st);
    PushBool(st, (a.l == b.l && a.t == b.t && a.r == b.r && a.b == b.b) == Equal);
    return kNativeDone;
}

int DumpStack(CScriptStack& st, const ScriptOperand&) {
    std::fputs("Stack content:\n", stdout);
    // Prints the bytes in hexadecimal from the bottom of the stack up. The second condition keeps
    // the loop inside the allocated memory even if sp lies beyond it.
    for (uint32_t i = 0; i < st.sp && i < st.size; ++i) std::printf("%x  ", st.base[i]);
    std::fputs("\n", stdout);
    return kNativeDone;
}

int DumpCode(CScriptStack& st, const ScriptOperand&) {
    int32_t n = st.PopI32();
    CInterpreter* in = GetCurrentInterpreter();
    // The count is popped before this early return, so the stack is balanced even when there is no
    // running code to show.
    if (!in || !in->GetCode()) return kNativeDone;
    const uint8_t* code = in->GetCode();
    uint32_t size = in->GetCodeSize();
    uint32_t off = in->GetIP();
    DebugTrace("Code at offset %d:\n", static_cast<int>(off));
    long dumped = 0;
    std::string line;
    bool invalid = false;
    // Stops after n instructions or at the end of the code, whichever is first; n of 0 or less
    // prints just the heading and the total.
    while (dumped < n && off < size) {
        uint32_t len = DisassembleInstruction(code + off, size - off, line);
        if (len == 0) {
            // The flag separates a stop at an undecodable instruction from the normal ends of the
            // loop. off is not advanced, so it still points at the offending byte for the message
            // below and is known to be inside the code.
            invalid = true;
            break;
        }
        DebugTrace("%lu: %s", static_cast<unsigned long>(off), line.c_str());
        off += len;
        ++dumped;
    }
    DebugTrace("Instructions dumped: %ld.\n", dumped);
    if (invalid) DebugTrace("Invalid instruction code found:%u.\n", static_cast<unsigned>(code[off]));
    return kNativeDone;
}

// These small functions exist to be template arguments: each one gives a handler such as IntBinary
// its own instance, and so its own address to register and look up.
int32_t OpAdd(int32_t a, int32_t b) { return WrapAdd(a, b); }
int32_t OpSub(int32_t a, int32_t b) { return WrapSub(a, b); }
int32_t OpMul(int32_t a, int32_t b) { return WrapMul(a, b); }
bool OpEq(int32_t a, int32_t b) { return a == b; }
bool OpNe(int32_t a, int32_t b) { return a != b; }
bool OpLt(int32_t a, int32_t b) { return a < b; }
bool OpGt(int32_t a, int32_t b) { return a > b; }
bool OpLe(int32_t a, int32_t b) { return a <= b; }
bool OpGe(int32_t a, int32_t b) { return a >= b; }
double FAdd(double a, double b) { return a + b; }
double FSub(double a, double b) { return a - b; }
double FMul(double a, double b) { return a * b; }
double FDiv(double a, double b) { return a / b; }
bool FEq(double a, double b) { return a == b; }
bool FNe(double a, double b) { return a != b; }
bool FLt(double a, double b) { return a < b; }
bool FGt(double a, double b) { return a > b; }
bool BAnd(bool a, bool b) { return a && b; }
bool BOr(bool a, bool b) { return a || b; }
bool BXor(bool a, bool b) { return a != b; }

// Marks a parameter or result as a reference to a variable of the type. The flag is part of the
// type id, which lets x and y of a point have both a value row and a reference row.
constexpr uint16_t R(uint16_t id) { return static_cast<uint16_t>(id | kTypeRef); }

// One row per native, in index order. A row with a conversion target is a conversion from
// `params[0]`; a row with a latent state registers a latent function.
struct BuiltinRow {
    const char* name;  // null for conversions
    ScriptNative native;
    // Type of the pushed result, 0 for none. Conversions have 0 here as well, because their result
    // type is in convTarget.
    uint16_t ret;
    uint8_t count;
    // The first count entries are used, in the order the script pushes them, and the rest are
    // zero. The longest row, rect::Set, needs five.
    uint16_t params[6];
    int16_t latentState;  // -1: not latent
    uint16_t convTarget;
    // Handed to the engine with the conversion, and read just for rows without a name.
    uint16_t convCost;
};

// clang-format off
const BuiltinRow kBuiltinRows[] = {
    {"Sleep", Sleep, 0, 1, {kTypeInt}, 0, 0, 0},
    {"KillScript", KillScript, 0, 0, {}, -1, 0, 0},
    {nullptr, IntToFloat, 0, 1, {kTypeInt}, -1, kTypeFloat, 30},
    {"+=", IntAssignOp<OpAdd>, kTypeInt, 2, {R(kTypeInt), kTypeInt}, -1, 0, 0},
    {"-=", IntAssignOp<OpSub>, kTypeInt, 2, {R(kTypeInt), kTypeInt}, -1, 0, 0},
    {"+", IntBinary<OpAdd>, kTypeInt, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"-", IntBinary<OpSub>, kTypeInt, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"-", IntNeg, kTypeInt, 1, {kTypeInt}, -1, 0, 0},
    {"=", IntAssign, 0, 2, {R(kTypeInt), kTypeInt}, -1, 0, 0},
    {"*", IntBinary<OpMul>, kTypeInt, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"/", IntDiv, kTypeInt, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"%", IntRem, kTypeInt, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"==", IntCompare<OpEq>, kTypeBool, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"!=", IntCompare<OpNe>, kTypeBool, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"<", IntCompare<OpLt>, kTypeBool, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {">", IntCompare<OpGt>, kTypeBool, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"<=", IntCompare<OpLe>, kTypeBool, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {">=", IntCompare<OpGe>, kTypeBool, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"abs", IntAbs, kTypeInt, 1, {kTypeInt}, -1, 0, 0},
    {"Write", WriteInt, 0, 1, {kTypeInt}, -1, 0, 0},
    {"+", FloatBinary<FAdd>, kTypeFloat, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {"-", FloatBinary<FSub>, kTypeFloat, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {"-", FloatNeg, kTypeFloat, 1, {kTypeFloat}, -1, 0, 0},
    {"=", FloatAssign, 0, 2, {R(kTypeFloat), kTypeFloat}, -1, 0, 0},
    {"*", FloatBinary<FMul>, kTypeFloat, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {"/", FloatBinary<FDiv>, kTypeFloat, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {"==", FloatCompare<FEq>, kTypeBool, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {"!=", FloatCompare<FNe>, kTypeBool, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {"<", FloatCompare<FLt>, kTypeBool, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {">", FloatCompare<FGt>, kTypeBool, 2, {kTypeFloat, kTypeFloat}, -1, 0, 0},
    {"sqrt", FloatSqrt, kTypeFloat, 1, {kTypeFloat}, -1, 0, 0},
    {"Int", FloatInt, kTypeInt, 1, {kTypeFloat}, -1, 0, 0},
    {"Write", WriteFloat, 0, 1, {kTypeFloat}, -1, 0, 0},
    {nullptr, BoolToPstr, 0, 1, {kTypeBool}, -1, kTypePstr, 50},
    {nullptr, BoolToInt, 0, 1, {kTypeBool}, -1, kTypeInt, 15},
    {nullptr, IntToStr, 0, 1, {kTypeInt}, -1, kTypeStr, 50},
    {"=", BoolAssign, 0, 2, {R(kTypeBool), kTypeBool}, -1, 0, 0},
    {"!", BoolNot, kTypeBool, 1, {kTypeBool}, -1, 0, 0},
    {"&&", BoolBinary<BAnd>, kTypeBool, 2, {kTypeBool, kTypeBool}, -1, 0, 0},
    {"||", BoolBinary<BOr>, kTypeBool, 2, {kTypeBool, kTypeBool}, -1, 0, 0},
    {"^", BoolBinary<BXor>, kTypeBool, 2, {kTypeBool, kTypeBool}, -1, 0, 0},
    {nullptr, PstrToStr, 0, 1, {kTypePstr}, -1, kTypeStr, 15},
    {"Write", WritePstr, 0, 1, {kTypePstr}, -1, 0, 0},
    {"Write", WriteStr, 0, 1, {kTypeStr}, -1, 0, 0},
    {"=", PstrAssign, 0, 2, {R(kTypePstr), kTypePstr}, -1, 0, 0},
    {"=", StrAssign, 0, 2, {R(kTypeStr), kTypeStr}, -1, 0, 0},
    {"StrCmp", StrCmp, kTypeInt, 2, {kTypeStr, kTypeStr}, -1, 0, 0},
    {"StrCat", StrCat, 0, 2, {R(kTypeStr), kTypeStr}, -1, 0, 0},
    {"ParseStr", ParseStr, kTypeStr, 2, {kTypeStr, R(kTypeStr)}, -1, 0, 0},
    {"+", StrConcat, kTypeStr, 2, {kTypeStr, kTypeStr}, -1, 0, 0},
    {"FindChrPos", FindChrPos, kTypeInt, 2, {kTypeStr, kTypeInt}, -1, 0, 0},
    {"GetChr", GetChr, kTypeInt, 2, {kTypeStr, kTypeInt}, -1, 0, 0},
    {"IsNull", IsNull, kTypeBool, 1, {kTypeStr}, -1, 0, 0},
    {"StrLen", StrLen, kTypeInt, 1, {kTypeStr}, -1, 0, 0},
    {"StrMid", StrMid, kTypeStr, 3, {kTypeStr, kTypeInt, kTypeInt}, -1, 0, 0},
    {"Str2Int", Str2Int, kTypeInt, 1, {kTypeStr}, -1, 0, 0},
    {"==", StrEquality<true>, kTypeBool, 2, {kTypeStr, kTypeStr}, -1, 0, 0},
    {"!=", StrEquality<false>, kTypeBool, 2, {kTypeStr, kTypeStr}, -1, 0, 0},
    {"Point", MakePoint, kTypePoint, 2, {kTypeInt, kTypeInt}, -1, 0, 0},
    {"point::x", FieldRef<0>, R(kTypeInt), 1, {R(kTypePoint)}, -1, 0, 0},
    {"point::y", FieldRef<4>, R(kTypeInt), 1, {R(kTypePoint)}, -1, 0, 0},
    {"point::x", PointField<0>, kTypeInt, 1, {kTypePoint}, -1, 0, 0},
    {"point::y", PointField<1>, kTypeInt, 1, {kTypePoint}, -1, 0, 0},
    {"point::Set", PointSet, kTypePoint, 3, {R(kTypePoint), kTypeInt, kTypeInt}, -1, 0, 0},
    {"point::SetLen", PointSetLen, 0, 2, {R(kTypePoint), kTypeInt}, -1, 0, 0},
    {"point::Len", PointLen, kTypeInt, 1, {kTypePoint}, -1, 0, 0},
    {"point::Rot", PointRot, 0, 2, {R(kTypePoint), kTypeInt}, -1, 0, 0},
    {"point::InRect", PointInRect, kTypeBool, 2, {kTypePoint, kTypeRect}, -1, 0, 0},
    {"point::IntoRect", PointIntoRect, 0, 2, {R(kTypePoint), kTypeRect}, -1, 0, 0},
    {"point::Dist", PointDist, kTypeInt, 2, {kTypePoint, kTypePoint}, -1, 0, 0},
    {"+", PointBinary<OpAdd>, kTypePoint, 2, {kTypePoint, kTypePoint}, -1, 0, 0},
    {"-", PointBinary<OpSub>, kTypePoint, 2, {kTypePoint, kTypePoint}, -1, 0, 0},
    {"*", PointMul, kTypePoint, 2, {kTypePoint, kTypeInt}, -1, 0, 0},
    {"/", PointDiv, kTypePoint, 2, {kTypePoint, kTypeInt}, -1, 0, 0},
    {"Dist", PointDist, kTypeInt, 2, {kTypePoint, kTypePoint}, -1, 0, 0},
    {"=", PointAssign, 0, 2, {R(kTypePoint), kTypePoint}, -1, 0, 0},
    {"==", PointEquality<true>, kTypeBool, 2, {kTypePoint, kTypePoint}, -1, 0, 0},
    {"!=", PointEquality<false>, kTypeBool, 2, {kTypePoint, kTypePoint}, -1, 0, 0},
    {"rect::left", RectField<0>, kTypeInt, 1, {kTypeRect}, -1, 0, 0},
    {"rect::top", RectField<1>, kTypeInt, 1, {kTypeRect}, -1, 0, 0},
    {"rect::right", RectField<2>, kTypeInt, 1, {kTypeRect}, -1, 0, 0},
    {"rect::bottom", RectField<3>, kTypeInt, 1, {kTypeRect}, -1, 0, 0},
    {"rect::width", RectWidth, kTypeInt, 1, {kTypeRect}, -1, 0, 0},
    {"rect::height", RectHeight, kTypeInt, 1, {kTypeRect}, -1, 0, 0},
    {"rect::left", FieldRef<0>, R(kTypeInt), 1, {R(kTypeRect)}, -1, 0, 0},
    {"rect::top", FieldRef<4>, R(kTypeInt), 1, {R(kTypeRect)}, -1, 0, 0},
    {"rect::right", FieldRef<8>, R(kTypeInt), 1, {R(kTypeRect)}, -1, 0, 0},
    {"rect::bottom", FieldRef<12>, R(kTypeInt), 1, {R(kTypeRect)}, -1, 0, 0},
    {"rect::Set", RectSet, 0, 5, {R(kTypeRect), kTypeInt, kTypeInt, kTypeInt, kTypeInt}, -1, 0, 0},
    {"rect::Center", RectCenter, kTypePoint, 1, {kTypeRect}, -1, 0, 0},
    {"IntersectRects", IntersectRects, kTypeRect, 2, {kTypeRect, kTypeRect}, -1, 0, 0},
    {"AddRects", AddRects, kTypeRect, 2, {kTypeRect, kTypeRect}, -1, 0, 0},
    {"=", RectAssign, 0, 2, {R(kTypeRect), kTypeRect}, -1, 0, 0},
    {"==", RectEquality<true>, kTypeBool, 2, {kTypeRect, kTypeRect}, -1, 0, 0},
    {"!=", RectEquality<false>, kTypeBool, 2, {kTypeRect, kTypeRect}, -1, 0, 0},
    {"DumpStack", DumpStack, 0, 0, {}, -1, 0, 0},
    {"DumpCode", DumpCode, 0, 1, {kTypeInt}, -1, 0, 0},
};
// clang-format on

struct BuiltinOperator {
    const char* text;  // index operators: opening text, NUL, closing text
    // Lower levels belong to the tighter operators, with * at 2, + at 3 and = at 10. The
    // associativity is right for the assignments and none for prefix operators.
    uint8_t level, kind, assoc;
};

// Minus and plus appear twice, as prefix and as binary operators on different levels. Adding an
// operator here defines only its syntax; the types it works on come from the rows of the same name
// in kBuiltinRows.
const BuiltinOperator kBuiltinOperators[] = {
    {"[\0]", 0, kOpKindIndex, kAssocLeft}, {"*", 2, kOpKindBinary, kAssocLeft},
    {"/", 2, kOpKindBinary, kAssocLeft},   {"%", 2, kOpKindBinary, kAssocLeft},
    {"-", 2, kOpKindPrefix, kAssocNone},   {"+", 2, kOpKindPrefix, kAssocNone},
    {"+", 3, kOpKindBinary, kAssocLeft},   {"-", 3, kOpKindBinary, kAssocLeft},
    {"==", 4, kOpKindBinary, kAssocLeft},  {"!=", 4, kOpKindBinary, kAssocLeft},
    {"<", 4, kOpKindBinary, kAssocLeft},   {">", 4, kOpKindBinary, kAssocLeft},
    {"<=", 4, kOpKindBinary, kAssocLeft},  {">=", 4, kOpKindBinary, kAssocLeft},
    {"!", 5, kOpKindPrefix, kAssocNone},   {"&&", 6, kOpKindBinary, kAssocLeft},
    {"||", 7, kOpKindBinary, kAssocLeft},  {"^", 7, kOpKindBinary, kAssocLeft},
    {"+=", 8, kOpKindBinary, kAssocRight}, {"-=", 8, kOpKindBinary, kAssocRight},
    {"=", 10, kOpKindBinary, kAssocRight},
};

}  // namespace

// Takes over the caller's reference in every case: it ends up in the pushed value or is released
// on failure. Callers must not release the block afterwards. A null block is pushed as a null str.
void PushScriptStr(CScriptStack& st, ScriptStringBlock* block) {
    uint8_t* p = st.Reserve(kStrValueSize);
    if (!p) {
        ReleaseScriptString(block);
        return;
    }
    StoreLE32(p, ScriptStringIndex(block));
    // Links the new value into the stack's chain of str values, through which values that still
    // own a block can be found.
    st.LinkTop(kStrValueSize, kTypeStr);
    if (st.fault) {
        // Not in the chain, so nothing would ever release it.
        StoreLE32(p, 0);
        // The slot was zeroed first, so the bytes still on the stack do not name a block whose
        // reference is gone.
        ReleaseScriptString(block);
    }
}

// The counterpart of PushScriptStr: the caller receives the value's reference and must release it
// or pass it on. Null stands for a null str as well as for a fault.
ScriptStringBlock* PopScriptStr(CScriptStack& st) {
    // The value must leave the chain while it is still on the stack; dropping it first would leave
    // a link to dead bytes.
    st.UnlinkTop(kStrValueSize, kTypeStr);
    if (st.fault) return nullptr;
    const uint8_t* p = st.Drop(kStrValueSize);
    return p ? ScriptStringFromIndex(LoadLE32(p)) : nullptr;
}

// Default value of handle types: a reference to the null handle at offset 0, so an unset variable
// is recognizable instead of holding old stack contents.
int ScriptHandleNullCons(CScriptStack& st, const ScriptOperand&) {
    st.PushRef({kNullScriptHandle, 0});
    return kNativeDone;
}

// Handles share the size and layout of a script reference and are assigned as plain bytes. The
// value lies on top, the reference to the target variable beneath it.
int ScriptHandleAssign(CScriptStack& st, const ScriptOperand&) {
    uint8_t v[kScriptRefSize];
    st.PopBytes(v, kScriptRefSize);
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), kScriptRefSize)) std::memcpy(p, v, kScriptRefSize);
    return kNativeDone;
}

// A fixed number that identifies this set of natives. It is the sum of the characters of a
// constant text, 1432, which the modulus leaves unchanged. Building the program again does not
// alter it; editing the text does.
uint32_t BuiltinScriptStamp() {
    const char* text = "Wed May 29 23:03:15 2002";
    int32_t sum = 0;
    for (const char* p = text; *p; ++p) sum += static_cast<signed char>(*p);
    return static_cast<uint32_t>(sum % 0x10000000);
}

// Fills the engine in the order hooks, types, operators, natives, so that types exist before the
// rows that name them. Returns the stamp, or 0 with the compiler's error set if the reference
// hooks or basic conversions are refused.
uint32_t RegisterBuiltinScriptTypes(CScriptEngine& e) {
    CScriptCompiler* c = e.Compiler();
    if (ErrName err = e.RegisterPtrHooks(PtrCopy, PtrDestroy)) {
        c->error = err;
        return 0;
    }
    if (ErrName err = e.RegisterBasicConversions(IntConst, FloatConst, StrConst, BoolConst)) {
        c->error = err;
        return 0;
    }
    // The handlers follow the order construct, copy, destroy, truth, persist. Only int and bool
    // have a truth handler, and only str a persist handler, since its 4 bytes are an index that
    // cannot be saved as such.
    e.RegisterType("int", kTypeInt, 4, IntCons, IntCopy, IntDestroy, IntTruth, nullptr);
    e.RegisterType("float", kTypeFloat, 8, FloatCons, FloatCopy, FloatDestroy, nullptr, nullptr);
    e.RegisterType("bool", kTypeBool, 1, BoolCons, BoolCopy, BoolDestroy, BoolTruth, nullptr);
    e.RegisterType("point", kTypePoint, 8, PointCons, PointCopy, PointDestroy, nullptr, nullptr);
    e.RegisterType("rect", kTypeRect, 16, RectCons, RectCopy, RectDestroy, nullptr, nullptr);
    e.RegisterType("pstr", kTypePstr, kPstrValueSize, PstrCons, PstrCopy, PstrDestroy, nullptr, nullptr);
    e.RegisterType("str", kTypeStr, kStrValueSize, StrCons, StrCopy, StrDestroy, nullptr, StrPersist);
    // The text hooks let the host pass and read these two types as ordinary strings.
    e.SetTypeHook(kTypePstr, PstrArgHook, PstrResultHook);
    e.SetTypeHook(kTypeStr, StrArgHook, StrResultHook);
    for (const BuiltinOperator& op : kBuiltinOperators) e.RegisterOperator(op.text, op.level, op.kind, op.assoc);
    // Rows are registered strictly in table order, so inserting or moving one shifts the index of
    // every native behind it.
    for (const BuiltinRow& r : kBuiltinRows) {
        if (!r.name) {
            e.RegisterConversion(r.params[0], r.convTarget, r.native, r.convCost);
            continue;
        }
        // 0 is a valid state size, so the test is for negative values: Sleep is latent with no
        // state of its own.
        const bool latent = r.latentState >= 0;
        RegisterModuleNative(e, {r.native, r.name, r.ret, r.count, r.params, latent,
                                 static_cast<uint16_t>(latent ? r.latentState : 0)});
    }
    return BuiltinScriptStamp();
}

// Writes the decimal text backward so that it ends just before end, and returns its first
// character. No NUL is added. The caller must provide at least 11 characters of room before end.
char* FormatScriptInt(int32_t v, char* end) {
    char* p = end;
    // The magnitude is formed in unsigned arithmetic, because the smallest int cannot be negated
    // as an int; it becomes 2147483648 here.
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // A do loop, so that 0 still produces one digit. For -120 it writes 0, 2 and 1 from right to
    // left, then the sign is put in front.
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    return p;
}

// Tells which built-in operation a native is, so that code holding just the function pointer can
// recognize it. Null and handlers that are not listed answer kBuiltinNone.
ScriptBuiltinOp GetScriptBuiltinOp(ScriptNative fn) {
    struct Row {
        ScriptNative fn;
        ScriptBuiltinOp op;
    };
    // Matches by function address, so these entries must name the same handlers and template
    // instances that are registered above. A type handler replaced there but not here would no
    // longer be recognized.
    static const Row kRows[] = {
        {IntAssignOp<OpAdd>, kBuiltinIntAddAssign}, {IntAssignOp<OpSub>, kBuiltinIntSubAssign},
        {IntBinary<OpAdd>, kBuiltinIntAdd},         {IntBinary<OpSub>, kBuiltinIntSub},
        {IntBinary<OpMul>, kBuiltinIntMul},         {IntDiv, kBuiltinIntDiv},
        {IntRem, kBuiltinIntRem},                   {IntNeg, kBuiltinIntNeg},
        {IntAbs, kBuiltinIntAbs},                   {IntAssign, kBuiltinIntAssign},
        {IntCompare<OpEq>, kBuiltinIntEq},          {IntCompare<OpNe>, kBuiltinIntNe},
        {IntCompare<OpLt>, kBuiltinIntLt},          {IntCompare<OpGt>, kBuiltinIntGt},
        {IntCompare<OpLe>, kBuiltinIntLe},          {IntCompare<OpGe>, kBuiltinIntGe},
        {IntCons, kBuiltinIntCons},                 {IntCopy, kBuiltinIntCopy},
        {IntDestroy, kBuiltinIntDestroy},           {IntTruth, kBuiltinIntTruth},
        {IntConst, kBuiltinIntConst},               {BoolCons, kBuiltinBoolCons},
        {BoolCopy, kBuiltinBoolCopy},               {BoolDestroy, kBuiltinBoolDestroy},
        {BoolTruth, kBuiltinBoolTruth},             {BoolConst, kBuiltinBoolConst},
        {BoolAssign, kBuiltinBoolAssign},           {BoolNot, kBuiltinBoolNot},
        {BoolBinary<BAnd>, kBuiltinBoolAnd},        {BoolBinary<BOr>, kBuiltinBoolOr},
        {BoolBinary<BXor>, kBuiltinBoolXor},        {BoolToInt, kBuiltinBoolToInt},
        {FloatDestroy, kBuiltinFloatDestroy},       {PointDestroy, kBuiltinPointDestroy},
        {StrCopy, kBuiltinStrCopy},                 {GetChr, kBuiltinStrGetChr},
        {StrLen, kBuiltinStrLen},                   {StrConst, kBuiltinStrConst},
        {StrConcat, kBuiltinStrConcat},             {IntToStr, kBuiltinIntToStr},
    };
    if (!fn) return kBuiltinNone;
    for (const Row& r : kRows)
        if (r.fn == fn) return r.op;
    return kBuiltinNone;
}
