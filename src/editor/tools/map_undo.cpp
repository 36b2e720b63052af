/*
 * Keeps the undo history of map edits as copies of the grid cells inside a rectangle. Push copies
 * the cells before an edit changes them; Undo saves the present cells for Redo and then writes the
 * older ones back. Undone entries stay in m_Undo, with m_Undone counting them from the newest,
 * until the next Push discards them. Entries with the same stroke number can be undone or redone
 * together, and m_Bytes totals the budget size of both lists.
 */
#include "editor/tools/map_undo.h"

#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/terrain.h"

#include <algorithm>

namespace {

// Cell edges in map units. They must be powers of two, because Restore rounds coordinates with bit
// masks made from them.
constexpr uint32_t kTerrainCell = 64;
constexpr uint32_t kHeightCell = 32;
constexpr uint32_t kDecorCell = 64;
constexpr uint32_t kPassCell = 16;

// The budget's entry count for one grid (integer division, as the budget has always counted).
uint32_t BudgetEntries(const TRect& r, uint32_t cell) {
    // Edges are inclusive, hence the + 1 in the span. A span of 0 to 127 with 64-unit cells counts
    // 128 / 64 + 1 = 3 although it touches two cells, so this is a budget figure and not the
    // number of stored values.
    const uint32_t rows = static_cast<uint32_t>(r.bottom - r.top + 1) / cell + 1;
    const uint32_t cols = static_cast<uint32_t>(r.right - r.left + 1) / cell + 1;
    return rows * cols;
}

// Visits the point of every cell of a grid the rectangle touches, rows top first, each row left
// to right. Starting from the cell boundary keeps a cell whose first unit lies left of (or above)
// the rectangle but whose other units lie inside.
template <class Visit> void ForEachCell(const TRect& r, uint32_t cell, Visit&& visit) {
    // Clearing the low bits rounds down to a cell start, so 70 becomes 64 for 64-unit cells. This
    // needs a power of two and edges that are not negative.
    const uint32_t x0 = static_cast<uint32_t>(r.left) & ~(cell - 1);
    const uint32_t y0 = static_cast<uint32_t>(r.top) & ~(cell - 1);
    for (uint32_t y = y0; y <= static_cast<uint32_t>(r.bottom); y += cell)
        for (uint32_t x = x0; x <= static_cast<uint32_t>(r.right); x += cell) visit(x, y);
}

template <class Grid, class T> void Capture(const Grid& grid, const TRect& r, std::vector<T>* out) {
    if (!grid.HasCells()) return;
    ForEachCell(r, Grid::kCellSize, [&](uint32_t x, uint32_t y) { out->push_back(static_cast<T>(grid.Get(x, y))); });
}

// Must visit cells in the same order as Capture, since the values carry no coordinates. Cells
// beyond the stored values are left unchanged.
template <class Grid, class T> void Write(Grid& grid, const TRect& r, const std::vector<T>& cells) {
    if (!grid.HasCells()) return;
    size_t i = 0;
    ForEachCell(r, Grid::kCellSize, [&](uint32_t x, uint32_t y) {
        if (i < cells.size()) grid.Set(x, y, cells[i++]);
    });
}

std::unique_ptr<CZRMapUndo>& UndoSlot() {
    static std::unique_ptr<CZRMapUndo> undo;
    return undo;
}

}  // namespace

