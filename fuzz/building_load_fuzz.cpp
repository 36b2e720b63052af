// Buildings, barracks, their fire points, fire and smoke read from arbitrary saved-game bytes.
// The three kinds point at each other (building -> points -> fire and smoke -> point ->
// building); whatever is read is then deleted once: parts owned by what was read go with their
// owners, everything else is deleted after every link to it is dropped.
#include "fuzz_loaded.h"
#include "game/buildings/barrack.h"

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
