// zrdev map noise --size N --seed S --octaves FIRST,COUNT,PERSIST OUT.bmp -- one fractal noise
// grid, normalised, written as a grey picture (black 0, white 1), with its draws and a hash of
// its floats.
// zrdev map random --template FILE --seed S --size 8192|16384|32768 [--players P] [--root DIR] OUT
// -- a random map generated as a game does it (P slots on teams 1..P with peoples drawn, the
// synchronised generator seeded with S), written by the game's map writers into a temporary
// folder beside OUT that becomes OUT only when everything was written; a time line of the
// generator's steps and a hash of the files' bytes. OUT must not exist yet.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"
#include "tool_world.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "game/entity/entity_data.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "engine/core/failure_note.h"
#include "game/map/random_map_settings.h"
#include "game/objects/seasons.h"
#include "game/world/game_state.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map.h"
#include "session/game_desc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

bool ParseMapArg(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

namespace map_random_cmd_detail {

const char kNoiseUsage[] = "usage: zrdev map noise --size N --seed S --octaves FIRST,COUNT,PERSIST OUT.bmp\n";
const char kRandomUsage[] =
    "usage: zrdev map random --template FILE --seed S --size 8192|16384|32768 [--players P] [--root DIR] OUT\n";

uint32_t Fnv(const void* data, size_t n, uint32_t h = 2166136261u) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

int Noise(int argc, char** argv) {
    long size = -1, seed = -1, first = 0, count = 0;
    float persist = 0;
    bool octaves = false;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--size") && more) {
            if (!ParseMapArg(argv[++i], 1, 1 << 20, &size)) size = -2;
        } else if (!std::strcmp(argv[i], "--seed") && more) {
            if (!ParseMapArg(argv[++i], 0, 0xFFFFFFFFL, &seed)) seed = -2;
        } else if (!std::strcmp(argv[i], "--octaves") && more) {
            octaves = std::sscanf(argv[++i], "%ld,%ld,%f", &first, &count, &persist) == 3;
            if (!octaves) first = -1000;
        } else if (!out && argv[i][0] != '-') {
            out = argv[i];
        } else {
            out = nullptr;
            break;
        }
    }
    if (size < 0 || seed < 0 || !octaves || !out) {
        std::fputs(kNoiseUsage, stderr);
        return 2;
    }
    ErrName err = nullptr;
    std::unique_ptr<CFractalNoise> grid = CFractalNoise::Create(static_cast<int32_t>(size), &err);
    if (!grid) return ReportFailure("map noise", "--size", err, "the side must be a power of two up to 4096");
    if ((err = grid->SetOctaves(static_cast<int32_t>(first), static_cast<int32_t>(count), persist)))
        return ReportFailure("map noise", "--octaves", err, "octaves must lie within 0..12");
    grid->Generate(static_cast<uint32_t>(seed));
    grid->Normalise();
    const int32_t n = grid->GetSize();

    CBitmap bitmap;
    if ((err = bitmap.Create(n, n, PIXEL_RGB24, nullptr, 1))) return ReportFailure("map noise", out, err);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const uint32_t g = static_cast<uint32_t>(255.0f * *grid->At(x, y));
            bitmap.SetPixel(x, y, g | g << 8 | g << 16);
        }
    if ((err = WriteOSPathReplacing(out, [&bitmap](CFile* file) { return WriteBitmap(file, &bitmap, -1); })))
        return ReportFailure("map noise", out, err);
    const uint32_t hash = Fnv(grid->Data(), static_cast<size_t>(n) * static_cast<size_t>(n) * sizeof(float));
    std::printf("noise %d x %d seed %ld octaves %ld,%ld,%g: %llu draws, hash %08x, written to %s\n", n, n, seed, first,
                count, static_cast<double>(persist), static_cast<unsigned long long>(grid->GetDrawCount()), hash, out);
    return 0;
}

// The files of the folder, sorted by name, hashed in turn (names and bytes).
uint32_t HashFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    uint32_t h = 2166136261u;
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        h = Fnv(name.data(), name.size(), h);
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        h = Fnv(bytes.data(), bytes.size(), h);
    }
    return h;
}

// The season a game starts in (spring) with its entities and decorations, as game start sets them
// up before the generator runs: the settlement stamps need the classes' entities, the tree and
// decoration steps the season's decor types.
struct TGameSeason {
    TGameSeason() {
        SetGameSeason(kSeasonSpring);
        GetWorld().Hooks().classView.loadEntity = LoadClassEntity;
    }
    ~TGameSeason() {
        GetWorld().Hooks().classView.loadEntity = nullptr;
        ResetEntityCache();
        ResetGameSeason();
    }
    TGameSeason(const TGameSeason&) = delete;
    TGameSeason& operator=(const TGameSeason&) = delete;
};

