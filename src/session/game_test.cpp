// The demo game played headless from the shipped settings: the tick formula, repeatable state
// hashes, the frame's hold on drawing, ticks while paused, and nothing left after the end or after
// a failed start.
#include "session/game.h"

#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/colour_quant.h"
#include "game/buildings/settlement.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/units/feeder.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "scenario/conv_windows.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_setup.h"
#include "session/headless_game.h"
#include "session/player_data.h"

#include "session/session_test_util.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace game_test {

namespace fs = std::filesystem;

using session_test_util::Capture;
using session_test_util::CountLines;
std::vector<std::string>& g_Lines = session_test_util::CapturedLines();

uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

// A copy of the shipped content mounted as the root, the program's services and the game module.
class DemoGame : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_game_");
        g_Lines.clear();
        oldSink = SetDebugOutputSink(Capture);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    }
    void TearDown() override {
        SetGameMsClock(nullptr);
        if (started) StopGameProgram();
        session_test_util::ResetSessionProcess();
        // The shell keeps its host's hooks over a reset (the program installs them once).
        GetShell().host = TZRShellHost{};
        FreeMounts();
        SetDebugOutputSink(oldSink);
        fs::remove_all(root);
    }
    void StartProgram() {
        ASSERT_EQ(StartGameProgram(), nullptr);
        started = true;
    }
    std::vector<TZRTickReport> Run(uint32_t ticks, uint32_t frameMs, uint64_t* frames = nullptr) {
        std::vector<TZRTickReport> reports;
        TZRHeadlessRun run;
        run.ticks = ticks;
        run.frameMs = frameMs;
        run.onTick = [&reports](const TZRTickReport& t) { reports.push_back(t); };
        EXPECT_EQ(RunHeadlessGame(run, frames), nullptr);
        return reports;
    }
    // Nothing of a game is left: no game object, map, mounts of the game, schedulers or handles.
    void ExpectNothingLeft(const char* what) {
        EXPECT_EQ(GetCurrentGame(), nullptr) << what;
        EXPECT_EQ(GetWorld().GetMap(), nullptr) << what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(GetGameScheduler(i), nullptr) << what;
        size_t length = 0;
        EXPECT_FALSE(FindMount("CurrentGame/", nullptr, &length) && length == 12) << what;
        EXPECT_FALSE(FindMount("CurrentMap/", nullptr, &length) && length == 11) << what;
        EXPECT_EQ(session_test_util::CountHandleLeaks(), 0u) << what;
    }

    fs::path root;
    DebugOutputSink oldSink = nullptr;
    bool started = false;
};

// Whatever the frame length, tick k begins when the game time has reached the end of tick k - 1:
// (k - 1) x 150 ms of game time at the normal speed, and ticks come one per 150 ms of real time.
TEST_F(DemoGame, TheDemoRunFollowsTheTickFormula) {
    StartProgram();
    for (uint32_t frameMs : {20u, 50u, 150u, 149u}) {
        uint64_t frames = 0;
        const std::vector<TZRTickReport> reports = Run(20, frameMs, &frames);
        ASSERT_EQ(reports.size(), 20u) << frameMs;
        for (uint32_t k = 1; k <= 20; ++k) {
            EXPECT_EQ(reports[k - 1].tick, k) << frameMs;
            EXPECT_EQ(reports[k - 1].gameTime, (k - 1) * 150) << "tick " << k << ", frames of " << frameMs;
        }
        // Tick 1 begins 1 ms after the start, each later one 150 ms after the one before.
        const uint64_t expected = (19 * 150 + 1 + frameMs - 1) / frameMs;
        EXPECT_GE(frames + 1, expected) << frameMs;
        EXPECT_LE(frames, expected + 2) << frameMs;
        ExpectNothingLeft("after a run");
    }
    // The local player entered the game and the console showed the version.
    EXPECT_EQ(CountLines("Tarnquill version 1.009"), 0u);  // the console is not the log
    ASSERT_FALSE(GetWorld().Console().Lines().empty());
    EXPECT_EQ(GetWorld().Console().Lines().front(), "Tarnquill version 1.009");
}

