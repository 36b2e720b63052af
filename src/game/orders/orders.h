// orders.h -- the game's rules for the orders players give: what each command does to the game
// when it runs. The command classes (the network's byte forms, net/cmd_classes.h) call these from
// Execute, at the same tick on every computer; handles are looked up when a rule runs, and what
// is gone is skipped.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CCmdDesc;
class CZRMapObj;
class CZRPlayer;

// Whether the player may command the object: it owns it, its owner shares control with the
// player, or it is a building of a class derived from "Stonehenge" (every player's druids cast
// there). Every order a player sends goes through this before an object gets a command.
bool PlayerCommands(const CZRPlayer& player, uint16_t handle);

// A command-bar order: the player's selection loses the objects that died or changed hands since
// the order was given, and the rest that the player commands get the description's command in
// groups (DispatchCmdToGroups). "attach" joins a hero only of a player the player commands.
void OrderCmdForSelection(CZRPlayer& player, CCmdDesc& desc, TPoint pt, uint16_t target, bool replace, bool modifier);
// A right click: the refiltered selection, when any is left, gets its default commands.
void OrderDefaultForSelection(CZRPlayer& player, TPoint pt, uint16_t target, bool replace, bool modifier);
// Takes the command with that id out of the object's queue, when it is there and the player
// owns the object or shares its owner's control.
void CancelObjectCommand(const CZRPlayer& player, uint16_t target, uint32_t cmdId);

// The handles of the units a hero leads, in army order.
using HeroArmyQuery = void (*)(CZRMapObj* hero, std::vector<uint16_t>* out);
// Adds the object to the player's selection. With shared control on, a unit of another player
// that gives this one control over its units passes to this player, and a hero with its army
// (`heroArmy`, may be null).
void SelectObject(CZRPlayer& player, uint16_t handle, bool sharedControl, HeroArmyQuery heroArmy);

// Whether the item exists and is used on its owner alone.
bool IsTargetlessItem(uint16_t item);
// Uses the item on the target or point; an owner hidden from view shows itself when the use
// fails. Without such an item the log says so. Nothing when the item's owner is an object the
// player does not command.
void UseItemOrder(const CZRPlayer& player, uint16_t item, uint16_t target, TPoint pt);
// Whether an object holds items; null: objects of the class "CZRItemHolder".
using ItemHolderQuery = bool (*)(CZRMapObj* object);
// The giver hands the item over: a unit takes it from an item holder, a friendly object receives
// it, an item holder has it put in, or else it is dropped at `dest`. True when the giver is
// selected and got the command itself (the interface then brings its selection up to date).
// Nothing when the player does not command the object that would get the command.
bool GiveItemOrder(const CZRPlayer& player, uint16_t giver, uint16_t item, uint16_t taker, TPoint dest, ItemHolderQuery isItemHolder);

// Player 1's relation toward player 2 becomes `relations` (player 2 -1: player 1's allied-victory
// flag becomes `allied`). False when player 2 names no record.
bool ChangeDiplomacy(CZRPlayer& player1, int32_t player2, uint32_t relations, int32_t allied);
