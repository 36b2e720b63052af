#include "script/interpreter_fast.h"

#include "engine/core/le.h"
#include "script/builtin_types.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "script/script_line_trace.h"

#include <cstring>
#include <unordered_map>
#include <vector>

// Every step here must leave the frame exactly as the reference step would, scratch bytes above
// the stack pointer included: a bool or float declared without a value reads whatever an earlier
// expression left there, and frames are saved raw. So fused steps write each value they stand
// in for, in the order the covered instructions would.

namespace {

enum FastKind : uint8_t {
    kFkMark,  // first run of the entry: set the executed marks, then run its real kind
    kFkSlow,  // the reference step
    kFkCall,
    kFkConsV,
    kFkConsConst,  // CONS_I, CONS_F, CONS_S, CONS_B through their native
    kFkConsA,
    kFkDeref,
    kFkJump,
    kFkJFalse,
    kFkJFalseBool,
    kFkJFalseInt,
    kFkNull,
    kFkSrcLine,
    kFkPushA,
    kFkPushInt,  // CONS_I of the int constant constructor, CONS_V of the int default constructor
    kFkPushIntVar,
    kFkPushRefVar,
    kFkPushBool,  // CONS_B
    kFkPushBoolVar,
    kFkReserve,  // default constructors that push zeros (bool)
    kFkDrop,     // destructors of plain values
    kFkIntBin,   // + - * / % of two ints on the stack
    kFkIntCmp,
    kFkIntNeg,
    kFkIntAbs,
    kFkIntAssign,
    kFkIntOpAssign,  // += -=
    kFkBoolAssign,
    kFkBoolNot,
    kFkBoolBin,
    kFkBoolToInt,
    // fused sequences
    kFkCmpJump,      // src; src; int compare; JFALSE bool
    kFkStackCmpJump,  // src; int compare; JFALSE bool (left operand already on the stack)
    kFkBinSrc,        // src; src; int + - * / %
    kFkOpAssignSrc,   // PUSH_A x; src; += or -=; int destroy
    kFkAssignSrc,     // PUSH_A x; src; int =
    kFkBoolAssignK,   // PUSH_A x; CONS_B k; bool =
    kFkBoolVarJump,   // CONS_A bool x; JFALSE bool
    kFkBinCmpJump,    // src; src; int + - * / %; src; int compare; JFALSE bool
    kFkOpAssign2,     // two kFkOpAssignSrc in a row
    kFkCmpJumpOp,     // kFkCmpJump whose fall-through is a kFkOpAssignSrc or kFkOpAssign2 (part2)
    kFkBinCmpJumpMul,  // kFkBinCmpJump of + - *: its own step, so each operator family has its jumps
    kFkCount
};

// Int operations by the built-in that computes them.
enum IntOp : uint8_t { kAdd, kSub, kMul, kDiv, kRem, kEq, kNe, kLt, kGt, kLe, kGe, kAnd, kOr, kXor };

constexpr uint32_t kNoEntry = 0xFFFFFFFF;

struct FastEntry {
    uint8_t kind = kFkSlow;
    uint8_t realKind = kFkSlow;
    uint8_t count = 1;  // original instructions covered
    uint8_t sub = 0;    // IntOp, or a size
    uint8_t aConst = 0, bConst = 0;  // the sources of fused steps: constant or frame offset
    uint32_t off = 0;   // code offset of the first covered instruction
    uint32_t next = 0;  // entry after the covered instructions
    uint32_t target = 0;
    int32_t a = 0, b = 0, c = 0;
    uint8_t cConst = 0;
    uint8_t mask = 0;       // the comparison of kFkBinCmpJump
    uint8_t sub2 = 0;       // kFkOpAssign2: the second statement is x2 op= src(cConst, c)
    int32_t x2 = 0;
    // Instructions run after the step on its fall-through path only: a SRC_LINE (hasLine) and
    // then a JUMP, taken into the step. A taken branch gives their count back.
    uint8_t fallExtra = 0;
    uint8_t hasLine = 0;
    int32_t line = 0;
    uint32_t lineOff = 0;
    ScriptNative fn = nullptr;
    uint32_t operand = 0;  // index into the constant operands
    // Filled once the entries are final: the entries `next` and `target` name, and the step to
    // run (null until the interpreter first meets the entry).
    FastEntry* nextE = nullptr;
    FastEntry* targetE = nullptr;
    uint32_t part2 = 0;
    FastEntry* part2E = nullptr;
    const void* label = nullptr;
};

}  // namespace

struct ScriptFastCode {
    const CScriptEngine* engine = nullptr;
    uint32_t codeSize = 0, stackSize = 0;
    // The code as decoded, executed marks cleared, for checking that a block met again under the
    // same address is the same code.
    std::vector<uint8_t> code;
    std::vector<uint8_t> markable;  // 1 where a byte is an opcode that takes the mark
    struct NativeUse {
        uint16_t index;
        ScriptNative fn;
        bool local;
    };
    std::vector<NativeUse> natives;
    std::vector<FastEntry> entries;  // one per instruction, then the end-of-code sentinel
    std::vector<uint32_t> entryAt;   // code offset -> entry, kNoEntry between instructions
    std::vector<ScriptOperand> operands;
};

