// The gate script module. An argument that names no gate is reported to the script error
// reporter and answers the neutral result without changing anything.
#include "game/buildings/gate_natives.h"

#include "game/buildings/gate.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"

#include <iterator>

namespace gate_natives_detail {

// Takes exactly one value off the stack whether or not it is a gate, so callers stay balanced and
// only have to choose a result for null.
CZRGate* PopGate(CScriptStack& st, const char* fn) {
    CZRGate* g = ZrCast<CZRGate>(PopMapObj(st));
    if (!g) ReportInvalidObject(fn);
    return g;
}

// Casts directly instead of through PopGate, so an object of another class gives a null handle
// without a report here, and a script can use the call as a type test.
int AsGate(CScriptStack& st, const ScriptOperand&) {
    CZRGate* g = ZrCast<CZRGate>(PopMapObj(st));
    PushObjValue(st, g ? static_cast<uint16_t>(g->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int IsOpened(CScriptStack& st, const ScriptOperand&) {
    CZRGate* g = PopGate(st, "Gate::IsOpened");
    // True for a missing gate, so a script loop waiting for the opening ends. A real gate must be
    // at full height: at 69 of 70 it is passable but still answers false.
    PushScriptBool(st, g ? g->IsFullyOpen() : true);
    return kNativeDone;
}

int IsClosed(CScriptStack& st, const ScriptOperand&) {
    CZRGate* g = PopGate(st, "Gate::IsClosed");
    // A broken gate answers true, because OnBroken zeroes both state and height, although units
    // can pass it.
    PushScriptBool(st, g && g->IsClosed());
    return kNativeDone;
}

int AreEnemiesAround(CScriptStack& st, const ScriptOperand&) {
    CZRGate* g = PopGate(st, "Gate::AreEnemiesAround");
    // Reads the flag left by the last LookAround; nothing is scanned here.
    PushScriptBool(st, g && g->AreEnemiesAround());
    return kNativeDone;
}

int AreFriendsAround(CScriptStack& st, const ScriptOperand&) {
    CZRGate* g = PopGate(st, "Gate::AreFriendsAround");
    PushScriptBool(st, g && g->AreFriendsAround());
    return kNativeDone;
}

int LookAround(CScriptStack& st, const ScriptOperand&) {
    // The radius was pushed last, so it comes off before the gate.
    const int32_t radius = st.PopI32();
    if (CZRGate* g = PopGate(st, "Gate::LookAround")) g->LookAround(radius);
    return kNativeDone;
}

// Latent: the call's state byte lies on top of the argument.
int OpenNow(CScriptStack& st, const ScriptOperand&) {
    st.Drop(1);
    if (CZRGate* g = PopGate(st, "Gate::OpenNow")) g->OpenNow();
    // Finished at once: the order only sets the state, and the grille thread does the moving and
    // resumes script slot 0 on arrival.
    return kNativeDone;
}

int CloseNow(CScriptStack& st, const ScriptOperand&) {
    st.Drop(1);
    // Reversing an opening at height 35 takes 35 * 2000 / 70 = 1000 ms.
    if (CZRGate* g = PopGate(st, "Gate::CloseNow")) g->CloseNow();
    return kNativeDone;
}

const uint16_t kG[] = {kTypeGate};
const uint16_t kGI[] = {kTypeGate, kTypeInt};
const uint16_t kO[] = {kTypeObj};

// Registration order, frozen: compiled code calls natives by index. OpenNow and CloseNow are
// latent.
const TModuleNative kNatives[] = {
    {AsGate, "Obj::AsGate", kTypeGate, 1, kO},
    {IsOpened, "Gate::IsOpened", kTypeBool, 1, kG},
    {IsClosed, "Gate::IsClosed", kTypeBool, 1, kG},
    {AreEnemiesAround, "Gate::AreEnemiesAround", kTypeBool, 1, kG},
    {AreFriendsAround, "Gate::AreFriendsAround", kTypeBool, 1, kG},
    {LookAround, "Gate::LookAround", 0, 2, kGI},
    {OpenNow, "Gate::OpenNow", 0, 1, kG, true},
    {CloseNow, "Gate::CloseNow", 0, 1, kG, true},
};

}  // namespace gate_natives_detail

// The count is written unconditionally, so the pointer must not be null; the returned table is
// static and not the caller's to free.
const TModuleNative* GetGateNatives(size_t* count) {
    *count = std::size(gate_natives_detail::kNatives);
    return gate_natives_detail::kNatives;
}

uint32_t RegisterGateScriptFunctions(CScriptEngine& engine) {
    using namespace gate_natives_detail;
    RegisterObjValueType(engine, "Gate", kTypeGate, kTypeBuilding);
    RegisterModuleNatives(engine, "RegisterGateScriptFunctions", kNatives);
    return 0;
}
