/*
 * Supplies what blended image drawing needs: a run drawer table, three sets of 32 x 32 blend
 * tables, and the slot for the function that shades palettes. A blend table is built when its
 * percentage is first asked for and shared by later draws. The drawer table is filled once, and
 * just two of its entries are set.
 */
#include "view/zrImage/image_draw.h"

#include "engine/graphics/bitmap.h"
#include "view/palette_shader.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr uint32_t kTableSize = 32 * 32;
constexpr uint32_t kPercents = 101;

using TTableSet = std::array<std::unique_ptr<uint8_t[]>, kPercents>;

TTableSet s_Alpha, s_Lighten, s_Darken;

// The table of `value` (clamped to 100) from `set`, built by rule(s, d, value) on first use. The
// values are computed in double precision and truncated towards zero.
template <class Rule> const uint8_t* TableOf(TTableSet& set, uint32_t value, Rule rule) {
    value = std::min(value, kPercents - 1);
    std::unique_ptr<uint8_t[]>& table = set[value];
    if (!table) {
        table = std::make_unique<uint8_t[]>(kTableSize);
        for (int s = 0; s < 32; ++s)
            for (int d = 0; d < 32; ++d) table[s * 32 + d] = static_cast<uint8_t>(rule(double(s), double(d), double(value)));
    }
    return table.get();
}

TZRShadePalette s_ShadeSource = nullptr;

}  // namespace

const TRLEDrawer* GetBlendDrawerTable() {
    static const std::array<TRLEDrawer, 64> table = [] {
        std::array<TRLEDrawer, 64> t{};
        t[RLE_INDEX8 * 8 + PIXEL_555] = DrawRLEBlend8;
        t[RLE_555 * 8 + PIXEL_555] = DrawRLEBlend16;
        return t;
    }();
    return table.data();
}

const uint8_t* AlphaTable(uint32_t opacity) {
    // With m = 50, source 31 over destination 0 gives 15.5, stored as 15; m = 100 gives the source
    // unchanged.
    return TableOf(s_Alpha, opacity, [](double s, double d, double m) { return (d * (100 - m) + s * m) / 100; });
}

const uint8_t* LightenTable(uint32_t percent) {
    // Source 0 leaves d as it is; source 31 at 100 percent gives 31 for any d.
    return TableOf(s_Lighten, percent, [](double s, double d, double b) { return d + (31 - d) * s * b / 3100; });
}

const uint8_t* DarkenTable(uint32_t percent) {
    // Source 31 leaves d as it is; source 0 at 100 percent gives 0.
    return TableOf(s_Darken, percent, [](double s, double d, double t) { return d - d * t * (31 - s) / 3100; });
}

void FreeBlendTables() {
    // Pointers handed out earlier dangle after this, so no draw may still hold one.
    for (TTableSet* set : {&s_Alpha, &s_Lighten, &s_Darken})
        for (auto& table : *set) table.reset();
}

TZRShadePalette SetPaletteShadeSource(TZRShadePalette source) {
    TZRShadePalette old = s_ShadeSource;
    s_ShadeSource = source;
    return old;
}

TZRShadePalette GetPaletteShadeSource() { return s_ShadeSource; }
