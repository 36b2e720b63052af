// The settlement transport script module: wagons built from a settlement's store, supply lines
// and the transport ship.
#include "engine/core/log.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <cstdio>
#include <iterator>

namespace warehouse_natives_detail {

// Accepts a reference to the object itself, at offset 0; one with another offset gives null, which
// the natives report as an invalid object.
CZRSettlement* PopSettlement(CScriptStack& st) {
    const ScriptRef r = st.PopRef();
    return r.offset == 0 ? FindSettlement(r.handle) : nullptr;
}

// A native with a result type calls this on its failure paths too, since the script expects a
// value on the stack either way.
void PushObject(CScriptStack& st, const CHandleObject* o) {
    st.PushRef(ScriptRef{o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle, 0});
}

// Reports and returns; the calling native still has to push its result, if it has one, and finish.
void Invalid(const char* fn) {
    char line[160];
    std::snprintf(line, sizeof line, "The function '%s' called for an uninitialized or invalid object.", fn);
    ReportScriptError(line);
}

// One-sided: reads a's mask and not b's. With a mask of binary 101, players 0 and 2 count as
// allied and player 1 does not. The range check guards both the array index and the shift.
bool Allied(int32_t a, int32_t b) {
    if (a < 0 || a >= kPlayerCount || b < 0 || b >= kPlayerCount) return false;
    return (GetWorld().State().players[a].alliedMask >> b) & 1u;
}

// One body serves four script functions; kResource and kBoat also pick the name for the error
// text, so kNames must stay ordered by resource, then by land or boat.
template <int32_t kResource, bool kBoat> int CreateWagonNative(CScriptStack& st, const ScriptOperand&) {
    static const char* const kNames[2][2] = {{"Settlement::CreateMuleGold", "Settlement::CreateBoatGold"},
                                             {"Settlement::CreateMuleFood", "Settlement::CreateBoatFood"}};
    // Arguments come off the stack in reverse: the amount was pushed last, the settlement first.
    const int32_t amount = st.PopI32();
    CZRSettlement* s = PopSettlement(st);
    CZRWarehouse* store = s ? s->GetWarehouse() : nullptr;
    if (!store) {
        Invalid(kNames[kResource][kBoat ? 1 : 0]);
        PushObject(st, nullptr);
        return kNativeDone;
    }
    // CreateWagon may answer null, for instance on an empty stock. The script then gets a null
    // wagon and no error is reported.
    PushObject(st, store->CreateWagon(amount, kResource, kBoat));
    return kNativeDone;
}

int CreateShip(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    if (!s) {
        Invalid("Settlement::CreateShip");
        PushObject(st, nullptr);
        return kNativeDone;
    }
    CZRSCRegistry* reg = GetSCRegistry();
    CZRMapObj* obj = nullptr;
    // The computer player is not told of the ship while it is set up.
    const bool notify = GetWorld().SetAINotify(false);
    if (reg) reg->CreateInstance("ShipL", &obj);
    auto* ship = ZrCast<CZRUnit>(obj);
    // An object that is not a unit cannot get a player or a holder, so it is dropped and the
    // script receives null.
    if (obj && !ship) {
        delete obj;
        obj = nullptr;
    }
    if (ship) {
        ship->SetPlayer(s->GetPlayer());
        // The position is set before the ship enters the holder. A settlement without a central
        // building skips this step and the ship still goes into the holder.
        if (CZRBuilding* c = s->GetCentralBuilding()) ship->SetPos(c->GetAccessPoint(true, kOffMapPoint), true, true);
        PutUnitInHolder(ship, s->GetHolderHandle(), true);
    }
    GetWorld().SetAINotify(notify);
    PushObject(st, ship);
    return kNativeDone;
}

// Runs one delivery along the store's supply line. The link is checked on each call, because its
// store may have vanished or changed sides since StartSupplyFood.
template <bool kBoat> int Send(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    CZRWarehouse* store = s ? s->GetWarehouse() : nullptr;
    if (!store) {
        Invalid(kBoat ? "Settlement::SendBoat" : "Settlement::SendMule");
        return kNativeDone;
    }
    // A reference into the store, so clearing the handle below ends the supply line itself and not
    // a copy of it.
    CZRSupplyLink& link = store->SupplyTarget();
    CZRWarehouse* target = FindWarehouse(link.warehouse_handle);
    CZRSettlement* ts = target ? target->GetSettlement() : nullptr;
    // A supply line to a settlement that is gone or no longer allied ends here.
    if (!target || !ts || !Allied(s->GetPlayer(), ts->GetPlayer())) {
        link.warehouse_handle = 0xFFFF;
        return kNativeDone;
    }
    store->SendWagon(link, kBoat);
    return kNativeDone;
}

// Sets the line up without sending anything; wagons leave through Send. A store has one target, so
// a second call replaces the first.
int StartSupplyFood(CScriptStack& st, const ScriptOperand&) {
    // The receiving settlement is the last argument and so comes off first. Swapping these two
    // pops would reverse the direction of supply.
    CZRSettlement* to = PopSettlement(st);
    CZRSettlement* from = PopSettlement(st);
    CZRWarehouse* a = from ? from->GetWarehouse() : nullptr;
    CZRWarehouse* b = to ? to->GetWarehouse() : nullptr;
    if (!a || !b) {
        Invalid("Settlement::StartSupplyFood");
        return kNativeDone;
    }
    // Alliance is not tested here but in Send, at the moment of each delivery.
    a->SupplyTarget() = CZRSupplyLink(static_cast<uint16_t>(b->GetHandle()), kResourceFood);
    GetWorld().Ports().buildingServices.Get().RebuildCommandList();
    return kNativeDone;
}

int StopSupply(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    CZRWarehouse* store = s ? s->GetWarehouse() : nullptr;
    if (!store) {
        Invalid("Settlement::StopSupply");
        return kNativeDone;
    }
    // Clearing the handle is enough: FindWarehouse answers null for 0xFFFF, whatever resource the
    // link still holds.
    store->SupplyTarget().warehouse_handle = 0xFFFF;
    GetWorld().Ports().buildingServices.Get().RebuildCommandList();
    return kNativeDone;
}

int UnloadWagon(CScriptStack& st, const ScriptOperand&) {
    // Both arguments are popped before either is tested, so the error path leaves the stack in
    // order as well.
    CZRWagon* w = ZrCast<CZRWagon>(ResolveObjRef(st.PopRef()));
    CZRSettlement* s = PopSettlement(st);
    CZRWarehouse* store = s ? s->GetWarehouse() : nullptr;
    if (!store || !w) {
        Invalid("Settlement::UnloadWagon");
        return kNativeDone;
    }
    // What exceeds the store's maximum is lost: with a stock of 950, a maximum of 1000 and a load
    // of 200, the store ends at 1000.
    store->AddResource(w->GetAmount(), w->GetType());
    // Comes after the load is read, since an amount of 0 makes the wagon die outside edit mode.
    w->SetAmount(0);
    return kNativeDone;
}

// Answers the settlement this one sends to, taken from the supply target and not from the supplied
// list. Without a target the result is null and no error is raised.
int Supplied(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = PopSettlement(st);
    CZRWarehouse* store = s ? s->GetWarehouse() : nullptr;
    if (!store) {
        Invalid("Settlement::supplied");
        PushObject(st, nullptr);
        return kNativeDone;
    }
    CZRWarehouse* target = FindWarehouse(store->SupplyTarget().warehouse_handle);
    PushObject(st, target ? target->GetSettlement() : nullptr);
    return kNativeDone;
}

}  // namespace warehouse_natives_detail

