// game_state.h -- the few values of the running game that the object code reads and changes:
// the synchronised random generator, the sync checksum word, the command counter and start
// stagger, the loading and editor switches, and the sixteen player records.
//
// The world holds the one record (GetWorld().State(), world.h); GetWorld().ResetState() puts it
// back to the start state.
#pragma once

#include "engine/core/random.h"
#include "game/world/player.h"

#include <cstdint>
#include <string>
#include <vector>

// The player records (player.h); the object code has always named them this way.
using TPlayerRecord = CZRPlayer;

constexpr int32_t kPlayerCount = 16;
constexpr int32_t kCapturablePlayerKind = kPlayerRescue;
// The last saved-game version whose maps were saved with one row of slots less when the height is
// a multiple of 256.
constexpr uint32_t kSaveVersionShortSlotRows = 112;
// The first saved-game version that carries "cmdenabled" and "attack rating".
constexpr uint32_t kSaveVersionCmdEnabled = 112;
// The first saved-game version whose object destinations of moving units carry the cell the
// object stood in when the search for it failed.
constexpr uint32_t kSaveVersionFailedGoalCell = 127;
// The build's own saved-game version, the one it writes (kSavedGameVersion in
// session/saved_game_file.h, which checks that the two agree). A game that was not loaded
// from a file reads its streams as this version.
constexpr uint32_t kSaveVersionCurrent = 128;

struct TGameState {
    CLcgRandom syncRandom;          // every synchronised draw
    uint32_t syncChecksum = 0;      // moves and removals of synchronised objects fold into it
    uint32_t commandCounter = 0;    // the next command id
    uint32_t nextCommandStart = 0;  // game time the last described command was started for
    bool loading = false;           // a saved game is being read
    bool editor = false;            // the editor runs the map
    bool adventure = false;         // the running game is an adventure (never in multiplayer)
    int32_t localPlayer = 0;
    // Starts at 1 so that new objects (stamp 0) are not in debug.
    int32_t debugGeneration = 1;
    uint32_t loadedVersion = kSaveVersionCurrent;  // version of the saved game being read
    TPlayerRecord players[kPlayerCount];
    // The two game-settings flags that make a loading map reload its conversation
    // folders: the first set and the second clear.
    bool reloadConversations = false;
    bool keepConversations = false;
    // The adventure's party: the handles of the units carried from map to map, in the order
    // they joined. Empty in every other game.
    std::vector<uint16_t> partyList;
    // The name of the current map (the game saves it in the section "Map" under "name"); the
    // environment store's object keys begin with it. Empty while no map is mounted.
    std::string mapName;
    // Set while the game is being left or torn down (end-game menu, shut-down), cleared when a
    // game loop starts. Functions that create or cancel commands do nothing while it is set.
    uint32_t teardown = 0;
    // The id of the last conversation run made (scenario/conv_run.h): runs are made by the
    // synchronised scripts in the same order everywhere, so their ids agree.
    uint32_t lastConversationId = 0;
    // The game time until which the path searches' turn is held (game/movement/path_retry.h).
    uint32_t pathSearchTurn = 0;

    // The record of player 0..15; null for any other index.
    CZRPlayer* GetPlayer(int32_t index) { return index >= 0 && index < kPlayerCount ? &players[index] : nullptr; }

    TGameState() {
        // Every player starts at war with every other one, allied with itself and seeing its own
        // hidden objects.
        for (int32_t i = 0; i < kPlayerCount; ++i) players[i].Init(i);
    }
};
