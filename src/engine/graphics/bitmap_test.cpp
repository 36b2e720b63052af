// Bitmaps, palettes and BMP files.
#include "engine/graphics/bitmap.h"

#include "engine/core/le.h"
#include "engine/core/movable_blocks.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"
#include "engine/graphics/resource_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bitmap_test {

// Tests bitmaps, palettes, BMP reading and writing, and the resource hooks that lead to them. BMP
// input is built in memory: a BmpSpec describes a file, MakeBmp turns it into bytes and Read
// passes these to ReadBitmap, so a test can bend one field at a time. Palette searches are checked
// against ReferenceNearest, a plain linear scan. For the hooks, the map g_Files stands in for the
// disk: OpenStored hands out files from it, and closing one stores its bytes back.
TColor C(int r, int g, int b) { return TColor{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 0}; }

// Sizes the palette before filling it, since SetEntry needs the entries to exist. A test that
// gives the result to CBitmap::Create must call release(), because the bitmap deletes its palette
// itself.
std::unique_ptr<CPalette> MakePalette(const std::vector<TColor>& colours) {
    auto p = std::make_unique<CPalette>();
    EXPECT_EQ(p->SetSize(static_cast<uint32_t>(colours.size())), nullptr);
    for (uint32_t i = 0; i < colours.size(); ++i) EXPECT_EQ(p->SetEntry(i, &colours[i]), nullptr);
    return p;
}

// A fixed seed makes the sequence repeatable. The order in which the three rng() arguments are
// evaluated is up to the compiler, so channels may swap between builds; the tests work out their
// expected values from the same colours and are not affected.
std::vector<TColor> RandomColours(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<TColor> c;
    for (int i = 0; i < n; ++i) c.push_back(C(rng() % 256, rng() % 256, rng() % 256));
    return c;
}

