// The settlement script module. Every native pops its arguments, pushes its result and goes on;
// a settlement, unit or list argument that names nothing is reported to the script error
// reporter and answers the neutral result without changing anything.
#include "game/buildings/settlement_natives.h"

#include "engine/core/isqrt.h"
#include "engine/core/view_projection.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

// Converts a building's entity point to a map position. The point is an offset in view space, so
// the building's map position is projected to the view first, the offset added there, and the sum
// converted back. The answer (-1, -1) stands for a null building, absent terrain or bounds, or a
// point off the map.
TPoint BuildingPointToMap(const CZRBuilding* b, const TEntityPoint& point) {
    const TPoint missing{-1, -1};
    const IViewTerrain* terrain = GetViewTerrain();
    TRect bounds;
    if (!b || !terrain || !terrain->GetMapBounds(&bounds)) return missing;
    const TPoint view = MapToViewPoint(b->x, b->y);
    const TPoint p{view.x + point.x, view.y + point.y};
    // A first filter before the conversion back. The converted point is tested again below against
    // the map rectangle itself.
    if (!PointInRect(p, ViewBoundsOfMapRect(bounds))) return missing;
    const TPoint m = ScreenToMap(p.x, p.y);
    return PointInRect(m, bounds) ? m : missing;
}

namespace settlement_natives_detail {

// The same value BuildingPointToMap answers for a missing point, so scripts see one marker for
// both cases.
constexpr TPoint kNoPoint{-1, -1};

// The values must stay consecutive and in this order: SettlementBuildingWith subtracts
// kPointEnterExit from them to index its name table. All four also pass the 0xC mask in
// FindNearEnterExit.
enum : int32_t {
    kPointEnterExit = 12,
    kPointWaterSource = 13,
    kPointGoodsSource = 14,
    kPointFixSite = 15,
};

// A reference with a nonzero offset is refused, even if its handle would resolve to a settlement.
CZRSettlement* PopSettlement(CScriptStack& st) {
    const ScriptRef r = st.PopRef();
    return r.offset == 0 ? FindSettlement(r.handle) : nullptr;
}

CZRUnit* PopUnit(CScriptStack& st) { return ZrCast<CZRUnit>(ResolveObjRef(st.PopRef())); }

CZRBuilding* PopBuilding(CScriptStack& st) { return ZrCast<CZRBuilding>(ResolveObjRef(st.PopRef())); }

// A null object still pushes a value, the null handle, so a native that found nothing leaves its
// one result on the stack.
void PushHandle(CScriptStack& st, const CHandleObject* o) {
    PushObjValue(st, o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
}

void PushStr(CScriptStack& st, const std::string& text) { PushScriptStr(st, NewScriptString(text.c_str())); }

void Invalid(const char* fn) { ReportInvalidObject(fn); }
// The parameter number is fixed at 1. Callers use this for the unit or list that follows the
// settlement, and Invalid for the settlement itself.
void InvalidParam(const char* fn) { ReportInvalidParam(1, fn); }

// The settlement argument; null after reporting it under the name.
CZRSettlement* Settle(CScriptStack& st, const char* fn) {
    // Pops even when the reference turns out to be bad, so the stack is the same on both paths. A
    // native with further arguments must pop those first, because the settlement is the first
    // argument and lies deepest.
    CZRSettlement* s = PopSettlement(st);
    if (!s) Invalid(fn);
    return s;
}

const Entity* EntityOf(CZRBuilding* b) { return b ? b->GetEntity() : nullptr; }

// Accepts a null building or one without an entity and answers false, so a true answer also proves
// that the entity exists.
bool HasKind(CZRBuilding* b, int32_t kind) {
    const Entity* e = EntityOf(b);
    return e && e->HasPointType(kind);
}

// The buildings whose entity has a point of kind 2 or 3 (the ones that can be damaged and
// repaired).
bool HasRepairPoints(CZRBuilding* b) { return HasKind(b, 2) || HasKind(b, 3); }

// An index for a list of n items: n = 3 asks for 0 to 2. Callers return early on an empty list,
// since n = 0 would ask for the range 0 to -1. Each call draws from the world's shared random
// state, so adding or dropping a call shifts the results of later draws.
int32_t SyncRandomBelow(int32_t n) { return GetWorld().State().syncRandom.Random(0, n - 1); }

// A random access point of the kind, chosen among the points that lie on the map.
TPoint RandomAccessPoint(CZRBuilding* b, int32_t kind) {
    const Entity* e = EntityOf(b);
    if (!e || !e->HasPointType(kind)) return kNoPoint;
    std::vector<TPoint> found;
    // The loop is limited by the array size as well as by pointCount, so a larger count cannot
    // read past the points array.
    for (int i = 0; i < e->pointCount && i < Entity::kPointCount; ++i) {
        if (e->points[i].type != kind) continue;
        const TPoint m = BuildingPointToMap(b, e->points[i]);
        // Only the pair (-1, -1) means missing, so a point is dropped when both coordinates are
        // -1.
        if (m.x != -1 || m.y != -1) found.push_back(m);
    }
    // Points of the right kind may all lie off the map. This leaves without drawing a random
    // number.
    if (found.empty()) return kNoPoint;
    return found[SyncRandomBelow(static_cast<int32_t>(found.size()))];
}

// A random building of the settlement with a point of the kind, or null.
CZRBuilding* RandomBuildingWith(CZRSettlement* s, int32_t kind) {
    std::vector<CZRBuilding*> found;
    // Handles that no longer resolve are skipped. The test is only that the entity has such a
    // point, not that the point lies on the map, so RandomAccessPoint may still answer kNoPoint
    // for the building chosen.
    for (uint16_t h : s->GetBuildings())
        if (CZRBuilding* b = FindBuilding(h); b && HasKind(b, kind)) found.push_back(b);
    if (found.empty()) return nullptr;
    return found[SyncRandomBelow(static_cast<int32_t>(found.size()))];
}

// Compares the central building's own class name with each name exactly; parent classes are not
// looked at. No settlement, no central building or no script class all answer false.
bool CentralClassIs(CZRSettlement* s, std::initializer_list<const char*> names) {
    CZRBuilding* c = s ? s->GetCentralBuilding() : nullptr;
    const CZRScriptClass* cls = c ? c->GetScriptClass() : nullptr;
    if (!cls) return false;
    for (const char* n : names)
        if (cls->GetName() == n) return true;
    return false;
}

int32_t LoanInterest() { return GetSettlementConstants().LoanInterestPercent; }

// ---- the natives ----

int Equal(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack in reverse, so the right-hand one is popped first. Bad
    // references are not reported here: two that both name nothing become null and compare equal.
    CZRSettlement* b = PopSettlement(st);
    CZRSettlement* a = PopSettlement(st);
    PushScriptBool(st, a == b);
    return kNativeDone;
}

int GetSettlementByName(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg name(st);
    const char* text = name.Text();
    const size_t len = std::strlen(text);
    CZRMap* map = GetCurrentMap();
    // Without a current map the count is 0, so the search falls through to the error report and
    // the null handle.
    const int32_t n = map ? map->GetSettlementCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        // The match is exact, including case. Lengths are compared first, so memcmp never reads
        // past the shorter text. If two settlements share a name, the one with the lower map index
        // is returned.
        if (s && s->name.size() == len && std::memcmp(s->name.data(), text, len) == 0) {
            PushHandle(st, s);
            return kNativeDone;
        }
    }
    char line[320];
    // The name is cut to 200 characters so that a long one cannot push the rest of the message out
    // of the 320-byte line.
    std::snprintf(line, sizeof line,
                  "Could not find settlement named '%.200s' in function 'GetSettlement'. Check the spelling.", text);
    ReportScriptError(line);
    PushHandle(st, nullptr);
    return kNativeDone;
}

// An int read of the settlement; `fallback` for an invalid one.
template <int32_t (*Read)(CZRSettlement&)> int IntGetter(CScriptStack& st, const char* fn, int32_t fallback) {
    // The shared body of the integer natives. A result is pushed for an invalid settlement too,
    // because the script expects one value either way.
    CZRSettlement* s = Settle(st, fn);
    st.PushI32(s ? Read(*s) : fallback);
    return kNativeDone;
}

// Each use defines a reader function and the native that passes it to IntGetter as a template
// argument. The expression sees the settlement as `s`, which is already known to be valid. The
// text in `fn` is used only for error reports and may differ from the script name in kNatives.
#define ZR_SETTLEMENT_INT(Native, fn, fallback, expr)                  \
    int32_t Native##Read(CZRSettlement& s) { return (expr); }          \
    int Native(CScriptStack& st, const ScriptOperand&) { return IntGetter<Native##Read>(st, fn, fallback); }

// May be null, as may StoreOf, so the getters below test the result before reading from it and
// give 0 without one.
CZRHolder* HolderOf(CZRSettlement& s) { return s.GetHolderObject(); }
CZRWarehouse* StoreOf(CZRSettlement& s) { return s.GetWarehouse(); }

// Some values are converted on the way out. Loyalty is stored in tenths, so 750 reads as 75.
// Player indices start at 0 and scripts count from 1, so index 2 reads as 3, while -1 is left for
// an invalid settlement. The loan is stored with interest and read without it: at 10 percent, 1100
// reads as 1100 * 100 / 110 = 1000. The product is taken in 64 bits so it cannot overflow, and a
// rate of -100 skips the division by zero.
ZR_SETTLEMENT_INT(Population, "scSPopulation", 0, s.population)
ZR_SETTLEMENT_INT(MaxPopulation, "scSMaxPopulation", 0, s.maxpop)
ZR_SETTLEMENT_INT(UnitsCount, "Settlement::UnitsCount", 0,
                  HolderOf(s) ? static_cast<int32_t>(HolderOf(s)->GetUnitHandles().size()) : 0)
ZR_SETTLEMENT_INT(MaxUnits, "settlement::maxcount", 0, HolderOf(s) ? HolderOf(s)->GetMaxUnits() : 0)
ZR_SETTLEMENT_INT(Health, "settlement::health", 0, HolderOf(s) ? HolderOf(s)->Health : 0)
ZR_SETTLEMENT_INT(MaxHealth, "settlement::maxhealth", 0, HolderOf(s) ? HolderOf(s)->MaxHealth : 0)
ZR_SETTLEMENT_INT(Loyalty, "scSLoyalty", 0, s.loyalty / 10)
ZR_SETTLEMENT_INT(Gold, "settlement::gold", 0, StoreOf(s) ? StoreOf(s)->GetResource(kResourceGold) : 0)
ZR_SETTLEMENT_INT(MaxGold, "settlement::maxgold", 0, StoreOf(s) ? StoreOf(s)->GetMaxResource(kResourceGold) : 0)
ZR_SETTLEMENT_INT(Food, "settlement::food", 0, StoreOf(s) ? StoreOf(s)->GetResource(kResourceFood) : 0)
ZR_SETTLEMENT_INT(MaxFood, "settlement::maxfood", 0, StoreOf(s) ? StoreOf(s)->GetMaxResource(kResourceFood) : 0)
ZR_SETTLEMENT_INT(Player, "Settlement::player", -1, s.player + 1)
ZR_SETTLEMENT_INT(Loan, "Settlement::GetLoan", 0,
                  LoanInterest() + 100 != 0 ? static_cast<int32_t>(int64_t{s.loan} * 100 / (LoanInterest() + 100))
                                            : s.loan)
ZR_SETTLEMENT_INT(FoodProduction, "Settlement::FoodProduction", 0, s.foodproduction)
ZR_SETTLEMENT_INT(GoldProduction, "Settlement::GoldProduction", 0, s.goldproduction)
ZR_SETTLEMENT_INT(PopulationDied, "Settlement::PopulationDied", 0, s.popdied)

#undef ZR_SETTLEMENT_INT

int Name(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "Settlement::GetName");
    // The empty string is the answer for an invalid settlement, which Settle has already reported.
    PushStr(st, s ? s->name : std::string());
    return kNativeDone;
}

int FirstBldClass(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "Settlement::FirstBldClass");
    PushStr(st, s ? s->classoffirstbuilding : std::string());
    return kNativeDone;
}

