// interpreter.h -- runs one code block for one running script, in slices.
//
// The interpreter owns the script's frame (a block registered under its own local handle so
// that references {handle, offset} can point into it), the instruction pointer and the state of
// a pending latent call. Run executes up to a budget of instructions and returns; script
// threads call it again in later game time. Inside an atomic section ("[" ... "]") the budget
// does not stop the slice, but a section that runs past 10 x budget + 10 instructions is broken
// with ERR_INSTR_LIMITS.
//
// Every frame is zero-filled when it is allocated, so a variable declared without a value reads
// the same on every computer. Every instruction operand and every native's stack access is
// checked against the block and the frame: a violation stops the script with an error name
// (ERR_INVALIDFORMAT for a bad operand, ERR_STACK_BOUNDS for the stack), never a stray access.
//
// Slices run on a predecoded form of the block (interpreter_fast.h) that counts every original
// instruction and hands anything unusual to the one-instruction reference step, so slices end at
// the same instruction with the same frame bytes whichever path ran them.
//
// Latent calls (LCALL native, state size + 1): on the first entry the interpreter raises the
// stack by the state size + 1 bytes and sets the last of them to 1; on each re-entry that byte is
// 0. The native answers 1 to wait (the slice ends, the call is re-entered in the next slice), 0
// when done (it has popped its arguments, state and byte), 3 when done and the thread should be
// suspended, 2 to abort.
//
// Two globals describe the run in progress: the current interpreter and the call-interval target
// that latent natives write their delay to (-1: suspend). Run, Start and Persist set them and
// restore the previous values on every exit, so a native may run another script to its end.
#pragma once

#include "engine/core/errors.h"
#include "object/persistent.h"
#include "script/code_block.h"
#include "script/script_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInterpreter;
class CScriptEngine;
struct ScriptFastCode;

// One argument of a script run, by slot (slot 0 is the return slot when the script has one).
struct ScriptArg {
    const void* data = nullptr;  // a value of the slot's type, byte for byte
    uint32_t size = 0;
    const char* text = nullptr;  // for pstr and str slots
    ScriptRef ref;               // for by-reference slots

    static ScriptArg Value(const void* p, uint32_t n) {
        ScriptArg a;
        a.data = p;
        a.size = n;
        return a;
    }
    static ScriptArg Text(const char* t) {
        ScriptArg a;
        a.text = t;
        return a;
    }
    static ScriptArg Ref(ScriptRef r) {
        ScriptArg a;
        a.ref = r;
        return a;
    }
};

// Told of every SRC_LINE and every re-entry of a latent call, with the instruction's code offset.
using ScriptLineHook = void (*)(CInterpreter& interpreter, uint32_t instrOffset);

struct ScriptFrameSlot;

class CInterpreter : public CZRPersistent {
public:
    enum : uint8_t { kRunning = 0, kEnded = 1, kError = 2, kAborted = 3 };

    // Uses the engine's native table; no block yet (loading a saved thread).
    CInterpreter();
    // Init, then Start with `count` arguments; the set-up error is in GetError.
    CInterpreter(uint8_t* block, const ScriptArg* args, uint32_t count);
    ~CInterpreter() override;
    CInterpreter(const CInterpreter&) = delete;
    CInterpreter& operator=(const CInterpreter&) = delete;

    // Takes code, frame size and parameters from the block's header (null: none), allocates and
    // registers a zero-filled frame, and resets the run state. ERR_ALLOCFAIL when the frame
    // cannot be had.
    ErrName Init(uint8_t* block);
    // Init, then pushes the return slot and the arguments (one per slot, slot 0 included when the
    // script has a return type). ERR_BADPARAMS when an argument does not fit its slot.
    ErrName Start(uint8_t* block, const ScriptArg* args, uint32_t count);
    // One slice of at most `budget` instructions (outside atomic sections); answers the number
    // executed. The outcome is in GetStatus and GetError.
    uint32_t Run(uint32_t budget, int32_t* callInterval);
    // Destroys every value on the frame and rewinds to the first instruction with an empty frame.
    void Reset();
    // Copies an OUT value out of the frame: a pstr or str as a NUL-terminated text, any other
    // type byte for byte. ERR_BADPARAMS for a slot that is not OUT or a destination too small.
    ErrName GetOutParam(uint32_t slot, void* dest, uint32_t destSize);
    ErrName GetReturnValue(void* dest, uint32_t destSize) { return GetOutParam(0, dest, destSize); }
    void SetName(const char* name);
    const char* GetName() const { return m_HasName ? m_Name.c_str() : nullptr; }

    // Section "Interpreter". Loading verifies the code, the positions, the frame and the chain
    // before anything can run, and throws ERR_INVALIDFORMAT for anything out of place.
    void Persist(CZRPersistStream& stream) override;