// The largest of the three channel differences, not their sum: (110, 90, 100) against (100, 100,
// 100) gives 10.
int Distance(const TColor& a, const TColor& b) {
    return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// The nearest-colour rule written plainly: largest channel difference, earliest entry on ties.
uint32_t ReferenceNearest(const std::vector<TColor>& pal, const TColor& c) {
    // Larger than the greatest possible distance of 255, so the first entry is taken at once.
    int best = 1 << 30;
    uint32_t index = 0;
    for (uint32_t i = 0; i < pal.size(); ++i) {
        const int d = std::max({std::abs(pal[i].red - c.red), std::abs(pal[i].green - c.green), std::abs(pal[i].blue - c.blue)});
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

TEST(CBitmap, CreateSetsPitchAndSize) {
    struct Case {
        int w, h, type, dir;
        int16_t pitch;
        uint32_t size;
        int bits;
    };
    // Rows are rounded up to 4 bytes: 3 pixels of 24 bits take 9 bytes and get a pitch of 12, and
    // 7 pixels of 16 bits take 14 and get 16, which over 3 rows makes 48. Bottom-up cases differ
    // in the sign of the pitch but not in size.
    const Case cases[] = {
        {3, 2, PIXEL_RGB24, 1, 12, 24, 24},  {3, 2, PIXEL_RGB24, -1, -12, 24, 24}, {1, 5, PIXEL_INDEX8, 1, 4, 20, 8},
        {5, 1, PIXEL_555, 1, 12, 12, 16},    {2, 2, PIXEL_RGB32, -1, -8, 16, 32},  {7, 3, PIXEL_565, 1, 16, 48, 16},
    };
    for (const Case& c : cases) {
        CBitmap b;
        ASSERT_EQ(b.Create(c.w, c.h, c.type, nullptr, c.dir), nullptr);
        EXPECT_EQ(b.Pitch(), c.pitch);
        EXPECT_EQ(b.Size(), c.size);
        EXPECT_EQ(b.BitsPerPixel(), c.bits);
    }
    CBitmap b;
    EXPECT_EQ(b.Create(4, 4, 2, new CPalette, 1), ERR_BMPBADTYPE);  // the palette is owned all the same
    EXPECT_EQ(b.PixelsHandle(), 0u);
    EXPECT_EQ(b.Create(8192, 1, PIXEL_RGB32, nullptr, 1), ERR_BADPARAMS);  // a 32768-byte row
    // 8191 * 4 is 32764 bytes, the longest 32-bit row that still fits the 16-bit pitch.
    EXPECT_EQ(b.Create(8191, 1, PIXEL_RGB32, nullptr, 1), nullptr);
    EXPECT_EQ(b.Create(-1, 1, PIXEL_555, nullptr, 1), ERR_BADPARAMS);
    EXPECT_STREQ(b.GetClassName(), "CBitmap");
}

TEST(CBitmap, PixelsOutsideTheBitmap) {
    CBitmap b;
    ASSERT_EQ(b.Create(3, 2, PIXEL_RGB24, nullptr, -1), nullptr);
    b.SetPixel(0, 0, 0x123456);
    b.SetPixel(2, 1, 0xABCDEF);
    EXPECT_EQ(b.GetPixel(0, 0), 0x123456u);
    EXPECT_EQ(b.GetPixel(2, 1), 0xABCDEFu);
    EXPECT_EQ(b.GetPixel(-1, 0), kNoPixel);
    EXPECT_EQ(b.GetPixel(3, 0), kNoPixel);
    EXPECT_EQ(b.GetPixel(0, 2), kNoPixel);
    // This pixel was not set and Create does not clear memory, so the test compares with the value
    // found here instead of a constant.
    const uint32_t before = b.GetPixel(2, 0);
    b.SetPixel(3, 0, 0);  // would land on the next row's memory without the check
    b.SetPixel(-1, 1, 0);
    EXPECT_EQ(b.GetPixel(2, 0), before);
    // Bottom-up: row 0 is last in memory.
    uint8_t* base = b.Lock();
    // Row 0 starts one pitch, 12 bytes, into the block. The load takes 4 bytes for a 3-byte pixel,
    // so the mask removes the byte that belongs to pixel (1, 0).
    EXPECT_EQ(LoadLE32(base + 12) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(b.GetPixelAddress(0, 1), base);
    b.Unlock();
    EXPECT_EQ(b.GetPixelAddress(0, 0), nullptr);  // not locked
}

TEST(CBitmap, SetOrientationSwapsRowsAndKeepsThePicture) {
    CBitmap b;
    // Two 8-bit pixels are padded to a pitch of 4, so the five rows start at bytes 0, 4, 8, 12 and
    // 16. The odd height gives a middle row that has no partner to swap with.
    ASSERT_EQ(b.Create(2, 5, PIXEL_INDEX8, nullptr, 1), nullptr);
    for (int y = 0; y < 5; ++y) b.SetPixel(0, y, static_cast<uint32_t>(10 + y));
    ASSERT_EQ(b.SetOrientation(-1), nullptr);
    EXPECT_EQ(b.Pitch(), -4);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(b.GetPixel(0, y), static_cast<uint32_t>(10 + y));
    const uint8_t* p = b.Lock();
    EXPECT_EQ(p[0], 14);  // row 4 first in memory
    EXPECT_EQ(p[8], 12);  // the middle row stays
    EXPECT_EQ(p[16], 10);
    b.Unlock();
    ASSERT_EQ(b.SetOrientation(-1), nullptr);  // already bottom-up: nothing
    EXPECT_EQ(b.Pitch(), -4);
    EXPECT_EQ(b.GetPixel(0, 0), 10u);
}

TEST(CBitmap, Convert555To565) {
    CBitmap b;
    ASSERT_EQ(b.Create(3, 1, PIXEL_555, nullptr, 1), nullptr);
    b.SetPixel(0, 0, 0x7FFF);
    b.SetPixel(1, 0, 0x0020);  // lowest green bit
    b.SetPixel(2, 0, 0x801F);  // bit 15 is dropped
    ASSERT_EQ(b.Convert555To565(), nullptr);
    EXPECT_EQ(b.Type(), PIXEL_565);
    EXPECT_EQ(b.GetPixel(0, 0), 0xFFDFu);
    EXPECT_EQ(b.GetPixel(1, 0), 0x0040u);
    EXPECT_EQ(b.GetPixel(2, 0), 0x001Fu);
    // The bitmap is 5-6-5 by now; a second pass would shift red and green again, so it is refused.
    EXPECT_EQ(b.Convert555To565(), ERR_BMPBADTYPE);
}

TEST(CPalette, EntriesAndTheirErrors) {
    CPalette p;
    TColor c;
    // Before SetSize there are no entries at all, which is a different error from an index past
    // the end of a sized palette.
    EXPECT_EQ(p.GetEntry(0, &c), ERR_UNKNOWN);
    ASSERT_EQ(p.SetSize(2), nullptr);
    EXPECT_EQ(p.GetEntry(2, &c), ERR_PALBIGINDEX);
    const TColor red = C(255, 0, 0);
    EXPECT_EQ(p.SetEntry(1, &red), nullptr);
    EXPECT_EQ(p.GetEntry(1, &c), nullptr);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(p.SetSize(257), ERR_BADPARAMS);
    uint32_t index = 9;
    int32_t best = kNearestStartDistance;
    // Entry 2 does not exist in a palette of two. The next call names entries that do exist but in
    // reverse order, and that is a different error.
    EXPECT_EQ(p.FindNearestInRange(&red, 2, 5, &index, &best), ERR_INDEXOUTOFRANGE);
    EXPECT_EQ(p.FindNearestInRange(&red, 1, 0, &index, &best), ERR_BADPARAMS);
    EXPECT_EQ(p.FindNearestInRange(&red, 1, 99, &index, &best), nullptr);  // last lowered to 1
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(best, 0);
}

TEST(CPalette, NearestTiesGoToTheLowerIndex) {
    // Entry 3 repeats entry 1, so a search that let a later equal distance win would answer 3
    // instead of 1.
    auto p = MakePalette({C(0, 0, 0), C(100, 100, 100), C(120, 80, 100), C(100, 100, 100)});
    const TColor q = C(110, 90, 100);  // 10 from entries 1, 2 and 3
    // 99 is no entry of this palette, so a search that leaves the index untouched fails the check.
    // It is set again before the second search for the same reason.
    uint32_t index = 99;
    EXPECT_EQ(p->FindNearest(&q, &index), nullptr);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(p->BuildCandidateLists(), nullptr);
    index = 99;
    p->FindNearest(&q, &index);
    EXPECT_EQ(index, 1u);
}

// The bucket lists keep the entries whose least distance lies strictly below the smallest
// largest distance, so on a tie an entry further on may be the one found: the distance found
// must be the nearest, the index need not be the earliest.
TEST(CPalette, CandidateListsAndInverseTableFindTheNearestDistance) {
    // One full palette of 256 colours and one small one of 17.
    for (unsigned seed : {1u, 2u}) {
        const std::vector<TColor> colours = RandomColours(seed == 1 ? 256 : 17, seed);
        auto p = MakePalette(colours);
        ASSERT_EQ(p->BuildInverseTable(), nullptr);  // without candidate lists first
        {
            // The inner braces end this lock before the candidate lists are built further down.
            CBlockLock inv(p->InverseTableHandle());
            // One cell for each 5-5-5 colour, 32 * 32 * 32 in all, with red in the high bits. Cell
            // 1057 is 1024 + 32 + 1, one step in each channel, and stands for the colour (8, 8,
            // 8).
            for (int cell = 0; cell < 32768; ++cell) {
                const TColor c = C((cell >> 10) << 3, ((cell >> 5) & 31) << 3, (cell & 31) << 3);
                ASSERT_EQ(Distance(colours[inv.Get()[cell]], c), Distance(colours[ReferenceNearest(colours, c)], c))
                    << "cell " << cell;
            }
        }
        ASSERT_EQ(p->BuildCandidateLists(), nullptr);
        std::mt19937 rng(seed);
        for (int i = 0; i < 3000; ++i) {
            // Cell corners: the colours the inverse table asks for.
            const TColor c = C((rng() % 32) * 8, (rng() % 32) * 8, (rng() % 32) * 8);
            // Beyond either palette's size, so the range check below also catches an index that
            // was never written.
            uint32_t index = 999;
            p->FindNearest(&c, &index);
            ASSERT_LT(index, colours.size());
            ASSERT_EQ(Distance(colours[index], c), Distance(colours[ReferenceNearest(colours, c)], c));
        }
    }
    // No SetSize here: each of the table builders must refuse a palette without entries.
    CPalette empty;
    EXPECT_EQ(empty.BuildInverseTable(), ERR_UNKNOWN);
    EXPECT_EQ(empty.BuildCandidateLists(), ERR_UNKNOWN);
    EXPECT_EQ(empty.Build555Table(), ERR_UNKNOWN);
}

TEST(CPalette, SixteenBitTables) {
    // The second colour shows the bits that are cut: 0x80 >> 3 is 16 and 0x0C >> 3 is 1, while
    // green 0x44 gives 8 with five bits (>> 3) but 17 with six (>> 2).
    auto p = MakePalette({C(255, 255, 255), C(0x80, 0x44, 0x0C)});
    ASSERT_EQ(p->Build555Table(), nullptr);
    ASSERT_EQ(p->Build565Table(), nullptr);
    CBlockLock t555(p->Table555Handle()), t565(p->Table565Handle());
    EXPECT_EQ(t555.Get<uint16_t>()[0], 0x7FFF);
    EXPECT_EQ(t565.Get<uint16_t>()[0], 0xFFFF);
    EXPECT_EQ(t555.Get<uint16_t>()[1], (16 << 10) | (8 << 5) | 1);
    EXPECT_EQ(t565.Get<uint16_t>()[1], (16 << 11) | (17 << 5) | 1);
}

// ---- BMP files, built here field by field ----

struct BmpSpec {
    // The defaults describe a valid file, 3 x 2 pixels of 24 bits: rows of 9 bytes padded to 12,
    // 24 pixel bytes in all, starting at byte 54. A malformed case is then a change to this.
    std::string magic = "BM";
    uint32_t infoSize = 40;
    int32_t width = 3;
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t colours = 0;      // colour table entries written
    uint32_t extraTable = 0;   // bytes between the info header and the colour table's end
    int64_t dataOffset = -1;   // -1: right after the table
    int64_t pixelBytes = -1;   // -1: exactly the rows
};

// Lays out the file header, info header, colour table, extra bytes and pixels in that order. The
// stored data offset can be overridden by the spec, but the pixels still follow the table, so a
// wrong offset changes only the header.
std::string MakeBmp(const BmpSpec& s, uint8_t fill = 0) {
    // Depths of 1 and 4 bits divide to 0 bytes here, so such files carry no pixel data; their
    // tests expect the depth to be refused.
    const uint32_t row = (static_cast<uint32_t>(std::abs(s.width)) * (s.bits / 8) + 3) / 4 * 4;
    const uint32_t tableEnd = 14 + s.infoSize + 4 * s.colours + s.extraTable;
    const uint32_t offset = s.dataOffset < 0 ? tableEnd : static_cast<uint32_t>(s.dataOffset);
    const uint64_t pixels = s.pixelBytes < 0 ? uint64_t{row} * std::abs(s.height) : uint64_t(s.pixelBytes);
    // At least 54 bytes, so that the stores below stay inside the string even when infoSize is 12
    // and the table ends at byte 26.
    std::string f(std::max<uint32_t>(tableEnd, 54), '\0');
    f[0] = s.magic[0];
    f[1] = s.magic[1];
    StoreLE32(&f[2], static_cast<uint32_t>(tableEnd + pixels));
    StoreLE32(&f[10], offset);
    StoreLE32(&f[14], s.infoSize);
    StoreLE32(&f[18], static_cast<uint32_t>(s.width));
    StoreLE32(&f[22], static_cast<uint32_t>(s.height));
    StoreLE16(&f[26], 1);
    StoreLE16(&f[28], s.bits);
    for (uint32_t i = 0; i < s.colours; ++i) {
        uint8_t* e = reinterpret_cast<uint8_t*>(&f[14 + s.infoSize + 4 * i]);
        e[0] = static_cast<uint8_t>(i);        // blue
        e[1] = static_cast<uint8_t>(255 - i);  // green
        e[2] = static_cast<uint8_t>(i * 3);    // red
    }
    f.resize(tableEnd);  // a short info header cuts the fields written above
    std::string data(pixels, '\0');
    // Byte i holds fill + i, wrapping at 256, so a test can tell from a value which file byte it
    // came from.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(fill + i);
    return f + data;
}

// Takes ownership of the raw pointer that ReadBitmap answers; it is null when the read fails.
std::unique_ptr<CBitmap> Read(const std::string& bytes, ErrName* err, bool headerOnly = false) {
    CGrowableMemFile f(bytes, FILE_READ);
    return std::unique_ptr<CBitmap>(ReadBitmap(&f, err, headerOnly));
}

TEST(ReadBitmap, ReadsEachDepthInFileOrder) {
    struct Case {
        uint16_t bits;
        int32_t height;
        int type;
        int16_t pitch;
    };
    // A width of 3 gives rows of 3, 6, 9 and 12 bytes, padded to 4, 8, 12 and 12. The positive
    // heights must come back with a negative pitch.
    const Case cases[] = {
        {8, 2, PIXEL_INDEX8, -4}, {16, 2, PIXEL_555, -8}, {24, 2, PIXEL_RGB24, -12}, {32, 2, PIXEL_RGB32, -12},
        {24, -2, PIXEL_RGB24, 12},  // a negative height is top-down
    };
    for (const Case& c : cases) {
        BmpSpec s;
        s.bits = c.bits;
        s.height = c.height;
        s.colours = c.bits == 8 ? 8 : 0;
        if (c.bits == 32) s.width = 3;
        // Starts as an error, so the check also proves that a successful read sets it to null.
        ErrName err = ERR_UNKNOWN;
        auto b = Read(MakeBmp(s, 1), &err);
        ASSERT_EQ(err, nullptr) << c.bits;
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Type(), c.type);
        EXPECT_EQ(b->Width(), 3);
        EXPECT_EQ(b->Height(), 2);
        EXPECT_EQ(b->Pitch(), c.bits == 32 ? c.pitch : c.pitch) << c.bits;
        // The first byte of the file's pixel data is the first byte in memory.
        uint8_t* p = b->Lock();
        EXPECT_EQ(p[0], 1);
        // MakeBmp was given a fill of 1, so the last byte is 1 plus its index, cut to 8 bits. With
        // the first byte also in place, the whole block was read unshifted.
        EXPECT_EQ(p[b->Size() - 1], static_cast<uint8_t>(1 + b->Size() - 1));
        b->Unlock();
        if (c.bits == 8) {
            ASSERT_TRUE(b->Palette());
            EXPECT_EQ(b->Palette()->Count(), 8u);
            // For entry 4 MakeBmp wrote blue 4, green 255 - 4 = 251 and red 4 * 3 = 12, three
            // different values that would expose swapped channels.
            TColor e;
            b->Palette()->GetEntry(4, &e);
            EXPECT_EQ(e.blue, 4);
            EXPECT_EQ(e.green, 251);
            EXPECT_EQ(e.red, 12);
        }
    }
}

TEST(ReadBitmap, SixteenBitsWithThreeMaskWordsAndMagicMB) {
    BmpSpec s;
    s.bits = 16;
    s.extraTable = 12;  // BI_BITFIELDS masks after a 40-byte header
    s.magic = "MB";
    std::string bytes = MakeBmp(s, 0x40);
    // The masks start at byte 54, after 14 + 40 header bytes. Only the first is filled in and the
    // other two stay zero, yet the picture must come out as 5-5-5.
    StoreLE32(&bytes[54], 0x7C00);
    ErrName err = ERR_UNKNOWN;
    auto b = Read(bytes, &err);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(b->Type(), PIXEL_555);
    // With a fill of 0x40 the first two pixel bytes are 0x40 and 0x41, which make 0x4140 with the
    // low byte first.
    EXPECT_EQ(b->GetPixel(0, 1), 0x4140u);  // row 1 is first in a bottom-up file
}

TEST(ReadBitmap, HeaderOnlyReadsNoPixels) {
    BmpSpec s;
    s.bits = 8;
    s.colours = 4;
    s.pixelBytes = 0;  // the pixels are not even there
    ErrName err = ERR_UNKNOWN;
    auto b = Read(MakeBmp(s), &err, true);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(b->Width(), 3);
    // The file does hold four colours, so a null palette shows that the colour table is left out
    // as well.
    EXPECT_EQ(b->Palette(), nullptr);
}

TEST(ReadBitmap, MalformedHeadersAreRefusedAndLeaveNothing) {
    struct Case {
        const char* what;
        BmpSpec spec;
        ErrName err;
    };
    // Applies one change to a fresh default spec, so the cases cannot influence each other.
    auto with = [](auto change) {
        BmpSpec s;
        change(s);
        return s;
    };
    // The limits follow from the default file and from CBitmap: 23 pixel bytes are one short of
    // the 24 needed, and 10000 pixels of 32 bits make a 40000-byte row, above the 32767 a pitch
    // can hold.
    const Case cases[] = {
        {"magic", with([](BmpSpec& s) { s.magic = "BA"; }), ERR_BMP_BADFILEFORMAT},
        {"4 bits", with([](BmpSpec& s) { s.bits = 4; s.colours = 16; }), ERR_BMPBADTYPE},
        {"1 bit", with([](BmpSpec& s) { s.bits = 1; }), ERR_BMPBADTYPE},
        {"small info header", with([](BmpSpec& s) { s.infoSize = 12; }), ERR_BMP_BADFILEFORMAT},
        {"huge info header", with([](BmpSpec& s) { s.infoSize = 100000; }), ERR_BMP_BADFILEFORMAT},
        {"offset inside the headers", with([](BmpSpec& s) { s.dataOffset = 30; }), ERR_BMP_BADFILEFORMAT},
        {"offset past the file", with([](BmpSpec& s) { s.dataOffset = 1 << 20; }), ERR_BMP_BADFILEFORMAT},
        {"300 colours", with([](BmpSpec& s) { s.bits = 8; s.colours = 300; }), ERR_BMP_BADFILEFORMAT},
        {"width 0", with([](BmpSpec& s) { s.width = 0; }), ERR_BMP_BADFILEFORMAT},
        {"width 40000", with([](BmpSpec& s) { s.width = 40000; s.pixelBytes = 0; }), ERR_BMP_BADFILEFORMAT},
        {"negative width", with([](BmpSpec& s) { s.width = -3; }), ERR_BMP_BADFILEFORMAT},
        {"height 0", with([](BmpSpec& s) { s.height = 0; }), ERR_BMP_BADFILEFORMAT},
        {"height -40000", with([](BmpSpec& s) { s.height = -40000; s.pixelBytes = 0; }), ERR_BMP_BADFILEFORMAT},
        {"row of 40000 bytes", with([](BmpSpec& s) { s.width = 10000; s.bits = 32; s.height = 1; }),
         ERR_BMP_BADFILEFORMAT},
        {"pixels cut short", with([](BmpSpec& s) { s.pixelBytes = 23; }), ERR_BMP_BADFILEFORMAT},
    };
    for (const Case& c : cases) {
        // Counted again after the refusal; a pixel block left behind by a half-built bitmap would
        // raise the number.
        const uint32_t handles = HandleTableEntryCount();
        ErrName err = nullptr;
        auto b = Read(MakeBmp(c.spec), &err);
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_FALSE(b) << c.what;
        EXPECT_EQ(HandleTableEntryCount(), handles) << c.what;
    }
    ErrName err = nullptr;
    EXPECT_EQ(ReadBitmap(nullptr, &err, false), nullptr);
    EXPECT_EQ(err, ERR_NOBMPFILE);
    // A file shorter than its headers answers the read error.
    EXPECT_FALSE(Read("BM12", &err));
    EXPECT_EQ(err, ERR_EOF);
}

TEST(WriteBitmap, RoundTripsAndTurnsTopDownBitmapsBottomUp) {
    CBitmap b;
    // release() hands the palette over to the bitmap, which deletes it.
    ASSERT_EQ(b.Create(3, 3, PIXEL_INDEX8, MakePalette({C(1, 2, 3), C(4, 5, 6)}).release(), 1), nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) b.SetPixel(x, y, static_cast<uint32_t>((x + y) & 1));
    // The pattern alone has equal first and last rows (0 1 0), so a picture turned upside down
    // would go unnoticed. This pixel was 0 and makes the top row differ.
    b.SetPixel(2, 0, 1);
    CGrowableMemFile f;
    ASSERT_EQ(WriteBitmap(&f, &b, -1), nullptr);
    EXPECT_EQ(b.Pitch(), -4);  // flipped in memory first
    const std::string& bytes = f.Bytes();
    // Headers of 54 bytes, two colours of 4 bytes and three rows of 4 bytes make 74, with the
    // pixels starting at 62.
    ASSERT_EQ(bytes.size(), 54u + 8 + 12);
    EXPECT_EQ(LoadLE32(&bytes[2]), 74u);
    EXPECT_EQ(LoadLE32(&bytes[10]), 62u);
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(&bytes[22])), 3);  // positive: bottom-up
    EXPECT_EQ(LoadLE32(&bytes[46]), 2u);
    ErrName err = ERR_UNKNOWN;
    auto back = Read(bytes, &err);
    ASSERT_EQ(err, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(back->GetPixel(x, y), b.GetPixel(x, y));
    TColor e;
    back->Palette()->GetEntry(1, &e);
    EXPECT_EQ(e.red, 4);

    // Top-down written as it is: a negative height.
    CBitmap t;
    ASSERT_EQ(t.Create(2, 2, PIXEL_565, nullptr, 1), nullptr);
    t.SetPixel(1, 1, 0xF800);
    CGrowableMemFile g;
    // Direction 0 asks for no particular order, so the rows are not swapped.
    ASSERT_EQ(WriteBitmap(&g, &t, 0), nullptr);
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(&g.Bytes()[22])), -2);
    auto t2 = Read(g.Bytes(), &err);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(t2->Type(), PIXEL_555);  // 5-6-5 reads back as plain 16 bits
    // The 16 bits come back unchanged although the type differs: reading does not convert the
    // value.
    EXPECT_EQ(t2->GetPixel(1, 1), 0xF800u);
    EXPECT_EQ(WriteBitmap(nullptr, &t, 0), ERR_NOBMPFILE);
    EXPECT_EQ(WriteBitmap(&g, nullptr, 0), ERR_BADPARAMS);
}

