// threadable.h -- objects that receive timed messages from a game-time scheduler.
//
// A threadable owns an array of at most GetMaxThreads() entries, one per thread id it has
// scheduled or suspended. Posting an id it already holds re-times that entry (parameters kept);
// a new id takes a fresh entry, or is refused (null answer, logged) when the array is full.
// The caller of ScheduleAt / Schedule sets the parameters on the entry it gets back.
//
// Binary form of Persist: the u16 handle, the u8 scheduler number, then per entry i32 time
// (-1 suspended), u32 id and the parameters, ended by the i32 -2; for scheduler 2 only the
// handle and the number. When the object holds entries, the number has 0x80 set and each entry
// has a u32 after its id: how many entries came before it in its scheduler bucket (0 when
// suspended). A load re-links the entries by it, so entries due at one time keep the order they
// were queued in across owners. A number without 0x80 loads entries without that word.
#pragma once

#include "object/persistent.h"
#include "object/thread_manager.h"

#include <vector>

// An owner's entry array: up to kInline entries inside the owner, more on the heap, so that
// owners made and dropped during play (shots, effects) allocate no array. Each entry's id is kept
// beside it (ids never change), so that finding an id reads the owner's words only, not entries.
// The count and the inline ids come first and fill less than a cache line together with the
// owner's handle and scheduler: a look-up in an owner that was not in the cache reads one line
// (two when it finds the id), whichever owner posts to it.
class CZRThreadSlots {
public:
    static constexpr uint32_t kInline = 8;
    CZRThreadSlots() = default;
    ~CZRThreadSlots() {
        if (OnHeap()) {
            delete[] m_Ids.heap.data;
            delete[] m_Ids.heap.ids;
        }
    }
    CZRThreadSlots(const CZRThreadSlots&) = delete;
    CZRThreadSlots& operator=(const CZRThreadSlots&) = delete;

    void reserve(uint32_t n) {
        if (n > m_Cap) Grow(n);
    }
    uint32_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    ThreadEntry* operator[](uint32_t i) const { return Data()[i]; }
    ThreadEntry* front() const { return Data()[0]; }
    ThreadEntry* back() const { return Data()[m_Size - 1]; }
    void push_back(ThreadEntry* e) {
        if (m_Size == m_Cap) Grow(m_Cap * 2);
        Ids()[m_Size] = e->id;
        Data()[m_Size++] = e;
    }
    // Takes out the entry at `i`; the last one moves into its place (and learns its index).
    void RemoveAt(uint32_t i) {
        const uint32_t last = --m_Size;
        if (i == last) return;
        ThreadEntry** data = Data();
        uint32_t* ids = Ids();
        data[i] = data[last];
        ids[i] = ids[last];
        data[i]->index = i;
    }
    ThreadEntry* Find(uint32_t id) const {
        const uint32_t* ids = Ids();
        for (uint32_t i = 0; i < m_Size; ++i)
            if (ids[i] == id) return Data()[i];
        return nullptr;
    }
    void clear() { m_Size = 0; }
    ThreadEntry* const* begin() const { return Data(); }
    ThreadEntry* const* end() const { return Data() + m_Size; }

private:
    void Grow(uint32_t capacity);
    // The capacity only grows, and past kInline the arrays live on the heap.
    bool OnHeap() const { return m_Cap > kInline; }
    uint32_t* Ids() { return OnHeap() ? m_Ids.heap.ids : m_Ids.inlined; }
    const uint32_t* Ids() const { return OnHeap() ? m_Ids.heap.ids : m_Ids.inlined; }
    ThreadEntry** Data() const { return OnHeap() ? m_Ids.heap.data : const_cast<ThreadEntry**>(m_Inline); }

    uint32_t m_Size = 0;
    uint32_t m_Cap = kInline;
    union {
        uint32_t inlined[kInline];
        struct {
            uint32_t* ids;
            ThreadEntry** data;
        } heap;
    } m_Ids{};
    ThreadEntry* m_Inline[kInline];
};

class CZRThreadable : public CHandleObject {
    ZR_DECLARE_CLASS()
public:
    // No scheduler, no handle, no entries: what factories make before Persist fills the object.
    CZRThreadable() = default;
    // Takes a synchronised handle when both flags are set, a local one with only the first.
    CZRThreadable(CZRThreadManager* scheduler, bool hasHandle, bool synchronised);
    // Unlinks and frees every entry without telling OnThreadEnd, then the handle goes.
    ~CZRThreadable() override;

    void Persist(CZRPersistStream& stream) override;
    virtual void OnThread(ThreadEntry* entry);
    // How many entries the object may hold at once.
    virtual uint32_t GetMaxThreads();
    virtual void OnThreadEnd(ThreadEntry* entry);
    // XML-only section "Params" with both parameters as 32-bit words.
    virtual void PersistThreadParams(CZRPersistStream& stream, ThreadEntry* entry);

    // Sizes the entry array by GetMaxThreads(); derived constructors call it once that answers.
    void AllocThreadSlots();

    // Null when the array is full (logged).
    ThreadEntry* ScheduleAt(uint32_t id, uint32_t time);
    ThreadEntry* Schedule(uint32_t id, uint32_t delay);
    ThreadEntry* RescheduleAt(ThreadEntry* entry, uint32_t time);
    ThreadEntry* Reschedule(ThreadEntry* entry, uint32_t delay);
    void KillThread(uint32_t id);
    void KillAllThreads();
    // Suspend, resume and the test need the id to be held; an id that is not held does nothing
    // (null, false). Resuming an entry that is not suspended re-times it.
    ThreadEntry* SuspendThread(uint32_t id);
    ThreadEntry* ResumeThread(uint32_t id, uint32_t delay);
    bool IsThreadSuspended(uint32_t id);
    ThreadEntry* FindThread(uint32_t id);
    // The lowest id in [first, last] that no entry carries; false when all are taken.
    bool FindFreeThreadId(uint32_t* id, uint32_t first, uint32_t last);

    CZRThreadManager* GetScheduler() const { return m_Scheduler; }
    uint32_t GetThreadCount() const { return static_cast<uint32_t>(m_Entries.size()); }
    uint32_t GetThreadCapacity() const { return m_Capacity; }
    ThreadEntry* GetThreadEntry(uint32_t index) const { return index < m_Entries.size() ? m_Entries[index] : nullptr; }

private:
    friend class CZRThreadManager;

    // Takes the entry out of the array; the last entry moves into its index.
    void RemoveEntry(ThreadEntry* entry);
    // Frees every entry without callbacks (destructor, and before a load fills the object).
    void ReleaseAllEntries();

    // Hot fields first, right after the handle (see CZRThreadSlots).
    uint32_t m_Capacity = 0;
    CZRThreadManager* m_Scheduler = nullptr;
    CZRThreadSlots m_Entries;
};
