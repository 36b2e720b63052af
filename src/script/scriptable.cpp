#include "script/scriptable.h"

#include "engine/core/scope_trace.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "script/code_store.h"
#include "script/script_library.h"

#include <cstdlib>
#include <cstring>

ZR_IMPLEMENT_CLASS(CZRScriptable, CZRThreadable, "CZRScriptable")

namespace {

CZRScriptable* g_RunObject = nullptr;
int32_t g_RunSlot = -1;
// The record of the running slice when its thread was ended from inside the slice (a native
// stopped or restarted its own slot): freed once the interpreter has returned.
ScriptThread* g_RunRecord = nullptr;
bool g_RunRecordEnded = false;

bool IsOwnedId(const char* id) { return id && static_cast<uint8_t>(id[0]) == 1; }

void FreeRecord(ScriptThread* rec) {
    if (!rec) return;
    if (IsOwnedId(rec->ScriptID)) std::free(rec->ScriptID);
    delete rec->interpreter;
    delete rec;
}

ScriptThread* RecordOf(ThreadEntry* e) { return reinterpret_cast<ScriptThread*>(e->dwParam1); }

uint32_t* g_ScriptStateWord = nullptr;

void FoldScriptState(uint32_t value) {
    uint32_t& c = *g_ScriptStateWord;
    c = ((c << 1) | (c >> 31)) ^ value;
}

}  // namespace

void SetScriptStateHashWord(uint32_t* word) { g_ScriptStateWord = word; }
uint32_t* GetScriptStateHashWord() { return g_ScriptStateWord; }

CZRScriptable* GetRunningScriptable() { return g_RunObject; }
int32_t GetRunningScriptSlot() { return g_RunSlot; }

CZRScriptable::CZRScriptable(CZRThreadManager* scheduler, bool hashed, bool hasHandle, bool synchronised)
    : CZRThreadable(scheduler, hasHandle, synchronised), m_Hashed(hashed ? 1 : 0) {}

CZRScriptable::~CZRScriptable() {
    if (GetScheduler()) KillAllThreads();
}

void CZRScriptable::SetMaxScripts(uint32_t n) {
    m_MaxScripts = n;
    AllocThreadSlots();
}

int CZRScriptable::OnScriptEnd(uint32_t, bool) { return 0; }
void CZRScriptable::BeforeScriptStep(uint32_t) {}
int CZRScriptable::AfterScriptStep(uint32_t, uint32_t) { return 0; }

ErrName CZRScriptable::StartThread(uint32_t slot, uint8_t* block, bool ownsCode, uint32_t delay, int32_t callInterval,
                                   const ScriptArg* args, uint32_t count, char* scriptId) {
    if (slot >= m_MaxScripts || !block || !GetScheduler()) return ERR_BADPARAMS;
    auto* rec = new ScriptThread;
    rec->ScriptID = scriptId;
    rec->callInterval = callInterval;
    rec->interpreter = new CInterpreter(block, args, count);
    if (ErrName err = rec->interpreter->GetError()) {
        delete rec->interpreter;
        delete rec;
        return err;
    }
    rec->interpreter->SetOwnsCode(ownsCode);
    const uint32_t id = kScriptThreadIdBase + slot;
    // A busy slot is ended first, so its record and interpreter are not lost.
    if (FindThread(id)) KillThread(id);
    ThreadEntry* e = Schedule(id, delay);
    if (!e) {
        rec->interpreter->SetOwnsCode(false);
        FreeRecord(rec);
        return ERR_UNKNOWN;
    }
    e->dwParam1 = reinterpret_cast<uintptr_t>(rec);
    return nullptr;
}

ErrName CZRScriptable::RunScript(uint32_t slot, const char* name, uint32_t delay, int32_t callInterval,
                                 const ScriptArg* args, uint32_t count) {
    const ScriptLibraryEntry* entry = GetScriptLibrary().Find(name);
    if (!entry) return ERR_NOTFOUND;
    return StartThread(slot, entry->code, false, delay, callInterval, args, count,
                       const_cast<char*>(entry->name.c_str()));
}

ErrName CZRScriptable::RunCode(uint32_t slot, uint8_t* block, bool ownsCode, uint32_t delay, int32_t callInterval,
                               const ScriptArg* args, uint32_t count, const char* scriptId) {
    return StartThread(slot, block, ownsCode, delay, callInterval, args, count, const_cast<char*>(scriptId));
}

