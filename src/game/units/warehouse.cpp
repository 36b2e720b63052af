/*
 * Keeps a settlement's gold and food, turns stock into loaded wagons and sends them along a supply
 * link. SendWagon checks the threshold and the target, lets CreateWagon move the load from the
 * stock into a wagon, then orders that wagon to the target's central building. Stores name each
 * other by handle and look the object up at the time of use, so each user must cope with null.
 * Persist writes and reads the fields in one fixed order, with the supplied list before the
 * position that depends on its length.
 */
#include "game/units/warehouse.h"

#include "engine/core/hash_ini.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/wagon.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "script/script_value.h"

#include <algorithm>
#include <climits>

ZR_IMPLEMENT_CLASS(CZRWarehouse, CHandleObject, "CZRWarehouse")

namespace warehouse_detail {

// kResourceNone, the default of a link, fails here too, so the two-element arrays are not indexed
// past their end.
bool ValidIndex(int32_t index) { return index == kResourceGold || index == kResourceFood; }

// A class that leaves max_load unset counts as carrying 0, which makes CreateWagon answer null.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }

}  // namespace warehouse_detail

CZRScriptClass* GetTraderClass() {
    CZRSCRegistry* reg = GetSCRegistry();
    return reg ? reg->FindClass("Trader") : nullptr;
}

CZRScriptClass* GetBoatClass() {
    CZRSCRegistry* reg = GetSCRegistry();
    return reg ? reg->FindClass("ShipS") : nullptr;
}

int32_t ReadMinResQtyToTransport() {
    // Keeps the largest int when the file does not load, which holds SendWagon back. Load answers
    // null on success.
    int32_t value = INT32_MAX;
    CHashIni ini(32, 128);
    if (ini.Load("data/zrConst.ini") == nullptr) ini.GetInt("GamePlay", "MinResQtyToTransport", &value);
    return value;
}

CZRWarehouse* FindWarehouse(uint16_t handle) {
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    // The table hands back a void pointer, so it must be read as the same CHandleObject pointer
    // the constructor registered. An object of another class under this handle gives null.
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRWarehouse>(static_cast<CHandleObject*>(entry)) : nullptr;
}

void CZRSupplyLink::Persist(CZRPersistStream& stream) {
    stream.PersistHandle(warehouse_handle, "warehouse_handle");
    stream.PersistInt(resource_type, "resource_type");
}

CZRWarehouse::CZRWarehouse(uint16_t settlement, int32_t maxGold, int32_t maxFood, int32_t gold, int32_t food)
    : settlement_handle(settlement), maximum{maxGold, maxFood}, current{gold, food} {
    // The cast to CHandleObject fixes the pointer value that FindWarehouse later casts back. The
    // wagon classes are not looked up here; CreateWagon finds them by name on each call.
    m_Handle = static_cast<uint16_t>(AllocSyncHandle(static_cast<CHandleObject*>(this)));
}

CZRWarehouse::~CZRWarehouse() = default;

CZRSettlement* CZRWarehouse::GetSettlement() const { return FindSettlement(settlement_handle); }

// Stock.

int32_t CZRWarehouse::GetResource(int32_t index) const {
    return warehouse_detail::ValidIndex(index) ? current[index] : 0;
}

int32_t CZRWarehouse::GetMaxResource(int32_t index) const {
    return warehouse_detail::ValidIndex(index) ? maximum[index] : 0;
}

void CZRWarehouse::SetResource(int32_t index, int32_t value) {
    if (warehouse_detail::ValidIndex(index)) current[index] = value;
}

// Leaves the stock as it is. With a stock of 800 and a new maximum of 500, the stock falls to 500
// at the next AddResource, even one of 0.
void CZRWarehouse::SetMaxResource(int32_t index, int32_t value) {
    if (warehouse_detail::ValidIndex(index)) maximum[index] = value;
}

