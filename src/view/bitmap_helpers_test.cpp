// Bitmap helpers: the scroll copy in both directions, conversion and loading to 15 bits, the
// area-averaging stretch, the vector-quantised picture reader and the shared-bitmap cache.
#include "view/bitmap_helpers.h"
#include "view/shared_bitmap.h"
#include "view/vq_image.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bitmap_helpers_test {

// Each channel must be within 0 to 31, or it runs into its neighbour's bits.
uint16_t Rgb(int r, int g, int b) { return static_cast<uint16_t>(r << 10 | g << 5 | b); }

// EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
// void.
std::unique_ptr<CBitmap> Make(int w, int h, int type, int direction = 1) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, nullptr, direction), nullptr);
    return b;
}

// Pixel (x, y) of a numbered bitmap.
uint32_t Number(int x, int y) { return static_cast<uint32_t>(y * 64 + x); }

// Each pixel holds a value of its own as long as the width is at most 64, so a wrong pixel shows
// where it came from. In the 12 x 9 bitmaps below the values run up to 8 * 64 + 11 = 523, well
// within 15 bits.
std::unique_ptr<CBitmap> Numbered(int w, int h, int direction) {
    auto b = Make(w, h, PIXEL_555, direction);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, Number(x, y));
    return b;
}

// Every copy overlaps its own source, so a wrong row order would leave repeated rows behind. The
// check covers the whole bitmap, which also catches writes outside the block.
TEST(CopyBitmapBlock, ScrollsOneRowEitherWayAndSidewaysOnBothRowOrders) {
    const int w = 12, h = 9;
    struct Case {
        const char* what;
        int sx, sy, dx, dy;
    } cases[] = {
        {"view scrolled up: rows move down", 0, 0, 0, 1},
        {"view scrolled down: rows move up", 0, 1, 0, 0},
        {"same rows, to the right", 0, 2, 3, 2},
        {"same rows, to the left", 3, 2, 0, 2},
        {"diagonal", 1, 1, 0, 0},
    };
    for (int direction : {1, -1})
        for (const Case& c : cases) {
            auto b = Numbered(w, h, direction);
            // A block of 9 x 7 leaves just enough room for the largest offsets in the table, 3
            // columns and 2 rows. Being narrower than the bitmap, it goes through the row-by-row
            // copy.
            const int bw = w - 3, bh = h - 2;
            CopyBitmapBlock(b.get(), c.sx, c.sy, c.dx, c.dy, bw, bh);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool inBlock = x >= c.dx && x < c.dx + bw && y >= c.dy && y < c.dy + bh;
                    // Inside the block the expected value is the number of the pixel it was copied
                    // from: in the diagonal case (0, 0) must hold Number(1, 1) = 65. Outside it
                    // the old number must have survived.
                    const uint32_t want = inBlock ? Number(x - c.dx + c.sx, y - c.dy + c.sy) : Number(x, y);
                    ASSERT_EQ(b->GetPixel(x, y), want) << c.what << " direction " << direction << " at " << x << ","
                                                       << y;
                }
        }
    // Whole rows, as the view scrolls them, in both row orders and both directions.
    for (int direction : {1, -1})
        for (int down : {0, 1}) {
            auto b = Numbered(w, h, direction);
            // With down 1 the rows go from 0 to 1, with down 0 from 1 to 0. The block starts at
            // column 0 and is as wide as the bitmap, which is what the single move needs, provided
            // that the rows have no padding.
            CopyBitmapBlock(b.get(), 0, 1 - down, 0, down, w, h - 1);
            for (int y = down; y < h - 1 + down; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(b->GetPixel(x, y), Number(x, y - down + (1 - down))) << direction << " " << down;
        }
    // A block reaching out of the bitmap copies nothing.
    auto b = Numbered(w, h, 1);
    // Nine rows placed from row 1 would end one past the bottom; the next call starts left of the
    // bitmap.
    CopyBitmapBlock(b.get(), 0, 0, 0, 1, w, h);
    CopyBitmapBlock(b.get(), -1, 0, 0, 0, 2, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(b->GetPixel(x, y), Number(x, y));
}

TEST(StretchBlit16, EqualSizesCopyAndHalvingAveragesTheCoveredPixels) {
    auto source = Make(8, 6, PIXEL_555);
    // The largest channel values are 21, 25 and 12, so nothing wraps, and neighbouring pixels
    // differ: a shift by one pixel would show.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) source->SetPixel(x, y, Rgb(x * 3, y * 5, (x + y) % 32));
    auto dest = Make(8, 6, PIXEL_555);
    const TRect16 all{0, 0, 7, 5};
    // With equal sizes the step is 1 and each destination pixel covers one source pixel, so even a
    // small leftover weight from the next pixel could show as a changed value.
    StretchBlit16(dest.get(), all, source.get(), all, all);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dest->GetPixel(x, y), source->GetPixel(x, y)) << x << "," << y;

    // A black and white checkerboard halves to 15.5, rounded to 16, in every channel.
    auto board = Make(8, 8, PIXEL_555);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) board->SetPixel(x, y, (x + y) % 2 ? 0x7FFF : 0);
    auto half = Make(4, 4, PIXEL_555);
    // Each 2 x 2 square holds two white pixels: 2 * 31 = 62, times 0.25 is 15.5.
    StretchBlit16(half.get(), TRect16{0, 0, 3, 3}, board.get(), TRect16{0, 0, 7, 7}, TRect16{0, 0, 3, 3});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(half->GetPixel(x, y), Rgb(16, 16, 16));

    // Three columns into two: the middle column is shared half and half. Columns 0, 10, 20 of
    // red give (0 + 10 / 2) / 1.5 = 3.33 and (10 / 2 + 20) / 1.5 = 16.67.
    auto three = Make(3, 1, PIXEL_555);
    for (int x = 0; x < 3; ++x) three->SetPixel(x, 0, Rgb(x * 10, 0, 0));
    auto two = Make(2, 1, PIXEL_555);
    StretchBlit16(two.get(), TRect16{0, 0, 1, 0}, three.get(), TRect16{0, 0, 2, 0}, TRect16{0, 0, 1, 0});
    // 3.33 rounds down to 3 and 16.67 up to 17, so the pair checks the rounding in both
    // directions.
    EXPECT_EQ(two->GetPixel(0, 0), Rgb(3, 0, 0));
    EXPECT_EQ(two->GetPixel(1, 0), Rgb(17, 0, 0));
}

