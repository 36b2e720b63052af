// Druids (links, the help search, the spell lock) and ghosts (the haunt thread and its claims).
#include "game/units/druid.h"
#include "game/units/ghost.h"

#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/unit_world_test.h"
#include "game/units/feedback.h"
#include "game/world/selection.h"
#include "object/handle_table.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace druid_test {

using unittest::World;

// Priest and Mortal have radius 0, so the distances in the heal scores are plain differences of
// position. Mortal carries damaged_by_ghost and Veteran descends from Military, the conditions for
// being drained and for being taught.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"data/zrConst.ini", "[GamePlay]\r\nGhostMinHealthPercent=20\r\nGhostDamage=15\r\nHealAmount=10\r\n"},
    {"classes/Priest.sc.xml",
     "<class id=\"Priest\" parent=\"Walker\" cpp_class=\"CZRDruid\"><method sig=\"globalspell\" zs=\"s/spell.zs\"/>"
     "<properties sight=\"600\" range=\"50\" radius=\"0\"/></class>"},
    {"classes/Spook.sc.xml",
     "<class id=\"Spook\" parent=\"Walker\" cpp_class=\"CZRGhost\"><properties range=\"200\"/></class>"},
    {"classes/Mortal.sc.xml",
     "<class id=\"Mortal\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties damaged_by_ghost=\"1\" radius=\"0\"/></class>"},
    {"classes/Veteran.sc.xml", "<class id=\"Veteran\" parent=\"Military\" cpp_class=\"CZRUnit\"/>"},
    {"s/spell.zs", "// void, Obj this\nSleep(10000);\n"},
};

// Writes the fields directly, so no recalculation or damage handling runs, and returns the unit so
// that it can wrap a Spawn call.
CZRUnit* Hurt(CZRUnit* u, int32_t health, int32_t maxhealth) {
    u->maxhealth = maxhealth;
    u->health = health;
    return u;
}

TEST(Ghost, DrainsDownToItsFloorOncePerSecondAndShowsItself) {
    World w(kFiles);
    auto* ghost = ZrCast<CZRGhost>(w.Spawn("Spook", {1000, 1000}, 0));
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->GetConstants().minHealthPercent, 20);
    EXPECT_EQ(ghost->GetConstants().damage, 15);
    ghost->SetVisible(false);
    CZRUnit* victim = Hurt(w.Spawn("Mortal", {1100, 1000}, 1), 30, 100);
    CZRUnit* friendUnit = Hurt(w.Spawn("Mortal", {1050, 1000}, 0), 30, 100);
    CZRUnit* immune = Hurt(w.Spawn("Walker", {1000, 1100}, 1), 30, 100);
    CZRUnit* far = Hurt(w.Spawn("Mortal", {1500, 1000}, 1), 30, 100);

    // Run takes the time to reach, not a span. Nothing happens up to 999, and the first haunt
    // falls at 1000.
    w.Run(999);
    EXPECT_EQ(victim->health, 30);
    w.Run(1000);
    // min(15, 30 - 20) = 10.
    EXPECT_EQ(victim->health, 20);
    EXPECT_EQ(victim->GetDamageMagic(), ghost->GetHandle());
    EXPECT_EQ(ghost->dwFlags & kMapObjHidden, 0u);
    EXPECT_EQ(w.services.stats[0].damage_inflicted, 10);
    EXPECT_EQ(w.services.stats[1].damage_taken, 10);
    // At the floor each further haunt takes min(15, 20 - 20) = 0, so neither health nor the
    // statistics move in the next five seconds.
    w.Run(6000);
    EXPECT_EQ(victim->health, 20);
    EXPECT_EQ(w.services.stats[0].damage_inflicted, 10);
    // The ghost's own player, a class that ghosts do not drain and a unit out of range are spared.
    EXPECT_EQ(friendUnit->health, 30);
    EXPECT_EQ(immune->health, 30);
    EXPECT_EQ(far->health, 30);
}

