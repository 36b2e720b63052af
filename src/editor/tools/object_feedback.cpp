/*
 * Judges whether the map objects a tool is placing may stand where they are, and colours their
 * drawables by the answer. Adding, creating, moving and the periodic refresh lead to Shade, which
 * asks IsPlaceable and redraws only when the shading changes. IsPlaceable runs its rules in a
 * fixed order, terrain first, then passability, then the settlement search, and stops at the first
 * that fails. It does more than answer: it leaves a message behind and may hand a building to
 * another player. One shared pointer leads IsInCurrentPreview to the list of the newest preview.
 */
#include "editor/tools/object_feedback.h"

#include "editor/tools/save_dialogs.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_list.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "view/visible.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRObjectFeedback, CZRThreadable, "CZRObjectFeedback")

const char kFeedbackPlace[] = "Left click to place";
const char kFeedbackNoEntity[] = "Object has no entity";
const char kFeedbackOutOfMap[] = "Object is out of map";
const char kFeedbackBuildingOnWater[] = "Buildings cannot be placed on water";
const char kFeedbackUnitOnDeepWater[] = "Units cannot be placed on deep water";
const char kFeedbackMustBeOnDeepWater[] = "Object must be placed on deep water";
const char kFeedbackUnitImpassable[] = "Object is on impassable";
const char kFeedbackBuildingImpassable[] = "Building is on impassable";
const char kFeedbackPointsImpassable[] = "Building points are on impassable";
const char kFeedbackTooNear[] = "Building is too near to existing settlement";
const char kFeedbackTooFar[] = "Building is too far away from any existing settlement";

namespace object_feedback_detail {

// Reaches are measured between the edges of the class radii and are inclusive: a building exactly
// 500 away still counts.
constexpr int32_t kReach = 500;
constexpr int32_t kTowerReach = 700;
// The search circle knows only the searching object's radius, while DistTo also subtracts the
// other building's. The margin keeps buildings with a radius of up to 512 inside the circle.
constexpr int32_t kSearchMargin = 512;
constexpr int32_t kPointEnter = 1;
constexpr int32_t kPointExit = 2;

// The list of the preview made last; any preview's destruction clears it.
const std::list<CZRMapObj*>* g_CurrentList = nullptr;

// A class value that files may leave unset reads as 0.
int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }
bool ClassFlag(int32_t v) { return ClassValue(v) != 0; }
int32_t ClassRadius(const CZRMapObj* o) {
    const CZRScriptClass* c = o->GetScriptClass();
    return c ? ClassValue(c->m_radius) : 0;
}

// The distance between the positions less both classes' radii.
int32_t DistTo(const CZRMapObj* a, const CZRMapObj* b) {
    // Widened before subtracting, so coordinates far apart do not overflow 32 bits.
    const int64_t dx = static_cast<int64_t>(b->x) - a->x, dy = static_cast<int64_t>(b->y) - a->y;
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
    // ISqrt takes 32 bits, so the square is capped first and position distances above 65535 read
    // as 65535. The result is negative when the radii overlap: 50 apart with radii 40 and 20 gives
    // -10.
    const int64_t d = static_cast<int64_t>(ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq))) -
                      ClassRadius(a) - ClassRadius(b);
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

bool ShiftHeld() {
    CWindowSystem* ws = GetEditorUI().windowSystem;
    return ws && ws->IsKeyDown(kVirtualKeyShift);
}

