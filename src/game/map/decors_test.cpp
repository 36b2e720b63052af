/*
 * Exercises the decoration table, the decoding of decor values, the pass stamping and the creation
 * of drawables, using entities built in code and a small INI text. The fixture hooks in a loader
 * that serves those entities by name and records each request, so a skipped reload shows as an
 * unchanged count. Each test that needs types loads the table itself for a chosen season. The
 * table holds raw entity pointers, so it is emptied before the entities are freed. For drawing, a
 * fake view put into the world's port records what it is asked to create.
 */
#include "game/map/decors.h"

#include "game/entity/entity.h"
#include "game/entity/zr_grid.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/map_world_test.h"
#include "game/world/ports/decor_view.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace decors_test_detail {

using maptest::CMapWorld;

// Entities by name, made in code; every load is counted.
std::map<std::string, std::unique_ptr<Entity>> g_Entities;
// Names in the order they were asked for, including those that were not found.
std::vector<std::string> g_Loads;

// Ignores the decor file path, so the folder rules of the default loader play no part while this
// one is installed.
ErrName FakeLoader(const char*, const char* name, Entity** out) {
    g_Loads.emplace_back(name);
    auto it = g_Entities.find(name);
    *out = it == g_Entities.end() ? nullptr : it->second.get();
    return *out ? nullptr : ERR_FILENOTFOUND;
}

// The map owns the entity and the returned pointer is only borrowed. Making a second entity of the
// same name frees the first. A duration of 0 leaves the entity without an animation.
Entity* MakeEntity(const char* name, uint32_t animDuration, bool footprint) {
    auto e = std::make_unique<Entity>();
    e->name = name;
    if (animDuration) {
        TEntityAnim& a = e->MakeAnim(2);  // the first animation present need not be the first slot
        a.duration = animDuration;
    }
    if (footprint) {
        // A block of +-48 units round the anchor.
        auto grid = std::make_shared<ZRGrid<16, 1>>(2048, 2048);
        // Seven columns from 968 to 1064, centred on 1016, and seven rows from 984 to 1080,
        // centred on 1032: 49 set cells in all.
        for (uint32_t x = 968; x <= 1064; x += 16)
            for (uint32_t y = 984; y <= 1080; y += 16) grid->Set(x, y, 1);
        e->footprint = grid;
    }
    Entity* raw = e.get();
    g_Entities[name] = std::move(e);
    return raw;
}

// The sections "zero" and "toobig" pair a loadable entity with a type just outside 1 to 255, while
// "lost" pairs a valid type with an entity that is never made. Only "oak" has a winter key and
// only "shrub" an autumn key, so the other seasons show the fallback.
const char kDecorsIni[] =
    "[oak]\r\nEntity=tree\r\nEntity_winter=tree_snow\r\ntype=5\r\nName=Oak\r\nGroup=Trees\r\nSubGroup=Leafy\r\n"
    "[stone]\r\nEntity=rock\r\ntype=7\r\nName=Stone\r\nGroup=Rocks\r\n"
    "[zero]\r\nEntity=rock\r\ntype=0\r\n"
    "[toobig]\r\nEntity=bush\r\ntype=256\r\n"
    "[shrub]\r\nEntity=bush\r\nEntity_autumn=bush_brown\r\ntype=9\r\nName=Green bush\r\n"
    "[lost]\r\nEntity=nothing\r\ntype=11\r\n";

class DecorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These are globals that outlive a test, so leftovers of the previous one would distort
        // the load counts.
        g_Entities.clear();
        g_Loads.clear();
        tree = MakeEntity("tree", 1000, false);
        treeSnow = MakeEntity("tree_snow", 1000, false);
        rock = MakeEntity("rock", 0, true);
        bush = MakeEntity("bush", 400, false);
        GetWorld().Hooks().decorLoader = FakeLoader;
        ASSERT_TRUE(w.folder.WriteFile("assets/decors/decors.ini", kDecorsIni));
    }
    void TearDown() override {
        // The table goes first, while the entities it points to still exist; the hook then returns
        // to null, which selects the default loader.
        GetDecorTable().Reset();
        GetWorld().Hooks().decorLoader = nullptr;
        g_Entities.clear();
    }

    CMapWorld w;
    Entity *tree = nullptr, *treeSnow = nullptr, *rock = nullptr, *bush = nullptr;
};

