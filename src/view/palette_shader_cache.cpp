/*
 * Keeps recently used shaded palettes, so a palette is recoloured only when its combination of
 * operations is not held yet. Requests come through the installed shade source to the current
 * cache; a hash table of entry numbers finds the entry, and a list from newest to oldest picks the
 * one to give up when all are taken. A miss runs the operations in order over a copy of the
 * palette's colours. An entry in use stands in both the table and the list, and the two must
 * change together.
 */
#include "view/palette_shader_cache.h"

#include "engine/core/debug_trace.h"
#include "engine/graphics/colour_quant.h"
#include "engine/graphics/palette.h"
#include "game/world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palette_shader_cache_detail {

CZRPaletteShaderCache* g_Current = nullptr;

// With no current cache this answers null, so the function can stay installed after a cache is
// destroyed.
const uint16_t* ShadeFromCurrent(const CZRPaletteShader& shader, CPalette* palette, bool playerColour) {
    return g_Current ? g_Current->Get(shader, palette, playerColour) : nullptr;
}

// The clamp keeps a channel pushed outside 0 to 31 from spilling into its neighbour.
uint16_t Pack(int32_t r, int32_t g, int32_t b) {
    auto c = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 31)); };
    return static_cast<uint16_t>(c(r) << 10 | c(g) << 5 | c(b));
}

// Channel c moved `percent` of its way to 31 (rounded down), times v / 8 towards zero.
int32_t Towards31(int32_t c, int32_t percent, int32_t v) { return c + (31 - c) * percent / 100 * v / 8; }

// Red 10 with value 4: 21 * 75 / 100 = 15, then 15 * 4 / 8 = 7, giving 17; green and blue stay.
void RedTintPalette(uint16_t colours[256], int32_t value) {
    for (int i = 0; i < 256; ++i) {
        const int32_t c = colours[i];
        colours[i] = Pack(Towards31(c >> 10 & 31, 75, value), c >> 5 & 31, c & 31);
    }
}

std::unique_ptr<IZRPaletteShaderCache> MakeCache() { return std::make_unique<CZRPaletteShaderCache>(); }

}  // namespace palette_shader_cache_detail

void LightenPalette(uint16_t colours[256], int32_t value) {
    using palette_shader_cache_detail::Towards31;
    for (int i = 0; i < 256; ++i) {
        const int32_t c = colours[i];
        colours[i] = palette_shader_cache_detail::Pack(Towards31(c >> 10 & 31, 40, value),
                                                       Towards31(c >> 5 & 31, 40, value), Towards31(c & 31, 40, value));
    }
}

// Picks a tint by value: 6 to 11 bluish, 12 to 17 brownish, 18 and up yellowish. Grey 16, 16, 16
// becomes 22, 23, 25 or 20, 15, 10 or 21, 18, 8.
void TintGreyPalette(uint16_t colours[256], int32_t value) {
    if (value < 6) return;
    const int map = value < 12 ? 0 : value < 18 ? 1 : 2;
    for (int i = 0; i < 256; ++i) {
        const int32_t r = colours[i] >> 10 & 31, g = colours[i] >> 5 & 31, b = colours[i] & 31;
        // Display only: floating point does not reach the game's state.
        const double lum = 0.212 * r + 0.715 * g + 0.0721 * b;
        const double dr = r - lum, dg = g - lum, db = b - lum;
        // Dark and coloured entries stay as they are. (16, 16, 18) lies about 1.9 from grey and is
        // tinted; (16, 16, 19) is too far off.
        if (!(lum > 8) || !(std::sqrt(dr * dr + dg * dg + db * db) < 2)) continue;
        int32_t r2, g2, b2;
        switch (map) {
        case 0:
            b2 = b <= 20 ? b * 400 >> 8 : 31;
            g2 = g > 21 ? 31 : g * 95 >> 6;
            r2 = r > 22 ? 31 : r * 45 >> 5;
            break;
        case 1:
            b2 = b * 170 >> 8;
            g2 = g * 240 >> 8;
            r2 = r > 25 ? 31 : r * 5 >> 2;
            break;
        default:
            b2 = b * 140 >> 8;
            g2 = g > 27 ? 31 : g * 75 >> 6;
            r2 = r > 24 ? 31 : r * 85 >> 6;
            break;
        }
        colours[i] = palette_shader_cache_detail::Pack(r2, g2, b2);
    }
}

