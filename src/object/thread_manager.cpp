#include "object/thread_manager.h"

#include "object/persist_stream.h"
#include "object/threadable.h"

#include "engine/core/memory.h"

#include <cstdio>

namespace {

GameClockFn g_Clock = nullptr;
CZRThreadManager* g_Schedulers[3] = {};

void ClockNow(int32_t* now, int32_t* tick, int32_t* since) {
    *now = *tick = *since = 0;
    if (g_Clock) g_Clock(now, tick, since);
}

} // namespace

void SetThreadTraceClock(GameClockFn clock) { g_Clock = clock; }

void SetGameSchedulers(CZRThreadManager* sync, CZRThreadManager* ui, CZRThreadManager* view) {
    g_Schedulers[0] = sync;
    g_Schedulers[1] = ui;
    g_Schedulers[2] = view;
}

CZRThreadManager* GetGameScheduler(int number) {
    return number >= 0 && number < 3 ? g_Schedulers[number] : nullptr;
}

CZRThreadManager::CZRThreadManager(uint32_t buckets, uint32_t growCount)
    : m_Pool(std::make_unique<FSPtrPool>()),
      m_Buckets(std::make_unique<TBucket[]>(buckets ? buckets : 1)),
      m_BucketCount(buckets ? buckets : 1),
      m_WalkBucket(m_BucketCount) {
    m_Pool->SetBlockSize(sizeof(ThreadEntry), growCount);
}

CZRThreadManager::~CZRThreadManager() {
    Clear();
    if (m_OwnsTrace) delete m_Trace;
}

void CZRThreadManager::SetTraceRing(CZRTextRing* ring, bool owns) {
    if (m_OwnsTrace && m_Trace != ring) delete m_Trace;
    m_Trace = ring;
    m_OwnsTrace = owns;
}

void CZRThreadManager::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "ThreadManager");
    stream.PersistDword(m_Time, "CurrentTime");
}

ThreadEntry* CZRThreadManager::NewEntry() { return static_cast<ThreadEntry*>(m_Pool->Alloc(sizeof(ThreadEntry))); }

void CZRThreadManager::FreeEntry(ThreadEntry* entry) { m_Pool->Free(entry); }

void CZRThreadManager::Queue(ThreadEntry* e) {
    const uint32_t b = static_cast<uint32_t>(e->time) % m_BucketCount;
    TBucket& bucket = m_Buckets[b];
    e->seq = m_NextSeq++;
    e->next = nullptr;
    e->prev = bucket.tail;
    if (bucket.tail)
        bucket.tail->next = e;
    else
        bucket.head = e;
    bucket.tail = e;
    // A walk of this bucket that has reached the end picks the new entry up.
    if (b == m_WalkBucket && !m_Cursor) m_Cursor = e;
}

uint32_t CZRThreadManager::QueuePosition(const ThreadEntry* e) const {
    if (e->time == kThreadSuspended) return 0;
    uint32_t position = 0;
    for (const ThreadEntry* p = m_Buckets[static_cast<uint32_t>(e->time) % m_BucketCount].head; p && p != e; p = p->next)
        ++position;
    return position;
}

void CZRThreadManager::RequeueAt(ThreadEntry* e, uint32_t position) {
    if (e->time == kThreadSuspended) return;
    RemoveFromBucket(e);
    TBucket& bucket = m_Buckets[static_cast<uint32_t>(e->time) % m_BucketCount];
    // Loads come mostly in rising order, so the place is searched from the end. Equal numbers
    // (only from damaged data, or entries posted before the load) keep the order of arrival.
    ThreadEntry* before = bucket.tail;
    while (before && before->seq > position) before = before->prev;
    e->seq = position;
    e->prev = before;
    e->next = before ? before->next : bucket.head;
    if (e->next)
        e->next->prev = e;
    else
        bucket.tail = e;
    if (before)
        before->next = e;
    else
        bucket.head = e;
    // Later posts must come after every loaded entry.
    if (m_NextSeq <= position) m_NextSeq = uint64_t(position) + 1;
}

