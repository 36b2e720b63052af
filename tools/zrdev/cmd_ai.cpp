// zrdev ai map [--root DIR] MAPFOLDER [--picture OUT.bmp] -- load a map folder the way a game does
// (into a headless world with the script classes of DIR/data/classes), run the computer players'
// map analysis on it and print the land and sea areas (type, coverage, neighbours, distances),
// the GAIKAs (box, centre, settlement, neighbours) and every settlement's catapult spots; with
// --picture, draw the slot grid coloured by GAIKA with the centres (white) and the catapult spots
// (red) marked, 16 pixels a slot.
// zrdev ai profiles [--root DIR] -- the computer player profiles of DIR/data/ai that the game set-up
// offers (a skirmish's computer rows), "profile NAME" each, in the order it offers them.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"
#include "tool_world.h"

#include "ai/ai_scripts.h"
#include "ai/catapult_spots.h"
#include "ai/global_ai_game.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity_data.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "menus/skirmish_setup.h"
#include "object/object_log.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kAiUsage[] = "usage: zrdev ai map [--root DIR] MAPFOLDER [--picture OUT.bmp]\n"
                        "       zrdev ai run [--root DIR] [--settings FILE] --player N [--ticks T] SCRIPT.zs\n"
                        "       zrdev ai profiles [--root DIR]\n";
constexpr int32_t kPixelsPerSlot = 16;

// Filled through CollectAiLog while CmdAi has that sink installed; Map prints the lines to stderr
// once the map has loaded.
std::vector<std::string> g_AiLog;
void CollectAiLog(const char* line) { g_AiLog.emplace_back(line); }

