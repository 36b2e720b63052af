/*
 * Finds script objects of given classes inside a rectangle or circle, shares equal queries through
 * one instance list per shape, and saves and loads those lists. A refresh collects matches by
 * walking the grid, while the direct tests ask about a single handle or stop at the first match.
 * Both routes end in the same Matches test, so a rule about which objects count belongs there. The
 * template bodies live here and are instantiated for the two shapes near the end, ahead of the
 * class ids and factories that loading needs.
 */
#include "game/queries/map_area_query.h"

#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/query_kind_list.h"
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/queries/party_query.h"
#include "game/queries/player_queries.h"
#include "game/queries/set_op_query.h"
#include "game/queries/settlement_query.h"

#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <new>

// IsKindOf compares these by address, so a separate string with the same text would not identify
// the class.
const char TMapAreaQueryName<TRectArea>::s_Name[] = "CZRMapAreaQuery<TRectArea>";
const char TMapAreaQueryName<TCircleArea>::s_Name[] = "CZRMapAreaQuery<TCircleArea>";

namespace map_area_query_detail {

// Whether the area query counts the object: a live script object, no template, of a class
// that is or descends from one of the classes.
bool Matches(CZRMapObj* obj, const std::vector<CZRScriptClass*>& classes) {
    auto* so = ZrCast<CZRScriptObj>(obj);
    if (!so || so->IsDead() || (so->dwFlags & kMapObjTemplate)) return false;
    CZRScriptClass* own = so->GetScriptClass();
    if (!own) return false;
    // Answering at the first hit means an object descending from several listed classes still
    // counts once: with "Base,Walker", a class derived from both is collected a single time.
    for (CZRScriptClass* cls : classes)
        if (own->InheritsFrom(cls)) return true;
    return false;
}

// The two overloads give both shapes one name, so the template's Persist needs no case for the
// shape.
void PersistShape(CZRPersistStream& stream, TRectArea& area) { area.Persist(stream); }
void PersistShape(CZRPersistStream& stream, TCircleArea& area) { PersistCircleArea(stream, area); }

}  // namespace map_area_query_detail

template <class Shape> void* CZRMapAreaQuery<Shape>::IsKindOf(const char* className) {
    if (className == s_ClassName) return static_cast<void*>(this);
    return CZRComplexQuery::IsKindOf(className);
}

template <class Shape>
CZRMapAreaQuery<Shape>::CZRMapAreaQuery(const Shape& area, const std::string& classText)
    : CZRComplexQuery(kMapAreaRefreshInterval), m_Area(area), m_Class(classText) {}

// A query made by the default constructor and never listed is simply not found here, and the erase
// then removes nothing.
template <class Shape> CZRMapAreaQuery<Shape>::~CZRMapAreaQuery() {
    auto& list = InstanceList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

template <class Shape> std::vector<CZRMapAreaQuery<Shape>*>& CZRMapAreaQuery<Shape>::InstanceList() {
    return QueryKindStorage<CZRMapAreaQuery>();
}

template <class Shape>
CZRMapAreaQuery<Shape>* CZRMapAreaQuery<Shape>::FindOrCreate(const Shape& area, const std::string& classText) {
    // Linear search in list order; the class text is compared unparsed, so "Base,Hut" and
    // "Hut,Base" are two queries.
    for (CZRMapAreaQuery* q : InstanceList())
        if (q->m_Area == area && q->m_Class == classText) return q;
    auto* q = new CZRMapAreaQuery(area, classText);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

template <class Shape> void CZRMapAreaQuery<Shape>::DeleteAll() {
    // Each delete runs the destructor, which takes the query out of this same list. That is what
    // ends the loop, and why it takes the front afresh instead of iterating.
    auto& list = InstanceList();
    while (!list.empty()) delete list.front();
}

// The callback's true ends the walk and becomes the answer. When collecting it returns false for
// every object, so the whole area is visited and the result says nothing about matches.
template <class Shape> bool CZRMapAreaQuery<Shape>::Walk(bool collect) {
    CZRMap* map = GetCurrentMap();
    if (!map) return false;
    // Resolved once per walk, not once per object.
    const std::vector<CZRScriptClass*> classes = FindClassList(m_Class);
    if (classes.empty()) return false;
    return map->WalkSlots(m_Area, 0xFFFFFFFFu, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (!map_area_query_detail::Matches(o, classes)) return false;
        if (!collect) return true;
        m_List.push_back(static_cast<uint16_t>(o->GetHandle()));
        return false;
    });
}

template <class Shape> void CZRMapAreaQuery<Shape>::Refresh() {
    // Walk only appends, so the previous entries must be gone before it runs.
    CZRComplexQuery::Refresh();
    Walk(true);
}

template <class Shape> bool CZRMapAreaQuery<Shape>::ContainsDirect(uint16_t handle) {
    void* entry = GetHandleObject(handle);
    CZRMapObj* o = entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
    // Exactly what the walk would collect: on the grid, flags set, in the area, and a match.
    if (!o || !o->Cell || o->dwFlags == 0 || m_Area.TestPoint(o->GetPos()) != kAreaInside) return false;
    // An area may reach past the map, where the walk finds nothing, so being inside the shape is
    // not enough.
    CZRMap* map = GetCurrentMap();
    if (!map || !PointInRect(o->GetPos(), map->GetBounds())) return false;
    return map_area_query_detail::Matches(o, FindClassList(m_Class));
}

// Walk also answers false without a map or a known class, so the query then reads as empty.
template <class Shape> bool CZRMapAreaQuery<Shape>::IsEmptyDirect() { return !Walk(false); }

template <class Shape> void CZRMapAreaQuery<Shape>::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRMapAreaQuery");
    CZRComplexQuery::Persist(stream);
    // Saving and loading both run through this sequence, so its order is the binary layout: base
    // part, class text, shape.
    stream.PersistString(m_Class, "class");
    map_area_query_detail::PersistShape(stream, m_Area);
}

