/*
 * Runs short XML scripts through CZRRmScript and checks the layers, tree tables, game object
 * entries, step log and random draws they leave. The fixture swaps the three placement calls for
 * lambdas that log into calls, so most tests see whether a placement was asked for and with what
 * numbers, not what it would put on the map. Run builds a new generator and script each time, so
 * layers and entries do not carry over from one Run to the next, while the world map, the settings
 * and the sync random do.
 */
#include "randommap/random_map_script.h"

#include "engine/core/failure_note.h"
#include "engine/core/random.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace random_map_script_test_detail {

Entity g_DecorEntity;
// Hands out the one shared entity whatever names are asked for and reports success with null, so
// the decor table can be loaded without entity files.
ErrName AnyDecorEntity(const char*, const char*, Entity** out) {
    *out = &g_DecorEntity;
    return nullptr;
}

// Two tree groups with two sub-groups each, one rock group; "Needle" has two types.
const char kDecors[] =
    "[oak]\r\nEntity=t\r\ntype=1\r\nGroup=Forest\r\nSubGroup=Leafy\r\n"
    "[beech]\r\nEntity=t\r\ntype=2\r\nGroup=Forest\r\nSubGroup=Leafy\r\n"
    "[pine]\r\nEntity=t\r\ntype=3\r\nGroup=Forest\r\nSubGroup=Needle\r\n"
    "[fir]\r\nEntity=t\r\ntype=4\r\nGroup=Taiga\r\nSubGroup=Needle2\r\n"
    "[rock]\r\nEntity=t\r\ntype=5\r\nGroup=Rocks\r\nSubGroup=Stones\r\n";

// Adds a loaded decor table and logging placements to the base world. The base constructor has
// already filled settings; gen and script stay null until Run or the test itself makes them.
class ScriptTest : public rmtest::RandomMapTest {
protected:
    // The loader hook is set before the table is loaded, so a load that asks for entities gets the
    // shared one. Both steps are asserted, because the tree and decor tests need the groups of
    // kDecors.
    void SetUp() override {
        world.NewWorldMap(8192, 8192);
        GetWorld().Hooks().decorLoader = AnyDecorEntity;
        ASSERT_TRUE(world.folder.WriteFile("assets/decors/decors.ini", kDecors));
        ASSERT_EQ(GetDecorTable().Load("assets/decors/decors.ini", 1), nullptr);
        // Logs how many entries the block had gathered by the time the placement was asked for.
        placements.placeGameObjects = [this](CZRRmScript& s) {
            calls.push_back("objects " + std::to_string(s.GetEntryCount()));
            return static_cast<ErrName>(nullptr);
        };
        // Logs the cells per side of the layer the script looked up, then r2: a layer of 256 with
        // r2='9' gives "trees 256 9".
        placements.placeTrees = [this](CZRRmScript&, CFractalNoise& layer, const TRmTreeParams& p) {
            calls.push_back("trees " + std::to_string(layer.GetSize()) + " " + std::to_string(p.r2));
            return static_cast<ErrName>(nullptr);
        };
        // Logs the number of decor types found for the group, then max: Rocks has one type, so
        // max='7' gives "decors 1 7".
        placements.placeDecors = [this](CZRRmScript&, const std::vector<uint8_t>& types, const TRmDecorParams& p) {
            calls.push_back("decors " + std::to_string(types.size()) + " " + std::to_string(p.max));
            return static_cast<ErrName>(nullptr);
        };
    }
    // The script was built on *gen, so it goes first. The decor table and the loader hook are
    // reached through global accessors and would otherwise stay set for the tests that follow.
    void TearDown() override {
        script.reset();
        gen.reset();
        GetDecorTable().Reset();
        GetWorld().Hooks().decorLoader = nullptr;
    }

