// The object natives that need only the map object: identity, casts, position, flags, class
// properties and animation.
#include "game/map/map.h"
#include "game/entity/entity.h"
#include "game/map/screen_to_map.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_natives.h"
#include "game/objects/obj_natives_impl.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_class.h"
#include "game/buildings/sacrifice.h"
#include "game/units/catapult.h"
#include "game/units/druid.h"
#include "game/units/flying.h"
#include "game/units/ghost.h"
#include "game/units/ship.h"
#include "game/units/wagon.h"
#include "engine/core/isqrt.h"
#include "engine/core/view_projection.h"
#include "object/thread_manager.h"
#include "script/builtin_types.h"
#include "script/script_string.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Tests one bit of dwFlags. An object that does not resolve, or lacks the flag, gives the empty
// Obj value without a report, so a script can use a cast as a question.
template <uint32_t Flag> int CastByFlag(CScriptStack& st) {
    CZRMapObj* o = PopMapObj(st);
    PushObjValue(st, o && (o->dwFlags & Flag) ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

// Unlike CastByFlag, this asks for the C++ class. The handle is read only once ZrCast has
// succeeded, so the code relies on ZrCast answering null for a null object.
template <class T> int CastByClass(CScriptStack& st) {
    CZRMapObj* o = PopMapObj(st);
    PushObjValue(st, ZrCast<T>(o) ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

// Casts to classes that this build does not have yet: no object can pass them.
int CastToMissingClass(CScriptStack& st) {
    // The reference is popped although its value is not needed; leaving it would shift whatever
    // the script pops next.
    st.PopRef();
    PushObjValue(st, kNullScriptHandle);
    return kNativeDone;
}

// A class property; unset markers and objects without a class read as `fallback`.
int32_t ClassInt(CZRMapObj* o, const char* attr, int32_t fallback) {
    // A null object is allowed here, so a native can report the object and still call this for its
    // neutral result.
    int32_t v = fallback;
    CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    // The order matters: GetIntProperty has to fill v before v can be compared with the unset
    // marker.
    if (!c || !c->GetIntProperty(attr, &v) || v == kUnsetInt) return fallback;
    return v;
}

// Reads the clock of the object's own scheduler. Without a scheduler the time is 0, and
// TimeToAnimMoment then returns the stored moment unchanged.
uint32_t Now(CZRMapObj* o) {
    CZRThreadManager* s = o->GetScheduler();
    return s ? s->GetTime() : 0;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Squared distance in 32-bit integers, as every peer computes it.
uint32_t Dist2(TPoint a, TPoint b) {
    // Unsigned subtraction and multiplication wrap in a defined way, so a negative difference
    // still squares correctly: 3 - 5 becomes 0xFFFFFFFE, and its square modulo 2^32 is 4. The sum
    // is exact while it stays below 2^32.
    uint32_t dx = static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x);
    uint32_t dy = static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y);
    return dx * dx + dy * dy;
}

void SetOrClearFlag(CZRMapObj* o, uint32_t flag, bool on) {
    if (on) o->SetMapFlags(flag);
    else o->ClearObjFlags(flag);
}

// Animation numbers are 1..28 in scripts.
bool ValidScriptAnim(int32_t anim) { return anim >= 1 && anim <= Entity::kAnimCount; }

// Shared body of the two StartAnim natives. It pops the point, the animation number and the
// object, so a caller with a later parameter must pop that first. A refused call leaves the
// running animation and the action untouched, because both checks come before the first change.
void StartAnimNative(CScriptStack& st, int32_t delay, const char* fn) {
    TPoint pt = PopScriptPoint(st);
    int32_t anim = st.PopI32();
    CZRMapObj* o = PopMapObj(st);
    if (!o) return ReportInvalidObject(fn);
    if (!ValidScriptAnim(anim)) return ReportScriptErrorf("%s: invalid animation number %d", fn, anim);
    // A point equal to the object's own position gives no direction to turn to, so it is replaced
    // by kOffMapPoint, the same value that is passed for the other point of StartAnim.
    if (pt == o->GetPos()) pt = kOffMapPoint;
    SetScriptObjAction(o, 0);  // an idle object also finishes its animation state here
    // Scripts count animations from 1 and the entity from 0: script animation 1 is entity
    // animation 0, and 28 is 27.
    o->StartAnim(anim - 1, kOffMapPoint, pt, delay, 0);
}

}  // namespace

void ReportInvalidObject(const char* fn) {
    ReportScriptErrorf("The function '%s' called for an uninitialized or invalid object.", fn);
}
void ReportDeadObject(const char* fn) { ReportScriptErrorf("The function '%s' called for a dead object", fn); }
void ReportInvalidParam(int n, const char* fn) {
    ReportScriptErrorf("Parameter #%d in function '%s' is uninitialized or invalid object.", n, fn);
}
// Formats into a fixed buffer. vsnprintf cuts a longer text at 511 characters and still ends it
// with a zero, which matters because class, command and group names from scripts can have any
// length.
void ReportScriptErrorf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ReportScriptError(text);
}

// Both edges are inclusive, so a point exactly on b.right or b.bottom stays where it is. Without a
// current map the point comes back unchanged.
TPoint ClampToMapBounds(TPoint p) {
    CZRMap* map = GetCurrentMap();
    if (!map) return p;
    const TRect& b = map->GetBounds();
    return TPoint{Clamp(p.x, b.left, b.right), Clamp(p.y, b.top, b.bottom)};
}

// Limits a destination to the part of the map that the view can show, less a margin. The point is
// first clamped in map coordinates to a rectangle around the view area, and if that moved it,
// clamped again in view coordinates and converted back. A point already inside the map rectangle
// is returned as it is, without the round trip and its rounding.
TPoint ClipDestToView(TPoint p) {
    CZRMap* map = GetCurrentMap();
    if (!map) return p;
    TRect r = ViewBoundsOfMapRect(map->GetBounds());
    // The margin is 32 view units on each side: a view rectangle from 0 to 1000 becomes 32 to 968.
    r.left += 32, r.top += 32, r.right -= 32, r.bottom -= 32;
    // A rectangle narrower or lower than 64 units crosses its own edges here (width 50 gives left
    // 32, right 18) and could not be clamped to, so the plain map bounds are used.
    if (r.left > r.right || r.top > r.bottom) return ClampToMapBounds(p);
    // The map rectangle that covers the view rectangle's four corners.
    const TPoint corners[4] = {ScreenToMap(r.left, r.top), ScreenToMap(r.right, r.top), ScreenToMap(r.left, r.bottom),
                               ScreenToMap(r.right, r.bottom)};
    // Starting from a real corner instead of zeros keeps the origin out of the result. All four
    // corners are compared because the projection need not keep the view's top left corner
    // smallest in map coordinates.
    TRect m{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const TPoint& c : corners) {
        m.left = std::min(m.left, c.x), m.right = std::max(m.right, c.x);
        m.top = std::min(m.top, c.y), m.bottom = std::max(m.bottom, c.y);
    }
    TPoint c{Clamp(p.x, m.left, m.right), Clamp(p.y, m.top, m.bottom)};
    if (c == p) return p;
    TPoint s = MapToViewPoint(c.x, c.y);
    s.x = Clamp(s.x, r.left, r.right);
    s.y = Clamp(s.y, r.top, r.bottom);
    return ScreenToMap(s.x, s.y);
}

// The argument is a reference to the script's Obj variable, not an object. The variable is
// overwritten in place as a 16-bit handle followed by a 32-bit offset at byte 2; a reference that
// does not resolve is ignored without a report.
int ObjClear(CScriptStack& st, const ScriptOperand&) {
    if (uint8_t* p = ResolveScriptRef(st.PopRef(), kScriptRefSize)) {
        StoreLE16(p, kNullScriptHandle);
        StoreLE32(p + 2, 0);
    }
    return kNativeDone;
}

int ObjAsUnit(CScriptStack& st, const ScriptOperand&) { return CastByFlag<kMapObjUnit>(st); }
int ObjAsBuilding(CScriptStack& st, const ScriptOperand&) { return CastByFlag<kMapObjBuilding>(st); }
int ObjAsTower(CScriptStack& st, const ScriptOperand&) { return CastByFlag<kMapObjBuilding>(st); }
int ObjAsHero(CScriptStack& st, const ScriptOperand&) { return CastByFlag<kMapObjHero>(st); }
int ObjAsDruid(CScriptStack& st, const ScriptOperand&) { return CastByClass<CZRDruid>(st); }
int ObjAsGhost(CScriptStack& st, const ScriptOperand&) { return CastByClass<CZRGhost>(st); }
int ObjAsWagon(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    PushObjValue(st, ZrCast<CZRWagon>(o) ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}
int ObjAsCatapult(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    PushObjValue(st, ZrCast<CZRCatapult>(o) ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}
int ObjAsItemHolder(CScriptStack& st, const ScriptOperand&) { return CastToMissingClass(st); }
int ObjAsBarrack(CScriptStack& st, const ScriptOperand&) { return CastToMissingClass(st); }
int ObjAsSacrifice(CScriptStack& st, const ScriptOperand&) { return CastByClass<CZRSacrifice>(st); }
int ObjAsShip(CScriptStack& st, const ScriptOperand&) { return CastByClass<CZRShip>(st); }
int ObjAsFlying(CScriptStack& st, const ScriptOperand&) { return CastByClass<CZRFlyingUnit>(st); }

int ObjPos(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::pos");
    PushScriptPoint(st, o ? o->GetPos() : TPoint{0, 0});
    return kNativeDone;
}

// Same result as ObjPos, but an object that does not resolve gives (0, 0) silently.
int ObjPosRH(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    PushScriptPoint(st, o ? o->GetPos() : TPoint{0, 0});
    return kNativeDone;
}

// The fallback 3 also answers for an invalid object and for a class that leaves the property
// unset.
int ObjDamageType(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::damage_type");
    st.PushI32(ClassInt(o, "damage_type", 3));
    return kNativeDone;
}

int ObjRadius(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::radius");
    st.PushI32(ClassInt(o, "radius", 0));
    return kNativeDone;
}

int ObjIsWaterUnit(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::IsWaterUnit");
    PushScriptBool(st, ClassInt(o, "water_unit", 0) != 0);
    return kNativeDone;
}

// The name is the last parameter, so it is popped before the object. ScriptStrArg holds the string
// for the length of the call, so name.Text() must not be kept beyond it.
int ObjIsHeirOf(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg name(st);
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::IsHeirOf");
    CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    PushScriptBool(st, c && c->IsHeirOf(name.Text()));
    return kNativeDone;
}

int ObjClass(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::class");
    CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    PushScriptStr(st, c ? NewScriptString(c->GetName().c_str()) : nullptr);
    return kNativeDone;
}

// Makes no report for an unresolved object, so a script can test a value before it calls natives
// that do.
int ObjIsValid(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, PopMapObj(st) != nullptr);
    return kNativeDone;
}

// The result is measured from the object's edge: at (0, 0) with radius 10, the point (30, 40) is
// ISqrt(2500) - 10 = 40 away. A point inside the radius gives a negative number, so -1 alone does
// not prove an error.
int ObjDistToPoint(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    CZRMapObj* o = PopMapObj(st);
    if (!o) {
        ReportInvalidObject("Obj::DistTo");
        st.PushI32(-1);
        return kNativeDone;
    }
    st.PushI32(static_cast<int32_t>(ISqrt(Dist2(o->GetPos(), pt))) - ClassInt(o, "radius", 0));
    return kNativeDone;
}

// Both radii are taken off, giving the gap between the edges: centres 100 apart with radii 30 and
// 80 give -10, an overlap. The parameter is popped before the object, and if both are invalid only
// the object is reported.
int ObjDistToObj(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* other = PopMapObj(st);
    CZRMapObj* o = PopMapObj(st);
    if (!o || !other) {
        if (!o) ReportInvalidObject("Obj::DistTo");
        else ReportInvalidParam(1, "Obj::DistTo");
        st.PushI32(-1);
        return kNativeDone;
    }
    st.PushI32(static_cast<int32_t>(ISqrt(Dist2(o->GetPos(), other->GetPos()))) - ClassInt(o, "radius", 0) -
               ClassInt(other, "radius", 0));
    return kNativeDone;
}

int ObjIsVisible(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::IsVisible");
    PushScriptBool(st, o && !(o->dwFlags & kMapObjHidden));
    return kNativeDone;
}

// The status has no field of its own; it is kept as the kMapObjInvulnerable flag.
int ObjSetMessengerStatus(CScriptStack& st, const ScriptOperand&) {
    bool on = st.PopU8() != 0;
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::SetMessengerStatus");
    else SetOrClearFlag(o, kMapObjInvulnerable, on);
    return kNativeDone;
}

int ObjSetBlind(CScriptStack& st, const ScriptOperand&) {
    bool on = st.PopU8() != 0;
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::SetBlind");
    else SetOrClearFlag(o, kMapObjExploresNothing, on);
    return kNativeDone;
}

// Moves the object and nothing more. ObjSetPos also finishes the animation, resets the action and
// may clear the commands.
int ObjSetPosSimple(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::SetPosSimple");
    else o->SetPos(ClipDestToView(pt), true, true);
    return kNativeDone;
}

// An invalid object answers (0, 1) and not (0, 0), so the script still receives a direction with a
// length.
int ObjGetDir(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::GetDir");
    PushScriptPoint(st, o ? o->GetDir() : TPoint{0, 1});
    return kNativeDone;
}

// The result depends on the map alone, so the object is popped without being resolved or reported.
// This clamps to the map bounds, not to the narrower view area of ClipDestToView.
int ObjClipDestToMap(CScriptStack& st, const ScriptOperand&) {
    TPoint pt = PopScriptPoint(st);
    st.PopRef();
    PushScriptPoint(st, ClampToMapBounds(pt));
    return kNativeDone;
}

// A number outside 1..28 gives 0 without a report, unlike in StartAnimNative; the check also keeps
// anim - 1 within the entity's animations.
int ObjGetAnimTime(CScriptStack& st, const ScriptOperand&) {
    int32_t anim = st.PopI32();
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::GetAnimTime");
    Entity* e = o && ValidScriptAnim(anim) ? o->GetEntity() : nullptr;
    st.PushI32(e ? static_cast<int32_t>(e->Duration(anim - 1)) : 0);
    return kNativeDone;
}

int ObjStartAnim(CScriptStack& st, const ScriptOperand&) {
    StartAnimNative(st, 0, "Obj::StartAnim");
    return kNativeDone;
}

int ObjStartDelayedAnim(CScriptStack& st, const ScriptOperand&) {
    // The delay is the last parameter and has to leave the stack before StartAnimNative pops the
    // others.
    int32_t delay = st.PopI32();
    StartAnimNative(st, delay, "Obj::StartDelayedAnim");
    return kNativeDone;
}

namespace {
// Time from now to one of the running animation's moments (GetAnimTiming index), 0 once passed.
int TimeToAnimMoment(CScriptStack& st, int which, const char* fn) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) {
        ReportInvalidObject(fn);
        st.PushI32(0);
        return kNativeDone;
    }
    uint32_t t[4];
    o->GetAnimTiming(t);
    // The marker for no animation has to be caught before the subtraction, or it would read as a
    // moment in the far future.
    if (t[which] == 0xFFFFFFFFu) {
        ReportScriptError("Function called with no animation playing");
        st.PushI32(0);
        return kNativeDone;
    }
    uint32_t now = Now(o);
    // Compared before subtracting, since the values are unsigned: moment 1500 at time 1200 gives
    // 300, while at time 1600 the difference would wrap to a huge number and 0 is pushed instead.
    st.PushI32(t[which] > now ? static_cast<int32_t>(t[which] - now) : 0);
    return kNativeDone;
}
}  // namespace

int ObjTimeToActionMoment(CScriptStack& st, const ScriptOperand&) {
    return TimeToAnimMoment(st, 2, "Obj::TimeToActionMoment");
}
int ObjTimeToAnimFinish(CScriptStack& st, const ScriptOperand&) {
    return TimeToAnimMoment(st, 3, "Obj::TimeToAnimFinish");
}

// The stored number is 0-based and scripts count from 1, so the 0 pushed for an invalid object
// cannot be mistaken for an animation in 1..28.
int ObjGetAnim(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    if (!o) ReportInvalidObject("Obj::GetAnim");
    st.PushI32(o ? o->GetAnimState().TargetAnim + 1 : 0);
    return kNativeDone;
}

// The state asked about is the idle animation state; an unresolved object answers false without a
// report.
int ObjIsInState(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = PopMapObj(st);
    PushScriptBool(st, o && o->IsAnimIdle());
    return kNativeDone;
}
