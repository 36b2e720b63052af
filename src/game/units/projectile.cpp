// Arrows and catapult balls (projectile.h).
#include "game/units/projectile.h"

#include "engine/core/det_math.h"
#include "engine/core/geometry.h"
#include "engine/core/hash_ini.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/obj_combat.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/unit_combat.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>

// Flies arrows and catapult balls from launch to impact and applies what they do on landing. An
// arrow is driven by its animation: StartScripts starts it, and OnAnimFinished calls Arrive and
// deletes the arrow. A ball is driven by a scheduled thread whose FlightStep moves it until X
// passes D, then explodes and deletes it. Targets, archers and shadows are held as handles and
// looked up when needed, so they may vanish during a flight. The world holds the shared state: the
// distance setting, the freed arrow blocks and the table that ties each shadow to one ball.
ZR_IMPLEMENT_CLASS(CZRArrowShot, CZRMapObj, "CZRArrowShot")
ZR_IMPLEMENT_CLASS(CZRCatapultShot, CZRMapObj, "CZRCatapultShot")

namespace projectile_detail {

constexpr uint32_t kArrowHeightInterval = 50;
constexpr uint32_t kBallStepInterval = 100;
constexpr float kBallStepLength = 10.0f;
constexpr int32_t kArrowFire = 5;
constexpr int32_t kNoExpLevelGap = 20;

// An unset class field holds the marker kUnsetInt; it counts as 0 here, so the marker never enters
// a health, radius or attack value.
int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }

// The distance beyond which arrows are not drawn, read at first use and kept by the world until
// its reset.
struct TKeptArrowsInvisibleDist {
    // Empty means not read yet; a stored 0 is a real answer and is not read again.
    std::optional<int32_t> value;
};

std::optional<int32_t>& KeptArrowsInvisibleDist() {
    std::unique_ptr<TKeptArrowsInvisibleDist>& kept = GetWorld().Part<TKeptArrowsInvisibleDist>();
    if (!kept) kept = std::make_unique<TKeptArrowsInvisibleDist>();
    return kept->value;
}

int32_t TerrainHeight(int32_t x, int32_t y) {
    CZRMap* map = GetCurrentMap();
    return map ? map->GetHeight(x, y) : 0;
}

// Answers null when there is no registry, the class is unknown or CreateInstance reports an error
// (a non-null result). Fire, shadow and explosion are optional, so the callers test for null and
// go on without them.
CZRMapObj* MakeObject(const char* cls) {
    CZRSCRegistry* reg = GetSCRegistry();
    if (!reg || !reg->FindClass(cls)) return nullptr;
    CZRMapObj* o = nullptr;
    if (reg->CreateInstance(cls, &o) != nullptr) return nullptr;
    return o;
}

constexpr const char* kShadowClass = "Gule_shadow";

// Which live ball holds each shadow handle.
// The game's claims on shadows, kept in the world.
struct TShadowClaims {
    // Keyed by shadow handle. The table does not own the balls; a ball's destructor withdraws its
    // entry through ReleaseShadow, so no entry outlives its ball.
    std::unordered_map<uint16_t, const CZRCatapultShot*> claims;
};

std::unordered_map<uint16_t, const CZRCatapultShot*>& ShadowClaims() {
    std::unique_ptr<TShadowClaims>& slot = GetWorld().Part<TShadowClaims>();
    if (!slot) slot = std::make_unique<TShadowClaims>();
    return slot->claims;
}

}  // namespace projectile_detail

int32_t GetArrowsInvisibleDist() {
    std::optional<int32_t>& kept = projectile_detail::KeptArrowsInvisibleDist();
    if (!kept) {
        int32_t value = 0;
        CHashIni ini(32, 128);
        // Load answers null on success. If it fails, the 0 set above is kept, so a missing file is
        // tried once and not for each arrow.
        if (ini.Load("data/zrConst.ini") == nullptr) ini.GetInt("GamePlay", "ArrowsInvisibleDist", &value);
        kept = value;
    }
    return *kept;
}

void ResetProjectileConstants() { projectile_detail::KeptArrowsInvisibleDist().reset(); }

// ---- arrows ----

