/*
 * Ties a unit to an army list, a formation and a log that it owns, and keeps them in step through
 * its life. The constructor that takes a class makes all three, Activate renews the log and
 * formation, and RemoveFromMap drops those two. A load leaves the formation null until
 * AdoptFormation supplies it, so the methods that use it test the pointer first. Army units are
 * kept as handles and looked up at each use, since a unit may be gone by then. A repeating thread
 * runs UpdateArmy, which feeds pooled experience into SetExperience and refreshes the units'
 * stats.
 */
#include "game/units/hero.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/map/map.h"
#include "game/movement/formation.h"
#include "game/movement/formation_types.h"
#include "game/movement/path_retry.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/experience.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

ZR_IMPLEMENT_CLASS(CZRHero, CZRUnit, "CZRHero")

namespace hero_detail {

bool g_FormationLog = false;
std::string g_LogFolder;

// An unset class value counts as 0, so the marker number never enters the arithmetic or the army
// limit.
int32_t ClassValue(int32_t v) { return v == kUnsetInt ? 0 : v; }

}  // namespace hero_detail

void SetFormationLog(bool on) { hero_detail::g_FormationLog = on; }
bool GetFormationLog() { return hero_detail::g_FormationLog; }
void SetHeroLogFolder(const std::string& folder) { hero_detail::g_LogFolder = folder; }

// Handle 12 with class "Ice Lord/2" gives "12(Ice_Lord_2).log.txt". A class name longer than 64
// characters is cut, so two long names may share their text, but the handle in front still tells
// the files apart.
std::string HeroLogFileName(uint32_t handle, const std::string& className) {
    std::string safe;
    for (char c : className) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        safe += ok ? c : '_';
    }
    char name[64 + 8];
    std::snprintf(name, sizeof name, "%u(", handle);
    std::string file = name + safe.substr(0, 64) + ").log.txt";
    const std::string& folder = hero_detail::g_LogFolder;
    return folder.empty() ? file : folder + "/" + file;
}

int32_t GetExpFromArmyDivider() {
    TZRGameValues& values = GetWorld().Values();
    if (!values.expDividerRead && values.expFromArmyDivider == -1) {
        // Set before the load, so a missing or unreadable file is tried once and not again for
        // each hero. The value then stays -1, which UpdateArmy takes as no conversion.
        values.expDividerRead = true;
        ErrName err = nullptr;
        const std::shared_ptr<const CHashIni> ini = LoadSharedIni("data/zrConst.ini", &err);
        if (!err) ini->GetInt("GamePlay", "ExpFromArmyDivider", &values.expFromArmyDivider);
    }
    return values.expFromArmyDivider;
}

void SetExpFromArmyDivider(int32_t value) {
    GetWorld().Values().expFromArmyDivider = value;
    GetWorld().Values().expDividerRead = true;
}

void ResetExpFromArmyDivider() {
    GetWorld().Values().expFromArmyDivider = -1;
    GetWorld().Values().expDividerRead = false;
}

// ---- construction ----

CZRHero::CZRHero() {
    AllocThreadSlots();
    Army = NewObjList();
    if (Army) Army->SetOwned(true);
}

CZRHero::CZRHero(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRUnit(scriptClass, mostDerived, scheduler) {
    AllocThreadSlots();
    Army = NewObjList();
    if (Army) Army->SetOwned(true);
    MaxArmy = scriptClass ? hero_detail::ClassValue(scriptClass->m_max_army) : 0;
    // Called for its side effect: the divider is read now if no hero has caused the read yet.
    GetExpFromArmyDivider();
    OpenLog();
    NewFormation();
    SetMapFlags(kMapObjUnit | kMapObjHero);
}

CZRHero::~CZRHero() {
    // The hero's own path may follow the formation: it goes first.
    SetPath(nullptr);
    delete Formation;
    Formation = nullptr;
    Log.reset();
    if (Army) {
        // Script values that still hold the list keep it until their last reference goes.
        if (Army->GetRefCount() > 0) Army->SetOwned(false);
        else delete Army;
        Army = nullptr;
    }
}

// Replaces the log the hero had. The switch is copied into the log here, so a later
// SetFormationLog does not reach a log that is already open.
void CZRHero::OpenLog() {
    const CZRScriptClass* c = GetScriptClass();
    Log = std::make_unique<CDebugLog>(HeroLogFileName(m_Handle, c ? c->GetName() : std::string()).c_str());
    Log->SetEnabled(GetFormationLog());
}

void CZRHero::NewFormation() {
    delete Formation;
    // Null while the new formation is built, because its constructor receives this hero and must
    // not find the deleted one through it.
    Formation = nullptr;
    CZRFCRegistry* reg = GetFormationRegistry();
    Formation = new CZRFormObj(this, reg ? reg->GetDefaultName() : std::string(), 0, 0);
}

void CZRHero::AdoptFormation(CZRFormObj* formation) {
    // Adopting the formation already held must do nothing, or the delete below would destroy the
    // one in use. For another formation the pointer changes first, so the hero never points at a
    // deleted one.
    if (Formation == formation) return;
    CZRFormObj* old = Formation;
    Formation = formation;
    delete old;
}

void CZRHero::Activate() {
    OpenLog();
    Schedule(kThreadHeroArmy, kHeroArmyFirstDelay);
    SetFormationLink(nullptr);
    NewFormation();
}

// ---- saved form ----

void CZRHero::Persist(CZRPersistStream& stream) {
    // The order of these calls is the layout of the saved form, so a change to it breaks existing
    // saves. Saving ends at the IsLoading test; what follows rebuilds the parts that are not
    // stored in this section.
    CZRUnit::Persist(stream);
    CZRPersistSection section(stream, "Hero");
    stream.PersistInt(MaxArmy, "maxarmy");
    stream.PersistInt(LastArmyExpBonus, "lastarmyexpbonus");
    stream.PersistInt(ArmyExpGained, "armyexpgained");
    stream.PersistInt(LastAttackTime, "lastattack");
    stream.PersistHandle(LastAttacker, "lastattacker");
    if (!Army) throw CZRPersistException(ERR_ALLOCFAIL);
    stream.PersistEmbedded(*Army, "army");
    if (!stream.IsLoading) return;
    Army->SetOwned(true);
    GetExpFromArmyDivider();
    OpenLog();
    // The formation comes back with the list of formations and hands itself over.
    delete Formation;
    Formation = nullptr;
    SetMapFlags(kMapObjUnit | kMapObjHero);
}

// ---- life ----

void CZRHero::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadHeroArmy) {
        UpdateArmy();
        // The thread entry is set up anew after the update, so the next interval counts from this
        // round.
        Schedule(kThreadHeroArmy, kHeroArmyInterval);
        return;
    }
    CZRUnit::OnThread(entry);
}

