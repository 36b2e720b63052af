// Heroes: the army, its experience pool and level message, the random hero class, and the
// formation march of a hero with ten units (open ground, turning back, an unreachable goal).
#include "game/units/hero.h"

#include "game/movement/formation.h"
#include "game/movement/formation_types.h"
#include "game/objects/obj_list.h"
#include "game/objects/sc_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_world_test.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace hero_test {

using unittest::World;

const std::vector<std::pair<std::string, std::string>> kHeroFiles = {
    {"classes/HeroBase.sc.xml",
     "<class id=\"HeroBase\" cpp_class=\"CZRHero\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"300\" sight=\"800\" radius=\"12\" speed=\"100\" max_army=\"64\" heroarmyexpgain=\"10\""
     " display_name=\"hero\"/></class>"},
    {"classes/Captain.sc.xml", "<class id=\"Captain\" parent=\"HeroBase\" cpp_class=\"CZRHero\" entity=\"walker\"/>"},
    {"classes/Marshal.sc.xml", "<class id=\"Marshal\" parent=\"HeroBase\" cpp_class=\"CZRHero\" entity=\"walker\"/>"},
    {"classes/Ghostly.sc.xml", "<class id=\"Ghostly\" parent=\"HeroBase\" cpp_class=\"CZRHero\"/>"},
    {"classes/Squire.sc.xml",
     "<class id=\"Squire\" parent=\"HeroBase\" cpp_class=\"CZRHero\" entity=\"walker\"><properties max_army=\"0\"/></class>"},
    {"classes/Soldier.sc.xml",
     "<class id=\"Soldier\" parent=\"Walker\" cpp_class=\"CZRUnit\"><method sig=\"form_move\" zs=\"s/form_move.zs\"/>"
     "<properties formation_radius=\"16\" formation_priority=\"2\"/></class>"},
    {"classes/Bowman.sc.xml",
     "<class id=\"Bowman\" parent=\"Soldier\" cpp_class=\"CZRUnit\"><properties formation_priority=\"1\"/></class>"},
    {"s/form_move.zs",
     "// void, Obj this\n"
     "Unit u; u = this.AsUnit();\n"
     "u.FormAcceptMove();\n"
     "while (u.HasPath) u.FormKeepMoving(1000);\n"
     "Mark(u, 7);\n"},
};

const char kTypes[] =
    "<Formations><Default Name=\"Line\"/>"
    "<FormationClass Name=\"Line\" Width=\"3\" Height=\"1\" BonusAttack=\"7\">"
    "<Class Name=\"Soldier\" FrontLine=\"1\" CentralBlock=\"1\"/><Class Name=\"Bowman\" Wings=\"2\"/>"
    "</FormationClass>"
    "<FormationClass Name=\"Block\" Width=\"1\" Height=\"1\"><Class Name=\"Soldier\" CentralBlock=\"1\"/></FormationClass>"
    "</Formations>";

// The unit world with the formation types installed.
struct HeroWorld {
    World w;
    CZRFCRegistry types;
    explicit HeroWorld(bool useFinder = true) : w(kHeroFiles), types(GetSCRegistry()) {
        ResetExpFromArmyDivider();
        EXPECT_EQ(types.LoadBuffer(kTypes, sizeof kTypes - 1), nullptr);
        SetFormationRegistry(&types);
        if (useFinder) w.UseTileFinder();
    }
    ~HeroWorld() {
        w.ClearObjects();
        SetFormationRegistry(nullptr);
        SetFormationLog(false);
        ResetExpFromArmyDivider();
    }
    CZRHero* Hero(const char* cls, TPoint at, int32_t player = 0) { return ZrCast<CZRHero>(w.Spawn(cls, at, player)); }
    // Ten units: six soldiers and four bowmen in two rows south of the point, each joined to the hero.
    std::vector<CZRUnit*> Army(CZRHero* hero, TPoint near) {
        std::vector<CZRUnit*> out;
        for (int i = 0; i < 10; ++i) {
            CZRUnit* u = w.Spawn(i < 6 ? "Soldier" : "Bowman", {near.x - 120 + 40 * (i % 6), near.y + 150 + 50 * (i / 6)}, 0);
            EXPECT_EQ(u->AttachHero(hero), 1);
            out.push_back(u);
        }
        return out;
    }
};

