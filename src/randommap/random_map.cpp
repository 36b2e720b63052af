#include "randommap/random_map.h"

namespace random_map_detail {
IZRRandomMapGenerator* g_Generator = nullptr;
}

void SetRandomMapGenerator(IZRRandomMapGenerator* generator) { random_map_detail::g_Generator = generator; }

IZRRandomMapGenerator* GetRandomMapGenerator() { return random_map_detail::g_Generator; }

ErrName GenerateRandomMap(CZRMap& map, const char* settingsFile) {
    IZRRandomMapGenerator* g = random_map_detail::g_Generator;
    return g ? g->Generate(map, settingsFile) : ERR_NOTIMPL;
}
