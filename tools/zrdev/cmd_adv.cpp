// zrdev adv check [--root DIR] PACK_OR_FOLDER -- the adventure integrity test without a window:
// the pack (opened for reading only) or the game folder is mounted as "CurrentGame/" and the
// editor's test runs over it through the same driver, its maps mounted in turn as "CurrentMap/".
// Each report line is printed as the console shows it, followed by its error name in brackets;
// the driver's last line is "    N error(s) found". Exit 0 when nothing counted was reported, 1
// when something was, 2 for a usage mistake or a pack that cannot be opened.
//
// DIR (default: the current folder) holds the data the game reads (data/classes, local/), which
// the script checks compile against.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"
#include "tool_world.h"

#include "editor/documents/integrity_driver.h"
#include "engine/files/bfhp.h"
#include "engine/files/compressed_file.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "ingame/notifications.h"
#include "script/environment.h"
#include "session/game_natives.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kAdvUsage[] = "usage: zrdev adv check [--root DIR] PACK_OR_FOLDER\n";
constexpr char kGamePrefix[] = "CurrentGame/";

void PrintReport(const char* line, const char* name, int32_t severity) {
    const std::string text = IntegrityLineText(line, severity);
    if (name) std::printf("%s  [%s]\n", text.c_str(), name);
    else std::printf("%s\n", text.c_str());
}

// A pack opened for reading only: nothing the test does can change it.
ErrName MountPackReadOnly(const std::string& path) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = OpenOSPath(path.c_str(), FILE_READ | FILE_SHARE_READ, &err);
    if (!file) return err ? err : ERR_FILENOTFOUND;
    auto pool = std::make_unique<CBFHP>();
    if ((err = pool->Open(std::move(file)))) return err;
    auto tree = std::make_unique<CHPFS>(std::move(pool));
    if ((err = tree->GetInitError())) return err;
    return MountFileService(kGamePrefix, std::move(tree));
}

// The game's store as a new game starts with it (the inns stand there); a game without one has
// an empty store.
ErrName LoadGameEnvironment() {
    InstallCompressedOpener();
    CZREnvironment* env = CreateEnvironment();
    if (!FileExists(kMapEnvironmentFile)) return nullptr;
    return LoadEnvironmentFile(*env, kMapEnvironmentFile);
}

}  // namespace

int CmdAdv(int argc, char** argv) {
    const char* root = nullptr;
    const std::vector<const char*> args = SplitRootArgument(argc, argv, &root);
    if (args.size() != 2 || std::strcmp(args[0], "check") != 0) {
        std::fputs(kAdvUsage, stderr);
        return 2;
    }
    std::error_code ec;
    fs::path target(args[1]);
    if (!fs::exists(target, ec) && root && fs::exists(fs::path(root) / target, ec)) target = fs::path(root) / target;
    if (!MountToolRoot("adv check", root)) return 1;
    const bool folder = fs::is_directory(target, ec);
    if (ErrName err = folder ? MountOSFolder(kGamePrefix, fs::absolute(target, ec).string())
                             : MountPackReadOnly(target.string())) {
        ReportFailure("adv check", target.string(), err, folder ? "cannot mount the game folder" : "cannot open the pack");
        FreeMounts();
        return 2;
    }
    int rc = 0;
    {
        // The script engine that compiles the adventure's scripts, with the natives of the game
        // and the in-game interface that they call.
        FillGameScriptModuleSlots();
        FillNotificationScriptModuleSlot();
        CToolWorld world;
        CZRFolderIntegrityHost host;
        if (ErrName err = world.Start()) {
            rc = ReportFailure("adv check", "data/classes", err);
        } else if (ErrName err = host.Load()) {
            rc = ReportFailure("adv check", "CurrentGame/Maps", err, "cannot list the maps");
        } else if (ErrName err = LoadGameEnvironment()) {
            rc = ReportFailure("adv check", kMapEnvironmentFile, err, "cannot read the game's store");
        } else {
            SetIntegrityHost(&host);
            int32_t count = 0;
            TestAdventureIntegrity(&count, PrintReport);
            SetIntegrityHost(nullptr);
            rc = count ? 1 : 0;
        }
    }
    DeleteEnvironment();
    FreeMounts();
    return rc;
}
