/*
 * Steers a unit, or a formation's own route, toward a point, an object or a place in a formation,
 * and searches again when the route it holds no longer serves. A destination call stores the
 * target and goes through RecastPathfind to Search, whose step path SetInnerPath takes over;
 * NextStep then draws steps from that inner path until IsDestReached says the goal is met. The
 * bits in m_Flags tie the calls together: a pending recast or a failed search keeps NextStep from
 * searching and makes the next destination call look again. Gates are stored by the way that
 * remains when they are crossed, so m_Gates has meaning only beside the inner path it was
 * collected for. Searches share one goal set, one pathfinder and one turn clock in the world
 * state, so goals are filled right before a run and gates closed for a run are opened after it.
 */
#include "game/movement/path_retry.h"

#include "engine/core/det_math.h"
#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_lines.h"
#include "game/movement/pathfinder.h"
#include "game/movement/persist_owned.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/obj_script_types.h"
#include "game/units/unit.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdio>

ZR_IMPLEMENT_CLASS(CZRPathRetry, CZRPath, "CZRPathRetry")

namespace path_retry_detail {

// The squares are summed in 64 bits and capped at 0xFFFFFFFF before the 32-bit root, so two points
// 70000 apart and two points 90000 apart give the same distance instead of a wrapped one.
int32_t Dist(TPoint a, TPoint b) {
    const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
    const int64_t d = dx * dx + dy * dy;
    return static_cast<int32_t>(ISqrt(d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d)));
}

// The pass-grid cell of a point (16 units a side).
TPoint CellOf(TPoint p) { return TPoint{p.x >> 4, p.y >> 4}; }

// An object that is not a script object has no dead state to ask for, so existing is enough for it
// to count as living.
bool IsLiving(CZRMapObj* o) {
    auto* so = ZrCast<CZRScriptObj>(o);
    return so ? !so->IsDead() : o != nullptr;
}

}  // namespace path_retry_detail

CZRPathRetry::CZRPathRetry(CZRUnit* owner) : m_Owner(owner) {}

CZRPathRetry::~CZRPathRetry() {
    // A lock that the owner's current path holds belongs to that path (only a damaged saved game
    // makes two paths name one lock).
    // The owner is found through the lock (by handle), so a unit that is gone is never touched.
    CZRUnit* owner = m_Lock ? m_Lock->GetOwner() : nullptr;
    CZRPath* current = owner ? owner->GetPath() : nullptr;
    // The lock survives only if the owner's current path is a different path holding the same
    // lock. When this path is itself the current one, the lock goes with it.
    if (!(current && current != this && current->GetDestLock() == m_Lock)) CZRDestLock::Discard(m_Lock);
    m_Lock = nullptr;
    delete m_Inner;
}

// Radii of the goal rings, from the outside in by 40, at most six: 100 down to 0 gives 100, 60,
// 20, and 300 down to 0 stops at 100. A range below the minimum gives no ring at all.
std::vector<int32_t> CZRPathRetry::RingRadii(int32_t range, int32_t minRange) {
    std::vector<int32_t> out;
    for (int64_t r = range; r >= minRange && out.size() < 6; r -= 40) out.push_back(static_cast<int32_t>(r));
    return out;
}

// Time for one step so that the formation's sample is reached on time, held between two fifths and
// twice what the slowest member's pace would need for S. With dt 2000, rest 1000, L 40, S 40, Ls
// 40 and Ts 100 the even pace is 80, and the limits are 40 and 200, so 80 stands.
uint32_t CZRPathRetry::PaceStep(int32_t dt, int32_t rest, int32_t L, int32_t S, int32_t Ls, uint32_t Ts) {
    // Spread the time left evenly over the way left; no usable pace when either is used up.
    const uint32_t p = dt > 0 && rest > 0 ? static_cast<uint32_t>(static_cast<int64_t>(dt) * L / rest) : 1u;
    const int64_t slow = std::max(Ls, 1);  // a slowest member without a step would divide by zero
    const auto hi = static_cast<uint32_t>(100ll * S * static_cast<int64_t>(Ts) / (50 * slow));
    const auto lo = static_cast<uint32_t>(100ll * S * static_cast<int64_t>(Ts) / (250 * slow));
    uint32_t t = std::max(std::min(p, hi), lo);
    // A step that would end within 100 of the sample's end is made to end exactly on it, even
    // outside the limits: with the numbers above but dt 120, the limit gives 40, which is 80 off,
    // so the step takes 120.
    if (dt > 0 && std::llabs(static_cast<int64_t>(t) - dt) < 100) t = static_cast<uint32_t>(dt);
    return t;
}

// Derived values.

int32_t CZRPathRetry::OwnRadius() {
    // On a formation route, radius and position are the formation's own, so range tests and
    // searches treat the whole group as one body.
    if (IsFormationRoute()) return m_Formation->GetRadius();
    return MovementRadius(m_Owner);
}

TPoint CZRPathRetry::OwnPos() {
    if (IsFormationRoute()) return m_Formation->GetSampleCentre();
    return m_Owner ? m_Owner->GetPos() : TPoint{0, 0};
}

CZRUnit* CZRPathRetry::Mover() { return IsFormationRoute() ? m_Formation->GetHero() : m_Owner; }

