// Game images: frame cutting, the pixel rule of every drawing mode, image files and their bad
// forms, the loader's choice of file, and the container with its conversion.
#include "view/zrImage/image_container.h"
#include "view/zrImage/image_draw.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/palette.h"
#include "rle/rle_image.h"
#include "view/palette_shader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zr_image_test {

// Red 31 and blue 31 with green 0 (0x7C00 | 0x001F). Pictures filled with it have it at (0, 0), so
// it becomes the key and whatever is painted over it becomes the visible part.
constexpr uint32_t kMagenta = 0x7C1F;

// Channels are 5-bit values and are not masked: one above 31 would spill into its neighbour.
// Rgb(31, 10, 0) is 0x7C00 | 0x0140 = 0x7D40.
uint16_t Rgb(int r, int g, int b) { return static_cast<uint16_t>(r << 10 | g << 5 | b); }

// `fill` is a raw pixel value in the format of `type`, so magenta is 0x7C1F for a 15-bit picture
// but 0x00FF00FF for a 32-bit one.
std::unique_ptr<CBitmap> Picture(int w, int h, int type, uint32_t fill) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, nullptr, 1), nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, fill);
    return b;
}

// Both corners are inclusive, like the frame rectangles the tests compare with: (1, 1, 2, 3)
// paints 2 x 3 = 6 pixels.
void Fill(CBitmap* b, int x0, int y0, int x1, int y1, uint32_t v) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) b->SetPixel(x, y, v);
}

// The error is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value. After a failed creation the image is still returned, and the calling test runs on with
// it.
std::unique_ptr<CZRRLEImage> FromBitmap(CBitmap* picture, int columns, int rows, int mode) {
    auto image = std::make_unique<CZRRLEImage>();
    EXPECT_EQ(image->CreateFromBitmap(picture, columns, rows, mode), nullptr);
    return image;
}

// Saves in the inline form, which keeps the record data in the file itself and so needs no running
// conversion.
std::string SaveBytes(CZRImage* image) {
    CGrowableMemFile f;
    EXPECT_EQ(image->Save(&f, false), nullptr);
    return f.Bytes();
}

// FNV-1a of a file's bytes, for pinning a layout that a round trip through our own reader
// and writer could not see drift.
uint64_t Fnv1a(const std::string& bytes) {
    // The standard 64-bit offset basis; the loop uses the matching prime. XOR before multiply is
    // what makes it the 1a variant, so swapping the two steps would change the pinned values.
    uint64_t h = 14695981039346656037ull;
    // Reading through unsigned char keeps bytes above 127 at 128 to 255. With a signed char they
    // would be sign-extended and flip the upper bits of the hash.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The class of the result is chosen by the tag in the bytes, hence the base pointer. The error
// goes out through `err`, so a test can check that a refusal also leaves the pointer null.
std::unique_ptr<CZRImage> ReadBytes(const std::string& bytes, ErrName* err, bool container = false) {
    CGrowableMemFile f(bytes, FILE_READ);
    std::unique_ptr<CZRImage> image;
    *err = ReadZRImageFile(&f, &image, container);
    return image;
}

// Every pixel of a bitmap, for comparing two drawings.
std::vector<uint32_t> Pixels(CBitmap* b) {
    // Row by row from the top. The size is not part of the result, so a comparison means something
    // only between bitmaps of equal dimensions.
    std::vector<uint32_t> out;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) out.push_back(b->GetPixel(x, y));
    return out;
}

// Draws every frame of the image side by side on grey.
std::vector<uint32_t> Sheet(CZRImage* image, int cell) {
    // `cell` is the spacing on the sheet and may exceed the frame size: a 2 x 1 image of 8 x 8
    // frames with cell 16 gives a 32 x 16 sheet. Use it with run-length images, since DrawToBitmap
    // does nothing for bitmap images.
    auto target = Picture(cell * image->GetColumns(), cell * image->GetRows(), PIXEL_555, Rgb(12, 12, 12));
    for (int r = 0; r < image->GetRows(); ++r)
        for (int c = 0; c < image->GetColumns(); ++c) {
            // This moves the image's current frame and leaves it on the last one, so a test that
            // checks the current column or row must do so before it draws a sheet.
            image->SetFrame(c, r);
            image->DrawToBitmap(target.get(), c * cell, r * cell, nullptr);
        }
    return Pixels(target.get());
}

// The mapped container and the shade source are shared by the whole process. Setting up and
// clearing them around each test keeps one test's container or colours out of the next.
class ZRImage : public ::testing::Test {
protected:
    void SetUp() override { InitImageSystem(); }
    void TearDown() override {
        DoneImageSystem();
        // A shade source set by a test would otherwise go on colouring the indexed images of later
        // tests.
        SetPaletteShadeSource(nullptr);
    }
};

// ---- drawing modes ----

