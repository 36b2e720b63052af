// The reader of "data/formations.xml" over arbitrary documents: a load either fails and leaves no
// type, or every type it keeps has a name, proportions of at least 1, bonuses within 0 .. 1000,
// non-negative weights and known classes; the shape of every type must
// then be laid out for a few places without hanging.
#include "engine/core/log.h"
#include "fuzz_world.h"
#include "game/movement/formation.h"
#include "game/movement/formation_types.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SetDebugOutputSink([](const char*) {}), SetupFuzzWorld());
    if (!ready) return 0;
    CZRFCRegistry reg(GetSCRegistry());
    if (reg.LoadBuffer(reinterpret_cast<const char*>(data), size)) {
        if (reg.GetCount() != 0) std::abort();
        return 0;
    }
    if (reg.GetCount() == 0 || reg.GetDefaultName().empty()) std::abort();
    for (const auto& [name, type] : reg.GetTypes()) {
        if (name.empty() || name != type->name || type->width < 1 || type->height < 1) std::abort();
        for (int32_t b : {type->bonusAttack, type->bonusDefencePierce, type->bonusDefenceSlash, type->bonusRange})
            if (b < 0 || b > 1000) std::abort();
        for (const TFormationEntry& e : type->entries)
            if (!e.cls || e.centralBlock < 0 || e.frontLine < 0 || e.wings < 0) std::abort();
        std::vector<TFormPlace> storage(9);
        std::vector<TFormPlace*> places;
        for (auto& p : storage) places.push_back(&p);
        TFormLayoutState st;
        int32_t w = 0, f = 0;
        formation_layout::FrontLineLayout(places, *type, 10, 10, 20, st, &w, &f);
        formation_layout::WingLayout(places, *type, -w, f, 20, -1, st);
    }
    return 0;
}