void CZRHero::StartScripts() {
    CZRUnit::StartScripts();
    Schedule(kThreadHeroArmy, kHeroArmyFirstDelay);
}

// Walks the live list, because DetachHero may take the handle out. With 5, 7, 9 in the list,
// removing 5 moves 7 to index 0, so i must stay; it advances when the same handle is still there,
// which also keeps the loop from running forever.
void CZRHero::DetachAll() {
    if (!Army) return;
    auto& handles = Army->Handles();
    size_t i = 0;
    while (i < handles.size()) {
        const uint16_t h = handles[i];
        CZRUnit* u = FindUnit(h);
        if (u && u->GetHeroHandle() == m_Handle) {
            u->DetachHero();
            if (i < handles.size() && handles[i] == h) ++i;  // not taken out: step over it
        } else {
            ++i;
        }
    }
}

void CZRHero::RemoveFromMap() {
    // The army goes first, while the formation still exists for OnArmyLeft to use. The path goes
    // before the formation because it may follow it.
    DetachAll();
    SetPath(nullptr);
    delete Formation;
    Formation = nullptr;
    Log.reset();
    CZRUnit::RemoveFromMap();
}

void CZRHero::Erase() {
    if (GetDeferredErase() != this) DetachAll();
    CZRUnit::Erase();
}

void CZRHero::Die() {
    DetachAll();
    CZRUnit::Die();
}

void CZRHero::SetExperience(int32_t value, bool recalc) {
    // Taken before the base call changes Experience. The notification depends on the group of five
    // levels: 9 to 10 goes from group 1 to 2 and is shown, 11 to 14 stays in group 2 and is not. A
    // jump from 4 to 11 gives one message, for 11.
    const int32_t before = LevelFromExperience(Experience);
    CZRUnit::SetExperience(value, recalc);
    if (!recalc || before / 5 == LevelFromExperience(Experience) / 5) return;
    if (PlayerIndex != GetWorld().State().localPlayer || GetLevel() <= 4) return;
    const std::string name = GetDisplayName();
    char text[256];
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    if (table) table->Translatef(text, sizeof text, "Your hero %s1 has reached level %d2", {name, GetLevel()});
    else std::snprintf(text, sizeof text, "Your hero %s has reached level %d", name.c_str(), GetLevel());
    ShowNotification("hero level up", text, x, y);
}

void CZRHero::UpdateArmy() {
    const int32_t divider = GetExpFromArmyDivider();
    // A divider that is missing (-1) or not positive converts nothing.
    if (divider > 0 && ArmyExpGained >= divider) {
        // With a divider of 20 and a pool of 47 the hero gains 2 points and 7 stay in the pool for
        // a later round.
        SetExperience(Experience + ArmyExpGained / divider, true);
        ArmyExpGained %= divider;
    }
    const int32_t gain = ScriptClass ? hero_detail::ClassValue(ScriptClass->m_heroarmyexpgain) : 0;
    // If the level stands for 1500 experience and gain is 10, the bonus is 150 + 2 = 152. The
    // product is formed in 64 bits, since it can exceed 32 bits before the division.
    const int64_t bonus = static_cast<int64_t>(ExperienceForLevel(GetLevel())) * gain / 100 + 2;
    const auto b = static_cast<int32_t>(std::clamp<int64_t>(bonus, INT32_MIN, INT32_MAX));
    // Recalculating a whole army is left out when the bonus has not changed.
    if (b == LastArmyExpBonus) return;
    LastArmyExpBonus = b;
    if (!Army) return;
    // A copy, so that a change to the army during RecalcStats cannot upset the loop.
    const std::deque<uint16_t> handles = Army->Handles();
    for (uint16_t h : handles)
        if (CZRUnit* u = FindUnit(h)) u->RecalcStats();
}

