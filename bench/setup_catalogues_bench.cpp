// The game set-up's template catalogue: 100 generated ".rm.xml" templates (the demo's Continent
// with a name and limits of their own) scanned from a mounted folder, parsed and listed for one
// map size, beside the outside reference: reading the same files and expat's raw parse of them
// with empty handlers (the goal: within 2x of it). Items are templates.
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "menus/setup_catalogues.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace setup_catalogues_bench {

namespace fs = std::filesystem;

// Owns the generated files on disk: the constructor writes them and the destructor deletes the
// folder. The process id in the folder's name keeps two runs at the same time from sharing or
// deleting each other's files.
struct Templates {
    Templates() {
        folder = fs::temp_directory_path() / ("zr_bench_templates_" + std::to_string(getpid()));
        fs::create_directories(folder / "data/RandomMap");
        std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/data/RandomMap/Continent.rm.xml", std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Everything up to and including the first '>' is replaced by the new head, and the rest
        // is kept. If there is no '>', end + 1 wraps to 0 and the whole body follows the head.
        const size_t end = body.find('>');
        for (int i = 0; i < 100; ++i) {
            // The player limit cycles through 2, 3 and 4: i = 5 gives "Template 005" with 2 + 5 %
            // 3 = 4.
            char head[160];
            std::snprintf(head, sizeof head, "<map-template name=\"Template %03d\">\n\t<limit map-size=\"small\" max-players=\"%d\"/>",
                          i, 2 + i % 3);
            const std::string text = head + body.substr(end + 1);
            const fs::path path = folder / "data/RandomMap" / ("T" + std::to_string(i) + ".rm.xml");
            // The temporary stream closes at the end of this statement, so the file is fully
            // written before anything reads it.
            std::ofstream(path, std::ios::binary) << text;
            paths.push_back(path.string());
            bytes += text.size();
        }
    }
    ~Templates() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::vector<std::string> paths;
    size_t bytes = 0;
};

// The files are written on the first call, before that benchmark's timed loop, then shared by both
// benchmarks and removed at program exit.
const Templates& TheTemplates() {
    static const Templates t;
    return t;
}

void BM_TemplateCatalogue(benchmark::State& state) {
    const Templates& t = TheTemplates();
    SetDebugOutputSink([](const char*) {});  // the missing constants file is logged each scan
    ResetMountsForTests();
    InitMounts(8);
    MountOSFolder("", t.folder.string());
    for (auto _ : state) {
        // The reset sits inside the loop, so its cost counts in each iteration.
        ResetSetupCatalogues();
        std::vector<std::string> all;
        const TCatalogueRows rows = LoadRandomMapTemplates(0, &all);
        if (rows.size() != 100 || all.size() != 100) return state.SkipWithError("a generated template was not listed");
        benchmark::DoNotOptimize(rows.data());
    }
    ResetSetupCatalogues();
    ResetMountsForTests();
    SetDebugOutputSink(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 100));
    // Both benchmarks use the same item and byte totals per iteration, so their rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
}
BENCHMARK(BM_TemplateCatalogue)->Unit(benchmark::kMicrosecond);

// Expat still tokenizes, checks nesting and gathers attributes before calling these, so the time
// is parsing without any use of the result.
void Start(void*, const XML_Char*, const XML_Char**) {}
void End(void*, const XML_Char*) {}

void BM_TemplateExpatRaw(benchmark::State& state) {
    const Templates& t = TheTemplates();
    for (auto _ : state) {
        for (const std::string& path : t.paths) {
            std::ifstream in(path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // An expat parser handles one document, so each file gets its own, and creating and
            // freeing it is timed too.
            XML_Parser p = XML_ParserCreate(nullptr);
            XML_SetElementHandler(p, Start, End);
            // The final 1 marks the buffer as the whole document, so an element left open is an
            // error.
            const XML_Status s = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1);
            // The status is already copied, so freeing first means the early return below leaks no
            // parser.
            XML_ParserFree(p);
            if (s != XML_STATUS_OK) return state.SkipWithError("expat refused a generated template");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 100));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
}
BENCHMARK(BM_TemplateExpatRaw)->Unit(benchmark::kMicrosecond);

}  // namespace setup_catalogues_bench
