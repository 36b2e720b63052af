/*
 * Checks the packed grids' bit layout, their byte form in files and save streams, and what remains
 * after a failed load. Expected word indexes and shifts are worked out by hand and compared with
 * Locate. The bytes produced by WriteFile double as a snapshot: equal bytes before and after mean
 * the size and cells are unchanged. Damaged input is made by joining a hand-built header to good
 * cells or by cutting bytes off the end.
 */
#include "game/entity/zr_grid.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The Locate table: word index (from data) and shift for a spread of points and grid kinds.
struct TLocateCase {
    const char* grid;
    uint32_t x, y;
    // Counted in 32-bit words from GetData, not in bytes.
    size_t word;
    uint32_t shift;
};

template <class G> void CheckLocate(const G& g, const TLocateCase& c) {
    // No shift can exceed 31, so 99 exposes a Locate that leaves its output unwritten.
    uint32_t shift = 99;
    const uint32_t* w = g.Locate(c.x, c.y, &shift);
    EXPECT_EQ(static_cast<size_t>(w - g.GetData()), c.word) << c.grid << " (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(shift, c.shift) << c.grid << " (" << c.x << ", " << c.y << ")";
}

std::string FileBytes(const ZRGridBase& g) {
    CGrowableMemFile f;
    EXPECT_EQ(g.WriteFile(&f), nullptr);
    return f.Bytes();
}

// Lays out the fields as BuildHeader does but accepts any values, including ones that a grid would
// refuse to hold.
std::string Header(uint32_t magic, uint32_t cell, uint32_t bits, uint32_t w, uint32_t h) {
    uint8_t b[20];
    StoreLE32(b, magic);
    StoreLE32(b + 4, cell);
    StoreLE32(b + 8, bits);
    StoreLE32(b + 12, w);
    StoreLE32(b + 16, h);
    return std::string(reinterpret_cast<char*>(b), 20);
}

}  // namespace

TEST(ZRGrid, LocateTable) {
    ZRGridNibble nibble(1024, 1024);
    EXPECT_EQ(nibble.GetWordsPerRow(), 2u);
    // The points sit on both sides of a word boundary: x 511 is column 7, the last nibble of word
    // 0, and x 512 is column 8, the first of word 1. The far corner is column 15, row 15: word 15
    // x 2 + 1 = 31.
    const TLocateCase nibbleCases[] = {
        {"64/4 w1024", 200, 130, 4, 12},  // column 3, row 2: word 2 x 2 + 0, shift 12
        {"64/4 w1024", 0, 0, 0, 0},
        {"64/4 w1024", 511, 0, 0, 28},
        {"64/4 w1024", 512, 0, 1, 0},
        {"64/4 w1024", 1023, 1023, 31, 28},
    };
    for (const auto& c : nibbleCases) CheckLocate(nibble, c);

    ZRGridPass pass(1024, 1024);
    EXPECT_EQ(pass.GetWordsPerRow(), 2u);
    // Point (527, 31) is column 32, row 1: word 1 x 2 + 32 / 32 = 3, shift 0.
    const TLocateCase passCases[] = {
        {"16/1 w1024", 0, 0, 0, 0},   {"16/1 w1024", 15, 0, 0, 0},  {"16/1 w1024", 16, 0, 0, 1},
        {"16/1 w1024", 511, 0, 0, 31}, {"16/1 w1024", 512, 0, 1, 0}, {"16/1 w1024", 0, 16, 2, 0},
        {"16/1 w1024", 527, 31, 3, 0},
    };
    for (const auto& c : passCases) CheckLocate(pass, c);

    // Height 0 makes the grid square. A row is 32 columns x 8 bits = 8 words, so (33, 32), column
    // 1 of row 1, lands in word 8 at shift 8.
    ZRGridHeight height(1024, 0);
    const TLocateCase heightCases[] = {{"32/8", 0, 0, 0, 0}, {"32/8", 32, 0, 0, 8}, {"32/8", 128, 0, 1, 0}, {"32/8", 33, 32, 8, 8}};
    for (const auto& c : heightCases) CheckLocate(height, c);
    ZRGridDecor decor(1024, 1024);
    // Two cells share a word here and a row takes 8 words, so (128, 64), column 2 of row 1, is
    // word 8 + 1 = 9.
    const TLocateCase decorCases[] = {{"64/16", 64, 0, 0, 16}, {"64/16", 128, 64, 9, 0}};
    for (const auto& c : decorCases) CheckLocate(decor, c);
}

