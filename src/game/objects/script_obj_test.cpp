/*
 * Exercises script objects end to end: commands, behaviour scripts, damage and death, capture, map
 * attributes, items and visibility. A test builds a World, spawns objects of the script classes
 * "Base" or "Soldier", acts on them directly and advances the game with Run, which takes the game
 * time to reach and not a duration. The scripts report by marking numbers, so comparing the marks
 * of an object shows which scripts ran, in what order and at what time. Checks made before the
 * next Run see what a call did at once; checks after it see what the scheduler did.
 */
#include "game/objects/script_obj.h"

#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj_world_test.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "game/objects/item.h"

#include <gtest/gtest.h>

#include <algorithm>

using objtest::World;

namespace {

// Takes the list inside parentheses, so its commas do not split the arguments of the EXPECT_EQ
// macro.
std::vector<int32_t> V(std::initializer_list<int32_t> l) { return l; }

// Matches a whole log line, not a part of one.
bool Logged(const char* text) {
    return std::find(objtest::g_LogLines.begin(), objtest::g_LogLines.end(), text) != objtest::g_LogLines.end();
}

}  // namespace

// The mark values tell the scripts apart: 1 is idle, 5 the behaviour, 30 and 31 the attack on its
// two objects, 90 a normal finish and 91 a cancelled one.
TEST(CZRScriptObj, StartsIdleAndBehaviourAndACommandEndsTheIdleOne) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 0);
    w.Run(10);
    EXPECT_EQ(w.MarksOf(o), V({1, 5}));  // idle in slot 0, the behaviour in slot 1
    EXPECT_EQ(o->GetMethod(), "idle");
    EXPECT_EQ(o->GetCmdCount(), 1);

    // The object is its own target here, so 30 and 31 both land in its list. The 2 selects the
    // form of the method that takes an object, and the handle in the arguments is that object.
    ASSERT_EQ(o->AddCommand(CZRCmd::Create(o, "attack", 2, TCmdArgs{{0, 0}, static_cast<uint16_t>(o->GetHandle())}), false), 1);
    EXPECT_EQ(o->GetMethod(), "attack");  // the idle command ended at once
    EXPECT_EQ(o->GetCmdCount(), 1);
    w.Run(20);
    EXPECT_EQ(w.MarksOf(o), V({1, 5, 30, 31}));
    w.Run(400);  // attack sleeps 200 ms, then its completion script runs (not cancelled)
    // The attack began just after 10 and slept 200 ms, so by 400 it has finished with 90 and idle
    // has marked 1 again. The behaviour adds no second 5, since it sleeps 1500 ms.
    EXPECT_EQ(w.MarksOf(o), V({1, 5, 30, 31, 90, 1}));
    EXPECT_EQ(o->GetMethod(), "idle");
}

// Queue positions count the running command as 0. After the push the order is attack, gather,
// give, drop, which is why the length is 4 and position 2 holds give.
TEST(CZRScriptObj, ABusyObjectQueuesAndReplaceKillsQueueAndRunningCommand) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 0);
    CZRScriptObj* t = w.Spawn("Base", TPoint{1100, 1000}, 1);
    w.Run(10);
    o->AddCommand(CZRCmd::Create(o, "attack", 2, TCmdArgs{{0, 0}, static_cast<uint16_t>(t->GetHandle())}), false);
    o->AddCommand(CZRCmd::Create(o, "give", 3), false);
    o->AddCommand(CZRCmd::Create(o, "drop", 4), false);
    EXPECT_EQ(o->GetCmdCount(), 3);  // queued behind the running attack
    EXPECT_EQ(o->GetMethod(), "attack");
    ASSERT_EQ(o->PushCommand(CZRCmd::Create(o, "gather", 5), true), 1);
    EXPECT_EQ(o->GetCommand(1)->GetMethod(), "gather");  // right behind the running one
    EXPECT_EQ(o->KillCommand(9), 4);                     // beyond the queue: its length
    EXPECT_EQ(o->FindCommandById(o->GetCommand(2)->GetId()), 2);
    EXPECT_EQ(o->FindCommandById(0xFFFFFFF), -1);
    w.Run(50);
    // With true the new command replaces everything: the attack is cancelled and its finish script
    // marks 91, while gather, give and drop leave no marks (60, 40, 50) because they never
    // started.
    ASSERT_EQ(o->AddCommand(CZRCmd::Create(o, "walk", 1, TCmdArgs{{3, 4}}), true), 1);
    EXPECT_EQ(o->GetCmdCount(), 1);
    EXPECT_EQ(o->GetMethod(), "walk");
    w.Run(60);
    // attack (30, 31 on the target), then cancelled (91), then walk (20).
    EXPECT_EQ(w.MarksOf(o), V({1, 5, 30, 91, 20}));
    EXPECT_EQ(w.MarksOf(t), V({1, 5, 31}));
}

