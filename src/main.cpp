// The program. A second copy ends at once with exit code 0. It mounts the game data folder,
// reports the languages and script classes it finds there, then runs the application
// (app/application.h): the main window (none without a display), "Config.ini", the game module and
// the mode loop, which opens the main menu when the configuration asks for it (not with --game)
// or plays the game of "data/settings.xml" on the real clock until the given
// number of ticks has begun, the window is closed or the program is interrupted (SIGINT, SIGTERM),
// which ends the game the way leaving it does.
//
// usage: zr [--ticks N] [--frame-ms N] [--screenshot-at TICK FILE.bmp] [--objects-at TICK]
// [--input-script FILE] [--log-commands FILE] [--exec TICK STATEMENT] [--replay FILE] [--bind A.B.C.D] [--port P] [--game] [DATA] [GAME ARGUMENTS] |
// zr -memorymap [DATA]. DATA is the game data
// folder; without it "content" below the current folder, else the current folder. The game's own
// arguments start at the first one with a single "-" ("-edit", "-name NAME -join A.B.C.D", ...). "-memorymap" gathers the pixel data
// of every image file under "assets/" into the image container "rle.mmp" and ends. The debugger output (the log's messages) reaches stderr
// only when the environment variable ZR_DEBUG_OUTPUT is set to anything but "" or "0".
#include "app/application.h"
#include "app/build_info.h"
#include "app/command_line.h"
#include "app/crash_handler.h"
#include "app/user_input_host.h"
#include "ingame/sent_commands.h"
#include "platform/program_end.h"
#include "platform/scripted_input.h"
#include "engine/core/failure_note.h"
#include "engine/files/content_report.h"
#include "engine/core/log.h"
#include "engine/files/compressed_file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/text_table.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "view/zrImage/image_container.h"

