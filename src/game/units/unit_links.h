// unit_links.h -- what a unit asks of objects and subsystems that stand beside or above it.
//
// A unit keeps its hero, its holder and its formation by handle or link and asks them through
// the narrow interfaces below, so the unit class does not depend on how heroes, holders and
// formations are built. Everything a unit tells the rest of the game (the computer player, the
// statistics, the feeding chain, the adventure party, dropped items) goes through one
// IUnitServices object. The game installs its own; without one, a null implementation answers,
// so a unit runs in a test or a headless game with nothing above it.
//
// Heroes are units: a hero object answers IZRArmyLeader through CZRUnit::AsArmyLeader. Holders
// are handle objects of their own; the holders' subsystem installs the resolver that finds a
// holder by handle.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRFormObj;
class CZRItem;
class CZRMapObj;
class IZRPathFormation;
class CZRScriptObj;
class CZRUnit;

// The bonus of a hero's formation while its army stands in position.
struct TFormationBonus {
    int32_t attack = 0;          // added to the attack rating
    int32_t defenceSlash = 0;    // percent of the slash defence added
    int32_t defencePierce = 0;   // percent of the pierce defence added
    int32_t range = 0;           // percent of the range added
};

// The leader of an army: a hero.
class IZRArmyLeader {
public:
    virtual ~IZRArmyLeader() = default;
    // The army holds as many units as the hero's class allows.
    virtual bool IsArmyFull() = 0;
    virtual bool HasArmyMember(uint16_t unit) = 0;
    // Appends the handle to the army list; removing a handle that is not listed does nothing.
    virtual void AddArmyMember(uint16_t unit) = 0;
    virtual void RemoveArmyMember(uint16_t unit) = 0;
    // The unit has joined or left the army (the hero updates its army and the interface).
    virtual void OnArmyJoined(CZRUnit* unit) = 0;
    virtual void OnArmyLeft(CZRUnit* unit) = 0;
    // The experience bonus the hero gives each unit of its army.
    virtual int32_t GetLastArmyExpBonus() = 0;
    // The army member that was attacked last, and when.
    virtual void NoteArmyMemberAttacked(uint16_t unit, uint32_t time) = 0;
    // The bonus of the hero's formation type; false when the hero has none.
    virtual bool GetFormationBonus(TFormationBonus* out) = 0;
    // A line for the hero's formation debug log (written only while that log is on).
    virtual void DebugLog(const char* text) = 0;
    // Whether the hero's formation has a path to walk (no formation: false).
    virtual bool FormationHasPath() { return false; }
    // A member of the army killed a unit worth `reward` experience: the hero adds it to the
    // experience its army gained.
    virtual void AddArmyExperience(int32_t /*reward*/) {}

    // Formations: a formation read from a saved game hands itself to its hero (the hero owns it
    // from then on).
    virtual void AdoptFormation(CZRFormObj* /*formation*/) {}
};

// The settlement behind a garrison, as far as a unit entering or leaving it needs it.
class IZRHolderSettlement {
public:
    virtual ~IZRHolderSettlement() = default;
    // The settlement's own handle (the script value of a Settlement).
    virtual uint16_t GetSettlementHandle() = 0;
    // Units leave one per interval: the game time the last one left, and the interval in ms.
    virtual int32_t GetLastExited() = 0;
    virtual void SetLastExited(int32_t time) = 0;
    virtual int32_t GetExitInterval() = 0;
    // Takes up to `amount` food out of the settlement's store and answers what it took (0 when
    // the settlement has no store or the store is empty).
    virtual int32_t TakeFood(int32_t amount) = 0;
    // Where a unit leaving toward (x, y) steps out: the access point of the settlement's central
    // building for a land or water unit. False when the settlement has no central building.
    virtual bool GetExitPoint(bool waterUnit, int32_t x, int32_t y, TPoint* out) = 0;
    // The settlement's centre: where a unit in its garrison counts as being. The off-map point
    // (-1, -1) while it is not known.
    virtual TPoint GetCenter() { return TPoint{-1, -1}; }
    // The food in the settlement's store (0 without a store), and the settlement's player (-1:
    // none); the feeding chain reads them.
    virtual int32_t GetStoredFood() { return 0; }
    virtual int32_t GetSettlementPlayer() { return -1; }
};

// A building whose crew looks for food on its behalf (a catapult): a hungry crew member searches
// from the building's place and with the building's sight, and a search that found nothing keeps
// the rest of the crew from searching again for 500 ms of game time. The catapult answers it.
class IZRFoodSearchSite {
public:
    virtual ~IZRFoodSearchSite() = default;
    // The game time of the site's last search that found nothing (not saved: 0 after a load).
    virtual int32_t GetLastFoodSearch() = 0;
    virtual void SetLastFoodSearch(int32_t time) = 0;
};

