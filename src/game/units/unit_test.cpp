// CZRUnit: construction from the class, map properties, danger, hero and holder links, step
// time, walking, statistics and the interface notices.
#include "game/units/unit.h"

#include "engine/files/mem_file.h"
#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/experience.h"
#include "game/units/unit_world_test.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/world.h"
#include "game/objects/item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using unittest::CFakeHero;
using unittest::CTestPath;
using unittest::World;

namespace {

std::vector<TNotification> g_Notices;

std::string WriteProps(CZRUnit* u) {
    CGrowableMemFile f;
    EXPECT_EQ(u->WriteMapProps(&f), nullptr);
    return f.Bytes();
}

void ReadProps(CZRUnit* u, const std::vector<TXMLAttribute>& attrs) {
    TXMLElement e{};
    e.attributeCount = static_cast<uint32_t>(attrs.size());
    e.attributes = attrs.data();
    u->ReadMapProps(&e);
}

// The attributes of a written property text, in order.
std::vector<std::pair<std::string, std::string>> ParseProps(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while ((pos = text.find("\r\n\t", pos)) != std::string::npos) {
        pos += 3;
        const size_t eq = text.find("=\"", pos);
        const size_t end = text.find('"', eq + 2);
        out.emplace_back(text.substr(pos, eq - pos), text.substr(eq + 2, end - eq - 2));
        pos = end;
    }
    return out;
}

std::string Prop(const std::vector<std::pair<std::string, std::string>>& props, const char* name) {
    for (const auto& p : props)
        if (p.first == name) return p.second;
    return "<none>";
}

}  // namespace

TEST(CZRUnit, ConstructionTakesFoodFlagsAndValuesFromTheClass) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->GetClassName(), "CZRUnit");
    EXPECT_TRUE(u->dwFlags & kMapObjUnit);
    EXPECT_EQ(u->GetFood(), 3);
    EXPECT_TRUE(u->dwFlags & kMapObjCarriesFood);
    EXPECT_EQ(u->GetRepairRate(), 7);
    EXPECT_TRUE(u->NeedsFood());  // "feeds" unset counts as 1
    EXPECT_EQ(u->TestUnitFlags(kUnitSpecialityMask), 0x2u);  // berserk
    EXPECT_EQ(u->GetLevel(), 1);
    EXPECT_EQ(u->GetExperience(), 0);
    EXPECT_EQ(u->GetSpeedFactor(), 100);
    EXPECT_EQ(u->Energy, 100);
    EXPECT_EQ(u->FirstPathFail, -1);
    EXPECT_EQ(u->GetHeroHandle(), 0xFFFF);
    EXPECT_EQ(u->GetHolderHandle(), 0xFFFF);
    EXPECT_EQ(u->GetMaxThreads(), u->GetMaxScripts() + 4);
    EXPECT_EQ(w.services.fed, 1);

    CZRUnit* f = w.Spawn("Footman", {200, 100}, 0);
    EXPECT_EQ(f->GetFood(), 0);
    EXPECT_FALSE(f->dwFlags & kMapObjCarriesFood);
    EXPECT_FALSE(f->NeedsFood());  // feeds="0"

    CZRUnit* p = w.Spawn("Pup", {300, 100}, 0);
    EXPECT_TRUE(p->TestUnitFlags(kUnitIsWolf));
    EXPECT_TRUE(p->TestUnitFlags(kUnitNoTransparentDraw));
    EXPECT_FALSE(u->TestUnitFlags(kUnitIsWolf | kUnitNoTransparentDraw));

    f->SetFood(2);
    EXPECT_TRUE(f->dwFlags & kMapObjCarriesFood);
    f->SetFood(0);
    EXPECT_FALSE(f->dwFlags & kMapObjCarriesFood);
    EXPECT_EQ(u->SetUnitFlags(0x10000, true) & 0x10000u, 0x10000u);
    EXPECT_EQ(u->SetUnitFlags(0x10000, false) & 0x10000u, 0u);
}