// Two runs of the same settings pass through the same states: every tick's hashes and the
// objects' checksum agree, and the state does change from tick to tick.
TEST_F(DemoGame, TwoStraightRunsGiveIdenticalHashes) {
    StartProgram();
    const std::vector<TZRTickReport> first = Run(40, 50);
    const std::vector<TZRTickReport> second = Run(40, 30);
    ASSERT_EQ(first.size(), 40u);
    ASSERT_EQ(second.size(), 40u);
    size_t changes = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        for (const TStateHashWord& w : kStateHashWords)
            EXPECT_EQ(first[i].hashes.*w.word, second[i].hashes.*w.word) << w.name << " at tick " << first[i].tick;
        EXPECT_EQ(first[i].objects, second[i].objects) << "tick " << first[i].tick;
        if (i && first[i].hashes.Combined() != first[i - 1].hashes.Combined()) ++changes;
    }
    EXPECT_GT(changes, 30u);
}

// The game installs the exploration: the objects' sight has explored the ground round the
// players' towns and nothing else, IsExplored answers per player from the map's exploration, and
// after the game nothing answers for a map that is gone.
TEST_F(DemoGame, SightExploresAndIsExploredAnswersPerPlayer) {
    StartProgram();
    size_t explored[2] = {0, 0}, unexplored[2] = {0, 0}, disagreements = 0;
    TZRHeadlessRun run;
    run.ticks = 5;
    run.onTick = [&](const TZRTickReport& t) {
        CZRMap* map = GetCurrentMap();
        if (t.tick != 5 || !map || !map->GetExploration()) return;
        for (int32_t y = 64; y < 2048; y += 128)
            for (int32_t x = 64; x < 2048; x += 128)
                for (int32_t player = 0; player < 2; ++player) {
                    const bool e = IsExplored({x, y}, player);
                    if (e != map->GetExploration()->IsExplored({x, y}, player)) ++disagreements;
                    ++(e ? explored : unexplored)[player];
                }
    };
    ASSERT_EQ(RunHeadlessGame(run), nullptr);
    EXPECT_EQ(disagreements, 0u);
    for (int player = 0; player < 2; ++player) {
        EXPECT_GT(explored[player], 0u) << player;
        EXPECT_GT(unexplored[player], 0u) << player;
    }
    // Players above 7 see everything; without a game every point counts as explored again.
    EXPECT_TRUE(IsExplored({64, 64}, 8));
    EXPECT_TRUE(IsExplored({64, 64}, 0));
}

// The demo's economy runs: over a minute of game time every owned settlement produces (town halls
// gold, villages food), and the feeding chain holds the eating units and takes their food.
TEST_F(DemoGame, SettlementsProduceAndUnitsAreFed) {
    StartProgram();
    struct TStore {
        int32_t player, gold, food;
    };
    std::vector<TStore> first, last;
    std::map<const CZRUnit*, int32_t> foodAtStart;
    int32_t chain = 0, ate = 0;
    auto stores = [] {
        std::vector<TStore> out;
        CZRMap* map = GetCurrentMap();
        for (int32_t i = 0; map && i < map->GetSettlementCount(); ++i)
            if (auto* s = dynamic_cast<CZRSettlement*>(map->GetSettlement(i)))
                out.push_back({s->GetPlayer(), s->GetResource(0), s->GetResource(1)});
        return out;
    };
    auto feeder = [] { return dynamic_cast<CZRFeeder*>(GetCurrentMap()->GetFeeder()); };
    TZRHeadlessRun run;
    run.ticks = 420;  // 63 s: six production periods of 10 s, two food periods of 30 s
    run.onTick = [&](const TZRTickReport& t) {
        if (t.tick == 1) {
            first = stores();
            if (feeder())
                for (CZRUnit* u : feeder()->GetUnits()) foodAtStart[u] = u->GetFood();
        }
        if (t.tick != run.ticks) return;
        last = stores();
        if (!feeder()) return;
        chain = feeder()->GetChainSize();
        for (CZRUnit* u : feeder()->GetUnits()) {
            const auto it = foodAtStart.find(u);
            if (it != foodAtStart.end() && u->GetFood() < it->second) ++ate;
        }
    };
    ASSERT_EQ(RunHeadlessGame(run), nullptr);
    ASSERT_EQ(first.size(), last.size());
    size_t owned = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        if (last[i].player >= 14) continue;
        ++owned;
        EXPECT_TRUE(last[i].gold > first[i].gold || last[i].food > first[i].food)
            << "settlement " << i << " of player " << last[i].player << ": gold " << first[i].gold << " to " << last[i].gold
            << ", food " << first[i].food << " to " << last[i].food;
    }
    EXPECT_GE(owned, 3u);  // both town halls and the village taken in the opening
    EXPECT_GT(chain, 0);
    EXPECT_GT(ate, 0);
}

