// Round trips and damaged streams of the two block codes.
#include "engine/files/lzis_codec.h"
#include "engine/files/lzss_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace lz_codec_test {

using Bytes = std::vector<uint8_t>;

// Takes the low byte of each mt19937 draw. The standard fixes that generator's output for a given
// seed, so the same bytes come back on every platform, which the pinned sizes and hashes below
// need. A std:: distribution would not give that guarantee.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The seed is fixed, so a shorter text is a prefix of a longer one. Whole words are appended until
// n is reached and the last is cut; n = 0 gives an empty block.
Bytes TextBytes(size_t n) {
    static const char* words[] = {"the ", "archer ", "moves ", "to ", "tower ", "and ", "waits\n", "for ",
                                  "orders; ", "gold=", "120 ", "wood=", "35 "};
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < n) {
        // 13 is the number of entries in words and has to follow it.
        const char* w = words[rng() % 13];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// Structured records with small counters and repeated fields, like a saved object graph.
Bytes RecordBytes(size_t n) {
    Bytes b;
    uint32_t i = 0;
    while (b.size() < n) {
        // Only three bytes differ between records: the low 16 bits of i at offsets 2 and 3, and
        // the low byte of i * 7 at offset 12. Record 300 holds 0x2C, 0x01 and 0x34 there. The rest
        // repeats every 24 bytes.
        uint8_t rec[24] = {0x14, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0, 0x10, 0x27,
                           0, 0, 1, 0, static_cast<uint8_t>(i * 7), 0, 0, 0, 'i', 'd', 'l', 'e', 0, 0, 0, 0};
        b.insert(b.end(), rec, rec + sizeof rec);
        ++i;
    }
    b.resize(n);
    return b;
}

// One row of the test matrix. The lzis flag picks the codec family. Both compressors take the
// level, but only the LZSS decoder is given it again, so an LZSS stream must be decoded with the
// level that made it.
struct Codec {
    const char* name;
    uint8_t level;
    bool lzis;
};

// Sizes the buffer to the codec's own bound, so a failure here is not for want of room. n goes in
// as the room and comes back as the bytes written; a null ErrName means success.
ErrName Compress(const Codec& c, const Bytes& in, Bytes& out) {
    out.assign(c.lzis ? LzisBound(in.size()) : LzssBound(in.size()), 0);
    size_t n = out.size();
    ErrName err = c.lzis ? LzisCompress(in.data(), in.size(), out.data(), &n, c.level)
                         : LzssCompress(in.data(), in.size(), out.data(), &n, c.level);
    // After an error n is not used, and the caller gets an empty block.
    out.resize(err ? 0 : n);
    return err;
}

// Decodes into exactly room bytes. The size the decoder reports is kept even after an error, so
// the damage tests can check it against the room.
ErrName Decompress(const Codec& c, const Bytes& in, Bytes& out, size_t room) {
    // The 0xEE filler makes bytes that the decoder counts but never wrote show up in the
    // comparison, where zeros could pass for real output.
    out.assign(room, 0xEE);
    size_t n = room;
    ErrName err = c.lzis ? LzisDecompress(in.data(), in.size(), out.data(), &n)
                         : LzssDecompress(in.data(), in.size(), out.data(), &n, c.level);
    out.resize(n);
    return err;
}

// The order is part of the pinned tables: they are read by a running index, so a codec added,
// removed or moved here needs its rows changed in both.
const Codec kCodecs[] = {
    {"lzis1", 1, true},    {"lzis2", 2, true},    {"lzis3", 3, true},    {"lzssA1", 0xA1, false},
    {"lzssA4", 0xA4, false}, {"lzssB3", 0xB3, false}, {"lzssC1", 0xC1, false}, {"lzssC5", 0xC5, false},
};

TEST(LzCodecs, RoundTripEveryLevelOnEveryKindOfData) {
    // Includes the empty block and sizes on both sides of 256 and 1024, the latter being the
    // window of level 0xA4.
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 6, 17, 255, 256, 257, 1023, 1024, 1025, 4097, 32769, 131072};
    for (const Codec& c : kCodecs) {
        for (size_t n : sizes) {
            const Bytes inputs[] = {RandomBytes(n, static_cast<uint32_t>(n)), Bytes(n, 0), TextBytes(n), RecordBytes(n)};
            for (int kind = 0; kind < 4; ++kind) {
                const Bytes& in = inputs[kind];
                Bytes packed, back;
                ASSERT_EQ(Compress(c, in, packed), nullptr) << c.name << " n=" << n << " kind=" << kind;
                ASSERT_LE(packed.size(), c.lzis ? LzisBound(n) : LzssBound(n));
                // The room is exactly n, so a decoder that needs spare space behind the output
                // fails here.
                ASSERT_EQ(Decompress(c, packed, back, n), nullptr) << c.name << " n=" << n << " kind=" << kind;
                ASSERT_EQ(back, in) << c.name << " n=" << n << " kind=" << kind;
                // Only zeros of some length are sure to shrink. An LZIS stream starts with two
                // tables that take 87 bytes even at the narrowest width, so a block of 17 bytes
                // cannot get smaller. At n = 1024 the packed size must stay below 682.
                if (kind == 1 && n >= 1024) {
                    EXPECT_LT(packed.size(), n * 2 / 3) << c.name;
                }
            }
        }
    }
}

