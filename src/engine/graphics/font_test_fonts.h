// font_test_fonts.h -- the tiny fonts the graphics tests draw with (tests only).
//
// The glyph font has three ranges: '?' (the default character), 'A' to 'C' and 'x' to 'y';
// the pair ('A', 'x') kerns by -2 and is stored in the page of 'A', so it crosses ranges.
// Metrics 0 and 4 are 8 and 2: lines are 10 pixels high. Boxes sit above the pen (top -2).
#pragma once

#include "engine/files/mem_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/font_writer.h"

#include <memory>

namespace font_test_fonts {

inline TApfGlyphDesc Glyph(int32_t a, int32_t b, int32_t c, int32_t w, int32_t h, std::vector<uint8_t> levels) {
    TApfGlyphDesc g;
    g.a = a;
    g.b = b;
    g.c = c;
    g.left = 0;
    g.top = -h;
    g.right = w - 1;
    g.bottom = -1;
    g.levels = std::move(levels);
    return g;
}

inline TApfFontDesc TinyFontDesc(bool kerning = true) {
    TApfFontDesc d;
    d.defaultChar = '?';
    d.flags = 0x5;
    d.info1 = "tiny";
    TApfFaceDesc face;
    face.firstKey = 12;
    face.secondKey = 400;
    face.thirdKey = 0;
    face.metrics[0] = 8;
    face.metrics[4] = 2;
    face.metrics[13] = -3;
    TApfRangeDesc q;
    q.first = '?';
    q.glyphs = {Glyph(0, 4, 0, 4, 2, {7, 7, 7, 7, 7, 0, 0, 7})};
    TApfRangeDesc abc;
    abc.first = 'A';
    abc.glyphs = {Glyph(1, 3, 1, 3, 2, {7, 7, 7, 7, 0, 7}), Glyph(0, 2, 0, 2, 2, {7, 7, 7, 7}),
                  Glyph(2, 1, 2, 1, 1, {3})};
    TApfRangeDesc xy;
    xy.first = 'x';
    xy.glyphs = {Glyph(0, 3, 1, 3, 2, {0, 7, 0, 7, 0, 7}), Glyph(1, 2, 0, 2, 2, {5, 5, 5, 5})};
    if (kerning) {
        abc.kerning = {{'A', 'x', -2}, {'A', 'B', 1}};
        xy.kerning = {{'x', 'A', 1}};
    }
    face.ranges = {q, abc, xy};
    d.faces.push_back(face);
    // A second face with other keys and a single range.
    TApfFaceDesc bold = face;
    bold.secondKey = 700;
    bold.metrics[0] = 9;
    bold.ranges = {q};
    d.faces.push_back(bold);
    return d;
}

// A loaded font over the bytes, with the shared renderer; null when the bytes do not load.
inline std::unique_ptr<CABCFont> LoadFontBytes(const std::vector<uint8_t>& bytes) {
    auto font = std::make_unique<CABCFont>();
    if (font->Load(std::make_unique<CGrowableMemFile>(bytes, FILE_READ))) return nullptr;
    font->SetRenderer(GetGlyphRenderer());
    return font;
}

inline std::unique_ptr<CABCFont> TinyFont(bool kerning = true) { return LoadFontBytes(BuildApfFont(TinyFontDesc(kerning))); }

}  // namespace font_test_fonts
