/*
 * Walks a unit along a polyline in near-equal steps and, in a second layer, holds it back or
 * shifts it aside when another unit is in the way. NextStep offers a target and StepDone counts it
 * as walked, so asking twice without StepDone in between offers the same step again. The outer
 * path asks its inner path first, then may replace the answer with a wait or a sidestep. Its retry
 * time links the two calls: while it is non-zero, StepDone leaves the inner path where it is.
 * Lengths must be set up after the points are filled in, because a path with nothing left offers
 * no step.
 */
#include "game/movement/step_path.h"

#include "engine/core/debug_assert.h"
#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_retry.h"
#include "game/movement/persist_owned.h"
#include "game/movement/tile_pathfinder.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdlib>
#include <new>

ZR_IMPLEMENT_CLASS(CZRSPath, CZRPath, "CZRSPath")
ZR_IMPLEMENT_CLASS(CZRPathCoop, CZRPath, "CZRPathCoop")

namespace step_path_detail {

uint32_t Dist2(int64_t dx, int64_t dy) {
    // A leg of 65536 or more alone passes the 32-bit cap; it would also overflow the square.
    if (std::llabs(dx) > 0xFFFF || std::llabs(dy) > 0xFFFF) return 0xFFFFFFFFu;
    // Legs of at most 65535 keep this sum far inside 64 bits, but it can still pass 32: legs of
    // 60000 and 60000 give 7200000000, which is capped below.
    const int64_t d = dx * dx + dy * dy;
    return d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The terrain type (of the 64-unit terrain grid) under a point, the point clamped to the grid.
uint32_t TerrainTypeAt(CZRMap* map, int64_t x, int64_t y) {
    CZRTerrain* terrain = map ? map->GetTerrain() : nullptr;
    if (!terrain) return 0;
    ZRGridNibble& g = terrain->GetTerrainGrid();
    // An empty grid has to leave here, since it has no last cell for the clamp to stop at. The
    // answer 0 is the same as for a missing map.
    if (!g.HasCells() || g.GetWidth() == 0 || g.GetHeight() == 0) return 0;
    const int64_t cx = std::clamp<int64_t>(x, 0, g.GetWidth() - 1), cy = std::clamp<int64_t>(y, 0, g.GetHeight() - 1);
    return g.Get(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
}

}  // namespace step_path_detail

// Step path.

CZRSPath::CZRSPath(int32_t stepSize) : m_StepSize(std::max(1, stepSize)) {}

uint32_t CZRSPath::SegmentLength(size_t i) const {
    const TPoint a = m_Points[i - 1], b = m_Points[i];
    // Along a row or a column the root is the distance itself (up to the saturated square's).
    if (a.x == b.x || a.y == b.y) {
        // One of the two legs is zero here, so the sum is the distance.
        const int64_t d = std::llabs(static_cast<int64_t>(b.x) - a.x) + std::llabs(static_cast<int64_t>(b.y) - a.y);
        return static_cast<uint32_t>(std::min<int64_t>(d, 65535));
    }
    return ISqrt(step_path_detail::Dist2(static_cast<int64_t>(b.x) - a.x, static_cast<int64_t>(b.y) - a.y));
}

// Call this once the points are in place. It leaves the segment and step counters alone, so it
// suits a path that has not been started.
void CZRSPath::InitLengths() {
    // A provisional value: the first NextStep replaces it with the length cut for the segment.
    m_StepLen = static_cast<int64_t>(m_StepSize) << 16;
    // SegmentLength of every piece; the pieces along a row or a column (most of a long route's)
    // are summed in the loop itself, only slanted ones take the root.
    int64_t sum = 0;
    const TPoint* p = m_Points.data();
    for (size_t i = 1; i < m_Points.size(); ++i) {
        const int64_t dx = static_cast<int64_t>(p[i].x) - p[i - 1].x, dy = static_cast<int64_t>(p[i].y) - p[i - 1].y;
        // One test for both legs (a maze's route turns at random between rows and columns).
        const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
        if (std::min(adx, ady) != 0) sum += ISqrt(step_path_detail::Dist2(dx, dy));
        else sum += std::min<int64_t>(adx + ady, 65535);
    }
    m_PathLeft = sum << 16;
}

// Compares the step length for n steps with that for n + 1. Length 100 with step size 30 gives n =
// 3, and 33.3 is nearer to 30 than 25 is, so 3 steps. With step size 40, n = 2 gives 50 and 3
// steps give 33.3, so 3 win. A segment shorter than the step size has n = 0 and becomes one step,
// so the count is at least 1 and can be divided by.
CZRSPath::TCut CZRSPath::Cut(size_t segment) const {
    const int64_t dx = static_cast<int64_t>(m_Points[segment].x) - m_Points[segment - 1].x;
    const int64_t dy = static_cast<int64_t>(m_Points[segment].y) - m_Points[segment - 1].y;
    const int64_t len = SegmentLength(segment);
    const int64_t n = len / m_StepSize;
    const int64_t a = n > 0 ? (len << 16) / n : 0;
    const int64_t b = (len << 16) / (n + 1);
    const int64_t s = static_cast<int64_t>(m_StepSize) << 16;
    TCut c;
    // The step count whose step length is nearer the step size wins; equal distance keeps n.
    const int64_t count = n > 0 && std::llabs(a - s) <= std::llabs(b - s) ? n : n + 1;
    c.steps = step_path_detail::Sat32(count);
    c.len = count == n ? a : b;
    // A single step of more than 32767 units saturates here, but NextStep takes a segment's last
    // step from the end point and not from this vector.
    c.sx = step_path_detail::Sat32((dx << 16) / count);
    c.sy = step_path_detail::Sat32((dy << 16) / count);
    return c;
}

bool CZRSPath::NextStep(TPoint* point, uint32_t*) {
    if (m_PathLeft <= 0) return false;
    // A fresh path has 0 of 0 steps done, so its first call comes in here and moves to segment 1,
    // which runs from point 0 to point 1.
    if (m_StepsDone >= m_Steps) {
        ++m_Segment;
        if (m_Segment <= 0 || static_cast<size_t>(m_Segment) >= m_Points.size()) return false;
        const TCut c = Cut(static_cast<size_t>(m_Segment));
        m_Steps = c.steps;
        m_StepLen = c.len;
        m_Step = TPoint{c.sx, c.sy};
        m_StepsDone = 0;
        // Two equal points in a row cut to a zero vector, and this call then answers false.
        if (m_Step.x == 0 && m_Step.y == 0) return false;
    }
    const int32_t k = m_StepsDone + 1;
    // The last step takes the point itself because the fixed-point vector falls short. For 100
    // units in 3 steps it is 2184533, and three of them shifted down give 99.
    if (k == m_Steps) {
        *point = m_Points[static_cast<size_t>(m_Segment)];
    } else {
        // Each point is worked out from the segment's start, not from the previous step, so
        // rounding does not add up along the way.
        const TPoint from = m_Points[static_cast<size_t>(m_Segment) - 1];
        *point = TPoint{step_path_detail::Sat32(from.x + ((static_cast<int64_t>(k) * m_Step.x) >> 16)),
                        step_path_detail::Sat32(from.y + ((static_cast<int64_t>(k) * m_Step.y) >> 16))};
    }
    return true;
}

void CZRSPath::StepDone() {
    ++m_StepsDone;
    m_PathLeft -= m_StepLen;
    // The division in Cut drops a remainder, so the subtractions alone can end just above zero.
    // Three steps of 2184533 leave 1 of 6553600. Clearing it makes the finished path read as
    // finished.
    if (m_StepsDone == m_Steps && static_cast<size_t>(m_Segment) + 1 == m_Points.size()) m_PathLeft = 0;
}

bool CZRSPath::GetEndPoint(TPoint* point) {
    if (m_Points.empty()) return false;
    *point = m_Points.back();
    return true;
}

// Repeats the walk's arithmetic: the full length, less the segments already passed, less the steps
// done in the current one. Cut gives the same result for the same points and step size, so the
// remainders dropped on the way come out equal too.
int64_t CZRSPath::RecomputeLeft() const {
    if (m_Points.size() < 2) return 0;
    // Matches the zero that StepDone sets at the end of the walk.
    if (m_Segment > 0 && m_StepsDone == m_Steps && static_cast<size_t>(m_Segment) + 1 == m_Points.size()) return 0;
    int64_t left = 0;
    for (size_t i = 1; i < m_Points.size(); ++i) left += static_cast<int64_t>(SegmentLength(i)) << 16;
    for (int32_t i = 1; i < m_Segment; ++i) {
        const TCut c = Cut(static_cast<size_t>(i));
        left -= c.len * c.steps;
    }
    if (m_Segment > 0) left -= m_StepLen * m_StepsDone;
    return left;
}

// Saving and loading share this code. The two 64-bit lengths pass through saturated 32-bit locals,
// and loading then checks the counters before anything indexes the points with them.
void CZRSPath::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "ZRSPath");
    int32_t left = step_path_detail::Sat32(m_PathLeft), stepLen = step_path_detail::Sat32(m_StepLen);
    uint32_t count = static_cast<uint32_t>(m_Points.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistInt(m_StepSize, "stepsize");
        stream.PersistInt(m_Status, "success");
        stream.PersistInt(left, "pathleft");
        stream.PersistInt(m_Segment, "segment");
        stream.PersistInt(m_Steps, "steps");
        stream.PersistInt(m_StepsDone, "stepsdone");
        stream.PersistInt(stepLen, "steplen");
        stream.PersistPoint(m_Step, "step");
        stream.PersistDword(count, "pointcount");
    }
    if (stream.IsLoading) {
        // The count is checked before the resize, so a bad one is refused without allocating for
        // it.
        if (count > kMaxSavedPoints) throw CZRPersistException(ERR_INVALIDFORMAT);
        m_Points.resize(count);
    }
    for (TPoint& p : m_Points) {
        CZRPersistXMLSection pt(stream, "point");
        stream.PersistPoint(p, "pt");
    }
    if (!stream.IsLoading) return;
    // Counters that would index outside the points (or divide by zero) are refused.
    const int64_t size = static_cast<int64_t>(m_Points.size());
    // Before the first segment no step is counted: the walk would take the point before it.
    if (m_StepSize < 1 || m_Segment < 0 || m_Segment > std::max<int64_t>(size - 1, 0) || m_Steps < 0 || m_StepsDone < 0 ||
        m_StepsDone > m_Steps || (m_Segment == 0 && m_Steps != 0))
        throw CZRPersistException(ERR_INVALIDFORMAT);
    // A length that did not fit the saved 32 bits is the one the walk would have now.
    m_StepLen = stepLen;
    // This has to come before the length left is rebuilt, because RecomputeLeft multiplies
    // m_StepLen by the steps done.
    if (stepLen == INT32_MAX && m_Segment > 0) m_StepLen = Cut(static_cast<size_t>(m_Segment)).len;
    m_PathLeft = left;
    if (left == INT32_MAX) m_PathLeft = RecomputeLeft();
}

