/*
 * Checks which objects the in-sight query lists and in what order, how instances are shared, what
 * happens when the centre dies or leaves, and whether saved queries load back unchanged. The first
 * test asks IsEmpty and Contains while the list is still due and calls GetList afterwards, so the
 * direct tests and the refresh are compared on the same world. At sets the game time, which
 * decides whether a stored list still answers.
 */
#include "game/queries/objs_in_sight_query.h"

#include "game/queries/query_world_test.h"
#include "game/world/world.h"

#include <algorithm>
#include <vector>

class ObjsInSightQueryTest : public QueryWorldTest {
protected:
    // A centre of player 1 at (1000, 1000) with sight 600.
    CZRScriptObj* Centre() {
        CZRScriptObj* c = Spawn("Walker", 1000, 1000);
        c->SetPlayer(1);
        // 2u is the bit of player 1 (1u << 1), in step with SetPlayer above.
        c->dwFlags = kMapObjUnit | 2u;
        c->sight = 600;
        return c;
    }
};

TEST_F(ObjsInSightQueryTest, ClassesRangeVisibilityAndTheCentre) {
    CZRScriptObj* centre = Centre();
    const uint16_t atRange = H(Spawn("Walker", 1300, 1400));  // distance exactly 500
    // One unit past the range of 500, while atRange lies exactly on it, so the two pin the edge
    // from both sides.
    const uint16_t beyond = H(Spawn("Walker", 1000, 1501));
    const uint16_t hut = H(Spawn("Hut", 900, 1000, kMapObjUnit | 4u));
    // Expected in the lists for "Walker", which makes this object the check that descendants
    // count.
    const uint16_t bowman = H(Spawn("Bowman", 1000, 900, kMapObjUnit | 8u));
    // Carries the bit of player 4, so player 1 sees it only while its sightMask includes 1u << 4.
    // The next object is hidden too, but has player 1's own bit and is expected in both settings.
    const uint16_t hidden4 = H(Spawn("Walker", 1100, 1000, kMapObjUnit | TVisibilityFilter::kHiddenFlag | (1u << 4)));
    const uint16_t hiddenOwn = H(Spawn("Walker", 1100, 1100, kMapObjUnit | TVisibilityFilter::kHiddenFlag | 2u));
    // This one and the template below are in range and of a wanted class, so only the dead and
    // template tests keep them out.
    Spawn("Walker", 1010, 1000)->health = 0;
    Spawn("Walker", 1020, 1000, kMapObjUnit | kMapObjTemplate | 2u);
    (void)beyond;

    struct Case {
        const char* what;
        const char* classes;
        bool seesPlayer4;
        TQueryList expected;
    };
    // The expected lists are in walk order, not spawn order: atRange is spawned before the others
    // and comes last. Here that means rising x: 900, 1000, 1100, 1100, 1300.
    const Case cases[] = {
        {"one class and its descendants; the centre never", "Walker", false, {bowman, hiddenOwn, atRange}},
        {"two classes", "Walker,Hut", false, {hut, bowman, hiddenOwn, atRange}},
        {"a space after the comma names no class", "Hut, Walker", false, {hut}},
        {"an empty piece and an unknown name match nothing", ",Nobody", false, {}},
        {"the hidden object once its owner's bit is seen", "Walker", true, {bowman, hidden4, hiddenOwn, atRange}},
    };
    std::vector<uint16_t> all;
    for (CZRMapObj* o : objects) all.push_back(H(o));
    for (const Case& c : cases) {
        // The mask is 2 | 16 = 18 when player 4 is seen, otherwise 2.
        GetWorld().State().players[1].sightMask = 2u | (c.seesPlayer4 ? 1u << 4 : 0u);
        CZRObjsInSightQuery* q = CZRObjsInSightQuery::FindOrCreate(centre, c.classes, 500);
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(q->IsDue());
        // The direct tests answer what the refresh then lists.
        EXPECT_EQ(q->IsEmpty(), c.expected.empty()) << c.what;
        // Objects that are not expected are asked for as well, so a wrong yes fails just like a
        // wrong no.
        for (uint16_t h : all) {
            const bool listed = std::find(c.expected.begin(), c.expected.end(), h) != c.expected.end();
            EXPECT_EQ(q->Contains(h), listed) << c.what << " handle " << h;
        }
        TQueryList got = q->GetList();
        EXPECT_EQ(got, c.expected) << c.what;
        // The first and last cases have the same key. Without this the last would get the first
        // one's query back with its list already filled, and the IsDue check would fail.
        CZRObjsInSightQuery::DeleteAll();
    }
}

