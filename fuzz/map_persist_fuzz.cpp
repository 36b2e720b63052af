// The map's saved form (section "Map" with the exploration, terrain, grids, sequence
// manager, slots and settlements) read from arbitrary bytes into a 1024 x 1024 map. Whatever is
// read is freed exactly once: the map owns the objects in its slots, its settlements and its
// sequence manager (which owns its sequences); everything else the stream made is freed here.
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"
#include "game/objects/item.h"
#include "game/map/sequence_manager.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

void AddParts(CZRPersistent* p, std::set<const void*>* parts) {
    if (auto* so = ZrCast<CZRScriptObj>(PersistentAsObject(p))) {
        for (int32_t i = 0; i < so->GetCmdCount(); ++i) parts->insert(so->GetCommand(i));
        for (int32_t i = 0; i < so->GetItemCount(); ++i) parts->insert(so->GetItem(i));
    }
    if (auto* m = ZrCast<CZRSequenceManager>(PersistentAsObject(p)))
        for (const CZRSequence* q : m->GetOwnedSequences()) parts->insert(static_cast<const CZRPersistent*>(q));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetHandleTable();
    GetWorld().ResetState();
    ResetWorld();
    if (!GetClassRegistry()) RegisterPersistentClasses();
    CZRThreadManager scheduler(64, 8);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    GetWorld().SetMap(std::make_unique<CZRMap>(1024, 1024));
    CZRMap* map = GetCurrentMap();

    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    const ErrName err = PersistCatch([&] { map->Persist(s); });

    // What the map owns now, and the parts its objects own.
    std::set<const void*> owned, parts;
    for (int32_t r = 0; r < map->GetObjGrid().GetRows(); ++r)
        for (int32_t c = 0; c < CZRMap::kSlotsPerRow; ++c)
            for (CZRGridObj* g = map->GetObjGrid().GetCell(c, r)->first; g; g = g->NextInCell)
                owned.insert(static_cast<CZRPersistent*>(CZRMapObj::FromGrid(g)));
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (CZRSettlementBase* st = map->GetSettlement(i)) owned.insert(static_cast<CZRPersistent*>(st));
    if (CZRSequenceManager* m = map->GetSequenceManager()) {
        owned.insert(static_cast<CZRPersistent*>(m));
        for (const CZRSequence* q : m->GetOwnedSequences()) owned.insert(static_cast<const CZRPersistent*>(q));
    }
    for (CZRPersistent* p : s.LoadedObjects()) AddParts(p, &parts);

    // A map that read must save again.
    if (!err) {
        CZRPersistStreamSave save;
        save.AttachPort(std::make_unique<CZRMemPersistPort>());
        PersistCatch([&] { map->Persist(save); });
    }

    std::vector<CZRPersistent*> mapObjs, rest;
    for (CZRPersistent* p : s.LoadedObjects()) {
        if (owned.count(p) || parts.count(p)) continue;
        if (ZrCast<CZRMapObj>(PersistentAsObject(p))) mapObjs.push_back(p);
        else rest.push_back(p);
    }
    ResetWorld();  // the map and what it owns
    for (CZRPersistent* p : mapObjs) delete p;
    for (CZRPersistent* p : rest) delete p;

    SetGameSchedulers(nullptr, nullptr, nullptr);
    GetWorld().ResetState();
    ResetHandleTable();
    return 0;
}
