/*
 * Pins down the integer geometry helpers with worked values: rectangles and points, 16-bit
 * widening, direction sectors, radius masks, packed tile grids and area classification. Rectangles
 * here have inclusive borders, so touching edges count as contact and a width of 5 spans
 * coordinates 10 to 14. The table-driven tests loop over small case arrays, while the sector and
 * mask tests also sweep whole parameter ranges against floating-point trigonometry or square
 * roots. The direction tables and masks sit in cache objects that each test creates for itself, so
 * no state passes from one test to another.
 */
#include "engine/core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

TEST(TRect, SettersAndMoves) {
    TRect r;
    SetRectXYWH(&r, 10, 20, 5, 3);
    // The right and bottom edges belong to the rectangle: 10 + 5 - 1 = 14 and 20 + 3 - 1 = 22.
    EXPECT_EQ(r, (TRect{10, 20, 14, 22}));
    RectOffset(&r, -10, 5);
    EXPECT_EQ(r, (TRect{0, 25, 4, 27}));
    RectSet(&r, -3, -3, 0, 0);
    EXPECT_EQ(RectCenter(r), (TPoint{-1, -1}));  // -3 / 2 rounds toward zero
    RectSet(&r, 0, 0, 3, 3);
    CenterRectAt(&r, TPoint{100, 50});
    EXPECT_EQ(RectCenter(r), (TPoint{100, 50}));
    // An odd span has no exact middle. The old centre is 3 / 2 = 1 on both axes, so the shift is
    // (99, 49), and the new centre (99 + 102) / 2 truncates back to 100.
    EXPECT_EQ(r, (TRect{99, 49, 102, 52}));
    EXPECT_EQ(RectSubPoint(r, TPoint{99, 49}), (TRect{0, 0, 3, 3}));
    EXPECT_EQ(RectBottomRight(r), (TPoint{102, 52}));
    // The fourth value is the squared radius, filled in by hand here because aggregate
    // initialisation bypasses Make.
    TCircleArea c{100, 200, 30, 900};
    EXPECT_EQ(c.GetBounds(), (TRect{70, 170, 130, 230}));
}

TEST(TRect, IntersectInsideAndClip) {
    const TRect a{0, 0, 10, 10};
    const struct {
        TRect b;
        bool intersects, inside;
    } cases[] = {
        {{10, 10, 20, 20}, true, false},   // touching corners intersect
        {{11, 0, 20, 10}, false, false},   // just right of it
        {{0, -5, 10, -1}, false, false},   // just above
        {{2, 2, 8, 8}, true, false},       // a is not inside a smaller one
        {{-1, -1, 11, 11}, true, true},
        {{0, 0, 10, 10}, true, true},      // borders included
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RectIntersects(a, c.b), c.intersects);
        // Intersection must not depend on argument order, while RectInside asks whether the first
        // rectangle lies within the second.
        EXPECT_EQ(RectIntersects(c.b, a), c.intersects);
        EXPECT_EQ(RectInside(a, c.b), c.inside);
    }
    TRect clipped = a;
    // Clipping takes the larger left and top and the smaller right and bottom: max(0, 5) = 5,
    // max(0, -5) = 0, min(10, 20) = 10, min(10, 7) = 7.
    RectClip(&clipped, TRect{5, -5, 20, 7});
    EXPECT_EQ(clipped, (TRect{5, 0, 10, 7}));
    TRect disjoint = a;
    RectClip(&disjoint, TRect{20, 20, 30, 30});
    // Clipping disjoint rectangles leaves an inverted result, which is how a caller recognises
    // emptiness. The test accepts inversion on either axis and does not fix the exact coordinates.
    EXPECT_TRUE(disjoint.left > disjoint.right || disjoint.top > disjoint.bottom);
}

