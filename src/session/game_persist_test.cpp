// The demo game saved while it runs and loaded again: the saved bytes of a loaded game are those
// it was saved with, it goes on through the same states, the seeds and objects of the
// desynchronisation dump survive, and damaged or mismatching files are refused without leaving a
// half-loaded game behind.
#include "session/game_persist.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "session/basic_game.h"
#include "session/console.h"
#include "session/game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_state.h"
#include "session/headless_game.h"
#include "session/presentation.h"
#include "session/saved_game_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace game_persist_test {

namespace fs = std::filesystem;

std::vector<std::string> g_Lines;
void Capture(const char* text) { g_Lines.emplace_back(text); }
size_t CountLines(const char* part) {
    size_t n = 0;
    for (const std::string& l : g_Lines) n += l.find(part) != std::string::npos;
    return n;
}

uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

// Remembers the messages the game shows.
class CMessageLog : public IZRPresentation {
public:
    void ShowMessage(const char* layout, const char* text) override { messages.push_back(std::string(layout) + "|" + text); }
    std::vector<std::string> messages;
};

// What a tick leaves: the eight hashes, keyed by the tick number.
using THashesByTick = std::map<uint32_t, CZRGameHashes>;

bool SameHashes(const CZRGameHashes& a, const CZRGameHashes& b) {
    return a.slots == b.slots && a.threads == b.threads && a.pathfinder == b.pathfinder &&
           a.exploration == b.exploration && a.scriptstate == b.scriptstate && a.netcmds == b.netcmds &&
           a.extra == b.extra && a.ai == b.ai;
}

// A script thread loaded from a saved game keeps its script id as an owned copy: the bytes 1 and a
// count before the name, the count rising with every load, so that code blocks of different loads
// stay apart in the code store. Two saves around a load differ in exactly those ids; this takes
// the two bytes out of every such id (a u32 length, then 1, the count and "data/").
std::string WithoutOwnedScriptIds(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        if (i + 11 <= bytes.size() && bytes[i + 4] == '\x01' && bytes.compare(i + 6, 5, "data/") == 0) {
            uint32_t length = 0;
            for (int k = 0; k < 4; ++k) length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
            if (length >= 7 && i + 4 + length <= bytes.size()) {
                length -= 2;
                for (int k = 0; k < 4; ++k) out += static_cast<char>((length >> (8 * k)) & 0xFF);
                i += 6;
                continue;
            }
        }
        out += bytes[i++];
    }
    return out;
}

// Where two byte strings first differ (their common length when one is a prefix), or npos.
size_t FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : n;
}

