/*
 * Keeps posted events in a binary min-heap over a fixed block of records and runs them through the
 * filters to their targets. Post takes a record from the free list, copies the event in and sifts
 * its entry up; DispatchDue pops due entries, passes them to Send and puts the records back.
 * Cancelling only marks a record, which then leaves through an ordinary dispatch or through
 * compaction. The heap and the free list share one lock, and the functions ending in Locked expect
 * the caller to hold it.
 */
#include "engine/graphics/event_queue.h"

#include "engine/graphics/window.h"

#include <atomic>
#include <new>
#include <utility>

const char ERR_MHFULLHEAP[] = "MHFULLHEAP";

namespace {

// Relaxed order is enough for these counters: the atomic add alone makes the numbers distinct, and
// no other data is published through them.
std::atomic<uint32_t> s_PostSerial{0};
std::atomic<uint32_t> s_SystemSerial{0};

// Due 2 and serial 5 give 0x0000000200000005, so one comparison orders by due time and lets the
// serial decide only between equal ones.
uint64_t KeyOf(const TEvent& e) { return uint64_t{e.due} << 32 | e.serial; }

// The due time and serial stay untouched, so a queued record can be cancelled in place without
// disturbing the heap order.
void Cancel(TEvent* e) {
    e->targetKind = EVT_CANCELLED;
    e->target = nullptr;
    e->function = nullptr;
}

void ClearSource(TEvent* e) {
    e->sourceKind = EVS_NONE;
    e->source = nullptr;
}

}  // namespace

uint32_t NextPostSerial() { return s_PostSerial.fetch_add(1, std::memory_order_relaxed) + 1; }
uint32_t NextSystemSerial() { return s_SystemSerial.fetch_add(1, std::memory_order_relaxed) + 1; }
void ResetEventSerials() {
    s_PostSerial = 0;
    s_SystemSerial = 0;
}

CEventQueue::CEventQueue(uint32_t capacity, uint16_t filterCapacity) {
    if (capacity) {
        m_Heap.reset(new (std::nothrow) TEntry[capacity]);
        m_Records.reset(new (std::nothrow) TEvent[capacity]);
        m_Free.reset(new (std::nothrow) TEvent*[capacity]);
        // If one of the three allocations fails, the capacity and free count stay 0, and Post then
        // answers with the full-heap error instead of touching a missing array.
        if (m_Heap && m_Records && m_Free) {
            m_Capacity = capacity;
            // Handed out from the back: the first record goes first.
            for (uint32_t i = 0; i < capacity; ++i) m_Free[i] = &m_Records[capacity - 1 - i];
            m_FreeCount = capacity;
        }
    }
    if (filterCapacity) {
        m_Filters.reset(new (std::nothrow) TFilter[filterCapacity]);
        if (m_Filters) m_FilterCapacity = filterCapacity;
    }
}

CEventQueue::~CEventQueue() = default;

// Holds the entry aside and moves larger parents down into the gap, writing the entry once at the
// end.
void CEventQueue::SiftUp(uint32_t i) {
    const TEntry e = m_Heap[i];
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        if (m_Heap[parent].key <= e.key) break;
        m_Heap[i] = m_Heap[parent];
        i = parent;
    }
    m_Heap[i] = e;
}

void CEventQueue::SiftDown(uint32_t i) {
    const TEntry e = m_Heap[i];
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= m_Count) break;
        // The smaller child has to move up; lifting the larger one would place it above its
        // smaller sibling.
        if (child + 1 < m_Count && m_Heap[child + 1].key < m_Heap[child].key) ++child;
        if (e.key <= m_Heap[child].key) break;
        m_Heap[i] = m_Heap[child];
        i = child;
    }
    m_Heap[i] = e;
}

// Needs at least one queued entry. The last entry fills the root and sinks to its place; the
// record itself is then neither queued nor free until the caller returns it.
TEvent* CEventQueue::PopLocked() {
    TEvent* first = m_Heap[0].event;
    if (--m_Count > 0) {
        m_Heap[0] = m_Heap[m_Count];
        SiftDown(0);
    }
    return first;
}

intptr_t CEventQueue::Deliver(TEvent* event) {
    switch (event->targetKind) {
    case EVT_FUNCTION:
        return event->function ? event->function(event) : 0;
    case EVT_OBJECT:
        // The cast from void* adjusts nothing, so the target must hold the address of the
        // IEventTarget part itself.
        return event->target ? static_cast<IEventTarget*>(event->target)->OnEvent(event) : 0;
    case EVT_WINDOW:
        return event->target ? static_cast<CWindow*>(event->target)->OnEvent(event) : 0;
    default:
        return 0;
    }
}

// The limit also ends a pass in which handlers keep posting events that are already due. Cancelled
// records count towards it, because they are popped like the others.
uint32_t CEventQueue::DispatchDue(uint32_t now, uint32_t maxCount) {
    uint32_t done = 0;
    TEvent* sent = nullptr;  // returned to the free list under the next pass's lock
    while (done < maxCount) {
        TEvent* e = nullptr;
        {
            CCritSectLock lock(m_Lock);
            if (sent) m_Free[m_FreeCount++] = sent;
            sent = nullptr;
            if (m_Count == 0 || m_Heap[0].event->due > now) break;
            e = PopLocked();
        }
        ++done;
        Send(e);
        sent = e;
    }
    // Reached with a record only when the limit ended the loop; the break comes after the previous
    // record was returned.
    if (sent) FreeRecord(sent);
    return done;
}

