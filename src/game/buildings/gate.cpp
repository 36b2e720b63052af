#include "game/buildings/gate.h"

#include "game/buildings/settlement.h"
#include "game/buildings/settlement_services.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/movement/path_retry.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdlib>
#include <new>

ZR_IMPLEMENT_CLASS(CZRGate, CZRBuilding, "CZRGate")

namespace gate_detail {

constexpr int32_t kCell = 16;
// More saved bits than any passage line across the largest map could hold.
constexpr int32_t kMaxSavedBits = 2 * (32768 / kCell + 1) * 2;

uint32_t Now(const CZRThreadable* o) {
    CZRThreadManager* s = o->GetScheduler();
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// The pass grid bit of cell (cx, cy); cells outside the grid read as blocked and are never
// written.
bool InGrid(const ZRGridPass& g, int32_t cx, int32_t cy) {
    if (!g.HasCells() || cx < 0 || cy < 0) return false;
    const int64_t px = int64_t{cx} * kCell, py = int64_t{cy} * kCell;
    return px < g.GetWidth() && py < g.GetHeight();
}

uint8_t ReadBit(const ZRGridPass& g, int32_t cx, int32_t cy) {
    if (!InGrid(g, cx, cy)) return 1;
    return static_cast<uint8_t>(g.Get(static_cast<uint32_t>(cx * kCell), static_cast<uint32_t>(cy * kCell)));
}

void WriteBit(ZRGridPass& g, int32_t cx, int32_t cy, uint8_t v) {
    if (InGrid(g, cx, cy)) g.Set(static_cast<uint32_t>(cx * kCell), static_cast<uint32_t>(cy * kCell), v ? 1u : 0u);
}

// Creates an object of the named class at the point (a sound or an effect); nothing when the
// class is unknown.
void SpawnNamedAt(const char* className, TPoint p) {
    CZRSCRegistry* reg = GetSCRegistry();
    if (!reg || !reg->FindClass(className)) return;
    CZRMapObj* o = nullptr;
    if (reg->CreateInstance(className, &o) || !o) return;
    o->SetPos(p, true, true);
}

bool ClassIsHeirOf(const CZRMapObj* o, const char* name) {
    const CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    return c && c->IsHeirOf(name);
}

}  // namespace gate_detail

CZRGate::CZRGate(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRBuilding(scriptClass, mostDerived, scheduler) {
    // The building sized the thread array for its own threads; the gate has one more.
    AllocThreadSlots();
}

// Passage.

TPoint CZRGate::GetPassPoint1() {
    const Entity* e = GetEntity();
    if (!e || e->pointCount < 1) return GetPos();
    return TPoint{x + e->points[0].x, y + e->points[0].y};
}

TPoint CZRGate::GetPassPoint2() {
    const Entity* e = GetEntity();
    if (!e || e->pointCount < 2) return GetPos();
    return TPoint{x + e->points[1].x, y + e->points[1].y};
}

std::vector<TPoint> CZRGate::PassageCells(TPoint p1, TPoint p2) {
    // A digital straight line from cell to cell, both ends included; the major axis is x only
    // when its difference is strictly the larger.
    const int32_t x1 = p1.x / gate_detail::kCell, y1 = p1.y / gate_detail::kCell;
    const int32_t x2 = p2.x / gate_detail::kCell, y2 = p2.y / gate_detail::kCell;
    const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const bool xMajor = dx > dy;
    const int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int32_t sx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0), sy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
    std::vector<TPoint> cells;
    cells.reserve(static_cast<size_t>(major) + 1);
    int32_t cx = x1, cy = y1;
    int64_t err = int64_t{major} - 2 * int64_t{minor};
    for (int32_t i = 0; i <= major; ++i) {
        cells.push_back(TPoint{cx, cy});
        if (err <= 0) {
            if (xMajor) cy += sy;
            else cx += sx;
            err += 2 * (int64_t{major} - minor);
        } else {
            err -= 2 * int64_t{minor};
        }
        if (xMajor) cx += sx;
        else cy += sy;
    }
    return cells;
}

void CZRGate::ClearPassable() {
    SavedPass.clear();
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    ZRGridPass& g = map->GetPassGrid();
    for (const TPoint& c : PassageCells(GetPassPoint1(), GetPassPoint2()))
        for (int32_t dy = 0; dy < 2; ++dy) {
            SavedPass.push_back(gate_detail::ReadBit(g, c.x, c.y + dy));
            gate_detail::WriteBit(g, c.x, c.y + dy, 1);
        }
}

void CZRGate::SetPassable() {
    CZRMap* map = GetCurrentMap();
    if (!map) {
        SavedPass.clear();
        return;
    }
    if (!CheckSavedPass()) return;
    ZRGridPass& g = map->GetPassGrid();
    // Consecutive cells of a line share bits (the row below one cell is the next cell's own row
    // on a vertical step), so a shared bit is saved twice, the second time already blocked. The
    // bits go back last saved first: the value a bit had before the first visit is written last.
    const std::vector<TPoint> cells = PassageCells(GetPassPoint1(), GetPassPoint2());
    size_t i = SavedPass.size();
    for (auto c = cells.rbegin(); c != cells.rend(); ++c)
        for (int32_t dy = 1; dy >= 0; --dy) gate_detail::WriteBit(g, c->x, c->y + dy, SavedPass[--i]);
    SavedPass.clear();
}

bool CZRGate::CheckSavedPass() {
    CZRMap* map = GetCurrentMap();
    if (!map) return false;
    const TPoint p1 = GetPassPoint1(), p2 = GetPassPoint2();
    const std::vector<TPoint> cells = PassageCells(p1, p2);
    if (SavedPass.size() == cells.size() * 2) return true;
    // Bits that do not fit the line cannot be written back: the bits under the line are made
    // again from the terrain, the objects and the decorations instead.
    SavedPass.clear();
    const int32_t kCell = gate_detail::kCell;
    const int32_t left = std::min(p1.x, p2.x) / kCell * kCell, right = std::max(p1.x, p2.x) / kCell * kCell + kCell - 1;
    const int32_t top = std::min(p1.y, p2.y) / kCell * kCell, bottom = std::max(p1.y, p2.y) / kCell * kCell + 2 * kCell - 1;
    ClearPassBitsInRect(*map, left, top, right, bottom);
    return false;
}

// Orders.

void CZRGate::OpenNow() {
    if (DamageState == kBuildingBroken || State == 1) return;
    State = 1;
    MoveStarted = 0;
}

void CZRGate::CloseNow() {
    if (DamageState == kBuildingBroken || State == 0) return;
    State = 0;
    MoveStarted = 0;
}

void CZRGate::LookAround(int32_t radius) {
    EnemiesAround = 0;
    FriendsAround = 0;
    CZRMap* map = GetCurrentMap();
    if (!map || radius < 0) return;
    const int64_t r2 = int64_t{radius} * radius;
    const int32_t owner = PlayerIndex;
    map->GetObjGrid().EnumInCircle(x, y, radius, kMapObjUnit, [&](CZRGridObj* cell) {
        auto* u = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(cell));
        if (!u || !(u->dwFlags & kMapObjUnit)) return false;
        const int64_t dx = int64_t{u->x} - x, dy = int64_t{u->y} - y;
        if (dx * dx + dy * dy > r2 || u->IsDead()) return false;
        if (gate_detail::ClassIsHeirOf(u, "Animal") && u->minattack == 0) return false;
        if (gate_detail::ClassIsHeirOf(u, "PeasantAmbient")) return false;
        const int32_t p = u->GetPlayer();
        const bool enemy = p >= 0 && p < kPlayerCount && owner >= 0 && owner < kPlayerCount &&
                           (GetWorld().State().players[p].enemyMask >> owner & 1u);
        if (enemy) {
            // A hidden enemy is not seen from the gate.
            if (!(u->dwFlags & kMapObjHidden)) EnemiesAround = 1;
        } else {
            FriendsAround = 1;
        }
        return false;
    });
}

