#include "randommap/rnd_map.h"

#include "engine/core/failure_note.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/obj_grid.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_test_util.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <set>
#include <string>
#include <vector>

namespace rnd_map_test_detail {

// Entities by their base rectangles: a hall 201 x 161, a hut 81 x 61, a wall 2000 wide and a
// big block whose blend disc has a half-size of 50 cells.
Entity g_Hall, g_Hut, g_Wide, g_Big;

const char* const kStampClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Hall.sc.xml",
     "<class id='Hall' cpp_class='CZRTownHall' entity='hall'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='900' radius='60' selection_radius='90' is_central_building='1' max_units='6'"
     " max_population='40' population='10' settlement_maxgold='1000' settlement_maxfood='1000'/></class>"},
    {"classes/Hut.sc.xml",
     "<class id='Hut' cpp_class='CZRBuilding' entity='hut'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='300' radius='40'/></class>"},
    {"classes/Wall.sc.xml",
     "<class id='Wall' cpp_class='CZRBuilding' entity='wide'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='300' radius='40'/></class>"},
    {"classes/Big.sc.xml",
     "<class id='Big' cpp_class='CZRScriptObj' entity='big'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='300'/></class>"},
    // A class that passes every check but cannot be made: no built-in class has its name.
    {"classes/Broken.sc.xml",
     "<class id='Broken' cpp_class='CZRNoSuchClass' entity='hut'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='3'/></class>"},
    {"classes/Bare.sc.xml",
     "<class id='Bare' cpp_class='CZRBuilding'><method sig='idle' zs='s/idle.zs'/><properties maxhealth='3'/></class>"},
};

// Templates in source map units: "Pair" is a hall and a hut apart, "Post" a hut whose origin x is
// 1000, "Long" the wall, "Third" has an unknown class as its third object, "Block" the big block.
const char kObjects[] =
    "<Objects>\n"
    " <scriptobj class='Hut' x='1' y='1'/>\n"  // outside a settlement: not taken
    " <Settlement NAME='Pair' maxpopulation='33' classoffirstbuilding='Hall' type='1' gold='5'>\n"
    "  <scriptobj class='Hall' x='1100' y='1000'/>\n"
    "  <SCRIPTOBJ CLASS='Hut' X='1500' Y='1200'/>\n"
    "  <scriptobj class='Hut' x='1300'/>\n"  // no y: skipped
    " </Settlement>\n"
    " <settlement name='Post'><scriptobj class='Hut' x='1000' y='3000'/></settlement>\n"
    " <settlement name='Long'><scriptobj class='Wall' x='8192' y='5000'/></settlement>\n"
    " <settlement name='Third'><scriptobj class='Hut' x='3000' y='3000'/><scriptobj class='Hall' x='3300' y='3000'/>"
    "<scriptobj class='Ghost' x='3600' y='3000'/></settlement>\n"
    " <settlement name='Block'><scriptobj class='Big' x='6000' y='6000'/></settlement>\n"
    " <settlement name='Bare'><scriptobj class='Bare' x='6000' y='2000'/></settlement>\n"
    " <settlement name='Late' classoffirstbuilding='Hall'><scriptobj class='Hall' x='3000' y='6000'/>"
    "<scriptobj class='Hut' x='3300' y='6000'/><scriptobj class='Broken' x='3600' y='6000'/></settlement>\n"
    "</Objects>\n";

class RndMapTest : public rmtest::RandomMapTest {
protected:
    void SetUp() override {
        g_Hall = Entity{};
        g_Hall.bounds = TRect{-100, -80, 100, 80};
        g_Hut = Entity{};
        g_Hut.bounds = TRect{-40, -30, 40, 30};
        g_Wide = Entity{};
        g_Wide.bounds = TRect{-1000, -50, 999, 49};
        g_Big = Entity{};
        g_Big.bounds = TRect{-1344, -64, 1343, 63};
        for (const auto& f : kStampClasses) ASSERT_TRUE(world.folder.WriteFile(f[0], f[1]));
        world.UseClassCompiler(nullptr, {{"hall", &g_Hall}, {"hut", &g_Hut}, {"wide", &g_Wide}, {"big", &g_Big}});
        ASSERT_EQ(world.LoadClasses("classes"), nullptr);
        ASSERT_TRUE(world.folder.WriteFile("data/objects.xml", kObjects));
    }

