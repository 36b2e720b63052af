// rm_stage_test_util.h -- the generator stage tests' world: classes of towns, villages, huts,
// teleports, wolves and shipyards with entities, a settlement template file, the "RandomMap"
// constants, and a generator on a fresh map. Test code only.
#pragma once

#include "engine/core/random.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/obj_grid.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_test_util.h"
#include "randommap/rnd_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rmstage {

// Shared by all tests of a program that includes this header. SetUp resets them each time, so a
// test may change bounds or points without affecting the next one.
inline Entity g_Hall, g_Hut, g_Yard;

// Each pair is a path and the text of that file; SetUp writes them all and then loads the
// "classes" folder. The entity names hall, hut, yard and yard2 must match the names SetUp hands to
// UseClassCompiler. Wolf names no entity, and Stone is a plain CZRScriptObj with the hut's entity,
// which gives tests an object that is not a building.
inline const char* const kStageClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/BaseTownhall.sc.xml",
     "<class id='BaseTownhall' cpp_class='CZRTownHall' entity='hall'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='900' radius='60' selection_radius='90' is_central_building='1' max_units='6'"
     " max_population='40' population='10' settlement_maxgold='1000' settlement_maxfood='1000'"
     " settlement_gold='300' settlement_food='200'/></class>"},
    {"classes/TownHall.sc.xml", "<class id='TownHall' parent='BaseTownhall' cpp_class='CZRTownHall'/>"},
    {"classes/BaseVillage.sc.xml",
     "<class id='BaseVillage' cpp_class='CZRTownHall' entity='hut'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='500' radius='40' is_central_building='1' max_population='20' population='3'/></class>"},
    {"classes/Hamlet.sc.xml", "<class id='Hamlet' parent='BaseVillage' cpp_class='CZRTownHall'/>"},
    {"classes/Hut.sc.xml",
     "<class id='Hut' cpp_class='CZRBuilding' entity='hut'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='300' radius='40' house_pop_bonus='3'/></class>"},
    {"classes/Stone.sc.xml",
     "<class id='Stone' cpp_class='CZRScriptObj' entity='hut'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='300' radius='40'/></class>"},
    {"classes/Teleport.sc.xml",
     "<class id='Teleport' cpp_class='CZRTeleport' entity='hut'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='500' radius='30'/></class>"},
    {"classes/Cave.sc.xml", "<class id='Cave' parent='Teleport' cpp_class='CZRTeleport'/>"},
    // Needs 3000 units of room around it: many a second place of a pair has not.
    {"classes/Portal.sc.xml",
     "<class id='Portal' parent='Teleport' cpp_class='CZRTeleport'><properties radius='10' selection_radius='3000'/></class>"},
    {"classes/Wolf.sc.xml",
     "<class id='Wolf' cpp_class='CZRUnit'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='50' speed='80' radius='12'/></class>"},
    {"classes/BaseShipyard.sc.xml",
     "<class id='BaseShipyard' cpp_class='CZRTownHall' entity='yard'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='500' radius='40' is_central_building='1'/></class>"},
    // Land to the north and water to the south, and the other way round.
    {"classes/RDock.sc.xml",
     "<class id='RDock' parent='BaseShipyard' cpp_class='CZRTownHall'><properties importsettlement='Rome Harbour'/></class>"},
    {"classes/GDock.sc.xml",
     "<class id='GDock' parent='BaseShipyard' cpp_class='CZRTownHall' entity='yard2'>"
     "<properties importsettlement='Gaul Harbour'/></class>"},
};

