/*
 * Checks measuring, drawing, loading and saving of both bitmap font kinds on tiny hand-made fonts.
 * The helpers build font bytes in memory and pass them through Load, draw into small zeroed
 * bitmaps, and turn the pixels into strings of '.', '1' and '2' to compare with the expected
 * picture. Later cases patch fields of a good SFNT file to reach the refusals in Load, and the
 * last test goes through the resource loader.
 */
#include "engine/graphics/font_bitmap.h"

#include "engine/core/le.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mem_file.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/font_writer.h"
#include "engine/graphics/memory_dc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace font_bitmap_test_detail {

constexpr uint32_t kRed555 = 0x7C00;
constexpr uint32_t kBlue555 = 0x001F;

// 'a' (width 3) in cell 0 and 'b' (width 4) in cell 1 of a 4 x 4 sheet; 'c' names cell 5,
// beyond the two cells. Sheet index 0 is the key.
TBitmapFontDesc SheetDesc() {
    TBitmapFontDesc d;
    d.height = 2;
    d.boxWidth = 4;
    d.spacing = 1;
    d.cellCount = 2;
    d.widths['a'] = 3;
    d.widths['b'] = 4;
    d.widths['c'] = 3;
    d.cells['b'] = 1;
    d.cells['c'] = 5;
    return d;
}

std::unique_ptr<CBitmap> Sheet() {
    auto sheet = std::make_unique<CBitmap>();
    auto* pal = new CPalette;
    pal->SetSize(3);
    for (uint32_t i = 0; i < 3; ++i) {
        const TColor c{static_cast<uint8_t>(i * 40), 0, 0, 0};
        pal->SetEntry(i, &c);
    }
    EXPECT_EQ(sheet->Create(4, 4, PIXEL_INDEX8, pal, 1), nullptr);
    // Rows 0 and 1 are cell 0, rows 2 and 3 are cell 1, as the font is 2 rows high. Column 0 of
    // 'b' is the key in both rows, so it can overlap 'a' without covering it.
    const uint8_t cells[4][4] = {{0, 1, 1, 0}, {2, 2, 0, 0}, {0, 1, 0, 0}, {0, 2, 2, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) sheet->SetPixel(x, y, cells[y][x]);
    return sheet;
}

// Goes through file bytes instead of Attach, because Load sets the key colour and Attach leaves it
// alone.
std::unique_ptr<CBMPFont> LoadBmpFont() {
    auto sheet = Sheet();
    CGrowableMemFile file(BuildBmpFont(SheetDesc(), sheet.get()), FILE_READ);
    auto font = std::make_unique<CBMPFont>();
    EXPECT_EQ(font->Load(&file), nullptr);
    return font;
}

// 'a' 3 x 2 and 'b' 2 x 2, spacing 1.
TBitmapFontDesc SDesc() {
    TBitmapFontDesc d;
    d.height = 2;
    d.boxWidth = 3;
    d.spacing = 1;
    d.widths['a'] = 3;
    d.widths['b'] = 2;
    return d;
}

std::vector<uint8_t> SBytes() {
    // Masks run row by row at the glyph's own width: 'a' is 110 over 011, 'b' is 10 over 11.
    std::vector<std::vector<uint8_t>> masks(256);
    masks['a'] = {1, 1, 0, 0, 1, 1};
    masks['b'] = {1, 0, 1, 1};
    return BuildSFont(SDesc(), masks);
}

std::unique_ptr<CBitmap> Target(int w, int h, int type = PIXEL_555) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, nullptr, 1), nullptr);
    CMemoryDC(b.get()).FillRect(b->GetBounds(), 0);
    return b;
}

std::vector<std::string> Rows(CBitmap* b, uint32_t one, uint32_t two) {
    std::vector<std::string> rows;
    for (int y = 0; y < b->Height(); ++y) {
        std::string r;
        for (int x = 0; x < b->Width(); ++x) {
            const uint32_t v = b->GetPixel(x, y);
            // A value that is neither the background nor one of the two given shows as '?', so a
            // wrongly converted pixel fails the comparison.
            r += v == 0 ? '.' : v == one ? '1' : v == two ? '2' : '?';
        }
        rows.push_back(r);
    }
    return rows;
}


