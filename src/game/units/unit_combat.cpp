// The attack cycle of units, their strokes and the idle and taunt animations (unit_combat.h).
#include "game/units/unit_combat.h"

#include "engine/core/le.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/entity/entity.h"
#include "game/objects/obj_combat.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/experience.h"
#include "game/units/projectile.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"

#include <algorithm>

namespace unit_combat_detail {

// Tokens carry a tag in their high byte, so that no other native's state word (walks use 0 and 1)
// is ever taken for a waiting attack or idle call.
constexpr uint32_t kTokenTag = 0x7A000000u;
// The low 24 bits hold the running number, the high byte the tag.
constexpr uint32_t kTokenSeqMask = 0x00FFFFFFu;
constexpr int32_t kNoRewardLevelGap = 20;

// An unset class value counts as 0 in sums instead of entering them as the marker number.
int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }

// A class can leave a name out in two ways, as an empty text or as kUnsetText.
bool IsSet(const std::string& name) { return !name.empty() && name != kUnsetText; }

// Compares the C++ class name exactly, so heirs with another name do not match. A null object or
// one without a script class answers false.
bool IsCppKind(const CZRMapObj* o, const char* kind) {
    const CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    return c && c->GetCppClass() == kind;
}

// Null for the handle 0xFFFF, for an unresolved handle and for an object that is not a
// CZRScriptObj.
CZRScriptObj* ResolveScriptObj(uint16_t handle) {
    if (handle == 0xFFFF) return nullptr;
    return ZrCast<CZRScriptObj>(ResolveObjRef({handle, 0}));
}

// May answer null; the callers test the record before they count anything.
TUnitStatsRecord* StatsOf(int32_t player) { return GetWorld().Ports().unitServices.Get().GetStatsRecord(player); }

}  // namespace unit_combat_detail

bool IsShipObject(const CZRMapObj* o) { return unit_combat_detail::IsCppKind(o, "CZRShip"); }
bool IsCatapultObject(const CZRMapObj* o) { return unit_combat_detail::IsCppKind(o, "CZRCatapult"); }

// ---- the combat call ----

uint32_t CZRUnit::BeginCombatCall(int32_t kind) {
    // The number wraps within 24 bits and skips 0: after 0xFFFFFF the sum masks to 0, becomes 1,
    // and the token is 0x7A000001. A call still waiting is replaced, and its old token no longer
    // matches in TakeCombatResult.
    CombatSeq = (CombatSeq + 1) & unit_combat_detail::kTokenSeqMask;
    if (CombatSeq == 0) CombatSeq = 1;
    CombatCall = unit_combat_detail::kTokenTag | CombatSeq;
    CombatKind = kind;
    // State 0 means that no stroke has been settled yet, 1 a hit and 2 a miss. A result of -1
    // means the call is still open.
    CombatState = 0;
    CombatResult = -1;
    return CombatCall;
}

// CombatSeq is kept, so the next call gets a token different from the dropped one.
void CZRUnit::DropCombatCall() {
    CombatCall = 0;
    CombatKind = kCombatCallNone;
    CombatState = 0;
    CombatResult = -1;
}

// Hands out a result once. An open call, a stale token and token 0 all answer -1, and only a
// successful take drops the call.
int32_t CZRUnit::TakeCombatResult(uint32_t token) {
    if (token == 0 || token != CombatCall || CombatResult < 0) return -1;
    const int32_t r = CombatResult;
    DropCombatCall();
    return r;
}

void CZRUnit::CompleteCombatCall(int32_t result) {
    if (CombatCall == 0) return;
    // Stored before the thread is looked up, so the result stays for TakeCombatResult even if no
    // thread is woken here.
    CombatResult = result;
    // Only a thread suspended inside this very call is woken: the native's state word holds the
    // token, right below the call byte on top of the stack.
    ThreadEntry* e = FindThread(kScriptThreadIdBase);
    if (!e || e->time != kThreadSuspended) return;
    ScriptThread* rec = GetScriptThread(0);
    if (!rec || !rec->interpreter || !rec->interpreter->HasPendingLatentCall()) return;
    // Five bytes are the call byte and the four-byte token below it. A different token belongs to
    // another call, and the thread is left suspended.
    const uint8_t* top = rec->interpreter->Stack().Top(5);
    if (!top || LoadLE32(top) != CombatCall) return;
    ResumeScript(0);
}

