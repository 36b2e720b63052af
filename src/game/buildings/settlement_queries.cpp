#include "game/buildings/settlement_queries.h"

namespace {
TSettlementQueries g_Queries;
}

void SetSettlementQueries(const TSettlementQueries& queries) { g_Queries = queries; }

bool GetSettlementId(uint16_t handle, int32_t* id) {
    return g_Queries.settlementId && g_Queries.settlementId(handle, id);
}

bool GetBuildingSettlementId(uint16_t handle, int32_t* id) {
    return g_Queries.buildingSettlementId && g_Queries.buildingSettlementId(handle, id);
}
