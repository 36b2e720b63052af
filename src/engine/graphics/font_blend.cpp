/*
 * Builds and caches the lookup tables that turn a background pixel part and a coverage level into
 * the blended part. Find looks for a table by colour and pixel type; on a miss it takes over the
 * entry with the smallest stamp and passes it to Build, which picks Build8, Build16 or BuildRgb by
 * type. GetBlendCache makes the single global cache on demand. A returned table points into its
 * cache entry, so it holds only until that entry is rebuilt or the cache is destroyed.
 */
#include "engine/graphics/font_blend.h"

#include "engine/graphics/bitmap.h"

#include <cstring>
#include <memory>

namespace font_blend_detail {

std::unique_ptr<CBlendCache> g_Cache;

constexpr size_t kTableSize8 = 2048;
constexpr size_t kTableSize555 = 16896;
constexpr size_t kTableSize565 = 33280;
constexpr size_t kTableSizeRgb = 6144;

// Zero marks a type that has no tables; Find relies on it to turn such types away before it
// touches an entry.
size_t TableSize(int type) {
    switch (type) {
    case PIXEL_INDEX8: return kTableSize8;
    case PIXEL_555: return kTableSize555;
    case PIXEL_565: return kTableSize565;
    case PIXEL_RGB24:
    case PIXEL_RGB32: return kTableSizeRgb;
    default: return 0;
    }
}

bool SameKey(const TColor& a, const TColor& b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

// One channel of a 5-bit part blended at level L: ((16 L (c - v)) / 7 + 16 v + 8) / 16.
int Blend5(int c, int v, int level) { return ((16 * level * (c - v)) / 7 + 16 * v + 8) / 16; }

void Build16(uint16_t* t, const TColor& c, bool is565) {
    const int cr = c.red >> 3, cb = c.blue >> 3;
    const int redShift = is565 ? 11 : 10;
    // With cr = 31, r = 0 and l = 3, Blend5 gives (1488 / 7 + 8) / 16 = 220 / 16 = 13. Level 0
    // returns r and level 7 returns cr exactly.
    for (int r = 0; r < 32; ++r)
        for (int l = 0; l < 8; ++l) t[r * 8 + l] = static_cast<uint16_t>(Blend5(cr, r, l) << redShift);
    const int greens = is565 ? 64 : 32;
    const int cg = is565 ? c.green >> 2 : c.green >> 3;
    const int greenMask = is565 ? 0x7E0 : 0x3E0;
    uint16_t* gb = t + 256;
    for (int g = 0; g < greens; ++g)
        for (int b = 0; b < 32; ++b)
            for (int l = 0; l < 8; ++l) {
                // Five fraction bits put the whole part of green at bit 5, its place in the pixel,
                // so the mask drops the fraction and no shift is needed: cg = 63, g = 0, l = 3
                // gives 880, masked to 864 = 27 << 5.
                const int green = ((32 * l * (cg - g)) / 7 + 32 * g + 16) & greenMask;
                gb[((g << 5) | b) * 8 + l] = static_cast<uint16_t>(green | Blend5(cb, b, l));
            }
}

void BuildRgb(uint8_t* t, const TColor& c) {
    const int channels[3] = {c.red, c.green, c.blue};
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            for (int l = 0; l < 8; ++l) t[k * 2048 + v * 8 + l] = static_cast<uint8_t>(Blend5(channels[k], v, l));
}

bool Build8(uint8_t* t, const TColor& c, CPalette* palette) {
    if (!palette || palette->Count() == 0) return false;
    // A true result from BuildInverseTable counts as failure; an inverse table that already exists
    // is used as it is.
    if (!palette->InverseTableHandle() && palette->BuildInverseTable()) return false;
    CBlockLock inverse(palette->InverseTableHandle());
    CBlockLock entries(palette->EntriesHandle());
    const uint8_t* inv = inverse.Get();
    const TColor* pal = entries.Get<TColor>();
    if (!inv || !pal) return false;
    const uint32_t n = palette->Count() < 256 ? palette->Count() : 256;
    for (uint32_t i = 0; i < n; ++i) {
        const TColor& v = pal[i];
        for (int l = 0; l < 8; ++l) {
            // Blends 8-bit channels and drops to 5 bits in the same shift. Red 255 at level 0
            // gives 261632 >> 13 = 31, so the parts stay within 0..31.
            const int r5 = ((1024 * l * (c.red - v.red)) / 7 + 1024 * v.red + 512) >> 13;
            const int g5 = ((32 * l * (c.green - v.green)) / 7 + 32 * v.green + 16) >> 8;
            const int b5 = ((32 * l * (c.blue - v.blue)) / 7 + 32 * v.blue + 16) >> 8;
            t[i * 8 + l] = inv[(r5 << 10) | (g5 << 5) | b5];
        }
    }
    return true;
}

}  // namespace font_blend_detail

bool CBlendCache::Build(TEntry* e, CPalette* palette) {
    using namespace font_blend_detail;
    e->table.assign(TableSize(e->type), 0);
    switch (e->type) {
    case PIXEL_INDEX8: return Build8(e->table.data(), e->color, palette);
    case PIXEL_555:
    case PIXEL_565: {
        std::vector<uint16_t> words(e->table.size() / 2);
        Build16(words.data(), e->color, e->type == PIXEL_565);
        std::memcpy(e->table.data(), words.data(), e->table.size());
        return true;
    }
    default: BuildRgb(e->table.data(), e->color); return true;
    }
}

const uint8_t* CBlendCache::Find(const TColor& colour, int type, CPalette* palette) {
    using namespace font_blend_detail;
    if (!TableSize(type)) return nullptr;
    TColor key = colour;
    key.reserved = 0;
    // m_Last is -1 or names an entry with a built table, because a failed build resets it.
    if (m_Last >= 0 && SameKey(m_Entries[m_Last].color, key) && m_Entries[m_Last].type == type)
        return m_Entries[m_Last].table.data();
    for (int i = 0; i < kBlendCacheEntries; ++i) {
        TEntry& e = m_Entries[i];
        if (!e.table.empty() && e.type == type && SameKey(e.color, key)) {
            e.stamp = ++m_Counter;
            m_Last = i;
            return e.table.data();
        }
    }
    int victim = 0;
    // Entries without a table have stamp 0 and built ones start at 1, so free entries are taken
    // first.
    for (int i = 1; i < kBlendCacheEntries; ++i)
        if (m_Entries[i].stamp < m_Entries[victim].stamp) victim = i;
    TEntry& e = m_Entries[victim];
    e.color = key;
    e.type = static_cast<int16_t>(type);
    if (!Build(&e, palette)) {
        // Nothing usable: the entry is left empty so that it is rebuilt when asked again.
        e.table.clear();
        e.stamp = 0;
        if (m_Last == victim) m_Last = -1;
        return nullptr;
    }
    e.stamp = ++m_Counter;
    m_Last = victim;
    return e.table.data();
}

void CreateBlendCache() {
    if (!font_blend_detail::g_Cache) font_blend_detail::g_Cache = std::make_unique<CBlendCache>();
}

void DestroyBlendCache() { font_blend_detail::g_Cache.reset(); }

CBlendCache* GetBlendCache() {
    CreateBlendCache();
    return font_blend_detail::g_Cache.get();
}