void CZRUnit::SetTarget(uint16_t handle) {
    // Setting the same target again keeps the stroke count; only a change restarts it.
    if (Target == handle) return;
    Target = handle;
    Attacks = 0;
}

// ---- the stroke cycle ----

void CZRUnit::StartAttackAnim() {
    // An attack call passes here twice. With state 0 the stroke animation starts; once
    // FinishAttack has set the state to 1 or 2, the next pass reports the result and ends the
    // call.
    if (CombatCall == 0 || CombatKind != kCombatCallAttack || CombatResult >= 0) {
        // No call waits for a stroke (its script ended): the unit stops fighting.
        Action = kActionNone;
        return;
    }
    CZRScriptObj* target = unit_combat_detail::ResolveScriptObj(Target);
    if (CombatState == 0) {
        if (target) {
            const Entity* entity = GetEntity();
            // Draws from syncRandom, which the reward and idle code share, so an added or dropped
            // draw shifts their later results.
            const int32_t variant = PickAnimVariant(entity, kAnimAttack, GetWorld().State().syncRandom);
            const uint32_t natural = entity ? entity->Duration(variant) : 0;
            // SpeedFactor is a percentage: 1000 at factor 200 lasts 500. The product is taken in
            // 64 bits against overflow, and max keeps a factor of 0 or less from dividing by zero
            // or turning huge as unsigned.
            const uint32_t duration = static_cast<uint32_t>(static_cast<uint64_t>(natural) * 100 / static_cast<uint32_t>(std::max(1, SpeedFactor)));
            StartAnim(variant, GetPos(), target->GetPos(), 0, duration);
            target->OnAttacked(this);
            return;
        }
        // Without a target there is no stroke to wait for, so the call ends in this same pass as a
        // miss.
        CombatState = 2;
    }
    // The target is resolved and tested again after the stroke, so a blow that killed it answers 0
    // although it hit.
    const bool result = CombatState == 1 && target && !target->IsDead();
    Action = kActionNone;
    CompleteCombatCall(result ? 1 : 0);
}

void CZRUnit::FinishAttack() {
    // A stroke whose call has ended or already has a result does no damage and is not counted.
    if (CombatCall == 0 || CombatKind != kCombatCallAttack || CombatResult >= 0) return;
    const bool hit = Hit(unit_combat_detail::ResolveScriptObj(Target));
    CombatState = hit ? 1 : 2;
    // Misses count too, and the time is taken for them as well.
    ++Attacks;
    LastAttack = static_cast<int32_t>(Now());
}