// Templates in source map units: a town and a village per people, a ruin per people and the two
// harbours.
inline const char kStageTemplates[] =
    "<settlements>\n"
    " <settlement name='Gaul Town 1' maxpopulation='40' classoffirstbuilding='TownHall'>"
    "<scriptobj class='TownHall' x='1000' y='1000'/><scriptobj class='Hut' x='1300' y='1000'/></settlement>\n"
    " <settlement name='Rome Town 1' maxpopulation='40' classoffirstbuilding='TownHall'>"
    "<scriptobj class='TownHall' x='3000' y='1000'/><scriptobj class='Hut' x='3300' y='1000'/></settlement>\n"
    " <settlement name='Gaul Village 1' maxpopulation='20' classoffirstbuilding='Hamlet'>"
    "<scriptobj class='Hamlet' x='1000' y='3000'/></settlement>\n"
    " <settlement name='Rome Village 1' maxpopulation='20' classoffirstbuilding='Hamlet'>"
    "<scriptobj class='Hamlet' x='3000' y='3000'/></settlement>\n"
    " <settlement name='Gaul Ruin' classoffirstbuilding='Hut'><scriptobj class='Hut' x='5000' y='1000'/></settlement>\n"
    " <settlement name='Rome Ruin' classoffirstbuilding='Hut'><scriptobj class='Hut' x='5000' y='3000'/></settlement>\n"
    " <settlement name='Rome Harbour' classoffirstbuilding='RDock'><scriptobj class='RDock' x='5000' y='5000'/></settlement>\n"
    " <settlement name='Gaul Harbour' classoffirstbuilding='GDock'><scriptobj class='GDock' x='3000' y='5000'/></settlement>\n"
    "</settlements>\n";

// Builds the whole constants file from defaults plus the changes given. A change with an empty
// value removes its key, so {"WaterInfSeed", ""} yields a file without that line, while
// {"WaterInfSeed", "50"} replaces the default 30.
inline std::string Constants(const std::map<std::string, std::string>& changes = {}) {
    std::map<std::string, std::string> keys = {
        {"pxBaseVillageDist", "900"}, {"pxVillageDistAdd", "200"}, {"BuildingInfSeed", "40"},
        {"BuildingInfFade", "4"},     {"WaterInfSeed", "30"},      {"WaterInfFade", "5"},
        {"BorderInfSeed", "30"},      {"BorderInfFade", "6"},      {"MountainInfSeed", "20"},
        {"MountainInfFade", "5"},     {"TeleportMinDist", "50"},   {"MinLakeIslandArea", "20"},
        {"SYMinDistSameBound", "40"}, {"SYMinDistDiffBound", "10"}};
    for (const auto& [k, v] : changes) {
        if (v.empty()) keys.erase(k);
        else keys[k] = v;
    }
    // A second section stands before [RandomMap], so a reader has to find the right section and
    // not just the first one.
    std::string s = "[GamePlay]\nExpA=10\n[RandomMap]\n";
    for (const auto& [k, v] : keys) s += k + "=" + v + "\n";
    return s;
}

// Fixture for the stage tests. SetUp prepares files and classes but no map: a test calls Make
// first, and only then may it use map, gen, SetAllCodes, Relief or Objects. The names world,
// settings and stages come from the base fixture.
class StageTest : public rmtest::RandomMapTest {
protected:
    // The order matters: entities are filled before their addresses go to the class compiler, and
    // class files exist before LoadClasses reads them. A failed ASSERT leaves SetUp at once, so
    // the later steps do not run on a half-built world.
    void SetUp() override {
        g_Hall = Entity{};
        g_Hall.bounds = TRect{-100, -80, 100, 80};
        g_Hut = Entity{};
        g_Hut.bounds = TRect{-40, -30, 40, 30};
        g_Yard = Entity{};
        g_Yard.bounds = TRect{-60, -60, 60, 60};
        // One point of type 6 at y -128 and one of type 5 at y 128, on opposite sides of the yard.
        g_Yard.points[0] = TEntityPoint{0, -128, 6};
        g_Yard.points[1] = TEntityPoint{0, 128, 5};
        g_Yard.points[2] = TEntityPoint{64, 0, 1};  // not tested
        // The same yard with the types of its first two points swapped, so a place that suits one
        // harbour has to be turned round to suit the other.
        g_Yard2 = g_Yard;
        g_Yard2.points[0].type = 5;
        g_Yard2.points[1].type = 6;
        for (const auto& f : kStageClasses) ASSERT_TRUE(world.folder.WriteFile(f[0], f[1]));
        world.UseClassCompiler(nullptr, {{"hall", &g_Hall}, {"hut", &g_Hut}, {"yard", &g_Yard}, {"yard2", &g_Yard2}});
        ASSERT_EQ(world.LoadClasses("classes"), nullptr);
        ASSERT_TRUE(world.folder.WriteFile("data/random_map.obj.xml", kStageTemplates));
        WriteConstants();
    }
    // The generator was built on the map and on the base fixture's settings and stages, so it is
    // destroyed before any of those go.
    void TearDown() override { gen.reset(); }

