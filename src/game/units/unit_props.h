// unit_props.h -- the property natives of the script type Unit (speed, food, experience, level,
// army, party, flag switches ...), registered first in the units module.
#pragma once

#include <cstdint>
#include <vector>

class CScriptEngine;
class CZRUnit;

void RegisterUnitPropNatives(CScriptEngine& engine);
// The natives' names in registration order.
std::vector<const char*> UnitPropNativeNames();
// The level clamped into 1..1000; unless the experience already gives that level, the experience
// becomes the level's threshold (the unit derives its level from it).
void SetUnitLevel(CZRUnit* unit, int32_t level);
