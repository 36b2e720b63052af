/*
 * Checks the event queue's delivery order, limits, cancelling, filters and threading, and how an
 * event code maps to its kind. Most tests build records aimed at a small target that logs what
 * reaches it, post or send them, and compare the log with the expected order. Times are plain
 * numbers handed to DispatchDue, so no test waits for a clock; only the last queue test starts
 * threads.
 */
#include "engine/graphics/event_queue.h"

#include "engine/graphics/event_codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Records what reached the target, in order.
struct Recorder : IEventTarget {
    std::vector<uint32_t> codes;
    // A non-zero default lets a test tell the target's own answer from the 0 that Send gives when
    // nothing was delivered.
    intptr_t answer = 7;
    intptr_t OnEvent(TEvent* e) override {
        codes.push_back(e->code);
        return answer;
    }
};

// Due time and serial are set by hand, so a test controls exactly how records tie. The recorder
// must outlive the record, which holds only its address.
TEvent To(Recorder* r, uint32_t code, uint32_t due, uint32_t serial) {
    TEvent e;
    e.targetKind = EVT_OBJECT;
    e.target = r;
    e.code = code;
    e.time = 0;
    e.due = due;
    e.serial = serial;
    return e;
}

}  // namespace

TEST(CEventQueue, DeliversByDueTimeThenPostingOrder) {
    // Each row posts (code, due) with rising serials; the target must see the codes in `want`.
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> posts;
        std::vector<uint32_t> want;
    };
    // In the third row code 5 is due at 0 and comes first; codes 2 and 4 tie at 10 and codes 1 and
    // 3 at 20, and each pair keeps its rising serials.
    const Case cases[] = {
        // Same due time: posting order.
        {{{1, 50}, {2, 50}, {3, 50}, {4, 50}}, {1, 2, 3, 4}},
        // Posted later with an earlier due time: first.
        {{{1, 90}, {2, 40}, {3, 60}}, {2, 3, 1}},
        // Mixed: ties keep posting order inside each due time.
        {{{1, 20}, {2, 10}, {3, 20}, {4, 10}, {5, 0}}, {5, 2, 4, 1, 3}},
        // Due times compare unsigned.
        {{{1, 0x80000000u}, {2, 5}}, {2, 1}},
    };
    for (const Case& c : cases) {
        CEventQueue q(16, 2);
        Recorder r;
        uint32_t serial = 100;
        for (auto [code, due] : c.posts) ASSERT_EQ(q.Post(To(&r, code, due, serial++)), nullptr);
        // The largest possible time makes every record due, including the one at 0x80000000, which
        // a signed comparison would have put before 5.
        q.DispatchDue(0xFFFFFFFFu, 100);
        EXPECT_EQ(r.codes, c.want);
        EXPECT_EQ(q.Count(), 0u);
    }
}

TEST(CEventQueue, DispatchesOnlyDueRecordsAndReportsNextDue) {
    CEventQueue q(8, 1);
    Recorder r;
    EXPECT_EQ(q.NextDueTime(), 0u);
    q.Post(To(&r, 1, 100, 1));
    q.Post(To(&r, 2, 200, 2));
    EXPECT_EQ(q.NextDueTime(), 100u);
    // One tick before the first due time nothing may leave; at 150 only the record due at 100
    // does.
    EXPECT_EQ(q.DispatchDue(99, 100), 0u);
    EXPECT_TRUE(r.codes.empty());
    EXPECT_EQ(q.DispatchDue(150, 100), 1u);
    EXPECT_EQ(q.NextDueTime(), 200u);
    EXPECT_EQ(q.DispatchDue(200, 100), 1u);
    EXPECT_EQ(r.codes, (std::vector<uint32_t>{1, 2}));
}

// All 101 records are due at 10, so only the limit can hold one back. The first pass delivers
// codes 0 to 99 and the second delivers code 100.
TEST(CEventQueue, DispatchLimitLeavesTheRestForTheNextPass) {
    CEventQueue q(1024, 1);
    Recorder r;
    for (uint32_t i = 0; i < 101; ++i) ASSERT_EQ(q.Post(To(&r, i, 10, i)), nullptr);
    EXPECT_EQ(q.DispatchDue(10, 100), 100u);
    EXPECT_EQ(r.codes.size(), 100u);
    EXPECT_EQ(r.codes.back(), 99u);
    EXPECT_EQ(q.Count(), 1u);
    EXPECT_EQ(q.DispatchDue(10, 100), 1u);
    EXPECT_EQ(r.codes.back(), 100u);
}

