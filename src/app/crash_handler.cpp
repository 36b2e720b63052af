/*
 * Turns a fatal signal into a report on disk. Paths and options are stored in plain globals ahead
 * of time, so the handler only has to read them. On a crash OnCrash hands the failure and the
 * scope trace to WriteCrashReport, which runs ReportSteps in a copy of the process or, failing
 * that, in place. The early steps append to one shared report text, StepWriteReport saves it, and
 * the profiler and screenshot steps follow once it is on disk.
 */
#include "app/crash_handler.h"

#include "app/run_logs.h"
#include "engine/core/crash_report.h"
#include "engine/core/map_symbols.h"
#include "engine/core/profiler.h"
#include "engine/core/scope_trace.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "net/lockstep.h"
#include "net/lockstep_game.h"
#include "object/handle_table.h"
#include "platform/crash_signals.h"
#include "platform/instance_lock.h"
#include "platform/system_info.h"
#include "game/map/sequence_manager.h"
#include "script/environment.h"
#include "script/script_line_trace.h"
#include "session/basic_game.h"
#include "session/game_settings.h"
#include "session/saved_game_file.h"

#include <string>

namespace crash_handler_detail {

// Fixed buffers, so the crash path needs no allocation for them. An empty string means that no
// path is set.
char g_Folder[4096] = "";
char g_ReportPath[4096] = "";
char g_ScreenPath[4096] = "";
char g_ProfilerPath[4096] = "";
bool g_PassOn = false;
CrashScreenshotFn g_Screenshot = nullptr;
// Null selects GatherCrashGameFacts.
void (*g_GatherFacts)(TCrashGameFacts*) = nullptr;

// The build number of the report's first line.
constexpr int kBuildMajor = 1, kBuildMinor = 9;
// An upper limit: when only 60 lines have run, those 60 are listed.
constexpr uint32_t kCrashScriptLines = 100;
// How long the report's copy of the process may take, and each of its steps.
constexpr uint32_t kReportTimeoutMs = 60000;
// Applies to each step separately, not to the report as a whole.
unsigned g_StepSeconds = 10;

// Borrowed pointers. The job sits on WriteCrashReport's stack, which stays in place while the
// steps run.
struct TReportJob {
    const TPlatformCrashInfo* info;
    const char* context;
};

void StepFolder(void*) { PlatformRawMakeFolder(g_Folder); }

// The build number is appended before the facts are gathered, so it survives a fault or a hang in
// the gathering.
void StepGameLines(void*) {
    CrashReportPrintf("Build number %d.%03d\r\n", kBuildMajor, kBuildMinor);
    TCrashGameFacts facts;
    (g_GatherFacts ? g_GatherFacts : GatherCrashGameFacts)(&facts);
    CrashGameLines(facts);
}

void StepSections(void* p) {
    const TReportJob* job = static_cast<const TReportJob*>(p);
    CrashReportSystemInfo();
    CrashReportException(*job->info, job->context);
}

void StepScriptLines(void*) { DumpLastScriptLines(kCrashScriptLines); }

void StepEnvironment(void*) {
    if (const CZREnvironment* env = GetEnvironment()) env->Dump();
}

void StepSequences(void*) {
    CZRMap* map = GetWorld().GetMap();
    if (CZRSequenceManager* sequences = map ? map->GetSequenceManager() : nullptr) sequences->DumpSequenceStatus();
}

// The global copy is made from the file, so the file has to be written first. The text is then
// emptied, and whatever a later step appends no longer reaches this report.
void StepWriteReport(void*) {
    CrashReportWriteFile(g_ReportPath);
    CopyToGlobalLogPath(g_ReportPath);
    CrashReportReset();
}

// The profiler is stopped even when no report path is set. WriteReportAndDestroy answers null or
// zero on success, and only then is there a file to copy.
void StepProfiler(void*) {
    if (!CProfiler::Get()) return;
    CProfiler::Get()->Stop();
    if (!g_ProfilerPath[0]) return;
    if (!CProfiler::WriteReportAndDestroy(g_ProfilerPath)) CopyToGlobalLogPath(g_ProfilerPath);
}

void StepScreenshot(void*) {
    if (g_Screenshot) g_Screenshot(g_ScreenPath);
}

// The steps after the lock, each guarded on its own (in the report's copy of the process).
void ReportSteps(void* p) {
    // The order matters: the folder must exist before the report is written, and each step that
    // adds text must come before StepWriteReport. The profiler and the screenshot come last, so a
    // failure there can't cost the report.
    void (*const steps[])(void*) = {StepFolder,      StepGameLines, StepSections,    StepScriptLines, StepEnvironment,
                                    StepSequences,   StepWriteReport, StepProfiler,  StepScreenshot};
    // The text so far must reach the file even when a step before the write fails.
    CrashReportReset();
    for (auto step : steps) PlatformGuardedStep(step, p, g_StepSeconds);
}

// Runs inside the signal handler: see crash_report.h for what it may call.
void OnCrash(const TPlatformCrashInfo& info) {
    // Without a scope trace the context is null, and the report then shows "none" for it.
    CScopeTrace* trace = GetScopeTrace();
    WriteCrashReport(info, trace ? trace->GetText() : nullptr);
}

}  // namespace crash_handler_detail

using namespace crash_handler_detail;

