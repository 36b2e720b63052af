// thread_manager.h -- the game-time scheduler: a calendar queue of timed messages ("threads").
//
// An owner (CZRThreadable, threadable.h) posts entries that carry a thread id and two
// parameters and fall due at a target time. RunUntil walks the clock forward one time unit at a
// time and delivers every entry due at that time, in the order it was queued. Each due entry
// goes to its owner's OnThread; when OnThread neither posts the entry again nor suspends nor
// kills it, the thread ends (OnThreadEnd, entry back to the pool).
//
// The N buckets (time mod N) define the saved queue positions below. In memory the entries sit
// in a two-level wheel so that a walk touches only due entries: a round is W time units (W the
// power of two at least 8 N). Slot (time mod W) of the near wheel holds the entries due within
// W units of the clock: those of the clock's round in the slots not yet walked, those of the
// next round in the slots already walked, so an entry posted less than W ahead is queued
// straight into the slot it is delivered from. Slot (round mod W) of the far wheel holds the
// entries posted W or more ahead for the next W - 1 rounds, one list holds entries further out
// and one those before the clock. Entering a round moves that round's far slot into the near
// wheel (ahead of the entries posted there directly, which were queued later) and the newly
// reachable round from the further-out list into the far wheel; every list stays in queue
// order, so the moves keep it. An entry of the next round may thus be in its far slot or its
// near slot; every other entry's list follows from its time and the clock. A clock set back
// (RunUntil to an earlier time, a load) places every entry again.
//
// Rules the game relies on (every peer must deliver in the same order):
// - entries due at the same time come in the order they were queued into their bucket;
// - an entry posted during the walk of time t for t itself is delivered in the same walk;
// - time T is walked again by the next RunUntil, which starts at T;
// - OnThread may post, suspend or kill any entry of any owner, the delivered one included:
//   Unlink keeps the walk cursor valid and clears the current entry.
// Owners save their own entries, and a load posts them again owner by owner, which is not the
// order they were queued in. So each entry also saves its position in its bucket, and a load puts
// it back by that position: a loaded game delivers equal-time entries exactly as the saved one
// would have (see QueuePosition and RequeueAt).
//
// The synchronised scheduler folds every scheduling step into a checksum word (see the table in
// threadable.cpp) that peers compare each tick. Parameters are pointer-sized in memory and
// saved as 32-bit words; they never enter the checksum.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CZRThreadable;
class CZRPersistStream;
class FSPtrPool;

// The two constants that suspending and resuming fold into the checksum. Every peer must use the
// same values: they are part of the network protocol and must never change.
constexpr uint32_t kThreadSuspendConstant = 0x5C1E0D5Au;
constexpr uint32_t kThreadResumeConstant = 0x3A7E5B91u;

// One scheduled thread of one owner. The owner's array holds it from ScheduleAt until it ends.
struct ThreadEntry {
    uint32_t index;      // position in the owner's entry array
    int32_t time;        // target time; -1 while suspended
    uintptr_t dwParam1;  // the owner's to use; saved as 32 bits by the base PersistThreadParams
    uintptr_t dwParam2;
    uint32_t id;         // the owner's name for the thread; unique among its entries
    // The scheduler's own: breaks ties between equal seq numbers (only loads make them) by the
    // order in which the entries were queued.
    uint32_t arrival;
    CZRThreadable* owner;
    // The queue list; the scheduler's own. Queue order is (seq, arrival): a queued entry takes
    // the next number, a loaded one the position it had when saved.
    ThreadEntry* next;
    ThreadEntry* prev;
    uint64_t seq;
};

constexpr int32_t kThreadSuspended = -1;

// Receives one line per scheduling step (the game's desync trace).
class CZRTextRing {
public:
    virtual ~CZRTextRing() = default;
    virtual void AddLine(const char* line) = 0;
};

// The game clock as trace lines show it: current time, tick number and time since the tick began.
using GameClockFn = void (*)(int32_t* now, int32_t* tick, int32_t* sinceTick);
void SetThreadTraceClock(GameClockFn clock);

