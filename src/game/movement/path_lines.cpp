#include "game/movement/path_lines.h"

#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path.h"
#include "game/movement/path_goals.h"
#include "game/movement/step_path.h"
#include "game/units/unit.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace path_lines_detail {

uint32_t Dist2(int64_t dx, int64_t dy) {
    const int64_t d = dx * dx + dy * dy;
    return d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

TPoint Centre(TPoint t) { return TPoint{t.x * 16 + 8, t.y * 16 + 8}; }

bool Between(int64_t v, int64_t a, int64_t b) { return (a <= v && v <= b) || (b <= v && v <= a); }

int64_t FloorDiv16(int64_t v) { return v >= 0 ? v / 16 : -((-v + 15) / 16); }

// The tiles as IsTileBlocked sees them, read straight from the pass grid's words: the map, its
// bounds and the grid are looked up once for a whole walk or smoothing instead of once a tile.
// A tile is free only when its centre lies inside the map's bounds, at or above 0 and on the
// grid, so the free tiles form one rectangle [x0, x1] x [y0, y1]; outside it every tile is
// blocked. The words are read live: bits changed meanwhile are seen, as they are one tile at a
// time.
class TTileView {
public:
    TTileView() {
        CZRMap* map = GetCurrentMap();
        if (!map) return;
        const ZRGridPass& pass = map->GetPassGrid();
        if (!pass.HasCells() || pass.GetWidth() == 0 || pass.GetHeight() == 0) return;
        const TRect& b = map->GetBounds();
        // Centres x = 16 tx + 8 within max(0, left) .. min(right, width - 1).
        const int64_t loX = std::max<int64_t>(0, b.left), hiX = std::min<int64_t>(b.right, static_cast<int64_t>(pass.GetWidth()) - 1);
        const int64_t loY = std::max<int64_t>(0, b.top), hiY = std::min<int64_t>(b.bottom, static_cast<int64_t>(pass.GetHeight()) - 1);
        if (loX > hiX || loY > hiY) return;
        m_X0 = static_cast<int32_t>(-FloorDiv16(-(loX - 8)));  // ceil((lo - 8) / 16)
        m_X1 = static_cast<int32_t>(FloorDiv16(hiX - 8));
        m_Y0 = static_cast<int32_t>(-FloorDiv16(-(loY - 8)));
        m_Y1 = static_cast<int32_t>(FloorDiv16(hiY - 8));
        m_Data = pass.GetData();
        m_Words = pass.GetWordsPerRow();
    }
    bool Blocked(int32_t tx, int32_t ty) const {
        if (tx < m_X0 || tx > m_X1 || ty < m_Y0 || ty > m_Y1) return true;
        return Bit(Row(ty), tx);
    }
    // Whether every tile of the box lies in the free rectangle (so only its bit decides).
    bool Holds(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        return left >= m_X0 && right <= m_X1 && top >= m_Y0 && bottom <= m_Y1;
    }
    // One bit a 16-unit cell: the centre's cell is column tx, row ty.
    const uint32_t* Row(int32_t ty) const { return m_Data + static_cast<ptrdiff_t>(ty) * static_cast<ptrdiff_t>(m_Words); }
    static bool Bit(const uint32_t* row, int32_t tx) { return (row[static_cast<uint32_t>(tx) >> 5] >> (static_cast<uint32_t>(tx) & 31u)) & 1u; }
    size_t Words() const { return m_Words; }

private:
    const uint32_t* m_Data = nullptr;
    size_t m_Words = 0;
    int32_t m_X0 = 0, m_X1 = -1, m_Y0 = 0, m_Y1 = -1;
};

// Whether the tile line from (x0, y0) to (x1, y1) is clear; *blocked gets its first blocked tile.
// With kCorners a diagonal step also needs both tiles beside it free (the step's blocked side
// tile counts as the line's blocked tile). The tiles are those of ForEachLineTile. Route tiles
// are small numbers, so the walk runs in 32 bits, and when the line's box lies inside the view's
// free rectangle each tile is one bit read from a row pointer that follows y; other lines take
// the general walk.
template <bool kCorners>
bool LineClearT(const TTileView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1, TPoint* blocked) {
    constexpr int32_t kSmall = 1 << 24;
    const bool small = x0 > -kSmall && x0 < kSmall && y0 > -kSmall && y0 < kSmall && x1 > -kSmall && x1 < kSmall && y1 > -kSmall && y1 < kSmall;
    if (!small || !view.Holds(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1))) {
        bool clear = true;
        int32_t px = x0, py = y0;
        ForEachLineTile(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
            TPoint at{x, y};
            bool hit = view.Blocked(x, y);
            if (!hit && kCorners && x != px && y != py) {
                if (view.Blocked(x, py)) hit = true, at = TPoint{x, py};
                else if (view.Blocked(px, y)) hit = true, at = TPoint{px, y};
            }
            px = x;
            py = y;
            if (!hit) return false;
            clear = false;
            if (blocked) *blocked = at;
            return true;
        });
        return clear;
    }
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xDrives = ady < adx;
    const int32_t big = xDrives ? adx : ady, minor = xDrives ? ady : adx;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const ptrdiff_t rowStep = sy * static_cast<ptrdiff_t>(view.Words());
    const uint32_t* row = view.Row(y0);
    int32_t x = x0, y = y0;
    int32_t err = big - 2 * minor;
    const int32_t rise = 2 * big - 2 * minor, fall = 2 * minor;
    auto hit = [&](int32_t hx, int32_t hy) {
        if (blocked) *blocked = TPoint{hx, hy};
        return false;
    };
    if (TTileView::Bit(row, x)) return hit(x, y);
    for (int32_t i = 0; i < big; ++i) {
        if (err <= 0) {
            // A diagonal step from (x, y) to (x + sx, y + sy): its sides are (x + sx, y) and
            // (x, y + sy), both inside the line's box.
            if (kCorners) {
                if (TTileView::Bit(row, x + sx)) return hit(x + sx, y);
                if (TTileView::Bit(row + rowStep, x)) return hit(x, y + sy);
            }
            if (xDrives) {
                y += sy;
                row += rowStep;
            } else {
                x += sx;
            }
            err += rise;
        } else {
            err -= fall;
        }
        if (xDrives) {
            x += sx;
        } else {
            y += sy;
            row += rowStep;
        }
        if (TTileView::Bit(row, x)) return hit(x, y);
    }
    return true;
}

