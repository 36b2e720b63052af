// Global spells: the bookkeeping and its countdown, the Bloodlust flag, the six effects, and the
// manager saved and loaded in the middle of every spell.
#include "game/buildings/global_spells.h"

#include "game/buildings/holder.h"
#include "game/buildings/settlement_test_util.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_combat.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/druid.h"
#include "game/units/experience.h"
#include "game/units/wagon.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "script/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace global_spells_test {

using settlement_test_detail::TTown;

// Durations are in seconds and differ for each spell, so reading the wrong key would move an
// expiry time. The odd TeutonDisasterCount brings out the rounding when the units are split into
// two kinds.
const char kDurations[] =
    "StonehengeDurationWindOfWisdom=5\r\nStonehengeDurationStarvation=6\r\nStonehengeDurationGoldenRain=7\r\n"
    "StonehengeDurationFinalSacrifice=8\r\nStonehengeDurationBloodlust=10\r\nStonehengeDurationTeutonDisaster=9\r\n"
    "WindOfWisdomLimit=40\r\nTeutonDisasterCount=3\r\n";

// Circle and FakeCircle both derive from Stonehenge and differ in cpp_class, which separates the
// two halves of the stone circle check. Druid derives from BaseMage, so it counts as a mage, and
// its globalspell method is what the sacrifice looks for. The unit's maxattack of 50 is the blow
// expected under Bloodlust.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"classes/Stonehenge.sc.xml",
     "<class id=\"Stonehenge\" cpp_class=\"CZRTownHall\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"1000\" sight=\"500\" radius=\"40\"/></class>"},
    {"classes/Circle.sc.xml", "<class id=\"Circle\" parent=\"Stonehenge\" cpp_class=\"CZRTownHall\"/>"},
    {"classes/FakeCircle.sc.xml", "<class id=\"FakeCircle\" parent=\"Stonehenge\" cpp_class=\"CZRBuilding\"/>"},
    {"classes/BaseVillage.sc.xml",
     "<class id=\"BaseVillage\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"1000\" radius=\"40\" is_central_building=\"1\"/></class>"},
    {"classes/Outpost.sc.xml", "<class id=\"Outpost\" parent=\"BaseVillage\" cpp_class=\"CZRBuilding\"/>"},
    {"classes/TTent.sc.xml", "<class id=\"TTent\" parent=\"BaseVillage\" cpp_class=\"CZRBuilding\"/>"},
    {"classes/Unit.sc.xml",
     "<class id=\"Unit\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"300\" radius=\"10\" speed=\"100\" minattack=\"2\" maxattack=\"50\" damage_type=\"slash\"/></class>"},
    {"classes/BaseMage.sc.xml", "<class id=\"BaseMage\" parent=\"Unit\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Druid.sc.xml", "<class id=\"Druid\" parent=\"BaseMage\" cpp_class=\"CZRDruid\"><method sig=\"globalspell\" zs=\"s/idle.zs\"/></class>"},
    {"classes/TeutonMetal.sc.xml", "<class id=\"TeutonMetal\" parent=\"Unit\" cpp_class=\"CZRUnit\"/>"},
    {"classes/TeutonArcher.sc.xml", "<class id=\"TeutonArcher\" parent=\"Unit\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Wagon.sc.xml",
     "<class id=\"Wagon\" cpp_class=\"CZRWagon\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"10\" speed=\"100\"/></class>"},
};

// A stone circle that keeps its busy flag as a town hall does.
class CTestCircle : public CZRBuilding {
public:
    using CZRBuilding::CZRBuilding;
    // The C++ type is CZRBuilding for Circle and FakeCircle alike. Since one is accepted and the
    // other refused, being a town hall must be judged by the script class here, not by the C++
    // type of the object.
    bool IsSpellBusy() const override { return busy; }
    void SetSpellBusy(bool on) override { busy = on; }
    bool busy = false;
};

// Stands in for screen and interface with fixed numbers, so the countdown's place can be worked
// out by hand: top 20, plus a gap of 10, plus a team status of 30 gives 60.
class CRecordingView : public IZRGlobalSpellsView {
public:
    int32_t GetScreenWidth() override { return 1024; }
    int32_t GetViewTop() override { return 20; }
    int32_t GetTeamStatusHeight() override { return teamStatus; }
    int32_t GetLineHeight() override { return 16; }
    // The colour carries the 0-based player number, so a drawn square tells which player the entry
    // holds: script player 3 is stored as 2 and shows 0x102.
    uint16_t GetPlayerColour(int32_t player) override { return static_cast<uint16_t>(0x100 + player); }
    void Invalidate(const TRect&) override { ++invalidated; }
    void UpdateTeamStatus() override { ++teamStatusUpdates; }
    // Reports no computer player as running, so an uprising goes on to StartComputerPlayer and
    // leaves a record in started.
    bool IsComputerPlayerRunning(int32_t) override { return false; }
    void StartComputerPlayer(int32_t player, const char* script, int32_t level) override {
        started.push_back(std::to_string(player) + " " + script + " " + std::to_string(level));
    }
    int32_t teamStatus = 30;
    int invalidated = 0, teamStatusUpdates = 0;
    std::vector<std::string> started;
};