TEST(Ghost, AClaimedUnitIsSparedBySecondGhostUntilTheClaimLapses) {
    World w(kFiles);
    CZRUnit* victim = Hurt(w.Spawn("Mortal", {1100, 1000}, 1), 100, 100);
    auto* first = ZrCast<CZRGhost>(w.Spawn("Spook", {1000, 1000}, 0));  // haunts at 1000, 2000, ...
    // The delayed spawn shifts the second ghost's haunts by 300, which puts its first one inside
    // the 500 that the claim made at 1000 lasts.
    w.Run(300);
    auto* second = ZrCast<CZRGhost>(w.Spawn("Spook", {1200, 1000}, 0));  // at 1300, 2300, ...
    w.Run(1350);
    // The first ghost hit at 1000; at 1300 its claim still held.
    EXPECT_EQ(victim->health, 85);
    EXPECT_EQ(victim->GetDamageMagic(), first->GetHandle());
    // Out of range, the first ghost can neither drain nor renew its claim at 2000, so the step
    // from 85 to 70 must come from the second.
    first->SetPos({5000, 5000}, true, true);
    w.Run(2350);
    // The claim lapsed at 1500; the second ghost hit at 2300.
    EXPECT_EQ(victim->health, 70);
    EXPECT_EQ(victim->GetDamageMagic(), second->GetHandle());
    // Destroying a ghost frees the units it claims.
    delete second;
    // At 2350 the claim made at 2300 would still run until 2800, so the cleared link comes from
    // the destructor and not from the lapse.
    EXPECT_EQ(victim->GetDamageMagic(), 0xFFFF);
}

TEST(Ghost, ATemplateOrDeadGhostStopsHaunting) {
    World w(kFiles);
    auto* ghost = ZrCast<CZRGhost>(w.Spawn("Spook", {1000, 1000}, 0));
    // The flag is set on a ghost already spawned, and by its first beat at 1000 the thread itself
    // must have ended, not just the drain.
    ghost->SetMapFlags(kMapObjTemplate);
    w.Run(1000);
    EXPECT_EQ(ghost->FindThread(kThreadGhostHaunt), nullptr);
}

// The drain marker is a game object of the class "Death_Magic" over the victim, made once while
// it follows the unit (the unit's feedback flag); content without the class shows nothing.
TEST(Ghost, MarksAVictimOnceWithADeathMagicMarker) {
    std::vector<std::pair<std::string, std::string>> files = kFiles;
    files.emplace_back("classes/Death_Magic.sc.xml",
                       "<class id=\"Death_Magic\" parent=\"Walker\" cpp_class=\"CZRFeedback\" entity=\"walker\"/>");
    World w(files);
    w.Spawn("Spook", {1000, 1000}, 0);
    CZRUnit* victim = Hurt(w.Spawn("Mortal", {1100, 1000}, 1), 100, 100);
    auto markers = [] {
        std::vector<CZRFeedback*> out;
        for (uint32_t h = 0; h < 65535; ++h)
            if (auto* f = ZrCast<CZRFeedback>(LookupLiveObject(static_cast<uint16_t>(h)))) out.push_back(f);
        return out;
    };
    w.Run(1000);
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(markers()[0]->following_unit, victim->GetHandle());
    EXPECT_TRUE(victim->TestUnitFlags(kUnitHasFeedbackMarker));
    EXPECT_EQ(markers()[0]->GetScriptClass()->GetName(), "Death_Magic");
    // While a marker follows the unit, later drains make no other.
    w.Run(3000);
    // Three haunts of 15 leave 100 - 45 = 55. The marker may have ended by then, so the count is
    // bounded rather than fixed.
    EXPECT_LE(markers().size(), 1u);
    EXPECT_EQ(victim->health, 55);
    for (CZRFeedback* f : markers()) delete f;
}

