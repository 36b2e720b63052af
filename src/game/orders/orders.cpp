/*
 * Carries out players' orders on the game state: commands for a selection, cancelling, selecting,
 * using and handing over items, and diplomacy. Handles are resolved when the order runs, and an
 * order whose object is gone ends early. PlayerCommands is the common gate: selection orders
 * filter their handles through it, while cancelling and item orders test the one object concerned.
 * What passes goes to the group dispatchers or straight into an object's queue.
 */
#include "game/orders/orders.h"

#include "engine/core/log.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_dispatch.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/combat_rules.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "game/objects/item.h"
#include "game/objects/item_use.h"
#include "scenario/wait_list.h"

#include <cstring>

namespace orders_detail {

CZRScriptObj* ScriptObjOf(uint16_t handle) {
    return ZrCast<CZRScriptObj>(static_cast<CObject*>(ResolveObjRef(ScriptRef{handle, 0})));
}

bool IsLive(CZRMapObj* o) { return o && !IsScriptObjDead(o); }

// A given query replaces the class test altogether. Without one the class name must match exactly,
// so a derived class with a name of its own does not count.
bool IsItemHolder(CZRMapObj* o, ItemHolderQuery query) {
    if (!o) return false;
    if (query) return query(o);
    return std::strcmp(o->GetClassName(), "CZRItemHolder") == 0;
}

void GiveToPlayer(CZRScriptObj* o, int32_t player, CZRMapObj* refreshed) {
    o->SetPlayer(player);
    refreshed->UpdateVisual();
    refreshed->RefreshVisible();
}

// The handles of the list that the player commands, in order.
std::vector<uint16_t> Commanded(const CZRPlayer& player, const std::vector<uint16_t>& handles) {
    std::vector<uint16_t> out;
    out.reserve(handles.size());
    for (uint16_t h : handles)
        if (PlayerCommands(player, h)) out.push_back(h);
    return out;
}

}  // namespace orders_detail

// Sharing is read from the owner's side: if player 2 shares control with player 1, player 1
// commands player 2's objects, but not the reverse. An object without an owner record can still
// pass through the building test at the end.
bool PlayerCommands(const CZRPlayer& player, uint16_t handle) {
    CZRScriptObj* o = orders_detail::ScriptObjOf(handle);
    if (!o) return false;
    const CZRPlayer* owner = GetWorld().State().GetPlayer(o->GetPlayer());
    if (owner == &player || (owner && (owner->GetRelation(player.id) & kRelationSharedControl))) return true;
    CZRScriptClass* cls = o->GetScriptClass();
    return (o->dwFlags & kMapObjBuilding) && cls && cls->IsHeirOf("Stonehenge");
}

void OrderCmdForSelection(CZRPlayer& player, CCmdDesc& desc, TPoint pt, uint16_t target, bool replace, bool modifier) {
    player.selection.Refilter();
    // Selecting needs no right to command, so the selection may hold other players' objects; they
    // are dropped here and stay selected.
    const std::vector<uint16_t> objects = orders_detail::Commanded(player, player.selection.GetHandles());
    // Joining a hero puts the units under the hero's player: only a hero the player commands.
    if (desc.GetName() == "attach" && !PlayerCommands(player, target)) return;
    DispatchCmdToGroups(objects, &desc, pt, target, replace, modifier, player.id);
}

void OrderDefaultForSelection(CZRPlayer& player, TPoint pt, uint16_t target, bool replace, bool modifier) {
    player.selection.Refilter();
    const std::vector<uint16_t> objects = orders_detail::Commanded(player, player.selection.GetHandles());
    // Comes before the wait list, so a click with nothing to command cannot start a conversation.
    if (objects.empty()) return;
    // A conversation that waits for one of the selected units to talk to the target takes the
    // click: the unit goes to talk, and nothing else is ordered.
    if (CZRWaitList* list = GetWaitList(); list && target != 0xFFFF) {
        if (list->StartGoTalk(target, objects)) return;
    }
    DispatchDefaultCmd(objects, pt, target, replace, modifier, player.id);
}

void CancelObjectCommand(const CZRPlayer& player, uint16_t target, uint32_t cmdId) {
    CZRScriptObj* o = orders_detail::ScriptObjOf(target);
    if (!o || !PlayerCommands(player, target)) return;
    // The command is named by id and not by position, because positions shift as the queue moves
    // on. A negative index means that it is no longer queued.
    const int32_t index = o->FindCommandById(cmdId);
    if (index >= 0) o->KillCommand(index);
}

