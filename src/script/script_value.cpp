#include "script/script_value.h"

#include "object/handle_table.h"

#include <unordered_map>

void CScriptStack::LinkTop(uint32_t valueSize, uint16_t typeId) {
    if (fault || valueSize < 4 || sp < valueSize) {
        fault = true;
        return;
    }
    uint32_t linkOff = sp - 4;
    uint32_t link = 0;
    if (chain != 0) {
        // The previous head must lie below this value, within reach of a 16-bit link.
        if (chain + 4 > sp - valueSize || linkOff - chain > 0xFFFF) {
            fault = true;
            return;
        }
        link = linkOff - chain;
    }
    StoreLE16(base + linkOff, static_cast<uint16_t>(link));
    StoreLE16(base + linkOff + 2, typeId);
    chain = linkOff;
}

void CScriptStack::UnlinkTop(uint32_t valueSize) {
    if (fault || valueSize < 4 || sp < valueSize || chain != sp - 4) {
        fault = true;
        return;
    }
    uint32_t link = LoadLE16(base + chain);
    if (link > chain) {
        fault = true;
        return;
    }
    chain = link ? chain - link : 0;
}

namespace {

struct ScriptBlockInfo {
    uint8_t* base;
    uint32_t size;
};

std::unordered_map<uint16_t, ScriptBlockInfo>& ScriptBlocks() {
    static std::unordered_map<uint16_t, ScriptBlockInfo> blocks;
    return blocks;
}

ScriptRefResolver g_RefResolver = nullptr;

}  // namespace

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
    auto& blocks = ScriptBlocks();
    auto it = blocks.find(handle);
    if (it == blocks.end()) return;
    if (GetHandleObject(handle) == it->second.base) FreeHandle(handle);
    blocks.erase(it);
}

bool IsScriptBlockHandle(uint16_t handle) {
    auto& blocks = ScriptBlocks();
    auto it = blocks.find(handle);
    return it != blocks.end() && GetHandleObject(handle) == it->second.base;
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
    auto& blocks = ScriptBlocks();
    auto it = blocks.find(ref.handle);
    if (it != blocks.end() && it->second.base == slot) {
        if (ref.offset < 0 || static_cast<uint32_t>(ref.offset) > it->second.size) return nullptr;
        *avail = it->second.size - static_cast<uint32_t>(ref.offset);
        return it->second.base + ref.offset;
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

void ResetScriptBlocks() { ScriptBlocks().clear(); }
