/*
 * Runs a field-built siege weapon from placement to destruction. PlaceCatapultAt creates the
 * object, gives it a settlement of its own and leaves it at health 1; scripts then step its build
 * frames and finish it with SetBuilt. Turning and throwing are small state machines: RotateTo and
 * AttackPoint store the point, a first-run mark and an action, and OnAnimFinished feeds finished
 * animations back into RotateStep or AttackStep until one of them resumes the waiting script. The
 * ball leaves in between, from PlayAnimSound. The tunable values sit in one record owned by the
 * world.
 */
#include "game/units/catapult.h"

#include "engine/core/det_math.h"
#include "engine/core/hash_ini.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building_links.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/movement/path_lines.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/projectile.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

ZR_IMPLEMENT_CLASS(CZRCatapult, CZRBuilding, "CZRCatapult")

namespace catapult_detail {

constexpr const char* kConstantsFile = "data/zrConst.ini";
constexpr double kTwoPi = 6.283185307179586;

// The catapults' constants, read at first use and kept by the world.
struct TKeptCatapultConstants {
    std::optional<TCatapultConstants> value;
};

// The record belongs to the world and is created on demand, so a new world starts with an empty
// value and reads the file again.
std::optional<TCatapultConstants>& Kept() {
    std::unique_ptr<TKeptCatapultConstants>& kept = GetWorld().Part<TKeptCatapultConstants>();
    if (!kept) kept = std::make_unique<TKeptCatapultConstants>();
    return kept->value;
}

// Each key is handled alone: one that cannot be read or is too low is logged and keeps its
// default, so the result is usable even when the whole file fails to load.
TCatapultConstants LoadConstants() {
    TCatapultConstants k;
    CHashIni ini(32, 128);
    const bool loaded = ini.Load(kConstantsFile) == nullptr;
    auto read = [&](const char* key, int32_t* value, bool rate) {
        int32_t v = -1;
        // Rates must be at least 1, the sight and the radius at least 0: a CatapultBaseFireRate of
        // 0 is refused and 10 stays, while a CatapultVariationRadius of 0 is accepted.
        if (!loaded || ini.GetInt("GamePlay", key, &v) || (rate ? v < 1 : v < 0)) {
            // A rate below 1 would stop (or divide by zero) the rate of fire: the default stays.
            ObjectLog("Error reading required value : %s", key);
            return;
        }
        *value = v;
    };
    read("CatapultBaseFireRate", &k.BaseFireRate, true);
    read("CatapultAddFireRate", &k.AddFireRate, true);
    read("CatapultBuildSight", &k.BuildSight, false);
    read("CatapultVariationRadius", &k.VariationRadius, false);
    return k;
}

// An unset class property holds kUnsetInt, which must not enter a distance or priority comparison
// as a number.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }

uint32_t Now(const CZRThreadable* o) {
    CZRThreadManager* s = o->GetScheduler();
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// Whole-number distance, rounded down: (0, 0) to (300, 400) gives 500. The square is capped at
// UINT32_MAX for ISqrt, so anything farther than 65535 reads as 65535.
int32_t Dist(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
    return static_cast<int32_t>(ISqrt(static_cast<uint32_t>(std::min<uint64_t>(d2, UINT32_MAX))));
}

int32_t EntityDirections(CZRMapObj* o) {
    const Entity* e = o->GetEntity();
    return e ? e->directions : 0;
}

bool HasDirectionTable(int32_t n) { return n >= 4 && n <= 31; }

// The spawned object is optional: without a registry, without the class or after a failed creation
// nothing appears and the caller is not told.
void SpawnNamedAt(const char* className, TPoint p) {
    CZRSCRegistry* reg = GetSCRegistry();
    if (!reg || !reg->FindClass(className)) return;
    CZRMapObj* o = nullptr;
    if (reg->CreateInstance(className, &o) || !o) return;
    o->SetPos(p, true, true);
}

}  // namespace catapult_detail

// The reference points into the world's record, and ResetCatapultConstants ends the value behind
// it, so fetch it anew instead of storing it.
const TCatapultConstants& GetCatapultConstants() {
    auto& kept = catapult_detail::Kept();
    if (!kept) kept = catapult_detail::LoadConstants();
    return *kept;
}

void SetCatapultConstants(const TCatapultConstants& constants) { catapult_detail::Kept() = constants; }
void ResetCatapultConstants() { catapult_detail::Kept().reset(); }

// Construction.

CZRCatapult::CZRCatapult(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRBuilding(scriptClass, mostDerived, scheduler), AttackAt(kOffMapPoint), RotateAt(kOffMapPoint) {
    // The flag stays until SetBuilt or Die clears it. The default constructor does not set it.
    SetMapFlags(kMapObjUnderConstruction);
    (void)GetCatapultConstants();
}

CZRCatapult::~CZRCatapult() {
    CZRSettlement* s = FindSettlement(SettlementHandle);
    CZRMap* map = GetCurrentMap();
    // The settlement must still be the one the map holds under this id, or DeleteSettlement would
    // remove a different one.
    if (!s || !map || map->GetSettlement(s->id) != s) return;
    // Only the catapult's own settlement goes: one that lets its buildings be and lists this one
    // (a damaged saved game could name another settlement).
    const auto& list = s->GetBuildings();
    if (s->deletebuildings != 0 || std::find(list.begin(), list.end(), static_cast<uint16_t>(GetHandle())) == list.end())
        return;
    // The settlement lets its buildings be (deletebuildings 0): it forgets this one first.
    s->RemoveBuilding(this);
    map->DeleteSettlement(s->id);
}

// Every failing exit lies before the settlement is created, so a failed placement leaves none
// behind.
CZRCatapult* PlaceCatapultAt(int32_t x, int32_t y, int32_t player) {
    CZRSCRegistry* reg = GetSCRegistry();
    CZRMap* map = GetCurrentMap();
    if (!reg || !map) return nullptr;
    CZRMapObj* obj = nullptr;
    if (reg->CreateInstance("Catapult", &obj) || !obj) return nullptr;
    auto* c = ZrCast<CZRCatapult>(obj);
    if (!c) {
        ObjectLog("PlaceCatapult: the class Catapult makes no catapult");
        delete obj;
        return nullptr;
    }
    c->SetPlayer(player);
    // Placed with the build sight, so that it explores around the building site.
    c->sight = GetCatapultConstants().BuildSight;
    c->SetPos(TPoint{x, y}, true, true);
    // The build sight counts for the placing SetPos alone; afterwards the class's own sight
    // returns, or 0 if the class sets none.
    c->sight = c->GetScriptClass() ? catapult_detail::ClassInt(c->GetScriptClass()->m_sight) : 0;
    const int32_t index = map->FindFreeSettlementIndex();
    TSettlementInit init;
    init.player = player;
    init.scriptClass = c->GetScriptClass();
    map->GetOrCreateSettlement(index, init);
    c->JoinSettlement(index);
    if (CZRSettlement* s = FindSettlement(c->GetSettlementHandle())) {
        // The destructor recognises the catapult's own settlement by this 0; with another value it
        // would leave the settlement on the map.
        s->deletebuildings = 0;
        s->KillThread(kThreadRepair);
    }
    if (ZrCast<CZRSmartPathfinder>(g_pPathfinder())) {
        // The smart finder's areas do not know the new footprint: paths across it search again.
        const TRect r = StampObjectFootprint(c);
        MarkPathsCrossingRect(r);
    }
    // Health must be above 0 here, since IsDead is nothing but health == 0.
    c->SetHealth(1);
    return c;
}

// Offsets are drawn from a square until one falls inside the circle. With a radius of 100 the
// start values (100, 100) have length 141, so the loop runs; a draw of (60, 70) has length 92 and
// is taken. A radius of 0 draws nothing, so the random sequence does not move.
TPoint GetCatapultAttackPoint(TPoint p) {
    const int32_t r = std::max(0, GetCatapultConstants().VariationRadius);
    int32_t dx = r, dy = r;
    CRandom& random = GetWorld().State().syncRandom;
    auto len = [&] {
        const uint64_t d2 = static_cast<uint64_t>(int64_t{dx} * dx + int64_t{dy} * dy);
        return static_cast<int32_t>(ISqrt(static_cast<uint32_t>(std::min<uint64_t>(d2, UINT32_MAX))));
    };
    while (len() > r) {
        dx = random.Random(-r, r);
        dy = random.Random(-r, r);
    }
    return ClampToMapBounds(TPoint{p.x + dx, p.y + dy});
}

// Building and states.

int32_t CZRCatapult::CrewCount() const {
    // Counted afresh through settlement and holder. If either is missing the crew counts as 0,
    // which disables the commands and makes AttackWait answer 0.
    CZRSettlement* s = FindSettlement(SettlementHandle);
    CZRHolder* h = s ? s->GetHolderObject() : nullptr;
    return h ? h->GetUnitCount() : 0;
}

TCombatant CZRCatapult::GetCombatant() {
    TCombatant c = CZRBuilding::GetCombatant();
    c.isCatapult = true;
    return c;
}

// BuildFrame -1 is what IsCmdEnabled takes as finished, so it has to change together with Built.
// The command list is rebuilt last, when the new state is complete.
void CZRCatapult::SetBuilt() {
    Built = 1;
    ClearObjFlags(kMapObjUnderConstruction);
    BuildFrame = -1;
    FinishAnim();
    SetAnim(1, false);
    SetDir(1, 0);
    GetWorld().Ports().buildingServices.Get().RebuildCommandList();
}

// The frame falls as n rises: with maxhealth 101 and 12 frames, n = 0 gives 11, n = 1 gives 10 and
// n = 100 gives 1.
void CZRCatapult::SetBuildFrame(int32_t n) {
    // A class with at most 1 health has no build frames to step through.
    if (maxhealth <= 1) return;
    const Entity* e = GetEntity();
    int32_t anim = GetPlayingAnim();
    // With nothing playing, the animation of the current state supplies the frame count.
    if (anim < 0 && e) {
        const int32_t state = GetAnim();
        if (state >= 0 && state < Entity::kStateCount) anim = e->states[state].anim;
    }
    const TEntityAnim* a = e ? e->GetAnim(anim) : nullptr;
    const int64_t frames = a ? a->frames : 0;
    BuildFrame = static_cast<int32_t>((frames - 2) * (int64_t{maxhealth} - n - 1) / (maxhealth - 1) + 1);
}

void CZRCatapult::UpdateVisual() {
    // While under construction the drawable holds the build frame; without a map view there is
    // no drawable and only the building's part runs.
    CZRBuilding::UpdateVisual();
}

// Autofire and stop exclude each other: with Method "autofire" the command autofire is refused,
// with any other Method stop is. What passes here still needs the building's consent.
bool CZRCatapult::IsCmdEnabled(uint32_t id) {
    if (BuildFrame >= 0 || CrewCount() == 0) return false;
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    const CCmdDesc* desc = reg ? reg->GetDesc(static_cast<int32_t>(id)) : nullptr;
    if (desc) {
        if (Method == "autofire" && desc->GetName() == "autofire") return false;
        if (Method != "autofire" && desc->GetName() == "stop") return false;
    }
    return CZRBuilding::IsCmdEnabled(id);
}

// Life and death.

int CZRCatapult::Damage(int32_t amount) { return CZRScriptObj::Damage(amount); }

// Leaves the same finished state as SetBuilt, so a catapult killed half built keeps no build
// frame. It ends in CZRScriptObj::Die and so bypasses the building's version.
void CZRCatapult::Die() {
    // Dead first: the crew leaving the holder below must not make it die again.
    SetHealth(0);
    Built = 1;
    ClearObjFlags(kMapObjUnderConstruction);
    BuildFrame = -1;
    FinishAnim();
    SetAnim(1, false);
    GetWorld().Ports().buildingServices.Get().RebuildCommandList();
    // The crew dies with its catapult.
    if (CZRSettlement* s = FindSettlement(SettlementHandle))
        if (CZRHolder* h = s->GetHolderObject()) {
            // The handles are copied because dying units leave the holder, which would change the
            // list under the loop. Each is resolved only when its turn comes, and units already
            // dead are passed over.
            const std::vector<uint16_t> crew(h->GetUnitHandles().begin(), h->GetUnitHandles().end());
            for (uint16_t u : crew)
                if (auto* unit = ZrCast<CZRScriptObj>(ResolveObjRef({u, 0})); unit && !unit->IsDead()) unit->Die();
        }
    CZRScriptObj::Die();
}

// Relies on the unit being out of the holder already: with two members left after a departure
// nothing happens, with none the catapult dies.
void CZRCatapult::OnUnitLeft(CZRMapObj*) {
    if (CrewCount() == 0 && !IsDead()) Die();
}

void CZRCatapult::Erase() {
    // A deferred erase comes back here once the script step has ended: the first call has moved
    // the catapult off the map already.
    if (IsOnMap()) {
        // The footprint bits lie at the old position, which SetPos overwrites, so it is saved
        // first.
        const TPoint old = GetPos();
        SetPos(kOffMapPoint, true, true);
        if (CZRMap* map = GetCurrentMap()) ClearFootprintPassBits(*map, GetEntity(), old.x, old.y);
    }
    CZRScriptObj::Erase();
}

// Turning and throwing.

int32_t CZRCatapult::DirIndexOf(TPoint v, int32_t n) {
    if (!catapult_detail::HasDirectionTable(n)) return 0;
    static CDirectionTables s_Tables;
    // Map y grows downward and is negated here; the clamp keeps both parts within int16_t.
    const int32_t s = DirectionToSector(&s_Tables, n, PackDirection(static_cast<int16_t>(std::clamp(v.x, -32767, 32767)),
                                                                   static_cast<int16_t>(std::clamp(-v.y, -32767, 32767))));
    // With 16 directions straight up is sector 0 and index 8, straight down is sector 8 and index
    // 0.
    return (s + n / 2) % n;
}

TPoint CZRCatapult::DirVectorOf(int32_t index, int32_t n) {
    if (!catapult_detail::HasDirectionTable(n)) return TPoint{0, 1};
    // Sector s is centred on s turns of 1/n from +y (upward) toward +x.
    const int32_t sector = ((index - n / 2) % n + n) % n;
    const double angle = catapult_detail::kTwoPi * sector / n;
    const int32_t vx = static_cast<int32_t>(DetSin(angle) * 1000.0);
    const int32_t vy = static_cast<int32_t>(DetCos(angle) * 1000.0);
    // The length is about 1000 and y points down again: index 8 of 16 gives roughly (0, -1000),
    // which DirIndexOf maps back to 8.
    return TPoint{vx, -vy};
}

// The point and the mark must be set before SetAction, because the first RotateStep runs within it
// and reads both.
bool CZRCatapult::RotateTo(TPoint p) {
    if (p == GetPos()) return false;
    RotateAt = p;
    RotateFirstRun = 1;
    SetAction(kActionCatapultRotate);
    // The first step found nothing to turn when it dropped the point.
    return RotateAt == p;
}

// Does one step of the turn. One way round (17) the animation plays first and the direction
// changes when it ends; the other way (18) the direction changes first and the animation follows.
// From 5 to 7: play 17, face 6, play 17, face 7, done. From 7 to 5: face 6, play 18, face 5, play
// 18, done.
void CZRCatapult::RotateStep() {
    const int32_t n = catapult_detail::EntityDirections(this);
    int32_t g = 0, i = 0, t = 0, s = 0;
    if (catapult_detail::HasDirectionTable(n)) {
        i = DirIndexOf(GetDir(), n);
        t = DirIndexOf(TPoint{RotateAt.x - x, RotateAt.y - y}, n);
        int32_t step = 0;
        g = TurnToward(i, t, n, &step);
        // The signed turn left from i to t the way chosen.
        s = step > 0 ? (t - i + n) % n : step < 0 ? -((i - t + n) % n) : 0;
    } else if (RotateFirstRun) {
        // An entity without a direction table just faces the point.
        FacePoint(RotateAt);
    }
    // Also taken without a direction table, where g and i both stay 0.
    if (g == i) {
        if (RotateFirstRun) {
            // Nothing to turn: RotateTo goes on without waiting, so no step is to come either.
            RotateAt = kOffMapPoint;
            Action = kActionNone;
        } else {
            ResumeScript(0);
            Action = kActionNone;
        }
        return;
    }
    int32_t anim = 17;
    if (RotateFirstRun) {
        RotateFirstRun = 0;
        if (s < 0) {
            const TPoint v = DirVectorOf(g, n);
            SetDir(v.x, v.y);
        }
        // Sits in the first-run branch, so it is spawned once per turn and not once per step.
        catapult_detail::SpawnNamedAt("CatapultRotate", GetPos());
        anim = s <= 0 ? 18 : 17;
    } else {
        const TPoint v = DirVectorOf(g, n);
        SetDir(v.x, v.y);
        // Going the 17 way the animation for this direction has already played, so arriving ends
        // the turn. Going the other way it is still due, and the next call ends the turn through g
        // == i.
        if (g == t && s >= 0) {
            ResumeScript(0);
            Action = kActionNone;
            return;
        }
        anim = (g == t || s <= 0) ? 18 : 17;
    }
    StartAnim(anim, kOffMapPoint, kOffMapPoint, 0, 0);
}

// False for the catapult's own position, which gives no direction to throw in; the script then
// goes on at once.
bool CZRCatapult::AttackPoint(TPoint p) {
    if (p == GetPos()) return false;
    AttackAt = p;
    AttackFirstRun = 1;
    SetAction(kActionAttack);
    return true;
}

// Runs twice per throw: the first call starts the animation, the second comes when it has ended
// and releases the script.
void CZRCatapult::AttackStep() {
    if (AttackFirstRun) {
        const int32_t anim = PickAnimVariant(GetEntity(), 4, GetWorld().State().syncRandom);
        StartAnim(anim, kOffMapPoint, kOffMapPoint, 0, 0);
        AttackFirstRun = 0;
        return;
    }
    ResumeScript(0);
    Action = kActionNone;
}

// A dead catapult skips both steps, so its remaining animations cannot continue a turn or a throw.
void CZRCatapult::OnAnimFinished() {
    if (!IsDead() && Action == kActionCatapultRotate) RotateStep();
    else if (!IsDead() && Action == kActionAttack) AttackStep();
    else CZRBuilding::OnAnimFinished();
}

void CZRCatapult::PlayAnimSound() {
    CZRBuilding::PlayAnimSound();
    // The action test keeps the sounds of other animations, such as turning, from throwing a ball.
    if (Action == kActionAttack && !IsDead()) LaunchBall();
}

void CZRCatapult::LaunchBall() {
    const Entity* e = GetEntity();
    const int32_t n = e ? e->directions : 0;
    TPoint o{0, 0};
    if (e && n > 0) {
        // The launch points follow the directions shifted by half a turn; a direction without
        // one throws from the catapult's position.
        const int32_t d = DirIndexOf(TPoint{AttackAt.x - x, AttackAt.y - y}, n);
        TPoint points[Entity::kPointCount];
        const int count = e->GetPointsOfType(kPointShot, points, Entity::kPointCount);
        // With 16 directions a throw straight up has d = 8 and so uses point 0.
        const int32_t k = (d + n / 2) % n;
        if (k < count) o = points[k];
    }
    // The ball flies to AttackAt exactly as stored; a spread must already be in the point given to
    // AttackPoint.
    auto* ball = new CZRCatapultShot(x + o.x, y + o.y, kLaunchHeight, AttackAt.x, AttackAt.y, ScriptClass);
    ball->StartScripts();
}

// Targets.

CZRBuilding* CZRCatapult::BestTarget() {
    CZRMap* map = GetCurrentMap();
    if (!map) return nullptr;
    // With an invalid player index both masks stay 0, and the enemy test below then rejects every
    // candidate.
    uint32_t enemies = 0, seen = 0;
    if (PlayerIndex >= 0 && PlayerIndex < kPlayerCount) {
        enemies = GetWorld().State().players[PlayerIndex].enemyMask;
        seen = GetWorld().State().players[PlayerIndex].sightMask;
    }
    const TCombatant self = GetCombatant();
    // A first, wider test on positions alone, with 512 to spare; DistTo below makes the exact
    // decision.
    const int64_t reach = int64_t{std::max(sight, 0)} + 512;
    CZRBuilding* best = nullptr;
    int32_t bestPriority = 0;
    map->GetObjGrid().EnumInCircle(x, y, static_cast<int32_t>(reach), enemies & 0xFFFFu, [&](CZRGridObj* cell) {
        CZRMapObj* o = CZRMapObj::FromGrid(cell);
        if (!(o->dwFlags & enemies & 0xFFFFu) || !(o->dwFlags & kMapObjBuilding)) return false;
        // A hidden building counts only if its owner's bit is in the sight mask.
        if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & 0xFFFFu & seen)) return false;
        const int64_t dx = int64_t{o->x} - x, dy = int64_t{o->y} - y;
        if (dx * dx + dy * dy > reach * reach) return false;
        auto* b = ZrCast<CZRBuilding>(o);
        if (!b || b == this || !IsValidTarget(b)) return false;
        const int32_t d = ::DistTo(self, b->GetCombatant());
        if (d < minrange || d > range || d > sight) return false;
        const CZRScriptClass* c = b->GetScriptClass();
        // Walls are never worth a ball.
        if (c && c->IsHeirOf("Wall")) return false;
        const int32_t priority = c ? catapult_detail::ClassInt(c->m_target_priority) : 0;
        // Only a strictly higher priority replaces the choice: of 3, 5 and 5 the first 5 wins.
        // Distance does not count.
        if (!best || priority > bestPriority) {
            best = b;
            bestPriority = priority;
        }
        return false;
    });
    return best;
}

