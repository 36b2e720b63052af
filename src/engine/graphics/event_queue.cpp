#include "engine/graphics/event_queue.h"

#include <atomic>
#include <new>

const char ERR_MHFULLHEAP[] = "MHFULLHEAP";

namespace {

std::atomic<uint32_t> s_PostSerial{0};
std::atomic<uint32_t> s_SystemSerial{0};

int CompareEvents(const void* a, const void* b) {
    const TEvent* x = static_cast<const TEvent*>(a);
    const TEvent* y = static_cast<const TEvent*>(b);
    if (x->due != y->due) return x->due < y->due ? -1 : 1;
    if (x->serial != y->serial) return x->serial < y->serial ? -1 : 1;
    return 0;
}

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

CEventQueue::CEventQueue(uint32_t capacity, uint16_t filterCapacity) : m_Heap(capacity, CompareEvents) {
    if (m_Heap.Capacity()) {
        m_Records.reset(new (std::nothrow) TEvent[m_Heap.Capacity()]);
        if (m_Records) {
            m_Free.reserve(m_Heap.Capacity());
            // Handed out from the back: the first record goes first.
            for (uint32_t i = m_Heap.Capacity(); i-- > 0;) m_Free.push_back(&m_Records[i]);
        }
    }
    if (filterCapacity) {
        m_Filters.reset(new (std::nothrow) TFilter[filterCapacity]);
        if (m_Filters) m_FilterCapacity = filterCapacity;
    }
}

CEventQueue::~CEventQueue() = default;

intptr_t CEventQueue::Deliver(TEvent* event) {
    switch (event->targetKind) {
    case EVT_FUNCTION:
        return event->function ? event->function(event) : 0;
    case EVT_OBJECT:
        return event->target ? static_cast<IEventTarget*>(event->target)->OnEvent(event) : 0;
    default:
        return 0;
    }
}

uint32_t CEventQueue::DispatchDue(uint32_t now, uint32_t maxCount) {
    uint32_t done = 0;
    while (done < maxCount) {
        TEvent* e;
        {
            CCritSectLock lock(m_Lock);
            e = static_cast<TEvent*>(m_Heap.Peek());
            if (!e || e->due > now) break;
            m_Heap.Pop();
        }
        ++done;
        Send(e);
        FreeRecord(e);
    }
    return done;
}

uint32_t CEventQueue::NextDueTime() {
    CCritSectLock lock(m_Lock);
    const TEvent* e = static_cast<const TEvent*>(m_Heap.Peek());
    return e ? e->due : 0;
}

void CEventQueue::CancelAt(uint32_t index) {
    CCritSectLock lock(m_Lock);
    if (index == 0 || index > m_Heap.Count()) return;
    Cancel(static_cast<TEvent*>(m_Heap.At(index - 1)));
}

void CEventQueue::ClearTarget(const void* object) {
    CCritSectLock lock(m_Lock);
    for (uint32_t i = 0; i < m_Heap.Count(); ++i) {
        TEvent* e = static_cast<TEvent*>(m_Heap.At(i));
        if (e->target == object) Cancel(e);
        if (e->source == object) ClearSource(e);
    }
}

void CEventQueue::CancelEvents(const void* object, uint32_t code) {
    CCritSectLock lock(m_Lock);
    for (uint32_t i = 0; i < m_Heap.Count(); ++i) {
        TEvent* e = static_cast<TEvent*>(m_Heap.At(i));
        if (e->code != code) continue;
        if (e->target == object) Cancel(e);
        if (e->source == object) ClearSource(e);
    }
}

ErrName CEventQueue::AddFilter(TEventFilter handler, int32_t priority) {
    if (!m_Filters || m_FilterCount >= m_FilterCapacity) return ERR_UNKNOWN;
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
    if (m_Heap.Count() >= m_Heap.Capacity()) CompactLocked();
    if (event.targetKind == EVT_CANCELLED) return nullptr;
    TEvent* record = AllocRecord();
    if (!record) return ERR_MHFULLHEAP;
    *record = event;
    if (ErrName err = m_Heap.Push(record)) {
        // The record never reached the heap: give it back rather than lose it for good.
        FreeRecord(record);
        return err;
    }
    return nullptr;
}

intptr_t CEventQueue::Send(TEvent* event) {
    if (event->targetKind == EVT_CANCELLED) return 0;
    for (uint16_t i = 0; i < m_FilterCount; ++i) {
        intptr_t result = 0;
        if (m_Filters[i].handler(event, &result) == 0) return result;
    }
    return Deliver(event);
}

TEvent* CEventQueue::AllocRecord() {
    CCritSectLock lock(m_Lock);
    if (m_Free.empty()) return nullptr;
    TEvent* r = m_Free.back();
    m_Free.pop_back();
    return r;
}

void CEventQueue::FreeRecord(TEvent* record) {
    if (!record) return;
    CCritSectLock lock(m_Lock);
    m_Free.push_back(record);
}

void CEventQueue::Compact() {
    CCritSectLock lock(m_Lock);
    CompactLocked();
}

void CEventQueue::CompactLocked() {
    bool removed = false;
    for (uint32_t i = 0; i < m_Heap.Count(); ++i) {
        void*& slot = m_Heap.At(i);
        TEvent* e = static_cast<TEvent*>(slot);
        if (e->targetKind != EVT_CANCELLED) continue;
        m_Free.push_back(e);
        slot = nullptr;
        removed = true;
    }
    if (removed) m_Heap.Rebuild(true);
}

uint32_t CEventQueue::Count() {
    CCritSectLock lock(m_Lock);
    return m_Heap.Count();
}
