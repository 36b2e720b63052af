// The demo game's map (content/games/Fordvale), loaded the way a game loads it.
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/settlement.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/map_world_test.h"
#include "game/map/terrain.h"
#include "game/map/victory.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "game/queries/query_teardown.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace demo_map_test_detail {

using maptest::CMapWorld;
using maptest::ReadOSFile;

// ZR_SOURCE_DIR has to be a string literal defined by the build. The content is read from the
// source tree, so the working directory does not matter.
const std::string kContent = std::string(ZR_SOURCE_DIR) + "/content";
const std::string kDemo = kContent + "/games/Fordvale/Maps/Fordvale";

class DemoMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders are mounted before the classes and the map are loaded, as both are reached
        // through these paths. A failed ASSERT ends SetUp and keeps the test body from running, so
        // the tests can use the map without checking it again.
        ASSERT_EQ(MountOSFolder("data/", kContent + "/data"), nullptr);
        ASSERT_EQ(MountOSFolder("assets/", kContent + "/assets"), nullptr);
        w.LoadClasses("data/classes");
        w.MountMap(kDemo);
        ASSERT_EQ(MapLoad(kCurrentMapProperties, &settings, true, true), nullptr);
        map = GetCurrentMap();
        ASSERT_NE(map, nullptr);
    }

    CMapWorld w;
    // Filled by MapLoad in SetUp and compared with the map's own size afterwards.
    TMapLoadSettings settings;
    CZRMap* map = nullptr;
};

TEST_F(DemoMapTest, LoadsWithItsTownsVillageAndGroups) {
    EXPECT_EQ(settings.mapWidth, 2048);
    EXPECT_EQ(map->GetWidth(), 2048u);
    std::map<std::string, int> classes;
    int units = 0;
    // Visits each slot of the object grid and follows its chain, so an object is counted once as
    // long as it is linked in a single slot.
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell) {
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                ++classes[o->GetScriptClass()->GetName()];
                if (o->dwFlags & kMapObjUnit) ++units;
            }
    // Compared as a whole map, so an unexpected class fails just as a wrong count does. Archers,
    // hero, soldiers and workers make 2 + 1 + 6 + 4 = 13, the number of units expected below.
    EXPECT_EQ(classes, (std::map<std::string, int>{{"Archer", 2}, {"Barracks", 2}, {"GTownhall", 1}, {"GVillage", 1}, {"Gate", 2},
                                                   {"Hero", 1}, {"House", 5}, {"RTownhall", 1}, {"Soldier", 6},
                                                   {"Tower", 2}, {"Worker", 4}}));
    EXPECT_EQ(units, 13);

    // The expected building counts, 6 + 6 + 2, add up to 14, which is also the number of objects
    // in the class list above that are not units.
    const struct {
        int32_t index, player;
        const char* cls;
        const char* name;
        size_t buildings;
    } towns[] = {{0, 0, "GTownhall", "Greenholm", 6}, {1, 1, "RTownhall", "Redcliff", 6}, {2, 14, "GVillage", "Hilltop", 2}};
    for (const auto& t : towns) {
        // The cast gives null when the settlement is missing or of another class, and the ASSERT
        // stops before it is used.
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(t.index));
        ASSERT_NE(s, nullptr) << t.name;
        EXPECT_EQ(s->GetPlayer(), t.player) << t.name;
        EXPECT_EQ(s->classoffirstbuilding, t.cls);
        EXPECT_EQ(s->name, t.name);
        EXPECT_EQ(s->GetBuildings().size(), t.buildings) << t.name;
    }
    // Fatal on failure, because the handles of one of these groups are read straight afterwards.
    for (const char* g : {"GreenGuard", "RedGuard"}) ASSERT_NE(GetGroupRegistry().FindGroup(g), nullptr) << g;
    EXPECT_EQ(GetGroupRegistry().FindGroup("GreenGuard")->Handles().size(), 3u);
    EXPECT_EQ(GetGroupRegistry().FindGroup("TownHalls2")->Handles().size(), 1u);
    EXPECT_NE(GetNamedObjRegistry().Find("GreenCaptain"), nullptr);
    // Conversations raised the map's script slots.
    EXPECT_EQ(map->GetMaxScripts(), CZRMap::kScriptSlots);
}

// Name and member count of every entry, in walk order.
std::vector<std::pair<std::string, size_t>> Entries(const CZRNameRegistry& reg) {
    // A vector of pairs and not a map, so that comparing two results also compares the order of
    // the walk.
    std::vector<std::pair<std::string, size_t>> out;
    reg.ForEachEntry([&](const std::string& name, CZRAQuery* q) { out.emplace_back(name, q->GetList().size()); });
    return out;
}

// Writes the registries into memory and returns the bytes as a copy, which stays valid after the
// stream and its port are gone.
std::string SaveRegistries() {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    // EXPECT is used because the fatal ASSERT forms can only stand in functions that return void.
    EXPECT_EQ(PersistCatch([&] { PersistNameRegistries(save); }), nullptr);
    // The downcast relies on the port attached above being a CZRMemPersistPort.
    return static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
}

