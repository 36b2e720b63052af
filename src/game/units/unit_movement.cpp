// The movement natives of the script type Unit (unit_movement.h).
#include "game/units/unit_movement.h"
#include "game/units/unit_props.h"

#include "engine/core/le.h"
#include "game/entity/entity.h"
#include "game/map/exploration.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/movement/step_path.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/units/unit_combat.h"
#include "game/units/unit_latent_call.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <cstdio>

// The natives reach the unit's action state and walk through this class (a friend of CZRUnit).
class CZRUnitMoveOps {
public:
    // The write changes the field and nothing else, so code that wants the animation to follow has
    // to arrange it itself, as KickWalk does with ScheduleAnimEnd.
    static void SetActionField(CZRUnit* u, int32_t action) { u->Action = action; }
    static int32_t GetActionField(const CZRUnit* u) { return u->Action; }
};

namespace unit_movement_detail {

constexpr uint32_t kShipWait = 100;      // a unit aboard a ship cannot be sent anywhere
constexpr uint32_t kOffMapWait = 500;    // a unit off the map waits to be placed
constexpr int32_t kTauntAnim = 19;
// PathLeft answers this for a unit without a path, so in a comparison of distances such a unit
// ranks behind one with an ordinary remaining length.
constexpr int32_t kNoPathLeft = 900000000;
// PathTo answers this for a unit aboard a ship, which keeps that case apart from -1, the answer
// when no path is found.
constexpr int32_t kOnShipPathLength = 1000000;
constexpr int32_t kMaxGoalRadius = CZRPathRetry::kMaxPointRange;

// snprintf cuts the text to the buffer, terminator included, so a long function name shortens the
// message and cannot overrun it.
void ReportInvalid(const char* fn) {
    char message[160];
    std::snprintf(message, sizeof message, "The function '%s' called for an uninitialized or invalid object.", fn);
    ReportScriptError(message);
}

// Callers take null as an invalid object: they report it and still give the script a result.
CZRUnit* UnitOf(ScriptRef ref) { return ZrCast<CZRUnit>(ResolveObjRef(ref)); }

// FirstPathFail is stored from this clock and later compared with it, and animation end times are
// measured against it too. Code that touches either should take its time from here.
uint32_t Now() {
    CZRThreadManager* s = GetGameScheduler(0);
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// A missing object, a missing class and an unset radius all count as 0, so callers can add radii
// without testing for them first.
int32_t ClassRadius(const CZRMapObj* o) {
    const CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    return c && c->m_radius != kUnsetInt ? c->m_radius : 0;
}

// A new target clears the count of attacks on the old one.
void SetTarget(CZRUnit* u, uint16_t target) {
    // Repeating an attack order on the same object must not lose the count, so an unchanged target
    // leaves Attacks as it is.
    if (u->Target == target) return;
    u->Target = target;
    u->Attacks = 0;
}

// Both edges of the bounds are valid results: a point beyond the right edge comes back with x
// equal to b.right. Without a map the point is returned unchanged.
TPoint ClampToObjGrid(TPoint p) {
    CZRMap* map = GetCurrentMap();
    if (!map) return p;
    const TRect& b = map->GetObjGrid().GetBounds();
    return TPoint{std::clamp(p.x, b.left, b.right), std::clamp(p.y, b.top, b.bottom)};
}

// A latent call's frame (unit_latent_call.h).
using CLatentCall = CUnitLatentCall;

// The unit's retrying path, made when it has none (null when the unit cannot walk).
CZRPathRetry* EnsureRetryPath(CZRUnit* u) {
    // An existing retrying path is reused together with the state it carries, while a path of
    // another type is replaced. The result is read back from the unit after SetPath, so the caller
    // sees what the unit really holds.
    if (auto* p = ZrCast<CZRPathRetry>(u->GetPath())) return p;
    u->SetPath(new CZRPathRetry(u));
    return ZrCast<CZRPathRetry>(u->GetPath());
}

// Entry 3 of the timing is taken as the animation's end. With an end of 1500 and now at 1200,
// `left` becomes 300. An end equal to now counts as over, so `left` is at least 1 when written,
// and it is not written when the result is false.
bool AnimStillRuns(CZRUnit* u, uint32_t now, uint32_t* left) {
    uint32_t timing[4];
    u->GetAnimTiming(timing);
    if (timing[3] == kNoTime || timing[3] <= now) return false;
    *left = timing[3] - now;
    return true;
}

// The state word of a destination native whose search waits for the searches' turn
// (path_retry.h): the next call sets the destination again.
constexpr uint32_t kWaitsTurnState = 2;

// Whether a unit's orders wait for the searches' turn: those of players that a computer plays,
// whose orders come in bursts (a squad's members all at once).
bool WaitsTurns(CZRUnit* u) { return GetWorld().Ports().ai->HasPlayerAI(u->GetPlayer()); }

// A search that waits: the unit stands and the native asks again when the turn is free.
int WaitForTurn(CLatentCall& call, CZRUnit* u) {
    // Without this state the next call would find a path on the unit and go to FinishLaterCall,
    // ending the native before its search had run.
    call.SetState(kWaitsTurnState);
    u->SetUnitFlags(kUnitWaitsForPath, true);
    // The delay is raised to at least 1, so a turn wait of 0 does not become a request with no
    // delay.
    return CLatentCall::Again(std::max<uint32_t>(CZRPathRetry::TurnWait(), 1));
}

// What a search's outcome asks of the native.
enum class Outcome { Walk, Stand, Arrived, WaitAnim, Abort };

// FirstPathFail holds the time of the first failure in an unbroken run, or -1 when there is none.
// With giveUp 5000 and a first failure at 10000, a failure at 14000 stands and one at 15000
// aborts. A giveUp of 0 aborts on the first failure, and a negative one never aborts.
Outcome AfterSearch(CZRUnit* u, CZRPathRetry* path, bool ok, int32_t giveUp, uint32_t now, uint32_t* animLeft) {
    if (ok) {
        u->FirstPathFail = -1;
        return Outcome::Walk;
    }
    // A search that fails because the unit is already at its destination is a success for the
    // script, so it also ends the run of failures.
    if (path && path->IsDestReached()) {
        u->FirstPathFail = -1;
        // The path stays on the unit while the animation finishes. The state word is 1 by then, so
        // the next call reaches FinishLaterCall, which sees the reached destination, drops the
        // path and reports success.
        if (AnimStillRuns(u, now, animLeft)) return Outcome::WaitAnim;
        u->SetPath(nullptr);
        return Outcome::Arrived;
    }
    // Only the first failure sets the time. Setting it on later ones would restart the give-up
    // period each time.
    if (u->FirstPathFail == -1) u->FirstPathFail = static_cast<int32_t>(now);
    if (giveUp >= 0 && static_cast<int64_t>(now) - u->FirstPathFail >= giveUp) return Outcome::Abort;
    return Outcome::Stand;
}

// The walk starts at once when the unit shows no animation.
void KickWalk(CZRUnit* u) {
    CZRUnitMoveOps::SetActionField(u, kActionWalk);
    // A unit in the middle of an animation gets only the new action, so the animation is not cut
    // short.
    if (u->IsAnimIdle()) u->ScheduleAnimEnd(1);
}

// The end of every destination native's call: walk, taunt toward the destination or stand, then
// wait for the longer of the taunt and the interval.
int AnimateAndWait(CLatentCall& call, CZRUnit* u, bool taunt, TPoint face, int32_t interval) {
    // State 1 means a walk was ordered; otherwise the unit stands. A taunt of 800 with an interval
    // of 500 waits 800, and one of 300 waits 500.
    uint32_t wait = 0;
    if (call.State() == 1) {
        KickWalk(u);
    } else {
        const Entity* e = u->GetEntity();
        if (taunt && e && e->HasAnim(kTauntAnim)) {
            CZRUnitMoveOps::SetActionField(u, kActionNone);
            wait = u->StartAnim(kTauntAnim, u->GetPos(), face, 0, 0);
        } else if (u->IsAnimIdle() && u->GetAnim() != 0) {
            // An idle unit showing something other than animation 0 is put back to it. One already
            // showing 0 is left alone, so repeated calls do not restart the animation.
            CZRUnitMoveOps::SetActionField(u, kActionNone);
            u->SetAnim(0, false);
        }
    }
    // The flag stays up between calls; FinishLaterCall lowers it when the native ends.
    u->SetUnitFlags(kUnitWaitsForPath, true);
    // A negative interval is raised to 0 before the cast, which would otherwise turn it into an
    // enormous unsigned delay.
    return CLatentCall::Again(std::max<uint32_t>(wait, static_cast<uint32_t>(std::max(interval, 0))));
}

// A later call of a native whose unit has a path: arrived when a walk was ordered and the
// destination is reached.
int FinishLaterCall(CLatentCall& call, CZRUnit* u) {
    // The state word still holds what the previous call decided, so a unit that was told to stand
    // gives false whatever its path says. On false the path stays on the unit, where
    // EnsureRetryPath can pick it up for the next order.
    auto* path = ZrCast<CZRPathRetry>(u->GetPath());
    const bool result = call.State() == 1 && path && path->IsDestReached();
    if (result) u->SetPath(nullptr);
    u->SetUnitFlags(kUnitWaitsForPath, false);
    return call.Done(result);
}

// Preparation of the holder: 0 to go on (`justLeft` set when the unit has just stepped out), or
// the delay after which the native asks to be called again.
uint32_t LeaveHolderToward(CZRUnit* u, TPoint dest, bool* justLeft) {
    *justLeft = false;
    if (!u->InHolder()) return 0;
    // The ship is tested before ExitHolder, so no exit is attempted for a unit aboard one.
    if (u->GetHolderShip() != 0xFFFF) return kShipWait;
    // A nonzero answer is passed on as the delay. Zero counts as having left, and `justLeft` then
    // makes the caller set the destination even on a later call, because no walk has been ordered
    // from the new position yet.
    if (const uint32_t w = u->ExitHolder(dest.x, dest.y)) return w;
    *justLeft = true;
    return 0;
}

// ---- Unit::Goto (point) and Unit::GotoEnter ----
// [Unit 6][point 8][int range][int interval][bool taunt][int give-up][state 4][call byte]

int GotoPoint(CScriptStack& st, bool lock, const char* fn) {
    // The 27 argument bytes are 6 + 8 + 4 + 4 + 1 + 4, which puts the reads below at offsets 0, 6,
    // 14, 18, 22 and 23. A change to the script signature has to change the size, the offsets and
    // the table row together.
    CLatentCall call(st, 27, 4);
    if (!call.Ok()) return kNativeAbort;
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalid(fn);
        // An invalid unit ends the call with true here, whereas GotoObject answers false in the
        // same case.
        return call.Done(true);
    }
    const TPoint raw = call.Point(6);
    const int32_t range = call.Int(14), interval = call.Int(18);
    const bool taunt = call.Bool(22);
    const int32_t giveUp = call.Int(23);
    // The off-map point means "stand"; any other point is kept inside the map.
    const TPoint dest = raw == kOffMapPoint ? raw : ClampToObjGrid(raw);

    bool justLeft = false;
    // The holder is dealt with before the map test, so a unit that has just been let out is tested
    // as it now stands.
    if (const uint32_t w = LeaveHolderToward(u, dest, &justLeft)) return CLatentCall::Again(w);
    if (!u->IsOnMap()) return CLatentCall::Again(kOffMapWait);
    // A later call normally ends the native. It goes on to a new search when the unit has just
    // left its holder, has no path, or was only waiting for its search turn.
    if (!call.First() && !justLeft && u->GetPath() && call.State() != kWaitsTurnState) return FinishLaterCall(call, u);

    const uint32_t now = Now();
    SetTarget(u, 0xFFFF);
    // A walk is assumed until the code below finds otherwise: the off-map point and a failed
    // search both put the state back to 0.
    call.SetState(1);
    if (dest == kOffMapPoint) {
        call.SetState(0);
    } else {
        // This may draw a random number, so it is asked once per search and its answer is handed
        // to SetDest.
        const bool keep = KeepsExhaustedPath(u, now);
        CZRPathRetry* path = EnsureRetryPath(u);
        // `lock` is the only thing that differs between Goto, which passes true, and GotoEnter,
        // which passes false.
        const bool ok = path && path->SetDest(keep, dest.x, dest.y, range, 0, nullptr, lock, WaitsTurns(u));
        // This comes before AfterSearch so that a postponed search does not start or extend a run
        // of failures.
        if (path && path->WaitsForTurn()) return WaitForTurn(call, u);
        uint32_t animLeft = 0;
        switch (AfterSearch(u, path, ok, giveUp, now, &animLeft)) {
        case Outcome::Walk: break;
        case Outcome::Arrived: u->SetUnitFlags(kUnitWaitsForPath, false); return call.Done(true);
        case Outcome::WaitAnim: return CLatentCall::Again(animLeft);
        case Outcome::Abort: return kNativeAbort;
        case Outcome::Stand: call.SetState(0); break;
        }
    }
    return AnimateAndWait(call, u, taunt, dest, interval);
}

int UnitGoto(CScriptStack& st, const ScriptOperand&) { return GotoPoint(st, true, "Unit::Goto"); }
int UnitGotoEnter(CScriptStack& st, const ScriptOperand&) { return GotoPoint(st, false, "Unit::GotoEnter"); }

// Whether the unit is hidden from the player (hidden units count when the player sees hidden
// objects of one of their players).
bool HiddenFrom(const CZRMapObj* o, int32_t player) {
    // An object without the hidden flag is visible to everyone, whatever its low bits hold.
    if (!(o->dwFlags & kMapObjHidden)) return false;
    // A player number outside the table counts as seeing nothing hidden, and the test also
    // protects the array index on the next line.
    if (player < 0 || player >= kPlayerCount) return true;
    // The low 16 bits of the object's flags are matched against the player's sight mask, and one
    // shared bit is enough. Low bits 0x0004 against a mask of 0x0006 leave 0x0004, so the object
    // is not hidden.
    return (o->dwFlags & 0xFFFFu & GetWorld().State().players[player].sightMask) == 0;
}

// ---- Unit::Goto (object) and Unit::GotoAttack ----
// Goto:       [Unit 6][Obj 6][int range][int interval][bool taunt][int give-up][state 4][call byte]
// GotoAttack: [Unit 6][Obj 6][int interval][bool taunt][int give-up][state 4][call byte]

int GotoObject(CScriptStack& st, bool attack) {
    const char* fn = attack ? "Unit::GotoAttack" : "Unit::GotoObj";
    // The attack form has no range argument: 6 + 6 + 4 + 1 + 4 is 21 bytes, and the range adds 4
    // more.
    const uint32_t argBytes = attack ? 21 : 25;
    CLatentCall call(st, argBytes, 4);
    if (!call.Ok()) return kNativeAbort;
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalid(fn);
        return call.Done(false);
    }
    const ScriptRef objRef = call.Ref(6);
    // The offset moves past the range when there is one. Goto reads its interval at 16, taunt at
    // 20 and give-up at 21; GotoAttack reads them at 12, 16 and 17.
    uint32_t off = 12;
    const int32_t givenRange = attack ? 0 : call.Int(off);
    if (!attack) off += 4;
    const int32_t interval = call.Int(off);
    const bool taunt = call.Bool(off + 4);
    const int32_t giveUp = call.Int(off + 5);
    CZRMapObj* obj = ResolveObjRef(objRef);

