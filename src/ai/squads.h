// squads.h -- every player's army: its units split into squads, the groups the computer players
// move as one, and the rules that decide which squad a unit belongs to.
//
// Squad id: 16 bits, the player index (0..15) in bits 0-3 and the squad's index in its player's
// army in bits 4-15; 0 names no squad, so index 0 of an army is a placeholder that never takes
// units. An army hands out indexes 1..4095; past that NewSquad answers null (an index of 4096
// would wrap the id onto another squad). A unit keeps its squad's id in its "Squad" field.
//
// TZRSquad (class id 63) lives on the synchronised scheduler: while it has members its thread 40
// looks around every "SquadLookIvl" (section "GamePlay" of "data/zrConst.ini", 1000 ms when
// missing), at a phase of the interval its id sets, and lists the enemy units and buildings its
// members see. eval, the sum of its members' values, is 0 exactly when it is dead; a dead squad's
// slot is handed out again.
//
// CZRArmy (class id 61) sits in its player's record. It counts the player's units in and out
// once each: a unit carries a mark while it is counted (CivUnits / MilUnits, their values and the
// per-class counts), whatever squad it is in, so a unit that stays squadless is never counted
// twice.
//
// Everything here reads units through IZRSquadWorld (the game's units, or a table in tests).
// Distances are integer square roots of 64-bit squared distances; nothing reads the local player.
#pragma once

#include "engine/core/geometry.h"
#include "object/persistent.h"
#include "object/threadable.h"

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

class CZRPersistStream;
class CZRAI;

// Squad flags.
enum : uint16_t {
    kSquadNoOrders = 0x0001,  // formed by units with unit flag 0x40000: never given orders or commands
    kSquadCivil = 0x0004,     // its units are civil ("Peaceful" or "Animal")
    kSquadLocked = 0x0008,    // the AI itself is moving it
};

// Unit and object flags the squads read.
enum : uint32_t {
    kAIUnitFreedom = 0x1000u,
    kAIUnitFast = 0x400u,
    kAIUnitOwnSquad = 0x40000u,
    kAIUnitIgnored = 0x800000u,
    kAIObjTemplate = 0x8000000u,
    kAIObjHero = 0x1000000u,
};

constexpr uint32_t kSquadLookThread = 40;
constexpr uint16_t kMaxSquadIndex = 4095;
constexpr int32_t kSquadMaxMembers = 10;
constexpr int32_t kSquadCloseBy = 256;
constexpr uint32_t kDefaultSquadLookIvl = 1000;

// What the squads know of one unit.
struct TZRSquadUnit {
    bool exists = false;
    bool dead = false;
    TPoint pos{-1, -1};          // inside a holder: the holder's place
    int32_t owner = -1;          // player index, -1 for none
    uint32_t objFlags = 0;       // the object flag word (hero, template)
    uint32_t unitFlags = 0;
    std::string className;       // the script class
    bool civil = false;          // the class inherits from "Peaceful" or "Animal"
    bool ship = false;
    bool druid = false;
    uint16_t hero = 0xFFFF;      // the hero it is attached to
    uint16_t holder = 0xFFFF;
    int32_t sight = 0;
    int32_t minattack = 0, maxattack = 0, defensemelee = 0, defenserange = 0;
    int32_t level = 1, health = 0, maxhealth = 0;
};

// One object met by a squad's look.
struct TZRLookObject {
    uint16_t handle = 0;
    TPoint pos{0, 0};
    uint32_t flags = 0;  // its flag word: player bits 0-15, hidden 0x200000, unit 0x400000, building 0x800000
    bool dead = false;
};