// ---- the army ----

bool CZRHero::IsArmyFull() { return !Army || static_cast<int64_t>(Army->Handles().size()) >= MaxArmy; }
bool CZRHero::HasArmyMember(uint16_t unit) { return Army && Army->Contains(unit); }
// The size limit is not tested here; IsArmyFull answers that question separately.
void CZRHero::AddArmyMember(uint16_t unit) {
    if (Army) Army->AddUnique(unit);
}
void CZRHero::RemoveArmyMember(uint16_t unit) {
    if (Army) Army->RemoveFirst(unit);
}

void CZRHero::OnArmyJoined(CZRUnit* unit) {
    if (Formation) Formation->AddUnit(unit);
    if (unit) GetWorld().Ports().ui.Get().NotifyArmyChanged(this, unit, true);
}

void CZRHero::OnArmyLeft(CZRUnit* unit) {
    if (Formation) Formation->RemoveUnit(unit);
    if (unit) GetWorld().Ports().ui.Get().NotifyArmyChanged(this, unit, false);
}

void CZRHero::NoteArmyMemberAttacked(uint16_t unit, uint32_t time) {
    LastAttackTime = static_cast<int32_t>(time);
    LastAttacker = unit;
}

// On false, out is left as it was, so the caller must test the answer before reading it.
bool CZRHero::GetFormationBonus(TFormationBonus* out) {
    const CZRFormationClass* type = Formation ? Formation->GetType() : nullptr;
    if (!type) return false;
    out->attack = type->bonusAttack;
    out->defenceSlash = type->bonusDefenceSlash;
    out->defencePierce = type->bonusDefencePierce;
    out->range = type->bonusRange;
    return true;
}

void CZRHero::DebugLog(const char* text) {
    if (Log && Log->IsEnabled()) Log->Printf("%s", text);
}

// Any path of the hero itself counts, but a unit's path counts only if it is of the formation
// kind: a unit walking on its own business does not mean that the army is marching.
bool CZRHero::FormationHasPath() {
    if (GetPath()) return true;
    if (!Army) return false;
    for (uint16_t h : Army->Handles()) {
        CZRUnit* u = FindUnit(h);
        auto* path = u ? ZrCast<CZRPathRetry>(u->GetPath()) : nullptr;
        if (path && path->GetKind() == CZRPathRetry::kKindFormation) return true;
    }
    return false;
}

// ---- the random hero class ----

std::string PickRandomHeroClass(const char* base, int32_t player) {
    // The name test below skips map entries filed under a name other than the class's own, so a
    // class cannot enter the list twice and gain a better chance.
    CZRSCRegistry* reg = GetSCRegistry();
    std::vector<CZRScriptClass*> candidates;
    if (reg)
        for (const auto& [name, cls] : reg->GetClassMap())
            if (cls && name == cls->GetName() && cls->IsHeirOf(base ? base : "")) candidates.push_back(cls);
    if (candidates.empty()) return std::string();
    // Classes the player already leads: heroes on the map and in its settlements' garrisons,
    // walked in handle order.
    std::vector<const CZRScriptClass*> used;
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
        auto* hero = ZrCast<CZRHero>(ResolveObjRef({static_cast<uint16_t>(h), 0}));
        // Script player numbers start at 1 and GetPlayer at 0, so player 3 matches index 2.
        if (!hero || hero->GetPlayer() != player - 1) continue;
        // A hero inside a holder counts when no ship handle is set; heroes aboard ships do not
        // make their class used.
        if (hero->IsOnMap() || (hero->InHolder() && hero->GetHolderShip() == 0xFFFF)) used.push_back(hero->GetScriptClass());
    }
    std::vector<CZRScriptClass*> free, drawable;
    for (CZRScriptClass* c : candidates) {
        if (!c->HasEntity()) continue;
        drawable.push_back(c);
        if (std::find(used.begin(), used.end(), c) == used.end()) free.push_back(c);
    }
    // Every candidate taken: any with an entity. None with an entity: nothing (one pass only).
    const std::vector<CZRScriptClass*>& pool = free.empty() ? drawable : free;
    // Leaving before the draw means that an empty result does not advance the synchronised
    // generator.
    if (pool.empty()) return std::string();
    const int32_t last = static_cast<int32_t>(pool.size()) - 1;
    const int32_t i = std::clamp(GetWorld().State().syncRandom.Random(0, last), 0, last);
    return pool[static_cast<size_t>(i)]->GetName();
}

// The factory uses the default constructor, and Persist fills the hero afterwards. A failed
// allocation gives null instead of an exception.
void RegisterHeroClass(CZRClassRegistry& registry) {
    registry.Register(21, CZRHero::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRHero); });
}
