// Catapults: placing in a settlement of their own, the rate of fire, commands, turning and
// throwing in game time, the targets, the aim spread, the escape, death with the crew, the
// smart finder told of a new footprint, and a catapult saved mid-turn.
#include "game/units/catapult.h"

#include "game/buildings/gate_test_util.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/entity/zr_grid.h"
#include "game/map/map.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_retry.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/obj_script_types.h"
#include "game/units/catapult_natives.h"
#include "game/units/projectile.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "script/builtin_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using buildingtest::World;

namespace catapult_test_detail {

// Runs catapults through the game itself and checks what they do at chosen moments. A test builds
// a TCatapultWorld, which turns the shared World over to real settlements and adds the entities,
// classes, commands and constants used here; PlaceCatapultAt then makes a catapult together with a
// settlement and its holder. Crew put into that holder decides the rate of fire, the commands and
// whether the catapult lives. Tests move time on with w.Run and then look at action, direction and
// balls. Entities and constants are global, so they are set again for each world.
Entity g_Catapult, g_Runner;

// Eight directions, launch points (10 k, -5) in the table's order, an attack of 1000 ms that
// throws at 500 ms, turns of 200 ms, and a footprint of 48 x 48 units round its position.
void SetUpCatapults(World& w) {
    // Must come before the first catapult, since its crew sits in the holder of a real settlement,
    // which the fakes do not have.
    w.UseRealSettlements();
    g_Catapult = Entity{};
    g_Catapult.directions = 8;
    g_Catapult.stateCount = 2;
    for (int i = 0; i < 2; ++i) g_Catapult.states[i].exists = true;
    // The x of each point gives away its number, so the throw test can tell from a ball's start
    // which point was used.
    for (int k = 0; k < 8; ++k) gatetest::AddPoint(g_Catapult, 10 * k, -5, kPointShot);
    gatetest::AddPoint(g_Catapult, 0, -30, kPointFire);
    gatetest::SetAnim(g_Catapult, 1, 100);
    gatetest::SetAnim(g_Catapult, 4, 1000);
    gatetest::SetAnim(g_Catapult, 17, 200);
    gatetest::SetAnim(g_Catapult, 18, 200);
    g_Catapult.footprint = std::make_shared<ZRGrid<16, 1>>(2048, 2048);
    // Nine cells, three by three in steps of 16: x takes 1000, 1016 and 1032, y takes 1048, 1032
    // and 1016. Three cells of 16 make the 48 units.
    for (int32_t dy = -16; dy <= 16; dy += 16)
        for (int32_t dx = -16; dx <= 16; dx += 16)
            g_Catapult.footprint->Set(static_cast<uint32_t>(1016 + dx), static_cast<uint32_t>(1032 - dy), 1);
    // The key must equal the entity attribute in the class file. The address is stored, so the
    // entity has to be a global rather than a local.
    gatetest::ExtraEntities()["catapult"] = &g_Catapult;
    g_Runner = Entity{};
    gatetest::SetAnim(g_Runner, 0, 400);
    // 40 units in 400 ms come to 100 units a second, the same number as the speed in the Runner
    // class.
    g_Runner.MakeAnim(0).step = 40;
    gatetest::ExtraEntities()["runner"] = &g_Runner;
    // The shared files have a Catapult class too, there a plain CZRUnit; the tests expect the
    // values of this one, such as the sight of 800. A maxhealth of 11 gives the build frames a
    // divisor of 10, and the target priorities 3, 5 and 9 put keep, temple and wall in a known
    // order.
    gatetest::AddFiles(
        w, {{"extra/Catapult.sc.xml",
             "<class id=\"Catapult\" cpp_class=\"CZRCatapult\" entity=\"catapult\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
             "<properties maxhealth=\"11\" sight=\"800\" range=\"700\" min_range=\"100\" radius=\"20\" max_units=\"4\""
             " splash_radius=\"30\" damage_type=\"siege\"/></class>"},
            {"extra/Runner.sc.xml",
             "<class id=\"Runner\" cpp_class=\"CZRUnit\" entity=\"runner\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
             "<properties maxhealth=\"50\" sight=\"300\" radius=\"10\" speed=\"100\"/></class>"},
            {"extra/Keep.sc.xml",
             "<class id=\"Keep\" cpp_class=\"CZRBuilding\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
             "<properties maxhealth=\"500\" radius=\"30\" target_priority=\"3\"/></class>"},
            {"extra/Temple.sc.xml",
             "<class id=\"Temple\" parent=\"Keep\" cpp_class=\"CZRBuilding\"><properties target_priority=\"5\"/></class>"},
            {"extra/StoneWall.sc.xml",
             "<class id=\"StoneWall\" parent=\"Wall\" cpp_class=\"CZRBuilding\"><properties target_priority=\"9\"/></class>"},
            {"extra/CatapultRotate.sc.xml",
             "<class id=\"CatapultRotate\" cpp_class=\"CZRMapObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"}});
    // The shared World does not register these names, so the command test would find no index for
    // them.
    for (const char* name : {"autofire", "stop", "attack"}) w.commands.AddCmd(name);
    TCatapultConstants k;
    k.BaseFireRate = 10;
    k.AddFireRate = 5;
    k.BuildSight = 1200;
    // No spread, so that a ball's destination can be compared exactly; the test of the aim point
    // sets its own radius.
    k.VariationRadius = 0;
    SetCatapultConstants(k);
}

struct TCatapultWorld {
    TCatapultWorld() { SetUpCatapults(w); }
    ~TCatapultWorld() {
        // Units and their paths go before the pathfinder is taken away, and the constants are put
        // back last because they are global.
        w.ClearObjects();
        GetWorld().SetPathfinder(nullptr);
        ResetCatapultConstants();
    }
    CZRHolder* Holder(CZRCatapult* c) {
        // Gives null for a catapult whose settlement is not found; AddCrew relies on there being
        // one.
        CZRSettlement* s = FindSettlement(c->GetSettlementHandle());
        return s ? s->GetHolderObject() : nullptr;
    }
    CZRUnit* AddCrew(CZRCatapult* c) {
        // The unit gets the catapult's player and starts 50 units to its right, then goes straight
        // into the holder without walking.
        auto* u = ZrCast<CZRUnit>(w.SpawnObj("Military", {c->x + 50, c->y}, c->GetPlayer()));
        EXPECT_NE(u, nullptr);
        EXPECT_TRUE(PutUnitInHolder(u, static_cast<uint16_t>(Holder(c)->GetHandle()), true));
        return u;
    }
    World w;
};

std::vector<CZRCatapultShot*> Balls() {
    std::vector<CZRCatapultShot*> out;
    // Goes through all handles, so the balls come out in order of handle. Empty handles and
    // objects of other types fail the cast and are skipped.
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (auto* b = ZrCast<CZRCatapultShot>(ResolveObjRef({static_cast<uint16_t>(h), 0}))) out.push_back(b);
    return out;
}

// Fetches a native from the table by its script name, so a test can call it with a stack as a
// script would. An unknown name fails the test and is shown in the message.
ScriptNative CatapultNative(const char* name) {
    size_t n = 0;
    const TModuleNative* rows = GetCatapultNatives(&n);
    for (size_t i = 0; i < n; ++i)
        if (!std::strcmp(rows[i].name, name)) return rows[i].fn;
    ADD_FAILURE() << name;
    return nullptr;
}

struct TStack {
    TStack() {
        // The stack points into this object's own frame, so a TStack must not be copied or moved.
        // The constructor body runs after both members are initialised, which makes the order of
        // their declaration harmless.
        st.base = frame;
        st.size = sizeof frame;
    }
    CScriptStack st;
    alignas(8) uint8_t frame[64] = {};
};

}  // namespace catapult_test_detail

