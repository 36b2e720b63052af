// The order queue: which pending order starts first, how the order in slot 0 ages, send-squad
// orders joining within 240 units, a squad's second order, and the saved form.
#include "ai/execution_ai.h"

#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Squads of player 0 by index: a leader position each and the order field.
struct TFakeSquads : IZRSquadAccess {
    std::map<int32_t, TPoint> leaders;
    std::map<int32_t, int32_t> orders;
    bool Exists(int32_t, int32_t squad) override { return leaders.count(squad) != 0; }
    TPoint LeaderPos(int32_t, int32_t squad) override {
        auto it = leaders.find(squad);
        return it == leaders.end() ? TPoint{-1, -1} : it->second;
    }
    int32_t GetOrder(int32_t, int32_t squad) override { return orders.count(squad) ? orders[squad] : -1; }
    void SetOrder(int32_t, int32_t squad, int32_t slot) override { orders[squad] = slot; }
};

struct TStarted {
    uint16_t kind;
    int16_t first;
    std::vector<uint16_t> squads;
};

struct ExecutionAI : ::testing::Test {
    ExecutionAI() {
        SetSquadAccess(&squads);
        queue.SetStarter(
            [](void* self, const TZRAIOrder& o, const std::vector<uint16_t>& list) {
                static_cast<ExecutionAI*>(self)->started.push_back({o.kind, o.first, list});
            },
            this);
        queue.SetView({0, 0});
    }
    ~ExecutionAI() override { SetSquadAccess(nullptr); }

    TFakeSquads squads;
    CExecutionAI queue{nullptr};
    std::vector<TStarted> started;
};

TEST_F(ExecutionAI, TheHigherBucketFirstThenTheLeaderNearerToView) {
    squads.leaders = {{1, {1000, 1000}}, {2, {10, 10}}, {3, {500, 0}}};
    // 9 and 5 share bucket 1: the nearer squad 2 goes first although 9 is higher.
    queue.AddOrder(9, kOrderSendSquad, 1, 4);
    queue.AddOrder(5, kOrderSendSquad, 2, 5);
    queue.AddOrder(4, kOrderSendSquad, 3, 6);
    queue.Step();
    queue.Step();
    queue.Step();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].first, 2);
    EXPECT_EQ(started[1].first, 1);
    EXPECT_EQ(started[2].first, 3);  // bucket 0 comes last
    // A send-squad order stays its squad's order after starting, with priority 0.
    EXPECT_EQ(queue.Orders()[1].priority, 0);
    EXPECT_EQ(squads.orders[2], 1);
}

TEST_F(ExecutionAI, OnAFullTieTheLowerSlotGoesFirst) {
    queue.AddOrder(6, kOrderUpgrade, 7, 0);
    queue.AddOrder(8, kOrderUpgrade, 8, 0);
    queue.Step();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, 7);
}

TEST_F(ExecutionAI, TheOrderInSlotZeroAgesToOneWhileTheSlotIsBusy) {
    queue.SetSlotBusy(true);
    queue.AddOrder(7, kOrderTrain, 0, 0, "Soldier", 3);
    for (int i = 0; i < 5; ++i) queue.Step();
    EXPECT_EQ(queue.Orders()[0].priority, 2);
    queue.Step();
    EXPECT_EQ(queue.Orders()[0].priority, 1);
    queue.Step();
    EXPECT_EQ(queue.Orders()[0].priority, 1);  // never below 1 while pending
    EXPECT_TRUE(started.empty());
    queue.SetSlotBusy(false);
    queue.Step();
    ASSERT_EQ(started.size(), 1u);
    // A started train order has nothing left to do: its slot is free again.
    EXPECT_EQ(queue.Orders()[0].kind, kOrderFree);
    EXPECT_EQ(queue.GetFirstFree(), 0);
}

TEST_F(ExecutionAI, SendSquadOrdersToOneGAIKAJoinWhenTheirLeadersStandCloserThan240) {
    struct TCase {
        int32_t apart;
        size_t runs;
    };
    for (const TCase c : {TCase{239, 1}, TCase{240, 2}}) {
        started.clear();
        squads.leaders = {{1, {0, 0}}, {2, {c.apart, 0}}, {3, {0, 100}}};
        CExecutionAI q(nullptr);
        q.SetStarter([](void* self, const TZRAIOrder& o, const std::vector<uint16_t>& list) {
            static_cast<ExecutionAI*>(self)->started.push_back({o.kind, o.first, list});
        }, this);
        q.AddOrder(5, kOrderSendSquad, 1, 9);
        q.AddOrder(5, kOrderSendSquad, 2, 9);
        q.AddOrder(5, kOrderSendSquad, 3, 8);  // near, but another GAIKA
        for (int i = 0; i < 3; ++i) q.Step();
        EXPECT_EQ(started.size(), c.runs + 1) << c.apart;
        // Squad ids: player 0 + 16 x index.
        if (c.runs == 1) EXPECT_EQ(started[0].squads, (std::vector<uint16_t>{16, 32}));
        else EXPECT_EQ(started[0].squads, (std::vector<uint16_t>{16}));
    }
}

