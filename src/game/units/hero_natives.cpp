// The natives of the script type Hero (hero.h).
#include "engine/core/le.h"
#include "game/movement/formation.h"
#include "game/movement/formation_types.h"
#include "game/movement/path_retry.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/hero.h"
#include "game/units/ship.h"
#include "game/units/unit_latent_call.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <algorithm>
#include <cstdio>

namespace hero_natives_detail {

// The delay before a native asks again whether a hero aboard a ship has got off.
constexpr uint32_t kShipWait = 100;

void ReportInvalid(const char* fn) { ReportInvalidObject(fn); }

// Null both when the reference resolves to nothing and when the object is not a hero, so callers
// need one test.
CZRHero* HeroOf(ScriptRef ref) { return ZrCast<CZRHero>(ResolveObjRef(ref)); }

// The reference leaves the stack even when it is invalid. Natives with a result must still push
// one after a null answer, or the script's stack would be out of step.
CZRHero* PopHero(CScriptStack& st, const char* fn) {
    CZRHero* h = HeroOf(st.PopRef());
    if (!h) ReportInvalid(fn);
    return h;
}

// Must run on the same clock as the times passed to NoteArmyMemberAttacked, since
// HeroTimePastLastAttack subtracts one from the other.
uint32_t Now() {
    CZRThreadManager* s = GetGameScheduler(0);
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// A latent call without a state word (unit_latent_call.h).
class CHeroLatentCall : public CUnitLatentCall {
public:
    CHeroLatentCall(CScriptStack& st, uint32_t argBytes) : CUnitLatentCall(st, argBytes, 0) {}
};

void KickWalk(CZRHero* h) { h->StartWalking(); }

// Inside a holder: 0 to go on, else the delay after which the native asks again.
uint32_t LeaveHolderToward(CZRHero* h, TPoint dest) {
    if (!h->InHolder()) return 0;
    // Nothing here can take the hero off a ship, so the caller polls until the ship handle is
    // cleared.
    if (h->GetHolderShip() != 0xFFFF) return kShipWait;
    return h->ExitHolder(dest.x, dest.y);
}

// The march has its route: the hero follows the formation's samples.
void StartMarch(CZRHero* h, CZRFormObj* f) {
    // The path learns its formation before the hero gets it, and the walk is kicked last, when
    // both the path and the next sample are in place.
    auto* path = new CZRPathRetry(h);
    path->SetFormationDest(f);
    h->SetPath(path);
    f->CreateNextSample();
    KickWalk(h);
}

// [Hero 6][int ms][call byte]
int HeroFormKeepMoving(CScriptStack& st, const ScriptOperand&) {
    // Runs in two passes. The first updates the move, starts the walk and suspends the script for
    // the given time; the second tidies up and ends the call. The 10 bytes are the hero reference
    // and the int, without the call byte.
    CHeroLatentCall call(st, 10);
    if (!call.Ok()) return kNativeAbort;
    CZRHero* h = HeroOf(call.Ref(0));
    if (!h) {
        ReportInvalid("Hero::FormKeepMoving");
        return call.Done();
    }
    if (call.First()) {
        if (CZRFormObj* f = h->GetFormation()) f->UpdateMove();
        KickWalk(h);
        h->SetUnitFlags(kUnitWaitsForPath, true);
        // A negative time from a script becomes 0; cast as it is, it would turn into a huge
        // unsigned delay.
        return CHeroLatentCall::Again(static_cast<uint32_t>(std::max(call.Int(6), 0)));
    }
    // The path is dropped only if it is a CZRPathRetry that has arrived. An unfinished one stays,
    // so the next FormKeepMoving carries on with it.
    if (auto* path = ZrCast<CZRPathRetry>(h->GetPath()); path && path->IsDestReached()) h->SetPath(nullptr);
    h->SetUnitFlags(kUnitWaitsForPath, false);
    return call.Done();
}

// [Hero 6][point 8][int range][int min range][bool][call byte]
int HeroFormSetupAndMoveToPoint(CScriptStack& st, const ScriptOperand&) {
    CHeroLatentCall call(st, 23);
    if (!call.Ok()) return kNativeAbort;
    CZRHero* h = HeroOf(call.Ref(0));
    if (!h) {
        ReportInvalid("Hero::FormSetupAndMoveTo");
        return call.Done();
    }
    // Offsets follow the argument layout: 6 bytes of hero reference, then the point at 6, range at
    // 14, min range at 18 and the bool at 22, 23 bytes in all.
    const TPoint pt = call.Point(6);
    const int32_t range = call.Int(14), minRange = call.Int(18);
    // Each retry starts again from the top, so the log block and the path change stand below this
    // line and take place once the hero is out.
    if (const uint32_t w = LeaveHolderToward(h, pt)) return CHeroLatentCall::Again(w);
    {
        h->DebugLog("{\n");
        const CZRScriptClass* c = h->GetScriptClass();
        char line[256];
        std::snprintf(line, sizeof line, "scHeroFormSetupAndMoveTo: %u(%s) - pt: %d,%d  range: %d  minrange: %d\n",
                      h->GetHandle(), c ? c->GetName().c_str() : "", pt.x, pt.y, range, minRange);
        h->DebugLog(line);
        const TPoint exact = h->GetCurrentPos();
        std::snprintf(line, sizeof line, "Hero now at - pt: %d,%d  exact pt: %d, %d\n", h->x, h->y, exact.x, exact.y);
        h->DebugLog(line);
        h->DebugLog("}\n");
    }
    // The old path goes before the destination changes. If ChangeDest then fails, the hero is left
    // without a path and no march starts.
    h->SetPath(nullptr);
    CZRFormObj* f = h->GetFormation();
    if (f && f->ChangeDest(pt.x, pt.y, range, minRange, call.Bool(22))) StartMarch(h, f);
    else h->DebugLog("unable to change dest\n");
    return call.Done();
}

// [Hero 6][Obj 6][int range][int][bool][call byte]
int HeroFormSetupAndMoveToObj(CScriptStack& st, const ScriptOperand&) {
    CHeroLatentCall call(st, 21);
    if (!call.Ok()) return kNativeAbort;
    CZRHero* h = HeroOf(call.Ref(0));
    CZRMapObj* target = ResolveObjRef(call.Ref(6));
    // A missing target ends the call in the same way as a missing hero, under the same reported
    // name.
    if (!h || !target) {
        ReportInvalid("Hero::FormSetupAndMoveTo");
        return call.Done();
    }
    const int32_t range = call.Int(12), fourth = call.Int(16);
    const bool lock = call.Bool(20);
    if (const uint32_t w = LeaveHolderToward(h, target->GetPos())) return CHeroLatentCall::Again(w);
    h->SetPath(nullptr);
    CZRFormObj* f = h->GetFormation();
    if (!f) return call.Done();
    bool ok = false;
    // A unit can move, so the formation is given the object itself as its destination. Other
    // objects are approached as a fixed point.
    if (ZrCast<CZRUnit>(target)) {
        ok = f->ChangeDestObject(target, range, fourth, lock);
    } else {
        const CZRScriptClass* c = target->GetScriptClass();
        // Distances are measured between centres, so both radii are added. With a formation radius
        // of 120, an object radius of 80 and a range of 50, r is 200 and the army may stop between
        // 200 and 250 from the object. The fourth argument has no part in this case.
        const int32_t r = f->GetRadius() + (c && c->m_radius != kUnsetInt ? c->m_radius : 0);
        ok = f->ChangeDest(target->x, target->y, r + range, r, lock);
    }
    if (ok) StartMarch(h, f);
    return call.Done();
}

int HeroTimePastLastAttack(CScriptStack& st, const ScriptOperand&) {
    CZRHero* h = PopHero(st, "Hero::TimePastLastAttack");
    const uint32_t now = Now();
    // The subtraction is unsigned, so it stays right when the clock wraps around. At time 5000
    // with the last attack at 4200 it gives 800. An invalid hero gives the full time, as does a
    // hero whose last attack time is still 0.
    st.PushI32(static_cast<int32_t>(h ? now - static_cast<uint32_t>(h->GetLastAttackTime()) : now));
    return kNativeDone;
}

int HeroLastAttacker(CScriptStack& st, const ScriptOperand&) {
    CZRHero* h = PopHero(st, "Hero::LastAttacker");
    PushObjValue(st, h ? h->GetLastAttacker() : kNullScriptHandle);
    return kNativeDone;
}

int HeroArmy(CScriptStack& st, const ScriptOperand&) {
    CZRHero* h = PopHero(st, "Hero::army");
    // This is the list the hero owns. A script value may outlive the hero, which is why the
    // destructor checks the reference count before deleting it.
    PushObjListValue(st, h ? h->GetArmy() : nullptr);
    return kNativeDone;
}

int HeroIsHeroArmyFull(CScriptStack& st, const ScriptOperand&) {
    CZRHero* h = PopHero(st, "Hero::IsHeroArmyFull");
    // An invalid hero counts as full, so a script that asks first will not try to add units to it.
    PushScriptBool(st, h ? h->IsArmyFull() : true);
    return kNativeDone;
}

int HeroFormRadius(CScriptStack& st, const ScriptOperand&) {
    CZRHero* h = PopHero(st, "Hero::FormRadius");
    st.PushI32(h && h->GetFormation() ? h->GetFormation()->GetRadius() : 0);
    return kNativeDone;
}

int HeroFormPathLeft(CScriptStack& st, const ScriptOperand&) {
    CZRHero* h = PopHero(st, "Hero::FormPathLeft");
    CZRPathRetry* route = h && h->GetFormation() ? h->GetFormation()->GetRoute() : nullptr;
    st.PushI32(route ? route->GetRemaining() : 0);
    return kNativeDone;
}

int HeroHasArmy(CScriptStack& st, const ScriptOperand&) {
    CZRHero* h = PopHero(st, "Hero::HasArmy");
    // Tests for listed handles without looking the units up.
    PushScriptBool(st, h && h->GetArmy() && !h->GetArmy()->Handles().empty());
    return kNativeDone;
}

int HeroSetFormation(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack in reverse order, so the name is taken before the hero, and
    // both are gone before any early return.
    ScriptStrArg name(st);
    CZRHero* h = PopHero(st, "Hero::SetFormation");
    if (!h) return kNativeDone;
    CZRFCRegistry* reg = GetFormationRegistry();
    const char* text = name.Text() ? name.Text() : "";
    // The name is checked before the formation is touched, so an unknown one leaves the present
    // shape as it is.
    if (!reg || !reg->GetClass(text)) {
        ReportScriptErrorf("Hero::SetFormation: unknown formation '%s'", text);
        return kNativeDone;
    }
    if (CZRFormObj* f = h->GetFormation()) f->SetShapeClass(text);
    return kNativeDone;
}

int HeroDetachArmy(CScriptStack& st, const ScriptOperand&) {
    if (CZRHero* h = PopHero(st, "Hero::DetachArmy")) h->DetachAll();
    return kNativeDone;
}

int GetRandomHeroClass(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    ScriptStrArg base(st);
    std::string name;
    // Player numbers index the 16 player records.
    if (player < 1 || player > kPlayerCount) ReportScriptErrorf("GetRandomHeroClass: no player %d", player);
    else name = PickRandomHeroClass(base.Text() ? base.Text() : "", player);
    // The range is tested again so that a bad player number gives one error, not two. An empty
    // string is still pushed in both cases, because the script expects a result.
    if (name.empty() && player >= 1 && player <= kPlayerCount) ReportScriptErrorf("No heroes found");
    PushScriptStr(st, NewScriptString(name.c_str()));
    return kNativeDone;
}

int HeroCancelArmyBoard(CScriptStack& st, const ScriptOperand&) {
    if (CZRHero* h = PopHero(st, "Hero::CancelArmyBoard")) CancelHeroArmyBoard(h);
    return kNativeDone;
}

// One row of the registration table. A ret of 0 stands for natives that push nothing, count
// includes the hero argument and must agree with the filled part of params, which holds at most
// five. Two rows may share a name if their parameter types differ, as the point and object forms
// of Hero::FormSetupAndMoveTo do.
struct THeroNativeRow {
    const char* name;
    ScriptNative native;
    bool latent;
    uint16_t ret;
    uint8_t count;
    uint16_t params[5];
};

// clang-format off
const THeroNativeRow kHeroRows[] = {
    {"Hero::FormKeepMoving", HeroFormKeepMoving, true, 0, 2, {kTypeHero, kTypeInt}},
    {"Hero::FormSetupAndMoveTo", HeroFormSetupAndMoveToPoint, true, 0, 5, {kTypeHero, kTypePoint, kTypeInt, kTypeInt, kTypeBool}},
    {"Hero::FormSetupAndMoveTo", HeroFormSetupAndMoveToObj, true, 0, 5, {kTypeHero, kTypeObj, kTypeInt, kTypeInt, kTypeBool}},
    {"Hero::TimePastLastAttack", HeroTimePastLastAttack, false, kTypeInt, 1, {kTypeHero}},
    {"Hero::LastAttacker", HeroLastAttacker, false, kTypeObj, 1, {kTypeHero}},
    {"Hero::army", HeroArmy, false, kTypeObjList, 1, {kTypeHero}},
    {"Hero::IsHeroArmyFull", HeroIsHeroArmyFull, false, kTypeBool, 1, {kTypeHero}},
    {"Hero::FormRadius", HeroFormRadius, false, kTypeInt, 1, {kTypeHero}},
    {"Hero::FormPathLeft", HeroFormPathLeft, false, kTypeInt, 1, {kTypeHero}},
    {"Hero::HasArmy", HeroHasArmy, false, kTypeBool, 1, {kTypeHero}},
    {"Hero::SetFormation", HeroSetFormation, false, 0, 2, {kTypeHero, kTypeStr}},
    {"Hero::DetachArmy", HeroDetachArmy, false, 0, 1, {kTypeHero}},
    {"GetRandomHeroClass", GetRandomHeroClass, false, kTypeStr, 2, {kTypeStr, kTypeInt}},
    {"Hero::CancelArmyBoard", HeroCancelArmyBoard, false, 0, 1, {kTypeHero}},
};
// clang-format on

}  // namespace hero_natives_detail

uint32_t RegisterHeroScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterHeroScriptFunctions", hero_natives_detail::kHeroRows);
    return 0;
}

// Reads the same table as the registration, so a native added there needs no second entry here.
std::vector<const char*> HeroNativeNames() {
    return ModuleNativeNames(hero_natives_detail::kHeroRows);
}
