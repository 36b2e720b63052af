/*
 * Checks how passability grids are read, bounded and persisted, with all input built in memory.
 * Header forges the 20-byte file header from chosen words, and the tests feed such bytes to
 * ReadFile through a memory file. Save runs Persist into a memory port, so the persistence test
 * can check the bytes and load them back through a second stream.
 */
#include "game/objects/pass_grid.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Header(uint32_t magic, uint32_t cell, uint32_t bits, uint32_t w, uint32_t h) {
    std::vector<uint8_t> b(20);
    StoreLE32(&b[0], magic);
    StoreLE32(&b[4], cell);
    StoreLE32(&b[8], bits);
    StoreLE32(&b[12], w);
    StoreLE32(&b[16], h);
    return b;
}

// The stream holds the port, so the bytes are taken out through GetPort once Persist has finished.
std::string Save(ZRPassGrid& g) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { g.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

}  // namespace

TEST(ZRPassGrid, ReadsTheFileLayoutBitByBit) {
    std::vector<uint8_t> bytes = Header(ZRPassGrid::kMagic, 16, 1, 1024, 32);
    // Two rows of two words; row 1, word 1 holds cell 32 + 3 in bit 3.
    const uint32_t words[4] = {0x1, 0, 0, 0x8};
    for (uint32_t w : words) {
        uint8_t b[4];
        StoreLE32(b, w);
        bytes.insert(bytes.end(), b, b + 4);
    }
    CGrowableMemFile file(bytes);
    ZRPassGrid g;
    ASSERT_EQ(g.ReadFile(&file), nullptr);
    EXPECT_EQ(g.GetDataSize(), 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.GetData()) % 32, 0u);
    EXPECT_TRUE(g.Get(0, 0));
    EXPECT_TRUE(g.Get(35, 1));
    EXPECT_FALSE(g.Get(35, 0));
    // 1024 / 16 gives columns 0 to 63. Without a bounds check, column 64 of row 0 would fall on
    // the first word of row 1.
    EXPECT_FALSE(g.Get(64, 0));  // outside: never set, never read
    g.Set(64, 0, true);
    g.Set(1, 1, true);
    EXPECT_TRUE(g.Get(1, 1));
}

TEST(ZRPassGrid, RefusesBadHeadersAndKeepsNothing) {
    struct Case {
        std::vector<uint8_t> bytes;
        ErrName err;
    };
    // Each row breaks one rule. 0x7FFFFFF0 is a multiple of 16, so only the limit on the side can
    // refuse it. A 512 x 16 grid needs 4 data bytes, which the header-only row lacks.
    std::vector<Case> cases = {
        {Header(0x12345678, 16, 1, 512, 16), ERR_BADFILEFORMAT},
        {Header(ZRPassGrid::kMagic, 8, 1, 512, 16), ERR_INVALIDFORMAT},
        {Header(ZRPassGrid::kMagic, 16, 2, 512, 16), ERR_INVALIDFORMAT},
        {Header(ZRPassGrid::kMagic, 16, 1, 500, 16), ERR_INVALIDFORMAT},        // not whole words
        {Header(ZRPassGrid::kMagic, 16, 1, 512, 0x7FFFFFF0), ERR_INVALIDFORMAT},  // huge
        {Header(ZRPassGrid::kMagic, 16, 1, 512, 16), ERR_EOF},                   // data missing
        {std::vector<uint8_t>(7), ERR_EOF},
    };
    for (const Case& c : cases) {
        CGrowableMemFile file(c.bytes);
        ZRPassGrid g;
        ASSERT_EQ(g.Create(512, 16), nullptr);
        g.Set(0, 0, true);
        EXPECT_EQ(g.ReadFile(&file), c.err);
        EXPECT_TRUE(g.Get(0, 0));  // the old grid stays
    }
}

TEST(ZRPassGrid, SavedWithHeightZeroWritesASquareGridWithItsData) {
    ZRPassGrid g;
    ASSERT_EQ(g.Create(1024, 0), nullptr);
    const std::string bytes = Save(g);
    // Height 0 is saved as the width: 64 x 64 cells are 4096 bits, or 512 bytes, after the 20 of
    // the header.
    ASSERT_EQ(bytes.size(), 20u + 1024u / 16 * 1024u / 16 / 8);
    EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 16), 1024u);
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ZRPassGrid l;
    ASSERT_EQ(PersistCatch([&] { l.Persist(s); }), nullptr);
    EXPECT_EQ(l.GetHeight(), 1024u);

    // A round trip keeps the bits; a stream that ends early is refused.
    ZRPassGrid r;
    ASSERT_EQ(r.Create(512, 64), nullptr);
    r.Set(31, 3, true);
    const std::string saved = Save(r);
    CZRPersistStreamLoad s2;
    s2.AttachPort(std::make_unique<CZRMemPersistPort>(saved));
    ZRPassGrid back;
    ASSERT_EQ(PersistCatch([&] { back.Persist(s2); }), nullptr);
    EXPECT_TRUE(back.Get(31, 3));
    CZRPersistStreamLoad s3;
    // The full save is 20 + 16 bytes, so 25 bytes keep the whole header but cut the data short.
    s3.AttachPort(std::make_unique<CZRMemPersistPort>(saved.substr(0, 25)));
    EXPECT_EQ(PersistCatch([&] { back.Persist(s3); }), ERR_INVALIDFORMAT);
}
