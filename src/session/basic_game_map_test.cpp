#include "session/basic_game_map.h"

#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/core/random.h"
#include "engine/files/compressed_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/player_bonus.h"
#include "game/buildings/settlement.h"
#include "game/map/decors.h"
#include "game/map/exploration.h"
#include "game/map/fog.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/movement/pathfinder.h"
#include "game/objects/map_obj.h"
#include "game/objects/seasons.h"
#include "game/units/feeder.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/units/warehouse.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "script/environment.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "session/basic_game.h"
#include "session/game_services.h"
#include "session/game_settings.h"
#include "session/game_setup.h"
#include "session/presentation.h"

#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace basic_game_map_test {

namespace fs = std::filesystem;

using session_test_util::Capture;
using session_test_util::CountLines;
std::vector<std::string>& g_Lines = session_test_util::CapturedLines();

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
// Replaces the first `from` of the file by `to`; false when the file does not hold it.
bool Edit(const fs::path& p, const std::string& from, const std::string& to) {
    std::string text = ReadText(p);
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    WriteText(p, text);
    return true;
}

// Records what the game asks the presentation to make, in order.
class CRecordingPresentation : public IZRPresentation {
public:
    bool CreateMapView() override { return Note("view", viewOk); }
    bool CreateConsole(int32_t x, int32_t y, int32_t lines) override {
        return Note("console " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(lines), true);
    }
    void DestroyConsole() override { Note("-console", true); }
    void DestroyMapView() override { Note("-view", true); }
    TRect GetDesktopRect() override { return TRect{0, 0, 1024, 768}; }
    void CreateViewWindow(const TRect& r) override {
        window = r;
        Note("window " + Rect(r), true);
    }
    TRect GetViewWindowRect() override { return window; }
    bool CreateHelpText(int32_t x, int32_t y) override {
        return Note("help " + std::to_string(x) + " " + std::to_string(y), true);
    }
    int32_t GetHelpTextHeight() override { return 16; }
    void MoveHelpText(int32_t x, int32_t y) override { Note("help at " + std::to_string(x) + " " + std::to_string(y), true); }
    void StartScrolling() override { Note("scrolling", true); }
    bool CreateZoomMap(int32_t value) override { return Note("zoom " + std::to_string(value), zoomOk); }
    void CreateStatusLine(int32_t x, int32_t y) override {
        Note("status " + std::to_string(x) + " " + std::to_string(y), true);
    }
    void DestroyZoomMap() override { Note("-zoom", true); }
    void DestroyStatusLine() override { Note("-status", true); }
    void DestroyViewWindow() override { Note("-window", true); }
    void DestroyHelpText() override { Note("-help", true); }
    void SetCursor(const char* name) override { Note(std::string("cursor ") + name, true); }
    void ShowMessage(const char* layout, const char* text) override {
        Note(std::string("message ") + layout + ": " + text, true);
    }

