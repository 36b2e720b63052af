/*
 * Health drives most of the work here: a blow or a repair changes it, UpdateDamageState turns the
 * percentage into one of four states, and entering or leaving the broken state queues a command,
 * lights fires or calls the repair hook. Money, population and ownership go through the
 * settlement, which is looked up by handle at each use, so a building without one skips those
 * steps or refuses to pay. Access points are worked out from the entity and the terrain on the
 * first request and kept until a load clears them. The building owns its fire points, and loading
 * checks that both sides of that link agree.
 */
#include "game/buildings/building.h"

#include "engine/core/det_math.h"
#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/core/text.h"
#include "engine/core/view_projection.h"
#include "engine/files/file.h"
#include "game/buildings/barrack.h"
#include "game/buildings/building_links.h"
#include "game/buildings/fire_smoke.h"
#include "game/buildings/gate.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/sacrifice.h"
#include "game/buildings/settlement.h"
#include "game/buildings/town_hall.h"
#include "game/entity/entity.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/map/terrain.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_combat.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/units/catapult.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/object_log.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

ZR_IMPLEMENT_CLASS(CZRBuilding, CZRScriptObj, "CZRBuilding")

namespace building_detail {

constexpr const char* kConstantsFile = "data/zrConst.ini";
constexpr int32_t kDeepWater = 13;

// The buildings' thresholds, read at first use and kept by the world until its reset.
struct TKeptBuildingConstants {
    std::optional<TBuildingConstants> value;
};

// The holder is made on the first request and then stays in the world; only the optional inside it
// is filled or emptied. An empty optional means "read the file at the next use".
std::optional<TBuildingConstants>& Kept() {
    std::unique_ptr<TKeptBuildingConstants>& kept = GetWorld().Part<TKeptBuildingConstants>();
    if (!kept) kept = std::make_unique<TKeptBuildingConstants>();
    return kept->value;
}

// A property the script class does not set holds kUnsetInt, which must not enter any arithmetic;
// it counts as 0 here and as false in ClassFlag.
int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }
bool ClassFlag(int32_t v) { return v != 0 && v != kUnsetInt; }

// Reads one required value: kept as read, logged when missing or outside 0..100.
void ReadRequired(const CHashIni* ini, const char* key, int32_t* value, const char* message) {
    // The value -1 means "not read yet", so a value already set is left alone. A missing key or
    // file leaves the -1 in place, and the range test below then logs it like any other bad value.
    if (*value != -1) return;
    if (ini) ini->GetInt("GamePlay", key, value);
    if (*value >= 0 && *value <= 100) return;
    if (message) ObjectLog("%s", message);
    else ObjectLog("Error reading required value : %s", key);
}

TBuildingConstants LoadConstants() {
    TBuildingConstants k;
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(kConstantsFile, &err);
    // After a load error the source is null, so all five values stay -1 and each is logged under
    // its own message.
    const CHashIni* source = err ? nullptr : ini.get();
    ReadRequired(source, "BuildingStateThreshold0", &k.Threshold[0], nullptr);
    ReadRequired(source, "BuildingStateThreshold1", &k.Threshold[1], nullptr);
    ReadRequired(source, "BuildingStateThreshold2", &k.Threshold[2], nullptr);
    ReadRequired(source, "BuildingStateHysteresis", &k.Hysteresis, nullptr);
    ReadRequired(source, "BestTargetBuildingTriggerPercent", &k.BestTargetTrigger,
                 "Incorrect param in ConstIni : BestTargetBuildingTriggerPercent");
    return k;
}

// The terrain type of the 64-unit cell nearest the point, -1 outside the terrain grid.
int32_t TerrainTypeNear(CZRMap& map, TPoint m) {
    CZRTerrain* terrain = map.GetTerrain();
    if (!terrain || !terrain->GetTerrainGrid().HasCells()) return -1;
    ZRGridNibble& grid = terrain->GetTerrainGrid();
    // Adding half a cell before the division rounds to the nearest cell origin: 95 gives 64, while
    // 96 gives 128. The sum is made in 64 bits so that a coordinate near the integer limit cannot
    // overflow, and rounding up past the last cell ends in the -1 below.
    const int64_t cx = (static_cast<int64_t>(m.x) + 32) / 64 * 64, cy = (static_cast<int64_t>(m.y) + 32) / 64 * 64;
    if (cx < 0 || cy < 0 || cx >= grid.GetWidth() || cy >= grid.GetHeight()) return -1;
    return static_cast<int32_t>(grid.Get(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy)));
}

// All four edges count as inside, unlike the shipyard search in BuildAccessPoints, which wants
// points strictly within them.
bool InsideMap(const CZRMap& map, TPoint p) {
    const TRect& b = map.GetBounds();
    return p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;
}

bool PassBlocked(CZRMap& map, TPoint m) {
    ZRGridPass& pass = map.GetPassGrid();
    // Without pass cells, or off the grid, the point counts as blocked, so callers never place an
    // access point where nothing is known about the ground.
    if (!pass.HasCells() || m.x < 0 || m.y < 0 || static_cast<uint32_t>(m.x) >= pass.GetWidth() ||
        static_cast<uint32_t>(m.y) >= pass.GetHeight())
        return true;
    return pass.Get(static_cast<uint32_t>(m.x), static_cast<uint32_t>(m.y)) != 0;
}

}  // namespace building_detail