// Joins the numbers with commas, so 3 and 7 give "3,7". An empty list gives "-", which keeps the
// field present in the printed line.
std::string List(const std::vector<uint16_t>& v) {
    std::string s;
    for (uint16_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s.empty() ? "-" : s;
}

// Element 0 is skipped because area numbers start at 1, so the first number printed belongs to
// area 1. The value 0xFFFF is shown as "x": the vector 0, 0, 5, 0xFFFF prints as "0,5,x".
std::string Distances(const std::vector<uint16_t>& v) {
    std::string s;
    for (size_t i = 1; i < v.size(); ++i) s += (s.empty() ? "" : ",") + (v[i] == 0xFFFF ? std::string("x") : std::to_string(v[i]));
    return s.empty() ? "-" : s;
}

// A colour of its own for every GAIKA (black for none).
uint32_t GaikaColour(uint16_t g) {
    if (!g) return 0;
    // The unsigned product wraps, which scatters neighbouring numbers over the colour range, so
    // areas that touch are easy to tell apart.
    uint32_t h = g * 2654435761u;
    // Bit 6 of each channel is masked out and then set, so a channel is at least 0x40 and a GAIKA
    // can't come out black like an empty slot. For g = 1 the product is 0x9E3779B1 and the colour
    // 0x7779F1.
    return 0x404040u | (h & 0xBFBFBFu);
}

// Paints the whole picture in memory before the output file is opened, so a failed bitmap creation
// leaves an existing file alone. Returns null on success.
ErrName DrawPicture(const char* out, const CZRGlobalAI& ai, const std::vector<TZRCatapultSpot>& spots) {
    const int32_t w = ai.GetSlotResX() * kPixelsPerSlot, h = ai.GetSlotResY() * kPixelsPerSlot;
    CBitmap bitmap;
    if (ErrName err = bitmap.Create(w, h, PIXEL_RGB24, nullptr, 1)) return err;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t g = ai.GetSlotGAIKA(x / kPixelsPerSlot, y / kPixelsPerSlot);
            // The first pixel row and column of each slot are drawn at half brightness, which
            // gives the grid lines. The mask removes the bit that the shift carries from one
            // channel into the next: 0x7779F1 becomes 0x3B3C78.
            const bool edge = x % kPixelsPerSlot == 0 || y % kPixelsPerSlot == 0;
            bitmap.SetPixel(x, y, edge ? (GaikaColour(g) >> 1) & 0x7F7F7F : GaikaColour(g));
        }
    auto mark = [&](TPoint p, uint32_t colour) {
        // Converts map units to pixels. Multiplying before dividing keeps the position inside the
        // slot; the other order would move each mark to its slot's corner.
        const int32_t px = p.x * kPixelsPerSlot / CZRGlobalAI::kSlotSize, py = p.y * kPixelsPerSlot / CZRGlobalAI::kSlotSize;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (px + dx >= 0 && py + dy >= 0 && px + dx < w && py + dy < h) bitmap.SetPixel(px + dx, py + dy, colour);
    };
    for (size_t g = 1; g < ai.GetGAIKACount(); ++g) mark(ai.GetGAIKA(static_cast<uint16_t>(g)).centre, 0xFFFFFF);
    // Drawn after the centres, so red covers white where the two meet.
    for (const TZRCatapultSpot& s : spots) mark(TPoint{s.x, s.y}, 0xFF0000);
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = OpenOSPath(out, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    // Falls back to a general error, because returning a null err here would read as success.
    if (!file) return err ? err : ERR_OPENFAIL;
    // The flush is checked as well, so an error that shows up when the data is written out still
    // reaches the caller.
    if ((err = WriteBitmap(file.get(), &bitmap, -1)) || (err = file->Flush())) return err;
    return nullptr;
}

// Mounts the folder and starts the world before MapLoad, then builds the analysis from the loaded
// map. A failing step returns ReportFailure's result, and the locals clean up on each way out.
int Map(const char* path, const char* picture) {
    if (ErrName err = MountOSFolder("CurrentMap/", path)) return ReportFailure("ai map", path, err);
    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("ai map", "data/classes", err);
    // The gates' passages and the catapult's footprint come from the classes' entities, as in a
    // game.
    struct TEntities {
        TEntities() { GetWorld().Hooks().classView.loadEntity = LoadClassEntity; }
        // The object is declared after the world, so it is destroyed first on every return: the
        // hook is cleared and the entity cache emptied while the world still exists.
        ~TEntities() {
            GetWorld().Hooks().classView.loadEntity = nullptr;
            ResetEntityCache();
        }
    } entities;
    TMapLoadSettings settings;
    if (ErrName err = MapLoad(kCurrentMapProperties, &settings, true, false)) return ReportFailure("ai map", path, err);
    for (const std::string& l : g_AiLog) std::fprintf(stderr, "zrdev ai map: %s\n", l.c_str());
    CZRMap* map = GetCurrentMap();
    std::unique_ptr<CZRGlobalAI> ai = BuildGlobalAI(*map);
    std::printf("slots %u x %u\n", ai->GetSlotResX(), ai->GetSlotResY());
    // Indexed by the area's type value, so the order of the names must follow that type's
    // numbering.
    static const char* const kTypes[] = {"none", "water", "land"};
    // Entry 0 stands for "no area", so the listing starts at 1, as do the GAIKA loops.
    for (size_t i = 1; i < ai->GetLSAs().size(); ++i) {
        const TZRLSA& l = ai->GetLSAs()[i];
        std::printf("lsa %zu %s coverage %u adj %s dists %s\n", i, kTypes[l.type], l.coverage, List(l.adj).c_str(),
                    Distances(l.dists).c_str());
    }
    for (size_t i = 1; i < ai->GetGAIKACount(); ++i) {
        const TZRGAIKA& g = ai->GetGAIKA(static_cast<uint16_t>(i));
        std::printf("gaika %zu lsa %u box %d,%d,%d,%d centre %d,%d coverage %u settlement %d adj %s\n", i, g.lsa, g.left,
                    g.top, g.right, g.bottom, g.centre.x, g.centre.y, g.coverage, g.settlement, List(g.adj).c_str());
    }
    // Sizes the spot store for this map's settlements and has to come before the first
    // GetCatapultSpots call below.
    AIResetCatapultSpots(map->GetSettlementCount());
    std::vector<TZRCatapultSpot> all;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        // A skipped entry keeps its number, so the printed settlement numbers are the map's own
        // indices and may have gaps.
        if (!s) continue;
        const std::vector<TZRCatapultSpot>& spots = GetCatapultSpots(s);
        std::printf("settlement %d \"%s\" gaika %u spots %zu\n", i, s->name.c_str(), ai->GetSettlementGAIKA(i), spots.size());
        for (const TZRCatapultSpot& p : spots) std::printf("spot %d %d,%d building %u\n", i, p.x, p.y, p.building);
        all.insert(all.end(), spots.begin(), spots.end());
    }
    if (picture) {
        if (ErrName err = DrawPicture(picture, *ai, all)) return ReportFailure("ai map", picture, err);
        std::printf("picture %d x %d written to %s\n", ai->GetSlotResX() * kPixelsPerSlot,
                    ai->GetSlotResY() * kPixelsPerSlot, picture);
    }
    return 0;
}

}  // namespace

int CmdAi(int argc, char** argv) {
    // Handed over before the option loop, since "run" has options this loop doesn't know. The
    // callee gets the words after "run".
    if (argc >= 2 && !std::strcmp(argv[1], "run")) return CmdAiRun(argc - 2, argv + 2);
    const char* root = nullptr;
    const char* picture = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails this test and lands in args, so "map FOLDER
        // --root" counts three words and ends in the usage text.
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!std::strcmp(argv[i], "--picture") && i + 1 < argc) picture = argv[++i];
        else args.push_back(argv[i]);
    }
    if (args.size() == 1 && !std::strcmp(args[0], "profiles")) {
        if (!MountToolRoot("ai profiles", root)) return 1;
        const std::vector<std::string> profiles = LoadAINames().profiles;
        // UsableAIProfiles yields indices into the list it was given, so the names are looked up
        // in that same list.
        for (int32_t i : UsableAIProfiles(profiles)) std::printf("profile %s\n", profiles[static_cast<size_t>(i)].c_str());
        FreeMounts();
        return 0;
    }
    if (args.size() != 2 || std::strcmp(args[0], "map")) {
        std::fputs(kAiUsage, stderr);
        return 2;
    }
    if (!MountToolRoot("ai map", root)) return 1;
    ObjectLogSink old = SetObjectLogSink(CollectAiLog);
    const int rc = Map(args[1], picture);
    // By now Map has returned and its world is gone, so the old sink comes back and the mounts are
    // freed with no map object left that could use them.
    SetObjectLogSink(old);
    FreeMounts();
    return rc;
}