class IZRSquadWorld {
public:
    virtual ~IZRSquadWorld() = default;
    virtual TZRSquadUnit Unit(uint16_t handle) = 0;
    virtual uint16_t GetSquadField(uint16_t handle) = 0;
    virtual void SetSquadField(uint16_t handle, uint16_t id) = 0;
    // The units a hero leads, in its army's order.
    virtual std::vector<uint16_t> HeroArmy(uint16_t hero) = 0;
    // The GAIKA of the unit's place (0 without a map analysis).
    virtual uint16_t ObjGAIKA(uint16_t handle) = 0;
    // A ship's passengers, in order.
    virtual std::vector<uint16_t> Passengers(uint16_t ship) = 0;
    // The water area a ship counts in (its holder's settlement's water, else the area at its place).
    virtual uint16_t ShipLSA(uint16_t ship) = 0;
    // The player's masks: whose view it sees, whom it is at war with; its relation word towards q.
    virtual uint32_t SeeFlags(int32_t player) = 0;
    virtual uint32_t EnemyFlags(int32_t player) = 0;
    virtual uint32_t Relation(int32_t player, int32_t other) = 0;
    // The map's extent and its 256-unit object cells: a cell's flag word and its objects.
    virtual TRect Bounds() = 0;
    virtual uint32_t CellFlags(int32_t cx, int32_t cy) = 0;
    virtual void CellObjects(int32_t cx, int32_t cy, std::vector<TZRLookObject>* out) = 0;
    // Game time in milliseconds.
    virtual uint32_t GameTime() = 0;
    // Every member is told to go to (x, y) with the named command; false when the command does
    // not exist. SetCmdPoint calls it per member.
    virtual bool CommandPoint(uint16_t handle, const std::string& command, TPoint p) = 0;
    // The owner of a settlement number (-1 for none or an unknown number).
    virtual int32_t SettlementOwner(int32_t number) = 0;
    // False for a handle outside the table or naming an object that is no unit.
    virtual bool IsUnitOrNothing(uint16_t handle) = 0;
    // The method of the unit's current command (empty without one); a ship's transport record.
    virtual std::string CurrentCommand(uint16_t handle) {
        (void)handle;
        return {};
    }
    virtual bool ShipTransport(uint16_t ship, std::string* signature, TPoint* pair) {
        (void)ship, (void)signature, (void)pair;
        return false;
    }

    // What the squad script functions do to and ask of the members (the defaults: a world that
    // gives no commands).
    // Clears the unit's commands, the running one too when `all`.
    virtual void ClearCommands(uint16_t handle, bool all) { (void)handle, (void)all; }
    // Makes the named command (without target when target is 0xFFFF and pt is null, with the
    // point, or with the object) and appends it; false when the class has no such command.
    virtual bool PushCommand(uint16_t handle, const std::string& command, uint16_t target, const TPoint* pt) {
        (void)handle, (void)command, (void)target, (void)pt;
        return false;
    }
    // Ends the running command, so that the next one starts at once.
    virtual void KillRunning(uint16_t handle) { (void)handle; }
    // The methods of every queued command, the running one first.
    virtual std::vector<std::string> QueuedCommands(uint16_t handle) {
        (void)handle;
        return {};
    }
    // Whether the unit's class offers the command without target (a trial that makes nothing).
    virtual bool OffersCommand(uint16_t handle, const std::string& command) {
        (void)handle, (void)command;
        return false;
    }
    // Whether the unit's script class is the named class or derives from it.
    virtual bool IsHeirOf(uint16_t handle, const std::string& cls) { return Unit(handle).className == cls; }
    virtual void DetachHero(uint16_t handle) { (void)handle; }
    // For a unit inside a holder: the centre of the holder's settlement and the "radius" of its
    // central building's class; false otherwise.
    virtual bool HolderPlace(uint16_t handle, TPoint* centre, int32_t* radius) {
        (void)handle, (void)centre, (void)radius;
        return false;
    }
    // The unit's food.
    virtual int32_t Food(uint16_t handle) {
        (void)handle;
        return 0;
    }
    // Appends a copy of the unit's running command (same name; no target, the same point or the
    // same object by its kind); false when there is none, its kind is another or its target is gone.
    virtual bool PushRunningCopy(uint16_t handle) {
        (void)handle;
        return false;
    }
};

// The world the squads read; null until one is set (the game's, or a test's).
void SetSquadWorld(IZRSquadWorld* world);
IZRSquadWorld* GetSquadWorld();

// (minattack + maxattack + defensemelee + defenserange) x (level + 13, + 3 with unit flag 0x400)
// x (health + maxhealth / 4) / 1000 + 1, computed in 64 bits and kept to 32.
int32_t EvalUnit(const TZRSquadUnit& unit);
// 0 for a handle without a unit.
int32_t EvalUnitByHandle(uint16_t handle);
bool IsCivilUnit(uint16_t handle);

