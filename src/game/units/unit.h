// unit.h -- CZRUnit, the base of every object that walks: soldiers, workers, heroes, druids,
// ghosts, flying units, ships and wagons.
//
// On top of the script object a unit carries its path (owned; null while it stands), its hero
// and holder (by handle), food, experience and level, the damage magic it suffers, the danger
// it senses, its computer-player squad, a user name and icon, and a word of unit flags (below).
// Its fighting values are recomputed from its class, level, formation, personal bonus and items
// by RecalcStats (unit_stats.cpp); the experience table is experience.h.
//
// Walking: while the action state is 3, every end of a walk animation asks the path for the next
// point and the step time (GetStepDuration), walks there over that time (or waits in place when
// the point is the unit's own position) and tells the path the step was taken. When the path has
// no step left, a script waiting for the end of the path (unit flag 0x10000) is woken; otherwise
// the path is dropped. GetStepDuration is the one step time of a unit: the path objects and the
// formation's pacing use it too (GetStepTime). A unit that cannot walk (a class speed or a walk
// step below 1) has a step time of 0 and takes no path.
//
// Hero and holder are looked up by handle at every use (unit_links.h), so a stale handle finds
// nothing and does nothing. Saved form: section "Unit" (Persist), class id 16.
#pragma once

#include "game/objects/script_obj.h"
#include "game/units/unit_links.h"

#include <cstdint>
#include <memory>
#include <string>

class CZRPath;
struct TSharedBitmap;

// Bits of the unit flags word (dwUnitFlags). Bits 0-15 are the class's specialities.
enum : uint32_t {
    kUnitSpecialityMask = 0xFFFFu,
    kUnitFreedom = 0x1000u,            // speciality "freedom"
    kUnitWaitsForPath = 0x10000u,      // the behaviour script sleeps until the path ends
    kUnitEats = 0x20000u,              // the unit is fed (needs food)
    kUnitHidesHealthNearGoal = 0x100000u,
    kUnitEntering = 0x100000u,         // walking into a building (the same bit: health hidden near the goal)
    kUnitIsWolf = 0x200000u,           // the class descends from "Wolf"
    kUnitNoAnimSoundCap = 0x400000u,   // PlayAnimSound does not cap the animation records
    kUnitCommanded = 0x80000u,         // the unit got a player's command
    kUnitNotForAI = 0x800000u,         // the computer player leaves the unit out of its lists; not selectable
    kUnitMinimap = 0x4000000u,         // the minimap flag scripts set
    kUnitNoTransparentDraw = 0x2000000u,
    kUnitClearedAtScriptEnd = 0x100000u | 0x10000u,
    kUnitClearedAtCreation = 0x380000u,
};

// Object flags that units set.
enum : uint32_t {
    kMapObjMoving = 0x20000u,
    kMapObjCarriesFood = 0x20000000u,
};

// Action states of units beyond the script object's.
enum : int32_t {
    kActionWalk = 3,
    kActionIdleAnim = 4,
    kActionTaunt = 5,
};

// Game-time threads of units.
constexpr uint32_t kThreadFeed = 31;
constexpr uint32_t kThreadDamageMagic = 371;
constexpr uint32_t kDamageMagicTime = 500;
constexpr int32_t kMaxDanger = 6;

// 15-bit mark colours.
constexpr int32_t kMarkFollowed = 992;
constexpr int32_t kMarkArmy = 32736;
// The unit whose phrase a conversation window shows.
constexpr int32_t kMarkSpeaker = 0x03E0;

// The map object whose phrase a conversation window shows (0xFFFF: none): only the screen sets
// it, and it goes back to none when the game's conversation windows end.
uint16_t GetConversationSpeaker();
void SetConversationSpeaker(uint16_t handle);

class CZRUnit : public CZRScriptObj {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRUnit();
    CZRUnit(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRUnit() override;

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 4; }
    int OnScriptEnd(uint32_t slot, bool failed) override;
    void StartScripts() override;
    CZRMapObj* Clone() override;
    void CopyTo(CZRMapObj* other) override;
    void SetPos(TPoint p, bool invalidate, bool updateVisual) override;
    void RemoveFromMap() override;
    void OnAnimFinished() override;
    void PlayAnimSound() override;
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;
    void SetUserName(const char* name) override;
    std::string GetDisplayName() override;
    void Erase() override;
    void SetHealth(int32_t value) override;
    void SetPlayer(int32_t index) override;
    void OnAttacked(CZRScriptObj* attacker) override;
    void Die() override;
    void RecalcStats() override;
    TCombatant GetCombatant() override;