using namespace catapult_test_detail;

TEST(CZRCatapult, PlacingMakesASettlementOfItsOwnThatGoesWithIt) {
    TCatapultWorld t;
    // Read before placing: the new settlement is expected at the index that is free now.
    const int32_t index = t.w.map->FindFreeSettlementIndex();
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPos(), (TPoint{1000, 1000}));
    EXPECT_EQ(c->GetPlayer(), 2);
    // Under construction the health starts at 1 out of 11.
    EXPECT_EQ(c->health, 1);
    EXPECT_EQ(c->sight, 800);
    EXPECT_FALSE(c->IsBuilt());
    EXPECT_EQ(c->GetBuildFrame(), 0);
    EXPECT_TRUE(c->dwFlags & kMapObjUnderConstruction);
    EXPECT_EQ(c->GetRotatePoint(), kOffMapPoint);
    EXPECT_EQ(c->GetTarget(), 0xFFFF);
    EXPECT_TRUE(c->GetCombatant().isCatapult);
    CZRSettlement* s = FindSettlement(c->GetSettlementHandle());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(t.w.map->GetSettlement(index), s);
    EXPECT_EQ(s->deletebuildings, 0);
    EXPECT_EQ(s->FindThread(kThreadRepair), nullptr);
    EXPECT_EQ(s->GetPlayer(), 2);
    ASSERT_NE(t.Holder(c), nullptr);
    // Built: the construction flag goes, the catapult faces east.
    c->SetBuilt();
    EXPECT_TRUE(c->IsBuilt());
    EXPECT_EQ(c->GetBuildFrame(), -1);
    EXPECT_FALSE(c->dwFlags & kMapObjUnderConstruction);
    EXPECT_EQ(c->GetDir(), (TPoint{1, 0}));
    delete c;
    // Deleting the catapult has freed the settlement's slot on the map as well.
    EXPECT_EQ(t.w.map->GetSettlement(index), nullptr);

    // Player numbers outside 1..16 place nothing.
    for (int32_t player : {0, 17}) {
        TStack st;
        // The arguments go on as x, y and player. The native takes player numbers from 1, whereas
        // PlaceCatapultAt is called with 0 as a valid player; 0 and 17 lie just outside the two
        // ends.
        st.st.PushI32(500);
        st.st.PushI32(500);
        st.st.PushI32(player);
        CatapultNative("PlaceCatapult")(st.st, ScriptOperand{});
        EXPECT_EQ(st.st.PopRef().handle, kNullScriptHandle) << player;
    }
    // The refused calls have not left a settlement behind either.
    EXPECT_EQ(t.w.map->GetSettlement(index), nullptr);
}

