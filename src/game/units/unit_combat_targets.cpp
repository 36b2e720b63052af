// The target choosers of units and the circle walk they share (unit_combat.h).
#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/units/unit_combat.h"
#include "game/world/world.h"

#include <algorithm>
#include <cstring>

namespace unit_combat_targets_detail {

// A candidate in range that scores under this ends the search. The comparison is made before
// kInRangeBonus is taken off, so 49 stops a walk while 50 goes on as -50. The weights below add to
// an edge distance, and the lowest sum wins.
constexpr int64_t kTakeAtOnceBelow = 50;
constexpr int64_t kInRangeBonus = 100;
constexpr int64_t kDangerWeight = 40;
constexpr int64_t kTooCloseCost = 40;
constexpr int64_t kMovingCost = 80;
constexpr int64_t kOtherClassCost = 200;
constexpr int64_t kHeroCost = 100;
constexpr uint32_t kSquadInHolderFlag = 0x2;

// Gives null for a null object or a player outside 0..kPlayerCount - 1, so callers must test the
// result before reading the masks.
const TPlayerRecord* PlayerOf(const CZRScriptObj* o) {
    const int32_t p = o ? o->GetPlayer() : -1;
    return p >= 0 && p < kPlayerCount ? &GetWorld().State().players[p] : nullptr;
}

// Scores are summed in 64 bits; clamping keeps a huge sum from wrapping to a negative value, which
// would look like the best score.
int32_t ClampScore(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace unit_combat_targets_detail

// An object needs at least one bit of flagsMask. A hidden one also needs a low 16-bit flag in
// common with playerMask: with playerMask 0x1, a hidden object whose low bits are 0x2 is dropped.
bool TCombatFilter::Passes(const CZRMapObj* o) const {
    if ((o->dwFlags & flagsMask) == 0) return false;
    return !(o->dwFlags & kMapObjHidden) || (o->dwFlags & 0xFFFFu & playerMask) != 0;
}

// The visitor returns true to go on, while the grid callback returns true to stop, hence the
// negation. Objects that fail the filter yield false, so the walk passes over them. Without a
// current map nothing is visited.
template <class V> void WalkObjectGridCircle(int32_t x, int32_t y, int32_t r, const TCombatFilter& filter, V&& visit) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    map->GetObjGrid().EnumInCircle(x, y, r, filter.flagsMask, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        return filter.Passes(o) && !visit(o);
    });
}

// Returns true when the chooser ended the walk early. The assignment inside the lambda records
// that and passes the chooser's answer on unchanged.
bool WalkObjectGridCircle(int32_t x, int32_t y, int32_t r, TargetChooser& chooser) {
    bool stopped = false;
    WalkObjectGridCircle(x, y, r, chooser.Filter(), [&](CZRMapObj* o) { return !(stopped = !chooser.Visit(o)); });
    return stopped;
}

bool WalkObjectGridCircle(int32_t x, int32_t y, int32_t r, TrainingTargetChooser& chooser) {
    bool stopped = false;
    WalkObjectGridCircle(x, y, r, chooser.Filter(), [&](CZRMapObj* o) { return !(stopped = !chooser.Visit(o)); });
    return stopped;
}

// ---- the target chooser ----

TargetChooser::TargetChooser(CZRUnit* attacker, bool rangeCheck, const char* preferredClass)
    : m_Attacker(attacker), m_Self(attacker->GetCombatant()), m_Preferred(preferredClass && *preferredClass ? preferredClass : nullptr),
      m_RangeCheck(rangeCheck) {
    // The hero's combat data is copied here once; ScoreUnit then averages the distances from the
    // hero and the attacker.
    if (CZRUnit* hero = attacker->GetHero()) {
        m_Hero = hero->GetCombatant();
        m_HasHero = true;
    }
    // Without a valid player the filter keeps its default masks.
    if (const TPlayerRecord* p = unit_combat_targets_detail::PlayerOf(attacker)) {
        m_Filter.flagsMask = p->enemyMask;
        m_Filter.playerMask = p->sightMask;
    }
}