// Constants.

const TBuildingConstants& GetBuildingConstants() {
    // The reference points into the world's kept value. SetBuildingConstants changes what it shows
    // and ResetBuildingConstants ends it, so fetch it again rather than hold it across either
    // call.
    auto& kept = building_detail::Kept();
    if (!kept) kept = building_detail::LoadConstants();
    return *kept;
}

void SetBuildingConstants(const TBuildingConstants& constants) { building_detail::Kept() = constants; }
void ResetBuildingConstants() { building_detail::Kept().reset(); }

void CZRBuilding::ReadConstants() { (void)GetBuildingConstants(); }

// Construction and destruction.

CZRBuilding* FindBuilding(uint16_t handle) {
    // 0xFFFF is the "no object" handle. A handle that leads to an object of another class also
    // gives null, through the cast.
    if (handle == 0xFFFF) return nullptr;
    return ZrCast<CZRBuilding>(ResolveObjRef({handle, 0}));
}

CZRBuilding::CZRBuilding() { AllocThreadSlots(); }

CZRBuilding::CZRBuilding(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRScriptObj(scriptClass, mostDerived, scheduler) {
    // The script object sized the thread array for its own threads; a building has one more.
    AllocThreadSlots();
    // The firing clock starts at the present moment, taken from the object's own scheduler when it
    // has one and otherwise from the world.
    LastFired = static_cast<int32_t>(GetScheduler() ? GetScheduler()->GetTime() : GetWorld().GetGameTime());
    // Virtual calls made from this constructor stop at CZRBuilding, so overrides of the damage
    // hooks in a derived class do not run for this first update.
    UpdateDamageState();
    SetMapFlags(kMapObjBuilding);
    ReadConstants();
}

CZRBuilding::~CZRBuilding() {
    // The settlement is told first, while the building is still whole, and the handle is cleared
    // afterwards so that nothing later in the destruction finds the settlement again.
    if (SettlementHandle != 0xFFFF)
        if (IZRBuildingSettlement* s = GetSettlement()) s->RemoveBuilding(this);
    SettlementHandle = 0xFFFF;
    // Each point takes itself out of the list; one that names another building (never made by
    // this code) is only dropped.
    while (!FireSmokes.empty()) {
        CZRFireSmokePoint* p = FireSmokes.back();
        if (p && p->GetBuilding() == this) delete p;
        // Deleting the point normally removes its entry already. The entry is popped here only if
        // it is still last, which keeps the loop moving for a point that was not deleted and
        // avoids dropping a second entry for one that was.
        if (!FireSmokes.empty() && FireSmokes.back() == p) FireSmokes.pop_back();
    }
}

bool CZRBuilding::IsFakeTower() const {
    return ScriptClass && (ScriptClass->GetName() == "FakeTower" || ScriptClass->GetAltId() == "FakeTower");
}

// Settlement.

IZRBuildingSettlement* CZRBuilding::GetSettlement() const { return FindBuildingSettlement(SettlementHandle); }

CObject* CZRBuilding::GetSettlementHolder() const {
    IZRBuildingSettlement* s = GetSettlement();
    return s ? s->GetHolder() : nullptr;
}

// The index is a place in the map's table, while buildings keep a handle, so the table entry is
// turned into its handle and that into the interface. If one of these lookups finds nothing, the
// building keeps the settlement it had.
void CZRBuilding::JoinSettlement(int32_t index) {
    CZRMap* map = GetCurrentMap();
    CZRSettlementBase* base = map ? map->GetSettlement(index) : nullptr;
    if (!base) return;
    if (IZRBuildingSettlement* s = FindBuildingSettlement(static_cast<uint16_t>(base->GetHandle()))) s->AddBuilding(this);
}

void CZRBuilding::SetPlayer(int32_t index) {
    if (IZRBuildingSettlement* s = GetSettlement()) {
        // The settlement changes the owner of every building it has through the script object's
        // own SetPlayer, so this does not come back here.
        s->SetPlayer(index);
        return;
    }
    CZRScriptObj::SetPlayer(index);
}

TCombatant CZRBuilding::GetCombatant() {
    TCombatant c = CZRScriptObj::GetCombatant();
    // Without a settlement the script object's own value for this field stands.
    if (IZRBuildingSettlement* s = GetSettlement()) c.settlementLinked = s->CanBeAttacked();
    return c;
}

// Damage state.

bool CZRBuilding::HealthPercent(int32_t* percent) const {
    // A class without health has no damage percentage: its state stays as it is.
    if (maxhealth <= 0) return false;
    *percent = static_cast<int32_t>(static_cast<int64_t>(health) * 100 / maxhealth);
    return true;
}

void CZRBuilding::UpdateDamageState() {
    int32_t p = 0;
    if (!HealthPercent(&p)) return;
    const TBuildingConstants& k = GetBuildingConstants();
    const int32_t* t = k.Threshold;
    const int32_t h = k.Hysteresis;
    // The tests run from the lowest threshold up and expect Threshold[0] to be the highest. With
    // 75, 50 and 25, a health of 60 percent fails the first two tests, passes the third and gives
    // state 1.
    const int32_t next = p < t[2] ? 3 : p < t[1] ? 2 : p < t[0] ? 1 : 0;
    const int32_t old = DamageState;
    if (next == old) return;
    // One step either way must pass the threshold by the hysteresis; jumps of two or more steps
    // are taken at once.
    if (old >= 0 && old <= 2 && next == old + 1 && p > t[old] - h) return;
    // With a first threshold of 75 and a hysteresis of 5, an intact building turns light only at
    // 70 percent or less, and a light one turns intact only at 80 or more. From 71 to 79 it keeps
    // the state it has, so small blows and repairs near the threshold do not make it flicker.
    if (next == old - 1 && p < t[next] + h) return;
    // The state is stored before the hooks run, because OnBroken and IsCmdEnabled both read it.
    DamageState = next;
    // An entity may have fewer pictures than there are states; the last one then serves the rest.
    // With two pictures, states 1, 2 and 3 all show number 1.
    if (const Entity* e = GetEntity(); e && e->stateCount > 0) SetAnim(std::min(e->stateCount - 1, next), false);
    // Which commands are enabled depends on the damage state, so a selected building must have its
    // command list made again.
    if (dwFlags & kMapObjSelected) GetWorld().Ports().buildingServices.Get().RebuildCommandList();
    // In the editor the picture follows the health, but no command is queued and no fire is lit.
    if (GetWorld().State().editor) return;
    if (next == kBuildingBroken) OnBroken();
    else if (old == kBuildingBroken) OnRepaired();
}

int CZRBuilding::Damage(int32_t amount) {
    // A fake tower leaves here before anything is counted, so its health, DamageTaken and state
    // stay untouched.
    if (IsFakeTower()) return 0;
    int32_t a = amount;
    if (ScriptClass && building_detail::ClassFlag(ScriptClass->m_is_central_building) && maxhealth > 0) {
        // An intact central building takes the whole blow; a damaged one passes more of it to
        // its garrison. Every blow does at least 1 to the building.
        const int32_t b = static_cast<int32_t>(static_cast<int64_t>(a) * health / maxhealth);
        // At 600 of 1000 health a blow of 50 gives b = 30: the garrison gets 20 and the building
        // 30. At 10 of 1000, b is 0, so the garrison gets the full 50 and the building still loses
        // 1.
        if (IZRBuildingSettlement* s = GetSettlement()) s->DamageRandomUnit(a - b);
        a = b < 2 ? 1 : b;
    }
    // The health before the blow is kept because the population share below needs both values, and
    // the next call changes it.
    const int32_t before = health;
    CZRScriptObj::Damage(a);
    // This adds the building's own part of the blow, after the garrison's share has been taken
    // off.
    DamageTaken += a;
    const int32_t bonus = ScriptClass ? building_detail::ClassValue(ScriptClass->m_house_pop_bonus) : 0;
    if (bonus != 0 && maxhealth > 0)
        if (IZRBuildingSettlement* s = GetSettlement()) {
            // Each share is the house bonus scaled by health and rounded down. With a bonus of 10
            // and 1000 maximum health, a fall from 800 to 650 takes the share from 8 to 6, and the
            // population drops by twice the difference, 4. A blow that crosses no whole step costs
            // no population.
            const int64_t oldShare = static_cast<int64_t>(before) * bonus / maxhealth;
            const int64_t newShare = static_cast<int64_t>(health) * bonus / maxhealth;
            const int64_t population = s->GetPopulation();
            const int64_t now = std::clamp<int64_t>(population + 2 * (newShare - oldShare), 0, INT32_MAX);
            s->SetPopulation(static_cast<int32_t>(now));
            // The dead are counted from the clamped result: if 4 should go but only 3 people live
            // there, 3 are reported.
            if (now < population) s->AddPopDied(static_cast<int32_t>(population - now));
        }
    UpdateDamageState();
    return 0;
}

int32_t CZRBuilding::Repair(int32_t amount) {
    const bool autoRepair = ScriptClass && building_detail::ClassFlag(ScriptClass->m_auto_repair);
    // A broken building takes no ordinary repair unless its class has auto_repair;
    // RepairFromBroken is the way out of that state for the others.
    if (DamageState == kBuildingBroken && !autoRepair) return 0;
    // A repair never lowers health.
    const int32_t a = std::clamp<int32_t>(amount, 0, std::max(0, maxhealth - health));
    // The amount is already cut to the missing health: 50 asked at 980 of 1000 adds 20, and a
    // negative amount adds 0. The value returned is what was really used.
    SetHealth(health + a);
    UpdateDamageState();
    return a;
}

void CZRBuilding::RepairFromBroken() {
    const bool autoRepair = ScriptClass && building_detail::ClassFlag(ScriptClass->m_auto_repair);
    if (DamageState != kBuildingBroken || autoRepair) return;
    const TBuildingConstants& k = GetBuildingConstants();
    // The extra 1 covers the rounding in HealthPercent. With a threshold of 25, a hysteresis of 5
    // and a maximum of 333, 30 percent would give 99 health, which reads back as 29 and stays
    // broken; 31 percent gives 103, which reads back as 30 and passes.
    const int64_t percent = static_cast<int64_t>(k.Threshold[2]) + k.Hysteresis + 1;
    SetHealth(static_cast<int32_t>(std::clamp<int64_t>(percent * maxhealth / 100, 0, maxhealth)));
    // This call makes the actual change of state, and with it the picture and the OnRepaired hook.
    UpdateDamageState();
}

void CZRBuilding::OnBroken() {
    // A command that the queue does not accept still belongs to this method and is deleted here.
    if (CZRCmd* cmd = CZRCmd::Create(this, "broken", 0))
        if (!AddCommand(cmd, true)) delete cmd;
    // Adding the command may already have changed the damage state, so it is tested again before
    // the fires are lit.
    if (DamageState != kBuildingBroken) return;
    // Every fire point burns at least a little.
    for (const TPoint& p : EntityPointsOfKind(kPointFire, 64)) AddFire(p, 0);
}

bool CZRBuilding::IsCmdEnabled(uint32_t id) {
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    const CCmdDesc* desc = reg ? reg->GetDesc(static_cast<int32_t>(id)) : nullptr;
    const bool repair = desc && desc->GetName() == "repair";
    // The two halves exclude each other: a building that is not broken may do everything but
    // "repair", and a broken one may do nothing else. The last line also refuses "repair" for
    // auto_repair classes and while a repair is running. An id without a description counts as an
    // ordinary command.
    if (DamageState != kBuildingBroken) return !repair;
    const bool autoRepair = ScriptClass && building_detail::ClassFlag(ScriptClass->m_auto_repair);
    return repair && !autoRepair && Method != "repair";
}

// Fire.

std::vector<TPoint> CZRBuilding::EntityPointsOfKind(int32_t kind, int max) {
    std::vector<TPoint> out;
    const Entity* e = GetEntity();
    if (!e) return out;
    std::vector<TEntityPoint> points;
    for (const TEntityPoint& p : e->points) {
        // Points beyond the limit are left out in entity order; the ones kept are converted
        // together below.
        if (static_cast<int>(points.size()) >= max) break;
        if (p.type == kind) points.push_back(p);
    }
    // The result gets its full size first, because the conversion writes straight into its
    // storage.
    out.resize(points.size());
    if (!points.empty()) EntityPointsToMap(points.data(), static_cast<int>(points.size()), x, y, out.data());
    return out;
}

void CZRBuilding::StartScripts() {
    CZRScriptObj::StartScripts();
    const TGameState& g = GetWorld().State();
    // A loaded game gets its fires from the saved section instead, and lighting them here as well
    // would feed them twice. The editor shows no fire from this thread.
    if (!g.editor && !g.loading) Schedule(kThreadBuildingFire, 0);
}

void CZRBuilding::OnThread(ThreadEntry* entry) {
    // The damage is measured from the class's full health: 700 left of 1000 spreads 300. It is
    // worked out when the thread runs, not when it was scheduled.
    if (entry->id == kThreadBuildingFire) {
        // A building placed damaged starts burning.
        if (!GetWorld().State().editor && ScriptClass) SpreadFire(building_detail::ClassValue(ScriptClass->m_maxhealth) - health);
    } else {
        CZRScriptObj::OnThread(entry);
    }
}

void CZRBuilding::SpreadFire(int32_t damage) {
    if (damage == 0) return;
    const std::vector<TPoint> points = EntityPointsOfKind(kPointFire, 128);
    if (points.empty()) return;
    // A damage of 300 over 4 points gives 75 each. A damage of 3 over 8 points would give 0, so
    // each point gets 1 and the total may exceed the damage; a remainder of the division is
    // dropped.
    const int32_t share = std::max<int32_t>(1, damage / static_cast<int32_t>(points.size()));
    for (const TPoint& p : points) AddFire(p, share);
}

void CZRBuilding::AddFire(TPoint p, int32_t amount) {
    for (CZRFireSmokePoint* fp : FireSmokes)
        if (fp->GetFirePoint() == p) {
            // A map position holds one fire point at most, so more fire at the same place feeds
            // the burning one instead of stacking a second.
            fp->AddAmount(amount);
            return;
        }
    CZRSCRegistry* reg = GetSCRegistry();
    CZRScriptClass* fire = reg ? reg->FindClass("Fire") : nullptr;
    CZRScriptClass* smoke = reg ? reg->FindClass("FireSmoke") : nullptr;
    auto* fp = new CZRFireSmokePoint(p.x, p.y, fire, smoke, this, GetScheduler());
    // The point is listed before it starts, so HasFireSmoke and the building's destruction already
    // know it during the calls that follow.
    FireSmokes.push_back(fp);
    fp->Start();
    fp->AddAmount(amount);
}

void CZRBuilding::RemoveFireSmoke(CZRFireSmokePoint* point) {
    auto it = std::find(FireSmokes.begin(), FireSmokes.end(), point);
    // A point that is not listed is ignored. Removal does not keep the order of the list, so a
    // loop that may remove points cannot walk it by a running position.
    if (it == FireSmokes.end()) return;
    *it = FireSmokes.back();
    FireSmokes.pop_back();
}

// Access points.

void CZRBuilding::BuildAccessPoints() {
    // The flag is set before the tests below, so a building without a map or entity keeps empty
    // lists and does not try again at each request; the access functions then answer with its
    // position.
    PointsBuilt = 1;
    EnterLand.Clear();
    ExitLand.Clear();
    EnterWater.Clear();
    ExitWater.Clear();
    CZRMap* map = GetCurrentMap();
    const Entity* e = GetEntity();
    if (!map || !e) return;
    CZRPointList candidates;
    const TPoint view = MapToViewPoint(x, y);
    // Points whose projection lies outside the projected map are not considered.
    const TRect limit = ViewBoundsOfMapRect(map->GetBounds());
    for (const TEntityPoint& pt : e->points) {
        // Entity points are offsets in the projected view, so they are added to the building's
        // projected position and only the sum is turned back into map coordinates.
        const TPoint v{view.x + pt.x, view.y + pt.y};
        if (!PointInRect(v, limit)) continue;
        const TPoint m = ScreenToMap(v.x, v.y);
        if (!building_detail::InsideMap(*map, m)) continue;
        // Candidates are collected before the kind and the pass grid are looked at, so blocked
        // points and points of other kinds can still serve as starting places for the shipyard
        // search.
        candidates.AddPoint(m.x, m.y);
        const bool blocked = building_detail::PassBlocked(*map, m);
        const bool deep = building_detail::TerrainTypeNear(*map, m) == building_detail::kDeepWater;
        if (blocked) continue;
        // Deep water alone makes a water point. Ground of unknown type, -1, falls on the land
        // side.
        if (pt.type == kPointEnter) (deep ? EnterWater : EnterLand).AddPoint(m.x, m.y);
        else if (pt.type == kPointExit) (deep ? ExitWater : ExitLand).AddPoint(m.x, m.y);
    }
    if (!ScriptClass || !ScriptClass->IsHeirOf("BaseShipyard")) return;
    // A shipyard gets one point of each kind it lacks from the terrain around its candidates.
    static const TPoint kAround[8] = {{-16, 0}, {16, 0}, {0, -16}, {0, 16}, {-16, 16}, {-16, -16}, {16, -16}, {16, 16}};
    const TRect& b = map->GetBounds();
    auto fill = [&](CZRPointList& list, bool wantDeep) {
        // A list that already has a point from the entity is left as it is.
        if (!list.Points().empty()) return;
        for (const TPoint& c : candidates.Points())
            for (const TPoint& d : kAround) {
                // The eight neighbours lie 16 units away, straight ones first. The first that
                // fits, in candidate order and then in this order, is taken and ends the search
                // for that list.
                const TPoint t{c.x + d.x, c.y + d.y};
                if (t.x <= 0 || t.y <= 0 || t.x >= b.right || t.y >= b.bottom) continue;
                if ((building_detail::TerrainTypeNear(*map, t) == building_detail::kDeepWater) != wantDeep) continue;
                list.AddPoint(t.x, t.y);
                return;
            }
    };
    fill(EnterWater, true);
    fill(EnterLand, false);
    fill(ExitWater, true);
    fill(ExitLand, false);
}

TPoint CZRBuilding::GetAccessPoint(bool water, TPoint p) {
    if (!PointsBuilt) BuildAccessPoints();
    const CZRPointList& list = water ? EnterWater : EnterLand;
    // The enter points are searched here and the nearest to p is returned; GetAccessPointFor uses
    // the exit points.
    return list.Points().empty() ? GetPos() : list.NearestPoint(p.x, p.y);
}

TPoint CZRBuilding::GetAccessPointFor(bool water, TPoint p) {
    if (!PointsBuilt) BuildAccessPoints();
    const CZRPointList& list = water ? ExitWater : ExitLand;
    // The choice among the exit points is random, so two calls with the same p may give different
    // places.
    return list.Points().empty() ? GetPos() : list.PickWeightedRandom(p);
}

// Command costs.

int CZRBuilding::CanAffordCommand(CZRCmd* cmd) {
    const CCmdDesc* d = cmd ? cmd->GetDesc() : nullptr;
    // A 1 from this method means that the costs have been taken as well as found sufficient, so it
    // must be called once for each command to be paid. Commands without costs pass even when the
    // building has no settlement.
    if (!d || !d->HasCosts()) return 1;
    // A building of no settlement has no store to pay from.
    IZRBuildingSettlement* s = GetSettlement();
    if (!s) return 0;
    const char* lack = nullptr;
    // Only the first lack is reported, in the order gold, food, population. The population must
    // keep its minimum after paying: with a minimum of 10 and a cost of 5, 14 people are too few
    // and 15 are enough.
    if (s->GetResource(0) < d->costGold) lack = "gold lack";
    else if (s->GetResource(1) < d->costFood) lack = "food lack";
    else if (d->costPopulation != 0 &&
             static_cast<int64_t>(s->GetPopulation()) < static_cast<int64_t>(d->costPopulation) + s->GetMinPopulation())
        lack = "pop lack";
    if (lack) {
        if (PlayerIndex >= 0 && PlayerIndex == GetWorld().State().localPlayer) ShowNotification(lack, "", x, y);
        return 0;
    }
    // All tests are done before anything is taken, so a refused command leaves the store
    // untouched. Resource 0 is gold and 1 is food.
    s->TakeResource(d->costGold, 0);
    s->TakeResource(d->costFood, 1);
    CZRSCRegistry* reg = GetSCRegistry();
    // Spending is recorded by class name only when the registry knows that class; the gold and
    // food totals are kept either way.
    const bool known = reg && !d->sclass.empty() && reg->FindClass(d->sclass.c_str());
    if (TBuildingStatsRecord* stats = GetWorld().Ports().buildingServices.Get().GetStatsRecord(PlayerIndex)) {
        stats->gold += d->costGold;
        stats->food += d->costFood;
        if (known) stats->spending[d->sclass] += d->costGold;
    }
    s->SetPopulation(s->GetPopulation() - d->costPopulation);
    return 1;
}

void CZRBuilding::RefundCommand(CZRCmd* cmd) {
    const CCmdDesc* d = cmd ? cmd->GetDesc() : nullptr;
    IZRBuildingSettlement* s = GetSettlement();
    // Nothing here checks that the command was paid, so the caller must refund a paid command once
    // and no other. The refund goes to the settlement the building has now.
    if (!d || !d->HasCosts() || !s) return;
    s->AddResource(d->costGold, 0);
    s->AddResource(d->costFood, 1);
    CZRSCRegistry* reg = GetSCRegistry();
    const bool known = reg && !d->sclass.empty() && reg->FindClass(d->sclass.c_str());
    if (TBuildingStatsRecord* stats = GetWorld().Ports().buildingServices.Get().GetStatsRecord(PlayerIndex)) {
        // A total smaller than the refund is left as it is instead of being taken below zero.
        if (stats->gold >= d->costGold) stats->gold -= d->costGold;
        if (stats->food >= d->costFood) stats->food -= d->costFood;
        if (known) stats->spending[d->sclass] -= d->costGold;
    }
    s->SetPopulation(static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, static_cast<int64_t>(s->GetPopulation()) + d->costPopulation)));
}

