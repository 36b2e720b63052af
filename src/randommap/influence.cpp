// influence.cpp -- the influence map of the random map generator: how crowded each 128-unit cell
// is. Seeds sit at the map border, the players' settlements, the water and the ridge ends; each
// loses its own fade per cell step as it spreads. Placed objects stamp more influence, and
// trees, decorations and game objects go only where it is low enough.
#include "engine/core/debug_trace.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "game/map/map.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/rnd_map.h"

#include <algorithm>

namespace influence_detail {

// One word per cell: bits 0..3 hold the fade and bits 4..14 the value, both as signed two's
// complement fields.
constexpr uint32_t kFadeMask = 0xFu;
constexpr uint32_t kValueMask = 0x7FFu << 4;
constexpr int32_t kMaxValue = 1023;
constexpr int32_t kMinValue = -1024;

// Sign extension of four bits: 7 stays 7, while 9 has bit 3 set and reads as 9 - 16 = -7.
int32_t FadeOf(uint32_t w) { return static_cast<int32_t>(w & kFadeMask) - ((w & 0x8u) ? 16 : 0); }
// The same for eleven bits: a raw 2047 reads as -1.
int32_t ValueOf(uint32_t w) {
    const int32_t v = static_cast<int32_t>((w >> 4) & 0x7FFu);
    return v >= 1024 ? v - 2048 : v;
}
// Writes both fields, leaving the word's other bits as they are. Values beyond the field stop at
// its ends rather than wrapping to the other sign.
void Write(uint32_t& w, int32_t value, int32_t fade) {
    value = std::clamp(value, kMinValue, kMaxValue);
    // Value 100 with fade 3 is stored as 100 x 16 + 3 = 1603. The fade is only masked, not
    // clamped, so callers must keep it within -8..7.
    w = (w & ~(kFadeMask | kValueMask)) | (static_cast<uint32_t>(fade) & kFadeMask) |
        ((static_cast<uint32_t>(value) & 0x7FFu) << 4);
}

}  // namespace influence_detail

// Sizes the grid to the map and zeroes it. It has to run before cells are set, because
// SetInfluenceCell drops whatever lies outside m_InfW x m_InfH.
void CZRRandomMapGenerator::ResetInfluence() {
    m_InfW = static_cast<int32_t>(m_Map.GetWidth() / 128);
    m_InfH = static_cast<int32_t>(m_Map.GetHeight() / 128);
    m_Influence.assign(static_cast<size_t>(m_InfW) * static_cast<size_t>(m_InfH), 0u);
    m_InfPasses = 0;
}

// Cells outside the grid read as 0, the same as a cell without influence.
int32_t CZRRandomMapGenerator::InfluenceValue(int32_t cx, int32_t cy) const {
    if (cx < 0 || cy < 0 || cx >= m_InfW || cy >= m_InfH) return 0;
    return influence_detail::ValueOf(m_Influence[static_cast<size_t>(cy) * static_cast<size_t>(m_InfW) + static_cast<size_t>(cx)]);
}

int32_t CZRRandomMapGenerator::InfluenceFade(int32_t cx, int32_t cy) const {
    if (cx < 0 || cy < 0 || cx >= m_InfW || cy >= m_InfH) return 0;
    return influence_detail::FadeOf(m_Influence[static_cast<size_t>(cy) * static_cast<size_t>(m_InfW) + static_cast<size_t>(cx)]);
}

// Overwrites whatever the cell held, even with a lower value; callers that may only raise a cell
// compare first.
void CZRRandomMapGenerator::SetInfluenceCell(int32_t cx, int32_t cy, int32_t value, int32_t fade) {
    if (cx < 0 || cy < 0 || cx >= m_InfW || cy >= m_InfH) return;
    influence_detail::Write(m_Influence[static_cast<size_t>(cy) * static_cast<size_t>(m_InfW) + static_cast<size_t>(cx)], value,
                            fade);
}