    static std::string Rect(const TRect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
    bool Note(const std::string& what, bool answer) {
        calls.push_back(what);
        return answer;
    }

    std::vector<std::string> calls;
    TRect window{0, 0, -1, -1};
    bool viewOk = true, zoomOk = true;
};

// A copy of the shipped content mounted as the root of the file layer, the game module started
// and a game initialised; each test changes the files it needs before it starts the game.
class GameMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_game_map_");
        game = root / "games/Fordvale";
        g_Lines.clear();
        oldSink = SetDebugOutputSink(Capture);
        session_test_util::ResetSessionProcess();
        GetDecorTable().Reset();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameModule(), nullptr);
        InstallCompressedOpener();
        presentation = CRecordingPresentation();
        SetPresentation(&presentation);
        SetGameMsClock([] { return 5000u; });
    }
    void TearDown() override {
        if (started) GetBasicGame().End();
        GetBasicGame().DoneGame();
        SetPresentation(nullptr);
        SetGameMsClock(nullptr);
        EndGameModule();
        RemoveCompressedOpener();
        session_test_util::ResetSessionProcess();
        GetDecorTable().Reset();
        FreeMounts();
        SetDebugOutputSink(oldSink);
        fs::remove_all(root);
    }

    // The shipped settings file (the game folder it names read through the mounts), tuned.
    std::unique_ptr<TZRBasicGameSettings> Settings() {
        std::unique_ptr<TZRBasicGameSettings> s;
        EXPECT_EQ(LoadSettingsFile("data/settings.xml", &s), nullptr);
        return s;
    }
    // InitGame and Start; the error of Start.
    ErrName StartGame(TZRBasicGameSettings* s) {
        CZRBasicGame& g = GetBasicGame();
        EXPECT_EQ(g.InitGame(), nullptr);
        started = true;
        return g.Start(s);
    }
    // End and DoneGame, then nothing of the game may be left.
    void EndGame() {
        CZRBasicGame& g = GetBasicGame();
        EXPECT_EQ(g.End(), 0);
        started = false;
        EXPECT_EQ(g.DoneGame(), 0);
        ExpectNothingLeft();
    }
    void ExpectNothingLeft() {
        CZRBasicGame& g = GetBasicGame();
        EXPECT_EQ(GetCurrentMap(), nullptr);
        EXPECT_EQ(g.GetFog(), nullptr);
        EXPECT_EQ(g.GetPlayerBonus(), nullptr);
        EXPECT_EQ(GetWorld().GetGlobalSpells(), nullptr);
        EXPECT_EQ(g_pPathfinder(), nullptr);
        EXPECT_EQ(GetUnitBonuses(), nullptr);
        EXPECT_EQ(g.mapLoaded, 0);
        EXPECT_FALSE(AreGameUnitServicesInstalled());
        // The view is projected flat again, not on the heights of whatever map comes next.
        EXPECT_EQ(GetViewTerrain(), nullptr);
        for (const char* prefix : {"CurrentGame/", "CurrentMap/"})
            for (int i = 0; i < GetMountCount(); ++i) EXPECT_STRNE(GetMountPrefix(i), prefix);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(GetGameScheduler(i), nullptr);
        EXPECT_EQ(session_test_util::CountHandleLeaks(), 0u) << (g_Lines.empty() ? "" : g_Lines.front());
    }

public:
    fs::path root, game;
    DebugOutputSink oldSink = nullptr;
    CRecordingPresentation presentation;
    bool started = false;
};

