/*
 * Checks the combat rules on plain TCombatant values, without creating map objects. Two tables
 * carry the damage and target rules: a setup function alters an attacker and a target built from
 * shared defaults, and the result of CalcDamage or IsValidTarget is compared with the expected
 * one. Separate tests cover the bonus hook, distances, splash and the loading of constants. The
 * hook and the loaded constants outlive a single test, so the fixture clears the hook and the
 * constants test resets what it read.
 */
#include "game/objects/combat_rules.h"

#include "engine/files/scratch_folder.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

namespace {

// Only the addresses matter: they give the two combatants distinct, non-null keys. The integer
// values are never read.
int g_Self, g_Other;

// The expectations below are worked out from these defaults, so changing one shifts many results.
// A blow is 10 to 20 points, full health is 100, and two units start on the same spot until a test
// moves one.
TCombatant Unit(const void* key, int32_t player, int32_t health = 100) {
    TCombatant c;
    c.key = key;
    c.x = 1000;
    c.y = 1000;
    // The player is a bit in the low part of the flags: player 1 contributes 1 << 1 = 2.
    c.dwFlags = 0x80400000u | (1u << player);
    c.health = health;
    c.maxhealth = 100;
    c.range = 100;
    c.minrange = 0;
    c.sight = 500;
    c.minattack = 10;
    c.maxattack = 20;
    c.player = player;
    // Each player starts allied with and seeing only itself, so units of players 0 and 1 are
    // enemies unless a case adds a bit to a mask.
    c.alliedMask = 1u << player;
    c.sightMask = 1u << player;
    c.hasClass = true;
    c.damageType = 0;
    c.radius = 10;
    return c;
}

// Replaces the flag word as a whole, so nothing of the unit's flags remains; the other values stay
// those of Unit.
TCombatant Building(const void* key, int32_t player) {
    TCombatant c = Unit(key, player);
    c.dwFlags = 0x80800000u | (1u << player);
    return c;
}

// One row of the damage table. The setup is a plain function pointer, so its lambda cannot capture
// anything. The expected h and d are signed health changes of the attacker and the target: -10 is
// a loss, 10 a gain.
struct DamageCase {
    const char* name;
    void (*setup)(TCombatant& a, TCombatant& t, TCombatConstants& k, TCombatContext& ctx);
    int32_t h, d;
};

class CombatTest : public ::testing::Test {
protected:
    // The world outlives the test, so a hook left in place would scale the blows of whichever test
    // runs next.
    void TearDown() override { GetWorld().Hooks().combatBonus = nullptr; }
};

}  // namespace