// Puts the unit into the settlement's garrison; whether it entered.
bool Enter(CZRSettlement& s, CZRUnit& u, bool force) { return u.EnterHolder(s.GetHolderHandle(), force) != 0; }

int ForceAddUnit(CScriptStack& st, const ScriptOperand&) {
    // Both arguments are popped before either is checked. If both are bad, only the unit is
    // reported. Unlike AddUnit this passes force as true and pushes no result.
    CZRUnit* u = PopUnit(st);
    CZRSettlement* s = PopSettlement(st);
    if (!u) InvalidParam("settlement::forceaddunit");
    else if (!s) Invalid("settlement::forceaddunit");
    else Enter(*s, *u, true);
    return kNativeDone;
}

int AddUnit(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st);
    CZRSettlement* s = PopSettlement(st);
    if (!u || !s) {
        if (!u) InvalidParam("settlement::addunit");
        else Invalid("settlement::addunit");
        // A bad argument answers true here, where AddUnits answers 0.
        PushScriptBool(st, true);
        return kNativeDone;
    }
    PushScriptBool(st, Enter(*s, *u, false));
    return kNativeDone;
}

int IsFull(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "settlement::isfull");
    CZRHolder* h = s ? s->GetHolderObject() : nullptr;
    // A settlement without a holder counts as full, as does an invalid one, so a script does not
    // go on trying to fill it.
    PushScriptBool(st, h ? h->GetUnitCount() == h->GetMaxUnits() : true);
    return kNativeDone;
}