    // A source terrain grid whose 64-unit cell (cx, cy) holds (cx + cy) % 12, 15 from row
    // `noneFrom` on, written as a file.
    void WriteSourceGrid(uint32_t side, uint32_t noneFrom = 1u << 20) {
        ZRGridNibble g(side, side);
        for (uint32_t y = 0; y < side; y += 64)
            for (uint32_t x = 0; x < side; x += 64) g.Set(x, y, y >= noneFrom ? 15 : (x / 64 + y / 64) % 12);
        uint8_t header[ZRGridBase::kHeaderSize];
        g.BuildHeader(header);
        std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
        bytes += Bytes(g);
        ASSERT_TRUE(world.folder.WriteFile("data/terrain.grid", bytes));
    }

    CZRMap& MakeMap(uint32_t side, uint32_t code = 0) {
        CZRMap* map = world.NewWorldMap(side, side);
        ZRGridNibble& t = map->GetTerrain()->GetTerrainGrid();
        for (uint32_t y = 0; y < side; y += 64)
            for (uint32_t x = 0; x < side; x += 64) t.Set(x, y, code);
        return *map;
    }

    // "Class@x,y" of every object on the map, by position.
    static std::vector<std::string> Objects(CZRMap& map) {
        std::set<std::string> out;
        CZRObjGrid& og = map.GetObjGrid();
        for (int32_t row = 0; row < og.GetRows(); ++row)
            for (int32_t col = 0; col < og.GetCols(); ++col)
                for (CZRGridObj* g = og.GetCell(col, row)->first; g; g = g->NextInCell) {
                    CZRMapObj* o = CZRMapObj::FromGrid(g);
                    out.insert(o->GetScriptClass()->GetName() + "@" + std::to_string(g->x) + "," + std::to_string(g->y));
                }
        return {out.begin(), out.end()};
    }
    static int32_t LiveSettlements(CZRMap& map) {
        int32_t n = 0;
        for (int32_t i = 0; i < map.GetSettlementCount(); ++i) n += map.GetSettlement(i) != nullptr;
        return n;
    }
    static uint32_t Code(CZRMap& map, int32_t x, int32_t y) {
        return map.GetTerrain()->GetTerrainGrid().Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    }

    std::unique_ptr<CFractalNoise> Field(CZRMap& map, float v) {
        std::unique_ptr<CFractalNoise> f = CFractalNoise::Create(static_cast<int32_t>(map.GetWidth() / 32));
        std::fill(f->Data(), f->Data() + f->GetSize() * f->GetSize(), v);
        return f;
    }

    RndMap templates;
};

// A position beyond the largest map, or a number beyond 32 bits, refuses the whole file with its
// name and the attribute: no template is kept.
TEST_F(RndMapTest, ImportRefusesNumbersBeyondWhatAMapHolds) {
    const std::pair<const char*, const char*> cases[] = {
        {"<scriptobj class='Hall' x='2147483647' y='1000'/>", "<scriptobj> x=\"2147483647\" is not in -32768..32768"},
        {"<scriptobj class='Hall' x='1000' y='-40000'/>", "y=\"-40000\""},
        {"<scriptobj class='Hall' x='1000' y='1000'/></settlement><settlement name='B' maxpopulation='9999999999'>",
         "maxpopulation=\"9999999999\""},
    };
    for (const auto& [objects, words] : cases) {
        ASSERT_TRUE(world.folder.WriteFile("data/bad.xml", std::string("<settlements><settlement name='A'>") + objects +
                                                               "</settlement></settlements>"));
        ClearFailureNote();
        EXPECT_STREQ(templates.ImportSettlements("data/bad.xml", "data/none.grid"), ERR_OUTOFRANGE) << objects;
        EXPECT_TRUE(templates.GetTemplates().empty());
        EXPECT_NE(FailureNote().find(std::string("data/bad.xml: ") ), std::string::npos) << FailureNote();
        EXPECT_NE(FailureNote().find(words), std::string::npos) << FailureNote();
    }
    // The file after a refusal reads in full again.
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/none.grid"), nullptr);
    EXPECT_EQ(templates.GetTemplates().size(), 7u);
}