// Null means that no place is locked and that arrival needs no free place. Inside a formation the
// kWantLock flag is ignored: the formation must ask for locks and must have come to a halt.
CZRUnit* CZRPathRetry::GetLockUnit() {
    if (m_Formation) return m_Formation->ShouldLock() && !m_Formation->IsMoving() ? m_Owner : nullptr;
    return (m_Flags & kWantLock) ? m_Owner : nullptr;
}

// Only the handle is kept, so the object is looked up anew at each use and callers must be ready
// for null.
CZRMapObj* CZRPathRetry::DestObject() const { return m_DestHandle == 0xFFFF ? nullptr : ResolveObjRef({m_DestHandle, 0}); }

// Index of the first gate not yet passed, or -1. Entries run from the largest remaining way to the
// smallest, so with gates at 700 and 300 and 500 still to go, the first is behind the unit and the
// answer is 1.
int32_t CZRPathRetry::NextGate() {
    if (!m_Inner) return -1;
    const int32_t remaining = m_Inner->GetRemaining();
    for (size_t i = 0; i < m_Gates.size(); ++i)
        if (m_Gates[i].second <= remaining) return static_cast<int32_t>(i);
    return -1;
}

// CZRPath operations.

void CZRPathRetry::StepDone() {
    if (m_Inner) m_Inner->StepDone();
}

// Without an inner path the owner's position is the end; with neither, the call fails and leaves
// the point untouched.
bool CZRPathRetry::GetEndPoint(TPoint* point) {
    if (m_Inner) return m_Inner->GetEndPoint(point);
    if (!m_Owner) return false;
    *point = m_Owner->GetPos();
    return true;
}

int32_t CZRPathRetry::GetRemaining() {
    if (!m_Inner) return 0;
    // A route that does not reach its goal counts 32000 longer, so 500 left becomes 32500. The
    // gate arithmetic asks the inner path directly and never sees this surcharge.
    return m_Inner->GetRemaining() + (m_Inner->GetStatus() != kPathReached ? 32000 : 0);
}

// Only leaves a request. While it stands, IsDestReached answers no and NextStep does not search;
// the next destination call searches even if the destination is the same.
void CZRPathRetry::Recast() {
    m_Flags |= kRecastAsked;
    if (m_Inner) m_Inner->Recast();
}

TPathTarget CZRPathRetry::GetTarget() {
    TPathTarget t;
    t.kind = m_Kind;
    t.minRange = m_MinRange;
    t.range = m_Range;
    if (m_Kind == kKindPoint) t.point = TPoint{m_X, m_Y};
    if (m_Kind == kKindObject) t.handle = m_DestHandle;
    return t;
}

// Destinations.

bool CZRPathRetry::SetDest(bool keep, int32_t x, int32_t y, int32_t range, int32_t minRange, IZRPathFormation* formation,
                           bool lock, bool waitTurn) {
    // A wait noted by an earlier call says nothing about this one, so the mark is cleared before
    // any of the exits below.
    m_Flags &= ~kWaitsTurn;
    // Done before the comparison, because the stored range has been through the same step;
    // otherwise a repeated large range would look like a new destination.
    if (range >= 1000) range = kMaxPointRange;
    const bool same = m_Kind == kKindPoint && m_X == x && m_Y == y && m_Range == range && m_MinRange == minRange &&
                      m_Formation == formation;
    if (same && KeepsFailedOrder(keep)) return AnswerFailedSearch();
    const bool unchanged = same && !(m_Flags & (kRecastAsked | kSearchFailed));
    if (unchanged) {
        // The path is used up but the goal is not met, for example because the unit was pushed off
        // or the place was taken: search again unless the caller only renews the order.
        if (!keep && (!m_Inner || m_Inner->GetRemaining() == 0) && !IsDestReached())
            return RecastPathfind(TPoint{-1, -1}, waitTurn);
        if (!m_Inner) return false;
        const int32_t g = NextGate();
        // The standing path is good as long as the next gate on it, if there is one, does not hold
        // the unit back.
        return g < 0 || CheckGate(g) == 1;
    }
    // Must come before the search, since GetLockUnit reads this flag there. The old inner path is
    // not dropped here: it stays until a search succeeds and can still move a unit off a forbidden
    // place.
    m_Flags = lock ? (m_Flags | kWantLock) : (m_Flags & ~kWantLock);
    m_Kind = kKindPoint;
    m_X = x;
    m_Y = y;
    m_Range = range;
    m_MinRange = minRange;
    m_Formation = formation;
    // Clearing kSubstituteTried gives the new destination its own single attempt at a substitute
    // point.
    m_Flags &= ~(kRecastAsked | kSearchFailed | kSubstituteTried | kFormationArrived);
    return RecastPathfind(TPoint{-1, -1}, waitTurn);
}