// The entries (140 KB) are made at the first miss: a game that never shades a palette never
// touches their memory.
CZRPaletteShaderCache::CZRPaletteShaderCache() {
    std::fill(std::begin(m_Slots), std::end(m_Slots), int16_t{-1});
    palette_shader_cache_detail::g_Current = this;
    SetPaletteShadeSource(palette_shader_cache_detail::ShadeFromCurrent);
}

CZRPaletteShaderCache::~CZRPaletteShaderCache() {
    DebugTrace("\n[STAT] Palette Shader Cache:\n");
    if (m_Used >= kCapacity)
        DebugTrace("  Cache used at maximum capacity (%lu entries)\n", static_cast<unsigned long>(kCapacity));
    else
        DebugTrace("  %lu (of %lu) entries was used\n", static_cast<unsigned long>(m_Used),
                   static_cast<unsigned long>(kCapacity));
    if (m_Calls > 0) DebugTrace("  %0.2lf%% cache misses/calls\n", m_Misses * 100 / m_Calls);
    // An older cache destroyed after a newer one was made must not unhook the newer one.
    if (palette_shader_cache_detail::g_Current == this) palette_shader_cache_detail::g_Current = nullptr;
}

CZRPaletteShaderCache* CZRPaletteShaderCache::Current() { return palette_shader_cache_detail::g_Current; }

// The entries' memory stays; with the slots empty the old keys cannot be found, and entry numbers
// are handed out from 0 again.
void CZRPaletteShaderCache::Clear() {
    std::fill(std::begin(m_Slots), std::end(m_Slots), int16_t{-1});
    m_Used = 0;
    m_Newest = m_Oldest = -1;
}

// The mask works as a remainder only while kSlots is a power of two. It keeps just the low bits,
// so higher ones are folded in first.
uint32_t CZRPaletteShaderCache::SlotOf(const TKey& key) const {
    uint64_t h = key.palette * 0x9E3779B97F4A7C15ull;
    h ^= key.kinds * 0xC2B2AE3D27D4EB4Full;
    for (int32_t v : key.values) h = (h ^ static_cast<uint32_t>(v)) * 0x100000001B3ull;
    h ^= static_cast<uint64_t>(key.count) << 8 | key.player;
    h ^= h >> 29;
    return static_cast<uint32_t>(h) & (kSlots - 1);
}

void CZRPaletteShaderCache::Unlink(int16_t e) {
    TEntry& x = m_Entries[e];
    if (x.newer >= 0) m_Entries[x.newer].older = x.older;
    else m_Newest = x.older;
    if (x.older >= 0) m_Entries[x.older].newer = x.newer;
    else m_Oldest = x.newer;
    x.newer = x.older = -1;
}

void CZRPaletteShaderCache::LinkNewest(int16_t e) {
    TEntry& x = m_Entries[e];
    x.newer = -1;
    x.older = m_Newest;
    if (m_Newest >= 0) m_Entries[m_Newest].newer = e;
    m_Newest = e;
    if (m_Oldest < 0) m_Oldest = e;
}

void CZRPaletteShaderCache::Insert(int16_t e) {
    uint32_t s = SlotOf(m_Entries[e].key);
    while (m_Slots[s] >= 0) s = (s + 1) & (kSlots - 1);
    m_Slots[s] = e;
}

