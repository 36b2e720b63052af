/*
 * Runs a settlement: its buildings, garrison holder, warehouse, owner, population, loyalty and map
 * icon. Construction or loading sets up the data, Start schedules the timed work, and OnThread
 * passes each due entry to its handler, which does one step and, apart from the icon's, schedules
 * itself again. Parts refer to each other by handle and are looked up at each use, so a lookup
 * that gives null is an ordinary case. The handlers share the constants kept by the world, and the
 * two loyalty threads pass their work through loyaltycap. The destructor takes down the icon,
 * threads, buildings, holder and warehouse in that order.
 */
#include "game/buildings/settlement.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/core/isqrt.h"
#include "engine/files/file.h"
#include "game/buildings/building.h"
#include "game/buildings/gate.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement_icon.h"
#include "game/buildings/settlement_queries.h"
#include "game/map/map.h"
#include "game/objects/combat_rules.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream.h"
#include "script/script_value.h"

#include <algorithm>
#include <cstdio>
#include <new>

ZR_IMPLEMENT_CLASS(CZRSettlement, CZRSettlementBase, "CZRSettlement")

namespace settlement_detail {

constexpr const char* kConstantsFile = "data/zrConst.ini";
// This number and the next, 14 and 15, are the two independent players, whose settlements neither
// grow nor produce.
constexpr int32_t kFirstIndependent = 14;

// The settlements' constants, kept by the world until its reset.
TSettlementConstants& Constants() {
    std::unique_ptr<TSettlementConstants>& kept = GetWorld().Part<TSettlementConstants>();
    if (!kept) kept = std::make_unique<TSettlementConstants>();
    return *kept;
}

// An unset class value reads as 0, so the marker number never enters the arithmetic.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }
bool ClassFlag(int32_t v) { return v != 0 && v != kUnsetInt; }
// Sums are made in 64 bits and cut to the 32-bit range here, so a large product stops at the limit
// and does not wrap.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
bool IsIndependent(int32_t player) { return player == kFirstIndependent || player == kFirstIndependent + 1; }

// The range check comes before the service is asked, so an owner outside the player range simply
// has no record.
TSettlementStatsRecord* StatsOf(int32_t player) {
    return player >= 0 && player < kPlayerCount ? GetWorld().Ports().settlementServices.Get().GetStatsRecord(player) : nullptr;
}

IZRBuildingSettlement* ResolveBuildingSettlement(uint16_t handle) { return FindSettlement(handle); }

// On false the id is left as it was, so the caller must look at the answer first.
bool SettlementIdOf(uint16_t handle, int32_t* id) {
    CZRSettlement* s = FindSettlement(handle);
    if (!s) return false;
    *id = s->id;
    return true;
}

bool BuildingSettlementIdOf(uint16_t handle, int32_t* id) {
    CZRBuilding* b = FindBuilding(handle);
    if (!b) return false;
    // A building without a settlement still answers true, with id -1; false means there is no such
    // building.
    CZRSettlement* s = FindSettlement(b->GetSettlementHandle());
    *id = s ? s->id : -1;
    return true;
}

// A living script object of the owner whose class descends from "Military".
bool IsDefender(CZRMapObj* o, uint32_t ownerMask) {
    auto* so = ZrCast<CZRScriptObj>(o);
    // The owner is tested through the object's flag bits, so ownerMask must be 1 shifted by the
    // player number, and a mask of 0 matches nobody.
    if (!so || so->IsDead() || !(so->dwFlags & ownerMask)) return false;
    return so->GetScriptClass() && so->GetScriptClass()->IsHeirOf("Military");
}

}  // namespace settlement_detail

// Constants and services.

const TSettlementConstants& GetSettlementConstants() { return settlement_detail::Constants(); }
void SetSettlementConstants(const TSettlementConstants& constants) { settlement_detail::Constants() = constants; }
void ResetSettlementConstants() { settlement_detail::Constants() = TSettlementConstants{}; }


void CZRSettlement::ReadConstants() {
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(settlement_detail::kConstantsFile, &err);
    // When the file cannot be loaded the constants stay as they are: the defaults, or whatever was
    // set before.
    if (err) return;
    TSettlementConstants& k = settlement_detail::Constants();
    // A key the file lacks keeps its value.
    const std::pair<const char*, int32_t*> keys[] = {
        {"PopulationDecreasePercent", &k.PopulationDecreasePercent},
        {"PopulationDecreaseInterval", &k.PopulationDecreaseInterval},
        {"PopulationGrowthRate", &k.PopulationGrowthRate},
        {"PopulationGrowthInterval", &k.PopulationGrowthInterval},
        {"MinPopulation", &k.MinPopulation},
        {"RepairInterval", &k.RepairInterval},
        {"ProductionGoldBase", &k.ProductionGoldBase},
        {"ProductionFoodBase", &k.ProductionFoodBase},
        {"ProductionInterval", &k.ProductionInterval},
        {"BaseFireRate", &k.BaseFireRate},
        {"LoanInterestPercent", &k.LoanInterestPercent},
        {"LoyaltyInterval", &k.LoyaltyInterval},
        {"LoyaltyCapInterval", &k.LoyaltyCapInterval},
        {"LoyaltyChangeCap", &k.LoyaltyChangeCap},
        {"LoyaltyIncreasePerUnit", &k.LoyaltyIncreasePerUnit},
    };
    for (const auto& key : keys) ini->GetInt("GamePlay", key.first, key.second);
}

