#include "engine/core/movable_blocks.h"

#include "engine/core/heap_handle_pool.h"
#include "engine/core/memory.h"

namespace {

// A used entry: the heap pool's handle of the block and, while locked, the address handed out.
// A free entry has no block and keeps the index of the next free entry in the locked-address
// word.
struct TEntry {
    uint32_t block;
    uint8_t lockCount;
    uintptr_t lockedOrNext;
};

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr uint32_t kGrowStep = 4096;
// Keeps every capacity a whole number of steps below kNoEntry, so indices and handles fit.
constexpr uint32_t kMaxEntries = kNoEntry / kGrowStep * kGrowStep;
constexpr uint8_t kMaxLocks = 255;

// The entry array is one block of the heap pool; `entries` is its address, which changes only
// when the array is resized.
struct TTable {
    uint32_t array = 0;
    TEntry* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t freeHead = kNoEntry;
};

// Constant-initialised: valid before any static constructor runs, and nothing to destroy.
constinit TTable g_Table;

TEntry* Find(uint32_t handle) {
    if (handle == 0 || handle > g_Table.count) return nullptr;
    TEntry* entry = &g_Table.entries[handle - 1];
    return entry->block ? entry : nullptr;
}

// Resizes the entry array to `capacity` entries (0: releases it). False when the heap refuses,
// in which case the array stays as it was.
bool ResizeArray(uint32_t capacity) {
    CHeapHandlePool& heap = GetHeapHandlePool();
    if (capacity == 0) {
        heap.Free(g_Table.array);
        g_Table = TTable{};
        return true;
    }
    const uint64_t bytes = uint64_t{capacity} * sizeof(TEntry);
    if (bytes > 0xFFFFFFFEu) return false;
    const uint32_t size = static_cast<uint32_t>(bytes);
    const uint32_t array = g_Table.array ? heap.Realloc(g_Table.array, size) : heap.Alloc(size);
    if (!array) return false;
    g_Table.array = array;
    g_Table.entries = static_cast<TEntry*>(heap.Lock(array));
    g_Table.capacity = capacity;
    return true;
}

} // namespace

uint32_t HandleAlloc(size_t size) {
    CCritSectLock lock(GetMemoryLock());
    if (size >= kPoolDefaultSize) return 0;
    CHeapHandlePool& heap = GetHeapHandlePool();
    const uint32_t block = heap.Alloc(static_cast<uint32_t>(size));
    if (!block) return 0;

    uint32_t index;
    if (g_Table.freeHead != kNoEntry) {
        index = g_Table.freeHead;
        g_Table.freeHead = static_cast<uint32_t>(g_Table.entries[index].lockedOrNext);
    } else {
        if (g_Table.count == g_Table.capacity) {
            const uint32_t capacity = g_Table.count < kMaxEntries ? (g_Table.count / kGrowStep + 1) * kGrowStep : 0;
            if (!capacity || !ResizeArray(capacity)) {
                heap.Free(block);
                return 0;
            }
        }
        index = g_Table.count++;
    }
    g_Table.entries[index] = TEntry{block, 0, 0};
    return index + 1;
}

int HandleRealloc(uint32_t handle, size_t size) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    // A locked block must stay where its holders think it is.
    if (!entry || entry->lockCount != 0 || size >= kPoolDefaultSize) return 0;
    return GetHeapHandlePool().Realloc(entry->block, static_cast<uint32_t>(size)) ? 1 : 0;
}

void HandleFree(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    if (!entry) return;
    GetHeapHandlePool().Free(entry->block);

    uint32_t index = handle - 1;
    if (index + 1 != g_Table.count) {
        *entry = TEntry{0, 0, g_Table.freeHead};
        g_Table.freeHead = index;
        return;
    }
    --g_Table.count;
    if (g_Table.count == 0) {
        // Only the last used entry was left; entries on the free list below it go with the array.
        ResizeArray(0);
        return;
    }
    // Shrinking cannot lose entries; if the heap refuses, the larger array simply stays.
    if (g_Table.count % kGrowStep == 0 && g_Table.capacity > g_Table.count) ResizeArray(g_Table.count);
}

void* HandleLock(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    if (!entry || entry->lockCount == kMaxLocks) return nullptr;
    if (entry->lockCount == 0) {
        void* address = GetHeapHandlePool().Lock(entry->block);
        if (!address) return nullptr;
        entry->lockedOrNext = reinterpret_cast<uintptr_t>(address);
    }
    ++entry->lockCount;
    return reinterpret_cast<void*>(entry->lockedOrNext);
}

void HandleUnlock(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    if (!entry || entry->lockCount == 0) return;
    if (--entry->lockCount == 0) {
        GetHeapHandlePool().Unlock(entry->block, false);
        entry->lockedOrNext = 0;
    }
}

int HandleGetLockCount(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    return entry ? entry->lockCount : 0;
}

void* HandleGetLockedAddress(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    return entry && entry->lockCount ? reinterpret_cast<void*>(entry->lockedOrNext) : nullptr;
}

uint32_t HandleTableEntryCount() {
    CCritSectLock lock(GetMemoryLock());
    return g_Table.count;
}

uint32_t HandleTableCapacity() {
    CCritSectLock lock(GetMemoryLock());
    return g_Table.capacity;
}

void HandleTableResetForTests() {
    CCritSectLock lock(GetMemoryLock());
    CHeapHandlePool& heap = GetHeapHandlePool();
    for (uint32_t i = 0; i < g_Table.count; ++i)
        if (g_Table.entries[i].block) heap.Free(g_Table.entries[i].block);
    if (g_Table.array) ResizeArray(0);
}
