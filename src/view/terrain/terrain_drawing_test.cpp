#include "view/terrain/terrain_drawing.h"
#include "view/terrain/terrain_masks.h"
#include "view/terrain/terrain_texture.h"
#include "view/terrain/vq_encode.h"

#include "engine/core/log.h"
#include "engine/files/mem_file.h"
#include "engine/files/scratch_folder.h"
#include "engine/files/xml_reader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"
#include "game/map/heights.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

uint16_t Rgb(int r, int g, int b) { return static_cast<uint16_t>(r << 10 | g << 5 | b); }

// A texture of `width` x `height` pixels from a pixel function.
template <class F> std::shared_ptr<TZRTerrainTexture> Texture(int32_t width, int32_t height, F pixel) {
    auto t = std::make_shared<TZRTerrainTexture>();
    t->width = width;
    t->height = height;
    t->pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) t->pixels[static_cast<size_t>(y) * width + x] = pixel(x, y);
    return t;
}

std::shared_ptr<TZRTerrainTexture> Flat(uint16_t colour, int32_t frames = 1) {
    return Texture(64, 64 * frames, [&](int32_t, int32_t y) { return static_cast<uint16_t>(colour + y / 64); });
}

void SetType(CZRTerrainType& t, std::shared_ptr<TZRTerrainTexture> texture, int32_t frames = 1) {
    t.frames = frames;
    t.rowsPerFrame = texture->height / frames;
    t.texture = std::move(texture);
}

// A prepared mask of constant opacity (or a marker) over 64 x 46.
std::unique_ptr<TZRTransitionMask> ConstMask(uint8_t value) {
    auto m = std::make_unique<TZRTransitionMask>();
    m->width = 64;
    m->height = 46;
    m->pixels.assign(64 * 46, value);
    return m;
}

uint32_t Fnv(const std::vector<uint16_t>& pixels) {
    uint32_t h = 2166136261u;
    for (uint16_t p : pixels) {
        h = (h ^ (p & 0xFF)) * 16777619u;
        h = (h ^ (p >> 8)) * 16777619u;
    }
    return h;
}

// A terrain of 512 x 512 map units, types 0..15 with flat textures of their own colour.
struct TileFixture {
    CZRTerrain terrain{0, 0, 511, 511};
    CZRTerrainType types[16];
    std::unique_ptr<CZRTerrainDrawing> drawing;
    TileFixture() {
        for (int i = 0; i < 16; ++i) SetType(types[i], Flat(Rgb(i, i, i)));
        drawing = std::make_unique<CZRTerrainDrawing>(terrain, types, 16, nullptr);
    }
    void Corners(int32_t tx, int32_t ty, uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl) {
        ZRGridNibble& g = terrain.GetTerrainGrid();
        g.Set(tx, ty, tl), g.Set(tx + 64, ty, tr), g.Set(tx + 64, ty + 64, br), g.Set(tx, ty + 64, bl);
    }
    // The first pixel of the band composed for map row y of the tile at x.
    uint16_t Tile(int32_t x, int32_t y) {
        std::vector<uint16_t> band(64 * 46, 0xFFFF);
        drawing->DrawTiles(band.data(), 64, x, y, 64, 4);
        return band[0];
    }
};

}  // namespace

TEST(TerrainLight, LevelSixteenKeepsPixelsAndZeroDarkens) {
    for (uint32_t p = 0; p < 0x8000; p += 97) EXPECT_EQ(LightPixel(static_cast<uint16_t>(p), 16), p);
    EXPECT_EQ(LightPixel(Rgb(31, 31, 31), 0), Rgb(7, 7, 7));
    EXPECT_EQ(LightPixel(Rgb(20, 10, 0), 31), Rgb(31, 17, 0));  // 20 + 20 x 15 / 20 clamps; 10 + 7
}

TEST(TerrainMasks, QuantizeMarksClearAndSolidRowsAndShiftsTheRest) {
    TZRTransitionMask m;
    m.width = 64;
    m.height = 3;
    m.pixels.assign(64 * 3, 0);
    std::memset(m.Row(0), 7, 64);
    std::memset(m.Row(1), 248, 64);
    std::memset(m.Row(2), 100, 64);
    m.Row(2)[5] = 255;
    m.Row(0)[63] = 7;
    QuantizeTransitionMask(m);
    EXPECT_EQ(m.Row(0)[0], kMaskRowClear);
    EXPECT_EQ(m.Row(0)[63], kMaskRowClear);
    EXPECT_EQ(m.Row(1)[10], kMaskRowSolid);
    EXPECT_EQ(m.Row(2)[0], 100 >> 3);
    EXPECT_EQ(m.Row(2)[5], 31);
}

