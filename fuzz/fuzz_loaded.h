// fuzz_loaded.h -- what the object-loading fuzz targets do around one input: the world they load
// into, and deleting everything a load made exactly once.
//
// A load can make objects that own others: a script object its commands and items, a unit its
// path, a cooperative or retrying path its inner path (and the retrying path its destination
// lock), a building its fire points, a fire point its fire and smoke, a sequence manager its
// sequences, a ship its passengers' holder, a catapult ball its shadow, a settlement its holder and store (and the buildings that name it, when it deletes
// its buildings), a holder the units that name it. Those parts go with their owners; the loaders
// refuse a part named by two owners, so every object has at most one. A store's supply links are
// part of the store itself.
#pragma once

#include "fuzz_world.h"
#include "game/buildings/building.h"
#include "game/buildings/fire_smoke.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_retry.h"
#include "game/movement/step_path.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/units/projectile.h"
#include "game/units/ship.h"
#include "game/units/unit.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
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

// The per-input world: fresh handles and game state, the shared map as the current map, a
// scheduler, and the load flag set. Everything is undone when it goes.
class FuzzLoadScope {
public:
    FuzzLoadScope() : m_Scheduler(64, 8) {
        ResetHandleTable();
        GetWorld().ResetState();
        m_Ready = SetupFuzzWorld();
        if (!m_Ready) return;
        SetCurrentMap(&FuzzWorldMap());
        SetGameSchedulers(&m_Scheduler, nullptr, nullptr);
        GetWorld().State().loading = true;
    }
    ~FuzzLoadScope() {
        SetGameSchedulers(nullptr, nullptr, nullptr);
        SetCurrentMap(nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    FuzzLoadScope(const FuzzLoadScope&) = delete;
    FuzzLoadScope& operator=(const FuzzLoadScope&) = delete;

    bool Ready() const { return m_Ready; }

    // A load stream over the input's bytes.
    static std::unique_ptr<CZRPersistStreamLoad> Stream(const uint8_t* data, size_t size) {
        auto s = std::make_unique<CZRPersistStreamLoad>();
        s->AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
        return s;
    }

private:
    CZRThreadManager m_Scheduler;
    bool m_Ready = false;
};

// The loaded objects that another loaded object owns.
inline std::set<CZRPersistent*> FuzzOwnedParts(const std::vector<CZRPersistent*>& loaded) {
    std::set<CZRPersistent*> owned;
    for (CZRPersistent* p : loaded) {
        CObject* o = PersistentAsObject(p);
        if (auto* so = ZrCast<CZRScriptObj>(o)) {
            for (int32_t i = 0; i < so->GetCmdCount(); ++i) owned.insert(so->GetCommand(i));
            for (int32_t i = 0; i < so->GetItemCount(); ++i) owned.insert(so->GetItem(i));
        }
        if (auto* u = ZrCast<CZRUnit>(o); u && u->GetPath()) owned.insert(u->GetPath());
        if (auto* ship = ZrCast<CZRShip>(o))
            if (CZRHolder* h = ship->GetBoardHolder(); h && h->GetShipHandle() == ship->GetHandle()) owned.insert(h);
        if (auto* ball = ZrCast<CZRCatapultShot>(o))
            if (CZRMapObj* shadow = ball->OwnedShadow()) owned.insert(shadow);
        if (auto* c = ZrCast<CZRPathCoop>(o); c && c->GetInner()) owned.insert(c->GetInner());
        if (auto* r = ZrCast<CZRPathRetry>(o)) {
            if (r->GetInner()) owned.insert(r->GetInner());
            if (r->GetDestLock()) owned.insert(r->GetDestLock());
        }
        if (auto* b = ZrCast<CZRBuilding>(o))
            for (CZRFireSmokePoint* fp : b->GetFireSmokes())
                if (fp->GetBuilding() == b) owned.insert(fp);
        if (auto* m = ZrCast<CZRSequenceManager>(o))
            for (const CZRSequence* q : m->GetOwnedSequences()) owned.insert(const_cast<CZRSequence*>(q));
        if (auto* fp = ZrCast<CZRFireSmokePoint>(o))
            for (CZRFireSmoke* f : {fp->GetFire(), fp->GetSmoke()})
                if (f && f->GetOwner() == fp) owned.insert(f);
        if (auto* s = ZrCast<CZRSettlement>(o)) {
            if (CZRHolder* h = s->GetHolderObject(); h && h->GetSettlementHandle() == s->GetHandle()) owned.insert(h);
            if (CZRWarehouse* w = s->GetWarehouse(); w && w->GetSettlementHandle() == s->GetHandle()) owned.insert(w);
            if (s->deletebuildings)
                for (uint16_t handle : s->GetBuildings())
                    if (CZRBuilding* b = FindBuilding(handle); b && b->GetSettlementHandle() == s->GetHandle())
                        owned.insert(b);
        }
        if (auto* h = ZrCast<CZRHolder>(o))
            for (uint16_t handle : h->GetUnitHandles())
                if (CZRUnit* u = FindUnit(handle); u && u->GetHolderHandle() == h->GetHandle()) owned.insert(u);
    }
    return owned;
}

// Deletes every loaded object once: loose fire and smoke first (while the points that may name
// them still live), then loose paths (before the units they may name), then map objects
// (buildings with their points, units with their paths), then loose points, then the rest.
inline void FuzzDeleteLoaded(const std::vector<CZRPersistent*>& loaded) {
    std::set<CZRPersistent*> done = FuzzOwnedParts(loaded);
    std::vector<CZRFireSmokePoint*> points;
    for (CZRPersistent* p : loaded)
        if (auto* fp = ZrCast<CZRFireSmokePoint>(PersistentAsObject(p))) points.push_back(fp);
    auto pass = [&](auto kind) {
        for (CZRPersistent* p : loaded) {
            if (done.count(p) || !kind(PersistentAsObject(p))) continue;
            if (auto* f = ZrCast<CZRFireSmoke>(PersistentAsObject(p)))
                for (CZRFireSmokePoint* fp : points) fp->Forget(f);
            done.insert(p);
            delete p;
        }
    };
    pass([](CObject* o) { return ZrCast<CZRFireSmoke>(o) != nullptr; });
    pass([](CObject* o) { return ZrCast<CZRPath>(o) != nullptr; });
    pass([](CObject* o) { return ZrCast<CZRMapObj>(o) != nullptr; });
    pass([](CObject* o) { return ZrCast<CZRFireSmokePoint>(o) != nullptr; });
    pass([](CObject*) { return true; });
}
