// item_use.h -- using an item and what an item type aims at, as the item commands need them.
// The item types and their effects come with the scenario content, which installs the two
// handlers; until then using an item answers "Not implemented yet" and every item aims at a
// point or an object.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>

class CZRItem;

// What an item type is used on: its owner alone, or a point or an object.
enum : int32_t { kItemTargetOwner = 0, kItemTargetPointOrObject = 1 };

using ItemUseHandler = ErrName (*)(CZRItem* item, uint16_t target, TPoint pt);
using ItemTargetKindHandler = int32_t (*)(const CZRItem* item);
void SetItemUseHandlers(ItemUseHandler use, ItemTargetKindHandler targetKind);

// Uses the item on the target handle and point; an error name, or null when it was used.
ErrName UseItem(CZRItem* item, uint16_t target, TPoint pt);
int32_t GetItemTargetKind(const CZRItem* item);
// The item of a handle, or null.
CZRItem* LookupItem(uint16_t handle);
