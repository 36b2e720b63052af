#include "game/map/exploration.h"

namespace {
TExplorationHooks& Hooks() {
    static TExplorationHooks s_Hooks;
    return s_Hooks;
}
}  // namespace

void SetExplorationHooks(const TExplorationHooks& hooks) { Hooks() = hooks; }

bool IsExplored(TPoint p, int32_t player) {
    if (player > 7) return true;
    return Hooks().isExplored ? Hooks().isExplored(p, player) : true;
}

void MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
    if (Hooks().markCircle) Hooks().markCircle(x, y, radius + 48, playerMask);
}
