// Three computers in one process, on 127.0.0.1, 127.0.0.2 and 127.0.0.3, over an in-memory
// network that loses and reorders datagrams, with a clock the test moves.
#include "net/lockstep.h"

#include "engine/files/scratch_folder.h"
#include "net/cmd_test_util.h"
#include "net/lockstep_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using lockstep_test::CFakeNet;
using lockstep_test::Ip;
using lockstep_test::MakeComputer;
using lockstep_test::TComputer;

namespace lockstep_sim {

class LockstepSim : public cmdtest::CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        for (int i = 0; i < 3; ++i) addresses[i] = Ip(127, 0, 0, static_cast<uint32_t>(i + 1));
    }
    void TearDown() override {
        computers.clear();
        CmdFixture::TearDown();
    }
    void Start(const CZRNetTransport::TOptions& options = {}) {
        for (int i = 0; i < 3; ++i) computers.push_back(MakeComputer(net, addresses, i, options));
    }
    // Frames of 5 ms until `done` holds or `limit` ms have passed.
    template <class F> void RunUntil(F&& done, uint32_t limit, bool issue = false) {
        const uint32_t end = net.now + limit;
        while (!done() && net.now < end) {
            net.now += 5;
            for (size_t i = 0; i < computers.size(); ++i) {
                if (issue) Issue(static_cast<int32_t>(i));
                computers[i].Frame(net.now);
            }
        }
    }
    // Now and then a command of the computer's own player: a speed change or a message long
    // enough to travel in several fragments.
    void Issue(int32_t slot) {
        if (net.rng() % 100 >= 3) return;
        CZRCmdBase* cmd = nullptr;
        if (net.rng() % 2) {
            auto* speed = new CZRCmdSetSpeed();
            speed->speed = static_cast<int32_t>(net.rng() % 5000);
            cmd = speed;
        } else {
            auto* msg = new CZRCmdMessage();
            msg->message.assign(net.rng() % 900, static_cast<char>('a' + slot));
            cmd = msg;
        }
        cmd->BindToPlayer(Player(slot));
        ASSERT_TRUE(computers[slot].host->pump.AddPendingCommand(cmd));
        ++issued;
    }
    uint32_t MinTick() const {
        uint32_t t = UINT32_MAX;
        for (const TComputer& c : computers) t = std::min(t, c.transport->CurrentTick());
        return t;
    }
    // What ran in advances 1..`upTo`.
    static std::vector<std::string> RanUpTo(const lockstep_test::CFakeHost& host, uint32_t upTo) {
        std::vector<std::string> out;
        for (const std::string& line : host.executed)
            if (std::stoul(line.substr(0, line.find(':'))) <= upTo) out.push_back(line);
        return out;
    }

    CFakeNet net;
    uint32_t addresses[8] = {};
    std::vector<TComputer> computers;
    uint32_t issued = 0;
};

}  // namespace lockstep_sim

using lockstep_sim::LockstepSim;

TEST_F(LockstepSim, FiveHundredTicksOverALossyNetworkRunTheSameEverywhere) {
    net.lossPercent = 20;
    net.maxLatency = 40;
    Start();
    RunUntil([&] { return MinTick() >= 480; }, 3600000, true);
    RunUntil([&] { return MinTick() >= 503; }, 600000);
    ASSERT_GE(MinTick(), 503u);
    EXPECT_GT(net.lost, 1000u);
    EXPECT_GT(issued, 100u);
    const auto first = RanUpTo(*computers[0].host, 500);
    EXPECT_GT(first.size(), 100u);
    const std::vector<uint32_t> lengths(computers[0].host->lengths.begin(), computers[0].host->lengths.begin() + 500);
    bool fragmented = false;
    for (const std::string& line : first) fragmented |= line.size() > 2 * 370;
    EXPECT_TRUE(fragmented);
    for (size_t i = 1; i < 3; ++i) {
        const auto other = RanUpTo(*computers[i].host, 500);
        size_t k = 0;
        while (k < first.size() && k < other.size() && first[k] == other[k]) ++k;
        EXPECT_EQ(k, first.size()) << "computer " << i << " differs at " << k << ": "
                                   << (k < first.size() ? first[k].substr(0, 40) : "end") << " / "
                                   << (k < other.size() ? other[k].substr(0, 40) : "end");
        EXPECT_EQ(other.size(), first.size()) << "computer " << i;
        EXPECT_EQ(std::vector<uint32_t>(computers[i].host->lengths.begin(), computers[i].host->lengths.begin() + 500),
                  lengths)
            << "computer " << i;
    }
    for (const TComputer& c : computers) {
        EXPECT_FALSE(c.transport->EndGameRaised());
        EXPECT_FALSE(c.transport->PlayersDroppedRaised());
        EXPECT_GT(c.transport->NackCount(), 0u);
    }
}

