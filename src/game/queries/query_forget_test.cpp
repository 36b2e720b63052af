// Objects that leave the game are forgotten by the queries that follow them by handle, so that a
// later object given the same handle is not taken for them.
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/queries/query_world_test.h"
#include "game/units/hero.h"

#include <algorithm>

class QueryForgetTest : public QueryWorldTest {
protected:
    // Deletes an object of the fixture's list now.
    void Delete(CZRMapObj* o) {
        objects.erase(std::remove(objects.begin(), objects.end(), o), objects.end());
        delete o;
    }
    // Makes the object answer for the handle too, as a later object given that handle would.
    void Reuse(uint16_t handle, CZRMapObj* by) {
        ASSERT_EQ(SetHandleObject(by, handle), nullptr);
        reused.push_back(handle);
    }
    void TearDown() override {
        for (uint16_t h : reused) FreeHandle(h);
        QueryWorldTest::TearDown();
    }
    CZRHero* Hero(std::initializer_list<uint16_t> army) {
        auto* hero = new CZRHero(Class("Walker"), 1);
        hero->dwFlags = kMapObjUnit | kMapObjHero | 2u;
        hero->health = 10;
        objects.push_back(hero);
        hero->GetArmy()->Handles() = army;
        return hero;
    }

    std::vector<uint16_t> reused;
};

TEST_F(QueryForgetTest, ACentreTakenOffTheMapIsNotTakenForTheNextOwnerOfItsHandle) {
    CZRScriptObj* centre = Spawn("Walker", 1000, 1000);
    centre->sight = 600;
    const uint16_t old = H(centre);
    CZRObjsInSightQuery* q = CZRObjsInSightQuery::FindOrCreate(centre, "Walker", 500);
    centre->RemoveFromMap();
    EXPECT_EQ(q->GetObject(), kNoQueryObject);

    // Another walker with a neighbour now answers for the old handle.
    CZRScriptObj* next = Spawn("Walker", 3000, 3000);
    Spawn("Walker", 3100, 3000);
    Reuse(old, next);
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_TRUE(q->GetList().empty());
}

TEST_F(QueryForgetTest, ADeletedCentreOrHeroIsNotTakenForTheNextOwnerOfItsHandle) {
    CZRScriptObj* centre = Spawn("Walker", 1000, 1000);
    const uint16_t soldier = H(Spawn("Walker", 1100, 1000));
    CZRHero* hero = Hero({soldier});
    const uint16_t oldCentre = H(centre), oldHero = H(hero);
    CZRObjsInSightQuery* sight = CZRObjsInSightQuery::FindOrCreate(centre, "Walker", 500);
    CZRAttachedUnitsQuery* army = CZRAttachedUnitsQuery::FindOrCreate(hero, "Walker");
    ASSERT_EQ(army->GetList(), TQueryList{soldier});
    Delete(centre);
    Delete(hero);
    EXPECT_EQ(sight->GetObject(), kNoQueryObject);
    EXPECT_EQ(army->GetHero(), 0xFFFF);

    // A new centre and a new hero with an army answer for the old handles.
    CZRScriptObj* next = Spawn("Walker", 3000, 3000);
    Spawn("Walker", 3100, 3000);
    Reuse(oldCentre, next);
    Reuse(oldHero, Hero({soldier}));
    At(1000);
    for (CZRComplexQuery* q : {static_cast<CZRComplexQuery*>(sight), static_cast<CZRComplexQuery*>(army)}) {
        EXPECT_TRUE(q->IsEmpty());
        EXPECT_FALSE(q->Contains(soldier));
        EXPECT_TRUE(q->GetList().empty());
    }
}
