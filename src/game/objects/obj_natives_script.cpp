// The object natives that need the script object: statistics, owner, life and combat state,
// commands, progress and animation requests, debug output, items, placement and the store bin.
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_dispatch.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_natives_impl.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/objects/store_bin.h"
#include "game/objects/summon.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"
#include "script/builtin_types.h"
#include "script/interpreter.h"
#include "script/script_string.h"
#include "script/scriptable.h"

#include <algorithm>
#include <cstring>

namespace {

// Narrows a map object to a script object. Natives that pop through PopScriptObj therefore treat a
// plain map object like one that does not resolve, and report it as invalid.
CZRScriptObj* AsScriptObj(CZRMapObj* o) { return o ? ZrCast<CZRScriptObj>(o) : nullptr; }
CZRScriptObj* PopScriptObj(CScriptStack& st) { return AsScriptObj(PopMapObj(st)); }

// An item reference must name a whole object, so any offset is refused. Handles of script memory
// blocks are sorted out before the table lookup, because the static_cast below is right only for
// entries that are CHandleObject.
CZRItem* ResolveItem(ScriptRef ref) {
    if (ref.handle == kNullScriptHandle || ref.offset != 0 || IsScriptBlockHandle(ref.handle)) return nullptr;
    void* entry = GetHandleObject(ref.handle);
    return entry ? ZrCast<CZRItem>(static_cast<CHandleObject*>(entry)) : nullptr;
}

// True when the running script is the object's own command thread (slot 0).
bool RunningInOwnSlot0(CZRScriptObj* o) { return GetRunningScriptable() == o && GetRunningScriptSlot() == 0; }

// One body for the plain statistics: the field is a template argument, so each native differs only
// in the member it names and the name it reports. The stored value is pushed as it is, also for a
// dead object.
template <int32_t CZRScriptObj::*Field> int StatGetter(CScriptStack& st, const char* fn) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject(fn);
    st.PushI32(o ? o->*Field : 0);
    return kNativeDone;
}

// Missing class, missing property and unset marker all count as radius 0. The object must not be
// null.
int32_t ClassRadius(CZRScriptObj* o) {
    int32_t v = 0;
    CZRScriptClass* c = o->GetScriptClass();
    if (!c || !c->GetIntProperty("radius", &v) || v == kUnsetInt) return 0;
    return v;
}

// Takes the 0-based index stored in objects. Scripts pass 1-based numbers, which are reduced by 1
// before they get here or into an object.
bool ValidPlayerIndex(int32_t i) { return i >= 0 && i < kPlayerCount; }

}  // namespace

// A script object is given the action. A plain map object has no action, so if it is idle its
// animation is finished instead; null does nothing.
void SetScriptObjAction(CZRMapObj* o, int32_t state) {
    if (CZRScriptObj* so = AsScriptObj(o)) so->SetAction(state);
    else if (o && o->IsAnimIdle()) o->OnAnimFinished();
}
// Only script objects can be dead. A null or plain map object answers false, so a caller that
// cares about null has to test it separately.
bool IsScriptObjDead(CZRMapObj* o) {
    CZRScriptObj* so = AsScriptObj(o);
    return so && so->IsDead();
}

// ---- statistics ----

int ObjDefenseSlash(CScriptStack& st, const ScriptOperand&) {
    // The script names slash and pierce map to the fields defensemelee and defenserange.
    return StatGetter<&CZRScriptObj::defensemelee>(st, "Obj::defense_slash");
}
int ObjDefensePierce(CScriptStack& st, const ScriptOperand&) {
    return StatGetter<&CZRScriptObj::defenserange>(st, "Obj::defense_pierce");
}
int ObjHealth(CScriptStack& st, const ScriptOperand&) { return StatGetter<&CZRScriptObj::health>(st, "Obj::health"); }
int ObjMaxHealth(CScriptStack& st, const ScriptOperand&) {
    return StatGetter<&CZRScriptObj::maxhealth>(st, "Obj::maxhealth");
}
int ObjSight(CScriptStack& st, const ScriptOperand&) { return StatGetter<&CZRScriptObj::sight>(st, "Obj::sight"); }
int ObjMinAttack(CScriptStack& st, const ScriptOperand&) {
    return StatGetter<&CZRScriptObj::minattack>(st, "Obj::minattack");
}
int ObjMaxAttack(CScriptStack& st, const ScriptOperand&) {
    return StatGetter<&CZRScriptObj::maxattack>(st, "Obj::maxattack");
}
int ObjRange(CScriptStack& st, const ScriptOperand&) { return StatGetter<&CZRScriptObj::range>(st, "Obj::range"); }
int ObjMinRange(CScriptStack& st, const ScriptOperand&) {
    return StatGetter<&CZRScriptObj::minrange>(st, "Obj::min_range");
}

// The named-object registry is not built: no object has a name yet.
int ObjName(CScriptStack& st, const ScriptOperand&) {
    if (!PopScriptObj(st)) ReportInvalidObject("Obj::name");
    PushScriptStr(st, nullptr);
    return kNativeDone;
}

// Both limits are accepted: 100 and 1024 are stored, while 99 and 1025 are reported and leave the
// old sight in place.
int ObjSetSight(CScriptStack& st, const ScriptOperand&) {
    int32_t sight = st.PopI32();
    CZRScriptObj* o = PopScriptObj(st);
    // The report functions return void, so the comma operator lets one statement report and still
    // return the native's status.
    if (!o) return ReportInvalidObject("Obj::SetSight"), kNativeDone;
    if (sight < 100) ReportScriptError("Obj::SetSight: Sight must no smaller than 100");
    else if (sight > 1024) ReportScriptError("Obj::SetSight: Sight must no greater than 1024");
    else o->sight = sight;
    return kNativeDone;
}

// ---- commands ----

int ObjCmdCount(CScriptStack& st, const ScriptOperand&) {
    // A dead object counts as having no commands, without a report.
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::CmdCount");
    st.PushI32(o && !o->IsDead() ? o->GetCmdCount() : 0);
    return kNativeDone;
}