class TZRSquad : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    TZRSquad();
    TZRSquad(CZRThreadManager* scheduler, uint16_t id);

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    void OnThreadEnd(ThreadEntry*) override {}

    int32_t AddUnit(uint16_t handle);
    int32_t RemoveUnit(uint16_t handle);
    // The first member when it exists, else 0xFFFF.
    uint16_t GetLeader() const;
    uint16_t GetOrderGAIKA() const;
    // The order GAIKA when not 0, else DestGAIKA.
    uint16_t EffectiveDest() const;
    void SetCmdPoint(uint16_t state, uint16_t setFlags, uint16_t clearFlags, const std::string& command, TPoint p);
    void Look();
    // Where in the look interval this squad's looks fall (ms after a multiple of the interval on
    // the scheduler's clock), from its id alone; and the wait from now to the next such time (0
    // when now is one). The first look waits for it, and every look comes an interval after the
    // last, so squads formed on one tick look on ticks spread over the interval.
    uint32_t LookPhase() const;
    uint32_t FirstLookDelay() const;

    int32_t Player() const { return id & 15; }
    int32_t Index() const { return id >> 4; }
    size_t Size() const { return Units.size(); }

    int32_t eval = 0;
    uint16_t SrcGAIKA = 0, GAIKAIn = 0, DestGAIKA = 0;
    int16_t order = -1;
    uint16_t state = 0;
    uint16_t flags = 0;
    uint16_t id = 0;
    std::vector<uint16_t> Units;
    std::vector<uint16_t> Enemies;
    int32_t LastFight = 0;

private:
    void Died(uint16_t oldGAIKAIn);
};

class CZRArmy : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    CZRArmy();
    CZRArmy(CZRThreadManager* scheduler, int32_t player);
    ~CZRArmy() override;

    void Persist(CZRPersistStream& stream) override;

    // The first dead squad from index 1, else a new one; null past index 4095.
    TZRSquad* NewSquad();
    int32_t GetClassCount(const std::string& name) const;
    int32_t TotalSquadEval() const;
    // Counting in and out (once each per unit, see the top of this file), and the assignment.
    void AddUnit(uint16_t handle);
    void RemoveUnit(uint16_t handle);
    bool IsCounted(uint16_t handle) const;
    // A unit's value changes (health): taken out of or put back into the civil or military sum.
    void AddValue(bool civil, int32_t value) { (civil ? CivEval : MilEval) += value; }

    int32_t GetPlayer() const { return m_Player; }
    std::vector<std::unique_ptr<TZRSquad>> Squads;
    std::map<std::string, int32_t> ClassCount;
    int32_t MilEval = 0, CivEval = 0, MilUnits = 0, CivUnits = 0;

private:
    int32_t m_Player = 0;
    CZRThreadManager* m_Scheduler = nullptr;
    std::set<uint16_t> m_Counted;  // the units counted in
};

// The army of a player index (null outside 0..15 or without one); the armies of a game.
CZRArmy* GetArmy(int32_t player);
// After a load: every army sits in its own player's record and its squads' members name units
// (or nothing: a member may have gone since). False for anything else.
bool CheckArmiesAfterLoad();
TZRSquad* GetPlayerSquad(int32_t player, int32_t index);
TZRSquad* GetSquadById(uint16_t id);
TZRSquad* GetObjSquad(uint16_t unit);
// The computer player of a squad's player, or null.
CZRAI* GetSquadAI(const TZRSquad& squad);

// The assignment rules (see the source): the squad the unit belongs to afterwards, or null.
TZRSquad* AIAssignUnit(uint16_t unit, uint16_t gaika);
// Regroups the units into fresh squads; the ids of the groups formed, each once, in order.
void SquadizeUnits(const std::vector<uint16_t>& units, std::vector<uint32_t>* out, uint16_t state);

// Every army (totals, class counts, live squads) and every GAIKA's squad list, as text lines.
std::string DescribeArmies();

// The registry's factories for ids 61 and 63 (once the registry exists).
void RegisterSquadClasses();
uint32_t GetSquadLookIvl();
void SetSquadLookIvl(uint32_t ms);
