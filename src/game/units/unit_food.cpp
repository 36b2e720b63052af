// The food search of a hungry unit (unit_food.h).
#include "game/units/unit_food.h"

#include "engine/core/geometry.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/feeder.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/thread_manager.h"

#include <algorithm>

namespace unit_food_detail {

int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }

int32_t RadiusOf(const CZRMapObj* o) {
    const CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    return c ? ClassValue(c->m_radius) : 0;
}

int64_t Dist(TPoint a, int32_t x, int32_t y) {
    const int64_t dx = static_cast<int64_t>(x) - a.x, dy = static_cast<int64_t>(y) - a.y;
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
    return ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq));
}

uint32_t GameNow(const CZRUnit* unit) {
    CZRThreadManager* s = unit->GetScheduler();
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// One search: where it looks from, what it wants and the best sources found so far.
class CFoodSearch {
public:
    CFoodSearch(CZRUnit* unit, CZRScriptObj* searcher) : m_Unit(unit), m_Searcher(searcher) {
        m_From = searcher->GetPos();
        m_SearcherRadius = RadiusOf(searcher);
        const CZRScriptClass* c = unit->GetScriptClass();
        m_Need = c ? std::max(ClassValue(c->m_max_food), 0) : 0;
        m_Reach = static_cast<int64_t>(unit->sight) + kFoodSearchExtraReach;
        const int32_t player = unit->GetPlayer();
        m_Player = player >= 0 && player < kPlayerCount ? player : -1;
        // Players outside the table are nobody's allies.
        m_FriendMask = m_Player >= 0 ? GetWorld().State().players[m_Player].alliedMask & 0xFFFFu : 0;
    }

    void Run(TFoodSearchResult* result) {
        // A searcher off the map (a unit aboard a ship) has no place to look around: the off-map
        // point would reach objects at the map's corner. Aboard, the feeding chain feeds it from
        // the wagons in its holder.
        if (m_Searcher->IsOnMap()) {
            ScanSettlements();
            ScanCircle();
        }
        result->judged = m_Judged;
        result->ration = Take();
    }

private:
    // The stores of the settlements whose owners support the unit's player; a store with enough
    // food does not end this part (the circle walk still runs).
    void ScanSettlements() {
        CZRMap* map = GetCurrentMap();
        if (!map || m_Player < 0) return;
        const TGameState& g = GetWorld().State();
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
            auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
            if (!s) continue;
            const int32_t owner = s->GetPlayer();
            if (owner < 0 || owner >= kPlayerCount) continue;
            if ((g.players[owner].GetRelation(m_Player) & kRelationSupport) == 0) continue;
            for (uint16_t h : s->GetBuildings()) {
                CZRMapObj* o = h != 0xFFFF ? ResolveObjRef({h, 0}) : nullptr;
                if (o && Usable(o)) Judge(o);
            }
        }
    }

    // The objects that carry food around the place; a store with enough food ends the walk.
    void ScanCircle() {
        CZRMap* map = GetCurrentMap();
        if (!map) return;
        const int32_t r = static_cast<int32_t>(std::min<int64_t>(m_Reach, INT32_MAX));
        const TCircleArea circle = TCircleArea::Make(m_From, r);
        map->WalkSlots(circle, kMapObjCarriesFood, [&](CZRGridObj* g) {
            CZRMapObj* o = CZRMapObj::FromGrid(g);
            return Usable(o) && Judge(o);
        });
    }

    // Within reach, owned by an ally, and seen by the searcher.
    bool Usable(CZRMapObj* o) const {
        if (o == m_Unit) return false;
        if ((o->dwFlags & m_FriendMask & 0xFFFFu) == 0) return false;
        const int64_t d = Dist(m_From, o->x, o->y);
        const int32_t r = RadiusOf(o);
        if (d - r > m_Reach) return false;
        return static_cast<int64_t>(m_Searcher->sight) >= d - r - m_SearcherRadius;
    }

    // Weighs the object as a source; answers true for a store with at least the ration.
    bool Judge(CZRMapObj* o) {
        ++m_Judged;
        if (o->dwFlags & kMapObjBuilding) {
            auto* b = ZrCast<CZRBuilding>(o);
            CZRSettlement* s = b ? FindSettlement(b->GetSettlementHandle()) : nullptr;
            CZRWarehouse* w = s ? s->GetWarehouse() : nullptr;
            if (!w) return false;
            const int32_t food = w->GetResource(kResourceFood);
            if (food >= m_Need || !m_Store || food > m_Store->GetResource(kResourceFood)) m_Store = w;
            return food >= m_Need;
        }
        if (auto* wagon = ZrCast<CZRWagon>(o); wagon && wagon->GetType() == kResourceFood) {
            if (!m_Wagon || wagon->GetAmount() > m_Wagon->GetAmount()) m_Wagon = wagon;
            return false;
        }
        if (m_FullUnit) return false;
        auto* u = ZrCast<CZRUnit>(o);
        if (!u || u->IsDead() || u->GetFood() <= 1) return false;
        if (u->GetFood() >= m_Need) {
            m_Donor = u;
            m_FullUnit = true;
        } else if (!m_Donor || u->GetFood() > m_Donor->GetFood()) {
            m_Donor = u;
        }
        return false;
    }

    // Takes the ration from the first source that can give.
    int32_t Take() {
        if (m_Store && m_Store->GetResource(kResourceFood) != 0) return m_Store->TakeResource(m_Need, kResourceFood);
        if (m_Wagon && m_Wagon->GetAmount() != 0) {
            const int32_t ration = std::min(m_Need, m_Wagon->GetAmount());
            m_Wagon->SetAmount(m_Wagon->GetAmount() - ration);
            return ration;
        }
        if (m_Donor) {
            // Never more than half: a unit with 1 food keeps it.
            const int32_t ration = std::clamp(m_Need, 0, m_Donor->GetFood() / 2);
            m_Donor->SetFood(m_Donor->GetFood() - ration);
            return ration;
        }
        return 0;
    }

    CZRUnit* m_Unit;
    CZRScriptObj* m_Searcher;
    TPoint m_From{0, 0};
    int32_t m_SearcherRadius = 0;
    int32_t m_Need = 0;
    int64_t m_Reach = 0;
    int32_t m_Player = -1;
    uint32_t m_FriendMask = 0;
    int32_t m_Judged = 0;
    CZRWarehouse* m_Store = nullptr;
    CZRWagon* m_Wagon = nullptr;
    CZRUnit* m_Donor = nullptr;
    bool m_FullUnit = false;
};

