// The goal set: rings, cell limits, the removal under standing units and locks, free places.
#include "game/movement/path_goals.h"

#include "engine/core/det_math.h"
#include "game/movement/dest_lock.h"
#include "game/movement/movement_world_test.h"
#include "game/movement/path.h"

#include <gtest/gtest.h>

#include <algorithm>

using movetest::World;

namespace {

// A path that holds a lock, as the retrying path does.
class CLockHoldingPath : public CZRPath {
public:
    CZRDestLock* lock = nullptr;
    ~CLockHoldingPath() override { CZRDestLock::Discard(lock); }
    void Persist(CZRPersistStream&) override {}
    bool NextStep(TPoint*, uint32_t*) override { return false; }
    void StepDone() override {}
    bool GetEndPoint(TPoint*) override { return false; }
    int32_t GetRemaining() override { return 0; }
    void Recast() override {}
    int32_t GetStepLength() override { return 0; }
    int32_t GetStatus() override { return 0; }
    CZRSPath* GetStepPath() override { return nullptr; }
    CZRDestLock* GetDestLock() override { return lock; }
    void ForgetDestLock(CZRDestLock* l) override {
        if (l == lock) lock = nullptr;
    }
};

bool Has(const std::vector<TPoint>& v, TPoint p) { return std::find(v.begin(), v.end(), p) != v.end(); }

}  // namespace

