/*
 * Builds random maps on small worlds and compares what is left behind: the list of stage calls,
 * the terrain codes, the height bytes and the seed of the world's synchronised generator. The
 * first three tests run a whole generation with the fixture's settings and stages, which write
 * each call into a list; the later ones call single steps on grids filled by hand. An unchanged
 * seed proves that a step drew nothing, and an equal seed that two runs drew alike. Terrain codes
 * are compared as text, one hexadecimal digit for a 64-unit cell and a newline after each row, so
 * f is 15, still unassigned.
 */
#include "randommap/random_map_generator.h"

#include "engine/core/random.h"
#include "game/map/heights.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/random_map_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace random_map_generator_test_detail {

using rmtest::RandomMapTest;

// Answers a reference, so a test seeds and reads the very stream the generator draws from. Copying
// the result into a variable gives a separate stream that can be advanced without moving the
// world's.
CLcgRandom& Sync() { return GetWorld().State().syncRandom; }

TEST_F(RandomMapTest, RunsTheStagesInOrderAndAssignsEveryTerrainCell) {
    races.resize(2);
    // The fields are player, town template, village template, town point and village point. Player
    // 0 therefore shows up as number 1 in the import calls, and the village (template 4) is
    // stamped before the town (template 3). The second slot has player -1 and leaves no import
    // call.
    races[0] = TRmRaceEntry{0, 3, 4, 1000, 4000, 2600, 4000};
    races[1].player = -1;
    CZRMap* map = world.NewWorldMap(8192, 8192);
    Sync().SetSeed(77);
    {
        CZRRandomMapGenerator gen(*map, settings, stages);
        ASSERT_EQ(gen.Generate(), nullptr);
        EXPECT_EQ(gen.GetSymbols().size(), 12u);
        EXPECT_EQ(gen.GetSymbols().count("shipyards"), 1u);
    }
    const std::vector<std::string> want = {
        "template data/RandomMap/hills.rm.xml", "race points",
        "import 4 at 2600,4000 for 1",          "import 3 at 1000,4000 for 1",
        "influence",                            "script data/randommap/placeobjects.xml",
        "shipyards"};
    EXPECT_EQ(calls, want);
    const std::string codes = Codes(*map);
    std::set<char> seen(codes.begin(), codes.end());
    seen.erase('\n');
    // The digits allowed are the land, band and mountain codes 0 to 6, the two border rings 9 and
    // c, and water d.
    for (char c : seen) EXPECT_NE(std::string("0123456cd9").find(c), std::string::npos) << c;
    EXPECT_EQ(seen.count('f'), 0u);
    EXPECT_EQ(seen.count('d'), 1u);  // the low strip became water
    EXPECT_EQ(seen.count('9'), 1u);

    // The same seed builds the same bytes.
    const std::string heights = Bytes(map->GetTerrain()->GetHeightGrid());
    // Taken before the second run sets the seed again. Equal end seeds show that both runs drew
    // equally far, which equal maps alone would not prove.
    const uint32_t after = Sync().GetSeed();
    CZRMap* again = world.NewWorldMap(8192, 8192);
    Sync().SetSeed(77);
    CZRRandomMapGenerator gen(*again, settings, stages);
    ASSERT_EQ(gen.Generate(), nullptr);
    EXPECT_EQ(Codes(*again), codes);
    EXPECT_EQ(Bytes(again->GetTerrain()->GetHeightGrid()), heights);
    EXPECT_EQ(Sync().GetSeed(), after);
}

TEST_F(RandomMapTest, WithoutShipyardsTheirStageNeverRuns) {
    // Set before the generator is built, because the constructor turns the switches into script
    // symbols.
    settings.switches[4] = 1;  // no_shipyards
    CZRMap* map = world.NewWorldMap(8192, 8192);
    CZRRandomMapGenerator gen(*map, settings, stages);
    ASSERT_EQ(gen.Generate(), nullptr);
    EXPECT_EQ(calls.back(), "script data/randommap/placeobjects.xml");
    EXPECT_EQ(gen.GetSymbols().count("shipyards"), 0u);
}

