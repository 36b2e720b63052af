/*
 * Runs both query kinds against a small test world whose objects and clock the tests control.
 * Answers can come from a list up to 1000 ms old or from the direct tests, so the tests move the
 * time on before they expect a change to show. The last test saves both kinds, releases them and
 * loads them back.
 */
#include "game/queries/object_queries.h"

#include "game/objects/obj_list.h"
#include "game/queries/query_world_test.h"
#include "game/units/hero.h"

using ObjectQueriesTest = QueryWorldTest;

TEST_F(ObjectQueriesTest, SingleObjectStaysEmptyOnceItsObjectIsGone) {
    CZRScriptObj* unit = Spawn("Walker", 100, 100);
    CZRObjQuery* q = CZRObjQuery::FindOrCreate(H(unit));
    EXPECT_EQ(CZRObjQuery::FindOrCreate(H(unit)), q);
    EXPECT_FALSE(q->IsEmpty());
    EXPECT_TRUE(q->Contains(H(unit)));
    EXPECT_EQ(q->GetList(), TQueryList{H(unit)});
    unit->health = 0;
    // A full refresh interval, so the next GetList rebuilds the list and finds the unit dead.
    At(1000);
    EXPECT_TRUE(q->GetList().empty());
    EXPECT_EQ(q->GetObject(), 0xFFFF);
    // Alive again (or a new object with the handle): the query has let the handle go.
    unit->health = 10;
    // Another interval on, so the empty answer is not merely the old list: the unit lives, but the
    // query no longer knows it.
    At(2000);
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_FALSE(q->Contains(H(unit)));
    EXPECT_TRUE(q->GetList().empty());
    // The direct tests drop the handle too when they find the object dead.
    CZRScriptObj* other = Spawn("Walker", 200, 100);
    CZRObjQuery* r = CZRObjQuery::FindOrCreate(H(other));
    // Fills the list while the object lives, so that at 3000 there is an outdated list that still
    // holds it.
    r->GetList();
    other->health = 0;
    At(3000);
    // This call drops the handle. The GetList below runs with the object alive again and is empty
    // only for that reason.
    EXPECT_FALSE(r->Contains(H(other)));
    other->health = 10;
    EXPECT_TRUE(r->GetList().empty());
}

TEST_F(ObjectQueriesTest, AttachedUnitsFollowTheHerosArmy) {
    auto* hero = new CZRHero(Class("Walker"), 1);
    hero->dwFlags = kMapObjUnit | kMapObjHero | 2u;
    hero->health = 10;
    objects.push_back(hero);
    const uint16_t a = H(Spawn("Base", 100, 100));
    const uint16_t b = H(Spawn("Hut", 200, 100));
    const uint16_t c = H(Spawn("Bowman", 300, 100));
    // Bowman descends from both Base and Walker, Hut from neither. "Base" therefore gives a and c
    // in army order, and "Walker" gives c alone.
    hero->GetArmy()->Handles() = {a, b, c};

    // The hero above has the script class Walker too; what counts is being a CZRHero, not the
    // script class.
    EXPECT_EQ(CZRAttachedUnitsQuery::FindOrCreate(Spawn("Walker", 1, 1), "Base"), nullptr);  // no hero
    CZRAttachedUnitsQuery* all = CZRAttachedUnitsQuery::FindOrCreate(hero, "Base");
    CZRAttachedUnitsQuery* walkers = CZRAttachedUnitsQuery::FindOrCreate(hero, "Walker");
    EXPECT_EQ(CZRAttachedUnitsQuery::FindOrCreate(hero, "Base"), all);
    EXPECT_TRUE(walkers->Contains(c));
    EXPECT_FALSE(walkers->Contains(a));
    EXPECT_FALSE(all->Contains(b));  // a hut is no Base
    EXPECT_EQ(all->GetList(), (TQueryList{a, c}));
    EXPECT_EQ(walkers->GetList(), TQueryList{c});
    // The hero dies: empty at the next refresh, and the direct tests agree.
    hero->health = 0;
    At(1000);
    EXPECT_TRUE(all->IsEmpty());
    EXPECT_FALSE(all->Contains(a));
    EXPECT_TRUE(all->GetList().empty());
    // The hero leaves the game: the handle is dropped for good.
    hero->health = 10;
    CZRAttachedUnitsQuery::ForgetHero(hero);
    EXPECT_EQ(all->GetHero(), 0xFFFF);
    At(2000);
    EXPECT_TRUE(all->GetList().empty());
}

TEST_F(ObjectQueriesTest, PersistenceRoundTrip) {
    auto* hero = new CZRHero(Class("Walker"), 1);
    objects.push_back(hero);
    // Creating and saving do not look the handle up, so 321 needs no object. The test never asks
    // for the list, because a refresh that found no object would replace 321 by 0xFFFF.
    CZRObjQuery::FindOrCreate(321)->AddRef();
    CZRAttachedUnitsQuery::FindOrCreate(hero, "Bowman");
    // Taking the base class by rvalue reference lets one lambda serve temporary XML and binary
    // streams.
    auto save = [](CZRPersistStream&& stream) {
        stream.AttachPort(std::make_unique<CZRMemPersistPort>());
        // EXPECT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(PersistCatch([&] {
                      CZRObjQuery::PersistInstances(stream);
                      CZRAttachedUnitsQuery::PersistInstances(stream);
                  }),
                  nullptr);
        return static_cast<CZRMemPersistPort*>(stream.GetPort())->Bytes();
    };
    const std::string xml = save(CZRPersistStreamSaveXML());
    for (const char* part : {"ObjQueries", "CZRObjQuery", "<object_handle>321</object_handle>", "AttachedUnitsQueries",
                             "CZRAttachedUnitsQuery", "<class>Bowman</class>", "<hero>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    const std::string bytes = save(CZRPersistStreamSave());
    ReleaseAllQueries();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    // Both kinds share one stream without a break, so they are read in the order they were
    // written.
    ASSERT_EQ(PersistCatch([&] {
                  CZRObjQuery::PersistInstances(load);
                  CZRAttachedUnitsQuery::PersistInstances(load);
              }),
              nullptr);
    // ASSERT, because the lines below index the first element.
    ASSERT_EQ(CZRObjQuery::Instances().size(), 1u);
    ASSERT_EQ(CZRAttachedUnitsQuery::Instances().size(), 1u);
    EXPECT_EQ(CZRObjQuery::Instances()[0]->GetObject(), 321);
    EXPECT_EQ(CZRObjQuery::Instances()[0]->GetRefCount(), 1);
    EXPECT_EQ(CZRAttachedUnitsQuery::Instances()[0]->GetHero(), H(hero));
    EXPECT_EQ(CZRAttachedUnitsQuery::Instances()[0]->GetClassText(), "Bowman");
    EXPECT_EQ(save(CZRPersistStreamSave()), bytes);
}
