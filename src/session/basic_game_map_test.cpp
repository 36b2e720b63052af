#include "session/basic_game_map.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/player_bonus.h"
#include "game/buildings/settlement.h"
#include "game/map/decors.h"
#include "game/map/exploration.h"
#include "game/map/fog.h"
#include "game/map/map.h"
#include "game/movement/pathfinder.h"
#include "game/units/feeder.h"
#include "game/units/warehouse.h"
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
#include "session/game_state.h"
#include "session/presentation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace basic_game_map_test {

namespace fs = std::filesystem;

std::vector<std::string> g_Lines;
void Capture(const char* text) { g_Lines.emplace_back(text); }
size_t CountLines(const char* part) {
    size_t n = 0;
    for (const std::string& l : g_Lines) n += l.find(part) != std::string::npos;
    return n;
}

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
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("zr_game_map_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(root);
        fs::copy(fs::path(ZR_SOURCE_DIR) / "content", root, fs::copy_options::recursive);
        game = root / "games/Fordvale";
        g_Lines.clear();
        oldSink = SetDebugOutputSink(Capture);
        ResetGameState();
        ResetBasicGame();
        ResetWorld();
        ResetHandleTable();
        ResetScriptStrings();
        ResetScriptEngine();
        ResetScriptLibrary();
        GetDecorTable().Reset();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameModule(), nullptr);
        SetPresentation(&presentation);
        SetGameMsClock([] { return 5000u; });
    }
    void TearDown() override {
        if (started) GetBasicGame().End();
        GetBasicGame().DoneGame();
        SetPresentation(nullptr);
        SetGameMsClock(nullptr);
        EndGameModule();
        ResetBasicGame();
        ResetWorld();
        ResetGameState();
        ResetHandleTable();
        ResetScriptStrings();
        ResetScriptLibrary();
        ResetScriptEngine();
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
        EXPECT_EQ(g.mapLoaded, 0);
        EXPECT_FALSE(AreGameUnitServicesInstalled());
        for (const char* prefix : {"CurrentGame/", "CurrentMap/"})
            for (int i = 0; i < GetMountCount(); ++i) EXPECT_STRNE(GetMountPrefix(i), prefix);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(GetGameScheduler(i), nullptr);
        g_Lines.clear();
        ReportHandleLeaks();
        EXPECT_EQ(CountLines("Handle leak"), 0u) << (g_Lines.empty() ? "" : g_Lines.front());
    }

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
    EXPECT_EQ(g.GetPlayer(0)->name, "Ambiorix");
    EXPECT_EQ(g.GetPlayer(15)->kind, kPlayerRescue);
    ASSERT_NE(g.GetFog(), nullptr);
    EXPECT_TRUE(g.GetFog()->IsVisibleOn());
    EXPECT_NE(g.GetPlayerBonus(), nullptr);
    EXPECT_NE(GetWorld().GetGlobalSpells(), nullptr);
    EXPECT_NE(g_pPathfinder(), nullptr);
    EXPECT_EQ(g.speedLocked, 0);
    EXPECT_EQ(g.GetSpeed(), 1000);
    TZRMapScope& scope = g.MapScope();
    EXPECT_TRUE(scope.music && scope.music->IsStarted());
    EXPECT_TRUE(scope.waterSteps && scope.waterSteps->IsStarted());
    EXPECT_EQ(scope.waterSteps->GetScheduler(), g.GetScheduler(2));
    EXPECT_TRUE(scope.teamStatus && scope.teamStatus->IsStarted());
    EXPECT_NE(scope.shaderCache, nullptr);
    ASSERT_NE(scope.aiHelper, nullptr);
    EXPECT_EQ(scope.aiHelper->GetInterval(), 1000);
    EXPECT_EQ(scope.aiHelper->GetScheduler(), g.GetScheduler(0));

    // Every eating unit of the map joined the map's feeding chain through the game's services.
    auto* feeder = dynamic_cast<CZRFeeder*>(map->GetFeeder());
    ASSERT_NE(feeder, nullptr);
    EXPECT_GT(feeder->GetChainSize(), 0);

    EndGame();
}

}  // namespace basic_game_map_test