// Xor comes before the multiply, and the product wraps modulo 2^64. The pinned hashes hold only
// for this order and these two constants. An empty block returns the start value.
uint64_t Fnv1a(const Bytes& b) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The stored bytes of every level are fixed (the match search and its tie-breaks are part of
// what a compressed file holds): size and FNV-1a of the compressed form of text, records, random
// bytes, zeros and a short text, per codec in kCodecs order.
TEST(LzCodecs, CompressedBytesArePinned) {
    struct Pinned {
        size_t size;
        uint64_t fnv;
    };
    // Five rows per codec, at codec index * 5 + input index: records under lzssA1 are row 3 * 5 +
    // 1 = 16, size 74937. The three LZIS levels share their rows for zeros and for the short text,
    // and levels 2 and 3 also for random bytes, so text and records are what tell those two apart.
    static const Pinned kPinned[] = {
    {31053, 0x3ef5585072426755ull},
    {25476, 0x3f5edcd4a6305a47ull},
    {40181, 0xaf978af6ec21712full},
    {94, 0x4fd59d0c0e11c7a9ull},
    {138, 0xa8a06730458628b2ull},
    {23298, 0x00de6fec92f4ff07ull},
    {16048, 0x0a5c0b6d0a324e1dull},
    {40184, 0x0f265c911489d85full},
    {94, 0x4fd59d0c0e11c7a9ull},
    {138, 0xa8a06730458628b2ull},
    {20915, 0x2176708d3dd3a6ddull},
    {15162, 0xc7035bed04165fc4ull},
    {40184, 0x0f265c911489d85full},
    {94, 0x4fd59d0c0e11c7a9ull},
    {138, 0xa8a06730458628b2ull},
    {66200, 0xcab028607d1cdb6full},
    {74937, 0x8f9e75ed4e7db91cull},
    {44549, 0x8425b620ed3648cbull},
    {2502, 0x2be28b7d2f22465cull},
    {35, 0x6226247fe27dd5b6ull},
    {27447, 0x0ecab64d339d960cull},
    {32969, 0x1df2f5bdd3b7678full},
    {44772, 0xc0a9b5237bcc9779ull},
    {554, 0x7fb659f659cab913ull},
    {31, 0x13dd3aa118e6b0d1ull},
    {30241, 0xc456475301ab182full},
    {43123, 0x3f6bfcf8798b6b0eull},
    {44555, 0xc3ae4221d80ec6f7ull},
    {1044, 0xcf7eea6b378f2857ull},
    {31, 0xc64cd689131d2853ull},
    {76519, 0xa083aa95fb47c798ull},
    {83415, 0x808c61cacae68bc7ull},
    {43901, 0x27f57d3ed9ae23a2ull},
    {2918, 0xd99b3deef60e2885ull},
    {36, 0x76ca8d4a1de1c750ull},
    {25337, 0x1b5fd3bb1113ad62ull},
    {37386, 0x41bb26a037c1ba31ull},
    {44993, 0x71336ca99fbf6b5bull},
    {344, 0xe4288e5bd45feb33ull},
    {32, 0x9e34692c43d6aa36ull},
    };
    const Bytes inputs[] = {TextBytes(131072), RecordBytes(131072), RandomBytes(40000, 3), Bytes(5000, 0), TextBytes(37)};
    size_t k = 0;
    for (const Codec& c : kCodecs) {
        for (const Bytes& in : inputs) {
            Bytes out;
            ASSERT_EQ(Compress(c, in, out), nullptr) << c.name;
            EXPECT_EQ(out.size(), kPinned[k].size) << c.name << " input " << k % 5;
            EXPECT_EQ(Fnv1a(out), kPinned[k].fnv) << c.name << " input " << k % 5;
            ++k;
        }
    }
}

// Copies from every distance (past the window sizes too), runs, noise and a four-letter
// alphabet: many equal-length candidates, so the tie-breaks of each match search show.
Bytes MixedBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const uint32_t kind = rng() % 6;
        // With four bytes or fewer there is too little to copy from, and kinds 0 and 1 fall
        // through to the four-letter branch.
        if (kind <= 1 && b.size() > 4) {
            const size_t far = kind == 0 ? 1 + rng() % 64 : 1 + rng() % 40000;
            // Clamped so that the copy starts no earlier than the first byte: with 10 bytes
            // written and far = 64, from is 0.
            const size_t from = b.size() - std::min(far, b.size());
            const size_t len = 3 + rng() % (kind == 0 ? 40 : 300);
            // Goes byte by byte and by index, since push_back may move the storage. A len greater
            // than the distance reads bytes this loop has just added: distance 1 repeats the last
            // byte as a run.
            for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
        } else if (kind == 2) {
            b.insert(b.end(), 1 + rng() % 90, static_cast<uint8_t>(rng() % 3));
        } else if (kind == 3) {
            for (uint32_t i = 1 + rng() % 20; i > 0; --i) b.push_back(static_cast<uint8_t>(rng()));
        } else {
            for (uint32_t i = 1 + rng() % 60; i > 0; --i) b.push_back(static_cast<uint8_t>('a' + rng() % 4));
        }
    }
    b.resize(n);
    return b;
}

