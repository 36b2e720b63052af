// Path objects (retrying, cooperative and step paths, destination locks, the tile path finder)
// read from arbitrary saved-game bytes, then walked a few steps on an empty map.
// Ownership follows the objects: a unit owns its path, a retrying path its inner path and lock,
// a cooperative path its step path; everything else loaded is deleted once here.
#include "fuzz_loaded.h"

#include "game/world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadScope scope;
    if (!scope.Ready()) return 0;
    auto s = FuzzLoadScope::Stream(data, size);
    CZRPath* path = nullptr;
    const ErrName err = PersistCatch([&] { PersistObjPtr(path, *s, "path"); });
    GetWorld().State().loading = false;

    if (!err && path && !FuzzOwnedParts(s->LoadedObjects()).count(path)) {
        // Walk the loaded path a little: every step it gives must be a point it can name.
        TPoint pt{};
        uint32_t time = 400;
        for (int i = 0; i < 64 && path->NextStep(&pt, &time); ++i) path->StepDone();
        path->GetRemaining();
        path->GetStepPath();
    }
    FuzzDeleteLoaded(s->LoadedObjects());
    return 0;
}
