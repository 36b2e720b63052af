// computer_player.h -- the computer players as the simulation reaches them: what the game tells
// them, and the answers their region records (GAIKA) give to scripts.
//
// A GAIKA value is a script object reference whose handle names a region record of the computer
// player. Until the computer players exist no handle is one: the null implementation answers
// false to every question, and the natives give their neutral results.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CZRMapObj;

class IZRComputerPlayer {
public:
    virtual ~IZRComputerPlayer() = default;
    // A unit appeared on the map (see AIOnObjectAdded).
    virtual void OnObjectAdded(CZRMapObj* unit) = 0;
    // The map's settlement count changed by a load: the catapult spots start again.
    virtual void ResetCatapultSpots(int32_t settlementCount) = 0;
    // Region records; each answers false when the handle is no GAIKA. Players are 1 to 16.
    virtual bool SetControlFlag(uint16_t gaika, int32_t player, bool value) = 0;
    virtual bool GetControlFlag(uint16_t gaika, int32_t player, bool* value) = 0;
    virtual bool ControlledNeighbors(uint16_t gaika, int32_t player, int32_t* count) = 0;
    // What ships ask of the map analysis and the squads: the water area at the point (-1 without
    // an analysis), and the distinct squads of the units, each as its members' handles in the
    // squad's order.
    virtual int32_t GetWaterArea(TPoint point) = 0;
    virtual std::vector<std::vector<uint16_t>> CollectUnitSquads(const std::vector<uint16_t>& units) = 0;
    // A ship has been launched.
    virtual void OnShipLaunched(CZRMapObj* ship) = 0;
};

class CZRNullComputerPlayer : public IZRComputerPlayer {
public:
    void OnObjectAdded(CZRMapObj*) override {}
    void ResetCatapultSpots(int32_t) override {}
    bool SetControlFlag(uint16_t, int32_t, bool) override { return false; }
    bool GetControlFlag(uint16_t, int32_t, bool*) override { return false; }
    bool ControlledNeighbors(uint16_t, int32_t, int32_t*) override { return false; }
    int32_t GetWaterArea(TPoint) override { return -1; }
    std::vector<std::vector<uint16_t>> CollectUnitSquads(const std::vector<uint16_t>&) override { return {}; }
    void OnShipLaunched(CZRMapObj*) override {}
};

// A unit appeared on the map (placed by a script at a position with x >= 0): told to the
// computer players, unless the world's notification switch is off (CZRWorld::SetAINotify).
void AIOnObjectAdded(CZRMapObj* unit);
