/*
 * Paints the conversation window's boards and two portraits from formulas that give a colour for
 * each (x, y). Paint runs such a formula over a new 555 bitmap; Board and Face are the formulas,
 * and Face takes a further function that lays headgear over the common head. MakeArtConversation
 * collects the bitmaps, encodes them in memory and passes them to WriteArtFiles in one call. A
 * bitmap that cannot be created stays null until Encode turns it into a reported failure.
 */
#include "art_conversation.h"

#include "art_output.h"
#include "messages.h"

#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace art_conversation_detail {

struct TRgb {
    int32_t r, g, b;
};

constexpr TRgb kKey{255, 0, 255};

// Clamping stops a channel that Shade has raised above 255 from spilling into its neighbour's
// bits.
uint32_t Pixel555(TRgb c) {
    auto five = [](int32_t v) { return static_cast<uint32_t>((v < 0 ? 0 : v > 255 ? 255 : v) >> 3); };
    return five(c.b) | five(c.r) << 10 | five(c.g) << 5;
}

TRgb Shade(TRgb c, int32_t percent) { return TRgb{c.r * percent / 100, c.g * percent / 100, c.b * percent / 100}; }

// `colour` runs once per pixel, row by row. The size given here must match the one `colour`
// assumes.
std::unique_ptr<CBitmap> Paint(int32_t w, int32_t h, const std::function<TRgb(int32_t, int32_t)>& colour) {
    auto b = std::make_unique<CBitmap>();
    if (b->Create(w, h, PIXEL_555, nullptr, 1)) return nullptr;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, Pixel555(colour(x, y)));
    return b;
}

// The board: wood grain from a few slow waves, a bevelled frame 4 pixels wide, corners cut
// round (transparent) and a recess behind the portrait.
TRgb Board(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t r = 10;
    // cx and cy count how far the pixel reaches into a 10-pixel margin, 0 elsewhere. Along a
    // straight side one of them is 0 and the sum is at most 100, so only corners are cut: (2, 3)
    // gives 64 + 49 = 113 and goes, (3, 3) gives 98 and stays.
    const int32_t cx = x < r ? r - x : (x >= w - r ? x - (w - 1 - r) : 0);
    const int32_t cy = y < r ? r - y : (y >= h - r ? y - (h - 1 - r) : 0);
    if (cx * cx + cy * cy > r * r) return kKey;
    // grain is 0 to 16, so red lies within 120 to 152 before shading.
    const int32_t grain = ((y * 7 + (x * x) / 97 + (x / 23) * 13) % 17);
    TRgb wood{120 + grain * 2, 78 + grain, 40 + grain / 2};
    const int32_t edge = std::min(std::min(x, y), std::min(w - 1 - x, h - 1 - y));
    // Light on the left and top, dark on the right and bottom; where a light and a dark side meet,
    // the light one wins.
    if (edge < 4) wood = Shade(wood, (x < 4 || y < 4) ? 150 : 55);
    if (x >= 8 && x <= 91 && y >= 8 && y <= 91) {
        const bool rim = x == 8 || y == 8 || x == 91 || y == 91;
        wood = rim ? Shade(wood, 45) : Shade(wood, 75);
    }
    return wood;
}

// A face in a 64 x 64 picture: skin, eyes, mouth, and the head's cover drawn by `cover`.
TRgb Face(int32_t x, int32_t y, TRgb skin, TRgb backdrop, const std::function<bool(int32_t, int32_t, TRgb*)>& cover) {
    TRgb c = (x == 0 && y == 0) ? kKey : backdrop;
    const int32_t dx = x - 32, dy = y - 34;
    // An ellipse of radii 18 and 22 around (32, 34), in hundredths to stay with integers: 18
    // pixels sideways gives 100 and is inside, 19 gives 36100 / 324 = 111 and is outside.
    const bool head = dx * dx * 100 / (18 * 18) + dy * dy * 100 / (22 * 22) <= 100;
    const bool neck = x >= 26 && x <= 38 && y >= 52;
    if (neck) c = Shade(skin, 85);
    if (head) {
        c = skin;
        if ((y == 32 || y == 33) && (x == 25 || x == 26 || x == 38 || x == 39)) c = TRgb{30, 30, 40};
        if (y == 45 && x >= 28 && x <= 36) c = TRgb{140, 60, 60};
        if (y >= 36 && y <= 40 && x == 32) c = Shade(skin, 80);
    }
    // Holds no value yet, so `cover` must write *out before it answers true.
    TRgb covered;
    if (cover(x, y, &covered)) c = covered;
    if (x == 0 && y == 0) c = kKey;
    return c;
}

