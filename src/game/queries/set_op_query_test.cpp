#include "game/queries/set_op_query.h"

#include "game/queries/map_area_query.h"
#include "game/queries/query_world_test.h"

#include <vector>

namespace set_op_query_test_detail {

// A stored list with a chosen refresh interval, so that a test can stand it for a group
// (interval 0) or for a complex query of any interval.
class CIntervalListQuery : public CZRAQuery {
public:
    explicit CIntervalListQuery(uint32_t interval) : CZRAQuery(GetGameScheduler(0), true), m_Interval(interval) {}
    ~CIntervalListQuery() override { ++destroyed; }
    uint32_t GetRefreshInterval() override { return m_Interval; }
    TQueryList& List() { return m_List; }
    static int destroyed;

private:
    uint32_t m_Interval;
};
int CIntervalListQuery::destroyed = 0;

}  // namespace set_op_query_test_detail

using set_op_query_test_detail::CIntervalListQuery;

class SetOpQueryTest : public QueryWorldTest {
protected:
    void SetUp() override {
        QueryWorldTest::SetUp();
        // Ten live objects; the cases below name them by index.
        for (int i = 0; i < 10; ++i) h.push_back(H(Spawn("Base", 100 + i * 10, 100)));
    }
    TQueryList Handles(const std::vector<int>& idx) {
        TQueryList out;
        for (int i : idx) out.push_back(i < 0 ? uint16_t{4000} : h[static_cast<size_t>(i)]);
        return out;
    }
    std::vector<uint16_t> h;
};

TEST_F(SetOpQueryTest, OperationsCombineTheOperandLists) {
    // Index -1 stands for a handle without object: the operand's purge drops it.
    struct Case {
        const char* what;
        int32_t op;
        uint32_t firstInterval;
        std::vector<int> first;
        uint32_t secondInterval;
        std::vector<int> second;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"union sorts and keeps the larger count", kSetOpUnion, 0, {5, 3, 3}, 0, {3, 9}, {3, 3, 5, 9}},
        {"union with an empty operand", kSetOpUnion, 0, {}, 0, {7, 1}, {1, 7}},
        {"intersection walks the smaller interval", kSetOpIntersect, 1000, {8, 2, 8}, 0, {2, 8}, {2, 8}},
        {"the first one's order when its interval is smaller", kSetOpIntersect, 1000, {8, 2}, 2000, {2, 8}, {8, 2}},
        {"equal intervals walk the second one, duplicates kept", kSetOpIntersect, 0, {8, 2}, 0, {2, 8, 8}, {2, 8, 8}},
        {"difference keeps the first one's order", kSetOpDifference, 0, {4, 6, 4, 1}, 0, {6}, {4, 4, 1}},
        {"difference with an empty second operand purges the first", kSetOpDifference, 0, {4, -1, 7}, 0, {}, {4, 7}},
    };
    for (const Case& c : cases) {
        auto* a = new CIntervalListQuery(c.firstInterval);
        auto* b = new CIntervalListQuery(c.secondInterval);
        a->List() = Handles(c.first);
        b->List() = Handles(c.second);
        CZRSetOpQuery* q = CZRSetOpQuery::FindOrCreate(c.op, a, b);
        q->AddRef();
        EXPECT_EQ(q->GetList(), Handles(c.expected)) << c.what;
        EXPECT_EQ(q->Release(), nullptr);
    }
}

TEST_F(SetOpQueryTest, SharingReferencesAndLifetime) {
    CIntervalListQuery::destroyed = 0;
    auto* a = new CIntervalListQuery(0);
    auto* b = new CIntervalListQuery(0);
    a->AddRef();
    CZRSetOpQuery* q = CZRSetOpQuery::FindOrCreate(kSetOpUnion, a, b);
    EXPECT_EQ(q->GetRefCount(), 0);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(q->GetRefreshInterval(), kSetOpRefreshInterval);
    EXPECT_STREQ(q->GetClassName(), "CZRSetOpQuery");
    EXPECT_NE(ZrCast<CZRComplexQuery>(q), nullptr);
    // The key is the operation and both operands in order.
    EXPECT_EQ(CZRSetOpQuery::FindOrCreate(kSetOpUnion, a, b), q);
    EXPECT_NE(CZRSetOpQuery::FindOrCreate(kSetOpUnion, b, a), q);
    EXPECT_NE(CZRSetOpQuery::FindOrCreate(kSetOpIntersect, a, b), q);
    EXPECT_EQ(CZRSetOpQuery::Instances().size(), 3u);
    CZRSetOpQuery::DeleteAll();
    EXPECT_TRUE(CZRSetOpQuery::Instances().empty());
    // The last reference of b went with the queries; a keeps the test's own.
    EXPECT_EQ(CIntervalListQuery::destroyed, 1);
    EXPECT_EQ(a->GetRefCount(), 1);

    // A set operation over a set operation: releasing the outer one frees the whole tree.
    auto* c = new CIntervalListQuery(0);
    CZRSetOpQuery* inner = CZRSetOpQuery::FindOrCreate(kSetOpDifference, a, c);
    CZRSetOpQuery* outer = CZRSetOpQuery::FindOrCreate(kSetOpUnion, inner, a);
    outer->AddRef();
    EXPECT_EQ(outer->Release(), nullptr);
    EXPECT_TRUE(CZRSetOpQuery::Instances().empty());
    EXPECT_EQ(CIntervalListQuery::destroyed, 2);
    EXPECT_EQ(a->Release(), nullptr);
}