    // The interpreter frees the block when it is destroyed, and saves it with itself.
    void SetOwnsCode(bool owns) { m_OwnsCode = owns; }
    bool OwnsCode() const { return m_OwnsCode; }
    // Synchronised scripts report calls of natives flagged local in a network game.
    void SetSynchronised(bool sync) { m_Synchronised = sync; }
    void SetLineHook(ScriptLineHook hook) { m_LineHook = hook; }

    uint8_t GetStatus() const { return m_Status; }
    ErrName GetError() const { return m_Error; }
    int32_t GetSourceLine() const { return m_SrcLine; }
    uint16_t GetAtomicDepth() const { return m_AtomicDepth; }
    uint16_t GetStackHandle() const { return m_StackHandle; }
    uint8_t* GetCodeBlock() const { return m_Block; }
    const uint8_t* GetCode() const { return m_Code; }
    uint32_t GetCodeSize() const { return m_CodeSize; }
    uint32_t GetIP() const { return m_IP; }
    bool HasPendingLatentCall() const { return m_Pending != kNoPending; }
    CScriptStack& Stack() { return m_Stack; }

    // Runs every slice with the plain one-instruction-at-a-time loop instead of the predecoded
    // form: the reference the fast path is tested against.
    static void SetReferenceMode(bool on);

private:
    static constexpr uint32_t kNoPending = 0xFFFFFFFF;

    // One instruction at m_IP exactly as the reference loop runs it, count and limit checks
    // included; false when the slice must stop.
    bool StepOne(uint64_t& count, uint64_t& limit);
    // The predecoded form of the block (interpreter_fast.cpp); falls back to StepOne for anything
    // out of the ordinary.
    void RunFast(uint64_t& count, uint64_t& limit);

    void ReleaseFrame();
    void FreeOwnedCode();
    // Runs the destroy handler of the chained value on top; false when the chain is broken.
    bool DestroyChainHead();
    void Fail(ErrName error) {
        m_Error = error;
        m_Status = kError;
    }
    // Loads or saves the chained values. When loading with `slots` (the code's frame at the
    // saved instruction), the chain must link exactly the slots that own outside memory.
    void PersistChain(CZRPersistStream& stream, const std::vector<ScriptFrameSlot>* slots = nullptr);

    CScriptEngine& m_Engine;
    uint8_t* m_Block = nullptr;
    CodeBlockHeader m_Header;
    const uint8_t* m_Code = nullptr;
    uint32_t m_CodeSize = 0;
    uint32_t m_StackSize = 0;
    uint32_t m_ParamBlockSize = 0;
    uint8_t* m_Frame = nullptr;
    uint16_t m_StackHandle = kNullScriptHandle;
    CScriptStack m_Stack;
    uint32_t m_IP = 0;
    uint32_t m_Pending = kNoPending;
    int32_t m_SrcLine = 0;
    ErrName m_Error = nullptr;
    ErrName m_SetupError = nullptr;
    bool m_OwnsCode = false;
    bool m_Synchronised = false;
    // Set when a load failed half-way: the frame's values are not trusted and are not destroyed.
    bool m_Dead = false;
    uint16_t m_AtomicDepth = 0;
    // The most instructions a slice may run while an atomic section is open: ten times the
    // slice's budget plus ten. Fixed when the slice starts, so that a latent call waiting inside
    // an atomic section (which lowers the limit to the count at every retry) cannot move it.
    uint64_t m_AtomicCap = 10;
    uint8_t m_Status = kRunning;
    bool m_HasName = false;
    std::string m_Name;
    ScriptLineHook m_LineHook = nullptr;
    std::shared_ptr<ScriptFastCode> m_Fast;
};

CInterpreter* GetCurrentInterpreter();
int32_t* GetCallIntervalTarget();

// Sets the current interpreter (and, with `setTarget`, the call-interval target) for its
// lifetime and restores the previous values when it ends.
class ScriptRunScope {
public:
    ScriptRunScope(CInterpreter* current, bool setTarget, int32_t* target);
    ~ScriptRunScope();
    ScriptRunScope(const ScriptRunScope&) = delete;
    ScriptRunScope& operator=(const ScriptRunScope&) = delete;

private:
    CInterpreter* m_Interp;
    int32_t* m_Target;
};

// Runs a block to its end at once (budget 0x0FFFFFFF, latent delays dropped). Answers the set-up
// error, the run's error name when it failed (status 2), ERR_SCRIPT_ABORTED when it was aborted
// (status 3), else null. A latent call that does not finish at once abandons the script.
ErrName RunScriptCodeArgs(uint8_t* block, const ScriptArg* args, uint32_t count);