// The demo game starts from the shipped settings: the map with its towns, the players of the
// file, the local player, the per-map objects; End and DoneGame leave nothing behind.
TEST_F(GameMapTest, TheDemoGameStartsAndEndsWithoutLeavingAnything) {
    auto s = Settings();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StartGame(s.get()), nullptr);
    CZRBasicGame& g = GetBasicGame();
    CZRMap* map = GetCurrentMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 2048u);
    EXPECT_EQ(g.mapLoaded, 1);
    EXPECT_EQ(g.mapName, "Fordvale");
    EXPECT_EQ(g.mapDesc.name, "Fordvale");
    EXPECT_EQ(g.mapTable.at("Fordvale"), "Fordvale");
    EXPECT_EQ(g.terrainLayerCount, 16);
    EXPECT_EQ(g.terrainLayers[13].passableWater, 1);
    EXPECT_EQ(g.GetCurrentPlayer(), g.GetPlayer(0));
    EXPECT_NE(GetViewTerrain(), nullptr);
    EXPECT_EQ(g.GetPlayer(0)->name, "Ambiorix");
    EXPECT_EQ(g.GetPlayer(15)->kind, kPlayerRescue);
    ASSERT_NE(g.GetFog(), nullptr);
    EXPECT_TRUE(g.GetFog()->IsVisibleOn());
    EXPECT_NE(g.GetPlayerBonus(), nullptr);
    EXPECT_NE(GetWorld().GetGlobalSpells(), nullptr);
    EXPECT_NE(g_pPathfinder(), nullptr);
    EXPECT_NE(GetUnitBonuses(), nullptr);
    EXPECT_EQ(g.speedLocked, 0);
    EXPECT_EQ(g.GetSpeed(), 1000);
    TZRMapScope& scope = g.MapScope();
    EXPECT_TRUE(scope.music && scope.music->IsStarted());
    EXPECT_TRUE(scope.waterSteps && scope.waterSteps->IsStarted());
    EXPECT_TRUE(scope.teamStatus && scope.teamStatus->FindThread(CZRTeamStatus::kThreadUpdate));
    EXPECT_NE(scope.shaderCache, nullptr);
    ASSERT_NE(scope.aiHelper, nullptr);
    EXPECT_EQ(scope.aiHelper->GetInterval(), 1000);
    EXPECT_EQ(scope.aiHelper->GetScheduler(), g.GetScheduler(0));

    // Every eating unit of the map joined the map's feeding chain through the game's services.
    auto* feeder = dynamic_cast<CZRFeeder*>(map->GetFeeder());
    ASSERT_NE(feeder, nullptr);
    int32_t eating = 0;
    for (int32_t row = 0; row < map->GetObjGrid().GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* o = map->GetObjGrid().GetCell(col, row)->first; o; o = o->NextInCell)
                if (auto* unit = dynamic_cast<CZRUnit*>(CZRMapObj::FromGrid(o))) eating += feeder->Contains(unit);
    EXPECT_EQ(feeder->GetChainSize(), eating);
    EXPECT_GT(eating, 0);
    // The units' other services answer from the running game.
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    g.viewFollowHandle = 1234;
    EXPECT_EQ(services.GetFollowedObject(), 1234);
    EXPECT_EQ(services.GetNeutralMarkColor(), 0x7FFF);
    CZRUnit* hungry = feeder->GetUnits().front();
    hungry->KillThread(kThreadFeed);
    services.ScheduleFoodSearch(hungry);
    EXPECT_NE(hungry->FindThread(kThreadFeed), nullptr);
    // Units, buildings and settlements count into the game's statistics feed: the player's own
    // set while it plays, else the common one.
    const CZRPlayer* first = g.GetPlayer(0);
    CZRStatsFeed::TSet& set = g.StatsFeed().At(first && first->status == kPlayerInGame ? 1 : 0);
    EXPECT_EQ(services.GetStatsRecord(0), &set.unit);
    EXPECT_EQ(GetWorld().Ports().buildingServices->GetStatsRecord(0), &set.building);
    EXPECT_EQ(GetWorld().Ports().settlementServices->GetStatsRecord(0), &set.settlement);
    EXPECT_EQ(services.GetStatsRecord(16), nullptr);
    static TUnitStatsRecord s_Record;
    GetGameUnitServices().SetStatsRecords([](int32_t player) { return player == 3 ? &s_Record : nullptr; });
    EXPECT_EQ(services.GetStatsRecord(3), &s_Record);
    EXPECT_EQ(services.GetStatsRecord(16), nullptr);
    InstallStatisticsFeed();

    // The world runs: ten seconds of game time with the fog, the settlements, the bonus and the
    // feeding chain on the schedulers, and the end still leaves nothing.
    g.Clock().AdvanceTo(10000);
    EXPECT_EQ(g.GetScheduler(0)->GetTime(), 10000u);
    EndGame();
}

// The view and the in-game windows are asked for in order, laid out over the desktop: the view
// window between the bars, the help line moved to the window's bottom, the status line from the
// window's far corner. The interface goes first at the end, the view and console last but one.
TEST_F(GameMapTest, ViewAndInterfaceAreLaidOutThroughThePresentation) {
    auto s = Settings();
    ASSERT_EQ(StartGame(s.get()), nullptr);
    const std::vector<std::string> made = {"view",          "console 10 20 12", "window 0,80,1024,714",
                                           "help 10 4",     "help at 10 694",   "scrolling",
                                           "zoom 32",       "status 674 594"};
    EXPECT_EQ(presentation.calls, made);
    presentation.calls.clear();
    EXPECT_EQ(GetBasicGame().End(), 0);
    started = false;
    const std::vector<std::string> gone = {"-zoom", "-status", "-window", "-help", "-console", "-view"};
    EXPECT_EQ(presentation.calls, gone);
}

