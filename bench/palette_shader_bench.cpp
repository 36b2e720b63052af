// The map's palette shader cache: 10 000 draws' lookups over 300 shader keys drawn with a skewed
// (Zipf) frequency, as many units of few kinds and owners draw, and a worst case of 1000 keys
// drawn uniformly (most lookups miss and rebuild 256 colours). Beside each, the outside
// reference: a std::unordered_map from the same keys to ready colour tables, plus the 512-byte
// copy of the found table (the goal: a cache hit under 100 ns). Items are draws; "hits" is the
// cache's hit rate.
#include "engine/graphics/palette.h"
#include "view/palette_shader_cache.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace palette_shader_bench {

constexpr int kDraws = 10000;

struct ShaderDraws {
    explicit ShaderDraws(int keys, bool skewed) {
        std::mt19937 rng(105);
        for (int i = 0; i < 8; ++i) {
            auto p = std::make_unique<CPalette>();
            p->SetSize(256);
            for (uint32_t e = 0; e < 256; ++e) {
                const TColor c{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
                p->SetEntry(e, &c);
            }
            p->Build555Table();
            palettes.push_back(std::move(p));
        }
        std::vector<double> weights;
        for (int k = 0; k < keys; ++k) weights.push_back(skewed ? 1.0 / (k + 1) : 1.0);
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        for (int i = 0; i < kDraws; ++i) draws.push_back(pick(rng));
    }
    // Key k: palette k % 8, lighten k / 8 % 9, player colour k / 72 + 1.
    CZRPaletteShader Shader(int k) const {
        CZRPaletteShader s;
        s.AddOp(0, k / 72 + 1);
        s.AddOp(1, k / 8 % 9);
        return s;
    }
    CPalette* Palette(int k) const { return palettes[static_cast<size_t>(k % 8)].get(); }
    std::vector<std::unique_ptr<CPalette>> palettes;
    std::vector<int> draws;
};

void CacheDraws(benchmark::State& state, bool skewed) {
    const ShaderDraws d(static_cast<int>(state.range(0)), skewed);
    std::vector<CZRPaletteShader> shaders;
    for (int k = 0; k < state.range(0); ++k) shaders.push_back(d.Shader(k));
    CZRPaletteShaderCache cache;
    uint16_t out[256];
    for (auto _ : state) {
        for (int k : d.draws) {
            const uint16_t* c = cache.Get(shaders[static_cast<size_t>(k)], d.Palette(k), true);
            std::memcpy(out, c, sizeof out);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    state.counters["hits"] = 1 - cache.Misses() / cache.Calls();
}

struct TKey {
    const CPalette* palette;
    int player, lighten;
    bool operator==(const TKey&) const = default;
};
struct TKeyHash {
    size_t operator()(const TKey& k) const {
        return std::hash<const void*>()(k.palette) ^ (static_cast<size_t>(k.player) << 20) ^ static_cast<size_t>(k.lighten);
    }
};

void MapDraws(benchmark::State& state, bool skewed) {
    const ShaderDraws d(static_cast<int>(state.range(0)), skewed);
    std::unordered_map<TKey, std::array<uint16_t, 256>, TKeyHash> map;
    std::vector<TKey> keys;
    for (int k = 0; k < state.range(0); ++k) {
        const CZRPaletteShader s = d.Shader(k);
        keys.push_back(TKey{d.Palette(k), s.values[0], s.values[1]});
        CZRPaletteShaderCache::Build(s, d.Palette(k), true, map[keys.back()].data());
    }
    uint16_t out[256];
    for (auto _ : state) {
        for (int k : d.draws) std::memcpy(out, map.find(keys[static_cast<size_t>(k)])->second.data(), sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_ShaderCacheSkewed(benchmark::State& state) { CacheDraws(state, true); }
void BM_ShaderCacheUniform(benchmark::State& state) { CacheDraws(state, false); }
void BM_ShaderUnorderedMapSkewed(benchmark::State& state) { MapDraws(state, true); }
void BM_ShaderUnorderedMapUniform(benchmark::State& state) { MapDraws(state, false); }
// 200 keys fit the cache: once warm every lookup hits.
BENCHMARK(BM_ShaderCacheSkewed)->Arg(200)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShaderUnorderedMapSkewed)->Arg(200)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShaderCacheUniform)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShaderUnorderedMapUniform)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace palette_shader_bench
