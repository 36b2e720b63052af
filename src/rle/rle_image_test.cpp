// Run-length images: encoding, "RLE2" files, clipped drawing, shadows and blending.
#include "rle/rle_image.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace rle_test {

// Creation failure is only recorded, so execution goes on to the fill. The zero fill matters: 0 is
// the key the tests encode with, so a fresh bitmap is wholly transparent until SetPixel puts
// something else in it.
std::unique_ptr<CBitmap> Make(int w, int h, int type, CPalette* pal = nullptr) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, pal, 1), nullptr);
    std::memset(b->Lock(), 0, b->Size());
    b->Unlock();
    return b;
}

// Row bytes of an image, after its offset table.
std::vector<uint8_t> Rows(const CRLEImage& img) {
    // The table is height * 4 or height * 2 bytes and must be skipped by the width actually in
    // use: a one-row image with 16-bit offsets has its first pair at byte 2.
    const size_t table = static_cast<size_t>(img.Height()) * (img.WideOffsets() ? 4 : 2);
    return std::vector<uint8_t>(img.Data() + table, img.Data() + img.DataSize());
}

// A sprite with transparent holes: key 0, opaque pixels otherwise, runs of every length.
std::unique_ptr<CBitmap> Sprite(int w, int h, int type, unsigned seed, CPalette* pal = nullptr) {
    // The fixed seed makes the same sprite on each run. Neighbouring runs may both come out opaque
    // or both transparent, so a joined run can be longer than 12 pixels.
    auto b = Make(w, h, type, pal);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            const int run = 1 + static_cast<int>(rng() % 12);
            const bool opaque = rng() % 2;
            // The x < w test cuts the last run at the row's edge. Opaque values start at 1 (1 to
            // 255 for indices, 1 to 0x7FFE for 16-bit), so an opaque pixel can't turn into the
            // key.
            for (int i = 0; i < run && x < w; ++i, ++x)
                b->SetPixel(x, y, opaque ? 1 + rng() % (type == PIXEL_INDEX8 ? 255 : 0x7FFE) : 0);
        }
    }
    return b;
}

