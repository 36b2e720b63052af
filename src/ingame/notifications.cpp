#include "ingame/notifications.h"

#include "game/objects/script_obj.h"
#include "ingame/user_input.h"
#include "platform/system_info.h"
#include "scenario/item.h"


namespace {
NotificationListener g_Listener = nullptr;
ItemNoticeListener g_ItemListener = nullptr;
}  // namespace

NotificationListener SetNotificationListener(NotificationListener listener) {
    NotificationListener old = g_Listener;
    g_Listener = listener;
    return old;
}

void DeliverNotification(const TNotification& notice) {
    if (g_Listener) g_Listener(notice);
}

ItemNoticeListener SetItemNoticeListener(ItemNoticeListener listener) {
    ItemNoticeListener old = g_ItemListener;
    g_ItemListener = listener;
    return old;
}

void ObjectRemovedNotice(CZRMapObj* object) {
    if (!object) return;
    if (CZRUserInput* c = GetUserInputController())
        c->ForgetObject(object);
    else
        GetUserInput().Deselect(object);
}

void ItemNotice(bool added, CZRScriptObj* object, CZRItem* item) {
    CZRUserInput* c = GetUserInputController();
    if (!object || !c || !g_ItemListener) return;
    const auto h = static_cast<uint16_t>(object->GetHandle());
    if (!c->IsObjectSelected(h)) return;
    g_ItemListener(added ? kUIEvtItemAdded : kUIEvtItemRemoved, h,
                   item ? static_cast<uint16_t>(item->GetHandle()) : uint16_t{0xFFFF});
}

void FillLocalTime(uint16_t out[6]) {
    TPlatformDateTime t{};
    if (!PlatformLocalDateTime(&t)) t = TPlatformDateTime{};
    const int fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i) out[i] = static_cast<uint16_t>(fields[i]);
}
