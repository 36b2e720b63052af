// The reader of "data/commands.xml" over arbitrary documents: the descriptions, their texts and
// the per-class lists must come out whole, and every description must be found by its index.
#include "engine/core/log.h"
#include "game/objects/cmd_registry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;
    CCmdRegistry reg;
    if (reg.RegisterCmdsFromBuffer(reinterpret_cast<const char*>(data), size)) return 0;
    for (int32_t i = 0; i < reg.GetDescCount(); ++i) {
        CCmdDesc* d = reg.GetDesc(i);
        if (!d || d->GetIndex() != i) std::abort();
        if (reg.FindDescIndex(d->GetName().c_str()) > i) std::abort();
        if (d->mod > 2) std::abort();
    }
    for (const auto& [cls, modes] : reg.GetCmdListInfo())
        for (const auto& [index, mode] : modes)
            if (!reg.GetDesc(index) || mode > 2) std::abort();
    return 0;
}
