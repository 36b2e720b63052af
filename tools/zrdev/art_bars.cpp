/*
 * Draws the interface bars' pictures pixel by pixel and hands them to WriteArtFiles as finished
 * BMP bytes. MakeArtBars builds the list: it pairs two race palettes with a table of glyph tests
 * for the buttons, then adds the info bar parts, the icons and the queue icons. The drawing
 * functions ask small shape tests (Near, Disc, House, Person) whether a pixel belongs to a shape,
 * pick a colour and pack it with Pixel555. A null picture means that it could not be created; it
 * travels up to MakeArtBars, which then stops before handing over a single file.
 */
#include "art_bars.h"

#include "art_output.h"
#include "messages.h"

#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace art_bars_detail {

struct TRgb {
    int32_t r, g, b;
};

constexpr TRgb kKey{255, 0, 255};  // the transparent colour, in every picture's pixel (0, 0)
constexpr int32_t kCell = 40;

// Clamps each channel to 0..255, drops its low three bits and packs red into bits 10-14, green
// into 5-9 and blue into 0-4. kKey becomes 31 << 10 | 31 = 0x7C1F.
uint32_t Pixel555(TRgb c) {
    auto five = [](int32_t v) { return static_cast<uint32_t>((v < 0 ? 0 : v > 255 ? 255 : v) >> 3); };
    return five(c.b) | five(c.r) << 10 | five(c.g) << 5;
}

// A straight blend: t = 0 gives a, t = of gives b, and `of` must not be zero. The product is taken
// before the division, so small steps survive: from 60 to 110 at 5 of 15 is 60 + 250 / 15 = 76.
TRgb Mix(TRgb a, TRgb b, int32_t t, int32_t of) {
    return TRgb{a.r + (b.r - a.r) * t / of, a.g + (b.g - a.g) * t / of, a.b + (b.b - a.b) * t / of};
}

// Whether (x, y) lies on the glyph of a command, in a 40 x 40 cell.
using TGlyph = std::function<bool(int32_t x, int32_t y)>;

// True when (x, y) is at most `width` pixels from the segment, so strokes have round ends, and
// width 0 keeps just the pixels exactly on the line.
bool Near(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width) {
    // Distance from the point to the segment, compared squared (scaled by the length).
    const int64_t dx = x1 - x0, dy = y1 - y0, px = x - x0, py = y - y0;
    // The projection t stays multiplied by len2, so no division or rounding enters. For (22, 20)
    // against (10, 10)-(30, 30): len2 = 800, t = 240 + 200 = 440, qx = 9600 - 8800 = 800, qy =
    // 8000 - 8800 = -800. The sum of squares, 1280000, is within 2 * 2 * 800 * 800 = 2560000, so a
    // stroke of width 2 covers the point.
    const int64_t len2 = dx * dx + dy * dy;
    int64_t t = len2 ? (px * dx + py * dy) : 0;
    // Clamping t to the segment measures a point beyond either end from that end, not from the
    // endless line.
    if (t < 0) t = 0;
    if (t > len2) t = len2;
    // A segment of zero length has no direction: the plain offset and a scale of 1 turn the test
    // into a disc around its one point.
    const int64_t qx = len2 ? px * len2 - t * dx : px, qy = len2 ? py * len2 - t * dy : py;
    const int64_t scale = len2 ? len2 : 1;
    return qx * qx + qy * qy <= int64_t{width} * width * scale * scale;
}