// Seeds are written in the order border, settlements, water, ridges, and a later one replaces an
// earlier one in the same cell, whichever is higher. An error return leaves the influence grid
// zeroed and the sea mask as it was.
ErrName CZRRandomMapGenerator::BuildInfluenceMap(const CFractalNoise& relief) {
    struct TSeed {
        const char* seedKey;
        const char* fadeKey;
        int32_t seed = 0, fade = 0;
    } seeds[4] = {{"BuildingInfSeed", "BuildingInfFade"},
                  {"WaterInfSeed", "WaterInfFade"},
                  {"BorderInfSeed", "BorderInfFade"},
                  {"MountainInfSeed", "MountainInfFade"}};
    ResetInfluence();
    for (TSeed& s : seeds) {
        if (ErrName err = ReadConstant(s.seedKey, &s.seed)) return err;
        if (ErrName err = ReadConstant(s.fadeKey, &s.fade)) return err;
        // Fades of 8 and more read back negative, and seeds outside the 11-bit field wrap.
        if (s.seed < 0 || s.seed > 1023) {
            LogMessage("Random map: RandomMap/%s is %d, not 0..1023", s.seedKey, s.seed);
            return ERR_BADPARAMS;
        }
        if (s.fade < 0 || s.fade > 7) {
            LogMessage("Random map: RandomMap/%s is %d, not 0..7", s.fadeKey, s.fade);
            return ERR_BADPARAMS;
        }
    }
    const TSeed& building = seeds[0];
    const TSeed& water = seeds[1];
    const TSeed& border = seeds[2];
    const TSeed& mountain = seeds[3];

    // Border.
    for (int32_t x = 0; x < m_InfW; ++x) {
        // The top and bottom rows, corners included, start two fades above the side columns: seed
        // 100 with fade 5 gives 110 here and 100 at the sides.
        SetInfluenceCell(x, 0, border.seed + 2 * border.fade, border.fade);
        SetInfluenceCell(x, m_InfH - 1, border.seed + 2 * border.fade, border.fade);
    }
    for (int32_t y = 1; y <= m_InfH - 2; ++y) {
        SetInfluenceCell(0, y, border.seed, border.fade);
        SetInfluenceCell(m_InfW - 1, y, border.seed, border.fade);
    }
    // The players' settlements, village first.
    auto seedTemplate = [&](int32_t index, int32_t px, int32_t py) {
        // Each template object seeds the one cell it stands in, its offset counted from the
        // settlement's position. An index outside the template list seeds nothing.
        const auto& templates = m_Templates->GetTemplates();
        if (index < 0 || index >= static_cast<int32_t>(templates.size())) return;
        const TRmSettlementTemplate& t = templates[static_cast<size_t>(index)];
        for (int32_t i = t.firstObject; i < t.firstObject + t.objectCount; ++i) {
            const TRmTemplateObject& o = m_Templates->GetObjects()[static_cast<size_t>(i)];
            const int32_t x = px + o.x, y = py + o.y;
            // Tested before dividing, since -5 / 128 truncates to 0 and would seed the border
            // cell.
            if (x < 0 || y < 0) continue;
            SetInfluenceCell(x / 128, y / 128, building.seed, building.fade);
        }
    };
    for (const TRmRaceEntry& e : m_Races) {
        if (e.player < 0) continue;
        seedTemplate(e.villageTemplate, e.villageX, e.villageY);
        seedTemplate(e.townTemplate, e.townX, e.townY);
    }
    // Water, sampled at each cell's top-left relief cell.
    const int32_t n = relief.GetSize();
    for (int32_t y = 0; y < m_InfH; ++y)
        for (int32_t x = 0; x < m_InfW; ++x) {
            // A 128-unit cell spans four 32-unit steps, so cell (3, 2) samples relief (12, 8); a
            // smaller relief repeats its last row and column.
            const int32_t rx = std::min(x * 4, n - 1), ry = std::min(y * 4, n - 1);
            if (*relief.At(rx, ry) <= m_WaterLevel) SetInfluenceCell(x, y, water.seed, water.fade);
        }
    // The sea mask: 1 where the relief is exactly 0.
    const int32_t cols = static_cast<int32_t>(m_Map.GetWidth() / 32);
    const size_t cells = static_cast<size_t>(m_Map.GetWidth()) * m_Map.GetHeight() / 1024;
    m_SeaMask.assign(cells, 0);
    for (size_t k = 0; k < cells; ++k) {
        const int32_t row = static_cast<int32_t>(k / static_cast<size_t>(cols)), col = static_cast<int32_t>(k % static_cast<size_t>(cols));
        // Scales map columns onto the relief: with 128 columns and a relief side of 64, column 100
        // reads 50. Rows use the same factor, so rows past the column count fall outside the
        // relief and get 0.
        const int32_t rx = static_cast<int32_t>(static_cast<int64_t>(col) * n / cols);
        const int32_t ry = static_cast<int32_t>(static_cast<int64_t>(row) * n / cols);
        m_SeaMask[k] = (rx < n && ry < n && *relief.At(rx, ry) == 0.0f) ? 1 : 0;
    }
    // Mountain ridges: both ends, and the middle of a long one.
    auto seedPoint = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0) SetInfluenceCell(x / 128, y / 128, mountain.seed, mountain.fade);
    };
    for (const TRmRidge& r : m_Ridges) {
        seedPoint(r.x1, r.y1);
        seedPoint(r.x2, r.y2);
        const int64_t dx = r.x2 - r.x1, dy = r.y2 - r.y1;
        const int64_t sq = dx * dx + dy * dy;
        // The squared length is capped to fit ISqrt's 32-bit argument, which cannot alter the
        // comparison with 128. A ridge spanning 300 by 400 has length 500 and gets a middle seed.
        if (ISqrt(sq > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sq)) > 128) seedPoint((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
    }
    // Spreading comes after all seeds, because seeds overwrite cells while spreading only raises
    // them.
    SpreadInfluence();
    return nullptr;
}

