// The Query methods: orders, damage, healing, owners, experience, groups, holders and flags for
// every object of a query at once, and what scripts read about its objects.
//
// Each method takes the query's list once (after purging the dead where the method says so) and
// visits the handles in list order, passing over handles whose objects are gone. Methods that
// change group lists while they walk (erasing, removing from groups) walk a copy taken first.
// The command methods change nothing while the editor runs the map.
#include "game/queries/query_natives.h"

#include "engine/core/isqrt.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_dispatch.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "game/queries/party_query.h"
#include "game/queries/query.h"
#include "game/queries/query_script_values.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <vector>

namespace query_methods_detail {

using THandles = std::vector<uint16_t>;

// The query argument; null after the invalid-value message under the function text.
CZRAQuery* Valid(const ScriptQueryArg& q, const char* fn) {
    if (!q.query) ReportInvalidObject(fn);
    return q.query;
}

// The list's handles after the optional purge.
THandles ListOf(CZRAQuery* q, bool purge) {
    // The purge must come before the copy, or the handles it drops would still be walked. The
    // result is a vector by value, so a caller's loop holds no iterator into the query's own list.
    if (purge) q->RemoveDead();
    const TQueryList& l = q->GetList();
    return THandles(l.begin(), l.end());
}

CZRMapObj* ObjAt(uint16_t h) { return ResolveObjRef({h, 0}); }
// The typed lookups answer null for an object of another kind, so a caller's single test both
// skips missing objects and filters by type.
CZRScriptObj* ScriptObjAt(uint16_t h) { return ZrCast<CZRScriptObj>(ObjAt(h)); }
CZRUnit* UnitAt(uint16_t h) { return ZrCast<CZRUnit>(ObjAt(h)); }

bool EditMode() { return GetWorld().State().editor; }

// A class property; objects without a class, or without the property, read `fallback`.
int32_t ClassRadius(CZRMapObj* o) {
    // Three cases read 0: no class, no radius property, and a property left at kUnsetInt. The
    // distance code can therefore subtract the result without a test of its own.
    int32_t v = 0;
    CZRScriptClass* c = o->GetScriptClass();
    if (!c || !c->GetIntProperty("radius", &v) || v == kUnsetInt) return 0;
    return v;
}

// Squared distance modulo 2^32. A negative difference wraps, but its square comes out right: 2 - 5
// becomes 2^32 - 3, whose square is 9 again. The result is exact as long as the true sum stays
// below 2^32, and unsigned arithmetic keeps a larger one defined.
uint32_t Dist2(TPoint a, TPoint b) {
    const uint32_t dx = static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x);
    const uint32_t dy = static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y);
    return dx * dx + dy * dy;
}

// Buildings are passed over, as are objects that are no script objects. After the loop q may be
// gone, so it is touched again only once arg.IsAlive() has confirmed it; Damage follows the same
// rule.
int Erase(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::Erase");
    if (!q) return kNativeDone;
    // Erasing takes the object out of every group, this one among them: walk a copy.
    for (uint16_t h : ListOf(q, false))
        if (CZRScriptObj* o = ScriptObjAt(h); o && !(o->dwFlags & kMapObjBuilding)) o->Erase();
    // A named query goes with its object's name.
    if (arg.IsAlive()) q->RemoveDead();
    return kNativeDone;
}

// Scripts number players from 1 to 16 while objects take an index from 0 to 15, hence the minus
// one: player 3 becomes owner 2. The number is checked before the walk, so a refused one changes
// no owner.
int SetPlayer(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first, so the query, being the first parameter, is popped
    // at the end. The natives here pop their whole argument list before any early return, which
    // keeps the stack balanced on the failure paths too.
    const int32_t player = st.PopI32();
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::SetPlayer");
    if (!q) return kNativeDone;
    // The owner is an index into the player table: a number outside 1..16 must never reach it.
    if (!IsScriptPlayerNumber(player)) return ReportPlayerNumber("Query::SetPlayer"), kNativeDone;
    for (uint16_t h : ListOf(q, true))
        if (CZRScriptObj* o = ScriptObjAt(h)) o->SetPlayer(player - 1);
    return kNativeDone;
}

