#include "game/objects/anim_state.h"

#include "engine/core/random.h"
#include "game/entity/entity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 0: state 2 -> 3 (never a transition); 1: state 0 -> 1 transition, 100 ms; 2: the attack,
// state 1 -> 1, 600 ms, action at 300; 3: state 1 -> 0, 50 ms; 5: walk 0 -> 0, 400 ms, action 0.
Entity MakeEntity() {
    Entity e;
    auto set = [&](int i, int32_t from, int32_t to, uint32_t dur, uint32_t action) {
        TEntityAnim& a = e.MakeAnim(i);
        a.startState = from;
        a.endState = to;
        a.duration = dur;
        a.actionTime = action;
    };
    set(0, 2, 3, 100, 0);
    set(1, 0, 1, 100, 0);
    set(2, 1, 1, 600, 300);
    set(3, 1, 0, 50, 0);
    set(5, 0, 0, 400, 0);
    set(8, 0, 9, 500, 0);
    set(9, 0, 9, 500, 0);
    set(10, 0, 9, 500, 0);
    return e;
}

class CRecordingHost : public IAnimHost {
public:
    uint32_t AnimNow() override { return now; }
    const Entity* AnimEntity() override { return entity; }
    TPoint AnimPos() override { return pos; }
    void AnimMoveTo(TPoint p, bool v) override {
        pos = p;
        Log("move(" + std::to_string(p.x) + "," + std::to_string(p.y) + (v ? ",v)" : ")"));
    }
    void AnimKillThread() override { Log("kill"); }
    void AnimSchedule(uint32_t d) override { Log("sched(" + std::to_string(d) + ")"); }
    void AnimRetime(uint32_t t) override { Log("retime(" + std::to_string(t) + ")"); }
    void AnimUpdateVisual() override { Log("upd"); }
    void AnimVisualMove(TPoint, TPoint) override { Log("vmove"); }
    void AnimVisualStill() override { Log("still"); }
    void AnimFace(int32_t dx, int32_t dy) override {
        dir = TPoint{dx, dy};
        Log("face(" + std::to_string(dx) + "," + std::to_string(dy) + ")");
    }
    TPoint AnimDir() override { return dir; }
    void AnimSound() override { Log("sound"); }
    void AnimFinished() override { Log("fin"); }

    std::string Take() {
        std::string s = log;
        log.clear();
        return s;
    }

    uint32_t now = 1000;
    const Entity* entity = nullptr;
    TPoint pos{500, 500};
    TPoint dir{0, 1};
    std::string log;

private:
    void Log(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
};

constexpr TPoint kNone{-1, -1};

}  // namespace

TEST(AnimState, ThreadStepTable) {
    // A target animation 2 that started at 1000 with transition 1 (100 ms): target at 1100,
    // action at 1400, end at 1700, going from (500, 500) to (600, 500).
    struct Case {
        uint32_t t;
        const char* log;
        int32_t anim;
    };
    static const Case kCases[] = {
        {1000, "upd retime(1100)", 1},                     // transition starts
        {1100, "move(600,500) vmove retime(1400)", 2},     // target starts, object jumps
        {1400, "retime(1700) sound", 28},  // action moment: Anim left as the delivery found it
        {1700, "still fin", 28 + 1},                         // end: end state 1
        {1234, "", 28 + 0},                                  // between steps: nothing
    };
    Entity e = MakeEntity();
    for (const Case& c : kCases) {
        CRecordingHost host;
        host.entity = &e;
        host.now = c.t;
        TAnimState s;
        s.TargetAnim = 2;
        s.TransAnim = 1;
        s.AnimStart = 1000;
        s.AnimX = 600;
        s.AnimY = 500;
        s.AnimDuration = 600;
        RecalcAnimTimes(s, &e);
        ASSERT_EQ(s.TargetStart, 1100u);
        ASSERT_EQ(s.ActionTime, 1400u);
        AnimThreadStep(s, host);
        EXPECT_EQ(host.Take(), c.log) << c.t;
        EXPECT_EQ(s.Anim, c.anim) << c.t;
    }
}

TEST(AnimState, StepsFallThroughWhenTheyShareATime) {
    Entity e = MakeEntity();
    CRecordingHost host;
    host.entity = &e;
    TAnimState s;
    s.TargetAnim = 5;  // no transition, action at 0: start, target and action coincide
    s.TransAnim = -1;
    s.AnimStart = 1000;
    s.AnimX = 500;
    s.AnimY = 900;
    s.AnimDuration = 400;
    RecalcAnimTimes(s, &e);
    AnimThreadStep(s, host);
    EXPECT_EQ(host.Take(), "move(500,900) vmove retime(1400) sound");
    EXPECT_EQ(s.Anim, 5);
    host.now = 1400;
    AnimThreadStep(s, host);
    EXPECT_EQ(host.Take(), "still fin");
    EXPECT_EQ(s.Anim, 28);
    EXPECT_EQ(s.TargetAnim, -1);
    AnimThreadStep(s, host);  // nothing to do: the finished hook only
    EXPECT_EQ(host.Take(), "fin");
}

