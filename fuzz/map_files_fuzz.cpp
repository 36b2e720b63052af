// The grid file set of a map over arbitrary bytes: the first byte picks which of the six files
// the rest of the input replaces (the other five are good files of the same 512 x 512 map). A
// load that fails on a required grid must leave every grid of the map as it was; a load that
// fails only on the light must have loaded the other five and computed the light.
#include "engine/files/mem_file.h"
#include "fuzz_files.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/terrain.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kSuffixes[] = {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"};

std::vector<std::string> Grids(CZRMap& map) {
    CZRTerrain* t = map.GetTerrain();
    const ZRGridBase* g[] = {&t->GetTerrainGrid(), &t->GetHeightGrid(), &t->GetLightGrid(),
                             &t->GetTransitionGrid(), &map.GetDecorGrid(), &map.GetPassGrid()};
    std::vector<std::string> out;
    for (const ZRGridBase* x : g) out.emplace_back(reinterpret_cast<const char*>(x->GetData()), x->GetCellBytes());
    return out;
}

void Fill(CZRMap& map, uint32_t salt) {
    CZRTerrain* t = map.GetTerrain();
    ZRGridBase* g[] = {&t->GetTerrainGrid(), &t->GetHeightGrid(), &t->GetLightGrid(),
                       &t->GetTransitionGrid(), &map.GetDecorGrid(), &map.GetPassGrid()};
    for (ZRGridBase* x : g) {
        auto* p = reinterpret_cast<uint8_t*>(x->GetData());
        for (uint32_t i = 0; i < x->GetCellBytes(); ++i) p[i] = static_cast<uint8_t>(i * 31 + salt);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> good = [] {
        MountFuzzScratch();
        CZRMap source(TRect{0, 0, 511, 511});
        Fill(source, 7);
        CZRMapFiles files(source);
        std::filesystem::create_directories(FuzzScratchFolder() / "good");
        if (files.Save("good/terrain")) std::abort();
        return Grids(source);
    }();
    if (size == 0) return 0;
    const unsigned slot = data[0] % 6;
    for (unsigned i = 0; i < 6; ++i) {
        const std::string name = std::string("set/terrain") + kSuffixes[i];
        if (i == slot) {
            WriteFuzzFile(name, data + 1, size - 1);
        } else {
            std::ifstream in(FuzzScratchFolder() / "good" / (std::string("terrain") + kSuffixes[i]), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            WriteFuzzFile(name, bytes);
        }
    }
    CZRMap map(TRect{0, 0, 511, 511});
    Fill(map, 3);
    const std::vector<std::string> before = Grids(map);
    CZRMapFiles files(map);
    ErrName err = files.Load("set/terrain");
    const std::vector<std::string> after = Grids(map);
    if (!err) {
        for (unsigned i = 0; i < 6; ++i)
            if (i != slot && after[i] != good[i]) std::abort();
    } else if (files.IsLightComputed()) {
        if (slot != 2) std::abort();
        for (unsigned i = 0; i < 6; ++i)
            if (i != 2 && after[i] != good[i]) std::abort();
    } else if (after != before) {
        std::abort();
    }
    return 0;
}
