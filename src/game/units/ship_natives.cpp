// The ships' script module (ship.h), in registration order.
//
// Latent frames:
//   Ship::ShowBuildAnimation: [Ship 6][point v 8][start time 4][p0.x 4][p0.y 4][spare byte 1][call byte]
//   Ship::Idle:               [Ship 6][state 4][call byte]
// The launch keeps its start time (-1 until the ship has left the shipyard's holder) and its start
// point in the frame, so a saved game resumes the slide where it was. Ship::Idle keeps the token
// of the ship's idle call in its state word (unit_combat.h), or 0 while it only waits.
#include "game/units/ship.h"

#include "engine/core/det_math.h"
#include "game/buildings/building.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/unit_latent_call.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <iterator>

namespace ship_natives_detail {

// Serves both paths of Ship::Idle: the plain wait of a ship that cannot play the cycle, and the
// idle time given to one that can.
constexpr uint32_t kShipIdleMs = 1500;
constexpr uint32_t kLaunchStepMs = 50;
// Marks the frame's start time as not yet set; it is the header's -1 read as an unsigned word.
constexpr uint32_t kNoStart = 0xFFFFFFFFu;
// The launch frame's offsets behind the arguments.
constexpr uint32_t kLaunchArgs = 14, kLaunchStart = 14, kLaunchP0 = 18, kLaunchState = 13;
// Slightly below half pi, so the slide's first step gives cos^2 of about 0.0000006, which
// truncates to no movement for ordinary offsets: the ship starts at p0.
constexpr double kQuarterTurn = 1.57;

// Gives null without reporting, so a latent call can look its ship up again at each step and
// decide for itself what a missing one means.
CZRShip* ShipOf(ScriptRef ref) { return ZrCast<CZRShip>(ResolveObjRef(ref)); }

// The ship is the first script argument and so comes off the stack last: callers pop their other
// arguments before calling this. On null the error is already reported, but a native with a result
// must still push one.
CZRShip* PopShip(CScriptStack& st, const char* fn) {
    CZRShip* s = ShipOf(st.PopRef());
    if (!s) ReportInvalidObject(fn);
    return s;
}

// Reports nothing itself. Callers report a bad unit only when the ship was good, so one faulty
// call gives one report.
CZRUnit* PopUnitArg(CScriptStack& st) { return ZrCast<CZRUnit>(ResolveObjRef(st.PopRef())); }

// Time of scheduler 0, or the world's game time when there is no such scheduler. The launch stores
// this value in its frame and later subtracts it from a new reading.
uint32_t Now() {
    CZRThreadManager* s = GetGameScheduler(0);
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// The central building of the settlement whose holder holds the ship: its shipyard.
CZRBuilding* Shipyard(CZRShip* s) {
    // Each link may be missing, and then the answer is null. The chain starts at the holder the
    // ship is in now, so it has to be followed before ExitHolder takes the ship out.
    CZRHolder* h = FindHolder(s->GetHolderHandle());
    CZRSettlement* settlement = h ? FindSettlement(h->GetSettlementHandle()) : nullptr;
    return settlement ? settlement->GetCentralBuilding() : nullptr;
}

// The script engine enters this again from the top at every step. The first call fixes the start
// point, later ones wait until the ship is out of its holder, then come the slide (t < T), the
// launch frames (T <= t < T + D) and the clean-up. Whatever must last between steps lives in the
// latent frame or in the ship's own fields.
int ShowBuildAnimation(CScriptStack& st, const ScriptOperand&) {
    CUnitLatentCall call(st, kLaunchArgs, kLaunchState);
    if (!call.Ok()) return kNativeAbort;
    CZRShip* s = ShipOf(call.Ref(0));
    // Checked at every step, so a ship that disappears during its launch ends the call too.
    if (!s) {
        ReportInvalidObject("Ship::ShowBuildAnimation");
        return call.Done();
    }
    // An offset from p0, not a map position; it also gives the direction the ship faces.
    const TPoint v = call.Point(6);
    if (call.First()) {
        // Without a shipyard the ship slides from where it stands, and no variation is fixed (-1).
        TPoint p0 = s->GetPlace();
        s->FixVariationValue = -1;
        if (CZRBuilding* yard = Shipyard(s)) {
            p0 = yard->GetAccessPointFor(true, kOffMapPoint);
            const CZRScriptClass* c = yard->GetScriptClass();
            if (c && c->m_build_ship_variation != kUnsetInt) s->FixVariationValue = c->m_build_ship_variation;
        }
        // From here Ship::IsBuilding answers true and Ship::Idle only waits, even while the ship
        // is still inside the holder.
        s->BuildFrame = 1;
        s->BuildAnimation = 1;
        call.SetWord(kLaunchStart, kNoStart);
        call.SetWord(kLaunchP0, static_cast<uint32_t>(p0.x));
        call.SetWord(kLaunchP0 + 4, static_cast<uint32_t>(p0.y));
    }
    // Read back from the frame on the first call as well, so all steps use the same start point
    // even though SetPos moves the ship.
    const TPoint p0 = call.Point(kLaunchP0);
    if (s->InHolder()) {
        // A result other than 0 is the time to wait before trying again. The slide's clock has not
        // started, so a delay here does not shorten the slide.
        const uint32_t w = s->ExitHolder(p0.x, p0.y);
        if (w != 0) return CUnitLatentCall::Again(w);
    }
    const uint32_t now = Now();
    // Runs once, on the first step outside the holder. Storing the current time makes t 0 in this
    // same step.
    if (call.Word(kLaunchStart) == kNoStart) {
        call.SetWord(kLaunchStart, now);
        s->SetAction(kActionNone);
        s->SetDir(v.x, v.y);
        s->SetMapFlags(kMapObjNoVisualUpdate);
        s->FixVariation = 1;
    }
    // Signed 64-bit values keep T - t and the products below from wrapping.
    const int64_t t = static_cast<int64_t>(now) - static_cast<int64_t>(call.Word(kLaunchStart));
    const int64_t T = ReadShipBuildAnimTime();
    if (t < T) {
        // A smooth start and end: the share of the way is cos^2 of the quarter turn still to go.
        const double c = DetCos(static_cast<double>(T - t) * kQuarterTurn / static_cast<double>(T));
        const double f = c * c;
        s->SetPos({p0.x + static_cast<int32_t>(f * v.x), p0.y + static_cast<int32_t>(f * v.y)}, true, true);
    }
    const Entity* e = s->GetEntity();
    const TEntityAnim* a = e ? e->GetAnim(kAnimShipLaunch) : nullptr;
    // An animation of no length would divide by zero: it lasts at least 1 ms.
    const int64_t D = std::max<int64_t>(1, a ? a->duration : 0);
    const int64_t F = a ? a->frames : 0;
    if (t < T + D) {
        if (t >= T) {
            // With 12 frames over D = 1000 ms, 0 ms gives frame 1, 500 ms gives 500 * 10 / 1000 +
            // 1 = 6 and 950 ms gives 10. The count starts at 1 because a build frame of 0 means
            // that no launch is running.
            s->BuildFrame = static_cast<int32_t>((t - T) * (F - 2) / D + 1);
            s->UpdateVisual();
        }
        return CUnitLatentCall::Again(kLaunchStepMs);
    }
    // Undoes what the first steps set: the flag, the launch state and the fixed variation.
    // FixVariationValue keeps its number.
    s->ClearObjFlags(kMapObjNoVisualUpdate);
    s->BuildAnimation = 0;
    s->FixVariation = 0;
    s->SetAnim(1, false);
    s->SetDir(v.x, v.y);
    s->BuildFrame = 0;
    // Comes last, so the computer player is told about a ship whose launch fields are already
    // reset.
    GetWorld().Ports().ai->OnShipLaunched(s);
    return call.Done();
}

int NotifyBoardUnit(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnitArg(st);
    CZRShip* s = PopShip(st, "Ship::NotifyBoardUnit");
    if (s && !u) ReportInvalidObject("Ship::NotifyBoardUnit");
    if (s && u) s->AddToBoardingQueue(u);
    return kNativeDone;
}

int AreUnitsToBoard(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::AreUnitsToBoard");
    // A missing ship still pushes false, because the script expects a result on the stack in every
    // case.
    PushScriptBool(st, s && s->AreUnitsToBoard());
    return kNativeDone;
}

int BestCandidateToBoard(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::BestCandidateToBoard");
    CZRUnit* u = s ? s->BestCandidateToBoard() : nullptr;
    PushObjValue(st, u ? static_cast<uint16_t>(u->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int BoardUnit(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnitArg(st);
    CZRShip* s = PopShip(st, "Ship::BoardUnit");
    if (s && !u) ReportInvalidObject("Ship::BoardUnit");
    // False covers a bad argument as well as a unit that is too far away or a holder without room.
    PushScriptBool(st, s && u && s->BoardUnit(u));
    return kNativeDone;
}

int NotifyBoardUnitCancel(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnitArg(st);
    CZRShip* s = PopShip(st, "Ship::NotifyBoardUnitCancel");
    if (s && !u) ReportInvalidObject("Ship::NotifyBoardUnitCancel");
    if (s && u) s->CancelUnitBoarding(u);
    return kNativeDone;
}

int NotifyShipBoardingCancel(CScriptStack& st, const ScriptOperand&) {
    if (CZRShip* s = PopShip(st, "Ship::NotifyShipBoardingCancel")) s->CancelBoarding();
    return kNativeDone;
}

int UnboardUnits(CScriptStack& st, const ScriptOperand&) {
    std::deque<uint16_t> units;
    {
        // The handles are copied into units, so they outlast the list argument, whose scope ends
        // before the ship is popped. A null list leaves units empty, and nobody is asked to leave.
        ScriptListArg list(st);
        if (list.list) units = list.list->Handles();
    }
    if (CZRShip* s = PopShip(st, "Ship::UnboardUnits")) s->UnboardUnits(units);
    return kNativeDone;
}

int UnboardAllUnits(CScriptStack& st, const ScriptOperand&) {
    if (CZRShip* s = PopShip(st, "Ship::UnboardAllUnits")) s->UnboardAll();
    return kNativeDone;
}

int PointInWater(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    PushScriptBool(st, IsPointInWater(p));
    return kNativeDone;
}

int FindPointToStay(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::FindPointToStay");
    // The origin stands for a missing ship; a ship that finds no free water answers its own
    // position instead.
    PushScriptPoint(st, s ? s->FindPointToStay() : TPoint{0, 0});
    return kNativeDone;
}

int UnitsCount(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::UnitsCount");
    st.PushI32(s ? s->GetPassengerCount() : 0);
    return kNativeDone;
}

int UnitsMax(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::UnitsMax");
    const CZRHolder* h = s ? s->GetBoardHolder() : nullptr;
    st.PushI32(h ? h->GetMaxUnits() : 0);
    return kNativeDone;
}

// The state word tells two waits apart on re-entry: 0 is a timed wait that is now over, anything
// else is the token of the combat call this script waits for.
int Idle(CScriptStack& st, const ScriptOperand&) {
    CUnitLatentCall call(st, 6, 4);
    if (!call.Ok()) return kNativeAbort;
    if (!call.First()) {
        // 0: a plain wait is over.
        const uint32_t token = call.State();
        if (token == 0) return call.Done();
        CZRShip* s = ShipOf(call.Ref(0));
        const int32_t r = s ? s->TakeCombatResult(token) : -1;
        // Sleeps on only while the token's call is still the ship's current one and has no result.
        // If another call has replaced it, or the ship is gone, the script goes on instead of
        // waiting for a result that cannot come.
        if (r < 0 && s && s->GetCombatCall() == token) return CUnitLatentCall::Suspend();
        return call.Done();
    }
    CZRShip* s = ShipOf(call.Ref(0));
    if (!s) {
        ReportInvalidObject("Ship::Idle");
        return call.Done();
    }
    // A ship being launched, or one not on the map, plays no idle cycle: it waits the idle time
    // out, so the script goes on afterwards.
    if (s->IsBuildAnimation() || !s->IsOnMap()) {
        call.SetState(0);
        return CUnitLatentCall::Again(kShipIdleMs);
    }
    s->ForceIdleAnim = 1;
    const uint32_t token = s->BeginCombatCall(CZRUnit::kCombatCallIdle);
    // Stored before the action starts, so a later entry finds the token it has to ask about.
    call.SetState(token);
    s->SetIdleTimeLeft(static_cast<int32_t>(kShipIdleMs));
    s->SetTarget(0xFFFF);
    s->SetAction(kActionIdleAnim);
    // The call may already have its result at this point; suspending then would wait for something
    // that has already happened.
    if (s->TakeCombatResult(token) >= 0) return call.Done();
    return CUnitLatentCall::Suspend();
}

int HasAiTransport(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::HasAiTransport");
    PushScriptBool(st, s && !s->GetAiTransportSig().empty());
    return kNativeDone;
}

int GetUnitsOnBoard(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::GetUnitsOnBoard");
    ObjList* list = NewObjList();
    // Copies the handles, so changes a script makes to its list leave the holder alone. Without a
    // ship or a holder the script gets an empty list, not null.
    if (const CZRHolder* h = s ? s->GetBoardHolder() : nullptr) list->Handles() = h->GetUnitHandles();
    PushObjListValue(st, list);
    return kNativeDone;
}

int ApplyAiTransport(CScriptStack& st, const ScriptOperand&) {
    if (CZRShip* s = PopShip(st, "Ship::ApplyAiTransport")) s->ApplyAiTransport();
    return kNativeDone;
}

int ClearAiTransport(CScriptStack& st, const ScriptOperand&) {
    if (CZRShip* s = PopShip(st, "Ship::ClearAiTransport")) s->ClearAiTransport();
    return kNativeDone;
}

int GetTransPt(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::GetTransPt");
    PushScriptPoint(st, s ? s->GetTransPt() : TPoint{0, 0});
    return kNativeDone;
}

int IsBuilding(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::IsBuilding");
    // Tests the build frame rather than BuildAnimation; the frame is 1 throughout the slide and
    // returns to 0 when the launch ends.
    PushScriptBool(st, s && s->GetBuildFrame() > 0);
    return kNativeDone;
}

int NumUnitsToBoard(CScriptStack& st, const ScriptOperand&) {
    CZRShip* s = PopShip(st, "Ship::NumUnitsToBoard");
    // Counts the queue as it stands; unlike Ship::AreUnitsToBoard, it does not first remove units
    // that are gone or dead.
    st.PushI32(s ? static_cast<int32_t>(s->GetBoardingQueue().Handles().size()) : 0);
    return kNativeDone;
}

}  // namespace ship_natives_detail

uint32_t RegisterShipScriptFunctions(CScriptEngine& engine) {
    using namespace ship_natives_detail;
    // Parameter types in script order, the reverse of the order in which the natives pop them.
    // They are static because the table below is static too and refers to them.
    static const uint16_t kS[] = {kTypeShip};
    static const uint16_t kSU[] = {kTypeShip, kTypeUnit};
    static const uint16_t kSP[] = {kTypeShip, kTypePoint};
    static const uint16_t kSL[] = {kTypeShip, kTypeObjList};
    static const uint16_t kP[] = {kTypePoint};
    // Plain entries give function, script name, result type (0 for none), parameter count and
    // parameter types. The state size given to LatentNative must match the one its function passes
    // to CUnitLatentCall: kLaunchState for the launch, 4 for Ship::Idle.
    static const TModuleNative kNatives[] = {
        LatentNative(ShowBuildAnimation, "Ship::ShowBuildAnimation", kLaunchState, 0, 2, kSP),
        {NotifyBoardUnit, "Ship::NotifyBoardUnit", 0, 2, kSU},
        {AreUnitsToBoard, "Ship::AreUnitsToBoard", kTypeBool, 1, kS},
        {BestCandidateToBoard, "Ship::BestCandidateToBoard", kTypeUnit, 1, kS},
        {BoardUnit, "Ship::BoardUnit", kTypeBool, 2, kSU},
        {NotifyBoardUnitCancel, "Ship::NotifyBoardUnitCancel", 0, 2, kSU},
        {NotifyShipBoardingCancel, "Ship::NotifyShipBoardingCancel", 0, 1, kS},
        {UnboardUnits, "Ship::UnboardUnits", 0, 2, kSL},
        {UnboardAllUnits, "Ship::UnboardAllUnits", 0, 1, kS},
        {PointInWater, "IsPointInWater", kTypeBool, 1, kP},
        {FindPointToStay, "Ship::FindPointToStay", kTypePoint, 1, kS},
        {UnitsCount, "Ship::UnitsCount", kTypeInt, 1, kS},
        {UnitsMax, "Ship::UnitsMax", kTypeInt, 1, kS},
        LatentNative(Idle, "Ship::Idle", 4, 0, 1, kS),
        {HasAiTransport, "Ship::HasAiTransport", kTypeBool, 1, kS},
        {GetUnitsOnBoard, "Ship::GetUnitsOnBoard", kTypeObjList, 1, kS},
        SigNative(ApplyAiTransport, "Ship::ApplyAiTransport", "void, Ship ship"),
        SigNative(ClearAiTransport, "Ship::ClearAiTransport", "void, Ship ship"),
        {GetTransPt, "Ship::GetTransPt", kTypePoint, 1, kS},
        {IsBuilding, "Ship::IsBuilding", kTypeBool, 1, kS},
        {NumUnitsToBoard, "Ship::NumUnitsToBoard", kTypeInt, 1, kS},
    };
    RegisterModuleNatives(engine, "RegisterShipScriptFunctions", kNatives);
    return 0;
}
