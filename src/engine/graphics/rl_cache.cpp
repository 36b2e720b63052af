#include "engine/graphics/rl_cache.h"

namespace {
std::unique_ptr<CRLCache> g_Cache;
}

CRLCache* GetRLCache() {
    if (!g_Cache) g_Cache = std::make_unique<CRLCache>();
    return g_Cache.get();
}

void DeleteRLCache() { g_Cache.reset(); }