// Whatever step of the start fails, its error is answered, and End and DoneGame then leave no
// map, mount, scheduler, manager or handle behind.
TEST_F(GameMapTest, AFailedStartLeavesNothingAfterEndAndDoneGame) {
    struct Row {
        const char* what;
        std::function<void(GameMapTest&)> breakIt;
        ErrName error;  // null: any error
    };
    const Row rows[] = {
        {"no terrain layers", [](GameMapTest& t) { fs::remove(t.root / "assets/terrain/terrains.xml"); }, nullptr},
        {"a broken terrain layer file",
         [](GameMapTest& t) { ASSERT_TRUE(Edit(t.root / "assets/terrain/terrains.xml", "</terrains>", "<terrains>")); },
         nullptr},
        {"no decorations", [](GameMapTest& t) { fs::remove(t.root / "assets/decors/decors.ini"); }, nullptr},
        {"a start map that is not there",
         [](GameMapTest& t) { ASSERT_TRUE(Edit(t.game / "game.xml", "start_map=\"Fordvale\"", "start_map=\"Nowhere\"")); },
         ERR_UNKNOWN},
        {"a broken grid", [](GameMapTest& t) { WriteText(t.game / "Maps/Fordvale/terrain.pass.grid", "x"); }, nullptr},
        {"the view cannot be made", [](GameMapTest& t) { t.presentation.viewOk = false; }, ERR_ALLOCFAIL},
        {"no help text place",
         [](GameMapTest& t) { ASSERT_TRUE(Edit(t.root / "data/zrConst.ini", "[HelpText]", "[NoHelpText]")); }, nullptr},
        {"no zoom map", [](GameMapTest& t) { t.presentation.zoomOk = false; }, ERR_ALLOCFAIL},
        {"no game speed", [](GameMapTest& t) { ASSERT_TRUE(Edit(t.root / "data/zrConst.ini", "GameSpeed=", "Speed=")); },
         ERR_UNKNOWN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        row.breakIt(*this);
        auto s = Settings();
        ASSERT_NE(s, nullptr);
        const ErrName err = StartGame(s.get());
        EXPECT_NE(err, nullptr);
        if (row.error) {
            EXPECT_EQ(err, row.error) << (err ? err : "null");
        }
        EndGame();
    }
}

// A missing help text place is logged with the key that is missing.
// A game on a random map hands the generator its whole record and fails with the generator's
// error instead of playing a map it could not finish: a refused record, or a template that is missing.
TEST_F(GameMapTest, ARandomMapStartFailsWithTheGeneratorsError) {
    // The generator as the world's port reaches it: it answers by the record's map size.
    struct TSizeGenerator : IZRRandomMap {
        ErrName Generate(CZRRandomMapSettings& settings) override {
            templates.push_back(settings.templateName);
            return settings.mapsize == 10000 ? ERR_BADPARAMS : ERR_FILENOTFOUND;
        }
        std::vector<std::string> templates;
    } generator;
    GetWorld().Ports().randomMap.Install(&generator);
    const struct {
        int32_t mapsize;
        ErrName error;
    } rows[] = {{10000, ERR_BADPARAMS}, {8192, ERR_FILENOTFOUND}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mapsize);
        auto s = Settings();
        s->random = 1;
        s->rmsettings.mapsize = row.mapsize;
        s->rmsettings.templateName = "data/RandomMap/hills.rm.xml";
        s->rmsettings.race[2] = 2;
        EXPECT_STREQ(StartGame(s.get()), row.error);
        EndGame();
    }
    GetWorld().Ports().randomMap.Remove(&generator);
    EXPECT_EQ(generator.templates, (std::vector<std::string>(2, "data/RandomMap/hills.rm.xml")));
}

TEST_F(GameMapTest, AMissingHelpTextKeyIsLogged) {
    ASSERT_TRUE(Edit(root / "data/zrConst.ini", "y=4", "z=4"));
    auto s = Settings();
    EXPECT_NE(StartGame(s.get()), nullptr);
    EXPECT_EQ(CountLines("Can't Read lHelpTextY from GameConfig"), 1u);
    EXPECT_EQ(CountLines("Can't Read lHelpTextX"), 0u);
}