// One record for the three kinds of drawing call. Text has no extent, so its position is stored as
// a rectangle with equal corners, and a single comparison serves them all.
struct TCall {
    std::string kind;
    TRect r{0, 0, 0, 0};
    std::string text;
    uint16_t colour = 0;
    bool operator==(const TCall& o) const {
        return kind == o.kind && r.left == o.r.left && r.top == o.r.top && r.right == o.r.right &&
               r.bottom == o.r.bottom && text == o.text && colour == o.colour;
    }
};

class CRecordingCanvas : public IZRSpellCanvas {
public:
    // With this height the second countdown line starts 16 below the first, at 76 instead of 60.
    int32_t LineHeight() override { return 16; }
    void Outline(const TRect& r, uint16_t c) override { calls.push_back({"outline", r, "", c}); }
    void Fill(const TRect& r, uint16_t c) override { calls.push_back({"fill", r, "", c}); }
    void Text(int32_t x, int32_t y, const std::string& t, uint16_t c) override {
        calls.push_back({"text", TRect{x, y, x, y}, t, c});
    }
    std::vector<TCall> calls;
};

// The town comes up first with the settings and classes above, since the manager needs its
// scheduler. The manager belongs to the world; the pointer here only borrows it and is null when
// the fixture is made without one.
struct TSpells {
    TTown town;
    CRecordingView view;
    CZRGlobalSpells* spells = nullptr;
    explicit TSpells(bool create = true) : town(kDurations, kFiles) {
        // The table is kept for the whole process, so durations read by an earlier test would
        // otherwise still apply.
        ResetGlobalSpellTable();
        GetWorld().Ports().spellsView.Install(&view);
        // Creating the manager takes an object handle. Tests that need their circle to have handle
        // 1 pass false and create the manager afterwards.
        if (create) spells = CreateGlobalSpells(town.w.scheduler.get());
        // The damage flag lives outside the fixture; clearing it keeps an earlier test's Bloodlust
        // from reaching this one.
        SetMaxDamageSpell(false);
    }
    ~TSpells() {
        DeleteGlobalSpells();
        // The port holds a plain pointer to the view member, so the view must be taken out before
        // the fixture's members are destroyed.
        GetWorld().Ports().spellsView.Remove(&view);
        ResetGlobalSpellTable();
        town.w.ClearObjects();
    }
    // Casts go through the interface that scripts use, so the stone circle check and the change
    // from 1-based to 0-based players are tested along with the manager.
    IBuildingScriptHooks& Hooks() { return GetWorld().Hooks().buildingScripts.Get(); }
    CTestCircle* Circle(TPoint p, const char* cls = "Circle") {
        auto* b = new CTestCircle(town.w.Class(cls), 1);
        b->StartScripts();
        b->SetPos(p, true, true);
        // The qualified name calls the base version directly and passes by overrides in building
        // classes, so the owner is set without their additional steps.
        b->CZRScriptObj::SetPlayer(0);
        return b;
    }
    // A building of the class joined to the settlement.
    CZRBuilding* Building(CZRSettlement* s, const char* cls, TPoint p) {
        auto* b = new CZRBuilding(town.w.Class(cls), 1);
        b->StartScripts();
        b->SetPos(p, true, true);
        // The building takes its owner from the settlement before it joins, so the two agree from
        // the start.
        b->CZRScriptObj::SetPlayer(s->GetPlayer());
        s->AddBuilding(b);
        return b;
    }
    CZRUnit* Unit(const char* cls, TPoint p, int32_t player = 0) { return town.Unit(cls, p, player); }
    // Takes the game time to reach, not a length: Run(4999) followed by Run(6000) advances 1001 ms
    // the second time.
    void Run(uint32_t t) { town.w.Run(t); }
    uint32_t Now() const { return town.w.Now(); }
};

