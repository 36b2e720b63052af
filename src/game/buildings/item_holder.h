// item_holder.h -- CZRItemHolder, a map object that only holds items: a chest, a pile of loot,
// the bundle a unit drops.
//
// Its inventory is the script object's. It regrows one item type over time (thread 44, every
// `respawn_time` of its class while it holds none of `respawn_item`), dies once emptied when its
// class has `delete_empty`, and hands all its items to a taker. Saved form: the script object's
// (class id 23).
#pragma once

#include "game/objects/script_obj.h"
#include "game/buildings/settlement_natives.h"

#include <cstddef>
#include <cstdint>

class CScriptEngine;
class CZRItem;

constexpr uint32_t kThreadItemRespawn = 44;

class CZRItemHolder : public CZRScriptObj {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRItemHolder() { AllocThreadSlots(); }
    CZRItemHolder(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptObj::GetMaxThreads() + 1; }
    void StartScripts() override;
    CZRMapObj* Clone() override;
    bool AddItem(CZRItem* item) override;
    int32_t RemoveItemAt(int32_t index, bool deleteItem) override;
    virtual void OnRespawnThread(ThreadEntry* entry);

    // Moves items, the last first, to the taker while it has room; stops at the first it
    // refuses (that item stays here). The number moved.
    int32_t GiveItemsTo(CZRScriptObj* taker);

private:
    // A holder of a `delete_empty` class dies once it holds nothing (not in the editor).
    void DieWhenEmpty();
};

// The module callback of the script engine's fixed module list.
uint32_t RegisterItemHolderScriptFunctions(CScriptEngine& engine);
const TModuleNative* GetItemHolderNatives(size_t* count);

class CZRClassRegistry;
void RegisterItemHolderClass(CZRClassRegistry& registry);