// A restored game whose folder is gone tells the player which map is missing; a fresh game only
// answers the mount's error.
TEST_F(GameMapTest, ARestoredGameWithoutItsFolderSaysTheMapIsMissing) {
    auto s = Settings();
    s->gamepath = "games/Vanished";
    s->restoring = 1;
    EXPECT_EQ(StartGame(s.get()), ERR_MAPNOTTHESAME);
    const std::vector<std::string> shown = {
        "cursor default",
        "message MenuIni/TransErr.ini: The map you played this game on when the game was saved "
        "(games/Vanished.bfhp) is missing or has been changed"};
    EXPECT_EQ(presentation.calls, shown);
    EndGame();

    presentation.calls.clear();
    s->restoring = 0;
    EXPECT_EQ(StartGame(s.get()), ERR_FILENOTFOUND);
    EXPECT_TRUE(presentation.calls.empty());
    EndGame();
}

// Slots of a random race draw it from the synchronised generator in slot order: a draw of 0 makes
// a Roman, 1 a Gaul, and the first eight also go to the random-map settings. The same seed gives
// the same races.
TEST_F(GameMapTest, RandomRacesFollowTheSynchronisedSeed) {
    auto races = [&](uint32_t seed, std::vector<int32_t>* out, std::vector<int32_t>* mapRaces) {
        auto s = Settings();
        for (CZRPlayerData& slot : s->playerdata) slot.race = kRaceRandom;
        GetWorld().State().syncRandom.SetSeed(seed);
        EXPECT_EQ(StartGame(s.get()), nullptr);
        out->clear();
        mapRaces->clear();
        for (int32_t i = 0; i < 16; ++i) {
            out->push_back(GetBasicGame().GetPlayer(i)->race);
            EXPECT_EQ(s->playerdata[i].race, out->back());
        }
        for (int32_t i = 0; i < 8; ++i) mapRaces->push_back(s->rmsettings.race[i]);
        EndGame();
        TearDown();
        SetUp();
    };
    std::vector<int32_t> a, b, c, mapA, mapB, mapC;
    races(111, &a, &mapA);
    races(111, &b, &mapB);
    races(4242, &c, &mapC);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::vector<int32_t>(a.begin(), a.begin() + 8), mapA);

    CLcgRandom draws;
    draws.SetSeed(111);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], draws.Random(0, 1) == 0 ? kRaceRoman : kRaceGaul) << i;
}

// A computer slot without a name gets one from the name tables; named slots keep theirs.
TEST_F(GameMapTest, ARealSlotWithoutANameGetsOne) {
    auto s = Settings();
    s->playerdata[1].real = 1;
    s->playerdata[1].name.clear();
    s->playerdata[2].real = 0;
    ASSERT_EQ(StartGame(s.get()), nullptr);
    EXPECT_FALSE(GetBasicGame().GetPlayer(1)->name.empty());
    EXPECT_EQ(GetBasicGame().GetPlayer(0)->name, "Ambiorix");
    EXPECT_EQ(GetBasicGame().GetPlayer(2)->name, "Player 3");
}

// Starting gold replaces every store's gold unless it is -1; the world population scales every
// settlement's population, rounding toward zero.
TEST_F(GameMapTest, StartingGoldAndWorldPopulationScaleTheSettlements) {
    struct Snapshot {
        std::vector<int32_t> gold, population;
    };
    auto take = [] {
        Snapshot out;
        CZRMap* map = GetCurrentMap();
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
            auto* st = ZrCast<CZRSettlement>(map->GetSettlement(i));
            if (!st) continue;
            out.gold.push_back(st->GetWarehouse() ? st->GetWarehouse()->GetResource(kResourceGold) : -1);
            out.population.push_back(st->population);
        }
        return out;
    };
    auto s = Settings();
    ASSERT_EQ(StartGame(s.get()), nullptr);
    const Snapshot map = take();
    ASSERT_FALSE(map.gold.empty());
    EndGame();

    const struct {
        int32_t gold, worldpop;
    } rows[] = {{-1, 100}, {777, 50}, {0, 33}, {-1, 150}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.gold) + " " + std::to_string(row.worldpop));
        TearDown();
        SetUp();
        auto t = Settings();
        t->startinggold = row.gold;
        t->worldpop = row.worldpop;
        ASSERT_EQ(StartGame(t.get()), nullptr);
        const Snapshot got = take();
        ASSERT_EQ(got.gold.size(), map.gold.size());
        for (size_t i = 0; i < got.gold.size(); ++i) {
            EXPECT_EQ(got.gold[i], row.gold == -1 || map.gold[i] == -1 ? map.gold[i] : row.gold) << i;
            EXPECT_EQ(got.population[i], map.population[i] * row.worldpop / 100) << i;
        }
        EndGame();
    }
}