#include <csignal>
#include <cerrno>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <strings.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: zr [--ticks N] [--frame-ms N] [--screenshot-at TICK FILE.bmp] [--objects-at TICK]\n"
    "          [--hashes] [--frame-stats] [--input-script FILE] [--log-commands FILE] [--exec TICK STATEMENT] [--game]\n"
    "          [--settings FILE] [--replay FILE] [--bind A.B.C.D] [--port P] [DATA]\n"
    "          [GAME ARGUMENTS]\n"
    "       zr -memorymap [DATA]\n"
    "  Starts the engine services on the game data folder DATA (default: \"content\" below the\n"
    "  current folder, else the current folder), prints the languages and script classes it finds,\n"
    "  opens the main window (none without a display), reads DATA/Config.ini and, when its\n"
    "  \"MainMenu\" is set, opens the main menu (single map, adventures, skirmish, multiplayer,\n"
    "  editor, load game, options, profiles, credits, quit); otherwise, or with --game, it plays\n"
    "  the game of data/settings.xml at once. A game plays in real time: N ticks\n"
    "  of 150 ms (the program then ends with the game), or until the window is closed or the\n"
    "  program is interrupted (Ctrl-C ends the game cleanly). The game time at the end is printed.\n"
    "  The game shows in the window: the map view between the interface bars, scrolled by the\n"
    "  mouse at a screen border or the arrow keys.\n"
    "  --frame-ms N plays on a simulated clock advancing N ms a frame, the interface's delayed\n"
    "  events too (the same run draws the same pictures); --screenshot-at TICK FILE.bmp saves the window's picture once tick TICK has begun.\n"
    "  --objects-at TICK (repeatable) prints every object of the game after that tick, as\n"
    "  zrdev game run --objects does; --hashes prints every tick's game time and state hashes as\n"
    "  zrdev game run --hashes does (in a network game both follow the transport's ticks, at\n"
    "  which every computer holds the same state: the hashes of every one, with the game time it\n"
    "  begins at, and the objects at the first one at or after the game's tick TICK).\n"
    "  --frame-stats prints at the end the processor time of a frame (median of the frames:\n"
    "  input, game, drawing and presenting) beside a copy of the frame's pixels, and how frames\n"
    "  reach the screen. --input-script FILE feeds mouse and key actions\n"
    "  through the window's event queue, one line each (wait N, move X Y, down|up|click|dblclick\n"
    "  BUTTON X Y,\n"
    "  drag X1 Y1 X2 Y2, wheel +1|-1, key NAME down|up, text WORDS, shot FILE.bmp, tick N: wait\n"
    "  until the game's tick N has begun, until TEXT: wait until the log has shown TEXT, sleep MS:\n"
    "  wait MS ms of real time, close: the window's close button, # comments); a bad line\n"
    "  stops zr before anything runs with \"FILE:LINE: INVALIDFORMAT\". --log-commands FILE writes\n"
    "  every command the player's mouse and keys send, one line each (class, player, target,\n"
    "  point, flags). --exec TICK STATEMENT (repeatable) runs the script statement through the\n"
    "  game's prompt once tick TICK has begun, as zrdev game run --exec does. --settings FILE\n"
    "  plays that settings file of the data (for instance data/marchlands.xml) instead.\n"
    "  --replay FILE writes the game's replay once tick N of --ticks has begun (a game played\n"
    "  alone), as zrdev game run --replay does; zrdev game run --play-replay FILE plays it back.\n"
    "  --bind A.B.C.D and --port P put the multiplayer lobby's sockets on that address and on the\n"
    "  datagram port P (the session's stream port is P + 1, a started game's lockstep port P + 2),\n"
    "  for two copies on one computer. A game started in the lobby plays over the network: every\n"
    "  computer plays its own player and runs every player's commands.\n"
    "  GAME ARGUMENTS: -edit | -name NAME -join A.B.C.D | -name NAME -host \"A.B.C.D ...\";\n"
    "  anything else starts the front end. A second zr while one runs ends at once (exit code 0).\n"
    "  Player profiles and zrSettings.ini live in $XDG_DATA_HOME/tarnquill (default\n"
    "  ~/.local/share/tarnquill). Logs and a crash report (zr.log) go to its logs/hh-mm-ss, the install\n"
    "  record to $XDG_CONFIG_HOME/tarnquill/install.ini.\n"
    "  -memorymap writes the image container rle.mmp (and a companion beside every image file\n"
    "  under assets/) into DATA and ends.\n"
    "  ZR_DEBUG_OUTPUT=1 also prints the log's messages on stderr.\n";


