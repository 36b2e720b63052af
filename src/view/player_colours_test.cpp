// Player colours: the shade index, the renders' comparison and the mode-2 image built from three
// renders, drawn through the map's shader cache in a player's shades.
#include "view/palette_shader_cache.h"
#include "view/player_colours.h"
#include "view/zrImage/image_container.h"
#include "view/zrImage/image_draw.h"
#include "view/zrImage/zr_image.h"

#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <memory>

namespace player_colours_test {

constexpr uint32_t kKey24 = 0xFF00FF;

uint32_t Bgr(int r, int g, int b) { return static_cast<uint32_t>(b | g << 8 | r << 16); }

std::unique_ptr<CBitmap> Render(int w, int h, int type = PIXEL_RGB24) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, nullptr, 1), nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, type == PIXEL_RGB24 ? kKey24 : 0x7C1F);
    return b;
}

// The three 8 x 8 renders of one picture: a player area (2..3, 2..3) in full red, blue and green,
// a grey block (5..6, 5..6) alike in all three, and one pixel (1, 6) whose red channel differs by
// `redDelta` in the red render only.
struct TRenders {
    std::unique_ptr<CBitmap> red = Render(8, 8), blue = Render(8, 8), green = Render(8, 8);
    explicit TRenders(int redDelta = 0) {
        for (int y = 2; y <= 3; ++y)
            for (int x = 2; x <= 3; ++x) {
                red->SetPixel(x, y, Bgr(255, 0, 0));
                blue->SetPixel(x, y, Bgr(0, 0, 255));
                green->SetPixel(x, y, Bgr(0, 255, 0));
            }
        for (CBitmap* b : {red.get(), blue.get(), green.get()}) {
            for (int y = 5; y <= 6; ++y)
                for (int x = 5; x <= 6; ++x) b->SetPixel(x, y, Bgr(128, 128, 128));
            b->SetPixel(1, 6, Bgr(100, 60, 60));
        }
        red->SetPixel(1, 6, Bgr(100 + redDelta, 60, 60));
    }
};

// The image's frame (0, 0) drawn onto magenta for player `n` (1-based), given the 15-bit colour,
// through a shader cache as the game draws it.
std::unique_ptr<CBitmap> DrawnFor(CZRRLEImage* image, int n, int32_t colour) {
    CZRPlayer& p = GetWorld().State().players[n - 1];
    p.color = colour;
    p.BuildShades();
    CZRPaletteShaderCache cache;
    CZRPaletteShader shader;
    shader.AddOp(0, n);
    auto target = Render(8, 8, PIXEL_555);
    image->SetFrame(0, 0);
    image->DrawToBitmap(target.get(), 0, 0, &shader);
    return target;
}

class PlayerColours : public ::testing::Test {
protected:
    void SetUp() override { InitImageSystem(); }
    void TearDown() override {
        DoneImageSystem();
        GetWorld().ResetState();
    }
};

TEST(ShadeIndex, ClampsAndSplitsSaturationAndValueIntoEightLevels) {
    struct Case {
        int32_t s, v, index;
    } cases[] = {
        {4096, 4080, 63},  // saturated and bright
        {0, 0, 0},         // black and grey
        {0, 640, 0},       // a dark grey, (40, 40, 40)
        {0, 1200, 8},      // a middle grey: level 1 of value
        {789, 256, 0},  {790, 256, 1},
        {4000, 256, 7}, {256, 4000, 56},
    };
    for (const Case& c : cases) EXPECT_EQ(ShadeIndexFromSV(c.s, c.v), c.index) << c.s << "," << c.v;
}

TEST(RendersMatch, PairsAgreeFromMinusEightToPlusFifteen) {
    struct Case {
        int red, green, blue;  // one channel of the three renders; the other two equal
        bool match;
    } cases[] = {
        {100, 100, 100, true}, {115, 100, 100, true}, {116, 100, 100, false},
        {92, 100, 100, true},  {91, 100, 100, false},
        // Not symmetric: blue 15 below green is too far, 15 above is close.
        {100, 115, 100, false}, {100, 100, 115, false}, {100, 85, 100, true},
    };
    for (const Case& c : cases)
        for (int channel = 0; channel < 3; ++channel) {
            uint8_t r[3] = {50, 50, 50}, g[3] = {50, 50, 50}, b[3] = {50, 50, 50};
            r[channel] = static_cast<uint8_t>(c.red);
            g[channel] = static_cast<uint8_t>(c.green);
            b[channel] = static_cast<uint8_t>(c.blue);
            EXPECT_EQ(RendersMatch(r, g, b), c.match) << c.red << " " << c.green << " " << c.blue << " channel "
                                                      << channel;
        }
}