TEST(ZRGrid, TheFamilyHasTheTableShapes) {
    // Each divisor is the kind's width granule, 32 x cell size / bits. The side of 4096 is a
    // multiple of them all; a smaller one would be refused by the fog and area grids, whose
    // granule is 4096 itself.
    EXPECT_EQ(ZRGridPass(4096, 4096).GetWordsPerRow(), 4096u / 512);
    EXPECT_EQ(ZRGridHeight(4096, 4096).GetWordsPerRow(), 4096u / 128);
    EXPECT_EQ(ZRGridNibble(4096, 4096).GetWordsPerRow(), 4096u / 512);
    EXPECT_EQ(ZRGridDecor(4096, 4096).GetWordsPerRow(), 4096u / 128);
    EXPECT_EQ(ZRGridFog(4096, 4096).GetWordsPerRow(), 4096u / 4096);
    EXPECT_EQ(ZRGridExplSlot(4096, 4096).GetWordsPerRow(), 4096u / 2048);
    EXPECT_EQ(ZRGridExplFine(4096, 4096).GetWordsPerRow(), 4096u / 256);
    EXPECT_EQ(ZRGridSPF2(4096, 4096).GetWordsPerRow(), 4096u / 16);
    EXPECT_EQ(ZRGridSPF16(4096, 4096).GetWordsPerRow(), 4096u / 8);
    EXPECT_EQ(ZRGridArea(4096, 4096).GetWordsPerRow(), 4096u / 4096);
    ZRGridPass p(1024, 512);
    // 1024 / 16 - 1 = 63 columns across and 512 / 16 - 1 = 31 rows down: these are last indexes,
    // not counts.
    EXPECT_EQ(p.GetLastColumn(), 63u);
    EXPECT_EQ(p.GetLastRow(), 31u);
    EXPECT_STREQ(p.GetClassName(), "CZRPersistent");
    // Storage on a 32-byte boundary strictly above the block; zero-filled.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.GetData()) % 32, 0u);
    for (uint32_t i = 0; i < p.GetCellBytes() / 4; ++i) ASSERT_EQ(p.GetData()[i], 0u);
}

TEST(ZRGrid, CellsPackFromTheLeastSignificantBit) {
    ZRGridNibble g(1024, 1024);
    g.Set(200, 130, 0xB);
    EXPECT_EQ(g.GetData()[4], 0xBu << 12);
    EXPECT_EQ(g.Get(200, 130), 0xBu);
    EXPECT_EQ(g.GetCell(200, 130), 0xBu);
    // Writing 0x3 over 0xB shows that old bits are cleared: merely OR-ing them would leave 0xB.
    g.Set(200, 130, 0x3);
    EXPECT_EQ(g.GetData()[4], 0x3u << 12);
    // Crossing SetCell with Get, and Set with GetCell above, checks that the run-time and
    // compile-time accessors agree on the layout.
    g.SetCell(0, 0, 0xF);
    EXPECT_EQ(g.Get(0, 0), 0xFu);
    g.Clear();
    EXPECT_EQ(g.Get(0, 0), 0u);
}

TEST(ZRGrid, HeightZeroIsSquareAndSavesTheWidth) {
    ZRGridPass g(1024, 0);
    EXPECT_EQ(g.GetHeight(), 1024u);
    const std::string bytes = FileBytes(g);
    // 64 x 64 one-bit cells take 4096 / 8 = 512 bytes after the 20-byte header.
    ASSERT_EQ(bytes.size(), 20u + 1024 / 16 * 1024 / 16 / 8);
    EXPECT_EQ(bytes.substr(0, 4), "DIRG");
    EXPECT_EQ(LoadLE32(bytes.data() + 16), 1024u);
}

TEST(ZRGrid, FileRoundTrip) {
    ZRGridDecor g(1024, 512);
    // Steps of 64 visit each of the 16 x 8 cells once. The largest value, 960 x 7 + 448 = 7168,
    // fits in 16 bits.
    for (uint32_t y = 0; y < 512; y += 64)
        for (uint32_t x = 0; x < 1024; x += 64) g.Set(x, y, (x * 7 + y) & 0xFFFF);
    const std::string bytes = FileBytes(g);
    EXPECT_EQ(bytes.size(), 20u + g.GetCellBytes());
    EXPECT_EQ(std::memcmp(bytes.data() + 20, g.GetData(), g.GetCellBytes()), 0);

    ZRGridDecor back(512, 512);
    CGrowableMemFile f(bytes);
    ASSERT_EQ(back.ReadFile(&f), nullptr);
    // A file of another size replaces the grid's size.
    EXPECT_EQ(back.GetWidth(), 1024u);
    EXPECT_EQ(back.GetHeight(), 512u);
    EXPECT_EQ(FileBytes(back), bytes);
}

