// tile_pathfinder.h -- the tile path finder: A* on the map's 16-unit tiles.
//
// Nodes live in 8 x 8 blocks indexed directly by tile (a flat table, one slot per block), taken
// on first touch and reset when a search first touches them. Every 16th search empties the
// table; the blocks go to a free list that keeps as many as the 16 searches before it used and
// gives the rest back, so node memory follows the recent need instead of growing without end.
// Each search expands at most 8000 nodes. Costs are fixed point, 131072 to a tile step; the
// estimate is the straight tile distance to the goal set's nearest point (a correctly rounded
// square root, the same on every computer).
//
// The open list is an array heap keyed by the unsigned sum h + g: pop fills the hole from the
// smaller child (the right one on equal keys) down to a leaf and moves the last entry up into
// place, so every computer expands the same nodes in the same order. Entries carry their node's
// key: a node whose key changes while it sits in the heap (its cost drops, or the target tile,
// the only node that can sit there twice, opens or closes) has its entries rewritten in place,
// never moved. A node reached again at the same cost is re-parented only when its tile's x XOR y
// is odd.
//
// Saved form (class id 68): "SafeLinearize"; the blocks are not saved.
#pragma once

#include "engine/core/geometry.h"
#include "game/entity/zr_grid.h"
#include "game/movement/pathfinder.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRTilePathfinder : public CZRPathfinder {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kBudget = 8000;
    static constexpr uint32_t kStepCost = 131072;

    // Sized for the current map (no map: no tiles).
    CZRTilePathfinder();
    ~CZRTilePathfinder() override;

    void Persist(CZRPersistStream& stream) override;
    bool FindPath(int32_t x, int32_t y, int32_t radius, int32_t radius2, CZRMapObj* unit, CZRSPath* path) override;
    void OpenGate(CZRMapObj* gate) override;
    void CloseGate(CZRMapObj* gate) override;

    // The A* from (x, y) toward the goal set's goal points; the tile list runs from the start
    // tile. Answers the status (0 reached, 2 not); *end gets the end point.
    int32_t TileSearch(int32_t x, int32_t y, CZRMapObj* unit, std::vector<TPoint>* tiles, TPoint* end);

    int32_t GetSafeLinearize() const { return m_SafeLinearize; }
    void SetSafeLinearize(int32_t on) { m_SafeLinearize = on; }
    uint32_t GetSearchCount() const { return m_SearchCount; }
    // Node blocks in the table now, blocks held spare for the searches to come, and node
    // expansions of the last search (0 when FindPath answered by a direct line; for tests and
    // figures).
    size_t GetAllocatedBlocks() const;
    size_t GetSpareBlocks() const { return m_Spare.size(); }
    int32_t GetLastExpansions() const override { return m_LastExpansions; }
    // For tests: the searches append every expanded tile, in order (null: none kept).
    void SetExpansionTrace(std::vector<TPoint>* trace) { m_Trace = trace; }

private:
    // h: 0 never opened, 0xFFFFFFFF closed, else the estimate (0 too on the target tile);
    // g: 0xFFFFFFFF unreached.
    struct TNode {
        uint32_t h;
        uint32_t g;
    };
    struct TBlock {
        uint32_t search;     // the search that last reset the nodes
        uint8_t parent[64];  // the step that reached the node, in neighbour order (kNoParent: none)
        TNode nodes[64];
    };
    // A heap entry: the node's key h + g and its tile (y << 16 | x).
    struct TEntry {
        uint32_t key;
        uint32_t tile;
    };
    static constexpr uint8_t kNoParent = 0xFF;
    static constexpr uint32_t kNoTile = 0xFFFFFFFFu;

    // The block holding the tile, taken and reset for this search when needed (null: no memory).
    TBlock* TouchBlock(int32_t tx, int32_t ty);
    TBlock* TakeBlock(TBlock*& slot);
    // The block of a tile this search has touched.
    TBlock* BlockOf(uint32_t tile) const {
        return m_Blocks[static_cast<size_t>(tile >> 19) * static_cast<size_t>(m_Stride) + ((tile & 0xFFFFu) >> 3)];
    }
    static uint32_t NodeIndex(uint32_t tile) { return (tile & 7u) + 8u * ((tile >> 16) & 7u); }
    uint32_t ParentOf(uint32_t tile) const;
    void Push(TEntry e);
    TEntry Pop();
    void Rekey(uint32_t tile, uint32_t key, bool all);
    uint32_t Estimate(int32_t tx, int32_t ty) const;
    // Empties the table into the free list and trims the list to what the table held.
    void ReleaseBlocks();
    void FreeBlocks();

    std::vector<TBlock*> m_Blocks;
    std::vector<uint32_t> m_Used;     // table slots holding a block
    std::vector<TBlock*> m_Spare;     // blocks out of the table, ready for reuse
    int32_t m_Side = 0;
    int32_t m_Stride = 0;
    uint32_t m_SearchCount = 0;
    int32_t m_SafeLinearize = 0;
    std::vector<TEntry> m_Heap;       // capacity for a whole search; m_HeapSize entries in use
    size_t m_HeapSize = 0;
    TPoint m_TargetTile{0, 0};
    int32_t m_LastExpansions = 0;
    std::vector<TPoint>* m_Trace = nullptr;
};

// The gates' part in path finding, held by the world (GetWorld().Hooks().pathGates): the gates
// fill it in; while it is null no gate takes part.
class IZRPathGates {
public:
    virtual ~IZRPathGates() = default;
    // Marks the tiles along the gate's passage blocked (keeping their former bits) / puts them back.
    virtual void ClearPassable(CZRMapObj* gate) = 0;
    virtual void SetPassable(CZRMapObj* gate) = 0;
    // The two passage points; false when the object is no gate.
    virtual bool GetPassage(CZRMapObj* gate, TPoint* a, TPoint* b) = 0;
    virtual bool IsFullyOpen(CZRMapObj* gate) = 0;
    virtual bool IsPassable(CZRMapObj* gate) = 0;
    virtual int32_t GetState(CZRMapObj* gate) = 0;
    virtual int32_t GetEnemiesAround(CZRMapObj* gate) = 0;
    virtual int32_t GetDamageState(CZRMapObj* gate) = 0;
    // Whether the gate's owner marks the player as friend.
    virtual bool IsFriendlyTo(CZRMapObj* gate, int32_t player) = 0;
    // The name of the gate's current behaviour method ("" when none).
    virtual std::string GetMethodName(CZRMapObj* gate) = 0;
};
