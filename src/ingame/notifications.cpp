#include "ingame/notifications.h"

#include "game/objects/map_obj.h"

namespace {
NotificationListener g_Listener = nullptr;
}  // namespace

NotificationListener SetNotificationListener(NotificationListener listener) {
    NotificationListener old = g_Listener;
    g_Listener = listener;
    return old;
}

void ShowObjNotification(const char* type, CZRMapObj* object) {
    if (!g_Listener || !type || !object) return;
    TNotification n;
    n.type = type;
    n.handle = static_cast<uint16_t>(object->GetHandle());
    n.x = object->GetPos().x;
    n.y = object->GetPos().y;
    g_Listener(n);
}

void ShowNotification(const char* type, const char* text, int32_t x, int32_t y) {
    if (!g_Listener || !type) return;
    TNotification n;
    n.type = type;
    n.text = text ? text : "";
    n.x = x;
    n.y = y;
    g_Listener(n);
}