CZRArrowShot::CZRArrowShot(CZRScriptClass* scriptClass, CZRScriptObj* archer, CZRScriptObj* target, int32_t srcx,
                           int32_t srcy, int32_t destx, int32_t desty)
    : CZRMapObj(scriptClass, 1) {
    AllocThreadSlots();
    // Only handles are kept, since either object may be deleted while the arrow flies; a missing
    // one leaves 0xFFFF.
    if (target) TargetHandle = static_cast<uint16_t>(target->GetHandle());
    if (archer) ArcherHandle = static_cast<uint16_t>(archer->GetHandle());
    // Damage is counted in the statistics only when a unit shoots a unit. Otherwise, as with a
    // building for a target, Player is -1 and Arrive skips the damage counters.
    const bool bothUnits = archer && target && (archer->dwFlags & kMapObjUnit) && (target->dwFlags & kMapObjUnit);
    Player = bothUnits ? archer->GetPlayer() : -1;
    if (archer && target) {
        int32_t self = 0, delta = 0;
        ::CalcDamage(archer, target, &self, &delta);
        // Only a negative delta hurts: -12 becomes a damage of 12, while 5 becomes 0.
        Damage = delta < 0 ? -delta : 0;
    }
    SrcX = srcx;
    SrcY = srcy;
    DestX = destx;
    DestY = desty;
    Train = bothUnits && (archer->dwFlags & kObjTraining) && (target->dwFlags & kObjTraining) ? 1 : 0;
    const int64_t dx = static_cast<int64_t>(destx) - srcx, dy = static_cast<int64_t>(desty) - srcy;
    // The differences are 64 bits wide so that far points cannot overflow them. The sum is then
    // capped at what ISqrt takes, so very long shots all count as about 65535 units.
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
    const int64_t dist = ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq));
    // With a setting of 200, a shot over 199 units gets 0 and one over 200 gets 1; a setting of 0
    // gives 1 at every distance.
    DrawIt = dist >= GetArrowsInvisibleDist() ? 1 : 0;
    // Flying units come with their own class; until then no target flies.
    TargetZ = -1;
    SetPos(TPoint{srcx, srcy}, true, true);
}

CZRArrowShot::~CZRArrowShot() = default;

namespace projectile_detail {

// Blocks of freed arrows, linked through their first word; at most kKeptArrows are kept. The
// world keeps them and gives them back to the heap when it goes.
constexpr uint32_t kKeptArrows = 4096;
// Overlays the first bytes of a block whose arrow is already destroyed, so the list needs no
// memory of its own.
struct TFreeArrow {
    TFreeArrow* next;
};
struct TFreeArrows {
    TFreeArrows() = default;
    // The list owns raw blocks; a copy would free each of them twice.
    TFreeArrows(const TFreeArrows&) = delete;
    TFreeArrows& operator=(const TFreeArrows&) = delete;
    ~TFreeArrows() {
        while (first) {
            TFreeArrow* block = first;
            // The link lies inside the block, so it must be read before the block is freed.
            first = block->next;
            ::operator delete(block);
        }
    }
    TFreeArrow* first = nullptr;
    uint32_t count = 0;
};

}  // namespace projectile_detail

namespace projectile_detail {

void* TakeFreeArrow(size_t size) {
    // A derived class of another size must not get a block of this size; null sends the caller to
    // the heap.
    if (size != sizeof(CZRArrowShot)) return nullptr;
    const std::unique_ptr<TFreeArrows>& kept = GetWorld().Part<TFreeArrows>();
    if (!kept || !kept->first) return nullptr;
    TFreeArrow* block = kept->first;
    kept->first = block->next;
    --kept->count;
    return block;
}

}  // namespace projectile_detail

void* CZRArrowShot::operator new(size_t size) {
    if (void* block = projectile_detail::TakeFreeArrow(size)) return block;
    return ::operator new(size);
}

void* CZRArrowShot::operator new(size_t size, const std::nothrow_t& nothrow) noexcept {
    if (void* block = projectile_detail::TakeFreeArrow(size)) return block;
    // This form answers null on failure, and the new expression then skips the constructor and
    // yields null.
    return ::operator new(size, nothrow);
}

// Only for a constructor that throws: the block came from the class's own new (the kept list or
// the heap), so it goes back the way a whole arrow does.
void CZRArrowShot::operator delete(void* block, const std::nothrow_t&) noexcept {
    CZRArrowShot::operator delete(block, sizeof(CZRArrowShot));
}

