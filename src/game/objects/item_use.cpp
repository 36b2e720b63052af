/*
 * Keeps the holders of running item use scripts and gives those scripts their two functions. Item
 * commands go through the world's item rules, whose default versions call the item's own methods.
 * A holder stores the used item's 16-bit handle instead of a pointer, and the script functions go
 * from the running holder through that handle to the item on each call. Holders enter a set kept
 * in the world when constructed and leave it when destroyed; counting, saving and ending the uses
 * work from that set.
 */
#include "game/objects/item_use.h"

#include "engine/files/file.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "game/objects/item.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_value.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>
#include <iterator>

ZR_IMPLEMENT_CLASS(CZRItemUseScript, CZRScriptable, "CZRItemUseScript")

ErrName IZRItemRules::Use(CZRItem* item, uint16_t target, TPoint pt) { return item->Use(target, pt.x, pt.y); }

int32_t IZRItemRules::GetTargetKind(const CZRItem* item) { return item->GetTargetKind(); }

ErrName UseItem(CZRItem* item, uint16_t target, TPoint pt) {
    if (!item) return ERR_BADPARAMS;
    return GetWorld().Hooks().items->Use(item, target, pt);
}

int32_t GetItemTargetKind(const CZRItem* item) {
    return item ? GetWorld().Hooks().items->GetTargetKind(item) : kItemTargetPointOrObject;
}

// Script block handles are refused before the table is asked, because the entry found there is
// cast to CHandleObject. An object of another class ends as null through ZrCast, so callers need
// to test only the result.
CZRItem* LookupItem(uint16_t handle) {
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRItem>(static_cast<CHandleObject*>(entry)) : nullptr;
}

namespace item_use_detail {

// Every holder of the game that exists, so that a saved game finds the running use scripts;
// kept in the world.
struct THolders {
    std::set<CZRItemUseScript*> all;
};

std::set<CZRItemUseScript*>& Holders() {
    std::unique_ptr<THolders>& slot = GetWorld().Part<THolders>();
    if (!slot) slot = std::make_unique<THolders>();
    return slot->all;
}

}  // namespace item_use_detail

CZRItemUseScript::CZRItemUseScript() { item_use_detail::Holders().insert(this); }

CZRItemUseScript::CZRItemUseScript(uint16_t item) : CZRScriptable(GetGameScheduler(0), false, true, true), m_Item(item) {
    SetMaxScripts(1);
    item_use_detail::Holders().insert(this);
}

CZRItemUseScript::~CZRItemUseScript() { item_use_detail::Holders().erase(this); }

void CZRItemUseScript::Persist(CZRPersistStream& stream) {
    CZRScriptable::Persist(stream);
    stream.PersistWord(m_Item, "item");
}

size_t CountItemUseScripts() { return item_use_detail::Holders().size(); }

// Each delete erases the holder from the set through its destructor, so the loop takes the first
// element afresh every time; an iterator kept across the delete would be invalid.
void DeleteItemUseScripts() {
    while (!item_use_detail::Holders().empty()) delete *item_use_detail::Holders().begin();
}

void PersistItemUseScripts(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "itemuses");
    std::vector<CZRItemUseScript*> holders;
    if (!stream.IsLoading) {
        for (CZRItemUseScript* h : item_use_detail::Holders())
            if (h->GetScheduler()) holders.push_back(h);
        // The set is ordered by address, which can differ from run to run; sorting by handle gives
        // the saved list an order that does not depend on memory layout.
        std::sort(holders.begin(), holders.end(),
                  [](const CZRItemUseScript* a, const CZRItemUseScript* b) { return a->GetHandle() < b->GetHandle(); });
    }
    uint32_t count = static_cast<uint32_t>(holders.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (stream.IsLoading) {
        // Every holder takes at least its class id: a count the bytes left cannot hold is refused.
        if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 2 > port->Remaining())
            throw CZRPersistException(ERR_INVALIDFORMAT);
        // The null entries give the loop below one slot per saved holder. The vector itself is
        // dropped at the end, since the default constructor already puts each loaded holder into
        // the world's set.
        holders.assign(count, nullptr);
    }
    for (CZRItemUseScript*& h : holders) {
        CZRPersistXMLSection object(stream, "object");
        PersistObjPtr(h, stream, "use");
    }
}

void CZRItemUseScript::DebugPrint(CFile* file) {
    CZRScriptable::DebugPrint(file);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "item handle=%d\n", static_cast<int>(m_Item));
    if (file && n > 0) file->Write(line, static_cast<uint32_t>(n));
}

int CZRItemUseScript::OnScriptEnd(uint32_t, bool) {
    // Its only script has ended: nothing is left to kill.
    delete this;
    // The object is gone here, so nothing after the delete may touch a member.
    return 0;
}

namespace item_use_detail {

// The item of the running use script, or null outside one or when the item is gone.
CZRItem* RunningItem() {
    auto* holder = ZrCast<CZRItemUseScript>(GetRunningScriptable());
    return holder ? LookupItem(holder->GetItemHandle()) : nullptr;
}

// The subtraction is done in 64 bits so that extreme script values cannot overflow it. With 3 uses
// left, ItemUsed(1) stores 2, while ItemUsed(3) gives 0 and deletes the item; the script runs on,
// and later calls find no item.
int ItemUsed(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    if (CZRItem* item = RunningItem()) {
        const int32_t left = static_cast<int32_t>(static_cast<int64_t>(item->GetUseCount()) - n);
        item->SetUseCount(left);
        if (left < 1) delete item;
    }
    return kNativeDone;
}

int GetUseCount(CScriptStack& st, const ScriptOperand&) {
    CZRItem* item = RunningItem();
    // A value is pushed even without an item, because the function is registered as returning an
    // int.
    st.PushI32(item ? item->GetUseCount() : 0);
    return kNativeDone;
}

const uint16_t kInt[] = {kTypeInt};

// Registration order, frozen.
const TModuleNative kNatives[] = {
    {ItemUsed, "ItemUsed", 0, 1, kInt},
    {GetUseCount, "GetUseCount", kTypeInt, 0, nullptr},
};

}  // namespace item_use_detail

uint32_t RegisterItemFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterItemFunctions", item_use_detail::kNatives);
    return 0;
}