TEST_F(ZRImage, EachModeGivesItsPixelRule) {
    // A mid grey leaves room both ways, so darkening and lightening both show, and equal channels
    // make the expected values easy to work out.
    const uint16_t under = Rgb(20, 20, 20);
    struct Case {
        const char* what;
        int mode;
        uint16_t source;
        std::function<void(CZRPaletteShader&)> shade;  // null: no shader
        uint16_t want;
    };
    // At opacity 50 the channels are (20 + 31) / 2 = 25, (20 + 10) / 2 = 15 and (20 + 0) / 2 = 10.
    // In `clouds`, 0x80 selects darkening and the low bits hold the strength. Darkening is
    // strongest under a black source and nothing under white; lightening is the reverse. The
    // null-shader clouds case runs at strength 100: 20 + 11 x 31 x 100 / 3100 = 31.
    const Case cases[] = {
        {"copy", ZRIMAGE_HICOLOR, Rgb(31, 10, 0), nullptr, Rgb(31, 10, 0)},
        {"indexed, no shader", ZRIMAGE_INDEX, Rgb(31, 10, 0), nullptr, Rgb(31, 10, 0)},
        {"indexed, opacity 100", ZRIMAGE_INDEX, Rgb(31, 10, 0), [](CZRPaletteShader& s) { s.opacity = 100; },
         Rgb(31, 10, 0)},
        {"indexed, opacity 0", ZRIMAGE_INDEX, Rgb(31, 10, 0), [](CZRPaletteShader& s) { s.opacity = 0; }, under},
        // floor((d + s) / 2) per channel.
        {"indexed, opacity 50", ZRIMAGE_INDEX, Rgb(31, 10, 0), [](CZRPaletteShader& s) { s.opacity = 50; },
         Rgb(25, 15, 10)},
        {"shadow", ZRIMAGE_SHADOW, Rgb(3, 3, 3), nullptr, Rgb(10, 10, 10)},
        // 20 - 20 x 40 x 31 / 3100 = 12.
        {"clouds darken 40 under black", ZRIMAGE_CLOUDS, 0, [](CZRPaletteShader& s) { s.clouds = 0x80 | 40; },
         Rgb(12, 12, 12)},
        {"clouds darken under white", ZRIMAGE_CLOUDS, Rgb(31, 31, 31), [](CZRPaletteShader& s) { s.clouds = 0x80 | 90; },
         under},
        {"clouds lighten 100 under white", ZRIMAGE_CLOUDS, Rgb(31, 31, 31), nullptr, Rgb(31, 31, 31)},
        {"clouds lighten 0", ZRIMAGE_CLOUDS, Rgb(31, 31, 31), [](CZRPaletteShader& s) { s.clouds = 0; }, under},
        // 20 + 11 x 16 x 50 / 3100 = 22.8
        {"clouds lighten 50", ZRIMAGE_CLOUDS, Rgb(16, 16, 16), [](CZRPaletteShader& s) { s.clouds = 50; },
         Rgb(22, 22, 22)},
    };
    for (const Case& c : cases) {
        // The pixel at (0, 0) has to stay magenta to serve as the key, so the visible frame is the
        // single pixel (1, 0). The target is one column and one row larger than the picture, which
        // leaves room to notice drawing beyond the frame.
        auto picture = Picture(2, 1, PIXEL_555, kMagenta);
        picture->SetPixel(1, 0, c.source);
        auto image = FromBitmap(picture.get(), 1, 1, c.mode);
        auto target = Picture(3, 2, PIXEL_555, under);
        CZRPaletteShader shader;
        if (c.shade) c.shade(shader);
        // Cases without a `shade` function pass null rather than a default shader, so they cover
        // the drawing defaults for a null shader.
        image->DrawToBitmap(target.get(), 0, 0, c.shade ? &shader : nullptr);
        EXPECT_EQ(target->GetPixel(1, 0), c.want) << c.what;
        EXPECT_EQ(target->GetPixel(0, 0), under) << c.what << ": the key is not drawn";
        EXPECT_EQ(target->GetPixel(2, 0), under) << c.what;
    }
}

TEST_F(ZRImage, ShadowTwiceDarkensToAQuarterAndBlendTablesFollowTheirFormulas) {
    auto picture = Picture(3, 1, PIXEL_RGB32, 0x00FF00FF);
    // The colour is arbitrary: a shadow record is a 1-bit mask, and differing from the key is
    // enough to set the bit.
    picture->SetPixel(1, 0, 0x00123456);
    auto shadow = FromBitmap(picture.get(), 1, 1, ZRIMAGE_SHADOW);
    // The channels divide by 4, so two halvings lose nothing to rounding: (28, 16, 8) becomes (14,
    // 8, 4) and then (7, 4, 2).
    auto target = Picture(3, 1, PIXEL_555, Rgb(28, 16, 8));
    shadow->DrawToBitmap(target.get(), 0, 0, nullptr);
    shadow->DrawToBitmap(target.get(), 0, 0, nullptr);
    EXPECT_EQ(target->GetPixel(1, 0), Rgb(7, 4, 2));

    // A few table entries against their formulas, and the clamp at 100.
    EXPECT_EQ(AlphaTable(100)[31 * 32 + 0], 31);
    // Tables are indexed by source x 32 + destination. At opacity 0 the destination 5 comes back
    // whatever the source is; at 100 the source does.
    EXPECT_EQ(AlphaTable(0)[31 * 32 + 5], 5);
    // Opacity 33 weighs source 10 by 33 and destination 20 by 67: (1340 + 330) / 100 = 16.7, cut
    // to 16.
    EXPECT_EQ(AlphaTable(33)[10 * 32 + 20], (20 * 67 + 10 * 33) / 100);
    // Black at strength 100 takes everything away: 31 - 31 x 100 x 31 / 3100 = 0.
    EXPECT_EQ(DarkenTable(100)[0 * 32 + 31], 0);
    EXPECT_EQ(LightenTable(100)[31 * 32 + 0], 31);
    // 127 is the largest strength that fits below the 0x80 darken bit, so a shader can ask for it.
    // It has to land on the table for 100 instead of going past the last one.
    EXPECT_EQ(LightenTable(127), LightenTable(100));
    EXPECT_EQ(AlphaTable(50), AlphaTable(50)) << "built once";
}

TEST_F(ZRImage, IndexedImagesDrawTheShadeSourcesColoursUnderAShader) {
    auto picture = Picture(2, 1, PIXEL_555, kMagenta);
    picture->SetPixel(1, 0, Rgb(4, 5, 6));
    auto image = FromBitmap(picture.get(), 1, 1, ZRIMAGE_INDEX);
    // Static, because the callback below captures nothing yet has to reach them, and because the
    // table it returns must still exist while the image draws from it.
    static uint16_t s_Shaded[256];
    static bool s_Player;
    // The whole table gets one colour, so the expected pixel does not depend on which index the
    // quantiser gave the source colour.
    for (uint16_t& c : s_Shaded) c = Rgb(1, 2, 3);
    SetPaletteShadeSource([](const CZRPaletteShader&, CPalette*, bool player) -> const uint16_t* {
        s_Player = player;
        return s_Shaded;
    });
    auto target = Picture(2, 1, PIXEL_555, 0);
    image->DrawToBitmap(target.get(), 0, 0, nullptr);
    EXPECT_EQ(target->GetPixel(1, 0), Rgb(4, 5, 6)) << "no shader: the palette's own colours";
    CZRPaletteShader shader;
    shader.AddOp(1, 8);
    image->DrawToBitmap(target.get(), 0, 0, &shader);
    EXPECT_EQ(target->GetPixel(1, 0), Rgb(1, 2, 3));
    // The flag starts out false, so this check counts only together with the colour check above,
    // which shows that the source was really called.
    EXPECT_FALSE(s_Player) << "mode 1 is not a player-colour image";
}