void CZRBuilding::OnAttacked(CZRScriptObj*) {
    if (PlayerIndex >= 0 && PlayerIndex == GetWorld().State().localPlayer) ShowNotification("building attacked", "", x, y);
}

// Visibility.

bool CZRBuilding::IsVisibleTo(int32_t player) {
    if (player < 0 || player >= kPlayerCount) return false;
    // The low 16 bits of the flags are matched against the player's sight mask, and one common bit
    // is enough. This comes before the hidden test, so a hidden building still shows to such a
    // player.
    if (dwFlags & GetWorld().State().players[player].sightMask & 0xFFFFu) return true;
    if ((dwFlags & kMapObjHidden) || !IsOnMap()) return false;
    IBuildingServices& services = GetWorld().Ports().buildingServices.Get();
    const int32_t radius = ScriptClass ? building_detail::ClassValue(ScriptClass->m_radius) : 0;
    CZRMap* map = GetCurrentMap();
    if (services.IsSightFogOn()) {
        if (!map) return false;
        const uint32_t mask = services.GetViewMask(player) & 0xFFFFu;
        if (!mask) return false;
        const TCombatant self = GetCombatant();
        bool seen = false;
        // The search reaches 1024 units past the building's radius to find viewers that stand
        // apart from it. Dead objects and the building itself do not count, and the first one that
        // has it in sight settles the answer.
        map->GetObjGrid().EnumInCircle(x, y, radius + 1024, mask, [&](CZRGridObj* g) {
            auto* o = ZrCast<CZRScriptObj>(FromGrid(g));
            if (!o || o == this || !(o->dwFlags & mask) || o->IsDead()) return false;
            seen = ::IsInSight(o->GetCombatant(), self);
            return seen;
        });
        return seen;
    }
    // Without sight fog no viewer is needed: explored ground under the building's centre, or under
    // a point of its edge, is enough.
    if (IsExplored(GetPos(), player)) return true;
    // Ten points round the building's edge, 0.628 radians apart.
    for (int k = 0; k < 10; ++k) {
        const double angle = k * 0.628;
        // The circle starts at the positive y side: with a radius of 100 the first point is (x, y
        // + 100). Ten steps of 0.628 make 6.28, about one full turn.
        const TPoint p{x + static_cast<int32_t>(DetSin(angle) * radius), y + static_cast<int32_t>(DetCos(angle) * radius)};
        if (map && !building_detail::InsideMap(*map, p)) continue;
        if (IsExplored(p, player)) return true;
    }
    return false;
}

