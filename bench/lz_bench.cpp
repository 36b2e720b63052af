// The container block codes against zlib (levels 1 and 6) on 128 KB blocks of saved-game-like
// binary data and of text. Each run reports MB/s of uncompressed data and the ratio (stored
// size / original size), so the lines of one data set read side by side.
#include "engine/files/lzis_codec.h"
#include "engine/files/lzss_codec.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Each set is 4 x 131072 = 524288 bytes. Blocks are packed one by one, so no match can reach back
// into the block before.
constexpr size_t kBlock = 128 * 1024;
constexpr size_t kBlocks = 4;

using Bytes = std::vector<uint8_t>;

// Object records as a save stream writes them: small integers, handles, repeated tags and
// names, positions that drift, occasional noise.
Bytes SaveLike() {
    // The fixed seed makes every run, and every codec within it, work on the same bytes.
    std::mt19937 rng(1);
    Bytes b;
    static const char* names[] = {"idle", "attack", "patrol", "Archer", "Peasant", "Tower", "gold", "wood"};
    uint32_t handle = 100, x = 5000, y = 7000;
    while (b.size() < kBlock * kBlocks) {
        // Writes the low byte first whatever the host's byte order: 0x14 becomes 14 00 00 00.
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        put32(0x14 + rng() % 3);
        put32(handle++);
        // Steps of 0 to 63 leave the upper bytes mostly unchanged from one record to the next,
        // which gives the codecs near-repeats to find.
        x += rng() % 64;
        y += rng() % 64;
        put32(x);
        put32(y);
        // About one record in four carries a full random word here, which hardly compresses; the
        // others repeat 100.
        put32(rng() % 4 == 0 ? rng() : 100);
        const char* n = names[rng() % 8];
        // The name follows its length without a terminator. With names of 4 to 7 characters a
        // record takes 40 to 43 bytes, so equal fields do not recur at a fixed distance.
        put32(static_cast<uint32_t>(std::strlen(n)));
        b.insert(b.end(), n, n + std::strlen(n));
        for (int i = 0; i < 12; ++i) b.push_back(0);
    }
    // The loop stops after a whole record and may overshoot; the cut gives the exact size that the
    // block offsets rely on.
    b.resize(kBlock * kBlocks);
    return b;
}

Bytes TextLike() {
    std::mt19937 rng(2);
    static const char* words[] = {"the", "archer", "moves", "towards", "the", "tower", "while", "peasants",
                                  "gather", "wood", "and", "gold", "near", "river", "[Units]", "Speed=",
                                  "Health=", "120", "35", "\n", "\n", ";", "enemy", "village"};
    std::string s;
    while (s.size() < kBlock * kBlocks) {
        // The modulus must match the number of entries. "the" and the newline are listed twice, so
        // each is drawn twice as often as the others.
        s += words[rng() % 24];
        s += ' ';
    }
    s.resize(kBlock * kBlocks);
    return Bytes(s.begin(), s.end());
}

// Both sets are built on the first call, which the benchmarks make before their timed loops, and
// live until the program ends. Any kind but 0 gives the text.
const Bytes& Data(int kind) {
    static const Bytes save = SaveLike(), text = TextLike();
    return kind == 0 ? save : text;
}

enum Codec { kLzis, kLzss, kZlib };

// Returns the packed size, or 0 on failure. len goes in as the room available and comes back as
// the bytes written; the Lzis and Lzss calls report failure by a nonzero result.
size_t CompressBlock(Codec c, int level, const uint8_t* in, size_t n, uint8_t* out, size_t room) {
    size_t len = room;
    switch (c) {
    case kLzis: return LzisCompress(in, n, out, &len, static_cast<uint8_t>(level)) ? 0 : len;
    case kLzss: return LzssCompress(in, n, out, &len, static_cast<uint8_t>(level)) ? 0 : len;
    case kZlib: {
        uLongf z = room;
        return compress2(out, &z, in, n, level) == Z_OK ? z : 0;
    }
    }
    return 0;
}

// Lzss must be given the level byte the block was packed with; the other two decoders take none.
bool DecompressBlock(Codec c, int level, const uint8_t* in, size_t n, uint8_t* out, size_t room) {
    size_t len = room;
    switch (c) {
    case kLzis: return !LzisDecompress(in, n, out, &len);
    case kLzss: return !LzssDecompress(in, n, out, &len, static_cast<uint8_t>(level));
    case kZlib: {
        uLongf z = room;
        return uncompress(out, &z, in, n) == Z_OK;
    }
    }
    return false;
}

