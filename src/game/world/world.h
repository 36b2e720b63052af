// world.h -- the per-game world: the state kept per game, gathered in one object.
//
// The current world is reached through GetWorld(); ResetWorld() puts it back to the start state
// between games (and between tests), so two games in one process start alike (docs/architecture.md,
// "Where a game's state lives"). The process has one world of its own, current from the start; a game that runs
// beside another has its own, which the session makes current (SetCurrentWorld) while that game
// runs. A world's reset and destruction reach it through GetWorld(): it must be current then.
// It holds:
// - the current map, borrowed (SetCurrentMap) or owned (SetMap, which deletes the map it
//   replaces, killing its threads first as Map.Load does);
// - the global and local conversation registries that the map loads;
// - the narrow services through which the map reaches the subsystems above it (settlements,
//   feeder, gates: IZRMapServices), with null implementations until those install theirs;
// - the units' bonus table and the unit constants read per game (dropped by Reset);
// - the game record (TGameState: the synchronised generator, the checksum, the command counter,
//   the switches and the sixteen players), which has its own reset (ResetState), since the
//   session and the tests put it back at their own steps;
// - the command registry (borrowed);
// - the running game's state hashes (borrowed, state_hashes.h), which their owners fold into;
// - the lines the game printed on its console;
// - the ports through which the simulation reaches the layers above it (ports/ports.h): the map
//   view, the in-game interface, the computer players, the sound, the editor, the random map
//   generator, the session, the network's command classes and the console on screen. Reset
//   leaves them installed: they are wiring, installed and removed by the layers that implement
//   them;
// - the hook tables through which one part of the simulation answers another (hooks.h), which
//   Reset leaves installed too;
// - the game's small values (game_values.h: switches and constants read at first use), which
//   Reset leaves: each has its own reset;
// - the parts that a subsystem keeps here without the world naming their type (Part<T>), which
//   Reset leaves too: each subsystem creates and deletes its own.
// Later subsystems hang their per-game state here (path finder, formations, holders, fog objects,
// bonus and attack tables, global spells, player bonuses), each with its reset in Reset().
//
// Immutable process tables (cell offsets, masks, experience table, shade tables) do not belong
// here: they are built once for the process and never reset.
#pragma once

#include "game/world/console_lines.h"
#include "game/world/game_values.h"
#include "game/world/game_state.h"
#include "game/world/hooks.h"
#include "game/world/ports/ports.h"
#include "game/world/state_hashes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CZRMap;
class CZRConvRegistry;
class IZRMapServices;
class CZRPathfinder;
class CZRGlobalSpells;
class CCmdRegistry;

namespace world_detail {
// The slot of a part's type in every world: handed out once per type for the process.
size_t NextPartSlot();
template <class T> size_t PartSlot() {
    static const size_t slot = NextPartSlot();
    return slot;
}
}  // namespace world_detail

class CZRWorld {
public:
    CZRWorld();
    ~CZRWorld();
    CZRWorld(const CZRWorld&) = delete;
    CZRWorld& operator=(const CZRWorld&) = delete;

    // Deletes what the world owns (the owned map first), forgets everything borrowed and clears
    // the console lines. The game record and the ports stay.
    void Reset();

    // The game record. ResetState puts it back to the start state.
    TGameState& State() { return m_State; }
    void ResetState();
    // The game time of the synchronised scheduler (0 without one).
    uint32_t GetGameTime() const;

    // The game's command registry (game/objects/cmd_registry.h), borrowed; null while there is
    // none. Reset leaves it: the game module or the game that made it takes it out.
    CCmdRegistry* GetCmdRegistry() const { return m_CmdRegistry; }
    void SetCmdRegistry(CCmdRegistry* registry) { m_CmdRegistry = registry; }

    // The running game's state hashes, borrowed; null while no game lends them. Reset leaves
    // them: the game that lends them takes them back.
    CZRGameHashes* GetHashes() const { return m_Hashes; }
    void SetHashes(CZRGameHashes* hashes) { m_Hashes = hashes; }

    CZRConsoleLines& Console() { return m_Console; }
    TZRPorts& Ports() { return m_Ports; }
    TZRHooks& Hooks() { return m_Hooks; }
    TZRGameValues& Values() { return m_Values; }

    // The world's part of type T (the wait list, the notes, the name registries, ...): empty in
    // a new world, filled and emptied by the subsystem that owns the type. A world that goes
    // deletes its parts, newest type first, after its Reset.
    template <class T> std::unique_ptr<T>& Part();