TEST(Hero, HeroesNeverJoinArmiesAndTheArmyFollowsItsUnits) {
    HeroWorld hw;
    CZRHero* a = hw.Hero("Captain", {1000, 1000});
    CZRHero* b = hw.Hero("Marshal", {1050, 1000});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->AttachHero(b), 0);
    EXPECT_EQ(static_cast<CZRUnit*>(a)->AttachHero(b), 0);
    EXPECT_EQ(a->GetHeroHandle(), 0xFFFF);
    EXPECT_TRUE(b->GetArmy()->Handles().empty());
    EXPECT_EQ(a->GetMaxArmy(), 64);
    EXPECT_TRUE(a->IsInFormation());

    std::vector<CZRUnit*> army = hw.Army(a, {1000, 1000});
    EXPECT_EQ(a->GetArmy()->Handles().size(), 10u);
    EXPECT_EQ(a->GetFormation()->GetCache().size(), 10u);
    // A unit that joins another hero leaves the first army and its formation.
    EXPECT_EQ(army[0]->AttachHero(b), 1);
    EXPECT_EQ(a->GetArmy()->Handles().size(), 9u);
    EXPECT_EQ(b->GetFormation()->GetCache().size(), 1u);
    // The shape is built at the next placement: every unit gets a place of its class.
    a->GetFormation()->RebuildShape();
    EXPECT_EQ(a->GetFormation()->GetMembers().size(), 9u);
    for (size_t i = 1; i < army.size(); ++i) EXPECT_TRUE(army[i]->IsInFormation()) << i;
    EXPECT_GT(a->GetFormation()->GetRadius(), 0);
    TFormationBonus bonus;
    ASSERT_TRUE(a->GetFormationBonus(&bonus));
    EXPECT_EQ(bonus.attack, 7);
    // Leaving the army leaves the formation, and the slowest member is looked for again.
    a->GetFormation()->UpdateMinSpeed(true);
    army[3]->DetachHero();
    EXPECT_FALSE(army[3]->IsInFormation());
    EXPECT_EQ(a->GetFormation()->GetMembers().size(), 8u);
    EXPECT_EQ(a->GetFormation()->GetUnitsDied(), 1);
    a->DetachAll();
    EXPECT_TRUE(a->GetArmy()->Handles().empty());
    for (CZRUnit* u : army) EXPECT_FALSE(u->GetHeroHandle() == a->GetHandle());
    // A hero whose class allows no army is always full.
    CZRHero* squire = hw.Hero("Squire", {1200, 1000});
    EXPECT_TRUE(squire->IsArmyFull());
    EXPECT_EQ(army[5]->AttachHero(squire), 0);
}

TEST(Hero, ArmyExperienceTurnsIntoHeroExperience) {
    struct TCase {
        int32_t divider, gained, added, left;
    } const cases[] = {
        {10, 25, 2, 5},   // two whole points, five left over
        {10, 9, 0, 9},    // not enough yet
        {-1, 25, 0, 25},  // no divider in the constants: nothing is converted
        {0, 25, 0, 25},   // a zero divider converts nothing either
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.divider);
        HeroWorld hw(false);
        SetExpFromArmyDivider(c.divider);
        CZRHero* h = hw.Hero("Captain", {1000, 1000});
        const int32_t before = h->GetExperience();
        h->AddArmyExperience(c.gained);
        h->UpdateArmy();
        EXPECT_EQ(h->GetExperience() - before, c.added);
        EXPECT_EQ(h->GetArmyExpGained(), c.left);
    }
    // The bonus the army gets: heroarmyexpgain percent of the hero's level experience, plus 2;
    // thread 28 runs the update 1011 ms after the scripts start and every 1013 ms after that.
    HeroWorld hw(false);
    SetExpFromArmyDivider(10);
    CZRHero* h = hw.Hero("Captain", {1000, 1000});
    h->SetExperience(ExperienceForLevel(6), true);
    h->AddArmyExperience(30);
    const uint32_t start = hw.w.Now();
    hw.w.Run(start + 1000);
    EXPECT_EQ(h->GetArmyExpGained(), 30);
    hw.w.Run(start + 1020);
    EXPECT_EQ(h->GetArmyExpGained(), 0);
    EXPECT_EQ(h->GetLastArmyExpBonus(), ExperienceForLevel(h->GetLevel()) * 10 / 100 + 2);
}