TEST(CFont, MeasuresWithSpacing) {
    TBitmapFontDesc d;
    d.spacing = 1;
    d.height = 9;
    d.lineGap = 3;
    d.widths['x'] = 5;
    d.widths['y'] = 6;
    const std::vector<uint8_t> header = BuildBitmapFontHeader(d);
    CBMPFont font;
    ASSERT_EQ(font.Attach(nullptr, header.data()), nullptr);
    EXPECT_EQ(font.GetTextWidth("xy", -1), 10);
    EXPECT_EQ(font.GetTextWidth("xyz", 2), 10);
    EXPECT_EQ(font.GetTextWidth("", -1), 0);
    EXPECT_EQ(font.GetTextWidth(nullptr, 3), 0);
    EXPECT_EQ(font.GetTextWidth("z", -1), 0);  // the 16-bit sum 0 - 1 is not 0, but adding the spacing wraps to 0
    // With 9 the room runs 5, 0 and both characters fit; with 4 it is 0 after 'x' and then -5;
    // with 3 'x' already gives -1.
    const struct {
        int32_t maxWidth;
        int32_t fits;
    } cases[] = {{9, 2}, {8, 1}, {4, 1}, {3, 0}, {100, 2}};
    for (const auto& c : cases) EXPECT_EQ(font.CountFitting(c.maxWidth, "xy", -1), c.fits) << c.maxWidth;
    EXPECT_EQ(font.GetHeight(), 9);
    EXPECT_EQ(font.LineGap(), 3);
    CFont base;
    EXPECT_EQ(base.Attach(nullptr, header.data()), ERR_NOTIMPL);
    CGrowableMemFile file;
    EXPECT_EQ(base.Load(&file), ERR_NOTIMPL);
    EXPECT_EQ(base.Save(&file), ERR_NOTIMPL);
}

TEST(CBMPFont, DrawsCellsInTheGivenPixels) {
    auto font = LoadBmpFont();
    ASSERT_TRUE(font->Sheet());
    EXPECT_EQ(font->KeyColor(), 0u);
    auto target = Target(7, 2);
    CMemoryDC dc(target.get());
    const uint32_t pixels[2] = {kRed555, kBlue555};
    // 'c' names a cell beyond the count: skipped without moving the pen.
    font->DrawTextPixels(&dc, 0, 0, "acb", -1, pixels, 2);
    // 'a' moves the pen by 3 - 1 = 2, so 'b' starts at column 2. Its key column leaves the lit
    // pixel of 'a' at (2, 0) standing.
    EXPECT_EQ(Rows(target.get(), kRed555, kBlue555), (std::vector<std::string>{".111...", "22.22.."}));

    // Other colours on a second draw; a 5-6-5 target follows the new colours too.
    const uint32_t swapped[2] = {kBlue555, kRed555};
    font->DrawTextPixels(&dc, 0, 0, "a", -1, swapped, 2);
    // 'a' alone is drawn again; the pixels in columns 3 and 4 are left from 'b' in the first
    // draw's colours.
    EXPECT_EQ(Rows(target.get(), kRed555, kBlue555), (std::vector<std::string>{".221...", "11.22.."}));
    auto t565 = Target(3, 2, PIXEL_565);
    CMemoryDC dc565(t565.get());
    const uint32_t green565[1] = {0x07E0}, blue565[1] = {0x001F};
    font->DrawTextPixels(&dc565, 0, 0, "a", -1, green565, 1);
    EXPECT_EQ(t565->GetPixel(1, 0), 0x07E0u);
    font->DrawTextPixels(&dc565, 0, 0, "a", -1, blue565, 1);
    EXPECT_EQ(t565->GetPixel(1, 0), 0x001Fu);

    // An 8-bit target takes a remap: index 1 becomes the first pixel value.
    auto t8 = Target(3, 2, PIXEL_INDEX8);
    CMemoryDC dc8(t8.get());
    const uint32_t indices[2] = {7, 9};
    font->DrawTextPixels(&dc8, 0, 0, "a", -1, indices, 2);
    EXPECT_EQ(Rows(t8.get(), 7, 9), (std::vector<std::string>{".11", "22."}));

    // 256 colours are held to 255, so the palette and the remap keep 256 entries.
    std::vector<uint32_t> many(256, kRed555);
    std::vector<TColor> colours(256);
    font->DrawTextPixels(&dc, 0, 0, "a", -1, many.data(), 256);
    EXPECT_EQ(font->Sheet()->Palette()->Count(), 256u);
    // Nothing is compared here; the call exercises the clamp that keeps the colour conversion
    // within its array of 255 pixels.
    font->DrawTextColors(&dc8, 0, 0, "a", -1, colours.data(), 256);
}

