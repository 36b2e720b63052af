#include "object/threadable.h"

#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Log;
void CaptureLog(const char* line) { g_Log.push_back(line); }

class CTestThreadable : public CZRThreadable {
public:
    CTestThreadable(CZRThreadManager* s, uint32_t capacity, bool handle = true)
        : CZRThreadable(s, handle, true), m_Cap(capacity) {
        AllocThreadSlots();
    }
    // As a factory makes it, before a load.
    explicit CTestThreadable(uint32_t capacity) : m_Cap(capacity) {}

    uint32_t GetMaxThreads() override { return m_Cap; }
    void OnThread(ThreadEntry* e) override {
        delivered.push_back(e->id);
        if (onThread) onThread(e);
    }
    void OnThreadEnd(ThreadEntry* e) override { ended.push_back(e->id); }

    std::function<void(ThreadEntry*)> onThread;
    std::vector<uint32_t> delivered;
    std::vector<uint32_t> ended;
    uint32_t m_Cap;
};

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        g_Log.clear();
        oldSink = SetObjectLogSink(CaptureLog);
    }
    void TearDown() override {
        SetObjectLogSink(oldSink);
        SetGameSchedulers(nullptr, nullptr, nullptr);
        ResetHandleTable();
    }
    ObjectLogSink oldSink = nullptr;
    CZRThreadManager sched{1000, 32};
};

uint32_t Rotl(uint32_t c) { return (c << 1) | (c >> 31); }

} // namespace

TEST_F(Scheduler, AnOwnerFindsItsThreadsAfterItsArrayGrowsAndEntriesMove) {
    // Twelve threads outgrow the array kept inside the owner; killing some moves the last entry
    // into each freed place, and every id must still lead to its own entry.
    CTestThreadable a(&sched, 12);
    for (uint32_t id = 0; id < 12; ++id) ASSERT_NE(a.ScheduleAt(100 + id, 50 + id), nullptr);
    a.KillThread(100);
    a.KillThread(105);
    a.KillThread(111);
    EXPECT_EQ(a.GetThreadCount(), 9u);
    for (uint32_t id = 0; id < 12; ++id) {
        ThreadEntry* e = a.FindThread(100 + id);
        if (id == 0 || id == 5 || id == 11) {
            EXPECT_EQ(e, nullptr) << id;
            continue;
        }
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->id, 100 + id);
        EXPECT_EQ(e->time, static_cast<int32_t>(50 + id));
        EXPECT_EQ(a.GetThreadEntry(e->index), e);
    }
    // A re-posted id re-times its entry rather than taking a second one.
    a.ScheduleAt(104, 70);
    EXPECT_EQ(a.GetThreadCount(), 9u);
    EXPECT_EQ(a.FindThread(104)->time, 70);
}

TEST_F(Scheduler, SameTimeEntriesComeInPostingOrderAndLatePostsJoinTheWalk) {
    std::vector<std::pair<char, uint32_t>> order;
    CTestThreadable a(&sched, 4), b(&sched, 4);
    a.onThread = [&](ThreadEntry* e) {
        order.push_back({'a', e->id});
        if (e->id == 1) b.ScheduleAt(3, 10);  // same time, during the walk
    };
    b.onThread = [&](ThreadEntry* e) { order.push_back({'b', e->id}); };
    a.ScheduleAt(1, 10);
    b.ScheduleAt(2, 10);
    EXPECT_TRUE(sched.RunUntil(10));
    EXPECT_EQ(order, (std::vector<std::pair<char, uint32_t>>{{'a', 1}, {'b', 2}, {'b', 3}}));
    EXPECT_EQ(a.GetThreadCount(), 0u);
    EXPECT_EQ(b.GetThreadCount(), 0u);
}

TEST_F(Scheduler, EntriesOfLaterRoundsShareABucketAndWait) {
    CTestThreadable a(&sched, 4);
    a.ScheduleAt(1, 1005);
    a.ScheduleAt(2, 5);
    sched.RunUntil(5);
    EXPECT_EQ(a.delivered, std::vector<uint32_t>{2});
    sched.RunUntil(1004);
    EXPECT_EQ(a.delivered, std::vector<uint32_t>{2});
    sched.RunUntil(1005);
    EXPECT_EQ(a.delivered, (std::vector<uint32_t>{2, 1}));
}

