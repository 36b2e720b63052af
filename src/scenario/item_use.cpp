/*
 * Passes item use and targeting to the rules installed in the world, and resolves handles to
 * items. The null checks here keep the rules from being given a null item.
 */
#include "scenario/item_use.h"

#include "game/world/world.h"
#include "object/handle_table.h"
#include "scenario/item.h"
#include "script/script_value.h"

ErrName UseItem(CZRItem* item, uint16_t target, TPoint pt) {
    if (!item) return ERR_BADPARAMS;
    return GetWorld().Hooks().items->Use(item, target, pt);
}

int32_t GetItemTargetKind(const CZRItem* item) {
    return item ? GetWorld().Hooks().items->GetTargetKind(item) : kItemTargetPointOrObject;
}

CZRItem* LookupItem(uint16_t handle) {
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    // An entry that is not an item gives null.
    return entry ? ZrCast<CZRItem>(static_cast<CHandleObject*>(entry)) : nullptr;
}