template <class Shape> void CZRMapAreaQuery<Shape>::PersistInstances(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "CZRMapAreaQueries");
    auto& list = InstanceList();
    // The list's size matters only when saving; loading overwrites it with the stored count.
    uint32_t count = static_cast<uint32_t>(list.size());
    {
        CZRPersistXMLSection properties(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (!stream.IsLoading) {
        for (CZRMapAreaQuery* q : list) {
            CZRPersistXMLSection object(stream, "object");
            stream.PersistObject(q, "ma-query", 0);
        }
        return;
    }
    // Queries listed until now stay alive but unlisted, and a refused count leaves the list empty.
    // The check below widens to 64 bits because a count of 0x80000000 doubled would wrap to 0 in
    // 32 bits and pass.
    list.clear();
    // Every reference takes at least two bytes.
    if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 2 > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    for (uint32_t i = 0; i < count; ++i) {
        CZRPersistXMLSection object(stream, "object");
        CZRPersistent* p = stream.PersistObject(nullptr, "ma-query", 0);
        // A circle query met while loading rectangles gives null here, though the object itself
        // has already been created.
        auto* q = p ? ZrCast<CZRMapAreaQuery>(PersistentAsObject(p)) : nullptr;
        // Null and other classes are skipped; a query named twice is listed once, so that
        // deleting the kind deletes it once.
        if (q && std::find(list.begin(), list.end(), q) == list.end()) list.push_back(q);
    }
}

// The header declares these extern, so another shape needs its own line here, plus a name string
// and a PersistShape overload.
template class CZRMapAreaQuery<TRectArea>;
template class CZRMapAreaQuery<TCircleArea>;

// The id is written in front of a saved object, so changing one breaks existing saves. With
// nothrow, a factory that runs out of memory returns null instead of throwing.
void RegisterQueryClasses(CZRClassRegistry& registry) {
    registry.Register(25, CZRGroupQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRGroupQuery); });
    registry.Register(26, CZRNamedObjQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRNamedObjQuery); });
    registry.Register(39, CZRArea::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRArea); });
    registry.Register(40, CZRAdvArea::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRAdvArea); });
    // A saved rectangle query therefore begins with the bytes 30 00, which is 48 with the low byte
    // first.
    registry.Register(48, CZRMapAreaQuery<TRectArea>::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRMapAreaQuery<TRectArea>); });
    registry.Register(49, CZRMapAreaQuery<TCircleArea>::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRMapAreaQuery<TCircleArea>); });
    registry.Register(43, CZRClassPlayerAreaQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRClassPlayerAreaQuery); });
    registry.Register(47, CZRPlayerFlagsQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRPlayerFlagsQuery); });
    registry.Register(50, CZRObjsInSightQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRObjsInSightQuery); });
    registry.Register(51, CZRAttachedUnitsQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRAttachedUnitsQuery); });
    registry.Register(52, CZRPartyQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRPartyQuery); });
    registry.Register(53, CZRObjQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRObjQuery); });
    // Ids are given explicitly and do not follow the order of these calls, so look through the
    // whole list before choosing a new one.
    registry.Register(44, CZRSetOpQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSetOpQuery); });
    registry.Register(45, CZRBuildingsInSettlementQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRBuildingsInSettlementQuery); });
    registry.Register(46, CZRUnitsInSettlementQuery::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRUnitsInSettlementQuery); });
}
