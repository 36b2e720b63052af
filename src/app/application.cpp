#include "app/application.h"

#include "app/crash_handler.h"
#include "app/run_logs.h"
#include "app/splash_screen.h"
#include "ingame/action_table.h"
#include "ingame/ingame_chat.h"

#include "app/app_profile.h"
#include "app/assets_mount.h"
#include "app/build_info.h"
#include "app/command_line.h"
#include "app/config.h"
#include "app/crash_handler.h"
#include "app/cursor_manager.h"
#include "app/game_desktop.h"
#include "app/game_ports.h"
#include "app/front_end.h"
#include "app/lobby_network.h"
#include "app/game_presentation.h"
#include "app/program.h"
#include "app/user_data_mounts.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_port.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/failure_note.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/profiler.h"
#include "engine/core/resource_loader.h"
#include "engine/files/compressed_file.h"
#include "engine/files/language_list.h"
#include "engine/files/mount_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/trans_fs.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "view/shared_bitmap.h"
#include "view/view_window.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/os_window.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_combo_fold.h"
#include "engine/ui/ui_drag.h"
#include "game/movement/pathfinder.h"
#include "game/objects/object_lines.h"
#include "game/objects/script_class_services.h"
#include "game/units/hero.h"
#include "view/visible.h"
#include "menus/diplomacy_window.h"
#include "menus/statistics_window.h"
#include "menus/end_multiplayer.h"
#include "menus/main_menu.h"
#include "menus/options.h"
#include "menus/player_profile.h"
#include "net/lockstep_game.h"
#include "platform/instance_lock.h"
#include "platform/os_file.h"
#include "platform/program_end.h"
#include "platform/system_info.h"
#include "platform/user_folders.h"
#include "platform/video.h"
#include "script/game/script_debug_file.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_setup.h"
#include "session/game_time.h"
#include "session/headless_game.h"
#include "session/replay_file.h"
#include "sound/program_sound.h"
#include "view/zrImage/image_container.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <memory>
#include <thread>

