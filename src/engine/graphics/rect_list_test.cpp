#include "engine/graphics/rect_list.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

// Global, so that argument lookup finds it for TRect16.
std::ostream& operator<<(std::ostream& os, const TRect16& r) {
    return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using Rects = std::vector<TRect16>;

TRect16 Rt(int l, int t, int r, int b) {
    return TRect16{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r), static_cast<int16_t>(b)};
}

// Coverage of a set of rectangles on a 40 x 40 grid: how many rectangles cover each cell.
constexpr int kGrid = 40;
std::array<int, kGrid * kGrid> Cover(const Rects& rects) {
    std::array<int, kGrid * kGrid> c{};
    for (const TRect16& r : rects) {
        for (int y = std::max<int>(r.top, 0); y <= std::min<int>(r.bottom, kGrid - 1); ++y)
            for (int x = std::max<int>(r.left, 0); x <= std::min<int>(r.right, kGrid - 1); ++x) ++c[y * kGrid + x];
    }
    return c;
}

// The list is disjoint (no cell twice) and covers exactly the cells `want` covers.
void ExpectDisjointUnion(const Rects& got, const Rects& want) {
    auto g = Cover(got), w = Cover(want);
    for (int i = 0; i < kGrid * kGrid; ++i) {
        ASSERT_LE(g[i], 1) << "cell " << i % kGrid << "," << i / kGrid << " covered twice";
        ASSERT_EQ(g[i], w[i] ? 1 : 0) << "cell " << i % kGrid << "," << i / kGrid;
    }
    for (const TRect16& r : got) EXPECT_FALSE(Rect16Empty(r)) << r;
}

}  // namespace

TEST(SplitRectAround, PartsOutsideTheHole) {
    struct Case {
        TRect16 rect, hole, left, top, right, bottom;
    };
    const TRect16 E = Rt(1, 1, 0, 0);
    const Case cases[] = {
        {Rt(0, 0, 9, 9), Rt(3, 3, 5, 5), Rt(0, 3, 2, 5), Rt(0, 0, 9, 2), Rt(6, 3, 9, 5), Rt(0, 6, 9, 9)},
        // The hole covers everything: four empty parts.
        {Rt(2, 2, 4, 4), Rt(0, 0, 9, 9), E, E, E, E},
        // The hole sticks out on the left and top: right and bottom remain.
        {Rt(0, 0, 9, 9), Rt(-5, -5, 4, 4), E, E, Rt(5, 0, 9, 4), Rt(0, 5, 9, 9)},
        // A hole at the far edges of the 16-bit range.
        {Rt(-32768, -32768, 32767, 32767), Rt(-32768, -32768, 32767, 0), E, E, E, Rt(-32768, 1, 32767, 32767)},
    };
    for (const Case& c : cases) {
        TRect16 l, t, r, b;
        SplitRectAround(c.rect, c.hole, &l, &t, &r, &b);
        const TRect16 got[] = {l, t, r, b};
        const TRect16 want[] = {c.left, c.top, c.right, c.bottom};
        for (int i = 0; i < 4; ++i) {
            if (Rect16Empty(want[i])) EXPECT_TRUE(Rect16Empty(got[i])) << c.rect << " part " << i << " " << got[i];
            else EXPECT_EQ(got[i], want[i]) << c.rect << " part " << i;
        }
    }
}

TEST(RectInside, BordersMayTouch) {
    EXPECT_EQ(RectInside(Rt(0, 0, 9, 9), Rt(0, 0, 9, 9)), 1);
    EXPECT_EQ(RectInside(Rt(1, 1, 8, 8), Rt(0, 0, 9, 9)), 1);
    EXPECT_EQ(RectInside(Rt(1, 1, 10, 8), Rt(0, 0, 9, 9)), 0);
    EXPECT_EQ(RectInside(Rt(-1, 1, 8, 8), Rt(0, 0, 9, 9)), 0);
}

