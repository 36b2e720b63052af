// notifications.h -- the notices the game shows the local player ("unit attacked", "hero level
// up"), as the in-game interface receives them (game/world/ports/interface.h).
//
// The notification window installs its listener when it exists; until then notices go nowhere.
#pragma once

#include "game/world/ports/interface.h"

using NotificationListener = void (*)(const TNotification& notice);
// Installs the listener (null: none) and answers the previous one.
NotificationListener SetNotificationListener(NotificationListener listener);
// Hands the notice to the listener, if there is one.
void DeliverNotification(const TNotification& notice);