// The settings' speed is clamped to 1..100000 and locks the speed; without one the constants'
// "NormalSpeed" is used (1000 when missing, or when outside 1..100000: refused as a mistake of the
// content) and the speed stays free.
TEST_F(GameMapTest, GameSpeedIsClampedAndLockedOnlyWhenTheSettingsNameOne) {
    const struct {
        int32_t gamespeed;
        const char* normal;  // the constants' "NormalSpeed=..." line, null: removed
        int32_t speed, locked;
    } rows[] = {
        {-1, "NormalSpeed=1500", 1500, 0}, {-1, "NormalSpeed=0", 1000, 0},      {-1, nullptr, 1000, 0},
        {0, "NormalSpeed=1500", 1, 1},     {700, "NormalSpeed=1500", 700, 1}, {250000, "NormalSpeed=1500", 100000, 1},
        {-7, "NormalSpeed=1500", 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.gamespeed) + " " + (row.normal ? row.normal : "none"));
        TearDown();
        SetUp();
        ASSERT_TRUE(Edit(root / "data/zrConst.ini", "NormalSpeed=1000", row.normal ? row.normal : ""));
        auto s = Settings();
        s->gamespeed = row.gamespeed;
        ASSERT_EQ(StartGame(s.get()), nullptr);
        EXPECT_EQ(GetBasicGame().GetSpeed(), row.speed);
        EXPECT_EQ(GetBasicGame().Clock().GetSpeed(), row.speed);
        EXPECT_EQ(GetBasicGame().speedLocked, row.locked);
        if (!row.normal) {
            EXPECT_EQ(CountLines("NormalSpeed"), 1u);
        }
        EndGame();
    }
}

// A map description with NoExplore, or settings without exploration, start with the whole map
// explored for every player; NoFog (or fog of war off) leaves the sight fog off.
TEST_F(GameMapTest, NoExploreAndExplorationOffStartFullyExplored) {
    const struct {
        const char* what;
        bool noExplore, noFog;
        int32_t exploration, fogofwar;
        bool explored, sightFog;
    } rows[] = {
        {"defaults", false, false, 1, 1, false, true},
        {"NoExplore", true, false, 1, 1, true, true},
        {"exploration 0", false, false, 0, 1, true, true},
        {"NoFog", false, true, 1, 1, false, false},
        {"fog of war off", false, false, 1, 0, false, false},
    };
    const TPoint far{1900, 1900};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        const fs::path desc = game / "Maps/Fordvale/map.xml";
        if (row.noExplore) {
            ASSERT_TRUE(Edit(desc, "NoExplore=\"0\"", "NoExplore=\"1\""));
        }
        if (row.noFog) {
            ASSERT_TRUE(Edit(desc, "NoFog=\"0\"", "NoFog=\"1\""));
        }
        auto s = Settings();
        s->exploration = row.exploration;
        s->fogofwar = row.fogofwar;
        ASSERT_EQ(StartGame(s.get()), nullptr);
        CZRExploration* e = GetCurrentMap()->GetExploration();
        ASSERT_NE(e, nullptr);
        for (int32_t player = 0; player < 8; ++player) EXPECT_EQ(e->IsExplored(far, player), row.explored) << player;
        EXPECT_EQ(GetBasicGame().GetFog()->IsVisibleOn(), row.sightFog);
        EXPECT_TRUE(GetBasicGame().GetFog()->IsExplVisibleOn());
        EndGame();
    }
}

