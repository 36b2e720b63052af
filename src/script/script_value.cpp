#include "script/script_value.h"

#include "object/handle_table.h"


// The block registered under each 16-bit handle of one handle table.
struct TScriptBlockTable {
    struct TBlock {
        uint8_t* base = nullptr;  // null: no block registered under the handle
        uint32_t size = 0;
    };
    TBlock blocks[0x10000];
};

namespace {

using ScriptBlockInfo = TScriptBlockTable::TBlock;

// The process's table, beside the process's handle table. Indexed directly by the 16-bit handle:
// every by-reference access of a script looks here. Zero-initialised at namespace scope, so it
// costs nothing at start-up (its pages are touched only when used) and no guard on each access;
// a game with a handle table of its own makes a table of its own current beside it.
TScriptBlockTable g_ProcessBlocks;
ScriptBlockInfo* g_ScriptBlocks = g_ProcessBlocks.blocks;

inline ScriptBlockInfo* ScriptBlocks() { return g_ScriptBlocks; }

ScriptRefResolver g_RefResolver = nullptr;

}  // namespace

TScriptBlockTable* NewScriptBlockTable() { return new TScriptBlockTable; }

void DeleteScriptBlockTable(TScriptBlockTable* table) {
    if (!table || table == &g_ProcessBlocks) return;
    if (g_ScriptBlocks == table->blocks) g_ScriptBlocks = g_ProcessBlocks.blocks;
    delete table;
}

void SetCurrentScriptBlockTable(TScriptBlockTable* table) {
    g_ScriptBlocks = table ? table->blocks : g_ProcessBlocks.blocks;
}

uint16_t RegisterScriptBlock(uint8_t* block, uint32_t size) {
    uint32_t h = AllocAsyncHandle(block);
    if (h == kNoHandle) return kNullScriptHandle;
    ScriptBlocks()[static_cast<uint16_t>(h)] = {block, size};
    return static_cast<uint16_t>(h);
}

bool RegisterScriptBlockAt(uint8_t* block, uint32_t size, uint16_t handle) {
    if (handle == kNullScriptHandle || SetHandleObject(block, handle) != nullptr) return false;
    ScriptBlocks()[handle] = {block, size};
    return true;
}

void UnregisterScriptBlock(uint16_t handle) {
    ScriptBlockInfo& b = ScriptBlocks()[handle];
    if (!b.base) return;
    if (GetHandleObject(handle) == b.base) FreeHandle(handle);
    b = ScriptBlockInfo{};
}

bool IsScriptBlockHandle(uint16_t handle) {
    const ScriptBlockInfo& b = ScriptBlocks()[handle];
    return b.base && GetHandleObject(handle) == b.base;
}

ScriptRefResolver SetScriptRefResolver(ScriptRefResolver resolver) {
    ScriptRefResolver old = g_RefResolver;
    g_RefResolver = resolver;
    return old;
}

uint8_t* ResolveScriptRefAvail(ScriptRef ref, uint32_t* avail) {
    *avail = 0;
    if (ref.handle == kNullScriptHandle) return nullptr;
    void* slot = GetHandleObject(ref.handle);
    if (!slot) return nullptr;
    const ScriptBlockInfo& b = ScriptBlocks()[ref.handle];
    if (b.base && b.base == slot) {
        if (ref.offset < 0 || static_cast<uint32_t>(ref.offset) > b.size) return nullptr;
        *avail = b.size - static_cast<uint32_t>(ref.offset);
        return b.base + ref.offset;
    }
    if (!g_RefResolver) return nullptr;
    uint8_t* p = g_RefResolver(ref.handle, ref.offset, avail);
    if (!p) *avail = 0;
    return p;
}

uint8_t* ResolveScriptRef(ScriptRef ref, uint32_t need) {
    uint32_t avail = 0;
    uint8_t* p = ResolveScriptRefAvail(ref, &avail);
    return (p && avail >= need) ? p : nullptr;
}

void ResetScriptBlocks() {
    ScriptBlockInfo* blocks = ScriptBlocks();
    for (uint32_t h = 0; h < 0x10000; ++h) blocks[h] = ScriptBlockInfo{};
}
