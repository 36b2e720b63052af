// The random map's settlement templates ("data/random_map.obj.xml") over arbitrary bytes, imported
// as the generator does (RndMap::ImportSettlements) with the shipped source terrain grid beside
// them. Every failure must be an error name (a refused number leaves no template); an import that succeeds holds
// templates whose objects lie within them and positions no farther out than the largest map.
#include "engine/core/debug_trace.h"
#include "engine/core/log.h"
#include "fuzz_files.h"
#include "randommap/random_map_script.h"
#include "randommap/rnd_map.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SetDebugOutputSink([](const char*) {});
        MountFuzzScratch();
        std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/" + CZRRmScript::kTerrainFile, std::ios::binary);
        const std::string grid((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        WriteFuzzFile(CZRRmScript::kTerrainFile, grid);
        return !grid.empty();
    }();
    if (!ready) std::abort();
    WriteFuzzFile(CZRRmScript::kObjectFile, data, size);
    RndMap templates;
    if (ErrName err = templates.ImportSettlements(CZRRmScript::kObjectFile, CZRRmScript::kTerrainFile)) {
        // A refused number leaves no template behind.
        if (err == ERR_OUTOFRANGE && !templates.GetTemplates().empty()) std::abort();
        return 0;
    }
    const auto& list = templates.GetTemplates();
    for (const TRmSettlementTemplate& t : list) {
        if (t.firstObject < 0 || t.objectCount < 0) std::abort();
        if (static_cast<size_t>(t.firstObject) + static_cast<size_t>(t.objectCount) > templates.GetObjects().size()) std::abort();
        for (int32_t i = t.firstObject; i < t.firstObject + t.objectCount; ++i) {
            const TRmTemplateObject& o = templates.GetObjects()[static_cast<size_t>(i)];
            if (o.x < -65536 || o.x > 65536 || o.y < -65536 || o.y > 65536) std::abort();
        }
    }
    return 0;
}
