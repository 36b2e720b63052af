// palette_shader_cache.h -- the map's cache of shaded palettes.
//
// Indexed images (modes 1 and 2) are recoloured by changing their palette, never their pixels.
// A shader (palette_shader.h) lists up to four operations:
//   0  player colours  value: player 1..16; entries 0-63 become that player's 64 shades (from
//                      the player record), only for player-colour images
//   1  lighten         value in eighths: each channel c gains floor((31 - c) x 40 / 100) x v / 8
//   2  red tint        value in eighths: red gains floor((31 - red) x 75 / 100) x v / 8
//   3  colour shades   value: a 15-bit colour; entries 0-63 become its 64 shades
//   4  grey tint       value: a level; near-grey colours (luminance above 8, within 2 of it) are
//                      mapped: 0-5 not at all, 6-11, 12-17 and 18 up by three fixed maps
// Operations of other kinds are ignored; channels are kept within 0..31.
//
// The cache keeps 256 results, keyed by the palette's serial number (palette.h), the player-colour
// flag and the operations (not clouds, not opacity), and recycles the least recently used entry.
// One cache lives with each loaded map (the session makes it through the maker that
// InstallPaletteShaderCacheMaker installs); while one exists images draw the colours it answers.
// Those colours are valid until the next call that recycles their entry: never keep them across
// draws. Main thread only.
#pragma once

#include "session/basic_game_map.h"
#include "view/palette_shader.h"

#include <cstdint>
#include <memory>

class CPalette;

class CZRPaletteShaderCache : public IZRPaletteShaderCache {
public:
    static constexpr int32_t kCapacity = 256;

    // Becomes the cache images draw through (the newest one made, until it is deleted).
    CZRPaletteShaderCache();
    // Traces the statistics; images draw their palettes' own colours again unless a newer cache
    // exists.
    ~CZRPaletteShaderCache() override;
    CZRPaletteShaderCache(const CZRPaletteShaderCache&) = delete;
    CZRPaletteShaderCache& operator=(const CZRPaletteShaderCache&) = delete;

    // The 256 shaded 15-bit colours of the palette (null without one).
    const uint16_t* Get(const CZRPaletteShader& shader, CPalette* palette, bool playerColour);
    // Fills out[256]: the palette's 15-bit colours (black past its count), then the operations.
    static void Build(const CZRPaletteShader& shader, CPalette* palette, bool playerColour, uint16_t out[256]);
    // Forgets every entry (the editor calls it after changing pictures).
    void Clear();

    int32_t Count() const { return m_Used; }
    double Calls() const { return m_Calls; }
    double Misses() const { return m_Misses; }

    // The cache images draw through, or null.
    static CZRPaletteShaderCache* Current();

private:
    struct TKey {
        uint64_t palette = 0;
        uint32_t kinds = 0;
        int32_t values[CZRPaletteShader::kMaxOps] = {};
        int32_t count = 0;
        bool player = false;
        bool operator==(const TKey&) const = default;
    };
    struct TEntry {
        TKey key;
        int16_t newer = -1;
        int16_t older = -1;
        uint16_t colours[256];
    };
    static constexpr uint32_t kSlots = 512;  // open addressing, at most half full

    uint32_t SlotOf(const TKey& key) const;
    void Unlink(int16_t e);
    void LinkNewest(int16_t e);
    void Insert(int16_t e);
    void Erase(int16_t e);

    std::unique_ptr<TEntry[]> m_Entries;
    int16_t m_Slots[kSlots];
    int32_t m_Used = 0;
    int16_t m_Newest = -1;
    int16_t m_Oldest = -1;
    double m_Calls = 0;
    double m_Misses = 0;
};

// Operation 1 on 256 colours.
void LightenPalette(uint16_t colours[256], int32_t value);
// Operation 4 on 256 colours.
void TintGreyPalette(uint16_t colours[256], int32_t value);

// Makes the session give every loaded map a CZRPaletteShaderCache (the program does this at
// start-up), and takes that back.
void InstallPaletteShaderCacheMaker();
void RemovePaletteShaderCacheMaker();
