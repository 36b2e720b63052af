#include "session/basic_game.h"

#include "engine/core/log.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "object/threadable.h"
#include "script/game/env_natives.h"
#include "script/game/script_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_base_test {

class GameBase : public ::testing::Test {
protected:
    void SetUp() override {
        GetWorld().ResetState();
        ResetBasicGame();
        ResetHandleTable();
        GameStopTick() = 0;
    }
    void TearDown() override {
        ResetBasicGame();
        GetWorld().ResetState();
        ResetHandleTable();
        GameStopTick() = 0;
    }
};

int32_t g_Shown = 0, g_Hidden = 0;
int32_t ShowDialog() { return ++g_Shown, 7; }
int32_t HideDialog() { return ++g_Hidden, 9; }
std::vector<int32_t> g_Races;
void SetupRace(int32_t race) { g_Races.push_back(race); }

TEST_F(GameBase, ANewGameHasNoCurrentPlayerNoMapAndItsThreeSchedulers) {
    EXPECT_EQ(GetCurrentGame(), nullptr);
    CZRBasicGame& game = GetBasicGame();
    EXPECT_EQ(GetCurrentGame(), &game);
    EXPECT_EQ(game.GetCurrentPlayer(), nullptr);
    EXPECT_EQ(game.mapLoaded, 0);
    EXPECT_EQ(game.gameOver, 0);
    EXPECT_FALSE(game.IsPaused());
    for (int i = 0; i < 3; ++i) ASSERT_NE(game.GetScheduler(i), nullptr);
    EXPECT_EQ(game.GetScheduler(3), nullptr);
    // Only the synchronised scheduler folds into the "threads" hash word.
    EXPECT_EQ(game.GetScheduler(0)->GetChecksumWord(), &game.Hashes().threads);
    EXPECT_EQ(game.GetScheduler(1)->GetChecksumWord(), nullptr);
    EXPECT_EQ(game.GetScheduler(2)->GetChecksumWord(), nullptr);
    EXPECT_EQ(game.Clock().GetDriven().sync, game.GetScheduler(0));
    EXPECT_EQ(game.Clock().GetDriven().ui, game.GetScheduler(1));
    // Not the process's schedulers until the game is set up.
    EXPECT_EQ(GetGameScheduler(0), nullptr);
    game.InstallSchedulers();
    EXPECT_EQ(GetGameScheduler(0), game.GetScheduler(0));
    EXPECT_EQ(GetGameScheduler(2), game.GetScheduler(2));
    game.DeleteSchedulers();
    EXPECT_EQ(GetGameScheduler(0), nullptr);
    EXPECT_EQ(game.GetScheduler(0), nullptr);
    EXPECT_EQ(game.Clock().GetDriven().sync, nullptr);
}

TEST_F(GameBase, SetPausedPausesOnceAndNotAfterTheGameIsDecided) {
    CZRBasicGame& game = GetBasicGame();
    game.hooks.showPausedDialog = ShowDialog;
    game.hooks.hidePausedDialog = HideDialog;
    g_Shown = g_Hidden = 0;
    EXPECT_EQ(game.SetPaused(1), 7);
    EXPECT_TRUE(game.IsPaused());
    EXPECT_EQ(game.SetPaused(5), 5);  // already paused: no second dialog
    EXPECT_EQ(g_Shown, 1);
    EXPECT_EQ(game.SetPaused(0), 9);
    EXPECT_FALSE(game.IsPaused());
    EXPECT_EQ(game.SetPaused(0), 0);
    EXPECT_EQ(g_Hidden, 1);

    game.gameOver = 1;
    EXPECT_EQ(game.SetPaused(1), 0);
    EXPECT_FALSE(game.IsPaused());
    game.playingDemo = true;  // a recorded game may still be paused
    EXPECT_EQ(game.SetPaused(1), 7);
    EXPECT_TRUE(game.IsPaused());
}

