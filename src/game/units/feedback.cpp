/*
 * Shows feedback over the map through two separate paths. Script natives ask the class registry
 * for an object; a CZRFeedback then runs on its own threads, restarting its animation until its
 * end time and stepping after the object it follows, and deletes itself. CZRCFBMan instead
 * compares the local selection with its list of exclamation marks at a fixed interval, then
 * creates, keeps or times out marks, which follow their partners between updates. Constants, the
 * wait-list callback and the list of marks live in the world. Methods that answer false have
 * already deleted their object, so callers must not touch it afterwards.
 */
#include "game/units/feedback.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/core/isqrt.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/selection.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <memory>
#include <new>

ZR_IMPLEMENT_CLASS(CZRFeedback, CZRMapObj, "CZRFeedback")
ZR_IMPLEMENT_CLASS(CZRConvFeedback, CZRMapObj, "CZRConvFeedback")
ZR_IMPLEMENT_CLASS(CZRCFBMan, CZRThreadable, "CZRCFBMan")

namespace feedback_detail {

// The conversation marks' intervals, kept by the world.
TZRFeedbackConstants& KeptFeedbackConstants() {
    // Made on first use with the struct's defaults, so callers get a valid reference even before
    // the ini file has been read.
    std::unique_ptr<TZRFeedbackConstants>& kept = GetWorld().Part<TZRFeedbackConstants>();
    if (!kept) kept = std::make_unique<TZRFeedbackConstants>();
    return *kept;
}
// The answer of the game's wait list, kept in the world.
struct TWaitPartnersSlot {
    TZRWaitPartners partners = nullptr;
};

TZRWaitPartners& WaitPartners() {
    std::unique_ptr<TWaitPartnersSlot>& slot = GetWorld().Part<TWaitPartnersSlot>();
    if (!slot) slot = std::make_unique<TWaitPartnersSlot>();
    return slot->partners;
}

// No object, no class or no such property all give 0, so the callers can do arithmetic with the
// result without checks.
int32_t ClassRadius(CZRMapObj* o) {
    int32_t r = 0;
    CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
    if (!cls || !cls->GetIntProperty("radius", &r)) return 0;
    return r;
}

int32_t ClassSight(CZRMapObj* o) {
    int32_t s = 0;
    CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
    if (!cls || !cls->GetIntProperty("sight", &s)) return 0;
    return s;
}

// Over the object's head: its current point moved up by its class's radius.
TPoint OverHead(CZRMapObj* o) {
    // Smaller y is higher on the map: radius 10 at (1000, 1000) gives (1000, 990).
    const TPoint p = o->GetCurrentPos();
    return TPoint{p.x, p.y - ClassRadius(o)};
}

CZRUnit* AsUnit(CZRMapObj* o) { return o && (o->dwFlags & kMapObjUnit) ? ZrCast<CZRUnit>(o) : nullptr; }

// The object's own scheduler decides the clock, with game time as the fallback. End times must be
// set and compared through this one function, or they would mix two clocks.
uint32_t NowOf(CZRThreadable* t) {
    CZRThreadManager* s = t->GetScheduler();
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// The partner qualifies for a mark: it exists, is no unit or a unit in no holder, and the
// selected object sees it (sight at least the distance minus both radii).
bool Qualifies(CZRMapObj* selected, CZRMapObj* partner) {
    if (!selected || !partner || !partner->IsOnMap()) return false;
    // The holder is looked up, not just its handle compared: a handle that leads to no live object
    // counts as no holder.
    if (CZRUnit* u = AsUnit(partner); u && LookupLiveObject(u->GetHolderHandle())) return false;
    // The differences are squared in 64 bits so they cannot overflow, then capped to what ISqrt
    // takes, so very far partners all count as about 65535 away. At distance 300 with both radii
    // 10, a sight of 280 is enough.
    const int64_t dx = static_cast<int64_t>(partner->x) - selected->x, dy = static_cast<int64_t>(partner->y) - selected->y;
    const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
    const int64_t dist = ISqrt(static_cast<uint32_t>(std::min<uint64_t>(d2, 0xFFFFFFFFu)));
    return ClassSight(selected) >= dist - ClassRadius(selected) - ClassRadius(partner);
}

}  // namespace feedback_detail

using namespace feedback_detail;

const TZRFeedbackConstants& GetFeedbackConstants() { return KeptFeedbackConstants(); }
void SetFeedbackConstants(const TZRFeedbackConstants& constants) { KeptFeedbackConstants() = constants; }

void ReadFeedbackConstants() {
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni("data/zrConst.ini", &err);
    // A file that fails to load leaves the current constants as they are.
    if (err) return;
    TZRFeedbackConstants& k = KeptFeedbackConstants();
    int32_t v = 0;
    // GetInt answers null on success, so each value is replaced only when it was found. The two
    // values below must be positive because they become unsigned thread delays: a negative one
    // would turn into an enormous wait. Here zero or less has a use: Update then removes marks
    // without delay.
    if (!ini->GetInt("GamePlay", "CFStayLitIvl", &v)) k.stayLit = v;
    if (!ini->GetInt("GamePlay", "CFRefreshIvl", &v) && v > 0) k.refresh = v;
    if (!ini->GetInt("GamePlay", "CFUpdateIvl", &v) && v > 0) k.update = v;
}

// Hands back the former callback so that a caller can restore it later. Null is allowed and means
// that nothing waits.
TZRWaitPartners SetFeedbackWaitPartners(TZRWaitPartners partners) {
    TZRWaitPartners& current = feedback_detail::WaitPartners();
    const TZRWaitPartners old = current;
    current = partners;
    return old;
}

// ---- the marker ----

CZRFeedback::CZRFeedback() { AllocThreadSlots(); }

CZRFeedback::CZRFeedback(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRMapObj(scriptClass, mostDerived, scheduler) {
    // Called in the constructor body, where virtual calls already reach this class's overrides,
    // such as the GetMaxThreads that adds two threads.
    AllocThreadSlots();
}

// The same routine saves and loads, so the order of these calls is the stored layout and must
// match on both sides.
void CZRFeedback::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Feedback");
    CZRMapObj::Persist(stream);
    stream.PersistHandle(following_unit, "following_unit");
    stream.PersistPoint(Offset.x, Offset.y, "Offset");
    stream.PersistInt(time_end, "time_end");
}

void CZRFeedback::StartScripts() {
    CZRMapObj::StartScripts();
    // The animation does not start here but in OnThread, when the scheduler runs this thread with
    // delay 0.
    Schedule(kThreadFeedbackStart, 0);
}

void CZRFeedback::SetOffset(int32_t dx, int32_t dy) {
    Offset = TPoint{dx, dy};
    UpdateVisual();
}

// A null object answers true and leaves the marker alive and unattached. After false the marker is
// gone.
bool CZRFeedback::AttachTo(CZRMapObj* object) {
    if (!object) return true;
    following_unit = static_cast<uint16_t>(object->GetHandle());
    if (!object->IsOnMap()) {
        RemoveFromMap();
        KillAllThreads();
        delete this;
        return false;
    }
    // CreateUnitFeedback tests this flag to refuse a second marker, so every path that ends a
    // marker while its unit is alive has to clear it.
    if (CZRUnit* u = AsUnit(object)) u->SetUnitFlags(kUnitFeedbackFlag, true);
    SetPos(OverHead(object), true, true);
    Schedule(kThreadFeedbackFollow, 0);
    return true;
}

// Each step schedules the next one 100 later. If the followed object no longer exists, no step is
// scheduled: the marker stays where it is until its animation ends it.
bool CZRFeedback::Follow() {
    CZRMapObj* o = following_unit == 0xFFFF ? nullptr : LookupLiveObject(following_unit);
    if (!o) {
        following_unit = 0xFFFF;
        return true;
    }
    if (!o->IsOnMap()) {
        // The unit still exists off the map, so its flag is cleared; otherwise it could never get
        // another marker after coming back.
        if (CZRUnit* u = AsUnit(o)) u->SetUnitFlags(kUnitFeedbackFlag, false);
        RemoveFromMap();
        KillAllThreads();
        delete this;
        return false;
    }
    SetPos(OverHead(o), true, true);
    Schedule(kThreadFeedbackFollow, kFeedbackFollowInterval);
    return true;
}

void CZRFeedback::End() {
    if (CZRUnit* u = AsUnit(following_unit == 0xFFFF ? nullptr : LookupLiveObject(following_unit)))
        u->SetUnitFlags(kUnitFeedbackFlag, false);
    RemoveFromMap();
    KillAllThreads();
    delete this;
}

void CZRFeedback::OnAnimFinished() {
    // The signed difference keeps the comparison right when the clock wraps around. With time_end
    // 2010, an animation finishing at 1900 gives -110 and starts again; at 2010 it gives 0 and the
    // marker ends. -1 means no end time, so one pass is enough.
    if (time_end != -1 && static_cast<int32_t>(NowOf(this) - static_cast<uint32_t>(time_end)) < 0) {
        StartAnim(0, kOffMapPoint, kOffMapPoint, 0, 0);
        return;
    }
    End();
}

void CZRFeedback::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadFeedbackStart) {
        KillThread(kThreadFeedbackStart);
        StartAnim(0, kOffMapPoint, kOffMapPoint, 0, 0);
        return;
    }
    if (entry->id == kThreadFeedbackFollow) {
        // The running entry is released before Follow, which schedules the same id again; killing
        // it afterwards would hit the new entry. Follow may also delete this object, so nothing
        // may come after it but the return.
        KillThread(kThreadFeedbackFollow);
        Follow();
        return;
    }
    CZRMapObj::OnThread(entry);
}