int AddUnits(CScriptStack& st, const ScriptOperand&) {
    // Declared first because the list is the last argument and must leave the stack before the
    // settlement.
    const ScriptListArg list(st);
    CZRSettlement* s = PopSettlement(st);
    if (!list.list || !s) {
        if (!list.list) InvalidParam("settlement::addunits");
        else Invalid("settlement::addunits");
        st.PushI32(0);
        return kNativeDone;
    }
    // Entering can change the list (a script's list may hold the garrison): walk a copy.
    const std::deque<uint16_t> handles = list.list->Handles();
    int32_t entered = 0;
    for (uint16_t h : handles) {
        CZRMapObj* o = ResolveObjRef(ScriptRef{h, 0});
        auto* u = ZrCast<CZRUnit>(o);
        // Entries that are not units are passed over without a report. Testing u first keeps the
        // flags from being read through an object that did not resolve. Only units that actually
        // entered are counted: three handles of which one is refused give 2.
        if (u && (o->dwFlags & kMapObjUnit) && Enter(*s, *u, false)) ++entered;
    }
    st.PushI32(entered);
    return kNativeDone;
}

int Units(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "settlement::getunits");
    CZRHolder* h = s ? s->GetHolderObject() : nullptr;
    // Hands over the holder's own list object rather than one built here. Without a holder the
    // script gets the value for a null list.
    PushObjListValue(st, h ? &h->GetUnitList() : nullptr);
    return kNativeDone;
}