// The map's initial environment store is read when the game folder has one; without it the
// store starts empty (entries of an earlier game are gone); a broken one stops the start.
TEST_F(GameMapTest, TheEnvironmentStoreComesFromTheGameFolder) {
    auto s = Settings();
    ASSERT_EQ(GetBasicGame().InitGame(), nullptr);
    GetEnvironment()->WriteString("/left/over", "1");
    started = true;
    ASSERT_EQ(GetBasicGame().Start(s.get()), nullptr);
    EXPECT_TRUE(GetEnvironment()->Entries().empty());
    EndGame();

    TearDown();
    SetUp();
    {
        CZREnvironment env;
        env.WriteString("/quest/stage", "3");
        ASSERT_EQ(SaveEnvironmentFile(env, "games/Fordvale/env.42"), nullptr);
    }
    auto t = Settings();
    ASSERT_EQ(StartGame(t.get()), nullptr);
    EXPECT_EQ(GetEnvironment()->ReadString("/quest/stage"), "3");
    EndGame();

    TearDown();
    SetUp();
    WriteText(game / "env.42", "LZIS broken");
    auto u = Settings();
    EXPECT_NE(StartGame(u.get()), nullptr);
    EndGame();
}

// Decorations are read per season: a second map of the same season does not read the file again,
// a map of another season does.
TEST_F(GameMapTest, TwoMapsOfOneSeasonReadTheDecorationsOnce) {
    auto s = Settings();
    ASSERT_EQ(StartGame(s.get()), nullptr);
    EXPECT_EQ(GetDecorTable().GetSeason(), kSeasonSpring);
    EXPECT_EQ(GetBasicGame().End(), 0);
    started = false;

    fs::remove(root / "assets/decors/decors.ini");
    started = true;
    EXPECT_EQ(GetBasicGame().Start(s.get()), nullptr);
    EXPECT_EQ(GetBasicGame().End(), 0);
    started = false;

    s->gamedata.season = kSeasonWinter;
    started = true;
    EXPECT_NE(GetBasicGame().Start(s.get()), nullptr);
    EndGame();
}

// The terrain layers are read in file order for the game's season: names of attributes without
// case, the kind from the extension, frames and dark back to their defaults for each layer.
TEST_F(GameMapTest, TerrainLayersAreReadInFileOrderForTheSeason) {
    WriteText(root / "assets/terrain/terrains.xml",
              "<terrains>"
              "<layer z=\"0\" IMAGE=\"water.%season%.VQ\" Frames=\"4\" dark=\"1\" passable=\"0\" "
              "passable_water=\"1\" transition_terrain=\"3\" animate_transition=\"1\" type=\"7\" display=\"Water\" "
              "minimap=\"w\" colour=\"9\"/>"
              "<LAYER image=\"grass.bmp\" transition=\"5\"/>"
              "<other image=\"ignored.vq\"/>"
              "<layer image=\"sand\"/>"
              "</terrains>");
    auto s = Settings();
    s->gamedata.season = kSeasonWinter;
    ASSERT_EQ(StartGame(s.get()), nullptr);
    const CZRBasicGame& g = GetBasicGame();
    ASSERT_EQ(g.terrainLayerCount, 3);
    const CZRTerrainType& water = g.terrainLayers[0];
    EXPECT_EQ(water.kind, CZRTerrainType::kVQ);
    EXPECT_EQ(water.image, "water.%season%.VQ");
    EXPECT_EQ(water.seasonImage, "water.winter.VQ");
    EXPECT_EQ(water.frames, 4);
    EXPECT_EQ(water.dark, 1);
    EXPECT_EQ(water.passable, 0);
    EXPECT_EQ(water.passableWater, 1);
    EXPECT_EQ(water.transitionTerrain, 3);
    EXPECT_EQ(water.animateTransition, 1);
    EXPECT_EQ(water.type, 7);
    EXPECT_EQ(water.display, "Water");
    EXPECT_EQ(water.minimap, "w");
    const CZRTerrainType& grass = g.terrainLayers[1];
    EXPECT_EQ(grass.kind, CZRTerrainType::kBitmap);
    EXPECT_EQ(grass.transition, 5);
    EXPECT_EQ(grass.frames, 1);
    EXPECT_EQ(grass.transitionTerrain, -1);
    EXPECT_EQ(g.terrainLayers[2].kind, CZRTerrainType::kBitmap);  // no extension: the default kept
    // The pictures (none of which is there) wait for a view to ask.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(g.terrainLayers[i].TexturePending()) << i;
}

