// game_state.h -- the few values of the running game that the object code reads and changes:
// the synchronised random generator, the sync checksum word, the game clock's scheduler, the
// command counter and start stagger, the loading and editor switches, and the sixteen player
// records.
//
// One record for the whole process, reached through GetGameState(); ResetGameState() puts it
// back to the start state for tests. The session subsystem owns it and grows it.
#pragma once

#include "engine/core/random.h"
#include "session/player.h"

#include <cstdint>
#include <vector>

class CZRThreadManager;

// The player records (player.h); the object code has always named them this way.
using TPlayerRecord = CZRPlayer;

constexpr int32_t kPlayerCount = 16;
constexpr int32_t kCapturablePlayerKind = kPlayerRescue;
// The last saved-game version whose maps were saved with one row of slots less when the height is
// a multiple of 256.
constexpr uint32_t kSaveVersionShortSlotRows = 112;
// The first saved-game version that carries "cmdenabled" and "attack rating".
constexpr uint32_t kSaveVersionCmdEnabled = 112;
// The build's own saved-game version.
constexpr uint32_t kSaveVersionCurrent = 117;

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

    TGameState() {
        // Every player starts at war with every other one, allied with itself and seeing its own
        // hidden objects.
        for (int32_t i = 0; i < kPlayerCount; ++i) players[i].Init(i);
    }
};

TGameState& GetGameState();
void ResetGameState();

// rotl(c, 1) XOR value, the fold every synchronised move uses.
inline void FoldSyncChecksum(uint32_t value) {
    uint32_t& c = GetGameState().syncChecksum;
    c = ((c << 1) | (c >> 31)) ^ value;
}

// The game time of the synchronised scheduler (0 without one).
uint32_t GetGameTime();