    // LeaveHolderToward has the same ship test, but it is reached only with a valid object.
    // Testing here makes a unit aboard a ship wait even when its target is gone.
    if (u->InHolder() && u->GetHolderShip() != 0xFFFF) return CLatentCall::Again(kShipWait);
    if (!obj) {
        // An object that cannot be resolved on the first call makes the unit stand for one
        // interval, and the call after that ends with false. If it disappears during the walk, the
        // next call ends with false at once.
        if (!call.First()) {
            u->SetUnitFlags(kUnitWaitsForPath, false);
            return call.Done(false);
        }
        call.SetState(0);
        return AnimateAndWait(call, u, taunt, kOffMapPoint, interval);
    }
    bool justLeft = false;
    // The object is resolved anew on each call, so the exit is chosen toward its present position.
    if (const uint32_t w = LeaveHolderToward(u, obj->GetPos(), &justLeft)) return CLatentCall::Again(w);
    if (!u->IsOnMap()) return CLatentCall::Again(kOffMapWait);
    if (!call.First() && !justLeft && u->GetPath() && call.State() != kWaitsTurnState) return FinishLaterCall(call, u);

    call.SetState(1);
    // A unit sent to itself has arrived, but only after the steps above have taken it out of its
    // holder and found it on the map.
    if (obj == u) {
        u->SetUnitFlags(kUnitWaitsForPath, false);
        return call.Done(true);
    }
    int32_t range = givenRange, minRange = 0;
    if (attack) {
        // An attacker walks to its own weapon distances instead of a range given by the script,
        // and the object becomes its target. A plain Goto clears the target.
        range = u->range;
        minRange = u->minrange;
        SetTarget(u, static_cast<uint16_t>(obj->GetHandle()));
    } else {
        SetTarget(u, 0xFFFF);
    }
    // Other objects leave `other` null, and the walk then goes to a point instead of following a
    // unit.
    auto* other = (obj->dwFlags & kMapObjUnit) ? ZrCast<CZRUnit>(obj) : nullptr;
    const uint32_t now = Now();
    // A target unit that is in a holder or hidden from this unit's player is not searched for. The
    // unit stands, and this branch does not start a run of failures.
    if (!other || (!other->InHolder() && !HiddenFrom(other, u->GetPlayer()))) {
        const bool keep = KeepsExhaustedPath(u, now);
        CZRPathRetry* path = EnsureRetryPath(u);
        bool ok = false;
        const bool waitTurn = WaitsTurns(u);
        if (path && other) {
            ok = path->SetDestObject(keep, other, range, minRange, nullptr, true, waitTurn);
        } else if (path) {
            // For an object that is not a unit both class radii are added, so distances count from
            // edge to edge. With radii 30 and 120, a range of 50 becomes 200 and a minimum of 0
            // becomes 150, which keeps the goal outside the object's own radius.
            const int32_t r = ClassRadius(u) + ClassRadius(obj);
            const TPoint p = obj->GetPos();
            ok = path->SetDest(keep, p.x, p.y, range + r, minRange + r, nullptr, true, waitTurn);
        }
        if (path && path->WaitsForTurn()) return WaitForTurn(call, u);
        uint32_t animLeft = 0;
        switch (AfterSearch(u, path, ok, giveUp, now, &animLeft)) {
        case Outcome::Walk: break;
        case Outcome::Arrived: u->SetUnitFlags(kUnitWaitsForPath, false); return call.Done(true);
        case Outcome::WaitAnim: return CLatentCall::Again(animLeft);
        case Outcome::Abort: return kNativeAbort;
        case Outcome::Stand: call.SetState(0); break;
        }
    } else {
        call.SetState(0);
    }
    return AnimateAndWait(call, u, taunt, obj->GetPos(), interval);
}