TEST(CEventQueue, CancelledRecordsAreSkippedAndFreed) {
    CEventQueue q(4, 1);
    Recorder gone, stays;
    q.Post(To(&gone, 1, 10, 1));
    // Aimed at the living recorder but sent by the deleted one, so it must lose its source and
    // still arrive.
    TEvent fromGone = To(&stays, 2, 10, 2);
    fromGone.sourceKind = EVS_WINDOW;
    fromGone.source = &gone;
    q.Post(fromGone);
    q.Post(To(&stays, 3, 10, 3));
    // The window `gone` is deleted before its records come due.
    q.ClearTarget(&gone);
    // The cancelled record is popped along with the other two. Its record returns to the free list
    // without compaction, which the four posts below depend on.
    q.DispatchDue(10, 100);
    EXPECT_TRUE(gone.codes.empty());
    EXPECT_EQ(stays.codes, (std::vector<uint32_t>{2, 3}));
    // All four records are free again: four posts fit.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(q.Post(To(&stays, 9, 20, 10 + i)), nullptr);
}

TEST(CEventQueue, ClearTargetClearsTheSourceButStillDelivers) {
    CEventQueue q(4, 1);
    struct Seen : IEventTarget {
        // The starting values differ from the cleared ones, so the checks at the end pass only if
        // the handler ran and saw a cleared source.
        uint16_t kind = 99;
        void* source = &kind;
        intptr_t OnEvent(TEvent* ev) override {
            kind = ev->sourceKind;
            source = ev->source;
            return 0;
        }
    } seen;
    Recorder sender;
    TEvent e;
    e.targetKind = EVT_OBJECT;
    e.target = &seen;
    e.sourceKind = EVS_WINDOW;
    e.source = &sender;
    q.Post(e);
    q.ClearTarget(&sender);
    EXPECT_EQ(q.DispatchDue(0, 100), 1u);
    EXPECT_EQ(seen.kind, EVS_NONE);
    EXPECT_EQ(seen.source, nullptr);
}

TEST(CEventQueue, CancelEventsMatchesTheCodeOnly) {
    CEventQueue q(8, 1);
    Recorder r;
    q.Post(To(&r, 0x400, 1, 1));
    q.Post(To(&r, 0x101, 1, 2));
    q.Post(To(&r, 0x400, 1, 3));
    // Cancels the first and third records; the one between them has the same target but another
    // code and must survive.
    q.CancelEvents(&r, 0x400);
    q.DispatchDue(1, 100);
    EXPECT_EQ(r.codes, (std::vector<uint32_t>{0x101}));
}

TEST(CEventQueue, CancelAtIgnoresPositionsPastTheCount) {
    CEventQueue q(4, 1);
    Recorder r;
    q.Post(To(&r, 1, 1, 1));
    // Positions count from 1, so with one record queued both 0 and 2 lie outside and the record is
    // still delivered.
    q.CancelAt(0);
    q.CancelAt(2);
    q.DispatchDue(1, 100);
    EXPECT_EQ(r.codes, (std::vector<uint32_t>{1}));
}

TEST(CEventQueue, FullHeapAtThe1025thPostUnlessCompactionFreesRoom) {
    CEventQueue q(1024, 10);
    Recorder r;
    // Rising serials at one due time leave the heap array in posting order, so position p holds
    // code p - 1. The positions cancelled below are therefore codes 0, 499 and 1023.
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(q.Post(To(&r, i, 5, i)), nullptr);
    EXPECT_EQ(q.Post(To(&r, 1024, 5, 1024)), ERR_MHFULLHEAP);
    EXPECT_EQ(q.Count(), 1024u);
    // Cancel three records: the next post compacts them away and fits.
    q.CancelAt(1);
    q.CancelAt(500);
    q.CancelAt(1024);
    EXPECT_EQ(q.Post(To(&r, 2000, 1, 2000)), nullptr);
    // 1024 records less the 3 cancelled, plus the new one.
    EXPECT_EQ(q.Count(), 1022u);
    q.DispatchDue(5, 2000);
    ASSERT_EQ(r.codes.size(), 1022u);
    EXPECT_EQ(r.codes.front(), 2000u);  // due 1, before the others
    // Starts at 2 to leave out code 2000 at the front. The rest must still rise, which shows that
    // compaction restored the heap order after closing the gaps.
    for (size_t i = 2; i < r.codes.size(); ++i) EXPECT_LT(r.codes[i - 1], r.codes[i]);
}

