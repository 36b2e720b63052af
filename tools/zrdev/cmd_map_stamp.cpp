// zrdev map layers SCRIPT --size N --seed S [--define SYM]... [--root DIR] OUTDIR -- runs a random
// map generator script on a generator over an empty map of side N (the synchronised generator
// seeded with S, the symbols of a default record plus those defined here), prints one line per
// step (name, result, milliseconds) and writes every named layer left as a grey picture
// OUTDIR/NAME.bmp (black 0, white 1).
// zrdev map stamp [--root DIR] --template NAME --at X,Y --player P MAPDIR -- loads the map folder,
// stamps the settlement template NAME of the root's data/random_map.obj.xml at (X, Y) for player
// number P (1..16) with its objects, and writes the folder again: the new files go to a
// temporary folder beside MAPDIR that takes its place only when everything was written.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"
#include "tool_world.h"

#include "engine/core/failure_note.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "game/entity/entity_data.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/random_map_settings.h"
#include "game/objects/seasons.h"
#include "game/world/game_state.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_script.h"
#include "randommap/rnd_map.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace map_stamp_cmd_detail {

const char kLayersUsage[] =
    "usage: zrdev map layers SCRIPT --size 8192|16384|32768 --seed S [--define SYM]... [--root DIR] OUTDIR\n";
const char kStampUsage[] = "usage: zrdev map stamp [--root DIR] --template NAME --at X,Y --player P MAPDIR\n";

// The classes' entities (their base rectangles give the templates their extents), as in a game;
// the season's, spring when no game set one.
struct TStampEntities {
    // Must be constructed after the world has started and before templates are imported or a
    // script runs, because both may ask for class entities through this hook.
    TStampEntities() {
        if (GetGameSeason() == kSeasonNone) SetGameSeason(kSeasonSpring);
        GetWorld().Hooks().classView.loadEntity = LoadClassEntity;
    }
    // Both commands declare this object after their CToolWorld, so it is destroyed first. The hook
    // goes before the cache, so nothing can refill the cache through it during the teardown.
    ~TStampEntities() {
        GetWorld().Hooks().classView.loadEntity = nullptr;
        ResetEntityCache();
        ResetGameSeason();
    }
    // A copy would run the teardown twice, the first time while the other object still needs the
    // hook and the cache.
    TStampEntities(const TStampEntities&) = delete;
    TStampEntities& operator=(const TStampEntities&) = delete;
};

// Accepts a whole decimal number in lo..hi and writes *out only on success, so a caller's -1
// default survives a refused text.
bool StampInt(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The test for empty text is needed because strtol gives 0 for "" and leaves end on the
    // terminator, which would pass as a valid seed 0. A tail such as the x in "12x" leaves *end
    // non-zero and is refused.
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A layer name as a file name: letters, digits, '-' and '_' kept, anything else '_'.
std::string LayerFileName(const std::string& name) {
    std::string out;
    // The cast matters because isalnum is undefined for negative char values. "hill 2" becomes
    // "hill_2", and an empty name becomes "_" so that the file still has a stem.
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return out.empty() ? "_" : out;
}

ErrName WriteLayerBmp(const CFractalNoise& grid, const std::string& path) {
    const int32_t n = grid.GetSize();
    CBitmap bitmap;
    // An ErrName is null on success, so this form returns the first error as it is.
    if (ErrName err = bitmap.Create(n, n, PIXEL_RGB24, nullptr, 1)) return err;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            // Layer values may lie outside 0..1; without the clamp the conversion to a byte value
            // could spill into the neighbouring colour channels.
            const float v = std::clamp(*grid.At(x, y), 0.0f, 1.0f);
            // The conversion cuts off the fraction: 0.5 gives 127.5 and so 127, and only 1.0
            // reaches 255.
            const uint32_t g = static_cast<uint32_t>(255.0f * v);
            bitmap.SetPixel(x, y, g | g << 8 | g << 16);
        }
    return WriteOSPathReplacing(path.c_str(), [&bitmap](CFile* file) { return WriteBitmap(file, &bitmap, -1); });
}

