// The experience table, level conversions, training gain and the recomputation of a unit's values.
#include "game/units/experience.h"

#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"
#include "game/objects/item.h"

#include <gtest/gtest.h>

#include <climits>

using unittest::World;

namespace {

// The table is shared by the whole process, so each test of this fixture starts by rebuilding it
// with the default constants instead of relying on what ran before.
class ExperienceTable : public ::testing::Test {
protected:
    void SetUp() override { BuildExperienceTable(100, 180, 10); }
};

}  // namespace

TEST_F(ExperienceTable, ThresholdsWithTheDefaultConstants) {
    struct Row {
        int32_t level, experience;
    };
    // Two rows traced: T[13] sums 12 x 180 + 100 x (1 + 2) = 2460 and gives 24; T[1000] sums 999 x
    // 180 + 100 x (1 + ... + 989) = 49135320 and gives 491353.
    const Row rows[] = {
        {0, 0},    {1, 0},    {2, 1},    {3, 3},     {4, 5},     {5, 7},       {6, 9},   {7, 10},
        {8, 12},   {9, 14},   {10, 16},  {11, 18},   {12, 20},   {13, 24},     {14, 29}, {15, 35},
        {20, 79},  {50, 868}, {100, 4183}, {1000, 491353},
    };
    for (const Row& r : rows) EXPECT_EQ(ExperienceForLevel(r.level), r.experience) << "level " << r.level;
}

TEST_F(ExperienceTable, ReadsOutsideTheTableAreClamped) {
    EXPECT_EQ(ExperienceForLevel(-5), 0);
    EXPECT_EQ(ExperienceForLevel(1001), ExperienceForLevel(5000));
    // Slot 1001 has a threshold of its own, one past the highest level, so the clamp must end
    // there and not at 1000.
    EXPECT_GT(ExperienceForLevel(1001), ExperienceForLevel(1000));
}

TEST_F(ExperienceTable, LevelFromExperience) {
    const int32_t t1000 = ExperienceForLevel(1000);
    struct Row {
        int32_t experience, level;
    };
    // Rows sit on and beside the thresholds: 19 still gives 11 because T[12] is 20. Zero gives
    // level 1, and experience beyond T[1001] does not lift the level above 1000.
    const Row rows[] = {
        {INT32_MIN, 0}, {-1, 0},       {0, 1},    {1, 2},    {2, 2},   {3, 3},     {18, 11},  {19, 11},
        {20, 12},       {35, 15},      {78, 19},  {79, 20},  {868, 50}, {4183, 100}, {t1000 - 1, 999},
        {t1000, 1000},  {t1000 + 1, 1000}, {ExperienceForLevel(1001), 1000}, {INT32_MAX, 1000},
    };
    for (const Row& r : rows) EXPECT_EQ(LevelFromExperience(r.experience), r.level) << "experience " << r.experience;
}

TEST_F(ExperienceTable, LevelAfterExperienceChangeMovesStepByStep) {
    EXPECT_EQ(LevelAfterExperienceChange(0, 1, 20), 12);
    EXPECT_EQ(LevelAfterExperienceChange(20, 12, 3), 3);
    EXPECT_EQ(LevelAfterExperienceChange(20, 12, 20), 12);    // unchanged experience
    EXPECT_EQ(LevelAfterExperienceChange(20, 12, -1), 0);     // negative: level 0
    EXPECT_EQ(LevelAfterExperienceChange(0, 5, 3), 5);        // grew, but level 5 is above it already
    EXPECT_EQ(LevelAfterExperienceChange(0, 1000, INT32_MAX), 1000);
    EXPECT_EQ(LevelAfterExperienceChange(0, -7, 1), 2);       // a level below the table reads T[0]
}

