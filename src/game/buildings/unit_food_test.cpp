// The food search of hungry units, in a world with real settlements, stores and wagons: what a
// unit takes from whom, who is never taken from, the circle walk ending at a full store, a
// catapult's crew searching from the catapult, the starving notice, and a search saved and
// loaded midway going on as the unsaved one.
#include "game/units/unit_food.h"

#include "game/buildings/settlement_test_util.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/feeder.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unit_food_test_detail {

using settlement_test_detail::TTown;

std::vector<std::string> g_FoodNotices;

// A catapult as far as its crew's food search needs it.
class CTestCatapult : public CZRBuilding, public IZRFoodSearchSite {
public:
    explicit CTestCatapult(CZRScriptClass* cls) : CZRBuilding(cls, 1) {}
    int32_t GetLastFoodSearch() override { return last; }
    void SetLastFoodSearch(int32_t time) override { last = time; }
    int32_t last = 0;
};

// The search delay 1000 + 0..2000 ms for every unit (the settings are process-wide).
void UseSearchDelay() {
    TFeederSettings s;
    s.foodSearchFreq = 1000;
    s.foodSearchFreqVar = 2000;
    CZRFeeder settings(s);
}

// Units of the class want a ration of 6.
void WantSix(TTown& t) { t.w.Class("Military")->m_max_food = 6; }

// A hungry unit of player 1 wanting a ration of 6.
CZRUnit* Hungry(TTown& t, TPoint p, int32_t player = 1) {
    WantSix(t);
    CZRUnit* u = t.Unit("Military", p, player);
    u->SetEats(true);
    u->SetFood(0);
    return u;
}

CZRUnit* Fed(TTown& t, TPoint p, int32_t food, int32_t player = 1) {
    CZRUnit* u = t.Unit("Military", p, player);
    u->SetFood(food);
    return u;
}

CZRWagon* FoodWagon(TTown& t, TPoint p, int32_t amount, int32_t player = 1) {
    auto* w = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", p, player));
    EXPECT_NE(w, nullptr);
    w->SetType(kResourceFood);
    w->SetAmount(amount);
    return w;
}

TEST(UnitFoodSearch, AFellowUnitGivesAtMostHalfItsFood) {
    struct TCase {
        int32_t donorFood, ration, donorAfter;
    };
    const TCase cases[] = {
        {9, 4, 5},    // half of 9, rounded down
        {1, 0, 1},    // one food is never taken
        {2, 1, 1},
        {12, 6, 6},
        {40, 6, 34},  // never more than the ration
    };
    for (const TCase& c : cases) {
        TTown t;
        CZRUnit* u = Hungry(t, {1000, 1000});
        CZRUnit* donor = Fed(t, {1100, 1000}, c.donorFood);
        const TFoodSearchResult r = RunUnitFoodSearch(u);
        EXPECT_TRUE(r.searched);
        EXPECT_EQ(r.ration, c.ration) << c.donorFood;
        EXPECT_EQ(u->GetFood(), c.ration) << c.donorFood;
        EXPECT_EQ(donor->GetFood(), c.donorAfter) << c.donorFood;
        EXPECT_EQ((u->dwFlags & kMapObjCarriesFood) != 0, c.ration > 0);
        // Nothing found: the search comes again.
        EXPECT_EQ(u->FindThread(kThreadFeed) != nullptr, c.ration == 0) << c.donorFood;
    }
}

TEST(UnitFoodSearch, AUnitOffTheMapFindsNothingAtTheMapsCorner) {
    TTown t;
    CZRUnit* donor = Fed(t, {100, 100}, 20);
    CZRUnit* u = Hungry(t, {1000, 1000});
    u->Disappear();
    const TFoodSearchResult r = RunUnitFoodSearch(u);
    EXPECT_TRUE(r.searched);
    EXPECT_EQ(r.ration, 0);
    EXPECT_EQ(donor->GetFood(), 20);
    EXPECT_NE(u->FindThread(kThreadFeed), nullptr);
}

TEST(UnitFoodSearch, AHolderThatIsGoneCountsAsNone) {
    TTown t;
    CZRUnit* donor = Fed(t, {1100, 1000}, 9);
    CZRUnit* u = Hungry(t, {1000, 1000});
    u->SetHolderHandle(0x7777);  // names no holder
    const TFoodSearchResult r = RunUnitFoodSearch(u);
    EXPECT_TRUE(r.searched);
    EXPECT_FALSE(r.forSite);
    EXPECT_EQ(r.ration, 4);
    EXPECT_EQ(donor->GetFood(), 5);
    u->SetHolderHandle(0xFFFF);
}