TEST_F(ZRImage, DrawToDCDrawsOnlyInsideTheClipRectangle) {
    auto picture = Picture(5, 4, PIXEL_555, kMagenta);
    // Column 0 stays magenta as the key, so the visible rectangle is columns 1 to 4 and rows 0 to
    // 3 of the cell.
    Fill(picture.get(), 1, 0, 4, 3, Rgb(31, 0, 0));
    auto image = FromBitmap(picture.get(), 1, 1, ZRIMAGE_HICOLOR);
    auto target = Picture(10, 10, PIXEL_555, 0);
    CMemoryDC dc(target.get());
    // Set while the origin is still at (0, 0), so these numbers are bitmap coordinates. The
    // corners are inclusive, as the loop below expects with x <= 8 and y <= 8.
    dc.SetClipRect(TRect16{3, 2, 8, 8});
    dc.OffsetOrigin(1, 1);
    // Clip and frame overlap in columns 3 to 5 and rows 2 to 4, so 9 pixels should turn red.
    image->DrawToDC(&dc, 0, 0, nullptr);  // the frame covers bitmap columns 2..5, rows 1..4
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // The clip rectangle is kept in bitmap coordinates once set.
            const bool inFrame = x >= 2 && x <= 5 && y >= 1 && y <= 4;
            const bool inClip = x >= 3 && x <= 8 && y >= 2 && y <= 8;
            EXPECT_EQ(target->GetPixel(x, y), inFrame && inClip ? Rgb(31, 0, 0) : 0u) << x << "," << y;
        }
}

// ---- frame cutting ----

TEST_F(ZRImage, FramesAreCutByTheTopLeftKey) {
    // 4 x 2 cells of 8 x 8 in a 35 x 17 picture: the 3 columns and 1 row beyond the grid are
    // ignored. The key is magenta from (0, 0); cell (2, 0) is all blue, which is not the key.
    const uint32_t blue = Rgb(0, 0, 31), red = Rgb(31, 0, 0);
    // Runs the same layout in two pixel formats, because the key comparison must work on raw
    // values of either size.
    for (int type : {PIXEL_555, PIXEL_RGB32}) {
        const uint32_t key = type == PIXEL_555 ? kMagenta : 0x00FF00FFu;
        auto picture = Picture(35, 17, type, key);
        const uint32_t b = type == PIXEL_555 ? blue : 0x000000FF, r = type == PIXEL_555 ? red : 0x00FF0000;
        // Frame (column, row) is entry column + row x 4, so the painted cells (0, 0), (2, 0) and
        // (1, 1) are entries 0, 2 and 5.
        picture->SetPixel(3, 4, r);                 // cell (0, 0): one pixel
        Fill(picture.get(), 8, 8, 15, 15, r);       // cell (1, 1): the whole cell
        // The cell's own top-left pixel is blue. If the key were taken per cell, this frame would
        // come out empty instead of full.
        Fill(picture.get(), 16, 0, 23, 7, b);       // cell (2, 0): blue everywhere
        Fill(picture.get(), 32, 0, 34, 16, r);      // outside the grid
        picture->SetPixel(10, 16, r);               // below the grid
        // Mode 0 takes 15-bit pictures and refuses other depths, so the 32-bit picture is cut as a
        // shadow, which accepts any depth.
        const int mode = type == PIXEL_555 ? ZRIMAGE_HICOLOR : ZRIMAGE_SHADOW;
        auto image = FromBitmap(picture.get(), 4, 2, mode);
        const std::vector<TZRFrame>& f = image->Frames();
        // ASSERT, because the lines below index the vector and must not run on one that is too
        // short.
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[0].rect, (TRect{3, 4, 3, 4}));
        EXPECT_EQ(f[1 + 4].rect, (TRect{0, 0, 7, 7}));
        EXPECT_EQ(f[2].rect, (TRect{0, 0, 7, 7}));
        // The five cells without a painted pixel. They have no record, and their rectangle is
        // marked empty by right < left.
        for (int i : {1, 3, 4, 6, 7}) {
            EXPECT_FALSE(f[i].record) << i;
            EXPECT_LT(f[i].rect.right, f[i].rect.left) << i;
        }
        TRect bounds;
        // The rectangles are relative to their own cells, so the union stays within one 8 x 8 cell
        // rather than spanning the picture. Frame 0's single pixel lies inside the full cells, and
        // empty frames add nothing.
        EXPECT_EQ(*image->GetBounds(&bounds), (TRect{0, 0, 7, 7}));

        // An empty frame draws nothing and is transparent everywhere.
        image->SetFrame(3, 0);
        // Runs from -1 to 8 to include a ring of points outside the cell, which must answer as
        // transparent without touching a record.
        for (int y = -1; y <= 8; ++y)
            for (int x = -1; x <= 8; ++x) EXPECT_TRUE(image->IsTransparentAt(x, y));
        // The fill must not be 0: a shadow drawn by mistake halves the destination, which would
        // leave no trace on black.
        auto target = Picture(8, 8, PIXEL_555, 7);
        image->DrawToBitmap(target.get(), 0, 0, nullptr);
        EXPECT_EQ(Pixels(target.get()), Pixels(Picture(8, 8, PIXEL_555, 7).get()));
        image->SetFrame(0, 0);
        EXPECT_FALSE(image->IsTransparentAt(3, 4));
        EXPECT_TRUE(image->IsTransparentAt(4, 4));
        TRect rect;
        EXPECT_EQ(*image->GetFrameRect(&rect), (TRect{3, 4, 3, 4}));
        // Column 9 is stored although the grid has 4. The lookups then have to give the empty
        // rectangle and a transparent point instead of indexing past the 8 frames.
        image->SetFrame(9, 0);  // outside the grid: nothing there
        EXPECT_TRUE(image->IsTransparentAt(3, 4));
        EXPECT_EQ(*image->GetFrameRect(&rect), (TRect{0, 0, -1, -1}));
    }
}

