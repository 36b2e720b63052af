/*
 * Checks line breaking, measuring, alignment and font switching against fonts built in memory,
 * whose glyph sizes are simple enough to work out by hand. Measuring tests call the functions
 * without a context and compare sizes. Drawing tests paint onto a black bitmap and compare pixel
 * rows turned into strings. The expected numbers all follow from the glyph widths set in WrapFont
 * and the 4 pixels the layout takes off the rectangle's width.
 */
#include "engine/graphics/wrapped_text.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_blend.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/memory_dc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrapped_text_test_detail {

using namespace font_test_fonts;

// Letters 'a' to 'e': A 0, B `width`, C 1, a full-width bar `level` in the line's top row.
// The space: B 2, no box. Lines are 6 high; unknown characters are drawn as 'a'.
std::unique_ptr<CABCFont> WrapFont(int32_t width, uint8_t level) {
    TApfFontDesc d;
    d.defaultChar = 'a';
    TApfFaceDesc face;
    // The line height is the sum of these two metrics, 5 + 1 = 6, so every expected height is a
    // multiple of 6.
    face.metrics[0] = 5;
    face.metrics[4] = 1;
    TApfRangeDesc space;
    space.first = ' ';
    TApfGlyphDesc blank;
    // The space has neither A nor C, so it takes exactly 2 pixels. Together with the letters' C of
    // 1, "ab cd" is 3 + 1 + 3 + 1 + 2 + 3 + 1 + 3 = 17 wide.
    blank.b = 2;
    space.glyphs = {blank};
    TApfRangeDesc letters;
    letters.first = 'a';
    for (int i = 0; i < 5; ++i) {
        TApfGlyphDesc g;
        g.b = width;
        g.c = 1;
        g.left = 0;
        g.top = 0;
        // The box edges are inclusive: a width of 3 gives columns 0 to 2 and needs three levels,
        // one for each pixel of the single row.
        g.right = width - 1;
        g.bottom = 0;
        g.levels.assign(static_cast<size_t>(width), level);
        letters.glyphs.push_back(g);
    }
    face.ranges = {space, letters};
    d.faces = {face};
    return LoadFontBytes(BuildApfFont(d));
}

// The default height of 200 leaves room for far more lines than these texts have, so the bottom
// edge matters only where a test sets its own height.
TRect16 Box(int width, int height = 200) {
    return TRect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)};
}

TSize16 Measure(CGlyphFont* font, const std::u16string& text, int rectWidth, bool newlines = true, bool wrap = true,
                int rectHeight = 200) {
    TSize16 size;
    // Starts from a size no layout returns here, so a call that failed to write its result would
    // show up as -1.
    size.width = size.height = -1;
    // The null context means measuring only, so the two pixel values of 0 are not used.
    DrawTextWrapped(Box(rectWidth, rectHeight), &size, font, text.c_str(), -1, nullptr, 0, 0, false, false, newlines,
                    wrap);
    return size;
}

std::vector<std::string> Rows(CBitmap* b, int rows) {
    std::vector<std::string> out;
    for (int y = 0; y < rows; ++y) {
        std::string r;
        for (int x = 0; x < b->Width(); ++x) {
            const uint32_t v = b->GetPixel(x, y);
            // Black is untouched canvas, white is text at full level, and blue is the background
            // the tests use. Anything else, such as a glyph blended at a lower level, becomes '+'.
            r += v == 0 ? '.' : v == 0xFFFFFF ? '#' : v == 0x0000FF ? 'b' : '+';
        }
        out.push_back(r);
    }
    return out;
}

std::unique_ptr<CBitmap> Canvas(int w, int h) {
    auto b = std::make_unique<CBitmap>();
    // Create answers null on success. A failure is reported here, but the helper carries on, as
    // EXPECT does not stop the test.
    EXPECT_EQ(b->Create(w, h, PIXEL_RGB32, nullptr, 1), nullptr);
    // Rows reads 0 as untouched, so the bitmap must be cleared before anything is drawn on it.
    CMemoryDC(b.get()).FillRect(b->GetBounds(), 0);
    return b;
}


