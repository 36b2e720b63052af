/*
 * Passes two handle questions to the world's hook table; an empty hook answers false and leaves
 * the caller's id untouched.
 */
#include "game/buildings/settlement_queries.h"

#include "game/world/world.h"

bool GetSettlementId(uint16_t handle, int32_t* id) {
    const TSettlementQueries& q = GetWorld().Hooks().settlementQueries;
    return q.settlementId && q.settlementId(handle, id);
}

bool GetBuildingSettlementId(uint16_t handle, int32_t* id) {
    const TSettlementQueries& q = GetWorld().Hooks().settlementQueries;
    return q.buildingSettlementId && q.buildingSettlementId(handle, id);
}