bool LineClear(const TTileView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1, TPoint* blocked = nullptr) {
    return LineClearT<false>(view, x0, y0, x1, y1, blocked);
}

// Whether a unit can walk the straight piece between tiles (x0, y0) and (x1, y1): the tile line
// is clear both ways (at a half-way tie the piece touches both tiles the two walks take) and
// every diagonal step of either walk has both tiles beside it free, so the piece never passes
// through a blocked tile's corner. The walk from (x1, y1) is tried first; a line along a row or
// a column visits the same tiles both ways, so it is walked once.
bool LineWalkable(const TTileView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!LineClearT<true>(view, x1, y1, x0, y0, nullptr)) return false;
    return x0 == x1 || y0 == y1 || LineClearT<true>(view, x0, y0, x1, y1, nullptr);
}

// Blocked arcs around an anchor, to turn down far route tiles without walking their lines.
// The tile line from P to the anchor A moves its driving coordinate one tile toward A at each
// step, so it meets every ring of Chebyshev distance r = 0 .. M from A (M = P's distance) once,
// at driving offset r and a minor offset between 0 and r on P's side. Those r + 1 tiles form
// the arc of ring r in P's octant (driving axis, side along it, side across it). When an arc is
// wholly blocked, no line from a tile of that octant at distance r or more reaches A. Arcs are
// checked lazily, ring by ring outward, per octant, up to kMaxRing.
// Closer in, the tile the line takes on rings 1 and 2 is known exactly: walked from P, the minor
// coordinate has moved floor((2 m i + M) / (2 M)) times after i steps (m the minor distance), so
// on ring r it lies ceil((2 r m - M) / (2 M)) tiles off the axis: on ring 1 one tile when
// 2m > M, on ring 2 one tile when 4m > M and two when 4m > 3M. The anchor's 5 x 5 square is read
// once, and a line whose tile there is blocked is turned down at once.
class TShadow {
public:
    static constexpr int32_t kMaxRing = 64;