// Counts the objects for which Damage answered true; those already dead are neither hit nor
// counted. The count is pushed even for an invalid query, where it is 0, because the row in
// kMethodRows promises the script an int.
int Damage(CScriptStack& st, const ScriptOperand&) {
    const int32_t amount = st.PopI32();
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::Damage");
    int32_t killed = 0;
    if (q) {
        for (uint16_t h : ListOf(q, false))
            if (CZRScriptObj* o = ScriptObjAt(h); o && !o->IsDead() && o->Damage(amount)) ++killed;
        // Death may erase an object at once, and a named query goes with its object's name.
        if (arg.IsAlive()) q->RemoveDead();
    }
    st.PushI32(killed);
    return kNativeDone;
}

int Heal(CScriptStack& st, const ScriptOperand&) {
    const int32_t amount = st.PopI32();
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::Heal");
    if (!q) return kNativeDone;
    for (uint16_t h : ListOf(q, true))
        if (CZRScriptObj* o = ScriptObjAt(h); o && !o->IsDead()) {
            // Added in 64 bits so that a large amount cannot overflow, then capped at maxhealth:
            // 90 plus 30 with a maximum of 100 gives 100.
            const int64_t healed = static_cast<int64_t>(o->health) + amount;
            o->SetHealth(static_cast<int32_t>(std::min<int64_t>(o->maxhealth, healed)));
        }
    return kNativeDone;
}

int AddDefCmd(CScriptStack& st, const ScriptOperand&) {
    const bool modifier = st.PopU8() != 0;
    const bool replace = st.PopU8() != 0;
    const ScriptRef target = st.PopRef();
    const TPoint pt = PopScriptPoint(st);
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::AddDefCmd");
    if (!q) return kNativeDone;
    // A target that does not resolve becomes the null handle and the order still goes out with its
    // point. One DispatchDefaultCmd call takes the whole list, unlike the named commands, which
    // are created object by object.
    const uint16_t th = ResolveObjRef(target) ? target.handle : kNullScriptHandle;
    DispatchDefaultCmd(ListOf(q, true), pt, th, replace, modifier, -1);
    return kNativeDone;
}

int IsValid(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::IsValid");
    PushScriptBool(st, q && q->IsValid());
    return kNativeDone;
}

// An invalid query reads as holding nothing: 0 here, true from IsEmpty, false from Contains. These
// three purge before they read, so a script does not see members that RemoveDead would drop.
int Count(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::count");
    st.PushI32(q ? static_cast<int32_t>(ListOf(q, true).size()) : 0);
    return kNativeDone;
}

int IsEmpty(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::IsEmpty");
    if (q) q->RemoveDead();
    PushScriptBool(st, !q || q->IsEmpty());
    return kNativeDone;
}

int Contains(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef obj = st.PopRef();
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::Contains");
    if (q) q->RemoveDead();
    PushScriptBool(st, q && q->Contains(obj.handle));
    return kNativeDone;
}

int ClearCommands(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::ClearCommands");
    if (!q || EditMode()) return kNativeDone;
    for (uint16_t h : ListOf(q, true))
        if (CZRScriptObj* o = ScriptObjAt(h)) o->ClearCommands(false);
    return kNativeDone;
}

int KillCommand(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::KillCommand");
    if (!q || EditMode()) return kNativeDone;
    for (uint16_t h : ListOf(q, true))
        if (CZRScriptObj* o = ScriptObjAt(h)) o->KillCommand(0);
    return kNativeDone;
}

// One command for every object of the list. set: the queued commands go first, the new one is
// queued behind the running one, and the running one is then ended. missing: the format of the
// message (or log line, log) when the object's class has no such command.
struct TCmdOrder {
    bool set = false;
    // Counts only when set is false; OrderOne passes false to PushCommand for a set order.
    bool front = false;
    // Borrowed text: the string argument it comes from must outlive the order.
    const char* cmd = "";
    // Tells which target goes with the command: 0 none, 1 the point args.pt, 2 the object handle
    // args.target.
    int shape = 0;
    TCmdArgs args;
    const char* missing = "";
    bool log = false;
};

