// The flying units' script module (flying.h), in registration order.
//
// Flying::PlayAnim is latent without a state: [Flying 6][int animation 4][point 8][int z 4][call
// byte]. Its first call starts the leg and asks to be called again after the leg's duration; the
// later call finishes.
#include "game/units/flying.h"

#include "engine/core/le.h"
#include "engine/core/log.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/units/unit_latent_call.h"
#include "object/thread_manager.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_value.h"

#include <algorithm>
#include <iterator>

namespace flying_natives_detail {

// Resolves a script reference and casts it to a bird, giving null when the object is gone or is
// not a CZRFlyingUnit. PlayAnim calls it directly because its bird is read from the call frame;
// the other bird natives go through PopBird.
CZRFlyingUnit* BirdOf(ScriptRef ref) { return ZrCast<CZRFlyingUnit>(ResolveObjRef(ref)); }

// Pops the bird and reports a bad one under the script function's name. It still returns null, so
// each caller must push its own fallback answer to keep the stack balanced.
CZRFlyingUnit* PopBird(CScriptStack& st, const char* fn) {
    CZRFlyingUnit* f = BirdOf(st.PopRef());
    if (!f) ReportInvalidObject(fn);
    return f;
}

// Runs once to start the leg and again each time the requested wait ends. The bird, altitude and
// animation are checked on every call, so a bird that disappears during the flight ends the call
// with a report.
int PlayAnim(CScriptStack& st, const ScriptOperand&) {
    // 22 is the size of the arguments, 6 + 4 + 8 + 4, which puts the bird at offset 0, the
    // animation at 6, the point at 10 and the altitude at 18.
    CUnitLatentCall call(st, 22, 0);
    if (!call.Ok()) return kNativeAbort;
    CZRFlyingUnit* f = BirdOf(call.Ref(0));
    if (!f) {
        ReportInvalidObject("Flying::PlayAnim");
        return call.Done();
    }
    const int32_t anim = call.Int(6);
    const int32_t z = call.Int(18);
    // -1 is let through because it asks for a landing; 1024 is the last altitude accepted and 1025
    // is refused.
    if (z < -1 || z > kMaxFlyingAltitude) {
        ReportScriptErrorf("Flying::PlayAnim: invalid altitude %d", z);
        return call.Done();
    }
    // Animations are numbered below the entity's count; the count itself is one past the table.
    const Entity* e = f->GetEntity();
    // The range test comes before HasAnim, so HasAnim is asked only about numbers inside the
    // table; with a count of 9, animation 9 is refused here.
    if (anim < 0 || !e || anim >= e->animCount || !e->HasAnim(anim)) {
        ReportScriptErrorf("Flying::PlayAnim: invalid animation %d", anim);
        return call.Done();
    }
    if (!call.First()) {
        // The leg's own end may come a moment after the call's interval (the animation starts on
        // the object's next step): the call ends with the leg, so its altitude is the target's.
        if (!f->IsAnimIdle()) {
            uint32_t timing[4];
            f->GetAnimTiming(timing);
            const uint32_t now = f->GetScheduler() ? f->GetScheduler()->GetTime() : 0;
            // Waits out what is left of the leg: an end at 1005 seen at 1000 asks for 5 ms more.
            // An end equal to now would give 0, so the wait is raised to 1.
            if (timing[3] != kNoTime && timing[3] >= now) return CUnitLatentCall::Again(std::max<uint32_t>(1, timing[3] - now));
        }
        return call.Done();
    }
    // StartLeg expects a point already inside the map, so the script's point is clamped first.
    const TPoint point = ClampToMapBounds(call.Point(10));
    return CUnitLatentCall::Again(f->StartLeg(anim, point, z));
}

int IsInAir(CScriptStack& st, const ScriptOperand&) {
    CZRFlyingUnit* f = PopBird(st, "Flying::IsInAir");
    // An invalid bird answers false, after PopBird has reported it.
    PushScriptBool(st, f && f->IsInAir());
    return kNativeDone;
}

int IsLanding(CScriptStack& st, const ScriptOperand&) {
    CZRFlyingUnit* f = PopBird(st, "Flying::IsLanding");
    PushScriptBool(st, f && f->IsLanding());
    return kNativeDone;
}

int Altitude(CScriptStack& st, const ScriptOperand&) {
    CZRFlyingUnit* f = PopBird(st, "Flying::z");
    st.PushI32(f ? f->GetZ() : 0);
    return kNativeDone;
}

int PickFlyingPoint(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first, so the distance must be popped before the bird.
    const int32_t distance = st.PopI32();
    CZRFlyingUnit* f = PopBird(st, "Flying::PickFlyingPoint");
    PushScriptPoint(st, f ? f->PickFlyingPoint(distance) : TPoint{0, 0});
    return kNativeDone;
}

int PickLandingPoint(CScriptStack& st, const ScriptOperand&) {
    const int32_t distance = st.PopI32();
    CZRFlyingUnit* f = PopBird(st, "Flying::PickLandingPoint");
    PushScriptPoint(st, f ? f->PickLandingPoint(distance) : TPoint{0, 0});
    return kNativeDone;
}

int FindNearBird(CScriptStack& st, const ScriptOperand&) {
    CZRFlyingUnit* f = PopBird(st, "Flying::GetNearestBird");
    CZRFlyingUnit* near = f ? f->FindNearBird() : nullptr;
    // Without a near bird, or with an invalid one, the script gets the null handle, which compares
    // equal to an unset Flying variable.
    PushObjValue(st, near ? static_cast<uint16_t>(near->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

// Changes the script's point variable in place and pushes nothing. Near the left edge, a bird
// heading (-100, 0) that passes (-100, 0) finds (-96, 25) in its variable.
int AdjustFlyDir(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef ref = st.PopRef();
    CZRFlyingUnit* f = PopBird(st, "Flying::AdjustFlyDir");
    // A script point is 8 bytes, x in the first four and y in the next four, both little-endian.
    uint8_t* var = ResolveScriptRef(ref, 8);
    // Both arguments are already popped here, so leaving early keeps the stack balanced and the
    // variable unchanged.
    if (!f || !var) return kNativeDone;
    const TPoint d = f->AdjustFlyDir({static_cast<int32_t>(LoadLE32(var)), static_cast<int32_t>(LoadLE32(var + 4))});
    StoreLE32(var, static_cast<uint32_t>(d.x));
    StoreLE32(var + 4, static_cast<uint32_t>(d.y));
    return kNativeDone;
}

int TerrainHeight(CScriptStack& st, const ScriptOperand&) {
    // Points off the map are allowed: (-50, 99999) reads the height at the nearest point within
    // the bounds.
    const TPoint p = ClampToMapBounds(PopScriptPoint(st));
    CZRMap* map = GetCurrentMap();
    st.PushI32(map ? map->GetHeight(p) : 0);
    return kNativeDone;
}

int VecByDir(CScriptStack& st, const ScriptOperand&) {
    const int32_t length = st.PopI32();
    const TPoint dir = PopScriptPoint(st);
    PushScriptPoint(st, GetVecByDir(dir, length));
    return kNativeDone;
}

int AngleByDir(CScriptStack& st, const ScriptOperand&) {
    const TPoint dir = PopScriptPoint(st);
    st.PushI32(AngleOfVector(dir.x, dir.y));
    return kNativeDone;
}

int DirByAngle(CScriptStack& st, const ScriptOperand&) {
    PushScriptPoint(st, GetDirByAngle(st.PopI32()));
    return kNativeDone;
}

int MapSize(CScriptStack& st, const ScriptOperand&) {
    CZRMap* map = GetCurrentMap();
    // The map's right bound serves as its size, 8191 on the test map; without a map the answer is
    // 0.
    st.PushI32(map ? map->GetBounds().right : 0);
    return kNativeDone;
}

int AnimDuration(CScriptStack& st, const ScriptOperand&) {
    const int32_t anim = st.PopI32();
    // Takes any unit, not only birds; an invalid unit or one without an entity answers 0.
    auto* u = ZrCast<CZRUnit>(ResolveObjRef(st.PopRef()));
    if (!u) ReportInvalidObject("Unit::GetAnimDuration");
    const Entity* e = u ? u->GetEntity() : nullptr;
    st.PushI32(e ? static_cast<int32_t>(e->Duration(anim)) : 0);
    return kNativeDone;
}

int UnitDir(CScriptStack& st, const ScriptOperand&) {
    auto* u = ZrCast<CZRUnit>(ResolveObjRef(st.PopRef()));
    if (!u) ReportInvalidObject("Unit::dir");
    PushScriptPoint(st, u ? u->GetDir() : TPoint{0, 0});
    return kNativeDone;
}

int PointOnLeft(CScriptStack& st, const ScriptOperand&) {
    // b was pushed last and is popped first. The order matters because swapping the two flips the
    // sign: a = (0, 1) with b = (1, 0) gives 1 * 1 - 0 * 0 = 1, so true.
    const TPoint b = PopScriptPoint(st);
    const TPoint a = PopScriptPoint(st);
    PushScriptBool(st, OnLeft(a, b));
    return kNativeDone;
}

}  // namespace flying_natives_detail

uint32_t RegisterFlyingScriptFunctions(CScriptEngine& engine) {
    using namespace flying_natives_detail;
    static const uint16_t kF[] = {kTypeFlying};
    static const uint16_t kFI[] = {kTypeFlying, kTypeInt};
    // This order fixes the frame offsets that PlayAnim reads, so the two must change together.
    static const uint16_t kPlay[] = {kTypeFlying, kTypeInt, kTypePoint, kTypeInt};
    // The point is passed by reference, which is why AdjustFlyDir pops a reference rather than a
    // point.
    static const uint16_t kFRef[] = {kTypeFlying, static_cast<uint16_t>(kTypePoint | kTypeRef)};
    static const uint16_t kP[] = {kTypePoint};
    static const uint16_t kPI[] = {kTypePoint, kTypeInt};
    static const uint16_t kI[] = {kTypeInt};
    static const uint16_t kUI[] = {kTypeUnit, kTypeInt};
    static const uint16_t kU[] = {kTypeUnit};
    static const uint16_t kPP[] = {kTypePoint, kTypePoint};
    // Each plain row gives the handler, script name, return type (0 for none), argument count and
    // argument types. The count and types must match what the handler pops, and the return type
    // what it pushes.
    static const TModuleNative kNatives[] = {
        LatentNative(PlayAnim, "Flying::PlayAnim", 0, 0, 4, kPlay),
        {IsInAir, "Flying::IsInAir", kTypeBool, 1, kF},
        {IsLanding, "Flying::IsLanding", kTypeBool, 1, kF},
        {Altitude, "Flying::z", kTypeInt, 1, kF},
        {PickFlyingPoint, "Flying::PickFlyingPoint", kTypePoint, 2, kFI},
        {PickLandingPoint, "Flying::PickLandingPoint", kTypePoint, 2, kFI},
        {FindNearBird, "Flying::FindNearBird", kTypeFlying, 1, kF},
        {AdjustFlyDir, "Flying::AdjustFlyDir", 0, 2, kFRef},
        {TerrainHeight, "GetTerrainHeight", kTypeInt, 1, kP},
        {VecByDir, "GetVecByDir", kTypePoint, 2, kPI},
        {AngleByDir, "GetAngleByDir", kTypeInt, 1, kP},
        {DirByAngle, "GetDirByAngle", kTypePoint, 1, kI},
        {MapSize, "MapSize", kTypeInt, 0, nullptr},
        {AnimDuration, "Unit::GetAnimDuration", kTypeInt, 2, kUI},
        {UnitDir, "Unit::dir", kTypePoint, 1, kU},
        {PointOnLeft, "OnLeft", kTypeBool, 2, kPP},
    };
    RegisterModuleNatives(engine, "RegisterFlyingScriptFunctions", kNatives);
    return 0;
}