// Each case encodes a one-row bitmap and compares the pairs byte for byte, which pins down how
// long runs are split and how a row ends.
TEST(CRLEImage, EncodingTable) {
    struct Case {
        const char* what;
        int width;
        std::vector<uint16_t> pixels;  // 16-bit pixels; 0 is the key
        std::vector<uint8_t> row;
    };
    // 300 is more than a skip or count byte can hold, so these rows must be split into 255 + 45.
    std::vector<uint16_t> allKey(300, 0), noKey(300, 0x1234);
    std::vector<uint8_t> noKeyRow = {0, 255};
    // Pixels are stored low byte first, so 0x1234 becomes 0x34, 0x12. The second pair has skip 0
    // because the opaque run simply continues: 2 + 510 + 2 + 90 bytes in all.
    for (int i = 0; i < 255; ++i) noKeyRow.insert(noKeyRow.end(), {0x34, 0x12});
    noKeyRow.insert(noKeyRow.end(), {0, 45});
    for (int i = 0; i < 45; ++i) noKeyRow.insert(noKeyRow.end(), {0x34, 0x12});
    std::vector<uint16_t> longSkip(300, 0);
    // The single opaque pixel follows 299 transparent ones: the pair 255, 0 carries no pixels,
    // then 44, 1 finishes the skip and holds the pixel.
    longSkip[299] = 0x0102;
    // Transparent pixels at the end of a row still need a pair with count 0, as in 1, 0 of the
    // last case; without it the pairs would not add up to the width.
    const Case cases[] = {
        {"middle key", 3, {0x1111, 0, 0x2222}, {0, 1, 0x11, 0x11, 1, 1, 0x22, 0x22}},
        {"all key", 300, allKey, {255, 0, 45, 0}},
        {"no key", 300, noKey, noKeyRow},
        {"skip over 255 then a pixel", 300, longSkip, {255, 0, 44, 1, 2, 1}},
        {"key at the end", 2, {0x0005, 0}, {0, 1, 5, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        auto b = Make(c.width, 1, PIXEL_555);
        for (int x = 0; x < c.width; ++x) b->SetPixel(x, 0, c.pixels[x]);
        CRLEImage img;
        ASSERT_EQ(img.Create(b.get(), 0, nullptr, false), nullptr) << c.what;
        // The largest row here is 604 bytes, far below the limit for 16-bit offsets.
        EXPECT_FALSE(img.WideOffsets());
        EXPECT_EQ(LoadLE16(img.Data()), 2u);  // the one row starts right after its offset
        EXPECT_EQ(Rows(img), c.row) << c.what;
        EXPECT_EQ(img.Type(), RLE_555);
        EXPECT_EQ(img.BitsPerPixel(), 16);
    }
    // A shadow keeps only the runs.
    auto b = Make(3, 1, PIXEL_555);
    // Pixels 1 and 2 stay 0, so the row is one opaque pixel and two transparent ones: 0, 1 then 2,
    // 0, with no pixel bytes after the count.
    b->SetPixel(0, 0, 7);
    CRLEImage shadow;
    ASSERT_EQ(shadow.Create(b.get(), 0, nullptr, true), nullptr);
    EXPECT_EQ(shadow.Type(), RLE_SHADOW);
    // The reported depth is 1, but PixelBytes() answers 0 for shadows; code stepping through pairs
    // has to use the latter.
    EXPECT_EQ(shadow.BitsPerPixel(), 1);
    EXPECT_EQ(Rows(shadow), (std::vector<uint8_t>{0, 1, 2, 0}));
    // A rectangle of the bitmap; one outside it is refused.
    CRLEImage part;
    // Both edges are inclusive: columns 1 to 2 make a width of 2, and both pixels are the key,
    // hence the single pair 2, 0.
    const TRect16 r{1, 0, 2, 0};
    ASSERT_EQ(part.Create(b.get(), 0, &r, false), nullptr);
    EXPECT_EQ(part.Width(), 2);
    EXPECT_EQ(Rows(part), (std::vector<uint8_t>{2, 0}));
    // Column 3 is one past the bitmap's last column, the smallest overrun possible.
    const TRect16 out{1, 0, 3, 0};
    EXPECT_EQ(part.Create(b.get(), 0, &out, false), ERR_BADPARAMS);
}

TEST(CRLEImage, SixteenBitOffsetsUpTo65536Bytes) {
    // 250 x 256 8-bit pixels without key: 256 rows of 252 bytes plus 1024 bytes of 32-bit
    // offsets is exactly 65536 bytes.
    auto pal = std::make_unique<CPalette>();
    pal->SetSize(2);
    auto b = Make(250, 256, PIXEL_INDEX8, pal.release());
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 250; ++x) b->SetPixel(x, y, 1);
    CRLEImage exact;
    ASSERT_EQ(exact.Create(b.get(), 0, nullptr, false), nullptr);
    EXPECT_FALSE(exact.WideOffsets());
    // Narrowing the offsets halves the table from 1024 to 512 bytes, leaving 512 + 256 * 252 =
    // 65024.
    EXPECT_EQ(exact.DataSize(), 65536u - 512);
    // Offsets count from the start of the data, table included, so row 1 begins at 512 + 252 =
    // 764.
    EXPECT_EQ(LoadLE16(exact.Data() + 2), 512u + 252);
    ASSERT_TRUE(exact.Palette());
    // One key pixel inside a row makes it a byte longer: 65537 bytes keep 32-bit offsets.
    b->SetPixel(100, 7, 0);
    // Row 7 now reads 0, 100, 100 pixels, 1, 149, 149 pixels: 253 bytes. With 16-bit offsets the
    // total would be 65025, yet they stay wide, so the limit applies to the size measured with the
    // 32-bit table.
    CRLEImage over;
    ASSERT_EQ(over.Create(b.get(), 0, nullptr, false), nullptr);
    EXPECT_TRUE(over.WideOffsets());
    EXPECT_EQ(over.DataSize(), 65537u);
    // Row 8 is the first one moved by the longer row 7, which accounts for the + 1.
    EXPECT_EQ(LoadLE32(over.Data() + 8 * 4), 1024u + 8 * 252 + 1);
}

TEST(CRLEImage, TransparencyAndAPartialDraw) {
    auto b = Make(5, 1, PIXEL_555);
    for (int x = 2; x < 5; ++x) b->SetPixel(x, 0, 0x100u + x);
    CRLEImage img;
    ASSERT_EQ(img.Create(b.get(), 0, nullptr, false), nullptr);
    ASSERT_EQ(Rows(img), (std::vector<uint8_t>{2, 3, 2, 1, 3, 1, 4, 1}));
    const int want[] = {1, 1, 0, 0, 0};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(img.IsTransparent(x, 0), want[x]) << x;
    // Positions outside the image on either axis count as transparent, so a caller can ask without
    // a bounds check.
    EXPECT_EQ(img.IsTransparent(5, 0), 1);
    EXPECT_EQ(img.IsTransparent(-1, 0), 1);
    EXPECT_EQ(img.IsTransparent(2, 1), 1);
    // The table must be filled before Draw, because a missing drawer draws nothing.
    InitRLEDrawers();
    auto t = Make(5, 1, PIXEL_555);
    // The background differs from the key and from the sprite's values 0x102 to 0x104, so an
    // untouched pixel can be told from a drawn one.
    for (int x = 0; x < 5; ++x) t->SetPixel(x, 0, 0x7000);
    CMemoryDC dc(t.get());
    // Source columns 2 and 3 go to target columns 2 and 3. The run is three pixels long, so the
    // draw has to stop inside it and leave column 4 alone.
    img.Draw(&dc, 2, 0, 2, 1, 2, 0, nullptr);
    const uint32_t got[] = {t->GetPixel(0, 0), t->GetPixel(1, 0), t->GetPixel(2, 0), t->GetPixel(3, 0), t->GetPixel(4, 0)};
    EXPECT_EQ(got[0], 0x7000u);
    EXPECT_EQ(got[1], 0x7000u);
    EXPECT_EQ(got[2], 0x102u);
    EXPECT_EQ(got[3], 0x103u);
    EXPECT_EQ(got[4], 0x7000u);
}

// Clipped draws agree with a keyed blit of the bitmap the image was made from, for sprites of
// both kinds at random positions, source rectangles, origins and clip rectangles.
TEST(CRLEImage, ClippedDrawsMatchAKeyedBlit) {
    InitRLEDrawers();
    std::mt19937 rng(4);
    for (int type : {PIXEL_555, PIXEL_INDEX8}) {
        std::unique_ptr<CPalette> pal;
        if (type == PIXEL_INDEX8) {
            pal = std::make_unique<CPalette>();
            pal->SetSize(256);
            for (uint32_t i = 0; i < 256; ++i) {
                // The casts keep the low 8 bits, so the channels wrap: for i = 40, 40 * 7 = 280 is
                // stored as 24.
                const TColor c{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i), 0};
                pal->SetEntry(i, &c);
            }
        }
        auto sprite = Sprite(37, 29, type, 8, pal.release());
        CRLEImage img;
        ASSERT_EQ(img.Create(sprite.get(), 0, nullptr, false), nullptr);
        // With a null extra the 8-bit drawer reads the palette's 5-5-5 table. Without this step
        // nothing would be drawn.
        if (img.Palette()) {
            ASSERT_EQ(img.Palette()->Build555Table(), nullptr);
        }
        int drawn = 0;  // pixels the draws changed, so the comparison is not of two blank frames
        for (int round = 0; round < 300; ++round) {
            // The casts come before the subtractions so that negative results stay signed. x runs
            // from -40 to 49 on a 48-pixel target, sx from -10 to 39 on a 37-pixel sprite, and w
            // or h may be 0, so wholly clipped and empty draws occur too.
            const int x = static_cast<int>(rng() % 90) - 40, y = static_cast<int>(rng() % 80) - 35;
            const int sx = static_cast<int>(rng() % 50) - 10, sy = static_cast<int>(rng() % 40) - 8;
            const int w = static_cast<int>(rng() % 50), h = static_cast<int>(rng() % 40);
            const int ox = static_cast<int>(rng() % 9) - 4, oy = static_cast<int>(rng() % 9) - 4;
            // Right and bottom are at least 20 and 15 while left and top are at most 9, so the
            // rectangle is never empty, but it can reach past the 48 x 40 target. Braced values
            // are evaluated left to right, so a seed gives the same rectangles everywhere.
            const TRect16 clip{static_cast<int16_t>(rng() % 10), static_cast<int16_t>(rng() % 10),
                               static_cast<int16_t>(20 + rng() % 30), static_cast<int16_t>(15 + rng() % 30)};
            auto a = Make(48, 40, PIXEL_555);
            auto b = Make(48, 40, PIXEL_555);
            for (auto* t : {a.get(), b.get()}) {
                CMemoryDC dc(t);
                dc.FillRect(t->GetBounds(), 0x2A5A);
            }
            {
                // Both contexts get the same origin and clip in the same order, so a difference
                // between the frames can only come from Draw or Blit.
                CMemoryDC dc(a.get());
                dc.OffsetOrigin(ox, oy);
                dc.SetClipRect(clip);
                img.Draw(&dc, x, y, w, h, sx, sy, nullptr);
            }
            {
                CMemoryDC dc(b.get());
                dc.OffsetOrigin(ox, oy);
                dc.SetClipRect(clip);
                dc.Blit(sprite.get(), x, y, w, h, sx, sy, 0, nullptr);
            }
            for (int py = 0; py < 40; ++py)
                for (int px = 0; px < 48; ++px) drawn += a->GetPixel(px, py) != 0x2A5A;
            for (int py = 0; py < 40; ++py)
                for (int px = 0; px < 48; ++px)
                    ASSERT_EQ(a->GetPixel(px, py), b->GetPixel(px, py))
                        << "type " << type << " round " << round << " at " << px << "," << py;
        }
        EXPECT_GT(drawn, 1000) << type;
    }
}

