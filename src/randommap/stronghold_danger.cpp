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
    // Needs at least as many points as present slots (the search checks). The points taken are
    // marked with this call's stamp, so that nothing needs clearing between calls.
    const size_t count = m_Regions[kTmplPlayerStronghold].size();
    const int32_t last = static_cast<int32_t>(count) - 1;
    if (m_TakenStamp.size() != count || ++m_Stamp == 0) {
        m_TakenStamp.assign(count, 0);
        m_Stamp = 1;
    }
    assignment.assign(m_Teams.size(), -1);
    for (size_t i = 0; i < m_Teams.size(); ++i) {
        if (m_Teams[i] == -1) continue;
        int32_t r;
        do r = Draw(0, last);
        while (m_TakenStamp[static_cast<size_t>(r)] == m_Stamp);
        m_TakenStamp[static_cast<size_t>(r)] = m_Stamp;
        assignment[i] = r;
    }
}

TStrongholdDanger CZRMapTemplate::EvaluateDanger(const std::vector<int32_t>& assignment) {
    const std::vector<TPoint>& points = m_Regions[kTmplPlayerStronghold];
    const size_t n = m_Teams.size();
    const int32_t edge = EdgeMargin(), close = CloseLimit();
    // The present slots in order, with their points.
    std::vector<size_t>& slots = m_PresentSlots;
    slots.clear();
    for (size_t i = 0; i < n; ++i) {
        if (m_Teams[i] == -1 || assignment[i] < 0) continue;
        const TPoint p = points[static_cast<size_t>(assignment[i])];
        if (p.x < edge || p.y < edge || p.x > kSide - 1 - edge || p.y > kSide - 1 - edge)
            return TStrongholdDanger{kPlusInf, static_cast<int32_t>(i)};
        slots.push_back(i);
    }
    // The distance of two slots' points: from the search's table when it has one (the same
    // floats StrongholdDistance gives), else computed once for this evaluation.
    std::vector<float>& cache = m_PairCache;
    if (!m_PointCount) cache.assign(n * n, -1.0f);
    auto distance = [&](size_t i, size_t j) {
        const size_t a = static_cast<size_t>(assignment[i]), b = static_cast<size_t>(assignment[j]);
        if (m_PointCount) return m_PointDistance[a * m_PointCount + b];
        float& v = cache[i * n + j];
        if (v < 0.0f) v = cache[j * n + i] = StrongholdDistance(static_cast<int32_t>(a), static_cast<int32_t>(b));
        return v;
    };
    const float fclose = static_cast<float>(close);
    float dmin = kPlusInf;
    for (size_t u = 0; u < slots.size(); ++u)
        for (size_t v = u + 1; v < slots.size(); ++v) {
            dmin = std::min(dmin, distance(slots[u], slots[v]));
            // Two strongholds too close: nothing else can change the answer.
            if (fclose >= dmin) return TStrongholdDanger{kPlusInf, -1};
        }
    float worst = -1.0f;
    int32_t worstSlot = -1;
    for (const size_t p : slots) {
        int32_t mates = 0, enemies = 0;
        float mateSum = 0.0f, enemySum = 0.0f, m = kPlusInf, f = kPlusInf;
        for (const size_t q : slots) {
            if (q == p) continue;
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

    std::vector<int32_t> current, candidate;
    RandomAssignment(current);
    int32_t k = kFirstK, attempts = kAttempts, idle = 0;
    // The candidates of one iteration, one after another, n entries each.
    std::vector<int32_t> list;
    for (int32_t iteration = 0; iteration < n * n * 3;) {
        const TStrongholdDanger now = EvaluateDanger(current);
        list.clear();
        const int32_t w = now.slot;
        auto add = [&](const std::vector<int32_t>& c) { list.insert(list.end(), c.begin(), c.end()); };
        if (w != -1) {
            const size_t sw = static_cast<size_t>(w);
            for (size_t i = 0; i < static_cast<size_t>(n); ++i)
                if (m_Teams[i] != -1 && m_Teams[i] != m_Teams[sw]) {
                    candidate = current;
                    std::swap(candidate[i], candidate[sw]);
                    add(candidate);
                }
            for (int32_t rep = 0; rep < kReplacements; ++rep) {
                int32_t r = -1;
                for (int32_t t = 0; t < kReplacementDraws && r < 0; ++t) {
                    const int32_t v = Draw(0, last);
                    if (!Holds(current, v)) r = v;
                }
                if (r < 0) break;
                candidate = current;
                candidate[sw] = r;
                add(candidate);
            }
        }
        for (int32_t i = 0; i < k; ++i) {
            RandomAssignment(candidate);
            add(candidate);
        }
        float best = 0.0f;
        size_t bestAt = 0;
        const size_t count = n ? list.size() / static_cast<size_t>(n) : 0;
        for (size_t i = 0; i < count; ++i) {
            candidate.assign(list.begin() + static_cast<std::ptrdiff_t>(i * static_cast<size_t>(n)),
                             list.begin() + static_cast<std::ptrdiff_t>((i + 1) * static_cast<size_t>(n)));
            const float x = EvaluateDanger(candidate).danger;
            if (i == 0 || x < best) best = x, bestAt = i;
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
            current.assign(list.begin() + static_cast<std::ptrdiff_t>(bestAt * static_cast<size_t>(n)),
                           list.begin() + static_cast<std::ptrdiff_t>((bestAt + 1) * static_cast<size_t>(n)));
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