TEST_F(ZRImage, IndexedImagesQuantiseFifteenAndTwentyFourBitPictures) {
    // A 24-bit pixel has no alpha byte, so the key is 0xFF00FF.
    auto wide = Picture(4, 2, PIXEL_RGB24, 0xFF00FF);
    wide->SetPixel(1, 0, 0x102030);
    wide->SetPixel(2, 1, 0xF0E0D0);
    auto image = FromBitmap(wide.get(), 1, 1, ZRIMAGE_INDEX);
    ASSERT_TRUE(image->Palette());
    EXPECT_LE(image->Palette()->Count(), 256u);
    auto target = Picture(4, 2, PIXEL_555, 0);
    image->DrawToBitmap(target.get(), 0, 0, nullptr);
    // With so few colours the palette keeps them exactly, and drawing to 15 bits drops the low
    // three bits of a channel: 0x10, 0x20, 0x30 become 2, 4, 6.
    EXPECT_EQ(target->GetPixel(1, 0), Rgb(0x10 >> 3, 0x20 >> 3, 0x30 >> 3));
    EXPECT_EQ(target->GetPixel(2, 1), Rgb(0xF0 >> 3, 0xE0 >> 3, 0xD0 >> 3));
    EXPECT_EQ(target->GetPixel(0, 1), 0u);

    // More colours than a palette holds: every pixel still gets a near one. (None lies near the
    // key, which a colour could otherwise share its palette entry with.)
    auto many = Picture(40, 20, PIXEL_555, kMagenta);
    // Column 0 stays the key. The other 39 columns reach 32 reds and the rows 20 greens, so there
    // are at least 640 different colours for 256 entries. Green runs from 8 to 27 while the key's
    // is 0, which keeps the two apart.
    for (int y = 0; y < 20; ++y)
        for (int x = 1; x < 40; ++x) many->SetPixel(x, y, Rgb(x % 32, 8 + y, (x * y) % 32));
    auto quantised = FromBitmap(many.get(), 1, 1, ZRIMAGE_INDEX);
    EXPECT_EQ(quantised->Palette()->Count(), 256u);
    auto t2 = Picture(40, 20, PIXEL_555, 0);
    quantised->DrawToBitmap(t2.get(), 0, 0, nullptr);
    int worst = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 1; x < 40; ++x) {
            // Channels are compared as signed ints below; subtracting the unsigned pixel values
            // directly would wrap when the drawn channel is the smaller one.
            const uint32_t p = t2->GetPixel(x, y), want = many->GetPixel(x, y);
            for (int shift : {0, 5, 10})
                worst = std::max(worst, std::abs(int((p >> shift) & 31) - int((want >> shift) & 31)));
        }
    EXPECT_LE(worst, 6) << "of 31";
}

