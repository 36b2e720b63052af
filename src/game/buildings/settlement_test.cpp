// Settlements on the real scheduler: growth, decrease, production and loans, loyalty, the repair
// cursor, the capture rules, the owner change, the towers' clock and the icon control.
#include "game/buildings/settlement.h"

#include "engine/core/isqrt.h"
#include "game/buildings/building_world_test.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement_icon.h"
#include "game/buildings/settlement_test_util.h"
#include "game/objects/obj_natives_impl.h"
#include "game/objects/script_class_services.h"
#include "game/units/unit.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/script_errors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using buildingtest::World;


using settlement_test_detail::TTown;

// Run(0) lets the first step happen and Run(2000) adds the steps at 1000 and 2000, three in all.
// From 120 with a maximum of 20 the excess is 100, then 90, then 81, which takes off 10, 9 and 8
// and ends at 93. From 23 a tenth of 3 would be nothing, so the minimum of 1 applies and the steps
// give 22, 21, 20.
TEST(CZRSettlement, GrowsFromMinPopulationAndShrinksAboveItsMaximum) {
    struct TCase {
        int32_t population, maxpop, player;
        int32_t afterFirst, afterThird;
    };
    const TCase cases[] = {
        {10, 20, 0, 11, 13},    // exactly "MinPopulation" grows
        {9, 20, 0, 9, 9},       // one below never grows by itself
        {19, 20, 0, 20, 20},    // never past the maximum
        {10, 20, 14, 10, 10},   // independent players neither grow
        {10, 20, 15, 10, 10},
        {23, 20, 0, 22, 20},    // 3 above at 10 %: at least 1 per step
        {120, 20, 0, 110, 93},  // 10 % of the excess: 10, then 9, then 8
    };
    for (const TCase& c : cases) {
        TTown t;
        CZRSettlement* s = t.Make(0, c.player, 0, c.population, c.maxpop);
        ASSERT_NE(s, nullptr);
        t.w.Run(0);
        EXPECT_EQ(s->population, c.afterFirst) << c.population << "/" << c.maxpop << " p" << c.player;
        t.w.Run(2000);
        EXPECT_EQ(s->population, c.afterThird) << c.population << "/" << c.maxpop << " p" << c.player;
        // The threads keep running whatever they do.
        for (uint32_t id : {3u, 4u, 5u, 7u, 9u, 10u}) EXPECT_NE(s->FindThread(id), nullptr) << id;
        // These settlements have no icon, so no icon thread may be waiting.
        EXPECT_EQ(s->FindThread(kThreadIcon), nullptr);
    }
}

// Income goes to the loan first and the store gets what is left. With a loan of 30, the 50 gold
// pay it off and 20 are stored; with 80, the loan drops to 30 and the store gets nothing. The
// command bar is rebuilt when gold reaches the store, and the statistics count the full 50 in both
// cases.
TEST(CZRSettlement, ProductionRepaysTheLoanFirst) {
    struct TCase {
        int32_t loan, gold, player;
        int32_t loanAfter, goldAfter, rebuilds, townhall;
    };
    // A town hall of population 100 produces 50 gold (ProductionGoldBase 50 %).
    const TCase cases[] = {
        {30, 0, 0, 0, 20, 1, 50},     // pays the loan off, the rest goes to the store
        {80, 0, 0, 30, 0, 0, 50},     // the loan takes it all and the statistics still count 50
        {50, 0, 0, 0, 0, 0, 50},      // exactly the loan: no rebuild
        {0, 0, 0, 0, 50, 1, 50},      // no loan
        {0, 980, 0, 0, 1000, 1, 50},  // the store caps the gold, the rest is lost
        {30, 0, 14, 30, 0, 0, 0},     // independent: nothing produced
    };
    for (const TCase& c : cases) {
        TTown t;
        CZRSettlement* s = t.Make(0, c.player, 1, 100, 100, c.gold);
        s->loan = c.loan;
        // Setting up the town may itself rebuild the bar, so the difference is what counts.
        const int before = t.w.services.rebuilds;
        // One step and no more: a second one would pay off further and blur the numbers in the
        // table.
        t.w.Run(0);
        EXPECT_EQ(s->loan, c.loanAfter) << c.loan;
        EXPECT_EQ(s->GetResource(kResourceGold), c.goldAfter) << c.loan;
        EXPECT_EQ(t.w.services.rebuilds - before, c.rebuilds) << c.loan;
        EXPECT_EQ(t.services.stats[c.player].gold_townhall, c.townhall) << c.loan;
        EXPECT_EQ(s->HasLoan(), c.loanAfter != 0);
    }
    // A village produces food; below "MinPopulation" nothing is produced.
    TTown t;
    // Both villages belong to the same player and differ just in population, 100 against 9, so the
    // empty store of the second comes from the minimum.
    CZRSettlement* v = t.Make(0, 1, 2, 100, 100);
    CZRSettlement* poor = t.Make(1, 1, 2, 9, 100);
    t.w.Run(1000);
    // Two steps, at 0 and at 1000, bring 20 food each.
    EXPECT_EQ(v->GetResource(kResourceFood), 40);
    EXPECT_EQ(v->GetResource(kResourceGold), 0);
    EXPECT_EQ(poor->GetResource(kResourceFood), 0);
    EXPECT_EQ(v->classoffirstbuilding, "Village");
}