TEST_F(PlayerColours, PlayerAreasBecomeShadesAndAgreeingPixelsKeepTheirColour) {
    TRenders renders(15);  // +15: still the same colour
    CZRRLEImage image;
    ASSERT_EQ(image.CreatePlayerColFromRenders(renders.red.get(), renders.blue.get(), renders.green.get(), 1, 1),
              nullptr);
    EXPECT_EQ(image.GetMode(), ZRIMAGE_PLAYER_COLOR);
    CPalette* palette = image.Palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->Count(), 256u);
    {
        CBlockLock table(palette->Table555Handle());
        const uint16_t* t = table.Get<uint16_t>();
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < kPlayerShadeCount; ++i) EXPECT_EQ(t[i], kPlayerShadePlaceholder) << i;
    }
    TRect frame;
    image.GetFrameRect(&frame);
    EXPECT_EQ(frame.left, 1);
    EXPECT_EQ(frame.right, 6);

    // Drawn for player 3, whose colour is blue: the player area takes shade 63, the rest keeps
    // its own colours.
    auto target = DrawnFor(&image, 3, 0x001F);
    const CZRPlayer& p = GetWorld().State().players[2];
    EXPECT_EQ(target->GetPixel(2, 2), p.shades[63]);
    EXPECT_EQ(target->GetPixel(3, 3), p.shades[63]);
    EXPECT_EQ(target->GetPixel(5, 5), 16u << 10 | 16u << 5 | 16u);
    EXPECT_EQ(target->GetPixel(1, 6), 14u << 10 | 7u << 5 | 7u);  // the red render's (115, 60, 60)
    EXPECT_EQ(target->GetPixel(0, 0), 0x7C1Fu);                    // the key draws nothing
}

TEST_F(PlayerColours, ADifferenceBeyondTheToleranceIsAPlayerArea) {
    TRenders renders(16);
    CZRRLEImage image;
    ASSERT_EQ(image.CreatePlayerColFromRenders(renders.red.get(), renders.blue.get(), renders.green.get(), 1, 1),
              nullptr);
    auto target = DrawnFor(&image, 1, 0x7C00);
    // Mean saturation 1751 and value 1685 of 4096: shade 2 + 8 x 2.
    EXPECT_EQ(target->GetPixel(1, 6), GetWorld().State().players[0].shades[18]);
}

TEST_F(PlayerColours, RendersAreFoundByTheNamesLastDotAndChecked) {
    CScratchFolder dir;
    TRenders renders;
    ASSERT_EQ(WriteBitmapPath("a.b.red.bmp", renders.red.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("a.b.blue.bmp", renders.blue.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("a.b.green.bmp", renders.green.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("c.red.bmp", renders.red.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("c.blue.bmp", Render(8, 7).get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("c.green.bmp", renders.green.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("d.red.bmp", renders.red.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("d.blue.bmp", renders.blue.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("d.green.bmp", Render(8, 8, PIXEL_555).get(), 0), nullptr);
    struct Case {
        const char* name;
        ErrName err;
    } cases[] = {
        {"a.b.bmp", nullptr},         // a.b.red.bmp, not a.red.b.bmp
        {"c.bmp", ERR_BADPARAMS},     // one render of another size
        {"d.bmp", ERR_BADPARAMS},     // one render not 24-bit
        {"e.bmp", ERR_NOTFOUND},      // no renders
        {"nodot", ERR_NOTFOUND},
    };
    for (const Case& c : cases) {
        CZRRLEImage image;
        EXPECT_EQ(image.Create(c.name, 1, 1, ZRIMAGE_PLAYER_COLOR), c.err) << c.name;
        EXPECT_EQ(image.GetMode(), ZRIMAGE_PLAYER_COLOR);
    }
}

}  // namespace player_colours_test
