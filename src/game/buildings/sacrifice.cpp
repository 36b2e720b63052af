/*
 * Runs a sacrifice site: it keeps a list of druid handles with end times, draws health from those
 * druids on demand, and harms nearby units with its mist. Scripts reach the site through the
 * native functions at the end, which pop their arguments, resolve the site by handle and call the
 * matching method. The link to a druid has two sides, the entry in Druids and the site handle kept
 * by the druid, and AddDruid, RemoveDruid, PruneDruids and the destructor change both together.
 * Consume prunes before it shares out the demand, so the sharing works only with druids that exist
 * and have health to give.
 */
#include "game/buildings/sacrifice.h"

#include "engine/core/hash_ini.h"
#include "engine/core/text.h"
#include "game/map/map.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/druid.h"
#include "game/units/unit_latent_call.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/object_errors.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <new>

ZR_IMPLEMENT_CLASS(CZRSacrifice, CZRScriptObj, "CZRSacrifice")

namespace sacrifice_detail {

// Each saved entry holds at least a handle and a time.
constexpr uint64_t kSavedEntryBytes = 6;
// Persist checks this bound as well as the bytes left, because a stream without a port gives no
// byte count to check against.
constexpr uint32_t kMaxSavedDruids = 50000;

// Null means the handle is 0xFFFF or no longer leads to a druid, so callers must test the result
// unless PruneDruids has just run.
CZRDruid* FindDruid(uint16_t handle) {
    return handle == 0xFFFF ? nullptr : ZrCast<CZRDruid>(ResolveObjRef({handle, 0}));
}

TUnitStatsRecord* StatsOf(int32_t player) { return GetWorld().Ports().unitServices.Get().GetStatsRecord(player); }

}  // namespace sacrifice_detail

// Load answers null on success. When it fails the value stays 1, and the file is read again for
// each site built from a script class.
int32_t GetSacrificeThroughput() {
    int32_t value = 1;
    CHashIni ini(32, 128);
    if (ini.Load("data/zrConst.ini") == nullptr) ini.GetInt("GamePlay", "SacrificeThroughput", &value);
    return value;
}

// Throughput keeps its default of 1 here, since Persist overwrites it with the saved value.
CZRSacrifice::CZRSacrifice() { AllocThreadSlots(); }

