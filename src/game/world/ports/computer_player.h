// computer_player.h -- the computer players as the simulation reaches them: what the game tells
// them, what ships ask of their map analysis and squads, and the answers their region records
// (GAIKA) give to scripts.
//
// A GAIKA value is a script object reference whose handle names a region record of the computer
// player. Until the computer players exist there is no analysis, no squad and no region: the null
// implementation answers -1, nothing and false, and the natives give their neutral results.
//
// The computer players own the "ai" state hash word (state_hashes.h): their steps run on the
// synchronised scheduler and fold what they decide with FoldStateHash(&CZRGameHashes::ai, ...).
// The null implementation decides nothing, so the word stays 0 until they exist.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CZRMapObj;

class IZRComputerPlayer {
public:
    virtual ~IZRComputerPlayer() = default;
    // A unit appeared on the map (see AIOnObjectAdded).
    virtual void OnObjectAdded(CZRMapObj* unit) { (void)unit; }
    // A ship has been launched.
    virtual void OnShipLaunched(CZRMapObj* ship) { (void)ship; }
    // The map's settlement count changed by a load: the catapult spots start again.
    virtual void ResetCatapultSpots(int32_t settlementCount) { (void)settlementCount; }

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

    // Region records; each answers false when the handle is no GAIKA. Players are 1 to 16.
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
