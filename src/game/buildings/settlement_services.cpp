/*
 * Supplies the world with one shared services object that creates settlements and feeders, finds a
 * building's holder and recognizes gates. InstallGameMapServices hands that object to the world
 * and then installs the settlement resolvers and gate services.
 */
#include "game/buildings/settlement_services.h"

#include "game/units/feeder.h"

#include "game/buildings/building.h"
#include "game/buildings/gate.h"
#include "game/buildings/settlement.h"
#include "game/world/world.h"

CZRSettlementBase* CZRGameMapServices::CreateSettlement(int32_t index, const TSettlementInit& init) {
    CZRSettlement* s = nullptr;
    // A script class takes precedence over init.type; the icon name is passed only when there is
    // no class.
    if (init.scriptClass)
        s = new CZRSettlement(index, init.player, init.scriptClass, init.maxPopulation, init.holderCapacity, init.maxGold,
                              init.maxFood, init.population, init.food, init.gold);
    else
        s = new CZRSettlement(index, init.player, init.type, init.maxPopulation, init.holderCapacity, init.maxGold,
                              init.maxFood, init.population, init.gold, init.food, init.iconName.c_str());
    s->name = init.name;
    return s;
}

CZRPersistent* CZRGameMapServices::CreateFeeder() { return new CZRFeeder(); }

CObject* CZRGameMapServices::GetBuildingHolder(CZRMapObj* building) {
    auto* b = ZrCast<CZRBuilding>(building);
    // Null comes back both for an object that isn't a building and for a building whose settlement
    // isn't found.
    CZRSettlement* s = b ? FindSettlement(b->GetSettlementHandle()) : nullptr;
    return s ? s->GetHolder() : nullptr;
}

bool CZRGameMapServices::IsGate(CZRMapObj* obj) { return IsGateObject(obj); }

CZRGameMapServices& GetGameMapServices() {
    static CZRGameMapServices s_Services;
    return s_Services;
}

void InstallGameMapServices() {
    GetWorld().SetMapServices(&GetGameMapServices());
    InstallSettlementResolvers();
    InstallGateServices();
}
