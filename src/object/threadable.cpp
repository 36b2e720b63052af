#include "object/threadable.h"

#include "engine/core/debug_assert.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <algorithm>

// Checksum folds (c = rotl(c, 1) ^ the values listed; `now` is the scheduler's clock, `handle`
// the owner's handle or 0xFFFF):
//   ScheduleAt (id, t), Schedule     now ^ handle ^ id ^ t
//   RescheduleAt (e, t)              now ^ e.id ^ handle ^ t
//   Reschedule (e, d)                e.id ^ handle ^ now ^ (now + d)
//   KillThread (id), found or not    now ^ handle ^ id
//   SuspendThread (id), and loading
//   a suspended entry                now ^ handle ^ id ^ kThreadSuspendConstant
//   ResumeThread (id, d)             handle ^ now ^ (now + d) ^ id ^ kThreadResumeConstant
// Every fold comes before the step itself, refused steps included.

ZR_IMPLEMENT_CLASS(CZRThreadable, CHandleObject, "CZRThreadable")

CZRThreadable::CZRThreadable(CZRThreadManager* scheduler, bool hasHandle, bool synchronised)
    : m_Scheduler(scheduler) {
    if (hasHandle) {
        void* self = static_cast<CHandleObject*>(this);
        m_Handle = static_cast<uint16_t>(synchronised ? AllocSyncHandle(self) : AllocAsyncHandle(self));
    }
}

CZRThreadable::~CZRThreadable() { ReleaseAllEntries(); }

void CZRThreadable::ReleaseAllEntries() {
    for (ThreadEntry* e : m_Entries) {
        m_Scheduler->Unlink(e);
        m_Scheduler->FreeEntry(e);
    }
    m_Entries.clear();
}

void CZRThreadable::OnThread(ThreadEntry*) {}
uint32_t CZRThreadable::GetMaxThreads() { return 0; }
void CZRThreadable::OnThreadEnd(ThreadEntry*) {}

void CZRThreadable::PersistThreadParams(CZRPersistStream& stream, ThreadEntry* entry) {
    CZRPersistXMLSection section(stream, "Params");
    uint32_t p1 = static_cast<uint32_t>(entry->dwParam1);
    uint32_t p2 = static_cast<uint32_t>(entry->dwParam2);
    stream.PersistDword(p1, "dwParam1");
    stream.PersistDword(p2, "dwParam2");
    if (stream.IsLoading) {
        entry->dwParam1 = p1;
        entry->dwParam2 = p2;
    }
}

void CZRThreadSlots::Grow(uint32_t capacity) {
    ThreadEntry** data = new ThreadEntry*[capacity];
    uint32_t* ids = new uint32_t[capacity];
    std::copy(Data(), Data() + m_Size, data);
    std::copy(Ids(), Ids() + m_Size, ids);
    if (OnHeap()) {
        delete[] m_Ids.heap.data;
        delete[] m_Ids.heap.ids;
    }
    m_Ids.heap.ids = ids;
    m_Ids.heap.data = data;
    m_Cap = capacity;
}

void CZRThreadable::AllocThreadSlots() {
    m_Capacity = GetMaxThreads();
    m_Entries.reserve(m_Capacity);
}

void CZRThreadable::RemoveEntry(ThreadEntry* e) {
    const uint32_t i = e->index;
    ZR_ASSERT(i < m_Entries.size() && m_Entries[i] == e, "an entry sits at its index in its owner's array");
    m_Entries.RemoveAt(i);
}

ThreadEntry* CZRThreadable::FindThread(uint32_t id) { return m_Entries.Find(id); }

ThreadEntry* CZRThreadable::ScheduleAt(uint32_t id, uint32_t time) {
    if (!m_Scheduler) return nullptr;  // made by a factory and not loaded yet
    CZRThreadManager& s = *m_Scheduler;
    s.FetchListEnd(time);
    s.Fold(s.m_Time ^ m_Handle ^ id ^ time);
    ThreadEntry* e = FindThread(id);
    if (e) {
        s.Unlink(e);
        e->time = static_cast<int32_t>(time);
        s.Queue(e);
    } else {
        if (m_Entries.size() >= m_Capacity) {
            ObjectLog("Thread %u of handle %u refused: %s already holds %u threads", id, static_cast<uint32_t>(m_Handle),
                      GetClassName(), m_Capacity);
            return nullptr;
        }
        e = s.NewEntry();
        if (!e) {
            ObjectLog("Thread %u of handle %u refused: no memory", id, static_cast<uint32_t>(m_Handle));
            return nullptr;
        }
        *e = ThreadEntry{static_cast<uint32_t>(m_Entries.size()), static_cast<int32_t>(time), 0, 0, id, 0, this, nullptr, nullptr, 0};
        m_Entries.push_back(e);
        ZR_ASSERT(m_Entries.size() <= m_Capacity, "an owner holds at most its capacity of threads");
        s.Queue(e);
    }
    s.Trace("SCHEDULE - ID", e, m_Handle);
    return e;
}

