// event_queue.h -- the engine's event records and the queue that posts, sends and delivers them.
//
// All input and all messages between windows travel as fixed-size event records (TEvent).
// A record is either sent (delivered at once, it stays with its sender) or posted (copied into
// one of the queue's own records and kept in a heap until it is due).
//
// Order of delivery: the smaller `due` first, then the smaller `serial`, both compared as
// unsigned 32-bit numbers; posters give records made for the same moment rising serials, so
// they arrive in posting order.
//
// Before a record reaches its target it passes the filters, highest priority first (a new
// filter goes in front of those of the same priority). A filter that returns 0 consumes the
// record: later filters and the target never see it, and the result the filter wrote becomes
// the result of the send.
//
// Cancelling never takes a record out of the heap: it sets the target kind to 0, and the
// record passes through its send as a no-op when it comes due, or is dropped by the next
// Compact (which a Post runs when it finds the heap full).
//
// Threads: everything runs on the main thread except Post, which worker threads may call to
// hand a result to the main thread. The heap and the free records are therefore guarded by a
// lock; it is never held while filters or targets run, so they may post and cancel freely.
// Filters are added and removed on the main thread only.
//
// No allocation after construction: records come from a fixed block, the heap is a fixed
// array, the filters a fixed array. The heap keeps each record's (due, serial) key beside its
// pointer, so ordering never has to reach into the records.
#pragma once

#include "engine/core/crit_sect.h"
#include "engine/core/errors.h"

#include <cstdint>
#include <memory>
#include <vector>

// No free record is left, even after compaction: the posted event is lost.
extern const char ERR_MHFULLHEAP[];

struct TEvent;

// Target kinds.
enum : uint16_t {
    EVT_CANCELLED = 0,
    EVT_DEFAULT = 1,   // the window system's default target: only the filters see the record
    EVT_FUNCTION = 2,  // `function`
    EVT_OBJECT = 3,    // `target` is an IEventTarget
    EVT_WINDOW = 0x10,  // `target` is a CWindow (window.h): its OnEvent
};

// Source kinds.
enum : uint16_t {
    EVS_NONE = 0,  // the source was cleared
    EVS_WINDOW_SYSTEM = 8,
    EVS_SYSTEM_WINDOW = 9,
    EVS_WINDOW = 0x10,
};

// An object that receives records of target kind EVT_OBJECT.
class IEventTarget {
public:
    virtual ~IEventTarget() = default;
    virtual intptr_t OnEvent(TEvent* event) = 0;
};

using TEventFunction = intptr_t (*)(TEvent* event);

// Parameters and results carry addresses in some codes, so they are pointer-sized.
struct TEvent {
    uint16_t targetKind = EVT_CANCELLED;
    void* target = nullptr;                // the object or window (kinds 3, 0x10)
    TEventFunction function = nullptr;     // kind 2
    uint16_t sourceKind = EVS_NONE;
    void* source = nullptr;
    uint32_t code = 0;  // its kind is code & ~0xFF
    intptr_t p1 = 0;
    intptr_t p2 = 0;
    uint32_t time = 0;    // window-system clock (ms) when the record was made
    uint32_t due = 0;     // time + delay for posts; equal to time for sends
    uint32_t serial = 0;  // order among records with the same due time
};

// The next serial of the two posting counters: windows draw from the post counter (sends use
// 0), the window system and system windows from the system counter. Any thread may draw.
uint32_t NextPostSerial();
uint32_t NextSystemSerial();
// Both counters back to 0; for tests.
void ResetEventSerials();

// A filter answers 0 to consume the record (after writing the send's result), non-zero to
// let it pass on.
using TEventFilter = int (*)(TEvent* event, intptr_t* result);

class CEventQueue {
public:
    CEventQueue(uint32_t capacity, uint16_t filterCapacity);
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;
    virtual ~CEventQueue();

    // Kind 2 calls the function, kind 3 the object's OnEvent, kind 0x10 the window's; every other
    // kind answers 0.
    virtual intptr_t Deliver(TEvent* event);
    // At most maxCount times: the first record, when it is due (due <= now, unsigned), leaves
    // the heap and is sent. Answers how many records left the heap. The window system calls it
    // once per pump pass with the current time and 100.
    virtual uint32_t DispatchDue(uint32_t now, uint32_t maxCount);
    // The first record's due time; 0 when nothing is queued.
    virtual uint32_t NextDueTime();
    // Cancels the record at heap position index (1-based); nothing when index is past the count.
    virtual void CancelAt(uint32_t index);
    // Cancels every queued record aimed at the object and clears the source of every queued
    // record sent by it (that record is still delivered).
    virtual void ClearTarget(const void* object);
    // "\"Unknown error\"" when there is no filter array or it is full.
    virtual ErrName AddFilter(TEventFilter handler, int32_t priority);
    // Removes the first filter with this handler; "\"Unknown error\"" when there is none.
    virtual ErrName RemoveFilter(TEventFilter handler);
    // Copies the record into the queue. A record of target kind 0 is not queued (null).
    // "MHFULLHEAP" when no record is free even after compaction (the heap has a slot for every
    // record, so it is never full while a record is free).
    virtual ErrName Post(const TEvent& event);
    // Filters first, then Deliver; 0 for a record of target kind 0.
    virtual intptr_t Send(TEvent* event);
    // A free record, or null.
    virtual TEvent* AllocRecord();
    virtual void FreeRecord(TEvent* record);
    // Returns every cancelled record in the heap to the free list and restores the order.
    virtual void Compact();

    // For every queued record with this code: cancelled when aimed at the object, its source
    // cleared when sent by it.
    void CancelEvents(const void* object, uint32_t code);

    uint32_t Count();
    uint32_t Capacity() const { return m_Capacity; }
    uint16_t FilterCount() const { return m_FilterCount; }

private:
    struct TFilter {
        int32_t priority;
        TEventFilter handler;
    };
    struct TEntry {
        uint64_t key;  // due << 32 | serial: the delivery order as one unsigned number
        TEvent* event;
    };
    void CompactLocked();
    void SiftUp(uint32_t i);
    void SiftDown(uint32_t i);
    TEvent* PopLocked();

    CCritSect m_Lock;  // guards the heap and the free list
    uint32_t m_Capacity = 0;
    uint32_t m_Count = 0;
    std::unique_ptr<TEntry[]> m_Heap;  // 0-based; the heap position of m_Heap[i] is i + 1
    std::unique_ptr<TEvent[]> m_Records;
    std::unique_ptr<TEvent*[]> m_Free;
    uint32_t m_FreeCount = 0;
    std::unique_ptr<TFilter[]> m_Filters;
    uint16_t m_FilterCapacity = 0;
    uint16_t m_FilterCount = 0;
};