TEST(CZRGlobalSpells, CountdownListsActiveSpellsInStartOrder) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    CTestCircle* b = t.Circle({3000, 1000});
    // Script players count from 1, so player 3 here is entry player 2 and player 5 below is entry
    // player 4.
    t.Hooks().GlobalSpellStart(a, kSpellBloodlust, 3);
    t.Run(1500);
    t.Hooks().GlobalSpellStart(b, kSpellWindOfWisdom, 5);
    EXPECT_TRUE(t.Hooks().IsSpellCasted(a));
    EXPECT_TRUE(t.Hooks().IsSpellCasted(b));
    EXPECT_EQ(t.Hooks().GetGlobalSpell(b), kSpellWindOfWisdom);
    t.Run(2000);
    const CZRGlobalSpellsVisible& overlay = t.spells->GetOverlay();
    ASSERT_TRUE(overlay.IsShown());
    EXPECT_EQ(overlay.GetLineCount(), 2);
    // The team status is told when the countdown appears, not for each further line, so two spells
    // still make one update.
    EXPECT_EQ(t.view.teamStatusUpdates, 1);
    // Right edge of the screen, 10 below the view's top and the team status.
    const TRect bounds = overlay.GetBounds();
    // The countdown is 300 wide and its right edge is inclusive: 724 + 300 - 1 = 1023.
    EXPECT_EQ(bounds.left, 1024 - 300);
    EXPECT_EQ(bounds.top, 20 + 10 + 30);
    EXPECT_EQ(bounds.right, 1023);

    CRecordingCanvas canvas;
    overlay.Draw(canvas, TRect{0, 0, 1023, 767});
    // Each line takes six calls: two nested outlines, the colour square, the text in black one
    // pixel to either side, and the bright text last so that it lies on top.
    ASSERT_EQ(canvas.calls.size(), 12u);
    const int32_t x = 724, y0 = 60, y1 = 76;
    // Bloodlust began at 0 (8 s left at 2000), wind of wisdom at 1500 (4.5 s left: rounded to 5).
    const std::vector<TCall> first = {
        {"outline", TRect{x + 1, y0 + 1, x + 14, y0 + 14}, "", 0},
        {"outline", TRect{x + 2, y0 + 2, x + 13, y0 + 13}, "", 0},
        {"fill", TRect{x + 3, y0 + 3, x + 12, y0 + 12}, "", 0x102},
        {"text", TRect{x + 19, y0 - 1, x + 19, y0 - 1}, "Bloodlust - 0:08s", 0},
        {"text", TRect{x + 21, y0 + 1, x + 21, y0 + 1}, "Bloodlust - 0:08s", 0},
        {"text", TRect{x + 20, y0, x + 20, y0}, "Bloodlust - 0:08s", 0x7FFF},
    };
    for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(canvas.calls[i] == first[i]) << i;
    // Call 8 is the third of the second line (6 + 2), its colour square; call 11 is that line's
    // last, the bright text.
    EXPECT_TRUE((canvas.calls[8] == TCall{"fill", TRect{x + 3, y1 + 3, x + 12, y1 + 12}, "", 0x104}));
    EXPECT_EQ(canvas.calls[11].text, "Wind of wisdom - 0:05s");
    // A dirty rectangle away from the countdown draws nothing.
    CRecordingCanvas elsewhere;
    overlay.Draw(elsewhere, TRect{0, 0, 100, 100});
    EXPECT_TRUE(elsewhere.calls.empty());
}

TEST(CZRGlobalSpells, RemainingTimeIsRoundedToTheNearestSecond) {
    // Half a second rounds up: 61499 gives 61 seconds and 61500 gives 62. Rounding comes before
    // the split into minutes, so 59500 reads 1:00 and not 0:60.
    const std::pair<int32_t, const char*> cases[] = {
        {61499, "S - 1:01s"}, {61500, "S - 1:02s"}, {499, "S - 0:00s"}, {59500, "S - 1:00s"}, {600000, "S - 10:00s"}};
    for (const auto& c : cases) EXPECT_EQ(CZRGlobalSpellsVisible::FormatLine("S", c.first), c.second) << c.first;
}