TEST_F(RndMapTest, ImportGivesEveryTemplateTheExtentOfItsObjectsAndRelativePositions) {
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/none.grid"), nullptr);
    EXPECT_EQ(templates.GetSourceTerrain(), nullptr);
    const auto& t = templates.GetTemplates();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(templates.GetSkippedObjects(), 1);
    // Hall 1000..1200 x 920..1080 and hut 1460..1540 x 1170..1230: the union is 541 x 311.
    EXPECT_EQ(t[0].name, "Pair");
    EXPECT_EQ(t[0].objectCount, 2);
    EXPECT_EQ(t[0].firstObject, 0);
    EXPECT_EQ(t[0].width, 541);
    EXPECT_EQ(t[0].height, 311);
    EXPECT_EQ(t[0].originX, 1270);
    EXPECT_EQ(t[0].originY, 1075);
    EXPECT_EQ(t[0].maxpopulation, 33);
    EXPECT_EQ(t[0].type, 1);
    EXPECT_EQ(t[0].gold, 5);
    EXPECT_EQ(t[0].food, -1);
    EXPECT_EQ(t[0].classoffirstbuilding, "Hall");
    const auto& o = templates.GetObjects();
    EXPECT_EQ(o[0].className, "Hall");
    EXPECT_EQ(o[0].x, -170);
    EXPECT_EQ(o[0].y, -75);
    EXPECT_EQ(o[1].x, 230);
    EXPECT_EQ(o[1].y, 125);
    EXPECT_EQ(t[1].originX, 1000);
    EXPECT_EQ(t[2].width, 2000);
    // The unknown class adds nothing to the extent; it stays in the template.
    EXPECT_EQ(t[3].objectCount, 3);
    EXPECT_EQ(t[3].width, 3400 - 2960 + 1);
    // A template whose only class has no entity keeps an empty extent.
    EXPECT_EQ(t[5].width, 0);
    EXPECT_EQ(templates.GetMaxWidth(), 2688);
    EXPECT_EQ(templates.FindTemplate("Long"), 2);
    EXPECT_EQ(templates.FindTemplate("long"), -1);
}

TEST_F(RndMapTest, MissingObjectFileIsTheReadersError) {
    EXPECT_NE(templates.ImportSettlements("data/nothing.xml", "data/none.grid"), nullptr);
}

TEST_F(RndMapTest, StampsSnapToTheTemplatesPhaseAndStayInsideTheMap) {
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/none.grid"), nullptr);
    CZRMap& map = MakeMap(16384);
    std::unique_ptr<CFractalNoise> field = Field(map, 0.5f);
    struct TCase {
        const char* name;
        int32_t x;
        bool snap;  // ImportMapObjects, else PlaceSettlement
        int32_t expectX;
    } cases[] = {
        // 5000 / 128 = 39; 39 x 128 + 1000 % 128 = 4992 + 104.
        {"Post", 5000, true, 5096},
        // The wall's origin is 8191 (remainder 127) and its object 1 unit right of it.
        {"Long", 100, true, 1001 + 1},
        {"Long", 16000, true, 15382 + 1},
        {"Long", 100, false, 1001 + 1},
        {"Long", 16000, false, 15382 + 1},
    };
    for (const TCase& c : cases) {
        world.ClearObjects();
        const int32_t index = templates.FindTemplate(c.name);
        const ErrName err = c.snap ? templates.ImportMapObjects(*field, 0.0f, index, c.x, 8000, 2, nullptr, nullptr, nullptr)
                                   : templates.PlaceSettlement(index, nullptr, c.x, 8000, 2, true, false);
        ASSERT_EQ(err, nullptr) << c.name << " " << c.x;
        const std::vector<std::string> objs = Objects(map);
        ASSERT_EQ(objs.size(), 1u) << c.name << " " << c.x;
        EXPECT_EQ(objs[0].substr(0, objs[0].find(',')), std::string(c.name == std::string("Post") ? "Hut@" : "Wall@") + std::to_string(c.expectX))
            << c.name << " " << c.x << (c.snap ? " import" : " place");
    }
}

