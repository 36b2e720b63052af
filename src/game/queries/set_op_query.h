// set_op_query.h -- the union, intersection or difference of two queries of any kind.
//
// A set-operation query holds one reference to each operand (taken when made; a loaded query
// takes none, the operands' saved counts already hold them) and releases both when deleted,
// which deletes an operand whose count reaches 0. Its refresh (at most every 2000 ms) purges
// each operand it takes (RemoveDead), reads the operand's list and combines the copies:
// - union: both copies sorted and merged; a value in both is written as often as the copy that
//   holds it more often has it. The result is ascending.
// - intersection: the operand with the smaller refresh interval (unsigned; the second one when
//   equal) is walked in its order and each handle is kept when the other operand contains it.
//   Groups answer interval 0, so a group is walked before a complex query.
// - difference: the first operand's handles that the second does not contain, in order.
// Contains and IsEmpty use the refreshed list (no direct tests).
//
// A refresh that reaches the same query again through its operands (a cycle, which only a
// damaged saved game can make) leaves the inner list as it is instead of recursing.
#pragma once

#include "game/queries/query.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kSetOpRefreshInterval = 2000;

enum : int32_t { kSetOpUnion = 0, kSetOpIntersect = 1, kSetOpDifference = 2 };

class CZRSetOpQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    // What the class registry's factory makes before Persist fills it (in no instance list).
    CZRSetOpQuery() = default;
    ~CZRSetOpQuery() override;

    // XML-only section "CZRSetOpQuery": the complex query part, "operation", then the operands
    // as object references "query1" and "query2". Loading refuses an operation outside 0..2
    // (ERR_BADPARAMS) and an operand that is null or no query (ERR_INVALIDFORMAT); a refused
    // load leaves the query without operands.
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;
    void DropQueryReferences() override;

    int32_t GetOperation() const { return m_Operation; }
    CZRAQuery* GetFirst() const { return m_First; }
    CZRAQuery* GetSecond() const { return m_Second; }

    // The shared query of (operation, first, second) by operand identity and order, or a new
    // started one holding a reference to each operand. Adds no reference to the answer.
    static CZRSetOpQuery* FindOrCreate(int32_t operation, CZRAQuery* first, CZRAQuery* second);
    static void DeleteAll();
    static const std::vector<CZRSetOpQuery*>& Instances() { return InstanceList(); }
    // Section "SetOpAreaQueries", tag "setopquery" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRSetOpQuery(int32_t operation, CZRAQuery* first, CZRAQuery* second);
    static std::vector<CZRSetOpQuery*>& InstanceList();

    int32_t m_Operation = kSetOpUnion;
    CZRAQuery* m_First = nullptr;
    CZRAQuery* m_Second = nullptr;
    bool m_Refreshing = false;
};
