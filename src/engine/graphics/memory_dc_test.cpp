// The memory drawing context: clipping, each drawing operation (golden checksums of the pixel
// block) and every converter pair.
#include "engine/graphics/memory_dc.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace memory_dc_test {

// FNV-1a over the picture's rows, top to bottom, width x bytes per pixel each.
uint32_t Checksum(CBitmap* b) {
    uint32_t h = 2166136261u;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            // Reading through GetPixel leaves row padding out of the sum and makes it independent
            // of the order in which the rows are stored.
            const uint32_t v = b->GetPixel(x, y);
            for (int i = 0; i < b->BytesPerPixel(); ++i) {
                h ^= (v >> (8 * i)) & 0xFF;
                h *= 16777619u;
            }
        }
    return h;
}

// Draws the bitmap as text for comparison with a literal: any non-zero pixel becomes '#', so the
// pixel's value is not checked, and each row, the last included, ends with a newline.
std::string Text(CBitmap* b) {
    std::string s;
    for (int y = 0; y < b->Height(); ++y) {
        for (int x = 0; x < b->Width(); ++x) s += b->GetPixel(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

std::unique_ptr<CPalette> Palette(int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto p = std::make_unique<CPalette>();
    p->SetSize(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        // The generator's sequence for a seed is fixed by the C++ standard, and a braced list is
        // evaluated from left to right, so the three draws land in the same channels on every
        // compiler. The golden checksums depend on this.
        const TColor c{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
        p->SetEntry(static_cast<uint32_t>(i), &c);
    }
    return p;
}

// A cleared bitmap (every byte 0).
std::unique_ptr<CBitmap> Blank(int w, int h, int type, int direction = 1, CPalette* pal = nullptr) {
    auto b = std::make_unique<CBitmap>();
    // Create returns null when it succeeds; the memory is then cleared as raw bytes, so the
    // picture does not depend on what Create leaves in it.
    EXPECT_EQ(b->Create(w, h, type, pal, direction), nullptr);
    uint8_t* p = b->Lock();
    std::memset(p, 0, b->Size());
    b->Unlock();
    return b;
}

// A picture with every pixel different: pixel (x, y) = x * 37 + y * 101 + 5, in the type's width.
std::unique_ptr<CBitmap> Picture(int w, int h, int type, int direction = 1) {
    // release() gives up the unique_ptr's hold, so the palette is not freed at the end of this
    // statement while the bitmap still refers to it.
    auto b = Blank(w, h, type, direction, type == PIXEL_INDEX8 ? Palette(256, 3).release() : nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The factor spreads the small number over all four bytes, so that each channel of the
            // wider types varies too: pixel (0, 0) is 5 * 0x01030507 = 0x050F1923.
            uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + 5) * 0x01030507u;
            // 5-5-5 uses 15 bits; a set top bit would be a value that conversions to that type
            // have no channel for.
            if (type == PIXEL_555) v &= 0x7FFF;
            b->SetPixel(x, y, v);
        }
    return b;
}

TEST(CMemoryDC, ClipOriginAndBounds) {
    auto b = Blank(64, 48, PIXEL_555);
    CMemoryDC dc(b.get());
    EXPECT_STREQ(dc.GetClassName(), "CMemoryDC");
    EXPECT_TRUE(dc.IsKindOf(CDC::s_ClassName));
    // A clip rectangle larger than the bitmap is cut to the bounds, here 0 to 63 across.
    dc.SetClipRect(TRect16{-10, -10, 500, 500});
    EXPECT_EQ(dc.GetClipRect().right, 63);
    EXPECT_EQ(dc.GetClipRect().left, 0);
    // Moving the origin leaves the clipped area where it is on the bitmap, but GetClipRect reports
    // it relative to the new origin: 0 - 10 = -10 and 63 - 10 = 53 across, 0 - 20 = -20 and 47 -
    // 20 = 27 down.
    dc.OffsetOrigin(10, 20);
    const TRect16 c = dc.GetClipRect();
    EXPECT_EQ(c.left, -10);
    EXPECT_EQ(c.top, -20);
    EXPECT_EQ(c.right, 53);
    EXPECT_EQ(c.bottom, 27);
    EXPECT_EQ(dc.GetOrigin().x, 10);
    dc.SetPixel(0, 0, 0x1234);
    EXPECT_EQ(b->GetPixel(10, 20), 0x1234u);
    EXPECT_EQ(dc.GetPixel(0, 0), 0x1234u);
    EXPECT_EQ(dc.GetPixel(-11, 0), kNoPixel);  // outside the bounds
    // GetPixel reads the bounds, SetPixel writes inside the clip only.
    dc.SetClipRect(TRect16{0, 0, 3, 3});
    dc.SetPixel(5, 5, 0x7FFF);
    // Reads 0 and not kNoPixel: the point lies outside the clip, so it was not written, but it is
    // inside the bounds and can be read.
    EXPECT_EQ(dc.GetPixel(5, 5), 0u);
}

TEST(CMemoryDC, ColoursAndPixels) {
    struct Case {
        int type;
        TColor colour;
        uint32_t pixel;
        TColor back;
    };
    // The first row traced: blue 0xFF >> 3 = 31, green 0x80 >> 3 = 16 and red 0x08 >> 3 = 1 give
    // 31 | 16 << 5 | 1 << 10 = 0x061F. On the way back the channels become 0xFB, 0x83 and 0x0B,
    // with the low three bits filled.
    const Case cases[] = {
        {PIXEL_555, TColor{0xFF, 0x80, 0x08, 0}, 0x061F, TColor{0xFB, 0x83, 0x0B, 0}},
        {PIXEL_565, TColor{0xFF, 0xFF, 0xFF, 0}, 0xFFFF, TColor{0xFB, 0xFD, 0xFB, 0}},
        {PIXEL_RGB24, TColor{1, 2, 3, 0}, 0x030201, TColor{1, 2, 3, 0}},
        {PIXEL_RGB32, TColor{1, 2, 3, 0}, 0x030201, TColor{1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        auto b = Blank(2, 2, c.type);
        CMemoryDC dc(b.get());
        uint32_t p = 0;
        dc.ColorToPixel(&c.colour, &p);
        EXPECT_EQ(p, c.pixel) << c.type;
        TColor back{0, 0, 0, 0x77};
        dc.PixelToColor(c.pixel, &back);
        EXPECT_EQ(back.blue, c.back.blue) << c.type;
        EXPECT_EQ(back.green, c.back.green) << c.type;
        EXPECT_EQ(back.red, c.back.red) << c.type;
        EXPECT_EQ(back.reserved, 0x77);  // left as it was
    }
    auto pal = Palette(4, 1);
    TColor e2;
    pal->GetEntry(2, &e2);
    auto b = Blank(2, 2, PIXEL_INDEX8, 1, pal.release());
    CMemoryDC dc(b.get());
    uint32_t p = 0;
    dc.ColorToPixel(&e2, &p);
    // The colour was taken from entry 2, so the nearest entry is that same one at distance 0.
    EXPECT_EQ(p, 2u);
    TColor back;
    dc.PixelToColor(9, &back);  // past the palette: black
    EXPECT_EQ(back.red + back.green + back.blue, 0);
}

TEST(CMemoryDC, LineEdgeCases) {
    auto b = Blank(16, 3, PIXEL_555);
    CMemoryDC dc(b.get());
    dc.Line(4, 1, 4, 1, 1, 0);  // equal ends: one pixel whatever the pattern
    EXPECT_EQ(b->GetPixel(4, 1), 1u);
    dc.Line(0, 0, 15, 0, 1, 0xF0F0);
    dc.SetClipRect(TRect16{6, 0, 15, 2});
    dc.Line(0, 2, 15, 2, 1, 0xF0F0);  // clipped on the left: the dashes stay in place
    EXPECT_EQ(Text(b.get()),
              "####....####....\n"
              "....#...........\n"
              "........####....\n");
    // Far-off ends are clipped without overflow.
    dc.SetClipRect(b->GetBounds());
    // Of the 60001 steps only 30000 to 30015 fall on the bitmap. The clip was widened again first,
    // since the earlier one would have hidden columns 0 to 5.
    dc.Line(-30000, 1, 30000, 1, 2, kSolidLine);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(b->GetPixel(x, 1), 2u);
}

TEST(CMemoryDC, PatternFrameRunsAroundTheCorners) {
    auto b = Blank(7, 7, PIXEL_555);
    CMemoryDC dc(b.get());
    // The sides are 4 steps long and 0x8888 sets every fourth pixel, so exactly the corners show
    // when the pattern runs on from side to side.
    dc.DrawPatternFrame(TRect16{1, 1, 5, 5}, 1, 0x8888);
    EXPECT_EQ(Text(b.get()),
              ".......\n"
              ".#...#.\n"
              ".......\n"
              ".......\n"
              ".......\n"
              ".#...#.\n"
              ".......\n");
    auto c = Blank(12, 5, PIXEL_555);
    CMemoryDC dc2(c.get());
    // Every other pixel, all around: the right edge goes on from the top edge's last pixel.
    dc2.DrawPatternFrame(TRect16{0, 0, 11, 4}, 1, 0xAAAA);
    // Numbering the pixels clockwise from the top left, the even ones are set: the top right
    // corner is 11 and stays off, the pixel below it is 12, the bottom left corner is 26 and the
    // one two rows above it is 28.
    EXPECT_EQ(Text(c.get()),
              "#.#.#.#.#.#.\n"
              "...........#\n"
              "#...........\n"
              "...........#\n"
              "#.#.#.#.#.#.\n");
}

TEST(CMemoryDC, CirclesOnlyOnSixteenBitTargets) {
    auto b = Blank(9, 9, PIXEL_RGB24);
    CMemoryDC dc(b.get());
    dc.Circle(4, 4, 0, 5);
    EXPECT_EQ(b->GetPixel(4, 4), 5u);
    dc.Circle(4, 4, 3, 7);
    int set = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) set += b->GetPixel(x, y) != 0;
    // The one set pixel is the centre from the call with radius 0; the circle of radius 3 added
    // nothing on this 24-bit target.
    EXPECT_EQ(set, 1);
    auto c = Blank(9, 9, PIXEL_565);
    CMemoryDC dc2(c.get());
    dc2.Circle(4, 4, 3, 1);
    EXPECT_EQ(Text(c.get()),
              ".........\n"
              "...###...\n"
              "..#...#..\n"
              ".#.....#.\n"
              ".#.....#.\n"
              ".#.....#.\n"
              "..#...#..\n"
              "...###...\n"
              ".........\n");
    dc2.Circle(4, 4, -1, 1);  // a negative radius draws nothing
}

TEST(CMemoryDC, BlitClipsAndShiftsANegativeSource) {
    auto src = Picture(10, 4, PIXEL_555);
    auto b = Blank(20, 6, PIXEL_555);
    CMemoryDC dc(b.get());
    dc.Blit(src.get(), 2, 1, 10, 4, -5, 0, kNoPixel, nullptr);
    // Drawn 5 further right and 5 narrower: target columns 7..11 show source columns 0..4.
    for (int x = 0; x < 20; ++x) {
        const uint32_t want = x >= 7 && x <= 11 ? src->GetPixel(x - 7, 0) : 0;
        EXPECT_EQ(b->GetPixel(x, 1), want) << x;
    }
    // Clipped on all sides, the source position moving along.
    auto c = Blank(6, 6, PIXEL_555);
    CMemoryDC dc2(c.get());
    dc2.SetClipRect(TRect16{1, 1, 4, 4});
    dc2.Blit(src.get(), -2, -1, kWholeBitmap, kWholeBitmap, 0, 0, kNoPixel, nullptr);
    // Placed at (-2, -1), the picture loses 3 columns and 2 rows before the clip rectangle begins
    // at (1, 1), so source pixel (3, 2) appears there.
    EXPECT_EQ(c->GetPixel(1, 1), src->GetPixel(3, 2));
    EXPECT_EQ(c->GetPixel(4, 1), src->GetPixel(6, 2));
    EXPECT_EQ(c->GetPixel(0, 0), 0u);
    EXPECT_EQ(c->GetPixel(1, 3), 0u);  // the source has only 4 rows
}

TEST(CMemoryDC, TileBlitCutsTheLastColumnAndRow) {
    auto tile = Picture(16, 16, PIXEL_555);
    auto b = Blank(48, 24, PIXEL_555);
    CMemoryDC dc(b.get());
    // The 40 x 20 target takes tiles starting at columns 2, 18 and 34 and rows 1 and 17. The last
    // column is 41 - 34 = 7 within its tile and the last row 20 - 17 = 3.
    dc.TileBlit(TRect16{2, 1, 41, 20}, tile.get(), TRect16{0, 0, 15, 15}, kNoPixel, nullptr, 0, 0);
    EXPECT_EQ(b->GetPixel(2, 1), tile->GetPixel(0, 0));
    EXPECT_EQ(b->GetPixel(18, 17), tile->GetPixel(0, 0));   // third column... second row
    EXPECT_EQ(b->GetPixel(41, 20), tile->GetPixel(7, 3));   // the last column and row cut
    EXPECT_EQ(b->GetPixel(42, 20), 0u);
    EXPECT_EQ(b->GetPixel(41, 21), 0u);
    EXPECT_EQ(b->GetPixel(1, 1), 0u);
    // A phase moves the anchor left and up; the clip is restored afterwards.
    auto c = Blank(20, 20, PIXEL_555);
    CMemoryDC dc2(c.get());
    dc2.TileBlit(TRect16{0, 0, 19, 19}, tile.get(), TRect16{0, 0, 15, 15}, kNoPixel, nullptr, -3, 5);
    EXPECT_EQ(c->GetPixel(0, 0), tile->GetPixel(3, 5));
    EXPECT_EQ(dc2.GetClipRect().right, 19);
    // The right edge is one less than the left, so the tile is 0 pixels wide and high; the call
    // has to return without anything to repeat.
    dc2.TileBlit(TRect16{0, 0, 19, 19}, tile.get(), TRect16{4, 4, 3, 3}, kNoPixel, nullptr, 0, 0);  // empty
}

// Golden checksums of a 64 x 48 5-5-5 target after each drawing operation (and of a few
// operations on other target types). A changed number means a changed picture.
TEST(CMemoryDC, GoldenImagePerOperation) {
    struct Case {
        const char* name;
        int type;
        std::function<void(CMemoryDC&)> draw;
        uint32_t checksum;
    };
    // The pictures and the cursor stand outside the table because the drawing functions capture
    // them by reference and run later, in the loop below.
    auto nine = Picture(12, 12, PIXEL_555);
    auto tile = Picture(7, 5, PIXEL_555);
    auto cursorBitmap = Picture(8, 8, PIXEL_555);
    CCursor cursor;
    cursor.bitmap = cursorBitmap.get();
    cursor.hotX = 4;
    cursor.hotY = 4;
    cursor.keyColor = cursorBitmap->GetPixel(0, 0);
    const Case cases[] = {
        {"lines", PIXEL_555,
         [](CMemoryDC& dc) {
             // The lines fan out from the middle to x = -30 to 91, ending alternately below the
             // picture at y = 70 and above it at y = -20, so that each one is clipped.
             for (int i = 0; i < 12; ++i) dc.Line(32, 24, i * 11 - 30, i % 2 ? -20 : 70, 0x1000u + i, 0xFFFF);
             dc.Line(0, 47, 63, 0, 0x7C00, 0xF731);
             dc.Line(5, 0, 9, 47, 0x03E0, 0xCCCC);
         },
         0x1214ED29},
        {"fill", PIXEL_555,
         [](CMemoryDC& dc) {
             // The first rectangle sticks out at the top left, the second at the bottom right, and
             // the third is inverted and must leave no trace.
             dc.FillRect(TRect16{-5, -5, 20, 10}, 0x1234);
             dc.FillRect(TRect16{30, 20, 100, 100}, 0x4321);
             dc.FillRect(TRect16{10, 10, 5, 5}, 0x7FFF);
         },
         0x8BF7F6AB},
        {"fill24", PIXEL_RGB24, [](CMemoryDC& dc) { dc.FillRect(TRect16{3, 4, 40, 30}, 0xABCDEF); }, 0xCCDC59A7},
        {"fill8", PIXEL_INDEX8, [](CMemoryDC& dc) { dc.FillRect(TRect16{3, 4, 40, 30}, 0x1F7); }, 0x7748B397},
        {"circles", PIXEL_555,
         [](CMemoryDC& dc) {
             // Radii up to 15 lie wholly inside the bitmap and are plotted without a test per
             // pixel; from 18 on the circles cross the bottom edge and are clipped pixel by pixel.
             // Both ways thus enter the checksum.
             for (int r = 0; r < 40; r += 3) dc.Circle(20, 30, r, 0x0100u * r + 1);
         },
         0xFEBB91DF},
        {"frames", PIXEL_555,
         [](CMemoryDC& dc) {
             dc.DrawPatternFrame(TRect16{2, 2, 40, 30}, 0x7FFF, 0xF0F0);
             dc.DrawRect(TRect16{10, 10, 60, 45}, 0x7FFF, 0x2108);
         },
         0xAEFEC557},
        {"blit keyed", PIXEL_555,
         [&](CMemoryDC& dc) {
             dc.OffsetOrigin(3, -2);
             // The picture's pixels all differ, so the key leaves out just the one at (5, 5). The
             // origin (3, -2) also cuts off its top two rows.
             dc.Blit(nine.get(), 0, 0, kWholeBitmap, kWholeBitmap, 0, 0, nine->GetPixel(5, 5), nullptr);
             dc.Blit(nine.get(), 50, 40, 8, 8, 2, 2, kNoPixel, nullptr);
         },
         0xB184824D},
        {"tiles", PIXEL_555,
         [&](CMemoryDC& dc) {
             dc.TileBlit(TRect16{3, 2, 60, 44}, tile.get(), TRect16{1, 1, 5, 3}, kNoPixel, nullptr, 2, 1);
         },
         0xDA709550},
        {"nine part", PIXEL_555,
         [&](CMemoryDC& dc) {
             dc.DrawNinePart(TRect16{2, 3, 50, 40}, nine.get(), TRect16{0, 0, 11, 11}, 3, 5, 4, 3, kNoPixel, nullptr);
         },
         0x1CC334B3},
        {"cursor", PIXEL_555, [&](CMemoryDC& dc) { dc.DrawCursor(&cursor, TPoint16{2, 45}); }, 0x715ADD19},
        {"copy to bitmap", PIXEL_555,
         [&](CMemoryDC& dc) {
             dc.Blit(nine.get(), 0, 0, kWholeBitmap, kWholeBitmap, 0, 0, kNoPixel, nullptr);
             auto other = Blank(10, 10, PIXEL_555);
             // Target column -1 moves the source start from 2 to 3, and the 10 x 10 target then
             // limits the copy to 10 columns and, starting at row 3, to 7 rows.
             dc.CopyToBitmap(other.get(), 2, 2, 20, 20, -1, 3);
             dc.Blit(other.get(), 30, 30, kWholeBitmap, kWholeBitmap, 0, 0, kNoPixel, nullptr);
         },
         0xDBE6DFC8},
    };
    bool anyZero = false;
    for (const Case& c : cases) {
        // The 24-bit case is created with the opposite row direction, so that filling is covered
        // for both. Indexed bitmaps need a palette, whose fixed seed keeps it the same in each
        // run.
        auto b = Blank(64, 48, c.type, c.type == PIXEL_RGB24 ? -1 : 1,
                       c.type == PIXEL_INDEX8 ? Palette(256, 2).release() : nullptr);
        {
            // The inner scope ends the context, and with it its lock on the pixels, before the
            // checksum is taken.
            CMemoryDC dc(b.get());
            c.draw(dc);
        }
        const uint32_t sum = Checksum(b.get());
        // A checksum of 0 in the table marks an entry still to be filled in: the computed value is
        // printed for copying and the test fails at the end, so such an entry cannot stay
        // unnoticed.
        if (c.checksum == 0) {
            anyZero = true;
            std::printf("GOLDEN %s 0x%08X\n", c.name, sum);
        } else {
            EXPECT_EQ(sum, c.checksum) << c.name;
        }
    }
    EXPECT_FALSE(anyZero);
}

// Every converter pair, with and without a key, through Blit onto every target type: golden
// checksums of the target. Empty pairs leave the target as it was.
TEST(Converters, GoldenImagePerPair) {
    const int types[] = {PIXEL_INDEX8, PIXEL_555, PIXEL_RGB24, PIXEL_RGB32, PIXEL_565};
    struct Golden {
        int from, to;
        uint32_t plain, keyed;
    };
    // Pairs that do not appear here are expected to have no converter. If one gets a converter,
    // the loop below prints a ready line for this table and fails the test.
    const Golden golden[] = {
        {1, 1, 0x461DFF5F, 0x436FB853},
        {1, 3, 0x533A65AD, 0x6302EE2C},
        {1, 4, 0x9AE3580F, 0x66F63A45},
        {1, 5, 0x598AA181, 0x5E8052AF},
        {1, 6, 0xEC608BEF, 0x58061FA8},
        {3, 1, 0xE9E859BD, 0x50228B53},
        {3, 3, 0x0772DB02, 0x3E52D37E},
        {3, 4, 0x7703A485, 0xCFDB0225},
        {3, 5, 0x122AEE75, 0x182C5785},
        {3, 6, 0x27FD7FE7, 0x6BAD5142},
        {4, 1, 0xCBBDDD97, 0xFE7AFFC5},
        {4, 3, 0x481DA276, 0x479C46E8},
        {4, 4, 0x11159280, 0xA7683508},
        {4, 5, 0xCEBDD1D2, 0x5463FDCA},
        {4, 6, 0x8C84143B, 0x060E5576},
        {5, 5, 0x765EA9EC, 0x2C49CFA3},
        {6, 3, 0xDCFF6B6F, 0x99B25DE4},
        {6, 6, 0x9B827182, 0x16B231FE},
    };
    const TConverter* table = GetConverterTable();
    bool missing = false;
    for (int from : types)
        for (int to : types) {
            // The source has the opposite row direction to the target, so a converter that mixed
            // up the two pitches would change the checksum.
            auto src = Picture(13, 7, from, -1);
            // The key is a pixel of the picture itself, so the keyed run has at least one pixel to
            // leave out.
            const uint32_t key = src->GetPixel(3, 2);
            uint32_t sums[2];
            for (int keyed = 0; keyed < 2; ++keyed) {
                auto dst = Blank(16, 9, to, 1, to == PIXEL_INDEX8 ? Palette(64, 9).release() : nullptr);
                const uint32_t before = Checksum(dst.get());
                {
                    CMemoryDC dc(dst.get());
                    dc.Blit(src.get(), 2, 1, kWholeBitmap, kWholeBitmap, 0, 0, keyed ? key : kNoPixel,
                            from == PIXEL_INDEX8 && to == PIXEL_INDEX8 ? kRemapFromPalettes : nullptr);
                }
                sums[keyed] = Checksum(dst.get());
                const bool empty = table[ConverterIndex(from, to)] == nullptr;
                // Works both ways: a pair with a converter must change the target, and a pair
                // without one must leave it alone.
                EXPECT_EQ(sums[keyed] == before, empty) << from << " -> " << to;
            }
            bool found = false;
            for (const Golden& g : golden) {
                if (g.from != from || g.to != to) continue;
                found = true;
                EXPECT_EQ(sums[0], g.plain) << from << " -> " << to;
                EXPECT_EQ(sums[1], g.keyed) << from << " -> " << to << " keyed";
            }
            if (!found && table[ConverterIndex(from, to)]) {
                missing = true;
                std::printf("        {%d, %d, 0x%08X, 0x%08X},\n", from, to, sums[0], sums[1]);
            }
        }
    EXPECT_FALSE(missing);
}

TEST(Converters, PixelFormulas) {
    struct Case {
        int from, to;
        uint32_t in, out;
    };
    // Widening from 5-5-5 to 24 bits leaves the low bits 0 (31 becomes 0xF8), unlike PixelToColor,
    // which gives 0xFB. In the second row green is 30, whose lowest bit is 0, so it becomes 60 and
    // the result is 0xFF9F; in the last row 0x0C keeps 1 in five bits but 3 in the six of green.
    const Case cases[] = {
        {PIXEL_555, PIXEL_565, 0x7FFF, 0xFFFF},  // the new lowest green bit copies the old lowest
        {PIXEL_555, PIXEL_565, 0x7FDF, 0xFF9F},
        {PIXEL_565, PIXEL_555, 0xFFFF, 0x7FFF},
        {PIXEL_565, PIXEL_555, 0x0840, 0x0420},
        {PIXEL_555, PIXEL_RGB24, 0x7C1F, 0xF800F8},
        {PIXEL_555, PIXEL_RGB32, 0x03E0, 0x00F800},
        {PIXEL_RGB24, PIXEL_555, 0xF8F8F8, 0x7FFF},
        {PIXEL_RGB24, PIXEL_565, 0x0C0C0C, 0x0861},
    };
    for (const Case& c : cases) {
        auto src = Blank(1, 1, c.from);
        src->SetPixel(0, 0, c.in);
        auto dst = Blank(1, 1, c.to);
        CMemoryDC dc(dst.get());
        dc.Blit(src.get(), 0, 0, 1, 1, 0, 0, kNoPixel, nullptr);
        EXPECT_EQ(dst->GetPixel(0, 0), c.out) << c.from << " -> " << c.to << " " << std::hex << c.in;
    }
    // 24 to 32 bits keeps the fourth byte of the target.
    auto src = Blank(1, 1, PIXEL_RGB24);
    src->SetPixel(0, 0, 0x112233);
    auto dst = Blank(1, 1, PIXEL_RGB32);
    // Only the top byte is set beforehand, so the result shows which bytes the converter wrote:
    // the three colour bytes change and 0xAA stays.
    dst->SetPixel(0, 0, 0xAA000000);
    CMemoryDC dc(dst.get());
    dc.Blit(src.get(), 0, 0, 1, 1, 0, 0, kNoPixel, nullptr);
    EXPECT_EQ(dst->GetPixel(0, 0), 0xAA112233u);
}

TEST(Converters, KeysAndRemaps) {
    // A white 5-6-5 pixel is not taken for "no key".
    auto w = Blank(2, 1, PIXEL_565);
    w->SetPixel(0, 0, 0xFFFF);
    w->SetPixel(1, 0, 0x1234);
    auto d = Blank(2, 1, PIXEL_565);
    {
        CMemoryDC dc(d.get());
        dc.Blit(w.get(), 0, 0, 2, 1, 0, 0, kNoPixel, nullptr);
    }
    EXPECT_EQ(d->GetPixel(0, 0), 0xFFFFu);
    auto e = Blank(2, 1, PIXEL_565);
    {
        CMemoryDC dc(e.get());
        dc.Blit(w.get(), 0, 0, 2, 1, 0, 0, 0xFFFF, nullptr);
    }
    // With 0xFFFF as a real key the white pixel is left out and the cleared target shows through,
    // while its neighbour is drawn.
    EXPECT_EQ(e->GetPixel(0, 0), 0u);
    EXPECT_EQ(e->GetPixel(1, 0), 0x1234u);

    // 8 to 16 bits through a remap; 8 to 8 bits through the remap derived from the palettes.
    auto pal = Palette(4, 5);
    TColor c3;
    pal->GetEntry(3, &c3);
    auto s = Blank(2, 1, PIXEL_INDEX8, 1, pal.release());
    s->SetPixel(0, 0, 1);
    s->SetPixel(1, 0, 200);  // past the palette: black, never read outside the table
    uint8_t remap[256] = {};
    // Source index 1 is to be drawn with palette entry 3, whose colour was saved above because the
    // palette itself goes to the bitmap.
    remap[1] = 3;
    auto t = Blank(2, 1, PIXEL_555);
    {
        CMemoryDC dc(t.get());
        dc.Blit(s.get(), 0, 0, 2, 1, 0, 0, kNoPixel, remap);
    }
    EXPECT_EQ(t->GetPixel(0, 0), ColorTo555(c3));
    auto reversed = std::make_unique<CPalette>();
    reversed->SetSize(4);
    for (uint32_t i = 0; i < 4; ++i) {
        TColor c;
        // Entry i takes the colour of entry 3 - i, so both palettes hold the same four colours in
        // opposite order.
        s->Palette()->GetEntry(3 - i, &c);
        reversed->SetEntry(i, &c);
    }
    auto u = Blank(2, 1, PIXEL_INDEX8, 1, reversed.release());
    {
        CMemoryDC dc(u.get());
        dc.Blit(s.get(), 0, 0, 1, 1, 0, 0, kNoPixel, kRemapFromPalettes);
    }
    // Source index 1 has its colour at entry 3 - 1 = 2 of the reversed palette; a plain copy of
    // the index would have left 1.
    EXPECT_EQ(u->GetPixel(0, 0), 2u);
}

}  // namespace memory_dc_test