// Commands with a description share one start time in the world state, and each start moves the
// next one 8 ms on. Three commands given at 100 therefore mark at 100, 108 and 116.
TEST(CZRScriptObj, DescribedCommandsStartedTogetherAreStaggered) {
    World w;
    CCmdDesc desc(0, "go");
    CZRScriptObj* objs[3];
    for (int i = 0; i < 3; ++i) objs[i] = w.Spawn("Base", TPoint{1000 + 100 * i, 1000}, 0);
    w.Run(100);
    GetWorld().State().nextCommandStart = 50;  // the last start lies 8 or more ms back
    for (CZRScriptObj* o : objs) {
        CZRCmd* c = CZRCmd::Create(o, "work", 0);
        c->SetDesc(&desc);
        // The verifier of "work" aborts, yet the command is accepted and runs: AddCommand does not
        // depend on the verifier that CheckCmd asks.
        ASSERT_EQ(o->AddCommand(c, false), 1);
    }
    w.Run(200);
    EXPECT_EQ(w.TimesOf(objs[0], 10), std::vector<uint32_t>{100});
    EXPECT_EQ(w.TimesOf(objs[1], 10), std::vector<uint32_t>{108});
    EXPECT_EQ(w.TimesOf(objs[2], 10), std::vector<uint32_t>{116});
}

// The check results are 0 for allowed, 1 for a verifier that says no, 2 for a missing target or a
// method without such arguments, and 3 for a verifier that aborts.
TEST(CZRScriptObj, ChecksRefusalsAndCosts) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 0);
    CZRScriptClass* cls = o->GetScriptClass();
    const uint16_t h = static_cast<uint16_t>(o->GetHandle());
    EXPECT_EQ(cls->CheckCmdOnObject(h, "attack", h), 0);           // verifier answers true
    EXPECT_EQ(cls->CheckCmdOnPoint(h, "walk", TPoint{1, 2}), 1);   // verifier answers false
    EXPECT_EQ(cls->CheckCmd(h, "work"), 3);                       // verifier aborts
    EXPECT_EQ(cls->CheckCmd(h, "give"), 2);                       // only with other arguments
    EXPECT_EQ(cls->CheckCmd(h, "idle"), 0);                       // a method, no verifier
    EXPECT_EQ(cls->CheckCmdOnObject(h, "attack", 0xFFFF), 2);      // no target
    EXPECT_EQ(cls->CheckCmdOnPoint(h, "attack", TPoint{0, 0}), 2);

    // A refused described command is not queued; the caller keeps it.
    CCmdDesc desc(3, "refused");
    // The check agrees in mode 0 alone, so the refusal below depends on AddCommand asking with
    // another mode.
    desc.check = [](const CCmdDesc&, CObject*, int mode) { return mode == 0; };
    CZRCmd* c = CZRCmd::Create(o, "work", 0);
    c->SetDesc(&desc);
    EXPECT_EQ(o->AddCommand(c, false), 0);
    EXPECT_EQ(o->CancelCommand(c), 1);
    delete c;
    // Create gives null for an unknown method, for a form the method does not have and for a form
    // number outside the known ones, so a caller must test the result before using it.
    EXPECT_EQ(CZRCmd::Create(o, "nothing", 0), nullptr);
    EXPECT_EQ(CZRCmd::Create(o, "work", 1), nullptr);  // no "work" with a point
    EXPECT_EQ(CZRCmd::Create(o, "work", 6), nullptr);
}

// The script itself marks once and sleeps; the repetition comes from its being started again when
// it ends. The next mark would fall at 6004, past the end of this run.
TEST(CZRScriptObj, BehaviourScriptsRunForTheObjectsWholeLife) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 0);
    w.Run(5000);
    // Marked at 0, then again after each 1500 ms sleep (and the 1 ms restart step).
    EXPECT_EQ(w.TimesOf(o, 5), (std::vector<uint32_t>{0, 1501, 3002, 4503}));
}