// The pending change gets its 3, is limited to 50 either way and is then added to a loyalty kept
// within 0 and 1000. So 117 becomes 120 and counts as 50, while -203 becomes -200, counts as -50
// and takes 30 down to 0. With -30 the limit plays no part: 500 - 27 = 473.
TEST(CZRSettlement, LoyaltyChangesAtMostTenTimesTheCapPerStep) {
    struct TCase {
        int32_t loyalty, cap, after;
    };
    // The loyalty thread adds 3 before the change is applied; "LoyaltyChangeCap" 5 allows 50.
    const TCase cases[] = {{0, 117, 50}, {0, 20, 23}, {30, -203, 0}, {990, 117, 1000}, {500, -30, 473}};
    for (const TCase& c : cases) {
        TTown t;
        CZRSettlement* s = t.Make(0, 1, 0, 5, 5);
        s->loyalty = c.loyalty;
        s->loyaltycap = c.cap;
        t.w.Run(0);
        EXPECT_EQ(s->loyalty, c.after) << c.loyalty << " " << c.cap;
        // The pending change is used up when applied, including the part above the limit, so
        // nothing is carried into the next step.
        EXPECT_EQ(s->loyaltycap, 0);
    }
}

// Near the hall the class, the owner, the health, the flag and the distance decide; inside the
// holder a peasant counts too. The soldier at 700 and the Military unit at 790 lie within the
// radius of 800, the one at 900 does not.
TEST(CZRSettlement, LoyaltyCountsTheOwnersLivingSoldiersNearTheHallAndTheGarrison) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 0, 5, 5);
    t.Hall(s, {2000, 2000});  // sight 500: the circle has radius 800
    t.Unit("Soldier", {2700, 2000}, 1);       // counts
    t.Unit("Military", {2000, 2790}, 1);      // counts
    t.Unit("Soldier", {2900, 2000}, 1);       // too far
    t.Unit("Soldier", {2100, 2000}, 2);       // another player's
    t.Unit("Peasant", {2100, 2100}, 1);       // no soldier
    t.Unit("Soldier", {2050, 2000}, 1)->health = 0;  // dead
    t.Unit("Soldier", {2000, 2050}, 1)->SetMapFlags(kDefenderExcludedFlag);
    ASSERT_TRUE(PutUnitInHolder(t.Unit("Peasant", {3000, 3000}, 1), s->GetHolderHandle(), false));
    t.w.Run(0);
    // 10 per unit for 2 soldiers and 1 unit inside, plus 3.
    EXPECT_EQ(s->loyalty, 33);
}