namespace {

// The object for a command native, or null after the report (invalid, dead, teardown).
CZRScriptObj* CommandTarget(CZRScriptObj* o, const char* fn, bool refuseDead) {
    // Teardown is tested after the reports and is silent: while the world is being taken down a
    // good object simply gets no more commands. Clearing and killing pass refuseDead, whereas
    // AddCommandTo and SetCommandTo do not, so a dead object can still be given a command.
    if (!o) {
        ReportInvalidObject(fn);
        return nullptr;
    }
    if (refuseDead && o->IsDead()) {
        ReportDeadObject(fn);
        return nullptr;
    }
    if (GetWorld().State().teardown) return nullptr;
    return o;
}

// The shape tells Create which part of args counts: 0 none, 1 the point, 2 the target. It must
// match what the calling native filled in. The caller has popped the whole argument list by now,
// so returning early keeps the stack balanced.
void AddCommandTo(CZRScriptObj* o, bool next, const char* cmd, int shape, const TCmdArgs& args) {
    if (!(o = CommandTarget(o, "Obj::AddCommand", false))) return;
    CZRCmd* c = CZRCmd::Create(o, cmd, shape, args);
    if (!c) return ReportScriptErrorf("AddCommand: This object does not have a '%s' command! Command not added.\n", cmd);
    // The queue takes the command over only when PushCommand succeeds; a refused command still
    // belongs to this function and has to be deleted.
    if (!o->PushCommand(c, next)) delete c;
}

// Replaces what the object is doing in three steps: clear the commands, push the new one, then
// kill the command in slot 0.
void SetCommandTo(CZRScriptObj* o, const char* cmd, int shape, const TCmdArgs& args) {
    if (!(o = CommandTarget(o, "Obj::SetCommand", false))) return;
    // The clearing comes before the name is looked up, so an unknown command is reported but the
    // object has lost its commands all the same.
    o->ClearCommands(false);
    CZRCmd* c = CZRCmd::Create(o, cmd, shape, args);
    if (!c) return ReportScriptErrorf("SetCommand: This object does not have a '%s' command! Command not added.\n", cmd);
    if (!o->PushCommand(c, false)) {
        delete c;
        return;
    }
    // Killing slot 0 comes last, when the new command is already in the queue to follow it. If the
    // push was refused, this step is not reached.
    o->KillCommand(0);
}

}  // namespace

// Clears the queue without the KillCommand(0) step that SetCommandTo adds. A dead object is
// reported and left alone.
int ObjClearCommands(CScriptStack& st, const ScriptOperand&) {
    if (CZRScriptObj* o = CommandTarget(PopScriptObj(st), "Obj::ClearCommands", true)) o->ClearCommands(false);
    return kNativeDone;
}

int ObjKillCommand(CScriptStack& st, const ScriptOperand&) {
    if (CZRScriptObj* o = CommandTarget(PopScriptObj(st), "Obj::KillCommand", true)) o->KillCommand(0);
    return kNativeDone;
}

// The three AddCommand natives differ only in the last parameter. Whatever the form, it is popped
// first, then the command name, the flag that asks for the command to come next, and finally the
// object.
int ObjAddCommandVoid(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cmd(st);
    bool next = st.PopU8() != 0;
    AddCommandTo(PopScriptObj(st), next, cmd.Text(), 0, TCmdArgs());
    return kNativeDone;
}

int ObjAddCommandPoint(CScriptStack& st, const ScriptOperand&) {
    TCmdArgs args;
    args.pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    bool next = st.PopU8() != 0;
    AddCommandTo(PopScriptObj(st), next, cmd.Text(), 1, args);
    return kNativeDone;
}

int ObjAddCommandObj(CScriptStack& st, const ScriptOperand&) {
    TCmdArgs args;
    // Just the handle is kept and nothing is resolved here, so the target may be gone by the time
    // the command uses it.
    args.target = st.PopRef().handle;
    ScriptStrArg cmd(st);
    bool next = st.PopU8() != 0;
    AddCommandTo(PopScriptObj(st), next, cmd.Text(), 2, args);
    return kNativeDone;
}

int ObjSetCommandVoid(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg cmd(st);
    SetCommandTo(PopScriptObj(st), cmd.Text(), 0, TCmdArgs());
    return kNativeDone;
}

int ObjSetCommandPoint(CScriptStack& st, const ScriptOperand&) {
    TCmdArgs args;
    args.pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    SetCommandTo(PopScriptObj(st), cmd.Text(), 1, args);
    return kNativeDone;
}

int ObjSetCommandObj(CScriptStack& st, const ScriptOperand&) {
    TCmdArgs args;
    args.target = st.PopRef().handle;
    ScriptStrArg cmd(st);
    SetCommandTo(PopScriptObj(st), cmd.Text(), 2, args);
    return kNativeDone;
}

namespace {
// An unknown command name, or a world without a registry, is ignored without a report. A dead
// object is not refused either.
void CmdToggle(CScriptStack& st, bool enable, const char* fn) {
    ScriptStrArg cmd(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) return ReportInvalidObject(fn);
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    int32_t index = reg ? reg->FindCommandIndex(cmd.Text()) : -1;
    // The -1 for "not found" has to stop here, since the cast to unsigned would turn it into index
    // 4294967295.
    if (index < 0) return;
    if (enable) o->EnableCmd(static_cast<uint32_t>(index));
    else o->DisableCmd(static_cast<uint32_t>(index));
}
}  // namespace

int ObjCmdDisable(CScriptStack& st, const ScriptOperand&) {
    CmdToggle(st, false, "Obj::CmdDisable");
    return kNativeDone;
}
int ObjCmdEnable(CScriptStack& st, const ScriptOperand&) {
    CmdToggle(st, true, "Obj::CmdEnable");
    return kNativeDone;
}

