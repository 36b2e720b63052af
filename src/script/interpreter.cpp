/*
 * Runs compiled script blocks on a byte stack held in a frame. Start sets up the frame and pushes
 * the arguments, Run spends an instruction budget through RunFast and StepOne, GetOutParam reads
 * results from the frame, and Reset destroys the values still on it. Values of types with a
 * persist handler are linked in a chain through the frame, which Reset and Persist walk from the
 * newest down. The running interpreter and the call interval target are file-level variables,
 * which ScriptRunScope saves and restores so that runs can nest.
 */
#include "script/interpreter.h"

#include "engine/core/debug_trace.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/code_block_slots.h"
#include "script/opcodes.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "script/script_line_trace.h"

#include <cstring>
#include <vector>

namespace {

CInterpreter* g_CurrentInterpreter = nullptr;
// While true, Run skips RunFast and executes everything through StepOne.
bool g_ReferenceMode = false;
// Where a latent call that suspends writes -1; null when the caller of Run gave no target.
int32_t* g_CallIntervalTarget = nullptr;

// Slot 0 is the return value and the parameters start at slot 1, so slot 3 reads paramTypes[2].
// The frame lays its first values out in the same order.
uint16_t SlotType(const CodeBlockHeader& h, uint32_t slot) { return slot == 0 ? h.returnType : h.paramTypes[slot - 1]; }

}  // namespace

// The old values are saved in the initialiser list, before the body overwrites them. With
// setTarget false the outer run's interval target stays in force, as Start and Persist need: they
// run handlers but have no target of their own.
ScriptRunScope::ScriptRunScope(CInterpreter* current, bool setTarget, int32_t* target)
    : m_Interp(g_CurrentInterpreter), m_Target(g_CallIntervalTarget) {
    g_CurrentInterpreter = current;
    if (setTarget) g_CallIntervalTarget = target;
}

ScriptRunScope::~ScriptRunScope() {
    g_CurrentInterpreter = m_Interp;
    g_CallIntervalTarget = m_Target;
}

CInterpreter* GetCurrentInterpreter() { return g_CurrentInterpreter; }
void CInterpreter::SetReferenceMode(bool on) { g_ReferenceMode = on; }
int32_t* GetCallIntervalTarget() { return g_CallIntervalTarget; }

CInterpreter::CInterpreter() : m_Engine(GetScriptEngine()) {}

// A constructor cannot return Start's error, so it stays in the object: GetError shows it and Run
// refuses to execute.
CInterpreter::CInterpreter(uint8_t* block, const ScriptArg* args, uint32_t count) : m_Engine(GetScriptEngine()) {
    Start(block, args, count);
}

// The order matters: Reset runs destructors that need both the frame and the header's parameter
// types, so the frame and the code go only after it.
CInterpreter::~CInterpreter() {
    Reset();
    ReleaseFrame();
    FreeOwnedCode();
}

// The handle is unregistered before the memory is freed, so that no script reference can resolve
// to a freed frame. Values still on the frame are not destroyed here; Reset must have run first.
void CInterpreter::ReleaseFrame() {
    if (m_StackHandle != kNullScriptHandle) UnregisterScriptBlock(m_StackHandle);
    m_StackHandle = kNullScriptHandle;
    if (m_Frame) GetMemoryManager()->Free(m_Frame);
    m_Frame = nullptr;
    m_Stack = CScriptStack{};
}

void CInterpreter::FreeOwnedCode() {
    m_Fast.reset();
    if (m_OwnsCode && m_Block) FreeCodeBlock(m_Block);
    m_Block = nullptr;
    m_Code = nullptr;
    m_OwnsCode = false;
}

// Brings the object back to its first state and gives it a zeroed frame for the block. A null
// block is accepted: no frame is made, the code size stays 0 and Run reports kEnded at once.
ErrName CInterpreter::Init(uint8_t* block) {
    Reset();
    ReleaseFrame();
    // Starting again with the block already held must not free it, because it is about to be read.
    if (block != m_Block) FreeOwnedCode();
    m_Block = block;
    m_Fast.reset();
    m_Header = CodeBlockHeader{};
    m_Code = nullptr;
    m_CodeSize = m_StackSize = m_ParamBlockSize = 0;
    m_IP = 0;
    m_Pending = kNoPending;
    m_SrcLine = 0;
    m_LineHook = nullptr;
    m_AtomicDepth = 0;
    m_Status = kRunning;
    m_Error = nullptr;
    m_HasName = false;
    m_Name.clear();
    m_OwnsCode = false;
    m_Dead = false;
    m_SetupError = nullptr;
    if (!block) return nullptr;

    m_Header = ReadCodeBlockHeader(block);
    m_Code = block + kCodeHeaderSize;
    m_CodeSize = m_Header.codeSize;
    m_StackSize = m_Header.stackSize;
    m_ParamBlockSize = m_Header.paramBlockSize;
    // One byte more than the frame, as the frame size rule has it; zero-filled so that every
    // computer starts from the same bytes.
    m_Frame = static_cast<uint8_t*>(GetMemoryManager()->Alloc(size_t{m_StackSize} + 1));
    if (!m_Frame) {
        // Run clears m_Error when it starts executing, but not m_SetupError, so the failure is
        // kept there as well and blocks later runs.
        m_Error = m_SetupError = ERR_ALLOCFAIL;
        return m_Error;
    }
    std::memset(m_Frame, 0, size_t{m_StackSize} + 1);
    // Addresses of script variables are stored as this handle plus an offset, never as raw
    // pointers, so the frame must be registered before any code runs.
    m_StackHandle = RegisterScriptBlock(m_Frame, m_StackSize);
    if (m_StackHandle == kNullScriptHandle) {
        ReleaseFrame();
        m_Error = m_SetupError = ERR_ALLOCFAIL;
        return m_Error;
    }
    m_Stack.base = m_Frame;
    m_Stack.size = m_StackSize;
    return nullptr;
}