TEST(CRLEImage, ShadowsHalveTheTargetAndBlendersMix) {
    InitRLEDrawers();
    auto mask = Sprite(9, 4, PIXEL_555, 3);
    CRLEImage shadow;
    ASSERT_EQ(shadow.Create(mask.get(), 0, nullptr, true), nullptr);
    auto t = Make(9, 4, PIXEL_555);
    // 0x421 is 1 in each 5-bit channel, so column x has all channels at 31 - x. With x at most 8
    // nothing borrows from the next channel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) t->SetPixel(x, y, 0x7FFFu - x * 0x421u);
    CMemoryDC dc(t.get());
    shadow.Draw(&dc, 0, 0, 9, 4, 0, 0, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint32_t before = 0x7FFFu - x * 0x421u;
            // The shift moves each channel's lowest bit into the top of the channel below; 0x3DEF
            // clears those strays. For x = 0, 0x7FFF >> 1 is 0x3FFF, masked to 0x3DEF: 15 in each
            // channel.
            const uint32_t want = mask->GetPixel(x, y) ? (before >> 1) & 0x3DEF : before;
            EXPECT_EQ(t->GetPixel(x, y), want) << x << "," << y;
        }

    // A blend table that averages source and target.
    uint8_t average[1024];
    uint16_t pixels[256];
    // The source channel picks the block of 32 and the target channel the entry in it. Averages
    // round down and never exceed 31, so they still fit a channel.
    for (int s = 0; s < 32; ++s)
        for (int d = 0; d < 32; ++d) average[s * 32 + d] = static_cast<uint8_t>((s + d) / 2);
    for (int i = 0; i < 256; ++i) pixels[i] = static_cast<uint16_t>(i == 1 ? 0x7FFF : 0);
    auto blend = std::make_unique<TRLEBlendExtra>();
    blend->blend = average;
    blend->pixels = pixels;
    auto src = Make(2, 1, PIXEL_555);
    src->SetPixel(0, 0, 0x7FFF);
    CRLEImage img;
    ASSERT_EQ(img.Create(src.get(), 0, nullptr, false), nullptr);
    auto u = Make(2, 1, PIXEL_555);
    // The drawer is called directly here, so the caller must lock the target and pass an area
    // inside both target and image; nothing clips it.
    u->Lock();
    DrawRLEBlend16(&img, u.get(), 0, 0, 0, 0, 2, 1, blend.get());
    u->Unlock();
    // Source 31 over target 0 averages to 15 in each channel.
    EXPECT_EQ(u->GetPixel(0, 0), static_cast<uint32_t>((15 << 10) | (15 << 5) | 15));
    EXPECT_EQ(u->GetPixel(1, 0), 0u);
    auto pal = std::make_unique<CPalette>();
    pal->SetSize(2);
    auto src8 = Make(2, 1, PIXEL_INDEX8, pal.release());
    src8->SetPixel(1, 0, 1);
    CRLEImage img8;
    ASSERT_EQ(img8.Create(src8.get(), 0, nullptr, false), nullptr);
    auto v = Make(2, 1, PIXEL_555);
    v->SetPixel(1, 0, 0x7FFF);
    v->Lock();
    // Index 1 is looked up in the extra's pixels, giving 0x7FFF, not in the image's palette, whose
    // colours are never set here. Averaging 31 with the target's 31 gives 31 again.
    DrawRLEBlend8(&img8, v.get(), 0, 0, 0, 0, 2, 1, blend.get());
    v->Unlock();
    EXPECT_EQ(v->GetPixel(1, 0), 0x7FFFu);
    // An 8-bit image without a built 5-5-5 table draws nothing.
    auto w = Make(2, 1, PIXEL_555);
    CMemoryDC dcw(w.get());
    img8.Draw(&dcw, 0, 0, 2, 1, 0, 0, nullptr);
    EXPECT_EQ(w->GetPixel(1, 0), 0u);
}