// Lets the dispatcher choose the command for the point or target, as the object's own player, for
// a list of just this object.
int ObjExecDefaultCmd(CScriptStack& st, const ScriptOperand&) {
    bool flag2 = st.PopU8() != 0;
    bool flag1 = st.PopU8() != 0;
    ScriptRef target = st.PopRef();
    TPoint pt = PopScriptPoint(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) return ReportInvalidObject("Obj::ExecDefaultCmd"), kNativeDone;
    if (o->IsDead()) return ReportDeadObject("Obj::ExecDefaultCmd"), kNativeDone;
    // A target that does not resolve becomes the null handle, so the dispatcher sees no target
    // instead of a stale one.
    uint16_t th = ResolveObjRef(target) ? target.handle : kNullScriptHandle;
    DispatchDefaultCmd({static_cast<uint16_t>(o->GetHandle())}, pt, th, flag1, flag2, o->GetPlayer());
    return kNativeDone;
}

// Runs a named command through the dispatcher instead of pushing it to the queue directly as
// ObjAddCommandVoid does. An unknown name is reported and nothing is dispatched.
int ObjExecCmd(CScriptStack& st, const ScriptOperand&) {
    bool flag = st.PopU8() != 0;
    ScriptRef target = st.PopRef();
    TPoint pt = PopScriptPoint(st);
    ScriptStrArg cmd(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) return ReportInvalidObject("Obj::ExecCmd"), kNativeDone;
    if (o->IsDead()) return ReportDeadObject("Obj::ExecCmd"), kNativeDone;
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    CCmdDesc* desc = reg ? reg->FindCmd(cmd.Text()) : nullptr;
    if (!desc) return ReportScriptErrorf("Invalid command '%s' for script function 'ExecCmd'", cmd.Text()), kNativeDone;
    // The centre is shared state that outlives this call, so it has to be set before dispatching
    // or the value of an earlier order would still be there. For a single object it is the
    // object's own position.
    DispatchCentre() = o->GetPos();
    DispatchCmdToObjects({static_cast<uint16_t>(o->GetHandle())}, desc, pt, target, flag, false, o->GetPlayer());
    return kNativeDone;
}

int ObjSetCmdEnable(CScriptStack& st, const ScriptOperand&) {
    bool on = st.PopU8() != 0;
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::SetCmdEnable");
    else if (o->IsDead()) ReportDeadObject("Obj::SetCmdEnable");
    else o->SetCmdEnabled(on);
    return kNativeDone;
}

// A dead object reads as false without a report, although ObjSetCmdEnable does report one.
int ObjGetCmdEnable(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::GetCmdEnable");
    PushScriptBool(st, o && !o->IsDead() && o->GetCmdEnabled() != 0);
    return kNativeDone;
}

int ObjCmdDelay(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::cmddelay");
    // Slot 0 is read only after the count shows that a command is there. No command, or one
    // without a description, gives a delay of 0.
    CCmdDesc* d = o && o->GetCmdCount() > 0 ? o->GetCommand(0)->GetDesc() : nullptr;
    st.PushI32(d ? d->delay : 0);
    return kNativeDone;
}

int ObjCommand(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::command");
    PushScriptStr(st, o ? NewScriptString(o->GetMethod().c_str()) : nullptr);
    return kNativeDone;
}

namespace {
// The current command text, or else the text of the running object's running command's
// description.
int CommandText(CScriptStack& st, const std::string& current, std::string CCmdDesc::*field) {
    // A pointer is used so that the text can be switched without copying; it refers either to the
    // caller's string or to a description, and is read before this function returns.
    const std::string* text = &current;
    if (text->empty()) {
        // The running scriptable need not be a script object, so it goes through a cast and may
        // end up null; the text then stays empty and the null string is pushed.
        CZRScriptObj* o = ZrCast<CZRScriptObj>(static_cast<CObject*>(GetRunningScriptable()));
        CCmdDesc* d = o && o->GetCmdCount() > 0 ? o->GetCommand(0)->GetDesc() : nullptr;
        if (d) text = &(d->*field);
    }
    PushScriptStr(st, text->empty() ? nullptr : NewScriptString(text->c_str()));
    return kNativeDone;
}
}  // namespace

int ScriptCmdParam(CScriptStack& st, const ScriptOperand&) {
    return CommandText(st, CmdParamText(), &CCmdDesc::paramText);
}
int ScriptRollover(CScriptStack& st, const ScriptOperand&) {
    return CommandText(st, CmdRolloverText(), &CCmdDesc::rolloverText);
}

// ---- life and combat ----

int ObjIsAlive(CScriptStack& st, const ScriptOperand&) {
    // IsAlive and IsDead are exact opposites: an object that no longer resolves is not alive, and
    // counts as dead. Neither reports it, so scripts can poll a handle whose object may have gone.
    CZRMapObj* o = PopMapObj(st);
    PushScriptBool(st, o && !IsScriptObjDead(o));
    return kNativeDone;
}

int ObjIsDead(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    PushScriptBool(st, !o || IsScriptObjDead(o));
    return kNativeDone;
}

// Enemy here means not allied, and the alliance is read from the mask of this object's player
// alone. With alliedMask 5, bits 0 and 2 are set, so objects of players 0 and 2 are allies and one
// of player 1 is an enemy. Swapping the two objects reads the other player's mask and can give
// another answer.
int ObjIsEnemy(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* other = PopScriptObj(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o || !other) {
        if (!o) ReportInvalidObject("Obj::IsEnemy");
        else ReportInvalidParam(1, "Obj::IsEnemy");
        PushScriptBool(st, false);
        return kNativeDone;
    }
    // Objects without an owner are nobody's friends.
    bool allied = ValidPlayerIndex(o->GetPlayer()) && ValidPlayerIndex(other->GetPlayer()) &&
                  (GetWorld().State().players[o->GetPlayer()].alliedMask >> other->GetPlayer() & 1u);
    PushScriptBool(st, !allied);
    return kNativeDone;
}

