// exploration.h -- what the players have explored, and what map
// objects ask of the fog of war and the exploration.
//
// CZRExploration is owned by the map and saved with it: per 1024 x 1024-unit slot a 2-bit state
// for each of the players 0..7 (0 unexplored, 1 treated as partly explored, 2 partly explored
// with a fine grid, 3 explored), and for partly explored slots a fine grid of 32-unit cells with
// levels 0..15 that only rise. Objects mark their sight circles (MarkCircle), scripts explore
// circles (ExploreCircle, whole slots at once where the circle covers them), a setting reveals
// everything (ExploreAll), and the fog darkens unexplored ground through ApplyToFog.
//
// Thread 13 tidies in the background, one player of one slot per run every 129 time units: a
// fine grid that reached 15 everywhere is dropped (the slot becomes explored), and a slot that is
// nearly explored (at most 102 cells below 15, its four corners still below) is completed by
// raising every cell below 15 by one on each visit. The changed grid remembers which fine grids
// a marking touched (pair 1) or which slots are being completed (pair 2), so the thread visits
// only those.
//
// This is game state: who has explored what decides object visibility for the rules, so every
// operation is integer arithmetic, the fine grids sit in maps ordered by slot origin, and the
// tidying cursor and the changed grid are saved with the rest so that a loaded game continues
// exactly as the unsaved one.
//
// The grids are square (dwsize = the map's longer side, rounded up to whole rows of the slot
// grid); slots whose origin lies at or beyond dwsize are never touched and lookups outside the
// grids answer "unexplored".
//
// The free functions are the hooks the objects use: until something installs them every point
// counts as explored and marking does nothing. InstallMapExplorationHooks routes them to the
// current map's exploration. Players above 7 see everything.
#pragma once

#include "engine/core/geometry.h"
#include "game/entity/zr_grid.h"
#include "object/threadable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

// The fog's target cells as the exploration lowers them: stride x rows 16-bit values, cell
// (i, j) covering origin + (16i, 16j).
struct TFogCells {
    uint16_t* cells = nullptr;
    int32_t stride = 0;
    int32_t rows = 0;
    TPoint origin{0, 0};
};

class CZRExploration : public CZRThreadable {
public:
    static constexpr uint32_t kSlotSize = 1024;
    static constexpr uint32_t kFineCell = 32;
    static constexpr int32_t kPlayers = 8;
    static constexpr uint32_t kThreadUpdate = 13;
    static constexpr uint32_t kUpdateInterval = 129;
    // Added to every sight radius: the soft edge of a marked circle lies outside the sight.
    static constexpr int32_t kEdgeWidth = 48;
    // A fine grid with at most this many cells below 15 and all four corners below 15 is
    // completed by the thread (a tenth of its 1024 cells).
    static constexpr uint32_t kCompleteBelow = 102;

    // The factory form (before Persist fills it).
    CZRExploration();
    // dwsize: the map width. On the game-state scheduler; no handle. The map calls
    // StartUpdates right after making it.
    explicit CZRExploration(uint32_t dwsize);
    ~CZRExploration() override;

    // Section "Exploration": the threadable part, "dwsize", "slotgrid", then the fine grid of
    // every partly explored slot and player as "explslot", then the tidying state: the changed
    // grid "changed" and the cursor "cursorx", "cursory", "cursorplayer". Loading requires the
    // saved dwsize to equal this one's, every grid its own size and the cursor inside the grid.
    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    // Schedules thread 13 at once.
    void StartUpdates();
    // Thread 13: one step of the tidying (see the header comment).
    void OnUpdate();

    // Marks a sight circle (radius widened by 48, soft edge) explored for the players of the
    // low 8 bits of the mask. Nothing for a radius of 0 or less or an empty mask.
    void MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask);
    // Explores a circle on request: slots the circle covers become explored at once, without
    // a fine grid; slots it meets are marked with levels computed directly.
    void ExploreCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask);
    bool IsExplored(TPoint p, int32_t player) const;
    // Every slot explored for every player; fine grids dropped, nothing left to tidy.
    void ExploreAll();
    // Lowers the fog's target cells of the map rectangle (both ends inclusive) to what the
    // player has explored: unexplored slots black (0), partly explored ones blended from the
    // fine levels (at most 15 x 1024). Nothing for players outside 0..7.
    void ApplyToFog(const TFogCells& fog, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    int32_t player) const;

    // The 2-bit state of a player in the slot of a point (0 outside the grid).
    uint32_t GetState(TPoint p, int32_t player) const;
    void SetState(TPoint p, int32_t player, uint32_t state);
    // The player's changed pair of the slot of a point (0 outside the grid).
    uint32_t GetChanged(TPoint p, int32_t player) const;
    // The player's fine grid of the slot whose origin is given, made (zero) when asked to.
    ZRGridExplFine* FineGrid(int32_t player, uint32_t slotX, uint32_t slotY, bool create);
    const ZRGridExplFine* FindFineGrid(int32_t player, uint32_t slotX, uint32_t slotY) const;
    size_t GetFineGridCount(int32_t player) const;
    uint32_t GetSize() const { return m_DwSize; }
    TPoint GetCursor() const { return TPoint{static_cast<int32_t>(m_CursorX), static_cast<int32_t>(m_CursorY)}; }

    // 1 when the slot square lies wholly inside the circle, 0 when it meets it, -1 when not.
    static int Classify(const TRect& slot, int32_t x, int32_t y, int64_t r);

private:
    using Key = std::pair<int16_t, int16_t>;
    bool InGrid(TPoint p) const;
    bool SlotOnMap(int64_t sx, int64_t sy) const;
    void SetPair(ZRGridExplSlot& grid, uint32_t sx, uint32_t sy, int32_t player, uint32_t pair);
    static uint32_t Pair(uint32_t value, int32_t player) { return (value >> (2 * player)) & 3u; }
    void DropFineGrid(int32_t player, uint32_t slotX, uint32_t slotY);
    // The per-player part of a marking of slot (sx, sy): creates, marks and flags. `mark`
    // writes the levels into a fine grid.
    template <class Mark> void MarkSlot(uint32_t sx, uint32_t sy, uint32_t playerMask, Mark&& mark);
    // Level 0..15 of the fine cell holding (x, y) of a slot neighbouring (or equal to) the one
    // being drawn: from the fine grid in state 2, 15 in state 3, else 0.
    uint32_t NeighbourLevel(int64_t x, int64_t y, int32_t player) const;
    bool NextCursorSlot();
    // Folds a marking (kind 1 sight, 2 script) into the "exploration" state hash.
    static void FoldCircle(uint32_t kind, int32_t x, int32_t y, int32_t radius, uint32_t playerMask);

    uint32_t m_DwSize = 0;
    ZRGridExplSlot m_Slots;
    ZRGridExplSlot m_Changed;
    std::map<Key, std::unique_ptr<ZRGridExplFine>> m_Fine[kPlayers];
    uint32_t m_CursorX = 0, m_CursorY = 0;
    int32_t m_CursorPlayer = 0;
};

struct TExplorationHooks {
    bool (*isExplored)(TPoint p, int32_t player) = nullptr;
    // Marks the sight circle for the players of the mask (the exploration widens it by 48).
    void (*markCircle)(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) = nullptr;
};

void SetExplorationHooks(const TExplorationHooks& hooks);
// Hooks that ask the current map's exploration (every point explored while there is no map).
void InstallMapExplorationHooks();
bool IsExplored(TPoint p, int32_t player);
void MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask);
