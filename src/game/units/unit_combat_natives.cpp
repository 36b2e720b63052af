// The fighting natives of the script type Unit (unit_combat.h).
//
// The three attack natives and Idle/Taunt are latent. Their frames:
//   Attack, AttackEveryone, TrainAttack: [Unit 6][Obj 6][state 4][call byte]
//   Idle, Taunt:                         [Unit 6][int ms 4][call byte]
// The first call opens the unit's combat call and writes its token into the state word (Idle
// and Taunt into the int, whose time the unit keeps from then on), then suspends the thread. The
// stroke or the idle time settles the call and resumes the thread only when it waits in that
// very call; the native, called again, takes its result from the unit by the token.
#include "engine/core/le.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_class.h"
#include "game/units/experience.h"
#include "game/units/ship.h"
#include "game/units/unit.h"
#include "game/units/unit_combat.h"
#include "game/units/unit_latent_call.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <cstdio>

namespace unit_combat_natives_detail {

CZRUnit* UnitOf(ScriptRef ref) { return ZrCast<CZRUnit>(ResolveObjRef(ref)); }

uint32_t Now() {
    CZRThreadManager* s = GetGameScheduler(0);
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// A latent call's frame (unit_latent_call.h).
using CCombatCall = CUnitLatentCall;

// A later call: the result of the unit's call, or a wait while it is still pending. A call the
// unit no longer keeps (another call replaced it, or the unit is gone) ends with false.
int FinishWaitingCall(CCombatCall& call, bool withResult) {
    CZRUnit* u = UnitOf(call.Ref(0));
    const uint32_t token = call.Token();
    const int32_t r = u ? u->TakeCombatResult(token) : -1;
    if (r < 0 && u && u->GetCombatCall() == token && token != 0) return CCombatCall::Suspend();
    return withResult ? call.Done(r == 1) : call.Done();
}

// Opens the attack call and sets the action; a stroke settled at once (the target vanished)
// finishes now.
int StartStroke(CCombatCall& call, CZRUnit* u, uint16_t target) {
    u->SetTarget(target);
    const uint32_t token = u->BeginCombatCall(CZRUnit::kCombatCallAttack);
    call.SetToken(token);
    u->SetAction(kActionAttack);
    const int32_t r = u->TakeCombatResult(token);
    if (r >= 0) return call.Done(r == 1);
    return CCombatCall::Suspend();
}

// ---- ships ----
// A ship shoots without an attack stroke: each call of Unit::Attack fires the next shot of the
// volley when it is due and comes back after a random delay; Unit::AttackEveryone shoots at once
// and comes back after the attack interval for its passengers. The state word is 0 after a
// shot (the next call ends with true) and kShipShotWaiting while the call waits for the shot's
// time (every later call shoots again when due). Tokens of the unit's combat call are never
// either value.
constexpr uint32_t kShipShotWaiting = 1;

// A later call of a ship's attack: the shot was fired, the call ends.
int FinishShipShot(CCombatCall& call) {
    if (CZRUnit* u = UnitOf(call.Ref(0))) u->SetAction(kActionNone);
    return call.Done(true);
}

int ShipVolleyShot(CCombatCall& call, CZRShip* s, CZRScriptObj* target) {
    s->UpdateVolley();
    const int64_t interval = 10000 / std::max(1, s->VolleySize);
    const int64_t now = Now();
    const int64_t due = static_cast<int64_t>(s->VolleyStart) + s->VolleyShots * interval;
    if (now < due) {
        call.SetState(kShipShotWaiting);
        return CCombatCall::Again(static_cast<uint32_t>(due - now));
    }
    s->SetAction(kActionAttack);
    s->Hit(target);
    const int32_t delay = GetWorld().State().syncRandom.Random(static_cast<int32_t>(interval / 3), static_cast<int32_t>(interval));
    if (++s->VolleyShots >= s->VolleySize) {
        s->VolleyShots = 0;
        s->VolleyStart = static_cast<uint32_t>(now + delay);
    }
    return CCombatCall::Again(static_cast<uint32_t>(std::max(delay, 0)));
}

// ---- the attack natives ---- [Unit 6][Obj 6][state 4][call byte]

int UnitAttack(CScriptStack& st, const ScriptOperand&) {
    CCombatCall call(st, 12, 4);
    if (!call.Ok()) return kNativeAbort;
    if (call.First()) {
        call.SetState(0);
    } else {
        if (call.State() == 0) return FinishShipShot(call);
        if (call.State() != kShipShotWaiting) return FinishWaitingCall(call, true);
    }
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalidObject("Unit::Attack");
        return call.Done(false);
    }
    if (!u->IsOnMap()) return call.Done(false);
    const ScriptRef targetRef = call.Ref(6);
    u->SetTarget(targetRef.handle);
    auto* target = ZrCast<CZRScriptObj>(ResolveObjRef(targetRef));
    if (!target || !::CanAttack(u->GetCombatant(), target->GetCombatant())) return call.Done(false);
    if (auto* ship = ZrCast<CZRShip>(u)) return ShipVolleyShot(call, ship, target);
    return StartStroke(call, u, targetRef.handle);
}

int UnitAttackEveryone(CScriptStack& st, const ScriptOperand&) {
    CCombatCall call(st, 12, 4);
    if (!call.Ok()) return kNativeAbort;
    if (call.First()) call.SetState(0);
    else if (call.State() == 0) return FinishShipShot(call);
    else return FinishWaitingCall(call, true);
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalidObject("Unit::AttackEveryone");
        return call.Done(false);
    }
    if (!u->IsOnMap()) return call.Done(false);
    const ScriptRef targetRef = call.Ref(6);
    u->SetTarget(targetRef.handle);
    auto* target = ZrCast<CZRScriptObj>(ResolveObjRef(targetRef));
    if (!target || !::InRange(u->GetCombatant(), target->GetCombatant()) || !IsAttackEveryoneTarget(u, target))
        return call.Done(false);
    if (auto* ship = ZrCast<CZRShip>(u)) {
        ship->SetAction(kActionAttack);
        ship->Hit(target);
        return CCombatCall::Again(static_cast<uint32_t>(ship->GetAttackInterval()));
    }
    return StartStroke(call, u, targetRef.handle);
}

