// Step paths (cutting segments into steps, long lengths, saved form) and the cooperative path
// (waits, giving up, sidesteps).
#include "game/movement/step_path.h"

#include "game/map/terrain.h"
#include "game/movement/dest_lock.h"
#include "game/movement/movement_world_test.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using movetest::World;

namespace {

CZRSPath* MakeSPath(int32_t stepSize, std::vector<TPoint> pts) {
    auto* p = new CZRSPath(stepSize);
    p->Points() = std::move(pts);
    p->InitLengths();
    return p;
}

// Every point the path gives until it ends.
std::vector<TPoint> Walk(CZRPath* p, size_t limit = 100000) {
    std::vector<TPoint> out;
    TPoint pt{};
    uint32_t t = 0;
    while (out.size() < limit && p->NextStep(&pt, &t)) {
        out.push_back(pt);
        p->StepDone();
    }
    return out;
}

std::string SaveBytes(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "o");
}

template <class T> T* LoadBytes(const std::string& bytes, ErrName* err = nullptr) {
    return zrtest::LoadObjectBytes<T>(bytes, "o", err);
}

}  // namespace

TEST(StepPath, SegmentsAreCutIntoTheStepCountNearestTheStepSize) {
    World w;
    struct Case {
        int32_t len, stepSize;
        std::vector<int32_t> xs;
    };
    const Case cases[] = {
        {250, 100, {83, 166, 250}},      // 2 x 125 (25 off) against 3 x 83.3 (16.7 off)
        {300, 100, {100, 200, 300}},     // exactly three
        {60, 100, {60}},                 // shorter than a step: one step to the end
        {150, 100, {75, 150}},           // 1 x 150 (50 off) against 2 x 75 (25 off)
        {4, 3, {4}},                     // 1 x 4 and 2 x 2 are both 1 off: equal distance keeps n
    };
    for (const Case& c : cases) {
        std::unique_ptr<CZRSPath> p(MakeSPath(c.stepSize, {{0, 0}, {c.len, 0}}));
        std::vector<int32_t> xs;
        for (TPoint pt : Walk(p.get())) xs.push_back(pt.x);
        EXPECT_EQ(xs, c.xs) << c.len << "/" << c.stepSize;
        EXPECT_EQ(p->GetRemaining(), 0);
    }
}

TEST(StepPath, StepsRepeatUntilDoneAndLengthsShrink) {
    World w;
    std::unique_ptr<CZRSPath> p(MakeSPath(100, {{0, 0}, {250, 0}, {250, 300}}));
    EXPECT_EQ(p->GetRemaining(), 550);
    EXPECT_EQ(p->GetStepLength(), 100);
    TPoint a{}, b{};
    uint32_t t = 7;
    ASSERT_TRUE(p->NextStep(&a, &t));
    ASSERT_TRUE(p->NextStep(&b, &t));
    EXPECT_EQ(a, b);
    EXPECT_EQ(t, 7u);  // the step path neither reads nor changes the time
    EXPECT_EQ(p->GetStepLength(), 83);
    p->StepDone();
    EXPECT_EQ(p->GetRemaining(), 466);  // 550 - 83.33
    EXPECT_EQ(Walk(p.get()).back(), (TPoint{250, 300}));
    EXPECT_EQ(p->GetRemaining(), 0);
    TPoint end{};
    ASSERT_TRUE(p->GetEndPoint(&end));
    EXPECT_EQ(end, (TPoint{250, 300}));

    std::unique_ptr<CZRSPath> still(MakeSPath(100, {{40, 40}, {40, 40}}));
    EXPECT_FALSE(still->NextStep(&a, &t));
    std::unique_ptr<CZRSPath> empty(new CZRSPath(100));
    EXPECT_FALSE(empty->NextStep(&a, &t));
}