// The amount of 20 is spent building by building until it runs out. In the first row index 1 takes
// 5 and index 2 the other 15, rising from 70 to 85, and the cursor goes to the building after
// that, index 0. Where 10 are left over in the second row, the cursor moves on by one, from 1 to
// 2. In the last row 7 modulo 3 starts at index 1.
TEST(CZRSettlement, RepairPoursItsAmountFromTheCursorOn) {
    struct TCase {
        int32_t first;
        int32_t damage[3];
        int32_t firstAfter;
        int32_t healthAfter[3];
    };
    // Population 100 x "PopulationRepairBase" 4: a repair amount of ISqrt(400) = 20.
    const TCase cases[] = {
        {1, {50, 5, 30}, 0, {50, 100, 85}},   // used up at index 2
        {1, {0, 5, 5}, 2, {100, 100, 100}},   // never used up: the cursor moves on by one
        {2, {50, 0, 10}, 1, {60, 100, 100}},  // wraps round, used up at index 0
        {7, {0, 30, 0}, 2, {100, 90, 100}},   // a cursor past the end counts modulo the list
    };
    for (const TCase& c : cases) {
        TTown t;
        CZRSettlement* s = t.Make(0, 1, 0, 100, 100);
        for (int i = 0; i < 3; ++i) {
            // The towers join in the order of the damage columns, so index i means the same
            // building in the table, in the list and for the cursor.
            CZRBuilding* b = t.w.Spawn("Tower", {1000 + 200 * i, 1000}, 1);
            s->AddBuilding(b);
            b->Damage(c.damage[i]);
        }
        s->firsttorepair = c.first;
        // The table's numbers rest on this amount, so it is checked before the step is run.
        ASSERT_EQ(s->GetHolderObject()->GetRepairAmount(), 20);
        t.w.Run(0);
        EXPECT_EQ(s->firsttorepair, c.firstAfter) << c.first;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(FindBuilding(s->GetBuildings()[static_cast<size_t>(i)])->health, c.healthAfter[i]) << c.first << " " << i;
    }
    // Without buildings nothing happens and the thread goes on.
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 0, 100, 100);
    // With an empty list there is no valid index, and a remainder by its size would divide by
    // zero. The cursor must therefore stay at 5.
    s->firsttorepair = 5;
    t.w.Run(3000);
    EXPECT_EQ(s->firsttorepair, 5);
    EXPECT_NE(s->FindThread(kThreadRepair), nullptr);
}

// Each setup changes one thing about a town that could be captured, so a false answer points to a
// single rule. Player 14's town falls even with its hall at full health, player 15's has to be
// weakened first like that of a normal player, and a town without a hall has nothing to weaken.
TEST(CZRSettlement, CaptureRules) {
    enum Setup { kPlain, kNotCapturable, kRecentQuery, kOldQuery, kOwnUnit, kGarrison, kNoHall, kHurtHall, kPlayer14,
                 kPlayer15, kPlayer15Hurt, kDefender, kDeadDefender, kPeasantNear, kFarCatapult, kNearCatapult };
    struct TCase {
        Setup setup;
        bool answer;
    };
    const TCase cases[] = {
        {kPlain, false},  // the hall at full health
        {kNotCapturable, false}, {kRecentQuery, false}, {kOldQuery, true}, {kOwnUnit, false}, {kGarrison, false},
        {kNoHall, true}, {kHurtHall, true}, {kPlayer14, true}, {kPlayer15, false}, {kPlayer15Hurt, true},
        {kDefender, false}, {kDeadDefender, true}, {kPeasantNear, true}, {kFarCatapult, false}, {kNearCatapult, true},
    };
    for (const TCase& c : cases) {
        TTown t;
        const int32_t owner = c.setup == kPlayer14 ? 14 : (c.setup == kPlayer15 || c.setup == kPlayer15Hurt) ? 15 : 1;
        CZRSettlement* s = t.Make(0, owner, 1, 20, 20);
        CZRBuilding* hall = c.setup == kNoHall ? nullptr : t.Hall(s, {4000, 4000});
        // The other setups hurt the hall, so that its health does not hide the rule being tested.
        const bool hurt = c.setup != kPlain && c.setup != kPlayer14 && c.setup != kPlayer15;
        // Brings the clock to 1000, so the capture queries set below lie 400 ms (at 600) or 500 ms
        // (at 500) in the past. The first still blocks, the second no longer does.
        t.w.Run(1000);
        // At 25 % (the class's capture_health_percent) the hall may be captured.
        if (hall && hurt) hall->health = 250;
        const char* capturerClass = (c.setup == kFarCatapult || c.setup == kNearCatapult) ? "Catapult" : "Soldier";
        // The catapult is tried at 400 and at 200 from the hall; just the nearer one may capture.
        const TPoint at = c.setup == kFarCatapult ? TPoint{4400, 4000} : TPoint{4200, 4000};
        CZRUnit* capturer = t.Unit(capturerClass, at, c.setup == kOwnUnit ? owner : 2);
        switch (c.setup) {
        case kNotCapturable: s->canbecaptured = 0; break;
        case kRecentQuery: s->lastcapturequery = 600; break;
        case kOldQuery: s->lastcapturequery = 500; break;
        // A single peasant inside is enough to hold the town, while the same class standing
        // outside 100 from the hall is not.
        case kGarrison: PutUnitInHolder(t.Unit("Peasant", {100, 100}, owner), s->GetHolderHandle(), false); break;
        // 450 from the hall is still close enough for a living soldier of the owner to prevent the
        // capture. The next case puts a dead one on the same spot.
        case kDefender: t.Unit("Soldier", {4000, 4450}, owner); break;
        case kDeadDefender: t.Unit("Soldier", {4000, 4450}, owner)->health = 0; break;
        case kPeasantNear: t.Unit("Peasant", {4000, 4100}, owner); break;
        default: break;
        }
        EXPECT_EQ(s->CanBeCapturedBy(capturer), c.answer) << static_cast<int>(c.setup);
    }
}