// Clamps the inclusive edges to the map: with a width of 1024, a right edge of 1030 becomes 1023.
// A rectangle wholly outside ends up inverted.
CZRMapSnapshot::CZRMapSnapshot(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t stroke, uint32_t flags)
    : m_Rect{std::max(left, 0), std::max(top, 0), std::min(right, static_cast<int32_t>(map.GetWidth()) - 1),
             std::min(bottom, static_cast<int32_t>(map.GetHeight()) - 1)},
      m_Flags(flags),
      m_Stroke(stroke) {
    // Going on with an inverted rectangle would turn a negative edge into a huge unsigned bound in
    // ForEachCell.
    if (IsEmpty()) return;
    CZRTerrain* terrain = map.GetTerrain();
    if ((flags & kUndoTerrain) && terrain) {
        Capture(terrain->GetTerrainGrid(), m_Rect, &m_Terrain);
        m_Size += BudgetEntries(m_Rect, kTerrainCell);
    }
    if ((flags & kUndoHeights) && terrain) {
        Capture(terrain->GetHeightGrid(), m_Rect, &m_Heights);
        m_Size += BudgetEntries(m_Rect, kHeightCell);
    }
    if (flags & kUndoDecors) {
        Capture(map.GetDecorGrid(), m_Rect, &m_Decors);
        // Decorations weigh double in the budget.
        m_Size += 2 * BudgetEntries(m_Rect, kDecorCell);
    }
    if (flags & kUndoPass) {
        Capture(map.GetPassGrid(), m_Rect, &m_Pass);
        m_Size += BudgetEntries(m_Rect, kPassCell);
    }
}

// Writes the saved grids first and then recomputes what depends on them, so light and passability
// are derived from the restored cells.
void CZRMapSnapshot::Restore(CZRMap& map) const {
    if (IsEmpty()) return;
    // A snapshot taken of a larger map than the current one must not write past its grids.
    if (m_Rect.right >= static_cast<int32_t>(map.GetWidth()) || m_Rect.bottom >= static_cast<int32_t>(map.GetHeight())) return;
    CZRTerrain* terrain = map.GetTerrain();
    if ((m_Flags & kUndoTerrain) && terrain) Write(terrain->GetTerrainGrid(), m_Rect, m_Terrain);
    if ((m_Flags & kUndoHeights) && terrain) Write(terrain->GetHeightGrid(), m_Rect, m_Heights);
    if (m_Flags & kUndoDecors) Write(map.GetDecorGrid(), m_Rect, m_Decors);
    if ((m_Flags & kUndoHeights) && terrain) {
        // A cell's light also depends on its right and lower neighbours, so the cells just left
        // of and above the rectangle change with it.
        const int32_t l = (m_Rect.left & ~static_cast<int32_t>(kHeightCell - 1)) - static_cast<int32_t>(kHeightCell);
        const int32_t t = (m_Rect.top & ~static_cast<int32_t>(kHeightCell - 1)) - static_cast<int32_t>(kHeightCell);
        ComputeLightGrid(terrain->GetHeightGrid(), terrain->GetLightGrid(), std::max(l, 0), std::max(t, 0), m_Rect.right,
                         m_Rect.bottom);
    }
    // Passability is rebuilt from the terrain only if the snapshot did not save it; a saved grid
    // is written back as it was.
    if ((m_Flags & kUndoTerrain) && !(m_Flags & kUndoPass) && terrain) {
        const int32_t mask = ~static_cast<int32_t>(kPassCell - 1);
        RebuildPassFromTerrain(map, m_Rect.left & mask, m_Rect.top & mask, m_Rect.right, m_Rect.bottom);
    }
    if (m_Flags & kUndoPass) Write(map.GetPassGrid(), m_Rect, m_Pass);
}

// Call this before changing the map, as it records the present cells. A new edit also ends the
// chance to redo.
void CZRMapUndo::Push(int32_t left, int32_t top, int32_t right, int32_t bottom, bool newStroke, uint32_t flags) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    // The undone entries are the newest ones, at the front, and describe a future that the new
    // edit replaces.
    for (; m_Undone > 0 && !m_Undo.empty(); --m_Undone) {
        m_Bytes -= m_Undo.front()->GetSize();
        m_Undo.pop_front();
    }
    m_Undone = 0;
    for (const auto& s : m_Redo) m_Bytes -= s->GetSize();
    m_Redo.clear();

    // Taken after the undone entries are gone. With a newest stroke of 4, a new stroke gets 5 and
    // a continued one stays 4.
    const uint32_t stroke = (m_Undo.empty() ? 0 : m_Undo.front()->GetStroke()) + (newStroke ? 1 : 0);
    auto snapshot = std::make_unique<CZRMapSnapshot>(*map, left, top, right, bottom, stroke, flags);
    m_Bytes += snapshot->GetSize();
    // Drops the oldest entries first. The new snapshot is added afterwards, so it is kept even if
    // it exceeds the budget alone.
    while (m_Bytes > m_Budget && !m_Undo.empty()) {
        m_Bytes -= m_Undo.back()->GetSize();
        m_Undo.pop_back();
    }
    m_Undo.push_front(std::move(snapshot));
}