    CZRMap* GetMap() const { return m_Map; }
    // Borrowed: the caller keeps ownership. An owned map stays owned (and alive) until SetMap
    // or Reset replaces it.
    void SetCurrentMap(CZRMap* map) { m_Map = map; }
    // Owned: deletes the owned map it replaces (threads killed first), then makes map current.
    void SetMap(std::unique_ptr<CZRMap> map);
    // Deletes the owned map (if it is current, there is no current map afterwards).
    void DeleteMap();
    // Hands the owned map to the caller alive (its objects and threads stay as they are); when it
    // was current there is no current map afterwards. Null without an owned map. Put it back
    // with SetMap; a map deleted by the caller must be current while it dies (SetMap, DeleteMap).
    std::unique_ptr<CZRMap> TakeMap();

    CZRConvRegistry* GetGlobalConversations() const { return m_GlobalConv.get(); }
    CZRConvRegistry* GetLocalConversations() const { return m_LocalConv.get(); }
    void SetConversations(std::unique_ptr<CZRConvRegistry> global, std::unique_ptr<CZRConvRegistry> local);
    void DeleteConversations();

    // The installed map services, never null (the null services until one is installed). The
    // caller keeps ownership of what it installs.
    IZRMapServices& GetMapServices() const { return *m_MapServices; }
    void SetMapServices(IZRMapServices* services);

    // The game's one path finder (null outside a game), owned: SetPathfinder deletes the one it
    // replaces.
    CZRPathfinder* GetPathfinder() const { return m_Pathfinder; }
    void SetPathfinder(CZRPathfinder* finder);

    // The game's global spells (null outside a played game), owned: SetGlobalSpells deletes the
    // manager it replaces.
    CZRGlobalSpells* GetGlobalSpells() const { return m_GlobalSpells.get(); }
    void SetGlobalSpells(std::unique_ptr<CZRGlobalSpells> spells);

    // The switch of the computer players' notices of new units (computer_player.h), on at the
    // start of every game. Answers the previous state.
    bool SetAINotify(bool on) {
        const bool old = m_AINotify;
        m_AINotify = on;
        return old;
    }
    bool GetAINotify() const { return m_AINotify; }

    // Takes the wiring of another world: its ports, its hook tables and its borrowed command
    // registry (the game module installs these once in the process's world; a world made for
    // a second game starts with the same).
    void CopyWiring(const CZRWorld& from);

private:
    CZRMap* m_Map = nullptr;
    std::unique_ptr<CZRMap> m_OwnedMap;
    std::unique_ptr<CZRConvRegistry> m_GlobalConv;
    std::unique_ptr<CZRConvRegistry> m_LocalConv;
    IZRMapServices* m_MapServices;
    CZRPathfinder* m_Pathfinder = nullptr;
    std::unique_ptr<CZRGlobalSpells> m_GlobalSpells;
    TGameState m_State;
    CCmdRegistry* m_CmdRegistry = nullptr;
    CZRGameHashes* m_Hashes = nullptr;
    CZRConsoleLines m_Console;
    TZRPorts m_Ports;
    TZRHooks m_Hooks;
    TZRGameValues m_Values;
    struct TPart {
        void* slot = nullptr;  // a std::unique_ptr<T>
        void (*destroy)(void*) = nullptr;
    };
    std::vector<TPart> m_Parts;
    bool m_AINotify = true;
};

template <class T> std::unique_ptr<T>& CZRWorld::Part() {
    const size_t index = world_detail::PartSlot<T>();
    if (m_Parts.size() <= index) m_Parts.resize(index + 1);
    TPart& part = m_Parts[index];
    if (!part.slot) {
        part.slot = new std::unique_ptr<T>();
        part.destroy = [](void* slot) { delete static_cast<std::unique_ptr<T>*>(slot); };
    }
    return *static_cast<std::unique_ptr<T>*>(part.slot);
}

// The current world.
CZRWorld& GetWorld();
// The process's own world, current unless another is made current.
CZRWorld& GetProcessWorld();
// Makes the world current (borrowed); null makes the process's own world current again.
void SetCurrentWorld(CZRWorld* world);
// GetWorld().Reset(); for the game's end and for tests.
void ResetWorld();

// rotl(c, 1) XOR value, the fold every synchronised move uses; the same value goes into the
// "slots" state hash, so that lockstep compares the moves.
inline void FoldSyncChecksum(uint32_t value) {
    CZRWorld& w = GetWorld();
    uint32_t& c = w.State().syncChecksum;
    c = FoldHashWord(c, value);
    if (CZRGameHashes* h = w.GetHashes()) h->slots = FoldHashWord(h->slots, value);
}