TEST_F(ExecutionAI, ASquadsSecondOrderFreesTheFirstWhoseSlotItTakes) {
    squads.leaders = {{1, {0, 0}}};
    EXPECT_EQ(queue.AddOrder(5, kOrderUpgrade, 2, 0), 0);
    EXPECT_EQ(queue.AddOrder(5, kOrderSendSquad, 1, 3), 1);
    EXPECT_EQ(queue.AddOrder(5, kOrderUpgrade, 3, 0), 2);
    // The first order of squad 1 is freed before the second is placed: the second takes its slot.
    EXPECT_EQ(queue.AddOrder(6, kOrderSendSquad, 1, 4), 1);
    EXPECT_EQ(queue.Orders()[1].second, 4);
    EXPECT_EQ(queue.GetFirstFree(), -1);
    EXPECT_EQ(squads.orders[1], 1);
    // A cancelled order's slot goes to the next order.
    EXPECT_TRUE(queue.CancelSquadOrder(1));
    EXPECT_EQ(squads.orders[1], -1);
    EXPECT_EQ(queue.GetFirstFree(), 1);
    EXPECT_FALSE(queue.CancelSquadOrder(1));
    EXPECT_EQ(queue.AddOrder(5, kOrderSupplySettlement, 1, 2), 1);
    EXPECT_EQ(queue.AddOrder(5, kOrderUpgrade, 4, 0), 3);
    EXPECT_EQ(queue.AddOrder(5, 6, 0, 0), -1);  // no such kind
}

TEST_F(ExecutionAI, AnEmptyQueueDoesNothing) {
    queue.Step();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(queue.Orders().empty());
}

std::string SaveQueue(CExecutionAI& q) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { q.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

ErrName LoadQueue(CExecutionAI& q, const std::string& bytes) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { q.Persist(s); });
}

TEST_F(ExecutionAI, TheSavedQueueKeepsPendingTrainOrdersWithTheirClassNames) {
    queue.AddOrder(5, kOrderUpgrade, 2, 0);
    queue.AddOrder(9, kOrderTrain, 3, 0, "Archer", 260);  // the count keeps 8 bits
    queue.AddOrder(4, kOrderSupplySquad, 1, 7);
    queue.FreeOrder(0);
    queue.SetView({321, -1});
    const std::string bytes = SaveQueue(queue);
    // FirstFree, View, count, three 12-byte records, the names' count and one counted name.
    EXPECT_EQ(bytes.size(), 2u + 8 + 4 + 3 * 12 + 4 + 4 + 6);
    // The train record: kind 2, settlement 3, no pointer in bytes 4..7, count 4, priority 9.
    const std::string train = bytes.substr(14 + 12, 12);
    EXPECT_EQ(train, std::string("\x02\x00\x03\x00\x00\x00\x00\x00\x04\x00\x09\x00", 12));
    CExecutionAI loaded(nullptr);
    ASSERT_EQ(LoadQueue(loaded, bytes), nullptr);
    EXPECT_EQ(loaded.Orders(), queue.Orders());
    EXPECT_EQ(loaded.GetFirstFree(), 0);
    EXPECT_EQ(loaded.GetView().x, 321);
    EXPECT_EQ(loaded.Orders()[1].unitClass, "Archer");
}

TEST_F(ExecutionAI, ABrokenSavedQueueFailsAndLeavesTheQueueAsItWas) {
    queue.AddOrder(5, kOrderTrain, 3, 0, "Archer", 2);
    queue.AddOrder(5, kOrderUpgrade, 1, 0);
    queue.FreeOrder(1);
    const std::string good = SaveQueue(queue);
    auto patched = [&](size_t at, char value) {
        std::string b = good;
        b[at] = value;
        return b;
    };
    const size_t record = 14;
    const std::vector<std::string> broken = {
        patched(record, 6),               // kind 6
        patched(record + 12, 2),          // a second train order without its name
        patched(0, 5),                    // the free list leaves the list
        patched(0, 0),                    // the free list names a used slot
        patched(10, static_cast<char>(0xFF)),  // a count the bytes cannot hold
        good.substr(0, good.size() - 3),  // cut short
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        CExecutionAI q(nullptr);
        q.AddOrder(3, kOrderUpgrade, 9, 0);
        EXPECT_NE(LoadQueue(q, broken[i]), nullptr) << i;
        ASSERT_EQ(q.Orders().size(), 1u) << i;
        EXPECT_EQ(q.Orders()[0].first, 9) << i;
    }
}

}  // namespace
