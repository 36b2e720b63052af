// ai_settlement_natives.h -- the AI scripts' view of settlements and their buildings, and the
// economy the scripts run on them.
//
// Settlements: their kind (the class of the central building, is-or-derives), owner and relation
// to a player, towers, gates and barracks, the defence value, the nearest settlements of a kind,
// ruins worth a visit, and the few orders the AI gives to buildings directly (open or idle the
// gates, repair, stop supplying, upgrade the busiest barrack, the settlement's economy script).
//
// Economy: whether an upgrade is researched or under way (the "param" triples of its command:
// "NamePlr" a player variable, "NameSet" a settlement variable of the environment store), what a
// command costs and whether a settlement can pay it, and a budget per settlement and owner in the
// environment store (keys below the game's prefix "/MAP/Settlement<n>/"): "Reserve<p>" the
// percentage of the army spending held back for one purchase "ReserveFor<p>", counted from
// "ReservedAt<p>"; "GoldSpentOnArmy<p>" and "GoldSpentOnTech<p>" what the scripts booked. Sums of
// gold, food and budget values are taken in 64 bits before they are compared.
//
// Invalid settlements, buildings and unknown commands answer false, 0, the null object or
// nothing, and change nothing.
#pragma once

#include "ai/ai_player_natives.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CCmdDesc;
class CZRMapObj;
class CZRSettlement;

// Whether the object's script class is, or derives from, the class so named (false for an unknown
// class or no object).
bool AIIsOfClass(const CZRMapObj* o, const char* name);
// Whether the settlement's central building is of the kind (a class name, is-or-derives).
bool AISettlementIs(const CZRSettlement* s, const char* kind);
// The exact distance of two points, floor(sqrt(dx^2 + dy^2)) in 64 bits.
int64_t AIDist(TPoint a, TPoint b);

// In the order they are registered (appended to the AI natives' frozen table).
const std::vector<TZRAIPlayerNative>& GetAISettlementNatives();

// The gold held back for the settlement's reservation (0 without one).
int64_t GetReservedGold(CZRSettlement* s);
// Whether the settlement can pay the costs: population and food as they stand, gold less the
// reserved gold when `deduct` is set and the gold cost is positive.
bool CanPayCosts(CZRSettlement* s, int64_t gold, int64_t food, int64_t population, bool deduct);
// The budget key "/MAP/Settlement<n>/<name><owner>" of the settlement.
std::string BudgetKey(const CZRSettlement* s, const char* name);

// The books of every settlement a computer player owns ("economy N player P gold G food F army A
// tech T reserve R"), then the environment entries below the game's prefix ("env KEY = "VALUE""):
// what the economy scripts researched and built. For tools.
std::string DescribeEconomies();
