// global_ai_game.cpp -- see global_ai_game.h.
#include "ai/global_ai_game.h"

#include "ai/ai_world.h"
#include "ai/catapult_spots.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"

namespace {

// Connects the map analysis with the running game. Settlements and their buildings are turned into
// plain seed data, the analysis is built from that, and the shipyards then get their land and
// water areas written back. This order matters, because the shipyard step looks up GAIKAs that
// BuildMap has made. A load goes through Persist instead and leaves the shipyards alone. Class
// tests go by script class name, and a null class or a name the registry does not know counts as
// no match.
bool Inherits(const CZRScriptClass* cls, const char* name) {
    CZRSCRegistry* reg = GetSCRegistry();
    CZRScriptClass* k = reg ? reg->FindClass(name) : nullptr;
    return cls && k && cls->InheritsFrom(k);
}

}  // namespace

TZRAIMapInput GatherAIMapInput(CZRMap& map) {
    TZRAIMapInput in;
    in.grids.width = map.GetWidth();
    in.grids.height = map.GetHeight();
    in.grids.pass = &map.GetPassGrid();
    in.grids.terrain = map.GetTerrain() ? &map.GetTerrain()->GetTerrainGrid() : nullptr;
    // One entry per settlement number, including those skipped below, so that an index into this
    // list stays the settlement number.
    in.settlements.resize(static_cast<size_t>(map.GetSettlementCount()));
    for (int32_t i = 0; i < map.GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map.GetSettlement(i));
        CZRBuilding* central = s ? s->GetCentralBuilding() : nullptr;
        if (!central) continue;
        TZRAISettlementSeeds& seeds = in.settlements[static_cast<size_t>(i)];
        seeds.centre = central->GetPos();
        const CZRScriptClass* cls = central->GetScriptClass();
        for (const char* k : {"BaseTownhall", "BaseShipyard", "TTent", "BaseVillage", "Outpost"})
            if (Inherits(cls, k)) seeds.seeded = true;
        if (!seeds.seeded) continue;
        for (uint16_t h : s->GetBuildings()) {
            CZRBuilding* b = FindBuilding(h);
            if (!b) continue;
            TZRAIBuildingSeed seed;
            seed.origin = b->GetAccessPoint(false, TPoint{-1, -1});
            seed.central = b == central;
            seed.tower = Inherits(b->GetScriptClass(), "Tower");
            seeds.buildings.push_back(seed);
        }
    }
    return in;
}

void AssignShipyardLSAs(CZRGlobalAI& ai, CZRMap& map) {
    for (int32_t i = 0; i < map.GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map.GetSettlement(i));
        CZRBuilding* central = s ? s->GetCentralBuilding() : nullptr;
        if (!central || !Inherits(central->GetScriptClass(), "BaseShipyard")) continue;
        // A settlement outside the analysis's list gives GAIKA 0, so record 0 is read here.
        // GetGAIKA does not check its index, so the analysis must be built first.
        const uint16_t ground = ai.GetGAIKA(ai.GetSettlementGAIKA(i)).lsa;
        central->SetLsaGround(ground);
        if (!central->AreAccessPointsBuilt()) central->BuildAccessPoints();
        const auto& water = central->GetExitPoints(true).Points();
        if (water.empty()) {
            central->SetLsaWater(0);
            continue;
        }
        // Passing the ground LSA as the excluded one keeps the search from answering with the
        // shipyard's own land area.
        const uint16_t g = ai.FindGAIKANear(water.front().x, water.front().y, true, ground);
        central->SetLsaWater(ai.GetGAIKA(g).lsa);
    }
}

std::unique_ptr<CZRGlobalAI> BuildGlobalAI(CZRMap& map) {
    auto ai = std::make_unique<CZRGlobalAI>();
    ai->BuildMap(GatherAIMapInput(map));
    AssignShipyardLSAs(*ai, map);
    return ai;
}

CZRGlobalAI* GetGlobalAI() { return AIWorld().global.get(); }
void SetGlobalAI(std::unique_ptr<CZRGlobalAI> ai) { AIWorld().global = std::move(ai); }

uint16_t GetObjGAIKA(const CZRGlobalAI& ai, CZRMapObj* obj) {
    if (!obj) return 0;
    TPoint p = obj->GetPos();
    // A negative x is taken as having no position on the map, and a unit then answers with its
    // place. Any other object keeps the negative x and gets GAIKA 0.
    if (p.x < 0)
        if (auto* u = ZrCast<CZRUnit>(obj)) p = u->GetPlace();
    return ai.GetGAIKAAt(p.x, p.y);
}

void LoadGlobalAI(CZRPersistStream& stream, CZRMap& map, bool squadLists) {
    auto ai = std::make_unique<CZRGlobalAI>();
    // The map's extent and the squad list flag steer the read, so both are set before Persist. If
    // that throws, the new object is dropped and SetGlobalAI is never reached.
    ai->SetMapCheck(map.GetWidth(), map.GetHeight(), map.GetSettlementCount());
    ai->SetSquadListsSaved(squadLists);
    ai->Persist(stream);
    SetGlobalAI(std::move(ai));
}
