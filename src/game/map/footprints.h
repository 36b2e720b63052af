// footprints.h -- the map's pass grid: footprints of objects and decorations, terrain rules,
// the fixed border, and the placement test used when a building is put down.
//
// The pass grid (16-unit cells, set = blocked) has three writers: the terrain types (not
// passable, water edges, and free land next to deep water), the footprints of objects and
// decorations (a 2048 x 2048-unit one-bit grid per graphics entity whose cell (fx, fy) stands
// for the map offset (fx - 1016, 1032 - fy) from the object's position: rows run northward),
// and a fixed border round the map. Every point is tested against the map (and every footprint
// cell against the footprint grid) before a grid is read or written, so data that names any
// position never indexes outside a grid.
//
// Two small process-wide tables are built here: the cell offset table (the 256 sub-positions of
// a 64-unit decoration cell, in steps of 4) and the distance mask (21 x 21 rounded-up distances
// for offsets -10..10), read by decorations, the minimap, the terrain brushes and the water rules.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class CZRMap;
class CZRMapObj;
class Entity;
class ZRGridBase;

constexpr uint32_t kTerrainDeepWater = 13;
constexpr uint32_t kTerrainShallowWater = 12;
constexpr uint32_t kTerrainRaisedWater = 11;  // a water cell whose ground was raised above 0
constexpr uint32_t kObjFlagUnit = 0x400000u;
constexpr uint32_t kObjFlagBuilding = 0x800000u;

// The footprint bounds value of an entity whose bounds are not computed yet.
constexpr int32_t kFootprintBoundsUnknown[4] = {1, 1, -1, -1};

// What the pass rules need of a terrain type record: whether land units may cross it, and
// whether it is water a ship may cross (its pass bits then follow the deep-water edge band).
struct TTerrainPassInfo {
    bool passable = true;
    bool passableWater = false;
};
// The pass info of the 16 terrain types (filled by whoever loads the terrain type records; all
// passable land until then). A type outside 0..15 is ignored.
void SetTerrainPassInfo(uint32_t type, const TTerrainPassInfo& info);
const TTerrainPassInfo& GetTerrainPassInfo(uint32_t type);
void ResetTerrainPassInfo();

// The graphics entity of decoration type t (the low byte of a decor grid value), or null, comes
// from the world's hook table (GetWorld().Hooks().decorEntity), which loading the decorations
// fills in; until then decorations mark no footprints.

// Cell offset table: entry i = ((i mod 16) x 4, (i div 16) x 4).
void BuildCellOffsetTable();
TPoint GetCellOffset(uint32_t index);  // index taken mod 256
// Distance mask: the smallest n with n x n >= dx^2 + dy^2, for dx, dy in -10..10 (outside: 255).
void BuildDistanceMask();
uint8_t GetDistanceMask(int32_t dx, int32_t dy);

// Computes and caches the entity's footprint bounds: the set cells' bounding box widened by 16
// on every side, or (2047, 2047, 0, 0) when it has none.
void ComputeFootprintBounds(Entity* entity);
// Marks blocked the map cells covered by the entity's footprint placed at (x, y) that lie in
// the clip rectangle (edges included). Nothing for a null entity or one without a footprint.
void SetFootprintPassBits(CZRMap& map, Entity* entity, int32_t x, int32_t y, const TRect& clip);
// The same, writing into another one-bit 16-unit grid of the map's size.
void StampFootprintPassBits(CZRMap& map, Entity* entity, int32_t x, int32_t y, const TRect& clip, ZRGridBase& target);
// Clears and rebuilds the pass bits under the footprint's flat rectangle placed at (x, y).
void ClearFootprintPassBits(CZRMap& map, Entity* entity, int32_t x, int32_t y);
// Marks the object's entity footprint blocked in the current map's pass grid at the object's
// position (clipped to the map) and answers the footprint's map rectangle; (0, 0, -1, -1) and
// nothing marked for an object without a footprint or without a current map.
TRect StampObjectFootprint(CZRMapObj* obj);
// Clears the rectangle (clamped to the map) and rebuilds it from terrain, objects, decorations
// and the border.
void ClearPassBitsInRect(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Writes the terrain part of the pass bits in the rectangle; the last two columns and rows of
// cells are left alone.
void RebuildPassFromTerrain(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom);
// 1 when the 16-unit cell at (x, y) lies on the edge band of its 64-unit terrain cell next to a
// terrain cell of another type (neighbours off the map count as the same type), else 0.
int IsTerrainEdgeCell(CZRMap& map, int32_t x, int32_t y, uint32_t type);
// Blocks the fixed border of the map.
void SetMapBorderPassBits(CZRMap& map);
// Stamps, clipped, the footprint of every object in the area whose flags meet the mask.
void ReapplyFootprintsInRect(CZRMap& map, const TRect& area, uint32_t mask, const TRect& clip);
// 1 when the entity can be placed at (x, y): its footprint's edge cells are free and its inner
// cells have a free 3 x 3 block and no unit within 8 units each way; else 0.
int IsFootprintPlaceable(CZRMap& map, Entity* entity, int32_t x, int32_t y);

class CZRSettlementTemplates;
// Re-stamps the settlement templates of the buildings (0x800000) standing within the building
// margin of the rectangle. When there is one, grows the rectangle by the margin and answers it;
// otherwise answers null and leaves it. The margin is half the largest shipyard extent of any
// template, computed from the first library given and kept for the life of the program.
TRect* GrowRectForBuildings(CZRMap& map, TRect* rect, const CZRSettlementTemplates& library);
// The margin GrowRectForBuildings uses (-1 before its first call); tests may reset it.
int32_t GetBuildingMargin();
void ResetBuildingMargin();