    void Reset(const TTileView& view, TPoint anchor) {
        m_Anchor = anchor;
        for (int o = 0; o < 8; ++o) {
            m_Limit[o] = INT32_MAX;
            m_Scanned[o] = 0;
        }
        m_Near = 0;
        for (int32_t dy = -2; dy <= 2; ++dy)
            for (int32_t dx = -2; dx <= 2; ++dx) {
                const int64_t x = static_cast<int64_t>(anchor.x) + dx, y = static_cast<int64_t>(anchor.y) + dy;
                const bool blocked = x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX ||
                                     view.Blocked(static_cast<int32_t>(x), static_cast<int32_t>(y));
                if (blocked) m_Near |= 1u << NearBit(dx, dy);
            }
    }
    const TPoint& Anchor() const { return m_Anchor; }
    // True when the line from p to the anchor surely meets a blocked tile.
    bool Hidden(const TTileView& view, TPoint p) {
        const int64_t dx = static_cast<int64_t>(p.x) - m_Anchor.x, dy = static_cast<int64_t>(p.y) - m_Anchor.y;
        const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        const bool xDrives = ady < adx;
        const int64_t m = xDrives ? adx : ady;
        const int64_t drive = xDrives ? dx : dy, across = xDrives ? dy : dx;
        const int o = (xDrives ? 4 : 0) + (drive < 0 ? 2 : 0) + (across < 0 ? 1 : 0);
        if (m >= m_Limit[o]) return true;
        const int32_t sd = drive < 0 ? -1 : 1, sa = across < 0 ? -1 : 1;
        const int64_t minor = xDrives ? ady : adx;
        auto nearBlocked = [&](int32_t r, int32_t j) {
            const int32_t ddrive = sd * r, dacross = sa * j;
            return (m_Near >> NearBit(xDrives ? ddrive : dacross, xDrives ? dacross : ddrive)) & 1u;
        };
        if (m >= 1 && nearBlocked(1, 2 * minor > m ? 1 : 0)) return true;
        if (m >= 2 && nearBlocked(2, (4 * minor > m ? 1 : 0) + (4 * minor > 3 * m ? 1 : 0))) return true;
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(m, kMaxRing));
        while (m_Scanned[o] <= want) {
            const int32_t r = m_Scanned[o];
            if (ArcBlocked(view, xDrives, drive < 0 ? -1 : 1, across < 0 ? -1 : 1, r)) {
                m_Limit[o] = r;
                return m >= r;
            }
            ++m_Scanned[o];
        }
        return false;
    }

private:
    bool ArcBlocked(const TTileView& view, bool xDrives, int32_t sd, int32_t sa, int32_t r) const {
        for (int32_t j = 0; j <= r; ++j) {
            const int64_t x = static_cast<int64_t>(m_Anchor.x) + (xDrives ? sd * r : sa * j);
            const int64_t y = static_cast<int64_t>(m_Anchor.y) + (xDrives ? sa * j : sd * r);
            if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;  // off every map: blocked
            if (!view.Blocked(static_cast<int32_t>(x), static_cast<int32_t>(y))) return false;
        }
        return true;
    }

    static int NearBit(int32_t dx, int32_t dy) { return (dy + 2) * 5 + dx + 2; }

    TPoint m_Anchor{0, 0};
    int32_t m_Limit[8] = {};
    int32_t m_Scanned[8] = {};
    uint32_t m_Near = 0;  // the anchor's 5 x 5 square, bit set = blocked
};

