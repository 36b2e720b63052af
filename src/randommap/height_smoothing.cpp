/*
 * Smooths a map's heights and marks level ground, working directly on the grids held by the map's
 * terrain. Cells are counted in 32-unit steps, so indices are multiplied by 32 for every grid
 * access. The blur reads back heights it has already written, so its walking order shapes the
 * result, while the marking reads heights and writes terrain codes only.
 */
#include "randommap/height_smoothing.h"

#include "game/map/map.h"
#include "game/map/terrain.h"

#include <algorithm>

namespace height_smoothing_detail {

constexpr uint32_t kFlatCode = 11;
constexpr uint32_t kSlopeCode = 0;

}  // namespace height_smoothing_detail

void BlurHeightsInRect(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius) {
    ZRGridHeight& h = map.GetTerrain()->GetHeightGrid();
    const int32_t W = static_cast<int32_t>(h.GetWidth() / 32), H = static_cast<int32_t>(h.GetHeight() / 32);
    // The clamp lets BlurHeights pass 60000 for "everything"; a rectangle wholly outside the grid
    // ends up inverted and changes nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, W - 1);
    bottom = std::min(bottom, H - 1);
    if (radius < 0) radius = 0;
    auto get = [&](int32_t c, int32_t r) { return h.Get(static_cast<uint32_t>(c * 32), static_cast<uint32_t>(r * 32)); };
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) {
            uint32_t sum = 0, count = 0;
            for (int32_t yy = std::max(y - radius, 0); yy <= std::min(y + radius, H - 1); ++yy)
                for (int32_t xx = std::max(x - radius, 0); xx <= std::min(x + radius, W - 1); ++xx) {
                    if (xx == x && yy == y) continue;
                    sum += get(xx, yy);
                    ++count;
                }
            // A radius of 0 leaves count at 0, and the test avoids the division. Neighbours 30, 60
            // and 0 around a corner give 90 / 3 = 30.
            if (count) h.Set(static_cast<uint32_t>(x * 32), static_cast<uint32_t>(y * 32), sum / count);
        }
}

void BlurHeights(CZRMap& map, int32_t radius) { BlurHeightsInRect(map, 0, 0, 60000, 60000, radius); }

void MarkFlatGround(CZRMap& map) {
    using namespace height_smoothing_detail;
    ZRGridHeight& h = map.GetTerrain()->GetHeightGrid();
    ZRGridNibble& types = map.GetTerrain()->GetTerrainGrid();
    const int32_t W = static_cast<int32_t>(h.GetWidth() / 32), H = static_cast<int32_t>(h.GetHeight() / 32);
    auto get = [&](int32_t c, int32_t r) { return h.Get(static_cast<uint32_t>(c * 32), static_cast<uint32_t>(r * 32)); };
    // Starting at 1 keeps the x - 1 and y - 1 reads inside the grid.
    for (int32_t y = 1; y <= H - 2; ++y)
        for (int32_t x = 1; x <= W - 2; ++x) {
            const uint32_t v = get(x, y);
            const bool flat = v == get(x - 1, y) && v == get(x, y - 1) && v == get(x - 1, y - 1);
            types.Set(static_cast<uint32_t>(x * 32), static_cast<uint32_t>(y * 32), flat ? kFlatCode : kSlopeCode);
        }
}
