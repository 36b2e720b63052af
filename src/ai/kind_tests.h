// kind_tests.h -- the kinds of settlements and buildings the computer players sort by, and the
// check of a command's verifier scripts for a group of objects.
//
// A settlement's kind is the script class of its central building, a building's its own class:
// it is of kind K when its class is the class named K or derives from it. Each name has one cache
// cell in the world's computer players' part (ai_world.h), filled on the first look-up that finds
// the class and kept for the run (a failed look-up leaves it empty, so the next call looks again).
// The cells belong to one class registry: a new registry, or ResetKindCache, starts them afresh. Names are compared exactly, case included.
// A missing settlement or building, a settlement without a central building and an unknown class
// name all answer false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CCmdDesc;
class CZRMapObj;
class CZRSettlement;

bool IsTownhallSettlement(const CZRSettlement* s);
bool IsRTownhallSettlement(const CZRSettlement* s);
bool IsBaseTownhallSettlement(const CZRSettlement* s);
bool IsBaseVillageSettlement(const CZRSettlement* s);
bool IsVillageSettlement(const CZRSettlement* s);
bool IsRVillageSettlement(const CZRSettlement* s);
bool IsOutpostSettlement(const CZRSettlement* s);
bool IsGOutpostSettlement(const CZRSettlement* s);
bool IsROutpostSettlement(const CZRSettlement* s);
bool IsBaseShipyardSettlement(const CZRSettlement* s);
// "Barrack" first; only when it is not one, "RBarracks".
bool IsAnyBarrackBuilding(const CZRMapObj* building);
bool IsBarrackBuilding(const CZRMapObj* building);
bool IsRBarracksBuilding(const CZRMapObj* building);

// Empties every cache cell.
void ResetKindCache();

// Whether the command's verifier scripts allow it for the objects: the research verifier alone
// when there is one, asked for `playerIndex` (0..15: the player the caller acts for); else the
// group verifier on a new list of the objects, with "cmdparam" and "rollover" set to the
// command's texts while it runs (empty again afterwards); true with neither. `reason` receives the
// verifier's refusal reason.
bool CheckCmdVerifiers(const CCmdDesc& desc, const std::vector<uint16_t>& objects, int32_t playerIndex,
                       std::string* reason);
