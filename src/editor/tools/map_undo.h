// map_undo.h -- undo and redo of map-region edits for the editor's brushes.
//
// Before a brush changes the map's grids it pushes a snapshot of the rectangle the change will
// touch. Snapshots are grouped into strokes (one press-drag-release); undo and redo act on whole
// strokes. Each snapshot names its grids by flag:
//   1 terrain types (64-unit cells, one byte each), 2 heights (32, one byte),
//   4 decorations (64, two bytes), 8 passability (16, one byte).
// The rectangle is inclusive and clamped to the map: left and top at 0, right and bottom at
// width - 1 and height - 1 (a grid cell past the last column would be the next row's first).
// Every cell a rectangle touches is kept, also where its edges are not on a cell boundary.
//
// The stack's bytes are bounded by a budget that only Push enforces: it drops the oldest
// snapshots until the count fits, but always keeps the one being pushed. The snapshots Undo
// moves to the redo list count towards the bytes held and never evict anything. Any Push after
// an undo discards the redo history and the undone snapshots.
//
// The edit mode owns one stack (budget kMapUndoBudget) while it runs; everything works on the
// current map, and does nothing without one.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CZRMap;

enum : uint32_t {
    kUndoTerrain = 1,
    kUndoHeights = 2,
    kUndoDecors = 4,
    kUndoPass = 8,
};

constexpr uint32_t kMapUndoBudget = 4194304;

class CZRMapSnapshot {
public:
    // Captures the grids named by the flags over the rectangle clamped to the map.
    CZRMapSnapshot(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t stroke, uint32_t flags);

    // Writes the cells back: terrain, heights, decorations; then the light from the heights when
    // they were restored, the pass bits from the terrain when terrain came back without them;
    // last the pass cells when held.
    void Restore(CZRMap& map) const;
    // The budget size: over the flags, ((bottom - top + 1) / cell + 1) x ((right - left + 1) /
    // cell + 1) entries, two bytes each for decorations and one for the others; 0 when the
    // clamped rectangle is empty.
    uint32_t GetSize() const { return m_Size; }

    const TRect& GetRect() const { return m_Rect; }
    uint32_t GetStroke() const { return m_Stroke; }
    uint32_t GetFlags() const { return m_Flags; }
    bool IsEmpty() const { return m_Rect.left > m_Rect.right || m_Rect.top > m_Rect.bottom; }

private:
    TRect m_Rect;
    uint32_t m_Flags;
    uint32_t m_Stroke;
    uint32_t m_Size = 0;
    std::vector<uint8_t> m_Terrain;
    std::vector<uint8_t> m_Heights;
    std::vector<uint16_t> m_Decors;
    std::vector<uint8_t> m_Pass;
};

class CZRMapUndo {
public:
    explicit CZRMapUndo(uint32_t budget) : m_Budget(budget) {}

    // Snapshots the rectangle of the current map; the stroke is the newest snapshot's (0 for
    // none), plus one for a new stroke.
    void Push(int32_t left, int32_t top, int32_t right, int32_t bottom, bool newStroke, uint32_t flags);
    void PushSquare(int32_t x, int32_t y, int32_t halfWidth, bool newStroke, uint32_t flags) {
        Push(x - halfWidth, y - halfWidth, x + halfWidth, y + halfWidth, newStroke, flags);
    }
    // Undoes the newest stroke not yet undone (or one snapshot of it); false when nothing is left.
    bool Undo(bool wholeStroke);
    // Redoes the next undone stroke (or one snapshot of it); false when nothing is undone.
    bool Redo(bool wholeStroke);
    void Clear();

    // The union of the rectangles the last Undo or Redo wrote, for the brushes to redraw;
    // empty (left > right) when it wrote nothing.
    const TRect& GetRestoredArea() const { return m_Restored; }

    uint64_t GetBytes() const { return m_Bytes; }
    uint32_t GetBudget() const { return m_Budget; }
    size_t GetUndoCount() const { return m_Undo.size(); }
    size_t GetRedoCount() const { return m_Redo.size(); }
    size_t GetUndoneCount() const { return m_Undone; }

private:
    void AddRestored(const TRect& r);

    std::deque<std::unique_ptr<CZRMapSnapshot>> m_Undo;  // newest first
    std::deque<std::unique_ptr<CZRMapSnapshot>> m_Redo;  // next to redo first
    uint64_t m_Bytes = 0;
    uint32_t m_Budget;
    size_t m_Undone = 0;  // the first entries of m_Undo that are undone
    TRect m_Restored{0, 0, -1, -1};
};

// The edit mode's stack: made at its start, deleted at its end; null otherwise.
CZRMapUndo* GetMapUndo();
// Replaces the stack (null deletes it).
void SetMapUndo(std::unique_ptr<CZRMapUndo> undo);
