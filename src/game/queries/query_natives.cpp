// The script functions that build queries and groups (the first part of the query module).
#include "game/queries/query_natives.h"

#include "engine/core/log.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/map_area_query.h"
#include "game/queries/name_registry.h"
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/queries/party_query.h"
#include "game/queries/player_queries.h"
#include "game/queries/query_script_values.h"
#include "game/queries/set_op_query.h"
#include "game/queries/settlement_query.h"
#include "game/units/unit.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// kind is the noun put into the message, such as group, area or class, and fn is the function name
// shown to the script's writer. The query methods use this helper too.
void ReportNameNotFound(const char* kind, const char* name, const char* fn) {
    ReportScriptErrorf("Could not find %s named '%s' in function '%s'. Check the spelling.", kind, name, fn);
}

void ReportPlayerNumber(const char* fn) {
    ReportScriptErrorf("Function \"%s\": Player number should be between 1 and 16", fn);
}

void ReportEmptyQuery(const char* fn) { ReportScriptErrorf("The function '%s' was called for an empty query", fn); }

void QueryLogLine(const char* format, ...) {
    CLog* log = GetLog();
    // Leaves before any formatting when there is no log or it is switched off.
    if (!log || !log->IsEnabled()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // The output is cut to 511 characters and a terminator, so a long name from a script cannot
    // run past the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log->Print("\r\n ");
    // The finished text goes in as an argument, not as the format, so a percent sign inside a name
    // is printed as it stands.
    log->PrintLines("%s", text);
}

// Null both without a registry and for an unknown name; CheckClass reports the two cases alike.
CZRScriptClass* FindQueryScriptClass(const std::string& name) {
    CZRSCRegistry* registry = GetSCRegistry();
    return registry ? registry->FindClass(name.c_str()) : nullptr;
}

// A linear search with exact, case-sensitive comparison, in which the first settlement of that
// name wins. Without a current map the answer is null, which callers report as a name not found.
CZRSettlement* FindQuerySettlement(const std::string& name) {
    CZRMap* map = GetCurrentMap();
    if (!map) return nullptr;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        if (s && s->name == name) return s;
    }
    return nullptr;
}

namespace query_builders_detail {

// A class text that names several classes is split and resolved by the query kind itself.
bool IsClassList(const char* text) { return std::strchr(text, ',') != nullptr; }

// Looks up without creating. Group is the one native here that makes a missing group, through
// FindOrCreateGroup.
CZRGroupQuery* FindGroup(const char* name) { return GetGroupRegistry().FindGroup(name); }

// The game's difficulty level (0 easy, 1 normal, 2 hard); normal without a game.
int32_t GameDifficulty() { return GetWorld().Ports().session->GetDifficulty(); }

int Group(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    PushQueryValue(st, FindOrCreateGroup(name.Text()));
    return kNativeDone;
}

// An unknown group reads 0 with no message, so a script cannot tell it from an empty one.
int GetGroupSize(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRGroupQuery* g = FindGroup(name.Text());
    // The stored list as it stands: members that died since the last purge still count.
    st.PushI32(g ? static_cast<int32_t>(g->Handles().size()) : 0);
    return kNativeDone;
}

ObjList* ListOf(const TQueryList& handles) {
    ObjList* l = NewObjList();
    for (uint16_t h : handles) l->Handles().push_back(h);
    return l;
}

int SpawnGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRGroupQuery* g = FindGroup(name.Text());
    if (!g) {
        ReportNameNotFound("group", name.Text(), "SpawnGroup");
        // The table promises the script an object list, so a value has to be pushed on the failure
        // path as well.
        PushObjListValue(st, nullptr);
        return kNativeDone;
    }
    PushObjListValue(st, ListOf(g->SpawnGroup()));
    return kNativeDone;
}

int SpawnGroupInHolder(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg settlement(st);
    ScriptStrArg name(st);
    CZRGroupQuery* g = FindGroup(name.Text());
    // The settlement is searched for only when the group exists. One error at most is reported,
    // and the group's comes first.
    CZRSettlement* s = g ? FindQuerySettlement(settlement.Text()) : nullptr;
    if (!g || !s) {
        if (!g) ReportNameNotFound("group", name.Text(), "SpawnGroupInHolder");
        else ReportNameNotFound("settlement", settlement.Text(), "SpawnGroupInHolder");
        PushObjListValue(st, nullptr);
        return kNativeDone;
    }
    // A settlement's holder is no map object: the copies are made at their templates' places
    // and then enter the holder, which parks them off the map as the holder's.
    const TQueryList copies = g->SpawnGroup();
    const uint16_t holder = s->GetHolderHandle();
    // Without a holder the copies stay where they were made, and the script still gets them in its
    // list.
    if (holder != kNullScriptHandle)
        for (uint16_t h : copies)
            if (auto* u = ZrCast<CZRUnit>(ResolveObjRef({h, 0}))) u->EnterHolder(holder, true);
    PushObjListValue(st, ListOf(copies));
    return kNativeDone;
}