// Names and map files.

void CZRBuilding::SetUserName(const char* name) { UserName = name ? name : ""; }

std::string CZRBuilding::GetDisplayName() {
    if (UserName.empty()) return ScriptClass ? ScriptClass->m_display_name : std::string();
    // The user's name is first tried as a text to translate; when that gives nothing, the name is
    // shown as it was typed.
    std::string t = TranslateClassText(UserName.c_str(), nullptr);
    return t.empty() ? UserName : t;
}

ErrName CZRBuilding::WriteMapProps(CFile* writer) {
    if (!UserName.empty()) {
        // The name is escaped so that a quote in it cannot end the attribute early; ReadMapProps
        // undoes this. It is written ahead of the script object's own properties, and a failed
        // write ends the method at once.
        const std::string text = "\r\n\tdisplay_name=\"" + EscapeXMLText(UserName.c_str()) + "\"";
        if (ErrName err = writer->Write(text.data(), static_cast<uint32_t>(text.size()))) return err;
    }
    return CZRScriptObj::WriteMapProps(writer);
}

void CZRBuilding::ReadMapProps(const TXMLElement* e) {
    CZRScriptObj::ReadMapProps(e);
    // The state starts from intact so that it follows from the health just read and not from an
    // earlier state held by the hysteresis.
    DamageState = kBuildingIntact;
    UpdateDamageState();
    int32_t index = -1;
    // A building belongs to the settlement whose element encloses it. An id that is missing or not
    // a number leaves the index at -1, and the building joins none.
    if (e && e->parent && e->parent->name && !StrCompareNoCase(e->parent->name, "settlement"))
        for (uint32_t i = 0; i < e->parent->attributeCount; ++i)
            if (!StrCompareNoCase(e->parent->attributes[i].name, "id")) {
                int32_t v = 0;
                if (!XMLAttrToInt(e->parent->attributes[i].value, &v)) index = v;
            }
    UserName.clear();
    for (uint32_t i = 0; e && i < e->attributeCount; ++i)
        if (!StrCompareNoCase(e->attributes[i].name, "display_name")) UserName = UnescapeXMLText(e->attributes[i].value);
    if (index >= 0) JoinSettlement(index);
}

