// The demo game saved while it runs and loaded again: the saved bytes of a loaded game are those
// it was saved with, it goes on through the same states, the seeds and objects of the
// desynchronisation dump survive, and damaged or mismatching files are refused without leaving a
// half-loaded game behind.
#include "session/game_persist.h"
#include "session/team_status.h"

#include "engine/core/crash_report.h"
#include "engine/core/crc32.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/world/ports/network.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "script/environment.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "session/basic_game.h"
#include "game/objects/script_obj.h"
#include "game/orders/orders.h"
#include "object/handle_table.h"
#include "game/objects/item.h"
#include "game/objects/item_use.h"
#include "scenario/note_log.h"
#include "scenario/wait_list.h"
#include "session/game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/player_data.h"
#include "session/headless_game.h"
#include "game/world/selection.h"
#include "session/presentation.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "session/replay_file.h"
#include "session/saved_game_file.h"

#include "session/session_test_util.h"

#include "game/world/ports/computer_player.h"
#include "game/world/ports/ports.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace game_persist_test {

namespace fs = std::filesystem;

using session_test_util::Capture;
using session_test_util::CountLines;
std::vector<std::string>& g_Lines = session_test_util::CapturedLines();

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
        root = session_test_util::CopyContentForTest("zr_game_persist_");
        g_Lines.clear();
        oldSink = SetDebugOutputSink(Capture);
        session_test_util::ResetSessionProcess();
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
            SetPresentation(nullptr);
        session_test_util::ResetSessionProcess();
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
        EXPECT_EQ(session_test_util::CountHandleLeaks(), 0u) << what;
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
    const uint32_t commandCounter = GetWorld().State().commandCounter;
    const uint32_t syncSeed = GetWorld().State().syncRandom.GetSeed();
    const uint32_t normalSeed = game->NormalRandom().GetSeed();
    const uint32_t lastSync = GetLastSyncHandle();
    const THashesByTick straight = PlayTo(*game, savedTick + 30);

    ASSERT_EQ(LoadGame("demo.sav"), nullptr);
    EXPECT_EQ(GetLastLoadedSavedGamePath(), "demo.sav");
    int32_t reportVersion = 0;
    EXPECT_STREQ(CrashReportLastSavedGame(&reportVersion), "demo.sav");
    EXPECT_EQ(reportVersion, static_cast<int32_t>(kSavedGameVersion));
    game = GetCurrentGame();
    ASSERT_NE(game, nullptr);
    EXPECT_NE(dynamic_cast<CZRGameSingle*>(game), nullptr);
    EXPECT_EQ(GetShell().settings->restoring, 0);
    EXPECT_FALSE(GetWorld().State().loading);
    EXPECT_EQ(TickNumber(*game), savedTick);
    EXPECT_EQ(GetWorld().State().commandCounter, commandCounter);
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), syncSeed);
    EXPECT_EQ(game->NormalRandom().GetSeed(), normalSeed);
    EXPECT_EQ(GetLastSyncHandle(), lastSync);
    const std::string again = SaveToBytes();
    EXPECT_EQ(FirstDifference(again, saved), std::string::npos) << again.size() << " bytes against " << saved.size();
    // Loaded twice, still the same bytes (the loaded threads' code keeps the ids it was saved under).
    ASSERT_EQ(LoadFromBytes(again), nullptr);
    EXPECT_EQ(FirstDifference(SaveToBytes(), saved), std::string::npos);
    game = GetCurrentGame();
    ASSERT_NE(game, nullptr);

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

// The objects' checksum, the last conversation id and the end of the path searches' turn go on
// from their saved values in a loaded game, and a waiting script that keeps lists in variables (two sharing one, one of its own)
// writes the same bytes when the loaded game is saved again.
TEST_F(SavedDemoGame, TheObjectsChecksumConversationIdsAndScriptListsComeBackWithALoad) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 10);
    ASSERT_EQ(game->Prompt("ObjList a; ObjList b; ObjList c; a = Party(); b = a; c = Party(); Sleep(1000000);"),
              nullptr);
    PlayTo(*game, 30);
    GetWorld().State().lastConversationId = 41;
    const uint32_t turnEnd = GetWorld().GetGameTime() + 97;
    GetWorld().State().pathSearchTurn = turnEnd;
    const uint32_t objects = GetWorld().State().syncChecksum;
    ASSERT_NE(objects, 0u);
    const std::string saved = SaveToBytes();
    ASSERT_EQ(LoadFromBytes(saved), nullptr);
    EXPECT_EQ(GetWorld().State().syncChecksum, objects);
    EXPECT_EQ(GetWorld().State().lastConversationId, 41u);
    EXPECT_EQ(GetWorld().State().pathSearchTurn, turnEnd);
    const std::string again = SaveToBytes();
    EXPECT_EQ(FirstDifference(again, saved), std::string::npos) << again.size() << " bytes against " << saved.size();
    ASSERT_EQ(LoadFromBytes(again), nullptr);
    EXPECT_EQ(FirstDifference(SaveToBytes(), saved), std::string::npos);

    // The turn's bytes: the end as four little-endian bytes right after the last conversation id,
    // and nothing else (past the header's 16 bytes, whose check word covers the rest).
    GetCurrentGame()->persistPathSearchTurn = false;
    const std::string without = SaveToBytes();
    GetCurrentGame()->persistPathSearchTurn = true;
    ASSERT_EQ(saved.size(), without.size() + 4);
    const auto le = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    const size_t at = saved.find(le(41) + le(turnEnd), 16);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(saved.substr(16, at + 4 - 16) + saved.substr(at + 8), without.substr(16));
}

