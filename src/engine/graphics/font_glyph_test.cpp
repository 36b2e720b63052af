/*
 * Builds small glyph fonts in memory, loads them and checks measuring, layout, drawing, face
 * selection and refusal of damaged files against hand-computed numbers. Drawing tests paint white
 * text on a black canvas through a memory context, then compare a character picture or single
 * pixels. The tests share the process-wide blend cache, so the fixture destroys it after each one.
 * Damaged fonts are made by overwriting 32-bit fields of a good image, which ties those tests to
 * the file layout the font writer produces.
 */
#include "engine/graphics/font_glyph.h"

#include "engine/core/le.h"
#include "engine/core/resource_loader.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_blend.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/resource_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace font_glyph_test_detail {

using namespace font_test_fonts;

constexpr uint32_t kWhite32 = 0xFFFFFF;

// A black 32-bit bitmap.
std::unique_ptr<CBitmap> Canvas(int w, int h, int type = PIXEL_RGB32) {
    // The fill with 0 matters because the expected blend results assume a black background. In the
    // indexed format entry i is the grey (i, i, i), so a pixel's index can be read directly as its
    // brightness.
    auto b = std::make_unique<CBitmap>();
    CPalette* pal = nullptr;
    if (type == PIXEL_INDEX8) {
        pal = new CPalette;
        pal->SetSize(256);
        for (uint32_t i = 0; i < 256; ++i) {
            const TColor c{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
            pal->SetEntry(i, &c);
        }
    }
    EXPECT_EQ(b->Create(w, h, type, pal, 1), nullptr);
    CMemoryDC(b.get()).FillRect(b->GetBounds(), 0);
    return b;
}

// Rows of the picture: '.' untouched, '#' the full white colour, '1' to '6' the blend levels.
std::vector<std::string> Picture(CBitmap* b) {
    // Only the low byte is read, which is enough for grey results on a 32-bit canvas. Level l over
    // black gives (16 * l * 255 / 7 + 8) / 16 in integer steps: level 5 is 20400 / 7 = 2914, plus
    // 8 is 2922, divided by 16 is 182. A value that fits no level stays '?', so a wrong blend
    // shows up in the picture.
    std::vector<std::string> rows;
    for (int y = 0; y < b->Height(); ++y) {
        std::string row;
        for (int x = 0; x < b->Width(); ++x) {
            const uint32_t v = b->GetPixel(x, y) & 0xFF;
            char c = '?';
            if (v == 0) c = '.';
            else if (v == 255) c = '#';
            else
                for (int l = 1; l < 7; ++l)
                    if (v == static_cast<uint32_t>(((16 * l * 255) / 7 + 8) / 16)) c = static_cast<char>('0' + l);
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<uint8_t> TinyBytes() { return BuildApfFont(TinyFontDesc()); }

class GlyphFontTest : public ::testing::Test {
protected:
    // The eviction test counts cache uses from zero and expects its own colours in the entries, so
    // tables left by an earlier test would break it.
    void TearDown() override { DestroyBlendCache(); }
};


// A width runs from the first glyph's box to the end of the last one, so the first A and the last
// C never count. For "xA" that is 3 (B of x) + 1 (C of x) + 1 (kerning) + 1 (A of 'A') + 3 (B of
// 'A') = 9.
TEST_F(GlyphFontTest, WidthsFollowTheAbcLayout) {
    auto font = TinyFont();
    ASSERT_TRUE(font);
    const struct {
        const char* text;
        int32_t length;
        int32_t width;
    } cases[] = {
        {"", -1, 0},
        {"A", -1, 3},       // one character: its B
        {"C", -1, 1},       // the first character's A is not applied
        {"AB", -1, 7},      // 3 + C 1 + kerning 1 + A 0 + B 2
        {"AC", -1, 7},      // 3 + 1 + 2 + 1
        {"ABC", 2, 7},      // the length cuts the text
        {"Ax", -1, 3 + 1 - 2 + 0 + 3},
        {"xA", -1, 3 + 1 + 1 + 1 + 3},
        {"\xC3\xA9", -1, 4},  // U+00E9 lies in no range: the default character '?'
    };
    for (const auto& c : cases) EXPECT_EQ(GetTextWidth(font.get(), c.text, c.length), c.width) << c.text;
    EXPECT_EQ(GetTextWidth(nullptr, "A", -1), 0);
    EXPECT_EQ(font->LineHeight(), 10);
}

TEST_F(GlyphFontTest, KerningAcrossRangesMovesTheSecondGlyph) {
    auto kerned = TinyFont(true);
    auto plain = TinyFont(false);
    const char16_t text[] = u"Ax";
    // Two characters need three slots, because Layout also writes an entry for the terminator.
    int32_t a[3], b[3], ends[3], classes[3];
    char16_t copy[3];
    ASSERT_TRUE(kerned->Layout(text, 2, copy, nullptr, a, ends, classes, 16));
    ASSERT_TRUE(plain->Layout(text, 2, nullptr, nullptr, b, nullptr, nullptr, 16));
    // With kerning 'x' starts at 3 + 1 - 2 + 0 = 2, without it at 4. The pair is kept with the
    // first character's range although 'x' lives in another one.
    EXPECT_EQ(a[1], b[1] - 2);
    EXPECT_EQ(kerned->GetKerning('A', 'x'), -2.0f);
    EXPECT_EQ(kerned->GetKerning('x', 'A'), 1.0f);
    EXPECT_EQ(kerned->GetKerning('B', 'x'), 0.0f);
    EXPECT_EQ(std::u16string(copy), u"Ax");
    EXPECT_EQ(ends[2], a[2] + 1);  // the last character's C
    EXPECT_EQ(classes[0], 1);
    EXPECT_EQ(classes[2], -1);

    // Layout refuses a count that is not below the capacity; the classes table.
    EXPECT_FALSE(kerned->Layout(text, 2, nullptr, nullptr, nullptr, nullptr, nullptr, 2));
    // The count -1 makes the terminating 0 necessary. U+3000, the ideographic space, must get the
    // same class 2 as the ASCII space.
    const char16_t mixed[] = {u'7', u' ', 0x3000, u'A', 0};
    int32_t cls[5];
    ASSERT_TRUE(kerned->Layout(mixed, -1, nullptr, nullptr, nullptr, nullptr, cls, 8));
    EXPECT_EQ(std::vector<int32_t>(cls, cls + 5), (std::vector<int32_t>{0, 2, 2, 1, -1}));
}

TEST_F(GlyphFontTest, AMissingCharacterIsDrawnAsTheDefault) {
    auto font = TinyFont();
    auto one = Canvas(8, 3);
    auto two = Canvas(8, 3);
    CMemoryDC dc1(one.get()), dc2(two.get());
    DrawFontText(&dc1, font.get(), 1, 3, "\xE2\x82\xAC", -1, kWhite32);  // U+20AC
    DrawFontText(&dc2, font.get(), 1, 3, "?", -1, kWhite32);
    EXPECT_EQ(Picture(one.get()), Picture(two.get()));
    // The pen is at (1, 3) and the box top is -2, so the glyph fills rows 1 and 2 from column 1.
    // The two zero levels in its second row leave the gap.
    EXPECT_EQ(Picture(one.get()), (std::vector<std::string>{"........", ".####...", ".#..#..."}));
    EXPECT_FALSE(font->HasChar(0x20AC));
    EXPECT_TRUE(font->HasChar('y'));
    float abc[3];
    // Unlike HasChar, this lookup falls back to the default character, so B is the 4 of '?'.
    font->GetCharABC(0x20AC, abc);
    EXPECT_EQ(abc[1], 4.0f);
}

TEST_F(GlyphFontTest, DrawsTextWithBlendLevels) {
    // In the picture below, the box of 'x' overlaps the last column of 'A'. The level 0 at the top
    // left of 'x' must leave the pixel of 'A' at column 2 standing.
    auto font = TinyFont();
    auto b = Canvas(12, 3);
    CMemoryDC dc(b.get());
    DrawFontText(&dc, font.get(), 0, 2, "AxyC", -1, kWhite32);
    // A at 0; x at 3 + 1 - 2 = 2, over A's last column; y at 5 + 1 + 1 = 7; C at 9 + 0 + 2 = 11.
    EXPECT_EQ(Picture(b.get()), (std::vector<std::string>{"####...55...", "#.#.#..55..3", "............"}));
}

TEST_F(GlyphFontTest, AClippedGlyphChangesOnlyTheInsideAndCutsRunsExactly) {
    // One glyph 6 x 2 whose runs cross the row end: levels 7 x 4, 2 x 4, 7 x 4.
    TApfFontDesc d = TinyFontDesc();
    // Replaces the '?' glyph, the only one in the first range. Encoded as three runs of four over
    // rows of six pixels, the middle run puts two pixels at the end of row 0 and two at the start
    // of row 1.
    d.faces[0].ranges[0].glyphs[0] = Glyph(0, 6, 0, 6, 2, {7, 7, 7, 7, 2, 2, 2, 2, 7, 7, 7, 7});
    auto font = LoadFontBytes(BuildApfFont(d));
    ASSERT_TRUE(font);
    auto whole = Canvas(8, 2);
    CMemoryDC full(whole.get());
    DrawFontText(&full, font.get(), 1, 2, "?", -1, kWhite32);
    EXPECT_EQ(Picture(whole.get()), (std::vector<std::string>{".####22.", ".22####."}));

    // Clip rectangles include their right and bottom edges. With the left edge at 4, three glyph
    // pixels are hidden in each row; in row 1 these are the last two of the level 2 run and the
    // first of the next run, so the decoder has to split runs to show "###" from column 4.
    const struct {
        TRect16 clip;
        std::vector<std::string> picture;
    } cases[] = {
        {{0, 0, 3, 1}, {".###....", ".22#...."}},    // right half cut
        {{4, 0, 7, 1}, {"....#22.", "....###."}},    // left half cut: runs skipped exactly
        {{0, 1, 7, 1}, {"........", ".22####."}},    // top row cut
        {{2, 0, 5, 0}, {"..###2..", "........"}},    // both sides and the bottom row cut
        {{7, 0, 7, 1}, {"........", "........"}},    // beside the box
    };
    for (const auto& c : cases) {
        auto b = Canvas(8, 2);
        CMemoryDC dc(b.get());
        dc.SetClipRect(c.clip);
        DrawFontText(&dc, font.get(), 1, 2, "?", -1, kWhite32);
        EXPECT_EQ(Picture(b.get()), c.picture) << c.clip.left << "," << c.clip.top;
    }

    // The context's origin moves the text and the clip rectangle with it.
    auto b = Canvas(8, 2);
    CMemoryDC dc(b.get());
    dc.OffsetOrigin(2, 0);
    // With the origin at 2, the clip columns -2 to 1 become 0 to 3 and the pen at -1 becomes 1.
    // That is the first clip case above, so the picture must be the same.
    dc.SetClipRect(TRect16{-2, 0, 1, 1});
    DrawFontText(&dc, font.get(), -1, 2, "?", -1, kWhite32);
    EXPECT_EQ(Picture(b.get()), (std::vector<std::string>{".###....", ".22#...."}));
}

// Expected values are computed per channel. For 5 bits, level 5 is (2480 / 7 + 8) / 16 = 22, and
// multiplying by 0x421 copies it into all three 5-5-5 fields. For 5-6-5, 0x801 fills red and blue,
// while green is rounded in place at bit 5: 1440 + 16 = 1456, masked to 0x5A0, which is 45 of 63.
// The indexed values 0xB0 and 0x68 are 0xB6 and 0x6D with the low three bits cleared.
TEST_F(GlyphFontTest, BlendsOnEveryTargetType) {
    auto font = TinyFont();
    // 'y' is level 5 everywhere, 'C' level 3; white over black.
    const struct {
        int type;
        uint32_t pixel;
        uint32_t level5, level3;
    } cases[] = {
        {PIXEL_555, 0x7FFF, (((16 * 5 * 31) / 7 + 8) / 16) * 0x421u, (((16 * 3 * 31) / 7 + 8) / 16) * 0x421u},
        {PIXEL_565, 0xFFFF, (((16 * 5 * 31) / 7 + 8) / 16) * 0x801u | ((((32 * 5 * 63) / 7 + 16) & 0x7E0)),
         (((16 * 3 * 31) / 7 + 8) / 16) * 0x801u | ((((32 * 3 * 63) / 7 + 16) & 0x7E0))},
        {PIXEL_RGB24, kWhite32, 0xB6B6B6, 0x6D6D6D},
        {PIXEL_INDEX8, 255, 0xB0, 0x68},  // grey palette: the nearest index of the cell corner
    };
    for (const auto& c : cases) {
        auto b = Canvas(6, 2, c.type);
        CMemoryDC dc(b.get());
        DrawFontText(&dc, font.get(), 0, 2, "y", -1, c.pixel);
        // The box of 'C' is one pixel at (3, 0), above the pen at y 1. 'y' covers columns 0 and 1,
        // so column 2 has to stay black.
        DrawFontText(&dc, font.get(), 3, 1, "C", -1, c.pixel);
        EXPECT_EQ(b->GetPixel(0, 0), c.level5) << c.type;  // the first character's A is not applied
        EXPECT_EQ(b->GetPixel(1, 1), c.level5) << c.type;
        EXPECT_EQ(b->GetPixel(3, 0), c.level3) << c.type;
        EXPECT_EQ(b->GetPixel(2, 0), 0u) << c.type;
    }
    // A 5-5-5 pixel with the unused top bit set still blends through the red table.
    auto b = Canvas(3, 2, PIXEL_555);
    // The expected result is the same as over plain black: the top bit must neither disturb the
    // red lookup nor survive in the written pixel.
    b->SetPixel(0, 0, 0x8000);
    CMemoryDC dc(b.get());
    DrawFontText(&dc, font.get(), 0, 2, "y", -1, 0x7FFF);
    EXPECT_EQ(b->GetPixel(0, 0), (((16 * 5 * 31) / 7 + 8) / 16) * 0x421u);
}

TEST_F(GlyphFontTest, TheSeventeenthColourEvictsTheLeastRecentlyUsedTable) {
    auto font = TinyFont();
    auto b = Canvas(4, 2);
    CMemoryDC dc(b.get());
    // Nothing has been drawn yet, so the use counter checked below starts at zero.
    CBlendCache* cache = GetBlendCache();
    // Pixel values 1 to 16: blue 1 to 16.
    for (uint32_t i = 1; i <= 16; ++i) DrawFontText(&dc, font.get(), 0, 2, "B", -1, i);
    // Colour 1 used again: colour 2 is now the least recently used.
    DrawFontText(&dc, font.get(), 0, 2, "B", -1, 1);
    // All sixteen entries are taken by now, so this colour has to push one out. Reusing colour 1
    // just before makes colour 2 the oldest; without that step colour 1 would be the one to go.
    DrawFontText(&dc, font.get(), 0, 2, "B", -1, 17);
    bool hasColour2 = false, hasColour17 = false, hasColour1 = false;
    for (int i = 0; i < kBlendCacheEntries; ++i) {
        // The pixel values 1 to 17 differ only in blue on this canvas, so the blue channel alone
        // identifies an entry.
        hasColour1 |= cache->Entry(i).color.blue == 1;
        hasColour2 |= cache->Entry(i).color.blue == 2;
        hasColour17 |= cache->Entry(i).color.blue == 17;
    }
    EXPECT_TRUE(hasColour1);
    EXPECT_FALSE(hasColour2);
    EXPECT_TRUE(hasColour17);
    // 16 first uses, one reuse of colour 1 and one use of colour 17 make 18.
    EXPECT_EQ(cache->UseCounter(), 18u);
    // Drawing again in the last colour takes the remembered table and leaves the stamps.
    std::vector<uint32_t> stamps;
    for (int i = 0; i < kBlendCacheEntries; ++i) stamps.push_back(cache->Entry(i).stamp);
    DrawFontText(&dc, font.get(), 0, 2, "BB", -1, 17);
    for (int i = 0; i < kBlendCacheEntries; ++i) EXPECT_EQ(cache->Entry(i).stamp, stamps[i]);
    EXPECT_EQ(cache->UseCounter(), 18u);
    // The same colour on another pixel type is another table.
    auto b16 = Canvas(4, 2, PIXEL_555);
    CMemoryDC dc16(b16.get());
    DrawFontText(&dc16, font.get(), 0, 2, "B", -1, 0x7FFF);
    EXPECT_EQ(cache->UseCounter(), 19u);
}

TEST_F(GlyphFontTest, FacesKeysMetricsAndInfo) {
    auto font = TinyFont();
    EXPECT_EQ(font->FaceCount(), 2);
    TFaceQuery q;
    // No face was selected by hand: loading picks directory entry 0, the one with second key 400.
    font->GetFace(&q);
    EXPECT_EQ(q.first, 12.0f);
    EXPECT_EQ(q.second, 400);
    EXPECT_EQ(q.third, 0.0f);
    float m[kGlyphFontMetrics];
    font->GetMetrics(m);
    EXPECT_EQ(m[0], 8.0f);
    EXPECT_EQ(m[13], -3.0f);
    EXPECT_TRUE(font->HasFlags(0x4));
    // The font's flags are 0x5. Mask 0x6 shares bit 0x4 with them but also asks for 0x2, so the
    // answer is true only when every bit of the mask is set.
    EXPECT_FALSE(font->HasFlags(0x6));
    EXPECT_EQ(font->GetDefaultChar(), static_cast<uint32_t>('?'));
    uint32_t size = 0;
    ASSERT_NE(font->GetInfoBlock1(&size), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(font->GetInfoBlock1()), "tiny");
    EXPECT_EQ(font->GetInfoBlock2(), nullptr);

    // The initialiser follows the struct's order first, second, third, while the directory entry
    // in the file stores the third key before the second.
    const TFaceQuery bold{12.0f, 700, 0.0f};
    EXPECT_TRUE(font->HasFace(bold));
    EXPECT_FALSE(font->HasFace(TFaceQuery{12.5f, 700, 0.0f}));
    EXPECT_EQ(font->SelectFace(TFaceQuery{11.0f, 700, 0.0f}), ERR_UNKNOWN);
    ASSERT_EQ(font->SelectFace(bold), nullptr);
    font->GetMetrics(m);
    EXPECT_EQ(m[0], 9.0f);
    EXPECT_FALSE(font->HasChar('A'));  // the bold face holds only '?'
    // 'A' is missing from this face, so the width is that of '?'. After going back to the first
    // face the same text must measure 3 again, which shows that glyph data of one face is not used
    // for another.
    EXPECT_EQ(GetTextWidth(font.get(), "A", -1), 4);
    ASSERT_EQ(font->SelectFace(TFaceQuery{12.0f, 400, 0.0f}), nullptr);
    EXPECT_EQ(GetTextWidth(font.get(), "A", -1), 3);

    float box[4];
    font->GetCharBox('A', box);
    // Right and bottom are inclusive and relative to the pen: 0 to 2 is three columns, -2 to -1
    // two rows above the baseline.
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{0, -2, 2, -1}));
    char16_t out[4];
    EXPECT_EQ(font->CopyText(u"abc", out, 4), out);
    // Four characters are not below a capacity of 4, even though no terminator would be written.
    EXPECT_EQ(font->CopyText(u"abcd", out, 4), nullptr);
}

TEST_F(GlyphFontTest, LongTextsAreNeitherMeasuredNorDrawn) {
    auto font = TinyFont();
    // 2047 is the longest text that is laid out. The limit applies after the length argument has
    // cut the text, so the long string with length 10 still measures.
    const std::string ok(2047, 'A'), tooLong(2048, 'A');
    EXPECT_GT(GetTextWidth(font.get(), ok.c_str(), -1), 0);
    EXPECT_EQ(GetTextWidth(font.get(), tooLong.c_str(), -1), 0);
    EXPECT_GT(GetTextWidth(font.get(), tooLong.c_str(), 10), 0);
    auto b = Canvas(4, 2);
    CMemoryDC dc(b.get());
    DrawFontText(&dc, font.get(), 0, 2, tooLong.c_str(), -1, kWhite32);
    // The top left pixel of 'A' has level 7, so it would be white if anything had been drawn.
    EXPECT_EQ(b->GetPixel(0, 0), 0u);
}

TEST_F(GlyphFontTest, BadFilesAndBadPagesAreRefused) {
    const std::vector<uint8_t> good = TinyBytes();
    // Follows the layout by hand: header byte 28 holds the directory offset, and byte 12 of a
    // directory entry the face block offset. Within the face block the range count follows 14
    // metrics of 4 bytes, at 56, and the range entries start at 60.
    const uint32_t dir = LoadLE32(&good[28]);
    const uint32_t face0 = LoadLE32(&good[dir + 12]);
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        StoreLE32(&b[at], v);
        return b;
    };
    std::vector<uint8_t> badTag = good;
    badTag[3] = 'G';
    // Some values are chosen to wrap in 32 bits. A directory at 0xFFFFFFF0 plus two 20-byte
    // entries would end at 0x18, and 0x40000000 ranges of 16 bytes would come to 0, so a check
    // done in 32-bit arithmetic would accept them.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"tag", badTag},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"header block past the file", patched(4, 0x7FFFFFFF)},
        {"header block below 32", patched(4, 8)},
        {"no faces", patched(24, 0)},
        {"face directory past the header block", patched(28, 0xFFFFFFF0)},
        {"face count overflowing the directory", patched(24, 0x10000000)},
        {"face block past the file", patched(dir + 12, static_cast<uint32_t>(good.size()) - 10)},
        {"face block too small", patched(dir + 16, 12)},
        {"range count past the face block", patched(face0 + 56, 0x40000000)},
    };
    for (const auto& c : refused) EXPECT_EQ(LoadFontBytes(c.bytes), nullptr) << c.what;

    // A page that lies outside the file, or whose tables leave it, makes its characters
    // missing; the other ranges still draw.
    const uint32_t range1 = face0 + 60 + 16;  // 'A' to 'C'
    const uint32_t page1 = LoadLE32(&good[range1]);
    // These fonts still load, because a page is read only when one of its glyphs is needed. A
    // count of 1000 also stretches the range from 'A' (65) over 'y' (121), and 'y' must keep its
    // own width of 2.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } badPages[] = {
        {"page offset", patched(range1, 0xFFFFFF00)},
        {"page size", patched(range1 + 4, 8)},
        {"character count", patched(range1 + 12, 1000)},
        {"kerning table", patched(page1 + 4, 0x20000000)},
        {"bit area", patched(page1 + 12, 0x7FFFFFFF)},
    };
    for (const auto& c : badPages) {
        auto font = LoadFontBytes(c.bytes);
        ASSERT_TRUE(font) << c.what;
        EXPECT_EQ(GetTextWidth(font.get(), "A", -1), 4) << c.what;  // drawn as '?'
        EXPECT_EQ(GetTextWidth(font.get(), "y", -1), 2) << c.what;
    }
    // A glyph whose bits offset leaves the bit area draws nothing and reads nothing.
    auto font = LoadFontBytes(patched(page1 + 16 + 28, 0x7FFFFFF0));
    ASSERT_TRUE(font);
    auto b = Canvas(4, 2);
    CMemoryDC dc(b.get());
    EXPECT_EQ(font->DrawChar(&dc, 0, 2, 'A', kWhite32), nullptr);
    EXPECT_EQ(b->GetPixel(0, 0), 0u);
    // Without a renderer or a glyph, DrawChar fails.
    CABCFont bare;
    EXPECT_EQ(bare.Load(std::make_unique<CGrowableMemFile>(good, FILE_READ)), nullptr);
    EXPECT_EQ(bare.DrawChar(&dc, 0, 2, 'A', kWhite32), ERR_UNKNOWN);
}