void SelectObject(CZRPlayer& player, uint16_t handle, bool sharedControl, HeroArmyQuery heroArmy) {
    using orders_detail::GiveToPlayer;
    using orders_detail::ScriptObjOf;
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o) return;
    // Added before the ownership tests, so any object that resolves can be selected; the tests
    // below decide only whether it changes hands.
    player.selection.Add(handle);
    if (!sharedControl || !(o->dwFlags & kMapObjUnit)) return;
    CZRScriptObj* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(o));
    if (!so) return;
    CZRPlayer* owner = GetWorld().State().GetPlayer(so->GetPlayer());
    if (!owner || owner == &player || !(owner->GetRelation(player.id) & kRelationSharedControl)) return;
    GiveToPlayer(so, player.id, so);
    if ((o->dwFlags & kMapObjHero) && heroArmy) {
        std::vector<uint16_t> army;
        // The whole army is listed before its first unit changes hands, so the loop does not walk
        // a list that the changes could alter.
        heroArmy(o, &army);
        for (uint16_t h : army)
            if (CZRScriptObj* unit = ScriptObjOf(h)) GiveToPlayer(unit, player.id, so);
    }
}

bool IsTargetlessItem(uint16_t item) {
    CZRItem* it = LookupItem(item);
    return it && GetItemTargetKind(it) == kItemTargetOwner;
}

void UseItemOrder(const CZRPlayer& player, uint16_t item, uint16_t target, TPoint pt) {
    CZRItem* it = LookupItem(item);
    if (!it) {
        LogMessage("No such Item!!!!");
        return;
    }
    CZRScriptObj* holder = it->GetOwner();
    // An item that nobody holds ends here too, without a message.
    if (!holder || !PlayerCommands(player, static_cast<uint16_t>(holder->GetHandle()))) return;
    if (UseItem(it, target, pt)) return;
    // Asked for again instead of reusing holder, so nothing here relies on the failed use having
    // left the item in place.
    CZRScriptObj* owner = it->GetOwner();
    if (owner && (owner->dwFlags & kMapObjHidden)) owner->SetVisible(true);
}

// Picks the first case that fits, in the order getitem, giveitem, putitem, dropitem, then queues
// one command. Only getitem goes to the taker, with the giver as its target; in the others the
// giver acts. For example, a unit handing its own item to a living friendly unit gets giveitem,
// but to an enemy that is no item holder it gets dropitem at dest.
bool GiveItemOrder(const CZRPlayer& player, uint16_t giver, uint16_t item, uint16_t taker, TPoint dest, ItemHolderQuery isItemHolder) {
    using namespace orders_detail;
    CZRMapObj* giverObj = ResolveObjRef(ScriptRef{giver, 0});
    CZRScriptObj* giverSo = ScriptObjOf(giver);
    if (!giverSo) return false;  // nothing can be given without a giver
    CZRMapObj* takerObj = ResolveObjRef(ScriptRef{taker, 0});
    CZRScriptObj* takerSo = ScriptObjOf(taker);
    CZRItem* it = LookupItem(item);
    const bool takerUnit = takerObj && (takerObj->dwFlags & kMapObjUnit);
    // A missing item, or one that the giver does not hold, rules out giveitem and putitem.
    const bool ownedByGiver = it && it->GetOwner() == giverSo;

    TCmdArgs args;
    args.item = item;
    CZRScriptObj* receiver = giverSo;
    const char* method = nullptr;
    // Shape 3 goes with an item and a target object, shape 4 with an item and a point; it must
    // match the argument filled in below.
    int shape = 3;
    if (IsLive(giverObj) && IsItemHolder(giverObj, isItemHolder) && takerSo && IsLive(takerObj) && takerUnit) {
        receiver = takerSo;
        method = "getitem";
        args.target = giver;
    } else if (IsLive(takerObj) && IsLive(giverObj) && takerSo &&
               !IsEnemy(takerSo->GetCombatant(), giverSo->GetCombatant()) && ownedByGiver) {
        method = "giveitem";
        args.target = taker;
    } else if (IsItemHolder(takerObj, isItemHolder) && IsLive(giverObj) && ownedByGiver) {
        method = "putitem";
        args.target = taker;
    } else {
        method = "dropitem";
        shape = 4;
        args.pt = dest;
    }
    // Tests the object that will act, not the giver: a player's unit can take from an item holder
    // that the player does not command.
    if (!PlayerCommands(player, static_cast<uint16_t>(receiver->GetHandle()))) return false;
    if (CZRCmd* cmd = CZRCmd::Create(receiver, method, shape, args)) receiver->AddCommand(cmd, true);
    return receiver == giverSo && (giverObj->dwFlags & kMapObjSelected);
}

bool ChangeDiplomacy(CZRPlayer& player1, int32_t player2, uint32_t relations, int32_t allied) {
    // Handled before the lookup, since -1 stands for no player. Here relations is ignored; in the
    // other case allied is.
    if (player2 == -1) {
        player1.allied = allied;
        return true;
    }
    CZRPlayer* p2 = GetWorld().State().GetPlayer(player2);
    if (!p2) return false;
    player1.SetRelation(*p2, relations);
    return true;
}