TEST(CZRCatapult, TheCrewSetsTheRateOfFire) {
    TCatapultWorld t;
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    ASSERT_NE(c, nullptr);
    // An empty holder: no throws, no commands.
    EXPECT_EQ(c->AttackWait(), 0);
    // 600000 / (10 + (k - 1) x 5) less the attack animation's 1000 ms.
    const int32_t waits[] = {59000, 39000, 29000, 23000};
    // One more unit joins on each pass. The rates are 10, 15, 20 and 25, so the waits are 60000,
    // 40000, 30000 and 24000, less 1000 each.
    for (int32_t k = 1; k <= 4; ++k) {
        t.AddCrew(c);
        EXPECT_EQ(c->AttackWait(), waits[k - 1]) << k;
    }
    // Rates that do not come to 1 throw as slowly as possible rather than dividing by zero.
    TCatapultConstants zero = GetCatapultConstants();
    zero.BaseFireRate = 0;
    zero.AddFireRate = 0;
    SetCatapultConstants(zero);
    // Four crew at 0 + 3 x 0 give a rate of 0, which is taken as 1: 600000 - 1000 = 599000. New
    // constants count from the next call on, without placing the catapult again.
    EXPECT_EQ(c->AttackWait(), 599000);
    // A rate so high that the attack takes longer than the wait: no wait.
    zero.BaseFireRate = 1000;
    SetCatapultConstants(zero);
    // 600000 / 1000 is 600, and less 1000 that would be -400; the result stops at 0.
    EXPECT_EQ(c->AttackWait(), 0);
}