uint32_t CEventQueue::NextDueTime() {
    CCritSectLock lock(m_Lock);
    // A queued record due at 0 gives the same answer as an empty queue; Count tells them apart.
    return m_Count ? m_Heap[0].event->due : 0;
}

void CEventQueue::CancelAt(uint32_t index) {
    CCritSectLock lock(m_Lock);
    if (index == 0 || index > m_Count) return;
    Cancel(m_Heap[index - 1].event);
}

void CEventQueue::ClearTarget(const void* object) {
    CCritSectLock lock(m_Lock);
    for (uint32_t i = 0; i < m_Count; ++i) {
        TEvent* e = m_Heap[i].event;
        // Two separate checks, because an object may have posted to itself.
        if (e->target == object) Cancel(e);
        if (e->source == object) ClearSource(e);
    }
}

void CEventQueue::CancelEvents(const void* object, uint32_t code) {
    CCritSectLock lock(m_Lock);
    for (uint32_t i = 0; i < m_Count; ++i) {
        TEvent* e = m_Heap[i].event;
        if (e->code != code) continue;
        if (e->target == object) Cancel(e);
        if (e->source == object) ClearSource(e);
    }
}

ErrName CEventQueue::AddFilter(TEventFilter handler, int32_t priority) {
    if (!m_Filters || m_FilterCount >= m_FilterCapacity) return ERR_UNKNOWN;
    // Stops at the first priority that is not greater: adding 5 to 10, 5 gives index 1, ahead of
    // the older 5.
    uint16_t at = 0;
    while (at < m_FilterCount && m_Filters[at].priority > priority) ++at;
    for (uint16_t i = m_FilterCount; i > at; --i) m_Filters[i] = m_Filters[i - 1];
    m_Filters[at] = TFilter{priority, handler};
    ++m_FilterCount;
    return nullptr;
}

ErrName CEventQueue::RemoveFilter(TEventFilter handler) {
    for (uint16_t i = 0; i < m_FilterCount; ++i) {
        if (m_Filters[i].handler != handler) continue;
        for (uint16_t j = i; j + 1 < m_FilterCount; ++j) m_Filters[j] = m_Filters[j + 1];
        --m_FilterCount;
        return nullptr;
    }
    return ERR_UNKNOWN;
}

ErrName CEventQueue::Post(const TEvent& event) {
    CCritSectLock lock(m_Lock);
    // Runs before the kind check, so even a cancelled event posted to a full heap triggers
    // compaction.
    if (m_Count >= m_Capacity) CompactLocked();
    if (event.targetKind == EVT_CANCELLED) return nullptr;
    if (m_FreeCount == 0) return ERR_MHFULLHEAP;
    // Every record is either free, queued or in delivery, so a free record means a free slot.
    TEvent* record = m_Free[--m_FreeCount];
    *record = event;
    m_Heap[m_Count] = TEntry{KeyOf(event), record};
    SiftUp(m_Count++);
    return nullptr;
}

intptr_t CEventQueue::Send(TEvent* event) {
    if (event->targetKind == EVT_CANCELLED) return 0;
    for (uint16_t i = 0; i < m_FilterCount; ++i) {
        // Starts at 0 for each filter, so a value written by a filter that lets the record pass is
        // dropped.
        intptr_t result = 0;
        if (m_Filters[i].handler(event, &result) == 0) return result;
    }
    return Deliver(event);
}

TEvent* CEventQueue::AllocRecord() {
    CCritSectLock lock(m_Lock);
    return m_FreeCount ? m_Free[--m_FreeCount] : nullptr;
}

void CEventQueue::FreeRecord(TEvent* record) {
    // Only the queue's own records, and never more than it has.
    if (!record || m_Capacity == 0 || record < m_Records.get() || record >= m_Records.get() + m_Capacity) return;
    // The range check above needs no lock, since the block and its capacity are fixed at
    // construction.
    CCritSectLock lock(m_Lock);
    if (m_FreeCount < m_Capacity) m_Free[m_FreeCount++] = record;
}

void CEventQueue::Compact() {
    CCritSectLock lock(m_Lock);
    CompactLocked();
}

void CEventQueue::CompactLocked() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_Count; ++i) {
        if (m_Heap[i].event->targetKind == EVT_CANCELLED) m_Free[m_FreeCount++] = m_Heap[i].event;
        else m_Heap[kept++] = m_Heap[i];
    }
    if (kept == m_Count) return;
    m_Count = kept;
    // Closing the gaps can break the heap order. Entries from m_Count / 2 on have no children, so
    // sifting starts just before them: with 5 entries at index 1, then 0.
    for (uint32_t i = m_Count / 2; i-- > 0;) SiftDown(i);
}

uint32_t CEventQueue::Count() {
    CCritSectLock lock(m_Lock);
    return m_Count;
}
