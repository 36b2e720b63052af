#include "game/queries/query.h"

#include "game/queries/map_area_query.h"
#include "game/queries/query_world_test.h"

#include <cstring>
#include <memory>

namespace query_test_detail {

// A stored list the test fills itself.
class CListQuery : public CZRAQuery {
public:
    CListQuery() : CZRAQuery(GetGameScheduler(0), true) {}
    ~CListQuery() override { ++destroyed; }
    TQueryList& List() { return m_List; }
    static int destroyed;
};
int CListQuery::destroyed = 0;

// A complex query whose refresh appends one handle per refresh (1, 2, 3 ...), so a test can
// count refreshes by the list it reads.
class CCountingQuery : public CZRComplexQuery {
public:
    explicit CCountingQuery(uint32_t interval) : CZRComplexQuery(interval) {}
    void Refresh() override {
        CZRComplexQuery::Refresh();
        m_List.push_back(static_cast<uint16_t>(++refreshes));
    }
    bool ContainsDirect(uint16_t) override {
        ++direct;
        return true;
    }
    bool IsEmptyDirect() override {
        ++direct;
        return false;
    }
    int refreshes = 0;
    int direct = 0;
};

// Holds a reference to each of two other queries and gives them back when destroyed, as a
// set operation over two queries does.
class CPairQuery : public CZRComplexQuery {
public:
    CPairQuery(CZRAQuery* a, CZRAQuery* b) : CZRComplexQuery(2000), m_A(a), m_B(b) {
        m_A->AddRef();
        m_B->AddRef();
    }
    ~CPairQuery() override {
        if (m_A) m_A->Release();
        if (m_B) m_B->Release();
    }
    void DropQueryReferences() override { m_A = m_B = nullptr; }

private:
    CZRAQuery* m_A;
    CZRAQuery* m_B;
};

}  // namespace query_test_detail

using query_test_detail::CCountingQuery;
using query_test_detail::CListQuery;
using query_test_detail::CPairQuery;

using QueryTest = QueryWorldTest;

TEST_F(QueryTest, ReferencesDecideTheLifeOfAQuery) {
    CListQuery::destroyed = 0;
    auto* q = new CListQuery;
    const uint32_t handle = q->GetHandle();
    EXPECT_LT(handle, kSyncHandleLimit);  // a synchronised handle: part of the lockstep state
    EXPECT_EQ(GetHandleObject(handle), static_cast<CHandleObject*>(q));
    q->AddRef();
    q->AddRef();
    EXPECT_EQ(q->Release(), q);
    EXPECT_EQ(q->GetRefCount(), 1);
    EXPECT_EQ(CListQuery::destroyed, 0);
    EXPECT_EQ(q->Release(), nullptr);
    EXPECT_EQ(CListQuery::destroyed, 1);
    EXPECT_EQ(GetHandleObject(handle), nullptr);
}

TEST_F(QueryTest, ThePurgeThreadRunsAtStartAndEvery7000Ms) {
    At(5000);
    auto* q = new CListQuery;
    q->AddRef();
    CZRScriptObj* a = Spawn("Base", 100, 100);
    CZRScriptObj* dying = Spawn("Base", 120, 100);
    CZRScriptObj* b = Spawn("Base", 140, 100);
    q->List() = {H(a), H(dying), H(a), H(b)};
    // Nothing is scheduled before Start.
    EXPECT_EQ(q->FindThread(kQueryPurgeThread), nullptr);
    q->Start();
    ThreadEntry* e = q->FindThread(kQueryPurgeThread);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->time, 5000);
    dying->health = 0;
    At(5000);  // the purge due at the start runs
    EXPECT_EQ(q->List(), (TQueryList{H(a), H(a), H(b)}));
    EXPECT_EQ(q->FindThread(kQueryPurgeThread)->time, 12000);
    // A vanished object goes at the next run, not before.
    q->List().push_back(0x1234);
    At(11999);
    EXPECT_EQ(q->List().size(), 4u);
    At(12000);
    EXPECT_EQ(q->List(), (TQueryList{H(a), H(a), H(b)}));
    EXPECT_EQ(q->FindThread(kQueryPurgeThread)->time, 19000);

    // Other thread ids change nothing.
    q->List().push_back(0x1234);
    ThreadEntry other = *q->FindThread(kQueryPurgeThread);
    other.id = 61;
    q->OnThread(&other);
    EXPECT_EQ(q->List().size(), 4u);
    EXPECT_EQ(q->FindThread(kQueryPurgeThread)->time, 19000);
    q->Release();
}

TEST_F(QueryTest, LazyRefreshFollowsGameTime) {
    At(5000);
    CCountingQuery q(2000);
    EXPECT_EQ(q.GetNextRefresh(), 5000u);
    EXPECT_EQ(q.GetRefreshInterval(), 2000u);
    const struct {
        uint32_t time;
        int refreshes;
        uint32_t nextRefresh;
    } reads[] = {
        {5000, 1, 7000},  // the first read of a new query refreshes at once
        {5000, 1, 7000},
        {6999, 1, 7000},
        {7000, 2, 9000},
        {8500, 2, 9000},
        {9700, 3, 11700},  // the next refresh counts from the read, not from the last one
    };
    for (const auto& r : reads) {
        At(r.time);
        const TQueryList& list = q.GetList();
        EXPECT_EQ(q.refreshes, r.refreshes) << r.time;
        EXPECT_EQ(q.GetNextRefresh(), r.nextRefresh) << r.time;
        EXPECT_EQ(list, (TQueryList{static_cast<uint16_t>(r.refreshes)})) << r.time;
    }
}

