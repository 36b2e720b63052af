// The game logic's counters reach the statistics records: the copy between the counting sets and
// the records, where a player's counts go once it has left, and the demo game played with a save
// and a load in the middle counting exactly as one played straight through.
#include "session/statistics_feed.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/headless_game.h"
#include "session/player_stats.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace statistics_feed_test {

namespace fs = std::filesystem;

TEST(StatisticsFeed, AFoldAddsWhatWasCountedSinceTheSeed) {
    CZRPlayerStats r;
    r.id = "AB";
    r.level_max = 4;
    r.level_max_unit = "soldier";
    r.units_killed = 3;
    r.gold = 640;
    r.food = 75;
    r.unitCounts["Soldier"] = 120;
    r.gold_captured = -250;
    r.gold_townhall = 1000;
    r.poser_score = 33;

    CZRStatsFeed::TSet set;
    CZRStatsFeed::SeedSet(r, &set);
    const CZRStatsFeed::TSet base = set;
    // The counting goes on where the record stood: a kill, a meal, a purchase and one refunded,
    // a loss by capture, a level below the best.
    ++set.unit.units_killed;
    set.unit.food_used += 5;
    set.building.gold += 60;
    set.building.spending["Archer"] += 80;
    set.building.spending["Soldier"] -= 120;
    set.settlement.gold_captured -= 50;
    set.settlement.gold_townhall += 30;
    set.unit.level_max = 2;
    // Meanwhile something else writes the record: it is kept.
    r.poser_score = 40;
    r.gold_townhall += 7;
    CZRStatsFeed::FoldSet(set, base, &r);
    EXPECT_EQ(r.units_killed, 4u);
    EXPECT_EQ(r.food, 80u);  // the buildings' 75 and the units' 5
    EXPECT_EQ(r.gold, 700u);
    EXPECT_EQ(r.gold_captured, -300);
    EXPECT_EQ(r.gold_townhall, 1037u);
    EXPECT_EQ(r.unitCounts, (std::map<std::string, uint32_t>{{"Archer", 80}}));
    EXPECT_EQ(r.level_max, 4u);
    EXPECT_EQ(r.level_max_unit, "soldier");
    EXPECT_EQ(r.poser_score, 40u);
    EXPECT_EQ(r.id, "AB");
    // Folding the same counts again adds nothing; a higher level takes the best unit's place.
    CZRStatsFeed::FoldSet(set, set, &r);
    EXPECT_EQ(r.units_killed, 4u);
    EXPECT_EQ(r.gold, 700u);
    CZRStatsFeed::TSet higher = set;
    higher.unit.level_max = 6;
    higher.unit.level_max_unit = "hero";
    CZRStatsFeed::FoldSet(higher, set, &r);
    EXPECT_EQ(r.level_max, 6u);
    EXPECT_EQ(r.level_max_unit, "hero");
}

// The demo played headless from a copy of the shipped content.
class StatisticsGame : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_stats_");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        started = true;
        // The shell's host outlives a test; the saved game must be loaded for real.
        GetShell().host.loadGame = nullptr;
    }
    void TearDown() override {
        if (started) StopGameProgram();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        fs::remove_all(root);
    }
    // The game's records as they stand when tick `last` begins.
    struct TRecords {
        CZRPlayerStats common, players[2];
        bool seen = false;
    };
    static TRecords Take() {
        TRecords out;
        CZRGameStats& stats = GetCurrentGame()->Stats();
        out.common = stats.Common();
        out.players[0] = stats.GetRecord(0);
        out.players[1] = stats.GetRecord(1);
        out.seen = true;
        return out;
    }

    fs::path root;
    bool started = false;
};

void ExpectSameCounts(const CZRPlayerStats& a, const CZRPlayerStats& b, const char* who) {
    EXPECT_EQ(a.duration, b.duration) << who;
    EXPECT_EQ(a.units_prod, b.units_prod) << who;
    EXPECT_EQ(a.units_lost, b.units_lost) << who;
    EXPECT_EQ(a.units_killed, b.units_killed) << who;
    EXPECT_EQ(a.damage_inflicted, b.damage_inflicted) << who;
    EXPECT_EQ(a.damage_taken, b.damage_taken) << who;
    EXPECT_EQ(a.kill_healths, b.kill_healths) << who;
    EXPECT_EQ(a.die_healths, b.die_healths) << who;
    EXPECT_EQ(a.food, b.food) << who;
    EXPECT_EQ(a.gold, b.gold) << who;
    EXPECT_EQ(a.gold_townhall, b.gold_townhall) << who;
    EXPECT_EQ(a.gold_captured, b.gold_captured) << who;
    EXPECT_EQ(a.level_max, b.level_max) << who;
    EXPECT_EQ(a.unitCounts, b.unitCounts) << who;
}

