/*
 * Checks the bitmap, text and button images by drawing them into small memory bitmaps and reading
 * the pixels back. The bitmap tests use a source in which each pixel has its own nonzero value, so
 * one value read from the target tells which source pixel landed there. Targets start at 0, which
 * lets a helper find the drawn area as the rectangle of nonzero pixels. The remaining checks cover
 * grid arithmetic, properties, loading and the answers of images that have nothing set.
 */
#include "engine/graphics/drawable_image.h"

#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/drawable_button_image.h"
#include "engine/graphics/drawable_text_image.h"
#include "engine/graphics/font_blend.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/memory_dc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace drawable_image_test_detail {

// A 64 x 32 5-5-5 bitmap whose pixel (x, y) is x + 64 y + 1.
CBitmap* Numbered() {
    // Returned as a raw pointer because most callers hand it to an image that then owns it; a
    // caller that keeps it must delete it.
    auto* b = new CBitmap;
    EXPECT_EQ(b->Create(64, 32, PIXEL_555, nullptr, 1), nullptr);
    // The + 1 keeps pixel (0, 0) from being 0, which Drawn would count as untouched. The largest
    // value is 63 + 64 * 31 + 1 = 2048, which fits in 15 bits.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) b->SetPixel(x, y, static_cast<uint32_t>(x + 64 * y + 1));
    return b;
}

std::unique_ptr<CBitmap> Blank(int w, int h, int type = PIXEL_555) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, nullptr, 1), nullptr);
    // Drawn and the tests that expect 0 rely on this clearing.
    CMemoryDC(b.get()).FillRect(b->GetBounds(), 0);
    return b;
}

// The rectangle of target pixels that are not 0, as (left, top, right, bottom); all -1 when none.
TRect Drawn(CBitmap* b) {
    // All four sides are inclusive, so a single pixel at (0, 0) gives {0, 0, 0, 0} and -1 is free
    // to mean that nothing was found.
    TRect r{-1, -1, -1, -1};
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x)
            if (b->GetPixel(x, y)) {
                if (r.left < 0 || x < r.left) r.left = x;
                // Rows are visited from the top down, so the first hit fixes the top and the
                // latest one is the bottom; left and right can still widen on any row.
                if (r.top < 0) r.top = y;
                r.right = std::max(r.right, static_cast<int32_t>(x));
                r.bottom = y;
            }
    return r;
}


TEST(CBitmapImage, DrawsTheCurrentFrameOfTheGrid) {
    CBitmapImage image;
    ASSERT_EQ(image.SetBitmap(Numbered(), 4, 2, true), nullptr);
    EXPECT_EQ(image.GetWidth(), 16);
    EXPECT_EQ(image.GetHeight(), 16);
    EXPECT_EQ(image.GetColumn(), 1);  // SetBitmap leaves column 1, row 1
    EXPECT_EQ(image.GetRow(), 1);

    // The first pixel is worked out from the source position: column 2, row 1 of 16 x 16 frames
    // starts at (32, 16), which holds 32 + 64 * 16 + 1 = 1057. Starting 10 columns further in
    // gives 1067.
    const struct {
        int32_t column, row, width, height, sourceX, sourceY;
        TRect drawn;
        uint32_t firstPixel;
    } cases[] = {
        {2, 1, 100, 100, 0, 0, {0, 0, 15, 15}, 32 + 64 * 16 + 1},
        {2, 1, 100, 100, 10, 0, {0, 0, 5, 15}, 42 + 64 * 16 + 1},  // 6 columns are left of the frame
        {0, 0, 3, 2, 1, 1, {0, 0, 2, 1}, 1 + 64 + 1},
        {3, 1, 100, 100, 16, 0, {-1, -1, -1, -1}, 0},  // nothing of the frame is left
    };
    for (const auto& c : cases) {
        // A new target for each case, since pixels left by an earlier one would widen the
        // rectangle.
        auto target = Blank(100, 100);
        CMemoryDC dc(target.get());
        image.SetFrame(c.column, c.row);
        image.Draw(&dc, 0, 0, c.width, c.height, c.sourceX, c.sourceY);
        EXPECT_EQ(Drawn(target.get()), c.drawn) << c.column << "," << c.row << " from " << c.sourceX;
        EXPECT_EQ(target->GetPixel(0, 0), c.firstPixel);
    }
    // SetColumn and SetRow keep the other half of the frame.
    image.SetFrame(3, 1);
    // CBitmapImage has no SetColumn or SetRow of its own; the base versions read the other
    // coordinate back and call SetFrame.
    image.SetColumn(2);
    EXPECT_EQ(image.GetRow(), 1);
    image.SetRow(0);
    EXPECT_EQ(image.GetColumn(), 2);
}