// The 4-bit terrain type under a map point; 0 where the terrain grid does not reach.
uint32_t TerrainTypeAt(CZRMap& map, int32_t x, int32_t y) {
    CZRTerrain* terrain = map.GetTerrain();
    // 0 is neither of the water types, so beyond the grid the water rules let land objects pass
    // and refuse water units. PassBlocked takes the opposite default there and blocks.
    if (!terrain || x < 0 || y < 0) return 0;
    const ZRGridNibble& g = terrain->GetTerrainGrid();
    if (!g.HasCells() || static_cast<uint32_t>(x) >= g.GetWidth() || static_cast<uint32_t>(y) >= g.GetHeight()) return 0;
    return g.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// Whether the 16-unit pass cell under a map point is blocked; points the grid does not reach are.
bool PassBlocked(CZRMap& map, int32_t x, int32_t y) {
    const ZRGridPass& g = map.GetPassGrid();
    if (!g.HasCells() || x < 0 || y < 0 || static_cast<uint32_t>(x) >= g.GetWidth() ||
        static_cast<uint32_t>(y) >= g.GetHeight())
        return true;
    return g.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
}

// The map's extent on the view plane, as the map view bounds its scrolling.
TRect ViewRectOfMap(const CZRMap& map) {
    const TRect& b = map.GetBounds();
    // Map y shrinks by 181/256 on the view plane: a bottom of 4096 becomes 2896, less 287 is 2609.
    return TRect{b.left, (b.top * 181) >> 8, b.right - 32, ((b.bottom * 181) >> 8) - 287};
}

// Every entity point of a building (empty slots too) must show inside the map's view rectangle;
// the enter and exit points must also stand on passable cells of the map.
bool BuildingPointsPlaceable(CZRMap& map, const Entity& e, int32_t x, int32_t y) {
    const TRect view = ViewRectOfMap(map);
    const TRect& bounds = map.GetBounds();
    // The view row of the building itself, raised by the ground height: y 2048 on ground of height
    // 0 gives 1448. The point offsets are in view units and are added to this row, not to the map
    // y.
    const int32_t py = static_cast<int32_t>(static_cast<int64_t>(y) * 181 / 256) - map.GetHeight(x, y);
    for (int i = 0; i < Entity::kPointCount; ++i) {
        const TEntityPoint& pt = e.points[i];
        const int64_t vx = static_cast<int64_t>(x) + pt.x, vy = static_cast<int64_t>(py) + pt.y;
        // A slot with offset 0,0 tests the building's own position, so the building itself must
        // show too. The edges of the rectangle still count as inside.
        if (vx < view.left || vx > view.right || vy < view.top || vy > view.bottom) return false;
        if (pt.type != kPointEnter && pt.type != kPointExit) continue;
        // The range check above keeps both values within 32 bits, so the casts lose nothing.
        const TPoint m = ScreenToMap(static_cast<int32_t>(vx), static_cast<int32_t>(vy));
        if (!PointInRect(m, bounds) || PassBlocked(map, m.x, m.y)) return false;
    }
    return true;
}

CZRSettlement* SettlementOf(const CZRBuilding* b) {
    const uint16_t h = b->GetSettlementHandle();
    return h == 0xFFFF ? nullptr : FindSettlement(h);
}

// The player shading value: the player + 1 for a script object, 0 for anything else.
int32_t PlayerShade(CZRMapObj* obj) {
    // The added 1 keeps player 0 (value 1) apart from objects that have no player (value 0).
    const CZRScriptObj* so = ZrCast<CZRScriptObj>(obj);
    return so ? so->GetPlayer() + 1 : 0;
}

CZRVisibleEntity* DrawableOf(CZRMapObj* obj) { return ZrCast<CZRVisibleEntity>(obj->GetDrawable()); }

// Clears the values of unused slots too, because SameOps compares all of them.
void ResetShading(CZRPaletteShader& s) {
    s.opKinds = 0;
    for (int32_t& v : s.values) v = 0;
    s.opCount = 0;
}

// Compares unused slots as well; a stale value left in one would count as a change and cost a
// redraw.
bool SameOps(const CZRPaletteShader& a, const CZRPaletteShader& b) {
    if (a.opKinds != b.opKinds || a.opCount != b.opCount) return false;
    for (int i = 0; i < CZRPaletteShader::kMaxOps; ++i)
        if (a.values[i] != b.values[i]) return false;
    return true;
}

}  // namespace object_feedback_detail

using namespace object_feedback_detail;

// ---- the settlement search ----

int32_t SettlementSearchReach(const CZRMapObj* obj) {
    const CZRScriptClass* c = obj->GetScriptClass();
    return c && c->IsHeirOf("Tower") ? kTowerReach : kReach;
}

TCircleArea SettlementSearchCircle(const CZRMapObj* obj) {
    // For a house of radius 20 this is 20 + 500 + 512 = 1032. The sum is made in 64 bits and
    // clamped, so a huge or negative class radius cannot wrap it.
    const int64_t r = static_cast<int64_t>(ClassRadius(obj)) + SettlementSearchReach(obj) + kSearchMargin;
    return TCircleArea::Make(obj->GetPos(), static_cast<int32_t>(std::clamp<int64_t>(r, 0, INT32_MAX)));
}

