// heap_handle_pool.h -- the handle pool whose blocks are plain blocks of the memory manager.
//
// There is no storage behind these blocks but the heap, so a block never moves while it exists:
// Lock answers its address and counts nothing, Unlock does nothing, Read and Write succeed
// without moving a byte, Compact is not implemented and Commit succeeds. Realloc keeps the
// handle; the block's address may change.
//
// Handles are 32 bits like every pool's, and addresses here are 64, so a handle cannot be the
// block's address: it is the index plus 1 of a slot that holds the address. Freed slots are
// given out again, the last freed first; the slot array grows 4096 slots at a time and is
// released when no block is left.
//
// The movable-block table (movable_blocks.h) keeps its entry array and every movable block here.
// Each operation holds the memory lock, so the one process-wide pool may be used from any thread.
#pragma once

#include "engine/core/handle_pool.h"

class CHeapHandlePool : public CHandlePool {
public:
    CHeapHandlePool() = default;
    // Frees every block still held.
    ~CHeapHandlePool() override;

    // Errors: "ALLOCFAIL" when the heap refuses, "REALLOCFAIL" likewise for Realloc (the old
    // block stays), "BADPARAMS" for a handle that names no block.
    uint32_t Alloc(uint32_t size) override;
    uint32_t Realloc(uint32_t handle, uint32_t size) override;
    void Free(uint32_t handle) override;
    void* Lock(uint32_t handle) override;
    void Unlock(uint32_t handle, bool dirty) override;
    uint32_t Size(uint32_t handle) override;

    // Blocks held (for tests and diagnostics).
    uint32_t GetBlockCount() const;
    // Frees every block and the slot array. For tests.
    void FreeAll();

private:
    struct TSlot;
    TSlot* Find(uint32_t handle) const;

    TSlot* m_Slots = nullptr;
    uint32_t m_Count = 0;     // slots in use or on the free list
    uint32_t m_Capacity = 0;
    uint32_t m_FreeHead = 0;  // index + 1 of the last freed slot; 0: none
    uint32_t m_Blocks = 0;
};

// The process-wide heap pool: made on first use, never destroyed.
CHeapHandlePool& GetHeapHandlePool();
