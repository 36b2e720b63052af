// Real gates in path finding: the retrying path goes round a hostile gate that is shut and
// through a friendly one, and a unit is inside when its way to the central building crosses no
// gate.
#include "game/buildings/gate.h"

#include "game/buildings/gate_test_util.h"
#include "game/buildings/settlement.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_retry.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/units/unit.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

using buildingtest::World;

namespace gate_path_test_detail {

Entity g_WallGate;

// A wall at x 2000..2031 across the map with two gaps: y 1936..2063, where the gate stands, and
// y 2600..2727 to the south.
struct TWalledWorld {
    TWalledWorld() {
        w.UseRealSettlements();
        ResetPathGoals();
        GetWorld().SetPathfinder(new CZRTilePathfinder);
        g_WallGate = Entity{};
        g_WallGate.stateCount = 1;
        g_WallGate.states[0].exists = true;
        gatetest::AddPoint(g_WallGate, 0, -64, 5);
        gatetest::AddPoint(g_WallGate, 0, 64, 5);
        gatetest::ExtraEntities()["wallgate"] = &g_WallGate;
        gatetest::AddFiles(
            w, {{"extra/WallGate.sc.xml",
                 "<class id=\"WallGate\" cpp_class=\"CZRGate\" entity=\"wallgate\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
                 "<properties maxhealth=\"400\" sight=\"300\" radius=\"40\"/></class>"}});
        ZRGridPass& pass = w.map->GetPassGrid();
        for (int32_t y = 0; y < 8192; y += 16) {
            if ((y >= 1936 && y < 2064) || (y >= 2600 && y < 2728)) continue;
            pass.Set(2000, static_cast<uint32_t>(y), 1);
            pass.Set(2016, static_cast<uint32_t>(y), 1);
        }
        TSettlementInit init;
        init.player = 0;
        init.scriptClass = w.Class("Hall");
        w.map->GetOrCreateSettlement(0, init);
        hall = w.Spawn("Hall", {2600, 2000}, 0);
        gate = ZrCast<CZRGate>(w.Spawn("WallGate", {2016, 2000}, 0));
        hall->JoinSettlement(0);
        gate->JoinSettlement(0);
        w.Run(10);
    }
    ~TWalledWorld() {
        w.ClearObjects();
        GetWorld().SetPathfinder(nullptr);
        ResetPathGoals();
    }

    // The way a unit at `from` of the player would take to `to`: its length and the gates the
    // path crosses.
    std::pair<int32_t, size_t> Way(TPoint from, TPoint to, int32_t player) {
        auto* u = ZrCast<CZRUnit>(w.SpawnObj("Military", from, player));
        EXPECT_NE(u, nullptr);
        auto* path = new CZRPathRetry(u);
        path->SetDest(false, to.x, to.y, 0, 0, nullptr, false);
        CZRSPath* sp = path->GetStepPath();
        const std::pair<int32_t, size_t> way{sp ? sp->GetRemaining() : -1, path->GetGates().size()};
        delete path;
        delete u;
        return way;
    }

    World w;
    CZRBuilding* hall = nullptr;
    CZRGate* gate = nullptr;
};

}  // namespace gate_path_test_detail

using gate_path_test_detail::TWalledWorld;

TEST(CZRGatePath, AHostileShutGateIsSearchedRoundAndAFriendlyOneCrossed) {
    TWalledWorld t;
    ASSERT_NE(t.gate, nullptr);
    ASSERT_EQ(t.w.map->GetGates().size(), 1u);
    // A friend goes straight through the gap and its path lists the gate.
    const auto friendly = t.Way({1500, 2000}, {2500, 2000}, 0);
    EXPECT_GT(friendly.first, 900);
    EXPECT_LT(friendly.first, 1300);
    EXPECT_EQ(friendly.second, 1u);
    // An enemy goes round by the southern gap: the shut gate's passage was blocked for the search
    // and is open again afterwards.
    const auto hostile = t.Way({1500, 2000}, {2500, 2000}, 1);
    EXPECT_GT(hostile.first, 1400);
    EXPECT_EQ(hostile.second, 0u);
    EXPECT_EQ(t.w.map->GetPassGrid().Get(2016, 2000), 0u);
    EXPECT_TRUE(t.gate->GetSavedPass().empty());
    // Once the gate is fully open the enemy may pass too.
    t.gate->OpenNow();
    t.w.Run(2500);
    ASSERT_TRUE(t.gate->IsFullyOpen());
    const auto open = t.Way({1500, 2000}, {2500, 2000}, 1);
    EXPECT_LT(open.first, 1300);
    EXPECT_EQ(open.second, 1u);
}

TEST(CZRGatePath, AUnitIsInsideWhenItsWayToTheCentreCrossesNoGate) {
    TWalledWorld t;
    auto* outside = ZrCast<CZRUnit>(t.w.SpawnObj("Military", {1500, 2000}, 0));
    auto* inside = ZrCast<CZRUnit>(t.w.SpawnObj("Military", {3000, 2400}, 0));
    ASSERT_NE(outside, nullptr);
    ASSERT_NE(inside, nullptr);
    EXPECT_FALSE(t.gate->IsInside(outside));
    EXPECT_TRUE(t.gate->IsInside(inside));
    EXPECT_FALSE(t.gate->IsInside(nullptr));
    // The survey leaves the unit's own path alone.
    EXPECT_EQ(inside->GetPath(), nullptr);
}