// ---- files ----

std::string Save(const CRLEImage& img) {
    // With writeData set no token is asked for, so the register callback may be null.
    CGrowableMemFile f;
    EXPECT_EQ(SaveRLE(&f, &img, true, nullptr), nullptr);
    return f.Bytes();
}

std::unique_ptr<CRLEImage> Load(const std::string& bytes, ErrName* err) {
    // The result is null on failure, so callers must look at both the pointer and the error.
    CGrowableMemFile f(bytes, FILE_READ);
    return std::unique_ptr<CRLEImage>(LoadRLE(&f, err, true, nullptr));
}

TEST(LoadRLE, RoundTripsWithDataAndWithAContainerToken) {
    auto pal = std::make_unique<CPalette>();
    pal->SetSize(3);
    const TColor c{1, 2, 3, 0};
    pal->SetEntry(2, &c);
    auto sprite = Sprite(20, 6, PIXEL_INDEX8, 5, pal.release());
    CRLEImage img;
    ASSERT_EQ(img.Create(sprite.get(), 0, nullptr, false), nullptr);
    const std::string bytes = Save(img);
    // The fixed header takes 30 bytes and the three palette entries 4 bytes each; the data follows
    // directly.
    ASSERT_EQ(bytes.size(), 30u + 12 + img.DataSize());
    EXPECT_EQ(bytes.substr(0, 4), "RLE2");
    // Starting from an error value shows that a successful load resets it to null.
    ErrName err = ERR_UNKNOWN;
    auto back = Load(bytes, &err);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(back->Width(), 20);
    EXPECT_EQ(back->Type(), RLE_INDEX8);
    EXPECT_EQ(back->KeyColor(), 0u);
    EXPECT_EQ(back->DataSize(), img.DataSize());
    EXPECT_EQ(std::memcmp(back->Data(), img.Data(), img.DataSize()), 0);
    TColor e;
    back->Palette()->GetEntry(2, &e);
    EXPECT_EQ(e.red, 3);

    // Token mode: the data stays in the container.
    static const CRLEImage* s_Image;
    // The resolver is a plain function pointer, so its lambda can't capture img; it reaches the
    // image through this static instead.
    s_Image = &img;
    CGrowableMemFile f;
    ASSERT_EQ(SaveRLE(&f, &img, false, [](const uint8_t*, uint32_t) -> uint32_t { return 77; }), nullptr);
    EXPECT_EQ(f.Bytes().substr(30 + 12, 4), "pamm");
    CGrowableMemFile g(f.Bytes(), FILE_READ);
    // The resolver answers only for token 77 with the exact data size, so a load that succeeds
    // shows both values came through the file intact.
    auto mapped = std::unique_ptr<CRLEImage>(LoadRLE(&g, &err, false, [](uint32_t token, uint32_t size) -> const uint8_t* {
        return token == 77 && size == s_Image->DataSize() ? s_Image->Data() : nullptr;
    }));
    ASSERT_EQ(err, nullptr);
    EXPECT_FALSE(mapped->OwnsData());
    // The loaded image points straight into img's data, so img must outlive it; being declared
    // first, it is destroyed last.
    EXPECT_EQ(mapped->Data(), img.Data());
    EXPECT_EQ(SaveRLE(&f, &img, false, [](const uint8_t*, uint32_t) -> uint32_t { return 0xFFFFFFFF; }), ERR_WHATAMESS);
    EXPECT_EQ(SaveRLE(&f, &img, false, nullptr), ERR_WHATAMESS);
    EXPECT_EQ(SaveRLE(nullptr, &img, true, nullptr), ERR_BADPARAMS);
}