void CZRThreadManager::RemoveFromBucket(ThreadEntry* e) {
    TBucket& bucket = m_Buckets[static_cast<uint32_t>(e->time) % m_BucketCount];
    if (e == m_Cursor) m_Cursor = e->next;
    if (e->prev)
        e->prev->next = e->next;
    else
        bucket.head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        bucket.tail = e->prev;
    e->next = e->prev = nullptr;
}

void CZRThreadManager::Unlink(ThreadEntry* e) {
    if (e == m_Current) m_Current = nullptr;
    if (e->time != kThreadSuspended) RemoveFromBucket(e);
}

bool CZRThreadManager::RunUntil(uint32_t target) {
    bool delivered = false;
    if (m_Time <= target) {
        for (uint64_t t = m_Time; t <= target; ++t) {
            m_Time = static_cast<uint32_t>(t);
            m_WalkBucket = static_cast<uint32_t>(t % m_BucketCount);
            m_Cursor = m_Buckets[m_WalkBucket].head;
            while (m_Cursor) {
                ThreadEntry* e = m_Cursor;
                m_Cursor = e->next;
                if (static_cast<uint32_t>(e->time) != m_Time) continue;
                m_Current = e;
                delivered = true;
                e->owner->OnThread(e);
                if (m_Current != e) continue;
                // Not posted again, suspended or killed: the thread ends.
                m_Current = nullptr;
                CZRThreadable* owner = e->owner;
                owner->RemoveEntry(e);
                RemoveFromBucket(e);
                owner->OnThreadEnd(e);
                FreeEntry(e);
            }
        }
    }
    m_Time = target;
    m_Current = nullptr;
    m_Cursor = nullptr;
    m_WalkBucket = m_BucketCount;
    return delivered;
}

void CZRThreadManager::Clear() {
    for (uint32_t b = 0; b < m_BucketCount; ++b) {
        TBucket& bucket = m_Buckets[b];
        while (ThreadEntry* e = bucket.head) {
            RemoveFromBucket(e);
            if (e == m_Current) m_Current = nullptr;
            CZRThreadable* owner = e->owner;
            // Out of the owner's array too, so that an owner that outlives the clear never
            // reaches a freed entry.
            owner->RemoveEntry(e);
            owner->OnThreadEnd(e);
            FreeEntry(e);
        }
    }
}

void CZRThreadManager::Fold(uint32_t value) {
    if (!m_Checksum) return;
    const uint32_t c = *m_Checksum;
    *m_Checksum = ((c << 1) | (c >> 31)) ^ value;
}

void CZRThreadManager::Trace(const char* label, const ThreadEntry* e, uint32_t handle) {
    if (!m_Trace) return;
    int32_t now, tick, since;
    ClockNow(&now, &tick, &since);
    char line[256];
    std::snprintf(line, sizeof line, "[%s] Time=%d(T:%d + %d), threadid=%d, TargetTime=%d(%d), handle=%d, index=%d\n",
                  label, now, tick, since, static_cast<int>(e->id), e->time, static_cast<int32_t>(static_cast<uint32_t>(e->time) - static_cast<uint32_t>(now)),
                  static_cast<int>(handle),
                  static_cast<int>(e->index));
    m_Trace->AddLine(line);
}

void CZRThreadManager::TraceKillMissing(uint32_t id, uint32_t handle) {
    if (!m_Trace) return;
    int32_t now, tick, since;
    ClockNow(&now, &tick, &since);
    char line[256];
    std::snprintf(line, sizeof line, "[KILL - NOT FOUND] Time=%d(T:%d + %d), threadid=%d, handle=%d\n", now, tick,
                  since, static_cast<int>(id), static_cast<int>(handle));
    m_Trace->AddLine(line);
}
