// combat_rules.h -- the rules every fight uses: who may attack whom, range tests, the damage of
// one blow and its special blows.
//
// The rules are pure functions over TCombatant records, which the script object fills from
// itself, its class, its unit part and its player (script_obj.cpp), so they can be checked
// case by case without a game. All arithmetic is 32/64-bit integer and truncates toward zero,
// identically on every computer: CalcDamage is synchronised state.
#pragma once

#include <cstdint>

// Object flags read here (the map object's flags word).
enum : uint32_t {
    kObjHidden = 0x200000u,
    kObjUnit = 0x400000u,
    kObjBuilding = 0x800000u,
    kObjHero = 0x1000000u,
    kObjInvulnerable = 0x4000000u,
    kObjAlliesMayAttack = 0x10000000u,
};

// Unit flags word bits (units' own flags).
enum : uint32_t {
    kUnitImmune = 0x1,
    kUnitBerserk = 0x2,
    kUnitSpread = 0x4,
    kUnitAttackBonus = 0x8,
    kUnitDefenceBonus = 0x10,
    kUnitDeathBlow = 0x20,
    kUnitCharge = 0x40,
    kUnitCounterBlow = 0x80,
    kUnitSpikes = 0x100,
    kUnitVampireBlow = 0x400,
    kUnitSacrificeBlow = 0x800,
    kUnitIgnoresRelations = 0x200000,
    kUnitOnlyRanged = 0x400000,
};

// Everything the rules read of one side of a fight.
struct TCombatant {
    const void* key = nullptr;  // the object itself; null: no object
    int32_t x = -1, y = -1;
    uint32_t dwFlags = 0;
    int32_t health = 0, maxhealth = 0, sight = 0, range = 0, minrange = 0;
    int32_t minattack = 0, maxattack = 0, attackRating = 0;
    int32_t defensemelee = 0, defenserange = 0;
    // Player: index (-1 none), the players it is allied with (bit i: allied with player i) and
    // the players whose hidden objects it sees (the low 16 bits of its sight mask).
    int32_t player = -1;
    uint32_t alliedMask = 0;
    uint32_t sightMask = 0;
    // Class (hasClass false: none of these are read).
    bool hasClass = false;
    const void* classKey = nullptr;  // handed to the bonus table
    int32_t radius = 0;
    int32_t damageType = 3;  // 0 slash, 1 pierce, 2 siege, 3 none
    bool closeCombat = true;  // no projectile class
    bool waterUnit = false;
    bool isRanged = false, isWolf = false, isFakeTower = false, isFish = false, isCatapult = false;
    bool settlementLinked = true;  // buildings: their settlement's link field is not 0
    // Unit part (read only when dwFlags carries kObjUnit).
    int32_t level = 0;
    uint32_t unitFlags = 0;
    int32_t blowBonus = 0;
    uint32_t chargeStart = 0;

    bool IsUnit() const { return (dwFlags & kObjUnit) != 0; }
    bool IsBuilding() const { return (dwFlags & kObjBuilding) != 0; }
    bool IsDead() const { return health == 0; }
};

// The [GamePlay] constants of "data/zrConst.ini" that damage uses.
struct TCombatConstants {
    int32_t DeathBlowPerc = 0, BerserkPerc = 0, SpreadPerc = 0, ChargeTime = 0, ChargeBonusPerc = 0,
            SpikePerc = 0, TramplePerc = 0, VampireBlowPerc = 0, SacraficeBlowPerc = 0;
};

// Reads the constants from the file's [GamePlay] section; a missing file or key leaves 0.
TCombatConstants LoadCombatConstants(const char* path);
// The game's constants, read from "data/zrConst.ini" at the first call and kept.
const TCombatConstants& GetCombatConstants();
// Replaces the kept constants (tests), or forgets them so that the next call reads the file.
void SetCombatConstants(const TCombatConstants& constants);
void ResetCombatConstants();

// The attack bonus table: percentage for an attacker class against a defender class, 100 when
// the table has no entry. The units' subsystem installs the table in the world's hook table
// (GetWorld().Hooks().combatBonus); without it every answer is 100.
int32_t CombatBonus(const void* attackerClass, const void* defenderClass);

// What CalcDamage reads of the game besides the two sides.
struct TCombatContext {
    uint32_t now = 0;
    bool maxDamageSpell = false;  // the global spell that makes every blow do maximum damage
};

bool IsAllied(const TCombatant& a, const TCombatant& b);
int32_t DistTo(const TCombatant& a, const TCombatant& b);
int32_t DistToPoint(const TCombatant& a, int32_t x, int32_t y);
bool InRange(const TCombatant& a, const TCombatant& b);
bool PointInRange(const TCombatant& a, int32_t x, int32_t y);
bool IsInSight(const TCombatant& a, const TCombatant& b);
bool PointInSight(const TCombatant& a, int32_t x, int32_t y);
bool IsEnemy(const TCombatant& a, const TCombatant& b);
bool IsValidTarget(const TCombatant& attacker, const TCombatant& other);
bool CanAttack(const TCombatant& attacker, const TCombatant& other);

// d: change of the target's health (negative for damage); h: change of the attacker's health.
void CalcDamage(const TCombatant& a, const TCombatant& t, const TCombatContext& ctx,
                const TCombatConstants& k, int32_t* h, int32_t* d);

// The damage of a splash of damage D and radius r at distance e (an object's distance to the
// impact point minus its radius): D within the object, falling off with the square, 0 at r.
int32_t SplashDamage(int32_t damage, int32_t radius, int32_t e);