namespace {

std::unordered_map<const uint8_t*, std::shared_ptr<ScriptFastCode>>& FastCache() {
    static std::unordered_map<const uint8_t*, std::shared_ptr<ScriptFastCode>> cache;
    return cache;
}

inline int32_t Ld32(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }
inline void St32(uint8_t* p, int32_t v) { StoreLE32(p, static_cast<uint32_t>(v)); }
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// The built-ins' arithmetic: 32-bit wrap, and the smallest int divided by -1 gives itself with
// remainder 0. Division by 0 never reaches here (the native reports it).
inline int32_t IntArith(uint8_t op, int32_t a, int32_t b) {
    switch (op) {
        case kAdd: return static_cast<int32_t>(U(a) + U(b));
        case kSub: return static_cast<int32_t>(U(a) - U(b));
        case kMul: return static_cast<int32_t>(U(a) * U(b));
        case kDiv: return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
        default: return b == -1 ? 0 : a % b;
    }
}

// Comparisons as a 3-bit table of the answers for a < b, a == b, a > b, without a branch.
constexpr uint8_t CompareMask(uint8_t op) {
    return op == kEq ? 2 : op == kNe ? 5 : op == kLt ? 1 : op == kGt ? 4 : op == kLe ? 3 : 6;
}
inline bool IntCompare(uint8_t mask, int32_t a, int32_t b) {
    return (mask >> ((a >= b) + (a > b))) & 1;
}

// a + b or a - b (op kSub) without a branch, wrapping.
inline int32_t AddSub(uint8_t op, int32_t a, int32_t b) {
    static_assert(kAdd == 0 && kSub == 1, "the op is the negation mask's bit");
    uint32_t neg = 0u - static_cast<uint32_t>(op);
    return static_cast<int32_t>(U(a) + ((U(b) ^ neg) - neg));
}

bool IsIntArith(ScriptBuiltinOp b, uint8_t* op) {
    switch (b) {
        case kBuiltinIntAdd: *op = kAdd; return true;
        case kBuiltinIntSub: *op = kSub; return true;
        case kBuiltinIntMul: *op = kMul; return true;
        case kBuiltinIntDiv: *op = kDiv; return true;
        case kBuiltinIntRem: *op = kRem; return true;
        default: return false;
    }
}

bool IsIntCompare(ScriptBuiltinOp b, uint8_t* op) {
    switch (b) {
        case kBuiltinIntEq: *op = CompareMask(kEq); return true;
        case kBuiltinIntNe: *op = CompareMask(kNe); return true;
        case kBuiltinIntLt: *op = CompareMask(kLt); return true;
        case kBuiltinIntGt: *op = CompareMask(kGt); return true;
        case kBuiltinIntLe: *op = CompareMask(kLe); return true;
        case kBuiltinIntGe: *op = CompareMask(kGe); return true;
        default: return false;
    }
}

// One decoded instruction before fusion.
struct Decoded {
    uint8_t code = 0;  // opcode, mark removed
    uint32_t off = 0, len = 0;
    ScriptNative fn = nullptr;
    ScriptBuiltinOp builtin = kBuiltinNone;
    uint8_t mapped = 0;  // the engine's optimised opcode for the native, or 0
    int32_t i32 = 0;
    bool ok = false;  // well formed: operands inside the block and the frame
};

class CFastBuilder {
public:
    CFastBuilder(const uint8_t* block, const CScriptEngine& engine) : m_Engine(engine) {
        CodeBlockHeader h = ReadCodeBlockHeader(block);
        m_Code = block + kCodeHeaderSize;
        m_Fc = std::make_shared<ScriptFastCode>();
        m_Fc->engine = &engine;
        m_Fc->codeSize = h.codeSize;
        m_Fc->stackSize = h.stackSize;
    }

    std::shared_ptr<ScriptFastCode> Build();

private:
    void Decode();
    void Single(uint32_t i);
    // A source of a fused step: CONS_A of the int copy constructor or CONS_I of the int constant.
    bool Source(uint32_t i, uint8_t* isConst, int32_t* value) const;
    bool IsCall(uint32_t i) const {
        return i < m_Dec.size() && m_Dec[i].ok && (m_Dec[i].code == OP_CALL || m_Dec[i].code == OP_DBG_CALL) &&
               !m_Local[i];
    }
    bool IsBoolJFalse(uint32_t i) const {
        return i < m_Dec.size() && m_Dec[i].ok && m_Dec[i].code == OP_JFALSE &&
               (m_Dec[i].builtin == kBuiltinBoolTruth || m_Dec[i].mapped == OP_JFALSE_BOOL);
    }
    void Fuse(uint32_t i);
    // PUSH_A x; src; += or -=; int destroy at i.
    bool OpAssignAt(uint32_t i, int32_t* x, uint8_t* isConst, int32_t* value, uint8_t* op) const;
    // Takes a following SRC_LINE and then a following JUMP into the step at i.
    void Absorb(uint32_t i);
    uint32_t JumpEntry(uint32_t i) const {
        int64_t t = int64_t{m_Dec[i].off} + m_Dec[i].len + m_Dec[i].i32;
        if (t < 0 || t > m_Fc->codeSize) return kNoEntry;
        return m_Fc->entryAt[static_cast<uint32_t>(t)];
    }

