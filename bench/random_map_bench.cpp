// A whole random map made as a game makes it: the demo template "Continent" and the demo
// generator script, two players, at 16384 map units (512 x 512 height cells) and 32768 (1024 x
// 1024). Each stage's time is a counter (milliseconds, the mean over the iterations). Outside
// reference: a memcpy of the grids the generation leaves (heights, terrain codes, decorations,
// light), the floor of writing them at all.
// Goals: under 1 s at 16384 and under 4 s at 32768 on one pinned core.
#include "../tools/zrdev/tool_world.h"

#include "engine/core/random.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/entity/entity_data.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/map/terrain.h"
#include "game/objects/seasons.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/random_map.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace random_map_bench_detail {

CZRRandomMapSettings Settings(int32_t side) {
    CZRRandomMapSettings s;
    SetDefaultRandomMapSettings(&s, "data/RandomMap/Continent.rm.xml");
    s.mapsize = side;
    return s;
}

void BM_GenerateRandomMap(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    if (MountOSFolder("", ZR_SOURCE_DIR "/content")) return state.SkipWithError("cannot mount the content");
    CToolWorld world;
    if (world.Start()) return state.SkipWithError("the demo classes did not load");
    // As game start: the season's entities (the settlement stamps need them) and decorations.
    SetGameSeason(kSeasonSpring);
    GetWorld().Hooks().classView.loadEntity = LoadClassEntity;
    if (LoadDecors("assets/decors/decors.ini")) return state.SkipWithError("the decorations did not load");
    std::map<std::string, double> stageMs;
    uint32_t seed = 7;
    for (auto _ : state) {
        CZRRandomMapSettings s = Settings(side);
        GetWorld().State().syncRandom.SetSeed(seed++);
        std::vector<TRmStageTime> timeline;
        if (ErrName err = GenerateRandomMap(s, GetRandomMapStages(), &timeline)) {
            state.SkipWithError(err);
            break;
        }
        for (const TRmStageTime& t : timeline) stageMs[t.name] += static_cast<double>(t.micros) / 1000.0;
    }
    for (const auto& [name, ms] : stageMs)
        state.counters[name] = benchmark::Counter(ms / static_cast<double>(state.iterations()));
    GetWorld().Hooks().classView.loadEntity = nullptr;
    ResetEntityCache();
    ResetGameSeason();
    FreeMounts();
}
BENCHMARK(BM_GenerateRandomMap)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond)->Iterations(3);

// The grids a generated map leaves, copied once.
void BM_RandomMapGridsMemcpy(benchmark::State& state) {
    const size_t side = static_cast<size_t>(state.range(0));
    // Heights and light per 32 units, terrain codes (4 bits) and decorations (16 bits) per 64.
    const size_t bytes = (side / 32) * (side / 32) * 2 + (side / 64) * (side / 64) / 2 + (side / 64) * (side / 64) * 2;
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RandomMapGridsMemcpy)->Arg(16384)->Arg(32768);

}  // namespace random_map_bench_detail