// The class radius shortens the distance: 1000 away with a radius of 80 is tested as 920. Both
// limits are included.
bool CZRCatapult::InRange(TPoint p) {
    const int32_t radius = ScriptClass ? catapult_detail::ClassInt(ScriptClass->m_radius) : 0;
    const int64_t d = int64_t{catapult_detail::Dist(GetPos(), p)} - radius;
    return d >= minrange && d <= range;
}

// The result is not promised to be in range: a target that is no building answers its position
// untested, and a building with no point in range answers its own position. Callers can check with
// InRange.
TPoint CZRCatapult::GetPointOnTarget(CZRScriptObj* target) {
    if (!target) return TPoint{0, 0};
    auto* b = ZrCast<CZRBuilding>(target);
    if (!b) return target->GetPos();
    if (InRange(b->GetPos())) return b->GetPos();
    for (const TPoint& p : b->GetFirePoints())
        if (InRange(p)) return p;
    return b->GetPos();
}

// Milliseconds until the next throw. With the default rates and three crew members the rate is 10
// + 2 * 5 = 20 per 10 minutes, so 600000 / 20 = 30000; an attack animation of 2000 leaves 28000.
int32_t CZRCatapult::AttackWait() {
    const int32_t k = CrewCount();
    if (k <= 0) return 0;
    const TCatapultConstants& c = GetCatapultConstants();
    const int64_t rate = std::max<int64_t>(1, int64_t{c.BaseFireRate} + int64_t{k - 1} * c.AddFireRate);
    const Entity* e = GetEntity();
    int64_t w = 600000 / rate - (e ? int64_t{e->Duration(4)} : 0);
    // An animation longer than the interval leaves no wait rather than a negative one.
    if (w < 0) return 0;
    const int32_t anim = GetPlayingAnim();
    if (anim >= 4 && anim <= 7) {
        uint32_t timing[4];
        GetAnimTiming(timing);
        const uint32_t now = catapult_detail::Now(this);
        // After the throw of a running attack the rest of it adds to the wait.
        if (timing[2] != UINT32_MAX && timing[3] != UINT32_MAX && now >= timing[2] && timing[3] > now)
            w += timing[3] - now;
    }
    return static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
}

