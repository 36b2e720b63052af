/*
 * Lets a druid's scripts look for units to heal, to learn from or to teach, and keeps the handles
 * of its site, its stone circle and its last attacker. A script call pops its arguments and the
 * druid from the stack, runs a member function and, where it has a result, pushes a unit's handle
 * or the null handle. Healing scores the candidates within sight and takes the lowest score, while
 * the other searches stop at the first unit that passes. The links are bare 16-bit handles, so
 * whoever uses one has to resolve it and expect nothing back.
 */
#include "game/units/druid.h"

#include "engine/core/hash_ini.h"
#include "game/map/map.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/ghost.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <iterator>
#include <new>

ZR_IMPLEMENT_CLASS(CZRDruid, CZRUnit, "CZRDruid")

namespace druid_detail {

constexpr int32_t kDefaultHealAmount = 10;
constexpr int32_t kHealedEnoughScore = 1000;

const TPlayerRecord* PlayerRecord(int32_t player) {
    return player >= 0 && player < kPlayerCount ? &GetWorld().State().players[player] : nullptr;
}

bool IsShip(const CZRUnit* u) {
    const CZRScriptClass* c = u->GetScriptClass();
    return c && c->GetCppClass() == "CZRShip";
}

struct TLearnSearch {
    CZRDruid* druid;
    int32_t mode;
};

// Used by the search callback and again on the final result, so both apply one rule. The
// comparisons are strict and the halving drops the remainder: a druid with 1000 experience teaches
// units below 500, one with 5 teaches units below 2.
bool AcceptsForLearning(CZRMapObj* o, const TLearnSearch& s) {
    auto* u = ZrCast<CZRUnit>(o);
    if (!u || !(u->dwFlags & kMapObjUnit) || u->IsDead()) return false;
    if (IsEnemy(s.druid->GetCombatant(), u->GetCombatant())) return false;
    if (s.mode == 2) {
        const CZRScriptClass* c = u->GetScriptClass();
        return c && c->IsHeirOf("Military") && u->GetExperience() < s.druid->GetExperience() / 2;
    }
    return u->GetExperience() > s.druid->GetExperience();
}

// Stops at the first accepted unit, so the order in which the search visits objects decides
// between several that qualify, not their experience.
uint32_t CompareForLearning(CZRMapObj* o, CZRMapObj*, void* user) {
    return AcceptsForLearning(o, *static_cast<TLearnSearch*>(user)) ? kFindBestStop : 0;
}

}  // namespace druid_detail

int32_t GetHealAmount() {
    int32_t value = druid_detail::kDefaultHealAmount;
    CHashIni ini(32, 128);
    if (ini.Load("data/zrConst.ini") == nullptr) ini.GetInt("GamePlay", "HealAmount", &value);
    return value;
}

CZRDruid::CZRDruid() = default;

CZRDruid::CZRDruid(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRUnit(scriptClass, mostDerived, scheduler) {}

// The order of these calls is the saved layout, for saving and loading alike, so moving one
// misreads earlier saves. The section object stays open until the function returns and thereby
// encloses the unit's own data.
void CZRDruid::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Druid");
    stream.PersistHandle(SacrificeHandle, "sacrifice_handle");
    stream.PersistHandle(StonehengeHandle, "stonehenge_handle");
    stream.PersistHandle(LastAttacker, "last_attacker");
    CZRUnit::Persist(stream);
}

CZRMapObj* CZRDruid::Clone() {
    auto* d = new CZRDruid(ScriptClass, 1, GetScheduler());
    d->StartScripts();
    CopyTo(d);
    return d;
}

// A null attacker resets the link to none. CZRUnit::OnAttacked is not called, and calling it would
// bring back the unit's reactions.
void CZRDruid::OnAttacked(CZRScriptObj* attacker) {
    LastAttacker = attacker ? static_cast<uint16_t>(attacker->GetHandle()) : uint16_t{0xFFFF};
}

bool CZRDruid::IsCmdEnabled(uint32_t id) {
    // Casting a global spell takes the druid out of its player's hands.
    if (Method == "globalspell") return false;
    return CZRUnit::IsCmdEnabled(id);
}

bool CZRDruid::IsDruidAtSacrifice() {
    return SacrificeHandle != 0xFFFF && ResolveObjRef({SacrificeHandle, 0}) != nullptr;
}

CZRUnit* CZRDruid::FindUnitToHelp(int32_t mode) {
    if (mode == 1) return FindUnitToHeal();
    CZRMap* map = GetCurrentMap();
    if (!map) return nullptr;
    druid_detail::TLearnSearch search{this, mode};
    CZRMapObj* found = map->FindBestObjInCircle(GetPos(), sight, 0xFFFFFFFFu, druid_detail::CompareForLearning, &search,
                                                PlayerIndex);
    // The search hands back its first object when nothing was accepted: test it again.
    return found && druid_detail::AcceptsForLearning(found, search) ? ZrCast<CZRUnit>(found) : nullptr;
}