// Works as SetDest does, but with the range measured between the edges of the two bodies. A null
// object is stored as handle 0xFFFF, never counts as the same destination, and makes the search
// below answer false.
bool CZRPathRetry::SetDestObject(bool keep, CZRMapObj* object, int32_t range, int32_t minRange,
                                 IZRPathFormation* formation, bool lock, bool waitTurn) {
    m_Flags &= ~kWaitsTurn;
    if (range > 919) range = kMaxObjectRange;
    const uint16_t handle = object ? static_cast<uint16_t>(object->GetHandle()) : 0xFFFF;
    // Equal handles are not enough: the stored one must still resolve to this very object.
    const bool same = m_Kind == kKindObject && object && m_DestHandle == handle && DestObject() == object &&
                      m_Range == range && m_MinRange == minRange && m_Formation == formation;
    // A renewed failed order searches again only once the object has moved to another cell.
    if (same && KeepsFailedOrder(keep) && ObjectStaysWhereSearchFailed(object)) return AnswerFailedSearch();
    const bool unchanged = same && !(m_Flags & (kRecastAsked | kSearchFailed));
    if (unchanged) {
        if (!keep && (!m_Inner || m_Inner->GetRemaining() == 0) && !IsDestReached())
            return RecastPathfind(TPoint{-1, -1}, waitTurn);
        if (!m_Inner) return false;
        const int32_t g = NextGate();
        return g < 0 || CheckGate(g) == 1;
    }
    m_Flags = lock ? (m_Flags | kWantLock) : (m_Flags & ~kWantLock);
    m_Kind = kKindObject;
    m_DestHandle = handle;
    m_Range = range;
    m_MinRange = minRange;
    m_Formation = formation;
    m_Flags &= ~(kRecastAsked | kSearchFailed | kSubstituteTried | kFormationArrived);
    return RecastPathfind(TPoint{-1, -1}, waitTurn);
}

// Does not search. With the sample number at 0 and no inner path, the next NextStep enters
// EndlessLoop, which fetches the first sample and searches then.
void CZRPathRetry::SetFormationDest(IZRPathFormation* formation) {
    m_Flags &= ~(kRecastAsked | kSearchFailed | kFormationArrived);
    m_FailedCell = kNoFailedCell;
    m_Kind = kKindFormation;
    m_Formation = formation;
    m_SampleNum = 0;
    DropInner();
}

// m_Gates is left alone: without an inner path NextGate answers -1, so the stale entries are not
// consulted.
void CZRPathRetry::DropInner() {
    CZRDestLock::Discard(m_Lock);
    m_Lock = nullptr;
    delete m_Inner;
    m_Inner = nullptr;
}

// An object that is gone, or a missing formation, makes the unit's own position the destination.
TPoint CZRPathRetry::GetDest() {
    switch (m_Kind) {
    case kKindPoint: return TPoint{m_X, m_Y};
    case kKindObject: {
        CZRMapObj* o = DestObject();
        return o ? o->GetPos() : OwnPos();
    }
    case kKindFormation: return m_Formation ? m_Formation->GetDest() : OwnPos();
    default: return TPoint{0, 0};
    }
}

bool CZRPathRetry::IsDestReached() {
    using path_retry_detail::Dist;
    // A pending or failed search is never an arrival, even if the unit happens to stand in range.
    // RecastPathfind therefore clears both flags before it asks.
    if (m_Flags & (kRecastAsked | kSearchFailed)) return false;
    if (m_Flags & kFormationArrived) return true;
    const TPoint own = OwnPos();
    switch (m_Kind) {
    case kKindPoint: {
        const int32_t d = Dist(own, TPoint{m_X, m_Y});
        if (d < m_MinRange || d > m_Range) return false;
        CZRUnit* lu = GetLockUnit();
        // In range is not enough for a unit that wants a lock: the spot must also be free, or it
        // has to move on to another one.
        return !lu || IsPlaceFree(m_Owner, own.x, own.y, OwnRadius());
    }
    case kKindObject: {
        CZRMapObj* o = DestObject();
        if (!o || !path_retry_detail::IsLiving(o)) return false;
        // The gap between the edges: centres 100 apart with radii 16 and 20 leave 64. Touching
        // bodies have a gap of 0 and overlapping ones a negative gap.
        const int64_t d = static_cast<int64_t>(Dist(own, o->GetPos())) - OwnRadius() - MovementRadius(o);
        if (d < m_MinRange || d > m_Range) return false;
        CZRUnit* lu = GetLockUnit();
        return !lu || !m_Owner || IsPlaceFree(lu, own.x, own.y, OwnRadius());
    }
    case kKindFormation:
        // A member has arrived only when the formation stands still and the member is on exactly
        // its assigned place; there is no tolerance.
        return m_Formation && m_Owner && !m_Formation->IsMoving() && m_Owner->GetPos() == m_Formation->GetPlaceOf(m_Owner);
    default: return false;
    }
}

// Tells NextStep that the path leads to where the object used to be. A dead or vanished object
// also answers true.
bool CZRPathRetry::DestMovedAway() {
    using path_retry_detail::Dist;
    if (m_Kind != kKindObject) return false;
    CZRMapObj* o = DestObject();
    if (!o || !path_retry_detail::IsLiving(o)) return true;
    // Members of squads larger than 24 that have a target keep their path however far the living
    // object wanders.
    if (m_Owner && GetWorld().Ports().ai->GetSquadSize(m_Owner) > 24 && m_Owner->Target != 0xFFFF) return false;
    TPoint end{};
    if (!m_Inner || !m_Inner->GetEndPoint(&end)) return false;
    const int64_t dOwn = Dist(OwnPos(), end), dObj = Dist(o->GetPos(), end);
    // True once the unit is nearer to the path's end than the object is, less both radii and the
    // range. With the object 500 from the end, radii 20 and 16 and range 100 the limit is 364, so
    // a unit 300 from the end searches again and one 400 away walks on.
    return dOwn < dObj - MovementRadius(o) - m_Range - OwnRadius();
}

// Searching.