bool Disc(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

const TGlyph kIdle = [](int32_t x, int32_t y) { return x >= 13 && x <= 26 && y >= 11 && y <= 28; };
// Two crossed diagonals, each with a short stroke across its lower end.
const TGlyph kAttack = [](int32_t x, int32_t y) {
    return Near(x, y, 10, 10, 30, 30, 2) || Near(x, y, 30, 10, 10, 30, 2) || Near(x, y, 8, 26, 14, 32, 2) ||
           Near(x, y, 32, 26, 26, 32, 2);
};
// The upper half of a ring, radii 9 to 13 around (20, 22), on a straight handle.
const TGlyph kWork = [](int32_t x, int32_t y) {
    const int32_t d2 = (x - 20) * (x - 20) + (y - 22) * (y - 22);
    return (d2 <= 13 * 13 && d2 >= 9 * 9 && y <= 22) || Near(x, y, 20, 22, 20, 33, 2);
};
const TGlyph kWalk = [](int32_t x, int32_t y) {
    return Near(x, y, 9, 20, 29, 20, 2) || Near(x, y, 29, 20, 21, 12, 2) || Near(x, y, 29, 20, 21, 28, 2);
};
const TGlyph kGate = [](int32_t x, int32_t y) {
    return Near(x, y, 12, 10, 12, 30, 1) || Near(x, y, 20, 10, 20, 30, 1) || Near(x, y, 28, 10, 28, 30, 1) ||
           Near(x, y, 9, 14, 31, 14, 1) || Near(x, y, 9, 22, 31, 22, 1);
};
const TGlyph kRepair = [](int32_t x, int32_t y) {
    return Near(x, y, 11, 30, 23, 18, 2) || (x >= 19 && x <= 31 && y >= 9 && y <= 16);
};
const TGlyph kStopTribute = [](int32_t x, int32_t y) {
    const int32_t d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
    return (d2 <= 11 * 11 && d2 >= 8 * 8) || Near(x, y, 13, 13, 27, 27, 1);
};
// Two places joined by a road: the inn's travel to another inn.
const TGlyph kTravel = [](int32_t x, int32_t y) {
    const int32_t a = (x - 11) * (x - 11) + (y - 28) * (y - 28), b = (x - 29) * (x - 29) + (y - 12) * (y - 12);
    return a <= 4 * 4 || b <= 4 * 4 || Near(x, y, 14, 25, 20, 21, 1) || Near(x, y, 20, 21, 20, 18, 1) ||
           Near(x, y, 20, 18, 26, 15, 1);
};
// One chevron here, two and three in the next glyphs, each made of two strokes that meet at the
// top.
const TGlyph kLevel1 = [](int32_t x, int32_t y) { return Near(x, y, 10, 24, 20, 14, 2) || Near(x, y, 20, 14, 30, 24, 2); };
const TGlyph kLevel2 = [](int32_t x, int32_t y) {
    return Near(x, y, 10, 20, 20, 10, 2) || Near(x, y, 20, 10, 30, 20, 2) || Near(x, y, 10, 30, 20, 20, 2) ||
           Near(x, y, 20, 20, 30, 30, 2);
};
const TGlyph kLevel3 = [](int32_t x, int32_t y) {
    return Near(x, y, 10, 16, 20, 8, 2) || Near(x, y, 20, 8, 30, 16, 2) || Near(x, y, 10, 24, 20, 16, 2) ||
           Near(x, y, 20, 16, 30, 24, 2) || Near(x, y, 10, 32, 20, 24, 2) || Near(x, y, 20, 24, 30, 32, 2);
};
const TGlyph kSharpen = [](int32_t x, int32_t y) {
    return Near(x, y, 14, 26, 30, 10, 2) || Near(x, y, 10, 22, 18, 30, 1) || Near(x, y, 8, 32, 12, 28, 2);
};
const TGlyph kTrainSoldier = [](int32_t x, int32_t y) {
    const int32_t d2 = (x - 20) * (x - 20) + (y - 11) * (y - 11);
    return d2 <= 4 * 4 || Near(x, y, 20, 15, 20, 25, 2) || Near(x, y, 20, 25, 14, 33, 1) || Near(x, y, 20, 25, 26, 33, 1) ||
           Near(x, y, 27, 8, 27, 30, 1);
};
// The arc is a slice of the ring of radii 10 to 12 around (18, 20), cut off at x >= 26; the stroke
// of width 0 adds a string one pixel wide at x = 27.
const TGlyph kTrainArcher = [](int32_t x, int32_t y) {
    const int32_t d2 = (x - 16) * (x - 16) + (y - 11) * (y - 11);
    const int32_t b2 = (x - 18) * (x - 18) + (y - 20) * (y - 20);
    return d2 <= 4 * 4 || Near(x, y, 16, 15, 16, 25, 2) || Near(x, y, 16, 25, 10, 33, 1) || Near(x, y, 16, 25, 22, 33, 1) ||
           (x >= 26 && b2 >= 10 * 10 && b2 <= 12 * 12) || Near(x, y, 27, 9, 27, 31, 0);
};
const TGlyph kCancel = [](int32_t x, int32_t y) {
    return Near(x, y, 12, 12, 28, 28, 3) || Near(x, y, 28, 12, 12, 28, 3);
};

struct TRace {
    TRgb face, rim, glyph;
};

// Create answers nonzero on failure, which becomes a null pointer here; the drawing functions pass
// it on.
std::unique_ptr<CBitmap> NewPicture(int32_t w, int32_t h) {
    auto b = std::make_unique<CBitmap>();
    if (b->Create(w, h, PIXEL_555, nullptr, 1)) return nullptr;
    return b;
}

// Three cells: normal, lit (hovered or pressed), disabled (grey).
std::unique_ptr<CBitmap> Button(const TRace& race, const TGlyph& glyph) {
    // x and y below count inside one cell, so the glyph lands in the same place in each state.
    auto b = NewPicture(3 * kCell, kCell);
    if (!b) return nullptr;
    for (int32_t cell = 0; cell < 3; ++cell)
        for (int32_t y = 0; y < kCell; ++y)
            for (int32_t x = 0; x < kCell; ++x) {
                const bool edge = x < 2 || y < 2 || x >= kCell - 2 || y >= kCell - 2;
                // The face darkens downwards by y / 120, a little under a third at the last row
                // inside the rim.
                TRgb c = edge ? race.rim : Mix(race.face, TRgb{0, 0, 0}, y, kCell * 3);
                // The rim wins over the glyph, so a stroke that reaches the border is cut off
                // there.
                if (!edge && glyph(x, y)) c = race.glyph;
                // The states recolour the finished pixel, rim and glyph included, so they must
                // come after the choices above.
                if (cell == 1) c = Mix(c, TRgb{255, 255, 255}, 1, 3);
                if (cell == 2) {
                    // Half the mean brightness plus 40 keeps the grey between 40 and 167, with
                    // less contrast than the normal cell: the Gaul glyph gives 605 / 3 / 2 + 40 =
                    // 140, its unshaded face 240 / 3 / 2 + 40 = 80.
                    const int32_t grey = (c.r + c.g + c.b) / 3 / 2 + 40;
                    c = TRgb{grey, grey, grey};
                }
                b->SetPixel(cell * kCell + x, y, Pixel555(c));
            }
    return b;
}

// Green where health remains, dark red where it is gone.
std::unique_ptr<CBitmap> Gradient() {
    auto b = NewPicture(16, 10);
    if (!b) return nullptr;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // x runs to 15, so the last column reaches the dark red exactly.
            TRgb c = Mix(TRgb{60, 200, 60}, TRgb{110, 20, 20}, x, 15);
            if (y == 0 || y == 9) c = Mix(c, TRgb{0, 0, 0}, 1, 3);
            b->SetPixel(x, y, Pixel555(c));
        }
    return b;
}

