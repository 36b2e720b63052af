// trees.cpp -- forests and scattered decorations of the random map generator, written into the
// map's decor grid (type in the low byte, a variant in the high byte).
//
// Trees: a noise layer of 64-unit cells says where trees may grow; candidates take one draw each
// and are more likely where the influence is low. Each tree then joins the nearest tree already
// assigned: within r1 cells it copies that tree's group and sub-group, within r2 it keeps the
// group and draws a sub-group, farther away it draws both. The last pass draws a type of the
// sub-group and a variant.
#include "engine/core/debug_trace.h"
#include "engine/core/random.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_script.h"

#include <algorithm>
#include <vector>

namespace trees_detail {

constexpr uint8_t kUnassigned = 0xFF;
constexpr uint32_t kFallbackTree = 13;

int32_t Draw(int32_t lo, int32_t hi) {
    const int32_t v = GetWorld().State().syncRandom.Random(lo, hi);
    DebugTrace("Rnd(%d) = %d\n", (hi > lo ? hi - lo : lo - hi) + 1, v);
    return v;
}

// A weighted walk: r below the total picks the record where it falls below the weight.
template <class Records>
int32_t WeightedPick(const Records& records, int32_t first, int32_t count) {
    // The script's reader keeps weights to 0..1000000 and the tables to 15 records, so the sum
    // fits; a table made some other way is summed wide and never draws from an empty range.
    int64_t total = 0;
    for (int32_t i = first; i < first + count; ++i) total += std::max(records[static_cast<size_t>(i)].weight, 0);
    if (total <= 0 || total > INT32_MAX) return first;
    int32_t r = Draw(0, static_cast<int32_t>(total - 1));
    for (int32_t i = first; i < first + count; ++i) {
        const int32_t w = records[static_cast<size_t>(i)].weight;
        if (r < w) return i;
        r -= w;
    }
    return first + count - 1;
}

int32_t DrawSubGroup(const TRmTreeTables& t, int32_t group) {
    if (group < 0 || group >= static_cast<int32_t>(t.groups.size())) return 0;
    const TRmTreeGroup& g = t.groups[static_cast<size_t>(group)];
    if (g.subCount == 0) return g.firstSub;
    return WeightedPick(t.subGroups, g.firstSub, g.subCount);
}

uint8_t Pack(int32_t group, int32_t sub) { return static_cast<uint8_t>(((group + 1) << 4) | (sub & 15)); }

}  // namespace trees_detail