    // Detaches the unit from its hero, then queues the command (the base AddCommand).
    virtual int GiveCommand(CZRCmd* cmd, bool replace);
    virtual int32_t GetMarkColor();
    virtual int AttachHero(CZRUnit* hero);
    virtual int32_t GetLevel() { return Level; }
    // Sets the experience; with recalc the values and the level are recomputed (heroes add
    // their own handling).
    virtual void SetExperience(int32_t value, bool recalc);
    // The stroke of an attack (unit_combat.cpp): started when an animation ends while the
    // action is 2, carried out at the attack animation's action moment.
    virtual void StartAttackAnim();
    virtual void FinishAttack();
    virtual bool IsInFormation() { return FormationLink != nullptr; }
    virtual int32_t GetSacrifice() { return -1; }
    // A druid standing at a living sacrifice site: the feeding chain gives it no health. Every
    // other unit answers false.
    virtual bool IsDruidAtSacrifice() { return false; }
    // The unit's food search (thread 31, unit_food.cpp): a hungry unit takes a ration from a
    // friendly store, food wagon or unit around it.
    virtual void OnFeedThread();
    // Leaves the map for a while without dying: stops, drops its path, finishes its animation and
    // stands at the off-map point (it keeps its holder and can be placed again).
    void Disappear();
    // The object seen as an army leader; null for every unit that is not a hero.
    virtual IZRArmyLeader* AsArmyLeader() { return nullptr; }

    // Path: replaces (and deletes) the path; sets or clears the moving flag. A unit that cannot
    // walk takes no path (the new path is deleted).
    void SetPath(CZRPath* path);
    CZRPath* GetPath() const { return Path; }

    // Unit flags.
    uint32_t TestUnitFlags(uint32_t mask) const { return UnitFlags & mask; }
    uint32_t SetUnitFlags(uint32_t mask, bool set);
    void SetEats(bool on) { SetUnitFlags(kUnitEats, on); }
    bool NeedsFood() const { return (UnitFlags & kUnitEats) != 0; }
    uint32_t GetUnitFlags() const { return UnitFlags; }

    // Hero.
    void DetachHero();
    // The hero object (a unit answering AsArmyLeader), or null.
    CZRUnit* GetHero();
    uint16_t GetHeroHandle() const { return Hero; }
    // Points the unit at another hero handle without joining or leaving an army (the adventure's
    // party hands a hero's followers to the handle it travels under).
    void SetHeroHandle(uint16_t hero) { Hero = hero; }

    // Holder.
    uint16_t GetHolderHandle() const { return Holder; }
    void SetHolderHandle(uint16_t h) { Holder = h; }
    bool InHolder() const { return Holder != 0xFFFF; }
    // Takes the unit out of its holder (the holder forgets its handle).
    void LeaveHolder();
    // The holder operations (unit_holder_ops.cpp). EnterHolder leaves the current holder, asks
    // the new one to take the unit (refused: 0) and then parks the unit at the off-map point as
    // the holder's; it answers the holder's answer. ExitHolder takes the unit out of a garrison
    // toward (x, y): 0 when it stands outside, else the milliseconds it must still wait for its
    // turn (one unit leaves per exit interval).
    int EnterHolder(uint16_t holder, bool force);
    uint32_t ExitHolder(int32_t x, int32_t y);
    // The holder's ship (0xFFFF: none, or the unit is in a settlement's garrison or nowhere).
    uint16_t GetHolderShip() const;
    // Where the unit is for the rest of the game: its position outside a holder; inside one, the
    // holder's settlement's centre or the ship's position (the off-map point when neither is
    // known).
    TPoint GetPlace();
    // Both units stand in a formation and it is the same one.
    static bool SameFormation(const CZRUnit* unit, const CZRUnit* other);
    IZRFormationLink* GetFormationLink() const { return FormationLink.get(); }
    // Gives the unit its formation link (the formations' subsystem does).
    void SetFormationLink(std::unique_ptr<IZRFormationLink> link) { FormationLink = std::move(link); }

    // Danger: decays by one for every full 1024 ms since the last update, when read.
    int32_t GetDanger();
    void AddDanger(int32_t delta);

    // Step time: the walk animation's step, and that step x 1000 / class speed x 100 / speed
    // factor in milliseconds (0 when the unit cannot walk).
    int32_t GetWalkSpeed();
    uint32_t GetStepDuration();
    // The step and its time, for the path objects and the formation: the same step time.
    void GetStepTime(int32_t* step, uint32_t* time);
    bool CanWalk() { return GetStepDuration() != 0; }
    int32_t GetSpeedFactor() const { return SpeedFactor; }
    // Clamped to at least 1 percent.
    void SetSpeedFactor(int32_t percent);
    int32_t GetWalkAnim() const { return WalkAnim; }
    void SetWalkAnim(uint16_t anim) { WalkAnim = anim; }

    // Damage magic: thread 371 clears it 500 ms after it started.
    void StartDamageMagic();
    void OnDamageMagicEnd() { DamageMagic = 0xFFFF; }
    uint16_t GetDamageMagic() const { return DamageMagic; }
    void SetDamageMagic(uint16_t caster) { DamageMagic = caster; }

    // Experience (unit_stats.cpp).
    int32_t GetExperience() const { return Experience; }
    int32_t GetLevelFactor();
    void GainExperienceFromDamage(CZRScriptObj* target, int32_t damage);