    // Runs a script (the root element added) on a new generator.
    CZRRmScript& Run(const std::string& body) {
        // The old script goes before the generator it was built on is replaced, the same order as
        // in TearDown.
        script.reset();
        gen = std::make_unique<CZRRandomMapGenerator>(*GetWorld().GetMap(), settings, stages);
        script = std::make_unique<CZRRmScript>(*gen, placements);
        // A function that returns a value cannot use ASSERT, so a failure is recorded and the test
        // goes on. RunText returns null even when single steps fail; those errors are found only
        // in the log, which Steps reads.
        EXPECT_EQ(script->RunText("<script>" + body + "</script>"), nullptr);
        // The reference holds until the next Run or TearDown, which destroy the script.
        return *script;
    }
    // "name result" of every step.
    std::vector<std::string> Steps() const {
        std::vector<std::string> out;
        // A null result means success and reads "ok", otherwise the error text follows, so a whole
        // run compares as one list of strings in the order of the steps.
        for (const TRmScriptStep& s : script->GetLog()) out.push_back(s.name + " " + (s.result ? s.result : "ok"));
        return out;
    }
    // The state of the shared random generator. If it is equal before and after a run, the run
    // drew nothing from it.
    static uint32_t Seed() { return GetWorld().State().syncRandom.GetSeed(); }

    // Handed to each script that is built, so a test that wants other placements must replace this
    // before it calls Run.
    TRmScriptPlacements placements;
    // Declared before script, so it is destroyed after it even when TearDown has not reset the
    // two.
    std::unique_ptr<CZRRandomMapGenerator> gen;
    std::unique_ptr<CZRRmScript> script;
};

// With "nothing" undefined the outer block skips a, and the inner ifndef skips b because trees is
// defined from the start. From the inner end on, elements run again although the outer block is
// still open, so c is defined. The upper-case IFDEF and ID show that element and attribute names
// match in either case.
TEST_F(ScriptTest, InnerIfdefEndResumesTheSkippedOuterBlock) {
    CZRRmScript& s = Run(
        "<ifdef id='nothing'><define id='a'/>"
        "<ifndef id='trees'><define id='b'/></ifndef>"
        "<define id='c'/></ifdef>"
        "<IFDEF ID='trees'><define id='d'/></IFDEF>"
        "<ifndef id='trees'><define id='e'/></ifndef>"
        "<ifdef id=''><define id='f'/></ifdef>"
        "<define id='g'/><undef id='g'/><undef id='wildlife'/>");
    EXPECT_FALSE(s.IsDefined("a"));
    EXPECT_FALSE(s.IsDefined("b"));
    EXPECT_TRUE(s.IsDefined("c"));  // the inner end cleared the one skip flag
    EXPECT_TRUE(s.IsDefined("d"));
    EXPECT_FALSE(s.IsDefined("e"));
    EXPECT_TRUE(s.IsDefined("f"));
    EXPECT_FALSE(s.IsDefined("g"));
    EXPECT_FALSE(s.IsDefined("wildlife"));
    EXPECT_TRUE(s.IsDefined("villages"));
}

TEST_F(ScriptTest, TreesSwitchedOffTakeNoDraw) {
    const std::string body =
        "<new-perlin id='f' first-major-oct='1' oct-count='3' persistence='0.5' seed='7'/>"
        "<ifdef id='trees'><PlaceTrees perlin-id='f' r2='9'/></ifdef>";
    // Set before Run, which builds the generator from settings. With this switch on, trees is not
    // defined, so the ifdef skips PlaceTrees.
    settings.switches[9] = 1;  // no_trees
    GetWorld().State().syncRandom.SetSeed(11);
    Run(body);
    EXPECT_TRUE(calls.empty());
    // The layer is still made in this run, but its seed 7 is not zero, so it takes nothing from
    // the sync random either.
    EXPECT_EQ(Seed(), 11u);
    settings.switches[9] = 0;
    Run(body);
    // Without cell-bits the layer uses 5, which gives (8191 >> 5) + 1 = 256 cells a side.
    EXPECT_EQ(calls, (std::vector<std::string>{"trees 256 9"}));
    // A missing layer fails the step before the placement is asked.
    calls.clear();
    Run("<PlaceTrees perlin-id='nope'/>");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Steps(), (std::vector<std::string>{std::string("PlaceTrees ") + ERR_UNKNOWN}));
}