// The special handles are turned away before the table is asked, and the cast gives null when the
// handle belongs to another kind of object.
CZRSettlement* FindSettlement(uint16_t handle) {
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRSettlement>(static_cast<CHandleObject*>(entry)) : nullptr;
}

// Code that knows only the world's hooks finds settlements through these functions, so they must
// be installed before such code asks.
void InstallSettlementResolvers() {
    GetWorld().Hooks().buildingSettlement = settlement_detail::ResolveBuildingSettlement;
    InstallHolderResolver();
    TSettlementQueries& q = GetWorld().Hooks().settlementQueries;
    q.settlementId = settlement_detail::SettlementIdOf;
    q.buildingSettlementId = settlement_detail::BuildingSettlementIdOf;
}

// Construction.

CZRSettlement::CZRSettlement() {
    // Used when the registry makes an object to be loaded: there is no holder, warehouse or
    // constants yet, and Persist supplies them.
    BuildingList.SetOwned(true);
    AllocThreadSlots();
}

// Builds a settlement from a type number. The caller's figures are taken as given, so -1 has no
// special meaning here, unlike in the constructor that takes a class.
CZRSettlement::CZRSettlement(int32_t id_, int32_t player_, int32_t type, int32_t maxPop, int32_t holderCapacity,
                             int32_t maxGold, int32_t maxFood, int32_t population_, int32_t gold, int32_t food,
                             const char* iconName)
    : CZRSettlementBase(GetGameScheduler(0), true, true) {
    BuildingList.SetOwned(true);
    AllocThreadSlots();
    // Must come before the switch, which copies the production bases into this settlement; a later
    // change of the constants does not reach it.
    ReadConstants();
    const TSettlementConstants& k = GetSettlementConstants();
    switch (type) {
    case 1:
        canbecaptured = canbeattacked = 1;
        goldproduction = k.ProductionGoldBase;
        classoffirstbuilding = "Townhall";
        break;
    case 2:
        canbecaptured = canbeattacked = 1;
        foodproduction = k.ProductionFoodBase;
        classoffirstbuilding = "Village";
        break;
    case 0:
    case 3:
        canbecaptured = canbeattacked = 1;
        classoffirstbuilding = "Outpost";
        break;
    default:
        // Another type names no kind: no class, not capturable, not attackable, no production.
        break;
    }
    id = id_;
    maxpop = maxPop;
    population = population_;
    player = player_;
    InitCommon(holderCapacity, maxGold, maxFood, gold, food);
    // A missing or unreadable icon is only logged, and the settlement works without one.
    if (iconName && *iconName) {
        iconname = iconName;
        if (!LoadIcon(iconname)) ObjectLog("Can't load Settlement Icon");
    }
}

// Takes its figures from a script class where the caller passes -1. The food argument comes before
// gold here, the reverse of the other constructor, and as all are integers the compiler cannot
// notice a swap.
CZRSettlement::CZRSettlement(int32_t id_, int32_t player_, CZRScriptClass* cls, int32_t maxPop,
                             int32_t holderCapacity, int32_t maxGold, int32_t maxFood, int32_t population_,
                             int32_t food, int32_t gold)
    : CZRSettlementBase(GetGameScheduler(0), true, true) {
    using settlement_detail::ClassFlag;
    using settlement_detail::ClassInt;
    BuildingList.SetOwned(true);
    AllocThreadSlots();
    ReadConstants();
    const TSettlementConstants& k = GetSettlementConstants();
    // Only -1 means "take the class's value". With a class value of 300, -1 gives 300 and 0 stays
    // 0; if the class leaves the value unset, -1 gives 0.
    auto pick = [&](int32_t given, int32_t classValue) { return given == -1 ? ClassInt(classValue) : given; };
    id = id_;
    player = player_;
    if (cls) {
        classoffirstbuilding = cls->GetName();
        canbecaptured = ClassFlag(cls->m_can_be_captured) ? 1 : 0;
        canbeattacked = ClassFlag(cls->m_can_be_attacked) ? 1 : 0;
        // The class only says whether gold is produced; how much comes from the shared constant.
        goldproduction = ClassFlag(cls->m_produces_gold) ? k.ProductionGoldBase : 0;
        foodproduction = ClassFlag(cls->m_produces_food) ? k.ProductionFoodBase : 0;
        maxpop = pick(maxPop, cls->m_max_population);
        population = pick(population_, cls->m_population);
        holderCapacity = pick(holderCapacity, cls->m_max_units);
        maxGold = pick(maxGold, cls->m_settlement_maxgold);
        maxFood = pick(maxFood, cls->m_settlement_maxfood);
        food = pick(food, cls->m_settlement_food);
        gold = pick(gold, cls->m_settlement_gold);
        exitinterval = ClassInt(cls->m_exit_interval);
    } else {
        // Without a class there is nothing to fall back on, so -1 becomes 0.
        auto zero = [](int32_t v) { return v == -1 ? 0 : v; };
        maxpop = zero(maxPop);
        population = zero(population_);
        holderCapacity = zero(holderCapacity);
        maxGold = zero(maxGold);
        maxFood = zero(maxFood);
        food = zero(food);
        gold = zero(gold);
    }
    // InitCommon resets exitinterval to 0, so the class's value is carried over the call and put
    // back.
    const int32_t interval = exitinterval;
    InitCommon(holderCapacity, maxGold, maxFood, gold, food);
    exitinterval = interval;
    if (cls && !cls->m_settlement_icon_name.empty() && cls->m_settlement_icon_name != kUnsetText) {
        iconname = cls->m_settlement_icon_name;
        if (!LoadIcon(iconname)) ObjectLog("Can't load Settlement Icon %s", iconname.c_str());
    }
}

