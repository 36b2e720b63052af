/*
 * Keeps map objects in per-cell linked lists and maintains the flag words that let searches skip
 * cells and rows. CellAt turns a point into a cell, which Link then fills; Unlink needs only the
 * object, since it remembers its cell. Writes that may add flags end in NoteRaise, which updates
 * the row word and the raise counter.
 */
#include "game/map/obj_grid.h"

#include "engine/core/debug_assert.h"

#include <algorithm>
#include <functional>

CZRObjGrid::CZRObjGrid(const TRect& bounds) : m_Bounds(bounds) {
    // The grid covers the map from (0, 0); a map reaching past 32767 is cut there, and points
    // beyond the cut have no cell.
    auto count = [](int32_t edge) {
        // Edges are inclusive, hence the + 1: edge 255 gives 1 cell, 256 gives 2, and 40000 would
        // give 157 but is cut to 128.
        if (edge < 0) return 0;
        return std::min(kCellsPerRow, edge / kCellSize + 1);
    };
    m_Cols = count(bounds.right);
    m_Rows = count(bounds.bottom);
    if (bounds.left > bounds.right || bounds.top > bounds.bottom) m_Cols = m_Rows = 0;
    // Rows of 128 slots whatever the width; only the rows the map has.
    const int32_t rows = m_Rows > 0 ? m_Rows : 1;
    // Even a grid without cells on the map allocates one row, so the arrays are never null.
    m_CellCount = kCellsPerRow * rows;
    m_Cells = new TObjCell[static_cast<size_t>(m_CellCount)];
    m_RowFlags = new uint32_t[static_cast<size_t>(rows)]();
}

CZRObjGrid::~CZRObjGrid() {
    // Objects may outlive the map: leave none pointing into the freed cells.
    const int32_t count = kCellsPerRow * (m_Rows > 0 ? m_Rows : 1);
    for (int32_t i = 0; i < count; ++i) {
        for (CZRGridObj* o = m_Cells[i].first; o;) {
            CZRGridObj* next = o->NextInCell;
            o->Cell = nullptr;
            o->NextInCell = o->PrevInCell = nullptr;
            o = next;
        }
    }
    delete[] m_Cells;
    delete[] m_RowFlags;
}

bool CZRObjGrid::IsOnMap(int32_t x, int32_t y) const {
    if (x < m_Bounds.left || x > m_Bounds.right || y < m_Bounds.top || y > m_Bounds.bottom) return false;
    // The sign test matters when the bounds start below zero: -5 / 256 truncates to 0 and would
    // pass as column 0.
    return x >= 0 && y >= 0 && x / kCellSize < m_Cols && y / kCellSize < m_Rows;
}

TObjCell* CZRObjGrid::CellAt(int32_t x, int32_t y) {
    if (!IsOnMap(x, y)) return nullptr;
    return &m_Cells[(y / kCellSize) * kCellsPerRow + x / kCellSize];
}

void CZRObjGrid::Link(TObjCell* cell, CZRGridObj* obj) {
    ZR_ASSERT(cell, "objects are linked into a cell of the map");
    ZR_ASSERT(!obj->Cell && !obj->NextInCell && !obj->PrevInCell, "an object stands in one cell at most");
    obj->Cell = cell;
    obj->NextInCell = nullptr;
    obj->PrevInCell = cell->last;
    if (cell->last) cell->last->NextInCell = obj;
    else cell->first = obj;
    cell->last = obj;
    cell->flags |= obj->dwFlags;
    NoteRaise(cell);
}

void CZRObjGrid::Unlink(CZRGridObj* obj) {
    TObjCell* cell = obj->Cell;
    if (!cell) return;
    ZR_ASSERT(obj->PrevInCell ? obj->PrevInCell->NextInCell == obj : cell->first == obj,
              "the object's older neighbour links to it");
    ZR_ASSERT(obj->NextInCell ? obj->NextInCell->PrevInCell == obj : cell->last == obj,
              "the object's newer neighbour links to it");
    if (obj->PrevInCell) obj->PrevInCell->NextInCell = obj->NextInCell;
    else cell->first = obj->NextInCell;
    if (obj->NextInCell) obj->NextInCell->PrevInCell = obj->PrevInCell;
    else cell->last = obj->PrevInCell;
    obj->NextInCell = obj->PrevInCell = nullptr;
    obj->Cell = nullptr;
    // Another member may carry the same bits, so the leaving object's flags cannot simply be
    // masked out.
    uint32_t f = 0;
    for (CZRGridObj* o = cell->first; o; o = o->NextInCell) f |= o->dwFlags;
    cell->flags = f;
}

void CZRObjGrid::RecalcFlags(TObjCell* cell) {
    if (!cell) return;
    uint32_t f = 0;
    for (CZRGridObj* o = cell->first; o; o = o->NextInCell) f |= o->dwFlags;
    cell->flags = f;
    NoteRaise(cell);
}

void CZRObjGrid::RaiseFlags(TObjCell* cell, uint32_t bits) {
    if (!cell) return;
    // Only the cell changes here; bits that the objects' own dwFlags lack vanish at the next
    // recompute.
    cell->flags |= bits;
    NoteRaise(cell);
}

bool CZRObjGrid::Holds(const TObjCell* cell) const {
    // std::less orders pointers even from unrelated arrays, where a plain < gives no dependable
    // answer.
    const std::less<const TObjCell*> before;
    return cell && !before(cell, m_Cells) && before(cell, m_Cells + m_CellCount);
}

void CZRObjGrid::NoteRaise(const TObjCell* cell) {
    ++m_Raises;
    // Cell index 130 lies in row 130 / 128 = 1. Bits are only added here, so flags a cell has lost
    // stay in the word until StoreRowFlags replaces it.
    if (Holds(cell)) m_RowFlags[(cell - m_Cells) / kCellsPerRow] |= cell->flags;
}