// Cooperative path.

CZRPathCoop::~CZRPathCoop() { delete m_Inner; }

void CZRPathCoop::StepDone() {
    // The unit was told to wait, not to move, so the inner path must not count a step. Its next
    // NextStep then offers the same target again.
    if (m_RetryTime != 0) return;
    if (m_Inner) m_Inner->StepDone();
}

// Two kinds of object count: a live unit other than the owner and outside its formation, and a
// destination lock without an owner. Anything else is passed over.
bool CZRPathCoop::ConsiderNeighbour(CZRMapObj* obj, TPoint p, bool* stands) {
    CZRScriptObj* u = (obj->dwFlags & kMapObjUnit) ? ZrCast<CZRScriptObj>(obj) : nullptr;
    // Members of one formation pass each other.
    if (!u || u->IsDead() || u == static_cast<CZRScriptObj*>(m_Owner) ||
        CZRUnit::SameFormation(m_Owner, ZrCast<CZRUnit>(static_cast<CZRMapObj*>(u)))) {
        auto* lock = ZrCast<CZRDestLock>(obj);
        if (!lock || lock->GetOwner()) return false;
    }
    const int32_t radius = MovementRadius(obj);
    // Noted before the overlap test, since a neighbour that leaves p free may still cover one of
    // the places Sidestep tries.
    m_Neighbours.push_back(TNeighbour{obj->GetPos(), radius});
    const uint32_t d = ISqrt(step_path_detail::Dist2(static_cast<int64_t>(obj->x) - p.x, static_cast<int64_t>(obj->y) - p.y));
    // Circles that just touch do not block: with radii 20 and 20, a distance of 40 is free and 39
    // is not.
    if (static_cast<int64_t>(d) >= static_cast<int64_t>(radius) + MovementRadius(m_Owner)) return false;
    // A lock has no unit behind it and so counts as standing, which ends the waiting at once.
    if (!u || !(obj->dwFlags & kMapObjMoving)) *stands = true;
    return true;
}