TEST(CZRCatapult, CommandsNeedACrewAndABuiltCatapult) {
    TCatapultWorld t;
    CCmdRegistry& reg = t.w.commands;
    const uint32_t autofire = static_cast<uint32_t>(reg.FindCommandIndex("autofire"));
    const uint32_t stop = static_cast<uint32_t>(reg.FindCommandIndex("stop"));
    const uint32_t attack = static_cast<uint32_t>(reg.FindCommandIndex("attack"));
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    c->SetBuilt();
    // Built but empty, so the missing crew alone keeps the commands off.
    for (uint32_t id : {autofire, stop, attack}) EXPECT_FALSE(c->IsCmdEnabled(id)) << id;
    CZRUnit* crew = t.AddCrew(c);
    EXPECT_TRUE(c->IsCmdEnabled(autofire));
    // A crew is not enough for stop: nothing has been ordered that could be stopped.
    EXPECT_FALSE(c->IsCmdEnabled(stop));
    EXPECT_TRUE(c->IsCmdEnabled(attack));
    // Still being built: nothing.
    CZRCatapult* site = PlaceCatapultAt(3000, 3000, 0);
    // With a crew aboard, the unfinished construction is what is left to block the command.
    t.AddCrew(site);
    EXPECT_FALSE(site->IsCmdEnabled(attack));
    (void)crew;
}

TEST(CZRCatapult, BuildFramesRunDownWithTheHealthStillMissing) {
    TCatapultWorld t;
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    // Ends the current animation so that number 1 can be started in its place.
    c->FinishAnim();
    c->StartAnim(1, kOffMapPoint, kOffMapPoint, 0, 0);
    // Changes the shared entity; SetUpCatapults resets it for the next world.
    g_Catapult.MakeAnim(1).frames = 12;
    t.w.Run(t.w.Now() + 1);
    // (frames - 2) x (maxhealth - n - 1) / (maxhealth - 1) + 1 with 12 frames, maxhealth 11.
    const int32_t frames[][2] = {{0, 11}, {5, 6}, {10, 1}};
    for (const auto& f : frames) {
        c->SetBuildFrame(f[0]);
        EXPECT_EQ(c->GetBuildFrame(), f[1]) << f[0];
    }
}

TEST(CZRCatapult, TurningStepsOneDirectionPerAnimationAndAlreadyFacingDoesNotWait) {
    TCatapultWorld t;
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    c->SetBuilt();
    t.w.Run(t.w.Now() + 200);
    // The index is computed, so the test does not depend on where the numbering of directions
    // starts.
    const int32_t east = CZRCatapult::DirIndexOf({1, 0}, 8);
    EXPECT_EQ(CZRCatapult::DirIndexOf(CZRCatapult::DirVectorOf(east, 8), 8), east);
    // Already facing the point: the script goes on at once.
    EXPECT_FALSE(c->RotateTo({1500, 1000}));
    EXPECT_EQ(c->GetRotatePoint(), kOffMapPoint);
    EXPECT_EQ(c->GetAction(), kActionNone);
    // Its own position: nothing at all.
    EXPECT_FALSE(c->RotateTo(c->GetPos()));
    // Half a turn round: four steps of 200 ms each, then it faces west and rests.
    EXPECT_TRUE(c->RotateTo({500, 1000}));
    const uint32_t start = t.w.Now();
    uint32_t done = 0;
    // Looks every 10 ms and keeps the first time at which the catapult rests. If it does not come
    // to rest, done stays 0 and the lower bound below fails.
    for (uint32_t at = start + 10; at < start + 3000 && !done; at += 10) {
        t.w.Run(at);
        if (c->GetAction() == kActionNone) done = at - start;
    }
    // Four steps of 200 ms are 800 ms; the bounds leave room for the start of the turn and the 10
    // ms sampling.
    EXPECT_GT(done, 700u);
    EXPECT_LT(done, 1300u);
    // Compares direction numbers, which do not depend on the length of the vectors.
    EXPECT_EQ(CZRCatapult::DirIndexOf(c->GetDir(), 8), CZRCatapult::DirIndexOf({-1, 0}, 8));
}