TEST_F(GameBase, CurrentPlayerCommandIdsAndMarkColours) {
    CZRBasicGame& game = GetBasicGame();
    game.hooks.setupForRace = SetupRace;
    g_Races.clear();
    GetWorld().State().players[5].race = 1;
    EXPECT_TRUE(game.SetCurrentPlayer(5));
    EXPECT_EQ(game.GetCurrentPlayer(), &GetWorld().State().players[5]);
    EXPECT_EQ(game.GetLocalPlayerIndex(), 5);
    EXPECT_EQ(g_Races, std::vector<int32_t>{1});
    for (int32_t bad : {-1, 16, 1000}) {
        EXPECT_FALSE(game.SetCurrentPlayer(bad));
        EXPECT_EQ(game.GetCurrentPlayer(), &GetWorld().State().players[5]);
    }
    EXPECT_EQ(g_Races.size(), 1u);

    EXPECT_EQ(game.NextCmdId(), 0u);
    EXPECT_EQ(game.NextCmdId(), 1u);
    EXPECT_EQ(game.NextCmdId(), 2u);
    game.ResetForStart();
    EXPECT_EQ(game.NextCmdId(), 0u);

    for (int32_t season : {0, 1, 2, 3, 4}) {
        game.gameDesc.season = season;
        EXPECT_EQ(game.GetNeutralMarkColor(), season == 3 ? 0x2FEF : 0x7FFF) << season;
    }
    EXPECT_EQ(game.GetSpeakerMarkColor(), 0x03E0);
    EXPECT_EQ(game.GetAttachedMarkColor(), 0x7FE0);
}

// The start resets the hashes (the scheduler folds into the fresh "threads" word), frees the
// handles still in use with one line each, and clears the stop tick.
TEST_F(GameBase, ResetForStartClearsHashesHandlesAndTheStopTick) {
    static std::vector<std::string> s_Lines;
    s_Lines.clear();
    DebugOutputSink old = SetDebugOutputSink([](const char* t) { s_Lines.emplace_back(t); });
    CZRBasicGame& game = GetBasicGame();
    game.Hashes().slots = 5;
    game.Hashes().threads = 6;
    GameStopTick() = 12;
    int dummy = 0;
    const uint32_t handle = AllocSyncHandle(&dummy);
    ASSERT_NE(handle, 0u);
    game.ResetForStart();
    SetDebugOutputSink(old);
    EXPECT_EQ(game.Hashes().Combined(), 0u);
    EXPECT_EQ(GameStopTick(), 0u);
    EXPECT_EQ(GetHandleObject(handle), nullptr);
    size_t leaks = 0;
    for (const std::string& l : s_Lines) leaks += l.find("Handle leak") != std::string::npos;
    EXPECT_EQ(leaks, 1u);
    EXPECT_EQ(game.GetScheduler(0)->GetChecksumWord(), &game.Hashes().threads);
}

TEST_F(GameBase, TeamPlayersAreTheAlliesWithACeaseFireBothWays) {
    CZRBasicGame& game = GetBasicGame();
    CZRPlayer* p = GetWorld().State().players;
    for (int i : {0, 2, 3, 4, 9}) p[i].allied = 1;
    // 0 and 2: both ways; 0 and 3: only one way; 4: allied flag but at war; 9: beyond player 7.
    p[0].SetRelation(p[2], kRelationAllied);
    p[2].SetRelation(p[0], kRelationAllied);
    p[0].SetRelation(p[3], kRelationAllied);
    p[0].SetRelation(p[9], kRelationAllied);
    p[9].SetRelation(p[0], kRelationAllied);
    std::vector<int32_t> team;
    game.GetTeamPlayers(0, &team);
    EXPECT_EQ(team, (std::vector<int32_t>{0, 2}));
    team.clear();
    p[0].allied = 0;
    game.GetTeamPlayers(0, &team);
    EXPECT_EQ(team, std::vector<int32_t>{0});
}

