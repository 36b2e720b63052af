// The game-time scheduler against std::priority_queue references on the same traffic: 25,000
// processes with four thread ids each (100,000 timers) at random delays of 1-5000 ms, the clock
// run in 50 ms steps for ten minutes of game time; each delivery re-posts itself (30%), kills
// another timer and re-posts (10%), or ends and starts a new timer elsewhere (60%). The heaps
// cancel lazily (a number per live item; a popped item whose number is stale is skipped), the
// usual way to kill entries in a binary heap.
//
// The reference that does the scheduler's work ("heap") runs the binary heap over the same
// processes: objects that find their threads by id (ids kept beside the entries), 64-byte
// entries from a pool, each delivery and each end told to the process through a virtual
// function. The scheduler's figure is its time over this one's. A second reference
// ("dense_heap") keeps the queue's state in dense arrays: a timer is a number, its state five
// bytes in two arrays, and the heap holds (time, sequence, timer, generation). It still hands
// each due timer to its process, as every scheduler of the game must: 25,000 small objects told
// each delivery and each end (delivered without a re-post, or killed while held) through virtual
// functions, and the delivery's decisions are the process's. It shows what the queue structure
// costs with the least a delivery can do. A third ("bare_heap") is the dense heap without
// processes: a delivery calls nothing and makes the traffic's decisions itself, the floor below
// anything that delivers to objects. The four run by turns in one benchmark, each timed in thread
// processor time without its set-up.
#include "engine/core/memory.h"
#include "object/handle_table.h"
#include "object/threadable.h"

#include "bench_timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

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

// One run of one side: its processor time (set-up and take-down excluded), the deliveries and
// the checksum.
struct TRun {
    double seconds = 0;
    uint64_t delivered = 0;
    uint32_t checksum = 0;
};

TRun RunCalendarQueue() {
    TRun run;
    ResetHandleTable();
    uint32_t checksum = 0;
    auto sched = std::make_unique<CZRThreadManager>(1000, 32);
    sched->SetChecksumWord(&checksum);
    World w;
    for (uint32_t i = 0; i < kSchedObjects; ++i) w.objs.push_back(std::make_unique<CBenchThreadable>(sched.get(), &w));
    const double start = ThreadCpuSeconds();
    for (uint32_t t = 0; t < kTimers; ++t) w.objs[t / kIdsPerObject]->Schedule(t % kIdsPerObject, w.traffic.Delay());
    for (uint32_t now = kStep; now <= kGameTime; now += kStep) sched->RunUntil(now);
    run.seconds = ThreadCpuSeconds() - start;
    run.delivered = w.delivered;
    run.checksum = checksum;
    w.objs.clear();
    sched.reset();
    return run;
}

// ---- reference: a binary heap of (time, sequence) over dense arrays, handing timers to small processes

struct TRefItem {
    uint32_t time;
    uint64_t seq;
    uint32_t timer;
    uint32_t gen;
    bool operator>(const TRefItem& o) const { return time != o.time ? time > o.time : seq > o.seq; }
};