// The level gap chooses the blow between minattack 10 and maxattack 20: equal levels give 20, an
// attacker 10 levels below gets 15, and one 20 or more below gets 10. Cases that leave the levels
// alone therefore start from a blow of 20.
TEST_F(CombatTest, CalcDamageCases) {
    static const DamageCase kCases[] = {
        {"attack 5 against defence 30 uses minattack",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext&) {
             a.level = 5;
             t.level = 30;
         },
         0, -10},
        {"attack 40 against defence 10 uses maxattack",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext&) {
             // Being 30 levels ahead gains nothing over equal levels, because maxattack is the
             // ceiling.
             a.level = 40;
             t.level = 10;
         },
         0, -20},
        {"levels half way give the mean",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext&) {
             a.level = 10;
             t.level = 20;
         },
         0, -15},
        {"defence of the attacker's damage type counts",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext&) {
             a.damageType = 1;
             // Only this defence is raised, so the case tells the two apart: a gap of 20 gives 10
             // points, while reading defensemelee would give 20.
             t.defenserange = 20;
             t.defensemelee = 0;
         },
         0, -10},
        {"a zero blow between units still does one point",
         [](TCombatant& a, TCombatant&, TCombatConstants&, TCombatContext&) { a.minattack = a.maxattack = 0; },
         0, -1},
        {"an immune target ignores an attacker without blow bonus",
         [](TCombatant&, TCombatant& t, TCombatConstants&, TCombatContext&) { t.unitFlags = kUnitImmune; }, 0, 0},
        {"attack bonus raises the attack level",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext&) {
             t.level = 20;
             a.unitFlags = kUnitAttackBonus;
             // The bonus lifts the attack level from 0 to 10 against a defence of 20, which leaves
             // a gap of 10 and so the mean, 15.
             a.blowBonus = 10;
         },
         0, -15},
        {"the max-damage spell uses maxattack",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext& ctx) {
             // A gap of 100 would normally force minattack, 10; the spell bypasses the levels and
             // yields the full 40.
             t.level = 100;
             a.maxattack = 40;
             ctx.maxDamageSpell = true;
         },
         0, -40},
        {"death blow kills a target at 25 of 100 with a blow of 5",
         [](TCombatant& a, TCombatant& t, TCombatConstants& k, TCombatContext&) {
             a.unitFlags = kUnitDeathBlow;
             a.minattack = a.maxattack = 5;
             // The threshold is 20 percent of maxhealth 100, so 20. The blow leaves 25 - 5 = 20,
             // which just reaches it, and the loss becomes the whole remaining 25.
             k.DeathBlowPerc = 20;
             t.health = 25;
         },
         0, -25},
        {"death blow spares a target at 26",
         [](TCombatant& a, TCombatant& t, TCombatConstants& k, TCombatContext&) {
             a.unitFlags = kUnitDeathBlow;
             a.minattack = a.maxattack = 5;
             k.DeathBlowPerc = 20;
             // One point more leaves 26 - 5 = 21, above the threshold of 20, so the plain blow of
             // 5 stands.
             t.health = 26;
         },
         0, -5},
        {"berserk grows with the attacker's wounds",
         [](TCombatant& a, TCombatant&, TCombatConstants& k, TCombatContext&) {
             a.unitFlags = kUnitBerserk;
             a.health = 50;
             // Half of the attacker's health is gone, so half of the blow is added at 100 percent:
             // 20 + 10 = 30.
             k.BerserkPerc = 100;
         },
         0, -30},
        {"berserk with maxhealth 0 leaves the term out",
         [](TCombatant& a, TCombatant&, TCombatConstants& k, TCombatContext&) {
             a.unitFlags = kUnitBerserk;
             // The wound share is relative to maxhealth, so zero must skip the term rather than
             // divide by it.
             a.maxhealth = 0;
             a.health = 50;
             k.BerserkPerc = 100;
         },
         0, -20},
        {"spread with a target of maxhealth 0 leaves the term out",
         [](TCombatant& a, TCombatant& t, TCombatConstants& k, TCombatContext&) {
             a.unitFlags = kUnitSpread;
             // The same zero guard on the target's side: the plain blow of 20 remains.
             t.maxhealth = 0;
             t.health = 50;
             k.SpreadPerc = 50;
         },
         0, -20},
        {"charge after the charge time adds its bonus",
         [](TCombatant& a, TCombatant&, TCombatConstants& k, TCombatContext& ctx) {
             a.unitFlags = kUnitCharge;
             a.chargeStart = 1000;
             k.ChargeTime = 500;
             k.ChargeBonusPerc = 50;
             // 501 ticks have passed since chargeStart, more than the 500 needed, so 50 percent of
             // 20 is added.
             ctx.now = 1501;
         },
         0, -30},
        {"charge not yet ready adds nothing",
         [](TCombatant& a, TCombatant&, TCombatConstants& k, TCombatContext& ctx) {
             a.unitFlags = kUnitCharge;
             a.chargeStart = 1000;
             k.ChargeTime = 500;
             k.ChargeBonusPerc = 50;
             // Exactly 500 ticks is still too early: the elapsed time must exceed ChargeTime.
             ctx.now = 1500;
         },
         0, -20},
        {"damage never takes the target below 0",
         [](TCombatant&, TCombatant& t, TCombatConstants&, TCombatContext&) { t.health = 7; }, 0, -7},
        {"spikes hurt a close-combat attacker",
         [](TCombatant&, TCombatant& t, TCombatConstants& k, TCombatContext&) {
             t.unitFlags = kUnitSpikes;
             // Half of the blow of 20 returns to the attacker as -10, while the target still takes
             // all of it.
             k.SpikePerc = 50;
         },
         -10, -20},
        {"spikes spare a shooter",
         [](TCombatant& a, TCombatant& t, TCombatConstants& k, TCombatContext&) {
             t.unitFlags = kUnitSpikes;
             k.SpikePerc = 50;
             a.closeCombat = false;
         },
         0, -20},
        {"counter blow within the target's range",
         [](TCombatant&, TCombatant& t, TCombatConstants& k, TCombatContext&) {
             t.unitFlags = kUnitCounterBlow;
             k.TramplePerc = 50;
         },
         -10, -20},
        {"counter blow out of the target's range does nothing",
         [](TCombatant& a, TCombatant& t, TCombatConstants& k, TCombatContext&) {
             t.unitFlags = kUnitCounterBlow;
             k.TramplePerc = 50;
             // The loop has put the target 50 to the right of the attacker, so this leaves 450
             // between centres and 430 between edges, beyond the target's range of 100.
             a.x += 500;
         },
         0, -20},
        {"vampire blow heals the attacker",
         [](TCombatant& a, TCombatant&, TCombatConstants& k, TCombatContext&) {
             a.unitFlags = kUnitVampireBlow;
             // Half of the 20 points dealt comes back as health, hence the positive h.
             k.VampireBlowPerc = 50;
         },
         10, -20},
        {"sacrifice blow costs the attacker",
         [](TCombatant& a, TCombatant&, TCombatConstants& k, TCombatContext&) {
             a.unitFlags = kUnitSacrificeBlow;
             // A quarter of the blow of 20 is charged to the attacker: -5.
             k.SacraficeBlowPerc = 25;
         },
         -5, -20},
        {"sparring allies stop at a tenth",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext&) {
             // Here the attacker carries the flag and in the next case the target does; either is
             // enough to make the fight a sparring match.
             a.dwFlags |= kObjAlliesMayAttack;
             t.player = a.player;
             t.alliedMask = a.alliedMask;
             // A tenth of maxhealth is 10, so only 15 - 10 = 5 of the 20 points are dealt.
             t.health = 15;
         },
         0, -5},
        {"sparring at or below a tenth does nothing",
         [](TCombatant& a, TCombatant& t, TCombatConstants&, TCombatContext&) {
             t.dwFlags |= kObjAlliesMayAttack;
             t.player = a.player;
             t.alliedMask = a.alliedMask;
             // Already at the floor of 10, so the result is 0, and the one-point minimum between
             // units does not apply.
             t.health = 10;
         },
         0, 0},
    };
    for (const DamageCase& c : kCases) {
        TCombatant a = Unit(&g_Self, 0), t = Unit(&g_Other, 1);
        // Centres 50 apart less the radii of 10 each leave 30, inside both ranges. This must come
        // before the setup, which may move the attacker alone.
        t.x = a.x + 50;
        TCombatConstants k;
        TCombatContext ctx;
        c.setup(a, t, k, ctx);
        // No case expects 99, so an output that CalcDamage failed to write would show up as a
        // mismatch.
        int32_t h = 99, d = 99;
        CalcDamage(a, t, ctx, k, &h, &d);
        EXPECT_EQ(h, c.h) << c.name;
        EXPECT_EQ(d, c.d) << c.name;
    }
}