// The bytes past a row's pixels (its padding to four bytes, the extra bytes after the rows) are
// written as zeros whatever the memory held there, so a picture is always the same file.
TEST(WriteBitmap, PaddingIsWrittenAsZeros) {
    struct Case {
        int type, width, height;
        uint32_t extra;
    };
    // Pixels fill 6 of 8 row bytes, 3 of 4, 2 of 4 and 12 of 12; the last case has full rows but 5
    // extra bytes after them, 21 in all.
    for (const Case c : {Case{PIXEL_RGB24, 2, 2, 0}, Case{PIXEL_INDEX8, 3, 3, 0}, Case{PIXEL_565, 1, 2, 0},
                         Case{PIXEL_RGB24, 4, 2, 0}, Case{PIXEL_RGB32, 2, 2, 5}}) {
        CBitmap b;
        CPalette* pal = c.type == PIXEL_INDEX8 ? MakePalette({C(1, 2, 3)}).release() : nullptr;
        ASSERT_EQ(b.Create(c.width, c.height, c.type, pal, 1, c.extra), nullptr);
        // Marks every byte, so memory copied into the file without being cleared shows up as 0xBE.
        // The pixel value set below contains no such byte.
        std::memset(b.Lock(), 0xBE, b.Size());
        b.Unlock();
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) b.SetPixel(x, y, 0x010203u);
        CGrowableMemFile f;
        ASSERT_EQ(WriteBitmap(&f, &b, 0), nullptr);
        const std::string& bytes = f.Bytes();
        const size_t data = LoadLE32(&bytes[10]), pitch = static_cast<size_t>(b.Pitch());
        const size_t used = static_cast<size_t>(c.width * b.BitsPerPixel() / 8);
        ASSERT_EQ(bytes.size(), data + b.Size());
        for (size_t i = 0; i < b.Size(); ++i) {
            // A byte is padding when it lies after the last row or beyond the used part of its own
            // row. With 6 of 8 bytes used, bytes 6, 7, 14 and 15 count.
            const bool pad = i >= pitch * static_cast<size_t>(c.height) || i % pitch >= used;
            if (pad) EXPECT_EQ(bytes[data + i], 0) << c.type << " " << c.width << " byte " << i;
            else EXPECT_NE(static_cast<uint8_t>(bytes[data + i]), 0xBE) << c.type << " byte " << i;
        }
    }
}

}  // namespace bitmap_test

