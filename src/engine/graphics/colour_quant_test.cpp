#include "engine/graphics/colour_quant.h"

#include "engine/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace colour_quant_test {

TColor Rgb(int r, int g, int b) {
    TColor c;
    c.red = static_cast<uint8_t>(r);
    c.green = static_cast<uint8_t>(g);
    c.blue = static_cast<uint8_t>(b);
    return c;
}

THistEntry Entry(int red2, int green3, int blue, uint32_t count) {
    THistEntry e;
    e.red2 = static_cast<uint16_t>(red2);
    e.green3 = static_cast<uint16_t>(green3);
    e.blue = static_cast<uint16_t>(blue);
    e.count = count;
    return e;
}

std::unique_ptr<CBitmap> Make(int w, int h, int type, const std::vector<uint32_t>& pixels) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, nullptr, 1), nullptr);
    for (int i = 0; i < w * h; ++i) b->SetPixel(i % w, i / w, pixels[static_cast<size_t>(i)]);
    return b;
}


TEST(ColourQuant, RgbToHsvTable) {
    struct Case {
        TColor colour;
        uint16_t hue, saturation, value;
    } cases[] = {
        {Rgb(255, 0, 0), 0, 4096, 4080},
        {Rgb(128, 128, 128), 0xFFFF, 0, 2048},
        {Rgb(0, 0, 0), 0xFFFF, 0, 0},
        {Rgb(255, 0, 1), 4094, 4096, 4080},  // just below red: wraps to the top of the circle
        {Rgb(255, 255, 0), 682, 4096, 4080},  // ties go to red
        {Rgb(0, 255, 255), 2046, 4096, 4080}, // ties go to green before blue
        {Rgb(0, 255, 0), 1364, 4096, 4080},
        {Rgb(0, 0, 255), 2728, 4096, 4080},
        {Rgb(200, 100, 50), 227, 3072, 3200},
    };
    for (const Case& c : cases) {
        THsv hsv;
        RgbToHsv(&hsv, c.colour);
        EXPECT_EQ(hsv.hue, c.hue) << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue};
        EXPECT_EQ(hsv.saturation, c.saturation);
        EXPECT_EQ(hsv.value, c.value);
    }
}

TEST(ColourQuant, HsvToRgbTableAndRoundTripsOfPureColours) {
    TColor out;
    HSVToRGB(&out, THsv{4094, 4096, 4080});  // sector 6 converts as sector 0
    EXPECT_EQ(out.red, 255);
    EXPECT_EQ(out.green, 0);
    EXPECT_EQ(out.blue, 0);
    HSVToRGB(&out, THsv{0xFFFF, 0, 2048});
    EXPECT_EQ(out.red, 128);
    EXPECT_EQ(out.green, 128);
    EXPECT_EQ(out.blue, 128);
    EXPECT_EQ(out.reserved, 0);
    const TColor pure[] = {Rgb(255, 0, 0), Rgb(255, 255, 0), Rgb(0, 255, 0),
                           Rgb(0, 255, 255), Rgb(0, 0, 255)};
    for (const TColor& c : pure) {
        THsv hsv;
        RgbToHsv(&hsv, c);
        TColor back;
        HSVToRGB(&back, hsv);
        EXPECT_EQ(back.red, c.red) << hsv.hue;
        EXPECT_EQ(back.green, c.green) << hsv.hue;
        EXPECT_EQ(back.blue, c.blue) << hsv.hue;
    }
    // Magenta's hue (3414) lies 4 past its sector's start, and the fixed point loses 2 of blue.
    THsv magenta;
    RgbToHsv(&magenta, Rgb(255, 0, 255));
    EXPECT_EQ(magenta.hue, 3414);
    HSVToRGB(&out, magenta);
    EXPECT_EQ(out.red, 255);
    EXPECT_EQ(out.green, 0);
    EXPECT_EQ(out.blue, 253);
    // A value past the scale (only a hand-made HSV has one) saturates instead of wrapping.
    HSVToRGB(&out, THsv{0, 0, 0xFFFF});
    EXPECT_EQ(out.red, 255);
}