TEST(ZRGrid, FileErrorsKeepTheOldGrid) {
    ZRGridPass g(1024, 1024);
    g.Set(100, 100, 1);
    const std::string before = FileBytes(g);
    // The file's grid has another size than the one under test, so a size taken over too early
    // shows up in GetWidth.
    ZRGridPass other(2048, 2048);
    const std::string good = FileBytes(other);

    // Width 65536 is a multiple of the 512 granule, so only the side limit can refuse it; width
    // 1000 is within the limit and fails on the granule. The header cases with cells attached are
    // wrong in one field each.
    struct Case {
        const char* what;
        std::string bytes;
        ErrName expect;
    } cases[] = {
        {"bad magic", Header(0x12345678u, 16, 1, 2048, 2048) + good.substr(20), ERR_BADFILEFORMAT},
        {"wrong bits", Header(ZRGridBase::kMagic, 16, 2, 2048, 2048) + good.substr(20), ERR_INVALIDFORMAT},
        {"wrong cell size", Header(ZRGridBase::kMagic, 32, 1, 2048, 2048) + good.substr(20), ERR_INVALIDFORMAT},
        {"width not whole words", Header(ZRGridBase::kMagic, 16, 1, 1000, 1024), ERR_INVALIDFORMAT},
        {"too wide", Header(ZRGridBase::kMagic, 16, 1, 65536, 512), ERR_INVALIDFORMAT},
        {"truncated cells", good.substr(0, good.size() - 1), ERR_EOF},
        {"truncated header", good.substr(0, 12), ERR_EOF},
        {"empty", std::string(), ERR_EOF},
    };
    // One grid serves all the cases, so each failure must leave it intact for the next.
    for (const Case& c : cases) {
        CGrowableMemFile f(c.bytes);
        EXPECT_EQ(g.ReadFile(&f), c.expect) << c.what;
        EXPECT_EQ(g.GetWidth(), 1024u) << c.what;
        EXPECT_EQ(FileBytes(g), before) << c.what;
    }
}

TEST(ZRGrid, ATruncatedFileOfUnknownSizeKeepsTheOldGrid) {
    // A file that cannot tell its size: the cells are read into a new block that is dropped.
    class CNoSizeFile : public CGrowableMemFile {
    public:
        using CGrowableMemFile::CGrowableMemFile;
        // Size 0 makes ReadFile skip its early length check, so the shortage appears only while
        // the scratch grid is being filled.
        uint32_t GetSize() override { return 0; }
    };
    ZRGridPass g(512, 512);
    g.Set(0, 0, 1);
    std::string bytes = FileBytes(ZRGridPass(1024, 1024));
    bytes.resize(bytes.size() - 5);
    CNoSizeFile f(bytes);
    EXPECT_EQ(g.ReadFile(&f), ERR_EOF);
    EXPECT_EQ(g.GetWidth(), 512u);
    EXPECT_EQ(g.Get(0, 0), 1u);
}

TEST(ZRGrid, SavedFormIsTheFileBytes) {
    ZRGridHeight g(1024, 1024);
    g.Set(500, 600, 77);
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { g.Persist(save); }), nullptr);
    const std::string saved = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    // The section and field names add no bytes in this binary stream, which is why the two forms
    // can be compared directly.
    EXPECT_EQ(saved, FileBytes(g));

    // Loading starts from a grid without cells, so both size and storage must come from the
    // stream.
    ZRGridHeight back;
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(saved));
    ASSERT_EQ(PersistCatch([&] { back.Persist(load); }), nullptr);
    EXPECT_EQ(back.Get(500, 600), 77u);
    EXPECT_EQ(FileBytes(back), saved);
}

TEST(ZRGrid, SavedFormErrorsThrowTheNamesAndKeepTheGrid) {
    ZRGridHeight g(512, 512);
    g.Set(0, 0, 9);
    const std::string good = FileBytes(ZRGridHeight(1024, 1024));
    // The cut stream holds 1021 of the 1024 cell bytes. Persist compares that with the port's
    // remainder before reading, hence INVALIDFORMAT where ReadFile answers EOF.
    struct Case {
        std::string bytes;
        ErrName expect;
    } cases[] = {
        {Header(1, 32, 8, 1024, 1024) + good.substr(20), ERR_BADFILEFORMAT},
        {Header(ZRGridBase::kMagic, 32, 4, 1024, 1024) + good.substr(20), ERR_INVALIDFORMAT},
        {good.substr(0, good.size() - 3), ERR_INVALIDFORMAT},  // fewer bytes than the cells
    };
    for (const Case& c : cases) {
        CZRPersistStreamLoad load;
        load.AttachPort(std::make_unique<CZRMemPersistPort>(c.bytes));
        EXPECT_EQ(PersistCatch([&] { g.Persist(load); }), c.expect);
        EXPECT_EQ(g.GetWidth(), 512u);
        EXPECT_EQ(g.Get(0, 0), 9u);
    }
}
