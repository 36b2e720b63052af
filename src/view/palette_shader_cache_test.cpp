// The palette shader cache: keys, least-recently-used recycling, the five operations, palettes
// told apart by serial number, and the session's per-map cache.
#include "view/palette_shader_cache.h"

#include "engine/core/debug_trace.h"
#include "engine/graphics/colour_quant.h"
#include "engine/graphics/palette.h"
#include "game/world/world.h"
#include "session/basic_game_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace palette_shader_cache_test {

uint16_t Rgb(int r, int g, int b) { return static_cast<uint16_t>(r << 10 | g << 5 | b); }

// A palette of 256 entries whose entry i is the 8-bit form of 15-bit colour f(i).
template <class F> std::unique_ptr<CPalette> MakePalette(F f) {
    auto p = std::make_unique<CPalette>();
    EXPECT_EQ(p->SetSize(256), nullptr);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint16_t c = f(i);
        const TColor t{static_cast<uint8_t>((c & 31) << 3), static_cast<uint8_t>((c >> 5 & 31) << 3),
                       static_cast<uint8_t>((c >> 10 & 31) << 3), 0};
        p->SetEntry(i, &t);
    }
    return p;
}

std::unique_ptr<CPalette> Greys() {
    return MakePalette([](uint32_t i) { return Rgb(i % 32, i % 32, i % 32); });
}

CZRPaletteShader Shader(std::initializer_list<std::pair<int, int>> ops) {
    CZRPaletteShader s;
    for (auto [k, v] : ops) s.AddOp(k, v);
    return s;
}

std::vector<uint16_t> Built(const CZRPaletteShader& s, CPalette* p, bool player = false) {
    std::vector<uint16_t> out(256);
    CZRPaletteShaderCache::Build(s, p, player, out.data());
    return out;
}

class ShaderCache : public ::testing::Test {
protected:
    void TearDown() override { GetWorld().ResetState(); }
};

TEST_F(ShaderCache, EqualShadersShareAnEntryAndOpacityOrCloudsAreNoPartOfTheKey) {
    auto palette = Greys();
    CZRPaletteShaderCache cache;
    CZRPaletteShader a = Shader({{1, 4}}), b = Shader({{1, 4}});
    b.opacity = 30;
    b.clouds = 0x85;
    const uint16_t* first = cache.Get(a, palette.get(), false);
    EXPECT_EQ(cache.Get(b, palette.get(), false), first);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.Misses(), 1);
    EXPECT_EQ(cache.Calls(), 2);
    // Another value, another operation order, another palette: each its own entry.
    auto other = Greys();
    cache.Get(Shader({{1, 5}}), palette.get(), false);
    cache.Get(Shader({{4, 12}, {1, 4}}), palette.get(), false);
    cache.Get(Shader({{1, 4}, {4, 12}}), palette.get(), false);
    cache.Get(a, other.get(), false);
    EXPECT_EQ(cache.Count(), 5);
    EXPECT_EQ(cache.Get(a, nullptr, false), nullptr);
}

TEST_F(ShaderCache, TheLeastRecentlyUsedEntryIsRecycledNotTheOldest) {
    auto palette = Greys();
    CZRPaletteShaderCache cache;
    auto key = [](int i) { return Shader({{3, i}}); };
    for (int i = 0; i < CZRPaletteShaderCache::kCapacity; ++i) cache.Get(key(i), palette.get(), false);
    EXPECT_EQ(cache.Count(), 256);
    cache.Get(key(0), palette.get(), false);  // a hit: key 1 is now the least recently used
    EXPECT_EQ(cache.Misses(), 256);
    cache.Get(key(1000), palette.get(), false);  // the 257th key
    EXPECT_EQ(cache.Misses(), 257);
    cache.Get(key(0), palette.get(), false);
    EXPECT_EQ(cache.Misses(), 257);
    cache.Get(key(1), palette.get(), false);  // recycled
    EXPECT_EQ(cache.Misses(), 258);
    // Every key still held answers its own colours after many recyclings.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 300; i += 7) {
            const uint16_t* c = cache.Get(key(i), palette.get(), false);
            uint16_t shades[kColorShadeCount];
            BuildColorShades(static_cast<uint16_t>(i), shades);
            ASSERT_TRUE(std::equal(shades, shades + kColorShadeCount, c)) << i;
        }
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    cache.Get(key(0), palette.get(), false);
    EXPECT_EQ(cache.Count(), 1);
}

