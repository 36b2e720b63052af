/*
 * Implements the script calls that hold a thread until a condition is true or a time-out runs out.
 * A call leaves its arguments on the script stack between runs: each run finds them again with
 * Frame, tests the condition, and then either pops everything through Finish with an answer or
 * counts the time-out down in place and asks to be run again. The condition is tested before the
 * time-out, so one that comes true by the last run still wins. The conversation calls share the
 * wait list: WaitConvRequest adds an entry and polls it, while EndConvSetup marks it met and waits
 * for it to be removed.
 */
#include "scenario/wait_natives.h"

#include "engine/core/le.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/queries/map_area.h"
#include "game/queries/query.h"
#include "game/queries/query_script_values.h"
#include "game/world/world.h"
#include "scenario/note_log.h"
#include "scenario/wait_list.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "script/script_string.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace wait_natives_detail {

// These sizes are the byte offsets used throughout: the arguments lie one after another in
// declaration order, so in a (Query, int, int, int) call the ints start at 10, 14 and 18.
constexpr uint32_t kQ = kQueryValueSize;  // 10
constexpr uint32_t kO = kObjValueSize;    // 6
constexpr uint32_t kI = 4;
constexpr uint32_t kS = kStrValueSize;  // 8
constexpr uint32_t kR = kScriptRefSize;  // 6

// ---- reading arguments where they lie ----

CZRAQuery* QueryAt(const uint8_t* p) { return ResolveQueryHandle(LoadLE16(p)); }
// Reads the bare handle without resolving it, so the result may belong to something that no longer
// exists.
uint16_t HandleAt(const uint8_t* p) { return LoadLE16(p); }
// An object value is a 16-bit handle followed by a 32-bit number, and both go into the lookup.
CZRScriptObj* ObjAt(const uint8_t* p) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{LoadLE16(p), static_cast<int32_t>(LoadLE32(p + 2))});
    return o ? ZrCast<CZRScriptObj>(static_cast<CObject*>(o)) : nullptr;
}
// Turns an object that is gone, or is not a script object, into kNullScriptHandle, which callers
// can test for.
uint16_t ObjHandleAt(const uint8_t* p) {
    CZRScriptObj* o = ObjAt(p);
    return o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle;
}
int32_t IntAt(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }
// Only the first four of the eight bytes are needed here: they hold the index of the string.
const ScriptStringBlock* StrAt(const uint8_t* p) { return ScriptStringFromIndex(LoadLE32(p)); }
std::string TextAt(const uint8_t* p) { return ScriptStringText(StrAt(p)); }

// ---- ending a call ----

// The argument kinds of a frame, first to last.
enum EArg : uint8_t { kArgQuery, kArgObj, kArgInt, kArgStr, kArgRef };

uint32_t ArgSize(EArg a) {
    switch (a) {
        case kArgQuery: return kQ;
        case kArgObj: return kO;
        case kArgInt: return kI;
        case kArgStr: return kS;
        case kArgRef: return kR;
    }
    return 0;
}

// Pops the call byte, the state and the arguments (releasing queries and texts), then pushes the
// answer (none for a call without a result).
int Finish(CScriptStack& st, std::span<const EArg> args, uint32_t state, int answer) {
    // The stack is undone from the top: call byte and state first, then the arguments last to
    // first. Any pointer got from Frame is finished with after this, so whatever is still needed
    // from the frame must be read before calling Finish.
    st.Drop(1 + state);
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
        if (*it == kArgQuery) {
            // The named local takes the argument off the stack and releases it at the end of its
            // scope, which a plain Drop would not do.
            const ScriptQueryArg q(st);
        } else if (*it == kArgStr) {
            const ScriptStrArg s(st);
        } else {
            st.Drop(ArgSize(*it));
        }
    }
    if (answer >= 0) PushScriptBool(st, answer != 0);
    return kNativeDone;
}

