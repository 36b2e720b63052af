/*
 * Lists the script objects of a class that belong to a named settlement: one query kind covers
 * units in or around it, the other its buildings. Both keep the settlement and the class as names
 * and look them up again at each refresh, so no pointer to either is held between refreshes.
 * FindOrCreate returns a listed instance with the same key or lists and starts a new one, and the
 * destructor takes it off that list. Refresh turns the settlement's handles into script objects,
 * filters them by class and appends the matches to m_List.
 */
#include "game/queries/settlement_query.h"

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/query_kind_list.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "script/script_value.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRUnitsInSettlementQuery, CZRComplexQuery, "CZRUnitsInSettlementQuery")
ZR_IMPLEMENT_CLASS(CZRBuildingsInSettlementQuery, CZRComplexQuery, "CZRBuildingsInSettlementQuery")

namespace settlement_query_detail {

// Tests one closed range, so it holds only while these two constants are the lowest and the
// highest selector. FindOrCreate and Persist both depend on it.
bool IsWhichUnits(int32_t which) { return which >= kUnitsInSettlement && which <= kUnitsGuardingSettlement; }

// The first settlement of the current map's table with exactly that name, or null.
CZRSettlement* FindSettlementByName(const std::string& name) {
    // Without a current map the answer is null, which callers treat as a settlement that was not
    // found. Table entries that do not cast to a settlement are skipped.
    CZRMap* map = GetCurrentMap();
    if (!map) return nullptr;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i));
        if (s && s->name == name) return s;
    }
    return nullptr;
}

CZRScriptClass* FindScriptClass(const std::string& name) {
    CZRSCRegistry* registry = GetSCRegistry();
    return registry ? registry->FindClass(name.c_str()) : nullptr;
}

// The script object of the handle, or null.
CZRScriptObj* ScriptObjOf(uint16_t handle) {
    // A frame registered for script references is no object.
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    // The table hands back an untyped pointer, and the cast below is valid only for real objects.
    // That is why script block handles are turned away before this lookup.
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

// A null object, a null class or an object without a script class counts as no match, so callers
// can pass lookup results straight in.
bool IsOfClass(CZRScriptObj* so, CZRScriptClass* cls) {
    CZRScriptClass* own = so ? so->GetScriptClass() : nullptr;
    return cls && own && own->InheritsFrom(cls);
}

}  // namespace settlement_query_detail

using settlement_query_detail::FindScriptClass;
using settlement_query_detail::FindSettlementByName;
using settlement_query_detail::IsOfClass;
using settlement_query_detail::ScriptObjOf;

// CZRUnitsInSettlementQuery.

CZRUnitsInSettlementQuery::CZRUnitsInSettlementQuery(const std::string& settlementName, const std::string& className,
                                                     int32_t whichUnits)
    : CZRComplexQuery(kUnitsInSettlementRefreshInterval),
      m_WhichUnits(whichUnits),
      m_SettlementName(settlementName),
      m_Class(className) {}

CZRUnitsInSettlementQuery::~CZRUnitsInSettlementQuery() { EraseQueryFromKindList(InstanceList(), this); }

std::vector<CZRUnitsInSettlementQuery*>& CZRUnitsInSettlementQuery::InstanceList() {
    return QueryKindStorage<CZRUnitsInSettlementQuery>();
}

CZRUnitsInSettlementQuery* CZRUnitsInSettlementQuery::FindOrCreate(const std::string& settlementName,
                                                                   const std::string& className, int32_t whichUnits) {
    // A selector outside the range gives null and creates nothing, so the caller must check the
    // result. The two names are not checked here; an unknown one shows only at refresh.
    if (!settlement_query_detail::IsWhichUnits(whichUnits)) return nullptr;
    for (CZRUnitsInSettlementQuery* q : InstanceList())
        if (q->m_WhichUnits == whichUnits && q->m_SettlementName == settlementName && q->m_Class == className)
            return q;
    auto* q = new CZRUnitsInSettlementQuery(settlementName, className, whichUnits);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

void CZRUnitsInSettlementQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRUnitsInSettlementQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "UnitsInSettlementQueries", "uis-query");
}