TEST(Druid, HealSearchPrefersACloseBadlyHurtUnit) {
    World w(kFiles);
    auto* druid = ZrCast<CZRDruid>(w.Spawn("Priest", {1000, 1000}, 0));
    ASSERT_NE(druid, nullptr);
    // Scores: max(0, distance - 50) + health x 300 / maxhealth; missing less than level 1 + 10: 1000.
    CZRUnit* scratched = Hurt(w.Spawn("Mortal", {1010, 1000}, 0), 95, 100);  // 1000
    CZRUnit* farHurt = Hurt(w.Spawn("Mortal", {1400, 1000}, 0), 60, 100);    // 350 + 180 = 530
    CZRUnit* nearHurt = Hurt(w.Spawn("Mortal", {1100, 1000}, 0), 30, 100);   // 50 + 90 = 140
    // Never chosen: an enemy, a healthy unit, a druid serving a site, the druid itself.
    Hurt(w.Spawn("Mortal", {1020, 1000}, 1), 1, 100);
    Hurt(w.Spawn("Mortal", {1030, 1000}, 0), 100, 100);
    auto* serving = ZrCast<CZRDruid>(Hurt(w.Spawn("Priest", {1040, 1000}, 0), 1, 100));
    serving->SetSacrificeHandle(1234);
    // With 1 of 100 health inside range 50, the enemy, the serving druid and the druid itself
    // would each score 3 and beat 140, so a lost filter shows at once. The handle 1234 need name
    // no object, since the search just compares it with 0xFFFF.
    Hurt(druid, 1, 100);

    EXPECT_EQ(druid->FindUnitToHelp(1), nearHurt);
    // Moved beyond the sight of 600, the winner drops out and the next best must come up, until
    // just the excluded units are left.
    nearHurt->SetPos({5000, 5000}, true, true);
    EXPECT_EQ(druid->FindUnitToHelp(1), farHurt);
    farHurt->SetPos({5000, 5000}, true, true);
    EXPECT_EQ(druid->FindUnitToHelp(1), scratched);
    scratched->SetPos({5000, 5000}, true, true);
    EXPECT_EQ(druid->FindUnitToHelp(1), nullptr);
}

// Half of 1000 is 500, so the Veteran at 400 can be taught; the Mortals are not Military and fail
// mode 2 whatever their experience. Mode 3 stands for the modes other than 1 and 2, and there the
// enemy's 9000 must lose to the friend's 5000.
TEST(Druid, LearnAndTeachSearches) {
    World w(kFiles);
    auto* druid = ZrCast<CZRDruid>(w.Spawn("Priest", {1000, 1000}, 0));
    druid->SetExperience(1000, false);
    CZRUnit* green = w.Spawn("Veteran", {1100, 1000}, 0);
    green->SetExperience(400, false);
    CZRUnit* master = w.Spawn("Mortal", {1200, 1000}, 0);
    master->SetExperience(5000, false);
    CZRUnit* enemyMaster = w.Spawn("Mortal", {1050, 1000}, 1);
    enemyMaster->SetExperience(9000, false);
    EXPECT_EQ(druid->FindUnitToHelp(2), green);
    EXPECT_EQ(druid->FindUnitToHelp(3), master);
    green->SetExperience(600, false);  // no longer below half
    EXPECT_EQ(druid->FindUnitToHelp(2), nullptr);
}

// The attached hero is the witness: its lastAttacked stays at 0xFFFF if the druid does not pass
// the attack on.
TEST(Druid, AttackOnlyRecordsTheAttackerAndCastingLocksCommands) {
    World w(kFiles);
    auto* druid = ZrCast<CZRDruid>(w.Spawn("Priest", {1000, 1000}, 0));
    unittest::CFakeHero* hero = w.SpawnHero({1050, 1000}, 0, 4);
    ASSERT_EQ(druid->AttachHero(hero), 1);
    CZRUnit* foe = w.Spawn("Walker", {1100, 1000}, 1);
    druid->OnAttacked(foe);
    EXPECT_EQ(druid->GetLastAttacker(), foe->GetHandle());
    EXPECT_EQ(hero->lastAttacked, 0xFFFF);  // no army record

    w.Run(10);
    // Command 5 is allowed before the spell, so the later refusal is due to the method. The spell
    // script sleeps for 10000, which keeps the method current at 20.
    EXPECT_TRUE(druid->IsCmdEnabled(5));
    ASSERT_EQ(druid->AddCommand(CZRCmd::Create(druid, "globalspell", 0), true), 1);
    w.Run(20);
    ASSERT_EQ(druid->GetMethod(), "globalspell");
    EXPECT_FALSE(druid->IsCmdEnabled(5));
    EXPECT_FALSE(druid->IsCmdEnabled(0));
}