std::vector<std::string> g_Notices;

TEST(Hero, TheLevelMessageComesEveryFiveLevelsForTheLocalPlayer) {
    HeroWorld hw(false);
    g_Notices.clear();
    CTestNotices notices([](const TNotification& n) {
        g_Notices.push_back(std::string(n.type) + ": " + n.text);
    });
    CZRHero* h = hw.Hero("Captain", {1000, 1000}, 0);
    CZRHero* other = hw.Hero("Marshal", {1200, 1000}, 1);
    h->SetExperience(ExperienceForLevel(9), true);
    other->SetExperience(ExperienceForLevel(9), true);
    g_Notices.clear();
    h->SetExperience(ExperienceForLevel(10), true);
    ASSERT_EQ(g_Notices.size(), 1u);
    EXPECT_EQ(g_Notices[0], "hero level up: Your hero hero has reached level 10");
    h->SetExperience(ExperienceForLevel(11), true);
    other->SetExperience(ExperienceForLevel(10), true);  // another player's hero
    h->SetExperience(ExperienceForLevel(14), false);      // no notice asked
    EXPECT_EQ(g_Notices.size(), 1u);
}

TEST(Hero, RandomHeroClassPrefersFreeClassesAndEndsWithoutEntities) {
    HeroWorld hw(false);
    hw.Hero("Captain", {1000, 1000}, 0);
    // HeroBase and Ghostly have no entity; Captain is taken by player 1.
    std::set<std::string> seen;
    for (int i = 0; i < 40; ++i) seen.insert(PickRandomHeroClass("HeroBase", 1));
    EXPECT_EQ(seen, (std::set<std::string>{"Marshal", "Squire"}));
    // Player 2 has none: any of the three with an entity.
    seen.clear();
    for (int i = 0; i < 40; ++i) seen.insert(PickRandomHeroClass("HeroBase", 2));
    EXPECT_EQ(seen, (std::set<std::string>{"Captain", "Marshal", "Squire"}));
    // Every candidate taken: a taken one.
    hw.Hero("Marshal", {1100, 1000}, 0);
    hw.Hero("Squire", {1200, 1000}, 0);
    seen.clear();
    for (int i = 0; i < 40; ++i) seen.insert(PickRandomHeroClass("HeroBase", 1));
    EXPECT_EQ(seen, (std::set<std::string>{"Captain", "Marshal", "Squire"}));
    // No candidate with an entity: empty, after one pass.
    const uint32_t seed = GetWorld().State().syncRandom.GetSeed();
    EXPECT_EQ(PickRandomHeroClass("Ghostly", 1), "");
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), seed);
    EXPECT_EQ(PickRandomHeroClass("Nobody", 1), "");
}