void CZRArrowShot::operator delete(void* block, size_t size) {
    using namespace projectile_detail;
    if (!block) return;
    if (size == sizeof(CZRArrowShot)) {
        std::unique_ptr<TFreeArrows>& kept = GetWorld().Part<TFreeArrows>();
        if (!kept) kept = std::make_unique<TFreeArrows>();
        // Once 4096 blocks are kept, further ones fall through to the heap. The newest goes to the
        // front and is the first that TakeFreeArrow hands out.
        if (kept->count < kKeptArrows) {
            auto* free = static_cast<TFreeArrow*>(block);
            free->next = kept->first;
            kept->first = free;
            ++kept->count;
            return;
        }
    }
    // The unsized form: clang offers the sized global one only with -fsized-deallocation.
    ::operator delete(block);
}

// Picks an animation at random and starts the flight. The draws come from the world's shared
// generator in a fixed order (animation, then y, then x); adding, dropping or moving one would
// shift the draws that follow.
void CZRArrowShot::StartScripts() {
    CZRMapObj::StartScripts();
    CRandom& random = GetWorld().State().syncRandom;
    const Entity* entity = GetEntity();
    int32_t count = 0;
    // Counts from 0 up to the first gap: with animations 0, 1 and 3 present the count is 2, and 3
    // is never picked.
    if (entity)
        while (count < Entity::kAnimCount && entity->HasAnim(count)) ++count;
    const int32_t anim = count > 0 ? random.Random(0, count - 1) : 0;
    int32_t dx = 0, dy = 0;
    if (CZRMapObj* target = ResolveObjRef({TargetHandle, 0}); target && (target->dwFlags & kMapObjBuilding)) {
        // A building is big: the aim point is scattered round the hit point (y first, then x).
        dy = 50 - random.Random(0, 100);
        dx = 50 - random.Random(0, 100);
    }
    // The scatter moves only the aim of the animation, by up to 50 units on each axis. DestX and
    // DestY stay as they were, and Arrive puts the fire on a building there.
    const TPoint aim{DestX + dx, DestY + dy};
    StartAnim(anim, aim, aim, 0, 0);
    if (TargetZ != -1) Schedule(kThreadArrowHeight, projectile_detail::kArrowHeightInterval);
}

void CZRArrowShot::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadArrowHeight) {
        // The height of the drawn arrow follows the flying target; drawables come with the view.
        UpdateVisual();
        Reschedule(entry, projectile_detail::kArrowHeightInterval);
        return;
    }
    CZRMapObj::OnThread(entry);
}

void CZRArrowShot::UpdateVisual() { CZRMapObj::UpdateVisual(); }

// The end of the animation is the hit. The damage is applied while the arrow still exists; after
// the delete no member may be touched, so nothing may follow it.
void CZRArrowShot::OnAnimFinished() {
    Arrive();
    KillAllThreads();
    delete this;
}