int UnitGotoObj(CScriptStack& st, const ScriptOperand&) { return GotoObject(st, false); }
int UnitGotoAttack(CScriptStack& st, const ScriptOperand&) { return GotoObject(st, true); }

// ---- Unit::Stop ----  [Unit 6][int interval][call byte]

int UnitStop(CScriptStack& st, const ScriptOperand&) {
    // There is no state block, so First() alone tells the ordering call from the checking call.
    CLatentCall call(st, 10, 0);
    if (!call.Ok()) return kNativeAbort;
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalid("Unit::Stop");
        return call.Done(false);
    }
    // The first call recasts the path and waits for the interval; the next one looks whether the
    // unit has come to rest. With nothing to walk, the native finishes within the first call.
    if (call.First()) {
        SetTarget(u, 0xFFFF);
        if (u->GetPath() && !u->InHolder() && u->IsOnMap()) {
            // The retrying path ends the walk at the first free place.
            u->GetPath()->Recast();
            CZRUnitMoveOps::SetActionField(u, kActionWalk);
            u->SetUnitFlags(kUnitWaitsForPath, true);
            return CLatentCall::Again(static_cast<uint32_t>(std::max(call.Int(6), 0)));
        }
        u->SetPath(nullptr);
        if (u->IsAnimIdle()) {
            CZRUnitMoveOps::SetActionField(u, kActionNone);
            // A unit whose walk animation is not 0, such as a carrying villager, keeps the
            // animation it shows.
            if (u->GetWalkAnim() == 0 && u->GetAnim() != 0) u->SetAnim(0, false);
        }
        return call.Done(true);
    }
    TPoint next{};
    uint32_t time = 0;
    bool result = true;
    // Only whether another step exists matters; the step and its time are discarded. A unit with
    // steps left keeps its path and the script gets false, otherwise the path is dropped and the
    // result is true.
    if (u->GetPath() && u->GetPath()->NextStep(&next, &time)) result = false;
    else u->SetPath(nullptr);
    u->SetUnitFlags(kUnitWaitsForPath, false);
    return call.Done(result);
}