// Pushes one argument for each typed slot, the return value included: a function with a result and
// two parameters takes three arguments, one without a result takes two. Arguments beyond those
// needed are ignored. A failure is stored as a set-up error and leaves the values already pushed
// for Reset.
ErrName CInterpreter::Start(uint8_t* block, const ScriptArg* args, uint32_t count) {
    ScriptRunScope scope(this, false, nullptr);
    if (ErrName e = Init(block)) return e;
    if (!block) return nullptr;
    uint32_t argIndex = 0;
    for (uint32_t slot = 0; slot <= m_Header.paramCount && slot <= 16; ++slot) {
        uint16_t w = SlotType(m_Header, slot);
        uint32_t id = w & kTypeIdMask;
        if (id == 0) {
            // A zero type in slot 0 means that there is no return value, which takes neither an
            // argument nor frame space. In a parameter slot it is an error.
            if (slot == 0) continue;
            return m_Error = m_SetupError = ERR_BADPARAMS;
        }
        const ScriptTypeRecord* t = m_Engine.Type(id);
        if (!t || argIndex >= count) return m_Error = m_SetupError = ERR_BADPARAMS;
        const ScriptArg& a = args[argIndex++];
        if (w & kTypeRef) {
            if (t->argHook) return m_Error = m_SetupError = ERR_BADPARAMS;
            m_Stack.PushRef(a.ref);
        } else if (t->argHook) {
            // Types with an argument hook are built from text by the hook, which pushes the value
            // itself. A null text counts as an empty one.
            if (!t->argHook(m_Stack, a.text ? a.text : "")) return m_Error = m_SetupError = ERR_BADPARAMS;
        } else {
            // The caller's buffer may be larger than the type, but only the type's own size is
            // copied.
            if (!a.data || a.size < t->size) return m_Error = m_SetupError = ERR_BADPARAMS;
            m_Stack.PushBytes(a.data, t->size);
        }
        if (m_Stack.fault) return m_Error = m_SetupError = ERR_BADPARAMS;
    }
    // The code addresses its parameters by fixed offsets, so the pushed bytes must add up to
    // exactly the block size in the header. Reset also uses this size to tell whether all
    // parameters are present.
    if (m_Stack.sp != m_ParamBlockSize) return m_Error = m_SetupError = ERR_BADPARAMS;
    return nullptr;
}

// Continues at m_IP and returns the number of instructions executed. A script that is still
// kRunning afterwards has used up its budget or waits in a latent call, and goes on with the next
// Run.
uint32_t CInterpreter::Run(uint32_t budget, int32_t* callInterval) {
    ScriptRunScope scope(this, true, callInterval);
    // A script whose set-up or load failed never runs.
    if (m_SetupError || m_Dead || (m_Block && !m_Frame)) {
        // m_Dead, or a block without a frame, is what a load that threw leaves behind. The set-up
        // error is reported first, then the stored error, and ERR_INVALIDFORMAT when neither is
        // set.
        m_Status = kError;
        m_Error = m_SetupError ? m_SetupError : m_Error ? m_Error : ERR_INVALIDFORMAT;
        return 0;
    }
    // The status is worked out anew on each entry, so it does not carry over from the last run;
    // the position does.
    m_Status = m_CodeSize == 0 ? kEnded : kRunning;
    if (m_Status == kRunning) m_Error = nullptr;
    uint64_t count = 0;
    uint64_t limit = budget;
    // Atomic sections may overrun the budget, but only up to this cap: a budget of 100 allows 1010
    // instructions. The sum is made in 64 bits, so a large budget does not wrap.
    m_AtomicCap = 10 * limit + 10;

    // RunFast gets the same counter and limit. Whatever it leaves in kRunning with budget to
    // spare, the loop below carries on from m_IP.
    if (m_Status == kRunning && m_Block && !g_ReferenceMode) RunFast(count, limit);
    // An open atomic section keeps the loop going past the limit, also when a latent call has
    // lowered the limit to stop the run.
    while (m_Status == kRunning && (count < limit || m_AtomicDepth > 0))
        if (!StepOne(count, limit)) break;
    return static_cast<uint32_t>(count);
}