TEST(Hero, TheHeroNatives) {
    HeroWorld hw;
    CZRHero* h = hw.Hero("Captain", {1000, 1000});
    CZRUnit* s = hw.w.Spawn("Soldier", {1000, 1100}, 0);
    ASSERT_EQ(s->AttachHero(h), 1);
    hw.w.Run(hw.w.Now() + 50);  // the idle commands have started (and marked)
    h->NoteArmyMemberAttacked(static_cast<uint16_t>(s->GetHandle()), hw.w.Now());
    unittest::g_Marks.clear();
    ASSERT_EQ(hw.w.RunUnitScript(h, "t/natives",
                                 "Hero h; Hero n; h = u.AsHero(); n = v.AsHero();\n"  // a soldier is no hero
                                 "if (h.HasArmy) Mark(u, 1);\n"
                                 "if (!h.IsHeroArmyFull) Mark(u, 2);\n"
                                 "if (h.LastAttacker == v) Mark(u, 3);\n"
                                 "Mark(u, 1000 + h.FormRadius);\n"
                                 "Mark(u, 2000 + h.FormPathLeft);\n"
                                 "Mark(u, 3000 + h.TimePastLastAttack);\n"
                                 "h.SetFormation(\"Nope\");\n"
                                 "if (n.IsHeroArmyFull) Mark(u, 4);\n"
                                 "if (!n.HasArmy) Mark(u, 5);\n"
                                 "Mark(u, 4000 + n.FormRadius + n.FormPathLeft);\n"
                                 "h.SetFormation(\"Block\");\n",
                                 s),
              nullptr);
    hw.w.Run(hw.w.Now() + 100);
    const std::vector<int32_t> marks = hw.w.MarksOf(h);
    // A formation whose shape was never built answers the hero's class radius.
    ASSERT_GE(marks.size(), 9u);  // then the idle command comes back and marks again
    EXPECT_EQ(std::vector<int32_t>(marks.begin(), marks.begin() + 5), (std::vector<int32_t>{1, 2, 3, 1012, 2000}));
    EXPECT_GE(marks[5], 3000);  // attacked just before the script ran
    EXPECT_LE(marks[5], 3100);
    EXPECT_EQ(std::vector<int32_t>(marks.begin() + 6, marks.begin() + 9), (std::vector<int32_t>{4, 5, 4000}));
    EXPECT_EQ(h->GetFormation()->GetType(), hw.types.GetClass("Block"));  // "Nope" changed nothing
    EXPECT_TRUE(h->GetFormation()->GetRebuildFlag());
    ASSERT_EQ(hw.w.RunUnitScript(h, "t/detach", "Hero h; h = u.AsHero(); h.DetachArmy(); if (!h.HasArmy) Mark(u, 6);"),
              nullptr);
    hw.w.Run(hw.w.Now() + 100);
    const std::vector<int32_t> after = hw.w.MarksOf(h);
    EXPECT_NE(std::find(after.begin() + static_cast<std::ptrdiff_t>(marks.size()), after.end(), 6), after.end());
    EXPECT_EQ(s->GetHeroHandle(), 0xFFFF);
}

TEST(Hero, AFormationOfTheHeroAloneAndTheLogFile) {
    HeroWorld hw(false);
    SetFormationLog(true);
    CZRHero* h = hw.Hero("Captain", {1000, 1000});
    CZRFormObj* f = h->GetFormation();
    f->PlaceSample({1000, 1000}, {0, -40});
    EXPECT_TRUE(f->GetMembers().empty());
    EXPECT_EQ(f->GetRadius(), 12);  // the hero's class radius
    const std::string log = hw.w.folder.ReadFile(h->GetLog()->GetFileName());
    EXPECT_NE(log.find("radius before clipping: 12"), std::string::npos);
    EXPECT_NE(log.find("radius after clipping: 1024"), std::string::npos);
    EXPECT_EQ(log.find("UpdateReassign"), std::string::npos);  // nobody to assign
    // The class name in the file name is reduced to a safe set, under the log folder.
    EXPECT_EQ(HeroLogFileName(7, "Cap/../tain x"), "7(Cap____tain_x).log.txt");
    SetHeroLogFolder("logs");
    EXPECT_EQ(HeroLogFileName(7, "Captain"), "logs/7(Captain).log.txt");
    SetHeroLogFolder("");
}

// ---- marching ----

bool HasMark(const World& w, const CZRMapObj* o, int32_t v) {
    const std::vector<int32_t> m = w.MarksOf(o);
    return std::find(m.begin(), m.end(), v) != m.end();
}

