// game_persist.h -- what the game's own Persist needs besides the game object: the trace ring
// that DumpSeeds writes out and the checks on the names a saved game brings.
//
// CZRBasicGame::Persist, PersistMap and DumpSeeds themselves are members of the game
// (basic_game.h) and live in game_persist.cpp.
//
// Saved state, in order: the handle counters, the fog switches, the hashes, the next season, the
// current player, the game folder and map names (a load mounts them again), the environment
// store, the flags, the command id counter, the frame-rate bookkeeping, both random generators,
// the command pump, the map's state (below), the last command start time, the party and the view
// lock. The map's state: the clock, the unit bonuses, the synchronised and interface schedulers,
// the sixteen players, the map with its objects, the name registries, the formations, the store
// bin and the fog's update thread; a played game adds the player bonus, the computer players
// (version 119 on, through their port), the compiled code of its script threads, the global
// spells and the path finder.
//
// The statistics follow the frame-rate bookkeeping from version 120 on.
//
// Parts of the game that have no saved form yet are not in the stream: the wait
// list of conversation partners, the computer players' helper runner, the team status,
// the feedback markers, and the zoom-map picture that files before version 112 carried.
//
// A load also keeps the eight hashes exactly as they were saved: the objects that reschedule
// their threads while they load fold into the "threads" word, which is not a step of the game.
#pragma once

#include "engine/core/errors.h"
#include "object/thread_manager.h"

#include <cstdint>
#include <deque>
#include <string>

class CZRPersistStream;

// The last lines that the command pump and the transport append while ticks run, oldest first.
// One ring for the program; a map load empties it, DumpSeeds writes it out.
class CZRGameTraceRing : public CZRTextRing {
public:
    static constexpr size_t kCapacity = 20000;
    void AddLine(const char* line) override;
    void Clear() { m_Lines.clear(); }
    const std::deque<std::string>& Lines() const { return m_Lines; }

private:
    std::deque<std::string> m_Lines;
};
CZRGameTraceRing& GetGameTraceRing();

// A game folder name from a saved game: a relative path of plain components (no "..", no
// drive, no leading separator, no backslash), not empty.
bool IsSavedGameFolderName(const std::string& name);
// A map name from a saved game: one plain path component.
bool IsSavedMapName(const std::string& name);