// The side of a layer is (8191 >> cell-bits) + 1 and L is its base-2 logarithm: 6 bits give 128
// and L = 7, 3 bits give 1024 and L = 10. first-major-oct counts octaves from the coarse end,
// first-minor-oct from the fine end.
TEST_F(ScriptTest, NewPerlinSizesOctavesAndSeeds) {
    GetWorld().State().syncRandom.SetSeed(3);
    // Starts from the same seed and repeats the expected draw, so the test can compare states
    // without a written-out number.
    CLcgRandom copy(3);
    CZRRmScript& s = Run(
        "<new-perlin id='a' cell-bits='6' first-major-oct='2' oct-count='9' persistence='0.5' seed='0'/>"
        "<new-perlin id='b' cell-bits='3' first-minor-oct='0' oct-count='2' persistence='0.25' seed='5'/>"
        "<new-perlin id='c' seed='5'/>"
        "<new-perlin id='d' cell-bits='0' seed='5'/>"
        "<new-perlin id='e' first-major-oct='13' oct-count='1' seed='5'/>"
        "<new-perlin id='g' first-minor-oct='13' oct-count='1' seed='5'/>");
    // Only the seed 0 drew, once.
    copy.Random(0, 999999);
    EXPECT_EQ(Seed(), copy.GetSeed());
    const CFractalNoise* a = s.FindLayer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetSize(), 128);  // (8191 >> 6) + 1
    // Octaves 2..6 of L = 7: the count is cut to L - first.
    EXPECT_EQ(a->GetWeight(1), 0.0f);
    // The first octave weighs 1 and each later one is multiplied by the persistence: octaves 2 to
    // 6 at 0.5 weigh 1, 0.5, 0.25, 0.125 and 0.0625. The asked count of 9 is cut to 7 - 2 = 5.
    EXPECT_EQ(a->GetWeight(2), 1.0f);
    EXPECT_EQ(a->GetWeight(6), 0.0625f);
    EXPECT_EQ(a->GetWeight(7), 0.0f);
    // Minor octave 0 of L = 10: the finest octave is the last one.
    const CFractalNoise* b = s.FindLayer("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetSize(), 1024);
    // Two octaves that end at the 10th start at the 9th, which weighs 1; the 10th then weighs the
    // persistence, 0.25.
    EXPECT_EQ(b->GetWeight(9), 1.0f);
    EXPECT_EQ(b->GetWeight(10), 0.25f);
    EXPECT_EQ(b->GetWeight(8), 0.0f);
    // Without octaves the grid is constant and normalises to 0.
    const CFractalNoise* c = s.FindLayer("c");
    ASSERT_NE(c, nullptr);
    // ASSERT stops at the first wrong cell; EXPECT could print a message for each of the 256 * 256
    // cells.
    for (int32_t i = 0; i < c->GetSize() * c->GetSize(); ++i) ASSERT_EQ(c->Data()[i], 0.0f);
    // A layer of 8192 per side and octave 13 fail.
    EXPECT_EQ(s.FindLayer("d"), nullptr);
    EXPECT_EQ(s.FindLayer("e"), nullptr);
    EXPECT_EQ(s.FindLayer("g"), nullptr);
    const std::vector<std::string> steps = Steps();
    // Refused steps are logged as well and do not end the script, so six elements give six
    // entries. The size is asserted because the next lines index up to 5.
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[3], std::string("new-perlin ") + ERR_BADPARAMS);
    EXPECT_EQ(steps[4], std::string("new-perlin ") + ERR_BADPARAMS);
    EXPECT_EQ(steps[5], std::string("new-perlin ") + ERR_BADPARAMS);
}

// The cut level is not known beforehand, so the test finds it as the lowest value left in the
// layer. The cut lifts the low cells to that level instead of to 0, hence the check that it is
// above 0.
TEST_F(ScriptTest, CutPerlinLowSurfacePutsThatShareAtTheCut) {
    CZRRmScript& s = Run(
        "<new-perlin id='n' cell-bits='4' first-major-oct='1' oct-count='8' persistence='0.7' seed='99'/>"
        "<cut-perlin id='n' low-surface='0.3'/>");
    const CFractalNoise* n = s.FindLayer("n");
    ASSERT_NE(n, nullptr);
    const int32_t total = n->GetSize() * n->GetSize();
    float lowest = 1.0f;
    for (int32_t i = 0; i < total; ++i) lowest = std::min(lowest, n->Data()[i]);
    int32_t atCut = 0;
    // Cells under the cut all get the same value, so an exact float comparison counts them.
    for (int32_t i = 0; i < total; ++i) atCut += n->Data()[i] == lowest;
    EXPECT_GT(lowest, 0.0f);
    // The layer has 512 * 512 = 262144 cells, so the tolerance allows a share between 0.28 and
    // 0.32, about 5243 cells either way.
    EXPECT_NEAR(static_cast<double>(atCut) / total, 0.3, 0.02);
}