TEST(CBMPFont, SavesAndLoadsBack) {
    auto font = LoadBmpFont();
    CGrowableMemFile out;
    ASSERT_EQ(font->Save(&out), nullptr);
    CGrowableMemFile in(out.Bytes(), FILE_READ);
    CBMPFont back;
    ASSERT_EQ(back.Load(&in), nullptr);
    EXPECT_EQ(std::memcmp(back.Header(), font->Header(), kFontHeaderSize), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(back.Sheet()->GetPixel(x, y), font->Sheet()->GetPixel(x, y));
    CBMPFont empty;
    // A save without sheet returns before its first write, so out still holds the good file that
    // is cut below.
    EXPECT_NE(empty.Save(&out), nullptr);
    // A header without sheet, and a short header, fail.
    CGrowableMemFile headerOnly(std::string(out.Bytes().substr(0, kFontHeaderSize)), FILE_READ);
    // The header reads in full and the sheet then fails. back held a sheet until now, and Load
    // drops it first, so Sheet() is null.
    EXPECT_NE(back.Load(&headerOnly), nullptr);
    EXPECT_EQ(back.Sheet(), nullptr);
    CGrowableMemFile shortFile(std::string(100, 'x'), FILE_READ);
    EXPECT_EQ(back.Load(&shortFile), ERR_EOF);
}

TEST(CSFont, FillsGlyphRowsClippedAndKeepsItsColour) {
    CGrowableMemFile file(SBytes(), FILE_READ);
    CSFont font;
    ASSERT_EQ(font.Load(&file), nullptr);
    auto target = Target(6, 2);
    CMemoryDC dc(target.get());
    const uint32_t red[1] = {kRed555};
    font.DrawTextPixels(&dc, 1, 0, "ab", -1, red, 1);
    // In the top row 'a' lights columns 1 and 2, and 'b' starts at 1 + 3 - 1 = 3 and lights 3. In
    // the bottom row 'a' lights 2 and 3, 'b' 3 and 4.
    EXPECT_EQ(Rows(target.get(), kRed555, kBlue555), (std::vector<std::string>{".111..", "..111."}));

    // A draw without colour uses the last one; the clip cuts pixels exactly.
    auto clipped = Target(6, 2);
    CMemoryDC dc2(clipped.get());
    // The edges are inclusive: columns 2 and 3 of row 1 remain, so the bottom row loses its pixel
    // at column 4.
    dc2.SetClipRect(TRect16{2, 1, 3, 1});
    font.DrawText(&dc2, 1, 0, "ab", -1, nullptr);
    EXPECT_EQ(Rows(clipped.get(), kRed555, kBlue555), (std::vector<std::string>{"......", "..11.."}));
    EXPECT_EQ(font.Color(), kRed555);
    const uint8_t remap[4] = {0, 5, 0, 0};
    // DrawText takes remap[1] before Draw runs, so the colour changes whatever gets drawn. Index 1
    // is the one entry read, which is why a table of four is enough.
    font.DrawText(&dc2, 0, 0, "", -1, remap);
    EXPECT_EQ(font.Color(), 5u);

    // 32-bit and 8-bit targets are written by their width; the origin moves the text.
    auto t32 = Target(4, 2, PIXEL_RGB32);
    CMemoryDC dc32(t32.get());
    dc32.OffsetOrigin(1, 0);
    const TColor white{255, 255, 255, 0};
    font.DrawTextColors(&dc32, -1, 0, "a", -1, &white, 1);
    EXPECT_EQ(Rows(t32.get(), 0xFFFFFF, 1), (std::vector<std::string>{"11..", ".11."}));
}

TEST(CSFont, RefusesGlyphsOutsideTheData) {
    const std::vector<uint8_t> good = SBytes();
    // The offsets start at byte 566, the size at 1078 and the data at 1082.
    const size_t offsets = 4 + kFontHeaderSize, sizeAt = offsets + 512, data = sizeAt + 4;
    auto patched16 = [&](size_t at, uint16_t v) {
        std::vector<uint8_t> b = good;
        StoreLE16(&b[at], v);
        return b;
    };
    auto patched32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        StoreLE32(&b[at], v);
        return b;
    };
    std::vector<uint8_t> tag = good;
    tag[3] = 'X';
    const uint32_t dataSize = LoadLE32(&good[sizeAt]);
    std::vector<uint8_t> rowCount = good;
    rowCount[data + dataSize - 1] = 1;  // the last row claims a code behind the data
    std::vector<uint8_t> lastRow = rowCount;
    // 'a' now begins at the last byte, whose count of 1 moves the position to dataSize + 1, so the
    // check after the step refuses it.
    StoreLE16(&lastRow[offsets + 'a' * 2], static_cast<uint16_t>(dataSize - 1));
    // A size of 0x10000 is under the cap and so reaches the check against the file's length, while
    // 0xFFFFFFFF exceeds the cap. The 300 bytes end inside the header, after a good tag.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        ErrName err;
    } cases[] = {
        {"tag", tag, ERR_BADFILEFORMAT},
        {"offset past the data", patched16(offsets + 'a' * 2, 0xFFF0), ERR_BADFILEFORMAT},
        {"row codes past the data", lastRow, ERR_BADFILEFORMAT},
        {"second row past the data", patched16(offsets + 'a' * 2, static_cast<uint16_t>(dataSize - 1)), ERR_BADFILEFORMAT},
        {"data size past the file", patched32(sizeAt, 0x10000), ERR_BADFILEFORMAT},
        {"huge data size", patched32(sizeAt, 0xFFFFFFFF), ERR_BADFILEFORMAT},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 300), ERR_EOF},
    };
    for (const auto& c : cases) {
        CGrowableMemFile file(c.bytes, FILE_READ);
        CSFont font;
        EXPECT_EQ(font.Load(&file), c.err) << c.what;
    }
    // A character of width 0 is never drawn, so its offset is not checked.
    std::vector<uint8_t> unused = patched16(offsets + 'z' * 2, 0xFFF0);
    CGrowableMemFile file(unused, FILE_READ);
    CSFont font;
    EXPECT_EQ(font.Load(&file), nullptr);

    CGrowableMemFile out;
    ASSERT_EQ(font.Save(&out), nullptr);
    // The unchecked offset 0xFFF0 of 'z' comes back too, as Save writes the offsets as they were
    // loaded.
    EXPECT_EQ(out.ByteVector(), unused);
    CSFont empty;
    EXPECT_EQ(empty.Save(&out), ERR_BADPARAMS);
}

