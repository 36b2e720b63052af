// scriptable.h -- script threads on game objects.
//
// A scriptable is a threadable with a fixed number of script slots. Slot n runs as the scheduler
// entry with thread id kScriptThreadIdBase + n; each delivery runs one interpreter slice of at
// most kScriptSliceBudget instructions, then posts the entry again after the script's call
// interval, suspends it while a latent native waits, or ends the thread when the script has
// finished. Scripts therefore advance only in game time, in the scheduler's deterministic order,
// and a saved game keeps every running script with its frame.
//
// The entry's first parameter holds the slot's ScriptThread. Its ScriptID is either the script
// library's name text of the script (not owned) or, for a thread restored from a saved game with
// the compiled-code store, an owned text {1, count, name, 0} (heap, std::malloc).
//
// Starting a script in a slot that still has a thread first ends the old thread (without
// OnScriptEnd), so its record and interpreter are freed before the new one takes the slot.
#pragma once

#include "engine/core/errors.h"
#include "object/threadable.h"
#include "script/interpreter.h"

#include <cstdint>

constexpr uint32_t kScriptThreadIdBase = 0x4BA74BD;
constexpr uint32_t kScriptSliceBudget = 15000;

struct ScriptThread {
    char* ScriptID = nullptr;
    CInterpreter* interpreter = nullptr;  // owned
    int32_t callInterval = 0;
};

class CZRScriptable : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRScriptable() = default;
    CZRScriptable(CZRThreadManager* scheduler, bool hashed, bool hasHandle, bool synchronised);
    // Ends every thread (OnThreadEnd frees each record) while the object is still a scriptable.
    ~CZRScriptable() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return m_MaxScripts; }
    void OnThreadEnd(ThreadEntry* entry) override;
    void PersistThreadParams(CZRPersistStream& stream, ThreadEntry* entry) override;

    // Told when the script of a slot has ended (aborted: `failed`). The base answers 0.
    virtual int OnScriptEnd(uint32_t slot, bool failed);
    virtual void BeforeScriptStep(uint32_t slot);
    // Non-zero ends the thread at once, without OnScriptEnd. The base answers 0.
    virtual int AfterScriptStep(uint32_t slot, uint32_t executed);

    void SetMaxScripts(uint32_t n);
    uint32_t GetMaxScripts() const { return m_MaxScripts; }

    // Starts the library script `name` (its block, shared) after `delay` ms; the slice repeats
    // every `callInterval` ms. ERR_NOTFOUND for a name the library lacks, ERR_BADPARAMS for a
    // slot outside 0..MaxScripts-1, or the interpreter's set-up error; the slot is then unchanged.
    ErrName RunScript(uint32_t slot, const char* name, uint32_t delay, int32_t callInterval, const ScriptArg* args,
                      uint32_t count);
    // Starts a bare block; with `ownsCode` the interpreter frees it. Such a thread has no
    // ScriptID and cannot be saved, unless `scriptId` (a text that outlives the thread) names
    // it: its block is then saved with it under that name.
    ErrName RunCode(uint32_t slot, uint8_t* block, bool ownsCode, uint32_t delay, int32_t callInterval,
                    const ScriptArg* args, uint32_t count, const char* scriptId = nullptr);
    // Ends the slot's thread; with `notify`, then OnScriptEnd(slot, failed) (also for an empty
    // slot) and its answer; else 0.
    int StopScript(uint32_t slot, bool notify, bool failed);
    void SuspendScript(uint32_t slot);
    void ResumeScript(uint32_t slot);
    // The slot has an entry that is not suspended.
    bool IsScriptRunning(uint32_t slot);
    // The lowest free slot in [first, last] (last -1: the last slot).
    bool FindFreeScriptSlot(uint32_t* slot, uint32_t first, int32_t last);
    ScriptThread* GetScriptThread(uint32_t slot);

    bool IsHashed() const { return m_Hashed != 0; }

private:
    bool IsScriptId(uint32_t id) const { return id >= kScriptThreadIdBase && id - kScriptThreadIdBase < m_MaxScripts; }
    ErrName StartThread(uint32_t slot, uint8_t* block, bool ownsCode, uint32_t delay, int32_t callInterval,
                        const ScriptArg* args, uint32_t count, char* scriptId);
    void ProcessScript(ThreadEntry* entry);

    uint32_t m_MaxScripts = 0;
    int32_t m_Hashed = 0;
};

// The scriptable whose slice is running and its slot; null and -1 outside a slice.
CZRScriptable* GetRunningScriptable();
int32_t GetRunningScriptSlot();

// The game's "scriptstate" hash word (null outside a game). Every slice that a hashed scriptable
// or a scriptable on a scheduler with a checksum word (the synchronised one) runs folds its
// handle, slot, executed instruction count, end status and next interval into it.
void SetScriptStateHashWord(uint32_t* word);
uint32_t* GetScriptStateHashWord();
