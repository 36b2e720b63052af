// The ObjList natives that act on the listed objects: commands, facing, owner, dead entries.
//
// The command natives do nothing while the game is being torn down, and work through a private
// copy of the list taken at the call, so an object that leaves the list while it is commanded
// (by dying) does not disturb the loop. Dead entries are skipped and reported once at the end.
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_dispatch.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_natives_impl.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"

#include <cstdio>
#include <vector>

namespace {

// A null list gives an empty copy, so the natives that loop over it do nothing for an invalid list
// and need no test of their own.
std::vector<uint16_t> Snapshot(const ScriptListArg& l) {
    if (!l.list) return {};
    return std::vector<uint16_t>(l.list->Handles().begin(), l.list->Handles().end());
}

// Null both for a handle that no longer resolves and for a map object that is not a script object;
// callers skip the two alike. A dead object is still returned.
CZRScriptObj* ScriptObjAt(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef({handle, 0});
    return o ? ZrCast<CZRScriptObj>(o) : nullptr;
}

// Calls f on every live script object of the list; reports dead ones once with `deadText`.
template <class F> void ForLive(const ScriptListArg& l, const char* deadText, F f) {
    bool dead = false;
    for (uint16_t h : Snapshot(l)) {
        CZRScriptObj* o = ScriptObjAt(h);
        // Missing objects are passed over in silence; only those that resolve and are dead set the
        // flag for the report.
        if (!o) continue;
        if (o->IsDead()) {
            dead = true;
            continue;
        }
        f(o);
    }
    if (dead) ReportScriptError(deadText);
}

// Sum of the positions of the existing objects over their number; (0, 0) for none.
TPoint ListCentre(const ScriptListArg& l) {
    // 64-bit sums keep many large coordinates from overflowing. Objects at (100, 100) and (200,
    // 100) give (150, 100). A handle listed twice weighs twice, and a dead object counts as long
    // as its handle resolves.
    int64_t sx = 0, sy = 0, n = 0;
    for (uint16_t h : Snapshot(l))
        if (CZRMapObj* o = ResolveObjRef({h, 0})) {
            sx += o->GetPos().x, sy += o->GetPos().y, ++n;
        }
    if (n == 0) return TPoint{0, 0};
    return TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
}

// shape goes with the field of args that the caller filled: 0 for none, 1 for pt, 2 for target.
// form only completes the names in the error texts.
void AddCommands(const ScriptListArg& l, bool next, const char* cmd, int shape, const TCmdArgs& args,
                 const char* form) {
    char dead[96], missing[96];
    std::snprintf(dead, sizeof dead, "ObjList::AddCommand%s dead units in obj list", form);
    // The doubled %% survives this pass as a plain %s, which ReportScriptErrorf fills with cmd
    // later. With form "Void" the result is "ObjList::AddCommandVoid - Command %s not found".
    std::snprintf(missing, sizeof missing, "ObjList::AddCommand%s - Command %%s not found", form);
    ForLive(l, dead, [&](CZRScriptObj* o) {
        // Each object gets a command of its own. An unknown name is therefore found out per
        // object, and reported once for every live one.
        CZRCmd* c = CZRCmd::Create(o, cmd, shape, args);
        if (!c) return ReportScriptErrorf(missing, cmd);
        // A refused command still belongs to this code and must be deleted here; an accepted one
        // must not be touched again.
        if (!o->PushCommand(c, next)) delete c;
    });
}

void SetCommands(const ScriptListArg& l, const char* cmd, int shape, const TCmdArgs& args, const char* form) {
    char dead[96], missing[96];
    std::snprintf(dead, sizeof dead, "ObjList::SetCommand%s dead units in obj list", form);
    std::snprintf(missing, sizeof missing, "ObjList::SetCommand%s - Command %%s not found", form);
    ForLive(l, dead, [&](CZRScriptObj* o) {
        // The order matters: the queue is cleared first so that it cannot take the new command
        // with it, and KillCommand comes last, when the new command is already queued. Both run
        // even if the command name is unknown, so the object loses its old orders in that case
        // too.
        o->ClearCommands(false);
        if (CZRCmd* c = CZRCmd::Create(o, cmd, shape, args)) {
            if (!o->PushCommand(c, false)) delete c;
        } else {
            ReportScriptErrorf(missing, cmd);
        }
        o->KillCommand(0);
    });
}

}  // namespace