TPoint CZRCatapult::CalcEscapeDirection() {
    // Looks for the nearest hostile tower or outpost in sight and points away from it.
    CZRMap* map = GetCurrentMap();
    const CZRMapObj* nearest = nullptr;
    int64_t nearestD2 = 0;
    if (map && PlayerIndex >= 0 && PlayerIndex < kPlayerCount) {
        const int64_t r = std::max(sight, 0);
        map->GetObjGrid().EnumInCircle(x, y, static_cast<int32_t>(r), kMapObjBuilding, [&](CZRGridObj* cell) {
            auto* b = ZrCast<CZRBuilding>(CZRMapObj::FromGrid(cell));
            if (!b || b == this) return false;
            const int64_t dx = int64_t{b->x} - x, dy = int64_t{b->y} - y;
            const int64_t d2 = dx * dx + dy * dy;
            if (d2 > r * r) return false;
            const int32_t owner = b->GetPlayer();
            // Asks whether the owner counts this player as an enemy, the reverse of the test in
            // BestTarget.
            if (owner < 0 || owner >= kPlayerCount || !(GetWorld().State().players[owner].enemyMask >> PlayerIndex & 1u))
                return false;
            const CZRScriptClass* c = b->GetScriptClass();
            if (!c || !(c->IsHeirOf("Tower") || c->IsHeirOf("Outpost"))) return false;
            if (!nearest || d2 < nearestD2) {
                nearest = b;
                nearestD2 = d2;
            }
            return false;
        });
    }
    if (nearest) {
        const int64_t d = catapult_detail::Dist(GetPos(), nearest->GetPos());
        // Scaled to length 1000: standing (300, 400) away from the tower, d is 500 and the result
        // (600, 800). At distance 0 there is no such direction and the random one below serves.
        if (d > 0)
            return TPoint{static_cast<int32_t>((int64_t{x} - nearest->x) * 1000 / d),
                          static_cast<int32_t>((int64_t{y} - nearest->y) * 1000 / d)};
    }
    CRandom& random = GetWorld().State().syncRandom;
    const int32_t rx = random.Random(0, 1000);
    const int32_t ry = random.Random(0, 1000);
    // Both draws 0 would divide by zero: the direction is then (0, 0).
    const int32_t s = std::max<int32_t>(1, static_cast<int32_t>(ISqrt(ISqrt(static_cast<uint32_t>(rx * rx + ry * ry)))));
    return TPoint{rx / s, ry / s};
}

// Persistence.

void CZRCatapult::Persist(CZRPersistStream& stream) {
    // The order of these calls is the saved layout, so moving or inserting a field changes the
    // format. LastWaitMark is not part of it.
    CZRPersistSection section(stream, "Catapult");
    CZRBuilding::Persist(stream);
    stream.PersistInt(Built, "Built");
    stream.PersistInt(BuildFrame, "BuildFrame");
    stream.PersistPoint(AttackAt, "Attack");
    stream.PersistPoint(RotateAt, "Rotate");
    stream.PersistInt(RotateFirstRun, "RotateFirstRun");
    stream.PersistInt(AttackFirstRun, "AttackFirstRun");
    stream.PersistHandle(Target, "target");
}

// The factory uses the default constructor, which joins no settlement and reads no constants;
// without memory it answers null instead of throwing.
void RegisterCatapultClass(CZRClassRegistry& registry) {
    registry.Register(85, CZRCatapult::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRCatapult); });
}