bool CZRGate::IsInside(CZRUnit* unit) {
    if (!unit || unit->InHolder()) return false;
    CZRSettlement* s = FindSettlement(SettlementHandle);
    CZRBuilding* central = s ? s->GetCentralBuilding() : nullptr;
    if (!central) return false;
    // A survey path: it stops as soon as the gates of the path found are known, so hostile
    // gates are neither closed nor searched round and every crossed gate is listed.
    auto* path = new CZRPathRetry(unit);
    path->SetFlags(path->GetFlags() | CZRPathRetry::kGateSurveyOnly);
    path->SetDest(false, central->x, central->y, 0, 0, nullptr, false);
    const bool inside = path->GetGates().empty();
    delete path;
    return inside;
}

// The grille.

void CZRGate::StartScripts() {
    CZRBuilding::StartScripts();
    if (!GetWorld().State().editor) Schedule(kThreadGateGrille, 0);
}

void CZRGate::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadGateGrille) GrilleStep(entry);
    else CZRBuilding::OnThread(entry);
}

void CZRGate::SpawnSound(bool opening) {
    const int32_t race = PlayerIndex >= 0 && PlayerIndex < kPlayerCount ? GetWorld().State().players[PlayerIndex].race : 0;
    if (opening) gate_detail::SpawnNamedAt(race != 0 ? "RGateOpen" : "GGateOpen", GetPos());
    else gate_detail::SpawnNamedAt(race != 0 ? "RGateClose" : "GGateClose", GetPos());
}

