/*
 * Checks the generation of a whole map from a settings record: which records are refused, how
 * random races are drawn, when the world's map is replaced, and which units are erased because
 * they cannot stand where they were put. The record is checked before anything changes; after that
 * a new map takes the place of the old one and stays even if a later stage fails. Most tests call
 * GenerateRandomMap with the fixture's stub stages, and one goes through the installed port, which
 * also tells the presentation of the new map.
 */
#include "randommap/random_map.h"

#include "engine/core/random.h"
#include "game/map/footprints.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/game_state.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"
#include "randommap/random_map_test_util.h"
#include "session/presentation.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace random_map_test_detail {

using rmtest::RandomMapTest;

// Pairs of file path and content. Walker gives no initial_z, while Bird and Boat do, even though
// the Boat's is 0, and only Boat is a water_unit; the tests on misplaced units rest on these
// differences.
const char* const kClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Walker.sc.xml",
     "<class id='Walker' cpp_class='CZRUnit'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='50' speed='80' radius='12'/></class>"},
    {"classes/Bird.sc.xml",
     "<class id='Bird' cpp_class='CZRUnit'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='50' speed='80' radius='12' initial_z='300'/></class>"},
    {"classes/Boat.sc.xml",
     "<class id='Boat' cpp_class='CZRUnit'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='50' speed='80' radius='12' water_unit='1' initial_z='0'/></class>"},
};

// Returns a reference, so a test can seed the world's own generator and compare its state
// afterwards.
CLcgRandom& Sync() { return GetWorld().State().syncRandom; }

class GenerateRandomMapTest : public RandomMapTest {
protected:
    // The files must be in the test folder before LoadClasses reads it; Spawn then finds the
    // classes by name.
    void SetUp() override {
        for (const auto& f : kClasses) ASSERT_TRUE(world.folder.WriteFile(f[0], f[1]));
        ASSERT_EQ(world.LoadClasses("classes"), nullptr);
    }
};

// Race 2 asks for a random race. Only slot 3 has it, so exactly one draw from 0..1 is expected,
// and it is written back into the record even though the template stage then fails.
TEST_F(GenerateRandomMapTest, RandomRacesTakeOneDrawEachAndAFailedTemplateLeavesAnEmptyMap) {
    CZRMap* old = world.NewWorldMap(2048, 2048);
    settings.race[3] = 2;
    settings.teams[3] = 3;
    Sync().SetSeed(5);
    CLcgRandom copy(5);
    // A generator with the same seed foretells the draw and, further down, the state the sync
    // random must end in.
    const uint8_t drawn = static_cast<uint8_t>(copy.Random(0, 1));
    templateError = ERR_FILENOTFOUND;
    EXPECT_EQ(GenerateRandomMap(settings, stages), ERR_FILENOTFOUND);
    EXPECT_EQ(settings.race[3], drawn);
    EXPECT_EQ(settings.race[0], 0);
    EXPECT_EQ(settings.race[2], CZRRandomMapSettings::kNoSlot);
    EXPECT_EQ(Sync().GetSeed(), copy.GetSeed());
    CZRMap* map = GetWorld().GetMap();
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map, old);
    EXPECT_EQ(map->GetWidth(), 8192u);
    EXPECT_EQ(map->GetHeight(), 8192u);
    const std::string codes = Codes(*map);
    // Codes writes one digit per cell, so finding nothing but f and line ends means each cell of
    // the new map still has code 15.
    EXPECT_EQ(codes.find_first_not_of("f\n"), std::string::npos);
}