uint32_t CZRPathRetry::TurnEndAfter(uint32_t turnEnd, uint32_t now, int32_t expansions) {
    // The signed difference keeps the comparison right when the clock wraps: a turn ending at 5 is
    // still ahead of a time of 0xFFFFFFF0. A turn still running is extended, a finished one starts
    // from now.
    const uint32_t from = static_cast<int32_t>(turnEnd - now) > 0 ? turnEnd : now;
    // The turn is held in proportion to the work, so half of kBudget costs half of kTurnMs. The
    // cap on the next line keeps the end close enough for the signed comparison to hold.
    const int64_t held = static_cast<int64_t>(std::max(expansions, 0)) * kTurnMs / CZRTilePathfinder::kBudget;
    return from + static_cast<uint32_t>(std::min<int64_t>(held, INT32_MAX / 2));
}

uint32_t CZRPathRetry::TurnWait() {
    const int32_t left = static_cast<int32_t>(GetWorld().State().pathSearchTurn - GetWorld().GetGameTime());
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// Looks for a new route from the given start, where a negative x stands for the present position.
// False covers several cases: already there, no destination, told to wait, or nothing found and no
// old path to go on with.
bool CZRPathRetry::RecastPathfind(TPoint start, bool waitTurn) {
    // These must be cleared before IsDestReached is asked, because it denies any arrival while a
    // recast or failure is marked.
    m_Flags &= ~(kRecastAsked | kSearchFailed | kWaitsTurn);
    m_FailedCell = kNoFailedCell;
    if (start.x < 0) start = OwnPos();
    if (IsDestReached()) return false;
    TPoint target{};
    int32_t range = 0, minRange = 0;
    switch (m_Kind) {
    case kKindPoint:
        target = TPoint{m_X, m_Y};
        range = m_Range;
        minRange = m_MinRange;
        break;
    case kKindObject: {
        CZRMapObj* o = DestObject();
        if (!o || !path_retry_detail::IsLiving(o)) return false;
        target = o->GetPos();
        if (target == kOffMapPoint) return false;
        // The finder works with distances between centres, so both radii are added: range 100 with
        // radii 16 and 20 becomes 136.
        range = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(m_Range) + OwnRadius() + MovementRadius(o), kMaxPointRange));
        minRange = m_MinRange;
        break;
    }
    case kKindFormation:
        if (!m_Formation || !m_Owner) return false;
        target = m_Formation->GetPlaceOf(m_Owner);
        // Remembers which sample this path is for. EndlessLoop compares the number to notice a
        // newer sample and uses the end time to pace the steps.
        m_SampleNum = m_Formation->GetSampleNumber();
        m_SampleEnd = m_Formation->GetSampleEndTime();
        if ((m_Owner->dwFlags & kMapObjHero) && m_Owner->AsArmyLeader()) {
            char line[96];
            std::snprintf(line, sizeof line, "Hero(form slave):: RecastPathfind - dest: %d,%d\n", target.x, target.y);
            m_Owner->AsArmyLeader()->DebugLog(line);
        }
        break;
    default:
        // No destination yet: nothing to search for.
        return false;
    }
    // Tested only after the destination has been checked, so an order already fulfilled or with a
    // dead target is answered without waiting.
    if (waitTurn && TurnWait() > 0) {
        // The new destination is kept; the next setting of it searches.
        m_Flags |= kWaitsTurn | kRecastAsked;
        return false;
    }
    const int32_t stepSize = IsFormationRoute() ? 200 : (m_Owner ? m_Owner->GetWalkSpeed() : 200);
    auto* path = new CZRSPath(stepSize);
    std::vector<std::pair<CZRMapObj*, int32_t>> gates;
    m_SearchWork = 0;
    // Search may replace the path object, hence the pointer to the pointer. Whatever it points to
    // afterwards is owned here and is either handed to SetInnerPath or deleted.
    const bool found = Search(target, range, minRange, start, OwnRadius(), GetLockUnit(), &path, &gates);
    uint32_t& turn = GetWorld().State().pathSearchTurn;
    // The work is charged to the common turn whether or not a route was found.
    turn = TurnEndAfter(turn, GetWorld().GetGameTime(), m_SearchWork);
    if (found) {
        SetInnerPath(path);
        // Set together with the new inner path, since the distances in it are measured along that
        // path.
        m_Gates = std::move(gates);
        if (m_Owner) GetWorld().Ports().ai->OnUnitPathSet(m_Owner, GetDest());
        return true;
    }
    delete path;
    // A failure inside a formation is not marked, so a later step is free to try again. Outside
    // one, the mark stops renewed orders from repeating a hopeless search.
    if (!m_Formation) m_Flags |= kSearchFailed;
    if ((m_Flags & kSearchFailed) && m_Kind == kKindObject) m_FailedCell = path_retry_detail::CellOf(target);
    if (m_Owner) GetWorld().Ports().ai->OnUnitPathSet(m_Owner, m_Owner->GetPos());
    if (m_Flags & kSearchFailed) return AnswerFailedSearch();
    return m_Inner && m_Inner->GetRemaining() > 0;
}

// A caller that merely renews an order gets the old failure back without a search, unless a recast
// has been asked for since.
bool CZRPathRetry::KeepsFailedOrder(bool keep) const {
    return keep && (m_Flags & kSearchFailed) && !(m_Flags & kRecastAsked);
}