// args comes apart from the order so that CommandOffset can share one order and still give each
// object its own point. With set, the queue is cleared and the running command ended even when the
// class has no such command, so the old orders go in that case too.
void OrderOne(CZRScriptObj* o, const TCmdOrder& order, const TCmdArgs& args) {
    if (order.set) o->ClearCommands(false);
    if (CZRCmd* c = CZRCmd::Create(o, order.cmd, order.shape, args)) {
        // The new command belongs to this function until PushCommand accepts it, so a refused one
        // has to be deleted here.
        if (!o->PushCommand(c, order.set ? false : order.front)) delete c;
    } else if (order.log) {
        QueryLogLine(order.missing, order.cmd);
    } else {
        ReportScriptErrorf(order.missing, order.cmd);
    }
    if (order.set) o->KillCommand(0);
}

void OrderAll(CZRAQuery* q, const TCmdOrder& order) {
    for (uint16_t h : ListOf(q, true))
        if (CZRScriptObj* o = ScriptObjAt(h)) OrderOne(o, order, order.args);
}

// The forms without target and with a point share this path; fn is the function text.
void Command(CScriptStack& st, bool set, int shape, const char* fn) {
    TCmdOrder order;
    order.set = set;
    order.shape = shape;
    // Pops run from the last parameter back: point, command name, front flag, query. The point
    // exists only for shape 1 and the flag only in the AddCommand forms; popping either where the
    // script did not push it would eat into the arguments before it.
    if (shape == 1) order.args.pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    if (!set) order.front = st.PopU8() != 0;
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, fn);
    if (!q || EditMode()) return;
    // cmd lives until this function returns, so the text that order.cmd points to outlasts
    // OrderAll.
    order.cmd = cmd.Text();
    order.missing = set ? "Query::SetCommand - Command %s not found" : "Query::AddCommand - Command %s not found";
    OrderAll(q, order);
}

// A target that does not resolve is reported before the editor check, so that error shows in the
// editor as well. A command missing from an object's class goes to the log here, while the forms
// without a target or with a point raise a script error.
void CommandObj(CScriptStack& st, bool set) {
    const char* fn = set ? "Query::SetCommand" : "Query::AddCommand";
    const ScriptRef target = st.PopRef();
    ScriptStrArg cmd(st);
    TCmdOrder order;
    order.set = set;
    if (!set) order.front = st.PopU8() != 0;
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, fn);
    if (!q) return;
    if (!ResolveObjRef(target)) return ReportInvalidParam(2, fn);
    if (EditMode()) return;
    order.cmd = cmd.Text();
    order.shape = 2;
    order.args.target = target.handle;
    order.missing = set ? "Query::SetCommandObject - Command %s not found" : "Query::AddCommandObject - Command %s not found";
    order.log = true;
    OrderAll(q, order);
}

int AddCommandVoid(CScriptStack& st, const ScriptOperand&) { return Command(st, false, 0, "Query::AddCommand"), kNativeDone; }
int AddCommandPoint(CScriptStack& st, const ScriptOperand&) {
    return Command(st, false, 1, "Query::AddCommand"), kNativeDone;
}
int AddCommandObj(CScriptStack& st, const ScriptOperand&) { return CommandObj(st, false), kNativeDone; }
int SetCommandVoid(CScriptStack& st, const ScriptOperand&) { return Command(st, true, 0, "Query::SetCommand"), kNativeDone; }
int SetCommandPoint(CScriptStack& st, const ScriptOperand&) {
    return Command(st, true, 1, "Query::SetCommand"), kNativeDone;
}
int SetCommandObj(CScriptStack& st, const ScriptOperand&) { return CommandObj(st, true), kNativeDone; }