TEST(CSFont, LoadsThroughTheResourceChainByTag) {
    CScratchFolder dir;
    const std::vector<uint8_t> s = SBytes();
    auto sheet = Sheet();
    // Both files end in .fnt, and the sheet font starts with its header and no tag, so the content
    // has to tell them apart.
    const std::vector<uint8_t> b = BuildBmpFont(SheetDesc(), sheet.get());
    ASSERT_TRUE(dir.WriteFile("s.fnt", std::string(s.begin(), s.end())));
    ASSERT_TRUE(dir.WriteFile("b.fnt", std::string(b.begin(), b.end())));
    // The loaders are shared beyond this test, so the current set is kept and put back at the end.
    const TGraphicsLoaders saved = GetGraphicsLoaders();
    InstallFontLoaders();
    CEngineResourceLoader rl;
    void* obj = nullptr;
    ASSERT_EQ(rl.Load(RES_FONT, "s.fnt", &obj, nullptr), nullptr);
    EXPECT_STREQ(static_cast<CObject*>(obj)->GetClassName(), "CSFont");
    rl.Free(RES_FONT, &obj);
    ASSERT_EQ(rl.Load(RES_FONT, "b.fnt", &obj, nullptr), nullptr);
    EXPECT_STREQ(static_cast<CObject*>(obj)->GetClassName(), "CBMPFont");
    rl.Free(RES_FONT, &obj);
    SetGraphicsLoaders(saved);
}

}  // namespace font_bitmap_test_detail