TEST(StretchBlit16, DrawsOnlyInsideTheClipAndRefusesOtherDepthsAndEmptyRectangles) {
    auto source = Make(4, 4, PIXEL_555);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) source->SetPixel(x, y, Rgb(x * 8, y * 8, 0));
    auto dest = Make(8, 8, PIXEL_555);
    // The source pixels below have no blue, while 0x1234 has blue 20, so an untouched pixel cannot
    // be taken for a drawn one.
    auto clear = [&] {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) dest->SetPixel(x, y, 0x1234);
    };
    clear();
    // Doubled, with the clip cutting off the left and top three pixels: the rest still samples
    // the source where the whole picture would have.
    StretchBlit16(dest.get(), TRect16{0, 0, 7, 7}, source.get(), TRect16{0, 0, 3, 3}, TRect16{3, 3, 7, 7});
    // Each source pixel fills a 2 x 2 square of the destination, hence x / 2 and y / 2. The first
    // drawn column, 3, must show source column 1; a start counted from the clip's edge would give
    // column 0.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(dest->GetPixel(x, y), x < 3 || y < 3 ? 0x1234u : source->GetPixel(x / 2, y / 2)) << x << "," << y;

    auto wide = Make(4, 4, PIXEL_RGB24);
    clear();
    // Three calls that must draw nothing: a 24-bit source, a source rectangle whose right edge is
    // before its left, and a clip rectangle of the same kind.
    StretchBlit16(dest.get(), TRect16{0, 0, 7, 7}, wide.get(), TRect16{0, 0, 3, 3}, TRect16{0, 0, 7, 7});
    StretchBlit16(dest.get(), TRect16{0, 0, 7, 7}, source.get(), TRect16{2, 0, 1, 3}, TRect16{0, 0, 7, 7});
    StretchBlit16(dest.get(), TRect16{0, 0, 7, 7}, source.get(), TRect16{0, 0, 3, 3}, TRect16{5, 0, 4, 7});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dest->GetPixel(x, y), 0x1234u);
}

