/*
 * Moves a group of units in a shape round a hero. New units wait in m_Cache until a rebuild gives
 * them places: the places are shared out to four blocks, laid out around (0, 0), and later turned
 * to the march direction and shifted to reachable cells. ChangeDest makes the route and orders the
 * members to march; CreateNextSample then advances the shape one route step per call. The flags
 * m_Rebuild and m_Reassign put off the costly work until the next sample or UpdateMove. Units and
 * places point at each other, so Attach and Detach must be used to change either side.
 */
#include "game/movement/formation.h"

#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/movement/formation_types.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/anim_state.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>

ZR_IMPLEMENT_CLASS(CZRFormObj, CZRPersistent, "CZRFormObj")

namespace formation_detail {

// The game's formations, kept in the world.
struct TFormations {
    std::vector<CZRFormObj*> list;
};

// The list is made on first use and belongs to the world. It holds plain pointers: the
// constructors of a formation add it and its destructor takes it out.
std::vector<CZRFormObj*>& Formations() {
    std::unique_ptr<TFormations>& all = GetWorld().Part<TFormations>();
    if (!all) all = std::make_unique<TFormations>();
    return all->list;
}

// PlaceSample raises smaller radii to this, so the search for free cells has room even for a small
// formation.
constexpr int32_t kMinClipRadius = 1024;
// Distance taken off a unit's way in UpdateSampleTime while the route goes on, so the next sample
// is due before the units stand on their places.
constexpr int32_t kArrivalSlack = 133;

int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }

int32_t Priority(const CZRScriptClass* cls) { return cls ? ClassValue(cls->m_formation_priority) : 0; }

// Null for a null unit, for a unit without a link, and for a link of another kind.
CZRFormMemberLink* MemberLink(CZRUnit* u) { return u ? dynamic_cast<CZRFormMemberLink*>(u->GetFormationLink()) : nullptr; }

uint32_t Now() {
    CZRThreadManager* s = GetGameScheduler(0);
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

}  // namespace formation_detail

const std::vector<CZRFormObj*>& GetFormations() { return formation_detail::Formations(); }

// ---- member links ----

CZRFormMemberLink::~CZRFormMemberLink() {
    // Runs when the unit drops or replaces its link, and also when the unit itself goes. It clears
    // the place's pointer, so the formation does not keep a unit that no longer refers to it.
    if (m_Formation && m_Place) m_Formation->OnLinkGone(m_Place, m_Unit);
}

IZRPathFormation* CZRFormMemberLink::GetFormation() { return m_Formation; }

// ---- layouts ----