TEST_F(RndMapTest, TemplateStampMakesTheSettlementAndItsBuildings) {
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/none.grid"), nullptr);
    CZRMap& map = MakeMap(4096);
    std::unique_ptr<CFractalNoise> field = Field(map, 0.5f);
    CZRMapObj* last = nullptr;
    int32_t settlement = -1;
    // 2000 / 128 = 15: 1920 + 1270 % 128 (118) = 2038; y: 1920 + 1075 % 128 (51) = 1971.
    ASSERT_EQ(templates.ImportMapObjects(*field, 0.0f, 0, 2000, 2000, 3, &last, nullptr, &settlement), nullptr);
    EXPECT_EQ(Objects(map), (std::vector<std::string>{"Hall@1868,1896", "Hut@2268,2096"}));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetScriptClass()->GetName(), "Hut");
    auto* s = ZrCast<CZRSettlement>(map.GetSettlement(settlement));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetPlayer(), 2);
    EXPECT_EQ(s->maxpop, 33);
    EXPECT_EQ(s->classoffirstbuilding, "Hall");
    EXPECT_EQ(s->GetBuildings().size(), 2u);

    // A single class: a building gets a settlement of its own.
    ASSERT_EQ(templates.ImportMapObjects(*field, 0.0f, -1, 3000, 3000, 1, &last, "Hut", &settlement), nullptr);
    EXPECT_EQ(last->GetScriptClass()->GetName(), "Hut");
    EXPECT_EQ(last->x, 3000);
    auto* own = ZrCast<CZRSettlement>(map.GetSettlement(settlement));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetPlayer(), 0);
    EXPECT_EQ(own->GetBuildings().size(), 1u);
}

TEST_F(RndMapTest, BadStampsChangeNothing) {
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/none.grid"), nullptr);
    CZRMap& map = MakeMap(4096, 3);
    std::unique_ptr<CFractalNoise> field = Field(map, 0.5f);
    const int32_t third = templates.FindTemplate("Third");
    struct TCase {
        const char* what;
        int32_t index;
        const char* cls;
        int32_t x, player;
        ErrName expect;
    } cases[] = {
        {"player 0", 0, nullptr, 2000, 0, ERR_BADPARAMS},
        {"player 17", 0, nullptr, 2000, 17, ERR_BADPARAMS},
        {"template and class", 0, "Hut", 2000, 1, ERR_BADPARAMS},
        {"neither", -1, nullptr, 2000, 1, ERR_BADPARAMS},
        {"index past the list", 7, nullptr, 2000, 1, ERR_BADPARAMS},
        {"unknown class in the third object", third, nullptr, 2000, 1, ERR_BADPARAMS},
        {"class without entity", -1, "Bare", 2000, 1, ERR_BADPARAMS},
        {"unknown single class", -1, "Ghost", 2000, 1, ERR_BADPARAMS},
        // The hall's clearance of 90 leaves the map at x 60.
        {"clearance off the map", -1, "Hall", 60, 1, ERR_BADPARAMS},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(templates.ImportMapObjects(*field, 0.9f, c.index, c.x, 2000, c.player, nullptr, c.cls, nullptr), c.expect)
            << c.what;
        EXPECT_TRUE(Objects(map).empty()) << c.what;
        EXPECT_EQ(LiveSettlements(map), 0) << c.what;
        EXPECT_EQ(Code(map, 2000, 2000), 3u) << c.what;
        EXPECT_EQ(*field->At(62, 62), 0.5f) << c.what;
    }
    EXPECT_EQ(templates.PlaceSettlement(third, nullptr, 2000, 2000, 1, true, false), ERR_BADPARAMS);
    // An object that cannot be made after two that were: both stamps take back what they made.
    const int32_t late = templates.FindTemplate("Late");
    EXPECT_EQ(templates.ImportMapObjects(*field, 0.9f, late, 2000, 2000, 1, nullptr, nullptr, nullptr), ERR_UNKNOWN);
    EXPECT_TRUE(Objects(map).empty());
    EXPECT_EQ(LiveSettlements(map), 0);
    EXPECT_EQ(templates.PlaceSettlement(late, nullptr, 2000, 2000, 1, true, false), ERR_UNKNOWN);
    EXPECT_EQ(templates.PlaceSettlement(-1, "Nowhere", 2000, 2000, 1, true, false), ERR_NOTFOUND);
    EXPECT_EQ(templates.PlaceSettlement(0, nullptr, 2000, 2000, 0, true, false), ERR_BADPARAMS);
    EXPECT_TRUE(Objects(map).empty());
    EXPECT_EQ(LiveSettlements(map), 0);
}