void CZRRandomMapGenerator::PlaceTrees(const CFractalNoise& layer, TRmTreeTables& t, const TRmTreeParams& p) {
    using namespace trees_detail;
    m_TreeCounts = TTreeCounts{};
    ZRGridDecor& decor = m_Map.GetDecorGrid();
    // Layer cells beyond the map's decor cells have no tree to stand.
    const int32_t n = std::min({layer.GetSize(), static_cast<int32_t>(m_Map.GetWidth() / 64),
                                static_cast<int32_t>(m_Map.GetHeight() / 64)});
    if (n <= 0) return;
    std::vector<uint8_t> work(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
    auto at = [&](int32_t col, int32_t row) -> uint8_t& { return work[static_cast<size_t>(row) * static_cast<size_t>(n) + static_cast<size_t>(col)]; };

    // Pass 1: candidates.
    const int32_t limit = p.infMax;
    for (int32_t row = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col) {
            const int32_t g = HasInfluence() ? InfluenceValue(col / 2, row / 2) : 0;
            if (g > limit || *layer.At(col, row) < p.threshold) continue;
            // At a limit of 0 only cells of influence 0 (or less) remain: they stand at the limit.
            const float chance = limit == 0 ? 0.5f * p.density
                                            : static_cast<float>(limit - g) * p.density / static_cast<float>(2 * limit) +
                                                  0.5f * p.density;
            const int32_t h = Draw(0, 9999);
            if (static_cast<float>(h) * 0.0001f <= chance) {
                at(col, row) = kUnassigned;
                ++m_TreeCounts.placed;
            }
        }

    // Pass 2: grouping by the nearest tree already assigned.
    const bool anyGroup = !t.groups.empty();
    for (int32_t row = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col) {
            if (at(col, row) != kUnassigned) continue;
            uint8_t found = 0;
            int32_t radius = 0;
            for (int32_t i = 1; i <= p.r2 && !found; ++i)
                for (int32_t m = 0; m <= std::min(i, row) && !found; ++m) {
                    const int32_t r = row - m;
                    const int32_t left = col - (i - m), right = col + (i - m);
                    if (left >= 0 && at(left, r)) found = at(left, r);
                    else if (m > 0 && right < n && at(right, r)) found = at(right, r);
                    if (found) radius = i;
                }
            if (found && radius <= p.r1) {
                at(col, row) = found;
                ++m_TreeCounts.near;
            } else if (found) {
                const int32_t group = (found >> 4) - 1;
                at(col, row) = Pack(group, anyGroup ? DrawSubGroup(t, group) : 0);
                ++m_TreeCounts.far;
            } else {
                const int32_t group = anyGroup ? WeightedPick(t.groups, 0, static_cast<int32_t>(t.groups.size())) : 0;
                at(col, row) = Pack(group, anyGroup ? DrawSubGroup(t, group) : 0);
                ++m_TreeCounts.alone;
            }
        }

    // Pass 3: the decor cells.
    for (int32_t row = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col) {
            const uint8_t b = at(col, row);
            if (!b) continue;
            const int32_t G = (b >> 4) - 1, S = b & 15;
            uint32_t type = kFallbackTree;
            if (anyGroup && G < static_cast<int32_t>(t.groups.size()) && S < static_cast<int32_t>(t.subGroups.size())) {
                TRmTreeSubGroup& sub = t.subGroups[static_cast<size_t>(S)];
                ++t.groups[static_cast<size_t>(G)].placed;
                ++sub.placed;
                type = t.trees[static_cast<size_t>(sub.firstTree + Draw(0, sub.treeCount - 1))];
            }
            const uint32_t variant = static_cast<uint32_t>(Draw(0, 255));
            decor.Set(static_cast<uint32_t>(col * 64), static_cast<uint32_t>(row * 64), (variant << 8) | (type & 0xFF));
        }

    DebugTrace("\n--- Trees placed: %d (N: %d F: %d A: %d)\n", m_TreeCounts.placed, m_TreeCounts.near, m_TreeCounts.far,
               m_TreeCounts.alone);
    const CZRDecorTable& table = GetDecorTable();
    for (const TRmTreeGroup& g : t.groups) {
        DebugTrace("%s (w%d): %d\n", table.GetType(static_cast<uint32_t>(g.index)).group.c_str(), g.weight, g.placed);
        for (int32_t s = g.firstSub; s < g.firstSub + g.subCount; ++s) {
            const TRmTreeSubGroup& sub = t.subGroups[static_cast<size_t>(s)];
            DebugTrace("  %s (w%d): %d\n    ", table.GetType(static_cast<uint32_t>(sub.index)).subgroup.c_str(), sub.weight,
                       sub.placed);
            for (int32_t k = sub.firstTree; k < sub.firstTree + sub.treeCount; ++k) DebugTrace("%d ", t.trees[static_cast<size_t>(k)]);
            DebugTrace("\n");
        }
    }
    DebugTrace("---\n");
}

int32_t CZRRandomMapGenerator::PlaceDecors(const std::vector<uint8_t>& types, const TRmDecorParams& p) {
    using namespace trees_detail;
    if (types.empty()) return 0;
    ZRGridDecor& decor = m_Map.GetDecorGrid();
    const int32_t w = static_cast<int32_t>(m_Map.GetWidth()), h = static_cast<int32_t>(m_Map.GetHeight());
    int32_t placed = 0;
    for (int32_t tries = 0; placed < p.max && tries < p.tries; ++tries) {
        int32_t x = 64 * (1 + Draw(0, w / 64 - 3));
        int32_t y = 64 * (1 + Draw(0, h / 64 - 3));
        if (!FollowInfluenceDownhill(x, y, p.infMax)) continue;
        const uint8_t type = types[static_cast<size_t>(Draw(0, static_cast<int32_t>(types.size()) - 1))];
        if (x >= 0 && y >= 0 && x < w && y < h) decor.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), type);
        ++placed;
    }
    DebugTrace("Decors placed: %d\n", placed);
    return placed;
}
