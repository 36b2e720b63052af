// session_world.h -- what the session keeps for one game beside the world's own state, held by
// the world as one of its parts (GetWorld().Part<TZRSessionWorld>()), so that a second world
// beside the first keeps its own.
//
// Every field keeps its reset where it was before it moved here (StartGameModule and
// EndGameModule, InitGame and DoneGame, ResetPlayerNames, ResetTentsCache and
// ResetGameNativesState), called at the same steps; a world's part starts as a new process did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CCmdRegistry;
class CZRFCRegistry;
class CZRWorld;

struct TZRSessionWorld {
    TZRSessionWorld();
    ~TZRSessionWorld();
    TZRSessionWorld(const TZRSessionWorld&) = delete;
    TZRSessionWorld& operator=(const TZRSessionWorld&) = delete;

    // The set-up (game_setup.cpp): the module's command registry, made by StartGameModule and
    // lent to the world, and the game's formation registry, made by InitGame.
    std::unique_ptr<CCmdRegistry> commands;
    std::unique_ptr<CZRFCRegistry> formations;

    // The players (player_data.cpp): the colour table as last loaded (13 entries, zero until
    // then) and the computer players' names drawn so far, Gauls' then Romans'.
    uint32_t playerColors[13] = {};
    bool nameUsed[2][256] = {};

    // The game natives (game_natives.cpp): the local player's end message, whether the map has
    // no tents (-1: not looked yet) and the speed a pause toggled from.
    std::string endGameMessage;
    int32_t tentsCache = -1;
    int32_t toggleSpeed = 0;
};

// The session's part of a world, made on first use.
TZRSessionWorld& SessionWorldOf(CZRWorld& world);
// The current world's (GetWorld()).
TZRSessionWorld& SessionWorld();