// The base refresh empties the list first, so a return before anything is appended means an empty
// result. Units inside the holder come first, then those within sight of the buildings, with
// m_WhichUnits choosing one part or both.
void CZRUnitsInSettlementQuery::Refresh() {
    CZRComplexQuery::Refresh();
    CZRSettlement* settlement = FindSettlementByName(m_SettlementName);
    if (!settlement) {
        // The failed lookup is not remembered, so this is reported again at each refresh while the
        // name has no match.
        ReportScriptErrorf("Settlement %s not found", m_SettlementName.c_str());
        return;
    }
    CZRScriptClass* cls = FindScriptClass(m_Class);
    // kUnitsAroundSettlement skips this part and kUnitsInSettlement returns after it;
    // kUnitsGuardingSettlement passes both tests and collects both parts.
    if (m_WhichUnits != kUnitsAroundSettlement) {
        // A copy: the holder's list is another object's.
        if (CZRHolder* holder = FindHolder(settlement->GetHolderHandle())) {
            // Units inside are filtered by class alone; the dead and template tests apply only to
            // the circle walk below.
            const TQueryList inside(holder->GetUnitHandles().begin(), holder->GetUnitHandles().end());
            for (uint16_t h : inside)
                if (IsOfClass(ScriptObjOf(h), cls)) m_List.push_back(h);
        }
    }
    // This return comes before the sort, so a list of inside units keeps the holder's order.
    if (m_WhichUnits == kUnitsInSettlement) return;
    CZRMap* map = GetCurrentMap();
    // Without a map or class the walk is skipped, but the sort and the removal of duplicates still
    // run.
    if (map && cls) {
        const TQueryList buildings(settlement->GetBuildings().begin(), settlement->GetBuildings().end());
        for (uint16_t b : buildings) {
            CZRScriptObj* building = ScriptObjOf(b);
            if (!building) continue;
            // Each building contributes a circle around its own position with its sight as the
            // radius, so neighbouring buildings can find the same object twice.
            const TCircleArea circle = TCircleArea::Make(building->GetPos(), building->sight);
            map->WalkSlots(circle, 0xFFFFFFFFu, [&](CZRGridObj* g) {
                auto* so = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g));
                // Nothing here asks for a unit: a live script object of the class that is not a
                // template is taken, whatever its kind.
                if (so && !so->IsDead() && !(so->dwFlags & kMapObjTemplate) && IsOfClass(so, cls))
                    m_List.push_back(static_cast<uint16_t>(so->GetHandle()));
                return false;
            });
        }
    }
    // One entry per object, whether it is inside, in several circles or both.
    std::sort(m_List.begin(), m_List.end());
    // std::unique drops only equal neighbours, so it needs the sort before it. With 9 and 4
    // inside, and circles finding {4, 7} and {7}, the sorted list 4, 4, 7, 7, 9 becomes 4, 7, 9.
    m_List.erase(std::unique(m_List.begin(), m_List.end()), m_List.end());
}

void CZRUnitsInSettlementQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRUnitsInSettlementQuery");
    CZRComplexQuery::Persist(stream);
    stream.PersistString(m_Class, "class");
    stream.PersistString(m_SettlementName, "settlement_name");
    // The selector goes through a local so that a bad value from a stream never reaches
    // m_WhichUnits. The two strings have already been stored when the check throws.
    int32_t which = m_WhichUnits;
    stream.PersistInt(which, "which_units");
    if (!settlement_query_detail::IsWhichUnits(which)) throw CZRPersistException(ERR_BADPARAMS);
    m_WhichUnits = which;
}

// CZRBuildingsInSettlementQuery.

CZRBuildingsInSettlementQuery::CZRBuildingsInSettlementQuery(const std::string& settlementName,
                                                             const std::string& className)
    : CZRComplexQuery(kBuildingsInSettlementRefreshInterval), m_SettlementName(settlementName), m_Class(className) {}

CZRBuildingsInSettlementQuery::~CZRBuildingsInSettlementQuery() { EraseQueryFromKindList(InstanceList(), this); }

std::vector<CZRBuildingsInSettlementQuery*>& CZRBuildingsInSettlementQuery::InstanceList() {
    return QueryKindStorage<CZRBuildingsInSettlementQuery>();
}

CZRBuildingsInSettlementQuery* CZRBuildingsInSettlementQuery::FindOrCreate(const std::string& settlementName,
                                                                           const std::string& className) {
    // The key is both strings, compared exactly, so names that differ only in case get separate
    // queries.
    for (CZRBuildingsInSettlementQuery* q : InstanceList())
        if (q->m_SettlementName == settlementName && q->m_Class == className) return q;
    auto* q = new CZRBuildingsInSettlementQuery(settlementName, className);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

void CZRBuildingsInSettlementQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRBuildingsInSettlementQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "BuildingInSettlementQueries", "bis-query");
}

void CZRBuildingsInSettlementQuery::Refresh() {
    CZRComplexQuery::Refresh();
    CZRSettlement* settlement = FindSettlementByName(m_SettlementName);
    if (!settlement) {
        CLog* log = GetLog();
        // A missing settlement goes to the log here, and only when a log exists and is enabled;
        // the units query reports a script error instead.
        if (log && log->IsEnabled()) log->Print("\r\n Settlement %s not found", m_SettlementName.c_str());
        return;
    }
    CZRScriptClass* cls = FindScriptClass(m_Class);
    // An unknown class gives an empty list without a message.
    if (!cls) return;
    // The loop works on a copy of the settlement's list. Matches keep that list's order and are
    // not sorted, and a handle that no longer leads to a script object is dropped by IsOfClass.
    const TQueryList buildings(settlement->GetBuildings().begin(), settlement->GetBuildings().end());
    for (uint16_t b : buildings)
        if (IsOfClass(ScriptObjOf(b), cls)) m_List.push_back(b);
}

// Only names are written besides the base part, so loading does not need the settlement or the
// class to exist yet; the next refresh looks them up.
void CZRBuildingsInSettlementQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRBuildingsInSettlementQuery");
    CZRComplexQuery::Persist(stream);
    stream.PersistString(m_Class, "class");
    stream.PersistString(m_SettlementName, "settlement_name");
}