// The desynchronisation dump: the clock, the pump, the seeds, the hashes, then every synchronised
// object once in handle order (none of the local handles from 50000 on). A loaded game dumps the
// same seeds.
TEST_F(SavedDemoGame, DumpSeedsListsTheSeedsAndEverySynchronisedObjectOnce) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 20);
    GetGameTraceRing().Clear();
    GetGameTraceRing().AddLine("\ntrace line one");
    const std::string dump = DumpSeedsText(*game);
    const size_t clock = dump.find("[GAMETIME]"), seeds = dump.find("\n[SEEDS]\ncmdidseed = ");
    const size_t hashes = dump.find("[HASHES]"), trace = dump.find("\ntrace line one");
    ASSERT_NE(clock, std::string::npos);
    ASSERT_NE(seeds, std::string::npos);
    ASSERT_NE(hashes, std::string::npos);
    ASSERT_NE(trace, std::string::npos);
    EXPECT_LT(clock, seeds);
    EXPECT_LT(seeds, hashes);
    EXPECT_LT(hashes, trace);
    char line[64];
    std::snprintf(line, sizeof line, "syncseed = %08x\n", GetWorld().State().syncRandom.GetSeed());
    EXPECT_NE(dump.find(line), std::string::npos);

    // One block per object holding a handle below 50000, in handle order.
    size_t expected = 0;
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h) expected += GetHandleObject(h) != nullptr;
    ASSERT_GT(expected, 5u);
    size_t blocks = 0;
    for (size_t at = dump.find("\n[C", trace); at != std::string::npos; at = dump.find("\n[C", at + 1)) ++blocks;
    EXPECT_EQ(blocks, expected);

    const std::string seedsBlock = dump.substr(seeds, dump.find("\n[", seeds + 2) - seeds);
    ASSERT_EQ(SaveGame("dump.sav"), nullptr);
    ASSERT_EQ(LoadGame("dump.sav"), nullptr);
    const std::string loaded = DumpSeedsText(*GetCurrentGame());
    EXPECT_NE(loaded.find(seedsBlock), std::string::npos) << seedsBlock;
}

