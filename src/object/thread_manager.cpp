#include "object/thread_manager.h"

#include "object/persist_stream.h"
#include "object/threadable.h"

#include "engine/core/debug_assert.h"
#include "engine/core/memory.h"
#include "platform/zeroed_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>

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

namespace {

// The wheel's size: the power of two at least 8 times the bucket count (at most 2^20).
uint32_t WheelBits(uint32_t buckets) {
    uint32_t bits = 3;
    while (bits < 20 && (1u << bits) < 8ull * buckets) ++bits;
    return bits;
}

} // namespace

CZRThreadManager::CZRThreadManager(uint32_t buckets, uint32_t growCount)
    : m_Pool(std::make_unique<FSPtrPool>()),
      m_Near(NewWheel(size_t{1} << WheelBits(buckets ? buckets : 1))),
      m_Far(NewWheel(size_t{1} << WheelBits(buckets ? buckets : 1))),
      m_BucketCount(buckets ? buckets : 1),
      m_WheelBits(WheelBits(buckets ? buckets : 1)),
      m_Occupied(std::make_unique<uint64_t[]>(((size_t{1} << m_WheelBits) + 63) / 64)),
      m_FarOccupied(std::make_unique<uint64_t[]>(((size_t{1} << m_WheelBits) + 63) / 64)) {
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

// The pool is always this class: called directly, not through the table of virtual functions.
ThreadEntry* CZRThreadManager::NewEntry() {
    return static_cast<ThreadEntry*>(m_Pool->FSPtrPool::Alloc(sizeof(ThreadEntry)));
}

void CZRThreadManager::FreeEntry(ThreadEntry* entry) { m_Pool->FSPtrPool::Free(entry); }

namespace {

// Queue order: seq, then the order of queueing for equal numbers.
inline bool QueuedAfter(const ThreadEntry* a, const ThreadEntry* b) {
    return a->seq != b->seq ? a->seq > b->seq : a->arrival > b->arrival;
}

inline bool QueuedBefore(const ThreadEntry* a, const ThreadEntry* b) { return QueuedAfter(b, a); }

} // namespace

void CZRThreadManager::TFreeLists::operator()(TList* lists) const { PlatformFreeZeroedPages(lists, bytes); }

CZRThreadManager::TWheel CZRThreadManager::NewWheel(size_t lists) {
    // Pages straight from the system, already zero, untouched until an entry is put in one of
    // them (calloc would clear a block it took from memory the heap had used before, writing
    // every page). TList is an aggregate of two pointers with a trivial destructor, so the zeroed
    // block holds empty lists without constructing them.
    static_assert(std::is_trivially_destructible_v<TList> && std::is_trivially_copyable_v<TList>);
    const size_t bytes = lists * sizeof(TList);
    void* block = PlatformAllocZeroedPages(bytes);
    if (!block) throw std::bad_alloc();
    return TWheel(static_cast<TList*>(block), TFreeLists{bytes});
}

// Every list that may hold entries: the marked slots of both wheels (a list with entries is
// always marked), then the further-out and the past lists.
template <class Fn> void CZRThreadManager::ForEachList(Fn fn) {
    const size_t words = ((size_t{1} << m_WheelBits) + 63) / 64;
    for (int w = 0; w < 2; ++w) {
        const uint64_t* marks = w == 0 ? m_Occupied.get() : m_FarOccupied.get();
        TList* lists = w == 0 ? m_Near.get() : m_Far.get();
        for (size_t word = 0; word < words; ++word)
            for (uint64_t bits = marks[word]; bits; bits &= bits - 1)
                fn(lists[word * 64 + static_cast<size_t>(__builtin_ctzll(bits))]);
    }
    fn(m_Later);
    fn(m_Past);
}

void CZRThreadManager::MarkOccupied(const TList& list) {
    const uintptr_t wheel = uintptr_t{1} << m_WheelBits;
    const auto at = reinterpret_cast<uintptr_t>(&list) - reinterpret_cast<uintptr_t>(m_Near.get());
    const uintptr_t slot = at / sizeof(TList);
    if (slot < wheel) {
        m_Occupied[slot >> 6] |= uint64_t{1} << (slot & 63);
        return;
    }
    const auto farAt = reinterpret_cast<uintptr_t>(&list) - reinterpret_cast<uintptr_t>(m_Far.get());
    const uintptr_t farSlot = farAt / sizeof(TList);
    if (farSlot < wheel) m_FarOccupied[farSlot >> 6] |= uint64_t{1} << (farSlot & 63);
}

uint32_t CZRThreadManager::NextOccupied(uint32_t from, uint32_t last) const {
    if (from > last) return 1u << m_WheelBits;
    uint32_t word = from >> 6;
    uint64_t bits = m_Occupied[word] & (~uint64_t{0} << (from & 63));
    while (!bits) {
        if (++word > last >> 6) return 1u << m_WheelBits;
        bits = m_Occupied[word];
    }
    const uint32_t slot = word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
    return slot <= last ? slot : 1u << m_WheelBits;
}

void CZRThreadManager::Append(TList& list, ThreadEntry* e) {
    MarkOccupied(list);
    ++m_Changes;
    m_PositionsValid = false;
    e->next = nullptr;
    e->prev = list.tail;
    if (list.tail)
        list.tail->next = e;
    else
        list.head = e;
    list.tail = e;
    // A walk of this list that has reached the end picks the new entry up.
    if (&list == m_WalkList && !m_Cursor) m_Cursor = e;
}

void CZRThreadManager::InsertOrdered(TList& list, ThreadEntry* e) {
    ThreadEntry* before = list.tail;
    while (before && QueuedAfter(before, e)) before = before->prev;
    if (before == list.tail) {
        Append(list, e);
        return;
    }
    MarkOccupied(list);
    ++m_Changes;
    m_PositionsValid = false;
    e->prev = before;
    e->next = before ? before->next : list.head;
    e->next->prev = e;
    if (before)
        before->next = e;
    else
        list.head = e;
}

void CZRThreadManager::Queue(ThreadEntry* e) {
    e->seq = m_NextSeq++;
    e->arrival = m_NextArrival++;
    TList& list = ListFor(static_cast<uint32_t>(e->time));
    // Loaded entries take their saved positions, and the next number stays above all of them.
    ZR_ASSERT(!list.tail || QueuedAfter(e, list.tail), "a newly queued entry comes after every queued one");
    Append(list, e);
}

uint32_t CZRThreadManager::QueuePosition(const ThreadEntry* e) const {
    if (e->time == kThreadSuspended) return 0;
    if (!m_PositionsValid) {
        // A save asks for every entry in turn: rank them all once.
        std::vector<const ThreadEntry*> all;
        const_cast<CZRThreadManager*>(this)->ForEachList([&](TList& list) {
            for (const ThreadEntry* p = list.head; p; p = p->next) all.push_back(p);
        });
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
    RemoveFromBucket(e);
    // Equal numbers (only from damaged data, or entries posted before the load) keep the order
    // of arrival.
    e->seq = position;
    e->arrival = m_NextArrival++;
    InsertOrdered(ListFor(static_cast<uint32_t>(e->time)), e);
    // Later posts must come after every loaded entry.
    if (m_NextSeq <= position) m_NextSeq = uint64_t(position) + 1;
}

CZRThreadManager::TList& CZRThreadManager::ListHolding(const ThreadEntry* e) {
    const uint32_t time = static_cast<uint32_t>(e->time);
    TList& list = ListFor(time);
    if (time >> m_WheelBits != m_Time >> m_WheelBits && &list != &m_Past && &list != &m_Later) {
        // The next round's entries queued a whole wheel ahead wait in its far slot. The caller
        // needs the list only when the entry is its head or its tail, which tells the two apart.
        TList& far = m_Far[(time >> m_WheelBits) & ((1u << m_WheelBits) - 1)];
        if (far.head == e || far.tail == e) return far;
    }
    return list;
}

void CZRThreadManager::RemoveFromBucket(ThreadEntry* e) {
    ++m_Changes;
    m_PositionsValid = false;
    if (e == m_Cursor) m_Cursor = e->next;
    ThreadEntry* prev = e->prev;
    ThreadEntry* next = e->next;
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    if (!prev || !next) {
        TList& list = ListHolding(e);
        if (!prev) list.head = next;
        if (!next) list.tail = prev;
    }
    e->next = e->prev = nullptr;
}

void CZRThreadManager::Unlink(ThreadEntry* e) {
    if (e == m_Current) m_Current = nullptr;
    if (e->time != kThreadSuspended) RemoveFromBucket(e);
}

void CZRThreadManager::EnterRound() {
    const uint32_t mask = (1u << m_WheelBits) - 1;
    const uint32_t round = m_Time >> m_WheelBits;
    TList& far = m_Far[round & mask];
    // The far slot's entries were queued before the clock came within a wheel of their time, so
    // before the entries posted straight into their near slots since: taken from the back, each
    // goes to the front of its near slot (a load may have queued them otherwise; then the slot is
    // searched).
    while (ThreadEntry* e = far.tail) {
        ZR_ASSERT(static_cast<uint32_t>(e->time) >> m_WheelBits == round,
                  "the far slot of a round holds that round's entries only");
        far.tail = e->prev;
        if (e->prev) __builtin_prefetch(e->prev);
        TList& list = m_Near[static_cast<uint32_t>(e->time) & mask];
        if (list.head && QueuedBefore(list.head, e)) {
            InsertOrdered(list, e);
            continue;
        }
        MarkOccupied(list);
        ++m_Changes;
        m_PositionsValid = false;
        e->prev = nullptr;
        e->next = list.head;
        if (list.head)
            list.head->prev = e;
        else
            list.tail = e;
        list.head = e;
    }
    far.head = nullptr;
    const uint32_t farSlot = round & mask;
    m_FarOccupied[farSlot >> 6] &= ~(uint64_t{1} << (farSlot & 63));
    // The round N - 1 ahead has just come within the far wheel.
    for (ThreadEntry* e = m_Later.head; e;) {
        ThreadEntry* next = e->next;
        TList& list = ListFor(static_cast<uint32_t>(e->time));
        if (&list != &m_Later) {
            if (e->prev)
                e->prev->next = e->next;
            else
                m_Later.head = e->next;
            if (e->next)
                e->next->prev = e->prev;
            else
                m_Later.tail = e->prev;
            InsertOrdered(list, e);
        }
        e = next;
    }
}

void CZRThreadManager::Replace() {
    std::vector<ThreadEntry*> all;
    ForEachList([&](TList& list) {
        for (ThreadEntry* p = list.head; p; p = p->next) all.push_back(p);
        list.head = list.tail = nullptr;
    });
    // Every list is empty now; the marks follow the entries as they are placed again.
    const size_t words = ((size_t{1} << m_WheelBits) + 63) / 64;
    std::fill_n(m_Occupied.get(), words, uint64_t{0});
    std::fill_n(m_FarOccupied.get(), words, uint64_t{0});
    std::sort(all.begin(), all.end(), QueuedBefore);
    for (ThreadEntry* e : all) InsertOrdered(ListFor(static_cast<uint32_t>(e->time)), e);
}

namespace {

// How many time units ahead of the walk the first entry of a time is fetched, and then its
// owner (by then the entry is in the cache).
constexpr uint32_t kFetchEntryAhead = 6;
constexpr uint32_t kFetchOwnerAhead = 3;

} // namespace

void CZRThreadManager::FetchAhead(uint32_t slot) {
    // Every slot of the round is reached once by each of the two fetch cursors, which run ahead
    // of the walk: the owner fetch takes the scheduling fields and the first fields the owner's
    // class adds, and the entry after the first.
    const uint32_t mask = (1u << m_WheelBits) - 1;
    const uint32_t ownersTo = std::min(mask, slot + kFetchOwnerAhead);
    for (uint32_t at = std::max(m_OwnersFetched, slot + 1); at <= ownersTo; ++at)
        if (const ThreadEntry* e = m_Near[at].head) {
            const char* owner = reinterpret_cast<const char*>(e->owner);
            __builtin_prefetch(owner);
            __builtin_prefetch(owner + 64);
            __builtin_prefetch(owner + 128);
            if (e->next) __builtin_prefetch(e->next);
        }
    m_OwnersFetched = std::max(m_OwnersFetched, ownersTo + 1);
    const uint32_t entriesTo = std::min(mask, slot + kFetchEntryAhead);
    for (uint32_t at = std::max(m_EntriesFetched, slot + 1); at <= entriesTo; ++at)
        if (const ThreadEntry* e = m_Near[at].head) __builtin_prefetch(e);
    m_EntriesFetched = std::max(m_EntriesFetched, entriesTo + 1);
}

bool CZRThreadManager::WalkSlot(uint32_t slot) {
    bool delivered = false;
    m_WalkList = &m_Near[slot];
    m_Cursor = m_WalkList->head;
    FetchAhead(slot);
    while (m_Cursor) {
        ThreadEntry* e = m_Cursor;
        m_Cursor = e->next;
        // The next entry (fetched with the time's first one) and its owner are needed soon:
        // fetch its owner and the entry after it while this one is delivered.
        if (m_Cursor) {
            __builtin_prefetch(m_Cursor->owner);
            if (m_Cursor->next) __builtin_prefetch(m_Cursor->next);
        }
        if (static_cast<uint32_t>(e->time) != m_Time) continue;
        ZR_ASSERT(e->owner, "every queued entry has its owner");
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
    m_WalkList = nullptr;
    // Every entry of this time has been delivered; later posts for it go to the past list.
    if (!m_Near[slot].head) m_Occupied[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    return delivered;
}

bool CZRThreadManager::Walk(uint32_t target) {
    bool delivered = false;
    if (m_Time <= target) {
        // Only the times whose near slot is marked hold entries: the walk jumps from one to the
        // next, and enters every round on its way.
        const uint32_t bits = m_WheelBits;
        const uint64_t wheel = uint64_t{1} << bits;
        uint64_t t = m_Time;
        m_OwnersFetched = m_EntriesFetched = 0;
        for (;;) {
            const uint64_t roundStart = t & ~(wheel - 1);
            const uint64_t lastOfRound = std::min<uint64_t>(roundStart + wheel - 1, target);
            const uint32_t slot = NextOccupied(static_cast<uint32_t>(t - roundStart),
                                               static_cast<uint32_t>(lastOfRound - roundStart));
            if (slot < wheel) {
                t = roundStart + slot;
                m_Time = static_cast<uint32_t>(t);
                delivered |= WalkSlot(slot);
                ++t;
            } else {
                t = lastOfRound + 1;
            }
            if (t > target) break;
            if ((t & (wheel - 1)) == 0) {
                m_Time = static_cast<uint32_t>(t);
                EnterRound();
                m_OwnersFetched = m_EntriesFetched = 0;
            }
        }
        m_Time = target;
    } else {
        m_Time = target;
        Replace();
    }
    m_Current = nullptr;
    m_Cursor = nullptr;
    m_WalkList = nullptr;
    return delivered;
}

void CZRThreadManager::Clear() {
    // Entries end bucket by bucket (time mod N), each bucket in queue order. An OnThreadEnd that
    // posts or kills entries changes the queue, so the order is taken again after it.
    struct TItem {
        uint32_t bucket;
        ThreadEntry* entry;
    };
    std::vector<TItem> order;
    const uint32_t n = m_BucketCount;
    uint32_t from = 0;
    for (;;) {
        order.clear();
        ForEachList([&](TList& list) {
            for (ThreadEntry* p = list.head; p; p = p->next) {
                const uint32_t b = static_cast<uint32_t>(p->time) % n;
                if (b >= from) order.push_back({b, p});
            }
        });
        if (order.empty()) return;
        std::sort(order.begin(), order.end(), [](const TItem& a, const TItem& b) {
            return a.bucket != b.bucket ? a.bucket < b.bucket : QueuedBefore(a.entry, b.entry);
        });
        bool changed = false;
        for (const TItem& item : order) {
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

void CZRThreadManager::TraceLine(const char* label, const ThreadEntry* e, uint32_t handle) {
    int32_t now, tick, since;
    ClockNow(&now, &tick, &since);
    char line[256];
    std::snprintf(line, sizeof line, "[%s] Time=%d(T:%d + %d), threadid=%d, TargetTime=%d(%d), handle=%d, index=%d\n",
                  label, now, tick, since, static_cast<int>(e->id), e->time, static_cast<int32_t>(static_cast<uint32_t>(e->time) - static_cast<uint32_t>(now)),
                  static_cast<int>(handle),
                  static_cast<int>(e->index));
    m_Trace->AddLine(line);
}

void CZRThreadManager::TraceKillMissingLine(uint32_t id, uint32_t handle) {
    int32_t now, tick, since;
    ClockNow(&now, &tick, &since);
    char line[256];
    std::snprintf(line, sizeof line, "[KILL - NOT FOUND] Time=%d(T:%d + %d), threadid=%d, handle=%d\n", now, tick,
                  since, static_cast<int>(id), static_cast<int>(handle));
    m_Trace->AddLine(line);
}