// An invalid target simply gives false; just the object itself is reported.
int ObjIsValidTarget(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* target = PopScriptObj(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::IsValidTarget");
    PushScriptBool(st, o && target && o->IsValidTarget(target));
    return kNativeDone;
}

// A military unit may capture a plain building of a settlement that can be captured; towers,
// walls, gates and catapults never are.
int ObjIsValidCaptureTarget(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* target = PopScriptObj(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o || !target) {
        if (!o) ReportInvalidObject("Obj::IsValidCaptureTarget");
        else ReportInvalidParam(1, "Obj::IsValidCaptureTarget");
        PushScriptBool(st, false);
        return kNativeDone;
    }
    // Three stages follow, each run only if the one before passed: the classes and flags of the
    // pair, the settlement of the building, and the exact kind of building. Owner and alliance are
    // not looked at.
    bool ok = o->GetScriptClass() && o->GetScriptClass()->IsHeirOf("Military") && (target->dwFlags & kMapObjBuilding);
    if (ok) {
        auto* building = ZrCast<CZRBuilding>(target);
        // A building without a settlement, or whose settlement handle finds none, cannot be
        // captured.
        CZRSettlement* s = building ? FindSettlement(building->GetSettlementHandle()) : nullptr;
        ok = s && s->canbecaptured != 0;
    }
    if (ok) {
        // The building flag is not enough: the script class must also descend from Building and
        // from none of the four excluded classes. The loop may read c because ok is false whenever
        // c is null.
        const CZRScriptClass* c = target->GetScriptClass();
        ok = c && c->IsHeirOf("Building");
        for (const char* never : {"Tower", "Wall", "Gate", "Catapult"})
            if (ok && c->IsHeirOf(never)) ok = false;
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

int ObjSetVisible(CScriptStack& st, const ScriptOperand&) {
    bool visible = st.PopU8() != 0;
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::SetVisible");
    else o->SetVisible(visible);
    return kNativeDone;
}

// Answers from visibility flags, with no distance involved. An object that is not hidden is seen
// by anybody; a hidden one is seen only when its player bits meet the sightMask of the asking
// object's player. kMapObjPlayerMask keeps the other bits of dwFlags out of that test, and an
// asking object without a valid owner cannot see hidden objects.
int ObjCanSee(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* other = PopScriptObj(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o || !other) {
        if (!o) ReportInvalidObject("Obj::CanSee");
        else ReportInvalidParam(1, "Obj::CanSee");
        PushScriptBool(st, false);
        return kNativeDone;
    }
    bool sees = !(other->dwFlags & kMapObjHidden) ||
                (ValidPlayerIndex(o->GetPlayer()) &&
                 (other->dwFlags & GetWorld().State().players[o->GetPlayer()].sightMask & kMapObjPlayerMask));
    PushScriptBool(st, sees);
    return kNativeDone;
}

// Checks the target before the object, so with both invalid the report names the parameter. A
// target that is hidden, not valid for this object or out of range gives false without a report.
int ObjCanAttack(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* target = PopScriptObj(st);
    CZRScriptObj* o = PopScriptObj(st);
    bool ok = false;
    if (!target) ReportInvalidParam(1, "Unit::CanAttack");
    else if (target->IsDead()) ReportScriptError("Parameter #1 in function 'Unit::CanAttack' is a dead object.");
    else if (!o) ReportInvalidObject("Unit::CanAttack");
    else if (o->IsDead()) ReportDeadObject("Unit::CanAttack");
    else if (o->IsValidTarget(target) && !(target->dwFlags & kMapObjHidden)) {
        TPoint a = o->GetPos(), b = target->GetPos();
        uint32_t dx = static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x);
        uint32_t dy = static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y);
        // The range applies to the gap between the edges: centres 100 apart with radii 10 and 20
        // give 70, which range 70 reaches and range 69 does not. The minimum range is inclusive
        // too.
        int32_t d = static_cast<int32_t>(ISqrt(dx * dx + dy * dy)) - ClassRadius(o) - ClassRadius(target);
        ok = o->minrange <= d && d <= o->range;
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

int ObjErase(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::Erase");
    else o->Erase();
    return kNativeDone;
}

// The stored owner is 0-based, so index 0 reads as player 1; -1 is pushed for an invalid object.
int ObjPlayer(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::player");
    st.PushI32(o ? o->GetPlayer() + 1 : -1);
    return kNativeDone;
}

// Takes the 1..16 numbering that ObjPlayer returns and stores it less 1. A number outside that
// range is reported and the owner stays as it was.
int ObjSetPlayer(CScriptStack& st, const ScriptOperand&) {
    int32_t player = st.PopI32();
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::SetPlayer");
    else if (player < 1 || player > kPlayerCount)
        ReportScriptError("Invalid player for function 'Obj::SetPlayer'. The value should be between 1 and 16!");
    else o->SetPlayer(player - 1);
    return kNativeDone;
}

// A building first spreads the damage as fire over its fire points.
int ObjDamage(CScriptStack& st, const ScriptOperand&) {
    int32_t amount = st.PopI32();
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) {
        ReportInvalidObject("Obj::Damage");
        PushScriptBool(st, true);
    } else if (amount < 0) {
        ReportScriptError("Negative damage in function 'Obj::Damage'");
        PushScriptBool(st, false);
    } else {
        if (auto* b = ZrCast<CZRBuilding>(o)) b->SpreadFire(amount);
        PushScriptBool(st, o->Damage(amount) != 0);
    }
    return kNativeDone;
}

// The sum is made in 64 bits before it is limited to maxhealth, since health 100 plus an amount of
// 2147483647 would overflow 32 bits. With health 90 of 100, healing 25 ends at 100.
int ObjHeal(CScriptStack& st, const ScriptOperand&) {
    int32_t amount = st.PopI32();
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::Heal");
    else if (amount < 0) ReportScriptError("Negative heal in function 'Obj::Heal'");
    else o->SetHealth(static_cast<int32_t>(std::min<int64_t>(o->maxhealth, int64_t{o->health} + amount)));
    return kNativeDone;
}

// ---- position ----

int ObjSetPos(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    CZRMapObj* m = PopMapObj(st);
    if (!m) return ReportInvalidObject("Obj::SetPos"), kNativeDone;
    pt = ClipDestToView(pt);
    m->FinishAnim();
    m->SetPos(pt, true, true);
    CZRScriptObj* o = AsScriptObj(m);
    // A plain map object has no action or commands, so moving it is all there is to do.
    if (!o) return kNativeDone;
    o->SetAction(kActionNone);
    // Units drop their path here once movement exists.
    if (!RunningInOwnSlot0(o)) o->ClearCommands(true);
    return kNativeDone;
}

// Follows the pattern of ObjSetPos, with the same exception for the object's own command thread.
// The action is not reset, and the point is not clipped because the object does not go there.
int ObjFace(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    CZRMapObj* m = PopMapObj(st);
    if (!m) return ReportInvalidObject("Obj::Face"), kNativeDone;
    m->FinishAnim();
    m->FacePoint(pt);
    CZRScriptObj* o = AsScriptObj(m);
    if (o && !RunningInOwnSlot0(o)) o->ClearCommands(true);
    return kNativeDone;
}

// ---- progress and animation requests (latent) ----

namespace {
// Runs in two passes. On the first, the byte on top of the stack is nonzero: the progress times
// are set and kNativeAgain is returned with the arguments left in place. When the native is
// entered again with that byte 0, the wait is over and the arguments are dropped. For this reason
// the arguments are read through Top and not popped.
int Progress(CScriptStack& st, bool withDuration, const char* fn) {
    const uint8_t* first = st.Top(1);
    // Top gives null when the stack holds fewer bytes than asked for; there is then nothing valid
    // to read or drop, and the call aborts.
    if (!first) return kNativeAbort;
    // The arguments sit below the first-call byte: [Obj][int duration]?[byte].
    uint32_t argBytes = kObjValueSize + (withDuration ? 4u : 0u);
    const uint8_t* args = st.Top(1 + argBytes);
    if (!args) return kNativeAbort;
    ScriptRef ref{LoadLE16(args), static_cast<int32_t>(LoadLE32(args + 2))};
    CZRScriptObj* o = AsScriptObj(ResolveObjRef(ref));
    // A dead object is refused only in the form that takes its time from the command; with a given
    // duration it may still show progress.
    bool refuse = !o || (!withDuration && o->IsDead());
    if (*first && !refuse) {
        // The wait is handed over by writing it to this target. The target may be null, and
        // without a command description it keeps the value it already had.
        int32_t* target = GetCallIntervalTarget();
        if (withDuration) {
            if (target) *target = static_cast<int32_t>(LoadLE32(args + kObjValueSize));
        } else if (o->GetCmdCount() > 0) {
            if (CCmdDesc* d = o->GetCommand(0)->GetDesc(); d && target) *target = d->delay;
        }
        uint32_t now = GetWorld().GetGameTime();
        // A zero, negative or missing interval counts as 0, because a negative number cast to
        // unsigned would put the end far in the future. At time 5000 an interval of 2000 gives
        // progress from 5000 to 7000.
        uint32_t interval = target && *target > 0 ? static_cast<uint32_t>(*target) : 0;
        o->SetProgressTimes(now, now + interval);
        return kNativeAgain;
    }
    // Reached when the wait has ended or the object was refused. The object is resolved anew on
    // each pass, so one that vanished during the wait is reported here instead of being used.
    if (!o) ReportInvalidObject(fn);
    else if (refuse) ReportDeadObject(fn);
    else o->SetProgressTimes(GetWorld().GetGameTime(), 0x0FFFFFFF);
    // The one place where the arguments leave the stack, together with the first-call byte; a
    // refused first call passes through here as well.
    st.Drop(1 + argBytes);
    return kNativeDone;
}
}  // namespace

int ObjProgressFor(CScriptStack& st, const ScriptOperand&) { return Progress(st, true, "Obj::Progress"); }
int ObjProgressCmd(CScriptStack& st, const ScriptOperand&) { return Progress(st, false, "Obj::Progress"); }

// The animation and point are kept in the object, where the animation step finds them; only
// the object's own command thread may wait for its animation.
int ObjPlayAnim(CScriptStack& st, const ScriptOperand&) {
    // Drops the first-call byte that Progress reads. This native suspends instead of being
    // repeated, so it has no use for the byte and pops its arguments at once.
    st.Drop(1);
    TPoint pt = PopScriptPoint(st);
    int32_t anim = st.PopI32();
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) return ReportInvalidObject("Obj::PlayAnim"), kNativeDone;
    if (!RunningInOwnSlot0(o)) {
        ReportScriptError("Obj::PlayAnim may only be called from the object's own command script.");
        return kNativeDone;
    }
    // The number must be in 1..28 here too, because the request is carried out after this native
    // has returned and could no longer be reported under its name.
    if (anim < 1 || anim > Entity::kAnimCount) {
        ReportScriptErrorf("Obj::PlayAnim: invalid animation number %d", anim);
        return kNativeDone;
    }
    // The number is passed on 1-based, as the script gave it, unlike in StartAnimNative, which
    // subtracts 1 itself.
    o->RequestPlayAnim(anim, pt);
    // Suspends the thread with nothing of this call left on the stack. The refusals above return
    // kNativeDone instead, so a refused script runs on without waiting.
    return kNativeSuspend;
}

// ---- debug output ----

namespace {
// Debug output is on for an object whose stamp equals the world's current generation. Null means
// print nothing; it is returned for an invalid object after the report, and silently for one
// without debugging.
CZRScriptObj* DebugTarget(CScriptStack& st, const char* fn) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject(fn);
    return o && o->GetDebugStamp() == GetWorld().State().debugGeneration ? o : nullptr;
}
}  // namespace