// The tiles a line can join to an anchor, to turn down route tiles without walking their lines.
// Walked from the anchor A, the tile line to P steps one tile toward P along its driving axis
// each time and zero or one tile toward P across it: a chain of free tiles whose steps all lie
// in P's quadrant, (sx, 0), (0, sy) or (sx, sy). So no tile outside the tiles such chains reach
// from A (the four quadrants' fills) is seen from A. The fill is worked out row by row within a
// window of kReach tiles around A; a fill that reaches the window's edge (open ground) gives up,
// and every tile then counts as reachable, leaving the decision to the line tests alone.
class TReach {
public:
    static constexpr int32_t kReach = 48;
    static constexpr int32_t kSpan = 2 * kReach + 1;

    void Reset(const TTileView& view, TPoint anchor) {
        m_Anchor = anchor;
        m_Active = true;
        if (++m_Stamp == 0) {
            std::fill(m_Marks.begin(), m_Marks.end(), 0u);
            m_Stamp = 1;
        }
        for (int q = 0; q < 4 && m_Active; ++q) Fill(view, q & 1 ? -1 : 1, q & 2 ? -1 : 1);
    }
    const TPoint& Anchor() const { return m_Anchor; }
    // False only when no line from p reaches the anchor.
    bool MayReach(TPoint p) const {
        if (!m_Active) return true;
        const int64_t dx = static_cast<int64_t>(p.x) - m_Anchor.x, dy = static_cast<int64_t>(p.y) - m_Anchor.y;
        if (dx <= -kReach || dx >= kReach || dy <= -kReach || dy >= kReach) return false;
        return m_Marks[Index(static_cast<int32_t>(dx), static_cast<int32_t>(dy))] == m_Stamp;
    }

private:
    static size_t Index(int32_t dx, int32_t dy) { return static_cast<size_t>(dy + kReach) * kSpan + static_cast<size_t>(dx + kReach); }
    bool Free(const TTileView& view, int32_t dx, int32_t dy) const {
        const int64_t x = static_cast<int64_t>(m_Anchor.x) + dx, y = static_cast<int64_t>(m_Anchor.y) + dy;
        return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX && !view.Blocked(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    // One quadrant: row i (i tiles along sy) holds the tiles reached from row i - 1 (straight or
    // diagonal) or from the tile before them on the row. Rows and tiles are offsets from A.
    void Fill(const TTileView& view, int32_t sx, int32_t sy) {
        uint8_t* prev = m_RowA;
        uint8_t* cur = m_RowB;
        std::fill(prev, prev + kReach + 2, uint8_t{0});
        std::fill(cur, cur + kReach + 2, uint8_t{0});
        int32_t lo = 0, hi = 0;  // the previous row's reached span
        for (int32_t i = 0; i < kReach; ++i) {
            int32_t nlo = kReach, nhi = -1;
            for (int32_t j = lo; j <= kReach; ++j) {
                const bool fed = (i == 0 && j == 0) || prev[j] || (j > 0 && (prev[j - 1] || cur[j - 1]));
                cur[j] = fed && Free(view, sx * j, sy * i);
                if (cur[j]) {
                    if (j == kReach) {
                        m_Active = false;
                        return;
                    }
                    nlo = std::min(nlo, j);
                    nhi = j;
                    m_Marks[Index(sx * j, sy * i)] = m_Stamp;
                } else if (j > hi) {
                    break;  // nothing further on this row can be reached
                }
            }
            if (nhi < 0) return;
            std::swap(prev, cur);
            std::fill(cur, cur + kReach + 2, uint8_t{0});
            lo = nlo;
            hi = nhi;
        }
        m_Active = false;  // the fill reached the window's last row
    }

    TPoint m_Anchor{0, 0};
    bool m_Active = false;
    uint32_t m_Stamp = 0;
    std::vector<uint32_t> m_Marks = std::vector<uint32_t>(static_cast<size_t>(kSpan) * kSpan, 0u);
    uint8_t m_RowA[kReach + 2] = {};
    uint8_t m_RowB[kReach + 2] = {};
};

// Whether tile C[k] is seen from the anchor: the line from C[k] to the anchor is clear, and with
// the safe rule the line from the anchor to C[k] as well.
bool Visible(const TTileView& view, TShadow& shadow, TPoint from, TPoint anchor, bool safe) {
    if (shadow.Anchor() != anchor) shadow.Reset(view, anchor);
    if (shadow.Hidden(view, from)) return false;
    if (safe && !LineClear(view, anchor.x, anchor.y, from.x, from.y)) return false;
    return LineClear(view, from.x, from.y, anchor.x, anchor.y);
}

}  // namespace path_lines_detail

bool IsTileBlocked(int32_t tx, int32_t ty) {
    const int64_t x = static_cast<int64_t>(tx) * 16 + 8, y = static_cast<int64_t>(ty) * 16 + 8;
    if (x < 0 || y < 0 || x > INT32_MAX || y > INT32_MAX) return true;
    return IsPassBlocked(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void WalkTileLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TileLineResult* result) {
    const path_lines_detail::TTileView view;
    ForEachLineTile(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (view.Blocked(x, y)) {
            result->clear = 0;
            result->blocked = TPoint{x, y};
            return true;
        }
        result->lastFree = TPoint{x, y};
        return false;
    });
}

bool TryDirectPath(int32_t x, int32_t y, int32_t, int32_t, CZRMapObj* unit, CZRSPath* path) {
    const CZRPathGoals& goals = GetPathGoals();
    const std::vector<TPoint>& g = goals.GetGoals();
    TPoint t = goals.GetNearest();
    if (!g.empty()) {
        // Unsigned 32-bit squared distances; the first of equal ones.
        auto d2 = [x, y](TPoint p) {
            const uint32_t dx = static_cast<uint32_t>(x) - static_cast<uint32_t>(p.x);
            const uint32_t dy = static_cast<uint32_t>(y) - static_cast<uint32_t>(p.y);
            return dx * dx + dy * dy;
        };
        t = g[0];
        for (const TPoint& p : g)
            if (d2(p) < d2(t)) t = p;
    }
    TileLineResult line;
    WalkTileLine(x >> 4, y >> 4, t.x >> 4, t.y >> 4, &line);
    path->SetStatus(kPathNotReached);
    if (!line.clear) return false;
    std::vector<TPoint>& pts = path->Points();
    pts.clear();
    if (unit && g.empty()) {
        const int32_t r = MovementRadius(unit);
        const int64_t dx = static_cast<int64_t>(x) - t.x, dy = static_cast<int64_t>(y) - t.y;
        // A class without a radius cannot probe: the unit stays (its probe count would divide by 0).
        const int64_t n = r > 0 ? ISqrt(path_lines_detail::Dist2(dx, dy)) / r : 0;
        bool found = false;
        if (n > 0) {
            const int64_t sx = dx / n, sy = dy / n;
            int64_t px = t.x, py = t.y;
            for (int64_t i = 0; i < n && !found; ++i) {
                px += sx;
                py += sy;
                if (IsPlaceFree(unit, static_cast<int32_t>(px), static_cast<int32_t>(py), r)) {
                    pts = {TPoint{x, y}, TPoint{static_cast<int32_t>(px), static_cast<int32_t>(py)}};
                    path->SetStatus(kPathReached);
                    found = true;
                }
            }
        }
        if (!found) {
            pts = {TPoint{x, y}, TPoint{x, y}};
            path->SetStatus(kPathNoFreeGoal);
        }
    } else {
        pts = {TPoint{x, y}, t};
        path->SetStatus(kPathReached);
    }
    path->InitLengths();
    return true;
}

void LinearizeLongRoute(const std::vector<TPoint>& c, std::vector<TPoint>* out) {
    using path_lines_detail::Centre;
    const size_t n = c.size();
    if (n == 0) return;
    const path_lines_detail::TTileView view;
    size_t i = 0;
    // A waypoint sees a route tile when a unit can walk the straight piece between them: a
    // one-tile corridor's turn is taken through its corner tile, never across the wall's corner.
    auto sees = [&](size_t j) {
        return path_lines_detail::LineWalkable(view, c[i].x, c[i].y, c[j].x, c[j].y);
    };
    // Whether an offset is -1, 0 or 1, without a branch (a maze's route turns at random, and
    // every test of a step's kind that branches is mispredicted half the time).
    auto unit = [](int32_t d) -> uint32_t { return static_cast<uint32_t>(d) + 1u <= 2u; };
    // Whether the route's step from a to b is a diagonal past a blocked tile.
    auto cutsCorner = [&](TPoint a, TPoint b) {
        const int32_t dx = b.x - a.x, dy = b.y - a.y;
        return (unit(dx) & unit(dy) & (dx != 0) & (dy != 0)) && (view.Blocked(b.x, a.y) || view.Blocked(a.x, b.y));
    };
    for (;;) {
        out->push_back(Centre(c[i]));
        if (i + 1 >= n) return;
        const TPoint a = c[i], b = c[i + 1];
        const int32_t ux = b.x - a.x, uy = b.y - a.y;
        const bool near = unit(ux) & unit(uy);
        // A route that steps diagonally past a wall (the tile lines between a link's points do at
        // a corridor's turn) goes round at once through the free tile beside the step (through
        // neither when both are blocked): no line from the waypoint across that corner is
        // walkable.
        if (near & (ux != 0) & (uy != 0)) {
            const bool blockedX = view.Blocked(b.x, a.y), blockedY = view.Blocked(a.x, b.y);
            if (blockedX | blockedY) {
                // The side tile is chosen without a branch; it is taken back when both are
                // blocked.
                out->push_back(Centre(blockedX ? TPoint{a.x, b.y} : TPoint{b.x, a.y}));
                if (blockedX & blockedY) out->pop_back();
                ++i;
                continue;
            }
        }
        // The next route tile is taken even unseen (a route that is not a chain of neighbours);
        // then steps that double while the anchor sees their tile (the walk ends when it sees
        // the last), and halving between the last seen and the first unseen.
        size_t lo = i + 1, hi = n, step = 1;
        if (lo == n - 1) {
            if (sees(lo)) return;
            i = lo;
            continue;
        }
        // A straight run of free route tiles along a row or a column from the waypoint is seen
        // tile by tile without walking lines (a one-tile corridor's route is such runs).
        if (near & ((ux == 0) != (uy == 0))) {
            size_t k = i;
            while (k + 1 < n && c[k + 1].x - c[k].x == ux && c[k + 1].y - c[k].y == uy && !view.Blocked(c[k + 1].x, c[k + 1].y)) ++k;
            if (k == n - 1) return;
            if (k > i) {
                lo = k;
                // Where the run ends in a diagonal step past a wall, the run's end is the next
                // waypoint (the tiles beyond that corner are left to it).
                if (cutsCorner(c[k], c[k + 1])) {
                    i = lo;
                    continue;
                }
                // Where the run turns a corner to a side neighbour, the first tile that the
                // walk from that neighbour back to the waypoint meets (or steps beside) is the
                // corner's inner tile c[k] - u + v: when it is blocked, as in a one-tile
                // corridor, the neighbour is unseen and the run's end is the next waypoint
                // without walking the line.
                const int32_t vx = c[k + 1].x - c[k].x, vy = c[k + 1].y - c[k].y;
                if ((vx * ux + vy * uy == 0) & unit(vx) & unit(vy) & ((vx == 0) != (vy == 0)) &&
                    view.Blocked(c[k].x - ux + vx, c[k].y - uy + vy)) {
                    i = lo;
                    continue;
                }
            }
        }
        while (hi == n) {
            const size_t j = std::min(lo + step, n - 1);
            if (!sees(j)) {
                hi = j;
                break;
            }
            if (j == n - 1) return;
            lo = j;
            step *= 2;
        }
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (sees(mid)) lo = mid;
            else hi = mid;
        }
        i = lo;
    }
}