struct CDenseProc;
// The dense heap: an entry per post, a generation per timer that a kill or a new post makes stale.
// The reference without processes uses it as it is; its deliveries call nothing.
struct TBareQueue {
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

// The same heap handing each timer's end to its process.
struct RefQueue : TBareQueue {
    void Kill(uint32_t timer);
    std::vector<std::unique_ptr<CDenseProc>>* procs = nullptr;
};

// A process of the dense heap: process p holds timers p * kIdsPerObject and the next
// kIdsPerObject - 1.
struct CDenseProc {
    CDenseProc(RefQueue* q, Traffic* t) : queue(q), traffic(t) {}
    virtual ~CDenseProc() = default;
    virtual void OnThread(uint32_t timer);
    virtual void OnThreadEnd(uint32_t) {}
    RefQueue* queue;
    Traffic* traffic;
};

void CDenseProc::OnThread(uint32_t timer) {
    RefQueue& q = *queue;
    const uint32_t r = traffic->Pick();
    if (r < 30) {
        q.Post(timer, traffic->Delay());
    } else if (r < 40) {
        q.Kill(traffic->Timer());
        q.Post(timer, traffic->Delay());
    } else {
        const uint32_t other = traffic->Timer();  // drawn in the same order as above
        q.Post(other, traffic->Delay());
    }
}

void RefQueue::Kill(uint32_t timer) {
    const bool wasLive = live[timer] != 0;
    TBareQueue::Kill(timer);
    if (wasLive) (*procs)[timer / kIdsPerObject]->OnThreadEnd(timer);
}

TRun RunPriorityQueue() {
    TRun run;
    {
        RefQueue q;
        Traffic traffic;
        std::vector<std::unique_ptr<CDenseProc>> procs;
        for (uint32_t i = 0; i < kSchedObjects; ++i) procs.push_back(std::make_unique<CDenseProc>(&q, &traffic));
        q.procs = &procs;
        uint64_t count = 0;
        const double start = ThreadCpuSeconds();
        for (uint32_t t = 0; t < kTimers; ++t) q.Post(t, traffic.Delay());
        for (uint32_t step = kStep; step <= kGameTime; step += kStep) {
            while (!q.heap.empty() && q.heap.top().time <= step) {
                TRefItem it = q.heap.top();
                q.heap.pop();
                if (it.gen != q.gen[it.timer]) continue;  // killed or re-posted
                q.now = it.time;
                ++count;
                CDenseProc* proc = procs[it.timer / kIdsPerObject].get();
                proc->OnThread(it.timer);
                // Neither posted again nor killed (which told the process): the thread ends.
                if (q.gen[it.timer] != it.gen) continue;
                q.live[it.timer] = 0;
                proc->OnThreadEnd(it.timer);
            }
            q.now = step;
        }
        run.seconds = ThreadCpuSeconds() - start;
        run.delivered = count;
        run.checksum = q.checksum;
    }
    return run;
}


// ---- reference without processes: the dense heap, a delivery calling nothing

TRun RunBareHeap() {
    TRun run;
    {
        TBareQueue q;
        Traffic traffic;
        uint64_t count = 0;
        const double start = ThreadCpuSeconds();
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
        run.seconds = ThreadCpuSeconds() - start;
        run.delivered = count;
        run.checksum = q.checksum;
    }
    return run;
}


// ---- reference: the binary heap over the same processes and pooled entries as the scheduler's

struct CHeapObj;
struct alignas(64) THeapEntry {
    uint64_t unused;  // a free block's link
    uint64_t ticket;  // of the heap item that is its live one; 0 once ended
    int32_t time;
    uint32_t id;
    uint32_t index;
    CHeapObj* owner;
};

struct THeapItem {
    uint32_t time;
    uint64_t ticket;  // increasing: also the order of posting
    THeapEntry* entry;
    bool operator>(const THeapItem& o) const { return time != o.time ? time > o.time : ticket > o.ticket; }
};

struct THeapWorld {
    Traffic traffic;
    std::priority_queue<THeapItem, std::vector<THeapItem>, std::greater<THeapItem>> heap;
    FSPtrPool pool;
    std::vector<std::unique_ptr<CHeapObj>> objs;
    uint64_t tickets = 0;
    uint32_t now = 0;
    uint32_t checksum = 0;
    uint64_t delivered = 0;
    THeapEntry* current = nullptr;
    void Fold(uint32_t v) { checksum = ((checksum << 1) | (checksum >> 31)) ^ v; }
};

struct CHeapObj {
    explicit CHeapObj(THeapWorld* w, uint32_t handle) : world(w), handle(handle) {}
    virtual ~CHeapObj() = default;
    virtual void OnThread(THeapEntry* e);
    // Told when a thread ends, delivered or killed, as the scheduler tells its owners.
    virtual void OnThreadEnd(THeapEntry*) {}
    THeapEntry* Find(uint32_t id) {
        for (uint32_t i = 0; i < count; ++i)
            if (ids[i] == id) return slots[i];
        return nullptr;
    }
    void Remove(THeapEntry* e) {
        const uint32_t last = --count;
        if (e->index != last) {
            slots[e->index] = slots[last];
            ids[e->index] = ids[last];
            slots[e->index]->index = e->index;
        }
    }
    void Queue(THeapEntry* e, uint32_t t) {
        e->time = static_cast<int32_t>(t);
        e->ticket = ++world->tickets;
        if (world->current == e) world->current = nullptr;
        world->heap.push({t, e->ticket, e});
    }
    void Schedule(uint32_t id, uint32_t delay) {
        THeapWorld& w = *world;
        const uint32_t t = w.now + delay;
        w.Fold(w.now ^ handle ^ id ^ t);
        THeapEntry* e = Find(id);
        if (!e) {
            e = static_cast<THeapEntry*>(w.pool.Alloc(sizeof(THeapEntry)));
            e->id = id;
            e->owner = this;
            e->index = count;
            ids[count] = id;
            slots[count++] = e;
        }
        Queue(e, t);
    }
    void Reschedule(THeapEntry* e, uint32_t delay) {
        THeapWorld& w = *world;
        w.Fold(e->id ^ handle ^ w.now ^ (w.now + delay));
        Queue(e, w.now + delay);
    }
    void Kill(uint32_t id) {
        THeapWorld& w = *world;
        w.Fold(w.now ^ handle ^ id);
        THeapEntry* e = Find(id);
        if (!e) return;
        Remove(e);
        if (w.current == e) w.current = nullptr;
        e->ticket = 0;
        OnThreadEnd(e);
        w.pool.Free(e);
    }

