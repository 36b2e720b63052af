// Glyph text, wrapped text and the resource cache.
//
// Text: 20,000 glyphs of the demo font ("content/data/fonts/zr7.apf") per frame into a 1024 x 768
// 5-5-5 frame, 400 lines of 50 characters, in 4 colours (blend-table hits) and in 20 colours
// (more than the 16 tables: every line rebuilds one). The yardstick blends the same glyphs,
// decoded once into coverage arrays, with a division per channel and pixel: what the cached
// tables save. Wrapping: measuring a 2,000-character paragraph in a 300-pixel box.
// Cache: 10,000 load/release pairs over 200 cached names beside the same look-ups in a
// std::unordered_map keyed by the upper-cased name.
#include "engine/core/resource_loader.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/wrapped_text.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace font_bench_detail {

// Times text drawing, text measuring and cache look-ups, most of them beside a plain reference for
// the same work. The text benchmarks share one Text, built on first use, and the two that draw go
// over its frame again and again without clearing it. The reference blend takes its glyphs from
// the font's own drawing, so both sides work on the same shapes. The cache benchmark and the map
// benchmark build equal name lists and step through them in the same order.
constexpr int kFontFrameW = 1024, kFontFrameH = 768;
constexpr int kLines = 400, kLineChars = 50;

struct Text {
    Text() {
        std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/data/fonts/zr7.apf", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        font = std::make_unique<CABCFont>();
        // Load returns an error name, null for success, so the negation turns it into a flag that
        // the drawing benchmarks test before their loops.
        loaded = !font->Load(std::make_unique<CGrowableMemFile>(bytes, FILE_READ));
        font->SetRenderer(GetGlyphRenderer());
        frame = std::make_unique<CBitmap>();
        frame->Create(kFontFrameW, kFontFrameH, PIXEL_555, nullptr, 1);
        std::memset(frame->Lock(), 0, frame->Size());
        frame->Unlock();
        // 7 and 90 share no factor, so the 50 characters all differ, between '!' (33) and 'z'
        // (122). For example, i = 13 gives 91 % 90 = 1, the code 34.
        for (int i = 0; i < kLineChars; ++i) line += static_cast<char>('!' + (i * 7) % 90);
    }
    std::unique_ptr<CABCFont> font;
    std::unique_ptr<CBitmap> frame;
    std::string line;
    bool loaded = false;
};

// The static is built once, at the first call. Pixels drawn by one benchmark are still in the
// frame when the next one starts.
Text& GetText() {
    static Text t;
    return t;
}