// Drawing.

void CZRBuilding::UpdateVisual() {
    CZRScriptObj::UpdateVisual();
    // The pad layer (layer type 500) is switched off on the drawable; drawables with layers come
    // with the map view, so until then there is none to look up and padlayer stays as it is.
}

// Copies.

CZRMapObj* CZRBuilding::Clone() {
    auto* o = new CZRBuilding(ScriptClass, 1, GetScheduler());
    // The scripts start before CopyTo, so the values copied, such as the damage state, stand over
    // whatever starting the scripts has set.
    o->StartScripts();
    CopyTo(o);
    return o;
}

void CZRBuilding::CopyTo(CZRMapObj* other) {
    CZRScriptObj::CopyTo(other);
    auto* b = ZrCast<CZRBuilding>(other);
    // A target that is not a building keeps just the script object's part of the copy.
    if (!b) return;
    if (ScriptClass && building_detail::ClassFlag(ScriptClass->m_is_central_building)) {
        // A copied central building founds a settlement of its own.
        if (CZRMap* map = GetCurrentMap()) {
            // The settlement count is passed as the index, one past the last entry, so a new
            // settlement is asked for with the original's player and class.
            TSettlementInit init;
            init.player = PlayerIndex;
            init.scriptClass = ScriptClass;
            if (CZRSettlementBase* base = map->GetOrCreateSettlement(map->GetSettlementCount(), init))
                if (IZRBuildingSettlement* s = FindBuildingSettlement(static_cast<uint16_t>(base->GetHandle())))
                    s->AddBuilding(b);
        }
    } else {
        b->SettlementHandle = SettlementHandle;
    }
    // The state is assigned directly, so copying a broken building does not run OnBroken on the
    // copy.
    b->DamageState = DamageState;
}