// Works in stages: fire on a building, the damage counters, then the values a kill will need.
// Those are gathered before target->Damage, and only its true answer leads on to the kill credits.
void CZRArrowShot::Arrive() {
    auto* target = ZrCast<CZRScriptObj>(ResolveObjRef({TargetHandle, 0}));
    if (!target || target->IsDead()) return;
    auto* archer = ZrCast<CZRScriptObj>(ResolveObjRef({ArcherHandle, 0}));
    CZRUnit* archerUnit = archer && (archer->dwFlags & kMapObjUnit) ? ZrCast<CZRUnit>(archer) : nullptr;
    CZRUnit* targetUnit = (target->dwFlags & kMapObjUnit) ? ZrCast<CZRUnit>(target) : nullptr;
    if (auto* b = ZrCast<CZRBuilding>(target)) b->AddFire(TPoint{DestX, DestY}, projectile_detail::kArrowFire);
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    int32_t damage = Damage;
    // With health 30 of a maximum of 200 the floor is 20, so a training hit of 25 is cut to 10; at
    // or below the floor it becomes 0. Training leaves the damage counters alone.
    if (Train) {
        // A training shot never brings its target below a tenth of its maximum health.
        damage = std::min(damage, std::max(0, target->health - target->maxhealth / 10));
        if (archerUnit) archerUnit->GainExperienceFromDamage(targetUnit, damage);
    } else if (Player >= 0) {
        if (TUnitStatsRecord* s = services.GetStatsRecord(Player)) s->damage_inflicted += damage;
        if (TUnitStatsRecord* s = services.GetStatsRecord(target->GetPlayer())) s->damage_taken += damage;
    }
    int32_t reward = 0;
    if (archerUnit && targetUnit) {
        // In adventure mode an archer 20 or more levels above its victim earns nothing: level 25
        // against 5 gives 0, while 25 against 6 gives the full level factor.
        const bool gap = LevelFromExperience(archerUnit->GetExperience()) - LevelFromExperience(targetUnit->GetExperience()) >=
                         projectile_detail::kNoExpLevelGap;
        reward = GetWorld().State().adventure && gap ? 0 : targetUnit->GetLevelFactor();
    }
    // The kill counters use the maximum health of the target's class, not its own maxhealth, and 0
    // without a class.
    const int32_t killedHealth = target->GetScriptClass() ? projectile_detail::ClassValue(target->GetScriptClass()->m_maxhealth) : 0;
    const int32_t targetPlayer = target->GetPlayer();
    if (!target->Damage(damage)) return;
    // Unlike the damage counters, this also runs for a Player of -1, which selects the common
    // record.
    if (TUnitStatsRecord* s = services.GetStatsRecord(Player)) {
        ++s->units_killed;
        s->kill_healths += killedHealth;
    }
    if (TUnitStatsRecord* s = services.GetStatsRecord(targetPlayer)) s->die_healths += killedHealth;
    if (archerUnit) {
        archerUnit->SetExperience(archerUnit->GetExperience() + reward, true);
        if (CZRUnit* hero = archerUnit->GetHero()) hero->AsArmyLeader()->AddArmyExperience(reward);
    }
}

void CZRArrowShot::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "ArrowShot");
    CZRMapObj::Persist(stream);
    CZRPersistXMLSection props(stream, "properties");
    stream.PersistHandle(TargetHandle, "targethandle");
    stream.PersistHandle(ArcherHandle, "archerhandle");
    stream.PersistInt(DrawIt, "draw_it");
    stream.PersistInt(Damage, "damage");
    stream.PersistInt(Train, "train");
    stream.PersistInt(Player, "player");
    stream.PersistInt(SrcX, "srcx");
    stream.PersistInt(SrcY, "srcy");
    stream.PersistInt(DestX, "destx");
    stream.PersistInt(DestY, "desty");
    stream.PersistInt(TargetZ, "targetz");
    // The player indexes a statistics record: -1 (the common record) or a player.
    if (stream.IsLoading && (Player < -1 || Player >= kPlayerCount)) throw CZRPersistException(ERR_INVALIDFORMAT);
}

// ---- catapult balls ----

CZRCatapultShot::CZRCatapultShot(int32_t x0, int32_t y0, int32_t h, int32_t x1, int32_t y1, CZRScriptClass* catapultClass)
    : CZRMapObj(GetSCRegistry() ? GetSCRegistry()->FindClass("Gule") : nullptr, 1) {
    AllocThreadSlots();
    // The launch point is shifted by h along y and keeps that shift as Src. The 64-bit sum and the
    // clamp stop it from overflowing near the ends of the int32 range.
    const int32_t y0s = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(y0) + h, INT32_MIN, INT32_MAX));
    const float z0 = static_cast<float>(static_cast<int64_t>(projectile_detail::TerrainHeight(x0, y0s)) + h);
    const float z1 = static_cast<float>(projectile_detail::TerrainHeight(x1, y1));
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0s;
    // The squared length is rounded to a 32-bit float before the root is taken. Changing these
    // conversions can change D, and with it the curve and the moment of landing.
    D = static_cast<float>(DetSqrt(static_cast<double>(static_cast<float>(dx * dx + dy * dy))));
    // Without a distance there is no curve; the ball lands at its first step.
    A = D > 0.0f ? (z1 - 2.0f * D - z0) / (D * D) : 0.0f;
    // The slope at the start. A was solved from h(D) = z1 with this slope, so the two must change
    // together: z0 = 100, z1 = 0 and D = 100 give A = -300 / 10000 = -0.03, and h(100) = -300 +
    // 200 + 100 = 0.
    B = 2.0f;
    C = z0;
    X = 0.0f;
    if (CZRMapObj* shadow = projectile_detail::MakeObject(projectile_detail::kShadowClass))
        ClaimShadow(static_cast<uint16_t>(shadow->GetHandle()));
    Src = TPoint{x0, y0s};
    Dest = TPoint{x1, y1};
    FireSteps = 0;
    CatapultClass = catapultClass;
}

