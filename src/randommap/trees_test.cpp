#include "game/map/decors.h"
#include "randommap/random_map_script.h"
#include "randommap/rm_stage_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace trees_test_detail {

using rmstage::StageTest;

Entity g_DecorEntity;
ErrName AnyDecorEntity(const char*, const char*, Entity** out) {
    *out = &g_DecorEntity;
    return nullptr;
}

// Group "Forest" with sub-groups "Leafy" (types 1, 2) and "Needle" (3), group "Taiga" with
// "Fir" (4); "Rocks" for decorations (5, 6).
const char kDecors[] =
    "[oak]\nEntity=t\ntype=1\nGroup=Forest\nSubGroup=Leafy\n"
    "[beech]\nEntity=t\ntype=2\nGroup=Forest\nSubGroup=Leafy\n"
    "[pine]\nEntity=t\ntype=3\nGroup=Forest\nSubGroup=Needle\n"
    "[fir]\nEntity=t\ntype=4\nGroup=Taiga\nSubGroup=Fir\n"
    "[rock]\nEntity=t\ntype=5\nGroup=Rocks\n"
    "[stone]\nEntity=t\ntype=6\nGroup=Rocks\n";

const char kGroups[] =
    "<TreeGroup name='Forest' weight='3'><TreeSubGrp name='Leafy' weight='2'/><TreeSubGrp name='Needle' weight='1'/></TreeGroup>"
    "<TreeGroup name='Taiga' weight='1'><TreeSubGrp name='Fir'/></TreeGroup>";

class TreesTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        GetWorld().Hooks().decorLoader = AnyDecorEntity;
        ASSERT_TRUE(world.folder.WriteFile("assets/decors/decors.ini", kDecors));
        ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 1), nullptr);
    }
    void TearDown() override {
        script.reset();
        StageTest::TearDown();
        GetDecorTable().Reset();
        GetWorld().Hooks().decorLoader = nullptr;
    }
    // Runs a script on the generator with the real placements.
    CZRRmScript& Run(const std::string& body) {
        script = std::make_unique<CZRRmScript>(*gen);
        EXPECT_EQ(script->RunText("<script>" + body + "</script>"), nullptr);
        return *script;
    }
    void Fill(int32_t l, int32_t t, int32_t r, int32_t b) {
        CFractalNoise* f = script->FindLayer("f");
        ASSERT_NE(f, nullptr);
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) *f->At(x, y) = 1.0f;
    }
    // The decor types of the map, cell by cell (0: none).
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> out;
        ZRGridDecor& d = map->GetDecorGrid();
        for (uint32_t y = 0; y < map->GetHeight(); y += 64)
            for (uint32_t x = 0; x < map->GetWidth(); x += 64) out.push_back(d.Get(x, y) & 0xFF);
        return out;
    }
    std::unique_ptr<CZRRmScript> script;
};

TEST_F(TreesTest, AFullLayerGroupsTreesAndAnEmptyOneTakesNoDraw) {
    Make(2048);  // 32 x 32 decor cells
    Run(std::string(kGroups) + "<new-perlin id='f' cell-bits='6'/>");
    // The constant layer normalises to 0: below any threshold.
    Sync().SetSeed(5);
    script->RunText("<s><PlaceTrees perlin-id='f' thres='0.5' dens='1'/></s>");
    EXPECT_EQ(Sync().GetSeed(), 5u);
    for (uint32_t t : Types()) EXPECT_EQ(t, 0u);

    Fill(0, 0, 31, 31);
    script->RunText("<s><PlaceTrees perlin-id='f' thres='0.5' dens='1' r1='2' r2='4'/></s>");
    const CZRRandomMapGenerator::TTreeCounts& c = gen->GetTreeCounts();
    EXPECT_EQ(c.placed, 32 * 32);  // density 1 without influence: every candidate stands
    EXPECT_EQ(c.alone, 1);         // only the first has no neighbour
    EXPECT_EQ(c.far, 0);           // every other has its left or upper neighbour at distance 1
    EXPECT_EQ(c.near, 32 * 32 - 1);
    // All copy the first tree's sub-group.
    std::set<uint32_t> kinds;
    for (uint32_t t : Types()) kinds.insert(t);
    EXPECT_TRUE(kinds == std::set<uint32_t>({1u, 2u}) || kinds == std::set<uint32_t>({3u}) || kinds == std::set<uint32_t>({4u}));
    const TRmTreeTables& tables = script->GetTrees();
    int32_t total = 0;
    for (const TRmTreeGroup& g : tables.groups) total += g.placed;
    EXPECT_EQ(total, 32 * 32);
}