TEST(Bitmap16, ConvertsAndLoadsPicturesAsFifteenBits) {
    // The picture has the opposite row order to the bitmap that the conversion creates, so the two
    // run through memory in different directions.
    auto wide = Make(4, 3, PIXEL_RGB24, -1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) wide->SetPixel(x, y, 7u | 128u << 8 | 255u << 16);
    CBitmap* plain = nullptr;
    ASSERT_EQ(ConvertBitmapTo16(wide.get(), &plain, false), nullptr);
    std::unique_ptr<CBitmap> owned(plain);
    EXPECT_EQ(plain->Type(), PIXEL_555);
    EXPECT_EQ(plain->Width(), 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(plain->GetPixel(x, y), Rgb(31, 16, 0));
    CBitmap* dithered = nullptr;
    ASSERT_EQ(ConvertBitmapTo16(wide.get(), &dithered, true), nullptr);
    std::unique_ptr<CBitmap> owned2(dithered);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t p = dithered->GetPixel(x, y);
            // Dither may move green one step either way from 16. Red is already at the top and
            // must stay there and not wrap round to a low value.
            EXPECT_NEAR(static_cast<int>(p >> 5 & 31), 16, 1);
            EXPECT_EQ(p >> 10, 31u);
        }
    // Starts as a pointer that is not null, so the test sees that a refusal clears it. The refused
    // picture is the 15-bit result from above.
    CBitmap* none = reinterpret_cast<CBitmap*>(1);
    EXPECT_EQ(ConvertBitmapTo16(plain, &none, false), ERR_BADPARAMS);
    EXPECT_EQ(none, nullptr);

    CScratchFolder dir;
    ASSERT_EQ(WriteBitmapPath("wide.bmp", wide.get(), 0), nullptr);
    ASSERT_EQ(WriteBitmapPath("high.bmp", plain, 0), nullptr);
    auto eight = std::make_unique<CBitmap>();
    auto pal = std::make_unique<CPalette>();
    pal->SetSize(2);
    ASSERT_EQ(eight->Create(2, 2, PIXEL_INDEX8, pal.release(), 1), nullptr);
    // Indices inside the two-colour table, so that the file reads and only its depth is refused.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) eight->SetPixel(x, y, static_cast<uint32_t>((x + y) & 1));
    // The writer accepts 8-bit bitmaps, so this file can be read back, and the refusal has to come
    // from LoadBitmap16 itself.
    ASSERT_EQ(WriteBitmapPath("eight.bmp", eight.get(), 0), nullptr);
    struct Case {
        const char* name;
        bool loads;
        ErrName err;
    } cases[] = {
        {"wide.bmp", true, nullptr}, {"high.bmp", true, nullptr}, {"eight.bmp", false, ERR_BADPARAMS},
    };
    for (const Case& c : cases) {
        // Starts as an error, so a successful load must actively write null. The missing file
        // below does the reverse and starts from null.
        ErrName err = ERR_UNKNOWN;
        std::unique_ptr<CBitmap> b(LoadBitmap16(c.name, &err));
        EXPECT_EQ(b != nullptr, c.loads) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        if (b) {
            EXPECT_EQ(b->Type(), PIXEL_555);
        }
    }
    ErrName err = nullptr;
    EXPECT_EQ(LoadBitmap16("missing.bmp", &err), nullptr);
    EXPECT_NE(err, nullptr);
}

// ---- vector-quantised pictures ----

