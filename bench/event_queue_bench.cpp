// The event queue against a std::priority_queue of the same records on the same traffic.
//
// Burst: 100,000 events posted with random due times (0-9,999 ms), then all dispatched.
// Frames: 100 frames of 1,000 posts (due within the next 50 ms) and one dispatch pass of up to
// 1,000 due records, through 10 filters that let everything pass: 100,000 events in all.
// The reference keeps records in a std::vector and pointers in a std::priority_queue ordered by
// (due, serial), and runs the same filter chain and target per record.
#include "engine/graphics/event_queue.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <queue>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kEvents = 100000;
constexpr uint32_t kFrames = 100;
constexpr uint32_t kPerFrame = kEvents / kFrames;
constexpr int kFilters = 10;

// Every record carries its posting number in p1; the target folds the numbers in delivery order,
// so two queues that deliver the same records in the same order end with the same fold.
struct Target : IEventTarget {
    uint64_t delivered = 0;
    uint64_t fold = 0;
    intptr_t OnEvent(TEvent* e) override {
        ++delivered;
        fold = fold * 1000003u + static_cast<uint64_t>(e->p1);
        return e->p1;
    }
};

int PassFilter(TEvent* e, intptr_t*) { return e->code == 0xFFFFFFFF ? 0 : 1; }

struct Later {
    bool operator()(const TEvent* a, const TEvent* b) const {
        return a->due != b->due ? a->due > b->due : a->serial > b->serial;
    }
};

// The reference queue: records from a fixed block, pointers in a binary heap.
struct RefQueue {
    explicit RefQueue(uint32_t capacity) : records(capacity) {
        free.reserve(capacity);
        for (auto& r : records) free.push_back(&r);
        std::vector<TEvent*> storage;
        storage.reserve(capacity);
        heap = std::priority_queue<TEvent*, std::vector<TEvent*>, Later>(Later(), std::move(storage));
    }
    bool Post(const TEvent& e) {
        if (free.empty()) return false;
        TEvent* r = free.back();
        free.pop_back();
        *r = e;
        heap.push(r);
        return true;
    }
    intptr_t Send(TEvent* e) {
        for (int i = 0; i < kFilters; ++i) {
            intptr_t result = 0;
            if (PassFilter(e, &result) == 0) return result;
        }
        return static_cast<IEventTarget*>(e->target)->OnEvent(e);
    }
    void DispatchDue(uint32_t now, uint32_t maxCount) {
        for (uint32_t n = 0; n < maxCount && !heap.empty() && heap.top()->due <= now; ++n) {
            TEvent* e = heap.top();
            heap.pop();
            Send(e);
            free.push_back(e);
        }
    }
    std::vector<TEvent> records;
    std::vector<TEvent*> free;
    std::priority_queue<TEvent*, std::vector<TEvent*>, Later> heap;
};

std::vector<TEvent> MakeBurst(Target* t) {
    std::mt19937 rng(5);
    std::vector<TEvent> events(kEvents);
    uint32_t serial = 0;
    for (TEvent& e : events) {
        e.targetKind = EVT_OBJECT;
        e.target = t;
        e.code = 0x101;
        e.due = rng() % 10000;
        e.serial = ++serial;
        e.p1 = static_cast<intptr_t>(serial);
    }
    return events;
}

void AddFilters(CEventQueue* q) {
    for (int i = 0; i < kFilters; ++i) q->AddFilter(PassFilter, i);
}

template <class Queue> void RunFrames(Queue& q, Target* t) {
    std::mt19937 rng(9);
    uint32_t serial = 0;
    TEvent e;
    e.targetKind = EVT_OBJECT;
    e.target = t;
    e.code = 0x101;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        const uint32_t now = frame * 16;
        for (uint32_t i = 0; i < kPerFrame; ++i) {
            e.time = now;
            e.due = now + rng() % 50;
            e.serial = ++serial;
            e.p1 = static_cast<intptr_t>(serial);
            q.Post(e);
        }
        q.DispatchDue(now, kPerFrame);
    }
    q.DispatchDue(0xFFFFFFFF, 0xFFFFFFFF);  // drain, so every iteration starts empty
}

// One untimed pass of each queue over the same traffic: both must deliver the same records in
// the same order, or the figures compare nothing.
bool SameDeliveries() {
    Target a, b;
    {
        CEventQueue q(kEvents, kFilters);
        AddFilters(&q);
        for (const TEvent& e : MakeBurst(&a)) q.Post(e);
        q.DispatchDue(0xFFFFFFFF, kEvents);
        RefQueue r(kEvents);
        for (const TEvent& e : MakeBurst(&b)) r.Post(e);
        r.DispatchDue(0xFFFFFFFF, kEvents);
    }
    Target c, d;
    {
        CEventQueue q(1024 * 8, kFilters);
        AddFilters(&q);
        RunFrames(q, &c);
        RefQueue r(1024 * 8);
        RunFrames(r, &d);
    }
    return a.delivered == kEvents && a.delivered == b.delivered && a.fold == b.fold &&
           c.delivered == kEvents && c.delivered == d.delivered && c.fold == d.fold;
}

bool CheckDeliveries(benchmark::State& state) {
    static const bool same = SameDeliveries();
    if (!same) state.SkipWithError("the event queue and the reference delivered differently");
    return same;
}

void BM_EventQueueBurst(benchmark::State& state) {
    if (!CheckDeliveries(state)) return;
    Target t;
    const std::vector<TEvent> events = MakeBurst(&t);
    CEventQueue q(kEvents, kFilters);
    AddFilters(&q);
    for (auto _ : state) {
        for (const TEvent& e : events) q.Post(e);
        q.DispatchDue(0xFFFFFFFF, kEvents);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_EventQueueBurst)->Unit(benchmark::kMillisecond);

void BM_PriorityQueueBurst(benchmark::State& state) {
    if (!CheckDeliveries(state)) return;
    Target t;
    const std::vector<TEvent> events = MakeBurst(&t);
    RefQueue q(kEvents);
    for (auto _ : state) {
        for (const TEvent& e : events) q.Post(e);
        q.DispatchDue(0xFFFFFFFF, kEvents);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_PriorityQueueBurst)->Unit(benchmark::kMillisecond);

void BM_EventQueueFrames(benchmark::State& state) {
    if (!CheckDeliveries(state)) return;
    Target t;
    CEventQueue q(1024 * 8, kFilters);
    AddFilters(&q);
    for (auto _ : state) RunFrames(q, &t);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_EventQueueFrames)->Unit(benchmark::kMillisecond);

void BM_PriorityQueueFrames(benchmark::State& state) {
    if (!CheckDeliveries(state)) return;
    Target t;
    RefQueue q(1024 * 8);
    for (auto _ : state) RunFrames(q, &t);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_PriorityQueueFrames)->Unit(benchmark::kMillisecond);

}  // namespace
