/*
 * Hands out 32-bit handles for heap blocks through an array of slots, each holding one block's
 * address. Alloc takes a slot from the free list before it extends the array, Free puts the slot
 * back on that list, and the other operations turn a handle into its slot through Find. When the
 * last block goes, the array goes too, so numbering starts again at 1.
 */
#include "engine/core/heap_handle_pool.h"

#include "engine/core/memory.h"

struct CHeapHandlePool::TSlot {
    void* block;        // null: free
    uint32_t nextFree;  // for a free slot: index + 1 of the next free one, 0 for none
};

namespace {
// 0xFFFFFFFF / 4096 is 1048575, so the limit below comes to 1048575 * 4096 = 4294963200, and index
// + 1 of the last slot still fits in 32 bits.
constexpr uint32_t kSlotGrowStep = 4096;
// Keeps every capacity a whole number of steps that still fits a 32-bit handle.
constexpr uint32_t kMaxHeapSlots = 0xFFFFFFFFu / kSlotGrowStep * kSlotGrowStep;
}  // namespace

CHeapHandlePool& GetHeapHandlePool() {
    static CHeapHandlePool* const s_Pool = new CHeapHandlePool;
    return *s_Pool;
}

CHeapHandlePool::~CHeapHandlePool() { FreeAll(); }

// The caller must hold the memory lock, and the pointer is good only until the slot array is
// reallocated or freed.
CHeapHandlePool::TSlot* CHeapHandlePool::Find(uint32_t handle) const {
    if (handle == 0 || handle > m_Count) return nullptr;
    TSlot* slot = &m_Slots[handle - 1];
    return slot->block ? slot : nullptr;
}

uint32_t CHeapHandlePool::Alloc(uint32_t size) {
    CCritSectLock lock(GetMemoryLock());
    if (size == kPoolDefaultSize) size = m_DefaultSize;
    CMemManager* mm = GetMemoryManager();
    void* block = mm->Alloc(size);
    if (!block) {
        m_LastError = ERR_ALLOCFAIL;
        return 0;
    }
    uint32_t index;
    if (m_FreeHead) {
        index = m_FreeHead - 1;
        m_FreeHead = m_Slots[index].nextFree;
    } else {
        if (m_Count == m_Capacity) {
            const uint32_t capacity = m_Count < kMaxHeapSlots ? m_Count + kSlotGrowStep : 0;
            // m_Slots is replaced only on success, so a failed growth leaves the existing handles
            // usable; at the limit a capacity of 0 takes the same failure path.
            void* grown = capacity ? mm->Realloc(m_Slots, size_t{capacity} * sizeof(TSlot)) : nullptr;
            if (!grown) {
                mm->Free(block);
                m_LastError = ERR_ALLOCFAIL;
                return 0;
            }
            m_Slots = static_cast<TSlot*>(grown);
            m_Capacity = capacity;
        }
        index = m_Count++;
    }
    m_Slots[index] = TSlot{block, 0};
    ++m_Blocks;
    m_LastError = nullptr;
    return index + 1;
}

uint32_t CHeapHandlePool::Realloc(uint32_t handle, uint32_t size) {
    CCritSectLock lock(GetMemoryLock());
    if (size == kPoolDefaultSize) size = m_DefaultSize;
    TSlot* slot = Find(handle);
    if (!slot) {
        m_LastError = ERR_BADPARAMS;
        return 0;
    }
    void* block = GetMemoryManager()->Realloc(slot->block, size);
    if (!block) {
        m_LastError = ERR_REALLOCFAIL;
        return 0;
    }
    slot->block = block;
    m_LastError = nullptr;
    return handle;
}

void CHeapHandlePool::Free(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TSlot* slot = Find(handle);
    if (!slot) {
        m_LastError = ERR_BADPARAMS;
        return;
    }
    GetMemoryManager()->Free(slot->block);
    *slot = TSlot{nullptr, m_FreeHead};
    // The handle is already index + 1, the form the free list uses. With blocks 1, 2 and 3,
    // freeing 1 and then 2 leaves head 2 linking to 1, so Alloc returns 2 next, then 1.
    m_FreeHead = handle;
    m_LastError = nullptr;
    // FreeAll takes the memory lock again while it is held here, so that lock has to be
    // re-entrant.
    if (--m_Blocks == 0) FreeAll();
}

void* CHeapHandlePool::Lock(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TSlot* slot = Find(handle);
    m_LastError = slot ? nullptr : ERR_BADPARAMS;
    return slot ? slot->block : nullptr;
}

void CHeapHandlePool::Unlock(uint32_t, bool) {}

uint32_t CHeapHandlePool::Size(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TSlot* slot = Find(handle);
    if (!slot) {
        m_LastError = ERR_BADPARAMS;
        return 0;
    }
    m_LastError = nullptr;
    return static_cast<uint32_t>(GetMemoryManager()->Size(slot->block));
}

uint32_t CHeapHandlePool::GetBlockCount() const {
    CCritSectLock lock(GetMemoryLock());
    return m_Blocks;
}

void CHeapHandlePool::FreeAll() {
    CCritSectLock lock(GetMemoryLock());
    CMemManager* mm = GetMemoryManager();
    for (uint32_t i = 0; i < m_Count; ++i) mm->Free(m_Slots[i].block);
    mm->Free(m_Slots);
    m_Slots = nullptr;
    m_Count = m_Capacity = m_FreeHead = m_Blocks = 0;
}
