/*
 * Decides who may strike whom and what a blow costs both sides, computing on plain records with no
 * change to any object. Distances run from edge to edge and feed the range and sight tests; target
 * validity combines flags, alliance and damage type, and the attack test adds visibility and range
 * to it. Damage starts from attack against defence, scaled by a class percentage, then passes
 * through special blows whose order matters because later ones use the already altered amount. The
 * only state kept here is the set of constants held by the world.
 */
#include "game/objects/combat_rules.h"

#include "engine/core/hash_ini.h"
#include "engine/core/isqrt.h"
#include "game/world/world.h"

#include <optional>

namespace {

// The combat constants, read at the game's first attack and kept by the world.
struct TKeptCombatConstants {
    std::optional<TCombatConstants> value;
};

// Returns the world's slot itself, creating its holder on first use, so callers can fill, replace
// or empty it in place.
std::optional<TCombatConstants>& KeptConstants() {
    std::unique_ptr<TKeptCombatConstants>& kept = GetWorld().Part<TKeptCombatConstants>();
    if (!kept) kept = std::make_unique<TKeptCombatConstants>();
    return kept->value;
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v)); }

// Products of health, percentages and damage may pass 32 bits with odd data; every term is
// computed in 64 bits and brought back, so nothing overflows into undefined behaviour.
int32_t Narrow(int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); }

// The squared distance is capped at 32 bits for ISqrt, so everything beyond roughly 65535 measures
// the same.
uint32_t Dist(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
    return ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq));
}

// Defence for a damage type: the two stored levels serve slash and pierce; siege and none meet
// no defence.
int32_t DefenceFor(const TCombatant& c, int32_t damageType) {
    if (damageType == 0) return c.defensemelee;
    if (damageType == 1) return c.defenserange;
    return 0;
}

// Picks a point between minimum and maximum attack in twentieths (g from 0 to 20), scales it by p
// percent and negates it. With 10 to 20, g 15 and p 150: 10 + 7 = 17, then 25, giving -25.
int32_t BaseDamage(int32_t minattack, int32_t maxattack, int32_t g, int32_t p) {
    const int64_t m = static_cast<int64_t>(minattack) + static_cast<int64_t>(g) * (static_cast<int64_t>(maxattack) - minattack) / 20;
    return Narrow(-(m * p / 100));
}

}  // namespace

TCombatConstants LoadCombatConstants(const char* path) {
    TCombatConstants k;
    CHashIni ini(32, 128);
    if (ini.Load(path)) return k;
    struct Row {
        const char* key;
        int32_t TCombatConstants::*field;
    };
    static const Row kRows[] = {
        {"DeathBlowPerc", &TCombatConstants::DeathBlowPerc},   {"BerserkPerc", &TCombatConstants::BerserkPerc},
        {"SpreadPerc", &TCombatConstants::SpreadPerc},         {"ChargeTime", &TCombatConstants::ChargeTime},
        {"ChargeBonusPerc", &TCombatConstants::ChargeBonusPerc}, {"SpikePerc", &TCombatConstants::SpikePerc},
        {"TramplePerc", &TCombatConstants::TramplePerc},       {"VampireBlowPerc", &TCombatConstants::VampireBlowPerc},
        {"SacraficeBlowPerc", &TCombatConstants::SacraficeBlowPerc},
    };
    for (const Row& row : kRows) {
        int32_t v = 0;
        // GetInt returns a false value on success, so a key that cannot be read keeps its 0.
        if (!ini.GetInt("GamePlay", row.key, &v)) k.*row.field = v;
    }
    return k;
}

const TCombatConstants& GetCombatConstants() {
    auto& kept = KeptConstants();
    // A failed read is kept too, as zeros, and is not tried again until a reset. The returned
    // reference ends with ResetCombatConstants.
    if (!kept) kept = LoadCombatConstants("data/zrConst.ini");
    return *kept;
}

void SetCombatConstants(const TCombatConstants& constants) { KeptConstants() = constants; }
void ResetCombatConstants() { KeptConstants().reset(); }

int32_t CombatBonus(const void* attackerClass, const void* defenderClass) {
    int32_t (*table)(const void*, const void*) = GetWorld().Hooks().combatBonus;
    return table ? table(attackerClass, defenderClass) : 100;
}

// Reads only a's mask, so swapping the arguments can change the answer. An object without a player
// is allied with nobody, and the limit of 31 keeps the shift within the mask's width.
bool IsAllied(const TCombatant& a, const TCombatant& b) {
    if (a.player < 0 || b.player < 0 || b.player > 31) return false;
    return ((a.alliedMask >> b.player) & 1u) != 0;
}