int ObjPrStr(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg text(st);
    // The text goes through "%s", so percent signs in a script's string are printed and not taken
    // as formats.
    if (DebugTarget(st, "Obj::pr")) GetWorld().Console().Print("%s", text.Text());
    return kNativeDone;
}

int ObjPrInt(CScriptStack& st, const ScriptOperand&) {
    int32_t v = st.PopI32();
    if (DebugTarget(st, "Obj::pr")) GetWorld().Console().Print("%d", v);
    return kNativeDone;
}

int ObjPrObj(CScriptStack& st, const ScriptOperand&) {
    ScriptRef v = st.PopRef();
    if (DebugTarget(st, "Obj::pr")) {
        // The number printed after "h:" is the first 32 bits of the value, not the bare handle:
        // the handle fills the low half and the low 16 bits of the offset the high half. Handle 5
        // with offset 0 prints 5, and with offset 2 it prints 131077.
        uint32_t firstWord = v.handle | (static_cast<uint32_t>(v.offset) << 16);
        GetWorld().Console().Print("(h:%d,o:%d)", static_cast<int32_t>(firstWord), v.offset);
    }
    return kNativeDone;
}

int ObjGetDebug(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::GetDebug");
    PushScriptBool(st, o && o->GetDebugStamp() == GetWorld().State().debugGeneration);
    return kNativeDone;
}

