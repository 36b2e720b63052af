// zrdev game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes]
//                [--objects T ...] [--peer A0,A1 --slot I [--port P] [--fault-at T]]
// -- plays a game without a window on a simulated clock, the way the program plays the settings
// file, and prints the game time of every tick (and its eight state hashes on request).
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "app/game_ports.h"
#include "app/program.h"
#include "engine/files/mounts.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "net/lockstep_game.h"
#include "object/handle_table.h"
#include "session/headless_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace cmd_game_detail {

const char kGameUsage[] =
    "usage: zrdev game run [--data DIR] [--settings FILE] --ticks N [--save-at T FILE] [--load FILE] [--hashes]\n"
    "                      [--objects T ...] [--peer A0,A1[,...] --slot I [--port P] [--fault-at T]]\n"
    "  Plays the game of the settings file (default: data/settings.xml below DIR) without a window\n"
    "  on a simulated clock of 50 ms frames until tick N has begun, then ends it. DIR (default:\n"
    "  \"content\" when the current folder has one, else the current folder) is the game data folder.\n"
    "  Every tick prints \"tick K time G\" (G the game time when tick K began); --hashes adds the\n"
    "  eight state hashes, their XOR and the objects' checksum. --save-at saves the game once tick T\n"
    "  has begun (given again with later ticks, it saves at each); --load continues a saved game\n"
    "  instead of starting the settings' game.\n"
    "  --objects T (repeatable) lists, after the line of tick T, every object of the game (on the\n"
    "  map or in a holder), one line each in handle order: \"object HANDLE CLASS owner P pos X Y health H command C\" (P the\n"
    "  player index the object belongs to, C its current command, \"-\" for none).\n"
    "  --peer A0,A1[,...] --slot I [--port P] [--fault-at T]: plays as player I of a lockstep game\n"
    "  with the computers at the IPv4 addresses A0, A1, ... (one per player, in player order; this\n"
    "  computer's own among them) on UDP port P (default 40446), on the real clock. Every tick prints\n"
    "  \"tick K time G hash H\" (H the state hash the tick carries). --fault-at changes this\n"
    "  computer's state hash from tick T on; a desynchronisation writes logs/peer-<address>/desync.txt\n"
    "  below DIR and ends the run with exit code 3.\n";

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

// "a.b.c.d,a.b.c.d,...": at most eight, into slot order (host byte order).
bool ParsePeers(const char* text, uint32_t out[8]) {
    std::string all = text;
    size_t start = 0;
    int count = 0;
    while (start <= all.size()) {
        const size_t comma = all.find(',', start);
        const std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        unsigned a = 0, b = 0, c = 0, d = 0;
        char tail = 0;
        if (count == 8 || std::sscanf(one.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
            c > 255 || d > 255)
            return false;
        out[count++] = a << 24 | b << 16 | c << 8 | d;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return count >= 1;
}

// Every script object of the game (on the map or inside a holder), in handle order, one line each.
void PrintObjects() {
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
        const auto* o = ZrCast<CZRScriptObj>(ResolveObjRef({static_cast<uint16_t>(h), 0}));
        if (!o) continue;
        const CZRScriptClass* c = o->GetScriptClass();
        const std::string& command = o->GetMethod();
        std::printf("object %u %s owner %d pos %d %d health %d command %s\n", h, c ? c->GetName().c_str() : "-",
                    o->GetPlayer(), o->x, o->y, o->health, command.empty() ? "-" : command.c_str());
    }
}

}  // namespace cmd_game_detail