// The flag counts at the moment of spawning. It is cleared before the first Run, and still neither
// idle nor the behaviour starts later.
TEST(CZRScriptObj, NothingStartsWhileAGameLoads) {
    World w;
    GetWorld().State().loading = true;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 0);
    GetWorld().State().loading = false;
    w.Run(100);
    EXPECT_TRUE(w.MarksOf(o).empty());
    EXPECT_EQ(o->GetCmdCount(), 0);
}

// A Soldier has 50 health and death animations 8 and 9. Damage returns 1 for the hit that kills;
// dying then takes two steps, first kActionDying, then kActionErase while the animation plays, and
// the object goes when that ends.
TEST(CZRScriptObj, DeathPlaysADrawnVariantThenErases) {
    World w;
    int variants[2] = {};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // The variant is drawn from the synchronised random numbers, so fixed seeds make the
        // outcome repeatable, and twelve of them are enough for both variants to turn up.
        GetWorld().State().syncRandom.SetSeed(seed * 7919u);
        CZRScriptObj* o = w.Spawn("Soldier", TPoint{2000, 2000}, 0);
        w.Run(w.Now() + 10);
        const uint32_t handle = o->GetHandle();
        EXPECT_EQ(o->Damage(30), 0);
        EXPECT_EQ(o->GetHealth(), 20);
        EXPECT_EQ(o->Damage(500), 1);
        EXPECT_TRUE(o->IsDead());
        EXPECT_EQ(o->GetAction(), kActionDying);
        w.Run(w.Now() + 2);
        const int32_t anim = o->GetPlayingAnim();
        ASSERT_TRUE(anim == 8 || anim == 9) << anim;
        ++variants[anim - 8];
        EXPECT_EQ(o->GetAction(), kActionErase);
        EXPECT_EQ(o->GetCmdCount(), 0);  // the command was killed, none started
        // The death animation lasts 400 ms, so 500 ms more is past its end. From here on the
        // object is gone and must be reached through the saved handle.
        w.Run(w.Now() + 500);
        EXPECT_EQ(GetHandleObject(handle), nullptr);  // erased at the animation's end
        int ondie = 0;
        for (const auto& m : objtest::g_Marks) ondie += std::get<1>(m) == handle && std::get<2>(m) == 66;
        EXPECT_EQ(ondie, 1);
        // The next round must count its own ondie marks, whatever handle its object gets.
        objtest::g_Marks.clear();
    }
    EXPECT_GT(variants[0], 0);
    EXPECT_GT(variants[1], 0);

    // Without a death animation the object goes at the next animation step.
    CZRScriptObj* b = w.Spawn("Base", TPoint{2000, 2000}, 0);
    const uint32_t handle = b->GetHandle();
    b->Die();
    w.Run(w.Now() + 1);
    EXPECT_EQ(GetHandleObject(handle), nullptr);
}

// Heal with a negative amount takes health away, 50 - 5 = 45, and a large amount stops at the
// class maximum of 100. Damage to an invulnerable object changes nothing and reports no kill.
TEST(CZRScriptObj, HealthRules) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 0);
    o->SetHealth(50);
    EXPECT_EQ(o->Heal(-5), 0);
    EXPECT_EQ(o->GetHealth(), 45);
    o->Heal(1000);
    EXPECT_EQ(o->GetHealth(), 100);
    o->SetMapFlags(kMapObjInvulnerable);
    EXPECT_EQ(o->Damage(1000), 0);
    EXPECT_EQ(o->GetHealth(), 100);
}

// Candidates are added one by one, each failing a different condition, until one fits: `far` is
// 2000 away, the animal belongs to player 14, and the building lacks the unit flag.
TEST(CZRScriptObj, CaptureScanHandsTheObjectToANearbyUnit) {
    World w;
    GetWorld().State().players[3].kind = kCapturablePlayerKind;
    CZRScriptObj* prize = w.Spawn("Base", TPoint{1000, 1000}, 3);
    CZRScriptObj* far = w.Spawn("Base", TPoint{3000, 1000}, 1);
    far->SetMapFlags(kMapObjUnit);
    w.Run(2000);
    EXPECT_EQ(prize->GetPlayer(), 3);  // nobody within sight: the scan repeats
    CZRScriptObj* animal = w.Spawn("Base", TPoint{1100, 1000}, 14);
    animal->SetMapFlags(kMapObjUnit);  // player 14 never captures
    CZRScriptObj* building = w.Spawn("Base", TPoint{1100, 1100}, 2);  // no unit
    (void)building;
    w.Run(4000);
    EXPECT_EQ(prize->GetPlayer(), 3);
    // 500 away from the prize, inside the sight of 600 that Base gives it.
    CZRScriptObj* unit = w.Spawn("Soldier", TPoint{1500, 1000}, 1);
    unit->SetMapFlags(kMapObjUnit);
    w.Run(5100);
    EXPECT_EQ(prize->GetPlayer(), 1);
    EXPECT_FALSE(prize->FindThread(kThreadCapture));  // player 1 is not capturable: no more scans
    // The owner is also recorded in the flags of the object and of its map cell; both must follow
    // the change of player.
    EXPECT_EQ(prize->dwFlags & kMapObjPlayerMask, 2u);
    EXPECT_NE(prize->Cell->flags & 2u, 0u);
}

