// ptr_heap.h -- a binary heap of pointers with a fixed capacity.
//
// Entries are kept in heap order by the compare callback: compare(a, b) answers a negative
// number (its low 16 bits read as signed, see sort.h) when entry a comes first. Positions are
// 1-based, the parent of i is i / 2.
// - Push sifts the new entry up, swapping while compare(parent, child) is not negative, so an
//   entry that ties with its parent rises above it.
// - Pop answers the first entry; the last entry takes its place and sifts down towards the
//   child that comes first (the right one only when it compares strictly first), swapping
//   while compare(child, parent) is negative.
// Pop order among entries that compare equal is therefore not their push order; callers that
// need one add a sequence number to the key (as the event queue does).
//
// The entry array (capacity pointers) comes from the memory manager. The release callback,
// when set, is called as release(entry, null) for every entry still held at destruction.
//
// Not locked; one thread per heap.
#pragma once

#include "engine/core/debug_assert.h"
#include "engine/core/errors.h"
#include "engine/core/sort.h"

#include <cstddef>
#include <cstdint>

class CPtrHeap {
public:
    using ReleaseFn = void (*)(void* entry, void* user);

    CPtrHeap(uint32_t capacity, SortCompareFn compare, ReleaseFn release = nullptr);
    CPtrHeap(const CPtrHeap&) = delete;
    CPtrHeap& operator=(const CPtrHeap&) = delete;
    ~CPtrHeap();

    // "ALLOCFAIL" when the heap has no array (it could not be had, or the capacity is 0), the
    // generic failure when it is full.
    ErrName Push(void* entry);
    // Removes and answers the first entry; null when the heap is empty.
    void* Pop();
    // The first entry without removing it; null when empty.
    void* Peek() const { return m_Count ? m_Entries[0] : nullptr; }
    // Drops null entries (callers clear the slots of entries they cancel, see At) keeping the
    // others' order, then restores heap order: sifting down from the middle when `bottomUp`,
    // else sifting each entry up in turn.
    void Rebuild(bool bottomUp);

    uint32_t Count() const { return m_Count; }
    uint32_t Capacity() const { return m_Capacity; }
    // The slot of the entry at 0-based array index i (< Count), for callers that cancel an
    // entry in place before a Rebuild.
    void*& At(uint32_t i) {
        ZR_ASSERT(i < m_Count, "callers cancel held entries only");
        return m_Entries[i];
    }

private:
    // pos is 1-based.
    void SiftUp(uint32_t pos);
    void SiftDown(uint32_t pos);
    void*& Slot(uint32_t pos) { return m_Entries[pos - 1]; }

    void** m_Entries = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_Count = 0;
    SortCompareFn m_Compare;
    ReleaseFn m_Release;
};