TEST(UnitFoodSearch, UnitsThatDoNotEatOrStillHaveFoodDoNotSearch) {
    TTown t;
    CZRUnit* donor = Fed(t, {1100, 1000}, 20);
    CZRUnit* notEating = Hungry(t, {1000, 1000});
    notEating->SetEats(false);
    CZRUnit* withFood = Hungry(t, {1000, 1100});
    withFood->SetFood(2);
    EXPECT_FALSE(RunUnitFoodSearch(notEating).searched);
    EXPECT_FALSE(RunUnitFoodSearch(withFood).searched);
    EXPECT_EQ(donor->GetFood(), 20);
    EXPECT_EQ(withFood->GetFood(), 2);
}

TEST(UnitFoodSearch, SourcesAreTakenInOrderStoreWagonUnit) {
    // What is around the hungry unit at (1000, 1000) (sight 300), and where the ration comes from.
    struct TCase {
        const char* what;
        bool store, wagon, unit;
        const char* from;
    };
    const TCase cases[] = {
        {"all three", true, true, true, "store"},
        {"wagon and unit", false, true, true, "wagon"},
        {"unit only", false, false, true, "unit"},
    };
    for (const TCase& c : cases) {
        TTown t;
        CZRUnit* u = Hungry(t, {1000, 1000});
        CZRSettlement* s = t.Make(0, 1, 1, 10, 100, 0, c.store ? 50 : 0);
        if (c.store) t.Hall(s, {1200, 1000});
        CZRWagon* wagon = c.wagon ? FoodWagon(t, {900, 1000}, 4) : nullptr;
        CZRUnit* donor = c.unit ? Fed(t, {1000, 1100}, 20) : nullptr;
        const TFoodSearchResult r = RunUnitFoodSearch(u);
        const std::string from = c.store && s->GetWarehouse()->GetResource(kResourceFood) == 44 ? "store"
                                 : wagon && wagon->GetAmount() == 0                               ? "wagon"
                                 : donor && donor->GetFood() == 14                                ? "unit"
                                                                                                  : "none";
        EXPECT_EQ(from, c.from) << c.what;
        // The wagon gives the smaller of the ration and its load.
        EXPECT_EQ(r.ration, from == "wagon" ? 4 : 6) << c.what;
    }
}

TEST(UnitFoodSearch, EnemyStoresAndStoresOutOfSightAreNotUsed) {
    TTown t;
    CZRUnit* u = Hungry(t, {1000, 1000});
    // Player 2 supports player 1 but the two are at war: the friend mask keeps its store out.
    CZRSettlement* enemy = t.Make(0, 2, 1, 10, 100, 0, 50);
    t.Hall(enemy, {1100, 1000});
    GetWorld().State().players[2].SetRelation(GetWorld().State().players[1], kRelationSupport);
    // The own store is within reach (sight + 512) but beyond sight: 400 - 10 - 40 > 300.
    CZRSettlement* own = t.Make(1, 1, 1, 10, 100, 0, 50);
    t.Hall(own, {1400, 1000});
    // A fed unit of the enemy stands right beside.
    CZRUnit* enemyUnit = Fed(t, {1000, 1050}, 20, 2);
    const TFoodSearchResult r = RunUnitFoodSearch(u);
    EXPECT_TRUE(r.searched);
    EXPECT_EQ(r.ration, 0);
    EXPECT_EQ(enemy->GetWarehouse()->GetResource(kResourceFood), 50);
    EXPECT_EQ(own->GetWarehouse()->GetResource(kResourceFood), 50);
    EXPECT_EQ(enemyUnit->GetFood(), 20);

    // Allied now: both the store and the unit count, and the store gives first.
    GetWorld().State().players[1].SetRelation(GetWorld().State().players[2], kRelationAllied);
    EXPECT_EQ(RunUnitFoodSearch(u).ration, 6);
    EXPECT_EQ(enemy->GetWarehouse()->GetResource(kResourceFood), 44);
    EXPECT_EQ(enemyUnit->GetFood(), 20);
}

