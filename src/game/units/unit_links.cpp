/*
 * Default bodies for the services a unit calls, plus the lookup from a holder handle to its
 * object. Computer-player notices other than the one for added objects share a helper that yields
 * the port or null, so a notice is dropped when it yields null.
 */
#include "game/units/unit_links.h"

#include "game/queries/party_query.h"
#include "game/units/unit.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "game/objects/item.h"

namespace {
}  // namespace

IZRUnitHolder* FindUnitHolder(uint16_t handle) {
    // The hook is read on every call, so a resolver installed later takes effect at once; 0xFFFF
    // never reaches it.
    IZRUnitHolder* (*resolve)(uint16_t) = GetWorld().Hooks().unitHolder;
    if (handle == 0xFFFF || !resolve) return nullptr;
    return resolve(handle);
}

void IUnitServices::AIObjectAdded(CZRMapObj* object) { AIOnObjectAdded(object); }

namespace {

IZRComputerPlayer* NotifiedAI() {
    CZRWorld& w = GetWorld();
    return w.GetAINotify() ? &w.Ports().ai.Get() : nullptr;
}

}  // namespace

void IUnitServices::AIObjectRemoved(CZRMapObj* object) {
    if (IZRComputerPlayer* ai = NotifiedAI()) ai->OnObjectRemoved(object);
}
// CZRUnit::EnterHolder calls this after setting Holder, so its second point is the holder's place,
// not the off-map point set afterwards.
void IUnitServices::AIObjectMoved(CZRMapObj* object, TPoint from, TPoint to) {
    if (IZRComputerPlayer* ai = NotifiedAI()) ai->OnObjectMoved(object, from, to);
}
void IUnitServices::AIRemoveUnitValue(CZRUnit* unit) {
    if (IZRComputerPlayer* ai = NotifiedAI()) ai->OnUnitValue(unit, false);
}
void IUnitServices::AIAddUnitValue(CZRUnit* unit) {
    if (IZRComputerPlayer* ai = NotifiedAI()) ai->OnUnitValue(unit, true);
}
void IUnitServices::AINoteSquadFight(CZRUnit* unit, CZRScriptObj*) {
    if (IZRComputerPlayer* ai = NotifiedAI()) ai->OnUnitAttacked(unit);
}
void IUnitServices::AIReassignUnit(CZRUnit* unit) {
    if (IZRComputerPlayer* ai = NotifiedAI()) ai->OnReassignUnit(unit);
}

// The adventure's party list (nothing in other games).
void IUnitServices::RemoveFromParty(uint16_t unit) { ::RemoveFromParty(unit); }
// Without the leading :: the name would find this member and call itself endlessly.
void IUnitServices::AddToParty(uint16_t unit) { ::AddToParty(unit); }

// Without item holders a dropped item has nowhere to lie: it goes.
void IUnitServices::DropItem(CZRUnit*, CZRItem* item, TPoint) { delete item; }