// The frame of a call (arguments, state, call byte); null when the stack is short.
uint8_t* Frame(CScriptStack& st, std::span<const EArg> args, uint32_t state) {
    // The pointer returned is to the first argument, the deepest byte of the frame. A (Query, int)
    // call without state takes 1 + 10 + 4 = 15 bytes, with its time-out at offset 10.
    uint32_t size = 1 + state;
    for (EArg a : args) size += ArgSize(a);
    return st.Top(size);
}
// The call byte is the last byte of the frame, so the size passed in must include the state bytes
// as well.
bool FirstCall(const uint8_t* frame, uint32_t size) { return frame[size - 1] != 0; }

// Leaves the stack untouched, since the next run needs the same frame.
int Again(int32_t ms) {
    if (int32_t* target = GetCallIntervalTarget()) *target = ms;
    return kNativeAgain;
}

// Counts the time-out in its slot down by the interval: Again, or the "false" answer.
template <class Done> int WaitOrTimeOut(uint8_t* timeout, int32_t interval, Done done) {
    // With 2500 left and an interval of 1000, the runs store 1500, 500 and 0 and sleep 1000, 1000
    // and 500; the run after that finds 0 and calls done. A negative time-out waits without end
    // and is not counted, and a time-out of 0 ends on the first run. A zero interval would also
    // look like a time-out, so intervals must be positive.
    int32_t left = IntAt(timeout);
    if (left < 0) return Again(interval);
    const int32_t step = std::min(interval, left);
    StoreLE32(timeout, static_cast<uint32_t>(left - step));
    if (step > 0) return Again(step);
    return done();
}

// The time until the query's next refresh, at least the minimum.
int32_t RefreshInterval(CZRAQuery* q) {
    // The difference is taken in 64 bits so that it cannot wrap. A refresh already due gives zero
    // or less, which the clamp raises to kWaitMinRefresh.
    const int64_t wait = static_cast<int64_t>(q->GetNextRefresh()) - static_cast<int64_t>(GetWorld().GetGameTime());
    return static_cast<int32_t>(std::clamp<int64_t>(wait, kWaitMinRefresh, INT32_MAX));
}

// ---- the query waits: Query first, the time-out last ----

template <bool (*Holds)(CZRAQuery*, const uint8_t* frame), const char* Name, uint32_t Ints>
int QueryWait(CScriptStack& st, const ScriptOperand&) {
    // Only two frame shapes are supported: Query and time-out, or Query, two bounds and time-out.
    // The time-out offset below follows from Ints: 10 for none, 10 + 2 * 4 = 18 for two.
    static_assert(Ints == 0 || Ints == 2);
    static constexpr EArg kArgs0[] = {kArgQuery, kArgInt};
    static constexpr EArg kArgs2[] = {kArgQuery, kArgInt, kArgInt, kArgInt};
    const std::span<const EArg> args = Ints == 0 ? std::span<const EArg>(kArgs0) : std::span<const EArg>(kArgs2);
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    CZRAQuery* q = QueryAt(f);
    // A query that does not resolve is reported and answered with true, so the script goes on
    // instead of sitting out the time-out.
    if (!q) {
        ReportScriptErrorf("%s: Called for invalid or uninitialized query", Name);
        return Finish(st, args, 0, 1);
    }
    // The frame is passed along so that a condition with bounds can read them itself, just behind
    // the query.
    if (Holds(q, f)) return Finish(st, args, 0, 1);
    // Sleeps until the query is next refreshed or the time-out ends, whichever is sooner.
    return WaitOrTimeOut(f + kQ + Ints * kI, RefreshInterval(q), [&] { return Finish(st, args, 0, 0); });
}

// The caller chooses whether "standstill" counts as rest: WaitIdle accepts it, WaitIdleUnitsInArea
// does not.
bool IsAtRest(CZRScriptObj* o, bool standstill) {
    const std::string& m = o->GetMethod();
    return m == "idle" || (standstill && m == "standstill");
}

