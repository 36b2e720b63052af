#include "game/map/screen_to_map.h"

#include "engine/core/view_projection.h"

TPoint ScreenToMap(int32_t vx, int32_t vy) {
    const IViewTerrain* terrain = GetViewTerrain();
    // Inverse of y * 181 >> 8 on flat ground, rounding up so that projecting back lands on vy.
    auto flat = [](int64_t v) { return static_cast<int32_t>(v >= 0 ? (v * 256 + 180) / 181 : -((-v * 256) / 181)); };
    int32_t my = flat(vy);
    for (int i = 0; i < 2 && terrain; ++i) my = flat(static_cast<int64_t>(vy) + terrain->GetHeight(vx, my));
    return TPoint{vx, my};
}
