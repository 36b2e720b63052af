#include "object/thread_manager.h"

#include "object/persist_stream.h"
#include "object/threadable.h"

#include "engine/core/memory.h"

#include <algorithm>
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
    : m_Pool(std::make_unique<FSPtrPool>()), m_BucketCount(buckets ? buckets : 1) {
    m_Lists.resize(size_t{m_BucketCount} * 2 + 2);
    m_RoundStart.assign(size_t{m_BucketCount} + 1, 0);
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
    const uint32_t before = m_Time;
    stream.PersistDword(m_Time, "CurrentTime");
    // Entries posted before the load sit where the old clock put them.
    if (m_Time != before) Replace();
}

ThreadEntry* CZRThreadManager::NewEntry() { return static_cast<ThreadEntry*>(m_Pool->Alloc(sizeof(ThreadEntry))); }

void CZRThreadManager::FreeEntry(ThreadEntry* entry) { m_Pool->Free(entry); }

namespace {

// Queue order: seq, then the order of queueing for equal numbers.
inline bool QueuedAfter(const ThreadEntry* a, const ThreadEntry* b) {
    return a->seq != b->seq ? a->seq > b->seq : a->arrival > b->arrival;
}

inline bool QueuedBefore(const ThreadEntry* a, const ThreadEntry* b) { return QueuedAfter(b, a); }

} // namespace

uint32_t CZRThreadManager::ListFor(uint32_t time) const {
    const uint32_t n = m_BucketCount;
    if (time < m_Time) return 2 * n + 1;
    const uint32_t round = time / n;
    const uint32_t ahead = round - m_Round;
    if (ahead == 0) return time - round * n;
    if (ahead < n) return n + round % n;
    return 2 * n;
}

template <class Fn> void CZRThreadManager::ForEachQueued(Fn fn) {
    for (TList& list : m_Lists)
        for (const TItem& item : list.items)
            if (item.entry) fn(item.entry);
}

void CZRThreadManager::Append(uint32_t list, ThreadEntry* e) {
    ++m_Changes;
    m_PositionsValid = false;
    std::vector<TItem>& items = m_Lists[list].items;
    // A far slot serves one round in N: it takes over the room of a spent one.
    if (items.capacity() == 0 && !m_Spare.empty()) {
        items.swap(m_Spare.back());
        m_Spare.pop_back();
    }
    e->list = list;
    e->slot = static_cast<uint32_t>(items.size());
    items.push_back({e, e->owner, static_cast<uint32_t>(e->time)});
}

void CZRThreadManager::Queue(ThreadEntry* e) {
    e->seq = m_NextSeq++;
    e->arrival = m_NextArrival++;
    Append(ListFor(static_cast<uint32_t>(e->time)), e);
}

void CZRThreadManager::RemoveFromBucket(ThreadEntry* e) {
    ++m_Changes;
    m_PositionsValid = false;
    TList& list = m_Lists[e->list];
    list.items[e->slot].entry = nullptr;
    // Lists of far-off times gather cleared items for long; near ones are reset as time passes.
    if (++list.dead >= 64 && list.dead >= 4 * (list.items.size() - list.dead)) Compact(e->list);
}

void CZRThreadManager::Compact(uint32_t number) {
    if (number == m_WalkList || number == m_RoundList) return;
    TList& list = m_Lists[number];
    uint32_t kept = 0;
    for (const TItem& item : list.items) {
        if (!item.entry) continue;
        item.entry->slot = kept;
        list.items[kept++] = item;
    }
    list.items.resize(kept);
    list.dead = 0;
}

