#include "ingame/ingame_interface.h"

#include "game/world/world.h"
#include "ingame/notifications.h"
#include "ingame/user_input.h"

namespace {
CZRInGameInterface& Interface() {
    static CZRInGameInterface s_Interface;
    return s_Interface;
}
}  // namespace

void CZRInGameInterface::Notify(const TNotification& notice) { DeliverNotification(notice); }
void CZRInGameInterface::AddToSelection(CZRMapObj* object) { GetUserInput().AddToSelection(object); }
void CZRInGameInterface::Deselect(CZRMapObj* object) { GetUserInput().Deselect(object); }
void CZRInGameInterface::ClearSelection() { GetUserInput().ClearSelection(); }
std::vector<uint16_t> CZRInGameInterface::GetSelection() const { return GetUserInput().GetSelection(); }
void CZRInGameInterface::ForgetSelection() { ResetUserInput(); }

void InstallInGameInterface() { GetWorld().Ports().ui.Install(&Interface()); }
void RemoveInGameInterface() { GetWorld().Ports().ui.Remove(&Interface()); }