namespace formation_layout {

// Integer square root, rounded down, found one binary digit at a time with no floating point. For
// 10: bit starts at 4, leaving v = 6 and r = 4; then bit 1 fits, since 6 >= 5, leaving r = 2 + 1 =
// 3. For 0 the bit runs down to 0 and the result is 0.
uint64_t ISqrt64(uint64_t v) {
    uint64_t r = 0, bit = uint64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// Rounds toward zero, and sq must not be 0. For n = -10 and sq = 8: 100 / 8 = 12, whose root is 3,
// so the result is -3. The square of a 64-bit n fits in 128 bits, so nothing overflows before the
// division.
int64_t DivBySqrt(int64_t n, uint64_t sq) {
    // |q| = floor(|n| / sqrt(sq)) = floor(sqrt(n^2 / sq)), and floor(sqrt(floor(x))) = floor(sqrt(x)).
    const unsigned __int128 a = static_cast<unsigned __int128>(n < 0 ? -static_cast<__int128>(n) : n);
    const unsigned __int128 quotient = a * a / sq;
    uint64_t q = 0;
    if (quotient >> 64) {
        // Beyond 64 bits: the root alone fits; find it by halving.
        unsigned __int128 lo = 0, hi = static_cast<unsigned __int128>(1) << 64;
        // The square of lo stays at or below the quotient and hi stays too large. Each midpoint is
        // below 2^64, so its square still fits in 128 bits.
        while (lo + 1 < hi) {
            const unsigned __int128 mid = (lo + hi) / 2;
            if (mid * mid <= quotient) lo = mid;
            else hi = mid;
        }
        q = static_cast<uint64_t>(lo);
    } else {
        q = ISqrt64(static_cast<uint64_t>(quotient));
    }
    return n < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

// A formation radius of 0 or more is taken as it is; a negative one gives way to the selection
// radius, where unset or negative counts as 0.
int32_t PlaceRadius(const CZRScriptClass* cls) {
    if (!cls) return 0;
    const int32_t f = cls->m_formation_radius;
    if (f >= 0) return f;
    return std::max(formation_detail::ClassValue(cls->m_selection_radius), 0);
}

int32_t LargestRadius(const std::vector<TFormPlace*>& places) {
    int32_t r = 0;
    for (const TFormPlace* p : places) r = std::max(r, PlaceRadius(p->cls));
    return r;
}

// Stores one place, shifted by chance, and keeps the largest squared distance from the origin for
// SetLockOrigin. Both numbers come from the world's syncRandom, x before y, so the order in which
// the layouts call this decides which place gets which shift. Changing that order changes the
// shape drawn from the same random state.
void JitterPlace(TFormPlace* place, int64_t x, int64_t y, TFormLayoutState& st) {
    CLcgRandom& random = GetWorld().State().syncRandom;
    const int32_t c = std::max(st.chaos, 0);
    const int64_t r1 = random.Random(0, 2 * c);
    const int64_t r2 = random.Random(0, 2 * c);
    const int64_t px = x + r1 - c, py = y + r2 - c;
    // The limit keeps later products small: a square sum here is at most 2 * 10^12, and the
    // products in RotatePlaces fit in 64 bits.
    place->orig = TPoint{static_cast<int32_t>(std::clamp<int64_t>(px, -1000000, 1000000)),
                         static_cast<int32_t>(std::clamp<int64_t>(py, -1000000, 1000000))};
    const int64_t sq = static_cast<int64_t>(place->orig.x) * place->orig.x + static_cast<int64_t>(place->orig.y) * place->orig.y;
    st.largestSq = std::max(st.largestSq, sq);
}

// Lays places on square rings round the hero, with negative y as the front. The first ring holds 8
// and each further one 8 more, one spacing farther out. With hero radius 20, distance 10 and
// largest radius 15, the spacing s is 40 and the rings lie at 60, 100, 140; ten places fill the
// first ring and put two on the second.
void CentralBlockLayout(const std::vector<TFormPlace*>& places, int32_t heroRadius, int32_t dist, bool front,
                        TFormLayoutState& st, int32_t* halfWidth, int32_t* halfHeight) {
    const int64_t s = static_cast<int64_t>(dist) + 2 * static_cast<int64_t>(LargestRadius(places));
    int64_t e = heroRadius + s;
    const size_t n = places.size();
    // Even without places the first ring's distance is reported, so that the front line and wings
    // keep clear of the hero.
    if (n == 0) {
        *halfWidth = *halfHeight = static_cast<int32_t>(e);
        return;
    }
    size_t next = 0;
    auto put = [&](int64_t x, int64_t y) { JitterPlace(places[next++], x, y, st); };
    // Even spread of `count` places between -e and e.
    auto along = [&](int64_t j, int64_t count) { return -e + j * 2 * e / (count + 1); };
    size_t capacity = 8;
    for (;;) {
        const size_t remaining = n - next;
        const size_t m = std::min(remaining, capacity);
        // Four places take the corners and the rest is spread evenly over the sides. Left-overs go
        // to the front first, or, when two are left, to both flanks if a front line exists, else
        // to back and front. For m = 7, t = 0 and u = 3: one place on each flank, one in front,
        // and four corners.
        if (m >= 4) {
            const int64_t t = static_cast<int64_t>(m - 4) / 4, u = static_cast<int64_t>(m - 4) % 4;
            int64_t back = t, lateral = t, frontSide = t;
            if (u == 1) {
                frontSide += 1;
            } else if (u == 2) {
                if (front) lateral += 1;
                else back += 1, frontSide += 1;
            } else if (u == 3) {
                lateral += 1, frontSide += 1;
            }
            for (int64_t j = 1; j <= back; ++j) put(along(j, back), e);
            for (int64_t j = 1; j <= lateral; ++j) {
                put(-e, along(j, lateral));
                put(e, along(j, lateral));
            }
            for (int64_t j = 1; j <= frontSide; ++j) put(along(j, frontSide), -e);
            put(-e, e);
            put(e, e);
            put(-e, -e);
            put(e, -e);
        } else if (m == 1) {
            put(0, -e);
        } else if (m == 2) {
            if (front) {
                put(-e, 0);
                put(e, 0);
            } else {
                put(0, -e);
                put(0, e);
            }
        } else if (m == 3) {
            put(-e, -e);
            put(e, -e);
            put(0, e);
        }
        // A last ring that does not use one axis does not count there. A single place, or a pair
        // in front and back, leaves the width at the previous ring, e - s; a pair on the flanks
        // does the same for the height.
        if (next >= n) {
            int64_t w = e, h = e;
            if (m == 1 || (m == 2 && !front)) w = e - s;
            else if (m == 2 && front) h = e - s;
            *halfWidth = static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
            *halfHeight = static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
            return;
        }
        e += s;
        capacity += 8;
    }
}

// Grows the type's width and height by whole multiples until the places fit, then trims. For width
// 4, height 1 and 10 places: 4 x 1 is too small, 8 x 2 holds 16, then the columns shrink to 10 / 2
// = 5 and the rows stay at 2. Sizes and counts below 1 are taken as 1, so the loop ends.
void FrontLineGrid(int32_t width, int32_t height, int32_t n, int32_t* columns, int32_t* rows) {
    const int64_t w = std::max(width, 1), h = std::max(height, 1), count = std::max(n, 1);
    int64_t c = w, r = h;
    while (c * r < count) {
        c += w;
        r += h;
    }
    // Drop the columns, then the rows, that the places do not need (at least one of each stays,
    // since c x r >= count >= 1).
    c = std::min(c, (count + r - 1) / r);
    r = std::min(r, (count + c - 1) / c);
    *columns = static_cast<int32_t>(c);
    *rows = static_cast<int32_t>(r);
}

// Puts rows ahead of the central block, the farthest row first, so the first places of the list
// stand foremost. It returns the new half width and the depth of the first row, from which the
// wings start. An empty front line passes the width on unchanged.
void FrontLineLayout(const std::vector<TFormPlace*>& places, const CZRFormationClass& type, int32_t halfWidth,
                     int32_t halfHeight, int32_t dist, TFormLayoutState& st, int32_t* newHalfWidth, int32_t* front) {
    const int64_t s = static_cast<int64_t>(dist) + 2 * static_cast<int64_t>(LargestRadius(places));
    const int64_t extent = static_cast<int64_t>(halfHeight) + type.offsetFrontLineByY;
    const int32_t n = static_cast<int32_t>(places.size());
    if (n == 0) {
        *newHalfWidth = halfWidth;
        *front = static_cast<int32_t>(std::clamp<int64_t>(extent, INT32_MIN, INT32_MAX));
        return;
    }
    int32_t c = 0, r = 0;
    FrontLineGrid(type.width, type.height, n, &c, &r);
    // Half the width of a full row: with s = 40, five columns give 80 and four give 80 - 20 = 60.
    // The row is never narrower than the central block.
    int64_t wide = s * (c / 2) - (c % 2 == 0 ? s / 2 : 0);
    wide = std::max<int64_t>({wide, 0, halfWidth});
    const int64_t f = extent + r * s;
    size_t next = 0;
    for (int32_t j = 0; j < r && next < places.size(); ++j) {
        const int64_t y = -(f - j * s);
        const int64_t inRow = std::min<int64_t>(static_cast<int64_t>(places.size() - next), c);
        const bool middle = inRow % 2 == 1;
        if (middle) JitterPlace(places[next++], 0, y, st);
        const int64_t pairs = inRow / 2;
        // The innermost places of each side. Without a middle place they lie half a spacing out,
        // and an odd s loses nothing: for s = 41 they are -20 and 21.
        const int64_t g = middle ? -s : -(s / 2);
        const int64_t b = middle ? s : s - s / 2;
        for (int64_t i = 0; i < pairs; ++i) {
            int64_t xn = -wide, xp = wide;
            // Spreads the pairs from the inner places out to the full width. With s = 40, wide =
            // 60 and two pairs the x values are -20 and 20, then -60 and 60. A single pair stands
            // at the full width, which also keeps the divisor above 0.
            if (pairs >= 2) {
                xn = g - ((g + wide) * i) / (pairs - 1);
                xp = b + ((wide - b) * i) / (pairs - 1);
            }
            JitterPlace(places[next++], xn, y, st);
            JitterPlace(places[next++], xp, y, st);
        }
    }
    *newHalfWidth = static_cast<int32_t>(std::min<int64_t>(wide, INT32_MAX));
    *front = static_cast<int32_t>(std::clamp<int64_t>(f, INT32_MIN, INT32_MAX));
}

// Fills one wing as a block that is nearly square, starting level with the front line and running
// back toward positive y. The side is -1 for left and 1 for right, and columns grow outward from
// x0. Seven places give q = 2 and, since 4 and 6 are both less than 7, three columns with rows of
// 3, 3 and 1; six places keep two columns.
void WingLayout(const std::vector<TFormPlace*>& places, const CZRFormationClass& type, int32_t x0, int32_t y0,
                int32_t dist, int32_t side, TFormLayoutState& st) {
    const int64_t n = static_cast<int64_t>(places.size());
    if (n == 0) return;
    const int64_t s = static_cast<int64_t>(dist) + 2 * static_cast<int64_t>(LargestRadius(places));
    const int64_t q = std::max<int64_t>(static_cast<int64_t>(ISqrt64(static_cast<uint64_t>(n))), 1);
    const int64_t columns = (q * q < n && q * (q + 1) < n) ? q + 1 : q;
    int64_t y = -(static_cast<int64_t>(y0) + type.offsetWingsByY);
    size_t next = 0;
    while (next < places.size()) {
        const int64_t inRow = std::min<int64_t>(static_cast<int64_t>(places.size() - next), columns);
        for (int64_t k = 1; k <= inRow; ++k)
            JitterPlace(places[next++], x0 + side * (static_cast<int64_t>(type.offsetWingsByX) + k * s), y, st);
        y += s;
    }
}

}  // namespace formation_layout

// ---- the collision system ----

void TZRFormUnitCollisionSystem::Log(const char* fmt, ...) {
    if (!m_Log) return;
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    m_Log->DebugLog(line);
}

// A cell outside the rectangle answers kNone, like one that is blocked or out of reach, so callers
// need no range check before they ask.
int32_t TZRFormUnitCollisionSystem::Value(int32_t cx, int32_t cy) const {
    if (cx < m_Rect.left || cx > m_Rect.right || cy < m_Rect.top || cy > m_Rect.bottom) return kNone;
    return m_Grid[static_cast<size_t>(cy - m_Rect.top) * m_W + (cx - m_Rect.left)];
}

// Cuts a square of cells, 16 units wide each, out of the map round the centre and marks the
// blocked ones. The radius is rounded up to whole cells: 1024 gives 64 and 1025 gives 65. Without
// a map or its cells the limits are 0, the rectangle comes out empty and so does the grid.
void TZRFormUnitCollisionSystem::BuildGrid(TPoint centre, int32_t radius) {
    CZRMap* map = GetCurrentMap();
    ZRGridPass* pass = map ? &map->GetPassGrid() : nullptr;
    const int32_t maxX = pass && pass->HasCells() ? static_cast<int32_t>(pass->GetWidth() >> 4) : 0;
    const int32_t maxY = pass && pass->HasCells() ? static_cast<int32_t>(pass->GetHeight() >> 4) : 0;
    m_CentreCell = TPoint{centre.x >> 4, centre.y >> 4};
    m_RadiusCells = static_cast<int32_t>((static_cast<int64_t>(std::max(radius, 0)) + 15) / 16);
    Log("ComputeCollidedRect - center: %d,%d  radius: %d  maxX: %d  maxY: %d\n", m_CentreCell.x, m_CentreCell.y,
        m_RadiusCells, maxX, maxY);
    m_Rect = TRect{std::max(m_CentreCell.x - m_RadiusCells, 0), std::max(m_CentreCell.y - m_RadiusCells, 0),
                   std::min(m_CentreCell.x + m_RadiusCells, maxX - 1), std::min(m_CentreCell.y + m_RadiusCells, maxY - 1)};
    Log("rect bound: %d,%d,%d,%d\n", m_Rect.left, m_Rect.top, m_Rect.right, m_Rect.bottom);
    m_Grid.clear();
    m_W = 0;
    if (m_Rect.right < m_Rect.left || m_Rect.bottom < m_Rect.top) return;
    m_W = static_cast<size_t>(m_Rect.right - m_Rect.left + 1);
    m_Grid.assign(m_W * static_cast<size_t>(m_Rect.bottom - m_Rect.top + 1), kNone);
    for (int32_t cy = m_Rect.top; cy <= m_Rect.bottom; ++cy)
        for (int32_t cx = m_Rect.left; cx <= m_Rect.right; ++cx)
            if (pass->Get(static_cast<uint32_t>(cx) << 4, static_cast<uint32_t>(cy) << 4)) Cell(cx, cy) = kBlocked;
}

// Fills the grid with walking distances from the centre, going round blocked cells. Distances have
// 16 fraction bits, as the limit shows: 64 cells are 64 << 16. Cells left at kNone afterwards are
// not to be used as places.
void TZRFormUnitCollisionSystem::FloodDistances() {
    const TPoint c = m_CentreCell;
    if (m_Grid.empty() || c.x < m_Rect.left || c.x > m_Rect.right || c.y < m_Rect.top || c.y > m_Rect.bottom) {
        // The centre lies off the map: nothing is reachable from it.
        for (int32_t& v : m_Grid) v = kNone;
        return;
    }
    // A blocked centre counts as 0 during the search, or nothing could spread from it. It is
    // marked blocked again before the last loop, which then turns it into kNone with the other
    // blocked cells.
    const bool centreBlocked = Cell(c.x, c.y) == kBlocked;
    Cell(c.x, c.y) = 0;
    const int64_t limit = static_cast<int64_t>(m_RadiusCells) << 16;
    std::deque<TPoint> queue{c};
    while (!queue.empty()) {
        const TPoint p = queue.front();
        queue.pop_front();
        const int32_t v = Cell(p.x, p.y);
        if (static_cast<int64_t>(v) + kDiagonal >= limit) continue;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (!dx && !dy) continue;
                const int32_t nx = p.x + dx, ny = p.y + dy;
                if (nx < m_Rect.left || nx > m_Rect.right || ny < m_Rect.top || ny > m_Rect.bottom) continue;
                const int32_t nv = v + (dx && dy ? kDiagonal : kStraight);
                int32_t& cell = Cell(nx, ny);
                // Straight and diagonal steps cost different amounts, so the queue does not visit
                // cells in order of distance. A cell that gets a shorter way is therefore queued
                // again; values only fall, so the search ends. Blocked cells must fail this
                // comparison.
                if (nv < cell) {
                    cell = nv;
                    queue.push_back({nx, ny});
                }
            }
    }
    if (centreBlocked) Cell(c.x, c.y) = kBlocked;
    for (int32_t& v : m_Grid)
        if (v == kBlocked) v = kNone;
}

// Weighs closeness to the wanted cell against the walk from the centre. With offsets 4 and 2 the
// distance is taken as 4 + 1 = 5, squared 25; a walk of 10 cells adds half of it, 5, for a score
// of 30. The caller's best score is both limit and result, so several boxes can compete.
bool TZRFormUnitCollisionSystem::BestCellIn(const TRect& box, TPoint w, int64_t* bestScore, TPoint* best) const {
    const TRect b{std::max(box.left, m_Rect.left), std::max(box.top, m_Rect.top), std::min(box.right, m_Rect.right),
                  std::min(box.bottom, m_Rect.bottom)};
    bool found = false;
    for (int32_t cy = b.top; cy <= b.bottom; ++cy)
        for (int32_t cx = b.left; cx <= b.right; ++cx) {
            const int32_t v = Value(cx, cy);
            if (v == kNone) continue;
            const int64_t ax = std::llabs(static_cast<int64_t>(cx) - w.x), ay = std::llabs(static_cast<int64_t>(cy) - w.y);
            const int64_t dd = std::max(ax, ay) + std::min(ax, ay) / 2;
            const int64_t score = (v >> 17) + dd * dd;
            if (score < *bestScore) {
                *bestScore = score;
                *best = TPoint{cx, cy};
                found = true;
            }
        }
    return found;
}

// Tries the box between the centre and the wanted cell first, so a place moves toward the centre
// where it can. The rest of the rectangle is searched only when that box has no usable cell, and
// the fallback is returned when there is none at all.
TPoint TZRFormUnitCollisionSystem::NearestFreeCell(TPoint w, TPoint fallback) {
    const TRect box{std::min(m_CentreCell.x, w.x), std::min(m_CentreCell.y, w.y), std::max(m_CentreCell.x, w.x),
                    std::max(m_CentreCell.y, w.y)};
    int64_t score = INT64_MAX;
    TPoint best = fallback;
    if (BestCellIn(box, w, &score, &best)) return best;
    // The bands of the rectangle round the box: left and right at full height, above and below
    // at the box's width. A band wins only with a smaller score, so earlier bands win ties.
    const TRect& r = m_Rect;
    const TRect bands[4] = {
        {r.left, r.top, box.left - 1, r.bottom},
        {box.right + 1, r.top, r.right, r.bottom},
        {box.left, r.top, box.right, box.top - 1},
        {box.left, box.bottom + 1, box.right, r.bottom},
    };
    bool found = false;
    for (const TRect& band : bands) found = BestCellIn(band, w, &score, &best) || found;
    return found ? best : fallback;
}

void TZRFormUnitCollisionSystem::FindNearestLock(const std::vector<TFormPlace*>& places) {
    for (TFormPlace* place : places) {
        const TPoint p = place->sample;
        const TPoint cell{p.x >> 4, p.y >> 4};
        // A usable cell is claimed at once and the sample keeps its exact point. A later place
        // that falls on the same cell then reads kNone and has to look for another.
        if (p.x >= 0 && p.y >= 0 && Value(cell.x, cell.y) != kNone) {
            Cell(cell.x, cell.y) = kNone;  // taken
            continue;
        }
        Log("FindNearestLock - pt: %d,%d is ", p.x, p.y);
        // With no cell found, the unit's own cell serves, or the wanted cell when the place has no
        // unit.
        TPoint own = cell;
        if (place->unit) own = TPoint{place->unit->GetPos().x >> 4, place->unit->GetPos().y >> 4};
        const TPoint found = NearestFreeCell(cell, own);
        // The middle of the cell: cell 10 gives 10 * 16 + 8 = 168.
        place->sample = TPoint{found.x * 16 + 8, found.y * 16 + 8};
        Log("pt: %d,%d  orig: %d,%d\n", place->sample.x, place->sample.y, place->orig.x, place->orig.y);
    }
}

// The three steps build on each other: the grid must exist before distances can spread, and the
// distances decide which cells a place may take. The grid's memory is given back at the end.
void TZRFormUnitCollisionSystem::ComputeCollidedRect(TPoint centre, int32_t radius, int32_t heroRadius,
                                                     const std::vector<TFormPlace*>& places) {
    if (places.empty()) return;
    Log("TZRFormUnitCollisionSystem\n");
    Log("Radius: %d\n", heroRadius);
    BuildGrid(centre, radius);
    FloodDistances();
    FindNearestLock(places);
    m_Grid.clear();
    m_Grid.shrink_to_fit();
}

// ---- the formation object ----

CZRFormObj::CZRFormObj() { formation_detail::Formations().push_back(this); }

// The hero leaves its former formation before it gets the new link, because LeaveFormation finds
// the old formation through the old link. An unknown type name leaves m_Type null, and then no
// member gets a place.
CZRFormObj::CZRFormObj(CZRUnit* hero, const std::string& typeName, int32_t shapeDist, int32_t shapeChaos)
    : m_Hero(hero), m_ShapeDist(shapeDist), m_ShapeChaos(shapeChaos) {
    if (m_Hero) {
        LeaveFormation(m_Hero);
        Attach(&m_HeroPlace, m_Hero);
        m_SampleDir = m_Hero->GetDir();
    }
    m_TypeName = typeName;
    CZRFCRegistry* reg = GetFormationRegistry();
    m_Type = reg ? reg->GetClass(typeName) : nullptr;
    formation_detail::Formations().push_back(this);
}

CZRFormObj::~CZRFormObj() {
    delete m_Route;
    m_Route = nullptr;
    auto& list = formation_detail::Formations();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    for (auto& p : m_Members) {
        // A member walking toward its place must not keep asking this formation.
        if (CZRUnit* u = p->unit)
            if (auto* path = ZrCast<CZRPathRetry>(u->GetPath()); path && path->GetKind() == CZRPathRetry::kKindFormation)
                u->SetPath(nullptr);
        Detach(p.get());
    }
    Detach(&m_HeroPlace);
    m_Members.clear();
    m_Cache.clear();
}

void CZRFormObj::Log(const char* fmt, ...) {
    IZRArmyLeader* leader = m_Hero ? m_Hero->AsArmyLeader() : nullptr;
    if (!leader) return;
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    leader->DebugLog(line);
}

// Sets both directions of the tie. Callers detach the unit from its former place first, as the
// link it holds is replaced here.
void CZRFormObj::Attach(TFormPlace* place, CZRUnit* unit) {
    place->unit = unit;
    unit->SetFormationLink(std::make_unique<CZRFormMemberLink>(this, place, unit));
}

// The place forgets the unit before the link goes, so the link's destructor finds the place
// already empty. A link that names another place is left alone, since the unit has moved on.
void CZRFormObj::Detach(TFormPlace* place) {
    CZRUnit* u = place->unit;
    if (!u) return;
    place->unit = nullptr;
    if (CZRFormMemberLink* link = formation_detail::MemberLink(u); link && link->GetPlace() == place) u->SetFormationLink(nullptr);
}

// Clearing m_MinUnit makes the next pacing step look for the slowest unit again. The place is
// cleared only if it still holds this unit, as it may have been given to another.
void CZRFormObj::OnLinkGone(TFormPlace* place, CZRUnit* unit) {
    if (place->unit == unit) place->unit = nullptr;
    if (m_MinUnit == unit) m_MinUnit = nullptr;
}

// RemoveUnit does the full removal, with counts, path and rebuild flag, when the unit belongs to a
// formation. A unit with no member link just has its link cleared.
void CZRFormObj::LeaveFormation(CZRUnit* unit) {
    CZRFormMemberLink* link = formation_detail::MemberLink(unit);
    if (!link) {
        unit->SetFormationLink(nullptr);
        return;
    }
    CZRFormObj* f = link->GetFormObj();
    if (f && f->m_Hero == unit) return;  // a hero never leaves its own formation
    if (f) f->RemoveUnit(unit);
    else unit->SetFormationLink(nullptr);
}

int32_t CZRFormObj::HeroClassRadius() const {
    const CZRScriptClass* c = m_Hero ? m_Hero->GetScriptClass() : nullptr;
    return c ? formation_detail::ClassValue(c->m_radius) : 0;
}

std::vector<TFormPlace*> CZRFormObj::PlaceList() const {
    std::vector<TFormPlace*> out;
    out.reserve(m_Members.size());
    for (const auto& p : m_Members) out.push_back(p.get());
    return out;
}

// Queries of the path objects.

TPoint CZRFormObj::GetSampleCentre() {
    if (m_SampleNum > 0 || !m_Hero) return m_SampleCentre;
    return m_Hero->GetPos();
}

int32_t CZRFormObj::GetRadius() {
    if (!m_Members.empty() && m_Radius != 0) return m_Radius;
    return HeroClassRadius();
}

// A route that has no step path yet counts as moving; one whose step path is used up does not.
bool CZRFormObj::IsMoving() {
    if (!m_Route) return false;
    return !m_Route->GetStepPath() || m_Route->GetRemaining() > 0;
}

TPoint CZRFormObj::GetDest() {
    if (m_Route) return m_Route->GetDest();
    return m_SampleCentre;
}

void CZRFormObj::GetSlowest(int32_t* stepLength, uint32_t* stepTime) {
    *stepLength = m_MinStep;
    *stepTime = static_cast<uint32_t>(m_MinDuration);
}

// The hero, and a unit that is no member here, get the centre of the sample. A unit still waiting
// in m_Cache has no link and is answered the same way.
TPoint CZRFormObj::GetPlaceOf(CZRUnit* member) {
    if (member == m_Hero) return m_SampleCentre;
    CZRFormMemberLink* link = formation_detail::MemberLink(member);
    if (link && link->GetFormObj() == this && link->GetPlace()) return link->GetPlace()->sample;
    return m_SampleCentre;
}

// Membership.

void CZRFormObj::SetShapeClass(const std::string& name) {
    Log("CZRFormObj :: SetShapeClass - %s\n", name.c_str());
    CZRFCRegistry* reg = GetFormationRegistry();
    m_TypeName = name;
    m_Type = reg ? reg->GetClass(name) : nullptr;
    m_Rebuild = 1;
}

// The unit gets no place and no link yet: it waits in m_Cache, at most once, until RebuildShape. A
// unit that was already a member is removed first and then queued like a new one.
void CZRFormObj::AddUnit(CZRUnit* unit) {
    if (!unit) return;
    const CZRScriptClass* c = unit->GetScriptClass();
    Log("CZRFormObj :: AddUnit - %u(%s)\n", unit->GetHandle(), c ? c->GetName().c_str() : "");
    LeaveFormation(unit);
    if (std::find(m_Cache.begin(), m_Cache.end(), unit) == m_Cache.end()) m_Cache.push_back(unit);
    m_Rebuild = 1;
}

// Works for members and for units still in the cache, but only a lost member changes the counts.
// Detach must come before the erase, because the unit's link points at the place that is erased.
void CZRFormObj::RemoveUnit(CZRUnit* unit) {
    if (!unit) return;
    const CZRScriptClass* c = unit->GetScriptClass();
    Log("CZRFormObj :: RemoveUnit - %u(%s)\n", unit->GetHandle(), c ? c->GetName().c_str() : "");
    auto it = std::find_if(m_Members.begin(), m_Members.end(), [&](const auto& p) { return p->unit == unit; });
    if (it != m_Members.end()) {
        Detach(it->get());
        m_Members.erase(it);
        --m_UnitsAlive;
        ++m_UnitsDied;
    } else {
        m_Cache.erase(std::remove(m_Cache.begin(), m_Cache.end(), unit), m_Cache.end());
    }
    if (m_MinUnit == unit) m_MinUnit = nullptr;
    if (CZRFormMemberLink* link = formation_detail::MemberLink(unit); link && link->GetFormObj() == this) unit->SetFormationLink(nullptr);
    unit->SetPath(nullptr);
    m_Rebuild = 1;
}

// The shape.

void CZRFormObj::LogicalLockDistribution(TFormBlocks& blocks, std::vector<std::unique_ptr<TFormPlace>>& places) {
    for (auto& b : blocks.block) b.clear();
    if (!m_Type) return;
    struct TFiled {
        int32_t priority;
        size_t seq;
        TFormPlace* place;
    };
    std::vector<TFiled> filed[4];
    // Shared by the entries, so a later entry sees how full the earlier ones have made the blocks.
    int64_t count[4] = {0, 0, 0, 0};
    std::vector<TFormPlace*> remaining;
    for (auto& p : places) remaining.push_back(p.get());
    size_t seq = 0;
    for (const TFormationEntry& entry : m_Type->entries) {
        // Each wing gets half the weight, rounded down: 3 gives 1 per wing, and 1 gives none.
        const int64_t w[4] = {entry.centralBlock, entry.frontLine, entry.wings / 2, entry.wings / 2};
        for (;;) {
            auto first = std::find_if(remaining.begin(), remaining.end(),
                                      [&](const TFormPlace* p) { return entry.cls && entry.cls->IsAncestorOf(p->cls); });
            if (first == remaining.end()) break;
            CZRScriptClass* k = (*first)->cls;
            std::vector<TFormPlace*> ofK;
            for (auto it = remaining.begin(); it != remaining.end();) {
                if ((*it)->cls == k) {
                    ofK.push_back(*it);
                    it = remaining.erase(it);
                } else {
                    ++it;
                }
            }
            for (TFormPlace* p : ofK) {
                // The block with the smallest count / weight among the non-zero weights; the
                // comparison is made exactly by cross-multiplying, the lowest index wins ties.
                int best = -1;
                // Weights of 2 for the centre and 1 for the front fill centre, front, centre,
                // centre, front. After the first two the ratios are 1/2 and 1/1, so the centre is
                // next; after the third both are 1 and the lower index wins.
                for (int i = 0; i < 4; ++i) {
                    if (w[i] <= 0) continue;
                    if (best < 0 || count[i] * w[best] < count[best] * w[i]) best = i;
                }
                if (best < 0) continue;  // all weights 0: the place gets no block
                ++count[best];
                filed[best].push_back({formation_detail::Priority(k), seq++, p});
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Lower priority numbers come first and so get the inner ring or the foremost row; seq
        // keeps the order of filing among equals.
        std::stable_sort(filed[i].begin(), filed[i].end(), [](const TFiled& a, const TFiled& b) {
            return a.priority != b.priority ? a.priority < b.priority : a.seq < b.seq;
        });
        for (const TFiled& f : filed[i]) blocks.block[i].push_back(f.place);
    }
}

// The order is fixed by the sizes passed on: the central block gives its half width and height to
// the front line, which gives its own width and depth to the wings. The state st goes through all
// four calls, so m_Radius ends as the distance of the farthest place.
void CZRFormObj::SetLockOrigin(TFormBlocks& blocks, int32_t heroRadius) {
    TFormLayoutState st;
    st.chaos = m_ShapeChaos;
    int32_t w = 0, h = 0, w2 = 0, f = 0;
    formation_layout::CentralBlockLayout(blocks.block[0], heroRadius, m_ShapeDist, !blocks.block[1].empty(), st, &w, &h);
    static const CZRFormationClass kNoType(nullptr);
    const CZRFormationClass& type = m_Type ? *m_Type : kNoType;
    formation_layout::FrontLineLayout(blocks.block[1], type, w, h, m_ShapeDist, st, &w2, &f);
    formation_layout::WingLayout(blocks.block[2], type, -w2, f, m_ShapeDist, -1, st);
    formation_layout::WingLayout(blocks.block[3], type, w2, f, m_ShapeDist, 1, st);
    m_Radius = static_cast<int32_t>(std::min<uint64_t>(formation_layout::ISqrt64(static_cast<uint64_t>(st.largestSq)), INT32_MAX));
}

// Makes the places anew from the present members and the cached units. Units are detached first,
// since the places are reordered and some may be dropped. A unit whose class got no place ends
// without a link. The counts start over, and the turned positions are still missing when this
// returns.
void CZRFormObj::RebuildShape() {
    if (m_Members.empty() && m_Cache.empty()) {
        m_Radius = 0;
        return;
    }
    std::vector<CZRUnit*> units;
    std::vector<std::unique_ptr<TFormPlace>> places;
    for (auto& p : m_Members) {
        if (p->unit) {
            units.push_back(p->unit);
            p->cls = p->unit->GetScriptClass();
            Detach(p.get());
        }
        places.push_back(std::move(p));
    }
    m_Members.clear();
    for (CZRUnit* u : m_Cache) {
        auto p = std::make_unique<TFormPlace>();
        p->cls = u->GetScriptClass();
        units.push_back(u);
        places.push_back(std::move(p));
    }
    m_Cache.clear();
    TFormBlocks blocks;
    LogicalLockDistribution(blocks, places);
    SetLockOrigin(blocks, HeroClassRadius());
    // The member list: the blocks one after the other; places of no block are dropped.
    std::vector<std::unique_ptr<TFormPlace>> members;
    // Ownership moves out of places here, leaving null entries that no later search can match.
    // What is not moved is freed when the method ends.
    for (auto& b : blocks.block)
        for (TFormPlace* p : b) {
            auto it = std::find_if(places.begin(), places.end(), [&](const auto& q) { return q.get() == p; });
            members.push_back(std::move(*it));
        }
    m_Members = std::move(members);
    m_UnitsAlive = static_cast<int32_t>(m_Members.size());
    m_UnitsDied = 0;
    m_Rebuild = 0;
    std::vector<TFormPlace*> list = PlaceList();
    for (TFormPlace* p : list) p->sample = TPoint{0, 0};
    // Positions and points are all (0, 0) here: every unit takes the first free place of its
    // class in list order.
    std::vector<CZRUnit*> zeroed = units;
    BestAssign(zeroed, TPoint{0, 0}, list, TPoint{0, 0});
    // This first assignment ignores distance, so another one is asked for once real positions are
    // known.
    m_Reassign = 1;
}

// Pairs units and places class by class; within a class each unit in turn takes the nearest free
// place, so earlier units choose first. Positions are carried from ref to centre: with the hero at
// (100, 100) and the centre at (500, 500), a unit at (110, 100) looks for a place near (510, 500).
// Units beyond the number of places stay without one. The caller's lists are not changed.
void CZRFormObj::BestAssign(const std::vector<CZRUnit*>& units, TPoint ref, std::vector<TFormPlace*>& places, TPoint centre) {
    const bool zero = ref == TPoint{0, 0} && centre == TPoint{0, 0};
    std::vector<CZRUnit*> left = units;
    std::vector<TFormPlace*> free = places;
    while (!left.empty()) {
        CZRScriptClass* k = left.front()->GetScriptClass();
        std::vector<CZRUnit*> ofK;
        for (auto it = left.begin(); it != left.end();) {
            if ((*it)->GetScriptClass() == k) {
                ofK.push_back(*it);
                it = left.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<TFormPlace*> placesK;
        for (auto it = free.begin(); it != free.end();) {
            if ((*it)->cls == k) {
                placesK.push_back(*it);
                it = free.erase(it);
            } else {
                ++it;
            }
        }
        for (CZRUnit* u : ofK) {
            if (placesK.empty()) break;
            size_t best = 0;
            if (!zero) {
                const TPoint pos = u->GetPos();
                const int64_t wx = static_cast<int64_t>(pos.x) - ref.x + centre.x;
                const int64_t wy = static_cast<int64_t>(pos.y) - ref.y + centre.y;
                int64_t bestSq = INT64_MAX;
                for (size_t i = 0; i < placesK.size(); ++i) {
                    const int64_t dx = placesK[i]->sample.x - wx, dy = placesK[i]->sample.y - wy;
                    const int64_t sq = dx * dx + dy * dy;
                    if (sq < bestSq) {
                        bestSq = sq;
                        best = i;
                    }
                }
            }
            Attach(placesK[best], u);
            placesK.erase(placesK.begin() + static_cast<std::ptrdiff_t>(best));
        }
    }
}

// Detaches everyone before pairing again, so that each place is free to be chosen. Without members
// the request stays set for a later call.
void CZRFormObj::UpdateReassign() {
    if (!m_Reassign || m_Members.empty()) return;
    Log("CZRFormObj :: UpdateReassign\n");
    std::vector<CZRUnit*> units;
    for (auto& p : m_Members)
        if (p->unit) {
            units.push_back(p->unit);
            Detach(p.get());
        }
    std::vector<TFormPlace*> list = PlaceList();
    BestAssign(units, m_Hero ? m_Hero->GetPos() : TPoint{0, 0}, list, m_SampleCentre);
    m_Reassign = 0;
}

// Turns the drawn shape, whose front is negative y, toward dir and moves it to the centre. For dir
// (1, 0) the place (0, -40) becomes (40, 0), straight ahead; for (0, -1) it stays as drawn. It
// starts from orig each time, so rounding errors do not add up from sample to sample.
void CZRFormObj::RotatePlaces(TPoint centre, TPoint dir) {
    int64_t dx = dir.x, dy = dir.y;
    if (dx == 0 && dy == 0) dy = -1;  // no direction: the shape stands as it is drawn
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
    for (auto& p : m_Members) {
        const int64_t ox = p->orig.x, oy = p->orig.y;
        const int64_t px = centre.x + formation_layout::DivBySqrt(ox * -dy - oy * dx, sq);
        const int64_t py = centre.y + formation_layout::DivBySqrt(oy * -dy + ox * dx, sq);
        p->sample = TPoint{static_cast<int32_t>(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX)),
                           static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX))};
    }
}

void CZRFormObj::Rebuild(bool giveCommands) {
    Log("CZRFormObj :: UpdateRebuild\n");
    // Copied because RebuildShape empties m_Cache, and only these new units need the command;
    // older members are already under way.
    const std::vector<CZRUnit*> cached = m_Cache;
    RebuildShape();
    if (!giveCommands) return;
    for (CZRUnit* u : cached)
        if (CZRCmd* cmd = CZRCmd::Create(u, "form_move", 0)) u->AddCommand(cmd, true);
}

// Puts the shape at a new centre. The order matters: a due rebuild replaces the places, turning
// sets their points, fitting moves those off blocked cells, and only then do units choose, so that
// they measure to the final points.
void CZRFormObj::PlaceSample(TPoint centre, TPoint dir) {
    Log("CZRFormObj :: PlaceSample - pt: %d,%d  dir: %d,%d\n", centre.x, centre.y, dir.x, dir.y);
    m_HeroPlace.sample = centre;
    m_SampleCentre = centre;
    if (m_Rebuild) Rebuild(true);
    RotatePlaces(centre, dir);
    int32_t r = !m_Members.empty() && m_Radius != 0 ? m_Radius : HeroClassRadius();
    Log("radius before clipping: %d\n", r);
    if (r <= formation_detail::kMinClipRadius - 1) r = formation_detail::kMinClipRadius;
    Log("radius after clipping: %d\n", r);
    // Gates near the sample or the hero that the army may not pass (hostile, or shut and not
    // opening) count as blocked while the places are fitted.
    std::vector<CZRMapObj*> shut;
    IZRPathGates* gates = GetWorld().Hooks().pathGates;
    CZRMap* map = GetCurrentMap();
    if (gates && map && m_Hero) {
        constexpr int32_t kGateReach = 1600;
        const TPoint h = m_Hero->GetPos();
        // The box spans both the sample and the hero, widened by 1600 on each side, in 64 bits so
        // the sums cannot overflow.
        const int64_t left = std::min<int64_t>(centre.x, h.x) - kGateReach, right = std::max<int64_t>(centre.x, h.x) + kGateReach;
        const int64_t top = std::min<int64_t>(centre.y, h.y) - kGateReach, bottom = std::max<int64_t>(centre.y, h.y) + kGateReach;
        for (CZRMapObj* gate : map->GetGates()) {
            if (!gate || gate->x < left || gate->x > right || gate->y < top || gate->y > bottom) continue;
            const bool hostile = !gates->IsFriendlyTo(gate, m_Hero->GetPlayer());
            if (hostile || (!gates->IsPassable(gate) && gates->GetState(gate) != 1)) {
                gates->ClearPassable(gate);
                shut.push_back(gate);
            }
        }
    }
    TZRFormUnitCollisionSystem collision(m_Hero ? m_Hero->AsArmyLeader() : nullptr);
    collision.ComputeCollidedRect(centre, r, HeroClassRadius(), PlaceList());
    // The gates were cleared only for the fitting above, which reads the pass grid; this ends that
    // temporary state.
    for (CZRMapObj* gate : shut) gates->SetPassable(gate);
    UpdateReassign();
}

// The march.

void CZRFormObj::StopMarchScripts() {
    for (auto& p : m_Members) {
        CZRUnit* u = p->unit;
        // Units that are busy with another script keep it and their path.
        if (!u || u->GetMethod() != "form_move") continue;
        u->SetPath(nullptr);
        u->StopScript(0, true, false);
    }
}

void CZRFormObj::AllUnitsRunScript(const char* name) {
    Log("CZRFormObj :: AllUnitsRunScript - unit_form_move.zs\n");
    for (auto& p : m_Members) {
        CZRUnit* u = p->unit;
        if (!u) continue;
        u->SetPath(nullptr);
        // Marks the old point as void; the next PlaceSample writes a real one.
        p->sample = TPoint{-1, -1};
        if (CZRCmd* cmd = CZRCmd::Create(u, name, 0)) u->AddCommand(cmd, true);
    }
}

bool CZRFormObj::ChangeDest(int32_t x, int32_t y, int32_t range, int32_t minRange, bool lock) {
    Log("CZRFormObj :: ChangeDest - pt: %d,%d  range: %d  minrange: %d\n", x, y, range, minRange);
    m_SampleCentre = m_Hero ? m_Hero->GetCurrentPos() : TPoint{x, y};
    m_ShouldLock = lock ? 1 : 0;
    // Back to 0, so GetSampleCentre answers with the hero's position until the first new sample.
    m_SampleNum = 0;
    m_BlockingGate = 0xFFFF;
    Log("sample initial center - pt: %d,%d\n", m_SampleCentre.x, m_SampleCentre.y);
    // A new route for every new goal: a route kept from the last march would answer a failed
    // search with the rest of its old path and march on toward the old goal.
    delete m_Route;
    m_Route = new CZRPathRetry();
    return EndChangeDest(m_Route->SetDest(false, x, y, range, minRange, this, true));
}

bool CZRFormObj::ChangeDestObject(CZRMapObj* object, int32_t range, int32_t minRange, bool lock) {
    m_SampleCentre = m_Hero ? m_Hero->GetCurrentPos() : TPoint{0, 0};
    m_ShouldLock = lock ? 1 : 0;
    m_SampleNum = 0;
    m_BlockingGate = 0xFFFF;
    delete m_Route;
    m_Route = new CZRPathRetry();
    // A null object skips the search and counts as a failed one, so EndChangeDest still clears up
    // the new route.
    return EndChangeDest(object && m_Route->SetDestObject(false, object, range, minRange, this, true));
}

// Common end of both ways to set a goal. On success the members get the march command; on failure
// their marching scripts stop and the route is deleted, so m_Route is non-null only while there is
// a way to go.
bool CZRFormObj::EndChangeDest(bool found) {
    if (found) {
        Log("formation path length is %d\n", m_Route->GetRemaining());
        Log("formation path type is %d\n", m_Route->GetKind());
        AllUnitsRunScript("form_move");
        return true;
    }
    Log("unable to change dest for the formation path!\n");
    StopMarchScripts();
    delete m_Route;
    m_Route = nullptr;
    Log("unable to change dest - returning\n");
    return false;
}

// Takes one step of the route and moves the shape there. It returns false when the march is over,
// after deleting the route.
bool CZRFormObj::CreateNextSample() {
    Log("CZRFormObj :: CreateNextSample\n");
    UpdateMinSpeed(false);
    const TPoint previous = m_SampleCentre;
    TPoint next = m_SampleCentre;
    uint32_t stepTime = 0;
    const bool stepped = m_Route && m_Route->NextStep(&next, &stepTime);
    if (stepped) m_SampleCentre = next;
    // A step that leads nowhere also ends the march, which keeps a zero direction away from
    // RotatePlaces. Members are stopped only if no sample was made; otherwise they have places to
    // walk to and go on.
    if (!stepped || next == previous) {
        if (m_SampleNum == 0) StopMarchScripts();
        Log("Sample path finished!\n");
        delete m_Route;
        m_Route = nullptr;
        return false;
    }
    m_Route->StepDone();
    const TPoint d{next.x - previous.x, next.y - previous.y};
    // Negative when the new step turns by more than a right angle from the last: (10, 0) followed
    // by (-5, 3) gives -50. The places then swing across the group, and new pairs spare the units
    // crossing ways.
    const int64_t dot = static_cast<int64_t>(m_SampleDir.x) * d.x + static_cast<int64_t>(m_SampleDir.y) * d.y;
    if (dot < 0) {
        Log("Reassign forced because of too radical change in direction\n");
        m_Reassign = 1;
    }
    m_SampleDir = d;
    PlaceSample(next, d);
    ++m_SampleNum;
    // After PlaceSample, because the time depends on the new distances from units to places.
    UpdateSampleTime();
    return true;
}

void CZRFormObj::UpdateMove() {
    Log("CZRFormObj :: UpdateMove\n");
    if (!m_Route) return;
    // Remembered here, because Rebuild clears the flag and the last line still needs to know.
    const bool rebuilt = m_Rebuild != 0;
    if (rebuilt) Rebuild(true);
    UpdateReassign();
    // A rebuild leaves the points at (0, 0), so the shape is set up again at the current centre.
    // Before the first sample there is no such centre, and CreateNextSample will do it.
    if (rebuilt && m_SampleNum > 0) PlaceSample(m_SampleCentre, m_SampleDir);
}

// Pacing.

void CZRFormObj::RecalcMinSpeed() {
    Log("CZRFormObj :: RecalcMinSpeed\n");
    if (!m_Hero) return;
    int32_t L = 0;
    uint32_t T = 0;
    m_Hero->GetStepTime(&L, &T);
    m_MinStep = L;
    m_MinDuration = static_cast<int32_t>(T);
    m_MinUnit = m_Hero;
    auto consider = [&](CZRUnit* u) {
        if (!u) return;
        int32_t l = 0;
        uint32_t t = 0;
        u->GetStepTime(&l, &t);
        // Slower: min step x T > L x min duration.
        if (static_cast<int64_t>(m_MinStep) * t > static_cast<int64_t>(l) * m_MinDuration) {
            m_MinStep = l;
            m_MinDuration = static_cast<int32_t>(t);
            m_MinUnit = u;
        }
    };
    for (auto& p : m_Members) consider(p->unit);
    for (CZRUnit* u : m_Cache) consider(u);
}

void CZRFormObj::UpdateMinSpeed(bool force) {
    Log("CZRFormObj :: UpdateMinSpeed\n");
    // The result is kept until the slowest unit leaves and m_MinUnit becomes null, or until the
    // caller insists.
    if (force || !m_MinUnit) RecalcMinSpeed();
}

// Estimates when the units will have reached this sample, as the average over hero and members at
// the pace of the slowest.
void CZRFormObj::UpdateSampleTime() {
    Log("CZRFormObj :: UpdateMinSpeed\n");
    if (!m_MinUnit) RecalcMinSpeed();
    // At the last step nothing is taken off the distance, so the units are given time for the
    // whole way.
    const int64_t moving = m_Route && (!m_Route->GetStepPath() || m_Route->GetRemaining() > 0) ? 1 : 0;
    const uint32_t now = formation_detail::Now();
    // A slowest member without a step would divide by zero.
    const int64_t step = std::max(m_MinStep, 1);
    const int64_t duration = m_MinDuration;
    auto term = [&](CZRUnit* u, TPoint place) {
        const TPoint pos = u->GetPos();
        const int64_t dx = static_cast<int64_t>(place.x) - pos.x, dy = static_cast<int64_t>(place.y) - pos.y;
        const int64_t d = static_cast<int64_t>(formation_layout::ISqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
        uint32_t timing[4];
        u->GetAnimTiming(timing);
        // The difference is taken unsigned and read as signed, so it stays right when the clock
        // wraps round, and a time already past counts as negative.
        const int64_t a = timing[3] == kNoTime ? 0 : static_cast<int64_t>(static_cast<int32_t>(timing[3] - now));
        // With distance 233, step 10 and duration 100 on a route that goes on: (233 - 133) * 100 /
        // 10 = 1000, plus what is left of the animation. A unit nearer than 133 gives a negative
        // share and pulls the average down.
        return a + (d - formation_detail::kArrivalSlack * moving) * duration / step;
    };
    int64_t sum = 0, n = 0;
    for (auto& p : m_Members)
        if (p->unit) {
            sum += term(p->unit, p->sample);
            ++n;
        }
    const int64_t h = m_Hero ? term(m_Hero, m_SampleCentre) : 0;
    m_SampleStartTime = static_cast<int32_t>(now);
    // Adding (n + 1) / 2 rounds to the nearest: a hero at 100 and members at 200 and 203 give (100
    // + 1 + 403) / 3 = 168. The hero makes the divisor at least 1.
    m_SampleEndTime = static_cast<int32_t>(static_cast<int64_t>(now) + (h + (n + 1) / 2 + sum) / (n + 1));
}

// ---- saved form ----

void CZRFormObj::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "formation");
    std::vector<CZRUnit*> loadedUnits;
    if (stream.IsLoading) {
        for (auto& p : m_Members) Detach(p.get());
        m_Members.clear();
        m_Cache.clear();
        delete m_Route;
        m_Route = nullptr;
    }
    PersistObjPtr(m_Hero, stream, "hero");
    PersistObjPtr(m_MinUnit, stream, "minunit");
    PersistObjPtr(m_Route, stream, "samplepath");
    stream.PersistString(m_TypeName, "class");
    {
        CZRPersistSection cache(stream, "UnitCacheList");
        uint32_t size = static_cast<uint32_t>(m_Cache.size());
        stream.PersistDword(size, "size");
        // Checked before the loop, so a broken size cannot drive it; handles have 16 bits.
        if (stream.IsLoading && size > 0xFFFF) throw CZRPersistException(ERR_INVALIDFORMAT);
        for (uint32_t i = 0; i < size; ++i) {
            uint16_t h = stream.IsLoading ? 0xFFFF : static_cast<uint16_t>(m_Cache[i]->GetHandle());
            stream.PersistHandle(h, "unit");
            // A handle that finds no unit is skipped, so the list may come out shorter than saved.
            if (stream.IsLoading)
                if (CZRUnit* u = FindUnit(h)) m_Cache.push_back(u);
        }
    }
    {
        CZRPersistSection list(stream, "UnitList");
        loadedUnits.clear();
        uint32_t size = static_cast<uint32_t>(m_Members.size());
        stream.PersistDword(size, "size");
        if (stream.IsLoading && size > 0xFFFF) throw CZRPersistException(ERR_INVALIDFORMAT);
        for (uint32_t i = 0; i < size; ++i) {
            TFormPlace saved;
            if (!stream.IsLoading) saved = *m_Members[i];
            uint16_t h = saved.unit ? static_cast<uint16_t>(saved.unit->GetHandle()) : 0xFFFF;
            stream.PersistPoint(saved.orig, "orig");
            stream.PersistPoint(saved.sample, "sample");
            stream.PersistHandle(h, "unit");
            if (!stream.IsLoading) continue;
            // Members whose unit is gone are not restored.
            CZRUnit* u = FindUnit(h);
            if (!u) continue;
            auto place = std::make_unique<TFormPlace>();
            place->orig = saved.orig;
            place->sample = saved.sample;
            place->cls = u->GetScriptClass();
            // Both lists grow together, so entry i of loadedUnits belongs to member i. The place
            // itself stays without a unit until the Attach calls below.
            m_Members.push_back(std::move(place));
            loadedUnits.push_back(u);
        }
    }
    {
        CZRPersistSection hero(stream, "Hero");
        stream.PersistPoint(m_HeroPlace.orig, "orig");
        stream.PersistPoint(m_HeroPlace.sample, "sample");
    }
    stream.PersistInt(m_Rebuild, "rebuild_flag");
    stream.PersistInt(m_Reassign, "reassign_flag");
    stream.PersistInt(m_UnitsAlive, "units_alive");
    stream.PersistInt(m_UnitsDied, "units_died");
    stream.PersistInt(m_ShapeDist, "shape_dist");
    stream.PersistInt(m_ShapeChaos, "shape_chaos");
    stream.PersistInt(m_Radius, "radius");
    stream.PersistInt(m_SampleDir.x, "sample_dir_x");
    stream.PersistInt(m_SampleDir.y, "sample_dir_y");
    stream.PersistInt(m_SampleCentre.x, "sample_center_x");
    stream.PersistInt(m_SampleCentre.y, "sample_center_y");
    stream.PersistInt(m_SampleNum, "sample_num");
    stream.PersistInt(m_SampleStartTime, "sample_start_time");
    stream.PersistInt(m_SampleEndTime, "sample_end_time");
    stream.PersistInt(m_MinStep, "min_step");
    stream.PersistInt(m_MinDuration, "min_duration");
    stream.PersistInt(m_ShouldLock, "should_lock");
    // Saves older than version 116 have no such field; reading it there would shift what follows.
    if (!stream.IsLoading || GetWorld().State().loadedVersion >= 116) stream.PersistHandle(m_BlockingGate, "blocking_gate");
    else m_BlockingGate = 0xFFFF;
    if (!stream.IsLoading) return;
    CZRFCRegistry* reg = GetFormationRegistry();
    m_Type = reg ? reg->GetClass(m_TypeName) : nullptr;
    if (m_Route) m_Route->SetFormation(this);
    // A formation needs a hero that can lead an army, so a save without one is refused. m_Hero is
    // cleared before the throw, so later calls on this object find no hero.
    if (!m_Hero || !m_Hero->AsArmyLeader()) {
        m_Hero = nullptr;
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    // The loaded places take their units back, each with a new link; the paths of the members
    // and of the hero that follow the formation find it again.
    auto relink = [this](CZRUnit* u) {
        if (auto* path = ZrCast<CZRPathRetry>(u->GetPath()); path && path->GetKind() == CZRPathRetry::kKindFormation)
            path->SetFormation(this);
    };
    for (size_t i = 0; i < m_Members.size(); ++i) {
        Attach(m_Members[i].get(), loadedUnits[i]);
        relink(loadedUnits[i]);
    }
    Attach(&m_HeroPlace, m_Hero);
    relink(m_Hero);
    // Last, so the leader receives a formation whose members and hero are already tied to it.
    m_Hero->AsArmyLeader()->AdoptFormation(this);
}

void PersistFormations(CZRPersistStream& stream) {
    CZRPersistSection outer(stream, "formations");
    CZRPersistSection inner(stream, "formations");
    auto& list = formation_detail::Formations();
    uint32_t count = static_cast<uint32_t>(list.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (stream.IsLoading) {
        if (count > 0xFFFF) throw CZRPersistException(ERR_INVALIDFORMAT);
        // Emptied before the objects are read, since each loaded formation adds itself; adding it
        // here as well would list it twice.
        list.clear();
    }
    // When saving, the loop reads from this copy and so does not depend on the live list staying
    // unchanged.
    const std::vector<CZRFormObj*> saved = list;
    for (uint32_t i = 0; i < count; ++i) {
        CZRPersistXMLSection object(stream, "object");
        CZRFormObj* f = stream.IsLoading ? nullptr : saved[i];
        PersistObjPtr(f, stream, "formation");
        // The loaded formation entered the list in its constructor.
    }
}

void RegisterFormationClasses(CZRClassRegistry& registry) {
    // Saved objects name their class by number, so 38 must stay as it is for existing saves to
    // load. A failed allocation gives null instead of an exception.
    registry.Register(38, CZRFormObj::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRFormObj); });
}
