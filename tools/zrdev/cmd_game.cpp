// zrdev game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes]
// -- plays a game without a window on a simulated clock, the way the program plays the settings
// file, and prints the game time of every tick (and its eight state hashes on request).
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/files/mounts.h"
#include "session/headless_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace cmd_game_detail {

const char kGameUsage[] =
    "usage: zrdev game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes]\n"
    "  Plays the game of the settings file (default: data/settings.xml below DIR) without a window\n"
    "  on a simulated clock of 50 ms frames until tick N has begun, then ends it. DIR (default:\n"
    "  \"content\" when the current folder has one, else the current folder) is the game data folder.\n"
    "  Every tick prints \"tick K time G\" (G the game time when tick K began); --hashes adds the\n"
    "  eight state hashes, their XOR and the objects' checksum. --save-at saves the game once tick T has begun; --load\n"
    "  continues a saved game instead of starting the settings' game.\n";

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev game: %s\n", problem);
    std::fputs(kGameUsage, stderr);
    return 2;
}

bool ParseCount(const char* text, uint32_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end || v == 0 || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace cmd_game_detail

int CmdGame(int argc, char** argv) {
    using namespace cmd_game_detail;
    if (argc < 2 || std::strcmp(argv[1], "run") != 0) return Usage(argc < 2 ? "missing subcommand" : "unknown subcommand");
    const char* data = nullptr;
    const char* settings = nullptr;
    const char* saveFile = nullptr;
    const char* loadFile = nullptr;
    uint32_t ticks = 0, saveAt = 0;
    bool hashes = false;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(a, "--data")) {
            if (!(data = next())) return Usage("--data needs a folder");
        } else if (!std::strcmp(a, "--settings")) {
            if (!(settings = next())) return Usage("--settings needs a file");
        } else if (!std::strcmp(a, "--ticks")) {
            if (!ParseCount(next(), &ticks)) return Usage("--ticks needs a positive number");
        } else if (!std::strcmp(a, "--save-at")) {
            if (!ParseCount(next(), &saveAt)) return Usage("--save-at needs a positive tick number");
            if (!(saveFile = next())) return Usage("--save-at needs a file");
        } else if (!std::strcmp(a, "--load")) {
            if (!(loadFile = next())) return Usage("--load needs a file");
        } else if (!std::strcmp(a, "--hashes")) {
            hashes = true;
        } else {
            return Usage((std::string("unknown argument ") + a).c_str());
        }
    }
    if (!ticks) return Usage("--ticks is required");

    std::error_code ec;
    namespace fs = std::filesystem;
    const std::string root = data ? data : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(root, ec)) return ReportFailure("game", root, ERR_PATHNOTFOUND, "--data names no folder");
    // Files typed on the command line are taken from the current folder, except a settings file
    // that lies inside the data folder, which is named as the game names it.
    auto absolute = [](const char* typed) { std::error_code e; return fs::absolute(typed, e).string(); };
    TZRHeadlessRun run;
    run.ticks = ticks;
    run.saveAtTick = saveAt;
    std::string settingsOs, saveOs, loadOs;
    if (settings) {
        if (fs::is_regular_file(fs::path(root) / settings, ec)) run.settingsFile = settings;
        else settingsOs = absolute(settings);
    }
    if (saveFile) saveOs = absolute(saveFile);
    if (loadFile) loadOs = absolute(loadFile);
    // The data folder becomes the working folder: the game folder the settings name is found
    // relative to it, as the program finds it.
    if (chdir(root.c_str()) != 0) return ReportFailure("game", root, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("game", ".")) return 1;
    int rc = 0;
    if (!settingsOs.empty() && !ReachTypedPath("game", ".", settingsOs.c_str(), false, &run.settingsFile)) rc = 1;
    if (!rc && !saveOs.empty() && !ReachTypedPath("game", ".", saveOs.c_str(), false, &run.saveFile)) rc = 1;
    if (!rc && !loadOs.empty() && !ReachTypedPath("game", ".", loadOs.c_str(), false, &run.loadFile)) rc = 1;
    if (rc) {
        FreeMounts();
        return rc;
    }
    if (ErrName err = StartGameProgram()) {
        StopGameProgram();
        FreeMounts();
        return ReportFailure("game", root, err, "cannot start the game module");
    }
    run.onTick = [hashes](const TZRTickReport& t) {
        if (!hashes) {
            std::printf("tick %u time %u\n", t.tick, t.gameTime);
            return;
        }
        const CZRGameHashes& h = t.hashes;
        std::printf("tick %u time %u slots %08x threads %08x pathfinder %08x exploration %08x scriptstate %08x "
                    "netcmds %08x extra %08x ai %08x hash %08x objects %08x\n",
                    t.tick, t.gameTime, h.slots, h.threads, h.pathfinder, h.exploration, h.scriptstate, h.netcmds,
                    h.extra, h.ai, h.Combined(), t.objects);
    };
    const ErrName err = RunHeadlessGame(run);
    std::fflush(stdout);
    StopGameProgram();
    FreeMounts();
    if (err) return ReportFailure("game", loadFile ? loadFile : run.settingsFile, err, "the game ended with an error");
    return 0;
}