TEST_F(ExperienceTable, OtherConstantsAndTheConstantsFile) {
    // With no growth each level costs 1, so T[L] = L - 1 from level 1 on.
    BuildExperienceTable(0, 100, 0);
    EXPECT_EQ(ExperienceForLevel(2), 1);
    EXPECT_EQ(ExperienceForLevel(1001), 1000);
    // Huge constants stay inside 32 bits.
    BuildExperienceTable(INT32_MAX, INT32_MAX, 0);
    EXPECT_EQ(ExperienceForLevel(1001), INT32_MAX);

    World w;  // mounts a scratch folder as the root
    ASSERT_TRUE(w.folder.WriteFile("data/zrConst.ini",
                                   "[GamePlay]\nExpA=0\nExpB=200\nMaxTrain1Level=5\nLevelExpDivider=4\n"));
    BuildExperienceTable();
    EXPECT_EQ(ExperienceForLevel(3), 4);  // ExpT kept its default; every step is 2
    EXPECT_EQ(ExperienceForLevel(1001), 2000);
    const TUnitConstants k = LoadUnitConstants("data/zrConst.ini");
    EXPECT_EQ(k.MaxTrain1Level, 5);
    EXPECT_EQ(k.LevelExpDivider, 4);
    EXPECT_EQ(k.HealthPerLevel, 5);
    EXPECT_EQ(k.HeroHealthPerLevel, 20);
    const TUnitConstants none = LoadUnitConstants("data/none.ini");
    EXPECT_EQ(none.MaxTrain1Level, -1);
    EXPECT_EQ(none.LevelExpDivider, 8);
    // Restores the defaults, because the static table outlives this test and the plain tests below
    // do not rebuild it.
    BuildExperienceTable(100, 180, 10);
}

TEST(UnitExperience, TrainingGainWithinTheBand) {
    World w;
    TUnitConstants k;
    k.MaxTrain1Level = 5;
    SetUnitConstants(k);
    CZRUnit* a = w.Spawn("Walker", {100, 100}, 0);
    CZRUnit* t = w.Spawn("Walker", {200, 100}, 0);
    a->SetExperience(ExperienceForLevel(3), true);
    ASSERT_EQ(a->GetLevel(), 3);
    t->maxhealth = 100;
    t->health = 100;
    // Band 0: low T[1] = 0, high T[5] = 7: 100 x 7 / 100 - 90 x 7 / 100 = 7 - 6 = 1.
    a->GainExperienceFromDamage(t, 10);
    EXPECT_EQ(a->GetExperience(), 4);
    // Band 1 (levels 5..9): low T[6] = 9, high T[11] = 18; 50 of 100 health destroyed gives 9 x 50%.
    a->SetExperience(ExperienceForLevel(7), true);
    ASSERT_EQ(a->GetLevel(), 7);
    t->health = 100;
    a->GainExperienceFromDamage(t, 50);
    // T[7] is 10. The full health is worth 9 and the remaining 50 are worth 450 / 100 = 4, so the
    // unit gains 5, not half of 9 rounded down.
    EXPECT_EQ(a->GetExperience(), 10 + (9 - 4));
    // Damage above the health counts as the health.
    const int32_t e = a->GetExperience();
    t->health = 10;
    a->GainExperienceFromDamage(t, 500);
    // The last 10 health are worth 90 / 100 = 0 after truncation, so nothing is gained, whereas
    // counting all 500 would show as a clear rise.
    EXPECT_EQ(a->GetExperience(), e + 10 * 9 / 100 - 0);
}

// Two separate reasons give no gain: a band of -1, then a valid band with a maximum health of 0,
// which could not serve as a divisor.
TEST(UnitExperience, NoBandNoTrainingGain) {
    World w;
    SetUnitConstants(TUnitConstants{});  // MaxTrain1Level keeps its built-in -1
    CZRUnit* a = w.Spawn("Walker", {100, 100}, 0);
    CZRUnit* t = w.Spawn("Walker", {200, 100}, 0);
    a->GainExperienceFromDamage(t, 50);
    EXPECT_EQ(a->GetExperience(), 0);
    TUnitConstants k;
    k.MaxTrain1Level = 5;
    SetUnitConstants(k);
    t->maxhealth = 0;  // no share of a maximum of 0
    a->GainExperienceFromDamage(t, 50);
    EXPECT_EQ(a->GetExperience(), 0);
}

TEST(UnitExperience, SetExperienceWithoutRecalcKeepsLevelAndValues) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    const int32_t maxh = u->maxhealth;
    // Experience 20 would mean level 12, but false leaves level and maximum health as they were.
    // With true, 21 gives level 12 as T[13] is 24, and the 11 levels above the first add 5 health
    // each.
    u->SetExperience(20, false);
    EXPECT_EQ(u->GetExperience(), 20);
    EXPECT_EQ(u->GetLevel(), 1);
    EXPECT_EQ(u->maxhealth, maxh);
    u->SetExperience(21, true);
    EXPECT_EQ(u->GetLevel(), 12);
    EXPECT_EQ(u->maxhealth, 100 + 11 * 5);
}