// The catapult whose garrison the unit sits in, or null; `held` tells whether the unit sits in
// a living settlement's garrison at all. A holder or settlement that is gone counts as none.
CZRBuilding* CatapultOfHolder(CZRUnit* unit, bool* held) {
    *held = false;
    if (!unit->InHolder()) return nullptr;
    IZRUnitHolder* holder = FindUnitHolder(unit->GetHolderHandle());
    IZRHolderSettlement* hs = holder ? holder->GetHolderSettlement() : nullptr;
    if (!hs) return nullptr;
    *held = true;
    auto* s = dynamic_cast<CZRSettlement*>(hs);
    CZRBuilding* central = s ? s->GetCentralBuilding() : nullptr;
    return central && dynamic_cast<IZRFoodSearchSite*>(central) ? central : nullptr;
}

}  // namespace unit_food_detail

TFoodSearchResult RunUnitFoodSearch(CZRUnit* unit) {
    using namespace unit_food_detail;
    TFoodSearchResult result;
    if (!unit || !unit->NeedsFood()) return result;

    const uint32_t now = GameNow(unit);
    bool held = false;
    CZRBuilding* catapult = CatapultOfHolder(unit, &held);
    IZRFoodSearchSite* site = catapult ? dynamic_cast<IZRFoodSearchSite*>(catapult) : nullptr;
    if (site && static_cast<int64_t>(now) - site->GetLastFoodSearch() < kFoodSearchSiteInterval) site = nullptr;
    if (held && !site) {
        // A garrison eats from its settlement's store; a catapult's crew waits for its turn.
        ScheduleUnitFoodSearch(unit);
        return result;
    }
    if (unit->GetFood() != 0) return result;

    result.searched = true;
    result.forSite = site != nullptr;
    CFoodSearch search(unit, site ? static_cast<CZRScriptObj*>(catapult) : unit);
    search.Run(&result);

    if (result.ration != 0) {
        unit->SetFood(unit->GetFood() + result.ration);
    } else {
        if (site) site->SetLastFoodSearch(static_cast<int32_t>(now));
        ScheduleUnitFoodSearch(unit);
    }
    if (unit->GetFood() == 0 && unit->GetPlayer() == GetWorld().State().localPlayer)
        ShowObjNotification("army starving", unit);
    return result;
}

void CZRUnit::OnFeedThread() { (void)RunUnitFoodSearch(this); }
