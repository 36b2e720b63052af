// The named-object functions (the end of the query module) and the area module.
//
// Areas are named objects: a name finds an area only when the first object of its named query
// is a map area (an adventure exit for enabling and disabling). Any other named object fails
// exactly like a missing name, so script text can never make an ordinary object act as an area.
#include "game/queries/query_natives.h"

#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "game/queries/query_script_values.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

namespace area_natives_detail {

int GetNamedObj(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    PushQueryValue(st, FindOrCreateNamedObj(GetNamedObjRegistry(), name.Text()));
    return kNativeDone;
}

// The named object of the query after purging the dead, or null after the message.
CZRMapObj* NamedObject(CZRAQuery* q) {
    q->RemoveDead();
    const TQueryList& list = q->GetList();
    CZRMapObj* o = list.empty() ? nullptr : ResolveObjRef({list.front(), 0});
    if (!o) ReportScriptErrorf("Named unit %s is dead or not initialized!", GetNamedObjName(q).c_str());
    return o;
}

int NamedToObj(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRMapObj* o = nullptr;
    if (!arg.query) ReportInvalidObject("named::obj");
    else o = NamedObject(arg.query);
    PushObjValue(st, o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int NamedIsValid(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    if (!arg.query) ReportInvalidObject("Query::IsValid");
    PushScriptBool(st, arg.query && arg.query->IsValid());
    return kNativeDone;
}

int NamedIsDead(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    bool dead = true;
    if (!arg.query) {
        ReportInvalidObject("named::isdead");
    } else {
        arg.query->RemoveDead();
        dead = arg.query->GetList().empty();
    }
    PushScriptBool(st, dead);
    return kNativeDone;
}

// ---- areas ----

CZRAdvArea* FindExit(const char* name) { return ZrCast<CZRAdvArea>(FindAreaByName(name)); }

int AreaCenter(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    TPoint centre{-1, -1};
    if (CZRArea* a = FindAreaByName(name.Text())) centre = a->GetCenter();
    else ReportNameNotFound("area", name.Text(), "AreaCenter");
    PushScriptPoint(st, centre);
    return kNativeDone;
}

int DisableArea(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    if (CZRAdvArea* a = FindExit(name.Text())) a->Disable();
    else ReportNameNotFound("area", name.Text(), "DisableArea");
    return kNativeDone;
}

int EnableArea(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    if (CZRAdvArea* a = FindExit(name.Text())) a->Enable();
    else ReportNameNotFound("area", name.Text(), "EnableArea");
    return kNativeDone;
}

int GetRandomPointInArea(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    TPoint p{1000, 1000};
    if (CZRArea* a = GetAreaByName(name.Text())) p = PickRandomPointInArea(a, 20);
    else ReportNameNotFound("area", name.Text(), "RandomPointInArea");
    PushScriptPoint(st, p);
    return kNativeDone;
}

// A new exit of the script class "AdvArea", given to the local player. In a network game the
// local player differs between the computers while the owner is game state: there it goes to
// player 1 on every computer.
CZRAdvArea* NewExit() {
    CZRSCRegistry* registry = GetSCRegistry();
    CZRMapObj* o = nullptr;
    if (registry) registry->CreateInstance("AdvArea", &o);
    auto* exit = ZrCast<CZRAdvArea>(o);
    if (!exit) {
        delete o;
        ReportScriptError("UNKNOWN ERROR CREATING AREA");
        return nullptr;
    }
    exit->SetPlayer(ScriptIsNetworkGame() ? 0 : GetWorld().State().localPlayer);
    return exit;
}

void FinishExit(CZRAdvArea* exit, const char* name, const char* nextMap, const char* target) {
    exit->SetName(name);
    exit->SetExit(nextMap, target);
}

int AdvPlaceAreaRect(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg target(st);
    ScriptStrArg nextMap(st);
    TRect r;
    r.bottom = st.PopI32();
    r.right = st.PopI32();
    r.top = st.PopI32();
    r.left = st.PopI32();
    ScriptStrArg name(st);
    if (CZRAdvArea* exit = NewExit()) {
        exit->SetRect(r);
        FinishExit(exit, name.Text(), nextMap.Text(), target.Text());
    }
    return kNativeDone;
}

int AdvPlaceAreaCirc(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg target(st);
    ScriptStrArg nextMap(st);
    const int32_t radius = st.PopI32();
    const TPoint centre = PopScriptPoint(st);
    ScriptStrArg name(st);
    if (CZRAdvArea* exit = NewExit()) {
        exit->SetCircle(centre.x, centre.y, radius);
        FinishExit(exit, name.Text(), nextMap.Text(), target.Text());
    }
    return kNativeDone;
}

struct AreaRow {
    const char* name;
    ScriptNative native;
    uint16_t ret;
    uint8_t count;
    uint16_t params[5];
};

// Registration order, frozen.
const AreaRow kAreaRows[] = {
    {"AreaCenter", AreaCenter, kTypePoint, 1, {kTypeStr}},
    {"DisableArea", DisableArea, 0, 1, {kTypeStr}},
    {"EnableArea", EnableArea, 0, 1, {kTypeStr}},
    {"GetRandomPointInArea", GetRandomPointInArea, kTypePoint, 1, {kTypeStr}},
    {"_AdvPlaceAreaRect", AdvPlaceAreaRect, 0, 4, {kTypeStr, kTypeRect, kTypeStr, kTypeStr}},
    {"_AdvPlaceAreaCirc", AdvPlaceAreaCirc, 0, 5, {kTypeStr, kTypePoint, kTypeInt, kTypeStr, kTypeStr}},
};

}  // namespace area_natives_detail

void RegisterNamedObjFunctions(CScriptEngine& e) {
    using namespace area_natives_detail;
    const uint16_t str[] = {kTypeStr};
    const uint16_t named[] = {kTypeNamedObj};
    e.RegisterFunction(GetNamedObj, "GetNamedObj", kTypeNamedObj, 1, str);
    e.RegisterConversion(kTypeNamedObj, kTypeObj, NamedToObj, 10);
    e.RegisterFunction(NamedIsValid, "NamedObj::IsValid", kTypeBool, 1, named);
    e.RegisterFunction(NamedIsDead, "NamedObj::IsDead", kTypeBool, 1, named);
    e.RegisterFunction(NamedToObj, "NamedObj::obj", kTypeObj, 1, named);
}

uint32_t RegisterAreaFunctions(CScriptEngine& e) {
    RegisterModuleNatives(e, "RegisterAreaFunctions", area_natives_detail::kAreaRows);
    return 0;
}
