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

namespace cmd_game_detail {

const char kGameUsage[] =
    "usage: zrdev game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes]\n"
    "  Plays the game of the settings file (default: data/settings.xml below DIR) without a window\n"
    "  on a simulated clock of 50 ms frames until tick N has begun, then ends it. DIR (default:\n"
    "  \"content\" when the current folder has one, else the current folder) is the game data folder.\n"
    "  Every tick prints \"tick K time G\" (G the game time when tick K began); --hashes adds the\n"
    "  eight state hashes and their XOR. --save-at saves the game once tick T has begun; --load\n"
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

// A path typed on the command line, reached through the mounts (relative to the current folder,
// not to the data folder).
bool ReachOsPath(const char* root, const std::string& typed, std::string* out) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(typed, ec).string();
    return ReachTypedPath("game", root, ec ? typed.c_str() : absolute.c_str(), false, out);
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
    const char* root = data ? data : (std::filesystem::is_directory("content", ec) ? "content" : ".");
    if (!MountToolRoot("game", root)) return 1;
    if (ErrName err = StartGameProgram()) {
        StopGameProgram();
        FreeMounts();
        return ReportFailure("game", root, err, "cannot start the game module");
    }

    TZRHeadlessRun run;
    run.ticks = ticks;
    run.saveAtTick = saveAt;
    int rc = 0;
    if (settings) {
        // A file inside the data folder is named as it stands; anything else is reached directly.
        if (!std::filesystem::is_regular_file(std::filesystem::path(root) / settings, ec) &&
            !ReachOsPath(root, settings, &run.settingsFile))
            rc = 1;
        else if (std::filesystem::is_regular_file(std::filesystem::path(root) / settings, ec))
            run.settingsFile = settings;
    }
    if (!rc && saveFile && !ReachOsPath(root, saveFile, &run.saveFile)) rc = 1;
    if (!rc && loadFile && !ReachOsPath(root, loadFile, &run.loadFile)) rc = 1;
    if (rc) {
        StopGameProgram();
        FreeMounts();
        return rc;
    }
    run.onTick = [hashes](const TZRTickReport& t) {
        if (!hashes) {
            std::printf("tick %u time %u\n", t.tick, t.gameTime);
            return;
        }
        const CZRGameHashes& h = t.hashes;
        std::printf("tick %u time %u slots %08x threads %08x pathfinder %08x exploration %08x scriptstate %08x "
                    "netcmds %08x extra %08x ai %08x hash %08x\n",
                    t.tick, t.gameTime, h.slots, h.threads, h.pathfinder, h.exploration, h.scriptstate, h.netcmds,
                    h.extra, h.ai, h.Combined());
    };
    const ErrName err = RunHeadlessGame(run);
    std::fflush(stdout);
    StopGameProgram();
    FreeMounts();
    if (err) return ReportFailure("game", loadFile ? loadFile : run.settingsFile, err, "the game ended with an error");
    return 0;
}
