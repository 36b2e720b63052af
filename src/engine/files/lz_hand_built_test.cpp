// Streams and containers put together bit by bit from the code layouts, decoded to known bytes.
// Round trips through our own compressor cannot see a layout changed in the compressor and the
// decoder alike; these can.
#include "engine/files/compressed_file.h"
#include "engine/files/lzis_codec.h"
#include "engine/files/lzss_codec.h"
#include "engine/files/mem_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lz_hand_built_test {

using Bytes = std::vector<uint8_t>;

// Bits most significant first, the last byte padded with zeros.
struct BitWriter {
    Bytes bytes;
    size_t bits = 0;
    BitWriter& Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
        return *this;
    }
    // A code written as its text of '0' and '1'.
    BitWriter& Code(const char* text) {
        for (const char* p = text; *p; ++p) Put(*p == '1', 1);
        return *this;
    }
};

std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string LzssDecode(const Bytes& stream, uint8_t level, ErrName* err = nullptr) {
    uint8_t out[256];
    size_t n = sizeof out;
    ErrName e = LzssDecompress(stream.data(), stream.size(), out, &n, level);
    if (err) *err = e;
    return Text(out, n);
}

// Literal: 1 and the byte; match: 0, the window value D in e bits, the length less 2 in m bits.
void LzssLiteral(BitWriter& w, char c) { w.Put(1, 1).Put(static_cast<uint8_t>(c), 8); }
void LzssMatch(BitWriter& w, int e, int m, uint32_t d, uint32_t lengthLess2) { w.Put(0, 1).Put(d, e).Put(lengthLess2, m); }

TEST(LzssStreams, LiteralsMatchesAndSkipsAtTwoLevels) {
    {
        // 0xA4: window 1024 (e = 10), lengths 2-17 (m = 4).
        BitWriter w;
        LzssLiteral(w, 'a');
        LzssLiteral(w, 'b');
        LzssLiteral(w, 'c');
        LzssMatch(w, 10, 4, 1024 - 3, 4);  // 6 bytes from 3 back, overlapping its own output
        LzssMatch(w, 10, 4, 0, 0);         // D = 0: 2 bytes skipped (zeros in a fresh block)
        LzssLiteral(w, 'X');
        ASSERT_EQ(w.bits, 66u);
        ErrName err = nullptr;
        EXPECT_EQ(LzssDecode(w.bytes, 0xA4, &err), std::string("abcabcabc\0\0X", 12));
        EXPECT_EQ(err, nullptr);
    }
    {
        // 0xC2: window 4096 (e = 12), lengths 2-5 (m = 2).
        BitWriter w;
        LzssLiteral(w, 'a');
        LzssLiteral(w, 'b');
        LzssMatch(w, 12, 2, 4096 - 2, 3);
        EXPECT_EQ(LzssDecode(w.bytes, 0xC2), "abababa");
        // The same bits read with another level's widths give other bytes.
        EXPECT_NE(LzssDecode(w.bytes, 0xA2), "abababa");
    }
}

// An LZIS table: the width class, then every symbol's code length in w + 2 bits.
void LzisTable(BitWriter& w, int symbols, int widthClass, const std::vector<std::pair<int, int>>& lengths) {
    std::vector<int> len(symbols, 0);
    for (auto [symbol, l] : lengths) len[symbol] = l;
    w.Put(widthClass, 2);
    for (int l : len) w.Put(l, widthClass + 2);
}

// "ab", 12 bytes from 2 back, "c", 4 bytes from 12 back, end. Literal/length codes (canonical,
// in symbol order within a length): 'a' 00, 'b' 01, 'c' 100, 257 (length 4) 101,
// 264 (lengths 11-12, one extra bit) 110, 285 (end) 111. Distance codes: 2 (distance 2) 0,
// 13 (bucket 6: base 9, two extra bits; offset 3 = odd, so 2 x 6 + 1, then 3 / 2 in one bit) 1.
Bytes LzisSample() {
    BitWriter w;
    LzisTable(w, 286, 0, {{'a', 2}, {'b', 2}, {'c', 3}, {257, 3}, {264, 3}, {285, 3}});
    LzisTable(w, 60, 0, {{2, 1}, {13, 1}});
    w.Code("00").Code("01");
    w.Code("110").Code("1").Code("0");      // length 11 + 1, distance 2
    w.Code("100");                          // 'c'
    w.Code("101").Code("1").Code("1");      // length 4, distance 9 + 2 x 1 + 1 = 12
    w.Code("111");                          // end
    return w.bytes;
}
const std::string kLzisSampleText = "ababababababab" "c" "baba";

TEST(LzisStreams, CanonicalCodesExtraBitsAndTheEndSymbol) {
    const Bytes stream = LzisSample();
    EXPECT_EQ(stream.size(), 90u);  // 87 bytes of tables, 20 bits of tokens
    uint8_t out[64];
    size_t n = sizeof out;
    ASSERT_EQ(LzisDecompress(stream.data(), stream.size(), out, &n), nullptr);
    EXPECT_EQ(Text(out, n), kLzisSampleText);

    // Output that does not fit, a byte left over behind the end symbol, and a stream cut
    // before its end symbol.
    n = kLzisSampleText.size() - 1;
    EXPECT_EQ(LzisDecompress(stream.data(), stream.size(), out, &n), ERR_BUFFERTOOSMALL);
    Bytes longer = stream;
    longer.push_back(0);
    n = sizeof out;
    EXPECT_EQ(LzisDecompress(longer.data(), longer.size(), out, &n), ERR_INVALIDFORMAT);
    n = sizeof out;
    EXPECT_EQ(LzisDecompress(stream.data(), stream.size() - 1, out, &n), ERR_INVALIDFORMAT);
}