TEST(CZRUnit, LevelAndUnitFlagsMapPropertiesRoundTrip) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    // Map files count levels from 0: Level 4 is experience T[5] and game level 5.
    ReadProps(u, {{"x", "300"}, {"y", "300"}, {"player", "1"}, {"Level", "4"}, {"UnitFlags", "0"},
                  {"display_name", "Gorm"}, {"Icon", "gorm.bmp"}});
    EXPECT_EQ(u->GetExperience(), ExperienceForLevel(5));
    EXPECT_EQ(u->GetLevel(), 5);
    EXPECT_FALSE(u->NeedsFood());                                // UnitFlags="0" clears 0x20000
    EXPECT_EQ(u->TestUnitFlags(kUnitSpecialityMask), 0x2u);      // the class's bits stay
    EXPECT_EQ(u->GetUserName(), "Gorm");
    EXPECT_EQ(u->GetDisplayName(), "Gorm");
    EXPECT_EQ(u->GetIconName(), "gorm.bmp");

    auto props = ParseProps(WriteProps(u));
    EXPECT_EQ(Prop(props, "display_name"), "Gorm");
    EXPECT_EQ(Prop(props, "Level"), "4");
    EXPECT_EQ(Prop(props, "UnitFlags"), std::to_string(u->GetUnitFlags()));
    EXPECT_EQ(Prop(props, "Icon"), "gorm.bmp");
    EXPECT_EQ(Prop(props, "x"), "300");  // then the base properties
    ASSERT_GE(props.size(), 4u);
    EXPECT_EQ(props[0].first, "display_name");
    EXPECT_EQ(props[1].first, "Level");
    EXPECT_EQ(props[2].first, "UnitFlags");
    EXPECT_EQ(props[3].first, "Icon");

    // Reading the written properties into another unit gives the same level, flags and names.
    CZRUnit* v = w.Spawn("Walker", {100, 100}, 0);
    std::vector<TXMLAttribute> back;
    for (const auto& p : props) back.push_back({p.first.c_str(), p.second.c_str()});
    ReadProps(v, back);
    EXPECT_EQ(v->GetLevel(), 5);
    EXPECT_EQ(v->GetExperience(), u->GetExperience());
    EXPECT_EQ(v->GetUnitFlags(), u->GetUnitFlags());
    EXPECT_EQ(v->GetUserName(), "Gorm");

    // Without "UnitFlags" the unit eats; the map sets bits 16-31 only.
    ReadProps(v, {{"x", "300"}, {"y", "300"}, {"player", "1"}});
    EXPECT_EQ(v->GetUnitFlags(), 0x20002u);
    EXPECT_EQ(v->GetUserName(), "");
    ReadProps(v, {{"player", "1"}, {"UnitFlags", "4294901761"}});  // 0xFFFF0001
    EXPECT_EQ(v->GetUnitFlags(), 0xFFFF0002u);
    EXPECT_EQ(Prop(ParseProps(WriteProps(v)), "UnitFlags"), "4294901762");
    // Level 0 is game level 1; odd levels stay inside the table.
    ReadProps(v, {{"player", "1"}, {"Level", "0"}});
    EXPECT_EQ(v->GetLevel(), 1);
    EXPECT_EQ(Prop(ParseProps(WriteProps(v)), "Level"), "0");
    ReadProps(v, {{"player", "1"}, {"Level", "99999"}});
    EXPECT_EQ(v->GetLevel(), 1000);
    EXPECT_EQ(Prop(ParseProps(WriteProps(v)), "Level"), "999");
}

TEST(CZRUnit, TemplateUnitsOfTheMapStopTheirCommandAndLeaveTheFeeder) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    w.Run(10);
    ASSERT_TRUE(u->IsScriptRunning(0));
    const int fed = w.services.fed;
    ReadProps(u, {{"x", "100"}, {"y", "100"}, {"player", "1"}, {"flags", "0x08400001"}});
    EXPECT_FALSE(u->IsScriptRunning(0));
    EXPECT_EQ(w.services.fed, fed - 1);
}

TEST(CZRUnit, DangerDecaysOnePointPerFullSecondWhenRead) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    w.Run(2000);
    u->AddDanger(5);
    u->AddDanger(4);
    EXPECT_EQ(u->GetDanger(), 6);
    w.Run(2000 + 1024);
    EXPECT_EQ(u->GetDanger(), 6);  // not more than 1024 ms yet
    w.Run(5000);
    EXPECT_EQ(u->GetDanger(), 4);  // 3000 ms: two full periods
    w.Run(5000 + 1025);
    EXPECT_EQ(u->GetDanger(), 3);
    u->AddDanger(-10);
    EXPECT_EQ(u->GetDanger(), 0);
    w.Run(40000);
    u->AddDanger(1);
    EXPECT_EQ(u->GetDanger(), 1);
}

