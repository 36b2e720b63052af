// The stronghold search of the map template: which player-stronghold point each player slot
// gets. A randomised local search lowers the largest "danger" any player faces: enemies near,
// mates far, or anyone squeezed against a neighbour or an edge.
#include "engine/core/debug_trace.h"
#include "engine/core/isqrt.h"
#include "randommap/map_template.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace stronghold_danger_detail {

constexpr int32_t kCloseUnits = 1792000;     // L = this / mapsize: strongholds nearer are too close
constexpr int32_t kEdgeUnits = 524288;       // E = this / mapsize: no stronghold this near an edge
constexpr float kAcrossWater = 384.0f;       // added between land masses on large maps
constexpr int32_t kAcrossWaterMapSize = 16384;
constexpr int32_t kFirstK = 128;             // fully random candidates per iteration
constexpr int32_t kKGrowth = 2;
constexpr int32_t kAttempts = 500;           // iterations that found only impossible assignments
constexpr int32_t kReplacements = 24;
constexpr int32_t kReplacementDraws = 100;
constexpr int32_t kGiveUp = 25;              // iterations in a row without improvement

bool Holds(const std::vector<int32_t>& assignment, int32_t point) {
    return std::find(assignment.begin(), assignment.end(), point) != assignment.end();
}

}  // namespace stronghold_danger_detail

int32_t CZRMapTemplate::CloseLimit() const {
    return m_MapSize > 0 ? stronghold_danger_detail::kCloseUnits / m_MapSize : 0;
}

int32_t CZRMapTemplate::EdgeMargin() const {
    return m_MapSize > 0 ? stronghold_danger_detail::kEdgeUnits / m_MapSize : 0;
}

float CZRMapTemplate::StrongholdDistance(int32_t a, int32_t b) const {
    using namespace stronghold_danger_detail;
    const std::vector<TPoint>& points = m_Regions[kTmplPlayerStronghold];
    const TPoint p = points[static_cast<size_t>(a)], q = points[static_cast<size_t>(b)];
    // The root of the exact sum, correctly rounded: the same float on every computer.
    const double dx = p.x - q.x, dy = p.y - q.y;
    float d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    const auto label = [&](TPoint t) { return m_Labels[static_cast<size_t>(t.y) * kSide + static_cast<size_t>(t.x)]; };
    if (label(p) != label(q) && m_MapSize >= kAcrossWaterMapSize) d += kAcrossWater;
    return d;
}

uint32_t CZRMapTemplate::PlainDistance(int32_t a, int32_t b) const {
    const std::vector<TPoint>& points = m_Regions[kTmplPlayerStronghold];
    const TPoint p = points[static_cast<size_t>(a)], q = points[static_cast<size_t>(b)];
    const uint32_t dx = static_cast<uint32_t>(std::abs(p.x - q.x)), dy = static_cast<uint32_t>(std::abs(p.y - q.y));
    return ISqrt(dx * dx + dy * dy);
}

void CZRMapTemplate::RandomAssignment(std::vector<int32_t>& assignment) {
    // Needs at least as many points as present slots (the search checks).
    const int32_t last = static_cast<int32_t>(m_Regions[kTmplPlayerStronghold].size()) - 1;
    assignment.assign(m_Teams.size(), -1);
    for (size_t i = 0; i < m_Teams.size(); ++i) {
        if (m_Teams[i] == -1) continue;
        int32_t r;
        do r = Draw(0, last);
        while (std::find(assignment.begin(), assignment.begin() + static_cast<std::ptrdiff_t>(i), r) !=
               assignment.begin() + static_cast<std::ptrdiff_t>(i));
        assignment[i] = r;
    }
}

TStrongholdDanger CZRMapTemplate::EvaluateDanger(const std::vector<int32_t>& assignment) {
    const std::vector<TPoint>& points = m_Regions[kTmplPlayerStronghold];
    const size_t n = m_Teams.size();
    const int32_t edge = EdgeMargin(), close = CloseLimit();
    auto present = [&](size_t i) { return m_Teams[i] != -1 && assignment[i] >= 0; };
    for (size_t i = 0; i < n; ++i) {
        if (!present(i)) continue;
        const TPoint p = points[static_cast<size_t>(assignment[i])];
        if (p.x < edge || p.y < edge || p.x > kSide - 1 - edge || p.y > kSide - 1 - edge)
            return TStrongholdDanger{kPlusInf, static_cast<int32_t>(i)};
    }
    // The distances of this assignment's pairs; the search's table when it has one.
    std::vector<float>& d = m_PairCache;
    d.assign(n * n, -1.0f);
    auto distance = [&](size_t i, size_t j) {
        float& v = d[i * n + j];
        if (v < 0.0f) {
            const size_t a = static_cast<size_t>(assignment[i]), b = static_cast<size_t>(assignment[j]);
            v = m_PointCount ? m_PointDistance[a * m_PointCount + b]
                             : StrongholdDistance(static_cast<int32_t>(a), static_cast<int32_t>(b));
            d[j * n + i] = v;
        }
        return v;
    };
    float dmin = kPlusInf;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j && present(i) && present(j)) {
                dmin = std::min(dmin, distance(i, j));
                // Two strongholds too close: nothing else can change the answer.
                if (static_cast<float>(close) >= dmin) return TStrongholdDanger{kPlusInf, -1};
            }
    const float fclose = static_cast<float>(close);
    float worst = -1.0f;
    int32_t worstSlot = -1;
    for (size_t p = 0; p < n; ++p) {
        if (!present(p)) continue;
        int32_t mates = 0, enemies = 0;
        float mateSum = 0.0f, enemySum = 0.0f, m = kPlusInf, f = kPlusInf;
        for (size_t q = 0; q < n; ++q) {
            if (q == p || !present(q)) continue;
            const float v = distance(p, q);
            if (m_Teams[q] == m_Teams[p]) {
                ++mates;
                mateSum += v;
                m = std::min(m, v);
            } else {
                ++enemies;
                enemySum += v;
                f = std::min(f, v);
            }
        }
        if (!mates && !enemies) return TStrongholdDanger{0.0f, static_cast<int32_t>(p)};  // a single player
        float danger = 0.0f;
        if (enemies && !mates) {
            danger = 64.0f / f;
        } else if (enemies) {
            const float ratio = (static_cast<float>(enemies) * mateSum) / (static_cast<float>(mates) * enemySum);
            danger = std::sqrt(ratio) * (512.0f / f) * (512.0f / m) * (512.0f / dmin);
            if (m <= fclose) danger *= fclose / m;
            if (m <= 2.0f * fclose) danger *= 2.0f;
        }
        if (danger > worst) worst = danger, worstSlot = static_cast<int32_t>(p);
    }
    return TStrongholdDanger{worst < 0.0f ? 0.0f : worst, worstSlot};
}