TEST(ColourQuant, Histogram16CountsColoursOfTheClippedRectangle) {
    // 5-5-5: r5 = 1, g5 = 2, b5 = 3 -> 0x0443; bit 15 is ignored.
    auto b = Make(3, 2, PIXEL_555, {0x0443, 0x8443, 0x001F, 0x0443, 0x7C00, 0x001F});
    std::vector<THistEntry> h;
    ASSERT_EQ(BuildHistogram16(&h, b.get(), nullptr), nullptr);
    ASSERT_EQ(h.size(), 3u);  // ascending 15-bit order: 0x001F, 0x0443, 0x7C00
    EXPECT_EQ(h[0].blue, 31 * 8);
    EXPECT_EQ(h[0].count, 2u);
    EXPECT_EQ(h[1].red2, 16);
    EXPECT_EQ(h[1].green3, 48);
    EXPECT_EQ(h[1].blue, 24);
    EXPECT_EQ(h[1].count, 3u);
    EXPECT_EQ(h[2].red2, 31 * 16);
    EXPECT_EQ(h[2].count, 1u);

    const TRect16 right{1, 0, 40, 0};  // reaches past the bitmap: clipped to columns 1..2 of row 0
    ASSERT_EQ(BuildHistogram16(&h, b.get(), &right), nullptr);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].count, 1u);
    EXPECT_EQ(h[1].count, 1u);
}

TEST(ColourQuant, Histogram24ListsExactColoursFromTheLastFirstSeen) {
    auto b = Make(4, 1, PIXEL_RGB24, {0x102030, 0x102031, 0x102030, 0xFFFFFF});
    std::vector<THistEntry> h;
    ASSERT_EQ(BuildHistogram24(&h, b.get(), nullptr), nullptr);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].red2, 510);  // white, first seen last
    EXPECT_EQ(h[1].blue, 0x31);
    EXPECT_EQ(h[2].red2, 0x10 * 2);
    EXPECT_EQ(h[2].green3, 0x20 * 3);
    EXPECT_EQ(h[2].blue, 0x30);
    EXPECT_EQ(h[2].count, 2u);

    auto b32 = Make(2, 1, PIXEL_RGB32, {0xAA102030, 0x55102030});  // the fourth byte is not colour
    ASSERT_EQ(BuildHistogram24(&h, b32.get(), nullptr), nullptr);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].count, 2u);
}

TEST(ColourQuant, HistogramErrors) {
    std::vector<THistEntry> h;
    CBitmap empty;
    EXPECT_EQ(BuildHistogram16(&h, &empty, nullptr), ERR_UNKNOWN);
    auto b8 = Make(2, 2, PIXEL_INDEX8, {0, 1, 2, 3});
    EXPECT_EQ(BuildHistogram24(&h, b8.get(), nullptr), ERR_NOTIMPL);
    EXPECT_EQ(BuildHistogram16(&h, b8.get(), nullptr), ERR_NOTIMPL);
    auto b24 = Make(2, 2, PIXEL_RGB24, {0, 1, 2, 3});
    const TRect16 outside{5, 5, 9, 9};
    EXPECT_EQ(BuildHistogram24(&h, b24.get(), &outside), ERR_UNKNOWN);
    EXPECT_TRUE(h.empty());
}

TEST(ColourQuant, MedianCutKeepsFewColoursExact) {
    std::vector<THistEntry> in = {Entry(0, 0, 0, 1), Entry(510, 0, 0, 2), Entry(0, 765, 0, 3),
                                  Entry(0, 0, 255, 4), Entry(100, 200, 50, 5)};
    const std::vector<THistEntry> original = in;
    std::vector<THistEntry> out;
    ASSERT_EQ(MedianCut(&out, in.data(), 5, 8, ChooseBoxToSplit), nullptr);
    ASSERT_EQ(out.size(), 5u);
    for (const THistEntry& o : original) {
        bool found = false;
        for (const THistEntry& c : out)
            found |= c.red2 == o.red2 && c.green3 == o.green3 && c.blue == o.blue && c.count == o.count;
        EXPECT_TRUE(found) << o.red2 << " " << o.green3 << " " << o.blue;
    }
}