TEST_F(ObjsInSightQueryTest, SharingRangesAndTheCentreLeaving) {
    CZRScriptObj* centre = Centre();
    const uint16_t other = H(Spawn("Walker", 1200, 1000));
    CZRObjsInSightQuery* sight = CZRObjsInSightQuery::FindOrCreate(centre, "Walker", -1);
    EXPECT_EQ(sight->GetRange(), 500);  // the centre's sight minus 100
    EXPECT_EQ(CZRObjsInSightQuery::FindOrCreate(centre, "Walker", 500), sight);
    EXPECT_NE(CZRObjsInSightQuery::FindOrCreate(centre, "Walker", 2000), sight);
    // Instances stand in creation order, so the query of range 2000, made second, has index 1.
    EXPECT_EQ(GetObjsInSightQuery(centre, "Walker", 2000), CZRObjsInSightQuery::Instances()[1]);
    EXPECT_EQ(CZRObjsInSightQuery::FindOrCreate(nullptr, "Walker", 500), nullptr);
    EXPECT_EQ(sight->GetList(), TQueryList{other});

    // The centre dies: empty at the next refresh, and the direct test agrees.
    centre->health = 0;
    At(1000);
    EXPECT_TRUE(sight->IsEmpty());
    EXPECT_TRUE(sight->GetList().empty());
    // The centre leaves the game: the query drops its handle for good.
    centre->health = 10;
    // The centre was just given health again, so the empty results below can come only from the
    // dropped handle.
    CZRObjsInSightQuery::ForgetObject(centre);
    EXPECT_EQ(sight->GetObject(), kNoQueryObject);
    At(2000);
    EXPECT_TRUE(sight->IsEmpty());
    EXPECT_TRUE(sight->GetList().empty());
}

TEST_F(ObjsInSightQueryTest, PersistenceRoundTrip) {
    At(300);
    CZRScriptObj* centre = Centre();
    // This reference is the count of 1 expected after loading.
    CZRObjsInSightQuery::FindOrCreate(centre, "Walker,Hut", 750)->AddRef();
    auto save = [](CZRPersistStream&& stream) {
        stream.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { CZRObjsInSightQuery::PersistInstances(stream); }), nullptr);
        return static_cast<CZRMemPersistPort*>(stream.GetPort())->Bytes();
    };
    const std::string xml = save(CZRPersistStreamSaveXML());
    for (const char* part : {"ObjsInSightQueries", "CZRObjsInSightQuery", "CZRComplexQuery", "<class>Walker,Hut</class>",
                             "<range>750</range>", "<object>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    const std::string bytes = save(CZRPersistStreamSave());
    // Clears the old queries, so the single instance found later must come from the saved bytes.
    ReleaseAllQueries();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { CZRObjsInSightQuery::PersistInstances(load); }), nullptr);
    ASSERT_EQ(CZRObjsInSightQuery::Instances().size(), 1u);
    CZRObjsInSightQuery* q = CZRObjsInSightQuery::Instances()[0];
    EXPECT_EQ(q->GetObject(), H(centre));
    EXPECT_EQ(q->GetClassText(), "Walker,Hut");
    EXPECT_EQ(q->GetRange(), 750);
    EXPECT_EQ(q->GetRefCount(), 1);
    // Saving again also covers saved fields that have no check of their own above.
    EXPECT_EQ(save(CZRPersistStreamSave()), bytes);
}