// The argument is popped before the teardown test, here and in the natives below, so that the
// script stack is left the same whether or not anything is done.
int ListKillCommand(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg l(st);
    if (!GetWorld().State().teardown)
        ForLive(l, "ObjList::KillCommand dead units in obj list", [](CZRScriptObj* o) { o->KillCommand(0); });
    return kNativeDone;
}

int ListClearCommands(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg l(st);
    if (!GetWorld().State().teardown)
        ForLive(l, "ObjList::ClearCommands dead units in obj list", [](CZRScriptObj* o) { o->ClearCommands(false); });
    return kNativeDone;
}

// Arguments are popped in reverse: the name, then the flag, then the list. Changing the order of
// these lines would read the wrong values.
int ListAddCommandVoid(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cmd(st);
    bool next = st.PopU8() != 0;
    ScriptListArg l(st);
    if (!GetWorld().State().teardown) AddCommands(l, next, cmd.Text(), 0, TCmdArgs(), "Void");
    return kNativeDone;
}

int ListAddCommandPoint(CScriptStack& st, const ScriptOperand&) {
    TCmdArgs args;
    args.pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    bool next = st.PopU8() != 0;
    ScriptListArg l(st);
    if (!GetWorld().State().teardown) AddCommands(l, next, cmd.Text(), 1, args, "Point");
    return kNativeDone;
}

int ListAddCommandObj(CScriptStack& st, const ScriptOperand&) {
    ScriptRef target = st.PopRef();
    ScriptStrArg cmd(st);
    bool next = st.PopU8() != 0;
    ScriptListArg l(st);
    if (GetWorld().State().teardown) return kNativeDone;
    // The target is checked once, before any object is commanded, so a bad one changes nothing. It
    // is parameter 3 because the flag and the name come before it.
    if (!ResolveObjRef(target)) {
        ReportInvalidParam(3, "ObjList::AddCommand");
        return kNativeDone;
    }
    TCmdArgs args;
    args.target = target.handle;
    AddCommands(l, next, cmd.Text(), 2, args, "Object");
    return kNativeDone;
}

namespace {
// pt plus each object's offset from the list's centre; clamped to the map when asked.
void OffsetCommands(const ScriptListArg& l, bool set, bool next, const char* cmd, TPoint pt) {
    // Taken once before the loop, so commands that move or kill objects cannot shift the centre
    // for those that follow.
    TPoint centre = ListCentre(l);
    char dead[96], missing[96];
    std::snprintf(dead, sizeof dead, "ObjList::%s dead units in obj list",
                  set ? "SetCommandPointOffset" : "AddCommandPointOffset");
    std::snprintf(missing, sizeof missing, "ObjList::%s - Command %%s not found",
                  set ? "SetCommandPointOffset" : "AddCommandPointOffset");
    ForLive(l, dead, [&](CZRScriptObj* o) {
        TCmdArgs args;
        TPoint p = o->GetPos();
        // Keeps the formation: objects at (100, 100) and (300, 100) have the centre (200, 100), so
        // for pt (1000, 500) they are sent to (900, 500) and (1100, 500).
        args.pt = TPoint{pt.x + (p.x - centre.x), pt.y + (p.y - centre.y)};
        if (set) {
            // Only the set form clamps. An object near the edge of the group may then end up
            // closer to the others than its offset says.
            args.pt = ClampToMapBounds(args.pt);
            o->ClearCommands(false);
        }
        if (CZRCmd* c = CZRCmd::Create(o, cmd, 1, args)) {
            if (!o->PushCommand(c, set ? false : next)) delete c;
        } else {
            ReportScriptErrorf(missing, cmd);
        }
        if (set) o->KillCommand(0);
    });
}
}  // namespace

