#include "session/headless_game.h"

#include "engine/core/failure_note.h"
#include "engine/core/hash_ini.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_setup.h"
#include "session/game_time.h"
#include "session/replay_file.h"
#include "session/saved_game_file.h"

#include <chrono>
#include <memory>
#include <thread>

namespace headless_game_detail {

struct TRunState {
    const TZRHeadlessRun* run = nullptr;
    uint32_t now = 0;
    uint32_t lastTickCount = 0;
    // The game whose ticks are counted: a restart or a load brings a new clock.
    const CZRBasicGame* game = nullptr;
    bool started = false;
    size_t savesRequested = 0;
    // Saves the game loop carried out (it holds a save back while a conversation is open).
    size_t savesMade = 0;
    uint32_t saveTick = 0;
    ErrName saveError = nullptr;
    ErrName loadError = nullptr;
    // The shell's own save and load, which the run's checks wrap.
    ErrName (*innerSave)(const char* path) = nullptr;
    ErrName (*innerLoad)(const char* path) = nullptr;
    ErrName (*innerReplay)(const char* path) = nullptr;
    uint64_t frames = 0;
};

TRunState g_Run;

const char kConfigFile[] = "Config.ini";
std::unique_ptr<CHashIni> g_Config;

uint32_t SimulatedNow() { return g_Run.now; }

uint32_t TickNumber(const CZRGameTime& clock) {
    const uint32_t length = static_cast<uint32_t>(clock.GetSpeed()) * CZRGameTime::kSingleTickMs / 1000;
    return length ? clock.GetTickEnd() / length : clock.GetTickCount();
}

// After each frame: reports a tick that began, asks for the save and the end, moves the clock.
bool AfterFrame() {
    TRunState& r = g_Run;
    ++r.frames;
    if (r.run->realTime) std::this_thread::sleep_for(std::chrono::milliseconds(r.run->frameMs));
    else r.now += r.run->frameMs;
    if (r.run->stopWanted && r.run->stopWanted()) GetShell().leaveRequest = true;
    CZRBasicGame* game = GetCurrentGame();
    if (!game) return true;
    const CZRGameTime& clock = game->Clock();
    if (!r.started) {
        r.started = true;
        if (r.run->onStarted) r.run->onStarted();
    }
    if (game != r.game || clock.GetTickCount() < r.lastTickCount) {
        r.game = game;
        r.lastTickCount = 0;
    }
    if (clock.GetTickCount() == r.lastTickCount) return true;
    r.lastTickCount = clock.GetTickCount();
    const uint32_t tick = TickNumber(clock);
    if (r.run->onTick) {
        TZRTickReport report;
        report.tick = tick;
        report.gameTime = clock.GetGameTime();
        report.hashes = game->Hashes();
        report.objects = GetWorld().State().syncChecksum;
        r.run->onTick(report);
    }
    const std::vector<TZRHeadlessRun::TSave>& saves = r.run->saves;
    if (r.savesRequested < saves.size() && tick >= saves[r.savesRequested].tick) {
        r.saveTick = tick;
        RequestSaveGame(saves[r.savesRequested++].file.c_str());
    }
    if (r.run->ticks && tick >= r.run->ticks) GetShell().leaveRequest = true;
    return true;
}

// The game loop's save: a save the run asked for that fails ends the run with its error, where
// a player would only see the message and play on.
ErrName CheckedSave(const char* path) {
    TRunState& r = g_Run;
    const ErrName err = r.innerSave ? r.innerSave(path) : SaveGame(path);
    ++r.savesMade;
    if (err && !r.saveError) {
        r.saveError = err;
        GetShell().leaveRequest = true;
        if (r.run->onSaveFailed) r.run->onSaveFailed(r.savesRequested - 1, r.saveTick, err);
    }
    return err;
}

// The load the run asked for: any failure ends the run with its error.
ErrName CheckedLoad(const char* path) {
    TRunState& r = g_Run;
    const ErrName err = r.innerLoad ? r.innerLoad(path) : LoadGame(path);
    if (err && !r.loadError) {
        r.loadError = err;
        GetShell().leaveRequest = true;
    }
    return err;
}

// The replay the run asked for: any failure ends the run with its error.
ErrName CheckedReplay(const char* path) {
    TRunState& r = g_Run;
    const ErrName err = r.innerReplay ? r.innerReplay(path) : LoadReplay(path);
    if (err && !r.loadError) {
        r.loadError = err;
        GetShell().leaveRequest = true;
    }
    return err;
}

}  // namespace headless_game_detail

ErrName StartGameProgram() {
    using namespace headless_game_detail;
    g_Config.reset();
    if (FileExists(kConfigFile)) {
        g_Config = std::make_unique<CHashIni>(32, 128);
        // A configuration that is there but cannot be read is not passed over in silence.
        if (ErrName err = g_Config->Load(kConfigFile)) {
            g_Config.reset();
            NoteFailure("%s cannot be read", kConfigFile);
            return err;
        }
    }
    if (ErrName err = StartGameServices(g_Config.get())) return err;
    CZRLanguageList* languages = GetLanguageList();
    if (!languages->GetLanguages().empty()) languages->SetLanguage(languages->GetLanguages().front().c_str());
    return StartGameModule();
}

void StopGameProgram() {
    using namespace headless_game_detail;
    SetBasicGame(nullptr);
    EndGameModule();
    StopGameServices(g_Config.get());
    g_Config.reset();
}

ErrName RunHeadlessGame(const TZRHeadlessRun& run, uint64_t* framesOut) {
    using namespace headless_game_detail;
    g_Run = TRunState{};
    g_Run.run = &run;
    g_Run.now = run.startMs;
    ResetShell();
    TZRShell& shell = GetShell();
    const TZRShellHost savedHost = shell.host;
    shell.host.handleMessages = AfterFrame;
    g_Run.innerSave = savedHost.saveGame;
    shell.host.saveGame = CheckedSave;
    g_Run.innerLoad = savedHost.loadGame;
    shell.host.loadGame = CheckedLoad;
    g_Run.innerReplay = savedHost.loadReplay;
    shell.host.loadReplay = CheckedReplay;
    shell.settingsFile = run.settingsFile;
    shell.adjustSettings = run.adjustSettings;
    if (!run.loadFile.empty()) RequestLoadGame(run.loadFile.c_str());
    else if (!run.replayFile.empty()) RequestLoadReplay(run.replayFile.c_str());
    if (!run.realTime) SetGameMsClock(SimulatedNow);
    const ErrName err = RunModeLoop(run.mainMenu, run.startupMode);
    SetGameMsClock(nullptr);
    shell.host = savedHost;
    ResetShell();
    if (framesOut) *framesOut = g_Run.frames;
    // A save that was asked for and never made (held back until the run ended) is a failure too.
    if (!err && !g_Run.saveError && g_Run.savesMade < g_Run.savesRequested) {
        g_Run.saveError = ERR_NOTREADY;
        if (run.onSaveFailed) run.onSaveFailed(g_Run.savesMade, run.saves[g_Run.savesMade].tick, ERR_NOTREADY);
    }
    const ErrName failed = g_Run.loadError ? g_Run.loadError : g_Run.saveError;
    g_Run = TRunState{};
    return err ? err : failed;
}