// The sum is made in 64 bits so that two large values cannot overflow before the cut. With a
// maximum of 1000 and a stock of 900, adding 250 gives 1000 and 150 is lost.
void CZRWarehouse::AddResource(int32_t amount, int32_t index) {
    if (!warehouse_detail::ValidIndex(index)) return;
    const int64_t sum = static_cast<int64_t>(current[index]) + amount;
    current[index] = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(sum, maximum[index]), INT32_MIN, INT32_MAX));
}

int32_t CZRWarehouse::TakeResource(int32_t amount, int32_t index) {
    if (!warehouse_detail::ValidIndex(index) || amount <= 0) return 0;
    // Asking for 50 from a stock of 30 takes 30. The floor of 0 keeps a negative stock from being
    // raised by a take.
    const int32_t taken = std::max(0, std::min(amount, current[index]));
    current[index] -= taken;
    return taken;
}

// Wagons and supply.

CZRWagon* CZRWarehouse::CreateWagon(int32_t amount, int32_t index, bool boat) {
    if (!warehouse_detail::ValidIndex(index)) return nullptr;
    CZRScriptClass* cls = boat ? GetBoatClass() : GetTraderClass();
    if (!cls) return nullptr;
    // The load is the least of three values: a request of 500, a max_load of 200 and a stock of
    // 150 give 150.
    int32_t n = std::min(amount, warehouse_detail::ClassInt(cls->m_max_load));
    n = std::min(n, current[index]);
    if (n <= 0) return nullptr;
    CZRMapObj* obj = nullptr;
    // The registry needs no null check here, since cls was found in it.
    GetSCRegistry()->CreateInstance(cls->GetName().c_str(), &obj);
    auto* wagon = ZrCast<CZRWagon>(obj);
    if (!wagon) {
        // A class of another kind cannot carry a load: nothing is taken.
        delete obj;
        return nullptr;
    }
    // The stock is charged once the wagon exists, so the failures above cost nothing.
    current[index] -= n;
    wagon->SetType(index);
    wagon->SetAmount(n);
    CZRSettlement* s = GetSettlement();
    // Without a settlement the wagon is still answered, but it gets no player and no holder here.
    if (s) {
        wagon->SetPlayer(s->GetPlayer());
        PutUnitInHolder(wagon, s->GetHolderHandle(), true);
    }
    // Announced last, when load, player and holder have been set.
    GetWorld().Ports().unitServices.Get().AIObjectAdded(wagon);
    return wagon;
}

void CZRWarehouse::SendWagon(const CZRSupplyLink& link, bool boat) {
    const int32_t minimum = ReadMinResQtyToTransport();
    const int32_t index = link.resource_type;
    if (!warehouse_detail::ValidIndex(index) || current[index] < minimum) return;
    // The target is looked up before CreateWagon, so a vanished store does not cost any stock.
    CZRWarehouse* target = FindWarehouse(link.warehouse_handle);
    if (!target) return;
    // Asks for the whole stock; the class's max_load cuts it and the rest stays in the store. From
    // here on the load is in the wagon, whatever becomes of the order.
    CZRWagon* w = CreateWagon(current[index], index, boat);
    if (!w) return;
    CZRSettlement* ts = target->GetSettlement();
    CZRBuilding* central = ts ? ts->GetCentralBuilding() : nullptr;
    // A behaviour without "unload" leaves the wagon in the holder.
    if (!central) return;
    TCmdArgs args;
    args.target = static_cast<uint16_t>(central->GetHandle());
    // A command the wagon refuses is still owned here and must be deleted.
    if (CZRCmd* cmd = CZRCmd::Create(w, "unload", 2, args))
        if (!w->GiveCommand(cmd, true)) delete cmd;
}