TEST(CBitmapImage, AFreshBitmapDrawsNothingUntilAFrameIsChosen) {
    CBitmapImage image;
    image.SetBitmap(Numbered(), 1, 1, true);
    // Larger than the 64 x 32 source, so the rectangle expected below is limited by the frame and
    // not by the target.
    auto target = Blank(70, 40);
    CMemoryDC dc(target.get());
    // Column 1, row 1 puts the source at (64, 32), just past the bitmap's last pixel.
    image.Draw(&dc, 0, 0, 100, 100, 0, 0);
    EXPECT_EQ(Drawn(target.get()), (TRect{-1, -1, -1, -1}));
    // 1 % 1 is 0 for both column and row, which makes the whole bitmap the current frame.
    image.SetGrid(1, 1);
    EXPECT_EQ(image.GetColumn(), 0);
    image.Draw(&dc, 0, 0, 100, 100, 0, 0);
    EXPECT_EQ(Drawn(target.get()), (TRect{0, 0, 63, 31}));

    // A new grid reduces the frame modulo the counts; counts below 1 are taken as 1.
    image.SetGrid(4, 2);
    // SetFrame accepts a frame outside the 4 x 2 grid. The next SetGrid reduces it: 7 % 3 = 1 and
    // 5 % 2 = 1, with frames 64 / 3 = 21 wide.
    image.SetFrame(7, 5);
    image.SetGrid(3, 2);
    EXPECT_EQ(image.GetColumn(), 1);
    EXPECT_EQ(image.GetRow(), 1);
    EXPECT_EQ(image.GetWidth(), 21);
    // Both counts become 1, so the frame is again the full 32 rows high.
    EXPECT_EQ(image.SetGrid(0, -3), nullptr);
    EXPECT_EQ(image.GetColumns(), 1);
    EXPECT_EQ(image.GetHeight(), 32);
}

