// zrdev map template [--root DIR] FILE --size N --seed S [--teams 1,2,...] OUT.bmp -- runs the
// template step of a random map alone: reads the template file FILE (through the mounts of DIR),
// makes the template of a map of N units with the player slots' teams (default 1,2; -1 for an
// empty slot) as a game seeded with S would, and writes the picture taken as a 512 x 512 BMP:
// every cell in the colour of its meaning (after the turn or mirror drawn), the region points as
// small black crosses, the mountain ridges as white lines and each player slot's home numbered
// 1..8. Prints the picture taken, each slot's team and home, the largest danger of that choice,
// the draws taken and a hash of the picture file.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"

#include "engine/core/failure_note.h"
#include "engine/core/random.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "randommap/fractal_noise.h"
#include "randommap/map_template.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace map_template_cmd_detail {

const char kTemplateUsage[] =
    "usage: zrdev map template [--root DIR] FILE --size 8192|16384|32768 --seed S [--teams 1,2,...] OUT.bmp\n";

// Digits 0..9 in 3 x 5 pixels, a row per 3 bits (top row first, high bit left).
const uint16_t kDigits[10] = {075557, 022222, 071747, 071717, 055711, 074717, 074757, 071111, 075757, 075717};

uint32_t TemplateFnv(const std::string& bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

bool ParseTeams(const char* text, int32_t teams[8]) {
    std::stringstream in(text);
    std::string item;
    int32_t n = 0;
    while (std::getline(in, item, ',')) {
        long v = 0;
        if (n == 8 || !ParseMapArg(item.c_str(), -1, 15, &v)) return false;
        teams[n++] = static_cast<int32_t>(v);
    }
    return n > 0;
}

void Plot(CBitmap& b, int32_t x, int32_t y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < 512 && y < 512) b.SetPixel(x, y, colour);
}

