#include "game/units/unit_links.h"

#include "game/queries/party_query.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "scenario/item.h"

namespace {
}  // namespace

IZRUnitHolder* FindUnitHolder(uint16_t handle) {
    IZRUnitHolder* (*resolve)(uint16_t) = GetWorld().Hooks().unitHolder;
    if (handle == 0xFFFF || !resolve) return nullptr;
    return resolve(handle);
}

void IUnitServices::AIObjectAdded(CZRMapObj* object) { AIOnObjectAdded(object); }

// The adventure's party list (nothing in other games).
void IUnitServices::RemoveFromParty(uint16_t unit) { ::RemoveFromParty(unit); }
void IUnitServices::AddToParty(uint16_t unit) { ::AddToParty(unit); }

// Without item holders a dropped item has nowhere to lie: it goes.
void IUnitServices::DropItem(CZRUnit*, CZRItem* item, TPoint) { delete item; }