// Lower scores win, and the strict comparison keeps the unit visited first on a tie. The callback
// returns false on each path, so the enumeration runs through the whole circle.
CZRUnit* CZRDruid::FindUnitToHeal() {
    CZRMap* map = GetCurrentMap();
    const TPlayerRecord* player = druid_detail::PlayerRecord(PlayerIndex);
    if (!map || !player) return nullptr;
    // With level 1 and a heal amount of 10 this is 11: a unit missing 10 health gets the flat
    // score, one missing 11 is rated by distance and health. The 64-bit sum cannot overflow.
    const int64_t need = static_cast<int64_t>(GetLevel()) + GetHealAmount();
    // Objects of the players that are not the druid's enemies; hidden ones only when seen.
    const uint32_t flagsMask = player->enemyMask ^ 0xFFFFu;
    const uint32_t seen = player->sightMask;
    const TCombatant self = GetCombatant();
    CZRUnit* best = nullptr;
    uint32_t bestScore = UINT32_MAX;
    const TPoint at = GetPos();
    map->GetObjGrid().EnumInCircle(at.x, at.y, sight, flagsMask, [&](CZRGridObj* g) {
        if ((g->dwFlags & kMapObjHidden) && (g->dwFlags & 0xFFFFu & seen) == 0) return false;
        auto* u = ZrCast<CZRUnit>(CZRMapObj::FromGrid(g));
        if (!u || !(u->dwFlags & kMapObjUnit) || u->IsDead() || u->health >= u->maxhealth || u == this) return false;
        if (auto* other = ZrCast<CZRDruid>(u); other && other->SacrificeHandle != 0xFFFF) return false;
        if (druid_detail::IsShip(u)) return false;
        uint32_t score;
        if (static_cast<int64_t>(u->maxhealth) - u->health < need) {
            score = druid_detail::kHealedEnoughScore;
        } else {
            // Distance inside the druid's range costs nothing. With range 50, a unit at distance
            // 90 with 45 of 150 health scores 40 + 90 = 130.
            const int64_t beyond = std::max<int64_t>(0, static_cast<int64_t>(::DistTo(self, u->GetCombatant())) - range);
            const int64_t share = u->maxhealth > 0 ? static_cast<int64_t>(u->health) * 300 / u->maxhealth : 0;
            // The cap stays one below the starting bestScore, so a qualifying unit is picked
            // however far away it is.
            score = static_cast<uint32_t>(std::min<int64_t>(beyond + share, UINT32_MAX - 1));
        }
        if (score < bestScore) {
            bestScore = score;
            best = u;
        }
        return false;
    });
    return best;
}

// ---- the Druid natives ----

namespace druid_natives_detail {

// Expects the druid on top of the stack, so natives pop their other arguments first. After the
// report the caller gets null and still has to push a result if the script expects one.
CZRDruid* PopDruid(CScriptStack& st, const char* fn) {
    auto* d = ZrCast<CZRDruid>(ResolveObjRef(st.PopRef()));
    if (!d) ReportInvalidObject(fn);
    return d;
}

int FindUnit2HTL(CScriptStack& st, const ScriptOperand&) {
    const int32_t mode = st.PopI32();
    CZRDruid* d = PopDruid(st, "Druid::FindUnit2HTL");
    CZRUnit* u = d ? d->FindUnitToHelp(mode) : nullptr;
    PushObjValue(st, u ? static_cast<uint16_t>(u->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int SetStonehenge(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef building = st.PopRef();
    if (CZRDruid* d = PopDruid(st, "Druid::SetStonehenge")) d->SetStonehengeHandle(building.handle);
    return kNativeDone;
}

int GetJupiterAngerTarget(CScriptStack& st, const ScriptOperand&) {
    CZRDruid* d = PopDruid(st, "Druid::GetJupiterAngerTarget");
    CZRUnit* u = d ? FindUnit(d->GetLastAttacker()) : nullptr;
    PushObjValue(st, u ? static_cast<uint16_t>(u->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int SetJupiterAngerTarget(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef unit = st.PopRef();
    if (CZRDruid* d = PopDruid(st, "Druid::SetJupiterAngerTarget")) d->SetLastAttacker(unit.handle);
    return kNativeDone;
}

// Parameter types with the druid first, the reverse of the order in which the natives pop them.
// The counts in kRows must match these arrays.
const uint16_t kDI[] = {kTypeDruid, kTypeInt};
const uint16_t kDB[] = {kTypeDruid, kTypeBuilding};
const uint16_t kD[] = {kTypeDruid};
const uint16_t kDU[] = {kTypeDruid, kTypeUnit};

// Registration order, frozen: compiled code calls natives by index.
const TModuleNative kRows[] = {
    {FindUnit2HTL, "Druid::FindUnit2HTL", kTypeUnit, 2, kDI},
    {SetStonehenge, "Druid::SetStonehenge", 0, 2, kDB},
    {GetJupiterAngerTarget, "Druid::GetJupiterAngerTarget", kTypeUnit, 1, kD},
    {SetJupiterAngerTarget, "Druid::SetJupiterAngerTarget", 0, 2, kDU},
};

}  // namespace druid_natives_detail

uint32_t RegisterDruidScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterDruidScriptFunctions", druid_natives_detail::kRows);
    return 0;
}

std::vector<const char*> DruidNativeNames() {
    return ModuleNativeNames(druid_natives_detail::kRows);
}

void RegisterDruidClasses(CZRClassRegistry& registry) {
    // The ids are written into saves, where they choose the factory on loading, so they must not
    // change. The default constructor leaves a blank object for Persist to fill.
    registry.Register(41, CZRDruid::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRDruid); });
    registry.Register(60, CZRGhost::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRGhost); });
}