    const CScriptEngine& m_Engine;
    const uint8_t* m_Code;
    std::shared_ptr<ScriptFastCode> m_Fc;
    std::vector<Decoded> m_Dec;
    std::vector<bool> m_Local;
    bool m_Complete = false;  // every instruction decoded up to the end of the code
};

void CFastBuilder::Decode() {
    ScriptFastCode& fc = *m_Fc;
    const uint32_t size = fc.codeSize;
    fc.code.assign(m_Code, m_Code + size);
    fc.markable.assign(size, 0);
    fc.entryAt.assign(size_t{size} + 1, kNoEntry);
    std::unordered_map<uint16_t, bool> seen;
    uint32_t off = 0;
    while (off < size) {
        const OpcodeInfo* info = GetOpcodeInfo(m_Code[off]);
        uint32_t len = InstructionLength(m_Code, size, off);
        if (!info || len == 0) break;  // the reference step reports it when it is reached
        Decoded d;
        d.code = info->code;
        d.off = off;
        d.len = len;
        d.ok = (info->flags & kOpExec) != 0;
        if (info->code <= OP_LCALL) {
            fc.markable[off] = 1;
            fc.code[off] = info->code;
        }
        bool local = false;
        if (info->flags & kOpNative) {
            uint16_t n = LoadLE16(m_Code + off + 1);
            d.fn = n < m_Engine.NativeCount() ? m_Engine.Native(n) : nullptr;
            if (!d.fn) d.ok = false;
            local = m_Engine.IsLocalNative(n);
            if (!seen.count(n)) {
                seen[n] = true;
                fc.natives.push_back({n, d.fn, local});
            }
            d.builtin = GetScriptBuiltinOp(d.fn);
            d.mapped = d.fn ? m_Engine.OpcodeForNative(d.fn) : 0;
        }
        if (info->layout == OpLayout::I32) d.i32 = static_cast<int32_t>(LoadLE32(m_Code + off + 1));
        if (info->layout == OpLayout::NativeI32) d.i32 = static_cast<int32_t>(LoadLE32(m_Code + off + 3));
        if (info->role == OpRole::Frame && (d.i32 < 0 || U(d.i32) > fc.stackSize)) d.ok = false;
        fc.entryAt[off] = static_cast<uint32_t>(m_Dec.size());
        m_Dec.push_back(d);
        m_Local.push_back(local);
        off += len;
    }
    fc.entryAt[size] = static_cast<uint32_t>(m_Dec.size());
    m_Complete = off == size;
}

void CFastBuilder::Single(uint32_t i) {
    const Decoded& d = m_Dec[i];
    FastEntry& e = m_Fc->entries[i];
    e.off = d.off;
    e.next = i + 1;
    e.fn = d.fn;
    e.a = d.i32;
    e.realKind = kFkSlow;
    if (!d.ok || m_Local[i]) return;
    const uint32_t frame = m_Fc->stackSize;
    auto fits = [&](uint32_t n) { return uint64_t(U(d.i32)) + n <= frame; };
    uint8_t op = 0;
    switch (d.code) {
        case OP_CALL:
        case OP_DBG_CALL:
            e.realKind = kFkCall;
            if (IsIntArith(d.builtin, &op)) {
                e.realKind = kFkIntBin;
                e.sub = op;
            } else if (IsIntCompare(d.builtin, &op)) {
                e.realKind = kFkIntCmp;
                e.sub = op;
            } else {
                switch (d.builtin) {
                    case kBuiltinIntNeg: e.realKind = kFkIntNeg; break;
                    case kBuiltinIntAbs: e.realKind = kFkIntAbs; break;
                    case kBuiltinIntAssign: e.realKind = kFkIntAssign; break;
                    case kBuiltinIntAddAssign: e.realKind = kFkIntOpAssign, e.sub = kAdd; break;
                    case kBuiltinIntSubAssign: e.realKind = kFkIntOpAssign, e.sub = kSub; break;
                    case kBuiltinIntDestroy: e.realKind = kFkDrop, e.sub = 4; break;
                    case kBuiltinBoolDestroy: e.realKind = kFkDrop, e.sub = 1; break;
                    case kBuiltinFloatDestroy:
                    case kBuiltinPointDestroy: e.realKind = kFkDrop, e.sub = 8; break;
                    case kBuiltinBoolAssign: e.realKind = kFkBoolAssign; break;
                    case kBuiltinBoolNot: e.realKind = kFkBoolNot; break;
                    case kBuiltinBoolAnd: e.realKind = kFkBoolBin, e.sub = kAnd; break;
                    case kBuiltinBoolOr: e.realKind = kFkBoolBin, e.sub = kOr; break;
                    case kBuiltinBoolXor: e.realKind = kFkBoolBin, e.sub = kXor; break;
                    case kBuiltinBoolToInt: e.realKind = kFkBoolToInt; break;
                    default: break;
                }
            }
            break;
        case OP_PUSH_A: e.realKind = kFkPushA; break;
        case OP_CONS_V:
            e.realKind = kFkConsV;
            if (d.builtin == kBuiltinIntCons || d.mapped == OP_PUSH_INT0) {
                e.realKind = kFkPushInt;
                e.a = 0;
            } else if (d.builtin == kBuiltinBoolCons) {
                e.realKind = kFkReserve;
                e.sub = 1;
            }
            break;
        case OP_CONS_I:
            if (d.builtin == kBuiltinIntConst) {
                e.realKind = kFkPushInt;
                break;
            }
            [[fallthrough]];
        case OP_CONS_F:
        case OP_CONS_S:
        case OP_CONS_B: {
            const uint8_t* in = m_Code + d.off;
            ScriptOperand op;
            if (d.code == OP_CONS_I) op.i = d.i32;
            if (d.code == OP_CONS_F) {
                uint64_t bits = LoadLE64(in + 3);
                std::memcpy(&op.f, &bits, 8);
            }
            if (d.code == OP_CONS_S) op.s = reinterpret_cast<const char*>(in + 3);
            if (d.code == OP_CONS_B) op.b = in[3] ? 1 : 0;
            if (d.code == OP_CONS_B && d.builtin == kBuiltinBoolConst) {
                e.realKind = kFkPushBool;
                e.a = op.b;
                break;
            }
            e.realKind = kFkConsConst;
            e.operand = static_cast<uint32_t>(m_Fc->operands.size());
            m_Fc->operands.push_back(op);
            break;
        }
        case OP_CONS_A:
            e.realKind = kFkConsA;
            if ((d.builtin == kBuiltinIntCopy || d.mapped == OP_PUSH_INT_VAR) && fits(4)) e.realKind = kFkPushIntVar;
            else if (d.mapped == OP_PUSH_REF_VAR && fits(kScriptRefSize)) e.realKind = kFkPushRefVar;
            else if (d.builtin == kBuiltinBoolCopy && fits(1)) e.realKind = kFkPushBoolVar;
            break;
        case OP_DEREF: e.realKind = kFkDeref; break;
        case OP_JUMP:
        case OP_JFALSE:
        case OP_JFALSE_BOOL:
        case OP_JFALSE_INT:
            e.target = JumpEntry(i);
            if (e.target == kNoEntry) break;
            if (d.code == OP_JUMP) e.realKind = kFkJump;
            else if (d.code == OP_JFALSE_BOOL || d.builtin == kBuiltinBoolTruth || d.mapped == OP_JFALSE_BOOL)
                e.realKind = kFkJFalseBool;
            else if (d.code == OP_JFALSE_INT || d.builtin == kBuiltinIntTruth || d.mapped == OP_JFALSE_INT)
                e.realKind = kFkJFalseInt;
            else e.realKind = kFkJFalse;
            break;
        case OP_NULL_INSTR: e.realKind = kFkNull; break;
        case OP_SRC_LINE: e.realKind = kFkSrcLine; break;
        case OP_PUSH_INT0:
            e.realKind = kFkPushInt;
            e.a = 0;
            break;
        case OP_PUSH_INT_VAR:
            if (fits(4)) e.realKind = kFkPushIntVar;
            break;
        case OP_PUSH_REF_VAR:
            if (fits(kScriptRefSize)) e.realKind = kFkPushRefVar;
            break;
        default: break;  // END, ENTERAS, LEAVEAS, LCALL: the reference step
    }
}

bool CFastBuilder::Source(uint32_t i, uint8_t* isConst, int32_t* value) const {
    if (i >= m_Dec.size()) return false;
    const FastEntry& e = m_Fc->entries[i];
    if (e.realKind == kFkPushIntVar && m_Dec[i].code == OP_CONS_A) {
        *isConst = 0;
        *value = e.a;
        return true;
    }
    if (e.realKind == kFkPushInt && m_Dec[i].code == OP_CONS_I) {
        *isConst = 1;
        *value = e.a;
        return true;
    }
    return false;
}

bool CFastBuilder::OpAssignAt(uint32_t i, int32_t* x, uint8_t* isConst, int32_t* value, uint8_t* op) const {
    const auto& en = m_Fc->entries;
    if (i >= m_Dec.size() || en[i].realKind != kFkPushA || !m_Dec[i].ok || en[i].a < 0) return false;
    if (uint64_t(U(en[i].a)) + 4 > m_Fc->stackSize || !Source(i + 1, isConst, value) || !IsCall(i + 2) ||
        !IsCall(i + 3) || m_Dec[i + 3].builtin != kBuiltinIntDestroy)
        return false;
    if (m_Dec[i + 2].builtin == kBuiltinIntAddAssign) *op = kAdd;
    else if (m_Dec[i + 2].builtin == kBuiltinIntSubAssign) *op = kSub;
    else return false;
    *x = en[i].a;
    return true;
}

void CFastBuilder::Fuse(uint32_t i) {
    FastEntry& e = m_Fc->entries[i];
    const auto& en = m_Fc->entries;
    const uint32_t frame = m_Fc->stackSize;
    auto take = [&](uint8_t kind, uint32_t count) {
        e.realKind = kind;
        e.count = static_cast<uint8_t>(count);
        e.next = i + count;
    };
    uint8_t ka, kb, kc, op, mask;
    int32_t va, vb, vc;
    // src; src; int arithmetic; src; int compare; JFALSE bool
    if (Source(i, &ka, &va) && Source(i + 1, &kb, &vb) && IsCall(i + 2) && IsIntArith(m_Dec[i + 2].builtin, &op) &&
        Source(i + 3, &kc, &vc) && IsCall(i + 4) && IsIntCompare(m_Dec[i + 4].builtin, &mask) && IsBoolJFalse(i + 5) &&
        en[i + 5].realKind == kFkJFalseBool) {
        e.aConst = ka, e.a = va, e.bConst = kb, e.b = vb, e.cConst = kc, e.c = vc, e.sub = op, e.mask = mask;
        e.target = en[i + 5].target;
        take(op == kDiv || op == kRem ? kFkBinCmpJump : kFkBinCmpJumpMul, 6);
        return;
    }
    // src; src; int compare; JFALSE bool
    if (Source(i, &ka, &va) && Source(i + 1, &kb, &vb) && IsCall(i + 2) && IsIntCompare(m_Dec[i + 2].builtin, &op) &&
        IsBoolJFalse(i + 3) && en[i + 3].realKind == kFkJFalseBool) {
        e.aConst = ka, e.a = va, e.bConst = kb, e.b = vb, e.sub = op, e.target = en[i + 3].target;
        take(kFkCmpJump, 4);
        return;
    }
    // src; src; int arithmetic
    if (Source(i, &ka, &va) && Source(i + 1, &kb, &vb) && IsCall(i + 2) && IsIntArith(m_Dec[i + 2].builtin, &op)) {
        e.aConst = ka, e.a = va, e.bConst = kb, e.b = vb, e.sub = op;
        take(kFkBinSrc, 3);
        return;
    }
    // src; int compare; JFALSE bool
    if (Source(i, &kb, &vb) && IsCall(i + 1) && IsIntCompare(m_Dec[i + 1].builtin, &op) && IsBoolJFalse(i + 2) &&
        en[i + 2].realKind == kFkJFalseBool) {
        e.bConst = kb, e.b = vb, e.sub = op, e.target = en[i + 2].target;
        take(kFkStackCmpJump, 3);
        return;
    }
    if (en[i].realKind == kFkPushA && m_Dec[i].ok && e.a >= 0) {
        int32_t x = e.a;
        // PUSH_A x; src; += or -=; int destroy, once or twice
        int32_t x1, x2;
        uint8_t op1, op2;
        if (OpAssignAt(i, &x1, &kb, &vb, &op1)) {
            e.bConst = kb, e.b = vb, e.sub = op1;
            if (OpAssignAt(i + 4, &x2, &kc, &vc, &op2)) {
                e.x2 = x2, e.cConst = kc, e.c = vc, e.sub2 = op2;
                take(kFkOpAssign2, 8);
                return;
            }
            take(kFkOpAssignSrc, 4);
            return;
        }
        // PUSH_A x; src; int =
        if (uint64_t(U(x)) + 4 <= frame && Source(i + 1, &kb, &vb) && IsCall(i + 2) &&
            m_Dec[i + 2].builtin == kBuiltinIntAssign) {
            e.bConst = kb, e.b = vb;
            take(kFkAssignSrc, 3);
            return;
        }
        // PUSH_A x; CONS_B k; bool =
        if (uint64_t(U(x)) + 1 <= frame && i + 1 < m_Dec.size() && en[i + 1].realKind == kFkPushBool &&
            IsCall(i + 2) && m_Dec[i + 2].builtin == kBuiltinBoolAssign) {
            e.b = en[i + 1].a;
            take(kFkBoolAssignK, 3);
            return;
        }
    }
    // CONS_A bool x; JFALSE bool
    if (en[i].realKind == kFkPushBoolVar && IsBoolJFalse(i + 1) && en[i + 1].realKind == kFkJFalseBool) {
        e.target = en[i + 1].target;
        take(kFkBoolVarJump, 2);
        return;
    }
}

void CFastBuilder::Absorb(uint32_t i) {
    std::vector<FastEntry>& en = m_Fc->entries;
    FastEntry& e = en[i];
    const uint32_t n = static_cast<uint32_t>(m_Dec.size());
    bool lineOk = false, jumpOk = false;
    switch (e.realKind) {
        case kFkCmpJump:
        case kFkStackCmpJump:
        case kFkBoolVarJump:
        case kFkBinCmpJump:
        case kFkBinCmpJumpMul:
        case kFkOpAssignSrc:
        case kFkOpAssign2:
        case kFkAssignSrc:
        case kFkBoolAssignK: lineOk = jumpOk = true; break;
        default: break;
    }
    if (lineOk && e.next < n && en[e.next].realKind == kFkSrcLine && e.count < 200) {
        const FastEntry& l = en[e.next];
        e.hasLine = 1;
        e.line = l.a;
        e.lineOff = l.off;
        e.count = static_cast<uint8_t>(e.count + 1);
        e.fallExtra = static_cast<uint8_t>(e.fallExtra + 1);
        e.next = l.next;
    }
    if (jumpOk && e.next < n && en[e.next].realKind == kFkJump && e.count < 200) {
        const FastEntry& j = en[e.next];
        e.count = static_cast<uint8_t>(e.count + 1);
        e.fallExtra = static_cast<uint8_t>(e.fallExtra + 1);
        e.next = j.target;
    }
}

std::shared_ptr<ScriptFastCode> CFastBuilder::Build() {
    Decode();
    ScriptFastCode& fc = *m_Fc;
    const uint32_t n = static_cast<uint32_t>(m_Dec.size());
    fc.entries.assign(size_t{n} + 1, FastEntry{});
    // Code that stops being decodable somewhere runs by the reference step only, which reports
    // the fault where it is reached.
    if (m_Complete) {
        for (uint32_t i = 0; i < n; ++i) Single(i);
        for (uint32_t i = 0; i < n; ++i) Fuse(i);
        for (uint32_t i = 0; i < n; ++i) Absorb(i);
        // A loop test whose body is one or two op= statements runs as one step per iteration.
        for (uint32_t i = 0; i < n; ++i) {
            FastEntry& e = fc.entries[i];
            if (e.realKind != kFkCmpJump || e.next >= n) continue;
            const FastEntry& b = fc.entries[e.next];
            if ((b.realKind != kFkOpAssignSrc && b.realKind != kFkOpAssign2) || b.hasLine || e.count + b.count > 200)
                continue;
            e.realKind = kFkCmpJumpOp;
            e.part2 = e.next;
            e.count = static_cast<uint8_t>(e.count + b.count);
            e.fallExtra = static_cast<uint8_t>(e.fallExtra + b.count);
            e.next = b.next;
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) fc.entries[i].off = m_Dec[i].off, fc.entries[i].next = i + 1;
    }
    // The sentinel after the last instruction; reaching it ends the script.
    FastEntry& end = fc.entries[n];
    end.off = fc.codeSize;
    end.realKind = kFkSlow;
    end.count = 0;
    end.next = n;
    for (FastEntry& e : fc.entries) {
        e.kind = (e.realKind == kFkSlow) ? kFkSlow : kFkMark;
        e.nextE = &fc.entries[e.next <= n ? e.next : n];
        e.part2E = &fc.entries[e.part2 <= n ? e.part2 : n];
        e.targetE = &fc.entries[e.target <= n ? e.target : n];
    }
    end.kind = kFkSlow;
    return m_Fc;
}

// The decoded form matches the block: same engine natives, same header sizes, same code bytes
// apart from executed marks.
bool StillMatches(const ScriptFastCode& fc, const uint8_t* block, const CScriptEngine& engine) {
    if (fc.engine != &engine) return false;
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    if (h.codeSize != fc.codeSize || h.stackSize != fc.stackSize) return false;
    const uint8_t* code = block + kCodeHeaderSize;
    for (uint32_t i = 0; i < fc.codeSize; ++i) {
        uint8_t b = fc.markable[i] ? static_cast<uint8_t>(code[i] & 0x7F) : code[i];
        if (b != fc.code[i]) return false;
    }
    for (const auto& u : fc.natives)
        if (engine.Native(u.index) != u.fn || engine.IsLocalNative(u.index) != u.local) return false;
    return true;
}

std::shared_ptr<ScriptFastCode> AcquireFastCode(const uint8_t* block, const CScriptEngine& engine) {
    auto& cache = FastCache();
    auto it = cache.find(block);
    if (it != cache.end()) {
        if (StillMatches(*it->second, block, engine)) return it->second;
        cache.erase(it);
    }
    if (cache.size() >= 256) {
        // Blocks freed without FreeCodeBlock leave entries behind; drop the ones nobody runs.
        for (auto j = cache.begin(); j != cache.end();) j = j->second.use_count() == 1 ? cache.erase(j) : std::next(j);
    }
    CFastBuilder builder(block, engine);
    auto fc = builder.Build();
    cache[block] = fc;
    return fc;
}

const ScriptOperand kNoOperand{};

}  // namespace

