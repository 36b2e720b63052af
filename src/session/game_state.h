// game_state.h -- the few values of the running game that the object code reads and changes:
// the synchronised random generator, the sync checksum word, the game clock's scheduler, the
// command counter and start stagger, and the loading and editor switches.
//
// One record for the whole process, reached through GetGameState(); ResetGameState() puts it
// back to the start state for tests. The session subsystem owns it and grows it.
#pragma once

#include "engine/core/random.h"

#include <cstdint>

class CZRThreadManager;

// The parts of a player record that objects read.
struct TPlayerRecord {
    uint32_t alliedMask = 0;  // bit i: allied with player i (bit 0 of the relation entry)
    uint32_t sightMask = 0;   // low 16 bits: the players whose hidden objects this one sees
    uint32_t supportMask = 0;  // bit i: supports player i (bit 2 of the relation entry)
    uint32_t enemyMask = 0;    // bit i: hostile to player i ("enemyflags")
    int32_t expModifier = 0;   // percent; > 0 may double a kill's experience, < 0 may cancel it
    int32_t kind = 0;         // 3: capturable (objects of this player go to whoever comes near)
    bool inUse = false;
};

constexpr int32_t kPlayerCount = 16;
constexpr int32_t kCapturablePlayerKind = 3;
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

    TGameState() {
        // Every player starts allied with itself, seeing its own hidden objects and hostile to
        // every other player.
        for (int32_t i = 0; i < kPlayerCount; ++i) {
            players[i].alliedMask = players[i].sightMask = players[i].supportMask = 1u << i;
            players[i].enemyMask = 0xFFFFu & ~(1u << i);
        }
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