bool IsFolder(const char* path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// The log writes each message as CR LF, a blank and the text, in two writes and without a line
// end of its own (the next message starts the line). On stderr every message becomes lines that
// end with a line end: CR LF is a plain LF, the blanks that open a line wait for its text, and a
// write that leaves a line open ends it, so no message sticks to what the program prints next.
std::string g_DebugIndent;

void DebugToStderr(const char* text) {
    std::string out;
    bool open = false;
    for (const char* c = text; *c; ++c) {
        if (*c == '\r') continue;
        if (*c == '\n') {
            if (open) out += '\n';
            open = false;
            g_DebugIndent.clear();
            continue;
        }
        if (!open && *c == ' ') {
            g_DebugIndent += ' ';
            continue;
        }
        out += g_DebugIndent;
        g_DebugIndent.clear();
        out += *c;
        open = true;
    }
    if (open) out += '\n';
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

// Says each problem of the game data not said yet, on stderr; answers whether there were any.
bool ReportDataProblems() {
    static size_t said = 0;
    const std::vector<std::string>& problems = DataProblems();
    for (; said < problems.size(); ++said) std::fprintf(stderr, "zr: %s\n", problems[said].c_str());
    // Mistakes of the content were said where they were met; an error among them fails the run.
    return !problems.empty() || ContentErrorCount() > 0;
}

struct TRunOptions {
    uint32_t ticks = 0;
    uint32_t frameMs = 0;
    uint32_t screenshotTick = 0;
    std::string screenshotFile;
    std::vector<TScriptedAction> inputScript;
    std::string inputScriptName;
    std::vector<uint32_t> objectsAtTicks;
    bool printHashes = false;
    bool frameStats = false;
    std::vector<std::pair<uint32_t, std::string>> execAtTicks;
    std::string commandLog;
    std::string replayFile;
    int64_t crashTick = -1;
    std::vector<std::pair<uint32_t, std::string>> openAtTicks;
    bool straightToGame = false;
    uint32_t lobbyBind = 0;
    uint16_t lobbyPort = 0;
    std::string settingsFile;
};

// Runs the application on the mounted data folder; the mounts are made anew by it.
int Play(const TRunOptions& run, const std::string& gameArgs) {
    FreeMounts();
    InitMounts(kDefaultMountCapacity);
    int rc = 0;
    if (ErrName err = MountOSFolder("", ".")) {
        std::fprintf(stderr, "zr: cannot mount the data folder: %s\n", err);
        return 1;
    }
    InstallCompressedOpener();
    TGameMainOptions options;
    options.commandLine = gameArgs;
    options.ticks = run.ticks;
    options.frameMs = run.frameMs;
    options.screenshotTick = run.screenshotTick;
    options.screenshotFile = run.screenshotFile;
    options.inputScript = run.inputScript;
    options.inputScriptName = run.inputScriptName;
    options.objectsAtTicks = run.objectsAtTicks;
    options.printHashes = run.printHashes;
    options.frameStats = run.frameStats;
    options.execAtTicks = run.execAtTicks;
    options.crashTick = run.crashTick;
    options.openAtTicks = run.openAtTicks;
    options.straightToGame = run.straightToGame;
    options.lobbyBind = run.lobbyBind;
    options.lobbyPort = run.lobbyPort;
    options.settingsFile = run.settingsFile;
    options.replayFile = run.replayFile;
    options.interrupted = ProgramEnding;
    rc = GameMain(options);
    return rc;
}

// Makes the data folder the working folder and mounts it; false after saying why.
bool EnterDataFolder(const char* dataRoot) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dataRoot, ec);
    if (!std::filesystem::exists(st)) {
        std::fprintf(stderr, "zr: cannot open data folder %s: no such folder (%s)\n", dataRoot, ERR_PATHNOTFOUND);
        return false;
    }
    if (!std::filesystem::is_directory(st)) {
        std::fprintf(stderr, "zr: cannot open data folder %s: not a folder (%s)\n", dataRoot, ERR_PATHNOTFOUND);
        return false;
    }
    // The game data folder becomes the working folder: game folders named by the settings, saved
    // games and logs are found relative to it, as the mounts find everything else.
    if (chdir(dataRoot) != 0) {
        std::fprintf(stderr, "zr: cannot open data folder %s: %s (%s)\n", dataRoot, std::strerror(errno), ERR_ACCESSDENIED);
        return false;
    }
    InitMounts(kDefaultMountCapacity);
    if (ErrName err = MountOSFolder("", ".")) {
        std::fprintf(stderr, "zr: cannot mount %s: %s\n", dataRoot, err);
        return false;
    }
    InstallCompressedOpener();
    std::printf("data: %s\n", dataRoot);
    return true;
}

// Converts every image file under "assets/" into the image container before anything maps it.
int MemoryMap(const char* dataRoot) {
    if (!EnterDataFolder(dataRoot)) return 1;
    ConvertRLEImagesToMMP();
    int rc = 0;
    if (std::unique_ptr<CFile> f = FileOpen(kImageContainerName, FILE_READ)) {
        std::printf("memorymap: %s, %u bytes\n", kImageContainerName, f->GetSize());
    } else {
        std::printf("memorymap: no container written\n");
        rc = 1;
    }
    FreeMounts();
    return rc;
}