TEST_F(CombatTest, BonusTableScalesTheBlowAndABuildingMayTakeNothing) {
    GetWorld().Hooks().combatBonus = [](const void*, const void*) { return 50; };
    TCombatant a = Unit(&g_Self, 0), t = Unit(&g_Other, 1);
    int32_t h, d;
    CalcDamage(a, t, TCombatContext{}, TCombatConstants{}, &h, &d);
    EXPECT_EQ(d, -10);  // equal levels: maxattack 20 at 50 percent

    GetWorld().Hooks().combatBonus = [](const void*, const void*) { return 0; };
    TCombatant b = Building(&g_Other, 1);
    CalcDamage(a, b, TCombatContext{}, TCombatConstants{}, &h, &d);
    EXPECT_EQ(d, 0);  // no minimum point against a building
}

// The first case changes nothing and must be valid, which shows that each refusal further down
// comes from that case's own change.
TEST_F(CombatTest, ValidTargets) {
    struct Case {
        const char* name;
        void (*setup)(TCombatant& a, TCombatant& o);
        bool valid;
    };
    static const Case kCases[] = {
        {"an enemy unit", [](TCombatant&, TCombatant&) {}, true},
        {"a dead unit", [](TCombatant&, TCombatant& o) { o.health = 0; }, false},
        {"no object", [](TCombatant&, TCombatant& o) { o.key = nullptr; }, false},
        {"a hidden unit of an unseen player", [](TCombatant&, TCombatant& o) { o.dwFlags |= kObjHidden; }, false},
        {"a hidden unit of a seen player",
         [](TCombatant& a, TCombatant& o) {
             o.dwFlags |= kObjHidden;
             // 2 is the bit of player 1, the owner of the target; the cases that extend alliedMask
             // use the same bit.
             a.sightMask |= 2;
         },
         true},
        {"an allied unit", [](TCombatant& a, TCombatant&) { a.alliedMask |= 2; }, false},
        {"an allied unit that allies may attack",
         [](TCombatant& a, TCombatant& o) {
             a.alliedMask |= 2;
             o.dwFlags |= kObjAlliesMayAttack;
         },
         true},
        {"an allied unit by one who ignores relations",
         [](TCombatant& a, TCombatant&) {
             a.alliedMask |= 2;
             a.unitFlags = kUnitIgnoresRelations;
         },
         true},
        {"a ranged-only unit by a swordsman", [](TCombatant&, TCombatant& o) { o.unitFlags = kUnitOnlyRanged; }, false},
        {"a fish", [](TCombatant&, TCombatant& o) { o.isFish = true; }, false},
        {"a water unit by a land swordsman", [](TCombatant&, TCombatant& o) { o.waterUnit = true; }, false},
        {"an invulnerable target", [](TCombatant&, TCombatant& o) { o.dwFlags |= kObjInvulnerable; }, false},
        {"an invulnerable attacker", [](TCombatant& a, TCombatant&) { a.dwFlags |= kObjInvulnerable; }, false},
        {"a decoration", [](TCombatant&, TCombatant& o) { o.dwFlags &= ~kObjUnit; }, false},
        {"a building in close combat", [](TCombatant&, TCombatant& o) { o.dwFlags = 0x80800002u; }, false},
        {"a building by a hero",
         [](TCombatant& a, TCombatant& o) {
             // The value Building would give for player 1: 0x80800000 with 1 << 1 added. It
             // replaces the unit flags instead of adding to them.
             o.dwFlags = 0x80800002u;
             a.dwFlags |= kObjHero;
         },
         true},
        {"a catapult in close combat",
         [](TCombatant&, TCombatant& o) {
             o.dwFlags = 0x80800002u;
             o.isCatapult = true;
         },
         true},
        {"a catapult by a wolf",
         [](TCombatant& a, TCombatant& o) {
             o.dwFlags = 0x80800002u;
             o.isCatapult = true;
             // The preceding case accepts this same target, so the refusal rests on isWolf alone.
             a.isWolf = true;
         },
         false},
        {"a building by a shooter",
         [](TCombatant& a, TCombatant& o) {
             o.dwFlags = 0x80800002u;
             a.closeCombat = false;
         },
         true},
        {"a fake tower by siege",
         [](TCombatant& a, TCombatant& o) {
             o.dwFlags = 0x80800002u;
             o.isFakeTower = true;
             a.damageType = 2;
         },
         false},
        {"a building without settlement link by siege",
         [](TCombatant& a, TCombatant& o) {
             o.dwFlags = 0x80800002u;
             o.settlementLinked = false;
             a.damageType = 2;
         },
         false},
        {"anything by damage type none", [](TCombatant& a, TCombatant&) { a.damageType = 3; }, false},
    };
    for (const Case& c : kCases) {
        TCombatant a = Unit(&g_Self, 0), o = Unit(&g_Other, 1);
        c.setup(a, o);
        EXPECT_EQ(IsValidTarget(a, o), c.valid) << c.name;
    }
}