void DrawFrame(benchmark::State& state, int colours) {
    Text& t = GetText();
    if (!t.loaded) {
        state.SkipWithError("content/data/fonts/zr7.apf did not load");
        return;
    }
    CMemoryDC dc(t.frame.get());
    for (auto _ : state) {
        for (int l = 0; l < kLines; ++l) {
            const uint32_t pixel = 0x0421u * static_cast<uint32_t>(1 + l % colours);
            DrawFontText(&dc, t.font.get(), (l * 37) % 700, (l * 10) % kFontFrameH, t.line.c_str(), -1, pixel);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kLineChars);
}

void BM_GlyphText4Colours(benchmark::State& state) { DrawFrame(state, 4); }
void BM_GlyphText20Colours(benchmark::State& state) { DrawFrame(state, 20); }

// The yardstick: the same glyphs as coverage arrays, blended with a division per channel.
void BM_NaiveCoverageBlend(benchmark::State& state) {
    Text& t = GetText();
    if (!t.loaded) {
        state.SkipWithError("content/data/fonts/zr7.apf did not load");
        return;
    }
    // Decode each character of the line once by drawing it white on black into a scratch bitmap.
    struct Glyph {
        int w = 0, h = 0, advance = 0;
        std::vector<uint8_t> coverage;  // 0..7
    };
    std::vector<Glyph> glyphs;
    for (char c : t.line) {
        CBitmap scratch;
        scratch.Create(8, 10, PIXEL_555, nullptr, 1);
        std::memset(scratch.Lock(), 0, scratch.Size());
        scratch.Unlock();
        CMemoryDC sdc(&scratch);
        const char s[2] = {c, 0};
        // White on black makes a channel's value a direct measure of the coverage.
        DrawFontText(&sdc, t.font.get(), 0, 0, s, -1, 0x7FFF);
        Glyph g;
        g.w = 8;
        g.h = 10;
        g.advance = GetTextWidth(t.font.get(), s, -1) + 1;
        // The low channel's 0..31 is rounded to 0..7: 31 gives 232 / 31 = 7, 16 gives 127 / 31 = 4
        // and 0 stays 0.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 8; ++x) g.coverage.push_back(static_cast<uint8_t>(((scratch.GetPixel(x, y) & 31) * 7 + 15) / 31));
        glyphs.push_back(std::move(g));
    }
    uint8_t* base = t.frame->Lock();
    for (auto _ : state) {
        for (int l = 0; l < kLines; ++l) {
            const uint32_t c = 1u + static_cast<uint32_t>(l % 4);
            int x = (l * 37) % 700;
            // The loop below writes to memory without clipping, so y must leave room for the 10
            // glyph rows.
            const int y = (l * 10) % (kFontFrameH - 10);
            for (const Glyph& g : glyphs) {
                for (int gy = 0; gy < g.h; ++gy) {
                    // Pitch counts bytes, so the row offset is added before the cast; x counts
                    // pixels and is added after it.
                    auto* row = reinterpret_cast<uint16_t*>(base + (y + gy) * t.frame->Pitch()) + x;
                    for (int gx = 0; gx < g.w; ++gx) {
                        const uint32_t a = g.coverage[gy * g.w + gx];
                        if (!a) continue;
                        const uint32_t v = row[gx];
                        // A weighted mean in sevenths: colour 4 at coverage 3 over an old value of
                        // 20 gives (12 + 80) / 7 = 13. Coverage 7 gives the colour itself, and no
                        // result exceeds 31, so the channels can be packed without masks.
                        const uint32_t r = (c * a + ((v >> 10) & 31) * (7 - a)) / 7;
                        const uint32_t gg = (c * a + ((v >> 5) & 31) * (7 - a)) / 7;
                        const uint32_t b = (c * a + (v & 31) * (7 - a)) / 7;
                        row[gx] = static_cast<uint16_t>(r << 10 | gg << 5 | b);
                    }
                }
                x += g.advance;
                // A glyph is 8 pixels wide, so 1016 is the last start that stays inside the row.
                if (x > kFontFrameW - 8) break;
            }
        }
        benchmark::ClobberMemory();
    }
    t.frame->Unlock();
    state.SetItemsProcessed(state.iterations() * kLines * kLineChars);
}

void BM_WrapParagraph2000(benchmark::State& state) {
    Text& t = GetText();
    std::u16string text;
    const char16_t* words[] = {u"the ", u"quick ", u"brown ", u"fox ", u"jumps ", u"over ", u"a ", u"lazy ", u"dog. "};
    // Whole words are added until the text reaches 2,000 characters; it ends at 2,004 and the
    // resize cuts the last four.
    for (int i = 0; text.size() < 2000; ++i) text += words[i % 9];
    text.resize(2000);
    for (auto _ : state) {
        TSize16 size;
        // The box's edges are inclusive, so 0 to 299 is 300 pixels.
        DrawTextWrapped(TRect16{0, 0, 299, 32000}, &size, t.font.get(), text.c_str(), -1, nullptr, 0, 0, false, false,
                        true, true);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}

// A chain that hands out one object per name and frees it.
class CBenchChain : public CRL {
public:
    // Type and name are ignored: each call makes a new object, which lives until it is handed to
    // Free.
    ErrName Load(uint32_t, const char*, void** out, void*) override {
        *out = static_cast<CObject*>(new CObject);
        return nullptr;
    }
    // The cast must name the type that Load stored, since a void pointer keeps no record of it.
    ErrName Free(uint32_t, void** object) override {
        delete static_cast<CObject*>(*object);
        *object = nullptr;
        return nullptr;
    }
};

// At a flat cost of 100, the 200 names add up to 20,000 to be held against the budget.
bool BenchCost(uint32_t, void*, uint32_t* cost, bool* transient) {
    *cost = 100;
    *transient = false;
    return true;
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    // 7919 and 1000 share no factor, so the 200 numbers are all different: 0, 919, 838 and so on.
    for (int i = 0; i < 200; ++i) names.push_back("ui/Images/button_" + std::to_string(i * 7919 % 1000) + ".bmp");
    return names;
}

void BM_RLCacheLoadRelease(benchmark::State& state) {
    CRLCache cache(std::make_unique<CBenchChain>(), kRLCacheBuckets, kRLCacheBudget, BenchCost);
    const std::vector<std::string> names = Names();
    for (const std::string& n : names) {  // all cached and released
        void* o = nullptr;
        cache.Load(13, n.c_str(), &o, nullptr);
        cache.Free(13, &o);
    }
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            void* o = nullptr;
            // 31 and 200 share no factor, so the 10,000 steps visit each name 50 times in a
            // scattered order.
            cache.Load(13, names[(i * 31) % 200].c_str(), &o, nullptr);
            cache.Free(13, &o);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_UnorderedMapLookups(benchmark::State& state) {
    const std::vector<std::string> names = Names();
    std::unordered_map<std::string, int> map;
    // The string is taken by value, so the names stay as they are and the copy is part of each
    // timed look-up.
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    };
    for (size_t i = 0; i < names.size(); ++i) map[upper(names[i])] = static_cast<int>(i);
    for (auto _ : state) {
        int sum = 0;
        // The result of find is used without a test because every name was inserted above.
        for (int i = 0; i < 10000; ++i) sum += map.find(upper(names[(i * 31) % 200]))->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

}  // namespace font_bench_detail

// Work done before a state loop, such as loading the font or filling the cache, is not in the
// reported times.
BENCHMARK(font_bench_detail::BM_GlyphText4Colours)->Unit(benchmark::kMicrosecond);
BENCHMARK(font_bench_detail::BM_GlyphText20Colours)->Unit(benchmark::kMicrosecond);
BENCHMARK(font_bench_detail::BM_NaiveCoverageBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(font_bench_detail::BM_WrapParagraph2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(font_bench_detail::BM_RLCacheLoadRelease)->Unit(benchmark::kMicrosecond);
BENCHMARK(font_bench_detail::BM_UnorderedMapLookups)->Unit(benchmark::kMicrosecond);