TEST_F(RandomMapTest, AStageErrorEndsTheGeneration) {
    CZRMap* map = world.NewWorldMap(8192, 8192);
    templateError = ERR_FILENOTFOUND;
    const uint32_t seed = Sync().GetSeed();
    {
        CZRRandomMapGenerator gen(*map, settings, stages);
        EXPECT_EQ(gen.Generate(), ERR_FILENOTFOUND);
    }
    EXPECT_EQ(calls.size(), 1u);
    // No draw is made before the template stage, so a failed template leaves the stream of the
    // game where it was.
    EXPECT_EQ(Sync().GetSeed(), seed);
    const std::string codes = Codes(*map);
    // The constructor has set the cells to 15 and no later step has touched them.
    EXPECT_EQ(codes.find_first_not_of("f\n"), std::string::npos);

    // The built stages read the template first: without its file the generation ends there.
    CZRRandomMapGenerator gen(*map, settings);
    EXPECT_STREQ(gen.Generate(), ERR_PATHNOTFOUND);  // no "data/RandomMap" here
}

TEST_F(RandomMapTest, HeightsClimbAtMostTwentyOneARowButMayDropAtOnce) {
    CZRMap* map = world.NewWorldMap(2048, 2048);
    CZRRandomMapGenerator gen(*map, settings, stages);
    auto relief = CFractalNoise::Create(64);
    // The two conditions are compared with each other: the left half is 1 from row 10 on, the
    // right half is 1 up to row 9. One grid thus holds a rising step and a falling step at the
    // same row.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) *relief->At(x, y) = (x < 32) == (y >= 10) ? 1.0f : 0.0f;
    gen.WriteHeights(*relief);
    ZRGridHeight& h = map->GetTerrain()->GetHeightGrid();
    // Left half: 0 up to row 9, then 1: a ramp of 21 a row reaching 255 on the 13th row.
    for (int32_t r = 9; r <= 23; ++r) {
        // Row 10 gives 21 and row 21 gives 252; row 22 would be 273 and stops at 255.
        const uint32_t want = r < 10 ? 0 : (r < 22 ? static_cast<uint32_t>(21 * (r - 9)) : 255u);
        EXPECT_EQ(h.Get(0, static_cast<uint32_t>(r * 32)), want) << r;
    }
    // Right half: 1 up to row 9, then 0: a cliff.
    EXPECT_EQ(h.Get(40 * 32, 9 * 32), 255u);
    EXPECT_EQ(h.Get(40 * 32, 10 * 32), 0u);
}

TEST_F(RandomMapTest, RaisedPathsReachTheWaterLevelFourCellsAround) {
    auto grid = CFractalNoise::Create(64);
    CZRRandomMapGenerator::RaisePath(*grid, TPoint{320, 640}, TPoint{960, 640}, 0.1f, 4);
    // Cells 10..29 across (the end point's cell 30 is not walked), rows 16..24.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // The last cell walked is 29, and four cells of half width carry the raised strip to
            // column 33. Were the end cell 30 walked too, the strip would reach 34.
            const bool inside = x >= 6 && x <= 33 && y >= 16 && y <= 24;
            EXPECT_EQ(*grid->At(x, y), inside ? 0.1f : 0.0f) << x << "," << y;
        }
    // Higher ground stays; a negative coordinate draws nothing; nor do coinciding points.
    *grid->At(10, 20) = 0.5f;
    CZRRandomMapGenerator::RaisePath(*grid, TPoint{320, 640}, TPoint{960, 640}, 0.2f, 4);
    EXPECT_EQ(*grid->At(10, 20), 0.5f);
    EXPECT_EQ(*grid->At(11, 20), 0.2f);
    auto empty = CFractalNoise::Create(64);
    CZRRandomMapGenerator::RaisePath(*empty, TPoint{-1, 640}, TPoint{960, 640}, 0.2f, 4);
    CZRRandomMapGenerator::RaisePath(*empty, TPoint{500, 500}, TPoint{500, 500}, 0.2f, 4);
    for (int32_t i = 0; i < 64 * 64; ++i) ASSERT_EQ(empty->Data()[i], 0.0f);
}

