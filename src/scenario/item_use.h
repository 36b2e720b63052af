// item_use.h -- using an item and what an item type aims at, as the item commands need them.
// The item types and their effects come with the scenario content, which installs its rules in
// the world (GetWorld().Hooks().items); until then using an item answers "Not implemented yet"
// and every item aims at a point or an object.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>

class CZRItem;

// What an item type is used on: its owner alone, or a point or an object.
enum : int32_t { kItemTargetOwner = 0, kItemTargetPointOrObject = 1 };

// The scenario content's item rules; the defaults are the null rules. Never given a null item.
class IZRItemRules {
public:
    virtual ~IZRItemRules() = default;
    virtual ErrName Use(CZRItem* item, uint16_t target, TPoint pt) {
        (void)item, (void)target, (void)pt;
        return ERR_NOTIMPL;
    }
    virtual int32_t GetTargetKind(const CZRItem* item) {
        (void)item;
        return kItemTargetPointOrObject;
    }
};

// Uses the item on the target handle and point; an error name, or null when it was used.
ErrName UseItem(CZRItem* item, uint16_t target, TPoint pt);
int32_t GetItemTargetKind(const CZRItem* item);
// The item of a handle, or null.
CZRItem* LookupItem(uint16_t handle);
