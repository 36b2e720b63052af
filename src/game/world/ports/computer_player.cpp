#include "game/world/ports/computer_player.h"

#include "game/world/world.h"

void AIOnObjectAdded(CZRMapObj* unit) {
    CZRWorld& w = GetWorld();
    if (w.GetAINotify()) w.Ports().ai->OnObjectAdded(unit);
}