TEST(TerrainMasks, BlendFormulaOnSamplePixels) {
    struct Case {
        uint8_t g, f;
        int32_t step;
        uint8_t expect;
    } cases[] = {
        {15, 200, 0, 0},     // g below 16
        {200, 95, 0, 0},     // f below 96
        {241, 200, 0, 0},    // g above 240
        {200, 200, 0, 88},   // t = 216: t - 128
        {200, 200, 7, 152},  // m = 1: t = 184, t - 32
        {120, 150, 0, 72},   // t = 136: t - 64
        {150, 150, 0, 134},  // t = 166: t - 32
        {200, 200, 14, 88},  // the steps go back: 14 is step 0
        {230, 200, 0, 0},    // t = 246: outside every band
        {100, 200, 3, 160},  // m = 3/7: t = 0.643 x 100 + 0.357 x 200 + 2.29 = 138.7 -> 74; see below
    };
    cases[9].expect = [] {
        const float m = 3.0f / 7.0f;
        const float t = (1 - 0.8333333f * m) * 100 + 0.8333333f * m * 200 - 32 * (m - 0.5f);
        return static_cast<uint8_t>(t - 64);
    }();
    for (const Case& c : cases)
        EXPECT_EQ(BlendMaskPixel(c.g, c.f, c.step, 14), c.expect) << int(c.g) << " " << int(c.f) << " " << c.step;

    // Sets 4, 6, .. 30 come from sets 0 and 2: mask i of set 4 + 2j is the blend at step j.
    TZRMaskTable masks;
    masks[0][9] = ConstMask(200);
    masks[2][9] = ConstMask(200);
    masks[0][3] = ConstMask(200);  // no partner in set 2: nothing made
    ASSERT_EQ(BlendTransitionMasks(masks, 0, 2, 4, 14, 1), nullptr);
    ASSERT_TRUE(masks[4][9] && masks[18][9] && masks[30][9]);
    EXPECT_EQ(masks[4][9]->pixels[100], 88);
    EXPECT_EQ(masks[18][9]->pixels[100], 152);
    EXPECT_FALSE(masks[4][3]);
    EXPECT_FALSE(masks[5][9]);
}

TEST(TerrainTiles, CornersChooseTexturesMasksAndSets) {
    TileFixture f;
    TZRMaskTable& masks = f.drawing->GetMasks();
    for (int i = 0; i < 16; ++i) f.types[i].transition = 2;

    // Equal corners: that texture alone, no mask needed.
    f.Corners(0, 0, 3, 3, 3, 3);
    EXPECT_EQ(f.Tile(0, 0), Rgb(3, 3, 3));

    // (3, 5, 5, 3): type 3 whole, type 5 through mask 15 - 6 = 9 of set 2 (tile row 0). With only
    // that mask present and solid, type 5 shows; without it the tile part is skipped.
    f.Corners(0, 0, 3, 5, 5, 3);
    EXPECT_EQ(f.Tile(0, 0), Rgb(3, 3, 3));
    masks[2][9] = ConstMask(kMaskRowSolid);
    EXPECT_EQ(f.Tile(0, 0), Rgb(5, 5, 5));
    masks[2][9] = ConstMask(kMaskRowClear);
    EXPECT_EQ(f.Tile(0, 0), Rgb(3, 3, 3));

    // Tile row 1 (map y 64..127) uses set 3 for the same pattern.
    masks[2][9] = ConstMask(kMaskRowSolid);
    f.Corners(0, 64, 3, 5, 5, 3);
    EXPECT_EQ(f.Tile(0, 64), Rgb(3, 3, 3));
    masks[3][9] = ConstMask(kMaskRowSolid);
    EXPECT_EQ(f.Tile(0, 64), Rgb(5, 5, 5));

    // Three types: the lowest whole, the others in ascending order (2 through mask 11, then 4
    // through mask 13 over it).
    f.Corners(128, 0, 1, 2, 4, 1);
    masks[2][11] = ConstMask(kMaskRowSolid);
    EXPECT_EQ(f.Tile(128, 0), Rgb(2, 2, 2));
    masks[2][13] = ConstMask(kMaskRowSolid);
    EXPECT_EQ(f.Tile(128, 0), Rgb(4, 4, 4));

    // Opacity 31 gives the texture's channel for every 5-bit value, 0 the destination's.
    f.types[9].texture = Texture(64, 64, [](int32_t x, int32_t) { return Rgb(x % 32, 31 - x % 32, x % 32); });
    f.Corners(256, 0, 8, 9, 9, 8);
    std::vector<uint16_t> band(64 * 4);
    for (uint8_t a : {uint8_t{31}, uint8_t{0}}) {
        masks[2][9] = ConstMask(a);
        f.drawing->DrawTiles(band.data(), 64, 256, 0, 64, 4);
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(band[x], a ? Rgb(x % 32, 31 - x % 32, x % 32) : Rgb(8, 8, 8)) << int(a) << " " << x;
    }
    // A half opacity mixes by the rounding formula: (S a + D (31 - a) + 16 + ((..) >> 5)) >> 5.
    masks[2][9] = ConstMask(16);
    f.drawing->DrawTiles(band.data(), 64, 256, 0, 64, 4);
    const uint32_t v = 31 * 16 + 8 * 15 + 16;  // S = 31 (x = 31: red), D = 8
    EXPECT_EQ(band[31] >> 10, (v + (v >> 5)) >> 5);

    // Left of the map (a view moved past its edge) the texture repeats: x = -32 draws what x = 32
    // draws, whole or through a mask.
    f.Corners(0, 0, 9, 9, 9, 9);
    std::vector<uint16_t> left(64 * 4), right(64 * 4);
    f.drawing->DrawTiles(left.data(), 64, -32, 0, 32, 4);
    f.drawing->DrawTiles(right.data(), 64, 32, 0, 32, 4);
    EXPECT_EQ(left, right);
    // Types that change down the map make both tiles blend the same way (corners off the map
    // take the nearest ones), so the mask path is compared too; above the map it only must not
    // read outside its tables.
    f.Corners(0, 0, 8, 8, 9, 9);
    for (auto& set : masks)
        for (auto& mask : set) mask = ConstMask(16);
    f.drawing->DrawTiles(left.data(), 64, -32, 0, 32, 4);
    f.drawing->DrawTiles(right.data(), 64, 32, 0, 32, 4);
    EXPECT_EQ(left, right);
    EXPECT_NE(left[0], Rgb(8, 8, 8));
    f.drawing->DrawTiles(left.data(), 64, -32, -4, 32, 4);
}

