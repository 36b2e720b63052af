// Reading BMP files of every header, depth, compression and mask set that common writers make.
// The files are made here by a small writer of their own, so every form is known byte by byte.
#include "engine/graphics/bmp_file.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace bmp_file_test {

// Channel values that every mask width down to 4 bits holds exactly (multiples of 17), so that
// each form reads back to the same 5-bit or 8-bit channels.
struct Rgb {
    uint8_t r, g, b;
};
// The position in this array is the colour number used in kPicture, and in 8-bit files also the
// entry of the colour table.
const Rgb kColours[] = {{0x00, 0x00, 0x00}, {0xFF, 0x00, 0x00}, {0x00, 0xCC, 0x44},
                        {0x44, 0x88, 0xFF}, {0xFF, 0xFF, 0xFF}, {0x88, 0x44, 0xCC}};
// A width of 5 makes rows need padding at 8, 16 and 24 bits (5 to 8, 10 to 12 and 15 to 16 bytes),
// so a wrong row length would shift the pixels.
constexpr int kW = 5, kH = 3;
// The picture as colour numbers, top row first; the middle row has runs for the run-length form.
const uint8_t kPicture[kH][kW] = {{1, 2, 3, 4, 5}, {0, 0, 0, 2, 2}, {5, 4, 3, 3, 3}};

enum : uint32_t { kPlain = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5 };

// Describes one BMP variant for MakeFile to build. The defaults give a plain bottom-up 24-bit file
// with the 40-byte header.
struct Form {
    const char* what;
    uint32_t infoSize = 40;  // 40, 52, 56, 108 or 124
    uint16_t bits = 24;
    uint32_t compression = kPlain;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha (alpha only inside headers of 56 bytes and more)
    bool topDown = false;
};

// Puts an 8-bit channel value into the bits of `mask`, the opposite of what the reader does with
// its masks. It expects an unbroken run of bits.
uint32_t Field(uint8_t value, uint32_t mask) {
    // A form without alpha passes 0 here; the search for the lowest bit would not end on it.
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while ((uint64_t{mask} >> (shift + bits)) & 1) ++bits;
    // Wider fields repeat the top bits below the value: 0x88 in 10 bits is 0x220 | 2 = 0x222,
    // which narrows back to 0x88. Narrower ones drop low bits: in 5 bits it is 17.
    const uint32_t v = bits >= 8 ? (uint32_t{value} << (bits - 8)) | (uint32_t{value} >> (16 - bits))
                                 : uint32_t{value} >> (8 - bits);
    return (v << shift) & mask;
}

// The 8-bit run-length stream of the picture, bottom row first: encoded runs, a literal run, a
// jump over a pixel that the run-length form leaves 0, row ends and the end mark.
std::string Rle8Stream() {
    std::string s;
    auto put = [&s](std::initializer_list<int> bytes) {
        for (int b : bytes) s.push_back(static_cast<char>(b));
    };
    // Pairs of count and colour: one 5, one 4, three 3s, then 0 0 to end the row.
    put({1, 5, 1, 4, 3, 3, 0, 0});     // bottom row: 5 4 3 3 3
    // The jump is 0 2 followed by 1 right and 0 up, so it moves from x 3 to x 4 within the row.
    put({3, 0, 0, 2, 1, 0, 1, 2, 0, 0});  // middle row: 0 0 0, then a jump over x 3 (stays 0), then 2
    put({0, 5, 1, 2, 3, 4, 5, 0, 0, 0});  // top row as a literal run of 5, padded to a word
    put({0, 1});
    return s;
}