bool SetCrashReportFolder(const char* reportFolder) {
    if (!reportFolder || !reportFolder[0]) reportFolder = ".";
    const size_t n = CrashFormat(g_Folder, sizeof g_Folder, "%s", reportFolder);
    const size_t a = CrashFormat(g_ReportPath, sizeof g_ReportPath, "%s/zr.log", reportFolder);
    const size_t b = CrashFormat(g_ScreenPath, sizeof g_ScreenPath, "%s/screen.bmp", reportFolder);
    // A length of 4095 or more is refused, so a cut path is never used. The longest name decides:
    // "/screen.bmp" adds 11 characters, so a folder may have at most 4083. On failure all three
    // paths are cleared together, never leaving a mix of old and new.
    if (n + 1 >= sizeof g_Folder || a + 1 >= sizeof g_ReportPath || b + 1 >= sizeof g_ScreenPath) {
        g_Folder[0] = g_ReportPath[0] = g_ScreenPath[0] = 0;
        return false;
    }
    return true;
}

bool InstallCrashHandler(const char* reportFolder) {
    // The paths come first, so a crash right after the signals are installed already has a place
    // for its report, and a folder that doesn't fit fails before any handler is changed.
    if (!SetCrashReportFolder(reportFolder)) return false;
    if (!PlatformInstallCrashSignals(&OnCrash)) return false;
    // The program path is known once the install has gathered the system values.
    char map[4096];
    // For a program "/opt/game" this gives "/opt/game.map". An unknown program path would give
    // just ".map", hence the test of its first character below; that case and a name too long for
    // the buffer both set an empty location.
    const size_t n = CrashFormat(map, sizeof map, "%s.map", PlatformProgramPath());
    SetMapFileLocation(PlatformProgramPath()[0] && n + 1 < sizeof map ? map : "");
    return true;
}

const char* CrashReportPath() { return g_ReportPath; }

void SetCrashPassOn(bool passOn) { g_PassOn = passOn; }

void SetCrashProfilerReport(const char* path) {
    // Cleared first, so null means no report. A path that doesn't fit is dropped whole instead of
    // naming some other, shortened file.
    g_ProfilerPath[0] = 0;
    if (path && CrashFormat(g_ProfilerPath, sizeof g_ProfilerPath, "%s", path) + 1 >= sizeof g_ProfilerPath)
        g_ProfilerPath[0] = 0;
}

void SetCrashScreenshot(CrashScreenshotFn save) { g_Screenshot = save; }

void SetCrashGameFactsSource(void (*gather)(TCrashGameFacts* out)) { g_GatherFacts = gather; }

// Zero is raised to one second, so the guard is never given a limit of 0.
void SetCrashStepTimeout(unsigned seconds) { g_StepSeconds = seconds ? seconds : 1; }

// The two parts are independent: the saved game's lines appear even when the facts hold no game.
void CrashGameLines(const TCrashGameFacts& facts) {
    if (facts.game) {
        if (facts.editor) {
            CrashReportPrintf("Editor\r\n");
        } else {
            CrashReportPrintf("Game time: %u\r\n", facts.gameTime);
            CrashReportPrintf("Number of human players: %d\r\n", facts.humanPlayers);
            CrashReportPrintf("Sync handles %d, async handles %d\r\n", facts.syncHandles, facts.asyncHandles);
        }
        CrashReportPrintf("Adventure/scenario: %s\r\n", facts.gameFolder ? facts.gameFolder : "");
        if (facts.mapName) CrashReportPrintf("Current map: %s\r\n", facts.mapName);
    }
    int32_t version = 0;
    if (const char* saved = CrashReportLastSavedGame(&version)) {
        CrashReportPrintf("Last savegame loaded: %s\r\n", saved);
        CrashReportPrintf("Last savegame loaded version: %d\r\n", version);
        CrashReportPrintf("Savegame version of this build: %d\r\n", static_cast<int>(kSavedGameVersion));
    }
}

// The facts are reset first, so without a game the caller gets the defaults, whatever it passed
// in. The strings are borrowed from the game and its settings and must be used while those exist.
void GatherCrashGameFacts(TCrashGameFacts* out) {
    *out = TCrashGameFacts{};
    CZRBasicGame* game = GetCurrentGame();
    if (!game) return;
    out->game = true;
    out->editor = game->IsEditor();
    out->gameTime = game->Clock().GetGameTime();
    out->humanPlayers = 1;
    if (auto* net = dynamic_cast<CZRLockstepGame*>(game); net && net->Transport())
        out->humanPlayers = static_cast<int32_t>(net->Transport()->Peers().size()) + 1;
    // Walks the whole handle range and counts the slots in use; handles below kSyncHandleLimit are
    // the synchronised ones. The player count above adds one for this machine, so two peers make
    // three players.
    for (uint32_t h = 0; h < kNoHandle; ++h) {
        if (!GetHandleObject(h)) continue;
        if (h < kSyncHandleLimit) ++out->syncHandles;
        else ++out->asyncHandles;
    }
    if (const TZRBasicGameSettings* settings = game->GetSettings()) out->gameFolder = settings->gamepath.c_str();
    if (game->mapLoaded) out->mapName = game->mapName.c_str();
}

// The lock goes first because the wait for the copy may last up to 60 seconds, which would
// otherwise hold up a restart.
int WriteCrashReport(const TPlatformCrashInfo& info, const char* contextText) {
    // 1. Another copy of the program may start at once.
    PlatformReleaseInstanceLock();
    TReportJob job{&info, contextText};
    // 2 to 11 in a copy of the process; without one, here (a fault then ends the process).
    if (!PlatformRunInChild(ReportSteps, &job, kReportTimeoutMs)) ReportSteps(&job);
    // 12. The display mode was never switched. 13. Pass on, or end.
    if (g_PassOn) return 0;
    // 255 is what an exit status of -1 becomes in eight bits.
    PlatformExitNow(255);
}
