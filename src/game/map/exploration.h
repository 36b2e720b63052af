// exploration.h -- what the players have explored, and what map
// objects ask of the fog of war and the exploration.
//
// CZRExploration is owned by the map and saved with it: per 1024 x 1024-unit slot a 2-bit state
// for each of the players 0..7 (0 unexplored, 1 treated as partly explored, 2 partly explored
// with a fine grid, 3 explored), and for partly explored slots a fine grid of 32-unit cells with
// levels 0..15. This version keeps the state, answers IsExplored, explores everything and saves
// and loads; the markings, the fog step and the tidying thread 13 are still to come.
//
// The grids are square (dwsize = the map width, rounded up to whole rows of the slot grid);
// lookups outside them answer "unexplored" (maps taller than wide have no state below).
//
// The free functions are the hooks the objects use: until something installs them every point
// counts as explored and marking does nothing. Players above 7 see everything.
#pragma once

#include "engine/core/geometry.h"
#include "game/map/zr_grid.h"
#include "object/threadable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class CZRExploration : public CZRThreadable {
public:
    static constexpr uint32_t kSlotSize = 1024;
    static constexpr int32_t kPlayers = 8;
    static constexpr uint32_t kThreadUpdate = 13;

    // The factory form (before Persist fills it).
    CZRExploration();
    // dwsize: the map width. On the game-state scheduler; no handle.
    explicit CZRExploration(uint32_t dwsize);
    ~CZRExploration() override;

    // Section "Exploration": the threadable part, "dwsize", "slotgrid", then the fine grid of
    // every partly explored slot and player as "explslot". Loading requires the saved dwsize to
    // equal this one's (lookups would leave the grids otherwise) and every grid its own size.
    void Persist(CZRPersistStream& stream) override;
    uint32_t GetMaxThreads() override { return 1; }

    bool IsExplored(TPoint p, int32_t player) const;
    // Every slot explored for every player; fine grids dropped.
    void ExploreAll();
    // The 2-bit state of a player in the slot of a point (0 outside the grid).
    uint32_t GetState(TPoint p, int32_t player) const;
    void SetState(TPoint p, int32_t player, uint32_t state);
    // The player's fine grid of the slot whose origin is given, made (zero) when asked to.
    ZRGridExplFine* FineGrid(int32_t player, uint32_t slotX, uint32_t slotY, bool create);
    uint32_t GetSize() const { return m_DwSize; }

private:
    using Key = std::pair<int16_t, int16_t>;
    bool InGrid(TPoint p) const;

    uint32_t m_DwSize = 0;
    ZRGridExplSlot m_Slots;
    std::map<Key, std::unique_ptr<ZRGridExplFine>> m_Fine[kPlayers];
};

struct TExplorationHooks {
    bool (*isExplored)(TPoint p, int32_t player) = nullptr;
    // Marks the circle (widened by 48) explored for the players of the mask.
    void (*markCircle)(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) = nullptr;
};

void SetExplorationHooks(const TExplorationHooks& hooks);
bool IsExplored(TPoint p, int32_t player);
void MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask);