// ---- the exclamation mark ----

namespace feedback_detail {
// The game's exclamation marks, kept in the world.
struct TMarks {
    std::vector<CZRConvFeedback*> list;
};

// The list holds plain pointers and owns nothing: both constructors add the mark and the
// destructor takes it out, so an entry never outlives its mark.
std::vector<CZRConvFeedback*>& Marks() {
    std::unique_ptr<TMarks>& marks = GetWorld().Part<TMarks>();
    if (!marks) marks = std::make_unique<TMarks>();
    return marks->list;
}
}  // namespace feedback_detail

const std::vector<CZRConvFeedback*>& GetExclamationMarks() { return Marks(); }

CZRConvFeedback::CZRConvFeedback() {
    AllocThreadSlots();
    Marks().push_back(this);
}

CZRConvFeedback::CZRConvFeedback(CZRScriptClass* scriptClass, CZRThreadManager* scheduler)
    : CZRMapObj(scriptClass, scheduler, kLocalMapObj) {
    AllocThreadSlots();
    Marks().push_back(this);
}

CZRConvFeedback::~CZRConvFeedback() {
    auto& marks = Marks();
    marks.erase(std::remove(marks.begin(), marks.end(), this), marks.end());
}

// The followed handle comes before the base data here, the reverse of CZRFeedback. Saved data
// depends on this order.
void CZRConvFeedback::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "ConvFeedback");
    stream.PersistHandle(following_unit, "following_unit");
    CZRMapObj::Persist(stream);
}