TEST(MoveRectInside, MovesOntoTheBounds) {
    struct Case {
        TRect16 rect, want;
        int answer;
    };
    const TRect16 bounds = Rt(0, 0, 99, 49);
    const Case cases[] = {
        {Rt(10, 10, 20, 20), Rt(10, 10, 20, 20), 1},
        {Rt(-5, 10, 4, 20), Rt(0, 10, 9, 20), 0},
        {Rt(95, 45, 104, 54), Rt(90, 40, 99, 49), 0},
        // Larger than the bounds: ends on the right and bottom edges.
        {Rt(-10, -10, 109, 59), Rt(-20, -20, 99, 49), 0},
    };
    for (const Case& c : cases) {
        TRect16 r = c.rect;
        EXPECT_EQ(MoveRectInside(&r, bounds), c.answer) << c.rect;
        EXPECT_EQ(r, c.want) << c.rect;
    }
}

TEST(ClipRectList, DropsWhatBecomesEmptyAndKeepsTheOrder) {
    TRect16 list[] = {Rt(0, 0, 4, 4), Rt(10, 10, 12, 12), Rt(6, -3, 20, 2)};
    uint32_t n = 3;
    ClipRectList(list, &n, Rt(0, 0, 8, 8));
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(list[0], Rt(0, 0, 4, 4));
    EXPECT_EQ(list[1], Rt(6, 0, 8, 2));
}

TEST(AddRectsDisjoint, Table) {
    struct Case {
        Rects list;
        uint32_t capacity;
        Rects add;
        Rects want;
        ErrName err;
    };
    const Case cases[] = {
        // The new rectangle keeps only what the old one does not cover: left, then top.
        {{Rt(5, 5, 14, 14)}, 8, {Rt(0, 0, 9, 9)}, {Rt(5, 5, 14, 14), Rt(0, 5, 4, 9), Rt(0, 0, 9, 4)}, nullptr},
        // Wholly covered: nothing is added.
        {{Rt(0, 0, 9, 9)}, 8, {Rt(2, 2, 3, 3)}, {Rt(0, 0, 9, 9)}, nullptr},
        // Disjoint additions are appended as they are; later ones are cut against earlier ones.
        {{}, 8, {Rt(0, 0, 3, 3), Rt(10, 0, 12, 2), Rt(2, 0, 10, 1)}, {Rt(0, 0, 3, 3), Rt(10, 0, 12, 2), Rt(4, 0, 9, 1)}, nullptr},
        // Nothing to add: null even when full.
        {{Rt(0, 0, 1, 1)}, 1, {}, {Rt(0, 0, 1, 1)}, nullptr},
        // A full list.
        {{Rt(0, 0, 1, 1)}, 1, {Rt(5, 5, 6, 6)}, {Rt(0, 0, 1, 1)}, ERR_BUFFERTOOSMALL},
        // The second rectangle finds the list full.
        {{}, 1, {Rt(0, 0, 1, 1), Rt(5, 5, 6, 6)}, {Rt(0, 0, 1, 1)}, ERR_BUFFERTOOSMALL},
        // A hole in the middle of the new rectangle leaves four pieces; two places remain, the
        // left and top pieces are kept.
        {{Rt(3, 3, 5, 5)}, 3, {Rt(0, 0, 9, 9)}, {Rt(3, 3, 5, 5), Rt(0, 3, 2, 5), Rt(0, 0, 9, 2)}, ERR_BUFFERTOOSMALL},
    };
    for (const Case& c : cases) {
        Rects list = c.list;
        list.resize(c.capacity);
        uint32_t n = static_cast<uint32_t>(c.list.size());
        EXPECT_EQ(AddRectsDisjoint(list.data(), &n, c.capacity, c.add.data(), static_cast<uint32_t>(c.add.size())), c.err);
        list.resize(n);
        EXPECT_EQ(list, c.want);
    }
}