bool IdleHolds(CZRAQuery* q, const uint8_t*) {
    const TQueryList& list = q->GetList();
    // An empty query does not count as idle; without this test the loop would find nobody busy and
    // answer true at once.
    if (list.empty()) return false;
    for (uint16_t h : list) {
        CZRMapObj* m = ResolveObjRef(ScriptRef{h, 0});
        CZRScriptObj* so = m ? ZrCast<CZRScriptObj>(static_cast<CObject*>(m)) : nullptr;
        // Handles that do not resolve to a script object are passed over and do not hold up the
        // wait.
        if (so && !IsAtRest(so, true)) return false;
    }
    return true;
}
bool CountHolds(CZRAQuery* q, const uint8_t* f) {
    const int64_t n = static_cast<int64_t>(q->GetList().size());
    const int32_t low = IntAt(f + kQ), high = IntAt(f + kQ + kI);
    // A negative upper bound means no upper limit: low 3 and high -1 hold for 5 objects, while low
    // 3 and high 4 do not.
    return low <= n && (high < 0 || n <= high);
}
bool HealthHolds(CZRAQuery* q, const uint8_t* f) {
    const TQueryList& list = q->GetList();
    const int32_t p = WaitHealthPercent(std::vector<uint16_t>(list.begin(), list.end()));
    // Both bounds are inclusive, and unlike in CountHolds a negative upper bound is taken
    // literally.
    return IntAt(f + kQ) <= p && p <= IntAt(f + kQ + kI);
}
bool EmptyHolds(CZRAQuery* q, const uint8_t*) { return q->IsEmpty(); }
bool NonEmptyHolds(CZRAQuery* q, const uint8_t*) { return !q->IsEmpty(); }

// The names are arrays with static storage because a string literal cannot be a template argument.
constexpr char kWaitIdle[] = "WaitIdle";
constexpr char kWaitCount[] = "WaitQueryCountBetween";
constexpr char kWaitHealth[] = "WaitHealthBetween";
constexpr char kWaitEmpty[] = "WaitEmptyQuery";
constexpr char kWaitNonEmpty[] = "WaitNonEmptyQuery";

int WaitObjInQueryN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgObj, kArgQuery, kArgInt};
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    CZRAQuery* q = QueryAt(f + kO);
    if (!q) {
        ReportScriptError("WaitObjInQuery: Called for invalid or uninitialized query");
        return Finish(st, args, 0, 1);
    }
    // Compares the bare handle with the query's contents; the object itself is not resolved.
    if (q->Contains(HandleAt(f))) return Finish(st, args, 0, 1);
    return WaitOrTimeOut(f + kO + kQ, RefreshInterval(q), [&] { return Finish(st, args, 0, 0); });
}

int WaitCommonObjectsN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgQuery, kArgQuery, kArgInt};
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    CZRAQuery* a = QueryAt(f);
    CZRAQuery* b = QueryAt(f + kQ);
    if (!a || !b) {
        ReportScriptError("WaitCommonObjects: Called for invalid or uninitialized query");
        return Finish(st, args, 0, 1);
    }
    for (uint16_t h : a->GetList())
        if (b->Contains(h)) return Finish(st, args, 0, 1);
    // A change in either query can bring about a common object, so the wait follows whichever
    // refreshes first.
    return WaitOrTimeOut(f + 2 * kQ, std::min(RefreshInterval(a), RefreshInterval(b)),
                         [&] { return Finish(st, args, 0, 0); });
}

// ---- the fixed-interval waits ----