// Tries five places on a line through p at right angles to the move, a quarter of the move apart.
// Going from (0, 0) to (40, 0), a is 10 and b is 0, so they run from (40, -20) to (40, 20). If
// none passes the checks, p stays as it was.
void CZRPathCoop::Sidestep(TPoint* p) {
    const TPoint q = m_Owner->GetPos();
    // Without a move there is no direction to step aside from.
    if (*p == q) return;
    const int32_t a = (p->x - q.x) / 4, b = (q.y - p->y) / 4;
    CZRMap* map = GetCurrentMap();
    const bool water = IsWaterUnit(m_Owner);
    const int32_t own = MovementRadius(m_Owner);
    int64_t best = 65535;
    TPoint chosen = *p;
    for (int32_t i = -2; i <= 2; ++i) {
        const int64_t cx = static_cast<int64_t>(p->x) + static_cast<int64_t>(i) * b;
        const int64_t cy = static_cast<int64_t>(p->y) + static_cast<int64_t>(i) * a;
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
        const TPoint c{static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
        if (IsPassBlocked(c.x, c.y)) continue;
        // The point halfway to the candidate must be passable too, so a narrow obstacle between
        // the two is noticed.
        if (IsPassBlocked(static_cast<int32_t>((cx + p->x) / 2), static_cast<int32_t>((cy + p->y) / 2))) continue;
        if ((step_path_detail::TerrainTypeAt(map, cx + 32, cy + 32) == 13) != water) continue;
        int64_t overlap = 0;
        for (const TNeighbour& n : m_Neighbours) {
            const uint32_t d = ISqrt(step_path_detail::Dist2(static_cast<int64_t>(n.pos.x) - c.x, static_cast<int64_t>(n.pos.y) - c.y));
            overlap = std::max<int64_t>(overlap, static_cast<int64_t>(n.radius) + own - d);
        }
        // Overlap with the worst neighbour, plus 5 for each place away from p. An overlap of 12 at
        // p scores 12 and beats an overlap of 8 one place away, which scores 13, but loses to a
        // free place two away, which scores 10. On a tie the lower i stays.
        const int64_t score = overlap + 5 * std::abs(i);
        if (score < best) {
            best = score;
            chosen = c;
        }
    }
    *p = chosen;
}

// The step path does not touch *time, so the caller must pass in the normal step time, which is
// then scaled, replaced or kept.
bool CZRPathCoop::NextStep(TPoint* point, uint32_t* time) {
    if (!m_Inner || !m_Inner->NextStep(point, time)) return false;
    if (!m_Owner) return true;
    TPoint p = *point;
    m_Neighbours.clear();
    bool occupied = false, stands = false;
    if (CZRMap* map = GetCurrentMap()) {
        const int32_t reach = MovementRadius(m_Owner) + 40;
        map->GetObjGrid().EnumInCircle(p.x, p.y, reach, kMapObjUnit | kMapObjDestLock, [&](CZRGridObj* g) {
            if (ConsiderNeighbour(CZRMapObj::FromGrid(g), p, &stands)) occupied = true;
            return false;
        });
    }
    const TPoint own = m_Owner->GetPos();
    if (!occupied) {
        m_RetryTime = 0;
        // With a time of 400, a walk speed of 32 and a distance of 24, the step takes 300.
        const int32_t walk = m_Owner->GetWalkSpeed();
        const uint32_t d = ISqrt(step_path_detail::Dist2(static_cast<int64_t>(p.x) - own.x, static_cast<int64_t>(p.y) - own.y));
        // The step time scaled to the real step (a unit without a walk step keeps its time).
        if (walk > 0) *time = static_cast<uint32_t>(static_cast<uint64_t>(*time) * d / static_cast<uint32_t>(walk));
        return true;
    }
    uint32_t next;
    // A standing blocker skips the draw. Whether a number is drawn affects what the shared
    // generator yields next, so keep the order of this test.
    if (stands || GetWorld().State().syncRandom.Random(1, 7) == 1) next = kGiveUp;
    else if (m_RetryTime == 0) next = 50;
    else if (m_RetryTime == 50) next = 75;
    else if (m_RetryTime == 75) next = 100;
    else next = kGiveUp;
    if (next == kGiveUp) {
        TPoint end{};
        // The path's last point is not shifted, so the unit still heads for its real goal.
        if (m_Inner->GetEndPoint(&end) && !(p == end)) Sidestep(&p);
        *point = p;
        *time = m_Owner->GetStepDuration();
        // Zero lets StepDone count the inner step although the unit may stand beside its point,
        // and the next blocker starts again at 50.
        m_RetryTime = 0;
        return true;
    }
    // A wait is answered as a step to the unit's own position that lasts the waiting time. The
    // result is still true, so the path does not look finished.
    m_RetryTime = next;
    *point = own;
    *time = next;
    return true;
}

void CZRPathCoop::Persist(CZRPersistStream& stream) {
    int32_t retry = static_cast<int32_t>(m_RetryTime);
    stream.PersistInt(retry, "retrytime");
    // The inner path of a cooperative path is always a step path.
    CZRSPath* inner = stream.IsLoading ? nullptr : ZrCast<CZRSPath>(m_Inner);
    ZR_ASSERT(stream.IsLoading || !m_Inner || inner, "a cooperative path wraps a step path");
    PersistOwnedPart(inner, stream, "path_media");
    // Owned at once: a read failing further on must leave the inner path to this one's destructor.
    if (stream.IsLoading) m_Inner = inner;
    PersistObjPtr(m_Owner, stream, "owner");
    if (stream.IsLoading) m_RetryTime = static_cast<uint32_t>(retry);
}

// The factories build empty objects through the default constructors and give null when memory
// runs out, as the allocation does not throw.
void RegisterPathClasses(CZRClassRegistry& registry) {
    registry.Register(13, CZRPathRetry::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRPathRetry); });
    registry.Register(14, CZRPathCoop::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRPathCoop); });
    registry.Register(15, CZRSPath::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSPath); });
    registry.Register(68, CZRTilePathfinder::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRTilePathfinder); });
}
