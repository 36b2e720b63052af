// zrdev art make [--root DIR] [--check]: remakes every generated image of a content folder (DIR,
// default "content") from the picture descriptions under DIR/art (files "*.art", and footprint
// grids from "*.pass" files, see MakePassGrid; every folder,
// in sorted order). Each description draws one picture from a few shapes and writes it, relative
// to DIR, as a game image file (".rle", in the description's drawing mode) or as a BMP picture.
// The drawing uses integer arithmetic only, so the bytes are the same on every computer; --check
// compares the files with what would be written and changes nothing. The terrain textures and
// transition masks of DIR/art/terrain/terrain.txt (art_terrain.h) and the sounds of DIR/sound/src
// (art_sounds.h) are made after the images, then the zoom map's terrain art and building outlines
// (art_minimap.h) and the minimap icons of the entities under DIR/assets (zrdev entity icons);
// last the movies of DIR/movies/src (art_movie.h), which fly the game's own view over a game.
//
// A description, one statement per line ("#" starts a comment):
//   image PATH                    the output file (".rle" or ".bmp"), relative to DIR
//   mode hicolor|index|shadow|clouds|player
//   cell W H                      the size of one frame
//   grid COLUMNS ROWS             frames across and down (rows are animation frames)
//   rect X0 Y0 X1 Y1 R G B        shapes, drawn in order into every frame, in cell coordinates;
//   ellipse CX CY RX RY R G B     colours as 8-bit channels
//   ball CX CY RX RY R G B        an ellipse lit from the top left, darker towards its rim
//   glow CX CY RX RY R G B        an ellipse fading from the colour at its centre to black (over
//                                 another glow, the brighter of the two)
//   poly R G B X Y X Y X Y ...    a filled polygon (at least three corners)
//   speckle SEED PERCENT DR DG DB adds (DR, DG, DB) to that percentage of the drawn pixels so far
// A shape may end with "sway A": frame row r moves it A x (0, 1, 0, -1)[r % 4] pixels sideways;
// "bob A": the same wave moves it down; "sink A": row r moves it A x r pixels down. In a grid of
// 8 columns (the 8 directions a figure faces: column c turned c x 45 degrees clockwise from
// facing the viewer), "face A" moves the shape A pixels towards the facing direction (half as far
// up or down the picture, which is seen at a slant), and "thrust A" A x r pixels that way in row r.
// In mode player a shape may end with "player": it is a player area, drawn in the owner's shades.
// The picture is drawn three times, player areas as written in the first and with the colour's
// channels turned (R G B as B G R, then G R B) in the others, so the areas are red, blue and green
// in the three renders; the player-colour builder compares them into a mode-2 image file.
// Everything outside the shapes is the key colour (magenta, the picture's top-left pixel), which
// no shape may use.
#include "art_minimap.h"
#include "art_movie.h"
#include "art_sounds.h"
#include "art_splash.h"
#include "art_conversation.h"
#include "art_bars.h"
#include "art_terrain.h"
#include "commands.h"
#include "messages.h"
#include "statements.h"

#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cmd_art_detail {

namespace fs = std::filesystem;

const char kUsage[] = "usage: zrdev art make [--root DIR] [--check]\n";
constexpr uint32_t kKey24 = 0xFF00FF;
constexpr int kMaxSide = 2048;

struct TShape {
    std::string kind;
    std::vector<int> v;  // the numbers after the kind, as written
    int sway = 0;
    int bob = 0, sink = 0, face = 0, thrust = 0;
    bool player = false;
};

struct TArt {
    std::string image;
    int mode = -1;
    int cellW = 0, cellH = 0, columns = 1, rows = 1;
    std::vector<TShape> shapes;
};