TEST(UnitFoodSearch, AStoreWithEnoughFoodEndsTheWalk) {
    // A hall that carries food in the first slot the walk visits; two fed units in later slots.
    struct TCase {
        int32_t storeFood, judged, ration;
    };
    const TCase cases[] = {
        {10, 2, 6},  // the settlement pass and the walk's first object; the units are never weighed
        {3, 4, 3},   // too little: the walk goes on over both units, the store still gives first
    };
    for (const TCase& c : cases) {
        TTown t;
        CZRSettlement* s = t.Make(0, 1, 1, 10, 100, 0, c.storeFood);
        CZRBuilding* hall = t.Hall(s, {800, 800});
        hall->SetMapFlags(kMapObjCarriesFood);
        CZRUnit* u = Hungry(t, {1000, 1000});
        CZRUnit* a = Fed(t, {1000, 1300}, 9);
        CZRUnit* b = Fed(t, {1200, 1200}, 9);
        const TFoodSearchResult r = RunUnitFoodSearch(u);
        EXPECT_EQ(r.judged, c.judged) << c.storeFood;
        EXPECT_EQ(r.ration, c.ration) << c.storeFood;
        EXPECT_EQ(a->GetFood() + b->GetFood(), 18);
    }
}

TEST(UnitFoodSearch, ACatapultCrewSearchesFromTheCatapultOncePerHalfSecond) {
    TTown t;
    // No population: the settlement produces no food of its own.
    CZRSettlement* s = t.Make(0, 1, 2, 0, 100);
    auto* catapult = new CTestCatapult(t.w.Class("Hall"));
    catapult->StartScripts();
    catapult->SetPos({3000, 3000}, true, true);
    catapult->CZRScriptObj::SetPlayer(1);
    s->AddBuilding(catapult);
    ASSERT_EQ(s->GetCentralBuilding(), catapult);
    CZRUnit* a = Hungry(t, {2900, 3000});
    CZRUnit* b = Hungry(t, {2900, 3100});
    ASSERT_NE(a->EnterHolder(s->GetHolderHandle(), true), 0);
    ASSERT_NE(b->EnterHolder(s->GetHolderHandle(), true), 0);

    // At game time 0 the catapult's last search (0) is less than 500 ms back: only a new date.
    EXPECT_FALSE(RunUnitFoodSearch(a).searched);
    EXPECT_NE(a->FindThread(kThreadFeed), nullptr);
    t.w.Run(600);
    TFoodSearchResult r = RunUnitFoodSearch(a);
    EXPECT_TRUE(r.searched);
    EXPECT_TRUE(r.forSite);
    EXPECT_EQ(r.ration, 0);
    EXPECT_EQ(catapult->last, 600);
    // The other crew member within 500 ms of that: no search.
    t.w.Run(1099);
    EXPECT_FALSE(RunUnitFoodSearch(b).searched);
    // A wagon beside the catapult, far from where the crew stood before entering.
    CZRWagon* wagon = FoodWagon(t, {3100, 3000}, 10);
    t.w.Run(1100);
    r = RunUnitFoodSearch(b);
    EXPECT_TRUE(r.forSite);
    EXPECT_EQ(r.ration, 6);
    EXPECT_EQ(b->GetFood(), 6);
    EXPECT_EQ(wagon->GetAmount(), 4);
    // A found ration leaves the catapult's date alone.
    EXPECT_EQ(catapult->last, 600);

    // The garrison of a settlement whose central building is no catapult eats from its store.
    CZRSettlement* town = t.Make(1, 1, 1, 10, 100, 0, 50);
    t.Hall(town, {3000, 3300});
    CZRUnit* c = Hungry(t, {3000, 3400});
    ASSERT_NE(c->EnterHolder(town->GetHolderHandle(), true), 0);
    EXPECT_FALSE(RunUnitFoodSearch(c).searched);
    EXPECT_EQ(town->GetWarehouse()->GetResource(kResourceFood), 50);
    EXPECT_NE(c->FindThread(kThreadFeed), nullptr);
}

TEST(UnitFoodSearch, TheLocalPlayerHearsThatItsArmyStarves) {
    TTown t;
    g_FoodNotices.clear();
    CTestNotices notices([](const TNotification& n) { g_FoodNotices.push_back(n.type); });
    GetWorld().State().localPlayer = 1;
    CZRUnit* own = Hungry(t, {1000, 1000}, 1);
    CZRUnit* other = Hungry(t, {5000, 5000}, 3);
    RunUnitFoodSearch(own);
    RunUnitFoodSearch(other);
    EXPECT_EQ(g_FoodNotices, std::vector<std::string>{"army starving"});
    // Fed by a fellow unit: no notice.
    Fed(t, {1100, 1000}, 9);
    RunUnitFoodSearch(own);
    EXPECT_EQ(g_FoodNotices.size(), 1u);
    GetWorld().State().localPlayer = 0;
}