// Gap between the two edges: centres 200 apart with radii 30 and 20 give 150. It is negative when
// the objects overlap.
int32_t DistTo(const TCombatant& a, const TCombatant& b) {
    return Narrow(static_cast<int64_t>(Dist(a.x, a.y, b.x, b.y)) - a.radius - b.radius);
}

int32_t DistToPoint(const TCombatant& a, int32_t x, int32_t y) {
    return Narrow(static_cast<int64_t>(Dist(a.x, a.y, x, y)) - a.radius);
}

bool InRange(const TCombatant& a, const TCombatant& b) {
    const int32_t d = DistTo(a, b);
    return a.minrange <= d && d <= a.range;
}

bool PointInRange(const TCombatant& a, int32_t x, int32_t y) {
    const int32_t d = DistToPoint(a, x, y);
    return a.minrange <= d && d <= a.range;
}

// Sight 0 means blind, even towards something that touches the object.
bool IsInSight(const TCombatant& a, const TCombatant& b) { return a.sight != 0 && a.sight >= DistTo(a, b); }
bool PointInSight(const TCombatant& a, int32_t x, int32_t y) { return a.sight != 0 && a.sight >= DistToPoint(a, x, y); }
bool IsEnemy(const TCombatant& a, const TCombatant& b) { return !IsAllied(a, b); }

// Each test refuses one kind of target, and the damage type decides about what is left. Distance
// plays no part here.
bool IsValidTarget(const TCombatant& a, const TCombatant& o) {
    if (!o.key || o.IsDead()) return false;
    // A hidden target stays valid only if the low 16 bits of its flags share a bit with the
    // attacker's sight mask.
    if ((o.dwFlags & kObjHidden) && (o.dwFlags & 0xFFFFu & a.sightMask) == 0) return false;
    const bool ignoresRelations = a.IsUnit() && (a.unitFlags & kUnitIgnoresRelations);
    if (!ignoresRelations && IsAllied(a, o)) {
        // An ally may still be struck if it carries the sparring flag or is a building with
        // positive health.
        if (!(o.dwFlags & kObjAlliesMayAttack) && !(o.IsBuilding() && o.health > 0)) return false;
    }
    if (o.IsUnit() && (o.unitFlags & kUnitOnlyRanged) && !a.isRanged) return false;
    if (o.isFish) return false;
    if (o.waterUnit && !a.waterUnit && !a.isRanged) return false;
    // Invulnerability works both ways: such an object can neither be struck nor strike.
    if ((a.dwFlags & kObjInvulnerable) || (o.dwFlags & kObjInvulnerable)) return false;
    if (o.IsBuilding() && (o.isFakeTower || !o.settlementLinked)) return false;
    if (!o.IsUnit() && !o.IsBuilding()) return false;
    // Siege reaches everything that passed so far. Slash and pierce do so only with a projectile;
    // in close combat they reach units, while other targets need a hero, or a catapult target and
    // an attacker that is no wolf.
    switch (a.damageType) {
    case 2:
        return true;
    case 0:
    case 1:
        if (!a.closeCombat) return true;
        if (o.IsUnit()) return true;
        return (a.dwFlags & kObjHero) || (o.isCatapult && !a.isWolf);
    default:
        return false;
    }
}

// Stricter about hiding than IsValidTarget: a hidden target is refused even when the attacker's
// player sees it.
bool CanAttack(const TCombatant& a, const TCombatant& o) {
    return IsValidTarget(a, o) && !(o.dwFlags & kObjHidden) && InRange(a, o);
}