bool TargetChooser::Visit(CZRMapObj* object) {
    auto* so = ZrCast<CZRScriptObj>(object);
    if (m_RangeCheck && so) {
        const int64_t d = ::DistTo(m_Self, so->GetCombatant());
        // Both ends count as in range: with minrange 20 and range 50, distances 20 and 50 pass
        // while 19 and 51 are skipped. Skipping returns true so that the walk continues.
        if (d < m_Self.minrange || d > m_Self.range) return true;
    }
    if (object->dwFlags & kMapObjUnit)
        if (auto* u = ZrCast<CZRUnit>(object)) return ScoreUnit(u);
    // Catapults are a fallback: once a unit is chosen they are ignored, and a unit met after a
    // catapult replaces it whatever its score.
    if (m_UnitChosen || !so) return true;
    const CZRScriptClass* c = so->GetScriptClass();
    if (c && c->GetCppClass() == "CZRCatapult" && m_Attacker->IsValidTarget(so)) {
        const int64_t d = ::DistTo(m_Self, so->GetCombatant());
        // Catapults compete on bare distance, without danger or other costs. On a tie the later
        // one wins.
        if (!m_Best || d <= m_BestScore) {
            m_Best = so;
            m_BestScore = unit_combat_targets_detail::ClampScore(d);
        }
    }
    return true;
}

// Returns false only when the candidate is good enough to end the walk; a rejected candidate
// returns true like a scored one.
bool TargetChooser::ScoreUnit(CZRUnit* candidate) {
    const CZRScriptClass* cls = candidate->GetScriptClass();
    // A class that sets no target factor weighs 0; a negative one is never a target.
    const int32_t factor = cls && cls->m_target_factor != kUnsetInt ? cls->m_target_factor : 0;
    if (factor < 0 || candidate->InHolder() || candidate->IsDead()) return true;
    const TCombatant c = candidate->GetCombatant();
    if (!::IsValidTarget(m_Self, c)) return true;
    int64_t d = ::DistTo(m_Self, c);
    // A target 300 from the attacker and 100 from the hero counts as 200. The range tests below
    // use this mean too.
    if (m_HasHero) d = (::DistTo(m_Hero, c) + d) / 2;
    // With factor 0, danger 3 and distance 300 the score is 0 + 120 + 300 = 420.
    int64_t score = factor + unit_combat_targets_detail::kDangerWeight * candidate->GetDanger() + d;
    if (d < m_Self.minrange) score += unit_combat_targets_detail::kTooCloseCost;
    if (candidate->dwFlags & kMapObjMoving) score += unit_combat_targets_detail::kMovingCost;
    // Another class than the preferred one pays 200 and skips the in-range branch altogether, so
    // at distance 30 it scores 230 and cannot end the walk.
    if (m_Preferred && (!cls || cls->GetName() != m_Preferred)) {
        score += unit_combat_targets_detail::kOtherClassCost;
    } else if (d <= m_Self.range) {
        if (score < unit_combat_targets_detail::kTakeAtOnceBelow) {
            m_Best = candidate;
            m_UnitChosen = true;
            m_BestScore = unit_combat_targets_detail::ClampScore(score);
            return false;
        }
        score -= unit_combat_targets_detail::kInRangeBonus;
    }
    // The test is on m_UnitChosen, not m_Best, because m_BestScore may still hold a catapult's
    // distance. Equal scores fall through, so the later unit wins.
    if (m_UnitChosen && m_BestScore < score) return true;
    m_Best = candidate;
    m_UnitChosen = true;
    m_BestScore = unit_combat_targets_detail::ClampScore(score);
    return true;
}

// ---- the training chooser ----

TrainingTargetChooser::TrainingTargetChooser(CZRUnit* attacker) : m_Attacker(attacker), m_Self(attacker->GetCombatant()) {
    // The mask asks for units of any player, since partners may be the attacker's own and enemies
    // must be seen as well.
    m_Filter.flagsMask = kMapObjUnit;
    if (const TPlayerRecord* p = unit_combat_targets_detail::PlayerOf(attacker)) m_Filter.playerMask = p->sightMask;
}

bool TrainingTargetChooser::Visit(CZRMapObj* object) {
    auto* so = ZrCast<CZRScriptObj>(object);
    if (!so || so == m_Attacker) return true;
    // An armed enemy in sight ends training.
    const TCombatant other = so->GetCombatant();
    // The enemy is stored without a score and replaces any partner found so far, because returning
    // false ends the walk at once.
    if (::IsEnemy(m_Self, other) && so->maxattack != 0) {
        m_Best = so;
        return false;
    }
    auto* c = ZrCast<CZRUnit>(object);
    if (!c || !(c->dwFlags & kObjTraining)) return true;
    const int64_t d = ::DistTo(m_Self, other);
    int64_t score = d + ((c->dwFlags & kMapObjHero) ? unit_combat_targets_detail::kHeroCost : 0) + unit_combat_targets_detail::kDangerWeight * c->GetDanger();
    if (d < m_Self.minrange) score += unit_combat_targets_detail::kTooCloseCost;
    if (c->dwFlags & kMapObjMoving) score += unit_combat_targets_detail::kMovingCost;
    if (d <= m_Self.range) {
        if (score < unit_combat_targets_detail::kTakeAtOnceBelow) {
            m_Best = c;
            m_BestScore = unit_combat_targets_detail::ClampScore(score);
            return false;
        }
        score -= unit_combat_targets_detail::kInRangeBonus;
    }
    // Partners are the sole source of a score here, as an enemy ends the walk, so a set m_Best is
    // enough to make m_BestScore valid.
    if (m_Best && m_BestScore < score) return true;
    m_Best = c;
    m_BestScore = unit_combat_targets_detail::ClampScore(score);
    return true;
}

