/*
 * Checks the choice of ambient kinds on plain counts, then the whole path from painted ground to
 * the sound at the head of a channel. The fixture builds a world with 36 samples under a fixed
 * view, an offline manager and short tones. Tests paint water, trees or buildings and call Start;
 * later moves or ended sounds drive the rest. Painting comes before Start because Update does not
 * evaluate an unmoved view again.
 */
#include "sound/terrain_ambience.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "sound/sound_maker.h"
#include "sound/sound_manager.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The view covers the map rectangle (0, 0)-(767, 767): less the margin, 6 x 6 samples at
// 192 + 64 i.
TSoundView g_AmbView{TRect{0, 0, 767, 542}, TRect{0, 0, 767, 767}};
// The rectangle stays put whatever position Update gets, so a changed position triggers a fresh
// evaluation of the same ground.
bool FakeAmbView(TSoundView* out) {
    *out = g_AmbView;
    return true;
}

// Rows of six: i = 20 gives column 2 and row 3, the point (320, 384). Indexes 0 to 35 cover the
// samples.
TPoint AmbSample(int i) { return TPoint{192 + 64 * (i % 6), 192 + 64 * (i / 6)}; }

const char kAmbConfig[] = "[SoundChannels]\r\nMusic=1\r\nAmbient=1\r\nAmbient2=1\r\nUI=1\r\n";
// Short enough to end within one mix: even at 48000 Hz, 4096 frames last about 0.085 s.
const char kAmbTone[] = "sound rate=22050 channels=1 length=0.05\ntone freq=440 at=0 length=0.05 amp=0.5\n";
const char* const kAmbNames[] = {"AmbientForestspring", "AmbientPlainsspring", "AmbientSeaspring", "SoundForestspring",
                              "SoundPlainsspring",   "SoundSeaspring",      "HutLoop",          "HutShot"};