void LinearizePath(const std::vector<TPoint>& c, std::vector<TPoint>* out, bool safe) {
    using path_lines_detail::Centre;
    const int64_t n = static_cast<int64_t>(c.size());
    if (n == 0) return;
    if (c[0] == c[static_cast<size_t>(n - 1)]) {
        out->push_back(Centre(c[0]));
        return;
    }
    const path_lines_detail::TTileView view;
    path_lines_detail::TShadow shadow;
    shadow.Reset(view, c[0]);
    // Long routes (a maze's) meet many tiles near each anchor: the reach test turns most down.
    static thread_local path_lines_detail::TReach reach;
    const bool useReach = n > 64;
    if (useReach) reach.Reset(view, c[0]);
    TPoint anchor = c[0];
    int64_t low = 0;
    int64_t t = 50;
    // Where the anchor fell back to C[low] last (so a second fallback at the same place moves on).
    int64_t fellBackAt = -1;
    // Every scan either ends the walk or moves on; the cap only guards routes that are not
    // 8-connected chains of free tiles.
    int64_t scansLeft = 8 * n + 64;
    while (scansLeft-- > 0) {
        int64_t k = n - 1;
        bool found = false;
        // Within t tiles of the anchor every index is tested; beyond, the scan strides by a
        // seventh of the distance. floor(sqrt(d2)) >= t exactly when d2 >= t * t, so the root
        // is taken only for the strides.
        const uint32_t near2 = static_cast<uint32_t>(t * t);
        while (k >= low) {
            const TPoint tk = c[static_cast<size_t>(k)];
            if (useReach && reach.Anchor() != anchor) reach.Reset(view, anchor);
            if (!(k < n - 1 && tk == anchor) && (!useReach || reach.MayReach(tk)) && path_lines_detail::Visible(view, shadow, tk, anchor, safe)) {
                found = true;
                break;
            }
            const uint32_t d2 = path_lines_detail::Dist2(static_cast<int64_t>(tk.x) - anchor.x, static_cast<int64_t>(tk.y) - anchor.y);
            k -= d2 < near2 ? 1 : 1 + ISqrt(d2) / 7;
        }
        if (found && k == n - 1) {
            out->push_back(Centre(anchor));
            return;
        }
        if (!found) {
            t += 250;
            if (t <= 500) continue;
            // Nothing seen from the anchor: fall back to the route tile C[low] (seen from the
            // waypoint appended last, whose scan found it); a second fallback there steps one
            // tile along the route, so the walk always ends.
            t = 50;
            if (fellBackAt == low) {
                if (low + 1 >= n) return;
                out->push_back(Centre(anchor));
                ++low;
            }
            fellBackAt = low;
            anchor = c[static_cast<size_t>(low)];
            continue;
        }
        if (safe) {
            out->push_back(Centre(anchor));
            anchor = c[static_cast<size_t>(k)];
            continue;
        }
        // Corner refinement: the first tile after k that the anchor does not see, the blocked
        // tile B of that line, and the first tile inside B's 5 x 5 square on the line from the
        // tile before it back toward the anchor.
        TPoint blocked{0, 0};
        int64_t i = k + 1;
        for (; i < n; ++i) {
            const TPoint cj = c[static_cast<size_t>(i)];
            if (!path_lines_detail::LineClear(view, cj.x, cj.y, anchor.x, anchor.y, &blocked)) break;
        }
        TPoint next = c[static_cast<size_t>(k)];
        if (i < n) {
            const TRect sq{blocked.x - 2, blocked.y - 2, blocked.x + 2, blocked.y + 2};
            const TPoint from = c[static_cast<size_t>(i - 1)];
            ForEachLineTile(from.x, from.y, anchor.x, anchor.y, [&](int32_t x, int32_t y) {
                if (x < sq.left || x > sq.right || y < sq.top || y > sq.bottom) return false;
                next = TPoint{x, y};
                return true;
            });
        }
        out->push_back(Centre(anchor));
        anchor = next;
        t = 50;
        low = k;
    }
}