int CmdGame(int argc, char** argv) {
    using namespace cmd_game_detail;
    if (argc < 2 || std::strcmp(argv[1], "run") != 0) return Usage(argc < 2 ? "missing subcommand" : "unknown subcommand");
    const char* data = nullptr;
    const char* settings = nullptr;
    std::vector<std::pair<uint32_t, const char*>> saves;
    const char* loadFile = nullptr;
    uint32_t ticks = 0;
    bool hashes = false;
    std::set<uint32_t> objectTicks;
    // Lockstep play (--peer).
    const char* peers = nullptr;
    TZRLockstepRun lockstepRun;
    bool slotGiven = false;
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
            uint32_t saveAt = 0;
            const char* saveFile = nullptr;
            if (!ParseCount(next(), &saveAt)) return Usage("--save-at needs a positive tick number");
            if (!(saveFile = next())) return Usage("--save-at needs a file");
            if (!saves.empty() && saveAt <= saves.back().first) return Usage("--save-at ticks must rise");
            saves.emplace_back(saveAt, saveFile);
        } else if (!std::strcmp(a, "--load")) {
            if (!(loadFile = next())) return Usage("--load needs a file");
        } else if (!std::strcmp(a, "--hashes")) {
            hashes = true;
        } else if (!std::strcmp(a, "--objects")) {
            uint32_t t = 0;
            if (!ParseCount(next(), &t)) return Usage("--objects needs a positive tick number");
            objectTicks.insert(t);
        } else if (!std::strcmp(a, "--peer")) {
            if (!(peers = next()) || !ParsePeers(peers, lockstepRun.options.addresses)) return Usage("--peer needs IPv4 addresses separated by commas");
        } else if (!std::strcmp(a, "--slot")) {
            uint32_t slot = 0;
            const char* t = next();
            if (t && !std::strcmp(t, "0")) slot = 0;
            else if (!ParseCount(t, &slot) || slot > 7) return Usage("--slot needs a player number 0 to 7");
            lockstepRun.options.slot = static_cast<int32_t>(slot);
            slotGiven = true;
        } else if (!std::strcmp(a, "--port")) {
            uint32_t port = 0;
            if (!ParseCount(next(), &port) || port > 65535) return Usage("--port needs a port number");
            lockstepRun.options.port = static_cast<uint16_t>(port);
        } else if (!std::strcmp(a, "--fault-at")) {
            if (!ParseCount(next(), &lockstepRun.options.faultAtTick)) return Usage("--fault-at needs a positive tick number");
        } else {
            return Usage((std::string("unknown argument ") + a).c_str());
        }
    }
    if (!ticks) return Usage("--ticks is required");
    if (peers && (!slotGiven || !lockstepRun.options.addresses[lockstepRun.options.slot]))
        return Usage("--peer needs --slot naming one of its addresses");
    if (peers && (!saves.empty() || loadFile)) return Usage("--peer plays a new game only");
    if (peers && !objectTicks.empty()) return Usage("--objects lists the objects of a game played alone");

    std::error_code ec;
    namespace fs = std::filesystem;
    const std::string root = data ? data : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(root, ec)) return ReportFailure("game", root, ERR_PATHNOTFOUND, "--data names no folder");
    // Files typed on the command line are taken from the current folder, except a settings file
    // that lies inside the data folder, which is named as the game names it.
    auto absolute = [](const char* typed) { std::error_code e; return fs::absolute(typed, e).string(); };
    TZRHeadlessRun run;
    run.ticks = ticks;
    std::string settingsOs, loadOs;
    std::vector<std::string> saveOs;
    if (settings) {
        if (fs::is_regular_file(fs::path(root) / settings, ec)) run.settingsFile = settings;
        else settingsOs = absolute(settings);
    }
    for (const auto& save : saves) saveOs.push_back(absolute(save.second));
    if (loadFile) loadOs = absolute(loadFile);
    // The data folder becomes the working folder: the game folder the settings name is found
    // relative to it, as the program finds it.
    if (chdir(root.c_str()) != 0) return ReportFailure("game", root, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("game", ".")) return 1;
    int rc = 0;
    if (!settingsOs.empty() && !ReachTypedPath("game", ".", settingsOs.c_str(), false, &run.settingsFile)) rc = 1;
    for (size_t i = 0; !rc && i < saves.size(); ++i) {
        run.saves.push_back({saves[i].first, {}});
        if (!ReachTypedPath("game", ".", saveOs[i].c_str(), false, &run.saves.back().file)) rc = 1;
    }
    if (!rc && !loadOs.empty() && !ReachTypedPath("game", ".", loadOs.c_str(), false, &run.loadFile)) rc = 1;
    if (rc) {
        FreeMounts();
        return rc;
    }
    if (ErrName err = StartProgram()) {
        StopProgram();
        FreeMounts();
        return ReportFailure("game", root, err, "cannot start the game module");
    }
    InstallProgramPorts();
    run.onTick = [hashes, &objectTicks](const TZRTickReport& t) {
        if (!hashes) {
            std::printf("tick %u time %u\n", t.tick, t.gameTime);
        } else {
            const CZRGameHashes& h = t.hashes;
            std::printf("tick %u time %u slots %08x threads %08x pathfinder %08x exploration %08x scriptstate %08x "
                        "netcmds %08x extra %08x ai %08x hash %08x objects %08x\n",
                        t.tick, t.gameTime, h.slots, h.threads, h.pathfinder, h.exploration, h.scriptstate, h.netcmds,
                        h.extra, h.ai, h.Combined(), t.objects);
        }
        if (objectTicks.count(t.tick)) PrintObjects();
    };
    if (peers) {
        lockstepRun.settingsFile = run.settingsFile;
        lockstepRun.ticks = ticks;
        lockstepRun.options.runName = "peer";
        lockstepRun.onTick = [](uint32_t tick, uint32_t gameTime, uint32_t hash) {
            std::printf("tick %u time %u hash %08x\n", tick, gameTime, hash);
            std::fflush(stdout);
        };
        bool desync = false;
        const ErrName err = RunLockstepGame(lockstepRun, &desync);
        std::fflush(stdout);
        RemoveProgramPorts();
        StopProgram();
        FreeMounts();
        if (desync) {
            std::fprintf(stderr, "zrdev game: the game instances have become inconsistent\n");
            return 3;
        }
        if (err) return ReportFailure("game", run.settingsFile, err, "the lockstep game ended with an error");
        return 0;
    }
    const ErrName err = RunHeadlessGame(run);
    std::fflush(stdout);
    RemoveProgramPorts();
    StopProgram();
    FreeMounts();
    if (err) return ReportFailure("game", loadFile ? loadFile : run.settingsFile, err, "the game ended with an error");
    return 0;
}