namespace {

// The error sink is a plain function pointer and cannot carry state, so the reports gather in a
// global that the test clears before use.
std::vector<std::string> g_CaptureReports;
void CaptureSink(const char* m) { g_CaptureReports.emplace_back(m); }

// "Obj::IsValidCaptureTarget"(capturer, target) on a stack of its own.
bool IsValidCaptureTarget(const CHandleObject* capturer, const CHandleObject* target) {
    // Space for the two references pushed below and for the byte the native leaves as its answer;
    // the alignment suits values of up to 8 bytes.
    alignas(8) uint8_t frame[64] = {};
    CScriptStack st;
    st.base = frame;
    st.size = sizeof frame;
    // Pushed in the order of the native's parameters, capturer first. A null object goes in as the
    // null script handle, so the native can be tested with a missing object.
    for (const CHandleObject* o : {capturer, target})
        st.PushRef(ScriptRef{o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle, 0});
    EXPECT_EQ(ObjIsValidCaptureTarget(st, ScriptOperand{}), kNativeDone);
    // The native has taken both references off and left one byte, which is read here as a bool.
    return st.PopU8() != 0;
}

}  // namespace

// The answer depends on the settlement, on the target's script class and on the capturer. These
// class files replace the usual ones, so that Tower descends from Building as Shop does; a test
// for that ancestor alone would then let towers through.
TEST(CZRSettlement, ObjCaptureTestAsksTheSettlementAndTheTargetsClass) {
    // Plain buildings descend from "Building"; here towers (and so walls) do too, and are still
    // never captured.
    const zrtest::TFiles files = {
        {"classes/Building.sc.xml",
         "<class id=\"Building\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
         "<properties maxhealth=\"100\" radius=\"20\"/></class>"},
        {"classes/Shop.sc.xml", "<class id=\"Shop\" parent=\"Building\" cpp_class=\"CZRBuilding\"/>"},
        {"classes/Tower.sc.xml",
         "<class id=\"Tower\" parent=\"Building\" cpp_class=\"CZRBuilding\" entity=\"hall\">"
         "<method sig=\"idle\" zs=\"s/idle.zs\"/><properties maxhealth=\"100\" radius=\"30\"/></class>"},
    };
    enum Setup { kShop, kNotCapturable, kNoSettlement, kTower, kWall, kPeasant, kUnitTarget, kNotABuildingClass };
    struct TCase {
        Setup setup;
        bool answer;
    };
    const TCase cases[] = {
        {kShop, true},          {kNotCapturable, false}, {kNoSettlement, false}, {kTower, false},
        {kWall, false},         {kPeasant, false},       {kUnitTarget, false},   {kNotABuildingClass, false},
    };
    for (const TCase& c : cases) {
        TTown t("", files);
        CZRSettlement* s = t.Make(0, 1, 1, 20, 20);
        // Capture is allowed to begin with, so the false answers come from the setup and not from
        // the town.
        ASSERT_NE(s->canbecaptured, 0);
        // House stands here for a building whose class does not descend from Building. The setups
        // that are not about the target's class use a Shop, which can be captured.
        const char* cls = c.setup == kTower ? "Tower" : c.setup == kWall ? "Wall" : c.setup == kNotABuildingClass ? "House" : "Shop";
        CZRMapObj* target = t.w.Spawn(cls, {4000, 4000}, 1);
        if (c.setup != kNoSettlement) s->AddBuilding(static_cast<CZRBuilding*>(target));
        if (c.setup == kNotCapturable) s->canbecaptured = 0;
        // The shop has already joined the settlement; just the target handed to the native changes
        // to a unit of the same owner.
        if (c.setup == kUnitTarget) target = t.Unit("Peasant", {4100, 4000}, 1);
        CZRUnit* capturer = t.Unit(c.setup == kPeasant ? "Peasant" : "Soldier", {4200, 4000}, 2);
        EXPECT_EQ(IsValidCaptureTarget(capturer, target), c.answer) << static_cast<int>(c.setup);
    }
    // A missing object is reported and answers false.
    TTown t;
    CZRUnit* capturer = t.Unit("Soldier", {4200, 4000}, 2);
    // The sink is global, so the old one is kept and put back once both calls are done.
    const ScriptErrorSink old = SetScriptErrorSinkForTests(CaptureSink);
    g_CaptureReports.clear();
    EXPECT_FALSE(IsValidCaptureTarget(capturer, nullptr));
    EXPECT_FALSE(IsValidCaptureTarget(nullptr, capturer));
    SetScriptErrorSinkForTests(old);
    // One report for each missing object, whether it is the target or the capturer.
    EXPECT_EQ(g_CaptureReports.size(), 2u);
}