TEST(CZRUnit, StepTimeIsOneDefinitionAndTheSpeedFactorIsAtLeastOne) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    EXPECT_EQ(u->GetWalkSpeed(), 40);
    EXPECT_EQ(u->GetStepDuration(), 400u);  // 40 x 1000 / 100 x 100 / 100
    u->SetSpeedFactor(200);
    EXPECT_EQ(u->GetStepDuration(), 200u);  // twice as fast: half the time
    int32_t step = 0;
    uint32_t time = 0;
    u->GetStepTime(&step, &time);
    EXPECT_EQ(step, 40);
    EXPECT_EQ(time, u->GetStepDuration());  // walking and pacing use the same time
    u->SetSpeedFactor(0);
    EXPECT_EQ(u->GetSpeedFactor(), 1);
    EXPECT_EQ(u->GetStepDuration(), 40000u);
    u->SetSpeedFactor(-50);
    EXPECT_EQ(u->GetSpeedFactor(), 1);

    // A class without speed cannot walk and takes no path.
    CZRUnit* s = w.Spawn("Statue", {300, 100}, 0);
    EXPECT_EQ(s->GetStepDuration(), 0u);
    EXPECT_FALSE(s->CanWalk());
    s->SetPath(new CTestPath({{400, 100}}));
    EXPECT_EQ(s->GetPath(), nullptr);
    EXPECT_FALSE(s->dwFlags & kMapObjMoving);
    EXPECT_FALSE(CheckUnitClassMotion(w.Class("Statue")));
    EXPECT_TRUE(CheckUnitClassMotion(w.Class("Walker")));
    EXPECT_TRUE(CheckUnitClassMotion(w.Class("Barn")));  // not a unit class

    // A walk animation without a step cannot walk either.
    u->SetWalkAnim(4);
    EXPECT_EQ(u->GetStepDuration(), 0u);
    u->SetWalkAnim(27);  // no such animation
    EXPECT_EQ(u->GetWalkSpeed(), 0);
}

TEST(CZRUnit, WalksAlongItsPathAndDropsItAtTheEnd) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    w.Run(10);
    auto* path = new CTestPath({{140, 100}, {140, 100}, {180, 100}});
    u->SetPath(path);
    EXPECT_TRUE(u->dwFlags & kMapObjMoving);
    u->SetAction(kActionWalk);
    w.Run(15);
    EXPECT_EQ(u->GetPos().x, 140);  // the object stands at the step's end while the animation runs
    EXPECT_EQ(path->Done(), 1u);
    w.Run(10 + 400 + 5);
    EXPECT_EQ(path->Done(), 2u);  // the second point is the position: a wait in place
    w.Run(10 + 800 + 5);
    EXPECT_EQ(u->GetPos().x, 180);
    w.Run(10 + 1200 + 5);
    EXPECT_EQ(u->GetPath(), nullptr);
    EXPECT_FALSE(u->dwFlags & kMapObjMoving);
}

TEST(CZRUnit, AWaitingScriptIsWokenAtTheEndOfThePath) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    w.Run(10);
    u->SetUnitFlags(kUnitWaitsForPath, true);
    u->SetPath(new CTestPath({{140, 100}}));
    u->SetAction(kActionWalk);
    w.Run(10 + 400 + 5);
    // The idle script slept for 10 s; the end of the path woke it: it ended and idle restarted.
    EXPECT_NE(u->GetPath(), nullptr);  // a waiting script, not the unit, decides what the path is for
    int ones = 0;
    for (int32_t v : w.MarksOf(u)) ones += v == 1;
    EXPECT_EQ(ones, 2);
    EXPECT_FALSE(u->TestUnitFlags(kUnitWaitsForPath));  // cleared when the script ended
    EXPECT_EQ(u->FirstPathFail, -1);
}

