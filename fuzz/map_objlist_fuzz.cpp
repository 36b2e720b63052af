// "map.obj.xml" over arbitrary bytes, read into the fuzz world's map with the game's settlements:
// objects of the known classes (and unknown ones), settlement records, groups and named objects.
// Whatever was read is written back with the object list writer, and then everything is deleted
// again so that the next input starts on an empty map.
#include "engine/files/mem_file.h"
#include "fuzz_world.h"
#include "game/buildings/settlement_services.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/objects/map_obj.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Settlements first (they take their buildings), then every map object by handle: objects read
// with a position off the map stand in no slot.
void DeleteEverything(CZRMap& map) {
    for (int32_t i = 0; i < map.GetSettlementCount(); ++i) map.DeleteSettlement(i);
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
        auto* ho = static_cast<CHandleObject*>(GetHandleObject(h));
        if (CZRMapObj* o = ho ? ZrCast<CZRMapObj>(ho) : nullptr) {
            o->KillAllThreads();
            delete o;
        }
    }
    ReleaseNameRegistries();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SetupFuzzWorld()) return 0;
    static const bool services = [] {
        GetWorld().SetMapServices(&GetGameMapServices());
        return true;
    }();
    (void)services;
    CZRMap& map = FuzzWorldMap();
    SetCurrentMap(&map);
    CZRThreadManager scheduler(64, 8);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    {
        CZRMapFiles files(map);
        files.ReadMapObjXMLBuffer(reinterpret_cast<const char*>(data), size);
        CGrowableMemFile out;
        if (files.WriteMapObjXML(&out)) std::abort();
    }
    DeleteEverything(map);
    SetGameSchedulers(nullptr, nullptr, nullptr);
    SetCurrentMap(nullptr);
    ResetHandleTable();
    return 0;
}