TEST(ColourQuant, MedianCutAveragesByCountAndCutsAtTheMiddleOfTheRange) {
    std::vector<THistEntry> two = {Entry(0, 0, 0, 1), Entry(100, 0, 0, 3)};
    std::vector<THistEntry> out;
    ASSERT_EQ(MedianCut(&out, two.data(), 2, 1, ChooseBoxToSplit), nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].red2, 75);
    EXPECT_EQ(out[0].count, 4u);

    // Green has the longest extent (300 against red's 30); the cut lies at 150, the middle of
    // the range, not at the median entry (which would put 10 with 300).
    std::vector<THistEntry> three = {Entry(30, 300, 0, 1), Entry(0, 0, 0, 1), Entry(0, 10, 0, 1)};
    ASSERT_EQ(MedianCut(&out, three.data(), 3, 2, ChooseBoxToSplit), nullptr);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].green3, 5);
    EXPECT_EQ(out[0].count, 2u);
    EXPECT_EQ(out[1].green3, 300);
    EXPECT_EQ(out[1].red2, 30);
}

TEST(ColourQuant, MedianCutStopsWhenNoBoxCanBeCut) {
    // Equal entries give a box without extent: cutting it would leave an empty box whose
    // average divides by zero.
    std::vector<THistEntry> same = {Entry(10, 20, 30, 1), Entry(10, 20, 30, 2), Entry(10, 20, 30, 3)};
    std::vector<THistEntry> out;
    ASSERT_EQ(MedianCut(&out, same.data(), 3, 3, ChooseBoxToSplit), nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].count, 6u);
    EXPECT_EQ(MedianCut(&out, same.data(), 0, 4, ChooseBoxToSplit), nullptr);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(MedianCut(&out, same.data(), 3, 0, ChooseBoxToSplit), nullptr);
    EXPECT_TRUE(out.empty());
}

TEST(ColourQuant, ChooseBoxToSplitByEntriesThenByDiagonal) {
    TCutBox boxes[3];
    boxes[0].count = 9;  // most entries, but nothing to cut
    boxes[0].diagonal = 0;
    boxes[1].count = 5;
    boxes[1].diagonal = 10;
    boxes[2].count = 5;
    boxes[2].diagonal = 40;
    EXPECT_EQ(ChooseBoxToSplit(boxes, 3, 6), 1);  // 6 >= 2 x 3: most entries, the first on a tie
    EXPECT_EQ(ChooseBoxToSplit(boxes, 3, 5), 2);  // then the largest diagonal
    boxes[1].diagonal = boxes[2].diagonal = 0;
    EXPECT_EQ(ChooseBoxToSplit(boxes, 3, 5), -1);
}

TEST(ColourQuant, ColorsToPaletteUnweights) {
    const THistEntry colours[] = {Entry(101, 100, 7, 1), Entry(510, 765, 255, 1)};
    CPalette* palette = nullptr;
    ASSERT_EQ(ColorsToPalette(&palette, colours, 2), nullptr);
    std::unique_ptr<CPalette> owned(palette);
    ASSERT_EQ(palette->Count(), 2u);
    TColor c;
    palette->GetEntry(0, &c);
    EXPECT_EQ(c.red, 50);
    EXPECT_EQ(c.green, 33);
    EXPECT_EQ(c.blue, 7);
    EXPECT_EQ(c.reserved, 0);
    palette->GetEntry(1, &c);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 255);
}

TEST(ColourQuant, DitherMatrixScalesTheTable) {
    int8_t m[64];
    BuildDitherMatrix(m, 8);
    EXPECT_EQ(m[0], -4);  // table value 0
    EXPECT_EQ(m[7], 4);   // table value 63
    EXPECT_EQ(m[4 * 8 + 4], -4);  // table value 1: (8 x -31 + 32) >> 6 rounds down
    BuildDitherMatrix(m, 0);
    for (int8_t v : m) EXPECT_EQ(v, 0);
    BuildDitherMatrix(m, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m[i], kOrderedDither[i] - 32);
}