TEST(Druid, NativesKeepTheLinksAndAnswerNullForAnInvalidDruid) {
    World w(kFiles);
    auto* druid = ZrCast<CZRDruid>(w.Spawn("Priest", {1000, 1000}, 0));
    CZRUnit* foe = w.Spawn("Walker", {1100, 1000}, 1);
    // The one hurt friend in sight, so mode 1 has a single possible answer.
    CZRUnit* patient = Hurt(w.Spawn("Mortal", {1100, 1000}, 0), 10, 100);
    // In the script u is the druid and v the foe. Mark records a handle under a number; none is
    // never assigned and v is no druid, so 14 and 15 must give the null handle.
    ErrName err = w.RunUnitScript(druid, "t/links",
                              "Druid d; Druid none; d = u.AsDruid();\n"
                              "Mark(d.GetJupiterAngerTarget(), 11);\n"
                              "d.SetJupiterAngerTarget(v);\n"
                              "Mark(d.GetJupiterAngerTarget(), 12);\n"
                              "Mark(d.FindUnit2HTL(1), 13);\n"
                              "Mark(none.FindUnit2HTL(1), 14);\n"
                              "Mark(v.AsDruid(), 15);\n",
                              foe);
    ASSERT_EQ(err, nullptr) << static_cast<const char*>(err);
    w.Run(50);
    std::vector<uint32_t> marked;
    for (const unittest::Marked& m : unittest::g_Marks)
        if (std::get<2>(m) >= 11 && std::get<2>(m) <= 15) marked.push_back(std::get<1>(m));
    ASSERT_EQ(marked.size(), 5u);
    EXPECT_EQ(marked[0], 0xFFFFu);
    EXPECT_EQ(marked[1], foe->GetHandle());
    EXPECT_EQ(marked[2], patient->GetHandle());
    EXPECT_EQ(marked[3], 0xFFFFu);
    EXPECT_EQ(marked[4], 0xFFFFu);
    EXPECT_EQ(druid->GetLastAttacker(), foe->GetHandle());
}

TEST(Druid, SavedFormIsPinnedAndLoadsBack) {
    std::string bytes;
    {
        // The inner scope ends the first world before the second is built, so the values checked
        // later come from the bytes alone.
        World w(kFiles);
        auto* druid = ZrCast<CZRDruid>(w.Spawn("Priest", {1000, 1000}, 0));
        // The two bytes of each value differ, so a swapped byte order or a swapped pair of links
        // changes the saved bytes.
        druid->SetSacrificeHandle(0x1234);
        druid->SetStonehengeHandle(0x0102);
        druid->SetLastAttacker(0x0A0B);
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { s.PersistObject(druid, "druid", 0); }), nullptr);
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // Class id 41, then the druid's three links ahead of the unit's form.
    ASSERT_GT(bytes.size(), 8u);
    // Values are stored low byte first: 41 is 29 00 and 0x1234 is 34 12. The explicit length 8 is
    // needed because the literal contains a zero byte.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x29\x00\x34\x12\x02\x01\x0b\x0a", 8));
    World w(kFiles);
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRDruid* loaded = nullptr;
    GetWorld().State().loading = true;
    ASSERT_EQ(PersistCatch([&] { PersistObjPtr(loaded, s, "druid"); }), nullptr);
    GetWorld().State().loading = false;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSacrificeHandle(), 0x1234);
    EXPECT_EQ(loaded->GetStonehengeHandle(), 0x0102);
    EXPECT_EQ(loaded->GetLastAttacker(), 0x0A0B);
    EXPECT_EQ(loaded->GetSacrifice(), 0x1234);
}

}  // namespace druid_test
