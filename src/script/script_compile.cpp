// script_compile.cpp -- the single-pass compiler: tokens in, one code block out.
//
// Frame: the return slot (6 bytes when it holds a reference to the caller's result, else the
// value), the parameters, then the locals in declaration order, then the evaluation stack. At the
// start of every statement the stack top is the end of the variable area, so a declaration's
// initial value lands in its variable's slot simply by being pushed.
//
// Stack accounting: every instruction changes the counted depth by what it pushes or pops at run
// time and the maximum is the frame size written to the header. A variable's value counts
// max(size, 6), because the push may later become a 6-byte address. After "break", "continue"
// and "return" the depth goes back to what it was before their discards: the code that follows
// them in the same block still runs with those variables on the stack.
#include "script/script_compile.h"

#include "engine/core/memory.h"
#include "engine/files/file.h"
#include "script/code_block.h"
#include "script/opcodes.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/token_generator.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Shared by all runs: CompileBlock and CompileScriptAfter clear it before compiling,
// CompileScriptPrelude puts the earlier text back afterwards, and GetLastCompileMessages hands out
// this very string.
std::string g_Messages;
// Extra bound on the code buffer; 0 leaves kMaxScriptCodeSize as the bound. It is compared with
// the capacity after rounding up to kCodeGrowStep, not with the bytes in use: with a limit of 1500
// the first 1024 bytes fit, and byte 1025 fails because the capacity would become 2048.
uint32_t g_CodeLimit = 0;

// Counts the loops open at one point of the text, so eight may be nested and a ninth is refused;
// loops that follow one another do not add up.
constexpr int kMaxLoops = 8;
constexpr uint32_t kCodeGrowStep = 1024;
// Compared with strlen of the token, and in Postfix with the whole "Type::method" name, so the
// type's name uses up part of the 31 characters.
constexpr size_t kMaxIdentLength = 31;
// Script texts come from data files; parenthesised expressions and nested statements recurse,
// so their depth is bounded well inside the thread's stack.
constexpr int kMaxNesting = 200;

// What is known about a name while its block is open. level is -1 for the return slot and the
// parameters, 0 for the outermost block and higher for nested ones, so levels do not fall from the
// front of m_Vars to the back.
struct Variable {
    char name[kScriptNameSize];
    uint16_t type;
    // Bytes from the start of the frame; it goes into the instructions as it stands.
    int32_t offset;
    int16_t level;
};

// An open loop. level and atomic are the scope and the count of open atomic sections when the loop
// began; "break" and "continue" undo what was opened beyond them. start is the code offset of the
// condition, the target of the jump back.
struct Loop {
    int16_t level;
    uint16_t atomic;
    // Code bytes of a for loop's post-expression, empty for a while loop. Expressions emit no
    // jumps, so these bytes can be copied to another place in the code unchanged.
    std::vector<uint8_t> post;
    uint32_t start;
    std::vector<uint32_t> breaks;  // code offsets of the i32 operands of "break" jumps
};

// An argument (or operand) whose code has been emitted: its type word and where its code starts.
struct Arg {
    // The type id 0 means that the expression left no value, as after a call of a void function;
    // callers test for it before they use the operand.
    uint16_t type = 0;
    uint32_t start = 0;
};

// How an operand becomes a parameter: None emits nothing, Address turns a variable's push into a
// push of its address, Deref replaces a reference by the value it leads to, and Native calls a
// conversion function from the type's table.
enum class Conv { Impossible, None, Address, Deref, Native };

struct ConvChoice {
    Conv kind = Conv::Impossible;
    uint16_t native = 0;
    uint32_t cost = 0;
};

// What overload resolution answers.
struct Resolution {
    const ScriptFunctionRecord* func = nullptr;  // null: unresolved
    int addressArg = 0;                          // 1-based argument that needed an address, or 0
};

// The low byte of a type token is the type id itself, which Declaration takes out again. Id 0 is
// refused, so a variable without a value type can't be declared.
bool IsTypeToken(uint32_t tok) { return (tok & ~0xFFu) == kSymTypeFlag && (tok & 0xFF) != 0; }

class CompileRun {
public:
    // Looks up the index operator written "[", because statements use the same bracket for atomic
    // sections. The opening and the closing token carry the same operator index under different
    // flags; both members stay 0 when no such operator is registered, and the tests below then
    // accept the plain bracket symbols alone.
    CompileRun(CScriptCompiler& context, CTokenGenerator& gen, CFile* log)
        : m_C(context), m_Engine(GetScriptEngine()), m_Gen(gen), m_Log(log) {
        m_OpenIndex = m_CloseIndex = 0;
        for (size_t i = 0; i < m_C.operators.size(); ++i) {
            const ScriptOperatorRecord& op = m_C.operators[i];
            if (op.kind == kOpKindIndex && std::strcmp(op.text, "[") == 0 && !m_OpenIndex) {
                m_OpenIndex = kSymOperatorFlag | static_cast<uint32_t>(i);
                m_CloseIndex = kSymCloseFlag | static_cast<uint32_t>(i);
            }
        }
    }
    // A run that goes on from another's state (a compiled prelude) over a new generator, which
    // stands where `from`'s generator stood before its current token.
    CompileRun(const CompileRun& from, CTokenGenerator& gen, CFile* log);
    // The working buffer belongs to the run. Finish copies the code into a block of its own, so
    // the result outlives this object.
    ~CompileRun() { GetMemoryManager()->Free(m_Code); }
    CompileRun(const CompileRun&) = delete;
    CompileRun& operator=(const CompileRun&) = delete;

    uint8_t* Run(const ScriptSignature& sig, uint32_t* blockSize);

    // The open outermost block of a paused run, and the header its frame set-up made.
    struct BlockState {
        int16_t saved = 0;
        size_t varsAtEntry = 0;
        int32_t varEndAtEntry = 0;
        int16_t level = 0;
        bool outermost = false;
        bool braced = false;
        // True until the block's first statement is done. In the outermost block that statement
        // may be a bare expression that serves as the script's return value.
        bool first = true;
        bool lastWasReturn = false;
    };
    // Compiles the text up to the "{" that ends it (at byte `end`), which must open a block among
    // the statements of an unbraced outermost block; stops before that statement. False when the
    // text is not of that shape or does not compile cleanly up to there.
    bool RunToPreludeEnd(const ScriptSignature& sig, size_t end, BlockState* block, CodeBlockHeader* header);
    // Goes on with a run copied from a paused one. Answers false in *retry (and compiles
    // nothing) when the new text does not read the prelude's last token the same way.
    uint8_t* Resume(BlockState block, const CodeBlockHeader& header, size_t end, uint32_t* blockSize, bool* retry);
    // The generator's state before the current token was read.
    const CTokenGenerator::TState& StateBeforeToken() const { return m_BeforeTok; }

private:
    // --- messages
    bool Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Write(const char* text);
    bool ReportTokenError(ErrName err);

    // --- tokens
    ErrName NextRaw();
    bool Next();
    uint32_t Tok() const { return m_Tok; }
    const char* TokText() const { return TokenText(m_Buf); }
    bool IsOpenIndex(uint32_t t) const { return t == kSymLBracket || (m_OpenIndex && t == m_OpenIndex); }
    bool IsCloseIndex(uint32_t t) const { return t == kSymRBracket || (m_CloseIndex && t == m_CloseIndex); }
    // Finds the operator record of the given kind and level behind a token, or null.
    const ScriptOperatorRecord* FindOp(uint32_t tok, uint8_t kind, int level) const;

    // --- code buffer
    bool Reserve(uint32_t extra);
    void Put(const void* p, uint32_t n);
    void Put8(uint8_t v) { Put(&v, 1); }
    void Put16(uint16_t v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        Put(b, 2);
    }
    void Put32(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
        Put(b, 4);
    }
    void Insert(uint32_t at, const uint8_t* p, uint32_t n);
    void Erase(uint32_t at, uint32_t n);
    void Patch32(uint32_t at, int32_t v);
    int32_t Read32(uint32_t at) const;
    // Starts an instruction and remembers its opcode for Finish. Code that goes in through Insert
    // does not pass here, so m_LastOp keeps naming the last appended instruction.
    void BeginOp(uint8_t op) {
        m_LastOp = op;
        Put8(op);
    }

    // --- stack accounting
    void Push(int32_t n) {
        m_Depth += n;
        if (m_Depth > m_MaxDepth) m_MaxDepth = m_Depth;
    }
    // A conversion that grows an operand by n bytes. Inserted behind an operand that later
    // operands were already pushed on top of (`inside`), it raises every depth measured since by
    // n, so the peak grows by n as well.
    void GrowFrom(bool inside, int32_t n) {
        Push(n);
        if (inside && n > 0) m_MaxDepth += n;
    }

    // --- emission
    uint32_t TypeSize(uint16_t typeWord) const { return m_Engine.TypeWordSize(typeWord); }
    const ScriptTypeRecord* TypeRec(uint16_t typeWord) const { return m_Engine.Type(typeWord & kTypeIdMask); }
    const char* TypeName(uint16_t typeWord) const {
        const ScriptTypeRecord* t = TypeRec(typeWord);
        return t ? t->name : "void";
    }
    void EmitCall(const ScriptFunctionRecord& f);
    void EmitDbgCall(uint16_t native, int32_t effect);
    void EmitPushVariable(const Variable& v);
    void EmitDiscard(uint16_t typeWord);
    void EmitDiscardVariables(int16_t aboveLevel);
    uint32_t EmitJump(uint8_t op, uint16_t native);  // answers the operand's offset
    // Jump distances count from the byte behind the 4-byte operand. With the operand at 20 and the
    // target at 50 the stored value is 26; a jump back to 0 with its operand at 60 stores -64.
    void PatchJumpTo(uint32_t operandAt, uint32_t target) {
        Patch32(operandAt, static_cast<int32_t>(target) - static_cast<int32_t>(operandAt + 4));
    }

    // --- variables
    const Variable* FindVariable(const char* name) const;
    bool AddVariable(const char* name, uint16_t type, int32_t offset, int16_t level);

    // --- resolution
    bool InBaseChain(uint16_t fromId, uint16_t id) const;
    ConvChoice Cost(uint16_t a, uint16_t b) const;
    Resolution Resolve(const char* name, std::vector<Arg>& args);
    bool ApplyConversion(const Arg& arg, uint32_t end, uint16_t paramType, uint16_t argType);

