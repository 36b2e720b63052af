#include "scenario/item_use.h"

#include "object/handle_table.h"
#include "scenario/item.h"
#include "script/script_value.h"

namespace {
ItemUseHandler g_Use = nullptr;
ItemTargetKindHandler g_TargetKind = nullptr;
}  // namespace

void SetItemUseHandlers(ItemUseHandler use, ItemTargetKindHandler targetKind) {
    g_Use = use;
    g_TargetKind = targetKind;
}

ErrName UseItem(CZRItem* item, uint16_t target, TPoint pt) {
    if (!item) return ERR_BADPARAMS;
    return g_Use ? g_Use(item, target, pt) : ERR_NOTIMPL;
}

int32_t GetItemTargetKind(const CZRItem* item) {
    return g_TargetKind && item ? g_TargetKind(item) : kItemTargetPointOrObject;
}

CZRItem* LookupItem(uint16_t handle) {
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRItem>(static_cast<CHandleObject*>(entry)) : nullptr;
}