TEST(StepPath, LengthsBeyond32767UnitsDoNotOverflow) {
    World w;
    // 32000 + 32000 + a diagonal of 45254: every one alone fits 16 bits, their sum does not.
    std::unique_ptr<CZRSPath> p(MakeSPath(4000, {{0, 0}, {32000, 0}, {32000, 32000}, {0, 0}}));
    EXPECT_EQ(p->GetRemaining(), 32000 + 32000 + 45254);
    std::vector<TPoint> steps = Walk(p.get());
    EXPECT_EQ(steps.back(), (TPoint{0, 0}));
    EXPECT_EQ(steps.size(), 8u + 8u + 11u);
    EXPECT_EQ(p->GetRemaining(), 0);
    // A single segment longer than 32767 with a step size beyond it: one step, no overflow.
    std::unique_ptr<CZRSPath> q(MakeSPath(50000, {{0, 0}, {32767, 32767}}));
    EXPECT_EQ(q->GetRemaining(), 46339);
    EXPECT_EQ(Walk(q.get()), (std::vector<TPoint>{{32767, 32767}}));
}

TEST(StepPath, SavedFormIsPinnedAndALongPathLoadsMidWalk) {
    World w;
    std::unique_ptr<CZRSPath> p(MakeSPath(100, {{0, 0}, {250, 0}}));
    p->SetStatus(kPathNotReached);
    TPoint pt{};
    uint32_t t = 0;
    p->NextStep(&pt, &t);
    p->StepDone();
    const std::string bytes = SaveBytes(p.get());
    // class id 15, then stepsize, success, pathleft, segment, steps, stepsdone, steplen, step,
    // pointcount, points.
    const std::string expected = std::string("\x0F\x00", 2) +
                                 std::string("\x64\x00\x00\x00" "\x02\x00\x00\x00", 8) +
                                 std::string("\xAB\xAA\xA6\x00", 4) +       // (250 << 16) - 5461333
                                 std::string("\x01\x00\x00\x00" "\x03\x00\x00\x00" "\x01\x00\x00\x00", 12) +
                                 std::string("\x55\x55\x53\x00", 4) +       // 5461333
                                 std::string("\x55\x55\x53\x00" "\x00\x00\x00\x00", 8) +
                                 std::string("\x02\x00\x00\x00", 4) +
                                 std::string("\x00\x00\x00\x00\x00\x00\x00\x00" "\xFA\x00\x00\x00\x00\x00\x00\x00", 16);
    EXPECT_EQ(bytes.substr(bytes.size() - expected.size() + 2), expected.substr(2));
    EXPECT_EQ(bytes.substr(0, 2), expected.substr(0, 2));

    // A path longer than 32767 units saved mid-walk goes on exactly like the unsaved one.
    std::unique_ptr<CZRSPath> longPath(MakeSPath(3000, {{0, 0}, {32000, 0}, {32000, 32000}, {100, 100}}));
    for (int i = 0; i < 5; ++i) {
        longPath->NextStep(&pt, &t);
        longPath->StepDone();
    }
    std::unique_ptr<CZRSPath> loaded(LoadBytes<CZRSPath>(SaveBytes(longPath.get())));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetLengthLeft(), longPath->GetLengthLeft());
    while (true) {
        EXPECT_EQ(loaded->GetRemaining(), longPath->GetRemaining());
        TPoint a{}, b{};
        const bool ga = longPath->NextStep(&a, &t), gb = loaded->NextStep(&b, &t);
        ASSERT_EQ(ga, gb);
        if (!ga) break;
        EXPECT_EQ(a, b);
        longPath->StepDone();
        loaded->StepDone();
    }
}

