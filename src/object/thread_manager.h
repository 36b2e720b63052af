// thread_manager.h -- the game-time scheduler: a calendar queue of timed messages ("threads").
//
// An owner (CZRThreadable, threadable.h) posts entries that carry a thread id and two
// parameters and fall due at a target time. RunUntil walks the clock forward one time unit at a
// time and delivers every entry due at that time, in the order it was queued. Each due entry
// goes to its owner's OnThread; when OnThread neither posts the entry again nor suspends nor
// kills it, the thread ends (OnThreadEnd, entry back to the pool).
//
// The N buckets (time mod N) define the saved queue positions below. In memory the entries sit
// in a two-level wheel so that a walk touches only due entries: a round is N time units; slot
// (time mod N) of the near wheel holds the entries of the clock's round, slot (round mod N) of
// the far wheel those of the next N - 1 rounds, one list holds entries further out and one
// those before the clock. Which list an entry is in follows from its time and the clock alone.
// Each list is an array of (entry, time) items in queue order; taking an entry off clears its
// item, so nothing else is touched, and an emptied list is reset when its time has passed.
// Entering a round leaves that round's far list where it is and sorts an index of it by time
// (the far list keeps queue order, so the index does too); the walk of a time delivers that
// round's indexed entries of the time first, then the near slot, which holds only entries queued
// later. Entries beyond the far wheel move in when their round comes within reach. A clock set
// back (RunUntil to an earlier time, a load) places every entry again.
//
// Rules the game relies on (every peer must deliver in the same order):
// - entries due at the same time come in the order they were queued into their bucket;
// - an entry posted during the walk of time t for t itself is delivered in the same walk;
// - time T is walked again by the next RunUntil, which starts at T;
// - OnThread may post, suspend or kill any entry of any owner, the delivered one included:
//   Unlink only clears the entry's item, which a walk skips, and clears the current entry.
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
// One cache line: the scheduler's pool then starts each entry on a line of its own.
struct alignas(64) ThreadEntry {
    uint32_t index;      // position in the owner's entry array
    int32_t time;        // target time; -1 while suspended
    uintptr_t dwParam1;  // the owner's to use; saved as 32 bits by the base PersistThreadParams
    uintptr_t dwParam2;
    uint32_t id;         // the owner's name for the thread; unique among its entries
    // The scheduler's own: breaks ties between equal seq numbers (only loads make them) by the
    // order in which the entries were queued.
    uint32_t arrival;
    CZRThreadable* owner;
    // The scheduler's own. Queue order is (seq, arrival): a queued entry takes the next number,
    // a loaded one the position it had when saved.
    uint64_t seq;
    // The scheduler's own: the list that holds the queued entry and its item there.
    uint32_t list;
    uint32_t slot;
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
    bool RunUntil(uint32_t target);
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

    // An item of a queue list: the entry (null once it has left the list) and its time, so that
    // sorting a round and moving entries between wheels need not read the entries.
    struct TItem {
        ThreadEntry* entry;
        CZRThreadable* owner;  // the entry's, so that a walk can fetch both ahead of time
        uint32_t time;
    };
    struct TList {
        std::vector<TItem> items;
        uint32_t dead = 0;  // cleared items
    };

    ThreadEntry* NewEntry();
    void FreeEntry(ThreadEntry* entry);
    void Queue(ThreadEntry* entry);
    // How many entries come before this one in its bucket (time mod N) in queue order, entries
    // of other rounds included (0 for a suspended entry). Entries due at one time share a
    // bucket, so this keeps their order across a save.
    uint32_t QueuePosition(const ThreadEntry* entry) const;
    // Gives a queued entry the place that its saved position gives it among the entries of its
    // bucket; used by a load, never during a walk. The lists are put in order again before the
    // next walk or save.
    void RequeueAt(ThreadEntry* entry, uint32_t position);
    void RemoveFromBucket(ThreadEntry* entry);
    void Fold(uint32_t value);
    void Trace(const char* label, const ThreadEntry* entry, uint32_t handle);
    void TraceKillMissing(uint32_t id, uint32_t handle);

    // The list number (see m_Lists) that holds a queued entry of this time under the current clock.
    uint32_t ListFor(uint32_t time) const;
    void Append(uint32_t list, ThreadEntry* entry);
    // Drops the cleared items of a list that no walk or round index refers to.
    void Compact(uint32_t list);
    // How many items ahead a walk fetches entries and owners into the cache.
    static constexpr uint32_t kFetchAhead = 4;
    static void Prefetch(const TItem& item);
    // Calls OnThread of a due entry and ends the thread when OnThread did not post it again.
    void Deliver(ThreadEntry* entry);
    // Indexes the far list of the clock's round by time and moves the newly reachable round
    // into the far wheel; called when the clock enters a round by walking.
    void EnterRound();
    // Places every queued entry again in queue order for the current clock.
    void Replace();
    // Every queued entry, in no particular order.
    template <class Fn> void ForEachQueued(Fn fn);

    static constexpr uint32_t kNoList = 0xFFFFFFFFu;

    std::unique_ptr<FSPtrPool> m_Pool;
    // N near slots, then N far slots, then the list beyond the far wheel and the list before
    // the clock.
    std::vector<TList> m_Lists;
    uint32_t m_BucketCount;
    uint32_t m_Time = 0;
    uint32_t m_Round = 0;  // m_Time / N
    // The far list of the clock's round (kNoList before the first round is entered) and its
    // item numbers sorted by (time mod N, queue order); the entries of near slot b are
    // m_RoundOrder[m_RoundStart[b] .. m_RoundStart[b + 1]).
    uint32_t m_RoundList = kNoList;
    std::vector<uint32_t> m_RoundOrder;
    std::vector<uint32_t> m_RoundStart;
    // Item arrays of spent rounds, kept for the far slots that fill next.
    static constexpr size_t kSpareLists = 8;
    std::vector<std::vector<TItem>> m_Spare;
    ThreadEntry* m_Current = nullptr;
    uint32_t m_WalkList = kNoList;  // the near slot being walked
    bool m_Unordered = false;  // a load re-numbered entries: Replace before the next walk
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