// One building can fill both places: a settlement's ordinary central hall is a candidate for A and
// for B. A single-building centre counts for A only, and a plain member of a settlement with an
// ordinary hall for B only.
void OfferSettlementCandidate(CZRMapObj* obj, CZRMapObj* building, int32_t reach, TSettlementCandidates* found) {
    if (building == obj) return;
    auto* b = ZrCast<CZRBuilding>(building);
    if (!b) return;
    const int32_t d = DistTo(obj, b);
    if (d > reach) return;
    CZRSettlement* s = SettlementOf(b);
    CZRBuilding* central = s ? s->GetCentralBuilding() : nullptr;
    // The null test is needed because distA starts at 0, which no positive distance would beat.
    if ((!s || central == b) && (!found->a || d < found->distA)) {
        found->a = b;
        found->distA = d;
    }
    // The test looks at the class of the settlement's centre, not at that of the building found. A
    // centre without a script class counts as an ordinary one.
    if (central && !(central->GetScriptClass() && ClassFlag(central->GetScriptClass()->m_is_single_building)) &&
        (!found->b || d < found->distB)) {
        found->b = b;
        found->distB = d;
    }
}

namespace {

TSettlementCandidates SearchAround(CZRMapObj* obj) {
    TSettlementCandidates found;
    CZRMap* map = GetCurrentMap();
    if (!map) return found;
    const int32_t reach = SettlementSearchReach(obj);
    const TVisibilityFilter filter(0, kMapObjBuilding);
    map->VisitVisibleInCircle(SettlementSearchCircle(obj), filter, [&](CZRGridObj* g) {
        // Returning false lets the walk go on; the nearest building is known only after all have
        // been weighed.
        OfferSettlementCandidate(obj, CZRMapObj::FromGrid(g), reach, &found);
        return false;
    });
    return found;
}

}  // namespace

CZRBuilding* FindNearestSettlementBuilding(CZRMapObj* obj) { return obj ? SearchAround(obj).b : nullptr; }

// ---- the preview ----

CZRObjectFeedback::CZRObjectFeedback() : CZRThreadable(GetGameScheduler(0), false, false) { Init(); }

CZRObjectFeedback::CZRObjectFeedback(CZRThreadManager* scheduler) : CZRThreadable(scheduler, false, false) {
    Init();
}

// Runs inside this class's constructors, so virtual calls made from here resolve to this class and
// not to a derived tool, which is not constructed yet.
void CZRObjectFeedback::Init() {
    AllocThreadSlots();
    // The newest preview takes the pointer over from an older one. It points into this object,
    // which therefore must stay at its address; copying is deleted.
    g_CurrentList = &m_Objects;
}

CZRObjectFeedback::~CZRObjectFeedback() {
    // The list is emptied before any object goes, so nothing reaches a half-deleted entry.
    std::list<CZRMapObj*> objects;
    objects.swap(m_Objects);
    for (CZRMapObj* o : objects) {
        o->RefreshVisible();
        delete o;
    }
    // If this preview was the current one, the pointer led to the emptied list until here, so
    // lookups made during the deletions answered false.
    g_CurrentList = nullptr;
}

void CZRObjectFeedback::OnThread(ThreadEntry* entry) {
    if (entry->id == kRefreshThread) {
        Refresh(entry);
        return;
    }
    LogMessage("Invalid thread ID: %d", static_cast<int32_t>(entry->id));
}

void CZRObjectFeedback::Refresh(ThreadEntry* entry) {
    // Shade calls the virtual IsPlaceable while this loop walks the list, so an override must not
    // take objects out of it.
    for (CZRMapObj* o : m_Objects) Shade(o);
    // Renewing the entry keeps the refresh going; an unknown thread id is not renewed.
    Reschedule(entry, kRefreshPeriod);
}

void CZRObjectFeedback::Start() { Schedule(kRefreshThread, kRefreshPeriod); }

