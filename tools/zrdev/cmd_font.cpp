// zrdev font make: writes the demo fonts from the 5 x 7 pixel letters drawn below (our own
// drawing of the printable ASCII characters): a glyph font with a regular and a bold face, soft
// corners as blend levels and a few kerning pairs ("zr7.apf"), a bitmap font whose sheet holds
// each letter with a shadow in the second text colour ("zr7.fnt") and an SFNT font ("zr7s.fnt").
// The same bytes on every run, so the files under content/ can be checked against the tool.
// "--default DIR" writes the glyph font as the program's default font and as the developers'
// dialog editor's button font (the language's fonts folder, content/local/english/fonts).
#include "commands.h"
#include "messages.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_writer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace cmd_font_detail {

// The file name under which the program loads its default font ("fonts/" of the language).
const char kDefaultFontName[] = "Tahoma16b.apf";
// The editor's tree font and the dialog editor's "Create" button font, beside the default one.
const char kEditorTreeFontName[] = "tahoma13b.apf";
const char kEditorButtonFontName[] = "Tahoma14b.apf";

constexpr int kRows = 7;
constexpr int kCols = 5;
constexpr int kFirst = 32;
constexpr int kCount = 95;  // ' ' to '~'

// One glyph per printable character from ' ': seven rows of five, '#' lit, separated by '/'.
const char* const kLetters[kCount] = {
    "...../...../...../...../...../...../.....", "..#../..#../..#../..#../..#../...../..#..",
    ".#.#./.#.#./...../...../...../...../.....", ".#.#./.#.#./#####/.#.#./#####/.#.#./.#.#.",
    "..#../.####/#.#../.###./..#.#/####./..#..", "##.../##..#/...#./..#../.#.../#..##/...##",
    ".##../#..#./#.#../.#.../#.#.#/#..#./.##.#", "..#../..#../...../...../...../...../.....",
    "...#./..#../.#.../.#.../.#.../..#../...#.", ".#.../..#../...#./...#./...#./..#../.#...",
    "...../..#../#.#.#/.###./#.#.#/..#../.....", "...../..#../..#../#####/..#../..#../.....",
    "...../...../...../...../.##../..#../.#...", "...../...../...../#####/...../...../.....",
    "...../...../...../...../...../.##../.##..", "...../....#/...#./..#../.#.../#..../.....",
    ".###./#...#/#..##/#.#.#/##..#/#...#/.###.", "..#../.##../..#../..#../..#../..#../.###.",
    ".###./#...#/....#/...#./..#../.#.../#####", "#####/...#./..#../...#./....#/#...#/.###.",
    "...#./..##./.#.#./#..#./#####/...#./...#.", "#####/#..../####./....#/....#/#...#/.###.",
    "..##./.#.../#..../####./#...#/#...#/.###.", "#####/....#/...#./..#../.#.../.#.../.#...",
    ".###./#...#/#...#/.###./#...#/#...#/.###.", ".###./#...#/#...#/.####/....#/...#./.##..",
    "...../.##../.##../...../.##../.##../.....", "...../.##../.##../...../.##../..#../.#...",
    "...#./..#../.#.../#..../.#.../..#../...#.", "...../...../#####/...../#####/...../.....",
    ".#.../..#../...#./....#/...#./..#../.#...", ".###./#...#/....#/...#./..#../...../..#..",
    ".###./#...#/....#/.##.#/#.#.#/#.#.#/.###.", ".###./#...#/#...#/#####/#...#/#...#/#...#",
    "####./#...#/#...#/####./#...#/#...#/####.", ".###./#...#/#..../#..../#..../#...#/.###.",
    "###../#..#./#...#/#...#/#...#/#..#./###..", "#####/#..../#..../####./#..../#..../#####",
    "#####/#..../#..../####./#..../#..../#....", ".###./#...#/#..../#.###/#...#/#...#/.####",
    "#...#/#...#/#...#/#####/#...#/#...#/#...#", ".###./..#../..#../..#../..#../..#../.###.",
    "..###/...#./...#./...#./...#./#..#./.##..", "#...#/#..#./#.#../##.../#.#../#..#./#...#",
    "#..../#..../#..../#..../#..../#..../#####", "#...#/##.##/#.#.#/#.#.#/#...#/#...#/#...#",
    "#...#/#...#/##..#/#.#.#/#..##/#...#/#...#", ".###./#...#/#...#/#...#/#...#/#...#/.###.",
    "####./#...#/#...#/####./#..../#..../#....", ".###./#...#/#...#/#...#/#.#.#/#..#./.##.#",
    "####./#...#/#...#/####./#.#../#..#./#...#", ".####/#..../#..../.###./....#/....#/####.",
    "#####/..#../..#../..#../..#../..#../..#..", "#...#/#...#/#...#/#...#/#...#/#...#/.###.",
    "#...#/#...#/#...#/#...#/#...#/.#.#./..#..", "#...#/#...#/#...#/#.#.#/#.#.#/#.#.#/.#.#.",
    "#...#/#...#/.#.#./..#../.#.#./#...#/#...#", "#...#/#...#/#...#/.#.#./..#../..#../..#..",
    "#####/....#/...#./..#../.#.../#..../#####", ".###./.#.../.#.../.#.../.#.../.#.../.###.",
    "...../#..../.#.../..#../...#./....#/.....", ".###./...#./...#./...#./...#./...#./.###.",
    "..#../.#.#./#...#/...../...../...../.....", "...../...../...../...../...../...../#####",
    ".#.../..#../...#./...../...../...../.....", "...../...../.###./....#/.####/#...#/.####",
    "#..../#..../#.##./##..#/#...#/#...#/####.", "...../...../.###./#..../#..../#...#/.###.",
    "....#/....#/.##.#/#..##/#...#/#...#/.####", "...../...../.###./#...#/#####/#..../.###.",
    "..##./.#..#/.#.../###../.#.../.#.../.#...", "...../.####/#...#/#...#/.####/....#/.###.",
    "#..../#..../#.##./##..#/#...#/#...#/#...#", "..#../...../.##../..#../..#../..#../.###.",
    "...#./...../..##./...#./...#./#..#./.##..", "#..../#..../#..#./#.#../##.../#.#../#..#.",
    ".##../..#../..#../..#../..#../..#../.###.", "...../...../##.#./#.#.#/#.#.#/#...#/#...#",
    "...../...../#.##./##..#/#...#/#...#/#...#", "...../...../.###./#...#/#...#/#...#/.###.",
    "...../...../####./#...#/####./#..../#....", "...../...../.##.#/#..##/.####/....#/....#",
    "...../...../#.##./##..#/#..../#..../#....", "...../...../.###./#..../.###./....#/####.",
    ".#.../.#.../###../.#.../.#.../.#..#/..##.", "...../...../#...#/#...#/#...#/#..##/.##.#",
    "...../...../#...#/#...#/#...#/.#.#./..#..", "...../...../#...#/#...#/#.#.#/#.#.#/.#.#.",
    "...../...../#...#/.#.#./..#../.#.#./#...#", "...../...../#...#/#...#/.####/....#/.###.",
    "...../...../#####/...#./..#../.#.../#####", "...#./..#../..#../.#.../..#../..#../...#.",
    "..#../..#../..#../..#../..#../..#../..#..", ".#.../..#../..#../...#./..#../..#../.#...",
    "...../...../.#.../#.#.#/...#./...../.....",
};