TEST_F(CombatTest, DistancesAndRangesAreEdgeToEdge) {
    TCombatant a = Unit(&g_Self, 0), o = Unit(&g_Other, 1);
    o.x = a.x + 120;  // centre distance 120, radii 10 + 10
    EXPECT_EQ(DistTo(a, o), 100);
    EXPECT_TRUE(InRange(a, o));
    EXPECT_TRUE(CanAttack(a, o));
    // The gap grows from 100 to 101. A range of 100 includes its end, so this single step is what
    // takes the target out of reach.
    o.x += 1;
    EXPECT_FALSE(InRange(a, o));
    // A point has no radius, so only the attacker's own 10 is subtracted: 30 - 10 = 20.
    EXPECT_EQ(DistToPoint(a, a.x, a.y + 30), 20);
    // The gap of 20 is now below the minimum, so the point is too close even though it lies within
    // the maximum range.
    a.minrange = 30;
    EXPECT_FALSE(PointInRange(a, a.x, a.y + 30));
    // With no sight even the combatant's own position is unseen.
    a.sight = 0;
    EXPECT_FALSE(PointInSight(a, a.x, a.y));
    EXPECT_TRUE(IsEnemy(a, o));
    // Only the mask of the first argument changes, and that alone ends the enmity.
    a.alliedMask |= 2;
    EXPECT_FALSE(IsEnemy(a, o));
}