// k is copied from n and inverted, so until it is deleted each cell of k holds 1 - v where n holds
// v. Failing steps stand between good ones to show that the script goes on after them and that
// they leave their layers alone.
TEST_F(ScriptTest, LayerOperationsAndTheirBadParameters) {
    CZRRmScript& s = Run(
        "<new-perlin id='n' cell-bits='6' first-major-oct='1' oct-count='6' persistence='0.5' seed='4'/>"
        "<copy-perlin id='k' from='n'/>"
        "<blur-perlin id='b' src='n' MatSize='2'/>"
        "<invert-perlin id='k'/>"
        "<add-perlin id='sum' src1='n' src2='k' coef='0.5'/>"
        "<mul-perlin id='prod' src1='n' src2='n'/>"
        "<combine-perlin id='mix' src1='n' src2='k' coef='n'/>"
        "<levelize-perlin id='k' levels='0'/>"
        "<blur-perlin id='b2' src='n' MatSize='-1'/>"
        "<scale-perlin id='k' bottom='0.5' top='0.5'/>"
        "<cut-perlin id='k' below='0.6' above='0.6'/>"
        "<add-perlin id='nocoef' src1='n' src2='k'/>"
        "<Window mapsize='8192' players='2'/>"
        "<Window mapsize='8192' players='2' size='1'/>"
        "<water-level height='0.35'/>"
        "<del-perlin id='k'/>"
        "<invert-perlin id='k'/>"
        "<mul-perlin id='x' src1='n' src2='k'/>"
        "<new-perlin id='k' cell-bits='6' seed='1'/>"
        "<invert-perlin id='k'/>");
    const CFractalNoise* n = s.FindLayer("n");
    ASSERT_NE(n, nullptr);
    const float v = *n->At(10, 20);
    // v and 1 - v mixed with the coefficient 0.5 give 0.5 whatever v is, so the seed does not
    // matter here.
    EXPECT_FLOAT_EQ(*s.FindLayer("sum")->At(10, 20), 0.5f);
    EXPECT_FLOAT_EQ(*s.FindLayer("prod")->At(10, 20), v * v);
    // Here the layer n is itself the coefficient: src1 counts by v and src2 by 1 - v, which gives
    // v * v + (1 - v) * (1 - v).
    EXPECT_FLOAT_EQ(*s.FindLayer("mix")->At(10, 20), v * v + (1 - v) * (1 - v));
    EXPECT_NE(s.FindLayer("b"), nullptr);
    EXPECT_EQ(s.FindLayer("b2"), nullptr);
    EXPECT_EQ(s.FindLayer("nocoef"), nullptr);
    EXPECT_EQ(gen->GetWaterLevel(), 0.35f);
    // The bad steps left k as it was (inverted n), until it was deleted and made again.
    ASSERT_NE(s.FindLayer("k"), nullptr);
    // The second k was made without octaves and so is 0 everywhere; the last invert turns that
    // into exactly 1.
    EXPECT_EQ(*s.FindLayer("k")->At(0, 0), 1.0f);
    // In this script ERR_UNKNOWN marks a layer name that is not there, such as k after del-perlin,
    // and ERR_BADPARAMS a value that is missing or that the step cannot use.
    const std::string bad = ERR_BADPARAMS, unknown = ERR_UNKNOWN;
    EXPECT_EQ(Steps(), (std::vector<std::string>{
                           "new-perlin ok", "copy-perlin ok", "blur-perlin ok", "invert-perlin ok", "add-perlin ok",
                           "mul-perlin ok", "combine-perlin ok", "levelize-perlin " + bad, "blur-perlin " + bad,
                           "scale-perlin " + bad, "cut-perlin " + bad, "add-perlin " + bad, "Window " + bad, "Window ok",
                           "water-level ok", "del-perlin ok", "invert-perlin " + unknown, "mul-perlin " + unknown,
                           "new-perlin ok", "invert-perlin ok"}));
}