struct TFoodRun {
    std::vector<int32_t> food;
    uint32_t checksum = 0, syncChecksum = 0;
};

// Four hungry units, a wagon of 10 food, a unit with 9 and one with 30, all of player 1; every
// hungry unit starts its search (1000..3000 ms).
std::vector<CZRMapObj*> MakeHungryArmy(TTown& t) {
    std::vector<CZRMapObj*> objs;
    for (int i = 0; i < 4; ++i) {
        CZRUnit* u = Hungry(t, {1000 + 150 * i, 1000});
        ScheduleUnitFoodSearch(u);
        objs.push_back(u);
    }
    objs.push_back(FoodWagon(t, {1200, 1200}, 10));
    objs.push_back(Fed(t, {900, 900}, 9));
    objs.push_back(Fed(t, {2500, 2500}, 30));  // out of everyone's sight
    return objs;
}

// Objects are looked up by handle at every sample: an emptied wagon dies and goes (-1).
TFoodRun FinishFoodRun(TTown& t, const std::vector<CZRMapObj*>& objs) {
    std::vector<uint16_t> handles;
    for (CZRMapObj* o : objs) handles.push_back(static_cast<uint16_t>(o->GetHandle()));
    TFoodRun r;
    for (uint32_t time = 1600; time <= 9000; time += 200) {
        t.w.Run(time);
        for (uint16_t h : handles) {
            CZRMapObj* o = ResolveObjRef({h, 0});
            if (auto* w = ZrCast<CZRWagon>(o)) r.food.push_back(w->GetAmount());
            else if (auto* u = ZrCast<CZRUnit>(o)) r.food.push_back(u->GetFood());
            else r.food.push_back(-1);
        }
    }
    r.checksum = t.w.checksum;
    r.syncChecksum = GetWorld().State().syncChecksum;
    return r;
}

std::string SaveFoodGame(TTown& t, const std::vector<CZRMapObj*>& objs) {
    return zrtest::SaveRunningGame(t.w, [&](CZRPersistStream& st) {
        uint32_t count = static_cast<uint32_t>(objs.size());
        st.PersistDword(count, "count");
        for (CZRMapObj* o : objs) st.PersistObject(o, "o", 0);
    });
}

std::vector<CZRMapObj*> LoadFoodGame(TTown& t, const std::string& bytes) {
    std::vector<CZRMapObj*> objs;
    EXPECT_EQ(zrtest::LoadRunningGame(t.w, bytes,
                                      [&](CZRPersistStream& st) {
                                          uint32_t count = 0;
                                          st.PersistDword(count, "count");
                                          for (uint32_t i = 0; i < count; ++i) {
                                              CZRMapObj* o = nullptr;
                                              PersistObjPtr(o, st, "o");
                                              objs.push_back(o);
                                          }
                                      }),
              nullptr);
    return objs;
}

TEST(UnitFoodSearch, AHungryArmySavedMidSearchEndsLikeTheUnsavedRun) {
    UseSearchDelay();
    TFoodRun straight, loaded;
    std::string bytes;
    {
        TTown t;
        const std::vector<CZRMapObj*> objs = MakeHungryArmy(t);
        t.w.Run(1500);  // some have searched, some wait
        bytes = SaveFoodGame(t, objs);
        straight = FinishFoodRun(t, objs);
    }
    {
        TTown t;
        WantSix(t);
        const std::vector<CZRMapObj*> objs = LoadFoodGame(t, bytes);
        ASSERT_EQ(objs.size(), 7u);
        for (CZRMapObj* o : objs) ASSERT_NE(o, nullptr);
        loaded = FinishFoodRun(t, objs);
    }
    EXPECT_EQ(loaded.food, straight.food);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.syncChecksum, straight.syncChecksum);
    // Food moved after the save: the last sample differs from the first.
    ASSERT_GE(straight.food.size(), 14u);
    EXPECT_NE(std::vector<int32_t>(straight.food.begin(), straight.food.begin() + 7),
              std::vector<int32_t>(straight.food.end() - 7, straight.food.end()));
}

}  // namespace unit_food_test_detail