constexpr int kSpaceWidth = 3;
constexpr int kTop = 1;          // glyph rows start one pixel below the line's top
constexpr int kAscent = 8;       // metrics 0 + 4: lines of 10 pixels
constexpr int kDescent = 2;
constexpr int kCellHeight = 8;   // bitmap fonts: one blank row under the letters

// The lit pixels of a glyph trimmed to its used columns; bold letters are one pixel wider.
struct TPixels {
    int width = 0;
    std::vector<uint8_t> lit;  // width x kRows
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < kRows && lit[y * width + x]; }
};

TPixels Letter(int index, bool bold) {
    const char* s = kLetters[index];
    int first = kCols, last = -1;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x)
            if (s[y * (kCols + 1) + x] == '#') {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    TPixels p;
    if (last < 0) return p;  // the space
    p.width = last - first + 1 + (bold ? 1 : 0);
    p.lit.assign(static_cast<size_t>(p.width) * kRows, 0);
    for (int y = 0; y < kRows; ++y)
        for (int x = first; x <= last; ++x)
            if (s[y * (kCols + 1) + x] == '#') {
                p.lit[y * p.width + x - first] = 1;
                if (bold) p.lit[y * p.width + x - first + 1] = 1;
            }
    return p;
}

// Lit pixels at full coverage; an empty pixel in the inner corner of two lit neighbours at a
// quarter and a half, so diagonals look less jagged.
std::vector<uint8_t> Levels(const TPixels& p) {
    std::vector<uint8_t> levels(p.lit.size(), 0);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (p.At(x, y)) {
                levels[y * p.width + x] = 7;
                continue;
            }
            const int corners = (p.At(x - 1, y) && p.At(x, y - 1)) + (p.At(x + 1, y) && p.At(x, y - 1)) +
                                (p.At(x - 1, y) && p.At(x, y + 1)) + (p.At(x + 1, y) && p.At(x, y + 1));
            levels[y * p.width + x] = static_cast<uint8_t>(corners == 0 ? 0 : corners == 1 ? 2 : 3);
        }
    return levels;
}

TApfFaceDesc Face(bool bold) {
    TApfFaceDesc face;
    face.firstKey = 7;
    face.secondKey = bold ? 700 : 400;
    face.metrics[0] = kAscent;
    face.metrics[4] = kDescent;
    TApfRangeDesc range;
    range.first = kFirst;
    for (int i = 0; i < kCount; ++i) {
        const TPixels p = Letter(i, bold);
        TApfGlyphDesc g;
        g.c = 1;
        if (!p.width) {
            g.b = kSpaceWidth;
        } else {
            g.b = p.width;
            g.right = p.width - 1;
            g.top = kTop;
            g.bottom = kTop + kRows - 1;
            g.levels = Levels(p);
        }
        range.glyphs.push_back(g);
    }
    const char* pairs[] = {"AV", "VA", "AT", "TA", "To", "Ta", "LT", "Yo", "F.", "P."};
    for (const char* pair : pairs)
        range.kerning.push_back(TApfKernPair{static_cast<uint8_t>(pair[0]), static_cast<uint8_t>(pair[1]), -1});
    face.ranges.push_back(range);
    return face;
}

