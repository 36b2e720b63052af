// state_hashes.h -- the eight running checksums of the synchronised game state, and the fold
// through which each owner writes its own word.
//
// The running game owns one CZRGameHashes and lends it to the world (CZRWorld::SetHashes) while
// its schedulers are installed; each command record of the pump keeps a copy. Lockstep compares
// Combined(), the XOR of the eight, after every tick. Every word has one owner that folds its
// own changes in with FoldStateHash (rotl(word, 1) XOR value):
//   slots        the map objects: every move and removal of an object whose class counts for
//                the sync checksum (the same values as that checksum), and every change of the
//                map cell a synchronised object stands in (handle and cell);
//   threads      the synchronised scheduler, one step at a time (its checksum word);
//   pathfinder   the path finder: every search (start, goal, outcome and length);
//   exploration  the exploration: every sight or script circle marked (centre, radius, players)
//                and every tidying step that changed a slot;
//   scriptstate  the interpreter: every slice of a script run by a hashed scriptable (its
//                handle, the script's code checksum and how the slice ended);
//   netcmds      the command pump: every game-state command executed (cmd_pump.h);
//   extra        the game: the synchronised random generator's seed after every tick;
//   ai           the computer players: left 0 until they exist; their step is to fold what it
//                decides with FoldStateHash(&CZRGameHashes::ai, ...).
// Local-only state never enters them: objects with asynchronous handles (50000 and above) fold
// nothing, the local selection and the zoom-map marks are no part of any fold, and the
// interface and real-time schedulers have no checksum word.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

class CFile;
class CZRPersistStream;

struct CZRGameHashes {
    uint32_t slots = 0, threads = 0, pathfinder = 0, exploration = 0, scriptstate = 0, netcmds = 0, extra = 0,
             ai = 0;
    // Section "GameHashes": the eight as integers under their names, in this order.
    void Persist(CZRPersistStream& stream);
    // The XOR of the eight values: the state hash that the peers compare.
    uint32_t Combined() const { return slots ^ threads ^ pathfinder ^ exploration ^ scriptstate ^ netcmds ^ extra ^ ai; }
    // All eight to 0 (each game start).
    void Reset() { *this = CZRGameHashes{}; }
    // The "[HASHES]" block of the desynchronisation report: the eight values, their XOR, then the
    // "[HASHHISTORY]" heading. The first failed write's error, or null.
    ErrName Dump(CFile* file) const;
};

// The words in order with their names as Persist writes them.
struct TStateHashWord {
    const char* name;
    uint32_t CZRGameHashes::*word;
};
inline constexpr TStateHashWord kStateHashWords[8] = {
    {"slots", &CZRGameHashes::slots},       {"threads", &CZRGameHashes::threads},
    {"pathfinder", &CZRGameHashes::pathfinder}, {"exploration", &CZRGameHashes::exploration},
    {"scriptstate", &CZRGameHashes::scriptstate}, {"netcmds", &CZRGameHashes::netcmds},
    {"extra", &CZRGameHashes::extra},       {"ai", &CZRGameHashes::ai},
};

// rotl(word, 1) XOR value.
inline uint32_t FoldHashWord(uint32_t word, uint32_t value) { return ((word << 1) | (word >> 31)) ^ value; }

// Folds into one word of the running game's hashes (the world's, world.h); nothing while no game
// lends its hashes.
void FoldStateHash(uint32_t CZRGameHashes::*word, uint32_t value);