// Each cell offers its value less its fade to its four neighbours, and a neighbour holding less
// takes both the offer and the fade. A seed of 20 with fade 6 gives 14, 8 and 2, then stops
// because 2 - 6 is not positive. With fades of 0..7 no value can pass the highest seed, so the
// passes come to an end.
void CZRRandomMapGenerator::SpreadInfluence() {
    using namespace influence_detail;
    int32_t passes = 0, nearest = 256;
    bool changed = true;
    const size_t w = static_cast<size_t>(m_InfW);
    // Updates are in place, so influence can run far right and down within one pass but moves only
    // one cell left or up. The final pass, which changes nothing, is counted too.
    while (changed) {
        changed = false;
        ++passes;
        for (int32_t y = 0; y < m_InfH; ++y)
            for (int32_t x = 0; x < m_InfW; ++x) {
                const uint32_t word = m_Influence[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
                const int32_t fade = FadeOf(word);
                const int32_t s = ValueOf(word) - fade;
                if (s <= 0) continue;
                // Keeps the smallest positive offer, starting from 256; it serves only the trace
                // line.
                nearest = std::min(nearest, s);
                const int32_t nx[4] = {x - 1, x + 1, x, x};
                const int32_t ny[4] = {y, y, y - 1, y + 1};
                for (int32_t k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= m_InfW || ny[k] >= m_InfH) continue;
                    uint32_t& other = m_Influence[static_cast<size_t>(ny[k]) * w + static_cast<size_t>(nx[k])];
                    // The strict comparison lets equal neighbours settle, which a fade of 0 needs
                    // for the loop to end; on a tie the cell keeps its own fade.
                    if (ValueOf(other) < s) {
                        Write(other, s, fade);
                        changed = true;
                    }
                }
            }
    }
    m_InfPasses = passes;
    DebugTrace("\nInfluence map built for %d passes, max dist: %d\n", passes, nearest);
}