// ---- the searches ----

CZRScriptObj* CZRUnit::FindTargetInSquadSight(const char* preferredClass) {
    const TUnitSquad* squad = Squad != 0 ? GetWorld().Ports().unitServices.Get().GetObjSquad(this) : nullptr;
    // A held unit may use its squad's list only with the flag set. Once this branch is taken its
    // result is final: an empty list gives null and does not fall back to the circle walk.
    if (squad && (!InHolder() || (squad->flags & unit_combat_targets_detail::kSquadInHolderFlag))) {
        TargetChooser chooser(this, false, preferredClass);
        // The whole list is looked at: a later candidate in range under 50 still replaces the best.
        for (uint16_t h : squad->enemies)
            if (CZRMapObj* o = h != 0xFFFF ? ResolveObjRef({h, 0}) : nullptr) chooser.Visit(o);
        // Raising the danger makes this target 40 points dearer for the next chooser, which
        // spreads attackers over several targets.
        if (chooser.UnitChosen())
            if (auto* u = ZrCast<CZRUnit>(chooser.Best())) u->AddDanger(1);
        return chooser.Best();
    }
    if (InHolder()) return nullptr;
    CZRUnit* hero = GetHero();
    // With a hero the circle lies around the hero and uses the hero's sight, while the scoring
    // still starts from this unit.
    CZRScriptObj* centre = hero ? static_cast<CZRScriptObj*>(hero) : this;
    TargetChooser chooser(this, false, preferredClass);
    WalkObjectGridCircle(centre->x, centre->y, centre->sight, chooser);
    if (auto* u = ZrCast<CZRUnit>(chooser.Best())) u->AddDanger(1);
    return chooser.Best();
}

CZRScriptObj* FindTargetAround(CZRUnit* unit, int32_t x, int32_t y, int32_t radius, bool rangeCheck) {
    if (!unit || unit->IsDead()) return nullptr;
    // An x of -1 stands for the unit's own position, and y is then ignored.
    if (x == -1) {
        x = unit->x;
        y = unit->y;
    }
    const CZRScriptClass* cls = unit->GetScriptClass();
    // Heirs of Ranged search their whole sight whatever radius is passed; for others a radius
    // below 1 means the same.
    if (radius < 1 || (cls && cls->IsHeirOf("Ranged"))) radius = unit->sight;
    if (unit->InHolder()) return nullptr;
    TargetChooser chooser(unit, rangeCheck, nullptr);
    WalkObjectGridCircle(x, y, radius, chooser);
    if (chooser.UnitChosen())
        if (auto* u = ZrCast<CZRUnit>(chooser.Best())) u->AddDanger(1);
    return chooser.Best();
}

CZRScriptObj* FindTrainingTarget(CZRUnit* unit) {
    if (!unit || !unit->IsOnMap()) return nullptr;
    TrainingTargetChooser chooser(unit);
    WalkObjectGridCircle(unit->x, unit->y, unit->sight, chooser);
    if (auto* u = ZrCast<CZRUnit>(chooser.Best())) u->AddDanger(1);
    return chooser.Best();
}

bool EnemiesInSight(CZRUnit* unit) {
    if (!unit || unit->IsDead() || unit->InHolder()) return false;
    // The chooser is built just for its filter; nothing is scored and no danger is added.
    TargetChooser chooser(unit, false, nullptr);
    bool found = false;
    WalkObjectGridCircle(unit->x, unit->y, unit->sight, chooser.Filter(), [&](CZRMapObj* o) {
        auto* c = (o->dwFlags & kMapObjUnit) ? ZrCast<CZRUnit>(o) : nullptr;
        // Each visit overwrites found, which works because the walk stops at the first hit. A unit
        // with maxattack below 2 does not count as an enemy here.
        found = c && !c->IsDead() && c->maxattack >= 2 && unit->IsValidTarget(c);
        return !found;
    });
    return found;
}
