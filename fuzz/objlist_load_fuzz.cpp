// Object lists read from arbitrary saved-game bytes: a list on its own, a script value's list
// (the ObjList persist handler), and the store bin with the objects it names. The first byte
// chooses which. Everything read is freed once afterwards, owned parts with their owners.
#include "fuzz_loaded.h"
#include "fuzz_world.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/objects/store_bin.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "game/objects/item.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void LoadStoreBin(CZRPersistStreamLoad& s) {
    SetCurrentMap(&FuzzWorldMap());
    CZRThreadManager scheduler(64, 8);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    GetWorld().State().loading = true;
    PersistCatch([&] { StoreBinPersist(s); });
    ResetStoreBin();
    FuzzDeleteLoaded(s.LoadedObjects());
    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ResetHandleTable();
    GetWorld().ResetState();
    ResetObjLists();
    if (!SetupFuzzWorld()) return 0;

    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
    switch (data[0] % 3) {
    case 0: {
        ObjList list;
        PersistCatch([&] { list.Persist(s); });
        break;
    }
    case 1: {
        // A frame holding one ObjList value that names a saved list.
        uint8_t frame[32] = {};
        CScriptStack st;
        st.base = frame;
        st.size = sizeof frame;
        st.sp = kObjListValueSize;
        StoreLE16(frame, 0xFFFF);
        ScriptPersistHandler h = GetScriptEngine().PersistHandler(kTypeObjList);
        if (h) PersistCatch([&] {
                if (ErrName e = h(st, kObjListValueSize, s)) throw CZRPersistException(e);
            });
        if (ObjList* l = ResolveObjListRef(LoadObjListValue(frame))) l->Release();
        break;
    }
    default:
        LoadStoreBin(s);
        break;
    }
    ResetObjLists();
    ResetHandleTable();
    return 0;
}