TEST_F(DecorsTest, TableOfASeasonSkipsTypesOutOfRangeAndMissingEntities) {
    CZRDecorTable& t = GetDecorTable();
    ASSERT_EQ(t.Load("assets/decors/decors.ini", 1), nullptr);
    // Spring has no key of its own in these sections: "Entity" stands in.
    EXPECT_EQ(t.GetEntity(5), tree);
    EXPECT_EQ(t.GetEntity(7), rock);
    EXPECT_EQ(t.GetEntity(9), bush);  // the entity of the skipped type 256 serves again
    EXPECT_EQ(t.GetEntity(0), nullptr);
    EXPECT_EQ(t.GetEntity(11), nullptr);
    // The count covers the three skipped sections too, since it is the number visited and not the
    // number of types gained.
    EXPECT_EQ(t.GetSectionCount(), 6);
    const int types[] = {5, 7, 0, 0, 9, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t.GetSectionType(i), types[i]) << i;
    EXPECT_EQ(t.GetType(5).name, "Oak");
    EXPECT_EQ(t.GetType(5).group, "Trees");
    EXPECT_EQ(t.GetType(5).subgroup, "Leafy");

    // Phases lie within the first animation's duration; an entity without one has all zeros.
    std::set<int32_t> phases;
    for (int32_t p : t.GetType(5).phase) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 1000);
        phases.insert(p);
    }
    // Asks only that the 64 phases are not all equal. Exact values would depend on how far earlier
    // loads have advanced the generator, which Reset does not rewind.
    EXPECT_GT(phases.size(), 1u);
    for (int32_t p : t.GetType(7).phase) EXPECT_EQ(p, 0);
}

TEST_F(DecorsTest, SameSeasonLoadsOnceAndAnotherSeasonReplacesEveryEntity) {
    CZRDecorTable& t = GetDecorTable();
    ASSERT_EQ(t.Load("assets/decors/decors.ini", 3), nullptr);
    EXPECT_EQ(t.GetEntity(5), treeSnow);
    // Six requests at this point, one per section, because the loader runs before the type is
    // checked. The second winter load returns at the season check and adds none.
    const size_t loads = g_Loads.size();
    ASSERT_EQ(t.Load("assets/decors/decors.ini", 3), nullptr);
    EXPECT_EQ(g_Loads.size(), loads);

    // Must exist before the autumn load: with its seasonal key present, "shrub" does not fall back
    // to "Entity" when that entity is missing, and type 9 would be skipped.
    MakeEntity("bush_brown", 0, false);
    ASSERT_EQ(t.Load("assets/decors/decors.ini", 2), nullptr);
    EXPECT_EQ(t.GetSeason(), 2);
    // "oak" has no autumn key, so the snowy tree of the winter load gives way to the plain one.
    EXPECT_EQ(t.GetEntity(5), tree);
    EXPECT_EQ(t.GetEntity(9), g_Entities["bush_brown"].get());
    EXPECT_GT(g_Loads.size(), loads);
}

TEST_F(DecorsTest, MissingFileLeavesTheTableEmpty) {
    CZRDecorTable& t = GetDecorTable();
    ASSERT_EQ(t.Load("assets/decors/decors.ini", 1), nullptr);
    // Asks for another season on purpose. With season 1 still held, the call would return null
    // without opening the file.
    EXPECT_NE(t.Load("assets/decors/none.ini", 3), nullptr);
    EXPECT_FALSE(t.IsLoaded());
    EXPECT_EQ(t.GetEntity(5), nullptr);
}