TEST(TerrainTiles, AnimatedBorderCyclesEveryFourteenSteps) {
    TileFixture f;
    TZRMaskTable& masks = f.drawing->GetMasks();
    f.types[5].transitionTerrain = 6;
    f.types[5].animateTransition = 1;
    f.types[5].transition = 2;
    masks[2][9] = ConstMask(kMaskRowClear);
    masks[4 + 2 * 3][9] = ConstMask(kMaskRowSolid);  // step 3 only
    f.Corners(0, 0, 3, 5, 5, 3);
    for (uint32_t counter : {0u, 3u, 4u, 17u, 31u}) {
        f.terrain.SetFrame(counter);
        EXPECT_EQ(f.Tile(0, 0), counter % 14 == 3 ? Rgb(6, 6, 6) : Rgb(3, 3, 3)) << counter;
    }
    // Without animation the transition terrain uses its own "transition" set.
    f.types[5].animateTransition = 0;
    f.types[6].transition = 20;
    masks[20][9] = ConstMask(kMaskRowSolid);
    EXPECT_EQ(f.Tile(0, 0), Rgb(6, 6, 6));
}

// ---- the fixture map ----

namespace {

// An 8-bit grey BMP.
std::string GreyBmp(int32_t w, int32_t h, const std::vector<uint8_t>& pixels) {
    auto* palette = new CPalette;
    palette->SetSize(256);
    for (uint32_t i = 0; i < 256; ++i) {
        TColor c;
        c.red = c.green = c.blue = static_cast<uint8_t>(i);
        palette->SetEntry(i, &c);
    }
    CBitmap b;
    if (b.Create(w, h, PIXEL_INDEX8, palette, 1)) return {};
    uint8_t* base = b.Lock();
    for (int32_t y = 0; y < h; ++y) std::memcpy(b.AddressIn(base, 0, y), &pixels[static_cast<size_t>(y) * w], w);
    b.Unlock();
    CGrowableMemFile out;
    if (WriteBitmap(&out, &b, 0)) return {};
    return out.Bytes();
}

std::string Bmp16(int32_t w, int32_t h, const std::vector<uint16_t>& pixels) {
    CBitmap b;
    if (b.Create(w, h, PIXEL_555, nullptr, 1)) return {};
    uint8_t* base = b.Lock();
    for (int32_t y = 0; y < h; ++y) std::memcpy(b.AddressIn(base, 0, y), &pixels[static_cast<size_t>(y) * w], w * 2);
    b.Unlock();
    CGrowableMemFile out;
    if (WriteBitmap(&out, &b, 0)) return {};
    return out.Bytes();
}

// The 56 masks: the drawn type's opacity falls towards the corners named by the mask's bits,
// sets b and d a little narrower than a and c.
void WriteMasks(const CScratchFolder& dir) {
    for (int32_t set = 0; set < 4; ++set)
        for (int32_t m = 1; m <= 14; ++m) {
            std::vector<uint8_t> px(64 * 46);
            for (int32_t y = 0; y < 46; ++y)
                for (int32_t x = 0; x < 64; ++x) {
                    const int32_t u = x * 4, v = y * 256 / 45;  // 0..256
                    const int32_t w[4] = {(256 - u) * (256 - v), u * (256 - v), u * v, (256 - u) * v};  // TL TR BR BL
                    const int32_t bit[4] = {8, 4, 2, 1};
                    int64_t on = 0;
                    for (int k = 0; k < 4; ++k)
                        if (!(m & bit[k])) on += w[k];
                    int64_t a = on * 255 / 65536;
                    a = (a - 128) * (set & 1 ? 3 : 2) + 128 + set * 8;
                    px[static_cast<size_t>(y) * 64 + x] = static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a);
                }
            char name[64];
            TransitionMaskName(set, m, name);
            ASSERT_TRUE(dir.WriteFile(name, GreyBmp(64, 46, px)));
        }
}

