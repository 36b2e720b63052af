/*
 * Checks the zoom map's object pass, the outline zoom table, the minimap terrain renderer and the
 * picture helpers against values worked out by hand. The pass tests spawn objects in a small
 * world, collect them into a context and then read three results: the plotted list in that
 * context, the hidden marks and the sighted list. The last two are shared by the whole program, so
 * PassWorld clears them around each test. The picture tests use flat colours and uniform masks, so
 * an expected pixel depends on the blending arithmetic and not on where a picture is sampled.
 */
#include "view/zoom_map_art.h"

#include "engine/graphics/bitmap.h"
#include "game/buildings/building_world_test.h"
#include "game/map/terrain.h"
#include "game/units/unit.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zoom_map_art_test {

using buildingtest::World;

// Scout inherits Military and adds only the minimap attribute, so a Scout and a Military unit in
// the same situation differ by the class flag alone.
const zrtest::TFiles kScoutFiles = {
    {"classes/Scout.sc.xml", "<class id=\"Scout\" parent=\"Military\" cpp_class=\"CZRUnit\"><properties "
                             "always_visible_on_minimap=\"1\"/></class>"},
};

// The marks and the sighted list outlive a World. They are cleared on entry against leftovers of
// earlier tests, and on exit while the world member still exists, because a destructor's body runs
// before its members go.
struct PassWorld {
    PassWorld() : w(kScoutFiles) {
        ClearZoomMapHidden();
        GetZoomMapSightedList().clear();
    }
    ~PassWorld() {
        ClearZoomMapHidden();
        GetZoomMapSightedList().clear();
    }
    // Runs the pass over the whole map for local player 0.
    TZoomMapContext Pass(const TRect& rect = TRect{0, 0, 8191, 8191}) {
        // With every bit set the mask rules out no kind of object, so only the rectangle and the
        // pass's own rules decide.
        TZoomMapContext c = MakeZoomMapContext(0xFFFFFFFFu);
        CollectZoomMapObjects(*GetCurrentMap(), rect, c);
        return c;
    }
    // Compares addresses: the context holds plain object pointers, which are good only while the
    // world that spawned them lives.
    static bool Plotted(const TZoomMapContext& c, const CZRMapObj* o) {
        return std::any_of(c.plotted.begin(), c.plotted.end(),
                           [o](const TZoomMapPlot& p) { return p.object == o; });
    }
    static bool Sighted(const CZRMapObj* o) {
        const auto& s = GetZoomMapSightedList();
        // The sighted list holds 16-bit handles and not pointers, so the handle is narrowed to the
        // same width before the search.
        return std::find(s.begin(), s.end(), static_cast<uint16_t>(o->GetHandle())) != s.end();
    }
    World w;
};