TEST(LzisStreams, WideCodeLengthsAndADistanceBeforeTheStart) {
    // Width class 1 (3-bit lengths): a code whose longest length is 4. 'x' 0, 'y' 10,
    // 256 (length 3) 110, then the two 4-bit codes in symbol order: 'z' 1110, 285 (end) 1111.
    BitWriter w;
    LzisTable(w, 286, 1, {{'x', 1}, {'y', 2}, {'z', 4}, {256, 3}, {285, 4}});
    LzisTable(w, 60, 0, {{0, 1}, {2, 1}});  // distances 1 (code 0) and 2 (code 1)
    w.Code("0").Code("10").Code("1110");   // "xyz"
    w.Code("110").Code("0");              // 3 bytes from 1 back: "zzz"
    w.Code("1111");
    uint8_t out[16];
    size_t n = sizeof out;
    ASSERT_EQ(LzisDecompress(w.bytes.data(), w.bytes.size(), out, &n), nullptr);
    EXPECT_EQ(Text(out, n), "xyzzzz");

    // A first token that reaches back before the start of the block.
    BitWriter bad;
    LzisTable(bad, 286, 1, {{'x', 1}, {'y', 2}, {'z', 4}, {256, 3}, {285, 4}});
    LzisTable(bad, 60, 0, {{0, 1}, {2, 1}});
    bad.Code("110").Code("1").Code("1111");
    n = sizeof out;
    EXPECT_EQ(LzisDecompress(bad.bytes.data(), bad.bytes.size(), out, &n), ERR_INVALIDFORMAT);
}

// A table whose code count comes out a power of two but that holds more codes than its
// lengths have room for (four 1-bit codes) is refused: such a table names no prefix code, and
// decoding it would give some symbols no bit pattern at all.
TEST(LzisStreams, OverFullTableIsRefused) {
    BitWriter w;
    LzisTable(w, 286, 0, {{'a', 1}, {'b', 1}, {'c', 1}, {285, 1}});
    LzisTable(w, 60, 0, {});
    w.Code("0").Code("1");
    uint8_t out[16];
    size_t n = sizeof out;
    EXPECT_EQ(LzisDecompress(w.bytes.data(), w.bytes.size(), out, &n), ERR_INVALIDFORMAT);
}

struct LE {
    Bytes b;
    LE& Tag(const char* t) {
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    LE& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    LE& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    LE& Raw(const Bytes& d) {
        b.insert(b.end(), d.begin(), d.end());
        return *this;
    }
};

std::string ReadAll(CFile* f) {
    std::string s(f->GetSize(), '\0');
    uint32_t got = 0;
    EXPECT_EQ(f->Read(s.data(), static_cast<uint32_t>(s.size()), &got), nullptr);
    s.resize(got);
    return s;
}

// Three blocks of 128: a compressed block that decodes short (the rest reads as zeros), a raw
// block (stored length equal to its length) and a block stored with length 0 (zeros).
TEST(LzisContainer, CompressedRawAndZeroBlocks) {
    const Bytes compressed = LzisSample();
    Bytes raw(128);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(255 - i);
    const uint32_t data = 14 + 3 * 4;
    const Bytes image = LE()
                            .Tag("LZIS")
                            .U32(3 * 128)
                            .U32(128)
                            .U8(2)
                            .U8(0)
                            .U32(data)
                            .U32(data + static_cast<uint32_t>(compressed.size()))
                            .U32(data + static_cast<uint32_t>(compressed.size() + raw.size()))
                            .Raw(compressed)
                            .Raw(raw)
                            .b;
    ErrName err = nullptr;
    auto f = CLzisFile::Open(new CGrowableMemFile(image, FILE_READ), true, &err);
    ASSERT_TRUE(f) << err;
    std::string want = kLzisSampleText;
    want.resize(128, '\0');
    want += Text(raw.data(), raw.size());
    want.append(128, '\0');
    EXPECT_EQ(ReadAll(f.get()), want);
}

// The same container shape in LZSS: the level byte picks the widths.
TEST(LzssContainer, CompressedRawAndZeroBlocks) {
    BitWriter w;
    LzssLiteral(w, 'q');
    LzssMatch(w, 11, 3, 2048 - 1, 7);  // 9 bytes from 1 back
    LzssLiteral(w, 'r');
    const Bytes compressed = w.bytes;  // 33 bits: 5 bytes
    const Bytes raw(16, 0x5A);
    const uint32_t data = 14 + 3 * 4;
    const Bytes image = LE()
                            .Tag("LZSS")
                            .U32(40)  // the last block is 8 bytes long
                            .U32(16)
                            .U8(0xB3)
                            .U8(0)
                            .U32(data)
                            .U32(data + static_cast<uint32_t>(compressed.size()))
                            .U32(data + static_cast<uint32_t>(compressed.size() + raw.size()))
                            .Raw(compressed)
                            .Raw(raw)
                            .b;
    ErrName err = nullptr;
    auto f = CLzssFile::Open(new CGrowableMemFile(image, FILE_READ), true, &err);
    ASSERT_TRUE(f) << err;
    std::string want = "qqqqqqqqqqr";
    want.resize(16, '\0');
    want += std::string(16, 0x5A);
    want.append(8, '\0');
    EXPECT_EQ(ReadAll(f.get()), want);
}

}  // namespace lz_hand_built_test