int WaitSettlementCaptureN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgStr, kArgInt, kArgInt};
    uint8_t* f = Frame(st, args, 4);
    if (!f) return kNativeAbort;
    // Four bytes of state sit between the arguments and the call byte and keep the settlement's
    // index from run to run, so the search by name happens only on the first.
    uint8_t* state = f + kS + 2 * kI;
    CZRMap* map = GetWorld().GetMap();
    const int32_t count = map ? map->GetSettlementCount() : 0;
    if (FirstCall(f, kS + 2 * kI + 4 + 1)) {
        const std::string name = TextAt(f);
        int32_t index = 0;
        for (; index < count; ++index) {
            auto* s = ZrCast<CZRSettlement>(map->GetSettlement(index));
            if (s && s->name == name) break;
        }
        // When no name matches, index equals count here; the range check below then yields null
        // and the call is reported as invalid.
        StoreLE32(state, static_cast<uint32_t>(index));
    }
    const int32_t index = IntAt(state);
    auto* s = index >= 0 && index < count ? ZrCast<CZRSettlement>(map->GetSettlement(index)) : nullptr;
    if (!s) {
        ReportScriptError("WaitSettlementCapture: Called for an invalid settlement");
        return Finish(st, args, 4, 1);
    }
    const int32_t player = IntAt(f + kS);
    // Scripts count players from 1 and the map from 0, so an argument of 2 matches owner 1. The
    // first test keeps an argument of 0, which becomes -1, from matching a settlement whose owner
    // number is negative.
    if (s->GetPlayer() >= 0 && s->GetPlayer() == player - 1) return Finish(st, args, 4, 1);
    return WaitOrTimeOut(f + kS + kI, 1000, [&] { return Finish(st, args, 4, 0); });
}

int WaitEnvStringEqualN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgStr, kArgStr, kArgInt};
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    const ScriptStringBlock* key = StrAt(f);
    const ScriptStringBlock* value = StrAt(f + kS);
    const CZREnvironment* env = GetEnvironment();
    // The key must have text, but an empty value is accepted and compared like any other.
    if (!key || !value || !ScriptStringLength(key) || !env) {
        ReportScriptError("WaitEnvStringEqual: Called with an invalid key or value");
        return Finish(st, args, 0, 1);
    }
    if (env->ReadStringKey(key) == ScriptStringText(value)) return Finish(st, args, 0, 1);
    return WaitOrTimeOut(f + 2 * kS, 2000, [&] { return Finish(st, args, 0, 0); });
}

int WaitEnvIntBetweenN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgStr, kArgInt, kArgInt, kArgInt};
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    const ScriptStringBlock* key = StrAt(f);
    const CZREnvironment* env = GetEnvironment();
    if (!key || !env) {
        ReportScriptError("WaitEnvIntBetween: Called with an invalid key");
        return Finish(st, args, 0, 1);
    }
    const int32_t v = env->ReadIntKey(key);
    const int32_t low = IntAt(f + kS), high = IntAt(f + kS + kI);
    // Follows the same bounds rule as CountHolds: a negative high leaves the range open above, so
    // low 10 and high -1 hold for any value from 10 up.
    if (low <= v && (high < 0 || v <= high)) return Finish(st, args, 0, 1);
    return WaitOrTimeOut(f + kS + 2 * kI, 2000, [&] { return Finish(st, args, 0, 0); });
}

template <bool Added> int WaitNoteN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgStr, kArgInt};
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    const ScriptStringBlock* id = StrAt(f);
    if (!id || !ScriptStringLength(id)) {
        ReportScriptError(Added ? "WaitAddNote: Called with an invalid note id" : "WaitRemoveNote: Called with an invalid note id");
        return Finish(st, args, 0, 1);
    }
    // One comparison serves both calls: WaitAddNote ends when a definition with this id is found,
    // WaitRemoveNote when none is. Whether the note is active plays no part.
    if ((FindNoteDefinition(ScriptStringText(id)) != nullptr) == Added) return Finish(st, args, 0, 1);
    return WaitOrTimeOut(f + kS, 2000, [&] { return Finish(st, args, 0, 0); });
}

