// session.h -- what the simulation asks of the game session above it: the clock's speed, the
// difficulty, the end of the game for a player, the travel to the next map of an adventure and
// the summon command.
//
// The session installs its own while a game exists; the null one answers as a game with nothing
// set would (normal speed, normal difficulty), ends nothing, travels nowhere and sends nothing.
#pragma once

#include <cstdint>
#include <string>

class IZRSession {
public:
    virtual ~IZRSession() = default;
    // Game milliseconds per 1000 real milliseconds.
    virtual int32_t GetSpeed() const { return 1000; }
    // 0 easy, 1 normal, 2 hard.
    virtual int32_t GetDifficulty() const { return 1; }
    // The script function EndGame: ends the game for `player` when that player is the local one,
    // keeping `text` for the end screen.
    virtual void EndGame(int32_t player, bool flag, const char* text) { (void)player, (void)flag, (void)text; }
    // An adventure exit's request: travel to the next map and arrive at the target area. It only
    // records the request; the map changes later, outside the thread that asked.
    virtual void ChangeAdventureMap(const std::string& nextMap, const std::string& targetArea) {
        (void)nextMap, (void)targetArea;
    }
    // The script function "_Summon": sends the summon player command from the local player for
    // the target player index (0..15), at (x, y), of the class.
    virtual void SendSummon(int32_t localPlayer, int32_t playerIndex, int32_t x, int32_t y, const char* className) {
        (void)localPlayer, (void)playerIndex, (void)x, (void)y, (void)className;
    }
    // Whether the game runs with the fog of war switched off.
    virtual bool IsFogOff() const { return false; }
};