TEST(CZRUnit, HeroArmyJoinsAndRefusals) {
    World w;
    CFakeHero* hero = w.SpawnHero({1000, 1000}, 0, 2);
    CFakeHero* other = w.SpawnHero({1100, 1000}, 0, 5);
    CZRUnit* a = w.Spawn("Walker", {1050, 1000}, 0);
    CZRUnit* b = w.Spawn("Walker", {1060, 1000}, 0);
    CZRUnit* c = w.Spawn("Walker", {1070, 1000}, 0);
    CZRUnit* far = w.Spawn("Walker", {3000, 1000}, 0);
    EXPECT_EQ(a->AttachHero(hero), 1);
    EXPECT_EQ(a->AttachHero(hero), 1);  // already in: no change
    EXPECT_EQ(hero->army.size(), 1u);
    EXPECT_EQ(hero->joined, 1);
    EXPECT_EQ(b->AttachHero(hero), 1);
    EXPECT_EQ(a->GetHero(), hero);
    // Full army: c stays with its old hero.
    ASSERT_EQ(c->AttachHero(other), 1);
    EXPECT_EQ(c->AttachHero(hero), 0);
    EXPECT_EQ(c->GetHero(), other);
    // Out of sight (2000 - 20 > 600).
    EXPECT_EQ(far->AttachHero(other), 0);
    EXPECT_EQ(far->GetHero(), nullptr);
    // A unit that is no hero leads nobody.
    EXPECT_EQ(far->AttachHero(a), 0);
    // Joining another hero leaves the first.
    EXPECT_EQ(a->AttachHero(other), 1);
    EXPECT_EQ(hero->army, std::vector<uint16_t>{static_cast<uint16_t>(b->GetHandle())});
    EXPECT_EQ(hero->left, 1);
    EXPECT_NE(hero->log.find("CRZUnit :: AttachHero\n"), std::string::npos);
    EXPECT_NE(hero->log.find("CRZUnit :: DetachHero\n"), std::string::npos);

    // A command given to an army member detaches it first.
    CZRCmd* cmd = CZRCmd::Create(b, "idle", 0);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(b->GiveCommand(cmd, false), 1);
    EXPECT_EQ(b->GetHero(), nullptr);
    EXPECT_TRUE(hero->army.empty());

    // Mark colours: selected with a hero, selected alone, unselected under a selected hero,
    // followed by the camera.
    EXPECT_EQ(a->GetMarkColor(), -1);
    a->SetMapFlags(kMapObjSelected);
    EXPECT_EQ(a->GetMarkColor(), kMarkArmy);
    b->SetMapFlags(kMapObjSelected);
    EXPECT_EQ(b->GetMarkColor(), 12345);
    a->ClearObjFlags(kMapObjSelected);
    other->SetMapFlags(kMapObjSelected);
    EXPECT_EQ(a->GetMarkColor(), kMarkArmy);
    w.services.followed = static_cast<uint16_t>(a->GetHandle());
    EXPECT_EQ(a->GetMarkColor(), kMarkFollowed);
    // The speaker of a conversation window shows its own colour while it speaks, selected or not.
    SetConversationSpeaker(static_cast<uint16_t>(other->GetHandle()));
    EXPECT_EQ(other->GetMarkColor(), kMarkSpeaker);
    SetConversationSpeaker(0xFFFF);
    EXPECT_EQ(other->GetMarkColor(), 12345);

    // Deleting the hero leaves a stale handle that finds nothing.
    delete other;
    EXPECT_EQ(a->GetHero(), nullptr);
    a->DetachHero();
}