struct TVQHeader {
    // The defaults describe a valid file: 2 columns of blocks 4 wide make the width of 8, and 2
    // rows of blocks 1 high make the height of 2.
    uint32_t version = 0, entries = 3, bytesPerIndex = 1, unused = 0, blockW = 4, blockH = 1;
    uint32_t width = 8, height = 2, columns = 2, rows = 2;
};

// Builds a file in memory: 4 bytes of magic, ten 32-bit words, the codebook and then the indices.
// With the default header and four indices that is 4 + 40 + 24 + 4 = 72 bytes. Nothing is checked
// here, so that the tests can also build files the reader must refuse.
std::string VQFile(const TVQHeader& h, const std::vector<uint32_t>& indices, const char* magic = "mbqv") {
    std::string bytes(magic, 4);
    auto word = [&](uint32_t v) {
        uint8_t b[4];
        StoreLE32(b, v);
        bytes.append(reinterpret_cast<char*>(b), 4);
    };
    // The order is the file's layout, not just a list, and it matches the order of the struct's
    // fields.
    for (uint32_t v : {h.version, h.entries, h.bytesPerIndex, h.unused, h.blockW, h.blockH, h.width, h.height,
                       h.columns, h.rows})
        word(v);
    // Each 16-bit codebook value is its own position, low byte first: 3 entries of 4 x 1 pixels
    // give 0 to 11.
    for (uint32_t i = 0; i < h.entries * h.blockW * h.blockH; ++i) {
        bytes.push_back(static_cast<char>(i));
        bytes.push_back(static_cast<char>(i >> 8));
    }
    for (uint32_t v : indices) {
        bytes.push_back(static_cast<char>(v));
        // The high byte follows the header's index width, not the size of the value; in one-byte
        // files it is dropped.
        if (h.bytesPerIndex == 2) bytes.push_back(static_cast<char>(v >> 8));
    }
    return bytes;
}

ErrName ReadVQ(const std::string& bytes, TZRVQImage* out) {
    CGrowableMemFile f(bytes, FILE_READ);
    return ReadVQImage(&f, out);
}

TEST(VQImage, ReadsBothIndexWidths) {
    TZRVQImage picture;
    // The indices run row by row, so the second, 2, is at column 1 of row 0 and the third, 1, at
    // column 0 of row 1.
    ASSERT_EQ(ReadVQ(VQFile(TVQHeader(), {0, 2, 1, 0}), &picture), nullptr);
    EXPECT_EQ(picture.width, 8);
    EXPECT_EQ(picture.indexColumns, 2);
    EXPECT_EQ(picture.codebook.size(), 12u);
    EXPECT_EQ(picture.codebook[11], 11);
    EXPECT_EQ(picture.IndexAt(1, 0), 2u);
    EXPECT_EQ(picture.IndexAt(0, 1), 1u);
    // The four indices are followed by 16 more elements, and the last one must be 0. Changing that
    // tail means changing this count.
    ASSERT_EQ(picture.indices.size(), 4u + 16u);
    EXPECT_EQ(picture.indices.back(), 0);

    TVQHeader wide;
    wide.version = 1;
    wide.bytesPerIndex = 2;
    wide.entries = 300;
    // The values need both bytes: from the low byte alone 299 would read as 43 and 256 as 0. The
    // same picture object is used again, so this also covers reading over an earlier result.
    ASSERT_EQ(ReadVQ(VQFile(wide, {299, 0, 256, 1}), &picture), nullptr);
    EXPECT_EQ(picture.IndexAt(0, 0), 299u);
    EXPECT_EQ(picture.IndexAt(0, 1), 256u);
    FreeVQImage(&picture);
    EXPECT_TRUE(picture.indices.empty());
    EXPECT_TRUE(picture.codebook.empty());
}

