// Barracks: "train completed" when the last queued training ends, for the local player only.
#include "game/buildings/barrack.h"

#include "game/buildings/building_world_test.h"
#include "game/objects/cmd.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

using buildingtest::World;

namespace barrack_test_detail {

// The count runs over the one notice list of the test support, whichever building a notice came
// from, so a zero result covers every building in the world at once.
int CountNotices(const char* type) {
    int n = 0;
    for (const auto& k : buildingtest::g_Notices) n += k.type == type ? 1 : 0;
    return n;
}

}  // namespace barrack_test_detail

using barrack_test_detail::CountNotices;

TEST(CZRBarrack, OnlyTheEndOfTheLastTrainingIsTold) {
    World w;
    CZRBuilding* b = w.Spawn("Barracks", {1000, 1000}, 0);
    ASSERT_NE(ZrCast<CZRBarrack>(b), nullptr);
    w.Run(10);
    ASSERT_EQ(b->AddCommand(CZRCmd::Create(b, "train", 0), false), 1);
    // Two commands are queued so that the end of the first leaves the queue busy; with one command
    // the test could not tell "a training ended" from "the last training ended".
    ASSERT_EQ(b->AddCommand(CZRCmd::Create(b, "train", 0), false), 1);
    w.Run(20);
    EXPECT_EQ(b->GetMethod(), "train");
    w.Run(700);  // the first has ended
    EXPECT_EQ(b->GetMethod(), "train");
    EXPECT_EQ(CountNotices("train completed"), 0);
    w.Run(5000);
    EXPECT_EQ(b->GetMethod(), "idle");
    ASSERT_EQ(CountNotices("train completed"), 1);
    EXPECT_EQ(buildingtest::g_Notices[0].x, 1000);
    EXPECT_EQ(w.MarksOf(b), (std::vector<int32_t>{1, 2, 2, 1}));
}

TEST(CZRBarrack, OtherPlayersAndTheStartOfTheGameAreNotTold) {
    World w;
    CZRBuilding* theirs = w.Spawn("Barracks", {1000, 1000}, 1);
    CZRBuilding* mine = w.Spawn("Barracks", {2000, 1000}, 0);
    // At game time 0 a training that ends at once tells nothing.
    ASSERT_EQ(mine->AddCommand(CZRCmd::Create(mine, "train", 0), true), 1);
    EXPECT_EQ(mine->GetMethod(), "train");
    // No time has been run yet, so the command is killed at game time 0 and the fall back to idle
    // happens without a notice.
    mine->KillCommand(0);
    EXPECT_EQ(mine->GetMethod(), "idle");
    // Time moves past 0 first, so that the silence checked below comes from the building belonging
    // to player 1 and not from the start of the game.
    w.Run(10);
    ASSERT_EQ(theirs->AddCommand(CZRCmd::Create(theirs, "train", 0), false), 1);
    w.Run(3000);
    EXPECT_EQ(theirs->GetMethod(), "idle");
    EXPECT_EQ(CountNotices("train completed"), 0);
}

TEST(CZRBarrack, ACloneIsABarrack) {
    World w;
    CZRBuilding* b = w.Spawn("Barracks", {1000, 1000}, 0);
    // The health is set on the original before cloning, so the 150 checked below has to come
    // through the copy.
    b->SetHealth(150);
    CZRMapObj* copy = b->Clone();
    auto* c = ZrCast<CZRBarrack>(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPos(), b->GetPos());
    EXPECT_EQ(c->health, 150);
    EXPECT_EQ(c->GetPlayer(), 0);
}