// Files that are not saved games of this build are refused before the running game is touched:
// a damaged file by its check word, whatever byte changed. A file that breaks off inside the
// game's state (sealed again, so that the check passes) is refused by the readers, and the
// half-read game is gone with everything it had read.
TEST_F(SavedDemoGame, DamagedFilesAreRefusedAndLeaveNoHalfLoadedGame) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 10);
    const std::string good = SaveToBytes();
    auto sealed = [](std::string bytes) {
        SealSavedGame(bytes);
        return bytes;
    };
    auto with = [&](size_t at, const std::string& part) {
        return sealed(good.substr(0, at) + part + good.substr(at + part.size()));
    };
    struct Case {
        const char* what;
        std::string bytes;
        ErrName error;
    };
    const Case refusedAtOnce[] = {
        {"other magic", with(0, "zrsg"), ERR_INVALIDFORMAT},
        {"version 129", with(4, std::string("\x81\0\0\0", 4)), ERR_INVALIDFORMAT},
        {"version 111", with(4, std::string("\x6F\0\0\0", 4)), ERR_INVALIDFORMAT},
        // Saved by a build whose native table differs: its scripts would call other natives.
        {"other native table", with(12, std::string("\x01\x02\x03\x04", 4)), ERR_INVALIDFORMAT},
        {"replay type", with(16, std::string("\x03\0\0\0", 4)), ERR_INVALIDFORMAT},
        {"cut in the head", sealed(good.substr(0, 100)), ERR_READFAIL},
        {"cut, not sealed", good.substr(0, good.size() / 2), ERR_BADFILEFORMAT},
    };
    for (const Case& c : refusedAtOnce) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadFromBytes(c.bytes), c.error);
        EXPECT_EQ(GetCurrentGame(), game);
        EXPECT_TRUE(game->mapLoaded);
    }
    EXPECT_EQ(LoadGame("no-such.sav"), ERR_FILENOTFOUND);
    EXPECT_EQ(GetCurrentGame(), game);
    EXPECT_EQ(CrashReportLastSavedGame(nullptr), nullptr);

    // One byte flipped anywhere behind the version (every byte of the head and the game's first
    // part, then every 61st): refused by the check, the running game untouched.
    size_t flipped = 0;
    for (size_t at = 8; at < good.size(); at += at < 4096 ? 1 : 61) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        ASSERT_EQ(LoadFromBytes(bad), ERR_BADFILEFORMAT) << "byte " << at;
        ++flipped;
    }
    EXPECT_GT(flipped, 4000u);
    EXPECT_EQ(GetCurrentGame(), game);
    EXPECT_TRUE(game->mapLoaded);
    ASSERT_EQ(SaveGame("damaged.sav"), nullptr);
    {
        std::fstream f(root / "damaged.sav", std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(40);
        f.put('\x55');
    }
    game_persist_test::g_Lines.clear();
    const ErrName damaged = LoadGame("damaged.sav");
    // The container may see the damage first; past it, the check does and the log names the file.
    EXPECT_TRUE(damaged == ERR_BADFILEFORMAT || damaged == ERR_INVALIDFORMAT || damaged == ERR_READFAIL) << damaged;
    if (damaged == ERR_BADFILEFORMAT) {
        EXPECT_EQ(game_persist_test::CountLines("Saved game damaged.sav is damaged"), 1u);
    }
    EXPECT_EQ(GetCurrentGame(), game);

    // Cut anywhere in the game's state: in the map's grids and objects, the registries and
    // queries, the code store, the last bytes.
    std::vector<size_t> cuts;
    for (size_t tenth = 2; tenth < 10; ++tenth) cuts.push_back(good.size() * tenth / 10);
    cuts.push_back(good.size() - 3);
    for (size_t keep : cuts) {
        SCOPED_TRACE(keep);
        const ErrName err = LoadFromBytes(sealed(good.substr(0, keep)));
        EXPECT_TRUE(err == ERR_READFAIL || err == ERR_INVALIDFORMAT) << (err ? err : "null");
        ExpectNothingLeft("after a cut file");
        EXPECT_EQ(GetShell().settings->restoring, 0);
        EXPECT_FALSE(GetWorld().State().loading);
        // The next load starts from nothing and succeeds.
        ASSERT_EQ(LoadFromBytes(good), nullptr);
        ASSERT_NE(GetCurrentGame(), nullptr);
    }
}

// Cut at every 97th byte and sealed again, so that each cut reaches the readers: every load
// fails, and what it had read goes with it (the sanitizers' leak check sees the rest).
TEST_F(SavedDemoGame, ALoadCutAnywhereFailsAndLeavesNothing) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 20);
    const std::string good = SaveToBytes();
    game->End();
    game->DoneGame();
    SetBasicGame(nullptr);
    size_t loads = 0;
    for (size_t keep = 12; keep < good.size(); keep += 97) {
        std::string cut = good.substr(0, keep);
        SealSavedGame(cut);
        const ErrName err = LoadFromBytes(cut);
        ASSERT_NE(err, nullptr) << keep;
        ExpectNothingLeft("after a cut file");
        if (HasFailure()) {
            ADD_FAILURE() << "cut at " << keep << ": " << err;
            break;
        }
        ++loads;
    }
    EXPECT_GT(loads, good.size() / 100);
    ASSERT_EQ(LoadFromBytes(good), nullptr);
}