// A holder: the garrison of a settlement or the passengers of a ship.
class IZRUnitHolder {
public:
    virtual ~IZRUnitHolder() = default;
    // Takes the unit's handle out of the holder's list (nothing when it is not listed); the
    // holder's living settlement is told either way.
    virtual void RemoveUnit(uint16_t unit) = 0;
    // Takes the unit in. A unit already inside: true and nothing changes. A full holder refuses
    // (false) unless `force` is set.
    virtual bool AddUnit(uint16_t unit, bool force) = 0;
    // The ship whose passengers these are; 0xFFFF for a settlement's garrison.
    virtual uint16_t GetShipHandle() = 0;
    // The living settlement whose garrison this is; null for a ship's holder or when the
    // settlement is gone.
    virtual IZRHolderSettlement* GetHolderSettlement() = 0;
    // The unit handles inside, in the holder's order (the feeding chain looks for food wagons).
    virtual std::vector<uint16_t> GetUnitHandleList() { return {}; }
};

// The holder with that handle, or null: the world's resolver (GetWorld().Hooks().unitHolder, which
// the buildings install; null: no handle is a holder).
IZRUnitHolder* FindUnitHolder(uint16_t handle);

// A unit's membership in its hero's formation, owned by the unit.
class IZRFormationLink {
public:
    virtual ~IZRFormationLink() = default;
    // The formation the link places the unit in, as the unit's path follows it; null while the
    // link names no formation. Two units are in the same formation when both links answer the
    // same object.
    virtual IZRPathFormation* GetFormation() { return nullptr; }
};

// The statistics of one player that units keep up to date.
struct TUnitStatsRecord {
    int32_t level_max = 0;
    std::string level_max_unit;
    int32_t units_prod = 0;
    int32_t units_lost = 0;
    int32_t units_max = 0;
    int32_t priests = 0;
    // Fighting: health taken from and lost to other players' objects, kills and the maximum
    // health of the killed (kill_healths) and of the own objects lost (die_healths).
    int32_t damage_inflicted = 0;
    int32_t damage_taken = 0;
    int32_t units_killed = 0;
    int32_t kill_healths = 0;
    int32_t die_healths = 0;
    int32_t food_used = 0;       // units of food eaten by the player's units
    int32_t health_sacrificed = 0;  // health the player's druids gave at sacrifice sites
};

// The bonus values of an item's class.
struct TItemClassBonus {
    int32_t health = 0, attack = 0, maxattack = 0, defense_slash = 0, defense_pierce = 0, level = 0,
            experience = 0;
};

// The computer player's squad of a unit, as far as the target choosers read it.
struct TUnitSquad {
    uint8_t flags = 0;              // bit 0x2: units of the squad inside a holder still choose targets
    std::vector<uint16_t> enemies;  // handles of the squad's enemies, in the squad's order
};

class IUnitServices {
public:
    virtual ~IUnitServices() = default;

    // The computer player. "Added" tells it of a unit that joined a player, "removed" of one
    // that left its player or the game; the unit's value is taken out before its health or
    // statistics change and put back afterwards.
    // Each goes to the computer players' port (nothing while the world's AI notification switch
    // is off); "reassign" tells of a unit that joined or left a hero's army.
    virtual void AIObjectAdded(CZRMapObj* object);
    virtual void AIObjectRemoved(CZRMapObj* object);
    virtual void AIObjectMoved(CZRMapObj* object, TPoint from, TPoint to);
    virtual void AIRemoveUnitValue(CZRUnit* unit);
    virtual void AIAddUnitValue(CZRUnit* unit);
    virtual void AINoteSquadFight(CZRUnit* unit, CZRScriptObj* attacker);
    virtual void AIReassignUnit(CZRUnit* unit);

    // The game: the statistics record of a player (null: none kept), the adventure party, the
    // object the camera follows, the mark colour of selected units without a hero, and whether
    // the program is still starting up.
    virtual TUnitStatsRecord* GetStatsRecord(int32_t) { return nullptr; }
    // By default the game's party operations (game/queries/party_query.h), which act only in
    // an adventure.
    virtual void RemoveFromParty(uint16_t unit);
    virtual void AddToParty(uint16_t unit);
    // The unit's acknowledgement sound.
    virtual void PlayAckSound(CZRUnit*) {}
    virtual uint16_t GetFollowedObject() { return 0xFFFF; }
    virtual int32_t GetNeutralMarkColor() { return -1; }
    virtual bool IsStartingUp() { return false; }

    // The feeding chain of the current map.
    virtual void FeederAdd(CZRUnit*) {}
    virtual void FeederRemove(CZRUnit*) {}
    // A unit without food left a garrison: it looks for food (the unit's food-search thread).
    virtual void ScheduleFoodSearch(CZRUnit*) {}

    // Items: the bonus of an item's class (false: none), and an item dropped on the map by a
    // dying unit (the unit has let go of it; the service owns it now).
    virtual bool GetItemClassBonus(const CZRItem*, TItemClassBonus*) { return false; }
    virtual void DropItem(CZRUnit*, CZRItem* item, TPoint at);

    // Fighting: the squad of a unit with a squad id (null: the unit has none, the default).
    virtual const TUnitSquad* GetObjSquad(const CZRUnit*) { return nullptr; }
};