int Run(const char* dataRoot, const TRunOptions& run, const std::string& gameArgs) {
    if (!EnterDataFolder(dataRoot)) return 1;

    CZRLanguageList* languages = GetLanguageList();
    const auto& names = languages->GetLanguages();
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    std::printf("languages: %s\n", list.empty() ? "(none)" : list.c_str());
    if (!names.empty()) languages->SetLanguage(names.front().c_str());
    CTextTable* texts = languages->GetMainTable();

    int rc = 0;
    if (ErrName err = SetupScriptEngine(nullptr)) {
        std::fprintf(stderr, "zr: script engine: %s\n", err);
        rc = 1;
    } else {
        InstallLibraryClassCompiler();
        CZRSCRegistry registry;
        if (ErrName err = registry.LoadAll("data/classes")) {
            std::fprintf(stderr, "zr: script classes: data/classes: %s(%s)\n",
                         err == ERR_PATHNOTFOUND ? "no such folder " : "", err);
            rc = 1;
        } else {
            // The registry also files each class under its alias; the list shows every class once
            // and its aliases after it, and the count is of the classes listed.
            std::string lines, aliases;
            size_t classes = 0;
            for (const auto& entry : registry.GetClassMap()) {
                const CZRScriptClass& c = *entry.second;
                if (entry.first != c.GetName()) {
                    aliases += "  " + entry.first + " = " + c.GetName() + "\n";
                    continue;
                }
                ++classes;
                std::string shown;
                c.GetTextProperty("display_name", &shown);
                if (texts && shown != kUnsetText) shown = texts->Translate(shown.c_str());
                char line[512];
                std::snprintf(line, sizeof line, "  %-14s %-13s %s", c.GetName().c_str(), c.GetCppClass().c_str(),
                              shown == kUnsetText ? "" : shown.c_str());
                std::string text = line;
                text.erase(text.find_last_not_of(' ') + 1);
                lines += text + "\n";
            }
            // The table of classes is for whoever debugs the content (ZR_DEBUG_OUTPUT=1).
            std::printf("script classes: %zu loaded\n", classes);
            if (DebugOutputWanted()) {
                std::printf("%s", lines.c_str());
                if (!aliases.empty()) std::printf("aliases:\n%s", aliases.c_str());
            }
        }
    }
    ResetLanguageList();
    GetScriptEngine().Shutdown();
    // The listing compiled the classes' scripts with the engine's own modules only; the game sets
    // the engine up again with every layer's natives, so its scripts are compiled afresh there
    // (code kept from here would call natives by the listing's numbers).
    ResetScriptLibrary();
    ReportDataProblems();
    if (rc == 0) rc = Play(run, gameArgs);
    // Broken data the game read past (each said once, as it was met) fails the run.
    if (rc == 0 && ReportDataProblems()) rc = 1;
    FreeMounts();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // A line at a time also into a pipe or a file: what the program says (the window, the log
    // folder, each tick's hashes) reaches a script that follows it while the program runs, not a
    // buffer's worth later or only at the end.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    TRunOptions run;
    const bool memoryMap = argc > 1 && !strcasecmp(argv[1], "-memorymap");
    // Before the game's arguments (the first one with a single "-"): "--ticks N" and at most one
    // data folder, in either order. Another "--" word is a mistake, not a folder name.
    int gameFirst = memoryMap ? 2 : 1;
    const char* dataArg = nullptr;
    for (; gameFirst < argc && !(argv[gameFirst][0] == '-' && argv[gameFirst][1] != '-'); ++gameFirst) {
        const char* a = argv[gameFirst];
        // A positive whole number after an option; 0 after saying why.
        auto number = [&](const char* option) -> uint32_t {
            char* end = nullptr;
            const char* n = gameFirst + 1 < argc ? argv[++gameFirst] : "";
            const unsigned long v = std::strtoul(n, &end, 10);
            if (!*n || *end || n[0] == '-' || v == 0 || v > 0xFFFFFFFFul) {
                std::fprintf(stderr, "zr: %s needs a positive number\n", option);
                return 0;
            }
            return static_cast<uint32_t>(v);
        };
        if (!memoryMap && !std::strcmp(a, "--game")) {
            run.straightToGame = true;
        } else if (!memoryMap && !std::strcmp(a, "--settings")) {
            if (gameFirst + 1 >= argc) {
                std::fprintf(stderr, "zr: --settings needs a file\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            run.settingsFile = argv[++gameFirst];
        } else if (!memoryMap && !std::strcmp(a, "--ticks")) {
            if (!(run.ticks = number("--ticks"))) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (!memoryMap && !std::strcmp(a, "--frame-ms")) {
            if (!(run.frameMs = number("--frame-ms"))) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (!memoryMap && !std::strcmp(a, "--screenshot-at")) {
            if (!(run.screenshotTick = number("--screenshot-at"))) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            if (gameFirst + 1 >= argc) {
                std::fprintf(stderr, "zr: --screenshot-at needs a tick and a file\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            // The file is named from the folder zr was started in, before it enters the data.
            std::error_code ec;
            run.screenshotFile = std::filesystem::absolute(argv[++gameFirst], ec).string();
        } else if (!memoryMap && !std::strcmp(a, "--objects-at")) {
            const uint32_t tick = number("--objects-at");
            if (!tick) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            run.objectsAtTicks.push_back(tick);
        } else if (!memoryMap && !std::strcmp(a, "--hashes")) {
            run.printHashes = true;
        } else if (!memoryMap && !std::strcmp(a, "--frame-stats")) {
            run.frameStats = true;
        } else if (!memoryMap && !std::strcmp(a, "--exec")) {
            const uint32_t tick = number("--exec");
            if (!tick || gameFirst + 1 >= argc) {
                if (tick) std::fprintf(stderr, "zr: --exec needs a tick and a statement\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            run.execAtTicks.emplace_back(tick, argv[++gameFirst]);
        } else if (!memoryMap && !std::strcmp(a, "--bind")) {
            // The lobby's sockets on one address (two copies on one computer: 127.0.0.1 and 127.0.0.2).
            unsigned b[4] = {};
            char tail = 0;
            const char* text = gameFirst + 1 < argc ? argv[++gameFirst] : "";
            if (std::sscanf(text, "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) != 4 || b[0] > 255 || b[1] > 255 ||
                b[2] > 255 || b[3] > 255) {
                std::fprintf(stderr, "zr: --bind needs an address A.B.C.D\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            run.lobbyBind = b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
        } else if (!memoryMap && !std::strcmp(a, "--port")) {
            const uint32_t port = number("--port");
            if (!port || port > 65534) {
                if (port) std::fprintf(stderr, "zr: --port needs a port below 65535\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            run.lobbyPort = static_cast<uint16_t>(port);
        } else if (!memoryMap && !std::strcmp(a, "--replay")) {
            if (gameFirst + 1 >= argc) {
                std::fprintf(stderr, "zr: --replay needs a file\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            // Named from the folder zr was started in, before it enters the data.
            std::error_code ec;
            run.replayFile = std::filesystem::absolute(argv[++gameFirst], ec).string();
        } else if (!memoryMap && !std::strcmp(a, "--log-commands")) {
            if (gameFirst + 1 >= argc) {
                std::fprintf(stderr, "zr: --log-commands needs a file\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            std::error_code ec;
            run.commandLog = std::filesystem::absolute(argv[++gameFirst], ec).string();
        } else if (!memoryMap && !std::strcmp(a, "--input-script")) {
            if (gameFirst + 1 >= argc) {
                std::fprintf(stderr, "zr: --input-script needs a file\n");
                std::fputs(kUsage, stderr);
                return 2;
            }
            // The whole script is read and checked before anything runs.
            const char* file = argv[++gameFirst];
            run.inputScriptName = file;
            int32_t line = 0;
            if (ErrName err = LoadInputScript(file, &run.inputScript, &line)) {
                if (line > 0) std::fprintf(stderr, "zr: %s:%d: %s\n", file, line, err);
                else std::fprintf(stderr, "zr: %s: %s\n", file, err);
                return 2;
            }
            // Pictures are named from the folder zr was started in, before it enters the data.
            for (TScriptedAction& action : run.inputScript) {
                if (action.kind != TScriptedAction::SHOT) continue;
                std::error_code ec;
                action.file = std::filesystem::absolute(action.file, ec).string();
            }
#ifdef ZR_TEST_BUILD
        } else if (!memoryMap && !std::strcmp(a, "--open-at")) {
            // Test builds only: opens a game window that no menu reaches yet once tick N has begun.
            const uint32_t tick = number("--open-at");
            const std::string what = gameFirst + 1 < argc ? argv[gameFirst + 1] : "";
            if (!tick || (what != "statistics" && what != "diplomacy")) {
                std::fprintf(stderr, "zr: --open-at needs a tick and statistics or diplomacy\n");
                return 2;
            }
            ++gameFirst;
            run.openAtTicks.emplace_back(tick, what);
        } else if (!memoryMap && !std::strcmp(a, "--crash-at")) {
            // Test builds only: a fault forced once tick N has begun (0: before any game), so
            // that the crash report can be seen end to end.
            char* end = nullptr;
            const char* n = gameFirst + 1 < argc ? argv[++gameFirst] : "";
            const unsigned long v = std::strtoul(n, &end, 10);
            if (!*n || *end || n[0] == '-' || v > 0xFFFFFFFFul) {
                std::fprintf(stderr, "zr: --crash-at needs a tick (0: before the game)\n");
                return 2;
            }
            run.crashTick = static_cast<int64_t>(v);
#endif
        } else if (a[0] == '-') {
            std::fprintf(stderr, "zr: unknown option %s\n", a);
            std::fputs(kUsage, stderr);
            return 2;
        } else if (dataArg) {
            std::fprintf(stderr, "zr: one data folder at most (%s and %s)\n", dataArg, a);
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            dataArg = a;
        }
    }
    if (!run.replayFile.empty() && !run.ticks) {
        std::fprintf(stderr, "zr: --replay needs --ticks (the replay is written once that tick has begun)\n");
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (memoryMap && gameFirst < argc) {
        std::fprintf(stderr, "zr: -memorymap takes a data folder only\n");
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string gameArgs = JoinCommandLine(argc - gameFirst, argv + gameFirst);
    if (!memoryMap && TakeSingleInstance()) {
        std::printf("zr: another copy is running\n");
        return 0;
    }
    // A crash report goes to the user's log folder (the run's own folder once the application
    // has made it), never into the game data.
    InstallCrashHandler(UserLogFolder().c_str());
    // From here on SIGINT and SIGTERM end the program cleanly wherever it is.
    InstallEndSignals();
    if (DebugOutputWanted()) SetDebugOutputSink(DebugToStderr);
    std::printf("%s %s\n", ZrProductName(), ZrVersion());
    // The game data: the folder given on the command line, else "content" below the current
    // folder, else the current folder itself.
    const char* root = dataArg ? dataArg : (IsFolder("content") ? "content" : ".");
    std::fflush(stdout);
    if (!run.commandLog.empty() && !SetCommandLog(run.commandLog)) {
        std::fprintf(stderr, "zr: %s: cannot write the command log (%s)\n", run.commandLog.c_str(), ERR_OPENFAIL);
        ReleaseSingleInstance();
        return 1;
    }
    int rc = memoryMap ? MemoryMap(root) : Run(root, run, gameArgs);
    SetCommandLog("");
    std::fflush(stdout);
    ReleaseSingleInstance();
    SetDebugOutputSink(nullptr);
    RemoveEndSignals();
    return rc;
}