TEST(ColourQuant, DitherBlitPhaseFollowsTheBlock) {
    int8_t matrix[64];
    for (int i = 0; i < 64; ++i) matrix[i] = static_cast<int8_t>(i);
    const auto* mp = reinterpret_cast<const uint8_t*>(matrix);
    // 1 x 1 uses entry 0: 100 + 0 stays 100 -> 12 per channel.
    uint8_t src1[3] = {100, 100, 100};
    uint8_t dst1[2] = {0, 0};
    ASSERT_EQ(DitherBlit24To555(src1, dst1, 3, 2, 1, 1, kNoPixel, mp, nullptr, nullptr), nullptr);
    EXPECT_EQ(dst1[0] | dst1[1] << 8, 12 << 10 | 12 << 5 | 12);

    // 2 x 2: pixel (c, r) takes entry ((1 - r) x 8 + (1 - c)): 9, 8, 1, 0.
    uint8_t src[12] = {0};
    uint8_t dst[8] = {0};
    ASSERT_EQ(DitherBlit24To555(src, dst, 6, 4, 2, 2, kNoPixel, mp, nullptr, nullptr), nullptr);
    const int expected[4] = {9 >> 3, 8 >> 3, 1 >> 3, 0};
    for (int i = 0; i < 4; ++i) {
        const int px = dst[i * 2] | dst[i * 2 + 1] << 8;
        EXPECT_EQ(px, expected[i] << 10 | expected[i] << 5 | expected[i]) << i;
    }
    // Clamped at 255; the key pixel is left alone.
    uint8_t hot[6] = {255, 255, 255, 1, 2, 3};
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(DitherBlit24To555(hot, out, 6, 4, 2, 1, 0x030201, mp, nullptr, nullptr), nullptr);
    EXPECT_EQ(out[0] | out[1] << 8, 0x7FFF);
    EXPECT_EQ(out[2], 0xAA);
    EXPECT_EQ(out[3], 0xAA);

    EXPECT_EQ(DitherBlit24To555(src, dst, 6, 4, 0, 2, kNoPixel, mp, nullptr, nullptr), ERR_UNKNOWN);
    EXPECT_EQ(DitherBlit24To555(src, dst, 6, 4, 2, -1, kNoPixel, mp, nullptr, nullptr), ERR_UNKNOWN);
    EXPECT_EQ(DitherBlit24To555(src, dst, 6, 4, 2, 2, kNoPixel, nullptr, nullptr, nullptr), ERR_UNKNOWN);
}

}  // namespace colour_quant_test

TEST(ColourQuant, ColorShadesScaleSaturationAndValue) {
    uint16_t shades[kColorShadeCount];
    BuildColorShades(0, shades);
    for (uint16_t s : shades) EXPECT_EQ(s, 0);

    // Pure red (248, 0, 0): the brightest shade keeps 4000/4096 of saturation and value,
    // (242, 5, 5); the darkest has both at 256/4096, (15, 14, 14).
    BuildColorShades(0x7C00, shades);
    EXPECT_EQ(shades[63], 30 << 10);
    EXPECT_EQ(shades[0], 1 << 10 | 1 << 5 | 1);
    // v is the outer index: one row of eight shades per brightness, each row brighter.
    EXPECT_LT(shades[7] >> 10, shades[56] >> 10);
    EXPECT_EQ(shades[7] >> 10, 1);

    // A grey stays grey at every shade.
    BuildColorShades(20 << 10 | 20 << 5 | 20, shades);
    for (uint16_t s : shades) {
        EXPECT_EQ(s & 31, (s >> 5) & 31);
        EXPECT_EQ(s & 31, (s >> 10) & 31);
    }
    EXPECT_EQ(shades[63] & 31, 19);
}

TEST(ColourQuant, PalettesGetRisingSerials) {
    auto a = std::make_unique<CPalette>();
    const uint64_t first = a->Serial();
    a.reset();
    CPalette b;
    EXPECT_GT(b.Serial(), first);
}
