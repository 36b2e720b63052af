// The calendar queue against a plain ordered-map reference with the same rules: entries due at
// one time come in the order they were queued; entries posted during the walk of a time for that
// time come in the same walk; the checksum folds every step. Random posts, re-posts, kills,
// suspensions and resumes come from outside and from inside OnThread alike. After a third and
// after two thirds of the posts, the real side saves its scheduler and objects, destroys them and
// loads the game into a fresh scheduler and fresh objects, in another order than the objects were
// made; the reference just goes on, so the loaded game must deliver and fold exactly as the
// unsaved one. Now and then the clock is set back, and some posts fall before the clock (a delay
// that wraps) or far beyond it. Bucket counts of 1 and 7 (wheels of 8 and 64 time units) put
// many entries in the lists beyond the far wheel, which 1000 buckets reach only with the long
// delays.
#include "object/threadable.h"

#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kObjects = 64;
constexpr uint32_t kIds = 8;
constexpr uint32_t kCapacity = 6;

// What both schedulers are asked to do.
struct IOps {
    virtual ~IOps() = default;
    virtual void Post(uint32_t obj, uint32_t id, uint32_t delay) = 0;
    virtual void Kill(uint32_t obj, uint32_t id) = 0;
    virtual void Suspend(uint32_t obj, uint32_t id) = 0;
    virtual void Resume(uint32_t obj, uint32_t id, uint32_t delay) = 0;
    virtual void RunUntil(uint32_t t) = 0;
    virtual uint32_t Now() = 0;
    virtual void SaveAndLoad() {}
};

// Makes the random decisions; both sides see the same sequence as long as they agree.
struct Driver {
    explicit Driver(uint32_t seed) : rng(seed) {}
    std::mt19937 rng;
    IOps* ops = nullptr;
    std::vector<uint64_t> events;
    uint32_t posts = 0;

    uint32_t R(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    void Record(uint64_t kind, uint32_t obj, uint32_t id) {
        events.push_back(kind << 56 | uint64_t(ops->Now()) << 16 | obj << 8 | id);
    }
    void RandomStep(uint32_t self, uint32_t selfId, bool inside) {
        const uint32_t r = R(100);
        if (inside && r < 30) {
            ++posts;
            ops->Post(self, selfId, R(4) == 0 ? 0 : R(60));  // re-post, sometimes for this same time
        } else if (r < 45) {
            ops->Kill(R(kObjects), R(kIds));
        } else if (r < 65) {
            ++posts;
            ops->Post(R(kObjects), R(kIds), 1 + R(5000));
        } else if (r < 70) {
            ops->Suspend(R(kObjects), R(kIds));
        } else if (r < 75) {
            ops->Resume(R(kObjects), R(kIds), R(200));
        } else if (r < 77) {
            ++posts;
            // Before the clock (delivered only once it is set back) or beyond the far wheel.
            ops->Post(R(kObjects), R(kIds), R(2) ? 0u - 1 - R(300) : 900000 + R(2000000));
        }
    }
    void OnDeliver(uint32_t obj, uint32_t id) {
        Record(1, obj, id);
        RandomStep(obj, id, true);
    }
    void OnEnd(uint32_t obj, uint32_t id) { Record(2, obj, id); }

    void Run(uint32_t totalPosts) {
        uint32_t saves = 0;
        while (posts < totalPosts) {
            for (int i = 0; i < 30; ++i) RandomStep(R(kObjects), R(kIds), false);
            ops->RunUntil(ops->Now() + 50);
            if (R(40) == 0 && ops->Now() > 500) ops->RunUntil(ops->Now() - 1 - R(400));
            if (R(1500) == 0) ops->RunUntil(ops->Now() + 1000000 + R(1000));
            if (saves < 2 && posts >= totalPosts / 3 * (saves + 1)) {
                ++saves;
                ops->SaveAndLoad();
            }
        }
        ops->RunUntil(ops->Now() + 6000);
    }
};

// ---- the real scheduler

class CDiffThreadable : public CZRThreadable {
public:
    CDiffThreadable(CZRThreadManager* s, Driver* d, uint32_t index) : CZRThreadable(s, true, true), m_Driver(d), m_Index(index) {
        AllocThreadSlots();
    }
    // Before a load fills it.
    CDiffThreadable(Driver* d, uint32_t index) : m_Driver(d), m_Index(index) {}
    uint32_t GetMaxThreads() override { return kCapacity; }
    void OnThread(ThreadEntry* e) override { m_Driver->OnDeliver(m_Index, e->id); }
    void OnThreadEnd(ThreadEntry* e) override { m_Driver->OnEnd(m_Index, e->id); }

private:
    Driver* m_Driver;
    uint32_t m_Index;
};

struct RealOps : IOps {
    RealOps(Driver* d, uint32_t buckets)
        : driver(d), buckets(buckets), sched(std::make_unique<CZRThreadManager>(buckets, 32)) {
        sched->SetChecksumWord(&checksum);
        SetGameSchedulers(sched.get(), nullptr, nullptr);
        for (uint32_t i = 0; i < kObjects; ++i) objs.push_back(std::make_unique<CDiffThreadable>(sched.get(), d, i));
    }
    ~RealOps() override {
        objs.clear();
        SetGameSchedulers(nullptr, nullptr, nullptr);
    }
    void Post(uint32_t o, uint32_t id, uint32_t d) override { objs[o]->Schedule(id, d); }
    void Kill(uint32_t o, uint32_t id) override { objs[o]->KillThread(id); }
    void Suspend(uint32_t o, uint32_t id) override { objs[o]->SuspendThread(id); }
    void Resume(uint32_t o, uint32_t id, uint32_t d) override { objs[o]->ResumeThread(id, d); }
    void RunUntil(uint32_t t) override { sched->RunUntil(t); }
    uint32_t Now() override { return sched->GetTime(); }