TEST_F(RndMapTest, TerrainIsCopiedInPhaseAndFifteenWhereTheSourceHasNone) {
    CZRMap& map = MakeMap(4096, 3);
    std::unique_ptr<CFractalNoise> field = Field(map, 0.5f);
    // Without a source grid the window around the stamp (200 units beyond the objects) is 15.
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/none.grid"), nullptr);
    ASSERT_EQ(templates.ImportMapObjects(*field, 0.0f, templates.FindTemplate("Post"), 2000, 2000, 1, nullptr, nullptr, nullptr),
              nullptr);
    // The hut stands at 2024, 1976 (phases 104 and 56): 1984..2064 x 1946..2006, grown by 200.
    for (int32_t y = 1600; y < 2400; y += 64)
        for (int32_t x = 1600; x < 2400; x += 64) {
            const bool inside = x >= 1728 && x < 2304 && y >= 1728 && y < 2240;
            EXPECT_EQ(Code(map, x, y), inside ? 15u : 3u) << x << "," << y;
        }

    // With a source grid each map cell takes the source cell under it.
    WriteSourceGrid(4096);
    RndMap withTerrain;
    ASSERT_EQ(withTerrain.ImportSettlements("data/objects.xml", "data/terrain.grid"), nullptr);
    ASSERT_NE(withTerrain.GetSourceTerrain(), nullptr);
    world.ClearObjects();
    ASSERT_EQ(withTerrain.ImportMapObjects(*field, 0.0f, 1, 3000, 1000, 1, nullptr, nullptr, nullptr), nullptr);
    // Origin (1000, 3000) lands at (3048, 1000 / 128 x 128 + 3000 % 128 = 896 + 56 = 952).
    for (int32_t y = 704; y < 1216; y += 64)
        for (int32_t x = 2752; x < 3328; x += 64) {
            const int32_t sx = 1000 + x - 3048, sy = 3000 + y - 952;
            EXPECT_EQ(Code(map, x, y), static_cast<uint32_t>((sx / 64 + sy / 64) % 12)) << x << "," << y;
        }
}

TEST_F(RndMapTest, BlendDiamondWeighsFourStepsToTheRim) {
    std::vector<uint8_t> mask(RndMap::kMaskSide * RndMap::kMaskSide, 0);
    DrawBlendDiamond(mask.data(), 100, 100, 6);
    auto at = [&](int32_t x, int32_t y) { return mask[static_cast<size_t>(y) * RndMap::kMaskSide + static_cast<size_t>(x)]; };
    const int weights[] = {255, 255, 192, 192, 128, 128, 64, 0};
    for (int32_t d = 0; d < 8; ++d) {
        EXPECT_EQ(at(100 + d, 100), weights[d]) << d;
        EXPECT_EQ(at(100, 100 - d), weights[d]) << d;
    }
    EXPECT_EQ(at(103, 103), 64);
    EXPECT_EQ(at(103, 102), 128);
    EXPECT_EQ(at(104, 103), 0);
    // Weights overlap by OR; a small disc has no full-weight core; cells off the mask are skipped.
    DrawBlendDiamond(mask.data(), 106, 100, 2);
    EXPECT_EQ(at(106, 100), 64 | 128);
    DrawBlendDiamond(mask.data(), 0, 511, 3);
    EXPECT_EQ(at(0, 511), 192);
    std::vector<uint8_t> empty(mask.size(), 0);
    DrawBlendDiamond(empty.data(), 10, 10, -1);
    EXPECT_EQ(empty, std::vector<uint8_t>(mask.size(), 0));
}

TEST_F(RndMapTest, LevellingBlendsTowardsTheSampleMeanButNotBelowTheMinimum) {
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/none.grid"), nullptr);
    CZRMap& map = MakeMap(8192);
    std::unique_ptr<CFractalNoise> field = Field(map, 0.0f);
    ASSERT_EQ(templates.ImportMapObjects(*field, 0.25f, templates.FindTemplate("Block"), 4096, 4096, 1, nullptr, nullptr, nullptr),
              nullptr);
    // The disc's half-size is 50 cells: its radius is 70 (1.42 as a float is just below 1.42).
    const uint8_t* mask = templates.GetBlendMask();
    EXPECT_EQ(mask[255 * RndMap::kMaskSide + 255 + 70], 64);
    EXPECT_EQ(mask[255 * RndMap::kMaskSide + 255 + 71], 0);
    // The stamp point is 4096 + the origin's phase (5999 % 128 = 111): field cell 131.
    const int32_t cx = 4207 / 32, cy = 4207 / 32;
    const float centre = *field->At(cx, cy);
    EXPECT_FLOAT_EQ(centre, 0.25f);
    std::set<float> rim;
    float highest = 0.0f;
    for (int32_t i = 0; i < field->GetSize() * field->GetSize(); ++i) {
        highest = std::max(highest, field->Data()[i]);
        if (field->Data()[i] > 0.0f && field->Data()[i] < 0.249f) rim.insert(field->Data()[i]);
    }
    EXPECT_LE(highest, 0.25f + 1e-6f);
    // 64, 128 and 192 of 255 below the full weight.
    EXPECT_EQ(rim.size(), 3u);
    EXPECT_EQ(*field->At(cx + 71, cy), 0.0f);
}