class CZRThreadManager {
public:
    // The game makes its schedulers with 1000 buckets and a pool grow count of 32.
    CZRThreadManager(uint32_t buckets, uint32_t growCount);
    // Clears, then frees the entry pool: every object bound to the scheduler must be gone by
    // then (a suspended entry still lives in its owner's array, not in a bucket).
    virtual ~CZRThreadManager();
    CZRThreadManager(const CZRThreadManager&) = delete;
    CZRThreadManager& operator=(const CZRThreadManager&) = delete;

    // XML-only section "ThreadManager" with the clock; owners persist their own entries.
    virtual void Persist(CZRPersistStream& stream);

    // Delivers every entry due from the current time up to `target` inclusive and sets the clock
    // to `target` (also when it is earlier: then nothing is delivered). Answers whether any
    // entry was delivered.
    bool RunUntil(uint32_t target) {
        // The game steps the clock one unit at a time, and most units hold nothing: answer those
        // from the marks alone when the span lies inside one word of them.
        const uint32_t now = m_Time;
        if (now <= target && ((now ^ target) >> 6) == 0 && m_WheelBits >= 6) {
            const uint32_t slot = now & ((1u << m_WheelBits) - 1);
            const uint64_t span = (~uint64_t{0} << (now & 63)) & (~uint64_t{0} >> (63 - (target & 63)));
            if (!(m_Occupied[slot >> 6] & span)) {
                m_Time = target;
                m_Current = nullptr;
                return false;
            }
        }
        return Walk(target);
    }
    // Ends every queued entry: OnThreadEnd, back to the pool, and out of its owner's array.
    void Clear();
    // Takes the entry off its bucket (when queued) and clears it as the current entry.
    void Unlink(ThreadEntry* entry);

    uint32_t GetTime() const { return m_Time; }
    uint32_t GetBucketCount() const { return m_BucketCount; }
    // The word every scheduling step folds into, or null for none.
    void SetChecksumWord(uint32_t* word) { m_Checksum = word; }
    uint32_t* GetChecksumWord() const { return m_Checksum; }
    void SetTraceRing(CZRTextRing* ring, bool owns);

private:
    friend class CZRThreadable;

    struct TList {
        ThreadEntry* head = nullptr;
        ThreadEntry* tail = nullptr;
    };
    // The wheels' lists come zeroed from the system (an empty list is all zero bytes), so a
    // scheduler costs nothing for the pages of its wheels that no entry ever reaches.
    struct TFreeLists {
        size_t bytes = 0;
        void operator()(TList* lists) const;
    };
    using TWheel = std::unique_ptr<TList[], TFreeLists>;
    static TWheel NewWheel(size_t lists);

    ThreadEntry* NewEntry();
    void FreeEntry(ThreadEntry* entry);
    void Queue(ThreadEntry* entry);
    // How many entries come before this one in its bucket (time mod N) in queue order, entries
    // of other rounds included (0 for a suspended entry). Entries due at one time share a
    // bucket, so this keeps their order across a save.
    uint32_t QueuePosition(const ThreadEntry* entry) const;
    // Moves a queued entry to the place that its saved position gives it among the entries of its
    // bucket; used by a load, never during a walk.
    void RequeueAt(ThreadEntry* entry, uint32_t position);
    void RemoveFromBucket(ThreadEntry* entry);
    void Fold(uint32_t value);
    // Trace lines cost a test only while no ring is set.
    void Trace(const char* label, const ThreadEntry* entry, uint32_t handle) {
        if (m_Trace) TraceLine(label, entry, handle);
    }
    void TraceKillMissing(uint32_t id, uint32_t handle) {
        if (m_Trace) TraceKillMissingLine(id, handle);
    }
    void TraceLine(const char* label, const ThreadEntry* entry, uint32_t handle);
    void TraceKillMissingLine(uint32_t id, uint32_t handle);
    // Starts fetching the end of the list that an entry of this time will be appended to, so
    // that the append finds it in the cache.
    void FetchListEnd(uint32_t time) {
        if (const ThreadEntry* tail = ListFor(time).tail) __builtin_prefetch(tail);
    }

