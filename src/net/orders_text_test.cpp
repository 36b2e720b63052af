/*
 * Checks the path from order text to commands on the shared command fixture. Good scripts are
 * parsed and single orders turned into commands, whose class, fields and player are then compared.
 * Bad scripts are compared by their exact error text, so a change of wording in ParseOrders must
 * be made here too.
 */
#include "net/orders_text.h"

#include "net/cmd_test_util.h"

#include <gtest/gtest.h>

using OrdersText = cmdtest::CmdFixture;

// The script mixes a comment line, a blank line, doubled spaces and a trailing comment, none of
// which yields an order: six lines give four orders. Orders that share a tick, as at 3 and 7, must
// be accepted.
TEST_F(OrdersText, OrdersBecomeTheSelectionAndRightClickCommands) {
    std::vector<TZROrder> orders;
    std::string error;
    ASSERT_TRUE(ParseOrders("# the west moves\n"
                            "3 select 1 2  3\n"
                            "\n"
                            "3 default 900 -560   # to the ford\n"
                            "7 deselect 2\n"
                            "7 default 10 20 4\n",
                            &orders, &error))
        << error;
    ASSERT_EQ(orders.size(), 4u);
    auto cmds = OrderCommands(orders[0], Player(1));
    ASSERT_EQ(cmds.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        auto* add = dynamic_cast<CZRCmdSelAdd*>(cmds[i].get());
        ASSERT_NE(add, nullptr);
        // Commands keep the order of the handles in the text: 1, 2, 3 at indexes 0, 1, 2.
        EXPECT_EQ(add->handle, i + 1);
        EXPECT_EQ(add->GetPlayerIndex(), 1);
        EXPECT_EQ(add->GetClassIndex(), 5);  // stamped: ready for the pump
    }
    cmds = OrderCommands(orders[1], Player(1));
    ASSERT_EQ(cmds.size(), 1u);
    auto* walk = dynamic_cast<CZRCmdDefault*>(cmds[0].get());
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(orders[1].tick, 3u);
    EXPECT_EQ(walk->x, 900);
    EXPECT_EQ(walk->y, -560);
    // No handle was written, so the target keeps its default of 0xFFFF; the order at index 3 does
    // name an object, 4.
    EXPECT_EQ(walk->target, 0xFFFF);
    EXPECT_EQ(walk->replace, 1);
    cmds = OrderCommands(orders[2], Player(0));
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_NE(dynamic_cast<CZRCmdSelRemove*>(cmds[0].get()), nullptr);
    cmds = OrderCommands(orders[3], Player(0));
    EXPECT_EQ(dynamic_cast<CZRCmdDefault*>(cmds[0].get())->target, 4);
}

// A command bar's order is a bar command of the named description for the selection, as a click on
// its button gives it; a name the registry does not know gives no command.
TEST_F(OrdersText, ABarOrderIsTheNamedCommandOfTheBar) {
    std::vector<TZROrder> orders;
    std::string error;
    ASSERT_TRUE(ParseOrders("9 bar d1\n9 bar no  such order\n", &orders, &error)) << error;
    ASSERT_EQ(orders.size(), 2u);
    // The name parses although the registry does not know it, since only OrderCommands asks the
    // registry. The doubled space in the script has become a single one.
    EXPECT_EQ(orders[1].name, "no such order");
    auto cmds = OrderCommands(orders[0], Player(1));
    ASSERT_EQ(cmds.size(), 1u);
    auto* bar = dynamic_cast<CZRCmdUI*>(cmds[0].get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->desc, registry.FindCmd("d1"));
    EXPECT_EQ(bar->replace, 1);
    EXPECT_EQ(bar->GetPlayerIndex(), 1);
    EXPECT_TRUE(OrderCommands(orders[1], Player(1)).empty());
}

TEST_F(OrdersText, ABadLineIsNamedAndNothingIsTaken) {
    // 4294967296 is one above the largest 32-bit tick and 65535 one above the largest handle. The
    // "7 walk" script fails on its third line after two good ones, which must be dropped as well.
    struct TCase {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 select 1", "line 1: \"0\" is not a tick number"},
        {"x select 1", "line 1: \"x\" is not a tick number"},
        {"4294967296 select 1", "line 1: \"4294967296\" is not a tick number"},
        {"5 select 1\n4 select 2", "line 2: tick 4 comes after tick 5"},
        {"5 select 1\n6 select 2\n7 walk", "line 3: unknown order \"walk\" (select, deselect, default or bar)"},
        {"5", "line 1: an order is missing after the tick"},
        {"5 attack 1", "line 1: unknown order \"attack\" (select, deselect, default or bar)"},
        {"5 select", "line 1: select needs at least one object handle"},
        {"5 deselect 65535", "line 1: \"65535\" is not an object handle"},
        {"5 select -1", "line 1: \"-1\" is not an object handle"},
        {"5 default 10", "line 1: default needs X Y and at most one object handle"},
        {"5 default 10 20 3 4", "line 1: default needs X Y and at most one object handle"},
        {"5 default 10 y", "line 1: default needs a map point X Y"},
        {"5 default 10 20 h", "line 1: \"h\" is not an object handle"},
        {"5 bar", "line 1: bar needs a command name"},
    };
    for (const TCase& c : cases) {
        // Fresh for each case, so nothing left by an earlier one can satisfy the checks.
        std::vector<TZROrder> orders;
        std::string error;
        EXPECT_FALSE(ParseOrders(c.text, &orders, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(orders.empty()) << c.text;
    }
}