// A version 117 file (no check word, otherwise the same layout) still loads and plays on.
TEST_F(SavedDemoGame, AFileWithoutTheCheckWordStillLoads) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 10);
    // An older file brings no statistics: the loaded game's records start empty. Nor notes.
    game->Stats().Reset();
    // Nor a team status: the loaded game starts a new one at the saved time, as this one is.
    game->MapScope().teamStatus = std::make_unique<CZRTeamStatus>(game->GetScheduler(0));
    game->MapScope().teamStatus->Start();
    if (CZRNoteLog* log = GetNoteLog()) log->ClearNotes();
    // Nor an AI helper runner, nor the requests of the go-talk wait list.
    SetAIHelper(nullptr);
    game->MapScope().aiHelper.reset();
    DeleteWaitList();
    CreateWaitList();
    // A turn held by a search: older files do not know it, and their games start with it free.
    GetWorld().State().pathSearchTurn = GetWorld().GetGameTime() + 150;
    const uint32_t turnEnd = GetWorld().State().pathSearchTurn;
    const std::string good = SaveToBytes();
    const uint32_t objects = GetWorld().State().syncChecksum, conversation = GetWorld().State().lastConversationId;
    // Files before version 119 hold nothing of the computer players.
    struct TNoComputerPlayers : IZRComputerPlayer {
        void Persist(CZRPersistStream&) override {}
    } none;
    // Nor of the input controller, which came with version 121.
    struct TNoInterface : IZRPresentation {
        void PersistInterface(CZRPersistStream&) override {}
    } noInterface;
    IZRPresentation& presentation = GetPresentation();
    std::string older;
    {
        SetPresentation(&noInterface);
        TZRPortScope<IZRComputerPlayer> scope(GetWorld().Ports().ai, &none);
        // Nor of the statistics, which came with version 120.
        GetCurrentGame()->persistStatistics = false;
        GetCurrentGame()->persistTeamStatus = false;
        // Nor of the item use scripts and the notes, which came with version 123.
        GetCurrentGame()->persistNotes = false;
        // Nor of the AI helpers and the wait list, which came with version 124.
        GetCurrentGame()->persistScenarioRunners = false;
        // Nor of the objects' checksum and the conversation ids, which came with version 126.
        GetCurrentGame()->persistSyncState = false;
        // Nor of the path searches' turn, which came with version 128.
        GetCurrentGame()->persistPathSearchTurn = false;
        older = SaveToBytes();
        GetCurrentGame()->persistPathSearchTurn = true;
        GetCurrentGame()->persistSyncState = true;
        GetCurrentGame()->persistScenarioRunners = true;
        GetCurrentGame()->persistStatistics = true;
        GetCurrentGame()->persistTeamStatus = true;
        GetCurrentGame()->persistNotes = true;
        SetPresentation(&presentation);
    }
    // Neither the check word nor the native fingerprint.
    const std::string old = older.substr(0, 4) + std::string("\x75\0\0\0", 4) + older.substr(16);
    ASSERT_EQ(LoadFromBytes(old), nullptr);
    ASSERT_NE(GetCurrentGame(), nullptr);
    EXPECT_EQ(GetWorld().State().loadedVersion, 117u);
    EXPECT_EQ(GetWorld().State().pathSearchTurn, 0u);
    // Nor the objects' checksum and the last conversation id, which came with version 126.
    GetWorld().State().syncChecksum = objects;
    GetWorld().State().lastConversationId = conversation;
    GetWorld().State().pathSearchTurn = turnEnd;
    // Saved again, it is a current file with the same game behind the check word.
    const std::string again = SaveToBytes();
    EXPECT_EQ(FirstDifference(again, good), std::string::npos);

    // The same file on disk, which the loader reads into memory behind the head: the same game.
    {
        std::ofstream out(root / "old.sav", std::ios::binary);
        out.write(old.data(), static_cast<std::streamsize>(old.size()));
    }
    ASSERT_EQ(LoadGame("old.sav"), nullptr);
    EXPECT_EQ(GetWorld().State().loadedVersion, 117u);
    GetWorld().State().syncChecksum = objects;
    GetWorld().State().lastConversationId = conversation;
    GetWorld().State().pathSearchTurn = turnEnd;
    EXPECT_EQ(FirstDifference(SaveToBytes(), good), std::string::npos);
}

