/*
 * Checks how the template generator rates stronghold layouts and how it searches for one. The
 * fixture holds a 512 x 512 label grid with one label everywhere, and Set replaces the stronghold
 * points and the team of each player. Some tests pass a hand-written assignment to EvaluateDanger
 * or ask StrongholdDistance directly. The others run PlaceStrongholdsByDanger and then read the
 * assignment, the returned error and the number of trace lines of each kind.
 */
#include "randommap/map_template.h"
#include "randommap/map_template_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace stronghold_danger_test_detail {

using namespace tmpltest;

// A template on one land mass (label 2) with the given stronghold points and teams.
class StrongholdDanger : public ::testing::Test {
protected:
    StrongholdDanger() : t(random) {
        t.SetMapSize(16384);  // close limit 109 cells, edge margin 32
        std::memset(t.Labels(), 2, static_cast<size_t>(512) * 512);
    }
    void Set(std::vector<TPoint> points, std::vector<int32_t> teams) {
        t.RegionPoints(kTmplPlayerStronghold) = std::move(points);
        t.Teams() = std::move(teams);
    }

    // Declared before t because members are built in this order and t takes the generator in its
    // constructor.
    CListRandom random;
    CZRMapTemplate t;
};

TEST_F(StrongholdDanger, EvaluationOfEdgesClosenessMatesAndEnemies) {
    const TPoint a{100, 100}, b{100, 300}, c{400, 100};
    const struct {
        const char* what;
        std::vector<TPoint> points;
        // assignment[i] is the index in points where player i lives; -1 pairs with a team of -1
        // for an absent player.
        std::vector<int32_t> teams, assignment;
        float danger;
        int32_t slot;
    } cases[] = {
        // Slot 0: sqrt(200 / 300) x (512 / 300) x (512 / 200) x (512 / 200), mates within 2L: x 2.
        {"mates and an enemy", {a, b, c}, {1, 1, 2}, {0, 1, 2}, 18.26472f, 0},
        {"enemies only: 64 / nearest", {a, c}, {1, 2}, {0, 1}, 64.0f / 300.0f, 0},
        {"mates only", {a, b}, {1, 1}, {1, 0}, 0.0f, 0},
        {"one player", {a, b}, {-1, 3}, {-1, 1}, 0.0f, 1},
        {"31 cells from an edge", {a, {480, 200}}, {1, 2}, {0, 1}, CZRMapTemplate::kPlusInf, 1},
        {"109 cells apart", {a, {209, 100}}, {1, 2}, {0, 1}, CZRMapTemplate::kPlusInf, -1},
        {"110 cells apart", {a, {210, 100}}, {1, 2}, {0, 1}, 64.0f / 110.0f, 0},
    };
    for (const auto& k : cases) {
        Set(k.points, k.teams);
        const TStrongholdDanger d = t.EvaluateDanger(k.assignment);
        EXPECT_NEAR(d.danger, k.danger, 1e-3) << k.what;
        EXPECT_EQ(d.slot, k.slot) << k.what;
    }
}

TEST_F(StrongholdDanger, AcrossWaterCountsFartherOnLargeMapsOnly) {
    // The points stay 100 cells apart throughout; only the label under the second and then the map
    // size change.
    Set({{100, 100}, {200, 100}}, {1, 2});
    t.LabelAt(200, 100) = 3;
    EXPECT_EQ(t.StrongholdDistance(0, 1), 484.0f);
    t.SetMapSize(8192);
    EXPECT_EQ(t.StrongholdDistance(0, 1), 100.0f);
}

TEST_F(StrongholdDanger, TwoEnemiesOnTwoFarPointsStopAfterTwelveIterationsAndKeepThem) {
    Set({{100, 200}, {300, 200}}, {1, 2});
    CTraceLines trace;
    ASSERT_EQ(t.PlaceStrongholdsByDanger(), nullptr);
    EXPECT_EQ(trace.Count("NO IMPROVEMENT"), 12);
    EXPECT_EQ(trace.Count("PLUSINF"), 0);
    std::vector<int32_t> homes = t.GetAssignment();
    // Which player gets which point depends on the draws, so the homes are sorted before the
    // comparison.
    std::sort(homes.begin(), homes.end());
    EXPECT_EQ(homes, (std::vector<int32_t>{0, 1}));
    EXPECT_NEAR(t.GetDanger(), 64.0f / 200.0f, 1e-6);
}

TEST_F(StrongholdDanger, PointsTooCloseOnOneIslandFailAfterThe501stImpossibleRound) {
    // 100 cells on one label is within the close limit of 109, so both possible assignments rate
    // as infinite and no round can succeed.
    Set({{200, 200}, {300, 200}}, {1, 2});
    CTraceLines trace;
    EXPECT_STREQ(t.PlaceStrongholdsByDanger(), ERR_WHATAMESS);
    EXPECT_EQ(trace.Count("PLUSINF"), 501);
    EXPECT_EQ(trace.lines.back(), "PLUSINF Maxdanger, attempt 0\n");
    EXPECT_TRUE(t.GetAssignment().empty());
}

TEST_F(StrongholdDanger, OnTwoIslandsTheEvaluationAcceptsButThePlainDistanceFails) {
    Set({{200, 200}, {300, 200}}, {1, 2});
    // The other label lifts the rated distance above the limit, hence no PLUSINF line; the final
    // check measures the plain 100 cells and rejects the layout.
    t.LabelAt(300, 200) = 3;
    CTraceLines trace;
    EXPECT_STREQ(t.PlaceStrongholdsByDanger(), ERR_WHATAMESS);
    EXPECT_EQ(trace.Count("PLUSINF"), 0);
    EXPECT_EQ(trace.Count("NO IMPROVEMENT"), 12);
    EXPECT_EQ(trace.Count("-- Stronghold at"), 1);
    EXPECT_NE(trace.lines.back().find("distance = 100\n"), std::string::npos);
    EXPECT_TRUE(t.GetAssignment().empty());
}

TEST_F(StrongholdDanger, ASinglePlayerKeepsItsFirstRandomPointAfterThreeIterations) {
    Set({{100, 100}, {200, 200}, {300, 300}, {400, 400}}, {5});
    // The scripted value 2 is the index of the point the player starts on, and with no one else on
    // the map it stays there.
    random.values = {2};
    CTraceLines trace;
    ASSERT_EQ(t.PlaceStrongholdsByDanger(), nullptr);
    EXPECT_EQ(trace.Count("NO IMPROVEMENT"), 3);
    EXPECT_EQ(t.GetAssignment(), (std::vector<int32_t>{2}));
}

TEST_F(StrongholdDanger, MatesShareASideWhenTheyCanLiveMoreThanTwiceTheCloseLimitApart) {
    // Two teams of two on four corners: mates 300 apart on one side beat every other layout
    // (mates within 2 x 109 cells would count double).
    Set({{60, 100}, {450, 100}, {60, 400}, {450, 400}}, {1, 2, 1, 2});
    ASSERT_EQ(t.PlaceStrongholdsByDanger(), nullptr);
    const std::vector<int32_t>& h = t.GetAssignment();
    // Points 0 and 2 have x = 60, points 1 and 3 have x = 450. Players 0 and 2 are one team, 1 and
    // 3 the other, so the test accepts either team on either side.
    auto left = [](int32_t point) { return point == 0 || point == 2; };
    EXPECT_EQ(left(h[0]), left(h[2]));
    EXPECT_NE(left(h[0]), left(h[1]));
    EXPECT_EQ(left(h[1]), left(h[3]));
}

}  // namespace stronghold_danger_test_detail