// The failing script sleeps 700 ms and aborts, then is restarted. The inherited behaviour keeps
// its own rhythm of 0 and 1501, so a failure in one slot does not disturb another. Three slots are
// idle, the class's own behaviour and the parent's.
TEST(CZRScriptObj, AFailedBehaviourScriptIsLoggedAndRestarted) {
    World w;
    CZRScriptObj* o = w.Spawn("Soldier", TPoint{1000, 1000}, 0);
    w.Run(2000);
    EXPECT_TRUE(Logged("Restarting behavior script: s/stumble.zs"));
    EXPECT_EQ(w.TimesOf(o, 5), (std::vector<uint32_t>{0, 1501}));  // the parent's behaviour in slot 2
    EXPECT_EQ(o->GetMaxScripts(), 3u);
}

// No time passes between AddCommand and SetPlayer, so "work" has not marked 10, but its finish
// script still runs as cancelled. Idle is back as soon as SetPlayer returns, before the next Run.
TEST(CZRScriptObj, SetPlayerToTheSamePlayerStillClearsTheCommands) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 0);
    w.Run(10);
    o->AddCommand(CZRCmd::Create(o, "work", 0), false);
    o->AddCommand(CZRCmd::Create(o, "drop", 4), false);
    EXPECT_EQ(o->GetCmdCount(), 2);
    o->SetPlayer(0);
    EXPECT_EQ(o->GetCmdCount(), 1);
    EXPECT_EQ(o->GetMethod(), "idle");
    w.Run(20);
    EXPECT_EQ(w.MarksOf(o), V({1, 5, 91, 1}));  // work cancelled before its first slice, idle again
}

// Players in the file count from 1: "3" becomes player 2, while "17" is out of range, is logged
// and becomes player 14. The health percentage is taken of maxhealth, 50 of 300 giving 150.
TEST(CZRScriptObj, MapFileAttributesOfScriptObjects) {
    World w;
    CZRScriptObj* a = w.Spawn("Base", TPoint{100, 100}, 0);
    std::vector<TXMLAttribute> attrs = {{"x", "300"}, {"y", "300"}, {"player", "3"}, {"healthperc", "50"}};
    TXMLElement e{};
    e.attributeCount = static_cast<uint32_t>(attrs.size());
    // The element merely points into the vector, which must therefore stay alive and unchanged
    // until ReadMapProps returns.
    e.attributes = attrs.data();
    a->maxhealth = 300;
    a->ReadMapProps(&e);
    EXPECT_EQ(a->GetHealth(), 150);
    EXPECT_EQ(a->GetPlayer(), 2);

    std::vector<TXMLAttribute> attrs2 = {{"x", "300"}, {"y", "300"}, {"player", "17"}, {"health", "500"}};
    e.attributeCount = static_cast<uint32_t>(attrs2.size());
    e.attributes = attrs2.data();
    a->ReadMapProps(&e);
    EXPECT_EQ(a->GetHealth(), 300);  // limited to maxhealth
    EXPECT_EQ(a->GetPlayer(), 14);
    EXPECT_TRUE(Logged("Incorrect player number"));
}