TEST_F(Scheduler, RunUntilAnEarlierTimeDeliversNothingAndMovesTheClockBack) {
    CTestThreadable a(&sched, 4);
    sched.RunUntil(100);
    a.ScheduleAt(1, 60);
    EXPECT_FALSE(sched.RunUntil(50));
    EXPECT_EQ(sched.GetTime(), 50u);
    EXPECT_TRUE(a.delivered.empty());
    EXPECT_TRUE(sched.RunUntil(60));
}

TEST_F(Scheduler, TimeTIsWalkedAgainByTheNextRun) {
    CTestThreadable a(&sched, 4);
    sched.RunUntil(20);
    a.ScheduleAt(1, 20);  // after the walk of 20
    EXPECT_TRUE(sched.RunUntil(20));
    EXPECT_EQ(a.delivered, std::vector<uint32_t>{1});
}

TEST_F(Scheduler, UnansweredThreadEndsOnceAndRepostedThreadGoesOn) {
    CTestThreadable a(&sched, 4);
    int runs = 0;
    a.onThread = [&](ThreadEntry* e) {
        if (e->id == 2 && ++runs < 3) a.Reschedule(e, 0);  // again in the same walk
    };
    a.Schedule(1, 5);
    a.Schedule(2, 5);
    sched.RunUntil(5);
    EXPECT_EQ(a.delivered, (std::vector<uint32_t>{1, 2, 2, 2}));
    EXPECT_EQ(a.ended, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(a.GetThreadCount(), 0u);
}

TEST_F(Scheduler, KillingTheNextEntryOrDeletingTheOwnerKeepsTheWalkSound) {
    CTestThreadable a(&sched, 4);
    auto* doomed = new CTestThreadable(&sched, 4);
    a.onThread = [&](ThreadEntry* e) {
        if (e->id == 1) a.KillThread(2);  // the next node of the walk
        if (e->id == 3) {
            delete doomed;  // owner of the entry being walked next
            doomed = nullptr;
        }
    };
    a.ScheduleAt(1, 7);
    a.ScheduleAt(2, 7);
    a.ScheduleAt(3, 7);
    doomed->ScheduleAt(9, 7);
    a.ScheduleAt(4, 7);
    sched.RunUntil(7);
    EXPECT_EQ(a.delivered, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(a.ended, (std::vector<uint32_t>{2, 1, 3, 4}));
}

TEST_F(Scheduler, KillMovesTheLastEntryIntoTheFreedIndex) {
    CTestThreadable a(&sched, 4);
    a.ScheduleAt(10, 100);
    a.ScheduleAt(11, 100);
    a.ScheduleAt(12, 100);
    a.KillThread(10);
    ASSERT_EQ(a.GetThreadCount(), 2u);
    EXPECT_EQ(a.GetThreadEntry(0)->id, 12u);
    EXPECT_EQ(a.GetThreadEntry(0)->index, 0u);
    EXPECT_EQ(a.GetThreadEntry(1)->id, 11u);
    EXPECT_EQ(a.ended, std::vector<uint32_t>{10});
    a.KillThread(99);  // not held: nothing happens
    EXPECT_EQ(a.GetThreadCount(), 2u);
}

TEST_F(Scheduler, AnOwnerWithManyThreadsKeepsEveryEntry) {
    // More entries than an owner keeps inline: the array grows and the entries stay where they were.
    CTestThreadable a(&sched, 20);
    for (uint32_t id = 0; id < 20; ++id) ASSERT_NE(a.ScheduleAt(id, 50 - id), nullptr);
    EXPECT_EQ(a.ScheduleAt(20, 1), nullptr);
    a.KillThread(3);
    ASSERT_EQ(a.GetThreadCount(), 19u);
    EXPECT_EQ(a.GetThreadEntry(3)->id, 19u);
    for (uint32_t i = 0; i < a.GetThreadCount(); ++i) EXPECT_EQ(a.GetThreadEntry(i)->index, i);
    sched.RunUntil(100);
    std::vector<uint32_t> expected;
    for (uint32_t id = 20; id-- > 0;)
        if (id != 3) expected.push_back(id);
    EXPECT_EQ(a.delivered, expected);
    EXPECT_EQ(a.GetThreadCount(), 0u);
}

TEST_F(Scheduler, FindFreeThreadId) {
    CTestThreadable a(&sched, 4);
    uint32_t id = 0;
    EXPECT_TRUE(a.FindFreeThreadId(&id, 5, 5));
    EXPECT_EQ(id, 5u);
    a.ScheduleAt(5, 1);
    a.ScheduleAt(6, 1);
    EXPECT_FALSE(a.FindFreeThreadId(&id, 5, 5));
    EXPECT_TRUE(a.FindFreeThreadId(&id, 5, 1000));
    EXPECT_EQ(id, 7u);
    EXPECT_TRUE(a.FindFreeThreadId(&id, 5, 0xFFFFFFFF));  // the large range path
    EXPECT_EQ(id, 7u);
    EXPECT_FALSE(a.FindFreeThreadId(&id, 9, 8));
}

TEST_F(Scheduler, SchedulingBeyondCapacityIsRefusedAndLogged) {
    CTestThreadable a(&sched, 2);
    EXPECT_NE(a.ScheduleAt(1, 10), nullptr);
    EXPECT_NE(a.ScheduleAt(2, 10), nullptr);
    EXPECT_EQ(a.ScheduleAt(3, 10), nullptr);
    EXPECT_NE(a.ScheduleAt(2, 20), nullptr);  // a held id is re-timed, not added
    EXPECT_EQ(a.GetThreadCount(), 2u);
    ASSERT_EQ(g_Log.size(), 1u);
    EXPECT_NE(g_Log[0].find("Thread 3"), std::string::npos);
}

TEST_F(Scheduler, SuspendedThreadWaitsUntilResumed) {
    CTestThreadable a(&sched, 4);
    a.ScheduleAt(1, 10)->dwParam1 = 77;
    EXPECT_NE(a.SuspendThread(1), nullptr);
    EXPECT_TRUE(a.IsThreadSuspended(1));
    sched.RunUntil(50);
    EXPECT_TRUE(a.delivered.empty());
    ThreadEntry* e = a.ResumeThread(1, 5);
    EXPECT_EQ(e->time, 55);
    EXPECT_EQ(e->dwParam1, 77u);
    EXPECT_EQ(a.SuspendThread(42), nullptr);  // not held
    sched.RunUntil(55);
    EXPECT_EQ(a.delivered, std::vector<uint32_t>{1});
}

TEST_F(Scheduler, ChecksumFoldsEveryStep) {
    uint32_t c = 0;
    sched.SetChecksumWord(&c);
    CTestThreadable a(&sched, 4);  // handle 1
    const uint32_t h = 1;
    uint32_t expect = 0;
    sched.RunUntil(3);
    ThreadEntry* e = a.ScheduleAt(7, 100);
    expect = Rotl(expect) ^ 3 ^ h ^ 7 ^ 100;
    EXPECT_EQ(c, expect);
    a.RescheduleAt(e, 200);
    expect = Rotl(expect) ^ 3 ^ 7 ^ h ^ 200;
    EXPECT_EQ(c, expect);
    a.Reschedule(e, 20);
    expect = Rotl(expect) ^ 7 ^ h ^ 3 ^ 23;
    EXPECT_EQ(c, expect);
    a.SuspendThread(7);
    expect = Rotl(expect) ^ 3 ^ h ^ 7 ^ kThreadSuspendConstant;
    EXPECT_EQ(c, expect);
    a.ResumeThread(7, 4);
    expect = Rotl(expect) ^ h ^ 3 ^ 7 ^ 7 ^ kThreadResumeConstant;
    EXPECT_EQ(c, expect);
    a.KillThread(8);  // missing ids fold too
    expect = Rotl(expect) ^ 3 ^ h ^ 8;
    EXPECT_EQ(c, expect);
    a.Schedule(9, 10);
    expect = Rotl(expect) ^ 3 ^ h ^ 9 ^ 13;
    EXPECT_EQ(c, expect);
    EXPECT_NE(kThreadSuspendConstant, kThreadResumeConstant);
}

TEST_F(Scheduler, TraceLinesDescribeEachStep) {
    struct CRing : CZRTextRing {
        void AddLine(const char* line) override { lines.push_back(line); }
        std::vector<std::string> lines;
    } ring;
    SetThreadTraceClock([](int32_t* now, int32_t* tick, int32_t* since) {
        *now = 310;
        *tick = 2;
        *since = 10;
    });
    sched.SetTraceRing(&ring, false);
    CTestThreadable a(&sched, 4);
    a.ScheduleAt(5, 400);
    a.KillThread(6);
    a.KillThread(5);
    SetThreadTraceClock(nullptr);
    ASSERT_EQ(ring.lines.size(), 3u);
    EXPECT_EQ(ring.lines[0], "[SCHEDULE - ID] Time=310(T:2 + 10), threadid=5, TargetTime=400(90), handle=1, index=0\n");
    EXPECT_EQ(ring.lines[1], "[KILL - NOT FOUND] Time=310(T:2 + 10), threadid=6, handle=1\n");
    EXPECT_EQ(ring.lines[2], "[KILL] Time=310(T:2 + 10), threadid=5, TargetTime=400(90), handle=1, index=0\n");
    sched.SetTraceRing(nullptr, false);
}

TEST_F(Scheduler, ClearEndsQueuedEntriesAndEmptiesTheOwners) {
    CTestThreadable a(&sched, 4);
    a.ScheduleAt(1, 10);
    a.ScheduleAt(2, 2000);
    sched.Clear();
    EXPECT_EQ(a.ended.size(), 2u);
    EXPECT_EQ(a.GetThreadCount(), 0u);
    EXPECT_FALSE(sched.RunUntil(3000));
}

// The game's scheduler keeps an entry in one of four places by its time: this round's wheel, the
// wheel of the next rounds, the list beyond those, or the list before the clock. A clock set back
// and a clear must find every one of them.
TEST_F(Scheduler, EntriesOfEveryListSurviveAClockSetBackAndEndInAClear) {
    CTestThreadable a(&sched, 8);
    a.ScheduleAt(1, 10);
    a.ScheduleAt(2, 20000);     // two rounds ahead
    a.ScheduleAt(3, 70000000);  // beyond the next rounds' wheel
    EXPECT_TRUE(sched.RunUntil(100));
    a.ScheduleAt(4, 60);  // before the clock
    EXPECT_FALSE(sched.RunUntil(50));
    EXPECT_TRUE(sched.RunUntil(20000));
    EXPECT_EQ(a.delivered, (std::vector<uint32_t>{1, 4, 2}));
    sched.Clear();
    EXPECT_EQ(a.ended, (std::vector<uint32_t>{1, 4, 2, 3}));
    EXPECT_EQ(a.GetThreadCount(), 0u);
}

// One bucket gives a wheel of eight time units. An entry of the next round posted a whole wheel
// ahead waits in the far wheel, one posted less than a wheel ahead goes straight into its near
// slot; both kinds of the same time must come in posting order, and killing or re-timing a far
// one after the clock came within a wheel of it (the head, the tail, the only one) must take it
// out of the list it is really in.
TEST_F(Scheduler, EntriesOfTheNextRoundKeepPostingOrderWhetherQueuedFarOrNear) {
    struct TCase {
        const char* name;
        std::function<void(CTestThreadable&)> change;  // at time 3, ids 1-4 far (9, 9, 9, 10), 5-6 near (9)
        std::vector<uint32_t> delivered;
    };
    const TCase cases[] = {
        {"untouched", [](CTestThreadable&) {}, {1, 2, 3, 5, 6, 4}},
        {"far head and tail killed",
         [](CTestThreadable& a) {
             a.KillThread(1);
             a.KillThread(4);
         },
         {2, 3, 5, 6}},
        {"far head re-timed, then the only far entry killed",
         [](CTestThreadable& a) {
             a.KillThread(2);
             a.KillThread(3);
             a.ScheduleAt(1, 9);  // now after 5 and 6
             a.KillThread(4);
         },
         {5, 6, 1}},
        {"far middle re-timed into this round, far tail suspended",
         [](CTestThreadable& a) {
             a.ScheduleAt(2, 5);
             a.SuspendThread(4);
         },
         {2, 1, 3, 5, 6}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CZRThreadManager small(1, 32);
        CTestThreadable a(&small, 8);
        for (uint32_t id = 1; id <= 3; ++id) a.ScheduleAt(id, 9);
        a.ScheduleAt(4, 10);
        EXPECT_FALSE(small.RunUntil(3));
        a.ScheduleAt(5, 9);
        a.ScheduleAt(6, 9);
        c.change(a);
        small.RunUntil(12);
        EXPECT_EQ(a.delivered, c.delivered);
        a.KillAllThreads();
    }
}

// Many entries on one slot of a small wheel, walked after the wheel wrapped, with entries killed
// while due and re-posted from inside their delivery: for the same time (the same walk), for
// a time whose slot the walk has passed (next round, straight into the near wheel) and for the
// same slot a whole wheel ahead (far wheel).
TEST_F(Scheduler, AFullSlotAfterTheWrapSurvivesKillsAndRepostsDuringItsWalk) {
    CZRThreadManager small(1, 32);
    std::vector<std::unique_ptr<CTestThreadable>> owners;
    std::vector<std::pair<uint32_t, uint32_t>> order;  // (time, owner * 10 + id)
    for (uint32_t o = 0; o < 5; ++o) owners.push_back(std::make_unique<CTestThreadable>(&small, 5));
    bool reposted = false;
    for (uint32_t o = 0; o < 5; ++o)
        owners[o]->onThread = [&, o](ThreadEntry* e) {
            const uint32_t name = o * 10 + e->id;
            order.push_back({small.GetTime(), name});
            if (small.GetTime() != 10) return;
            if (name == 0) owners[0]->KillThread(1);   // the next entry of the walk
            if (name == 2) owners[4]->KillThread(3);   // the last one
            if (name == 3 && !reposted) {
                reposted = true;
                owners[0]->Reschedule(e, 0);  // same walk, at its end
            }
            if (name == 10) owners[1]->Reschedule(e, 7);  // time 17: slot 1, already walked
            if (name == 11) owners[1]->Reschedule(e, 8);  // time 18: slot 2 again, far wheel
        };
    owners[2]->ScheduleAt(9, 10);  // a whole wheel ahead: far wheel
    small.RunUntil(5);
    for (uint32_t o = 0; o < 5; ++o)
        for (uint32_t id = 0; id < 4; ++id)
            if (o != 2 || id != 3) owners[o]->ScheduleAt(id, 10);  // five ahead: near slot 2
    owners[2]->ScheduleAt(3, 10);
    small.RunUntil(20);
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{10, 29}, {10, 0}};
    for (uint32_t name : {2u, 3u, 10u, 11u, 12u, 13u, 20u, 21u, 22u, 30u, 31u, 32u, 33u, 40u, 41u, 42u, 23u, 3u})
        expected.push_back({10, name});
    expected.push_back({17, 10});
    expected.push_back({18, 11});
    EXPECT_EQ(order, expected);
    for (const auto& o : owners) EXPECT_EQ(o->GetThreadCount(), 0u);
    EXPECT_EQ(owners[4]->ended.front(), 3u);
}

// A scheduler that goes with entries still queued in every kind of list (this round, later
// rounds, beyond the far wheel) leaves nothing to the next scheduler of its size.
TEST_F(Scheduler, ANewSchedulerStartsEmptyAfterAnotherWentWithQueuedEntries) {
    for (int round = 0; round < 3; ++round) {
        auto old = std::make_unique<CZRThreadManager>(1000, 32);
        CTestThreadable a(old.get(), 8);
        const uint32_t times[] = {5, 9000, 9001, 70000, 200000000};
        uint32_t id = 1;
        for (uint32_t t : times) a.ScheduleAt(id++, t);
        old.reset();
        EXPECT_EQ(a.ended.size(), 5u);

        CZRThreadManager fresh(1000, 32);
        CTestThreadable b(&fresh, 4);
        b.ScheduleAt(1, 7);
        b.ScheduleAt(2, 9000);
        EXPECT_TRUE(fresh.RunUntil(300000));
        EXPECT_EQ(b.delivered, (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(fresh.GetTime(), 300000u);
    }
}

// ---- persistence

namespace {

std::string SaveThreadable(CZRThreadable& t) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { t.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

ErrName LoadThreadable(CZRThreadable& t, const std::string& bytes) {
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { t.Persist(l); });
}

} // namespace

TEST_F(Scheduler, SuspendedEntriesSaveAndLoadAsSuspended) {
    CZRThreadManager ui(1000, 32), view(1000, 32);
    SetGameSchedulers(&sched, &ui, &view);
    std::string bytes;
    {
        CTestThreadable other(&sched, 4, false);  // no handle, so that `a` takes handle 1
        other.ScheduleAt(9, 40);
        CTestThreadable a(&sched, 4);
        ThreadEntry* e = a.ScheduleAt(3, 40);
        e->dwParam1 = 11;
        e->dwParam2 = 22;
        a.ScheduleAt(4, 30)->dwParam1 = 33;
        a.SuspendThread(4);
        bytes = SaveThreadable(a);
    }
    const std::string expect("\x01\x00"  // handle
                             "\x80"      // scheduler 0, entries with their queue positions
                             "\x28\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00\x00\x0B\x00\x00\x00\x16\x00\x00\x00"
                             "\xFF\xFF\xFF\xFF\x04\x00\x00\x00\x00\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00"
                             "\xFE\xFF\xFF\xFF",
                             2 + 1 + 20 + 20 + 4);
    ASSERT_EQ(bytes, expect);
    // The same entries without positions: scheduler number 0 and no word after the id.
    const std::string plain("\x01\x00"
                            "\x00"
                            "\x28\x00\x00\x00\x03\x00\x00\x00\x0B\x00\x00\x00\x16\x00\x00\x00"
                            "\xFF\xFF\xFF\xFF\x04\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00"
                            "\xFE\xFF\xFF\xFF",
                            2 + 1 + 16 + 16 + 4);

    for (const std::string* form : {&expect, &plain}) {
        SCOPED_TRACE(form == &plain ? "without positions" : "with positions");
        CZRThreadManager fresh(1000, 32);
        SetGameSchedulers(&fresh, &ui, &view);
        uint32_t c = 0;
        fresh.SetChecksumWord(&c);
        CTestThreadable b(4);
        ASSERT_EQ(LoadThreadable(b, *form), nullptr);
        EXPECT_EQ(b.GetHandle(), 1u);
        EXPECT_EQ(b.GetScheduler(), &fresh);
        ASSERT_EQ(b.GetThreadCount(), 2u);
        EXPECT_TRUE(b.IsThreadSuspended(4));
        EXPECT_EQ(b.FindThread(4)->dwParam1, 33u);
        EXPECT_EQ(b.FindThread(3)->dwParam2, 22u);
        // Loading folds a suspended entry as a post at "now" followed by a suspension.
        uint32_t expectSum = 0;
        expectSum = Rotl(expectSum) ^ 0 ^ 1 ^ 3 ^ 40;
        expectSum = Rotl(expectSum) ^ 0 ^ 1 ^ 4 ^ 0;
        expectSum = Rotl(expectSum) ^ 0 ^ 1 ^ 4 ^ kThreadSuspendConstant;
        EXPECT_EQ(c, expectSum);
        fresh.RunUntil(100);
        EXPECT_EQ(b.delivered, std::vector<uint32_t>{3});
        b.ResumeThread(4, 1);
        fresh.RunUntil(101);
        EXPECT_EQ(b.delivered, (std::vector<uint32_t>{3, 4}));
    }
    SetGameSchedulers(&sched, &ui, &view);
}

TEST_F(Scheduler, SchedulerNumbersAreCheckedBothWays) {
    CZRThreadManager ui(1000, 32), view(1000, 32), foreign(10, 16);
    SetGameSchedulers(&sched, &ui, &view);
    {
        CTestThreadable v(&view, 4);
        v.ScheduleAt(1, 5);
        EXPECT_EQ(SaveThreadable(v), std::string("\x01\x00\x02", 3));  // nothing after scheduler 2
    }
    {
        CTestThreadable f(&foreign, 4, false);
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { f.Persist(s); }), ERR_WHATAMESS);
    }
    {
        // Without entries the number carries no position flag.
        CTestThreadable idle(&sched, 4, false);
        EXPECT_EQ(SaveThreadable(idle), std::string("\xFF\xFF\x00\xFE\xFF\xFF\xFF", 7));
    }
    CTestThreadable b(4);
    for (const char* number : {"\x03", "\x83", "\x82", "\xFF"})
        EXPECT_EQ(LoadThreadable(b, std::string("\xFF\xFF", 2) + number), ERR_INVALIDFORMAT) << int(uint8_t(*number));
    // More entries than the class may hold.
    CTestThreadable c(1);
    std::string two("\xFF\xFF\x00"
                    "\x05\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                    "\x05\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                    "\xFE\xFF\xFF\xFF",
                    3 + 32 + 4);
    EXPECT_EQ(LoadThreadable(c, two), ERR_INVALIDFORMAT);
    EXPECT_EQ(LoadThreadable(c, two.substr(0, 20)), ERR_READFAIL);
}

TEST_F(Scheduler, KillAllThreadsEndsQueuedAndSuspendedEntries) {
    CTestThreadable a(&sched, 4);
    a.ScheduleAt(1, 10);
    a.ScheduleAt(2, 20);
    a.SuspendThread(2);
    a.KillAllThreads();
    EXPECT_EQ(a.GetThreadCount(), 0u);
    EXPECT_EQ(a.ended.size(), 2u);
    EXPECT_FALSE(sched.RunUntil(100));
    EXPECT_NE(a.ScheduleAt(3, 110), nullptr);  // the array is still there
}

// ---- a loaded game goes on exactly as the unsaved one

namespace {

using DeliveryLog = std::vector<std::pair<int, uint32_t>>;

struct TOwners {
    std::vector<std::unique_ptr<CTestThreadable>> objs;
    DeliveryLog* log = nullptr;
    // Every delivery is logged; what falls due before 60 goes on once for ten more, so that the
    // deliveries post and fold in the order they come.
    void Wire() {
        for (size_t i = 0; i < objs.size(); ++i) {
            CTestThreadable* o = objs[i].get();
            o->onThread = [this, o, i](ThreadEntry* e) {
                log->push_back({static_cast<int>(i), e->id});
                if (e->time < 60) o->Schedule(e->id, 10);
            };
        }
    }
};

// Owners post for the same times in an interleaved order. A re-timed entry goes to the end of its
// bucket, a kill moves an owner's last entry to a lower index, an entry of a later round shares a
// bucket and one entry is suspended: array order, stream order and posting order all differ.
void PostInterleaved(TOwners& o) {
    CTestThreadable &a = *o.objs[0], &b = *o.objs[1], &c = *o.objs[2];
    a.ScheduleAt(1, 50);
    b.ScheduleAt(1, 50);
    c.ScheduleAt(1, 1050);
    c.ScheduleAt(2, 50);
    a.ScheduleAt(2, 50);
    b.ScheduleAt(2, 60);
    a.ScheduleAt(3, 60);
    c.ScheduleAt(3, 60);
    b.ScheduleAt(1, 50);
    a.KillThread(1);
    a.ScheduleAt(4, 50);
    c.ScheduleAt(4, 40)->dwParam1 = 9;
    c.SuspendThread(4);
    a.ScheduleAt(5, 1050);
}

TOwners MakeOwners(CZRThreadManager* s, DeliveryLog* log) {
    TOwners o;
    o.log = log;
    for (int i = 0; i < 3; ++i) o.objs.push_back(std::make_unique<CTestThreadable>(s, 8));
    o.Wire();
    return o;
}

} // namespace

TEST_F(Scheduler, LoadedSchedulerDeliversEqualTimeEntriesInPostingOrder) {
    CZRThreadManager ui(1000, 32), view(1000, 32);
    const std::vector<int> saveOrder{2, 0, 1};  // not the order of creation or posting

    // The unsaved run.
    DeliveryLog unsaved;
    uint32_t unsavedSum = 0, sumAtSave = 0;
    {
        sched.SetChecksumWord(&unsavedSum);
        TOwners o = MakeOwners(&sched, &unsaved);
        sched.RunUntil(20);
        PostInterleaved(o);
        sumAtSave = unsavedSum;
        sched.RunUntil(1100);
        sched.SetChecksumWord(nullptr);
        EXPECT_TRUE(o.objs[2]->IsThreadSuspended(4));
    }
    const DeliveryLog expect{{2, 2}, {0, 2}, {1, 1}, {0, 4},  // time 50
                             {1, 2}, {0, 3}, {2, 3},          // 60, then the re-posts of 50
                             {2, 2}, {0, 2}, {1, 1}, {0, 4},
                             {2, 1}, {0, 5}};                 // 1050
    ASSERT_EQ(unsaved, expect);

    // The same game saved at time 20 and loaded into a fresh scheduler and fresh objects.
    ResetHandleTable();
    std::string bytes;
    {
        CZRThreadManager first(1000, 32);
        SetGameSchedulers(&first, &ui, &view);
        DeliveryLog unused;
        TOwners o = MakeOwners(&first, &unused);
        first.RunUntil(20);
        PostInterleaved(o);
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] {
                      first.Persist(s);
                      for (int i : saveOrder) o.objs[i]->Persist(s);
                  }),
                  nullptr);
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    CZRThreadManager fresh(1000, 32);
    SetGameSchedulers(&fresh, &ui, &view);
    DeliveryLog loaded;
    TOwners o;
    o.log = &loaded;
    for (int i = 0; i < 3; ++i) o.objs.push_back(std::make_unique<CTestThreadable>(8));
    o.Wire();
    uint32_t loadedSum = 0;
    fresh.SetChecksumWord(&loadedSum);
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] {
                  fresh.Persist(l);
                  for (int i : saveOrder) o.objs[i]->Persist(l);
              }),
              nullptr);
    EXPECT_EQ(fresh.GetTime(), 20u);
    {
        // Saved again, the loaded game gives the same bytes: every entry is back at its place.
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] {
                      fresh.Persist(s);
                      for (int i : saveOrder) o.objs[i]->Persist(s);
                  }),
                  nullptr);
        EXPECT_EQ(static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes(), bytes);
    }
    // Loading folds its own steps; the game's hash comes back as saved once its objects are in.
    loadedSum = sumAtSave;
    fresh.RunUntil(1100);
    EXPECT_EQ(loaded, unsaved);
    EXPECT_EQ(loadedSum, unsavedSum);
    EXPECT_TRUE(o.objs[2]->IsThreadSuspended(4));
    EXPECT_EQ(o.objs[2]->FindThread(4)->dwParam1, 9u);
}