// ---- formation moves ----

IZRPathFormation* FormationOf(CZRUnit* u) {
    // Null covers both a unit without a link and a link without a formation.
    IZRFormationLink* link = u->GetFormationLink();
    return link ? link->GetFormation() : nullptr;
}

// [Unit 6][call byte]
int UnitFormAcceptMove(CScriptStack& st, const ScriptOperand&) {
    CLatentCall call(st, 6, 0);
    if (!call.Ok()) return kNativeAbort;
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalid("Unit::FormAcceptMove");
        return call.Done();
    }
    IZRPathFormation* formation = FormationOf(u);
    // Without a formation or a hero there is no place to walk to, so the native aborts instead of
    // finishing normally.
    if (!formation || u->GetHeroHandle() == 0xFFFF) return kNativeAbort;
    bool justLeft = false;
    // The unit leaves its holder toward its own place in the formation, kept inside the map
    // because that place may lie beyond the edge.
    if (const uint32_t w = LeaveHolderToward(u, ClampToObjGrid(formation->GetPlaceOf(u)), &justLeft))
        return CLatentCall::Again(w);
    if (!u->IsOnMap()) return CLatentCall::Again(kOffMapWait);
    SetTarget(u, 0xFFFF);
    // The outcome is not examined here. The native ends in this call once the unit is on the map,
    // and FormKeepMoving does the waiting.
    if (CZRPathRetry* path = EnsureRetryPath(u)) path->SetFormationDest(formation);
    KickWalk(u);
    return call.Done();
}

