#include "game/buildings/building_natives.h"

#include "engine/core/le.h"
#include "game/buildings/settlement_test_util.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/interpreter.h"
#include "script/script_errors.h"

#include <cstring>
#include <string>
#include <vector>

namespace building_natives_test {

using settlement_test_detail::TTown;

std::vector<std::string> g_Reports;
void Sink(const char* m) { g_Reports.emplace_back(m); }

// The native of that name; `second` picks the later of two overloads.
ScriptNative NativeNamed(const char* name, bool second = false) {
    size_t n = 0;
    const TModuleNative* rows = GetBuildingNatives(&n);
    ScriptNative found = nullptr;
    for (size_t i = 0; i < n; ++i)
        if (!std::strcmp(rows[i].name, name)) {
            found = rows[i].fn;
            if (!second) break;
        }
    EXPECT_NE(found, nullptr) << name;
    return found;
}

struct TStack {
    TStack() {
        st.base = frame;
        st.size = sizeof frame;
    }
    void Obj(const CHandleObject* o) { st.PushRef(ScriptRef{o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle, 0}); }
    CScriptStack st;
    alignas(8) uint8_t frame[128] = {};
};

void SetEnemies() {
    TGameState& g = GetWorld().State();
    for (int p : {1, 2}) {
        g.players[p].alliedMask = 1u << p;
        g.players[p].enemyMask = 1u << (3 - p);
        g.players[p].sightMask = 1u << p;
    }
}

// One call of the latent Building::Attack: 1 shot, 0 refused, -1 waiting (the wait in `ms`).
int AttackOnce(CZRBuilding* tower, CZRMapObj* target, int32_t* ms) {
    TStack s;
    s.Obj(tower);
    s.Obj(target);
    s.st.PushU8(1);
    int32_t interval = 0;
    ScriptRunScope scope(nullptr, true, &interval);
    const int r = NativeNamed("Building::Attack")(s.st, ScriptOperand{});
    if (r == kNativeAgain) {
        *ms = interval;
        return -1;
    }
    EXPECT_EQ(s.st.sp, 1u);
    return s.st.PopU8();
}

struct TTowers {
    explicit TTowers(int garrison) {
        SetEnemies();
        t.w.Class("Tower")->m_damage_type = 1;  // towers pierce
        s = t.Make(0, 1, 0, 5, 5);
        s->GetHolderObject()->SetMaxUnits(10);
        for (int i = 0; i < garrison; ++i)
            PutUnitInHolder(t.Unit("Peasant", {100, 100}, 1), s->GetHolderHandle(), false);
        for (int i = 0; i < 4; ++i) {
            CZRBuilding* b = t.w.Spawn("Tower", {3000 + 200 * i, 3000}, 1);
            b->range = 2000;
            b->sight = 2000;
            s->AddBuilding(b);
            towers.push_back(b);
        }
    }
    TTown t;
    CZRSettlement* s = nullptr;
    std::vector<CZRBuilding*> towers;
};

TEST(BuildingNatives, TowersOfASettlementShareItsFireClock) {
    TTowers k(4);  // "BaseFireRate" 100, ISqrt(4) = 2: one shot per 500 ms
    CZRUnit* enemy = k.t.Unit("Soldier", {3300, 3400}, 2);
    k.t.w.Run(1000);
    std::vector<uint32_t> shots;
    int32_t ms = 0;
    for (uint32_t now = 1000; now < 3000; now += 100) {
        k.t.w.Run(now);
        for (CZRBuilding* b : k.towers)
            if (AttackOnce(b, enemy, &ms) == 1) shots.push_back(now);
    }
    EXPECT_EQ(shots, (std::vector<uint32_t>{1000, 1500, 2000, 2500}));
    // Right after a shot the others wait exactly the rest of the settlement's period.
    k.t.w.Run(3000);
    EXPECT_EQ(AttackOnce(k.towers[1], enemy, &ms), 1);
    k.t.w.Run(3100);
    EXPECT_EQ(AttackOnce(k.towers[0], enemy, &ms), -1);
    EXPECT_EQ(ms, 400);
}

TEST(BuildingNatives, AttackSleepsOutTheTowersDelayThenTheSettlementsPeriod) {
    // Four held units: the settlement fires once per 500 ms. The first tower shoots at 1000 and
    // is asked again at 1100; it follows every wait it is given until it shoots.
    struct TCase {
        int32_t attackDelay;
        std::vector<int32_t> waits;
        uint32_t shotAt;
    };
    const TCase cases[] = {
        {300, {200, 200}, 1500},  // the rest of its own delay, then the rest of the settlement's period
        {800, {700}, 1800},       // its own delay outlasts the period
        {kUnsetInt, {400}, 1500}, // no delay of its own: only the period
    };
    for (const TCase& c : cases) {
        TTowers k(4);
        k.t.w.Class("Tower")->m_attack_delay = c.attackDelay;
        CZRUnit* enemy = k.t.Unit("Soldier", {3300, 3400}, 2);
        k.t.w.Run(1000);
        int32_t ms = 0;
        ASSERT_EQ(AttackOnce(k.towers[0], enemy, &ms), 1);
        uint32_t now = 1100;
        std::vector<int32_t> waits;
        int r = -1;
        for (int i = 0; i < 5; ++i) {
            k.t.w.Run(now);
            r = AttackOnce(k.towers[0], enemy, &ms);
            if (r != -1) break;
            waits.push_back(ms);
            now += static_cast<uint32_t>(ms);
        }
        EXPECT_EQ(r, 1) << c.attackDelay;
        EXPECT_EQ(waits, c.waits) << c.attackDelay;
        EXPECT_EQ(now, c.shotAt) << c.attackDelay;
        EXPECT_EQ(k.towers[0]->GetLastFired(), static_cast<int32_t>(c.shotAt));
    }
}

TEST(BuildingNatives, TowersWithoutGarrisonOrTargetDoNotShoot) {
    TTowers k(0);
    CZRUnit* enemy = k.t.Unit("Soldier", {3300, 3400}, 2);
    int32_t ms = 0;
    EXPECT_EQ(AttackOnce(k.towers[0], enemy, &ms), 0);
    // An invalid target is reported and answers false.
    g_Reports.clear();
    const ScriptErrorSink old = SetScriptErrorSinkForTests(Sink);
    EXPECT_EQ(AttackOnce(k.towers[0], nullptr, &ms), 0);
    SetScriptErrorSinkForTests(old);
    EXPECT_EQ(g_Reports, std::vector<std::string>{
                             "Parameter #1 in function 'Building::Attack' is uninitialized or invalid object."});
}

TEST(BuildingNatives, BestTargetStopsInRangeAndSpreadsDanger) {
    TTowers k(1);
    CZRBuilding* tower = k.towers[0];  // at (3000, 3000)
    tower->sight = 1500;
    tower->range = 300;
    // Grid order is by rows from the top: the far one first, then the one in range, then a
    // nearer one that the walk never reaches.
    CZRUnit* far = k.t.Unit("Soldier", {3000, 1700}, 2);
    CZRUnit* inRange = k.t.Unit("Soldier", {3000, 2750}, 2);
    k.t.Unit("Soldier", {3050, 3050}, 2);
    EXPECT_EQ(FindTowerTarget(tower), inRange);
    EXPECT_EQ(inRange->GetDanger(), 1);
    EXPECT_EQ(far->GetDanger(), 0);

    // Out of range: the nearer calm candidate is taken until it draws more than 3 danger, then
    // the fire moves to the other one.
    tower->range = 10;
    tower->sight = 1500;
    std::vector<CZRMapObj*> picks;
    for (int i = 0; i < 5; ++i) picks.push_back(FindTowerTarget(tower));
    const std::vector<CZRMapObj*> nearest = {picks[0], picks[0], picks[0]};
    EXPECT_EQ(std::vector<CZRMapObj*>(picks.begin(), picks.begin() + 3), nearest);
    EXPECT_NE(picks[4], picks[0]);
}

TEST(BuildingNatives, ClassReadsAndInvalidBuildings) {
    TTown t;
    CZRBuilding* hall = t.w.Spawn("Hall", {2000, 2000}, 1);
    CZRBuilding* tower = t.w.Spawn("Tower", {3000, 2000}, 1);
    struct Row {
        const char* name;
        CZRBuilding* b;
        bool expect;
    };
    const Row rows[] = {
        {"Building::IsCentralBuliding", hall, true}, {"Building::IsCentralBuliding", tower, false},
        {"Building::IsCentralBuliding", nullptr, true}, {"Building::IsBroken", tower, false},
        {"Building::IsBroken", nullptr, true}, {"Building::IsGaulVillage", hall, false},
        {"Building::IsSpellCasted", nullptr, false},
    };
    for (const Row& r : rows) {
        TStack s;
        s.Obj(r.b);
        NativeNamed(r.name)(s.st, ScriptOperand{});
        EXPECT_EQ(s.st.PopU8() != 0, r.expect) << r.name;
        EXPECT_EQ(s.st.sp, 0u) << r.name;
    }
    // A class without exit vector, and an invalid building, answer (-1, -1).
    for (CZRBuilding* b : {hall, static_cast<CZRBuilding*>(nullptr)}) {
        TStack s;
        s.Obj(b);
        NativeNamed("Building::GetExitVector")(s.st, ScriptOperand{});
        const TPoint p = PopScriptPoint(s.st);
        EXPECT_EQ(p.x, -1);
        EXPECT_EQ(p.y, -1);
    }
    // The exit point of an invalid building is the point given.
    TStack s;
    s.Obj(nullptr);
    PushScriptPoint(s.st, TPoint{123, 456});
    s.st.PushU8(0);
    NativeNamed("Building::GetExitPoint", true)(s.st, ScriptOperand{});
    const TPoint p = PopScriptPoint(s.st);
    EXPECT_EQ(p.x, 123);
    EXPECT_EQ(p.y, 456);
}

TEST(BuildingNatives, RRepairLeavesSelfRepairingBuildingsAlone) {
    TTown t;
    CZRBuilding* tower = t.w.Spawn("Tower", {3000, 2000}, 1);
    CZRBuilding* wall = t.w.Spawn("Wall", {3500, 2000}, 1);
    for (CZRBuilding* b : {tower, wall}) {
        b->Damage(b->GetHealth());
        ASSERT_EQ(b->GetDamageState(), kBuildingBroken);
        TStack s;
        s.Obj(b);
        NativeNamed("Building::RRepair")(s.st, ScriptOperand{});
    }
    EXPECT_NE(tower->GetDamageState(), kBuildingBroken);
    EXPECT_EQ(wall->GetDamageState(), kBuildingBroken);
}

}  // namespace building_natives_test