bool IsUnit(CZRScriptObj* o) { return (o->dwFlags & kMapObjUnit) != 0; }
CZRScriptObj* WaitObjOf(uint16_t h) {
    CZRMapObj* m = ResolveObjRef(ScriptRef{h, 0});
    return m ? ZrCast<CZRScriptObj>(static_cast<CObject*>(m)) : nullptr;
}

template <bool Idle> int WaitAreaN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgQuery, kArgStr, kArgInt};
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    const char* name = Idle ? "WaitIdleUnitsInArea" : "WaitUnitsInArea";
    CZRAQuery* q = QueryAt(f);
    if (!q) {
        ReportScriptErrorf("%s: Called for invalid or uninitialized query", name);
        return Finish(st, args, 0, 1);
    }
    const ScriptStringBlock* areaName = StrAt(f + kQ);
    CZRArea* area = areaName ? GetAreaByName(ScriptStringText(areaName)) : nullptr;
    if (!area) {
        ReportScriptErrorf("%s: Called for an invalid area", name);
        return Finish(st, args, 0, 1);
    }
    bool holds = false;
    if (!Idle) {
        const TQueryList& list = q->GetList();
        // Holds when the query is not empty and no unit in it stands outside the area. Objects
        // that are not units are ignored, though they do count towards the query not being empty.
        holds = !list.empty();
        for (uint16_t h : list) {
            CZRScriptObj* o = WaitObjOf(h);
            if (o && IsUnit(o) && !area->ContainsObj(o, -1)) holds = false;
        }
    } else {
        // Here only the objects inside the area are judged: a unit still walking elsewhere does
        // not delay the answer, but with nothing inside the wait goes on.
        const TQueryList inside = area->FilterObjects(q->GetList(), -1);
        holds = !inside.empty();
        for (uint16_t h : inside) {
            CZRScriptObj* o = WaitObjOf(h);
            if (o && IsUnit(o) && !IsAtRest(o, false)) holds = false;
        }
    }
    if (holds) return Finish(st, args, 0, 1);
    return WaitOrTimeOut(f + kQ + kS, 1000, [&] { return Finish(st, args, 0, 0); });
}

// ---- the go-talk functions ----

// WaitConvRequest (Query source, Query target, int time-out, Obj& source out, Obj& target out).
int WaitConvRequestQueryN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgQuery, kArgQuery, kArgInt, kArgRef, kArgRef};
    constexpr uint32_t kSize = 2 * kQ + kI + 2 * kR + 1;
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    CZRAQuery* src = QueryAt(f);
    CZRAQuery* tgt = QueryAt(f + kQ);
    if (!src || !tgt) return Finish(st, args, 0, 1);
    CZRWaitList* list = GetWaitList();
    const uint16_t s = HandleAt(f), t = HandleAt(f + kQ);
    // Writes the pair into the script's two Obj variables, the source first. The references are
    // read from the frame, so this has to run before Finish pops it. A reference that does not
    // resolve is skipped.
    auto setOut = [&](uint16_t objsource, uint16_t objtarget) {
        const uint8_t* refs = f + 2 * kQ + kI;
        for (int i = 0; i < 2; ++i) {
            const ScriptRef ref{LoadLE16(refs + i * kR), static_cast<int32_t>(LoadLE32(refs + i * kR + 2))};
            if (uint8_t* var = ResolveScriptRef(ref, kO)) {
                StoreLE16(var, i == 0 ? objsource : objtarget);
                StoreLE32(var + 2, 0);
            }
        }
    };
    // Only the first run adds the request; later runs would otherwise pile up an entry each time.
    if (list && FirstCall(f, kSize)) list->Add(s, t);
    uint16_t objsource = kNullScriptHandle, objtarget = kNullScriptHandle;
    if (list && list->GetState(s, t, &objsource, &objtarget) == 1) {
        // Removing the entry is also the signal EndConvSetup waits for, so it can end the sent
        // unit's command.
        list->Remove(s, t);
        setOut(objsource, objtarget);
        return Finish(st, args, 0, 1);
    }
    return WaitOrTimeOut(f + 2 * kQ, 1000, [&] {
        // On a time-out the request is withdrawn, so that later clicks cannot send a unit for it,
        // and both outputs are set to null handles.
        if (list) list->Remove(s, t);
        setOut(kNullScriptHandle, kNullScriptHandle);
        return Finish(st, args, 0, 0);
    });
}