// A class with ambient sounds and one without.
const char* const kAmbClasses[][2] = {
    {"classes/Hut.sc.xml",
     "<class id=\"Hut\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties ambient_sound1=\"HutLoop\" ambient_sound2=\"HutShot\"/></class>"},
    {"classes/Wall.sc.xml", "<class id=\"Wall\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"s/idle.zs", "// void, Obj this\nSleep(100000);\n"},
};

class TerrainAmbienceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved first, since TearDown puts it back even when an assertion below ends SetUp early.
        m_OldView = SetSoundViewSource(FakeAmbView);
        std::string bytes, error;
        ASSERT_TRUE(MakeSound(kAmbTone, "tone.ogg", &bytes, &error)) << error;
        // Every entity plays a file of its own name, so the channel tells what it plays.
        for (const char* n : kAmbNames) {
            world.WriteFile(std::string("sounds/") + n + ".ogg", bytes);
            world.WriteFile(std::string("data/sound entities/") + n + ".xml",
                            std::string("<entity><sound file='sounds/") + n + ".ogg' frequency='100'/></entity>");
        }
        world.WriteFile("Config.ini", kAmbConfig);
        ASSERT_EQ(world.SetupScripts(), nullptr);
        world.WriteFiles(kAmbClasses);
        world.UseClassCompiler();
        ASSERT_EQ(world.LoadClasses("classes"), nullptr);
        ASSERT_EQ(world.RegisterClasses(), nullptr);
        map = world.MakeMap(TRect{0, 0, 2047, 2047});
        GetWorld().State().localPlayer = 0;
        map->GetExploration()->SetState(TPoint{0, 0}, 0, 3);  // player 0 has explored the view's slot

        TDecorSoundNames names[256] = {};
        // The strings may be local because BuildTreeTable keeps marks, not pointers. Type 5
        // becomes the only tree.
        const std::string oak = "Oak tree", stone = "Stone";
        names[5] = TDecorSoundNames{&oak, nullptr, nullptr};
        names[6] = TDecorSoundNames{&stone, nullptr, nullptr};
        ASSERT_EQ(BuildTreeTable(names), 1);

        // Config.ini must be written by now, as it decides the manager's channels, and the
        // ambience looks those up in its constructor.
        manager = std::make_unique<CZRSoundManager>(TSoundOutput{TSoundOutput::kOffline, "", ""});
        ambience = std::make_unique<CZRTerrainAmbience>(manager.get());
        ambience->SetSeason("spring");
        ambience->SetRandomSource([this] { return &random; });
    }
    void TearDown() override {
        for (CZRMapObj* o : objects) delete o;
        // The ambience goes before the manager because its destructor calls it. The buildings can
        // go earlier still: the ambience keeps copies of their sound names, not the objects.
        ambience.reset();
        manager.reset();
        SetSoundViewSource(m_OldView);
    }
    void Water(int from, int count) {
        for (int i = from; i < from + count; ++i) {
            const TPoint p = AmbSample(i);
            map->GetTerrain()->GetTerrainGrid().Set(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), 13);
        }
    }
    void Trees(int from, int count, uint32_t type = 5) {
        for (int i = from; i < from + count; ++i) {
            const TPoint p = AmbSample(i);
            // The 0x0300 lies outside the low byte, so the trees are counted only because the
            // sampling masks the cell down to its type.
            map->GetDecorGrid().Set(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), 0x0300 | type);
        }
    }
    CZRMapObj* Building(const char* cls, TPoint p) {
        auto* o = new CZRMapObj(world.Class(cls), 1);
        o->dwFlags = kMapObjBuilding;
        o->SetPos(p, false, false);
        objects.push_back(o);
        return o;
    }
    // Reads the head of the channel's list; a missing or silent channel gives an empty text, so
    // silence can be compared like a name.
    std::string Playing(uint16_t channel) const {
        const CMusicChannel* c = manager->GetChannel(channel);
        return c && c->Sounds() ? c->Sounds()->Name() : "";
    }
    std::string Loop() const { return Playing(ambience->GetAmbientChannel()); }
    std::string OneShot() const { return Playing(ambience->GetAmbient2Channel()); }
    std::set<std::string> OneShots(int plays) {
        std::set<std::string> seen;
        for (int i = 0; i < plays; ++i) {
            ambience->PlayOneShot();
            seen.insert(OneShot());
        }
        return seen;
    }

    zrtest::CTestWorld world;
    CZRMap* map = nullptr;
    std::unique_ptr<CZRSoundManager> manager;
    std::unique_ptr<CZRTerrainAmbience> ambience;
    CLcgRandom random{99};
    std::vector<CZRMapObj*> objects;
    TSoundViewSource m_OldView = nullptr;
};

}  // namespace

TEST(AmbienceKinds, TheSixRows) {
    struct Case {
        int32_t sea, tree, unexplored;
        int32_t loop, oneShot;
    };
    // The rows sit close to the limits: 31 sea samples win over 20 trees, while at 30 the 10 trees
    // win. 15 sea and 9 tree samples miss both limits, but more than 4 trees still give a forest
    // loop, with plains one-shots.
    const Case cases[] = {
        {40, 20, 28, kAmbientNone, kAmbientNone},     // more than 3/4 of 36 unexplored
        {0, 0, 27, kAmbientPlains, kAmbientPlains},   // exactly 3/4: heard
        {31, 20, 0, kAmbientSea, kAmbientSea},
        {30, 10, 0, kAmbientForest, kAmbientForest},
        {20, 8, 0, kAmbientSea, kAmbientForest},
        {20, 4, 0, kAmbientSea, kAmbientPlains},
        {15, 9, 0, kAmbientForest, kAmbientPlains},
        {15, 4, 0, kAmbientPlains, kAmbientPlains},
    };
    for (const Case& c : cases) {
        // 9 is no kind, so an output left unwritten fails the comparison.
        int32_t loop = 9, oneShot = 9;
        ChooseAmbientKinds(TAmbienceCounts{c.sea, c.tree, c.unexplored, 36}, &loop, &oneShot);
        EXPECT_EQ(loop, c.loop) << c.sea << "/" << c.tree << "/" << c.unexplored;
        EXPECT_EQ(oneShot, c.oneShot) << c.sea << "/" << c.tree << "/" << c.unexplored;
    }
}