int CZRScriptable::StopScript(uint32_t slot, bool notify, bool failed) {
    KillThread(kScriptThreadIdBase + slot);
    return notify ? OnScriptEnd(slot, failed) : 0;
}

void CZRScriptable::SuspendScript(uint32_t slot) { SuspendThread(kScriptThreadIdBase + slot); }
void CZRScriptable::ResumeScript(uint32_t slot) { ResumeThread(kScriptThreadIdBase + slot, 0); }

bool CZRScriptable::IsScriptRunning(uint32_t slot) {
    ThreadEntry* e = FindThread(kScriptThreadIdBase + slot);
    return e && e->time != kThreadSuspended;
}

bool CZRScriptable::FindFreeScriptSlot(uint32_t* slot, uint32_t first, int32_t last) {
    if (m_MaxScripts == 0) return false;
    uint32_t end = last < 0 ? m_MaxScripts - 1 : static_cast<uint32_t>(last);
    uint32_t id = 0;
    if (!FindFreeThreadId(&id, kScriptThreadIdBase + first, kScriptThreadIdBase + end)) return false;
    *slot = id - kScriptThreadIdBase;
    return true;
}

ScriptThread* CZRScriptable::GetScriptThread(uint32_t slot) {
    ThreadEntry* e = FindThread(kScriptThreadIdBase + slot);
    return e ? RecordOf(e) : nullptr;
}

void CZRScriptable::OnThread(ThreadEntry* entry) {
    if (IsScriptId(entry->id)) ProcessScript(entry);
    else CZRThreadable::OnThread(entry);
}

void CZRScriptable::ProcessScript(ThreadEntry* e) {
    CScopeEntry scope("ScriptThread::Process");
    const uint32_t id = e->id;
    const uint32_t slot = id - kScriptThreadIdBase;
    ScriptThread* rec = RecordOf(e);
    if (!rec || !rec->interpreter) return;  // nothing to run: the thread ends

    CZRScriptable* prevObject = g_RunObject;
    int32_t prevSlot = g_RunSlot;
    ScriptThread* prevRecord = g_RunRecord;
    bool prevEnded = g_RunRecordEnded;
    g_RunObject = this;
    g_RunSlot = static_cast<int32_t>(slot);
    g_RunRecord = rec;
    g_RunRecordEnded = false;
    BeforeScriptStep(slot);
    int32_t interval = rec->callInterval;
    uint32_t executed = rec->interpreter->Run(kScriptSliceBudget, &interval);
    if (g_ScriptStateWord && (IsHashed() || (GetScheduler() && GetScheduler()->GetChecksumWord()))) {
        // Who ran, how far the slice went and how it ended: scripts that took another branch
        // on another computer show here before they change anything else.
        FoldScriptState((static_cast<uint32_t>(GetHandle()) << 16) ^ slot);
        FoldScriptState(executed ^ (static_cast<uint32_t>(rec->interpreter->GetStatus()) << 24) ^
                        (static_cast<uint32_t>(interval) << 12));
    }
    bool endedInside = g_RunRecordEnded;
    g_RunObject = prevObject;
    g_RunSlot = prevSlot;
    g_RunRecord = prevRecord;
    g_RunRecordEnded = prevEnded;
    if (endedInside) {
        // The thread is gone already; only its record waited for the interpreter to return.
        FreeRecord(rec);
        return;
    }

    if (AfterScriptStep(slot, executed)) return;
    // A native may have stopped or replaced the thread during the slice.
    if (FindThread(id) != e || RecordOf(e) != rec) return;
    if (e->time == kThreadSuspended) return;
    uint8_t status = rec->interpreter->GetStatus();
    if (status == CInterpreter::kEnded || status == CInterpreter::kAborted) {
        KillThread(id);
        OnScriptEnd(slot, status == CInterpreter::kAborted);
        return;
    }
    if (interval == -1) SuspendThread(id);
    else Reschedule(e, static_cast<uint32_t>(interval));
}