CZRCatapultShot::~CZRCatapultShot() {
    // OwnedShadow must be asked first, because it checks the very claim that ReleaseShadow erases;
    // the other way round the shadow would never be deleted.
    CZRMapObj* shadow = OwnedShadow();
    ReleaseShadow();
    if (shadow) {
        shadow->KillAllThreads();
        delete shadow;
    }
}

void CZRCatapultShot::ClaimShadow(uint16_t handle) {
    // The old claim goes first, so a ball holds at most one shadow. A handle of 0xFFFF leaves it
    // with none.
    ReleaseShadow();
    Shadow = handle;
    if (handle == 0xFFFF) return;
    // A claim left by a ball whose shadow went another way (its handle now names this new shadow)
    // is stale: that ball no longer has a shadow.
    auto& claims = projectile_detail::ShadowClaims();
    if (auto it = claims.find(handle); it != claims.end() && it->second != this)
        const_cast<CZRCatapultShot*>(it->second)->Shadow = 0xFFFF;
    claims[handle] = this;
}

// Gives up the claim without deleting the shadow. The entry is erased only if it names this ball,
// as another ball may have claimed the handle since.
void CZRCatapultShot::ReleaseShadow() {
    auto& claims = projectile_detail::ShadowClaims();
    if (auto it = claims.find(Shadow); it != claims.end() && it->second == this) claims.erase(it);
    Shadow = 0xFFFF;
}

// A handle can come to name another object once its shadow is gone. The claim, the kind of object
// and the class name are therefore all checked before the shadow is moved or deleted.
CZRMapObj* CZRCatapultShot::OwnedShadow() const {
    if (Shadow == 0xFFFF) return nullptr;
    auto& claims = projectile_detail::ShadowClaims();
    if (auto it = claims.find(Shadow); it == claims.end() || it->second != this) return nullptr;
    CZRMapObj* shadow = ResolveObjRef({Shadow, 0});
    if (!shadow || shadow == this || ZrCast<CZRCatapultShot>(shadow) || ZrCast<CZRUnit>(shadow)) return nullptr;
    const CZRScriptClass* cls = shadow->GetScriptClass();
    return cls && cls->GetName() == projectile_detail::kShadowClass ? shadow : nullptr;
}

int32_t CZRCatapultShot::HeightAt(float x) const { return static_cast<int32_t>((A * x + B) * x + C); }

TPoint CZRCatapultShot::PointAt(float x) const {
    // The share of the way covered: x = 50 of D = 200 gives 0.25, which between 100 and 300 is
    // 150. Without a distance t is 1, which avoids the division and gives Dest.
    const float t = D > 0.0f ? x / D : 1.0f;
    return TPoint{static_cast<int32_t>((1.0f - t) * static_cast<float>(Src.x) + t * static_cast<float>(Dest.x)),
                  static_cast<int32_t>((1.0f - t) * static_cast<float>(Src.y) + t * static_cast<float>(Dest.y))};
}

void CZRCatapultShot::StartScripts() {
    CZRMapObj::StartScripts();
    SetPos(Src, true, true);
    LoopAnim();
    Schedule(kThreadBallFlight, 1);
}

void CZRCatapultShot::LoopAnim() {
    // A ball without a drawn animation (no class, or an entity without animation 0) plays none:
    // an animation of no time would end and restart at every millisecond.
    const Entity* e = GetEntity();
    if (e && e->Duration(0) > 0) StartAnim(0, kOffMapPoint, kOffMapPoint, 0, 0);
}

void CZRCatapultShot::SetPos(TPoint p, bool invalidate, bool updateVisual) {
    // The base is told not to refresh, so that UpdateVisual runs here once and only when asked.
    // The shadow then follows to the same point.
    CZRMapObj::SetPos(p, invalidate, false);
    if (updateVisual) UpdateVisual();
    if (CZRMapObj* shadow = OwnedShadow()) shadow->SetPos(p, invalidate, updateVisual);
}

void CZRCatapultShot::UpdateVisual() { CZRMapObj::UpdateVisual(); }