// A 64 x 64 frame around the thumbnail, transparent inside.
std::unique_ptr<CBitmap> ThumbBack(const TRace& race) {
    auto b = NewPicture(64, 64);
    if (!b) return nullptr;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // d is the distance to the nearest side, so the frame is four square rings, going from
            // the rim colour (d = 0) three quarters of the way to the face (d = 3).
            const int32_t d = std::min(std::min(x, y), std::min(63 - x, 63 - y));
            TRgb c = kKey;
            // Pixel (0, 0) lies on the frame but is left out, because it has to hold the
            // transparent colour.
            if (d < 4 && (x || y)) c = Mix(race.rim, race.face, d, 4);
            b->SetPixel(x, y, Pixel555(c));
        }
    return b;
}

// A strip of knots that repeats every 32 pixels.
std::unique_ptr<CBitmap> Strip(const TRace& race) {
    auto b = NewPicture(1024, 6);
    if (!b) return nullptr;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            // 1024 is 32 * 32, so the last repeat is complete and the strip joins its own start
            // without a seam.
            const int32_t u = x % 32;
            // In row 3 the discs cover u = 6..10 and 22..26 and the line fills 11..21 between
            // them; a gap follows until the next repeat.
            const bool knot = Disc(u, y, 8, 3, 2) || Disc(u, y, 24, 3, 2) || (y == 3 && u > 10 && u < 22);
            b->SetPixel(x, y, Pixel555(knot ? race.glyph : race.rim));
        }
    return b;
}