// Shared end of both full constructors: it clears the counters and creates the holder and the
// warehouse. Both are given this settlement's handle, which the destructor and a load later check
// to tell whether they belong here.
void CZRSettlement::InitCommon(int32_t holderCapacity, int32_t maxGold, int32_t maxFood, int32_t gold, int32_t food) {
    loyalty = loyaltycap = 0;
    loan = firsttorepair = popdied = lastfired = 0;
    auto* holder = new CZRHolder(static_cast<uint16_t>(m_Handle), holderCapacity, true);
    holder->ReadConstants();
    HolderHandle = static_cast<uint16_t>(holder->GetHandle());
    auto* store = new CZRWarehouse(static_cast<uint16_t>(m_Handle), maxGold, maxFood, gold, food);
    store->OnCreated();
    WarehouseHandle = static_cast<uint16_t>(store->GetHandle());
    lastcapturequery = lastexited = exitinterval = 0;
    // By default the buildings go with the settlement; a zero here makes the destructor release
    // them.
    deletebuildings = 1;
}

CZRSettlement::~CZRSettlement() {
    // The icon goes first: nothing may refresh against a settlement on its way out.
    CloseIconControl();
    // Timed work stops before the parts it uses are deleted.
    KillAllThreads();
    if (deletebuildings) {
        // Each handle leaves the list before its building goes, so a handle listed twice or one
        // whose building is gone cannot keep the loop going.
        while (!BuildingList.Handles().empty()) {
            const uint16_t h = BuildingList.Handles().front();
            BuildingList.Handles().pop_front();
            CZRBuilding* b = FindBuilding(h);
            // A building that meanwhile names another settlement is left alone, since it is no
            // longer this one's to delete.
            if (!b || b->GetSettlementHandle() != m_Handle) continue;
            b->KillAllThreads();
            delete b;
        }
    } else {
        // The loop walks a copy, so a change to the list during a call cannot upset it. The
        // buildings live on without a settlement.
        for (uint16_t h : std::deque<uint16_t>(BuildingList.Handles()))
            if (CZRBuilding* b = FindBuilding(h); b && b->GetSettlementHandle() == m_Handle)
                b->SetSettlementHandle(0xFFFF);
        BuildingList.Handles().clear();
    }
    // Deleted only when the holder names this settlement as its own, so a handle that now leads to
    // another settlement's holder does no harm. The warehouse is treated alike.
    if (CZRHolder* h = GetHolderObject(); h && h->GetSettlementHandle() == m_Handle) delete h;
    HolderHandle = 0xFFFF;
    if (CZRWarehouse* w = GetWarehouse(); w && w->GetSettlementHandle() == m_Handle) delete w;
    WarehouseHandle = 0xFFFF;
    ReleaseIcon();
}

// The former image is released first, so after a failure the settlement has no icon at all.
// Without a loading hook the answer is false.
bool CZRSettlement::LoadIcon(const std::string& file) {
    ReleaseIcon();
    const TScriptClassViewHooks& hooks = GetWorld().Hooks().classView;
    if (!hooks.loadBitmap) return false;
    ErrName err = nullptr;
    IconImage = hooks.loadBitmap(file.c_str(), &err);
    return IconImage != nullptr;
}

void CZRSettlement::ReleaseIcon() {
    if (IconImage) {
        const TScriptClassViewHooks& hooks = GetWorld().Hooks().classView;
        if (hooks.releaseBitmap) hooks.releaseBitmap(IconImage);
    }
    IconImage = nullptr;
}

void CZRSettlement::ForgetIconControl(const CZRSettlementIcon* icon) {
    // Compared first, so an old icon that reports its end cannot erase the pointer to a newer one.
    if (IconControl == icon) IconControl = nullptr;
}

void CZRSettlement::CloseIconControl() {
    CZRSettlementIcon* icon = IconControl;
    // Cleared before the delete, so a ForgetIconControl call made while the icon is destroyed
    // finds nothing left to clear.
    IconControl = nullptr;
    delete icon;
}