// A number outside the bounds of its attribute ends the whole run with ERR_OUTOFRANGE, while one
// inside them that the step cannot use fails only that step. MatSize='-1' is of the second kind:
// it lies within -2147483648..256 and gives ERR_BADPARAMS in the test above.
TEST_F(ScriptTest, NumbersBeyondWhatTheMapHoldsRefuseTheScriptWhereTheyStand) {
    // On the map of 8192 units a layer of cell-bits 5 has 256 cells a side.
    const std::pair<const char*, const char*> cases[] = {
        {"<blur-perlin id='b' src='n' MatSize='4096'/>", "<blur-perlin> MatSize=\"4096\" is not in -2147483648..256"},
        {"<blur-perlin id='b' src='n' MatSize='100000'/>", "MatSize=\"100000\""},
        {"<blur-perlin id='b' src='n' MatSize='2147483647'/>", "MatSize=\"2147483647\""},
        {"<TreeGroup name='Forest' weight='2147483647'/>", "weight=\"2147483647\" is not in 0..1000000"},
        {"<TreeGroup name='Forest'><TreeSubGrp name='Leafy' weight='-70'/></TreeGroup>", "weight=\"-70\" is not in 0..1000000"},
        {"<new-perlin id='x' first-minor-oct='3' oct-count='-2147483648'/>", "oct-count=\"-2147483648\" is not in 0..13"},
        {"<cut-perlin id='n' low-surface='nan'/>", "low-surface=\"nan\" is not a finite number"},
        {"<water-level height='1e30'/>", "height=\"1e30\" is not in 0..1"},
        {"<PlaceDecors group='Rocks' tries='2000000000'/>", "tries=\"2000000000\""},
        {"<PlaceGameObjects><GameObj class='Wolf' fade='100'/></PlaceGameObjects>", "fade=\"100\" is not in -8..7"},
    };
    for (const auto& [step, words] : cases) {
        // Built by hand because Run expects RunText to succeed.
        script.reset();
        gen = std::make_unique<CZRRandomMapGenerator>(*GetWorld().GetMap(), settings, stages);
        script = std::make_unique<CZRRmScript>(*gen, placements);
        // Without this, words left by the case before could satisfy the search below.
        ClearFailureNote();
        calls.clear();
        // Layer n is made first, so a missing layer cannot be what stops the step. The
        // invert-perlin and PlaceTrees behind it reveal a run that went on too far.
        const std::string text = std::string("<script><new-perlin id='n' seed='3' first-major-oct='1' oct-count='3' persistence='0.5'/>") +
                                 step + "<invert-perlin id='n'/><PlaceTrees perlin-id='n'/></script>";
        EXPECT_STREQ(script->RunText(text), ERR_OUTOFRANGE) << step;
        EXPECT_NE(FailureNote().find(words), std::string::npos) << FailureNote();
        // Nothing after the refused number runs.
        EXPECT_TRUE(calls.empty()) << step;
        for (const TRmScriptStep& done : script->GetLog()) EXPECT_NE(done.name, "invert-perlin") << step;
    }
}

// Outside stands in no block, and the block of Wrong asks for a map size of 16384 while this map
// has 8192. Neither takes a slot, so C0 lands in slot 0.
TEST_F(ScriptTest, GameObjectEntriesLiveOnlyInActiveBlocks) {
    std::string body = "<GameObj class='Outside'/><PlaceGameObjects mapsize='16384'><GameObj class='Wrong'/></PlaceGameObjects>"
                       "<PlaceGameObjects perlin-id='x'>";
    // One more than the 256 slots: the last entry must fail and leave C255 in slot 255.
    for (int i = 0; i < 257; ++i) body += "<GameObj class='C" + std::to_string(i) + "'/>";
    body += "</PlaceGameObjects>";
    CZRRmScript& s = Run(body);
    EXPECT_EQ(s.GetEntryCount(), 256);
    EXPECT_EQ(s.GetEntry(0).className, "C0");
    EXPECT_EQ(s.GetEntry(255).className, "C255");
    EXPECT_EQ(s.GetLog().back().result, ERR_UNKNOWN);  // the 257th
    // The relief grid exists only once the generator ran: no placement here.
    EXPECT_TRUE(calls.empty());
}

