// notifications.h -- what the in-game interface hears of the game: the notices it shows the
// local player ("unit attacked", "hero level up"), objects leaving the game, items changing
// hands.
//
// The notification window installs its listener when it exists; until then notices go nowhere.
#pragma once

#include "game/world/ports/interface.h"

#include <cstdint>

using NotificationListener = void (*)(const TNotification& notice);
// Installs the listener (null: none) and answers the previous one.
NotificationListener SetNotificationListener(NotificationListener listener);
// Hands the notice to the listener, if there is one.
void DeliverNotification(const TNotification& notice);

// Events the upper interface bar receives about items of a selected object; they carry the
// object's and the item's handles.
enum : uint32_t {
    kUIEvtItemAdded = 0x17050003,
    kUIEvtItemRemoved = 0x17050004,
};
using ItemNoticeListener = void (*)(uint32_t code, uint16_t object, uint16_t item);
ItemNoticeListener SetItemNoticeListener(ItemNoticeListener listener);

// A selected object leaves the game: the controller (or the scripts' list) lets it go.
void ObjectRemovedNotice(CZRMapObj* object);
// An item went to (added) or left an object: heard only when the object is selected.
void ItemNotice(bool added, CZRScriptObj* object, CZRItem* item);

// The operating system's local time as year, month, day, hour, minute, second.
void FillLocalTime(uint16_t out[6]);