TEST_F(LockstepSim, AHashDifferenceWritesTheReportAndEndsTheGame) {
    CScratchFolder dir;
    Start();
    RunUntil([&] { return MinTick() >= 5; }, 60000);
    // From now on the state of computer 3 differs in one word: the next hashes it takes are
    // those of the tick after its current one.
    computers[2].host->hashOffset = 0x100;
    const uint32_t first = computers[2].transport->CurrentTick() + 1;
    auto allRaised = [&] {
        for (const TComputer& c : computers)
            if (!c.transport->EndGameRaised()) return false;
        return true;
    };
    RunUntil(allRaised, 60000);
    for (const TComputer& c : computers) {
        EXPECT_TRUE(c.transport->EndGameRaised());
        EXPECT_TRUE(c.transport->Desynchronised());
        ASSERT_GE(c.host->boxes.size(), 1u);
        EXPECT_EQ(c.host->boxes[0], "DESYNC: The game instances have become inconsistent.");
        EXPECT_EQ(c.transport->DesyncReport().tick, first);
        EXPECT_EQ(c.transport->DesyncReport().firstWord, "extra");
    }
    const std::string report = dir.ReadFile("logs/run-127.0.0.1/desync.txt");
    EXPECT_EQ(report.rfind("[DESYNC]\nTick=" + std::to_string(first) + "\nHash=0x", 0), 0u) << report;
    EXPECT_NE(report.find("\nComparedTo=0x"), std::string::npos);
    EXPECT_NE(report.find("\nPeer=127.0.0.3\nDiffering=extra\n"), std::string::npos) << report;
    // The words of that tick on this computer, the last ticks' words, the peer's words.
    EXPECT_NE(report.find("[HASHES]\nslots = 00000000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nextrahash = 00000000\n"), std::string::npos) << report;
    const size_t history = report.find("[HASHHISTORY]\n");
    const size_t peer = report.find("[PEERHASHES]\n");
    ASSERT_NE(history, std::string::npos);
    ASSERT_NE(peer, std::string::npos);
    const std::string lines = report.substr(history, peer - history);
    for (uint32_t t = first - 3; t <= first + 1; ++t)
        EXPECT_NE(lines.find("\ntick " + std::to_string(t) + " slots "), std::string::npos) << t << lines;
    EXPECT_NE(report.find("tick " + std::to_string(first) + " slots 00000000", peer), std::string::npos);
    EXPECT_NE(report.find(" extra 00000100 ai 00000000 hash ", peer), std::string::npos) << report.substr(peer);
    EXPECT_NE(report.find("state of slot 0\n"), std::string::npos);
    ASSERT_GE(computers[0].host->mirrored.size(), 1u);
    EXPECT_EQ(computers[0].host->mirrored[0], "logs/run-127.0.0.1/desync.txt");
    const std::string third = dir.ReadFile("logs/run-127.0.0.3/desync.txt");
    EXPECT_EQ(third.rfind("[DESYNC]\nTick=" + std::to_string(first) + "\n", 0), 0u) << third;
    EXPECT_NE(third.find("\nextrahash = 00000100\n"), std::string::npos);
    EXPECT_NE(third.find("state of slot 2"), std::string::npos);
}

// Tick 1 carries the hashes of the game's start: a difference present from the start is found
// there, by every computer.
TEST_F(LockstepSim, ADifferenceFromTheStartIsReportedInTickOne) {
    CScratchFolder dir;
    Start();
    computers[1].host->hashOffset = 1;
    RunUntil([&] { return computers[0].transport->EndGameRaised() && computers[1].transport->EndGameRaised(); }, 60000);
    for (const TComputer& c : computers) {
        EXPECT_TRUE(c.transport->Desynchronised());
        EXPECT_EQ(c.transport->DesyncReport().tick, 1u);
        EXPECT_EQ(c.transport->DesyncReport().firstWord, "extra");
    }
    EXPECT_EQ(dir.ReadFile("logs/run-127.0.0.1/desync.txt").rfind("[DESYNC]\nTick=1\n", 0), 0u);
}

