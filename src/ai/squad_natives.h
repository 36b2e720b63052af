// squad_natives.h -- the AI scripts' squad functions: finding a player's squads, reading and
// setting a squad's fields and flags, one command for all its members, its food and its way to a
// hospital, whether a hero should join it; and the squad lists: walking them, filling them from a
// GAIKA or a group of units, and sending their units to train.
//
// A `Squad` value that names no existing squad (0, above 0xFFFF, a player without army, an index
// past the army) answers the neutral value (0, false, 0xFFFF, (-1, -1), an empty list) and
// changes nothing; player numbers outside 1..16 do the same. A `SquadList` value that names no
// list in use (or a stale copy of one) answers false, 0 or nothing.
//
// SquadList::Select is the one native here that touches this computer's selection: it is
// registered as local.
#pragma once

#include "engine/core/geometry.h"
#include "script/script_value.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRGate;
class TZRSquad;

// The squad a script value names, or null.
TZRSquad* SquadOfValue(int32_t value);

// ClrCmd (cmd null: every member loses every command) and SetCmd (cmd, target 0xFFFF for none):
// nothing for a null squad or one with flag 0x0001; else the state and flags are set, and the
// members in order get the command until the first hero has had it.
void SquadMembersCommand(TZRSquad* sq, int32_t state, int32_t setFlags, int32_t clearFlags, const std::string* cmd,
                         uint16_t target);
// How much a hero should join the squad: 0 unless u is a hero leading a squad of at most 50 that
// heads for sq's destination; else (m < n ? m - n + 100 : m - n + 1) x (level / 5 + 1).
int32_t SquadEvalAttach(TZRSquad* sq, uint16_t unit, int32_t n);
// The eval of the squads of GAIKA g admitted by the movement and relation masks, asked by player
// index p (-1: every squad counts as own); civil squads count as none, enemy movements filtered.
int32_t SumGAIKAEval(uint16_t g, int32_t moveMask, int32_t p, int32_t relMask);
// The food carried by the player's food wagons now following a member of the squad.
int32_t SquadFoodComing(uint16_t squadId);
// Sends the nearest food wagon (or a new one from a store less than 1200 farther) after the leader.
bool SquadSendFoodWagon(TZRSquad* sq, int32_t amount, int32_t range);
// Gate::Inside (inside true): every existing member is inside the gate's settlement; Gate::Outside:
// none is. An empty or missing squad answers true, a missing gate false.
bool SquadAtGate(TZRSquad* sq, CZRGate* gate, bool inside);
// The GAIKA of the player's nearest settlement where the squad can recover; 0 for none.
uint16_t SquadNearestHospital(TZRSquad* sq);

// The list walk of a valid value (cursor at the end counts as empty for Size and Eval).
bool SquadListRewind(int32_t value);
bool SquadListNext(int32_t value);
bool SquadListEOL(int32_t value);
uint32_t SquadListCur(int32_t value);
int32_t SquadListSize(int32_t value);
// GAIKA::GetSquads: *value's list is freed; all squads (filtered false) or those the masks admit.
void GAIKAGetSquads(uint16_t g, int32_t* value, bool filtered, int32_t moveMask, int32_t player, int32_t relMask);
// Whether the unit may be sent to train ("maxtrainlevel" of its player, health, level, mages).
bool CanTrain(uint16_t unit);
void SendToTrain(uint16_t unit);
// Results: 0 nothing decided, 1 training started, 2 goes on, 3 ended, 4 only sent to enter.
int32_t SquadListTrain(int32_t value, int32_t trainState, int32_t enterState, int32_t stopOn, int32_t startOn,
                       uint16_t enter);

struct TZRAIFlaggedNative {
    const char* name;
    const char* signature;
    ScriptNative native;
    uint8_t flags = 0;  // kNativeLocal
};
// In the order they are registered (appended to the AI natives' frozen table after the
// player-wide ones): the squads', then the lists'.
const std::vector<TZRAIFlaggedNative>& GetSquadNatives();
const std::vector<TZRAIFlaggedNative>& GetSquadListNatives();