int ListAddCommandOffset(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    bool next = st.PopU8() != 0;
    ScriptListArg l(st);
    if (!GetWorld().State().teardown) OffsetCommands(l, false, next, cmd.Text(), pt);
    return kNativeDone;
}

int ListSetCommandVoid(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cmd(st);
    ScriptListArg l(st);
    if (!GetWorld().State().teardown) SetCommands(l, cmd.Text(), 0, TCmdArgs(), "Void");
    return kNativeDone;
}

int ListSetCommandPoint(CScriptStack& st, const ScriptOperand&) {
    TCmdArgs args;
    args.pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    ScriptListArg l(st);
    if (!GetWorld().State().teardown) SetCommands(l, cmd.Text(), 1, args, "Point");
    return kNativeDone;
}

int ListSetCommandObj(CScriptStack& st, const ScriptOperand&) {
    ScriptRef target = st.PopRef();
    ScriptStrArg cmd(st);
    ScriptListArg l(st);
    if (GetWorld().State().teardown) return kNativeDone;
    // The list is tested before the target, so a call with both invalid gives one message, the one
    // about the list.
    if (!l.list) {
        ReportScriptError("The function 'ObjList::SetCommand' called for an uninitialized or invalid object.");
        return kNativeDone;
    }
    if (!ResolveObjRef(target)) {
        ReportInvalidParam(2, "ObjList::SetCommand");
        return kNativeDone;
    }
    TCmdArgs args;
    args.target = target.handle;
    SetCommands(l, cmd.Text(), 2, args, "Object");
    return kNativeDone;
}

int ListSetCommandOffset(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    ScriptListArg l(st);
    if (!GetWorld().State().teardown) OffsetCommands(l, true, false, cmd.Text(), pt);
    return kNativeDone;
}

// The name is turned into an index once, then each script object is asked about that index. An
// unknown command, a missing registry or a null list all give an empty result without an error.
// List order and repeated handles are kept.
int ListGetCanExecCmd(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cmd(st);
    ScriptListArg l(st);
    ObjList* result = NewObjList();
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    int32_t index = reg ? reg->FindCommandIndex(cmd.Text()) : -1;
    if (index >= 0)
        for (uint16_t h : Snapshot(l))
            if (CZRScriptObj* o = ScriptObjAt(h); o && o->IsCmdEnabled(static_cast<uint32_t>(index)))
                result->Handles().push_back(h);
    PushObjListValue(st, result);
    return kNativeDone;
}

// Turns every map object that resolves, but only script objects have commands to clear. There is
// no teardown test and dead objects are not left out.
int ListFace(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    ScriptListArg l(st);
    for (uint16_t h : Snapshot(l)) {
        CZRMapObj* o = ResolveObjRef({h, 0});
        if (!o) continue;
        o->FinishAnim();
        o->FacePoint(pt);
        if (CZRScriptObj* so = ZrCast<CZRScriptObj>(o)) so->ClearCommands(true);
    }
    return kNativeDone;
}

int ListSetPlayer(CScriptStack& st, const ScriptOperand&) {
    int32_t player = st.PopI32();
    ScriptListArg l(st);
    // Scripts count players from 1 and SetPlayer from 0, so 16 is passed on as 15. A number out of
    // range leaves every owner as it was.
    if (player < 1 || player > kPlayerCount) {
        ReportScriptError("ObjList::SetPlayer: the parameter should be between 1 and 16 !");
        return kNativeDone;
    }
    for (uint16_t h : Snapshot(l))
        if (CZRScriptObj* o = ScriptObjAt(h)) o->SetPlayer(player - 1);
    return kNativeDone;
}

