#include "engine/core/movable_blocks.h"

#include "engine/core/memory.h"

#include <cassert>

namespace {

// A used entry: the block and, while locked, the address handed out. A free entry has no
// block and keeps the index of the next free entry in the locked-address word.
struct TEntry {
    void* block;
    uintptr_t lockedOrNext;
    uint8_t lockCount;
};

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr uint32_t kGrowStep = 4096;
// Keeps every capacity a whole number of steps below kNoEntry, so indices and handles fit.
constexpr uint32_t kMaxEntries = kNoEntry / kGrowStep * kGrowStep;
constexpr uint8_t kMaxLocks = 255;

struct TTable {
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

void ReleaseArray() {
    GetMemoryManager()->Free(g_Table.entries);
    g_Table = TTable{};
}

} // namespace

uint32_t HandleAlloc(size_t size) {
    CCritSectLock lock(GetMemoryLock());
    CMemManager* mm = GetMemoryManager();
    void* block = mm->Alloc(size);
    if (!block) return 0;

    uint32_t index;
    if (g_Table.freeHead != kNoEntry) {
        index = g_Table.freeHead;
        g_Table.freeHead = static_cast<uint32_t>(g_Table.entries[index].lockedOrNext);
    } else {
        if (g_Table.count == g_Table.capacity) {
            uint32_t capacity = g_Table.count < kMaxEntries ? (g_Table.count / kGrowStep + 1) * kGrowStep : 0;
            void* grown = capacity ? mm->Realloc(g_Table.entries, size_t{capacity} * sizeof(TEntry)) : nullptr;
            if (!grown) {
                mm->Free(block);
                return 0;
            }
            g_Table.entries = static_cast<TEntry*>(grown);
            g_Table.capacity = capacity;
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
    if (!entry || entry->lockCount != 0) return 0;
    void* block = GetMemoryManager()->Realloc(entry->block, size);
    if (!block) return 0;
    entry->block = block;
    return 1;
}

void HandleFree(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    if (!entry) return;
    CMemManager* mm = GetMemoryManager();
    mm->Free(entry->block);

    uint32_t index = handle - 1;
    if (index + 1 != g_Table.count) {
        *entry = TEntry{nullptr, g_Table.freeHead, 0};
        g_Table.freeHead = index;
        return;
    }
    --g_Table.count;
    if (g_Table.count == 0) {
        // Free entries always lie below the last used one, so none is left here.
        assert(g_Table.freeHead == kNoEntry);
        ReleaseArray();
        return;
    }
    if (g_Table.count % kGrowStep == 0 && g_Table.capacity > g_Table.count) {
        // Shrinking cannot lose entries; if the heap refuses, the larger array simply stays.
        void* shrunk = mm->Realloc(g_Table.entries, size_t{g_Table.count} * sizeof(TEntry));
        if (shrunk) {
            g_Table.entries = static_cast<TEntry*>(shrunk);
            g_Table.capacity = g_Table.count;
        }
    }
}

void* HandleLock(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    if (!entry || entry->lockCount == kMaxLocks) return nullptr;
    if (entry->lockCount == 0) entry->lockedOrNext = reinterpret_cast<uintptr_t>(entry->block);
    ++entry->lockCount;
    return reinterpret_cast<void*>(entry->lockedOrNext);
}

void HandleUnlock(uint32_t handle) {
    CCritSectLock lock(GetMemoryLock());
    TEntry* entry = Find(handle);
    if (!entry || entry->lockCount == 0) return;
    if (--entry->lockCount == 0) entry->lockedOrNext = 0;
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
    CMemManager* mm = GetMemoryManager();
    for (uint32_t i = 0; i < g_Table.count; ++i) mm->Free(g_Table.entries[i].block);
    ReleaseArray();
}