TEST(CZRGlobalSpells, AnExpiredSpellLeavesWithinASecondAndFreesItsCircle) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    t.Hooks().GlobalSpellStart(a, kSpellWindOfWisdom, 1);  // 5 s
    // One millisecond before the end at 5000 the spell must still be listed and the circle busy.
    t.Run(4999);
    EXPECT_TRUE(t.spells->GetOverlay().IsShown());
    EXPECT_TRUE(t.Hooks().IsSpellCasted(a));
    // Expired entries are removed by the countdown's pass, which comes once a second, so 6000 is
    // the latest time by which the entry has to be gone.
    t.Run(6000);
    EXPECT_TRUE(t.spells->GetEntries().empty());
    EXPECT_FALSE(t.Hooks().IsSpellCasted(a));
    EXPECT_FALSE(t.spells->GetOverlay().IsShown());
    // The running flag is a member of its own beside the scheduler's thread, so both are checked:
    // with the last entry gone, neither may remain.
    EXPECT_FALSE(t.spells->IsThreadRunning());
    EXPECT_EQ(t.spells->FindThread(kThreadGlobalSpellCountdown), nullptr);
    EXPECT_EQ(t.view.teamStatusUpdates, 2);  // shown, then hidden
    // A new cast starts the countdown again.
    t.Hooks().GlobalSpellStart(a, kSpellStarvation, 1);
    EXPECT_TRUE(t.spells->IsThreadRunning());
}

TEST(CZRGlobalSpells, ClearingTakesTheCirclesFirstEntry) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    // Bloodlust alone would last until 10000. The second cast from the same circle ends at 7000,
    // and its expiry takes the older entry along.
    t.Hooks().GlobalSpellStart(a, kSpellBloodlust, 1);  // 10 s
    t.Run(2000);
    t.Hooks().GlobalSpellStart(a, kSpellWindOfWisdom, 1);  // 5 s, ends at 7000
    t.Run(7500);
    // The wind of wisdom expired; the circle's first entry went first, then the scan found the
    // expired entry again and took it too.
    EXPECT_TRUE(t.spells->GetEntries().empty());
    // At 7500 Bloodlust would have 2500 ms left by its own duration, but its entry is gone, so the
    // damage flag has to be off already.
    EXPECT_FALSE(GetMaxDamageSpell());
}

TEST(CZRGlobalSpells, BloodlustGivesEveryBlowItsMaximumWhileActive) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    CZRUnit* attacker = t.Unit("Unit", {2000, 2000}, 0);
    CZRUnit* target = t.Unit("Unit", {2010, 2000}, 1);
    // With this defence an ordinary blow stays below the full 50, which makes the difference under
    // Bloodlust visible.
    target->defensemelee = target->defenserange = 15;
    int32_t h = 0, d = 0;
    CalcDamage(attacker, target, &h, &d);
    // Damage comes out as a negative change, so greater than -50 means a weaker blow than the
    // maximum.
    EXPECT_GT(d, -50);
    t.Hooks().GlobalSpellStart(a, kSpellBloodlust, 2);
    EXPECT_TRUE(GetMaxDamageSpell());
    CalcDamage(attacker, target, &h, &d);
    EXPECT_EQ(d, -50);
    // The flag is recomputed on two ways out: here by an explicit stop, and after the second cast
    // by expiry. That cast also begins at time 0, so its 10 seconds are over by 10500.
    t.Hooks().GlobalSpellStop(a);
    EXPECT_FALSE(GetMaxDamageSpell());
    EXPECT_FALSE(t.Hooks().IsSpellCasted(a));
    t.Hooks().GlobalSpellStart(a, kSpellBloodlust, 2);
    t.Run(10500);
    EXPECT_FALSE(GetMaxDamageSpell());
}

TEST(CZRGlobalSpells, RefusedCasts) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    CTestCircle* wrongKind = t.Circle({2000, 1000}, "FakeCircle");  // not a town hall
    CZRBuilding* notCircle = t.Building(t.town.Make(0, 0, 1, 10, 100), "BaseVillage", {3000, 3000});
    struct Case {
        CZRBuilding* b;
        int32_t spell, player;
    };
    // Spells run from 1 to 6 and script players from 1 to 16, so 0 and 7, and 0 and 17, lie just
    // outside. The last two cases have valid numbers and fail on the building alone.
    const Case cases[] = {{a, 0, 1}, {a, 7, 1}, {a, 1, 0}, {a, 1, 17}, {wrongKind, 1, 1}, {notCircle, 1, 1}};
    for (const Case& c : cases) t.Hooks().GlobalSpellStart(c.b, c.spell, c.player);
    // The cases share one manager and nothing is cleared between them, so a single accepted cast
    // would still show here.
    EXPECT_TRUE(t.spells->GetEntries().empty());
    EXPECT_FALSE(t.spells->IsThreadRunning());
    // The queries make the same check and answer 0 for a building that is no stone circle.
    EXPECT_EQ(t.Hooks().GetGlobalSpell(wrongKind), 0);
    EXPECT_EQ(t.Hooks().CountMages(notCircle), 0);
    EXPECT_EQ(t.Hooks().GetGoldenRainObjects(notCircle), 0);
}