TEST_F(RndMapTest, PlaceSettlementCopiesTerrainPaintsTheShoreRingAndFlattens) {
    // The source has no terrain (15) from source row 1344 on.
    WriteSourceGrid(2048, 1344);
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/terrain.grid"), nullptr);
    CZRMap& map = MakeMap(8192, 0);
    // Deep water east of x 5120.
    ZRGridNibble& t = map.GetTerrain()->GetTerrainGrid();
    for (uint32_t y = 0; y < 8192; y += 64)
        for (uint32_t x = 5120; x < 8192; x += 64) t.Set(x, y, 13);
    ZRGridHeight& h = map.GetTerrain()->GetHeightGrid();
    for (uint32_t y = 0; y < 8192; y += 32)
        for (uint32_t x = 0; x < 8192; x += 32) h.Set(x, y, 40);
    const int32_t pair = templates.FindTemplate("Pair");
    ASSERT_EQ(templates.PlaceSettlement(-1, "Pair", 4000, 4000, 5, true, true), nullptr);
    EXPECT_EQ(Objects(map), (std::vector<std::string>{"Hall@3830,3925", "Hut@4230,4125"}));
    auto* s = ZrCast<CZRSettlement>(map.GetSettlement(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetPlayer(), 4);
    EXPECT_EQ(s->GetBuildings().size(), 2u);
    const TRmSettlementTemplate& p = templates.GetTemplates()[static_cast<size_t>(pair)];
    // Cells that the source covers are copied and flattened to 0; where it has code 15 the map
    // keeps its own.
    const int32_t sx = p.originX + 3968 - 4000, sy = p.originY + 3968 - 4000;
    EXPECT_EQ(Code(map, 3968, 3968), static_cast<uint32_t>((sx / 64 + sy / 64) % 12));
    EXPECT_EQ(h.Get(3968, 3968), 0u);
    EXPECT_EQ(Code(map, 3968, 4352), 0u);
    // Right of the 2048-unit source (map x 4778 on) and within 4 cells of deep water: the shore
    // ring, flattened; farther from the water, or beyond the ring's reach, nothing changes.
    EXPECT_EQ(Code(map, 4992, 3968), 12u);
    EXPECT_EQ(Code(map, 4864, 3968), 12u);
    EXPECT_EQ(h.Get(4928, 3968), 0u);
    EXPECT_EQ(Code(map, 4800, 3968), 0u);
    EXPECT_EQ(Code(map, 5120, 3968), 13u);
    EXPECT_EQ(Code(map, 4992, 6000), 0u);
}

// With the refresh flag the ground over the stamp is marked for redrawing in a view that shows
// it; a view elsewhere on the map is left clean.
TEST_F(RndMapTest, PlaceSettlementWithRefreshMarksTheViewOverTheStamp) {
    WriteSourceGrid(2048);
    ASSERT_EQ(templates.ImportSettlements("data/objects.xml", "data/terrain.grid"), nullptr);
    MakeMap(8192, 0);
    const std::pair<TRect, bool> cases[] = {{TRect{3500, 2400, 4523, 3167}, true}, {TRect{0, 4700, 1023, 5467}, false}};
    for (const auto& [at, dirty] : cases) {
        CZRView view(at);
        TRect scratch[64];
        while (view.CollectDirtyRects(scratch, 64) == 64) {
        }
        ASSERT_FALSE(view.IsDirty());
        ASSERT_EQ(templates.PlaceSettlement(-1, "Pair", 4000, 4000, 5, true, false), nullptr);
        EXPECT_FALSE(view.IsDirty()) << "without the refresh flag";
        ASSERT_EQ(templates.PlaceSettlement(-1, "Pair", 4000, 4000, 5, true, true), nullptr);
        EXPECT_EQ(view.IsDirty(), dirty) << at.top;
    }
}

}  // namespace rnd_map_test_detail