// The answer depends on the class of the central building, so it can change when that building
// does, and it is false without one.
bool CZRSettlement::HasMarkerIcon() const {
    CZRBuilding* c = GetCentralBuilding();
    const CZRScriptClass* cls = c ? c->GetScriptClass() : nullptr;
    return cls && (cls->m_minimap_icon_type == "black" || cls->m_minimap_icon_type == "color");
}

uint32_t CZRSettlement::Now() const {
    return GetScheduler() ? GetScheduler()->GetTime() : GetWorld().GetGameTime();
}

// Starts the seven periodic jobs with no delay, so their first steps come at once. In the editor
// only the slots are made and no job runs.
void CZRSettlement::Start() {
    AllocThreadSlots();
    if (GetWorld().State().editor) return;
    for (uint32_t id_ : {kThreadProduction, kThreadRepair, kThreadGrowth, kThreadDecrease, kThreadIcon, kThreadLoyalty,
                         kThreadLoyaltyChange})
        Schedule(id_, 0);
}

// Lookups.

CZRBuilding* CZRSettlement::GetCentralBuilding() const { return FindBuilding(centralbuilding); }
CZRHolder* CZRSettlement::GetHolderObject() const { return FindHolder(HolderHandle); }
CZRWarehouse* CZRSettlement::GetWarehouse() const { return FindWarehouse(WarehouseHandle); }
CObject* CZRSettlement::GetHolder() { return GetHolderObject(); }

void CZRSettlement::GetBuildingHandles(std::vector<uint16_t>* out) const {
    out->assign(BuildingList.Handles().begin(), BuildingList.Handles().end());
}

TPoint CZRSettlement::GetCenter() {
    CZRBuilding* c = GetCentralBuilding();
    // Without a central building the settlement has no place, and callers get the off-map point.
    return c ? c->GetPos() : kOffMapPoint;
}

// Buildings.

void CZRSettlement::AddBuilding(CZRBuilding* b) {
    if (!b) return;
    const auto h = static_cast<uint16_t>(b->GetHandle());
    // A building belongs to one settlement: it leaves the one it names first.
    if (b->GetSettlementHandle() != 0xFFFF && b->GetSettlementHandle() != m_Handle)
        if (CZRSettlement* old = FindSettlement(b->GetSettlementHandle())) old->RemoveBuilding(b);
    // A building added twice stays listed once, so entering units are not reported to it twice.
    BuildingList.AddUnique(h);
    if (b->GetScriptClass() && settlement_detail::ClassFlag(b->GetScriptClass()->m_is_central_building))
        centralbuilding = h;
    // Set after the old settlement has let go, because its RemoveBuilding resets this handle to
    // 0xFFFF.
    b->SetSettlementHandle(static_cast<uint16_t>(m_Handle));
    // The map's gate list is made from the settlements' buildings.
    if (IsGateObject(b))
        if (CZRMap* map = GetCurrentMap()) map->InvalidateGates();
}

void CZRSettlement::RemoveBuilding(CZRBuilding* b) {
    if (!b) return;
    BuildingList.RemoveFirst(static_cast<uint16_t>(b->GetHandle()));
    b->SetSettlementHandle(0xFFFF);
    // Gates affect the map's list in both directions, so removal has to discard that list just as
    // adding does.
    if (IsGateObject(b))
        if (CZRMap* map = GetCurrentMap()) map->InvalidateGates();
}

CZRBuilding* CZRSettlement::FindBuildingOfKind(const char* className) {
    // The first match in list order wins, so the order in which buildings were added decides
    // between two of a kind.
    for (uint16_t h : BuildingList.Handles())
        if (CZRBuilding* b = FindBuilding(h); b && b->IsKindOf(className)) return b;
    return nullptr;
}

void CZRSettlement::OnUnitEntered(uint16_t unit) {
    CZRMapObj* u = ResolveObjRef({unit, 0});
    // Walks a copy of the list, because a building's reaction may add or remove buildings. The
    // lookup in the loop skips those that vanished meanwhile.
    for (uint16_t h : std::deque<uint16_t>(BuildingList.Handles()))
        if (CZRBuilding* b = FindBuilding(h)) b->OnUnitEntered(u);
}

void CZRSettlement::OnUnitLeft(uint16_t unit) {
    CZRMapObj* u = ResolveObjRef({unit, 0});
    for (uint16_t h : std::deque<uint16_t>(BuildingList.Handles()))
        if (CZRBuilding* b = FindBuilding(h)) b->OnUnitLeft(u);
}

// Store and garrison.

int32_t CZRSettlement::GetResource(int32_t index) {
    CZRWarehouse* w = GetWarehouse();
    // With the warehouse gone the settlement reports no stock, and taking or adding does nothing.
    return w ? w->GetResource(index) : 0;
}

void CZRSettlement::TakeResource(int32_t amount, int32_t index) {
    if (CZRWarehouse* w = GetWarehouse()) w->TakeResource(amount, index);
}

void CZRSettlement::AddResource(int32_t amount, int32_t index) {
    if (CZRWarehouse* w = GetWarehouse()) w->AddResource(amount, index);
}

int32_t CZRSettlement::TakeFood(int32_t amount) {
    CZRWarehouse* w = GetWarehouse();
    return w ? w->TakeResource(amount, kResourceFood) : 0;
}