TEST(CEventQueue, ARecordOfKindZeroIsNotQueued) {
    CEventQueue q(2, 1);
    // A default record has target kind EVT_CANCELLED, so posting it succeeds without queuing
    // anything.
    TEvent e;
    EXPECT_EQ(q.Post(e), nullptr);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Send(&e), 0);
}

TEST(CEventQueue, ZeroCapacityAnswersTheFullHeap) {
    CEventQueue q(0, 0);
    Recorder r;
    // With no records at all, 0 queued already equals the capacity: Post compacts an empty heap,
    // finds nothing free and reports the error.
    EXPECT_EQ(q.Post(To(&r, 1, 1, 1)), ERR_MHFULLHEAP);
    EXPECT_EQ(q.AddFilter([](TEvent*, intptr_t*) { return 1; }, 0), ERR_UNKNOWN);
}

namespace {

// Filters are plain function pointers and can't capture a log, so they write to this one. A test
// must point it at its own vector before the first send.
std::vector<int>* g_Calls;
int FilterA(TEvent*, intptr_t*) { g_Calls->push_back(1); return 1; }
int FilterB(TEvent*, intptr_t*) { g_Calls->push_back(2); return 1; }
int FilterC(TEvent*, intptr_t*) { g_Calls->push_back(3); return 1; }
int FilterD(TEvent*, intptr_t*) { g_Calls->push_back(4); return 1; }
int Consume(TEvent*, intptr_t* result) {
    g_Calls->push_back(0);
    *result = 42;
    return 0;
}

}  // namespace

TEST(CEventQueue, FiltersRunByPriorityNewestFirstAmongTies) {
    std::vector<int> calls;
    g_Calls = &calls;
    CEventQueue q(4, 4);
    // The list grows as A, then B A, then C B A, then C B A D, which is the order 3, 2, 1, 4
    // expected below.
    ASSERT_EQ(q.AddFilter(FilterA, 5), nullptr);
    ASSERT_EQ(q.AddFilter(FilterB, 5), nullptr);   // same priority, added later: called first
    ASSERT_EQ(q.AddFilter(FilterC, 10), nullptr);
    ASSERT_EQ(q.AddFilter(FilterD, -3), nullptr);
    EXPECT_EQ(q.AddFilter(Consume, 0), ERR_UNKNOWN);  // the array is full
    Recorder r;
    TEvent e = To(&r, 1, 0, 0);
    // All four filters return 1, so the record reaches the recorder and its answer 7 comes back.
    EXPECT_EQ(q.Send(&e), 7);
    EXPECT_EQ(calls, (std::vector<int>{3, 2, 1, 4}));
    EXPECT_EQ(r.codes.size(), 1u);

    ASSERT_EQ(q.RemoveFilter(FilterB), nullptr);
    EXPECT_EQ(q.RemoveFilter(FilterB), ERR_UNKNOWN);
    EXPECT_EQ(q.FilterCount(), 3);
    calls.clear();
    q.Send(&e);
    EXPECT_EQ(calls, (std::vector<int>{3, 1, 4}));
}

TEST(CEventQueue, AConsumingFilterEndsTheSendWithItsResult) {
    std::vector<int> calls;
    g_Calls = &calls;
    CEventQueue q(4, 4);
    // Added from lowest to highest priority, so the list runs FilterC, Consume, FilterA, the
    // reverse of the order of the calls.
    q.AddFilter(FilterA, 1);
    q.AddFilter(Consume, 3);
    q.AddFilter(FilterC, 7);
    Recorder r;
    TEvent e = To(&r, 1, 0, 0);
    EXPECT_EQ(q.Send(&e), 42);
    EXPECT_EQ(calls, (std::vector<int>{3, 0}));  // the lower filter never runs
    EXPECT_TRUE(r.codes.empty());                // nor does the target

    // Posted records pass the filters too when they come due.
    calls.clear();
    // DispatchDue has no caller to hand the 42 to, so only the log shows that the filter consumed
    // the record.
    q.Post(To(&r, 2, 1, 1));
    q.DispatchDue(1, 100);
    EXPECT_EQ(calls, (std::vector<int>{3, 0}));
    EXPECT_TRUE(r.codes.empty());
}