// Executes the instruction at m_IP. Each case moves m_IP itself, so one that does not is executed
// again on the next step. The result is false when the loop must stop at once; other stops show in
// m_Status, which Run tests before the next step.
bool CInterpreter::StepOne(uint64_t& count, uint64_t& limit) {
    uint8_t* code = m_Block + kCodeHeaderSize;
    CScriptStack& st = m_Stack;
    {
        const uint32_t off = m_IP;
        if (off >= m_CodeSize) {
            m_Status = kEnded;
            return false;
        }
        const OpcodeInfo* info = GetOpcodeInfo(code[off]);
        if (!info || !(info->flags & kOpExec)) {
            Fail(ERR_INVALID_COP);
            return false;
        }
        uint32_t len = OpLayoutLength(info->layout);
        // The whole fixed part of the instruction must lie inside the code before any operand is
        // read. The sum is made in 64 bits so that it cannot wrap.
        if (uint64_t{off} + len > m_CodeSize) {
            Fail(ERR_INVALIDFORMAT);
            return false;
        }
        const uint8_t* in = code + off;
        ScriptNative fn = nullptr;
        if (info->flags & kOpNative) {
            uint16_t n = LoadLE16(in + 1);
            // The index comes from the code block, so it is checked against the engine's table
            // before use.
            fn = n < m_Engine.NativeCount() ? m_Engine.Native(n) : nullptr;
            if (!fn) {
                Fail(ERR_INVALIDFORMAT);
                return false;
            }
            // This only logs; the native is called all the same.
            if (m_Synchronised && m_Engine.IsLocalNative(n) && ScriptIsNetworkGame()) {
                const CScriptNameRegistry* names = m_Engine.Names();
                LogMessage("[script] Synchronised script calls the local native %s\n",
                           names ? names->NativeName(n).c_str() : "?");
            }
        }
        // Marks the instruction as executed in the block itself, so the block must be writable.
        // The switch works on info->code, which does not carry the mark.
        if (info->code <= OP_LCALL) code[off] = static_cast<uint8_t>(info->code | kOpExecutedMark);
        const int32_t i32 = (info->layout == OpLayout::I32)         ? static_cast<int32_t>(LoadLE32(in + 1))
                            : (info->layout == OpLayout::NativeI32) ? static_cast<int32_t>(LoadLE32(in + 3))
                                                                    : 0;
        ScriptOperand op;
        uint32_t next = off + len;
        // Jumps and frame offsets are checked where they are used.
        auto jumpTarget = [&](uint32_t* out) {
            // Jumps count from the end of the instruction: with next at 25, an operand of -25
            // leads to 0. A target equal to the code size is allowed and ends the script.
            int64_t t = int64_t{next} + i32;
            if (t < 0 || t > m_CodeSize) return false;
            *out = static_cast<uint32_t>(t);
            return true;
        };
        // Rejects negative offsets and ranges that leave the frame. In a frame of 64 bytes a
        // 4-byte read may start at 60 but not at 61.
        auto frameOffsetOk = [&](uint32_t need) { return i32 >= 0 && uint64_t(i32) + need <= m_StackSize; };

        switch (info->code) {
            case OP_CALL:
            case OP_DBG_CALL: {
                int r = fn(st, op);
                // Any result other than done or abort leaves m_IP here, so the call is made again
                // on the next step.
                if (r == kNativeDone) m_IP = next;
                else if (r == kNativeAbort) m_Status = kAborted;
                break;
            }
            case OP_PUSH_A:
                if (!frameOffsetOk(0)) {
                    Fail(ERR_INVALIDFORMAT);
                    break;
                }
                // The address is pushed as handle and offset, which stays meaningful in a saved
                // game because a load registers the frame under the same handle.
                st.PushRef({m_StackHandle, i32});
                m_IP = next;
                break;
            case OP_CONS_V:
                if (fn(st, op) == kNativeAbort) m_Status = kAborted;
                else m_IP = next;
                break;
            case OP_CONS_I:
                op.i = i32;
                fn(st, op);
                m_IP = next;
                break;
            case OP_CONS_F: {
                // The operand follows the opcode byte and the two bytes of the native index. Its
                // bits are copied because it need not be aligned in the code.
                uint64_t bits = LoadLE64(in + 3);
                std::memcpy(&op.f, &bits, 8);
                fn(st, op);
                m_IP = next;
                break;
            }
            case OP_CONS_S: {
                // The text has no stored length, so its end is searched for, but not past the end
                // of the code. With the instruction at 10 and the text "ab" at 13, the zero stands
                // at 15 and the next instruction at 16.
                const void* nul = std::memchr(in + 3, 0, m_CodeSize - off - 3);
                if (!nul) {
                    Fail(ERR_INVALIDFORMAT);
                    break;
                }
                op.s = reinterpret_cast<const char*>(in + 3);
                fn(st, op);
                m_IP = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - code) + 1;
                break;
            }
            case OP_CONS_B:
                op.b = in[3] ? 1 : 0;
                fn(st, op);
                m_IP = next;
                break;
            case OP_CONS_A:
                if (!frameOffsetOk(0)) {
                    Fail(ERR_INVALIDFORMAT);
                    break;
                }
                op.addr = m_Frame + i32;
                // The handler is told how many bytes remain from the address to the end of the
                // frame: 4 for offset 60 in a frame of 64.
                op.avail = m_StackSize - static_cast<uint32_t>(i32);
                if (fn(st, op) == kNativeAbort) m_Status = kAborted;
                else m_IP = next;
                break;
            case OP_DEREF: {
                ScriptRef ref = st.PopRef();
                // The shared check after the switch turns the fault into an error.
                if (st.fault) break;
                uint32_t avail = 0;
                uint8_t* p = ResolveScriptRefAvail(ref, &avail);
                if (!p) {
                    // A reference that no longer resolves aborts the script; it is not treated as
                    // malformed code.
                    m_Status = kAborted;
                    break;
                }
                op.addr = p;
                op.avail = avail;
                if (fn(st, op) == kNativeAbort) m_Status = kAborted;
                else m_IP = next;
                break;
            }
            case OP_JUMP: {
                uint32_t t;
                if (!jumpTarget(&t)) Fail(ERR_INVALIDFORMAT);
                else m_IP = t;
                break;
            }
            case OP_JFALSE:
            case OP_JFALSE_BOOL:
            case OP_JFALSE_INT: {
                uint32_t t;
                if (!jumpTarget(&t)) {
                    Fail(ERR_INVALIDFORMAT);
                    break;
                }
                int truth;
                // The general form asks the type's native for the truth value. The bool and int
                // forms pop the value directly and need no native.
                if (info->code == OP_JFALSE) truth = fn(st, op);
                else if (info->code == OP_JFALSE_BOOL) truth = st.PopU8();
                else truth = st.PopI32() != 0;
                m_IP = truth == 0 ? t : next;
                break;
            }
            case OP_END: m_Status = kEnded; break;
            case OP_NULL_INSTR: m_IP = next; break;
            case OP_SRC_LINE:
                m_SrcLine = i32;
                RecordScriptLine(m_Block, i32);
                // The hook runs while m_IP still points at this instruction.
                if (m_LineHook) m_LineHook(*this, off);
                m_IP = next;
                break;
            case OP_ENTERAS:
                // Sections nest, so only the outermost leave ends the atomic state. The depth
                // stops at 0xFFFF because it is saved as a 16-bit word.
                if (m_AtomicDepth < 0xFFFF) ++m_AtomicDepth;
                m_IP = next;
                break;
            case OP_LEAVEAS:
                if (m_AtomicDepth > 0) --m_AtomicDepth;
                m_IP = next;
                break;
            // A latent call may take many runs. Its first visit reserves a state block on the
            // stack and notes the position in m_Pending; while the native keeps waiting, m_IP
            // stays here and later visits find the same block. The last byte of the block tells
            // the native which it is: 1 on the first visit, 0 afterwards.
            case OP_LCALL: {
                uint16_t field = LoadLE16(in + 3);
                if (m_Pending == off) {
                    if (uint8_t* b = st.Top(1)) *b = 0;
                    if (m_LineHook) m_LineHook(*this, off);
                } else {
                    if (field == 0) {
                        Fail(ERR_INVALIDFORMAT);
                        break;
                    }
                    uint8_t* state = st.Reserve(field);
                    if (!state) break;
                    // The state block starts zeroed: its bytes must not depend on what the frame
                    // held before.
                    std::memset(state, 0, field);
                    state[field - 1] = 1;
                    m_Pending = off;
                }
                int r = fn(st, op);
                if (r == kNativeDone) {
                    m_Pending = kNoPending;
                    m_IP = next;
                } else if (r == kNativeAbort) {
                    m_Pending = kNoPending;
                    m_Status = kAborted;
                } else if (r == kNativeSuspend) {
                    // A suspending native is finished with: the script goes on behind the call,
                    // but not in this run, and the caller learns of it through the interval of -1.
                    m_Pending = kNoPending;
                    m_IP = next;
                    if (g_CallIntervalTarget) *g_CallIntervalTarget = -1;
                    limit = count;
                } else {
                    // Still waiting: m_IP and m_Pending stay as they are. The count rises by one
                    // below, so it passes the limit and the loop ends; at count 7 the limit
                    // becomes 7 and the count 8.
                    limit = count;
                }
                break;
            }
            case OP_PUSH_INT0:
                st.PushI32(0);
                m_IP = next;
                break;
            case OP_PUSH_INT_VAR:
            case OP_PUSH_REF_VAR: {
                uint32_t n = info->code == OP_PUSH_INT_VAR ? 4 : kScriptRefSize;
                if (!frameOffsetOk(n)) {
                    Fail(ERR_INVALIDFORMAT);
                    break;
                }
                st.PushBytes(m_Frame + i32, n);
                m_IP = next;
                break;
            }
            default: Fail(ERR_INVALID_COP); break;
        }
        // Stack operations only set the fault flag, so it is tested once here for all cases,
        // before the instruction is counted.
        if (st.fault) {
            Fail(ERR_STACK_BOUNDS);
            return false;
        }
        ++count;
        // Reached when an atomic section runs on without leaving. The depth is cleared too, so
        // that a later run does not start inside the broken section.
        if (count > m_AtomicCap) {
            DebugTrace("WARNING: Atomic section instruction limit exceeded! Breaking atomic section!!");
            Fail(ERR_INSTR_LIMITS);
            m_AtomicDepth = 0;
            return false;
        }
        // Running off the end, or jumping to it, ends the script within this step; no further step
        // is needed to notice it.
        if (m_Status == kRunning && m_IP >= m_CodeSize) m_Status = kEnded;
    }
    return true;
}