int SpawnNamed(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    // Only the template registry: an ordinary named object is no template to copy.
    CZRNamedObjQuery* t = GetTemplateNamedObjRegistry().FindNamedObj(name.Text());
    const TQueryList* list = t ? &t->GetList() : nullptr;
    // A template whose object is gone counts as not found, just like an unknown name. The test for
    // an empty list must come before front(), which is undefined on an empty container.
    if (!list || list->empty() || !GetHandleObject(list->front())) {
        ReportNameNotFound("named object", name.Text(), "SpawnNamed");
        PushObjValue(st, kNullScriptHandle);
        return kNativeDone;
    }
    CZRMapObj* copy = t->SpawnNamed();
    PushObjValue(st, copy ? static_cast<uint16_t>(copy->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int ReduceGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRGroupQuery* g = FindGroup(name.Text());
    if (!g) {
        ReportNameNotFound("group", name.Text(), "ReduceGroup");
        return kNativeDone;
    }
    const int64_t count = static_cast<int64_t>(g->Handles().size());
    // The number of units still to remove. Ten members give 20 / 3 = 6 at level 0 and 10 / 3 = 3
    // at level 1; at any other level it stays 0 and the group is untouched.
    int64_t left = 0;
    switch (GameDifficulty()) {
    case 0: left = 2 * count / 3; break;
    case 1: left = count / 3; break;
    default: break;
    }
    // Victims are collected first and removed in a second loop, because RemoveObj changes the
    // handle list that this loop is walking.
    std::vector<CZRScriptObj*> doomed;
    for (uint16_t h : g->Handles()) {
        if (left <= 0) break;
        CZRMapObj* o = ResolveObjRef({h, 0});
        // Heroes, non-units and stale handles are skipped without lowering left, though they were
        // part of count. The walk therefore goes on to later members, and fewer than planned are
        // removed when the units run out.
        if (!o || !ZrCast<CZRUnit>(o) || (o->dwFlags & kMapObjHero)) continue;
        doomed.push_back(static_cast<CZRScriptObj*>(ZrCast<CZRUnit>(o)));
        --left;
    }
    for (CZRScriptObj* o : doomed) {
        // The object leaves the group before it is erased, while its handle can still be read from
        // it.
        g->RemoveObj(static_cast<uint16_t>(o->GetHandle()));
        o->Erase();
    }
    return kNativeDone;
}

int ModLevel(CScriptStack& st, const ScriptOperand&) {
    // Filled from the back, since the last argument is popped first; values[0] to values[2] then
    // stand in script order and match levels 0 to 2. With the arguments 1, 2, 3 and level 2, the
    // group gets 3.
    int32_t values[3];
    values[2] = st.PopI32();
    values[1] = st.PopI32();
    values[0] = st.PopI32();
    ScriptStrArg name(st);
    CZRGroupQuery* g = FindGroup(name.Text());
    if (!g) {
        // An unknown group only leaves a log line here, where ReduceGroup raises a script error.
        QueryLogLine("Invalid group name");
        return kNativeDone;
    }
    const int32_t level = GameDifficulty();
    // The range test guards the array index; at any other level the group is left as it is.
    if (level >= 0 && level <= 2) g->ModLevel(values[level]);
    return kNativeDone;
}

void SetOp(CScriptStack& st, int32_t op, const char* fn) {
    // The second operand lies on top of the stack, so it is popped first. Swapping the two pops
    // would leave union and intersection with the same members but turn a difference round.
    ScriptQueryArg second(st);
    ScriptQueryArg first(st);
    CZRAQuery* q = nullptr;
    // Only the first bad operand is reported. The script then receives a null query, which the
    // Query methods report as invalid when it is used.
    if (!first.query) ReportInvalidParam(1, fn);
    else if (!second.query) ReportInvalidParam(2, fn);
    else q = CZRSetOpQuery::FindOrCreate(op, first.query, second.query);
    PushQueryValue(st, q);
}

int Union(CScriptStack& st, const ScriptOperand&) { return SetOp(st, kSetOpUnion, "Union"), kNativeDone; }
int Intersect(CScriptStack& st, const ScriptOperand&) { return SetOp(st, kSetOpIntersect, "Intersect"), kNativeDone; }
int Substract(CScriptStack& st, const ScriptOperand&) { return SetOp(st, kSetOpDifference, "Substract"), kNativeDone; }

// The class name must be a registered class; answers false after reporting.
bool CheckClass(const char* name, const char* fn) {
    // The whole text is looked up as one name, so natives that accept a comma-separated list test
    // IsClassList before they come here.
    if (FindQueryScriptClass(name)) return true;
    ReportNameNotFound("class", name, fn);
    return false;
}

int ClassPlayerAreaObjs(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg area(st);
    const int32_t player = st.PopI32();
    ScriptStrArg cls(st);
    const char* fn = "ClassPlayerAreaObjs";
    CZRAQuery* q = nullptr;
    // The checks run player, class, area and stop at the first failure, so one call gives one
    // message. The query itself takes the player counted from 0, hence the minus one below.
    if (!IsScriptPlayerNumber(player)) {
        ReportPlayerNumber(fn);
    } else if (CheckClass(cls.Text(), fn)) {
        if (CZRArea* a = GetAreaByName(area.Text())) q = CZRClassPlayerAreaQuery::FindOrCreate(player - 1, cls.Text(), a);
        else ReportNameNotFound("area", area.Text(), fn);
    }
    PushQueryValue(st, q);
    return kNativeDone;
}

int ClassPlayerObjs(CScriptStack& st, const ScriptOperand&) {
    const int32_t player = st.PopI32();
    ScriptStrArg cls(st);
    CZRAQuery* q = nullptr;
    // Shares its query kind with ClassPlayerAreaObjs; leaving out the area argument is the only
    // difference in the call.
    if (!IsScriptPlayerNumber(player)) ReportPlayerNumber("ClassPlayerObjs");
    else if (CheckClass(cls.Text(), "ClassPlayerObjs")) q = CZRClassPlayerAreaQuery::FindOrCreate(player - 1, cls.Text());
    PushQueryValue(st, q);
    return kNativeDone;
}

// The settlement and the class must exist now; the query finds the settlement by name again.
bool CheckSettlementAndClass(const char* settlement, const char* cls, const char* fn) {
    // The settlement is checked before the class, so with both names wrong only the settlement is
    // reported.
    if (!FindQuerySettlement(settlement)) {
        ReportNameNotFound("settlement", settlement, fn);
        return false;
    }
    return CheckClass(cls, fn);
}

int BuildingsInSettlement(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    ScriptStrArg settlement(st);
    CZRAQuery* q = nullptr;
    if (CheckSettlementAndClass(settlement.Text(), cls.Text(), "BuildingsInSettlement"))
        q = CZRBuildingsInSettlementQuery::FindOrCreate(settlement.Text(), cls.Text());
    PushQueryValue(st, q);
    return kNativeDone;
}

// which selects among inside, around and guarding. The three natives below differ only in that
// value and in the name used for error messages.
void UnitsOfSettlement(CScriptStack& st, int32_t which, const char* fn) {
    ScriptStrArg cls(st);
    ScriptStrArg settlement(st);
    CZRAQuery* q = nullptr;
    if (CheckSettlementAndClass(settlement.Text(), cls.Text(), fn))
        q = CZRUnitsInSettlementQuery::FindOrCreate(settlement.Text(), cls.Text(), which);
    PushQueryValue(st, q);
}

int UnitsInSettlement(CScriptStack& st, const ScriptOperand&) {
    return UnitsOfSettlement(st, kUnitsInSettlement, "UnitsInSettlement"), kNativeDone;
}
int UnitsAroundSettlement(CScriptStack& st, const ScriptOperand&) {
    return UnitsOfSettlement(st, kUnitsAroundSettlement, "UnitsAroundSettlement"), kNativeDone;
}
int UnitsGuardingSettlement(CScriptStack& st, const ScriptOperand&) {
    return UnitsOfSettlement(st, kUnitsGuardingSettlement, "UnitsGuardingSettlement"), kNativeDone;
}

void RelationObjs(CScriptStack& st, int32_t relation, const char* fn) {
    ScriptStrArg cls(st);
    const int32_t player = st.PopI32();
    CZRAQuery* q = nullptr;
    // This test must come first, because the player number indexes the players table below. The
    // query is given the id stored in that entry, not the number from the script.
    if (!IsScriptPlayerNumber(player)) ReportPlayerNumber(fn);
    else if (CheckClass(cls.Text(), fn))
        q = CZRPlayerFlagsQuery::FindOrCreate(GetWorld().State().players[player - 1].id, relation, cls.Text());
    PushQueryValue(st, q);
}

int EnemyObjs(CScriptStack& st, const ScriptOperand&) { return RelationObjs(st, kRelationEnemy, "EnemyObjs"), kNativeDone; }
int FriendlyObjs(CScriptStack& st, const ScriptOperand&) {
    return RelationObjs(st, kRelationFriendly, "FriendlyObjs"), kNativeDone;
}
int ControllableObjs(CScriptStack& st, const ScriptOperand&) {
    return RelationObjs(st, kRelationControllable, "ControllableObjs"), kNativeDone;
}

int AreaObjs(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    ScriptStrArg area(st);
    CZRAQuery* q = nullptr;
    CZRArea* a = GetAreaByName(area.Text());
    if (!a) {
        ReportNameNotFound("area", area.Text(), "AreaObjs");
    } else if (CheckClass(cls.Text(), "AreaObjs")) {
        // The query receives the area's shape rather than its name, so this branch picks the
        // circle or the rectangle kind to match.
        if (a->IsCircular()) q = CZRCircleAreaQuery::FindOrCreate(a->GetCircle(), cls.Text());
        else q = CZRRectAreaQuery::FindOrCreate(a->GetRect(), cls.Text());
    }
    PushQueryValue(st, q);
    return kNativeDone;
}

int ObjsInRect(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    TRect r;
    // A rectangle is a single parameter in the table but lies on the stack as four ints, popped in
    // reverse: bottom, right, top, left.
    r.bottom = st.PopI32();
    r.right = st.PopI32();
    r.top = st.PopI32();
    r.left = st.PopI32();
    CZRAQuery* q = nullptr;
    if (CheckClass(cls.Text(), "ObjsInRect")) q = CZRRectAreaQuery::FindOrCreate(TRectArea(r), cls.Text());
    PushQueryValue(st, q);
    return kNativeDone;
}

int ObjsInCircle(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    const int32_t radius = st.PopI32();
    const TPoint centre = PopScriptPoint(st);
    CZRAQuery* q = nullptr;
    // A list of classes goes through unchecked, so an unknown name inside it is not reported at
    // this point; a single name must be registered.
    if (IsClassList(cls.Text()) || CheckClass(cls.Text(), "ObjsInCircle"))
        q = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make(centre, radius), cls.Text());
    PushQueryValue(st, q);
    return kNativeDone;
}

// Shared by ObjsInSight, which passes -1 because its script form has no range, and ObjsInRange,
// which passes the script's number. The centre must be a script object: any other map object is
// reported as a bad first parameter.
void SightQuery(CScriptStack& st, ScriptRef obj, const char* cls, int32_t range, const char* fn) {
    auto* centre = ZrCast<CZRScriptObj>(ResolveObjRef(obj));
    CZRAQuery* q = nullptr;
    if (!centre) ReportInvalidParam(1, fn);
    else if (IsClassList(cls) || CheckClass(cls, fn)) q = CZRObjsInSightQuery::FindOrCreate(centre, cls, range);
    PushQueryValue(st, q);
}

int ObjsInSight(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    const ScriptRef obj = st.PopRef();
    SightQuery(st, obj, cls.Text(), -1, "ObjsInSight");
    return kNativeDone;
}

int ObjsInRange(CScriptStack& st, const ScriptOperand&) {
    const int32_t range = st.PopI32();
    ScriptStrArg cls(st);
    const ScriptRef obj = st.PopRef();
    SightQuery(st, obj, cls.Text(), range, "ObjsInRange");
    return kNativeDone;
}

int AttachedUnits(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cls(st);
    CZRMapObj* hero = ResolveObjRef(st.PopRef());
    CZRAQuery* q = nullptr;
    // This tests only that the object resolves; the hero type is asked for by the parameter type
    // in the table.
    if (!hero) ReportInvalidParam(1, "AttachedUnits");
    else if (CheckClass(cls.Text(), "AttachedUnits")) q = CZRAttachedUnitsQuery::FindOrCreate(hero, cls.Text());
    PushQueryValue(st, q);
    return kNativeDone;
}

int PartyQuery(CScriptStack& st, const ScriptOperand&) {
    PushQueryValue(st, CZRPartyQuery::Get());
    return kNativeDone;
}

// Has the same layout as MethodRow: params in script order, of which the first count are used. In
// this table ret is 0 for ReduceGroup and ModLevel, the two natives that push no result.
struct BuilderRow {
    const char* name;
    ScriptNative native;
    uint16_t ret;
    uint8_t count;
    uint16_t params[5];
};

// Registration order, frozen.
const BuilderRow kBuilderRows[] = {
    {"Group", Group, kTypeQuery, 1, {kTypeStr}},
    {"GetGroupSize", GetGroupSize, kTypeInt, 1, {kTypeStr}},
    {"SpawnGroup", SpawnGroup, kTypeObjList, 1, {kTypeStr}},
    {"SpawnGroupInHolder", SpawnGroupInHolder, kTypeObjList, 2, {kTypeStr, kTypeStr}},
    {"SpawnNamed", SpawnNamed, kTypeObj, 1, {kTypeStr}},
    {"ReduceGroup", ReduceGroup, 0, 1, {kTypeStr}},
    {"ModLevel", ModLevel, 0, 4, {kTypeStr, kTypeInt, kTypeInt, kTypeInt}},
    {"Union", Union, kTypeQuery, 2, {kTypeQuery, kTypeQuery}},
    {"Intersect", Intersect, kTypeQuery, 2, {kTypeQuery, kTypeQuery}},
    {"Substract", Substract, kTypeQuery, 2, {kTypeQuery, kTypeQuery}},
    {"ClassPlayerAreaObjs", ClassPlayerAreaObjs, kTypeQuery, 3, {kTypeStr, kTypeInt, kTypeStr}},
    {"ClassPlayerObjs", ClassPlayerObjs, kTypeQuery, 2, {kTypeStr, kTypeInt}},
    {"BuildingsInSettlement", BuildingsInSettlement, kTypeQuery, 2, {kTypeStr, kTypeStr}},
    {"UnitsInSettlement", UnitsInSettlement, kTypeQuery, 2, {kTypeStr, kTypeStr}},
    {"UnitsAroundSettlement", UnitsAroundSettlement, kTypeQuery, 2, {kTypeStr, kTypeStr}},
    {"UnitsGuardingSettlement", UnitsGuardingSettlement, kTypeQuery, 2, {kTypeStr, kTypeStr}},
    {"EnemyObjs", EnemyObjs, kTypeQuery, 2, {kTypeInt, kTypeStr}},
    {"FriendlyObjs", FriendlyObjs, kTypeQuery, 2, {kTypeInt, kTypeStr}},
    {"ControllableObjs", ControllableObjs, kTypeQuery, 2, {kTypeInt, kTypeStr}},
    {"AreaObjs", AreaObjs, kTypeQuery, 2, {kTypeStr, kTypeStr}},
    {"ObjsInRect", ObjsInRect, kTypeQuery, 2, {kTypeRect, kTypeStr}},
    {"ObjsInCircle", ObjsInCircle, kTypeQuery, 3, {kTypePoint, kTypeInt, kTypeStr}},
    {"ObjsInSight", ObjsInSight, kTypeQuery, 2, {kTypeObj, kTypeStr}},
    {"ObjsInRange", ObjsInRange, kTypeQuery, 3, {kTypeObj, kTypeStr, kTypeInt}},
    {"AttachedUnits", AttachedUnits, kTypeQuery, 2, {kTypeHero, kTypeStr}},
    {"PartyQuery", PartyQuery, kTypeQuery, 0, {}},
};

}  // namespace query_builders_detail

// The conversion lets a script pass a plain object where a query is expected, which opens the
// Query methods to single objects. The registration order is fixed, so new calls must not be
// slipped in between these. The result is 0 whatever happens.
uint32_t RegisterQueryFunctions(CScriptEngine& e) {
    e.RegisterConversion(kTypeObj, kTypeQuery, ObjToQueryValue, 5);
    RegisterModuleNatives(e, "RegisterQueryFunctions", query_builders_detail::kBuilderRows);
    RegisterQueryMethods(e);
    RegisterNamedObjFunctions(e);
    return 0;
}