TEST_F(RandomMapTest, MarkCodeBorderRingsWaterTwice) {
    CZRMap* map = world.NewWorldMap(1024, 1024);
    CZRRandomMapGenerator gen(*map, settings, stages);
    std::vector<std::string> rows(16, std::string(16, '0'));
    for (int32_t r = 4; r < 12; ++r) rows[static_cast<size_t>(r)] = "0000dddddddd0000";
    SetCodes(*map, rows);
    ASSERT_EQ(gen.MarkCodeBorder(9, 13, 1), nullptr);
    // The first call has turned the outermost water cells to 9, so the 8 x 8 block is now 6 x 6.
    // Those 9s count as another code, and radius 2 takes two more cells from each side, leaving 2
    // x 2 of water. The order of the calls matters: the wider ring first would leave a different
    // pattern.
    ASSERT_EQ(gen.MarkCodeBorder(12, 13, 2), nullptr);
    const char* want =
        "0000000000000000\n0000000000000000\n0000000000000000\n0000000000000000\n"
        "0000999999990000\n00009cccccc90000\n00009cccccc90000\n00009ccddcc90000\n"
        "00009ccddcc90000\n00009cccccc90000\n00009cccccc90000\n0000999999990000\n"
        "0000000000000000\n0000000000000000\n0000000000000000\n0000000000000000\n";
    EXPECT_EQ(Codes(*map), want);

    // Each row breaks one limit: a code of 16, a radius of 17, or a value of -1. A refused call
    // must leave the map as it was; radius 16 is the largest accepted.
    struct {
        int32_t a, b, c;
    } refused[] = {{16, 13, 1}, {9, 16, 1}, {9, 13, 17}, {-1, 13, 1}, {9, 13, -1}};
    for (const auto& r : refused) EXPECT_EQ(gen.MarkCodeBorder(r.a, r.b, r.c), ERR_UNKNOWN) << r.a << r.b << r.c;
    EXPECT_EQ(Codes(*map), want);
    EXPECT_EQ(gen.MarkCodeBorder(9, 13, 16), nullptr);
}

TEST_F(RandomMapTest, RidgesNearATownOrVillageAreLeftOut) {
    CZRMap* map = world.NewWorldMap(8192, 8192);
    CZRRandomMapGenerator gen(*map, settings, stages);
    gen.GetRaceEntry(0) = TRmRaceEntry{0, 0, 0, 2000, 2000, 3000, 2000};
    // Ends 2200 units from the village.
    gen.GetRidges() = {TRmRidge{5200, 2000, 6500, 6000}};
    const uint32_t seed = Sync().GetSeed();
    gen.ApplyMountains();
    EXPECT_EQ(Sync().GetSeed(), seed);
    EXPECT_EQ(Codes(*map).find('6'), std::string::npos);

    // The same ridge with the village elsewhere is raised, takes its draws and marks slopes.
    gen.GetRaceEntry(0).villageX = 2500;
    gen.ApplyMountains();
    EXPECT_NE(Sync().GetSeed(), seed);
    EXPECT_NE(Codes(*map).find('6'), std::string::npos);
    EXPECT_EQ(map->GetTerrain()->GetHeightGrid().Get(1000, 1000), 0u);
    uint32_t top = 0;
    for (uint32_t y = 2000; y < 6000; y += 32)
        for (uint32_t x = 5000; x < 6600; x += 32) top = std::max(top, map->GetTerrain()->GetHeightGrid().Get(x, y));
    EXPECT_EQ(top, 255u);
    // A ridge of no length draws nothing.
    gen.GetRidges() = {TRmRidge{7000, 7000, 7000, 7000}};
    const uint32_t before = Sync().GetSeed();
    gen.ApplyMountains();
    EXPECT_EQ(Sync().GetSeed(), before);
}

