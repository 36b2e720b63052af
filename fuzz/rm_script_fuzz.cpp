// The random map generator's script ("data/randommap/placeobjects.xml") over arbitrary bytes, run
// on a generator of a map of 8192 units with a relief, a decoration table of two tree groups and a
// rock group, and the generator's own placements of trees, decorations and game objects. Every
// failure must be an error name (a number beyond its range ends the run with "OUTOFRANGE"), and
// every input must end in time: no layer, radius or count beyond what the map holds.
#include "engine/core/debug_trace.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "fuzz_files.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/world/game_state.h"
#include "game/world/hooks.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_script.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace rm_script_fuzz_detail {

Entity g_DecorEntity;
ErrName AnyDecorEntity(const char*, const char*, Entity** out) {
    *out = &g_DecorEntity;
    return nullptr;
}

const char kDecors[] =
    "[oak]\r\nEntity=t\r\ntype=1\r\nGroup=Trees\r\nSubGroup=Leafy\r\n"
    "[beech]\r\nEntity=t\r\ntype=2\r\nGroup=Trees\r\nSubGroup=Oaks\r\n"
    "[pine]\r\nEntity=t\r\ntype=3\r\nGroup=Conifers\r\nSubGroup=Pines\r\n"
    "[rock]\r\nEntity=t\r\ntype=4\r\nGroup=Stones\r\nSubGroup=Stones\r\n"
    "[bush]\r\nEntity=t\r\ntype=5\r\nGroup=Bushes\r\nSubGroup=Bushes\r\n";

bool Setup() {
    SetDebugOutputSink([](const char*) {});
    MountFuzzScratch();
    GetWorld().Hooks().decorLoader = AnyDecorEntity;
    WriteFuzzFile("assets/decors/decors.ini", kDecors);
    if (GetDecorTable().Load("assets/decors/decors.ini", 1)) return false;
    GetWorld().SetMap(std::make_unique<CZRMap>(8192u, 8192u));
    return GetWorld().GetMap() != nullptr;
}

}  // namespace rm_script_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rm_script_fuzz_detail;
    static const bool ready = Setup();
    if (!ready) std::abort();
    GetWorld().State().syncRandom.SetSeed(7);
    CZRRandomMapSettings settings;
    SetDefaultRandomMapSettings(&settings, "data/RandomMap/Continent.rm.xml");
    settings.mapsize = 8192;
    CZRRandomMapGenerator gen(*GetWorld().GetMap(), settings);
    // A relief as the generator leaves it before the script: a normalised noise.
    std::unique_ptr<CFractalNoise> relief = CFractalNoise::Create(256);
    if (relief->SetOctaves(2, 4, 0.5f)) std::abort();
    relief->Generate(11);
    relief->Normalise();
    gen.SetRelief(std::move(relief));
    CZRRmScript script(gen);
    const ErrName err = script.RunText(std::string(reinterpret_cast<const char*>(data), size));
    (void)err;
    for (const auto& [name, layer] : script.GetLayers()) {
        (void)name;
        if (layer && (layer->GetSize() < 1 || layer->GetSize() > CZRRmScript::kMaxLayerSide)) std::abort();
    }
    if (!std::isfinite(gen.GetWaterLevel())) std::abort();
    GetWorld().GetMap()->GetDecorGrid().Clear();
    return 0;
}
