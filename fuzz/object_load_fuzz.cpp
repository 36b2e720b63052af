// Map objects, script objects, units and their command queues and paths read from arbitrary
// saved-game bytes.
// Whatever is read is then deleted: every part has at most one owner, so every loaded object is
// freed once, whatever the bytes said.
#include "fuzz_world.h"
#include "game/buildings/building.h"
#include "game/buildings/fire_smoke.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path.h"
#include "game/movement/path_retry.h"
#include "game/movement/step_path.h"
#include "game/units/unit.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "scenario/item.h"
#include "session/game_state.h"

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
    PersistCatch([&] {
        for (int i = 0; i < 4; ++i) s.PersistObject(nullptr, "obj", 0);
    });

    // Parts owned by what was read go with their owners: commands and items with their script
    // object, a unit's path with the unit, a path's inner path and destination lock with the
    // path, a building's fire points with the building and a point's fire and smoke with the
    // point. Everything else is deleted once.
    std::set<CZRPersistent*> owned;
    std::vector<CZRFireSmokePoint*> points;
    for (CZRPersistent* p : s.LoadedObjects()) {
        CObject* o = PersistentAsObject(p);
        if (auto* so = ZrCast<CZRScriptObj>(o)) {
            for (int32_t i = 0; i < so->GetCmdCount(); ++i) owned.insert(so->GetCommand(i));
            for (int32_t i = 0; i < so->GetItemCount(); ++i) owned.insert(so->GetItem(i));
        }
        if (auto* u = ZrCast<CZRUnit>(o); u && u->GetPath()) owned.insert(u->GetPath());
        if (auto* c = ZrCast<CZRPathCoop>(o); c && c->GetInner()) owned.insert(c->GetInner());
        if (auto* r = ZrCast<CZRPathRetry>(o)) {
            if (r->GetInner()) owned.insert(r->GetInner());
            if (r->GetDestLock()) owned.insert(r->GetDestLock());
        }
        if (auto* b = ZrCast<CZRBuilding>(o))
            for (CZRFireSmokePoint* fp : b->GetFireSmokes())
                if (fp->GetBuilding() == b) owned.insert(fp);
        if (auto* fp = ZrCast<CZRFireSmokePoint>(o)) {
            points.push_back(fp);
            for (CZRFireSmoke* f : {fp->GetFire(), fp->GetSmoke()})
                if (f && f->GetOwner() == fp) owned.insert(f);
        }
    }
    // Loose fire and smoke first (while the points that may name them still live), then the
    // map objects (buildings with their points), then loose points, then the rest.
    auto pass = [&](auto kind) {
        for (CZRPersistent* p : s.LoadedObjects()) {
            if (owned.count(p) || !kind(PersistentAsObject(p))) continue;
            if (auto* f = ZrCast<CZRFireSmoke>(PersistentAsObject(p)))
                for (CZRFireSmokePoint* fp : points) fp->Forget(f);
            owned.insert(p);
            delete p;
        }
    };
    pass([](CObject* o) { return ZrCast<CZRFireSmoke>(o) != nullptr; });
    pass([](CObject* o) { return ZrCast<CZRMapObj>(o) != nullptr; });
    pass([](CObject* o) { return ZrCast<CZRFireSmokePoint>(o) != nullptr; });
    pass([](CObject*) { return true; });

    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
    ResetGameState();
    ResetHandleTable();
    return 0;
}