bool CZRSettlement::GetExitPoint(bool waterUnit, int32_t x, int32_t y, TPoint* out) {
    CZRBuilding* c = GetCentralBuilding();
    // On false the point is left untouched.
    if (!c) return false;
    *out = c->GetAccessPointFor(waterUnit, TPoint{x, y});
    return true;
}

int CZRSettlement::DamageRandomUnitAnswer(int32_t amount) {
    CZRHolder* holder = GetHolderObject();
    const int32_t n = holder ? holder->GetUnitCount() : 0;
    if (n <= 0) return 0;
    // Both ends are included, so n units give indexes 0 to n - 1. The draw is made only when there
    // is a unit; an extra draw would shift the later numbers of this shared generator.
    const int32_t r = GetWorld().State().syncRandom.Random(0, n - 1);
    CZRUnit* u = holder->GetUnitAt(r);
    return u ? u->Damage(amount) : 0;
}

// Owner, capture and the towers' clock.

void CZRSettlement::SetPlayer(int32_t p) {
    // Setting the same owner again must do nothing, or the captured gold would be booked and the
    // supply reset for no reason.
    if (p == player) return;
    const int32_t old = player;
    CZRWarehouse* store = GetWarehouse();
    // Read before ResetSupply, which may change the stock. With 500 gold in store the old owner's
    // record falls by 500 and the new owner's rises by 500.
    const int32_t g = store ? store->GetResource(kResourceGold) : 0;
    if (TSettlementStatsRecord* r = settlement_detail::StatsOf(old)) r->gold_captured -= g;
    if (TSettlementStatsRecord* r = settlement_detail::StatsOf(p)) r->gold_captured += g;
    if (store) store->ResetSupply(p);
    // Stored before the buildings and services are told, so whatever they ask the settlement in
    // return sees the new owner.
    player = p;
    // The script object's own change: the building's override would come back here.
    for (uint16_t h : std::deque<uint16_t>(BuildingList.Handles()))
        if (CZRBuilding* b = FindBuilding(h)) b->CZRScriptObj::SetPlayer(p);
    GetWorld().Ports().settlementServices.Get().OnOwnerChanged(this, old, p);
    // The computer players' views of its area, by its number in the map's list.
    if (CZRMap* map = GetWorld().GetMap())
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
            if (map->GetSettlement(i) == this) {
                GetWorld().Ports().ai->OnSettlementChanged(i);
                break;
            }
}

// Goes through the refusals one after another, from plain fields to the search of the map. It
// changes nothing itself, so the time of the last query is recorded by the caller.
bool CZRSettlement::CanBeCapturedBy(CZRMapObj* unit) {
    auto* capturer = ZrCast<CZRScriptObj>(unit);
    if (!canbecaptured) return false;
    const int64_t now = Now();
    // A zero means no query has been recorded, so the waiting time does not apply then.
    if (lastcapturequery != 0 && now - lastcapturequery < kCaptureQueryInterval) return false;
    if (capturer && capturer->GetPlayer() == player) return false;
    // A single unit in the garrison is enough to hold the settlement, whatever the state of its
    // buildings.
    if (CZRHolder* h = GetHolderObject(); h && h->GetUnitCount() > 0) return false;
    CZRBuilding* c = GetCentralBuilding();
    // With no central building there is no health, sight or defender to check, so the capture is
    // allowed.
    if (!c) return true;
    const CZRScriptClass* cls = c->GetScriptClass();
    const int64_t percent = cls ? settlement_detail::ClassInt(cls->m_capture_health_percent) : 0;
    // With 30 percent and a maxhealth of 1000 the limit is 300: health 301 refuses, 300 passes. An
    // unset percentage counts as 0. Player 14 is spared this test, while player 15 is not.
    if (player != settlement_detail::kFirstIndependent && c->health > percent * c->maxhealth / 100) return false;
    // A defender within the central building's sight.
    const uint32_t ownerMask = player >= 0 && player < kPlayerCount ? 1u << player : 0u;
    CZRMap* map = GetCurrentMap();
    if (map && ownerMask) {
        // The callback answers true at the first defender, which ends the search, and that answer
        // comes back as defended.
        const bool defended = map->GetObjGrid().EnumInCircle(c->x, c->y, c->sight, kMapObjUnit, [&](CZRGridObj* g) {
            return settlement_detail::IsDefender(CZRMapObj::FromGrid(g), ownerMask);
        });
        if (defended) return false;
    }
    // A catapult captures only what it can see.
    if (capturer && capturer->GetScriptClass() && capturer->GetScriptClass()->IsHeirOf("Catapult") &&
        DistTo(capturer->GetCombatant(), c->GetCombatant()) > capturer->sight)
        return false;
    return true;
}

uint32_t CZRSettlement::GetFireRate() {
    CZRHolder* h = GetHolderObject();
    const int32_t units = h ? h->GetUnitCount() : 0;
    const int64_t base = GetSettlementConstants().BaseFireRate;
    // A negative base rate means no fire, not an enormous unsigned rate.
    if (base <= 0 || units <= 0) return 0;
    // The rate grows with the integer square root of the garrison: 9 units at a base of 200 give 3
    // * 200 / 100 = 6, and 15 units give the same 6.
    return static_cast<uint32_t>(ISqrt(static_cast<uint32_t>(units)) * base / 100);
}