TEST_F(ZRImage, CreationRefusesWhatItCannotBuild) {
    CScratchFolder dir;
    ASSERT_EQ(WriteBitmapPath("p15.bmp", Picture(4, 4, PIXEL_555, 1).get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("p24.bmp", Picture(4, 4, PIXEL_RGB24, 1).get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("p32.bmp", Picture(4, 4, PIXEL_RGB32, 1).get(), 0), nullptr);
    auto p8 = std::make_unique<CBitmap>();
    auto pal = std::make_unique<CPalette>();
    pal->SetSize(2);
    ASSERT_EQ(p8->Create(4, 4, PIXEL_INDEX8, pal.release(), 1), nullptr);
    // The pixel values of an 8-bit picture are palette indices, and 0 lies inside the two-entry
    // palette.
    Fill(p8.get(), 0, 0, 3, 3, 0);
    ASSERT_EQ(WriteBitmapPath("p8.bmp", p8.get(), 0), nullptr);
    struct Case {
        const char* file;
        int columns, rows, mode;
        ErrName err;
    };
    // The picture depth, the mode and the grid are wrong one at a time, so a case shows which
    // check answers. 4097 x 1 is one frame over kZRImageMaxFrames. Mode 2 does not read the named
    // picture but its colour renders, so it fails even though p15.bmp exists.
    const Case cases[] = {
        {"p15.bmp", 1, 1, ZRIMAGE_HICOLOR, nullptr},
        {"p15.bmp", 2, 2, ZRIMAGE_CLOUDS, nullptr},
        {"p24.bmp", 1, 1, ZRIMAGE_INDEX, nullptr},
        {"p32.bmp", 1, 1, ZRIMAGE_SHADOW, nullptr},
        {"p15.bmp", 1, 1, ZRIMAGE_NONE, ERR_WHATAMESS},
        {"p15.bmp", 1, 1, 6, ERR_WHATAMESS},
        {"p8.bmp", 1, 1, ZRIMAGE_INDEX, ERR_BADPARAMS},
        {"p32.bmp", 1, 1, ZRIMAGE_INDEX, ERR_BADPARAMS},
        {"p24.bmp", 1, 1, ZRIMAGE_HICOLOR, ERR_BADPARAMS},
        {"p15.bmp", 0, 1, ZRIMAGE_HICOLOR, ERR_BADPARAMS},
        {"p15.bmp", 4097, 1, ZRIMAGE_HICOLOR, ERR_BADPARAMS},
        {"none.bmp", 1, 1, ZRIMAGE_HICOLOR, ERR_NOTFOUND},
        {"p15.bmp", 1, 1, ZRIMAGE_PLAYER_COLOR, ERR_NOTFOUND},  // no "p15.red.bmp"
    };
    for (const Case& c : cases) {
        CZRRLEImage image;
        EXPECT_EQ(image.Create(c.file, c.columns, c.rows, c.mode), c.err) << c.file << " mode " << c.mode;
        // The mode is stored even when creation fails, including an unknown one such as 6, so
        // GetMode does not tell whether an image is usable.
        EXPECT_EQ(image.GetMode(), c.mode);
    }
    CZRBmpImage bmp;
    EXPECT_EQ(bmp.Create("p24.bmp", 1, 1, 0), ERR_BADPARAMS);
}

TEST_F(ZRImage, ClassNamesAndTheEngineImageFace) {
    CZRRLEImage rle;
    CZRBmpImage bmp;
    EXPECT_STREQ(rle.GetClassName(), "CZRRLEImage");
    EXPECT_STREQ(bmp.GetClassName(), "CZRBmpImage");
    EXPECT_TRUE(rle.IsKindOf(CZRImage::s_ClassName));
    EXPECT_TRUE(bmp.IsKindOf(CImage::s_ClassName));
    EXPECT_FALSE(bmp.IsKindOf(CZRRLEImage::s_ClassName));
    // The engine's width and height are stubs here; code that needs a frame's size has to ask for
    // its rectangle.
    EXPECT_EQ(rle.GetWidth(), 0);
    // Run-length images do not override SetGrid, SetProperty or HasKey, so these answers come from
    // CImage. Their grid is fixed when the frames are cut.
    EXPECT_EQ(rle.SetGrid(2, 2), ERR_NOTIMPL);
    EXPECT_EQ(rle.SetProperty(IMAGE_PROP_KEY, 1), ERR_NOTIMPL);
    EXPECT_FALSE(rle.HasKey());
    EXPECT_EQ(rle.GetMode(), ZRIMAGE_INDEX);
}

// ---- bitmap images ----

TEST_F(ZRImage, BitmapImagesBlitWithTheirKeyAndSurviveTheirFile) {
    CScratchFolder dir;
    auto picture = Picture(8, 4, PIXEL_555, kMagenta);
    // Lies in the second of the two 4 x 4 frames; frame 1 starts at picture column 4, so this is
    // columns 1 to 2 of that frame.
    Fill(picture.get(), 5, 1, 6, 2, Rgb(0, 31, 0));
    ASSERT_EQ(WriteBitmapPath("b.bmp", picture.get(), 0), nullptr);
    CZRBmpImage image;
    ASSERT_EQ(image.Create("b.bmp", 2, 1, 0), nullptr);
    EXPECT_TRUE(image.HasKey());
    TRect r;
    // A bitmap image answers the whole frame, not the smallest rectangle around the visible pixels
    // as a run-length image does.
    EXPECT_EQ(*image.GetFrameRect(&r), (TRect{0, 0, 3, 3}));
    image.SetFrame(1, 0);
    EXPECT_FALSE(image.IsTransparentAt(1, 1));  // picture (5, 1)
    EXPECT_TRUE(image.IsTransparentAt(0, 0));
    EXPECT_TRUE(image.IsTransparentAt(4, 1)) << "outside the frame";
    auto target = Picture(4, 4, PIXEL_555, 3);
    CMemoryDC dc(target.get());
    image.DrawToDC(&dc, 0, 0, nullptr);
    EXPECT_EQ(target->GetPixel(1, 1), Rgb(0, 31, 0));
    EXPECT_EQ(target->GetPixel(0, 0), 3u);

    const std::string bytes = SaveBytes(&image);
    // 6 bytes of tag, 54 of BMP headers (14 + 40), 64 of pixels (8 x 4 x 2) and 16 for the four
    // trailing words.
    EXPECT_EQ(bytes.size(), 140u);
    EXPECT_EQ(Fnv1a(bytes), 1220385055644688041ull) << "the stored layout is fixed";
    ErrName err = nullptr;
    auto back = ReadBytes(bytes, &err);
    ASSERT_EQ(err, nullptr);
    ASSERT_TRUE(back && back->IsKindOf(CZRBmpImage::s_ClassName));
    EXPECT_EQ(back->GetColumns(), 2);
    // The file has no field for the current frame of a bitmap image, so it must be selected again
    // after loading.
    back->SetFrame(1, 0);
    auto again = Picture(4, 4, PIXEL_555, 3);
    CMemoryDC dc2(again.get());
    back->DrawToDC(&dc2, 0, 0, nullptr);
    EXPECT_EQ(Pixels(again.get()), Pixels(target.get()));
    CGrowableMemFile f;
    EXPECT_EQ(image.Save(&f, true), ERR_INVALIDFORMAT);
}

// ---- image files ----

std::unique_ptr<CZRRLEImage> TwoByTwo() {
    // Cut into 4 x 4 cells, this gives {1, 1, 2, 3} for frame (0, 0), {1, 1, 1, 1} for (1, 0), {0,
    // 1, 3, 3} for (1, 1) and an empty frame (0, 1), so a saved file holds both kinds of frame
    // entry.
    auto picture = Picture(8, 8, PIXEL_555, kMagenta);
    Fill(picture.get(), 1, 1, 2, 3, Rgb(31, 0, 0));
    Fill(picture.get(), 4, 5, 7, 7, Rgb(0, 0, 31));
    picture->SetPixel(5, 1, Rgb(9, 9, 9));
    return FromBitmap(picture.get(), 2, 2, ZRIMAGE_INDEX);
}

TEST_F(ZRImage, RunLengthFilesKeepFramesPositionAndPalette) {
    auto image = TwoByTwo();
    // Not (0, 0), the position a new image starts with, so losing it on the way through the file
    // would show.
    image->SetFrame(1, 1);
    const std::string bytes = SaveBytes(image.get());
    EXPECT_EQ(bytes.substr(0, 6), "IMGRLE");
    // The stored layout is fixed: field order, widths and the frame records' bytes.
    EXPECT_EQ(bytes.size(), 295u);
    // The header takes 26 bytes and the four rectangles 64; the records and the palette fill the
    // rest of the 295. A change in writer and reader together would pass the round trip below but
    // not this check.
    EXPECT_EQ(Fnv1a(bytes), 7298200455067532867ull);
    ErrName err = nullptr;
    auto back = ReadBytes(bytes, &err);
    ASSERT_EQ(err, nullptr);
    ASSERT_TRUE(back && back->IsKindOf(CZRRLEImage::s_ClassName));
    EXPECT_EQ(back->GetColumn(), 1);
    EXPECT_EQ(back->GetRow(), 1);
    EXPECT_EQ(back->GetMode(), ZRIMAGE_INDEX);
    TRect a, b;
    EXPECT_EQ(*back->GetBounds(&a), *image->GetBounds(&b));
    // Comes after the checks of column and row, because drawing the sheets moves the current
    // frame.
    EXPECT_EQ(Sheet(back.get(), 4), Sheet(image.get(), 4));
    // Mode 1 keeps only the palette's entries: the 15-bit table is built again.
    auto* rle = static_cast<CZRRLEImage*>(back.get());
    CBlockLock t(rle->Palette()->Table555Handle());
    ASSERT_TRUE(t.Get());
    TColor c;
    rle->Palette()->GetEntry(1, &c);
    EXPECT_EQ(t.Get<uint16_t>()[1], ColorTo555(c));
}

TEST_F(ZRImage, PlayerColourFilesKeepTheFilesFifteenBitTable) {
    auto image = TwoByTwo();
    std::string bytes = SaveBytes(image.get());
    // Offset 6 is the mode, right after the tag. In mode 1 the file ends with the palette entries,
    // so changing the mode and appending n 15-bit colours gives a complete mode 2 file.
    StoreLE32(&bytes[6], ZRIMAGE_PLAYER_COLOR);
    const uint32_t n = image->Palette()->Count();
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t v[2];
        // These values are unrelated to the palette's colours, so a table rebuilt from the entries
        // would not match. Even with 255 added they stay below 0x8000 and fit in 15 bits.
        StoreLE16(v, static_cast<uint16_t>(0x6666 + i));
        bytes.append(reinterpret_cast<const char*>(v), 2);
    }
    ErrName err = nullptr;
    auto back = ReadBytes(bytes, &err);
    ASSERT_EQ(err, nullptr);
    auto* rle = static_cast<CZRRLEImage*>(back.get());
    {
        // The lock is held in a block of its own, so it is released before the image draws through
        // the same table.
        CBlockLock t(rle->Palette()->Table555Handle());
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(t.Get<uint16_t>()[i], 0x6666 + i);
    }
    // Drawn through that table, and written back the same.
    back->SetFrame(0, 0);
    auto target = Picture(4, 4, PIXEL_555, 0);
    back->DrawToBitmap(target.get(), 0, 0, nullptr);
    EXPECT_GE(target->GetPixel(1, 1), 0x6666u);
    // The current frame is part of the file. The bytes can match because frame (0, 0), selected
    // above, is also the position the original was saved with.
    EXPECT_EQ(SaveBytes(back.get()), bytes);
}

TEST_F(ZRImage, BadImageFilesAreRefusedAndNoImageIsHandedOut) {
    auto image = TwoByTwo();
    const std::string good = SaveBytes(image.get());
    // 6 bytes of tag and five 4-byte fields: mode at 6, current column at 10, current row at 14,
    // columns at 18 and rows at 22.
    const size_t frame0 = 26;  // the first frame's rectangle
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        ErrName err;
    };
    // An unknown tag, a known tag with bad contents and a file that ends early give three
    // different errors. Offset frame0 + 8 is the right edge of the first rectangle: 9 makes it 9
    // wide where its record is 2. That record starts at 26 + 16 = 42, so cutting at 60 ends inside
    // it.
    const Case cases[] = {
        {"tag", [](std::string& s) { s[3] = 'X'; }, ERR_WHATAMESS},
        {"mode 6", [](std::string& s) { StoreLE32(&s[6], 6); }, ERR_INVALIDFORMAT},
        {"current column", [](std::string& s) { StoreLE32(&s[10], 2); }, ERR_INVALIDFORMAT},
        {"current row", [](std::string& s) { StoreLE32(&s[14], 7); }, ERR_INVALIDFORMAT},
        {"no columns", [](std::string& s) { StoreLE32(&s[18], 0); }, ERR_INVALIDFORMAT},
        // 65536 x 65536 is 0 in 32 bits.
        {"grid product wraps", [](std::string& s) { StoreLE32(&s[18], 65536), StoreLE32(&s[22], 65536); },
         ERR_INVALIDFORMAT},
        {"too many frames", [](std::string& s) { StoreLE32(&s[18], 5000), StoreLE32(&s[22], 1); }, ERR_INVALIDFORMAT},
        {"rectangle wider than its record", [=](std::string& s) { StoreLE32(&s[frame0 + 8], 9); }, ERR_INVALIDFORMAT},
        {"cut short in the palette", [](std::string& s) { s.resize(s.size() - 2); }, ERR_EOF},
        {"cut short in a record", [](std::string& s) { s.resize(60); }, ERR_EOF},
        {"empty", [](std::string& s) { s.clear(); }, ERR_EOF},
    };
    CScratchFolder dir;
    for (const Case& c : cases) {
        // Starts from the good bytes again, so a case carries its own damage and not that of the
        // cases before it.
        std::string bytes = good;
        c.change(bytes);
        ErrName err = nullptr;
        auto back = ReadBytes(bytes, &err);
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_FALSE(back) << c.what;
        // An image file is read whole and parsed from memory: the same answer.
        ASSERT_TRUE(dir.WriteFile("bad.rle", bytes));
        EXPECT_EQ(LoadRLEImageFile("bad.rle", &back), c.err) << c.what << " (file)";
        EXPECT_FALSE(back) << c.what << " (file)";
    }
    // The palette count sits after the last frame; 257 entries are refused before reading them.
    const uint32_t n = image->Palette()->Count();
    std::string bytes = good;
    // In mode 1 the palette ends the file, so its count sits before n entries of 4 bytes. The
    // ASSERT below confirms the position before it is overwritten.
    const size_t countAt = bytes.size() - 4 * n - 4;
    ASSERT_EQ(LoadLE32(&bytes[countAt]), n);
    StoreLE32(&bytes[countAt], 257);
    // Room for 257 entries, so the refusal can come only from the count and not from reaching the
    // end of the file.
    bytes.append(4 * 257, '\0');
    ErrName err = nullptr;
    EXPECT_FALSE(ReadBytes(bytes, &err));
    EXPECT_EQ(err, ERR_INVALIDFORMAT);

    // No container form of a bitmap image.
    std::string bmp = "IMGBMP";
    EXPECT_FALSE(ReadBytes(bmp + std::string(60, '\0'), &err, true));
    EXPECT_EQ(err, ERR_INVALIDFORMAT);
    EXPECT_FALSE(ReadBytes(bmp + "BM", &err, false));
    // The exact error is left to the BMP reader, so this checks only that there is one.
    EXPECT_NE(err, nullptr);
    // A bitmap image file whose grid is finer than its bitmap.
    auto picture = Picture(4, 4, PIXEL_555, 1);
    CGrowableMemFile f;
    f.Write("IMGBMP", 6);
    WriteBitmap(&f, picture.get(), 0);
    // Key 1, 5 columns, 1 row and the owns-bitmap flag. A bitmap 4 pixels wide cut into 5 columns
    // would give frames of width 4 / 5 = 0.
    const uint32_t words[4] = {1, 5, 1, 1};
    for (uint32_t w : words) {
        uint8_t v[4];
        StoreLE32(v, w);
        f.Write(v, 4);
    }
    EXPECT_FALSE(ReadBytes(f.Bytes(), &err));
    EXPECT_EQ(err, ERR_INVALIDFORMAT);
}

