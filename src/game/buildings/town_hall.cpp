/*
 * Decides whether a settlement's store is supplying a friendly one, vetoes the tribute commands by
 * that answer, and carries the inn slot through map files and saved games. The tribute test walks
 * from the building to its settlement, its warehouse and the supply target, then up to the
 * target's settlement; a missing link on the way means no tribute. The last function registers the
 * factories through which this class and four related ones are created by id.
 */
#include "game/buildings/town_hall.h"

#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/inn.h"
#include "game/buildings/outpost.h"
#include "game/buildings/player_bonus.h"
#include "game/buildings/settlement.h"
#include "game/buildings/tavern.h"
#include "game/buildings/teleport.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/script_class.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <new>

ZR_IMPLEMENT_CLASS(CZRTownHall, CZRBuilding, "CZRTownHall")

namespace town_hall_detail {

bool CommandNamed(uint32_t id, const char* name) {
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    const CCmdDesc* desc = reg ? reg->GetDesc(static_cast<int32_t>(id)) : nullptr;
    return desc && desc->GetName() == name;
}

}  // namespace town_hall_detail

bool IsTributeRunning(const CZRBuilding* building) {
    const CZRSettlement* own = building ? FindSettlement(building->GetSettlementHandle()) : nullptr;
    CZRWarehouse* store = own ? own->GetWarehouse() : nullptr;
    if (!store) return false;
    const CZRWarehouse* target = FindWarehouse(store->SupplyTarget().warehouse_handle);
    const CZRSettlement* other = target ? target->GetSettlement() : nullptr;
    if (!other) return false;
    const int32_t mine = own->GetPlayer(), theirs = other->GetPlayer();
    if (theirs == mine) return true;
    // The range check guards the index into players. It comes after the equality test, so two
    // settlements with the same out-of-range owner still count as one side.
    if (theirs < 0 || theirs >= kPlayerCount || mine < 0 || mine >= kPlayerCount) return false;
    // The relation is read from the receiver's side: when player 0 supplies player 2, player 2
    // must support player 0, and the reverse does not matter.
    return (GetWorld().State().players[theirs].GetRelation(mine) & kRelationSupport) != 0;
}

bool TributeSwitchDisables(const CZRBuilding* building, uint32_t id) {
    using town_hall_detail::CommandNamed;
    const bool tribute = CommandNamed(id, "tribute");
    if (!tribute && !CommandNamed(id, "stoptribute")) return false;
    // With a tribute running, "tribute" compares true with true and is disabled, while
    // "stoptribute" compares false with true and is left to the building. With none running the
    // two results swap.
    return tribute == IsTributeRunning(building);
}

std::string GetObjectRegistryName(uint16_t handle) {
    std::string found;
    bool seen = false;
    GetNamedObjRegistry().ForEachEntry([&](const std::string& name, CZRAQuery* query) {
        auto* group = ZrCast<CZRGroupQuery>(query);
        // The first group holding the handle wins. The return leaves only this callback, so seen
        // makes the later entries do nothing.
        if (seen || !group) return;
        for (uint16_t h : group->Handles())
            if (h == handle) {
                found = name;
                seen = true;
                return;
            }
    });
    return found;
}

bool CZRTownHall::IsInn() const { return ScriptClass && ScriptClass->IsHeirOf("Inn"); }

void CZRTownHall::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "townhall");
    CZRBuilding::Persist(stream);
    stream.PersistInt(data, "data");
    stream.PersistInt(busy, "busy");
    // Only a loaded inn with a slot is checked; saving, and other classes, keep data as it is.
    if (!stream.IsLoading || data == -1 || !IsInn()) return;
    // The record must still be this inn's: same slot in use, same name, same map.
    const std::string path = GetInnPath(data);
    // The empty path is tested first, so the record is not read without one. The name comes from
    // the registry as it stands at this moment of loading.
    if (path.empty() || GetInnName(path) != GetObjectRegistryName(static_cast<uint16_t>(GetHandle())) ||
        GetInnMapFolder(path) != GetInnGameMapName())
        data = -1;
}

CZRMapObj* CZRTownHall::Clone() {
    auto* o = new CZRTownHall(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

void CZRTownHall::ReadMapProps(const TXMLElement* e) {
    CZRBuilding::ReadMapProps(e);
    // Reset first, so a record without a convertible "data" attribute leaves no earlier slot
    // behind.
    data = -1;
    for (uint32_t i = 0; e && i < e->attributeCount; ++i)
        if (!StrCompareNoCase(e->attributes[i].name, "data")) {
            int32_t v = 0;
            if (!XMLAttrToInt(e->attributes[i].value, &v)) data = v;
        }
}

ErrName CZRTownHall::WriteMapProps(CFile* writer) {
    // Written even when it is -1, and ahead of the building's own attributes.
    const std::string text = "\r\n\tdata=\"" + EscapeXMLText(std::to_string(data).c_str()) + "\"";
    if (ErrName err = writer->Write(text.data(), static_cast<uint32_t>(text.size()))) return err;
    return CZRBuilding::WriteMapProps(writer);
}

bool CZRTownHall::IsCmdEnabled(uint32_t id) {
    const bool tributary = ScriptClass && (ScriptClass->IsHeirOf("BaseVillage") || ScriptClass->IsHeirOf("BaseShipyard"));
    if (tributary && GetDamageState() != kBuildingBroken && TributeSwitchDisables(this, id)) return false;
    return CZRBuilding::IsCmdEnabled(id);
}

// The numbers are the class ids of the saved form, so changing one breaks existing saves. Each
// factory uses the default constructor, and a failed allocation gives null instead of an
// exception.
void RegisterTownHallClasses(CZRClassRegistry& registry) {
    registry.Register(24, CZROutpost::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZROutpost); });
    registry.Register(28, CZRTownHall::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRTownHall); });
    registry.Register(58, CZRTavern::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRTavern); });
    registry.Register(59, CZRTeleport::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRTeleport); });
    registry.Register(81, CZRPlayerBonus::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRPlayerBonus); });
}
