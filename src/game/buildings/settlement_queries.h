// settlement_queries.h -- what script natives outside this subsystem ask of settlements and
// buildings.
//
// Objects are named by their 16-bit handles. The buildings subsystem installs the answers in the
// world's hook table (GetWorld().Hooks().settlementQueries) when it registers; until then no
// handle is a settlement or a building, so callers take their invalid-object path.
#pragma once

#include "game/world/hook_entries.h"  // TSettlementQueries

#include <cstdint>

bool GetSettlementId(uint16_t handle, int32_t* id);
bool GetBuildingSettlementId(uint16_t handle, int32_t* id);
