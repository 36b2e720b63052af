// zrdev terrain render [--root DIR] MAPDIR --rect L,T,R,B [--season S] OUT.bmp -- loads a map
// folder's grids the way a game does, reads the root's terrain types for the season (spring,
// autumn or winter; default spring) with their textures and transition masks, draws the terrain
// of the view rectangle (view coordinates) and writes it as a BMP file.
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
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/objects/seasons.h"
#include "view/terrain/terrain_drawing.h"
#include "view/terrain/terrain_texture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace cmd_terrain_detail {

const char kTerrainUsage[] =
    "usage: zrdev terrain render [--root DIR] MAPDIR --rect L,T,R,B [--season S] OUT.bmp\n"
    "  Loads the map folder MAPDIR (below DIR, default \"content\", or a path of its own), the terrain\n"
    "  types of DIR/assets/terrain/terrains.xml for season S (spring, autumn or winter; default spring)\n"
    "  with their textures and transition masks, and draws the terrain of the view rectangle (view\n"
    "  coordinates, at most 2048 x 1200) into OUT.bmp.\n";

// Prints the problem, when there is one, above the usage text and returns 2, so a caller can end
// with "return Usage(...)". A null problem prints the usage text alone.
int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev terrain: %s\n", problem);
    std::fputs(kTerrainUsage, stderr);
    return 2;
}

// Expects the root to be mounted already and both OS paths to be absolute. It leaves the mounts in
// place on every return, and the caller frees them.
int Render(const std::string& mapDir, const TRect& rect, int season, const std::string& outOs) {
    // The map folder may lie outside the root, so it gets its own mount before MapLoad runs.
    if (ErrName err = MountOSFolder("CurrentMap/", mapDir)) return ReportFailure("terrain render", mapDir, err);
    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("terrain render", "data/classes", err);
    TMapLoadSettings settings;
    if (ErrName err = MapLoad(kCurrentMapProperties, &settings, false, false))
        return ReportFailure("terrain render", mapDir, err, "cannot load the map");
    CZRMap* map = GetCurrentMap();
    if (!map || !map->GetTerrain()) return ReportFailure("terrain render", mapDir, ERR_NOTFOUND, "the map has no terrain");
    // The terrain art is installed only while the layers are read. The result is kept in layersErr
    // and tested after RemoveTerrainArt, so a failed read also removes the art.
    InstallTerrainArt();
    CZRTerrainType types[16];
    int32_t count = 0;
    const ErrName layersErr = ReadTerrainLayers("assets/terrain/terrains.xml", season, types, 16, &count);
    RemoveTerrainArt();
    if (layersErr) return ReportFailure("terrain render", "assets/terrain/terrains.xml", layersErr, "Error loading terrain layers");
    CZRTerrainDrawing drawing(*map->GetTerrain(), types, count, nullptr);
    // Missing masks are only a warning: the picture is still drawn and written, and the exit code
    // does not change.
    if (const int32_t missing = drawing.LoadTransitionMasks())
        std::fprintf(stderr, "zrdev terrain render: %d transition mask files missing or unusable\n", missing);
    drawing.SetViewRect(rect);
    CBitmap picture;
    // The picture takes its size from the drawing's back buffer, so these are read after
    // SetViewRect, and the copy below relies on the same w and h.
    const int32_t w = drawing.GetBackWidth(), h = drawing.GetBackHeight();
    if (ErrName err = picture.Create(w, h, PIXEL_555, nullptr, 1)) return ReportFailure("terrain render", outOs, err);
    uint8_t* base = picture.Lock();
    if (!base) return ReportFailure("terrain render", outOs, ERR_ALLOCFAIL, "cannot make the picture");
    // The source rows are packed, w pixels of 2 bytes each, while AddressIn finds where each row
    // starts in the bitmap. Copying row by row avoids assuming that both have the same row length.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(picture.AddressIn(base, 0, y), &drawing.GetBackPixels()[static_cast<size_t>(y) * w],
                    static_cast<size_t>(w) * 2);
    picture.Unlock();
    ErrName writeErr = nullptr;
    auto file = OpenOSPath(outOs.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &writeErr);
    if (!file) return ReportFailure("terrain render", outOs, writeErr ? writeErr : ERR_OPENFAIL, "cannot create the picture");
    // Flush runs only when WriteBitmap succeeded, and writeErr then holds whichever error came
    // first.
    if ((writeErr = WriteBitmap(file.get(), &picture, -1)) || (writeErr = file->Flush()))
        return ReportFailure("terrain render", outOs, writeErr, "cannot write the picture");
    std::printf("%s: terrain %d,%d,%d,%d of a %d x %d map, %s, %d types, %d x %d\n", outOs.c_str(), rect.left, rect.top,
                rect.right, rect.bottom, settings.mapWidth, settings.mapHeight, GetSeasonName(season), count, w, h);
    return 0;
}

}  // namespace cmd_terrain_detail