// [Unit 6][int ms][call byte]
int UnitFormKeepMoving(CScriptStack& st, const ScriptOperand&) {
    CLatentCall call(st, 10, 0);
    if (!call.Ok()) return kNativeAbort;
    CZRUnit* u = UnitOf(call.Ref(0));
    if (!u) {
        ReportInvalid("Unit::FormKeepMoving");
        return call.Done();
    }
    if (call.First()) {
        SetTarget(u, 0xFFFF);
        KickWalk(u);
        u->SetUnitFlags(kUnitWaitsForPath, true);
        return CLatentCall::Again(static_cast<uint32_t>(std::max(call.Int(6), 0)));
    }
    // A path that has not reached its destination stays on the unit, so the next FormKeepMoving
    // carries on with it.
    if (auto* path = ZrCast<CZRPathRetry>(u->GetPath()); path && path->IsDestReached()) u->SetPath(nullptr);
    u->SetUnitFlags(kUnitWaitsForPath, false);
    return call.Done();
}

// ---- plain queries ----

CZRUnit* PopUnit(CScriptStack& st, const char* fn) {
    // The unit is the first argument and so comes off the stack last: natives pop their other
    // arguments before calling this. On null the error is already reported, but a native with a
    // result must still push one.
    CZRUnit* u = UnitOf(st.PopRef());
    if (!u) ReportInvalid(fn);
    return u;
}

int UnitHasPath(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::HasPath");
    bool has = false;
    if (u && !u->InHolder()) {
        // An army leader answers for its formation, not for its own path. A unit in a holder
        // answers false either way.
        if (IZRArmyLeader* hero = u->AsArmyLeader()) has = hero->FormationHasPath();
        else has = u->GetPath() != nullptr;
    }
    PushScriptBool(st, has);
    return kNativeDone;
}

int UnitDest(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::dest");
    TPoint p = kOffMapPoint;
    if (u) {
        // The unit's own place is the answer when it has no path, and also when the path cannot
        // give an end point.
        p = u->GetPlace();
        if (CZRPath* path = u->GetPath()) {
            TPoint end{};
            if (path->GetEndPoint(&end)) p = end;
        }
    }
    PushScriptPoint(st, p);
    return kNativeDone;
}

int UnitTimeWithoutWalking(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::TimeWithoutWalking");
    int32_t t = 0;
    // This is the time since the first failure of the current run: a failure at 10000 asked about
    // at 12500 gives 2500. It is 0 when the last search succeeded.
    if (u && u->FirstPathFail != -1) t = static_cast<int32_t>(Now() - static_cast<uint32_t>(u->FirstPathFail));
    st.PushI32(t);
    return kNativeDone;
}

int UnitInHolder(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::InHolder");
    PushScriptBool(st, u && u->InHolder());
    return kNativeDone;
}

int UnitGetHolderSett(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::GetHolderSett");
    // The null handle remains the answer when the unit is invalid, has no holder, or its holder is
    // not a settlement.
    uint16_t h = kNullScriptHandle;
    if (u)
        if (IZRUnitHolder* holder = FindUnitHolder(u->GetHolderHandle()))
            if (IZRHolderSettlement* s = holder->GetHolderSettlement()) h = s->GetSettlementHandle();
    PushObjValue(st, h);
    return kNativeDone;
}

int UnitInShip(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::InShip");
    PushScriptBool(st, u && u->GetHolderShip() != 0xFFFF);
    return kNativeDone;
}

int UnitGetShip(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::GetShip");
    PushObjValue(st, u ? u->GetHolderShip() : kNullScriptHandle);
    return kNativeDone;
}

// The start of a path search for the unit toward `dest`: its position, or for a unit in a
// garrison the exit point of the settlement toward the destination.
TPoint SearchStart(CZRUnit* u, TPoint dest) {
    if (!u->InHolder()) return u->GetPos();
    IZRUnitHolder* holder = FindUnitHolder(u->GetHolderHandle());
    IZRHolderSettlement* s = holder ? holder->GetHolderSettlement() : nullptr;
    // The unit's place is the fallback for a holder that is not a settlement; a settlement may
    // replace it with an exit point.
    TPoint start = u->GetPlace();
    if (s) s->GetExitPoint(IsWaterUnit(u), dest.x, dest.y, &start);
    return start;
}