TEST(VQImage, RefusesBadHeadersAndIndicesAndPassesReadErrorsOn) {
    // Takes the valid default header and lets the caller change it, so that each case names only
    // what differs.
    auto with = [](auto change) {
        TVQHeader h;
        change(h);
        return h;
    };
    // Several cases lie just past a limit. Two columns of 4 pixels cover 8, so a width of 9 is too
    // much; two rows of 1 cover 2, so a height of 3 is. Index 3 is the first one past a codebook
    // of 3 entries, and 257 entries are one more than an 8-bit index can name.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"version 2", VQFile(with([](TVQHeader& h) { h.version = 2; }), {0, 0, 0, 0})},
        {"magic", VQFile(TVQHeader(), {0, 0, 0, 0}, "mbqw")},
        {"index width not the version's", VQFile(with([](TVQHeader& h) { h.bytesPerIndex = 2; }), {0, 0, 0, 0})},
        {"blocks 2 x 2", VQFile(with([](TVQHeader& h) { h.blockW = 2, h.blockH = 2; }), {0, 0, 0, 0})},
        {"no entries", VQFile(with([](TVQHeader& h) { h.entries = 0; }), {0, 0, 0, 0})},
        {"257 entries of 8-bit indices", VQFile(with([](TVQHeader& h) { h.entries = 257; }), {0, 0, 0, 0})},
        {"map narrower than the picture", VQFile(with([](TVQHeader& h) { h.width = 9; }), {0, 0, 0, 0})},
        {"map shorter than the picture", VQFile(with([](TVQHeader& h) { h.height = 3; }), {0, 0, 0, 0})},
        {"width 0", VQFile(with([](TVQHeader& h) { h.width = 0; }), {0, 0, 0, 0})},
        {"huge map", VQFile(with([](TVQHeader& h) { h.columns = 0x10000; }), {0, 0, 0, 0})},
        {"index past the codebook", VQFile(TVQHeader(), {0, 3, 0, 0})},
    };
    for (const Case& c : cases) {
        TZRVQImage picture;
        EXPECT_EQ(ReadVQ(c.bytes, &picture), ERR_INVALIDFORMAT) << c.what;
        // A refusal must leave no indices behind, even when they had to be read to find the bad
        // one.
        EXPECT_TRUE(picture.indices.empty()) << c.what;
    }

    // A cut file answers the file's own error for a short read, wherever it is cut.
    CGrowableMemFile empty(std::string(), FILE_READ);
    char byte;
    // The expected error is taken from the file class itself, so the test does not depend on which
    // error that class gives for a short read.
    const ErrName shortRead = empty.Read(&byte, 1);
    ASSERT_NE(shortRead, nullptr);
    const std::string good = VQFile(TVQHeader(), {0, 1, 2, 0});
    // In the 72-byte file these cuts fall before the magic, inside the header words, one byte
    // short of the header's end, right after it, inside the codebook (bytes 44 to 67) and before
    // the last index.
    for (size_t cut : {size_t{0}, size_t{20}, size_t{43}, size_t{44}, size_t{60}, good.size() - 1}) {
        TZRVQImage picture;
        EXPECT_EQ(ReadVQ(good.substr(0, cut), &picture), shortRead) << cut;
    }

    // LoadVQImage passes the reader's verdict on, and the open error for a missing file.
    CScratchFolder dir;
    // The first case, version 2, serves as the bad file.
    ASSERT_TRUE(dir.WriteFile("bad.vq", cases[0].bytes));
    ASSERT_TRUE(dir.WriteFile("good.vq", good));
    TZRVQImage picture;
    EXPECT_EQ(LoadVQImage("bad.vq", &picture), ERR_INVALIDFORMAT);
    EXPECT_EQ(LoadVQImage("good.vq", &picture), nullptr);
    EXPECT_EQ(picture.IndexAt(1, 0), 1u);
    EXPECT_NE(LoadVQImage("none.vq", &picture), nullptr);
    // The picture still held the good file's indices before the last call, so this shows that a
    // failed load clears an old result.
    EXPECT_TRUE(picture.indices.empty());
}

// ---- shared bitmaps ----