int CmdTerrain(int argc, char** argv) {
    using namespace cmd_terrain_detail;
    if (argc < 2 || std::strcmp(argv[1], "render") != 0) return Usage(argc < 2 ? "missing subcommand" : "unknown subcommand");
    const char* root = nullptr;
    const char* mapDir = nullptr;
    const char* out = nullptr;
    int season = kSeasonSpring;
    // Right below left marks "no --rect given". The parser refuses such a rectangle, so the test
    // after the loop cannot mistake a typed one for it.
    TRect rect{0, 0, -1, -1};
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // Steps i onto the option's value, so the loop does not see that value again as an
        // argument. At the end of the line it returns null and leaves i alone.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(a, "--root")) {
            if (!(root = next())) return Usage("--root needs a folder");
        } else if (!std::strcmp(a, "--season")) {
            const char* s = next();
            // A zero from ParseSeasonName counts as an unknown season.
            if (!s || !(season = ParseSeasonName(s))) return Usage("--season is spring, autumn or winter");
        } else if (!std::strcmp(a, "--rect")) {
            const char* t = next();
            char tail = 0;
            // The extra %c catches trailing text: "0,0,99,49" converts 4 items, "0,0,99,49x"
            // converts 5 and is refused. Edges are inclusive, so 0 to 2047 is the widest span
            // allowed.
            if (!t || std::sscanf(t, "%d,%d,%d,%d%c", &rect.left, &rect.top, &rect.right, &rect.bottom, &tail) != 4 ||
                rect.left < 0 || rect.top < 0 || rect.right < rect.left || rect.bottom < rect.top ||
                rect.right - rect.left >= 2048 || rect.bottom - rect.top >= 1200)
                return Usage("--rect needs L,T,R,B of a rectangle at most 2048 x 1200, not left of or above 0");
        } else if (a[0] == '-' && a[1]) {
            // A lone "-" is not an option here and passes on as a folder or file name.
            return Usage((std::string("unknown argument ") + a).c_str());
        } else if (!mapDir) {
            mapDir = a;
        } else if (!out) {
            out = a;
        } else {
            return Usage("more than one output file");
        }
    }
    if (!mapDir) return Usage("missing MAPDIR");
    if (!out) return Usage("missing OUT.bmp");
    if (rect.right < rect.left) return Usage("missing --rect");
    // The view's left edge stays on a multiple of 4, as the map view keeps it.
    rect.right -= rect.left % 4;
    // The right edge has to move first, since it uses the old left. With left 10 and right 109
    // both move by 2, to 8 and 107, and the width stays 100.
    rect.left -= rect.left % 4;
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = root ? root : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(dir, ec)) return ReportFailure("terrain render", dir, ERR_PATHNOTFOUND, "--root names no folder");
    fs::path folder = fs::path(dir) / mapDir;
    // A folder below the root wins over one of the same name relative to the current folder. An
    // absolute MAPDIR replaces dir in the join above, so it is used as typed.
    if (!fs::is_directory(folder, ec)) folder = fs::path(mapDir);
    if (!fs::is_directory(folder, ec)) return ReportFailure("terrain render", mapDir, ERR_PATHNOTFOUND, "no such map folder");
    const std::string mapOs = fs::absolute(folder, ec).string();
    const std::string outOs = fs::absolute(out, ec).string();
    if (!MountToolRoot("terrain render", dir.c_str())) return 1;
    // Render's world, drawing and file are destroyed when it returns, so the mounts are freed only
    // after their last user is gone.
    const int rc = Render(mapOs, rect, season, outOs);
    FreeMounts();
    return rc;
}
