// zrdev setup show [--root DIR] [--clock MS] -- what the game set-up offers with the data below
// DIR: the victory conditions (stem and label) with their option lists, the random-map templates
// shown at each map size with their limits (and every template path found), the scenario packs
// (single-player settings, any size), and the default game description made with the millisecond
// clock MS (default 0): its 240 bytes in hex, its check value and its text.
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/files/mounts.h"
#include "menus/multi_game_desc.h"
#include "menus/setup_catalogues.h"
#include "session/game_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace setup_cmd_detail {

const char kSetupUsage[] = "usage: zrdev setup show [--root DIR] [--clock MS]\n";

void ShowCatalogues() {
    std::printf("victory conditions:\n");
    for (const TCatalogueRow& row : ListGameScripts()) {
        std::printf("  %-24s %s\n", row.data.c_str(), row.label.c_str());
        const size_t space = row.data.find(' ');
        bool enabled = false;
        const TCatalogueRows options =
            ListGamePlayOptions(space == std::string::npos ? row.data : row.data.substr(space + 1), &enabled);
        if (!enabled) continue;
        for (const TCatalogueRow& o : options) std::printf("    option %-8s %s\n", o.data.c_str(), o.label.c_str());
    }
    std::vector<std::string> paths;
    for (int32_t size = 0; size < kMapSizeIndexCount; ++size) {
        std::printf("templates at size %d (%s):\n", size, MapSizeName(size));
        for (const TCatalogueRow& row : LoadRandomMapTemplates(size, &paths))
            std::printf("  %-16s %-40s max players %d\n", row.label.c_str(), row.data.c_str(),
                        GetRandomMapMaxPlayers(row.data, size));
    }
    std::printf("template paths:\n");
    for (const std::string& p : paths) std::printf("  %s\n", p.c_str());
    std::printf("scenarios:\n");
    for (const TCatalogueRow& row : ListScenarios(kSettingsSingle, -1))
        std::printf("  %-24s %s\n", row.label.c_str(), row.data.c_str());
}

void ShowDefaultDescription(uint32_t clock) {
    TZRMultiGameDesc desc;
    InitGameDesc(&desc);
    SetDefaultGameDesc(&desc, clock);
    uint8_t bytes[kGameDescSize];
    GameDescToBytes(desc, bytes);
    std::printf("default description (clock %u):\n", clock);
    for (size_t i = 0; i < kGameDescSize; i += 16) {
        std::printf("  %03zx:", i);
        for (size_t k = i; k < i + 16 && k < kGameDescSize; ++k) std::printf(" %02x", bytes[k]);
        std::printf("\n");
    }
    std::printf("check %08x (computed %08x)\n", desc.check, ComputeGameDescCheck(desc));
    std::printf("text:\n%s", FormatGameDescText(desc).c_str());
}

}  // namespace setup_cmd_detail

using namespace setup_cmd_detail;

int CmdSetup(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "show") != 0) {
        std::fputs(kSetupUsage, stderr);
        return 2;
    }
    const char* root = nullptr;
    uint32_t clock = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (!std::strcmp(argv[i], "--clock") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            if (!*argv[i] || *end || v > 0xFFFFFFFFul) {
                std::fputs(kSetupUsage, stderr);
                return 2;
            }
            clock = static_cast<uint32_t>(v);
        } else {
            std::fputs(kSetupUsage, stderr);
            return 2;
        }
    }
    if (!MountToolRoot("setup show", root)) return 1;
    ShowCatalogues();
    ShowDefaultDescription(clock);
    ResetSetupCatalogues();
    ResetMountsForTests();
    return 0;
}
