#include "game/world/ports/interface.h"

#include "game/objects/map_obj.h"
#include "game/world/world.h"

void ShowObjNotification(const char* type, CZRMapObj* object) {
    if (!type || !object) return;
    TNotification n;
    n.type = type;
    n.handle = static_cast<uint16_t>(object->GetHandle());
    n.x = object->GetPos().x;
    n.y = object->GetPos().y;
    GetWorld().Ports().ui->Notify(n);
}

void ShowNotification(const char* type, const char* text, int32_t x, int32_t y) {
    if (!type) return;
    TNotification n;
    n.type = type;
    n.text = text ? text : "";
    n.x = x;
    n.y = y;
    GetWorld().Ports().ui->Notify(n);
}