int ListClearDead(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg l(st);
    if (!l.list) return ReportInvalidObject("ObjList::ClearDead"), kNativeDone;
    // The survivors are gathered aside and swapped in, which keeps their order and avoids erasing
    // from the deque while it is walked. The shared list itself changes, so every variable that
    // refers to it sees the result.
    std::deque<uint16_t> kept;
    for (uint16_t h : l.list->Handles()) {
        CZRMapObj* o = ResolveObjRef({h, 0});
        if (o && !IsScriptObjDead(o)) kept.push_back(h);
    }
    l.list->Handles().swap(kept);
    return kNativeDone;
}

// Heroes would first show or hide their attached units; heroes are not built yet.
int ListSetVisible(CScriptStack& st, const ScriptOperand&) {
    bool visible = st.PopU8() != 0;
    ScriptListArg l(st);
    for (uint16_t h : Snapshot(l))
        if (CZRScriptObj* o = ScriptObjAt(h)) o->SetVisible(visible);
    return kNativeDone;
}

int ListExecDefaultCmd(CScriptStack& st, const ScriptOperand&) {
    bool flag2 = st.PopU8() != 0;
    bool flag1 = st.PopU8() != 0;
    ScriptRef target = st.PopRef();
    TPoint pt = PopScriptPoint(st);
    ScriptListArg l(st);
    // A target that does not resolve is no error here: the null handle is passed on together with
    // the point.
    uint16_t th = ResolveObjRef(target) ? target.handle : kNullScriptHandle;
    DispatchDefaultCmd(Snapshot(l), pt, th, flag1, flag2, -1);
    return kNativeDone;
}

int ListExecCmd(CScriptStack& st, const ScriptOperand&) {
    bool flag = st.PopU8() != 0;
    ScriptRef target = st.PopRef();
    TPoint pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    ScriptListArg l(st);
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    CCmdDesc* desc = reg ? reg->FindCmd(cmd.Text()) : nullptr;
    // Leaves before DispatchCentre is written, so an unknown command has no effect beyond the
    // report.
    if (!desc) return ReportScriptErrorf("Invalid command '%s' for script function 'ExecCmd'", cmd.Text()), kNativeDone;
    // This is shared state behind a reference, not an argument. It has to be set before the
    // dispatch so that it holds this list's centre during the call.
    DispatchCentre() = ListCentre(l);
    DispatchCmdToObjects(Snapshot(l), desc, pt, target, flag, false, -1);
    return kNativeDone;
}

namespace {
// The existing objects of the list that are not dead.
std::vector<uint16_t> LiveHandles(const ScriptListArg& l) {
    std::vector<uint16_t> out;
    for (uint16_t h : Snapshot(l))
        if (CZRMapObj* o = ResolveObjRef({h, 0}); o && !IsScriptObjDead(o)) out.push_back(h);
    return out;
}
}  // namespace

int ListAddToGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    ScriptListArg l(st);
    // The group is created even when the list turns out to hold no live object.
    CZRGroupQuery* g = FindOrCreateGroup(name.Text());
    for (uint16_t h : LiveHandles(l)) g->AddHandle(h);
    return kNativeDone;
}

int ListRemoveFromGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    ScriptListArg l(st);
    // Looks the group up without creating it, unlike ListAddToGroup, so a misspelt name is
    // reported.
    CZRGroupQuery* g = GetGroupRegistry().FindGroup(name.Text());
    if (!g) {
        ReportScriptErrorf("Could not find group named '%s' in function 'ObjList::RemoveFromGroup'. Check the spelling.",
                           name.Text());
        return kNativeDone;
    }
    for (uint16_t h : LiveHandles(l)) g->RemoveObj(h);
    return kNativeDone;
}

int ListRemoveFromAllGroups(CScriptStack& st, const ScriptOperand&) {
    ScriptListArg l(st);
    // Gathered once and reused for every group. Dead and missing entries are left out, so their
    // memberships are not touched by this call.
    std::vector<uint16_t> live = LiveHandles(l);
    for (CZRGroupQuery* g : GetAllGroups())
        for (uint16_t h : live) g->RemoveObj(h);
    return kNativeDone;
}