TEST(CEventQueue, DeliversToFunctionsAndObjectsNotToTheDefaultTarget) {
    CEventQueue q(4, 1);
    TEvent f;
    f.targetKind = EVT_FUNCTION;
    f.function = [](TEvent* e) -> intptr_t { return e->p1 * 2; };
    f.p1 = 21;
    EXPECT_EQ(q.Send(&f), 42);
    Recorder r;
    // A negative answer shows that Send returns the target's value unchanged.
    r.answer = -5;
    TEvent o = To(&r, 3, 0, 0);
    EXPECT_EQ(q.Send(&o), -5);
    // The default target reaches only the filters (windows: window_test.cpp).
    TEvent d = To(&r, 4, 0, 0);
    // The target pointer stays set, so the 0 comes from the kind and not from a missing target.
    d.targetKind = EVT_DEFAULT;
    EXPECT_EQ(q.Send(&d), 0);
    EXPECT_EQ(r.codes, (std::vector<uint32_t>{3}));
}

TEST(CEventQueue, HandlersMayPostWhileRecordsAreDispatched) {
    CEventQueue q(4, 1);
    struct Repost : IEventTarget {
        CEventQueue* q;
        int left = 10;
        int seen = 0;
        intptr_t OnEvent(TEvent* e) override {
            ++seen;
            if (--left > 0) {
                // A copy, because the record being delivered still belongs to the queue and
                // returns to its free list after the handler ends.
                TEvent next = *e;
                next.due += 1;
                q->Post(next);
            }
            return 0;
        }
    } r;
    r.q = &q;
    TEvent e;
    e.targetKind = EVT_OBJECT;
    e.target = &r;
    q.Post(e);
    // Each repost is due one tick later, so one record is delivered per pass from 0 to 9. The
    // tenth delivery brings left to 0 and posts nothing, and the remaining passes find an empty
    // queue.
    for (uint32_t t = 0; t < 20; ++t) q.DispatchDue(t, 100);
    EXPECT_EQ(r.seen, 10);
    EXPECT_EQ(q.Count(), 0u);
}

TEST(CEventQueue, WorkerThreadsPostWhileTheMainThreadDispatches) {
    constexpr int kThreads = 4;
    constexpr uint32_t kEach = 500;
    CEventQueue q(256, 1);
    struct Count : IEventTarget {
        // One slot per worker, since only the order within a thread is certain; records of
        // different threads may interleave. Handlers run inside DispatchDue on the main thread, so
        // these fields need no lock.
        std::vector<uint32_t> last = std::vector<uint32_t>(kThreads, 0);
        uint32_t total = 0;
        bool inOrder = true;
        intptr_t OnEvent(TEvent* e) override {
            ++total;
            uint32_t& l = last[static_cast<size_t>(e->p1)];
            // Numbers start at 1 and the slots at 0, so a repeated record fails this check as well
            // as one out of order.
            if (static_cast<uint32_t>(e->p2) <= l) inOrder = false;
            l = static_cast<uint32_t>(e->p2);
            return 0;
        }
    } target;
    // Raised after a worker's last successful post. Once it reaches kThreads nothing more can be
    // added, so an empty queue seen after that is final.
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (uint32_t i = 1; i <= kEach;) {
                TEvent e;
                e.targetKind = EVT_OBJECT;
                e.target = &target;
                e.p1 = t;
                e.p2 = i;
                // Every record is due at 0, so the serial alone decides the order. A retry draws a
                // new one, which is still higher than those of this thread's earlier posts.
                e.serial = NextSystemSerial();
                if (q.Post(e) == nullptr) ++i;  // a full queue: try again later
                else std::this_thread::yield();
            }
            ++finished;
        });
    }
    while (finished < kThreads || q.Count() > 0) q.DispatchDue(0, 100);
    // Joining has to follow the dispatch loop: 2000 records don't fit in 256, so the workers would
    // retry forever with nobody emptying the queue.
    for (auto& w : workers) w.join();
    EXPECT_EQ(target.total, kThreads * kEach);
    EXPECT_TRUE(target.inOrder);
}

TEST(EventCodes, KindClearsTheLowEightBits) {
    // 0x123 becomes 0x100 and 0x203 becomes 0x200, while 0x1200 has no low bits to clear and stays
    // as it is.
    EXPECT_EQ(EventKind(EV_RBUTTONDBL), EV_MOUSE);
    EXPECT_EQ(EventKind(EV_CHAR), EV_KEY);
    EXPECT_EQ(EventKind(EV_WHEEL), 0x1200u);
}