// Writes only the coordinates and never calls the base version, which is what keeps the mark out
// of the object grid. Both flags are ignored.
void CZRConvFeedback::SetPos(TPoint p, bool, bool) {
    p = NormaliseMapPoint(p);
    x = p.x;
    y = p.y;
}

void CZRConvFeedback::RemoveFromMap() {
    Visible = nullptr;
    x = kOffMapPoint.x;
    y = kOffMapPoint.y;
}

// Unlike a CZRFeedback, a mark sets no flag on the unit, so it does not stop a script's marker
// from appearing over the same unit.
bool CZRConvFeedback::AttachTo(CZRMapObj* object) {
    if (!object) return true;
    following_unit = static_cast<uint16_t>(object->GetHandle());
    if (!object->IsOnMap()) {
        KillAllThreads();
        delete this;
        return false;
    }
    SetPos(OverHead(object), true, true);
    Schedule(kThreadConvFollow, 0);
    return true;
}

// When the partner no longer exists the mark only stops following; its removal is left to the
// manager's updates.
bool CZRConvFeedback::Follow() {
    CZRMapObj* o = following_unit == 0xFFFF ? nullptr : LookupLiveObject(following_unit);
    if (!o) {
        following_unit = 0xFFFF;
        return true;
    }
    if (!o->IsOnMap()) {
        KillAllThreads();
        delete this;
        return false;
    }
    SetPos(OverHead(o), true, true);
    Schedule(kThreadConvFollow, static_cast<uint32_t>(KeptFeedbackConstants().update));
    return true;
}

void CZRConvFeedback::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadConvFollow) {
        KillThread(kThreadConvFollow);
        Follow();
        return;
    }
    // Scheduled by CZRCFBMan::Update. The manager's list still holds the handle after this, and
    // its next update drops it because the lookup finds nothing.
    if (entry->id == kThreadConvRemove) {
        KillAllThreads();
        delete this;
        return;
    }
    CZRMapObj::OnThread(entry);
}

// ---- the manager ----

