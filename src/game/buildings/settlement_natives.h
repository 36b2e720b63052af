// settlement_natives.h -- the settlement script module: a settlement's counters and setters, its
// garrison, buildings and their access points, owner, loan and loyalty; and the four access-point
// functions of Building.
#pragma once

#include "engine/core/geometry.h"
#include "script/module_natives.h"
#include "script/script_value.h"

#include <cstddef>
#include <cstdint>

class CScriptEngine;
class CZRBuilding;
struct TEntityPoint;

// The module callback of the script engine's fixed module list.
uint32_t RegisterSettlementScriptFunctions(CScriptEngine& engine);
// The module's natives in registration order (tests call them by name).
const TModuleNative* GetSettlementNatives(size_t* count);

// The map position of an entity point of the building: the building's position projected, the
// point's offsets added; (-1, -1) when that falls outside the projected map or back outside the
// map's bounds.
TPoint BuildingPointToMap(const CZRBuilding* building, const TEntityPoint& point);
