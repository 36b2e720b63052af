// computer_player.h -- the computer players as the simulation reaches them: what the game tells
// them, what ships ask of their map analysis and squads, and the answers their region records
// (GAIKA) give to scripts.
//
// A GAIKA value is the 4-byte index of a region record of the computer players' map analysis.
// Until the computer players exist there is no analysis, no squad and no region: the null
// implementation answers -1, nothing and false, and the natives give their neutral results.
//
// The computer players own the "ai" state hash word (state_hashes.h): their steps run on the
// synchronised scheduler and fold what they decide with FoldStateHash(&CZRGameHashes::ai, ...).
// The null implementation decides nothing, so the word stays 0 until they exist.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRMapObj;
class CZRPersistStream;
class CZRUnit;

// What a new game tells the computer players: per player slot whether a computer plays it,
// with which AI profile and difficulty (1 Easy, 2 Normal, 3 Hard).
struct TZRAIGameSlot {
    bool computer = false;
    std::string profile;
    int32_t difficulty = 0;
};
struct TZRAIGameStart {
    TZRAIGameSlot slots[16];
};

class IZRComputerPlayer {
public:
    virtual ~IZRComputerPlayer() = default;
    // A unit appeared on the map (see AIOnObjectAdded).
    virtual void OnObjectAdded(CZRMapObj* unit) { (void)unit; }
    // A unit's retrying path now leads to the point (its own position when a search failed).
    virtual void OnUnitPathSet(CZRUnit* unit, TPoint point) { (void)unit, (void)point; }
    // The number of members of the computer player's squad the unit belongs to (0: none).
    virtual int32_t GetSquadSize(CZRUnit* unit) {
        (void)unit;
        return 0;
    }
    // The squads' hooks: a unit leaves its player (before an owner change or its removal), has a
    // new owner, moves (from, to: the positions), is attacked, joins or leaves a hero's army, or
    // its value is about to change (add false) or has changed (add true); a settlement changed
    // owner.
    virtual void OnObjectRemoved(CZRMapObj* unit) { (void)unit; }
    virtual void OnUnitOwnerSet(CZRMapObj* unit) { (void)unit; }
    virtual void OnObjectMoved(CZRMapObj* unit, TPoint from, TPoint to) { (void)unit, (void)from, (void)to; }
    virtual void OnUnitAttacked(CZRMapObj* unit) { (void)unit; }
    virtual void OnReassignUnit(CZRMapObj* unit) { (void)unit; }
    virtual void OnUnitValue(CZRMapObj* unit, bool add) { (void)unit, (void)add; }
    virtual void OnSettlementChanged(int32_t settlementNumber) { (void)settlementNumber; }
    // A ship has been launched.
    virtual void OnShipLaunched(CZRMapObj* ship) { (void)ship; }
    // The map's settlement count changed by a load: the catapult spots start again.
    virtual void ResetCatapultSpots(int32_t settlementCount) { (void)settlementCount; }

    // The game's life: its start (a new game, or one restored from a saved game), its map with
    // objects and players set up (new games only), its end. Nothing without computer players.
    // `enabled` is the switch a new game takes: 0 or 1 as the host of a network game gave it, -1
    // this computer's own configuration.
    virtual void CompileAtGameStart(bool fresh, int32_t enabled) { (void)fresh, (void)enabled; }
    virtual void InitGame(const TZRAIGameStart& start) { (void)start; }
    virtual void DoneGame() {}
    // The computer players' part of the saved game: "AIInitted" and "AIEnabled", then what
    // they hold while enabled. Without computer players both flags are 0; a load that finds the
    // AI enabled fails with "INVALIDFORMAT".
    virtual void Persist(CZRPersistStream& stream);

    // A player's game is over: its computer player is deleted and acts no more. Nothing without
    // computer players.
    virtual void DeletePlayerAI(int32_t player) { (void)player; }
    // Whether player index 0..15 has a computer player, and one taking over the player (profile
    // null: the default scripts; difficulty 0: Normal); false when none can start (no computer
    // players, no map analysis).
    virtual bool HasPlayerAI(int32_t player) {
        (void)player;
        return false;
    }
    virtual bool StartPlayerAI(int32_t player, const char* profile, int32_t difficulty) {
        (void)player, (void)profile, (void)difficulty;
        return false;
    }
    // The unit's combat value (the statistics add its low 16 bits); 0 without computer players.
    virtual int32_t EvalUnit(CZRUnit* unit) {
        (void)unit;
        return 0;
    }

    // The water area of the map analysis at the point; -1 without an analysis.
    virtual int32_t GetWaterArea(TPoint point) {
        (void)point;
        return -1;
    }
    // The distinct squads of the units, each as its members' handles in the squad's order.
    virtual std::vector<std::vector<uint16_t>> CollectUnitSquads(const std::vector<uint16_t>& units) {
        (void)units;
        return {};
    }

    // Region records; each answers false when the index is no GAIKA. Players are 1 to 16.
    virtual bool SetControlFlag(uint16_t gaika, int32_t player, bool value) {
        (void)gaika, (void)player, (void)value;
        return false;
    }
    virtual bool GetControlFlag(uint16_t gaika, int32_t player, bool* value) {
        (void)gaika, (void)player, (void)value;
        return false;
    }
    virtual bool ControlledNeighbors(uint16_t gaika, int32_t player, int32_t* count) {
        (void)gaika, (void)player, (void)count;
        return false;
    }
};

// A unit appeared on the map (placed by a script at a position with x >= 0): told to the
// computer players, unless the world's notification switch is off (CZRWorld::SetAINotify).
void AIOnObjectAdded(CZRMapObj* unit);