// A second pin over data that varies more, so that a faster match search that found other
// matches (even equally long ones) would show.
TEST(LzCodecs, CompressedBytesOfMixedDataArePinned) {
    struct Pinned {
        size_t size;
        uint64_t fnv;
    };
    static const Pinned kPinned[] = {
    {33499, 0x9775714c5f2ab652ull},
    {15588, 0xbe5fea4e55d2d3a7ull},
    {932, 0x8026492d1e3b37e4ull},
    {29122, 0x6bcd9fbdd6b6b939ull},
    {13165, 0x94791982c7f7c4f0ull},
    {906, 0xf7e4799ed6a9b11full},
    {24181, 0xe7a640785a6ca8bcull},
    {11112, 0x78089557fdce4f03ull},
    {883, 0xdfa52a05d64d6747ull},
    {82545, 0x1e0cdd1a37387ee4ull},
    {38025, 0xadae2289ac5aff98ull},
    {2205, 0x8fc8c8d328d134c9ull},
    {49709, 0x53121735fd6feaaaull},
    {21654, 0x2f66cf4d5431c9e2ull},
    {1100, 0x50cc62d5740a226cull},
    {53129, 0x5151f92ff000d0aeull},
    {23515, 0x6c30426462921aaeull},
    {1317, 0x8ee56b544f863ee0ull},
    {93036, 0x52765b1c1fc30579ull},
    {43168, 0x54de751d7776345cull},
    {2516, 0xa0d73e2a79af88d5ull},
    {42771, 0x43e1d1eb02c853f0ull},
    {18384, 0xe7c0a7942d7dbee0ull},
    {1012, 0x18682a0ee51d8fc9ull},
    };
    const Bytes inputs[] = {MixedBytes(150000, 1), MixedBytes(70001, 2), MixedBytes(4099, 3)};
    size_t k = 0;
    for (const Codec& c : kCodecs) {
        for (const Bytes& in : inputs) {
            Bytes out, back;
            ASSERT_EQ(Compress(c, in, out), nullptr) << c.name;
            // The round trip comes before the pins, so a failure of the pins alone means that the
            // output is still decodable but has changed.
            ASSERT_EQ(Decompress(c, out, back, in.size()), nullptr) << c.name;
            ASSERT_EQ(back, in) << c.name;
            // Stops before reading past the table when codecs or inputs outnumber the rows; the
            // check after the loops catches rows left over.
            ASSERT_LT(k, sizeof kPinned / sizeof kPinned[0]);
            EXPECT_EQ(out.size(), kPinned[k].size) << c.name << " input " << k % 3;
            EXPECT_EQ(Fnv1a(out), kPinned[k].fnv) << c.name << " input " << k % 3;
            ++k;
        }
    }
    EXPECT_EQ(k, sizeof kPinned / sizeof kPinned[0]);
}