CZRCFBMan::CZRCFBMan() { AllocThreadSlots(); }

CZRCFBMan::CZRCFBMan(CZRThreadManager* scheduler) : CZRThreadable(scheduler, false, false) {
    AllocThreadSlots();
    // Values found in the file replace those set earlier, so SetFeedbackConstants has a lasting
    // effect only after the manager is made.
    ReadFeedbackConstants();
}

CZRCFBMan::~CZRCFBMan() {
    // Marks can delete themselves at any time, so the list keeps handles and looks each one up
    // instead of trusting a pointer.
    for (uint16_t h : m_Marks)
        if (auto* mark = ZrCast<CZRConvFeedback>(LookupLiveObject(h))) delete mark;
    m_Marks.clear();
}

void CZRCFBMan::Start() { Schedule(kThreadCFBUpdate, 0); }

void CZRCFBMan::Persist(CZRPersistStream& stream) {
    PersistHandleList(stream, m_Marks, "mark");
    CZRThreadable::Persist(stream);
}

void CZRCFBMan::OnThread(ThreadEntry* entry) {
    if (entry->id != kThreadCFBUpdate) return;
    Update();
    // The interval is read anew each round, so a changed constant counts from the next one.
    Reschedule(entry, static_cast<uint32_t>(KeptFeedbackConstants().refresh));
}

void CZRCFBMan::Update() {
    // The partners the selected units that wait for a conversation can see, each once.
    std::vector<uint16_t> lit;
    // Without a callback the list stays empty, and the marks already shown are treated as no
    // longer wanted.
    if (const TZRWaitPartners waitPartners = feedback_detail::WaitPartners()) {
        for (uint16_t sel : GetWorld().Ports().ui->GetSelection()) {
            std::vector<uint16_t> partners;
            if (!waitPartners(sel, &partners)) continue;
            CZRMapObj* selected = LookupLiveObject(sel);
            for (uint16_t p : partners)
                if (std::find(lit.begin(), lit.end(), p) == lit.end() && Qualifies(selected, LookupLiveObject(p)))
                    lit.push_back(p);
        }
    }
    std::vector<uint16_t> kept;
    // Matches existing marks against the wanted partners and strikes out each match, so that what
    // remains in lit needs a new mark. With lit {A, B} and marks over A and C, A's mark stays, C's
    // starts its countdown and B gets a new one.
    for (uint16_t h : m_Marks) {
        auto* mark = ZrCast<CZRConvFeedback>(LookupLiveObject(h));
        if (!mark) continue;
        auto it = std::find(lit.begin(), lit.end(), mark->following_unit);
        if (it == lit.end()) {
            if (KeptFeedbackConstants().stayLit < 1) {
                mark->KillAllThreads();
                delete mark;
                continue;
            }
            // A countdown already running is left alone. Restarting it in each update would keep
            // the mark forever whenever the refresh interval is shorter than the stay-lit time.
            if (!mark->FindThread(kThreadConvRemove)) mark->Schedule(kThreadConvRemove, static_cast<uint32_t>(KeptFeedbackConstants().stayLit));
        } else {
            mark->KillThread(kThreadConvRemove);
            lit.erase(it);
        }
        // A mark in its countdown stays listed too, so a partner that qualifies again gets the
        // same mark back instead of a second one.
        kept.push_back(h);
    }
    CZRSCRegistry* classes = GetSCRegistry();
    CZRScriptClass* cls = classes ? classes->FindClass("Exclamation_Mark") : nullptr;
    for (uint16_t p : lit) {
        CZRMapObj* partner = LookupLiveObject(p);
        if (!partner || !cls) continue;
        // The mark shares the manager's scheduler, so its follow and remove threads run on the
        // same clock as the updates.
        auto* mark = new CZRConvFeedback(cls, GetScheduler());
        mark->StartScripts();
        // The handle is read first because AttachTo may delete the mark.
        const uint16_t h = static_cast<uint16_t>(mark->GetHandle());
        if (mark->AttachTo(partner)) kept.push_back(h);
    }
    m_Marks = std::move(kept);
}

// ---- the CreateFeedback natives ----

