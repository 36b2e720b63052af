#include "view/map_pictures.h"

#include "engine/graphics/bitmap.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/bmp_file.h"
#include "game/buildings/building_world_test.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/world/ports/view_surface.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "view/map_view.h"
#include "view/zoom_map_art.h"

#include <gtest/gtest.h>

namespace map_pictures_test {

using buildingtest::World;

TEST(MapPictures, TheReductionFollowsTheWorldWidth) {
    const struct {
        int32_t width, k, step;
    } cases[] = {{4096, 3, 1}, {8192, 4, 1}, {2048, 2, 1},  {1024, 1, 1},
                 {512, 1, 1},  {8193, 4, 2}, {16385, 5, 4}, {20000, 5, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(WorldReduction(c.width), c.k) << c.width;
        EXPECT_EQ(WorldSampleStep(c.width), c.step) << c.width;
    }
}

// Paints every view pixel from its view coordinates: blue (x / 4) % 32, red (y / 4) % 32.
class CPatternBackground : public IZRViewBackground {
public:
    void Draw(CZRViewSurface& surface) override {
        const TRect c = surface.GetClipRect();
        for (int32_t y = c.top; y <= c.bottom; ++y)
            for (int32_t x = c.left; x <= c.right; ++x)
                surface.At(x, y) = static_cast<uint16_t>(((x >> 2) & 31) | ((y >> 2) & 31) << 10);
    }
};

TEST(MapPictures, TheViewPictureAveragesBlocksOfTheDrawnMap) {
    World w; // 8192 x 8192: k = 4, f = 8, a picture 1024 wide
    CZRView view(TRect{0, 0, 1023, 767});
    CPatternBackground pattern;
    view.SetBackground(&pattern);
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> b = BuildMapPicture(*GetCurrentMap(), view, &err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(b->Width(), 1024);
    EXPECT_EQ(b->Height(), ((8191 * 181) >> 8) / 8 + 1);
    // Output pixel (x, y) covers view pixels 8x..8x+7: blue averages (2x, 2x + 1) to 2x, red alike.
    for (const auto& [x, y] : {std::pair{5, 7}, std::pair{300, 200}, std::pair{900, 700}}) {
        const uint32_t p = b->GetPixel(x, y);
        EXPECT_EQ(p & 31, static_cast<uint32_t>(2 * x) % 32) << x << "," << y;
        EXPECT_EQ(p >> 10 & 31, static_cast<uint32_t>(2 * y) % 32) << x << "," << y;
    }
    // The map's last rows, which the view's own bounds keep it from, are drawn too; the bounds
    // are put back afterwards.
    EXPECT_EQ(b->GetPixel(1023, 723), (((8184u >> 2) & 31) | ((5784u >> 2) & 31) << 10));
    EXPECT_EQ(view.GetBounds().bottom, ((8191 * 181) >> 8) - 287);
    // The view is back at its rectangle.
    EXPECT_EQ(view.GetVisibleRect(), (TRect{0, 0, 1023, 767}));
    view.SetBackground(nullptr);
    // Without a name the picture goes to the zoom map and the map's zoom image is cleared.
    GetCurrentMap()->SetZoomImage(std::make_unique<CBitmap>());
    CBitmap* handed = nullptr;
    MapPictureHooks().setZoomMapPicture = [&](CBitmap* p) { handed = p; };
    EXPECT_EQ(RenderMapToBMP(*GetCurrentMap(), view, ""), nullptr);
    MapPictureHooks().setZoomMapPicture = nullptr;
    EXPECT_NE(handed, nullptr);
    EXPECT_EQ(GetCurrentMap()->GetZoomImage(), nullptr);
}

TEST(ZoomImage, IconsComeFromEveryObjectButUnitsSortedByYThenX) {
    World w;
    CZRMapObj* unit = w.SpawnObj("Military", {1000, 1000}, 0);
    w.Spawn("Hall", {3000, 2000}, 0);
    w.Spawn("House", {1000, 2000}, 1);
    w.Spawn("House", {2000, 500}, 1);
    ASSERT_NE(unit, nullptr);
    const std::vector<TZoomIconRecord> r = CollectZoomIconRecords(*GetCurrentMap());
    ASSERT_EQ(r.size(), 3u); // the unit gives none
    // d = 16: x = X / 16, y = ((Y x 181) >> 8) / 16.
    EXPECT_EQ(r[0].x, 2000 / 16);
    EXPECT_EQ(r[0].y, ((500 * 181) >> 8) / 16);
    EXPECT_EQ(r[1].x, 1000 / 16);
    EXPECT_EQ(r[2].x, 3000 / 16);
    EXPECT_EQ(r[1].y, r[2].y);
    EXPECT_EQ(r[2].entity, &World::s_Hall);
}

uint32_t Fnv(CBitmap* b) {
    uint32_t h = 2166136261u;
    for (int32_t y = 0; y < b->Height(); ++y)
        for (int32_t x = 0; x < b->Width(); ++x) h = (h ^ b->GetPixel(x, y)) * 16777619u;
    return h;
}

// Minimap terrain art for zoom 32 (the 8192 map's zoom image draws at shift 3: zoom 16), two
// types and ramps as masks, written into the test's folder.
void WriteArt(World& w) {
    auto write = [&](const std::string& path, int32_t width, int32_t height, int type, auto pixel) {
        CBitmap b;
        ASSERT_EQ(b.Create(width, height, type, nullptr, 1), nullptr);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) b.SetPixel(x, y, pixel(x, y));
        CGrowableMemFile mem;
        ASSERT_EQ(WriteBitmap(&mem, &b, -1), nullptr) << path;
        w.WriteFile(path, mem.Bytes());
    };
    write("assets/minimap/zoom16/terrain/grass.bmp", 8, 8, PIXEL_RGB24,
          [](int32_t x, int32_t y) { return static_cast<uint32_t>(0x208020 + ((x + y) % 4) * 0x000800); });
    write("assets/minimap/zoom16/terrain/water.bmp", 8, 8, PIXEL_RGB24, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(0xC04010 + (x % 2) * 0x10 + (y % 3) * 0x100000);
    });
    for (char set : {'c', 'd'})
        for (int32_t n = 1; n <= 14; ++n)
            write(MinimapMaskPath(16, set, n), 8, 6, PIXEL_RGB24,
                  [n](int32_t x, int32_t) { return static_cast<uint32_t>(std::min(255, 32 * x + 8 * n)); });
}

TEST(ZoomImage, GoldenImageOfTheFixtureMapAndWhereItGoes) {
    World w;
    WriteArt(w);
    CZRTerrainType types[2];
    types[0].minimap = "grass.bmp";
    types[1].minimap = "water.bmp";
    CZRTerrain& t = *GetCurrentMap()->GetTerrain();
    for (uint32_t y = 0; y < 8192; y += 32)
        for (uint32_t x = 0; x < 8192; x += 32) {
            t.GetLightGrid().Set(x, y, 10 + (x / 256 + y / 512) % 16);
            t.GetHeightGrid().Set(x, y, (x / 32) % 16);
            if ((x / 64 + y / 64) % 7 < 2) t.GetTerrainGrid().Set(x, y, 1);
        }
    w.SpawnObj("Military", {1000, 1000}, 0);
    const TZoomImageArt art{types, 2, 1};
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> image = BuildZoomMapImage(*GetCurrentMap(), art, &err);
    ASSERT_NE(image, nullptr) << err;
    EXPECT_EQ(image->Width(), 8192 / 16);
    EXPECT_EQ(image->Height(), ((8191 * 181) >> 8) / 16 + 1);
    EXPECT_EQ(image->Type(), PIXEL_555);
    EXPECT_EQ(Fnv(image.get()), 3791770092u);

    // A name writes the file and leaves the map's own image alone; no name keeps it with the map.
    EXPECT_EQ(GetCurrentMap()->GetZoomImage(), nullptr);
    EXPECT_EQ(RenderZoomMapImage(*GetCurrentMap(), art, "zoommap.bmp"), nullptr);
    EXPECT_EQ(GetCurrentMap()->GetZoomImage(), nullptr);
    const char* readErr = nullptr;
    std::unique_ptr<CBitmap> written(ReadBitmapPath("zoommap.bmp", &readErr, false));
    ASSERT_NE(written, nullptr) << readErr;
    EXPECT_EQ(Fnv(written.get()), Fnv(image.get()));
    EXPECT_EQ(RenderZoomMapImage(*GetCurrentMap(), art, ""), nullptr);
    ASSERT_NE(GetCurrentMap()->GetZoomImage(), nullptr);
    EXPECT_EQ(Fnv(GetCurrentMap()->GetZoomImage()), Fnv(image.get()));
}

std::string SaveImage(std::unique_ptr<CBitmap>& slot) {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { PersistZoomImage(slot, save); }), nullptr);
    return static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
}