TEST(CZRGlobalSpells, WindOfWisdomRaisesEveryUnitUpToTheLimit) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    auto unitAt = [&](int32_t level, TPoint p, int32_t player) {
        CZRUnit* u = t.Unit("Unit", p, player);
        u->SetExperience(ExperienceForLevel(level), true);
        return u;
    };
    // Three levels on top of 38 would be 41 and are capped at 40; 40 stays, 10 becomes 13. The
    // three units have different owners, as the spell does not look at the player.
    CZRUnit* near = unitAt(38, {2000, 2000}, 0);
    CZRUnit* top = unitAt(40, {2100, 2000}, 1);
    CZRUnit* low = unitAt(10, {2200, 2000}, 2);
    CZRSettlement* s = t.town.Make(0, 0, 1, 10, 100);
    t.Building(s, "BaseVillage", {4000, 4000});
    CZRUnit* inside = unitAt(5, {4100, 4000}, 0);
    // This unit is reached through its settlement's holder, which requires a building of that
    // settlement on the map; the village placed just before provides it. Its level goes from 5 to
    // 8.
    ASSERT_EQ(inside->EnterHolder(s->GetHolderHandle(), true), 1);
    t.Hooks().WindOfWisdom(a, 3);
    EXPECT_EQ(near->GetLevel(), 40);
    EXPECT_EQ(top->GetLevel(), 40);
    EXPECT_EQ(low->GetLevel(), 13);
    EXPECT_EQ(inside->GetLevel(), 8);
}

TEST(CZRGlobalSpells, GoldenRainGivesEachVillageBuildingItsShare) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    // The last two arguments are the starting gold and food, so both stores begin with 100 gold.
    CZRSettlement* one = t.town.Make(0, 0, 2, 10, 100, 100, 0);
    CZRSettlement* two = t.town.Make(1, 1, 0, 10, 100, 100, 0);
    t.Building(one, "BaseVillage", {3000, 3000});
    t.Building(two, "Outpost", {5000, 3000});
    t.Building(two, "Outpost", {5200, 3000});  // a settlement with two such buildings gains twice
    // Asking for the number of buildings must not pay out: the gold is still 100 afterwards.
    EXPECT_EQ(t.Hooks().GetGoldenRainObjects(a), 3);
    EXPECT_EQ(one->GetResource(0), 100);
    // Each building brings 300 / 4 = 75. One village makes 100 + 75 = 175, two outposts make 100 +
    // 150 = 250.
    t.Hooks().GoldenRain(a, 4);
    EXPECT_EQ(one->GetResource(0), 175);
    EXPECT_EQ(two->GetResource(0), 250);
    // No share without a part to divide by.
    t.Hooks().GoldenRain(a, 0);
    t.Hooks().GoldenRain(a, -2);
    EXPECT_EQ(one->GetResource(0), 175);
}

TEST(CZRGlobalSpells, FinalSacrificeHurtsEveryMageButTheCasters) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    CTestCircle* other = t.Circle({5000, 5000});
    auto* caster = ZrCast<CZRDruid>(t.Unit("Druid", {1100, 1000}, 0));
    auto* otherCaster = ZrCast<CZRDruid>(t.Unit("Druid", {5100, 5000}, 1));
    auto* idle = ZrCast<CZRDruid>(t.Unit("Druid", {2000, 2000}, 1));
    CZRUnit* mageTemplate = t.Unit("BaseMage", {2100, 2000}, 1);
    // A mage by class, but marked as a template, so the living mage test must pass it over.
    mageTemplate->SetMapFlags(kMapObjTemplate);
    CZRUnit* soldier = t.Unit("Unit", {2200, 2000}, 1);
    caster->SetStonehengeHandle(static_cast<uint16_t>(a->GetHandle()));
    otherCaster->SetStonehengeHandle(static_cast<uint16_t>(other->GetHandle()));
    // Both druids run the same command and differ only in the circle they are bound to, so the
    // spared one is told apart by the circle's handle alone.
    for (CZRDruid* d : {caster, otherCaster}) ASSERT_EQ(d->AddCommand(CZRCmd::Create(d, "globalspell", 0), true), 1);
    // The command needs some game time to become the current method; the assertion below makes
    // sure the caster is really casting before the effect looks at it.
    t.Run(50);
    ASSERT_EQ(caster->GetMethod(), "globalspell");
    t.Hooks().FinalSacrifice(a);
    // The blow is 40 out of 100 health, so those hit are left with 60. The caster, the template
    // and the soldier keep 100.
    EXPECT_EQ(caster->health, 100);
    EXPECT_EQ(otherCaster->health, 60);
    EXPECT_EQ(idle->health, 60);
    EXPECT_EQ(mageTemplate->health, 100);
    EXPECT_EQ(soldier->health, 100);
}