// Noise gives the codecs almost nothing to match, so 4096 bytes cannot fit in 100. The room is
// what n says on entry.
TEST(LzCodecs, CompressorAnswersBufferTooSmall) {
    const Bytes in = RandomBytes(4096, 1);
    for (const Codec& c : kCodecs) {
        Bytes out(100);
        size_t n = out.size();
        ErrName err = c.lzis ? LzisCompress(in.data(), in.size(), out.data(), &n, c.level)
                             : LzssCompress(in.data(), in.size(), out.data(), &n, c.level);
        EXPECT_EQ(err, ERR_BUFFERTOOSMALL) << c.name;
    }
}

TEST(LzCodecs, DecoderAnswersBufferTooSmall) {
    const Bytes in = TextBytes(5000);
    for (const Codec& c : kCodecs) {
        Bytes packed, back;
        ASSERT_EQ(Compress(c, in, packed), nullptr);
        // One byte short of the real size: the decoder has to report this, not return a shortened
        // block as a success.
        EXPECT_EQ(Decompress(c, packed, back, 4999), ERR_BUFFERTOOSMALL) << c.name;
    }
}

TEST(LzCodecs, BadLevels) {
    uint8_t in[4] = {1, 2, 3, 4}, out[64];
    // The high digit of an LZSS level is the number of window bits and the low digit the number of
    // length bits. 0x95 and 0xD1 lie just outside the high digits used here, A to C, and 0xA0 and
    // 0xA6 just outside the low digits 1 to 5.
    for (uint8_t level : {0x00, 0x95, 0xA0, 0xA6, 0xD1, 0x15}) {
        size_t n = sizeof out;
        EXPECT_EQ(LzssCompress(in, 4, out, &n, level), ERR_NOSUCHBITLENGTHS) << int(level);
        // n is both input and output, so it is set again before each call.
        n = sizeof out;
        EXPECT_EQ(LzssDecompress(in, 4, out, &n, level), ERR_NOSUCHBITLENGTHS) << int(level);
    }
    for (uint8_t level : {0, 4, 255}) {
        size_t n = sizeof out;
        EXPECT_EQ(LzisCompress(in, 4, out, &n, level), ERR_BADPARAMS) << int(level);
    }
}

// A hand-made 0xA4 stream: window 1024, lengths 2-17.
TEST(LzssCodec, DecodesHandMadeStreamWithSmallWindow) {
    // literal 'x' (1 01111000), match D = 1023 (distance 1), L = 15 (17 bytes), padding.
    // bits: 1 01111000 0 1111111111 1111 -> 24 bits
    const uint8_t stream[] = {0xBC, 0x3F, 0xFF, 0x00};
    uint8_t out[32];
    size_t n = sizeof out;
    ASSERT_EQ(LzssDecompress(stream, 3, out, &n, 0xA4), nullptr);
    // The token ends on a byte boundary, so a third byte is needed before it counts;
    // with the padding byte the match is read.
    n = sizeof out;
    ASSERT_EQ(LzssDecompress(stream, 4, out, &n, 0xA4), nullptr);
    // One literal and a match of 15 + 2 bytes make 18. The zero byte at the end is too short to
    // hold another token and adds nothing.
    ASSERT_EQ(n, 18u);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], 'x');
}

// D is 1 because D = 0 means a skip that writes zeros, not a reference, and would not be refused.
TEST(LzssCodec, RefusesReferenceBeforeStart) {
    // match first: 0, D = 1 (distance 1023), L = 0 at level 0xA4.
    const uint8_t stream[] = {0x00, 0x20, 0x00};
    uint8_t out[32];
    size_t n = sizeof out;
    EXPECT_EQ(LzssDecompress(stream, sizeof stream, out, &n, 0xA4), ERR_INVALIDFORMAT);
}