TEST(CZRCatapult, AThrowLaunchesOneBallFromTheLaunchPointOfItsDirection) {
    TCatapultWorld t;
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    c->SetBuilt();
    t.AddCrew(c);
    t.w.Run(t.w.Now() + 200);
    // A throw at its own position has no direction, so it is refused.
    EXPECT_FALSE(c->AttackPoint(c->GetPos()));
    ASSERT_TRUE(c->AttackPoint({1500, 1000}));
    const uint32_t start = t.w.Now();
    // 300 ms in, the attack is playing but the throw at 500 ms is still to come.
    t.w.Run(start + 300);
    EXPECT_TRUE(Balls().empty());
    EXPECT_EQ(c->GetPlayingAnim(), 4);
    // The wait counts the rest of the attack once the ball is off.
    t.w.Run(start + 600);
    ASSERT_EQ(Balls().size(), 1u);
    CZRCatapultShot* ball = Balls()[0];
    // East is direction d; the launch point is number (d + 4) mod 8 of the table, (10 k, -5).
    const int32_t k = (CZRCatapult::DirIndexOf({1, 0}, 8) + 4) % 8;
    // (The ball keeps the ground point under its launch: the launch height further down.)
    EXPECT_EQ(ball->GetSrc(), (TPoint{1000 + 10 * k, 995 + CZRCatapult::kLaunchHeight}));
    // Exact because the spread is 0.
    EXPECT_EQ(ball->GetDest(), (TPoint{1500, 1000}));
    EXPECT_EQ(ball->GetCatapultClass(), c->GetScriptClass());
    // About 400 ms of the attack are left, and they come on top of the 59000 ms for a crew of one.
    EXPECT_GT(c->AttackWait(), 59000);
    // Past the end of the 1000 ms attack: the catapult rests, and no second ball has followed the
    // first.
    t.w.Run(start + 1200);
    EXPECT_EQ(c->GetAction(), kActionNone);
    EXPECT_EQ(Balls().size(), 1u);
}

TEST(CZRCatapult, BestTargetPrefersPriorityAndNeverAWall) {
    TCatapultWorld t;
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    c->SetBuilt();
    // Enemies of player 0 at 400..600 away (in range 100..700): a wall of the highest priority,
    // a keep, a temple; a friendly temple; an enemy temple too close and one beyond range.
    CZRBuilding* wall = t.w.Spawn("StoneWall", {1400, 1000}, 1);
    CZRBuilding* keep = t.w.Spawn("Keep", {1000, 1500}, 1);
    CZRBuilding* temple = t.w.Spawn("Temple", {1500, 1100}, 1);
    // The three temples that must not be chosen: a friendly one at 400, one at 50, under the
    // minimum of 100, and one at 900, beyond 700.
    t.w.Spawn("Temple", {600, 1000}, 0);
    t.w.Spawn("Temple", {1050, 1000}, 1);
    t.w.Spawn("Temple", {1000, 1900}, 1);
    ASSERT_NE(wall, nullptr);
    // Priority 5 beats 3 although the keep is slightly nearer, 500 against about 510. The wall's 9
    // does not count.
    EXPECT_EQ(c->BestTarget(), temple);
    delete temple;
    EXPECT_EQ(c->BestTarget(), keep);
    delete keep;
    // The wall and the three unsuitable temples are still standing, yet none of them is taken.
    EXPECT_EQ(c->BestTarget(), nullptr);
    // The point on a building: its position when in range, else the first fire point in range.
    CZRBuilding* far = t.w.Spawn("Keep", {1000, 1000 + 735}, 1);
    // At 735 the keep's position is out of range, but its first fire point lies 40 higher, at 695,
    // and so within 700.
    EXPECT_FALSE(c->InRange(far->GetPos()));
    const TPoint onFar = c->GetPointOnTarget(far);
    EXPECT_TRUE(c->InRange(onFar));
    EXPECT_NE(onFar, far->GetPos());
    EXPECT_EQ(c->GetPointOnTarget(nullptr), (TPoint{0, 0}));
}