int Buildings(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "Settlement::Buildings");
    PushObjListValue(st, s ? &s->GetBuildingList() : nullptr);
    return kNativeDone;
}

int SetLoyalty(CScriptStack& st, const ScriptOperand&) {
    // The number is popped before the settlement, and before any check, so the early returns leave
    // nothing of the call on the stack.
    const int32_t v = st.PopI32();
    CZRSettlement* s = Settle(st, "Settlement::SetLoyalty");
    if (!s) return kNativeDone;
    // Values outside the range are reported and dropped, not clamped; 0 and 100 themselves are
    // accepted.
    if (v < 0 || v > 100) {
        ReportScriptError("Settlement::SetLoyalty: Loyalty must be between 0 and 100");
        return kNativeDone;
    }
    // Stored in tenths: 75 becomes 750, which the loyalty getter divides by 10 again.
    s->loyalty = 10 * v;
    return kNativeDone;
}

int DecreaseLoyalty(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    CZRSettlement* s = Settle(st, "Settlement::DecreaseLoyalty");
    if (!s) return kNativeDone;
    // Zero passes this test and changes nothing.
    if (v < 0) {
        ReportScriptError("Settlement::DecreaseLoyalty: Decrease amount must be positive");
        return kNativeDone;
    }
    // Lowers loyaltycap, not loyalty itself, and works in the same tenths: a decrease of 5 takes
    // 50 off the cap. The multiplication is done in 64 bits because 10 * v can exceed 32 bits for
    // a large v.
    s->loyaltycap = static_cast<int32_t>(int64_t{s->loyaltycap} - int64_t{10} * v);
    return kNativeDone;
}

