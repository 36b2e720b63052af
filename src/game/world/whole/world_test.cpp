#include "game/world/world.h"

#include "game/buildings/building_natives.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/settlement.h"
#include "game/map/exploration.h"
#include "game/units/feedback.h"
#include "game/world/ports/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace world_test {

// Without a session, the simulation sees a game with nothing set: normal speed and difficulty.
TEST(WorldPorts, TheNullSessionAnswersANormalGame) {
    ASSERT_FALSE(GetWorld().Ports().session.IsInstalled());
    EXPECT_EQ(GetWorld().Ports().session->GetSpeed(), 1000);
    EXPECT_EQ(GetWorld().Ports().session->GetDifficulty(), 1);
}

// Each world keeps its own parts and values, so two can stand side by side: a part made in one is
// empty in the other, Reset leaves the parts to their owners, and a world that goes deletes them.
TEST(WorldParts, EachWorldKeepsItsOwnPartsAndDeletesThemWhenItGoes) {
    struct TCounted {
        explicit TCounted(int* count) : alive(count) { ++*alive; }
        ~TCounted() { --*alive; }
        int* alive;
    };
    struct TOther {
        int value = 7;
    };
    int alive = 0;
    {
        CZRWorld one, two;
        one.Part<TCounted>() = std::make_unique<TCounted>(&alive);
        EXPECT_EQ(two.Part<TCounted>(), nullptr);
        EXPECT_EQ(one.Part<TOther>(), nullptr);
        two.Part<TOther>() = std::make_unique<TOther>();
        two.Part<TCounted>() = std::make_unique<TCounted>(&alive);
        EXPECT_EQ(alive, 2);
        EXPECT_NE(one.Part<TCounted>().get(), two.Part<TCounted>().get());
        EXPECT_EQ(two.Part<TOther>()->value, 7);

        one.Values().season = 2;
        one.Values().deferredErase = reinterpret_cast<CZRScriptObj*>(&alive);
        EXPECT_EQ(two.Values().season, 0);
        EXPECT_EQ(two.Values().deferredErase, nullptr);

        one.Reset();
        EXPECT_NE(one.Part<TCounted>(), nullptr);
        EXPECT_EQ(one.Values().season, 2);
        one.Values().deferredErase = nullptr;
    }
    EXPECT_EQ(alive, 0);
}

// What the subsystems keep per game (here: the installed exploration hooks and travel window, the
// settlements' and conversation marks' constants, the spell table) sits in the world that was
// current when it was set: another world holds none of it, the world's Reset leaves it to the
// resets of its owners, and those empty the current world's own.
bool ExploredNowhere(TPoint, int32_t) { return false; }
bool TravelWindowOpen() { return true; }

TEST(WorldParts, TheSubsystemsKeepTheirGameStateInTheCurrentWorld) {
    CZRWorld& current = GetWorld();
    CZRWorld other;
    SetExplorationHooks(TExplorationHooks{ExploredNowhere, nullptr});
    SetInnTravelWindow(TInnTravelWindow{TravelWindowOpen, nullptr});
    TSettlementConstants settlement;
    settlement.MinPopulation = 77;
    SetSettlementConstants(settlement);
    TZRFeedbackConstants marks;
    marks.update = 9;
    SetFeedbackConstants(marks);
    const TGlobalSpellTable& spells = GetGlobalSpellTable();

    ASSERT_NE(current.Part<TExplorationHooks>(), nullptr);
    EXPECT_EQ(current.Part<TExplorationHooks>()->isExplored, &ExploredNowhere);
    EXPECT_FALSE(IsExplored(TPoint{5, 5}, 0));
    ASSERT_NE(current.Part<TInnTravelWindow>(), nullptr);
    EXPECT_EQ(current.Part<TInnTravelWindow>()->isOpen, &TravelWindowOpen);
    ASSERT_NE(current.Part<TSettlementConstants>(), nullptr);
    EXPECT_EQ(current.Part<TSettlementConstants>()->MinPopulation, 77);
    EXPECT_EQ(GetFeedbackConstants().update, 9);
    EXPECT_EQ(current.Part<TGlobalSpellTable>().get(), &spells);

    EXPECT_EQ(other.Part<TExplorationHooks>(), nullptr);
    EXPECT_EQ(other.Part<TInnTravelWindow>(), nullptr);
    EXPECT_EQ(other.Part<TSettlementConstants>(), nullptr);
    EXPECT_EQ(other.Part<TZRFeedbackConstants>(), nullptr);
    EXPECT_EQ(other.Part<TGlobalSpellTable>(), nullptr);

    // The world's Reset puts the settlements' constants back through their own reset, and leaves
    // the wiring the layers above installed.
    current.Reset();
    EXPECT_EQ(GetSettlementConstants().MinPopulation, TSettlementConstants{}.MinPopulation);
    EXPECT_EQ(current.Part<TExplorationHooks>()->isExplored, &ExploredNowhere);

    SetExplorationHooks(TExplorationHooks{});
    EXPECT_TRUE(IsExplored(TPoint{5, 5}, 0));
    SetInnTravelWindow(TInnTravelWindow{});
    SetFeedbackConstants(TZRFeedbackConstants{});
    ResetGlobalSpellTable();
    EXPECT_EQ(current.Part<TGlobalSpellTable>(), nullptr);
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