namespace application_detail {

const char kInstanceName[] = "Tarnquill - brannoch";
const char kCaption[] = "Tarnquill - Brannoch";
const char kUserFolderName[] = "tarnquill";
const char kConfigFile[] = "Config.ini";
const char kAppConstantsFile[] = "data/zrConst.ini";
const char kCursorFile[] = "cursors/cursors.xml";
const char kDefaultFont[] = "fonts/Tahoma16b.apf";

TZRDisplay g_Display;
std::unique_ptr<CEventQueue> g_Queue;
std::unique_ptr<CWindowSystem> g_WindowSystem;
COSWindow* g_MainWindow = nullptr;
CZRGameDesktop* g_Desktop = nullptr;  // deleted with its system window
std::unique_ptr<CHashIni> g_Constants;
std::unique_ptr<CZRCursorManager> g_Cursors;
void* g_Font = nullptr;
std::string g_LogFolder;
bool g_EditorMode = false;
uint32_t g_Ticks = 0;
bool (*g_Interrupted)() = nullptr;
bool g_WindowClosed = false;
// The window was closed during a network game: the program ends once the player has left it.
bool g_CloseAfterLeave = false;
bool g_PortsInstalled = false;
std::unique_ptr<CZRGamePresentation> g_Presentation;
uint32_t g_FrameMs = 0;
std::string g_SettingsFile;
uint32_t g_ScreenshotTick = 0;
std::string g_ScreenshotFile;
std::string g_ReplayFile;
std::unique_ptr<CScriptedInput> g_InputScript;
// The window size the input script was written for (width 0: it names none), its line and file.
struct TScriptWindow {
    int32_t width = 0, height = 0, line = 0;
    std::string file;
} g_ScriptWindow;
std::vector<uint32_t> g_ObjectsAtTicks;
bool g_PrintHashes = false;
// zr --frame-stats: the process's processor time at the last pump, and each frame's since.
bool g_FrameStats = false;
double g_LastPumpCpu = -1;
std::vector<double> g_FrameCpu;
std::vector<std::pair<uint32_t, std::string>> g_ExecAtTicks;
std::vector<std::pair<uint32_t, std::string>> g_OpenAtTicks;
bool g_ScriptShotFailed = false;
int64_t g_CrashTick = -1;
bool g_StraightToGame = false;
TLobbyNetworkOptions g_LobbyOptions;
TCommandLine g_CommandLine;
bool g_GamePlayed = false;
// The object listings of a network game already printed, one flag per tick of g_ObjectsAtTicks.
std::vector<bool> g_ObjectsListed;

// The running game's replay into a file of the computer's folders (zr --replay): its folder is
// mounted for the write alone.
ErrName SaveReplayAt(const std::string& osPath) {
    const std::filesystem::path p(osPath);
    const char kPrefix[] = "<replay>/";
    if (ErrName err = MountOSFolder(kPrefix, p.parent_path().string())) return err;
    const ErrName err = SaveReplay((kPrefix + p.filename().string()).c_str());
    UnmountFileService(kPrefix);
    return err;
}

// A statement of zr --exec through the running game's prompt; one that does not compile is said
// on stderr and the game goes on.
void RunExecStatement(uint32_t tick, const std::string& statement) {
    CZRBasicGame* game = GetCurrentGame();
    ClearFailureNote();
    const ErrName err = game ? game->Prompt(statement.c_str()) : ERR_NOTFOUND;
    const std::string note = FailureNote();
    if (err)
        std::fprintf(stderr, "zr: --exec at tick %u: %s: %s%s(%s)\n", tick, statement.c_str(), note.c_str(),
                     note.empty() ? "" : " ", err);
}

// A write to an address that is never mapped (not null: the undefined-behaviour checks would
// catch a null store before the processor).
__attribute__((noinline)) void ForceCrash() {
    std::fflush(stdout);
    // Read through a volatile, so the compiler sees no constant address to judge.
    volatile uintptr_t address = 0x40;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// The desktop's picture into a BMP file named by an operating-system path; false after saying why.
bool WriteScreenshot(const std::string& path) {
    int32_t w = 0, h = 0;
    const ErrName err = SaveScreenshotSized(path.c_str(), &w, &h);
    if (err == ERR_NOTFOUND) {
        std::fprintf(stderr, "zr: %s: no picture to save\n", path.c_str());
        return false;
    }
    if (err) {
        std::fprintf(stderr, "zr: %s: cannot write the picture (%s)\n", path.c_str(), err);
        return false;
    }
    std::printf("screenshot: %s, %d x %d\n", path.c_str(), w, h);
    return true;
}

// The monotonic clock in milliseconds.
uint32_t RealNowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The lobby network's clock: the window system's, whose queue delivers the network's events at
// their due times (with zr --frame-ms a simulated clock), else the monotonic clock.
uint32_t NowMs() {
    if (g_WindowSystem) return g_WindowSystem->GetTime();
    return RealNowMs();
}

// The screen: the display's current mode, or the size asked for when there is no display.
void ScreenSize(int32_t askedW, int32_t askedH, int32_t* w, int32_t* h) {
    *w = askedW;
    *h = askedH;
    if (auto* os = dynamic_cast<COSWindowSystem*>(g_WindowSystem.get())) {
        int32_t sw = 0, sh = 0;
        os->ScreenSize(&sw, &sh);
        if (sw > 0 && sh > 0) *w = sw, *h = sh;
    }
}

void ResetPlayArea() {
    int32_t w = 0, h = 0;
    ScreenSize(1024, 768, &w, &h);
    SetVideoMode(false, w, h);
}

// "LogFile" of the configuration: a plain name lands in the run's log folder, never in the data.
void OpenLogFile(const char* name) {
    std::string path = name;
    if (!g_LogFolder.empty() && path.find('/') == std::string::npos && path.find('\\') == std::string::npos)
        path = g_LogFolder + "/" + path;
    if (GetLog()->Open(path.c_str())) LogMessage("Can't open log file %s", path.c_str());
}

// The run's log folder "<user data>/logs/hh-mm-ss" (the clock text with "-" for ":"); a crash
// report goes there from now on. The plain files that earlier runs left in "<user data>/logs"
// go first.
void MakeLogFolder() {
    const std::string data = PlatformUserFolder(TUserFolder::DATA, kUserFolderName);
    if (data.empty()) return;
    RemoveOldLogs(data + "/logs");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[16];
    std::snprintf(name, sizeof name, "%02d-%02d-%02d", local.tm_hour, local.tm_min, local.tm_sec);
    ResetLogFolderName();
    AppendLogFolderName(name);
    const std::string folder = data + "/logs/" + GetLogFolderName();
    if (PlatformMakeFolders(folder)) {
        g_LogFolder = folder;
        SetCrashReportFolder(folder.c_str());
    }
}

// A script's actions of this frame go into the system's event queue ahead of the pump, so they
// travel the same way as a person's input. Every pump of the program steps it once: the frame
// loop's and the modal loops' (a message box waiting for an answer).
void StepInputScript() {
    if (g_InputScript && g_MainWindow) {
        g_InputScript->Step(static_cast<uint32_t>(g_MainWindow->Handle()), [](const std::string& file) {
            std::error_code ec;
            if (!WriteScreenshot(std::filesystem::absolute(file, ec).string())) g_ScriptShotFailed = true;
        });
    }
}

// The log's messages also reach the input script, whose until actions wait for them; the
// debugger output goes on as before.
DebugOutputSink g_OutputBeforeScript = nullptr;
void OutputToScript(const char* text) {
    if (g_InputScript) g_InputScript->NoteLog(text);
    if (g_OutputBeforeScript) {
        g_OutputBeforeScript(text);
    } else if (DebugOutputWanted() && text) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}
struct TScriptOutputScope {
    bool installed = false;
    void Install() {
        if (installed) return;
        g_OutputBeforeScript = SetDebugOutputSink(OutputToScript);
        installed = true;
    }
    ~TScriptOutputScope() {
        if (installed) SetDebugOutputSink(g_OutputBeforeScript);
    }
};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// zr --frame-stats: the median frame beside the median of copying the frame's pixels once
// (the least a frame that changes everywhere must cost), and the way frames are presented.
void PrintFrameStats() {
    const double frame = MedianOf(g_FrameCpu);
    CBitmap* back = g_MainWindow ? g_MainWindow->BackBitmap() : nullptr;
    const size_t bytes = back ? static_cast<size_t>(back->Pitch()) * static_cast<size_t>(back->Height()) : 0;
    double copy = 0;
    if (bytes) {
        std::vector<uint8_t> from(bytes, 1), to(bytes);
        std::vector<double> copies;
        for (int i = 0; i < 51; ++i) {
            const double start = ProcessCpuSeconds();
            std::memcpy(to.data(), from.data(), bytes);
            copies.push_back(ProcessCpuSeconds() - start);
            from[static_cast<size_t>(i) % bytes] = to[bytes - 1 - static_cast<size_t>(i) % bytes];
        }
        copy = MedianOf(copies);
    }
    const IVideoWindow* video = nullptr;
    if (auto* os = dynamic_cast<COSWindow*>(g_MainWindow)) video = os->VideoWindow();
    std::printf("frames: %zu, processor time a frame %.3f ms (median)", g_FrameCpu.size(), frame * 1e3);
    if (back)
        std::printf(", frame %d x %d, a copy of it %.3f ms, %.1fx the copy", back->Width(), back->Height(), copy * 1e3,
                    copy > 0 ? frame / copy : 0.0);
    std::printf(", presented through %s (%s)\n", video && *video->PresentPath() ? video->PresentPath() : "nothing",
                *PlatformVideoDriver() ? PlatformVideoDriver() : "no video");
}

// One pass of the window system between two frames; false when the program is asked to end.
bool HandleMessages() {
    if (g_FrameStats) {
        const double now = ProcessCpuSeconds();
        if (g_LastPumpCpu >= 0) g_FrameCpu.push_back(now - g_LastPumpCpu);
        g_LastPumpCpu = now;
    }
    StepInputScript();
    if (g_WindowSystem && !g_WindowSystem->Pump()) g_WindowClosed = true;
    PollProgramSound(g_EditorMode);
    // The slow-frame trigger is about frames that really take long: the monotonic clock.
    FrameTimeTrigger(RealNowMs());
    return g_WindowClosed || (g_Interrupted && g_Interrupted());
}

// One pass of the window system while a splash sequence or a script's movie holds the program:
// false when the program is to end.
bool MoviePass() {
    if (HandleMessages()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// A sequence of the splash file on the desktop, said on stdout.
void PlaySplash(const char* section) {
    const int shown = ShowSplash(g_Desktop, kSplashFile, section, MoviePass);
    std::printf("splash: %s, %d item%s shown\n", section, shown, shown == 1 ? "" : "s");
    std::fflush(stdout);
}

std::string ProfileFolder() {
    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    return profile ? profile->path : std::string("profiles/default");
}

// A finished game goes into the current profile's history.
void AddGameToCurrentProfile(const CZRPlayerStats& record) {
    if (CZRPlayerProfile* profile = GetCurrentPlayerProfile())
        if (ErrName err = profile->AddGameToHistory(record)) LogMessage("Profile %s: the game was not kept (%s)", profile->path.c_str(), err);
}

// The game a network set-up started; with --hashes it prints every tick the transport advances
// to, with its game time and the state hash that every computer checks.
std::unique_ptr<CZRBasicGame> NetworkGame(const TZRGameMultiSettings& settings) {
    std::unique_ptr<CZRLockstepGame> game = MakeNetworkGame(settings);
    if (game) {
        // Leaving (the leave dialog, or this computer's own quit request as it runs) ends the
        // game here; the dialog goes with the game.
        g_CloseAfterLeave = false;
        game->hooks.quit = [] {
            GetShell().leaveRequest = true;
            if (g_CloseAfterLeave) g_WindowClosed = true;
        };
        game->onEnd = [] { CloseEndMultiplayer(); };
    }
    if (game) {
        // The hashes and the object listings are taken as the transport advances: there every
        // computer holds the same state (inside a tick each plays it on its own clock). A
        // transport tick lasts what the transport decides; its game time is where it begins, the
        // sum of the lengths of the ticks before it, the same on every computer (the clock's own
        // position follows each computer's frames). The objects of --objects-at T are listed at
        // the first transport tick that begins at or after the game's tick T, so that a loaded
        // computer lists the same moment of the game.
        CZRLockstepGame* raw = game.get();
        g_ObjectsListed.assign(g_ObjectsAtTicks.size(), false);
        raw->onAdvance = [raw](uint32_t tick, uint32_t hash) {
            const uint32_t start = raw->Clock().GetTickStart();
            if (g_PrintHashes) std::printf("tick %u time %u hash %08x\n", tick, start, hash);
            const uint32_t length = static_cast<uint32_t>(std::max(raw->Clock().GetSpeed(), 0)) * CZRGameTime::kSingleTickMs / 1000;
            const uint32_t gameTick = length ? start / length + 1 : tick;
            bool list = false;
            for (size_t i = 0; i < g_ObjectsAtTicks.size(); ++i)
                if (!g_ObjectsListed[i] && gameTick >= g_ObjectsAtTicks[i]) {
                    g_ObjectsListed[i] = true;
                    list = true;
                }
            if (list) std::fputs(DescribeObjects().c_str(), stdout);
        };
    }
    return game;
}

// One pass of the front end: the window system's messages, then a short rest.
bool FrontEndPass() {
    PollLobbyNetwork();
    const bool ends = HandleMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ends;
}

// The mode loop's front end. A run that ends after a number of ticks ends with its game rather
// than going back to the menu, and so does one whose game could not start (the reason is said,
// and the run fails).
bool FrontEnd(std::unique_ptr<TZRBasicGameSettings>* out) {
    if (g_Ticks && (g_GamePlayed || GetShell().startFailed)) return false;
    // A game left because the program is to end does not lead back to the menus.
    if (g_WindowClosed || ProgramEnding()) return false;
    SetSinglePlayerMap(GetAppConfig().singleplayerMap);
    StartLobbyNetwork(g_LobbyOptions, g_Queue.get(), NowMs);
    if (!RunFrontEnd(g_Desktop, FrontEndPass, out)) return false;
    // The profile that starts a game is the one the next run starts with.
    if (ErrName err = SaveDefaultProfile(GetCurrentPlayerProfile())) LogMessage("%s: %s", kProfilesList, err);
    return true;
}

// The command line's host or join: the front end opens on the set-up menu of that session.
bool CommandLineFrontEnd(std::unique_ptr<TZRBasicGameSettings>* out) {
    if (g_WindowClosed || ProgramEnding()) return false;
    SetSinglePlayerMap(GetAppConfig().singleplayerMap);
    StartLobbyNetwork(g_LobbyOptions, g_Queue.get(), NowMs);
    const bool chosen = RunFrontEnd(g_Desktop, FrontEndPass, out, [] { StartCommandLineSession(g_CommandLine); });
    EndCommandLineSession();
    if (!chosen) return false;
    if (ErrName err = SaveDefaultProfile(GetCurrentPlayerProfile())) LogMessage("%s: %s", kProfilesList, err);
    return true;
}

// The display as the options see it: the play area's size in (emulated) 16-bit colour.
bool CurrentDisplayMode(int32_t* width, int32_t* height, int32_t* depth) {
    const TRect16& a = g_Display.playArea;
    if (a.right < a.left || a.bottom < a.top) return false;
    *width = a.right - a.left + 1;
    *height = a.bottom - a.top + 1;
    *depth = 3;
    return true;
}

// The options' resolution switch: the front end takes the new size at once and starts its frame
// anew; a running game keeps its size (its view and bars were laid out for it), and the stored
// resolution applies from the next start of the program.
bool SwitchDisplayMode(int32_t width, int32_t height) {
    if (GetCurrentGame()) {
        LogMessage("The resolution %d x %d applies from the next start", width, height);
        return false;
    }
    SetVideoMode(false, width, height);
    GetShell().frontEndRestart = true;
    return true;
}

// The configuration's switches that the game's subsystems keep themselves.
void ApplySwitches(const TZRAppConfig& config) {
    SetVisibleDestLocks(config.visibleDestLocks != 0);
    SetFormationLog(config.formationLog != 0);
    SetNewPFSetting(config.newPF);
    SetScriptDebugKeys(config.debugKeys != 0);
    SetViewChatKey(config.console != 0);
    SetChatPromptSwitch(config.devPrompt != 0);
}

ErrName InitApplication() {
    TZRAppConfig& config = GetAppConfig();
    ApplySwitches(config);
    // 1. The game constants; without them start-up goes on.
    g_Constants = std::make_unique<CHashIni>(32, 128);
    if (g_Constants->Load(kAppConstantsFile)) LogMessage("Can't open game Config file: %s", kAppConstantsFile);

    // 2. The options' resolution, when it differs from the screen.
    g_Display.savedMode = g_WindowSystem ? g_WindowSystem->GetCurrentMode() : 0xFFFF;
    int32_t w = -1, h = -1;
    GetOptionsResolution(GetOptions(), g_Constants.get(), &w, &h);
    // An input script's points are window points: its own size goes before the options'.
    if (g_ScriptWindow.width > 0) w = g_ScriptWindow.width, h = g_ScriptWindow.height;
    if (w > 0 && h > 0 && (w != g_Display.screenWidth || h != g_Display.screenHeight)) SetVideoMode(!config.splash, w, h);
    if (g_ScriptWindow.width > 0 && g_MainWindow) {
        const TRect16& a = g_Display.playArea;
        const int32_t aw = a.right - a.left + 1, ah = a.bottom - a.top + 1;
        if (aw != w || ah != h) {
            std::fprintf(stderr, "zr: %s:%d: the input script was written for a %d x %d window; this screen gives %d x %d\n",
                         g_ScriptWindow.file.c_str(), g_ScriptWindow.line, w, h, aw, ah);
            return ERR_OUTOFRANGE;
        }
    }

    // 3. The game desktop on the main window.
    if (g_MainWindow) {
        g_Desktop = new CZRGameDesktop(g_MainWindow);
        g_WindowSystem->Pump();
        // The editor's dialogs and questions go on this desktop.
        SetEditorUI({g_WindowSystem.get(), g_Desktop, [] {
                         StepInputScript();
                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                     }});
    }

    // 4. Cursors, the event hook, the image system.
    g_Cursors = std::make_unique<CZRCursorManager>(g_MainWindow);
    SetCursorManager(g_Cursors.get());
    if (ErrName err = g_Cursors->Load(kCursorFile)) LogMessage("%s: %s", kCursorFile, err);
    g_Queue->AddFilter(ApplicationEventHook, 50);
    InitImageSystem();

    // The engine's and the game's services below the game module (the log file and the mounts
    // of the configuration are already open).
    if (ErrName err = StartGameServices(nullptr)) return err;

    // 5. The language of the user settings, else "english"; "CurrentLang/" over its folder.
    std::string language = "Default";
    {
        CHashIni settings(32, 128);
        if (!settings.Load("zrSettings.ini"))
            if (const char* v = settings.GetValue("Language", "Default"); v && *v) language = v;
    }
    CZRLanguageList* languages = GetLanguageList();
    if (!languages->SetLanguage(language.c_str())) {
        language = "english";
        languages->SetLanguage(language.c_str());
    }
    MountTransFS("CurrentLang/", ("local/" + language + "/").c_str());

    // 6. The default font, then the game module.
    if (ErrName err = GetRLCache()->Load(RES_ABCF_FONT, kDefaultFont, &g_Font, nullptr)) {
        LogMessage("Can't load the default font %s: %s", kDefaultFont, err);
        g_Font = nullptr;
    }
    if (ErrName err = StartProgramModule(config.scriptCompileStats.c_str())) return err;
    InstallProgramPorts();
    g_PortsInstalled = true;
    // What the game shows: on the main window's desktop, or in memory without a display.
    g_Presentation = std::make_unique<CZRGamePresentation>(
        g_Desktop, g_Display.playArea.right - g_Display.playArea.left + 1, g_Display.playArea.bottom - g_Display.playArea.top + 1,
        static_cast<CABCFont*>(g_Font));
    // A script's movie plays in the program's window, with the window system run as in a splash.
    if (g_Desktop) g_Presentation->SetMoviePump(MoviePass);
    SetPresentation(g_Presentation.get());
    SetCrashScreenshot(SaveScreenshot);
    // The editor's keyboard shortcuts; without them no shortcut works.
    if (ErrName err = GetActionTable().Load(kActionTableFile)) LogMessage("%s: %s", kActionTableFile, err);
    // 7. The sound manager, with the user's sound options.
    StartProgramSound();
    ApplySoundOptions(GetOptions());
    SetDisplayHooks(TZRDisplayHooks{CurrentDisplayMode, SwitchDisplayMode});
    // A new game starts at the speed the user chose in the options.
    SetStartSpeedHook(ChosenStartSpeed);
    return nullptr;
}

void ShutdownApplication(const char* configFile) {
    SetDisplayHooks(TZRDisplayHooks{});
    SetStartSpeedHook(nullptr);
    StopLobbyNetwork();
    GetActionTable().Clear();
    SetCrashScreenshot(nullptr);
    SetPresentation(nullptr);
    g_Presentation.reset();
    StopProgramSound();
    if (g_PortsInstalled) RemoveProgramPorts();
    g_PortsInstalled = false;
    StopProgramModule();
    g_Constants.reset();
    if (g_Font) GetRLCache()->Free(RES_ABCF_FONT, &g_Font);
    g_Font = nullptr;
    SetCursorManager(nullptr);
    g_Cursors.reset();
    UnmountFileService("CurrentLang/");
    ResetLanguageList();
    if (g_MainWindow) {
        // The desktop goes with its system window.
        SetEditorUI({});
        g_WindowSystem->DestroySystemWindow(g_MainWindow);
        g_MainWindow = nullptr;
        g_Desktop = nullptr;
    }
    // The windows that held shared pictures are gone: what nobody uses any more is freed.
    FreeUnusedSharedBitmaps();
    DoneImageSystem();
    StopGameServices(nullptr);
    CHashIni config(32, 128);
    if (!config.Load(configFile)) UnmountFromIni(&config, "mount");
    UnmountAssets();
}

// A whole run between reading the configuration and shutting down; false when the game failed
// (said on stderr with the settings file, the tick and the error name).
bool PlayModes(const TCommandLine& commandLine) {
    TZRHeadlessRun run;
    run.realTime = g_FrameMs == 0;
    run.frameMs = g_FrameMs ? g_FrameMs : 10;
    if (!g_SettingsFile.empty()) run.settingsFile = g_SettingsFile;
    run.ticks = g_Ticks;
    run.mainMenu = GetAppConfig().mainMenu != 0 && !g_StraightToGame;
    run.startupMode = commandLine.mode;
    run.stopWanted = HandleMessages;
    TZRTickReport last;
    bool played = false;
    bool shotFailed = false, shotTaken = false;
    ErrName replayError = nullptr;
    run.onTick = [&](const TZRTickReport& t) {
        last = t;
        // A network game's clock follows the transport's ticks of changing length and each
        // computer's frames: the game time said for a tick is worked out from its number, where
        // a single-player game's clock stands as the tick begins, so every computer says the same.
        if (auto* net = dynamic_cast<CZRLockstepGame*>(GetCurrentGame())) {
            const uint32_t length = static_cast<uint32_t>(std::max(net->Clock().GetSpeed(), 0)) * CZRGameTime::kSingleTickMs / 1000;
            if (length) last.gameTime = t.tick > 1 ? (t.tick - 1) * length : 0;
        }
        if (g_InputScript) g_InputScript->SetGameTick(static_cast<uint32_t>(t.tick));
        played = true;
        g_GamePlayed = true;
        // A network game's ticks are the transport's (printed as it advances).
        if (g_PrintHashes && !dynamic_cast<CZRLockstepGame*>(GetCurrentGame())) {
            const CZRGameHashes& h = t.hashes;
            std::printf("tick %u time %u slots %08x threads %08x pathfinder %08x exploration %08x scriptstate %08x "
                        "netcmds %08x extra %08x ai %08x hash %08x objects %08x\n",
                        t.tick, t.gameTime, h.slots, h.threads, h.pathfinder, h.exploration, h.scriptstate, h.netcmds,
                        h.extra, h.ai, h.Combined(), t.objects);
        }
        if (std::find(g_ObjectsAtTicks.begin(), g_ObjectsAtTicks.end(), t.tick) != g_ObjectsAtTicks.end() &&
            !dynamic_cast<CZRLockstepGame*>(GetCurrentGame()))
            std::fputs(DescribeObjects().c_str(), stdout);
        for (const auto& [tick, statement] : g_ExecAtTicks)
            if (tick == t.tick) RunExecStatement(tick, statement);
        for (const auto& [tick, window] : g_OpenAtTicks) {
            if (tick != t.tick) continue;
            if (window == "statistics") OpenStatisticsWindow();
            else OpenDiplomacyWindow();
        }
        if (g_CrashTick > 0 && t.tick >= static_cast<uint64_t>(g_CrashTick)) ForceCrash();
        if (!g_ReplayFile.empty() && t.tick == g_Ticks && !replayError) {
            replayError = SaveReplayAt(g_ReplayFile);
            if (replayError) std::printf("replay: %s: %s\n", g_ReplayFile.c_str(), replayError);
        }
        if (g_ScreenshotTick && !shotTaken && t.tick >= g_ScreenshotTick) {
            shotTaken = true;
            shotFailed = !WriteScreenshot(g_ScreenshotFile);
        }
    };
    TZRShellHost& host = GetShell().host;
    host.setCursor = SetGameCursor;
    host.profileFolder = ProfileFolder;
    host.runFrontEnd = FrontEnd;
    host.runCommandLineMultiplayer = CommandLineFrontEnd;
    host.addGameToProfile = AddGameToCurrentProfile;
    host.createNetworkGame = NetworkGame;
    InstallEditGameFactory();
    GetShell().editorMode = g_EditorMode;
    ClearFailureNote();
    const ErrName err = RunHeadlessGame(run);
    if (err) {
        std::printf("game: %s\n", err);
        const std::string& note = FailureNote();
        const std::string at = played ? "the game failed after tick " + std::to_string(last.tick)
                                      : std::string("the game cannot start");
        std::fprintf(stderr, "zr: %s: %s%s%s (%s)\n", run.settingsFile.c_str(), at.c_str(), note.empty() ? "" : ": ",
                     note.c_str(), err);
        return false;
    }
    if (g_FrameStats) PrintFrameStats();
    if (played) std::printf("game: tick %u, game time %u ms\n", last.tick, last.gameTime);
    else std::printf("game: none played\n");
    if (g_ScreenshotTick && !shotTaken) std::fprintf(stderr, "zr: the game ended before tick %u: no picture\n", g_ScreenshotTick);
    if (g_InputScript && !g_InputScript->Finished())
        std::fprintf(stderr, "zr: the game ended before the input script did\n");
    return !shotFailed && !g_ScriptShotFailed && (!g_ScreenshotTick || shotTaken);
}

}  // namespace application_detail

using namespace application_detail;

TZRDisplay& GetDisplay() { return g_Display; }
CWindowSystem* GetAppWindowSystem() { return g_WindowSystem.get(); }
CSystemWindow* GetMainWindow() { return g_MainWindow; }
CZRGameDesktop* GetGameDesktop() { return g_Desktop; }
const CHashIni* GetConstants() { return g_Constants.get(); }
const std::string& GetRunLogFolder() { return g_LogFolder; }

ErrName SaveScreenshotSized(const char* path, int32_t* width, int32_t* height) {
    std::unique_ptr<CBitmap> shot(g_Presentation ? CopyScreen(g_Presentation->GetDesktop()) : nullptr);
    if (!shot) return ERR_NOTFOUND;
    const std::filesystem::path p(path);
    COSFileService folder(p.parent_path().string());
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = folder.Open(p.filename().string().c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (file && !(err = WriteBitmap(file.get(), shot.get(), -1))) err = file->Flush();
    if (!file && !err) err = ERR_OPENFAIL;
    if (!err && width) *width = shot->Width();
    if (!err && height) *height = shot->Height();
    return err;
}

ErrName SaveScreenshot(const char* path) { return SaveScreenshotSized(path, nullptr, nullptr); }

std::string UserLogFolder() {
    const std::string data = PlatformUserFolder(TUserFolder::DATA, kUserFolderName);
    if (!data.empty() && PlatformMakeFolders(data + "/logs")) return data + "/logs";
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

int TakeSingleInstance() { return PlatformTakeInstanceLock(kInstanceName) == 1 ? 1 : 0; }
void ReleaseSingleInstance() { PlatformReleaseInstanceLock(); }

uint16_t SetVideoMode(bool switchMode, int32_t width, int32_t height) {
    const uint16_t previous = g_WindowSystem ? g_WindowSystem->GetCurrentMode() : 0;
    // The display's mode is never changed: the window takes the size instead, so no mode can be
    // missing.
    int32_t sw = 0, sh = 0;
    ScreenSize(width, height, &sw, &sh);
    const int32_t windowW = std::max(1, std::min(width, sw)), windowH = std::max(1, std::min(height, sh));
    const int32_t areaW = std::min(windowW, kPlayAreaMaxWidth), areaH = std::min(windowH, kPlayAreaMaxHeight);
    g_Display.screenWidth = sw;
    g_Display.screenHeight = sh;
    g_Display.playArea = TRect16{0, 0, static_cast<int16_t>(areaW - 1), static_cast<int16_t>(areaH - 1)};
    g_Display.offsetX = (sw - areaW) / 2;
    g_Display.offsetY = (sh - areaH) / 2;
    g_Display.scaled = areaW < windowW || areaH < windowH;
    if (g_MainWindow) {
        g_MainWindow->SetScaleToFit(g_Display.scaled);
        g_MainWindow->SetRect(g_Display.playArea, 1);
        if (!g_MainWindow->VideoWindow() && g_MainWindow->Create()) LogMessage("Can't create the main window");
        if (IVideoWindow* v = g_MainWindow->VideoWindow(); v && g_Display.scaled) v->SetSize(windowW, windowH);
    }
    return switchMode ? previous : 0xFFFF;
}

void WriteRegistryInfo() {
    PlatformWriteInstallRecord(kUserFolderName, PlatformProgramPath(), kProgramVersion);
}

// A network game with at least one computer still in it.
bool NetworkPeersConnected() {
    auto* game = dynamic_cast<CZRLockstepGame*>(GetCurrentGame());
    const CZRNetTransport* transport = game ? game->Transport() : nullptr;
    if (!transport) return false;
    for (const TNetPeer& peer : transport->Peers())
        if (!peer.dropped) return true;
    return false;
}

int ApplicationEventHook(TEvent* event, intptr_t* result) {
    if (event->code != EV_CLOSE) return 1;
    // A dropped combo list is no dialog to answer: it folds up and the close goes on.
    if (g_Desktop) FoldDroppedComboList(g_Desktop);
    if (g_Desktop && g_Desktop->GetModal()) {
        // A dialog waits for an answer: the program's end ends its loop and every loop around it
        // (each pump answers "quit" from now on), and a game is left the way leaving it does.
        if (GetCurrentGame()) GetShell().leaveRequest = true;
        g_WindowClosed = true;
        RequestProgramEnd();
        return 1;
    }
    if (g_EditorMode && AskSaveChanges() == kAskSaveCancel) return 1;
    if (!GetCurrentGame()) {
        g_WindowClosed = true;
        if (g_WindowSystem) g_WindowSystem->Quit();
    } else if (NetworkPeersConnected()) {
        // The other computers are told first; the window stays until the player has left.
        if (!GetEndMultiplayer() && g_Desktop) {
            g_CloseAfterLeave = true;
            ShowEndMultiplayer(g_Desktop);
        }
        *result = 0;
        return 0;
    } else {
        // The game ends the way leaving it does; the mode loop then ends the program.
        GetShell().leaveRequest = true;
        g_WindowClosed = true;
    }
    return 1;
}

int GameMain(const TGameMainOptions& options) {
    // 2. The engine object: the event queue, the window system and the main window. Without a
    //    display the program goes on without a window.
    g_Queue = std::make_unique<CEventQueue>(1024, 10);
    const char* videoError = nullptr;
    g_WindowSystem.reset(NewOSWindowSystem(g_Queue.get(), &videoError));
    if (g_WindowSystem) {
        g_MainWindow = ZrCast<COSWindow>(g_WindowSystem->CreateSystemWindow());
        if (g_MainWindow) {
            g_MainWindow->SetFullScreenFlag(false);
            g_MainWindow->SetText(kCaption);
            g_MainWindow->SetBitmapType(PIXEL_555);
        }
    }
    // Without a display SDL falls back to a driver that shows nothing: a run without an end of
    // its own would wait in a window nobody sees for ever. It ends here, unless a driver was
    // asked for by name (SDL_VIDEODRIVER=dummy, as the tests run) or the run ends at a tick.
    const char* askedDriver = std::getenv("SDL_VIDEODRIVER");
    if (options.ticks == 0 && !(askedDriver && *askedDriver) && (!g_WindowSystem || !PlatformVideoHasDisplay())) {
        std::fprintf(stderr,
                     "zr: no display found (%s): set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=dummy to run "
                     "without a window (NOTIMPL)\n",
                     g_WindowSystem ? PlatformVideoDriver() : (videoError ? videoError : "no video"));
        g_WindowSystem.reset();
        g_MainWindow = nullptr;
        g_Queue.reset();
        return 1;
    }
    if (g_WindowSystem) {
        std::printf("window: %s\n", g_MainWindow ? kCaption : "none");
    } else {
        std::printf("window: none (%s)\n", videoError ? videoError : "no video");
    }
    // 3. The file services are up (the caller mounted the data folder); the drag manager, the log
    //    and the profiler.
    InitDragDrop(g_Queue.get());
    // 4. The run's log folder.
    MakeLogFolder();
    if (!g_LogFolder.empty()) std::printf("logs: %s\n", g_LogFolder.c_str());
    // The profiles and the user settings, in the user's data folder.
    if (ErrName err = MountUserData(PlatformUserFolder(TUserFolder::DATA, kUserFolderName)))
        std::fprintf(stderr, "zr: the user data folder cannot be used (%s)\n", err);
    std::fflush(stdout);  // a run may be long: say at once that the program has started
    TProfileSettings profile;
    StartUpProfiler(profile);

    // 6. The command line, the options, the configuration.
    ResetAppConfig();
    g_EditorMode = false;
    g_WindowClosed = false;
    g_Ticks = options.ticks;
    g_Interrupted = options.interrupted;
    g_FrameMs = options.frameMs;
    // The interface's delayed events follow the game's simulated clock, so that a scripted run
    // sees the same frames whether its frames take 0.1 ms or 30.
    if (auto* os = dynamic_cast<COSWindowSystem*>(g_WindowSystem.get())) os->SetFrameClock(g_FrameMs);
    g_SettingsFile = options.settingsFile;
    g_ScreenshotTick = options.screenshotTick;
    g_ScreenshotFile = options.screenshotFile;
    g_ReplayFile = options.replayFile;
    g_InputScript.reset(options.inputScript.empty() ? nullptr : new CScriptedInput(options.inputScript));
    g_ScriptWindow = TScriptWindow{};
    if (ScriptWindowSize(options.inputScript, &g_ScriptWindow.width, &g_ScriptWindow.height, &g_ScriptWindow.line))
        g_ScriptWindow.file = options.inputScriptName;
    TScriptOutputScope scriptOutput;
    if (g_InputScript) scriptOutput.Install();
    g_ObjectsAtTicks = options.objectsAtTicks;
    g_PrintHashes = options.printHashes;
    g_FrameStats = options.frameStats;
    g_LastPumpCpu = -1;
    g_FrameCpu.clear();
    g_ExecAtTicks = options.execAtTicks;
    g_OpenAtTicks = options.openAtTicks;
    g_CrashTick = options.crashTick;
    g_StraightToGame = options.straightToGame;
    g_LobbyOptions = TLobbyNetworkOptions{options.lobbyBind, options.lobbyPort};
    g_GamePlayed = false;
    ReadOptionsSettings(&GetOptions());
    SetNoObjectAnimations(GetOptions().values[kOptNoObjectAnimations] != 0);
    TConfigActions actions = ProgramConfigActions(ResetPlayArea);
    actions.mountAssets = MountAssets;
    actions.openLogFile = OpenLogFile;
    bool failed = false;
    const ErrName configError = ReadConfig(kConfigFile, actions);
    const bool configRead = configError == nullptr;
    SetCrashPassOn(GetAppConfig().noException != 0);
    SetGlobalLogPath(GetAppConfig().globalLogPath.c_str());
    SetCrashProfilerReport(GetAppConfig().profileFile.c_str());
    const TCommandLine commandLine = ParseCommandLine(options.commandLine.c_str(), GetAppConfig().defaultPlayerName.c_str());
    g_EditorMode = commandLine.mode == 0;
    // The editor's interface keeps the real clock: its scripted runs hold the mouse over tools
    // that repeat on it.
    if (g_EditorMode)
        if (auto* os = dynamic_cast<COSWindowSystem*>(g_WindowSystem.get())) os->SetFrameClock(0);
    g_CommandLine = commandLine;
    if (configRead) {
        // 7. The application and the install record.
        if (ErrName err = InitApplication()) {
            std::printf("game: %s\n", err);
            std::fprintf(stderr, "zr: the application cannot start (%s)\n", err);
            failed = true;
        } else {
            WriteRegistryInfo();
            // 8. The player profile.
            SetProfileConstants(g_Constants.get());
            std::unique_ptr<CZRPlayerProfile> profile;
            const ErrName profileError = commandLine.mode == 1
                                             ? LoadProfileByName(&profile, commandLine.playerName.c_str())
                                             : LoadStartupProfile(&profile, GetAppConfig().defaultPlayerName.c_str());
            if (profileError) LogMessage("Player profile: %s", profileError);
            SetCurrentPlayerProfile(std::move(profile));
            // 9. The splash sequence (never in the editor). 10. The modes.
            const bool splash = GetAppConfig().splash && !g_EditorMode && g_Desktop;
            if (splash) PlaySplash("start");
            if (g_CrashTick == 0) ForceCrash();
            if (!PlayModes(commandLine)) failed = true;
            if (splash && !g_WindowClosed) PlaySplash("end");
        }
        // 11. Shut-down.
        SetCurrentPlayerProfile(nullptr);
        SetProfileConstants(nullptr);
        ApplySwitches(TZRAppConfig{});
        ShutdownApplication(kConfigFile);
    } else {
        // The data folder is the working folder: the configuration's own entry says what it is.
        const char* what = os::DescribeNonFile(kConfigFile);
        const char* words = configError == ERR_INVALIDFORMAT ? "not a text file" : "cannot be read";
        std::fprintf(stderr, "zr: %s: %s%s%s (%s)\n", kConfigFile, words, what ? ": " : "", what ? what : "",
                     configError);
    }
    // 12. The profiler's report.
    profile.file = GetAppConfig().profileFile;
    ShutDownProfiler(profile);
    UnmountUserData();
    // 13. The engine services in reverse.
    DoneDragDrop();
    DeleteLog();
    DeleteRLCache();
    if (g_WindowSystem) g_WindowSystem.reset();
    g_MainWindow = nullptr;
    g_Desktop = nullptr;
    g_Queue.reset();
    g_LogFolder.clear();
    // Config.ini that cannot be read ends the program without a game: a failure, as a game that
    // fails is.
    return configRead && !failed ? 0 : 1;
}