TEST_F(DecorsTest, EntityNamesStayBesideTheDecorFile) {
    // Puts the default loader back, since the name check under test lives there.
    GetWorld().Hooks().decorLoader = nullptr;
    ASSERT_TRUE(w.folder.WriteFile("assets/decors/stray.ini", "[a]\r\nEntity=../../secret\r\ntype=3\r\n"
                                                              "[b]\r\nEntity=/etc/passwd\r\ntype=4\r\n"));
    CZRDecorTable& t = GetDecorTable();
    // The load as a whole succeeds. Both names contain a slash, so the loader refuses each before
    // it builds a path, and the sections are merely skipped.
    ASSERT_EQ(t.Load("assets/decors/stray.ini", 1), nullptr);
    EXPECT_EQ(t.GetEntity(3), nullptr);
    EXPECT_EQ(t.GetEntity(4), nullptr);
}

TEST_F(DecorsTest, ValueCarriesTypeAndSubPosition) {
    const uint32_t value = 0x0305;
    EXPECT_EQ(value & 0xFF, 5u);
    EXPECT_EQ(GetDecorOffset(value), (TPoint{12, 0}));
    // Entry 0x11 is 17, one row of 16 and one more, at 4 units each way. Entry 0xFF is the last,
    // 15 steps right and 15 down. The low byte plays no part, even when it is 0.
    EXPECT_EQ(GetDecorOffset(0x1100), (TPoint{4, 4}));
    EXPECT_EQ(GetDecorOffset(0xFF07), (TPoint{60, 60}));
}

TEST_F(DecorsTest, StampAndClearFollowTheDecorGrid) {
    ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 1), nullptr);
    CZRMap* map = w.NewWorldMap(1024, 1024);
    ZRGridDecor& decor = map->GetDecorGrid();
    ZRGridPass& pass = map->GetPassGrid();
    // Grid and pass bits are written separately because PutDecorPassBits leaves the decor grid
    // alone, and the later rebuild takes its decorations from the grid.
    decor.Set(512, 512, 0x0007);
    decor.Set(768, 512, 0x0107);  // sub-position 1: 4 units right
    PutDecorPassBits(*map, 0x0007, 512, 512);
    PutDecorPassBits(*map, 0x0107, 768, 512);
    PutDecorPassBits(*map, 0x0005, 256, 256);  // a tree has no footprint
    EXPECT_EQ(pass.Get(512, 512), 1u);
    EXPECT_EQ(pass.Get(772, 512), 1u);
    EXPECT_EQ(pass.Get(256, 256), 0u);

    // The first footprint spans 464 to 560 both ways and lies wholly inside this rectangle. The
    // second begins at x 724, beyond 639, so its bits must survive.
    ClearDecorsInRect(*map, 448, 448, 639, 639);
    EXPECT_EQ(decor.Get(512, 512), 0u);
    EXPECT_EQ(pass.Get(512, 512), 0u);
    EXPECT_EQ(pass.Get(480, 480), 0u);
    EXPECT_EQ(decor.Get(768, 512), 0x0107u);
    EXPECT_EQ(pass.Get(772, 512), 1u);

    // A clear that reaches the other decoration's cell rebuilds the pass bits without it.
    ClearDecorsInRect(*map, 700, 448, 830, 600);
    // The second footprint covers x 724 to 820 and y 464 to 560, again entirely within the cleared
    // rectangle, so none of its bits may remain.
    EXPECT_EQ(decor.Get(768, 512), 0u);
    EXPECT_EQ(pass.Get(772, 512), 0u);
}