TEST(LoadRLE, RefusesBadFilesAndLeavesNoImage) {
    auto sprite = Sprite(12, 3, PIXEL_555, 6);
    CRLEImage img;
    ASSERT_EQ(img.Create(sprite.get(), 0, nullptr, false), nullptr);
    const std::string good = Save(img);
    const uint32_t size = img.DataSize();
    // A 16-bit image has no palette, so its data starts right after the 30-byte header.
    const size_t data = 30;
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        ErrName err;
    };
    // Each change damages one thing. Fields sit at 4 (width), 8 (height), 12 (type), 14 (data
    // size) and 18 (palette entries); row offsets are 2 bytes each, so data + 2 is row 1 and data
    // + 4 the last row. Only a file ending inside the header gives ERR_EOF; one ending inside the
    // data is an invalid format.
    const Case cases[] = {
        {"tag", [](std::string& s) { s[3] = '3'; }, ERR_INVALIDFORMAT},
        {"type 5", [](std::string& s) { StoreLE16(&s[12], 5); }, ERR_INVALIDFORMAT},
        {"width huge", [](std::string& s) { StoreLE32(&s[4], 1u << 20); }, ERR_INVALIDFORMAT},
        {"width off by one", [](std::string& s) { StoreLE32(&s[4], 13); }, ERR_INVALIDFORMAT},
        {"height beyond the table", [](std::string& s) { StoreLE32(&s[8], 3000); }, ERR_INVALIDFORMAT},
        {"palette of 300", [](std::string& s) { StoreLE32(&s[18], 300); }, ERR_INVALIDFORMAT},
        {"data size past the file", [](std::string& s) { StoreLE32(&s[14], 1u << 30); }, ERR_INVALIDFORMAT},
        {"row offset past the data", [=](std::string& s) { StoreLE16(&s[data + 2], static_cast<uint16_t>(size + 5)); },
         ERR_INVALIDFORMAT},
        {"row offset inside the table", [=](std::string& s) { StoreLE16(&s[data + 2], 1); }, ERR_INVALIDFORMAT},
        // The last row's first pair asks for 250 pixels: they would run past the data.
        {"count past the data",
         [=](std::string& s) { s[data + LoadLE16(&s[data + 4]) + 1] = static_cast<char>(250); }, ERR_INVALIDFORMAT},
        {"data cut short", [](std::string& s) { s.resize(s.size() - 3); }, ERR_INVALIDFORMAT},
        {"header cut short", [](std::string& s) { s.resize(20); }, ERR_EOF},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.change(bytes);
        ErrName err = nullptr;
        auto back = Load(bytes, &err);
        // Error names are compared as pointers, not as text, so the loader has to return these
        // very constants.
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_FALSE(back) << c.what;
    }
    ErrName err = nullptr;
    EXPECT_EQ(LoadRLE(nullptr, &err, true, nullptr), nullptr);
    EXPECT_EQ(err, ERR_BADPARAMS);
    CGrowableMemFile f(good, FILE_READ);
    EXPECT_EQ(LoadRLE(&f, &err, false, nullptr), nullptr);  // neither data nor container
    EXPECT_EQ(err, ERR_WHATAMESS);
    // A fresh reader is needed, since the load above may have moved f's position.
    CGrowableMemFile g(good, FILE_READ);
    EXPECT_EQ(LoadRLE(&g, &err, false, [](uint32_t, uint32_t) -> const uint8_t* { return nullptr; }), nullptr);
    EXPECT_EQ(err, ERR_WHATAMESS);  // no "pamm"
}

}  // namespace rle_test