void CZRGate::StartMove(bool opening) {
    MoveStarted = 1;
    MoveStart = static_cast<int32_t>(gate_detail::Now(this));
    MoveFrom = GrilleY;
    MoveDist = opening ? kGrilleTop - GrilleY : GrilleY;
    MoveTime = MoveDist * kFullMoveTime / kGrilleTop;
    PassApplied = opening ? (GrilleY > kGrillePassable) : (GrilleY < kGrillePassable);
    SpawnSound(opening);
}

void CZRGate::GrilleStep(ThreadEntry*) {
    if (!FirstInit) {
        FirstInit = 1;
        PassApplied = 1;
    }
    if (DamageState == kBuildingBroken) {
        Schedule(kThreadGateGrille, kStepTime);
        return;
    }
    const int64_t now = gate_detail::Now(this);
    // A movement shorter than a millisecond arrives at once.
    auto travelled = [&]() -> int64_t {
        if (MoveTime <= 0) return MoveDist;
        return std::max<int64_t>(0, now - MoveStart) * MoveDist / MoveTime;
    };
    if (State == 1 && GrilleY < kGrilleTop) {
        if (!MoveStarted) StartMove(true);
        GrilleY = static_cast<int32_t>(std::min<int64_t>(MoveFrom + travelled(), kGrilleTop));
        if (GrilleY > kGrillePassable) PassApplied = 1;
        UpdateVisual();
        Schedule(kThreadGateGrille, kStepTime);
        return;
    }
    if (State == 0 && GrilleY > 0) {
        if (!MoveStarted) StartMove(false);
        GrilleY = static_cast<int32_t>(std::max<int64_t>(MoveFrom - travelled(), 0));
        if (GrilleY < kGrillePassable) PassApplied = 1;
        UpdateVisual();
        Schedule(kThreadGateGrille, kStepTime);
        return;
    }
    if (State != 0 && State != 1) {
        Schedule(kThreadGateGrille, kStepTime);
        return;
    }
    // Arrived: the behaviour script waits for this.
    MoveStarted = 0;
    if (!IsScriptRunning(0)) ResumeScript(0);
    Schedule(kThreadGateGrille, kIdleStepTime);
}

void CZRGate::UpdateVisual() {
    // The grille is layer 2 of the drawable, drawn grilley units higher; without a map view
    // there is no drawable and only the building's part runs.
    CZRBuilding::UpdateVisual();
}

void CZRGate::OnBroken() {
    // A broken gate stands open for everyone with its grille down: no "broken" command, no fire.
    State = 0;
    GrilleY = 0;
    PassApplied = 1;
    UpdateVisual();
}