void CZRScriptable::OnThreadEnd(ThreadEntry* entry) {
    if (!IsScriptId(entry->id)) {
        CZRThreadable::OnThreadEnd(entry);
        return;
    }
    ScriptThread* rec = RecordOf(entry);
    entry->dwParam1 = 0;
    if (rec && rec == g_RunRecord) {
        // Ended from inside its own slice: the interpreter is still running.
        g_RunRecordEnded = true;
        return;
    }
    FreeRecord(rec);
}

void CZRScriptable::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Scriptable");
    {
        CZRPersistXMLSection props(stream, "properties");
        int32_t maxScripts = static_cast<int32_t>(m_MaxScripts);
        stream.PersistInt(maxScripts, "MaxScripts");
        stream.PersistEnum(m_Hashed, "hashed");
        if (stream.IsLoading) {
            // Threads of the object as it was are ended properly before the saved ones arrive.
            if (GetScheduler()) KillAllThreads();
            // Far more slots than any object has: the data is not a scriptable's.
            if (maxScripts < 0 || maxScripts > 4096) throw CZRPersistException(ERR_INVALIDFORMAT);
            m_MaxScripts = static_cast<uint32_t>(maxScripts);
        }
    }
    CZRThreadable::Persist(stream);
}

void CZRScriptable::PersistThreadParams(CZRPersistStream& stream, ThreadEntry* entry) {
    if (!IsScriptId(entry->id)) {
        CZRThreadable::PersistThreadParams(stream, entry);
        return;
    }
    ScriptThread* rec;
    if (stream.IsLoading) {
        rec = new ScriptThread;
        entry->dwParam1 = reinterpret_cast<uintptr_t>(rec);
    } else {
        rec = RecordOf(entry);
        if (!rec || !rec->ScriptID || !rec->interpreter) throw CZRPersistException(ERR_WHATAMESS);
    }
    uint32_t interval = static_cast<uint32_t>(rec->callInterval);
    stream.PersistDword(interval, "ThreadCallInterval");
    rec->callInterval = static_cast<int32_t>(interval);
    CCompiledCodeStore* store = GetCurrentCodeStore();
    // Saving with a store writes the id the store gives the thread's code (see Register), so the
    // bytes of a game saved again after a load are those it was loaded from; without a store, the
    // library name as it stands.
    std::string storeId;
    if (store && !stream.IsLoading) storeId = store->Register(rec->ScriptID, rec->interpreter);
    char* id = stream.IsLoading ? nullptr : store ? storeId.data() : rec->ScriptID;
    stream.PersistCString(id, "ScriptID");
    if (!stream.IsLoading) {
        if (store) return;
    } else {
        rec->ScriptID = id;  // heap text, owned until replaced below
    }

    if (store) {
        rec->interpreter = new CInterpreter();
        store->Queue(rec->ScriptID, rec->interpreter);
        // A plain name becomes an owned copy {1, 1, name, 0}; an owned id read as such stays.
        if (!IsOwnedId(rec->ScriptID) || rec->ScriptID[1] == 0) {
            size_t n = std::strlen(rec->ScriptID);
            auto* owned = static_cast<char*>(std::malloc(n + 3));
            if (!owned) {
                std::free(rec->ScriptID);
                rec->ScriptID = nullptr;
                throw CZRPersistException(ERR_ALLOCFAIL);
            }
            owned[0] = 1;
            owned[1] = 1;
            std::memcpy(owned + 2, rec->ScriptID, n + 1);
            std::free(rec->ScriptID);
            rec->ScriptID = owned;
        }
        return;
    }

    const ScriptLibraryEntry* lib = GetScriptLibrary().Find(rec->ScriptID);
    if (stream.IsLoading) {
        // Until it points into the library the record owns the text it read; mark it so.
        char* text = rec->ScriptID;
        rec->ScriptID = nullptr;
        std::free(text);
        if (lib) rec->ScriptID = const_cast<char*>(lib->name.c_str());
    }
    if (!lib) throw CZRPersistException(ERR_INVALIDFORMAT);
    uint32_t hash = lib->checksum;
    stream.PersistDword(hash, "Hash");
    if (stream.IsLoading) {
        if (hash != lib->checksum) throw CZRPersistException(ERR_INVALIDFORMAT);
        auto* interp = new CInterpreter();
        if (ErrName err = interp->Init(lib->code)) {
            delete interp;
            throw CZRPersistException(err);
        }
        rec->interpreter = interp;
    }
    stream.PersistEmbedded(*rec->interpreter, "interpreter");
}
