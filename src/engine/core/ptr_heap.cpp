/*
 * Keeps the first entry in compare order at slot 1 of a fixed array. Push fills the slot behind
 * the last entry and sifts it up; Pop moves the last entry to the front and sifts it down; Rebuild
 * packs the array before sifting again. Held entries always fill the slots 1 to m_Count without
 * gaps.
 */
#include "engine/core/ptr_heap.h"

#include "engine/core/memory.h"

#include <utility>

CPtrHeap::CPtrHeap(uint32_t capacity, SortCompareFn compare, ReleaseFn release)
    : m_Compare(compare), m_Release(release) {
    if (capacity == 0) return;
    m_Entries = static_cast<void**>(GetMemoryManager()->Alloc(static_cast<size_t>(capacity) * sizeof(void*)));
    // After a failed allocation the capacity stays 0 and the array null, which Push tests first,
    // so it answers ERR_ALLOCFAIL rather than full.
    if (m_Entries) m_Capacity = capacity;
}

CPtrHeap::~CPtrHeap() {
    if (m_Release) {
        for (uint32_t i = 0; i < m_Count; ++i) m_Release(m_Entries[i], nullptr);
    }
    GetMemoryManager()->Free(m_Entries);
}

ErrName CPtrHeap::Push(void* entry) {
    if (!m_Entries) return ERR_ALLOCFAIL;
    if (m_Count >= m_Capacity) return ERR_UNKNOWN;
    ++m_Count;
    Slot(m_Count) = entry;
    SiftUp(m_Count);
    return nullptr;
}

void* CPtrHeap::Pop() {
    if (m_Count == 0) return nullptr;
    void* first = Slot(1);
    Slot(1) = Slot(m_Count);
    --m_Count;
    if (m_Count > 1) SiftDown(1);
    return first;
}

void CPtrHeap::Rebuild(bool bottomUp) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_Count; ++i) {
        if (m_Entries[i]) m_Entries[kept++] = m_Entries[i];
    }
    m_Count = kept;
    if (bottomUp) {
        // Positions past m_Count / 2 have no children and need no sifting. An empty heap starts at
        // 0 and skips the loop.
        for (uint32_t pos = m_Count / 2; pos >= 1; --pos) SiftDown(pos);
    } else {
        for (uint32_t pos = 2; pos <= m_Count; ++pos) SiftUp(pos);
    }
}

void CPtrHeap::SiftUp(uint32_t pos) {
    while (pos > 1) {
        uint32_t parent = pos / 2;
        if (CompareSign16(m_Compare(Slot(parent), Slot(pos))) < 0) break;
        std::swap(Slot(parent), Slot(pos));
        pos = parent;
    }
}

void CPtrHeap::SiftDown(uint32_t pos) {
    // pos <= count / 2 keeps 2 * pos within 32 bits.
    while (pos <= m_Count / 2) {
        uint32_t child = 2 * pos;
        if (child + 1 <= m_Count && CompareSign16(m_Compare(Slot(child + 1), Slot(child))) < 0) ++child;
        if (CompareSign16(m_Compare(Slot(child), Slot(pos))) >= 0) break;
        std::swap(Slot(child), Slot(pos));
        pos = child;
    }
}