// Persistence.

namespace building_persist_detail {

// A fire point read while its building is unfinished takes the link on trust (the building's
// list is not read yet). When the building's load ends, well or not, every such point that
// names it without being listed lets go of it, so that it never reaches back into a building
// that does not know it; a load that ends well then refuses the data.
class StrayPointGuard {
public:
    StrayPointGuard(CZRBuilding* building, CZRPersistStream& stream)
        : m_Building(building), m_Load(stream.IsLoading ? ZrCast<CZRPersistStreamLoad>(&stream) : nullptr),
          m_Before(m_Load ? m_Load->LoadedObjects().size() : 0) {}
    ~StrayPointGuard() { Release(); }
    StrayPointGuard(const StrayPointGuard&) = delete;
    StrayPointGuard& operator=(const StrayPointGuard&) = delete;

    // Lets the stray points go (once); true when there were any.
    bool Release() {
        // Nothing is watched when saving, and a second call finds the stream pointer cleared; the
        // destructor can therefore call this after an explicit release.
        if (!m_Load) return false;
        const std::vector<CZRPersistent*>& loaded = m_Load->LoadedObjects();
        bool stray = false;
        // Only objects loaded since the guard was made are looked at; m_Before is the size of the
        // stream's list at that moment.
        for (size_t i = m_Before; i < loaded.size(); ++i) {
            auto* p = ZrCast<CZRFireSmokePoint>(PersistentAsObject(loaded[i]));
            if (p && p->GetBuilding() == m_Building && !m_Building->HasFireSmoke(p)) {
                p->ForgetBuilding(m_Building);
                stray = true;
            }
        }
        m_Load = nullptr;
        return stray;
    }

private:
    CZRBuilding* m_Building;
    CZRPersistStreamLoad* m_Load;
    size_t m_Before;
};

}  // namespace building_persist_detail