uint8_t CZRRandomMapGenerator::IsSeaCell(int32_t x, int32_t y) const {
    const int32_t cols = static_cast<int32_t>(m_Map.GetWidth() / 32);
    // Without the column test, an x beyond the right edge would index into the next row. Rows too
    // far down, and a mask not yet built, are caught by the size test below.
    if (x < 0 || y < 0 || cols == 0 || x / 32 >= cols) return 0;
    const size_t k = static_cast<size_t>(y / 32) * static_cast<size_t>(cols) + static_cast<size_t>(x / 32);
    return k < m_SeaMask.size() ? m_SeaMask[k] : 0;
}

// Raises cells in growing diamonds around the position, v at the centre and f less per ring, never
// lowering a cell. With v = 10 and f = 4 the rings offer 10, 6, 2 and -2. The fade f is stored in
// each raised cell and returned unchanged.
int32_t CZRRandomMapGenerator::StampInfluence(int32_t x, int32_t y, int32_t v, int32_t f) {
    if (m_Influence.empty() || x < 0 || y < 0) return f;
    const int32_t cx = x / 128, cy = y / 128;
    auto raise = [&](int32_t px, int32_t py, int32_t t) {
        if (px < 0 || py < 0 || px >= m_InfW || py >= m_InfH || InfluenceValue(px, py) >= t) return false;
        SetInfluenceCell(px, py, t, f);
        return true;
    };
    for (int32_t r = 0; r <= v; ++r) {
        // Clamped to what a cell can store; otherwise a target of 1100 would count as a change
        // even on cells already at 1023.
        const int32_t t = std::clamp(v - r * f, -1024, 1023);
        bool changed = false;
        // Walks the four edges of the diamond together. The tips are visited twice, harmlessly,
        // since the second raise finds the target already reached.
        for (int32_t m = 0; m <= r; ++m) {
            changed |= raise(cx - m, cy - r + m, t);
            changed |= raise(cx + m, cy - r + m, t);
            changed |= raise(cx - m, cy + r - m, t);
            changed |= raise(cx + m, cy + r - m, t);
        }
        // The first ring that raises nothing ends the stamp, so cells behind a ring of higher
        // influence stay as they are.
        if (!changed) break;
    }
    return f;
}

// Steps from cell to cell towards the lowest of the four neighbours until the influence is within
// the limit. x and y change only when a move succeeds; a start already within the limit keeps its
// exact position.
bool CZRRandomMapGenerator::FollowInfluenceDownhill(int32_t& x, int32_t& y, int32_t limit) const {
    if (x < 0 || y < 0) return false;
    // Without a grid the influence counts as 0 everywhere.
    if (m_Influence.empty()) return 0 <= limit;
    int32_t cx = x / 128, cy = y / 128;
    if (cx >= m_InfW || cy >= m_InfH) return false;
    int32_t e = InfluenceValue(cx, cy);
    if (e <= limit) return true;
    for (;;) {
        const int32_t nx[4] = {cx - 1, cx, cx + 1, cx};
        const int32_t ny[4] = {cy, cy - 1, cy, cy + 1};
        int32_t best = -1, bestValue = 0;
        for (int32_t k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= m_InfW || ny[k] >= m_InfH) continue;
            const int32_t v = InfluenceValue(nx[k], ny[k]);
            // On equal values the first in the order left, up, right, down wins, so the path is
            // repeatable.
            if (best < 0 || v < bestValue) {
                best = k;
                bestValue = v;
            }
        }
        // Each step must be strictly lower, which rules out circling on level ground. A hollow
        // still above the limit fails, even if lower cells lie beyond it.
        if (best < 0 || bestValue >= e) return false;
        cx = nx[best];
        cy = ny[best];
        e = bestValue;
        if (e <= limit) {
            // The result is the cell's top-left corner; the offset within the starting cell is not
            // kept.
            x = cx * 128;
            y = cy * 128;
            return true;
        }
    }
}