    int32_t GetFood() const { return Food; }
    // Sets the food and the carries-food flag with it.
    void SetFood(int32_t food);
    int32_t GetRepairRate() const { return RepairRate; }
    const std::string& GetUserName() const { return UserName; }
    // The icon's name; empty when the unit has none.
    std::string GetIconName() const;
    void SetIcon(const char* name);
    // The unit's own portrait (its icon), or null.
    TSharedBitmap* GetPortrait() const { return Icon ? Icon->bitmap : nullptr; }

    // The script values and the computer player's fields: stored and saved, read by scripts.
    int32_t Speed = 0;
    int32_t Energy = 100;
    int32_t User = 0;
    int32_t ForceIdleAnim = 0;
    uint16_t Squad = 0;
    uint16_t ShipToBoard = 0xFFFF;
    uint16_t Target = 0xFFFF;
    int32_t Attacks = 0;
    int32_t LastAttack = 0;
    int32_t FirstPathFail = -1;

    // ---- Fighting (unit_combat.cpp) ----
    // The attack and idle natives do not write into the script's stack from outside: the call
    // that waits is recorded here under a token (also kept in the native's state word), the
    // stroke or the idle time writes its outcome here, and the waiting thread is resumed only
    // when slot 0 is suspended in that very call. The native then takes its result itself.
    enum TCombatCallKind : int32_t { kCombatCallNone = 0, kCombatCallAttack = 1, kCombatCallIdle = 2 };
    // Opens a call (any earlier one is forgotten) and answers its token (never 0).
    uint32_t BeginCombatCall(int32_t kind);
    uint32_t GetCombatCall() const { return CombatCall; }
    int32_t GetCombatState() const { return CombatState; }
    // The result of the call with that token: -1 while it is still pending or when the token is
    // not the unit's call; else 0 or 1, and the call is closed.
    int32_t TakeCombatResult(uint32_t token);
    void DropCombatCall();
    // One stroke at the target: melee damage, statistics and experience, or a projectile.
    // False when the target is no valid target or stands more than 150 beyond the range.
    bool Hit(CZRScriptObj* target);
    // A new target clears the count of strokes against the old one.
    void SetTarget(uint16_t handle);
    // The idle or taunt step (action 4 or 5): plays or waits out the time left.
    void PlayIdleOrTaunt();
    void SetIdleTimeLeft(int32_t ms) { IdleLeft = ms; }
    int32_t GetIdleTimeLeft() const { return IdleLeft; }
    // The squad's enemies, or the circle of the hero's or the unit's sight (unit_combat_targets.cpp).
    CZRScriptObj* FindTargetInSquadSight(const char* preferredClass);
    // The fields above in the saved form, behind the unit's properties.
    void PersistCombat(CZRPersistStream& stream);

protected:
    // The movement natives (unit_movement.cpp) work on the action state and the walk directly.
    friend class CZRUnitMoveOps;

    struct TIcon {
        std::string name;
        TSharedBitmap* bitmap = nullptr;
        ~TIcon();
    };

    void InitUnitFromClass();
    void TakeNextStep();
    void DecayDanger();
    bool IsMilitary() const;
    // True for the unit kinds that count as priests in the statistics (druids).
    virtual bool IsPriest() const { return false; }
    TUnitStatsRecord* OwnerStats();
    uint32_t Now() const;

    CZRPath* Path = nullptr;
    std::string UserName;
    uint16_t DamageMagic = 0xFFFF;
    uint16_t Holder = 0xFFFF;
    int32_t SpeedFactor = 100;
    int32_t RepairRate = 0;
    int32_t Food = 0;
    uint16_t Hero = 0xFFFF;
    int32_t Experience = 0;
    int32_t Level = 1;
    std::unique_ptr<TIcon> Icon;
    uint32_t UnitFlags = 0;
    int32_t Danger = 0;
    int32_t LastDangerTime = 0;
    uint16_t WalkAnim = 0;
    std::unique_ptr<IZRFormationLink> FormationLink;

    // ---- Fighting state (unit_combat.cpp) ----
    void CompleteCombatCall(int32_t result);
    uint32_t CombatCall = 0;     // token of the waiting call; 0: none
    int32_t CombatKind = kCombatCallNone;
    int32_t CombatState = 0;     // attack: 0 stroke pending, 1 delivered, 2 missed or target gone
    int32_t CombatResult = -1;   // -1 pending, else the call's result
    uint32_t CombatSeq = 0;      // tokens handed out so far
    int32_t IdleLeft = 0;        // idle or taunt: milliseconds left to play
};

// Clears the damage magic of every unit on the current map whose damage magic is the caster.
void ClearDamageMagic(uint16_t caster);

// The unit with that handle, or null.
CZRUnit* FindUnit(uint16_t handle);

// Checks the motion of a unit class when the classes load: a speed below 1 cannot walk, and is
// logged. Answers whether the class can walk.
bool CheckUnitClassMotion(const CZRScriptClass* cls);

// The unit subsystem's registration function: class id 16.
class CZRClassRegistry;
void RegisterUnitClasses(CZRClassRegistry& registry);
