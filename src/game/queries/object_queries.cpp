/*
 * Implements two kinds of query that turn a stored handle into a list of handles, one for a single
 * object and one for a hero's army. Each kind keeps its queries in a static list: FindOrCreate
 * searches it so that equal arguments share a query, the destructor takes the query out, and
 * DeleteAll and PersistInstances work on the whole list. Refresh fills m_List, while the direct
 * tests read the game state and leave the list alone. Both sides share one rule, LiveObject or
 * Walk, so that an answer does not depend on the age of the list.
 */
#include "game/queries/object_queries.h"

#include "game/objects/obj_list.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/query_kind_list.h"
#include "game/units/hero.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRObjQuery, CZRComplexQuery, "CZRObjQuery")
ZR_IMPLEMENT_CLASS(CZRAttachedUnitsQuery, CZRComplexQuery, "CZRAttachedUnitsQuery")

namespace object_queries_detail {

// Stands for no object in both handle members; Walk also takes it as "no filter".
constexpr uint16_t kNone = 0xFFFF;

// The object of the handle when it exists and is not a dead script object.
CHandleObject* LiveObject(uint16_t handle) {
    if (handle == kNone) return nullptr;
    // The table may still give null here, which callers treat like a dead object.
    return IsQueryHandleDead(handle) ? nullptr : static_cast<CHandleObject*>(GetHandleObject(handle));
}

}  // namespace object_queries_detail

using object_queries_detail::kNone;

// CZRObjQuery.

CZRObjQuery::CZRObjQuery(uint16_t handle) : CZRComplexQuery(kObjQueryRefreshInterval), m_Object(handle) {}

CZRObjQuery::~CZRObjQuery() { EraseQueryFromKindList(InstanceList(), this); }

std::vector<CZRObjQuery*>& CZRObjQuery::InstanceList() {
    return QueryKindStorage<CZRObjQuery>();
}

// A query that has dropped its object holds 0xFFFF and no longer matches. If handle 321 is given
// to a new object, asking for 321 makes a fresh query.
CZRObjQuery* CZRObjQuery::FindOrCreate(uint16_t handle) {
    for (CZRObjQuery* q : InstanceList())
        if (q->m_Object == handle) return q;
    auto* q = new CZRObjQuery(handle);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

void CZRObjQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRObjQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "ObjQueries", "obj-query");
}

void CZRObjQuery::Refresh() {
    // Must come first: the code below only appends and relies on the list having been emptied.
    CZRComplexQuery::Refresh();
    if (!object_queries_detail::LiveObject(m_Object)) {
        m_Object = kNone;
        return;
    }
    m_List.push_back(m_Object);
}

// Like the refresh, a test that finds the object gone drops its handle for good.
bool CZRObjQuery::ContainsDirect(uint16_t handle) { return !IsEmptyDirect() && handle == m_Object; }

bool CZRObjQuery::IsEmptyDirect() {
    if (object_queries_detail::LiveObject(m_Object)) return false;
    m_Object = kNone;
    return true;
}

// The same calls save and load, so their order is the layout of the saved data.
void CZRObjQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRObjQuery");
    CZRComplexQuery::Persist(stream);
    stream.PersistWord(m_Object, "object_handle");
}

// CZRAttachedUnitsQuery.

CZRAttachedUnitsQuery::CZRAttachedUnitsQuery(uint16_t hero, const std::string& className)
    : CZRComplexQuery(kAttachedUnitsRefreshInterval), m_Hero(hero), m_Class(className) {}

CZRAttachedUnitsQuery::~CZRAttachedUnitsQuery() { EraseQueryFromKindList(InstanceList(), this); }

std::vector<CZRAttachedUnitsQuery*>& CZRAttachedUnitsQuery::InstanceList() {
    return QueryKindStorage<CZRAttachedUnitsQuery>();
}

// The key is the hero's handle with the exact class text. The class is not looked up here; an
// unknown name gives a query that stays empty as long as Walk finds no such class.
CZRAttachedUnitsQuery* CZRAttachedUnitsQuery::FindOrCreate(CHandleObject* hero, const std::string& className) {
    if (!hero || !ZrCast<CZRHero>(hero)) return nullptr;
    const auto handle = static_cast<uint16_t>(hero->GetHandle());
    for (CZRAttachedUnitsQuery* q : InstanceList())
        if (q->m_Hero == handle && q->m_Class == className) return q;
    auto* q = new CZRAttachedUnitsQuery(handle, className);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

void CZRAttachedUnitsQuery::ForgetHero(const CHandleObject* obj) {
    if (!obj) return;
    const auto handle = static_cast<uint16_t>(obj->GetHandle());
    // No early exit, since one hero may have several queries, one for each class name.
    for (CZRAttachedUnitsQuery* q : InstanceList())
        if (q->m_Hero == handle) q->m_Hero = kNone;
}

void CZRAttachedUnitsQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRAttachedUnitsQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "AttachedUnitsQueries", "au-query");
}

// With collect set it appends the matches and returns false, so the result means something only
// without collect: (false, h) tells whether h matches, (false, kNone) whether anything does.
bool CZRAttachedUnitsQuery::Walk(bool collect, uint16_t only) {
    // A dead hero gives no matches but keeps the handle, unlike CZRObjQuery: the army is listed
    // again if the hero lives at a later refresh. Only ForgetHero ends that.
    auto* hero = ZrCast<CZRHero>(object_queries_detail::LiveObject(m_Hero));
    if (!hero || !hero->GetArmy()) return false;
    CZRSCRegistry* registry = GetSCRegistry();
    CZRScriptClass* cls = registry ? registry->FindClass(m_Class.c_str()) : nullptr;
    if (!cls) return false;
    // A copy: the army is not changed here, but it is another object's list.
    const TQueryList army(hero->GetArmy()->Handles().begin(), hero->GetArmy()->Handles().end());
    for (uint16_t h : army) {
        if (only != kNone && h != only) continue;
        void* entry = GetHandleObject(h);
        auto* so = entry ? ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(entry)) : nullptr;
        CZRScriptClass* own = so ? so->GetScriptClass() : nullptr;
        if (!own || !own->InheritsFrom(cls)) continue;
        if (!collect) return true;
        m_List.push_back(h);
    }
    return false;
}

void CZRAttachedUnitsQuery::Refresh() {
    CZRComplexQuery::Refresh();
    Walk(true, kNone);
}

// Without the first test, 0xFFFF would reach Walk as "no filter" and be reported as contained
// whenever any unit matches.
bool CZRAttachedUnitsQuery::ContainsDirect(uint16_t handle) { return handle != kNone && Walk(false, handle); }

bool CZRAttachedUnitsQuery::IsEmptyDirect() { return !Walk(false, kNone); }

void CZRAttachedUnitsQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRAttachedUnitsQuery");
    CZRComplexQuery::Persist(stream);
    // The class goes before the hero, the reverse of the constructor's order.
    stream.PersistString(m_Class, "class");
    stream.PersistWord(m_Hero, "hero");
}
