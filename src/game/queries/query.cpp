/*
 * Implements the shared life of queries: reference counting, a periodic purge of dead handles, and
 * lists recomputed on demand. Start schedules the purge thread, whose handler cleans the list and
 * then reschedules itself. For complex queries the due check steers each read: GetList refreshes,
 * Contains and IsEmpty go to the direct tests, and before that time the stored list answers.
 * Complex queries also enter a per-world live list when constructed and leave it when destroyed.
 */
#include "game/queries/query.h"
#include "game/queries/query_kind_list.h"

#include "engine/core/debug_trace.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRAQuery, CZRThreadable, "CZRAQuery")
ZR_IMPLEMENT_CLASS(CZRComplexQuery, CZRAQuery, "CZRComplexQuery")

namespace query_detail {
std::vector<CZRComplexQuery*>& Live() {
    return QueryKindStorage<CZRComplexQuery>();
}
}  // namespace query_detail

// An object that is not a script object has no life to test, so it counts as alive while its
// handle resolves.
bool IsQueryHandleDead(uint16_t handle) {
    void* entry = GetHandleObject(handle);
    if (!entry) return true;
    auto* so = ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(entry));
    return so && so->IsDead();
}

// CZRAQuery.

void CZRAQuery::Persist(CZRPersistStream& stream) {
    CZRThreadable::Persist(stream);
    stream.PersistInt(m_RefCount, "refcount");
}

void CZRAQuery::OnThread(ThreadEntry* entry) {
    if (entry->id == kQueryPurgeThread) OnRefreshThread(entry);
}

// After a null answer the query is gone, so callers must not use their old pointer. A count
// already at 0 drops to -1 and deletes as well.
CZRAQuery* CZRAQuery::Release() {
    if (--m_RefCount > 0) return this;
    delete this;
    return nullptr;
}

void CZRAQuery::Start() {
    AllocThreadSlots();
    Schedule(kQueryPurgeThread, 0);
}

void CZRAQuery::OnRefreshThread(ThreadEntry* entry) {
    RemoveDead();
    Reschedule(entry, kQueryPurgeInterval);
}

void CZRAQuery::RemoveDead() {
    m_List.erase(std::remove_if(m_List.begin(), m_List.end(), IsQueryHandleDead), m_List.end());
}

// GetList is virtual, so a due complex query whose direct test falls back to this search is
// refreshed first.
bool CZRAQuery::Contains(uint16_t handle) {
    const TQueryList& list = GetList();
    return std::find(list.begin(), list.end(), handle) != list.end();
}

bool CZRAQuery::IsEmpty() { return GetList().empty(); }

uint32_t CZRAQuery::GetNextRefresh() { return GetWorld().GetGameTime(); }

// CZRComplexQuery.

CZRComplexQuery::CZRComplexQuery() { query_detail::Live().push_back(this); }

CZRComplexQuery::CZRComplexQuery(uint32_t refreshInterval)
    : CZRAQuery(GetGameScheduler(0), true), m_NextRefresh(GetWorld().GetGameTime()), m_RefreshInterval(refreshInterval) {
    query_detail::Live().push_back(this);
}

CZRComplexQuery::~CZRComplexQuery() {
    auto& live = query_detail::Live();
    auto it = std::find(live.begin(), live.end(), this);
    if (it != live.end()) live.erase(it);
}

const std::vector<CZRComplexQuery*>& CZRComplexQuery::LiveQueries() { return query_detail::Live(); }

void CZRComplexQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRComplexQuery");
    CZRAQuery::Persist(stream);
    stream.PersistDword(m_NextRefresh, "next_refresh");
    stream.PersistDword(m_RefreshInterval, "refresh_interval");
}

bool CZRComplexQuery::IsDue() const { return GetWorld().GetGameTime() >= m_NextRefresh; }

const TQueryList& CZRComplexQuery::GetList() {
    if (IsDue()) {
        Refresh();
        for (uint16_t h : m_List)
            if (IsQueryHandleDead(h)) DebugTrace("\nObject (%d) is dead!", h);
    }
    return m_List;
}

bool CZRComplexQuery::Contains(uint16_t handle) {
    if (IsDue()) return ContainsDirect(handle);
    return std::find(m_List.begin(), m_List.end(), handle) != m_List.end();
}

bool CZRComplexQuery::IsEmpty() {
    if (IsDue()) return IsEmptyDirect();
    return m_List.empty();
}

// The interval runs from this refresh, not from the missed due time: with 4000 ms, a list due at
// 4000 but read at 5500 is next due at 9500.
void CZRComplexQuery::Refresh() {
    m_NextRefresh = GetWorld().GetGameTime() + m_RefreshInterval;
    m_List.clear();
}