// ---- the loader ----

TEST_F(ZRImage, LoadZRImageChoosesTheFileByWhatExists) {
    CScratchFolder dir;
    auto picture = Picture(8, 4, PIXEL_555, kMagenta);
    Fill(picture.get(), 1, 1, 2, 2, Rgb(31, 31, 0));
    ASSERT_EQ(WriteBitmapPath("pic.bmp", picture.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("upper.BMP", picture.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("plain.bmp", picture.get(), 0), nullptr);
    // Two columns in mode 0, while the loader below is asked for 4 columns in mode 1. The column
    // count of the result therefore tells whether the grid came from the file or from the
    // arguments.
    auto rle = FromBitmap(picture.get(), 2, 1, ZRIMAGE_HICOLOR);
    ASSERT_TRUE(dir.WriteFile("run.rle", SaveBytes(rle.get())));
    ASSERT_TRUE(dir.WriteFile("both.rle", SaveBytes(rle.get())));
    ASSERT_EQ(WriteBitmapPath("both.bmp", picture.get(), 0), nullptr);
    ASSERT_TRUE(dir.WriteFile("junk.rle", "IMGXYZ and more"));
    struct Case {
        const char* name;
        const char* kind;  // class, or null for a failure
        int columns;       // of the image handed out
    };
    // A name without a recognised extension is tried with ".rle" first and ".bmp" second, which is
    // why "both" gives the run-length image and "plain" the bitmap. "junk" finds its file but
    // fails on the tag.
    const Case cases[] = {
        {"pic.bmp", CZRBmpImage::s_ClassName, 4},
        // Not ".bmp" in this case: "upper.BMP.rle", then "upper.BMP.bmp", which do not exist.
        {"upper.BMP", nullptr, 0},
        // Grid and mode come from the file.
        {"run.rle", CZRRLEImage::s_ClassName, 2},
        {"run", CZRRLEImage::s_ClassName, 2},
        {"both", CZRRLEImage::s_ClassName, 2},
        {"plain", CZRBmpImage::s_ClassName, 4},
        {"junk", nullptr, 0},
        {"nothing", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CZRImage> image;
        ErrName err = LoadZRImage(c.name, 4, 1, ZRIMAGE_INDEX, &image);
        if (!c.kind) {
            EXPECT_NE(err, nullptr) << c.name;
            EXPECT_FALSE(image) << c.name;
            continue;
        }
        ASSERT_EQ(err, nullptr) << c.name;
        ASSERT_TRUE(image) << c.name;
        EXPECT_TRUE(image->IsKindOf(c.kind)) << c.name;
        EXPECT_EQ(image->GetColumns(), c.columns) << c.name;
    }
    ASSERT_EQ(WriteBitmapPath("upper.BMP.bmp", picture.get(), 0), nullptr);
    std::unique_ptr<CZRImage> image;
    // The name refused above loads now that the file with ".bmp" added to it exists.
    EXPECT_EQ(LoadZRImage("upper.BMP", 1, 1, 0, &image), nullptr);
    // The loader builds the file name in a buffer of limited size and must report a name that does
    // not fit instead of cutting it short.
    EXPECT_EQ(LoadZRImage(std::string(1100, 'a').c_str(), 1, 1, 0, &image), ERR_BUFFERTOOSMALL);
}

// ---- the container ----

// The tokens of a companion file's records, in order.
std::vector<uint32_t> Tokens(const std::string& companion) {
    // Finds the records by their tag instead of parsing the file. The token is the 4 little-endian
    // bytes after "pamm", and the search resumes behind the tag.
    std::vector<uint32_t> out;
    for (size_t at = companion.find("pamm"); at != std::string::npos; at = companion.find("pamm", at + 4))
        out.push_back(LoadLE32(reinterpret_cast<const uint8_t*>(&companion[at + 4])));
    return out;
}

class ZRImageContainer : public ZRImage {
protected:
    void SetUp() override {
        ZRImage::SetUp();
        // Three images, the middle one without a visible pixel.
        auto a = Picture(16, 8, PIXEL_555, kMagenta);
        // Frame 0 gets the rectangle {1, 1, 6, 6} and frame 1 {1, 2, 6, 3}, so image a has two
        // records whose tokens can be compared.
        Fill(a.get(), 1, 1, 6, 6, Rgb(31, 0, 0));
        Fill(a.get(), 9, 2, 14, 3, Rgb(0, 31, 0));
        auto b = Picture(8, 8, PIXEL_555, kMagenta);
        auto c = Picture(8, 8, PIXEL_RGB24, 0xFF00FF);
        Fill(c.get(), 2, 2, 5, 5, 0x3060C0);
        images.push_back(FromBitmap(a.get(), 2, 1, ZRIMAGE_HICOLOR));
        images.push_back(FromBitmap(b.get(), 1, 1, ZRIMAGE_SHADOW));
        images.push_back(FromBitmap(c.get(), 1, 1, ZRIMAGE_INDEX));
        // In the same order as `images`, and the order in which the tests expect the data to
        // follow one another in the container.
        const char* names[] = {"assets/a.rle", "assets/b.rle", "assets/sub/c.rle"};
        for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(dir.WriteFile(names[i], SaveBytes(images[i].get())));
    }
    // The data size of every record of an image.
    static uint32_t DataOf(const CZRRLEImage& image) {
        // Empty frames have no record and count as 0. The sum is the space the image takes in
        // rle.mmp.
        uint32_t n = 0;
        for (const TZRFrame& f : image.Frames()) n += f.record ? f.record->DataSize() : 0;
        return n;
    }

    // A member rather than a local, so the folder still exists when TearDown lets go of the
    // container mapped from it.
    CScratchFolder dir;
    std::vector<std::unique_ptr<CZRRLEImage>> images;
};

TEST_F(ZRImageContainer, ConversionGivesConsecutiveTokensAndTheSamePixels) {
    EXPECT_EQ(ConvertRLEImagesToMMP(), 0);
    const std::string a = dir.ReadFile("assets/a.rle.mmp"), b = dir.ReadFile("assets/b.rle.mmp"),
                      c = dir.ReadFile("assets/sub/c.rle.mmp");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty()) << "an image without pixels still gets its companion";
    EXPECT_TRUE(Tokens(b).empty());
    const std::vector<uint32_t> ta = Tokens(a), tc = Tokens(c);
    ASSERT_EQ(ta.size(), 2u);
    ASSERT_EQ(tc.size(), 1u);
    // Tokens are byte offsets into rle.mmp: the first record starts at 0 and the second where the
    // data of the first ends.
    EXPECT_EQ(ta[0], 0u);
    EXPECT_EQ(ta[1], images[0]->Frames()[0].record->DataSize());
    EXPECT_EQ(tc[0], DataOf(*images[0])) << "the next image starts where the first one ends";
    // The sum has no share for image b, whose single frame is empty.
    EXPECT_EQ(dir.ReadFile("rle.mmp").size(), DataOf(*images[0]) + DataOf(*images[2]));
    EXPECT_FALSE(FileExists("rle.mmp.tmp"));
    EXPECT_FALSE(FileExists("assets/a.rle.mmp.tmp"));

    // SetUp ran this before rle.mmp existed and mapped nothing, so it has to run again after the
    // conversion before companions can be loaded.
    ASSERT_TRUE(InitImageSystem());
    const char* names[] = {"assets/a", "assets/b.rle", "assets/sub/c"};
    for (size_t i = 0; i < 3; ++i) {
        std::unique_ptr<CZRImage> image;
        ASSERT_EQ(LoadZRImage(names[i], 1, 1, 0, &image), nullptr) << names[i];
        const auto* rle = static_cast<const CZRRLEImage*>(image.get());
        for (const TZRFrame& f : rle->Frames()) {
            if (f.record) {
                // Tells the two forms apart: a record read from the inline file would give the
                // same pixels but own its data.
                EXPECT_FALSE(f.record->OwnsData()) << names[i] << ": read from the mapping";
            }
        }
        EXPECT_EQ(Sheet(image.get(), 16), Sheet(images[i].get(), 16)) << names[i];
    }
    // A name too short to be an image file.
    std::unique_ptr<CZRImage> none;
    // Three characters cannot even hold the ".rle" ending, so the length has to be checked before
    // the end of the name is looked at.
    EXPECT_EQ(LoadRLEImageFile("a.r", &none), ERR_FILENOTFOUND);
}

TEST_F(ZRImageContainer, AnImageBesideItsCompanionConvertsAloneAndMappedImagesOutliveAReconversion) {
    ConvertRLEImagesToMMP();
    const std::string first = dir.ReadFile("rle.mmp");
    ASSERT_TRUE(InitImageSystem());
    std::unique_ptr<CZRImage> mapped;
    ASSERT_EQ(LoadZRImage("assets/a", 1, 1, 0, &mapped), nullptr);
    // Drawn before the second conversion, as the reference for what the mapping must still hold
    // afterwards.
    const std::vector<uint32_t> before = Sheet(mapped.get(), 16);

    // Again, with the companions in place and the container mapped: the companions are not
    // converted themselves, the tokens come out the same, and the old mapping stays readable.
    ConvertRLEImagesToMMP();
    EXPECT_EQ(dir.ReadFile("rle.mmp"), first);
    EXPECT_FALSE(FileExists("assets/a.rle.mmp.mmp"));
    // Drops the system's own hold on the container. From here the mapping lives through the
    // image's shared pointer, and without that the next draw would read unmapped memory.
    DoneImageSystem();
    EXPECT_EQ(Sheet(mapped.get(), 16), before) << "the image keeps its mapping";
}

TEST_F(ZRImageContainer, TokensOutsideTheContainerAreRefused) {
    ConvertRLEImagesToMMP();
    ASSERT_TRUE(InitImageSystem());
    std::string companion = dir.ReadFile("assets/sub/c.rle.mmp");
    const size_t at = companion.find("pamm");
    ASSERT_NE(at, std::string::npos);
    // The last byte of the container: the record's data would run past its end.
    StoreLE32(reinterpret_cast<uint8_t*>(&companion[at + 4]), static_cast<uint32_t>(GetImageContainer()->Size() - 1));
    ASSERT_TRUE(dir.WriteFile("assets/sub/c.rle.mmp", companion));
    std::unique_ptr<CZRImage> image;
    EXPECT_EQ(LoadZRImage("assets/sub/c", 1, 1, 0, &image), ERR_WHATAMESS);
    EXPECT_FALSE(image);
    // Without a mapping a companion cannot be read at all.
    SetImageContainer(nullptr);
    CGrowableMemFile f(dir.ReadFile("assets/a.rle.mmp"), FILE_READ);
    EXPECT_EQ(ReadZRImageFile(&f, &image, true), ERR_WHATAMESS);
}

TEST_F(ZRImageContainer, LongCompanionsAreReadWhole) {
    // 128 frames: a companion of several kilobytes, more than one transfer brings.
    auto picture = Picture(64, 32, PIXEL_555, kMagenta);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c) Fill(picture.get(), 4 * c + 1, 4 * r + 1, 4 * c + 1 + r % 3, 4 * r + 2, Rgb(c + 1, r + 1, 9));
    // 16 x 8 cells of 4 x 4 pixels. The painted width varies with the row as 1 + r % 3, so the
    // records are not all alike and a mix-up of frames would show in the sheet.
    auto image = FromBitmap(picture.get(), 16, 8, ZRIMAGE_HICOLOR);
    ASSERT_TRUE(dir.WriteFile("assets/long.rle", SaveBytes(image.get())));
    ConvertRLEImagesToMMP();
    std::string companion = dir.ReadFile("assets/long.rle.mmp");
    // Guards the test's premise: a companion of 4096 bytes or less could arrive in one transfer
    // and prove nothing.
    ASSERT_GT(companion.size(), 4096u);
    ASSERT_TRUE(InitImageSystem());
    std::unique_ptr<CZRImage> loaded;
    ASSERT_EQ(LoadZRImage("assets/long", 1, 1, 0, &loaded), nullptr);
    EXPECT_EQ(Sheet(loaded.get(), 4), Sheet(image.get(), 4));
    // A megabyte of trailing bytes: the companion is read through the file, from its start.
    companion.append((1u << 20) + 1, '\0');
    ASSERT_TRUE(dir.WriteFile("assets/long.rle.mmp", companion));
    ASSERT_EQ(LoadZRImage("assets/long", 1, 1, 0, &loaded), nullptr);
    EXPECT_EQ(Sheet(loaded.get(), 4), Sheet(image.get(), 4));
    // Cut short just past the first transfer: refused, and no image is handed out.
    ASSERT_TRUE(dir.WriteFile("assets/long.rle.mmp", companion.substr(0, 4100)));
    EXPECT_NE(LoadZRImage("assets/long", 1, 1, 0, &loaded), nullptr);
    // `loaded` still held the image from the previous load, so this also shows that a failed load
    // clears the caller's pointer.
    EXPECT_FALSE(loaded);
}

TEST_F(ZRImageContainer, WriterAndMappingBounds) {
    CZRBlobFileWriter none(nullptr);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // Without a file both calls answer -1, which cannot be mistaken for an offset, since 0 is a
    // valid one.
    EXPECT_EQ(none.Append(bytes, 5), -1);
    EXPECT_EQ(none.Total(), -1);
    CZRBlobFileWriter writer(std::make_unique<CGrowableMemFile>());
    EXPECT_EQ(writer.Append(bytes, 5), 0);
    // Append answers the offset at which the data was placed, which is the token a record stores:
    // 0 for the first 5 bytes, 5 for the next 3.
    EXPECT_EQ(writer.Append(bytes, 3), 5);
    EXPECT_EQ(writer.Total(), 8);
    CZRMappedBlobFile mapped(bytes, 5);
    // The answer points into the given memory itself, not into a copy, so that memory has to
    // outlive its users.
    EXPECT_EQ(mapped.Resolve(0, 5), bytes);
    EXPECT_EQ(mapped.Resolve(4, 1), bytes + 4);
    EXPECT_EQ(mapped.Resolve(4, 2), nullptr);
    // 0xFFFFFFFF + 2 is 1 in 32 bits, which would pass a plain comparison with the size 5. The
    // bounds check must not let the sum wrap.
    EXPECT_EQ(mapped.Resolve(0xFFFFFFFF, 2), nullptr);
    // Outside a conversion there is nowhere to put the data.
    CGrowableMemFile f;
    EXPECT_EQ(images[0]->Save(&f, true), ERR_WHATAMESS);
    DoneImageSystem();
    // This test runs no conversion, so the folder has no container. That is a normal state
    // answered with null, and inline images still load.
    EXPECT_EQ(InitImageSystem(), nullptr) << "no rle.mmp here";
}

}  // namespace zr_image_test