CZRSacrifice::CZRSacrifice(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRScriptObj(scriptClass, mostDerived, scheduler), Throughput(GetSacrificeThroughput()) {
    AllocThreadSlots();
}

// Both kinds of link to this site are undone while its handle still means something: first the
// mist marks on units, then the site handle held by each listed druid that still exists.
CZRSacrifice::~CZRSacrifice() {
    if (m_Handle != 0xFFFF) ClearDamageMagic(static_cast<uint16_t>(m_Handle));
    for (const TDruidEntry& e : Druids)
        if (CZRDruid* d = sacrifice_detail::FindDruid(e.druid)) d->SetSacrificeHandle(0xFFFF);
    Druids.clear();
}

// End times are set and compared on this clock. The scheduler's time wins over the world's game
// time, so a caller that computes an end time must start from here.
uint32_t CZRSacrifice::Now() const {
    CZRThreadManager* s = GetScheduler();
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// The order and width of these fields are the saved form, which the tests pin byte for byte.
void CZRSacrifice::Persist(CZRPersistStream& stream) {
    CZRScriptObj::Persist(stream);
    CZRPersistSection section(stream, "Sacrifice");
    stream.PersistInt(ConsumeCount, "consumecount");
    stream.PersistInt(Empty, "empty");
    stream.PersistInt(Throughput, "throughput");
    CZRPersistSection units(stream, "Units");
    uint32_t count = static_cast<uint32_t>(Druids.size());
    stream.PersistDword(count, "count");
    if (stream.IsLoading) {
        const CZRPersistPort* port = stream.GetPort();
        // Without a port the remainder counts as unlimited and only kMaxSavedDruids applies. With
        // 12 bytes left, 12 / 6 allows a count of 2 and refuses 3.
        const uint64_t left = port ? port->Remaining() : UINT64_MAX;
        // A count from the file must fit the bytes that follow before anything is reserved.
        if (count > sacrifice_detail::kMaxSavedDruids || count > left / sacrifice_detail::kSavedEntryBytes)
            throw CZRPersistException(ERR_INVALIDFORMAT);
        Druids.clear();
        for (uint32_t i = 0; i < count; ++i) {
            TDruidEntry e{0xFFFF, 0};
            CZRPersistXMLSection entry(stream, "UnitTime");
            stream.PersistHandle(e.druid, "unit");
            stream.PersistInt(e.time, "time");
            Druids.push_back(e);
        }
        return;
    }
    for (TDruidEntry& e : Druids) {
        CZRPersistXMLSection entry(stream, "UnitTime");
        stream.PersistHandle(e.druid, "unit");
        stream.PersistInt(e.time, "time");
    }
}

// The copy is built by the scripted constructor, so its throughput is first read from the
// constants, and its scripts start before CopyTo runs.
CZRMapObj* CZRSacrifice::Clone() {
    auto* o = new CZRSacrifice(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

// The druid must leave its former site before it gets this handle, because RemoveDruid resets the
// druid's handle to 0xFFFF and would wipe the new link.
bool CZRSacrifice::AddDruid(CZRDruid* druid, int32_t until) {
    const auto self = static_cast<uint16_t>(m_Handle);
    const uint16_t other = druid->GetSacrificeHandle();
    if (other != 0xFFFF && other != self)
        if (auto* site = ZrCast<CZRSacrifice>(ResolveObjRef({other, 0}))) site->RemoveDruid(druid);
    druid->SetSacrificeHandle(self);
    const auto handle = static_cast<uint16_t>(druid->GetHandle());
    // Searching by handle first keeps one entry per druid; a renewal may also shorten the time.
    auto it = std::find_if(Druids.begin(), Druids.end(), [&](const TDruidEntry& e) { return e.druid == handle; });
    if (it != Druids.end()) it->time = until;
    else Druids.push_back({handle, until});
    return true;
}

void CZRSacrifice::RemoveDruid(CZRDruid* druid) {
    const auto handle = static_cast<uint16_t>(druid->GetHandle());
    auto it = std::find_if(Druids.begin(), Druids.end(), [&](const TDruidEntry& e) { return e.druid == handle; });
    if (it != Druids.end()) Druids.erase(it);
    druid->SetSacrificeHandle(0xFFFF);
}

void CZRSacrifice::PruneDruids(uint32_t now) {
    std::vector<TDruidEntry> kept;
    for (const TDruidEntry& e : Druids) {
        CZRDruid* d = sacrifice_detail::FindDruid(e.druid);
        // The end time itself still counts: a druid committed until 500 is dropped from 501 on.
        // With maxhealth 100 the limit is 10, so health 10 is dropped and 11 stays. The 64-bit
        // comparison keeps a negative time below an unsigned clock value.
        const bool drop = !d || static_cast<int64_t>(e.time) < static_cast<int64_t>(now) || d->health <= d->maxhealth / 10;
        if (!drop) kept.push_back(e);
        else if (d) d->SetSacrificeHandle(0xFFFF);
    }
    Druids = std::move(kept);
    // Apart from loading, Empty changes only here, so IsEmpty answers the state at the last prune
    // and not after each AddDruid or RemoveDruid.
    Empty = Druids.empty() ? 1 : 0;
}

int32_t CZRSacrifice::Consume(int32_t amount, int32_t duration) {
    PruneDruids(Now());
    if (Druids.empty()) return 0;
    // Counted before the cap is known, so a period too short to yield anything still turns the
    // remainder.
    ++ConsumeCount;
    // What one druid can give in the period (unsigned arithmetic, remainder dropped).
    const uint32_t cap = static_cast<uint32_t>(Throughput) * static_cast<uint32_t>(duration) / 1000u;
    // With throughput 10 a period of 99 ms gives 990 / 1000 = 0, and nobody is asked.
    if (cap == 0) return 0;

    struct TGiver {
        CZRDruid* druid;
        int64_t capacity;
    };
    std::vector<TGiver> givers;
    for (const TDruidEntry& e : Druids) {
        CZRDruid* d = sacrifice_detail::FindDruid(e.druid);
        // PruneDruids has just removed missing druids and those at a tenth, so d is not null and
        // the capacity is at least 1. At health 15 of 100 and a cap of 20 it is 5.
        givers.push_back({d, std::min<int64_t>(cap, static_cast<int64_t>(d->health) - d->maxhealth / 10)});
    }
    // The weakest go first, so what they cannot give is spread over the stronger ones after them.
    // A stable sort keeps list order among equals, which makes the turning of the remainder
    // predictable.
    std::stable_sort(givers.begin(), givers.end(), [](const TGiver& a, const TGiver& b) { return a.capacity < b.capacity; });

    int64_t left = amount;
    auto give = [&](CZRDruid* d, int64_t g) {
        // A share of nothing (or a negative demand) takes nothing: damage never heals.
        if (g <= 0) return;
        // Read before the damage, so the sacrifice is booked to the player who owned the druid
        // when it gave.
        const int32_t player = d->GetPlayer();
        d->Damage(static_cast<int32_t>(g));
        if (TUnitStatsRecord* s = sacrifice_detail::StatsOf(player)) s->health_sacrificed += static_cast<int32_t>(g);
        left -= g;
    };
    // n counts the druids that have not given yet, including the current one, so it must fall in
    // step with i.
    int64_t n = static_cast<int64_t>(givers.size());
    for (size_t i = 0; i < givers.size() && left > 0; ++i, --n) {
        const int64_t share = left / n, rest = left % n;
        const int64_t rounded = share + (rest != 0 ? 1 : 0);
        // For 30 over capacities 5, 20 and 20 the rounded share is 10, so the first gives its 5.
        // Then 25 over two rounds to 13, which both can give.
        if (givers[i].capacity < rounded) {
            give(givers[i].druid, givers[i].capacity);
            continue;
        }
        // Every remaining druid can give the rounded share: the same share each, and the odd
        // units to the druids that consumecount picks this time.
        for (size_t k = 0; i + k < givers.size() && left > 0; ++k) {
            // The sum modulo n takes each value from 0 to n - 1 once, so exactly rest druids give
            // one more. With ConsumeCount 1, n 2 and rest 1 the second druid gets the odd unit.
            const int64_t extra = (static_cast<int64_t>(ConsumeCount) + static_cast<int64_t>(k)) % n < rest ? 1 : 0;
            give(givers[i + k].druid, share + extra);
        }
        break;
    }
    return static_cast<int32_t>(amount - left);
}

void CZRSacrifice::MistAction(int32_t damage) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    const auto self = static_cast<uint16_t>(m_Handle);
    std::vector<uint16_t> hit;
    const TPoint at = GetPos();
    // Handles are collected first and the damage comes later, so the grid is not changed while it
    // is being walked. Returning false keeps the walk going.
    map->GetObjGrid().EnumInCircle(at.x, at.y, range, kMapObjUnit, [&](CZRGridObj* g) {
        auto* u = ZrCast<CZRUnit>(CZRMapObj::FromGrid(g));
        if (u && !u->IsDead()) hit.push_back(static_cast<uint16_t>(u->GetHandle()));
        return false;
    });
    for (uint16_t h : hit) {
        // Looked up again because damage to an earlier unit may have removed or killed this one.
        CZRUnit* u = FindUnit(h);
        if (!u || u->IsDead()) continue;
        const uint16_t mark = u->GetDamageMagic();
        // The mist of another site that still exists holds the unit.
        if (mark != 0xFFFF && mark != self && ResolveObjRef({mark, 0}) != nullptr) continue;
        u->StartDamageMagic();
        u->SetDamageMagic(self);
        const int32_t victimPlayer = u->GetPlayer();
        u->Damage(damage);
        // Both records count the damage asked for, whatever health the unit had left.
        if (TUnitStatsRecord* s = sacrifice_detail::StatsOf(PlayerIndex)) s->damage_inflicted += damage;
        if (TUnitStatsRecord* s = sacrifice_detail::StatsOf(victimPlayer)) s->damage_taken += damage;
    }
}

bool CZRSacrifice::IsInvisibility() const {
    return ScriptClass && StrCompareNoCase(ScriptClass->GetName().c_str(), "Hide") == 0;
}

// ---- the Sacrifice natives ----

namespace sacrifice_natives_detail {

CZRSacrifice* SiteOf(ScriptRef ref) { return ZrCast<CZRSacrifice>(ResolveObjRef(ref)); }

// Pops the site reference, which lies below the other arguments, so natives call this after
// popping those.
CZRSacrifice* PopSite(CScriptStack& st, const char* fn) {
    CZRSacrifice* s = SiteOf(st.PopRef());
    if (!s) ReportInvalidObject(fn);
    return s;
}

int AddDruid(CScriptStack& st, const ScriptOperand&) {
    const int32_t duration = st.PopI32();
    auto* druid = ZrCast<CZRDruid>(ResolveObjRef(st.PopRef()));
    CZRSacrifice* site = PopSite(st, "Sacrifice::AddDruid");
    bool done = false;
    if (site && !druid) ReportInvalidParam(2, "Sacrifice::AddDruid");
    if (site && druid) {
        // Summed in 64 bits and clamped, so a huge duration cannot wrap into a time already past.
        const int64_t until = static_cast<int64_t>(site->Now()) + duration;
        done = site->AddDruid(druid, static_cast<int32_t>(std::clamp<int64_t>(until, INT32_MIN, INT32_MAX)));
    }
    PushScriptBool(st, done);
    return kNativeDone;
}

int RemoveDruid(CScriptStack& st, const ScriptOperand&) {
    auto* druid = ZrCast<CZRDruid>(ResolveObjRef(st.PopRef()));
    CZRSacrifice* site = PopSite(st, "Sacrifice::RemoveDruid");
    if (site && !druid) ReportInvalidParam(2, "Sacrifice::RemoveDruid");
    if (site && druid) site->RemoveDruid(druid);
    return kNativeDone;
}

// Latent: (Sacrifice, int amount, int duration, bool wait). With wait the script first sleeps
// for the duration; the consumption happens on the call that follows.
int Consume(CScriptStack& st, const ScriptOperand&) {
    // The argument bytes are a 6-byte reference at 0, amount at 6, duration at 10 and the wait
    // flag at 14, 15 in total.
    CUnitLatentCall call(st, 6 + 4 + 4 + 1, 0);
    if (!call.Ok()) return kNativeAbort;
    const int32_t duration = call.Int(10);
    // On the first call with wait set, the script sleeps and this function runs again. The site is
    // resolved only after this, as it may have gone during the sleep.
    if (call.First() && call.Bool(14)) return CUnitLatentCall::Again(static_cast<uint32_t>(std::max(duration, 0)));
    CZRSacrifice* site = SiteOf(call.Ref(0));
    const int32_t amount = call.Int(6);
    if (!site) ReportInvalidObject("Sacrifice::Consume");
    const int32_t taken = site ? site->Consume(amount, duration) : 0;
    call.Done();
    st.PushI32(taken);
    return kNativeDone;
}

int IsEmpty(CScriptStack& st, const ScriptOperand&) {
    CZRSacrifice* site = PopSite(st, "Sacrifice::IsEmpty");
    // A missing site counts as empty, so a script that loops until the site is empty ends.
    PushScriptBool(st, !site || site->IsEmpty());
    return kNativeDone;
}

int MistAction(CScriptStack& st, const ScriptOperand&) {
    const int32_t damage = st.PopI32();
    if (CZRSacrifice* site = PopSite(st, "Sacrifice::MistAction")) site->MistAction(damage);
    return kNativeDone;
}

int IsInvisibility(CScriptStack& st, const ScriptOperand&) {
    CZRSacrifice* site = PopSite(st, "Sacrifice::IsInvisibility");
    PushScriptBool(st, site && site->IsInvisibility());
    return kNativeDone;
}

int Druids(CScriptStack& st, const ScriptOperand&) {
    CZRSacrifice* site = PopSite(st, "Sacrifice::Druids");
    ObjList* list = NewObjList();
    // The script gets a copy of the handles; clearing that list leaves the site's druids
    // committed.
    if (list && site)
        for (const CZRSacrifice::TDruidEntry& e : site->GetDruids()) list->Handles().push_back(e.druid);
    PushObjListValue(st, list);
    return kNativeDone;
}

// Parameter types in declaration order; the count given in a row of kRows must match the length of
// its list.
const uint16_t kSDI[] = {kTypeSacrifice, kTypeDruid, kTypeInt};
const uint16_t kSD[] = {kTypeSacrifice, kTypeDruid};
const uint16_t kSIIB[] = {kTypeSacrifice, kTypeInt, kTypeInt, kTypeBool};
const uint16_t kS[] = {kTypeSacrifice};
const uint16_t kSI[] = {kTypeSacrifice, kTypeInt};

// Registration order, frozen: compiled code calls natives by index.
const TModuleNative kRows[] = {
    {AddDruid, "Sacrifice::AddDruid", kTypeBool, 3, kSDI, false},
    {RemoveDruid, "Sacrifice::RemoveDruid", 0, 2, kSD, false},
    {Consume, "Sacrifice::Consume", kTypeInt, 4, kSIIB, true},
    {IsEmpty, "Sacrifice::IsEmpty", kTypeBool, 1, kS, false},
    {MistAction, "Sacrifice::MistAction", 0, 2, kSI, false},
    {IsInvisibility, "Sacrifice::IsInvisibility", kTypeBool, 1, kS, false},
    {Druids, "Sacrifice::Druids", kTypeObjList, 1, kS, false},
};

}  // namespace sacrifice_natives_detail

uint32_t RegisterSacrificeScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterSacrificeScriptFunctions", sacrifice_natives_detail::kRows);
    return 0;
}

std::vector<const char*> SacrificeNativeNames() {
    return ModuleNativeNames(sacrifice_natives_detail::kRows);
}

void RegisterSacrificeClass(CZRClassRegistry& registry) {
    registry.Register(78, CZRSacrifice::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSacrifice); });
}
