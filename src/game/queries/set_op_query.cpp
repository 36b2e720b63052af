/*
 * Builds a list of handles from the lists of two other queries and serves it as a query of its
 * own. FindOrCreate looks up or makes the instance for a key, the constructor and destructor pair
 * the operand references, and Refresh rebuilds m_List from the operands. Persist runs the same
 * field order for saving and loading, but on loading it checks each value before the members
 * change.
 */
#include "game/queries/set_op_query.h"

#include "engine/core/errors.h"
#include "game/queries/query_kind_list.h"
#include "object/persist_stream.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRSetOpQuery, CZRComplexQuery, "CZRSetOpQuery")

namespace set_op_query_detail {

// Purges the operand, then copies its (possibly refreshed) list.
TQueryList TakeOperand(CZRAQuery* q) {
    if (!q) return {};
    q->RemoveDead();
    return q->GetList();
}

}  // namespace set_op_query_detail

CZRSetOpQuery::CZRSetOpQuery(int32_t operation, CZRAQuery* first, CZRAQuery* second)
    : CZRComplexQuery(kSetOpRefreshInterval), m_Operation(operation), m_First(first), m_Second(second) {
    // Each operand is counted separately, so the same query passed twice gets two references and
    // later two releases. A null operand is accepted and skipped.
    if (m_First) m_First->AddRef();
    if (m_Second) m_Second->AddRef();
}

CZRSetOpQuery::~CZRSetOpQuery() {
    // Leaving the kind list first keeps FindOrCreate from returning a query that is being
    // destroyed.
    EraseQueryFromKindList(InstanceList(), this);
    // The members are cleared before the releases because Release can delete an operand; nothing
    // can then reach it through this object.
    CZRAQuery* first = m_First;
    CZRAQuery* second = m_Second;
    m_First = m_Second = nullptr;
    if (first) first->Release();
    if (second) second->Release();
}

std::vector<CZRSetOpQuery*>& CZRSetOpQuery::InstanceList() {
    return QueryKindStorage<CZRSetOpQuery>();
}

CZRSetOpQuery* CZRSetOpQuery::FindOrCreate(int32_t operation, CZRAQuery* first, CZRAQuery* second) {
    for (CZRSetOpQuery* q : InstanceList())
        if (q->m_Operation == operation && q->m_First == first && q->m_Second == second) return q;
    auto* q = new CZRSetOpQuery(operation, first, second);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

void CZRSetOpQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRSetOpQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "SetOpAreaQueries", "setopquery");
}

// Forgets the operands without Release, so a destructor that runs later leaves them alone.
void CZRSetOpQuery::DropQueryReferences() { m_First = m_Second = nullptr; }

void CZRSetOpQuery::Refresh() {
    if (m_Refreshing) return;
    m_Refreshing = true;
    // The cases below only append, so they need the base refresh to have emptied m_List.
    CZRComplexQuery::Refresh();
    switch (m_Operation) {
    case kSetOpUnion: {
        TQueryList a = set_op_query_detail::TakeOperand(m_First);
        TQueryList b = set_op_query_detail::TakeOperand(m_Second);
        // std::set_union needs sorted input: {5, 3, 3} and {3, 9} become {3, 3, 5} and {3, 9} and
        // give {3, 3, 5, 9}.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(m_List));
        break;
    }
    case kSetOpIntersect: {
        if (!m_First || !m_Second) break;
        const bool walkFirst = m_First->GetRefreshInterval() < m_Second->GetRefreshInterval();
        CZRAQuery* walked = walkFirst ? m_First : m_Second;
        CZRAQuery* other = walkFirst ? m_Second : m_First;
        // The loop runs over a copy, so a refresh set off by Contains cannot disturb it.
        for (uint16_t h : set_op_query_detail::TakeOperand(walked))
            if (other->Contains(h)) m_List.push_back(h);
        break;
    }
    case kSetOpDifference:
        // {4, 6, 4, 1} without {6} gives {4, 4, 1}. A null second operand removes nothing.
        for (uint16_t h : set_op_query_detail::TakeOperand(m_First))
            if (!m_Second || !m_Second->Contains(h)) m_List.push_back(h);
        break;
    default:
        break;
    }
    m_Refreshing = false;
}

void CZRSetOpQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRSetOpQuery");
    CZRComplexQuery::Persist(stream);
    int32_t operation = m_Operation;
    stream.PersistInt(operation, "operation");
    if (!stream.IsLoading) {
        stream.PersistObject(m_First, "query1", 0);
        stream.PersistObject(m_Second, "query2", 0);
        return;
    }
    if (operation < kSetOpUnion || operation > kSetOpDifference) throw CZRPersistException(ERR_BADPARAMS);
    auto operand = [&](const char* tag) {
        CZRPersistent* p = stream.PersistObject(nullptr, tag, 0);
        auto* q = p ? ZrCast<CZRAQuery>(PersistentAsObject(p)) : nullptr;
        if (!q) throw CZRPersistException(ERR_INVALIDFORMAT);
        return q;
    };
    CZRAQuery* first = operand("query1");
    CZRAQuery* second = operand("query2");
    // Assigned only after both operands have been read, so an exception leaves null pointers and
    // the destructor has nothing to release.
    m_Operation = operation;
    m_First = first;
    m_Second = second;
}