// With 16 units a side, an object going from x 100 to 111 stays in cell 6 and the failure stands;
// at 112 it enters cell 7 and a search is due. The empty marker matches nothing.
bool CZRPathRetry::ObjectStaysWhereSearchFailed(CZRMapObj* object) const {
    if (!object || m_FailedCell == kNoFailedCell) return false;
    return path_retry_detail::CellOf(object->GetPos()) == m_FailedCell;
}

// Callers come here with kSearchFailed set, so NextStep takes its first branch, which never
// searches; that is what keeps this from looping back into RecastPathfind.
bool CZRPathRetry::AnswerFailedSearch() {
    // Only a unit standing where it must not stand takes a step of the path it still has.
    TPoint scratch{};
    uint32_t time = 0;
    return NextStep(&scratch, &time);
}

// The goal set is shared, so it is filled again before each run of the finder rather than relied
// on to have lasted.
void CZRPathRetry::FillGoals(TPoint target, int32_t range, int32_t minRange, CZRUnit* unit) {
    CZRPathGoals& goals = GetPathGoals();
    goals.Begin(target.x, target.y, range, unit);
    for (int32_t r : RingRadii(range, minRange)) goals.AddRing(target.x, target.y, r);
}

// Probes from the target outward in one random direction, one unit radius at a time. The target
// itself is the first of the 40 probes, so a radius of 16 reaches about 624 out.
bool CZRPathRetry::FindFreePointOutward(CZRUnit* unit, TPoint target, TPoint* out) {
    if (GetWorld().Ports().ai->GetSquadSize(unit) > 10 && unit->Target != 0xFFFF) return false;
    // Drawn from the synchronised generator: moving this draw, or making it more or less often,
    // changes the numbers that later users of the generator get.
    const int32_t degrees = GetWorld().State().syncRandom.Random(0, 359);
    const int32_t r = MovementRadius(unit);
    const int64_t sx = ScaleSinDeg(r, degrees), sy = ScaleCosDeg(r, degrees);
    CZRMap* map = GetCurrentMap();
    if (!map) return false;
    const TRect& b = map->GetBounds();
    int64_t px = target.x, py = target.y;
    for (int i = 0; i < 40; ++i, px += sx, py += sy) {
        // Leaving the map ends the search; the bounds come before any grid read.
        if (px < b.left || px > b.right || py < b.top || py > b.bottom) return false;
        const TPoint p{static_cast<int32_t>(px), static_cast<int32_t>(py)};
        if (!IsPassBlocked(p.x, p.y) && IsPlaceFree(unit, p.x, p.y, r)) {
            *out = p;
            return true;
        }
    }
    return false;
}

// Lists the gates whose passage the path crosses. On a path of 1000, a gate met after 300 is
// stored with 700, the way that remains at that point.
void CZRPathRetry::CollectGates(CZRSPath* path, std::vector<std::pair<CZRMapObj*, int32_t>>* gates) {
    gates->clear();
    IZRPathGates* pg = GetWorld().Hooks().pathGates;
    CZRMap* map = GetCurrentMap();
    if (!pg || !map) return;
    const int32_t remaining = path->GetRemaining();
    for (CZRMapObj* gate : map->GetGates()) {
        TPoint a{}, b{};
        int32_t d = 0;
        if (!pg->GetPassage(gate, &a, &b) || !PathCrossesSegment(path, a, b, &d)) continue;
        d = std::clamp(d, 0, std::max(remaining, 0));
        gates->emplace_back(gate, remaining - d);
    }
    // Largest remaining way first is the order of walking, which NextGate and the use of the front
    // entry in Search depend on. Gates at equal distance keep the map's order.
    std::stable_sort(gates->begin(), gates->end(), [](const auto& l, const auto& r) { return l.second > r.second; });
}

// Without a mover the gate is judged for player 0; without the gate hook no gate is hostile.
bool CZRPathRetry::IsHostile(CZRMapObj* gate) {
    IZRPathGates* pg = GetWorld().Hooks().pathGates;
    CZRUnit* mover = Mover();
    if (!pg || !gate) return false;
    return !pg->IsFriendlyTo(gate, mover ? mover->GetPlayer() : 0);
}

// Answers 1 to go on and 3 to stop. An entry that does not exist or whose gate is null counts as
// go on, so callers need not check for that.
int32_t CZRPathRetry::CheckGate(int32_t entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= m_Gates.size() || !m_Inner) return 1;
    const int64_t ahead = static_cast<int64_t>(m_Inner->GetRemaining()) - m_Gates[static_cast<size_t>(entry)].second;
    // The gate matters only once it is close: within 226 for a unit of radius 16, and within at
    // least 485 for a formation route. Until then it may still change its state.
    const int64_t reach = std::max(OwnRadius(), IsFormationRoute() ? 275 : 0) + 210;
    if (ahead > reach) return 1;
    CZRMapObj* gate = m_Gates[static_cast<size_t>(entry)].first;
    IZRPathGates* pg = GetWorld().Hooks().pathGates;
    if (!gate || !pg) return 1;
    const std::string method = pg->GetMethodName(gate);
    // A gate that is not hostile, with no enemies around it and a method name not starting with
    // 'c', lets the mover walk up to it whatever its present state.
    if (!IsHostile(gate) && (method.empty() || method[0] != 'c') && pg->GetEnemiesAround(gate) == 0) return 1;
    if (pg->IsPassable(gate)) return 1;
    return pg->GetState(gate) != 1 ? 3 : 1;
}