    // The objects go into the stream in a scrambled order, as a saved object graph would have them.
    static uint32_t StreamSlot(uint32_t k) { return (k * 37 + 11) % kObjects; }
    void SaveAndLoad() override {
        CZRPersistStreamSave save;
        save.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] {
                      sched->Persist(save);
                      for (uint32_t k = 0; k < kObjects; ++k) objs[StreamSlot(k)]->Persist(save);
                  }),
                  nullptr);
        const std::string bytes = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
        objs.clear();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        sched.reset();

        sched = std::make_unique<CZRThreadManager>(buckets, 32);
        SetGameSchedulers(sched.get(), nullptr, nullptr);
        // Loading folds its own steps; the game's hash comes back as saved once its objects are in.
        uint32_t loadFolds = 0;
        sched->SetChecksumWord(&loadFolds);
        for (uint32_t i = 0; i < kObjects; ++i) objs.push_back(std::make_unique<CDiffThreadable>(driver, i));
        CZRPersistStreamLoad load;
        load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        ASSERT_EQ(PersistCatch([&] {
                      sched->Persist(load);
                      for (uint32_t k = 0; k < kObjects; ++k) objs[StreamSlot(k)]->Persist(load);
                  }),
                  nullptr);
        sched->SetChecksumWord(&checksum);
    }

    Driver* driver;
    uint32_t buckets;
    uint32_t checksum = 0;
    std::unique_ptr<CZRThreadManager> sched;
    std::vector<std::unique_ptr<CDiffThreadable>> objs;
};

// ---- the reference: one ordered map of (time, sequence)

