// The property natives of units, run from scripts in the small test world.
#include "game/units/experience.h"
#include "game/units/unit_props.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace unittest;

namespace unit_props_test {

// Checks the unit property natives by running short scripts on a spawned unit in a fresh test
// world. A script reports back with Mark(u, value); the test then advances the clock by 50 so that
// the script runs, and looks for the value with Marked or reads the unit and player state
// directly. Marks carry offsets such as 300 or 1000, so a found value also tells which script line
// produced it.
bool Marked(const World& w, const CZRMapObj* o, int32_t v) {
    const std::vector<int32_t> m = w.MarksOf(o);
    return std::find(m.begin(), m.end(), v) != m.end();
}

TEST(UnitProps, SetLevelClampsAndSetsTheExperienceThreshold) {
    struct Row {
        int32_t asked, level;
    };
    // The rows cover zero, a negative level, one above the top and one in range. Each gets its own
    // world, so no experience carries over from the row before.
    for (const Row& r : {Row{0, 1}, Row{-7, 1}, Row{5000, 1000}, Row{12, 12}}) {
        World w;
        CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
        ASSERT_EQ(w.RunUnitScript(u, "t/lvl", ("u.SetLevel(" + std::to_string(r.asked) + ");\nMark(u, u.inherentlevel);\n").c_str()), nullptr);
        w.Run(w.Now() + 50);
        // The script marks inherentlevel because level could also contain item or army bonuses.
        EXPECT_TRUE(Marked(w, u, r.level)) << r.asked;
        EXPECT_EQ(u->GetExperience(), ExperienceForLevel(r.level)) << r.asked;
    }
    // The level the experience already gives changes nothing: the experience above the
    // threshold stays.
    World w;
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    // One point above the threshold of level 5 is still level 5. If SetUnitLevel wrote the
    // threshold regardless, the extra point would be lost and the check below would fail.
    u->SetExperience(ExperienceForLevel(5) + 1, true);
    SetUnitLevel(u, 5);
    EXPECT_EQ(u->GetExperience(), ExperienceForLevel(5) + 1);
}

TEST(UnitProps, ExperienceModifierOnlyForPlayersOneToSixteen) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    // 7 differs from every value the script sets, so an entry that still holds it was not written.
    for (auto& p : GetWorld().State().players) p.expModifier = 7;
    // Players 0 and 17 lie just outside the valid range, 1 and 16 on its edges. Reading player 17
    // gives 0 and so mark 1000; reading player 1 gives 30 and so mark 2030.
    const char* text =
        "SetExperienceModifier(0, 50);\n"
        "SetExperienceModifier(17, 50);\n"
        "SetExperienceModifier(16, 40);\n"
        "SetExperienceModifier(1, 30);\n"
        "Mark(u, 1000 + GetExperienceModifier(17));\n"
        "Mark(u, 2000 + GetExperienceModifier(1));\n";
    ASSERT_EQ(w.RunUnitScript(u, "t/mod", text), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_TRUE(Marked(w, u, 1000));
    EXPECT_TRUE(Marked(w, u, 2030));
    EXPECT_EQ(GetWorld().State().players[0].expModifier, 30);
    EXPECT_EQ(GetWorld().State().players[15].expModifier, 40);
    // The entries between the two edges keep their 7, so the refused writes did not land on a
    // neighbour either.
    for (int i = 1; i < 15; ++i) EXPECT_EQ(GetWorld().State().players[i].expModifier, 7) << i;
}

TEST(UnitProps, FlagsFoodAndSpeedFactorFromScripts) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    const std::string removed = "removed " + std::to_string(u->GetHandle());
    // Counted before the script runs, so the later check measures only what the script adds to the
    // event log.
    const auto removedBefore = std::count(w.services.events.begin(), w.services.events.end(), removed);
    // Mark 90 must stay absent: it would appear only if the unit did not eat before
    // SetFeeding(false). SetNoselectFlag(true) is called twice on purpose, to show that the second
    // call sends no further notice.
    const char* text =
        "u.SetFood(0);\n"
        "if (!u.feeds) Mark(u, 90);\n"
        "u.SetFeeding(false);\n"
        "if (!u.feeds) Mark(u, 91);\n"
        "u.SetCommanded(true);\n"
        "if (u.GetCommanded) Mark(u, 92);\n"
        "u.SetMinimapFlag(true);\n"
        "u.SetNoselectFlag(true);\n"
        "u.SetNoselectFlag(true);\n"
        "u.SetSpeedFactor(0);\n"
        "u.SetUser(44);\n"
        "Mark(u, u.user);\n"
        "Mark(u, 300 + u.speed);\n";
    ASSERT_EQ(w.RunUnitScript(u, "t/flags", text), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_FALSE(u->dwFlags & kMapObjCarriesFood);
    EXPECT_FALSE(Marked(w, u, 90));  // Walker units eat
    EXPECT_TRUE(Marked(w, u, 91));
    EXPECT_TRUE(Marked(w, u, 92));
    EXPECT_TRUE(Marked(w, u, 44));
    // 400 means a speed of 100 even though the speed factor was set to 0 just before: speed reads
    // the class value.
    EXPECT_TRUE(Marked(w, u, 400));
    EXPECT_TRUE(u->TestUnitFlags(kUnitMinimap));
    EXPECT_TRUE(u->TestUnitFlags(kUnitNotForAI));
    EXPECT_GE(u->GetSpeedFactor(), 1);  // a speed factor of 0 would divide the step time by zero
    // The computer player forgets the unit once, when the flag goes on.
    EXPECT_EQ(std::count(w.services.events.begin(), w.services.events.end(), removed), removedBefore + 1);

    ASSERT_EQ(w.RunUnitScript(u, "t/food", "u.SetFood(1);\nMark(u, 500 + u.food);\n"), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_TRUE(u->dwFlags & kMapObjCarriesFood);
    EXPECT_TRUE(Marked(w, u, 501));
}

TEST(UnitProps, DisappearKeepsTheUnitAlive) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    // Experience above 0 makes the mark conclusive, because a refused unit would read as 0 and
    // leave plain 700.
    u->SetExperience(ExperienceForLevel(3), true);
    ASSERT_EQ(w.RunUnitScript(u, "t/gone", "u.Disappear();\nMark(u, 700 + u.experience);\n"), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_FALSE(u->IsOnMap());
    EXPECT_FALSE(u->IsDead());
    EXPECT_TRUE(Marked(w, u, 700 + ExperienceForLevel(3)));
}

TEST(UnitProps, ArmyNativesCheckTheHero) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    // Both heroes stand close to the unit and have room for four, so AttachTo is refused neither
    // for distance nor for a full army.
    CFakeHero* h = w.SpawnHero({1020, 1000}, 0, 4);
    CFakeHero* other = w.SpawnHero({1040, 1000}, 0, 4);
    ASSERT_EQ(w.RunUnitScript(u, "t/join", "if (u.AttachTo(v.AsHero)) Mark(u, 1);\n", h), nullptr);
    w.Run(w.Now() + 50);
    // An assertion that stops the test, since the detach steps below mean nothing unless the unit
    // has joined.
    ASSERT_EQ(u->GetHeroHandle(), h->GetHandle());
    // Detaching from a hero that is not the unit's own leaves the unit in its army.
    ASSERT_EQ(w.RunUnitScript(u, "t/wrong", "u.DetachFrom(v.AsHero);\n", other), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_EQ(u->GetHeroHandle(), h->GetHandle());
    // The link is held on both sides, so the hero's member list is checked as well as the unit's
    // hero handle.
    EXPECT_TRUE(h->HasArmyMember(static_cast<uint16_t>(u->GetHandle())));
    ASSERT_EQ(w.RunUnitScript(u, "t/leave", "u.DetachFrom(v.AsHero);\n", h), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_EQ(u->GetHeroHandle(), 0xFFFF);
}

}  // namespace unit_props_test
