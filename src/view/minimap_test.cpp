/*
 * Checks the minimap at two levels: pictures rendered into a bitmap and compared by pixel, and a
 * live window driven by events and mouse input on a 1024 x 768 desktop. Both use one 8192 x 8192
 * map, so a pixel covers 32 map units in the 256 picture and 16 in the 512 one, and the expected
 * coordinates follow from that. The editor flag and the minimap rectangle are global and outlive a
 * test, so the fixture puts them back when it ends.
 */
#include "view/minimap.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "game/buildings/building_world_test.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/world/world.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

namespace minimap_test {

using buildingtest::World;
using window_test::DesktopEnv;

// The window is 273 x 292 because rectangles include their last pixel: a 256 picture gives right =
// left + 272 and bottom = top + 291.
const zrtest::TFiles kFiles = {
    {"classes/Keep.sc.xml",
     "<class id=\"Keep\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"200\"/></class>"},
    {"commonini/MiniMap.ini",
     "[MiniMap]\nType=Dialog\nRectWH=751, 80, 273, 292\n"
     "[MiniMap Objects]\nArea=\nSize=\n"
     "[Area]\nType=Control\nId=0x4001\nRectWH=8, 27, 256, 256\nHAlign=0, 1, 0\nVAlign=0, 1, 0\n"
     "[Size]\nType=ImageButton\nId=0x5000\nRectWH=246, 5, 18, 16\nHAlign=1, 0, 0\n"},
};

constexpr uint16_t kGrass = 0x0200, kWater = 0x0010;

// The 8192 x 8192 map of the buildings' world with grass and a band of water, neutral light, one
// decoration, and player colours.
struct MapFixture {
    MapFixture() : w(kFiles) {
        types[0].averageColor = kGrass;
        types[1].averageColor = kWater;
        CZRTerrain& t = *GetCurrentMap()->GetTerrain();
        for (uint32_t y = 0; y < 8192; y += 32)
            for (uint32_t x = 0; x < 8192; x += 32) {
                t.GetLightGrid().Set(x, y, 16);
                // The band covers columns 64 to 79 of the 256 picture (2048 / 32 to 2559 / 32).
                if (x >= 2048 && x < 2560) t.GetTerrainGrid().Set(x, y, 1);
            }
        GetCurrentMap()->GetDecorGrid().Set(640, 640, 1);
        GetWorld().State().players[0].color = 0x7C00;
        GetWorld().State().players[1].color = 0x001F;
        GetWorld().State().editor = false;
    }
    ~MapFixture() {
        GetWorld().State().editor = false;
        ResetMiniMapRect();
    }
    std::unique_ptr<CBitmap> Render(int32_t size) {
        auto b = std::make_unique<CBitmap>();
        EXPECT_EQ(RenderMiniMapPicture(b.get(), size, *GetCurrentMap(), types, 16, GetWorld().State().editor),
                  nullptr);
        return b;
    }
    World w;
    CZRTerrainType types[16];
};

// 8192 is 2^13, which gives 13 - 9 = 4 and 13 - 8 = 5. 1536 is no power of two and counts as 2^11,
// so it shares shift 3 with 2048.
TEST(MiniMap, TheShiftComesFromThePowerOfTwoMapWidth) {
    const struct {
        uint32_t width;
        int32_t size, shift;
    } cases[] = {{8192, 512, 4}, {8192, 256, 5},  {2048, 256, 3},
                 {1024, 512, 1}, {32768, 512, 6}, {1536, 256, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(MiniMapShift(c.width, c.size), c.shift) << c.width << " at " << c.size;
}

TEST(MiniMap, ThePictureShowsTerrainDecorationsUnitsAndDiamonds) {
    MapFixture f;
    // x = 8191 falls in column 255, the last one, so a dot two pixels wide has to start at column
    // 254; y = 100 gives rows 3 and 4.
    f.w.SpawnObj("Military", {8191, 100}, 0);
    f.w.Spawn("Keep", {4096, 4096}, 1);
    CZRMapObj* templ = f.w.SpawnObj("Military", {6400, 6400}, 1);
    templ->dwFlags |= kMapObjTemplate;

    auto small = f.Render(256);
    ASSERT_EQ(small->Width(), 256);
    // Terrain: each type's average colour at neutral light.
    EXPECT_EQ(small->GetPixel(10, 200), kGrass);
    EXPECT_EQ(small->GetPixel(70, 200), kWater);
    // A unit at the map's right edge takes the last two columns.
    EXPECT_EQ(small->GetPixel(254, 3), 0x7C00u);
    EXPECT_EQ(small->GetPixel(255, 4), 0x7C00u);
    EXPECT_EQ(small->GetPixel(253, 3), kGrass);
    // A template object is missing outside the editor.
    EXPECT_EQ(small->GetPixel(200, 200), kGrass);
    // The decoration darkens its pixel and the one below to three quarters.
    const uint32_t dark = ((kGrass >> 1) & 0x7DEF) + ((kGrass >> 2) & 0x3CE7);
    // For grass, dark is 0x0100 + 0x0080 = 0x0180, green 12 instead of 16. The exact count also
    // fails when the darkening spreads to a third pixel of the block.
    int32_t darkened = 0;
    for (int32_t y = 18; y < 26; ++y)
        for (int32_t x = 18; x < 26; ++x) darkened += small->GetPixel(x, y) == dark;
    EXPECT_EQ(darkened, 2);

    // Size 200 on shift 4: a diamond of radius 11 around (256, 256).
    auto big = f.Render(512);
    EXPECT_EQ(big->GetPixel(256 + 11, 256), 0x001Fu);
    EXPECT_EQ(big->GetPixel(256, 256 - 11), 0x001Fu);
    // A point is inside while |dx| + |dy| <= 11: 6 + 5 is the edge, 6 + 6 is out.
    EXPECT_EQ(big->GetPixel(256 + 6, 256 + 5), 0x001Fu);
    EXPECT_NE(big->GetPixel(256 + 12, 256), 0x001Fu);
    EXPECT_NE(big->GetPixel(256 + 6, 256 + 6), 0x001Fu);

    // In the editor the template object is drawn.
    GetWorld().State().editor = true;
    auto editor = f.Render(256);
    EXPECT_EQ(editor->GetPixel(200, 200), 0x001Fu);
}

// Hashes the pixels row by row with the FNV-1a constants, mixing in a whole pixel per step rather
// than a byte. The unsigned wrap-around is part of the hash.
uint32_t Fnv(CBitmap* b) {
    uint32_t h = 2166136261u;
    for (int32_t y = 0; y < b->Height(); ++y)
        for (int32_t x = 0; x < b->Width(); ++x) h = (h ^ b->GetPixel(x, y)) * 16777619u;
    return h;
}

TEST(MiniMap, GoldenPictureOfTheFixtureMap) {
    MapFixture f;
    CZRTerrain& t = *GetCurrentMap()->GetTerrain();
    for (uint32_t y = 0; y < 8192; y += 32)
        for (uint32_t x = 0; x < 8192; x += 32) t.GetLightGrid().Set(x, y, 8 + (x / 32 + y / 64) % 24);
    for (int32_t i = 0; i < 8; ++i) {
        f.w.SpawnObj("Military", {500 + 900 * i, 7000 - 800 * i}, i % 2);
        f.w.Spawn("Keep", {800 + 700 * i, 1200 + 600 * i}, (i + 1) % 2);
    }
    auto b = f.Render(256);
    // The number covers the whole picture: a deliberate change to the rendering or to this scene
    // needs a new value, and a mismatch does not tell where the difference is.
    EXPECT_EQ(Fnv(b.get()), 3663970714u);
}

// ---- the window ----

struct WindowFixture : MapFixture {
    // As a member of the derived struct, the desktop is created after the world and destroyed
    // before the base fixture resets the rectangle.
    DesktopEnv env{1024, 768};
};

TEST(MiniMapWindow, TheRectangleFollowsThePictureSizeAndTheDesktop) {
    EXPECT_EQ(MiniMapWindowRect(751, 80, 256, TRect16{0, 0, 1023, 767}), (TRect16{751, 80, 1023, 371}));
    EXPECT_EQ(MiniMapWindowRect(0, 0, 256, TRect16{0, 0, 1023, 767}), (TRect16{0, 0, 272, 291}));
    EXPECT_EQ(MiniMapWindowRect(900, 600, 512, TRect16{0, 0, 1023, 767}), (TRect16{900, 600, 1023, 767}));

    WindowFixture f;
    EXPECT_EQ(MiniMapRect(), (TRect16{751, 80, 1024, 372}));
    auto* m = new CZRMiniMap(f.env.desktop);
    EXPECT_EQ(GetMiniMap(), m);
    EXPECT_EQ(m->Rect(), (TRect16{751, 80, 1023, 371}));
    SetMiniMapRect(0, 0);
    EXPECT_EQ(m->Rect(), (TRect16{0, 0, 272, 291}));
    ASSERT_NE(m->Picture(), nullptr);
    EXPECT_EQ(m->Picture()->Width(), 256);
    EXPECT_EQ(m->PictureArea(), (TRect{8, 27, 263, 282}));

    // The size button doubles the picture.
    m->SendEvent(m, BN_CLICK, kMiniMapSizeButtonId, 0);
    EXPECT_TRUE(m->IsBig());
    EXPECT_EQ(m->Rect(), (TRect16{0, 0, 528, 547}));
    EXPECT_EQ(m->Picture()->Width(), 512);
    // The redraw event draws the picture anew.
    m->SendEvent(m, kMiniMapRedrawEvent, 0, 0);
    ASSERT_NE(m->Picture(), nullptr);
    EXPECT_EQ(m->Picture()->Width(), 512);

    // A second minimap replaces the first; closing keeps the last rectangle for the next one.
    m->SendEvent(m, BN_CLICK, kMiniMapSizeButtonId, 0);
    // This constructor deletes m, so m must not be used from here on. Its last rectangle is where
    // n opens.
    auto* n = new CZRMiniMap(f.env.desktop);
    EXPECT_EQ(GetMiniMap(), n);
    EXPECT_EQ(MiniMapRect(), (TRect16{0, 0, 272, 291}));
    SetMiniMapRect(100, 50);
    delete n;
    EXPECT_EQ(GetMiniMap(), nullptr);
    EXPECT_EQ(MiniMapRect(), (TRect16{100, 50, 372, 341}));
}

TEST(MiniMapWindow, DraggingInThePictureMovesTheMainView) {
    WindowFixture f;
    CZRView view(TRect{0, 0, 1023, 767});
    // No minimap exists yet, so this only sets where the next one opens; with the window at (0, 0)
    // the picture starts at screen point (8, 27).
    SetMiniMapRect(0, 0);
    auto* m = new CZRMiniMap(f.env.desktop);
    // The picture's centre is the map's centre.
    f.env.Mouse(EV_MOUSEMOVE, 8 + 128, 27 + 128);
    f.env.Mouse(EV_LBUTTONDOWN, 8 + 128, 27 + 128);
    EXPECT_TRUE(m->IsDragging());
    EXPECT_EQ(f.env.desktop->GetCapture(), m);
    TPoint c = RectCenter(view.GetVisibleRect());
    EXPECT_NEAR(c.x, 4096, 40);
    // The view's y is map y times 181 / 256, about 0.707, so 4096 becomes 2896. The tolerance of
    // 40 is a little over one picture pixel.
    EXPECT_NEAR(c.y, (4096 * 181) >> 8, 40);
    f.env.Mouse(EV_MOUSEMOVE, 8 + 64, 27 + 64);
    c = RectCenter(view.GetVisibleRect());
    EXPECT_NEAR(c.x, 2048, 40);
    EXPECT_NEAR(c.y, (2048 * 181) >> 8, 40);
    f.env.Mouse(EV_LBUTTONUP, 8 + 64, 27 + 64);
    EXPECT_EQ(f.env.desktop->GetCapture(), nullptr);
    EXPECT_FALSE(m->IsDragging());
    // The view frame is 1024 map units wide on the picture, centred on the view's map point.
    const TRect frame = m->FrameRectFor(TPoint{2048, 2048});
    EXPECT_EQ(frame.right - frame.left, 1023 >> 5);
    EXPECT_NEAR(RectCenter(frame).x, 8 + 64, 1);
    delete m;
}

} // namespace minimap_test