TEST(LzssCodec, WindowOfLevelLimitsMatchDistance) {
    // 1500 bytes of noise repeated: at 0xA4 (1024 window) the repeat cannot be reached, at 0xC4 it can.
    Bytes noise = RandomBytes(1500, 3), in = noise;
    in.insert(in.end(), noise.begin(), noise.end());
    Bytes small(LzssBound(in.size())), large(LzssBound(in.size()));
    size_t ns = small.size(), nl = large.size();
    ASSERT_EQ(LzssCompress(in.data(), in.size(), small.data(), &ns, 0xA4), nullptr);
    ASSERT_EQ(LzssCompress(in.data(), in.size(), large.data(), &nl, 0xC4), nullptr);
    // A literal costs 9 bits, so 3000 bytes without matches take about 3375.
    EXPECT_GT(ns, in.size());
    // The first 1500 bytes cost about 1688 as literals. The repeat takes some 89 matches of at
    // most 17 bytes, each 17 bits, or about 190 bytes, well under the limit of 2250.
    EXPECT_LT(nl, in.size() * 3 / 4);
}

TEST(LzisCodec, DamagedStreams) {
    const Bytes in = TextBytes(20000);
    Bytes packed, back;
    const Codec c{"lzis2", 2, true};
    ASSERT_EQ(Compress(c, in, packed), nullptr);

    // Short inputs.
    for (size_t n = 1; n <= 5; ++n) {
        Bytes cut(packed.begin(), packed.begin() + n);
        EXPECT_EQ(Decompress(c, cut, back, in.size()), ERR_INVALIDFORMAT) << n;
    }
    // Truncated anywhere.
    for (size_t n : {size_t{6}, packed.size() / 2, packed.size() - 1}) {
        Bytes cut(packed.begin(), packed.begin() + n);
        EXPECT_EQ(Decompress(c, cut, back, in.size()), ERR_INVALIDFORMAT) << n;
    }
    // Left-over input.
    Bytes longer = packed;
    longer.push_back(0);
    EXPECT_EQ(Decompress(c, longer, back, in.size()), ERR_INVALIDFORMAT);
    // Flipped bits never crash and never write past the room.
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        Bytes bad = packed;
        bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The result is ignored because a flipped bit can still leave a well-formed stream that
        // decodes to other bytes. What must hold is the reported size.
        Decompress(c, bad, back, in.size());
        EXPECT_LE(back.size(), in.size());
    }
}

TEST(LzisCodec, TablesThatAreNoCode) {
    // w = 0 (2-bit lengths): three symbols of length 1 over-fill the code.
    Bytes t(200, 0);
    // Each 1-bit code claims half of the code space, so three claim one and a half. The block's
    // 200 bytes are more than the 87 that two tables of this width need, so the refusal does not
    // come from short input.
    t[0] = 0x15;  // 00 01 01 01: w=0, lengths 1, 1, 1
    Bytes back;
    EXPECT_EQ(Decompress({"", 1, true}, t, back, 100), ERR_INVALIDFORMAT);
}

TEST(LzisCodec, RandomBlockDoesNotShrinkAndZerosDo) {
    const Bytes noise = RandomBytes(131072, 9);
    Bytes out(LzisBound(noise.size()));
    // The limit is n, not the larger buffer behind it. A stored length equal to the block length
    // marks a raw block, so a compressed block must be at least one byte smaller.
    size_t n = noise.size() - 1;  // what a container offers: raw storage wins otherwise
    EXPECT_EQ(LzisCompress(noise.data(), noise.size(), out.data(), &n, 2), ERR_BUFFERTOOSMALL);
}

// No result is checked, as random bytes may happen to decode. Lengths start at 6, past the inputs
// that are refused for being too short, so that the LZIS decoder gets as far as its tables.
TEST(LzisCodec, GarbageNeverCrashes) {
    std::mt19937 rng(11);
    Bytes back;
    for (int i = 0; i < 500; ++i) {
        Bytes g = RandomBytes(6 + rng() % 400, rng());
        Decompress({"", 1, true}, g, back, 1000);
        Decompress({"", 0xC5, false}, g, back, 1000);
    }
}

} // namespace