TEST(CZRGlobalSpells, StarvationTakesFoodFromStoresAndFoodWagons) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    CZRSettlement* rich = t.town.Make(0, 0, 2, 10, 100, 0, 50);
    CZRSettlement* poor = t.town.Make(1, 0, 2, 10, 100, 0, 15);
    t.Building(rich, "BaseVillage", {3000, 3000});
    t.Building(poor, "BaseVillage", {5000, 3000});
    auto* full = ZrCast<CZRWagon>(t.Unit("Wagon", {2000, 2000}));
    auto* nearlyEmpty = ZrCast<CZRWagon>(t.Unit("Wagon", {2100, 2000}));
    auto* gold = ZrCast<CZRWagon>(t.Unit("Wagon", {2200, 2000}));
    // Type 1 is a food wagon and type 0 a gold wagon; starvation touches the first kind only.
    full->SetType(1);
    full->SetAmount(50);
    nearlyEmpty->SetType(1);
    nearlyEmpty->SetAmount(5);
    gold->SetType(0);
    gold->SetAmount(50);
    t.Hooks().Starvation(a);
    // Each loss is at most 20: the store goes from 50 to 30 and the poorer one from 15 to 0, never
    // below. The wagon with 5 is emptied in the same way and dies of it.
    EXPECT_EQ(rich->GetResource(1), 30);
    EXPECT_EQ(poor->GetResource(1), 0);
    EXPECT_EQ(full->GetAmount(), 30);
    EXPECT_EQ(nearlyEmpty->GetAmount(), 0);
    EXPECT_TRUE(nearlyEmpty->IsDead());
    EXPECT_EQ(gold->GetAmount(), 50);
}

TEST(CZRGlobalSpells, TeutonUprisingInTheTwentyFifthMinute) {
    TSpells t;
    // 25 minutes are 1500000 ms, one full period of 1200000, which gives level 4.
    t.Run(25 * 60000);
    CTestCircle* a = t.Circle({1000, 1000});
    CZRSettlement* tent = t.town.Make(0, 2, 2, 10, 100);
    CZRSettlement* village = t.town.Make(1, 2, 2, 10, 100);
    t.Building(tent, "TTent", {3000, 3000});
    t.Building(village, "BaseVillage", {5000, 3000});
    // The effect skips a settlement without a central building, so without this check a failed
    // set-up would look like a failed spell.
    ASSERT_NE(tent->GetCentralBuilding(), nullptr);
    CZRUnit* old = t.Unit("Unit", {3100, 3000}, 2);
    ASSERT_EQ(old->EnterHolder(tent->GetHolderHandle(), true), 1);
    // The number is kept because the unit will be erased, after which its pointer must not be
    // used.
    const uint32_t oldHandle = old->GetHandle();
    t.Hooks().TeutonDisaster(a);
    t.Run(t.Now() + 10);
    EXPECT_EQ(tent->GetPlayer(), 14);
    EXPECT_EQ(village->GetPlayer(), 2);
    EXPECT_EQ(ResolveObjRef({static_cast<uint16_t>(oldHandle), 0}), nullptr);
    std::vector<std::string> made;
    for (uint16_t h : tent->GetHolderObject()->GetUnitHandleList()) {
        CZRUnit* u = FindUnit(h);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->GetPlayer(), 14);
        EXPECT_EQ(u->GetLevel(), 4);
        made.push_back(u->GetScriptClass()->GetName());
    }
    // A count of 3 is halved to 1, so the first unit is TeutonMetal and the other two are archers,
    // listed in the order they entered.
    EXPECT_EQ(made, (std::vector<std::string>{"TeutonMetal", "TeutonArcher", "TeutonArcher"}));
    EXPECT_EQ(t.view.started, std::vector<std::string>{"14 _Teuton 3"});
}

