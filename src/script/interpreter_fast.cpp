#include "script/interpreter_fast.h"

#include "engine/core/le.h"
#include "script/builtin_types.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "script/script_line_trace.h"
#include "script/script_string.h"

#include <array>
#include <cstring>
#include <utility>
#include <unordered_map>
#include <vector>

// The helpers of RunFast go inline: GCC does not inline into a function with its own optimize
// options unless told to.
#if defined(__GNUC__)
#define ZR_INLINE __attribute__((always_inline))
#else
#define ZR_INLINE
#endif

// Every step here must leave the frame below the stack pointer, the stack pointer, the executed
// marks, the line records and the instruction count exactly as the reference steps would. Bytes
// above the stack pointer are scratch: values declared without a value start as zeros (their
// constructors write them), so nothing observable reads what an expression left there, and a
// fused step writes only the values that stay on the stack after it.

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
    kFkStackCmpJump,  // src; int compare; JFALSE bool (left operand already on the stack)
    kFkBinSrc,        // src; src; int + - * / % (the result stays on the stack)
    kFkStrCatConst,   // CONS_A str x; CONS_S text; str + str (the result stays on the stack)
    kFkStrCatInt,     // int-to-str; str + str (a str and an int on the stack; the result stays)
    // Statement-level steps: a whole int expression statement (x = e, x += e, x -= e) or a whole
    // int loop or branch test (e1 cmp e2, jump when false) as one step, specialised by
    // assignment, operator, comparison and operand kinds. Each comes twice: without and with the
    // SRC_LINE before it taken in (kStmtKinds apart).
    kFkStmt,                          // 39 kinds: assignment (= += -=) * kForms + form
    kFkTest = kFkStmt + 39,           // 12 kinds: a cmp b, comparison * 2 + (b constant)
    kFkTestOp = kFkTest + 12,         // 10 kinds: (a op b) cmp c
    kFkTestGen = kFkTestOp + 10,      // any other int test, as three-address micro-steps
    kFkBoolAssignK,                   // PUSH_A x; CONS_B k; bool =
    kFkBoolVarJump,                   // CONS_A bool x; JFALSE bool
    kFkStmtLine = kFkStmt + 64,       // the same 64 kinds with their SRC_LINE
    // A loop's step statement (x += k, x -= k, x = x + k, x = x - k) and the test of x its back
    // edge leads to (x cmp b), as one step: comparison * 2 + (b constant), then the same 12 kinds
    // with the statement's SRC_LINE taken in. The test's true branch goes back into the body.
    kFkLoop = kFkStmtLine + 64,
    kFkLoopLine = kFkLoop + 12,
    kFkCount = kFkLoopLine + 12
};

// The forms of a statement's value: a variable, a constant, a op b (op * 2 + b constant), or
// micro-steps (kFormGen).
enum : uint8_t { kFormV = 0, kFormK = 1, kFormOp = 2, kFormGen = 12, kForms = 13 };
enum : uint8_t { kAsgSet = 0, kAsgAdd = 1, kAsgSub = 2 };

// Int operations by the built-in that computes them.
enum IntOp : uint8_t { kAdd, kSub, kMul, kDiv, kRem, kEq, kNe, kLt, kGt, kLe, kGe, kAnd, kOr, kXor, kNeg, kAbs,
                       kGetChr, kStrLen };

constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// The fields a step reads on its fast path come first, within one cache line.
struct FastEntry {
    // Filled once the entries are final: the step to run (null until the interpreter first meets
    // the entry) and where a step entered from the one before it in a run starts.
    const void* label = nullptr;
    const void* body = nullptr;
    FastEntry* nextE = nullptr;      // the step `next` names
    FastEntry* targetE = nullptr;    // the step `target` names
    const struct FastMicro* micro = nullptr;  // a general step's first micro-step
    uint32_t runCount = 1;           // instructions from this step to the end of its run (see Build)
    uint32_t spMax = 0;              // the highest stack pointer at which the covered pushes fit
    int32_t a = 0, b = 0, c = 0;
    int32_t x = 0;                   // a statement's variable
    uint8_t count = 1;               // original instructions covered
    bool fall = false;               // `next` is the step right after this one, in the same run
    uint8_t aConst = 0, bConst = 0, cConst = 0;  // the operands' kinds: frame offset, constant, temporary
    uint8_t mask = 0;                // a comparison (CompareMask)
    uint8_t sub = 0;                 // IntOp, or a size
    uint8_t hasLine = 0;             // the step starts with a SRC_LINE taken in
    TScriptLineRecord lineRecord{};  // that line's record: {block, line}
    uint8_t kind = kFkSlow;
    uint8_t realKind = kFkSlow;
    uint8_t progLen = 0;
    uint32_t prog = 0;               // micro-steps of the general statement and test steps
    uint32_t off = 0;                // code offset of the first covered instruction
    uint32_t next = 0;               // entry after the covered instructions
    uint32_t target = 0;
    int32_t line = 0;
    uint32_t lineOff = 0;
    uint32_t first = 0;              // the entry (instruction index) of the first covered instruction
    uint32_t operand = 0;            // index into the constant operands
    ScriptNative fn = nullptr;
    // A loop step: its statement is x += y, covering stmtCount instructions from `first`; its
    // test covers the rest from loopTest. `direct`: the body is a general step, which the back
    // edge enters at its first micro-step (after the body's stack check); 2: the loop's passes
    // run in a loop of their own (see TightLoop).
    int32_t y = 0;
    uint8_t stmtCount = 0, direct = 0;
    uint32_t loopTest = 0;
    uint32_t tight = 0;  // with direct 2: the loop's entry in the decoded code's list
};

constexpr bool IsLoopStep(uint8_t kind) { return kind >= kFkLoop && kind < kFkCount; }

// A statement or test step that runs micro-steps (a kind without its SRC_LINE).
constexpr bool IsGeneral(uint8_t kind) {
    return kind == kFkTestGen || (kind >= kFkStmt && kind < kFkTest && (kind - kFkStmt) % kForms == kFormGen);
}

// One three-address micro-step of a general expression: temporary[dst] = a op b. Operand
// kinds: 0 a frame offset, 1 a constant, 2 an earlier micro-step's temporary. A statement's
// micro-steps run threaded, each ending in a jump to the next one's handler (chosen by
// operator and operand kinds when the code is decoded); a last step hands back to the
// statement. A division or remainder by a constant other than 0, 1 and -1 multiplies by the
// constant's reciprocal instead of dividing.
struct FastMicro {
    const void* label = nullptr;  // the handler, filled by the interpreter
    uint64_t magic = 0;           // 2^64 / |b| rounded up, for a constant divisor
    int32_t a = 0, b = 0;
    uint32_t absB = 0;            // |b| of a constant divisor
    uint8_t op = 0;               // IntOp, or kNeg / kAbs / kStrLen (b unused)
    uint8_t ka = 0, kb = 0;
    uint8_t dst = 0;
    uint16_t at = 0;              // kGetChr, kStrLen: where the text's copy would go, above the stack pointer
    uint8_t code = 0;             // which handler (MicroCode)
    uint8_t back = 0;             // the hand-back: where the statement goes on (BackIndex)
    // The last micro-step of a statement whose value it computes assigns that value itself, as
    // x = (x & keep) + (v ^ neg) - neg (=: 0, 0; +=: all ones, 0; -=: all ones, all ones).
    uint8_t last = 0;
    uint32_t keep = 0, neg = 0;
};

// Handlers: op * 9 + ka * 3 + kb for + - * / %, then negation and absolute value by ka, then
// division and remainder by a reciprocal by ka, then the hand-back, then a str variable's
// character at an int (by kb) and its length.
constexpr uint8_t kMicroNeg = 45, kMicroDivK = 51, kMicroReturn = 57, kMicroGetChr = 58, kMicroStrLen = 61,
                  kMicroCodes = 62;

uint8_t MicroCode(FastMicro& m) {
    if (m.op == kGetChr) return static_cast<uint8_t>(kMicroGetChr + m.kb);
    if (m.op == kStrLen) return kMicroStrLen;
    if (m.op == kNeg || m.op == kAbs) return static_cast<uint8_t>(kMicroNeg + (m.op - kNeg) * 3 + m.ka);
    if ((m.op == kDiv || m.op == kRem) && m.kb == 1 && m.b != 0 && m.b != 1 && m.b != -1) {
        m.absB = m.b < 0 ? 0u - static_cast<uint32_t>(m.b) : static_cast<uint32_t>(m.b);
        m.magic = UINT64_MAX / m.absB + 1;
        // The remainder takes the dividend sign-extended, which needs one more for a power of two.
        if (m.op == kRem && (m.absB & (m.absB - 1)) == 0) m.magic += 1;
        return static_cast<uint8_t>(kMicroDivK + (m.op == kRem) * 3 + m.ka);
    }
    return static_cast<uint8_t>(m.op * 9 + m.ka * 3 + m.kb);
}

// A general step's last micro-step jumps straight back into the statement that ran it: one
// place per assignment and for the test, without and with the SRC_LINE taken in.
enum : uint8_t { kBackSet = 0, kBackAdd = 1, kBackSub = 2, kBackTest = 3, kBackLine = 4, kBackCount = 8 };

constexpr uint32_t kMaxMicro = 16;
constexpr uint32_t kMaxRun = 48;  // instructions in a run of statement-level steps

// The passes of a loop whose body is one int statement of one or two arithmetic micro-steps,
// followed by its loop step: x = a op b, or x = (a op b) op2 c (either side of op2 the first
// result), x assigned by =, += or -=; then i += y and i cmp bound. The statement's variable and
// the loop's stay in registers from pass to pass; every other variable a pass reads is written
// nowhere in the loop, so it is read once.
enum : uint8_t { kRoleX = 0, kRoleI = 1, kRoleVar = 2, kRoleK = 3, kRoleT = 4 };
enum : uint8_t { kTightDone = 0, kTightShort = 1, kTightRef = 2 };
enum : uint8_t { kTight2DivR = 5, kTight2RemR = 6, kTight2None = 7 };
struct TightLoop;
// Runs passes until the test fails (kTightDone), the budget does not hold a whole pass
// (kTightShort) or a pass would divide by zero (kTightRef, the pass not begun).
using TightRun = uint8_t (*)(const TightLoop&, const uint8_t* base, int64_t& remaining, int32_t& x, int32_t& i,
                             int32_t& srcLine);