TEST_F(DemoMapTest, GroupsAndNamedObjectsStandInTheRegistriesAndSurviveASave) {
    using Entry = std::pair<std::string, size_t>;
    // The lists are in the order of the walk, here alphabetical, and the second number is how many
    // objects each entry holds.
    const std::vector<Entry> groups = {{"Escort", 2}, {"GreenGuard", 3}, {"RedGuard", 3}, {"TownHalls1", 1}, {"TownHalls2", 1}};
    const std::vector<Entry> named = {{"Aldric", 1}, {"GreenCaptain", 1}, {"Mira", 1}, {"RedCaptain", 1}};
    EXPECT_EQ(Entries(GetGroupRegistry()), groups);
    EXPECT_EQ(Entries(GetNamedObjRegistry()), named);
    EXPECT_TRUE(GetTemplateNamedObjRegistry().IsEmpty());
    // Each captain leads its guard and knows its own name; neither is an area.
    for (const char* side : {"Green", "Red"}) {
        CZRNamedObjQuery* captain = GetNamedObjRegistry().FindNamedObj(std::string(side) + "Captain");
        ASSERT_NE(captain, nullptr) << side;
        CZRGroupQuery* guard = GetGroupRegistry().FindGroup(std::string(side) + "Guard");
        ASSERT_NE(guard, nullptr) << side;
        auto* leader = ZrCast<CZRScriptObj>(captain->GetObject());
        ASSERT_NE(leader, nullptr) << side;
        // Position matters: the captain has to be the first handle of the guard, not just one of
        // its members.
        EXPECT_EQ(guard->Handles().front(), leader->GetHandle()) << side;
        EXPECT_EQ(leader->GetName(), std::string(side) + "Captain");
        EXPECT_TRUE(captain->IsValid());
        // The name exists as a named object, but a search for areas must not answer it.
        EXPECT_EQ(FindAreaByName(std::string(side) + "Captain"), nullptr);
    }

    // Saved before the queries are released, so that what is compared after the load is what the
    // stream brought back.
    const std::string bytes = SaveRegistries();
    ReleaseAllQueries();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { PersistNameRegistries(load); }), nullptr);
    EXPECT_EQ(Entries(GetGroupRegistry()), groups);
    EXPECT_EQ(Entries(GetNamedObjRegistry()), named);
    // Saving the reloaded registries must give identical bytes, a stricter check than names and
    // counts because it takes in whatever else was written.
    EXPECT_EQ(SaveRegistries(), bytes);
}

TEST_F(DemoMapTest, TerrainHasWaterCoastAndHill) {
    const ZRGridNibble& types = map->GetTerrain()->GetTerrainGrid();
    const ZRGridHeight& heights = map->GetTerrain()->GetHeightGrid();
    const ZRGridPass& pass = map->GetPassGrid();
    // The river: sand, shallow, deep, deep, shallow, sand across columns 13..18.
    const uint32_t river[] = {2, 12, 13, 13, 12, 2};
    // Cells are 64 units wide, so column 13 starts at x 832 and column 18 at x 1152; row 5 is y
    // 320.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(types.Get((13 + i) * 64, 5 * 64), river[i]) << i;
    // Deep water is edged by blocked cells all along the river; the ford's middle row is free
    // from bank to bank.
    int blocked = 0;
    // Samples every 16 units from x 832 to 1200, 24 points across the six columns.
    for (uint32_t x = 13 * 64; x < 19 * 64; x += 16) {
        // Only summed, since the check below needs some blocked point at y 352, not a certain one.
        // The ford at y 936 is held to 0 at each sample.
        blocked += static_cast<int>(pass.Get(x, 5 * 64 + 32));
        EXPECT_EQ(pass.Get(x, 14 * 64 + 40), 0u) << x;
    }
    EXPECT_GT(blocked, 0);
    EXPECT_EQ(pass.Get(7 * 64 + 32, 16 * 64 + 32), 0u);   // open grass
    // The hill top stands above the plain.
    EXPECT_GT(heights.Get(8 * 64, 24 * 64), heights.Get(8 * 64, 16 * 64) + 40);
    // The mask leaves the type alone, so the tree's sub-position in the high byte is free to
    // change.
    EXPECT_NE(map->GetDecorGrid().Get(0, 0) & 0xFF, 0u);  // a tree in the north-west corner
}

// Saves the freshly loaded map and compares it byte by byte with the source files, so any value
// that loading or saving alters shows up.
TEST_F(DemoMapTest, WrittenBackGivesTheSameFiles) {
    ASSERT_TRUE(w.folder.MakeFolder("out"));
    CZRMapFiles files(*map);
    // The argument is a prefix and not a file name: the grids are expected at "out/terrain"
    // followed by each suffix below.
    ASSERT_EQ(files.Save("out/terrain"), nullptr);
    for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"})
        EXPECT_EQ(w.folder.ReadFile(std::string("out/terrain") + s), ReadOSFile(kDemo + "/terrain" + s)) << s;
    ASSERT_EQ(WriteMapObjXMLFile("out/map.obj.xml"), nullptr);
    EXPECT_EQ(w.folder.ReadFile("out/map.obj.xml"), ReadOSFile(kDemo + "/map.obj.xml"));
}

TEST_F(DemoMapTest, DecorTypesAndTheVictoryScriptLoad) {
    ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 1), nullptr);
    for (uint32_t t = 1; t <= 4; ++t) EXPECT_NE(GetDecorTable().GetEntity(t), nullptr) << t;
    // Kept only to compare addresses after the next load; it is never dereferenced.
    const Entity* spring = GetDecorTable().GetEntity(1);
    // Another season is needed to get past the early return, which would otherwise leave the
    // spring entities in place.
    ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 3), nullptr);
    EXPECT_NE(GetDecorTable().GetEntity(1), spring);  // the snowy tree

    // Assigned through the returned reference before compiling, so that the condition is in place
    // when the scripts are built.
    GetVictoryCondition() = TVictoryCondition{"conquest", "", ""};
    ASSERT_EQ(map->CompileVictoryScripts(), nullptr);
    // Each victory slot must have received a thread, so a single one left empty fails the check.
    for (uint32_t slot = 0; slot < kVictoryScriptSlots; ++slot) EXPECT_NE(map->GetScriptThread(slot), nullptr);
}

}  // namespace demo_map_test_detail