// Destroys the newest chained value. The four bytes at the chain offset hold the distance to the
// older value's link and then the type, and they are the value's last bytes, so the value ends at
// head + 4. False means that the chain has ended or is damaged and the caller must stop.
bool CInterpreter::DestroyChainHead() {
    CScriptStack& st = m_Stack;
    uint32_t head = st.chain;
    if (head == 0 || uint64_t{head} + 4 > m_StackSize) return false;
    uint16_t type = LoadLE16(m_Frame + head + 2);
    // The handler expects its value on top of the stack and a clear fault flag, whatever state the
    // script stopped in.
    st.sp = head + 4;
    st.fault = false;
    // Each type id has five native indices and the destroy handler is at offset 2 among them, so
    // type 3 uses native 17.
    ScriptNative destroy = (type >= 1 && type <= kMaxScriptTypeId) ? m_Engine.Native(5u * type + 2) : nullptr;
    if (destroy) destroy(st, ScriptOperand{});
    // A handler that worked has moved the chain below head. Checking this makes sure that each
    // successful call gets further down, so the callers' loops end.
    if (!destroy || st.fault || st.chain >= head) {
        // A value without a working destroy handler is dropped from the chain as it stands.
        uint16_t link = LoadLE16(m_Frame + head);
        if (link == 0 || link > head) return false;
        // With head at 20 and a link of 12 the next value's link is at 8.
        st.chain = head - link;
        st.fault = false;
    }
    return true;
}