struct TightLoop {
    TightRun run = nullptr;
    uint8_t ra = 0, rb = 0, rc = 0, rd = 0, rBound = 0;  // the operands' roles (kRole*)
    int32_t a = 0, b = 0, c = 0, d = 0, bound = 0;        // frame offsets or constants
    uint64_t magic = 0;                                    // a constant divisor's reciprocal
    uint32_t absB = 0;
    int32_t divisor = 0;
    uint8_t asg = 0, mask = 0;
    int32_t y = 0;
    int64_t cost = 0;  // instructions of a pass
    bool bodyLine = false, stepLine = false;
    TScriptLineRecord bodyRecord{}, stepRecord{};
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
    std::vector<FastEntry> steps;    // the entries in the order the interpreter runs them
    std::vector<uint32_t> stepOf;    // entry -> step
    std::vector<uint32_t> entryAt;   // code offset -> entry, kNoEntry between instructions
    std::vector<ScriptOperand> operands;
    std::vector<FastMicro> micro;
    std::vector<TightLoop> tight;
};

namespace {

std::unordered_map<const uint8_t*, std::shared_ptr<ScriptFastCode>>& FastCache() {
    static std::unordered_map<const uint8_t*, std::shared_ptr<ScriptFastCode>> cache;
    return cache;
}

ZR_INLINE inline int32_t Ld32(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }
ZR_INLINE inline void St32(uint8_t* p, int32_t v) { StoreLE32(p, static_cast<uint32_t>(v)); }
ZR_INLINE inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// The built-ins' arithmetic: 32-bit wrap, and the smallest int divided by -1 gives itself with
// remainder 0. Division by 0 never reaches here (the native reports it).
ZR_INLINE inline int32_t IntArith(uint8_t op, int32_t a, int32_t b) {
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
// Position of a comparison in the order Eq, Ne, Lt, Gt, Le, Ge.
constexpr uint32_t CompareIndex(uint8_t mask) {
    return mask == 2 ? 0 : mask == 5 ? 1 : mask == 1 ? 2 : mask == 4 ? 3 : mask == 3 ? 4 : 5;
}
ZR_INLINE inline bool IntCompare(uint8_t mask, int32_t a, int32_t b) {
    return (mask >> ((a >= b) + (a > b))) & 1;
}

// a + b or a - b (op kSub) without a branch, wrapping.
ZR_INLINE inline int32_t AddSub(uint8_t op, int32_t a, int32_t b) {
    static_assert(kAdd == 0 && kSub == 1, "the op is the negation mask's bit");
    uint32_t neg = 0u - static_cast<uint32_t>(op);
    return static_cast<int32_t>(U(a) + ((U(b) ^ neg) - neg));
}

ZR_INLINE inline int32_t TightPick(uint8_t role, int32_t x, int32_t i, int32_t t, int32_t fixed) {
    return role == kRoleX ? x : role == kRoleI ? i : role == kRoleT ? t : fixed;
}

// XSET: the statement assigns with = and its first operand is its own variable (s = (s + i) % m),
// chosen when the code is decoded, so that the variable's value goes from pass to pass through
// the arithmetic alone, with no select of an operand or an assignment on the way.
template <uint8_t OP1, uint8_t OP2, bool XSET>
uint8_t RunTightLoop(const TightLoop& k, const uint8_t* base, int64_t& remainingIo, int32_t& xio, int32_t& iio,
                     int32_t& srcLine) {
    // Everything a pass reads is in locals: nothing the pass stores (the line ring) can change it.
    auto fixed = [&](uint8_t role, int32_t v) { return role == kRoleVar ? Ld32(base + v) : v; };
    const int32_t fa = fixed(k.ra, k.a), fb = fixed(k.rb, k.b), fc = fixed(k.rc, k.c), fd = fixed(k.rd, k.d),
                  fBound = fixed(k.rBound, k.bound);
    const uint8_t ra = k.ra, rb = k.rb, rc = k.rc, rd = k.rd, rBound = k.rBound, asg = k.asg, mask = k.mask;
    const uint64_t magic = k.magic;
    const uint32_t absB = k.absB, y = U(k.y);
    const bool negDivisor = k.divisor < 0, lines = k.bodyLine || k.stepLine;
    const int64_t cost = k.cost;
    int64_t remaining = remainingIo;
    int32_t x = xio, i = iio;
    uint8_t why;
    for (;;) {
        if (remaining < cost) {
            why = kTightShort;
            break;
        }
        const int32_t b = TightPick(rb, x, i, 0, fb);
        if ((OP1 == kDiv || OP1 == kRem) && b == 0) {
            why = kTightRef;
            break;
        }
        const int32_t t = IntArith(OP1, XSET ? x : TightPick(ra, x, i, 0, fa), b);
        int32_t v;
        if constexpr (OP2 == kTight2None) {
            v = t;
        } else if constexpr (OP2 == kTight2DivR) {
            const uint32_t ut = t < 0 ? 0u - U(t) : U(t);
            const uint32_t q = static_cast<uint32_t>((static_cast<unsigned __int128>(magic) * ut) >> 64);
            v = static_cast<int32_t>((t < 0) != negDivisor ? 0u - q : q);
        } else if constexpr (OP2 == kTight2RemR) {
            const uint64_t low = magic * static_cast<uint64_t>(static_cast<int64_t>(t));
            const uint32_t r = static_cast<uint32_t>((static_cast<unsigned __int128>(low) * absB) >> 64);
            v = static_cast<int32_t>(r - ((absB - 1) & U(t >> 31)));
        } else {
            const int32_t d = TightPick(rd, x, i, t, fd);
            if ((OP2 == kDiv || OP2 == kRem) && d == 0) {
                why = kTightRef;
                break;
            }
            v = IntArith(OP2, TightPick(rc, x, i, t, fc), d);
        }
        remaining -= cost;
        if (__builtin_expect(lines, 0)) {
            if (k.bodyLine) {
                srcLine = k.bodyRecord.line;
                RecordScriptLineRecord(k.bodyRecord);
            }
        }
        x = XSET || asg == kAsgSet ? v : asg == kAsgAdd ? static_cast<int32_t>(U(x) + U(v)) : static_cast<int32_t>(U(x) - U(v));
        if (__builtin_expect(lines, 0)) {
            if (k.stepLine) {
                srcLine = k.stepRecord.line;
                RecordScriptLineRecord(k.stepRecord);
            }
        }
        i = static_cast<int32_t>(U(i) + y);
        if (!IntCompare(mask, i, TightPick(rBound, x, i, 0, fBound))) {
            why = kTightDone;
            break;
        }
    }
    remainingIo = remaining;
    xio = x;
    iio = i;
    return why;
}

template <uint8_t OP1, bool XSET, size_t... OP2>
constexpr std::array<TightRun, sizeof...(OP2)> TightRow(std::index_sequence<OP2...>) {
    return {&RunTightLoop<OP1, static_cast<uint8_t>(OP2), XSET>...};
}
template <bool XSET> constexpr std::array<std::array<TightRun, 8>, 5> TightTable() {
    return {TightRow<kAdd, XSET>(std::make_index_sequence<8>{}), TightRow<kSub, XSET>(std::make_index_sequence<8>{}),
            TightRow<kMul, XSET>(std::make_index_sequence<8>{}), TightRow<kDiv, XSET>(std::make_index_sequence<8>{}),
            TightRow<kRem, XSET>(std::make_index_sequence<8>{})};
}
// By XSET, the first operator (+ - * / %) and the second (+ - * / %, / and % by a reciprocal,
// none).
const std::array<std::array<TightRun, 8>, 5> kTightRuns[2] = {TightTable<false>(), TightTable<true>()};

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
    // A whole int statement or test starting at i, as one statement-level step.
    bool Statement(uint32_t i);
    // A loop's step statement s and the test t its back edge leads to, as one loop step.
    static bool FuseLoop(const FastEntry& s, const FastEntry& t, FastEntry* out);
    uint32_t JumpEntry(uint32_t i) const {
        int64_t t = int64_t{m_Dec[i].off} + m_Dec[i].len + m_Dec[i].i32;
        if (t < 0 || t > m_Fc->codeSize) return kNoEntry;
        return m_Fc->entryAt[static_cast<uint32_t>(t)];
    }

    const CScriptEngine& m_Engine;
    const uint8_t* m_Code;
    std::shared_ptr<ScriptFastCode> m_Fc;
    std::vector<Decoded> m_Dec;
    std::vector<FastEntry> m_Single;  // the entries before fusion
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
    const FastEntry& e = m_Single[i];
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

bool CFastBuilder::Statement(uint32_t i) {
    const std::vector<FastEntry>& sg = m_Single;
    const uint32_t n = static_cast<uint32_t>(m_Dec.size());
    const uint32_t frame = m_Fc->stackSize;
    // The covered instructions, symbolically: what each leaves on the stack.
    struct Item {
        uint8_t what;  // 0 the statement's variable (a reference), 1 an int, 2 a comparison's bool,
                       // 3 a copy of a str variable (at v) pushed at byte lk above the stack pointer
        uint8_t kind;  // of an int: FastMicro's operand kinds
        int32_t v;
        uint8_t mask;  // of a bool: the comparison of the two ints below
        uint8_t lk, rk;
        int32_t lv, rv;
    };
    Item stack[kMaxMicro + 2];
    uint32_t depth = 0;  // items
    uint32_t bytes = 0, peak = 0;
    std::vector<FastMicro> prog;
    FastEntry e = m_Fc->entries[i];
    auto operand = [&](const Item& it, uint8_t* k, int32_t* v) {
        *k = it.kind;
        *v = it.v;
    };
    for (uint32_t k = i; k < n && k - i < 190; ++k) {
        const Decoded& d = m_Dec[k];
        if (!d.ok || m_Local[k]) return false;
        uint8_t isConst = 0, op = 0;
        int32_t value = 0;
        if (k == i && sg[k].realKind == kFkPushA && d.i32 >= 0 && uint64_t(U(d.i32)) + 4 <= frame) {
            stack[depth++] = Item{0, 0, d.i32, 0, 0, 0, 0, 0};
            bytes += kScriptRefSize;
        } else if (d.code == OP_CONS_A && d.builtin == kBuiltinStrCopy && d.i32 >= 0 &&
                   uint64_t(U(d.i32)) + 4 <= frame && bytes <= 0xFFFF) {
            // Read in place by the built-in that takes it: the copy would be pushed and popped
            // again, its reference added and dropped.
            if (depth >= kMaxMicro + 2) return false;
            stack[depth++] = Item{3, 0, d.i32, 0, static_cast<uint8_t>(0), 0, static_cast<int32_t>(bytes), 0};
            bytes += 8;
        } else if (IsCall(k) && d.builtin == kBuiltinStrLen) {
            if (depth < 1 || stack[depth - 1].what != 3 || prog.size() >= kMaxMicro) return false;
            FastMicro m;
            m.op = kStrLen;
            m.a = stack[depth - 1].v;
            m.at = static_cast<uint16_t>(stack[depth - 1].lv);
            stack[depth - 1] = Item{1, 2, static_cast<int32_t>(prog.size()), 0, 0, 0, 0, 0};
            prog.push_back(m);
            bytes -= 4;
        } else if (IsCall(k) && d.builtin == kBuiltinStrGetChr) {
            if (depth < 2 || stack[depth - 1].what != 1 || stack[depth - 2].what != 3 || prog.size() >= kMaxMicro)
                return false;
            FastMicro m;
            m.op = kGetChr;
            m.a = stack[depth - 2].v;
            m.at = static_cast<uint16_t>(stack[depth - 2].lv);
            operand(stack[depth - 1], &m.kb, &m.b);
            depth -= 2;
            stack[depth++] = Item{1, 2, static_cast<int32_t>(prog.size()), 0, 0, 0, 0, 0};
            prog.push_back(m);
            bytes -= 8;
        } else if (Source(k, &isConst, &value)) {
            if (depth >= kMaxMicro + 2) return false;
            stack[depth++] = Item{1, isConst, value, 0, 0, 0, 0, 0};
            bytes += 4;
        } else if (IsCall(k) && IsIntArith(d.builtin, &op)) {
            if (depth < 2 || stack[depth - 1].what != 1 || stack[depth - 2].what != 1 || prog.size() >= kMaxMicro)
                return false;
            FastMicro m;
            m.op = op;
            operand(stack[depth - 2], &m.ka, &m.a);
            operand(stack[depth - 1], &m.kb, &m.b);
            depth -= 2;
            stack[depth++] = Item{1, 2, static_cast<int32_t>(prog.size()), 0, 0, 0, 0, 0};
            prog.push_back(m);
            bytes -= 4;
        } else if (IsCall(k) && (d.builtin == kBuiltinIntNeg || d.builtin == kBuiltinIntAbs)) {
            if (depth < 1 || stack[depth - 1].what != 1 || prog.size() >= kMaxMicro) return false;
            FastMicro m;
            m.op = d.builtin == kBuiltinIntNeg ? kNeg : kAbs;
            operand(stack[depth - 1], &m.ka, &m.a);
            m.kb = 1;
            stack[depth - 1] = Item{1, 2, static_cast<int32_t>(prog.size()), 0, 0, 0, 0, 0};
            prog.push_back(m);
        } else if (IsCall(k) && IsIntCompare(d.builtin, &op)) {
            if (depth < 2 || stack[depth - 1].what != 1 || stack[depth - 2].what != 1) return false;
            Item b{2, 0, 0, op, 0, 0, 0, 0};
            operand(stack[depth - 2], &b.lk, &b.lv);
            operand(stack[depth - 1], &b.rk, &b.rv);
            depth -= 2;
            stack[depth++] = b;
            bytes -= 7;
        } else if (IsCall(k) && (d.builtin == kBuiltinIntAssign ||
                                 ((d.builtin == kBuiltinIntAddAssign || d.builtin == kBuiltinIntSubAssign) &&
                                  IsCall(k + 1) && m_Dec[k + 1].builtin == kBuiltinIntDestroy))) {
            // The end of a statement: x = e, or x op= e and the drop of its value.
            if (depth != 2 || stack[0].what != 0 || stack[1].what != 1) return false;
            e.x = stack[0].v;
            const uint32_t asg = d.builtin == kBuiltinIntAssign      ? kAsgSet
                                 : d.builtin == kBuiltinIntAddAssign ? kAsgAdd
                                                                     : kAsgSub;
            e.count = static_cast<uint8_t>(k - i + (d.builtin == kBuiltinIntAssign ? 1 : 2));
            e.next = i + e.count;
            // A JUMP after the statement (a loop's back edge, the end of a branch) is taken in.
            if (e.next < n && sg[e.next].realKind == kFkJump) {
                e.count = static_cast<uint8_t>(e.count + 1);
                e.next = sg[e.next].target;
            }
            const Item& v = stack[1];
            uint32_t form;
            if (prog.empty() && v.kind != 2) {
                form = v.kind == 0 ? kFormV : kFormK;
                e.b = v.v;
            } else if (prog.size() == 1 && v.kind == 2 && prog[0].ka == 0 && prog[0].kb != 2 && prog[0].op <= kRem) {
                form = kFormOp + prog[0].op * 2u + prog[0].kb;
                e.a = prog[0].a;
                e.b = prog[0].b;
            } else {
                form = kFormGen;
                e.aConst = v.kind;
                e.a = v.v;
            }
            e.realKind = static_cast<uint8_t>(kFkStmt + asg * kForms + form);
            break;
        } else if ((sg[k].realKind == kFkJFalseBool && depth == 1 && stack[0].what == 2) ||
                   (sg[k].realKind == kFkJFalseInt && depth == 1 && stack[0].what == 1)) {
            // The end of a test: a comparison, or an int's truth (its comparison with 0).
            Item t = stack[0];
            if (t.what == 1) t = Item{2, 0, 0, CompareMask(kNe), t.kind, 1, t.v, 0};
            e.mask = t.mask;
            e.count = static_cast<uint8_t>(k - i + 1);
            e.next = i + e.count;
            e.target = sg[k].target;
            if (prog.empty() && t.lk == 0 && t.rk != 2) {
                e.realKind = static_cast<uint8_t>(kFkTest + CompareIndex(t.mask) * 2 + t.rk);
                e.a = t.lv;
                e.b = t.rv;
            } else if (prog.size() == 1 && t.lk == 2 && prog[0].ka == 0 && prog[0].kb != 2 && prog[0].op <= kRem &&
                       t.rk != 2) {
                e.realKind = static_cast<uint8_t>(kFkTestOp + prog[0].op * 2 + prog[0].kb);
                e.a = prog[0].a;
                e.b = prog[0].b;
                e.cConst = t.rk;
                e.c = t.rv;
            } else {
                e.realKind = kFkTestGen;
                e.aConst = t.lk;
                e.a = t.lv;
                e.cConst = t.rk;
                e.c = t.rv;
            }
            break;
        } else {
            return false;
        }
        peak = bytes > peak ? bytes : peak;
    }
    if (e.realKind < kFkStmt || peak > frame) return false;
    e.spMax = frame - peak;
    if (IsGeneral(e.realKind)) {
        e.prog = static_cast<uint32_t>(m_Fc->micro.size());
        e.progLen = static_cast<uint8_t>(prog.size());
        for (size_t k = 0; k < prog.size(); ++k) {
            prog[k].dst = static_cast<uint8_t>(k);
            prog[k].code = MicroCode(prog[k]);
        }
        // A statement's value from its last micro-step (any arithmetic one) is assigned there.
        const bool stmt = e.realKind != kFkTestGen;
        if (stmt && e.aConst == 2 && U(e.a) + 1 == prog.size() && prog.back().code < kMicroReturn) {
            const uint32_t asg = (e.realKind - kFkStmt) / kForms;
            prog.back().last = 1;
            prog.back().keep = asg == kAsgSet ? 0u : ~0u;
            prog.back().neg = asg == kAsgSub ? ~0u : 0u;
        }
        FastMicro back;
        back.code = kMicroReturn;
        back.back = e.realKind == kFkTestGen ? static_cast<uint8_t>(kBackTest) : static_cast<uint8_t>((e.realKind - kFkStmt) / kForms);
        prog.push_back(back);
        m_Fc->micro.insert(m_Fc->micro.end(), prog.begin(), prog.end());
    }
    m_Fc->entries[i] = e;
    return true;
}

void CFastBuilder::Fuse(uint32_t i) {
    FastEntry& e = m_Fc->entries[i];
    const std::vector<FastEntry>& sg = m_Single;
    const uint32_t frame = m_Fc->stackSize;
    const uint32_t n = static_cast<uint32_t>(m_Dec.size());
    auto take = [&](uint8_t kind, uint32_t count) {
        e.realKind = kind;
        e.count = static_cast<uint8_t>(count);
        e.next = i + count;
    };
    if (Statement(i)) return;
    uint8_t ka, kb, op;
    int32_t va, vb;
    // Pieces of statements the statement steps do not cover (a string expression's int part,
    // a slice that began inside a statement). They leave their results on the stack.
    // src; src; int arithmetic
    if (Source(i, &ka, &va) && Source(i + 1, &kb, &vb) && IsCall(i + 2) && IsIntArith(m_Dec[i + 2].builtin, &op)) {
        e.aConst = ka, e.a = va, e.bConst = kb, e.b = vb, e.sub = op;
        take(kFkBinSrc, 3);
        return;
    }
    // src; int compare; JFALSE bool
    if (Source(i, &kb, &vb) && IsCall(i + 1) && IsIntCompare(m_Dec[i + 1].builtin, &op) && IsBoolJFalse(i + 2) &&
        sg[i + 2].realKind == kFkJFalseBool) {
        e.bConst = kb, e.b = vb, e.sub = op, e.target = sg[i + 2].target;
        take(kFkStackCmpJump, 3);
        return;
    }
    // PUSH_A x; CONS_B k; bool =, and a JUMP after it
    if (sg[i].realKind == kFkPushA && m_Dec[i].ok && e.a >= 0 && uint64_t(U(e.a)) + 1 <= frame && i + 1 < n &&
        sg[i + 1].realKind == kFkPushBool && IsCall(i + 2) && m_Dec[i + 2].builtin == kBuiltinBoolAssign) {
        e.b = sg[i + 1].a;
        if (frame < 7) return;
        e.spMax = frame - 7;
        take(kFkBoolAssignK, 3);
        if (e.next < n && sg[e.next].realKind == kFkJump) {
            e.count = static_cast<uint8_t>(e.count + 1);
            e.next = sg[e.next].target;
        }
        return;
    }
    // A str variable and a text constant joined: the text's block is never made (see
    // ConcatScriptText).
    if (i + 2 < n && m_Dec[i].ok && !m_Local[i] && m_Dec[i].code == OP_CONS_A && m_Dec[i].builtin == kBuiltinStrCopy &&
        e.a >= 0 && uint64_t(U(e.a)) + 4 <= frame && m_Dec[i + 1].ok && !m_Local[i + 1] &&
        m_Dec[i + 1].code == OP_CONS_S && m_Dec[i + 1].builtin == kBuiltinStrConst && IsCall(i + 2) &&
        m_Dec[i + 2].builtin == kBuiltinStrConcat) {
        e.operand = sg[i + 1].operand;
        const char* text = m_Fc->operands[e.operand].s;
        e.b = static_cast<int32_t>(std::strlen(text));
        take(kFkStrCatConst, 3);
        return;
    }
    // A str and an int joined: the int's text block is never made.
    if (IsCall(i) && m_Dec[i].builtin == kBuiltinIntToStr && IsCall(i + 1) && m_Dec[i + 1].builtin == kBuiltinStrConcat) {
        take(kFkStrCatInt, 2);
        return;
    }
    // CONS_A bool x; JFALSE bool
    if (sg[i].realKind == kFkPushBoolVar && IsBoolJFalse(i + 1) && sg[i + 1].realKind == kFkJFalseBool) {
        e.target = sg[i + 1].target;
        if (frame < 1) return;
        e.spMax = frame - 1;
        take(kFkBoolVarJump, 2);
        return;
    }
}

bool CFastBuilder::FuseLoop(const FastEntry& s, const FastEntry& t, FastEntry* out) {
    // A back edge to a SRC_LINE before the test (code the compiler does not make) stays as it is.
    const uint8_t sk = s.hasLine ? static_cast<uint8_t>(s.realKind - (kFkStmtLine - kFkStmt)) : s.realKind;
    const uint8_t tk = t.realKind;
    if (sk < kFkStmt || sk >= kFkTest || tk < kFkTest || tk >= kFkTest + 12 || t.a != s.x ||
        s.count + t.count > 200)
        return false;
    const uint32_t asg = (sk - kFkStmt) / kForms, form = (sk - kFkStmt) % kForms;
    uint32_t sub;
    if (asg != kAsgSet && form == kFormK) sub = asg == kAsgSub;  // x += k, x -= k
    else if (asg == kAsgSet && s.a == s.x && (form == kFormOp + 1 || form == kFormOp + 3))  // x = x + k, x = x - k
        sub = form == kFormOp + 3;
    else return false;
    FastEntry f = s;
    // Subtracting k wraps as adding its negation does.
    f.y = static_cast<int32_t>(sub ? 0u - U(s.b) : U(s.b));
    f.realKind = static_cast<uint8_t>((s.hasLine ? kFkLoopLine : kFkLoop) + (tk - kFkTest));
    f.b = t.b;
    f.mask = t.mask;
    f.stmtCount = s.count;
    f.loopTest = t.first;
    f.count = static_cast<uint8_t>(s.count + t.count);
    f.next = t.next;
    f.target = t.target;
    f.spMax = std::min(s.spMax, t.spMax);
    *out = f;
    return true;
}

void PrepareTightLoop(ScriptFastCode& fc, size_t k);

std::shared_ptr<ScriptFastCode> CFastBuilder::Build() {
    Decode();
    ScriptFastCode& fc = *m_Fc;
    const uint32_t n = static_cast<uint32_t>(m_Dec.size());
    fc.entries.assign(size_t{n} + 1, FastEntry{});
    // Code that stops being decodable somewhere runs by the reference step only, which reports
    // the fault where it is reached.
    if (m_Complete) {
        for (uint32_t i = 0; i < n; ++i) Single(i);
        m_Single = fc.entries;
        for (uint32_t i = 0; i < n; ++i) Fuse(i);
        // A SRC_LINE goes into the step it precedes, so that a jump to the line runs the line and
        // its statement as one step.
        for (uint32_t i = 0; i + 1 < n; ++i) {
            const FastEntry& s = fc.entries[i + 1];
            bool lineable = s.realKind >= kFkStmt && s.realKind < kFkStmtLine;
            if (m_Single[i].realKind != kFkSrcLine || !lineable || s.hasLine || s.count >= 200) continue;
            FastEntry folded = s;
            folded.hasLine = 1;
            folded.realKind = static_cast<uint8_t>(s.realKind + (kFkStmtLine - kFkStmt));
            folded.line = m_Single[i].a;
            folded.lineOff = m_Single[i].off;
            folded.lineRecord = TScriptLineRecord{m_Code - kCodeHeaderSize, m_Single[i].a};
            folded.off = m_Single[i].off;
            folded.count = static_cast<uint8_t>(s.count + 1);
            if (IsGeneral(s.realKind)) {
                // The micro-steps hand back to the statement's form with its line: a copy of
                // its own.
                folded.prog = static_cast<uint32_t>(fc.micro.size());
                for (uint32_t k = 0; k <= s.progLen; ++k) {
                    FastMicro m = fc.micro[s.prog + k];
                    fc.micro.push_back(m);
                }
                fc.micro.back().back = static_cast<uint8_t>(fc.micro.back().back + kBackLine);
            }
            fc.entries[i] = folded;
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
    for (uint32_t i = 0; i <= n; ++i) {
        FastEntry& e = fc.entries[i];
        e.first = i;
        e.kind = (e.realKind == kFkSlow) ? kFkSlow : kFkMark;
    }
    end.kind = kFkSlow;
    // The steps the interpreter runs: those met going through the code in order first, so that a
    // step's fall-through successor is the step after it (an address computed, not loaded),
    // then the entries that start inside another step (jump targets, resumed slices), then the
    // sentinel.
    // A statement step that ends in a loop's back edge (its JUMP taken in) is followed by a copy
    // of the statement-level step the JUMP leads to (the loop's test), so that the statement
    // falls through into the test as into the step after it: stepping, testing and going back
    // into the body take one dispatch.
    fc.stepOf.assign(size_t{n} + 1, kNoEntry);
    fc.steps.reserve(size_t{n} * 2 + 1);
    std::vector<bool> copy;
    for (uint32_t i = 0; i < n; i += fc.entries[i].count) {
        fc.stepOf[i] = static_cast<uint32_t>(fc.steps.size());
        fc.steps.push_back(fc.entries[i]);
        copy.push_back(false);
        const FastEntry& e = fc.entries[i];
        const uint32_t last = i + e.count - 1;
        if (e.realKind >= kFkStmt && last < n && m_Single[last].realKind == kFkJump && e.next == m_Single[last].target &&
            e.next < n && fc.entries[e.next].realKind >= kFkStmt) {
            FastEntry loop;
            if (FuseLoop(e, fc.entries[e.next], &loop)) {
                fc.steps.back() = loop;
                continue;
            }
            fc.steps.push_back(fc.entries[e.next]);
            copy.push_back(true);
        }
    }
    for (uint32_t i = 0; i <= n; ++i) {
        if (fc.stepOf[i] != kNoEntry) continue;
        fc.stepOf[i] = static_cast<uint32_t>(fc.steps.size());
        fc.steps.push_back(fc.entries[i]);
        copy.push_back(false);
    }
    for (uint32_t k = 0; k < fc.steps.size(); ++k) {
        FastEntry& e = fc.steps[k];
        e.nextE = &fc.steps[fc.stepOf[e.next <= n ? e.next : n]];
        e.targetE = &fc.steps[fc.stepOf[e.target <= n ? e.target : n]];
        e.fall = !IsLoopStep(e.realKind) && ((e.next == e.first + e.count && e.nextE == &e + 1) ||
                                             (k + 1 < fc.steps.size() && copy[k + 1] && fc.steps[k + 1].first == e.next));
    }
    // Statement-level steps fall through into the step after them without a budget check: the
    // dispatch into a run of such steps takes the instructions of the whole run (runCount), a
    // taken branch gives back those it skips, and a step that hands over to the reference step
    // gives back its own runCount.
    for (size_t k = fc.steps.size(); k-- > 0;) {
        FastEntry& e = fc.steps[k];
        e.runCount = e.count;
        const bool runs = e.realKind >= kFkStmt;
        // Runs stay short, so that a small budget still meets whole runs.
        e.fall = runs && e.fall && k + 1 < fc.steps.size() && e.count + fc.steps[k + 1].runCount <= kMaxRun;
        if (e.fall) e.runCount += fc.steps[k + 1].runCount;
        // Statement-level steps leave the stack pointer where they found it, so the run's first
        // step checks the stack room of the whole run.
        if (e.fall && fc.steps[k + 1].realKind >= kFkStmt) e.spMax = std::min(e.spMax, fc.steps[k + 1].spMax);
    }
    // A loop step whose body is a general step goes back straight into the body's micro-steps.
    for (FastEntry& e : fc.steps) {
        if (!IsLoopStep(e.realKind)) continue;
        const FastEntry& body = *e.nextE;
        const uint8_t bk = body.hasLine ? static_cast<uint8_t>(body.realKind - (kFkStmtLine - kFkStmt)) : body.realKind;
        e.direct = body.realKind >= kFkStmt && !IsLoopStep(body.realKind) && IsGeneral(bk);
    }
    for (size_t k = 1; k < fc.steps.size(); ++k) PrepareTightLoop(fc, k);
    return m_Fc;
}

void PrepareTightLoop(ScriptFastCode& fc, size_t k) {
    FastEntry& l = fc.steps[k];
    FastEntry& body = fc.steps[k - 1];
    // The body is the step before the loop step and falls through into it, so that a pass is
    // one run of steps whose instructions the body's dispatch takes at once.
    if (!IsLoopStep(l.realKind) || !l.direct || l.nextE != &body || !body.fall) return;
    const uint8_t bk = body.hasLine ? static_cast<uint8_t>(body.realKind - (kFkStmtLine - kFkStmt)) : body.realKind;
    if (bk < kFkStmt || bk >= kFkTest || (body.progLen != 1 && body.progLen != 2) ||
        body.prog + body.progLen > fc.micro.size())
        return;
    const FastMicro* m = fc.micro.data() + body.prog;
    if (!m[body.progLen - 1].last) return;
    // The statement's variable and the loop's are apart; any other variable read overlaps
    // neither.
    const int32_t x = body.x, i = l.x;
    auto apart = [](int32_t p, int32_t q) { return p + 4 <= q || q + 4 <= p; };
    if (!apart(x, i)) return;
    auto role = [&](uint8_t kind, int32_t v, uint8_t* r) {
        if (kind == 1) *r = kRoleK;
        else if (kind == 2) *r = kRoleT;
        else if (v == x) *r = kRoleX;
        else if (v == i) *r = kRoleI;
        else if (apart(v, x) && apart(v, i)) *r = kRoleVar;
        else return false;
        return true;
    };
    TightLoop t;
    const FastMicro& m0 = m[0];
    if ((m0.code >= kMicroNeg && m0.code < kMicroDivK) || m0.code >= kMicroReturn || m0.ka == 2 || m0.kb == 2 || !role(m0.ka, m0.a, &t.ra) || !role(m0.kb, m0.b, &t.rb))
        return;
    t.a = m0.a, t.b = m0.b;
    uint8_t op2 = kTight2None;
    if (body.progLen == 2) {
        const FastMicro& m1 = m[1];
        if (m1.code >= kMicroDivK && m1.code < kMicroReturn) {
            if (m1.ka != 2) return;  // the constant divides the first result
            op2 = m1.code >= kMicroDivK + 3 ? kTight2RemR : kTight2DivR;
            t.magic = m1.magic, t.absB = m1.absB, t.divisor = m1.b;
        } else if (m1.code < kMicroNeg) {
            op2 = m1.op;
            if (!role(m1.ka, m1.a, &t.rc) || !role(m1.kb, m1.b, &t.rd)) return;
            t.c = m1.a, t.d = m1.b;
        } else {
            return;
        }
    }
    const uint8_t lk = static_cast<uint8_t>(l.realKind - (l.hasLine ? kFkLoopLine : kFkLoop));
    if (!role(lk % 2 ? 1 : 0, l.b, &t.rBound)) return;
    t.bound = l.b;
    t.asg = static_cast<uint8_t>((bk - kFkStmt) / kForms);
    t.run = kTightRuns[t.asg == kAsgSet && t.ra == kRoleX][m0.op][op2];
    t.mask = l.mask;
    t.y = l.y;
    t.cost = body.runCount;
    t.bodyLine = body.hasLine != 0, t.bodyRecord = body.lineRecord;
    t.stepLine = l.hasLine != 0, t.stepRecord = l.lineRecord;
    l.tight = static_cast<uint32_t>(fc.tight.size());
    l.direct = 2;
    fc.tight.push_back(t);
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
        &&L_Mark,        &&L_Slow,         &&L_Call,         &&L_ConsV,       &&L_ConsConst,
        &&L_ConsA,       &&L_Deref,        &&L_Jump,         &&L_JFalse,      &&L_JFalseBool,
        &&L_JFalseInt,   &&L_Null,         &&L_SrcLine,      &&L_PushA,       &&L_PushInt,
        &&L_PushIntVar,  &&L_PushRefVar,   &&L_PushBool,     &&L_PushBoolVar, &&L_Reserve,
        &&L_Drop,        &&L_IntBin,       &&L_IntCmp,       &&L_IntNeg,      &&L_IntAbs,
        &&L_IntAssign,   &&L_IntOpAssign,  &&L_BoolAssign,   &&L_BoolNot,     &&L_BoolBin,
        &&L_BoolToInt,   &&L_StackCmpJump, &&L_BinSrc,        &&L_StrCatConst, &&L_StrCatInt,
        // Statement-level steps, without and with their SRC_LINE.
#define ZR_FORM_LABELS(A, L, B)                                                                         \
    &&L_Stmt##A##V##L##B, &&L_Stmt##A##K##L##B, &&L_Stmt##A##AddVV##L##B, &&L_Stmt##A##AddVK##L##B,        \
        &&L_Stmt##A##SubVV##L##B, &&L_Stmt##A##SubVK##L##B, &&L_Stmt##A##MulVV##L##B,                      \
        &&L_Stmt##A##MulVK##L##B, &&L_Stmt##A##DivVV##L##B, &&L_Stmt##A##DivVK##L##B,                      \
        &&L_Stmt##A##RemVV##L##B, &&L_Stmt##A##RemVK##L##B, &&L_Stmt##A##Gen##L##B
#define ZR_STMT_LABELS(L, B)                                                                             \
    ZR_FORM_LABELS(Set, L, B), ZR_FORM_LABELS(Add, L, B), ZR_FORM_LABELS(Sub, L, B), &&L_TestEqV##L##B,     \
        &&L_TestEqK##L##B, &&L_TestNeV##L##B, &&L_TestNeK##L##B, &&L_TestLtV##L##B, &&L_TestLtK##L##B,      \
        &&L_TestGtV##L##B, &&L_TestGtK##L##B, &&L_TestLeV##L##B, &&L_TestLeK##L##B, &&L_TestGeV##L##B,      \
        &&L_TestGeK##L##B, &&L_TestAddVV##L##B, &&L_TestAddVK##L##B, &&L_TestSubVV##L##B,                   \
        &&L_TestSubVK##L##B, &&L_TestMulVV##L##B, &&L_TestMulVK##L##B, &&L_TestDivVV##L##B,                 \
        &&L_TestDivVK##L##B, &&L_TestRemVV##L##B, &&L_TestRemVK##L##B, &&L_TestGen##L##B,                   \
        &&L_BoolAssignK##L##B, &&L_BoolVarJump##L##B
        ZR_STMT_LABELS(N, ), ZR_STMT_LABELS(L, ),
        // Loop steps, without and with SRC_LINEs.
#define ZR_LOOP_LABELS(L, B)                                                                          \
    &&L_LoopEqV##L##B, &&L_LoopEqK##L##B, &&L_LoopNeV##L##B, &&L_LoopNeK##L##B, &&L_LoopLtV##L##B,       \
        &&L_LoopLtK##L##B, &&L_LoopGtV##L##B, &&L_LoopGtK##L##B, &&L_LoopLeV##L##B, &&L_LoopLeK##L##B,   \
        &&L_LoopGeV##L##B, &&L_LoopGeK##L##B
        ZR_LOOP_LABELS(N, ), ZR_LOOP_LABELS(L, ),
    };
    static_assert(kFkCount == 35 + 128 + 24, "one label per kind");
    // Where a step entered by falling through from the step before it in a run starts: past the
    // stack check, which the run's first step made for the whole run.
    static void* const kBodies[kFkCount] = {
        &&L_Mark,        &&L_Slow,         &&L_Call,         &&L_ConsV,       &&L_ConsConst,
        &&L_ConsA,       &&L_Deref,        &&L_Jump,         &&L_JFalse,      &&L_JFalseBool,
        &&L_JFalseInt,   &&L_Null,         &&L_SrcLine,      &&L_PushA,       &&L_PushInt,
        &&L_PushIntVar,  &&L_PushRefVar,   &&L_PushBool,     &&L_PushBoolVar, &&L_Reserve,
        &&L_Drop,        &&L_IntBin,       &&L_IntCmp,       &&L_IntNeg,      &&L_IntAbs,
        &&L_IntAssign,   &&L_IntOpAssign,  &&L_BoolAssign,   &&L_BoolNot,     &&L_BoolBin,
        &&L_BoolToInt,   &&L_StackCmpJump, &&L_BinSrc,        &&L_StrCatConst, &&L_StrCatInt,
        ZR_STMT_LABELS(N, _B), ZR_STMT_LABELS(L, _B),
        ZR_LOOP_LABELS(N, _B), ZR_LOOP_LABELS(L, _B),
    };
#undef ZR_LOOP_LABELS
#undef ZR_STMT_LABELS
#undef ZR_FORM_LABELS
    static void* const kMicroLabels[kMicroCodes] = {
        &&L_M_AddVV, &&L_M_AddVK, &&L_M_AddVT, &&L_M_AddKV, &&L_M_AddKK, &&L_M_AddKT,
        &&L_M_AddTV, &&L_M_AddTK, &&L_M_AddTT, &&L_M_SubVV, &&L_M_SubVK, &&L_M_SubVT,
        &&L_M_SubKV, &&L_M_SubKK, &&L_M_SubKT, &&L_M_SubTV, &&L_M_SubTK, &&L_M_SubTT,
        &&L_M_MulVV, &&L_M_MulVK, &&L_M_MulVT, &&L_M_MulKV, &&L_M_MulKK, &&L_M_MulKT,
        &&L_M_MulTV, &&L_M_MulTK, &&L_M_MulTT, &&L_M_DivVV, &&L_M_DivVK, &&L_M_DivVT,
        &&L_M_DivKV, &&L_M_DivKK, &&L_M_DivKT, &&L_M_DivTV, &&L_M_DivTK, &&L_M_DivTT,
        &&L_M_RemVV, &&L_M_RemVK, &&L_M_RemVT, &&L_M_RemKV, &&L_M_RemKK, &&L_M_RemKT,
        &&L_M_RemTV, &&L_M_RemTK, &&L_M_RemTT, &&L_M_NegV, &&L_M_NegK, &&L_M_NegT,
        &&L_M_AbsV, &&L_M_AbsK, &&L_M_AbsT, &&L_M_DivRV, &&L_M_DivRK, &&L_M_DivRT,
        &&L_M_RemRV, &&L_M_RemRK, &&L_M_RemRT, nullptr,     &&L_M_GetChrV, &&L_M_GetChrK,
        &&L_M_GetChrT, &&L_M_StrLen,
    };
    // The same arithmetic micro-steps as a statement's last one.
    static void* const kMicroLastLabels[kMicroReturn] = {
        &&L_MF_AddVV, &&L_MF_AddVK, &&L_MF_AddVT, &&L_MF_AddKV, &&L_MF_AddKK, &&L_MF_AddKT,
        &&L_MF_AddTV, &&L_MF_AddTK, &&L_MF_AddTT, &&L_MF_SubVV, &&L_MF_SubVK, &&L_MF_SubVT,
        &&L_MF_SubKV, &&L_MF_SubKK, &&L_MF_SubKT, &&L_MF_SubTV, &&L_MF_SubTK, &&L_MF_SubTT,
        &&L_MF_MulVV, &&L_MF_MulVK, &&L_MF_MulVT, &&L_MF_MulKV, &&L_MF_MulKK, &&L_MF_MulKT,
        &&L_MF_MulTV, &&L_MF_MulTK, &&L_MF_MulTT, &&L_MF_DivVV, &&L_MF_DivVK, &&L_MF_DivVT,
        &&L_MF_DivKV, &&L_MF_DivKK, &&L_MF_DivKT, &&L_MF_DivTV, &&L_MF_DivTK, &&L_MF_DivTT,
        &&L_MF_RemVV, &&L_MF_RemVK, &&L_MF_RemVT, &&L_MF_RemKV, &&L_MF_RemKK, &&L_MF_RemKT,
        &&L_MF_RemTV, &&L_MF_RemTK, &&L_MF_RemTT, &&L_MF_NegV, &&L_MF_NegK, &&L_MF_NegT,
        &&L_MF_AbsV, &&L_MF_AbsK, &&L_MF_AbsT, &&L_MF_DivRV, &&L_MF_DivRK, &&L_MF_DivRT,
        &&L_MF_RemRV, &&L_MF_RemRK, &&L_MF_RemRT,
    };
    static void* const kBackLabels[kBackCount] = {
        &&L_StmtSetGenN_Back, &&L_StmtAddGenN_Back, &&L_StmtSubGenN_Back, &&L_TestGenN_Back,
        &&L_StmtSetGenL_Back, &&L_StmtAddGenL_Back, &&L_StmtSubGenL_Back, &&L_TestGenL_Back,
    };
    ScriptFastCode& fc = *m_Fast;
    FastEntry* const steps = fc.steps.data();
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
    auto resolve = [&](uint16_t h, int32_t o, uint32_t need) ZR_INLINE -> uint8_t* {
        if (h == handle) return (o >= 0 && uint64_t(U(o)) + need <= size) ? base + o : nullptr;
        return ResolveScriptRef({h, o}, need);
    };
    // A fused step's source: the constant in the entry or the variable at the frame offset,
    // chosen without a branch.
    auto src = [&](uint8_t isConst, const int32_t& v) ZR_INLINE -> int32_t {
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
        if (__builtin_expect(remaining < e->runCount, 0)) goto L_Short; \
        remaining -= e->runCount;                      \
        goto* e->label;                                \
    } while (0)

    // The end of a step whose native answered r: a stack fault fails the slice (with the step
    // counted as done unless the native aborted), an abort ends it, anything else goes on to the
    // next step.
#define ZR_AFTER_NATIVE(r)                                       \
    do {                                                         \
        sp = st.sp;                                              \
        if (st.fault) {                                          \
            if ((r) != kNativeAbort) m_IP = e->nextE->off;       \
            Fail(ERR_STACK_BOUNDS);                              \
            count = stop - static_cast<uint64_t>(remaining) - 1; \
            return;                                              \
        }                                                        \
        if ((r) == kNativeAbort) {                               \
            m_Status = kAborted;                                 \
            count = stop - static_cast<uint64_t>(remaining);     \
            return;                                              \
        }                                                        \
        ZR_NEXT(e->nextE);                                       \
    } while (0)

    int32_t acc = 0;  // the result of the micro-step that ran last
    // A micro-step's operand: a frame variable, a constant, or an earlier micro-step's result.
    auto micro = [&](uint8_t kind, int32_t v, const int32_t* t) ZR_INLINE -> int32_t {
        return kind == 0 ? Ld32(base + v) : kind == 1 ? v : U(v) + 1 == e->progLen ? acc : t[v];
    };
    // The threaded micro-steps of a general step: their temporaries, the one running, and where
    // the last one hands back to.
    int32_t t[kMaxMicro];
    const FastMicro* mp = nullptr;
    // A copy of the text pushed `at` bytes above the stack pointer would be linked into the chain
    // and given a reference without a fault and without a new block.
    auto textInPlace = [&](const ScriptStringBlock* text, uint32_t at) ZR_INLINE -> bool {
        const uint32_t chain = st.chain, start = sp + at;
        return (!text || text->refCount < 0xFFFF) && (chain == 0 || (chain + 4 <= start && start + 4 - chain <= 0xFFFF));
    };
    // The fall-through of a step met in code order is the next step, without a load to wait for.
    // Its instructions were counted when the run of steps it belongs to was entered.
#define ZR_FALL()                                     \
    do {                                              \
        if (__builtin_expect(e->fall, 1)) {           \
            ++e;                                      \
            goto* e->body;                            \
        }                                             \
        ZR_NEXT(e->nextE);                            \
    } while (0)
    // A statement-level step entered by a dispatch checks the stack room of its run: the stack
    // must hold what the covered instructions push, else the reference step faults where the
    // plain loop does. Entered from the step before it in its run, it starts at its body.
#define ZR_ENTRY(NAME)                                     \
    L_##NAME : if (__builtin_expect(sp > e->spMax, 0)) goto L_Slow; \
    L_##NAME##_B:
    // The line is recorded with the statement's effect (no hook is set: see L_Start).
#define ZR_HOOK_N()
#define ZR_HOOK_L()
#define ZR_LINE_N()
#define ZR_LINE_L()                                 \
    do {                                            \
        m_SrcLine = e->lineRecord.line;             \
        RecordScriptLineRecord(e->lineRecord);      \
    } while (0)
    // The end of a statement: the variable takes its new value; the stack is as it was.
#define ZR_ASG_Set(p, v) St32(p, v)
#define ZR_ASG_Add(p, v) St32(p, static_cast<int32_t>(U(Ld32(p)) + U(v)))
#define ZR_ASG_Sub(p, v) St32(p, static_cast<int32_t>(U(Ld32(p)) - U(v)))
#define ZR_STMT_END(A, LN, v)         \
    do {                              \
        ZR_LINE_##LN();               \
        uint8_t* px = base + e->x;    \
        ZR_ASG_##A(px, v);            \
        ZR_FALL();                    \
    } while (0)
    // Two dispatches, not a select: the outcome is predicted, and the next step's loads need not
    // wait for the comparison. A taken branch gives back the rest of the run.
#define ZR_TEST_END(LN, r)                   \
    do {                                     \
        ZR_LINE_##LN();                      \
        if (r) ZR_FALL();                    \
        remaining += e->runCount - e->count; \
        ZR_NEXT(e->targetE);                 \
    } while (0)

    // The end of a fused join: the result is pushed as the join's native pushes it; a join that
    // failed aborts the script at the join, as the native does.
#define ZR_STR_RESULT(r)                                                    \
    do {                                                                    \
        st.sp = sp;                                                         \
        if (!(r)) {                                                         \
            m_IP = fc.entries[e->first + e->count - 1].off;                 \
            m_Status = kAborted;                                            \
            count = stop - static_cast<uint64_t>(remaining);                \
            return;                                                         \
        }                                                                   \
        PushScriptStr(st, r);                                               \
        sp = st.sp;                                                         \
        ZR_NEXT(e->nextE);                                                  \
    } while (0)
    // Into the first micro-step of a general step; the last one jumps back into the step.
#define ZR_MICRO_START()                    \
    do {                                    \
        mp = e->micro;                      \
        goto* mp->label;                    \
    } while (0)

L_Start:
    if (m_Status != kRunning || st.fault) return;
    stop = m_AtomicDepth > 0 ? m_AtomicCap : limit;
    if (count >= stop || m_IP >= m_CodeSize) return;
    // The line hook is looked up once per slice: a slice with a hook (a debugging aid) runs on
    // the reference steps, so the steps here record lines without asking for one.
    if (m_LineHook) return;
    remaining = static_cast<int64_t>(stop - count);
    sp = st.sp;
    if (fc.entryAt[m_IP] == kNoEntry) goto L_SlowAtIP;
    if (!steps[0].label) {
        for (FastEntry& x : fc.steps) {
            x.label = kLabels[x.kind], x.body = kBodies[x.kind];
            if (x.prog < fc.micro.size()) x.micro = fc.micro.data() + x.prog;
        }
        for (FastMicro& m : fc.micro)
            m.label = m.code == kMicroReturn ? kBackLabels[m.back]
                      : m.last              ? kMicroLastLabels[m.code]
                                            : kMicroLabels[m.code];
    }
    ZR_NEXT(&steps[fc.stepOf[fc.entryAt[m_IP]]]);

L_Short:
    // Not enough budget left for the whole entry: the reference step goes on alone.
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
        // A loop step covers its statement, then its test elsewhere in the code.
        const uint32_t at = e->stmtCount == 0 || k < e->stmtCount ? e->first + k : e->loopTest + (k - e->stmtCount);
        uint32_t o = fc.entries[at].off;
        if (fc.markable[o] && !(code[o] & kOpExecutedMark)) goto L_Slow;
    }
    e->kind = e->realKind;
    e->label = kLabels[e->kind];
    e->body = kBodies[e->kind];
    goto* e->label;

L_Slow:
    // Give back what the dispatch took; the reference step counts for itself.
    remaining += e->runCount;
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
    ZR_AFTER_NATIVE(r);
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
    ZR_AFTER_NATIVE(r);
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
    ZR_AFTER_NATIVE(r);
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

L_StackCmpJump : {
    if (sp < st.Floor() + 4 || size - sp < 4) goto L_Slow;
    int32_t b = src(e->bConst, e->b);
    bool r = IntCompare(e->sub, Ld32(base + sp - 4), b);
    sp -= 4;
    ZR_NEXT(r ? e->nextE : e->targetE);
}

L_BinSrc : {
    if (size - sp < 8) goto L_Slow;
    int32_t a = src(e->aConst, e->a);
    int32_t b = src(e->bConst, e->b);
    if (b == 0 && (e->sub == kDiv || e->sub == kRem)) {
        // Two pushes done; the native reports the division by zero.
        St32(base + sp, a);
        St32(base + sp + 4, b);
        sp += 8;
        remaining += e->runCount - 2;
        m_IP = fc.entries[e->first + 2].off;
        goto L_SlowAtIP;
    }
    St32(base + sp, IntArith(e->sub, a, b));
    sp += 4;
    ZR_NEXT(e->nextE);
}

L_StrCatConst : {
    // The plain loop pushes a copy of the variable (one reference more) and the text's block,
    // both linked into the chain, then joins them: the room for both, a reference that can be
    // added without a new block, a link that fits and a slot for the text's block, or the
    // reference step runs it.
    ScriptStringBlock* a = ScriptStringFromIndex(U(Ld32(base + e->a)));
    const uint32_t chain = st.chain;
    if (size - sp < 2 * kStrValueSize || (a && a->refCount == 0xFFFF) ||
        (chain != 0 && (chain + 4 > sp || sp + 4 - chain > 0xFFFF)) || !ScriptStringSlotAvailable())
        goto L_Slow;
    AddScriptStringRef(a);
    ScriptStringBlock* r = ConcatScriptText(a, fc.operands[e->operand].s, U(e->b));
    ZR_STR_RESULT(r);
}

L_StrCatInt : {
    // A str (the chain's head, just below) and an int on top.
    const uint32_t chain = st.chain;
    if (sp < st.Floor() + 4 || sp < kStrValueSize + 4 || size - sp < 4 || chain != sp - 8 ||
        LoadLE16(base + chain + 2) != kTypeStr || LoadLE16(base + chain) > chain || !ScriptStringSlotAvailable())
        goto L_Slow;
    const int32_t v = Ld32(base + sp - 4);
    ScriptStringBlock* a = ScriptStringFromIndex(U(Ld32(base + sp - 12)));
    const uint16_t link = LoadLE16(base + chain);
    st.chain = link ? chain - link : 0;
    sp -= kStrValueSize + 4;
    char digits[16];
    char* const end = digits + sizeof digits;
    const char* p = FormatScriptInt(v, end);
    ScriptStringBlock* r = ConcatScriptText(a, p, static_cast<uint32_t>(end - p));
    ZR_STR_RESULT(r);
}

    // Statement-level steps, once without (N) and once with (L) their SRC_LINE.
#define ZR_STMT_OP(A, LN, NAME, OP)                                          \
    ZR_ENTRY(Stmt##A##NAME##VV##LN) {                                        \
        ZR_HOOK_##LN();                                                      \
        int32_t bv = Ld32(base + e->b);                                      \
        if ((OP == kDiv || OP == kRem) && bv == 0) goto L_Slow;              \
        int32_t v = IntArith(OP, Ld32(base + e->a), bv);                     \
        ZR_STMT_END(A, LN, v);                                               \
    }                                                                        \
    ZR_ENTRY(Stmt##A##NAME##VK##LN) {                                        \
        ZR_HOOK_##LN();                                                      \
        int32_t bv = e->b;                                                   \
        if ((OP == kDiv || OP == kRem) && bv == 0) goto L_Slow;              \
        int32_t v = IntArith(OP, Ld32(base + e->a), bv);                     \
        ZR_STMT_END(A, LN, v);                                               \
    }
#define ZR_STMT_FORMS(A, LN)                              \
    ZR_ENTRY(Stmt##A##V##LN) {                            \
        ZR_HOOK_##LN();                                   \
        int32_t v = Ld32(base + e->b);                    \
        ZR_STMT_END(A, LN, v);                            \
    }                                                     \
    ZR_ENTRY(Stmt##A##K##LN) {                            \
        ZR_HOOK_##LN();                                   \
        int32_t v = e->b;                                 \
        ZR_STMT_END(A, LN, v);                            \
    }                                                     \
    ZR_ENTRY(Stmt##A##Gen##LN) {                          \
        ZR_HOOK_##LN();                                   \
        ZR_MICRO_START();                                 \
    L_Stmt##A##Gen##LN##_Back:                            \
        int32_t v = micro(e->aConst, e->a, t);            \
        ZR_STMT_END(A, LN, v);                            \
    }                                                     \
    ZR_STMT_OP(A, LN, Add, kAdd)                          \
    ZR_STMT_OP(A, LN, Sub, kSub)                          \
    ZR_STMT_OP(A, LN, Mul, kMul)                          \
    ZR_STMT_OP(A, LN, Div, kDiv)                          \
    ZR_STMT_OP(A, LN, Rem, kRem)
    // a cmp b, one label per comparison and b's kind.
#define ZR_TEST_CMP(LN, NAME, CMP)                                    \
    ZR_ENTRY(Test##NAME##V##LN) {                                     \
        ZR_HOOK_##LN();                                               \
        ZR_TEST_END(LN, Ld32(base + e->a) CMP Ld32(base + e->b));     \
    }                                                                 \
    ZR_ENTRY(Test##NAME##K##LN) {                                     \
        ZR_HOOK_##LN();                                               \
        ZR_TEST_END(LN, Ld32(base + e->a) CMP e->b);                  \
    }
    // (a OP b) cmp c, one label per operator and b's kind.
#define ZR_TEST_OP(LN, NAME, OP)                                                 \
    ZR_ENTRY(Test##NAME##VV##LN) {                                               \
        ZR_HOOK_##LN();                                                          \
        int32_t bv = Ld32(base + e->b);                                          \
        if ((OP == kDiv || OP == kRem) && bv == 0) goto L_Slow;                  \
        int32_t v = IntArith(OP, Ld32(base + e->a), bv);                         \
        ZR_TEST_END(LN, IntCompare(e->mask, v, src(e->cConst, e->c)));          \
    }                                                                            \
    ZR_ENTRY(Test##NAME##VK##LN) {                                               \
        ZR_HOOK_##LN();                                                          \
        int32_t bv = e->b;                                                       \
        if ((OP == kDiv || OP == kRem) && bv == 0) goto L_Slow;                  \
        int32_t v = IntArith(OP, Ld32(base + e->a), bv);                         \
        ZR_TEST_END(LN, IntCompare(e->mask, v, src(e->cConst, e->c)));          \
    }
#define ZR_STMT_STEPS(LN)                                                                         \
    ZR_STMT_FORMS(Set, LN)                                                                        \
    ZR_STMT_FORMS(Add, LN)                                                                        \
    ZR_STMT_FORMS(Sub, LN)                                                                        \
    ZR_TEST_CMP(LN, Eq, ==)                                                                       \
    ZR_TEST_CMP(LN, Ne, !=)                                                                       \
    ZR_TEST_CMP(LN, Lt, <)                                                                        \
    ZR_TEST_CMP(LN, Gt, >)                                                                        \
    ZR_TEST_CMP(LN, Le, <=)                                                                       \
    ZR_TEST_CMP(LN, Ge, >=)                                                                       \
    ZR_TEST_OP(LN, Add, kAdd)                                                                     \
    ZR_TEST_OP(LN, Sub, kSub)                                                                     \
    ZR_TEST_OP(LN, Mul, kMul)                                                                     \
    ZR_TEST_OP(LN, Div, kDiv)                                                                     \
    ZR_TEST_OP(LN, Rem, kRem)                                                                     \
    ZR_ENTRY(TestGen##LN) {                                                                       \
        ZR_HOOK_##LN();                                                                           \
        ZR_MICRO_START();                                                                         \
    L_TestGen##LN##_Back:                                                                         \
        ZR_TEST_END(LN, IntCompare(e->mask, micro(e->aConst, e->a, t), micro(e->cConst, e->c, t))); \
    }                                                                                             \
    ZR_ENTRY(BoolAssignK##LN) {                                                                   \
        ZR_HOOK_##LN();                                                                           \
        ZR_LINE_##LN();                                                                           \
        base[e->a] = static_cast<uint8_t>(e->b);                                                  \
        ZR_FALL();                                                                                \
    }                                                                                             \
    ZR_ENTRY(BoolVarJump##LN) {                                                                   \
        ZR_HOOK_##LN();                                                                           \
        ZR_TEST_END(LN, base[e->a] != 0);                                                         \
    }
    ZR_STMT_STEPS(N)
    ZR_STMT_STEPS(L)

    // Loop steps: x += y, then x cmp b; true goes back into the body (a back edge: the budget
    // is checked), false leaves the loop. A general body (once marked, and with its stack room)
    // is entered at its first micro-step, without a dispatch to its entry.
#define ZR_LOOP_END(r)                                                  \
    do {                                                                \
        if (!(r)) ZR_NEXT(e->targetE);                                  \
        const uint8_t direct = e->direct;                               \
        if (direct == 2) goto L_Tight;                                  \
        e = e->nextE;                                                   \
        if (__builtin_expect(remaining < e->runCount, 0)) goto L_Short; \
        remaining -= e->runCount;                                       \
        if (direct && e->kind == e->realKind && sp <= e->spMax) ZR_MICRO_START(); \
        goto* e->label;                                                 \
    } while (0)
#define ZR_LOOP_CMP(LN, NAME, CMP)                                                  \
    ZR_ENTRY(Loop##NAME##V##LN) {                                                   \
        ZR_LINE_##LN();                                                             \
        const int32_t v = static_cast<int32_t>(U(Ld32(base + e->x)) + U(e->y));     \
        St32(base + e->x, v);                                                       \
        ZR_LOOP_END(v CMP Ld32(base + e->b));                                       \
    }                                                                               \
    ZR_ENTRY(Loop##NAME##K##LN) {                                                   \
        ZR_LINE_##LN();                                                             \
        const int32_t v = static_cast<int32_t>(U(Ld32(base + e->x)) + U(e->y));     \
        St32(base + e->x, v);                                                       \
        ZR_LOOP_END(v CMP e->b);                                                    \
    }
#define ZR_LOOP_STEPS(LN)       \
    ZR_LOOP_CMP(LN, Eq, ==)     \
    ZR_LOOP_CMP(LN, Ne, !=)     \
    ZR_LOOP_CMP(LN, Lt, <)      \
    ZR_LOOP_CMP(LN, Gt, >)      \
    ZR_LOOP_CMP(LN, Le, <=)     \
    ZR_LOOP_CMP(LN, Ge, >=)
    ZR_LOOP_STEPS(N)
    ZR_LOOP_STEPS(L)
L_Tight : {
    // A loop step whose passes run in a loop of their own; what that loop leaves undone (a
    // budget too small for a pass, a division by zero) the body's steps go on with.
    FastEntry* const body = e->nextE;
    if (body->kind == body->realKind && sp <= body->spMax) {
        const TightLoop& k = fc.tight[e->tight];
        int32_t x = Ld32(base + body->x), i = Ld32(base + e->x);
        const uint8_t why = k.run(k, base, remaining, x, i, m_SrcLine);
        St32(base + body->x, x);
        St32(base + e->x, i);
        if (why == kTightDone) ZR_NEXT(e->targetE);
    }
    e = body;
    if (__builtin_expect(remaining < e->runCount, 0)) goto L_Short;
    remaining -= e->runCount;
    if (e->kind == e->realKind && sp <= e->spMax) ZR_MICRO_START();
    goto* e->label;
}
#undef ZR_LOOP_STEPS
#undef ZR_LOOP_CMP
#undef ZR_LOOP_END

    // The micro-steps. Operands: V a frame variable, K a constant, T an earlier temporary.
#define ZR_MOP_V(f) Ld32(base + mp->f)
#define ZR_MOP_K(f) mp->f
// An operand made by the micro-step just before is read from acc, which the compiler can keep
// in a register: a chain of micro-steps need not wait on a store and a load of each temporary.
#define ZR_MOP_T(f) (mp->f + 1 == mp->dst ? acc : t[mp->f])
#define ZR_MICRO_NEXT() \
    do {                \
        ++mp;           \
        goto* mp->label; \
    } while (0)
    // A micro-step's result: kept for the next micro-step (M), or, for a statement's last one
    // (MF), assigned to the statement's variable, its line recorded, on to the next step.
#define ZR_MICRO_OUT_M(v)       \
    do {                        \
        acc = t[mp->dst] = (v); \
        ZR_MICRO_NEXT();        \
    } while (0)
#define ZR_MICRO_OUT_MF(v)                                                                           \
    do {                                                                                             \
        const uint32_t r_ = U(v);                                                                    \
        if (e->hasLine) {                                                                            \
            m_SrcLine = e->lineRecord.line;                                                          \
            RecordScriptLineRecord(e->lineRecord);                                                   \
        }                                                                                            \
        uint8_t* px = base + e->x;                                                                   \
        St32(px, static_cast<int32_t>((U(Ld32(px)) & mp->keep) + ((r_ ^ mp->neg) - mp->neg)));      \
        ZR_FALL();                                                                                   \
    } while (0)
#define ZR_MICRO(M, NAME, OP, KA, KB)                                   \
    L_##M##_##NAME##KA##KB : {                                          \
        const int32_t x = ZR_MOP_##KA(a), y = ZR_MOP_##KB(b);           \
        if ((OP == kDiv || OP == kRem) && y == 0) goto L_Slow;          \
        ZR_MICRO_OUT_##M(IntArith(OP, x, y));                           \
    }
#define ZR_MICRO_A(M, NAME, OP, KA) ZR_MICRO(M, NAME, OP, KA, V) ZR_MICRO(M, NAME, OP, KA, K) ZR_MICRO(M, NAME, OP, KA, T)
#define ZR_MICRO_OP(M, NAME, OP) ZR_MICRO_A(M, NAME, OP, V) ZR_MICRO_A(M, NAME, OP, K) ZR_MICRO_A(M, NAME, OP, T)
#define ZR_MICRO_OPS(M)         \
    ZR_MICRO_OP(M, Add, kAdd)   \
    ZR_MICRO_OP(M, Sub, kSub)   \
    ZR_MICRO_OP(M, Mul, kMul)   \
    ZR_MICRO_OP(M, Div, kDiv)   \
    ZR_MICRO_OP(M, Rem, kRem)
    ZR_MICRO_OPS(M)
    ZR_MICRO_OPS(MF)
#define ZR_MICRO_UNARY(M, KA)                                                   \
    L_##M##_Neg##KA : {                                                         \
        ZR_MICRO_OUT_##M(static_cast<int32_t>(0u - U(ZR_MOP_##KA(a))));         \
    }                                                                           \
    L_##M##_Abs##KA : {                                                         \
        const int32_t x = ZR_MOP_##KA(a);                                       \
        ZR_MICRO_OUT_##M(x < 0 ? static_cast<int32_t>(0u - U(x)) : x);          \
    }
    ZR_MICRO_UNARY(M, V)
    ZR_MICRO_UNARY(M, K)
    ZR_MICRO_UNARY(M, T)
    ZR_MICRO_UNARY(MF, V)
    ZR_MICRO_UNARY(MF, K)
    ZR_MICRO_UNARY(MF, T)
    // By a constant divisor d, |d| >= 2: the quotient of |x| comes from 2^64 / |d| (exact for
    // every 32-bit |x|) and is negative when exactly one of x and d is. The remainder is computed
    // directly from x sign-extended, without taking its absolute value: the high word of the
    // fraction x * (2^64 / |d|) mod 2^64 (one more for a power of two) times |d|, less |d| - 1
    // for a negative x, is C's remainder, with x's sign.