// Each case spoils one field of a good record. A refusal must leave the map, the record and the
// random state as they were, and no stage may run.
TEST_F(GenerateRandomMapTest, RefusesBadRecordsBeforeTouchingTheMap) {
    CZRMap* old = world.NewWorldMap(2048, 2048);
    struct TCase {
        const char* what;
        void (*spoil)(CZRRandomMapSettings&);
    } cases[] = {
        {"size 0", [](CZRRandomMapSettings& s) { s.mapsize = 0; }},
        {"size 10000", [](CZRRandomMapSettings& s) { s.mapsize = 10000; }},
        {"size 65536", [](CZRRandomMapSettings& s) { s.mapsize = 65536; }},
        {"race 3", [](CZRRandomMapSettings& s) { s.race[5] = 3; }},
        {"long name", [](CZRRandomMapSettings& s) { s.templateName.assign(1025, 'a'); }},
    };
    for (const TCase& c : cases) {
        // A new copy for each case, so the spoiled fields do not add up.
        CZRRandomMapSettings s = settings;
        // Asks for a random race, so a draw made before the check would show up in this slot and
        // in the seed.
        s.race[1] = 2;
        c.spoil(s);
        const uint32_t seed = Sync().GetSeed();
        EXPECT_EQ(GenerateRandomMap(s, stages), ERR_BADPARAMS) << c.what;
        EXPECT_EQ(GetWorld().GetMap(), old) << c.what;
        EXPECT_EQ(s.race[1], 2) << c.what;
        EXPECT_EQ(Sync().GetSeed(), seed) << c.what;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(GenerateRandomMapTest, ErasesUnitsThatCannotStandWhereTheStampsPutThem) {
    // The stamp of the first settlement puts down a walker and a bird on the blocked map border, a
    // walker and a boat inland, and a boat on the water strip along the top. Boats float at a
    // height of their own ("initial_z"), so blocked water does not count against them.
    races.resize(1);
    races[0] = TRmRaceEntry{0, 1, 2, 4000, 4000, 4100, 4000};
    // Only tells the first import from later ones. It is not read after generation, when some of
    // these units have been erased.
    std::vector<CZRMapObj*> made;
    onImport = [&](TPoint) {
        if (!made.empty()) return;
        made.push_back(world.Spawn("Walker", TPoint{8, 4000}));
        made.push_back(world.Spawn("Bird", TPoint{8, 4100}));
        made.push_back(world.Spawn("Walker", TPoint{4000, 5000}));
        made.push_back(world.Spawn("Boat", TPoint{4000, 5100}));
        made.push_back(world.Spawn("Boat", TPoint{4000, 200}));
    };
    ASSERT_EQ(GenerateRandomMap(settings, stages), nullptr);
    CZRMap* map = GetWorld().GetMap();
    // The low strip of the stub relief must really have become water at this point, or the last
    // boat would prove nothing.
    ASSERT_EQ(map->GetTerrain()->GetTerrainGrid().Get(4000, 200), kRmTerrainWater);
    std::vector<std::string> left;
    std::deque<CZRMapObj*> objs;
    map->EnumObjsInRect(&objs, map->GetBounds(), kObjFlagUnit, nullptr, nullptr, -1);
    for (CZRMapObj* o : objs) left.push_back(o->GetScriptClass()->GetName() + std::string(" ") + std::to_string(o->x));
    // Sorted, so the check does not depend on the order in which the map lists its objects.
    std::sort(left.begin(), left.end());
    // The walker at x 8 goes because the border is blocked, and the boat at y 5100 because it is
    // on land. Both boats have x 4000, so a single "Boat 4000" shows that one of them went.
    EXPECT_EQ(left, (std::vector<std::string>{"Bird 8", "Boat 4000", "Walker 4000"}));
}

TEST_F(GenerateRandomMapTest, CollectsBlockedAndStrandedUnitsInCellOrder) {
    CZRMap* map = world.MakeMap(TRect{0, 0, 2047, 2047});
    world.Block(TRect{0, 0, 511, 511});
    world.SetTerrain(TRect{1024, 0, 2047, 2047}, kRmTerrainWater);
    CZRMapObj* blocked = world.Spawn("Walker", TPoint{300, 300});
    world.Spawn("Walker", TPoint{700, 300});               // free land
    world.Spawn("Bird", TPoint{100, 100});                 // its own height: may stand anywhere
    CZRMapObj* beached = world.Spawn("Boat", TPoint{200, 100});
    world.Spawn("Boat", TPoint{1500, 100});                // afloat
    CZRMapObj* deepWalker = world.Spawn("Walker", TPoint{1500, 1500});
    (void)deepWalker;
    std::vector<CZRMapObj*> out;
    CollectMisplacedUnits(*map, map->GetBounds(), kObjFlagUnit, &out);
    // blocked was spawned first, but beached comes first in the result: the order follows the
    // cells, y 100 before y 300, not the time of creation. The walker on the water is not
    // collected.
    EXPECT_EQ(out, (std::vector<CZRMapObj*>{beached, blocked}));
    // Only the rectangle counts; other flags than the mask are not looked at.
    out.clear();
    // Only the walker at 300,300 lies inside this rectangle; the boat at 200,100 is outside.
    CollectMisplacedUnits(*map, TRect{250, 250, 400, 400}, kObjFlagUnit, &out);
    EXPECT_EQ(out, (std::vector<CZRMapObj*>{blocked}));
    out.clear();
    CollectMisplacedUnits(*map, map->GetBounds(), kObjFlagBuilding, &out);
    EXPECT_TRUE(out.empty());
}

TEST(CZRRandomMapSettings, DefaultsAroundATemplateAndABoundedName) {
    CZRRandomMapSettings s;
    // Set beforehand to show that the defaults clear old switches too.
    s.switches[3] = 1;
    SetDefaultRandomMapSettings(&s, "data/RandomMap/isle.rm.xml");
    EXPECT_EQ(s.templateName, "data/RandomMap/isle.rm.xml");
    EXPECT_EQ(s.mapsize, 16384);
    // Two players on teams 1 and 2, both with race 0; 0xFF marks a slot nobody uses.
    const uint8_t teams[8] = {1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t races[8] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.teams[i], teams[i]) << i;
        EXPECT_EQ(s.race[i], races[i]) << i;
    }
    for (int32_t sw : s.switches) EXPECT_EQ(sw, 0);
    EXPECT_EQ(CheckRandomMapSettings(s), nullptr);

    // A saved record with a name over 1024 bytes is refused.
    for (size_t len : {size_t{1024}, size_t{1025}}) {
        s.templateName.assign(len, 'x');
        // Saving takes either length. The limit is applied on reading, where 1024 bytes pass and
        // 1025 give ERR_INVALIDFORMAT.
        const std::string bytes = zrtest::SaveThrough(CZRPersistStreamSave(), [&](CZRPersistStream& st) { s.Persist(st); });
        CZRRandomMapSettings back;
        const ErrName err = zrtest::LoadThrough(bytes, [&](CZRPersistStream& st) { back.Persist(st); });
        EXPECT_EQ(err, len > 1024 ? ERR_INVALIDFORMAT : nullptr) << len;
    }
}

// The presentation as the port tells it of a new map.
struct CNewMapPresentation : IZRPresentation {
    // Notes the map that is current at the moment of the call, so being told before the swap would
    // show up as the old map.
    void TakeNewMap() override { taken.push_back(GetWorld().GetMap()); }
    std::vector<CZRMap*> taken;
};

TEST_F(GenerateRandomMapTest, TheInstalledPortGeneratesFromTheRecord) {
    CZRMap* old = world.NewWorldMap(2048, 2048);
    InstallRandomMapPort();
    CNewMapPresentation presentation;
    SetPresentation(&presentation);
    // The missing template (no "data/RandomMap" here) ends it; the record was checked and the new map is in place.
    EXPECT_STREQ(GetWorld().Ports().randomMap->Generate(settings), ERR_PATHNOTFOUND);
    EXPECT_NE(GetWorld().GetMap(), old);
    EXPECT_EQ(GetWorld().GetMap()->GetWidth(), 8192u);
    // The view is told of the map that is current now, never left drawing the old one's terrain.
    EXPECT_EQ(presentation.taken, std::vector<CZRMap*>{GetWorld().GetMap()});
    // A record the generator refuses keeps the map and tells nobody.
    CZRMap* kept = GetWorld().GetMap();
    CZRRandomMapSettings refused = settings;
    refused.mapsize = 12345;
    EXPECT_NE(GetWorld().Ports().randomMap->Generate(refused), nullptr);
    EXPECT_EQ(GetWorld().GetMap(), kept);
    EXPECT_EQ(presentation.taken.size(), 1u);
    // The presentation lives on this test's stack, so it is detached before it goes out of scope.
    // The port is removed as well, to leave the world as it was found.
    SetPresentation(nullptr);
    RemoveRandomMapPort();
    EXPECT_FALSE(GetWorld().Ports().randomMap.IsInstalled());
}

}  // namespace random_map_test_detail