// Outside adventures the game start gives players 15 and 16 the colour table's last colour,
// whatever their slots said, with the shades made from it.
TEST_F(DemoGame, PlayersFifteenAndSixteenWearTheLastColourOfTheTable) {
    StartProgram();
    ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
    for (int32_t i = 13; i < 16; ++i) GetShell().settings->playerdata[i].color = 0x7C00;
    ASSERT_EQ(CreateGameForSettings(), nullptr);
    ASSERT_EQ(StartCurrentGame(), nullptr);
    CZRBasicGame* game = GetCurrentGame();
    ASSERT_NE(game, nullptr);
    const int32_t last = PlayerColorTo15(GetPlayerColor(kPlayerColorCount - 1));
    ASSERT_NE(last, 0x7C00);
    EXPECT_EQ(game->GetPlayer(13)->color, 0x7C00);  // player 14 keeps its slot's colour
    for (int32_t i = 14; i < 16; ++i) {
        const CZRPlayer* p = game->GetPlayer(i);
        EXPECT_EQ(p->color, last) << "player " << i + 1;
        uint16_t shades[kColorShadeCount];
        BuildColorShades(static_cast<uint16_t>(last), shades);
        EXPECT_TRUE(std::equal(std::begin(shades), std::end(shades), p->shades)) << "player " << i + 1;
    }
    EXPECT_EQ(game->End(), 0);
    EXPECT_EQ(game->DoneGame(), 0);
    SetBasicGame(nullptr);
}

// The frames of a single-player game, driven by hand: the first frames draw while the game time
// has not moved, the hold ends with the first frame after it moved; a paused game keeps its game
// time while the ticks and the command pump go on.
TEST_F(DemoGame, FramesHoldDrawingThenTickWhilePaused) {
    StartProgram();
    ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
    ASSERT_EQ(CreateGameForSettings(), nullptr);
    auto* game = dynamic_cast<CZRGameSingle*>(GetCurrentGame());
    ASSERT_NE(game, nullptr);
    g_Now = 5000;
    SetGameMsClock(FakeNow);
    ASSERT_EQ(StartCurrentGame(), nullptr);
    // Seeded from the settings' "syncseed" and "normalseed" (111 and 22) before the map loaded.
    EXPECT_EQ(game->NormalRandom().GetSeed(), 22u);
    EXPECT_TRUE(game->IsHoldingDrawing());
    ASSERT_NE(game->GetLocalPlayer(), nullptr);
    EXPECT_EQ(game->GetLocalPlayer()->status, kPlayerInGame);

    ASSERT_EQ(game->Play(), nullptr);
    EXPECT_TRUE(game->IsHoldingDrawing()) << "game time " << game->Clock().GetGameTime();
    while (game->Clock().GetGameTime() <= 1) {
        g_Now += 20;
        ASSERT_EQ(game->Play(), nullptr);
    }
    // The frame that moved the game time past 1 had already decided to draw; the next one drops the hold.
    ASSERT_EQ(game->Play(), nullptr);
    EXPECT_FALSE(game->IsHoldingDrawing());

    game->Pause(0);
    EXPECT_TRUE(game->IsPaused());
    const uint32_t pausedAt = game->Clock().GetGameTime();
    const uint32_t ticks = game->Clock().GetTickCount();
    for (int i = 0; i < 20; ++i) {
        g_Now += 50;
        ASSERT_EQ(game->Play(), nullptr);
    }
    EXPECT_EQ(game->Clock().GetGameTime(), pausedAt);
    EXPECT_GE(game->Clock().GetTickCount(), ticks + 6);
    game->Resume(0);
    for (int i = 0; i < 6; ++i) {
        g_Now += 50;
        ASSERT_EQ(game->Play(), nullptr);
    }
    EXPECT_GT(game->Clock().GetGameTime(), pausedAt);

    EXPECT_EQ(game->End(), 0);
    EXPECT_FALSE(game->IsHoldingDrawing());
    EXPECT_EQ(game->DoneGame(), 0);
    SetBasicGame(nullptr);
    ExpectNothingLeft("after End and DoneGame");
}