// Point commands that keep the formation: each object goes to its own position plus the offset
// that moves the objects' centre to the point.
void CommandOffset(CScriptStack& st, bool set) {
    const char* fn = set ? "Query::SetCommandOffset" : "Query::AddCommandOffset";
    const TPoint pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    TCmdOrder order;
    order.set = set;
    if (!set) order.front = st.PopU8() != 0;
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, fn);
    if (!q || EditMode()) return;
    // One copy serves both walks, so the centre is worked out from the same handles that are then
    // visited to give orders.
    const THandles list = ListOf(q, true);
    // Unsigned sums and division, as every peer computes them.
    uint32_t n = static_cast<uint32_t>(list.size());
    uint32_t sx = 0, sy = 0;
    for (uint16_t h : list) {
        if (CZRMapObj* o = ObjAt(h)) {
            sx += static_cast<uint32_t>(o->GetPos().x);
            sy += static_cast<uint32_t>(o->GetPos().y);
        } else {
            // A handle without an object also leaves the divisor, so n ends up counting just the
            // positions that were summed.
            --n;
        }
    }
    TPoint centre{0, 0};
    // With n at 0 the division is skipped and centre stays at the origin, which does no harm
    // because the loop below then has no object to order.
    if (n != 0) centre = TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
    // Objects at (100, 100) and (300, 100) have their centre at (200, 100). For the point (500,
    // 400) the offset is (300, 300), so they are sent to (400, 400) and (600, 400), still 200
    // apart.
    const TPoint offset{pt.x - centre.x, pt.y - centre.y};
    order.cmd = cmd.Text();
    order.shape = 1;
    order.missing = set ? "Query::SetCommandOffset - Command %s not found" : "Query::AddCommandOffset - Command %s not found";
    for (uint16_t h : list) {
        CZRScriptObj* o = ScriptObjAt(h);
        if (!o) continue;
        TCmdArgs args;
        args.pt = TPoint{o->GetPos().x + offset.x, o->GetPos().y + offset.y};
        // The offset can carry an outlying object past the map's edge even when the point itself
        // lies inside. The set form pulls such a goal back; the add form passes it on as computed.
        if (set) args.pt = ClampToMapBounds(args.pt);
        OrderOne(o, order, args);
    }
}

int AddCommandOffset(CScriptStack& st, const ScriptOperand&) { return CommandOffset(st, false), kNativeDone; }
int SetCommandOffset(CScriptStack& st, const ScriptOperand&) { return CommandOffset(st, true), kNativeDone; }

int GetObjList(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::GetObjList");
    // Made before the query is looked at, so an invalid query hands the script an empty list
    // rather than none.
    ObjList* l = NewObjList();
    if (q)
        for (uint16_t h : ListOf(q, true)) l->Handles().push_back(h);
    PushObjListValue(st, l);
    return kNativeDone;
}

int DistributeExperience(CScriptStack& st, const ScriptOperand&) {
    const int32_t amount = st.PopI32();
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::GiveExperience");
    if (!q) return kNativeDone;
    const THandles list = ListOf(q, true);
    // This return also keeps the two divisions below from dividing by zero.
    if (list.empty()) return kNativeDone;
    // Signed shares: taking experience away must not wrap into a huge gain.
    const int32_t n = static_cast<int32_t>(list.size());
    // Division rounds toward zero and the remainder takes the sign of amount. Ten points for three
    // units give share 3 and rest 1, so the first gets 4 and the others 3; minus ten gives -3 and
    // -1, so the first loses 4 and the others 3.
    const int32_t share = amount / n;
    int32_t rest = amount % n;
    for (uint16_t h : list) {
        CZRUnit* u = UnitAt(h);
        if (!u || !(u->dwFlags & kMapObjUnit)) continue;
        // Added in 64 bits and clamped, so a unit near either 32-bit limit stops there instead of
        // wrapping round.
        const int64_t exp = int64_t{u->GetExperience()} + share + rest;
        u->SetExperience(static_cast<int32_t>(std::clamp<int64_t>(exp, INT32_MIN, INT32_MAX)), true);
        // The remainder is paid once, to the first unit reached. Handles skipped above do not use
        // it up.
        rest = 0;
    }
    return kNativeDone;
}

