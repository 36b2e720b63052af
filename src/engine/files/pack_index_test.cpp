// Checking and searching pack directories held in memory.
#include "engine/files/pack_index.h"
#include "engine/files/pack_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace pack_index_test {

// Builds pack images in memory and runs CPackIndex over them: exact lookups, prefix searches,
// walking, and the refusal of damaged directories. The good images come from MakeTestPack; the
// damage tests then overwrite single bytes at offsets worked out from the layout, so a change to
// the first member's name shifts those offsets.
std::vector<TestPackMember> FourEntries() {
    return {{"DATA\\A.TXT", "alpha"}, {"DATA\\SUB\\B.TXT", "bravo"}, {"DATA\\SUB\\C.TXT", "charlie"},
            {"DATA\\Z.TXT", "zulu"}};
}

// The zero-padded number makes byte order equal to numeric order. Sizes run from 0 to 6 bytes, so
// empty members are covered too.
std::vector<TestPackMember> ManyEntries(int n) {
    std::vector<TestPackMember> m;
    char name[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "UNITS\\U%04d.XML", i);
        m.push_back({name, std::string(static_cast<size_t>(i % 7), 'x')});
    }
    return m;
}

TEST(CPackIndex, LooksUpEveryEntryOfALargePack) {
    const auto members = ManyEntries(250);
    const auto img = MakeTestPack(members);
    CPackIndex idx;
    ASSERT_EQ(idx.BuildFromImage(img.data(), img.size()), nullptr);
    EXPECT_EQ(idx.Count(), 250u);
    EXPECT_EQ(idx.SparseCount(), 2u);  // entries 0 and 100
    for (const auto& m : members) {
        uint32_t off = 0, size = 0;
        ASSERT_TRUE(idx.Lookup(m.name, &off, &size)) << m.name;
        EXPECT_EQ(size, m.data.size());
        EXPECT_EQ(std::string(img.begin() + off, img.begin() + off + size), m.data);
    }
    uint32_t off, size;
    EXPECT_FALSE(idx.Lookup("UNITS\\U0250.XML", &off, &size));
    // Sorts just below entry 100, whose name has one more letter. The search therefore starts at
    // entry 0, walks up to entry 100 and stops there because that name is greater.
    EXPECT_FALSE(idx.Lookup("UNITS\\U0100.XM", &off, &size));
    EXPECT_FALSE(idx.Lookup("A", &off, &size));
    // Greater than every name: the walk starts at entry 100 and ends when Next() runs out of
    // entries.
    EXPECT_FALSE(idx.Lookup("ZZZ", &off, &size));
    EXPECT_FALSE(idx.Lookup("", &off, &size));
}

TEST(CPackIndex, CountsEntriesWhenHeaderCountIsZero) {
    const auto img = MakeTestPack(FourEntries(), 0);
    CPackIndex idx;
    ASSERT_EQ(idx.BuildFromImage(img.data(), img.size()), nullptr);
    EXPECT_EQ(idx.Count(), 4u);
}

TEST(CPackIndex, PrefixSearchAndWalk) {
    const auto img = MakeTestPack(FourEntries());
    CPackIndex idx;
    ASSERT_EQ(idx.BuildFromImage(img.data(), img.size()), nullptr);
    CPackIndex::Cursor at;
    ASSERT_TRUE(idx.FindPrefix("DATA\\SUB", &at));
    EXPECT_EQ(at.name, "DATA\\SUB\\B.TXT");
    ASSERT_TRUE(idx.Next(&at));
    EXPECT_EQ(at.name, "DATA\\SUB\\C.TXT");
    ASSERT_TRUE(idx.FindPrefix("", &at));
    EXPECT_EQ(at.ordinal, 0u);
    // Two ways to miss: this key stops at "DATA\Z.TXT", which does not begin with it, while "DATB"
    // lies above all names and runs off the end.
    EXPECT_FALSE(idx.FindPrefix("DATA\\X", &at));
    EXPECT_FALSE(idx.FindPrefix("DATB", &at));
    ASSERT_TRUE(idx.FindPrefix("DATA\\Z", &at));
    EXPECT_FALSE(idx.Next(&at));
}