// A setter of one int: pops the value and the settlement, reports under the name.
template <void (*Write)(CZRSettlement&, int32_t)> int IntSetter(CScriptStack& st, const char* fn) {
    // Popped outside the condition, so the value leaves the stack even if the settlement is
    // invalid and Write is not called.
    const int32_t v = st.PopI32();
    if (CZRSettlement* s = Settle(st, fn)) Write(*s, v);
    return kNativeDone;
}

// The statement sees the settlement as `s` and the popped value as `v`. It may be an if statement
// or several statements, but a comma in it must stand inside parentheses, or the preprocessor
// would take what follows as another macro argument.
#define ZR_SETTLEMENT_SET(Native, fn, stmt)                                           \
    void Native##Write(CZRSettlement& s, int32_t v) { stmt; }                         \
    int Native(CScriptStack& st, const ScriptOperand&) { return IntSetter<Native##Write>(st, fn); }

// Gold and food are written only if the settlement has a warehouse. AddToPopulation adds v to the
// present number, so a negative v lowers it. SetLoan takes the amount without interest and stores
// it with interest: 1000 at 10 percent is stored as 1100, which the loan getter turns back into
// 1000. It then has the command list rebuilt. GoldConverted changes nothing in the settlement: it
// adds v to the owner's statistics record, and checks the player index first so that an owner
// outside the table is never looked up.
ZR_SETTLEMENT_SET(SetGold, "settlement::SetGold",
                  if (CZRWarehouse* w = StoreOf(s)) w->SetResource(kResourceGold, v))
ZR_SETTLEMENT_SET(SetFood, "settlement::SetFood",
                  if (CZRWarehouse* w = StoreOf(s)) w->SetResource(kResourceFood, v))
ZR_SETTLEMENT_SET(AddToPopulation, "settlement::SetPopulation",
                  s.population = static_cast<int32_t>(int64_t{s.population} + v))
ZR_SETTLEMENT_SET(SetFoodProduction, "Settlement::SetFoodProduction", s.foodproduction = v)
ZR_SETTLEMENT_SET(SetGoldProduction, "Settlement::SetGoldProduction", s.goldproduction = v)
ZR_SETTLEMENT_SET(SetLoan, "Settlement::RepayLoan",
                  s.loan = static_cast<int32_t>(int64_t{v} + int64_t{v} * LoanInterest() / 100);
                  GetWorld().Ports().buildingServices.Get().RebuildCommandList())
ZR_SETTLEMENT_SET(GoldConverted, "Settlement::GoldConverted",
                  if (TSettlementStatsRecord* r = s.player >= 0 && s.player < kPlayerCount
                                                      ? GetWorld().Ports().settlementServices.Get().GetStatsRecord(s.player)
                                                      : nullptr) r->gold_outpost += v)

#undef ZR_SETTLEMENT_SET

int SetPlayer(CScriptStack& st, const ScriptOperand&) {
    const int32_t p = st.PopI32();
    CZRSettlement* s = Settle(st, "Settlement::SetPlayer");
    if (!s) return kNativeDone;
    // Player numbers index the player records: one outside 1..16 would hand the settlement to
    // no record at all.
    if (p < 1 || p > kPlayerCount) {
        ReportScriptError("Settlement::SetPlayer: Player must be between 1 and 16");
        return kNativeDone;
    }
    // Scripts count players from 1 and the settlement from 0, so script player 3 is stored as
    // index 2. The player getter adds the 1 back.
    s->SetPlayer(p - 1);
    return kNativeDone;
}

int IsValid(CScriptStack& st, const ScriptOperand&) {
    // The check goes through Settle, so a false answer comes with an error report.
    CZRSettlement* s = Settle(st, "Settlement::IsValid");
    PushScriptBool(st, s != nullptr);
    return kNativeDone;
}

int GetCentralBuilding(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "Settlement::GetCentralBuilding");
    // An invalid settlement and one without a central building both give the null handle; only the
    // first is reported.
    PushHandle(st, s ? s->GetCentralBuilding() : nullptr);
    return kNativeDone;
}

int Find(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg cls(st);
    CZRSettlement* s = Settle(st, "Settlement::Find");
    CZRBuilding* found = nullptr;
    if (s)
        for (uint16_t h : s->GetBuildings()) {
            CZRBuilding* b = FindBuilding(h);
            const CZRScriptClass* c = b ? b->GetScriptClass() : nullptr;
            // The class name must match exactly. The first match in the order of the building list
            // wins, and the null handle is pushed without a report if there is none.
            if (c && c->GetName() == cls.Text()) {
                found = b;
                break;
            }
        }
    PushHandle(st, found);
    return kNativeDone;
}