void CZRBuilding::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "building");
    // While it is read, its fire points see it as unfinished (see fire_smoke.h).
    CLoadingFlag loading(Loading, stream.IsLoading);
    // The guard is made after the loading flag, so it is destroyed first and lets stray points go
    // while the building still counts as being read, also when an exception leaves this method.
    building_persist_detail::StrayPointGuard strays(this, stream);
    CZRScriptObj::Persist(stream);
    // These calls serve both saving and loading, so their order and types are the saved form;
    // changing them changes what older saves are read as.
    stream.PersistHandle(SettlementHandle, "settlement_handle");
    stream.PersistInt(LastFired, "gt_lastfired");
    stream.PersistInt(DamageState, "damagestate");
    stream.PersistInt(PadLayer, "padlayer");
    stream.PersistWord(LsaGround, "lsa-ground");
    stream.PersistWord(LsaWater, "lsa-water");
    stream.PersistInt(DamageTaken, "damagetaken");
    stream.PersistString(UserName, "username");
    if (stream.IsLoading && (DamageState < kBuildingIntact || DamageState > kBuildingBroken))
        throw CZRPersistException(ERR_INVALIDFORMAT);
    {
        CZRPersistSection fires(stream, "firesmokes");
        int32_t count = static_cast<int32_t>(FireSmokes.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            // Each point takes at least its two-byte reference.
            CZRPersistPort* port = stream.GetPort();
            // The count is checked before the present points are deleted or any new one is read. A
            // count of 100, for example, needs at least 200 bytes left in the stream.
            if (count < 0 || count > 0x10000 || (port && static_cast<uint64_t>(count) * 2 > port->Remaining()))
                throw CZRPersistException(ERR_INVALIDFORMAT);
            while (!FireSmokes.empty()) {
                CZRFireSmokePoint* p = FireSmokes.back();
                if (p->GetBuilding() == this) delete p;
                if (!FireSmokes.empty() && FireSmokes.back() == p) FireSmokes.pop_back();
            }
            for (int32_t i = 0; i < count; ++i) {
                CZRPersistXMLSection obj(stream, "object");
                CZRFireSmokePoint* p = nullptr;
                PersistObjPtr(p, stream, "firesmoke");
                // An empty reference is skipped, so the list may end up shorter than the count.
                if (!p) continue;
                // A point burns on one building, listed once; a point still being read (this
                // building is read inside it) checks the link itself when it is done.
                if ((!p->IsLoading() && p->GetBuilding() != this) ||
                    std::find(FireSmokes.begin(), FireSmokes.end(), p) != FireSmokes.end())
                    throw CZRPersistException(ERR_INVALIDFORMAT);
                FireSmokes.push_back(p);
            }
        } else {
            for (CZRFireSmokePoint* p : FireSmokes) {
                CZRPersistXMLSection obj(stream, "object");
                PersistObjPtr(p, stream, "firesmoke");
            }
        }
    }
    if (!stream.IsLoading) return;
    // The release is called openly here so that its answer can refuse the data, which a destructor
    // could not do by throwing.
    if (strays.Release()) throw CZRPersistException(ERR_INVALIDFORMAT);
    ReadConstants();
    // Access points are not saved. Clearing the flag has them built again from the map and entity
    // at the next request.
    PointsBuilt = 0;
    EnterLand.Clear();
    ExitLand.Clear();
    EnterWater.Clear();
    ExitWater.Clear();
}

void RegisterBuildingClasses(CZRClassRegistry& registry) {
    // The number is what identifies the class in saved data, so it must stay with its class. The
    // default constructor makes an empty object for Persist to fill, and a failed allocation gives
    // null instead of throwing.
    registry.Register(19, CZRBarrack::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRBarrack); });
    registry.Register(20, CZRBuilding::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRBuilding); });
    registry.Register(54, CZRFireSmoke::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRFireSmoke); });
    registry.Register(55, CZRFireSmokePoint::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRFireSmokePoint); });
    RegisterSettlementClasses(registry);
    RegisterItemHolderClass(registry);
    RegisterTownHallClasses(registry);
    RegisterGateClass(registry);
    RegisterCatapultClass(registry);
    RegisterSacrificeClass(registry);
    RegisterGlobalSpellsClass(registry);
}

bool CZRBuilding::HasFireSmoke(const CZRFireSmokePoint* point) const {
    // The pointers are only compared and the point itself is not touched, so the question can be
    // asked about a point that is still being read.
    return std::find(FireSmokes.begin(), FireSmokes.end(), point) != FireSmokes.end();
}