TEST(CBitmapImage, PropertiesAndKey) {
    CBitmapImage image;
    EXPECT_FALSE(image.HasKey());
    EXPECT_EQ(image.GetProperty(IMAGE_PROP_SIZE), 0u);
    EXPECT_EQ(image.SetProperty(IMAGE_PROP_PALETTE, 0), ERR_BADPARAMS);  // no bitmap to give it to
    // The image owns the bitmap from SetBitmap on; this pointer stays usable because the image
    // lives to the end of the test.
    CBitmap* bitmap = Numbered();
    image.SetBitmap(bitmap, 1, 1, true);
    // Moves the frame from (1, 1) to (0, 0), without which the draw at the end would find no
    // source pixels.
    image.SetGrid(1, 1);
    // 1 is the value of the bitmap's pixel (0, 0), so exactly that pixel must be missing from the
    // draw below.
    EXPECT_EQ(image.SetProperty(IMAGE_PROP_KEY, 1), nullptr);
    EXPECT_TRUE(image.HasKey());
    // An all-zero table would turn indices into 0, yet the draw below still yields 2: the remap
    // leaves 5-5-5 pixels alone.
    const uint8_t remap[256] = {};
    EXPECT_EQ(image.SetProperty(IMAGE_PROP_REMAP, reinterpret_cast<uintptr_t>(remap)), nullptr);
    CPalette palette;
    EXPECT_EQ(image.SetProperty(IMAGE_PROP_PALETTE, reinterpret_cast<uintptr_t>(&palette)), nullptr);
    const struct {
        uint32_t id;
        uintptr_t value;
    } cases[] = {
        {IMAGE_PROP_SIZE, bitmap->Size()},
        {IMAGE_PROP_KEY, 1},
        {IMAGE_PROP_REMAP, reinterpret_cast<uintptr_t>(remap)},
        {IMAGE_PROP_PALETTE, reinterpret_cast<uintptr_t>(&palette)},
        {IMAGE_PROP_PIXEL_TYPE, PIXEL_555},
        {IMAGE_PROP_PIXELS, bitmap->PixelsHandle()},
        {7, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(image.GetProperty(c.id), c.value) << c.id;
    // Property 1 can be read but not set.
    EXPECT_EQ(image.SetProperty(1, 5), ERR_NOTIMPL);
    // The palette is declared after the image and so is destroyed before it; taking it out leaves
    // the bitmap no pointer to a dead object.
    EXPECT_EQ(bitmap->ReplacePalette(nullptr), &palette);  // the palette is the test's own

    // The key colour is left out when drawing.
    auto target = Blank(4, 4);
    CMemoryDC dc(target.get());
    // Copies source pixels 1 and 2; the first equals the key and leaves the target's 0 in place.
    image.Draw(&dc, 0, 0, 2, 1, 0, 0);
    EXPECT_EQ(target->GetPixel(0, 0), 0u);
    EXPECT_EQ(target->GetPixel(1, 0), 2u);

    CImage base;
    EXPECT_EQ(base.SetFrame(1, 1), ERR_NOTIMPL);
    // The base SetColumn passes through SetFrame, so it reports the same error.
    EXPECT_EQ(base.SetColumn(1), ERR_NOTIMPL);
    EXPECT_EQ(base.GetColumns(), 1);
}

TEST(CBitmapImage, LoadsABmpFile) {
    CScratchFolder dir;
    // Held here because the image loads its own copy from the file and does not take this one.
    std::unique_ptr<CBitmap> b(Numbered());
    ASSERT_EQ(WriteBitmapPath("pic.bmp", b.get(), 0), nullptr);
    CBitmapImage image;
    // The different letter case is deliberate: the file written as pic.bmp must be found under
    // this name too.
    ASSERT_EQ(image.LoadBitmap("PIC.BMP", 2, 2), nullptr);
    EXPECT_EQ(image.GetWidth(), 32);
    EXPECT_EQ(image.Bitmap()->GetPixel(5, 3), b->GetPixel(5, 3));
    EXPECT_NE(image.LoadBitmap("missing.bmp", 1, 1), nullptr);
    EXPECT_EQ(image.GetWidth(), 32);  // a failed load keeps the old bitmap
}

TEST(CTextImage, DrawsItsTextOverTheInnerImage) {
    using namespace font_test_fonts;
    // With neither text nor inner image it reports no width and 0 columns, where the CImage base
    // would say 1.
    CTextImage bare;
    EXPECT_EQ(bare.GetWidth(), 0);
    EXPECT_TRUE(bare.HasKey());
    EXPECT_EQ(bare.SetFrame(1, 0), ERR_NOTIMPL);
    EXPECT_EQ(bare.GetColumns(), 0);

    auto inner = std::make_unique<CBitmapImage>();
    auto* innerBitmap = new CBitmap;
    ASSERT_EQ(innerBitmap->Create(20, 6, PIXEL_RGB32, nullptr, 1), nullptr);
    CMemoryDC(innerBitmap).FillRect(innerBitmap->GetBounds(), 0x000010);
    inner->SetBitmap(innerBitmap, 2, 1, true);
    // SetBitmap left the frame at (1, 1), which this grid reduces to (1, 0); SetFrame then picks
    // the left half.
    inner->SetGrid(2, 1);
    inner->SetFrame(0, 0);
    CTextImage image;
    // The font is released from its smart pointer and the inner image moved in, so neither may be
    // used through its old variable afterwards.
    image.Init("AB", TinyFont().release(), std::move(inner));
    // The width is that of one inner frame, 20 / 2 = 10, and not that of the text.
    EXPECT_EQ(image.GetWidth(), 10);
    EXPECT_FALSE(image.HasKey());
    const TColor white{255, 255, 255, 0};
    // Applies to the current frame 0 only, which is why frame 1 is still at (0, 0) further down.
    image.SetFrameStyle(TPoint16{1, 3}, white);

    auto target = Blank(12, 6, PIXEL_RGB32);
    CMemoryDC dc(target.get());
    image.Draw(&dc, 0, 0, 10, 6, 0, 0);
    // The inner frame fills 10 x 6; "AB" ('A' 3 wide, 'B' from 5) sits with its pen at (1, 3).
    EXPECT_EQ(target->GetPixel(1, 1), 0xFFFFFFu);
    EXPECT_EQ(target->GetPixel(2, 2), 0x000010u);  // 'A' has a hole in its second row
    EXPECT_EQ(target->GetPixel(6, 2), 0xFFFFFFu);
    EXPECT_EQ(target->GetPixel(9, 5), 0x000010u);
    EXPECT_EQ(target->GetPixel(10, 0), 0u);

    // Frame 1 has no colour yet (black) and sits at (0, 0) until centred.
    image.SetColumn(1);
    EXPECT_EQ(image.GetColumn(), 1);
    EXPECT_EQ(image.FramePosition(1).x, 0);
    image.CenterText();  // text 7 wide, lines 10 high, frame 10 x 6
    // Centring gives (10 - 7) / 2 = 1 across and (6 - 10) / 2 = -2 down, so text taller than the
    // frame starts above it. Frame 9 is centred as well, although the grid has only two.
    EXPECT_EQ(image.FramePosition(1).x, 1);
    EXPECT_EQ(image.FramePosition(9).y, -2);
    const TPoint16 positions[2] = {{4, 4}, {5, 5}};
    image.SetText("B", nullptr, 2, positions, nullptr);
    EXPECT_EQ(image.Text(), "B");
    EXPECT_EQ(image.FramePosition(0).x, 4);
    DestroyBlendCache();
}

TEST(CButtonImage, DrawsABevel) {
    CButtonImage image;
    image.Init(4, 3, 2, 1);
    // The first member ends up in the low byte of a 32-bit pixel, so light reads back as 0xFF0000
    // and fill as 0x0000FF.
    const TColor light{0, 0, 255, 0}, dark{0, 255, 0, 0}, fill{255, 0, 0, 0};
    image.SetFrameColors(light, dark, fill);
    auto target = Blank(6, 5, PIXEL_RGB32);
    CMemoryDC dc(target.get());
    image.Draw(&dc, 3, 2, 0, 0, 2, 1);  // drawn at (1, 1): width and height are not used
    // Each pixel becomes a letter, so a failed comparison prints the two pictures; a question mark
    // stands for an unexpected colour.
    std::vector<std::string> rows;
    for (int y = 0; y < 5; ++y) {
        std::string r;
        for (int x = 0; x < 6; ++x) {
            const uint32_t v = target->GetPixel(x, y);
            r += v == 0 ? '.' : v == 0xFF0000 ? 'L' : v == 0x00FF00 ? 'D' : v == 0x0000FF ? 'F' : '?';
        }
        rows.push_back(r);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"......", ".LLLD.", ".LFFD.", ".LDDD.", "......"}));

    // The second frame has no colours of its own: black on black.
    image.SetColumn(1);
    // Changing the column also drops the cached pixels, so this draw converts the second frame's
    // colours instead of reusing the first frame's.
    EXPECT_EQ(image.GetColumn(), 1);
    auto other = Blank(6, 5, PIXEL_RGB32);
    CMemoryDC dc2(other.get());
    image.Draw(&dc2, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(other->GetPixel(1, 1), 0u);
    // The button does not override the property calls or HasKey, so the base answers.
    EXPECT_EQ(image.SetProperty(2, 0), ERR_NOTIMPL);
    EXPECT_EQ(image.GetProperty(2), 0u);
    EXPECT_FALSE(image.HasKey());
    image.SetGrid(20, 1);
    image.SetFrame(12, 0);  // beyond the ten frames with colours: nothing is drawn
    // Frame 12 has no slot in the colour table, so this call stores nothing and the draw returns
    // early.
    image.SetFrameColors(light, dark, fill);
    image.Draw(&dc2, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(other->GetPixel(1, 1), 0u);
}

}  // namespace drawable_image_test_detail