ThreadEntry* CZRThreadable::Schedule(uint32_t id, uint32_t delay) {
    if (!m_Scheduler) return nullptr;
    return ScheduleAt(id, m_Scheduler->m_Time + delay);
}

ThreadEntry* CZRThreadable::RescheduleAt(ThreadEntry* e, uint32_t time) {
    if (!m_Scheduler) return nullptr;  // made by a factory and not loaded yet
    CZRThreadManager& s = *m_Scheduler;
    s.Fold(s.m_Time ^ e->id ^ m_Handle ^ time);
    s.Unlink(e);
    e->time = static_cast<int32_t>(time);
    s.Queue(e);
    s.Trace("SCHEDULE - TI", e, m_Handle);
    return e;
}

ThreadEntry* CZRThreadable::Reschedule(ThreadEntry* e, uint32_t delay) {
    if (!m_Scheduler) return nullptr;  // made by a factory and not loaded yet
    CZRThreadManager& s = *m_Scheduler;
    const uint32_t now = s.m_Time;
    s.FetchListEnd(now + delay);
    s.Fold(e->id ^ m_Handle ^ now ^ (now + delay));
    s.Unlink(e);
    e->time = static_cast<int32_t>(now + delay);
    s.Queue(e);
    s.Trace("SCHEDULE - TI", e, m_Handle);
    return e;
}

void CZRThreadable::KillThread(uint32_t id) {
    if (!m_Scheduler) return;
    CZRThreadManager& s = *m_Scheduler;
    s.Fold(s.m_Time ^ m_Handle ^ id);
    ThreadEntry* e = FindThread(id);
    if (!e) {
        s.TraceKillMissing(id, m_Handle);
        return;
    }
    s.Trace("KILL", e, m_Handle);
    RemoveEntry(e);
    s.Unlink(e);
    OnThreadEnd(e);
    s.FreeEntry(e);
}

void CZRThreadable::KillAllThreads() {
    // OnThreadEnd may look at the array, so each entry leaves it before it is told.
    while (!m_Entries.empty()) {
        ThreadEntry* e = m_Entries.front();
        RemoveEntry(e);
        m_Scheduler->Unlink(e);
        OnThreadEnd(e);
        m_Scheduler->FreeEntry(e);
    }
}

ThreadEntry* CZRThreadable::SuspendThread(uint32_t id) {
    if (!m_Scheduler) return nullptr;  // made by a factory and not loaded yet
    CZRThreadManager& s = *m_Scheduler;
    s.Fold(s.m_Time ^ m_Handle ^ id ^ kThreadSuspendConstant);
    ThreadEntry* e = FindThread(id);
    if (!e) return nullptr;
    s.Trace("SUSPEND", e, m_Handle);
    s.Unlink(e);
    e->time = kThreadSuspended;
    return e;
}

ThreadEntry* CZRThreadable::ResumeThread(uint32_t id, uint32_t delay) {
    if (!m_Scheduler) return nullptr;  // made by a factory and not loaded yet
    CZRThreadManager& s = *m_Scheduler;
    const uint32_t now = s.m_Time;
    s.Fold(m_Handle ^ now ^ (now + delay) ^ id ^ kThreadResumeConstant);
    ThreadEntry* e = FindThread(id);
    if (!e) return nullptr;
    // Resuming a queued entry must not queue it twice.
    s.Unlink(e);
    e->time = static_cast<int32_t>(now + delay);
    s.Queue(e);
    s.Trace("RESUME", e, m_Handle);
    return e;
}

bool CZRThreadable::IsThreadSuspended(uint32_t id) {
    ThreadEntry* e = FindThread(id);
    return e && e->time == kThreadSuspended;
}