bool SegmentsIntersect(TPoint a1, TPoint a2, TPoint b1, TPoint b2, TPoint* at) {
    const int64_t a1x = a1.x, a1y = a1.y, a2x = a2.x, a2y = a2.y, b1x = b1.x, b1y = b1.y, b2x = b2.x, b2y = b2.y;
    const int64_t d = (b1x - b2x) * (a1y - a2y) + (a1x - a2x) * (b2y - b1y);
    if (d != 0) {
        const int64_t na = (b2y - a2y) * (b1x - b2x) + (b2x - a2x) * (b2y - b1y);
        const int64_t nb = (a2y - a1y) * (b2x - a2x) + (b2y - a2y) * (a1x - a2x);
        auto inRange = [d](int64_t v) { return d > 0 ? (0 <= v && v <= d) : (d <= v && v <= 0); };
        if (!inRange(na) || !inRange(nb)) return false;
        if (at) *at = TPoint{static_cast<int32_t>(b2x + (b1x - b2x) * nb / d), static_cast<int32_t>(b2y + (b1y - b2y) * nb / d)};
        return true;
    }
    using path_lines_detail::Between;
    if (a1x == a2x && b1x == a1x) {
        if (Between(b1y, a1y, a2y)) {
            if (at) *at = b1;
            return true;
        }
        if (Between(b2y, a1y, a2y)) {
            if (at) *at = b2;
            return true;
        }
        return false;
    }
    if (a1y == a2y && b1y == a1y) {
        if (Between(b1x, a1x, a2x)) {
            if (at) *at = b1;
            return true;
        }
        if (Between(b2x, a1x, a2x)) {
            if (at) *at = b2;
            return true;
        }
        return false;
    }
    auto onLine = [&](int64_t px, int64_t py) { return (py - a2y) * (a1x - a2x) == (px - a2x) * (a1y - a2y); };
    const bool on2 = onLine(b2x, b2y), on1 = onLine(b1x, b1y);
    if (!on2 && !on1) return false;
    if (at) {
        auto within = [&](TPoint p) { return Between(p.x, a1x, a2x) && Between(p.y, a1y, a2y); };
        if (on1 && within(b1)) *at = b1;
        else if (on2 && within(b2)) *at = b2;
        else *at = on2 ? b2 : b1;
    }
    return true;
}