void CZRObjectFeedback::Shade(CZRMapObj* obj) {
    CZRVisibleEntity* v = DrawableOf(obj);
    // Without a drawable IsPlaceable is not asked, so the message stays as it was and no player is
    // handed over.
    if (!v) return;
    // Must come before PlayerShade below: the test may give the object another player, and the
    // shading has to show the new one.
    const bool ok = IsPlaceable(obj);
    // Starts from a copy, so whatever the shader holds besides its operations is kept.
    CZRPaletteShader next = v->shading;
    ResetShading(next);
    next.AddOp(ok ? kShadeLighten : kShadeRed, kShadeValue);
    next.AddOp(kShadePlayer, PlayerShade(obj));
    if (SameOps(next, v->shading)) return;
    v->shading = next;
    v->Invalidate();
}

void CZRObjectFeedback::Add(CZRMapObj* obj) {
    if (!obj) return;
    // Tested before it is listed, unlike in CreateAt, so IsInCurrentPreview is still false for it
    // during this test. The preview owns the object from here on and deletes once per entry, so an
    // object must be added only once.
    Shade(obj);
    m_Objects.push_back(obj);
}

CZRMapObj* CZRObjectFeedback::CreateAt(TPoint p, CZRScriptClass* cls, int32_t player) {
    CZRMapObj* obj = PlaceNewObject(p, cls, player);
    if (!obj) return nullptr;
    m_Objects.push_back(obj);
    Shade(obj);
    return obj;
}

void CZRObjectFeedback::Remove(CZRMapObj* obj, bool deleteObject) {
    // The pointer is only compared until it is found, so null or an object that is not listed is
    // never dereferenced.
    auto it = std::find(m_Objects.begin(), m_Objects.end(), obj);
    if (it == m_Objects.end()) return;
    m_Objects.erase(it);
    if (CZRVisibleEntity* v = DrawableOf(obj)) {
        // Drops the lighten or red operation, which would otherwise stay on an object that lives
        // on outside the preview.
        ResetShading(v->shading);
        v->shading.AddOp(kShadePlayer, PlayerShade(obj));
        v->Invalidate();
    }
    if (deleteObject) delete obj;
}

// Stops at the first refusal, so that object's message survives and later objects are not tested.
// With an empty list the message does not change.
bool CZRObjectFeedback::AllPlaceable() {
    for (CZRMapObj* o : m_Objects)
        if (!IsPlaceable(o)) return false;
    return true;
}

void CZRObjectFeedback::MoveTo(CZRMapObj* obj, TPoint p) {
    if (!obj) return;
    const CZRScriptClass* c = obj->GetScriptClass();
    // An unset snap distance reads as 0; the lower bound of 1 prevents a division by zero and
    // leaves the point unsnapped.
    const int32_t s = c ? std::max(ClassValue(c->m_snapdistance), 1) : 1;
    // Integer division cuts toward zero: with a snap distance of 16, 1037 becomes 64 * 16 = 1024
    // and -5 becomes 0.
    p.x = s * (p.x / s);
    p.y = s * (p.y / s);
    obj->SetPos(p, true, true);
    if (obj->GetDrawable()) Shade(obj);
}

void CZRObjectFeedback::SetPlayerOfAll(int32_t player) {
    for (CZRMapObj* o : m_Objects)
        if (auto* so = ZrCast<CZRScriptObj>(o)) so->SetPlayer(player);
}

bool CZRObjectFeedback::Contains(const CZRMapObj* obj) const {
    return std::find(m_Objects.begin(), m_Objects.end(), obj) != m_Objects.end();
}

CZRSettlement* CZRObjectFeedback::GetSettlementFound() const {
    return m_SettlementFound == 0xFFFF ? nullptr : FindSettlement(m_SettlementFound);
}

// Derived tools can replace the search for their own tests; FindNearestSettlementBuilding does not
// come through here.
TSettlementCandidates CZRObjectFeedback::FindSettlementCandidates(CZRMapObj* obj) { return SearchAround(obj); }