// A save held back by an open conversation until the run ends was never made: the run fails and
// names it rather than ending as if it had been saved.
TEST_F(DemoGame, ASaveHeldBackUntilTheEndFailsTheRun) {
    StartProgram();
    TZRHeadlessRun run;
    run.ticks = 5;
    run.saves = {{2, "held.sav"}};
    std::vector<std::string> failed;
    run.onSaveFailed = [&](size_t save, uint32_t tick, ErrName err) {
        failed.push_back(std::to_string(save) + " " + std::to_string(tick) + " " + err);
    };
    run.onTick = [](const TZRTickReport& t) {
        if (t.tick == 1) CreateConversationWindow(0, 0);
    };
    EXPECT_EQ(RunHeadlessGame(run), ERR_NOTREADY);
    EXPECT_EQ(failed, std::vector<std::string>{"0 2 NOTREADY"});
    EXPECT_FALSE(fs::exists(root / "held.sav"));
    DeleteAllConversationWindows();
}

// A start that fails while loading the map (its object list is missing) is undone: the mode loop
// answers the error and no manager, mount, scheduler or handle survives into the next game.
TEST_F(DemoGame, AFailedStartLeavesNothingBehind) {
    fs::remove(root / "games/Fordvale/Maps/Fordvale/map.obj.xml");
    StartProgram();
    TZRHeadlessRun run;
    run.ticks = 3;
    EXPECT_NE(RunHeadlessGame(run), nullptr);
    ExpectNothingLeft("after a failed start");
    EXPECT_EQ(GetGameScheduler(0), nullptr);
}

// A save the run asks for that fails ends the run at once with its error and names the save and
// its tick; a load that fails (also one whose game folder has gone, which a player would only see
// in a message box) ends it with the load's error and plays no tick.
TEST_F(DemoGame, AFailedSaveOrLoadEndsTheRunWithItsError) {
    StartProgram();
    TZRHeadlessRun run;
    run.ticks = 6;
    run.saves = {{2, "good.sav"}, {3, "no-such-folder/x.sav"}, {5, "never.sav"}};
    std::vector<std::string> failed;
    run.onSaveFailed = [&](size_t save, uint32_t tick, ErrName err) {
        failed.push_back(std::to_string(save) + " " + std::to_string(tick) + " " + err);
    };
    uint32_t last = 0;
    run.onTick = [&last](const TZRTickReport& t) { last = t.tick; };
    EXPECT_EQ(RunHeadlessGame(run), ERR_PATHNOTFOUND);
    EXPECT_EQ(failed, std::vector<std::string>{"1 3 PATHNOTFOUND"});
    EXPECT_EQ(last, 3u);
    EXPECT_TRUE(fs::exists(root / "good.sav"));
    EXPECT_FALSE(fs::exists(root / "never.sav"));
    ExpectNothingLeft("after a failed save");

    // The saved game names a game folder that is no longer there.
    fs::rename(root / "games/Fordvale", root / "games/Elsewhere");
    TZRHeadlessRun load;
    load.ticks = 6;
    load.loadFile = "good.sav";
    last = 0;
    load.onTick = [&last](const TZRTickReport& t) { last = t.tick; };
    ClearFailureNote();
    EXPECT_EQ(RunHeadlessGame(load), ERR_MAPNOTTHESAME);
    EXPECT_EQ(last, 0u);
    EXPECT_NE(FailureNote().find("games/Fordvale"), std::string::npos) << FailureNote();
    ExpectNothingLeft("after a failed load");
}

