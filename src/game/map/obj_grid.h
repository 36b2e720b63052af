// obj_grid.h -- the object grid: which map objects stand in which 256 x 256 cell of the map.
//
// The grid is the map's slot grid (CZRMapSlot = TObjCell): rows of 128 cells
// whatever the map's width (so it covers at most 32768 map units each way), as many rows as the
// map's height needs; the cell of (x, y) is row y / 256, column x / 256, index row x 128 + column. Each cell keeps its objects in a doubly linked list,
// oldest first, and the OR of their flags words, so a search can skip a cell whose flags do not
// meet its mask. Invariant: a cell's flags are always the OR of its members' flags; setting bits
// ORs them in, clearing bits or unlinking recomputes the cell.
//
// Each row of cells also keeps a summary word, a superset of the OR of its cells' flags: every
// write that may raise a cell's flags ORs them into the row's word too (Link, RecalcFlags,
// RaiseFlags, members of the grid that holds the cell), and a walk over a whole row that met no raise on the way stores the row's exact OR
// back, so that the word stays close to the truth when bits go. A walk skips every row whose word
// misses its mask: a player's objects stand on few of the map's rows.
//
// A point that lies outside the map's bounds has no cell: the object stands off the map. Outside
// data (map files, saved games, scripts) may name any point, so no point ever indexes outside
// the grid.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

struct TObjCell;

// The part of a map object that the grid links. Map objects derive from it first of all.
class CZRGridObj {
public:
    int32_t x = -1;
    int32_t y = -1;
    uint32_t dwFlags = 0x80000000u;
    TObjCell* Cell = nullptr;
    CZRGridObj* NextInCell = nullptr;  // newer neighbour
    CZRGridObj* PrevInCell = nullptr;  // older neighbour
};

struct TObjCell {
    CZRGridObj* first = nullptr;  // oldest
    CZRGridObj* last = nullptr;   // newest
    uint32_t flags = 0;
};
using CZRMapSlot = TObjCell;

class CZRObjGrid {
public:
    static constexpr int32_t kCellSize = 256;
    static constexpr int32_t kCellsPerRow = 128;

    // bounds: the map's playable rectangle, edges inclusive; only points inside it get a cell.
    explicit CZRObjGrid(const TRect& bounds);
    ~CZRObjGrid();
    CZRObjGrid(const CZRObjGrid&) = delete;
    CZRObjGrid& operator=(const CZRObjGrid&) = delete;

    // The cell of a point, or null when the point is off the map.
    TObjCell* CellAt(int32_t x, int32_t y);
    bool IsOnMap(int32_t x, int32_t y) const;
    const TRect& GetBounds() const { return m_Bounds; }

    // Whether the cell is one of this grid's.
    bool Holds(const TObjCell* cell) const;

    // The writes that may raise a cell's flags also OR them into the cell's row word. A cell of
    // another grid (or of none) takes the flags alone.
    // Appends the object at the end of the cell's list and ORs its flags into the cell.
    void Link(TObjCell* cell, CZRGridObj* obj);
    // Recomputes the cell's flags from its members; null: nothing.
    void RecalcFlags(TObjCell* cell);
    // ORs bits into the cell's flags; null: nothing.
    void RaiseFlags(TObjCell* cell, uint32_t bits);
    // Takes the object out of its cell (if any), clears its links and recomputes the cell. The
    // cell can only lose flags, so no grid is needed: its row word stays a superset.
    static void Unlink(CZRGridObj* obj);

    // The row's summary word: every flag set in one of its cells is set here (maybe more).
    uint32_t GetRowFlags(int32_t row) const { return m_RowFlags[row]; }
    // A walk that read every cell of the row, and saw no raise anywhere meanwhile, stores their
    // OR (see GetRaiseCount).
    void StoreRowFlags(int32_t row, uint32_t flags) { m_RowFlags[row] = flags; }
    // Counts the writes that may have raised a cell's flags in this grid: a walk compares it
    // before and after a row to know that the OR it read is still whole.
    uint32_t GetRaiseCount() const { return m_Raises; }

    // Hands every object inside the circle (squared distance <= r x r, 64-bit) whose flags meet
    // the mask to the visitor, walking only cells within the circle's bounds whose flags meet
    // the mask, row by row, each cell oldest first. The visitor answers true to stop; the walk
    // answers whether it was stopped. The visitor must not move or unlink objects.
    template <class F> bool EnumInCircle(int32_t cx, int32_t cy, int32_t r, uint32_t mask, F&& visit);

    // Every cell in row order (columns 0..127 of rows 0..GetRows()-1); for walks and checks.
    TObjCell* GetCell(int32_t col, int32_t row) { return &m_Cells[row * kCellsPerRow + col]; }
    int32_t GetRows() const { return m_Rows; }
    int32_t GetCols() const { return m_Cols; }

private:
    // The cell's row word takes the cell's flags (when the cell is this grid's); counts a raise.
    void NoteRaise(const TObjCell* cell);

    TRect m_Bounds;
    int32_t m_Cols = 0;
    int32_t m_Rows = 0;
    int32_t m_CellCount = 0;
    TObjCell* m_Cells = nullptr;
    uint32_t* m_RowFlags = nullptr;
    uint32_t m_Raises = 0;
};

template <class F> bool CZRObjGrid::EnumInCircle(int32_t cx, int32_t cy, int32_t r, uint32_t mask, F&& visit) {
    if (m_Cols == 0 || r < 0) return false;
    // Clip the circle's box to the covered area in 64 bits: centre and radius come from data.
    auto clampCell = [](int64_t v, int32_t count) -> int32_t {
        if (v < 0) return 0;
        int64_t c = v / kCellSize;
        return c >= count ? count - 1 : static_cast<int32_t>(c);
    };
    const int64_t left = static_cast<int64_t>(cx) - r, right = static_cast<int64_t>(cx) + r;
    const int64_t top = static_cast<int64_t>(cy) - r, bottom = static_cast<int64_t>(cy) + r;
    if (right < 0 || bottom < 0) return false;
    const int32_t c0 = clampCell(left, m_Cols), c1 = clampCell(right, m_Cols);
    const int32_t r0 = clampCell(top, m_Rows), r1 = clampCell(bottom, m_Rows);
    if (left >= static_cast<int64_t>(m_Cols) * kCellSize || top >= static_cast<int64_t>(m_Rows) * kCellSize)
        return false;
    const int64_t r2 = static_cast<int64_t>(r) * r;
    for (int32_t row = r0; row <= r1; ++row) {
        for (int32_t col = c0; col <= c1; ++col) {
            TObjCell& cell = m_Cells[row * kCellsPerRow + col];
            if ((cell.flags & mask) == 0) continue;
            for (CZRGridObj* o = cell.first; o; o = o->NextInCell) {
                if ((o->dwFlags & mask) == 0) continue;
                const int64_t dx = static_cast<int64_t>(o->x) - cx, dy = static_cast<int64_t>(o->y) - cy;
                if (dx * dx + dy * dy > r2) continue;
                if (visit(o)) return true;
            }
        }
    }
    return false;
}
