// ai_types.h -- the computer players' script types and their registration.
//
//   SquadList (40)  4 bytes: a list of the one pool of 1024 squad lists, -1 for none. The value
//                   carries the slot's generation above its index (index + 1024 x generation):
//                   a copy that outlives the list it named (destroying any copy frees the slot)
//                   never reaches the next list handed out in that slot, and reads as not valid.
//   Squad (41)      4 bytes: the squad id (player index in bits 0-3, the squad's index in its
//                   player's army in bits 4-15; 0 names none); converts to int.
//   GAIKA (42)      4 bytes: a GAIKA index of the map analysis (0 names none); converts to int.
//
// RegisterAIScriptFunctions is the computer players' module of the script engine: it registers
// the three types, then the natives of its frozen table (kAINativeTable), then the runner's set-up
// (ai_scripts.h). The table's order is the natives' indices in compiled code: append only.
#pragma once

#include <cstdint>
#include <vector>

class CScriptEngine;

constexpr uint16_t kTypeSquadList = 40;
constexpr uint16_t kTypeSquad = 41;
constexpr uint16_t kTypeGAIKA = 42;
constexpr int32_t kSquadListPoolSize = 1024;

// The pool. Alloc answers a value (-1 when the pool is full); Get answers the list of a valid
// value, else null; Free releases a valid value's slot (an invalid one does nothing); Add appends
// a squad id to a valid list.
int32_t AllocSquadList();
std::vector<uint32_t>* GetSquadList(int32_t value);
void FreeSquadList(int32_t value);
bool SquadListAdd(int32_t value, uint32_t squadId);
// The cursor of a valid value's list (an index into it; its size at the end), else null.
uint32_t* GetSquadListCursor(int32_t value);
// How many lists are in use; every slot free again (game end).
int32_t CountSquadLists();
void ResetSquadLists();

// The module callback; answers 0.
uint32_t RegisterAIScriptFunctions(CScriptEngine& engine);
// Fills the computer players' slot of the module list (before the engine is set up).
void FillAIScriptModuleSlot();

// A name and signature of the frozen native table, for the golden test.
struct TZRAINativeRow {
    const char* name;
    const char* signature;
};
const std::vector<TZRAINativeRow>& GetAINativeRows();