TEST(CZRUnit, HolderIsLeftOnAMoveToTheMapAndOnRemoval) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    const auto h = static_cast<uint16_t>(u->GetHandle());
    w.holder.units = {h};
    u->SetHolderHandle(unittest::kHolderHandle);
    u->SetPos(kOffMapPoint, true, true);
    EXPECT_TRUE(u->InHolder());
    EXPECT_EQ(w.holder.units.size(), 1u);
    u->SetPos({500, 500}, true, true);
    EXPECT_FALSE(u->InHolder());
    EXPECT_TRUE(w.holder.units.empty());

    // A unit that dies inside a holder is erased: no death animation, no dropped items.
    CZRUnit* v = w.Spawn("Walker", {100, 100}, 0);
    const auto hv = static_cast<uint16_t>(v->GetHandle());
    ASSERT_TRUE(v->AddItem(new CZRItem("gem")));
    v->SetPos(kOffMapPoint, true, true);
    w.holder.units = {hv};
    v->SetHolderHandle(unittest::kHolderHandle);
    EXPECT_EQ(v->Damage(1000), 1);
    EXPECT_EQ(FindUnit(hv), nullptr);
    EXPECT_TRUE(w.holder.units.empty());
    EXPECT_TRUE(w.services.dropped.empty());

    // A unit that dies on the map drops its droppable items where it stands.
    CZRUnit* d = w.Spawn("Walker", {700, 800}, 0);
    ASSERT_TRUE(d->AddItem(new CZRItem("gem")));
    ASSERT_TRUE(d->AddItem(new CZRItem("curse", false)));
    EXPECT_EQ(d->Damage(1000), 1);
    EXPECT_EQ(w.services.dropped, std::vector<std::string>{"gem@700,800"});
    EXPECT_EQ(d->GetItemCount(), 1);
}

TEST(CZRUnit, OwnerChangesTellTheComputerPlayerAndCountInTheStatistics) {
    World w;
    CZRUnit* f = w.Spawn("Footman", {100, 100}, 3);
    const std::string h = std::to_string(f->GetHandle());
    EXPECT_EQ(w.services.events.back(), "added " + h);
    TUnitStatsRecord& s3 = w.services.stats[3];
    EXPECT_EQ(s3.units_prod, 1);
    EXPECT_EQ(s3.units_max, 1);
    EXPECT_EQ(s3.level_max, 1);
    EXPECT_EQ(s3.level_max_unit, "footman");
    w.services.events.clear();
    f->SetPlayer(3);  // no change: nothing told, nothing counted
    EXPECT_TRUE(w.services.events.empty());
    EXPECT_EQ(s3.units_prod, 1);
    f->SetPlayer(4);
    EXPECT_EQ(w.services.events, (std::vector<std::string>{"removed " + h, "added " + h}));
    f->SetUnitFlags(kUnitNotForAI, true);
    w.services.events.clear();
    f->SetPlayer(5);
    EXPECT_EQ(w.services.events, std::vector<std::string>{"removed " + h});
    CZRUnit* plain = w.Spawn("Walker", {100, 100}, 6);  // not "Military": not counted
    EXPECT_EQ(w.services.stats[6].units_prod, 0);
    delete f;
    EXPECT_EQ(w.services.stats[5].units_lost, 1);
    delete plain;
    EXPECT_EQ(w.services.stats[6].units_lost, 0);
}

TEST(CZRUnit, AttacksOnTheLocalPlayersUnitsAreNoticed) {
    World w;
    CTestNotices notices([](const TNotification& n) { g_Notices.push_back(n); });
    g_Notices.clear();
    GetWorld().State().localPlayer = 0;
    CFakeHero* hero = w.SpawnHero({100, 100}, 0, 5);
    CZRUnit* mine = w.Spawn("Walker", {120, 100}, 0);
    CZRUnit* theirs = w.Spawn("Walker", {140, 100}, 1);
    ASSERT_EQ(mine->AttachHero(hero), 1);
    w.Run(300);
    mine->OnAttacked(theirs);
    ASSERT_EQ(g_Notices.size(), 1u);
    EXPECT_STREQ(g_Notices[0].type, "unit attacked");
    EXPECT_EQ(g_Notices[0].handle, mine->GetHandle());
    EXPECT_EQ(hero->lastAttacked, mine->GetHandle());
    EXPECT_EQ(hero->lastAttackedTime, 300u);
    theirs->OnAttacked(mine);  // not the local player's
    mine->OnAttacked(hero);    // by the own player
    EXPECT_EQ(g_Notices.size(), 1u);
    hero->OnAttacked(theirs);  // a hero notes itself
    EXPECT_EQ(hero->lastAttacked, hero->GetHandle());
}