void ForgetScriptFastCode(const uint8_t* block) { FastCache().erase(block); }

// Without global CSE and cross-jumping GCC keeps one dispatch per step instead of merging them
// into one indirect jump that no predictor can follow.
#if defined(__GNUC__) && !defined(__clang__)
#define ZR_KEEP_DISPATCHES __attribute__((optimize("no-gcse", "no-crossjumping")))
#else
#define ZR_KEEP_DISPATCHES
#endif

ZR_KEEP_DISPATCHES void CInterpreter::RunFast(uint64_t& count, uint64_t& limit) {
    if (!m_Fast || m_Fast->codeSize != m_CodeSize || m_Fast->stackSize != m_StackSize) {
        m_Fast = AcquireFastCode(m_Block, m_Engine);
        if (m_Fast->codeSize != m_CodeSize || m_Fast->stackSize != m_StackSize) return;
    }
    static void* const kLabels[kFkCount] = {
        &&L_Mark,         &&L_Slow,           &&L_Call,        &&L_ConsV,          &&L_ConsConst,
        &&L_ConsA,        &&L_Deref,          &&L_Jump,        &&L_JFalse,         &&L_JFalseBool,
        &&L_JFalseInt,    &&L_Null,           &&L_SrcLine,     &&L_PushA,          &&L_PushInt,
        &&L_PushIntVar,   &&L_PushRefVar,     &&L_PushBool,    &&L_PushBoolVar,    &&L_Reserve,
        &&L_Drop,         &&L_IntBin,         &&L_IntCmp,      &&L_IntNeg,         &&L_IntAbs,
        &&L_IntAssign,    &&L_IntOpAssign,    &&L_BoolAssign,  &&L_BoolNot,        &&L_BoolBin,
        &&L_BoolToInt,    &&L_CmpJump,        &&L_StackCmpJump, &&L_BinSrc,        &&L_OpAssignSrc,
        &&L_AssignSrc,    &&L_BoolAssignK,    &&L_BoolVarJump, &&L_BinCmpJump,
        &&L_OpAssign2,    &&L_CmpJumpOp,      &&L_BinCmpJumpMul,
    };
    ScriptFastCode& fc = *m_Fast;
    FastEntry* const entries = fc.entries.data();
    uint8_t* const code = m_Block + kCodeHeaderSize;
    uint8_t* const base = m_Frame;
    const uint32_t size = m_StackSize;
    const uint16_t handle = m_StackHandle;
    CScriptStack& st = m_Stack;
    uint32_t sp = 0;
    uint64_t stop = 0;
    int64_t remaining = 0;
    FastEntry* e = nullptr;

    // A reference into this frame needs no lookup.
    auto resolve = [&](uint16_t h, int32_t o, uint32_t need) -> uint8_t* {
        if (h == handle) return (o >= 0 && uint64_t(U(o)) + need <= size) ? base + o : nullptr;
        return ResolveScriptRef({h, o}, need);
    };
    // A fused step's source: the constant in the entry or the variable at the frame offset,
    // chosen without a branch.
    auto src = [&](uint8_t isConst, const int32_t& v) -> int32_t {
        const uint8_t* q = isConst ? reinterpret_cast<const uint8_t*>(&v) : base + v;
        int32_t x;
        std::memcpy(&x, q, 4);
        return x;
    };

    // Every step ends in its own copy of the dispatch, so that each has its own indirect branch
    // to predict.
#define ZR_NEXT(to)                                    \
    do {                                               \
        e = (to);                                      \
        remaining -= e->count;                         \
        if (__builtin_expect(remaining < 0, 0)) goto L_Short; \
        goto* e->label;                                \
    } while (0)

    // The fall-through path of a step that took a SRC_LINE in.
#define ZR_FALL()                               \
    do {                                        \
        if (e->hasLine) {                       \
            m_SrcLine = e->line;                \
            RecordScriptLine(m_Block, e->line); \
            if (m_LineHook) {                   \
                st.sp = sp;                     \
                m_IP = e->lineOff;              \
                m_LineHook(*this, e->lineOff);  \
                sp = st.sp;                     \
            }                                   \
        }                                       \
        ZR_NEXT(e->nextE);                      \
    } while (0)
#define ZR_TAKEN()                      \
    do {                                \
        remaining += e->fallExtra;      \
        ZR_NEXT(e->targetE);            \
    } while (0)

L_Start:
    if (m_Status != kRunning || st.fault) return;
    stop = m_AtomicDepth > 0 ? 10 * limit + 10 : limit;
    if (count >= stop || m_IP >= m_CodeSize) return;
    remaining = static_cast<int64_t>(stop - count);
    sp = st.sp;
    if (fc.entryAt[m_IP] == kNoEntry) goto L_SlowAtIP;
    if (!entries[0].label) {
        for (FastEntry& x : fc.entries) x.label = kLabels[x.kind];
    }
    ZR_NEXT(&entries[fc.entryAt[m_IP]]);

L_Short:
    // Not enough budget left for the whole entry: the reference step goes on alone.
    remaining += e->count;
    if (remaining <= 0) goto L_Exit;
    m_IP = e->off;
    goto L_SlowAtIP;

L_Exit:
    // The next entry has not run: its instructions are not counted.
    st.sp = sp;
    m_IP = e->off;
    count = stop - static_cast<uint64_t>(remaining);
    return;

L_Mark:
    // Executed marks are set only by the reference step, so they come out exactly as the plain
    // loop leaves them: an entry runs fast once every instruction it covers carries its mark.
    for (uint32_t k = 0; k < e->count; ++k) {
        uint32_t o = e[k].off;
        if (fc.markable[o] && !(code[o] & kOpExecutedMark)) goto L_Slow;
    }
    e->kind = e->realKind;
    e->label = kLabels[e->kind];
    goto* e->label;

L_Slow:
    // Give back what the dispatch took; the reference step counts for itself.
    remaining += e->count;
    m_IP = e->off;
L_SlowAtIP:
    st.sp = sp;
    count = stop - static_cast<uint64_t>(remaining);
    if (!StepOne(count, limit)) return;
    goto L_Start;

L_Call : {
    st.sp = sp;
    m_IP = e->off;
    int r = e->fn(st, kNoOperand);
    sp = st.sp;
    if (st.fault) {
        if (r == kNativeDone) m_IP = e->nextE->off;
        Fail(ERR_STACK_BOUNDS);
        count = stop - static_cast<uint64_t>(remaining) - 1;
        return;
    }
    if (r == kNativeDone) ZR_NEXT(e->nextE);
    if (r == kNativeAbort) {
        m_Status = kAborted;
        count = stop - static_cast<uint64_t>(remaining);
        return;
    }
    ZR_NEXT(e);
}

L_ConsV : {
    st.sp = sp;
    m_IP = e->off;
    int r = e->fn(st, kNoOperand);
    sp = st.sp;
    if (st.fault) {
        if (r != kNativeAbort) m_IP = e->nextE->off;
        Fail(ERR_STACK_BOUNDS);
        count = stop - static_cast<uint64_t>(remaining) - 1;
        return;
    }
    if (r == kNativeAbort) {
        m_Status = kAborted;
        count = stop - static_cast<uint64_t>(remaining);
        return;
    }
    ZR_NEXT(e->nextE);
}

L_ConsConst : {
    st.sp = sp;
    m_IP = e->off;
    e->fn(st, fc.operands[e->operand]);
    sp = st.sp;
    if (st.fault) {
        m_IP = e->nextE->off;
        Fail(ERR_STACK_BOUNDS);
        count = stop - static_cast<uint64_t>(remaining) - 1;
        return;
    }
    ZR_NEXT(e->nextE);
}

L_ConsA : {
    st.sp = sp;
    m_IP = e->off;
    ScriptOperand op;
    op.addr = base + e->a;
    op.avail = size - U(e->a);
    int r = e->fn(st, op);
    sp = st.sp;
    if (st.fault) {
        if (r != kNativeAbort) m_IP = e->nextE->off;
        Fail(ERR_STACK_BOUNDS);
        count = stop - static_cast<uint64_t>(remaining) - 1;
        return;
    }
    if (r == kNativeAbort) {
        m_Status = kAborted;
        count = stop - static_cast<uint64_t>(remaining);
        return;
    }
    ZR_NEXT(e->nextE);
}

L_Deref : {
    if (sp < st.Floor() + kScriptRefSize) goto L_Slow;
    uint16_t h = LoadLE16(base + sp - 6);
    int32_t o = Ld32(base + sp - 4);
    uint32_t avail = 0;
    uint8_t* p;
    if (h == handle) {
        p = (o >= 0 && U(o) <= size) ? base + o : nullptr;
        avail = p ? size - U(o) : 0;
    } else {
        p = ResolveScriptRefAvail({h, o}, &avail);
    }
    sp -= kScriptRefSize;
    if (!p) {
        st.sp = sp;
        m_IP = e->off;
        m_Status = kAborted;
        count = stop - static_cast<uint64_t>(remaining);
        return;
    }
    st.sp = sp;
    m_IP = e->off;
    ScriptOperand op;
    op.addr = p;
    op.avail = avail;
    int r = e->fn(st, op);
    sp = st.sp;
    if (st.fault) {
        if (r != kNativeAbort) m_IP = e->nextE->off;
        Fail(ERR_STACK_BOUNDS);
        count = stop - static_cast<uint64_t>(remaining) - 1;
        return;
    }
    if (r == kNativeAbort) {
        m_Status = kAborted;
        count = stop - static_cast<uint64_t>(remaining);
        return;
    }
    ZR_NEXT(e->nextE);
}

L_Jump:
    ZR_NEXT(e->targetE);

L_JFalse : {
    st.sp = sp;
    m_IP = e->off;
    int truth = e->fn(st, kNoOperand);
    sp = st.sp;
    if (st.fault) {
        m_IP = truth == 0 ? e->targetE->off : e->nextE->off;
        Fail(ERR_STACK_BOUNDS);
        count = stop - static_cast<uint64_t>(remaining) - 1;
        return;
    }
    ZR_NEXT(truth == 0 ? e->targetE : e->nextE);
}

L_JFalseBool:
    if (sp < st.Floor() + 1) goto L_Slow;
    sp -= 1;
    ZR_NEXT(base[sp] == 0 ? e->targetE : e->nextE);

L_JFalseInt:
    if (sp < st.Floor() + 4) goto L_Slow;
    sp -= 4;
    ZR_NEXT(Ld32(base + sp) == 0 ? e->targetE : e->nextE);

L_Null:
    ZR_NEXT(e->nextE);

L_SrcLine:
    m_SrcLine = e->a;
    RecordScriptLine(m_Block, e->a);
    if (m_LineHook) {
        st.sp = sp;
        m_IP = e->off;
        m_LineHook(*this, e->off);
        sp = st.sp;
    }
    ZR_NEXT(e->nextE);

L_PushA:
    if (size - sp < kScriptRefSize) goto L_Slow;
    StoreLE16(base + sp, handle);
    St32(base + sp + 2, e->a);
    sp += kScriptRefSize;
    ZR_NEXT(e->nextE);

L_PushInt:
    if (size - sp < 4) goto L_Slow;
    St32(base + sp, e->a);
    sp += 4;
    ZR_NEXT(e->nextE);

L_PushIntVar:
    if (size - sp < 4) goto L_Slow;
    St32(base + sp, Ld32(base + e->a));
    sp += 4;
    ZR_NEXT(e->nextE);

L_PushRefVar:
    if (size - sp < kScriptRefSize) goto L_Slow;
    std::memmove(base + sp, base + e->a, kScriptRefSize);
    sp += kScriptRefSize;
    ZR_NEXT(e->nextE);

L_PushBool:
    if (size - sp < 1) goto L_Slow;
    base[sp++] = static_cast<uint8_t>(e->a);
    ZR_NEXT(e->nextE);

L_PushBoolVar:
    if (size - sp < 1) goto L_Slow;
    base[sp] = base[e->a] != 0 ? 1 : 0;
    ++sp;
    ZR_NEXT(e->nextE);

L_Reserve:
    if (size - sp < e->sub) goto L_Slow;
    std::memset(base + sp, 0, e->sub);  // a declared bool starts as zero, like its constructor
    sp += e->sub;
    ZR_NEXT(e->nextE);

L_Drop:
    if (sp < st.Floor() + e->sub) goto L_Slow;
    sp -= e->sub;
    ZR_NEXT(e->nextE);

L_IntBin : {
    if (sp < st.Floor() + 8) goto L_Slow;
    int32_t b = Ld32(base + sp - 4);
    if (b == 0 && (e->sub == kDiv || e->sub == kRem)) goto L_Call;  // the native reports it
    St32(base + sp - 8, IntArith(e->sub, Ld32(base + sp - 8), b));
    sp -= 4;
    ZR_NEXT(e->nextE);
}

L_IntCmp:
    if (sp < st.Floor() + 8) goto L_Slow;
    base[sp - 8] = IntCompare(e->sub, Ld32(base + sp - 8), Ld32(base + sp - 4)) ? 1 : 0;
    sp -= 7;
    ZR_NEXT(e->nextE);

L_IntNeg:
    if (sp < st.Floor() + 4) goto L_Slow;
    St32(base + sp - 4, static_cast<int32_t>(0u - U(Ld32(base + sp - 4))));
    ZR_NEXT(e->nextE);

L_IntAbs : {
    if (sp < st.Floor() + 4) goto L_Slow;
    int32_t a = Ld32(base + sp - 4);
    St32(base + sp - 4, a < 0 ? static_cast<int32_t>(0u - U(a)) : a);
    ZR_NEXT(e->nextE);
}

L_IntAssign : {
    if (sp < st.Floor() + 10) goto L_Slow;
    int32_t v = Ld32(base + sp - 4);
    sp -= 10;
    if (uint8_t* p = resolve(LoadLE16(base + sp), Ld32(base + sp + 2), 4)) St32(p, v);
    ZR_NEXT(e->nextE);
}

L_IntOpAssign : {
    if (sp < st.Floor() + 10) goto L_Slow;
    int32_t v = Ld32(base + sp - 4);
    sp -= 10;
    int32_t r = 0;
    if (uint8_t* p = resolve(LoadLE16(base + sp), Ld32(base + sp + 2), 4)) {
        r = AddSub(e->sub, Ld32(p), v);
        St32(p, r);
    }
    St32(base + sp, r);
    sp += 4;
    ZR_NEXT(e->nextE);
}

L_BoolAssign : {
    if (sp < st.Floor() + 7) goto L_Slow;
    uint8_t v = base[sp - 1];
    sp -= 7;
    if (uint8_t* p = resolve(LoadLE16(base + sp), Ld32(base + sp + 2), 1)) *p = v;
    ZR_NEXT(e->nextE);
}

L_BoolNot:
    if (sp < st.Floor() + 1) goto L_Slow;
    base[sp - 1] = base[sp - 1] == 0 ? 1 : 0;
    ZR_NEXT(e->nextE);

L_BoolBin : {
    if (sp < st.Floor() + 2) goto L_Slow;
    bool b = base[sp - 1] != 0, a = base[sp - 2] != 0;
    bool r = e->sub == kAnd ? (a && b) : e->sub == kOr ? (a || b) : (a != b);
    base[sp - 2] = r ? 1 : 0;
    sp -= 1;
    ZR_NEXT(e->nextE);
}

L_BoolToInt:
    if (sp < st.Floor() + 1 || size - (sp - 1) < 4) goto L_Slow;
    St32(base + sp - 1, base[sp - 1] ? 1 : 0);
    sp += 3;
    ZR_NEXT(e->nextE);

L_CmpJump : {
    if (size - sp < 8) goto L_Slow;
    int32_t a = src(e->aConst, e->a);
    St32(base + sp, a);
    int32_t b = src(e->bConst, e->b);
    St32(base + sp + 4, b);
    bool r = IntCompare(e->sub, a, b);
    base[sp] = r ? 1 : 0;
    if (r) ZR_FALL();
    ZR_TAKEN();
}

L_StackCmpJump : {
    if (sp < st.Floor() + 4 || size - sp < 4) goto L_Slow;
    int32_t b = src(e->bConst, e->b);
    St32(base + sp, b);
    bool r = IntCompare(e->sub, Ld32(base + sp - 4), b);
    base[sp - 4] = r ? 1 : 0;
    sp -= 4;
    if (r) ZR_FALL();
    ZR_TAKEN();
}

L_BinSrc : {
    if (size - sp < 8) goto L_Slow;
    int32_t a = src(e->aConst, e->a);
    St32(base + sp, a);
    int32_t b = src(e->bConst, e->b);
    St32(base + sp + 4, b);
    if (b == 0 && (e->sub == kDiv || e->sub == kRem)) {
        // Two pushes done; the native reports the division by zero.
        sp += 8;
        remaining += e->count - 2;
        m_IP = e[2].off;
        goto L_SlowAtIP;
    }
    St32(base + sp, IntArith(e->sub, a, b));
    sp += 4;
    ZR_NEXT(e->nextE);
}

L_OpAssignSrc : {
    if (size - sp < 10) goto L_Slow;
    StoreLE16(base + sp, handle);
    St32(base + sp + 2, e->a);
    int32_t v = src(e->bConst, e->b);
    St32(base + sp + 6, v);
    uint8_t* p = base + e->a;
    int32_t r = AddSub(e->sub, Ld32(p), v);
    St32(p, r);
    St32(base + sp, r);
    ZR_FALL();
}

L_CmpJumpOp : {
    if (size - sp < 10) goto L_Slow;
    int32_t a = src(e->aConst, e->a);
    St32(base + sp, a);
    int32_t b = src(e->bConst, e->b);
    St32(base + sp + 4, b);
    bool r = IntCompare(e->sub, a, b);
    base[sp] = r ? 1 : 0;
    if (!r) ZR_TAKEN();
    if (e->hasLine) {
        m_SrcLine = e->line;
        RecordScriptLine(m_Block, e->line);
        if (m_LineHook) {
            st.sp = sp;
            m_IP = e->lineOff;
            m_LineHook(*this, e->lineOff);
            sp = st.sp;
            // The hook may have changed what the statements need; go on step by step.
            if (size - sp < 10) {
                remaining += e->part2E->count;
                m_IP = e->part2E->off;
                goto L_SlowAtIP;
            }
        }
    }
    const FastEntry* p2 = e->part2E;
    StoreLE16(base + sp, handle);
    St32(base + sp + 2, p2->a);
    int32_t v = src(p2->bConst, p2->b);
    St32(base + sp + 6, v);
    uint8_t* p = base + p2->a;
    int32_t w = AddSub(p2->sub, Ld32(p), v);
    St32(p, w);
    St32(base + sp, w);
    if (p2->realKind == kFkOpAssign2) {
        StoreLE16(base + sp, handle);
        St32(base + sp + 2, p2->x2);
        v = src(p2->cConst, p2->c);
        St32(base + sp + 6, v);
        p = base + p2->x2;
        w = AddSub(p2->sub2, Ld32(p), v);
        St32(p, w);
        St32(base + sp, w);
    }
    ZR_NEXT(e->nextE);
}

L_OpAssign2 : {
    if (size - sp < 10) goto L_Slow;
    StoreLE16(base + sp, handle);
    St32(base + sp + 2, e->a);
    int32_t v = src(e->bConst, e->b);
    St32(base + sp + 6, v);
    uint8_t* p = base + e->a;
    int32_t r = AddSub(e->sub, Ld32(p), v);
    St32(p, r);
    St32(base + sp, r);
    StoreLE16(base + sp, handle);
    St32(base + sp + 2, e->x2);
    v = src(e->cConst, e->c);
    St32(base + sp + 6, v);
    p = base + e->x2;
    r = AddSub(e->sub2, Ld32(p), v);
    St32(p, r);
    St32(base + sp, r);
    ZR_FALL();
}

L_AssignSrc : {
    if (size - sp < 10) goto L_Slow;
    StoreLE16(base + sp, handle);
    St32(base + sp + 2, e->a);
    int32_t v = src(e->bConst, e->b);
    St32(base + sp + 6, v);
    St32(base + e->a, v);
    ZR_FALL();
}

L_BoolAssignK:
    if (size - sp < 7) goto L_Slow;
    StoreLE16(base + sp, handle);
    St32(base + sp + 2, e->a);
    base[sp + 6] = static_cast<uint8_t>(e->b);
    base[e->a] = static_cast<uint8_t>(e->b);
    ZR_FALL();

L_BoolVarJump : {
    if (size - sp < 1) goto L_Slow;
    uint8_t v = base[e->a] != 0 ? 1 : 0;
    base[sp] = v;
    if (v) ZR_FALL();
    ZR_TAKEN();
}

L_BinCmpJump : {
    if (size - sp < 8) goto L_Slow;
    int32_t a = src(e->aConst, e->a);
    St32(base + sp, a);
    int32_t b = src(e->bConst, e->b);
    St32(base + sp + 4, b);
    if (b == 0 && (e->sub == kDiv || e->sub == kRem)) {
        // Two pushes done; the native reports the division by zero.
        sp += 8;
        remaining += e->count - 2;
        m_IP = e[2].off;
        goto L_SlowAtIP;
    }
    int32_t v = IntArith(e->sub, a, b);
    St32(base + sp, v);
    int32_t c = src(e->cConst, e->c);
    St32(base + sp + 4, c);
    bool r = IntCompare(e->mask, v, c);
    base[sp] = r ? 1 : 0;
    if (r) ZR_FALL();
    ZR_TAKEN();
}

L_BinCmpJumpMul : {
    if (size - sp < 8) goto L_Slow;
    int32_t a = src(e->aConst, e->a);
    St32(base + sp, a);
    int32_t b = src(e->bConst, e->b);
    St32(base + sp + 4, b);
    // + - * only: no division, and no switch whose one jump would serve every operator.
    int32_t v = e->sub == kMul ? static_cast<int32_t>(U(a) * U(b)) : AddSub(e->sub, a, b);
    St32(base + sp, v);
    int32_t c = src(e->cConst, e->c);
    St32(base + sp + 4, c);
    bool r = IntCompare(e->mask, v, c);
    base[sp] = r ? 1 : 0;
    if (r) ZR_FALL();
    ZR_TAKEN();
}

#undef ZR_NEXT
#undef ZR_FALL
#undef ZR_TAKEN
}