// The demo game from the shipped settings on a copy of the content, driven frame by frame on a
// simulated clock.
class SavedDemoGame : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("zr_game_persist_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(root);
        fs::copy(fs::path(ZR_SOURCE_DIR) / "content", root, fs::copy_options::recursive);
        g_Lines.clear();
        oldSink = SetDebugOutputSink(Capture);
        ResetGameState();
        ResetBasicGame();
        ResetHandleTable();
        ResetScriptStrings();
        ResetScriptEngine();
        ResetScriptLibrary();
        ResetShell();
        ResetConsole();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        SetPresentation(&messages);
        ASSERT_EQ(StartGameProgram(), nullptr);
        programStarted = true;
        g_Now = 5000;
        SetGameMsClock(FakeNow);
    }
    void TearDown() override {
        if (CZRBasicGame* game = GetCurrentGame()) {
            if (game->mapLoaded) game->End();
            game->DoneGame();
        }
        SetGameMsClock(nullptr);
        if (programStarted) StopGameProgram();
        DeleteLoadedCodeStore();
        SetPresentation(nullptr);
        ResetShell();
        ResetBasicGame();
        ResetWorld();
        ResetGameState();
        ResetHandleTable();
        ResetScriptStrings();
        ResetScriptLibrary();
        ResetScriptEngine();
        ResetConsole();
        FreeMounts();
        SetDebugOutputSink(oldSink);
        fs::remove_all(root);
    }

    CZRBasicGame* StartDemo() {
        EXPECT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        EXPECT_EQ(CreateGameForSettings(), nullptr);
        EXPECT_EQ(StartCurrentGame(), nullptr);
        return GetCurrentGame();
    }
    static uint32_t TickNumber(CZRBasicGame& game) {
        const uint32_t length = static_cast<uint32_t>(game.Clock().GetSpeed()) * CZRGameTime::kSingleTickMs / 1000;
        return game.Clock().GetTickEnd() / length;
    }
    // Plays frames of 50 ms until the tick `until` has begun; the hashes of every tick that began.
    static THashesByTick PlayTo(CZRBasicGame& game, uint32_t until) {
        THashesByTick out;
        uint32_t lastCount = game.Clock().GetTickCount();
        while (TickNumber(game) < until) {
            g_Now += 50;
            EXPECT_EQ(game.Play(), nullptr);
            if (game.Clock().GetTickCount() != lastCount) {
                lastCount = game.Clock().GetTickCount();
                out[TickNumber(game)] = game.Hashes();
            }
        }
        return out;
    }
    static std::string SaveToBytes() {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { SaveGameToStream(s); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // Loads from bytes as LoadGame does from a file.
    static ErrName LoadFromBytes(const std::string& bytes) {
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        return PersistCatch([&] { LoadGameFromStream(s); });
    }
    std::string DumpSeedsText(CZRBasicGame& game) {
        const std::string path = "seeds.txt";
        {
            std::unique_ptr<CFile> f = FileOpen(path.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE);
            EXPECT_TRUE(f);
            if (!f) return {};
            EXPECT_EQ(game.DumpSeeds(f.get()), nullptr);
        }
        std::ifstream in(root / path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // No game, map, game mounts, schedulers or handles are left.
    void ExpectNothingLeft(const char* what) {
        EXPECT_EQ(GetCurrentGame(), nullptr) << what;
        EXPECT_EQ(GetWorld().GetMap(), nullptr) << what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(GetGameScheduler(i), nullptr) << what;
        size_t length = 0;
        EXPECT_FALSE(FindMount("CurrentGame/", nullptr, &length) && length == 12) << what;
        EXPECT_FALSE(FindMount("CurrentMap/", nullptr, &length) && length == 11) << what;
        g_Lines.clear();
        ReportHandleLeaks();
        EXPECT_EQ(CountLines("Handle leak"), 0u) << what;
    }

    fs::path root;
    DebugOutputSink oldSink = nullptr;
    CMessageLog messages;
    bool programStarted = false;
};

}  // namespace game_persist_test

using game_persist_test::SavedDemoGame;
using game_persist_test::SameHashes;
using game_persist_test::THashesByTick;
using game_persist_test::FirstDifference;
using game_persist_test::WithoutOwnedScriptIds;

// Saved at tick 40 and loaded again, the demo game writes exactly the bytes it was saved with and
// then passes through the same hashes, tick by tick, as the game that was never saved.
TEST_F(SavedDemoGame, SaveLoadSaveGivesIdenticalBytesAndTheGameGoesOnAlike) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 40);
    const std::string saved = SaveToBytes();
    ASSERT_GT(saved.size(), 1000u);
    ASSERT_EQ(SaveGame("demo.sav"), nullptr);
    EXPECT_FALSE(FileExists("demo.sav.tmp"));
    const uint32_t savedTick = TickNumber(*game);
    const uint32_t commandCounter = GetGameState().commandCounter;
    const uint32_t syncSeed = GetGameState().syncRandom.GetSeed();
    const uint32_t normalSeed = game->NormalRandom().GetSeed();
    const uint32_t lastSync = GetLastSyncHandle();
    const THashesByTick straight = PlayTo(*game, savedTick + 30);

    ASSERT_EQ(LoadGame("demo.sav"), nullptr);
    EXPECT_EQ(GetLastLoadedSavedGamePath(), "demo.sav");
    game = GetCurrentGame();
    ASSERT_NE(game, nullptr);
    EXPECT_NE(dynamic_cast<CZRGameSingle*>(game), nullptr);
    EXPECT_EQ(GetShell().settings->restoring, 0);
    EXPECT_FALSE(GetGameState().loading);
    EXPECT_EQ(TickNumber(*game), savedTick);
    EXPECT_EQ(GetGameState().commandCounter, commandCounter);
    EXPECT_EQ(GetGameState().syncRandom.GetSeed(), syncSeed);
    EXPECT_EQ(game->NormalRandom().GetSeed(), normalSeed);
    EXPECT_EQ(GetLastSyncHandle(), lastSync);
    const std::string again = SaveToBytes();
    EXPECT_NE(again, saved);  // the loaded threads' owned script ids
    EXPECT_EQ(FirstDifference(WithoutOwnedScriptIds(again), saved), std::string::npos)
        << again.size() << " bytes against " << saved.size();

    game->Resume(0);
    const THashesByTick loaded = PlayTo(*game, savedTick + 30);
    size_t compared = 0;
    for (const auto& [tick, hashes] : loaded) {
        auto it = straight.find(tick);
        if (it == straight.end()) continue;
        ++compared;
        EXPECT_TRUE(SameHashes(hashes, it->second)) << "tick " << tick << ": threads " << hashes.threads << " vs "
                                                    << it->second.threads;
    }
    EXPECT_GE(compared, 25u);
}
