// Ships: passengers, boarding, repair, volleys, landing and the transport order (ship.h).
#include "game/units/ship.h"

#include "engine/core/hash_ini.h"
#include "engine/core/isqrt.h"
#include "game/buildings/holder.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/path_goals.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/hero.h"
#include "game/units/unit_combat.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <algorithm>

// Runs a ship from taking passengers aboard to landing them, with a volley size and attack
// interval that depend on how full it is. Passengers sit in a CZRHolder that the ship finds by
// handle and deletes with itself; units on their way wait in UnitsToBoard until BoardUnit moves
// them into the holder. Landing collects the free points round the ship once and draws one at
// random for each unit. ApplyAiTransport lands the passengers and passes the stored order on to
// their squads. The settings live in the world and are shared by its ships.
ZR_IMPLEMENT_CLASS(CZRShip, CZRUnit, "CZRShip")

namespace ship_detail {

constexpr int32_t kLandingReach = 12;  // pass cells either side of the ship
constexpr int32_t kStayTries = 100;
constexpr int32_t kStayReach = 500;
constexpr int32_t kDefaultBuildAnimTime = 3000;

// The ships' settings and whether they were read, kept by the world.
struct TKeptShipSettings {
    TShipSettings settings;
    bool read = false;
};

// Creates the world's copy at first use, with the defaults and the read flag off. The references
// that Settings and SettingsRead hand out point into it.
TKeptShipSettings& Kept() {
    std::unique_ptr<TKeptShipSettings>& kept = GetWorld().Part<TKeptShipSettings>();
    if (!kept) kept = std::make_unique<TKeptShipSettings>();
    return *kept;
}

TShipSettings& Settings() { return Kept().settings; }
bool& SettingsRead() { return Kept().read; }

int64_t Dist2(TPoint a, TPoint b) {
    const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
    return dx * dx + dy * dy;
}

// The squared distance is capped at 32 bits for ISqrt, so all distances beyond about 65535 units
// count as equal.
int64_t CentreDistance(TPoint a, TPoint b) {
    return ISqrt(static_cast<uint32_t>(std::min<int64_t>(Dist2(a, b), UINT32_MAX)));
}

bool InsideMap(const CZRMap& map, int64_t x, int64_t y) {
    const TRect& b = map.GetBounds();
    // Both ends count as inside, while the grid lookups stop one short of width and height.
    // Passing this test alone does not make a grid lookup valid.
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

// The terrain type of the 64-unit cell holding the map point, or -1 outside the terrain grid.
int32_t TerrainCellType(CZRMap& map, int64_t x, int64_t y) {
    CZRTerrain* terrain = map.GetTerrain();
    if (!terrain || !terrain->GetTerrainGrid().HasCells()) return -1;
    ZRGridNibble& grid = terrain->GetTerrainGrid();
    if (x < 0 || y < 0 || x >= grid.GetWidth() || y >= grid.GetHeight()) return -1;
    return static_cast<int32_t>(grid.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}

bool PassCellFree(CZRMap& map, int64_t x, int64_t y) {
    ZRGridPass& pass = map.GetPassGrid();
    // A missing grid or a point outside it counts as blocked, so no unit is landed and no ship
    // sent there.
    if (!pass.HasCells() || x < 0 || y < 0 || x >= pass.GetWidth() || y >= pass.GetHeight()) return false;
    return pass.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == 0;
}

int32_t ReadSetting(const CHashIni* ini, const char* key, int32_t fallback) {
    int32_t v = fallback;
    // GetInt answers null on success. After an error v is set back, in case the call changed it.
    if (ini && ini->GetInt("GamePlay", key, &v) != nullptr) v = fallback;
    return v;
}

}  // namespace ship_detail

// Settings and hooks.

void ReadShipSettings() {
    CHashIni ini(32, 128);
    const bool loaded = ini.Load("data/zrConst.ini") == nullptr;
    const TShipSettings defaults;
    TShipSettings& s = ship_detail::Settings();
    // At least 1, because OnThread casts it to uint32_t for Reschedule: -1 would become
    // 4294967295, and 0 would ask for the next repair with no time between.
    s.RepairInterval = std::max(1, ship_detail::ReadSetting(loaded ? &ini : nullptr, "ShipRepairInterval", defaults.RepairInterval));
    s.EmptyAttackTime = ship_detail::ReadSetting(loaded ? &ini : nullptr, "ShipEmptyAttackTime", defaults.EmptyAttackTime);
    s.FullAttackTime = ship_detail::ReadSetting(loaded ? &ini : nullptr, "ShipFullAttackTime", defaults.FullAttackTime);
    // Set even when the file did not load: the defaults then count as read, and loading a ship
    // does not try again.
    ship_detail::SettingsRead() = true;
}

const TShipSettings& GetShipSettings() { return ship_detail::Settings(); }
bool ShipSettingsRead() { return ship_detail::SettingsRead(); }

void SetShipSettings(const TShipSettings& settings) {
    ship_detail::Settings() = settings;
    ship_detail::Settings().RepairInterval = std::max(1, settings.RepairInterval);
    ship_detail::SettingsRead() = true;
}

void ResetShipSettings() {
    // With the flag off as well, the next ship loaded from a saved game reads the file again.
    ship_detail::Settings() = TShipSettings{};
    ship_detail::SettingsRead() = false;
}

int32_t ReadShipBuildAnimTime() {
    CHashIni ini(32, 128);
    const bool loaded = ini.Load("data/zrConst.ini") == nullptr;
    // Read from the file at each call and not kept with the other settings; a value below 1
    // becomes 1.
    return std::max(1, ship_detail::ReadSetting(loaded ? &ini : nullptr, "ShipBuildAnimTime", ship_detail::kDefaultBuildAnimTime));
}

CZRShip* FindShip(uint16_t handle) { return ZrCast<CZRShip>(ResolveObjRef({handle, 0})); }

bool IsPointInWater(TPoint p) {
    CZRMap* map = GetCurrentMap();
    // The shift by half a cell picks the nearest cell corner: x 31 becomes 63 and falls in cell 0,
    // x 32 becomes 64 and falls in cell 1. GetLandingPoints shifts the same way, so both agree on
    // what is deep water.
    const int64_t x = static_cast<int64_t>(p.x) + 32, y = static_cast<int64_t>(p.y) + 32;
    if (!map || !ship_detail::InsideMap(*map, x, y)) return false;
    return ship_detail::TerrainCellType(*map, x, y) == static_cast<int32_t>(kTerrainDeepWater);
}

// Construction.

CZRShip::CZRShip() {
    // This form makes no holder; for a loaded ship Persist brings the saved one.
    UnitsToBoard.SetOwned(true);
    AllocThreadSlots();
}

CZRShip::CZRShip(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRUnit(scriptClass, mostDerived, scheduler) {
    UnitsToBoard.SetOwned(true);
    // One more thread than a unit: the repair (53).
    AllocThreadSlots();
    ReadShipSettings();
    // Needs the script class for the capacity and the ship's handle for the link back, so it must
    // follow the base constructor.
    CreateBoardHolder();
}

CZRShip::~CZRShip() {
    // The holder erases the passengers. Only a holder that names this ship is its own.
    if (CZRHolder* h = GetBoardHolder(); h && h->GetShipHandle() == m_Handle) delete h;
    BoardHolder = 0xFFFF;
}

void CZRShip::CreateBoardHolder() {
    // An unset capacity gives a holder for 0 units, whereas GetBoardCapacity answers at least 1.
    const int32_t capacity = ScriptClass && ScriptClass->m_max_units_to_board != kUnsetInt ? ScriptClass->m_max_units_to_board : 0;
    auto* holder = new CZRHolder(0xFFFF, capacity, true);
    holder->ReadConstants();
    holder->SetShip(static_cast<uint16_t>(m_Handle));
    // The ship keeps only the handle, and its destructor finds the holder through it.
    BoardHolder = static_cast<uint16_t>(holder->GetHandle());
}

CZRHolder* CZRShip::GetBoardHolder() const { return FindHolder(BoardHolder); }

int32_t CZRShip::GetPassengerCount() const {
    const CZRHolder* h = GetBoardHolder();
    return h ? h->GetUnitCount() : 0;
}

int32_t CZRShip::GetBoardCapacity() const {
    const int32_t v = ScriptClass ? ScriptClass->m_max_units_to_board : kUnsetInt;
    // UpdateVolley and GetAttackInterval divide by this, so it must never be 0.
    return v == kUnsetInt || v < 1 ? 1 : v;
}

// Threads and scripts.

void CZRShip::Repair() {
    // Ships never eat.
    SetEats(false);
    // The amount comes from the holder, so a ship without one is not repaired. It is cut to the
    // missing health: 180 of 200 with an amount of 50 gains 20, and a ship above its maximum gains
    // nothing.
    CZRHolder* h = GetBoardHolder();
    const int32_t r = h ? h->GetRepairAmount() : 0;
    if (r == 0) return;
    const int64_t room = std::max<int64_t>(0, static_cast<int64_t>(maxhealth) - health);
    SetHealth(static_cast<int32_t>(health + std::min<int64_t>(room, r)));
}

void CZRShip::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadShipRepair) {
        Repair();
        // The thread keeps itself going. The interval is looked up each time, so a changed setting
        // counts from the next repair on.
        Reschedule(entry, static_cast<uint32_t>(GetShipSettings().RepairInterval));
    } else {
        CZRUnit::OnThread(entry);
    }
}

void CZRShip::StartScripts() {
    CZRUnit::StartScripts();
    const TGameState& g = GetWorld().State();
    // The first repair is due at once, the later ones after the interval. In the editor and during
    // loading no repair thread is started here.
    if (!g.editor && !g.loading) Schedule(kThreadShipRepair, 0);
}

CZRMapObj* CZRShip::Clone() {
    auto* s = new CZRShip(ScriptClass, 1, GetScheduler());
    s->StartScripts();
    CopyTo(s);
    return s;
}

void CZRShip::CopyTo(CZRMapObj* other) {
    // BoardHolder is not among the fields copied below. Each ship deletes its own holder, so two
    // ships must not share one.
    CZRUnit::CopyTo(other);
    auto* s = ZrCast<CZRShip>(other);
    if (!s) return;
    s->BuildAnimation = BuildAnimation;
    s->FixVariation = FixVariation;
    s->FixVariationValue = FixVariationValue;
    s->ShieldUnitCancel = ShieldUnitCancel;
    s->UnitsToBoard.Handles() = UnitsToBoard.Handles();
    s->AiTransSig = AiTransSig;
    s->AiTrans = AiTrans;
    s->BuildFrame = BuildFrame;
    s->VolleySize = VolleySize;
    s->VolleyStart = VolleyStart;
    s->VolleyShots = VolleyShots;
}

void CZRShip::UpdateVisual() {
    CZRUnit::UpdateVisual();
    // While the launch holds a variation and frame, the drawable shows them (animation 16 standing
    // at the ship's position); the drawables come with the map view.
}

void CZRShip::ClearCommands(bool all) {
    if (CZRHolder* h = GetBoardHolder()) {
        // A copy, because a passenger that loses its orders could leave the holder and change the
        // list during the walk. Passengers lose all their orders, whatever the argument says.
        const std::deque<uint16_t> inside = h->GetUnitHandles();
        for (uint16_t p : inside)
            if (CZRUnit* u = FindUnit(p)) u->ClearCommands(true);
    }
    CZRUnit::ClearCommands(all);
}

// While BuildAnimation is set the ship refuses each command, whatever its id.
bool CZRShip::IsCmdEnabled(uint32_t id) { return BuildAnimation ? false : CZRUnit::IsCmdEnabled(id); }

void CZRShip::StartAttackAnim() {
    const Entity* entity = GetEntity();
    // The attack is shown with a variant of the idle animation and lasts as long as the one drawn,
    // or 0 without an entity.
    const int32_t variant = PickAnimVariant(entity, kAnimIdle, GetWorld().State().syncRandom);
    StartAnim(variant, GetPos(), kOffMapPoint, 0, entity ? entity->Duration(variant) : 0);
}

void CZRShip::FinishAttack() {
    ++Attacks;
    LastAttack = static_cast<int32_t>(Now());
}

// Boarding.

void CZRShip::RemoveFromQueue(uint16_t unit) { UnitsToBoard.RemoveFirst(unit); }

void CZRShip::AddToBoardingQueue(CZRUnit* unit) {
    if (!unit) return;
    const uint16_t h = static_cast<uint16_t>(unit->GetHandle());
    if (UnitsToBoard.Contains(h)) return;
    UnitsToBoard.Handles().push_back(h);
    // A ship already boarding carries on and finds the new unit in its queue; restarting the
    // command would interrupt it.
    if (GetCmdCount() > 0 && GetCommand(0)->GetMethod() == "boardunit") {
        unit->ShipToBoard = static_cast<uint16_t>(m_Handle);
        return;
    }
    // The "boardunit" behaviour starts at once in place of whatever the ship does.
    if (CZRCmd* cmd = CZRCmd::Create(this, "boardunit", 2)) {
        // The base version is called by name, because the ship's own ClearCommands would also wipe
        // the orders of the passengers aboard.
        CZRScriptObj::ClearCommands(false);
        CmdQueue.push_back(cmd);
        KillCommand(0);
    }
    // Set even if the command could not be created, since the unit stands in the queue either way.
    unit->ShipToBoard = static_cast<uint16_t>(m_Handle);
}

void CZRShip::CancelUnitBoarding(CZRUnit* unit) {
    // While CancelBoarding runs, the shield makes this do nothing, so calls set off by the
    // commands it kills leave the queue to it.
    if (ShieldUnitCancel || !unit) return;
    const uint16_t h = static_cast<uint16_t>(unit->GetHandle());
    if (!UnitsToBoard.Contains(h)) return;
    RemoveFromQueue(h);
    unit->ShipToBoard = 0xFFFF;
}

void CZRShip::CancelBoarding() {
    ShieldUnitCancel = 1;
    // Walks a copy, so changes made to the queue while commands are killed cannot upset the loop.
    // The queue itself is emptied at the end.
    const std::deque<uint16_t> queued = UnitsToBoard.Handles();
    for (uint16_t h : queued) {
        CZRUnit* u = FindUnit(h);
        if (!u || u->GetCmdCount() == 0) continue;
        // Only a unit whose current command is one of the three boarding orders is stopped. A unit
        // busy with something else keeps its command and merely drops out of the queue.
        const std::string& m = u->GetCommand(0)->GetMethod();
        if (m == "boardship" || m == "boardshiphero" || m == "boardshipcommon") u->KillCommand(0);
    }
    // Heroes already inside stay there, but members of their armies still ashore are detached from
    // them.
    if (CZRHolder* holder = GetBoardHolder()) {
        const std::deque<uint16_t> inside = holder->GetUnitHandles();
        for (uint16_t h : inside)
            if (auto* hero = ZrCast<CZRHero>(FindUnit(h)); hero && (hero->dwFlags & kMapObjHero)) CancelHeroArmyBoard(hero);
    }
    ShieldUnitCancel = 0;
    UnitsToBoard.Handles().clear();
}

void CZRShip::DropGoneFromQueue() {
    auto& q = UnitsToBoard.Handles();
    q.erase(std::remove_if(q.begin(), q.end(),
                           [](uint16_t h) {
                               CZRUnit* u = FindUnit(h);
                               return !u || u->IsDead();
                           }),
            q.end());
}

bool CZRShip::AreUnitsToBoard() {
    CZRHolder* h = GetBoardHolder();
    // Asking changes the queue: a full ship drops everyone waiting, otherwise the dead and the
    // missing are taken out first.
    if (h && h->GetUnitCount() == h->GetMaxUnits()) UnitsToBoard.Handles().clear();
    else DropGoneFromQueue();
    return !UnitsToBoard.Handles().empty();
}

CZRUnit* CZRShip::BestCandidateToBoard() {
    DropGoneFromQueue();
    CZRHolder* holder = GetBoardHolder();
    CZRUnit* best = nullptr;
    // Larger than any result of CentreDistance, so the first candidate is always taken. At equal
    // distances the one earlier in the queue wins, because the comparison is strict.
    int64_t bestDist = 900000000;
    for (uint16_t h : UnitsToBoard.Handles()) {
        CZRUnit* u = FindUnit(h);
        if (!u || (holder && holder->Contains(h))) continue;
        const int64_t d = ship_detail::CentreDistance(u->GetPos(), GetPos());
        if (d < bestDist) {
            bestDist = d;
            best = u;
        }
    }
    return best;
}

bool CZRShip::BoardUnit(CZRUnit* unit) {
    if (!unit || ship_detail::CentreDistance(unit->GetPos(), GetPos()) >= kBoardingDistance) return false;
    // The queue and the path are touched only after the holder has taken the unit; a refused unit
    // keeps waiting and can be tried again.
    if (!unit->EnterHolder(BoardHolder, false)) return false;
    RemoveFromQueue(static_cast<uint16_t>(unit->GetHandle()));
    unit->SetPath(nullptr);
    return true;
}

// Landing.

std::vector<TPoint> CZRShip::GetLandingPoints() const {
    // Tests 25 by 25 points, 16 units apart and up to 192 units from the ship on each axis. The
    // fixed row order matters, since DrawLandingPoint picks by index and must find the same list
    // for the same draw.
    std::vector<TPoint> points;
    CZRMap* map = GetCurrentMap();
    if (!map) return points;
    for (int32_t j = -ship_detail::kLandingReach; j <= ship_detail::kLandingReach; ++j)
        for (int32_t i = -ship_detail::kLandingReach; i <= ship_detail::kLandingReach; ++i) {
            const int64_t px = static_cast<int64_t>(x) + 16 * i, py = static_cast<int64_t>(y) + 16 * j;
            if (!ship_detail::InsideMap(*map, px, py) || !ship_detail::PassCellFree(*map, px, py)) continue;
            if (ship_detail::TerrainCellType(*map, px + 32, py + 32) == static_cast<int32_t>(kTerrainDeepWater)) continue;
            points.push_back({static_cast<int32_t>(px), static_cast<int32_t>(py)});
        }
    return points;
}

TPoint CZRShip::DrawLandingPoint(std::vector<TPoint>& points) const {
    const int32_t n = static_cast<int32_t>(points.size());
    // The list must not be empty, or the clamp would get a range from 0 to -1; both callers test
    // this. The drawn point is then erased, so no two units of one landing share it.
    const int32_t i = std::clamp(GetWorld().State().syncRandom.Random(0, n - 1), 0, n - 1);
    const TPoint p = points[static_cast<size_t>(i)];
    points.erase(points.begin() + i);
    return p;
}

void CZRShip::UnboardUnits(const std::deque<uint16_t>& units) {
    std::vector<TPoint> points = GetLandingPoints();
    for (uint16_t h : units) {
        // When the points run out, the remaining units stay aboard.
        if (points.empty()) break;
        CZRUnit* u = FindUnit(h);
        // Units not aboard this ship are passed over without using up a point. The last test
        // covers a ship without a holder, whose 0xFFFF could match a unit that is in none.
        if (!u || u->GetHolderHandle() != BoardHolder || BoardHolder == 0xFFFF) continue;
        const TPoint p = DrawLandingPoint(points);
        u->ExitHolder(p.x, p.y);
    }
}

void CZRShip::UnboardAll() {
    std::vector<TPoint> points = GetLandingPoints();
    CZRHolder* holder = GetBoardHolder();
    // Each round takes the first passenger and either gets it off the list or stops, so the loop
    // ends. Passengers without a point stay aboard.
    while (holder && holder->GetUnitCount() > 0 && !points.empty()) {
        CZRUnit* u = holder->GetUnitAt(0);
        if (!u) {
            // A handle whose unit is gone would stop every later passenger.
            holder->RemoveUnit(holder->GetUnitHandles().front());
            continue;
        }
        const TPoint p = DrawLandingPoint(points);
        u->ExitHolder(p.x, p.y);
        // A unit that could not leave would be drawn again forever.
        if (u->GetHolderHandle() == BoardHolder) break;
    }
}

TPoint CZRShip::FindPointToStay() {
    CZRMap* map = GetCurrentMap();
    if (!map) return GetPos();
    IZRComputerPlayer& ai = GetWorld().Ports().ai.Get();
    const int32_t area = ai.GetWaterArea(GetPos());
    const int32_t radius = ScriptClass && ScriptClass->m_radius != kUnsetInt ? ScriptClass->m_radius : 0;
    CRandom& random = GetWorld().State().syncRandom;
    // Tries up to 100 points within 500 units on each axis, drawing y before x. The first one in
    // the same water, inside the map and free for the ship's radius is taken; if none is found,
    // the ship's own position is the answer.
    for (int32_t k = 0; k < ship_detail::kStayTries; ++k) {
        const int32_t dy = random.Random(-ship_detail::kStayReach, ship_detail::kStayReach);
        const int32_t dx = random.Random(-ship_detail::kStayReach, ship_detail::kStayReach);
        const TPoint p{x + dx, y + dy};
        // Without the computer player's analysis, deep water stands for the ship's water area.
        const bool sameWater = area >= 0 ? ai.GetWaterArea(p) == area : IsPointInWater(p);
        if (!sameWater || !ship_detail::InsideMap(*map, p.x, p.y) || !ship_detail::PassCellFree(*map, p.x, p.y)) continue;
        if (IsPlaceFree(this, p.x, p.y, radius)) return p;
    }
    return GetPos();
}

// Transport order.

void CZRShip::SetAiTransport(const char* signature, TPoint point) {
    AiTransSig = signature ? signature : "";
    AiTrans = point;
}

void CZRShip::ClearAiTransport() {
    AiTransSig.clear();
    AiTrans = {-1, -1};
}

void CZRShip::ApplyAiTransport() {
    CZRHolder* holder = GetBoardHolder();
    std::vector<uint16_t> passengers;
    // Copied before UnboardAll, which takes the units out of the holder these handles come from.
    if (holder) passengers.assign(holder->GetUnitHandles().begin(), holder->GetUnitHandles().end());
    UnboardAll();
    for (const std::vector<uint16_t>& squad : GetWorld().Ports().ai->CollectUnitSquads(passengers)) {
        for (uint16_t h : squad) {
            CZRUnit* u = FindUnit(h);
            if (!u) continue;
            TCmdArgs args;
            args.pt = AiTrans;
            u->AddCommand(CZRCmd::Create(u, AiTransSig.c_str(), 1, args), true);
            // Orders are given down the squad until a hero has received one; units listed after
            // the hero get none here.
            if (u->dwFlags & kMapObjHero) break;
        }
    }
    ClearAiTransport();
}

// Volleys.

bool CZRShip::UpdateVolley() {
    // Multiplying first keeps the fraction: 3 of 7 aboard gives 3 + 60 / 7 = 11, while 3 / 7 taken
    // first would add nothing. An empty ship gives 3 and a full one 23.
    const int32_t size = 3 + 20 * GetPassengerCount() / GetBoardCapacity();
    // Only a changed size starts a new volley; otherwise the start time and the shots already
    // counted carry on.
    if (size == VolleySize) return false;
    VolleySize = size;
    VolleyStart = Now();
    VolleyShots = 0;
    return true;
}

int32_t CZRShip::GetAttackInterval() const {
    const TShipSettings& s = GetShipSettings();
    const int64_t n = GetPassengerCount();
    // Moves in a straight line from the empty time to the full time: with 3000 and 1000, 5 of 10
    // aboard give 3000 - 5 * 2000 / 10 = 2000. The clamp keeps unusual settings from giving a
    // negative interval.
    const int64_t v = s.EmptyAttackTime - n * (static_cast<int64_t>(s.EmptyAttackTime) - s.FullAttackTime) / GetBoardCapacity();
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
}

// Heroes and their armies.

void CancelHeroArmyBoard(CZRHero* h) {
    if (!h || !h->GetArmy()) return;
    const bool aboard = h->GetHolderShip() != 0xFFFF;
    // Detaching a unit can change the army list being walked, so the walk starts afresh after each
    // one and ends with a pass that finds nobody.
    for (bool detached = true; detached;) {
        detached = false;
        for (uint16_t handle : h->GetArmy()->Handles()) {
            CZRUnit* u = FindUnit(handle);
            // Detaches members on the other side from the hero: ashore when the hero is aboard,
            // aboard when the hero is ashore. Being on any ship counts, not only on the hero's.
            if (u && (u->GetHolderShip() != 0xFFFF) != aboard) {
                u->DetachHero();
                detached = true;
                break;
            }
        }
    }
    // Ashore and waiting for a ship: the hero leaves that ship's queue.
    if (!aboard && h->ShipToBoard != 0xFFFF)
        if (CZRShip* s = FindShip(h->ShipToBoard)) s->CancelUnitBoarding(h);
}

// Saved form.

void CZRShip::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Ship");
    CZRUnit::Persist(stream);
    stream.PersistInt(BuildAnimation, "bBuildAnimation");
    stream.PersistInt(FixVariation, "bFixVariation");
    stream.PersistInt(FixVariationValue, "lFixVariation");
    stream.PersistInt(ShieldUnitCancel, "bShieldUnitCancel");
    // Starts as null when loading, and PersistObjPtr fills it in; when saving it is the ship's
    // present holder.
    CZRHolder* holder = stream.IsLoading ? nullptr : GetBoardHolder();
    PersistObjPtr(holder, stream, "boardHolder");
    if (stream.IsLoading) {
        // The holder belongs to this ship alone: a reference to another owner's holder would give
        // it two owners.
        if (holder && (holder->GetShipHandle() != m_Handle || holder->GetSettlementHandle() != 0xFFFF ||
                       (BoardHolder != 0xFFFF && BoardHolder != holder->GetHandle()))) {
            stream.RefuseObject(holder);
            throw CZRPersistException(ERR_INVALIDFORMAT);
        }
        BoardHolder = holder ? static_cast<uint16_t>(holder->GetHandle()) : 0xFFFF;
    }
    stream.PersistInt(BuildFrame, "BuildFrame");
    stream.PersistPoint(AiTrans, "aitrans");
    stream.PersistString(AiTransSig, "aitranssig");
    stream.PersistEmbedded(UnitsToBoard, "unitstoboard");
    if (stream.IsLoading) {
        UnitsToBoard.SetOwned(true);
        // Each unit waits once.
        std::deque<uint16_t> unique;
        // The first place in the queue is kept: 7, 9, 7 becomes 7, 9.
        for (uint16_t h : UnitsToBoard.Handles())
            if (std::find(unique.begin(), unique.end(), h) == unique.end()) unique.push_back(h);
        UnitsToBoard.Handles() = std::move(unique);
        // The default constructor does not read the settings, so the first ship loaded does it for
        // those that follow.
        if (!ShipSettingsRead()) ReadShipSettings();
    }
}

void RegisterShipClass(CZRClassRegistry& registry) {
    // Makes a bare ship without a holder; Persist then fills it in.
    registry.Register(57, CZRShip::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRShip); });
}