TEST(CZRCatapult, TheAimPointStaysOnTheMap) {
    TCatapultWorld t;
    EXPECT_EQ(GetCatapultAttackPoint({300, 400}), (TPoint{300, 400}));  // no spread
    TCatapultConstants k = GetCatapultConstants();
    k.VariationRadius = 300;
    SetCatapultConstants(k);
    const TRect& b = t.w.map->GetBounds();
    bool moved = false;
    // The aim is random, so the bounds are tried many times over.
    for (int i = 0; i < 200; ++i) {
        // Two corners and a point near the lower edge, where a spread of 300 would leave the map
        // if the result were not held to its bounds.
        for (TPoint p : {TPoint{0, 0}, TPoint{b.right, b.bottom}, TPoint{10, b.bottom - 5}}) {
            const TPoint a = GetCatapultAttackPoint(p);
            EXPECT_GE(a.x, b.left);
            EXPECT_LE(a.x, b.right);
            EXPECT_GE(a.y, b.top);
            EXPECT_LE(a.y, b.bottom);
            EXPECT_LE(std::abs(a.x - p.x), 300);
            moved = moved || !(a == p);
        }
        const TPoint m = GetCatapultAttackPoint({4000, 4000});
        const int64_t dx = m.x - 4000, dy = m.y - 4000;
        // The point is far from the edges, so the spread alone is measured here. The 301 allows
        // one unit for rounding.
        EXPECT_LE(dx * dx + dy * dy, 301 * 301);
    }
    // Without this the test would also pass if there were no spread at all.
    EXPECT_TRUE(moved);
}

TEST(CZRCatapult, EscapeLeadsAwayFromTheNearestEnemyTower) {
    TCatapultWorld t;
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    t.w.Spawn("Tower", {1300, 1400}, 1);  // 500 away
    t.w.Spawn("Tower", {400, 1000}, 1);   // 600 away
    t.w.Spawn("Tower", {1100, 1000}, 0);  // own tower
    t.w.Spawn("Keep", {1000, 900}, 1);    // no tower
    // The nearest enemy tower lies at (300, 400), a distance of 500. Turned round and scaled to a
    // length of 1000 this is (-600, -800). The friendly tower and the keep are nearer, at 100, but
    // are left out.
    EXPECT_EQ(c->CalcEscapeDirection(), (TPoint{-600, -800}));
    // Without towers: a random direction down and to the right.
    CZRCatapult* lone = PlaceCatapultAt(6000, 6000, 0);
    // The enemy towers are more than 6500 away from this catapult and have no say in its
    // direction. Repeated because the direction is random.
    for (int i = 0; i < 20; ++i) {
        const TPoint d = lone->CalcEscapeDirection();
        EXPECT_GE(d.x, 0);
        EXPECT_GE(d.y, 0);
    }
}

TEST(CZRCatapult, ItDiesWithItsLastCrewMemberAndTheCrewWithIt) {
    TCatapultWorld t;
    CZRCatapult* c = PlaceCatapultAt(1000, 1000, 0);
    c->SetBuilt();
    // Handles are kept instead of pointers, since the units are deleted along with the catapult's
    // death.
    const uint16_t a = static_cast<uint16_t>(t.AddCrew(c)->GetHandle());
    const uint16_t b = static_cast<uint16_t>(t.AddCrew(c)->GetHandle());
    c->Damage(5);
    EXPECT_TRUE(c->IsDead());
    // Dead inside the holder, the crew is gone at once.
    EXPECT_EQ(ResolveObjRef({a, 0}), nullptr);
    EXPECT_EQ(ResolveObjRef({b, 0}), nullptr);
    // The holder outlives the death; the settlement goes when the catapult is deleted, not when it
    // dies.
    EXPECT_EQ(t.Holder(c)->GetUnitCount(), 0);

    CZRCatapult* d = PlaceCatapultAt(2000, 1000, 0);
    d->SetBuilt();
    CZRUnit* crew = t.AddCrew(d);
    // No damage here: the last crew member walking out is enough to kill the catapult.
    crew->LeaveHolder();
    EXPECT_TRUE(d->IsDead());
}

