// The catapult script module. An argument that names no catapult is reported to the script
// error reporter and answers the neutral result without changing anything.
#include "game/units/catapult_natives.h"

#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/units/catapult.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"

#include <iterator>

namespace catapult_natives_detail {

// Callers pop the arguments above the object first, so the stack stays balanced even when this
// answers null.
CZRCatapult* PopCatapult(CScriptStack& st, const char* fn) {
    CZRCatapult* c = ZrCast<CZRCatapult>(PopMapObj(st));
    if (!c) ReportInvalidObject(fn);
    return c;
}

// Scripts hold objects as handles, and a null object must become kNullScriptHandle so that a
// result is still pushed.
void PushHandle(CScriptStack& st, const CHandleObject* o) {
    PushObjValue(st, o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
}

// Arguments come off in reverse order: the script pushes x, y and player, so player is on top.
int PlaceCatapult(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    const int32_t y = st.PopI32();
    const int32_t x = st.PopI32();
    // Player numbers index the player records: only 1..16 name one.
    if (player < 1 || player > kPlayerCount) {
        ReportScriptErrorf("PlaceCatapult: invalid player number %d", player);
        PushHandle(st, nullptr);
        return kNativeDone;
    }
    // Script player 1 is index 0 here. A failed placement reaches the script as the null handle.
    PushHandle(st, PlaceCatapultAt(x, y, player - 1));
    return kNativeDone;
}

// Pushes a value even for an invalid object, since the script expects one; the answer is then
// false.
int IsBuilt(CScriptStack& st, const ScriptOperand&) {
    CZRCatapult* c = PopCatapult(st, "Catapult::IsBuilt");
    PushScriptBool(st, c && c->IsBuilt());
    return kNativeDone;
}

int SetBuilt(CScriptStack& st, const ScriptOperand&) {
    if (CZRCatapult* c = PopCatapult(st, "Catapult::SetBuilt")) c->SetBuilt();
    return kNativeDone;
}

// The number is popped before the object is checked, so it does not stay on the stack after an
// error.
int SetBuildFrame(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    if (CZRCatapult* c = PopCatapult(st, "Catapult::SetBuildFrame")) c->SetBuildFrame(n);
    return kNativeDone;
}

// Takes no catapult. Each call may draw anew, so two calls with the same point can give different
// results; keep the result if it is needed twice.
int AttackPointNative(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    PushScriptPoint(st, GetCatapultAttackPoint(p));
    return kNativeDone;
}

// Latent: the call's state byte lies on top of the arguments.
int RotateTo(CScriptStack& st, const ScriptOperand&) {
    st.Drop(1);
    const TPoint p = PopScriptPoint(st);
    CZRCatapult* c = PopCatapult(st, "Catapult::RotateTo");
    // Suspends only when a turn is under way, because RotateStep resumes the script only in that
    // case. Suspending after a false would leave the script waiting for a resume that does not
    // come.
    return c && c->RotateTo(p) ? kNativeSuspend : kNativeDone;
}

// Works like RotateTo, with AttackStep resuming the script when the throw's animation has ended.
int Attack(CScriptStack& st, const ScriptOperand&) {
    st.Drop(1);
    const TPoint p = PopScriptPoint(st);
    CZRCatapult* c = PopCatapult(st, "Catapult::Attack");
    return c && c->AttackPoint(p) ? kNativeSuspend : kNativeDone;
}

int BestTarget(CScriptStack& st, const ScriptOperand&) {
    CZRCatapult* c = PopCatapult(st, "Catapult::BestTarget");
    PushHandle(st, c ? c->BestTarget() : nullptr);
    return kNativeDone;
}

// A target that is null or no script object is not reported; the catapult answers (0, 0) for it.
int GetPointOnTarget(CScriptStack& st, const ScriptOperand&) {
    auto* target = ZrCast<CZRScriptObj>(PopMapObj(st));
    CZRCatapult* c = PopCatapult(st, "Catapult::GetPointOnTarget");
    PushScriptPoint(st, c ? c->GetPointOnTarget(target) : TPoint{0, 0});
    return kNativeDone;
}

int InRange(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    CZRCatapult* c = PopCatapult(st, "Catapult::InRange");
    PushScriptBool(st, c && c->InRange(p));
    return kNativeDone;
}

// An invalid object gives 0, the same answer as a catapult without crew.
int AttackWait(CScriptStack& st, const ScriptOperand&) {
    CZRCatapult* c = PopCatapult(st, "Catapult::AttackWait");
    st.PushI32(c ? c->AttackWait() : 0);
    return kNativeDone;
}

int CalcEscapeDirection(CScriptStack& st, const ScriptOperand&) {
    CZRCatapult* c = PopCatapult(st, "Catapult::CalcEscapeDirection");
    PushScriptPoint(st, c ? c->CalcEscapeDirection() : TPoint{0, 0});
    return kNativeDone;
}

// Hands back the stored handle without checking that the object still exists.
int GetCurrentTarget(CScriptStack& st, const ScriptOperand&) {
    CZRCatapult* c = PopCatapult(st, "Catapult::GetCurrentTarget");
    PushObjValue(st, c ? c->GetTarget() : kNullScriptHandle);
    return kNativeDone;
}

// The target lies on top and is popped first. A null target is no error and has the same effect as
// ClearTarget.
int SetTarget(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (CZRCatapult* c = PopCatapult(st, "Catapult::SetTarget"))
        c->SetTarget(o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int ClearTarget(CScriptStack& st, const ScriptOperand&) {
    if (CZRCatapult* c = PopCatapult(st, "Catapult::ClearTarget")) c->SetTarget(kNullScriptHandle);
    return kNativeDone;
}

// Parameter types in the order the script pushes them, the reverse of the pops above. Each array's
// length must match the count given beside it in the table.
const uint16_t kC[] = {kTypeCatapult};
const uint16_t kCI[] = {kTypeCatapult, kTypeInt};
const uint16_t kCP[] = {kTypeCatapult, kTypePoint};
const uint16_t kCO[] = {kTypeCatapult, kTypeObj};
const uint16_t kIII[] = {kTypeInt, kTypeInt, kTypeInt};
const uint16_t kP[] = {kTypePoint};

// Registration order, frozen: compiled code calls natives by index. RotateTo and Attack are
// latent.
const TModuleNative kNatives[] = {
    {PlaceCatapult, "PlaceCatapult", kTypeCatapult, 3, kIII},
    {IsBuilt, "Catapult::IsBuilt", kTypeBool, 1, kC},
    {SetBuilt, "Catapult::SetBuilt", 0, 1, kC},
    {SetBuildFrame, "Catapult::SetBuildFrame", 0, 2, kCI},
    {AttackPointNative, "GetCatapultAttackPoint", kTypePoint, 1, kP},
    {RotateTo, "Catapult::RotateTo", 0, 2, kCP, true},
    {Attack, "Catapult::Attack", 0, 2, kCP, true},
    {BestTarget, "Catapult::BestTarget", kTypeObj, 1, kC},
    {GetPointOnTarget, "Catapult::GetPointOnTarget", kTypePoint, 2, kCO},
    {InRange, "Catapult::InRange", kTypeBool, 2, kCP},
    {AttackWait, "Catapult::AttackWait", kTypeInt, 1, kC},
    {CalcEscapeDirection, "Catapult::CalcEscapeDirection", kTypePoint, 1, kC},
    {GetCurrentTarget, "Catapult::GetCurrentTarget", kTypeObj, 1, kC},
    {SetTarget, "Catapult::SetTarget", 0, 2, kCO},
    {ClearTarget, "Catapult::ClearTarget", 0, 1, kC},
};

}  // namespace catapult_natives_detail

// The table is constant and lives as long as the program, so the caller must not free it; count
// must not be null.
const TModuleNative* GetCatapultNatives(size_t* count) {
    *count = std::size(catapult_natives_detail::kNatives);
    return catapult_natives_detail::kNatives;
}

// Registers the same table that GetCatapultNatives hands out, so both show the same indexes.
uint32_t RegisterCatapultScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterCatapultScriptFunctions", catapult_natives_detail::kNatives);
    return 0;
}