// Linear probing: the entries after the hole that hash at or before it move back into it.
void CZRPaletteShaderCache::Erase(int16_t e) {
    uint32_t s = SlotOf(m_Entries[e].key);
    while (m_Slots[s] != e) s = (s + 1) & (kSlots - 1);
    // Just emptying the slot would cut a probe run and hide the entries behind it. With homes 5,
    // 5, 7 in slots 5, 6, 7, erasing slot 5 moves the second entry there, the third stays, and
    // slot 6 ends up empty.
    uint32_t hole = s;
    for (uint32_t next = (hole + 1) & (kSlots - 1); m_Slots[next] >= 0; next = (next + 1) & (kSlots - 1)) {
        const uint32_t home = SlotOf(m_Entries[m_Slots[next]].key);
        // Movable when its home does not lie cyclically in (hole, next].
        const bool between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!between) {
            m_Slots[hole] = m_Slots[next];
            hole = next;
        }
    }
    m_Slots[hole] = -1;
}

const uint16_t* CZRPaletteShaderCache::Get(const CZRPaletteShader& shader, CPalette* palette, bool playerColour) {
    if (!palette) return nullptr;
    m_Calls += 1;
    // Clouds and opacity are not part of the key, so shaders differing only in these share an
    // entry. Colours changed under the same palette serial are not noticed until the entry is
    // evicted or the cache cleared.
    TKey key;
    key.palette = palette->Serial();
    key.kinds = shader.opKinds;
    std::copy(std::begin(shader.values), std::end(shader.values), key.values);
    key.count = shader.opCount;
    key.player = playerColour;
    for (uint32_t s = SlotOf(key); m_Slots[s] >= 0; s = (s + 1) & (kSlots - 1)) {
        const int16_t e = m_Slots[s];
        if (!(m_Entries[e].key == key)) continue;
        if (e != m_Newest) {
            Unlink(e);
            LinkNewest(e);
        }
        return m_Entries[e].colours;
    }
    m_Misses += 1;
    if (!m_Entries) m_Entries = std::make_unique<TEntry[]>(kCapacity);
    int16_t e;
    if (m_Used >= kCapacity) {
        e = m_Oldest;
        // Erase finds the slot through the old key, so it must run before the key is overwritten
        // below.
        Erase(e);
        Unlink(e);
    } else {
        e = static_cast<int16_t>(m_Used++);
    }
    TEntry& x = m_Entries[e];
    Build(shader, palette, playerColour, x.colours);
    x.key = key;
    LinkNewest(e);
    Insert(e);
    return x.colours;
}

void CZRPaletteShaderCache::Build(const CZRPaletteShader& shader, CPalette* palette, bool playerColour,
                                  uint16_t out[256]) {
    // Colours beyond the end of a short palette, or the whole set when no table can be had, start
    // black.
    std::fill(out, out + 256, uint16_t{0});
    if (!palette) return;
    if (palette->Table555Handle() || !palette->Build555Table()) {
        CBlockLock table(palette->Table555Handle());
        if (const uint16_t* t = table.Get<uint16_t>()) std::copy(t, t + std::min<uint32_t>(palette->Count(), 256), out);
    }
    const int32_t count = std::clamp(shader.opCount, 0, CZRPaletteShader::kMaxOps);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t kind = shader.opKinds >> (8 * i) & 0xFF;
        const int32_t v = shader.values[i];
        switch (kind) {
        case 0:
            // Player numbers count from 1. The shades overwrite what earlier operations did to
            // those colours, so order matters. The key holds only the number, so a player's new
            // shades show only after Clear or eviction.
            if (playerColour && v >= 1 && v <= kGamePlayerCount) {
                const uint16_t* shades = GetWorld().State().players[v - 1].shades;
                std::copy(shades, shades + kColorShadeCount, out);
            }
            break;
        case 1: LightenPalette(out, v); break;
        case 2: palette_shader_cache_detail::RedTintPalette(out, v); break;
        case 3: BuildColorShades(static_cast<uint16_t>(v & 0x7FFF), out); break;
        case 4: TintGreyPalette(out, v); break;
        default: break;
        }
    }
}

void InstallPaletteShaderCacheMaker() { SetShaderCacheMaker(palette_shader_cache_detail::MakeCache); }

// Swapping in null reveals the installed maker; one that is not MakeCache is put back.
void RemovePaletteShaderCacheMaker() {
    const TZRShaderCacheMaker old = SetShaderCacheMaker(nullptr);
    if (old != palette_shader_cache_detail::MakeCache) SetShaderCacheMaker(old);
}