// 24-bit work picture: blue | green << 8 | red << 16, kKey24 where nothing is drawn.
struct TCanvas {
    int w, h;
    std::vector<uint32_t> px;
    std::vector<uint8_t> drawn;
    uint32_t& At(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

uint32_t Pack(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return c(b) | c(g) << 8 | c(r) << 16;
}

// A pseudo-random number of (x, y, seed): the same everywhere.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

bool ParseArt(const std::string& text, TArt* art, std::string* why) {
    const bool read = ForEachStatement(text, [&](int number, const std::string& kind, std::istringstream& words) {
        auto bad = [&](const char* what) {
            *why = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (kind == "image") {
            if (!(words >> art->image)) return bad("image needs a path");
        } else if (kind == "mode") {
            std::string m;
            words >> m;
            art->mode = m == "hicolor" ? ZRIMAGE_HICOLOR : m == "index" ? ZRIMAGE_INDEX : m == "shadow" ? ZRIMAGE_SHADOW
                        : m == "clouds" ? ZRIMAGE_CLOUDS : m == "player" ? ZRIMAGE_PLAYER_COLOR : -1;
            if (art->mode < 0) return bad("mode is hicolor, index, shadow, clouds or player");
        } else if (kind == "cell") {
            if (!(words >> art->cellW >> art->cellH) || art->cellW < 1 || art->cellH < 1) return bad("cell W H");
        } else if (kind == "grid") {
            if (!(words >> art->columns >> art->rows) || art->columns < 1 || art->rows < 1) return bad("grid C R");
        } else {
            static const struct {
                const char* name;
                size_t numbers;  // 0: poly (3 + pairs)
            } kShapes[] = {{"rect", 7}, {"ellipse", 7}, {"ball", 7}, {"glow", 7}, {"poly", 0}, {"speckle", 5}};
            const auto* s = std::find_if(std::begin(kShapes), std::end(kShapes),
                                         [&](const auto& k) { return kind == k.name; });
            if (s == std::end(kShapes)) return bad("unknown statement");
            TShape shape;
            shape.kind = kind;
            std::string word;
            while (words >> word) {
                if (word == "sway") {
                    if (!(words >> shape.sway)) return bad("sway needs a number");
                    continue;
                }
                if (word == "bob" || word == "sink" || word == "face" || word == "thrust") {
                    int& m = word == "bob" ? shape.bob : word == "sink" ? shape.sink : word == "face" ? shape.face : shape.thrust;
                    if (!(words >> m) || m < -256 || m > 256) return bad("bob, sink, face and thrust need a number");
                    continue;
                }
                if (word == "player") {
                    if (art->mode != ZRIMAGE_PLAYER_COLOR) return bad("player areas need mode player");
                    shape.player = true;
                    continue;
                }
                char* end = nullptr;
                const long v = std::strtol(word.c_str(), &end, 10);
                if (*end || v < -4096 || v > 4096) return bad("numbers only");
                shape.v.push_back(static_cast<int>(v));
            }
            const bool poly = s->numbers == 0;
            if (poly ? shape.v.size() < 9 || shape.v.size() % 2 == 0 : shape.v.size() != s->numbers)
                return bad("wrong count of numbers");
            art->shapes.push_back(shape);
        }
        return true;
    });
    if (!read) return false;
    if (art->image.empty() || art->mode < 0 || !art->cellW) {
        *why = "image, mode and cell are needed";
        return false;
    }
    if (art->mode == ZRIMAGE_PLAYER_COLOR && art->image.size() > 4 &&
        art->image.compare(art->image.size() - 4, 4, ".bmp") == 0) {
        *why = "mode player makes an image file, not a BMP picture";
        return false;
    }
    if (art->cellW * art->columns > kMaxSide || art->cellH * art->rows > kMaxSide) {
        *why = "picture larger than 2048 x 2048";
        return false;
    }
    return true;
}

bool InEllipse(int x, int y, int cx, int cy, int rx, int ry, int64_t* d2, int64_t* r2) {
    if (rx < 1 || ry < 1) return false;
    const int64_t dx = x - cx, dy = y - cy;
    *d2 = dx * dx * ry * ry + dy * dy * rx * rx;
    *r2 = int64_t{rx} * rx * ry * ry;
    return *d2 <= *r2;
}

// Even-odd fill at pixel centres.
bool InPolygon(const std::vector<int>& v, int x, int y) {
    bool inside = false;
    const size_t n = (v.size() - 3) / 2;
    const int64_t px = 2 * x + 1, py = 2 * y + 1;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const int64_t xi = 2 * v[3 + 2 * i], yi = 2 * v[4 + 2 * i], xj = 2 * v[3 + 2 * j], yj = 2 * v[4 + 2 * j];
        if ((yi > py) == (yj > py)) continue;
        // px < xi + (xj - xi) (py - yi) / (yj - yi), multiplied out by the divisor's sign.
        const int64_t lhs = (px - xi) * (yj - yi), rhs = (xj - xi) * (py - yi);
        if (yj > yi ? lhs < rhs : lhs > rhs) inside = !inside;
    }
    return inside;
}

// The shape's numbers, with a player area's colour (at `colour`) turned for render 1 (B G R)
// and render 2 (G R B).
std::vector<int> ForRender(const TShape& s, int render) {
    std::vector<int> v = s.v;
    if (!s.player || render == 0) return v;
    const size_t at = s.kind == "poly" ? 0 : 4;
    if (s.kind == "speckle" || v.size() < at + 3) return v;
    const int r = v[at], g = v[at + 1], b = v[at + 2];
    if (render == 1) v[at] = b, v[at + 1] = g, v[at + 2] = r;
    else v[at] = g, v[at + 1] = r, v[at + 2] = b;
    return v;
}

// Draws the shapes into the cell at (ox, oy) for frame row `row`, as render `render` (0 unless
// the picture has player areas).
void DrawCell(const TArt& art, TCanvas* canvas, int ox, int oy, int column, int row, int render) {
    static const int kWave[4] = {0, 1, 0, -1};
    // Facing vectors of the 8 columns in 1/4 pixels, the vertical part halved by the slant.
    static const int kFaceX[8] = {0, -3, -4, -3, 0, 3, 4, 3};
    static const int kFaceY[8] = {2, 1, 0, -1, -2, -1, 0, 1};
    const int f = art.columns == 8 ? column : 0;
    for (const TShape& s : art.shapes) {
        const int toward = art.columns == 8 ? s.face + s.thrust * row : 0;
        const int dx = s.sway * kWave[row % 4] + toward * kFaceX[f] / 4;
        const int dy = s.bob * kWave[row % 4] + s.sink * row + toward * kFaceY[f] / 4;
        const std::vector<int> v = ForRender(s, render);
        for (int y = 0; y < art.cellH; ++y)
            for (int x = 0; x < art.cellW; ++x) {
                uint32_t& p = canvas->At(ox + x, oy + y);
                uint8_t& drawn = canvas->drawn[static_cast<size_t>(oy + y) * canvas->w + ox + x];
                const int sx = x - dx, sy = y - dy;
                int64_t d2 = 0, r2 = 1;
                if (s.kind == "rect") {
                    if (sx >= v[0] && sx <= v[2] && sy >= v[1] && sy <= v[3]) p = Pack(v[4], v[5], v[6]), drawn = 1;
                } else if (s.kind == "ellipse") {
                    if (InEllipse(sx, sy, v[0], v[1], v[2], v[3], &d2, &r2)) p = Pack(v[4], v[5], v[6]), drawn = 1;
                } else if (s.kind == "ball") {
                    if (!InEllipse(sx, sy, v[0], v[1], v[2], v[3], &d2, &r2)) continue;
                    // Light from the top left, and 30 % darker at the rim.
                    const int nx = (sx - v[0]) * 256 / v[2], ny = (sy - v[1]) * 256 / v[3];
                    const int f = 256 - (nx + ny) * 50 / 256 - static_cast<int>(d2 * 77 / r2);
                    p = Pack(v[4] * f / 256, v[5] * f / 256, v[6] * f / 256);
                    drawn = 1;
                } else if (s.kind == "glow") {
                    // Glows that overlap keep the brighter of the two, so their rims do not show.
                    if (!InEllipse(sx, sy, v[0], v[1], v[2], v[3], &d2, &r2)) continue;
                    const int f = static_cast<int>(256 - d2 * 256 / r2);
                    int c[3] = {v[4] * f / 256, v[5] * f / 256, v[6] * f / 256};
                    if (drawn)
                        for (int i = 0; i < 3; ++i) c[i] = std::max(c[i], int(p >> (16 - 8 * i) & 255));
                    p = Pack(c[0], c[1], c[2]);
                    drawn = 1;
                } else if (s.kind == "poly") {
                    std::vector<int> moved = v;
                    for (size_t i = 3; i + 1 < moved.size(); i += 2) moved[i] += dx, moved[i + 1] += dy;
                    if (InPolygon(moved, x, y)) p = Pack(v[0], v[1], v[2]), drawn = 1;
                } else if (s.kind == "speckle") {
                    if (!drawn || static_cast<int>(Hash(ox + x, oy + y, v[0]) % 100) >= v[1]) continue;
                    p = Pack(int(p >> 16 & 255) + v[2], int(p >> 8 & 255) + v[3], int(p & 255) + v[4]);
                }
            }
    }
}

// One render of the description as a picture: 24-bit for indexed and player-colour images,
// else 15-bit; false with an error text.
bool DrawPicture(const TArt& art, int render, CBitmap* picture, std::string* why) {
    TCanvas canvas{art.cellW * art.columns, art.cellH * art.rows, {}, {}};
    canvas.px.assign(static_cast<size_t>(canvas.w) * canvas.h, kKey24);
    canvas.drawn.assign(canvas.px.size(), 0);
    for (int r = 0; r < art.rows; ++r)
        for (int c = 0; c < art.columns; ++c) DrawCell(art, &canvas, c * art.cellW, r * art.cellH, c, r, render);
    // The top-left pixel is the key of every frame.
    canvas.At(0, 0) = kKey24;
    const bool wide = art.mode == ZRIMAGE_INDEX || art.mode == ZRIMAGE_PLAYER_COLOR;
    if (picture->Create(canvas.w, canvas.h, wide ? PIXEL_RGB24 : PIXEL_555, nullptr, 1)) {
        *why = "no memory for the picture";
        return false;
    }
    for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x) {
            const uint32_t p = canvas.At(x, y);
            const uint32_t v = wide ? p : ((p >> 19 & 31) << 10 | (p >> 11 & 31) << 5 | (p >> 3 & 31));
            if ((x || y) && canvas.drawn[static_cast<size_t>(y) * canvas.w + x] &&
                v == (wide ? kKey24 : 0x7C1Fu)) {
                *why = "a shape uses the key colour at " + std::to_string(x) + "," + std::to_string(y);
                return false;
            }
            picture->SetPixel(x, y, v);
        }
    return true;
}

// The file the description makes, or an error text.
bool MakeArt(const TArt& art, std::string* bytes, std::string* why) {
    CBitmap picture;
    if (!DrawPicture(art, 0, &picture, why)) return false;
    CGrowableMemFile out;
    ErrName err = nullptr;
    if (art.mode == ZRIMAGE_PLAYER_COLOR) {
        CBitmap blue, green;
        if (!DrawPicture(art, 1, &blue, why) || !DrawPicture(art, 2, &green, why)) return false;
        CZRRLEImage image;
        err = image.CreatePlayerColFromRenders(&picture, &blue, &green, art.columns, art.rows);
        if (!err) err = image.Save(&out, false);
    } else if (art.image.size() > 4 && art.image.compare(art.image.size() - 4, 4, ".bmp") == 0) {
        err = WriteBitmap(&out, &picture, 0);
    } else {
        CZRRLEImage image;
        err = image.CreateFromBitmap(&picture, art.columns, art.rows, art.mode);
        if (!err) err = image.Save(&out, false);
    }
    if (err) {
        *why = std::string("cannot make the image (") + err + ")";
        return false;
    }
    *bytes = out.Bytes();
    return true;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A footprint description ("*.pass"): "grid PATH" names the output, relative to DIR; each
// "block X0 Y0 X1 Y1" blocks the 16-unit cells from (X0, Y0) to (X1, Y1), map units relative to
// the object's position. The file is the one-bit grid of 2048 x 2048 units that entities name as
// "pass_file", the object's position at its centre (1024, 1024).
bool MakePassGrid(const std::string& text, std::string* path, std::string* bytes, std::string* why) {
    constexpr uint32_t kSide = 2048, kCell = 16, kCells = kSide / kCell, kWordsPerRow = kCells / 32;
    std::vector<uint32_t> words(static_cast<size_t>(kCells) * kWordsPerRow, 0);
    const bool read = ForEachStatement(text, [&](int number, const std::string& kind, std::istringstream& words_in) {
        if (kind == "grid") {
            if (!(words_in >> *path)) return *why = "line " + std::to_string(number) + ": grid needs a path", false;
            return true;
        }
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (kind != "block" || !(words_in >> x0 >> y0 >> x1 >> y1) || x0 > x1 || y0 > y1 || x0 < -1024 || y0 < -1024 ||
            x1 > 1023 || y1 > 1023)
            return *why = "line " + std::to_string(number) + ": block X0 Y0 X1 Y1 within -1024..1023", false;
        for (int y = y0; y <= y1; y += static_cast<int>(kCell))
            for (int x = x0; x <= x1; x += static_cast<int>(kCell)) {
                const uint32_t cx = static_cast<uint32_t>(x + 1024) / kCell, cy = static_cast<uint32_t>(y + 1024) / kCell;
                words[static_cast<size_t>(cy) * kWordsPerRow + cx / 32] |= 1u << (cx % 32);
            }
        return true;
    });
    if (!read) return false;
    if (path->empty()) return *why = "no grid line", false;
    bytes->clear();
    auto put = [bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    bytes->append("DIRG");
    put(kCell);
    put(1);
    put(kSide);
    put(kSide);
    for (uint32_t w : words) put(w);
    return true;
}

int Make(const std::string& root, bool check) {
    const fs::path base(root), sources = base / "art";
    std::error_code ec;
    if (!fs::is_directory(sources, ec) && !fs::is_directory(base / "sound" / "src", ec))
        return ReportFailure("art", sources.string(), ERR_PATHNOTFOUND, "no such folder");
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(sources, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && (it->path().extension() == ".art" || it->path().extension() == ".pass"))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    int differ = 0;
    for (const fs::path& f : files) {
        const std::string name = fs::relative(f, base).generic_string();
        TArt art;
        std::string why, bytes;
        const bool made = f.extension() == ".pass" ? MakePassGrid(ReadAll(f), &art.image, &bytes, &why)
                                                   : ParseArt(ReadAll(f), &art, &why) && MakeArt(art, &bytes, &why);
        if (!made) return ReportFailure("art", name, ERR_INVALIDFORMAT, why.c_str());
        const fs::path out = base / art.image;
        if (art.image.find("..") != std::string::npos || fs::path(art.image).is_absolute())
            return ReportFailure("art", name, ERR_BADPARAMS, "the image path leaves the folder");
        const bool same = fs::exists(out, ec) && ReadAll(out) == bytes;
        if (check) {
            if (!same) {
                std::printf("differs: %s (from %s)\n", art.image.c_str(), name.c_str());
                ++differ;
            }
            continue;
        }
        if (same) {
            std::printf("unchanged: %s\n", art.image.c_str());
            continue;
        }
        fs::create_directories(out.parent_path(), ec);
        std::ofstream o(out, std::ios::binary | std::ios::trunc);
        o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!o.flush()) return ReportFailure("art", art.image, ERR_WRITEFAIL, "cannot write the file");
        std::printf("wrote: %s (%zu bytes)\n", art.image.c_str(), bytes.size());
    }
    if (check) std::printf("%zu images checked, %d differ\n", files.size(), differ);
    int terrainDiffer = 0;
    if (int rc = MakeArtTerrain(base, check, &terrainDiffer)) return rc;
    int soundsDiffer = 0;
    if (int rc = MakeArtSounds(base, check, &soundsDiffer)) return rc;
    // The zoom map's terrain art, masks and building outlines, from the textures and entities.
    int minimapDiffer = 0;
    if (int rc = MakeArtMinimap(base.string(), check, &minimapDiffer)) return rc;
    // The splash pictures.
    int splashDiffer = 0;
    if (int rc = MakeArtSplash(base, check, &splashDiffer)) return rc;
    // The conversation window's backgrounds and the demo speakers' portraits.
    int conversationDiffer = 0;
    if (int rc = MakeArtConversation(base, check, &conversationDiffer)) return rc;
    // The interface bars' buttons, gradient, frames, strips and class icons.
    int barsDiffer = 0;
    if (int rc = MakeArtBars(base, check, &barsDiffer)) return rc;
    // The entities' minimap icons, from the entities and the images just made.
    int32_t icons = 0;
    const int iconsBad = MakeEntityIcons(base.string(), check, &icons);
    std::printf("%d entity icons %s, %d %s\n", icons, check ? "checked" : "made", iconsBad, check ? "differ" : "failed");
    if (!check && iconsBad) return ReportFailure("art", "assets/minimap", ERR_WRITEFAIL, "cannot write the entity icons");
    // The movies, from the game drawn by its own view and the sound descriptions.
    int moviesDiffer = 0;
    if (int rc = MakeArtMovies(base, check, &moviesDiffer)) return rc;
    return check && (differ || terrainDiffer || soundsDiffer || minimapDiffer || splashDiffer || barsDiffer || iconsBad ||
                     conversationDiffer || moviesDiffer) ? 1 : 0;
}

}  // namespace cmd_art_detail

int CmdArt(int argc, char** argv) {
    using namespace cmd_art_detail;
    if (argc < 2 || std::strcmp(argv[1], "make") != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string root = "content";
    bool check = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (!std::strcmp(argv[i], "--check")) {
            check = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    return Make(root, check);
}
