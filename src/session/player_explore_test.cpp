/*
 * Checks that exploration spreads from the right objects to the right player on a real map. The
 * fixture builds a fresh world, scheduler and map for each test and takes them down again. The
 * test places units of several players, shares one view, then narrows the rectangle to show that
 * an object's position decides.
 */
#include "session/player_explore.h"

#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "session/basic_game.h"

#include <gtest/gtest.h>

#include <memory>

namespace player_explore_test {

class ExploreSpread : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        ResetBasicGame();
        scheduler = std::make_unique<CZRThreadManager>(64, 16);
        SetGameSchedulers(scheduler.get(), nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(4096u, 4096u));
        InstallMapExplorationHooks();
    }
    void TearDown() override {
        ResetWorld();
        ResetBasicGame();
        // Detached before the reset below, so the game is not left holding a pointer to a
        // destroyed scheduler.
        SetGameSchedulers(nullptr, nullptr, nullptr);
        scheduler.reset();
        GetWorld().ResetState();
        ResetHandleTable();
    }
    static CZRScriptObj* Unit(int32_t player, TPoint at, int32_t sight, uint32_t extraFlags = 0) {
        auto* o = new CZRScriptObj(nullptr, 1);
        // The player bit is what the exploration walk tests, so it has to agree with the SetPlayer
        // call.
        o->dwFlags = kMapObjUnit | (1u << player) | extraFlags;
        o->SetPlayer(player);
        o->sight = sight;
        o->SetPos(at, false, false);
        return o;
    }
    std::unique_ptr<CZRThreadManager> scheduler;
};

}  // namespace player_explore_test

using player_explore_test::ExploreSpread;

TEST_F(ExploreSpread, SharedViewExploresAroundTheObjectsOfBothPlayers) {
    Unit(1, TPoint{1000, 1000}, 300);
    Unit(0, TPoint{3000, 3000}, 300);
    Unit(2, TPoint{2000, 600}, 300);
    Unit(1, TPoint{600, 3000}, 300, kMapObjTemplate);  // takes no part in exploration
    // The objects' own players may have explored their places; player 3 has seen nothing.
    const TPoint own{3000, 3000}, shared{1000, 1000}, other{2000, 600}, templ{600, 3000};
    // Without this the later expectation could pass on ground that was explored from the start.
    ASSERT_FALSE(IsExplored(shared, 3));

    ExploreFromObjects(3, 1u << 1);
    EXPECT_TRUE(IsExplored(shared, 3));
    EXPECT_FALSE(IsExplored(own, 3));   // player 3 has no objects of its own there
    EXPECT_FALSE(IsExplored(other, 3));  // player 2 shares nothing
    EXPECT_FALSE(IsExplored(templ, 3));

    // A rectangle that cuts a cell: only objects standing inside it count.
    ExploreAroundObjects(TRect{0, 0, 1900, 1000}, 1u << 2, 1u << 4);
    // The unit stands at x = 2000, beyond the right edge of 1900; the next call moves that edge to
    // 2100 and takes it in.
    EXPECT_FALSE(IsExplored(other, 4));
    ExploreAroundObjects(TRect{0, 0, 2100, 1000}, 1u << 2, 1u << 4);
    EXPECT_TRUE(IsExplored(other, 4));
    // Player 1's unit stands inside the rectangle, but its bit is not in the player mask.
    EXPECT_FALSE(IsExplored(shared, 4));
}
