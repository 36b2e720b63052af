// settlement_queries.h -- what script natives outside this subsystem ask of settlements and
// buildings.
//
// Objects are named by their 16-bit handles. The buildings subsystem installs the answers in the
// world's hook table (GetWorld().Hooks().settlementQueries) when it registers; until then no
// handle is a settlement or a building, so callers take their invalid-object path.
#pragma once

#include <cstdint>

struct TSettlementQueries {
    // The ID of the settlement with this handle; false when the handle is no settlement.
    bool (*settlementId)(uint16_t handle, int32_t* id) = nullptr;
    // The ID of the settlement that the building with this handle belongs to; false when the
    // handle is no building.
    bool (*buildingSettlementId)(uint16_t handle, int32_t* id) = nullptr;
};

bool GetSettlementId(uint16_t handle, int32_t* id);
bool GetBuildingSettlementId(uint16_t handle, int32_t* id);