// Keeps nextSupplied on the same node while entries vanish; i counts the entries kept so far. With
// three links and position 2, erasing the first gives position 1. Erasing the last one instead
// leaves two links and wraps the position to 0.
void CZRWarehouse::RemoveSupplied(const CZRWarehouse* warehouse, int32_t index) {
    if (!warehouse) return;
    const auto h = static_cast<uint16_t>(warehouse->GetHandle());
    size_t i = 0;
    for (auto it = supplied.begin(); it != supplied.end();) {
        if (it->warehouse_handle != h || it->resource_type != index) {
            ++it;
            ++i;
            continue;
        }
        it = supplied.erase(it);
        // The position moves to the next node; past the last node, to the first.
        if (i < nextSupplied) --nextSupplied;
        else if (i == nextSupplied && nextSupplied >= supplied.size()) nextSupplied = 0;
    }
    // Holds the position within 0 to size, where size stands for the list head.
    if (nextSupplied > supplied.size()) nextSupplied = supplied.size();
}

void CZRWarehouse::ResetSupply(int32_t) {
    preserve = 0;
    suspend = 0;
    GetWorld().Ports().buildingServices.Get().RebuildCommandList();
    supply.warehouse_handle = 0xFFFF;
    supplied.clear();
    nextSupplied = 0;
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    // Prunes this store from the supplied lists of the map's stores. A supply target elsewhere
    // that names this store is not touched here; the Send native ends it once the two players are
    // no longer allied.
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        CZRWarehouse* w = s ? s->GetWarehouse() : nullptr;
        if (!w) continue;
        w->RemoveSupplied(this, kResourceGold);
        w->RemoveSupplied(this, kResourceFood);
    }
}

// Saved form.

void CZRWarehouse::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Warehouse");
    CHandleObject::Persist(stream);
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistHandle(settlement_handle, "settlement_handle");
        stream.PersistInt(maximum[0], "max_gold");
        stream.PersistInt(maximum[1], "max_food");
        stream.PersistInt(current[0], "cur_gold");
        stream.PersistInt(current[1], "cur_food");
        stream.PersistInt(preserve, "preserve");
        stream.PersistInt(suspend, "suspend");
        stream.PersistInt(wagonbuildstart, "wagonbuildstart");
        stream.PersistInt(wagonbuildfinish, "wagonbuildfinish");
        stream.PersistInt(Boatbuildstart, "Boatbuildstart");
        stream.PersistInt(Boatbuildfinish, "Boatbuildfinish");
        supply.Persist(stream);
    }
    {
        CZRPersistSection list(stream, "supplied_list");
        int32_t count = static_cast<int32_t>(supplied.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            // Each link takes six bytes.
            CZRPersistPort* port = stream.GetPort();
            // Tested before the loop so that a damaged count cannot drive the reading. The product
            // is 64-bit and cannot overflow; a count of 100 needs 600 bytes left. Without a port
            // just the sign is checked.
            if (count < 0 || (port && static_cast<uint64_t>(count) * 6 > port->Remaining()))
                throw CZRPersistException(ERR_INVALIDFORMAT);
            supplied.clear();
            for (int32_t i = 0; i < count; ++i) {
                CZRPersistXMLSection obj(stream, "object");
                CZRSupplyLink link;
                stream.PersistEmbedded(link, "supplied_warehouse");
                supplied.push_back(link);
            }
        } else {
            for (CZRSupplyLink& link : supplied) {
                CZRPersistXMLSection obj(stream, "object");
                stream.PersistEmbedded(link, "supplied_warehouse");
            }
        }
    }
    {
        // Must follow the list, because the modulo uses its loaded size: index 5 with three links
        // becomes 5 % 4 = 1, and index 3 stays at the head.
        CZRPersistXMLSection next(stream, "next_supplied");
        int32_t index = static_cast<int32_t>(nextSupplied);
        stream.PersistInt(index, "index");
        // The position walks index steps from the first node round the ring of the nodes and
        // the list head.
        if (stream.IsLoading)
            nextSupplied = index <= 0 ? 0 : static_cast<size_t>(index) % (supplied.size() + 1);
    }
}
