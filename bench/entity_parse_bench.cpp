// Entity descriptions: 500 ".ent.xml" files (the shipped entities, copied round-robin), read into
// entity records from memory, beside the outside reference: expat's raw parse of the same bytes
// with empty handlers (the goal: within 2x of it). Items are files; bytes are their bytes.
#include "game/entity/entity.h"
#include "game/entity/entity_data.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace entity_parse_bench {

// Holds the texts in memory before any timing starts, so that both parsers work on identical bytes
// and neither figure includes disk reads.
struct Files {
    Files() {
        namespace fs = std::filesystem;
        std::vector<std::string> shipped;
        std::vector<fs::path> paths;
        for (const char* folder : {"/content/assets/entities", "/content/assets/decors"})
            for (const auto& f : fs::directory_iterator(std::string(ZR_SOURCE_DIR) + folder))
                if (f.path().string().ends_with(".ent.xml")) paths.push_back(f.path());
        // Directory order is unspecified. Sorting fixes which files get the extra copies when 500
        // isn't a multiple of their number: with 300 files, the first 200 would appear twice.
        std::sort(paths.begin(), paths.end());
        for (const fs::path& p : paths) {
            std::ifstream in(p, std::ios::binary);
            shipped.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        // The emptiness test also guards the modulo against zero. With no files, texts stays empty
        // and both benchmarks skip with an error.
        for (size_t i = 0; i < 500 && !shipped.empty(); ++i) texts.push_back(shipped[i % shipped.size()]);
        for (const std::string& t : texts) bytes += t.size();
    }
    std::vector<std::string> texts;
    size_t bytes = 0;
};

// Loaded once, at the first call, and shared by both benchmarks.
const Files& TheFiles() {
    static const Files f;
    return f;
}

void BM_EntityParse(benchmark::State& state) {
    const Files& f = TheFiles();
    if (f.texts.empty()) return state.SkipWithError("no shipped entity files found");
    for (auto _ : state) {
        for (const std::string& t : f.texts) {
            // A fresh record for each text, released at the end of the turn, so the time includes
            // building and freeing it.
            std::unique_ptr<Entity> e;
            ErrName err = ParseEntity(t.data(), t.size(), "assets/entities/x.ent.xml", false, &e);
            // Timing a refusal would compare nothing: every shipped file must read.
            if (err || !e) return state.SkipWithError("a shipped entity file did not read");
            benchmark::DoNotOptimize(e.get());
        }
    }
    // Copies count as files of their own, here and in the byte total.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.texts.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_EntityParse)->Unit(benchmark::kMicrosecond);

// Empty, yet expat still has to tokenise each tag and gather its attributes to call them.
void Start(void*, const XML_Char*, const XML_Char**) {}
void End(void*, const XML_Char*) {}

void BM_ExpatRawParse(benchmark::State& state) {
    const Files& f = TheFiles();
    if (f.texts.empty()) return state.SkipWithError("no shipped entity files found");
    for (auto _ : state) {
        for (const std::string& t : f.texts) {
            // A parser reads one document, so each text gets its own; creating and freeing it is
            // part of the reference time.
            XML_Parser p = XML_ParserCreate(nullptr);
            XML_SetElementHandler(p, Start, End);
            // The final 1 marks the text as complete, so a document that breaks off is reported as
            // an error.
            const XML_Status s = XML_Parse(p, t.data(), static_cast<int>(t.size()), 1);
            // Freed before the status is tested, so the early return leaks nothing.
            XML_ParserFree(p);
            if (s != XML_STATUS_OK) return state.SkipWithError("expat refused a shipped entity file");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.texts.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_ExpatRawParse)->Unit(benchmark::kMicrosecond);

}  // namespace entity_parse_bench
