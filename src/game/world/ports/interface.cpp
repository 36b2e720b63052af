/*
 * Builds notices about map points and hands them to the ui port.
 */
#include "game/world/ports/interface.h"

#include "game/world/world.h"

void ShowNotification(const char* type, const char* text, int32_t x, int32_t y) {
    if (!type) return;
    TNotification n;
    n.type = type;
    n.text = text ? text : "";
    // The handle keeps its default 0xFFFF, which marks a notice at a point.
    n.x = x;
    n.y = y;
    GetWorld().Ports().ui->Notify(n);
}