// Answers true when damage was applied or a projectile was loosed, false when the target is
// missing, not valid or out of reach.
bool CZRUnit::Hit(CZRScriptObj* target) {
    if (!target || !IsValidTarget(target)) return false;
    const TCombatant self = GetCombatant();
    const TCombatant other = target->GetCombatant();
    // The sum is made in 64 bits, so a very large range cannot overflow once the slack is added.
    if (static_cast<int64_t>(::DistTo(self, other)) > static_cast<int64_t>(range) + kStrokeReachSlack) return false;

    // A shooter looses a projectile, which settles damage, statistics and experience itself.
    if (CZRScriptClass* c = ScriptClass) {
        std::string shot = c->m_projectile_class;
        // Buildings and ships get the building projectile if the class names one; otherwise the
        // normal projectile stays.
        if ((target->dwFlags & kMapObjBuilding) || IsShipObject(target))
            if (unit_combat_detail::IsSet(c->m_building_projectile_class)) shot = c->m_building_projectile_class;
        if (unit_combat_detail::IsSet(shot)) {
            CZRSCRegistry* reg = GetSCRegistry();
            CZRScriptClass* shotClass = reg ? reg->FindClass(shot.c_str()) : nullptr;
            TPoint from{}, to{};
            // The shot flies between the closest points of the two entities, not between their
            // positions.
            FindClosestEntityPoints(this, target, &from, &to);
            auto* arrow = new CZRArrowShot(shotClass, this, target, from.x, from.y, to.x, to.y);
            arrow->StartScripts();
            return true;
        }
    }

    // Changes are signed as for Heal: a delta of -12 is 12 damage, and both statistics below grow
    // by 12.
    int32_t selfDelta = 0, delta = 0;
    ::CalcDamage(this, target, &selfDelta, &delta);
    auto* targetUnit = ZrCast<CZRUnit>(target);
    const int32_t targetPlayer = target->GetPlayer();
    if (targetUnit) {
        // Between two training units the damage gives experience at once and stays out of the
        // damage statistics.
        if ((dwFlags & kObjTraining) && (target->dwFlags & kObjTraining)) {
            GainExperienceFromDamage(target, -delta);
        } else if (delta < 0) {
            if (TUnitStatsRecord* s = unit_combat_detail::StatsOf(PlayerIndex)) s->damage_inflicted += -delta;
            if (TUnitStatsRecord* s = unit_combat_detail::StatsOf(targetPlayer)) s->damage_taken += -delta;
        }
    }
    int32_t reward = 0;
    if (targetUnit) {
        // The gap counts only in an adventure: there a level 25 unit gets nothing for a level 5
        // one, while a level 24 unit gets the full level factor.
        const bool gap = LevelFromExperience(Experience) - LevelFromExperience(targetUnit->GetExperience()) >= unit_combat_detail::kNoRewardLevelGap;
        reward = GetWorld().State().adventure && gap ? 0 : targetUnit->GetLevelFactor();
    }
    // Reward and health are read before the damage lands, while the target is certain to exist.
    const int32_t killedHealth = target->GetScriptClass() ? unit_combat_detail::ClassValue(target->GetScriptClass()->m_maxhealth) : 0;
    // The target may be gone after this (a unit in a holder is erased when it dies).
    if (target->Heal(delta)) {
        // Kill counts and health totals grow for any kind of target; experience is given for units
        // only.
        if (TUnitStatsRecord* s = unit_combat_detail::StatsOf(PlayerIndex)) {
            ++s->units_killed;
            s->kill_healths += killedHealth;
        }
        if (TUnitStatsRecord* s = unit_combat_detail::StatsOf(targetPlayer)) s->die_healths += killedHealth;
        if (targetUnit) {
            // A modifier of 30 doubles the reward on a draw below 30; one of -30 cancels it on
            // such a draw. With 0, or a player index out of range, nothing is drawn.
            const int32_t m = PlayerIndex >= 0 && PlayerIndex < kPlayerCount ? GetWorld().State().players[PlayerIndex].expModifier : 0;
            if (m > 0 && GetWorld().State().syncRandom.Random(0, 100) < m) reward *= 2;
            else if (m < 0 && GetWorld().State().syncRandom.Random(0, 100) < -m) reward = 0;
            SetExperience(Experience + reward, true);
            // The hero's army gets the same reward as the unit, after doubling or cancelling.
            if (CZRUnit* hero = GetHero()) hero->AsArmyLeader()->AddArmyExperience(reward);
        }
    }
    // The attacker's own change comes last and applies whether or not the target died.
    Heal(selfDelta);
    return true;
}

// ---- idle and taunt ----

void CZRUnit::PlayIdleOrTaunt() {
    // Each pass starts at most one animation and takes its time from IdleLeft. When nothing fits
    // or no draw succeeds, the rest is waited out, and the pass after that completes the call.
    if (CombatCall == 0 || CombatKind != kCombatCallIdle || CombatResult >= 0) {
        Action = kActionNone;
        return;
    }
    const bool idle = Action == kActionIdleAnim;
    const int32_t kind = idle ? kAnimIdle : kAnimTaunt;
    const Entity* entity = GetEntity();
    CRandom& random = GetWorld().State().syncRandom;
    if (entity && entity->HasAnim(kind)) {
        const int32_t variant = idle ? PickAnimVariant(entity, kAnimIdle, random) : kAnimTaunt;
        const int64_t dur = entity->Duration(variant);
        // An animation longer than the time left is not started, so the call does not outlast its
        // time for it.
        if (dur <= IdleLeft) {
            // Tries later and later starts in steps of 100. With 1000 left and a duration of 400
            // the delays run from 0 to 600, at most seven draws.
            for (int64_t delay = 0; delay <= IdleLeft - dur; delay += 100) {
                // Drawn before the other conditions are looked at, so a forced animation uses up a
                // number as well. Taunts draw from a smaller range and so start more readily.
                const bool drawn = random.Random(1, idle ? 15 : 3) == 1;
                if (WalkAnim == 0 && (drawn || ForceIdleAnim != 0)) {
                    ForceIdleAnim = 0;
                    const uint32_t took = StartAnim(variant, kOffMapPoint, kOffMapPoint, static_cast<int32_t>(delay), static_cast<uint32_t>(dur));
                    // The difference is made in 64 bits and held at INT32_MIN, so a long animation
                    // cannot wrap IdleLeft back to a positive value.
                    IdleLeft = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, static_cast<int64_t>(IdleLeft) - took));
                    return;
                }
            }
        }
    }
    // The rest passes without an animation. IdleLeft is set to 0 so that the next pass falls
    // through to the completion below.
    if (IdleLeft > 0) {
        ScheduleAnimEnd(static_cast<uint32_t>(IdleLeft));
        IdleLeft = 0;
        return;
    }
    Action = kActionNone;
    CompleteCombatCall(1);
}