bool CZRThreadable::FindFreeThreadId(uint32_t* id, uint32_t first, uint32_t last) {
    if (first > last) return false;
    const uint64_t span = static_cast<uint64_t>(last) - first + 1;
    if (span <= 1024) {
        bool taken[1024] = {};
        for (const ThreadEntry* e : m_Entries)
            if (e->id >= first && e->id <= last) taken[e->id - first] = true;
        for (uint32_t i = 0; i < span; ++i)
            if (!taken[i]) {
                *id = first + i;
                return true;
            }
        return false;
    }
    // An object holds few entries, so at most count + 1 candidates are tried.
    for (uint64_t c = first; c <= last; ++c) {
        if (!FindThread(static_cast<uint32_t>(c))) {
            *id = static_cast<uint32_t>(c);
            return true;
        }
    }
    return false;
}

// Set in the saved scheduler number when every entry record carries its queue position after
// the id. Objects without entries (and scheduler 2) keep the plain number, so their bytes are
// what they were before positions were saved; plain records still load, in stream order.
constexpr uint8_t kThreadPositionsSaved = 0x80;

void CZRThreadable::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Threadable");
    CHandleObject::Persist(stream);
    if (!stream.IsLoading) {
        uint8_t number = 0;
        while (number < 3 && GetGameScheduler(number) != m_Scheduler) ++number;
        if (number == 3 || !m_Scheduler) throw CZRPersistException(ERR_WHATAMESS);
        const bool positions = number != 2 && !m_Entries.empty();
        {
            CZRPersistXMLSection threadman(stream, "threadman");
            uint8_t saved = positions ? static_cast<uint8_t>(number | kThreadPositionsSaved) : number;
            stream.PersistByte(saved, "num");
        }
        if (number == 2) return;
        for (ThreadEntry* e : m_Entries) {
            {
                CZRPersistXMLSection thread(stream, "Thread");
                int32_t time = e->time;
                uint32_t id = e->id;
                uint32_t position = m_Scheduler->QueuePosition(e);
                stream.PersistInt(time, "Time");
                stream.PersistDword(id, "id");
                stream.PersistDword(position, "order");
            }
            CZRPersistSection params(stream, "ThreadParams");
            PersistThreadParams(stream, e);
        }
        CZRPersistXMLSection thread(stream, "Thread");
        int32_t end = -2;
        stream.PersistInt(end, "Time");
        return;
    }

    if (m_Scheduler) ReleaseAllEntries();
    uint8_t number = 0;
    {
        CZRPersistXMLSection threadman(stream, "threadman");
        stream.PersistByte(number, "num");
    }
    const bool positions = (number & kThreadPositionsSaved) != 0;
    number &= static_cast<uint8_t>(~kThreadPositionsSaved);
    if (number > 2 || (positions && number == 2)) throw CZRPersistException(ERR_INVALIDFORMAT);
    m_Scheduler = GetGameScheduler(number);
    if (!m_Scheduler) throw CZRPersistException(ERR_WHATAMESS);
    if (number == 2) return;
    AllocThreadSlots();
    for (;;) {
        int32_t time = 0;
        uint32_t id = 0;
        uint32_t position = 0;
        {
            CZRPersistXMLSection thread(stream, "Thread");
            stream.PersistInt(time, "Time");
            if (time == -2) break;
            stream.PersistDword(id, "id");
            if (positions) stream.PersistDword(position, "order");
        }
        // The entries were all released above, so a thread found here came earlier in this
        // load: the same id twice would load its parameters over the first (a script thread's
        // record and interpreter were lost).
        if (FindThread(id)) throw CZRPersistException(ERR_INVALIDFORMAT);
        CZRThreadManager& s = *m_Scheduler;
        ThreadEntry* e;
        if (time == kThreadSuspended) {
            e = ScheduleAt(id, s.m_Time);
            if (!e) throw CZRPersistException(ERR_INVALIDFORMAT);
            s.Fold(s.m_Time ^ m_Handle ^ id ^ kThreadSuspendConstant);
            s.Trace("SUSPEND", e, m_Handle);
            s.Unlink(e);
            e->time = kThreadSuspended;
        } else {
            e = ScheduleAt(id, static_cast<uint32_t>(time));
            // More entries than the class may hold: the saved data is not this class's.
            if (!e) throw CZRPersistException(ERR_INVALIDFORMAT);
            // The owners load one after another; the saved position restores the order in which
            // entries due at the same time were queued across all of them.
            if (positions) s.RequeueAt(e, position);
        }
        CZRPersistSection params(stream, "ThreadParams");
        PersistThreadParams(stream, e);
    }
}
