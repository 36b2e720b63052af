// tile_pathfinder.h -- the tile path finder: A* on the map's 16-unit tiles.
//
// Nodes live in 8 x 8 blocks indexed directly by tile, allocated on first touch and reset
// between searches; every 16th search frees them all to bound memory. Each search expands at
// most 8000 nodes. Costs are fixed point, 131072 to a tile step; the estimate is the straight
// tile distance to the goal set's nearest point (a correctly rounded square root, the same on
// every computer). The open list is an array heap keyed by the unsigned sum h + g: pop fills
// the hole from the smaller child (the right one on equal keys) down to a leaf and moves the last
// entry up into place, so every computer expands the same nodes in the same order. A node reached
// again at the same cost is re-parented only when its tile's x XOR y is odd.
//
// Saved form (class id 68): "SafeLinearize"; the blocks are not saved.
#pragma once

#include "engine/core/geometry.h"
#include "game/map/zr_grid.h"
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
    // Node blocks allocated now, and node expansions of the last search (for tests and figures).
    size_t GetAllocatedBlocks() const;
    int32_t GetLastExpansions() const { return m_LastExpansions; }

private:
    struct TNode {
        int32_t tx, ty;
        uint32_t h;
        uint32_t g;
        TNode* parent;
    };
    struct TBlock {
        uint32_t search;  // the search that last reset the nodes
        TNode nodes[64];
    };
    TNode* NodeAt(int32_t tx, int32_t ty);
    void Push(TNode* n);
    TNode* Pop();
    static uint32_t Key(const TNode* n) { return n->h + n->g; }
    uint32_t Estimate(int32_t tx, int32_t ty) const;
    void FreeBlocks();

    std::vector<TBlock*> m_Blocks;
    int32_t m_Side = 0;
    int32_t m_Stride = 0;
    uint32_t m_SearchCount = 0;
    int32_t m_SafeLinearize = 0;
    std::vector<TNode*> m_Heap;
    TPoint m_TargetTile{0, 0};
    // The pass grid of the search under way, and the last tile row and column inside the map.
    const ZRGridPass* m_Pass = nullptr;
    int32_t m_LastTx = -1, m_LastTy = -1;
    int32_t m_LastExpansions = 0;
};

// The gates' part in path finding (the gates fill it in; until then no gate takes part).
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
// Null: no gate takes part (the default).
void SetPathGates(IZRPathGates* gates);
IZRPathGates* GetPathGates();
