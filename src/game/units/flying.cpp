// Flying units: the altitude model, flight legs and the choices of the flying natives (flying.h).
#include "game/units/flying.h"

#include "engine/core/det_math.h"
#include "engine/core/isqrt.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/script_class.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/units/unit_combat.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cmath>

ZR_IMPLEMENT_CLASS(CZRFlyingUnit, CZRUnit, "CZRFlyingUnit")

namespace flying_detail {

constexpr int32_t kNearBirdRadius = 2048;
constexpr int32_t kCrowdRadius = 100;
// Each unit near the target weighs as much as a turn of 50 degrees.
constexpr int32_t kCrowdCost = 50;
constexpr int32_t kEdgeMargin = 800;
constexpr int32_t kAheadCos = 57;  // cos of about 55 degrees, x 100
constexpr int32_t kLandTries = 5;
// A landing point is drawn within 100 of a flock bird on each axis, and must lie 50 to 200 away
// from the bird that is choosing.
constexpr int32_t kLandNear = 50, kLandFar = 200, kLandJitter = 100;
constexpr double kDegToRad = 0.01745277777777778;
constexpr double kStepToRad = 0.017444444444444446;
// This is 180 / 3.1415, matching the rounded pi in AngleOfVector. Results are truncated to whole
// degrees, so a more exact constant could change them.
constexpr double kRadToDeg = 57.297469361769856;
constexpr double kEdgeTurn = 0.26179938779166667;  // 15 degrees

uint32_t Clamp32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)); }

// A sum of squares beyond 32 bits is capped, so lengths level off at about 65535 instead of
// wrapping.
int32_t Length(int64_t x, int64_t y) { return static_cast<int32_t>(ISqrt(Clamp32(x * x + y * y))); }