TEST_F(QueryTest, ContainsAndIsEmptyUseTheListUntilItIsDueThenTheDirectTests) {
    At(1000);
    CCountingQuery q(1000);
    q.GetList();  // list {1}, next refresh 2000
    EXPECT_TRUE(q.Contains(1));
    EXPECT_FALSE(q.Contains(2));
    EXPECT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.direct, 0);
    At(2000);
    EXPECT_TRUE(q.Contains(2));  // the direct test answers; the list is not recomputed
    EXPECT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.direct, 2);
    EXPECT_EQ(q.refreshes, 1);
    EXPECT_EQ(q.GetNextRefresh(), 2000u);
    q.GetList();
    EXPECT_EQ(q.refreshes, 2);
}

TEST_F(QueryTest, TeardownDeletesEveryQueryOnceWithOperandsPresent) {
    // Operands of two kinds, shared by two holders, and a holder over a holder: whichever order
    // the kinds are deleted in, no destructor may release into a deleted query (ASan checks).
    auto* rect = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 100, 100}), "Base");
    auto* circle = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({50, 50}, 20), "Base");
    auto* pair = new CPairQuery(rect, circle);
    auto* outer = new CPairQuery(pair, rect);
    outer->AddRef();
    CZRGroupQuery* group = FindOrCreateGroup("guards");
    group->AddHandle(7);
    EXPECT_EQ(CZRComplexQuery::LiveQueries().size(), 4u);
    EXPECT_EQ(rect->GetRefCount(), 2);

    ReleaseAllQueries();
    EXPECT_TRUE(CZRComplexQuery::LiveQueries().empty());
    EXPECT_TRUE(CZRRectAreaQuery::Instances().empty());
    EXPECT_TRUE(CZRCircleAreaQuery::Instances().empty());
    EXPECT_EQ(GetGroupRegistry().FindGroup("guards"), nullptr);
    // Nothing is left on the scheduler either.
    EXPECT_FALSE(scheduler->RunUntil(100000));
    ReleaseAllQueries();  // a second teardown finds nothing to do
}

TEST_F(QueryTest, HoldersReleaseTheirOperandsOutsideTheTeardown) {
    auto* rect = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 100, 100}), "Base");
    rect->AddRef();
    auto* pair = new CPairQuery(rect, CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({50, 50}, 20), "Base"));
    pair->AddRef();
    EXPECT_EQ(pair->Release(), nullptr);
    // The circle had only the holder's reference and went with it; the rectangle keeps its own.
    EXPECT_TRUE(CZRCircleAreaQuery::Instances().empty());
    EXPECT_EQ(CZRRectAreaQuery::Instances().size(), 1u);
    EXPECT_EQ(rect->GetRefCount(), 1);
    EXPECT_EQ(rect->Release(), nullptr);
    EXPECT_TRUE(CZRComplexQuery::LiveQueries().empty());
}

TEST_F(QueryTest, IdentityOfTheBases) {
    CCountingQuery q(1000);
    EXPECT_STREQ(q.GetClassName(), "CZRComplexQuery");
    EXPECT_NE(ZrCast<CZRAQuery>(&q), nullptr);
    EXPECT_NE(ZrCast<CZRThreadable>(&q), nullptr);
    std::unique_ptr<CZRGroupQuery> g(CZRGroupQuery::Create());
    EXPECT_NE(ZrCast<CZRAQuery>(g.get()), nullptr);
    EXPECT_EQ(ZrCast<CZRComplexQuery>(g.get()), nullptr);  // a group stores its list
    EXPECT_EQ(g->GetRefreshInterval(), 0u);
    At(321);
    EXPECT_EQ(g->GetNextRefresh(), 321u);
}

// The query classes sit in the object model's class tree under the threadable object.
TEST(ClassTree, AnswerSetIsTheClassAndItsAncestors) {
    CZRComplexQuery q;
    const char* accepted[] = {CZRComplexQuery::s_ClassName, CZRAQuery::s_ClassName, CZRThreadable::s_ClassName,
                              CHandleObject::s_ClassName, CZRPersistent::s_ClassName, CObject::s_ClassName};
    for (const char* name : accepted) EXPECT_NE(q.IsKindOf(name), nullptr) << name;
    CZRAQuery a;
    EXPECT_EQ(a.IsKindOf(CZRComplexQuery::s_ClassName), nullptr);
    char copy[sizeof "CZRAQuery"];
    std::memcpy(copy, "CZRAQuery", sizeof copy);
    EXPECT_EQ(a.IsKindOf(copy), nullptr);
    CHandleObject h;
    EXPECT_EQ(h.IsKindOf(CZRPersistent::s_ClassName), static_cast<void*>(static_cast<CZRPersistent*>(&h)));
}
