// The fog's drawing: 16-pixel column strips walked down the map in 16-unit rows. Rows whose
// left and right values stay in one 512-wide band are merged into uniform blocks; the rest are
// drawn as gradients between the four corner values. Each pixel is darkened through the shade
// tables at the level (value + dither) >> 10, clear above 0x3A00.
#include "game/map/fog.h"

#include "engine/core/view_projection.h"
#include "game/map/screen_to_map.h"
#include "game/world/ports/view_surface.h"

#include <algorithm>
#include <vector>

namespace fog_draw_detail {

struct TFogRow {
    int32_t y;  // screen row of the map row at the strip's left edge
    uint32_t left, right;
};

// The 512-wide brightness band of a fog value: rows that stay in one band draw as one block.
inline uint32_t Band(uint32_t v) { return v >> 9; }

// The pixel darkened at level f >> 10 (f at most 0x3A00: level 14 or less).
inline uint16_t ShadePixel(const CZRFog::TShadeLevel* shade, uint16_t px, int32_t f) {
    const CZRFog::TShadeLevel& t = shade[static_cast<uint32_t>(std::max(f, 0)) >> 10];
    return static_cast<uint16_t>(t.high[(px >> 10) & 31] | t.low[px & 0x3FF]);
}

int32_t AlignDown(int32_t v, int32_t origin) {
    const int64_t d = static_cast<int64_t>(v) - origin;
    return static_cast<int32_t>(origin + (d >= 0 ? d / 16 : -((-d + 15) / 16)) * 16);
}

}  // namespace fog_draw_detail

void CZRFog::DrawUniform(CZRViewSurface& s, int32_t x0, int32_t x1, int32_t stripX, int32_t y0, int32_t y1,
                         uint32_t value) const {
    if (value > kDrawnClearAbove) return;
    const int32_t ox = s.GetOrigin().x;
    const TShadeLevel* shade = ShadeLevels();
    for (int32_t y = y0; y < y1; ++y) {
        uint16_t* row = s.Row(y);
        if (value <= kDrawnBlackUpTo) {
            std::fill(row + (x0 - ox), row + (x1 - ox) + 1, static_cast<uint16_t>(0));
            continue;
        }
        const int16_t* dither = m_DitherS[y & 7];
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t f = static_cast<int32_t>(value) + dither[x - stripX];
            uint16_t& px = row[x - ox];
            if (f <= static_cast<int32_t>(kDrawnClearAbove)) px = fog_draw_detail::ShadePixel(shade, px, f);
        }
    }
}

void CZRFog::DrawGradient(CZRViewSurface& s, int32_t x0, int32_t x1, int32_t stripX, int32_t y0, int32_t y1,
                          int32_t spanTop, int32_t spanBottom, const uint32_t corners[4]) const {
    // corners: top left, top right, bottom left, bottom right.
    const bool allLit = corners[0] >= 1024 && corners[1] >= 1024 && corners[2] >= 1024 && corners[3] >= 1024;
    const int64_t h = std::max(spanBottom - spanTop, 1);
    const int32_t ox = s.GetOrigin().x;
    const TShadeLevel* shade = ShadeLevels();
    for (int32_t y = y0; y < y1; ++y) {
        const int64_t t = y - spanTop;
        const int64_t lv = corners[0] + (static_cast<int64_t>(corners[2]) - corners[0]) * t / h;
        const int64_t rv = corners[1] + (static_cast<int64_t>(corners[3]) - corners[1]) * t / h;
        const int16_t* dither = allLit ? m_DitherS[y & 7] : m_DitherP[y & 7];
        uint16_t* row = s.Row(y);
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t c = x - stripX;
            const int64_t f = lv + (rv - lv) * c / 16 + dither[c];
            uint16_t& px = row[x - ox];
            if (f <= kDrawnClearAbove) px = fog_draw_detail::ShadePixel(shade, px, static_cast<int32_t>(f));
        }
    }
}

void CZRFog::Draw(CZRViewSurface& surface) const {
    using fog_draw_detail::TFogRow;
    if ((!m_Visible && !m_ExplVisible) || !HasBuffers()) return;
    const TRect clip = surface.GetClipRect();
    if (clip.left > clip.right || clip.top > clip.bottom) return;
    std::vector<TFogRow> rows;
    // A walk down the map never needs more rows than the buffers hold plus the screen's height
    // in map rows; the bound keeps steep terrain from walking for ever.
    const int32_t maxRows = m_Rows + (clip.bottom - clip.top) / 8 + 64;
    for (int32_t sx = fog_draw_detail::AlignDown(clip.left, 0); sx <= clip.right; sx += kCell) {
        const int32_t x0 = std::max(sx, clip.left), x1 = std::min(sx + kCell - 1, clip.right);
        const int32_t mapTop = std::min(ScreenToMap(sx, clip.top).y, ScreenToMap(sx + kCell, clip.top).y);
        int32_t my = fog_draw_detail::AlignDown(mapTop, m_Origin.y);
        // Start on a row that projects at or above the clip's top.
        for (int k = 0; k < 64 && MapToViewPoint(sx, my).y > clip.top; ++k) my -= kCell;
        rows.clear();
        for (int32_t k = 0; k < maxRows; ++k, my += kCell) {
            const int32_t y = MapToViewPoint(sx, my).y;
            rows.push_back(TFogRow{y, ValueAt(sx, my), ValueAt(sx + kCell, my)});
            if (y > clip.bottom) break;
        }
        int32_t next = clip.top;  // the first screen row of the strip not drawn yet
        const size_t n = rows.size();
        for (size_t r = 0; r + 1 < n && next <= clip.bottom;) {
            const TFogRow& a = rows[r];
            const uint32_t band = fog_draw_detail::Band(a.left);
            auto keeps = [&](const TFogRow& row) {
                return fog_draw_detail::Band(row.left) == band && fog_draw_detail::Band(row.right) == band;
            };
            if (keeps(a) && keeps(rows[r + 1])) {
                size_t m = r + 1;
                while (m + 1 < n && keeps(rows[m + 1])) ++m;
                const int32_t end = m + 1 == n ? clip.bottom + 1 : std::min(rows[m].y, clip.bottom + 1);
                const int32_t from = std::max(next, a.y);
                if (end > from) {
                    DrawUniform(surface, x0, x1, sx, from, end, a.left);
                    next = end;
                }
                r = m;
                continue;
            }
            const TFogRow& b = rows[r + 1];
            const int32_t from = std::max(next, a.y), end = std::min(b.y, clip.bottom + 1);
            if (end > from) {
                const uint32_t corners[4] = {a.left, a.right, b.left, b.right};
                DrawGradient(surface, x0, x1, sx, from, end, a.y, b.y, corners);
                next = end;
            }
            ++r;
        }
    }
}