TEST_F(TreesTest, SparseTreesDrawGroupsAndSubGroupsByDistance) {
    Make(4096);  // 64 x 64
    Run(std::string(kGroups) + "<new-perlin id='f' cell-bits='6'/>");
    // Single trees: 10 cells apart along a row, and one 3 cells from another.
    for (int32_t x : {0, 10, 20, 23}) *script->FindLayer("f")->At(x, 5) = 1.0f;
    script->RunText("<s><PlaceTrees perlin-id='f' thres='0.5' dens='1' r1='2' r2='4'/></s>");
    const CZRRandomMapGenerator::TTreeCounts& c = gen->GetTreeCounts();
    EXPECT_EQ(c.placed, 4);
    EXPECT_EQ(c.alone, 3);
    EXPECT_EQ(c.far, 1);
    EXPECT_EQ(c.near, 0);
    // With r1 = r2 nothing is a far neighbour.
    Make(4096);
    Run(std::string(kGroups) + "<new-perlin id='f' cell-bits='6'/>");
    for (int32_t x : {0, 10, 20, 23}) *script->FindLayer("f")->At(x, 5) = 1.0f;
    script->RunText("<s><PlaceTrees perlin-id='f' thres='0.5' dens='1' r1='4' r2='4'/></s>");
    EXPECT_EQ(gen->GetTreeCounts().far, 0);
    EXPECT_EQ(gen->GetTreeCounts().near, 1);
}

TEST_F(TreesTest, DrawsPerTreeAndTheFallbackTypeWithoutGroups) {
    // One lone tree with groups: one draw to stand, two to group, two to write (a draw between
    // equal bounds takes nothing from the generator, so every choice here has two ways).
    Make(2048);
    Run("<TreeGroup name='Forest' weight='3'><TreeSubGrp name='Leafy' weight='2'/></TreeGroup>"
        "<new-perlin id='f' cell-bits='6'/>");
    *script->FindLayer("f")->At(7, 9) = 1.0f;
    Sync().SetSeed(77);
    script->RunText("<s><PlaceTrees perlin-id='f' thres='0.5' dens='1'/></s>");
    CLcgRandom copy(77);
    for (int32_t i = 0; i < 5; ++i) copy.Random(0, 9);
    EXPECT_EQ(Sync().GetSeed(), copy.GetSeed());
    const uint32_t cell = map->GetDecorGrid().Get(7 * 64, 9 * 64);
    EXPECT_GE(cell & 0xFF, 1u);
    EXPECT_LE(cell & 0xFF, 2u);

    // Without any group: every tree is type 13, with one draw to stand and one for the variant.
    Make(2048);
    Run("<new-perlin id='f' cell-bits='6'/>");
    *script->FindLayer("f")->At(7, 9) = 1.0f;
    *script->FindLayer("f")->At(20, 9) = 1.0f;
    Sync().SetSeed(78);
    script->RunText("<s><PlaceTrees perlin-id='f' thres='0.5' dens='1'/></s>");
    CLcgRandom again(78);
    for (int32_t i = 0; i < 4; ++i) again.Random(0, 9);
    EXPECT_EQ(Sync().GetSeed(), again.GetSeed());
    EXPECT_EQ(map->GetDecorGrid().Get(7 * 64, 9 * 64) & 0xFF, 13u);
    EXPECT_EQ(map->GetDecorGrid().Get(20 * 64, 9 * 64) & 0xFF, 13u);
}

TEST_F(TreesTest, InfluenceThinsAndStopsTrees) {
    Make(4096);
    Run(std::string(kGroups) + "<new-perlin id='f' cell-bits='6'/>");
    Fill(0, 0, 63, 63);
    gen->ResetInfluence();
    // The left half is over the limit; the right half stands at the limit: half the density.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) gen->SetInfluenceCell(x, y, x < 16 ? 30 : 25, 0);
    script->RunText("<s><PlaceTrees perlin-id='f' thres='0.5' dens='1' inf-max='25'/></s>");
    const std::vector<uint32_t> types = Types();
    int32_t left = 0, right = 0;
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i]) ++((i % 64) < 32 ? left : right);
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 64 * 32 * 4 / 10);
    EXPECT_LT(right, 64 * 32 * 6 / 10);
}

TEST_F(TreesTest, DecorsGoToQuietCellsUpToTheirMaximum) {
    Make(2048);  // 16 x 16 influence cells
    gen->ResetInfluence();
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) gen->SetInfluenceCell(x, y, std::abs(x - 12) + std::abs(y - 3), 0);
    Run("<PlaceDecors group='Rocks' max='5' tries='50' inf-max='0'/>");
    // Every decoration slid down to the one quiet cell, so they share it.
    int32_t placed = 0;
    const std::vector<uint32_t> types = Types();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i]) {
            ++placed;
            EXPECT_EQ(i, size_t{3 * 2 * 32 + 12 * 2});
            EXPECT_TRUE(types[i] == 5 || types[i] == 6);
        }
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(gen->PlaceDecors({5, 6}, TRmDecorParams{7, 50, 0}), 7);
    EXPECT_EQ(gen->PlaceDecors({5, 6}, TRmDecorParams{70, 50, 0}), 50);
    // No quiet cell: nothing after all the tries.
    gen->SetInfluenceCell(12, 3, 1, 0);
    EXPECT_EQ(gen->PlaceDecors({5}, TRmDecorParams{5, 50, 0}), 0);
}

}  // namespace trees_test_detail