TEST_F(ShaderCache, OperationsLightenTintShadeAndPlayerColours) {
    auto palette = Greys();
    const std::vector<uint16_t> plain = Built(CZRPaletteShader(), palette.get());
    EXPECT_EQ(plain[10], Rgb(10, 10, 10));

    // Lighten: 40 % of the way to 31 (rounded down), times v / 8.
    std::vector<uint16_t> c = Built(Shader({{1, 8}}), palette.get());
    EXPECT_EQ(c[0], Rgb(12, 12, 12));
    EXPECT_EQ(c[10], Rgb(18, 18, 18));
    EXPECT_EQ(c[31], Rgb(31, 31, 31));
    EXPECT_EQ(Built(Shader({{1, 4}}), palette.get())[0], Rgb(6, 6, 6));
    EXPECT_EQ(Built(Shader({{1, 0}}), palette.get()), plain);
    // Red tint: 75 % of red's way.
    EXPECT_EQ(Built(Shader({{2, 8}}), palette.get())[10], Rgb(25, 10, 10));
    // Colour shades replace entries 0-63.
    c = Built(Shader({{3, Rgb(0, 31, 0)}}), palette.get());
    uint16_t shades[kColorShadeCount];
    BuildColorShades(Rgb(0, 31, 0), shades);
    EXPECT_TRUE(std::equal(shades, shades + 64, c.begin()));
    EXPECT_EQ(c[64], plain[64]);
    // Unknown kinds do nothing.
    EXPECT_EQ(Built(Shader({{9, 3}}), palette.get()), plain);

    // Player colours: only for player-colour images, and only for players 1..16.
    CZRPlayer& p = GetWorld().State().players[4];
    p.color = Rgb(31, 16, 0);
    p.BuildShades();
    EXPECT_EQ(Built(Shader({{0, 5}}), palette.get(), false), plain);
    c = Built(Shader({{0, 5}}), palette.get(), true);
    EXPECT_TRUE(std::equal(p.shades, p.shades + 64, c.begin()));
    EXPECT_EQ(c[100], plain[100]);
    EXPECT_EQ(Built(Shader({{0, 0}}), palette.get(), true), plain);
    EXPECT_EQ(Built(Shader({{0, 17}}), palette.get(), true), plain);
    // Operations apply in order: lighten after the player's shades lightens them.
    c = Built(Shader({{0, 5}, {1, 8}}), palette.get(), true);
    std::vector<uint16_t> lit(p.shades, p.shades + 64);
    lit.resize(256);
    LightenPalette(lit.data(), 8);
    EXPECT_EQ(c[63], lit[63]);
}

TEST_F(ShaderCache, GreyTintMapsOnlyNearGreyColours) {
    auto palette = MakePalette([](uint32_t i) {
        switch (i) {
        case 0: return Rgb(20, 20, 20);
        case 1: return Rgb(31, 0, 0);  // saturated: untouched
        case 2: return Rgb(6, 6, 6);   // too dark: untouched
        default: return Rgb(20, 21, 19);
        }
    });
    const std::vector<uint16_t> plain = Built(CZRPaletteShader(), palette.get());
    EXPECT_EQ(Built(Shader({{4, 5}}), palette.get()), plain);
    struct Case {
        int level;
        uint16_t grey;
    } cases[] = {
        {6, Rgb(28, 29, 31)},  // map A: red 20 x 45 >> 5, green 20 x 95 >> 6, blue 20 x 400 >> 8
        {12, Rgb(25, 18, 13)},
        {17, Rgb(25, 18, 13)},
        {18, Rgb(26, 23, 10)},
    };
    for (const Case& k : cases) {
        std::vector<uint16_t> c = Built(Shader({{4, k.level}}), palette.get());
        EXPECT_EQ(c[0], k.grey) << k.level;
        EXPECT_EQ(c[1], plain[1]);
        EXPECT_EQ(c[2], plain[2]);
    }
}

TEST_F(ShaderCache, PalettesAreToldApartBySerialNotByAddress) {
    CZRPaletteShaderCache cache;
    const CZRPaletteShader s = Shader({{1, 0}});
    for (int round = 0; round < 8; ++round) {
        // Palettes made and deleted in turn often take the same address.
        auto palette = MakePalette([round](uint32_t) { return Rgb(round, round, round); });
        const uint16_t* c = cache.Get(s, palette.get(), false);
        EXPECT_EQ(c[200], Rgb(round, round, round)) << round;
    }
    EXPECT_EQ(cache.Misses(), 8);
}

TEST_F(ShaderCache, TheNewestCacheShadesImagesAndTracesItsStatisticsWhenDeleted) {
    auto palette = Greys();
    const CZRPaletteShader s = Shader({{1, 8}});
    EXPECT_EQ(CZRPaletteShaderCache::Current(), nullptr);
    {
        CZRPaletteShaderCache cache;
        TZRShadePalette source = GetPaletteShadeSource();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source(s, palette.get(), false), cache.Get(s, palette.get(), false));
        {
            // A map's replacement is made before the old one goes.
            auto replacement = std::make_unique<CZRPaletteShaderCache>();
            EXPECT_EQ(CZRPaletteShaderCache::Current(), replacement.get());
        }
        EXPECT_EQ(GetPaletteShadeSource()(s, palette.get(), false), nullptr);
    }
    EXPECT_STREQ(DebugTraceLast(), "  50.00% cache misses/calls\n");

    // The session makes one per map through the installed maker, and an empty one without it.
    EXPECT_EQ(dynamic_cast<CZRPaletteShaderCache*>(MakeShaderCache().get()), nullptr);
    InstallPaletteShaderCacheMaker();
    {
        std::unique_ptr<IZRPaletteShaderCache> made = MakeShaderCache();
        EXPECT_NE(dynamic_cast<CZRPaletteShaderCache*>(made.get()), nullptr);
        EXPECT_EQ(CZRPaletteShaderCache::Current(), made.get());
    }
    RemovePaletteShaderCacheMaker();
    EXPECT_EQ(dynamic_cast<CZRPaletteShaderCache*>(MakeShaderCache().get()), nullptr);
}

}  // namespace palette_shader_cache_test