// ---- the saved form ----

void CZRUnit::PersistCombat(CZRPersistStream& stream) {
    // The sequence is saved with the token, so calls begun after loading go on counting and do not
    // reuse the token of a waiting call.
    CZRPersistXMLSection section(stream, "combat");
    stream.PersistDword(CombatCall, "combatcall");
    stream.PersistInt(CombatKind, "combatkind");
    stream.PersistInt(CombatState, "combatstate");
    stream.PersistInt(CombatResult, "combatresult");
    stream.PersistDword(CombatSeq, "combatseq");
    stream.PersistInt(IdleLeft, "idleleft");
    if (stream.IsLoading) {
        // Loaded values must lie in the ranges the code above produces. A token is either 0 or
        // carries the tag: 0x7A000005 passes, a plain 5 is refused.
        const bool ok = CombatKind >= kCombatCallNone && CombatKind <= kCombatCallIdle && CombatState >= 0 &&
                        CombatState <= 2 && CombatResult >= -1 && CombatResult <= 1 && CombatSeq <= unit_combat_detail::kTokenSeqMask &&
                        (CombatCall == 0 || (CombatCall & ~unit_combat_detail::kTokenSeqMask) == unit_combat_detail::kTokenTag);
        if (!ok) throw CZRPersistException(ERR_INVALIDFORMAT);
    }
}

// ---- strikes in passing ----

bool IsAttackEveryoneTarget(CZRUnit* attacker, CZRScriptObj* target) {
    if (!attacker || !target || attacker->IsDead() || target->IsDead()) return false;
    const int32_t p = attacker->GetPlayer();
    // The low 16 bits of a hidden object's flags must share a bit with the player's sight mask:
    // 0x0004 against 0x0006 passes. A player index out of range sees no hidden object.
    const uint32_t sees = p >= 0 && p < kPlayerCount ? GetWorld().State().players[p].sightMask : 0;
    if ((target->dwFlags & kMapObjHidden) && (target->dwFlags & 0xFFFFu & sees) == 0) return false;
    const CZRScriptClass* ac = attacker->GetScriptClass();
    const CZRScriptClass* tc = target->GetScriptClass();
    const bool ranged = ac && ac->IsHeirOf("Ranged");
    // Flying units can be struck only by heirs of "Ranged".
    if (auto* tu = ZrCast<CZRUnit>(target); tu && tu->TestUnitFlags(kUnitInTheAir) && !ranged) return false;
    const bool attackerWater = ac && ac->m_water_unit > 0, targetWater = tc && tc->m_water_unit > 0;
    // Only this direction is barred: a water unit may strike targets on land without being ranged.
    if (!attackerWater && targetWater && !ranged) return false;
    // The flags are joined, so an invulnerable attacker strikes nobody in passing either.
    if ((attacker->dwFlags | target->dwFlags) & kMapObjInvulnerable) return false;
    if (auto* b = ZrCast<CZRBuilding>(target)) {
        if (tc && tc->IsHeirOf("FakeTower")) return false;
        // A building that belongs to no settlement cannot be struck in passing.
        IZRBuildingSettlement* s = b->GetSettlement();
        if (!s || !s->CanBeAttacked()) return false;
    }
    // An attacker without a class has no damage type, matches no case below and is refused.
    const int32_t type = ac ? ac->m_damage_type : kDamageNotGiven;
    // Decided by the projectile class, not by the "Ranged" test above; the two can differ.
    const bool melee = !ac || !unit_combat_detail::IsSet(ac->m_projectile_class);
    switch (type) {
    case kDamageSlash:
    case kDamagePierce:
        // Slash and pierce in melee reach units and catapults but not buildings. With a
        // projectile, or with siege damage, buildings count too.
        if (melee) return (target->dwFlags & kMapObjUnit) != 0 || IsCatapultObject(target);
        return (target->dwFlags & (kMapObjUnit | kMapObjBuilding)) != 0;
    case kDamageSiege:
        return (target->dwFlags & (kMapObjUnit | kMapObjBuilding)) != 0;
    default:
        return false;
    }
}