namespace bitmap_test {

// Files by path in memory, through the replaceable opener.
std::map<std::string, std::string> g_Files;

class CStoredFile : public CGrowableMemFile {
public:
    CStoredFile(std::string path, std::string bytes) : CGrowableMemFile(std::move(bytes)), m_Path(std::move(path)) {}
    // The stored bytes are replaced only when the file object is destroyed, so a written file has
    // to be closed before its contents can be opened again.
    ~CStoredFile() override { g_Files[m_Path] = Bytes(); }

private:
    std::string m_Path;
};

// Creating starts from an empty file whether or not the path exists; otherwise the file gets the
// stored bytes, and an unknown path is an error.
std::unique_ptr<CFile> OpenStored(const char* path, uint16_t mode, ErrName* outErr) {
    auto it = g_Files.find(path);
    if (!(mode & FILE_CREATE) && it == g_Files.end()) {
        if (outErr) *outErr = ERR_FILENOTFOUND;
        return nullptr;
    }
    return std::make_unique<CStoredFile>(path, mode & FILE_CREATE ? std::string() : it->second);
}

TEST(InstallBitmapLoaders, TheResourceHooksReadAndWriteBmpFiles) {
    const FileOpenerFn previous = SetFileOpener(OpenStored);
    // The opener and the loaders are shared by the whole program, so both are kept here and put
    // back at the end for the tests that follow.
    const TGraphicsLoaders saved = GetGraphicsLoaders();
    InstallBitmapLoaders();
    CBitmap b;
    ASSERT_EQ(b.Create(2, 2, PIXEL_555, nullptr, 1), nullptr);
    b.SetPixel(1, 0, 0x1234);
    EXPECT_EQ(SaveBitmapFile("ui/b.bmp", &b, 0xFFFFFFFFu), nullptr);  // direction -1
    EXPECT_EQ(b.Pitch(), -4);
    ErrName err = ERR_UNKNOWN;
    std::unique_ptr<CObject> back(LoadBitmapFile("ui/b.bmp", &err, 0));
    ASSERT_EQ(err, nullptr);
    // The hook answers a plain CObject, so the class is checked before the bitmap's own methods
    // are used.
    CBitmap* loaded = ZrCast<CBitmap>(back.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetPixel(1, 0), 0x1234u);
    EXPECT_EQ(LoadBitmapFile("ui/none.bmp", &err, 0), nullptr);
    EXPECT_EQ(err, ERR_FILENOTFOUND);
    // A palette is a CObject too, so it gets through the hook's parameter type and has to be
    // refused at run time.
    CPalette notABitmap;
    EXPECT_EQ(SaveBitmapFile("ui/c.bmp", &notABitmap, 0), ERR_BADPARAMS);
    SetGraphicsLoaders(saved);
    SetFileOpener(previous);
    g_Files.clear();
}

}  // namespace bitmap_test