TEST(CZRCatapult, PlacedUnderTheSmartFinderItMakesCrossingPathsSearchAgain) {
    TCatapultWorld t;
    ResetPathGoals();
    GetWorld().SetPathfinder(new CZRTilePathfinder);
    auto walker = [&](TPoint from, TPoint to) {
        auto* u = ZrCast<CZRUnit>(t.w.SpawnObj("Runner", from, 1));
        auto* path = new CZRPathRetry(u);
        path->SetDest(false, to.x, to.y, 0, 0, nullptr, false);
        u->SetPath(path);
        return path;
    };
    CZRPathRetry* crossing = walker({600, 2000}, {1400, 2000});
    CZRPathRetry* aside = walker({600, 3000}, {1400, 3000});
    // There has to be a path already found, as a new footprint is checked against it.
    ASSERT_NE(crossing->GetStepPath(), nullptr);
    // Under the tile finder nothing is marked.
    PlaceCatapultAt(1000, 3000, 0);
    // This catapult stands right on the second walker's line, so the clear flag is due to the
    // finder and not to the distance.
    EXPECT_FALSE(aside->GetFlags() & CZRPathRetry::kRecastNextStep);
    GetWorld().SetPathfinder(new CZRSmartPathfinder(false));
    CZRCatapult* c = PlaceCatapultAt(1000, 2010, 0);
    ASSERT_NE(c, nullptr);
    // The footprint reaches about 24 units round (1000, 2010) and so covers the line at y 2000;
    // the other walker is some 1000 units away.
    EXPECT_TRUE(crossing->GetFlags() & CZRPathRetry::kRecastNextStep);
    EXPECT_FALSE(aside->GetFlags() & CZRPathRetry::kRecastNextStep);
    EXPECT_NE(t.w.map->GetPassGrid().Get(1000, 2010), 0u);
    // Erasing it clears its footprint again.
    c->Erase();
    EXPECT_EQ(t.w.map->GetPassGrid().Get(1000, 2010), 0u);
}

TEST(CZRCatapultPersist, ACatapultSavedMidTurnEndsLikeTheUnsavedOne) {
    std::string bytes;
    std::vector<int32_t> unsaved;
    {
        // The inner block ends this world before the second one is built, since the two would
        // share the same globals.
        TCatapultWorld t;
        CZRCatapult* c = PlaceCatapultAt(1000, 1000, 3);
        c->SetBuilt();
        // An arbitrary handle, there to show that the field comes through the save.
        c->SetTarget(77);
        t.w.Run(500);
        ASSERT_TRUE(c->RotateTo({500, 1000}));
        // 250 ms into the turn, which is within the second of its four steps.
        t.w.Run(750);
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { s.PersistObject(c, "catapult", 0); }), nullptr);
        // Copied out, because the stream and its port end with this block.
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
        gatetest::MaybeWriteSeed("catapult_mid_turn", bytes);
        for (uint32_t at = 760; at <= 2500; at += 10) {
            t.w.Run(at);
            // Packs direction and action into one number: direction 3 with action 2 gives 32.
            unsaved.push_back(CZRCatapult::DirIndexOf(c->GetDir(), 8) * 10 + c->GetAction());
        }
    }
    TCatapultWorld t;
    // Brings the new world's clock to the moment of the save, so that times stored in the catapult
    // mean the same here.
    t.w.Run(750);
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRCatapult* c = nullptr;
    // Set for the duration of the load and cleared before the game runs on.
    GetWorld().State().loading = true;
    ASSERT_EQ(PersistCatch([&] { PersistObjPtr(c, s, "catapult"); }), nullptr);
    GetWorld().State().loading = false;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsBuilt());
    EXPECT_EQ(c->GetTarget(), 77);
    EXPECT_EQ(c->GetRotatePoint(), (TPoint{500, 1000}));
    EXPECT_EQ(c->GetAction(), kActionCatapultRotate);
    std::vector<int32_t> loaded;
    // The same 175 moments as in the unsaved run, so the two lists can be compared entry by entry.
    for (uint32_t at = 760; at <= 2500; at += 10) {
        t.w.Run(at);
        loaded.push_back(CZRCatapult::DirIndexOf(c->GetDir(), 8) * 10 + c->GetAction());
    }
    EXPECT_EQ(loaded, unsaved);
    // Equal lists could also come from two turns that hang, so the end of the turn is checked by
    // itself.
    EXPECT_EQ(c->GetAction(), kActionNone);
    // The bytes are pinned: a change of a field's width or order shows here.
    EXPECT_EQ(bytes.size(), 653u);
    EXPECT_EQ(gatetest::Fnv(bytes), 311095798915768920ull);
}