// A change of owner asked of one tower must reach the settlement, its other building, the store's
// links and the statistics, and be announced once.
TEST(CZRSettlement, SetPlayerHandsOverBuildingsAndCapturedGold) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 20, 20, 120);
    CZRSettlement* other = t.Make(1, 1, 1, 20, 20);
    CZRBuilding* hall = t.Hall(s, {2000, 2000});
    CZRBuilding* tower = t.w.Spawn("Tower", {2300, 2000}, 1);
    s->AddBuilding(tower);
    // Links are set up in both directions, and the other store knows this one twice, for food and
    // for gold. Both entries have to go.
    s->GetWarehouse()->SupplyTarget() = CZRSupplyLink(other->GetWarehouseHandle(), kResourceFood);
    other->GetWarehouse()->AddSupplied(CZRSupplyLink(s->GetWarehouseHandle(), kResourceFood));
    other->GetWarehouse()->AddSupplied(CZRSupplyLink(s->GetWarehouseHandle(), kResourceGold));

    // A building's own player change goes through its settlement.
    tower->SetPlayer(3);
    EXPECT_EQ(s->GetPlayer(), 3);
    EXPECT_EQ(hall->GetPlayer(), 3);
    EXPECT_EQ(tower->GetPlayer(), 3);
    // The gold does not move: the 120 stay in the store, and the statistics book them as lost by
    // player 1 and won by player 3.
    EXPECT_EQ(t.services.stats[1].gold_captured, -120);
    EXPECT_EQ(t.services.stats[3].gold_captured, 120);
    EXPECT_EQ(s->GetResource(kResourceGold), 120);
    // Three objects change hands, but there is one notice, with the old owner first and the new
    // one second.
    ASSERT_EQ(t.services.changes.size(), 1u);
    EXPECT_EQ(t.services.changes[0], (std::pair<int32_t, int32_t>{1, 3}));
    // The store dropped every supply relation, and the others forgot it.
    EXPECT_EQ(s->GetWarehouse()->SupplyTarget().warehouse_handle, 0xFFFF);
    EXPECT_TRUE(other->GetWarehouse()->Supplied().empty());
    // The same owner again changes nothing.
    s->SetPlayer(3);
    EXPECT_EQ(t.services.changes.size(), 1u);
    EXPECT_EQ(t.services.stats[3].gold_captured, 120);
}

