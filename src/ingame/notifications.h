// notifications.h -- notices the game shows the local player ("unit attacked", "hero level up").
//
// A notice names its type (an entry of the notifications file) and the object or map point it
// is about. Notices are interface state: they never feed back into the game, so callers raise
// them only for what the local player may see. The notification window installs its listener
// when it exists; until then notices go nowhere.
#pragma once

#include <cstdint>

class CZRMapObj;

struct TNotification {
    const char* type = "";
    const char* text = "";
    uint16_t handle = 0xFFFF;  // the object, 0xFFFF for a notice at a point
    int32_t x = -1, y = -1;
};

using NotificationListener = void (*)(const TNotification& notice);
// Installs the listener (null: none) and answers the previous one.
NotificationListener SetNotificationListener(NotificationListener listener);

// A notice of the type at the object's position.
void ShowObjNotification(const char* type, CZRMapObj* object);
// A notice of the type with a text at a map point.
void ShowNotification(const char* type, const char* text, int32_t x, int32_t y);