void Line(CBitmap& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    for (;;) {
        Plot(b, x0, y0, colour);
        if (x0 == x1 && y0 == y1) break;
        const int32_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

// A number in white on a black box, twice the font's size, its top left at (x, y).
void Number(CBitmap& b, int32_t x, int32_t y, int32_t number) {
    const std::string text = std::to_string(number);
    const int32_t w = static_cast<int32_t>(text.size()) * 8 + 2;
    for (int32_t j = 0; j < 14; ++j)
        for (int32_t i = 0; i < w; ++i) Plot(b, x + i, y + j, 0);
    for (size_t k = 0; k < text.size(); ++k) {
        const uint16_t bits = kDigits[text[k] - '0'];
        for (int32_t row = 0; row < 5; ++row)
            for (int32_t col = 0; col < 3; ++col)
                if (bits >> ((4 - row) * 3 + (2 - col)) & 1)
                    for (int32_t s = 0; s < 4; ++s)
                        Plot(b, x + 2 + static_cast<int32_t>(k) * 8 + col * 2 + s % 2, y + 2 + row * 2 + s / 2, 0xFFFFFF);
    }
}

// The picture of the template taken; points are in map units, `cell` of them a template cell.
ErrName DrawTemplate(CZRMapTemplate& t, int32_t cell, CBitmap* b) {
    if (ErrName err = b->Create(512, 512, PIXEL_RGB24, nullptr, 1)) return err;
    uint32_t colours[kTmplMeaningCount];
    for (int32_t m = 0; m < kTmplMeaningCount; ++m) {
        uint8_t c[4] = {0, 0, 0, 0};
        t.GetColour(m, c);
        colours[m] = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16;
    }
    const std::vector<uint8_t>& meanings = t.GetMeanings();
    for (int32_t y = 0; y < 512; ++y)
        for (int32_t x = 0; x < 512; ++x) b->SetPixel(x, y, colours[meanings[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)]]);
    for (const TTemplateRidge& r : t.GetRidges()) Line(*b, r.x1 / cell, r.y1 / cell, r.x2 / cell, r.y2 / cell, 0xFFFFFF);
    for (int32_t m = kTmplPlayerStronghold; m < kTmplMeaningCount; ++m)
        for (const TPoint& p : t.RegionPoints(m))
            for (int32_t d = -2; d <= 2; ++d) {
                Plot(*b, p.x / cell + d, p.y / cell, 0);
                Plot(*b, p.x / cell, p.y / cell + d, 0);
            }
    const std::vector<int32_t>& homes = t.GetAssignment();
    for (size_t i = 0; i < homes.size(); ++i) {
        if (homes[i] < 0) continue;
        const TPoint p = t.RegionPoints(kTmplPlayerStronghold)[static_cast<size_t>(homes[i])];
        Number(*b, p.x / cell + 3, p.y / cell + 3, static_cast<int32_t>(i) + 1);
    }
    return nullptr;
}

int RunTemplate(int argc, char** argv) {
    const char* root = nullptr;
    const char* file = nullptr;
    const char* out = nullptr;
    long size = -1, seed = -1;
    int32_t teams[8] = {1, 2, -1, -1, -1, -1, -1, -1};
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--root") && more) root = argv[++i];
        else if (!std::strcmp(argv[i], "--size") && more) bad = !ParseMapArg(argv[++i], 1, 1L << 30, &size);
        else if (!std::strcmp(argv[i], "--seed") && more) bad = !ParseMapArg(argv[++i], 0, 0xFFFFFFFFL, &seed);
        else if (!std::strcmp(argv[i], "--teams") && more) {
            std::fill(teams, teams + 8, -1);
            bad = !ParseTeams(argv[++i], teams);
        } else if (argv[i][0] == '-') bad = true;
        else if (!file) file = argv[i];
        else if (!out) out = argv[i];
        else bad = true;
    }
    if (bad || !file || !out || size < 0 || seed < 0) {
        std::fputs(kTemplateUsage, stderr);
        return 2;
    }
    if (size != 8192 && size != 16384 && size != 32768)
        return ReportFailure("map template", "--size", ERR_BADPARAMS, "the map side is 8192, 16384 or 32768 units");
    if (!MountToolRoot("map template", root)) return 1;
    std::string path;
    if (!ReachTypedPath("map template", root, file, false, &path)) return 1;

    CLcgRandom random(static_cast<uint32_t>(seed));
    CZRMapTemplate t(random);
    // A refused number names the file and the attribute in the note: the line says that.
    ClearFailureNote();
    if (ErrName err = t.Load(path.c_str()))
        return FailureNote().empty() ? ReportFailure("map template", file, err) : ReportFailure("map template", "", err, FailureNote().c_str());
    TMapTemplateParams params;
    params.path = path;
    params.mapSize = static_cast<int32_t>(size);
    std::copy(teams, teams + 8, params.teams);
    std::unique_ptr<CFractalNoise> heights = CFractalNoise::Create(static_cast<int32_t>(size / 32));
    if (ErrName err = t.Generate(params, *heights)) return ReportFailure("map template", file, err);

    CBitmap picture;
    if (ErrName err = DrawTemplate(t, static_cast<int32_t>(size / 512), &picture)) return ReportFailure("map template", out, err);
    CGrowableMemFile bytes;
    if (ErrName err = WriteBitmap(&bytes, &picture, -1)) return ReportFailure("map template", out, err);
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = OpenOSPath(out, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!f) return ReportFailure("map template", out, err ? err : ERR_OPENFAIL);
    const std::string& data = bytes.Bytes();
    if ((err = f->Write(data.data(), static_cast<uint32_t>(data.size()))) || (err = f->Flush()))
        return ReportFailure("map template", out, err);

    std::printf("picture %d of %d taken: %s\n", t.GetCandidateIndex() + 1, t.GetCandidateCount(), t.GetCandidatePath().c_str());
    const std::vector<int32_t>& homes = t.GetAssignment();
    for (size_t i = 0; i < homes.size(); ++i) {
        if (homes[i] < 0) {
            std::printf("slot %zu: empty\n", i + 1);
            continue;
        }
        const TPoint p = t.RegionPoints(kTmplPlayerStronghold)[static_cast<size_t>(homes[i])];
        std::printf("slot %zu: team %d, stronghold %d at %d, %d\n", i + 1, t.Teams()[i], homes[i], p.x, p.y);
    }
    std::printf("largest danger %.6f\n", static_cast<double>(t.GetDanger()));
    std::printf("%llu draws, %zu ridges, picture hash %08x, written to %s\n", static_cast<unsigned long long>(t.GetDrawCount()),
                t.GetRidges().size(), TemplateFnv(data), out);
    FreeMounts();
    return 0;
}

}  // namespace map_template_cmd_detail

int CmdMapTemplate(int argc, char** argv) { return map_template_cmd_detail::RunTemplate(argc, argv); }
