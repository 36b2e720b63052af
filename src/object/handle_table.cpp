#include "object/handle_table.h"

#include "object/object_errors.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <cinttypes>

namespace {

struct THandleTable {
    void* slots[kHandleSlots] = {};
    uint32_t lastSync = 0;
    uint32_t lastAsync = kSyncHandleLimit;
};

THandleTable& Table() {
    static THandleTable table;
    return table;
}

} // namespace

void* GetHandleObject(uint32_t handle) { return Table().slots[handle & 0xFFFF]; }

uint32_t FreeHandle(uint32_t handle) {
    Table().slots[handle & 0xFFFF] = nullptr;
    return handle;
}

ErrName SetHandleObject(void* object, uint32_t handle) {
    void*& slot = Table().slots[handle & 0xFFFF];
    if (slot) return ERR_HANDLENOTFREE;
    slot = object;
    return nullptr;
}

uint32_t AllocSyncHandle(void* object) {
    THandleTable& t = Table();
    const uint32_t start = t.lastSync;
    uint32_t c = (start + 1) % kSyncHandleLimit;
    while (t.slots[c]) {
        if (c == start) {
            t.lastSync = c;
            return kNoHandle;
        }
        c = (c + 1) % kSyncHandleLimit;
    }
    t.slots[c] = object;
    t.lastSync = c;
    return c;
}

uint32_t AllocAsyncHandle(void* object) {
    THandleTable& t = Table();
    const uint32_t start = t.lastAsync;
    uint32_t c = start;
    for (;;) {
        if (++c >= kNoHandle) c = kSyncHandleLimit;
        if (!t.slots[c]) {
            t.slots[c] = object;
            t.lastAsync = c;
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
    t.slots[a & 0xFFFF] = t.slots[b & 0xFFFF];
    t.slots[b & 0xFFFF] = tmp;
}

void ReportHandleLeaks() {
    THandleTable& t = Table();
    for (uint32_t h = 0; h < kHandleSlots; ++h) {
        if (!t.slots[h]) continue;
        ObjectLog("Handle leak: handle %u, pointer 0x%016" PRIxPTR, h, reinterpret_cast<uintptr_t>(t.slots[h]));
        t.slots[h] = nullptr;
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

uint32_t GetLastSyncHandle() { return Table().lastSync; }
uint32_t GetLastAsyncHandle() { return Table().lastAsync; }

void ResetHandleTable() {
    THandleTable& t = Table();
    for (void*& s : t.slots) s = nullptr;
    t.lastSync = 0;
    t.lastAsync = kSyncHandleLimit;
}