#define ZR_MICRO_RECIPROCAL(M, KA)                                                                  \
    L_##M##_DivR##KA : {                                                                            \
        const int32_t x = ZR_MOP_##KA(a);                                                           \
        const uint32_t ux = x < 0 ? 0u - U(x) : U(x);                                               \
        const uint32_t q = static_cast<uint32_t>((static_cast<unsigned __int128>(mp->magic) * ux) >> 64); \
        ZR_MICRO_OUT_##M(static_cast<int32_t>((x < 0) != (mp->b < 0) ? 0u - q : q));                \
    }                                                                                               \
    L_##M##_RemR##KA : {                                                                            \
        const int32_t x = ZR_MOP_##KA(a);                                                           \
        const uint64_t low = mp->magic * static_cast<uint64_t>(static_cast<int64_t>(x));            \
        const uint32_t r = static_cast<uint32_t>((static_cast<unsigned __int128>(low) * mp->absB) >> 64); \
        ZR_MICRO_OUT_##M(static_cast<int32_t>(r - ((mp->absB - 1) & U(x >> 31))));                  \
    }
    ZR_MICRO_RECIPROCAL(M, V)
    ZR_MICRO_RECIPROCAL(M, K)
    ZR_MICRO_RECIPROCAL(M, T)
    ZR_MICRO_RECIPROCAL(MF, V)
    ZR_MICRO_RECIPROCAL(MF, K)
    ZR_MICRO_RECIPROCAL(MF, T)
    // A str variable's character or length, read where the variable is. The plain loop would
    // push a copy (one reference more, linked into the chain) and pop it again: the same result,
    // unless adding the reference makes a new block (a count already at its limit) or the link
    // would fault; those go to the reference step.
