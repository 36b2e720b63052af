#include "object/handle_table.h"

#include "engine/core/debug_assert.h"
#include "object/object_errors.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <bit>
#include <cinttypes>

struct THandleTable {
    void* slots[kHandleSlots] = {};
    // One bit per slot, set while the slot holds a pointer: the walks over every object step
    // from one occupied slot to the next instead of reading each of the 65,536.
    uint64_t occupied[kHandleSlots / 64] = {};
    uint32_t lastSync = 0;
    uint32_t lastAsync = kSyncHandleLimit;
    // The ranges of slots filled since the last reset, one below the sync limit and one above:
    // a reset clears only these (a fresh world per fuzz input or test then costs the handles it
    // used, not 65,536 slots).
    struct TRange {
        uint32_t lo = kHandleSlots;
        uint32_t hi = 0;
    } used[2];

    void Use(uint32_t slot) {
        TRange& r = used[slot < kSyncHandleLimit ? 0 : 1];
        if (slot < r.lo) r.lo = slot;
        if (slot >= r.hi) r.hi = slot + 1;
    }
    // Every write of a slot goes through here, so the bits never disagree with the slots.
    void Put(uint32_t slot, void* object) {
        slots[slot] = object;
        const uint64_t bit = uint64_t{1} << (slot & 63);
        if (object) occupied[slot >> 6] |= bit;
        else occupied[slot >> 6] &= ~bit;
    }
};

namespace {

// The process's own table, current unless a game of its own installs another: one game per
// process never switches. A pointer at namespace scope, constant-initialised, so a lookup is one
// load of it and an index.
THandleTable g_ProcessTable;
THandleTable* g_Table = &g_ProcessTable;

inline THandleTable& Table() { return *g_Table; }

} // namespace

THandleTable* NewHandleTable() { return new THandleTable; }
void DeleteHandleTable(THandleTable* table) {
    if (table == g_Table) g_Table = &g_ProcessTable;
    if (table != &g_ProcessTable) delete table;
}
THandleTable* GetCurrentHandleTable() { return g_Table; }
void SetCurrentHandleTable(THandleTable* table) { g_Table = table ? table : &g_ProcessTable; }

void* GetHandleObject(uint32_t handle) { return Table().slots[handle & 0xFFFF]; }

uint32_t FreeHandle(uint32_t handle) {
    Table().Put(handle & 0xFFFF, nullptr);
    return handle;
}

ErrName SetHandleObject(void* object, uint32_t handle) {
    THandleTable& t = Table();
    if (t.slots[handle & 0xFFFF]) return ERR_HANDLENOTFREE;
    t.Put(handle & 0xFFFF, object);
    t.Use(handle & 0xFFFF);
    return nullptr;
}

uint32_t AllocSyncHandle(void* object) {
    THandleTable& t = Table();
    ZR_ASSERT(t.lastSync < kSyncHandleLimit, "the sync counter stays below the sync limit");
    const uint32_t start = t.lastSync;
    uint32_t c = (start + 1) % kSyncHandleLimit;
    while (t.slots[c]) {
        if (c == start) {
            t.lastSync = c;
            return kNoHandle;
        }
        c = (c + 1) % kSyncHandleLimit;
    }
    t.Put(c, object);
    t.lastSync = c;
    t.Use(c);
    return c;
}

uint32_t AllocAsyncHandle(void* object) {
    THandleTable& t = Table();
    ZR_ASSERT(t.lastAsync >= kSyncHandleLimit && t.lastAsync < kNoHandle,
              "the local counter stays between the sync limit and the no-handle value");
    const uint32_t start = t.lastAsync;
    uint32_t c = start;
    for (;;) {
        if (++c >= kNoHandle) c = kSyncHandleLimit;
        if (!t.slots[c]) {
            t.Put(c, object);
            t.lastAsync = c;
            t.Use(c);
            return c;
        }
        if (c == start) {
            t.lastAsync = c;
            return kNoHandle;
        }
    }
}

void SwapHandleObjects(uint32_t a, uint32_t b) {
    THandleTable& t = Table();
    void* tmp = t.slots[a & 0xFFFF];
    t.Put(a & 0xFFFF, t.slots[b & 0xFFFF]);
    t.Put(b & 0xFFFF, tmp);
    t.Use(a & 0xFFFF);
    t.Use(b & 0xFFFF);
}

void ReportHandleLeaks() {
    THandleTable& t = Table();
    // Each game start asks: the occupied slots alone are visited.
    for (uint32_t h = NextUsedHandle(0, kHandleSlots); h < kHandleSlots; h = NextUsedHandle(h + 1, kHandleSlots)) {
        ObjectLog("Handle leak: handle %u, pointer 0x%016" PRIxPTR, h, reinterpret_cast<uintptr_t>(t.slots[h]));
        t.Put(h, nullptr);
    }
    t.lastSync = 0;
    t.lastAsync = kSyncHandleLimit;
}

void PersistHandleManager(CZRPersistStream& stream) {
    THandleTable& t = Table();
    CZRPersistXMLSection section(stream, "handlemanager");
    uint32_t lastSync = t.lastSync, lastAsync = t.lastAsync;
    stream.PersistDword(lastSync, "lastsync");
    stream.PersistDword(lastAsync, "lastasync");
    if (stream.IsLoading) {
        // The counters come from outside data; out-of-range values would make the probes start
        // outside their ranges.
        if (lastSync >= kSyncHandleLimit || lastAsync < kSyncHandleLimit || lastAsync >= kNoHandle)
            throw CZRPersistException(ERR_INVALIDFORMAT);
        t.lastSync = lastSync;
        t.lastAsync = lastAsync;
    }
}

uint32_t NextUsedHandle(uint32_t from, uint32_t limit) {
    const THandleTable& t = Table();
    const uint32_t end = limit < kHandleSlots ? limit : kHandleSlots;
    if (from >= end) return limit;
    uint32_t word = from >> 6;
    uint64_t bits = t.occupied[word] & (~uint64_t{0} << (from & 63));
    for (;;) {
        if (bits) {
            const uint32_t h = (word << 6) + static_cast<uint32_t>(std::countr_zero(bits));
            return h < end ? h : limit;
        }
        if (++word >= (end + 63) >> 6) return limit;
        bits = t.occupied[word];
    }
}

uint32_t GetLastSyncHandle() { return Table().lastSync; }
uint32_t GetLastAsyncHandle() { return Table().lastAsync; }

void ResetHandleTable() {
    THandleTable& t = Table();
    for (THandleTable::TRange& r : t.used) {
        for (uint32_t h = r.lo; h < r.hi; ++h) t.Put(h, nullptr);
        r = THandleTable::TRange{};
    }
    t.lastSync = 0;
    t.lastAsync = kSyncHandleLimit;
}
