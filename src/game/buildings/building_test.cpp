// The building class: damage states, damage, repair, commands, costs, access points,
// visibility, names, map properties and the GamePlay constants.
#include "game/buildings/building.h"

#include "engine/core/det_math.h"
#include "engine/core/view_projection.h"
#include "engine/files/file.h"
#include "engine/files/mem_file.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/building_world_test.h"
#include "game/map/screen_to_map.h"
#include "game/map/terrain.h"
#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using buildingtest::CFakeMapServices;
using buildingtest::CFakeSettlement;
using buildingtest::World;

namespace building_test_detail {

// Sets the health and lets the state follow.
void SetHealthPercent(CZRBuilding* b, int32_t percent) {
    // The product comes before the division: percent / 100 alone would be 0 for every value below
    // 100. With a maximum of 100, 74 percent gives 100 * 74 / 100 = 74 health.
    b->SetHealth(b->maxhealth * percent / 100);
    b->UpdateDamageState();
}

std::vector<std::string> NoticeTypes() {
    // Types are collected in the order the notices were raised, so a comparison with this list
    // checks both their number and their order.
    std::vector<std::string> out;
    for (const auto& n : buildingtest::g_Notices) out.push_back(n.type);
    return out;
}

bool Logged(const std::string& text) {
    // A substring is enough for a match, so callers can leave out whatever else the log line
    // holds.
    for (const std::string& l : buildingtest::g_LogLines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The map point of an entity point of a building standing at p.
TPoint EntityPointAt(TPoint p, int32_t dx, int32_t dy) {
    // The offsets are in view space, not map units. The map position is therefore projected to the
    // view, moved there and turned back into a map point; adding dx and dy to p directly would
    // give another point.
    const TPoint v = MapToViewPoint(p.x, p.y);
    return ScreenToMap(v.x + dx, v.y + dy);
}

}  // namespace building_test_detail


TEST(CZRBuilding, DamageStatesFollowHealthWithHysteresis) {
    using namespace building_test_detail;
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    ASSERT_NE(b, nullptr);
    w.Run(10);
    EXPECT_EQ(b->GetDamageState(), kBuildingIntact);
    // One step either way must pass the threshold by 5 points.
    const struct {
        // The rows are applied to one building in this order, each starting from the state the row
        // before left. That is why 74 gives state 0 on the way down from full health but state 1
        // after the 70. A fall changes the state at threshold - 5 and a rise at threshold + 5,
        // both inclusive: 70 and 80 around 75. Moving or dropping a row changes what the later
        // ones must expect.
        int32_t percent, state;
    } steps[] = {
        {74, 0}, {71, 0}, {70, 1}, {74, 1}, {75, 1}, {79, 1}, {80, 0},  // around 75
        {70, 1}, {49, 1}, {46, 1}, {45, 2}, {54, 2}, {55, 1},          // around 50
        {45, 2}, {24, 2}, {21, 2}, {20, 3}, {29, 3}, {30, 2},          // around 25
    };
    for (const auto& s : steps) {
        SetHealthPercent(b, s.percent);
        EXPECT_EQ(b->GetDamageState(), s.state) << s.percent << "%";
        // The still state shows the damage state (the entity has four).
        EXPECT_EQ(b->GetAnim(), s.state) << s.percent << "%";
    }
}

TEST(CZRBuilding, AFallOfSeveralStepsBreaksAtOnceAndTakesTheBrokenCommand) {
    using namespace building_test_detail;
    // The times given to Run are absolute: Run(10) followed by Run(20) advances the world by 10,
    // not by 20.
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    w.Run(10);
    EXPECT_EQ(b->GetMethod(), "idle");
    // The selection has to be set before the blow, because the rebuild of the command bar counted
    // below depends on it.
    b->SetMapFlags(kMapObjSelected);
    // The blow takes health from 100 to 20, which is exactly 25 - 5, so it passes all three
    // thresholds in one call. The result is 0 although 80 points were lost: it doesn't tell the
    // damage done, which GetDamageTaken does.
    EXPECT_EQ(b->Damage(80), 0);
    EXPECT_EQ(b->health, 20);
    EXPECT_EQ(b->GetDamageState(), kBuildingBroken);
    EXPECT_EQ(b->GetDamageTaken(), 80);
    EXPECT_EQ(w.services.rebuilds, 1);  // selected: the command bar follows
    w.Run(20);
    EXPECT_EQ(b->GetMethod(), "broken");
    EXPECT_EQ(b->GetCmdCount(), 1);
    EXPECT_EQ(w.MarksOf(b), (std::vector<int32_t>{1, 3}));
    // Every fire point of the entity burns.
    ASSERT_EQ(b->GetFireSmokes().size(), 3u);
    // Buildings never die.
    EXPECT_FALSE(b->IsDead());
    // Only 20 health is left, so the blow of 500 stops at 0 instead of going negative.
    b->Damage(500);
    EXPECT_EQ(b->health, 0);
    EXPECT_FALSE(b->IsDead());
}

TEST(CZRBuilding, InEditModeABrokenBuildingNeitherTakesTheCommandNorBurns) {
    using namespace building_test_detail;
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    w.Run(10);
    // The editor flag is set only after the building has started its idle method. The damage state
    // still follows health in edit mode; what must stay away is the broken command and the fire.
    GetWorld().State().editor = true;
    b->Damage(80);
    EXPECT_EQ(b->GetDamageState(), kBuildingBroken);
    w.Run(20);
    EXPECT_EQ(b->GetMethod(), "idle");
    EXPECT_TRUE(b->GetFireSmokes().empty());
}

TEST(CZRBuilding, ACentralBuildingSharesBlowsWithItsGarrison) {
    using namespace building_test_detail;
    const struct {
        // The building takes blow * health / 1000, at least 1, and the garrison takes the blow
        // less that share before the minimum is applied. Health 100 and blow 100 give 10 and 90.
        // Health 500 and blow 1 give a share of 0, so the garrison takes the whole 1 and the
        // building still loses its minimum of 1, 2 points in all.
        int32_t health, blow, building, garrison;
    } cases[] = {
        {1000, 10, 10, 0},  // intact: the building takes all
        {500, 10, 5, 5},    // half: half and half
        {500, 1, 1, 1},     // every blow does at least 1 to the building
        {1000, 1, 1, 0},
        {100, 100, 10, 90},
    };
    for (const auto& k : cases) {
        World w;
        CFakeSettlement* s = w.NewSettlement();
        CZRBuilding* hall = w.Spawn("Hall", {1000, 1000}, 0);
        s->AddBuilding(hall);
        // The share is worked out from the health the hall has before the blow, so it must be set
        // first.
        hall->SetHealth(k.health);
        hall->Damage(k.blow);
        EXPECT_EQ(k.health - hall->health, k.building) << k.health << " " << k.blow;
        // The list must hold exactly one entry, so the garrison is told of the blow once, even
        // when its part is 0.
        EXPECT_EQ(s->garrisonHits, (std::vector<int32_t>{k.garrison})) << k.health << " " << k.blow;
        // Only the building's own share counts as damage taken; the garrison's part is left out.
        EXPECT_EQ(hall->GetDamageTaken(), k.building);
    }
}

TEST(CZRBuilding, ADamagedHouseLosesInhabitants) {
    using namespace building_test_detail;
    const struct {
        // The rows fit 2 inhabitants lost for every started 10 points of damage: 5 and 10 cost 2,
        // 11 costs 4 and 50 costs 10. The loss is cut to the people present, so a population of 4
        // loses 4, and popDied counts these real deaths rather than the uncut 10.
        int32_t population, damage, after, died;
    } cases[] = {{30, 50, 20, 10}, {4, 50, 0, 4}, {30, 5, 28, 2}, {30, 10, 28, 2}, {30, 11, 26, 4}};
    for (const auto& k : cases) {
        World w;
        CFakeSettlement* s = w.NewSettlement();
        CZRBuilding* house = w.Spawn("House", {1000, 1000}, 0);
        s->AddBuilding(house);
        s->population = k.population;
        house->Damage(k.damage);
        EXPECT_EQ(s->population, k.after) << k.population << " " << k.damage;
        EXPECT_EQ(s->popDied, k.died) << k.population << " " << k.damage;
    }
}

TEST(CZRBuilding, AFakeTowerTakesNoDamage) {
    using namespace building_test_detail;
    World w;
    CZRBuilding* b = w.Spawn("FakeTower", {1000, 1000}, 0);
    // The blow of 60 would be enough to change the state of a normal tower, so unchanged health
    // here comes from the class and not from a weak hit.
    EXPECT_EQ(b->Damage(60), 0);
    EXPECT_EQ(b->health, 100);
    EXPECT_EQ(b->GetDamageTaken(), 0);
    EXPECT_TRUE(b->IsFakeTower());
}

TEST(CZRBuilding, RepairAndTheRepairCommand) {
    using namespace building_test_detail;
    World w;
    CZRBuilding* tower = w.Spawn("Tower", {1000, 1000}, 0);
    CZRBuilding* wall = w.Spawn("Wall", {2000, 1000}, 0);
    w.Run(10);
    // IsCmdEnabled works on the index of a command's description, so the names are looked up once
    // here.
    const int32_t repair = w.commands.FindDescIndex("repair"), train = w.commands.FindDescIndex("train");
    tower->Damage(40);
    EXPECT_EQ(tower->Repair(100), 40);  // cut to what is missing
    EXPECT_EQ(tower->health, 100);
    EXPECT_TRUE(tower->IsCmdEnabled(static_cast<uint32_t>(train)));
    EXPECT_FALSE(tower->IsCmdEnabled(static_cast<uint32_t>(repair)));

    // Broken without auto_repair: only the repair command, and no repair by the settlement.
    tower->Damage(90);
    // An assertion that stops the test, since every check that follows on this tower only means
    // something while it is broken.
    ASSERT_EQ(tower->GetDamageState(), kBuildingBroken);
    EXPECT_EQ(tower->Repair(10), 0);
    EXPECT_EQ(tower->health, 10);
    EXPECT_FALSE(tower->IsCmdEnabled(static_cast<uint32_t>(train)));
    EXPECT_TRUE(tower->IsCmdEnabled(static_cast<uint32_t>(repair)));
    ASSERT_EQ(tower->AddCommand(CZRCmd::Create(tower, "repair", 0), true), 1);
    w.Run(20);
    EXPECT_EQ(tower->GetMethod(), "repair");
    EXPECT_FALSE(tower->IsCmdEnabled(static_cast<uint32_t>(repair)));  // already repairing
    // The script repair lifts it just above the broken threshold plus the hysteresis.
    tower->RepairFromBroken();
    // The sum is 25 for the threshold, 5 for the hysteresis and 1 more: 31 of 100.
    EXPECT_EQ(tower->health, 31);
    EXPECT_EQ(tower->GetDamageState(), kBuildingHeavy);

    // With auto_repair the settlement repairs a broken building and the command stays off.
    wall->Damage(90);
    ASSERT_EQ(wall->GetDamageState(), kBuildingBroken);
    EXPECT_FALSE(wall->IsCmdEnabled(static_cast<uint32_t>(repair)));
    // For a class with auto_repair the script repair does nothing, so health stays at 10 and only
    // Repair can bring the wall back.
    wall->RepairFromBroken();
    EXPECT_EQ(wall->health, 10);
    EXPECT_EQ(wall->Repair(15), 15);
    EXPECT_EQ(wall->GetDamageState(), kBuildingBroken);  // 25 %: not past 25 + 5
    // 25 + 5 = 30 reaches the upper limit exactly, and the limit is inclusive, so this small step
    // is the one that leaves the broken state.
    EXPECT_EQ(wall->Repair(5), 5);
    EXPECT_EQ(wall->GetDamageState(), kBuildingHeavy);
    EXPECT_EQ(wall->Repair(-5), 0);  // a repair never lowers health
    EXPECT_EQ(wall->health, 30);
}

TEST(CZRBuilding, CommandCostsFailInOrderGoldFoodPopulation) {
    using namespace building_test_detail;
    const struct {
        // The command costs 50 gold, 20 food and 2 people. The first row lacks all three, yet only
        // gold is reported: the checks stop at the first failure. The last two rows sit on either
        // side of the population limit, 2 + 3 = 5, so 4 is refused and 5 is accepted.
        int32_t gold, food, population;
        const char* lack;  // null: paid
    } cases[] = {
        {10, 10, 0, "gold lack"},
        {10, 100, 100, "gold lack"},
        {100, 10, 100, "food lack"},
        {100, 100, 4, "pop lack"},  // 2 + MinPopulation 3 needed
        {100, 100, 5, nullptr},
    };
    for (const auto& k : cases) {
        World w;
        CFakeSettlement* s = w.NewSettlement();
        s->minPopulation = 3;
        CZRBuilding* b = w.Spawn("Barracks", {1000, 1000}, 0);
        s->AddBuilding(b);
        s->gold = k.gold;
        s->food = k.food;
        s->population = k.population;
        CCmdDesc* desc = w.commands.FindCmd("train");
        desc->costGold = 50;
        desc->costFood = 20;
        desc->costPopulation = 2;
        desc->sclass = "Footman";
        CZRCmd* cmd = CZRCmd::Create(b, "train", 0);
        ASSERT_NE(cmd, nullptr);
        cmd->SetDesc(desc);
        // Despite its name the call also pays: on success it takes the costs from the settlement
        // at once, 100 to 50 gold, 100 to 80 food and 5 to 3 people. On a refusal it must leave
        // all three stores untouched, including those that would have sufficed. Calling it just to
        // ask would charge the player.
        const int paid = b->CanAffordCommand(cmd);
        EXPECT_EQ(paid, k.lack ? 0 : 1);
        if (k.lack) {
            EXPECT_EQ(NoticeTypes(), (std::vector<std::string>{k.lack}));
            // The notice carries the building's position, so its x is that of the spawn point.
            EXPECT_EQ(buildingtest::g_Notices[0].x, 1000);
            EXPECT_EQ(s->gold, k.gold);
            EXPECT_EQ(s->food, k.food);
            EXPECT_EQ(s->population, k.population);
        } else {
            EXPECT_TRUE(buildingtest::g_Notices.empty());
            EXPECT_EQ(s->gold, 50);
            EXPECT_EQ(s->food, 80);
            EXPECT_EQ(s->population, 3);
            const TBuildingStatsRecord& st = w.services.stats[0];
            EXPECT_EQ(st.gold, 50);
            EXPECT_EQ(st.food, 20);
            // Spending is kept under the class the command trains, and counts gold only: 50, not
            // 70 with the food.
            EXPECT_EQ(st.spending.at("Footman"), 50);
            // The refund gives everything back.
            b->RefundCommand(cmd);
            EXPECT_EQ(s->gold, 100);
            EXPECT_EQ(s->food, 100);
            EXPECT_EQ(s->population, 5);
            EXPECT_EQ(w.services.stats[0].gold, 0);
            // The refund takes the amount back out of the statistics but leaves the entry at 0;
            // at() would throw if the entry were gone.
            EXPECT_EQ(w.services.stats[0].spending.at("Footman"), 0);
        }
        // This command was never handed to AddCommand, so the test still owns it and deletes it.
        delete cmd;
    }
}

TEST(CZRBuilding, CostFailuresAreShownOnlyToTheLocalPlayerAndABuildingOfNoSettlementCannotPay) {
    using namespace building_test_detail;
    World w;
    CFakeSettlement* s = w.NewSettlement();
    CZRBuilding* b = w.Spawn("Barracks", {1000, 1000}, 3);
    s->AddBuilding(b);
    CCmdDesc* desc = w.commands.FindCmd("train");
    desc->costGold = 50;
    CZRCmd* cmd = CZRCmd::Create(b, "train", 0);
    cmd->SetDesc(desc);
    // The building belongs to player 3, who isn't the local player, so the refusal comes without a
    // notice.
    EXPECT_EQ(b->CanAffordCommand(cmd), 0);
    EXPECT_TRUE(buildingtest::g_Notices.empty());
    // A refund caps at the store's maximum.
    s->maxGold = 30;
    // The refund doesn't depend on an earlier payment: nothing was paid here, yet the gold rises,
    // by no more than the room under the maximum of 30.
    b->RefundCommand(cmd);
    EXPECT_EQ(s->gold, 30);
    s->RemoveBuilding(b);
    s->gold = 1000;
    // The 1000 gold is in a settlement the building has left, so it neither helps to pay nor
    // changes.
    EXPECT_EQ(b->CanAffordCommand(cmd), 0);
    EXPECT_EQ(s->gold, 1000);
    // A command without costs needs nobody's store.
    desc->costGold = 0;
    EXPECT_EQ(b->CanAffordCommand(cmd), 1);
    delete cmd;
}

TEST(CZRBuilding, AttacksOnTheLocalPlayersBuildingsAreShown) {
    using namespace building_test_detail;
    World w;
    CZRBuilding* mine = w.Spawn("Tower", {1000, 1000}, 0);
    CZRBuilding* theirs = w.Spawn("Tower", {2000, 1000}, 1);
    // The argument is the attacker. The local player's own attack on someone else raises nothing;
    // only the reverse case does.
    theirs->OnAttacked(mine);
    EXPECT_TRUE(buildingtest::g_Notices.empty());
    mine->OnAttacked(theirs);
    EXPECT_EQ(NoticeTypes(), (std::vector<std::string>{"building attacked"}));
}

TEST(CZRBuilding, EnterAndExitPointsComeFromTheEntityAndTheTerrain) {
    using namespace building_test_detail;
    World w;
    const TPoint at{2000, 2000};
    CZRBuilding* b = w.Spawn("Hall", at, 0);
    const TPoint enter = EntityPointAt(at, 0, 60), east = EntityPointAt(at, 60, 0), west = EntityPointAt(at, -60, 0);
    // The west exit is blocked.
    w.map->GetPassGrid().Set(static_cast<uint32_t>(west.x), static_cast<uint32_t>(west.y), 1);
    EXPECT_EQ(b->GetAccessPoint(false, {0, 0}), enter);
    EXPECT_EQ(b->GetExitPoints(false).Points(), (std::vector<TPoint>{east}));
    // GetAccessPointFor answers with an exit point, while GetAccessPoint above answers with the
    // enter point. With the west exit blocked, east is the only one left to choose.
    EXPECT_EQ(b->GetAccessPointFor(false, {0, 0}), east);
    // No water points: the building's own position.
    EXPECT_EQ(b->GetAccessPoint(true, {0, 0}), at);
    EXPECT_EQ(b->GetAccessPointFor(true, {0, 0}), at);

    // A point on deep water is a water point.
    CZRBuilding* c = w.Spawn("Hall", {4000, 2000}, 0);
    const TPoint wet = EntityPointAt({4000, 2000}, 0, 60);
    ZRGridNibble& terrain = w.map->GetTerrain()->GetTerrainGrid();
    // Adding 32 before the division rounds to the nearest multiple of 64 instead of down: 2040
    // becomes 2048, and 2000 becomes 1984. The terrain is set at the grid position nearest to the
    // enter point.
    terrain.Set(static_cast<uint32_t>((wet.x + 32) / 64 * 64), static_cast<uint32_t>((wet.y + 32) / 64 * 64), 13);
    EXPECT_EQ(c->GetAccessPoint(true, {0, 0}), wet);
    // A point belongs to either the land list or the water list, so turning the only enter point
    // into a water point empties the land list.
    EXPECT_TRUE(c->GetEnterPoints(false).Points().empty());
}

TEST(CZRBuilding, AShipyardWithoutAWaterPointFindsOneBesideItsPoints) {
    using namespace building_test_detail;
    World w;
    const TPoint at{3000, 3000};
    CZRBuilding* b = w.Spawn("Shipyard", at, 0);
    const TPoint firstFire = EntityPointAt(at, 0, -40);
    // Deep water 16 units left of the first candidate (the first neighbour tried).
    const TPoint wet{firstFire.x - 16, firstFire.y};
    w.map->GetTerrain()->GetTerrainGrid().Set(static_cast<uint32_t>((wet.x + 32) / 64 * 64),
                                              static_cast<uint32_t>((wet.y + 32) / 64 * 64), 13);
    // This call comes before the lists are read because it is what sets off the search; the hall
    // below is put through the same call to show that nothing is added there.
    EXPECT_EQ(b->GetAccessPoint(true, {0, 0}), wet);
    EXPECT_EQ(b->GetExitPoints(true).Points().size(), 1u);
    // The point that was found joins the water points and the shipyard's land enter point stays as
    // it was.
    EXPECT_EQ(b->GetEnterPoints(false).Points().size(), 1u);
    // A plain building gets no such point.
    CZRBuilding* hall = w.Spawn("Hall", at, 0);
    EXPECT_TRUE(hall->GetEnterPoints(true).Points().empty());
    (void)hall->GetAccessPoint(true, {0, 0});
    EXPECT_TRUE(hall->GetEnterPoints(true).Points().empty());
}

TEST(CZRBuilding, VisibilityByPlayerMaskExplorationAndSight) {
    using namespace building_test_detail;
    World w;
    CZRBuilding* b = w.Spawn("Tower", {2000, 2000}, 1);
    EXPECT_TRUE(b->IsVisibleTo(1));  // its own
    EXPECT_FALSE(b->IsVisibleTo(0));
    EXPECT_FALSE(b->IsVisibleTo(-1));
    EXPECT_FALSE(b->IsVisibleTo(16));
    // Without the sight fog: the explored position, or one of ten points round its edge.
    World::s_Explored.insert({2000, 2000});
    EXPECT_TRUE(b->IsVisibleTo(0));
    World::s_Explored.clear();
    // The ten edge points lie 0.628 radians apart, about a tenth of a circle, at radius 30. Number
    // 3 is at 1.884, which gives offsets 28 and -9 after truncation, so (2028, 1991) is explored.
    // The set holds exact points, so the expression must use the same functions and the same casts
    // as the building does.
    World::s_Explored.insert(std::make_pair(2000 + static_cast<int32_t>(DetSin(3 * 0.628) * 30),
                                            2000 + static_cast<int32_t>(DetCos(3 * 0.628) * 30)));
    EXPECT_TRUE(b->IsVisibleTo(0));
    World::s_Explored.clear();
    // Visibility isn't remembered: once the explored points are gone, the building is unseen
    // again.
    EXPECT_FALSE(b->IsVisibleTo(0));
    // A hidden building is seen only through the mask.
    World::s_ExploreAll = true;
    b->SetMapFlags(kMapObjHidden);
    EXPECT_FALSE(b->IsVisibleTo(0));
    b->ClearObjFlags(kMapObjHidden);
    EXPECT_TRUE(b->IsVisibleTo(0));
    // With the sight fog: an object of the player's view that has the building in sight.
    w.services.fog = true;
    // Everything is still explored at this point, so the answer shows that exploration no longer
    // suffices once the fog is on.
    EXPECT_FALSE(b->IsVisibleTo(0));
    CZRMapObj* o = nullptr;
    ASSERT_EQ(GetSCRegistry()->CreateInstance("Footman", &o), nullptr);
    auto* scout = ZrCast<CZRScriptObj>(o);
    scout->SetPos({2000 + 30 + 10 + 300 + 1, 2000}, true, true);  // one unit beyond its sight
    scout->SetPlayer(0);
    EXPECT_FALSE(b->IsVisibleTo(0));
    // At a distance of 340 the building is seen and at 341 it wasn't, so the limit is inclusive.
    // The building's own 30 counts towards the reach.
    scout->SetPos({2000 + 30 + 10 + 300, 2000}, true, true);
    EXPECT_TRUE(b->IsVisibleTo(0));
    EXPECT_FALSE(b->IsVisibleTo(2));
    // The mask holds bit 0 only, so player 2 sees the tower purely through player 0's scout.
    w.services.viewMasks[2] = 1u;  // player 2 shares player 0's view
    EXPECT_TRUE(b->IsVisibleTo(2));
}

TEST(CZRBuilding, DisplayNameAndMapProperties) {
    using namespace building_test_detail;
    World w;
    CFakeMapServices services(w);
    // The world keeps a pointer to this local object, so it must be taken out again at the end of
    // the test, before the object goes out of scope.
    GetWorld().SetMapServices(&services);
    // The settlement with id 2 has to exist before the properties are read, since reading looks
    // the parent's id up.
    CZRSettlementBase* base = w.map->GetOrCreateSettlement(2, TSettlementInit{});
    ASSERT_NE(base, nullptr);
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    EXPECT_EQ(b->GetDisplayName(), "tower");
    b->SetUserName("Old \"Keep\"");
    EXPECT_EQ(b->GetDisplayName(), "Old \"Keep\"");

    CGrowableMemFile out;
    ASSERT_EQ(b->WriteMapProps(&out), nullptr);
    const std::string text = out.Bytes();
    // rfind with position 0 matches only at the start of the text. The double quotes of the name
    // are written as \' so that they can't end the quoted value early.
    EXPECT_EQ(text.rfind("\r\n\tdisplay_name=\"Old \\'Keep\\'\"", 0), 0u) << text;

    // Read back under a settlement element: the building joins that settlement.
    const TXMLAttribute parentAttrs[] = {{"ID", "2"}};
    TXMLElement parent{};
    parent.name = "Settlement";
    parent.text = "";
    parent.attributeCount = 1;
    parent.attributes = parentAttrs;
    // In the file \l and \g stand for the angle brackets, and players count from 1, so player 2
    // becomes GetPlayer() 1 below.
    const TXMLAttribute attrs[] = {{"x", "1500"}, {"y", "1200"}, {"player", "2"}, {"healthperc", "60"},
                                   {"display_name", "New \\lKeep\\g"}};
    TXMLElement e{};
    e.name = "object";
    e.text = "";
    e.parent = &parent;
    // The element has only a bare pointer and this count, so the count must be kept equal to the
    // array's length by hand.
    e.attributeCount = 5;
    e.attributes = attrs;
    CZRBuilding* c = w.Spawn("Tower", {0, 0}, 0);
    c->ReadMapProps(&e);
    EXPECT_EQ(c->GetPos(), (TPoint{1500, 1200}));
    EXPECT_EQ(c->GetUserName(), "New <Keep>");
    EXPECT_EQ(c->health, 60);
    // 60 percent is below 75 - 5 and above 50 - 5, so reading the health must also have moved the
    // state one step.
    EXPECT_EQ(c->GetDamageState(), kBuildingLight);
    EXPECT_EQ(c->GetSettlementHandle(), base->GetHandle());
    EXPECT_EQ(c->GetPlayer(), 1);
    // An id that names no settlement joins none.
    const TXMLAttribute otherAttrs[] = {{"id", "9"}};
    // The element reaches its parent through a pointer, so changing the parent's attributes is
    // enough to read the same object under another settlement.
    parent.attributes = otherAttrs;
    CZRBuilding* d = w.Spawn("Tower", {0, 0}, 0);
    d->ReadMapProps(&e);
    EXPECT_EQ(d->GetSettlementHandle(), 0xFFFF);
    GetWorld().SetMapServices(nullptr);
}

TEST(CZRBuilding, APlayerChangeGoesThroughTheSettlement) {
    using namespace building_test_detail;
    World w;
    CFakeSettlement* s = w.NewSettlement();
    CZRBuilding* a = w.Spawn("Tower", {1000, 1000}, 0);
    CZRBuilding* b = w.Spawn("Hall", {1500, 1000}, 0);
    s->AddBuilding(a);
    s->AddBuilding(b);
    // The change on one building is passed to the settlement, whose new owner then reaches all its
    // buildings; the hall switches without being touched directly.
    a->SetPlayer(4);
    EXPECT_EQ(s->owner, 4);
    EXPECT_EQ(a->GetPlayer(), 4);
    EXPECT_EQ(b->GetPlayer(), 4);
    // A building that is attacked through its settlement's switch.
    CZRBuilding* enemy = w.Spawn("Tower", {1200, 1000}, 5);
    EXPECT_TRUE(a->GetCombatant().settlementLinked);
    s->canBeAttacked = false;
    // GetCombatant is asked again after the switch, and its answer must follow the settlement's
    // current setting.
    EXPECT_FALSE(a->GetCombatant().settlementLinked);
    (void)enemy;
    // Leaving: the destructor takes it out of the settlement.
    delete a;
    EXPECT_EQ(s->buildings, (std::vector<uint16_t>{static_cast<uint16_t>(b->GetHandle())}));
}

TEST(CZRBuilding, ConstantsAreCheckedWhenRead) {
    using namespace building_test_detail;
    World w;
    // The constants are cached, so any values read earlier must be dropped or the file written
    // next would never be looked at.
    ResetBuildingConstants();
    ASSERT_TRUE(w.folder.WriteFile("data/zrConst.ini",
                                   "[GamePlay]\r\nBuildingStateThreshold0=75\r\nBuildingStateThreshold1=150\r\n"
                                   "BuildingStateThreshold2=25\r\nBestTargetBuildingTriggerPercent=-1\r\n"));
    const TBuildingConstants& k = GetBuildingConstants();
    EXPECT_EQ(k.Threshold[0], 75);
    EXPECT_EQ(k.Threshold[1], 150);  // used all the same
    EXPECT_EQ(k.Threshold[2], 25);
    // The file leaves the hysteresis out: a missing value is logged and stays at -1.
    EXPECT_EQ(k.Hysteresis, -1);
    EXPECT_TRUE(Logged("Error reading required value : BuildingStateThreshold1"));
    EXPECT_TRUE(Logged("Error reading required value : BuildingStateHysteresis"));
    EXPECT_FALSE(Logged("Error reading required value : BuildingStateThreshold0"));
    EXPECT_TRUE(Logged("Incorrect param in ConstIni : BestTargetBuildingTriggerPercent"));
    // Read once per game: the world's reset forgets them.
    buildingtest::g_LogLines.clear();
    (void)GetBuildingConstants();
    // The log was cleared just before, so a second reading of the bad file would show up here as
    // new errors.
    EXPECT_TRUE(buildingtest::g_LogLines.empty());
    ResetWorld();
    ASSERT_TRUE(w.folder.WriteFile("data/zrConst.ini", "[GamePlay]\r\nBuildingStateHysteresis=7\r\n"));
    EXPECT_EQ(GetBuildingConstants().Hysteresis, 7);
}

TEST(CZRBuilding, AClassWithoutHealthKeepsItsState) {
    using namespace building_test_detail;
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    // With a maximum of 0 no percentage can be formed, so the state can't be derived from health
    // and has to stay what it was, even at 0 health.
    b->maxhealth = 0;
    b->SetHealth(0);
    b->UpdateDamageState();
    EXPECT_EQ(b->GetDamageState(), kBuildingIntact);
    b->Damage(5);  // no division by zero either way
    EXPECT_EQ(b->GetDamageState(), kBuildingIntact);
}