bool InsideMap(const CZRMap& map, int64_t x, int64_t y) {
    const TRect& b = map.GetBounds();
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

// Gives -1 when there is no terrain grid or the point lies outside it.
int32_t TerrainCellType(CZRMap& map, int64_t x, int64_t y) {
    CZRTerrain* terrain = map.GetTerrain();
    if (!terrain || !terrain->GetTerrainGrid().HasCells()) return -1;
    ZRGridNibble& grid = terrain->GetTerrainGrid();
    if (x < 0 || y < 0 || x >= grid.GetWidth() || y >= grid.GetHeight()) return -1;
    return static_cast<int32_t>(grid.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}

// Whether p lies ahead of the bird: the cosine between (p - pos) and dir, x 100, above 57.
bool Ahead(TPoint pos, TPoint dir, TPoint p) {
    const int64_t ux = static_cast<int64_t>(p.x) - pos.x, uy = static_cast<int64_t>(p.y) - pos.y;
    const int64_t dot = ux * dir.x + uy * dir.y;
    int64_t norm = static_cast<int64_t>(Length(ux, uy)) * Length(dir.x, dir.y);
    // Avoids a division by zero when p is the bird's own position or dir is zero; the dot product
    // is then 0, so the answer is false.
    if (norm == 0) norm = 1;
    // With dir (100, 0), an offset of (100, 100) gives 1000000 / 14100 = 70 and is ahead; (50,
    // 100) gives 500000 / 11100 = 45 and is not.
    return dot * 100 / norm > kAheadCos;
}

// The direction scaled to the distance by integer lengths; (0, distance) for no direction.
TPoint Scale(TPoint dir, int32_t distance) {
    const int64_t l = Length(dir.x, dir.y);
    if (l == 0) return {0, distance};
    // Multiplying before dividing keeps short vectors exact: (3, 4) scaled to 100 gives (60, 80),
    // while dividing first would give 0.
    return {static_cast<int32_t>(static_cast<int64_t>(distance) * dir.x / l),
            static_cast<int32_t>(static_cast<int64_t>(distance) * dir.y / l)};
}

// The jitter of a chosen point: the first draw goes to y, the second to x.
TPoint Jitter(TPoint v, int32_t distance) {
    // Each axis moves by up to a fifth of the distance: 500 allows -100 to 100.
    const int32_t r = std::abs(distance / 5);
    CRandom& random = GetWorld().State().syncRandom;
    const int32_t dy = random.Random(-r, r);
    const int32_t dx = random.Random(-r, r);
    return {v.x + dx, v.y + dy};
}

TPoint Rotate90(TPoint p) { return {-p.y, p.x}; }

}  // namespace flying_detail

// Geometry.

int32_t AngleOfVector(int32_t x, int32_t y) {
    const double fx = x, fy = y;
    const double l = DetSqrt(fx * fx + fy * fy);
    if (l < 0.0001) return 0;
    // The cap at 1.0 keeps a rounding error in the quotient from leaving the range of the arcsine.
    const double d = DetAsin(std::min(1.0, std::fabs(fy) / l));
    double a = 0;
    if (x >= 0 && y >= 0) a = d;
    else if (x >= 0) a = 6.283 - d;
    else if (y >= 0) a = 3.1415 - d;
    else a = 3.1415 + d;
    return static_cast<int32_t>(a * flying_detail::kRadToDeg);
}

TPoint GetVecByDir(TPoint dir, int32_t length) {
    const double x = dir.x, y = dir.y;
    const double l = DetSqrt(x * x + y * y);
    // No direction gives a zero vector here, unlike Scale, which falls back to (0, distance).
    if (l < 0.00001) return {0, 0};
    const double k = static_cast<double>(length) / l;
    return {static_cast<int32_t>(k * x), static_cast<int32_t>(k * y)};
}

TPoint GetDirByAngle(int32_t degrees) {
    const double a = static_cast<double>(degrees) * flying_detail::kDegToRad;
    return {static_cast<int32_t>(DetCos(a) * 100), static_cast<int32_t>(DetSin(a) * 100)};
}

// Uses the sign of the cross product in 64 bits. For a = (1, 0) and b = (0, -1) it is 1, so b is
// on the left; parallel vectors give 0 and count as not left.
bool OnLeft(TPoint a, TPoint b) {
    return static_cast<int64_t>(b.x) * a.y - static_cast<int64_t>(b.y) * a.x > 0;
}

// Construction and the unit's operations.

CZRFlyingUnit::CZRFlyingUnit() { AllocThreadSlots(); }

CZRFlyingUnit::CZRFlyingUnit(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRUnit(scriptClass, mostDerived, scheduler) {
    // One more thread than a unit: the altitude refresh (256).
    AllocThreadSlots();
    // A class with a set initial height starts in the air at that height; for others neither the
    // height nor the flag is touched.
    if (ScriptClass && ScriptClass->m_initial_z != kUnsetInt) {
        Z = ScriptClass->m_initial_z;
        SetUnitFlags(kUnitInTheAir, true);
    }
}

void CZRFlyingUnit::SetInAir(bool on) { SetUnitFlags(kUnitInTheAir, on); }

// On the ground the height is that of the terrain. In the air it is Z while idle, and during a leg
// a straight line from Z to TargetZ over the animation's time.
int32_t CZRFlyingUnit::GetZ() {
    if (!IsInAir()) {
        CZRMap* map = GetCurrentMap();
        return map ? map->GetHeight(GetCurrentPos()) : 0;
    }
    if (IsAnimIdle()) return Z;
    uint32_t timing[4];
    GetAnimTiming(timing);
    const uint32_t start = timing[0], end = timing[3], now = Now();
    // Unset, empty or already passed times fall back to Z, which also keeps the division below
    // from meeting a zero span.
    if (start == kNoTime || end == kNoTime || end <= start || now < start || now > end) return Z;
    // From Z 0 to TargetZ 300 between times 1000 and 1500, time 1250 gives 300 * 250 / 500 = 150.
    return static_cast<int32_t>(Z + (static_cast<int64_t>(TargetZ) - Z) * (now - start) / (end - start));
}

// A z of -1 asks for a landing: the target height becomes the ground at the point. Returns the
// animation's duration, 0 without an entity.
uint32_t CZRFlyingUnit::StartLeg(int32_t anim, TPoint point, int32_t z) {
    CZRMap* map = GetCurrentMap();
    // The current height must be fixed before TargetZ and the animation change, because GetZ still
    // works it out from the old leg. The new leg then starts where the bird is, without a jump.
    Z = GetZ();
    TargetZ = z == -1 ? (map ? map->GetHeight(point) : 0) : z;
    Action = kActionNone;
    TargetOnGround = z == -1 ? 1 : 0;
    FinishAnim();
    // A bird standing on the ground that is sent to land elsewhere walks there.
    const bool walks = !IsInAir() && z == -1 && map && map->GetHeight(GetPos()) == Z;
    // A bird that is landing also counts as in the air during the leg; OnAnimFinished clears the
    // flag on arrival.
    SetInAir(!walks);
    const Entity* e = GetEntity();
    const uint32_t duration = e ? e->Duration(anim) : 0;
    StartAnim(anim, point, point, 0, duration);
    return duration;
}

// The height is settled before the base class handles the end of the animation. After a landing
// GetZ reads the terrain; after a flight Z must take over TargetZ, as an idle bird's height is Z.
void CZRFlyingUnit::OnAnimFinished() {
    if (TargetOnGround) SetInAir(false);
    else Z = TargetZ;
    UpdateHeightOffset();
    CZRUnit::OnAnimFinished();
}

// The offset is zero or negative: over ground at 50, a bird at 350 gives -300. A bird below the
// ground level gives 0.
int32_t CZRFlyingUnit::GetHeightOffset() {
    if (!IsInAir()) return 0;
    CZRMap* map = GetCurrentMap();
    const int32_t ground = map ? map->GetHeight(GetCurrentPos()) : 0;
    return std::min(0, ground - GetZ());
}

void CZRFlyingUnit::UpdateHeightOffset() {
    // The lift shifts the drawable's layers of depth 1000 and 1050; without a drawable there is
    // nothing to shift.
    if (!Visible) return;
    (void)GetHeightOffset();
}

void CZRFlyingUnit::UpdateVisual() {
    CZRUnit::UpdateVisual();
    UpdateHeightOffset();
    // The drawable's depth bins (low flight 850/1000/800, high 1025/1050/1010) and its 40 ms
    // redraw interval come with the map view.
}

void CZRFlyingUnit::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadFlyingAltitude) {
        if (IsInAir()) UpdateHeightOffset();
        // The thread renews itself on the ground too, so it is still running when the bird takes
        // off again.
        Reschedule(entry, kFlyingAltitudeMs);
    } else {
        CZRUnit::OnThread(entry);
    }
}