// Datagrams that one computer sent in an earlier game, sent again with its address into a new
// game under the same key, are dropped and counted: the new game runs exactly as it runs
// without them.
TEST_F(LockstepSim, DatagramsOfAnEarlierGameUnderTheSameKeyAreRefused) {
    std::vector<std::vector<uint8_t>> recorded;
    net.dropIf = [&](uint32_t from, uint32_t to, const uint8_t* data, uint32_t length) {
        if (from == addresses[1] && to == addresses[0]) recorded.emplace_back(data, data + length);
        return false;
    };
    Start();
    RunUntil([&] { return MinTick() >= 40; }, 600000, true);
    ASSERT_GE(MinTick(), 40u);
    net.dropIf = nullptr;
    ASSERT_GT(recorded.size(), 40u);
    // The new game, twice from the same point: with the recording played into computer 1 (a few
    // datagrams every frame, from its first tick on), and without.
    struct TOutcome {
        std::vector<std::string> executed;
        std::vector<uint32_t> lengths;
        uint32_t otherGame = 0, forged = 0, refused = 0;
    };
    const std::mt19937 rng = net.rng;
    auto play = [&](bool replay) {
        computers.clear();
        net.inbox.clear();
        net.rng = rng;
        Start();
        size_t next = 0;
        RunUntil(
            [&] {
                for (int i = 0; replay && i < 3 && next < recorded.size(); ++i, ++next)
                    net.Send(addresses[1], 40446, addresses[0], 40446, recorded[next].data(),
                             static_cast<uint32_t>(recorded[next].size()));
                return MinTick() >= 60;
            },
            600000, true);
        EXPECT_GE(MinTick(), 60u);
        if (replay) {
            EXPECT_EQ(next, recorded.size());
        }
        TOutcome out;
        out.executed = RanUpTo(*computers[0].host, 55);
        out.lengths.assign(computers[0].host->lengths.begin(), computers[0].host->lengths.begin() + 55);
        out.otherGame = computers[0].transport->OtherGameCount();
        out.forged = computers[0].transport->ForgedCount();
        out.refused = computers[0].transport->RefusedCount();
        for (const TComputer& c : computers) {
            EXPECT_FALSE(c.transport->EndGameRaised());
            EXPECT_FALSE(c.transport->PlayersDroppedRaised());
        }
        EXPECT_EQ(RanUpTo(*computers[1].host, 55), out.executed);
        return out;
    };
    const TOutcome attacked = play(true);
    const auto& console = computers[0].host->console;
    EXPECT_EQ(std::count(console.begin(), console.end(),
                         CZRNetTransport::RefusalText(CZRNetTransport::ERefusal::OtherGame, addresses[1], 40446)),
              1);
    const TOutcome clean = play(false);
    EXPECT_EQ(attacked.otherGame, recorded.size());
    EXPECT_EQ(clean.otherGame, 0u);
    EXPECT_EQ(attacked.forged, 0u);
    EXPECT_EQ(attacked.refused, clean.refused);
    EXPECT_GT(attacked.executed.size(), 10u);
    EXPECT_EQ(attacked.executed, clean.executed);
    EXPECT_EQ(attacked.lengths, clean.lengths);
}

TEST_F(LockstepSim, ASilentPeerIsDroppedAfterFiftyFiveRounds) {
    Start();
    computers[0].host->players[2].name = "Carol";
    computers[1].host->players[2].name = "Carol";
    RunUntil([&] { return MinTick() >= 12; }, 60000);
    // Computer 3 falls silent: nothing it sends arrives any more.
    net.dropIf = [](uint32_t from, uint32_t, const uint8_t*, uint32_t) { return from == Ip(127, 0, 0, 3); };
    const uint32_t stuck = computers[0].transport->CurrentTick() + 1;
    RunUntil([&] { return computers[0].transport->IsWaiting(); }, 10000);
    const uint32_t waitStart = net.now;
    std::vector<uint32_t> rounds;
    RunUntil(
        [&] {
            const uint32_t r = computers[0].transport->NackRound();
            if (rounds.empty() || rounds.back() != r) rounds.push_back(r);
            return computers[0].transport->PlayersDroppedRaised();
        },
        120000);
    const uint32_t waited = net.now - waitStart;
    EXPECT_GE(waited, 60000u);
    EXPECT_LE(waited, 62000u);
    EXPECT_EQ(rounds.back(), 0u);  // the advance that followed the split
    EXPECT_EQ(*std::max_element(rounds.begin(), rounds.end()), 55u);
    for (int i = 0; i < 2; ++i) {
        CZRNetTransport& t = *computers[i].transport;
        EXPECT_TRUE(t.Peers().back().dropped) << i;
        EXPECT_GE(t.CurrentTick(), stuck + 1) << i;  // advanced at once
        ASSERT_TRUE(t.TakePlayersDropped());
        t.AnnounceDroppedPlayers();
        t.AnnounceDroppedPlayers();  // once only
        EXPECT_EQ(computers[i].host->computerPlayers, std::vector<int32_t>{2});
    }
    const auto& console = computers[0].host->console;
    EXPECT_NE(std::find(console.begin(), console.end(), "Player Carol dropped\n"), console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "Waiting for player Carol (3)"), console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "Waiting for player Carol (20)"), console.end());
    // The other two go on without it.
    const uint32_t before = computers[0].transport->CurrentTick();
    RunUntil([&] { return MinTick() >= before + 20; }, 60000);
    EXPECT_GE(computers[1].transport->CurrentTick(), before + 19);
}