TEST(StepPath, LoadRefusesCountersOutsideThePoints) {
    World w;
    std::unique_ptr<CZRSPath> p(MakeSPath(100, {{0, 0}, {250, 0}}));
    std::string bytes = SaveBytes(p.get());
    // segment (bytes 2 + 12 .. 2 + 15) beyond the points.
    std::string bad = bytes;
    bad[2 + 12] = 9;
    ErrName err = nullptr;
    EXPECT_EQ(LoadBytes<CZRSPath>(bad, &err), nullptr);
    EXPECT_STREQ(err, ERR_INVALIDFORMAT);
    // steps (bytes 2 + 16 ..) counted before the first segment
    bad = bytes;
    bad[2 + 16] = 1;
    EXPECT_EQ(LoadBytes<CZRSPath>(bad, &err), nullptr);
    EXPECT_STREQ(err, ERR_INVALIDFORMAT);
    // a huge point count
    bad = bytes;
    bad[2 + 39] = 0x7F;  // "pointcount" at bytes 38 .. 41
    EXPECT_EQ(LoadBytes<CZRSPath>(bad, &err), nullptr);
    EXPECT_NE(err, nullptr);
    // step size 0 would divide by zero
    bad = bytes;
    bad[2] = 0;
    EXPECT_EQ(LoadBytes<CZRSPath>(bad, &err), nullptr);
    EXPECT_STREQ(err, ERR_INVALIDFORMAT);
}

// The cooperative path.

namespace {

struct CoopScene {
    World w;
    CZRUnit* me = nullptr;
    CZRPathCoop* coop = nullptr;
    CoopScene(std::vector<TPoint> pts, const char* cls = "Walker") {
        me = w.Spawn(cls, pts[0]);
        coop = new CZRPathCoop(MakeSPath(me->GetWalkSpeed(), std::move(pts)), me);
        me->SetPath(coop);
    }
    // One step: the point and the time given.
    std::pair<TPoint, uint32_t> Step() {
        TPoint p{};
        uint32_t t = me->GetStepDuration();
        EXPECT_TRUE(coop->NextStep(&p, &t));
        coop->StepDone();
        return {p, t};
    }
};

}  // namespace

TEST(PathCoop, FreeStepScalesTheTimeToTheRealStep) {
    CoopScene s({{1000, 1000}, {1100, 1000}});  // 100 units in steps of 40: 3 steps of 33.3
    const auto [p, t] = s.Step();
    EXPECT_EQ(p, (TPoint{1033, 1000}));
    EXPECT_EQ(t, 400u * 33 / 40);
    EXPECT_EQ(s.coop->GetRetryTime(), 0u);
}

TEST(PathCoop, WalkingBlockerMakesTheUnitWait50_75_100ThenMove) {
    // Seeds whose first draws of 1..7 give no 1 three times, and a 1 at once.
    auto noOneIn = [](uint32_t seed, int n) {
        CLcgRandom r(seed);
        for (int i = 0; i < n; ++i)
            if (r.Random(1, 7) == 1) return false;
        return true;
    };
    uint32_t calm = 1, hasty = 1;
    while (!noOneIn(calm, 3)) ++calm;
    while (noOneIn(hasty, 1)) ++hasty;

    for (uint32_t seed : {calm, hasty}) {
        CoopScene s({{1000, 1000}, {1040, 1000}, {1200, 1000}});
        CZRUnit* walker = s.w.Spawn("Walker", {1040, 1010}, 1);
        walker->SetMapFlags(kMapObjMoving);
        GetWorld().State().syncRandom.SetSeed(seed);
        std::vector<uint32_t> waits;
        for (int i = 0; i < 5; ++i) {
            const auto [p, t] = s.Step();
            if (p == (TPoint{1000, 1000})) {
                waits.push_back(t);
                continue;
            }
            // Given up: the unit moves (sidestepping across the step) with its own step time.
            EXPECT_EQ(t, 400u);
            EXPECT_EQ(p.x, 1040);
            break;
        }
        if (seed == calm) EXPECT_EQ(waits, (std::vector<uint32_t>{50, 75, 100})) << seed;
        else EXPECT_TRUE(waits.empty()) << seed;
    }
    // A standing blocker: no wait and no draw.
    CoopScene s({{1000, 1000}, {1040, 1000}, {1200, 1000}});
    s.w.Spawn("Walker", {1040, 1010}, 1);
    const uint32_t before = GetWorld().State().syncRandom.GetSeed();
    const auto [p, t] = s.Step();
    EXPECT_NE(p, (TPoint{1000, 1000}));
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), before);
    // It sidestepped away from the blocker at (1040, 1010): candidates lie a quarter step (10)
    // apart across the step; (1040, 980) overlaps by 2 and costs 10, (1040, 990) 12 + 5.
    EXPECT_EQ(p, (TPoint{1040, 980}));
    (void)t;
}