uint32_t RegisterSettlementTransportFunctions(CScriptEngine& engine) {
    using namespace warehouse_natives_detail;
    // Argument types in call order with the settlement first; the natives pop them from the end.
    static const uint16_t kS[] = {kTypeSettlement};
    static const uint16_t kSInt[] = {kTypeSettlement, kTypeInt};
    static const uint16_t kSS[] = {kTypeSettlement, kTypeSettlement};
    static const uint16_t kSW[] = {kTypeSettlement, kTypeWagon};
    // Each row's result type and argument count must match what its function pushes and pops. A
    // result type of 0 belongs to the natives that push nothing.
    static const TModuleNative kNatives[] = {
        {CreateWagonNative<1, false>, "Settlement::CreateMuleFood", kTypeWagon, 2, kSInt},
        {CreateWagonNative<0, false>, "Settlement::CreateMuleGold", kTypeWagon, 2, kSInt},
        {CreateWagonNative<1, true>, "Settlement::CreateBoatFood", kTypeWagon, 2, kSInt},
        {CreateWagonNative<0, true>, "Settlement::CreateBoatGold", kTypeWagon, 2, kSInt},
        {CreateShip, "Settlement::CreateShip", kTypeShip, 1, kS},
        {Send<false>, "Settlement::SendMule", 0, 1, kS},
        {Send<true>, "Settlement::SendBoat", 0, 1, kS},
        {StartSupplyFood, "Settlement::StartSupplyFood", 0, 2, kSS},
        {StopSupply, "Settlement::StopSupply", 0, 1, kS},
        {UnloadWagon, "Settlement::UnloadWagon", 0, 2, kSW},
        {Supplied, "Settlement::supplied", kTypeSettlement, 1, kS},
    };
    RegisterModuleNatives(engine, "RegisterSettlementTransportFunctions", kNatives);
    return 0;
}