// Writes the current map as a map folder under "MapOut/".
ErrName WriteMapFolder(CZRMap& map, int32_t side) {
    CZRMapFiles files(map);
    if (ErrName err = files.Save("MapOut/terrain")) return err;
    CZRMapDesc desc;
    desc.name = desc.displayname = "random";
    desc.sizex = desc.sizey = side;
    if (ErrName err = desc.WriteMapDescXML("MapOut/map.xml")) return err;
    return WriteMapObjXMLFile("MapOut/map.obj.xml");
}

int Random(int argc, char** argv) {
    const char* tmpl = nullptr;
    const char* root = nullptr;
    const char* out = nullptr;
    long seed = -1, size = -1, players = 2;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--template") && more) tmpl = argv[++i];
        else if (!std::strcmp(argv[i], "--root") && more) root = argv[++i];
        else if (!std::strcmp(argv[i], "--seed") && more) bad = !ParseMapArg(argv[++i], 0, 0xFFFFFFFFL, &seed);
        else if (!std::strcmp(argv[i], "--size") && more) bad = !ParseMapArg(argv[++i], 1, 1L << 30, &size);
        else if (!std::strcmp(argv[i], "--players") && more) bad = !ParseMapArg(argv[++i], 1, 8, &players);
        else if (!out && argv[i][0] != '-') out = argv[i];
        else bad = true;
    }
    if (bad || !tmpl || seed < 0 || size < 0 || !out) {
        std::fputs(kRandomUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path target = fs::absolute(out);
    std::error_code ec;
    if (fs::exists(target, ec)) return ReportFailure("map random", out, ERR_ALREADYEXISTS, "the folder exists already");
    if (!MountToolRoot("map random", root)) return 1;
    std::string templatePath;
    if (!ReachTypedPath("map random", root, tmpl, false, &templatePath)) return 1;

    CZRRandomMapSettings settings;
    SetDefaultRandomMapSettings(&settings, templatePath);
    settings.mapsize = static_cast<int32_t>(size);
    for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i) {
        const bool used = i < players;
        settings.teams[i] = used ? static_cast<uint8_t>(i + 1) : CZRRandomMapSettings::kNoSlot;
        settings.race[i] = used ? kRandomMapRaceRandom : CZRRandomMapSettings::kNoSlot;
    }

    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("map random", "data/classes", err);
    TGameSeason season;
    if (ErrName err = LoadDecors("assets/decors/decors.ini")) return ReportFailure("map random", "assets/decors/decors.ini", err);
    GetWorld().State().syncRandom.SetSeed(static_cast<uint32_t>(seed));
    std::vector<TRmStageTime> timeline;
    ClearFailureNote();
    ErrName err = GenerateRandomMap(settings, GetRandomMapStages(), &timeline);
    for (const TRmStageTime& t : timeline)
        std::printf("stage %-12s %8llu us\n", t.name, static_cast<unsigned long long>(t.micros));
    // A refused file (the template, the generator script, the settlements) is named in the note.
    if (err) return FailureNote().empty() ? ReportFailure("map random", tmpl, err) : ReportFailure("map random", "", err, FailureNote().c_str());

    // Everything is written beside OUT first, so that a failure leaves no half-written folder.
    std::string tmpName = (target.parent_path() / (target.filename().string() + ".tmpXXXXXX")).string();
    if (!mkdtemp(tmpName.data())) return ReportFailure("map random", out, ERR_OPENFAIL, "cannot make a temporary folder");
    const fs::path tmp = tmpName;
    err = MountOSFolder("MapOut/", tmp.string());
    if (!err) err = WriteMapFolder(*GetWorld().GetMap(), settings.mapsize);
    UnmountFileService("MapOut/");
    if (!err) {
        fs::rename(tmp, target, ec);
        if (ec) err = ERR_WRITEFAIL;
    }
    if (err) {
        fs::remove_all(tmp, ec);
        return ReportFailure("map random", out, err);
    }
    std::printf("races");
    for (int32_t i = 0; i < players; ++i) std::printf(" %d", settings.race[i]);
    std::printf("\nmap %ld x %ld written to %s, hash %08x\n", size, size, out, HashFolder(target));
    return 0;
}

}  // namespace map_random_cmd_detail

int CmdMapNoise(int argc, char** argv) { return map_random_cmd_detail::Noise(argc, argv); }

int CmdMapRandom(int argc, char** argv) {
    const int rc = map_random_cmd_detail::Random(argc, argv);
    FreeMounts();
    return rc;
}