TEST(WrappedText, MeasuresLines) {
    auto font = WrapFont(3, 7);
    // Glyphs: "ab cd ef" places a 0-3, b 4-7, space 8-10, c 10-13, d 14-17, space 18-20, e 20-23.
    const struct {
        const char* what;
        std::u16string text;
        int rectWidth;
        bool newlines, wrap;
        int16_t width, height;
    } cases[] = {
        {"three words, room for two", u"ab cd ef", 22, true, true, 17, 12},
        {"the space fits, the third word does not", u"ab cd ef", 24, true, true, 17, 12},
        {"all fit", u"ab cd ef", 40, true, true, 27, 6},  // "f" is no letter here: drawn as 'a'
        {"without wrap the line is cut inside a word", u"ab cd ef", 22, true, false, 17, 12},
        {"a word longer than the width breaks inside", u"aaaaaaaa", 22, true, true, 15, 12},
        {"at least one character a line", u"aa", 3, true, true, 3, 12},
        {"newlines clear: a line feed is a character", u"a\nb", 40, false, true, 11, 6},
        {"an empty paragraph is a line", u"a\n\nb", 40, true, true, 3, 18},
        {"spaces at a line start are skipped", u"ab   cd", 13, true, true, 7, 12},
        {"leading spaces of a paragraph stay", u"  a", 40, true, true, 7, 6},
    };
    for (const auto& c : cases) {
        const TSize16 s = Measure(font.get(), c.text, c.rectWidth, c.newlines, c.wrap);
        EXPECT_EQ(s.width, c.width) << c.what;
        EXPECT_EQ(s.height, c.height) << c.what;
    }
    // Paragraphs whose top lies below the rectangle are not laid out.
    EXPECT_EQ(Measure(font.get(), u"a\nb\nc", 40, true, true, 7).height, 12);
    // Nothing for no text, no font, no characters or an empty rectangle.
    TSize16 s{5, 5};
    // The size goes in as 5 by 5, so a sum of 0 proves that it was cleared and not merely left
    // alone. It is set again before each of the following calls for the same reason.
    DrawTextWrapped(Box(40), &s, font.get(), u"", -1, nullptr, 0, 0, false, false, true, true);
    EXPECT_EQ(s.width + s.height, 0);
    s = TSize16{5, 5};
    DrawTextWrapped(Box(40), &s, nullptr, u"a", -1, nullptr, 0, 0, false, false, true, true);
    EXPECT_EQ(s.width + s.height, 0);
    s = TSize16{5, 5};
    // Right 4 lies left of left 5, which makes the rectangle empty although its height is fine.
    DrawTextWrapped(TRect16{5, 0, 4, 10}, &s, font.get(), u"a", -1, nullptr, 0, 0, false, false, true, true);
    EXPECT_EQ(s.width + s.height, 0);
    // The explicit length of 1 stops after 'a', so the width is one glyph and not the 11 of the
    // whole text.
    DrawTextWrapped(Box(40), &s, font.get(), u"abc", 1, nullptr, 0, 0, false, false, true, true);
    EXPECT_EQ(s.width, 3);
    DestroyBlendCache();
}