int ObjSetDebug(CScriptStack& st, const ScriptOperand&) {
    bool on = st.PopU8() != 0;
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::SetDebug");
    else o->SetDebug(on);
    return kNativeDone;
}

int ScriptClearDebug(CScriptStack&, const ScriptOperand&) {
    // Raising the generation makes the stamps set so far out of date at once, so debugging goes
    // off without visiting any object.
    ++GetWorld().State().debugGeneration;
    return kNativeDone;
}

// ---- items ----

int ItemIsValid(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, ResolveItem(st.PopRef()) != nullptr);
    return kNativeDone;
}

int ObjItemCount(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::item_count");
    st.PushI32(o ? o->GetItemCount() : 0);
    return kNativeDone;
}

int ObjMaxItems(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::max_items");
    st.PushI32(o ? o->GetMaxItems() : 0);
    return kNativeDone;
}

// Creates an item and hands it to the object. An unknown type gives false without a report.
int ObjAddItem(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg type(st);
    CZRScriptObj* o = PopScriptObj(st);
    bool ok = false;
    if (!o) ReportInvalidObject("Obj::AddItem");
    else if (CZRItem* item = CreateItemByType(type.Text())) {
        // On success the item belongs to the object; a refused one still belongs to this function
        // and is deleted below.
        ok = o->AddItem(item);
        // AddItem already ran the item-change step; scripts that add items run it once more.
        if (ok) o->RecalcStats();
        else delete item;
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

// The item moves only when both ends are live and this object carries it; a refused item goes
// back where it came from, so it is never lost or carried twice.
int ObjGiveItem(CScriptStack& st, const ScriptOperand&) {
    CZRScriptObj* target = PopScriptObj(st);
    // Resolved to null if the reference is not an item; the null is reported further down, after
    // both objects have been checked, so the stack is already balanced by then.
    CZRItem* item = ResolveItem(st.PopRef());
    CZRScriptObj* o = PopScriptObj(st);
    bool ok = false;
    // A dead object or target is reported in the same words as an invalid one. An item that this
    // object does not carry, or a target that is the object itself, gives false without a report.
    if (!o || o->IsDead()) ReportInvalidObject("Obj::GiveItem");
    else if (!target || target->IsDead()) ReportInvalidParam(2, "Obj::GiveItem");
    else if (!item) ReportInvalidParam(1, "Obj::GiveItem");
    else if (int32_t index = o->FindItem(item); index >= 0 && item->GetOwner() == o && target != o) {
        // The false keeps the item itself in existence, since it is added to the target on the
        // next line; ObjRemoveItem passes true.
        o->RemoveItemAt(index, false);
        ok = target->AddItem(item);
        // The slot it left is still free, so taking it back cannot fail.
        if (!ok) o->AddItem(item);
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

// Pushes the item as an Obj value. Finding nothing is a normal answer and gives the empty value
// without a report.
int ObjFindItem(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg type(st);
    CZRScriptObj* o = PopScriptObj(st);
    uint16_t handle = kNullScriptHandle;
    if (!o) ReportInvalidObject("Obj::FindItem");
    else if (int32_t i = o->FindItemByName(type.Text()); i >= 0) handle = static_cast<uint16_t>(o->GetItem(i)->GetHandle());
    PushObjValue(st, handle);
    return kNativeDone;
}

// Takes away one item per call, even if the object carries several of that type. If there is none,
// nothing happens and nothing is reported.
int ObjRemoveItem(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg type(st);
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::RemoveItem");
    else if (int32_t i = o->FindItemByName(type.Text()); i >= 0) o->RemoveItemAt(i, true);
    return kNativeDone;
}

// Replaces an item in its own slot. The new item is made only after the old one was found, and an
// unknown type leaves the old item where it is. A replacement that SetItemAt refuses is deleted
// here, because the object did not take it over.
int ObjExchangeItem(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg type(st);
    CZRItem* item = ResolveItem(st.PopRef());
    CZRScriptObj* o = PopScriptObj(st);
    bool ok = false;
    if (!o) ReportInvalidObject("Obj::ExchangeItem");
    else if (int32_t index = item ? o->FindItem(item) : -1; index >= 0) {
        if (CZRItem* fresh = CreateItemByType(type.Text())) {
            ok = o->SetItemAt(index, fresh);  // the old item is deleted
            if (!ok) delete fresh;
        }
    }
    PushScriptBool(st, ok);
    return kNativeDone;
}

// ---- groups ----

int ObjIsInGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::IsInGroup");
    // Looks the group up without creating it, so asking about an unknown name gives false and
    // leaves no empty group behind.
    CZRGroupQuery* g = o ? GetGroupRegistry().FindGroup(name.Text()) : nullptr;
    PushScriptBool(st, g && g->Contains(static_cast<uint16_t>(o->GetHandle())));
    return kNativeDone;
}

// The first use of a name creates the group, so a misspelt name is not noticed here;
// ObjRemoveFromGroup reports a name that has no group.
int ObjAddToGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::AddToGroup");
    else FindOrCreateGroup(name.Text())->AddObj(o);
    return kNativeDone;
}

int ObjRemoveFromGroup(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRMapObj* o = PopMapObj(st);
    if (!o) return ReportInvalidObject("Obj::RemoveFromGroup"), kNativeDone;
    if (CZRGroupQuery* g = GetGroupRegistry().FindGroup(name.Text())) g->RemoveObj(o);
    else ReportScriptErrorf("The group %s is empty. Check the spelling!", name.Text());
    return kNativeDone;
}

int ObjRemoveFromAllGroups(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) return ReportInvalidObject("Obj::RemoveFromAllGroups"), kNativeDone;
    const auto h = static_cast<uint16_t>(o->GetHandle());
    // Works by handle over the whole group list, so no name is needed and no group is created.
    for (CZRGroupQuery* g : GetAllGroups()) g->RemoveObj(h);
    return kNativeDone;
}

// ---- the local selection ----

namespace {
// Scripts count players from 1 and localPlayer counts from 0: player 3 is local when localPlayer
// is 2.
bool IsLocalPlayer(int32_t player) { return player - 1 == GetWorld().State().localPlayer; }
}  // namespace

// The selection belongs to one machine, so the call does nothing where the given player is not the
// local one. That test comes before the one for a dead object, so a dead object is reported only
// on the machine of the player concerned.
int ObjSelect(CScriptStack& st, const ScriptOperand&) {
    int32_t player = st.PopI32();
    CZRScriptObj* o = PopScriptObj(st);
    if (!o) ReportInvalidObject("Obj::Select");
    else if (!IsLocalPlayer(player)) return kNativeDone;
    else if (o->IsDead()) ReportDeadObject("Obj::Select");
    else GetWorld().Ports().ui->AddToSelection(o);
    return kNativeDone;
}

int ObjDeselectFor(CScriptStack& st, const ScriptOperand&) {
    int32_t player = st.PopI32();
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::Deselect");
    else if (IsLocalPlayer(player)) GetWorld().Ports().ui->Deselect(o);
    return kNativeDone;
}

// Has no player parameter: it acts on the local selection of whichever machine runs the script,
// unlike ObjDeselectFor.
int ObjDeselect(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::Deselect");
    else GetWorld().Ports().ui->Deselect(o);
    return kNativeDone;
}

int ScriptClearSelection(CScriptStack& st, const ScriptOperand&) {
    if (IsLocalPlayer(st.PopI32())) GetWorld().Ports().ui->ClearSelection();
    return kNativeDone;
}

// The list holds the local player's selection, so it can differ from one peer to another; game
// state that has to match between peers must not be derived from it. The handles are copied, so
// later changes of the selection do not reach the list.
int ScriptGetSelection(CScriptStack& st, const ScriptOperand&) {
    ObjList* l = NewObjList();
    std::vector<uint16_t> sel = GetWorld().Ports().ui->GetSelection();
    l->Handles().assign(sel.begin(), sel.end());
    PushObjListValue(st, l);
    return kNativeDone;
}

// ---- placement ----

namespace {

// kOffMapPoint is accepted as a deliberate place outside the map, even when there is no map. Any
// other point must lie within the bounds, edges included.
bool ValidPlacePoint(TPoint pt) {
    if (pt == kOffMapPoint) return true;
    CZRMap* map = GetCurrentMap();
    if (!map) return false;
    const TRect& b = map->GetBounds();
    return pt.x >= b.left && pt.x <= b.right && pt.y >= b.top && pt.y <= b.bottom;
}

CZRMapObj* CreateByClass(const char* cls) {
    CZRSCRegistry* reg = GetSCRegistry();
    CZRMapObj* o = nullptr;
    // CreateInstance answers null on success and delivers the object through its second argument,
    // so a non-null answer is the failure here.
    if (!reg || reg->CreateInstance(cls, &o) != nullptr) return nullptr;
    return o;
}

// Player, position and the AI's notice for a new script object.
void PlaceScriptObj(CZRScriptObj* so, int32_t playerIndex, TPoint pt) {
    // The owner is set before the position, so the object already belongs to its player when it
    // appears on the map. The AI is told last, when both are in place, and only about units placed
    // at an x of 0 or more.
    so->SetPlayer(playerIndex);
    so->SetPos(pt, true, true);
    if ((so->dwFlags & kMapObjUnit) && pt.x >= 0) AIOnObjectAdded(so);
}

}  // namespace

// Player and point are checked before anything is created, so a refused call has no object to
// clean up. Each outcome ends at the single push below, with the handle still null unless a script
// object was placed.
int ScriptPlace(CScriptStack& st, const ScriptOperand&) {
    int32_t player = st.PopI32();
    TPoint pt = PopScriptPoint(st);
    ScriptStrArg cls(st);
    uint16_t handle = kNullScriptHandle;
    if (player < 1 || player > kPlayerCount) {
        ReportScriptError("Player number should be between 1 and 16");
    } else if (!ValidPlacePoint(pt)) {
        ReportScriptError("Function Place used with invalid position");
    } else if (CZRMapObj* o = CreateByClass(cls.Text()); !o) {
        ReportScriptErrorf("Could not find class named '%s' in function 'Place'. Check the spelling.", cls.Text());
    } else if (CZRScriptObj* so = AsScriptObj(o)) {
        PlaceScriptObj(so, player - 1, pt);
        handle = static_cast<uint16_t>(so->GetHandle());
    } else {
        // A plain map object does get its position and stays in the world, but it receives no
        // player and the script gets the empty value.
        ReportScriptErrorf("Function Place used to create a map object (%s), and returned empty value", cls.Text());
        o->SetPos(pt, true, true);
    }
    PushObjValue(st, handle);
    return kNativeDone;
}

// Differs from ScriptPlace in taking x and y as separate numbers, in moving a point that lies
// outside instead of refusing it, and in writing creation failures to the console.
int ScriptPlaceEx(CScriptStack& st, const ScriptOperand&) {
    int32_t player = st.PopI32();
    int32_t y = st.PopI32();
    int32_t x = st.PopI32();
    ScriptStrArg cls(st);
    uint16_t handle = kNullScriptHandle;
    // The object is created only for a valid player number, so the player error below has nothing
    // to delete.
    CZRMapObj* o = player >= 1 && player <= kPlayerCount ? CreateByClass(cls.Text()) : nullptr;
    if (player < 1 || player > kPlayerCount) {
        ReportScriptError("Player number should be between 1 and 16");
    } else if (!o) {
        GetWorld().Console().Print("PlaceEx cannot create object '%s'!", cls.Text());
    } else {
        TPoint pt{x, y};
        if (CZRMap* map = GetCurrentMap()) {
            const TRect& b = map->GetBounds();
            // Keeps the point at least 48 units inside the border: with bounds 0 to 1000, x = -20
            // becomes 48 and x = 990 becomes 952. On a map narrower than 96 the outer max wins and
            // gives left + 48.
            pt.x = std::max(b.left + 48, std::min(pt.x, b.right - 48));
            pt.y = std::max(b.top + 48, std::min(pt.y, b.bottom - 48));
        }
        if (CZRScriptObj* so = AsScriptObj(o)) {
            PlaceScriptObj(so, player - 1, pt);
            handle = static_cast<uint16_t>(so->GetHandle());
        } else {
            o->SetPos(pt, true, true);
            GetWorld().Console().Print("MapObj created (%s)", cls.Text());
        }
    }
    PushObjValue(st, handle);
    return kNativeDone;
}

namespace {
// Fills a grid of nx by ny objects of one class, and adds them to a group if a name is given.
void PlaceBlock(CScriptStack& st, const char* groupName) {
    // The declarators of one declaration are evaluated from left to right, so these two lines pop
    // the eight numbers, last parameter first; reordering the names would mix up the values.
    int32_t dy = st.PopI32(), dx = st.PopI32(), ny = st.PopI32(), nx = st.PopI32();
    int32_t y = st.PopI32(), x = st.PopI32(), player = st.PopI32();
    ScriptStrArg cls(st);
    if (player < 1 || player > kPlayerCount) return ReportScriptError("Player number should be between 1 and 16");
    // The group is fetched once before the loop, so it exists afterwards even if the block turns
    // out empty.
    CZRGroupQuery* group = groupName ? FindOrCreateGroup(groupName) : nullptr;
    // Object (i, j) stands at (x + i * dx, y + j * dy): with x = 100 and dx = 64, the column i = 2
    // is at 228. The offset is computed in 64 bits, so a large step does not overflow in the
    // multiplication. A count of 0 or less creates nothing.
    for (int32_t i = 0; i < nx; ++i)
        for (int32_t j = 0; j < ny; ++j) {
            CZRMapObj* o = CreateByClass(cls.Text());
            // An object without a handle means the table is full: a block of billions of
            // objects ends there instead of running on.
            if (!o || !o->GetScriptClass() || !o->GetScriptClass()->HasEntity() || o->GetHandle() == kNoHandle) {
                // The first failure ends the whole block. Objects placed before it stay, and the
                // one at hand is deleted because it has not been placed yet; deleting null does
                // nothing.
                LogMessage("\nCoulnd't instantiate class %s", cls.Text());
                delete o;
                return;
            }
            // Positions go through SetPos, which takes anything outside the map off the map.
            TPoint pt{static_cast<int32_t>(x + int64_t{i} * dx), static_cast<int32_t>(y + int64_t{j} * dy)};
            if (CZRScriptObj* so = AsScriptObj(o)) PlaceScriptObj(so, player - 1, pt);
            else o->SetPos(pt, true, true);
            if (group) group->AddObj(o);
        }
}
}  // namespace

int ScriptPlaceBlockEx(CScriptStack& st, const ScriptOperand&) {
    PlaceBlock(st, nullptr);
    return kNativeDone;
}

int ScriptPlaceBlockExGroup(CScriptStack& st, const ScriptOperand&) {
    // The group name is the last parameter, so it has to be popped before PlaceBlock takes the
    // rest. It stays alive until the block is finished.
    ScriptStrArg group(st);
    PlaceBlock(st, group.Text());
    return kNativeDone;
}

// Carries out a summon and returns the handle of the new object, or -1. The player is a 0-based
// index here, while the script natives take 1..16.
int32_t SummonObjectAt(const char* cls, int32_t playerIndex, TPoint pt) {
    // The command comes from a peer: everything in it is checked before anything is made.
    if (!ValidPlayerIndex(playerIndex) || !ValidPlacePoint(pt)) return -1;
    CZRSCRegistry* reg = GetSCRegistry();
    // The class is looked up first, so an unknown name is refused before CreateInstance is tried.
    if (!cls || !reg || !reg->FindClass(cls)) return -1;
    CZRMapObj* o = CreateByClass(cls);
    if (!o) return -1;
    CZRScriptObj* so = AsScriptObj(o);
    if (!so) {
        // A plain map object is placed and stays, but -1 is returned because there is no script
        // object to name.
        o->SetPos(pt, true, true);
        return -1;
    }
    PlaceScriptObj(so, playerIndex, pt);
    return static_cast<int32_t>(so->GetHandle());
}

// Creates nothing itself: the request goes out through the session with the local player as
// sender, and the script gets no object back. Only the player number is checked here;
// SummonObjectAt checks the player, the point and the class before it makes anything.
int ScriptSummon(CScriptStack& st, const ScriptOperand&) {
    int32_t player = st.PopI32();
    int32_t y = st.PopI32();
    int32_t x = st.PopI32();
    ScriptStrArg cls(st);
    if (player < 1 || player > kPlayerCount) return ReportScriptError("Player number should be between 1 and 16"), kNativeDone;
    GetWorld().Ports().session->SendSummon(GetWorld().State().localPlayer, player - 1, x, y, cls.Text());
    return kNativeDone;
}

// ---- store bin ----

int ObjAddToStoreBin(CScriptStack& st, const ScriptOperand&) {
    // An object that does not resolve is ignored without a report, both here and when removing
    // from the store bin.
    if (CZRMapObj* o = PopMapObj(st)) StoreBinAdd(o);
    return kNativeDone;
}

int ObjRemoveFromStoreBin(CScriptStack& st, const ScriptOperand&) {
    if (CZRMapObj* o = PopMapObj(st)) StoreBinRemove(o);
    return kNativeDone;
}