// Runs the finder up to three times: to the goal, to a substitute point, and with hostile gates
// shut. Whatever the result, *path is valid on return and belongs to the caller, though it may be
// another object than the one passed in.
bool CZRPathRetry::Search(TPoint target, int32_t range, int32_t minRange, TPoint start, int32_t radius, CZRUnit* unit,
                          CZRSPath** path, std::vector<std::pair<CZRMapObj*, int32_t>>* gates) {
    using path_retry_detail::Dist;
    CZRPathfinder* finder = g_pPathfinder();
    // Every search's node expansions count toward the searches' turn.
    auto run = [&](CZRSPath* into) {
        const bool reached = finder->Search(start.x, start.y, radius, radius, unit, into);
        m_SearchWork += finder->GetLastExpansions();
        return reached;
    };
    FillGoals(target, range, minRange, unit);
    bool found = finder && run(*path);
    if (!found && unit) {
        // Substitute point: once per destination, when every goal place was taken or blocked.
        if ((*path)->GetStatus() != kPathNoFreeGoal || (m_Flags & (kSubstituteTried | kToSubstitute))) return false;
        m_Flags |= kSubstituteTried;
        TPoint p{};
        if (!FindFreePointOutward(unit, target, &p)) return false;
        // A substitute must bring the unit more than 200 closer: from 500 away, a point 280 from
        // the target is accepted and one 300 from it is not.
        if (Dist(unit->GetPos(), target) - Dist(p, target) <= 200) return false;
        GetPathGoals().Begin(p.x, p.y, 0, unit);
        GetPathGoals().AddRing(p.x, p.y, 0);
        found = finder && run(*path);
        // Stays set while the unit heads for the substitute, so a search on the way does not look
        // for yet another one; NextStep and EndlessLoop clear it when that path runs out.
        m_Flags |= kToSubstitute;
        if (!found) return false;
    }
    if (!found) return false;
    CollectGates(*path, gates);
    // Members of a formation keep a route through gates, since EndlessLoop deals with a closed
    // gate by following the hero.
    if (m_Kind == kKindFormation) return found;
    if (gates->empty() || (m_Flags & kGateSurveyOnly)) return true;
    std::vector<CZRMapObj*> hostile;
    for (const auto& g : *gates)
        if (g.first && IsHostile(g.first)) hostile.push_back(g.first);
    if (hostile.empty()) return true;
    IZRPathGates* pg = GetWorld().Hooks().pathGates;
    std::vector<CZRMapObj*> closed;
    // Hostile gates of the whole map are shut, not just those on the route, or the detour could
    // lead through the next one. Gates in damage state 3 within 1500 of the start are left as they
    // are.
    if (CZRMap* map = GetCurrentMap())
        for (CZRMapObj* gate : map->GetGates()) {
            if (!IsHostile(gate) || pg->IsFullyOpen(gate)) continue;
            if (pg->GetDamageState(gate) == 3 && Dist(gate->GetPos(), start) <= 1500) continue;
            closed.push_back(gate);
        }
    // The finder is shared, so both branches below open these gates again right after their run;
    // an exit added in between would leave them shut for later searches.
    for (CZRMapObj* g : closed) finder->CloseGate(g);
    const int32_t stepLen = (*path)->GetStepSize();
    // For a long route, or one with several hostile gates, the first path is given up beforehand
    // and the second search alone decides.
    if ((*path)->GetRemaining() > 1300 || hostile.size() > 1) {
        delete *path;
        *path = new CZRSPath(stepLen);
        FillGoals(target, range, minRange, unit);
        found = run(*path);
        for (CZRMapObj* g : closed) finder->OpenGate(g);
        if (found) CollectGates(*path, gates);
        else gates->clear();
        return found;
    }
    // For a short route with one hostile gate the detour is searched beside the first path, which
    // stays available if no way round exists.
    auto* again = new CZRSPath(stepLen);
    FillGoals(target, range, minRange, unit);
    found = run(again);
    for (CZRMapObj* g : closed) finder->OpenGate(g);
    if (again->GetStatus() != kPathReached) {
        // No way round that gate: keep the old path while the gate is still some way off.
        delete again;
        CZRMapObj* first = gates->front().first;
        // Distance from the start to the edge of the first gate on the old route. At 210 or less
        // the old route is refused, and the caller then deletes it.
        const int32_t edge = first ? Dist(first->GetPos(), start) - MovementRadius(first) : 0;
        return edge > 210;
    }
    CollectGates(again, gates);
    delete *path;
    *path = again;
    return found;
}

// Takes ownership of the path. With an owner it is wrapped in a cooperative path, without one it
// stays bare; Persist insists on the same layering when loading.
void CZRPathRetry::SetInnerPath(CZRSPath* path) {
    // The old lock goes first, so that the lock made below for the new end point is the only one
    // this path holds.
    if (m_Inner) DropInner();
    m_Inner = m_Owner ? static_cast<CZRPath*>(new CZRPathCoop(path, m_Owner)) : path;
    if (CZRUnit* lu = GetLockUnit()) {
        TPoint end{};
        if (m_Inner->GetEndPoint(&end)) m_Lock = CZRDestLock::CreateFor(lu, end);
    }
}

// Stepping.