// Destroys what the frame holds and zeroes it, but keeps the block, the frame and its handle. The
// arguments are gone afterwards, so Start is needed before the code can use parameters again.
void CInterpreter::Reset() {
    m_Pending = kNoPending;
    m_IP = 0;
    m_Status = kRunning;
    m_SrcLine = 0;
    m_AtomicDepth = 0;
    if (!m_Frame) return;
    CScriptStack& st = m_Stack;
    // In a dead frame the values are bytes from a failed load, which no destructor may see.
    if (!m_Dead) {
        // Kept because DestroyChainHead moves the stack pointer, and the test for complete
        // parameters below needs the old one.
        uint32_t sp = st.sp;
        // Every chained value, newest first, wherever the stack pointer stands: a value popped
        // without its handler (only broken code does that) still owns its memory.
        while (st.chain != 0)
            if (!DestroyChainHead()) break;
        // DestroyChainHead leaves the chain set when it reports the end, so it is cleared here.
        st.chain = 0;
        if (sp >= m_ParamBlockSize && m_Block) {
            // The other parameters, last to first, by their types' destructors. Chained ones
            // (types with a persist handler) went with the chain.
            uint32_t offsets[17];
            uint32_t at = 0;
            uint32_t slots = m_Header.paramCount <= 16 ? m_Header.paramCount + 1u : 17u;
            for (uint32_t s = 0; s < slots; ++s) {
                offsets[s] = at;
                at += m_Engine.TypeWordSize(SlotType(m_Header, s));
            }
            for (uint32_t s = slots; s-- > 0;) {
                uint16_t w = SlotType(m_Header, s);
                uint32_t size = m_Engine.TypeWordSize(w);
                if (size == 0 || offsets[s] + size > m_StackSize) continue;
                // Each destructor finds its value on top of the stack, so the pointer is put at
                // the end of that slot.
                st.sp = offsets[s] + size;
                st.fault = false;
                ScriptNative destroy = nullptr;
                if (w & kTypeRef) {
                    destroy = m_Engine.Native(m_Engine.ptrDestroyNative);
                } else if (const ScriptTypeRecord* t = m_Engine.Type(w & kTypeIdMask)) {
                    if (!m_Engine.PersistHandler(t->id) && t->destructor) destroy = m_Engine.Native(t->destructor);
                }
                if (destroy) destroy(st, ScriptOperand{});
            }
        }
    }
    st.sp = 0;
    st.chain = 0;
    st.fault = false;
    m_Dead = false;
    std::memset(m_Frame, 0, size_t{m_StackSize} + 1);
}

