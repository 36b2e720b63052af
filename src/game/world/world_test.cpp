#include "game/world/world.h"

#include "game/world/ports/session.h"

#include <gtest/gtest.h>

#include <string>

namespace world_test {

// Without a session, the simulation sees a game with nothing set: normal speed and difficulty.
TEST(WorldPorts, TheNullSessionAnswersANormalGame) {
    ASSERT_FALSE(GetWorld().Ports().session.IsInstalled());
    EXPECT_EQ(GetWorld().Ports().session->GetSpeed(), 1000);
    EXPECT_EQ(GetWorld().Ports().session->GetDifficulty(), 1);
}

// The console keeps the last 256 lines, each cut at 1023 characters; Reset clears them and leaves
// the game record, which ResetState puts back.
TEST(WorldConsoleAndRecord, LinesAreKeptBoundedAndTheRecordHasItsOwnReset) {
    CZRWorld& w = GetWorld();
    w.Console().Clear();
    for (int i = 0; i < 300; ++i) w.Console().Print("line %d", i);
    ASSERT_EQ(w.Console().Lines().size(), 256u);
    EXPECT_EQ(w.Console().Lines().front(), "line 44");
    EXPECT_EQ(w.Console().Lines().back(), "line 299");
    w.Console().Print("%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(w.Console().Lines().back().size(), 1023u);

    w.State().localPlayer = 5;
    w.State().mapName = "isle";
    w.Reset();
    EXPECT_TRUE(w.Console().Lines().empty());
    EXPECT_EQ(w.State().localPlayer, 5);
    w.ResetState();
    EXPECT_EQ(w.State().localPlayer, 0);
    EXPECT_EQ(w.State().mapName, "");
    EXPECT_EQ(w.State().GetPlayer(15), &w.State().players[15]);
    EXPECT_EQ(w.State().GetPlayer(16), nullptr);
    EXPECT_EQ(w.State().GetPlayer(-1), nullptr);
}

}  // namespace world_test