TEST_F(LockstepSim, APauseSwitchesEveryComputerTwoTicksLater) {
    net.maxLatency = 20;
    net.lossPercent = 10;
    Start();
    RunUntil([&] { return MinTick() >= 15; }, 60000);
    const uint32_t n = computers[1].transport->CurrentTick();
    computers[1].transport->RequestPause(true);
    RunUntil([&] { return MinTick() >= n + 4; }, 60000);
    for (const TComputer& c : computers) {
        // pauseChanges holds the count of advances at the switch: the advance out of tick k is
        // the (k + 1)th, so the switch at the advance out of n + 2 records n + 3.
        ASSERT_EQ(c.host->pauseChanges.size(), 1u);
        EXPECT_EQ(c.host->pauseChanges[0], n + 3);
        EXPECT_TRUE(c.host->paused);
    }
    const auto& console0 = computers[0].host->console;
    EXPECT_NE(std::find(console0.begin(), console0.end(), "P2 paused the game"), console0.end());
    EXPECT_NE(std::find(computers[1].host->console.begin(), computers[1].host->console.end(), "Pause toggled"),
              computers[1].host->console.end());
    // While paused the ticks still run, and a second request resumes everywhere.
    const uint32_t m = computers[0].transport->CurrentTick();
    computers[0].transport->RequestPause(false);
    RunUntil([&] { return MinTick() >= m + 4; }, 60000);
    for (const TComputer& c : computers) {
        ASSERT_EQ(c.host->pauseChanges.size(), 2u);
        EXPECT_EQ(c.host->pauseChanges[1], m + 3);
        EXPECT_FALSE(c.host->paused);
    }
}

TEST_F(LockstepSim, ABacklogBeyondOneTicksDataGoesOutOverSeveralTicks) {
    Start();
    RunUntil([&] { return MinTick() >= 12; }, 60000);
    // 60 messages of 800 bytes: more than twice what one tick carries.
    for (int i = 0; i < 60; ++i) {
        auto* msg = new CZRCmdMessage();
        msg->message.assign(800, static_cast<char>('A' + i % 26));
        msg->BindToPlayer(Player(1));
        ASSERT_TRUE(computers[1].host->pump.AddPendingCommand(msg));
    }
    const uint32_t from = computers[1].transport->CurrentTick();
    RunUntil([&] { return MinTick() >= from + 8; }, 60000);
    for (const TComputer& c : computers) {
        EXPECT_EQ(c.host->executed.size(), 60u);
        EXPECT_EQ(c.host->executed, computers[1].host->executed);
        EXPECT_FALSE(c.transport->EndGameRaised());
    }
    // Spread over three advances, in the order issued.
    ASSERT_EQ(computers[0].host->executed.size(), 60u);
    EXPECT_NE(computers[0].host->executed.front().substr(0, 3), computers[0].host->executed.back().substr(0, 3));
    EXPECT_TRUE(computers[1].host->pump.Pending().lists[1].empty());
}

TEST_F(LockstepSim, FailedSendsStillRunTheTickAndThePeersCatchUp) {
    Start();
    RunUntil([&] { return MinTick() >= 12; }, 60000, true);
    // For a while every send of computer 1 fails; its advances go on and the NACK rounds bring
    // its data to the others once it can send again.
    *computers[0].failSends = true;
    const uint32_t from = computers[0].transport->CurrentTick();
    RunUntil([&] { return computers[0].transport->CurrentTick() >= from + 1; }, 5000, true);
    *computers[0].failSends = false;
    RunUntil([&] { return MinTick() >= from + 30; }, 120000, true);
    ASSERT_GE(MinTick(), from + 30);
    const uint32_t upTo = from + 25;
    const auto first = RanUpTo(*computers[0].host, upTo);
    EXPECT_FALSE(first.empty());
    for (const TComputer& c : computers) {
        EXPECT_EQ(RanUpTo(*c.host, upTo), first);
        EXPECT_FALSE(c.transport->EndGameRaised());
        EXPECT_FALSE(c.transport->PlayersDroppedRaised());
    }
}