uint32_t CZRThreadManager::QueuePosition(const ThreadEntry* e) const {
    if (e->time == kThreadSuspended) return 0;
    if (!m_PositionsValid) {
        // A save asks for every entry in turn: rank them all once. Ranks follow queue order
        // alone, so they do not depend on where the entries sit now.
        std::vector<const ThreadEntry*> all;
        const_cast<CZRThreadManager*>(this)->ForEachQueued([&](const ThreadEntry* p) { all.push_back(p); });
        const uint32_t n = m_BucketCount;
        std::sort(all.begin(), all.end(), [n](const ThreadEntry* a, const ThreadEntry* b) {
            const uint32_t ba = static_cast<uint32_t>(a->time) % n, bb = static_cast<uint32_t>(b->time) % n;
            return ba != bb ? ba < bb : QueuedBefore(a, b);
        });
        m_Positions.clear();
        m_Positions.reserve(all.size());
        uint32_t rank = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (i > 0 && static_cast<uint32_t>(all[i]->time) % n != static_cast<uint32_t>(all[i - 1]->time) % n) rank = 0;
            m_Positions.emplace_back(all[i], rank++);
        }
        std::sort(m_Positions.begin(), m_Positions.end());
        m_PositionsValid = true;
    }
    auto it = std::lower_bound(m_Positions.begin(), m_Positions.end(), std::make_pair(e, uint32_t(0)));
    return it != m_Positions.end() && it->first == e ? it->second : 0;
}

void CZRThreadManager::RequeueAt(ThreadEntry* e, uint32_t position) {
    if (e->time == kThreadSuspended) return;
    // Equal numbers (only from damaged data, or entries posted before the load) keep the order
    // of arrival.
    e->seq = position;
    e->arrival = m_NextArrival++;
    ++m_Changes;
    m_PositionsValid = false;
    m_Unordered = true;
    // Later posts must come after every loaded entry.
    if (m_NextSeq <= position) m_NextSeq = uint64_t(position) + 1;
}

void CZRThreadManager::Unlink(ThreadEntry* e) {
    if (e == m_Current) m_Current = nullptr;
    if (e->time != kThreadSuspended) RemoveFromBucket(e);
}

void CZRThreadManager::EnterRound() {
    const uint32_t n = m_BucketCount;
    // The old round's far list is spent: every entry of it has been delivered or has moved.
    if (m_RoundList != kNoList) {
        TList& spent = m_Lists[m_RoundList];
        spent.items.clear();
        spent.dead = 0;
        if (m_Spare.size() < kSpareLists) {
            m_Spare.emplace_back();
            m_Spare.back().swap(spent.items);
        }
        m_RoundList = kNoList;
    }
    // Index this round's far list by time mod N with a counting sort, which keeps queue order
    // within each time.
    const uint32_t store = n + m_Round % n;
    const std::vector<TItem>& items = m_Lists[store].items;
    std::fill(m_RoundStart.begin(), m_RoundStart.end(), 0);
    uint32_t live = 0;
    for (const TItem& item : items) {
        if (!item.entry) continue;
        ++m_RoundStart[item.time % n];
        ++live;
    }
    m_RoundOrder.resize(live);
    uint32_t sum = 0;
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t count = m_RoundStart[b];
        m_RoundStart[b] = sum;
        sum += count;
    }
    for (uint32_t i = 0; i < items.size(); ++i)
        if (items[i].entry) m_RoundOrder[m_RoundStart[items[i].time % n]++] = i;
    // Each start has moved to the end of its slot, which is the next slot's start.
    for (uint32_t b = n; b > 0; --b) m_RoundStart[b] = m_RoundStart[b - 1];
    m_RoundStart[0] = 0;
    m_RoundList = store;

    // The round N - 1 ahead has just come within the far wheel (with N = 1, the clock's round).
    const uint32_t laterNumber = 2 * n;
    TList& later = m_Lists[laterNumber];
    if (later.items.size() == later.dead) {
        later.items.clear();
        later.dead = 0;
        return;
    }
    for (TItem& item : later.items) {
        if (!item.entry) continue;
        const uint32_t list = ListFor(item.time);
        if (list == laterNumber) continue;
        ThreadEntry* e = item.entry;
        item.entry = nullptr;
        ++later.dead;
        Append(list, e);
    }
    if (later.dead) Compact(laterNumber);
}

void CZRThreadManager::Replace() {
    std::vector<ThreadEntry*> all;
    ForEachQueued([&](ThreadEntry* p) { all.push_back(p); });
    for (TList& list : m_Lists) {
        list.items.clear();
        list.dead = 0;
    }
    m_RoundList = kNoList;
    m_RoundOrder.clear();
    std::fill(m_RoundStart.begin(), m_RoundStart.end(), 0);
    m_Round = m_Time / m_BucketCount;
    m_Unordered = false;
    std::sort(all.begin(), all.end(), QueuedBefore);
    for (ThreadEntry* e : all) Append(ListFor(static_cast<uint32_t>(e->time)), e);
}

