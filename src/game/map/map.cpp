#include "game/map/map.h"

#include "engine/core/view_projection.h"

#include <utility>

namespace {

CZRMap*& CurrentMap() {
    static CZRMap* s_Map = nullptr;
    return s_Map;
}

// Forwards to whatever map is current at each call, so the engine never holds a stale map.
class CCurrentMapTerrain : public IViewTerrain {
public:
    bool GetMapBounds(TRect* bounds) const override {
        const CZRMap* map = CurrentMap();
        if (!map) return false;
        *bounds = map->GetBounds();
        return true;
    }
    int32_t GetHeight(int32_t x, int32_t y) const override {
        const CZRMap* map = CurrentMap();
        return map ? map->GetHeight(x, y) : 0;
    }
};

int32_t ClampIndex(int32_t v, int32_t count) { return v < 0 ? 0 : (v >= count ? count - 1 : v); }

}  // namespace

void CZRMap::SetHeights(int32_t tilesX, int32_t tilesY, std::vector<int16_t> heights) {
    if (tilesX <= 0 || tilesY <= 0 || heights.size() != static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY)) {
        m_TilesX = m_TilesY = 0;
        m_Heights.clear();
        return;
    }
    m_TilesX = tilesX;
    m_TilesY = tilesY;
    m_Heights = std::move(heights);
}

int32_t CZRMap::GetHeight(int32_t x, int32_t y) const {
    if (m_Heights.empty()) return 0;
    // Floor division, so points just left of or above the origin belong to tile -1 (clamped).
    int32_t tx = ClampIndex(x >= 0 ? x / kTileSize : -1, m_TilesX);
    int32_t ty = ClampIndex(y >= 0 ? y / kTileSize : -1, m_TilesY);
    return m_Heights[static_cast<size_t>(ty) * static_cast<size_t>(m_TilesX) + static_cast<size_t>(tx)];
}

CZRMap* GetCurrentMap() { return CurrentMap(); }

void SetCurrentMap(CZRMap* map) { CurrentMap() = map; }

void InstallMapViewTerrain() {
    static const CCurrentMapTerrain s_Terrain;
    SetViewTerrain(&s_Terrain);
}