TEST(AmbienceKinds, TreesAndBushesByName) {
    const std::string texts[] = {"Oak tree", "Treeline", "Bushes", "a bush", "TREE", "Street", "Stone", "tre"};
    TDecorSoundNames names[256] = {};
    // Types 1 to 8 take the texts and type 0 stays null throughout. "a bush" stands in two fields
    // but marks its type once. Five marks result: "Street" counts for its inner "tree", "TREE"
    // does not.
    for (int i = 0; i < 8; ++i) names[i + 1] = TDecorSoundNames{nullptr, i == 3 ? &texts[i] : nullptr, &texts[i]};
    EXPECT_EQ(BuildTreeTable(names), 5);
    const bool marked[] = {true, true, true, true, false, true, false, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(IsTreeDecorType(static_cast<uint32_t>(i + 1)), marked[i]) << texts[i];
    EXPECT_FALSE(IsTreeDecorType(0));
    // The low byte of 300 is 44, but the range check answers false instead of wrapping.
    EXPECT_FALSE(IsTreeDecorType(300));
}

// 20 water and 8 tree samples: the sea loop, with sea or forest one-shots.
TEST_F(TerrainAmbienceTest, SeaBesideAFewTrees) {
    Water(0, 20);
    Trees(20, 8);
    ambience->Start(0, 0);
    EXPECT_EQ(ambience->GetCounts().sea, 20);
    EXPECT_EQ(ambience->GetCounts().tree, 8);
    EXPECT_EQ(ambience->GetCounts().cells, 36);
    EXPECT_EQ(Loop(), "sounds/AmbientSeaspring.ogg");
    // 20 sea samples pass the limit of 15 and 8 trees stay under 10. Each draw picks one of the
    // two kinds, and 40 draws from the fixed seed show both.
    EXPECT_EQ(OneShots(40), (std::set<std::string>{"sounds/SoundSeaspring.ogg", "sounds/SoundForestspring.ogg"}));
}

TEST_F(TerrainAmbienceTest, ManyTreesAreAForest) {
    Trees(0, 12);
    Trees(12, 10, 6);  // stones are no trees
    ambience->Start(0, 0);
    // Counting the stones would give 22. The loop would be forest either way, so it is the count
    // that tells them apart.
    EXPECT_EQ(ambience->GetCounts().tree, 12);
    EXPECT_EQ(Loop(), "sounds/AmbientForestspring.ogg");
    EXPECT_EQ(OneShots(20), (std::set<std::string>{"sounds/SoundForestspring.ogg"}));
}

// Moving the view by one unit evaluates again; a view that stays evaluates nothing. Over
// unexplored ground both chains stop.
TEST_F(TerrainAmbienceTest, ScrollingEvaluatesAndUnexploredGroundIsSilent) {
    Trees(0, 12);
    ambience->Start(0, 0);
    // Start reaches Evaluate twice, through Update and PlayOneShot, but the first run clears
    // m_Dirty and the second returns uncounted.
    EXPECT_EQ(ambience->GetEvaluations(), 1u);
    for (int i = 0; i < 3; ++i) ambience->Update(0, 0);
    EXPECT_EQ(ambience->GetEvaluations(), 1u);
    ambience->Update(1, 0);
    EXPECT_EQ(ambience->GetEvaluations(), 2u);
    ambience->Update(1, 1);
    EXPECT_EQ(ambience->GetEvaluations(), 3u);
    EXPECT_EQ(Loop(), "sounds/AmbientForestspring.ogg");
    EXPECT_NE(OneShot(), "");

    GetWorld().State().localPlayer = 1;  // who has explored nothing
    // The new player has no effect until the view moves. All 36 samples are then unexplored, over
    // the limit of 27.
    ambience->Update(2, 1);
    EXPECT_EQ(ambience->GetCounts().unexplored, 36);
    EXPECT_EQ(ambience->GetLoopKind(), kAmbientNone);
    EXPECT_EQ(Loop(), "");
    EXPECT_EQ(OneShot(), "");
}

// The nearest visible building whose class names ambient sounds wins over any ground.
TEST_F(TerrainAmbienceTest, AnAmbientBuildingWins) {
    Water(0, 36);
    Building("Wall", TPoint{384, 384});  // nearest, but silent
    Building("Hut", TPoint{500, 500});
    Building("Hut", TPoint{900, 900});  // outside the sampled rectangle
    // The sampled rectangle has its centre at (383, 383), so the Wall is at squared distance 2 and
    // the nearer Hut at 117 * 117 * 2 = 27378. The Wall is dropped before distances are compared,
    // as neither its class nor a settlement gives it a loop.
    ambience->Start(0, 0);
    EXPECT_EQ(ambience->GetLoopKind(), kAmbientBuilding);
    EXPECT_EQ(Loop(), "sounds/HutLoop.ogg");
    EXPECT_EQ(OneShot(), "sounds/HutShot.ogg");
}

// The ends of the ambient sounds start the next ones: the loop plays on while the view stays.
TEST_F(TerrainAmbienceTest, EndsRestartTheChains) {
    Water(0, 36);
    ambience->Start(0, 0);
    // The next loop has the same name, so the segment is what tells the two sounds apart.
    const uint64_t first = manager->GetChannel(ambience->GetAmbientChannel())->Sounds()->Segment();
    std::vector<int16_t> out(4096 * 2);
    manager->Mixer()->Mix(out.data(), 4096);  // longer than the 0.05 s sounds
    // The view has not moved since Start, so the chains go on with the stored kinds and no new
    // evaluation.
    manager->DeliverNotifications();
    const CMusicSound* next = manager->GetChannel(ambience->GetAmbientChannel())->Sounds();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->Segment(), first);
    EXPECT_EQ(next->Name(), "sounds/AmbientSeaspring.ogg");
    EXPECT_EQ(next->Next(), nullptr);  // the ended sound left the channel
    EXPECT_EQ(OneShot(), "sounds/SoundSeaspring.ogg");
}