// The class icons: figures in a 64 x 64 picture with a transparent ground.
struct TFigure {
    TRgb body;
    int32_t kind;  // 0 worker (tool), 1 soldier (shield), 2 archer (bow), 3 hero (crown), 4 group, 5 plain,
                   // 6 town hall (a hall with a tower), 7 barracks (a hall with crossed blades), 8 house
};

// A house: walls from `left` to `right` up to `eaves`, a roof rising to `top` at `cx`, a door.
bool House(int32_t x, int32_t y, int32_t left, int32_t right, int32_t eaves, int32_t top, int32_t bottom) {
    // The roof's slope aims 3 pixels past the wall on each side.
    const int32_t cx = (left + right) / 2, half = (right - left) / 2 + 3;
    // Similar triangles, cross-multiplied to avoid a division: with left 12, right 52, eaves 30
    // and top 14, half is 23, and at y = 22 the roof reaches 23 * 8 / 16 = 11 pixels to each side
    // of x = 32.
    if (y >= top && y < eaves) return std::abs(x - cx) * (eaves - top) <= half * (y - top);
    return y >= eaves && y <= bottom && x >= left && x <= right;
}

bool Door(int32_t x, int32_t y, int32_t cx, int32_t bottom) { return std::abs(x - cx) <= 3 && y >= bottom - 10 && y <= bottom; }

// A head over a body that widens downwards, both scaled from `size`. Size 50 at top 8 gives a head
// of radius 10 (rows 8 to 28) and a body from row 29 to 58, whose half width grows from 10 to 10 +
// 29 * 10 / 30 = 19.
bool Person(int32_t x, int32_t y, int32_t cx, int32_t top, int32_t size) {
    const int32_t head = size / 5;
    if (Disc(x, y, cx, top + head, head)) return true;
    const int32_t bodyTop = top + 2 * head + 1, bodyBottom = top + size;
    if (y < bodyTop || y > bodyBottom) return false;
    // The + 1 keeps the divisor above zero when the body is a single row.
    const int32_t half = head + (y - bodyTop) * head / (bodyBottom - bodyTop + 1);
    return std::abs(x - cx) <= half;
}