TEST(CZRScriptObj, DisabledCommandsAndItems) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{100, 100}, 0);
    o->DisableCmd(7);
    // Disabling twice is not counted: a single EnableCmd brings the command back.
    o->DisableCmd(7);
    EXPECT_FALSE(o->IsCmdEnabled(7));
    EXPECT_TRUE(o->IsCmdEnabled(8));
    o->EnableCmd(7);
    EXPECT_TRUE(o->IsCmdEnabled(7));

    auto* sword = new CZRItem("sword");
    auto* shield = new CZRItem("shield");
    auto* helm = new CZRItem("helm");
    EXPECT_TRUE(o->AddItem(sword));
    // A successful AddItem hands the item to the object; after a refusal it still belongs to the
    // caller.
    EXPECT_TRUE(o->AddItem(shield));
    EXPECT_FALSE(o->AddItem(helm));  // inventory_size 2: the caller keeps it
    delete helm;
    EXPECT_EQ(sword->GetOwner(), o);
    EXPECT_EQ(o->FindItem(shield), 1);
    EXPECT_EQ(o->RemoveItemAt(5, true), 2);  // beyond the count: only the count
    // Removing position 0 moves the shield down from 1 to 0, so position 1 is empty afterwards.
    EXPECT_EQ(o->RemoveItemAt(0, true), 1);
    EXPECT_EQ(o->GetItem(0), shield);
    EXPECT_EQ(o->GetItem(1), nullptr);
    EXPECT_EQ(o->FindItemByName("shield"), 0);
    EXPECT_EQ(o->FindItemByName("Shield"), -1);  // exact bytes
    auto* axe = new CZRItem("axe");
    // SetItemAt replaces an existing item and cannot append. The refused axe is still ours, so it
    // can be offered again for position 0.
    EXPECT_FALSE(o->SetItemAt(1, axe));
    EXPECT_TRUE(o->SetItemAt(0, axe));  // the shield is deleted
    EXPECT_EQ(o->FindItemByName("axe"), 0);
    EXPECT_EQ(axe->GetOwner(), o);
}

TEST(CZRScriptObj, AWaitingPlayAnimPlaysThenResumesTheScript) {
    World w;
    CZRScriptObj* o = w.Spawn("Soldier", TPoint{100, 100}, 0);
    w.Run(10);
    o->RequestPlayAnim(1, o->GetPos());  // its own position: no turning
    EXPECT_EQ(o->GetAction(), kActionPlayAnimWait);
    w.Run(12);
    // Request number 1 plays animation 0, which lasts 300 ms and so is over well before 400.
    EXPECT_EQ(o->GetPlayingAnim(), 0);
    EXPECT_EQ(o->GetDir(), (TPoint{0, 1}));
    w.Run(400);
    EXPECT_EQ(o->GetAction(), kActionNone);  // the animation ended and slot 0 was resumed
    EXPECT_EQ(o->GetPlayingAnim(), -1);
}

// The script erases its object and goes on running. Deletion has to wait until that step is over,
// so 77 is still marked, but 78, which follows a sleep, is not.
TEST(CZRScriptObj, AnObjectErasedByItsOwnScriptGoesAtTheEndOfTheStep) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{100, 100}, 0);
    w.Run(10);
    const uint32_t handle = o->GetHandle();
    ASSERT_EQ(o->AddCommand(CZRCmd::Create(o, "vanish", 0), false), 1);
    w.Run(500);
    EXPECT_EQ(GetHandleObject(handle), nullptr);
    // The object no longer exists, so its marks are picked out by the handle saved beforehand.
    std::vector<int32_t> values;
    for (const auto& m : objtest::g_Marks)
        if (std::get<1>(m) == handle) values.push_back(std::get<2>(m));
    EXPECT_EQ(values, V({1, 5, 77}));  // the step ran to its end, nothing after it
    EXPECT_EQ(GetDeferredErase(), nullptr);
}

// The hidden flag of a cell sums up the objects in it. The two objects share a cell, so the flag
// goes when `o` is shown again and returns when `other` is hidden.
TEST(CZRScriptObj, HiddenObjectsAreSeenOnlyByTheirOwnAndAllies) {
    World w;
    CZRScriptObj* o = w.Spawn("Base", TPoint{1000, 1000}, 2);
    CZRScriptObj* other = w.Spawn("Base", TPoint{1010, 1000}, 2);
    o->SetVisible(false);
    EXPECT_NE(o->Cell->flags & kMapObjHidden, 0u);
    EXPECT_TRUE(o->IsVisibleTo(2));   // its own player
    EXPECT_FALSE(o->IsVisibleTo(1));  // hidden from others
    // Bit n of a sight mask stands for seeing the objects of player n; here player 1 gains the
    // sight of player 2.
    GetWorld().State().players[1].sightMask |= 1u << 2;
    EXPECT_TRUE(o->IsVisibleTo(1));  // unless they see player 2's objects
    o->SetVisible(true);
    EXPECT_EQ(o->Cell->flags & kMapObjHidden, 0u);
    other->SetVisible(false);
    EXPECT_NE(o->Cell->flags & kMapObjHidden, 0u);  // the cell still holds a hidden object
    EXPECT_TRUE(o->IsVisibleTo(5));                  // explored everywhere without a fog
}