// Checks the arguments and settings first, then mounts the root, starts the world, seeds, runs the
// script and writes the layers. Later stages depend on the earlier ones. Returns 2 for bad usage
// and 0 on success.
int Layers(int argc, char** argv) {
    const char* script = nullptr;
    const char* out = nullptr;
    const char* root = nullptr;
    // -1 means "not given"; the accepted ranges start at 1 and 0, so no parsed value can be
    // mistaken for it.
    long size = -1, seed = -1;
    std::vector<std::string> defines;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        // An option that comes last without its value fails this test in every branch, falls
        // through to the '-' case and ends in the usage text.
        const bool more = i + 1 < argc;
        // Only a coarse range, wide enough to fit int32_t; whether the side is allowed is left to
        // CheckRandomMapSettings below.
        if (!std::strcmp(argv[i], "--size") && more) bad = !StampInt(argv[++i], 1, 1L << 30, &size);
        else if (!std::strcmp(argv[i], "--seed") && more) bad = !StampInt(argv[++i], 0, 0xFFFFFFFFL, &seed);
        else if (!std::strcmp(argv[i], "--define") && more) defines.emplace_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--root") && more) root = argv[++i];
        else if (argv[i][0] == '-') bad = true;
        else if (!script) script = argv[i];
        else if (!out) out = argv[i];
        else bad = true;
    }
    if (bad || !script || !out || size < 0 || seed < 0) {
        std::fputs(kLayersUsage, stderr);
        return 2;
    }
    CZRRandomMapSettings settings;
    SetDefaultRandomMapSettings(&settings, "");
    settings.mapsize = static_cast<int32_t>(size);
    if (ErrName err = CheckRandomMapSettings(settings))
        return ReportFailure("map layers", "--size", err, "the side must be 8192, 16384 or 32768");
    // The script is an ordinary path opened directly, not through the mounts, and is read before
    // they exist.
    std::ifstream in(script, std::ios::binary);
    if (!in) return ReportFailure("map layers", script, ERR_FILENOTFOUND);
    std::stringstream text;
    text << in.rdbuf();
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (!MountToolRoot("map layers", root)) return 1;

    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("map layers", "data/classes", err);
    TStampEntities entities;
    // Without decorations the tree and decor steps find no types; the script still runs.
    if (ErrName err = LoadDecors("assets/decors/decors.ini"))
        std::fprintf(stderr, "zrdev map layers: no decorations (%s)\n", err);
    // Seeded after the world and the decorations are loaded, so numbers drawn during loading
    // cannot shift the script's sequence.
    GetWorld().State().syncRandom.SetSeed(static_cast<uint32_t>(seed));
    // The world takes ownership of the map; the reference below and the generator only borrow it.
    GetWorld().SetMap(std::make_unique<CZRMap>(static_cast<uint32_t>(size), static_cast<uint32_t>(size)));
    CZRMap& map = *GetWorld().GetMap();
    map.Clear();
    CZRRandomMapGenerator gen(map, settings);
    CZRRmScript run(gen);
    // Symbols must be defined before RunText, or the script would run without them.
    for (const std::string& d : defines) run.Define(d);
    const ErrName err = run.RunText(text.str());
    // The log is printed before err is examined, so a failed script still shows the steps it
    // recorded.
    for (const TRmScriptStep& s : run.GetLog())
        std::printf("step %-16s %-22s %9.3f ms\n", s.name.c_str(), s.result ? s.result : "ok", s.ms);
    if (err) return ReportFailure("map layers", script, err);
    int written = 0;
    for (const auto& [name, grid] : run.GetLayers()) {
        // A name may have no grid left; it is neither written nor counted.
        if (!grid) continue;
        const std::string path = (std::filesystem::path(out) / (LayerFileName(name) + ".bmp")).string();
        if (ErrName e = WriteLayerBmp(*grid, path)) return ReportFailure("map layers", path.c_str(), e);
        std::printf("layer %s %d x %d written to %s\n", name.c_str(), grid->GetSize(), grid->GetSize(), path.c_str());
        ++written;
    }
    // The closing seed is a quick check on determinism: two runs with equal input that end on
    // different seeds drew different numbers.
    std::printf("%d layers, water level %g, random seed now %u\n", written, static_cast<double>(gen.GetWaterLevel()),
                GetWorld().State().syncRandom.GetSeed());
    return 0;
}

// The caller must have mounted "MapOut/" first. The object writer takes no map argument, so the
// map passed here has to be the world's current one, as it is in Stamp.
ErrName WriteStampedFolder(CZRMap& map) {
    CZRMapFiles files(map);
    if (ErrName err = files.Save("MapOut/terrain")) return err;
    return WriteMapObjXMLFile("MapOut/map.obj.xml");
}