TEST_F(Scheduler, SavedPositionsOrderLoadedEntriesAndLaterPostsComeLast) {
    CZRThreadManager ui(1000, 32), view(1000, 32);
    SetGameSchedulers(&sched, &ui, &view);
    // Positions out of order, one repeated and one at the top of the range, all due at 10.
    auto record = [](uint32_t id, uint32_t position) {
        std::string r(20, '\0');
        r[0] = 10;
        r[4] = static_cast<char>(id);
        for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<char>(position >> (8 * i));
        return r;
    };
    const std::string bytes = std::string("\xFF\xFF\x80", 3) + record(1, 7) + record(2, 0xFFFFFFFF) + record(3, 3) +
                              record(4, 7) + record(5, 0) + std::string("\xFE\xFF\xFF\xFF", 4);
    CTestThreadable a(8);
    ASSERT_EQ(LoadThreadable(a, bytes), nullptr);
    a.ScheduleAt(6, 10);
    sched.RunUntil(10);
    EXPECT_EQ(a.delivered, (std::vector<uint32_t>{5, 3, 1, 4, 2, 6}));
}

// A game loaded while an entry waits in its far slot: the loaded entries of the same time go
// straight into the near slot by their saved positions, so when the clock enters the round the
// far entry is placed among them by its number, not in front of the slot.
TEST_F(Scheduler, AFarEntryJoinsLoadedEntriesOfItsTimeInQueueOrder) {
    CZRThreadManager small(1, 32), ui(1000, 32), view(1000, 32);  // a wheel of 8
    SetGameSchedulers(&small, &ui, &view);
    std::vector<std::pair<char, uint32_t>> order;
    CTestThreadable a(8), b(&small, 8);
    a.onThread = [&](ThreadEntry* e) { order.push_back({'a', e->id}); };
    b.onThread = [&](ThreadEntry* e) { order.push_back({'b', e->id}); };
    b.ScheduleAt(10, 1);
    b.ScheduleAt(11, 1);
    b.ScheduleAt(1, 9);  // a wheel or more ahead: the far slot, third in queue order
    small.RunUntil(3);
    order.clear();
    auto record = [](uint32_t id, uint32_t position) {
        std::string r(20, '\0');
        r[0] = 9;
        r[4] = static_cast<char>(id);
        r[8] = static_cast<char>(position);
        return r;
    };
    const std::string bytes =
        std::string("\xFF\xFF\x80", 3) + record(2, 1) + record(3, 5) + std::string("\xFE\xFF\xFF\xFF", 4);
    ASSERT_EQ(LoadThreadable(a, bytes), nullptr);
    b.ScheduleAt(4, 9);  // after every loaded entry
    small.RunUntil(9);
    const std::vector<std::pair<char, uint32_t>> expect{{'a', 2}, {'b', 1}, {'a', 3}, {'b', 4}};
    EXPECT_EQ(order, expect);
}