int UnitTrainAttack(CScriptStack& st, const ScriptOperand&) {
    CCombatCall call(st, 12, 4);
    if (!call.Ok()) return kNativeAbort;
    if (!call.First()) return FinishWaitingCall(call, true);
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalidObject("Unit::TrainAttack");
        return call.Done(false);
    }
    const ScriptRef targetRef = call.Ref(6);
    if (!u->IsOnMap() || !ResolveObjRef(targetRef) || u->health <= 1) return call.Done(false);
    // No range test here: the stroke's own tests apply.
    return StartStroke(call, u, targetRef.handle);
}

// ---- idle and taunt ---- [Unit 6][int ms 4][call byte]

int IdleOrTaunt(CScriptStack& st, int32_t action, const char* fn) {
    CCombatCall call(st, 10, 0);
    if (!call.Ok()) return kNativeAbort;
    if (!call.First()) {
        // 0: the wait of a unit off the map is over.
        if (call.Token() == 0) return call.Done();
        return FinishWaitingCall(call, false);
    }
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalidObject(fn);
        return call.Done();
    }
    const int32_t ms = static_cast<int32_t>(call.Token());
    if (!u->IsOnMap()) {
        call.SetToken(0);
        return CCombatCall::Again(static_cast<uint32_t>(std::max(ms, 0)));
    }
    const uint32_t token = u->BeginCombatCall(CZRUnit::kCombatCallIdle);
    call.SetToken(token);
    u->SetIdleTimeLeft(ms);
    u->SetTarget(0xFFFF);
    u->SetAction(action);
    if (u->TakeCombatResult(token) >= 0) return call.Done();
    return CCombatCall::Suspend();
}

int UnitIdle(CScriptStack& st, const ScriptOperand&) { return IdleOrTaunt(st, kActionIdleAnim, "Unit::Idle"); }
int UnitTaunt(CScriptStack& st, const ScriptOperand&) { return IdleOrTaunt(st, kActionTaunt, "Unit::Taunt"); }

// ---- plain natives ----

CZRUnit* PopUnit(CScriptStack& st, const char* fn) {
    CZRUnit* u = UnitOf(st.PopRef());
    if (!u) ReportInvalidObject(fn);
    return u;
}

// The target choosers also refuse a dead unit.
CZRUnit* PopLivingUnit(CScriptStack& st, const char* fn) {
    CZRUnit* u = PopUnit(st, fn);
    if (u && u->IsDead()) {
        ReportDeadObject(fn);
        return nullptr;
    }
    return u;
}

void PushObj(CScriptStack& st, CZRScriptObj* o) { PushObjValue(st, o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle); }

int UnitBestTrainingTarget(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::GetBestTrainigTarget");
    PushObj(st, u ? FindTrainingTarget(u) : nullptr);
    return kNativeDone;
}

int UnitStartTraining(CScriptStack& st, const ScriptOperand&) {
    if (CZRUnit* u = PopUnit(st, "Unit::StartTraining")) u->SetMapFlags(kObjTraining);
    return kNativeDone;
}

int UnitStopTraining(CScriptStack& st, const ScriptOperand&) {
    if (CZRUnit* u = PopUnit(st, "Unit::StopTraining")) u->ClearObjFlags(kObjTraining);
    return kNativeDone;
}

int UnitIsTraining(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::IsTraining");
    PushScriptBool(st, u && (u->dwFlags & kObjTraining));
    return kNativeDone;
}