// The module list: 45 callbacks with the environment store's natives and the computer-player,
// freedom and end-of-game natives at their fixed places; the two modules that register nothing
// keep their places.
TEST(ScriptModuleList, FixedPlacesOfTheGameBaseModules) {
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    ASSERT_EQ(count, kScriptModuleCount);
    ASSERT_EQ(count, 45u);
    EXPECT_EQ(modules[21], &RegisterEnvironmentFunctions);
    EXPECT_EQ(modules[44], &RegisterMiscScriptFunctions);
    EXPECT_EQ(modules[2], modules[15]);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(modules[i], nullptr) << i;
        if (i != 21) {
            EXPECT_NE(modules[i], &RegisterEnvironmentFunctions) << i;
        }
        if (i != 44) {
            EXPECT_NE(modules[i], &RegisterMiscScriptFunctions) << i;
        }
    }
}

// Defeat and victory: a loss leaves the others playing until the players left form one allied
// group, who then win; a win makes the winner's team win and every other player lose. Players
// beyond 7 and players no longer playing are left alone. Once no human player plays, the game
// time stands still after the current tick.
TEST_F(GameBase, PlayersLoseAndTeamsWinUntilTheGameIsDecided) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, bool>> leaves;  // (player, lose) in order
        std::vector<int32_t> status;                   // players 0..3 afterwards
        int32_t over;
        bool stopped;
    };
    // Player 0 is human, 1..3 computers; 1 and 2 are allies; 9 plays but takes no part.
    const Case cases[] = {
        {"one of three sides loses", {{3, true}}, {1, 1, 1, 2}, 0, false},
        {"the allies are left", {{3, true}, {0, true}}, {2, 3, 3, 2}, 1, true},
        {"a player wins for its team", {{2, false}}, {2, 3, 3, 2}, 1, true},
        {"the human wins", {{0, false}}, {3, 2, 2, 2}, 1, true},
        {"a second leave of a decided player changes nothing", {{0, false}, {1, true}, {0, true}}, {3, 2, 2, 2}, 1, true},
        {"player 9 takes no part", {{9, true}}, {1, 1, 1, 1}, 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        CZRBasicGame& game = GetBasicGame();
        CZRPlayer* p = GetWorld().State().players;
        for (int32_t i = 0; i < 16; ++i) p[i].Init(i);
        for (int32_t i : {0, 1, 2, 3, 9}) p[i].status = kPlayerInGame;
        p[0].kind = kPlayerHuman;
        for (int32_t i : {1, 2, 3, 9}) p[i].kind = kPlayerComputer;
        p[1].allied = p[2].allied = 1;
        p[1].SetRelation(p[2], kRelationAllied);
        p[2].SetRelation(p[1], kRelationAllied);
        GameStopTick() = 77;
        for (const auto& [player, lose] : c.leaves) game.PlayerLeaves(player, lose);
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(p[i].status, c.status[i]) << c.what << ": player " << i;
        EXPECT_EQ(p[9].status, kPlayerInGame) << c.what;
        EXPECT_EQ(game.gameOver, c.over) << c.what;
        EXPECT_EQ(GameStopTick(), c.stopped ? game.Clock().GetTickCount() : 77u) << c.what;
    }
}


// What the end of a game tells the interface, the front end and the computer players.
struct TEndCalls {
    std::vector<std::string> lines;  // "player:text"
    int32_t menus = 0, cancels = 0, profiles = 0;
    uint32_t profileRecord = 99;
    std::vector<int32_t> deletedAI;
};
TEndCalls g_End;
void SetLine(int32_t player, const char* text, int32_t) { g_End.lines.push_back(std::to_string(player) + ":" + text); }
void OpenMenu() { ++g_End.menus; }
void CancelCmd() { ++g_End.cancels; }
void AddProfile(const CZRPlayerStats& r) {
    ++g_End.profiles;
    g_End.profileRecord = r.player_id;
}
struct TRecordingAI : IZRComputerPlayer {
    void DeletePlayerAI(int32_t player) override { g_End.deletedAI.push_back(player); }
};