uint32_t CZRSettlement::GetTimeToNextShot() {
    const int64_t now = Now();
    // A last shot in the future, as after the clock has been set back, would otherwise hold fire
    // for a long time.
    if (now < lastfired) lastfired = 0;
    const uint32_t rate = GetFireRate();
    // Only asked while the towers fire; without a rate they wait a full second.
    const int64_t period = 1000 / (rate ? rate : 1);
    const int64_t elapsed = now - lastfired;
    // At a rate of 4 the period is 250 ms: 100 ms after a shot the answer is 150, and from 250 ms
    // on it is 0.
    return elapsed > period ? 0 : static_cast<uint32_t>(period - elapsed);
}

// Threads.

void CZRSettlement::Again(ThreadEntry* entry, int32_t period) {
    // A period of 0 (a missing or zero interval) would deliver the entry again at the same time
    // for ever.
    Reschedule(entry, static_cast<uint32_t>(std::max<int32_t>(1, period)));
}

// Each handler is responsible for scheduling its own entry again, so an unknown id is logged and
// not repeated.
void CZRSettlement::OnThread(ThreadEntry* entry) {
    switch (entry->id) {
    case kThreadProduction: OnProductionThread(entry); break;
    case kThreadRepair: OnRepairThread(entry); break;
    case kThreadGrowth: OnGrowthThread(entry); break;
    case kThreadDecrease: OnDecreaseThread(entry); break;
    case kThreadIcon: OnIconThread(entry); break;
    case kThreadLoyalty: OnLoyaltyThread(entry); break;
    case kThreadLoyaltyChange: OnLoyaltyChangeThread(entry); break;
    default: ObjectLog("Invalid thread ID: %d", static_cast<int>(entry->id)); break;
    }
}

void CZRSettlement::OnGrowthThread(ThreadEntry* entry) {
    const TSettlementConstants& k = GetSettlementConstants();
    // Growth needs a minimum to start from and stops at the maximum: 95 of 100 with a rate of 10
    // becomes 100. Below MinPopulation nothing grows.
    if (!settlement_detail::IsIndependent(player) && population < maxpop && population >= k.MinPopulation)
        population = std::min(settlement_detail::Saturate(static_cast<int64_t>(population) + k.PopulationGrowthRate), maxpop);
    Again(entry, k.PopulationGrowthInterval);
}

void CZRSettlement::OnDecreaseThread(ThreadEntry* entry) {
    const TSettlementConstants& k = GetSettlementConstants();
    if (population > maxpop) {
        const int64_t excess = static_cast<int64_t>(population) - maxpop;
        // At least one leaves in each step, so a small excess still goes away. At 5 percent an
        // excess of 40 loses 2, and an excess of 3 rounds to 0 and loses 1.
        const int64_t d = std::max<int64_t>(1, excess * k.PopulationDecreasePercent / 100);
        population = settlement_detail::Saturate(population - d);
    }
    Again(entry, k.PopulationDecreaseInterval);
}

void CZRSettlement::OnProductionThread(ThreadEntry* entry) {
    const TSettlementConstants& k = GetSettlementConstants();
    const bool independent = settlement_detail::IsIndependent(player);
    // Below MinPopulation neither gold nor food is made, but the entry is still scheduled again.
    if (goldproduction != 0 && population >= k.MinPopulation) {
        const int32_t produced =
            independent ? 0 : settlement_detail::Saturate(static_cast<int64_t>(population) * goldproduction / 100);
        int32_t amount = produced;
        // The loan is served first.
        if (loan < amount) {
            amount -= loan;
            loan = 0;
            GetWorld().Ports().buildingServices.Get().RebuildCommandList();
        } else {
            loan -= amount;
            amount = 0;
        }
        AddResource(amount, kResourceGold);
        // The record counts the full production, including the part that went to the loan.
        if (TSettlementStatsRecord* r = settlement_detail::StatsOf(player))
            r->gold_townhall = settlement_detail::Saturate(static_cast<int64_t>(r->gold_townhall) + produced);
    }
    if (foodproduction != 0 && population >= k.MinPopulation) {
        // Food has no loan to serve: 150 people at a production of 40 give 60 straight to the
        // store.
        const int32_t amount =
            independent ? 0 : settlement_detail::Saturate(static_cast<int64_t>(population) * foodproduction / 100);
        AddResource(amount, kResourceFood);
    }
    Again(entry, k.ProductionInterval);
}

