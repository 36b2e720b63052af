// zrdev save info [--data DIR] FILE: what a saved game holds: its header, its settings, and the
// game's desynchronisation text (the clock, the command pump, the seeds, the hashes and every
// synchronised object) as the game stands once loaded.
// zrdev replay play [--data DIR] [--hashes] [--objects T] FILE: plays a replay file headless
// (zrdev game run --play-replay FILE).
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "app/game_ports.h"
#include "app/program.h"
#include "engine/core/failure_note.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"
#include "session/basic_game.h"
#include "session/game_settings.h"
#include "session/saved_game_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace cmd_save_detail {

int SaveUsage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev save: %s\n", problem);
    std::fputs("usage: zrdev save info [--data DIR] FILE\n", stderr);
    return 2;
}

const char* TypeName(int32_t type) {
    return type == kSavedGameAdventure ? "adventure" : type == kSavedGameSingle ? "single player" : "replay";
}

void PrintHead(const TSavedGameHead& head) {
    const TZRGameSettings& s = *head.settings;
    std::printf("[HEADER]\nmagic = zrsg\nversion = %u\ngametype = %d (%s)\n", head.version, head.type, TypeName(head.type));
    std::printf("\n[SETTINGS]\ngamepath = %s\nstart_map = %s\nseason = %d\nsize = %d x %d\nsyncseed = %d\n"
                "normalseed = %d\ncolorize = %d\nfogofwar = %d\nexploration = %d\ngamespeed = %d\ndifficulty = %d\n",
                s.gamepath.c_str(), s.gamedata.startmap.c_str(), s.gamedata.season, s.sizex, s.sizey, s.syncseed,
                s.normalseed, s.colorize, s.fogofwar, s.exploration, s.gamespeed, s.difficulty);
    for (int i = 0; i < 16; ++i) {
        const CZRPlayerData& p = s.playerdata[i];
        if (p.control == 4 && p.name.empty()) continue;
        std::printf("player%d = %s, control %d, race %d\n", i + 1, p.name.c_str(), p.control, p.race);
    }
}

}  // namespace cmd_save_detail

int CmdSave(int argc, char** argv) {
    using namespace cmd_save_detail;
    if (argc < 2 || std::strcmp(argv[1], "info") != 0) return SaveUsage(argc < 2 ? "missing subcommand" : "unknown subcommand");
    const char* data = nullptr;
    const char* file = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--data")) {
            if (++i >= argc) return SaveUsage("--data needs a folder");
            data = argv[i];
        } else if (argv[i][0] == '-' || file) {
            return SaveUsage((std::string("unexpected argument ") + argv[i]).c_str());
        } else {
            file = argv[i];
        }
    }
    if (!file) return SaveUsage("a saved game file is required");
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string root = data ? data : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(root, ec)) return ReportFailure("save", root, ERR_PATHNOTFOUND, "--data names no folder");
    if (!fs::is_regular_file(file, ec))
        return ReportFailure("save", file, fs::exists(file, ec) ? ERR_ACCESSDENIED : ERR_FILENOTFOUND,
                             fs::exists(file, ec) ? "is not a saved game file" : "no such saved game");
    const std::string typed = fs::absolute(file, ec).string();
    if (chdir(root.c_str()) != 0) return ReportFailure("save", root, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("save", ".")) return 1;
    std::string path;
    if (!ReachTypedPath("save", ".", typed.c_str(), false, &path)) {
        FreeMounts();
        return 1;
    }
    ClearFailureNote();
    if (ErrName err = StartProgram()) {
        StopProgram();
        FreeMounts();
        return ReportFailure("save", root, err, "cannot start the game module");
    }
    InstallProgramPorts();
    // The header first, read alone: a file the game refuses still shows what it is.
    TSavedGameHead head;
    ErrName err = PersistCatch([&] {
        CZRPersistStreamLoad s;
        s.Open(path.c_str());
        ReadSavedGameHead(s, &head);
    });
    std::string dump;
    if (!err) {
        PrintHead(head);
        err = LoadGame(path.c_str());
        if (!err) {
            CGrowableMemFile text;
            err = GetCurrentGame()->DumpSeeds(&text);
            dump = text.Bytes();
        }
    }
    const std::string note = FailureNote();
    DiscardRunningGame(GetCurrentGame(), true);
    RemoveProgramPorts();
    StopProgram();
    FreeMounts();
    if (err) return ReportFailure("save", file, err, note.empty() ? "cannot read the saved game" : note.c_str());
    std::fputs(dump.c_str(), stdout);
    if (dump.empty() || dump.back() != '\n') std::fputc('\n', stdout);
    return 0;
}

int CmdReplay(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "play") != 0) {
        std::fprintf(stderr, "zrdev replay: %s\nusage: zrdev replay play [--data DIR] [--hashes] [--objects T] FILE\n",
                     argc < 2 ? "missing subcommand" : "unknown subcommand");
        return 2;
    }
    // The same run as "zrdev game run --play-replay FILE" with the other options passed on.
    std::vector<std::string> args = {"game", "run"};
    const char* file = nullptr;
    for (int i = 2; i < argc; ++i) {
        const bool takesValue = !std::strcmp(argv[i], "--data") || !std::strcmp(argv[i], "--objects");
        if (takesValue || !std::strcmp(argv[i], "--hashes") || !std::strcmp(argv[i], "--trace")) {
            args.push_back(argv[i]);
            if (takesValue && i + 1 < argc) args.push_back(argv[++i]);
        } else if (argv[i][0] != '-' && !file) {
            file = argv[i];
        } else {
            std::fprintf(stderr, "zrdev replay: unexpected argument %s\nusage: zrdev replay play [--data DIR] [--hashes] "
                                 "[--objects T] FILE\n", argv[i]);
            return 2;
        }
    }
    if (!file) {
        std::fputs("zrdev replay: a replay file is required\nusage: zrdev replay play [--data DIR] [--hashes] [--objects T] FILE\n",
                   stderr);
        return 2;
    }
    args.push_back("--play-replay");
    args.push_back(file);
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    ShowCommandAs("game", "replay");
    const int rc = CmdGame(static_cast<int>(raw.size()), raw.data());
    ShowCommandAs("game", nullptr);
    return rc;
}
