// zrdev path areas [--root DIR] MAPDIR OUT.bmp -- loads a map folder with its objects the way a
// game does, builds the smart path finder's areas for it at once and writes them as a picture of
// one pixel per tile: each area in its own colour, tiles without an area black. The developers'
// path finder test window ("pfd") shows this picture, saved in the map folder as "areas_ex.bmp".
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"
#include "tool_world.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/movement/smart_pathfinder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace path_areas_detail {

const char kAreasUsage[] =
    "usage: zrdev path areas [--root DIR] MAPDIR OUT.bmp\n"
    "  Loads the map folder MAPDIR (below DIR, default \"content\", or a path of its own) with its\n"
    "  objects, builds the smart path finder's areas and writes them to OUT.bmp at one pixel per\n"
    "  tile, each area in its own colour and tiles without an area black.\n";

int AreasUsage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev path areas: %s\n", problem);
    std::fputs(kAreasUsage, stderr);
    return 2;
}

// A well spread, never black colour for an area index (blue, green, red bytes).
uint32_t PathAreaColour(uint32_t area) {
    uint32_t h = (area + 1) * 2654435761u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const uint32_t b = 64 + (h & 0xBF), g = 64 + ((h >> 8) & 0xBF), r = 64 + ((h >> 16) & 0xBF);
    return b | g << 8 | r << 16;
}

}  // namespace path_areas_detail

int CmdPathAreas(int argc, char** argv) {
    using namespace path_areas_detail;
    const char* root = nullptr;
    const char* mapDir = nullptr;
    const char* out = nullptr;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--root")) {
            if (i + 1 >= argc) return AreasUsage("--root needs a folder");
            root = argv[++i];
        } else if (a[0] == '-' && a[1]) {
            return AreasUsage((std::string("unknown argument ") + a).c_str());
        } else if (!mapDir) {
            mapDir = a;
        } else if (!out) {
            out = a;
        } else {
            return AreasUsage("more than one output file");
        }
    }
    if (!mapDir) return AreasUsage("missing MAPDIR");
    if (!out) return AreasUsage("missing OUT.bmp");
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = root ? root : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(dir, ec)) return ReportFailure("path areas", dir, ERR_PATHNOTFOUND, "--root names no folder");
    fs::path folder = fs::path(dir) / mapDir;
    if (!fs::is_directory(folder, ec)) folder = fs::path(mapDir);
    if (!fs::is_directory(folder, ec)) return ReportFailure("path areas", mapDir, ERR_PATHNOTFOUND, "no such map folder");
    const std::string mapOs = fs::absolute(folder, ec).string();
    const std::string outOs = fs::absolute(out, ec).string();
    if (!MountToolRoot("path areas", dir.c_str())) return 1;

    int rc = 0;
    [&] {
        if (ErrName err = MountOSFolder("CurrentMap/", mapOs.c_str())) {
            rc = ReportFailure("path areas", mapOs, err);
            return;
        }
        CToolWorld world;
        if (ErrName err = world.Start()) {
            rc = ReportFailure("path areas", "data/classes", err);
            return;
        }
        TMapLoadSettings settings;
        if (ErrName err = MapLoad(kCurrentMapProperties, &settings, true, false)) {
            rc = ReportFailure("path areas", mapOs, err, "cannot load the map");
            return;
        }
        CZRMap* map = GetCurrentMap();
        CZRSmartPathfinder finder(true);
        CZRSmartPathData* data = finder.GetData();
        if (!map || !data) {
            rc = ReportFailure("path areas", mapOs, ERR_NOTFOUND, "the map's areas cannot be built");
            return;
        }
        const int32_t w = static_cast<int32_t>(map->GetWidth() >> 4), h = static_cast<int32_t>(map->GetHeight() >> 4);
        CBitmap picture;
        if (ErrName err = picture.Create(w, h, PIXEL_RGB24, nullptr, -1)) {
            rc = ReportFailure("path areas", outOs, err, "cannot make the picture");
            return;
        }
        picture.Lock();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t area = data->AreaOfTile(x, y);
                picture.SetPixel(x, y, area == 0xFFFF ? 0 : PathAreaColour(area));
            }
        picture.Unlock();
        ErrName err = nullptr;
        auto file = OpenOSPath(outOs.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (!file) {
            rc = ReportFailure("path areas", outOs, err ? err : ERR_OPENFAIL, "cannot create the picture");
            return;
        }
        if ((err = WriteBitmap(file.get(), &picture, -1)) || (err = file->Flush())) {
            rc = ReportFailure("path areas", outOs, err, "cannot write the picture");
            return;
        }
        std::printf("%s: %zu areas of a %d x %d tile map\n", outOs.c_str(), data->Areas().size(), w, h);
    }();
    FreeMounts();
    return rc;
}
