/*
 * Converts blocks of pixels from one bitmap type to another, one table entry per pair of types. A
 * converter first gathers what its pixels need, such as palette colours, a lookup table or a
 * remap, and returns an error before writing anything if that fails. It then gives Rows a small
 * function from source value to target value, and Rows walks the block, skips key pixels and
 * stores the results. Same-type copies bypass Rows where a simpler loop will do.
 */
#include "engine/graphics/converters.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/palette.h"

#include <cstring>

namespace {

// Only the address of this byte counts. It is no table, so a converter that takes a remap has to
// replace the marker before indexing.
const uint8_t s_RemapMarker = 0;

// Puts the value together from single bytes, lowest first, so a pixel may start at any address:
// bytes 0x30, 0x20, 0x10 give 0x102030.
uint32_t Load(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: return uint32_t{p[0]} | uint32_t{p[1]} << 8;
    case 3: return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    default: return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
}

void Store(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The key in the source's width; the sentinel kNoPixel means no key at all (so that a white
// 5-6-5 pixel, 0xFFFF, is not taken for "no key").
bool KeyOf(uint32_t key, int srcBytes, uint32_t* out) {
    // The mask below cuts a key to the pixel's width, so 0x10443 matches 0x0443 in a 16-bit
    // source. Four bytes skip it, since shifting a 32-bit 1 by 32 is undefined.
    if (key == kNoPixel) return false;
    *out = srcBytes == 4 ? key : key & ((1u << (8 * srcBytes)) - 1);
    return true;
}

// Copies rows pixel by pixel: dst = f(src) for every source pixel that is not the key; the
// target is written with `dstBytes` bytes (fewer than its pixel size keeps the other bytes).
template <int SrcBytes, int DstBytes, class F, int DstStride = DstBytes>
void Rows(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key, F f) {
    uint32_t k = 0;
    const bool keyed = KeyOf(key, SrcBytes, &k);
    for (int32_t y = 0; y < h; ++y, src += sp, dst += dp) {
        const uint8_t* s = src;
        uint8_t* d = dst;
        for (int32_t x = 0; x < w; ++x, s += SrcBytes, d += DstStride) {
            const uint32_t v = Load(s, SrcBytes);
            // The test uses the raw source value, before f, so a key is given in the source's
            // format; a skipped pixel leaves the target's bytes as they were.
            if (keyed && v == k) continue;
            Store(d, f(v), DstBytes);
        }
    }
}

// Same type: whole rows without a key.
template <int Bytes>
ErrName Copy(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
             const uint8_t*, CPalette*, CPalette*) {
    if (key == kNoPixel) {
        for (int32_t y = 0; y < h; ++y, src += sp, dst += dp) std::memcpy(dst, src, static_cast<size_t>(w) * Bytes);
        return nullptr;
    }
    if constexpr (Bytes == 2) {
        // Sprites are about half transparent in no regular pattern: a select instead of a
        // branch per pixel keeps the loop free of mispredictions.
        const uint16_t k = static_cast<uint16_t>(key);
        // The target is read and written back even for key pixels, and __restrict promises that
        // source and target rows do not overlap; if they did, the result would be undefined.
        for (int32_t y = 0; y < h; ++y, src += sp, dst += dp) {
            const uint8_t* __restrict s = src;
            uint8_t* __restrict d = dst;
            for (int32_t x = 0; x < w; ++x) {
                uint16_t sv, dv;
                std::memcpy(&sv, s + 2 * x, 2);
                std::memcpy(&dv, d + 2 * x, 2);
                dv = sv == k ? dv : sv;
                std::memcpy(d + 2 * x, &dv, 2);
            }
        }
        return nullptr;
    }
    Rows<Bytes, Bytes>(src, dst, sp, dp, w, h, key, [](uint32_t v) { return v; });
    return nullptr;
}

// The 256 source colours of an 8-bit palette; entries past its count (or without one) are black.
void PaletteColours(CPalette* pal, TColor out[256]) {
    for (int i = 0; i < 256; ++i) out[i] = TColor{};
    if (!pal) return;
    CBlockLock lock(pal->EntriesHandle());
    const TColor* e = lock.Get<TColor>();
    if (!e) return;
    for (uint32_t i = 0; i < pal->Count() && i < 256; ++i) out[i] = e[i];
}

// Chooses between three ways: a table derived from the palettes, the caller's table, or no remap,
// which ends in a plain copy. The key is compared with the source index, before the remap.
ErrName Conv1To1(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
                 const uint8_t* remap, CPalette* sp8, CPalette* dp8) {
    uint8_t table[256];
    if (remap == kRemapFromPalettes) {
        // Starts as the identity, which stays in force for source entries past the palette's
        // count, and for all 256 if a palette is missing or the target's is empty.
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
        if (sp8 && dp8 && dp8->Count()) {
            TColor colours[256];
            PaletteColours(sp8, colours);
            const uint32_t n = sp8->Count() < 256 ? sp8->Count() : 256;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t index = 0;
                if (sp8->Count() == 256) {
                    dp8->FindNearest(&colours[i], &index);
                } else {
                    int32_t best = kNearestStartDistance;
                    dp8->FindNearestInRange(&colours[i], 0, 255, &index, &best);
                }
                table[i] = static_cast<uint8_t>(index);
            }
        }
        remap = table;
    }
    if (!remap) return Copy<1>(src, dst, sp, dp, w, h, key, nullptr, nullptr, nullptr);
    Rows<1, 1>(src, dst, sp, dp, w, h, key, [remap](uint32_t v) { return remap[v]; });
    return nullptr;
}

// 8-bit to 16-bit through the palette's 5-5-5 or 5-6-5 table, copied into a full 256 entries.
template <bool Is565>
ErrName Conv1To16(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
                  const uint8_t* remap, CPalette* pal, CPalette*) {
    if (!pal) return ERR_UNKNOWN;
    uint32_t handle = Is565 ? pal->Table565Handle() : pal->Table555Handle();
    if (!handle) {
        if (ErrName err = Is565 ? pal->Build565Table() : pal->Build555Table()) return err;
        handle = Is565 ? pal->Table565Handle() : pal->Table555Handle();
    }
    CBlockLock lock(handle);
    const uint16_t* t = lock.Get<uint16_t>();
    if (!t) return ERR_UNKNOWN;
    uint16_t lut[256] = {};
    for (uint32_t i = 0; i < pal->Count() && i < 256; ++i) lut[i] = t[i];
    if (remap == kRemapFromPalettes) remap = nullptr;
    // Folding the remap into the table leaves one lookup per pixel. A second array is needed
    // because writing in place would overwrite entries that later ones may still have to read.
    if (remap) {
        uint16_t mapped[256];
        for (int i = 0; i < 256; ++i) mapped[i] = lut[remap[i]];
        std::memcpy(lut, mapped, sizeof lut);
    }
    Rows<1, 2>(src, dst, sp, dp, w, h, key, [&lut](uint32_t v) { return uint32_t{lut[v]}; });
    return nullptr;
}

// The value has nothing above bit 23, so with four target bytes the fourth is written as zero,
// unlike in Conv24To32, which keeps it.
template <int DstBytes>
ErrName Conv1ToRgb(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
                   const uint8_t* remap, CPalette* pal, CPalette*) {
    TColor colours[256];
    PaletteColours(pal, colours);
    if (remap == kRemapFromPalettes) remap = nullptr;
    Rows<1, DstBytes>(src, dst, sp, dp, w, h, key, [&](uint32_t v) {
        const TColor& c = colours[remap ? remap[v] : v];
        return uint32_t{c.blue} | uint32_t{c.green} << 8 | uint32_t{c.red} << 16;
    });
    return nullptr;
}

uint32_t From555(uint32_t v) { return v; }
// Drops the low three bits of each channel: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08.
uint32_t Rgb24To555(uint32_t v) {
    const uint32_t b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
    return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}

// 16 or 24-bit to 8-bit through the target palette's inverse table.
template <int SrcBytes>
ErrName ConvToIndex(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
                    const uint8_t*, CPalette*, CPalette* pal) {
    if (!pal) return ERR_UNKNOWN;
    if (!pal->InverseTableHandle()) {
        if (ErrName err = pal->BuildInverseTable()) return err;
    }
    CBlockLock lock(pal->InverseTableHandle());
    const uint8_t* inv = lock.Get();
    if (!inv) return ERR_LOCKFAIL;
    Rows<SrcBytes, 1>(src, dst, sp, dp, w, h, key, [inv](uint32_t v) {
        // Bit 15 of a 5-5-5 pixel is not part of the colour.
        return uint32_t{inv[(SrcBytes == 2 ? From555(v) : Rgb24To555(v)) & 0x7FFF]};
    });
    return nullptr;
}

template <int SrcBytes, int DstBytes, uint32_t (*F)(uint32_t)>
ErrName Map(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
            const uint8_t*, CPalette*, CPalette*) {
    Rows<SrcBytes, DstBytes>(src, dst, sp, dp, w, h, key, F);
    return nullptr;
}

// Adding the red and green bits to themselves moves them up by one, and the last term copies
// green's lowest bit into the new sixth bit. Green 1 (0x0020) becomes 3 (0x0060) and white 0x7FFF
// becomes 0xFFFF; bit 15 is carried out and masked off.
uint32_t F555To565(uint32_t v) { return (v + (v & ~0x1Fu) + (v & 0x20u)) & 0xFFFF; }
uint32_t F565To555(uint32_t v) { return ((v >> 1) & 0x7FE0) | (v & 0x1F); }
// Channels are shifted, not stretched, so 31 becomes 248 and white 0x7FFF comes out as 0xF8F8F8.
// Bit 15 is lost when red is masked to eight bits.
uint32_t F555To24(uint32_t v) {
    return ((v << 3) & 0xFF) | (((v >> 2) & 0xF8) << 8) | ((((v >> 10) << 3) & 0xFF) << 16);
}
uint32_t F555To32(uint32_t v) {
    const uint32_t b5 = v & 0x1F, g5 = (v >> 5) & 0x1F, r5 = (v >> 10) & 0x1F;
    return (b5 << 3) | (g5 << 11) | (r5 << 19);
}
uint32_t F24To565(uint32_t v) {
    const uint32_t b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}
uint32_t FSame(uint32_t v) { return v; }

// 16-bit 5-5-5 to 32 bits compares the whole key with the 16-bit pixel: a key with bits above
// the low 16 never matches.
ErrName Conv555To32(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
                    const uint8_t*, CPalette*, CPalette*) {
    // KeyOf would cut such a key to 16 bits, and it could then match pixels, so it is turned into
    // no key first.
    if (key != kNoPixel && key > 0xFFFF) key = kNoPixel;
    Rows<2, 4>(src, dst, sp, dp, w, h, key, F555To32);
    return nullptr;
}

// The stride of 4 comes after F in the template parameters of Rows, so the function's type has to
// be spelled out to reach it.
ErrName Conv24To32(const uint8_t* src, uint8_t* dst, int32_t sp, int32_t dp, int32_t w, int32_t h, uint32_t key,
                   const uint8_t*, CPalette*, CPalette*) {
    // Three bytes into four-byte pixels: the fourth target byte keeps its value.
    Rows<3, 3, uint32_t (*)(uint32_t), 4>(src, dst, sp, dp, w, h, key, FSame);
    return nullptr;
}

// Pairs not set here stay null, so a caller has to test an entry before calling it.
struct Table {
    TConverter entries[kConverterCount] = {};
    Table() {
        auto set = [this](int s, int t, TConverter c) { entries[ConverterIndex(s, t)] = c; };
        set(PIXEL_INDEX8, PIXEL_INDEX8, Conv1To1);
        set(PIXEL_INDEX8, PIXEL_555, Conv1To16<false>);
        set(PIXEL_INDEX8, PIXEL_565, Conv1To16<true>);
        set(PIXEL_INDEX8, PIXEL_RGB24, Conv1ToRgb<3>);
        set(PIXEL_INDEX8, PIXEL_RGB32, Conv1ToRgb<4>);
        set(PIXEL_555, PIXEL_555, Copy<2>);
        set(PIXEL_565, PIXEL_565, Copy<2>);
        set(PIXEL_555, PIXEL_565, Map<2, 2, F555To565>);
        set(PIXEL_565, PIXEL_555, Map<2, 2, F565To555>);
        set(PIXEL_555, PIXEL_RGB24, Map<2, 3, F555To24>);
        set(PIXEL_555, PIXEL_RGB32, Conv555To32);
        set(PIXEL_555, PIXEL_INDEX8, ConvToIndex<2>);
        set(PIXEL_RGB24, PIXEL_INDEX8, ConvToIndex<3>);
        set(PIXEL_RGB24, PIXEL_555, Map<3, 2, Rgb24To555>);
        set(PIXEL_RGB24, PIXEL_565, Map<3, 2, F24To565>);
        set(PIXEL_RGB24, PIXEL_RGB24, Copy<3>);
        set(PIXEL_RGB24, PIXEL_RGB32, Conv24To32);
        set(PIXEL_RGB32, PIXEL_RGB32, Copy<4>);
    }
};

}  // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to its source file.
const uint8_t* const kRemapFromPalettes = &s_RemapMarker;

const TConverter* GetConverterTable() {
    static const Table s_Table;
    return s_Table.entries;
}