TEST(AnimState, StartPlaysTheTransitionAndTurnsTowardsTheFacePoint) {
    Entity e = MakeEntity();
    CRecordingHost host;
    host.entity = &e;
    TAnimState s;  // state 0
    const uint32_t left = AnimStart(s, host, 2, TPoint{600, 500}, TPoint{600, 500}, 0, 0);
    EXPECT_EQ(host.Take(), "face(100,0) sched(1)");  // delay 0 counts as 1
    EXPECT_EQ(s.TransAnim, 1);
    EXPECT_EQ(s.AnimStart, 1001u);
    EXPECT_EQ(s.TargetStart, 1101u);
    EXPECT_EQ(s.ActionTime, 1401u);
    EXPECT_EQ(left, 701u);
    uint32_t timing[4];
    GetAnimTiming(s, timing);
    EXPECT_EQ(timing[3], 1701u);

    // Turning only when the vector changes and the point is not the object's own.
    AnimFinish(s, host);
    host.Take();
    AnimStart(s, host, 5, kNone, TPoint{500, 500}, 10, 0);
    EXPECT_EQ(host.Take(), "sched(10)");
}

TEST(AnimState, StartAtOnceJumpsWithoutAThread) {
    Entity e = MakeEntity();
    CRecordingHost host;
    host.entity = &e;
    TAnimState s;
    AnimStart(s, host, 5, TPoint{700, 500}, kNone, -1, 0);
    EXPECT_EQ(host.Take(), "move(700,500,v) upd");
    EXPECT_EQ(s.Anim, 5);
    EXPECT_EQ(s.AnimX, 500);  // the point it came from
}

TEST(AnimState, StartOverARunningAnimationLandsTheOldOneWhereItIs) {
    Entity e = MakeEntity();
    CRecordingHost host;
    host.entity = &e;
    TAnimState s;
    AnimStart(s, host, 5, TPoint{900, 500}, kNone, 1, 0);  // walk 400 ms from 500 to 900
    host.now = 1001;
    AnimThreadStep(s, host);  // target starts: object at 900, came from 500
    host.now = 1101;          // a quarter of the way
    host.Take();
    AnimStart(s, host, 2, kNone, kNone, 1, 0);
    EXPECT_EQ(host.Take(), "kill move(600,500,v) upd sched(1)");
    EXPECT_EQ(s.Anim, 28 + 0);  // the walk's end state
    EXPECT_EQ(s.TransAnim, 1);  // state 0 to the attack's start state 1
}

TEST(AnimState, OffTheMapNothingStarts) {
    CRecordingHost host;
    host.pos = kNone;
    TAnimState s;
    EXPECT_EQ(AnimStart(s, host, 2, kNone, kNone, 0, 0), 0u);
    EXPECT_EQ(host.Take(), "kill");
    EXPECT_EQ(s.TargetAnim, -1);
}

TEST(AnimState, SetStateUsesTransitionsButNeverAnimationZero) {
    Entity e = MakeEntity();
    CRecordingHost host;
    host.entity = &e;
    TAnimState s;
    EXPECT_EQ(AnimSetState(s, host, 0, true), 0u);  // already shown
    EXPECT_EQ(host.Take(), "");
    EXPECT_GT(AnimSetState(s, host, 1, true), 0u);  // transition 1 from 0 to 1
    EXPECT_EQ(s.TargetAnim, 1);
    host.Take();

    TAnimState t;
    t.Anim = 28 + 2;
    EXPECT_EQ(AnimSetState(t, host, 3, true), 0u);  // 0 would go from 2 to 3: not used
    EXPECT_EQ(t.Anim, 28 + 3);
    EXPECT_EQ(t.TargetAnim, -1);
    EXPECT_EQ(host.Take(), "upd");
}

TEST(AnimState, TimingAndPositionGuards) {
    TAnimState s;
    uint32_t timing[4];
    GetAnimTiming(s, timing);
    for (uint32_t v : timing) EXPECT_EQ(v, kNoTime);

    // An animation of natural duration 0 and one played over 0 ms divide by nothing.
    Entity e = MakeEntity();
    e.MakeAnim(5).duration = 0;
    e.MakeAnim(5).actionTime = 50;
    s.TargetAnim = 5;
    s.AnimStart = 100;
    s.AnimDuration = 0;
    s.TransAnim = -1;
    RecalcAnimTimes(s, &e);
    EXPECT_EQ(s.ActionTime, 100u);
    s.Anim = 5;
    EXPECT_EQ(AnimCurrentPos(s, &e, TPoint{10, 10}, 100), (TPoint{10, 10}));
    EXPECT_EQ(AnimCurrentPos(s, nullptr, TPoint{10, 10}, 100), (TPoint{10, 10}));
}

TEST(AnimState, VariantsFollowWithoutGaps) {
    Entity e = MakeEntity();  // 8, 9, 10 exist, 11 does not
    CLcgRandom rng(12345);
    bool seen[3] = {};
    for (int i = 0; i < 200; ++i) {
        const int32_t a = PickAnimVariant(&e, 8, rng);
        ASSERT_GE(a, 8);
        ASSERT_LE(a, 10);
        seen[a - 8] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    e.RemoveAnim(9);  // a gap: 10 is no variant
    for (int i = 0; i < 50; ++i) EXPECT_EQ(PickAnimVariant(&e, 8, rng), 8);
    EXPECT_EQ(FindTransition(&e, 1, 0), 3);
    EXPECT_EQ(FindTransition(&e, 7, 7), -1);
}