// The view of the rebuild: a 256 x 256 window over the map's top left corner.
class CFakeDecorView : public IZRDecorView {
public:
    TRect GetViewRect() override { return TRect{0, 0, 255, 255}; }
    // Covers the whole 1024-unit map, far more than the view, so cells out of view are visited too
    // and have to be rejected by their bounds.
    TRect GetLimitRect() override { return TRect{0, 0, 1023, 1023}; }
    TRect ScreenRectToMap(const TRect& r) override { return r; }
    void DestroyGridDecorVisibles() override { made.clear(); }
    TRect GetDecorBounds(uint32_t value, TPoint origin) override {
        // The empty rectangle stands for a type without an entity, and RectsMeet never accepts it.
        if (!GetDecorTable().GetEntity(value & 0xFF)) return TRect{0, 0, -1, -1};
        // A box of 16 units each way around the cell origin; the sub-position in the high byte is
        // left out, which keeps the expected bounds easy to work out.
        return TRect{origin.x - 16, origin.y - 16, origin.x + 16, origin.y + 16};
    }
    void CreateDecorVisible(uint32_t value, TPoint origin) override { made.emplace_back(value, origin); }
    void InvalidateAll() override {}
    void RedrawAll() override { ++redraws; }

    std::vector<std::pair<uint32_t, TPoint>> made;
    int redraws = 0;
};

TEST_F(DecorsTest, RebuildMakesDrawablesOnlyForLoadedDecorationsInView) {
    ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 1), nullptr);
    CZRMap* map = w.NewWorldMap(1024, 1024);
    map->GetDecorGrid().Set(64, 0, 0x0005);
    map->GetDecorGrid().Set(0, 64, 0x000B);   // type 11 is not loaded: no drawable
    map->GetDecorGrid().Set(256, 128, 0x0009);  // bounds 240..272 meet the view's edge
    map->GetDecorGrid().Set(512, 512, 0x0007);  // outside the view
    CFakeDecorView view;
    view.made.emplace_back(1, TPoint{1, 1});  // an old drawable goes
    {
        // The inner block limits the installation, so the last call of the test runs with no view
        // in the port.
        TZRPortScope<IZRDecorView> installed(GetWorld().Ports().decorView, &view);
        RebuildVisibleDecors(*map);
    }
    // Type 11 drops out through its empty bounds, and the stone at 512 because its bounds begin at
    // 496, past the view's edge at 255. Rows are walked from the top, so the tree at y 0 comes
    // before the bush at y 128.
    ASSERT_EQ(view.made.size(), 2u);
    EXPECT_EQ(view.made[0].first, 0x0005u);
    EXPECT_EQ(view.made[0].second, (TPoint{64, 0}));
    EXPECT_EQ(view.made[1].first, 0x0009u);
    // Without a view nothing happens.
    RebuildVisibleDecors(*map);
}

// After a move only the decorations that meet the view and did not meet the old rectangle get a
// drawable: those that stayed in view keep theirs.
TEST_F(DecorsTest, AMoveMakesDrawablesOnlyForDecorationsThatCameIntoView) {
    ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 1), nullptr);
    CZRMap* map = w.NewWorldMap(1024, 1024);
    map->GetDecorGrid().Set(64, 0, 0x0005);     // in both rectangles: kept
    map->GetDecorGrid().Set(256, 128, 0x0009);  // came into view
    map->GetDecorGrid().Set(192, 192, 0x0007);  // came into view
    map->GetDecorGrid().Set(512, 512, 0x0007);  // outside the view
    CFakeDecorView view;
    {
        TZRPortScope<IZRDecorView> installed(GetWorld().Ports().decorView, &view);
        // The old rectangle is the same window 128 units further up and left. The tree's bounds, x
        // 48 to 80, meet it, while those of the rock at 192 begin at 176, past its edge at 127.
        CreateDecorVisiblesInRect(*map, TRect{0, 0, 1023, 1023}, TRect{-128, -128, 127, 127});
    }
    ASSERT_EQ(view.made.size(), 2u);
    // The bush comes first although it lies further right, because rows are the outer loop and y
    // 128 precedes y 192.
    EXPECT_EQ(view.made[0].second, (TPoint{256, 128}));
    EXPECT_EQ(view.made[1].second, (TPoint{192, 192}));
}

}  // namespace decors_test_detail
