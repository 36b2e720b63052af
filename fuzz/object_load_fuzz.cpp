// Map objects, script objects, units and their command queues and paths read from arbitrary
// saved-game bytes.
// Whatever is read is then deleted: objects own their commands and items exactly once, so
// every loaded object is freed once, whatever the bytes said.
#include "fuzz_world.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/movement/path.h"
#include "game/units/unit.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "scenario/item.h"
#include "session/game_state.h"

#include <algorithm>
#include <cstdint>
#include <memory>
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

    // Owned parts first, then everything else once.
    std::vector<CZRPersistent*> owned, maps, rest;
    for (CZRPersistent* p : s.LoadedObjects()) {
        CObject* o = PersistentAsObject(p);
        if (auto* so = ZrCast<CZRScriptObj>(o)) {
            for (int32_t i = 0; i < so->GetCmdCount(); ++i) owned.push_back(so->GetCommand(i));
            for (int32_t i = 0; i < so->GetItemCount(); ++i) owned.push_back(so->GetItem(i));
        }
        if (auto* u = ZrCast<CZRUnit>(o); u && u->GetPath()) owned.push_back(u->GetPath());
        if (ZrCast<CZRMapObj>(o)) maps.push_back(p);
        else rest.push_back(p);
    }
    for (CZRPersistent* p : maps) delete p;
    for (CZRPersistent* p : rest)
        if (std::find(owned.begin(), owned.end(), p) == owned.end()) delete p;

    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
    ResetGameState();
    ResetHandleTable();
    return 0;
}