// The saved-game fuzz target's seeds of the current version must load: a seed the loader refuses
// (its version, the native table's fingerprint or a class this program does not make is no
// longer this build's) keeps the fuzzer in front of the checks. The seeds are the demo at tick 30
// saved by this program, which starts the game program as the target does; when this fails,
// remake them from the source folder with the test build's session_tests:
//   ZR_REMAKE_SAVED_GAME_SEEDS=fuzz/corpus/saved_game_load_fuzz build/test/src/session_tests
//   --gtest_filter='*TheFuzzTargetsCurrentSeedsLoad' (one command line).
TEST_F(SavedDemoGame, TheFuzzTargetsCurrentSeedsLoad) {
    namespace fs = std::filesystem;
    fs::path corpus = fs::path(ZR_SOURCE_DIR) / "fuzz/corpus/saved_game_load_fuzz";
    if (const char* remake = std::getenv("ZR_REMAKE_SAVED_GAME_SEEDS")) {
        corpus = fs::absolute(remake);
        CZRBasicGame* game = StartDemo();
        ASSERT_NE(game, nullptr);
        PlayTo(*game, 30);
        ASSERT_EQ(SaveGame("seed.sav"), nullptr);
        fs::copy_file(root / "seed.sav", corpus / "demo_tick30_current_file", fs::copy_options::overwrite_existing);
        const std::string stream = SaveToBytes();
        std::ofstream out(corpus / "demo_tick30_current_stream", std::ios::binary);
        out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
        ASSERT_TRUE(out.good());
    }
    fs::copy_file(corpus / "demo_tick30_current_file", root / "seed.sav", fs::copy_options::overwrite_existing);
    const ErrName fileErr = LoadGame("seed.sav");
    std::string said;
    for (const std::string& line : game_persist_test::g_Lines) said += line;
    ASSERT_EQ(fileErr, nullptr) << "the file seed is stale (" << fileErr << "): remake it\n" << said;
    const std::string fromFile = SaveToBytes();
    std::ifstream in(corpus / "demo_tick30_current_stream", std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(LoadFromBytes(stream), nullptr) << "the stream seed is stale: remake it";
    EXPECT_EQ(FirstDifference(SaveToBytes(), fromFile), std::string::npos) << "the two seeds are not one game";
}

// The input controller's section travels with the game: a window's controller gets back what it
// saved; without one, an empty controller's section is written and a loaded one read past.
TEST_F(SavedDemoGame, TheInputControllersSectionComesBackToTheWindowsController) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 10);
    struct TController : IZRPresentation {
        int32_t blocked = 0, loaded = -1;
        void PersistInterface(CZRPersistStream& s) override {
            CZRPersistSection section(s, "UserInput");
            CZRSelection main, highlighted, mirror;
            main.Persist(s), highlighted.Persist(s), mirror.Persist(s);
            int32_t value = blocked;
            s.PersistInt(value, "");
            if (s.IsLoading) loaded = value;
        }
    } window;
    IZRPresentation& presentation = GetPresentation();
    SetPresentation(&window);
    window.blocked = 1;
    const std::string withWindow = SaveToBytes();
    window.blocked = 0;
    ASSERT_EQ(LoadFromBytes(withWindow), nullptr);
    EXPECT_EQ(window.loaded, 1);
    SetPresentation(&presentation);
    // The headless side reads the window's file and writes the same layout.
    ASSERT_EQ(LoadFromBytes(withWindow), nullptr);
    const std::string headless = SaveToBytes();
    EXPECT_EQ(headless.size(), withWindow.size());
    ASSERT_EQ(LoadFromBytes(headless), nullptr);
}

// The current player is one byte; 16 or above is refused. It stands behind the head, the language
// choice, the game's signature, the handle counters, the fog switches, the hashes and the season.
TEST_F(SavedDemoGame, APlayerIndexAbove15IsRefused) {
    ASSERT_NE(StartDemo(), nullptr);
    const std::string good = SaveToBytes();
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(good));
    TSavedGameHead head;
    ASSERT_EQ(PersistCatch([&] { ReadSavedGameHead(s, &head); }), nullptr);
    const size_t gamePart = good.size() - s.GetPort()->Remaining() + 8;  // behind the language words
    const size_t at = gamePart + (4 + 6) + 8 + 8 + 32 + 4;
    ASSERT_EQ(good.compare(gamePart + 4, 6, "ZRGAME"), 0);
    ASSERT_EQ(static_cast<uint8_t>(good[at]), GetCurrentGame()->GetLocalPlayerIndex());
    for (uint8_t index : {16, 255}) {
        std::string bad = good;
        bad[at] = static_cast<char>(index);
        SealSavedGame(bad);
        game_persist_test::g_Lines.clear();
        EXPECT_EQ(LoadFromBytes(bad), ERR_INVALIDFORMAT) << int(index);
        EXPECT_EQ(game_persist_test::CountLines("Invalid Player Index"), 1u);
        ExpectNothingLeft("after a bad player index");
    }
    std::string last = good;
    last[at] = 15;
    SealSavedGame(last);
    EXPECT_EQ(LoadFromBytes(last), nullptr);
    EXPECT_EQ(GetCurrentGame()->GetLocalPlayerIndex(), 15);
}

// A saved game whose game folder has gone shows the missing-map message naming the folder as a pack
// and fails with "MAPNOTTHESAME".
TEST_F(SavedDemoGame, AMissingGameFolderFailsWithMapNotTheSame) {
    ASSERT_NE(StartDemo(), nullptr);
    const std::string gamePath = GetShell().settings->gamepath;
    ASSERT_EQ(SaveGame("moved.sav"), nullptr);
    CZRBasicGame* game = GetCurrentGame();
    game->End();
    game->DoneGame();
    SetBasicGame(nullptr);
    std::filesystem::rename(root / gamePath, root / "elsewhere");
    EXPECT_EQ(LoadGame("moved.sav"), ERR_MAPNOTTHESAME);
    ASSERT_FALSE(messages.messages.empty());
    EXPECT_NE(messages.messages.back().find("(" + gamePath + ".bfhp) is missing or has been changed"),
              std::string::npos)
        << messages.messages.back();
    ExpectNothingLeft("after a missing game folder");
}