    // --- expressions
    bool Expression(Arg& e) {
        NestingGuard nest(m_Nesting);
        if (nest.depth > kMaxNesting) return Error("Expression nested too deeply.");
        return Level(m_C.highestLevel, e);
    }
    bool Level(int level, Arg& e);
    bool Unary(int level, Arg& e);
    bool Postfix(Arg& e);
    bool Primary(Arg& e);
    bool ArgumentList(std::vector<Arg>& args);
    bool CallFunction(const char* name, std::vector<Arg>& args, Arg& e);
    bool ApplyUnary(const ScriptOperatorRecord& op, bool prefix, Arg& e);
    bool ApplyBinary(const ScriptOperatorRecord& op, Arg& l, const Arg& r);

    // --- statements
    bool Block(int16_t level, bool outermost, bool braced);
    bool BlockOpen(int16_t level, bool outermost, bool braced, BlockState& b);
    bool BlockStatements(BlockState& b);
    bool BlockClose(BlockState& b);
    bool SetUpFrame(const ScriptSignature& sig, CodeBlockHeader& header);
    // The generator reads with the compiler's shared symbol index.
    bool UseCompilerSymbols() {
        m_Gen.ShareSymbols(m_C.TokenSymbols());
        return m_Gen.IsReady();
    }
    uint8_t* Finish(CodeBlockHeader& header, uint32_t* blockSize);
    bool Declaration(int16_t level);
    bool Statement(bool firstOfOuter, bool braced, bool* wasReturn);
    bool Condition(const Arg& e, const char* missing, const char* noTest, uint32_t* jumpOperand);
    bool ConditionHeader(Arg& e, uint32_t keyword, const char* noBracket, const char* noKeyword);
    bool IfStatement();
    bool WhileStatement();
    bool ForStatement();
    bool BreakContinue(bool isBreak);
    bool ReturnStatement();
    bool EmitReturn(bool hasExpr, const Arg& e, bool isExplicit);
    bool SkipToBlockEnd();

    CScriptCompiler& m_C;
    CScriptEngine& m_Engine;
    CTokenGenerator& m_Gen;
    CFile* m_Log;

    // The current token. TokText points into this buffer and the next read overwrites it, which is
    // why names are copied out before Next is called.
    uint8_t m_Buf[kTokenBufferSize] = {};
    uint32_t m_Tok = kTokEnd;
    // Taken by NextRaw before it reads, so that a copied run can read the same token again from
    // another text.
    CTokenGenerator::TState m_BeforeTok{};
    // A prelude's compilation stops at the "{" that ends its text at this byte (0: never).
    size_t m_PauseAt = 0;
    bool m_Paused = false;
    uint32_t m_OpenIndex, m_CloseIndex;

    uint8_t* m_Code = nullptr;
    // m_Len bytes are in use out of m_Cap allocated ones; m_Len is also the offset of the next
    // instruction.
    uint32_t m_Len = 0;
    uint32_t m_Cap = 0;
    // Once set it stays set: Reserve then refuses, and Put and Insert drop their bytes. Emitting
    // code therefore needs no check at each call; the statement loop, BlockClose, ForStatement and
    // Finish test the flag, and no block is handed out.
    bool m_NoMem = false;
    uint8_t m_LastOp = 0;

    // Holds the variables of the open blocks, return slot and parameters included. A pointer that
    // FindVariable answers leads into this vector and is no longer valid once a variable is added.
    std::vector<Variable> m_Vars;  // oldest first; searched from the back
    // The indices into m_Vars of each name, oldest first: a script with thousands of variables
    // (a sequence's prelude) finds each in constant time. Only looked up, never walked.
    std::unordered_map<std::string, std::vector<uint32_t>> m_VarIndex;
    CScriptCompiler::TFunctionList FunctionsNamed(const char* name) { return m_C.FunctionsNamed(name); }
    // "; the ones there are: A(int), A(str)" for the functions of that name, or empty.
    std::string Overloads(const char* name) {
        constexpr size_t kShown = 6;
        const CScriptCompiler::TFunctionList all = FunctionsNamed(name);
        if (all.empty()) return std::string();
        const size_t count = all.size();
        std::string out = count == 1 ? "; there is " : "; there are ";
        size_t i = 0;
        for (uint32_t index : all) {
            if (i == kShown) break;
            out += (i++ ? ", " : "") + ScriptFunctionSignature(m_Engine, m_C.functions[index], false);
        }
        if (count > kShown) out += " and " + std::to_string(count - kShown) + " more";
        return out;
    }
    // Walks from the newest variable to the oldest, so the last index stored under a name is the
    // one being removed, and an outer variable of that name becomes visible again. The names are
    // read from m_Vars, so the index has to be cleaned before the resize.
    void TruncateVariables(size_t count) {
        for (size_t i = m_Vars.size(); i-- > count;) {
            auto it = m_VarIndex.find(m_Vars[i].name);
            if (it != m_VarIndex.end() && !it->second.empty()) {
                it->second.pop_back();
                if (it->second.empty()) m_VarIndex.erase(it);
            }
        }
        m_Vars.resize(count);
    }
    // Innermost loop last. When compiling a loop fails its entry stays here, since the whole run
    // is given up.
    std::vector<Loop> m_Loops;
    int32_t m_ParamBlock = 0;
    // Frame offset that the next declared variable gets; it goes back to its earlier value when a
    // block closes.
    int32_t m_VarEnd = 0;
    // Bytes counted on the frame at the point now being emitted, with the parameter area included
    // from the start.
    int32_t m_Depth = 0;
    int32_t m_MaxDepth = 0;
    int16_t m_Scope = 0;
    // Number of atomic sections open at this point; the difference from a loop's stored value
    // tells "break" and "continue" how many to leave.
    uint16_t m_Atomic = 0;
    bool m_CallsLatent = false;
    // A place for the next message other than the generator's (0: the generator's).
    uint32_t m_ErrorLine = 0, m_ErrorColumn = 0;
    bool m_HasReturnSlot = false;
    uint16_t m_ReturnSlotType = 0;  // the slot variable's type word
    // One count shared by expressions, right-associative operands and statements, because they all
    // recurse on the same thread stack.
    int m_Nesting = 0;

    // Counts one level of recursion for as long as it lives, so every early return gives the level
    // back. depth includes the level just entered: with kMaxNesting at 200 the 201st one is
    // refused.
    struct NestingGuard {
        explicit NestingGuard(int& n) : depth(++n), count(n) {}
        ~NestingGuard() { --count; }
        int depth;
        int& count;
    };
};

// ---------------------------------------------------------------------------------------------
// Messages


void CompileRun::Write(const char* text) {
    g_Messages += text;
    g_Messages += '\n';
    if (m_Log) {
        m_Log->Write(text, static_cast<uint32_t>(std::strlen(text)));
        m_Log->Write("\r\n", 2);
    }
}

// Answers false in all cases, so that a caller can report and fail in one statement. It does not
// stop the compilation by itself: BlockStatements uses it for a warning and goes on. The text is
// cut to the 512-byte buffer.
bool CompileRun::Error(const char* fmt, ...) {
    uint32_t line = 0, column = 0;
    m_Gen.GetPosition(&line, &column);
    if (m_ErrorLine) {
        line = m_ErrorLine;
        column = m_ErrorColumn;
        m_ErrorLine = 0;
    }
    char text[512];
    int n = std::snprintf(text, sizeof text, "%s(%lu, %lu): ", m_Gen.GetSourceName(), static_cast<unsigned long>(line),
                          static_cast<unsigned long>(column));
    // A source name too long for the buffer would leave no room for the message; the message then
    // overwrites the position and is written without it.
    if (n < 0 || n >= static_cast<int>(sizeof text)) n = 0;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + n, sizeof text - n, fmt, ap);
    va_end(ap);
    Write(text);
    return false;
}

bool CompileRun::ReportTokenError(ErrName err) {
    if (err == ERR_UNKNOWNCHAR) return Error("Unknown character found");
    // The generator's failures are error names; the message shows the name.
    return Error("The token generator returned an error code (%s).", err);
}

// ---------------------------------------------------------------------------------------------
// Tokens

ErrName CompileRun::NextRaw() {
    m_BeforeTok = m_Gen.SaveState();
    ErrName err = m_Gen.NextToken(m_Buf, sizeof m_Buf);
    if (err == ERR_EOF) {
        m_Tok = kTokEnd;
        return nullptr;
    }
    if (err) {
        m_Tok = kTokEnd;
        return err;
    }
    m_Tok = TokenKind(m_Buf);
    return nullptr;
}

bool CompileRun::Next() {
    if (ErrName err = NextRaw()) return ReportTokenError(err);
    return true;
}