TEST(SubtractRects, CutsAgainstEveryRectangleLastToFirst) {
    TRect16 area[8] = {Rt(0, 0, 9, 0)};
    uint32_t n = 1;
    const TRect16 cuts[] = {Rt(2, 0, 2, 0), Rt(6, 0, 7, 0)};
    ASSERT_EQ(SubtractRects(area, &n, 8, cuts, 2), nullptr);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(area[0], Rt(0, 0, 1, 0));
    EXPECT_EQ(area[1], Rt(3, 0, 5, 0));
    EXPECT_EQ(area[2], Rt(8, 0, 9, 0));
}

TEST(AddRectsDisjoint, RandomListsStayDisjointAndCoverTheUnion) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(-5, kGrid + 4), len(0, 12);
    for (int round = 0; round < 200; ++round) {
        Rects all, list(128);
        uint32_t n = 0;
        for (int i = 0; i < 12; ++i) {
            int l = pos(rng), t = pos(rng);
            TRect16 r = Rt(l, t, l + len(rng), t + len(rng));
            all.push_back(r);
            ASSERT_EQ(AddRectsDisjoint(list.data(), &n, 128, &r, 1), nullptr);
        }
        ExpectDisjointUnion(Rects(list.begin(), list.begin() + n), all);
    }
}

TEST(MergeRectsToBands, Table) {
    struct Case {
        Rects in;
        Rects want;
    };
    const Case cases[] = {
        {{Rt(0, 0, 4, 4), Rt(5, 0, 9, 4)}, {Rt(0, 0, 9, 4)}},
        {{Rt(0, 0, 4, 4), Rt(0, 5, 4, 9)}, {Rt(0, 0, 4, 9)}},
        // Overlapping squares: three bands, the middle one a single span.
        {{Rt(0, 0, 5, 5), Rt(3, 3, 8, 8)}, {Rt(0, 0, 5, 2), Rt(0, 3, 8, 5), Rt(3, 6, 8, 8)}},
        // Two separate columns continue downwards each.
        {{Rt(0, 0, 1, 9), Rt(5, 0, 6, 4), Rt(5, 5, 6, 9)}, {Rt(0, 0, 1, 9), Rt(5, 0, 6, 9)}},
        // A gap between rows starts new results.
        {{Rt(0, 0, 4, 1), Rt(0, 3, 4, 4)}, {Rt(0, 0, 4, 1), Rt(0, 3, 4, 4)}},
        // Empty inputs are ignored.
        {{Rt(1, 1, 0, 0), Rt(2, 2, 3, 3)}, {Rt(2, 2, 3, 3)}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        Rects out(16);
        uint32_t n = 16;
        ASSERT_EQ(MergeRectsToBands(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(), &n), nullptr);
        out.resize(n);
        EXPECT_EQ(out, c.want);
    }
}

TEST(MergeRectsToBands, TooSmallAResult) {
    const Rects in = {Rt(0, 0, 1, 1), Rt(5, 0, 6, 1), Rt(10, 0, 11, 1)};
    TRect16 out[2];
    uint32_t n = 2;
    EXPECT_EQ(MergeRectsToBands(in.data(), 3, out, &n), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(n, 2u);
}

TEST(MergeRectsToBands, RandomSetsGiveTheirExactUnion) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pos(0, kGrid - 1), len(0, 15);
    for (int round = 0; round < 300; ++round) {
        Rects in;
        for (int i = 0; i < 20; ++i) {
            int l = pos(rng), t = pos(rng);
            in.push_back(Rt(l, t, l + len(rng), t + len(rng)));
        }
        Rects out(512);
        uint32_t n = 512;
        ASSERT_EQ(MergeRectsToBands(in.data(), static_cast<uint32_t>(in.size()), out.data(), &n), nullptr);
        out.resize(n);
        ExpectDisjointUnion(out, in);
    }
}