// Builds the bytes of a whole file: file header, info header, masks if they stand apart, colour
// table and pixels. A non-empty `pixelsOverride` replaces the pixel data as given, which is how
// the tests feed in broken or unusual streams; an empty one means the normal picture.
std::string MakeFile(const Form& f, const std::string& pixelsOverride = {}) {
    const bool indexed = f.bits == 8;
    const uint32_t colours = indexed ? 6 : 0;
    // Headers of 52 bytes and more have room for the masks themselves; with the 40-byte one they
    // follow as 12 extra bytes.
    const bool masksAfter = f.compression == kBitFields && f.infoSize < 52;
    std::string info(f.infoSize, '\0');
    auto* h = reinterpret_cast<uint8_t*>(info.data());
    StoreLE32(h, f.infoSize);
    StoreLE32(h + 4, kW);
    // A negative height marks rows stored from the top down.
    StoreLE32(h + 8, static_cast<uint32_t>(f.topDown ? -kH : kH));
    StoreLE16(h + 12, 1);
    StoreLE16(h + 14, f.bits);
    StoreLE32(h + 16, f.compression);
    StoreLE32(h + 32, colours);
    if (f.infoSize >= 52)
        for (int i = 0; i < 3; ++i) StoreLE32(h + 40 + 4 * i, f.masks[i]);
    if (f.infoSize >= 56) StoreLE32(h + 52, f.masks[3]);
    if (f.infoSize >= 108) std::memcpy(h + 56, "BGRs", 4);  // sRGB, as writers store it
    std::string extra;
    if (masksAfter) {
        extra.resize(12);
        for (int i = 0; i < 3; ++i) StoreLE32(reinterpret_cast<uint8_t*>(&extra[4 * i]), f.masks[i]);
    }
    for (uint32_t i = 0; i < colours; ++i) {
        // Table entries are stored blue, green, red and a zero byte.
        const char e[4] = {static_cast<char>(kColours[i].b), static_cast<char>(kColours[i].g),
                           static_cast<char>(kColours[i].r), 0};
        extra.append(e, 4);
    }
    std::string pixels = pixelsOverride;
    if (pixels.empty() && f.compression == kRle8) pixels = Rle8Stream();
    if (pixels.empty()) {
        const int bytes = f.bits / 8;
        const size_t row = (size_t{kW} * bytes + 3) / 4 * 4;
        // Filled with zeros first, so the padding after each row is known as well.
        pixels.assign(row * kH, '\0');
        for (int fileRow = 0; fileRow < kH; ++fileRow) {
            // Bottom-up files store the last picture row first: file row 0 holds y 2 and file row
            // 2 holds y 0.
            const int y = f.topDown ? fileRow : kH - 1 - fileRow;
            auto* p = reinterpret_cast<uint8_t*>(&pixels[row * fileRow]);
            for (int x = 0; x < kW; ++x) {
                const Rgb& c = kColours[kPicture[y][x]];
                uint32_t v = 0;
                if (indexed) {
                    v = kPicture[y][x];
                } else if (f.compression == kBitFields) {
                    // Alpha is written fully set, so a reader that let it leak into a colour
                    // channel would give a wrong pixel.
                    v = Field(c.r, f.masks[0]) | Field(c.g, f.masks[1]) | Field(c.b, f.masks[2]) |
                        Field(0xFF, f.masks[3]);
                } else if (f.bits == 16) {
                    v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
                } else {
                    v = c.b | (c.g << 8) | (uint32_t{c.r} << 16);
                }
                // Little-endian, lowest byte first: a 24-bit pixel comes out as blue, green, red,
                // and the top byte of `v` is left off.
                for (int k = 0; k < bytes; ++k) p[x * bytes + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        }
    }
    std::string file(14, '\0');
    auto* fh = reinterpret_cast<uint8_t*>(file.data());
    fh[0] = 'B';
    fh[1] = 'M';
    // The reader works out the size of the colour table from this offset, so it must count the
    // masks and the table: 14 + 40 + 24 = 78 for a plain 8-bit file, 14 + 40 + 12 = 66 for a
    // 16-bit one with masks behind its header.
    const uint32_t offset = static_cast<uint32_t>(14 + info.size() + extra.size());
    StoreLE32(fh + 2, static_cast<uint32_t>(offset + pixels.size()));
    StoreLE32(fh + 10, offset);
    // `h` still points into `info`, so the size can be filled in now that the stream is known, but
    // it has to happen before the parts are joined below.
    if (f.compression == kRle8) StoreLE32(h + 20, static_cast<uint32_t>(pixels.size()));
    return file + info + extra + pixels;
}

// Runs ReadBitmap on bytes in memory and takes ownership of the result, which is null after a
// refusal.
std::unique_ptr<CBitmap> Read(const std::string& bytes, ErrName* err, bool headerOnly = false) {
    CGrowableMemFile file(bytes, FILE_READ);
    return std::unique_ptr<CBitmap>(ReadBitmap(&file, err, headerOnly));
}

// The pixel value that colour number n has in a bitmap of `type`.
uint32_t Expected(int type, int n) {
    const Rgb& c = kColours[n];
    switch (type) {
    case PIXEL_INDEX8: return static_cast<uint32_t>(n);
    case PIXEL_555: return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
    default: return c.b | (c.g << 8) | (uint32_t{c.r} << 16);
    }
}

// The mask sets are listed as red, green, blue, alpha. This one, the 1-5-5-5 set and the two with
// blue in the lowest byte match the bitmap's own layout and are taken as they are; the others make
// the reader convert.
constexpr std::array<uint32_t, 4> k555{0x7C00, 0x03E0, 0x001F, 0};
constexpr std::array<uint32_t, 4> k1555{0x7C00, 0x03E0, 0x001F, 0x8000};
constexpr std::array<uint32_t, 4> k565{0xF800, 0x07E0, 0x001F, 0};
constexpr std::array<uint32_t, 4> k4444{0x0F00, 0x00F0, 0x000F, 0xF000};
constexpr std::array<uint32_t, 4> kBgrx{0xFF0000, 0xFF00, 0xFF, 0};
constexpr std::array<uint32_t, 4> kBgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr std::array<uint32_t, 4> kRgbx{0xFF, 0xFF00, 0xFF0000, 0};
constexpr std::array<uint32_t, 4> kArgb{0xFF00, 0xFF0000, 0xFF000000, 0xFF};
// Three 10-bit channels with two alpha bits on top, so the reader has to narrow to 8 bits.
constexpr std::array<uint32_t, 4> k10{0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000};

Form F(const char* what, uint32_t infoSize, uint16_t bits, uint32_t compression = kPlain,
       std::array<uint32_t, 4> masks = {}, bool topDown = false) {
    Form f;
    f.what = what;
    f.infoSize = infoSize;
    f.bits = bits;
    f.compression = compression;
    f.masks = masks;
    f.topDown = topDown;
    return f;
}

// Writes the same small picture in each listed form and expects the same pixels back, so a new
// header size, depth or mask set needs just one more line in the table.
TEST(ReadBitmapForms, EveryFormReadsToThePicture) {
    struct Case {
        Form form;
        int type;
    };
    const Case cases[] = {
        {F("8-bit", 40, 8), PIXEL_INDEX8},
        {F("8-bit top-down", 40, 8, kPlain, {}, true), PIXEL_INDEX8},
        {F("8-bit V5", 124, 8), PIXEL_INDEX8},
        {F("8-bit run-length", 40, 8, kRle8), PIXEL_INDEX8},
        {F("8-bit run-length V4", 108, 8, kRle8), PIXEL_INDEX8},
        {F("16-bit plain", 40, 16), PIXEL_555},
        {F("16-bit 5-5-5 masks", 40, 16, kBitFields, k555), PIXEL_555},
        {F("16-bit 1-5-5-5 masks V5", 124, 16, kBitFields, k1555), PIXEL_555},
        {F("16-bit 5-6-5 masks", 40, 16, kBitFields, k565), PIXEL_555},
        {F("16-bit 5-6-5 masks V2", 52, 16, kBitFields, k565), PIXEL_555},
        {F("16-bit 5-6-5 masks V4", 108, 16, kBitFields, k565), PIXEL_555},
        {F("16-bit 5-6-5 masks V5 top-down", 124, 16, kBitFields, k565, true), PIXEL_555},
        {F("16-bit 4-4-4-4 masks V3", 56, 16, kBitFields, k4444), PIXEL_555},
        {F("24-bit", 40, 24), PIXEL_RGB24},
        {F("24-bit top-down", 40, 24, kPlain, {}, true), PIXEL_RGB24},
        {F("24-bit V4", 108, 24), PIXEL_RGB24},
        {F("24-bit V5 top-down", 124, 24, kPlain, {}, true), PIXEL_RGB24},
        {F("32-bit", 40, 32), PIXEL_RGB32},
        {F("32-bit usual masks", 40, 32, kBitFields, kBgrx), PIXEL_RGB32},
        {F("32-bit usual masks with alpha V5", 124, 32, kBitFields, kBgra), PIXEL_RGB32},
        {F("32-bit red first V3", 56, 32, kBitFields, kRgbx), PIXEL_RGB32},
        {F("32-bit alpha first V4 top-down", 108, 32, kBitFields, kArgb, true), PIXEL_RGB32},
        {F("32-bit 10-bit channels V5", 124, 32, kBitFields, k10), PIXEL_RGB32},
    };
    for (const Case& c : cases) {
        // Starts as an error, so the null check below proves that ReadBitmap stored its success.
        ErrName err = ERR_UNKNOWN;
        auto b = Read(MakeFile(c.form), &err);
        ASSERT_EQ(err, nullptr) << c.form.what << ": " << BitmapReadProblem();
        ASSERT_TRUE(b);
        // A successful read must also clear any reason left by an earlier one on this thread.
        EXPECT_STREQ(BitmapReadProblem(), "") << c.form.what;
        EXPECT_EQ(b->Type(), c.type) << c.form.what;
        ASSERT_EQ(b->Width(), kW);
        ASSERT_EQ(b->Height(), kH);
        // The bitmap keeps the file's row order: a positive pitch for top-down files, a negative
        // one for bottom-up files.
        EXPECT_EQ(b->Pitch() > 0, c.form.topDown) << c.form.what;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                int n = kPicture[y][x];
                if (c.form.compression == kRle8 && y == 1 && x == 3) n = 0;  // the pixel the stream jumps over
                // Leaves out the bits that carry no colour: bit 15 of a 5-5-5 pixel and whatever
                // stands above the low 24 bits. Alpha stays in memory for masks that need no
                // conversion, so comparing whole values would fail there.
                const uint32_t mask = c.type == PIXEL_INDEX8 ? 0xFFu : c.type == PIXEL_555 ? 0x7FFFu : 0xFFFFFFu;
                EXPECT_EQ(b->GetPixel(x, y) & mask, Expected(c.type, n)) << c.form.what << " at " << x << ", " << y;
            }
        if (c.type == PIXEL_INDEX8) {
            ASSERT_TRUE(b->Palette()) << c.form.what;
            // The count follows from the data offset: (78 - 54) / 4 = 6 with the 40-byte header,
            // (162 - 138) / 4 = 6 with the 124-byte one.
            ASSERT_EQ(b->Palette()->Count(), 6u);
            TColor e;
            // Entry 3 has three different channel values, so swapped red and blue would show.
            b->Palette()->GetEntry(3, &e);
            EXPECT_EQ(e.red, 0x44);
            EXPECT_EQ(e.green, 0x88);
            EXPECT_EQ(e.blue, 0xFF);
        }
    }
}

TEST(ReadBitmapForms, ARunLengthFileIsDecodedHoweverLongItsStream) {
    // Bytes after the end mark make the stream longer than the raw pixels would be: still decoded.
    Form f = F("run-length", 40, 8, kRle8);
    // The stream is 30 bytes and grows to 94, against 3 rows of 8 = 24 bytes of raw pixels. The
    // reader takes in at most 46 of them for this size and stops at the end mark, so the added
    // bytes are not decoded.
    std::string stream = Rle8Stream() + std::string(64, '\x07');
    ErrName err = ERR_UNKNOWN;
    auto b = Read(MakeFile(f, stream), &err);
    ASSERT_EQ(err, nullptr) << BitmapReadProblem();
    EXPECT_EQ(b->GetPixel(0, 0), 1u);
    EXPECT_EQ(b->GetPixel(4, 2), 3u);
    // Without the end mark after the last row's end the picture is whole all the same.
    std::string noEnd = Rle8Stream();
    // Cuts off the closing 0 1. The top row's own end mark remains, so the decoder has counted all
    // 3 rows when the data runs out.
    noEnd.resize(noEnd.size() - 2);
    b = Read(MakeFile(f, noEnd), &err);
    ASSERT_EQ(err, nullptr) << BitmapReadProblem();
    EXPECT_EQ(b->GetPixel(4, 0), 5u);
    // A header-only read makes the bitmap without touching the stream.
    b = Read(MakeFile(f, std::string(1, '\0')), &err, true);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(b->Width(), kW);
}

// Pairs each bad file with the error name and a piece of the reason, so a file turned away by the
// wrong check is noticed too.
TEST(ReadBitmapForms, FilesNotReadAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::string bytes;
        ErrName err;
        const char* says;  // a piece of BitmapReadProblem's words
    };
    // The streams contain zero bytes, so the cases pass an explicit length; without it the string
    // would end at the first zero.
    auto rle = [](std::string stream) { return MakeFile(F("", 40, 8, kRle8), stream); };
    std::string plainPastTable = MakeFile(F("", 40, 8));
    // Rows take 8 bytes here, so 16 from the end is the start of the second of three rows, and 2
    // more is its pixel at x 2.
    plainPastTable[plainPastTable.size() - 16 + 2] = 9;  // a pixel of the middle row names colour 9 of 6
    Form rle4 = F("", 40, 8, kRle4);
    std::string rle4File = MakeFile(rle4, std::string("\x02\x11\x00\x01", 4));
    // Offset 28 is the depth field, 14 bytes into the info header. The file is built as 8-bit and
    // patched to 4 afterwards; the depth check then refuses it before its compression is looked
    // at.
    StoreLE16(reinterpret_cast<uint8_t*>(&rle4File[28]), 4);
    // The values lie just outside what is allowed. A run or literal of 6 does not fit a width of
    // 5, colour 6 is the first one past a table of 6, a jump of 4 rows leaves a height of 3, and
    // the fourth row end comes after the last row. The overlapping masks share the bit 0x0800, and
    // 0xF0F0 has a gap between its two runs.
    const Case cases[] = {
        {"4-bit run-length", rle4File, ERR_BMPBADTYPE, "4 bits per pixel"},
        {"run-length with 8 bits but type 2", MakeFile(F("", 40, 8, kRle4), std::string("\x02\x01\x00\x01", 4)),
         ERR_BMPBADTYPE, "4-bit run-length"},
        {"JPEG inside", MakeFile(F("", 40, 24, kJpeg), std::string(60, '\0')), ERR_BMPBADTYPE, "JPEG"},
        {"PNG inside", MakeFile(F("", 40, 24, kPng), std::string(60, '\0')), ERR_BMPBADTYPE, "PNG"},
        {"compression 9", MakeFile(F("", 40, 24, 9), std::string(60, '\0')), ERR_BMPBADTYPE, "compression 9"},
        {"run-length on 24 bits", MakeFile(F("", 40, 24, kRle8), Rle8Stream()), ERR_BMP_BADFILEFORMAT,
         "on a picture of 24 bits"},
        {"run-length top-down", MakeFile(F("", 40, 8, kRle8, {}, true)), ERR_BMP_BADFILEFORMAT, "top-down"},
        {"masks on 24 bits", MakeFile(F("", 40, 24, kBitFields, kBgrx)), ERR_BMP_BADFILEFORMAT, "colour masks"},
        {"no masks", MakeFile(F("", 40, 16, kBitFields, {})), ERR_BMP_BADFILEFORMAT, "colour masks"},
        {"masks overlap", MakeFile(F("", 40, 16, kBitFields, {0xF800, 0x0FE0, 0x1F, 0})), ERR_BMP_BADFILEFORMAT,
         "colour masks"},
        {"mask with a hole", MakeFile(F("", 108, 32, kBitFields, {0xFF0000, 0xF0F0, 0xFF, 0})),
         ERR_BMP_BADFILEFORMAT, "colour masks"},
        {"mask past 16 bits", MakeFile(F("", 40, 16, kBitFields, {0x1F0000, 0x3E0, 0x1F, 0})),
         ERR_BMP_BADFILEFORMAT, "16-bit"},
        {"index past the table", plainPastTable, ERR_BMP_BADFILEFORMAT, "colour 9"},
        {"run past the row", rle(std::string("\x06\x01\x00\x01", 4)), ERR_BMP_BADFILEFORMAT, "past the picture"},
        {"literal past the row", rle(std::string("\x00\x06\x01\x01\x01\x01\x01\x01\x00\x01", 10)),
         ERR_BMP_BADFILEFORMAT, "past the picture"},
        {"run colour past the table", rle(std::string("\x02\x06\x00\x01", 4)), ERR_BMP_BADFILEFORMAT, "colour 6"},
        {"literal colour past the table", rle(std::string("\x00\x03\x01\xF0\x01\x00\x00\x01", 8)),
         ERR_BMP_BADFILEFORMAT, "colour 240"},
        {"jump out of the picture", rle(std::string("\x00\x02\x01\x04\x00\x01", 6)), ERR_BMP_BADFILEFORMAT,
         "past the picture"},
        {"rows past the height", rle(std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 10)),
         ERR_BMP_BADFILEFORMAT, "past the picture"},
        {"cut in a literal", rle(std::string("\x00\x05\x01\x02", 4)), ERR_BMP_BADFILEFORMAT, "cut inside a run"},
        {"cut in a jump", rle(std::string("\x00\x02\x01", 3)), ERR_BMP_BADFILEFORMAT, "cut inside a jump"},
        {"cut before the end", rle(Rle8Stream().substr(0, 8)), ERR_BMP_BADFILEFORMAT, "without its end mark"},
    };
    for (const Case& c : cases) {
        // Starts as null, so a read that reported nothing would not match the expected error.
        ErrName err = nullptr;
        auto b = Read(c.bytes, &err);
        EXPECT_EQ(err, c.err) << c.what << ": " << BitmapReadProblem();
        EXPECT_FALSE(b) << c.what;
        // Looks for a part of the sentence, so the wording around it may change without breaking
        // the test.
        EXPECT_NE(std::string(BitmapReadProblem()).find(c.says), std::string::npos)
            << c.what << ": " << BitmapReadProblem();
    }
}

}  // namespace bmp_file_test