// The garrison sets the rate in shots per second for all the towers together. Four units give 2,
// so a shot is due every 1000 / 2 = 500 ms, whichever tower fires it.
TEST(CZRSettlement, TowersShareOneFiringClock) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 0, 5, 5);
    EXPECT_EQ(s->GetFireRate(), 0u);  // no garrison: the towers do not fire
    // Makes room for the four peasants put in next.
    s->GetHolderObject()->SetMaxUnits(10);
    for (int i = 0; i < 4; ++i) PutUnitInHolder(t.Unit("Peasant", {100, 100}, 1), s->GetHolderHandle(), false);
    EXPECT_EQ(s->GetFireRate(), 2u);  // ISqrt(4) x 100 / 100
    t.w.Run(2000);
    EXPECT_EQ(s->GetTimeToNextShot(), 0u);
    s->SetLastFired(1900);  // one tower fires
    // The shot at 1900 makes the next one due at 2400, and the clock stands at 2000.
    EXPECT_EQ(s->GetTimeToNextShot(), 400u);  // the other waits for the rest of 500 ms
    t.w.Run(2500);
    EXPECT_EQ(s->GetTimeToNextShot(), 0u);
    // Taken at face value, this time would keep the towers silent for 88000 ms: 90000 + 500 -
    // 2500.
    s->SetLastFired(90000);  // a time ahead of the clock restarts it
    EXPECT_EQ(s->GetTimeToNextShot(), 0u);
    EXPECT_EQ(s->lastfired, 0);
}

// The fields left alone in the init keep their -1 and are filled from the TownHall class. Food is
// given, so the store must hold 7 and not a value of the class.
TEST(CZRSettlement, ClassConstructionTakesTheClassValuesForMinusOne) {
    TTown t;
    TSettlementInit init;
    init.player = 2;
    init.scriptClass = t.w.Class("TownHall");
    init.food = 7;
    auto* s = static_cast<CZRSettlement*>(t.w.map->GetOrCreateSettlement(3, init));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 3);
    EXPECT_EQ(s->classoffirstbuilding, "TownHall");
    EXPECT_EQ(s->canbecaptured, 1);
    EXPECT_EQ(s->canbeattacked, 1);
    EXPECT_EQ(s->goldproduction, 50);
    EXPECT_EQ(s->foodproduction, 0);
    EXPECT_EQ(s->population, 50);
    EXPECT_EQ(s->maxpop, 100);
    EXPECT_EQ(s->exitinterval, 700);
    EXPECT_EQ(s->GetHolderObject()->GetMaxUnits(), 2);
    EXPECT_EQ(s->GetWarehouse()->GetMaxResource(kResourceGold), 1000);
    EXPECT_EQ(s->GetResource(kResourceGold), 100);
    EXPECT_EQ(s->GetResource(kResourceFood), 7);
    EXPECT_EQ(s->deletebuildings, 1);
    // The settlement sits at index 3, so the search must return the gap at 0 and not the index
    // after the last one used.
    EXPECT_EQ(t.w.map->FindFreeSettlementIndex(), 0);
}

// The lists of buildings and the buildings' settlement handles must agree through joining, moving
// and destruction.
TEST(CZRSettlement, BuildingsJoinOnceAndGoWithTheirSettlement) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 20, 20);
    CZRSettlement* other = t.Make(1, 1, 1, 20, 20);
    CZRBuilding* hall = t.Hall(s, {2000, 2000});
    CZRBuilding* tower = t.w.Spawn("Tower", {2300, 2000}, 1);
    s->AddBuilding(tower);
    s->AddBuilding(tower);  // listed once
    EXPECT_EQ(s->GetBuildings().size(), 2u);
    EXPECT_EQ(s->centralbuilding, hall->GetHandle());
    EXPECT_EQ(s->GetCenter(), (TPoint{2000, 2000}));
    EXPECT_EQ(s->FindBuildingOfKind(CZRBuilding::s_ClassName), hall);
    // Joining another settlement leaves the first.
    other->AddBuilding(tower);
    EXPECT_EQ(s->GetBuildings().size(), 1u);
    EXPECT_EQ(tower->GetSettlementHandle(), other->GetHandle());
    // Destroying a building takes it out of the list; the central building stays named.
    const auto hallHandle = static_cast<uint16_t>(hall->GetHandle());
    // Deleting the hall directly must unlist it, or the settlement would keep a handle to nothing
    // in its list.
    delete hall;
    EXPECT_TRUE(s->GetBuildings().empty());
    EXPECT_EQ(s->centralbuilding, hallHandle);
    // The central building's handle no longer finds an object, so the centre has to fall back to
    // the off-map point.
    EXPECT_EQ(s->GetCenter(), kOffMapPoint);
    // Destroying the settlement destroys its buildings, its holder with the units inside and its
    // store.
    CZRUnit* inside = t.Unit("Peasant", {100, 100}, 1);
    // The unit goes into the holder of the settlement about to be deleted, which shows that a
    // garrison does not outlive it.
    ASSERT_TRUE(PutUnitInHolder(inside, other->GetHolderHandle(), false));
    const auto unitHandle = static_cast<uint16_t>(inside->GetHandle());
    const auto towerHandle = static_cast<uint16_t>(tower->GetHandle());
    const uint16_t holder = other->GetHolderHandle(), store = other->GetWarehouseHandle();
    // The objects are gone after the deletion, so their handles and this count are taken before
    // it.
    const size_t holders = GetAllHolders().size();
    t.w.map->DeleteSettlement(1);
    EXPECT_EQ(FindBuilding(towerHandle), nullptr);
    EXPECT_EQ(FindUnit(unitHandle), nullptr);
    EXPECT_EQ(FindHolder(holder), nullptr);
    EXPECT_EQ(FindWarehouse(store), nullptr);
    // Exactly one holder less: the other settlement still has its own.
    EXPECT_EQ(GetAllHolders().size(), holders - 1);
}