int32_t PathLength(CZRUnit* u, TPoint dest, int32_t goalRadius) {
    CZRPathfinder* finder = g_pPathfinder();
    if (!finder) return -1;
    // The goal set holds a square of 132 cells: the radius keeps to the retrying path's cap.
    const int32_t r = std::clamp(goalRadius, 0, kMaxGoalRadius);
    // The goals are not an argument of FindPath, so they have to be filled in before it is called.
    CZRPathGoals& goals = GetPathGoals();
    goals.Begin(dest.x, dest.y, r, nullptr);
    goals.AddRing(dest.x, dest.y, r);
    const TPoint start = SearchStart(u, dest);
    const int32_t radius = ClassRadius(u);
    // The search writes to a local path, so asking for a length leaves the unit's current walk
    // alone.
    CZRSPath path(10);
    if (!finder->FindPath(start.x, start.y, radius, radius, nullptr, &path)) return -1;
    return path.GetRemaining();
}

bool OnShipForPathTo(CZRUnit* u) {
    if (u->GetHolderShip() == 0xFFFF) return false;
    ReportScriptError("The functin 'Unit::PathTo' called for an unit that is on a ship");
    return true;
}

// [Unit][point][int range][int unused]
int UnitPathToPoint(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off in reverse order. The unused one must still be popped, or the following
    // reads would take the wrong values.
    st.PopI32();
    const int32_t range = st.PopI32();
    const TPoint dest = PopScriptPoint(st);
    CZRUnit* u = PopUnit(st, "Unit::PathTo");
    int32_t len = -1;
    if (u) len = OnShipForPathTo(u) ? kOnShipPathLength : PathLength(u, dest, range);
    st.PushI32(len);
    return kNativeDone;
}

// [Unit][Obj][int range][int unused]
int UnitPathToObj(CScriptStack& st, const ScriptOperand&) {
    st.PopI32();
    const int32_t range = st.PopI32();
    CZRMapObj* obj = PopMapObj(st);
    CZRUnit* u = PopUnit(st, "Unit::PathTo");
    int32_t len = -1;
    // The ship is tested before the object, so a unit aboard one gets the ship answer even when
    // the object is invalid.
    if (u && OnShipForPathTo(u)) {
        len = kOnShipPathLength;
    } else if (u && obj) {
        auto* other = ZrCast<CZRUnit>(obj);
        const TPoint p = other ? other->GetPlace() : obj->GetPos();
        // The sum is made in 64 bits because a script range near the 32-bit limit plus two radii
        // would overflow. The clamp then brings it back into the range the goal set accepts.
        const int64_t r = static_cast<int64_t>(range) + ClassRadius(u) + ClassRadius(obj);
        len = PathLength(u, p, static_cast<int32_t>(std::clamp<int64_t>(r, 0, kMaxGoalRadius)));
    }
    st.PushI32(len);
    return kNativeDone;
}

int UnitOnImpassable(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::OnImpassable");
    PushScriptBool(st, u && IsPassBlocked(u->x, u->y));
    return kNativeDone;
}

int UnitGetUnexploredPoint(CScriptStack& st, const ScriptOperand&) {
    const int32_t radius = st.PopI32();
    CZRUnit* u = PopUnit(st, "Unit::GetUnexploredPoint");
    PushScriptPoint(st, u ? FindUnexploredPoint(u, radius) : kOffMapPoint);
    return kNativeDone;
}

int UnitPathLeft(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::PathLeft");
    st.PushI32(u && u->GetPath() ? u->GetPath()->GetRemaining() : kNoPathLeft);
    return kNativeDone;
}

int UnitGetShipToBoard(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::GetShipToBoard");
    PushObjValue(st, u ? u->ShipToBoard : kNullScriptHandle);
    return kNativeDone;
}

int UnitSameHolderAs(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* other = UnitOf(st.PopRef());
    CZRUnit* u = UnitOf(st.PopRef());
    if (!u || !other) ReportInvalid("Unit::SameHolderAs");
    // Only the holder handles are compared; InHolder is not asked for either unit.
    PushScriptBool(st, u && other && u->GetHolderHandle() == other->GetHolderHandle());
    return kNativeDone;
}

int UnitSetEntering(CScriptStack& st, const ScriptOperand&) {
    // The flag is popped before the unit is tested, so the stack stays balanced for an invalid
    // unit as well.
    const bool on = st.PopU8() != 0;
    if (CZRUnit* u = PopUnit(st, "Unit::SetEntering")) u->SetUnitFlags(kUnitEntering, on);
    return kNativeDone;
}

int UnitGetEntering(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::GetEntering");
    PushScriptBool(st, u && u->TestUnitFlags(kUnitEntering));
    return kNativeDone;
}

int UnitSetWalkAnimN(CScriptStack& st, const ScriptOperand&) {
    // The script counts from 1 while the unit counts from 0, so 17 selects animation 16.
    const int32_t n = st.PopI32();
    // Animation kinds are 0..27; another number walks with the normal walk.
    if (CZRUnit* u = PopUnit(st, "Unit::SetWalkAnim"))
        u->SetWalkAnim(static_cast<uint16_t>(n >= 1 && n <= Entity::kAnimCount ? n - 1 : 0));
    return kNativeDone;
}

