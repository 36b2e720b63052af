#include "game/buildings/building_links.h"

#include "game/world/world.h"

namespace building_links_detail {

BuildingSettlementResolver g_Resolver = nullptr;
IBuildingServices* g_Services = nullptr;

IBuildingServices& NullServices() {
    static IBuildingServices s_Null;
    return s_Null;
}

}  // namespace building_links_detail

BuildingSettlementResolver SetBuildingSettlementResolver(BuildingSettlementResolver resolver) {
    BuildingSettlementResolver old = building_links_detail::g_Resolver;
    building_links_detail::g_Resolver = resolver;
    return old;
}

IBuildingServices& GetBuildingServices() {
    return building_links_detail::g_Services ? *building_links_detail::g_Services : building_links_detail::NullServices();
}

IZRBuildingSettlement* FindBuildingSettlement(uint16_t handle) {
    if (handle == 0xFFFF || !building_links_detail::g_Resolver) return nullptr;
    return building_links_detail::g_Resolver(handle);
}

void SetBuildingServices(IBuildingServices* services) { building_links_detail::g_Services = services; }

uint32_t IBuildingServices::GetViewMask(int32_t player) {
    return player >= 0 && player < kPlayerCount ? 1u << player : 0u;
}