// A game saved after it ended loads with its time standing where the live game's stood and its
// clock running, so a run that loads it ends at its tick count instead of reporting the same tick
// for ever.
TEST_F(DemoGame, AGameSavedAfterItEndedLoadsAndTheRunEnds) {
    StartProgram();
    TZRHeadlessRun run;
    run.ticks = 8;
    run.saves = {{6, "over.sav"}};
    uint32_t endedAt = 0;
    run.onTick = [&](const TZRTickReport& t) {
        CZRBasicGame* game = GetCurrentGame();
        if (t.tick == 3 && game) game->PlayerLeaves(game->GetLocalPlayerIndex(), true);
        if (t.tick == 5) endedAt = t.gameTime;
        if (t.tick > 5) {
            EXPECT_EQ(t.gameTime, endedAt) << "live tick " << t.tick;
        }
    };
    ASSERT_EQ(RunHeadlessGame(run), nullptr);
    ASSERT_TRUE(fs::exists(root / "over.sav"));
    ASSERT_GT(endedAt, 0u);

    TZRHeadlessRun load;
    load.ticks = 20;
    load.loadFile = "over.sav";
    std::vector<uint32_t> ticks;
    load.onTick = [&](const TZRTickReport& t) {
        ticks.push_back(t.tick);
        // The time stands where the live game's stood when it was saved.
        EXPECT_EQ(t.gameTime, endedAt) << "loaded tick " << t.tick;
        EXPECT_TRUE(GetCurrentGame() && GetCurrentGame()->Clock().IsStopped());
        if (ticks.size() > 200) GetShell().leaveRequest = true;  // the fault: the same tick for ever
    };
    ASSERT_EQ(RunHeadlessGame(load), nullptr);
    ASSERT_FALSE(ticks.empty());
    EXPECT_LT(ticks.size(), 30u);
    EXPECT_EQ(ticks.back(), 20u);
}

// The played game's section of a saved game opens with "ZRGAME": anything else is refused before
// a byte of the game is read. Its replay records close it, except in an adventure, which saves an
// empty set in their place.
TEST_F(DemoGame, TheGameSectionsSignatureAndReplayRecords) {
    {
        CZRGameSingle bare;
        CZRPersistStreamLoad in;
        std::string bytes("\x06\0\0\0ZRGAMX", 10);
        in.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        EXPECT_EQ(PersistCatch([&] { bare.Persist(in); }), ERR_INVALIDFORMAT);
    }

    StartProgram();
    ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
    ASSERT_EQ(CreateGameForSettings(), nullptr);
    ASSERT_EQ(StartCurrentGame(), nullptr);
    CZRBasicGame& game = *GetCurrentGame();
    auto record = std::make_unique<CZRReplayTick>();
    record->tickExecTime = 150;
    game.Replays().Append(std::move(record));
    auto save = [&game] {
        CZRPersistStreamSave out;
        out.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { game.Persist(out); }), nullptr);
        return static_cast<CZRMemPersistPort*>(out.GetPort())->Bytes();
    };
    const std::string played = save();
    game.adventure = true;
    const std::string adventure = save();
    ASSERT_GT(played.size(), 18u);
    EXPECT_EQ(played.substr(0, 10), std::string("\x06\0\0\0ZRGAME", 10));
    // Count 0 and the saved time, where the played game has count 1, its record and the time.
    ASSERT_LT(adventure.size(), played.size());
    const std::string tail = adventure.substr(adventure.size() - 8);
    EXPECT_EQ(tail.substr(0, 4), std::string("\0\0\0\0", 4));
    EXPECT_EQ(played.substr(0, adventure.size() - 8), adventure.substr(0, adventure.size() - 8));
    EXPECT_EQ(played.substr(adventure.size() - 8, 4), std::string("\x01\0\0\0", 4));
    game.adventure = false;
    EXPECT_EQ(game.End(), 0);
    EXPECT_EQ(game.DoneGame(), 0);
    SetBasicGame(nullptr);
    ExpectNothingLeft("after saving the game's section");
}