// WaitConvRequest (Obj source, Obj target, int time-out).
int WaitConvRequestObjN(CScriptStack& st, const ScriptOperand&) {
    static constexpr EArg args[] = {kArgObj, kArgObj, kArgInt};
    constexpr uint32_t kSize = 2 * kO + kI + 1;
    uint8_t* f = Frame(st, args, 0);
    if (!f) return kNativeAbort;
    CZRWaitList* list = GetWaitList();
    const uint16_t s = ObjHandleAt(f), t = ObjHandleAt(f + kO);
    // If either object is missing, nothing is added or looked up and the call simply runs out its
    // time-out.
    const bool both = s != kNullScriptHandle && t != kNullScriptHandle;
    if (both && list) {
        if (FirstCall(f, kSize)) list->Add(s, t);
        if (list->GetState(s, t, nullptr, nullptr) == 1) {
            list->Remove(s, t);
            return Finish(st, args, 0, 1);
        }
    }
    return WaitOrTimeOut(f + 2 * kO, 1000, [&] {
        // Takes the request back when time runs out, by the same two handles it was added with.
        if (both && list) list->Remove(s, t);
        return Finish(st, args, 0, 0);
    });
}

// EndConvSetup (Obj unit, Obj target): marks the meeting, then waits until the request has taken
// it and ends the calling thread (the command whose behaviour called it).
int EndConvSetupN(CScriptStack& st, const ScriptOperand&) {
    constexpr uint32_t kSize = 2 * kO + 1;
    uint8_t* f = st.Top(kSize);
    if (!f) return kNativeAbort;
    CZRWaitList* list = GetWaitList();
    const uint16_t u = ObjHandleAt(f), t = ObjHandleAt(f + kO);
    // The mark is tried only on the first run. If it fails, the next test decides: without a met
    // entry for this pair, the thread ends at once.
    if (FirstCall(f, kSize) && list && list->MarkMet(u, t)) return Again(300);
    // Once the request has removed the entry, no met entry is left and the abort ends the thread.
    // Until then this polls every 300 ms, while the request itself looks once every 1000 ms at
    // most.
    if (!list || list->HasNoMetEntry(u, t)) return kNativeAbort;
    return Again(300);
}

// These type lists must keep the same order as the EArg lists in the functions above; if they
// differed, arguments would be read at the wrong offsets and popped with the wrong sizes.
constexpr uint16_t kQueryInt[] = {kTypeQuery, kTypeInt};
constexpr uint16_t kObjQueryInt[] = {kTypeObj, kTypeQuery, kTypeInt};
constexpr uint16_t kQueryIntIntInt[] = {kTypeQuery, kTypeInt, kTypeInt, kTypeInt};
constexpr uint16_t kQueryQueryInt[] = {kTypeQuery, kTypeQuery, kTypeInt};
constexpr uint16_t kStrIntInt[] = {kTypeStr, kTypeInt, kTypeInt};
constexpr uint16_t kStrStrInt[] = {kTypeStr, kTypeStr, kTypeInt};
constexpr uint16_t kStrIntIntInt[] = {kTypeStr, kTypeInt, kTypeInt, kTypeInt};
constexpr uint16_t kStrInt[] = {kTypeStr, kTypeInt};
constexpr uint16_t kConvQuery[] = {kTypeQuery, kTypeQuery, kTypeInt, kTypeObj | kTypeRef, kTypeObj | kTypeRef};
constexpr uint16_t kQueryStrInt[] = {kTypeQuery, kTypeStr, kTypeInt};
constexpr uint16_t kObjObjInt[] = {kTypeObj, kTypeObj, kTypeInt};
constexpr uint16_t kObjObj[] = {kTypeObj, kTypeObj};