// Copies an output slot, slot 0 being the result, from its place at the bottom of the frame. It
// must be called before Reset, which zeroes the frame.
ErrName CInterpreter::GetOutParam(uint32_t slot, void* dest, uint32_t destSize) {
    if (!m_Block || !m_Frame || slot > m_Header.paramCount || slot > 16) return ERR_BADPARAMS;
    uint16_t w = SlotType(m_Header, slot);
    if (!(w & kTypeOut)) return ERR_BADPARAMS;
    uint32_t at = 0;
    for (uint32_t s = 0; s < slot; ++s) at += m_Engine.TypeWordSize(SlotType(m_Header, s));
    uint32_t size = m_Engine.TypeWordSize(w);
    if (uint64_t{at} + size > m_StackSize) return ERR_BADPARAMS;
    const ScriptTypeRecord* t = (w & kTypeRef) ? nullptr : m_Engine.Type(w & kTypeIdMask);
    if (t && t->resultHook) {
        std::string text;
        if (!t->resultHook(m_Frame + at, m_StackSize - at, text)) return ERR_UNKNOWN;
        // The closing zero counts too: "abc" needs a destination of 4 bytes.
        if (text.size() + 1 > destSize) return ERR_BADPARAMS;
        std::memcpy(dest, text.c_str(), text.size() + 1);
        return nullptr;
    }
    if (size > destSize) return ERR_BADPARAMS;
    std::memcpy(dest, m_Frame + at, size);
    return nullptr;
}

void CInterpreter::SetName(const char* name) {
    m_HasName = name != nullptr;
    m_Name = name ? name : "";
}

// Runs a block to its end in a temporary interpreter, whose destructor cleans up the frame; the
// block stays the caller's. Only an error or an abort is reported, so a script that stops while
// still kRunning also returns null.
ErrName RunScriptCodeArgs(uint8_t* block, const ScriptArg* args, uint32_t count) {
    CInterpreter interp(block, args, count);
    if (ErrName e = interp.GetError()) return e;
    interp.Run(0x0FFFFFFF, nullptr);
    if (interp.GetStatus() == CInterpreter::kError) return interp.GetError() ? interp.GetError() : ERR_UNKNOWN;
    if (interp.GetStatus() == CInterpreter::kAborted) return ERR_SCRIPT_ABORTED;
    return nullptr;
}

namespace {

[[noreturn]] void ThrowPersist(ErrName e) { throw CZRPersistException(e); }

}  // namespace