// A later block starts again at slot 0 and sets the numbers anew, but class, SetName and the
// placed points stay when the new element does not give them. So Wolf and Pack survive, while
// mindist goes from 9 to 1500 and water from yes to 0.
TEST_F(ScriptTest, EntrySlotsKeepTheirStringsAndPointsAcrossBlocks) {
    CZRRmScript& s = Run(
        "<PlaceGameObjects><GameObj class='Wolf' SetName='Pack' mindist='9' water='yes'/><GameObj class='Eagle'/>"
        "</PlaceGameObjects>");
    // Put in by hand, since the logging placement records no points.
    s.GetEntry(0).placedPoints.push_back(TPoint{5, 6});
    // Uses the same script object again; Run would build a new one with new slots.
    ASSERT_EQ(s.RunText("<x><PlaceGameObjects><GameObj min='2'/></PlaceGameObjects></x>"), nullptr);
    const TGameObjEntry& e = s.GetEntry(0);
    EXPECT_EQ(s.GetEntryCount(), 1);
    EXPECT_EQ(e.className, "Wolf");
    EXPECT_EQ(e.setName, "Pack");
    EXPECT_EQ(e.minDist, 1500);
    EXPECT_EQ(e.water, 0);
    EXPECT_EQ(e.placedPoints, (std::vector<TPoint>{TPoint{5, 6}}));
}

// min and max win over the per-player pair, which is multiplied by the two players: 2 and 3 become
// 4 and 6. A maximum below the minimum is raised to it, so 4 and 2 give 4 and 4. Numbers are read
// as far as they go: ' +7xyz' is 7, and 'junk' is 0, which is then raised to 7.
TEST_F(ScriptTest, CountsFromMinMaxOrPerPlayer) {
    // The default record has two players.
    struct TCase {
        const char* attrs;
        int32_t min, max;
    } cases[] = {
        {"", 0, 0},
        {"min='3' max='5'", 3, 5},
        {"min='0' max='5'", 0, 5},
        {"min='4' max='2'", 4, 4},
        {"max='6'", 0, 6},
        {"min='2'", 2, 2},
        {"minperplayer='2' maxperplayer='3'", 4, 6},
        {"minperplayer='0' maxperplayer='3'", 0, 6},
        {"minperplayer='3' maxperplayer='1'", 6, 6},
        {"min='1' minperplayer='5' maxperplayer='5'", 1, 1},
        {"min=' +7xyz' max='junk'", 7, 7},
    };
    std::string body = "<PlaceGameObjects>";
    for (const TCase& c : cases) body += std::string("<GameObj class='X' ") + c.attrs + "/>";
    CZRRmScript& s = Run(body + "</PlaceGameObjects>");
    // Asserted because the loop reads one entry per case by index, in the order of the cases.
    ASSERT_EQ(s.GetEntryCount(), static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(s.GetEntry(static_cast<int32_t>(i)).minCount, cases[i].min) << cases[i].attrs;
        EXPECT_EQ(s.GetEntry(static_cast<int32_t>(i)).maxCount, cases[i].max) << cases[i].attrs;
    }
}