TEST(CZRGlobalSpells, TeutonLevelFromTheEnvironmentAndByPeriod) {
    // The times sit exactly on the period borders, where the new level already applies. At 100
    // minutes the quotient is 5, which still gives the highest level, 12.
    const std::pair<uint32_t, int32_t> periods[] = {{0, 1}, {20 * 60000, 4}, {40 * 60000, 8}, {60 * 60000, 12}, {100 * 60000, 12}};
    for (const auto& p : periods) {
        SCOPED_TRACE(p.first);
        // Each period gets a fresh fixture, so its clock starts at 0 and the tent has not been
        // taken by an earlier uprising.
        TSpells t;
        t.Run(p.first);
        CTestCircle* a = t.Circle({1000, 1000});
        CZRSettlement* tent = t.town.Make(0, 2, 2, 10, 100);
        t.Building(tent, "TTent", {3000, 3000});
        t.Hooks().TeutonDisaster(a);
        const std::vector<uint16_t> units = tent->GetHolderObject()->GetUnitHandleList();
        ASSERT_FALSE(units.empty());
        EXPECT_EQ(FindUnit(units[0])->GetLevel(), p.second);
    }
    TSpells t;
    // At time 0 the period alone would give level 1, so a level of 7 can only come from this
    // value.
    CreateEnvironment()->WriteInt("/TeutonDisasterLevel", 7);
    CTestCircle* a = t.Circle({1000, 1000});
    CZRSettlement* tent = t.town.Make(0, 2, 2, 10, 100);
    t.Building(tent, "TTent", {3000, 3000});
    t.Hooks().TeutonDisaster(a);
    EXPECT_EQ(FindUnit(tent->GetHolderObject()->GetUnitHandleList()[0])->GetLevel(), 7);
    // The environment is not part of the fixture; left in place, its level would override the
    // period in later tests.
    DeleteEnvironment();
}

TEST(CZRGlobalSpells, CountsTheLocalPlayersLivingMagesInSight) {
    TSpells t;
    // The class gives a sight of 500. The mages at distances 100 and 200 count, the one 900 away
    // does not, and the template at 200 is left out by its flag alone.
    CTestCircle* a = t.Circle({1000, 1000});
    t.Unit("BaseMage", {1100, 1000}, 0);
    t.Unit("Druid", {1200, 1000}, 0);
    t.Unit("BaseMage", {1100, 1100}, 1);   // another player's
    t.Unit("BaseMage", {1900, 1000}, 0);   // out of sight
    t.Unit("Unit", {1000, 1100}, 0);       // not a mage
    t.Unit("BaseMage", {1000, 1200}, 0)->SetMapFlags(kMapObjTemplate);
    EXPECT_EQ(t.Hooks().CountMages(a), 2);
}

// ---- saved and loaded in the middle of each spell ----

std::string Save(TSpells& t, const std::vector<CZRPersistent*>& objects) {
    // Objects are written in the order given and without a count of their own, so Load has to ask
    // for the same number in the same order.
    return zrtest::SaveRunningGame(t.town.w, [&](CZRPersistStream& s) {
        for (CZRPersistent* o : objects) s.PersistObject(o, "object", 0);
    });
}

std::vector<CZRPersistent*> Load(TSpells& t, const std::string& bytes, size_t count) {
    // Slots start as null, so after a failed load the caller's cast gives null and its assertion
    // stops the test. Objects that were read are handed over as plain pointers, and the caller
    // must find them an owner.
    std::vector<CZRPersistent*> objects(count, nullptr);
    EXPECT_EQ(zrtest::LoadRunningGame(t.town.w, bytes,
                                      [&](CZRPersistStream& s) {
                                          for (CZRPersistent*& o : objects)
                                              o = s.PersistObject(nullptr, "object", 0);
                                      }),
              nullptr);
    return objects;
}