TEST(TPoint, ArithmeticAndClamping) {
    EXPECT_EQ(PointAdd(TPoint{1, 2}, TPoint{-3, 4}), (TPoint{-2, 6}));
    EXPECT_EQ(PointSub(TPoint{1, 2}, TPoint{-3, 4}), (TPoint{4, -2}));
    // Division truncates toward zero, so -7 / 2 gives -3 and not -4.
    EXPECT_EQ(PointDiv(TPoint{-7, 7}, 2), (TPoint{-3, 3}));
    const TRect r{0, 0, 10, 10};
    EXPECT_TRUE(PointInRect(TPoint{10, 0}, r));
    EXPECT_FALSE(PointInRect(TPoint{11, 0}, r));
    TPoint p{5, 10};
    // The result tells whether the point was already inside. True leaves it untouched, and false
    // means at least one coordinate was moved to the nearest border.
    EXPECT_TRUE(PointClampToRect(&p, r));
    EXPECT_EQ(p, (TPoint{5, 10}));
    p = TPoint{-4, 12};
    EXPECT_FALSE(PointClampToRect(&p, r));
    EXPECT_EQ(p, (TPoint{0, 10}));
}

TEST(TRect16, WidenAndCopy) {
    TRect16 r16;
    // The extremes of the 16-bit range check sign extension: a zero-extending copy would turn -1
    // into 65535.
    Rect16Set(&r16, -1, -32768, 32767, 5);
    EXPECT_EQ(TRect::FromShorts(r16), (TRect{-1, -32768, 32767, 5}));
    TPoint16 p16{-2, 300}, out{0, 0};
    Point16Get(p16, &out);
    EXPECT_EQ(out.x, -2);
    EXPECT_EQ(out.y, 300);
    EXPECT_EQ(TPoint::FromShorts(p16), (TPoint{-2, 300}));
}

TEST(DirectionToSector, BoundaryTablesArePinned) {
    CDirectionTables cache;
    // Row q holds q boundaries within a quarter turn. Entry i is the tangent of (i + 1/2) * 90 / q
    // degrees, scaled by 65536 with the fraction dropped. For q = 2, tan 22.5 = 0.41421 gives
    // 27145 and tan 67.5 = 2.41421 gives 158217.
    const std::vector<std::vector<uint32_t>> want = {
        {65536},
        {27145, 158217},
        {17560, 65536, 244583},
        {13035, 43789, 98081, 329471},
        {10379, 33392, 65536, 128621, 413778},
        {8627, 27145, 50287, 85408, 158217, 497795},
        {7384, 22932, 41178, 65536, 104299, 187291, 581648},
    };
    for (int q = 1; q <= 7; ++q) {
        const uint32_t* t = cache.Get(q);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(t, t + q), want[static_cast<size_t>(q - 1)]) << q;
        EXPECT_EQ(cache.Get(q), t);  // built once
    }
    // Only 1 to 7 boundaries per quarter have a table, which matches direction counts 4 to 31
    // divided by four.
    EXPECT_EQ(cache.Get(0), nullptr);
    EXPECT_EQ(cache.Get(8), nullptr);
}

