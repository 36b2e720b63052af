// inn.h -- the inn records: what the adventure knows of every inn on every map.
//
// An inn is a town hall whose class is an heir of "Inn". Each has a record in the environment
// store, saved with the game, so the records of all maps of an adventure stand side by side:
//   "/Inns/"            the number of slots ever used (the count)
//   "/Inns/<i>"         1 while slot i holds a record, 0 when it is free
//   "/Inns/<i>/" + field: "map_folder" (the map's folder name), "name" (the object name of the
//                       inn's town hall), "display_name", "state" (1 open, 2 closed, 3 hidden)
//                       and "x", "y" (its position)
// A record path is "/Inns/<i>/"; an empty path means no record. A new record takes the first free
// slot, so the count only grows. The town hall keeps its slot in its `data` (-1 none).
//
// The records are made on the first state access of a script (or by the editor), named and
// placed by the editor, listed by the transportation window and switched by the scripts through
// GetInnState and SetInnState (module 43 of the list). Without a store, records read as absent
// and nothing is written.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <map>
#include <string>

class CScriptEngine;
class CZRTownHall;

int32_t GetInnCount();
// The record path of slot i while its slot key reads non-zero; empty otherwise.
std::string GetInnPath(int32_t slot);
std::string GetInnPathOfBuilding(const CZRTownHall* hall);
// The first record in slot order whose map folder and name equal the texts exactly.
std::string FindInnPath(const std::string& mapFolder, const std::string& innName);
// A record for the town hall in the first free slot (map folder: the current map's; name empty;
// state 3, position (0, 0)); sets the hall's `data`; answers the record path.
std::string CreateInnRecord(CZRTownHall* hall);
// Frees the slot and removes the record's fields; the count stays.
void DeleteInnRecord(const std::string& path);

std::string GetInnName(const std::string& path);
// Also sets the display name to the name while the display name is empty.
void SetInnName(const std::string& path, const std::string& name);
std::string GetInnDisplayName(const std::string& path);
void SetInnDisplayName(const std::string& path, const std::string& name);
std::string GetInnMapFolder(const std::string& path);
// The display name of the record's map from the game's map table; empty when it has none.
std::string GetInnMapDisplayName(const std::string& path);
int32_t ReadInnState(const std::string& path);
void WriteInnState(const std::string& path, int32_t state);
TPoint GetInnPos(const std::string& path);
void SetInnPos(const std::string& path, TPoint p);

// The folder name of the map in play (the game's map name).
std::string GetInnGameMapName();
// The game's map table, map folder to display name; borrowed, null: no maps. The game installs
// it when it mounts its game folder.
void SetInnMapTable(const std::map<std::string, std::string>* table);

// Inn states.
enum : int32_t {
    kInnOpen = 1,
    kInnClosed = 2,
    kInnHidden = 3,
};

uint32_t RegisterInnScriptFunctions(CScriptEngine& engine);