bool CZRPathRetry::NextStep(TPoint* point, uint32_t* time) {
    // While a recast is pending or the search failed, the unit stays put, except that one wanting
    // a lock may leave a blocked or occupied spot along its old path.
    if (m_Flags & (kRecastAsked | kSearchFailed)) {
        CZRUnit* lu = GetLockUnit();
        if (!lu || !m_Owner || !m_Inner) return false;
        const TPoint own = OwnPos();
        if (!IsPassBlocked(own.x, own.y) && IsPlaceFree(lu, own.x, own.y, MovementRadius(m_Owner))) return false;
        const int32_t g = NextGate();
        if (g >= 0 && CheckGate(g) == 3) return false;
        return m_Inner->NextStep(point, time);
    }
    if (m_Flags & kRecastNextStep) {
        m_Flags &= ~kRecastNextStep;
        RecastPathfind(TPoint{-1, -1});
    }
    if (IsDestReached()) return false;
    if (m_Kind == kKindFormation) return EndlessLoop(point, time);
    if (!m_Inner && !RecastPathfind(TPoint{-1, -1})) return false;
    if (!m_Inner) return false;
    // The result is not needed: if nothing is found, the old path is still in m_Inner and is
    // walked on.
    if (DestMovedAway()) RecastPathfind(TPoint{-1, -1});
    if (m_Inner->NextStep(point, time)) {
        int32_t g = NextGate();
        // A closed gate gets one new search from here. If the new route is stopped by a gate as
        // well, the unit waits.
        if (g >= 0 && CheckGate(g) == 3) {
            if (!RecastPathfind(TPoint{-1, -1}) || !m_Inner) return false;
            g = NextGate();
            if (g >= 0 && CheckGate(g) == 3) return false;
            return m_Inner->NextStep(point, time);
        }
        return true;
    }
    // The path has run out short of the goal, for instance at a substitute point, so a fresh
    // search from here decides between going on and stopping.
    if (IsDestReached() || !RecastPathfind(TPoint{-1, -1}) || !m_Inner) {
        m_Flags &= ~kToSubstitute;
        return false;
    }
    const int32_t g = NextGate();
    if (g >= 0 && CheckGate(g) == 3) return false;
    m_Flags &= ~kToSubstitute;
    return m_Inner->NextStep(point, time);
}

// Walks a member from one formation sample to the next. While the formation moves, a new sample is
// taken before the current path ends, so the member does not halt in between.
bool CZRPathRetry::EndlessLoop(TPoint* point, uint32_t* time) {
    if (!m_Formation || !m_Owner) return false;
    m_Formation->UpdateMinSpeed(false);
    auto failedRecast = [this] {
        // If the formation already stands still, a member that cannot reach its place counts as
        // arrived where it is, which ends its attempts.
        if (!m_Formation->IsMoving()) m_Flags |= kFormationArrived;
        return false;
    };
    if (!m_Inner) {
        // Sample number 0 means none has been made yet, and only a formation with its own route
        // can supply the first.
        if (m_Formation->GetSampleNumber() == 0) {
            if (!m_Formation->HasOwnRoute() || !m_Formation->CreateNextSample()) return false;
        }
        if (!RecastPathfind(TPoint{-1, -1})) return failedRecast();
    }
    // The formation has moved on to another sample since this path was searched, so the path leads
    // to an outdated place.
    if (m_SampleNum != m_Formation->GetSampleNumber() && !RecastPathfind(TPoint{-1, -1})) return failedRecast();
    if (!m_Inner) return false;
    int32_t L = 0;
    uint32_t stepTime = 0;
    for (int32_t round = 0;; ++round) {
        // Samples that keep ending within reach could make this loop run forever; after the cap
        // the member goes on with the last step it got.
        if (round == kFormationLoopRounds) {
            GetWorld().Console().Print("CZRPathObjRetry::EndlessLoop() - kill Aldo!");
            break;
        }
        m_Owner->GetStepTime(&L, &stepTime);
        const bool a = m_Inner->NextStep(point, time);
        if (a && *point == m_Owner->GetPos()) return true;
        if (!a) m_Flags &= ~kToSubstitute;
        const bool moving = m_Formation->IsMoving();
        // On the move the sample is finished a little early: with L at 40, once 153 or less
        // remains. At a halt the path has to be walked to its end.
        const bool done = moving ? m_Inner->GetRemaining() <= L / 2 + 133 : !a;
        if (!done) break;
        if (!moving) {
            // The last act at a halt is to turn the member the way the sample faces.
            const TPoint dir = m_Formation->GetSampleDir();
            m_Owner->SetDir(dir.x, dir.y);
            m_Flags |= kFormationArrived;
            return false;
        }
        if (!m_Formation->CreateNextSample()) return false;
        if (!RecastPathfind(TPoint{-1, -1}) || !m_Inner) return failedRecast();
    }
    const int32_t g = NextGate();
    if (g >= 0 && CheckGate(g) != 1) {
        CZRMapObj* gate = m_Gates[static_cast<size_t>(g)].first;
        m_Formation->SetBlockingGate(gate ? static_cast<uint16_t>(gate->GetHandle()) : 0xFFFF);
    }
    // A gate noted as blocking holds for all who read it from the formation, so the hero is
    // consulted even if this member's own next gate is open.
    if (m_Formation->GetBlockingGate() != 0xFFFF && !FollowHeroThroughGate()) return false;
    // Signed, so a sample whose end has passed gives a negative time and PaceStep falls back to
    // its shortest allowed step.
    const int32_t dt = static_cast<int32_t>(m_SampleEnd - GetWorld().GetGameTime());
    // On the move the last 133 are left out, matching the point at which the loop above changes to
    // the next sample.
    const int32_t rest = m_Inner->GetRemaining() - (m_Formation->IsMoving() ? 133 : 0);
    int32_t ls = 0;
    uint32_t ts = 0;
    m_Formation->GetSlowest(&ls, &ts);
    *time = PaceStep(dt, rest, L, m_Inner->GetStepLength(), ls, ts);
    return true;
}