ErrName CZRMapTemplate::PlaceStrongholdsByDanger() {
    using namespace stronghold_danger_detail;
    const std::vector<TPoint>& points = m_Regions[kTmplPlayerStronghold];
    const int32_t n = static_cast<int32_t>(m_Teams.size());
    const int32_t playing = static_cast<int32_t>(std::count_if(m_Teams.begin(), m_Teams.end(), [](int32_t t) { return t != -1; }));
    if (static_cast<int32_t>(points.size()) < playing) return ERR_WHATAMESS;
    const int32_t last = static_cast<int32_t>(points.size()) - 1;

    // Every pair's distance once; an evaluation would compute the same floats again and again.
    m_PointCount = points.size();
    m_PointDistance.assign(m_PointCount * m_PointCount, 0.0f);
    for (size_t a = 0; a < m_PointCount; ++a)
        for (size_t b = 0; b < m_PointCount; ++b)
            m_PointDistance[a * m_PointCount + b] = StrongholdDistance(static_cast<int32_t>(a), static_cast<int32_t>(b));
    struct CTableScope {
        CZRMapTemplate& t;
        ~CTableScope() {
            t.m_PointCount = 0;
            t.m_PointDistance.clear();
        }
    } scope{*this};

    std::vector<int32_t> current;
    RandomAssignment(current);
    int32_t k = kFirstK, attempts = kAttempts, idle = 0;
    std::vector<std::vector<int32_t>> candidates;
    for (int32_t iteration = 0; iteration < n * n * 3;) {
        const TStrongholdDanger now = EvaluateDanger(current);
        candidates.clear();
        const int32_t w = now.slot;
        if (w != -1) {
            for (int32_t i = 0; i < n; ++i)
                if (m_Teams[static_cast<size_t>(i)] != -1 && m_Teams[static_cast<size_t>(i)] != m_Teams[static_cast<size_t>(w)]) {
                    candidates.push_back(current);
                    std::swap(candidates.back()[static_cast<size_t>(i)], candidates.back()[static_cast<size_t>(w)]);
                }
            for (int32_t rep = 0; rep < kReplacements; ++rep) {
                int32_t r = -1;
                for (int32_t t = 0; t < kReplacementDraws && r < 0; ++t) {
                    const int32_t v = Draw(0, last);
                    if (!Holds(current, v)) r = v;
                }
                if (r < 0) break;
                candidates.push_back(current);
                candidates.back()[static_cast<size_t>(w)] = r;
            }
        }
        for (int32_t i = 0; i < k; ++i) {
            candidates.push_back(current);
            RandomAssignment(candidates.back());
        }
        float best = 0.0f;
        size_t bestAt = candidates.size();
        for (size_t i = 0; i < candidates.size(); ++i) {
            const float x = EvaluateDanger(candidates[i]).danger;
            if (bestAt == candidates.size() || x < best) best = x, bestAt = i;
        }
        if (best >= kPlusInf) {
            DebugTrace("PLUSINF Maxdanger, attempt %d\n", attempts);
            if (attempts == 0) return ERR_WHATAMESS;
            --attempts;
            k += kKGrowth;
            continue;  // not counted
        }
        if (best >= now.danger) {
            DebugTrace("NO IMPROVEMENT = Min of MaxDangers is %f\n", static_cast<double>(best));
            ++iteration;
            if (++idle == kGiveUp) break;
        } else {
            DebugTrace("Improvement = Min of MaxDangers is %f\n", static_cast<double>(best));
            current = candidates[bestAt];
            idle = 0;
            ++iteration;
        }
    }
    if (attempts == 0) return ERR_WHATAMESS;

    // The final check measures the plain distance: across water counts no farther here.
    const int32_t close = CloseLimit();
    for (int32_t i = 0; i < n; ++i) {
        if (m_Teams[static_cast<size_t>(i)] == -1) continue;
        const TPoint p = points[static_cast<size_t>(current[static_cast<size_t>(i)])];
        DebugTrace("Stronghold at %d, %d\n", p.x, p.y);
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || m_Teams[static_cast<size_t>(j)] == -1) continue;
            const TPoint q = points[static_cast<size_t>(current[static_cast<size_t>(j)])];
            const uint32_t d = PlainDistance(current[static_cast<size_t>(i)], current[static_cast<size_t>(j)]);
            DebugTrace("-- Stronghold at %d, %d, distance = %d\n", q.x, q.y, static_cast<int32_t>(d));
            if (d < static_cast<uint32_t>(close)) return ERR_WHATAMESS;
        }
    }
    m_Assignment = current;
    m_Danger = EvaluateDanger(current).danger;
    return nullptr;
}