// Each pixel gets two answers: `on` for the figure in its own colour, and `extra` for the gold
// detail, which is painted over the figure and may reach outside it.
std::unique_ptr<CBitmap> Icon(const TFigure& f) {
    auto b = NewPicture(64, 64);
    if (!b) return nullptr;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            TRgb c = kKey;
            bool on = false, extra = false;
            if (f.kind == 4) {
                on = Person(x, y, 18, 18, 34) || Person(x, y, 46, 18, 34) || Person(x, y, 32, 10, 44);
            } else if (f.kind >= 6) {
                // The common hall of kinds 6 to 8: kind 6 adds a tower to it, kind 8 replaces it
                // with a narrower house.
                on = House(x, y, 12, 52, 30, 14, 56);
                if (f.kind == 6) on = on || (x >= 40 && x <= 50 && y >= 4 && y <= 56);
                if (f.kind == 8) on = House(x, y, 18, 46, 36, 20, 56);
                extra = Door(x, y, 32, 56);
                if (f.kind == 6) extra = extra || (x >= 43 && x <= 47 && y >= 8 && y <= 12);
                if (f.kind == 7) extra = extra || Near(x, y, 20, 36, 44, 52, 1) || Near(x, y, 44, 36, 20, 52, 1);
            } else {
                // Kind 5 matches none of the tests below and stays a bare figure.
                on = Person(x, y, 32, 8, 50);
                if (f.kind == 0) extra = Near(x, y, 46, 20, 52, 56, 2);
                if (f.kind == 1) extra = x >= 12 && x <= 24 && y >= 28 && y <= 48;
                if (f.kind == 2) extra = Near(x, y, 48, 16, 54, 34, 1) || Near(x, y, 54, 34, 48, 52, 1) || Near(x, y, 48, 16, 48, 52, 0);
                // Rows 7 to 9 are a solid band; above it the remainder test leaves three points,
                // at x = 25-26, 30-31 and 35-36.
                if (f.kind == 3) extra = y >= 4 && y <= 9 && x >= 25 && x <= 39 && (y >= 7 || (x - 25) % 5 < 2);
            }
            if (on) c = Mix(f.body, TRgb{0, 0, 0}, y, 160);
            if (extra) c = TRgb{230, 200, 80};
            // Holds the corner transparent whatever shape a kind draws.
            if (x == 0 && y == 0) c = kKey;
            b->SetPixel(x, y, Pixel555(c));
        }
    return b;
}

// A queue entry's picture: the unit's icon shrunk to 36 x 36 (the key colour stays at (0, 0)).
std::unique_ptr<CBitmap> QueueIcon(const TFigure& f) {
    auto big = Icon(f);
    auto b = NewPicture(36, 36);
    if (!big || !b) return nullptr;
    // Takes the nearest pixel: x = 35 reads column 35 * 64 / 36 = 62. Averaging would mix the key
    // colour into the figure's border, while copying packed pixels keeps it exact.
    for (int32_t y = 0; y < 36; ++y)
        for (int32_t x = 0; x < 36; ++x) b->SetPixel(x, y, big->GetPixel(x * 64 / 36, y * 64 / 36));
    return b;
}

// The holder row's frames: a 2-pixel border around a 36 x 36 picture, transparent inside (the
// key colour sits at (20, 20), where the row reads it).
std::unique_ptr<CBitmap> HolderFrame(TRgb colour) {
    auto b = NewPicture(40, 40);
    if (!b) return nullptr;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool edge = x < 2 || y < 2 || x >= 38 || y >= 38;
            b->SetPixel(x, y, Pixel555(edge ? colour : kKey));
        }
    return b;
}

// The holder row's back: a plate in the race's colours behind each entry.
std::unique_ptr<CBitmap> HolderBack(const TRace& race) {
    auto b = NewPicture(40, 40);
    if (!b) return nullptr;
    // y reaches 39 of 60, so the plate stops about two thirds of the way to the rim colour.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) b->SetPixel(x, y, Pixel555(Mix(race.face, race.rim, y, 60)));
    return b;
}

// WriteBitmap answers nonzero on failure, and *bytes then keeps its old value. The caller tests
// `b` for null first.
bool Encode(CBitmap* b, std::string* bytes) {
    CGrowableMemFile mem;
    if (WriteBitmap(&mem, b, -1)) return false;
    *bytes = mem.Bytes();
    return true;
}

}  // namespace art_bars_detail

