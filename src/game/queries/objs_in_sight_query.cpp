/*
 * Lists the living script objects of given classes around a centre object and rebuilds that list
 * on refresh. FindOrCreate shares one instance for each set of centre handle, class text and range
 * through the kind's instance list, and the destructor takes the instance out again. Refresh and
 * both direct tests go through Walk, so the rules for a match exist once. The centre is held as a
 * handle and looked up again at each walk, so no pointer to it outlives a call.
 */
#include "game/queries/objs_in_sight_query.h"

#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/query_kind_list.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"

ZR_IMPLEMENT_CLASS(CZRObjsInSightQuery, CZRComplexQuery, "CZRObjsInSightQuery")

namespace objs_in_sight_detail {

// A free handle, an entry of another class and a dead object all end as null, so callers need a
// single check.
CZRScriptObj* LiveScriptObj(uint16_t handle) {
    if (handle == kNoQueryObject) return nullptr;
    void* entry = GetHandleObject(handle);
    auto* so = entry ? ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(entry)) : nullptr;
    return so && !so->IsDead() ? so : nullptr;
}

}  // namespace objs_in_sight_detail

CZRObjsInSightQuery::CZRObjsInSightQuery(uint16_t object, const std::string& classNames, int32_t range)
    : CZRComplexQuery(kObjsInSightRefreshInterval), m_Object(object), m_Class(classNames), m_Range(range) {}

CZRObjsInSightQuery::~CZRObjsInSightQuery() { EraseQueryFromKindList(InstanceList(), this); }

std::vector<CZRObjsInSightQuery*>& CZRObjsInSightQuery::InstanceList() {
    return QueryKindStorage<CZRObjsInSightQuery>();
}

CZRObjsInSightQuery* CZRObjsInSightQuery::FindOrCreate(CZRScriptObj* centre, const std::string& classNames,
                                                       int32_t range) {
    if (!centre) return nullptr;
    // Resolved before the lookup, so the sight of this moment is stored and compared: with sight
    // 600, -1 becomes 500 and finds the query made for an explicit 500. A sight below 100 leaves
    // the range negative, and Walk then finds nothing.
    if (range < 0) range = centre->sight - 100;
    const auto handle = static_cast<uint16_t>(centre->GetHandle());
    for (CZRObjsInSightQuery* q : InstanceList())
        if (q->m_Object == handle && q->m_Class == classNames && q->m_Range == range) return q;
    auto* q = new CZRObjsInSightQuery(handle, classNames, range);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

CZRObjsInSightQuery* GetObjsInSightQuery(CZRScriptObj* centre, const std::string& classNames, int32_t range) {
    return CZRObjsInSightQuery::FindOrCreate(centre, classNames, range);
}

void CZRObjsInSightQuery::ForgetObject(const CHandleObject* obj) {
    if (!obj) return;
    const auto handle = static_cast<uint16_t>(obj->GetHandle());
    // No early exit, because queries with other classes or ranges can share this centre.
    for (CZRObjsInSightQuery* q : InstanceList())
        if (q->m_Object == handle) q->m_Object = kNoQueryObject;
}

void CZRObjsInSightQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRObjsInSightQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "ObjsInSightQueries", "ois-query");
}

CZRScriptObj* CZRObjsInSightQuery::Centre() const { return objs_in_sight_detail::LiveScriptObj(m_Object); }

bool CZRObjsInSightQuery::Walk(bool collect, uint16_t onlyHandle) {
    CZRMap* map = GetCurrentMap();
    CZRScriptObj* centre = Centre();
    if (!map || !centre || m_Range < 0) return false;
    const std::vector<CZRScriptClass*> classes = FindClassList(m_Class);
    if (classes.empty()) return false;
    const TVisibilityFilter filter(centre->GetPlayer(), 0xFFFFFFFFu);
    const TCircleArea circle = TCircleArea::Make(centre->GetPos(), m_Range);
    // The visitor's return value steers the walk: true ends it, false goes on. A collecting walk
    // returns false even after listing matches, so its result must not be read as "nothing found".
    return map->VisitVisibleInCircle(circle, filter, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (onlyHandle != kNoQueryObject && o->GetHandle() != onlyHandle) return false;
        auto* so = ZrCast<CZRScriptObj>(o);
        if (!so || so == centre || so->IsDead() || (so->dwFlags & kMapObjTemplate)) return false;
        CZRScriptClass* own = so->GetScriptClass();
        if (!own) return false;
        for (CZRScriptClass* cls : classes) {
            if (!own->InheritsFrom(cls)) continue;
            if (!collect) return true;
            m_List.push_back(static_cast<uint16_t>(so->GetHandle()));
            // Leaving at the first class that fits lists an object once even if it descends from
            // several of the named classes.
            return false;
        }
        return false;
    });
}

void CZRObjsInSightQuery::Refresh() {
    CZRComplexQuery::Refresh();
    // Walk appends to m_List without clearing it, so it has to follow the base refresh.
    Walk(true, kNoQueryObject);
}

bool CZRObjsInSightQuery::ContainsDirect(uint16_t handle) {
    // To Walk this value means "no restriction", so without the check a question about 0xFFFF
    // would be answered yes whenever anything matches.
    if (handle == kNoQueryObject) return false;
    // The walk restricted to the one object: the same circle, visibility and object tests.
    return Walk(false, handle);
}

bool CZRObjsInSightQuery::IsEmptyDirect() { return !Walk(false, kNoQueryObject); }

void CZRObjsInSightQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRObjsInSightQuery");
    CZRComplexQuery::Persist(stream);
    stream.PersistString(m_Class, "class");
    stream.PersistInt(m_Range, "range");
    stream.PersistWord(m_Object, "object");
}
