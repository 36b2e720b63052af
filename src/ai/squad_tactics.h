// squad_tactics.h -- the AI scripts' ways in for a squad: a teleport between two land areas,
// a gate to capture, and the orders that send the members through them.
//
// A squad's members get their legs through the squads' world (squads.h): each unit keeps its
// running command, gets every leg its class has, appended in order, and then its running command
// ends; the first hero ends the walk through the members. The squad carries flag 0x0008 while
// its members are handled. Squads, gates and teleports that are gone give nothing.
#pragma once

#include "ai/squad_natives.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRGlobalAI;
class TZRSquad;

// One command of a unit's way: with the point when target is 0xFFFF, else with the object.
struct TZRSquadLeg {
    std::string cmd;
    uint16_t target = 0xFFFF;
    TPoint pt{-1, -1};
};
// Sets the state and hands the legs to every existing member as above.
void GiveSquadLegs(TZRSquad* sq, uint16_t state, const std::vector<TZRSquadLeg>& legs);
// The legs of Squad::UseTeleport: a walking command first goes to the entry point.
std::vector<TZRSquadLeg> TeleportLegs(uint16_t teleport, TPoint entry, const std::string& cmd, TPoint pt);
// Whether a gate of that health is too broken to be worth going through (under 1/20).
bool GateTooBroken(int32_t health, int32_t maxhealth);

// The neighbour of the squad's GAIKAIn to go round through on the way from L to GAIKA T: one on
// the other side of the line L-T than GAIKAIn's centre (any when that centre is on it), the
// least |(N - L) . (M - L)| that CheckMAIKA.zs lets through (the later on a tie); 0 for none, or
// when it would lead back through SrcGAIKA or is T itself.
uint16_t ChooseGoAround(const CZRGlobalAI& ga, const TZRSquad& sq, TPoint L, uint16_t T);
// Squad::CalcGoAround: the members "move" to the chosen GAIKA's centre and then carry on with a
// copy of their running command; false without a detour.
bool SquadCalcGoAround(TZRSquad* sq);

// Squad::TakeNearbyItems: a hero leading the squad (with at most its running command queued,
// on the way to its own destination, not picking up already, with room in its inventory) goes
// for the nearest item holder within range that holds an item ("getitems"), then carries on
// with a copy of its running command. False otherwise.
bool SquadTakeNearbyItems(TZRSquad* sq, int32_t range);

// A ship of the player (number 1..16) to carry a transport from land area lsaSrc to lsaDst across
// one water area: the route must be land, water, land; the ship found takes the transport record
// (text, key). 0xFFFF for none.
uint16_t PrepareAiTransportShip(int32_t lsaSrc, int32_t lsaDst, int32_t player, const std::string& text, TPoint key);

// In their frozen registration order, after the siege plans.
const std::vector<TZRAIFlaggedNative>& GetSquadTacticsNatives();