void CZRFlyingUnit::StartScripts() {
    CZRUnit::StartScripts();
    // One start is enough, since OnThread reschedules the thread each time it runs.
    if (!GetWorld().State().loading) Schedule(kThreadFlyingAltitude, kFlyingAltitudeMs);
}

CZRMapObj* CZRFlyingUnit::Clone() {
    auto* f = new CZRFlyingUnit(ScriptClass, 1, GetScheduler());
    f->StartScripts();
    // Copying comes after the scripts are started, so the copied state replaces what the start has
    // set.
    CopyTo(f);
    return f;
}

void CZRFlyingUnit::CopyTo(CZRMapObj* other) {
    CZRUnit::CopyTo(other);
    auto* f = ZrCast<CZRFlyingUnit>(other);
    // A target that is not a flying unit still gets the base class's part of the copy.
    if (!f) return;
    f->Z = Z;
    f->TargetZ = TargetZ;
    f->TargetOnGround = TargetOnGround;
}

void CZRFlyingUnit::Persist(CZRPersistStream& stream) {
    CZRUnit::Persist(stream);
    // GetZ needs both ends of a leg to interpolate, so a bird saved in mid-flight has to keep Z
    // and TargetZ as well as the landing mark.
    stream.PersistInt(Z, "z");
    stream.PersistInt(TargetZ, "targetz");
    stream.PersistInt(TargetOnGround, "targetonground");
}

// The flock and the choices.

std::vector<CZRFlyingUnit*> CZRFlyingUnit::Flock() {
    std::vector<CZRFlyingUnit*> out;
    if (!ScriptClass) return out;
    CZRObjsInSightQuery* q = GetObjsInSightQuery(this, ScriptClass->GetName(), -1);
    if (!q) return out;
    for (uint16_t h : q->GetList())
        if (auto* f = ZrCast<CZRFlyingUnit>(ResolveObjRef({h, 0}))) out.push_back(f);
    return out;
}

