// unit_queries.h -- what the script natives of units and heroes (unit_natives.h) ask of units and
// heroes, named by their 16-bit handles. The world holds the answers (GetWorld().Hooks()
// .unitQueries); a null entry knows no unit or hero.
#pragma once

#include <cstdint>

struct TUnitQueries {
    // Sets or clears the freedom bit (0x1000) of the unit's state word; false for no unit.
    bool (*setFreedom)(uint16_t handle, bool free) = nullptr;
    // Whether every unit of the hero's army is outside; false for no hero.
    bool (*isArmyOutside)(uint16_t handle, bool* outside) = nullptr;
};