TEST(DirectionToSector, AxesBoundariesAndExtremes) {
    CDirectionTables cache;
    // Sector 0 is centred on +y and numbers rise toward +x, so with eight directions +x is 2, -y
    // is 4 and -x is 6. The zero vector has no direction and answers 0.
    const struct {
        int n;
        int16_t x, y;
        int sector;
    } cases[] = {
        {8, 0, 1, 0},  {8, 1, 0, 2},  {8, 0, -1, 4},  {8, -1, 0, 6},  {8, 0, 0, 0},
        {8, 1, 1, 1},  {8, 1, -1, 3}, {8, -1, -1, 5}, {8, -1, 1, 7},
        // Exactly on the 45-degree boundary of four directions: the boundary entry is 65536 and
        // the comparison "entry > ratio" fails, so the vector goes to the later sector.
        {4, 1, 1, 1},  {4, 1, -1, 2}, {4, -1, -1, 3}, {4, -1, 1, 0},
        // A product that needs more than 32 bits: (-y) x 65536 = 2^31.
        {8, 1, -32768, 4}, {8, -32768, 1, 6}, {8, 32767, -32768, 3},
        // n need not be a multiple of four: 4q sectors with q = n / 4.
        {31, 0, 1, 0}, {31, 1, 0, 7}, {31, -1, 0, 21}, {16, 3, 10, 1},
        // Outside 4..31: no table.
        {3, 1, 0, 0}, {32, 1, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectionToSector(&cache, c.n, PackDirection(c.x, c.y)), c.sector)
            << "n=" << c.n << " (" << c.x << ", " << c.y << ")";
    // A missing table cache gives sector 0 instead of being dereferenced.
    EXPECT_EQ(DirectionToSector(nullptr, 8, PackDirection(1, 0)), 0);
}

// Vectors at the centre of each sector land in it, for every direction count.
TEST(DirectionToSector, SectorCentresForEveryCount) {
    CDirectionTables cache;
    for (int n = 4; n <= 31; ++n) {
        // The count is rounded down to a multiple of four, so n = 31 is tested with 28 sectors and
        // n = 7 with 4.
        const int sectors = 4 * (n / 4);
        for (int s = 0; s < sectors; ++s) {
            double a = 2 * M_PI * s / sectors;  // from +y toward +x
            // A length of 20000 fits in 16 bits and keeps the rounding error far smaller than half
            // of the narrowest sector, which is about 6.4 degrees.
            int16_t x = static_cast<int16_t>(std::lround(20000 * std::sin(a)));
            int16_t y = static_cast<int16_t>(std::lround(20000 * std::cos(a)));
            ASSERT_EQ(DirectionToSector(&cache, n, PackDirection(x, y)), s) << "n=" << n;
        }
    }
}

TEST(Directions, StepsAndTurning) {
    const int16_t want[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(DirectionStep(i).x, want[i][0]);
        EXPECT_EQ(DirectionStep(i).y, want[i][1]);
    }
    EXPECT_EQ(DirectionStep(8).x, 0);
    // Turning takes the shorter way round. An exact half turn goes through the wrap between the
    // last direction and 0, so 0 to 4 of 8 steps back to 7 while 4 to 0 steps forward to 5.
    const struct {
        int c, t, n, next, step;
    } cases[] = {
        {0, 4, 8, 7, -1}, {4, 0, 8, 5, 1}, {0, 3, 8, 1, 1}, {3, 0, 8, 2, -1},
        {7, 0, 8, 0, 1},  {0, 7, 8, 7, -1}, {2, 2, 8, 2, 0}, {1, 15, 16, 0, -1},
    };
    for (const auto& c : cases) {
        // The starting value 99 is not a possible step, so the test also proves that the step is
        // written when no turn is needed.
        int step = 99;
        EXPECT_EQ(TurnToward(c.c, c.t, c.n, &step), c.next) << c.c << "->" << c.t;
        EXPECT_EQ(step, c.step) << c.c << "->" << c.t;
    }
}

namespace {

std::string MaskText(CRadiusMasks& masks, int radius) {
    // Cells hold a level from 0 to 15 times 512, so dividing by 512 gives one hexadecimal digit.
    // Rows are RowLength(k) apart, which must be used for indexing in place of the drawn width 2k
    // + 1.
    const uint32_t* m = masks.GetMask(radius);
    const int k = CRadiusMasks::MaskCells(radius);
    std::string text;
    for (int j = 0; j <= 2 * k; ++j) {
        for (int i = 0; i <= 2 * k; ++i) text += "0123456789ABCDEF"[m[j * CRadiusMasks::RowLength(k) + i] / 512];
        text += '\n';
    }
    return text;
}

}  // namespace

TEST(CRadiusMasks, MasksDrawnAsText) {
    CRadiusMasks sharp(0);  // edge width 0: one cell of falloff
    // Radius 0 gives k = 2. A diagonal neighbour lies 1.414 from the centre, so its level is (2 -
    // 1.414) * 15 = 8.79, cut to 8.
    EXPECT_EQ(MaskText(sharp, 0),
              "00000\n"
              "08F80\n"
              "0FFF0\n"
              "08F80\n"
              "00000\n");
    CRadiusMasks soft(32);  // three cells of falloff
    // Radius 40 gives k = 40 / 16 + 2 = 4. With three falloff cells, distance 2 yields (4 - 2) *
    // 15 / 3 = 10, drawn as A.
    EXPECT_EQ(MaskText(soft, 40),
              "000000000\n"
              "001454100\n"
              "0158A8510\n"
              "048CFC840\n"
              "05AFFFA50\n"
              "048CFC840\n"
              "0158A8510\n"
              "001454100\n"
              "000000000\n");
}

// The masks avoid the square root; they must equal the floating-point definition for every
// size and edge width (the C library's square root is correctly rounded, so it is a sound
// reference here).
TEST(CRadiusMasks, EqualsTheFloatingPointDefinition) {
    // Edge 5000 is capped at k, so the falloff reaches the centre, and -100 is raised to a width
    // of one cell.
    for (int edge : {0, 16, 40, 200, 5000, -100}) {
        CRadiusMasks masks(edge);
        for (int k = 2; k <= 63; ++k) {
            // (k - 2) * 16 is the smallest radius that selects a mask of k cells.
            const uint32_t* m = masks.GetMask((k - 2) * 16);
            int b = std::max(1, std::min(edge / 16 + 1, k));
            for (int j = -k; j <= k; ++j) {
                for (int i = -k; i <= k; ++i) {
                    double d = std::sqrt(static_cast<double>(i * i + j * j));
                    // Beyond distance k the level is 0, within k - b it is a flat 15, and between
                    // them it falls linearly with the fraction dropped. Rounding to nearest would
                    // disagree with the masks.
                    uint32_t want = d > k ? 0 : (d < k - b ? 15 : static_cast<uint32_t>((k - d) * 15 / b));
                    ASSERT_EQ(m[(k + j) * CRadiusMasks::RowLength(k) + (k + i)], want * 512)
                        << "edge " << edge << " k " << k << " (" << i << ", " << j << ")";
                }
            }
        }
    }
}

TEST(CRadiusMasks, SizesAreCachedAndCapped) {
    CRadiusMasks masks(16);
    EXPECT_EQ(CRadiusMasks::MaskCells(0), 2);
    EXPECT_EQ(CRadiusMasks::MaskCells(-50), 2);
    EXPECT_EQ(CRadiusMasks::MaskCells(975), 62);
    // The size is radius / 16 + 2, held between 2 and 63: 975 / 16 = 60 gives 62, and 976 / 16 =
    // 61 gives 63, where the cap begins.
    EXPECT_EQ(CRadiusMasks::MaskCells(976), 63);
    // Pointer equality shows that radii with the same cell count share one cached mask.
    EXPECT_EQ(masks.GetMask(0), masks.GetMask(15));
    EXPECT_EQ(masks.GetMask(976), masks.GetMask(100000));
    EXPECT_NE(masks.GetMask(975), masks.GetMask(976));
    std::string before = MaskText(masks, 100);
    // Freeing must leave the object usable: the next request rebuilds the mask with the same
    // content.
    masks.Free();
    EXPECT_EQ(MaskText(masks, 100), before);
    EXPECT_EQ(RadiusToCells(0), 1);
    EXPECT_EQ(RadiusToCells(31), 2);
    EXPECT_EQ(RadiusToCells(32), 3);
}

TEST(PackedGrid16Locate, WordAndShiftOfATile) {
    std::vector<uint32_t> words(4 * 3, 0);
    TPackedGrid16 grid{words.data(), 4};
    int shift = -1;
    // Tiles are 64 units wide and two share a word. This position is column 3, row 2, so the word
    // index is 2 * 4 + 3 / 2 = 9.
    EXPECT_EQ(PackedGrid16Locate(grid, 64 * 3 + 5, 64 * 2 + 63, &shift), &words[2 * 4 + 1]);
    EXPECT_EQ(shift, 16);  // tile column 3 is odd
    EXPECT_EQ(PackedGrid16Locate(grid, 64 * 6, 0, &shift), &words[3]);
    EXPECT_EQ(shift, 0);
}

TEST(AreaClassification, RectangleAgainstCells) {
    // Inside means that the area contains the whole query rectangle. A query that encloses the
    // area therefore only overlaps it.
    const TRect area{100, 100, 300, 300};
    const struct {
        TRect q;
        int expected;
        const char* what;
    } cases[] = {
        {{100, 100, 300, 300}, kAreaInside, "equal to the area"},
        {{150, 150, 200, 200}, kAreaInside, "inside"},
        {{300, 100, 400, 300}, kAreaOverlaps, "shares the right border line"},
        {{0, 0, 100, 100}, kAreaOverlaps, "shares the top-left corner point"},
        {{0, 0, 500, 500}, kAreaOverlaps, "holds the whole area"},
        {{301, 100, 400, 300}, kAreaOutside, "one unit to the right"},
        {{100, 0, 300, 99}, kAreaOutside, "one unit above"},
    };
    for (const auto& c : cases) EXPECT_EQ(RectAreaTestRect(area, c.q), c.expected) << c.what;
}

TEST(AreaClassification, CircleAgainstCellsAndPoints) {
    // The side-touching cases keep all four corners outside the circle, so testing corners alone
    // would miss them. The case with radius 49 passes a bounds check but fails on distance, since
    // 49 * 49 = 2401 is below 30 * 30 + 40 * 40 = 2500.
    const TRect cell{0, 0, 256, 256};
    const struct {
        TCircleArea circle;
        int expected;
        const char* what;
    } cases[] = {
        {TCircleArea::Make({128, 128}, 50), kAreaOverlaps, "the cell holds the whole circle"},
        {TCircleArea::Make({128, 128}, 182), kAreaInside, "every corner within (181.02)"},
        {TCircleArea::Make({128, 128}, 181), kAreaOverlaps, "the far corners just outside"},
        {TCircleArea::Make({128, -50}, 50), kAreaOverlaps, "touches the middle of the top side only"},
        {TCircleArea::Make({-50, 128}, 50), kAreaOverlaps, "touches the middle of the left side only"},
        {TCircleArea::Make({128, -51}, 50), kAreaOutside, "one unit short of the top side"},
        {TCircleArea::Make({-30, -40}, 50), kAreaOverlaps, "reaches the corner exactly (3-4-5)"},
        {TCircleArea::Make({-30, -40}, 49), kAreaOutside, "bounds meet the cell, the corner is out of reach"},
        {TCircleArea::Make({1000, 1000}, 10), kAreaOutside, "far away"},
        {TCircleArea::Make({128, 128}, -1), kAreaOverlaps, "negative radius: the centre test still classifies"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.circle.TestRect(cell), c.expected) << c.what;

    const TCircleArea c = TCircleArea::Make({100, 100}, 50);
    EXPECT_EQ(c.r2, 2500);
    EXPECT_EQ(c.TestPoint({130, 140}), kAreaInside);  // exactly on the circle
    EXPECT_EQ(c.TestPoint({150, 100}), kAreaInside);
    EXPECT_EQ(c.TestPoint({151, 100}), kAreaOutside);
    // A negative radius must hold no point, although its square, 1, would admit the centre at
    // distance 0.
    EXPECT_EQ(TCircleArea::Make({100, 100}, -1).TestPoint({100, 100}), kAreaOutside);
}

TEST(AreaClassification, LargeRadiiUse64BitSquares) {
    // 46341 squared is above 2^31: 32-bit squares would wrap negative and lose every point.
    const TCircleArea big = TCircleArea::Make({0, 0}, 46341);
    EXPECT_EQ(big.r2, int64_t{46341} * 46341);
    EXPECT_EQ(big.TestPoint({46341, 0}), kAreaInside);
    EXPECT_EQ(big.TestPoint({32768, 32768}), kAreaInside);  // 2^31 exactly
    EXPECT_EQ(big.TestPoint({32768, 32769}), kAreaOutside);
    // The far corner of the last cell of a 32768-unit map lies at squared distance 2^31.
    const TRect lastCell{32512, 32512, 32768, 32768};
    EXPECT_EQ(TCircleArea::Make({0, 0}, 50000).TestRect(lastCell), kAreaInside);
    // 46000 squared is 2116000000. The near corner at 2 * 32512 * 32512 = 2114060288 is within
    // reach and the far corner at 2147483648 is not, so the cell only overlaps.
    EXPECT_EQ(TCircleArea::Make({0, 0}, 46000).TestRect(lastCell), kAreaOverlaps);
    // Bounds clamp instead of wrapping.
    EXPECT_EQ(TCircleArea::Make({INT32_MAX, INT32_MIN}, INT32_MAX).GetBounds(),
              (TRect{0, INT32_MIN, INT32_MAX, -1}));
}