TEST_F(GlyphFontTest, LoadsThroughTheResourceChain) {
    CScratchFolder dir;
    const std::vector<uint8_t> bytes = TinyBytes();
    ASSERT_TRUE(dir.WriteFile("tiny.apf", std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(dir.WriteFile("bad.apf", "ABCX"));
    // The loader hooks are global, so they are saved here and put back at the end for the tests
    // that follow.
    const TGraphicsLoaders saved = GetGraphicsLoaders();
    InstallFontLoaders();
    CEngineResourceLoader rl;
    void* obj = nullptr;
    ASSERT_EQ(rl.Load(RES_ABCF_FONT, "tiny.apf", &obj, nullptr), nullptr);
    // CObject is a virtual base of CGlyphFont, so static_cast cannot go down from it. The void
    // pointer is first turned back into a CObject pointer, and ZrCast does the rest.
    CGlyphFont* font = ZrCast<CGlyphFont>(static_cast<CObject*>(obj));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetTextWidth(font, "AB", -1), 7);
    auto b = Canvas(4, 2);
    CMemoryDC dc(b.get());
    EXPECT_EQ(font->DrawChar(&dc, 0, 2, 'B', kWhite32), nullptr);  // it has the renderer
    EXPECT_EQ(b->GetPixel(1, 1), kWhite32);
    // The font keeps its file open while it lives, so it is released before the scratch folder
    // goes out of scope.
    EXPECT_EQ(rl.Free(RES_ABCF_FONT, &obj), nullptr);
    EXPECT_EQ(rl.Load(RES_ABCF_FONT, "bad.apf", &obj, nullptr), ERR_UNKNOWN);
    EXPECT_EQ(rl.Load(RES_ABCF_FONT, "missing.apf", &obj, nullptr), ERR_UNKNOWN);
    EXPECT_EQ(LoadABCFont(nullptr), nullptr);
    SetGraphicsLoaders(saved);
}

TEST_F(GlyphFontTest, AFontHeldOpenByTheCacheLoadsAgainBesideIt) {
    // The cache's font keeps its file open; a window that loads the same font for itself (the
    // editor's status line) gets its own copy.
    CScratchFolder dir;
    const std::vector<uint8_t> bytes = TinyBytes();
    ASSERT_TRUE(dir.WriteFile("tiny.apf", std::string(bytes.begin(), bytes.end())));
    // The caller owns the returned font. Both pointers are declared after the folder and are
    // therefore destroyed before it.
    std::unique_ptr<CABCFont> first(LoadABCFont("tiny.apf"));
    ASSERT_NE(first, nullptr);
    std::unique_ptr<CABCFont> second(LoadABCFont("tiny.apf"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetTextWidth(second.get(), "AB", -1), GetTextWidth(first.get(), "AB", -1));
}

}  // namespace font_glyph_test_detail