    // Rewrites the whole file from the defaults, so changes do not add up over calls: a second
    // call must repeat the changes of the first if it still wants them.
    void WriteConstants(const std::map<std::string, std::string>& changes = {}) {
        ASSERT_TRUE(world.folder.WriteFile("data/zrConst.ini", Constants(changes)));
    }

    // A generator on a new map of that side with every terrain cell at `code`.
    CZRRandomMapGenerator& Make(uint32_t side, uint32_t code = 0) {
        // The old generator was built on the previous map, so it is dropped before a new map takes
        // that one's place.
        gen.reset();
        map = world.NewWorldMap(side, side);
        // Kept equal to the map's side and set before the generator is constructed with these
        // settings.
        settings.mapsize = static_cast<int32_t>(side);
        gen = std::make_unique<CZRRandomMapGenerator>(*map, settings, stages);
        SetAllCodes(code);
        return *gen;
    }
    void SetAllCodes(uint32_t code) {
        // The grid is addressed in map units with one cell per 64, so a map of side 1024 takes 16
        // x 16 writes.
        ZRGridNibble& t = map->GetTerrain()->GetTerrainGrid();
        for (uint32_t y = 0; y < map->GetHeight(); y += 64)
            for (uint32_t x = 0; x < map->GetWidth(); x += 64) t.Set(x, y, code);
    }
    // A relief grid of the map's size, every cell at v.
    std::unique_ptr<CFractalNoise> Relief(float v) {
        // One sample per 32 map units, so a map of side 1024 asks for 32. Only the width is used,
        // which fits the square maps of Make. The fill below goes by the grid's own GetSize, so it
        // covers whatever size Create gave.
        std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(static_cast<int32_t>(map->GetWidth() / 32));
        std::fill(g->Data(), g->Data() + static_cast<size_t>(g->GetSize()) * static_cast<size_t>(g->GetSize()), v);
        return g;
    }

    // Every object of the map, in the order they were made.
    std::vector<CZRMapObj*> Objects() const {
        // The walk goes cell by cell and down each cell's NextInCell list, which gives an order by
        // position. Sorting by handle afterwards makes the result independent of where the objects
        // stand.
        std::vector<CZRMapObj*> out;
        CZRObjGrid& og = map->GetObjGrid();
        for (int32_t row = 0; row < og.GetRows(); ++row)
            for (int32_t col = 0; col < og.GetCols(); ++col)
                for (CZRGridObj* g = og.GetCell(col, row)->first; g; g = g->NextInCell) out.push_back(CZRMapObj::FromGrid(g));
        std::sort(out.begin(), out.end(), [](CZRMapObj* a, CZRMapObj* b) { return a->GetHandle() < b->GetHandle(); });
        return out;
    }
    // Compares the name of the object's own class, not of its parents: asking for "Teleport" does
    // not return a Cave. Objects without a script class are left out.
    std::vector<CZRMapObj*> ObjectsOf(const std::string& cls) const {
        std::vector<CZRMapObj*> out;
        for (CZRMapObj* o : Objects())
            if (o->GetScriptClass() && o->GetScriptClass()->GetName() == cls) out.push_back(o);
        return out;
    }

    // A reference to the world's live generator, not a copy: seeding it or drawing from it in a
    // test changes what the code under test draws next.
    static CLcgRandom& Sync() { return GetWorld().State().syncRandom; }

    // Unlike the other three entities this one is a member, so each test has its own.
    Entity g_Yard2;
    // Null until Make has run; this fixture does not delete it.
    CZRMap* map = nullptr;
    std::unique_ptr<CZRRandomMapGenerator> gen;
};

}  // namespace rmstage