void CreateUnitFeedback(const char* className, CZRMapObj* object, int32_t duration) {
    if (!object) return;
    CZRUnit* unit = AsUnit(object);
    // Refused silently: neither case is a script error.
    if (unit && (unit->InHolder() || unit->TestUnitFlags(kUnitFeedbackFlag))) return;
    CZRSCRegistry* classes = GetSCRegistry();
    CZRMapObj* made = nullptr;
    if (classes) classes->CreateInstance(className, &made);
    auto* marker = ZrCast<CZRFeedback>(made);
    // Covers both an unknown class, where made is null and the delete does nothing, and a class
    // whose object is not a CZRFeedback and must be thrown away.
    if (!marker) {
        delete made;
        ReportScriptErrorf("No feedback class with name %s", className);
        return;
    }
    // The registry started its scripts.
    if (duration >= 0) marker->time_end = static_cast<int32_t>(NowOf(marker) + static_cast<uint32_t>(duration));
    // Comes last because it may delete the marker; the end time has to be set before it.
    marker->AttachTo(object);
}

void CreatePointFeedback(const char* className, TPoint at, int32_t duration) {
    CZRSCRegistry* classes = GetSCRegistry();
    CZRMapObj* made = nullptr;
    if (classes) classes->CreateInstance(className, &made);
    if (!made) {
        ReportScriptErrorf("No class with name %s", className);
        return;
    }
    // Only a CZRFeedback has an end time, so a duration demands one. Without a duration an object
    // of any class is accepted and placed.
    if (duration >= 0) {
        auto* marker = ZrCast<CZRFeedback>(made);
        if (!marker) {
            delete made;
            ReportScriptErrorf("No class with name %s", className);
            return;
        }
        marker->time_end = static_cast<int32_t>(NowOf(marker) + static_cast<uint32_t>(duration));
    }
    // Nothing is attached, so a marker made here has no object to follow and stays at the point.
    made->SetPos(at, true, true);
}

namespace feedback_detail {

// Arguments come off the stack last first: the object, then the name. The other three natives pop
// in the same reversed order.
int UnitOnce(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* unit = PopMapObj(st);
    const ScriptStrArg name(st);
    CreateUnitFeedback(name.Text(), unit, -1);
    return kNativeDone;
}

int PointOnce(CScriptStack& st, const ScriptOperand&) {
    const TPoint at = PopScriptPoint(st);
    const ScriptStrArg name(st);
    CreatePointFeedback(name.Text(), at, -1);
    return kNativeDone;
}

int UnitFor(CScriptStack& st, const ScriptOperand&) {
    const int32_t duration = st.PopI32();
    CZRMapObj* unit = PopMapObj(st);
    const ScriptStrArg name(st);
    // A negative duration from a script becomes 0, since below 0 means no end time to the function
    // called. With 0 the end time is now, so the marker still plays once.
    CreateUnitFeedback(name.Text(), unit, std::max(duration, 0));
    return kNativeDone;
}

int PointFor(CScriptStack& st, const ScriptOperand&) {
    const int32_t duration = st.PopI32();
    const TPoint at = PopScriptPoint(st);
    const ScriptStrArg name(st);
    // Clamping to 0 also keeps the demand for a marker class: a script passing -5 still gets the
    // error for other classes.
    CreatePointFeedback(name.Text(), at, std::max(duration, 0));
    return kNativeDone;
}

// Argument types in script order, the reverse of the pops. Their number must match the count given
// in kNatives.
const uint16_t kStrUnit[] = {kTypeStr, kTypeUnit};
const uint16_t kStrPoint[] = {kTypeStr, kTypePoint};
const uint16_t kStrUnitInt[] = {kTypeStr, kTypeUnit, kTypeInt};
const uint16_t kStrPointInt[] = {kTypeStr, kTypePoint, kTypeInt};

// Registration order, frozen.
const TModuleNative kNatives[] = {
    {UnitOnce, "CreateFeedback", 0, 2, kStrUnit},
    {PointOnce, "CreateFeedback", 0, 2, kStrPoint},
    {UnitFor, "CreateFeedback", 0, 3, kStrUnitInt},
    {PointFor, "CreateFeedback", 0, 3, kStrPointInt},
};

}  // namespace feedback_detail

uint32_t RegisterFeedbackScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterFeedbackScriptFunctions", feedback_detail::kNatives);
    return 0;
}

void RegisterFeedbackClasses(CZRClassRegistry& registry) {
    // The default constructors make empty objects for Persist to fill. A failed allocation gives
    // null instead of an exception.
    registry.Register(37, CZRFeedback::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRFeedback); });
    registry.Register(76, CZRConvFeedback::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRConvFeedback); });
    registry.Register(83, CZRCFBMan::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRCFBMan); });
}
