// map.h -- the current map: its playable bounds and terrain heights.
//
// One map exists at a time, reached through GetCurrentMap (null while there is none). The
// terrain is a grid of heights, one per 64-unit tile, in view units; a map without a height
// grid is flat. InstallMapViewTerrain hands the engine's view projection a terrain that always
// answers for the current map.
#pragma once

#include "engine/core/geometry.h"
#include "game/map/obj_grid.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZRScriptable;

class CZRMap {
public:
    static constexpr int32_t kTileSize = 64;  // map units per height tile

    // bounds: the playable map in map units, all edges inclusive.
    explicit CZRMap(const TRect& bounds) : m_Bounds(bounds), m_ObjGrid(std::make_unique<CZRObjGrid>(bounds)) {}

    const TRect& GetBounds() const { return m_Bounds; }
    // Heights of tilesX x tilesY tiles, row by row, the first tile at map (0, 0). A count that
    // does not match leaves the map flat.
    void SetHeights(int32_t tilesX, int32_t tilesY, std::vector<int16_t> heights);
    // The terrain height at a map point; points off the height grid take the nearest tile.
    int32_t GetHeight(int32_t x, int32_t y) const;
    // The cells of the map objects that stand on this map.
    CZRObjGrid& GetObjGrid() { return *m_ObjGrid; }

    // The scriptable that runs the map's own script threads (slot 8 takes the developer's
    // key-bound scripts), or null while the map has none; the caller keeps ownership.
    void SetScriptHost(CZRScriptable* host) { m_ScriptHost = host; }
    CZRScriptable* GetScriptHost() const { return m_ScriptHost; }

private:
    TRect m_Bounds;
    int32_t m_TilesX = 0;
    int32_t m_TilesY = 0;
    std::vector<int16_t> m_Heights;
    CZRScriptable* m_ScriptHost = nullptr;
    std::unique_ptr<CZRObjGrid> m_ObjGrid;
};

CZRMap* GetCurrentMap();
// Makes map the current map (null: no map); the caller keeps ownership.
void SetCurrentMap(CZRMap* map);

// Installs the current map as the terrain of the engine's view projection. Called at start-up.
void InstallMapViewTerrain();