TEST(MakePackKey, FoldsCaseAndSeparatorsAndLimitsLength) {
    std::string key;
    ASSERT_TRUE(MakePackKey("data/Sub/b.txt", &key));
    EXPECT_EQ(key, "DATA\\SUB\\B.TXT");
    // 255 is the largest full name length that the one-byte L can state.
    EXPECT_TRUE(MakePackKey(std::string(255, 'a').c_str(), &key));
    EXPECT_FALSE(MakePackKey(std::string(256, 'a').c_str(), &key));
}

// Each case damages one field of a good four-entry pack.
TEST(CPackIndex, RefusesBadDirectories) {
    const auto good = MakeTestPack(FourEntries());
    const size_t d = kPackHeaderSize;  // first entry: L=10, P=0, "DATA\A.TXT", offset, size
    // Skips L and P, the 10 name bytes, then offset and size: 40 + 20 = 60.
    const size_t second = d + 2 + 10 + 8;
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, size_t, size_t);
        ErrName expected;
    };
    // Each function gets the image and the positions of the first and second entry. In the first
    // entry the offset lies at f + 12 and the size at f + 16. "size past pack" pairs offset 2 with
    // size 0xFFFFFFFF, a sum that would wrap to 1 in 32 bits. "unsorted" turns the first name into
    // "DATA\Z.TXT", which is above the "DATA\SUB\B.TXT" that follows.
    const Case cases[] = {
        {"magic", [](auto& b, size_t, size_t) { b[3] = 'X'; }, ERR_UNKNOWN},
        {"P above L", [](auto& b, size_t, size_t s) { b[s + 1] = static_cast<uint8_t>(b[s] + 1); }, ERR_INVALIDFORMAT},
        {"P in first entry", [](auto& b, size_t f, size_t) { b[f + 1] = 1; }, ERR_INVALIDFORMAT},
        {"P above previous length", [](auto& b, size_t, size_t s) { b[s] = 40; b[s + 1] = 20; }, ERR_INVALIDFORMAT},
        {"entry past directory", [](auto& b, size_t f, size_t) { b[f] = 250; }, ERR_INVALIDFORMAT},
        {"member past pack", [](auto& b, size_t f, size_t) { StoreLE32(&b[f + 16], 0xFFFFFF00u); }, ERR_INVALIDFORMAT},
        {"size past pack", [](auto& b, size_t f, size_t) { StoreLE32(&b[f + 16], 0xFFFFFFFFu); StoreLE32(&b[f + 12], 2); }, ERR_INVALIDFORMAT},
        {"count above entries", [](auto& b, size_t, size_t) { StoreLE32(&b[32], 5); }, ERR_INVALIDFORMAT},
        {"directory past file", [](auto& b, size_t, size_t) { StoreLE32(&b[36], 0x7FFFFFFF); }, ERR_EOF},
        {"unsorted", [](auto& b, size_t f, size_t) { b[f + 2 + 5] = 'Z'; }, ERR_INVALIDFORMAT},
        {"NUL in name", [](auto& b, size_t f, size_t) { b[f + 2 + 9] = 0; }, ERR_INVALIDFORMAT},
        {"cut header", [](auto& b, size_t, size_t) { b.resize(39); }, ERR_EOF},
    };
    for (const Case& c : cases) {
        auto img = good;
        c.damage(img, d, second);
        CPackIndex idx;
        EXPECT_EQ(idx.BuildFromImage(img.data(), img.size()), c.expected) << c.what;
        // A refused directory must leave no entries behind, whichever check stopped it.
        EXPECT_EQ(idx.Count(), 0u) << c.what;
    }
}

TEST(CPackIndex, EntryWithZeroLengthEndsTheDirectory) {
    auto img = MakeTestPack(FourEntries(), 0);
    // Works only with the header count 0 chosen above: with a count of 4, ending after one entry
    // would be refused as INVALIDFORMAT.
    img[kPackHeaderSize + 2 + 10 + 8] = 0;  // the second entry's L
    CPackIndex idx;
    ASSERT_EQ(idx.BuildFromImage(img.data(), img.size()), nullptr);
    EXPECT_EQ(idx.Count(), 1u);
}

} // namespace
