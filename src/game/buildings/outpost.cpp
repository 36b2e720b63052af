/*
 * Raises an outpost's extra tower buildings and filters its commands. StartScripts only queues a
 * thread entry; OnThread later answers it with CreateFakeTowers and passes other ids to the base
 * class. The towers are therefore made when the scheduler runs, from the position, player and
 * settlement the outpost has at that moment.
 */
#include "game/buildings/outpost.h"

#include "engine/core/geometry.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "game/buildings/building_links.h"
#include "game/buildings/town_hall.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/objects/sc_registry.h"
#include "game/world/world.h"

#include <algorithm>
#include <vector>

ZR_IMPLEMENT_CLASS(CZROutpost, CZRBuilding, "CZROutpost")

namespace outpost_detail {

constexpr int kMaxFakeTowers = 64;

}  // namespace outpost_detail

void CZROutpost::StartScripts() {
    CZRBuilding::StartScripts();
    if (!GetWorld().State().editor) Schedule(kThreadOutpostFakeTowers, 0);
}

void CZROutpost::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadOutpostFakeTowers) CreateFakeTowers();
    else CZRBuilding::OnThread(entry);
}

CZRMapObj* CZROutpost::Clone() {
    auto* o = new CZROutpost(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

bool CZROutpost::IsCmdEnabled(uint32_t id) {
    if (TributeSwitchDisables(this, id)) return false;
    return CZRBuilding::IsCmdEnabled(id);
}

void CZROutpost::CreateFakeTowers() {
    if (GetWorld().State().editor) return;
    CZRMap* map = GetCurrentMap();
    const Entity* e = GetEntity();
    if (!map || !e) return;
    std::vector<TEntityPoint> places;
    for (const TEntityPoint& p : e->points) {
        // The cap counts places collected, not points scanned, so points of other kinds do not use
        // it up.
        if (static_cast<int>(places.size()) >= outpost_detail::kMaxFakeTowers) break;
        if (p.type == kPointFakeTower) places.push_back(p);
    }
    if (places.empty()) return;
    CZRSCRegistry* reg = GetSCRegistry();
    CZRScriptClass* cls = reg ? reg->FindClass("FakeTower") : nullptr;
    if (!cls) {
        // A tower without a class would have neither scripts nor picture: make none.
        LogMessage("No class FakeTower: outpost %u raises no fake towers", GetHandle());
        return;
    }
    const TRect bounds = map->GetBounds();
    TPoint at{x, y};
    PointClampToRect(&at, bounds);
    // Place offsets are in view space, so the outpost's position is projected first, the offsets
    // are added there, and each sum is turned back into a map point.
    const TPoint view = MapToViewPoint(at.x, at.y);
    // The projected map: as wide as the map, its height foreshortened.
    const TRect viewRect{0, 0, static_cast<int32_t>(map->GetWidth()),
                         static_cast<int32_t>(static_cast<int64_t>(map->GetHeight()) * 181 / 256)};
    for (const TEntityPoint& p : places) {
        TPoint v{view.x + p.x, view.y + p.y};
        // An outpost at x 100 with a place at -500 gives view x -400, which is clamped to 0 and
        // still makes a tower on the left edge. A place beyond the right or bottom edge can still
        // fail the bounds test below after clamping.
        PointClampToRect(&v, viewRect);
        const TPoint m = ScreenToMap(v.x, v.y);
        if (m.x < bounds.left || m.x > bounds.right || m.y < bounds.top || m.y > bounds.bottom) continue;
        auto* tower = new CZRBuilding(cls, 1, GetScheduler());
        tower->StartScripts();
        tower->SetPlayer(PlayerIndex);
        tower->SetPos(m, true, true);
        // Without a settlement the tower is still made and keeps its player.
        if (IZRBuildingSettlement* s = GetSettlement()) s->AddBuilding(tower);
    }
}
