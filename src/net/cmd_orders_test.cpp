// A player's orders as commands: the command classes run the game's order rules on the
// player's selection, also through the pump (over the dispatch tests' world).
#include "net/cmd_classes.h"

#include "game/orders/obj_dispatch_test_util.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/cmd_pump.h"

#include <gtest/gtest.h>

#include <vector>

namespace obj_dispatch_test {

// The network's command classes, installed before the dispatch world's registry reads its
// descriptions.
struct TNetClassesFirst {
    TNetClassesFirst() { GetWorld().Ports().commands.Install(&NetCmdClasses()); }
    ~TNetClassesFirst() { GetWorld().Ports().commands.Remove(&NetCmdClasses()); }
};

class CmdOrders : private TNetClassesFirst, public Dispatch {};

// A command-bar order splits the refiltered selection into groups, each spread around its own
// centre: two far-apart units both head for the point itself, a dead one takes no part.
TEST_F(CmdOrders, ACommandBarOrderDispatchesEachGroupAroundItsOwnCentre) {
    ResetBasicGame();
    CZRPlayer* player = GetBasicGame().GetPlayer(0);
    ASSERT_NE(player, nullptr);
    CZRUnit* a = Unit("Trooper", {1000, 1000});
    CZRUnit* b = Unit("Trooper", {3000, 1000});
    CZRUnit* dead = Unit("Trooper", {1010, 1000});
    for (CZRUnit* u : {a, dead, b}) player->selection.Add(H(u));
    w.Run(10);
    dead->SetHealth(0);
    CZRCmdUI order;
    order.BindToPlayer(player);
    order.desc = Desc("move");
    order.x = 2000;
    order.y = 2000;
    order.target = kNoDispatchTarget;
    order.Execute();
    EXPECT_EQ(player->selection.GetHandles(), (std::vector<uint16_t>{H(a), H(b)}));
    EXPECT_EQ(QueuedPoint(a, "move"), (TPoint{2000, 2000}));
    EXPECT_EQ(QueuedPoint(b, "move"), (TPoint{2000, 2000}));
    EXPECT_FALSE(Queued(dead, "move"));
    w.ClearObjects();
    ResetBasicGame();
}

// The whole road of a right click: the order waits in the pump, runs at the next tick on the
// player's selection, and the units walk there keeping their formation.
TEST_F(CmdOrders, ARightClickThroughThePumpBringsTheGroupToItsDestination) {
    w.UseTileFinder();
    ResetBasicGame();
    const std::vector<TPoint> starts = {{1000, 1000}, {1040, 1000}, {1000, 1040}, {1040, 1040}};
    std::vector<CZRUnit*> units;
    CZRPlayer* player = GetBasicGame().GetPlayer(0);
    ASSERT_NE(player, nullptr);
    for (TPoint p : starts) {
        units.push_back(Unit("Marcher", p));
        player->selection.Add(H(units.back()));
    }
    w.Run(10);
    auto* order = new CZRCmdDefault;
    order->BindToPlayer(player);
    order->x = 1600;
    order->y = 1300;
    order->target = kNoDispatchTarget;
    CZRCmdPump pump;
    ASSERT_TRUE(pump.AddPendingCommand(order));
    pump.Tick();  // pending -> current
    EXPECT_FALSE(Queued(units[0], "move"));
    pump.Tick();  // runs
    // The centre is (1020, 1020): every unit keeps its offset from it.
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Queued(units[i], "move"));
        EXPECT_TRUE(units[i]->TestUnitFlags(kUnitCommanded));
    }
    w.Run(20000);
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(units[i]->GetPos(), (TPoint{starts[i].x + 580, starts[i].y + 280}));
    }
    w.ClearObjects();
    ResetBasicGame();
}

// A cancel takes a queued command out only for the object's owner or a player the owner shares
// control with; another player's cancel naming the same object and id changes nothing.
TEST_F(CmdOrders, OnlyTheOwnerOrASharedControllerCancelsAQueuedCommand) {
    ResetBasicGame();
    CZRPlayer* owner = GetBasicGame().GetPlayer(0);
    CZRPlayer* other = GetBasicGame().GetPlayer(1);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(other, nullptr);
    CZRUnit* a = Unit("Trooper", {1000, 1000});
    owner->selection.Add(H(a));
    w.Run(10);
    for (int32_t x : {2000, 3000}) {
        CZRCmdUI order;
        order.BindToPlayer(owner);
        order.desc = Desc("move");
        order.x = x;
        order.y = 1000;
        order.target = kNoDispatchTarget;
        order.Execute();
    }
    ASSERT_EQ(a->GetCmdCount(), 2);
    const uint32_t id = a->GetCommand(1)->GetId();
    auto cancel = [&](CZRPlayer* by) {
        CZRCmdCancelCmd c;
        c.BindToPlayer(by);
        c.target = H(a);
        c.cmdId = static_cast<int32_t>(id);
        c.Execute();
        return a->GetCmdCount();
    };
    EXPECT_EQ(cancel(other), 2);
    owner->SetRelation(*other, owner->GetRelation(1) | kRelationSharedControl);
    EXPECT_EQ(cancel(other), 1);
    EXPECT_EQ(cancel(owner), 1);  // already gone: nothing to cancel
    w.ClearObjects();
    ResetBasicGame();
}

}  // namespace obj_dispatch_test