int UnitSetWalkAnim(CScriptStack& st, const ScriptOperand&) {
    // Walk animation 0 is also what DoCarryNothing tests for, so this form of the call makes that
    // query true.
    if (CZRUnit* u = PopUnit(st, "Unit::SetWalkAnim")) u->SetWalkAnim(0);
    return kNativeDone;
}

const std::string& ClassName(CZRUnit* u) {
    // The function returns a reference, so the empty name for a unit without a class has to
    // outlive the call.
    static const std::string kNone;
    return u->GetScriptClass() ? u->GetScriptClass()->GetName() : kNone;
}

int UnitSetCarryWaterAnim(CScriptStack& st, const ScriptOperand&) {
    if (CZRUnit* u = PopUnit(st, "Unit::SetCarryWaterAnim")) {
        const std::string& c = ClassName(u);
        // Other classes keep their current walk animation, and the script is told nothing about
        // it.
        if (c == "GWVillagerAmbient" || c == "RWVillagerAmbient") u->SetWalkAnim(16);
    }
    return kNativeDone;
}

int UnitSetCarryGoodsAnim(CScriptStack& st, const ScriptOperand&) {
    if (CZRUnit* u = PopUnit(st, "Unit::SetCarryGoodsAnim")) {
        // The same number serves different loads by class: 16 is the water walk of the GW and RW
        // villagers but the goods walk of the G and R ones, so it cannot be read without the
        // class.
        const std::string& c = ClassName(u);
        if (c == "GWVillagerAmbient" || c == "RWVillagerAmbient") u->SetWalkAnim(17);
        else if (c == "GVillagerAmbient" || c == "RVillagerAmbient") u->SetWalkAnim(16);
    }
    return kNativeDone;
}

int UnitDoCarryNothing(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::DoCarryNothing");
    PushScriptBool(st, u && u->GetWalkAnim() == 0);
    return kNativeDone;
}

int UnitPathDestFound(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st, "Unit::PathDestFound");
    TPoint p = kOffMapPoint;
    // Unlike Unit::dest, this needs a step path to exist and answers the off-map point otherwise,
    // never the unit's own place.
    if (u && u->GetPath() && u->GetPath()->GetStepPath()) {
        TPoint end{};
        if (u->GetPath()->GetEndPoint(&end)) p = end;
    }
    PushScriptPoint(st, p);
    return kNativeDone;
}

// ---- the registration table ----

struct TMoveNativeRow {
    // Names may repeat: Goto, PathTo and SetWalkAnim each have two rows that differ in their
    // parameters.
    const char* name;
    ScriptNative native;
    // This has to agree with the state size the native passes to CLatentCall: 4 for the Goto
    // family, 0 for Stop and the formation natives.
    uint16_t stateSize;  // latent rows: the state block's size
    bool latent;
    // Zero marks a native without a result.
    uint16_t ret;
    uint8_t count;
    // Slots beyond `count` are zero. A native with more than six parameters needs a larger array.
    uint16_t params[6];
};

