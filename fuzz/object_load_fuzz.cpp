// Map objects, script objects, units and their command queues and paths read from arbitrary
// saved-game bytes.
// Whatever is read is then deleted: every part has at most one owner, so every loaded object is
// freed once, whatever the bytes said.
#include "fuzz_loaded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadScope scope;
    if (!scope.Ready()) return 0;
    auto s = FuzzLoadScope::Stream(data, size);
    PersistCatch([&] {
        for (int i = 0; i < 4; ++i) s->PersistObject(nullptr, "obj", 0);
    });
    FuzzDeleteLoaded(s->LoadedObjects());
    return 0;
}