bool PathCrossesSegment(const CZRSPath* path, TPoint s1, TPoint s2, int32_t* distance) {
    const std::vector<TPoint>& p = path->Points();
    int64_t before = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        TPoint at{};
        if (SegmentsIntersect(p[i - 1], p[i], s1, s2, &at)) {
            const int64_t d = before + ISqrt(path_lines_detail::Dist2(static_cast<int64_t>(at.x) - p[i - 1].x,
                                                                     static_cast<int64_t>(at.y) - p[i - 1].y));
            if (distance) *distance = static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
            return true;
        }
        before += path->SegmentLength(i);
    }
    return false;
}

bool PathCrossesRect(const CZRSPath* path, const TRect& r) {
    const TPoint lt{r.left, r.top}, rt{r.right, r.top}, lb{r.left, r.bottom}, rb{r.right, r.bottom};
    return PathCrossesSegment(path, lt, rt, nullptr) || PathCrossesSegment(path, lb, rb, nullptr) ||
           PathCrossesSegment(path, lt, lb, nullptr) || PathCrossesSegment(path, rt, rb, nullptr);
}

void MarkPathsCrossingRect(const TRect& rect) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < grid.GetCols(); ++col) {
            TObjCell* cell = grid.GetCell(col, row);
            if (!(cell->flags & kMapObjUnit)) continue;
            for (CZRGridObj* g = cell->first; g; g = g->NextInCell) {
                if (!(g->dwFlags & kMapObjUnit)) continue;
                auto* unit = ZrCast<CZRUnit>(CZRMapObj::FromGrid(g));
                CZRPath* path = unit ? unit->GetPath() : nullptr;
                CZRSPath* sp = path ? path->GetStepPath() : nullptr;
                if (sp && PathCrossesRect(sp, rect)) path->RecastAtNextStep();
            }
        }
}
