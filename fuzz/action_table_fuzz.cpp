// The reader of "data/zrAction.xml" over arbitrary documents: a load either fails, leaving an
// empty table that is not loaded, or keeps only entries with a known action and a key that the
// lookup finds again (a character entry by its character, a virtual key by its code).
#include "engine/core/log.h"
#include "engine/graphics/event_codes.h"
#include "ingame/action_table.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SetDebugOutputSink([](const char*) {}), true);
    (void)ready;
    CZRActionTable table;
    if (table.LoadBuffer(reinterpret_cast<const char*>(data), size)) {
        if (table.IsLoaded() || table.Count() != 0) std::abort();
        return 0;
    }
    if (!table.IsLoaded()) std::abort();
    for (const CZRActionTable::TEntry& e : table.Entries()) {
        if (!ActionName(e.action)) std::abort();
        const uint32_t mods = e.modifiers & ~kActCharEntry;
        if (mods & ~(kActModCtrl | kActModAlt | kActModShift)) std::abort();
        const bool isChar = (e.modifiers & kActCharEntry) != 0;
        const int32_t found = isChar ? table.LookupKey(EV_KEYUP, 0, e.key, mods) : table.LookupKey(EV_KEYUP, e.key, 0, mods);
        if (found != e.action || table.LookupKey(EV_KEYDOWN, e.key, e.key, mods) != 0) std::abort();
    }
    return 0;
}