void CalcDamage(const TCombatant& a, const TCombatant& t, const TCombatContext& ctx, const TCombatConstants& k,
                int32_t* outH, int32_t* outD) {
    int64_t attack = a.IsUnit() ? static_cast<int64_t>(a.level) + a.attackRating : 1;
    int64_t defence = (t.IsUnit() && a.hasClass) ? static_cast<int64_t>(t.level) + DefenceFor(t, a.damageType) : 1;
    int64_t h = 0, d = 0;
    *outH = 0;
    *outD = 0;
    const bool bothUnits = a.IsUnit() && t.IsUnit();
    if (bothUnits) {
        // Leaves both results at 0, so an immune unit is hurt only by an attacker with a blow
        // bonus.
        if ((t.unitFlags & kUnitImmune) && a.blowBonus == 0) return;
        if (t.unitFlags & kUnitDefenceBonus) defence += a.blowBonus;
        if (a.unitFlags & kUnitAttackBonus) attack += a.blowBonus;
    }
    const int32_t p = CombatBonus(a.classKey, t.classKey);
    if (ctx.maxDamageSpell) {
        d = -(static_cast<int64_t>(a.maxattack) * p / 100);
    } else {
        // An attack equal to or above the defence gives 20, the full maximum; each missing point
        // costs a twentieth of the spread. Attack 12 against defence 17 gives 15.
        const int32_t g = Clamp(attack - defence + 20, 0, 20);
        d = BaseDamage(a.minattack, a.maxattack, g, p);
    }
    // Unless both sides are units the blow ends here: no special blows, no cap at the target's
    // health and no minimum damage.
    if (!bothUnits) {
        *outD = Narrow(d);
        return;
    }

    if (a.unitFlags & kUnitDeathBlow) {
        // Since d is negative, this asks whether the health left after the blow is within the
        // percentage. With maxhealth 200, 10 percent and d -15, a target at 35 or less dies.
        if (t.health <= static_cast<int64_t>(t.maxhealth) * k.DeathBlowPerc / 100 - d) d = -static_cast<int64_t>(t.health);
    }
    // Both percentage terms divide by a class value that data may set to 0: the term is then
    // left out rather than dividing by zero.
    if ((a.unitFlags & kUnitBerserk) && a.maxhealth != 0)
        d += d * (static_cast<int64_t>(a.maxhealth) - a.health) * k.BerserkPerc / (static_cast<int64_t>(a.maxhealth) * 100);
    // Weakens the blow as the target loses health. At 50 of 100 health, SpreadPerc 40 and d -20,
    // the term is -6 and d becomes -14.
    if ((a.unitFlags & kUnitSpread) && t.maxhealth != 0)
        d -= (static_cast<int64_t>(t.maxhealth) - t.health) * (100 - static_cast<int64_t>(k.SpreadPerc)) * d /
             (static_cast<int64_t>(t.maxhealth) * 100);
    if ((a.unitFlags & kUnitCharge) && static_cast<int64_t>(a.chargeStart) + k.ChargeTime < static_cast<int64_t>(ctx.now))
        d += d * k.ChargeBonusPerc / 100;
    // Capped before the reactions below, so spikes, vampire and sacrifice blows count only health
    // the target really has.
    if (d < -static_cast<int64_t>(t.health)) d = -static_cast<int64_t>(t.health);

    if ((t.unitFlags & kUnitSpikes) && a.closeCombat) h += d * k.SpikePerc / 100;
    // The target strikes back only if the attacker is a valid, visible target within its own
    // range; the result depends on its own attack values, not on d.
    if ((t.unitFlags & kUnitCounterBlow) && IsValidTarget(t, a) && !(a.dwFlags & kObjHidden)) {
        const int32_t dist = DistTo(t, a);
        if (t.minrange <= dist && dist <= t.range) {
            const int32_t p2 = CombatBonus(t.classKey, a.classKey);
            const int32_t g2 =
                Clamp(20 + static_cast<int64_t>(t.level) - a.level - DefenceFor(a, t.damageType), 0, 20);
            h += static_cast<int64_t>(BaseDamage(t.minattack, t.maxattack, g2, p2)) * k.TramplePerc / 100;
        }
    }
    // d is negative, so this heals the attacker: -40 at 25 percent gives +10. The sacrifice blow
    // below costs health instead.
    if (a.unitFlags & kUnitVampireBlow) h += -(d * k.VampireBlowPerc / 100);
    if (a.unitFlags & kUnitSacrificeBlow) h += d * k.SacraficeBlowPerc / 100;

    if (((a.dwFlags | t.dwFlags) & kObjAlliesMayAttack) && IsAllied(t, a)) {
        // Sparring: neither side drops below a tenth of its maximum health.
        const int64_t tTenth = t.maxhealth / 10, aTenth = a.maxhealth / 10;
        // With maxhealth 200 the floor is 20: health 30 and d -25 give -10. A target already at or
        // under the floor loses nothing.
        if (t.health + d < tTenth) d = t.health > tTenth ? tTenth - t.health : 0;
        if (a.health + h < aTenth) h = aTenth - a.health;
    } else if (d >= 0) {
        // Outside sparring, a blow between units that rounds down to nothing still takes one
        // point.
        d = -1;
    }
    *outH = Narrow(h);
    *outD = Narrow(d);
}

// Keeps the sign of damage. For -80, radius 100 and e 50 the result is -80 * 50 * 50 / 10000 =
// -20. The early returns also keep a zero radius out of the division.
int32_t SplashDamage(int32_t damage, int32_t radius, int32_t e) {
    if (e <= 0) return damage;
    if (e >= radius || radius <= 0) return 0;
    const int64_t left = static_cast<int64_t>(radius) - e;
    return Narrow(static_cast<int64_t>(damage) * left * left / (static_cast<int64_t>(radius) * radius));
}