// Saves or loads the whole state through the same sequence of calls, so both directions agree on
// the layout. When loading, the values are read into locals and checked before they reach the
// object, and an exception leaves an interpreter that Run refuses.
void CInterpreter::Persist(CZRPersistStream& stream) {
    ScriptRunScope scope(this, false, nullptr);
    CZRPersistSection section(stream, "Interpreter");
    const bool loading = stream.IsLoading;

    int32_t srcLine = m_SrcLine;
    int32_t sp = static_cast<int32_t>(m_Stack.sp);
    int32_t ip = static_cast<int32_t>(m_IP);
    // The absence of a pending latent call is stored as -1.
    int32_t lastIp = m_Pending == kNoPending ? -1 : static_cast<int32_t>(m_Pending);
    int32_t co = static_cast<int32_t>(m_Stack.chain);
    int32_t codeSize = static_cast<int32_t>(m_CodeSize);
    int32_t stackSize = static_cast<int32_t>(m_StackSize);
    uint8_t status = m_Status;
    int32_t ownCode = m_OwnsCode ? 1 : 0;
    uint16_t handle = m_StackHandle;
    uint16_t atomic = m_AtomicDepth;
    uint8_t validContext = m_HasName ? 1 : 0;
    std::string context = m_Name;
    {
        CZRPersistSection props(stream, "properties");
        stream.PersistInt(srcLine, "SrcLine");
        stream.PersistInt(sp, "SP");
        stream.PersistInt(ip, "IP");
        stream.PersistInt(lastIp, "LastIP");
        stream.PersistInt(co, "CO");
        stream.PersistInt(codeSize, "CodeSize");
        stream.PersistInt(stackSize, "StackSize");
        stream.PersistByte(status, "Status");
        stream.PersistInt(ownCode, "OwnCode");
        stream.PersistWord(handle, "StackHandle");
        stream.PersistWord(atomic, "AtomicSection");
        stream.PersistByte(validContext, "validcontext");
        if (validContext == 1) stream.PersistString(context, "Context");
    }
    if (loading) {
        // Frames always live under local handles.
        if (status > kAborted || (ownCode != 0 && ownCode != 1) || codeSize < 0 || handle < kSyncHandleLimit ||
            handle == kNoHandle ||
            static_cast<uint32_t>(codeSize) > kMaxScriptCodeSize || stackSize < 0 ||
            static_cast<uint32_t>(stackSize) > kMaxScriptStackSize)
            ThrowPersist(ERR_INVALIDFORMAT);
        // The old frame must go before the new one is registered, since the saved handle may be
        // the very one it holds.
        Reset();
        ReleaseFrame();
        m_HasName = validContext == 1;
        m_Name = m_HasName ? context : std::string();
    }
    {
        CZRPersistSection codeData(stream, "CodeData");
        if (ownCode == 1) {
            if (!loading) {
                stream.PersistMemory(m_Block, m_CodeSize + kCodeHeaderSize, "Code");
            } else {
                uint8_t* block = AllocCodeBlock(static_cast<uint32_t>(codeSize));
                if (!block) ThrowPersist(ERR_ALLOCFAIL);
                try {
                    stream.PersistMemory(block, static_cast<uint32_t>(codeSize) + kCodeHeaderSize, "Code");
                } catch (...) {
                    FreeCodeBlock(block);
                    throw;
                }
                // The old code is given up only once the new block has been read completely.
                FreeOwnedCode();
                m_Block = block;
                m_OwnsCode = true;
            }
        }
    }
    std::vector<uint8_t> starts;
    std::vector<ScriptFrameSlot> frameSlots;
    bool checkSlots = false;
    if (loading) {
        // The code must be the block the saved positions belong to, and sound.
        if (!m_Block) ThrowPersist(ERR_INVALIDFORMAT);
        CodeBlockHeader h = ReadCodeBlockHeader(m_Block);
        if (h.codeSize != static_cast<uint32_t>(codeSize) || h.stackSize != static_cast<uint32_t>(stackSize))
            ThrowPersist(ERR_INVALIDFORMAT);
        if (ErrName e = VerifyCodeBlock(m_Block, uint64_t{h.codeSize} + kCodeHeaderSize, m_Engine, &starts))
            ThrowPersist(e);
        m_Header = h;
        m_Fast.reset();
        m_Code = m_Block + kCodeHeaderSize;
        m_CodeSize = h.codeSize;
        m_StackSize = h.stackSize;
        m_ParamBlockSize = h.paramBlockSize;
        // The position must be the start of an instruction; in the middle of one, operand bytes
        // would be executed as opcodes. The code size itself is accepted as the end.
        if (ip < 0 || ip > codeSize || !starts[static_cast<uint32_t>(ip)]) ThrowPersist(ERR_INVALIDFORMAT);
        if (sp < 0 || sp > stackSize) ThrowPersist(ERR_INVALIDFORMAT);
        // A pending latent call is always the instruction at m_IP, so the two saved positions must
        // agree and an OP_LCALL must stand there.
        if (lastIp != -1) {
            const OpcodeInfo* info = lastIp == ip && ip < codeSize ? GetOpcodeInfo(m_Code[ip]) : nullptr;
            if (!info || info->code != OP_LCALL) ThrowPersist(ERR_INVALIDFORMAT);
        }
        if (co < 0 || (co != 0 && int64_t{co} + 4 > sp)) ThrowPersist(ERR_INVALIDFORMAT);
        // A running thread's frame must be what the code leaves at the saved instruction: its
        // slots up to the stack pointer (plus a waiting latent call's state block), and exactly
        // the slots that own memory outside the frame on the chain (checked in PersistChain).
        // Otherwise a forged frame could make the code pop a text as an integer, or leave a
        // loaded text where no destructor will ever find it.
        if (status == kRunning) {
            bool reached = false;
            if (VerifyCodeBlockAt(m_Block, uint64_t{h.codeSize} + kCodeHeaderSize, m_Engine, static_cast<uint32_t>(ip),
                                  &frameSlots, &reached) ||
                !reached)
                ThrowPersist(ERR_INVALIDFORMAT);
            uint64_t top = frameSlots.empty() ? 0 : uint64_t{frameSlots.back().at} + frameSlots.back().size;
            // If the last slot starts at 12 with 4 bytes and the waiting call has a state block of
            // 8, the stack pointer must be 24.
            if (lastIp != -1) top += LoadLE16(m_Code + ip + 3);
            if (top != static_cast<uint64_t>(sp)) ThrowPersist(ERR_INVALIDFORMAT);
            checkSlots = true;
        }
    }
    {
        CZRPersistSection stackData(stream, "StackData");
        if (loading) {
            uint8_t* frame = static_cast<uint8_t*>(GetMemoryManager()->Alloc(static_cast<size_t>(stackSize) + 1));
            if (!frame) ThrowPersist(ERR_ALLOCFAIL);
            std::memset(frame, 0, static_cast<size_t>(stackSize) + 1);
            // The frame must get its saved handle back, because references stored in it and
            // elsewhere name it by that number.
            if (!RegisterScriptBlockAt(frame, static_cast<uint32_t>(stackSize), handle)) {
                GetMemoryManager()->Free(frame);
                ThrowPersist(ERR_INVALIDFORMAT);
            }
            m_Frame = frame;
            m_StackHandle = handle;
            m_Stack = CScriptStack{};
            m_Stack.base = frame;
            m_Stack.size = static_cast<uint32_t>(stackSize);
            // Until the chain is loaded the frame's values are only bytes.
            m_Dead = true;
        }
        if (loading) {
            stream.PersistMemory(m_Frame, m_StackSize, "Stack");
        } else {
            // A text value holds the number of its block in this process only; its handler
            // writes the text and a load gives it a block of its own. The saved frame holds 0
            // there (no block), so that a game saved again after loading writes the same bytes.
            std::vector<uint8_t> frame(m_Frame, m_Frame + m_StackSize);
            for (uint32_t c = m_Stack.chain; c != 0 && uint64_t{c} + 4 <= m_Stack.sp;) {
                const uint16_t type = LoadLE16(m_Frame + c + 2);
                if (type == kTypeStr && c + 4 >= kStrValueSize) StoreLE32(frame.data() + c + 4 - kStrValueSize, 0);
                const ScriptTypeRecord* t = m_Engine.Type(type);
                // Other types can supply a scrub function for the same purpose. It gets a pointer
                // just past the value in the copy, so the live frame is not changed.
                if (ScriptSaveScrub scrub = m_Engine.SaveScrub(type); scrub && t && c + 4 >= t->size)
                    scrub(frame.data() + c + 4);
                const uint16_t link = LoadLE16(m_Frame + c);
                if (link == 0 || link > c) break;
                c -= link;
            }
            stream.PersistMemory(frame.data(), m_StackSize, "Stack");
        }
    }
    if (loading) {
        // The stack pointer and the chain must be in place before PersistChain, which finds the
        // values through them.
        m_Stack.sp = static_cast<uint32_t>(sp);
        m_Stack.chain = static_cast<uint32_t>(co);
        m_IP = static_cast<uint32_t>(ip);
        m_Pending = lastIp == -1 ? kNoPending : static_cast<uint32_t>(lastIp);
        m_SrcLine = srcLine;
        m_Status = status;
        m_AtomicDepth = atomic;
        m_Error = nullptr;
        m_LineHook = nullptr;
    }
    PersistChain(stream, checkSlots ? &frameSlots : nullptr);
    // Only now do the frame's values own real data, so destructors may run on them again.
    m_Dead = false;
}