void SendToArea(CScriptStack& st, const char* cmd) {
    ScriptStrArg name(st);
    ScriptQueryArg arg(st);
    const char* fn = "Query::AttackArea or Query::MoveToArea";
    CZRAQuery* q = Valid(arg, fn);
    if (!q) return;
    // The area is looked up before any object is touched, so an unknown name leaves the present
    // orders as they are.
    CZRArea* area = GetAreaByName(name.Text());
    if (!area) return ReportNameNotFound("area", name.Text(), fn);
    for (uint16_t h : ListOf(q, true)) {
        CZRScriptObj* o = ScriptObjAt(h);
        if (!o || o->IsDead()) continue;
        TCmdArgs args;
        // Picked anew for each object, so the list is not sent to one shared spot.
        args.pt = PickRandomPointInArea(area, 20);
        o->ClearCommands(false);
        if (CZRCmd* c = CZRCmd::Create(o, cmd, 1, args))
            if (!o->PushCommand(c, true)) delete c;
        o->KillCommand(0);
    }
}

int AttackArea(CScriptStack& st, const ScriptOperand&) { return SendToArea(st, "advance"), kNativeDone; }
int MoveToArea(CScriptStack& st, const ScriptOperand&) { return SendToArea(st, "move"), kNativeDone; }

// The object of the list nearest to `dist` (strictly smaller wins, so the first of equals).
template <class F> void PushNearest(CScriptStack& st, CZRAQuery* q, F dist) {
    // The starting value is also the search limit: an object at a distance of 10000000 or more is
    // not found. With nothing found, or an invalid query, the null handle is pushed.
    int64_t best = 10000000;
    uint16_t found = kNullScriptHandle;
    if (q)
        for (uint16_t h : ListOf(q, true))
            if (CZRMapObj* o = ObjAt(h)) {
                const int64_t d = dist(o);
                if (d < best) best = d, found = h;
            }
    PushObjValue(st, found);
}

int NearestToPoint(CScriptStack& st, const ScriptOperand&) {
    const TPoint pt = PopScriptPoint(st);
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::NearestObj");
    // Measures to the object's edge, not its centre. The root is widened to signed 64 bits before
    // the radius comes off, so a point inside the radius gives a negative value: 50 away with
    // radius 60 counts as -10 and beats an object 5 away with radius 0.
    PushNearest(st, q, [&](CZRMapObj* o) { return int64_t{ISqrt(Dist2(o->GetPos(), pt))} - ClassRadius(o); });
    return kNativeDone;
}

int NearestToObj(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* target = ResolveObjRef(st.PopRef());
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::NearestObj");
    // Clearing q keeps the lambda below from touching a null target, since PushNearest calls dist
    // only when it has a query. When both arguments are bad, only the query is reported.
    if (q && !target) {
        ReportInvalidParam(1, "Query::NearestObj");
        q = nullptr;
    }
    PushNearest(st, q, [&](CZRMapObj* o) {
        // Both radii come off, which leaves the gap between the two edges: centres 100 apart with
        // radii 30 and 20 give 50.
        return int64_t{ISqrt(Dist2(o->GetPos(), target->GetPos()))} - ClassRadius(o) - ClassRadius(target);
    });
    return kNativeDone;
}

int AddToGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::AddToGroup");
    if (!q) return kNativeDone;
    // Copied before the group is changed, because the query may be that very group. The group is
    // created even when this list turns out empty.
    const THandles list = ListOf(q, true);
    CZRGroupQuery* g = FindOrCreateGroup(name.Text());
    for (uint16_t h : list) g->AddHandle(h);
    return kNativeDone;
}

int RemoveFromGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::RemoveFromGroup");
    if (!q) return kNativeDone;
    const THandles list = ListOf(q, true);
    CZRGroupQuery* g = GetGroupRegistry().FindGroup(name.Text());
    // Unlike AddToGroup, an unknown name is an error here and creates no group.
    if (!g) return ReportNameNotFound("group", name.Text(), "Query::RemoveFromGroup"), kNativeDone;
    for (uint16_t h : list) g->RemoveObj(h);
    return kNativeDone;
}