TEST(UnitExperience, LevelFactorAndStatistics) {
    World w;
    CZRUnit* f = w.Spawn("Footman", {100, 100}, 2);
    f->SetExperience(ExperienceForLevel(17), true);
    // In whole numbers this is 2 + 1 = 3; with the divider counted as 1 further down, the same
    // level gives 17 + 1 = 18.
    EXPECT_EQ(f->GetLevelFactor(), 17 / 8 + 1);
    const TUnitStatsRecord& s = w.services.stats[2];
    EXPECT_EQ(s.level_max, 17);
    EXPECT_EQ(s.level_max_unit, "footman");
    TUnitConstants k;
    k.LevelExpDivider = 0;  // would divide by zero: counts as 1
    SetUnitConstants(k);
    EXPECT_EQ(f->GetLevelFactor(), 18);
}

TEST(UnitStats, RecalcWithBonusItemsAndHealthShare) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    u->SetExperience(ExperienceForLevel(3), true);
    ASSERT_EQ(u->maxhealth, 110);
    u->SetHealth(55);  // half
    GetUnitBonuses()->AddBonus(static_cast<uint16_t>(u->GetHandle()), TZRUnitBonuses(2, 4, 10, 1, 3));
    w.services.itemBonuses["sword"] = TItemClassBonus{0, 3, 2, 0, 0, 1, 0};
    w.services.itemBonuses["shield"] = TItemClassBonus{20, 0, 0, 5, 6, 0, 7};
    ASSERT_TRUE(u->AddItem(new CZRItem("sword")));
    ASSERT_TRUE(u->AddItem(new CZRItem("sword")));  // a second sword counts for nothing
    ASSERT_TRUE(u->AddItem(new CZRItem("shield")));
    u->RecalcStats();
    // In these sums the unit's own value comes first, then the AddBonus part, then the items. The
    // sword gives 3 to both attack values and 2 more to the maximum.
    EXPECT_EQ(u->minattack, 5 + 2 + 3);
    EXPECT_EQ(u->maxattack, 9 + 4 + 2 + 3);
    EXPECT_EQ(u->defensemelee, 2 + 1 + 5);
    EXPECT_EQ(u->defenserange, 1 + 3 + 6);
    // The 110 belongs to level 3, the unit's own: the levels gained through items add no health
    // here. The new maximum of 140 then carries the half over as 70.
    EXPECT_EQ(u->maxhealth, 110 + 10 + 20);
    // Experience 3 + 7 from the shield = 10: level 7, plus 1 from the sword.
    EXPECT_EQ(u->GetLevel(), 8);
    EXPECT_EQ(u->GetExperience(), 3);
    EXPECT_EQ(u->GetHealth(), 70);  // still half
    // Without the first sword the second one counts.
    u->RemoveItemAt(0, true);
    EXPECT_EQ(u->minattack, 10);
    EXPECT_EQ(u->GetLevel(), 8);
    // A dead unit is not recomputed.
    u->health = 0;
    GetUnitBonuses()->RemoveUnit(static_cast<uint16_t>(u->GetHandle()));
    // The bonus of 2 is gone, so a recalculation would bring 10 down to 8; the old 10 shows that
    // none took place.
    u->RecalcStats();
    EXPECT_EQ(u->minattack, 10);
}

TEST(UnitStats, HeroBonusesAndHeroHealthPerLevel) {
    World w;
    unittest::CFakeHero* hero = w.SpawnHero({100, 100}, 0, 5);
    CZRUnit* u = w.Spawn("Walker", {150, 100}, 0);
    hero->SetExperience(ExperienceForLevel(3), true);
    // A hero gets 20 health per level where the Walker gets 5.
    EXPECT_EQ(hero->maxhealth, 100 + 2 * 20);
    hero->expBonus = 17;  // experience 0 + 17: level 10
    hero->hasFormation = true;
    hero->formation = TFormationBonus{3, 50, 100, 20};
    ASSERT_EQ(u->AttachHero(hero), 1);
    EXPECT_EQ(u->GetLevel(), 10);
    EXPECT_EQ(u->AttackRating, 0);  // not standing in position
    EXPECT_EQ(u->GetExperience(), 0);
    GetWorld().State().editor = true;  // the editor recomputes nothing
    // Without the bonus a recalculation would drop the unit to level 1, so the unchanged 10 shows
    // that the editor flag stopped it.
    hero->expBonus = 0;
    u->RecalcStats();
    EXPECT_EQ(u->GetLevel(), 10);
    GetWorld().State().editor = false;
}