// Spends the garrison's repair amount on the buildings in turn, starting at firsttorepair, so that
// a small amount reaches different buildings over time.
void CZRSettlement::OnRepairThread(ThreadEntry* entry) {
    CZRHolder* holder = GetHolderObject();
    int32_t amount = holder ? holder->GetRepairAmount() : 0;
    const int32_t n = static_cast<int32_t>(BuildingList.Handles().size());
    if (n > 0) {
        // The list may have shrunk, or a loaded index may be negative, so it is brought into 0 to
        // n - 1; with 3 buildings, -1 becomes 2.
        firsttorepair = ((firsttorepair % n) + n) % n;
        if (amount != 0) {
            // A copy keeps the indexes steady while Repair runs.
            const std::deque<uint16_t> list = BuildingList.Handles();
            int32_t stoppedAt = -1;
            for (int32_t step = 0; step < n; ++step) {
                const int32_t i = (firsttorepair + step) % n;
                CZRBuilding* b = FindBuilding(list[static_cast<size_t>(i)]);
                const int32_t used = b ? b->Repair(amount) : 0;
                amount -= used;
                if (amount == 0) {
                    stoppedAt = i;
                    break;
                }
            }
            // Among 4 buildings from index 1, if the amount runs out at index 2 the next round
            // starts at 3. If some is left over, the start moves on by one, to 2.
            firsttorepair = stoppedAt >= 0 ? (stoppedAt + 1) % n : (firsttorepair + 1) % n;
        }
    }
    Again(entry, GetSettlementConstants().RepairInterval);
}

// Gathers the change of loyalty in loyaltycap; OnLoyaltyChangeThread later applies it, so the two
// intervals can differ.
void CZRSettlement::OnLoyaltyThread(ThreadEntry* entry) {
    const TSettlementConstants& k = GetSettlementConstants();
    const uint32_t mask = player >= 0 && player < kPlayerCount ? 1u << player : 0u;
    int64_t count = 0;
    CZRBuilding* c = GetCentralBuilding();
    CZRMap* map = GetCurrentMap();
    if (c && map && mask) {
        // Looks further than the capture test does: a sight of 500 gives a radius of 800.
        const int32_t r = settlement_detail::Saturate(static_cast<int64_t>(c->sight) * 160 / 100);
        map->GetObjGrid().EnumInCircle(c->x, c->y, r, mask, [&](CZRGridObj* g) {
            CZRMapObj* o = CZRMapObj::FromGrid(g);
            if (!(o->dwFlags & kDefenderExcludedFlag) && settlement_detail::IsDefender(o, mask)) ++count;
            // False keeps the search going, since every defender has to be counted here, not just
            // the first.
            return false;
        });
    }
    CZRHolder* holder = GetHolderObject();
    const int64_t garrison = holder ? holder->GetUnitCount() : 0;
    // The 3 is added even with nobody around. With 4 defenders, 6 in the garrison and 2 per unit,
    // the step is 2 * 10 + 3 = 23.
    loyaltycap = settlement_detail::Saturate(static_cast<int64_t>(loyaltycap) +
                                             static_cast<int64_t>(k.LoyaltyIncreasePerUnit) * (count + garrison) + 3);
    Again(entry, k.LoyaltyInterval);
}

void CZRSettlement::OnLoyaltyChangeThread(ThreadEntry* entry) {
    const TSettlementConstants& k = GetSettlementConstants();
    const int64_t cap = std::max<int64_t>(0, static_cast<int64_t>(k.LoyaltyChangeCap) * 10);
    // With a LoyaltyChangeCap of 5 the change lies between -50 and 50, so a gathered 73 counts as
    // 50. The other 23 are lost, because loyaltycap starts again from 0.
    const int64_t change = std::clamp<int64_t>(loyaltycap, -cap, cap);
    loyalty = static_cast<int32_t>(std::clamp<int64_t>(loyalty + change, 0, kMaxLoyalty));
    loyaltycap = 0;
    Again(entry, k.LoyaltyCapInterval);
}

void CZRSettlement::OnIconThread(ThreadEntry*) {
    // Runs once: the thread ends here.
    if (HasMarkerIcon()) {
        // A settlement whose central building has a minimap icon type gets a marker on the map in
        // place of an icon control.
        GetWorld().Ports().settlementServices.Get().AddZoomMapMarker(this);
        return;
    }
    // The second test prevents two controls when the entry is delivered again, as it can be after
    // a load.
    if (!IconImage || IconControl) return;
    ISettlementServices& services = GetWorld().Ports().settlementServices.Get();
    CWindow* parent = services.GetIconParent();
    if (!parent) return;
    // The settlement keeps the pointer and deletes the control in CloseIconControl. The control
    // gets the handle and not a pointer to the settlement.
    IconControl = new CZRSettlementIcon(parent, static_cast<uint16_t>(m_Handle), IconImage,
                                        services.MapToScreen(GetCenter()));
    IconControl->PostEvent(IconControl, kRefreshSettlementIcon, 0, 0, 0);
}

// Text dump and saved form.

