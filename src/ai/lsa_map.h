// lsa_map.h -- land and sea areas (LSAs): the connected free parts of the map, as the computer
// players see them.
//
// The pass grid's free 16-unit cells are flood-filled into areas, first from cells over water
// terrain (code 13), then from cells over land; a fill crosses land and water alike, only blocked
// cells bound it. A fill that counts fewer than 256 cells (the first cell it enters in each
// 128-unit slot is not counted) is dropped. Each 128-unit slot belongs to the first fill that
// entered it (none when that fill was dropped). An area is water when more than half its slots
// have water under their centre (exactly half is land). Land areas touch only sea areas and the
// other way round; the distance between two areas is the number of land-sea crossings on the
// shortest chain of touching areas, 0xFFFF when there is none.
//
// Index 0 of the area list is "no area": type 0, no neighbours, no distances.
#pragma once

#include "game/entity/zr_grid.h"

#include <cstdint>
#include <vector>

// The map data the analysis reads: the map's extent in map units, its pass grid (1 = blocked) and
// its terrain codes (64-unit cells). Cells the grids do not cover count as blocked and as land.
struct TZRAIMapGrids {
    uint32_t width = 0;
    uint32_t height = 0;
    const ZRGridPass* pass = nullptr;
    const ZRGridNibble* terrain = nullptr;

    static constexpr uint32_t kWater = 13;
    // The terrain code at a map point, clamped to the terrain grid; 0 without one.
    uint32_t TerrainAt(int64_t x, int64_t y) const;
    bool IsWaterAt(int64_t x, int64_t y) const { return TerrainAt(x, y) == kWater; }
    // Whether the 16-unit cell holding the point is blocked (outside the pass grid: blocked).
    bool IsBlocked(uint32_t x, uint32_t y) const;
};

// One land or sea area.
struct TZRLSA {
    enum : int32_t { kNone = 0, kWater = 1, kLand = 2 };
    int32_t type = kNone;
    uint32_t coverage = 0;           // the cells its fill counted
    std::vector<uint16_t> adj;       // neighbouring areas, ascending (adjcount = size)
    std::vector<uint16_t> dists;     // hop count per area index; empty for area 0
    int32_t shipneed[16] = {};
    int32_t shipcount[16] = {};
    std::vector<uint16_t> ships;     // ship handles counted in the area, in order

    bool operator==(const TZRLSA& o) const;
};

class CZRLSAMap {
public:
    static constexpr uint32_t kSlotSize = 128;
    static constexpr uint32_t kCellSize = 16;
    static constexpr uint32_t kMinCells = 256;
    static constexpr uint16_t kUnreachable = 0xFFFF;

    // The result of one fill.
    struct TFill {
        uint16_t index = 0;
        uint32_t cells = 0;       // counted cells
        uint32_t slots = 0;       // slots it owns
        uint32_t waterSlots = 0;  // of those, slots with water under their centre
    };

    // Runs the whole analysis; the areas replace `lsas` (index 0 the empty area).
    void Build(const TZRAIMapGrids& grids, std::vector<TZRLSA>* lsas);

    uint16_t GetSlotResX() const { return m_SlotResX; }
    uint16_t GetSlotResY() const { return m_SlotResY; }
    // The area of every slot, row by row (0: none).
    const std::vector<uint16_t>& GetSlots() const { return m_Slots; }
    uint16_t GetSlotLSA(int32_t sx, int32_t sy) const { return m_Slots[static_cast<size_t>(sy) * m_SlotResX + sx]; }
    const std::vector<TFill>& GetFills() const { return m_Fills; }
    bool IsBuilt() const { return m_Built; }

    // The slot grid's size for a map extent: ((side - 1) / 128) + 1 (0 for an empty side).
    static uint16_t SlotRes(uint32_t side) { return side ? static_cast<uint16_t>((side - 1) / kSlotSize + 1) : 0; }

private:
    void SizeTo(uint32_t width, uint32_t height);
    void FillPass(const TZRAIMapGrids& grids, bool water);
    void FloodFill(uint32_t startCell, uint16_t index);
    void BuildLSAs(const TZRAIMapGrids& grids, std::vector<TZRLSA>* lsas);

    uint32_t m_CellsX = 0, m_CellsY = 0;
    uint16_t m_SlotResX = 0, m_SlotResY = 0;
    std::vector<uint16_t> m_Slots;
    std::vector<uint8_t> m_Owned;        // per slot: given to a fill
    std::vector<uint8_t> m_Work;         // per cell: blocked or visited
    std::vector<uint32_t> m_Entered;     // per slot: the number of the last fill that entered it
    uint32_t m_FillNumber = 0;           // counts every fill, kept ones and dropped ones
    std::vector<uint32_t> m_Queue;       // cells of the running fill
    std::vector<uint32_t> m_FillSlots;   // slots entered by the running fill, in order
    std::vector<uint32_t> m_OwnedNow;    // slots the running fill came to own
    std::vector<TFill> m_Fills;
    bool m_Built = false;
};