TEST(PathCoop, NoSidestepOnTheLastPointAndOwnedLocksDoNotBlock) {
    {
        CoopScene s({{1000, 1000}, {1040, 1000}});
        s.w.Spawn("Walker", {1040, 1010}, 1);
        EXPECT_EQ(s.Step().first, (TPoint{1040, 1000}));  // pushes through onto its end point
    }

    CoopScene o({{1000, 1000}, {1040, 1000}, {1200, 1000}});
    CZRUnit* other = o.w.Spawn("Walker", {3000, 3000}, 1);
    auto* owned = CZRDestLock::CreateFor(other, {1040, 1000});
    EXPECT_EQ(o.Step(), (std::pair<TPoint, uint32_t>{{1040, 1000}, 400u}));
    CZRDestLock::Discard(owned);
    // An owner-less lock stands like a unit.
    CZRDestLock* free = CZRDestLock::Create(nullptr, {1080, 1000}, 20);
    EXPECT_NE(o.Step().first, (TPoint{1080, 1000}));
    delete free;
}

TEST(PathCoop, WaterUnitRefusesLandCandidates) {
    for (const char* cls : {"Walker", "Boat"}) {
        CoopScene s({{1000, 1000}, {1040, 1000}, {1200, 1000}}, cls);
        s.w.Spawn("Walker", {1040, 1010}, 1);
        // Water (type 13) under the candidates at y 980 .. 1020 for the boat's sake; the walker
        // then has land nowhere near and keeps its step.
        ZRGridNibble& terrain = s.w.map->GetTerrain()->GetTerrainGrid();
        for (uint32_t y = 960; y < 1100; y += 64)
            for (uint32_t x = 960; x < 1200; x += 64) terrain.Set(x, y, 13);
        const TPoint p = s.Step().first;
        if (std::string(cls) == "Boat") EXPECT_EQ(p, (TPoint{1040, 980})) << cls;
        else EXPECT_EQ(p, (TPoint{1040, 1000})) << cls;
    }
}

TEST(PathCoop, BoatAmongLandKeepsItsStep) {
    CoopScene s({{1000, 1000}, {1040, 1000}, {1200, 1000}}, "Boat");
    s.w.Spawn("Walker", {1040, 1010}, 1);
    EXPECT_EQ(s.Step().first, (TPoint{1040, 1000}));
}

TEST(PathCoop, SavedFormCarriesTheWaitAndTheInnerPath) {
    CoopScene s({{1000, 1000}, {1040, 1000}, {1200, 1000}});
    CZRUnit* walker = s.w.Spawn("Walker", {1040, 1010}, 1);
    walker->SetMapFlags(kMapObjMoving);
    GetWorld().State().syncRandom.SetSeed(5);
    s.Step();
    ASSERT_EQ(s.coop->GetRetryTime(), 50u);
    const std::string bytes = SaveBytes(s.coop);
    // class id 14, "retrytime", then the inner step path (class id 15) and the owner.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x0E\x00\x32\x00\x00\x00\x0F\x00", 8));
    // Round trip without an owner (the owner is the unit's own saved form).
    CZRPathCoop bare(MakeSPath(40, {{0, 0}, {100, 0}}), nullptr);
    std::unique_ptr<CZRPathCoop> loaded(LoadBytes<CZRPathCoop>(SaveBytes(&bare)));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetRemaining(), 100);
    EXPECT_EQ(Walk(loaded.get()), Walk(&bare));
}
