// Path objects (retrying, cooperative and step paths, destination locks, the tile path finder)
// read from arbitrary saved-game bytes, then walked a few steps on an empty map.
// Ownership follows the objects: a unit owns its path, a retrying path its inner path and lock,
// a cooperative path its step path; everything else loaded is deleted once here.
#include "fuzz_world.h"
#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_retry.h"
#include "game/movement/step_path.h"
#include "game/units/unit.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "session/game_state.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetHandleTable();
    ResetGameState();
    if (!SetupFuzzWorld()) return 0;
    SetCurrentMap(&FuzzWorldMap());
    CZRThreadManager scheduler(64, 8);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    GetGameState().loading = true;

    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    CZRPath* path = nullptr;
    const ErrName err = PersistCatch([&] { PersistObjPtr(path, s, "path"); });
    GetGameState().loading = false;

    std::set<CZRPersistent*> owned;
    std::vector<CZRPersistent*> units, others;
    for (CZRPersistent* p : s.LoadedObjects()) {
        CObject* o = PersistentAsObject(p);
        if (auto* u = ZrCast<CZRUnit>(o)) {
            if (u->GetPath()) owned.insert(u->GetPath());
            units.push_back(p);
            continue;
        }
        if (auto* c = ZrCast<CZRPathCoop>(o); c && c->GetInner()) owned.insert(c->GetInner());
        if (auto* r = ZrCast<CZRPathRetry>(o)) {
            if (r->GetInner()) owned.insert(r->GetInner());
            if (r->GetDestLock()) owned.insert(r->GetDestLock());
        }
        others.push_back(p);
    }
    if (!err && path && !owned.count(path)) {
        // Walk the loaded path a little: every step it gives must be a point it can name.
        TPoint pt{};
        uint32_t time = 400;
        for (int i = 0; i < 64 && path->NextStep(&pt, &time); ++i) path->StepDone();
        path->GetRemaining();
        path->GetStepPath();
    }
    for (CZRPersistent* p : others)
        if (!owned.count(p)) delete p;
    for (CZRPersistent* p : units) delete p;

    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
    ResetGameState();
    ResetHandleTable();
    return 0;
}