int32_t CZRFlyingUnit::FlyDirCost(int32_t dx, int32_t dy) {
    int32_t turn = AngleOfVector(dx, dy) - AngleOfVector(DirX, DirY);
    // The remainder of a negative number is negative in C++, hence the added 360. The smaller way
    // round is then taken: angles 350 and 10 differ by 20, not 340.
    turn = ((turn % 360) + 360) % 360;
    turn = std::min(turn, 360 - turn);
    int32_t n = 0;
    if (CZRMap* map = GetCurrentMap()) {
        std::deque<CZRMapObj*> found;
        map->EnumObjsInCircle(&found, {x + dx, y + dy}, flying_detail::kCrowdRadius, kMapObjUnit, nullptr, nullptr, -1);
        n = static_cast<int32_t>(found.size());
    }
    return turn + flying_detail::kCrowdCost * n;
}

// Follows the first flock bird that is moving in the air. With none, it tries directions 30
// degrees apart and takes the cheapest by turn and crowding. The scaled direction is jittered, so
// birds that follow the same leader spread out.
TPoint CZRFlyingUnit::PickFlyingPoint(int32_t distance) {
    TPoint dir{0, 0};
    bool found = false;
    for (CZRFlyingUnit* f : Flock()) {
        if (!f->IsAnimIdle() && f->IsInAir()) {
            dir = f->GetDir();
            found = true;
            break;
        }
    }
    if (!found) {
        int32_t best = 10000;
        for (int32_t k = 0; k < 360; k += 30) {
            const double a = k * flying_detail::kStepToRad;
            const TPoint c{static_cast<int32_t>(distance * DetCos(a)), static_cast<int32_t>(distance * DetSin(a))};
            const int32_t cost = FlyDirCost(c.x, c.y);
            if (cost < best) {
                best = cost;
                dir = c;
            }
            // Good enough to stop: a turn below 60 degrees with nobody near the target, or below
            // 10 with one unit there. Earlier candidates cost at least 60, so this one has just
            // been stored as the best.
            if (cost < 60) break;
        }
    }
    const TPoint v = flying_detail::Jitter(flying_detail::Scale(dir, distance), distance);
    return {x + v.x, y + v.y};
}

// Both the point and the one 32 further on each axis must lie inside the map. The terrain is read
// at the shifted point, the pass grid at the point itself.
bool CZRFlyingUnit::CanLandAt(int32_t px, int32_t py) {
    CZRMap* map = GetCurrentMap();
    if (!map) return false;
    const int64_t fx = static_cast<int64_t>(px) + 32, fy = static_cast<int64_t>(py) + 32;
    if (!flying_detail::InsideMap(*map, px, py) || !flying_detail::InsideMap(*map, fx, fy)) return false;
    const bool water = ScriptClass && ScriptClass->m_water_unit != kUnsetInt && ScriptClass->m_water_unit != 0;
    // A water unit lands on deep water and nowhere else, and any other unit lands anywhere but
    // there. An unknown cell (-1) counts as not deep water.
    if ((flying_detail::TerrainCellType(*map, fx, fy) == static_cast<int32_t>(kTerrainDeepWater)) != water) return false;
    ZRGridPass& pass = map->GetPassGrid();
    // Negative values are ruled out before the casts, which would turn them into large unsigned
    // numbers.
    if (!pass.HasCells() || px < 0 || py < 0 || static_cast<uint32_t>(px) >= pass.GetWidth() ||
        static_cast<uint32_t>(py) >= pass.GetHeight())
        return false;
    return pass.Get(static_cast<uint32_t>(px), static_cast<uint32_t>(py)) == 0;
}