void Compress(benchmark::State& state, Codec c, int level, int kind) {
    const Bytes& in = Data(kind);
    Bytes out(2 * kBlock + 1024);
    size_t stored = 0;
    for (auto _ : state) {
        // Reset on each pass, so the ratio describes one pass over the set and not the sum of all
        // iterations.
        stored = 0;
        for (size_t b = 0; b < kBlocks; ++b) {
            const size_t n = CompressBlock(c, level, &in[b * kBlock], kBlock, out.data(), out.size());
            if (!n) state.SkipWithError("compression failed");
            stored += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Every side must have written something that reads back as the input.
    Bytes back(kBlock);
    // Done after the timed loop so that checking costs nothing in the figures. Each block is
    // packed again because all of them share one output buffer.
    for (size_t b = 0; b < kBlocks; ++b) {
        const size_t n = CompressBlock(c, level, &in[b * kBlock], kBlock, out.data(), out.size());
        if (!n || !DecompressBlock(c, level, out.data(), n, back.data(), back.size()) ||
            std::memcmp(back.data(), &in[b * kBlock], kBlock) != 0)
            state.SkipWithError("round trip differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(in.size());
}

void Decompress(benchmark::State& state, Codec c, int level, int kind) {
    const Bytes& in = Data(kind);
    std::vector<Bytes> packed(kBlocks);
    size_t stored = 0;
    for (size_t b = 0; b < kBlocks; ++b) {
        packed[b].resize(2 * kBlock + 1024);
        // The inner call fills the oversized buffer first, then the resize trims it to the packed
        // size and keeps those bytes. A failed block ends up empty.
        packed[b].resize(CompressBlock(c, level, &in[b * kBlock], kBlock, packed[b].data(), packed[b].size()));
        stored += packed[b].size();
    }
    // Every block decodes into this one buffer, so after the loop it holds the fourth block, whose
    // original starts at 3 x 131072 = 393216.
    Bytes out(kBlock);
    for (auto _ : state) {
        for (size_t b = 0; b < kBlocks; ++b)
            if (!DecompressBlock(c, level, packed[b].data(), packed[b].size(), out.data(), out.size()))
                state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out.data());
    }
    // The last block decoded must be the input's.
    if (std::memcmp(out.data(), &in[(kBlocks - 1) * kBlock], kBlock) != 0) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(in.size());
}

// The set's name is pasted into each row's name, as in savegame_lzis1. The last entry has no
// semicolon; the place of use supplies it.
#define LZ_BENCH(kindName, kind)                                                           \
    BENCHMARK_CAPTURE(Compress, kindName##_lzis1, kLzis, 1, kind);                          \
    BENCHMARK_CAPTURE(Compress, kindName##_lzis2, kLzis, 2, kind);                          \
    BENCHMARK_CAPTURE(Compress, kindName##_lzis3, kLzis, 3, kind);                          \
    BENCHMARK_CAPTURE(Compress, kindName##_lzssA4, kLzss, 0xA4, kind);                      \
    BENCHMARK_CAPTURE(Compress, kindName##_lzssC5, kLzss, 0xC5, kind);                      \
    BENCHMARK_CAPTURE(Compress, kindName##_zlib1_reference, kZlib, 1, kind);                \
    BENCHMARK_CAPTURE(Compress, kindName##_zlib6_reference, kZlib, 6, kind);                \
    BENCHMARK_CAPTURE(Decompress, kindName##_lzis2, kLzis, 2, kind);                        \
    BENCHMARK_CAPTURE(Decompress, kindName##_lzssC5, kLzss, 0xC5, kind);                    \
    BENCHMARK_CAPTURE(Decompress, kindName##_zlib1_reference, kZlib, 1, kind);              \
    BENCHMARK_CAPTURE(Decompress, kindName##_zlib6_reference, kZlib, 6, kind)

// The number is the kind handed to Data, so it must agree with the name beside it.
LZ_BENCH(savegame, 0);
LZ_BENCH(text, 1);
#undef LZ_BENCH

} // namespace
