// exploration.h -- what map objects ask of the fog of war and the players' exploration.
//
// The map subsystem installs the real state; until then every point counts as explored and
// marking does nothing. Players above 7 see everything.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

struct TExplorationHooks {
    bool (*isExplored)(TPoint p, int32_t player) = nullptr;
    // Marks the circle (widened by 48) explored for the players of the mask.
    void (*markCircle)(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) = nullptr;
};

void SetExplorationHooks(const TExplorationHooks& hooks);
bool IsExplored(TPoint p, int32_t player);
void MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask);