std::vector<uint8_t> GlyphFont() {
    TApfFontDesc d;
    d.defaultChar = '?';
    d.info1 = "zr7: the demo UI font, 5 x 7 letters drawn for this game";
    d.faces = {Face(false), Face(true)};
    return BuildApfFont(d);
}

// Widths: the letter and one pixel of gap; cells: code - 32.
TBitmapFontDesc BitmapDesc() {
    TBitmapFontDesc d;
    d.height = kCellHeight;
    d.boxWidth = kCols + 1;
    d.lineGap = kDescent;
    d.cellCount = kCount;
    for (int i = 0; i < kCount; ++i) {
        const TPixels p = Letter(i, false);
        d.widths[kFirst + i] = static_cast<uint8_t>((p.width ? p.width : kSpaceWidth) + 1);
        d.cells[kFirst + i] = static_cast<uint8_t>(i);
    }
    for (int c = 0; c < 256; ++c)
        if (c < kFirst || c >= kFirst + kCount) d.cells[c] = 255;  // no cell: not drawn
    return d;
}

// Sheet indices: 0 the key, 1 the letter, 2 its shadow one pixel right and down.
ErrName BitmapFont(std::vector<uint8_t>* out) {
    CBitmap sheet;
    auto* pal = new CPalette;
    if (ErrName err = pal->SetSize(3)) {
        delete pal;
        return err;
    }
    const TColor colours[3] = {{255, 0, 255, 0}, {255, 255, 255, 0}, {40, 40, 40, 0}};
    for (uint32_t i = 0; i < 3; ++i) pal->SetEntry(i, &colours[i]);
    if (ErrName err = sheet.Create(kCols + 2, kCellHeight * kCount, PIXEL_INDEX8, pal, 1)) return err;
    for (int y = 0; y < sheet.Height(); ++y)
        for (int x = 0; x < sheet.Width(); ++x) sheet.SetPixel(x, y, 0);
    for (int i = 0; i < kCount; ++i) {
        const TPixels p = Letter(i, false);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.At(x, y)) {
                    sheet.SetPixel(x, i * kCellHeight + y, 1);
                    if (!p.At(x + 1, y + 1)) sheet.SetPixel(x + 1, i * kCellHeight + y + 1, 2);
                }
    }
    // A shadow pixel may have covered a later letter pixel of the same glyph: letters win.
    for (int i = 0; i < kCount; ++i) {
        const TPixels p = Letter(i, false);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.At(x, y)) sheet.SetPixel(x, i * kCellHeight + y, 1);
    }
    *out = BuildBmpFont(BitmapDesc(), &sheet);
    return nullptr;
}

std::vector<uint8_t> SFont() {
    const TBitmapFontDesc d = BitmapDesc();
    std::vector<std::vector<uint8_t>> masks(256);
    for (int i = 0; i < kCount; ++i) {
        const TPixels p = Letter(i, false);
        const int w = d.widths[kFirst + i];
        masks[kFirst + i].assign(static_cast<size_t>(w) * kCellHeight, 0);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < p.width; ++x) masks[kFirst + i][y * w + x] = p.At(x, y);
    }
    return BuildSFont(d, masks);
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace cmd_font_detail

int CmdFont(int argc, char** argv) {
    using namespace cmd_font_detail;
    const bool program = argc == 4 && std::string(argv[1]) == "make" && std::string(argv[2]) == "--default";
    if (!program && (argc != 3 || std::string(argv[1]) != "make")) {
        std::fprintf(stderr, "usage: zrdev font make DIR\n       zrdev font make --default DIR\n");
        return 2;
    }
    if (program) {
        // The program's default font and the editor's fonts: the glyph font under the names the
        // program loads.
        for (const char* name : {kDefaultFontName, kEditorTreeFontName, kEditorButtonFontName}) {
            const std::string path = std::string(argv[3]) + "/" + name;
            if (!Write(path, GlyphFont())) return ReportFailure("font", path, ERR_WRITEFAIL);
        }
        std::printf("wrote %s, %s and %s\n", kDefaultFontName, kEditorTreeFontName, kEditorButtonFontName);
        return 0;
    }
    const std::string dir = argv[2];
    std::vector<uint8_t> bitmapFont;
    if (ErrName err = BitmapFont(&bitmapFont)) return ReportFailure("font", "zr7.fnt", err);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"zr7.apf", GlyphFont()}, {"zr7.fnt", bitmapFont}, {"zr7s.fnt", SFont()}};
    for (const auto& f : files)
        if (!Write(dir + "/" + f.name, f.bytes)) return ReportFailure("font", dir + "/" + f.name, ERR_WRITEFAIL);
    std::printf("wrote zr7.apf, zr7.fnt and zr7s.fnt\n");
    return 0;
}
