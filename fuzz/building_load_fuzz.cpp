// Buildings, barracks, their fire points, fire and smoke read from arbitrary saved-game bytes.
// The three kinds point at each other (building -> points -> fire and smoke -> point ->
// building); whatever is read is then deleted once: parts owned by what was read go with their
// owners, everything else is deleted after every link to it is dropped.
#include "fuzz_world.h"
#include "game/buildings/barrack.h"
#include "game/buildings/building.h"
#include "game/buildings/fire_smoke.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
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

    std::set<CZRPersistent*> owned;
    std::vector<CZRFireSmokePoint*> points;
    for (CZRPersistent* p : s.LoadedObjects()) {
        CObject* o = PersistentAsObject(p);
        if (auto* so = ZrCast<CZRScriptObj>(o)) {
            for (int32_t i = 0; i < so->GetCmdCount(); ++i) owned.insert(so->GetCommand(i));
            for (int32_t i = 0; i < so->GetItemCount(); ++i) owned.insert(so->GetItem(i));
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
    // Loose fire and smoke first (while the points they may name still live), then buildings
    // (with their points, fire and smoke), then loose points, then the rest.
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
    pass([](CObject* o) { return ZrCast<CZRBuilding>(o) != nullptr; });
    pass([](CObject* o) { return ZrCast<CZRFireSmokePoint>(o) != nullptr; });
    pass([](CObject*) { return true; });

    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
    ResetGameState();
    ResetHandleTable();
    return 0;
}