// The one-shot choice asks for its generator each time: a game loaded over the running one takes
// its generator with it while the ambience still hears the old sounds end.
TEST_F(TerrainAmbienceTest, TheOneShotChoiceUsesTheGeneratorOfTheMoment) {
    Water(0, 36);
    auto game = std::make_unique<CLcgRandom>(5);
    CLcgRandom* current = game.get();
    // Captured by reference: assigning current switches the generator without another
    // SetRandomSource. The ambience outlives this local until TearDown, but its destructor draws
    // nothing.
    ambience->SetRandomSource([&current] { return current; });
    ambience->Start(0, 0);
    const uint32_t before = game->GetSeed();
    ambience->PlayOneShot();
    // Both kinds are sea, yet the draw is still made, so the seed moves although the sound cannot
    // differ.
    EXPECT_NE(game->GetSeed(), before);
    game.reset();
    current = nullptr;
    ambience->PlayOneShot();  // its own generator
    EXPECT_EQ(OneShot(), "sounds/SoundSeaspring.ogg");
    auto next = std::make_unique<CLcgRandom>(7);
    current = next.get();
    ambience->PlayOneShot();
    EXPECT_NE(next->GetSeed(), 7u);
}

// Without channels of the ambient types the ambience evaluates to no effect.
TEST_F(TerrainAmbienceTest, WithoutAmbientChannelsNothingPlays) {
    ambience.reset();
    manager.reset();
    // Written before the new manager is built, which takes its channels from it.
    world.WriteFile("Config.ini", "[SoundChannels]\r\nUI=1\r\n");
    manager = std::make_unique<CZRSoundManager>(TSoundOutput{TSoundOutput::kOffline, "", ""});
    ambience = std::make_unique<CZRTerrainAmbience>(manager.get());
    ambience->SetSeason("spring");
    EXPECT_EQ(ambience->GetAmbientChannel(), 0xFFFF);
    Water(0, 36);
    ambience->Start(0, 0);
    EXPECT_EQ(ambience->GetLoopKind(), kAmbientSea);
    EXPECT_EQ(manager->CountPlaying(kSoundAmbient), 0);
    ambience->Update(5, 5);
    // Counts and kinds follow the view even without channels: one evaluation comes from Start, one
    // from the move.
    EXPECT_EQ(ambience->GetEvaluations(), 2u);
}
