// The feeding chain: the pace of its passes, where units eat, health and starving, and a saved
// chain going on as the unsaved one.
#include "game/units/feeder.h"

#include "game/units/unit_world_test.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using namespace unittest;

namespace feeder_test {

// The food search delay is fixed at 1000 plus up to 200, the window that the wagon test checks.
TFeederSettings Pace(int32_t q, int32_t food, int32_t health, int32_t hd = 1, int32_t hb = 50) {
    TFeederSettings s;
    s.quantIvl = q;
    s.dropFoodByOneIvl = food;
    s.healthDropIvl = health;
    s.healthDecrease = hd;
    s.healthDropBoundPercent = hb;
    s.foodSearchFreq = 1000;
    s.foodSearchFreqVar = 200;
    return s;
}

// While units live on their own food, the drop of this sum over one tick equals the number of
// units the food pass visited.
int32_t TotalFood(const std::vector<CZRUnit*>& units) {
    return std::accumulate(units.begin(), units.end(), 0, [](int32_t a, CZRUnit* u) { return a + u->GetFood(); });
}

// Reports itself at the sacrifice site at all times, to reach the branch of HealOne that gives a
// fed unit no health.
class CSiteDruid : public CZRUnit {
public:
    explicit CSiteDruid(CZRScriptClass* cls) : CZRUnit(cls, 1) {}
    bool IsDruidAtSacrifice() override { return true; }
};

TEST(Feeder, FoodPassSpreadsTheChainOverThePeriod) {
    World w;
    CZRFeeder feeder(Pace(500, 5000, 2000));
    EXPECT_EQ(feeder.FoodTicks(), 10);
    EXPECT_EQ(feeder.HealthTicks(), 4);
    // An empty chain still keeps time.
    for (int i = 0; i < 41; ++i) feeder.Tick();
    // 10 food ticks times 4 health ticks make the counter wrap at 40, so 41 ticks leave it at 1.
    EXPECT_EQ(feeder.GetCurrQuant(), 1);
    EXPECT_EQ(feeder.GetNextTick(), 41 * 500);

    CZRFeeder f(Pace(500, 5000, 2000));
    std::vector<CZRUnit*> units;
    for (int i = 0; i < 25; ++i) {
        units.push_back(w.Spawn("Walker", {1000 + 20 * i, 1000}, 0));
        units.back()->SetFood(100);
        f.AddUnit(units.back());
        f.AddUnit(units.back());  // twice: joins once
    }
    EXPECT_EQ(f.GetChainSize(), 25);
    // Units joined behind the food pass: the first period that starts visits them.
    for (int i = 0; i < 9; ++i) f.Tick();
    EXPECT_EQ(TotalFood(units), 2500);
    std::vector<int32_t> visits;
    for (int i = 0; i < 10; ++i) {
        const int32_t before = TotalFood(units);
        f.Tick();
        visits.push_back(before - TotalFood(units));
    }
    // The shares come from rounding up what is left: 25/10, 22/9, 19/8, 16/7 and 13/6 give 3, then
    // 10/5, 8/4, 6/3, 4/2 and 2/1 give 2.
    EXPECT_EQ(visits, (std::vector<int32_t>{3, 3, 3, 3, 3, 2, 2, 2, 2, 2}));
    for (CZRUnit* u : units) EXPECT_EQ(u->GetFood(), 99);
    EXPECT_EQ(w.services.stats[0].food_used, 25);

    // A unit that leaves is skipped from then on; a class that does not eat never joins.
    f.RemoveUnit(units[3]);
    EXPECT_EQ(f.GetChainSize(), 24);
    CZRUnit* footman = w.Spawn("Footman", {900, 900}, 0);
    f.AddUnit(footman);
    EXPECT_FALSE(f.Contains(footman));
}

TEST(Feeder, EatsFromTheStoreThenOwnFoodThenAWagon) {
    // The wagon class inherits from Walker, an eating class, so feeds is set to 0 to make it one
    // that the feeder turns away.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"classes/Mule.sc.xml", "<class id=\"Mule\" parent=\"Walker\" cpp_class=\"CZRWagon\"><properties feeds=\"0\"/></class>"}};
    World w(files);
    CFakeSettlement settlement;
    settlement.food = 1;
    w.holder.settlement = &settlement;
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    u->SetFood(1);
    ASSERT_NE(u->EnterHolder(kHolderHandle, true), 0);
    auto* mule = ZrCast<CZRWagon>(w.Spawn("Mule", {1100, 1000}, 0));
    ASSERT_NE(mule, nullptr);
    mule->SetType(kResourceFood);
    mule->SetAmount(2);
    ASSERT_NE(mule->EnterHolder(kHolderHandle, true), 0);

    // Food period and tick are equal, so the unit eats on every tick. The health period lasts 2000
    // ticks and does not start within the three used here.
    CZRFeeder f(Pace(500, 500, 1000000));
    f.AddUnit(u);
    f.Tick();  // the store
    EXPECT_EQ(settlement.food, 0);
    EXPECT_EQ(u->GetFood(), 1);
    // The meal from the store is booked to the settlement's player, not to player 0, who owns the
    // unit.
    EXPECT_EQ(w.services.stats[3].food_used, 1);
    f.Tick();  // its own food, the last: the food search starts
    EXPECT_EQ(u->GetFood(), 0);
    EXPECT_FALSE(u->dwFlags & kMapObjCarriesFood);
    EXPECT_EQ(w.services.foodSearches, 1);
    ThreadEntry* search = u->FindThread(kThreadFeed);
    ASSERT_NE(search, nullptr);
    EXPECT_GE(search->time, static_cast<int32_t>(w.Now()) + 1000);
    EXPECT_LE(search->time, static_cast<int32_t>(w.Now()) + 1200);
    f.Tick();  // the wagon
    EXPECT_EQ(mule->GetAmount(), 1);
    // One for the unit's last own food and one for the wagon's load, both booked to the unit's
    // player.
    EXPECT_EQ(w.services.stats[0].food_used, 2);
    f.RemoveUnit(u);
    EXPECT_EQ(u->FindThread(kThreadFeed), nullptr);
    // The settlement is a local declared after the world and is destroyed before it, so the holder
    // must let go of it first.
    w.holder.settlement = nullptr;
}

TEST(Feeder, HealthFollowsTheSupply) {
    World w;
    // Health is handled on every tick here, while the food period of 2000 ticks never starts, so
    // the food given to the units stays as it was set.
    CZRFeeder f(Pace(500, 1000000, 500, 20, 50));
    auto make = [&](int32_t health, int32_t food, bool eats) {
        CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
        u->maxhealth = 100;
        u->SetHealth(health);
        u->SetFood(food);
        u->SetEats(eats);
        f.AddUnit(u);
        return u;
    };
    CZRUnit* starving = make(60, 0, true);
    // Its class eats, so it joins the chain, but with eating switched off for the unit itself
    // HealOne does not let it starve.
    CZRUnit* notEating = make(60, 0, false);
    CZRUnit* fed = make(90, 5, true);
    auto* druid = new CSiteDruid(w.Class("Walker"));
    druid->maxhealth = 100;
    druid->SetHealth(40);
    druid->SetFood(5);
    f.AddUnit(druid);
    f.Tick();
    EXPECT_EQ(starving->GetHealth(), 50);  // 60 - 20, raised to the bound
    EXPECT_EQ(notEating->GetHealth(), 60);
    EXPECT_EQ(fed->GetHealth(), 100);      // 90 + 20, capped
    EXPECT_EQ(druid->GetHealth(), 40);     // the site keeps it, not food
    f.Tick();
    // Standing exactly on the bound, the unit loses nothing more, as only health above the bound
    // drops.
    EXPECT_EQ(starving->GetHealth(), 50);
    // The chain holds plain pointers, and this unit was made by the test itself, so it must leave
    // the feeder before it is deleted.
    f.RemoveUnit(druid);
    delete druid;
}

TEST(Feeder, ZeroIntervalsFromDataBecomeOneMillisecond) {
    // The settings are copied out before the temporary feeder ends, so no reference to it remains.
    const TFeederSettings s = CZRFeeder(Pace(0, -5, 0, 1, 250)).GetSettings();
    EXPECT_EQ(s.quantIvl, 1);
    EXPECT_EQ(s.dropFoodByOneIvl, 1);
    EXPECT_EQ(s.healthDropIvl, 1);
    EXPECT_EQ(s.healthDropBoundPercent, 100);
}

TEST(Feeder, AStarvingArmySavedAndLoadedEndsTheSame) {
    World w;
    // 3 food ticks and 2 health ticks per period make the counter wrap at 6.
    auto f = std::make_unique<CZRFeeder>(Pace(500, 1500, 1000, 7, 30));
    for (int i = 0; i < 7; ++i) {
        CZRUnit* u = w.Spawn("Walker", {1000 + 30 * i, 1000}, 0);
        u->maxhealth = 100;
        u->SetHealth(100 - i);
        u->SetFood(i % 3);
        f->AddUnit(u);
    }
    // After four ticks both passes stand in the middle of the chain, at index 4 of 7, and units
    // that ran out of food have already changed places. The save therefore has to carry order and
    // positions, not just the units.
    for (int i = 0; i < 4; ++i) f->Tick();

    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { f->Persist(save); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();

    // Health and food are listed in chain order, so a unit restored at the wrong place shows up as
    // well as a wrong value.
    auto outcome = [](CZRFeeder& feeder) {
        for (int i = 0; i < 40; ++i) feeder.Tick();
        std::vector<int32_t> out{feeder.GetCurrQuant(), feeder.GetNextTick(), feeder.GetFeedIndex(), feeder.GetHealIndex()};
        for (CZRUnit* u : feeder.GetUnits()) {
            out.push_back(u->GetHealth());
            out.push_back(u->GetFood());
        }
        return out;
    };
    // The original runs on only after its bytes were taken, and before its units are cleared away.
    const std::vector<int32_t> expected = outcome(*f);
    f.reset();
    w.ClearObjects();

    // The same pace is needed, since the settings are not part of the feeder's save and the loaded
    // counter must fit their period.
    CZRFeeder loaded(Pace(500, 1500, 1000, 7, 30));
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    GetWorld().State().loading = true;
    const ErrName e = PersistCatch([&] { loaded.Persist(load); });
    GetWorld().State().loading = false;
    ASSERT_EQ(e, nullptr);
    EXPECT_EQ(loaded.GetChainSize(), 7);
    EXPECT_EQ(outcome(loaded), expected);
}

}  // namespace feeder_test