// Saving: the file is written whole or not at all, a game that cannot be saved says so, and a
// paused game stays paused.
TEST_F(SavedDemoGame, SavingKeepsThePreviousFileOnFailureAndThePauseAsItWas) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(SaveGame("keep.sav"), nullptr);
    const std::string before = [&] {
        std::ifstream in(root / "keep.sav", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_FALSE(before.empty());

    game->Pause(0);
    ASSERT_TRUE(game->IsPaused());
    ASSERT_EQ(SaveGame("paused.sav"), nullptr);
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(ReadSavedGamePath("paused.sav"), GetShell().settings->gamepath);
    EXPECT_EQ(ReadSavedGamePath("no-such.sav"), "");
    EXPECT_EQ(ReadSavedGamePath("data/settings.xml"), "");

    // No game: nothing to save, and the file of that name stays as it was.
    game->End();
    game->DoneGame();
    SetBasicGame(nullptr);
    EXPECT_EQ(SaveGame("keep.sav"), ERR_WHATAMESS);
    std::ifstream in(root / "keep.sav", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_FALSE(std::filesystem::exists(root / "keep.sav.tmp"));
}

// A multiplayer game cannot be saved while a peer is connected; once all peers have left it saves
// as a single-player game and loads as one.
TEST_F(SavedDemoGame, AMultiplayerGameSavesOnlyWithoutPeers) {
    std::unique_ptr<TZRBasicGameSettings> read;
    ASSERT_EQ(LoadSettingsFile("data/settings.xml", &read), nullptr);
    auto* single = dynamic_cast<TZRGameSettings*>(read.get());
    ASSERT_NE(single, nullptr);
    auto multi = std::make_unique<TZRGameMultiSettings>();
    multi->AssignGame(*single);
    GetShell().settings = std::move(multi);
    ASSERT_EQ(CreateGameForSettings(), nullptr);
    ASSERT_EQ(StartCurrentGame(), nullptr);
    ASSERT_NE(dynamic_cast<CZRGameMultiplayer*>(GetCurrentGame()), nullptr);

    // The lockstep transport as far as saving asks it: peers connected or not.
    struct CPeers : IZRNetwork {
        bool HasConnectedPeers() const override { return connected; }
        bool connected = true;
    } peers;
    {
        TZRPortScope<IZRNetwork> scope(GetWorld().Ports().network, &peers);
        EXPECT_EQ(SaveGame("multi.sav"), ERR_WHATAMESS);
        EXPECT_FALSE(std::filesystem::exists(root / "multi.sav"));
        EXPECT_FALSE(std::filesystem::exists(root / "multi.sav.tmp"));
        peers.connected = false;
        EXPECT_EQ(SaveGame("multi.sav"), nullptr);
    }

    ASSERT_EQ(LoadGame("multi.sav"), nullptr);
    EXPECT_NE(dynamic_cast<CZRGameSingle*>(GetCurrentGame()), nullptr);
    EXPECT_NE(dynamic_cast<TZRGameSingleSettings*>(GetShell().settings.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TZRGameMultiSettings*>(GetShell().settings.get()), nullptr);
}

// Names a saved game brings are mounted only as plain relative paths.
TEST(SavedGameNames, OnlyPlainRelativeFoldersAndSingleMapNames) {
    struct Case {
        const char* name;
        bool folder, map;
    };
    const Case cases[] = {
        {"games/Fordvale", true, false},
        {"Fordvale", true, true},
        {"a/b/c", true, false},
        {"", false, false},
        {"/etc", false, false},
        {"games/../../etc", false, false},
        {"..", false, false},
        {".", false, false},
        {"games//x", false, false},
        {"games/", false, false},
        {"C:games", false, false},
        {"games\\x", false, false},
        {"map.v2", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSavedGameFolderName(c.name), c.folder) << c.name;
        EXPECT_EQ(IsSavedMapName(c.name), c.map) << c.name;
    }
}

// A saved game that names a folder outside the file layer is refused before anything is replaced.
TEST_F(SavedDemoGame, AGameFolderOutsideTheDataIsRefused) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    auto* settings = dynamic_cast<TZRGameSettings*>(GetShell().settings.get());
    ASSERT_NE(settings, nullptr);
    const std::string gamePath = settings->gamepath;
    for (const char* forged : {"../games/Fordvale", "/tmp/games/Fordvale"}) {
        settings->gamepath = forged;
        const std::string bytes = SaveToBytes();
        settings->gamepath = gamePath;
        EXPECT_EQ(LoadFromBytes(bytes), ERR_INVALIDFORMAT) << forged;
        EXPECT_EQ(GetCurrentGame(), game);
        EXPECT_TRUE(game->mapLoaded);
    }
}

// ---- replays ----

std::string ReplayToBytes() {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { SaveReplayToStream(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

ErrName ReplayFromBytes(const std::string& bytes) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { LoadReplayFromStream(s); });
}

// A recorded game played again from its file goes through the same states tick by tick, watched
// by player 10 who sees the first eight players; it stops where the recording was saved.
TEST_F(SavedDemoGame, AReplayPlaysTheRecordedGameAgain) {
    // The settings' slots that the file leaves out take the colour table's colours, which the
    // first game started in a process loads: loaded here, the bytes are the same in any order.
    LoadPlayerColors();
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    const THashesByTick recorded = PlayTo(*game, 30);
    {
        // The layout is pinned whole: a round trip through the same code cannot see a drift.
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { SaveReplayToStream(s); }), nullptr);
        const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
        EXPECT_EQ(bytes.size(), 2244u);
        EXPECT_EQ(Crc32(bytes.data(), bytes.size()), 0x39024C94u);
    }
    ASSERT_EQ(SaveReplay("demo.rpl"), nullptr);
    const uint32_t savedAt = game->Clock().GetGameTime();

    ASSERT_EQ(LoadReplay("demo.rpl"), nullptr);
    CZRBasicGame* replay = GetCurrentGame();
    ASSERT_NE(replay, game);
    EXPECT_TRUE(replay->playingDemo);
    EXPECT_TRUE(IsPlayingDemo(GetShell().settings.get()));
    EXPECT_EQ(replay->GetLocalPlayerIndex(), kReplayViewerSlot);
    EXPECT_EQ(replay->Replays().GetSavedTime(), savedAt);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(replay->GetPlayer(i)->GetRelation(kReplayViewerSlot), kRelationSelf) << i;
        EXPECT_EQ(replay->GetPlayer(kReplayViewerSlot)->GetRelation(i), kRelationSelf) << i;
    }
    replay->Resume(0);
    const THashesByTick again = PlayTo(*replay, 30);
    for (const auto& [tick, hashes] : recorded) {
        auto it = again.find(tick);
        if (it == again.end()) continue;  // the first tick begins inside the start
        EXPECT_TRUE(SameHashes(it->second, hashes)) << "tick " << tick;
    }
    EXPECT_GE(again.size(), 25u);
    // Past the end of the recording the replay stops: its game time stands.
    for (int frame = 0; frame < 10; ++frame) {
        game_persist_test::g_Now += 50;
        EXPECT_EQ(replay->Play(), nullptr);
    }
    EXPECT_TRUE(replay->IsPaused());
    const uint32_t stopped = replay->Clock().GetGameTime();
    EXPECT_LE(stopped, savedAt + 100);
    game_persist_test::g_Now += 500;
    EXPECT_EQ(replay->Play(), nullptr);
    EXPECT_EQ(replay->Clock().GetGameTime(), stopped);
}