int UnitTimeWithoutAttack(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::TimeWOAttack");
    st.PushI32(u ? static_cast<int32_t>(Now() - static_cast<uint32_t>(u->LastAttack)) : 0);
    return kNativeDone;
}

int UnitBestTargetInSquadSight(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopLivingUnit(st, "Unit::GetBestTargetInSquadSight");
    PushObj(st, u ? u->FindTargetInSquadSight(nullptr) : nullptr);
    return kNativeDone;
}

int UnitBestTargetInSquadSightOf(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* best = nullptr;
    {
        ScriptStrArg cls(st);
        if (CZRUnit* u = PopLivingUnit(st, "Unit::GetBestTargetInSquadSight")) best = u->FindTargetInSquadSight(cls.Text());
    }
    PushObj(st, best);
    return kNativeDone;
}

int UnitBestTargetForPos(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopLivingUnit(st, "Unit::BestTargetForPos");
    PushObj(st, u ? FindTargetAround(u, u->x, u->y, 0, true) : nullptr);
    return kNativeDone;
}

int UnitBestTargetInRange(CScriptStack& st, const ScriptOperand&) {
    const int32_t radius = st.PopI32();
    const TPoint p = PopScriptPoint(st);
    CZRUnit* u = PopLivingUnit(st, "Unit::BestTargetInRange");
    PushObj(st, u ? FindTargetAround(u, p.x, p.y, radius, false) : nullptr);
    return kNativeDone;
}

int UnitEnemiesInSight(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::EnemiesInSight");
    PushScriptBool(st, u && EnemiesInSight(u));
    return kNativeDone;
}

int UnitInRange(CScriptStack& st, const ScriptOperand&) {
    auto* target = ZrCast<CZRScriptObj>(PopMapObj(st));
    CZRUnit* u = PopUnit(st, "Unit::InRange");
    const bool in = u && !u->InHolder() && target && ::InRange(u->GetCombatant(), target->GetCombatant());
    PushScriptBool(st, in);
    return kNativeDone;
}

int UnitIsRanged(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::IsRanged");
    PushScriptBool(st, u && u->GetScriptClass() && u->GetScriptClass()->IsHeirOf("Ranged"));
    return kNativeDone;
}

int MaxTrain1Level(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(GetUnitConstants().MaxTrain1Level);
    return kNativeDone;
}

struct TCombatNativeRow {
    const char* name;
    ScriptNative native;
    uint16_t stateSize;
    bool latent;
    uint16_t ret;
    uint8_t count;
    uint16_t params[3];
};

// clang-format off
const TCombatNativeRow kCombatRows[] = {
    {"Unit::TrainAttack", UnitTrainAttack, 4, true, kTypeBool, 2, {kTypeUnit, kTypeObj}},
    {"Unit::BestTrainingTarget", UnitBestTrainingTarget, 0, false, kTypeObj, 1, {kTypeUnit}},
    {"Unit::StartTraining", UnitStartTraining, 0, false, 0, 1, {kTypeUnit}},
    {"Unit::StopTraining", UnitStopTraining, 0, false, 0, 1, {kTypeUnit}},
    {"Unit::IsTraining", UnitIsTraining, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::Attack", UnitAttack, 4, true, kTypeBool, 2, {kTypeUnit, kTypeObj}},
    {"Unit::AttackEveryone", UnitAttackEveryone, 4, true, kTypeBool, 2, {kTypeUnit, kTypeObj}},
    {"Unit::TimeWithoutAttack", UnitTimeWithoutAttack, 0, false, kTypeInt, 1, {kTypeUnit}},
    {"Unit::BestTargetInSquadSight", UnitBestTargetInSquadSight, 0, false, kTypeObj, 1, {kTypeUnit}},
    {"Unit::BestTargetInSquadSight", UnitBestTargetInSquadSightOf, 0, false, kTypeObj, 2, {kTypeUnit, kTypeStr}},
    {"Unit::BestTargetForPos", UnitBestTargetForPos, 0, false, kTypeObj, 1, {kTypeUnit}},
    {"Unit::BestTargetInRange", UnitBestTargetInRange, 0, false, kTypeObj, 3, {kTypeUnit, kTypePoint, kTypeInt}},
    {"Unit::EnemiesInSight", UnitEnemiesInSight, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::InRange", UnitInRange, 0, false, kTypeBool, 2, {kTypeUnit, kTypeObj}},
    {"Unit::Idle", UnitIdle, 0, true, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::Taunt", UnitTaunt, 0, true, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::IsRanged", UnitIsRanged, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"max_train_1_level", MaxTrain1Level, 0, false, kTypeInt, 0, {}},
};
// clang-format on

}  // namespace unit_combat_natives_detail

void RegisterUnitCombatNatives(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterUnitCombatNatives", unit_combat_natives_detail::kCombatRows);
}

std::vector<const char*> UnitCombatNativeNames() {
    return ModuleNativeNames(unit_combat_natives_detail::kCombatRows);
}
