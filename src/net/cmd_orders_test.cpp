// A player's orders as commands: the command classes run the game's order rules on the
// player's selection, also through the pump (over the dispatch tests' world).
#include "net/cmd_classes.h"

#include "game/objects/map_obj.h"
#include "game/objects/item.h"

#include "game/orders/obj_dispatch_test_util.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/cmd_pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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


// Every kind of order a peer can send is held against what that peer commands: aimed at another
// player's unit (in the sender's selection, as giver, as the owner of an item, as the unit of a
// cancel), it leaves that unit's queue, owner, visibility and items as they were. The orders that
// act on objects do act when the unit's own player sends them, so the table is not vacuous.
TEST_F(CmdOrders, NoOrderOfAnyKindCommandsAnotherPlayersObjects) {
    struct TTarget {
        CZRUnit* victim;     // player 0's
        CZRUnit* own;        // the sender's unit, a taker
        CZRUnit* hero;       // the sender's hero
        uint16_t item;       // carried by the victim
    };
    struct TRow {
        int32_t classIndex;
        bool acts;  // the owner's order changes the unit
        std::function<void(CZRCmdBase*, const TTarget&)> fill;
    };
    auto user = [](CZRCmdBase* c, uint16_t target) {
        auto* u = static_cast<CZRCmdUser*>(c);
        u->x = 2000;
        u->y = 1000;
        u->target = target;
    };
    const std::vector<TRow> rows = {
        {0, true, [&](CZRCmdBase* c, const TTarget&) {
             user(c, kNoDispatchTarget);
             static_cast<CZRCmdUI*>(c)->desc = Desc("move");
         }},
        {1, true, [&](CZRCmdBase* c, const TTarget&) { user(c, kNoDispatchTarget); }},
        {2, true, [&](CZRCmdBase* c, const TTarget& t) {
             auto* cancel = static_cast<CZRCmdCancelCmd*>(c);
             cancel->target = H(t.victim);
             cancel->cmdId = static_cast<int32_t>(t.victim->GetCommand(t.victim->GetCmdCount() - 1)->GetId());
         }},
        {3, false, [](CZRCmdBase* c, const TTarget&) { static_cast<CZRCmdSetSpeed*>(c)->speed = 5; }},
        {4, false, nullptr},
        {5, false, [&](CZRCmdBase* c, const TTarget& t) { static_cast<CZRCmdSelAdd*>(c)->handle = H(t.victim); }},
        {6, false, [&](CZRCmdBase* c, const TTarget& t) { static_cast<CZRCmdSelRemove*>(c)->handle = H(t.victim); }},
        {7, false, [](CZRCmdBase* c, const TTarget&) { static_cast<CZRCmdSelShortcut*>(c)->number = 1; }},
        {8, false, [](CZRCmdBase* c, const TTarget&) { static_cast<CZRCmdSelSetNum*>(c)->number = 1; }},
        {9, false, [&](CZRCmdBase* c, const TTarget& t) {
             user(c, kNoDispatchTarget);
             static_cast<CZRCmdUseItem*>(c)->item = t.item;
         }},
        {10, true, [&](CZRCmdBase* c, const TTarget& t) {
             auto* give = static_cast<CZRCmdGiveItem*>(c);
             give->giver = H(t.victim);
             give->item = t.item;
             give->taker = kNoDispatchTarget;
             give->dest = TPoint{1200, 1200};
         }},
        {12, false, nullptr},
        {13, false, [](CZRCmdBase* c, const TTarget&) {
             auto* summon = static_cast<CZRCmdSummonObject*>(c);
             summon->playerNumber = 1;
             summon->point = TPoint{3000, 3000};
             summon->className = "Trooper";
         }},
        {14, false, [](CZRCmdBase* c, const TTarget&) { static_cast<CZRCmdMessage*>(c)->message = "hi"; }},
        {15, true, [&](CZRCmdBase* c, const TTarget&) {
             user(c, kNoDispatchTarget);
             static_cast<CZRCmdUIMultiple*>(c)->desc = Desc("move");
             static_cast<CZRCmdUIMultiple*>(c)->count = 2;
         }},
        {16, false, [](CZRCmdBase* c, const TTarget&) { static_cast<CZRChatMessage*>(c)->message = "hi"; }},
        {17, false, [](CZRCmdBase* c, const TTarget&) {
             auto* d = static_cast<CZRDiplomacyChange*>(c);
             d->player1 = 0;
             d->player2 = 1;
             d->relations = kRelationSharedControl;
         }},
        {18, false, nullptr},
        {19, false, nullptr},
        {20, false, [](CZRCmdBase* c, const TTarget&) { static_cast<CZRCmdConversation*>(c)->move = 0; }},
    };
    // "attach" through the command bar: the victim in the sender's selection, the sender's hero as
    // the target.
    const TRow attach{0, true, [&](CZRCmdBase* c, const TTarget& t) {
                          user(c, H(t.hero));
                          static_cast<CZRCmdUI*>(c)->desc = Desc("attach");
                      }};
    std::vector<const TRow*> all;
    for (const TRow& r : rows) all.push_back(&r);
    all.push_back(&attach);

    struct TState {
        std::vector<std::string> queue;
        int32_t player;
        bool hidden;
        CZRScriptObj* itemOwner;
        bool operator==(const TState&) const = default;
    };
    for (const TRow* row : all) {
        for (int32_t sender : {1, 0}) {
            SCOPED_TRACE(::testing::Message() << "class " << row->classIndex << (row == &attach ? " attach" : "")
                                              << " from player " << sender);
            ResetBasicGame();
            CZRPlayer* owner = GetBasicGame().GetPlayer(0);
            CZRPlayer* from = GetBasicGame().GetPlayer(sender);
            ASSERT_NE(owner, nullptr);
            ASSERT_NE(from, nullptr);
            // Player 0 shares control with nobody (an earlier order may have given it).
            for (int32_t p : {1, 2}) {
                CZRPlayer* other = GetBasicGame().GetPlayer(p);
                owner->SetRelation(*other, owner->GetRelation(p) & ~kRelationSharedControl);
            }
            TTarget t{Unit("Porter", {1000, 1000}, 0), Unit("Trooper", {1100, 1000}, sender),
                      Unit("Chief", {1050, 1000}, sender), 0};
            auto* item = new CZRItem(std::string("relic"));
            ASSERT_TRUE(t.victim->AddItem(item));
            t.item = static_cast<uint16_t>(item->GetHandle());
            w.Run(10);
            // Something to cancel; hidden, so that a use of its item would show it.
            for (int32_t x : {2000, 3000}) {
                CZRCmdUI order;
                order.BindToPlayer(owner);
                order.desc = Desc("move");
                order.x = x;
                order.y = 1000;
                order.target = kNoDispatchTarget;
                owner->selection.Clear();
                owner->selection.Add(H(t.victim));
                order.Execute();
            }
            owner->selection.Clear();
            t.victim->dwFlags |= kMapObjHidden;
            from->selection.Clear();
            from->selection.Add(H(t.victim));
            auto state = [&] {
                return TState{Queue(t.victim), t.victim->GetPlayer(), (t.victim->dwFlags & kMapObjHidden) != 0,
                              item->GetOwner()};
            };
            const TState before = state();
            std::unique_ptr<CZRCmdBase> cmd(NewCmdOfClass(row->classIndex));
            ASSERT_NE(cmd, nullptr);
            cmd->BindToPlayer(from);
            if (row->fill) row->fill(cmd.get(), t);
            cmd->Execute();
            if (sender == 1) {
                EXPECT_EQ(state(), before);
            } else if (row->acts) {
                EXPECT_NE(state(), before);
            }
            w.ClearObjects();
            ResetBasicGame();
        }
    }
}

}  // namespace obj_dispatch_test
