// The program's small data and settings files read from arbitrary bytes. The first byte chooses
// the file (its value modulo 7), the rest is the file's text:
//   0 a map's "map.xml": ReadMapProperties and ReadMapName
//   1 the terrain layer file "assets/terrain/terrains.xml" (ReadTerrainLayers, each season)
//   2 "data/zrConst.ini": the combat constants, the feeder's settings, the console's scrolling
//     and the offered resolutions
//   3 "Config.ini": the program's configuration values and the lockstep keys
//   4 the cursor file "cursors/cursors.xml"
//   5 the depth-bin file "data/zbins.xml"
//   6 an `--orders` text, each order turned into commands (none without a player)
// Every reader must answer an error name or a value, never crash, loop or leak.
#include "fuzz_files.h"

#include "app/config.h"
#include "app/console.h"
#include "app/cursor_manager.h"
#include "engine/core/hash_ini.h"
#include "game/map/map_files.h"
#include "game/map/terrain_type.h"
#include "game/objects/cmd_base.h"
#include "game/objects/combat_rules.h"
#include "game/units/feeder.h"
#include "menus/options.h"
#include "net/lockstep.h"
#include "net/orders_text.h"
#include "session/game_setup.h"
#include "view/zbins.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace data_files_fuzz_detail {

void ReadIniFile(const char* path, const std::string& text) {
    WriteFuzzFile(path, text);
    CHashIni ini(16, 64);
    if (ini.Load(path)) return;
    TZRAppConfig config;
    ReadConfigValues(ini, &config);
    TLockstepConfig lockstep;
    lockstep.ReadIni(ini);
    (void)LoadResolutions(&ini);
}

}  // namespace data_files_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace data_files_fuzz_detail;
    if (size < 1) return 0;
    static const bool mounted = [] {
        MountFuzzScratch();
        return true;
    }();
    (void)mounted;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 7) {
    case 0: {
        WriteFuzzFile("maps/m/map.xml", text);
        TMapLoadSettings settings;
        if (!ReadMapProperties("maps/m/map.xml", &settings) && (settings.mapWidth <= 0 || settings.mapHeight <= 0))
            std::abort();
        std::string name;
        (void)ReadMapName("maps/m/map.xml", &name);
        break;
    }
    case 1: {
        WriteFuzzFile("assets/terrain/terrains.xml", text);
        std::vector<CZRTerrainType> table(8);
        for (int32_t season = 0; season < 4; ++season) {
            int32_t count = -1;
            if (!ReadTerrainLayers("assets/terrain/terrains.xml", season, table.data(), 8, &count) &&
                (count < 0 || count > 8))
                std::abort();
        }
        break;
    }
    case 2: {
        WriteFuzzFile("data/zrConst.ini", text);
        (void)LoadCombatConstants("data/zrConst.ini");
        const TFeederSettings feeder = LoadFeederSettings("data/zrConst.ini");
        if (feeder.quantIvl <= 0 || feeder.healthDropBoundPercent < 0 || feeder.healthDropBoundPercent > 100)
            std::abort();
        (void)ReadConsoleScroll();
        ReadIniFile("data/zrConst.ini", text);
        break;
    }
    case 3:
        ReadIniFile("Config.ini", text);
        (void)ReadConfig("Config.ini", TConfigActions());
        ResetAppConfig();
        break;
    case 4: {
        WriteFuzzFile("cursors/cursors.xml", text);
        CZRCursorManager cursors(nullptr);
        if (!cursors.Load("cursors/cursors.xml")) cursors.SetCursor("default");
        cursors.SetCursor("attack");
        break;
    }
    case 5: {
        const TZBinDef bins = LoadZBinsFromBuffer(text.data(), text.size());
        (void)bins;
        break;
    }
    default: {
        std::vector<TZROrder> orders;
        std::string error;
        if (ParseOrders(text, &orders, &error))
            for (const TZROrder& order : orders) (void)OrderCommands(order, nullptr);
        break;
    }
    }
    return 0;
}