int MakeArtBars(const std::filesystem::path& root, bool check, int* differ) {
    using namespace art_bars_detail;
    *differ = 0;
    const TRace gaul{{70, 110, 60}, {40, 30, 20}, {235, 220, 150}};
    const TRace rome{{150, 40, 40}, {60, 20, 20}, {240, 200, 90}};
    std::vector<std::pair<std::string, std::unique_ptr<CBitmap>>> pictures;
    // The table holds pointers, so the std::function objects are not copied.
    const std::pair<const char*, const TGlyph*> glyphs[] = {
        {"idle", &kIdle},       {"attack", &kAttack},   {"work", &kWork},         {"walk", &kWalk},
        {"cancel", &kCancel},   {"opengate", &kGate},   {"repair", &kRepair},     {"stoptribute", &kStopTribute},
        {"barrack1", &kLevel1}, {"barrack2", &kLevel2}, {"barrack3", &kLevel3}, {"sharpen", &kSharpen},
        {"trainsoldier", &kTrainSoldier}, {"trainarcher", &kTrainArcher}, {"travel", &kTravel}};
    // 15 glyphs for two races make 30 buttons. The folders end in a slash because the name is
    // joined straight to them.
    for (const auto& [folder, race] : {std::pair<const char*, const TRace*>{"gameres/cmdbar/", &gaul},
                                       std::pair<const char*, const TRace*>{"gameres/cmdbarRome/", &rome}})
        for (const auto& [name, glyph] : glyphs) pictures.emplace_back(std::string(folder) + name + ".bmp", Button(*race, *glyph));
    pictures.emplace_back("gameres/infobar/gradient.bmp", Gradient());
    pictures.emplace_back("gameres/infobar/thumbback_gaul.bmp", ThumbBack(gaul));
    pictures.emplace_back("gameres/infobar/thumbback_rome.bmp", ThumbBack(rome));
    pictures.emplace_back("gameres/infobar/strip_gaul.bmp", Strip(gaul));
    pictures.emplace_back("gameres/infobar/strip_rome.bmp", Strip(rome));
    pictures.emplace_back("gameres/infobar/holder_sel.bmp", HolderFrame(TRgb{250, 230, 120}));
    pictures.emplace_back("gameres/infobar/holder_nosel.bmp", HolderFrame(TRgb{90, 80, 60}));
    pictures.emplace_back("gameres/infobar/holder_back_gaul.bmp", HolderBack(gaul));
    pictures.emplace_back("gameres/infobar/holder_back_rome.bmp", HolderBack(rome));
    // The building queue's frames: the job in training, the jobs waiting; its backs.
    pictures.emplace_back("gameres/infobar/queue_train.bmp", HolderFrame(TRgb{120, 220, 120}));
    pictures.emplace_back("gameres/infobar/queue_wait.bmp", HolderFrame(TRgb{120, 110, 90}));
    pictures.emplace_back("gameres/infobar/queue_back_gaul.bmp", HolderBack(gaul));
    pictures.emplace_back("gameres/infobar/queue_back_rome.bmp", HolderBack(rome));
    // The number after each colour is the kind that selects the branch in Icon.
    const std::pair<const char*, TFigure> icons[] = {
        {"worker", {{150, 120, 80}, 0}}, {"soldier", {{90, 100, 150}, 1}}, {"archer", {{80, 140, 80}, 2}},
        {"hero", {{170, 60, 60}, 3}},    {"multi", {{140, 140, 140}, 4}},  {"unit", {{150, 150, 120}, 5}},
        {"townhall", {{170, 130, 90}, 6}}, {"barracks", {{130, 110, 100}, 7}}, {"house", {{160, 120, 80}, 8}}};
    for (const auto& [name, figure] : icons) pictures.emplace_back(std::string("gameres/icons/") + name + ".bmp", Icon(figure));
    // string_view compares the text; == on the bare char pointers would compare addresses.
    for (const auto& [name, figure] : icons)
        if (std::string_view(name) == "soldier" || std::string_view(name) == "archer")
            pictures.emplace_back(std::string("gameres/queue/") + name + ".bmp", QueueIcon(figure));

    std::vector<TArtFile> files;
    for (auto& [path, picture] : pictures) {
        TArtFile f{path, {}};
        // Encoding finishes for the whole list before WriteArtFiles runs, so one failed picture
        // means that none is handed over.
        if (!picture || !Encode(picture.get(), &f.bytes)) return ReportFailure("art", path, ERR_ALLOCFAIL, "cannot draw the picture");
        files.push_back(std::move(f));
    }
    return WriteArtFiles(root, files, check, nullptr, differ);
}