TEST(ZoomMapPass, UnitsArePlottedMarkedOrSkippedByWhatTheLocalPlayerSees) {
    PassWorld pw;
    World& w = pw.w;
    // Both points are exact spawn positions used below. The own unit at {100, 100} is not entered
    // and must still be plotted, and the Scout at {1400, 100} differs from the one at {1000, 100}
    // only by lacking an entry.
    World::s_Explored.insert({1000, 100});
    World::s_Explored.insert({1200, 100});
    CZRMapObj* own = w.SpawnObj("Military", {100, 100}, 0);
    CZRMapObj* enemyExplored = w.SpawnObj("Military", {1200, 100}, 1);
    CZRMapObj* scoutExplored = w.SpawnObj("Scout", {1000, 100}, 1);
    CZRMapObj* scoutDark = w.SpawnObj("Scout", {1400, 100}, 1);
    CZRMapObj* hiddenEnemy = w.SpawnObj("Military", {1600, 100}, 1);
    hiddenEnemy->dwFlags |= kMapObjHidden;
    // This unit, the dead one and the template belong to the local player, so neither ownership
    // nor exploration can explain why they are missing from the plot.
    auto* flagged = ZrCast<CZRUnit>(w.SpawnObj("Military", {300, 100}, 0));
    flagged->SetUnitFlags(kUnitMinimap, true);
    auto* dead = ZrCast<CZRScriptObj>(w.SpawnObj("Military", {500, 100}, 0));
    dead->SetHealth(0);
    CZRMapObj* templ = w.SpawnObj("Military", {700, 100}, 0);
    templ->dwFlags |= kMapObjTemplate;

    const TZoomMapContext c = pw.Pass();
    struct Case {
        const char* what;
        CZRMapObj* obj;
        bool plotted, hidden;
    };
    // There are three outcomes: plotted, marked hidden, or skipped with neither. Skipped objects
    // have false in both columns, which is why the two results are checked separately.
    const Case cases[] = {
        {"own unit", own, true, false},
        {"enemy without the class flag, explored", enemyExplored, false, true},
        {"enemy with the class flag, explored", scoutExplored, true, false},
        {"enemy with the class flag, unexplored", scoutDark, false, true},
        {"hidden enemy", hiddenEnemy, false, false},
        {"unit with the minimap flag", flagged, false, false},
        {"dead unit", dead, false, false},
        {"template object", templ, false, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(PassWorld::Plotted(c, k.obj), k.plotted) << k.what;
        EXPECT_EQ(IsZoomMapHidden(k.obj), k.hidden) << k.what;
        // The mark lives beside the object, never in its synchronised flags.
        EXPECT_EQ(k.obj->dwFlags & kZoomMapHiddenMark, 0u) << k.what;
    }
    // The two are the own unit and the explored Scout. The count also catches an object plotted
    // twice, which the search by pointer would not notice.
    EXPECT_EQ(c.plotted.size(), 2u);
    // Marks stay until the zoom map clears them.
    pw.Pass();
    // The second pass marked this unit again. The mark must neither flip nor pile up, so a single
    // clear removes it.
    EXPECT_TRUE(IsZoomMapHidden(enemyExplored));
    ClearZoomMapHidden();
    EXPECT_FALSE(IsZoomMapHidden(enemyExplored));
}

TEST(ZoomMapPass, BuildingsAndOtherObjectsFillTheSightedList) {
    PassWorld pw;
    World& w = pw.w;
    CZRBuilding* hall = w.Spawn("Hall", {400, 400}, 0);
    // Same class and owner as the hall and different only in health, so its absence from the list
    // comes from being dead.
    CZRBuilding* ruin = w.Spawn("Hall", {800, 400}, 0);
    ruin->SetHealth(0);
    CZRBuilding* enemyHall = w.Spawn("Hall", {1200, 400}, 1);
    CZRBuilding* blind = w.Spawn("FakeTower", {1600, 400}, 0); // no sight
    CZRMapObj* footman = w.SpawnObj("Footman", {2000, 400}, 0);
    CZRMapObj* enemyFootman = w.SpawnObj("Footman", {2400, 400}, 1);

    const TZoomMapContext c = pw.Pass();
    EXPECT_TRUE(PassWorld::Sighted(hall));
    EXPECT_FALSE(PassWorld::Sighted(ruin)); // the local player's dead buildings add nothing
    EXPECT_FALSE(PassWorld::Sighted(enemyHall));
    EXPECT_FALSE(IsZoomMapHidden(enemyHall)); // not a catapult: skipped, not marked
    EXPECT_FALSE(PassWorld::Sighted(blind));
    EXPECT_TRUE(PassWorld::Sighted(footman));
    EXPECT_FALSE(PassWorld::Sighted(enemyFootman));
    // Only the hall and the own Footman remain. The exact count would also show a handle entered
    // twice.
    EXPECT_EQ(GetZoomMapSightedList().size(), 2u);
    EXPECT_TRUE(c.plotted.empty());
}

TEST(ZoomMapPass, TheRectangleTakesObjectsOnItsBorder) {
    PassWorld pw;
    // The rectangle used below ends at 300 and its right edge is inclusive: x = 300 is taken and x
    // = 301, one unit further, is not.
    CZRMapObj* on = pw.w.SpawnObj("Military", {300, 100}, 0);
    CZRMapObj* past = pw.w.SpawnObj("Military", {301, 100}, 0);
    CZRMapObj* inside = pw.w.SpawnObj("Military", {20, 20}, 0);
    const TZoomMapContext c = pw.Pass(TRect{0, 0, 300, 300});
    EXPECT_TRUE(PassWorld::Plotted(c, on));
    EXPECT_TRUE(PassWorld::Plotted(c, inside));
    EXPECT_FALSE(PassWorld::Plotted(c, past));
    // A mask that none of their flags meet finds nothing.
    TZoomMapContext none = MakeZoomMapContext(kMapObjBuilding);
    // The rectangle now covers all three units, so the empty result can only come from the mask.
    CollectZoomMapObjects(*GetCurrentMap(), TRect{0, 0, 8191, 8191}, none);
    EXPECT_TRUE(none.plotted.empty());
}

TEST(ZoomMapOutlines, TheZoomFollowsTheMapsRightEdge) {
    // The zoom is the map's side divided by 1024: 8191 + 1 = 8192 gives 8. Only the three listed
    // edges count: 0xFFF does not become 4, and 0x2000, one past 0x1FFF, gives 0 instead of being
    // rounded.
    const std::pair<int32_t, int32_t> cases[] = {
        {0x1FFF, 8}, {0x3FFF, 16}, {0x7FFF, 32}, {0xFFF, 0}, {0x2000, 0}};
    for (const auto& [right, zoom] : cases)
        EXPECT_EQ(OutlineZoomForMap(TRect{0, 0, right, right}), zoom) << right;
    // No entity, no file, or a source rectangle without width: no outline.
    EXPECT_EQ(LoadEntityOutline(nullptr, "color", TRect{0, 0, 0x1FFF, 0x1FFF}, TRect16{0, 0, 99, 99},
                                TRect16{0, 0, 99, 99}),
              nullptr);
}

// ---- terrain from the minimap art ----

CZRMinimapTerrainRenderer::TArt Solid(uint32_t rgb, int32_t side) {
    CZRMinimapTerrainRenderer::TArt a;
    a.width = a.height = side;
    // One side is widened before the multiplication, so the product is formed in size_t and not in
    // 32-bit int.
    a.rgb.assign(static_cast<size_t>(side) * side, rgb);
    return a;
}
CZRMinimapTerrainRenderer::TMask Weights(uint8_t weight, int32_t side) {
    CZRMinimapTerrainRenderer::TMask m;
    m.width = m.height = side;
    m.weight.assign(static_cast<size_t>(side) * side, weight);
    return m;
}
std::unique_ptr<CBitmap> Picture24(int32_t w, int32_t h) {
    auto b = std::make_unique<CBitmap>();
    // Create returns an error name, so nullptr means success. EXPECT is used because a fatal
    // ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(b->Create(w, h, PIXEL_RGB24, nullptr, 1), nullptr);
    // Cleared to black so that a pixel the code under test leaves alone reads 0.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, 0);
    return b;
}

TEST(MinimapTerrain, TheLowestTypeIsDrawnWholeAndHigherOnesThroughTheirCornersMask) {
    constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
    CZRTerrain terrain(0, 0, 511, 511);
    ZRGridNibble& g = terrain.GetTerrainGrid();
    // The terrain grid has one value per 64 units, so 512 units make 8 x 8 tiles. Type 3 goes
    // everywhere first, and the two points set to 5 then change only the tiles that touch them.
    for (uint32_t y = 0; y < 512; y += 64)
        for (uint32_t x = 0; x < 512; x += 64) g.Set(x, y, 3);
    g.Set(0, 64, 5);
    g.Set(64, 64, 5);
    CZRMinimapTerrainRenderer r(2); // tiles of 16 pixels
    r.Art(3) = Solid(kRed, 16);
    r.Art(5) = Solid(kBlue, 16);
    for (int32_t n = 1; n <= 14; ++n) {
        // The masks expected to be used, 12 of the first set and 3 of the second, get weights of
        // their own, so picking a wrong mask or the wrong set shows up as a different colour.
        r.Mask(0, n) = Weights(n == 12 ? 200 : 50, 16);
        r.Mask(1, n) = Weights(n == 3 ? 100 : 10, 16);
    }
    // Eight tiles of 16 pixels make 128 columns, and 128 x 181 / 256 = 90.5 rounds up to 91 rows.
    auto b = Picture24(128, 91);
    r.Render(b.get(), terrain);
    auto rgb = [](uint32_t red, uint32_t blue) { return blue | red << 16; };
    // Tile row 0 covers picture rows 0..11 (ceil(64 x 181 / 1024) = 12).
    // Corners 3, 3, 5, 5: type 3 whole, type 5 through mask 15 - (2 + 1) = 12 of set "c".
    EXPECT_EQ(b->GetPixel(0, 0), rgb(255 * 56 >> 8, 255 * 200 >> 8));
    // The last pixel of the first tile, column 15 and row 11, must match its first. With weight
    // 200 the red keeps 256 - 200 = 56 parts, 255 x 56 / 256 = 55, and the blue gets 255 x 200 /
    // 256 = 199.
    EXPECT_EQ(b->GetPixel(15, 11), rgb(255 * 56 >> 8, 255 * 200 >> 8));
    // Corners 3, 3, 3, 5: mask 14.
    EXPECT_EQ(b->GetPixel(16, 0), rgb(255 * 206 >> 8, 255 * 50 >> 8));
    // One type on all four corners: drawn from its picture alone.
    EXPECT_EQ(b->GetPixel(32, 0), kRed);
    // Tile row 1 (picture rows 12..22) is odd: set "d". Corners 5, 5, 3, 3: mask 15 - (8 + 4) = 3.
    EXPECT_EQ(b->GetPixel(0, 12), rgb(255 * 156 >> 8, 255 * 100 >> 8));
    // A missing picture leaves its slot empty: nothing is drawn for it.
    r.Art(5) = CZRMinimapTerrainRenderer::TArt{};
    // A fresh picture is needed: drawn over the first one, blue left from the earlier render could
    // pass for new output.
    auto c = Picture24(128, 91);
    r.Render(c.get(), terrain);
    // The red is at full strength and not reduced to 56 parts of 256, so the whole blend is left
    // out when the upper type has no picture.
    EXPECT_EQ(c->GetPixel(0, 0), kRed);
    EXPECT_EQ(MinimapMaskNumber(5, 3, 3, 5, 5), 12);
    // The mask number is written as four binary digits: 1 becomes 0001 and 14 becomes 1110.
    EXPECT_EQ(MinimapMaskPath(8, 'c', 1), "assets/minimap/zoom8/terrain/transitions/c0001.bmp");
    EXPECT_EQ(MinimapMaskPath(16, 'd', 14), "assets/minimap/zoom16/terrain/transitions/d1110.bmp");
}

TEST(MinimapTerrain, LightScalesEachChannel) {
    // The rows fit a factor of (light + 4) / 20: light 16 leaves a channel alone, 36 doubles it
    // and 0 leaves a fifth. The fraction goes up, so 7 at light 0 is 1.4 and gives 2. Results stop
    // at 255, as 200 at light 36 shows.
    const struct {
        int32_t s, light, out;
    } cases[] = {{100, 16, 100}, {100, 36, 200}, {200, 36, 255}, {100, 0, 20}, {7, 0, 2}, {255, 31, 255}};
    for (const auto& c : cases) EXPECT_EQ(LightChannel(c.s, c.light), c.out) << c.s << " at " << c.light;
}

TEST(MinimapTerrain, ProjectionDisplacesByHeightAndShadesByLight) {
    CZRTerrain terrain(0, 0, 255, 255);
    auto fill = [&](ZRGridHeight& g, uint32_t v) {
        for (uint32_t y = 0; y < 256; y += 32)
            for (uint32_t x = 0; x < 256; x += 32) g.Set(x, y, v);
    };
    // Light 16 is the neutral value. It has to be set before the level picture is checked as an
    // exact copy, since light 0 would darken each channel to a fifth.
    fill(terrain.GetLightGrid(), 16);
    auto flat = Picture24(256, 182);
    // Blue holds the row number and green a constant 40, so a projected pixel tells which source
    // row it came from.
    for (int32_t y = 0; y < 182; ++y)
        for (int32_t x = 0; x < 256; ++x) flat->SetPixel(x, y, static_cast<uint32_t>(y) | 40u << 8);
    auto level = Picture24(256, 182);
    ProjectTerrainPicture(flat.get(), level.get(), 0, terrain);
    EXPECT_EQ(level->GetPixel(10, 50), flat->GetPixel(10, 50));
    EXPECT_EQ(level->GetPixel(100, 150), flat->GetPixel(100, 150));
    // The last cell row and column are not drawn.
    EXPECT_EQ(level->GetPixel(240, 50), 0u);
    // Everything 10 units high shows 10 rows higher up; light 36 doubles every channel.
    fill(terrain.GetHeightGrid(), 10);
    fill(terrain.GetLightGrid(), 36);
    auto raised = Picture24(256, 182);
    ProjectTerrainPicture(flat.get(), raised.get(), 0, terrain);
    // Row 40 shows source row 50, since 50 - 10 = 40. Blue 50 doubles to 100 and green 40 to 80,
    // both below 255, so no clipping disturbs the check.
    EXPECT_EQ(raised->GetPixel(10, 40), (50u * 2) | 80u << 8);
}

TEST(PictureHelpers, HalvingAveragesTwoByTwoBlocks) {
    auto src = Picture24(4, 2);
    src->SetPixel(0, 0, 0x000010);
    src->SetPixel(1, 0, 0x000020);
    src->SetPixel(0, 1, 0x000030);
    // The odd value leaves a remainder: 16 + 32 + 48 + 67 = 163, and 163 / 4 = 40.75 is cut to 40.
    src->SetPixel(1, 1, 0x000043);
    // One red pixel among three black ones gives 255 / 4 = 63, or 0x3F. Averaging the packed
    // number instead of each channel would spill the remainder into green and give 0x3FC000.
    src->SetPixel(2, 0, 0xFF0000);
    auto dst = Picture24(2, 1);
    HalveBitmap24(src.get(), dst.get());
    EXPECT_EQ(dst->GetPixel(0, 0), (0x10u + 0x20 + 0x30 + 0x43) / 4);
    EXPECT_EQ(dst->GetPixel(1, 0), 0x3F0000u);
}

TEST(PictureHelpers, MaskWeightsMoveChannelsTowardsAColourInsideTheClip) {
    auto target = std::make_unique<CBitmap>();
    ASSERT_EQ(target->Create(8, 8, PIXEL_555, nullptr, 1), nullptr);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) target->SetPixel(x, y, 0x7FFF);
    auto mask = std::make_unique<CBitmap>();
    ASSERT_EQ(mask->Create(3, 3, PIXEL_555, nullptr, 1), nullptr);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) mask->SetPixel(x, y, 0);
    // The 3 x 3 mask is centred on the given point {4, 4}, so its middle row falls on columns 3, 4
    // and 5 of target row 4. The clip's right edge 4 is inclusive and cuts off column 5.
    mask->SetPixel(1, 1, 0x7000); // above 4096: the whole way
    mask->SetPixel(0, 1, 2048);   // half way
    mask->SetPixel(2, 1, 2048);   // outside the clip
    // Colour 0x00BBGGRR: red 255, green 0, blue 0x80 (top five bits 16).
    BlendMaskTowardsColor(target.get(), TRect{0, 0, 4, 7}, TPoint{4, 4}, mask.get(), 0x008000FF);
    EXPECT_EQ(target->GetPixel(4, 4), (31u << 10) | 0u << 5 | 16u);
    // Half of each channel's distance is taken, rounded down. Green goes from 31 towards 0 by 15
    // and ends at 16; blue goes from 31 towards 16 by 7 and ends at 24.
    EXPECT_EQ(target->GetPixel(3, 4), (31u << 10) | (31u - 15) << 5 | (31u - 7));
    EXPECT_EQ(target->GetPixel(5, 4), 0x7FFFu);
    // Inside the clip but under a mask weight of 0, so the pixel keeps its white.
    EXPECT_EQ(target->GetPixel(4, 3), 0x7FFFu);
    // The zoom map window's rectangles clip too.
    BlendMaskTowardsColor(target.get(), TRect{0, 0, 7, 7}, TPoint{1, 1}, mask.get(), 0, {TRect{5, 5, 7, 7}});
    // The mask's full-weight centre lies on {1, 1} and would turn it black, but the point is
    // outside the only window rectangle, {5, 5, 7, 7}.
    EXPECT_EQ(target->GetPixel(1, 1), 0x7FFFu);
}

} // namespace zoom_map_art_test