void CZRThreadManager::Prefetch(const TItem& item) {
    if (!item.entry) return;
    __builtin_prefetch(item.entry);
    __builtin_prefetch(reinterpret_cast<const char*>(item.entry) + sizeof(ThreadEntry) - 1);
    __builtin_prefetch(item.owner);
}

void CZRThreadManager::Deliver(ThreadEntry* e) {
    m_Current = e;
    e->owner->OnThread(e);
    if (m_Current != e) return;
    // Not posted again, suspended or killed: the thread ends.
    m_Current = nullptr;
    CZRThreadable* owner = e->owner;
    owner->RemoveEntry(e);
    RemoveFromBucket(e);
    owner->OnThreadEnd(e);
    FreeEntry(e);
}

bool CZRThreadManager::RunUntil(uint32_t target) {
    if (m_Unordered) Replace();
    bool delivered = false;
    if (m_Time <= target) {
        const uint32_t n = m_BucketCount;
        for (uint64_t t = m_Time; t <= target; ++t) {
            if (t != m_Time) {
                // The old time has been walked: its near slot holds only cleared items.
                TList& done = m_Lists[m_Time % n];
                done.items.clear();
                done.dead = 0;
                m_Time = static_cast<uint32_t>(t);
                m_Round = m_Time / n;
                if (m_Time % n == 0) EnterRound();
            }
            const uint32_t b = m_Time % n;
            // First the entries of this time that were queued before the round began, then
            // those queued since (and during this walk), which all come after them. Entries and
            // owners are fetched a few items ahead: they are rarely in the cache by now.
            for (uint32_t k = m_RoundStart[b]; m_RoundList != kNoList && k < m_RoundStart[b + 1]; ++k) {
                const std::vector<TItem>& items = m_Lists[m_RoundList].items;
                if (k + kFetchAhead < m_RoundStart[b + 1]) Prefetch(items[m_RoundOrder[k + kFetchAhead]]);
                ThreadEntry* e = items[m_RoundOrder[k]].entry;
                if (!e) continue;
                delivered = true;
                Deliver(e);
            }
            m_WalkList = b;
            for (size_t i = 0; i < m_Lists[b].items.size(); ++i) {
                const std::vector<TItem>& items = m_Lists[b].items;
                if (i + kFetchAhead < items.size()) Prefetch(items[i + kFetchAhead]);
                ThreadEntry* e = items[i].entry;
                if (!e) continue;
                delivered = true;
                Deliver(e);
            }
            m_WalkList = kNoList;
        }
    } else {
        m_Time = target;
        Replace();
    }
    m_Current = nullptr;
    return delivered;
}

void CZRThreadManager::Clear() {
    // Entries end bucket by bucket (time mod N), each bucket in queue order. An OnThreadEnd that
    // posts or kills entries changes the queue, so the order is taken again after it.
    struct TItemOrder {
        uint32_t bucket;
        ThreadEntry* entry;
    };
    std::vector<TItemOrder> order;
    const uint32_t n = m_BucketCount;
    uint32_t from = 0;
    for (;;) {
        order.clear();
        ForEachQueued([&](ThreadEntry* p) {
            const uint32_t b = static_cast<uint32_t>(p->time) % n;
            if (b >= from) order.push_back({b, p});
        });
        if (order.empty()) return;
        std::sort(order.begin(), order.end(), [](const TItemOrder& a, const TItemOrder& b) {
            return a.bucket != b.bucket ? a.bucket < b.bucket : QueuedBefore(a.entry, b.entry);
        });
        bool changed = false;
        for (const TItemOrder& item : order) {
            ThreadEntry* e = item.entry;
            from = item.bucket;
            RemoveFromBucket(e);
            if (e == m_Current) m_Current = nullptr;
            CZRThreadable* owner = e->owner;
            // Out of the owner's array too, so that an owner that outlives the clear never
            // reaches a freed entry.
            owner->RemoveEntry(e);
            const uint64_t changes = m_Changes;
            owner->OnThreadEnd(e);
            FreeEntry(e);
            if (m_Changes != changes) {
                changed = true;
                break;
            }
        }
        if (!changed) return;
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