TEST_F(RandomMapTest, TerrainBandsAndLandCodesTakeOneDrawPerTerrainCell) {
    CZRMap* map = world.NewWorldMap(512, 512);
    CZRRandomMapGenerator gen(*map, settings, stages);
    auto grid = CFractalNoise::Create(16);
    // Terrain row r (two grid rows) holds the value of row r; four bands over 0..1.
    const float values[8] = {0.1f, 0.3f, 0.6f, 1.0f, 1.5f, -0.2f, 0.5f, 0.75f};
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) *grid->At(x, y) = values[y / 2];
    gen.AssignTerrainBands(*grid, 4, 4, 0.0f, 1.0f, false);
    // Bands are 0.25 wide, and a value on an edge goes to the upper band: 0.5 gives 6 and 0.75
    // gives 7. The top value 1.0 stays in the last band, 7, instead of opening a fifth. 1.5 and
    // -0.2 lie outside the range and keep f.
    EXPECT_EQ(Codes(*map), "44444444\n55555555\n66666666\n77777777\nffffffff\nffffffff\n66666666\n77777777\n");

    // Land codes go only to the cells still at 15, one draw each.
    CLcgRandom copy = Sync();
    // Two rows of eight cells are still at 15, hence 16 draws. A draw for a cell that already has
    // a code would make the seeds differ.
    for (int32_t i = 0; i < 16; ++i) copy.Random(0, 99);
    auto land = CFractalNoise::Create(16);
    for (int32_t i = 0; i < 256; ++i) land->Data()[i] = 0.9f;
    gen.AssignLandTerrain(*land, 0.0f, 1.0f);
    EXPECT_EQ(Sync().GetSeed(), copy.GetSeed());
    const std::string codes = Codes(*map);
    // A row takes nine characters with its newline, so the fifth row starts at 36 and 17
    // characters cover it and the sixth.
    EXPECT_EQ(codes.substr(36, 17).find_first_not_of("012\n"), std::string::npos) << codes;
    EXPECT_EQ(codes.find('f'), std::string::npos);
}

TEST_F(RandomMapTest, FlatOnlyBandsSkipCellsWhoseNeighboursDifferInHeight) {
    CZRMap* map = world.NewWorldMap(512, 512);
    CZRRandomMapGenerator gen(*map, settings, stages);
    // Height cells (6, 6) and (7, 7): every height cell of terrain cell (3, 3) is raised or next
    // to a raised one.
    map->GetTerrain()->GetHeightGrid().Set(6 * 32, 6 * 32, 5);
    // Both raised cells lie on one diagonal of the 2 x 2 height cells under terrain cell (3, 3),
    // so the other two each touch a raised one. With (6, 6) alone, (7, 7) would still be flat and
    // the terrain cell would get its code.
    map->GetTerrain()->GetHeightGrid().Set(7 * 32, 7 * 32, 5);
    auto grid = CFractalNoise::Create(16);
    gen.AssignTerrainBands(*grid, 13, 1, 0.0f, 0.05f, true);
    // Its neighbours still have a flat height cell away from the raised ones.
    EXPECT_EQ(Codes(*map), "dddddddd\ndddddddd\ndddddddd\ndddfdddd\ndddddddd\ndddddddd\ndddddddd\ndddddddd\n");
}

TEST_F(RandomMapTest, TheLastOfTwoWorkspaceHoldersFreesIt) {
    CZRMap* map = world.NewWorldMap(512, 512);
    ASSERT_EQ(GetEditWorkspace(), nullptr);
    auto gen = std::make_unique<CZRRandomMapGenerator>(*map, settings, stages);
    TEditWorkspace* ws = GetEditWorkspace();
    ASSERT_NE(ws, nullptr);
    // A second hold on the same workspace: destroying the generator gives up only its own, so the
    // pointer must stay the same until the release below.
    AcquireEditWorkspace();  // the editor's game mode
    gen.reset();
    EXPECT_EQ(GetEditWorkspace(), ws);
    ReleaseEditWorkspace();
    EXPECT_EQ(GetEditWorkspace(), nullptr);
}

}  // namespace random_map_generator_test_detail