CZRMapObj* CZRGate::Clone() {
    auto* o = new CZRGate(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

// Persistence.

void CZRGate::Persist(CZRPersistStream& stream) {
    CZRBuilding::Persist(stream);
    {
        CZRPersistSection section(stream, "gate");
        stream.PersistInt(State, "state");
        stream.PersistInt(GrilleY, "grilley");
        stream.PersistInt(EnemiesAround, "enemiesaround");
        stream.PersistInt(FriendsAround, "friendsaround");
        stream.PersistInt(MoveStart, "vtmovestart");
        stream.PersistInt(MoveTime, "vtmovetime");
        stream.PersistInt(MoveFrom, "cmovestart");
        stream.PersistInt(MoveDist, "cmovedist");
        stream.PersistInt(MoveStarted, "bmovestarted");
        stream.PersistInt(PassApplied, "bPassAplied");
        stream.PersistInt(FirstInit, "bFirstInit");
    }
    if (stream.IsLoading) {
        // The grille's arithmetic relies on these ranges.
        if (GrilleY < 0 || GrilleY > kGrilleTop || MoveDist < 0 || MoveDist > kGrilleTop || MoveTime < 0 ||
            MoveTime > kFullMoveTime || MoveFrom < 0 || MoveFrom > kGrilleTop)
            throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    CZRPersistSection section(stream, "savedpass");
    int32_t count = static_cast<int32_t>(SavedPass.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistInt(count, "count");
    }
    if (stream.IsLoading) {
        CZRPersistPort* port = stream.GetPort();
        if (count < 0 || count > gate_detail::kMaxSavedBits || (port && static_cast<uint64_t>(count) > port->Remaining()))
            throw CZRPersistException(ERR_INVALIDFORMAT);
        SavedPass.assign(static_cast<size_t>(count), 0);
    }
    for (uint8_t& bit : SavedPass) {
        CZRPersistXMLSection obj(stream, "object");
        stream.PersistByte(bit, "gate");
        if (stream.IsLoading) bit = bit ? 1 : 0;
    }
}

// Services.

namespace gate_detail {

class CGatePathServices : public IZRPathGates {
public:
    void ClearPassable(CZRMapObj* gate) override {
        if (CZRGate* g = ZrCast<CZRGate>(gate)) g->ClearPassable();
    }
    void SetPassable(CZRMapObj* gate) override {
        if (CZRGate* g = ZrCast<CZRGate>(gate)) g->SetPassable();
    }
    bool GetPassage(CZRMapObj* gate, TPoint* a, TPoint* b) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        if (!g) return false;
        *a = g->GetPassPoint1();
        *b = g->GetPassPoint2();
        return true;
    }
    bool IsFullyOpen(CZRMapObj* gate) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        return g && g->IsFullyOpen();
    }
    bool IsPassable(CZRMapObj* gate) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        return g && g->IsPassable();
    }
    int32_t GetState(CZRMapObj* gate) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        return g ? g->GetState() : 0;
    }
    int32_t GetEnemiesAround(CZRMapObj* gate) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        return g && g->AreEnemiesAround() ? 1 : 0;
    }
    int32_t GetDamageState(CZRMapObj* gate) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        return g ? g->GetDamageState() : 0;
    }
    bool IsFriendlyTo(CZRMapObj* gate, int32_t player) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        if (!g) return true;
        const int32_t owner = g->GetPlayer();
        // A gate of no player, or a mover of none, is nobody's enemy.
        if (owner < 0 || owner >= kPlayerCount || player < 0 || player >= kPlayerCount) return true;
        return !(GetWorld().State().players[owner].enemyMask >> player & 1u);
    }
    std::string GetMethodName(CZRMapObj* gate) override {
        CZRGate* g = ZrCast<CZRGate>(gate);
        return g ? g->GetMethod() : std::string();
    }
};

CGatePathServices g_PathServices;

}  // namespace gate_detail

bool IsGateObject(CZRMapObj* obj) { return ZrCast<CZRGate>(obj) != nullptr; }

void InstallGateServices() { GetWorld().Hooks().pathGates = &gate_detail::g_PathServices; }

void RegisterGateClass(CZRClassRegistry& registry) {
    registry.Register(56, CZRGate::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRGate); });
}
