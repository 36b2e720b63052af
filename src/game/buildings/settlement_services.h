// settlement_services.h -- the game's map services: the map creates its settlements through them
// and asks them for a building's garrison holder.
//
// A settlement record of a map file names a type (1 town hall, 2 village, 0 and 3 outpost) and
// no class; a settlement asked for by a building (or a catapult, the editor, the random map)
// names the building's script class, whose values stand in for every -1 number.
#pragma once

#include "game/map/settlement_base.h"

class CZRGameMapServices : public IZRMapServices {
public:
    CZRSettlementBase* CreateSettlement(int32_t index, const TSettlementInit& init) override;
    CObject* GetBuildingHolder(CZRMapObj* building) override;
    bool IsGate(CZRMapObj* obj) override;
    // The map's feeding chain (game/units/feeder.h).
    CZRPersistent* CreateFeeder() override;
};

// The one instance the game installs.
CZRGameMapServices& GetGameMapServices();
// Installs the game's map services in the world, the settlement lookups (settlement.h) and the
// gates' part in path finding (gate.h).
void InstallGameMapServices();
