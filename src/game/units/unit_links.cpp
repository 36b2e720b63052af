#include "game/units/unit_links.h"

#include "game/queries/party_query.h"
#include "game/world/ports/computer_player.h"
#include "scenario/item.h"

namespace {
UnitHolderResolver g_HolderResolver = nullptr;
}  // namespace

UnitHolderResolver SetUnitHolderResolver(UnitHolderResolver resolver) {
    UnitHolderResolver old = g_HolderResolver;
    g_HolderResolver = resolver;
    return old;
}

IZRUnitHolder* FindUnitHolder(uint16_t handle) {
    if (handle == 0xFFFF || !g_HolderResolver) return nullptr;
    return g_HolderResolver(handle);
}

void IUnitServices::AIObjectAdded(CZRMapObj* object) { AIOnObjectAdded(object); }

// The adventure's party list (nothing in other games).
void IUnitServices::RemoveFromParty(uint16_t unit) { ::RemoveFromParty(unit); }
void IUnitServices::AddToParty(uint16_t unit) { ::AddToParty(unit); }

// Without item holders a dropped item has nowhere to lie: it goes.
void IUnitServices::DropItem(CZRUnit*, CZRItem* item, TPoint) { delete item; }