#define ZR_MICRO_TEXT(KB)                                                                   \
    L_M_GetChr##KB : {                                                                      \
        const ScriptStringBlock* text = ScriptStringFromIndex(U(Ld32(base + mp->a)));       \
        if (!textInPlace(text, mp->at)) goto L_Slow;                                        \
        const int32_t pos = ZR_MOP_##KB(b);                                                 \
        acc = t[mp->dst] = pos >= 0 && U(pos) < ScriptStringLength(text)                          \
                         ? static_cast<int32_t>(static_cast<signed char>(ScriptStringText(text)[pos])) \
                         : 0;                                                               \
        ZR_MICRO_NEXT();                                                                    \
    }
    ZR_MICRO_TEXT(V)
    ZR_MICRO_TEXT(K)
    ZR_MICRO_TEXT(T)
L_M_StrLen : {
    const ScriptStringBlock* text = ScriptStringFromIndex(U(Ld32(base + mp->a)));
    if (!textInPlace(text, mp->at)) goto L_Slow;
    acc = t[mp->dst] = static_cast<int32_t>(ScriptStringLength(text));
    ZR_MICRO_NEXT();
}
#undef ZR_MICRO_TEXT
#undef ZR_MICRO_RECIPROCAL
#undef ZR_MICRO_UNARY
#undef ZR_MICRO_OPS
#undef ZR_MICRO_OP
#undef ZR_MICRO_A
#undef ZR_MICRO_OUT_M
#undef ZR_MICRO_OUT_MF
#undef ZR_MICRO
#undef ZR_MICRO_NEXT
#undef ZR_MOP_T
#undef ZR_MOP_K
#undef ZR_MOP_V
#undef ZR_STMT_STEPS
#undef ZR_TEST_OP
#undef ZR_TEST_CMP
#undef ZR_STMT_FORMS
#undef ZR_STMT_OP

#undef ZR_MICRO_START
#undef ZR_STR_RESULT
#undef ZR_AFTER_NATIVE
#undef ZR_NEXT
#undef ZR_ENTRY
#undef ZR_FALL
#undef ZR_HOOK_N
#undef ZR_HOOK_L
#undef ZR_LINE_N
#undef ZR_LINE_L
#undef ZR_STMT_END
#undef ZR_TEST_END
#undef ZR_ASG_Set
#undef ZR_ASG_Add
#undef ZR_ASG_Sub
}

#undef ZR_KEEP_DISPATCHES
