// The game-time scheduler against a std::priority_queue reference on the same traffic:
// 100,000 timers at random delays of 1-5000 ms, the clock run in 50 ms steps for ten minutes
// of game time; each delivery re-posts itself (30%), kills another timer and re-posts (10%),
// or ends and starts a new timer elsewhere (60%). The reference queue cancels lazily with a
// generation number per timer, the usual way to kill entries in a binary heap.
#include "object/handle_table.h"
#include "object/threadable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kSchedObjects = 25000;
constexpr uint32_t kIdsPerObject = 4;
constexpr uint32_t kTimers = kSchedObjects * kIdsPerObject;
constexpr uint32_t kStep = 50;
constexpr uint32_t kGameTime = 10 * 60 * 1000;

// The same decisions for both queues.
struct Traffic {
    std::mt19937 rng{2024};
    uint32_t Delay() { return 1 + rng() % 5000; }
    uint32_t Pick() { return rng() % 100; }
    uint32_t Timer() { return rng() % kTimers; }
};

struct CBenchThreadable;
struct World {
    Traffic traffic;
    std::vector<std::unique_ptr<CBenchThreadable>> objs;
    uint64_t delivered = 0;
};

struct CBenchThreadable : CZRThreadable {
    CBenchThreadable(CZRThreadManager* s, World* w) : CZRThreadable(s, true, true), world(w) { AllocThreadSlots(); }
    uint32_t GetMaxThreads() override { return kIdsPerObject; }
    void OnThread(ThreadEntry* e) override;
    World* world;
};

void CBenchThreadable::OnThread(ThreadEntry* e) {
    World& w = *world;
    ++w.delivered;
    const uint32_t id = e->id;  // a kill below may end this very entry
    const uint32_t r = w.traffic.Pick();
    if (r < 30) {
        Reschedule(e, w.traffic.Delay());
    } else if (r < 40) {
        const uint32_t t = w.traffic.Timer();
        w.objs[t / kIdsPerObject]->KillThread(t % kIdsPerObject);
        Schedule(id, w.traffic.Delay());
    } else {
        const uint32_t t = w.traffic.Timer();
        w.objs[t / kIdsPerObject]->Schedule(t % kIdsPerObject, w.traffic.Delay());
    }
}

void BM_CalendarQueue(benchmark::State& state) {
    uint64_t delivered = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetHandleTable();
        uint32_t checksum = 0;
        auto sched = std::make_unique<CZRThreadManager>(1000, 32);
        sched->SetChecksumWord(&checksum);
        World w;
        for (uint32_t i = 0; i < kSchedObjects; ++i) w.objs.push_back(std::make_unique<CBenchThreadable>(sched.get(), &w));
        state.ResumeTiming();
        for (uint32_t t = 0; t < kTimers; ++t) w.objs[t / kIdsPerObject]->Schedule(t % kIdsPerObject, w.traffic.Delay());
        for (uint32_t now = kStep; now <= kGameTime; now += kStep) sched->RunUntil(now);
        state.PauseTiming();
        delivered = w.delivered;
        sum = checksum;
        w.objs.clear();
        sched.reset();
        state.ResumeTiming();
    }
    state.counters["deliveries"] = static_cast<double>(delivered);
    state.counters["deliveries/s"] = benchmark::Counter(static_cast<double>(delivered) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["checksum"] = static_cast<double>(sum);
}

// ---- reference: a binary heap of (time, sequence) with lazy cancellation

struct TRefItem {
    uint32_t time;
    uint64_t seq;
    uint32_t timer;
    uint32_t gen;
    bool operator>(const TRefItem& o) const { return time != o.time ? time > o.time : seq > o.seq; }
};

struct RefQueue {
    std::priority_queue<TRefItem, std::vector<TRefItem>, std::greater<TRefItem>> heap;
    std::vector<uint32_t> gen = std::vector<uint32_t>(kTimers, 0);
    std::vector<uint8_t> live = std::vector<uint8_t>(kTimers, 0);
    uint64_t seq = 0;
    uint32_t now = 0;
    uint32_t checksum = 0;
    void Post(uint32_t timer, uint32_t delay) {
        const uint32_t t = now + delay;
        checksum = ((checksum << 1) | (checksum >> 31)) ^ now ^ (timer / kIdsPerObject + 1) ^ (timer % kIdsPerObject) ^ t;
        ++gen[timer];
        live[timer] = 1;
        heap.push({t, ++seq, timer, gen[timer]});
    }
    void Kill(uint32_t timer) {
        checksum = ((checksum << 1) | (checksum >> 31)) ^ now ^ (timer / kIdsPerObject + 1) ^ (timer % kIdsPerObject);
        ++gen[timer];
        live[timer] = 0;
    }
};

void BM_PriorityQueueReference(benchmark::State& state) {
    uint64_t delivered = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        RefQueue q;
        Traffic traffic;
        uint64_t count = 0;
        for (uint32_t t = 0; t < kTimers; ++t) q.Post(t, traffic.Delay());
        for (uint32_t step = kStep; step <= kGameTime; step += kStep) {
            while (!q.heap.empty() && q.heap.top().time <= step) {
                TRefItem it = q.heap.top();
                q.heap.pop();
                if (it.gen != q.gen[it.timer]) continue;  // killed or re-posted
                q.now = it.time;
                ++count;
                q.live[it.timer] = 0;
                const uint32_t r = traffic.Pick();
                if (r < 30) {
                    q.Post(it.timer, traffic.Delay());
                } else if (r < 40) {
                    q.Kill(traffic.Timer());
                    q.Post(it.timer, traffic.Delay());
                } else {
                    const uint32_t timer = traffic.Timer();  // drawn in the same order as above
                    q.Post(timer, traffic.Delay());
                }
            }
            q.now = step;
        }
        delivered = count;
        sum = q.checksum;
    }
    state.counters["deliveries"] = static_cast<double>(delivered);
    state.counters["deliveries/s"] = benchmark::Counter(static_cast<double>(delivered) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["checksum"] = static_cast<double>(sum);
}

} // namespace

BENCHMARK(BM_CalendarQueue)->Name("scheduler/calendar_queue")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PriorityQueueReference)->Name("scheduler/reference:std::priority_queue")->Unit(benchmark::kMillisecond);