// Frozen: a native's place here is its index in compiled code. Append only.
const std::array<TModuleNative, 17> kWaitNatives = {{
    LatentNative(QueryWait<IdleHolds, kWaitIdle, 0>, "WaitIdle", 0, kTypeBool, 2, kQueryInt),
    LatentNative(WaitObjInQueryN, "WaitObjInQuery", 0, kTypeBool, 3, kObjQueryInt),
    LatentNative(QueryWait<CountHolds, kWaitCount, 2>, "WaitQueryCountBetween", 0, kTypeBool, 4, kQueryIntIntInt),
    LatentNative(WaitCommonObjectsN, "WaitCommonObjects", 0, kTypeBool, 3, kQueryQueryInt),
    LatentNative(QueryWait<HealthHolds, kWaitHealth, 2>, "WaitHealthBetween", 0, kTypeBool, 4, kQueryIntIntInt),
    LatentNative(WaitSettlementCaptureN, "WaitSettlementCapture", 4, kTypeBool, 3, kStrIntInt),
    LatentNative(WaitEnvStringEqualN, "WaitEnvStringEqual", 0, kTypeBool, 3, kStrStrInt),
    LatentNative(WaitEnvIntBetweenN, "WaitEnvIntBetween", 0, kTypeBool, 4, kStrIntIntInt),
    LatentNative(WaitNoteN<true>, "WaitAddNote", 0, kTypeBool, 2, kStrInt),
    LatentNative(WaitNoteN<false>, "WaitRemoveNote", 0, kTypeBool, 2, kStrInt),
    LatentNative(WaitConvRequestQueryN, "WaitConvRequest", 0, kTypeBool, 5, kConvQuery),
    LatentNative(WaitAreaN<false>, "WaitUnitsInArea", 0, kTypeBool, 3, kQueryStrInt),
    LatentNative(WaitAreaN<true>, "WaitIdleUnitsInArea", 0, kTypeBool, 3, kQueryStrInt),
    LatentNative(QueryWait<EmptyHolds, kWaitEmpty, 0>, "WaitEmptyQuery", 0, kTypeBool, 2, kQueryInt),
    LatentNative(QueryWait<NonEmptyHolds, kWaitNonEmpty, 0>, "WaitNonEmptyQuery", 0, kTypeBool, 2, kQueryInt),
    LatentNative(WaitConvRequestObjN, "WaitConvRequest", 0, kTypeBool, 3, kObjObjInt),
    LatentNative(EndConvSetupN, "EndConvSetup", 0, 0, 2, kObjObj),
}};

}  // namespace wait_natives_detail

using namespace wait_natives_detail;

// Adds up health and maximum over the whole group before dividing, so large units weigh more: 30
// of 80 and 100 of 120 give 130 of 200, or 65. Handles that do not resolve to a script object are
// left out.
int32_t WaitHealthPercent(const std::vector<uint16_t>& handles) {
    int64_t health = 0, maximum = 0;
    for (uint16_t h : handles)
        if (CZRScriptObj* o = WaitObjOf(h)) {
            health += o->health;
            maximum += o->maxhealth;
        }
    // Also covers an empty group, where both sums are 0, and keeps the division below from
    // dividing by zero. The division truncates, so 199 of 200 gives 99.
    if (health == maximum || maximum == 0) return 100;
    return static_cast<int32_t>(std::clamp<int64_t>(100 * health / maximum, INT32_MIN, INT32_MAX));
}

uint32_t RegisterWaitFunctions(CScriptEngine& e) {
    RegisterModuleNatives(e, "waits", kWaitNatives);
    return 0;
}

std::vector<const char*> WaitNativeNames() { return ModuleNativeNames(kWaitNatives); }