// Four types: 0 grass (bitmap), 1 sand (".vq"), 2 water (bitmap, 4 frames, its border drawn with
// the animated sets in sand), 3 rock; heights rise to the east; corners (3, 5, 5, 3) and
// (3, 3, 5, 5) as types (0, 2, 2, 0) and (0, 0, 1, 1).
struct MapFixture {
    CScratchFolder dir;
    CZRTerrain terrain{0, 0, 511, 511};
    CZRTerrainType types[16];
    std::unique_ptr<CZRTerrainDrawing> drawing;

    MapFixture() {
        WriteMasks(dir);
        auto noise = [](int32_t x, int32_t y, int32_t seed) { return static_cast<int32_t>((x * 7 + y * 13 + seed) * 2654435761u >> 29); };
        std::vector<uint16_t> grass(64 * 64), water(64 * 256), rock(64 * 64), sand(64 * 64);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                grass[y * 64 + x] = Rgb(6 + noise(x, y, 1), 16 + noise(x, y, 2), 4);
                rock[y * 64 + x] = Rgb(14 + noise(x, y, 3), 14, 13);
                sand[y * 64 + x] = Rgb(26, 23 + (x / 4 + y) % 3, 14);
            }
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 64; ++x) water[y * 64 + x] = Rgb(3, 8 + ((x + y / 64 * 8) / 8) % 3, 22);
        EXPECT_TRUE(dir.WriteFile("assets/terrain/grass.bmp", Bmp16(64, 64, grass)));
        EXPECT_TRUE(dir.WriteFile("assets/terrain/water.bmp", Bmp16(64, 256, water)));
        EXPECT_TRUE(dir.WriteFile("assets/terrain/rock.bmp", Bmp16(64, 64, rock)));
        EXPECT_TRUE(dir.WriteFile("assets/terrain/sand.vq", EncodeVQImage(sand.data(), 64, 64)));
        const char* names[4] = {"grass.bmp", "sand.vq", "water.bmp", "rock.bmp"};
        for (int i = 0; i < 4; ++i) {
            types[i].kind = i == 1 ? CZRTerrainType::kVQ : CZRTerrainType::kBitmap;
            types[i].frames = i == 2 ? 4 : 1;
            EXPECT_EQ(LoadTerrainTexture(types[i], (std::string("assets/terrain/") + names[i]).c_str()), nullptr) << i;
        }
        types[2].transitionTerrain = 1;
        types[2].animateTransition = 1;

        ZRGridNibble& g = terrain.GetTerrainGrid();
        for (int32_t y = 0; y < 512; y += 64)
            for (int32_t x = 0; x < 512; x += 64) g.Set(x, y, y >= 320 ? 3 : 0);
        g.Set(64, 0, 2), g.Set(64, 64, 2);     // tile (0, 0): (0, 2, 2, 0)
        g.Set(128, 128, 1), g.Set(192, 128, 1);  // tile (128, 64): (0, 0, 1, 1)
        g.Set(256, 192, 2);
        ZRGridHeight& h = terrain.GetHeightGrid();
        ZRGridHeight& light = terrain.GetLightGrid();
        for (int32_t y = 0; y < 512; y += 32)
            for (int32_t x = 0; x < 512; x += 32) {
                h.Set(x, y, x / 16);
                light.Set(x, y, x < 256 ? 16 : 10 + (y / 32) % 12);
            }
        drawing = std::make_unique<CZRTerrainDrawing>(terrain, types, 4, nullptr);
        EXPECT_EQ(drawing->LoadTransitionMasks(), 0);
    }
};

}  // namespace