bool Encode(CBitmap* b, std::string* bytes) {
    // Takes in Paint's null result, so the caller needs one test for both failures.
    if (!b) return false;
    CGrowableMemFile mem;
    if (WriteBitmap(&mem, b, -1)) return false;
    *bytes = mem.Bytes();
    return true;
}

}  // namespace art_conversation_detail

int MakeArtConversation(const std::filesystem::path& root, bool check, int* differ) {
    using namespace art_conversation_detail;
    *differ = 0;
    // Owns its bitmap, so a TPicture can be moved but not copied.
    struct TPicture {
        const char* path;
        std::unique_ptr<CBitmap> bitmap;
    };
    std::vector<TPicture> pictures;
    pictures.push_back({"gameres/conversations/ConvSmall.bmp",
                        Paint(400, 120, [](int32_t x, int32_t y) { return Board(x, y, 400, 120); })});
    pictures.push_back({"gameres/conversations/ConvLarge.bmp",
                        Paint(400, 240, [](int32_t x, int32_t y) { return Board(x, y, 400, 240); })});
    // Aldric: a steel helmet with a nose guard and a red plume, over a grey backdrop.
    pictures.push_back({"gameres/conversations/portraits/Aldric.bmp", Paint(64, 64, [](int32_t x, int32_t y) {
                            return Face(x, y, TRgb{224, 180, 140}, TRgb{70, 80, 96}, [](int32_t px, int32_t py, TRgb* out) {
                                const int32_t dx = px - 32, dy = py - 30;
                                // Tested first, so the helmet hides the plume at (32, 9). Where px
                                // < py the remainder is 0 to -2, so red runs from 110 to 190 over
                                // the whole helmet.
                                if (py <= 28 && dx * dx + dy * dy <= 21 * 21) {
                                    *out = TRgb{150 + (px - py) % 3 * 20, 155, 165};
                                    return true;
                                }
                                // Covers the nose line that Face draws at x = 32.
                                if (px >= 31 && px <= 33 && py > 28 && py <= 40) {
                                    *out = TRgb{140, 145, 155};
                                    return true;
                                }
                                if (py < 10 && py >= 2 && px >= 30 && px <= 34) {
                                    *out = TRgb{200, 30, 30};
                                    return true;
                                }
                                return false;
                            });
                        })});
    // Mira: a green headscarf tied under the chin, over a warm backdrop.
    pictures.push_back({"gameres/conversations/portraits/Mira.bmp", Paint(64, 64, [](int32_t x, int32_t y) {
                            return Face(x, y, TRgb{236, 196, 160}, TRgb{150, 110, 70}, [](int32_t px, int32_t py, TRgb* out) {
                                const int32_t dx = px - 32, dy = py - 32;
                                // A disc of radius 24 minus an ellipse that leaves the face open:
                                // (32, 20) gives 289 * 100 / 289 = 100 and shows skin, (32, 19)
                                // gives 112 and is cloth.
                                const bool scarf = dx * dx + dy * dy <= 24 * 24 &&
                                                   !(dx * dx * 100 / (15 * 15) + (py - 37) * (py - 37) * 100 / (17 * 17) <= 100);
                                if (scarf && py <= 58) {
                                    *out = TRgb{60 + (px + py) % 4 * 6, 130, 70};
                                    return true;
                                }
                                return false;
                            });
                        })});
    std::vector<TArtFile> files;
    for (TPicture& p : pictures) {
        TArtFile f{p.path, {}};
        if (!Encode(p.bitmap.get(), &f.bytes)) return ReportFailure("art", p.path, ERR_ALLOCFAIL, "cannot draw the picture");
        files.push_back(std::move(f));
    }
    return WriteArtFiles(root, files, check, nullptr, differ);
}