struct RefOps : IOps {
    explicit RefOps(Driver* d) : driver(d) {}
    struct TEntry {
        bool held = false;
        int32_t time = -1;
        uint64_t seq = 0;
    };
    static uint32_t Handle(uint32_t o) { return o + 1; }  // sync handles in creation order
    void Fold(uint32_t v) { checksum = ((checksum << 1) | (checksum >> 31)) ^ v; }
    void Queue(uint32_t o, uint32_t id) {
        TEntry& e = ents[o][id];
        e.seq = ++seq;
        queue[{uint32_t(e.time), e.seq}] = {o, id};
    }
    void Unlink(uint32_t o, uint32_t id) {
        if (current && curObj == o && curId == id) current = false;
        TEntry& e = ents[o][id];
        if (e.time != -1) queue.erase({uint32_t(e.time), e.seq});
    }
    void Post(uint32_t o, uint32_t id, uint32_t d) override {
        const uint32_t t = now + d;
        Fold(now ^ Handle(o) ^ id ^ t);
        TEntry& e = ents[o][id];
        if (e.held) {
            Unlink(o, id);
        } else {
            if (count[o] >= kCapacity) return;
            e.held = true;
            ++count[o];
        }
        e.time = static_cast<int32_t>(t);
        Queue(o, id);
    }
    void Kill(uint32_t o, uint32_t id) override {
        Fold(now ^ Handle(o) ^ id);
        if (!ents[o][id].held) return;
        Unlink(o, id);
        ents[o][id].held = false;
        --count[o];
        driver->OnEnd(o, id);
    }
    void Suspend(uint32_t o, uint32_t id) override {
        Fold(now ^ Handle(o) ^ id ^ kThreadSuspendConstant);
        if (!ents[o][id].held) return;
        Unlink(o, id);
        ents[o][id].time = -1;
    }
    void Resume(uint32_t o, uint32_t id, uint32_t d) override {
        Fold(Handle(o) ^ now ^ (now + d) ^ id ^ kThreadResumeConstant);
        if (!ents[o][id].held) return;
        Unlink(o, id);
        ents[o][id].time = static_cast<int32_t>(now + d);
        Queue(o, id);
    }
    void RunUntil(uint32_t target) override {
        for (uint64_t t = now; now <= target && t <= target; ++t) {
            now = static_cast<uint32_t>(t);
            uint64_t next = 0;
            for (;;) {
                auto it = queue.lower_bound({now, next});
                if (it == queue.end() || it->first.first != now) break;
                next = it->first.second + 1;
                auto [o, id] = it->second;
                current = true;
                curObj = o;
                curId = id;
                driver->OnDeliver(o, id);
                if (!current) continue;
                current = false;
                queue.erase({now, ents[o][id].seq});
                ents[o][id].held = false;
                --count[o];
                driver->OnEnd(o, id);
            }
        }
        now = target;
    }
    uint32_t Now() override { return now; }

    Driver* driver;
    uint32_t now = 0, checksum = 0;
    uint64_t seq = 0;
    bool current = false;
    uint32_t curObj = 0, curId = 0;
    TEntry ents[kObjects][kIds];
    uint32_t count[kObjects] = {};
    std::map<std::pair<uint32_t, uint64_t>, std::pair<uint32_t, uint32_t>> queue;
};

} // namespace

TEST(CZRThreadManager, AgreesWithAReferenceQueueOverRandomTraffic) {
    ResetHandleTable();
    ObjectLogSink old = SetObjectLogSink([](const char*) {});
    struct TCase {
        uint32_t seed, buckets;
    };
    for (const TCase c : {TCase{1, 1000}, TCase{77, 1000}, TCase{5, 7}, TCase{9, 1}}) {
        const uint32_t seed = c.seed;
        SCOPED_TRACE(c.buckets);
        Driver real(seed), ref(seed);
        RealOps realOps(&real, c.buckets);
        RefOps refOps(&ref);
        real.ops = &realOps;
        ref.ops = &refOps;
        real.Run(100000);
        ref.Run(100000);
        ASSERT_EQ(real.events.size(), ref.events.size()) << "seed " << seed;
        for (size_t i = 0; i < real.events.size(); ++i)
            ASSERT_EQ(real.events[i], ref.events[i]) << "first difference at event " << i << ", seed " << seed;
        EXPECT_EQ(realOps.checksum, refOps.checksum);
        EXPECT_GT(real.events.size(), 90000u);
        realOps.objs.clear();
        ResetHandleTable();
    }
    SetObjectLogSink(old);
}