    // The list that an entry of this time is queued into under the current clock.
    TList& ListFor(uint32_t time) {
        if (time < m_Time) return m_Past;
        const uint32_t mask = (1u << m_WheelBits) - 1;
        if (time - m_Time <= mask) return m_Near[time & mask];
        const uint32_t round = time >> m_WheelBits;
        const uint32_t ahead = round - (m_Time >> m_WheelBits);
        if (ahead <= mask) return m_Far[round & mask];
        return m_Later;
    }
    // The list that holds a queued entry: where it was queued, which for an entry of the next
    // round queued into its far slot is no longer ListFor once the clock is within W of it.
    TList& ListHolding(const ThreadEntry* entry);
    // Inserts at the place queue order gives (searched from the end).
    void InsertOrdered(TList& list, ThreadEntry* entry);
    void Append(TList& list, ThreadEntry* entry);
    // Moves the far slot of the clock's round into the near wheel and the newly reachable round
    // into the far wheel; called when the clock enters a round by walking.
    void EnterRound();
    // Places every queued entry again for the current clock.
    void Replace();
    // RunUntil's walk over the marked times, and the clock set back.
    bool Walk(uint32_t target);
    // Marks a near or far slot as holding entries (any other list is left alone).
    void MarkOccupied(const TList& list);
    // The first marked near slot in [from, last], or the wheel size when none.
    uint32_t NextOccupied(uint32_t from, uint32_t last) const;
    // Delivers the entries of the clock's time from its near slot; answers whether any was.
    bool WalkSlot(uint32_t slot);
    // Fetches the entries and owners of the next marked slots into the cache.
    void FetchAhead(uint32_t slot);
    template <class Fn> void ForEachList(Fn fn);

    std::unique_ptr<FSPtrPool> m_Pool;
    TWheel m_Near;  // 1 << m_WheelBits lists each
    TWheel m_Far;
    TList m_Later;  // rounds beyond the far wheel
    TList m_Past;   // before the clock: due only if the clock is set back
    uint32_t m_BucketCount;
    uint32_t m_WheelBits;  // W = 1 << m_WheelBits time units a round, and lists a wheel
    // One bit per near slot, set for every slot that holds entries (and possibly for some that
    // no longer do): a walk skips the times whose bit is clear.
    std::unique_ptr<uint64_t[]> m_Occupied;
    // The same for the far wheel: a bit for every slot an entry was put in since the bit was last
    // cleared, so that a pass over all entries reads only those slots.
    std::unique_ptr<uint64_t[]> m_FarOccupied;
    // The first near slots of the round that the walk has not fetched owners and entries of.
    uint32_t m_OwnersFetched = 0;
    uint32_t m_EntriesFetched = 0;
    uint32_t m_Time = 0;
    ThreadEntry* m_Current = nullptr;
    ThreadEntry* m_Cursor = nullptr;
    TList* m_WalkList = nullptr;
    uint64_t m_NextSeq = 0;
    uint32_t m_NextArrival = 0;
    // Queue positions by entry, built by the first QueuePosition after a change.
    mutable std::vector<std::pair<const ThreadEntry*, uint32_t>> m_Positions;
    mutable bool m_PositionsValid = false;
    uint64_t m_Changes = 0;  // every insert and removal counts
    uint32_t* m_Checksum = nullptr;
    CZRTextRing* m_Trace = nullptr;
    bool m_OwnsTrace = false;
};

// The game's three schedulers: 0 synchronised game state, 1 interface and feedback objects
// (both saved), 2 view effects (not saved). Threadables save the number of theirs.
void SetGameSchedulers(CZRThreadManager* sync, CZRThreadManager* ui, CZRThreadManager* view);
CZRThreadManager* GetGameScheduler(int number);