TEST(CZRUnit, AnAttackNearTheCaptureTargetEndsTheCapture) {
    World w;
    CZRMapObj* barnObj = nullptr;
    ASSERT_EQ(GetSCRegistry()->CreateInstance("Barn", &barnObj), nullptr);
    auto* barn = ZrCast<CZRScriptObj>(barnObj);
    barn->SetPos({600, 100}, true, true);
    barn->SetPlayer(1);
    barn->SetMapFlags(kMapObjBuilding);
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    CZRUnit* enemy = w.Spawn("Walker", {140, 100}, 1);
    w.Run(10);
    TCmdArgs args;
    args.target = static_cast<uint16_t>(barn->GetHandle());
    ASSERT_EQ(u->AddCommand(CZRCmd::Create(u, "capture", 2, args), true), 1);
    w.Run(20);
    ASSERT_EQ(u->GetMethod(), "capture");
    u->OnAttacked(enemy);
    w.Run(30);
    EXPECT_EQ(u->GetMethod(), "idle");
    // Far from its target the capture goes on.
    barn->SetPos({5000, 100}, true, true);
    ASSERT_EQ(u->AddCommand(CZRCmd::Create(u, "capture", 2, args), true), 1);
    w.Run(40);
    u->OnAttacked(enemy);
    w.Run(50);
    EXPECT_EQ(u->GetMethod(), "capture");
}

TEST(CZRUnit, ANonFighterShowsTheBlowWhenItLands) {
    World w;
    CZRUnit* p = w.Spawn("Peasant", {100, 100}, 0);
    CZRUnit* enemy = w.Spawn("Walker", {140, 100}, 1);
    w.Run(10);
    // Idling for a while (an idle call waits; the class has no idle animation, so it only waits).
    p->BeginCombatCall(CZRUnit::kCombatCallIdle);
    p->SetIdleTimeLeft(10000);
    p->SetAction(kActionIdleAnim);
    p->OnAttacked(enemy);  // the attacker has no blow pending: the stroke starts at once
    uint32_t t[4];
    p->GetAnimTiming(t);
    EXPECT_EQ(t[0], w.Now() + 1);  // an animation starts one millisecond on at the earliest
    EXPECT_EQ(t[3] - t[0], 300u);
}

TEST(CZRUnit, DamageMagicEndsAfterHalfASecondAndWithItsCaster) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    CZRUnit* v = w.Spawn("Walker", {200, 100}, 0);
    u->SetDamageMagic(77);
    u->StartDamageMagic();
    w.Run(499);
    EXPECT_EQ(u->GetDamageMagic(), 77);
    w.Run(501);
    EXPECT_EQ(u->GetDamageMagic(), 0xFFFF);
    u->SetDamageMagic(5);
    v->SetDamageMagic(5);
    ClearDamageMagic(5);
    EXPECT_EQ(u->GetDamageMagic(), 0xFFFF);
    EXPECT_EQ(v->GetDamageMagic(), 0xFFFF);
}

TEST(CZRUnit, CloneCopiesTheUnitsOwnFields) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 2);
    u->SetExperience(ExperienceForLevel(6), true);
    u->SetUserName("Ulla");
    u->SetIcon("ulla.bmp");
    u->SetUnitFlags(0x800000, true);
    u->SetFood(1);
    auto* c = ZrCast<CZRUnit>(u->Clone());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, u);
    EXPECT_EQ(c->GetPlayer(), 2);
    EXPECT_EQ(c->GetPos().x, 100);
    EXPECT_EQ(c->GetExperience(), u->GetExperience());
    EXPECT_EQ(c->GetLevel(), 6);
    EXPECT_EQ(c->GetUnitFlags(), u->GetUnitFlags());
    EXPECT_EQ(c->GetUserName(), "Ulla");
    EXPECT_EQ(c->GetIconName(), "ulla.bmp");
    EXPECT_EQ(c->GetFood(), 1);
}

TEST(CZRUnit, DebugPrintListsTheUnitsFields) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    u->Squad = (12 << 4) | 3;
    u->Target = 0x2A;
    u->SetPath(new CTestPath({{300, 400}}));
    CGrowableMemFile f;
    u->DebugPrint(&f);
    const std::string& s = f.Bytes();
    for (const char* part : {"PathType point=(300,400)\nMin Range=0\nRange=10\n", "hero handle=65535\n",
                             "food=3\n", "squad=12(3)\n", "level=1\n", "unit flags=20002\n",
                             "target handle=2a\n", "danger=0\n"})
        EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
}
