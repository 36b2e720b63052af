// path_goals.h -- the goal set every path search aims at, and the free-place test.
//
// One static goal set serves all searches (they never overlap: everything runs on the game
// thread). A search begins it for a square around its target, adds points (single points or
// rings of 16 directions) and lets the finder close it. Closing drops every point that a
// standing unit or another unit's destination lock covers, and lists the free points in the
// order they were added.
//
// Storage is fixed: 132 x 132 cells of 16 map units, four points a cell, at most 1000 listed
// points, and per cell a count byte of the goal points in that cell and the three before it on
// its row, so the removal scan skips four empty cells at a time. Begin clears only the slots it
// listed, never the table. A square larger than the table is cut to 132 cells a side (points
// beyond are ignored like points outside the square); a point beyond the 1000th is ignored.
//
// Directions: direction i has the angle i x 0.3925 radians (a little under pi / 8); its cos and
// sin are fixed-point constants and ring points are computed in integers, so every computer
// adds the same rings.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CZRMapObj;

class CZRPathGoals {
public:
    static constexpr int32_t kCells = 132;
    static constexpr int32_t kSlots = 4;
    static constexpr int32_t kCountCols = kCells + 3;
    static constexpr int32_t kMaxListed = 1000;
    static constexpr int32_t kDirections = 16;

    CZRPathGoals();

    // The square of half-side r around (x, y) (corners ordered for a negative r), for the unit
    // (null: no free-place filter).
    void Begin(int32_t x, int32_t y, int32_t r, CZRMapObj* unit);
    void BeginRect(const TRect& rect, CZRMapObj* unit);
    // One goal point, when it lies on the map, on a free pass cell, inside the square and in a
    // cell with a free slot.
    void AddPoint(int32_t x, int32_t y);
    // The 16 points at distance r - 1 around (x, y); r = 0 adds (x, y) alone.
    void AddRing(int32_t x, int32_t y, int32_t r);
    // Closes the set: drops the covered points and builds the goal vector. Once per Begin.
    void Finish();

    const std::vector<TPoint>& GetGoals() const { return m_Goals; }
    TPoint GetNearest() const { return m_Nearest; }
    TPoint GetCentre() const { return m_Centre; }
    int32_t GetAdded() const { return m_Added; }
    bool IsFinished() const { return m_Finished; }
    CZRMapObj* GetUnit() const { return m_Unit; }
    // Cell square (map unit >> 4), both ends inclusive.
    const TRect& GetSquare() const { return m_Square; }
    // The first slot's point of a cell (absolute cell coordinates), or null when the cell lies
    // outside the square or holds no point.
    const TPoint* GetCellPoint(int32_t cx, int32_t cy) const;

    // The point at distance d in direction i (0 .. 15) from (x, y), each coordinate truncated
    // toward zero and clamped to 32 bits.
    static TPoint RingPoint(int32_t x, int32_t y, int32_t d, int32_t i);

private:
    TPoint& Slot(int32_t rc, int32_t rr, int32_t s) { return m_Cells[(rr * kCells + rc) * kSlots + s]; }
    void CountAdd(int32_t rc, int32_t rr, int32_t delta);
    void RemoveCovered(TPoint p, int32_t reach);

    TRect m_Square{0, 0, -1, -1};
    TPoint m_Centre{0, 0};
    TPoint m_Nearest{-1, -1};
    TPoint m_Cells[kCells * kCells * kSlots];
    uint8_t m_Counts[kCells][kCountCols];
    uint32_t m_Listed[kMaxListed];
    int32_t m_ListedCount = 0;
    CZRMapObj* m_Unit = nullptr;
    bool m_Finished = false;
    int32_t m_Added = 0;
    std::vector<TPoint> m_Goals;
};

// The one goal set of the process.
CZRPathGoals& GetPathGoals();
// Empties it (tests, game end): no listed point, no unit.
void ResetPathGoals();

// Whether the object keeps a goal point or a place from the current search unit: a living unit
// that stands (no moving flag) other than that unit, or a destination lock that the unit's own
// path does not hold.
bool IsGoalBlocker(CZRMapObj* obj);
// Makes the unit the current search unit (the tile search does it for its free-place tests).
void SetGoalSearchUnit(CZRMapObj* unit);
// Whether the circle of radius r around (x, y) is free of blockers for the unit (not null).
// Touching (distance = sum of radii) counts as free.
bool IsPlaceFree(CZRMapObj* unit, int32_t x, int32_t y, int32_t r);
// The search margin: 40, or for a water unit the radius of the class "ShipL" (40 without it).
int32_t GoalSearchMargin(const CZRMapObj* unit);
// Whether the unit's class is a water unit.
bool IsWaterUnit(const CZRMapObj* unit);
// Whether the pass grid of the current map marks the point blocked; points off the map count
// as blocked.
bool IsPassBlocked(int32_t x, int32_t y);
