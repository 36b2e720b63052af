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
class CZRPersistStream;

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

// One slot of the pool, and the whole pool as a value (a load stages one; tests compare them).
struct TZRSquadListSlotImage {
    std::vector<uint32_t> squads;
    uint32_t cursor = 0;
    bool used = false;
    uint32_t generation = 0;
    bool operator==(const TZRSquadListSlotImage&) const = default;
};
struct TZRSquadListPoolImage {
    std::vector<TZRSquadListSlotImage> slots;  // kSquadListPoolSize of them once filled
    bool operator==(const TZRSquadListPoolImage&) const = default;
};
// The pool's saved form, the last part of the map analysis's: section "squadlists" and, for each
// of the 1024 slots in order, a section "squadlist" with "valid" (32 bits, the slot is in use),
// "generation" (32 bits: a script value names the slot's list together with its generation, so a
// list kept in a script's variable across a save and load stays the one it named), "count"
// (32 bits) and that many 16-bit "squad" ids, then, for a slot in use whose list is not empty,
// the XML section "iter" with "index" (32 bits: the cursor, from the start of the list). A load
// reads into `staged` (the pool itself stays as it is, see CommitSquadLists); a generation out of
// range, a count beyond what the stream holds or a cursor beyond its list's end throws
// "INVALIDFORMAT". A save writes the pool and leaves `staged` alone.
void PersistSquadLists(CZRPersistStream& stream, TZRSquadListPoolImage* staged);
// Puts a loaded image in place of the pool.
void CommitSquadLists(TZRSquadListPoolImage& image);
// A copy of the pool as it stands.
TZRSquadListPoolImage SnapshotSquadLists();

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