// Ring points used to be x + d x DetCos(i x 0.3925) in doubles, truncated; the integer form must
// give the same points for every distance a ring on a map can have, on both sides of zero.
TEST(PathGoals, IntegerRingPointsEqualTheDoubleProducts) {
    int mismatches = 0;
    for (int32_t i = 0; i < CZRPathGoals::kDirections; ++i) {
        const double c = DetCos(i * 0.3925), s = DetSin(i * 0.3925);
        for (int32_t x : {0, 1, -1, 37, -4000, 40000, 65535, -65535}) {
            for (int32_t d = 0; d < 70000; ++d) {
                const TPoint p = CZRPathGoals::RingPoint(x, x, d, i);
                const TPoint q{static_cast<int32_t>(static_cast<int64_t>(x + d * c)), static_cast<int32_t>(static_cast<int64_t>(x + d * s))};
                if (p != q && ++mismatches < 5) ADD_FAILURE() << "direction " << i << " x " << x << " d " << d << ": " << p.x << "," << p.y << " against " << q.x << "," << q.y;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Far outside the map the coordinates clamp to 32 bits instead of wrapping.
    EXPECT_EQ(CZRPathGoals::RingPoint(INT32_MAX, INT32_MIN, INT32_MAX, 0), (TPoint{INT32_MAX, INT32_MIN}));
    EXPECT_EQ(CZRPathGoals::RingPoint(INT32_MIN, 0, INT32_MAX, 8).x, INT32_MIN);
}

TEST(PathGoals, RingOfZeroIsTheCentreAndRingOfOneFillsTheCentreCell) {
    World w;
    CZRPathGoals& g = GetPathGoals();
    g.Begin(1000, 1000, 100, nullptr);
    g.AddRing(1000, 1000, 0);
    g.Finish();
    EXPECT_EQ(g.GetAdded(), 1);
    ASSERT_EQ(g.GetGoals().size(), 1u);
    EXPECT_EQ(g.GetGoals()[0], (TPoint{1000, 1000}));

    // r = 1: all 16 points are the centre; its cell takes four and ignores the rest.
    g.Begin(1000, 1000, 100, nullptr);
    g.AddRing(1000, 1000, 1);
    g.Finish();
    EXPECT_EQ(g.GetAdded(), 4);
    EXPECT_EQ(g.GetGoals(), std::vector<TPoint>(4, TPoint{1000, 1000}));
    EXPECT_EQ(g.GetNearest(), (TPoint{1000, 1000}));
}

TEST(PathGoals, RingUsesTheSixteenFixedDirections) {
    World w;
    CZRPathGoals& g = GetPathGoals();
    g.Begin(2000, 2000, 300, nullptr);
    g.AddRing(2000, 2000, 201);
    g.Finish();
    ASSERT_EQ(g.GetGoals().size(), 16u);
    // Direction 0 is along x; direction 4 has the angle 1.57 (not pi / 2): x truncates to 2000.
    EXPECT_EQ(g.GetGoals()[0], (TPoint{2200, 2000}));
    EXPECT_EQ(g.GetGoals()[4], (TPoint{2000, 2199}));
    // Direction 8 is 3.14 radians: a hair above the x axis, truncated toward zero.
    EXPECT_EQ(g.GetGoals()[8], (TPoint{1800, 2000}));
}

TEST(PathGoals, BlockedOrOffMapRingAddsNothingAndFinishFallsBackToTheCentre) {
    World w;
    w.Block(TRect{800, 800, 1200, 1200});
    CZRPathGoals& g = GetPathGoals();
    g.Begin(1000, 1000, 150, nullptr);
    g.AddRing(1000, 1000, 100);
    g.AddPoint(-5, 10);
    g.Finish();
    EXPECT_TRUE(g.GetGoals().empty());
    EXPECT_EQ(g.GetAdded(), 1);  // Finish raises 0 to 1
    EXPECT_EQ(g.GetNearest(), (TPoint{1000, 1000}));
}

TEST(PathGoals, FifthPointOfACellIsIgnoredAndNearestKeepsTheEarlierOnTies) {
    World w;
    CZRPathGoals& g = GetPathGoals();
    g.Begin(1000, 1000, 100, nullptr);
    // One cell (992..1007): four points, the fourth the nearest; the fifth would be nearer still.
    for (TPoint p : {TPoint{1007, 1007}, TPoint{1006, 1000}, TPoint{1000, 1006}, TPoint{1001, 1000}, TPoint{1000, 1000}})
        g.AddPoint(p.x, p.y);
    g.Finish();
    EXPECT_EQ(g.GetAdded(), 4);
    EXPECT_EQ(g.GetNearest(), (TPoint{1001, 1000}));
    EXPECT_FALSE(Has(g.GetGoals(), TPoint{1000, 1000}));
    // (1006, 1000) and (1000, 1006) are equally far: the first stays nearest.
    g.Begin(1000, 1000, 100, nullptr);
    g.AddPoint(1006, 1000);
    g.AddPoint(1000, 1006);
    EXPECT_EQ(g.GetNearest(), (TPoint{1006, 1000}));
}

TEST(PathGoals, StandingUnitRemovesPointsWithinBothRadiiAndAMovingOneNothing) {
    World w;
    CZRUnit* me = w.Spawn("Walker", {500, 500});    // radius 16
    CZRUnit* enemy = w.Spawn("Enemy", {1000, 1000}, 1);  // radius 20
    CZRPathGoals& g = GetPathGoals();
    auto fill = [&] {
        g.Begin(1000, 1000, 200, me);
        for (int32_t d : {0, 30, 36, 37, 50}) g.AddPoint(1000 + d, 1000 + (d == 0 ? 40 : 0));
        g.AddPoint(1000, 1036);
        g.AddPoint(1000, 1037);
        g.Finish();
    };
    fill();
    // Points at distance 36 or less go; 37 and beyond stay, in listed order.
    EXPECT_EQ(g.GetGoals(), (std::vector<TPoint>{{1000, 1040}, {1037, 1000}, {1050, 1000}, {1000, 1037}}));

    enemy->SetMapFlags(kMapObjMoving);
    fill();
    EXPECT_EQ(g.GetGoals().size(), 7u);
    enemy->ClearObjFlags(kMapObjMoving);

    // Without a unit there is no filter at all.
    g.Begin(1000, 1000, 200, nullptr);
    g.AddPoint(1000, 1000);
    g.Finish();
    EXPECT_EQ(g.GetGoals().size(), 1u);
}

TEST(PathGoals, RemovalKeepsTheOrderInsideACellAndBeginClearsOnlyWhatItListed) {
    World w;
    CZRUnit* me = w.Spawn("Walker", {500, 500});
    w.Spawn("Enemy", {1010, 1000}, 1);
    CZRPathGoals& g = GetPathGoals();
    const TPoint cell[] = {{1040, 1000}, {1055, 1000}, {1041, 1000}, {1054, 1001}};  // one cell
    for (int round = 0; round < 2; ++round) {
        g.Begin(1000, 1000, 300, me);
        for (TPoint p : cell) g.AddPoint(p.x, p.y);
        g.AddPoint(1200, 1200);
        EXPECT_EQ(g.GetAdded(), 5) << round;  // the cell was emptied by Begin
        g.Finish();
        // Distances 30 and 31 go; the survivors move to the front of the cell in their order.
        EXPECT_EQ(g.GetGoals(), (std::vector<TPoint>{{1055, 1000}, {1054, 1001}, {1200, 1200}})) << round;
        EXPECT_EQ(*g.GetCellPoint(1040 >> 4, 1000 >> 4), (TPoint{1055, 1000}));
    }
    EXPECT_EQ(g.GetCellPoint(0, 0), nullptr);  // outside the square
}

TEST(PathGoals, OwnLockIsIgnoredAndAnotherUnitsLockRemoves) {
    World w;
    CZRUnit* me = w.Spawn("Walker", {500, 500});
    CZRUnit* other = w.Spawn("Walker", {3000, 3000});
    auto* myPath = new CLockHoldingPath;
    me->SetPath(myPath);
    myPath->lock = CZRDestLock::CreateFor(me, {1000, 1000});
    auto* otherPath = new CLockHoldingPath;
    other->SetPath(otherPath);
    otherPath->lock = CZRDestLock::CreateFor(other, {2000, 2000});
    CZRPathGoals& g = GetPathGoals();
    for (TPoint c : {TPoint{1000, 1000}, TPoint{2000, 2000}}) {
        auto fill = [&](CZRMapObj* unit) {
            g.Begin(c.x, c.y, 100, unit);
            for (int32_t r : {0, 26, 61}) g.AddRing(c.x, c.y, r);
            g.Finish();
            return g.GetGoals();
        };
        const std::vector<TPoint> all = fill(nullptr);
        std::vector<TPoint> outside;  // farther than the lock's radius 16 plus the unit's 16
        for (TPoint p : all)
            if ((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) > 32 * 32) outside.push_back(p);
        ASSERT_GT(outside.size(), 8u);
        ASSERT_LT(outside.size(), all.size());
        EXPECT_EQ(fill(me), c.x == 1000 ? all : outside) << c.x;
    }
    EXPECT_TRUE(IsPlaceFree(me, 1000, 1000, 16));
    EXPECT_FALSE(IsPlaceFree(me, 2000, 2000, 16));
    // Deleting the lock clears the path's link.
    delete otherPath->lock;
    EXPECT_EQ(otherPath->lock, nullptr);
}

TEST(PathGoals, FinishTwiceChangesNothingAndTheListStopsAtAThousand) {
    World w;
    CZRPathGoals& g = GetPathGoals();
    g.Begin(2000, 2000, 999, nullptr);
    for (int32_t i = 0; i < 1100; ++i) g.AddPoint(1100 + (i % 110) * 16, 1100 + (i / 110) * 16);
    EXPECT_EQ(g.GetAdded(), 1000);
    g.Finish();
    const std::vector<TPoint> first = g.GetGoals();
    g.AddPoint(2000, 2000);  // after Finish: not in the goal vector
    g.Finish();
    EXPECT_EQ(g.GetGoals(), first);
    EXPECT_EQ(first.size(), 1000u);
    // A square far larger than the table (script ranges) is cut to it; nothing writes outside.
    g.Begin(2000, 2000, 30000, nullptr);
    g.AddPoint(10, 10);
    g.AddPoint(4000, 4000);
    g.Finish();
    EXPECT_LE(g.GetGoals().size(), 1u);
}

TEST(PathGoals, IsPlaceFreeCountsTouchingAsFree) {
    World w;
    CZRUnit* me = w.Spawn("Walker", {500, 500});
    w.Spawn("Enemy", {1000, 1000}, 1);
    EXPECT_TRUE(IsPlaceFree(me, 1036, 1000, 16));
    EXPECT_FALSE(IsPlaceFree(me, 1035, 1000, 16));
    // The unit never blocks itself, and a dead unit blocks nothing.
    EXPECT_TRUE(IsPlaceFree(me, 500, 500, 16));
    CZRUnit* dead = w.Spawn("Enemy", {2000, 2000}, 1);
    dead->SetHealth(0);
    EXPECT_TRUE(IsPlaceFree(me, 2000, 2000, 16));
}

TEST(PathGoals, WaterUnitsSearchWithTheLargeShipsMargin) {
    World w;
    CZRUnit* boat = w.Spawn("Boat", {500, 500});
    CZRUnit* walker = w.Spawn("Walker", {600, 500});
    EXPECT_EQ(GoalSearchMargin(boat), 60);
    EXPECT_EQ(GoalSearchMargin(walker), 40);
}
