// An items file ("data/items.xml", "itemsCustom.xml") read from a real file through the file
// layer, with the script engine set up so that use scripts compile: every type read has a number
// in order, a target kind of the four, and a compiled flag only with a script. Written back and
// read again it gives the same types.
#include "fuzz_files.h"
#include "game/objects/item_type.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        std::filesystem::create_directories(FuzzScratchFolder() / "out");
        return SetupScriptEngine(nullptr) == nullptr;
    }();
    if (!ready) std::abort();
    WriteFuzzFile("data/items.xml", data, size);

    CZRItemRegistry registry;
    registry.Load("data/items.xml");
    for (int32_t i = 0; i < registry.GetTypeCount(); ++i) {
        const CZRItemType* t = registry.GetType(i);
        if (t->number != i + 1) std::abort();
        if (t->scripttarget < kItemTargetNone || t->scripttarget > kItemTargetInvalid) std::abort();
        if (t->compiled && (t->usescript.empty() || t->scripttarget == kItemTargetInvalid)) std::abort();
    }
    if (registry.Save("out/items.xml") == nullptr) {
        CZRItemRegistry again;
        if (again.Load("out/items.xml") != nullptr) std::abort();
        if (again.GetTypeCount() != registry.GetTypeCount()) std::abort();
        for (int32_t i = 0; i < registry.GetTypeCount(); ++i)
            if (!again.GetType(i)->SameDefinition(*registry.GetType(i))) std::abort();
    }
    return 0;
}