TEST(WrappedText, DrawsAlignedLinesWithBackground) {
    auto font = WrapFont(3, 7);
    // The box is 22 wide, which leaves 18 for text. The lines end at 17 and 7, so right alignment
    // shifts them by 1 and 11. Centring shifts them by 17's (18 - 17) / 2 = 0 and 7's (18 - 7) / 2
    // = 5.
    const struct {
        const char* what;
        std::u16string text;
        bool centre, right;
        uint32_t back;
        std::vector<std::string> rows;  // rows 0 and 6: the tops of the two lines
    } cases[] = {
        {"left", u"ab cd ef", false, false, 0xFFFFFFFF, {"###.###...###.###.....", "###.###..............."}},
        {"right", u"ab cd ef", false, true, 0xFFFFFFFF, {".###.###...###.###....", "...........###.###...."}},
        {"centred", u"ab cd ef", true, false, 0xFFFFFFFF, {"###.###...###.###.....", ".....###.###.........."}},
        {"background", u"ab", false, false, 0x0000FF, {"###b###...............", "......................"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh canvas, since pixels from the previous one would show up in the
        // compared rows.
        auto b = Canvas(22, 12);
        CMemoryDC dc(b.get());
        TSize16 size;
        DrawTextWrapped(Box(22, 12), &size, font.get(), c.text.c_str(), -1, &dc, 0xFFFFFF, c.back, c.centre, c.right,
                        true, true);
        const std::vector<std::string> rows = Rows(b.get(), 12);
        EXPECT_EQ((std::vector<std::string>{rows[0], rows[6]}), c.rows) << c.what;
        // The fill covers "ab" from 0 to 6, including the gap between the letters, and must reach
        // down to row 5, the last row of the first line.
        if (c.back != 0xFFFFFFFF) {
            EXPECT_EQ(rows[1], "bbbbbbb...............") << c.what;  // one line high behind the glyphs
            EXPECT_EQ(rows[5], "bbbbbbb...............") << c.what;
        }
    }
    DestroyBlendCache();
}

TEST(WrappedText, CentringIgnoresSurroundingSpaces) {
    auto font = WrapFont(3, 7);
    auto spaced = Canvas(30, 6), plain = Canvas(30, 6);
    CMemoryDC dc1(spaced.get()), dc2(plain.get());
    // The two leading spaces take 4 pixels, so the line is shifted by 5 and 'a' lands at 9, just
    // where it does without spaces.
    DrawTextWrapped(Box(30, 6), nullptr, font.get(), u"  ab  ", -1, &dc1, 0xFFFFFF, 0xFFFFFFFF, true, false, true, true);
    DrawTextWrapped(Box(30, 6), nullptr, font.get(), u"ab", -1, &dc2, 0xFFFFFF, 0xFFFFFFFF, true, false, true, true);
    EXPECT_EQ(Rows(spaced.get(), 1), Rows(plain.get(), 1));
    EXPECT_EQ(Rows(plain.get(), 1)[0], ".........###.###..............");  // (26 - 7) / 2 = 9
    DestroyBlendCache();
}

TEST(WrappedText, TwoFontsSwitchAtTheMarker) {
    auto font = WrapFont(3, 7);
    // Differs from `font` in both width and level, so the switch can be seen in the measured size
    // and in the drawn pixels.
    auto bold = WrapFont(5, 4);
    TSize16 size;
    // The marker is the character with value 2, so the array is written out by hand with its own
    // terminator.
    const char16_t text[] = {u'a', 2, u'a', 0};
    DrawTextWrapped2(Box(40), &size, font.get(), bold.get(), 2, text, -1, nullptr, 0, 0, false, false, true);
    EXPECT_EQ(size.width, 9);  // a 0-3, then the bold a from 3 + C 1 = 4 to 9; the marker adds nothing
    EXPECT_EQ(size.height, 6);
    auto b = Canvas(12, 6);
    CMemoryDC dc(b.get());
    // The box is wider than the canvas on purpose: 14 leaves 10 for text, enough for the 9 pixels
    // needed. A box of 12 would leave 8 and push the second letter onto another line.
    DrawTextWrapped2(Box(14, 6), nullptr, font.get(), bold.get(), 2, text, -1, &dc, 0xFFFFFF, 0xFFFFFFFF, false, false,
                     true);
    // Three full pixels, the C gap of 1, then five pixels at the lower level, which blend to a
    // shade between black and white.
    EXPECT_EQ(Rows(b.get(), 1)[0], "###.+++++...");
    // The state carries over a line feed; line feeds always break.
    const char16_t two[] = {2, u'a', u'\n', u'a', 0};
    DrawTextWrapped2(Box(40), &size, font.get(), bold.get(), 2, two, -1, nullptr, 0, 0, false, false, true);
    EXPECT_EQ(size.width, 5);
    // Two lines of 6, although this form takes no newlines argument.
    EXPECT_EQ(size.height, 12);
    DestroyBlendCache();
}

}  // namespace wrapped_text_test_detail
