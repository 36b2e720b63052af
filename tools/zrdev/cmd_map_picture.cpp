// zrdev map picture [--root DIR] MAPDIR OUT.bmp [--minimap 256|512 | --zoom-image | --view]
// [--season S] -- loads a map folder the way a game does, with the root's terrain types,
// decorations and entities, and writes one picture of the whole map without a window: the
// minimap (default, 256 pixels), the zoom map's image, or the picture drawn through a map view
// block by block.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"
#include "tool_world.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "game/entity/entity_data.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/objects/seasons.h"
#include "session/player_data.h"
#include "view/map_pictures.h"
#include "view/map_view.h"
#include "view/minimap.h"
#include "view/terrain/terrain_drawing.h"
#include "view/terrain/terrain_texture.h"
#include "view/view_drawables.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace map_picture_detail {

// The defaults named here, 256 pixels and spring, repeat the initial values in TPictureRun, so a
// change to either place needs the other.
const char kPictureUsage[] =
    "usage: zrdev map picture [--root DIR] MAPDIR OUT.bmp [--minimap 256|512 | --zoom-image | --view] "
    "[--season S]\n"
    "  Loads the map folder MAPDIR (below DIR, default \"content\", or a path of its own) with the\n"
    "  terrain types, decorations and entities of DIR for season S (spring, autumn or winter;\n"
    "  default spring) and writes a picture of the whole map to OUT.bmp: the minimap of 256 or 512\n"
    "  pixels (the default, 256), the zoom map's image drawn from the minimap art and the entity\n"
    "  icons, or the picture drawn through a map view one 1024 x 1024 block at a time.\n";

// Returns 2 so that a caller can print the problem and leave in one statement; a null problem
// prints the usage alone.
int PictureUsage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev map picture: %s\n", problem);
    std::fputs(kPictureUsage, stderr);
    return 2;
}

// Render tests for the first two values and lets its last branch take the rest, so a further value
// would be drawn as a view until it gets its own branch.
enum class EPicture { kMinimap, kZoomImage, kView };

// The parsed command line as Render needs it. Both paths are made absolute before the call, and
// size counts only for the minimap.
struct TPictureRun {
    std::string mapOs, outOs;
    EPicture kind = EPicture::kMinimap;
    int32_t size = 256;
    int season = kSeasonSpring;
};

// Sets up the world, entities, decorations, map, player colours and terrain types in that order,
// then draws by run.kind and writes the result. It is separate from CmdMapPicture so that its
// locals are destroyed while the mounts still stand.
int Render(const TPictureRun& run) {
    if (ErrName err = MountOSFolder("CurrentMap/", run.mapOs.c_str()))
        return ReportFailure("map picture", run.mapOs, err);
    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("map picture", "data/classes", err);
    // Entities and decorations as a game of that season has them.
    struct TEntities {
        // The guard is declared after the world, so it is destroyed first and its destructor can
        // still reach GetWorld(). Every return below this point, early or not, undoes the hook and
        // the tables.
        TEntities() { GetWorld().Hooks().classView.loadEntity = LoadClassEntity; }
        ~TEntities() {
            GetWorld().Hooks().classView.loadEntity = nullptr;
            GetDecorTable().Reset();
            ResetEntityCache();
        }
    } entities;
    // The season has to be set before MapLoad; without a registry the step is skipped and loading
    // goes on.
    if (CZRSCRegistry* classes = GetSCRegistry()) classes->SetEntitySeason(run.season);
    if (ErrName err = GetDecorTable().Load("assets/decors/decors.ini", run.season))
        return ReportFailure("map picture", "assets/decors/decors.ini", err, "cannot read the decorations");
    TMapLoadSettings settings;
    // The loader is not handed run.mapOs, which from here on only names the map in messages; the
    // CurrentMap/ mount is what selects the folder.
    if (ErrName err = MapLoad(kCurrentMapProperties, &settings, true, false))
        return ReportFailure("map picture", run.mapOs, err, "cannot load the map");
    CZRMap* map = GetCurrentMap();
    if (!map || !map->GetTerrain())
        return ReportFailure("map picture", run.mapOs, ERR_NOTFOUND, "the map has no terrain");
    // Owners' colours of the players' slots, player 1 the local one.
    LoadPlayerColors("data/zrConst.ini");
    for (int32_t i = 0; i < kPlayerCount; ++i) GetWorld().State().players[i].color = SlotColor(i);
    InstallTerrainArt();
    CZRTerrainType types[16];
    int32_t count = 0;
    // The error is kept rather than returned at once, so that RemoveTerrainArt also runs when the
    // terrain types cannot be read.
    const ErrName layersErr = ReadTerrainLayers("assets/terrain/terrains.xml", run.season, types, 16, &count);
    RemoveTerrainArt();
    if (layersErr)
        return ReportFailure("map picture", "assets/terrain/terrains.xml", layersErr,
                             "cannot read the terrain types");

    ErrName err = nullptr;
    std::unique_ptr<CBitmap> picture;
    const char* what = "minimap";
    if (run.kind == EPicture::kMinimap) {
        picture = std::make_unique<CBitmap>();
        // A failed minimap drops its bitmap, so that all three branches report failure the same
        // way, by an empty picture.
        if ((err = RenderMiniMapPicture(picture.get(), run.size, *map, types, count, false))) picture.reset();
    } else if (run.kind == EPicture::kZoomImage) {
        what = "zoom image";
        picture = BuildZoomMapImage(*map, TZoomImageArt{types, count, run.season}, &err);
    } else {
        what = "view picture";
        InstallMapViewTerrain();
        CZRView view;
        view.UpdateBounds();
        CZRTerrainDrawing terrain(*map->GetTerrain(), types, count, nullptr);
        terrain.LoadTransitionMasks();
        view.SetBackground(&terrain);
        CZRViewDrawables drawables(view);
        // The hook outlives this block but captures its locals by reference. It matches the
        // terrain and the drawables to the view's current rectangle, and must be cleared before
        // those locals go.
        MapPictureHooks().prepareView = [&] {
            terrain.SetViewRect(view.GetVisibleRect());
            drawables.Update();
        };
        picture = BuildMapPicture(*map, view, &err);
        MapPictureHooks().prepareView = nullptr;
        // The terrain is declared after the view and so is destroyed before it; detaching it keeps
        // the view from holding a dangling background.
        view.SetBackground(nullptr);
    }
    // An empty picture without an error code is reported as a failed allocation.
    if (!picture)
        return ReportFailure("map picture", run.mapOs, err ? err : ERR_ALLOCFAIL, "cannot draw the picture");
    ErrName writeErr = nullptr;
    // The output is opened only now, so a map that cannot be loaded or drawn leaves an existing
    // picture untouched.
    auto file = OpenOSPath(run.outOs.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &writeErr);
    if (!file)
        return ReportFailure("map picture", run.outOs, writeErr ? writeErr : ERR_OPENFAIL,
                             "cannot create the picture");
    // Flush runs only when the write succeeded, and writeErr keeps whichever error came first.
    if ((writeErr = WriteBitmap(file.get(), picture.get(), -1)) || (writeErr = file->Flush()))
        return ReportFailure("map picture", run.outOs, writeErr, "cannot write the picture");
    std::printf("%s: %s of a %d x %d map, %s, %d x %d\n", run.outOs.c_str(), what, settings.mapWidth,
                settings.mapHeight, GetSeasonName(run.season), picture->Width(), picture->Height());
    return 0;
}

} // namespace map_picture_detail