// The local player's side of the end: two allies against one; and the last human losing to two
// computer players of different teams (no winner, their computer players stopped, the game time
// standing still, the fog off). Players 8 to 15 are never touched.
TEST_F(GameBase, TheEndOfTheGameAsTheLocalPlayerSeesIt) {
    TRecordingAI ai;
    TZRPortScope<IZRComputerPlayer> scope(GetWorld().Ports().ai, &ai);
    auto setUp = [&](bool alliesWithHuman) -> CZRBasicGame& {
        SetUp();
        g_End = TEndCalls{};
        CZRBasicGame& game = GetBasicGame();
        game.hooks.setTeamStatusLine = SetLine;
        game.hooks.openEndGameMenu = OpenMenu;
        game.hooks.cancelPendingCmd = CancelCmd;
        game.hooks.addGameToProfile = AddProfile;
        CZRPlayer* p = GetWorld().State().players;
        for (int32_t i = 0; i < 16; ++i) {
            p[i].Init(i);
            p[i].name = "P" + std::to_string(i + 1);
            game.Stats().GetRecord(i).player_id = static_cast<uint32_t>(i);
        }
        for (int32_t i : {0, 1, 2, 8}) p[i].status = kPlayerInGame;
        p[0].kind = kPlayerHuman;
        for (int32_t i : {1, 2, 8}) p[i].kind = kPlayerComputer;
        if (alliesWithHuman) {
            p[0].allied = p[1].allied = 1;
            p[0].SetRelation(p[1], kRelationAllied);
            p[1].SetRelation(p[0], kRelationAllied);
        }
        EXPECT_TRUE(game.SetCurrentPlayer(0));
        return game;
    };

    {
        CZRBasicGame& game = setUp(true);
        CZRPlayer* p = GetWorld().State().players;
        game.PlayerLeaves(2, true);
        EXPECT_EQ(p[0].status, 3);
        EXPECT_EQ(p[1].status, 3);
        EXPECT_EQ(p[2].status, 2);
        EXPECT_EQ(p[8].status, kPlayerInGame);
        EXPECT_EQ(game.gameOver, 1);
        EXPECT_EQ(g_End.lines, (std::vector<std::string>{"0:You won.", "1:You won."}));
        EXPECT_EQ(g_End.menus, 1);
        EXPECT_EQ(g_End.cancels, 1);
        EXPECT_EQ(g_End.profiles, 1);
        EXPECT_EQ(g_End.profileRecord, 0u);
        EXPECT_EQ(game.Stats().GetRecord(2).lost, 1);
        EXPECT_EQ(game.Stats().GetRecord(0).lost, 0);
        // Their computer players stop with the game: the loser's and the allied winner's.
        EXPECT_EQ(g_End.deletedAI, (std::vector<int32_t>{2, 0, 1}));
        // No human plays any more: time stands still and the fog is gone.
        EXPECT_EQ(GameStopTick(), game.Clock().GetTickCount());
        EXPECT_TRUE(game.IsFogOff());
    }
    {
        CZRBasicGame& game = setUp(false);
        CZRPlayer* p = GetWorld().State().players;
        GameStopTick() = 77;
        game.PlayerLeaves(0, true);
        EXPECT_EQ(p[0].status, 2);
        EXPECT_EQ(p[1].status, kPlayerInGame);
        EXPECT_EQ(p[2].status, kPlayerInGame);
        EXPECT_EQ(p[8].status, kPlayerInGame);
        EXPECT_TRUE(g_End.lines.empty());
        EXPECT_EQ(g_End.menus, 1);
        EXPECT_EQ(game.gameOver, 1);
        EXPECT_EQ(g_End.deletedAI, (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(GameStopTick(), game.Clock().GetTickCount());
        EXPECT_TRUE(game.IsFogOff());
        // The game over is told once: a later decision between the others changes nothing here.
        game.PlayerLeaves(1, true);
        EXPECT_EQ(p[2].status, 3);
        EXPECT_EQ(g_End.menus, 1);
    }
    {
        // In an adventure the fog stays as it is.
        CZRBasicGame& game = setUp(false);
        game.adventure = true;
        game.PlayerLeaves(0, true);
        EXPECT_FALSE(game.IsFogOff());
        EXPECT_EQ(g_End.profiles, 0);
    }
}

}  // namespace game_base_test