// Tries to land beside flock birds that are down or landing, then falls back to a point straight
// ahead. The result (-1, -1) means that no place was chosen.
TPoint CZRFlyingUnit::PickLandingPoint(int32_t distance) {
    const TPoint pos = GetPos(), dir = GetDir();
    bool grounded = false, ahead = false;
    CRandom& random = GetWorld().State().syncRandom;
    for (CZRFlyingUnit* f : Flock()) {
        const TPoint fp = f->GetPos();
        // Birds still flying count here too; they offer no landing place but make the fallback
        // below less likely.
        if (flying_detail::Ahead(pos, dir, fp)) ahead = true;
        if (f->IsInAir() && !f->IsLanding()) continue;
        grounded = true;
        for (int32_t k = 0; k < flying_detail::kLandTries; ++k) {
            // The y offset is drawn first, as in Jitter. The generator is synchronised, so the
            // order and number of draws must stay the same.
            const int32_t dy = random.Random(-flying_detail::kLandJitter, flying_detail::kLandJitter);
            const int32_t dx = random.Random(-flying_detail::kLandJitter, flying_detail::kLandJitter);
            const TPoint p{fp.x + dx, fp.y + dy};
            const int32_t d = flying_detail::Length(static_cast<int64_t>(p.x) - pos.x, static_cast<int64_t>(p.y) - pos.y);
            if (f->CanLandAt(p.x, p.y) && d >= flying_detail::kLandNear && d <= flying_detail::kLandFar &&
                flying_detail::Ahead(pos, dir, p))
                return p;
        }
    }
    // With flock birds down or ahead, the fallback is used only if the draw gives 0. Without them
    // the condition stops early and no number is drawn.
    if ((grounded || ahead) && random.Random(0, 5) != 0) return {-1, -1};
    const TPoint v = flying_detail::Jitter(flying_detail::Scale(dir, distance), distance);
    const TPoint p{pos.x + v.x, pos.y + v.y};
    return CanLandAt(p.x, p.y) ? p : TPoint{-1, -1};
}

// Looks for another unit of the same class within the radius. No distances are compared, so the
// result need not be the nearest one.
CZRFlyingUnit* CZRFlyingUnit::FindNearBird() {
    CZRMap* map = GetCurrentMap();
    if (!map || !IsOnMap()) return nullptr;
    CZRFlyingUnit* found = nullptr;
    map->GetObjGrid().EnumInCircle(x, y, flying_detail::kNearBirdRadius, kMapObjUnit, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (o == this || o->GetScriptClass() != ScriptClass) return false;
        found = ZrCast<CZRFlyingUnit>(o);
        return found != nullptr;
    });
    return found;
}

TPoint CZRFlyingUnit::AdjustFlyDir(TPoint requested) {
    CZRMap* map = GetCurrentMap();
    if (!map) return requested;
    const TRect& b = map->GetBounds();
    const int32_t m = flying_detail::kEdgeMargin;
    int32_t code = -1;
    // The code is the number of quarter turns that bring the near edge to the top: left 1, bottom
    // 2, right 3. In a corner the left or right edge wins, as it is tested first.
    if (x > b.right - m) code = 3;
    else if (x < b.left + m) code = 1;
    else if (y > b.bottom - m) code = 2;
    else if (y < b.top + m) code = 0;
    if (code < 0) return requested;
    // Turn both directions so that the near edge is the top one.
    TPoint v = GetDir(), d = requested;
    for (int32_t i = 0; i < code; ++i) {
        v = flying_detail::Rotate90(v);
        d = flying_detail::Rotate90(d);
    }
    // In the turned frame a positive y leads away from the edge, so the request stands as it was.
    if (d.y > 0) return requested;
    // Pointing outward: the bird's own direction turned 15 degrees away from the edge, when that
    // turns inward or at least more sideways than the request.
    const double theta = v.x > 0 ? -flying_detail::kEdgeTurn : flying_detail::kEdgeTurn;
    const double c = DetCos(theta), s = DetSin(theta);
    // With v = (100, 0) the angle is -15 degrees and n becomes (96, 25), which points inward and
    // is used. With v and d both (0, -100), n is (-25, -96): still outward, but further sideways
    // than d, so it is used as well.
    const TPoint n{static_cast<int32_t>(v.x * c + v.y * s), static_cast<int32_t>(v.y * c - v.x * s)};
    if (n.y > 0 || (theta < 0 && n.x > d.x) || (theta > 0 && n.x < d.x)) d = n;
    // Completes the four quarter turns to return to map directions: code 1 needs three more, code
    // 0 none.
    for (int32_t i = 0; i < (4 - code) % 4; ++i) d = flying_detail::Rotate90(d);
    return d;
}

void RegisterFlyingUnitClass(CZRClassRegistry& registry) {
    // With the nothrow form, a failed allocation of the object makes the factory return null
    // instead of throwing.
    registry.Register(82, CZRFlyingUnit::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRFlyingUnit); });
}
