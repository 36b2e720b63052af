#include "game/buildings/building_links.h"

#include "game/world/world.h"

namespace building_links_detail {

BuildingSettlementResolver g_Resolver = nullptr;

}  // namespace building_links_detail

BuildingSettlementResolver SetBuildingSettlementResolver(BuildingSettlementResolver resolver) {
    BuildingSettlementResolver old = building_links_detail::g_Resolver;
    building_links_detail::g_Resolver = resolver;
    return old;
}

IZRBuildingSettlement* FindBuildingSettlement(uint16_t handle) {
    if (handle == 0xFFFF || !building_links_detail::g_Resolver) return nullptr;
    return building_links_detail::g_Resolver(handle);
}

uint32_t IBuildingServices::GetViewMask(int32_t player) {
    return player >= 0 && player < kPlayerCount ? 1u << player : 0u;
}