int CanBeCaptured(CScriptStack& st, const ScriptOperand&) {
    CZRUnit* u = PopUnit(st);
    CZRSettlement* s = PopSettlement(st);
    // Handled as in AddUnit: the unit is checked first, one error is reported, and the answer is
    // true.
    if (!u || !s) {
        if (!u) InvalidParam("settlement::CanBeCaptured");
        else Invalid("settlement::CanBeCaptured");
        PushScriptBool(st, true);
        return kNativeDone;
    }
    PushScriptBool(st, s->CanBeCapturedBy(u));
    return kNativeDone;
}

template <int32_t kKind> int BuildingPoint(CScriptStack& st, const ScriptOperand&) {
    CZRBuilding* b = PopBuilding(st);
    // The script gets (-1, -1) both when there is no building and when the building has no point
    // of this kind on the map, so it must test for that before using the point.
    PushScriptPoint(st, b ? RandomAccessPoint(b, kKind) : kNoPoint);
    return kNativeDone;
}

template <int32_t kKind> int SettlementBuildingWith(CScriptStack& st, const ScriptOperand&) {
    // Indexed by the kind minus 12, so kind 14 takes entry 2, GetGoodsSource. The order must
    // follow the enum, and instantiating this template with a kind outside 12 to 15 would index
    // outside the table.
    static const char* const kNames[] = {"Settlement::GetEnterExit", "Settlement::GetWaterSource",
                                         "Settlement::GetGoodsSource", "Settlement::GetFixSite"};
    CZRSettlement* s = Settle(st, kNames[kKind - kPointEnterExit]);
    // Pushes the null handle when no building has such a point. Otherwise the pick is random, so
    // repeated calls can name different buildings.
    PushHandle(st, s ? RandomBuildingWith(s, kKind) : nullptr);
    return kNativeDone;
}

int IsGaul(CScriptStack& st, const ScriptOperand&) {
    // Decided by the central building alone: the other buildings are not considered, and a
    // settlement without a central building answers false.
    CZRSettlement* s = Settle(st, "Settlement::IsGaul");
    PushScriptBool(st, CentralClassIs(s, {"GVillage", "GTownhall", "GShipyard1", "GShipyard2", "GShipyard3",
                                          "GShipyard4"}));
    return kNativeDone;
}

int IsCity(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "Settlement::IsCity");
    // The town halls only. A settlement centred on GTownhall therefore answers true to both IsGaul
    // and IsCity, while one centred on GVillage answers true to IsGaul alone.
    PushScriptBool(st, CentralClassIs(s, {"GTownhall", "RTownhall"}));
    return kNativeDone;
}

int MostDamagedBuilding(CScriptStack& st, const ScriptOperand&) {
    CZRSettlement* s = Settle(st, "Settlement::MostDamagedBuilding");
    CZRBuilding* best = nullptr;
    // Starting from 0 with a strict comparison means an undamaged building is never chosen and a
    // tie keeps the earlier one: damages 5, 9, 9 give the second building. If none qualifies, the
    // null handle is pushed.
    int32_t most = 0;
    if (s)
        for (uint16_t h : s->GetBuildings()) {
            CZRBuilding* b = FindBuilding(h);
            if (b && b->GetDamageTaken() > most && HasRepairPoints(b)) {
                best = b;
                most = b->GetDamageTaken();
            }
        }
    PushHandle(st, best);
    return kNativeDone;
}

int ClearDamageTaken(CScriptStack& st, const ScriptOperand&) {
    if (CZRSettlement* s = Settle(st, "Settlement::ClearDamageTaken"))
        for (uint16_t h : s->GetBuildings())
            if (CZRBuilding* b = FindBuilding(h)) b->ClearDamageTaken();
    return kNativeDone;
}