TEST(CZRGlobalSpells, EverySpellStaysActiveAcrossASaveAndLoad) {
    for (int32_t spell = 1; spell < kSpellCount; ++spell) {
        SCOPED_TRACE(spell);
        std::string bytes;
        {
            // Only the manager is saved, and its entry names the circle by handle. Making the
            // circle before the manager gives it handle 1 in both fixtures, so the loaded entry
            // finds its circle. The inner block ends the first game before the second is set up.
            TSpells t(false);
            CTestCircle* a = t.Circle({1000, 1000});  // handle 1
            t.spells = CreateGlobalSpells(t.town.w.scheduler.get());
            t.Run(300);
            t.Hooks().GlobalSpellStart(a, spell, 4);
            // The countdown has passed at 300, 1300 and 2300 by now, so the save falls between two
            // passes.
            t.Run(2500);
            bytes = Save(t, {t.spells});
        }
        TSpells t(false);
        CTestCircle* a = t.Circle({1000, 1000});  // handle 1 again
        std::vector<CZRPersistent*> loaded = Load(t, bytes, 1);
        auto* spells = dynamic_cast<CZRGlobalSpells*>(loaded[0]);
        ASSERT_NE(spells, nullptr);
        // The world becomes the owner here; the plain pointer stays usable as long as the manager
        // is not replaced or deleted.
        GetWorld().SetGlobalSpells(std::unique_ptr<CZRGlobalSpells>(spells));
        ASSERT_EQ(spells->GetEntries().size(), 1u);
        EXPECT_TRUE(spells->IsActive(spells->GetEntries()[0]));
        EXPECT_EQ(spells->GetEntries()[0].spell_type, spell);
        EXPECT_EQ(spells->GetEntries()[0].player_id, 3);
        EXPECT_EQ(spells->GetEntries()[0].stonehenge, a->GetHandle());
        EXPECT_EQ(spells->GetOverlay().GetLineCount(), 1);
        // The fixture cleared this flag, so for Bloodlust it can be on only because loading
        // recomputed it from the entries.
        EXPECT_EQ(GetMaxDamageSpell(), spell == kSpellBloodlust);
        EXPECT_TRUE(spells->IsThreadRunning());
        // The countdown goes on at its saved time (300 + 3 x 1000), and shows the loaded spell.
        ASSERT_NE(spells->FindThread(kThreadGlobalSpellCountdown), nullptr);
        EXPECT_EQ(spells->FindThread(kThreadGlobalSpellCountdown)->time, 3300);
        t.Run(3300);
        EXPECT_TRUE(spells->GetOverlay().IsShown());
        // Each spell ends when its duration from the start at 300 has passed.
        const int32_t end = 300 + GetGlobalSpellTable().durationMs[spell];
        // For wind of wisdom the end is 300 + 5000 = 5300: the entry is still there at 5299 and
        // must be gone by 6300, one countdown interval later.
        t.Run(static_cast<uint32_t>(end) - 1);
        EXPECT_EQ(spells->GetEntries().size(), 1u);
        t.Run(static_cast<uint32_t>(end) + 1000);
        EXPECT_TRUE(spells->GetEntries().empty());
        EXPECT_FALSE(GetMaxDamageSpell());
    }
}

TEST(CZRGlobalSpells, SavedFormIsPinned) {
    TSpells t;
    CTestCircle* a = t.Circle({1000, 1000});
    CTestCircle* b = t.Circle({2000, 1000});
    t.Run(100);
    t.Hooks().GlobalSpellStart(a, kSpellGoldenRain, 2);
    // Two different start times make the entries tell apart in the bytes: 100 is stored as 0x64,
    // and 0x200 has its low byte zero, which shows the byte order.
    t.Run(0x200);
    // Script player 16 is the highest accepted and is stored as 15, the 0x0f in the second entry.
    t.Hooks().GlobalSpellStart(b, kSpellBloodlust, 16);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { s.PersistObject(t.spells, "spells", 0); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // After the threadable part: running, two entries (type, player, start, data, circle); the
    // manager took handle 1, the circles 2 and 3.
    const std::string tail("\x01\x00\x00\x00" "\x02\x00\x00\x00"
                           "\x03\x00\x00\x00" "\x01\x00\x00\x00" "\x64\x00\x00\x00" "\x01\x00\x00\x00" "\x02\x00"
                           "\x05\x00\x00\x00" "\x0f\x00\x00\x00" "\x00\x02\x00\x00" "\x0f\x00\x00\x00" "\x03\x00",
                           8 + 36);
    // The tail is 44 bytes: two numbers of 4 bytes, then 18 for each entry, four numbers of 4
    // bytes and a 2-byte handle. Its length is given explicitly because the zero bytes would
    // otherwise end the string early.
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x40\x00", 2));  // class id 64

    // A count beyond the bytes that follow is refused.
    std::string forged = bytes;
    // Four bytes into the tail is the low byte of the entry count, so 2 becomes 127. That would
    // need 127 x 18 = 2286 bytes where 36 follow.
    forged[bytes.size() - tail.size() + 4] = '\x7f';
    DeleteGlobalSpells();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(forged));
    CZRPersistent* refused = nullptr;
    // This load uses the stream directly and not through Load, so the loading state is set by
    // hand, and cleared at once so that the clean-up runs as in a normal game.
    GetWorld().State().loading = true;
    EXPECT_EQ(PersistCatch([&] { refused = load.PersistObject(nullptr, "spells", 0); }), ERR_INVALIDFORMAT);
    GetWorld().State().loading = false;
    EXPECT_EQ(refused, nullptr);
    // The half-read manager is the loader's to throw away.
    for (CZRPersistent* o : load.LoadedObjects()) delete o;
}

}  // namespace global_spells_test
