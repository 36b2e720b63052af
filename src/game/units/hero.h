// hero.h -- CZRHero, the unit that leads an army.
//
// A hero keeps the handles of its army's units in joining order (an owned object list that
// scripts see through Hero::army), the size limit of its class's max_army, one formation
// (formation.h) in which the army marches, a debug log of its own and the army's experience
// pool: the kill rewards its units earn gather there, and every 1013 ms (game-time thread 28) each
// full ExpFromArmyDivider of it becomes one point of the hero's own experience. The same update
// passes the hero's level on to its units as an experience bonus (heroarmyexpgain percent of the
// experience of its level, plus 2). A hero never joins another hero's army.
//
// The debug log "<handle>(<class>).log.txt" is written only while the "FormationLog" switch of
// Config.ini is on; the class name is reduced to letters, digits, '_' and '-' and the file goes
// to the log folder the program set (hero_log_folder), so data never chooses where it is written.
//
// Saved form: class id 21, the unit's form, then section "Hero". The formation is saved with the
// list of formations (PersistFormations) and hands itself back to its hero when it loads.
#pragma once

#include "engine/core/debug_log.h"
#include "game/units/unit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZRFormObj;
class ObjList;
class CScriptEngine;

constexpr uint32_t kThreadHeroArmy = 28;
constexpr uint32_t kHeroArmyFirstDelay = 1011;
constexpr uint32_t kHeroArmyInterval = 1013;

// The "FormationLog" switch and the folder of the heroes' logs (empty: the current folder).
void SetFormationLog(bool on);
bool GetFormationLog();
void SetHeroLogFolder(const std::string& folder);
// "<handle>(<class>).log.txt" under the folder, the class name reduced to [A-Za-z0-9_-].
std::string HeroLogFileName(uint32_t handle, const std::string& className);

// The GamePlay value ExpFromArmyDivider: read once from "data/zrConst.ini" (-1 when missing).
int32_t GetExpFromArmyDivider();
// Replaces the kept value (tests), or forgets it so that the next hero reads the file again.
void SetExpFromArmyDivider(int32_t value);
void ResetExpFromArmyDivider();

class CZRHero : public CZRUnit, public IZRArmyLeader {
    ZR_DECLARE_CLASS()
public:
    CZRHero();
    CZRHero(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRHero() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRUnit::GetMaxThreads() + 1; }
    void StartScripts() override;
    void RemoveFromMap() override;
    void Erase() override;
    void Die() override;
    int AttachHero(CZRUnit*) override { return 0; }
    void SetExperience(int32_t value, bool recalc) override;
    IZRArmyLeader* AsArmyLeader() override { return this; }

    // Placing the hero on the map: a new log and formation, and the army update.
    void Activate();

    // IZRArmyLeader.
    bool IsArmyFull() override;
    bool HasArmyMember(uint16_t unit) override;
    void AddArmyMember(uint16_t unit) override;
    void RemoveArmyMember(uint16_t unit) override;
    void OnArmyJoined(CZRUnit* unit) override;
    void OnArmyLeft(CZRUnit* unit) override;
    int32_t GetLastArmyExpBonus() override { return LastArmyExpBonus; }
    void NoteArmyMemberAttacked(uint16_t unit, uint32_t time) override;
    bool GetFormationBonus(TFormationBonus* out) override;
    void DebugLog(const char* text) override;
    bool FormationHasPath() override;
    void AddArmyExperience(int32_t reward) override { ArmyExpGained += reward; }
    void AdoptFormation(CZRFormObj* formation) override;

    // The walk starts at once (action 3; the next step follows when no animation runs).
    void StartWalking() {
        Action = kActionWalk;
        if (IsAnimIdle()) ScheduleAnimEnd(1);
    }
    // Detaches every army unit whose hero is this one.
    void DetachAll();
    // Game-time thread 28.
    void UpdateArmy();

    CZRFormObj* GetFormation() const { return Formation; }
    ObjList* GetArmy() const { return Army; }
    CDebugLog* GetLog() const { return Log.get(); }
    int32_t GetMaxArmy() const { return MaxArmy; }
    int32_t GetArmyExpGained() const { return ArmyExpGained; }
    int32_t GetLastAttackTime() const { return LastAttackTime; }
    uint16_t GetLastAttacker() const { return LastAttacker; }

    int32_t MaxArmy = 0;

private:
    void InitHero();
    void OpenLog();
    void NewFormation();

    ObjList* Army = nullptr;
    CZRFormObj* Formation = nullptr;
    std::unique_ptr<CDebugLog> Log;
    int32_t LastAttackTime = 0;
    uint16_t LastAttacker = 0xFFFF;
    int32_t LastArmyExpBonus = 15;
    int32_t ArmyExpGained = 0;
};

// GetRandomHeroClass: one class of the heirs of `base` (sorted by name) that has an entity for
// the season, preferring those the player (1..16) has no hero of; empty when none has an entity.
// Draws once from the synchronised generator when it picks.
std::string PickRandomHeroClass(const char* base, int32_t player);

// The module callback of the Hero natives (the eighth of the module list).
uint32_t RegisterHeroScriptFunctions(CScriptEngine& engine);
std::vector<const char*> HeroNativeNames();

// The units subsystem's registration of class id 21.
void RegisterHeroClass(CZRClassRegistry& registry);