// The nearest access point to p of the buildings that can be repaired. Of their points it takes
// the kinds whose value has bit 2 or 3 set: the enter/exit kind 12 and its sisters among them.
int FindNearEnterExit(CScriptStack& st, const ScriptOperand&) {
    const TPoint p = PopScriptPoint(st);
    CZRSettlement* s = Settle(st, "Settlement::FindNearEnterExit");
    // Only a starting value. It lies above any distance the capped square root below can give, so
    // the first usable point is always taken.
    constexpr int64_t kFar = 10000000;
    int64_t best = kFar;
    TPoint answer = kNoPoint;
    if (s)
        for (uint16_t h : s->GetBuildings()) {
            CZRBuilding* b = FindBuilding(h);
            if (!b || !HasRepairPoints(b)) continue;
            // Needs no null test, because HasRepairPoints is true only for a building that has an
            // entity.
            const Entity* e = EntityOf(b);
            for (int i = 0; i < e->pointCount && i < Entity::kPointCount; ++i) {
                // Kinds 2 and 3, which made the building eligible, are themselves skipped here: 2
                // & 0xC is 0, whereas 12 & 0xC is 12.
                if ((e->points[i].type & 0xC) == 0) continue;
                const TPoint q = BuildingPointToMap(b, e->points[i]);
                if (q.x == -1 && q.y == -1) continue;
                // The differences are widened to 64 bits before subtracting, so far-apart
                // coordinates cannot overflow 32-bit arithmetic.
                const int64_t dx = int64_t{p.x} - q.x, dy = int64_t{p.y} - q.y;
                const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
                // ISqrt is given a 32-bit value, so larger squares are capped first rather than
                // wrapped to a small, falsely near distance. Offsets of 3 and 4 give 25 and a
                // distance of 5. Points whose squares reach the cap all count as equally far.
                const int64_t d = ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq));
                // Strictly less, so of equally near points the first one met is kept.
                if (d < best) {
                    best = d;
                    answer = q;
                }
            }
        }
    // Still kNoPoint if the settlement is invalid or no building offers a usable point.
    PushScriptPoint(st, answer);
    return kNativeDone;
}

// Argument types for the table below, in the order the script writes them; the natives pop them
// from last to first. An entry in kNatives names the argument count beside the array, and the two
// must agree because the pointer carries no length.
const uint16_t kS[] = {kTypeSettlement};
const uint16_t kSS[] = {kTypeSettlement, kTypeSettlement};
// The left side is marked as a reference because the assignment has to write to the script's
// variable, not to a copy of its value.
const uint16_t kAssign[] = {static_cast<uint16_t>(kTypeSettlement | kTypeRef), kTypeSettlement};
const uint16_t kStr[] = {kTypeStr};
const uint16_t kSU[] = {kTypeSettlement, kTypeUnit};
const uint16_t kSL[] = {kTypeSettlement, kTypeObjList};
const uint16_t kSI[] = {kTypeSettlement, kTypeInt};
const uint16_t kSStr[] = {kTypeSettlement, kTypeStr};
const uint16_t kB[] = {kTypeBuilding};
const uint16_t kSP[] = {kTypeSettlement, kTypePoint};