// clang-format off
const TMoveNativeRow kMoveRows[] = {
    {"Unit::Goto", UnitGoto, 4, true, kTypeBool, 6, {kTypeUnit, kTypePoint, kTypeInt, kTypeInt, kTypeBool, kTypeInt}},
    {"Unit::GotoEnter", UnitGotoEnter, 4, true, kTypeBool, 6, {kTypeUnit, kTypePoint, kTypeInt, kTypeInt, kTypeBool, kTypeInt}},
    {"Unit::Goto", UnitGotoObj, 4, true, kTypeBool, 6, {kTypeUnit, kTypeObj, kTypeInt, kTypeInt, kTypeBool, kTypeInt}},
    {"Unit::GotoAttack", UnitGotoAttack, 4, true, kTypeBool, 5, {kTypeUnit, kTypeObj, kTypeInt, kTypeBool, kTypeInt}},
    {"Unit::Stop", UnitStop, 0, true, kTypeBool, 2, {kTypeUnit, kTypeInt}},
    {"Unit::HasPath", UnitHasPath, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::dest", UnitDest, 0, false, kTypePoint, 1, {kTypeUnit}},
    {"Unit::TimeWithoutWalking", UnitTimeWithoutWalking, 0, false, kTypeInt, 1, {kTypeUnit}},
    {"Unit::InHolder", UnitInHolder, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::GetHolderSett", UnitGetHolderSett, 0, false, kTypeSettlement, 1, {kTypeUnit}},
    {"Unit::InShip", UnitInShip, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::GetShip", UnitGetShip, 0, false, kTypeShip, 1, {kTypeUnit}},
    {"Unit::FormAcceptMove", UnitFormAcceptMove, 0, true, 0, 1, {kTypeUnit}},
    {"Unit::FormKeepMoving", UnitFormKeepMoving, 0, true, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::PathTo", UnitPathToPoint, 0, false, kTypeInt, 4, {kTypeUnit, kTypePoint, kTypeInt, kTypeInt}},
    {"Unit::PathTo", UnitPathToObj, 0, false, kTypeInt, 4, {kTypeUnit, kTypeObj, kTypeInt, kTypeInt}},
    {"Unit::_OnImpassable", UnitOnImpassable, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::GetUnexploredPoint", UnitGetUnexploredPoint, 0, false, kTypePoint, 2, {kTypeUnit, kTypeInt}},
    {"Unit::PathLeft", UnitPathLeft, 0, false, kTypeInt, 1, {kTypeUnit}},
    {"Unit::GetShipToBoard", UnitGetShipToBoard, 0, false, kTypeShip, 1, {kTypeUnit}},
    {"Unit::SameHolderAs", UnitSameHolderAs, 0, false, kTypeBool, 2, {kTypeUnit, kTypeUnit}},
    {"Unit::SetEntering", UnitSetEntering, 0, false, 0, 2, {kTypeUnit, kTypeBool}},
    {"Unit::GetEntering", UnitGetEntering, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::SetWalkAnim", UnitSetWalkAnimN, 0, false, 0, 2, {kTypeUnit, kTypeInt}},
    {"Unit::SetWalkAnim", UnitSetWalkAnim, 0, false, 0, 1, {kTypeUnit}},
    {"Unit::SetCarryWaterAnim", UnitSetCarryWaterAnim, 0, false, 0, 1, {kTypeUnit}},
    {"Unit::SetCarryGoodsAnim", UnitSetCarryGoodsAnim, 0, false, 0, 1, {kTypeUnit}},
    {"Unit::DoCarryNothing", UnitDoCarryNothing, 0, false, kTypeBool, 1, {kTypeUnit}},
    {"Unit::PathDestFound", UnitPathDestFound, 0, false, kTypePoint, 1, {kTypeUnit}},
};
// clang-format on

}  // namespace unit_movement_detail

// The longer searches have failed, the likelier the answer is true. After 1000 the factor k is 0
// and the draw can only give 0, so false; after 5000 it is 2 and only one of the values 0 to 4
// gives false. It stops growing at 10, reached after 20480.
bool KeepsExhaustedPath(CZRUnit* u, uint32_t now) {
    if (u->FirstPathFail == -1) return false;
    const int64_t e = static_cast<int64_t>(now) - u->FirstPathFail;
    const int32_t k = static_cast<int32_t>(std::clamp<int64_t>(e / 2048, 0, 10));
    // The generator belongs to the world state, so an added or removed call shifts the draws that
    // follow. A unit without a failure returns earlier and draws nothing.
    return GetWorld().State().syncRandom.Random(0, 2 * k) != 0;
}

// A radius of 400 with sight 500 becomes 2000. With sight 100 and radius 50, four sights make 400,
// so 512 is used.
int32_t UnexploredSearchRadius(int32_t radius, int32_t sight) {
    // A radius inside the unit's sight (or absurdly large) becomes four sights, at least 512.
    if (radius <= sight || radius > 800000) radius = static_cast<int32_t>(std::max<int64_t>(4 * static_cast<int64_t>(sight), 512));
    // The cap holds for both kinds of radius: a given 5000 and a sight of 1000, which would make
    // 4000, both end as 3000.
    return std::min(radius, 3000);
}

TPoint FindUnexploredPoint(CZRUnit* unit, int32_t radius) {
    using namespace unit_movement_detail;
    CZRMap* map = GetCurrentMap();
    if (!unit || !map) return kOffMapPoint;
    // The radius is used as the full side of the square, so probes reach half of it each way. At
    // the cap of 3000 they run from -1500 to 1200 in steps of 300, a grid of 10 by 10.
    const int32_t h = UnexploredSearchRadius(radius, unit->sight) / 2;
    const bool water = IsWaterUnit(unit);
    CZRTerrain* terrain = map->GetTerrain();
    const int32_t player = unit->GetPlayer();
    std::vector<TPoint> found;
    for (int32_t dx = -h; dx < h && found.size() < 100; dx += 300) {
        for (int32_t dy = -h; dy < h && found.size() < 100; dy += 300) {
            // Near the map's edge several probes can be clamped to the same point, which then
            // enters the list more than once and is drawn more often.
            const TPoint probe = ClampToObjGrid(TPoint{unit->x + dx, unit->y + dy});
            if (IsExplored(probe, player) || IsPassBlocked(probe.x, probe.y)) continue;
            const uint32_t type = terrain ? terrain->GetTerrainGrid().Get(static_cast<uint32_t>(probe.x), static_cast<uint32_t>(probe.y)) : 0;
            const bool isWater = type == kTerrainShallowWater || type == kTerrainDeepWater;
            // Shallow and deep water both count as water. Water units keep only such points, and
            // other units keep only the rest.
            if (isWater != water) continue;
            found.push_back(probe);
        }
    }
    if (found.empty()) return kOffMapPoint;
    // The draw picks among the candidates without regard to distance. It is made only when there
    // is at least one, so a failed search leaves the generator untouched.
    const int32_t i = GetWorld().State().syncRandom.Random(0, static_cast<int32_t>(found.size()) - 1);
    return found[static_cast<size_t>(std::clamp<int32_t>(i, 0, static_cast<int32_t>(found.size()) - 1))];
}

void RegisterUnitMovementNatives(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterUnitMovementNatives", unit_movement_detail::kMoveRows);
}

// The names come from the same table that registration uses, so a new row appears in both.
std::vector<const char*> UnitMovementNativeNames() {
    return ModuleNativeNames(unit_movement_detail::kMoveRows);
}

uint32_t RegisterUnitScriptFunctions(CScriptEngine& engine) {
    // The properties' natives (speed, food, experience ...) come first, then the fighting
    // natives, then the movement natives.
    RegisterUnitPropNatives(engine);
    RegisterUnitCombatNatives(engine);
    RegisterUnitMovementNatives(engine);
    return 0;
}