// A restored game gets an empty map of the saved size and only what the saved state does not
// bring: no team status, interface, AI helper, player bonus, spells or path finder.
TEST_F(GameMapTest, ARestoringStartMakesAnEmptyMapOfTheSavedSize) {
    auto s = Settings();
    s->restoring = 1;
    s->sizex = 1024;
    s->sizey = 1024;
    ASSERT_EQ(StartGame(s.get()), nullptr);
    CZRBasicGame& g = GetBasicGame();
    CZRMap* map = GetCurrentMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 1024u);
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) EXPECT_EQ(map->GetSettlement(i), nullptr);
    EXPECT_EQ(g.mapLoaded, 1);
    EXPECT_NE(g.GetFog(), nullptr);
    EXPECT_EQ(g.MapScope().teamStatus, nullptr);
    EXPECT_EQ(g.MapScope().aiHelper, nullptr);
    EXPECT_EQ(g.GetPlayerBonus(), nullptr);
    EXPECT_EQ(GetWorld().GetGlobalSpells(), nullptr);
    EXPECT_EQ(g_pPathfinder(), nullptr);
    EXPECT_EQ(presentation.calls, (std::vector<std::string>{"view", "console 10 20 12"}));
    EndGame();

    // A saved size the map cannot have is refused.
    TearDown();
    SetUp();
    auto t = Settings();
    t->restoring = 1;
    t->sizex = t->sizey = 1000;
    EXPECT_EQ(StartGame(t.get()), ERR_INVALIDFORMAT);
    EndGame();
}

// SaveMap writes the map's grids, object list and notes back into its folder as they were read.
TEST_F(GameMapTest, SaveMapWritesTheMapFolderBack) {
    auto s = Settings();
    ASSERT_EQ(StartGame(s.get()), nullptr);
    const fs::path folder = game / "Maps/Fordvale";
    const fs::path shipped = fs::path(ZR_SOURCE_DIR) / "content/games/Fordvale/Maps/Fordvale";
    for (const char* f : {"terrain.pass.grid", "map.obj.xml", "Notes.xml"}) fs::remove(folder / f);
    ASSERT_EQ(GetBasicGame().SaveMap(), nullptr);
    for (const char* f : {"terrain.terrain.grid", "terrain.height.grid", "terrain.pass.grid", "terrain.decor.grid",
                          "map.obj.xml", "Notes.xml"})
        EXPECT_EQ(ReadText(folder / f), ReadText(shipped / f)) << f;
    EndGame();
}

// The players' chosen bonuses run once at the start, each on its player's first town.
TEST_F(GameMapTest, ChosenBonusesRunAtTheStart) {
    auto food = [] {
        auto* town = ZrCast<CZRSettlement>(GetCurrentMap()->GetSettlement(0));
        return town && town->GetWarehouse() ? town->GetWarehouse()->GetResource(kResourceFood) : -1;
    };
    auto s = Settings();
    ASSERT_EQ(StartGame(s.get()), nullptr);
    const int32_t before = food();
    ASSERT_GE(before, 0);
    EndGame();

    TearDown();
    SetUp();
    auto t = Settings();
    t->playerdata[0].bonus = 0;  // the first bonus of the list: a fuller granary
    ASSERT_EQ(StartGame(t.get()), nullptr);
    GetBasicGame().Clock().AdvanceTo(10);
    EXPECT_EQ(food(), before + 200);
    ASSERT_NE(GetBasicGame().GetPlayerBonus(), nullptr);
    EXPECT_EQ(GetBasicGame().GetPlayerBonus()->GetCompiledScripts().size(), 1u);
    EndGame();
}

}  // namespace basic_game_map_test
