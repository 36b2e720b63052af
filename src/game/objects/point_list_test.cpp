#include "game/objects/point_list.h"

#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace point_list_test {

std::string Save(CZRPointList& list) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { list.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

ErrName Load(CZRPointList& list, const std::string& bytes) {
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { list.Persist(l); });
}

}  // namespace point_list_test

TEST(CZRPointList, AddPointKeepsTheMinimumDistance) {
    struct Row {
        int32_t minDistance;
        std::vector<TPoint> held;
        TPoint added;
        int32_t expected;
    };
    const Row rows[] = {
        {100, {{0, 0}}, {100, 0}, 0},   // exactly the minimum: refused
        {100, {{0, 0}}, {101, 0}, 1},
        {100, {{0, 0}}, {60, 80}, 0},   // distance 100 along a diagonal
        {100, {{0, 0}, {500, 0}}, {499, 50}, 0},  // the second point is the near one
        {0, {{7, 7}}, {7, 7}, 0},       // minimum 0: only duplicates
        {0, {{7, 7}}, {8, 7}, 1},
        // Far apart: d^2 does not fit 32 bits and must not wrap into a small distance.
        {100, {{-40000, -40000}}, {40000, 40000}, 1},
    };
    for (const Row& r : rows) {
        CZRPointList list(r.minDistance);
        for (const TPoint& p : r.held) ASSERT_EQ(list.AddPoint(p.x, p.y), 1);
        EXPECT_EQ(list.AddPoint(r.added.x, r.added.y), r.expected) << r.added.x << "," << r.added.y;
        EXPECT_EQ(list.Points().size(), r.held.size() + static_cast<size_t>(r.expected));
    }
}

TEST(CZRPointList, NearestPointTakesTheEarliestOfEqualDistances) {
    CZRPointList list;
    TPoint p = list.NearestPoint(5, 5);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    list.AddPoint(10, 0);
    list.AddPoint(-10, 0);
    list.AddPoint(3, 4);
    p = list.NearestPoint(0, -20);
    EXPECT_EQ(p.x, 10);  // (10, 0) and (-10, 0) are equally far; (3, 4) is farther
    p = list.NearestPoint(0, 0);
    EXPECT_EQ(p.x, 3);
}

TEST(CZRPointList, WeightedPickUsesOneDrawAndPrefersNearPoints) {
    GetWorld().ResetState();
    CLcgRandom& rng = GetWorld().State().syncRandom;

    // A single point (and an empty list) always consume exactly one draw.
    for (int points = 0; points <= 1; ++points) {
        CZRPointList list;
        if (points) list.AddPoint(300, 400);
        rng.SetSeed(1234);
        CLcgRandom twin(1234);
        twin.Random(0, 10000);
        const TPoint p = list.PickWeightedRandom(TPoint{0, 0});
        EXPECT_EQ(rng.GetSeed(), twin.GetSeed());
        if (points) {
            EXPECT_EQ(p.x, 300);
        }
    }

    // Distances 10 and 20: the near point is about sixteen times as likely.
    CZRPointList list;
    list.AddPoint(20, 0);
    list.AddPoint(-10, 0);
    rng.SetSeed(77);
    int near = 0;
    std::string firstPicks;
    for (int i = 0; i < 17000; ++i) {
        const TPoint p = list.PickWeightedRandom(TPoint{0, 0});
        near += p.x == -10;
        if (i < 24) firstPicks += p.x == -10 ? 'n' : 'f';
    }
    EXPECT_GT(near, 15700);  // 16000 expected
    EXPECT_LT(near, 16300);
    // The sequence of a fixed seed is part of the shared game state: it must not change.
    EXPECT_EQ(firstPicks, "nnnnnnfnnnnnnnnnnnnnnnnf");

    // A reference on a held point practically always picks it: only a draw of 0 (about one in
    // 10001) takes the first point instead.
    list.AddPoint(1000, 1000);
    int onPoint = 0;
    for (int i = 0; i < 20000; ++i) onPoint += list.PickWeightedRandom(TPoint{1000, 1000}).x == 1000;
    EXPECT_GE(onPoint, 19990);
}

TEST(CZRPointList, PersistsItsPointsAndMinimumDistance) {
    CZRPointList list(25);
    list.AddPoint(1, -2);
    list.AddPoint(300, 70000);
    const std::string bytes = point_list_test::Save(list);
    // count, the points, then "mindist"; all little-endian 32-bit.
    const std::string golden("\x02\0\0\0" "\x01\0\0\0" "\xFE\xFF\xFF\xFF" "\x2C\x01\0\0" "\x70\x11\x01\0" "\x19\0\0\0", 24);
    EXPECT_EQ(bytes, golden);

    CZRPointList back;
    back.AddPoint(9, 9);  // loading empties the list first
    ASSERT_EQ(point_list_test::Load(back, bytes), nullptr);
    ASSERT_EQ(back.Points().size(), 2u);
    EXPECT_EQ(back.Points()[1].y, 70000);
    EXPECT_EQ(back.GetMinDistance(), 25);

    // A count larger than the stream can hold is refused before anything is made.
    std::string huge = bytes;
    huge[3] = '\x7F';
    EXPECT_EQ(point_list_test::Load(back, huge), ERR_READFAIL);
}