// Over the demo's opening the towns fight, eat and earn, and their records say so; a game saved
// half-way and loaded again counts on from the saved values to the same totals.
TEST_F(StatisticsGame, TheDemoCountsAndASavedGameCountsOnAlike) {
    constexpr uint32_t kLast = 1200, kSave = 500;
    TRecords straight;
    TZRHeadlessRun run;
    run.ticks = kLast;
    run.saves = {{kSave, "half.sav"}};
    run.onTick = [&](const TZRTickReport& t) {
        if (t.tick == kLast) straight = Take();
    };
    ASSERT_EQ(RunHeadlessGame(run), nullptr);
    ASSERT_TRUE(straight.seen);
    const CZRPlayerStats& green = straight.players[0];
    const CZRPlayerStats& red = straight.players[1];
    // Both towns' town halls bring in gold and their units eat.
    for (const CZRPlayerStats* r : {&green, &red}) {
        EXPECT_GT(r->gold_townhall, 0u) << r->player_id;
        EXPECT_GT(r->food, 0u) << r->player_id;
    }
    // Redcliff's guard falls on Greenholm: blows land both ways and units die. What the
    // independent village's people take, and deal to those who come to take the village, counts
    // in the common record: every blow is dealt once and taken once.
    EXPECT_GT(green.damage_inflicted, 0u);
    EXPECT_GT(red.damage_inflicted, 0u);
    EXPECT_EQ(green.damage_inflicted + red.damage_inflicted + straight.common.damage_inflicted,
              green.damage_taken + red.damage_taken + straight.common.damage_taken);
    EXPECT_GT(green.units_killed + red.units_killed, 0u);
    EXPECT_GT(green.units_lost + red.units_lost, 0u);
    // Both played the whole game time so far.
    EXPECT_GT(green.duration, 170000u);
    EXPECT_EQ(green.duration, red.duration);
    EXPECT_EQ(straight.common.duration, 0u);
    // What the map's loading made is not counted as produced.
    EXPECT_EQ(green.units_prod, 0u);
    EXPECT_EQ(red.units_prod, 0u);

    TRecords loaded;
    TZRHeadlessRun load;
    load.ticks = kLast;
    load.loadFile = "half.sav";
    load.onTick = [&](const TZRTickReport& t) {
        if (t.tick == kLast) loaded = Take();
    };
    ASSERT_EQ(RunHeadlessGame(load), nullptr);
    ASSERT_TRUE(loaded.seen);
    ExpectSameCounts(straight.players[0], loaded.players[0], "Greenholm");
    ExpectSameCounts(straight.players[1], loaded.players[1], "Redcliff");
    ExpectSameCounts(straight.common, loaded.common, "common");
}

// Once a player is out of the game its record stays as it was: what its town and units still do
// counts in the common record.
TEST_F(StatisticsGame, APlayerWhoLeftCountsNoMore) {
    TRecords left, end;
    TZRHeadlessRun run;
    run.ticks = 500;
    run.onTick = [&](const TZRTickReport& t) {
        if (t.tick == 2) {
            left = Take();
            GetCurrentGame()->GetPlayer(1)->status = 3;
        }
        if (t.tick == run.ticks) end = Take();
    };
    ASSERT_EQ(RunHeadlessGame(run), nullptr);
    ASSERT_TRUE(end.seen);
    ExpectSameCounts(left.players[1], end.players[1], "Redcliff");
    EXPECT_GT(end.players[0].gold_townhall, left.players[0].gold_townhall);
    EXPECT_GT(end.common.gold_townhall, left.common.gold_townhall);
    EXPECT_GT(end.common.food, left.common.food);
}

CZRPlayerStats g_Finished;
int g_FinishedGames = 0;
void KeepFinished(const CZRPlayerStats& record) {
    g_Finished = record;
    ++g_FinishedGames;
}

// A won game goes to the profile with what the game counted up to its end.
TEST_F(StatisticsGame, TheFinishedGameGoesToTheProfileWithItsCounts) {
    std::ofstream(root / "games/Fordvale/Maps/Fordvale/Sequences/opening.zs")
        << "Sleep(40000);\nGetSettlement(\"Redcliff\").SetPlayer(1);\n";
    GetShell().host.addGameToProfile = KeepFinished;
    g_FinishedGames = 0;
    TRecords end;
    TZRHeadlessRun run;
    run.ticks = 400;
    run.onTick = [&](const TZRTickReport& t) {
        if (t.tick == run.ticks) end = Take();
    };
    ASSERT_EQ(RunHeadlessGame(run), nullptr);
    GetShell().host.addGameToProfile = nullptr;
    ASSERT_EQ(g_FinishedGames, 1);
    EXPECT_EQ(g_Finished.player_id, 0u);
    EXPECT_EQ(g_Finished.lost, 0u);
    EXPECT_GT(g_Finished.gold_townhall, 0u);
    EXPECT_GT(g_Finished.food, 0u);
    // The game stood still after its end: nothing was counted after the record went.
    EXPECT_EQ(g_Finished.gold_townhall, end.players[0].gold_townhall);
}

// A game left while the local player still plays (quit, restart, the window closed) goes to the
// profile too, once, as a game not won; a game decided before it ends is kept only at its end.
TEST_F(StatisticsGame, AGameLeftUnfinishedGoesToTheProfileAsNotWon) {
    GetShell().host.addGameToProfile = KeepFinished;
    g_FinishedGames = 0;
    g_Finished = CZRPlayerStats{};
    TZRHeadlessRun run;
    run.ticks = 30;
    ASSERT_EQ(RunHeadlessGame(run), nullptr);
    GetShell().host.addGameToProfile = nullptr;
    ASSERT_EQ(g_FinishedGames, 1);
    EXPECT_EQ(g_Finished.player_id, 0u);
    EXPECT_EQ(g_Finished.lost, 1u);
    EXPECT_EQ(g_Finished.id.size(), 32u);
    EXPECT_GT(g_Finished.duration, 0u);
}

}  // namespace statistics_feed_test