// Returns 2 for a bad command line, 1 when the root cannot be mounted, and otherwise what Render
// or ReportFailure gives.
int CmdMapPicture(int argc, char** argv) {
    using namespace map_picture_detail;
    const char* root = nullptr;
    const char* mapDir = nullptr;
    const char* out = nullptr;
    TPictureRun run;
    int kinds = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Takes the following argument whatever it looks like and moves i past it; at the end of
        // the line it gives null.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(a, "--root")) {
            if (!(root = next())) return PictureUsage("--root needs a folder");
        } else if (!std::strcmp(a, "--season")) {
            const char* s = next();
            // A season of 0 means the name was not recognised.
            if (!s || !(run.season = ParseSeasonName(s)))
                return PictureUsage("--season is spring, autumn or winter");
        } else if (!std::strcmp(a, "--minimap")) {
            const char* s = next();
            if (!s || (std::strcmp(s, "256") && std::strcmp(s, "512")))
                return PictureUsage("--minimap is 256 or 512");
            run.kind = EPicture::kMinimap;
            run.size = std::atoi(s);
            ++kinds;
        } else if (!std::strcmp(a, "--zoom-image")) {
            run.kind = EPicture::kZoomImage;
            ++kinds;
        } else if (!std::strcmp(a, "--view")) {
            run.kind = EPicture::kView;
            ++kinds;
        } else if (a[0] == '-' && a[1]) {
            return PictureUsage((std::string("unknown argument ") + a).c_str());
        } else if (!mapDir) {
            mapDir = a;
        } else if (!out) {
            out = a;
        } else {
            return PictureUsage("more than one output file");
        }
    }
    // Options are counted, not distinct kinds, so "--view --view" gives 2 and is refused as well.
    if (kinds > 1) return PictureUsage("choose one of --minimap, --zoom-image and --view");
    if (!mapDir) return PictureUsage("missing MAPDIR");
    if (!out) return PictureUsage("missing OUT.bmp");
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = root ? root : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(dir, ec))
        return ReportFailure("map picture", dir, ERR_PATHNOTFOUND, "--root names no folder");
    // A folder below the root wins over one of the same name in the working directory. An absolute
    // MAPDIR replaces dir in the join, so it is found here already.
    fs::path folder = fs::path(dir) / mapDir;
    if (!fs::is_directory(folder, ec)) folder = fs::path(mapDir);
    if (!fs::is_directory(folder, ec))
        return ReportFailure("map picture", mapDir, ERR_PATHNOTFOUND, "no such map folder");
    run.mapOs = fs::absolute(folder, ec).string();
    run.outOs = fs::absolute(out, ec).string();
    if (!MountToolRoot("map picture", dir.c_str())) return 1;
    const int rc = Render(run);
    // Runs whether Render succeeded or not, after its world and entity guard are gone.
    FreeMounts();
    return rc;
}