// An operator token carries the index of the first record with its text, and records of equal text
// stand next to each other. If "-" is prefix at record 10 and binary at record 11, the token says
// 10 and a search for the binary kind goes on to 11. A negative level accepts every level. The
// bound is tested before ops[first] is read, so an index past the table answers null.
const ScriptOperatorRecord* CompileRun::FindOp(uint32_t tok, uint8_t kind, int level) const {
    if ((tok & ~0xFFFFu) != kSymOperatorFlag) return nullptr;
    size_t first = tok & 0xFFFF;
    const auto& ops = m_C.operators;
    for (size_t i = first; i < ops.size() && std::strcmp(ops[i].text, ops[first].text) == 0; ++i) {
        if (ops[i].kind == kind && (level < 0 || ops[i].level == level)) return &ops[i];
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Code buffer

bool CompileRun::Reserve(uint32_t extra) {
    if (m_NoMem) return false;
    uint64_t need = static_cast<uint64_t>(m_Len) + extra;
    if (need <= m_Cap) return true;
    uint64_t cap = m_Cap;
    while (cap < need) cap += kCodeGrowStep;
    if (cap > kMaxScriptCodeSize || (g_CodeLimit && cap > g_CodeLimit)) {
        m_NoMem = true;
        return false;
    }
    auto* grown = static_cast<uint8_t*>(GetMemoryManager()->Realloc(m_Code, static_cast<size_t>(cap)));
    if (!grown) {
        m_NoMem = true;
        return false;
    }
    // The unused tail is kept zeroed, so the copying constructor, which copies the whole capacity,
    // reads initialised bytes.
    std::memset(grown + m_Cap, 0, static_cast<size_t>(cap - m_Cap));
    m_Code = grown;
    m_Cap = static_cast<uint32_t>(cap);
    return true;
}

// Either all n bytes go in or none. p must not point into m_Code, because Reserve may move the
// buffer; that is why a loop's post code is kept in a vector.
void CompileRun::Put(const void* p, uint32_t n) {
    if (!Reserve(n)) return;
    std::memcpy(m_Code + m_Len, p, n);
    m_Len += n;
}

// Moves the code behind `at` without adjusting any offset recorded elsewhere. This works because
// it is used inside the expression just compiled: jump operands, loop starts and pending breaks
// lie in front of it, and Resolve converts its arguments from the last to the first.
void CompileRun::Insert(uint32_t at, const uint8_t* p, uint32_t n) {
    if (at > m_Len || !Reserve(n)) return;
    std::memmove(m_Code + at + n, m_Code + at, m_Len - at);
    std::memcpy(m_Code + at, p, n);
    m_Len += n;
}

// The same rule as for Insert applies: offsets behind `at` that somebody still holds would be
// wrong afterwards. The test is written with a subtraction so that at + n can't wrap.
void CompileRun::Erase(uint32_t at, uint32_t n) {
    if (at > m_Len || n > m_Len - at) return;
    std::memmove(m_Code + at, m_Code + at + n, m_Len - at - n);
    m_Len -= n;
}

// An offset without four bytes behind it is ignored. That happens after the buffer ran out:
// EmitJump still answers an offset although its operand was dropped.
void CompileRun::Patch32(uint32_t at, int32_t v) {
    if (at > m_Len || m_Len - at < 4) return;
    StoreLE32(m_Code + at, static_cast<uint32_t>(v));
}

int32_t CompileRun::Read32(uint32_t at) const {
    if (at > m_Len || m_Len - at < 4) return 0;
    return static_cast<int32_t>(LoadLE32(m_Code + at));
}

// ---------------------------------------------------------------------------------------------
// Emission

void CompileRun::EmitDbgCall(uint16_t native, int32_t effect) {
    BeginOp(OP_DBG_CALL);
    Put16(native);
    Put32(effect);
    Push(effect);
}

// A latent function's state is counted on top of the arguments before the stack effect is applied,
// so the peak covers both at once. The call also marks the whole block as latent through the
// header that Finish writes.
void CompileRun::EmitCall(const ScriptFunctionRecord& f) {
    if (f.latent) {
        BeginOp(OP_LCALL);
        Put16(f.nativeIndex);
        Put16(f.latentStateSize);
        m_CallsLatent = true;
        Push(f.latentStateSize);
        Push(f.stackEffect);
    } else {
        EmitDbgCall(f.nativeIndex, f.stackEffect);
    }
}

// Both ways give 7 bytes: the opcode, a 16-bit copy function and the 32-bit offset at byte 3.
// ApplyConversion recognises this form and reads the offset back, so the two must change together.
void CompileRun::EmitPushVariable(const Variable& v) {
    BeginOp(OP_CONS_A);
    if (v.type & kTypeRef) {
        Put16(m_Engine.ptrCopyNative);
        Put32(v.offset);
        Push(kScriptRefSize);
    } else {
        const ScriptTypeRecord* t = TypeRec(v.type);
        Put16(t ? t->copyCons : 0);
        Put32(v.offset);
        Push(std::max<int32_t>(static_cast<int32_t>(TypeSize(v.type)), kScriptRefSize));
    }
}

// Destroys the value on top of the stack. For a reference the reference alone is destroyed, not
// the object it leads to; an expression without a value leaves nothing to remove.
void CompileRun::EmitDiscard(uint16_t typeWord) {
    if ((typeWord & kTypeIdMask) == 0) return;
    if (typeWord & kTypeRef) {
        BeginOp(OP_CALL);
        Put16(m_Engine.ptrDestroyNative);
        Push(-static_cast<int32_t>(kScriptRefSize));
        return;
    }
    const ScriptTypeRecord* t = TypeRec(typeWord);
    EmitDbgCall(t ? t->destructor : 0, -static_cast<int32_t>(TypeSize(typeWord)));
}

// Emits the clean-up for a jump out of blocks but leaves m_Vars as it is, because the text that
// follows still sees these variables; the callers restore m_Depth for the same reason. With levels
// -1, 0, 1, 2 and aboveLevel 0, the last two are destroyed, newest first.
void CompileRun::EmitDiscardVariables(int16_t aboveLevel) {
    for (size_t i = m_Vars.size(); i-- > 0;) {
        if (m_Vars[i].level <= aboveLevel) break;
        EmitDiscard(m_Vars[i].type);
    }
}

// The operand holds 0 until PatchJumpTo fills it in. OP_JFALSE carries the truth test's index in
// front of the operand, so the operand does not start at the same place in both jumps.
uint32_t CompileRun::EmitJump(uint8_t op, uint16_t native) {
    BeginOp(op);
    if (op == OP_JFALSE) Put16(native);
    uint32_t at = m_Len;
    Put32(0);
    return at;
}

// ---------------------------------------------------------------------------------------------
// Variables

const Variable* CompileRun::FindVariable(const char* name) const {
    auto it = m_VarIndex.find(name);
    return it == m_VarIndex.end() || it->second.empty() ? nullptr : &m_Vars[it->second.back()];
}

// Adds to the list and to the index together, or to neither in effect. The index key is the name
// as stored in the Variable, cut to its buffer if need be, so that TruncateVariables finds it
// under the same key.
bool CompileRun::AddVariable(const char* name, uint16_t type, int32_t offset, int16_t level) {
    Variable v{};
    std::snprintf(v.name, sizeof v.name, "%s", name);
    v.type = type;
    v.offset = offset;
    v.level = level;
    bool added = false;
    try {
        m_Vars.push_back(v);
        added = true;
        m_VarIndex[m_Vars.back().name].push_back(static_cast<uint32_t>(m_Vars.size() - 1));
    } catch (const std::bad_alloc&) {
        if (added) m_Vars.pop_back();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Overload resolution

bool CompileRun::InBaseChain(uint16_t fromId, uint16_t id) const {
    const ScriptTypeRecord* t = m_Engine.Type(fromId);
    // A base chain is short; the bound only guards against a cycle set up by mistake.
    for (int guard = 0; t && t->baseType && guard < 256; ++guard) {
        if (t->baseType == id) return true;
        t = m_Engine.Type(t->baseType);
    }
    return false;
}

// The price of passing a value of type word a to a parameter of type word b; it emits nothing.
// Example: for a Derived variable, an overload taking a Base reference costs 10, one taking a Base
// value of equal size costs 0, so the second is chosen.
ConvChoice CompileRun::Cost(uint16_t a, uint16_t b) const {
    ConvChoice c;
    if ((a & kTypeIdMask) == 0) return c;
    if (a == b) return {Conv::None, 0, 0};
    uint16_t aId = a & kTypeIdMask, bId = b & kTypeIdMask;
    bool aRef = a & kTypeRef, bRef = b & kTypeRef;
    // References convert towards the base alone; a reference to a base is not accepted where a
    // derived type is wanted.
    if (aRef && bRef) {
        if (InBaseChain(aId, bId)) return {Conv::None, 0, 0};
        return c;
    }
    if (aRef != bRef) {
        if (bId == aId || InBaseChain(aId, bId)) return {aRef ? Conv::Deref : Conv::Address, 0, 10};
        return c;
    }
    const ScriptTypeRecord* ta = m_Engine.Type(aId);
    const ScriptTypeRecord* tb = m_Engine.Type(bId);
    // No code is emitted for this case, the bytes on the stack are simply read as the base type.
    // That is why the sizes must be equal: the stack accounting would be wrong otherwise.
    if (ta && tb && InBaseChain(aId, bId) && ta->size == tb->size) return {Conv::None, 0, 0};
    if (!ta) return c;
    for (uint32_t i = 0; i < ta->conversionCount && i < kMaxTypeConversions; ++i) {
        if (ta->conversions[i].target == b) return {Conv::Native, ta->conversions[i].native, ta->conversions[i].cost};
    }
    return c;
}

// Changes the code of an operand that occupies [arg.start, end) so that it yields the parameter's
// type. False means that an address was needed and the operand is not a plain variable; the
// callers turn that into their own message.
bool CompileRun::ApplyConversion(const Arg& arg, uint32_t end, uint16_t paramType, uint16_t argType) {
    ConvChoice c = Cost(argType, paramType);
    switch (c.kind) {
        case Conv::None:
        case Conv::Impossible: return true;
        case Conv::Address: {
            uint32_t start = arg.start;
            // An address exists only for an operand whose whole code is one variable push. The
            // length alone would not do: an integer constant also takes 7 bytes. So f(x) and
            // f((x)) pass, while f(x + 1) is refused.
            if (end - start != 7 || (m_Code[start] & ~kOpExecutedMark) != OP_CONS_A) return false;
            int32_t offset = Read32(start + 3);
            uint8_t push[5] = {OP_PUSH_A};
            StoreLE32(push + 1, static_cast<uint32_t>(offset));
            // The 7-byte copy of the value becomes a 5-byte push of its address. The depth needs
            // no change, since EmitPushVariable has counted at least the size of a reference.
            Erase(start, 7);
            Insert(start, push, 5);
            return true;
        }
        case Conv::Deref: {
            const ScriptTypeRecord* t = TypeRec(paramType);
            uint8_t deref[3] = {OP_DEREF};
            StoreLE16(deref + 1, t ? t->copyCons : 0);
            // Asked before the insertion, which would itself raise m_Len. It is true when another
            // operand's code follows, meaning that later depths were measured on top of this one.
            const bool inside = end < m_Len;
            Insert(end, deref, 3);
            GrowFrom(inside, static_cast<int32_t>(TypeSize(paramType)) - static_cast<int32_t>(kScriptRefSize));
            return true;
        }
        case Conv::Native: {
            int32_t effect = static_cast<int32_t>(TypeSize(paramType)) - static_cast<int32_t>(TypeSize(argType));
            uint8_t call[7] = {OP_DBG_CALL};
            StoreLE16(call + 1, c.native);
            StoreLE32(call + 3, static_cast<uint32_t>(effect));
            const bool inside = end < m_Len;
            Insert(end, call, 7);
            GrowFrom(inside, effect);
            return true;
        }
    }
    return true;
}

// Picks the cheapest function of the name with exactly as many parameters as there are arguments,
// and converts the arguments for it. Nothing in the code changes until one winner is known, so a
// failed search can be followed by another one, as Postfix does along the base types.
Resolution CompileRun::Resolve(const char* name, std::vector<Arg>& args) {
    Resolution r;
    const ScriptFunctionRecord* best = nullptr;
    uint64_t bestCost = 0;
    bool tie = false;
    for (uint32_t index : FunctionsNamed(name)) {
        const ScriptFunctionRecord& f = m_C.functions[index];
        if (f.paramCount != args.size()) continue;
        uint64_t total = 0;
        bool ok = true;
        for (size_t i = 0; i < args.size() && ok; ++i) {
            ConvChoice c = Cost(args[i].type, f.paramTypes[i]);
            if (c.kind == Conv::Impossible) ok = false;
            total += c.cost;
        }
        if (!ok) continue;
        if (!best || total < bestCost) {
            // A cheaper candidate also clears an earlier tie: totals of 10, 10 and 0 give the
            // third function, while 10, 0 and 0 are ambiguous.
            best = &f;
            bestCost = total;
            tie = false;
        } else if (total == bestCost) {
            tie = true;
        }
    }
    if (!best) return r;
    if (tie) {
        Error("Cannot resolve function call for %s", name);
        return r;
    }
    // From the last argument to the first, so that code inserted behind one argument does not
    // move the arguments still to be converted.
    for (size_t i = args.size(); i-- > 0;) {
        uint32_t end = i + 1 < args.size() ? args[i + 1].start : m_Len;
        if (!ApplyConversion(args[i], end, best->paramTypes[i], args[i].type)) {
            // func stays null in this case too, so callers must look at addressArg first, or they
            // would report a missing function instead of a missing address.
            r.addressArg = static_cast<int>(i) + 1;
            return r;
        }
    }
    r.func = best;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Expressions

bool CompileRun::Level(int level, Arg& e) {
    if (level <= 0) return Primary(e);
    if (!Unary(level, e)) return false;
    for (;;) {
        const ScriptOperatorRecord* op = FindOp(Tok(), kOpKindBinary, level);
        if (!op) return true;
        if (NextRaw()) return Error("Operand expected after %s operator", op->text);
        Arg r;
        if (op->assoc == kAssocRight) {
            // This recursion does not pass through Expression, so a long chain of
            // right-associative operators has to be counted here.
            NestingGuard nest(m_Nesting);
            if (nest.depth > kMaxNesting) return Error("Expression nested too deeply.");
            if (!Level(level, r)) return false;
        } else {
            if (!Unary(level, r)) return Error("Invalid operand after infix operator %s", op->text);
        }
        if (!ApplyBinary(*op, e, r)) return false;
    }
}

// Takes at most one prefix and one postfix operator of this level around a tighter operand, and
// applies the prefix first. Postfix comes last, so a prefix operator of level 1 is applied to the
// factor before a following ".name", and one of level 2 after it, because level 1 has then already
// taken the member.
bool CompileRun::Unary(int level, Arg& e) {
    const ScriptOperatorRecord* pre = FindOp(Tok(), kOpKindPrefix, level);
    if (pre && !Next()) return false;
    if (!Level(level - 1, e)) return false;
    const ScriptOperatorRecord* post = FindOp(Tok(), kOpKindPostfix, level);
    if (post && !Next()) return false;
    if (pre && !ApplyUnary(*pre, true, e)) return false;
    if (post && !ApplyUnary(*post, false, e)) return false;
    return Postfix(e);
}

// Handles any chain of index operators and member calls behind an operand. The operand stays the
// first argument each time, so e.start keeps its place while e.type becomes the type of the latest
// result.
bool CompileRun::Postfix(Arg& e) {
    for (;;) {
        if (const ScriptOperatorRecord* op = FindOp(Tok(), kOpKindIndex, 0)) {
            // The closing symbol must belong to the same operator record, which keeps different
            // kinds of index brackets from being mixed.
            uint32_t closeId = kSymCloseFlag | (Tok() & 0xFFFF);
            if (NextRaw()) return Error("Operand expected after opening %s operator", op->text);
            Arg index;
            if (!Expression(index)) return false;
            if (Tok() != closeId) return Error("Can't find closing symbol of %s operator.", op->text);
            if (!Next()) return false;
            if ((e.type & kTypeIdMask) == 0 || (index.type & kTypeIdMask) == 0)
                return Error("Missing operand value for index operator %s.", op->text);
            std::vector<Arg> args{e, index};
            Resolution r = Resolve(op->text, args);
            if (r.addressArg) return Error("Operand %d of %s operator must be address", r.addressArg, op->text);
            if (!r.func) return Error("Index operator %s can not be applied.", op->text);
            EmitCall(*r.func);
            e.type = r.func->returnType;
            continue;
        }
        if (Tok() != kSymDot) return true;
        if (!Next()) return false;
        if (Tok() != kTokIdent) return Error("Identifier expected after '.'");
        if (std::strlen(TokText()) > kMaxIdentLength) return Error("Too long identifier");
        char method[kScriptNameSize];
        std::snprintf(method, sizeof method, "%s", TokText());
        if (!Next()) return false;
        // A member is an ordinary function with the object as its first argument: x.f(a) looks for
        // "T::f" with the arguments x and a. The brackets may be left out, so x.f calls it with x
        // alone.
        std::vector<Arg> args{e};
        if (Tok() == kSymLParen && !ArgumentList(args)) return false;
        for (size_t i = 0; i < args.size(); ++i)
            if ((args[i].type & kTypeIdMask) == 0)
                return Error("Parm %d of function %s has no value.", static_cast<int>(i) + 1, method);
        // The method of the value's type, then of its base, and so on.
        std::string tried;
        const ScriptTypeRecord* t = TypeRec(e.type);
        Resolution r;
        // The first type in the chain with a fitting function wins, so a derived type's method
        // hides the base's unless its parameters do not fit. A qualified name longer than the
        // identifier limit is passed over.
        for (int guard = 0; t && guard < 256; ++guard) {
            std::string name = std::string(t->name) + "::" + method;
            if (name.size() <= kMaxIdentLength) {
                tried = name;
                r = Resolve(name.c_str(), args);
                if (r.addressArg)
                    return Error("Param %d of %s type mismatch: address is required.", r.addressArg, name.c_str());
                if (r.func) break;
            }
            t = t->baseType ? m_Engine.Type(t->baseType) : nullptr;
        }
        if (!r.func) {
            // Every method of that name along the type's chain, for the message.
            std::string there;
            for (const ScriptTypeRecord* b = TypeRec(e.type); b && there.empty(); b = b->baseType ? m_Engine.Type(b->baseType) : nullptr)
                there = Overloads((std::string(b->name) + "::" + method).c_str());
            return Error("No matching function with name %s%s", tried.empty() ? method : tried.c_str(), there.c_str());
        }
        EmitCall(*r.func);
        e.type = r.func->returnType;
    }
}

// Appends to args, which may already hold the object of a member call; that is why the limit is
// checked against the count of written arguments. On success the token behind ")" is current. A
// comma must be followed by an expression, so f(a,) fails.
bool CompileRun::ArgumentList(std::vector<Arg>& args) {
    // At "(".
    if (!Next()) return false;
    if (Tok() == kSymRParen) return Next();
    size_t own = 0;
    for (;;) {
        if (own == kMaxScriptParams) return Error("Too many parameters for function.");
        Arg a;
        a.start = m_Len;
        if (!Expression(a)) return false;
        args.push_back(a);
        ++own;
        if (Tok() == kSymComma) {
            if (!Next()) return false;
            continue;
        }
        if (Tok() == kSymRParen) return Next();
        return Error("Right bracket or comma expected");
    }
}

// Compiles the call once all argument code is out. Arguments without a value are refused here,
// because Resolve would only say that no function fits.
bool CompileRun::CallFunction(const char* name, std::vector<Arg>& args, Arg& e) {
    for (size_t i = 0; i < args.size(); ++i)
        if ((args[i].type & kTypeIdMask) == 0)
            return Error("Parm %d of function %s has no value.", static_cast<int>(i) + 1, name);
    Resolution r = Resolve(name, args);
    if (r.addressArg) return Error("Param %d of %s type mismatch: address is required.", r.addressArg, name);
    if (!r.func) return Error("No matching function with name %s%s", name, Overloads(name).c_str());
    EmitCall(*r.func);
    e.type = r.func->returnType;
    return true;
}

// Compiles one factor. Each constant is a push instruction with its value inside the code, and the
// type ids set here are the ones Declaration uses for its constants, so the two must agree.
bool CompileRun::Primary(Arg& e) {
    e.start = m_Len;
    uint32_t tok = Tok();
    switch (tok) {
        case kTokInteger:
            BeginOp(OP_CONS_I);
            Put16(m_Engine.intConstNative);
            Put32(TokenInt(m_Buf));
            e.type = 1;
            Push(static_cast<int32_t>(TypeSize(e.type)));
            return Next();
        case kTokFloat: {
            BeginOp(OP_CONS_F);
            Put16(m_Engine.floatConstNative);
            double f = TokenFloat(m_Buf);
            uint64_t bits;
            // The bits are copied and stored as 8 bytes in little-endian order, so the code block
            // does not depend on the machine's byte order.
            std::memcpy(&bits, &f, 8);
            uint8_t b[8];
            StoreLE64(b, bits);
            Put(b, 8);
            e.type = 3;
            Push(static_cast<int32_t>(TypeSize(e.type)));
            return Next();
        }
        case kTokString:
            BeginOp(OP_CONS_S);
            Put16(m_Engine.strConstNative);
            // The characters lie in the code with their terminating zero, so this instruction's
            // length depends on the text: "abc" takes 3 bytes of head and 4 of text.
            Put(TokText(), static_cast<uint32_t>(std::strlen(TokText())) + 1);
            e.type = 11;
            Push(static_cast<int32_t>(TypeSize(e.type)));
            return Next();
        case kSymTrue:
        case kSymFalse:
            BeginOp(OP_CONS_B);
            Put16(m_Engine.boolConstNative);
            Put8(tok == kSymTrue ? 1 : 0);
            e.type = 7;
            Push(static_cast<int32_t>(TypeSize(e.type)));
            return Next();
        // Brackets emit no code, so a bracketed variable is still a plain variable push and can be
        // passed where an address is wanted.
        case kSymLParen: {
            if (!Next()) return false;
            if (!Expression(e)) return false;
            if (Tok() != kSymRParen) return Error("Missing right bracket.");
            return Next();
        }
        case kSymDot: {
            // "." alone is "this"; the dot stays to start the member that follows.
            const Variable* v = FindVariable("this");
            if (!v) return Error("Unexpected starting token for factor.");
            EmitPushVariable(*v);
            e.type = v->type;
            return true;
        }
        case kTokIdent: {
            if (std::strlen(TokText()) > kMaxIdentLength) return Error("Too long identifier: %s", TokText());
            char name[kScriptNameSize];
            std::snprintf(name, sizeof name, "%s", TokText());
            // Variables come before functions: a local named like a function hides it, also when
            // "(" follows.
            if (const Variable* v = FindVariable(name)) {
                EmitPushVariable(*v);
                e.type = v->type;
                return Next();
            }
            // The generator stands at the name's beginning until the next token is read.
            uint32_t line = 0, column = 0;
            m_Gen.GetPosition(&line, &column);
            if (!Next()) return false;
            std::vector<Arg> args;
            // A name that is neither a variable nor any function, without an argument list, is a
            // variable that was never declared: said where the name begins.
            if (Tok() != kSymLParen && FunctionsNamed(name).empty()) {
                m_ErrorLine = line;
                m_ErrorColumn = column;
                return Error("Unknown variable %s", name);
            }
            // Without "(" the name is called with no arguments, so a function can be used like a
            // value.
            if (Tok() == kSymLParen && !ArgumentList(args)) return false;
            return CallFunction(name, args, e);
        }
        default: return Error("Unexpected starting token for factor.");
    }
}

// Operators are ordinary functions named by their symbol. Prefix and postfix forms both look for a
// one-argument function of that name, so they reach the same candidates; `prefix` only chooses the
// wording of the messages.
bool CompileRun::ApplyUnary(const ScriptOperatorRecord& op, bool prefix, Arg& e) {
    const char* kind = prefix ? "Prefix" : "Postfix";
    if ((e.type & kTypeIdMask) == 0)
        return Error("Attempt to apply %s operator %s on missing value.", prefix ? "prefix" : "postfix", op.text);
    uint16_t operandType = e.type;
    std::vector<Arg> args{e};
    Resolution r = Resolve(op.text, args);
    if (r.addressArg) return Error("%s operator %s expects address", kind, op.text);
    if (!r.func)
        return Error("%s operator %s can not be applied to %stype %s", kind, op.text,
                     (operandType & kTypeRef) ? "pointer to " : "", TypeName(operandType));
    EmitCall(*r.func);
    e.type = r.func->returnType;
    return true;
}

// The left operand takes over the result: its start stays, so the code of both operands and the
// call form one operand for the next operator. A missing value next to a left-associative operator
// is caught by Resolve instead, because Cost finds no conversion from it.
bool CompileRun::ApplyBinary(const ScriptOperatorRecord& op, Arg& l, const Arg& r) {
    if (op.assoc == kAssocRight && ((l.type & kTypeIdMask) == 0 || (r.type & kTypeIdMask) == 0))
        return Error("Missing operand value for infix operator %s.", op.text);
    std::vector<Arg> args{l, r};
    Resolution res = Resolve(op.text, args);
    if (res.addressArg) return Error("Operand %d of %s operator must be address", res.addressArg, op.text);
    if (!res.func) return Error("Infix operator %s can not be applied.", op.text);
    EmitCall(*res.func);
    l.type = res.func->returnType;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Statements

bool CompileRun::Declaration(int16_t level) {
    uint16_t type = static_cast<uint16_t>(Tok() & 0xFF);
    const ScriptTypeRecord* t = m_Engine.Type(type);
    uint32_t line = 0;
    m_Gen.GetPosition(&line, nullptr);
    BeginOp(OP_SRC_LINE);
    Put32(static_cast<int32_t>(line));
    if (!Next()) return false;
    for (;;) {
        if (Tok() != kTokIdent) return Error("Identifier expected");
        if (std::strlen(TokText()) > kMaxIdentLength) return Error("Too long variable name: %s", TokText());
        char name[kScriptNameSize];
        std::snprintf(name, sizeof name, "%s", TokText());
        // The variables of this block are the newest ones: a name declared again here is the
        // newest of its name.
        if (const Variable* same = FindVariable(name); same && same->level >= level)
            return Error("Variable already declared: %s", name);
        if (ErrName err = NextRaw()) {
            ReportTokenError(err);
            return Error("Unexpected end of file.");
        }
        if (Tok() == m_C.symAssign) {
            if (!Next()) return false;
            // The initial value is a single constant token, not an expression; in "= 2 + 3" the
            // "+" is rejected as neither comma nor semicolon.
            uint16_t constType = 0;
            switch (Tok()) {
                case kTokInteger: constType = 1; break;
                case kTokFloat: constType = 3; break;
                case kTokString: constType = 11; break;
                case kSymTrue:
                case kSymFalse: constType = 7; break;
                default: return Error("Constant expected after %s=", name);
            }
            // The conversion is looked up before any code for the constant is emitted. The type
            // word must match the table's target exactly, and the conversion's cost plays no part
            // here.
            if (constType != type) {
                bool found = false;
                const ScriptTypeRecord* ct = m_Engine.Type(constType);
                for (uint32_t i = 0; ct && i < ct->conversionCount && !found; ++i)
                    found = ct->conversions[i].target == type;
                if (!found) return Error("Type %s can not be constructed with this constant", t ? t->name : "void");
            }
            Arg c;
            if (!Primary(c)) return false;
            if (constType != type) {
                const ScriptTypeRecord* ct = m_Engine.Type(constType);
                for (uint32_t i = 0; i < ct->conversionCount; ++i) {
                    if (ct->conversions[i].target != type) continue;
                    // Converts the constant where it lies on the stack, so the result starts at
                    // the same offset, which is the variable's.
                    BeginOp(OP_CALL);
                    Put16(ct->conversions[i].native);
                    Push(static_cast<int32_t>(TypeSize(type)) - static_cast<int32_t>(TypeSize(constType)));
                    break;
                }
            }
        } else {
            if (!t || !t->defaultCons) return Error("Variable of type %s hasn't void constructor.", t ? t->name : "void");
            BeginOp(OP_CONS_V);
            Put16(t->defaultCons);
            Push(static_cast<int32_t>(TypeSize(type)));
        }
        // The value was pushed at m_VarEnd, so the variable gets that offset before the end moves
        // on by its size. In another order names and slots would no longer match.
        if (!AddVariable(name, type, m_VarEnd, level)) return Error("Memory allocation fail.");
        m_VarEnd += static_cast<int32_t>(TypeSize(type));
        if (Tok() == kSymSemicolon) return Next();
        if (Tok() != kSymComma) return Error("Comma or semicolon expected.");
        if (NextRaw()) return Error("Variable name expected after comma.");
    }
}

// The three steps are separate so that a prelude can be paused inside the second and a copied run
// can carry on from there.
bool CompileRun::Block(int16_t level, bool outermost, bool braced) {
    BlockState b;
    return BlockOpen(level, outermost, braced, b) && BlockStatements(b) && BlockClose(b);
}

// Declarations are accepted only here, ahead of the first statement. The sizes on entry are
// recorded before any of them, so that BlockClose knows which variables belong to this block.
bool CompileRun::BlockOpen(int16_t level, bool outermost, bool braced, BlockState& b) {
    b.saved = m_Scope;
    b.level = level;
    b.outermost = outermost;
    b.braced = braced;
    m_Scope = level;
    b.varsAtEntry = m_Vars.size();
    b.varEndAtEntry = m_VarEnd;
    while (IsTypeToken(Tok())) {
        if (!Declaration(level)) return false;
    }
    b.first = true;
    b.lastWasReturn = false;
    return true;
}

// Stops in front of the closing bracket or at the end of the text without consuming it; the caller
// knows which of them is right and reports the others.
bool CompileRun::BlockStatements(BlockState& b) {
    while (Tok() != kTokEnd && Tok() != kSymRBrace && !IsCloseIndex(Tok())) {
        // The position test picks out the "{" whose last byte ends the prelude. Earlier blocks in
        // the prelude also begin with "{" and are compiled as usual.
        if (m_PauseAt && b.outermost && Tok() == kSymLBrace && m_Gen.SaveState().pos == m_PauseAt) {
            m_Paused = true;
            return true;
        }
        if (m_NoMem) return Error("Memory allocation fail.");
        bool wasReturn = false;
        if (!Statement(b.outermost && b.first, b.braced, &wasReturn)) return false;
        b.first = false;
        b.lastWasReturn = wasReturn;
        if (wasReturn && Tok() != kTokEnd && Tok() != kSymRBrace && !IsCloseIndex(Tok())) {
            // A warning: its result is not used and compilation goes on behind the skipped text.
            Error("Code after return operator - skipped.");
            if (!SkipToBlockEnd()) return false;
        }
    }
    return true;
}

bool CompileRun::BlockClose(BlockState& b) {
    if (m_NoMem) return Error("Memory allocation fail.");
    // Looks at the last statement alone, not at the paths through the code: a script that ends in
    // an if whose branches both return is still told that the value is missing. The token test
    // leaves a block that ended on a wrong symbol to the caller's message.
    if (b.outermost && m_HasReturnSlot && !b.lastWasReturn && (b.braced ? Tok() == kSymRBrace : Tok() == kTokEnd))
        return Error("Missing return value.");
    // Leaving the block destroys its variables, newest first.
    for (size_t i = m_Vars.size(); i-- > b.varsAtEntry;) EmitDiscard(m_Vars[i].type);
    TruncateVariables(b.varsAtEntry);
    m_VarEnd = b.varEndAtEntry;
    m_Scope = b.saved;
    return true;
}

// Both kinds of bracket share one count, so nested blocks and index expressions are passed over
// whole. Example: from "a; { b; } }" it stops at the last "}", which stays current for the block's
// owner.
bool CompileRun::SkipToBlockEnd() {
    int depth = 0;
    while (Tok() != kTokEnd) {
        if (Tok() == kSymLBrace || IsOpenIndex(Tok())) {
            ++depth;
        } else if (Tok() == kSymRBrace || IsCloseIndex(Tok())) {
            if (depth == 0) return true;
            --depth;
        }
        if (!Next()) return false;
    }
    return true;
}

// Compiles one statement and leaves the token behind it current. *wasReturn is set for a return
// statement or an implied return value and is otherwise left alone, so the caller must start it at
// false.
bool CompileRun::Statement(bool firstOfOuter, bool braced, bool* wasReturn) {
    NestingGuard nest(m_Nesting);
    if (nest.depth > kMaxNesting) return Error("Statements nested too deeply.");
    uint32_t tok = Tok();
    if (tok == kSymSemicolon) return Next();
    if (tok == kSymLBrace) {
        if (!Next()) return false;
        if (!Block(static_cast<int16_t>(m_Scope + 1), false, false)) return false;
        if (Tok() != kSymRBrace) return Error("Right bracket } expected.");
        return Next();
    }
    if (IsOpenIndex(tok)) {
        // Brackets the section with an enter and a leave instruction. m_Atomic is raised while the
        // inside is compiled, so that a jump out of it can emit the missing leaves.
        BeginOp(OP_ENTERAS);
        ++m_Atomic;
        if (!Next()) return false;
        if (!Block(static_cast<int16_t>(m_Scope + 1), false, false)) return false;
        if (!IsCloseIndex(Tok())) return Error("Right bracket ] expected.");
        BeginOp(OP_LEAVEAS);
        --m_Atomic;
        return Next();
    }
    if (tok == kSymBreak || tok == kSymContinue) return BreakContinue(tok == kSymBreak);

    uint32_t line = 0;
    m_Gen.GetPosition(&line, nullptr);
    BeginOp(OP_SRC_LINE);
    Put32(static_cast<int32_t>(line));
    switch (tok) {
        case kSymIf: return IfStatement();
        case kSymWhile: return WhileStatement();
        case kSymFor: return ForStatement();
        case kSymReturn:
            *wasReturn = true;
            return ReturnStatement();
        default: break;
    }
    Arg e;
    e.start = m_Len;
    if (!Expression(e)) return false;
    bool semicolon = Tok() == kSymSemicolon;
    if (semicolon && !Next()) return false;
    // An expression that is the outermost block's first and last statement is the script's result,
    // with or without its semicolon: the text "1 + 2" returns the sum. Declarations may stand
    // before it.
    bool textFollows = Tok() == kTokEnd || (braced && Tok() == kSymRBrace);
    if (firstOfOuter && textFollows) {
        // The script's return value.
        *wasReturn = true;
        return EmitReturn(true, e, false);
    }
    if (!semicolon) {
        if (firstOfOuter && !braced && Tok() == kSymRBrace) return Error("Closing } without corresponding opening.");
        return Error("Semicolon not found after expression end.");
    }
    // An expression used as a statement must leave the stack as it found it, or the next variable
    // would not lie at its counted offset.
    EmitDiscard(e.type);
    return true;
}

// Emits the conditional jump behind a condition's code and counts its value as popped. `noTest` is
// a format string that receives the type's name, while `missing` is printed as it stands.
// References are refused: the truth test works on a value.
bool CompileRun::Condition(const Arg& e, const char* missing, const char* noTest, uint32_t* jumpOperand) {
    if ((e.type & kTypeIdMask) == 0 || (e.type & kTypeRef)) return Error("%s", missing);
    const ScriptTypeRecord* t = TypeRec(e.type);
    if (!t || !t->truthTest) return Error(noTest, TypeName(e.type));
    *jumpOperand = EmitJump(OP_JFALSE, t->truthTest);
    Push(-static_cast<int32_t>(TypeSize(e.type)));
    return true;
}

// The head of an if or while statement, from its keyword's token on: "(expression)" with an
// optional keyword behind it, or a bare expression that the keyword must follow.
bool CompileRun::ConditionHeader(Arg& e, uint32_t keyword, const char* noBracket, const char* noKeyword) {
    if (!Next()) return false;
    e.start = m_Len;
    if (Tok() == kSymLParen) {
        if (!Next() || !Expression(e)) return false;
        if (Tok() != kSymRParen) return Error("%s", noBracket);
        if (!Next()) return false;
        if (Tok() == keyword && !Next()) return false;
    } else {
        if (!Expression(e)) return false;
        if (Tok() != keyword) return Error("%s", noKeyword);
        if (!Next()) return false;
    }
    return true;
}

// The code runs: condition, jump to the else part if false, then part, jump to the end, else part.
// An inner if takes a following "else" before this one looks for it, so "else" belongs to the
// nearest if.
bool CompileRun::IfStatement() {
    Arg e;
    if (!ConditionHeader(e, kSymThen, "Closing bracket of if expression not found",
                         "then is expected after if expression"))
        return false;
    uint32_t jfalse = 0;
    if (!Condition(e, "Missing value or pointer in if-then-else.", "%s type can not be used in if-then-else", &jfalse))
        return false;
    bool dummy = false;
    if (!Statement(false, false, &dummy)) return false;
    if (Tok() != kSymElse) {
        PatchJumpTo(jfalse, m_Len);
        return true;
    }
    if (!Next()) return false;
    // Emitted before the false jump is patched, so that the false jump lands behind it, at the
    // else part's first byte.
    uint32_t jump = EmitJump(OP_JUMP, 0);
    PatchJumpTo(jfalse, m_Len);
    if (!Statement(false, false, &dummy)) return false;
    PatchJumpTo(jump, m_Len);
    return true;
}

// The code runs: condition, exit jump, body, jump back to the condition. The loop is registered
// before the header is compiled, so its start is the condition's first byte and "continue" tests
// the condition again.
bool CompileRun::WhileStatement() {
    if (m_Loops.size() >= kMaxLoops) return Error("Too much nested loops");
    m_Loops.push_back(Loop{m_Scope, m_Atomic, {}, m_Len, {}});
    Arg e;
    if (!ConditionHeader(e, kSymDo, "Closing bracket of while expression not found",
                         "do is expected after while expression"))
        return false;
    uint32_t jfalse = 0;
    if (!Condition(e, "Missing value or pointer in while-do expression.", "%s type can not be used in while-do",
                   &jfalse))
        return false;
    ++m_Scope;
    bool dummy = false;
    bool ok = Statement(false, false, &dummy);
    --m_Scope;
    if (!ok) return false;
    uint32_t back = EmitJump(OP_JUMP, 0);
    PatchJumpTo(back, m_Loops.back().start);
    PatchJumpTo(jfalse, m_Len);
    // The breaks are patched last, when the offset behind the jump back is known.
    for (uint32_t at : m_Loops.back().breaks) PatchJumpTo(at, m_Len);
    m_Loops.pop_back();
    return true;
}

// The code runs: initialisation, condition, exit jump, body, post-expression, jump back. The text
// has the post-expression in front of the body, so its code is compiled in reading order, taken
// out and put back later. The header's first part is an expression, not a declaration.
bool CompileRun::ForStatement() {
    if (m_Loops.size() >= kMaxLoops) return Error("Too much nested loops");
    if (!Next()) return false;
    if (Tok() != kSymLParen) return Error("Error in 'for' header");
    if (!Next()) return false;
    if (Tok() != kSymSemicolon) {
        Arg init;
        init.start = m_Len;
        if (!Expression(init)) return Error("Error in 'for' initialization expression");
        EmitDiscard(init.type);
    }
    if (Tok() != kSymSemicolon) return Error("';' expected");
    if (!Next()) return false;
    m_Loops.push_back(Loop{m_Scope, m_Atomic, {}, m_Len, {}});
    uint32_t jfalse = 0;
    {
        Arg cond;
        cond.start = m_Len;
        if (Tok() != kSymSemicolon) {
            if (!Expression(cond)) return Error("Error in 'for' conditional expression");
        } else {
            // An empty condition becomes the constant true, so that for(;;) uses the same
            // conditional jump as other loops.
            BeginOp(OP_CONS_B);
            Put16(m_Engine.boolConstNative);
            Put8(1);
            cond.type = 7;
            Push(static_cast<int32_t>(TypeSize(cond.type)));
        }
        if (Tok() != kSymSemicolon) return Error("';' expected");
        if (!Next()) return false;
        // The post-expression is compiled here and moved behind the body.
        uint32_t postStart = m_Len;
        if (Tok() != kSymRParen) {
            Arg post;
            post.start = m_Len;
            if (!Expression(post)) return Error("Error in 'for' post-expression");
            EmitDiscard(post.type);
        }
        // The copy below reads from the buffer, so a buffer that ran out must be noticed before
        // it.
        if (m_NoMem) return Error("Memory allocation fail.");
        m_Loops.back().post.assign(m_Code + postStart, m_Code + m_Len);
        // Drops the post-expression so that the condition's jump directly follows the condition.
        // Its peak depth remains counted, which covers the copies put in later without any
        // accounting.
        m_Len = postStart;
        if (Tok() != kSymRParen) return Error("'for' closing parenthesis not found");
        if (!Next()) return false;
        if (!Condition(cond, "Missing value or pointer in 'for' conditional expression.",
                       "%s type can not be used as a condition", &jfalse))
            return false;
    }
    ++m_Scope;
    bool dummy = false;
    bool ok = Statement(false, false, &dummy);
    --m_Scope;
    if (!ok) return false;
    // Taken after the body: nested loops add to m_Loops, and a reference from before could have
    // been left pointing at moved storage.
    Loop& loop = m_Loops.back();
    if (!loop.post.empty()) Put(loop.post.data(), static_cast<uint32_t>(loop.post.size()));
    uint32_t back = EmitJump(OP_JUMP, 0);
    PatchJumpTo(back, loop.start);
    PatchJumpTo(jfalse, m_Len);
    for (uint32_t at : loop.breaks) PatchJumpTo(at, m_Len);
    m_Loops.pop_back();
    return true;
}

// Destroys the variables declared inside the loop, leaves the atomic sections opened inside it,
// then jumps. "continue" in a for loop carries its own copy of the post-expression and jumps to
// the condition; "break" goes to an offset that is not known yet, so its operand is stored for the
// loop's end.
bool CompileRun::BreakContinue(bool isBreak) {
    if (m_Loops.empty()) return Error("break and continue can't be used outside of loop body");
    if (!Next()) return false;
    if (Tok() != kSymSemicolon) return Error("Semicolon is expected after break/continue");
    Loop& loop = m_Loops.back();
    int32_t depth = m_Depth;
    EmitDiscardVariables(loop.level);
    // Example: a loop begun outside any atomic section with one "[" open at the "continue" gives
    // one leave instruction; a section around the whole loop stays entered.
    for (uint16_t i = loop.atomic; i < m_Atomic; ++i) BeginOp(OP_LEAVEAS);
    if (isBreak) {
        uint32_t at = EmitJump(OP_JUMP, 0);
        try {
            loop.breaks.push_back(at);
        } catch (const std::bad_alloc&) {
            return Error("Can't register break operator - too many breaks ! ");
        }
    } else {
        if (!loop.post.empty()) Put(loop.post.data(), static_cast<uint32_t>(loop.post.size()));
        uint32_t at = EmitJump(OP_JUMP, 0);
        PatchJumpTo(at, loop.start);
    }
    m_Depth = depth;
    return Next();
}

bool CompileRun::ReturnStatement() {
    if (!Next()) return false;
    Arg e;
    e.start = m_Len;
    bool hasExpr = Tok() != kSymSemicolon;
    if (hasExpr && !Expression(e)) return false;
    if (Tok() != kSymSemicolon) return Error("Semicolon not found after expression end.");
    if (!EmitReturn(hasExpr, e, true)) return false;
    return Next();
}

// Stores the value through the "=" function as if the script had written "slot = expression", then
// destroys the locals and ends. isExplicit separates a return statement from an implied value:
// without a return slot the first is an error, the second is just discarded.
bool CompileRun::EmitReturn(bool hasExpr, const Arg& e, bool isExplicit) {
    if (hasExpr) {
        if (m_HasReturnSlot) {
            uint16_t slotRef = static_cast<uint16_t>((m_ReturnSlotType & kTypeIdMask) | kTypeRef);
            // The slot's address is put in front of the expression only after the resolution, so
            // the first argument has no code of its own and is never converted.
            Resolution r;
            {
                const ScriptFunctionRecord* best = nullptr;
                uint64_t bestCost = 0;
                bool tie = false;
                // The same choice as in Resolve, done here because the first operand has no code
                // yet that Resolve could convert.
                for (uint32_t index : FunctionsNamed("=")) {
                    const ScriptFunctionRecord& f = m_C.functions[index];
                    if (f.paramCount != 2) continue;
                    ConvChoice c0 = Cost(slotRef, f.paramTypes[0]);
                    ConvChoice c1 = Cost(e.type, f.paramTypes[1]);
                    if (c0.kind == Conv::Impossible || c1.kind == Conv::Impossible) continue;
                    uint64_t total = uint64_t(c0.cost) + c1.cost;
                    if (!best || total < bestCost) {
                        best = &f;
                        bestCost = total;
                        tie = false;
                    } else if (total == bestCost) {
                        tie = true;
                    }
                }
                if (tie) {
                    Error("Cannot resolve function call for %s", "=");
                    best = nullptr;
                }
                r.func = best;
            }
            // The first parameter must be a reference to exactly the slot's type. Cost also
            // accepts a reference to a base at no price, and such an "=" would copy the value as
            // its base type.
            if (!r.func || r.func->paramTypes[0] != slotRef)
                return Error("Can not copy return value - no suitable conversion");
            if (!ApplyConversion(e, m_Len, r.func->paramTypes[1], e.type))
                return Error("Return expression must be address");
            // The slot is the first thing in the frame, hence offset 0. If it holds a reference,
            // that reference is pushed; if it holds the value, its address is.
            if (m_ReturnSlotType & kTypeRef) {
                uint8_t push[7] = {OP_CONS_A};
                StoreLE16(push + 1, m_Engine.ptrCopyNative);
                StoreLE32(push + 3, 0);
                Insert(e.start, push, 7);
            } else {
                uint8_t push[5] = {OP_PUSH_A};
                StoreLE32(push + 1, 0);
                Insert(e.start, push, 5);
            }
            // The address goes in beneath an expression already measured, so every depth inside it
            // rises by this amount. With a peak of 30 and a depth of 20 the peak becomes 36 and
            // the depth 26.
            m_MaxDepth += kScriptRefSize;
            Push(kScriptRefSize);
            EmitCall(*r.func);
            EmitDiscard(r.func->returnType);
        } else if (isExplicit) {
            return Error("Unexpected return value.");
        } else {
            EmitDiscard(e.type);
        }
    } else if (isExplicit && m_HasReturnSlot) {
        return Error("No value in return statement.");
    }
    int32_t depth = m_Depth;
    // Level -1 spares the return slot and the parameters; all open local variables are destroyed,
    // whatever block they belong to.
    EmitDiscardVariables(-1);
    BeginOp(OP_END);
    m_Depth = depth;
    return true;
}

// Lays out what is on the frame when the code starts, and fills the matching header fields. The
// slot and the parameters are entered as variables of level -1, so scripts reach parameters by
// name and the outermost block, at level 0, may hide them.
bool CompileRun::SetUpFrame(const ScriptSignature& sig, CodeBlockHeader& header) {
    // Frame set-up: the return slot, then the parameters.
    int32_t offset = 0;
    if (sig.returnType & kTypeIdMask) {
        uint16_t id = sig.returnType & kTypeIdMask;
        m_HasReturnSlot = true;
        // With returnOut the frame itself holds the value; otherwise it holds a reference to the
        // place for the result.
        m_ReturnSlotType = sig.returnOut ? id : static_cast<uint16_t>(id | kTypeRef);
        header.returnType = sig.returnOut ? static_cast<uint16_t>(id | kTypeOut) : static_cast<uint16_t>(id | kTypeRef);
        AddVariable("", m_ReturnSlotType, 0, -1);
        offset += static_cast<int32_t>(TypeSize(m_ReturnSlotType));
    }
    int count = sig.paramCount < 0 ? 0 : sig.paramCount;
    for (int i = 0; i < count && i < static_cast<int>(kMaxScriptParams); ++i) {
        const ScriptSignatureParam& p = sig.params[i];
        bool duplicate = false;
        // Two parameters of the same name are refused. Unnamed ones, such as the return slot, are
        // passed over.
        for (const Variable& v : m_Vars)
            if (v.level == -1 && v.name[0] && std::strcmp(v.name, p.name) == 0) duplicate = true;
        if (duplicate || !AddVariable(p.name, static_cast<uint16_t>(p.type & (kTypeIdMask | kTypeRef)), offset, -1)) {
                Write("Params info incorrect.");
            return false;
        }
        header.paramTypes[i] = static_cast<uint16_t>(p.type | (p.out ? kTypeOut : 0));
        offset += static_cast<int32_t>(TypeSize(static_cast<uint16_t>(p.type & (kTypeIdMask | kTypeRef))));
    }
    header.paramCount = static_cast<uint16_t>(count);
    // The parameters are already on the stack when the code starts, so the counters begin behind
    // them. Example: a 6-byte slot and two 4-byte parameters get the offsets 0, 6 and 10, and the
    // counters start at 14.
    m_ParamBlock = m_VarEnd = m_Depth = m_MaxDepth = offset;
    return true;
}

// Accepts a text in outer braces, a bare list of statements, or an empty text, which is an error
// if a value is due. Null is answered for any failure, and *blockSize is not written then.
uint8_t* CompileRun::Run(const ScriptSignature& sig, uint32_t* blockSize) {
    CodeBlockHeader header;
    if (!SetUpFrame(sig, header)) return nullptr;
    if (!UseCompilerSymbols()) return nullptr;
    if (!Next()) return nullptr;
    if (Tok() != kTokEnd) {
        if (Tok() == kSymLBrace) {
            if (!Next()) return nullptr;
            if (!Block(0, true, true)) return nullptr;
            if (Tok() != kSymRBrace) {
                Error("Right bracket } expected.");
                return nullptr;
            }
        } else {
            if (!Block(0, true, false)) return nullptr;
            if (Tok() == kSymRBrace) {
                Error("Closing } without correspond opening.");
                return nullptr;
            }
            if (Tok() != kTokEnd) {
                Error("Unexpected starting token for factor.");
                return nullptr;
            }
        }
    } else if (m_HasReturnSlot) {
        Error("Missing return value.");
        return nullptr;
    }
    return Finish(header, blockSize);
}

// Leaves this run paused with "{" as its current token and the generator state from before that
// token kept, ready to be copied many times. The caller must have emptied g_Messages beforehand,
// because text left in there would count as a message of the prelude.
bool CompileRun::RunToPreludeEnd(const ScriptSignature& sig, size_t end, BlockState* block, CodeBlockHeader* header) {
    if (!SetUpFrame(sig, *header)) return false;
    if (!UseCompilerSymbols()) return false;
    if (!Next()) return false;
    // A text that starts with "{" (or is empty) takes the braced way through Run.
    if (Tok() == kTokEnd || Tok() == kSymLBrace) return false;
    m_PauseAt = end;
    const bool ok = BlockOpen(0, true, false, *block) && BlockStatements(*block);
    m_PauseAt = 0;
    // Any message (a warning included) would have to be repeated by every text: not shared.
    return ok && m_Paused && !m_NoMem && g_Messages.empty();
}

// To be called on a copy whose generator was set to the state before the "{". The block state
// comes by value, so the prelude's own stays as it was for the next text. From here on the steps
// are those that Run takes for an unbraced text.
uint8_t* CompileRun::Resume(BlockState block, const CodeBlockHeader& header, size_t end, uint32_t* blockSize,
                            bool* retry) {
    // The prelude's last token read again from the new text: a longer symbol or a text that
    // reads on differently past it cannot take the shared state.
    if (NextRaw() || Tok() != kSymLBrace || m_Gen.SaveState().pos != end) {
        *retry = true;
        return nullptr;
    }
    *retry = false;
    m_Paused = false;
    if (!BlockStatements(block) || !BlockClose(block)) return nullptr;
    if (Tok() == kSymRBrace) {
        Error("Closing } without correspond opening.");
        return nullptr;
    }
    if (Tok() != kTokEnd) {
        Error("Unexpected starting token for factor.");
        return nullptr;
    }
    // Finish writes sizes into the header it is given, so it gets a copy; the prelude's header
    // serves other texts as well.
    CodeBlockHeader h = header;
    return Finish(h, blockSize);
}

// Joins the header and the code into one newly allocated block and gives its total size. The
// buffer check comes after the closing instruction, because that byte too may have found no room.
uint8_t* CompileRun::Finish(CodeBlockHeader& header, uint32_t* blockSize) {
    if (m_LastOp != OP_END) BeginOp(OP_END);
    if (m_NoMem) {
        Error("Memory allocation fail.");
        return nullptr;
    }

    header.paramBlockSize = static_cast<uint32_t>(m_ParamBlock);
    header.stackSize = static_cast<uint32_t>(std::max(m_MaxDepth, m_ParamBlock));
    header.codeSize = m_Len;
    header.callsLatent = m_CallsLatent ? 1 : 0;
    uint8_t* block = AllocCodeBlock(m_Len);
    if (!block) {
        Error("Memory allocation fail.");
        return nullptr;
    }
    WriteCodeBlockHeader(block, header);
    if (m_Len) std::memcpy(block + kCodeHeaderSize, m_Code, m_Len);
    if (blockSize) *blockSize = kCodeHeaderSize + m_Len;
    return block;
}

// Copies all state that compiling the prelude has built up, so runs made from one prelude do not
// affect each other or it. A new member that changes during compilation must be added here. The
// pause position is left at 0, so the copy does not stop again.
CompileRun::CompileRun(const CompileRun& from, CTokenGenerator& gen, CFile* log)
    : m_C(from.m_C), m_Engine(from.m_Engine), m_Gen(gen), m_Log(log) {
    std::memcpy(m_Buf, from.m_Buf, sizeof m_Buf);
    m_Tok = from.m_Tok;
    m_OpenIndex = from.m_OpenIndex;
    m_CloseIndex = from.m_CloseIndex;
    // The code buffer with its capacity, so that it grows (and meets its limit) as the paused
    // run's would have.
    if (from.m_Cap) {
        m_Code = static_cast<uint8_t*>(GetMemoryManager()->Alloc(from.m_Cap));
        if (m_Code) {
            std::memcpy(m_Code, from.m_Code, from.m_Cap);
            m_Cap = from.m_Cap;
        }
    }
    // When the allocation fails the copy starts with no code and with m_NoMem set, so it ends in
    // the usual memory message instead of using offsets into a missing buffer.
    m_Len = m_Code || !from.m_Cap ? from.m_Len : 0;
    m_NoMem = from.m_NoMem || (from.m_Cap && !m_Code);
    m_LastOp = from.m_LastOp;
    m_Vars = from.m_Vars;
    m_VarIndex = from.m_VarIndex;
    m_Loops = from.m_Loops;
    m_ParamBlock = from.m_ParamBlock;
    m_VarEnd = from.m_VarEnd;
    m_Depth = from.m_Depth;
    m_MaxDepth = from.m_MaxDepth;
    m_Scope = from.m_Scope;
    m_Atomic = from.m_Atomic;
    m_CallsLatent = from.m_CallsLatent;
    m_HasReturnSlot = from.m_HasReturnSlot;
    m_ReturnSlotType = from.m_ReturnSlotType;
    m_Nesting = from.m_Nesting;
}

}  // namespace

// Everything a paused prelude needs to stay usable. gen reads from text's buffer and run refers to
// *gen; members are destroyed in reverse order, so run goes first, then gen, then text. text must
// not be changed once gen exists.
struct CScriptPrelude::TData {
    std::string text;
    std::string signature;
    // Compared as an address: a prelude is used only with the compiler that made it, since its
    // token numbers and function choices come from that compiler's tables.
    const CScriptCompiler* compiler = nullptr;
    std::unique_ptr<CTokenGenerator> gen;
    std::unique_ptr<CompileRun> run;
    CompileRun::BlockState block;
    CodeBlockHeader header;
};

// Defined here, where TData is complete, because destroying m_Data needs the full type.
CScriptPrelude::CScriptPrelude() = default;
CScriptPrelude::~CScriptPrelude() = default;

const std::string& CScriptPrelude::Text() const { return m_Data->text; }

// Compiles the common beginning of many scripts once. The prelude must end in the "{" of a nested
// block: "int a; a = 1; {" is 15 bytes long, and the run pauses when the generator has read up to
// byte 15 with "{" as the token. Null means that it can't be shared, and texts are then compiled
// whole.
std::unique_ptr<CScriptPrelude> CompileScriptPrelude(const char* prelude, const char* signature) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (!compiler || !prelude || !signature) return nullptr;
    ScriptSignature sig;
    if (!compiler->ParseSignature(signature, sig)) return nullptr;
    auto data = std::make_unique<CScriptPrelude::TData>();
    data->text = prelude;
    data->signature = signature;
    data->compiler = compiler;
    // The messages of the last real compilation are put aside, so that trying a prelude does not
    // change what GetLastCompileMessages shows.
    const std::string keptMessages = g_Messages;
    g_Messages.clear();
    // No log: a prelude that writes any message is not shared, and every text then compiles
    // whole, writing its own.
    data->gen = std::make_unique<CTokenGenerator>(data->text.c_str(), data->text.size(), false, 2);
    data->run = std::make_unique<CompileRun>(*compiler, *data->gen, nullptr);
    const bool ok = data->run->RunToPreludeEnd(sig, data->text.size(), &data->block, &data->header);
    g_Messages = keptMessages;
    if (!ok) return nullptr;
    auto out = std::unique_ptr<CScriptPrelude>(new CScriptPrelude());
    out->m_Data = std::move(data);
    return out;
}

// text is the whole script, prelude included, so positions in messages count from its beginning.
// If the prelude is null, was made for another signature or compiler, or is not exactly how the
// text starts, the text is compiled from the start; the result is a block either way.
uint8_t* CompileScriptAfter(const CScriptPrelude* prelude, const char* text, const char* signature,
                            uint32_t* blockSize) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    const CScriptPrelude::TData* d = prelude ? prelude->m_Data.get() : nullptr;
    if (!compiler || !d || !text || !signature || compiler != d->compiler || d->signature != signature ||
        std::strncmp(text, d->text.c_str(), d->text.size()) != 0)
        return CompileScript(text, signature, blockSize);
    g_Messages.clear();
    if (blockSize) *blockSize = 0;
    CTokenGenerator gen(text, false, 2);
    gen.ShareSymbols(compiler->TokenSymbols());
    // Puts the new generator at the point before the prelude's last "{", so the tokens ahead of it
    // are not read again.
    if (!gen.IsReady() || !gen.RestoreState(d->run->StateBeforeToken())) return nullptr;
    CompileRun run(*d->run, gen, compiler->log.get());
    bool retry = false;
    uint8_t* block = run.Resume(d->block, d->header, d->text.size(), blockSize, &retry);
    // Resume has emitted nothing in this case, so starting over is possible; CompileScript uses a
    // fresh generator and run.
    if (retry) return CompileScript(text, signature, blockSize);
    return block;
}

uint8_t* CScriptCompiler::Compile(CTokenGenerator& gen, uint32_t* blockSize, CFile* logFile, const char* signature) {
    ScriptSignature sig;
    if (!signature || !ParseSignature(signature, sig)) {
        // Like every compile message: the messages and the compile log, never standard output
        // (signatures come from data files, and a fuzz campaign printed megabytes of this).
        g_Messages = "Can't parse parameter string.\n";
        // 30 is the length of the text with its line end and without the terminating zero; it has
        // to change with the wording.
        if (logFile) logFile->Write("Can't parse parameter string.\n", 30);
        return nullptr;
    }
    return CompileBlock(gen, blockSize, logFile, sig);
}

// Starts a fresh compilation: the messages of the one before are dropped, and the size is set to 0
// first, so a failure leaves 0 there. The run and its working buffer end with this call; the
// returned block is separate.
uint8_t* CScriptCompiler::CompileBlock(CTokenGenerator& gen, uint32_t* blockSize, CFile* logFile,
                                       const ScriptSignature& signature) {
    g_Messages.clear();
    if (blockSize) *blockSize = 0;
    CompileRun run(*this, gen, logFile);
    return run.Run(signature, blockSize);
}

uint8_t* CompileScript(const char* text, const char* signature, uint32_t* blockSize) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (!compiler) return nullptr;
    CTokenGenerator gen(text, false, 2);
    return compiler->Compile(gen, blockSize, compiler->log.get(), signature);
}

// A reference to the shared text, not a copy: the next compilation changes what it shows, so a
// caller who wants to keep the messages must copy them.
const std::string& GetLastCompileMessages() { return g_Messages; }

void SetScriptCodeBufferLimit(uint32_t bytes) { g_CodeLimit = bytes; }

// Shows the type without its flags, with "*" added for a reference. An id without a type record,
// such as 0, gives "void".
std::string ScriptTypeWordName(const CScriptEngine& engine, uint16_t typeWord) {
    const ScriptTypeRecord* t = engine.Type(typeWord & kTypeIdMask);
    std::string name = t ? t->name : "void";
    if (typeWord & kTypeRef) name += "*";
    return name;
}

// Gives text like "int Find(str, obj*)", or "Find(str, obj*)" without the return type. The loop is
// bounded by the fixed number of parameter places as well as by the function's own count.
std::string ScriptFunctionSignature(const CScriptEngine& engine, const ScriptFunctionRecord& f, bool withReturn) {
    std::string out = withReturn ? ScriptTypeWordName(engine, f.returnType) + " " : std::string();
    out += f.name;
    out += "(";
    for (uint16_t i = 0; i < f.paramCount && i < kMaxScriptParams; ++i)
        out += (i ? ", " : "") + ScriptTypeWordName(engine, f.paramTypes[i]);
    return out + ")";
}