// Registration order, frozen: compiled code calls natives by index.
const TModuleNative kNatives[] = {
    {Equal, "==", kTypeBool, 2, kSS},
    {ScriptHandleAssign, "=", 0, 2, kAssign},
    {GetSettlementByName, "GetSettlement", kTypeSettlement, 1, kStr},
    {Population, "Settlement::population", kTypeInt, 1, kS},
    {MaxPopulation, "Settlement::max_population", kTypeInt, 1, kS},
    {Name, "Settlement::name", kTypeStr, 1, kS},
    {ForceAddUnit, "Settlement::ForceAddUnit", 0, 2, kSU},
    {AddUnit, "Settlement::AddUnit", kTypeBool, 2, kSU},
    {IsFull, "Settlement::IsFull", kTypeBool, 1, kS},
    {AddUnits, "Settlement::AddUnits", kTypeInt, 2, kSL},
    {Units, "Settlement::Units", kTypeObjList, 1, kS},
    {UnitsCount, "Settlement::UnitsCount", kTypeInt, 1, kS},
    {MaxUnits, "Settlement::max_units", kTypeInt, 1, kS},
    {Health, "Settlement::health", kTypeInt, 1, kS},
    {MaxHealth, "Settlement::max_health", kTypeInt, 1, kS},
    {Loyalty, "Settlement::loyalty", kTypeInt, 1, kS},
    {SetLoyalty, "Settlement::SetLoyalty", 0, 2, kSI},
    {DecreaseLoyalty, "Settlement::DecreaseLoyalty", 0, 2, kSI},
    {Gold, "Settlement::gold", kTypeInt, 1, kS},
    {MaxGold, "Settlement::max_gold", kTypeInt, 1, kS},
    {Food, "Settlement::food", kTypeInt, 1, kS},
    {MaxFood, "Settlement::max_food", kTypeInt, 1, kS},
    {SetGold, "Settlement::SetGold", 0, 2, kSI},
    {SetFood, "Settlement::SetFood", 0, 2, kSI},
    {AddToPopulation, "Settlement::AddToPopulation", 0, 2, kSI},
    {Player, "Settlement::player", kTypeInt, 1, kS},
    {SetPlayer, "Settlement::SetPlayer", 0, 2, kSI},
    {IsValid, "Settlement::IsValid", kTypeBool, 1, kS},
    {Loan, "Settlement::loan", kTypeInt, 1, kS},
    {SetLoan, "Settlement::SetLoan", 0, 2, kSI},
    {GetCentralBuilding, "Settlement::GetCentralBuilding", kTypeBuilding, 1, kS},
    {FoodProduction, "Settlement::FoodProduction", kTypeInt, 1, kS},
    {GoldProduction, "Settlement::GoldProduction", kTypeInt, 1, kS},
    {SetFoodProduction, "Settlement::SetFoodProduction", 0, 2, kSI},
    {SetGoldProduction, "Settlement::SetGoldProduction", 0, 2, kSI},
    {Buildings, "Settlement::Buildings", kTypeObjList, 1, kS},
    {Find, "Settlement::Find", kTypeBuilding, 2, kSStr},
    {FirstBldClass, "Settlement::FirstBldClass", kTypeStr, 1, kS},
    {CanBeCaptured, "Settlement::CanBeCaptured", kTypeBool, 2, kSU},
    {BuildingPoint<kPointEnterExit>, "Building::GetEnterExit", kTypePoint, 1, kB},
    {BuildingPoint<kPointWaterSource>, "Building::GetWaterSource", kTypePoint, 1, kB},
    {BuildingPoint<kPointGoodsSource>, "Building::GetGoodsSource", kTypePoint, 1, kB},
    {BuildingPoint<kPointFixSite>, "Building::GetFixSite", kTypePoint, 1, kB},
    {SettlementBuildingWith<kPointEnterExit>, "Settlement::GetEnterExit", kTypeBuilding, 1, kS},
    {SettlementBuildingWith<kPointWaterSource>, "Settlement::GetWaterSource", kTypeBuilding, 1, kS},
    {SettlementBuildingWith<kPointGoodsSource>, "Settlement::GetGoodsSource", kTypeBuilding, 1, kS},
    {SettlementBuildingWith<kPointFixSite>, "Settlement::GetFixSite", kTypeBuilding, 1, kS},
    {IsGaul, "Settlement::IsGaul", kTypeBool, 1, kS},
    {MostDamagedBuilding, "Settlement::MostDamagedBuilding", kTypeBuilding, 1, kS},
    {ClearDamageTaken, "Settlement::ClearDamageTaken", 0, 1, kS},
    {FindNearEnterExit, "Settlement::FindNearEnterExit", kTypePoint, 2, kSP},
    {IsCity, "Settlement::IsCity", kTypeBool, 1, kS},
    {PopulationDied, "Settlement::PopulationDied", kTypeInt, 1, kS},
    {GoldConverted, "Settlement::GoldConverted", 0, 2, kSI},
};

}  // namespace settlement_natives_detail

const TModuleNative* GetSettlementNatives(size_t* count) {
    *count = std::size(settlement_natives_detail::kNatives);
    // The table has static storage, so the pointer stays valid after the call and the caller must
    // not free it.
    return settlement_natives_detail::kNatives;
}

uint32_t RegisterSettlementScriptFunctions(CScriptEngine& engine) {
    // Registers the same table that GetSettlementNatives returns, so an index means the same
    // native through either one. The 0 returned below is constant and says nothing about the
    // outcome.
    RegisterModuleNatives(engine, "RegisterSettlementScriptFunctions", settlement_natives_detail::kNatives);
    return 0;
}