void CZRMapUndo::AddRestored(const TRect& r) {
    // An empty area is replaced, not merged, because its 0, 0 corner would stretch the union to
    // the map's origin.
    if (m_Restored.left > m_Restored.right || m_Restored.top > m_Restored.bottom) {
        m_Restored = r;
        return;
    }
    m_Restored.left = std::min(m_Restored.left, r.left);
    m_Restored.top = std::min(m_Restored.top, r.top);
    m_Restored.right = std::max(m_Restored.right, r.right);
    m_Restored.bottom = std::max(m_Restored.bottom, r.bottom);
}

// Steps back from newest to oldest, so where snapshots of a stroke overlap, the earliest state is
// written last and wins.
bool CZRMapUndo::Undo(bool wholeStroke) {
    CZRMap* map = GetCurrentMap();
    if (!map || m_Undone >= m_Undo.size()) return false;
    m_Restored = TRect{0, 0, -1, -1};
    const uint32_t stroke = m_Undo[m_Undone]->GetStroke();
    while (m_Undone < m_Undo.size()) {
        const CZRMapSnapshot& s = *m_Undo[m_Undone];
        if (s.GetStroke() != stroke) break;
        const TRect& r = s.GetRect();
        // The present cells must be saved before Restore overwrites them, with the same rectangle
        // and flags, so that Redo can bring them back.
        auto current = std::make_unique<CZRMapSnapshot>(*map, r.left, r.top, r.right, r.bottom, s.GetStroke(), s.GetFlags());
        m_Bytes += current->GetSize();
        m_Redo.push_front(std::move(current));
        if (!s.IsEmpty()) AddRestored(r);
        s.Restore(*map);
        ++m_Undone;
        if (!wholeStroke) break;
    }
    return true;
}

// The front of m_Redo is the latest undone step, so edits return in their original order. The undo
// entry is still in m_Undo and becomes available again when m_Undone drops.
bool CZRMapUndo::Redo(bool wholeStroke) {
    CZRMap* map = GetCurrentMap();
    if (!map || m_Undone == 0 || m_Redo.empty()) return false;
    m_Restored = TRect{0, 0, -1, -1};
    const uint32_t stroke = m_Redo.front()->GetStroke();
    while (m_Undone > 0 && !m_Redo.empty()) {
        const CZRMapSnapshot& s = *m_Redo.front();
        if (s.GetStroke() != stroke) break;
        if (!s.IsEmpty()) AddRestored(s.GetRect());
        s.Restore(*map);
        // The size is read before pop_front, which destroys the snapshot s refers to.
        m_Bytes -= s.GetSize();
        m_Redo.pop_front();
        --m_Undone;
        if (!wholeStroke) break;
    }
    return true;
}

void CZRMapUndo::Clear() {
    m_Undo.clear();
    m_Redo.clear();
    m_Bytes = 0;
    m_Undone = 0;
    m_Restored = TRect{0, 0, -1, -1};
}

CZRMapUndo* GetMapUndo() { return UndoSlot().get(); }

// Takes ownership and destroys the previous history, so pointers from GetMapUndo become invalid;
// passing null leaves no history.
void SetMapUndo(std::unique_ptr<CZRMapUndo> undo) { UndoSlot() = std::move(undo); }
