/*
 * Draws two fixed scenes pixel by pixel, encodes each as bitmap bytes in memory and passes both to
 * WriteArtFiles together, so a failure while drawing leaves the disk untouched. Each pixel is
 * painted back to front: sky, sun and glow, star, far hill, near hill, keep. A later layer
 * replaces the colour before it, so the order of the tests in Draw decides what hides what.
 */
#include "art_splash.h"

#include "art_output.h"
#include "messages.h"

#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace art_splash_detail {

constexpr int32_t kWidth = 320, kHeight = 240;

struct TRgb {
    int32_t r, g, b;
};

// Channels are clamped to 0..255 and lose their low three bits; red lands at bit 10, green at bit
// 5, blue at bit 0. For example {255, 235, 170} becomes 31, 29, 21, packed as 0x7FB5.
uint32_t Pixel555(TRgb c) {
    auto five = [](int32_t v) { return static_cast<uint32_t>((v < 0 ? 0 : v > 255 ? 255 : v) >> 3); };
    return five(c.b) | five(c.r) << 10 | five(c.g) << 5;
}

// Gives a at t = 0 and b at t = of. The dawn sky's red at y = 120 is 40 + 210 * 120 / 240 = 145.
TRgb Mix(TRgb a, TRgb b, int32_t t, int32_t of) {
    return TRgb{a.r + (b.r - a.r) * t / of, a.g + (b.g - a.g) * t / of, a.b + (b.b - a.b) * t / of};
}

// The height of the far and near hills at column x: sums of parabolic arcs.
int32_t Hill(int32_t x, int32_t base, int32_t period, int32_t amplitude, int32_t phase) {
    const int32_t u = (x + phase) % period;          // 0 .. period - 1
    const int32_t d = 2 * u - period;                 // -period .. period
    // Rows grow downwards, so the crest is the smallest result. The far hill (base 170, amplitude
    // 28) peaks at row 142 where d is 0, as at x = 75, and sinks to 170 at the ends of a period.
    return base - amplitude + amplitude * d * d / (period * period);
}

// Whether (x, y) lies inside the keep on the near hill: a tower, two walls and battlements.
bool Keep(int32_t x, int32_t y) {
    const int32_t ground = 178;
    auto block = [&](int32_t left, int32_t right, int32_t top) {
        if (x < left || x > right || y < top || y > ground) return false;
        // Battlements: gaps of 4 pixels every 8 along the top 4 rows.
        if (y < top + 4 && (x - left) % 8 >= 4) return false;
        return true;
    };
    // The door's top is an arch: row 164 opens only x = 229, row 165 opens 227..231, and by row
    // 168 the full width is open.
    const bool door = x >= 226 && x <= 233 && y >= 164 && y <= ground && (y > 168 || (x - 229) * (x - 229) <= (y - 164) * 4);
    return !door && (block(214, 246, 132) || block(196, 264, 152));
}

struct TScene {
    TRgb skyTop, skyLow, sun, farHill, nearHill, keep;
    bool stars;
    int32_t sunX, sunY, sunR;
};

std::unique_ptr<CBitmap> Draw(const TScene& s) {
    auto b = std::make_unique<CBitmap>();
    if (b->Create(kWidth, kHeight, PIXEL_555, nullptr, 1)) return nullptr;
    // The fixed seed and the order of the draws, x, y, then brightness, decide the star field; an
    // extra draw would move the stars after it.
    uint32_t seed = 0x2545F491u;
    std::vector<uint8_t> star(static_cast<size_t>(kWidth) * kHeight, 0);
    if (s.stars)
        for (int i = 0; i < 140; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t x = (seed >> 8) % kWidth;
            seed = seed * 1664525u + 1013904223u;
            const uint32_t y = (seed >> 8) % 150;
            // Brightness runs from 140 to 255, so zero in this map can mean "no star".
            star[y * kWidth + x] = static_cast<uint8_t>(140 + (seed >> 4) % 116);
        }
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            TRgb c = Mix(s.skyTop, s.skyLow, y, kHeight);
            const int32_t dx = x - s.sunX, dy = y - s.sunY, r2 = dx * dx + dy * dy;
            if (r2 <= s.sunR * s.sunR) c = s.sun;
            else if (r2 <= 4 * s.sunR * s.sunR) c = Mix(s.sun, c, r2 - s.sunR * s.sunR, 3 * s.sunR * s.sunR);
            if (const uint8_t v = star[static_cast<size_t>(y) * kWidth + x]) c = TRgb{v, v, v + 20 > 255 ? 255 : v + 20};
            // Haze: the higher a far hill pixel, the more low sky colour it takes, 28/120 at a
            // crest on row 142 and none from row 170 down.
            if (y >= Hill(x, 170, 230, 28, 40)) c = Mix(s.farHill, s.skyLow, 170 - (y < 170 ? y : 170), 120);
            if (y >= Hill(x, 200, 300, 26, 170)) c = Mix(s.nearHill, TRgb{0, 0, 0}, y - 170, 200);
            if (Keep(x, y)) c = s.keep;
            b->SetPixel(x, y, Pixel555(c));
        }
    return b;
}

bool Encode(CBitmap* b, std::string* bytes) {
    CGrowableMemFile mem;
    if (WriteBitmap(&mem, b, -1)) return false;
    *bytes = mem.Bytes();
    return true;
}

}  // namespace art_splash_detail

int MakeArtSplash(const std::filesystem::path& root, bool check, int* differ) {
    using namespace art_splash_detail;
    *differ = 0;
    const TScene dawn{{40, 60, 130}, {250, 170, 110}, {255, 235, 170}, {120, 110, 130}, {60, 100, 50},
                      {45, 40, 50}, false, 92, 150, 18};
    const TScene night{{5, 8, 30}, {40, 45, 90}, {235, 235, 215}, {45, 45, 70}, {20, 35, 30},
                       {10, 10, 18}, true, 250, 48, 10};
    std::vector<TArtFile> files;
    for (const auto& [path, scene] : {std::pair<const char*, const TScene*>{"assets/splash/title.bmp", &dawn},
                                      std::pair<const char*, const TScene*>{"assets/splash/farewell.bmp", &night}}) {
        std::unique_ptr<CBitmap> picture = Draw(*scene);
        TArtFile f{path, {}};
        if (!picture || !Encode(picture.get(), &f.bytes)) return ReportFailure("art", path, ERR_ALLOCFAIL, "cannot draw the picture");
        files.push_back(std::move(f));
    }
    return WriteArtFiles(root, files, check, nullptr, differ);
}