bool CZRObjectFeedback::IsPlaceable(CZRMapObj* obj) {
    m_Message = kFeedbackPlace;
    // Shift accepts before any other rule, even a null object. No settlement is looked up, so none
    // is recorded and no player changes.
    if (ShiftHeld()) return true;
    Entity* entity = obj ? obj->GetEntity() : nullptr;
    CZRScriptClass* cls = obj ? obj->GetScriptClass() : nullptr;
    if (!entity || !cls) {
        m_Message = kFeedbackNoEntity;
        return false;
    }
    // Refused with the placing message still set, so callers must go by the result and not by the
    // message.
    if (!obj->IsOnMap()) return false;
    CZRMap* map = GetCurrentMap();
    if (!map || !PointInRect(obj->GetPos(), map->GetBounds())) {
        m_Message = kFeedbackOutOfMap;
        return false;
    }

    const uint32_t t = TerrainTypeAt(*map, obj->x, obj->y);
    const bool shipyard = cls->IsHeirOf("BaseShipyard");
    // Shipyards take this branch even when their class is a water unit, so they are never required
    // to stand on deep water.
    if (!ClassFlag(cls->m_water_unit) || shipyard) {
        // A building by its class tree or by its kind (a class library may have no "Building").
        const bool building = cls->IsHeirOf("Building") || (obj->dwFlags & kMapObjBuilding);
        if (!shipyard && building && (t == kTerrainShallowWater || t == kTerrainDeepWater)) {
            m_Message = kFeedbackBuildingOnWater;
            return false;
        }
        // Eagles fly over water, also where the animals are units as in the demo's classes.
        const bool landWalker = (cls->IsHeirOf("Unit") || cls->IsHeirOf("Animal")) && !cls->IsHeirOf("Eagle");
        // Only deep water stops land walkers; they may wade through shallow water.
        if (landWalker && t == kTerrainDeepWater) {
            m_Message = kFeedbackUnitOnDeepWater;
            return false;
        }
    } else if (t != kTerrainDeepWater) {
        m_Message = kFeedbackMustBeOnDeepWater;
        return false;
    }

    if (obj->dwFlags & kMapObjUnit) {
        // A unit is judged by the one cell under its position; its radius plays no part. Water
        // units flagged as units are tested here too.
        if (!PassBlocked(*map, obj->x, obj->y)) return true;
        m_Message = kFeedbackUnitImpassable;
        return false;
    }
    if (!(obj->dwFlags & kMapObjBuilding)) return true;

    if (!shipyard) {
        // An entity without a footprint skips this test, but its points are still checked below.
        if (entity->footprint && !IsFootprintPlaceable(*map, entity, obj->x, obj->y)) {
            m_Message = kFeedbackBuildingImpassable;
            return false;
        }
        if (!BuildingPointsPlaceable(*map, *entity, obj->x, obj->y)) {
            m_Message = kFeedbackPointsImpassable;
            return false;
        }
    }

    const TSettlementCandidates found = FindSettlementCandidates(obj);
    if (ClassFlag(cls->m_is_central_building)) {
        if (!found.a) return true;
        auto* self = ZrCast<CZRBuilding>(obj);
        CZRSettlement* own = self ? SettlementOf(self) : nullptr;
        // The centre of the object's own settlement does not push it away, so an existing hall can
        // be tested where it stands.
        if (own && own == SettlementOf(found.a)) return true;
        m_Message = kFeedbackTooNear;
        return false;
    }
    if (!found.b) {
        m_Message = kFeedbackTooFar;
        return false;
    }
    if (CZRSettlement* joined = SettlementOf(found.b)) m_SettlementFound = static_cast<uint16_t>(joined->GetHandle());
    const int32_t player = found.b->GetPlayer();
    auto* so = ZrCast<CZRScriptObj>(obj);
    // The test itself changes the object's player, so the preview already shows the settlement's
    // owner. When the players match, m_PlayerToGive keeps its earlier value.
    if (so && player != so->GetPlayer()) {
        m_PlayerToGive = player;
        so->SetPlayer(player);
    }
    return true;
}

// ---- the current preview and object creation ----

bool IsInCurrentPreview(const CZRMapObj* obj) {
    return g_CurrentList && std::find(g_CurrentList->begin(), g_CurrentList->end(), obj) != g_CurrentList->end();
}

CZRMapObj* PlaceNewObject(TPoint p, CZRScriptClass* cls, int32_t player) {
    CZRSCRegistry* registry = GetSCRegistry();
    CZRMapObj* obj = nullptr;
    // A nonzero result from CreateCppObject means failure. The conditions run left to right, so
    // the registry is used only once it and the class are known to be non-null.
    if (!registry || !cls || registry->CreateCppObject(cls, &obj) || !obj) return nullptr;
    // The player is set before the position, so the object already belongs to its player when it
    // is placed on the map.
    if (auto* so = ZrCast<CZRScriptObj>(obj)) so->SetPlayer(player);
    obj->SetPos(p, true, true);
    return obj;
}