int RemoveFromAllGroups(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::RemoveFromAllGroups");
    if (!q) return kNativeDone;
    const THandles list = ListOf(q, true);
    // Each group once, in handle order (never by address: the order must be the same on every
    // computer, even if it does not change the result).
    std::vector<CZRGroupQuery*> groups;
    GetGroupRegistry().ForEachEntry([&](const std::string&, CZRAQuery* e) {
        if (auto* g = ZrCast<CZRGroupQuery>(e)) groups.push_back(g);
    });
    std::sort(groups.begin(), groups.end(),
              [](const CZRGroupQuery* a, const CZRGroupQuery* b) { return a->GetHandle() < b->GetHandle(); });
    // unique drops only equal neighbours, so it relies on the sort above. A group registered under
    // two names enters the vector twice, and sorting by handle puts the two equal pointers side by
    // side.
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    for (CZRGroupQuery* g : groups)
        for (uint16_t h : list) g->RemoveObj(h);
    return kNativeDone;
}

int Face(CScriptStack& st, const ScriptOperand&) {
    const TPoint pt = PopScriptPoint(st);
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::Face");
    if (!q) return kNativeDone;
    for (uint16_t h : ListOf(q, false)) {
        CZRMapObj* o = ObjAt(h);
        if (!o) continue;
        o->FinishAnim();
        o->FacePoint(pt);
        // Turning works on any map object, while commands are cleared through CZRScriptObj, hence
        // the second, narrower cast.
        if (auto* so = ZrCast<CZRScriptObj>(o)) so->ClearCommands(true);
    }
    return kNativeDone;
}

int SetFood(CScriptStack& st, const ScriptOperand&) {
    const int32_t amount = st.PopI32();
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::SetFood");
    if (!q) return kNativeDone;
    // Zero passes this test. The check stands before the walk, so a refused amount changes no
    // unit.
    if (amount < 0) return ReportScriptError("Query::SetFood: the parameter should be positive!"), kNativeDone;
    // SetFood sets the carries-food flag with the amount.
    for (uint16_t h : ListOf(q, false))
        if (CZRUnit* u = UnitAt(h)) u->SetFood(amount);
    return kNativeDone;
}

int InHolder(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::InHolder");
    // Units are matched by holder handle, not by position. An invalid query and an unknown
    // settlement are both reported and still push 0.
    int32_t count = 0;
    if (q) {
        if (CZRSettlement* s = FindQuerySettlement(name.Text())) {
            for (uint16_t h : ListOf(q, false))
                if (CZRUnit* u = UnitAt(h); u && u->GetHolderHandle() == s->GetHolderHandle()) ++count;
        } else {
            ReportNameNotFound("settlement", name.Text(), "Query::InHolder");
        }
    }
    st.PushI32(count);
    return kNativeDone;
}

int AddToHolder(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::AddToHolder");
    if (!q) return kNativeDone;
    CZRSettlement* s = FindQuerySettlement(name.Text());
    if (!s) return ReportNameNotFound("settlement", name.Text(), "Query::AddToHolder"), kNativeDone;
    // A settlement without a holder gives the units nothing to enter, so the call ends without a
    // message.
    if (s->GetHolderHandle() == kNullScriptHandle) return kNativeDone;
    for (uint16_t h : ListOf(q, false))
        if (CZRUnit* u = UnitAt(h)) u->EnterHolder(s->GetHolderHandle(), true);
    return kNativeDone;
}

int GetAverageDirection(CScriptStack& st, const ScriptOperand&) {
    ScriptQueryArg arg(st);
    CZRAQuery* q = Valid(arg, "Query::GetAverageDirection");
    TPoint avg{0, 0};
    if (q) {
        int64_t sx = 0, sy = 0, n = 0;
        for (uint16_t h : ListOf(q, false))
            if (CZRMapObj* o = ObjAt(h)) sx += o->GetDir().x, sy += o->GetDir().y, ++n;
        // n counts objects that still exist, so a list of nothing but stale handles is reported as
        // empty too, and (0, 0) is pushed. Otherwise each axis is averaged with rounding toward
        // zero: (10, 0) and (5, 3) give (7, 1).
        if (n == 0) ReportEmptyQuery("Query::GetAverageDirection");
        else avg = TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
    }
    PushScriptPoint(st, avg);
    return kNativeDone;
}