// Units see a settlement through two interfaces, the holder and its settlement. What they do there
// must reach the real fields and the real store.
TEST(CZRSettlement, TheHolderContractOfUnits) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 20, 20, 0, 30);
    s->exitinterval = 700;
    IZRUnitHolder* h = FindUnitHolder(s->GetHolderHandle());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetShipHandle(), 0xFFFF);
    IZRHolderSettlement* hs = h->GetHolderSettlement();
    // The cast turns the settlement into the same interface type, so that the comparison is
    // between pointers to the same base.
    ASSERT_EQ(hs, static_cast<IZRHolderSettlement*>(s));
    EXPECT_EQ(hs->GetSettlementHandle(), s->GetHandle());
    EXPECT_EQ(hs->GetExitInterval(), 700);
    hs->SetLastExited(1234);
    EXPECT_EQ(s->lastexited, 1234);
    EXPECT_EQ(hs->TakeFood(25), 25);
    // 5 of the 30 food were left, so the second request gets less than it asked for.
    EXPECT_EQ(hs->TakeFood(25), 5);
    TPoint exit{0, 0};
    EXPECT_FALSE(hs->GetExitPoint(false, 0, 0, &exit));  // no central building yet
    CZRBuilding* hall = t.Hall(s, {2000, 2000});
    // The exit depends on where the unit wants to go: the hall gives its access point for the
    // destination (2500, 2000).
    ASSERT_TRUE(hs->GetExitPoint(false, 2500, 2000, &exit));
    EXPECT_EQ(exit, hall->GetAccessPointFor(false, TPoint{2500, 2000}));
}

TEST(CZRSettlement, DamageRandomUnitHitsOneOfTheGarrison) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 0, 5, 5);
    // An empty garrison must be handled before a unit is drawn, and the answer is 0.
    EXPECT_EQ(s->DamageRandomUnitAnswer(10), 0);
    CZRUnit* a = t.Unit("Soldier", {100, 100}, 1);
    CZRUnit* b = t.Unit("Soldier", {100, 100}, 1);
    PutUnitInHolder(a, s->GetHolderHandle(), false);
    PutUnitInHolder(b, s->GetHolderHandle(), false);
    s->DamageRandomUnitAnswer(10);
    // Either soldier may be hit, so the test looks at the sum: 100 for both, less one hit of 10.
    EXPECT_EQ(a->health + b->health, 90);
}

// With the interval raised to 1 ms, Run(4) covers the steps at 0, 1, 2, 3 and 4, so the population
// grows from 10 to 15. A repeat after 0 ms would never let the clock move on.
TEST(CZRSettlement, AnUnknownThreadIsLoggedAndPeriodsAreAtLeastOneMillisecond) {
    // Every interval 0: each thread comes back 1 ms later instead of stalling the clock.
    TTown t("ProductionInterval=0\r\nRepairInterval=0\r\nLoyaltyInterval=0\r\nLoyaltyCapInterval=0\r\n"
            "PopulationGrowthInterval=0\r\nPopulationDecreaseInterval=0\r\n");
    CZRSettlement* s = t.Make(0, 1, 0, 10, 20);
    t.w.Run(4);
    EXPECT_EQ(s->population, 15);
    ThreadEntry e{};
    e.id = 0x12345678;
    // The entry is handed over directly, without the scheduler. The log shows the id in decimal:
    // 0x12345678 is 305419896.
    s->OnThread(&e);
    ASSERT_FALSE(buildingtest::g_LogLines.empty());
    EXPECT_EQ(buildingtest::g_LogLines.back(), "Invalid thread ID: 305419896");
}

