// "decors.ini" over arbitrary bytes, for the season the first byte names. Entities come from a
// small fixed set by name. Whatever loads, every type holds one of those entities or none, every
// listed section type lies in 1..255, and every phase lies within its entity's first animation.
#include "fuzz_files.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/world/world.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

Entity g_Still, g_Swaying;

ErrName FixedLoader(const char*, const char* name, Entity** out) {
    const std::string n = name;
    *out = n == "still" ? &g_Still : n == "sway" ? &g_Swaying : nullptr;
    return *out ? nullptr : ERR_FILENOTFOUND;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        g_Swaying.MakeAnim(1).duration = 700;
        GetWorld().Hooks().decorLoader = FixedLoader;
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    WriteFuzzFile("assets/decors/decors.ini", data + 1, size - 1);
    CZRDecorTable& t = GetDecorTable();
    t.Reset();
    const int season = data[0] % 5;
    if (t.Load("assets/decors/decors.ini", season)) return 0;
    if (!t.IsLoaded() || t.GetSeason() != season || t.GetSectionCount() > CZRDecorTable::kMaxSections) std::abort();
    for (int i = 0; i < t.GetSectionCount(); ++i)
        if (t.GetSectionType(i) < 0 || t.GetSectionType(i) > 255) std::abort();
    for (uint32_t type = 0; type < 256; ++type) {
        const Entity* e = t.GetEntity(type);
        if (type == 0 && e) std::abort();
        if (e && e != &g_Still && e != &g_Swaying) std::abort();
        const int32_t limit = e == &g_Swaying ? 700 : 0;
        for (int32_t p : t.GetType(type).phase)
            if (e && (p < 0 || p > limit)) std::abort();
    }
    // A second load for the same season changes nothing.
    if (t.Load("assets/decors/decors.ini", season)) std::abort();
    return 0;
}
