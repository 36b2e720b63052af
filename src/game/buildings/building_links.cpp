/*
 * Resolves settlement handles through the world's installed hook, with 0xFFFF naming none, and
 * supplies the default view mask.
 */
#include "game/buildings/building_links.h"

#include "game/world/world.h"

namespace building_links_detail {


}  // namespace building_links_detail

IZRBuildingSettlement* FindBuildingSettlement(uint16_t handle) {
    IZRBuildingSettlement* (*resolve)(uint16_t) = GetWorld().Hooks().buildingSettlement;
    if (handle == 0xFFFF || !resolve) return nullptr;
    return resolve(handle);
}

uint32_t IBuildingServices::GetViewMask(int32_t player) {
    // Player 3 sees with mask 8.
    return player >= 0 && player < kPlayerCount ? 1u << player : 0u;
}