class SharedBitmaps : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache outlives a single test, so entries left by an earlier one would spoil the
        // counts. It is emptied again in TearDown.
        ResetSharedBitmaps();
        for (const char* name : {"a.bmp", "b.bmp"}) ASSERT_EQ(WriteBitmapPath(name, Make(3, 2, PIXEL_555).get(), 0), nullptr);
    }
    void TearDown() override { ResetSharedBitmaps(); }
    // As a member it is built before SetUp writes the files and destroyed after TearDown has
    // emptied the cache.
    CScratchFolder m_Dir;
};

TEST_F(SharedBitmaps, ANameIsLoadedOnceAndSharedByCount) {
    ErrName err = ERR_UNKNOWN;
    // Each successful load adds one reference, also when the name is already loaded: two loads
    // make 2, and the explicit add makes 3.
    CZRSharedBitmap* a = LoadSharedBitmap("a.bmp", &err);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(LoadSharedBitmap("a.bmp", &err), a);
    EXPECT_EQ(a->RefCount(), 2);
    SharedBitmapAddRef(a);
    EXPECT_EQ(a->RefCount(), 3);
    const TRect r = a->GetRect();
    // The rectangle includes its last column and row, so a 3 x 2 bitmap ends at 2 and 1.
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 1);

    EXPECT_EQ(LoadSharedBitmap("", &err), nullptr);
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    EXPECT_EQ(LoadSharedBitmap("missing.bmp", &err), nullptr);
    EXPECT_NE(err, nullptr);
    // Failed loads leave no entry in the cache: "a.bmp" is still the only one.
    EXPECT_EQ(SharedBitmapCount(), 1);

    // Released to 0 it stays loaded and comes back without a new load.
    for (int i = 0; i < 3; ++i) ReleaseSharedBitmap(a);
    EXPECT_EQ(SharedBitmapCount(), 1);
    EXPECT_EQ(LoadSharedBitmap("a.bmp", &err), a);
    // The count starts again at 1, so the next release brings it back to 0 and the entry becomes
    // one that FreeUnusedSharedBitmaps removes.
    EXPECT_EQ(a->RefCount(), 1);
    // An entry the cache does not know is ignored.
    CZRSharedBitmap stranger(nullptr);
    // The stranger is a local object, so a release that tried to free it would do harm; a null
    // pointer must be accepted too.
    ReleaseSharedBitmap(&stranger);
    ReleaseSharedBitmap(nullptr);
    ReleaseSharedBitmap(a);
    FreeUnusedSharedBitmaps();
    EXPECT_EQ(SharedBitmapCount(), 0);
}

// Unused entries stay loaded until enough releases to zero have been counted, and then all of them
// go at once. The exact number relies on the tally starting from zero for this test.
TEST_F(SharedBitmaps, TheTwoHundredAndFirstReleaseToZeroSweepsEveryUnusedEntry) {
    ErrName err = nullptr;
    // Held through the whole test, so that the sweep meets an entry in use as well as an unused
    // one.
    CZRSharedBitmap* kept = LoadSharedBitmap("b.bmp", &err);
    ASSERT_NE(kept, nullptr);
    for (int i = 1; i <= 200; ++i) {
        CZRSharedBitmap* a = LoadSharedBitmap("a.bmp", &err);
        ASSERT_NE(a, nullptr);
        ReleaseSharedBitmap(a);
        // The count stays at 2 through all 200 rounds: "a.bmp" is unused after each release but is
        // not freed yet.
        ASSERT_EQ(SharedBitmapCount(), 2) << i;
    }
    CZRSharedBitmap* a = LoadSharedBitmap("a.bmp", &err);
    // The sweep frees this entry, so the pointer must not be used after this line.
    ReleaseSharedBitmap(a);  // the 201st
    EXPECT_EQ(SharedBitmapCount(), 1);
    EXPECT_EQ(kept->RefCount(), 1);
    // The same pointer comes back, which shows that the entry in use was neither freed nor loaded
    // again.
    EXPECT_EQ(LoadSharedBitmap("b.bmp", &err), kept);
}

}  // namespace bitmap_helpers_test