void CZRCatapultShot::OnAnimFinished() { LoopAnim(); }

void CZRCatapultShot::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadBallFlight) {
        // The ball may be deleted when this comes back, so the handler must return without
        // touching a member.
        FlightStep(entry);
        return;
    }
    CZRMapObj::OnThread(entry);
}

// Leaves fire at the old place, advances X and either reschedules or lands. With D = 25 the steps
// reach 10 and 20, and the third, at 30, lands.
bool CZRCatapultShot::FlightStep(ThreadEntry* entry) {
    if (FireSteps > 0) {
        // A count above 0 uses up one step without fire; at 0 each step leaves one.
        --FireSteps;
    } else {
        if (CZRMapObj* fire = projectile_detail::MakeObject("Gule_fire")) fire->SetPos(PointAt(X), true, true);
        FireSteps = 0;
    }
    X += projectile_detail::kBallStepLength;
    // Reaching D exactly is not yet a landing: with D = 20 the second step stands on the end
    // point, and the ball explodes one interval later.
    if (X <= D) {
        Reschedule(entry, projectile_detail::kBallStepInterval);
        SetPos(PointAt(X), true, true);
        return true;
    }
    // Explode works at the ball's current position, so the ball must be moved to Dest before the
    // call.
    X = D;
    SetPos(Dest, true, true);
    Explode();
    UpdateVisual();
    KillAllThreads();
    delete this;
    return false;
}

void CZRCatapultShot::Explode() {
    CZRMapObj* explosion = projectile_detail::MakeObject("Gule_explosion");
    PlaySoundNearView("GuleExplosion", 0, 0);
    if (explosion) explosion->SetPos(GetPos(), true, true);
    // Without a class the explosion does no splash damage. The values x and y are the end point
    // just set by FlightStep.
    if (CatapultClass)
        ApplySplashDamage(CatapultClass, projectile_detail::ClassValue(CatapultClass->m_splash_radius),
                          projectile_detail::ClassValue(CatapultClass->m_maxattack), x, y);
}

void CZRCatapultShot::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "CatapultShot");
    // The class is saved by name and looked up again on loading, since a pointer has no meaning in
    // another run.
    std::string name = CatapultClass ? CatapultClass->GetName() : std::string();
    stream.PersistString(name, "catapultclass");
    if (stream.IsLoading) {
        CZRSCRegistry* reg = GetSCRegistry();
        CatapultClass = reg && !name.empty() ? reg->FindClass(name.c_str()) : nullptr;
    }
    CZRMapObj::Persist(stream);
    // Read into a local and checked before it becomes a claim: if the check throws, Shadow is
    // already 0xFFFF and the destructor deletes no shadow of another ball.
    uint16_t shadow = Shadow;
    stream.PersistHandle(shadow, "Shadow");
    if (stream.IsLoading) {
        // The ball deletes its shadow: it must not name itself, nor a shadow another ball holds.
        ReleaseShadow();
        auto& claims = projectile_detail::ShadowClaims();
        if (shadow != 0xFFFF && (shadow == GetHandle() || claims.count(shadow)))
            throw CZRPersistException(ERR_INVALIDFORMAT);
        ClaimShadow(shadow);
    }
    stream.PersistFloat(A, "A");
    stream.PersistFloat(B, "B");
    stream.PersistFloat(C, "C");
    stream.PersistFloat(D, "D");
    stream.PersistFloat(X, "X");
    stream.PersistPoint(Src, "Src");
    stream.PersistPoint(Dest, "Dest");
    stream.PersistByte(FireSteps, "FireSteps");
    // A NaN differs from itself, so comparisons such as D == D catch it. X may equal D, the last
    // place before landing.
    if (stream.IsLoading) {
        // The flight divides by D and steps X toward it: both must be numbers, D not negative.
        const bool ok = D == D && X == X && A == A && C == C && D >= 0.0f && D < 1.0e9f && X >= 0.0f && X <= D;
        if (!ok) throw CZRPersistException(ERR_INVALIDFORMAT);
    }
}

void RegisterProjectileClasses(CZRClassRegistry& registry) {
    // Loaded shots start from the default constructors and get their fields from Persist. With
    // nothrow a failed allocation comes back as null.
    registry.Register(36, CZRArrowShot::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRArrowShot); });
    registry.Register(86, CZRCatapultShot::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRCatapultShot); });
}