// Refused before the running game is touched: another build, a saved game, a count of records
// the file cannot hold, settings that name a folder outside the data. A replay with no records
// loads and plays no command.
TEST_F(SavedDemoGame, BadReplaysAreRefusedAndAnEmptyOneLoads) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 5);
    const std::string good = ReplayToBytes();
    ASSERT_GT(good.size(), 16u);
    EXPECT_EQ(good.substr(0, 12), std::string("gsrz\x09\0\x01\0\x03\0\0\0", 12));

    std::string otherBuild = good;
    otherBuild[4] = 0x0A;
    std::string count = good;
    // The record count and the saved time are the last eight bytes of a file with no records.
    ASSERT_EQ(game->Replays().Count(), 0u);
    count.replace(count.size() - 8, 4, std::string("\xFF\xFF\x00\x00", 4));
    std::string outside = good;
    const std::string folder = game->GetSettings()->gamepath;
    const size_t at = outside.find(folder);
    ASSERT_NE(at, std::string::npos);
    outside.replace(at, 3, "../");
    const std::string saved = SaveToBytes();
    const std::pair<const char*, const std::string*> cases[] = {
        {"another build", &otherBuild}, {"a folder outside", &outside}, {"a saved game", &saved}, {"a huge count", &count}};
    for (const auto& [what, bytes] : cases) {
        EXPECT_EQ(ReplayFromBytes(*bytes), ERR_INVALIDFORMAT) << what;
        // The count is read once the replay's game has started: that game goes again.
        if (bytes != &count) {
            EXPECT_EQ(GetCurrentGame(), game) << what;
        }
    }
    game = StartDemo();
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(ReplayFromBytes(good), nullptr);
    CZRBasicGame* replay = GetCurrentGame();
    EXPECT_EQ(replay->Replays().Count(), 0u);
    const uint32_t before = replay->Pump().GetCmdsProcessed();
    replay->Resume(0);
    PlayTo(*replay, 5);
    EXPECT_EQ(replay->Pump().GetCmdsProcessed(), before);
}