// The flag methods first refuse an empty list.
CZRAQuery* NonEmpty(const ScriptQueryArg& arg, const char* fn, THandles* list) {
    CZRAQuery* q = Valid(arg, fn);
    if (!q) return nullptr;
    *list = ListOf(q, false);
    // The test is on stored handles, since this list was not purged: one whose objects are all
    // gone passes it, and the callers then skip those handles one by one.
    if (list->empty()) {
        ReportEmptyQuery(fn);
        return nullptr;
    }
    return q;
}

int SetParty(CScriptStack& st, const ScriptOperand&) {
    const bool on = st.PopU8() != 0;
    ScriptQueryArg arg(st);
    THandles list;
    if (!NonEmpty(arg, "Query::SetParty", &list)) return kNativeDone;
    // The walk goes over the copy from NonEmpty, which matters when the query is the party itself
    // and its own list changes with each step.
    for (uint16_t h : list)
        if (UnitAt(h)) {
            if (on) AddToParty(h);
            else RemoveFromParty(h);
        }
    return kNativeDone;
}

int SetMessengerStatus(CScriptStack& st, const ScriptOperand&) {
    const bool on = st.PopU8() != 0;
    ScriptQueryArg arg(st);
    THandles list;
    if (!NonEmpty(arg, "Query::SetMessengerStatus", &list)) return kNativeDone;
    for (uint16_t h : list) {
        CZRScriptObj* o = ScriptObjAt(h);
        if (!o || o->IsDead()) continue;
        // Both keep the grid cell's flags right: set marks the cell, clear recomputes it.
        if (on) o->SetMapFlags(kMapObjInvulnerable);
        else o->ClearObjFlags(kMapObjInvulnerable);
    }
    return kNativeDone;
}

int SetFeeding(CScriptStack& st, const ScriptOperand&) {
    const bool on = st.PopU8() != 0;
    ScriptQueryArg arg(st);
    THandles list;
    if (!NonEmpty(arg, "Query::SetFeeding", &list)) return kNativeDone;
    // Units already dead keep the setting they had.
    for (uint16_t h : list)
        if (CZRUnit* u = UnitAt(h); u && !u->IsDead()) u->SetEats(on);
    return kNativeDone;
}

// Marks a type as passed by reference. The assignment row needs this for its left side, the query
// variable that receives the value.
constexpr uint16_t Ref(uint16_t t) { return static_cast<uint16_t>(t | kTypeRef); }

// One script signature. ret is 0 for natives that push nothing, and count tells how many of the
// five params are filled. Params stand in script order, the reverse of the order in which the
// native pops them. Rows may share a name when their parameters differ, and one native may serve
// two names, as with NearestObj.
struct MethodRow {
    const char* name;
    ScriptNative native;
    uint16_t ret;
    uint8_t count;
    uint16_t params[5];
};