int64_t Dist2(TPoint a, TPoint b) {
    const int64_t dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

TEST(HeroMarch, TenUnitsCrossOpenGroundAndArriveTogether) {
    HeroWorld hw;
    CZRHero* hero = hw.Hero("Captain", {1000, 1000});
    std::vector<CZRUnit*> army = hw.Army(hero, {1000, 1000});
    hw.w.Run(hw.w.Now() + 50);
    unittest::g_Marks.clear();
    ASSERT_EQ(hw.w.RunUnitScript(hero, "t/march", "Hero h; h = u.AsHero(); h.FormSetupAndMoveTo(Point(2400, 1000), 0, 0, true); Mark(u, 50);"),
              nullptr);
    hw.w.Run(hw.w.Now() + 200);
    EXPECT_TRUE(HasMark(hw.w, hero, 50));  // the native does not wait for the march
    CZRFormObj* f = hero->GetFormation();
    ASSERT_NE(f->GetRoute(), nullptr);
    EXPECT_EQ(f->GetMembers().size(), 10u);
    EXPECT_GE(f->GetSampleNumber(), 1);
    for (CZRUnit* u : army) EXPECT_EQ(u->GetMethod(), "form_move");
    hw.w.Run(hw.w.Now() + 60000);
    // The route is used up: the formation stands.
    EXPECT_FALSE(f->IsMoving());
    EXPECT_EQ(f->GetRoute()->GetRemaining(), 0);
    EXPECT_LE(Dist2(hero->GetPos(), {2400, 1000}), 40 * 40);
    std::set<std::pair<int32_t, int32_t>> spots;
    for (CZRUnit* u : army) {
        SCOPED_TRACE(u->GetHandle());
        EXPECT_TRUE(HasMark(hw.w, u, 7));  // its march script ended
        EXPECT_EQ(u->GetPath(), nullptr);
        EXPECT_EQ(u->GetPos(), f->GetPlaceOf(u));
        EXPECT_LE(Dist2(u->GetPos(), hero->GetPos()), static_cast<int64_t>(f->GetRadius() + 60) * (f->GetRadius() + 60));
        spots.insert({u->GetPos().x, u->GetPos().y});
    }
    EXPECT_EQ(spots.size(), army.size());  // nobody shares a place
}

TEST(HeroMarch, TurningBackReassignsAndAnUnreachableGoalStopsTheMarch) {
    HeroWorld hw;
    SetFormationLog(true);
    CZRHero* hero = hw.Hero("Captain", {1000, 1000});
    std::vector<CZRUnit*> army = hw.Army(hero, {1000, 1000});
    hw.w.Run(hw.w.Now() + 50);
    ASSERT_EQ(hw.w.RunUnitScript(hero, "t/east", "Hero h; h = u.AsHero(); h.FormSetupAndMoveTo(Point(1800, 1000), 0, 0, true);"), nullptr);
    hw.w.Run(hw.w.Now() + 40000);
    CZRFormObj* f = hero->GetFormation();
    ASSERT_FALSE(f->IsMoving());
    const std::string logName = hero->GetLog()->GetFileName();
    const size_t before = hw.w.folder.ReadFile(logName).size();
    ASSERT_GT(before, 0u);
    ASSERT_EQ(hw.w.RunUnitScript(hero, "t/west", "Hero h; h = u.AsHero(); h.FormSetupAndMoveTo(Point(1000, 1000), 0, 0, true);"), nullptr);
    hw.w.Run(hw.w.Now() + 1500);
    const std::string log = hw.w.folder.ReadFile(logName).substr(before);
    EXPECT_NE(log.find("Reassign forced because of too radical change in direction"), std::string::npos);
    EXPECT_NE(log.find("CZRFormObj :: UpdateReassign"), std::string::npos);
    EXPECT_FALSE(f->GetReassignFlag());
    // Mid-march, a goal to which no route can be found (the game has no path finder left): the
    // members stop their march scripts and the formation stands.
    ASSERT_TRUE(f->IsMoving());
    GetWorld().SetPathfinder(nullptr);
    ASSERT_EQ(hw.w.RunUnitScript(hero, "t/nowhere", "Hero h; h = u.AsHero(); h.FormSetupAndMoveTo(Point(12000, 12000), 0, 0, true);"), nullptr);
    hw.w.Run(hw.w.Now() + 100);
    EXPECT_EQ(f->GetRoute(), nullptr);
    for (CZRUnit* u : army) EXPECT_NE(u->GetMethod(), "form_move");
    const std::string tail = hw.w.folder.ReadFile(logName);
    EXPECT_NE(tail.find("unable to change dest - returning"), std::string::npos);
    EXPECT_NE(tail.find("unable to change dest\n"), std::string::npos);
}

}  // namespace hero_test