// A TreeSubGrp outside an accepted group is logged as ok but adds nothing. A second Forest is
// refused, so the Needle2 inside it is ignored too, and neither Taiga nor the Rocks group of
// weight 0 leaves an entry in the tables.
TEST_F(ScriptTest, TreeTablesTakeGroupsAndSubGroupsInsideGroupsOnly) {
    CZRRmScript& s = Run(
        "<TreeSubGrp name='Leafy'/>"
        "<TreeGroup name='Forest' weight='50'><TreeSubGrp name='Leafy' weight='3'/><TreeSubGrp name='Needle'/>"
        "<TreeSubGrp name='Nope'/><TreeSubGrp name='Leafy'/></TreeGroup>"
        "<TreeGroup name='Forest'><TreeSubGrp name='Needle2'/></TreeGroup>"
        "<TreeGroup name='Taiga'/>"
        "<TreeGroup name='Rocks' weight='0'><TreeSubGrp name='Stones'/></TreeGroup>"
        "<PlaceDecors group='Rocks' max='7'/><PlaceDecors group='Nothing'/>");
    const TRmTreeTables& t = s.GetTrees();
    ASSERT_EQ(t.groups.size(), 1u);
    EXPECT_EQ(t.groups[0].index, 1);
    EXPECT_EQ(t.groups[0].weight, 50);
    EXPECT_EQ(t.groups[0].subCount, 2);
    ASSERT_EQ(t.subGroups.size(), 2u);
    EXPECT_EQ(t.subGroups[0].weight, 3);
    EXPECT_EQ(t.subGroups[0].treeCount, 2);
    // The tables are flat: a group counts its sub-groups, and a sub-group points at its run in
    // trees. Leafy takes places 0 and 1 with types 1 and 2, so Needle starts at 2 with type 3.
    EXPECT_EQ(t.subGroups[1].firstTree, 2);
    EXPECT_EQ(t.trees, (std::vector<uint8_t>{1, 2, 3}));
    // The group Nothing matches no decor: its step is ok, but the placement is not asked for.
    EXPECT_EQ(calls, (std::vector<std::string>{"decors 1 7"}));
    const std::string unknown = ERR_UNKNOWN;
    EXPECT_EQ(Steps(), (std::vector<std::string>{"TreeSubGrp ok", "TreeGroup ok", "TreeSubGrp ok", "TreeSubGrp ok",
                                                 "TreeSubGrp " + unknown, "TreeSubGrp " + unknown, "TreeGroup " + unknown,
                                                 "TreeSubGrp ok", "TreeGroup ok", "TreeGroup ok", "TreeSubGrp ok",
                                                 "PlaceDecors ok", "PlaceDecors ok"}));
}

TEST_F(ScriptTest, DefaultPlacementsAreTheGenerators) {
    // Replaces the logging lambdas with the real placements, before Run hands them to a script.
    placements = GetRmScriptPlacements();
    GetWorld().State().syncRandom.SetSeed(21);
    // A constant layer normalises to 0: no tree, no draw. Rocks are scattered with draws.
    Run("<new-perlin id='f' cell-bits='6' seed='3'/><PlaceTrees perlin-id='f'/>");
    EXPECT_EQ(Seed(), 21u);
    Run("<PlaceDecors group='Rocks' max='3' tries='3'/><PlaceGameObjects/>");
    EXPECT_NE(Seed(), 21u);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"PlaceDecors ok", "PlaceGameObjects ok"}));
    int32_t rocks = 0;
    ZRGridDecor& d = GetWorld().GetMap()->GetDecorGrid();
    // Looks at one point per 64 units, 128 by 128 in all. The low byte of a decor cell is its
    // type, and 5 is the rock of kDecors.
    for (uint32_t y = 0; y < 8192; y += 64)
        for (uint32_t x = 0; x < 8192; x += 64) rocks += (d.Get(x, y) & 0xFF) == 5;
    EXPECT_GE(rocks, 1);
}

// Both numbers need their decimal point: a reader that follows the C locale would stop at it and
// take 0.625 as 0.
TEST_F(ScriptTest, NumbersReadTheSameInACommaDecimalLocale) {
    const std::string body = "<water-level height='0.625'/><new-perlin id='n' cell-bits='6' first-major-oct='1' "
                             "oct-count='4' persistence='0.75' seed='12'/>";
    Run(body);
    const float level = gen->GetWaterLevel();
    const float cell = *script->FindLayer("n")->At(3, 4);
    // A null name only asks for the current locale. The text is copied at once, because a later
    // setlocale may overwrite it.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // tools/bootstrap makes de_DE.UTF-8 where the system has no comma locale.
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        << "no locale with a decimal comma: run tools/bootstrap";
    Run(body);
    // Restored before the checks, since the locale belongs to the whole process and would reach
    // other tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(gen->GetWaterLevel(), level);
    EXPECT_EQ(*script->FindLayer("n")->At(3, 4), cell);
}

// Broken XML and a script file that does not exist must both come back as errors. Run is not used,
// because it expects success.
TEST_F(ScriptTest, ReaderErrorsEndTheRun) {
    gen = std::make_unique<CZRRandomMapGenerator>(*GetWorld().GetMap(), settings, stages);
    CZRRmScript s(*gen, placements);
    EXPECT_NE(s.RunText("<script><new-perlin id='a'></script>"), nullptr);
    EXPECT_NE(RunRandomMapScript(*gen, "data/randommap/none.xml"), nullptr);
}

}  // namespace random_map_script_test_detail
