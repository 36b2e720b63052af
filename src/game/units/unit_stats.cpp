// A unit's experience, level and fighting values (experience.h holds the table).
#include "game/units/unit.h"

#include "game/objects/script_class.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "game/objects/item.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

int32_t ClassStat(int32_t v) { return v == kUnsetInt ? 0 : v; }

// Sums of data values are kept to 32 bits by wrapping: the same on every computer, and never
// undefined arithmetic.
int32_t Add(int32_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

int32_t Percent(int32_t value, int32_t percent) {
    return static_cast<int32_t>(static_cast<int64_t>(value) * percent / 100);
}

}  // namespace

int32_t CZRUnit::GetLevelFactor() {
    // A divider below 1 would divide by zero; it counts as 1.
    const int32_t divider = std::max(1, GetUnitConstants().LevelExpDivider);
    return Level / divider + 1;
}

void CZRUnit::SetExperience(int32_t value, bool recalc) {
    if (value == Experience) return;
    const int32_t before = GetLevel();
    Experience = value;
    if (recalc) RecalcStats();
    if (GetLevel() == before) return;
    UpdateVisual();
    if (!IsMilitary()) return;
    if (TUnitStatsRecord* stats = OwnerStats(); stats && GetLevel() > stats->level_max) {
        stats->level_max = GetLevel();
        stats->level_max_unit = ScriptClass ? ScriptClass->m_display_name : std::string();
    }
}

void CZRUnit::GainExperienceFromDamage(CZRScriptObj* target, int32_t damage) {
    if (!target) return;
    const int32_t m = GetUnitConstants().MaxTrain1Level;
    // The band computation divides by the band width; without a width of at least 1 (the
    // built-in -1 means the constants file did not set it) training gives no experience.
    if (m < 1 || target->maxhealth <= 0) return;
    const int32_t level = LevelFromExperience(Experience);
    const int32_t base = m * (level / m);
    const int32_t low = ExperienceForLevel(base + 1);
    const int32_t high = base == 0 ? ExperienceForLevel(m) : ExperienceForLevel(base + m + 1);
    const uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
    const int32_t health = std::max(0, target->health);
    damage = std::clamp(damage, 0, health);
    // Products and quotients in unsigned 32 bits (wrapping, the same on every computer).
    const uint32_t maxh = static_cast<uint32_t>(target->maxhealth);
    const uint32_t before = static_cast<uint32_t>(health) * span / maxh;
    const uint32_t after = static_cast<uint32_t>(health - damage) * span / maxh;
    SetExperience(Add(Experience, static_cast<int32_t>(before - after)), true);
}

void CZRUnit::RecalcStats() {
    if (GetWorld().State().editor || IsDead()) return;
    IUnitServices& services = GetWorld().Ports().unitServices.Get();
    const int32_t old = maxhealth;
    services.AIRemoveUnitValue(this);

    const TUnitConstants& k = GetUnitConstants();
    const bool isHero = (dwFlags & kMapObjHero) != 0;
    const int32_t n = LevelFromExperience(Experience) - 1;
    const int32_t per = isHero ? k.HeroHealthPerLevel : k.HealthPerLevel;
    const CZRScriptClass* c = ScriptClass;
    maxhealth = Add(c ? ClassStat(c->m_maxhealth) : 0, static_cast<int64_t>(n) * per);
    minattack = c ? ClassStat(c->m_minattack) : 0;
    maxattack = c ? ClassStat(c->m_maxattack) : 0;
    defensemelee = c ? ClassStat(c->m_defense_slash) : 0;
    defenserange = c ? ClassStat(c->m_defense_pierce) : 0;
    AttackRating = 0;
    range = c ? ClassStat(c->m_range) : 0;

    // The formation bonus holds while the army stands in position.
    CZRUnit* hero = GetHero();
    CZRUnit* leader = isHero && AsArmyLeader() ? this : hero;
    if (leader && Method == "stand_position") {
        TFormationBonus fb;
        if (leader->AsArmyLeader()->GetFormationBonus(&fb)) {
            AttackRating = Add(AttackRating, fb.attack);
            defensemelee = Add(defensemelee, Percent(defensemelee, fb.defenceSlash));
            defenserange = Add(defenserange, Percent(defenserange, fb.defencePierce));
            range = Add(range, Percent(range, fb.range));
        }
    }

    if (const CZRUnitBonuses* table = GetUnitBonuses(); table && m_Handle != 0xFFFF)
        if (const TZRUnitBonuses* b = table->Find(m_Handle)) {
            minattack = Add(minattack, b->minattack);
            maxattack = Add(maxattack, b->maxattack);
            defensemelee = Add(defensemelee, b->defense_slash);
            defenserange = Add(defenserange, b->defense_pierce);
            maxhealth = Add(maxhealth, b->maxhealth);
        }

    int32_t e = Experience;
    if (hero) e = Add(e, hero->AsArmyLeader()->GetLastArmyExpBonus());
    int32_t s = 0;
    // Items of one class count once: the first of them in inventory order.
    std::vector<const std::string*> seen;
    for (const CZRItem* item : Items) {
        if (!item) continue;
        const std::string& cls = item->GetTypeName();
        if (std::any_of(seen.begin(), seen.end(), [&](const std::string* p) { return *p == cls; })) continue;
        seen.push_back(&cls);
        TItemClassBonus ib;
        if (!services.GetItemClassBonus(item, &ib)) continue;
        maxhealth = Add(maxhealth, ib.health);
        minattack = Add(minattack, ib.attack);
        maxattack = Add(maxattack, static_cast<int64_t>(ib.maxattack) + ib.attack);
        defensemelee = Add(defensemelee, ib.defense_slash);
        defenserange = Add(defenserange, ib.defense_pierce);
        s = Add(s, ib.level);
        e = Add(e, ib.experience);
    }
    Level = Add(LevelFromExperience(e), s);

    services.AIAddUnitValue(this);
    // The health keeps its share of the maximum; a unit whose maximum was 0 keeps its health.
    if (old > 0) SetHealth(static_cast<int32_t>(static_cast<int64_t>(health) * maxhealth / old));
}
