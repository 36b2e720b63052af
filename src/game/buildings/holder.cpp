#include "game/buildings/holder.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream.h"
#include "script/script_value.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRHolder, CHandleObject, "CZRHolder")

namespace holder_detail {

// The game's holders, kept in the world.
struct THolders {
    std::vector<uint16_t> handles;
};

std::vector<uint16_t>& AllHolders() {
    std::unique_ptr<THolders>& all = GetWorld().Part<THolders>();
    if (!all) all = std::make_unique<THolders>();
    return all->handles;
}

// The population's repair base and whether it was read, kept by the world until its reset.
struct TRepairBase {
    int32_t base = -1;
    bool read = false;
};

TRepairBase& KeptRepairBase() {
    std::unique_ptr<TRepairBase>& kept = GetWorld().Part<TRepairBase>();
    if (!kept) kept = std::make_unique<TRepairBase>();
    return *kept;
}

int32_t& RepairBase() { return KeptRepairBase().base; }
bool& RepairBaseRead() { return KeptRepairBase().read; }

IZRUnitHolder* ResolveHolder(uint16_t handle) { return FindHolder(handle); }

int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }

}  // namespace holder_detail

const std::vector<uint16_t>& GetAllHolders() { return holder_detail::AllHolders(); }

CZRHolder* FindHolder(uint16_t handle) {
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRHolder>(static_cast<CHandleObject*>(entry)) : nullptr;
}

int32_t GetPopulationRepairBase() { return holder_detail::RepairBase(); }

void SetPopulationRepairBase(int32_t value) {
    holder_detail::RepairBase() = value;
    holder_detail::RepairBaseRead() = true;
}

void ResetHolderConstants() {
    holder_detail::RepairBase() = -1;
    holder_detail::RepairBaseRead() = false;
}

void InstallHolderResolver() { GetWorld().Hooks().unitHolder = holder_detail::ResolveHolder; }

// Construction and destruction.

CZRHolder::CZRHolder() { List.SetOwned(true); }

CZRHolder::CZRHolder(uint16_t settlement, int32_t capacity, bool shared) : Settlement(settlement), MaxUnits(capacity) {
    List.SetOwned(true);
    void* self = static_cast<CHandleObject*>(this);
    m_Handle = static_cast<uint16_t>(shared ? AllocSyncHandle(self) : AllocAsyncHandle(self));
    Enlist();
}

CZRHolder::~CZRHolder() {
    // Each unit forgets its holder first, so its erase does not come back here.
    std::deque<uint16_t> inside = List.Handles();
    List.Handles().clear();
    Units = 0;
    for (uint16_t h : inside)
        if (CZRUnit* u = FindUnit(h); u && u->GetHolderHandle() == m_Handle) {
            u->SetHolderHandle(0xFFFF);
            u->Erase();
        }
    auto& all = holder_detail::AllHolders();
    if (m_Handle != 0xFFFF) all.erase(std::remove(all.begin(), all.end(), m_Handle), all.end());
}

void CZRHolder::Enlist() {
    if (m_Handle == 0xFFFF) return;
    auto& all = holder_detail::AllHolders();
    if (std::find(all.begin(), all.end(), m_Handle) == all.end()) all.push_back(m_Handle);
}

void CZRHolder::ReadConstants() {
    if (holder_detail::RepairBaseRead()) return;
    holder_detail::RepairBaseRead() = true;
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni("data/zrConst.ini", &err);
    if (!err) ini->GetInt("GamePlay", "PopulationRepairBase", &holder_detail::RepairBase());
    if (holder_detail::RepairBase() < 0) ObjectLog("Invalid Parameter Value : PopulationRepairBase");
}

// Units.

IZRHolderSettlement* CZRHolder::GetHolderSettlement() { return FindSettlement(Settlement); }

CZRMapObj* CZRHolder::GetShip() const { return Ship == 0xFFFF ? nullptr : ResolveObjRef({Ship, 0}); }

CZRUnit* CZRHolder::GetUnitAt(int32_t index) const {
    const auto& h = List.Handles();
    if (index < 0 || static_cast<size_t>(index) >= h.size()) return nullptr;
    return FindUnit(h[static_cast<size_t>(index)]);
}

bool CZRHolder::AddUnit(uint16_t unit, bool force) {
    if (List.Contains(unit)) return true;
    if (Units >= MaxUnits && !force) return false;
    if (CZRSettlement* s = FindSettlement(Settlement)) s->OnUnitEntered(unit);
    List.Handles().push_back(unit);
    Units = static_cast<int32_t>(List.Handles().size());
    return true;
}

void CZRHolder::RemoveUnit(uint16_t unit) {
    if (List.RemoveFirst(unit)) Units = static_cast<int32_t>(List.Handles().size());
    // The settlement hears of it even when the unit was not inside.
    if (CZRSettlement* s = FindSettlement(Settlement)) s->OnUnitLeft(unit);
}

int32_t CZRHolder::GetRepairAmount() {
    int64_t sum = 0;
    for (uint16_t h : List.Handles())
        if (CZRUnit* u = FindUnit(h)) sum += u->GetRepairRate();
    if (CZRSettlement* s = FindSettlement(Settlement)) {
        sum += static_cast<int64_t>(s->GetPopulation()) * GetPopulationRepairBase();
        if (CZRBuilding* c = s->GetCentralBuilding(); c && c->GetScriptClass())
            sum += holder_detail::ClassInt(c->GetScriptClass()->m_repair_rate);
    }
    // A negative base may push the sum below 0: nothing to repair with, not a huge root.
    if (sum <= 0) return 0;
    return static_cast<int32_t>(ISqrt(static_cast<uint32_t>(std::min<int64_t>(sum, UINT32_MAX))));
}

// Saved form.

void CZRHolder::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Holder");
    CHandleObject::Persist(stream);
    stream.PersistHandle(Settlement, "settlement");
    stream.PersistHandle(Ship, "ship");
    stream.PersistInt(MaxUnits, "maxunits");
    stream.PersistInt(Units, "units");
    stream.PersistInt(MaxHealth, "maxhealth");
    stream.PersistInt(Health, "health");
    if (!stream.IsLoading) {
        stream.PersistEmbedded(List, "unitlist");
        for (uint16_t h : List.Handles()) {
            CZRUnit* u = FindUnit(h);
            PersistObjPtr(u, stream, "unit");
        }
        return;
    }
    // A holder is loaded into an empty object: units it held before are not its own any more.
    List.Handles().clear();
    stream.PersistEmbedded(List, "unitlist");
    List.SetOwned(true);
    const std::deque<uint16_t> listed = List.Handles();
    List.Handles().clear();
    Units = 0;
    Enlist();
    // A game loaded into a fresh run has not read the constant yet.
    ReadConstants();
    for (uint16_t h : listed) {
        CZRUnit* u = nullptr;
        PersistObjPtr(u, stream, "unit");
        if (!u) continue;
        // A unit is listed once, under its own handle, and names this holder; anything else
        // would give the unit two owners.
        if (u->GetHandle() != h || u->GetHolderHandle() != m_Handle || List.Contains(h))
            throw CZRPersistException(ERR_INVALIDFORMAT);
        List.Handles().push_back(h);
        Units = static_cast<int32_t>(List.Handles().size());
    }
}

// The stand-in for a unit's own entry.

bool PutUnitInHolder(CZRUnit* unit, uint16_t holder, bool force) {
    return unit && unit->EnterHolder(holder, force) != 0;
}