// Registration order, frozen.
const MethodRow kMethodRows[] = {
    {"Query::Erase", Erase, 0, 1, {kTypeQuery}},
    {"Query::SetPlayer", SetPlayer, 0, 2, {kTypeQuery, kTypeInt}},
    {"Query::Damage", Damage, kTypeInt, 2, {kTypeQuery, kTypeInt}},
    {"Query::Heal", Heal, 0, 2, {kTypeQuery, kTypeInt}},
    {"Query::AddDefCmd", AddDefCmd, 0, 5, {kTypeQuery, kTypePoint, kTypeObj, kTypeBool, kTypeBool}},
    {"Query::IsValid", IsValid, kTypeBool, 1, {kTypeQuery}},
    {"=", QueryValueAssign, 0, 2, {Ref(kTypeQuery), kTypeQuery}},
    {"Query::count", Count, kTypeInt, 1, {kTypeQuery}},
    {"Query::IsEmpty", IsEmpty, kTypeBool, 1, {kTypeQuery}},
    {"Query::Contains", Contains, kTypeBool, 2, {kTypeQuery, kTypeObj}},
    {"Query::ClearCommands", ClearCommands, 0, 1, {kTypeQuery}},
    {"Query::KillCommand", KillCommand, 0, 1, {kTypeQuery}},
    {"Query::AddCommand", AddCommandVoid, 0, 3, {kTypeQuery, kTypeBool, kTypeStr}},
    {"Query::AddCommand", AddCommandPoint, 0, 4, {kTypeQuery, kTypeBool, kTypeStr, kTypePoint}},
    {"Query::AddCommand", AddCommandObj, 0, 4, {kTypeQuery, kTypeBool, kTypeStr, kTypeObj}},
    {"Query::AddCommandOffset", AddCommandOffset, 0, 4, {kTypeQuery, kTypeBool, kTypeStr, kTypePoint}},
    {"Query::SetCommand", SetCommandVoid, 0, 2, {kTypeQuery, kTypeStr}},
    {"Query::SetCommand", SetCommandPoint, 0, 3, {kTypeQuery, kTypeStr, kTypePoint}},
    {"Query::SetCommand", SetCommandObj, 0, 3, {kTypeQuery, kTypeStr, kTypeObj}},
    {"Query::SetCommandOffset", SetCommandOffset, 0, 3, {kTypeQuery, kTypeStr, kTypePoint}},
    {"Query::GetObjList", GetObjList, kTypeObjList, 1, {kTypeQuery}},
    {"DistributeExperience", DistributeExperience, 0, 2, {kTypeQuery, kTypeInt}},
    {"AttackArea", AttackArea, 0, 2, {kTypeQuery, kTypeStr}},
    {"MoveToArea", MoveToArea, 0, 2, {kTypeQuery, kTypeStr}},
    {"NearestObj", NearestToPoint, kTypeObj, 2, {kTypeQuery, kTypePoint}},
    {"NearestObj", NearestToObj, kTypeObj, 2, {kTypeQuery, kTypeObj}},
    {"Query::NearestObj", NearestToPoint, kTypeObj, 2, {kTypeQuery, kTypePoint}},
    {"Query::NearestObj", NearestToObj, kTypeObj, 2, {kTypeQuery, kTypeObj}},
    {"Query::AddToGroup", AddToGroup, 0, 2, {kTypeQuery, kTypeStr}},
    {"Query::RemoveFromGroup", RemoveFromGroup, 0, 2, {kTypeQuery, kTypeStr}},
    {"Query::RemoveFromAllGroups", RemoveFromAllGroups, 0, 1, {kTypeQuery}},
    {"Query::Face", Face, 0, 2, {kTypeQuery, kTypePoint}},
    {"Query::SetFood", SetFood, 0, 2, {kTypeQuery, kTypeInt}},
    {"Query::InHolder", InHolder, kTypeInt, 2, {kTypeQuery, kTypeStr}},
    {"Query::AddToHolder", AddToHolder, 0, 2, {kTypeQuery, kTypeStr}},
    {"Query::GetAverageDirection", GetAverageDirection, kTypePoint, 1, {kTypeQuery}},
    {"Query::SetParty", SetParty, 0, 2, {kTypeQuery, kTypeBool}},
    {"Query::SetMessengerStatus", SetMessengerStatus, 0, 2, {kTypeQuery, kTypeBool}},
    {"Query::SetFeeding", SetFeeding, 0, 2, {kTypeQuery, kTypeBool}},
};

}  // namespace query_methods_detail

// RegisterQueryFunctions calls this after registering its own table, so these rows follow the
// builder rows.
void RegisterQueryMethods(CScriptEngine& e) {
    RegisterModuleNatives(e, "RegisterQueryMethods", query_methods_detail::kMethodRows);
}