// Loads the folder into memory, places the template there, and touches the disk only after
// placement succeeded. A refused template or position therefore leaves MAPDIR as it was.
int Stamp(int argc, char** argv) {
    const char* root = nullptr;
    const char* name = nullptr;
    const char* mapDir = nullptr;
    long x = -1, y = -1, player = -1;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--root") && more) root = argv[++i];
        else if (!std::strcmp(argv[i], "--template") && more) name = argv[++i];
        else if (!std::strcmp(argv[i], "--player") && more) bad = !StampInt(argv[++i], 1, 16, &player);
        else if (!std::strcmp(argv[i], "--at") && more) {
            const std::string at = argv[++i];
            const size_t comma = at.find(',');
            // Splits at the first comma: "100,200" gives x 100 and y 200, while "100,200,3" is
            // refused because "200,3" has a tail.
            bad = comma == std::string::npos || !StampInt(at.substr(0, comma).c_str(), 0, 32767, &x) ||
                  !StampInt(at.substr(comma + 1).c_str(), 0, 32767, &y);
        } else if (!mapDir && argv[i][0] != '-') mapDir = argv[i];
        else bad = true;
    }
    // y needs no test of its own: it is parsed together with x, and a failure of either sets bad.
    if (bad || !name || !mapDir || x < 0 || player < 0) {
        std::fputs(kStampUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    // Made absolute so that a bare name such as "town" also has a parent path, which the sibling
    // folders below need.
    const fs::path target = fs::absolute(mapDir);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) return ReportFailure("map stamp", mapDir, ERR_FILENOTFOUND, "no map folder");
    if (!MountToolRoot("map stamp", root)) return 1;
    if (ErrName err = MountOSFolder("CurrentMap/", target.string())) return ReportFailure("map stamp", mapDir, err);
    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("map stamp", "data/classes", err);
    TStampEntities entities;
    TMapLoadSettings load;
    if (ErrName err = MapLoad(kCurrentMapProperties, &load, true, false)) return ReportFailure("map stamp", mapDir, err);
    // The map is now in memory, and the source folder has to be free of the mount before it is
    // renamed.
    UnmountFileService("CurrentMap/");
    CZRMap& map = *GetCurrentMap();

    RndMap templates;
    // Drops any older note, so the text reported for ERR_OUTOFRANGE belongs to this import.
    ClearFailureNote();
    if (ErrName err = templates.ImportSettlements(CZRRmScript::kObjectFile, CZRRmScript::kTerrainFile))
        return err == ERR_OUTOFRANGE ? ReportFailure("map stamp", "", err, FailureNote().c_str())
                                     : ReportFailure("map stamp", CZRRmScript::kObjectFile, err);
    // Read before PlaceSettlement takes the free index; it is printed at the end as the new
    // settlement's number.
    const int32_t before = map.FindFreeSettlementIndex();
    if (ErrName err = templates.PlaceSettlement(-1, name, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                static_cast<int32_t>(player), true, true))
        return ReportFailure("map stamp", name, err);

    // The folder is copied beside the target, rewritten there, and swapped in.
    const fs::path tmp = target.parent_path() / (target.filename().string() + ".stamp-tmp");
    // For "town" the siblings are "town.stamp-tmp" and "town.stamp-old". Sharing the parent folder
    // lets the swap be done with plain renames.
    const fs::path old = target.parent_path() / (target.filename().string() + ".stamp-old");
    fs::remove_all(tmp, ec);
    // Leftovers of an interrupted run go first. The target was found to exist above, so the old
    // folder is not the only copy of the map.
    fs::remove_all(old, ec);
    // The whole folder is copied, so files that the save does not write are carried over too.
    fs::copy(target, tmp, fs::copy_options::recursive, ec);
    if (ec) return ReportFailure("map stamp", mapDir, ERR_WRITEFAIL, "cannot copy the folder");
    ErrName err = MountOSFolder("MapOut/", tmp.string());
    if (!err) err = WriteStampedFolder(map);
    // Unmounted on failure as well, and before the temporary folder is renamed or removed.
    UnmountFileService("MapOut/");
    if (!err) {
        fs::rename(target, old, ec);
        if (!ec) fs::rename(tmp, target, ec);
        if (ec) {
            // If the second rename failed, this puts the original back; if the first failed, there
            // is nothing to move back. The call overwrites ec, so the failure is kept in err.
            fs::rename(old, target, ec);
            err = ERR_WRITEFAIL;
        }
    }
    if (err) {
        fs::remove_all(tmp, ec);
        return ReportFailure("map stamp", mapDir, err);
    }
    // The original is deleted only once the new folder has its name; an error here does not undo
    // the success.
    fs::remove_all(old, ec);
    std::printf("stamped \"%s\" for player %ld: settlement %d, %d object(s), written to %s\n", name, player, before,
                templates.GetTemplates()[static_cast<size_t>(templates.FindTemplate(name))].objectCount, mapDir);
    return 0;
}

}  // namespace map_stamp_cmd_detail

// The mounts are freed after Layers has returned, so its world and entities are destroyed while
// files are still reachable, and every early return is covered.
int CmdMapLayers(int argc, char** argv) {
    const int rc = map_stamp_cmd_detail::Layers(argc, argv);
    FreeMounts();
    return rc;
}

// Stamp relies on this for its early returns, some of which leave "CurrentMap/" mounted.
int CmdMapStamp(int argc, char** argv) {
    const int rc = map_stamp_cmd_detail::Stamp(argc, argv);
    FreeMounts();
    return rc;
}