ErrName LoadImage(const std::string& bytes, std::unique_ptr<CBitmap>& slot) {
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { PersistZoomImage(slot, load); });
}

std::string Le32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    return s;
}

TEST(ZoomImage, OldSavesCarryItRowByRowWithinBounds) {
    auto picture = std::make_unique<CBitmap>();
    ASSERT_EQ(picture->Create(5, 3, PIXEL_555, nullptr, 1), nullptr);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) picture->SetPixel(x, y, static_cast<uint32_t>(x * 100 + y));
    const std::string bytes = SaveImage(picture);
    EXPECT_EQ(bytes.substr(0, 12), Le32(5) + Le32(3) + Le32(PIXEL_555));
    std::unique_ptr<CBitmap> back;
    ASSERT_EQ(LoadImage(bytes, back), nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 5);
    EXPECT_EQ(back->Height(), 3);
    EXPECT_EQ(back->GetPixel(4, 2), 402u);
    EXPECT_EQ(Fnv(back.get()), Fnv(picture.get()));

    // Sizes and pixel types are checked before anything is made.
    const struct {
        int32_t w, h, type;
    } bad[] = {{5000, 10, PIXEL_555}, {10, 4097, PIXEL_555}, {-1, 10, PIXEL_555}, {10, 10, 7}, {10, 10, 2}};
    for (const auto& c : bad) {
        std::unique_ptr<CBitmap> slot;
        EXPECT_EQ(LoadImage(Le32(c.w) + Le32(c.h) + Le32(c.type), slot), ERR_INVALIDFORMAT)
            << c.w << "x" << c.h;
        EXPECT_EQ(slot, nullptr);
    }
    // Rows the stream does not hold are refused before anything is made.
    std::unique_ptr<CBitmap> bigSlot;
    EXPECT_EQ(LoadImage(Le32(4096) + Le32(4096) + Le32(PIXEL_RGB32) + std::string(64, '\0'), bigSlot),
              ERR_INVALIDFORMAT);
    EXPECT_EQ(bigSlot, nullptr);
    // A record cut short fails as the stream says.
    std::unique_ptr<CBitmap> cut;
    EXPECT_NE(LoadImage(bytes.substr(0, bytes.size() - 3), cut), nullptr);
}

} // namespace map_pictures_test