// The flag matters while the settlement is created, so it is reset before the clock runs. A
// population of 10 with a maximum of 20 would grow if the growth thread existed.
TEST(CZRSettlement, EditModeStartsNoThread) {
    TTown t;
    GetWorld().State().editor = true;
    CZRSettlement* s = t.Make(0, 1, 0, 10, 20);
    GetWorld().State().editor = false;
    t.w.Run(5000);
    EXPECT_EQ(s->GetThreadCount(), 0u);
    EXPECT_EQ(s->population, 10);
}

// The image is loaded when the settlement is created, the control is made later by a thread that
// runs once, and both go with the settlement.
TEST(CZRSettlementIcon, MadeOnceHiddenAndClosedWithItsSettlement) {
    TTown t;
    CWindow root(nullptr, nullptr, WS_VISIBLE);
    t.services.parent = &root;
    // An icon image comes from the view's bitmap hooks.
    TScriptClassViewHooks hooks = GetWorld().Hooks().classView;
    // The hooks are lambdas without captures, so the count of loaded images has to be static; it
    // is reset because it outlives the test.
    static int s_Bitmaps = 0;
    s_Bitmaps = 0;
    hooks.loadBitmap = [](const char* name, ErrName* err) -> TSharedBitmap* {
        if (std::string(name) != "icon.bmp") {
            *err = ERR_NOTFOUND;
            return nullptr;
        }
        ++s_Bitmaps;
        // The counter's address is used as a non-null handle. The release hook does not look at it
        // and just counts down.
        return reinterpret_cast<TSharedBitmap*>(&s_Bitmaps);
    };
    hooks.releaseBitmap = [](TSharedBitmap*) { --s_Bitmaps; };
    // The hooks must be in place before the settlements are created, since the image is loaded
    // then.
    GetWorld().Hooks().classView = hooks;

    TSettlementInit init;
    init.player = 4;
    init.type = 1;
    init.iconName = "missing.bmp";
    // A missing image is logged, but the settlement itself is still created, without an image and
    // later without a control.
    auto* bare = static_cast<CZRSettlement*>(t.w.map->GetOrCreateSettlement(1, init));
    ASSERT_FALSE(buildingtest::g_LogLines.empty());
    EXPECT_EQ(buildingtest::g_LogLines.back(), "Can't load Settlement Icon");
    EXPECT_EQ(bare->GetIconImage(), nullptr);

    init.iconName = "icon.bmp";
    auto* s = static_cast<CZRSettlement*>(t.w.map->GetOrCreateSettlement(0, init));
    CZRBuilding* hall = t.Hall(s, {2000, 2000});
    EXPECT_EQ(s_Bitmaps, 1);
    // The control does not exist until the icon thread has had its turn on the scheduler.
    t.w.Run(0);
    CZRSettlementIcon* icon = s->GetIconControl();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(bare->GetIconControl(), nullptr);
    EXPECT_EQ(icon->Parent(), &root);
    EXPECT_FALSE(icon->HasStyle(WS_VISIBLE));
    EXPECT_EQ(icon->GetPaletteKey(), 5);
    EXPECT_EQ(s->FindThread(kThreadIcon), nullptr);  // once
    icon->Refresh();
    EXPECT_FALSE(icon->HasStyle(WS_VISIBLE));  // not explored yet
    t.services.explored = true;
    // The hall is selected, not the settlement; the icon has to count a selected building of its
    // town as its own selection.
    t.services.selected = static_cast<uint16_t>(hall->GetHandle());
    icon->Refresh();
    EXPECT_TRUE(icon->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(icon->IsSelected());
    EXPECT_EQ(icon->GetFrame(), 0);
    // The settlement closes its icon when it goes.
    t.w.map->DeleteSettlement(0);
    // The root window is declared after the town and so is destroyed before it. The icon must be
    // gone from it by now.
    EXPECT_EQ(root.FirstChild(), nullptr);
    EXPECT_EQ(s_Bitmaps, 0);
    // The world's hooks are global, so they go back to their defaults and later tests do not call
    // these.
    GetWorld().Hooks().classView = TScriptClassViewHooks{};
}