TEST(TerrainDrawing, FixtureMapGoldenHash) {
    MapFixture f;
    ASSERT_TRUE(f.types[1].texture && f.types[1].texture->kind == CZRTerrainType::kVQ);
    EXPECT_EQ(f.types[2].rowsPerFrame, 64);
    EXPECT_EQ(f.types[0].rowsPerFrame, 64);
    f.drawing->SetViewRect(0, 0, 255, 255);
    ASSERT_EQ(f.drawing->GetBackWidth(), 256);
    ASSERT_EQ(f.drawing->GetBackHeight(), 256);
    // Every pixel drawn: the map covers the view.
    size_t black = 0;
    for (uint16_t p : f.drawing->GetBackPixels()) black += p == 0;
    EXPECT_LT(black, 256u * 4);
    if (const char* out = std::getenv("ZR_TERRAIN_FIXTURE_BMP")) {
        std::vector<uint16_t> px = f.drawing->GetBackPixels();
        FILE* file = std::fopen(out, "wb");
        const std::string bytes = Bmp16(256, 256, px);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    EXPECT_EQ(Fnv(f.drawing->GetBackPixels()), 3163983345u);
}

// A grid point one light level below its neighbours darkens its four quads by a quarter level on
// average; the pixels it darkens must come to about that share, not (as when levels were cut
// down to the one below) nearly the whole of the quads, which drew a hard-edged square.
TEST(TerrainDrawing, ALowLightPointDarkensItsShareNotWholeQuads) {
    TileFixture f;
    const uint16_t grey = Rgb(28, 28, 28);
    SetType(f.types[0], Flat(grey));
    ZRGridHeight& light = f.terrain.GetLightGrid();
    for (int32_t y = 0; y < 512; y += 32)
        for (int32_t x = 0; x < 512; x += 32) light.Set(x, y, 16);
    light.Set(128, 128, 15);
    f.drawing->SetViewRect(0, 0, 255, 255);
    const std::vector<uint16_t>& px = f.drawing->GetBackPixels();
    // The quads round (128, 128): columns 96..159, flat rows (96 x 181) / 256 .. (160 x 181) / 256 - 1.
    const int32_t top = 96 * 181 / 256, bottom = 160 * 181 / 256;
    int32_t inside = 0, darker = 0, outside = 0;
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            const uint16_t p = px[static_cast<size_t>(y) * 256 + x];
            const bool near = x >= 96 && x < 160 && y >= top && y < bottom;
            inside += near;
            if (p == grey) continue;
            EXPECT_EQ(p, Rgb(27, 27, 27)) << x << "," << y;
            (near ? darker : outside) += 1;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(darker * 100, inside * 15) << darker << " of " << inside;
    EXPECT_LT(darker * 100, inside * 35) << darker << " of " << inside;
}

// A diagonal shore: water north-east of the diagonal, the ground sloping down to it and lit by
// the game's own light rule, so the light points along the shore alternate above and below 16.
TEST(TerrainDrawing, DiagonalShoreGoldenHash) {
    MapFixture f;
    ZRGridNibble& g = f.terrain.GetTerrainGrid();
    for (int32_t y = 0; y < 512; y += 64)
        for (int32_t x = 0; x < 512; x += 64) g.Set(x, y, x > y ? 2 : 0);
    ZRGridHeight& h = f.terrain.GetHeightGrid();
    for (int32_t y = 0; y < 512; y += 32)
        for (int32_t x = 0; x < 512; x += 32) h.Set(x, y, static_cast<uint32_t>(std::clamp((y - x) / 16 + 4, 0, 12)));
    ComputeLightGrid(h, f.terrain.GetLightGrid(), 0, 0, 511, 511);
    f.drawing->SetViewRect(0, 0, 255, 255);
    if (const char* out = std::getenv("ZR_TERRAIN_SHORE_BMP")) {
        const std::string bytes = Bmp16(256, 256, f.drawing->GetBackPixels());
        if (FILE* file = std::fopen(out, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    EXPECT_EQ(Fnv(f.drawing->GetBackPixels()), 167505142u);
}

// The shipped masks on a shore where four types meet along a diagonal (land, sand, shallow and
// deep water, one corner column each, so every tile on the shore carries three of them): a tile
// edge must not show, that is, the step between the two columns (or rows) that meet at a tile
// edge is no larger than the steps inside the tiles. Flat colours, flat ground, neutral light.
TEST(TerrainDrawing, ShippedMasksDrawAThreeTypeShoreWithoutTileEdges) {
    CScratchFolder dir;
    char name[64];
    for (int32_t set = 0; set < 4; ++set)
        for (int32_t m = 1; m <= 14; ++m) {
            TransitionMaskName(set, m, name);
            FILE* in = std::fopen((std::string(ZR_SOURCE_DIR) + "/content/" + name).c_str(), "rb");
            ASSERT_NE(in, nullptr) << name;
            std::string bytes;
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.append(buf, n);
            std::fclose(in);
            ASSERT_TRUE(dir.WriteFile(name, bytes));
        }
    CZRTerrain terrain{0, 0, 511, 511};
    CZRTerrainType types[16];
    const uint16_t colours[4] = {Rgb(8, 20, 4), Rgb(28, 26, 16), Rgb(8, 16, 26), Rgb(2, 6, 20)};
    const uint32_t kinds[4] = {0, 2, 12, 13};
    for (int i = 0; i < 16; ++i) SetType(types[i], Flat(colours[0]));
    for (int i = 0; i < 4; ++i) SetType(types[kinds[i]], Flat(colours[i]));
    ZRGridNibble& g = terrain.GetTerrainGrid();
    for (int32_t y = 0; y < 512; y += 64)
        for (int32_t x = 0; x < 512; x += 64) g.Set(x, y, kinds[std::clamp((x - y) / 64 + 1, 0, 3)]);
    ZRGridHeight& light = terrain.GetLightGrid();
    for (int32_t y = 0; y < 512; y += 32)
        for (int32_t x = 0; x < 512; x += 32) light.Set(x, y, 16);
    CZRTerrainDrawing drawing(terrain, types, 16, nullptr);
    ASSERT_EQ(drawing.LoadTransitionMasks(), 0);
    drawing.SetViewRect(0, 0, 511, 359);
    const std::vector<uint16_t>& px = drawing.GetBackPixels();
    auto at = [&](int32_t x, int32_t y) { return px[static_cast<size_t>(y) * 512 + x]; };
    auto step = [](uint16_t a, uint16_t b) {
        int d = 0;
        for (int shift : {0, 5, 10}) d = std::max(d, std::abs((a >> shift & 31) - (b >> shift & 31)));
        return d;
    };
    int inside = 0, edge = 0;
    for (int32_t y = 0; y < 359; ++y)
        for (int32_t x = 1; x < 512; ++x) (x % 64 ? inside : edge) = std::max(x % 64 ? inside : edge, step(at(x - 1, y), at(x, y)));
    int insideRows = 0, edgeRows = 0;
    for (int32_t y = 1; y < 359; ++y) {
        bool crosses = false;  // row y is the first flat row of a tile row
        for (int32_t t = 1; t < 8; ++t) crosses |= y == 64 * t * 181 / 256;
        for (int32_t x = 0; x < 512; ++x) {
            int& worst = crosses ? edgeRows : insideRows;
            worst = std::max(worst, step(at(x, y - 1), at(x, y)));
        }
    }
    EXPECT_LE(edge, std::max(inside, 2)) << "columns: inside tiles " << inside << ", at tile edges " << edge;
    EXPECT_LE(edgeRows, std::max(insideRows, 2)) << "rows: inside tiles " << insideRows << ", at tile edges " << edgeRows;
}

TEST(TerrainDrawing, ScrollingEqualsAFullRedraw) {
    MapFixture f;
    struct Move {
        int32_t dx, dy;
    } moves[] = {{0, 1}, {0, -1}, {4, 0}, {-4, 3}, {32, 40}, {0, 300}};
    for (const Move& m : moves) {
        CZRTerrainDrawing fresh(f.terrain, f.types, 4, nullptr);
        fresh.LoadTransitionMasks();
        f.drawing->SetViewRect(40, 60, 295, 315);
        f.drawing->SetViewRect(40 + m.dx, 60 + m.dy, 295 + m.dx, 315 + m.dy);
        fresh.SetViewRect(40 + m.dx, 60 + m.dy, 295 + m.dx, 315 + m.dy);
        EXPECT_TRUE(f.drawing->GetBackPixels() == fresh.GetBackPixels()) << m.dx << "," << m.dy;
    }
}

TEST(TerrainDrawing, AnimationStepsFramesAndRedrawsOnlyWhatMoves) {
    MapFixture f;
    f.drawing->SetViewRect(0, 0, 255, 255);
    const std::vector<uint16_t> before = f.drawing->GetBackPixels();
    f.drawing->AnimateStep();
    EXPECT_EQ(f.terrain.GetFrame(), 1u);
    EXPECT_EQ(f.types[2].frame, 1);
    EXPECT_EQ(f.types[0].frame, 0);  // one frame: stays 0
    EXPECT_NE(f.drawing->GetBackPixels(), before);
    // The redrawn runs equal a whole redraw at the new step.
    CZRTerrainDrawing fresh(f.terrain, f.types, 4, nullptr);
    fresh.LoadTransitionMasks();
    fresh.SetViewRect(0, 0, 255, 255);
    EXPECT_TRUE(f.drawing->GetBackPixels() == fresh.GetBackPixels());
    // Four steps bring the water back to frame 0.
    for (int i = 0; i < 3; ++i) f.drawing->AnimateStep();
    EXPECT_EQ(f.types[2].frame, 0);
    // "NoWaterAnimation": nothing moves.
    f.drawing->SetAnimationStill(true);
    f.drawing->AnimateStep();
    EXPECT_EQ(f.terrain.GetFrame(), 4u);
    EXPECT_EQ(f.types[2].frame, 0);
}

TEST(TerrainDrawing, MissingMasksAndTexturesSkipTheirPart) {
    MapFixture f;
    auto zeros = [](const std::vector<uint16_t>& px) { return std::count(px.begin(), px.end(), uint16_t{0}); };
    // Without masks every tile still shows its lowest type; the borders are left out.
    CZRTerrainDrawing bare(f.terrain, f.types, 4, nullptr);
    bare.SetViewRect(0, 0, 255, 255);
    f.drawing->SetViewRect(0, 0, 255, 255);
    EXPECT_EQ(zeros(bare.GetBackPixels()), zeros(f.drawing->GetBackPixels()));
    EXPECT_NE(bare.GetBackPixels(), f.drawing->GetBackPixels());
    // A type without a texture (none loaded, or past the table's count) leaves its part undrawn.
    f.types[3].texture.reset();
    CZRTerrainDrawing noRock(f.terrain, f.types, 4, nullptr);
    noRock.LoadTransitionMasks();
    noRock.SetViewRect(0, 0, 255, 255);
    CZRTerrainDrawing twoTypes(f.terrain, f.types, 2, nullptr);
    twoTypes.LoadTransitionMasks();
    twoTypes.SetViewRect(0, 0, 255, 255);
    EXPECT_GT(zeros(noRock.GetBackPixels()), 256 * 20);  // the rock rows at the bottom
    EXPECT_NE(twoTypes.GetBackPixels(), noRock.GetBackPixels());  // no water: grass shows through
}

// ---- terrain types ----

namespace {

struct ArtScope {
    CZRTerrainArt art;
    ArtScope() { GetWorld().Ports().terrainArt.Install(&art); }
    ~ArtScope() { GetWorld().Ports().terrainArt.Remove(&art); }
};

std::vector<std::string> g_Log;
void Capture(const char* text) { g_Log.push_back(text); }

}  // namespace

TEST(TerrainTypes, LayersLoadTexturesFramesAndErrors) {
    MapFixture f;  // its files
    ArtScope art;
    std::string badVq = f.dir.ReadFile("assets/terrain/sand.vq");
    badVq[4] = 7;  // no such version
    ASSERT_TRUE(f.dir.WriteFile("assets/terrain/bad.vq", badVq));
    std::string layers = "<terrains>"
                         "<layer image=\"grass.bmp\" z=\"9\"/>"
                         "<layer image=\"sand2.VQ\" transition=\"40\" transition_terrain=\"16\"/>"
                         "<layer image=\"water.%season%.bmp\" frames=\"4\"/>"
                         "<layer image=\"rock.png\" frames=\"0\"/>";
    ASSERT_TRUE(f.dir.WriteFile("assets/terrain/sand2.VQ", f.dir.ReadFile("assets/terrain/sand.vq")));
    ASSERT_TRUE(f.dir.WriteFile("assets/terrain/water.spring.bmp", f.dir.ReadFile("assets/terrain/water.bmp")));
    ASSERT_TRUE(f.dir.WriteFile("assets/terrain/rock.png", f.dir.ReadFile("assets/terrain/rock.bmp")));
    for (int i = 4; i < 17; ++i) layers += "<layer image=\"grass.bmp\"/>";
    ASSERT_TRUE(f.dir.WriteFile("terrains.xml", layers + "</terrains>"));
    CZRTerrainType table[16];
    int32_t count = 0;
    g_Log.clear();
    const DebugOutputSink old = SetDebugOutputSink(Capture);
    const ErrName err = ReadTerrainLayers("terrains.xml", 1, table, 16, &count);
    SetDebugOutputSink(old);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(count, 16);  // the seventeenth is ignored, with a log line
    bool logged = false;
    for (const std::string& l : g_Log) logged |= l.find("Terrain layer 17 ignored") != std::string::npos;
    EXPECT_TRUE(logged);

    // Without "frames": one frame, rows per frame the texture's height; the average colour.
    EXPECT_EQ(table[0].frames, 1);
    EXPECT_EQ(table[0].rowsPerFrame, 64);
    EXPECT_NE(table[0].averageColor, 0);
    EXPECT_EQ(table[0].transition, 2);
    // "VQ" in capitals is a vector-quantised texture; its average colour from the codes.
    EXPECT_EQ(table[1].kind, CZRTerrainType::kVQ);
    ASSERT_TRUE(table[1].texture);
    EXPECT_EQ(table[1].averageColor >> 10, 26);
    EXPECT_EQ(table[1].averageColor & 31, 14);
    // Out of range values are clamped.
    EXPECT_EQ(table[1].transition, CZRTerrainType::kLastTransitionSet);
    EXPECT_EQ(table[1].transitionTerrain, -1);
    // The season's name, four frames.
    EXPECT_EQ(table[2].rowsPerFrame, 64);
    EXPECT_EQ(table[2].image, "water.%season%.bmp");
    // Another extension keeps the bitmap kind; frames below 1 count as 1.
    EXPECT_EQ(table[3].kind, CZRTerrainType::kBitmap);
    EXPECT_EQ(table[3].frames, 1);
    EXPECT_TRUE(table[3].texture);

    // A texture that cannot be loaded stops the file with the loader's error.
    const struct {
        const char* image;
        ErrName expect;
    } bad[] = {{"bad.vq", ERR_INVALIDFORMAT}, {"none.bmp", nullptr}};
    for (const auto& b : bad) {
        ASSERT_TRUE(f.dir.WriteFile("broken.xml", std::string("<t><layer image=\"grass.bmp\"/><layer image=\"") +
                                                     b.image + "\"/><layer image=\"rock.bmp\"/></t>"));
        CZRTerrainType t[16];
        const ErrName e = ReadTerrainLayers("broken.xml", 1, t, 16, &count);
        if (b.expect) EXPECT_EQ(e, b.expect) << b.image;
        else EXPECT_NE(e, nullptr) << b.image;
        EXPECT_EQ(count, 1) << b.image;
        EXPECT_FALSE(t[1].texture) << b.image;
    }
}

namespace {

// The program's terrain art, counting the textures it is asked for.
struct CountingArt : CZRTerrainArt {
    std::vector<std::string> asked;
    ErrName LoadTexture(CZRTerrainType& type, const char* name) override {
        asked.emplace_back(name);
        return CZRTerrainArt::LoadTexture(type, name);
    }
};

}  // namespace

// A game reads its types with the textures pending: nothing is loaded, a missing picture fails
// nothing yet; the first drawing loads each once (the missing one logged, not asked again); the
// next game's read of the same table makes them pending again, and its drawing loads them anew.
TEST(TerrainTypes, TexturesWaitForTheFirstDrawing) {
    MapFixture f;  // its files
    CountingArt art;
    const TZRPortScope<IZRTerrainArt> scope(GetWorld().Ports().terrainArt, &art);
    ASSERT_TRUE(f.dir.WriteFile("terrains.xml", "<terrains><layer image=\"grass.bmp\"/><layer image=\"sand.vq\"/>"
                                                "<layer image=\"none.bmp\"/><layer/></terrains>"));
    CZRTerrainType table[16];
    for (int game = 0; game < 2; ++game) {
        SCOPED_TRACE(game);
        int32_t count = 0;
        art.asked.clear();
        ASSERT_EQ(ReadTerrainLayers("terrains.xml", 1, table, 16, &count, TTerrainTextures::kOnFirstUse), nullptr);
        ASSERT_EQ(count, 4);
        EXPECT_TRUE(art.asked.empty());
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(table[i].texture) << i;
            EXPECT_EQ(table[i].averageColor, 0) << i;
            EXPECT_EQ(table[i].TexturePending(), i < 3) << i;
        }

        g_Log.clear();
        const DebugOutputSink old = SetDebugOutputSink(Capture);
        CZRTerrainDrawing drawing(f.terrain, table, count, nullptr);
        SetDebugOutputSink(old);
        EXPECT_EQ(art.asked, (std::vector<std::string>{"assets/terrain/grass.bmp", "assets/terrain/sand.vq",
                                                        "assets/terrain/none.bmp"}));
        bool logged = false;
        for (const std::string& l : g_Log) logged |= l.find("Terrain textures") != std::string::npos;
        EXPECT_TRUE(logged);
        ASSERT_TRUE(table[0].texture);
        EXPECT_EQ(table[0].rowsPerFrame, 64);
        EXPECT_NE(table[0].averageColor, 0);
        ASSERT_TRUE(table[1].texture);
        EXPECT_EQ(table[1].averageColor >> 10, 26);
        EXPECT_FALSE(table[2].texture);
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(table[i].TexturePending()) << i;

        // A second drawing (or the minimap) over the same table asks for nothing more.
        EXPECT_EQ(LoadTerrainTextures(table, count), nullptr);
        EXPECT_EQ(art.asked.size(), 3u);
    }
}