void CZRSettlement::DebugPrint(CFile* file) {
    CHandleObject::DebugPrint(file);
    std::string text;
    char line[1024];
    auto add = [&](const char* format, auto... args) {
        // A line longer than the buffer, such as one with a very long class name, is cut and does
        // not overrun it.
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    CZRWarehouse* w = GetWarehouse();
    add("ID=%d\n", id);
    add("class=%s\n", classoffirstbuilding.c_str());
    add("capture/attack/gold/food=%d %d %d %d\n", canbecaptured, canbeattacked, goldproduction, foodproduction);
    add("pop/maxpop=%d %d\n", population, maxpop);
    add("gold/food=%d %d\n", w ? w->GetResource(kResourceGold) : 0, w ? w->GetResource(kResourceFood) : 0);
    add("first to repair=%d\n", firsttorepair);
    add("last tower fire time=%d\n", lastfired);
    add("last unit exit time=%d\n", lastexited);
    add("last capture query time=%d\n", lastcapturequery);
    add("exit interval=%d\n", exitinterval);
    add("loan=%d\n", loan);
    if (file) file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// The order of the fields is the saved form, so a field inserted or moved changes how existing
// saves are read. The same code saves and loads, and IsLoading marks the steps that belong to
// loading alone.
void CZRSettlement::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Settlement");
    // The default constructor does not read the constants, so a loaded settlement does it here,
    // before its threads need the intervals.
    if (stream.IsLoading) ReadConstants();
    CZRThreadable::Persist(stream);
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistInt(id, "id");
        stream.PersistHandle(centralbuilding, "centralbuilding");
        stream.PersistInt(population, "population");
        stream.PersistInt(firsttorepair, "firsttorepair");
        stream.PersistInt(maxpop, "maxpop");
        stream.PersistInt(lastfired, "lastfired");
        stream.PersistInt(lastcapturequery, "lastcapturequery");
        stream.PersistInt(deletebuildings, "deletebuildings");
        stream.PersistString(name, "name");
        stream.PersistInt(loan, "loan");
        stream.PersistString(classoffirstbuilding, "classoffirstbuilding");
        stream.PersistInt(canbecaptured, "canbecaptured");
        stream.PersistInt(canbeattacked, "canbeattacked");
        stream.PersistInt(goldproduction, "goldproduction");
        stream.PersistInt(foodproduction, "foodproduction");
        stream.PersistInt(loyalty, "loyalty");
        stream.PersistInt(loyaltycap, "loyaltycap");
        stream.PersistInt(lastexited, "lastexited");
        stream.PersistInt(exitinterval, "exitinterval");
        stream.PersistInt(popdied, "popdied");
        stream.PersistString(iconname, "iconname");
        if (stream.IsLoading) {
            // Icon controls are not saved: the icon thread makes one anew. A load logs nothing.
            CloseIconControl();
            ReleaseIcon();
            if (!iconname.empty()) LoadIcon(iconname);
            // The icon thread runs once, so a load has to schedule it again. HasMarkerIcon depends
            // on centralbuilding, which was read above.
            if (IconImage || HasMarkerIcon()) Schedule(kThreadIcon, 0);
        }
        stream.PersistInt(player, "player");
    }
    {
        CZRPersistSection list(stream, "BuildingList");
        // When loading, the list may contain handles of buildings that are not read yet, so only
        // the handles are compared below and no building is looked up.
        stream.PersistEmbedded(BuildingList, "buildinglist");
        if (stream.IsLoading) {
            BuildingList.SetOwned(true);
            // Each building is listed once.
            std::deque<uint16_t> unique;
            for (uint16_t h : BuildingList.Handles())
                if (std::find(unique.begin(), unique.end(), h) == unique.end()) unique.push_back(h);
            BuildingList.Handles() = std::move(unique);
        }
    }
    // Null when loading, so the stream supplies the object; when saving, the present holder is
    // passed, or null if there is none.
    CZRHolder* holder = stream.IsLoading ? nullptr : GetHolderObject();
    PersistObjPtr(holder, stream, "pholder");
    if (stream.IsLoading && holder) {
        // The holder belongs to this settlement alone; a holder of another settlement (a back
        // reference) would get two owners.
        if (holder->GetSettlementHandle() != m_Handle || (HolderHandle != 0xFFFF && HolderHandle != holder->GetHandle()))
            throw CZRPersistException(ERR_INVALIDFORMAT);
        HolderHandle = static_cast<uint16_t>(holder->GetHandle());
    }
    CZRWarehouse* store = stream.IsLoading ? nullptr : GetWarehouse();
    PersistObjPtr(store, stream, "pwarehouse");
    if (stream.IsLoading && store) {
        // The same rule as for the holder: a warehouse that names another settlement, or a second
        // one for this settlement, makes the load fail, because the destructor would otherwise
        // face shared ownership.
        if (store->GetSettlementHandle() != m_Handle ||
            (WarehouseHandle != 0xFFFF && WarehouseHandle != store->GetHandle()))
            throw CZRPersistException(ERR_INVALIDFORMAT);
        WarehouseHandle = static_cast<uint16_t>(store->GetHandle());
    }
}

// The numbers identify the classes in saved data, so they must stay as they are. Creation without
// exceptions gives the registry a null pointer when memory runs out.
void RegisterSettlementClasses(CZRClassRegistry& registry) {
    registry.Register(22, CZRHolder::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRHolder); });
    registry.Register(27, CZRSettlement::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSettlement); });
    registry.Register(29, CZRWagon::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRWagon); });
    registry.Register(30, CZRWarehouse::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRWarehouse); });
}