TEST_F(SetOpQueryTest, TheListFollowsTheOperandsAtEachRefresh) {
    At(1000);
    auto* a = new CIntervalListQuery(0);
    auto* b = new CIntervalListQuery(0);
    a->List() = Handles({1});
    CZRSetOpQuery* q = CZRSetOpQuery::FindOrCreate(kSetOpUnion, a, b);
    q->AddRef();
    EXPECT_EQ(q->GetList(), Handles({1}));
    b->List() = Handles({2});
    At(2999);
    EXPECT_EQ(q->GetList(), Handles({1}));
    EXPECT_FALSE(q->Contains(h[2]));  // not due: the stored list answers
    At(3000);
    EXPECT_TRUE(q->Contains(h[2]));
    EXPECT_EQ(q->GetList(), Handles({1, 2}));
    q->Release();
}

TEST_F(SetOpQueryTest, PersistenceRoundTripAndRefusals) {
    At(500);
    // Objects stand at x = 100, 110 ... 190: the second area holds 4, 5 and 6.
    CZRAQuery* a = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 4095, 4095}), "Base");
    CZRAQuery* b = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{140, 0, 165, 4095}), "Base");
    CZRSetOpQuery* q = CZRSetOpQuery::FindOrCreate(kSetOpDifference, a, b);
    q->AddRef();
    const TQueryList expected = Handles({0, 1, 2, 3, 7, 8, 9});
    EXPECT_EQ(q->GetList(), expected);

    // XML: the sections and values by name.
    CZRPersistStreamSaveXML xmlSave;
    xmlSave.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { CZRSetOpQuery::PersistInstances(xmlSave); }), nullptr);
    const std::string xml = static_cast<CZRMemPersistPort*>(xmlSave.GetPort())->Bytes();
    for (const char* part : {"SetOpAreaQueries", "<count>1</count>", "CZRSetOpQuery", "CZRComplexQuery",
                             "<refresh_interval>2000</refresh_interval>", "<operation>2</operation>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    EXPECT_LT(xml.find("<operation>"), xml.find("CZRMapAreaQuery"));

    // Binary: the list loads back with its operands and their counts, and takes no reference.
    auto save = [] {
        CZRPersistStreamSave stream;
        stream.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { CZRSetOpQuery::PersistInstances(stream); }), nullptr);
        return static_cast<CZRMemPersistPort*>(stream.GetPort())->Bytes();
    };
    auto load = [](const std::string& data) {
        CZRPersistStreamLoad stream;
        stream.AttachPort(std::make_unique<CZRMemPersistPort>(data));
        return PersistCatch([&] { CZRSetOpQuery::PersistInstances(stream); });
    };
    const std::string bytes = save();
    ReleaseAllQueries();
    ASSERT_EQ(load(bytes), nullptr);
    ASSERT_EQ(CZRSetOpQuery::Instances().size(), 1u);
    CZRSetOpQuery* back = CZRSetOpQuery::Instances()[0];
    EXPECT_EQ(back->GetOperation(), kSetOpDifference);
    EXPECT_EQ(back->GetRefCount(), 1);
    ASSERT_NE(ZrCast<CZRRectAreaQuery>(back->GetFirst()), nullptr);
    EXPECT_EQ(back->GetFirst()->GetRefCount(), 1);
    EXPECT_EQ(back->GetSecond()->GetRefCount(), 1);
    EXPECT_EQ(save(), bytes);
    EXPECT_TRUE(back->GetList().empty());  // the list is not saved: empty until the next refresh
    At(2500);
    EXPECT_EQ(back->GetList(), expected);
    // Releasing the loaded query frees its operands: their counts came back with them.
    EXPECT_EQ(back->Release(), nullptr);
    EXPECT_TRUE(CZRComplexQuery::LiveQueries().empty());

    // An operation outside 0..2: BADPARAMS. The operation is the int right before the first
    // operand's class id (48).
    std::string bad = bytes;
    const size_t at = bad.find(std::string("\x02\x00\x00\x00\x30\x00", 6));
    ASSERT_NE(at, std::string::npos);
    for (const char* op : {"\x03\x00\x00\x00", "\xff\xff\xff\xff"}) {
        bad.replace(at, 4, op, 4);
        EXPECT_EQ(load(bad), ERR_BADPARAMS);
        ReleaseAllQueries();
    }
    // A null operand: INVALIDFORMAT, and the refused query holds no operand.
    CZRSetOpQuery::FindOrCreate(kSetOpUnion, CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 1, 1}), "Base"),
                                nullptr);
    const std::string half = save();
    ReleaseAllQueries();
    EXPECT_EQ(load(half), ERR_INVALIDFORMAT);
    ReleaseAllQueries();
}
