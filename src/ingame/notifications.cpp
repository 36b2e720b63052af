#include "ingame/notifications.h"

namespace {
NotificationListener g_Listener = nullptr;
}  // namespace

NotificationListener SetNotificationListener(NotificationListener listener) {
    NotificationListener old = g_Listener;
    g_Listener = listener;
    return old;
}

void DeliverNotification(const TNotification& notice) {
    if (g_Listener) g_Listener(notice);
}