// Saves or loads what the chained values own outside the frame, newest first. The slots, given
// when a running script is loaded, say which values the code expects on the chain.
void CInterpreter::PersistChain(CZRPersistStream& stream, const std::vector<ScriptFrameSlot>* slots) {
    // Check the whole chain before any handler runs: every value inside the used frame, below
    // the one after it, of a type that can be saved.
    std::vector<uint32_t> ends;
    uint32_t c = m_Stack.chain;
    uint32_t limit = m_Stack.sp;
    while (c != 0) {
        if (uint64_t{c} + 4 > limit) ThrowPersist(ERR_INVALIDFORMAT);
        uint16_t type = LoadLE16(m_Frame + c + 2);
        const ScriptTypeRecord* t = m_Engine.Type(type);
        if (!t || t->size < 4 || c + 4 < t->size) ThrowPersist(ERR_INVALIDFORMAT);
        if (!m_Engine.PersistHandler(type)) ThrowPersist(ERR_NOTIMPL);
        // The end offset is what the handlers and the slot comparison use. For a link at 20 and a
        // type of 8 bytes the value spans 16 to 24.
        ends.push_back(c + 4);
        uint32_t start = c + 4 - t->size;
        uint16_t link = LoadLE16(m_Frame + c);
        if (link == 0) break;
        // The older value must end at or before the start of this one: with the start at 16 and a
        // link of 12 it ends at 12, which fits. This also keeps the walk moving downwards, so a
        // damaged chain cannot loop.
        if (link > c || c - link + 4 > start) ThrowPersist(ERR_INVALIDFORMAT);
        limit = start;
        c -= link;
    }
    if (slots) {
        // Newest first, like `ends`: every slot whose type has a persist handler, and no other.
        size_t k = 0;
        for (auto it = slots->rbegin(); it != slots->rend(); ++it) {
            if ((it->type & kTypeRef) || !m_Engine.PersistHandler(it->type & kTypeIdMask)) continue;
            const uint32_t end = it->at + it->size;
            // Stops both at a value that is missing from the chain and at one that ends in the
            // wrong place.
            if (k >= ends.size() || ends[k] != end) ThrowPersist(ERR_INVALIDFORMAT);
            // A type based on another may share its values: they are linked under the base's
            // type, which saves and restores them with the same handler.
            const uint16_t linked = LoadLE16(m_Frame + end - 2);
            const uint16_t declared = static_cast<uint16_t>(it->type & kTypeIdMask);
            if (linked != declared && m_Engine.PersistHandler(linked) != m_Engine.PersistHandler(declared))
                ThrowPersist(ERR_INVALIDFORMAT);
            ++k;
        }
        // Values left over on the chain belong to no slot that the code knows.
        if (k != ends.size()) ThrowPersist(ERR_INVALIDFORMAT);
    }
    size_t done = 0;
    try {
        for (uint32_t end : ends) {
            uint16_t type = LoadLE16(m_Frame + end - 2);
            if (ErrName e = m_Engine.PersistHandler(type)(m_Stack, end, stream)) ThrowPersist(e);
            // Counted only after the handler has succeeded, so the value that failed is not among
            // those destroyed below.
            ++done;
        }
    } catch (...) {
        if (stream.IsLoading) {
            // The newest `done` values hold loaded data and are destroyed; the rest are bytes from
            // the stream that no handler may see.
            m_Stack.sp = m_Stack.chain ? m_Stack.chain + 4 : 0;
            for (size_t i = 0; i < done && m_Stack.chain; ++i)
                if (!DestroyChainHead()) break;
            m_Stack.sp = 0;
            m_Stack.chain = 0;
            // The remaining bytes are now off limits to destructors, and Run will report the error
            // instead of executing.
            m_Dead = true;
            m_Status = kError;
            m_Error = ERR_INVALIDFORMAT;
        }
        throw;
    }
}