// Decides whether a member goes on while a gate blocks the formation. A hero without a path of
// this kind, or without an inner one, holds nobody back.
bool CZRPathRetry::FollowHeroThroughGate() {
    CZRUnit* hero = m_Formation ? m_Formation->GetHero() : nullptr;
    auto* heroPath = hero ? ZrCast<CZRPathRetry>(hero->GetPath()) : nullptr;
    if (!heroPath || !heroPath->m_Inner) return true;
    const int32_t ga = NextGate(), gb = heroPath->NextGate();
    CZRMapObj* a = ga >= 0 ? m_Gates[static_cast<size_t>(ga)].first : nullptr;
    CZRMapObj* b = gb >= 0 ? heroPath->m_Gates[static_cast<size_t>(gb)].first : nullptr;
    // The member's route leads through another gate than the hero's, or one of them has none
    // ahead: it drops its commands and leaves the hero.
    if (a != b) {
        m_Owner->ClearCommands(false);
        m_Owner->DetachHero();
        return false;
    }
    // Both face the same gate and it is the blocking one, so the member waits.
    if (a && a->GetHandle() == m_Formation->GetBlockingGate()) return false;
    return true;
}

// Saved form.

void CZRPathRetry::Persist(CZRPersistStream& stream) {
    {
        CZRPersistSection section(stream, "ZRPathRetry");
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistInt(m_Kind, "kind");
        stream.PersistDword(m_Flags, "flags");
        // Checked before the switch, which would otherwise pass over an unknown kind and leave its
        // fields unread.
        if (stream.IsLoading && (m_Kind < kKindPoint || m_Kind > kKindNone)) throw CZRPersistException(ERR_INVALIDFORMAT);
        switch (m_Kind) {
        case kKindPoint:
            stream.PersistInt(m_X, "destx");
            stream.PersistInt(m_Y, "desty");
            stream.PersistInt(m_Range, "range");
            stream.PersistInt(m_MinRange, "minrange");
            break;
        case kKindObject:
            stream.PersistInt(m_Range, "range");
            stream.PersistInt(m_MinRange, "minrange");
            stream.PersistHandle(m_DestHandle, "dest_handle");
            // Saving writes the cell in any case; on loading it is read only from saves new enough
            // to contain it, or the fields after it would be out of step.
            if (!stream.IsLoading || GetWorld().State().loadedVersion >= kSaveVersionFailedGoalCell) {
                stream.PersistInt(m_FailedCell.x, "fail_cellx");
                stream.PersistInt(m_FailedCell.y, "fail_celly");
            } else {
                // Not known to older saves: the next renewal searches, as those builds did.
                m_FailedCell = kNoFailedCell;
            }
            break;
        case kKindFormation: {
            int32_t end = static_cast<int32_t>(m_SampleEnd);
            stream.PersistInt(m_SampleNum, "sample_num");
            stream.PersistInt(end, "sample_end");
            m_SampleEnd = static_cast<uint32_t>(end);
            break;
        }
        default: break;
        }
    }
    uint32_t count = static_cast<uint32_t>(m_Gates.size());
    stream.PersistDword(count, "gatescount");
    if (stream.IsLoading) {
        // A saved game must not choose how much we allocate.
        if (count > 4096) throw CZRPersistException(ERR_INVALIDFORMAT);
        m_Gates.assign(count, {nullptr, 0});
    }
    for (auto& g : m_Gates) {
        PersistObjPtr(g.first, stream, "gate");
        stream.PersistInt(g.second, "dist");
        if (stream.IsLoading && g.first) {
            TPoint a{}, b{};
            IZRPathGates* pg = GetWorld().Hooks().pathGates;
            // A gate that no longer has a passage keeps its entry with a null pointer, which
            // CheckGate treats as open.
            if (!pg || !pg->GetPassage(g.first, &a, &b)) g.first = nullptr;
        }
    }
    {
        CZRPersistSection s(stream, "path_media");
        // The inner path is saved as an owned part, whereas the lock and the owner below are
        // stored as references to objects.
        PersistOwnedPart(m_Inner, stream, "path");
    }
    {
        CZRPersistSection s(stream, "dstlock");
        PersistObjPtr(m_Lock, stream, "path");
    }
    {
        CZRPersistSection s(stream, "owner");
        PersistObjPtr(m_Owner, stream, "owner");
    }
    if (!stream.IsLoading) return;
    // The formation is not in the saved form; until a destination call supplies it again,
    // EndlessLoop answers false.
    m_Formation = nullptr;
    // The layers hang together as the walk builds them: a cooperative path of the same owner
    // over a step path (a bare step path without owner), and a lock of that owner.
    auto* coop = ZrCast<CZRPathCoop>(m_Inner);
    const bool innerFits = !m_Inner || (m_Owner ? coop && coop->GetOwner() == m_Owner : ZrCast<CZRSPath>(m_Inner) != nullptr);
    if (!innerFits || (m_Lock && !m_Lock->LoadedOwnerIs(m_Owner))) throw CZRPersistException(ERR_INVALIDFORMAT);
}