    THeapWorld* world;
    uint32_t handle;
    uint32_t count = 0;
    uint32_t ids[kIdsPerObject] = {};
    THeapEntry* slots[kIdsPerObject] = {};
};

void CHeapObj::OnThread(THeapEntry* e) {
    THeapWorld& w = *world;
    ++w.delivered;
    const uint32_t id = e->id;
    const uint32_t r = w.traffic.Pick();
    if (r < 30) {
        Reschedule(e, w.traffic.Delay());
    } else if (r < 40) {
        const uint32_t t = w.traffic.Timer();
        w.objs[t / kIdsPerObject]->Kill(t % kIdsPerObject);
        Schedule(id, w.traffic.Delay());
    } else {
        const uint32_t t = w.traffic.Timer();
        w.objs[t / kIdsPerObject]->Schedule(t % kIdsPerObject, w.traffic.Delay());
    }
}

TRun RunHeapOfEntries() {
    TRun run;
    {
        auto w = std::make_unique<THeapWorld>();
        w->pool.SetBlockSize(sizeof(THeapEntry), 32);
        for (uint32_t i = 0; i < kSchedObjects; ++i) w->objs.push_back(std::make_unique<CHeapObj>(w.get(), i + 1));
        const double start = ThreadCpuSeconds();
        for (uint32_t t = 0; t < kTimers; ++t) w->objs[t / kIdsPerObject]->Schedule(t % kIdsPerObject, w->traffic.Delay());
        for (uint32_t step = kStep; step <= kGameTime; step += kStep) {
            while (!w->heap.empty() && w->heap.top().time <= step) {
                const THeapItem it = w->heap.top();
                w->heap.pop();
                THeapEntry* e = it.entry;
                if (e->ticket != it.ticket) continue;  // killed or re-posted
                w->now = it.time;
                w->current = e;
                e->owner->OnThread(e);
                if (w->current != e) continue;
                // Not posted again: the thread ends.
                w->current = nullptr;
                CHeapObj* owner = e->owner;
                owner->Remove(e);
                e->ticket = 0;
                owner->OnThreadEnd(e);
                w->pool.Free(e);
            }
            w->now = step;
        }
        run.seconds = ThreadCpuSeconds() - start;
        run.delivered = w->delivered;
        run.checksum = w->checksum;
    }
    return run;
}

// The four sides run by turns, iteration after iteration, the first of each turn rotating; each
// must make the same deliveries with the same checksum. Counters: each side's median time, and
// the scheduler's median over each heap's.
void BM_Scheduler(benchmark::State& state) {
    constexpr int kSides = 4;
    TRun (*const sides[kSides])() = {RunCalendarQueue, RunHeapOfEntries, RunPriorityQueue, RunBareHeap};
    std::vector<double> times[kSides];
    TRun last[kSides];
    int first = 0;
    for (auto _ : state) {
        double total = 0;
        for (int k = 0; k < kSides; ++k) {
            const int side = (first + k) % kSides;
            last[side] = sides[side]();
            times[side].push_back(last[side].seconds);
            total += last[side].seconds;
        }
        first = (first + 1) % kSides;
        state.SetIterationTime(total);
        for (int side = 1; side < kSides; ++side)
            if (last[side].delivered != last[0].delivered || last[side].checksum != last[0].checksum) {
                state.SkipWithError("the sides made different deliveries");
                return;
            }
    }
    const double calendar = Median(times[0]), heap = Median(times[1]), dense = Median(times[2]),
                 bare = Median(times[3]);
    state.counters["calendar_ms"] = calendar * 1e3;
    state.counters["heap_ms"] = heap * 1e3;
    state.counters["dense_heap_ms"] = dense * 1e3;
    state.counters["bare_heap_ms"] = bare * 1e3;
    state.counters["calendar/heap"] = heap > 0 ? calendar / heap : 0;
    state.counters["calendar/dense_heap"] = dense > 0 ? calendar / dense : 0;
    state.counters["calendar/bare_heap"] = bare > 0 ? calendar / bare : 0;
    state.counters["deliveries"] = static_cast<double>(last[0].delivered);
    state.counters["checksum"] = static_cast<double>(last[0].checksum);
}

} // namespace

BENCHMARK(BM_Scheduler)->Name("scheduler/calendar_queue_beside_std::priority_queue")->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(9);
