// global_ai_game.h -- the map analysis of the running game: the one global analysis, and what it
// reads of the current map (its grids, its settlements and their buildings) and writes back (the
// shipyards' land and water areas).
#pragma once

#include "ai/global_ai.h"

#include <memory>

class CZRMap;
class CZRMapObj;
class CZRPersistStream;

// The grids and the seeds of every settlement of the map (see TZRAIMapInput). A settlement seeds
// when its central building's class inherits from "BaseTownhall", "BaseShipyard", "TTent",
// "BaseVillage" or "Outpost".
TZRAIMapInput GatherAIMapInput(CZRMap& map);
// For every settlement whose central building's class inherits from "BaseShipyard": its
// "lsa-ground" is its GAIKA's LSA, its "lsa-water" the LSA of the water GAIKA nearest its first
// water exit point (0 without one).
void AssignShipyardLSAs(CZRGlobalAI& ai, CZRMap& map);
// A new analysis of the map: BuildMap on the gathered input, then the shipyards.
std::unique_ptr<CZRGlobalAI> BuildGlobalAI(CZRMap& map);

// The game's analysis, or null; Set replaces (and deletes) the previous one.
CZRGlobalAI* GetGlobalAI();
void SetGlobalAI(std::unique_ptr<CZRGlobalAI> ai);

// The GAIKA of an object's position (a unit inside a holder or ship: the holder's place); 0 for
// null.
uint16_t GetObjGAIKA(const CZRGlobalAI& ai, CZRMapObj* obj);

// Reads a saved analysis checked against the map; the loaded analysis replaces the game's only
// when the whole read succeeded, and the script squad lists with it when `squadLists` says the
// saved form holds them. Throws CZRPersistException ("INVALIDFORMAT" for a mismatch).
void LoadGlobalAI(CZRPersistStream& stream, CZRMap& map, bool squadLists = true);

// The computer players' port (game/world/ports/computer_player.h, implemented in ai_game.cpp):
// the game's start, end and saved form, new objects, and the catapult spots starting again when
// the map's settlements change.
void InstallComputerPlayerPort();
void RemoveComputerPlayerPort();