// A restart ends the game and starts it again. An adventure whose profile holds no autosave
// starts anew from the unchanged settings and passes through the same states again; one whose
// autosave belongs to it is loaded from there instead. Other games never look for an autosave.
std::vector<std::string> g_Loads;
std::string ProfileFolder() { return "profiles/p1"; }
std::string AutosaveGamePath(const char*) { return "games/Fordvale"; }
ErrName FakeLoad(const char* path) {
    g_Loads.emplace_back(path);
    if (ErrName err = CreateGameForSettings()) return err;
    return StartCurrentGame();
}

TEST_F(DemoGame, RestartingAnAdventure) {
    const fs::path gameXml = root / "games/Fordvale/game.xml";
    std::string text;
    {
        std::ifstream in(gameXml, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find("adventure=\"0\"");
    ASSERT_NE(at, std::string::npos);
    std::ofstream(gameXml, std::ios::binary) << text.substr(0, at) + "adventure=\"1\"" + text.substr(at + 13);
    StartProgram();
    TZRShellHost& host = GetShell().host;
    host.profileFolder = ProfileFolder;
    host.readSavedGamePath = AutosaveGamePath;
    host.loadGame = FakeLoad;
    g_Loads.clear();

    auto run = [](uint32_t restartAt, uint32_t ticks) {
        std::vector<TZRTickReport> reports;
        bool restarted = false;
        TZRHeadlessRun r;
        r.ticks = ticks;
        r.onTick = [&](const TZRTickReport& t) {
            reports.push_back(t);
            if (!restarted && t.tick == restartAt) {
                restarted = true;
                GetShell().restartRequest = true;
            }
        };
        EXPECT_EQ(RunHeadlessGame(r), nullptr);
        return reports;
    };

    // No autosave: restarted once units have walked and fought, the second game's ticks are the
    // first game's again, every hash word and the objects' checksum.
    constexpr uint32_t kRestartAt = 60;
    std::vector<TZRTickReport> reports = run(kRestartAt, kRestartAt);
    ASSERT_EQ(reports.size(), 2 * kRestartAt);
    EXPECT_NE(reports[kRestartAt - 1].hashes.slots, reports[0].hashes.slots) << "nothing moved before the restart";
    for (uint32_t k = 0; k < kRestartAt; ++k) {
        const TZRTickReport& first = reports[k];
        const TZRTickReport& again = reports[kRestartAt + k];
        EXPECT_EQ(again.tick, k + 1);
        EXPECT_EQ(again.gameTime, first.gameTime);
        for (const TStateHashWord& w : kStateHashWords)
            EXPECT_EQ(again.hashes.*w.word, first.hashes.*w.word) << w.name << " at tick " << k + 1;
        EXPECT_EQ(again.objects, first.objects) << "objects at tick " << k + 1;
    }
    EXPECT_TRUE(g_Loads.empty());
    ExpectNothingLeft("after a restarted adventure");

    // The profile's autosave of this adventure is loaded.
    fs::create_directories(root / "profiles/p1");
    std::ofstream(root / "profiles/p1/autosave.adv") << "saved";
    reports = run(3, 8);
    EXPECT_EQ(g_Loads, std::vector<std::string>{"profiles/p1/autosave.adv"});
    EXPECT_EQ(reports.size(), 11u);
    ExpectNothingLeft("after an adventure restarted from its autosave");

    // Not an adventure: the autosave is not looked at.
    std::ofstream(gameXml, std::ios::binary) << text;
    g_Loads.clear();
    reports = run(3, 8);
    EXPECT_TRUE(g_Loads.empty());
    EXPECT_EQ(reports.size(), 11u);
}

}  // namespace game_test