// The arguments are damage, radius and distance. At half the radius half of the reach remains, and
// its square leaves a quarter: 100 * 0.5 * 0.5 = 25. Negative distances count as a direct hit, and
// the edge itself gets nothing.
TEST_F(CombatTest, SplashFallsOffWithTheSquare) {
    EXPECT_EQ(SplashDamage(100, 200, -5), 100);
    EXPECT_EQ(SplashDamage(100, 200, 0), 100);
    EXPECT_EQ(SplashDamage(100, 200, 100), 25);
    EXPECT_EQ(SplashDamage(100, 200, 200), 0);
    // A zero radius must give no damage instead of dividing by zero.
    EXPECT_EQ(SplashDamage(100, 0, 5), 0);
}

TEST_F(CombatTest, ConstantsComeFromTheGamePlaySection) {
    CScratchFolder dir;
    // The spaces around one equals sign and the key in a second section are deliberate: the first
    // must be accepted, the second ignored.
    ASSERT_TRUE(dir.WriteFile("data/zrConst.ini",
                              "[GamePlay]\r\nDeathBlowPerc=20\r\nSacraficeBlowPerc = 7\r\n[Other]\r\nSpikePerc=9\r\n"));
    // Constants may already be cached from an earlier test; without this the first read below
    // would not look at the file just written.
    ResetCombatConstants();
    TCombatConstants k = GetCombatConstants();  // read at first use
    EXPECT_EQ(k.DeathBlowPerc, 20);
    EXPECT_EQ(k.SacraficeBlowPerc, 7);
    EXPECT_EQ(k.SpikePerc, 0);  // not in [GamePlay]
    // A file that does not exist yields zeros rather than an error.
    EXPECT_EQ(LoadCombatConstants("data/none.ini").DeathBlowPerc, 0);

    SetCombatConstants(k);
    EXPECT_EQ(GetCombatConstants().DeathBlowPerc, 20);
    // Kept for the game; the world's reset between games forgets them, so the next game reads
    // the file as it then is.
    ASSERT_TRUE(dir.WriteFile("data/zrConst.ini", "[GamePlay]\r\nDeathBlowPerc=35\r\n"));
    // The file already says 35; the answer stays 20 because the cached values are used.
    EXPECT_EQ(GetCombatConstants().DeathBlowPerc, 20);
    ResetWorld();
    EXPECT_EQ(GetCombatConstants().DeathBlowPerc, 35);
    // Drops the 35 read from the scratch file so that later tests do not inherit it.
    ResetCombatConstants();
}