// The developer's prompt: a line runs at once; a bare name is called ("name();"), anything else
// compiles as typed; a line that does not compile is "Unknown error".
TEST_F(SavedDemoGame, PromptRunsALineAndCallsABareName) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->Prompt("EnvWriteInt(\"prompted\", 7);"), nullptr);
    ASSERT_NE(GetEnvironment(), nullptr);
    EXPECT_EQ(GetEnvironment()->ReadInt("prompted"), 7);

    EXPECT_EQ(game->Prompt("NoSuchFunction"), ERR_UNKNOWN);
    const std::string asCall = GetLastCompileMessages();
    uint32_t size = 0;
    EXPECT_EQ(CompileScript("NoSuchFunction();", "void", &size), nullptr);
    EXPECT_EQ(asCall, GetLastCompileMessages());
    EXPECT_EQ(CompileScript("NoSuchFunction", "void", &size), nullptr);
    EXPECT_NE(asCall, GetLastCompileMessages());
    // Not an identifier: compiled as typed (with "();" appended it would not compile).
    EXPECT_EQ(game->Prompt("EnvWriteInt(\"prompted\", 8)"), nullptr);
    EXPECT_EQ(GetEnvironment()->ReadInt("prompted"), 8);
    EXPECT_EQ(game->Prompt("1 +"), ERR_UNKNOWN);
}

// The picture beside a saved game: the view shrunk to 200 x 150, each pixel from its scaled
// place; nothing without a map view.
TEST_F(SavedDemoGame, TheThumbnailIsTheViewShrunk) {
    EXPECT_EQ(SaveThumbnail("none.bmp"), ERR_BADPARAMS);
    struct TView : IZRPresentation {
        bool DrawViewPicture(CBitmap& target) override {
            if (target.Create(640, 480, PIXEL_555, nullptr, 1) || !target.Lock()) return false;
            for (int32_t y = 0; y < 480; ++y)
                for (int32_t x = 0; x < 640; ++x) target.SetPixel(x, y, static_cast<uint32_t>((x / 8) | (y / 16) << 10));
            target.Unlock();
            return true;
        }
    } view;
    SetPresentation(&view);
    EXPECT_EQ(SaveThumbnail("thumb.bmp"), nullptr);
    SetPresentation(&messages);
    const char* err = nullptr;
    std::unique_ptr<CBitmap> read(ReadBitmapPath("thumb.bmp", &err, false));
    ASSERT_NE(read, nullptr) << (err ? err : "");
    EXPECT_EQ(read->Width(), kThumbnailWidth);
    EXPECT_EQ(read->Height(), kThumbnailHeight);
    ASSERT_NE(read->Lock(), nullptr);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{10, 10}, std::pair{199, 149}, std::pair{100, 75}}) {
        const int32_t sx = x * 640 / 200, sy = y * 480 / 150;
        EXPECT_EQ(read->GetPixel(x, y), static_cast<uint32_t>((sx / 8) | (sy / 16) << 10)) << x << "," << y;
    }
    read->Unlock();
}

namespace game_persist_test {

// The demo's opening gives the ford's note and the hero a potion of the game's own kind; using it
// (as the use-item command does) runs its script, which spends one of its two uses. Saved and
// loaded, the note is still given.
TEST_F(SavedDemoGame, TheOpeningGivesTheFordNoteAndTheHeroAPotionToUse) {
    CZRBasicGame* game = StartDemo();
    ASSERT_NE(game, nullptr);
    PlayTo(*game, 10);
    ASSERT_NE(GetNoteLog(), nullptr);
    EXPECT_TRUE(GetNoteLog()->IsNoteActive("ford"));
    CZRItem* potion = nullptr;
    for (uint32_t h = 0; h < kSyncHandleLimit && !potion; ++h)
        if (CZRItem* it = LookupItem(static_cast<uint16_t>(h)); it && it->GetTypeName() == "potion") potion = it;
    ASSERT_NE(potion, nullptr);
    ASSERT_NE(potion->GetOwner(), nullptr);
    EXPECT_EQ(potion->GetUseCount(), 2);
    UseItemOrder(*GetWorld().State().GetPlayer(potion->GetOwner()->GetPlayer()), static_cast<uint16_t>(potion->GetHandle()), 0xFFFF, TPoint{0, 0});
    PlayTo(*game, 20);
    EXPECT_EQ(potion->GetUseCount(), 1);

    ASSERT_EQ(LoadFromBytes(SaveToBytes()), nullptr);
    ASSERT_NE(GetNoteLog(), nullptr);
    EXPECT_TRUE(GetNoteLog()->IsNoteActive("ford"));
}

}  // namespace game_persist_test
